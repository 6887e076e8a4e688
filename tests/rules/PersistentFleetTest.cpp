// Persistent fleets: the mission and race file forms, their faults, the
// pending creation and the clearing of all eight.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/GameSetup.h"
#include "net/TransportLocal.h"
#include "rules/PersistentFleet.h"
#include "rules/Race.h"
#include "rules/Team.h"
#include "services/OdfId.h"
#include "support/LogCapture.h"
#include "support/TempDataTree.h"

namespace {

// One recorded call of the spawn hook. The fleet pointer is only borrowed, so a test can compare
// it with the address of the global fleet it expects.
struct SpawnCall {
    PersistentFleet* fleet;
    int32_t team;
    Vector3 at;
    bool registered;
};
// The recording lambda in SetUp captures nothing, so it reaches its record through this function.
// The list lives for the whole run, and SetUp empties it so that no test sees the calls of the one
// before.
std::vector<SpawnCall>& Spawns() {
    static std::vector<SpawnCall> s_calls;
    return s_calls;
}

class Fleets : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(m_tree.Open("palisade_fleets"));
        for (const char* ship : {"scout", "frigate", "cruiser"})
            m_tree.Write(std::string("odf/ships/") + ship + ".odf", "classLabel = \"craft\"\n");
        m_tree.Write("odf/other/races.odf", "numberOfRaces = 2\nrace0 = \"r0.odf\"\nrace1 = \"r1.odf\"\n");
        // Concord is entry 0 of races.odf but has set-up number 1, and skarn is the reverse. A
        // mix-up between the position in the list and the number therefore shows as the wrong
        // fleet.
        m_tree.Write("odf/other/r0.odf", "name = \"concord\"\ninstantActionSlot = 1\n");
        m_tree.Write("odf/other/r1.odf", "name = \"skarn\"\ninstantActionSlot = 0\n");
        // With the era set to 2 the race form takes the Zan list, so concord gets a scout and a
        // cruiser. The skarn file has only a Qir list, which leaves that era without ships.
        m_tree.Write("odf/default fleets/concord_fleet.odf",
                     "Zan = \"scout\" \"cruiser\"\nQir = \"frigate\"\n");
        m_tree.Write("odf/default fleets/skarn_fleet.odf", "Qir = \"scout\"\n");
        // The count says 3 but ship1 is left out, which makes a hole in the middle. The second
        // craft name is longer than the 51 characters that are kept.
        m_tree.Write(
            "odf/other/m01_fleet.odf",
            "numShips = 3\nship0 = \"scout.odf\" \"Resolve\" \"First\"\n"
            "ship2 = \"cruiser\" \"A craft name far longer than fifty-one characters, cut\" \"Third\"\n");
        m_tree.Write("odf/other/bad_fleet.odf", "numShips = 1001\nship0 = \"scout.odf\" \"a\" \"b\"\n");
        m_tree.Write("odf/other/path_fleet.odf",
                     "numShips = 1\nship0 = \"../ships/scout.odf\" \"a\" \"b\"\n");
        // The files must all be written by now: the cache is rebuilt from the mounted tree, and
        // OpenRaces then needs to find races.odf through it.
        m_tree.Mount();
        ItemCacheRebuild();
        OpenRaces();
        m_transport.CreateGameSetup(true, 0, 0);
        GameSetup& setup = *m_transport.GetGameSetup();
        setup.SetSlotType(0, SetupSlotType::Human);
        setup.SetSlotTeam(0, 1);
        setup.SetSlotRace(0, 1);  // concord
        setup.SetEra(2);
        Transport::SetSessionTransport(&m_transport);
        CreateTeams();
        Spawns().clear();
        // The hook records the call in place of creating craft. Row 3 of the matrix is its
        // position, which is what the tests compare with the team's start.
        GetPersistentFleetHooks().spawn = [](PersistentFleet& fleet, int32_t team, const Matrix34& t,
                                             bool reg) {
            Spawns().push_back({&fleet, team, t.GetRow(3), reg});
        };
    }
    void TearDown() override {
        GetPersistentFleetHooks() = PersistentFleetHooks();
        ClearFleets();
        DestroyTeams();
        // The session pointer refers to a member of this fixture, so it has to be dropped before
        // the fixture is destroyed.
        Transport::SetSessionTransport(nullptr);
        CloseRaces();
        ItemCacheClear();
        m_tree.Close();
    }
    TempDataTree m_tree;
    TransportLocal m_transport;
};

TEST_F(Fleets, TheMissionFormKeepsAnEmptyEntryForAMissingShipKey) {
    EXPECT_EQ(FleetFileName("missions\\m01.sol"), "missions\\m01_fleet.odf");
    EXPECT_TRUE(MissionHasFleet("m01.sol"));
    EXPECT_FALSE(MissionHasFleet("m02.sol"));
    LogCapture log;
    // The mission name carries a folder, yet the file lies in odf/other. The load succeeds because
    // only the bare file name counts for finding it.
    ASSERT_TRUE(LoadMissionFleet(3, "missions\\m01.sol"));
    const std::string text = log.Finish();
    const std::vector<PersistentFleet::Ship>& ships = GetFleet(3).GetShips();
    ASSERT_EQ(ships.size(), 3u);
    EXPECT_STREQ(ships[0].definition.GetName(), "scout.odf");
    EXPECT_STREQ(ships[0].craftName, "Resolve");
    EXPECT_STREQ(ships[0].label, "First");
    EXPECT_EQ(ships[1].definition.Get(), 0u) << "the middle one stays empty";
    EXPECT_EQ(ships[1].label, nullptr);
    // The file says "cruiser" without an extension, and the definition still ends up with the full
    // file name.
    EXPECT_STREQ(ships[2].definition.GetName(), "cruiser.odf");
    EXPECT_EQ(std::string(ships[2].craftName).size(), 51u) << "cut to 51 characters";
    EXPECT_NE(text.find("PersistentFleet::LoadFromOdf(): No ship entry for ship number 1"),
              std::string::npos);
    EXPECT_EQ(text.find("ship number 0"), std::string::npos);
    // A failed load also empties the fleet: the three ships loaded above are gone afterwards.
    EXPECT_FALSE(GetFleet(3).LoadFromOdf(OdfId())) << "id 0";
    EXPECT_TRUE(GetFleet(3).GetShips().empty());
}

