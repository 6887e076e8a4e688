// Shots in flight: the two lists and their passes, the hit path, the
// segment search, and the "[Ordnance]" records of a saved game.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "WeaponsFixture.h"
#include "core/LittleEndian.h"
#include "net/NetOrder.h"
#include "net/RoundBuffer.h"
#include "net/TransportLocal.h"
#include "object/Craft.h"
#include "object/EntityPointerManager.h"
#include "object/GameObjectClass.h"
#include "object/ShieldSystem.h"
#include "object/WeaponSystem.h"
#include "rules/ScannerGrid.h"
#include "services/Crc32.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"
#include "weapons/Ordnance.h"
#include "weapons/Weapon.h"
#include "support/SavedText.h"

namespace {

// The log is one function-local static shared by all RecShots, so lines from several shots stand
// in the order in which the steps ran. It outlives a test, which is why SetUp clears it.
std::vector<std::string>& ShotLog() {
    static std::vector<std::string> s_log;
    return s_log;
}

// A target that records the damage records it is handed.
class HitObject : public TestObject {
public:
    HitObject(GameObjectClass& c, bool outside) : TestObject(c, outside) {}
    // Hands back the full amount and changes no health, so a test can compare what HitTarget
    // returns with the shot's own damage amount.
    float TakeDamage(const DamageInfo& damage, const ImpactRecord* impact, int32_t) override {
        taken.push_back(damage);
        // A hit without an impact leaves the previous lastImpact standing; read it only after a
        // hit that passed a point.
        if (impact) lastImpact = *impact;
        return damage.m_amount;
    }
    std::vector<DamageInfo> taken;
    ImpactRecord lastImpact;
};

// Both constructors set the same label, the one the test files name in "classLabel", so a record
// derived from the prototype answers to it as well.
class HitObjectClass : public TestObjectClass {
public:
    HitObjectClass() { label = "hitobj"; }
    HitObjectClass(const GameObjectClass& base, ParameterDB& file) : TestObjectClass(base, file) {
        label = "hitobj";
    }
    ObjectClass* DeriveFromOdf(ParameterDB& file) override { return new HitObjectClass(*this, file); }
    GameObject* NewObject(bool outside) override { return NewPooledObject<HitObject>(*this, outside); }
};

// A shot that logs its steps under a name.
class RecShot : public Ordnance {
public:
    // The three step overrides only log and do not call Ordnance's versions, so a shot of this
    // kind is changed only by the passes and by the test itself.
    RecShot(OrdnanceClass& c, bool local) : Ordnance(c, local) {}
    void Aim(float dt) override { Note("aim", dt); }
    void Simulate(float dt) override { Note("sim", dt); }
    void PostSimulate(float dt) override { Note("post", dt); }
    // Writes "step name dt". With %g the float 0.25f prints as "0.25" and a sum a hair off 0.15
    // still prints as "0.15", so the tests can compare whole strings. A line longer than 95
    // characters would be cut.
    void Note(const char* step, float dt) {
        char line[96];
        std::snprintf(line, sizeof(line), "%s %s %g", step, name.c_str(), double(dt));
        ShotLog().push_back(line);
    }
    // Opens a member of the base to the test, which needs the state without a craft under direct
    // control.
    void SetDirectControl(bool on) { m_directControl = on; }
    // Empty until Shots::Fire sets it, after the class has already made the shot.
    std::string name;
};

// The record class behind "recshot" in the test files. Its shots are always RecShots, which the
// unchecked casts in Fire and Names rely on.
class RecShotClass : public OrdnanceClass {
public:
    RecShotClass() = default;
    RecShotClass(const OrdnanceClass& base, ParameterDB& file) : OrdnanceClass(base, file) {}
    ObjectClass* DeriveFromOdf(ParameterDB& file) override { return new RecShotClass(*this, file); }
    const char* GetClassLabel() const override { return "recshot"; }
    Ordnance* NewOrdnance(bool local) override { return new RecShot(*this, local); }
};

// Tells the test when a shot of it has ended.
class EndingWeapon : public Weapon {
public:
    using Weapon::Weapon;
    // Counts calls and nothing else, so a shot reported in several steps is counted once for each
    // step.
    void OnShotEnded(Ordnance*) override { ++ended; }
    int ended = 0;
};

struct Shots : WeaponsWorld {
    // The ship "gun" has three banks: 0 and 1 carry the same beam weapon, 2 the torpedo. The
    // doubled beam lets a test tell a shot's own bank from the first bank of that kind. "rock" has
    // neither shields nor weapons, and "proxy" is a real craft, not a HitObject.
    std::vector<std::pair<std::string, std::string>> WeaponFiles() override {
        return {
            {"odf/ships/gun.odf",
             "classLabel = \"hitobj\"\nhasHull = 1\nhasShields = 1\nhasWeapons = 1\n"
             "weapon1 = \"wbeam.odf\"\nweapon2 = \"wbeam.odf\"\nweapon3 = \"wtorp.odf\"\n"},
            {"odf/ships/rock.odf", "classLabel = \"hitobj\"\nhasHull = 1\n"},
            {"odf/ships/proxy.odf",
             "classLabel = \"craft\"\nhasWeapons = 1\nweapon1 = \"wbeam.odf\"\npossibleCraftNames = \"P\"\n"},
            {"odf/weapons/vorlance/wbeam.odf",
             "classLabel = \"weapon\"\nweaponType = vorlance\nordName = \"obeam\"\nweaponDamage = 10\n"},
            {"odf/weapons/vexon/wtorp.odf",
             "classLabel = \"weapon\"\nweaponType = vexon\nordName = \"otorp\"\nweaponDamage = 4\n"},
            {"odf/weapons/vorlance/obeam.odf",
             "classLabel = \"recshot\"\nhitSoundGroup = \"whole\"\nshieldHitSoundGroup = \"whole\"\n"
             "lifeSpan = 3\n"},
            {"odf/weapons/vexon/otorp.odf",
             "classLabel = \"recshot\"\nhitSoundGroup = \"whole\"\nlifeSpan = 8\n"},
        };
    }
    void SetUp() override {
        // A fatal failure in the base set-up would only leave that function; the wrapper makes
        // this one return too, before anything uses a half-built world.
        ASSERT_NO_FATAL_FAILURE(WeaponsWorld::SetUp());
        ShotLog().clear();
    }
    void TearDown() override {
        // The shots go first, while the objects, weapons and records they refer to are still
        // there.
        OrdnanceShutdown();
        WeaponsWorld::TearDown();
    }
    // The cast is unchecked: pass only files whose class label is "hitobj". The proxy is a craft,
    // so its tests build it through its class instead.
    HitObject* Ship(const char* file, const char* label, int32_t team, const Vector3& at) {
        return static_cast<HitObject*>(Make(file, label, team, at));
    }
    static WeaponSystem& Weapons(GameObject& o) {
        // The system is dereferenced without a check, so the object's file must have hasWeapons =
        // 1; "gun" and "proxy" do, "rock" does not.
        return *static_cast<WeaponSystem*>(o.GetSystem(SYSTEM_WEAPONS));
    }
    // A shot of the weapon's ordnance fired along +z from the point.
    static RecShot* Fire(Weapon* weapon, const char* name, const Vector3& at = Vector3(0, 0, 0),
                         OrdnanceClass* c = nullptr, bool local = false) {
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, at);
        // A class given by the caller wins over the weapon's. The weapon may therefore be null
        // only when a class is passed, as for the "loose" shot below.
        OrdnanceClass* k = c ? c : weapon->GetOrdnanceClass();
        RecShot* s = static_cast<RecShot*>(k->Fire(nullptr, t, weapon, local));
        s->name = name;
        return s;
    }
    // Each name is followed by a space, the last one too, so two shots read "b a ".
    static std::string Names(const std::list<Ordnance*>& list) {
        std::string s;
        for (const Ordnance* o : list) s += static_cast<const RecShot*>(o)->name + " ";
        return s;
    }
    std::string DumpText() {
        const std::string path = (m_tree.Root() / "dump.txt").string();
        {
            // The inner block ends the writer's life before the file is read back; reading while
            // it is still open could miss text.
            FileWriterDisk w(path);
            OrdnanceDebugDumpAll(w);
        }
        return ReadWholeFile(path);
    }

