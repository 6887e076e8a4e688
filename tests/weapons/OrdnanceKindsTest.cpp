// The ordnance kinds: persistent, standard and toggled beams, pulse bolts,
// torpedoes and mines, each driven through its own step, and their saved
// tails.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "WeaponsFixture.h"
#include "object/Upgrade.h"
#include "object/Craft.h"
#include "object/ShipSystem.h"
#include "object/WeaponSystem.h"
#include "render/RenderableManager.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/SRandom.h"
#include "services/WorldSave.h"
#include "weapons/Beam.h"
#include "weapons/Mine.h"
#include "weapons/OrdnanceKinds.h"
#include "weapons/Projectile.h"
#include "weapons/Weapon.h"
#include "support/SavedText.h"

namespace {

// A target that records the damage it is handed.
class KindTarget : public TestObject {
public:
    KindTarget(GameObjectClass& c, bool outside) : TestObject(c, outside) {}
    // The full amount is recorded and reported as dealt, and nothing is taken from a hull. A
    // target therefore outlasts any number of strikes, and taken holds one entry per strike in the
    // order they came.
    float TakeDamage(const DamageInfo& damage, const ImpactRecord*, int32_t) override {
        taken.push_back(damage.m_amount);
        return damage.m_amount;
    }
    // What a machine with a graphics device gives every object.
    void GiveRenderInstance() {
        m_instance = CreateRenderInstance();
        MirrorPlacement();
    }
    std::vector<float> taken;
};

class KindTargetClass : public TestObjectClass {
public:
    KindTargetClass() { label = "kindobj"; }
    KindTargetClass(const GameObjectClass& base, ParameterDB& file) : TestObjectClass(base, file) {
        label = "kindobj";
    }
    // A file whose classLabel is kindobj gets its own class derived from this one, and that class
    // makes KindTarget objects. This is what allows Obj to cast what it builds.
    ObjectClass* DeriveFromOdf(ParameterDB& file) override { return new KindTargetClass(*this, file); }
    GameObject* NewObject(bool outside) override { return NewPooledObject<KindTarget>(*this, outside); }
};

struct Kinds : WeaponsWorld {
    std::vector<std::pair<std::string, std::string>> WeaponFiles() override {
        // Each weapon gets a range of 200, a number that the distance bands, the beam's reach and
        // the targetless beam's end below are worked out from.
        auto weapon = [](const char* type, const char* ord, const char* extra) {
            return std::string("classLabel = \"weapon\"\nweaponType = ") + type + "\nordName = \"" + ord +
                   "\"\nrange = 200\n" + extra;
        };
        // The gun's weapon1 to weapon5 are WeaponOf indices 0 to 4: 0 fires kvorl, 1 the plain
        // beam with a life of 3, 2 the short beam with a life of 0.5, 3 the torpedo and 4 the
        // bolt. Reordering these keys changes what the tests shoot. The gun and the rock are
        // KindTargets; layer, beamer, hull and base are crafts.
        return {
            {"odf/ships/gun.odf",
             "classLabel = \"kindobj\"\nhasHull = 1\nhasWeapons = 1\nweapon1 = \"kbeam_w.odf\"\n"
             "weapon2 = \"kplain_w.odf\"\nweapon3 = \"kshort_w.odf\"\nweapon4 = \"ktorp_w.odf\"\n"
             "weapon5 = \"kbolt_w.odf\"\n"},
            {"odf/ships/rock.odf", "classLabel = \"kindobj\"\nhasHull = 1\n"},
            {"odf/ships/layer.odf",
             "classLabel = \"craft\"\nhasHull = 1\nhasWeapons = 1\nweapon1 = \"kmine_w.odf\"\n"
             "possibleCraftNames = \"L\"\n"},
            {"odf/ships/beamer.odf",
             "classLabel = \"craft\"\nhasHull = 1\nhasWeapons = 1\nweapon1 = \"kplain_w.odf\"\n"
             "possibleCraftNames = \"E\"\n"},
            {"odf/ships/hull.odf", "classLabel = \"craft\"\nhasHull = 1\npossibleCraftNames = \"H\"\n"},
            {"odf/ships/base.odf",
             "classLabel = \"craft\"\nhasHull = 1\nis_starbase = 1\npossibleCraftNames = \"B\"\n"},
            {"odf/weapons/vorlance/kbeam_w.odf", weapon("vorlance", "kvorl", "weaponDamage = 10\n")},
            {"odf/weapons/vorlance/kplain_w.odf", weapon("vorlance", "kplain", "weaponDamage = 10\n")},
            {"odf/weapons/vorlance/kshort_w.odf", weapon("vorlance", "kshort", "weaponDamage = 10\n")},
            {"odf/weapons/vexon/ktorp_w.odf", weapon("vexon", "ktorp", "weaponDamage = 20\n")},
            {"odf/weapons/vorlance/kbolt_w.odf", weapon("vorlance", "kbolt", "weaponDamage = 5\n")},
            {"odf/weapons/vexon/kmine_w.odf", weapon("vexon", "kmine", "weaponDamage = 30\n")},
            {"odf/weapons/vorlance/kvorl.odf", "classLabel = \"vorlance\"\nlifeSpan = 2\nRadius = 0.5\n"},
            {"odf/weapons/vorlance/kplain.odf", "classLabel = \"beam\"\nlifeSpan = 3\n"},
            {"odf/weapons/vorlance/kshort.odf", "classLabel = \"beam\"\nlifeSpan = 0.5\n"},
            {"odf/weapons/vorlance/ktoggle.odf", "classLabel = \"beamtoggle\"\nlifeSpan = 5\n"},
            {"odf/weapons/vexon/ktorp.odf",
             "classLabel = \"vexontorpedo\"\nlifeSpan = 8\nshotSpeed = 50\ndragHalfLife = 2\n"},
            {"odf/weapons/vorlance/kbolt.odf",
             "classLabel = \"pvorlance\"\nlifeSpan = 2\nshotSpeed = 100\nLength = 10\n"},
            {"odf/weapons/vexon/kmine.odf",
             "classLabel = \"mine\"\nlifeSpan = 100\nshotSpeed = 20\nshotAccel = 50\ndetectRadius = 30\n"
             "canAttackStations = false\n"},
            {"odf/weapons/vexon/kmine2.odf", "classLabel = \"mine\"\nlifeSpan = 100\ndetectRadius = 30\n"},
        };
    }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WeaponsWorld::SetUp());
        // Equal teams give 2 and different teams 0. The tests keep shooters on team 1 and foes on
        // team 2, and the ally cases depend on the 2 for equal teams.
        GetGameObjectServices().teamRelation = [](int32_t x, int32_t y) { return x == y ? 2 : 0; };
    }
    void TearDown() override {
        // The shots are dropped while the weapons and targets they refer to still stand; the base
        // class then takes the world down. The tests that reopen the game keep the same order.
        OrdnanceShutdown();
        WeaponsWorld::TearDown();
    }
    // The cast is unchecked, so only files with the kindobj label, gun and rock, may be passed
    // here. Crafts are built with Ship.
    KindTarget* Obj(const char* file, const char* label, int32_t team, const Vector3& at) {
        auto* o = static_cast<KindTarget*>(Make(file, label, team, at));
        // Full weapons level: the class damage.
        if (ShipSystem* weapons = o->GetSystem(SYSTEM_WEAPONS)) weapons->m_level = 2000;
        return o;
    }
    Craft* Ship(const char* file, int32_t team, const Vector3& at) {
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(file);
        // EXPECT is used because ASSERT needs a function returning void. An unknown class is
        // therefore reported and answered with null, which the callers do not test.
        EXPECT_NE(c, nullptr) << file;
        if (!c) return nullptr;
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, at);
        GameObject* o = c->BuildObject(t, team, 0, nullptr, false, 0, 0.0f, 2, -1);
        EXPECT_TRUE(o && o->IsCraft()) << file;
        return static_cast<Craft*>(o);
    }
    // The index counts from 0, one less than the number in the weapon key. The object must have a
    // weapons system with that many weapons, since neither is checked.
    static Weapon* WeaponOf(GameObject& o, size_t i) {
        return static_cast<WeaponSystem*>(o.GetSystem(SYSTEM_WEAPONS))->m_weapons[i];
    }
    // A shot of the weapon fired from the owner's origin along the direction
    // at the target, set up as the weapon sets its shots up.
    template <class T>
    static T* Shoot(Weapon* weapon, GameObject* target, const Vector3& along = Vector3(0, 0, 1),
                    OrdnanceClass* c = nullptr) {
        // The weapon may be null only if a class is passed in c. The shot then has no owner and
        // starts at the world's origin, which is how the mine test makes mines of a class no
        // launcher fires.
        GameObject* owner = weapon ? weapon->GetOwnerCraft() : nullptr;
        Matrix34 t;
        Matrix34LookDirection(t, owner ? owner->GetTransformPosition() : Vector3(0, 0, 0), along);
        OrdnanceClass* k = c ? c : weapon->GetOrdnanceClass();
        // A record that makes another kind of shot gives null here and a failed expectation, so a
        // test cannot go on with the wrong type unnoticed.
        auto* s = dynamic_cast<T*>(k->Fire(nullptr, t, weapon, false));
        EXPECT_NE(s, nullptr);
        // Without a target the damage is not set up either: InitDamage is given the target, so it
        // is left out together with the aim. A test that wants another impact point sets it again
        // after this returns.
        if (s && target) {
            s->SetTarget(target->GetHandle());
            const Vector3 p = target->GetTransformPosition();
            s->SetTargetLocation(p.x, p.y, p.z);
            s->InitDamage(target, nullptr, false);
            s->SetImpactInfo(ImpactRecord{});
        }
        return s;
    }
    // A step moves every weapon and shot in the world, not just the one a test looks at, so shots
    // left over from earlier in a test go on ageing and striking.
    static void Steps(int n, float dt = 0.1f) {
        for (int i = 0; i < n; ++i) WeaponsAndOrdnanceStep(dt);
    }

    // The prototype has to live as long as the fixture, because the classes of the kindobj files
    // are derived from it.
    KindTargetClass m_targetPrototype;
};