TEST_F(Fleets, AnOutOfRangeCountAndAPathAreRefused) {
    LogCapture log;
    // The result is true although the count is refused and no ship is kept. A caller that needs
    // ships has to look at the list as well.
    EXPECT_TRUE(GetFleet(0).LoadFromFile("bad_fleet.odf"));
    EXPECT_TRUE(GetFleet(0).GetShips().empty());
    EXPECT_NE(log.Finish().find("numShips 1001"), std::string::npos);
    LogCapture again;
    EXPECT_TRUE(GetFleet(0).LoadFromFile("path_fleet.odf"));
    // A refused path costs only its definition: the entry keeps its place with id 0, as a missing
    // ship key does in the mission form.
    ASSERT_EQ(GetFleet(0).GetShips().size(), 1u);
    EXPECT_EQ(GetFleet(0).GetShips()[0].definition.Get(), 0u) << "no file outside its name";
    EXPECT_NE(again.Finish().find("names no bare file"), std::string::npos);
}

TEST_F(Fleets, TheRaceFormListsTheErasShipsAndAMissingListGivesNothing) {
    ASSERT_TRUE(LoadSlotFleet(0));
    const std::vector<PersistentFleet::Ship>& ships = GetFleet(0).GetShips();
    ASSERT_EQ(ships.size(), 2u);
    EXPECT_STREQ(ships[0].definition.GetName(), "scout.odf");
    // The race form has no labels of its own to read, so each is made from the ship's name and its
    // index in the list: the cruiser at index 1 becomes "cruiser_1".
    EXPECT_STREQ(ships[0].label, "scout_0");
    EXPECT_STREQ(ships[1].label, "cruiser_1");
    EXPECT_EQ(ships[1].craftName, nullptr);
    // Skarn's file has no list for era 2.
    m_transport.GetGameSetup()->SetSlotRace(0, 0);
    EXPECT_FALSE(GetFleet(0).LoadForSlot(0));
    EXPECT_TRUE(GetFleet(0).GetShips().empty());
    // A slot without a race takes concord's file, with the warning.
    m_transport.GetGameSetup()->GetDetails().m_slots[0].m_race = 7;
    LogCapture log;
    EXPECT_TRUE(GetFleet(0).LoadForSlot(0));
    EXPECT_EQ(GetFleet(0).GetShips().size(), 2u);
    EXPECT_NE(log.Finish().find("Will use concord by default"), std::string::npos);
}

TEST_F(Fleets, APendingFleetIsCreatedOnceAtItsTeamsStartAndClearingEmptiesAllEight) {
    ASSERT_TRUE(LoadSlotFleet(0));
    GetFleet(0).SetSelection({1, 0});
    SetFleetPending(0, true);
    GetTeam(1)->startPosition = Vector3(100, 0, 200);
    // The first call drops the pending flag when it creates the fleet, so the second finds nothing
    // to do.
    CreatePendingFleets();
    CreatePendingFleets();
    ASSERT_EQ(Spawns().size(), 1u) << "two calls create once";
    EXPECT_EQ(Spawns()[0].fleet, &GetFleet(0));
    EXPECT_EQ(Spawns()[0].team, 1);
    EXPECT_FLOAT_EQ(Spawns()[0].at.z, 200.0f);
    EXPECT_TRUE(Spawns()[0].registered);
    EXPECT_FALSE(GetFleet(0).IsPending());
    // A slot whose set-up team is no team 1..8 creates nothing.
    SetFleetPending(5, true);
    LogCapture log;
    CreatePendingFleets();
    EXPECT_EQ(Spawns().size(), 1u);
    EXPECT_FALSE(GetFleet(5).IsPending());
    // Each fleet gets a selection, a created ship and a pending flag first, so that the checks
    // after ClearFleets cannot pass on fleets that were empty anyway.
    for (int32_t i = 0; i < PersistentFleet::kFleetCount; ++i) {
        GetFleet(i).SetSelection({0});
        GetFleet(i).GetCreatedShips().push_back(7);
        SetFleetPending(i, true);
    }
    ClearFleets();
    for (int32_t i = 0; i < PersistentFleet::kFleetCount; ++i) {
        EXPECT_TRUE(GetFleet(i).GetShips().empty()) << i;
        EXPECT_TRUE(GetFleet(i).GetSelection().empty()) << i;
        EXPECT_TRUE(GetFleet(i).GetCreatedShips().empty()) << i;
        EXPECT_FALSE(GetFleet(i).IsPending()) << i;
    }
}

}  // namespace
