/*
 * Checks the behaviour ship systems share: health taken from the hull, damage and repair,
 * break-off nodes, voice lines, save records and the energy split. Tests make an object from a
 * definition, overwrite public health fields with round numbers, call the system and compare its
 * fields afterwards. Node breaks, effects and voice lines gather in SystemLog, which has to be
 * cleared between steps that are checked separately. Save tests write a file, close it, and load
 * it into a second object or split. The last tests reach the same state through the network
 * orders, the simulation cycle and the node position service.
 */
#include <cmath>

#include "SystemsFixture.h"
#include "services/WorldSave.h"

namespace {

using SystemsTest = SystemsWorld;

TEST_F(SystemsTest, ObjectsGetTheirClassSystemsWithHullShares) {
    TestObject* o = Make("full.odf", "full");
    ASSERT_NE(o, nullptr);
    for (int32_t i = 0; i < SYSTEM_COUNT; ++i) ASSERT_NE(o->GetSystem(i), nullptr) << i;
    EXPECT_NE(o->GetEnergyDistribution(), nullptr);
    // The hull has the full 250; every other system gets 0.35 of that, which is 87.5.
    EXPECT_FLOAT_EQ(o->GetSystem(SYSTEM_HULL)->m_maxHealth, 250.0f);
    EXPECT_FLOAT_EQ(o->GetHullHealth(), 250.0f);
    for (int32_t i = SYSTEM_SHIELDS; i < SYSTEM_COUNT; ++i) {
        EXPECT_FLOAT_EQ(o->GetSystem(i)->m_maxHealth, 250.0f * 0.35f) << i;
        EXPECT_EQ(o->GetSystem(i)->m_level, 1000) << i;
    }
    // The sensors keep three nodes, so their full health is node-limited.
    EXPECT_EQ(o->GetSystem(SYSTEM_SENSORS)->m_breakOffNodesLeft, 3);

    // Changing the hull's maximum does not reach the other systems until ResetSystemHitPoints
    // derives them again: 1000 * 0.35 = 350, with health refilled to match.
    o->GetSystem(SYSTEM_HULL)->m_maxHealth = 1000.0f;
    o->ResetSystemHitPoints();
    for (int32_t i = SYSTEM_SHIELDS; i < SYSTEM_COUNT; ++i) {
        EXPECT_FLOAT_EQ(o->GetSystem(i)->m_maxHealth, 350.0f);
        EXPECT_FLOAT_EQ(o->GetSystem(i)->m_health, 350.0f);
    }

    // An object without systems answers with null pointers and fixed fractions: a whole hull (1)
    // but no shield (0). Callers have to expect null from both getters.
    TestObject* bare = Make("bare.odf", "bare");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetSystem(SYSTEM_HULL), nullptr);
    EXPECT_EQ(bare->GetEnergyDistribution(), nullptr);
    EXPECT_EQ(bare->GetSystem(7), nullptr);
    EXPECT_FLOAT_EQ(bare->GetHullFraction(), 1.0f);
    EXPECT_FLOAT_EQ(bare->GetShieldFraction(), 0.0f);
    EXPECT_FALSE(bare->IsSystemWorking(SYSTEM_HULL));
}

TEST_F(SystemsTest, ThreeNodesLoseTheTopNodeAtTwoThirdsAndRepairStopsThere) {
    TestObject* o = Craft("full.odf", "ship");
    ShipSystem& s = *o->GetSystem(SYSTEM_SENSORS);
    // The maximum is set before SetLevel, because the health is expected to stand at the new 300
    // afterwards.
    s.m_maxHealth = 300.0f;
    s.SetLevel(1000);
    EXPECT_FLOAT_EQ(s.m_health, 300.0f);
    // With three nodes on 300 points each node stands for 100. The hit leaves exactly 200, and
    // reaching that limit is enough to break s2. The return value is the damage left over, here 0.
    EXPECT_FLOAT_EQ(s.ApplyDamage(100.0f, false), 0.0f);
    EXPECT_EQ(s.m_breakOffNodesLeft, 2);
    EXPECT_FLOAT_EQ(s.m_health, 200.0f);
    EXPECT_EQ(SystemLog(), std::vector<std::string>({"break s2"}));
    // Two nodes hold at most 200 points, and the health is already there, so all 50 repair points
    // come back unused.
    EXPECT_FLOAT_EQ(s.RepairWithinNodes(50.0f), 50.0f);
    EXPECT_FLOAT_EQ(s.m_health, 200.0f);
    EXPECT_FALSE(s.m_disabled);

    // Then down to nothing: the other two nodes break off in turn.
    SystemLog().clear();
    // Only 200 points are left, so 50 of the 250 are returned. The nodes go from the top down: s1
    // at 100, s0 at 0.
    EXPECT_FLOAT_EQ(s.ApplyDamage(250.0f, false), 50.0f);
    EXPECT_EQ(SystemLog(), std::vector<std::string>({"break s1", "break s0"}));
    EXPECT_EQ(s.m_breakOffNodesLeft, 0);
    // At exactly 0 the whole hit passes and nothing changes.
    EXPECT_FLOAT_EQ(s.ApplyDamage(30.0f, false), 30.0f);
    EXPECT_EQ(s.m_breakOffNodesLeft, 0);
}

