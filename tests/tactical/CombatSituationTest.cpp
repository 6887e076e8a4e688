// The combat situation: candidate choice, the weighted pick and its draws.
#include <gtest/gtest.h>

#include <map>

#include "object/Craft.h"
#include "object/ObjectFixture.h"
#include "object/ShieldSystem.h"
#include "object/WeaponSystem.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/GameClock.h"
#include "services/SRandom.h"
#include "tactical/CombatSituation.h"

namespace {

// The behaviour process of a craft, as far as the situation asks: its target.
std::map<void*, EntityHandle> s_processTargets;
// Only the addresses of these ints are used: GiveProcess casts one to an AiProcess pointer, and
// the map above takes the same address as its key. Nothing may read through such a pointer as if a
// real process stood behind it.
int s_processes[16];

// Fixture for a world with two ship classes, teams and a play area of 10000 units each way. The
// clock starts at 10 s, and tests move it, or lastUpdateTime, to make the next refresh due.
class Combat : public ObjectWorld {
protected:
    // Only the gunship has a weapon system, which the test of armed enemies needs. The attack
    // powers 2 and 4 enter the value comparisons, so changing them changes the expected targets.
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        return {{"odf/ships/fighter.odf",
                 "classLabel = \"craft\"\nhasHull = 1\nhasShields = 1\nhasSensors = 1\nattackPower = 2\n"},
                {"odf/ships/gunship.odf",
                 "classLabel = \"craft\"\nhasHull = 1\nhasShields = 1\nhasWeapons = 1\nattackPower = 4\n"}};
    }
    void SetUp() override {
        ObjectWorld::SetUp();
        InstallTeamHooks();
        CreateTeams();
        for (int32_t t = 0; t < kTeamTableSize; ++t) GetTeam(t)->RecomputeMasks();
        Terramap& map = GetTerramap();
        map.Set(-20000, -20000, -20000, 20000, 20000, 20000);
        map.playMinX = map.playMinY = map.playMinZ = -10000.0f;
        map.playMaxX = map.playMaxY = map.playMaxZ = 10000.0f;
        GameClockReset(10.0f);
        s_processTargets.clear();
        // The situation learns a craft's target through this hook. A process missing from the map
        // yields handle 0, which means no target.
        GetGameObjectServices().processTarget = [](AiProcess* p) {
            auto it = s_processTargets.find(static_cast<void*>(p));
            return it == s_processTargets.end() ? EntityHandle(0) : it->second;
        };
        // Several tests set this global to 0, so TearDown must put the old value back or later
        // tests would run with it.
        m_savedRandom = cfg_AI_TARGET_SELECTION_RANDOM_WEIGHT;
    }
    void TearDown() override {
        cfg_AI_TARGET_SELECTION_RANDOM_WEIGHT = m_savedRandom;
        // A fresh services object drops the contact hook that one test installs, so it cannot fire
        // in another test.
        GetCombatSituationServices() = CombatSituationServices();
        ObjectWorld::TearDown();
        DestroyTeams();
    }
    // Builds a craft with identity orientation and its position in row 3. The cast is unchecked,
    // so the named class must carry the craft label, as both files above do.
    Craft* Ship(int32_t team, const Vector3& at, const char* file = "fighter.odf") {
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, at);
        Craft* c = static_cast<Craft*>(GameObjectClass::BuildRuntimeClassByName(file)->BuildObject(
            t, team, 0, nullptr, false, 0, 0.0f, 2, -1));
        c->isVisible = 0x1ff;  // every team sees it
        return c;
    }
    // Give each craft its own index from 0 to 15. Two crafts sharing an index would share one map
    // entry, and the later target would replace the earlier.
    static void GiveProcess(Craft& c, int index, EntityHandle target) {
        c.m_aiProcess = reinterpret_cast<AiProcess*>(&s_processes[index]);
        s_processTargets[&s_processes[index]] = target;
    }
    // The cast is unchecked and the system must exist, so this suits only classes with hasShields
    // set.
    static void Shields(Craft& c, float points) {
        static_cast<ShieldSystem*>(c.GetSystem(SYSTEM_SHIELDS))->m_shieldHitPoints = points;
    }
    // Clears the made-up process pointers while the objects still exist, so that teardown does not
    // meet pointers to plain ints. A test that calls GiveProcess ends with this.
    void TearDownProcesses() {
        for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) o->m_aiProcess = nullptr;
    }
    float m_savedRandom = 0.1f;
};

