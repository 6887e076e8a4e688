// The AI manager over crafts with their processes: which teams tick, the
// computer control of teams without a human slot, the statistics, the
// distress call's timing and stances, the neutral traders, the map-edge
// point and the "[Global AI]" section.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "CraftProcessFixture.h"
#include "net/GameSetup.h"
#include "net/TransportLocal.h"
#include "object/GameObjectWiring.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/GameClock.h"
#include "services/SRandom.h"
#include "services/WorldSave.h"
#include "tactical/AITeam.h"
#include "rules/RtsConfig.h"
#include "services/UserProfile.h"
#include "services/CampaignState.h"
#include "tactical/AI.h"
#include "tactical/NeutralTraderManager.h"
#include "support/TwoSidedSetup.h"
#include "support/MissionGameScope.h"

namespace {

using craft_process_test::CraftProcessWorld;

// Drives the global AI over spawned crafts and checks what its ticks and calls leave behind: team
// steps, computer control, statistics, distress orders, mining choices, trader ships and the saved
// section. The fixture replaces the program's service hooks with lambdas that capture nothing, so
// what they record or answer lives here at file level and SetUp clears it before each test. Tests
// move the world with Update and GameClockAdvance, and several destroy and recreate the AI to
// start again from its first tick. Orders are seen through a craft's order serial, which changes
// when a new order arrives.
std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

// The world's resource list as the hooks report it; a test fills it directly, and the AI's
// statistics and FindMiningResource then read it by index.
std::vector<AIResourceInfo>& Resources() {
    static std::vector<AIResourceInfo> list;
    return list;
}
// What the station hook answers; -1 stands for no station list, in which case the neutral traders
// are all expected to go.
int32_t g_stations = -1;

// The base world plus a two-sided set-up, teams, a map box and a fresh AI. The transport is a
// member, so the session pointer to it must be cleared before the fixture dies.
class AIManager : public CraftProcessWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        // The base's files are kept because the tests also spawn ship.odf and base.odf, which are
        // not added here.
        auto files = CraftProcessWorld::ExtraFiles();
        files.push_back(
            {"odf/ships/zgolcarg.odf",
             "classLabel = \"craft\"\naiName = \"CraftProcess\"\nhasEngines = 1\nenginesLevel = 900\n"
             "hasHull = 1\nCARGO_SHIP = 1\n"});
        // Names no aiName, so a miner built from it has no craft process; the mining test depends
        // on that.
        files.push_back({"odf/ships/miner.odf",
                         "classLabel = \"craft\"\nhasEngines = 1\nenginesLevel = 900\nMINER = 1\n"});
        // Carries a hull of its own, so the strength sums can be written as multiples of
        // GetMaxHull().
        files.push_back(
            {"odf/ships/hull.odf",
             "classLabel = \"craft\"\naiName = \"CraftProcess\"\nhasEngines = 1\nenginesLevel = 900\n"
             "hasHull = 1\nhullLevel = 900\n"});
        return files;
    }
    void SetUp() override {
        CraftProcessWorld::SetUp();
        // The fixture's mission made an AI without teams: start again with them.
        DestroyGlobalAI();
        // The slots are filled before the teams and the AI are made, because the AI takes team 2's
        // computer control from them at construction.
        GameSetup& setup = CreateTwoSidedSetup(transport);
        setup.SetNeutralTradersActive(false);
        Transport::SetSessionTransport(&transport);
        InstallTeamHooks();
        CreateTeams();
        // Every team from 1 up is hostile to all but itself; a test that needs an ally sets that
        // relation afterwards. Team 0 gets no relations here.
        for (int32_t a = 1; a < kTeamTableSize; ++a)
            for (int32_t b = 1; b < kTeamTableSize; ++b)
                GetTeam(a)->SetRelation(b, a == b ? Team::ALLY : Team::ENEMY);
        Terramap& map = GetTerramap();
        map.Set(-20000, -20000, -20000, 20000, 20000, 20000);
        // A playable square of 16000 on a side, which the distress grid divides into 16 columns of
        // 1000. It is set before CreateGlobalAI because the grids take their geometry from it.
        map.playMinX = map.playMinZ = -8000.0f;
        map.playMaxX = map.playMaxZ = 8000.0f;
        map.playMinY = -2000.0f;
        map.playMaxY = 2000.0f;
        GameClockReset(100.0f);
        InstallMissionHooks();
        Calls().clear();
        Resources().clear();
        g_stations = -1;
        // The lambdas look at the file-level state on each call, so a test can change the
        // resources or stations after SetUp and the next tick sees it.
        GetAIWorldListServices().resourceCount = [] { return int32_t(Resources().size()); };
        GetAIWorldListServices().resourceAt = [](int32_t i, AIResourceInfo& out) {
            out = Resources()[size_t(i)];
            return true;
        };
        GetAIWorldListServices().tradingStationCount = [] { return g_stations; };
        CreateGlobalAI();
    }
    void TearDown() override {
        // Fresh service tables drop this test's lambdas, so none of them answers in the next test.
        GetStrategicAIServices() = StrategicAIServices();
        GetAIWorldListServices() = AIWorldListServices();
        GetAIMissionServices() = AIMissionServices();
        CraftProcessWorld::TearDown();
        GetGameObjectServices() = GameObjectServices();
        DestroyTeams();
        // The transport is destroyed with the fixture, so the session must stop pointing at it
        // here.
        Transport::SetSessionTransport(nullptr);
    }
    static AI& Ai() { return *GetGlobalAI(); }
    Craft* At(const char* file, int32_t team, const Vector3& at) {
        GameObject* o = Spawn(file, team, nullptr, at);
        EXPECT_TRUE(o && o->IsCraft());
        return static_cast<Craft*>(o);
    }
    GameSetup& TheSetup() { return *transport.GetGameSetup(); }

    TransportLocal transport;
};