TEST_F(SystemsTest, ANodelessSystemHitPastZeroIsDisabledFiresEffectsAndReturnsTheRest) {
    TestObject* o = Craft("full.odf", "ship");
    ShipSystem& hull = *o->GetSystem(SYSTEM_HULL);
    hull.m_maxHealth = hull.m_health = 100.0f;
    // This hull has no nodes to lose, so the hit takes all 100 points, returns the other 50 and
    // fires an effect at each destruction hardpoint in list order.
    EXPECT_FLOAT_EQ(hull.ApplyDamage(150.0f, false), 50.0f);
    EXPECT_FLOAT_EQ(hull.m_health, 0.0f);
    EXPECT_TRUE(hull.m_disabled);
    EXPECT_EQ(SystemLog(), std::vector<std::string>({"effect hp_a", "effect hp_b"}));
    EXPECT_EQ(hull.m_destructionEffect, 7);
}

TEST_F(SystemsTest, DisabledThresholdPerformanceAndRepair) {
    TestObject* o = Craft("full.odf", "ship");
    ShipSystem& e = *o->GetSystem(SYSTEM_ENGINES);
    e.m_maxHealth = e.m_health = 100.0f;
    // 20 of 100 points left is low enough to set the disabled flag.
    e.ApplyDamage(80.0f, false);
    EXPECT_FLOAT_EQ(e.m_health, 20.0f);
    EXPECT_TRUE(e.m_disabled);
    EXPECT_FALSE(o->IsSystemWorking(SYSTEM_ENGINES));

    // A system already down (here by a nebula) is not disabled again.
    ShipSystem& w = *o->GetSystem(SYSTEM_WEAPONS);
    w.m_maxHealth = w.m_health = 100.0f;
    // The flag is set before the hit. 15 of 100 points would otherwise be below the level that
    // disabled the engines above.
    w.m_nebulaDisabled = true;
    w.ApplyDamage(85.0f, true);
    EXPECT_FALSE(w.m_disabled);
    // A system that is down performs at 0.01, whatever its health.
    EXPECT_FLOAT_EQ(w.GetPerformance(), 0.01f);
    w.m_nebulaDisabled = false;
    EXPECT_FLOAT_EQ(w.GetHealthFraction(), 0.15f);
    // Once the system is up, performance does not fall with health all the way: a fraction of 0.1
    // still gives 0.5, while 0.8 gives 0.8.
    w.m_health = 10.0f;
    EXPECT_FLOAT_EQ(w.GetPerformance(), 0.5f);
    w.m_health = 80.0f;
    EXPECT_FLOAT_EQ(w.GetPerformance(), 0.8f);

    // Repair to full leaves the disabled flag; the nodes come back.
    ShipSystem& s = *o->GetSystem(SYSTEM_SENSORS);
    s.m_maxHealth = 90.0f;
    s.SetLevel(1000);
    // 90 - 80 leaves 10 points, which disables the sensors.
    s.ApplyDamage(80.0f, false);
    ASSERT_TRUE(s.m_disabled);
    SystemLog().clear();
    // 80 points fill the gap from 10 to 90, so 20 come back. Unlike RepairWithinNodes, Repair is
    // not held by lost nodes, and it attaches them from s0 upwards.
    EXPECT_FLOAT_EQ(s.Repair(100.0f), 20.0f);
    EXPECT_FLOAT_EQ(s.m_health, 90.0f);
    EXPECT_TRUE(s.m_disabled);
    EXPECT_EQ(SystemLog(), std::vector<std::string>({"attach s0", "attach s1", "attach s2"}));
    // Within its nodes it comes back online at the enable threshold.
    s.m_health = 10.0f;
    // With all three nodes back the node limit is the full 90, so it cannot cut the repair short.
    s.m_breakOffNodesLeft = 3;
    SystemLog().clear();
    // 10 + 17 = 27, which is 0.3 of 90 and enough to clear the disabled flag.
    s.RepairWithinNodes(17.0f);
    EXPECT_FALSE(s.m_disabled);
    EXPECT_EQ(SystemLog(), std::vector<std::string>({"ship:sensoronline"}));
}