    HitObjectClass m_hitPrototype;
    RecShotClass m_shotPrototype;
};

TEST_F(Shots, PassesVisitNewestFirstAndCarryEmptyCycles) {
    HitObject* gun = Ship("gun", "gun", 1, Vector3(0, 0, 0));
    Weapon* beam = Weapons(*gun).m_weapons[0];
    Fire(beam, "a");
    Fire(beam, "b");
    Fire(beam, "c", Vector3(0, 0, 0), nullptr, true);
    EXPECT_EQ(Names(OrdnanceLockstepList()), "b a ");
    EXPECT_EQ(Names(OrdnanceLocalList()), "c ");
    // A cycle of length 0 steps nothing but aims; the next step gets the sum.
    WeaponsAndOrdnanceStep(0.0f);
    // The lockstep list is walked before the local one, and each from its newest shot: b, a, then
    // c.
    EXPECT_EQ(ShotLog(), (std::vector<std::string>{"aim b 0", "aim a 0", "aim c 0"}));
    ShotLog().clear();
    WeaponsAndOrdnanceStep(0.25f);
    // Each phase runs over both lists before the next phase starts, so no shot simulates until all
    // have aimed. The 0 carried from the empty cycle adds nothing to 0.25.
    EXPECT_EQ(ShotLog(),
              (std::vector<std::string>{"aim b 0.25", "aim a 0.25", "aim c 0.25", "sim b 0.25", "sim a 0.25",
                                        "sim c 0.25", "post b 0.25", "post a 0.25", "post c 0.25"}));
    ShotLog().clear();
    // Only the lockstep shots get a debt. Both the simulate and the post step of the first cycle
    // add their 0.1 to it: -0.25 + 0.1 + 0.1 = -0.05, still not above 0. The next simulate step
    // adds 0.2 and runs with 0.15.
    for (Ordnance* o : OrdnanceLockstepList()) o->m_dt = -0.25f;
    WeaponsAndOrdnanceStep(0.1f);  // a sum not above 0 is carried
    WeaponsAndOrdnanceStep(0.2f);
    // Both steps of the carried cycle wait; the third step gets all of it.
    EXPECT_EQ(std::count(ShotLog().begin(), ShotLog().end(), "sim a 0.15"), 1);
    EXPECT_EQ(std::count(ShotLog().begin(), ShotLog().end(), "sim b 0.15"), 1);
    // The local shot has no debt, so it simulates with the plain 0.1 in the first of the two
    // cycles.
    EXPECT_EQ(std::count(ShotLog().begin(), ShotLog().end(), "sim c 0.1"), 1);
}