TEST_F(Kinds, VorlanceBandsFlareAndDurations) {
    struct Band {
        float squaredRatio;
        float factor;
    };
    // The ratio is distance over range, squared: 0.25 is half the range, 0.5 about 0.71 of it. A
    // limit belongs to the weaker band, so exactly 0.25 already gives 0.75, and beyond the range
    // the factor stays at 0.25.
    for (const Band& b : {Band{0.1f, 1.0f}, Band{0.25f, 0.75f}, Band{0.4f, 0.75f}, Band{0.5f, 0.5f},
                          Band{0.75f, 0.25f}, Band{4.0f, 0.25f}})
        EXPECT_FLOAT_EQ(VorlanceDistanceFactor(b.squaredRatio), b.factor) << b.squaredRatio;
    // A life of 2 less its tenth is 1.8. A life of 40 would give 36 and is cut to 10. Infinity
    // times zero is not a number, which an ordinary comparison with the limit would let through.
    EXPECT_FLOAT_EQ(VorlanceFlareDuration(2.0f, 0.1f), 1.8f);
    EXPECT_FLOAT_EQ(VorlanceFlareDuration(40.0f, 0.1f), 10.0f);
    EXPECT_FLOAT_EQ(VorlanceFlareDuration(INFINITY, 1.0f), 10.0f);  // not a number: 10

    KindTarget* gun = Obj("gun", "gun", 1, Vector3(0, 0, 0));
    KindTarget* rock = Obj("rock", "rock", 2, Vector3(0, 0, 50));
    auto* v = Shoot<Vorlance>(WeaponOf(*gun, 0), rock);
    ASSERT_NE(v, nullptr);
    // The 0.5 is the Radius in the kvorl file, so the flare measures 0.7. Its duration below comes
    // from the same file's lifeSpan of 2.
    EXPECT_FLOAT_EQ(v->GetFlareSize(), 0.5f * 1.4f);
    EXPECT_FLOAT_EQ(v->GetFlareDuration(), 1.8f);
}