TEST_F(SystemsTest, AZeroMaximumGivesFractionZeroNotNaN) {
    TestObject* o = Craft("full.odf", "ship");
    ShipSystem& s = *o->GetSystem(SYSTEM_WEAPONS);
    s.m_maxHealth = 0.0f;
    // The health is left above 0 on purpose: a plain 5 / 0 would give infinity, so the expected 0
    // has to come from handling the zero maximum.
    s.m_health = 5.0f;
    EXPECT_EQ(s.GetHealthFraction(), 0.0f);
    // With no maximum there is nothing to absorb the hit, so all of it is returned.
    EXPECT_FLOAT_EQ(s.ApplyDamage(3.0f, true), 3.0f);
    EXPECT_FALSE(std::isnan(s.GetPerformance()));
}

TEST_F(SystemsTest, MoreThanThreeBreakNodesKeepsThree) {
    TestObject* o = Make("four.odf", "four");
    ASSERT_NE(o, nullptr);
    const ShipSystemClass& c = o->GetSystem(SYSTEM_HULL)->GetClass();
    EXPECT_EQ(c.m_breakNodeCount, 3);
    // The first three names are kept in their order; index 2 is the last one filled.
    EXPECT_EQ(c.m_breakNodes[2], "c");
}

TEST_F(SystemsTest, HullAnnouncementsAndOnlineLinesGoToTheCaptain) {
    TestObject* o = Craft("full.odf", "ship");
    o->m_IsCurrentlyFocusEntity = 1;
    ShipSystem& hull = *o->GetSystem(SYSTEM_HULL);
    // The hull starts at 250: 130 damage leaves 120 (0.48, below half), then 100 more leaves 20
    // (0.08, below a tenth). Each crossing adds one line.
    hull.ApplyDamage(130.0f, true);
    hull.ApplyDamage(100.0f, true);
    EXPECT_EQ(SystemLog(), std::vector<std::string>({"ship:hull50", "ship:hull10"}));
}

TEST_F(SystemsTest, SystemRecordsRoundTripInTextAndBinary) {
    TestObject* o = Make("full.odf", "ship");
    ShipSystem& s = *o->GetSystem(SYSTEM_SENSORS);
    s.m_maxHealth = 300.0f;
    s.SetLevel(1200);
    // The damage costs one node, so the saved count of 2 differs from the 3 a fresh object starts
    // with. A Load that skipped the field would show.
    s.ApplyDamage(120.0f, false);
    s.m_permanentlyDisabled = true;
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary);
        const std::string path = (m_tree.Root() / "sys.sav").string();
        {
            // The writer lives in its own block so that it is destroyed before the reader opens
            // the same file.
            FileWriterDisk w(path);
            w.SetBinary(binary);
            ASSERT_TRUE(s.Save(w));
        }
        TestObject* other = Make("full.odf", "other");
        ShipSystem& t = *other->GetSystem(SYSTEM_SENSORS);
        t.m_maxHealth = s.m_maxHealth;  // the same class record
        FileReader r(path);
        // Form and version have to be set before Load and must match how the file was written.
        r.SetBinary(binary);
        r.SetVersion(kSaveCurrentVersion);
        ASSERT_TRUE(t.Load(r));
        EXPECT_EQ(t.m_level, 1200);
        EXPECT_EQ(t.m_breakOffNodesLeft, 2);
        EXPECT_FLOAT_EQ(t.m_health, s.m_health);
        EXPECT_TRUE(t.m_permanentlyDisabled);
        EXPECT_EQ(t.m_disabled, s.m_disabled);
    }
}

// --- the energy split ---