// ---- the tick ----

TEST_F(AIManager, TeamZeroNeverRunsAndTheGameTypeChoosesTheStep) {
    // Each hook writes its name and the team's number to one list, so the comparison below checks
    // the order of the calls as well as their presence.
    StrategicAIServices& s = GetStrategicAIServices();
    s.teamTick = [](AI_Team& t) { Calls().push_back("tick" + std::to_string(t.TeamID)); };
    s.strategicCycle = [](AI_Team& t) { Calls().push_back("cycle" + std::to_string(t.TeamID)); };
    s.simpleTargeting = [](AI_Team& t, float) { Calls().push_back("simple" + std::to_string(t.TeamID)); };
    // Answers false throughout, and the targeting or strategy step is still expected after it.
    s.isReady = [](const AI_Team& t) {
        Calls().push_back("ready" + std::to_string(t.TeamID));
        return false;
    };
    const struct {
        int32_t gameType;
        const char* step;
    } cases[] = {{0, "simple"}, {3, "simple"}, {9, "simple"}, {1, "cycle"},
                 {2, "cycle"},  {8, "cycle"},  {10, "cycle"}};
    for (const auto& c : cases) {
        TheSetup().SetGameType(c.gameType);
        Calls().clear();
        Ai().Update(0.1f);
        // One team is finished before the next begins. The list starts at team 1, so a single call
        // for team 0 would make the two lists differ.
        std::vector<std::string> expected;
        for (int32_t j = 1; j < AI::kTeams; ++j) {
            expected.push_back("tick" + std::to_string(j));
            expected.push_back("ready" + std::to_string(j));
            expected.push_back(c.step + std::to_string(j));
        }
        EXPECT_EQ(Calls(), expected) << "game type " << c.gameType;
    }
}

// A computer slot gives control at construction, while a team with no slot at all gets it during
// Update, so both states are read before and after one tick.
TEST_F(AIManager, ATeamWithoutAHumanSlotBecomesComputerControlledOnTheFirstTick) {
    // Team 3 plays in no slot and is not in play; team 4 is in play.
    GetTeam(4)->isActive = true;
    // Cleared first, so that a true value afterwards can only have been set by the tick.
    for (int32_t j : {3, 4}) Ai().GetTeam(j)->FriendTransport = false;
    EXPECT_FALSE(Ai().IsTeamAIControlled(1));
    EXPECT_TRUE(Ai().IsTeamAIControlled(2));  // a computer slot, from construction
    EXPECT_FALSE(Ai().IsTeamAIControlled(3));
    Ai().Update(0.1f);
    EXPECT_FALSE(Ai().IsTeamAIControlled(1));
    const struct {
        int32_t team;
        bool wormholes, friendTransport;
    } cases[] = {{3, false, false}, {4, true, true}};
    // Both teams come under computer control, but just the one in play is given wormholes and
    // friendly transport.
    for (const auto& c : cases) {
        const AI_Team& t = *Ai().GetTeam(c.team);
        EXPECT_TRUE(t.AIControlled) << c.team;
        EXPECT_EQ(t.UseWormholes, c.wormholes) << c.team;
        EXPECT_EQ(t.FriendTransport, c.friendTransport) << c.team;
    }
    // Team 0 may be controlled or enabled, but not both.
    EXPECT_FALSE(Ai().IsTeamAIControlled(0) && Ai().GetTeam(0)->Enabled);
}

// The counter stands at -1 before the first tick, so two ticks give 1, and the tick after a reset
// gives 0 again.
TEST_F(AIManager, TheStrategyCycleCountsTicksUntilAScriptResetsIt) {
    Ai().Update(0.1f);
    Ai().Update(0.1f);
    EXPECT_EQ(Ai().GetStrategyCycle(), 1);
    Ai().ResetStrategyCycle();
    EXPECT_EQ(Ai().GetStrategyCycle(), -1);
    Ai().Update(0.1f);
    EXPECT_EQ(Ai().GetStrategyCycle(), 0);
}