TEST_F(Kinds, VorlanceDamageGrowsOnTargetAndFadesAfterRemoval) {
    KindTarget* gun = Obj("gun", "gun", 1, Vector3(0, 0, 0));
    KindTarget* rock = Obj("rock", "rock", 2, Vector3(0, 0, 50));
    auto* v = Shoot<Vorlance>(WeaponOf(*gun, 0), rock);
    ASSERT_NE(v, nullptr);
    std::vector<float> amounts;
    // Time on target runs from 0.1 to 0.4 over these steps, so the formula below gives 22, 24, 26
    // and 28.
    for (int i = 0; i < 4; ++i) {
        Steps(1);
        amounts.push_back(v->GetDamageInfo().m_amount);
    }
    // 10 x 2 x (1 + t) in the first band (50 of 200: squared ratio 1/16).
    EXPECT_NEAR(amounts[0], 20.0f * 1.1f, 1e-3f);
    for (size_t i = 1; i < amounts.size(); ++i) EXPECT_GT(amounts[i], amounts[i - 1]);
    // Each strike is the rate's share of the record for a tenth of a second.
    ASSERT_FALSE(rock->taken.empty());
    EXPECT_NEAR(rock->taken[0], 20.0f * 1.1f * g_DamageRate, 1e-3f);
    // Half the step deals half the strike: damage follows game time.
    rock->taken.clear();
    Steps(1, 0.05f);
    ASSERT_EQ(rock->taken.size(), 1u);
    // The half step brings the time on target to 0.45, so the record stands at 20 x 1.45 = 29; the
    // last 0.5 is 0.05 over the usual 0.1.
    EXPECT_NEAR(rock->taken[0], 20.0f * (1.45f) * g_DamageRate * 0.5f, 1e-3f);

    // Remove only starts the fade. The steps of 0.125 are exact in binary, so two of them make
    // exactly 0.25 and no rounding can decide whether the fade has ended at the second check.
    v->Remove();
    EXPECT_FALSE(v->IsDone());
    Steps(1, 0.125f);
    EXPECT_FALSE(v->IsDone());
    EXPECT_EQ(OrdnanceLockstepList().size(), 1u);  // kept while it fades
    Steps(1, 0.125f);
    // Done but not yet deleted: v may still be read here. The next step takes it out of the list,
    // and the pointer must not be used after that.
    EXPECT_TRUE(v->IsDone());
    Steps(1, 0.1f);
    EXPECT_TRUE(OrdnanceLockstepList().empty());
}

TEST_F(Kinds, PersistentBeamStrikesReachAndLineOfFire) {
    KindTarget* gun = Obj("gun", "gun", 1, Vector3(0, 0, 0));
    KindTarget* rock = Obj("rock", "rock", 2, Vector3(0, 0, 50));
    rock->SetSphere(Sphere{Vector3(0, 0, 0), 5.0f});

    // A life span of 0.5 strikes only in its firing step and stops.
    auto* once = Shoot<Beam>(WeaponOf(*gun, 2), rock);
    ASSERT_NE(once, nullptr);
    Steps(1);
    EXPECT_TRUE(once->IsDead());
    EXPECT_TRUE(once->IsDone());
    // The count is kept rather than fixed at a number, since a beam this short may strike at its
    // end as well as in its firing step. What matters is that three more steps add nothing.
    const size_t struck = rock->taken.size();
    EXPECT_GT(struck, 0u);
    Steps(3);
    EXPECT_EQ(rock->taken.size(), struck);
    EXPECT_TRUE(OrdnanceLockstepList().empty());

    // A plain beam's record is not worn down by its strikes.
    rock->taken.clear();
    auto* beam = Shoot<Beam>(WeaponOf(*gun, 1), rock);
    ASSERT_NE(beam, nullptr);
    const float amount = beam->GetDamageInfo().m_amount;
    Steps(3);
    ASSERT_EQ(rock->taken.size(), 3u);
    // Equal first and third strikes set the plain beam apart from the vorlance, whose strikes grow
    // with its time on target.
    EXPECT_FLOAT_EQ(rock->taken[0], rock->taken[2]);
    EXPECT_FLOAT_EQ(beam->GetDamageInfo().m_amount, amount);
    EXPECT_FALSE(beam->IsStopped());

    // A blocker is found only when the line of fire is next tested.
    KindTarget* wall = Obj("rock", "wall", 2, Vector3(0, 0, 25));
    // The wall covers z from 22 to 28, squarely between the gun at 0 and the rock at 50.
    wall->SetSphere(Sphere{Vector3(0, 0, 0), 3.0f});
    auto* blocked = Shoot<Beam>(WeaponOf(*gun, 1), rock);
    // After a quarter of a second the beam has not yet noticed the wall; at half a second it has.
    // The earlier beam is still alive and is stepped too, so no strikes are counted in this part.
    Steps(1, 0.25f);
    EXPECT_FALSE(blocked->IsStopped());
    Steps(1, 0.25f);
    EXPECT_TRUE(blocked->IsStopped());
    EXPECT_TRUE(blocked->IsDone());
    // With the wall gone, only the distance can stop the next beam.
    wall->Remove();

    // Out of reach (the weapon's range plus both radii): stopped at once.
    auto* far = Shoot<Beam>(WeaponOf(*gun, 1), rock);
    Matrix34 away = Matrix34Identity;
    // With a range of 200 the rock goes to z = 250. Its own radius accounts for 5 of the extra 50,
    // which leaves 45 for the gun's radius before the shot would be in reach again.
    away.SetRow(3, Vector3(0, 0, WeaponOf(*gun, 1)->GetRange() + 50.0f));
    rock->SetTransform(away);
    Steps(1);
    EXPECT_TRUE(far->IsStopped());
    EXPECT_TRUE(far->IsDone());

    // A removed plain beam is done and deleted (a craft's stopped beams
    // remove themselves; these test owners are no crafts).
    for (Beam* b : {beam, blocked, far}) b->Remove();
    EXPECT_TRUE(beam->IsDone());
    Steps(3);
    EXPECT_TRUE(OrdnanceLockstepList().empty());
}