TEST_F(Combat, NoEnemyInRangeDrawsNothing) {
    Craft* me = Ship(1, Vector3(0, 0, 0));
    Ship(1, Vector3(100, 0, 0));
    Ship(2, Vector3(5000, 0, 0));  // beyond the radius
    CombatSituation s;
    s.owner = me;
    // A draw would advance the generator, so an unchanged state proves that no random number was
    // used.
    const uint32_t before = g_syncRandom->GetState();
    s.Update(1000.0f);
    EXPECT_EQ(s.closestTarget, 0u);
    EXPECT_EQ(s.weightedTarget, 0u);
    EXPECT_EQ(s.anyClosestTarget, 0u);
    // 1e30 is the distance that stands for no closest target.
    EXPECT_EQ(s.closestTargetDistance, 1e30f);
    EXPECT_FALSE(s.enemyArmed);
    EXPECT_EQ(g_syncRandom->GetState(), before);
    EXPECT_NE(s.bestAllyStrongShield, 0u);  // the mate is an ally candidate
}

// The owner's contact tracker hears every refresh, an empty one too: an
// enemy that left and came back is a new contact again.
TEST_F(Combat, TheContactTrackerHearsThatTheSeenListEmptied) {
    static std::vector<size_t> s_seen;
    s_seen.clear();
    // The hook captures nothing, which is why the list it fills is static and has to be cleared at
    // the start of the test.
    GetCombatSituationServices().trackContacts = [](Craft&, const std::vector<EntityHandle>& seen) {
        s_seen.push_back(seen.size());
    };
    Craft* me = Ship(1, Vector3(0, 0, 0));
    Craft* enemy = Ship(2, Vector3(300, 0, 0));
    CombatSituation s;
    s.owner = me;
    s.Update(1000.0f);
    enemy->SetPosition(Vector3(8000, 0, 0));
    // Two seconds make the next refresh due. Without the advance the old candidates could be kept
    // and the tracker would not hear of the empty list.
    GameClockAdvance(2.0f);
    s.Update(1000.0f);
    enemy->SetPosition(Vector3(300, 0, 0));
    GameClockAdvance(2.0f);
    s.Update(1000.0f);
    EXPECT_EQ(s_seen, (std::vector<size_t>{1, 0, 1}));
}

TEST_F(Combat, ValuesTiesAndOneDrawPerWeighedEnemy) {
    Craft* me = Ship(1, Vector3(0, 0, 0));
    Craft* weak = Ship(2, Vector3(300, 0, 0));                    // shields 0.5: value = attack power 2
    Craft* strong = Ship(2, Vector3(-300, 0, 0), "gunship.odf");  // 4 / 8 = 0.5
    // Shields below 1 do not raise the value: it stays 2 / 1 = 2 and does not become 2 / 0.5 = 4.
    Shields(*weak, 0.5f);
    Shields(*strong, 8.0f);
    CombatSituation s;
    s.owner = me;
    // This is a copy, so the two draws made on it below leave the game's generator alone. Two
    // enemies are weighed, hence two draws with the same bound.
    SRandom expected = *g_syncRandom;
    s.Update(1000.0f);
    expected.Rand(100001);
    expected.Rand(100001);
    EXPECT_EQ(g_syncRandom->GetState(), expected.GetState());
    EXPECT_EQ(s.bestValueTarget, weak->GetHandle());
    EXPECT_EQ(s.bestShieldTarget, strong->GetHandle());
    // The same surface distance: the lower handle stays closest.
    EXPECT_EQ(s.closestTarget, weak->GetHandle());
    EXPECT_EQ(s.anyClosestTarget, weak->GetHandle());
    EXPECT_FALSE(s.enemyArmed);  // the gunship's class names no weapons
    EXPECT_FLOAT_EQ(s.closestTargetDistance, 300.0f - 2 * me->GetSphere().radius);
    // One ordinary weapon on the gunship arms the enemy side.
    ShipSystem* guns = strong->GetSystem(SYSTEM_WEAPONS);
    ASSERT_NE(guns, nullptr);
    static_cast<WeaponSystem*>(guns)->m_nonSpecialCount = 1;
    // Moving the last update back makes a refresh due without advancing the game clock.
    s.lastUpdateTime -= 2.0f;  // due again
    s.Update(1000.0f);
    EXPECT_TRUE(s.enemyArmed);
}