TEST_F(AIManager, StatisticsCountStrengthOnTheFirstTickAndResourcesOnTheSecond) {
    GetTeam(3)->isActive = true;
    // Set in one direction: team 3 regards team 2 as an ally, and that alone makes team 2's
    // numbers count for it.
    GetTeam(3)->SetRelation(2, Team::ALLY);  // team 3 counts team 2's strength
    Craft* a = At("hull.odf", 2, Vector3(0, 0, 0));
    At("hull.odf", 2, Vector3(100, 0, 0));
    At("base.odf", 2, Vector3(200, 0, 0));  // starbases count for nothing
    At("hull.odf", 1, Vector3(-3000, 0, 0));
    const float hull = a->GetMaxHull();
    ASSERT_GT(hull, 0.0f);
    // Both entries name the same craft and each still counts, which gives the 2 expected on the
    // second tick.
    Resources().push_back({a, {1, 0, 0}, 0, 0, false});
    Resources().push_back({a, {0, 1, 0}, 0, 0, false});

    Ai().Update(0.1f);  // tick 0: strength
    // Of team 2's three objects the starbase is left out, so the strength is two hulls and the
    // craft count is 2.
    EXPECT_FLOAT_EQ(Ai().GetStrength(2), 2 * hull);
    EXPECT_EQ(Ai().GetTeamCraftCount(2), 2);
    EXPECT_EQ(Ai().GetTeamCraftCount(1), 1);
    EXPECT_FLOAT_EQ(Ai().GetAllyStrength(3), 2 * hull);
    EXPECT_EQ(Ai().GetResourceCount(2), 0);

    // Added after strength was counted, so the figures below stay at two crafts until the next
    // strength count.
    At("hull.odf", 2, Vector3(300, 0, 0));
    Ai().Update(0.1f);  // tick 1: resources; the ally strength stays single
    EXPECT_EQ(Ai().GetResourceCount(2), 2);
    EXPECT_EQ(Ai().GetTotalResources(), 2);
    EXPECT_EQ(Ai().GetAllyResourceCount(3), 2);
    EXPECT_FLOAT_EQ(Ai().GetAllyStrength(3), 2 * hull);
    EXPECT_EQ(Ai().GetTeamCraftCount(2), 2);

    // Two ticks have run, and this loop runs numbers 2 to 199 without a strength count. The
    // following Update is number 200, where the third hull first shows.
    for (int i = 2; i < 200; ++i) Ai().Update(0.1f);
    EXPECT_EQ(Ai().GetTeamCraftCount(2), 2);
    Ai().Update(0.1f);  // tick 200
    EXPECT_EQ(Ai().GetTeamCraftCount(2), 3);
    EXPECT_FLOAT_EQ(Ai().GetAllyStrength(3), 3 * hull);
}

TEST_F(AIManager, AverageStrengthIsMinusOneWithoutStrongActiveTeams) {
    EXPECT_EQ(Ai().GetAverageStrength(), -1.0f);
    // Has strength, but its team is not in play, so the average still has nothing to work on.
    At("hull.odf", 5, Vector3(0, 0, 0));  // team 5 is not in play
    Ai().Update(0.1f);
    EXPECT_EQ(Ai().GetAverageStrength(), -1.0f);
    Craft* c = At("hull.odf", 2, Vector3(0, 0, 0));
    At("hull.odf", 1, Vector3(0, 0, 0));
    At("hull.odf", 1, Vector3(0, 0, 0));
    // One tick has run already, so these are numbers 1 to 200, and the last of them counts the new
    // crafts.
    for (int i = 0; i < 200; ++i) Ai().Update(0.1f);
    // Team 1 has two hulls and team 2 has one, so the mean is 1.5; counting idle team 5 would give
    // 4/3.
    EXPECT_FLOAT_EQ(Ai().GetAverageStrength(), 1.5f * c->GetMaxHull());
}

// ---- distress calls ----

TEST_F(AIManager, DistressCallsWaitTenSecondsPerCellThirtyInMissionGames) {
    // The wait of 11 s separates the two modes: it is past the 10 s of a skirmish but inside the
    // 30 s of a mission game.
    const struct {
        bool mission;
        float later;
        bool ordersAgain;
    } cases[] = {{false, 5.0f, false}, {false, 11.0f, true}, {true, 11.0f, false}, {true, 31.0f, true}};
    for (const auto& c : cases) {
        GameObject::DeleteAllObjects();
        DestroyGlobalAI();
        // The mode is chosen before the AI is made, and the new AI's grid remembers no call from
        // the previous row.
        MissionGameScope missionGame(c.mission);
        CreateGlobalAI();
        Ai().EnableTeamAI(2);
        Craft* victim = At("ship.odf", 2, Vector3(0, 0, 0));
        Craft* helper = At("ship.odf", 2, Vector3(500, 0, 0));
        Craft* attacker = At("ship.odf", 1, Vector3(3000, 0, 0));
        uint32_t serial = helper->GetNewOrderSerial();
        Ai().SendDistressCall(*victim, attacker->GetHandle());
        // A rise of exactly one means a single order was given; the next lines check that it is an
        // attack on the caller's attacker.
        ASSERT_EQ(helper->GetNewOrderSerial(), serial + 1);
        EXPECT_EQ(helper->GetNewOrder().what, CMD_ATTACK);
        EXPECT_EQ(helper->GetNewOrder().who, attacker->GetHandle());
        serial = helper->GetNewOrderSerial();
        GameClockAdvance(c.later);
        // Moved, but from the same cell.
        victim->SetPosition(Vector3(900, 0, 0));
        // Cells are 1000 wide and start at -8000, so x = 0 and x = 900 both fall in column 8 and
        // share one remembered time.
        Ai().SendDistressCall(*victim, attacker->GetHandle());
        EXPECT_EQ(helper->GetNewOrderSerial(), serial + (c.ordersAgain ? 1 : 0))
            << (c.mission ? "mission, " : "skirmish, ") << c.later << " s";
    }
}