TEST_F(Shots, InitBindsOwnerTeamKindAndScaledDamage) {
    HitObject* gun = Ship("gun", "gun", 3, Vector3(0, 0, 0));
    HitObject* rock = Ship("rock", "rock", 2, Vector3(0, 0, 50));
    Weapons(*gun).m_level = 1000;
    struct Case {
        size_t weapon;
        int32_t kind;
        float amount;
        float lifeTimer;
    };
    // "weaponDamage" 10 and 4 at level 1000 of 2000, full weight: half.
    for (const Case& c : {Case{0, 1, 5.0f, 3.0f}, Case{1, 1, 5.0f, 3.0f}, Case{2, 2, 2.0f, 8.0f}}) {
        RecShot* s = Fire(Weapons(*gun).m_weapons[c.weapon], "s");
        s->SetTarget(rock->GetHandle());
        // The damage is scaled here from the weapon's level, which is why the level is set before
        // the loop: 10 * 1000 / 2000 = 5 for the beams and 4 * 1000 / 2000 = 2 for the torpedo.
        s->InitDamage(rock, nullptr, false);
        EXPECT_EQ(s->GetOwnerHandle(), gun->GetHandle());
        EXPECT_EQ(s->m_team_number, 3);
        EXPECT_EQ(s->GetDamageInfo().m_kind, c.kind) << c.weapon;
        EXPECT_FLOAT_EQ(s->GetDamageInfo().m_amount, c.amount) << c.weapon;
        EXPECT_EQ(s->GetDamageInfo().m_shooter, gun->GetHandle());
        EXPECT_FLOAT_EQ(s->m_lifeTimer, c.lifeTimer);
        EXPECT_EQ(s->GetWeaponIndex(), int32_t(c.weapon)) << "its own bank, not the first of the kind";
        EXPECT_TRUE(s->m_kindFlags & Ordnance::KIND_ORDNANCE);
        EXPECT_EQ(LookupOrdnance(s->GetHandle()), s);
    }
    // The handle is live but belongs to an object, so the lookup must not hand it back as a shot.
    EXPECT_EQ(LookupOrdnance(rock->GetHandle()), nullptr);
    // Without a weapon: no owner, the amount as set.
    RecShot* loose = Fire(nullptr, "loose", Vector3(0, 0, 0), OrdnanceRecord("obeam"));
    loose->InitDamage(rock, nullptr, false);
    EXPECT_EQ(loose->GetOwnerHandle(), 0u);
    EXPECT_EQ(loose->GetDamageInfo().m_amount, 0.0f);
    EXPECT_EQ(loose->GetWeaponIndex(), -1);
}

