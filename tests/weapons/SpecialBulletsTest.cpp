// The special bullets, mines and missiles of the starter files that end at
// a point or rate a fight: the artillery shell, the probe, the target
// override's bolt, the plasma cannon's hold on a second weapon, and the
// ratings the computer reads for them.
#include <gtest/gtest.h>

#include <cmath>

#include "SpecialWeaponsWorld.h"
#include "object/Craft.h"
#include "object/Scanner.h"
#include "object/WeaponSystem.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/SRandom.h"
#include "weapons/SpecialMissiles.h"
#include "weapons/SpecialObjectEffect.h"
#include "weapons/SpecialSituation.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

namespace {

// Fires weapons read from the game's own starter files and asks their records for the ratings used
// by the computer player. The fixture copies those files into the test's tree and mounts five of
// the weapons on one gunship, whose slot order the tests rely on. Shots are made with Shoot,
// stepped by hand and read back for position, life and effect on other ships. Ratings go through
// Rate, with a SpecialSituation filled in by the test. Many expected numbers come from the starter
// files, so changing that data can change results here.
const char* const kStarterFiles[] = {
    "concord_artillery", "concord_artillery_shot", "concord_probe",     "concord_probe_shot",
    "skarn_targetov",    "skarn_targetov_shot",    "concord_plasma",    "concord_plasma_shot",
    "concord_antimine",  "concord_antimine_shot",  "skarn_gravmine",    "skarn_gravmine_shot",
    "skarn_ionstorm",    "skarn_ionstorm_shot",    "skarn_nanites",     "skarn_nanites_shot",
    "skarn_commando",    "skarn_commando_shot",    "skarn_override",    "skarn_override_shot",
    "concord_srt",       "concord_srt_shot",       "skarn_chainpulsar", "skarn_chainpulsar_shot"};

// On the gunship, WeaponOf counts from zero: 0 is the plasma cannon, 1 the artillery, 2 the pulse
// cannon, 3 the probe and 4 the target override. Reordering the weapon lines breaks the tests that
// name these slots.
struct SpecialBullets : SpecialWeaponsWorld {
    std::vector<std::pair<std::string, std::string>> WeaponFiles() override {
        Files files;
        for (const char* f : kStarterFiles) AddStarterFiles(files, {f});
        // The pulse cannon's files lie in another folder than the special weapons, so the folder
        // is named here.
        AddStarterFiles(files, {"concord_pulse", "concord_pulse_shot"}, "weapons/pulse");
        // The plasma cannon first; the third weapon, a pulse cannon, is the
        // one it holds back.
        files.emplace_back("odf/ships/gunship.odf",
                           "classLabel = \"craft\"\nhasWeapons = 1\nweaponsLevel = 2000\nmaximumCrew = 20\n"
                           "hasHull = 1\nhullLevel = 1000\nattackPower = 2\n"
                           "weapon1 = \"concord_plasma\"\nweapon2 = \"concord_artillery\"\n"
                           "weapon3 = \"concord_pulse\"\nweapon4 = \"concord_probe\"\n"
                           "weapon5 = \"skarn_targetov\"\n");
        // It carries no weapon and serves only as a target, for the ratings that treat a starbase
        // differently.
        files.emplace_back("odf/ships/base.odf", "classLabel = \"craft\"\nis_starbase = 1\nhasHull = 1\n");
        return files;
    }
    void SetUp() override {
        // A fatal failure in the base set-up returns from here as well, so teams and map are not
        // opened over a half-built world.
        ASSERT_NO_FATAL_FAILURE(WeaponsWorld::SetUp());
        // Names the ship that Ship builds when a test gives no file, so it has to be set before
        // the first such call.
        m_shipFile = "gunship.odf";
        OpenTeamsAndMap(true);
    }
    // Finds the weapon's record by name and passes the question to its ordnance class, either for
    // the situation as a whole or for one target. The weapon's record goes along as the last
    // argument.
    static float Rate(const char* record, SpecialSituation& s, GameObject* target, bool situation) {
        OdfId id;
        id.SetName(record);
        const WeaponClass* w = WeaponClass::GetWeaponClass(id);
        EXPECT_NE(w, nullptr) << record;
        // No test expects a negative rating, so -1 makes the caller's check fail instead of
        // passing for a low rating. A missing ordnance class is reported only in this way.
        if (!w || !w->m_ordnanceClass) return -1.0f;
        return situation ? w->m_ordnanceClass->RateSituation(s, target, *w)
                         : w->m_ordnanceClass->RateTarget(s, target, *w);
    }
};

TEST_F(SpecialBullets, TheStarterRecordsTakeTheirKindsAndKeys) {
    const struct {
        const char* file;
        OrdnanceKindTag tag;
    } kKinds[] = {{"concord_artillery_shot.odf", MakeKindTag("ARTI")},
                  {"concord_probe_shot.odf", MakeKindTag("PROB")},
                  {"skarn_targetov_shot.odf", MakeKindTag("TARG")},
                  {"concord_plasma_shot.odf", MakeKindTag("PLSM")},
                  {"concord_antimine_shot.odf", MakeKindTag("AMIN")},
                  {"skarn_gravmine_shot.odf", MakeKindTag("GMIN")},
                  {"skarn_ionstorm_shot.odf", MakeKindTag("ISTP")},
                  {"skarn_nanites_shot.odf", MakeKindTag("NANI")},
                  {"skarn_commando_shot.odf", MakeKindTag("VKBP")},
                  {"skarn_override_shot.odf", MakeKindTag("COOV")},
                  {"concord_srt_shot.odf", MakeKindTag("SRMT")},
                  {"skarn_chainpulsar_shot.odf", MakeKindTag("CRPL")}};
    for (const auto& k : kKinds) {
        const OrdnanceClass* c = OrdnanceRecord(k.file);
        // Stops at a missing record, because the next line reads through the pointer.
        ASSERT_NE(c, nullptr) << k.file;
        EXPECT_EQ(c->m_kindTag, k.tag) << k.file;
    }
    // The casts check the class of the record as well as its presence; the fields belong to the
    // derived classes.
    const auto* probe = dynamic_cast<const ProbeTorpedoClass*>(OrdnanceRecord("concord_probe_shot.odf"));
    ASSERT_NE(probe, nullptr);
    EXPECT_FLOAT_EQ(probe->m_rangeScan, 400.0f);
    const auto* bolt = dynamic_cast<const TargetOverrideClass*>(OrdnanceRecord("skarn_targetov_shot.odf"));
    ASSERT_NE(bolt, nullptr);
    EXPECT_STREQ(bolt->m_segmentTexture, "bolt");
    EXPECT_FLOAT_EQ(bolt->m_segmentLength, 6.0f);
    const auto* plasma = dynamic_cast<const PlasmaCannonClass*>(OrdnanceRecord("concord_plasma_shot.odf"));
    ASSERT_NE(plasma, nullptr);
    // The key counts weapons from one: 3 means weapon3, the pulse cannon, which the next test
    // reaches as slot 2.
    EXPECT_EQ(plasma->m_disableWeapon, 3);
    EXPECT_FLOAT_EQ(plasma->m_disableTime, 30.0f);
    const auto* grav = dynamic_cast<const GravityMineClass*>(OrdnanceRecord("skarn_gravmine_shot.odf"));
    ASSERT_NE(grav, nullptr);
    EXPECT_EQ(grav->m_slowPercent, 10);
}

TEST_F(SpecialBullets, APlasmaCannonHoldsTheWeaponItNamesThirtySecondsMore) {
    Craft* ship = Ship(1, Vector3(0, 0, 0));
    Craft* target = Ship(2, Vector3(0, 0, 300));
    Weapon* held = WeaponOf(*ship, 2);
    Weapon* other = WeaponOf(*ship, 1);
    // Starting from 0 makes the expected timer the record's 30 seconds itself.
    held->m_shotTimer = 0.0f;
    // The artillery in slot 1 is the control: its timer may hold any value, but the shot must not
    // change it.
    const float untouched = other->m_shotTimer;
    ASSERT_NE(Shoot<PlasmaCannon>(WeaponOf(*ship, 0), target, target->GetTransformPosition()), nullptr);
    EXPECT_FLOAT_EQ(held->m_shotTimer, 30.0f);
    EXPECT_FLOAT_EQ(other->m_shotTimer, untouched);
}

// A hostile ship 100 ahead, the point 1000 ahead: the step that crosses the
// ship ends the shell at that step's end, the ship untouched.
TEST_F(SpecialBullets, AnArtilleryShellStopsAtTheEndOfTheStepThatMeetsAHostileAndDealsNothing) {
    Craft* ship = Ship(1, Vector3(0, 0, 0));
    Craft* foe = Ship(2, Vector3(0, 0, 100));
    const float hull = foe->GetHullHealth();
    // Aimed at a point with no target object, so the ship on the way is met by the flight itself
    // and not by homing.
    auto* shell = Shoot<Artillery>(WeaponOf(*ship, 1), nullptr, Vector3(0, 0, 1000));
    ASSERT_NE(shell, nullptr);
    // Starts the shell at the origin instead of the place it was fired from, so that its position
    // is simply 45 times the number of steps.
    shell->SetPosition(Vector3(0, 0, 0));
    const float dt = 0.25f;  // 45 a step at 180
    int steps = 0;
    for (; steps < 40 && !shell->IsDead(); ++steps) shell->Simulate(dt);
    ASSERT_TRUE(shell->IsDead());
    // Two steps end at 90 and three at 135. Both are accepted, because the ship at 100 has a size
    // and may be touched before its centre.
    EXPECT_GT(steps, 1);
    EXPECT_LT(steps, 4) << "it met the ship near 100, far short of its point";
    EXPECT_NEAR(shell->GetTransformPosition().z, 45.0 * steps, 1e-3) << "the step's end, not the hit point";
    EXPECT_FLOAT_EQ(foe->GetHullHealth(), hull);
    // Without anything on the way it stops on its point.
    auto* far = Shoot<Artillery>(WeaponOf(*ship, 1), nullptr, Vector3(300, 0, 0));
    ASSERT_NE(far, nullptr);
    Matrix34 east;
    // The transform sets position and heading together: from the origin along +x, away from the
    // foe on the z axis.
    Matrix34LookDirection(east, Vector3(0, 0, 0), Vector3(1, 0, 0));
    far->SetTransform(east);
    // 300 / 45 is about 6.7, so the seventh step arrives. A full step would end at 315; the shell
    // has to stop at 300 instead.
    for (int n = 0; n < 10 && !far->IsDead(); ++n) far->Simulate(dt);
    EXPECT_TRUE(far->IsDead());
    EXPECT_NEAR(far->GetTransformPosition().x, 300.0, 1e-3);
}

// Its life (60 s) outlasts its flight (300 at 200 a second): it parks on
// the point, its side sees a foe beside it until the life runs out.
TEST_F(SpecialBullets, AProbeParksOnItsPointAndItsSideSeesThereUntilItExpires) {
    Craft* ship = Ship(1, Vector3(0, 0, 0));
    // The foe stands 200 beside the point where the probe parks, inside its scan range of 400.
    Craft* foe = Ship(2, Vector3(200, 0, 300));
    foe->isVisible = 0;
    auto* probe = Shoot<ProbeTorpedo>(WeaponOf(*ship, 3), nullptr, Vector3(0, 0, 300));
    ASSERT_NE(probe, nullptr);
    probe->SetPosition(Vector3(0, 0, 0));
    // Twenty steps make 2 seconds, enough for a flight of 300 / 200 = 1.5 seconds.
    for (int n = 0; n < 20; ++n) probe->Simulate(0.1f);
    EXPECT_TRUE(probe->m_parked);
    EXPECT_NEAR(probe->GetTransformPosition().z, 300.0, 1e-3);
    ASSERT_NE(probe->GetScanner(), nullptr);
    EXPECT_FLOAT_EQ(probe->GetScanner()->GetRange(), 400.0f);
    EXPECT_EQ(probe->GetScanner()->GetTeam(), 1);
    // Visibility is a mask with one bit per team, so team 1 is the value 2.
    const uint32_t team1 = 1u << 1;
    UpdateScanners(0.1f);
    EXPECT_TRUE(foe->isVisible & team1);
    // 570 steps add 57 seconds to the 2 already flown. The second loop goes up to 61, past the 60
    // second life.
    for (int n = 0; n < 570 && !probe->IsDead(); ++n) probe->Simulate(0.1f);
    EXPECT_FALSE(probe->IsDead()) << "a minute of life: still there at 59 s";
    EXPECT_NEAR(probe->GetTransformPosition().z, 300.0, 1e-3);
    for (int n = 0; n < 20 && !probe->IsDead(); ++n) probe->Simulate(0.1f);
    EXPECT_TRUE(probe->IsDead());
    // The dead probe is purged before the mask is cleared and the scanners run again, so the last
    // check shows what the side sees without it.
    OrdnancePurgeRemoved();
    foe->isVisible = 0;
    UpdateScanners(0.1f);
    EXPECT_FALSE(foe->isVisible & team1);
}

// A bolt 3.5 segments long: three jittered joints and a last, shorter
// segment that ends on the axis; the same seed gives the same bolt.
TEST_F(SpecialBullets, ATargetOverrideBoltIsAJitteredChainWhoseShortLastSegmentEndsOnTheAxis) {
    Craft* ship = Ship(1, Vector3(0, 0, 0));
    Craft* foe = Ship(2, Vector3(0, 0, 500));
    auto* bolt = Shoot<TargetOverride>(WeaponOf(*ship, 4), foe, foe->GetTransformPosition());
    ASSERT_NE(bolt, nullptr);
    // The joints are measured from the bolt's stored origin, not from the ship's position.
    const Vector3 origin = bolt->m_origin;
    const float length = 6.0f;
    Matrix34 ahead;
    // Puts the head 3.5 x 6 = 21 ahead of the origin, facing away from it.
    Matrix34LookDirection(ahead, origin + Vector3(0, 0, 3.5f * length), Vector3(0, 0, 1));
    bolt->SetTransform(ahead);
    std::vector<Vector3> joints, again;
    // Two generators with the same seed, one for each build, since drawing from a single one would
    // advance it and give the second bolt other joints.
    SRandom a(7, false), b(7, false);
    bolt->BuildJoints(joints, a);
    bolt->BuildJoints(again, b);
    // Along z the joints lie at 0, 6, 12, 18 and 21 from the origin: three full segments and a
    // last one of 3.
    ASSERT_EQ(joints.size(), 5u);
    for (size_t i = 0; i < joints.size(); ++i) {
        EXPECT_EQ(joints[i].x, again[i].x);
        EXPECT_EQ(joints[i].y, again[i].y);
        EXPECT_NEAR(joints[i].z, origin.z + std::min(float(i) * length, 3.5f * length), 1e-3) << i;
    }
    EXPECT_EQ(joints.front().x, origin.x);
    int offAxis = 0;
    // Only the inner joints are jittered, so the first and last are left out. Writing i + 1 < size
    // avoids the unsigned wrap that size - 1 would give on an empty list.
    for (size_t i = 1; i + 1 < joints.size(); ++i) {
        const double off = std::hypot(joints[i].x - origin.x, joints[i].y - origin.y);
        // The jitter reaches 1.5 on either axis, so the farthest corner lies 1.5 x sqrt(2), about
        // 2.12, from the axis.
        EXPECT_LE(off, std::sqrt(2.0) * 1.5 + 1e-4);
        offAxis += off > 1e-6;
    }
    // A single draw may land on the axis, so one displaced joint is enough to pass.
    EXPECT_GE(offAxis, 1);
    EXPECT_NEAR(joints.back().x, origin.x, 1e-5);
    EXPECT_NEAR(joints.back().y, origin.y, 1e-5);
    // The sum is 11.61, which gives a radius of about 3.41.
    EXPECT_NEAR(bolt->m_radius, std::sqrt(0.36 + 9.0 + 2.25), 1e-4);
    // Behind its origin nothing is drawn.
    Matrix34 behind;
    Matrix34LookDirection(behind, origin - Vector3(0, 0, 1), Vector3(0, 0, 1));
    bolt->SetTransform(behind);
    // The list still holds the five joints of the earlier build, so the empty result also shows
    // that BuildJoints clears what it is given.
    bolt->BuildJoints(joints, a);
    EXPECT_TRUE(joints.empty());
}

TEST_F(SpecialBullets, TheMinesRateByTheCountsAndTheGravityMineSparesStarbases) {
    Craft* own = Ship(1, Vector3(0, 0, 0));
    Craft* base = Ship(2, Vector3(0, 0, 300), "base.odf");
    Craft* foe = Ship(2, Vector3(0, 0, 200));
    // The anti-mine column is 1 when hostiles outnumber friends and otherwise a quarter per
    // hostile up to 1: 3 v 3 gives 0.75, and 9 v 8 would give 2 and is capped. The gravity mine's
    // situation column is 0.66 for two hostiles and 1 for more. Its target column matches that
    // only while the hostile attack is the greater one; equal strength already gives 0.1.
    const struct {
        int32_t friends, hostiles;
        float friendlyAttack, hostileAttack;
        float anti, gravSituation, gravTarget;
    } kCases[] = {
        {1, 2, 1.0f, 4.0f, 1.0f, 0.66f, 0.66f},  // outnumbered
        {3, 2, 1.0f, 4.0f, 0.5f, 0.66f, 0.66f},  // more friends
        {3, 5, 1.0f, 4.0f, 1.0f, 1.0f, 1.0f},    // more than two hostiles
        {3, 3, 4.0f, 4.0f, 0.75f, 1.0f, 0.1f},   // not stronger: 0.1
        {5, 6, 4.0f, 1.0f, 1.0f, 1.0f, 0.1f},    // the side is stronger
        {9, 8, 1.0f, 4.0f, 1.0f, 1.0f, 1.0f},    // capped at 1
    };
    for (const auto& k : kCases) {
        // A new situation for each case, so the starbase handle set at the end of the loop does
        // not reach the next one.
        SpecialSituation s;
        s.craft = own;
        s.friendlyCount = k.friends;
        s.hostileCount = k.hostiles;
        s.friendlyAttackTotal = k.friendlyAttack;
        s.hostileAttackTotal = k.hostileAttack;
        const std::string label = std::to_string(k.friends) + " v " + std::to_string(k.hostiles);
        // The anti-mine gives the same answer for a target and for the situation; the gravity
        // mine's two answers may differ.
        EXPECT_FLOAT_EQ(Rate("concord_antimine", s, foe, false), k.anti) << label;
        EXPECT_FLOAT_EQ(Rate("concord_antimine", s, foe, true), k.anti) << label;
        EXPECT_NEAR(Rate("skarn_gravmine", s, foe, true), k.gravSituation, 1e-5) << label;
        EXPECT_NEAR(Rate("skarn_gravmine", s, foe, false), k.gravTarget, 1e-5) << label;
        EXPECT_EQ(Rate("skarn_gravmine", s, base, false), 0.0f) << label;
        EXPECT_EQ(Rate("skarn_gravmine", s, base, true), 0.0f) << label;
        // The strongest hostile a starbase: nothing while weaker.
        s.strongestShieldTarget = base->GetHandle();
        // The target is an ordinary ship here, yet the rating falls to 0 because the strongest
        // hostile is a starbase. The check covers only the cases in which the hostile side is
        // stronger.
        if (k.hostileAttack > k.friendlyAttack)
            EXPECT_EQ(Rate("skarn_gravmine", s, foe, false), 0.0f) << label;
    }
}

TEST_F(SpecialBullets, TheShotsRatingsFollowTheFightAndTheTarget) {
    Craft* own = Ship(1, Vector3(0, 0, 0));
    Craft* foe = Ship(2, Vector3(0, 0, 200));
    Craft* base = Ship(2, Vector3(0, 0, 300), "base.odf");
    Craft* mate = Ship(1, Vector3(0, 0, 50));
    SpecialSituation s;
    s.craft = own;
    s.hostileCount = 2;
    EXPECT_EQ(Rate("skarn_ionstorm", s, base, false), 1.0f) << "a starbase always";
    EXPECT_EQ(Rate("skarn_ionstorm", s, foe, false), 0.0f) << "fewer than three hostiles";
    s.hostileCount = 4;
    s.hostileAttackTotal = 6.0f;
    s.friendlyAttackTotal = 2.0f;
    // Kept in a variable because the rating contains a random draw: both bounds have to judge the
    // same call.
    const float ion = Rate("skarn_ionstorm", s, foe, false);
    EXPECT_GE(ion, 1.5f);  // (2 + 6) / 4 - 0.5 and a draw up to 0.5
    EXPECT_LE(ion, 2.0f);
    // No friend near: the craft's own attack power (its class's, as the
    // target's) is its side, not a division by 0.
    s.friendlyAttackTotal = 0.0f;
    // The gunship's attackPower of 2 steps in for the missing total, so the bounds are those of
    // the call above, where the total was 2 as well.
    const float alone = Rate("skarn_ionstorm", s, foe, false);
    EXPECT_GE(alone, 1.5f);
    EXPECT_LE(alone, 2.0f);
    s.friendlyAttackTotal = 2.0f;
    // The nanites: never a friend nor a scrambled side.
    EXPECT_EQ(Rate("skarn_nanites", s, mate, false), 0.0f);
    const float n = Rate("skarn_nanites", s, foe, false);
    EXPECT_GE(n, 0.0f);
    EXPECT_LE(n, 0.4f);
    // The scramble is kept per team and not in the situation, so it is taken back below before the
    // remaining ratings are asked.
    SpecialObjectEffect::SetTeamScrambled(2, true);
    EXPECT_EQ(Rate("skarn_nanites", s, foe, false), 0.0f);
    SpecialObjectEffect::SetTeamScrambled(2, false);
    // The plasma cannon: the better of shields and hull.
    EXPECT_FLOAT_EQ(Rate("concord_plasma", s, foe, false),
                    std::max(foe->GetShieldFraction(), foe->GetHullFraction()));
    EXPECT_EQ(Rate("concord_plasma", s, nullptr, false), 0.0f);
    // The pulsar: three hostiles at least, the nearest within its radius.
    s.nearestHostile = foe->GetHandle();
    s.nearestHostileDistance = 800.0f;
    EXPECT_EQ(Rate("skarn_chainpulsar", s, foe, false), 0.0f) << "beyond 700";
    // Only the distance changes, from 800 to 200, with four hostiles still counted, so the rating
    // turns positive because of the radius alone.
    s.nearestHostileDistance = 200.0f;
    EXPECT_GT(Rate("skarn_chainpulsar", s, foe, false), 0.0f);
    // The distance stays within the radius, so the 0 now comes from the count.
    s.hostileCount = 2;
    EXPECT_EQ(Rate("skarn_chainpulsar", s, foe, false), 0.0f);
    // The override spares starbases.
    EXPECT_EQ(Rate("skarn_override", s, base, false), 0.0f);
}

}  // namespace