TEST_F(AIManager, DistressCallsOrderOnlyTheVictimsComputerTeam) {
    Craft* victim = At("ship.odf", 1, Vector3(0, 0, 0));
    Craft* friendOfVictim = At("ship.odf", 1, Vector3(300, 0, 0));
    Craft* attacker = At("ship.odf", 2, Vector3(3000, 0, 0));
    const uint32_t serial = friendOfVictim->GetNewOrderSerial();
    Ai().SendDistressCall(*victim, attacker->GetHandle());  // team 1 is the human's
    EXPECT_EQ(friendOfVictim->GetNewOrderSerial(), serial);

    // A team-2 victim: starbases, cargo ships, other teams, the ordered,
    // one in orbit of a planet (taking it) and the far stay; the others go
    // in handle order.
    Craft* v2 = At("ship.odf", 2, Vector3(0, 0, 0));
    // Within reach at 1500, while the craft at 2100 is beyond it. The remaining candidates stand
    // at 100, so distance cannot be what keeps them back.
    Craft* near = At("ship.odf", 2, Vector3(1500, 0, 0));
    Craft* far = At("ship.odf", 2, Vector3(2100, 0, 0));
    Craft* base = At("base.odf", 2, Vector3(100, 0, 0));
    Craft* cargo = At("zgolcarg.odf", 2, Vector3(100, 0, 0));
    Craft* ordered = At("ship.odf", 2, Vector3(100, 0, 0));
    ordered->m_aiOrdered = 1;
    Craft* enemy = At("ship.odf", 3, Vector3(100, 0, 0));
    Craft* orbiting = At("ship.odf", 2, Vector3(100, 0, 0));
    // The next line writes through this pointer, so the test must stop here if the craft got no
    // process.
    ASSERT_NE(orbiting->GetCraftProcess(), nullptr);
    orbiting->GetCraftProcess()->PrimaryCommand = CMD_ORBIT;
    std::vector<Craft*> all = {near, far, base, cargo, ordered, enemy, orbiting};
    std::vector<uint32_t> serials;
    // Taken after all the spawning and before the call, so a changed serial can only come from the
    // distress call.
    for (Craft* c : all) serials.push_back(c->GetNewOrderSerial());
    Ai().SendDistressCall(*v2, attacker->GetHandle());
    // In the same order as the list above: just the craft at 1500 is ordered.
    const std::vector<bool> ordersExpected = {true, false, false, false, false, false, false};
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i]->GetNewOrderSerial() != serials[i], ordersExpected[i]) << i;
}

TEST_F(AIManager, DistressStancesDecideInMissionGames) {
    MissionGameScope missionGame(false);
    // The skirmish rows show stances ignored. In the mission rows, helpers of stance 0, 3 and 6
    // answer from 1500, while 5 stays even at 500. Stances 1 and 2 answer when the victim has the
    // same stance, the slot type is 5 or 6 and the distance is 500; slot type 4, a distance of
    // 1500 or an unequal stance stops them. Stance 4 stays although the victim's is equal.
    const struct {
        bool mission;
        int32_t stance, victimStance, slotType;
        float distance;
        bool ordered;
    } cases[] = {
        {false, 1, 0, 4, 1500, true}, {false, 5, 0, 4, 1500, true}, {true, 0, 0, 4, 1500, true},
        {true, 3, 0, 4, 1500, true},  {true, 6, 0, 4, 1500, true},  {true, 5, 0, 4, 500, false},
        {true, 1, 1, 4, 500, false},  {true, 1, 1, 5, 500, true},   {true, 2, 2, 6, 500, true},
        {true, 1, 1, 5, 1500, false}, {true, 1, 2, 5, 500, false},  {true, 4, 4, 5, 500, false},
    };
    for (const auto& c : cases) {
        GameObject::DeleteAllObjects();
        missionGame.Set(c.mission);
        // Written before the AI is recreated, so the new AI is built with this row's slot type
        // already in place.
        GetTeam(2)->slotType = c.slotType;
        DestroyGlobalAI();
        CreateGlobalAI();
        Ai().EnableTeamAI(2);
        Craft* victim = At("ship.odf", 2, Vector3(0, 0, 0));
        victim->m_stance = c.victimStance;
        Craft* helper = At("ship.odf", 2, Vector3(c.distance, 0, 0));
        helper->m_stance = c.stance;
        Craft* attacker = At("ship.odf", 1, Vector3(5000, 0, 0));
        const uint32_t serial = helper->GetNewOrderSerial();
        Ai().SendDistressCall(*victim, attacker->GetHandle());
        // The question is whether an order came, so a changed serial is compared with the row's
        // flag.
        EXPECT_EQ(helper->GetNewOrderSerial() != serial, c.ordered)
            << c.mission << " stance " << c.stance << " victim " << c.victimStance << " slot " << c.slotType
            << " at " << c.distance;
    }
}