TEST(EnergyDistributionTest, SharesMoveAtTheRateAndStopExactlyAtTheTarget) {
    EnergyDistribution e;
    // The shares start at a third each and move by 0.1 per update, each towards its own target.
    // After three updates they are about 0.633, 0.033 and 0.033, so their sum is not held at 1 on
    // the way.
    e.SetTarget(1.0f, 0.0f, 0.0f);
    for (int i = 1; i <= 7; ++i) {
        e.Update(0.1f);
        if (i == 3) {
            EXPECT_GT(e.m_current[1], 0.0f);
            EXPECT_GT(e.m_current[2], 0.0f);
        }
        // The remaining 0.033 is less than a step, so the fourth update has to stop at 0 and not
        // go below it.
        if (i == 4) {
            EXPECT_EQ(e.m_current[1], 0.0f);
            EXPECT_EQ(e.m_current[2], 0.0f);
        }
        if (i == 6) {
            EXPECT_LT(e.m_current[0], 1.0f);
        }
        EXPECT_LE(e.m_current[0], 1.0f);
        EXPECT_GE(e.m_current[1], 0.0f);
    }
    // After six updates the share is about 0.933; the seventh is cut short at the target. The
    // exact comparison demands the target itself, not a value close to it.
    EXPECT_EQ(e.m_current[0], 1.0f);
    EXPECT_FLOAT_EQ(e.m_step, 0.1f);
    // Settled: the step keeps its last value.
    e.Update(0.5f);
    EXPECT_FLOAT_EQ(e.m_step, 0.1f);
}

TEST_F(SystemsTest, AFocusShipsChangedSplitSpeaksOnce) {
    TestObject* o = Craft("full.odf", "ship");
    o->m_IsCurrentlyFocusEntity = 1;
    struct Case {
        // The same order as the arguments of SetEnergyDistribution and the slots of m_target:
        // engines, weapons, shields.
        float e, w, s;
        // Null means that nothing may be said.
        const char* line;
    };
    // A share of 0.67 or more gets its own line, while an even 0.5 and 0.5 gets the general one.
    // The second case repeats the first, so the split does not change and stays silent.
    const Case cases[] = {{0.67f, 0.33f, 0.0f, "ship:fullengine"},
                          {0.67f, 0.33f, 0.0f, nullptr},
                          {0.5f, 0.5f, 0.0f, "ship:divertenergy"},
                          {0.1f, 0.8f, 0.1f, "ship:fullweapon"},
                          {0.0f, 0.3f, 0.7f, "ship:fullshield"}};
    for (const Case& c : cases) {
        SystemLog().clear();
        o->SetEnergyDistribution(c.e, c.w, c.s);
        if (c.line) {
            EXPECT_EQ(SystemLog(), std::vector<std::string>({c.line}));
        } else {
            EXPECT_TRUE(SystemLog().empty());
        }
        EXPECT_EQ(o->GetEnergyDistribution()->m_target[0], c.e);
    }
    // Not the focus ship: the target moves without a word.
    o->m_IsCurrentlyFocusEntity = 0;
    SystemLog().clear();
    o->SetEnergyDistribution(1.0f, 0.0f, 0.0f);
    EXPECT_TRUE(SystemLog().empty());
    o->SetEnergyMarker(10.0f, 20.0f);
    EXPECT_EQ(o->GetEnergyDistribution()->m_marker[1], 20.0f);
    const float split[3] = {0.2f, 0.3f, 0.5f};
    o->CopyEnergyTarget(split);
    // A null split is ignored: the 0.5 copied just before is still there.
    o->CopyEnergyTarget(nullptr);
    EXPECT_EQ(o->GetEnergyDistribution()->m_target[2], 0.5f);
}

TEST_F(SystemsTest, TheSplitIsSavedFrom3022AndOlderFilesKeepTheEvenSplit) {
    EnergyDistribution e;
    e.SetTarget(1.0f, 0.0f, 0.0f);
    // One update makes the current shares (about 0.433, 0.233, 0.233) differ from the target, so
    // mixing up the two in the record would show.
    e.Update(0.1f);
    e.m_marker[0] = 5.0f;
    const std::string path = (m_tree.Root() / "energy.sav").string();
    for (bool binary : {false, true}) {
        {
            FileWriterDisk w(path);
            w.SetBinary(binary);
            ASSERT_TRUE(e.Save(w));
        }
        EnergyDistribution back;
        FileReader r(path);
        r.SetBinary(binary);
        r.SetVersion(kSaveCurrentVersion);
        ASSERT_TRUE(back.Load(r));
        for (int i = 0; i < 3; ++i) {
            // The text form keeps six decimals; the binary one every bit.
            EXPECT_NEAR(back.m_target[i], e.m_target[i], binary ? 0.0f : 1e-6f);
            EXPECT_NEAR(back.m_current[i], e.m_current[i], binary ? 0.0f : 1e-6f);
        }
        EXPECT_EQ(back.m_marker[0], 5.0f);
        EnergyDistribution old;
        FileReader r2(path);
        r2.SetBinary(binary);
        // The file is the same one and still holds the split; only the version given to the reader
        // differs. Load has to go by that version and leave the starting values alone.
        r2.SetVersion(3021);
        ASSERT_TRUE(old.Load(r2));
        EXPECT_EQ(old.m_current[0], 0.33333334f);
        EXPECT_EQ(old.m_marker[0], 88.0f);
    }
}

}  // namespace