TEST_F(Combat, ANearerEnemyTakesTheClosenessBonusFromTheWeightedOne) {
    // With no random share the weights alone decide, so the expected pick is exact.
    cfg_AI_TARGET_SELECTION_RANDOM_WEIGHT = 0.0f;
    Craft* me = Ship(1, Vector3(0, 0, 0));
    Craft* far = Ship(2, Vector3(800, 0, 0));
    Craft* near = Ship(2, Vector3(400, 0, 0));
    CombatSituation s;
    s.owner = me;
    s.Update(1000.0f);
    // Equal weights but for closeness: without the 0.2 drop the first would stay.
    EXPECT_EQ(s.closestTarget, near->GetHandle());
    EXPECT_EQ(s.weightedTarget, near->GetHandle());
    // Farther than the weighted one, a new enemy does not take the bonus.
    Ship(2, Vector3(1200, 0, 0));
    s.lastUpdateTime -= 2.0f;  // due again
    s.Update(1000.0f);
    EXPECT_EQ(s.weightedTarget, near->GetHandle());
    EXPECT_NE(s.weightedTarget, far->GetHandle());
}

TEST_F(Combat, InvalidDerelictAndTargetedEnemies) {
    cfg_AI_TARGET_SELECTION_RANDOM_WEIGHT = 0.0f;
    Craft* me = Ship(1, Vector3(0, 0, 0));
    Craft* invalid = Ship(2, Vector3(300, 0, 0));
    // Bit 1 stands for the owner's team. The flag keeps this enemy out of the best and closest
    // choices, but it can still fill the "any" fields and win the weighted pick.
    invalid->invalidAsTargetFlags = 1u << 1;
    CombatSituation s;
    s.owner = me;
    s.Update(1000.0f);
    EXPECT_EQ(s.weightedTarget, invalid->GetHandle());
    EXPECT_EQ(s.anyValueTarget, invalid->GetHandle());
    EXPECT_EQ(s.anyShieldTarget, invalid->GetHandle());
    EXPECT_EQ(s.anyClosestTarget, invalid->GetHandle());
    EXPECT_EQ(s.bestValueTarget, 0u);
    EXPECT_EQ(s.bestShieldTarget, 0u);
    EXPECT_EQ(s.closestTarget, 0u);

    // A derelict is weighed only under search and destroy.
    invalid->m_derelict = true;
    GameClockAdvance(2.0f);
    s.Update(1000.0f);
    EXPECT_EQ(s.weightedTarget, 0u);
    me->SetCommand(AiCmdInfo(CMD_SEARCH_AND_DESTROY));
    // SetCommand leaves the order pending. Accepting it here makes it the current command without
    // running a simulation step.
    me->AcceptNewOrder();
    GameClockAdvance(2.0f);
    s.Update(1000.0f);
    EXPECT_EQ(s.weightedTarget, invalid->GetHandle());
}

TEST_F(Combat, ThreeMatesOnOneEnemyLowerItsWeightByThreeTenths) {
    cfg_AI_TARGET_SELECTION_RANDOM_WEIGHT = 0.0f;
    Craft* me = Ship(1, Vector3(0, 0, 0));
    Craft* first = Ship(2, Vector3(300, 0, 0));
    Craft* second = Ship(2, Vector3(-300, 0, 0));
    CombatSituation s;
    s.owner = me;
    const std::vector<EntityHandle> none, three(3, first->GetHandle());
    // The list holds one handle per craft already targeting something, so the same handle three
    // times means three attackers.
    EXPECT_NEAR(s.ComputeWeight(*first, none) - s.ComputeWeight(*first, three), 0.3f, 1e-6f);
    s.Update(1000.0f);
    EXPECT_EQ(s.weightedTarget, first->GetHandle());  // closest at a tie: the bonus
    // The owner and two mates target the first: 0.2 - 0.3 puts it behind.
    GiveProcess(*me, 0, first->GetHandle());
    GiveProcess(*Ship(1, Vector3(0, 50, 0)), 1, first->GetHandle());
    GiveProcess(*Ship(1, Vector3(0, -50, 0)), 2, first->GetHandle());
    GameClockAdvance(2.0f);
    s.Update(1000.0f);
    EXPECT_EQ(s.weightedTarget, second->GetHandle());
    TearDownProcesses();
}