TEST_F(AIManager, DistressGridReadsNeverAndOutsideAndWritesTheBlockInside) {
    DistressGrid grid;
    grid.Create(0.0f, 0.0f, 3000.0f, 2000.0f);
    // Cells of 1000: the depth of 2000 along z gives two rows, the width of 3000 along x gives
    // three columns.
    ASSERT_EQ(grid.GetRows(), 2);
    ASSERT_EQ(grid.GetColumns(), 3);
    // Inside the grid an untouched cell reads as kNever; the second argument comes back for a
    // point outside or with a coordinate that is not a number.
    EXPECT_EQ(grid.GetDistressTime(Vector3(100, 0, 100), 7.0f), DistressGrid::kNever);
    EXPECT_EQ(grid.GetDistressTime(Vector3(3500, 0, 100), 7.0f), 7.0f);
    EXPECT_EQ(grid.GetDistressTime(Vector3(100, 0, std::numeric_limits<float>::quiet_NaN()), 7.0f), 7.0f);
    // The corner cell's block: 4 of its 9 cells lie inside.
    grid.SetDistressTime(Vector3(2900, 0, 100), 5.0f);
    const float n = DistressGrid::kNever;
    // Row by row: the first column of both rows keeps kNever, the other two hold 5.
    EXPECT_EQ(grid.GetCells(), std::vector<float>({n, 5, 5, n, 5, 5}));
    EXPECT_EQ(grid.GetDistressTime(Vector3(1500, 0, 1500), 7.0f), 5.0f);
    // A call at game time 0 is remembered.
    grid.SetDistressTime(Vector3(100, 0, 100), 0.0f);
    EXPECT_EQ(grid.GetDistressTime(Vector3(100, 0, 100), 7.0f), 0.0f);
    DistressGrid empty;
    // A negative width gives a grid without cells, and reading it must return the fallback instead
    // of indexing.
    empty.Create(0.0f, 0.0f, -10.0f, 0.0f);
    EXPECT_EQ(empty.GetRows() * empty.GetColumns(), 0);
    EXPECT_EQ(empty.GetDistressTime(Vector3Zero, 3.0f), 3.0f);
}

// ---- the mining resource ----

TEST_F(AIManager, TheMiningResourceIsTheCheapestWorkableOne) {
    Craft* asker = At("ship.odf", 1, Vector3(0, 0, 0));
    // This craft and its twin stand 1000 to either side of the asker, so just their order in the
    // list can decide between them.
    Craft* near = At("ship.odf", 0, Vector3(1000, 0, 0));
    Craft* nearTwin = At("ship.odf", 0, Vector3(-1000, 0, 0));
    Craft* far = At("ship.odf", 0, Vector3(3000, 0, 0));
    Craft* worked = At("ship.odf", 0, Vector3(500, 0, 0));
    // The closest of all at 100, so it would win if a resource with nothing left were not passed
    // over.
    Craft* empty = At("ship.odf", 0, Vector3(100, 0, 0));
    // A miner without a process beside the resource at 500.
    Matrix34 t = Matrix34Identity;
    // Only 20 away from the resource at 500, near enough to count as working it.
    t.SetRow(3, Vector3(520, 0, 0));
    GameObjectClass::BuildRuntimeClassByName("miner.odf")
        ->BuildObject(t, 1, 0, nullptr, false, 0, 0.0f, 2, -1);
    // Sets the low nine bits, so the asker's team counts as having seen these; the last check
    // clears the mask on one craft and expects no choice.
    for (Craft* c : {near, nearTwin, far, worked, empty}) c->seen = 0x1ff;
    // Each row gives an entity with its three amounts, two further numbers and a planet flag. In
    // the threshold row the near resource has 1 left against a 1 in the next field, so the farther
    // one is taken. The worked resource is nearer than its rival, so it is the miner and the
    // team's control that change the answer.
    const struct {
        const char* what;
        std::vector<AIResourceInfo> list;
        bool aiTeam;
        Craft* expected;
    } cases[] = {
        {"the nearest", {{far, {1, 0, 0}, 0, 0, false}, {near, {0, 0, 2}, 0, 0, false}}, false, near},
        {"the earliest on ties",
         {{near, {1, 0, 0}, 0, 0, false}, {nearTwin, {1, 0, 0}, 0, 0, false}},
         false,
         near},
        {"none left", {{empty, {0, 0, 0}, 0, 0, false}, {far, {0, 1, 0}, 0, 0, false}}, false, far},
        {"at the threshold", {{near, {1, 0, 0}, 1, 0, false}, {far, {1, 0, 0}, 0, 0, false}}, false, far},
        {"no entity", {{nullptr, {5, 5, 5}, 0, 0, false}}, false, nullptr},
        {"worked by a miner", {{worked, {1, 0, 0}, 0, 0, false}, {far, {1, 0, 0}, 0, 0, false}}, true, far},
        {"miners count for AI teams only",
         {{worked, {1, 0, 0}, 0, 0, false}, {far, {1, 0, 0}, 0, 0, false}},
         false,
         worked},
        {"a planet with one miner",
         {{worked, {1, 0, 0}, 0, 0, true}, {far, {1, 0, 0}, 0, 0, false}},
         true,
         far},
    };
    for (const auto& c : cases) {
        Resources() = c.list;
        // Static because the hook captures nothing; it is set anew for each row before the search
        // runs.
        static bool s_ai;
        s_ai = c.aiTeam;
        GetGameObjectServices().isTeamAiControlled = [](int32_t) { return s_ai; };
        EXPECT_EQ(FindMiningResource(*asker), c.expected) << c.what;
    }
    // A team that has not seen a resource does not pick it.
    far->seen = 0;
    Resources() = {{far, {1, 0, 0}, 0, 0, false}};
    GetGameObjectServices().isTeamAiControlled = [](int32_t) { return false; };
    EXPECT_EQ(FindMiningResource(*asker), nullptr);
}

// ---- neutral traders and the map edge ----

