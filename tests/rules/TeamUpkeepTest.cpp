// The teams' upkeep over a local set-up: the respawn queue and its rebuilt
// ships, the planet income of a conquest, and the "[Teams]" section.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "net/GameSetup.h"
#include "net/TransportLocal.h"
#include "net/AiPath.h"
#include "rules/GameStats.h"
#include "rules/GameType.h"
#include "rules/Team.h"
#include "rules/TeamUpkeep.h"
#include "rules/Terramap.h"
#include "services/CampaignState.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"
#include "support/TwoSidedSetup.h"
#include "support/TempDataTree.h"

namespace {

// One recorded call of the spawnFleetShip hook, so a test can check which ship was asked for, in
// what order and where it was put.
struct Spawned {
    int32_t slot, index;
    Vector3 position;
    float heading;
};
// The hooks set in SetUp capture nothing and so can reach only static state like this. SetUp
// resets both values before each test.
std::vector<Spawned> s_spawned;
int32_t s_planets = 0;

// Slot 0: a human on team 1; team 1's roster has four ships.
class TeamUpkeep : public ::testing::Test {
protected:
    void SetUp() override {
        s_spawned.clear();
        s_planets = 0;
        GameSetup& setup = CreateTwoSidedSetup(transport);
        setup.SetRespawnDelay(10);
        auto* state = new CampaignState;
        // Four ships make 0 to 3 the valid fleet indexes; the respawn test uses 9 as one outside
        // the roster.
        for (int i = 0; i < 4; ++i) state->GetFleet().Add(new FleetObject);
        state->SetCommandPoints(100.0f);
        transport.SetSlotCampaignState(0, state);
        Transport::SetSessionTransport(&transport);
        transport.SetState(Transport::STATE_RUNNING);
        CreateTeams();
        RenewGameStats();
        ASSERT_TRUE(GetGameStats()->Open(&transport));
        TeamServices& t = GetTeamServices();
        saved = t;
        // Every handle names a destroyed craft whose fleet index is the handle.
        t.destroyedCraftFleetIndex = [](uint32_t handle, int32_t& index) {
            index = int32_t(handle);
            return true;
        };
        // Returning true reports the ship as placed. The call only leaves a record, so no craft is
        // made.
        t.spawnFleetShip = [](int32_t slot, int32_t index, const Vector3& p, float heading) {
            s_spawned.push_back({slot, index, p, heading});
            return true;
        };
        t.planetsOwned = [](int32_t team) { return team == 1 ? s_planets : 0; };
        // The first three numbers are the low corner and the last three the high one, which puts
        // the map's centre at x 2000, z 2000. The expected headings are worked out from that
        // point.
        GetTerramap().Set(0.0f, 0.0f, 0.0f, 4000.0f, 0.0f, 4000.0f);
    }
    void TearDown() override {
        // The services, the session transport and the map are shared by the whole program, so each
        // goes back to its former or default state here and nothing leaks into the next test.
        GetTeamServices() = saved;
        DeleteGameType();
        DeleteGameStats();
        DestroyTeams();
        transport.SetState(Transport::STATE_IDLE);
        Transport::SetSessionTransport(nullptr);
        GetTerramap().SetDefault();
    }
    Team& One() { return *GetTeam(1); }