// A one-shot beam strikes in its firing step and at its end: both strikes
// take the record reduced by the step and the damage rate, not the whole.
TEST_F(Kinds, ABeamsStrikeEndTakesTheReducedRecord) {
    KindTarget* gun = Obj("gun", "gun", 1, Vector3(0, 0, 0));
    KindTarget* rock = Obj("rock", "rock", 2, Vector3(0, 0, 50));
    rock->SetSphere(Sphere{Vector3(0, 0, 0), 5.0f});
    auto* once = Shoot<Beam>(WeaponOf(*gun, 2), rock);
    ASSERT_NE(once, nullptr);
    // Read before the step, while the record is still the one InitDamage made.
    const float amount = once->GetDamageInfo().m_amount;
    // A step other than the default 0.1 is used so that the strike's dependence on dt shows in the
    // numbers.
    const float dt = 0.05f;
    Steps(1, dt);
    EXPECT_TRUE(once->IsDead());
    ASSERT_FALSE(rock->taken.empty());
    // Each strike is checked but their number is not, so the firing strike and the end strike have
    // to follow the same formula.
    for (float dealt : rock->taken) EXPECT_FLOAT_EQ(dealt, amount * (dt * g_DamageRate / kBeamStrikeStep));
}

// Mines and toggled beams made outside the lockstep stay there: no lockstep
// handle is taken on one machine alone.
TEST_F(Kinds, LocalMinesAndToggledBeamsStayOutsideTheLockstep) {
    for (const char* name : {"kmine", "ktoggle"}) {
        SCOPED_TRACE(name);
        OrdnanceClass* c = OrdnanceRecord(name);
        ASSERT_NE(c, nullptr);
        for (bool local : {false, true}) {
            // Made straight from the class and not through Fire, so the test owns the shot and
            // deletes it itself.
            Ordnance* o = c->NewOrdnance(local);
            ASSERT_NE(o, nullptr);
            EXPECT_EQ(o->IsOutsideLockstep(), local);
            delete o;
        }
    }
}

TEST_F(Kinds, BeamFallOffByDistanceNeverANumberOff) {
    BeamClass* c = dynamic_cast<BeamClass*>(OrdnanceRecord("kplain"));
    ASSERT_NE(c, nullptr);
    struct Case {
        float start, minimum, d, range, factor;
    };
    // Between start x range and the range the factor falls in a straight line from 1 to the
    // minimum: 75 of 100 with a start of 0.5 is (75 - 50) / 50 = 0.5 of the way. A range of 0, or
    // a start at the range itself, leaves a span of zero to divide by, and the minimum has to come
    // out instead.
    const Case cases[] = {
        {-1.0f, 0.2f, 150.0f, 100.0f, 1.0f},  // no fall-off
        {0.5f, 0.2f, 40.0f, 100.0f, 1.0f},    // before it starts
        {0.5f, 0.2f, 75.0f, 100.0f, 0.6f},    // half way: 1 - 0.8 x 0.5
        {0.5f, 0.2f, 150.0f, 100.0f, 0.2f},   // beyond the range
        {0.5f, 0.2f, 10.0f, 0.0f, 0.2f},      // no range: the minimum
        {1.0f, 0.2f, 100.0f, 100.0f, 0.2f},   // starts at the range: the minimum
    };
    for (const Case& k : cases) {
        // The values are written into the class record itself, so the minimum of 0.2 from the last
        // row is still in force for the ratings after the loop.
        c->m_dispersalRangeFraction = k.start;
        c->m_dispersalMinDamageFraction = k.minimum;
        EXPECT_FLOAT_EQ(c->DispersalFactor(k.d, k.range), k.factor)
            << k.start << " " << k.d << " " << k.range;
    }
    // The weapon system's beam rating counts the mean of full and minimum.
    c->m_dispersalRangeFraction = 0.5f;
    // The mean of 1 and 0.2 is 0.6. A negative start switches the fall-off off, and the minimum
    // then no longer counts.
    EXPECT_FLOAT_EQ(c->GetBeamRatingFactor(), 0.6f);
    c->m_dispersalRangeFraction = -1.0f;
    EXPECT_FLOAT_EQ(c->GetBeamRatingFactor(), 1.0f);
}

TEST_F(Kinds, ARakeThatMissesTheHullTwiceStopsTheBeam) {
    KindTarget* gun = Obj("gun", "gun", 1, Vector3(0, 0, 0));
    KindTarget* rock = Obj("rock", "rock", 2, Vector3(0, 0, 100));
    rock->SetSphere(Sphere{Vector3(0, 0, 0), 5.0f});
    auto* beam = Shoot<Beam>(WeaponOf(*gun, 1), rock);
    // Set after Shoot, which has already put an empty record in place. At x = 60 the point lies 55
    // outside the rock's sphere of radius 5, so a rake around it cannot meet the hull.
    ImpactRecord wide;
    wide.point = Vector3(60, 0, 0);  // a point the hull does not hold
    beam->SetImpactInfo(wide);
    Steps(1);  // the strike begins and picks its rake
    EXPECT_FALSE(beam->IsStopped());
    // This step's miss is the one that stops the beam; after the first it was still going.
    Steps(1);
    EXPECT_TRUE(beam->IsStopped());
    // On the hull the rake goes on.
    auto* held = Shoot<Beam>(WeaponOf(*gun, 1), rock);
    Steps(3);
    EXPECT_FALSE(held->IsStopped());
}