TEST_F(AIManager, NeutralTradersKeepTwiceTheStationsAndAllGoWithoutAList) {
    // Gives the traders made by the manager a process from the current mission.
    GetAIMissionServices().addProcessFor = [](GameObject& o) {
        AiMission::GetCurrent()->AddProcessFor(&o, 0);
    };
    // Twice the stations is the goal: one station cuts three ships to two, and two stations raise
    // one ship to four. No stations, or no list at all, leaves none.
    const struct { int32_t stations, ships, left; } cases[] = {{1, 3, 2}, {-1, 3, 0}, {2, 1, 4}, {0, 2, 0}};
    for (const auto& c : cases) {
        GameObject::DeleteAllObjects();
        // Remembers the ships placed by the test, so those the manager adds can be told apart and
        // checked for position.
        std::vector<uint32_t> placed;
        for (int32_t i = 0; i < c.ships; ++i)
            placed.push_back(At("zgolcarg.odf", 0, Vector3(float(100 * i), 0, 0))->GetHandle());
        At("ship.odf", 0, Vector3(0, 0, 500));  // team 0, but no cargo ship
        g_stations = c.stations;
        NeutralTraderManager traders;
        traders.Update(0.1f);  // the first check comes at once
        int32_t left = 0;
        for (Craft* craft : Craft::GetCraftList()) {
            // Crafts that are dead do not count as left, nor does the team 0 craft that is no
            // cargo ship.
            if (craft->IsDead() || !(craft->GetClass().m_flags & GameObjectClass::CARGO_SHIP)) continue;
            ++left;
            if (std::find(placed.begin(), placed.end(), craft->GetHandle()) == placed.end()) {
                EXPECT_FALSE(GetTerramap().ContainsPlayable(craft->GetPosition()));  // new, at the edge
            }
        }
        EXPECT_EQ(left, c.left) << c.stations << " stations, " << c.ships << " ships";
        // Holds the number found at the check, before ships were added or removed: 3 in the first
        // row, although 2 are left.
        EXPECT_EQ(traders.neutralCargoCount, c.ships);
        // The next check is 15 s away.
        g_stations = -1;
        // Together 14.95 s, just short of the next check. The hook now reports no list, so a check
        // that came early would remove the remaining ships.
        traders.Update(14.9f);
        traders.Update(0.05f);
        int32_t still = 0;
        for (Craft* craft : Craft::GetCraftList())
            if (!craft->IsDead() && (craft->GetClass().m_flags & GameObjectClass::CARGO_SHIP)) ++still;
        EXPECT_EQ(still, c.left);
    }
}

// A team's special-weapon pace comes from the difficulty the session carries
// for the local team, as every machine and a replay have it, not from this
// machine's live profile.
TEST_F(AIManager, ATeamsSpecialWeaponPaceFollowsTheSessionsDifficulty) {
    const int32_t local = transport.GetLocalTeam();
    // Teams count from 1 and slots from 0; team 0 would lead to slot -1 below.
    ASSERT_GT(local, 0);
    const struct {
        int32_t difficulty;
        float modifier;
    } cases[] = {{0, DEFAULT_SPECIAL_WEAPON_FIRE_MODIFIER},
                 {1, EASY_SPECIAL_WEAPON_FIRE_MODIFIER},
                 {2, HARD_SPECIAL_WEAPON_FIRE_MODIFIER}};
    const int32_t profileDifficulty = g_pUserProfile ? g_pUserProfile->m_game.difficulty : 0;
    for (const auto& c : cases) {
        // Given to the transport as a raw pointer and not deleted here; the slot is emptied at the
        // end of the test.
        auto* state = new CampaignState;
        state->SetDifficulty(c.difficulty);
        transport.SetSlotCampaignState(local - 1, state);
        // The profile says otherwise; it is not asked.
        if (g_pUserProfile) g_pUserProfile->m_game.difficulty = c.difficulty == 2 ? 1 : 2;
        // Made after the slot's state is set, because Init is where the difficulty is turned into
        // the modifier.
        AI_Team team;
        team.Init(2, true);
        EXPECT_FLOAT_EQ(team.weaponModifier, c.modifier) << c.difficulty;
        // The first wait is five times the modifier, so the difficulty shows in both values.
        EXPECT_FLOAT_EQ(team.SpecialWeaponTimer, c.modifier * 5.0f) << c.difficulty;
    }
    // The profile is global, so its own difficulty goes back for the tests that follow.
    if (g_pUserProfile) g_pUserProfile->m_game.difficulty = profileDifficulty;
    transport.SetSlotCampaignState(local - 1, nullptr);
}

// A loaded game rebalances its traders when the saved game would have: the
// countdown comes back (files before it start a check at once, as they did).
TEST_F(AIManager, TheTradersCountdownComesBackWithTheSave) {
    // The process number keeps test runs at the same time from writing to one file.
    const std::string path = std::string("/tmp/palisade_traders_") + std::to_string(getpid());
    for (bool binary : {false, true}) {
        NeutralTraderManager saved;
        saved.timer = 6.5f;
        {
            // The writer lives in its own block, so it is gone before the file is opened for
            // reading.
            FileWriterDisk w(path);
            w.SetBinary(binary);
            w.SetSavedGame(true);
            ASSERT_TRUE(saved.Save(w));
        }
        // The same file is read under both version numbers. Below kSaveFirstFullGameState the
        // countdown must stay at 0, although the saved value is 6.5.
        for (const int32_t version : {kSaveCurrentVersion, kSaveFirstLockstepState}) {
            NeutralTraderManager loaded;
            FileReader r(path);
            r.SetBinary(binary);
            r.SetSavedGame(true);
            r.SetVersion(version);
            ASSERT_TRUE(loaded.Load(r)) << version;
            EXPECT_FLOAT_EQ(loaded.timer, version >= kSaveFirstFullGameState ? 6.5f : 0.0f) << version;
        }
    }
    std::remove(path.c_str());
}