TEST_F(Shots, HitsCreditDamageAndChooseTheirSound) {
    HitObject* gun = Ship("gun", "gun", 1, Vector3(0, 0, 0));
    HitObject* target = Ship("gun", "target", 2, Vector3(0, 0, 50));
    HitObject* rock = Ship("rock", "rock", 2, Vector3(0, 0, 90));
    Weapon* beam = Weapons(*gun).m_weapons[0];

    RecShot* plain = Fire(beam, "plain");
    plain->SetTarget(target->GetHandle());
    plain->InitDamage(target, nullptr, false);
    // The target stands at z = 50, so a point at z = 48 becomes 48 - 50 = -2 in its own frame.
    const Vector3 at(0.0f, 1.0f, 48.0f);
    // The last argument asks for the shot's removal. The hit only marks it dead; the object is
    // still there to be read below, and leaves its list in a later step.
    const float dealt = plain->HitTarget(target, &at, true);
    EXPECT_FLOAT_EQ(dealt, plain->GetDamageInfo().m_amount);
    ASSERT_EQ(target->taken.size(), 1u);
    EXPECT_NEAR(target->lastImpact.point.z, -2.0f, 1e-5f);  // in the target's frame
    EXPECT_EQ(target->WhoShotMe, gun->GetHandle());
    EXPECT_EQ(target->m_attackerTeam, 1);
    EXPECT_EQ(gun->WhoIShot, target->GetHandle());
    EXPECT_TRUE(plain->IsDead());

    // A removing hit of a beam-tagged kind neither credits nor damages.
    gun->WhoIShot = 0;
    OrdnanceClass* beamClass = OrdnanceRecord("obeam");
    // The tag sits on the record shared by all "obeam" shots, not on one shot. It is put back
    // before the direct-control case, which must fail to damage for its own reason and not because
    // of the tag.
    beamClass->m_kindTag = OrdnanceClass::kVorlanceTag;
    RecShot* vorl = Fire(beam, "vorl");
    vorl->SetTarget(rock->GetHandle());
    EXPECT_EQ(vorl->HitTarget(rock, nullptr, true), 0.0f);
    EXPECT_TRUE(rock->taken.empty());
    EXPECT_EQ(rock->WhoShotMe, 0u);
    EXPECT_EQ(gun->WhoIShot, 0u);
    EXPECT_TRUE(vorl->IsDead());
    // Not removing: it damages.
    RecShot* held = Fire(beam, "held");
    held->SetTarget(rock->GetHandle());
    held->HitTarget(rock, nullptr, false);
    // Exactly one record: the removing hit before it left none, so this one comes from the held
    // shot.
    EXPECT_EQ(rock->taken.size(), 1u);
    EXPECT_FALSE(held->IsDead());
    beamClass->m_kindTag = OrdnanceClass::kTag;

    // A directly controlled lockstep shot deals nothing.
    RecShot* direct = Fire(beam, "direct");
    direct->SetTarget(rock->GetHandle());
    direct->SetDirectControl(true);
    EXPECT_EQ(direct->HitTarget(rock, nullptr, false), 0.0f);
    // Still the one record from the held shot; the direct one added none.
    EXPECT_EQ(rock->taken.size(), 1u);

    // The sound: hull hits on shields that are down, shield hits otherwise
    // and without shields.
    std::strcpy(beamClass->m_hitSoundGroup, "hull");
    // The names are written to the record after "held" was fired, and the shot still plays them,
    // since it reads the groups from its record when it hits.
    std::strcpy(beamClass->m_shieldHitSoundGroup, "shield");
    ShipSystem* shields = target->GetSystem(SYSTEM_SHIELDS);
    ASSERT_NE(shields, nullptr);
    EXPECT_STREQ(held->PlayHitSound(target), "shield");
    EXPECT_STREQ(held->PlayHitSound(rock), "shield");
    // Health 0 is what counts as shields down; the system itself stays on the ship.
    shields->m_health = 0.0f;
    EXPECT_STREQ(held->PlayHitSound(target), "hull");
    // With no hull group to play, the choice falls back to the shield group even though the
    // shields are down.
    beamClass->m_hitSoundGroup[0] = 0;
    EXPECT_STREQ(held->PlayHitSound(target), "shield");
}