TEST_F(Kinds, ARakeGoesTheSameWayWithAndWithoutARenderInstance) {
    // A headless machine has no render instances; a drawing one has them.
    // The lockstep must not tell them apart.
    struct Rake {
        std::vector<Vector3> ends;
        bool stopped = false;
        uint32_t nextDraw = 0;  // the lockstep generator after the rake
    };
    auto rake = [&](bool drawn) {
        Rake out;
        // Each run starts in a newly opened game, so that both begin from the same state and the
        // render instance is the only difference. The results are returned by value, because the
        // beam goes with its world.
        OrdnanceShutdown();
        CloseGame();
        OpenGame();
        KindTarget* gun = Obj("gun", "gun", 1, Vector3(0, 0, 0));
        KindTarget* rock = Obj("rock", "rock", 2, Vector3(0, 0, 100));
        rock->SetSphere(Sphere{Vector3(0, 0, 0), 5.0f});
        // This has to come before the shot, so that the beam meets the instance from its first
        // step on.
        if (drawn) rock->GiveRenderInstance();
        auto* beam = Shoot<Beam>(WeaponOf(*gun, 1), rock);
        for (int i = 0; i < 6; ++i) {
            Steps(1);
            out.ends.push_back(beam->GetEndPos());
        }
        out.stopped = beam->IsStopped();
        // Comparing one number drawn after the last step shows whether both runs used the
        // generator equally often. The wide range makes a chance match very unlikely, and the draw
        // comes too late to disturb the rake.
        out.nextDraw = g_syncRandom->Rand(1u << 30);
        return out;
    };
    const Rake headless = rake(false);
    const Rake drawn = rake(true);
    // The beam has to be still raking, or equal end points would say little about the path it
    // took.
    EXPECT_FALSE(headless.stopped);
    EXPECT_EQ(drawn.stopped, headless.stopped);
    EXPECT_EQ(drawn.nextDraw, headless.nextDraw);
    ASSERT_EQ(drawn.ends.size(), headless.ends.size());
    for (size_t i = 0; i < headless.ends.size(); ++i) {
        SCOPED_TRACE(i);
        // Exact equality is asked for on purpose: in lockstep even a rounding difference between
        // two machines would grow.
        EXPECT_EQ(drawn.ends[i].x, headless.ends[i].x);
        EXPECT_EQ(drawn.ends[i].y, headless.ends[i].y);
        EXPECT_EQ(drawn.ends[i].z, headless.ends[i].z);
    }
}

TEST_F(Kinds, ACraftsBeamEndsWhenItsBanksStopFiring) {
    Craft* beamer = Ship("beamer", 1, Vector3(0, 0, 0));
    Craft* foe = Ship("hull", 2, Vector3(0, 0, 60));
    auto& weapons = *static_cast<WeaponSystem*>(beamer->GetSystem(SYSTEM_WEAPONS));
    // The flag is set by hand, before the first step, because a craft's beam lives only as long as
    // it holds.
    weapons.m_beamsFiring = true;
    auto* beam = Shoot<Beam>(WeaponOf(*beamer, 0), foe);
    ASSERT_NE(beam, nullptr);
    Steps(3);
    EXPECT_FALSE(beam->IsDead());
    weapons.m_beamsFiring = false;
    // Only 0.4 of the beam's 3 seconds have passed by now, so it is the cleared flag and not its
    // age that ends it.
    Steps(1);
    EXPECT_TRUE(beam->IsDead());
    EXPECT_TRUE(beam->IsDone());
    Steps(1);
    EXPECT_TRUE(OrdnanceLockstepList().empty());
}

TEST_F(Kinds, TargetlessBeamReachesAlongItsNose) {
    KindTarget* gun = Obj("gun", "gun", 1, Vector3(0, 0, 0));
    // No target, and a class without shot speed: start and end coincide.
    auto* beam = Shoot<Beam>(WeaponOf(*gun, 1), nullptr, Vector3(1, 0, 0));
    ASSERT_NE(beam, nullptr);
    Steps(1);
    // With start and end in one place there is no direction to take from them, and normalising
    // that zero vector would give no number. The nose supplies the direction and the weapon's
    // range the length, hence x = 200 below.
    EXPECT_TRUE(ordnance_kinds::IsFinite(beam->GetEndPos()));
    EXPECT_NEAR(beam->GetEndPos().x, 200.0f, 1e-3f);
}

TEST_F(Kinds, InterceptAndHomingStayFinite) {
    const Vector3 P(0, 0, 0), A(0, 0, 100);
    // A still target: straight at it.
    Vector3 d = InterceptDirection(P, A, Vector3(0, 0, 0), 50.0f);
    EXPECT_NEAR(d.z, 1.0f, 1e-6f);
    // A crossing target: led, still a unit vector.
    d = InterceptDirection(P, A, Vector3(25, 0, 0), 50.0f);
    // To stay level with the target the shot must spend 25 of its speed of 50 sideways, so x is
    // 0.5 and z about 0.87.
    EXPECT_NEAR(d.x, 0.5f, 1e-5f);
    EXPECT_NEAR(d.Length(), 1.0, 1e-5);
    // A lead the shot can't reach: the plain direction.
    d = InterceptDirection(P, A, Vector3(60, 0, 0), 50.0f);
    // Keeping up would need 60 sideways from a speed of 50, more than a unit vector can hold, so
    // the lead is dropped.
    EXPECT_NEAR(d.z, 1.0f, 1e-6f);
    EXPECT_NEAR(d.x, 0.0f, 1e-6f);

    // A turn moves by at most the step; a reached direction stays; none to go.
    const Vector3 turned = HomingTurn(Vector3(10, 0, 0), Vector3(0, 0, 10), 2.0f);
    EXPECT_NEAR((turned - Vector3(10, 0, 0)).Length(), 2.0, 1e-5);
    // Only 0.5 is left to go and the step allows 2, so the turn ends on the wanted direction
    // instead of passing it.
    const Vector3 reached = HomingTurn(Vector3(0, 0, 9.5f), Vector3(0, 0, 10), 2.0f);
    EXPECT_FLOAT_EQ(reached.z, 10.0f);
    // Both the difference and the step are zero here, the case where dividing by the difference
    // would spoil the vector.
    const Vector3 same = HomingTurn(Vector3(0, 0, 10), Vector3(0, 0, 10), 0.0f);
    EXPECT_TRUE(ordnance_kinds::IsFinite(same));
    EXPECT_FLOAT_EQ(same.z, 10.0f);
}