TEST_F(Combat, ADestroyedCandidateForcesARecomputation) {
    Craft* me = Ship(1, Vector3(0, 0, 0));
    Craft* near = Ship(2, Vector3(200, 0, 0));
    Craft* other = Ship(2, Vector3(600, 0, 0));
    CombatSituation s;
    s.owner = me;
    s.Update(1000.0f);
    ASSERT_EQ(s.closestTarget, near->GetHandle());
    GameClockAdvance(0.5f);
    s.Update(1000.0f);  // not due: kept
    EXPECT_EQ(s.closestTarget, near->GetHandle());
    // The clock has not moved since the previous call, so the new result comes from the dying
    // candidate and not from elapsed time.
    near->SetDying(true);
    s.Update(1000.0f);
    EXPECT_EQ(s.closestTarget, other->GetHandle());
}

TEST_F(Combat, TargetRecordAndGeometry) {
    Craft* me = Ship(1, Vector3(0, 0, 0));
    Craft* t = Ship(2, Vector3(0, 0, 500));
    CombatSituation s;
    s.owner = me;
    s.SetTarget(t->GetHandle());
    EXPECT_EQ(s.GetTargetCraft(), t);
    EXPECT_FLOAT_EQ(s.targetSurfaceDistance, 500.0f - me->GetSphere().radius - t->GetSphere().radius);
    // GetTargetCraft looks at the craft's state when called, so a target that was valid when set
    // gives null once it is dying.
    t->SetDying(true);
    EXPECT_EQ(s.GetTargetCraft(), nullptr);
    s.SetTarget(t->GetHandle());  // a destroyed craft counts as none
    EXPECT_EQ(s.target, 0u);
    EXPECT_FLOAT_EQ(s.targetPosition.z, 500.0f);  // the other fields stay
}

// The same scene built in two orders picks the same targets with the same draws.
TEST_F(Combat, InsertionOrderDoesNotChangeThePick) {
    struct Pick {
        EntityHandle weighted, closest;
        uint32_t state;
    };
    auto run = [&](bool reversed) {
        const Vector3 at[5] = {{300, 0, 0}, {-250, 0, 100}, {0, 0, 400}, {120, 80, -310}, {-90, 0, -200}};
        // The handles a save restores; the grid's filing order differs.
        const EntityHandle handles[5] = {0x80008100u, 0x80008101u, 0x80008102u, 0x80008103u, 0x80008104u};
        // Each run starts from a new world, so nothing filed by the first run can influence the
        // second.
        CloseGame();
        OpenGame();
        Craft* me = Ship(1, Vector3(0, 0, 0));
        for (int i = 0; i < 5; ++i) {
            // The index k picks position, handle and shields together, so each ship is the same in
            // both runs and only the building order changes. Reversed, i = 0 gives k = 4.
            const int k = reversed ? 4 - i : i;
            Craft* c = Ship(2, at[k]);
            EXPECT_TRUE(c->SetHandle(handles[k]));
            Shields(*c, float(k));
        }
        // The generator is replaced after the ships are built, so draws made while building cannot
        // shift the sequence. Both runs then start from seed 42.
        delete g_syncRandom;
        g_syncRandom = new SRandom(42, false);
        CombatSituation s;
        s.owner = me;
        s.Update(1000.0f);
        return Pick{s.weightedTarget, s.closestTarget, g_syncRandom->GetState()};
    };
    const Pick a = run(false), b = run(true);
    EXPECT_EQ(a.weighted, b.weighted);
    EXPECT_EQ(a.closest, b.closest);
    // Equal states show that both runs used the random sequence alike, which equal targets alone
    // would not prove.
    EXPECT_EQ(a.state, b.state);
    // Guards against an empty result: two runs that found no target would also compare equal.
    EXPECT_NE(a.weighted, 0u);
}

}  // namespace