// The local shot of a direct-control proxy damages through one Damage
// order naming the craft it stands for; nothing is dealt here.
TEST_F(Shots, AProxyShotWritesOneDamageOrder) {
    HitObject* craft = Ship("gun", "craft", 1, Vector3(0, 0, 0));
    HitObject* target = Ship("rock", "target", 2, Vector3(0, 0, 50));
    GameObjectClass* proxyClass = GameObjectClass::BuildRuntimeClassByName("proxy");
    ASSERT_NE(proxyClass, nullptr);
    Craft* proxy =
        static_cast<Craft*>(proxyClass->BuildObject(Matrix34Identity, 1, 0, nullptr, false, 0, 0.0f, 2, -1));
    ASSERT_NE(proxy, nullptr);
    proxy->m_isPhysicsShip = true;
    // The order must name this craft and not the proxy that fired, so the two need different
    // handles.
    proxy->m_mirroredCraft = craft->GetHandle();
    Weapon* weapon = Weapons(*proxy).m_weapons[0];

    TransportLocal transport;
    // The session transport and the current round are global pointers to locals of this test. Both
    // are cleared before the first ASSERT that follows the hit, since an early return would leave
    // them dangling.
    Transport::SetSessionTransport(&transport);
    RoundBuffer round;
    round.Begin(0, 0, 0, 0);
    RoundBuffer::SetCurrent(&round);
    // Whatever Begin has put into the round is left out by measuring from here.
    const int32_t before = round.GetLength();
    RecShot* shot = Fire(weapon, "local", Vector3(0, 0, 0), nullptr, true);
    shot->SetTarget(target->GetHandle());
    shot->InitDamage(target, nullptr, true);
    const Vector3 at(0.0f, 0.0f, 49.0f);
    EXPECT_EQ(shot->HitTarget(target, &at, true), 0.0f);
    RoundBuffer::SetCurrent(nullptr);
    Transport::SetSessionTransport(nullptr);
    EXPECT_TRUE(target->taken.empty());
    // The length shows that a single order was written. Its first byte is the order's number,
    // followed by two little-endian handles: the shooter at offset 1, the target at offset 5.
    ASSERT_EQ(round.GetLength() - before, 45);
    const uint8_t* order = round.GetBytes() + before;
    EXPECT_EQ(order[0], 24);
    EXPECT_EQ(LEGetU32(order + 1), craft->GetHandle());
    EXPECT_EQ(LEGetU32(order + 5), target->GetHandle());
}