// The owner's "vexonSpeedUpgrade" applies to its torpedoes' speed.
TEST_F(Kinds, ATorpedoTakesItsOwnersSpeedUpgrade) {
    KindTarget* gun = Obj("gun", "gun", 1, Vector3(0, 0, 0));
    auto* plain = Shoot<VexonTorpedo>(WeaponOf(*gun, 3), nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_FLOAT_EQ(plain->GetSpeed(), 50.0f);
    ASSERT_NE(gun->GetUpgradeHandler(), nullptr);
    UpgradeHandler offers(nullptr);
    ASSERT_TRUE(offers.AddFromDefinition("vexonSpeedUpgrade Fast add 0 0 none 30", 0));
    // The gun gets a copy of its own, so it does not depend on offers, which goes away at the end
    // of the test.
    ASSERT_TRUE(gun->GetUpgradeHandler()->Install(offers.GetList().back()->Clone()));
    // The torpedo already in flight reports 50 + 30 = 80 as well, so the speed is worked out from
    // the owner's upgrades when it is asked for, not stored at launch.
    EXPECT_FLOAT_EQ(plain->GetSpeed(), 80.0f);
    auto* fast = Shoot<VexonTorpedo>(WeaponOf(*gun, 3), nullptr);
    EXPECT_FLOAT_EQ(fast->GetVelocity().Length(), 80.0f) << "launched at the upgraded speed";
}

TEST_F(Kinds, TorpedoHomesAtOnceAndStrikesWhatItMeets) {
    KindTarget* gun = Obj("gun", "gun", 1, Vector3(0, 0, 0));
    KindTarget* rock = Obj("rock", "rock", 2, Vector3(0, 0, 100));
    rock->SetSphere(Sphere{Vector3(0, 0, 0), 4.0f});
    // Launched sideways with seek time 0: it turns from its first step, by
    // at most dt x speed / dragHalfLife.
    auto* t = Shoot<VexonTorpedo>(WeaponOf(*gun, 3), rock, Vector3(1, 0, 0));
    ASSERT_NE(t, nullptr);
    const Vector3 before = t->GetVelocity();
    Steps(1);
    const double turned = (t->GetVelocity() - before).Length();
    EXPECT_GT(turned, 0.0);
    // The limit is 0.1 x 50 / 2 = 2.5 units of velocity in one step; the small addition allows for
    // rounding.
    EXPECT_LE(turned, 0.1 * 50.0 / 2.0 + 1e-4);
    t->Remove();
    // Straight at it, in steps of a second (each step searches 50 units).
    auto* hit = Shoot<VexonTorpedo>(WeaponOf(*gun, 3), rock);
    // At 50 units a step the rock's near side at 96 is met in the second step. A life span of 8
    // also ends within ten steps, so being dead alone proves no hit; the single strike counted
    // below does.
    for (int i = 0; i < 10 && !hit->IsDead(); ++i) Steps(1, 1.0f);
    EXPECT_TRUE(hit->IsDead());
    EXPECT_EQ(rock->taken.size(), 1u);
    EXPECT_EQ(hit->GetLastShrapnelCount(), 0);  // no camera: no shrapnel

    // An ally on the path: the torpedo vanishes, nothing is damaged.
    rock->taken.clear();
    KindTarget* ally = Obj("rock", "ally", 1, Vector3(0, 0, 40));
    ally->SetSphere(Sphere{Vector3(0, 0, 0), 4.0f});
    auto* blocked = Shoot<VexonTorpedo>(WeaponOf(*gun, 3), rock);
    // The ally's sphere from 36 to 44 lies inside the first step of 50, so it is found only
    // because the whole path is searched and not just the end point.
    for (int i = 0; i < 10 && !blocked->IsDead(); ++i) Steps(1, 1.0f);
    EXPECT_TRUE(blocked->IsDead());
    EXPECT_TRUE(ally->taken.empty());
    EXPECT_TRUE(rock->taken.empty());
    // Removed so that the next torpedo has a clear path to the hostile object put in the same
    // place.
    ally->Remove();

    // A hostile object that is not the target: struck.
    KindTarget* other = Obj("rock", "other", 2, Vector3(0, 0, 40));
    other->SetSphere(Sphere{Vector3(0, 0, 0), 4.0f});
    auto* struck = Shoot<VexonTorpedo>(WeaponOf(*gun, 3), rock);
    for (int i = 0; i < 10 && !struck->IsDead(); ++i) Steps(1, 1.0f);
    EXPECT_FALSE(other->taken.empty());
    EXPECT_TRUE(rock->taken.empty());
}

TEST_F(Kinds, ShrapnelCountsReachAndModelNames) {
    // A fixed seed makes the run repeatable, and 4000 draws are plenty to meet both ends of the
    // range from 4 to 15.
    SRandom random(11, false);
    int least = 1000, most = -1;
    for (int i = 0; i < 4000; ++i) {
        const int n = ShrapnelBurstCount(random);
        least = std::min(least, n), most = std::max(most, n);
    }
    EXPECT_EQ(least, 4);
    EXPECT_EQ(most, 15);
    // The argument is a squared distance, which saves a root. The limit itself counts as out of
    // reach.
    EXPECT_TRUE(ShrapnelInReach(699.0 * 699.0));
    EXPECT_FALSE(ShrapnelInReach(700.0 * 700.0));
    // Indices count from 0 and names from 01, padded to two digits, so index 9 gives 10 without a
    // further zero.
    EXPECT_EQ(ShrapnelModelName(0), "shrapnel01.q3d");
    EXPECT_EQ(ShrapnelModelName(8), "shrapnel09.q3d");
    EXPECT_EQ(ShrapnelModelName(9), "shrapnel10.q3d");
}

TEST_F(Kinds, AFadedShrapnelPieceLeavesTheManager) {
    RenderableManager manager;
    auto* piece = new ShrapnelInstance(manager);
    ASSERT_EQ(manager.FirstList().size(), 1u);
    // The spin is spread around (0, 0.1, 0.2) by at most 2, 2.8 and 2. The slack of 1e-6 covers
    // the rounding of the subtractions.
    EXPECT_LE(std::fabs(piece->m_spin.x), 2.0f);
    EXPECT_LE(std::fabs(piece->m_spin.y - 0.1f), 2.8f + 1e-6f);
    EXPECT_LE(std::fabs(piece->m_spin.z - 0.2f), 2.0f + 1e-6f);
    // Setting the age to the full lifetime saves waiting for it. Render then only marks the piece
    // inactive; it leaves the list, and its pointer goes stale, when the manager next draws.
    piece->m_age = cfg_SHRAPNEL_LIFETIME;
    piece->Render(nullptr, nullptr);
    EXPECT_FALSE(piece->m_active);
    manager.RenderFirstList();  // lets it go
    EXPECT_TRUE(manager.FirstList().empty());
}

TEST_F(Kinds, AToggledBeamStrikesEachStepAndStopTellsItsWeapon) {
    KindTarget* gun = Obj("gun", "gun", 1, Vector3(0, 0, 0));
    KindTarget* rock = Obj("rock", "rock", 2, Vector3(0, 0, 50));
    // The gun has no weapon that fires toggled beams, so its first weapon serves as the owner and
    // range while the class is passed in.
    auto* toggle = Shoot<BeamToggle>(WeaponOf(*gun, 0), rock, Vector3(0, 0, 1), OrdnanceRecord("ktoggle"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->m_kindFlags & Ordnance::KIND_TOGGLED_BEAM);
    Steps(1);
    EXPECT_EQ(rock->taken.size(), 1u);
    EXPECT_NEAR(toggle->GetEndPos().z, 50.0f, 1e-4f);
    EXPECT_TRUE(toggle->IsDead());  // each strike removes it
}

TEST_F(Kinds, PulseBoltStreakAndStrike) {
    KindTarget* gun = Obj("gun", "gun", 1, Vector3(0, 0, 0));
    KindTarget* rock = Obj("rock", "rock", 2, Vector3(0, 0, 60));
    auto* bolt = Shoot<PulseVorlance>(WeaponOf(*gun, 4), rock);
    ASSERT_NE(bolt, nullptr);
    EXPECT_TRUE(bolt->m_kindFlags & Ordnance::KIND_PROJECTILE);
    // The bolt covers 10 units a step and needs about six to reach the rock. Ten steps are one
    // second of its life of 2, so dying in this loop cannot be old age.
    for (int i = 0; i < 10 && !bolt->IsDead(); ++i) {
        Steps(1);
        EXPECT_LE(bolt->GetTail().Length(), 10.0 + 1e-4);
    }
    EXPECT_TRUE(bolt->IsDead());
    EXPECT_EQ(rock->taken.size(), 1u);
    // Without a target it flies straight until its life ends.
    auto* stray = Shoot<PulseVorlance>(WeaponOf(*gun, 4), nullptr, Vector3(1, 0, 0));
    // The handle is kept because the shot is deleted in the later steps. Looking it up is then the
    // only valid way to ask about it, as the pointer is stale.
    const EntityHandle handle = stray->GetHandle();
    // Fifteen steps of 0.1 at speed 100 make 150 units; six more bring the age to 2.1, past the
    // life span of 2.
    Steps(15);
    EXPECT_NEAR(stray->GetTransformPosition().x, 150.0f, 1e-2f);
    Steps(6);
    EXPECT_EQ(LookupOrdnance(handle), nullptr);
}

TEST_F(Kinds, MinesArmSeekAndChooseTheirTargets) {
    Craft* layer = Ship("layer", 1, Vector3(0, 0, 0));
    Craft* foe = Ship("hull", 2, Vector3(0, 0, 20));
    Weapon* launcher = WeaponOf(*layer, 0);
    auto* mine = Shoot<Mine>(launcher, nullptr);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->GetStatus(), Mine::LAID);
    Steps(1);
    EXPECT_EQ(mine->GetStatus(), Mine::ARMED);  // a foe in reach waits a step
    Steps(1);
    EXPECT_EQ(mine->GetStatus(), Mine::ATTACKING);
    EXPECT_EQ(mine->GetTargetHandle(), foe->GetHandle());
    // A hundred steps are ten seconds, far below the mine's life of 100, so its death here is its
    // arrival at the foe.
    for (int i = 0; i < 100 && !mine->IsDead(); ++i) Steps(1);
    EXPECT_TRUE(mine->IsDead());
    Vector3 aim;
    // The impact point is kept in the foe's own space, so the foe's matrix turns it into a place
    // in the world. The foe must still exist for this and is removed only afterwards.
    Matrix34::TransformPoint(aim, mine->GetImpact().point, foe->GetMatrix());
    EXPECT_NEAR((mine->GetTransformPosition() - aim).Length(), 0.0, 1e-4);  // lands on it
    foe->Remove();

    // Who a mine may choose.
    auto candidate = [&](const char* file, int32_t team, float distance, OrdnanceClass* c) {
        Craft* craft = Ship(file, team, Vector3(distance, 0, 0));
        auto* m = Shoot<Mine>(c ? nullptr : launcher, nullptr, Vector3(0, 0, 1), c);
        // A mine fired without a weapon has no owner to take a team from, so the team is set by
        // hand for both kinds to keep the cases comparable.
        m->m_team_number = 1;
        return std::make_pair(craft, m);
    };
    OrdnanceClass* stations = OrdnanceRecord("kmine2");
    struct Case {
        const char* what;
        const char* file;
        int32_t team;
        float distance;
        bool canAttackStations;
        bool chosen;
    };
    // With a detectRadius of 30, the pair 30.4 and 30.6 puts the hull's own radius between 0.4 and
    // 0.6: what counts is the edge of its sphere, not its centre.
    const Case cases[] = {
        {"a sphere that reaches in", "hull", 2, 30.4f, false, true},
        {"a sphere that stays out", "hull", 2, 30.6f, false, false},
        {"an ally", "hull", 1, 10.0f, false, false},
        {"a starbase", "base", 2, 10.0f, false, false},
        {"a starbase, stations allowed", "base", 2, 10.0f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the last row uses kmine2, whose file does not forbid stations; the others use the
        // launcher's own mines, which do.
        auto [craft, m] = candidate(c.file, c.team, c.distance, c.canAttackStations ? stations : nullptr);
        m->SetPosition(Vector3(0, 0, 0));
        EXPECT_EQ(m->FindTarget() == craft, c.chosen);
        craft->Remove();
        m->Remove();
        // A step lets the removed mine leave the list before the next case adds its own.
        Steps(1);
    }
    // Cloaking and derelict crafts and the owner are never chosen.
    Craft* hidden = Ship("hull", 2, Vector3(10, 0, 0));
    auto* m = Shoot<Mine>(launcher, nullptr);
    m->SetPosition(Vector3(10, 0, 0));
    hidden->m_cloakState = 1;
    // The mine sits right on the craft, so distance cannot be the reason for the null. Each flag
    // is cleared before the next is set, and the last check, with both clear, shows that the flags
    // alone made the difference.
    EXPECT_EQ(m->FindTarget(), nullptr);
    hidden->m_cloakState = 0;
    hidden->m_derelict = true;
    EXPECT_EQ(m->FindTarget(), nullptr);
    hidden->m_derelict = false;
    EXPECT_EQ(m->FindTarget(), hidden);
    hidden->Remove();
    m->SetPosition(Vector3(0, 0, 0));
    EXPECT_EQ(m->FindTarget(), nullptr) << "the owner lies in reach";
}

struct KindSaves : Kinds {
    // Every shot's dump and its kind's own fields.
    std::string State() {
        const std::string path = (m_tree.Root() / "dump.txt").string();
        {
            // The inner block closes the writer before the file is read back, so that no part of
            // the dump is left in its buffer.
            FileWriterDisk w(path);
            OrdnanceDebugDumpAll(w);
        }
        std::string s = ReadWholeFile(path);
        char line[200];
        for (const Ordnance* o : OrdnanceLockstepList()) {
            // The first cast that fits decides the line, so a kind derived from another has to be
            // asked before its base. A kind that fits none still leaves a line, which keeps the
            // number of shots visible.
            if (auto* v = dynamic_cast<const Vorlance*>(o)) {
                // %g prints six significant digits, so two states count as equal to that precision
                // and not to the last bit.
                std::snprintf(line, sizeof(line), "vorlance %g %g %g %g %g\n", double(v->GetStartPos().z),
                              double(v->GetEndPos().z), double(v->GetEndPos().x),
                              double(v->GetOnTargetTime()), double(v->GetDamageInfo().m_amount));
            } else if (auto* b = dynamic_cast<const Beam*>(o)) {
                std::snprintf(line, sizeof(line), "beam %g %g %g\n", double(b->GetStartPos().z),
                              double(b->GetEndPos().z), double(b->GetEndPos().x));
            } else if (auto* p = dynamic_cast<const Bullet*>(o)) {
                std::snprintf(line, sizeof(line), "bolt %g\n", double(p->GetStartPos().z));
            } else if (auto* m = dynamic_cast<const Missile*>(o)) {
                std::snprintf(line, sizeof(line), "missile %g %g\n", double(m->GetSeekTimer()),
                              double(m->GetVelocity().x));
            } else if (auto* n = dynamic_cast<const Mine*>(o)) {
                std::snprintf(line, sizeof(line), "mine %d\n", n->GetStatus());
            } else {
                std::snprintf(line, sizeof(line), "other\n");
            }
            s += line;
        }
        return s;
    }
    // The distances keep the shots apart and in flight: the bolt is 20 units along after these
    // steps and 70 after five more, short of the rock at 150, and the mine finds nobody within its
    // 30. The shortest life is 2 seconds, so none of the shots ages out in the 0.7 seconds the
    // round trip plays.
    void Scene() {
        KindTarget* gun = Obj("gun", "gun", 1, Vector3(0, 0, 0));
        KindTarget* rock = Obj("rock", "rock", 2, Vector3(0, 0, 150));
        Craft* layer = Ship("layer", 1, Vector3(300, 0, 0));
        Shoot<Vorlance>(WeaponOf(*gun, 0), rock);
        Shoot<PulseVorlance>(WeaponOf(*gun, 4), rock);
        Shoot<VexonTorpedo>(WeaponOf(*gun, 3), rock, Vector3(1, 0, 0));
        Shoot<Mine>(WeaponOf(*layer, 0), nullptr);
        Steps(2);
    }
};

TEST_F(KindSaves, TailsRoundTripInTextAndBinary) {
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        Scene();
        const std::string path = (m_tree.Root() / (binary ? "kinds.bin" : "kinds.txt")).string();
        ASSERT_TRUE(SaveShotsTo(path, binary));
        const std::string before = State();
        // This makes sure the mine is really in the text, with status 1; otherwise two dumps
        // lacking it would compare equal.
        EXPECT_NE(before.find("mine 1"), std::string::npos) << before;
        // The game goes on; loaded, it goes on alike.
        Steps(5);
        const std::string goneOn = State();
        // Loaded over the running game, so the shots that went on for five steps have to be
        // replaced by the saved ones.
        ASSERT_TRUE(LoadShotsFrom(path, binary));
        EXPECT_EQ(State(), before);
        // Playing the same five steps again tests what the dump does not print: a field lost in
        // the save would lead the shots somewhere other than goneOn.
        Steps(5);
        EXPECT_EQ(State(), goneOn);
        // The second format starts in an empty world; otherwise Scene would add a second gun, rock
        // and set of shots to the first.
        OrdnanceShutdown();
        CloseGame();
        OpenGame();
    }
}

TEST_F(KindSaves, AMineStatusOutsideItsRangeIsRefused) {
    Scene();
    const std::string path = (m_tree.Root() / "kinds.txt").string();
    ASSERT_TRUE(SaveShotsTo(path, false));
    std::string text = ReadWholeFile(path);
    // The replacement must have found its field, or the unchanged file would load and the refusal
    // below would test nothing. The text format is used because a value can be swapped in it by
    // name.
    ASSERT_TRUE(ReplaceSavedValue(text, "m_mineStatus", "3"));
    m_tree.Write("bad.txt", text);
    // The capture has to begin before the load, since the reason for the refusal appears only in
    // the log; the return value just says that it failed.
    LogCapture log;
    EXPECT_FALSE(LoadShotsFrom((m_tree.Root() / "bad.txt").string(), false));
    EXPECT_NE(log.Finish().find("status 3"), std::string::npos);
}

}  // namespace