    TransportLocal transport;
    TeamServices saved;
};

TEST_F(TeamUpkeep, TheRespawnCounterDecidesWhatIsQueued) {
    // Each row destroys three craft. A counter of -1 means no limit, so all three are queued and
    // it stays -1; a counter of 2 queues two, reaches 0 and refuses the third.
    const struct { int32_t respawns, queued, after; } cases[] = {{-1, 3, -1}, {0, 0, 0}, {2, 2, 0}};
    for (const auto& c : cases) {
        One().respawnsRemaining = c.respawns;
        One().respawnQueue.clear();
        for (uint32_t h = 1; h <= 3; ++h) One().RemoveCraftHandle(h);
        EXPECT_EQ(int32_t(One().respawnQueue.size()), c.queued) << c.respawns;
        EXPECT_EQ(One().respawnsRemaining, c.after) << c.respawns;
        // The 10 seconds come from the respawn delay that SetUp gives the game setup.
        for (const auto& e : One().respawnQueue) EXPECT_FLOAT_EQ(e.secondsUntilRespawn, 10.0f);
    }
}

TEST_F(TeamUpkeep, EntriesDueInOneCycleRespawnInQueueOrderAroundTheStart) {
    One().startPosition = Vector3(1000.0f, 0.0f, 1000.0f);
    // An entry is the seconds left and then the fleet index. One second makes the first two due
    // together, and index 2 must still come first although index 0 had less time left.
    One().respawnQueue = {{0.5f, 2}, {0.3f, 0}, {5.0f, 1}};
    UpdateTeams(1.0f);
    ASSERT_EQ(s_spawned.size(), 2u);
    EXPECT_EQ(s_spawned[0].index, 2);
    EXPECT_EQ(s_spawned[1].index, 0);
    EXPECT_EQ(s_spawned[0].slot, 0);
    // Fleet index 2 stands 300 along +x; each faces the map's centre.
    EXPECT_FLOAT_EQ(s_spawned[0].position.x, 1300.0f);
    EXPECT_FLOAT_EQ(s_spawned[0].position.z, 1000.0f);
    // From x 1300, z 1000 the centre lies 700 along x and 1000 along z, and the heading is the arc
    // tangent of z over x.
    EXPECT_NEAR(s_spawned[0].heading, std::atan2(1000.0f, 700.0f), 1e-5f);
    ASSERT_EQ(One().respawnQueue.size(), 1u);
    EXPECT_EQ(One().respawnQueue[0].fleetIndex, 1);
    // An index outside the roster is lost and dropped.
    One().respawnQueue = {{0.0f, 9}};
    UpdateTeams(0.1f);
    EXPECT_TRUE(One().respawnQueue.empty());
    // The count is still two, so the bad index was dropped without reaching the spawn hook.
    EXPECT_EQ(s_spawned.size(), 2u);
}

// Income is planets times seconds, here 3 * 2 = 6. The same 6 is added to the 100 command points,
// taken from the 100 of conquest time and credited to the planet points of slot 0, the human on
// team 1.
TEST_F(TeamUpkeep, ConqueredPlanetsEarnCommandPointsAndUseConquestTime) {
    transport.GetGameSetup()->GetDetails().m_gameType = GAMETYPE_PLANETCONQUER;
    One().conquestTimeLeft = 100.0f;
    s_planets = 3;
    UpdateTeams(2.0f);
    EXPECT_FLOAT_EQ(transport.GetTeamCampaignState(1)->GetCommandPoints(), 106.0f);
    EXPECT_FLOAT_EQ(One().conquestTimeLeft, 94.0f);
    EXPECT_FLOAT_EQ(GetGameStats()->GetRecord(0)->planetPoints, 6.0f);
    // Not in other game types.
    transport.GetGameSetup()->GetDetails().m_gameType = GAMETYPE_TEAMS;
    UpdateTeams(2.0f);
    EXPECT_FLOAT_EQ(One().conquestTimeLeft, 94.0f);
}

// The flag given to TeamsPostLoad says whether a saved game was loaded. With false every team's
// counter is overwritten from the game type, and with true the counters stay as they are, so team
// 2 still shows the 3 from the first pass.
TEST_F(TeamUpkeep, EveryTeamTakesTheGameTypesRespawnsAfterTheLoad) {
    CreateGameType(transport.GetGameSetup());
    GetGameType()->SetRespawnsPerTeam(3);
    TeamsPostLoad(false);
    for (int32_t t = 0; t < kTeamTableSize; ++t) EXPECT_EQ(GetTeam(t)->respawnsRemaining, 3) << t;
    // A saved game keeps what it had left.
    One().respawnsRemaining = 1;
    TeamsPostLoad(true);
    EXPECT_EQ(One().respawnsRemaining, 1);
    EXPECT_EQ(GetTeam(2)->respawnsRemaining, 3);
}

TEST_F(TeamUpkeep, AGameThatIsOverQueuesNoRespawns) {
    // With no limit on respawns the counter would let the ship in, so an empty queue can only come
    // from the game being over.
    One().respawnsRemaining = -1;
    CreateGameType(transport.GetGameSetup());
    GetGameType()->Start();
    GetGeneralGameType()->SetTeamWon(2);
    One().RemoveCraftHandle(1);
    EXPECT_TRUE(One().respawnQueue.empty());
}

TEST_F(TeamUpkeep, AnOldMissionFileTakesColoursEqualToTheTeamNumbers) {
    // The reader holds no bytes at all, yet the load must succeed. At this version the colours are
    // therefore filled in from the team numbers and not read.
    FileReader r(nullptr, 0);
    r.SetVersion(2042);
    ASSERT_TRUE(LoadTeams(r));
    for (int32_t t = 0; t < kTeamTableSize; ++t) {
        EXPECT_EQ(GetTeam(t)->colorIndex, t);
        EXPECT_EQ(GetTeam(t)->mapColorIndex, t);
    }
}

TEST_F(TeamUpkeep, FlagPointsAreTheFirstPointsOfTheTeamsLetteredPaths) {
    // The paths are never handed to the team; it finds them by name, where the digit is the team
    // and the last letter gives the order. There is no path b, so a gap in the letters must not
    // end the search.
    AiPath c("Flag_nl1c"), a("Flag_nl1a"), other("Flag_nl2a");
    c.AppendPoint(Vector3(3, 0, 0));
    a.AppendPoint(Vector3(1, 0, 0));
    other.AppendPoint(Vector3(9, 0, 0));
    const std::vector<Vector3> points = One().GetFlagPositions();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_FLOAT_EQ(points[0].x, 1.0f);  // letter order, not path order
    EXPECT_FLOAT_EQ(points[1].x, 3.0f);
    EXPECT_TRUE(GetTeam(3)->GetFlagPositions().empty());
}

// The arguments are the ordering slot, the kind of order, its subject and a value. Slot 1 sits on
// team 2, so kind 8 makes team 2 an ally of team 1 and kind 6 makes it an enemy again.
TEST_F(TeamUpkeep, DiplomacyOrdersOfHumanSeatsOnly) {
    ExecuteDiplomacy(0, 8, 1, 0);
    EXPECT_EQ(One().GetRelation(2), Team::ALLY);
    ExecuteDiplomacy(0, 6, 1, 0);
    EXPECT_EQ(One().GetRelation(2), Team::ENEMY);
    // Allied victory changes in alliance games only.
    const bool agreed = One().alliedVictory;
    // Asks for the opposite of the present setting, so an order that was wrongly obeyed would
    // show.
    ExecuteDiplomacy(0, 9, 0, agreed ? 0 : 1);
    EXPECT_EQ(One().alliedVictory, agreed);
    // A computer seat, a slot outside 0..7, a kind outside 6..10: nothing.
    ExecuteDiplomacy(1, 8, 0, 0);
    EXPECT_EQ(GetTeam(2)->GetRelation(1), Team::ENEMY);
    // The relation is ENEMY at this point, so an accepted alliance would be seen. Kinds 11 and 5
    // lie just outside the two ends of the valid range.
    ExecuteDiplomacy(0, 8, 12, 0);
    ExecuteDiplomacy(0, 11, 1, 0);
    ExecuteDiplomacy(0, 5, 1, 0);
    EXPECT_EQ(One().GetRelation(2), Team::ENEMY);
}

// The slot's amounts where set (0 included), else the race's "normal"
// ones (none without a race); a new game has collected nothing.
TEST_F(TeamUpkeep, TheStartingStockIsTheSlotsElseTheRaces) {
    Team t(3);
    t.race = nullptr;
    // A value left over from before, to show that setting the stock clears what was collected.
    t.collected[3] = 7.0f;
    // A negative amount and NAN both count as not set and fall back to the race, which is null
    // here and gives 0. The 500 is taken as it stands.
    const float slot[6] = {-1.0f, -1.0f, 500.0f, 0.0f, -1.0f, NAN};
    t.SetStartingStock(slot);
    const float wanted[6] = {0.0f, 0.0f, 500.0f, 0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(t.stock[k], wanted[k]) << k;
        EXPECT_EQ(t.collected[k], 0.0f) << k;
    }
}

// Runs each section test twice, as text and as binary. Writer and reader take the format from the
// same parameter, so they agree within a run.
class TeamsSection : public TeamUpkeep, public ::testing::WithParamInterface<bool> {
protected:
    // The flag chooses between the full state of a saved game and the short form of a mission
    // file. Read must be given the same flag as the Write before it.
    void Write(bool savedGame) {
        FileWriterDisk w("teams.sav");
        w.SetBinary(GetParam());
        w.SetSavedGame(savedGame);
        ASSERT_TRUE(SaveTeams(w));
    }
    // Hands back the result of the load instead of asserting it, since some tests expect a
    // refusal.
    bool Read(bool savedGame) {
        FileReader r(std::string("teams.sav"));
        r.SetBinary(GetParam());
        r.SetSavedGame(savedGame);
        r.SetVersion(kSaveCurrentVersion);
        return LoadTeams(r);
    }
};

TEST_P(TeamsSection, ASavedGamesTeamsComeBack) {
    TempDataTree tree;
    tree.Open("teams_section");
    One().SetColorIndex(5);
    One().SetAltColorIndex(6);
    One().SetRelation(3, Team::NEUTRAL);
    One().respawnsRemaining = 4;
    // Both times are exact in a float, so a difference after the load cannot come from rounding.
    // The entries must also keep their order.
    One().respawnQueue = {{7.5f, 2}, {1.25f, 0}};
    One().alliedVictory = false;
    One().timeOfLastAllyAttack[2] = 33.0f;
    One().conquestTimeLeft = 42.5f;
    One().stock[2] = 1250.0f;
    One().collected[3] = 480.5f;
    AddViewGrant(2, 1);
    SetDamageAllowed(4, false);
    Write(true);
    // Making the teams anew between writing and reading means the values checked below can only
    // have come from the file.
    DestroyTeams();
    CreateTeams();
    ASSERT_TRUE(Read(true));
    EXPECT_EQ(One().colorIndex, 5);
    EXPECT_EQ(One().mapColorIndex, 6);
    EXPECT_EQ(One().GetRelation(3), Team::NEUTRAL);
    EXPECT_EQ(One().respawnsRemaining, 4);
    ASSERT_EQ(One().respawnQueue.size(), 2u);
    EXPECT_FLOAT_EQ(One().respawnQueue[0].secondsUntilRespawn, 7.5f);
    EXPECT_EQ(One().respawnQueue[1].fleetIndex, 0);
    EXPECT_FALSE(One().alliedVictory);
    EXPECT_FLOAT_EQ(One().timeOfLastAllyAttack[2], 33.0f);
    EXPECT_FLOAT_EQ(One().conquestTimeLeft, 42.5f);
    EXPECT_FLOAT_EQ(One().stock[2], 1250.0f);
    EXPECT_FLOAT_EQ(One().collected[3], 480.5f);
    EXPECT_EQ(GetViewGrant(2, 1), 1);
    EXPECT_FALSE(IsDamageAllowed(4));
    // A mission file keeps only the colours.
    Write(false);
    DestroyTeams();
    CreateTeams();
    ASSERT_TRUE(Read(false));
    EXPECT_EQ(One().colorIndex, 5);
    EXPECT_TRUE(One().respawnQueue.empty());
}

TEST_P(TeamsSection, ABadSectionIsRefused) {
    TempDataTree tree;
    tree.Open("teams_bad");
    // Each row spoils one value and names it for the failure message. The lambdas capture nothing,
    // which lets them convert to plain function pointers.
    const struct {
        const char* what;
        void (*spoil)(Team&);
    } cases[] = {
        {"relation", [](Team& t) { t.relation[4] = 3; }},
        {"colour", [](Team& t) { t.colorIndex = 99; }},
        {"time", [](Team& t) { t.timeOfLastAllyAttack[1] = NAN; }},
        {"queue time",
         [](Team& t) {
             t.respawnQueue = {{INFINITY, 1}};
         }},
        {"grant", [](Team&) { ViewGrantTable()[3][2] = -4; }},
        {"conquest time", [](Team& t) { t.conquestTimeLeft = NAN; }},
        {"stock", [](Team& t) { t.stock[1] = NAN; }},
        {"collected", [](Team& t) { t.collected[5] = INFINITY; }},
    };
    for (const auto& c : cases) {
        // Fresh teams for each case, so a team field spoilt by one row does not cause the refusal
        // in the next.
        DestroyTeams();
        CreateTeams();
        c.spoil(*GetTeam(2));
        // The write has to succeed even with the spoilt value; it is the load that checks values
        // and refuses them.
        Write(true);
        DestroyTeams();
        CreateTeams();
        EXPECT_FALSE(Read(true)) << c.what;
    }
}

TEST_P(TeamsSection, AQueueLongerThanTheFileIsRefused) {
    TempDataTree tree;
    tree.Open("teams_long");
    {
        // Team 0's record as the writer lays it down, with a queue count
        // far beyond the bytes that follow.
        FileWriterDisk w("teams.sav");
        w.SetBinary(GetParam());
        w.SetSavedGame(true);
        // One number for each of the nine teams. The write calls take the size in bytes, hence
        // sizeof and not the count.
        const int32_t ints[9] = {};
        const float floats[9] = {};
        ASSERT_TRUE(FileWriteSection(w, "[Teams]"));
        ASSERT_TRUE(FileWriteInt(w, 0, "TeamColor") && FileWriteInt(w, 0, "MapColor"));
        ASSERT_TRUE(FileWriteInts(w, ints, sizeof ints, "teamRelation"));
        ASSERT_TRUE(FileWriteInts(w, ints, sizeof ints, "allyShipAttacks"));
        ASSERT_TRUE(FileWriteInts(w, ints, sizeof ints, "allyStationAttacks"));
        ASSERT_TRUE(FileWriteFloats(w, floats, sizeof floats, "m_timeOfLastAllyAttack"));
        ASSERT_TRUE(FileWriteBool(w, true, "m_directControlEnable"));
        ASSERT_TRUE(FileWriteInt(w, 0, "m_respawnsRemaining"));
        // Only one entry follows. An entry is a float and an int, so making room for two billion
        // of them would take about 16 GB in binary; the load has to fail instead.
        ASSERT_TRUE(FileWriteInt(w, 2000000000, "m_numRespawnQueue"));
        ASSERT_TRUE(FileWriteFloat(w, 1.0f, "secTilRespawn") && FileWriteInt(w, 1, "fleetIndex"));
    }
    EXPECT_FALSE(Read(true));
    EXPECT_TRUE(GetTeam(0)->respawnQueue.empty());
}

// Bool gives false and then true, which the fixture hands to SetBinary: text first, then binary.
INSTANTIATE_TEST_SUITE_P(TextAndBinary, TeamsSection, ::testing::Bool());

}  // namespace