// A retired direct-control proxy goes in the first ordnance step whose
// local pass finds no local shot; while one of its shots flies it stays.
TEST_F(Shots, ARetiredProxyIsFreedOnceNoLocalShotIsLeft) {
    GameObjectClass* proxyClass = GameObjectClass::BuildRuntimeClassByName("proxy");
    ASSERT_NE(proxyClass, nullptr);
    GameObject* proxy = proxyClass->BuildCurrentObject(Matrix34Identity, 1, nullptr);
    ASSERT_NE(proxy, nullptr);
    ASSERT_EQ(GameObject::GetCurrent(), proxy);
    // Kept because the pointer dangles once the proxy is freed; a lookup by handle can still be
    // asked then.
    const EntityHandle handle = proxy->GetHandle();
    RecShot* shot = Fire(Weapons(*proxy).m_weapons[0], "local", Vector3(0, 0, 0), nullptr, true);
    // Retiring takes the proxy out of the current slot at once but leaves the object alive, since
    // its shot still refers to it.
    GameObject::Retire(*proxy);
    EXPECT_EQ(GameObject::GetCurrent(), nullptr);
    WeaponsAndOrdnanceStep(0.1f);
    EXPECT_NE(GetEntityPointerManager().Lookup(handle), nullptr) << "its shot still flies";
    // Remove only marks the shot. The next step takes it off the list, and the step after that is
    // the first to start with an empty list and so frees the proxy.
    shot->Remove();
    WeaponsAndOrdnanceStep(0.1f);  // the shot goes; the list was not empty at the pass's start
    EXPECT_NE(GetEntityPointerManager().Lookup(handle), nullptr);
    WeaponsAndOrdnanceStep(0.1f);
    EXPECT_EQ(GetEntityPointerManager().Lookup(handle), nullptr) << "freed by the empty local pass";
    EXPECT_EQ(GameObject::GetCurrent(), nullptr) << "the current proxy is put back";
}

TEST_F(Shots, RemovalTellsTheWeaponAndKeepsFadingBeams) {
    HitObject* gun = Ship("gun", "gun", 1, Vector3(0, 0, 0));
    WeaponSystem& ws = Weapons(*gun);
    EndingWeapon* weapon = new EndingWeapon(ws.m_weapons[0]->GetClass(), gun, {}, false);
    // A weapon is told about its shots only while its owner carries it, so it has to be in the
    // owner's list before they end.
    ws.m_weapons.push_back(weapon);
    RecShot* fading = Fire(weapon, "fading");
    fading->m_kindFlags |= Ordnance::KIND_PERSISTENT_BEAM;
    RecShot* gone = Fire(weapon, "gone");
    RecShot* quiet = Fire(weapon, "quiet");
    quiet->m_kindFlags |= Ordnance::KIND_WEAPON_NOT_TOLD;
    fading->Remove();
    gone->Remove();
    quiet->Remove();
    // Removed shots are no longer summed or dumped: a save would purge them.
    EXPECT_EQ(OrdnanceChecksum(), Crc32().Get());
    EXPECT_EQ(DumpText(), "");
    WeaponsAndOrdnanceStep(0.1f);
    // Told for "fading" and "gone" but not for "quiet", whose flag forbids it.
    EXPECT_EQ(weapon->ended, 2);
    EXPECT_EQ(Names(OrdnanceLockstepList()), "fading ");
    WeaponsAndOrdnanceStep(0.1f);  // told again while it fades
    EXPECT_EQ(weapon->ended, 3);
    // A persistent beam stays in the list after its removal until it is done. The step that
    // finally drops it tells the weapon once more, which makes four.
    fading->m_done = true;
    WeaponsAndOrdnanceStep(0.1f);
    EXPECT_EQ(weapon->ended, 4);
    EXPECT_TRUE(OrdnanceLockstepList().empty());
    // A weapon the owner no longer carries is not told.
    RecShot* orphan = Fire(weapon, "orphan");
    // Taking the weapon off the list also makes the test its owner, hence the delete at the end.
    // It is deleted only after the step, so a wrong call would be counted and not land in freed
    // memory.
    ws.m_weapons.pop_back();
    orphan->Remove();
    WeaponsAndOrdnanceStep(0.1f);
    EXPECT_EQ(weapon->ended, 4);
    delete weapon;
}