TEST_F(AIManager, MapEdgePointsLieJustOutsideEachSide) {
    SRandom* saved = g_syncRandom;
    // A generator with a fixed seed makes the 200 draws the same on each run, so the demand that
    // all four sides turn up cannot fail by chance. The global must not keep pointing at this
    // local one.
    SRandom random(11, false);
    g_syncRandom = &random;
    const Terramap& m = GetTerramap();
    bool seen[4] = {};
    for (int i = 0; i < 200; ++i) {
        Matrix34 t;
        RandomMapEdgePoint(t);
        const Vector3 p = t.GetRow(3);
        // The frame keeps its axes unturned and stands at height 0; just x and z vary.
        EXPECT_EQ(t.GetRow(0).x, 1.0f);
        EXPECT_EQ(t.GetRow(2).z, 1.0f);
        EXPECT_EQ(p.y, 0.0f);
        // The lower edge belongs to the range and the upper one does not.
        const bool inX = p.x >= m.playMinX && p.x < m.playMaxX;
        const bool inZ = p.z >= m.playMinZ && p.z < m.playMaxZ;
        int side = -1;
        // The sides in x lie 500 beyond the playable box and those in z 400 beyond it: -8500 and
        // 8500 against -8400 and 8400.
        if (p.x == m.playMinX - 500.0f && inZ) side = 0;
        if (p.z == m.playMinZ - 400.0f && inX) side = 1;
        if (p.x == m.playMaxX + 500.0f && inZ) side = 2;
        if (p.z == m.playMaxZ + 400.0f && inX) side = 3;
        ASSERT_GE(side, 0) << p.x << " " << p.z;
        seen[side] = true;
    }
    for (bool s : seen) EXPECT_TRUE(s);
    // An empty or negative extent draws Rand(0): the edge's own corner.
    Terramap& box = GetTerramap();
    // Width -10 and depth 0. With nothing to draw from, the coordinate along a side must be the
    // box's minimum, so x can be just -8000, -8500 or -7510.
    box.playMaxX = box.playMinX - 10.0f;
    box.playMaxZ = box.playMinZ;
    for (int i = 0; i < 40; ++i) {
        Matrix34 t;
        RandomMapEdgePoint(t);
        const Vector3 p = t.GetRow(3);
        EXPECT_TRUE(p.x == box.playMinX || p.x == box.playMinX - 500.0f || p.x == box.playMaxX + 500.0f);
        EXPECT_TRUE(p.z == box.playMinZ || p.z == box.playMinZ - 400.0f || p.z == box.playMaxZ + 400.0f);
    }
    g_syncRandom = saved;
}

// ---- "[Global AI]" ----

class GlobalAISection : public AIManager {
protected:
    std::string Path(const char* name) const {
        return std::string("/tmp/palisade_globalai_") + std::to_string(getpid()) + "_" + name;
    }
    // The scratch files go first, then the AI and the world; removing a file that a test never
    // wrote does no harm.
    void TearDown() override {
        for (const char* n : {"a", "b", "cut"}) std::remove(Path(n).c_str());
        AIManager::TearDown();
    }
    // True when Save reports success and the writer has not failed. The writer ends with this
    // function, so callers can read the file straight away.
    bool SaveTo(const std::string& path, bool binary) {
        FileWriterDisk w(path);
        w.SetBinary(binary);
        w.SetSavedGame(true);
        return Ai().Save(w) && !w.IsFailed();
    }
    // The binary flag must match the one used for saving; the version is always the current one.
    bool LoadFrom(const std::string& path, bool binary) {
        FileReader r(path);
        r.SetBinary(binary);
        r.SetSavedGame(true);
        r.SetVersion(kSaveCurrentVersion);
        return Ai().Load(r);
    }
    static std::string Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Puts distinct values into different teams and fields, so records read in the wrong order
    // would show. The direct writes come after the two ticks, since a statistics count could
    // overwrite them.
    void Fill() {
        At("hull.odf", 2, Vector3(0, 0, 0));
        Ai().Update(0.1f);
        Ai().Update(0.1f);
        Ai().m_team_strength[4] = -7;
        Ai().m_baselineStrength[5] = 2.5f;
        Ai().m_actingTough[6] = true;
        Ai().m_kamikazeDone[8] = true;
        Ai().GetTeam(3)->MultipleFire = true;
        Ai().GetTeam(7)->m_distressCallDistance = 1234.0f;
        Ai().GetTeam(2)->GetDistressGrid().SetDistressTime(Vector3(0, 0, 0), 42.0f);
    }
};