#include "net/NetOrderServices.h"

namespace {

TEST_F(SystemsTest, TheEnergyOrderMapsItsWireOrderOntoTheSplit) {
    TestObject* o = Make("full.odf", "ship");
    const NetOrderServices& net = GetNetOrderServices();
    ASSERT_NE(net.setEnergyDistribution, nullptr);
    // On the wire: weapons, shields, engines.
    net.setEnergyDistribution(o->GetHandle(), 0.2f, 0.3f, 0.5f);
    const EnergyDistribution& e = *o->GetEnergyDistribution();
    EXPECT_EQ(e.m_target[EnergyDistribution::ENGINES], 0.5f);
    EXPECT_EQ(e.m_target[EnergyDistribution::WEAPONS], 0.2f);
    EXPECT_EQ(e.m_target[EnergyDistribution::SHIELDS], 0.3f);
    net.setEnergyControlValues(o->GetHandle(), 12, 34);
    EXPECT_EQ(e.m_marker[0], 12.0f);
    EXPECT_EQ(e.m_marker[1], 34.0f);
    o->MakeCraft();
    net.setImpulseSpeed(o->GetHandle(), 0.5f);
    EXPECT_FALSE(net.isAtWarp(o->GetHandle()));
    EXPECT_EQ(static_cast<EngineSystem*>(o->GetSystem(SYSTEM_ENGINES))->GetSpeedSetting(), 0.5f);
}

// The simulation pass runs the split, shields and weapons each cycle.
TEST_F(SystemsTest, TheCycleAdvancesTheSystems) {
    TestObject* o = Make("full.odf", "ship");
    o->SetEnergyDistribution(0.0f, 0.0f, 1.0f);
    ShieldSystem& s = *static_cast<ShieldSystem*>(o->GetSystem(SYSTEM_SHIELDS));
    WeaponSystem& w = *static_cast<WeaponSystem*>(o->GetSystem(SYSTEM_WEAPONS));
    // The pool is put below its maximum of 0.5 so that recharging has room to show.
    s.m_shieldHitPoints = 0.1f;
    w.m_energyPool = 0.5f;
    Cycle(0.1f);
    // 0.33333 plus one step of 0.1 towards the target of 1.
    EXPECT_FLOAT_EQ(o->GetEnergyDistribution()->m_current[2], 0.43333334f);
    EXPECT_GT(s.m_shieldHitPoints, 0.1f);
    EXPECT_GT(w.m_energyPool, 0.5f);
}

}  // namespace

namespace {

TEST_F(SystemsTest, TheFarthestTargetHardpointOfTheModelIsChosen) {
    TestObject* o = Make("full.odf", "ship");
    ShipSystem& w = *o->GetSystem(SYSTEM_WEAPONS);
    ShipSystemClass& c = w.GetClass();
    // This edits the class, not just this ship's system, so the list is emptied again at the end
    // of the test.
    c.m_targetHardpoints = {"near", "missing", "far", "far_too"};
    Vector3 out(9.0f, 9.0f, 9.0f);
    // Until the node service is replaced below, no position is found: the result is 0 and the
    // output keeps its old value.
    EXPECT_EQ(w.FindFarthestTargetHardpoint(Vector3Zero, out), 0.0f);
    EXPECT_EQ(out.x, 9.0f);
    GetShipSystemServices().nodePosition = [](GameObject&, const char* node, Vector3& p) {
        const std::string n = node;
        // A node the model lacks is reported with false and must be skipped, not end the search.
        if (n == "missing") return false;
        p = n == "near" ? Vector3(1.0f, 0.0f, 0.0f) : Vector3(0.0f, n == "far" ? 3.0f : -3.0f, 0.0f);
        return true;
    };
    // The result is the squared distance: "far" lies 3 units away, giving 9. "far_too" is equally
    // far on the other side, so only a strictly greater distance may replace the best one.
    EXPECT_FLOAT_EQ(w.FindFarthestTargetHardpoint(Vector3Zero, out), 9.0f);
    EXPECT_EQ(out.y, 3.0f);  // the tie keeps the earlier one
    c.m_targetHardpoints.clear();
}

}  // namespace