TEST_F(Shots, SegmentSearchTakesHandleOrderAndShieldsFirst) {
    HitObject* gun = Ship("gun", "gun", 1, Vector3(0, 0, 0));
    HitObject* first = Ship("rock", "first", 2, Vector3(0, 0, 60));
    HitObject* second = Ship("gun", "second", 2, Vector3(0, 0, 30));
    // The case rests on this order: the farther rock must hold the lower handle, or nearest-first
    // and handle order would give the same answer.
    ASSERT_LT(first->GetHandle(), second->GetHandle());
    first->SetSphere(Sphere{Vector3(0, 0, 0), 5.0f});
    second->SetSphere(Sphere{Vector3(0, 0, 0), 5.0f});
    RecShot* s = Fire(Weapons(*gun).m_weapons[0], "s");
    // Starts true so that the check for false below proves the search wrote it.
    bool shield = true;
    ImpactRecord impact;
    Vector3 hit;
    // Both lie on the segment: the lower handle wins, not the nearer.
    EXPECT_EQ(s->FindSegmentHit(Vector3(0, 0, 0), Vector3(0, 0, 100), false, shield, impact, hit), first);
    EXPECT_FALSE(shield);
    // The rock stands at z = 60 with a radius of 5, so the segment enters it at 60 - 5 = 55; the
    // nearer ship would have given 25.
    EXPECT_NEAR(hit.z, 55.0f, 1e-3f);
    // Allies are passed over with hostileOnly; the owner always.
    Ship("rock", "friend", 1, Vector3(0, 0, 10))->SetSphere(Sphere{Vector3(0, 0, 0), 5.0f});
    // The segment ends at z = 20, short of the hostile ship's sphere, which begins at 30 - 5 = 25.
    // Only the owner at 0 and the ally at 10 lie on it, and neither may be returned.
    EXPECT_EQ(s->FindSegmentHit(Vector3(0, 0, -20), Vector3(0, 0, 20), true, shield, impact, hit), nullptr);
    // Runs 20 units to the side, well clear of the spheres of radius 5.
    EXPECT_EQ(s->FindSegmentHit(Vector3(20, 0, 0), Vector3(20, 0, 100), false, shield, impact, hit), nullptr);
}

struct ShotSaves : Shots {
    // One line for each lockstep shot in list order, so comparing two texts checks order, handles,
    // links and weapon banks together.
    std::string ListText() {
        std::string s;
        for (const Ordnance* o : OrdnanceLockstepList()) {
            char line[160];
            std::snprintf(line, sizeof(line), "%s %08x owner %08x target %08x weapon %d\n",
                          o->GetOrdnanceClass().GetOdfId().GetName(), o->GetHandle(), o->GetOwnerHandle(),
                          o->GetTargetHandle(), o->GetWeaponIndex());
            s += line;
        }
        return s;
    }
    // Leaves five shots: three to be saved, one removed but not yet purged, and one local. The
    // last two must not come back from a save.
    void Scene() {
        gun = Ship("gun", "gun", 1, Vector3(0, 0, 0));
        HitObject* rock = Ship("rock", "rock", 2, Vector3(0, 0, 80));
        WeaponSystem& ws = Weapons(*gun);
        // Fired in the order 1, 0, 2, so the list, newest first, holds banks 2, 0, 1. That is
        // neither the bank order nor its reverse, and a load that sorted or reversed the shots
        // would show.
        for (size_t i : {size_t(1), size_t(0), size_t(2)}) {
            RecShot* s = Fire(ws.m_weapons[i], "s", Vector3(1.0f * float(i), 0.5f, 2.0f));
            s->SetTarget(rock->GetHandle());
            s->SetTargetLocation(0.0f, 0.0f, 80.0f);
            ImpactRecord impact;
            impact.point = Vector3(0.25f, -0.5f, 1.0f);
            s->SetImpactInfo(impact);
            // Gives each shot a different timer, away from its class's life span: 1.5, 2.5 and 3.5
            // for banks 0, 1 and 2.
            s->m_lifeTimer = 1.5f + float(i);
        }
        Fire(ws.m_weapons[0], "purged")->Remove();
        Fire(ws.m_weapons[0], "local", Vector3(0, 0, 0), nullptr, true);
    }
    HitObject* gun = nullptr;
};