TEST_F(GlobalAISection, RoundTripsInTextAndBinaryWithNineTeamRecordsInOrder) {
    for (bool binary : {false, true}) {
        // A new AI for each format, so the two ticks in Fill bring the statistics counter to
        // exactly the 2 expected after loading.
        DestroyGlobalAI();
        CreateGlobalAI();
        Fill();
        ASSERT_TRUE(SaveTo(Path("a"), binary));
        if (!binary) {
            const std::string text = Bytes(Path("a"));
            size_t at = 0;
            int records = 0;
            while ((at = text.find("[AI_Team]", at)) != std::string::npos) {
                ++records;
                // Steps past the match just found; otherwise find would return the same place
                // forever.
                ++at;
            }
            EXPECT_EQ(records, 9);
            EXPECT_NE(text.find("NumTeams"), std::string::npos);
        }
        DestroyGlobalAI();
        // The loading game's map box is not the saved one yet: the grid
        // comes back with the saved geometry and times.
        const Terramap savedBox = GetTerramap();
        // From -8000 to 3000 a grid built from this box would have 11 columns, so the 16 expected
        // after loading must come from the file.
        GetTerramap().playMaxX = GetTerramap().playMaxZ = 3000.0f;
        CreateGlobalAI();
        ASSERT_TRUE(LoadFrom(Path("a"), binary));
        GetTerramap() = savedBox;
        EXPECT_EQ(Ai().GetTeam(2)->GetDistressGrid().GetDistressTime(Vector3(0, 0, 0), 7.0f), 42.0f);
        EXPECT_EQ(Ai().GetTeam(2)->GetDistressGrid().GetColumns(), 16);
        EXPECT_EQ(Ai().m_team_strength[4], -7);
        EXPECT_EQ(Ai().GetTeamCraftCount(2), 1);
        EXPECT_EQ(Ai().GetStatisticsCounter(), 2);
        EXPECT_EQ(Ai().GetTeam(7)->m_distressCallDistance, 1234.0f);
        // Saving the loaded AI must give the same bytes, which also covers the fields not compared
        // one by one above.
        ASSERT_TRUE(SaveTo(Path("b"), binary));
        EXPECT_EQ(Bytes(Path("a")), Bytes(Path("b"))) << (binary ? "binary" : "text");
        // Fill spawns a craft on each pass, and the count of 1 above holds only if the earlier one
        // is gone.
        GameObject::DeleteAllObjects();
    }
}

TEST_F(GlobalAISection, BadSectionsAreRefused) {
    for (bool binary : {false, true}) {
        // A truncated one.
        Fill();
        ASSERT_TRUE(SaveTo(Path("a"), binary));
        const std::string whole = Bytes(Path("a"));
        // Cut at a quarter, at half and three bytes before the end, so the loss of just the last
        // value must be noticed too.
        for (size_t keep : {whole.size() / 4, whole.size() / 2, whole.size() - 3}) {
            {
                // Closed at the end of its block, so the shortened file is complete on disk before
                // it is loaded.
                std::ofstream out(Path("cut"), std::ios::binary);
                out.write(whole.data(), std::streamsize(keep));
            }
            EXPECT_FALSE(LoadFrom(Path("cut"), binary)) << keep << " of " << whole.size();
        }
        // A value that is not finite.
        Ai().m_peakActingToughStrength[2] = std::numeric_limits<float>::infinity();
        // Saving accepts the infinite value; it is the load that must refuse it.
        ASSERT_TRUE(SaveTo(Path("a"), binary));
        EXPECT_FALSE(LoadFrom(Path("a"), binary));
        // The AI is not recreated between the formats, so the infinity would otherwise spoil the
        // next pass.
        Ai().m_peakActingToughStrength[2] = 0.0f;
        // Other than nine teams.
        {
            FileWriterDisk w(Path("a"));
            w.SetBinary(binary);
            FileWriteSection(w, "[Global AI]");
            // Announces 8 teams where the load wants nine, followed by the two counters in their
            // usual form.
            FileWriteInt(w, 8, "NumTeams");
            FileWriteInt(w, 0, "m_calc_statistics_counter");
            FileWriteInt(w, 0, "m_strategy_cycle");
        }
        EXPECT_FALSE(LoadFrom(Path("a"), binary));
        GameObject::DeleteAllObjects();
    }
}

TEST_F(GlobalAISection, TheCountersWrapToZeroAtTheirTop) {
    ASSERT_TRUE(SaveTo(Path("a"), false));
    std::string text = Bytes(Path("a"));
    // In a text save the value stands on the line after its key, so the key's own line end is part
    // of what is searched for.
    for (const char* key : {"m_strategy_cycle [1] =\r\n", "m_calc_statistics_counter [1] =\r\n"}) {
        const size_t at = text.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        const size_t value = at + std::string(key).size();
        // Replaces the digits up to the carriage return and leaves the line end in place.
        text.replace(value, text.find('\r', value) - value, "2147483647");
    }
    {
        // Binary mode keeps the line ends as they were read.
        std::ofstream out(Path("a"), std::ios::binary);
        out << text;
    }
    ASSERT_TRUE(LoadFrom(Path("a"), false));
    EXPECT_EQ(Ai().GetStrategyCycle(), 2147483647);
    // Both counters stand at the largest 32-bit value; one more tick must bring them to 0 and not
    // past it into overflow.
    Ai().Update(0.1f);
    EXPECT_EQ(Ai().GetStrategyCycle(), 0);
    EXPECT_EQ(Ai().GetStatisticsCounter(), 0);
}

// Writes the areas and reads them back in both formats; the check is that each call reports
// success.
TEST_F(GlobalAISection, AreasOfInterestAreALabelAndASize) {
    for (bool binary : {false, true}) {
        {
            FileWriterDisk w(Path("a"));
            w.SetBinary(binary);
            ASSERT_TRUE(SaveAOIs(w));
        }
        FileReader r(Path("a"));
        r.SetBinary(binary);
        EXPECT_TRUE(LoadAOIs(r));
    }
}

}  // namespace