TEST_F(ShotSaves, RoundTripKeepsOrderHandlesAndDump) {
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        Scene();
        const std::string path = (m_tree.Root() / (binary ? "shots.bin" : "shots.txt")).string();
        ASSERT_TRUE(SaveShotsTo(path, binary));
        // The texts and the sum are taken after the save, because saving purges the removed shot
        // from the list.
        const std::string list = ListText();
        const std::string dump = DumpText();
        const uint32_t sum = OrdnanceChecksum();
        EXPECT_EQ(OrdnanceLockstepList().size(), 3u);  // purged and local shots are not saved
        ASSERT_TRUE(LoadShotsFrom(path, binary));
        // The flag is raised only during a load; left standing, it would affect the shots fired
        // afterwards.
        EXPECT_FALSE(Ordnance::IsRestoring());
        EXPECT_EQ(ListText(), list);
        EXPECT_EQ(DumpText(), dump);
        EXPECT_EQ(OrdnanceChecksum(), sum);
        EXPECT_TRUE(OrdnanceLocalList().empty());
        // Same order as in TearDown, shots before the world. The game is then opened again for the
        // binary round and, after that, for TearDown.
        OrdnanceShutdown();
        CloseGame();
        OpenGame();
    }
}

TEST_F(ShotSaves, BadRecordsAreRefused) {
    Scene();
    const std::string path = (m_tree.Root() / "shots.txt").string();
    ASSERT_TRUE(SaveShotsTo(path, false));
    const std::string text = ReadWholeFile(path);
    struct Case {
        const char* what;
        // Only the first entry is changed, so the other two records stay good and show whether one
        // bad record affects them.
        const char* key;  // the first entry of that key takes the value
        std::string value;
        bool loads;
    };
    // Handles are saved as signed decimals: 0x80002000 | 0x8000 is 0x8000A000, written as
    // -2147442688. The gun has banks 0 to 2, so 7 and -2 both miss; a bad bank costs the shot its
    // weapon but does not stop the load.
    const Case cases[] = {
        {"a count past the bytes left", "ListSize", "999999", false},
        {"a negative count", "ListSize", "-1", false},
        {"a local handle", "EntityID", std::to_string(int32_t(0x80002000u | 0x8000u)), false},
        {"a malformed handle", "EntityID", "5", false},
        {"a handle taken by an object", "EntityID", std::to_string(int32_t(gun->GetHandle())), false},
        {"a life timer not finite", "m_lifeTimer", "nan", false},
        {"a weapon index out of range", "weaponIndex", "7", true},
        {"a negative weapon index", "weaponIndex", "-2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the good text again, so the faults do not add up.
        std::string bad = text;
        // Other keys, such as "EntityID", may also occur in the objects' records, so their search
        // starts at the first shot. The list's size stands before that header and is searched from
        // the top.
        const size_t from = std::string(c.key) == "ListSize" ? 0 : bad.find("[Ordnance]");
        // "ListSize" alone: the objects' "upgradeListSize" come first.
        ASSERT_TRUE(
            ReplaceSavedValue(bad, c.key == std::string("ListSize") ? "\nListSize" : c.key, c.value, from))
            << c.key;
        m_tree.Write("bad.txt", bad);
        LogCapture log;
        EXPECT_EQ(LoadShotsFrom((m_tree.Root() / "bad.txt").string(), false), c.loads);
        const std::string lines = log.Finish();
        // Must hold after a refused load too, where the reading stops half way.
        EXPECT_FALSE(Ordnance::IsRestoring());
        if (!c.loads) {
            EXPECT_NE(lines.find("Ordnance"), std::string::npos) << lines;
        }
        if (c.loads) {
            // The shot of that record is kept without weapon or owner.
            int32_t unbound = 0;
            for (const Ordnance* o : OrdnanceLockstepList())
                if (!o->GetWeapon() && o->GetOwnerHandle() == 0) ++unbound;
            // Exactly one: the two untouched records still find their weapon and owner.
            EXPECT_EQ(unbound, 1);
        }
    }
}

// A 3022 file holds no ordnance block; the block is read from 3023 on.
TEST_F(ShotSaves, TheBlockIsReadFromTheLockstepStateVersion) {
    for (const WorldBlock& b : GetWorldBlocks())
        if (std::string(b.name) == "Ordnance") {
            // A lower number here would make the loader look for the block in files that do not
            // hold it.
            EXPECT_EQ(b.firstVersion, kSaveFirstLockstepState);
        }
}

}  // namespace
