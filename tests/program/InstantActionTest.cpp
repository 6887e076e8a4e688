#include "program/InstantAction.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/LDetMath.h"
#include "core/LFileSystem.h"
#include "net/GameSetup.h"
#include "net/TransportLocal.h"
#include "services/CampaignState.h"
#include "services/SaveFolder.h"
#include "program/SaveGame.h"
#include "services/SavedGameDetails.h"
#include "services/File.h"
#include "services/SRandom.h"

namespace {

FleetClassInfo MakeClass(uint32_t id, int32_t kind, float cost, int32_t race = 0, int32_t first = 2150,
                         int32_t last = 2401) {
    FleetClassInfo c;
    c.id = OdfId(id);
    c.name = "class" + std::to_string(id);
    c.kind = kind;
    c.cost = cost;
    c.race = race;
    c.firstYear = first;
    c.lastYear = last;
    c.shipNames = {"Ship A", "Ship B"};
    return c;
}

std::vector<uint32_t> Roster(const CampaignState& state) {
    std::vector<uint32_t> ids;
    for (int32_t i = 0; i < state.GetFleet().Count(); ++i)
        ids.push_back(state.GetFleet()[i]->GetPrjID().Get());
    return ids;
}

constexpr int32_t kEraAll = 3;

class BuildFleetTest : public ::testing::Test {
protected:
    void SetUp() override { g_syncRandom = new SRandom(25, false); }
    void TearDown() override {
        delete g_syncRandom;
        g_syncRandom = nullptr;
    }
};

TEST_F(BuildFleetTest, BudgetZeroBuysNothing) {
    CampaignState state;
    BuildFleetFromClasses(0, 4, state, 2, 0, kEraAll,
                          {MakeClass(1, FLEETKIND_BATTLESHIP, 100), MakeClass(2, FLEETKIND_SCOUT, 10)});
    EXPECT_TRUE(Roster(state).empty());
    EXPECT_FLOAT_EQ(state.GetCommandPoints(), 0.0f);
    EXPECT_EQ(state.GetTeam(), 3);
}

TEST_F(BuildFleetTest, EqualCostsKeepTheirOrder) {
    CampaignState state;
    // The second of two equal classes is never dearer, so the first stays.
    BuildFleetFromClasses(100, 1, state, 0, 0, kEraAll,
                          {MakeClass(7, FLEETKIND_BATTLESHIP, 100), MakeClass(3, FLEETKIND_BATTLESHIP, 100)});
    EXPECT_EQ(Roster(state), (std::vector<uint32_t>{7}));
    EXPECT_FLOAT_EQ(state.GetCommandPoints(), 0.0f);
}

TEST_F(BuildFleetTest, CandidatesAreFilteredByRaceEraNamesAndCost) {
    FleetClassInfo nameless = MakeClass(5, FLEETKIND_CRUISER, 10);
    nameless.shipNames.clear();
    const std::vector<FleetClassInfo> classes = {
        MakeClass(1, FLEETKIND_BATTLESHIP, 50, 1),              // other race
        MakeClass(2, FLEETKIND_BATTLESHIP, 50, 0, 2402, 2500),  // after the era
        MakeClass(3, FLEETKIND_BATTLESHIP, 0),                  // free
        MakeClass(4, FLEETKIND_BATTLESHIP, 60),
        nameless,
    };
    CampaignState state;
    BuildFleetFromClasses(1000, 1, state, 0, 0, 0 /* 2150 .. 2201 */, classes);
    EXPECT_EQ(Roster(state), (std::vector<uint32_t>{4}));
}

TEST_F(BuildFleetTest, EmptyBucketIsSkipped) {
    // No scouts: three buckets buy, the fourth stays empty.
    const std::vector<FleetClassInfo> classes = {MakeClass(1, FLEETKIND_BATTLESHIP, 30),
                                                 MakeClass(2, FLEETKIND_CRUISER, 20),
                                                 MakeClass(3, FLEETKIND_DESTROYER, 10)};
    CampaignState state;
    BuildFleetFromClasses(60, 4, state, 0, 0, kEraAll, classes);
    EXPECT_EQ(Roster(state), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_FLOAT_EQ(state.GetCommandPoints(), 0.0f);

    // Money left and no upgrade reached the budget: each bucket from the
    // second on takes a dearer class of the rows before it, the empty one too.
    CampaignState rich;
    BuildFleetFromClasses(100, 4, rich, 0, 0, kEraAll, classes);
    EXPECT_EQ(Roster(rich), (std::vector<uint32_t>{1, 1, 2, 3}));
    EXPECT_FLOAT_EQ(rich.GetCommandPoints(), 10.0f);
}

TEST_F(BuildFleetTest, UpgradesDrawFromTheLockstepGenerator) {
    const std::vector<FleetClassInfo> classes = {MakeClass(1, FLEETKIND_BATTLESHIP, 100),
                                                 MakeClass(2, FLEETKIND_BATTLESHIP, 200),
                                                 MakeClass(3, FLEETKIND_BATTLESHIP, 300)};
    CampaignState state;
    BuildFleetFromClasses(1000, 1, state, 0, 0, kEraAll, classes);
    EXPECT_EQ(Roster(state), (std::vector<uint32_t>{3}));
    EXPECT_FLOAT_EQ(state.GetCommandPoints(), 700.0f);
    // Two upgrades and the draw that found no dearer class.
    SRandom reference(25, false);
    for (int i = 0; i < 3; ++i) reference.Rand(1);
    EXPECT_EQ(g_syncRandom->GetState(), reference.GetState());

    // An upgrade must stay below the budget, not reach it.
    CampaignState tight;
    BuildFleetFromClasses(200, 1, tight, 0, 0, kEraAll, classes);
    EXPECT_EQ(Roster(tight), (std::vector<uint32_t>{1}));
    EXPECT_FLOAT_EQ(tight.GetCommandPoints(), 100.0f);
}

// Bucket 0 has nothing (so is closed) while bucket 1 stays open: the
// draw picks among open buckets only, and without a lockstep generator the
// upgrades stop instead of drawing bucket 0 for ever.
TEST_F(BuildFleetTest, UpgradeDrawEndsWithAClosedFirstBucket) {
    const std::vector<FleetClassInfo> classes = {MakeClass(1, FLEETKIND_CRUISER, 100),
                                                 MakeClass(2, FLEETKIND_CRUISER, 200)};
    CampaignState drawn;
    BuildFleetFromClasses(1000, 2, drawn, 0, 0, kEraAll, classes);
    EXPECT_EQ(Roster(drawn), (std::vector<uint32_t>{2}));

    delete g_syncRandom;
    g_syncRandom = nullptr;
    CampaignState none;
    BuildFleetFromClasses(1000, 2, none, 0, 0, kEraAll, classes);
    // No upgrades: the cheapest pass's choice stays.
    EXPECT_EQ(Roster(none), (std::vector<uint32_t>{1}));
}

TEST_F(BuildFleetTest, FailedCheapestPassBorrowsFromLaterBuckets) {
    // The battleship is too dear; its place takes the dearest affordable
    // class of a later bucket.
    CampaignState state;
    BuildFleetFromClasses(50, 2, state, 0, 0, kEraAll,
                          {MakeClass(1, FLEETKIND_BATTLESHIP, 500), MakeClass(2, FLEETKIND_CRUISER, 20),
                           MakeClass(3, FLEETKIND_CRUISER, 25), MakeClass(4, FLEETKIND_SCOUT, 5)});
    // Bucket 1 bought its cheapest (20); bucket 0 then took the dearest
    // cruiser that fits the remaining 30.
    EXPECT_EQ(Roster(state), (std::vector<uint32_t>{3, 2}));
    EXPECT_FLOAT_EQ(state.GetCommandPoints(), 5.0f);
}

// Spawning records what the object model would be asked to build.
std::vector<FleetSpawnRequest> s_spawned;
CampaignState* s_profileState = nullptr;

class SpawnTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_spawned.clear();
        m_transport = new TransportLocal();
        Transport::SetSessionTransport(m_transport);
        m_transport->CreateGameSetup(true, 0, 0);
        GameSetupDetails& d = m_transport->GetGameSetup()->GetDetails();
        d.m_slots[0].m_type = SetupSlotType::Human;
        d.m_slots[0].m_team = 1;
        d.m_gameType = GAMETYPE_TEAMS;
        m_state.SetTeam(1);
        for (uint32_t i = 0; i < 5; ++i) {
            auto* ship = new FleetObject;
            ship->SetPrjID(OdfId(10 + i));
            m_state.GetFleet().Add(ship);
        }
        s_profileState = &m_state;
        Transport::SetProfileCampaignStateSource([]() -> const CampaignState* { return s_profileState; });
        InstantActionServices& s = GetInstantActionServices();
        m_saved = s;
        s.findCraftClass = [](OdfId id, FleetClassInfo& out) {
            out = MakeClass(id.Get(), FLEETKIND_CRUISER, 10);
            return true;
        };
        s.spawnCraft = [](const FleetSpawnRequest& r) {
            s_spawned.push_back(r);
            return 0;
        };
        s.teamStartPosition = [](int32_t, Vector3& out) {
            out = Vector3(1000.0f, 0.0f, 2000.0f);
            return true;
        };
        s.worldCentre = [](Vector3& out) {
            out = Vector3(0.0f, 0.0f, 0.0f);
            return true;
        };
    }
    void TearDown() override {
        GetInstantActionServices() = m_saved;
        Transport::SetProfileCampaignStateSource(nullptr);
        delete m_transport;
    }

    TransportLocal* m_transport = nullptr;
    CampaignState m_state;
    InstantActionServices m_saved;
};

TEST_F(SpawnTest, FirstFiveShipsStandAroundTheStart) {
    SpawnStartingFleet(0);
    ASSERT_EQ(s_spawned.size(), 5u);
    const Vector3 expected[5] = {
        {1000, 0, 2300}, {700, 0, 2000}, {1300, 0, 2000}, {1000, 0, 1700}, {1000, 0, 2000}};
    const float heading = LDetMath::Atan2F(-1000.0f, -2300.0f);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(s_spawned[i].position.x, expected[i].x);
        EXPECT_FLOAT_EQ(s_spawned[i].position.z, expected[i].z);
        EXPECT_FLOAT_EQ(s_spawned[i].heading, heading);  // the first ship's heading is kept
        EXPECT_EQ(s_spawned[i].team, 1);
        EXPECT_EQ(s_spawned[i].classId.Get(), 10 + i);
        EXPECT_EQ(s_spawned[i].fleetIndex, int32_t(i));  // a respawn rebuilds from this entry
    }
}

TEST_F(SpawnTest, MissionsKeepTheHeadingAndUnknownClassesAreSkipped) {
    m_transport->GetGameSetup()->GetDetails().m_gameType = GAMETYPE_MISSION;
    GetInstantActionServices().findCraftClass = [](OdfId id, FleetClassInfo& out) {
        out = MakeClass(id.Get(), FLEETKIND_CRUISER, 10);
        return id.Get() != 11;
    };
    SpawnStartingFleet(0);
    ASSERT_EQ(s_spawned.size(), 4u);
    for (const FleetSpawnRequest& r : s_spawned) EXPECT_EQ(r.heading, 0.0f);
    EXPECT_EQ(s_spawned[1].classId.Get(), 12u);
}

// A station at the start: a fleet place inside it takes the spawn spiral's
// first free point around that place, a free place is kept, and with no
// free point anywhere the place stands. A respawn through SpawnFleetObject
// is placed the same way.
double s_stationRadius = 0.0;
TEST_F(SpawnTest, APlaceInsideAStationAtTheStartTakesTheSpiralsFirstFreePoint) {
    const Vector3 start(1000.0f, 0.0f, 2000.0f);
    GetInstantActionServices().acceptsPoint = [](OdfId, const Vector3& p) {
        return Vector3DistanceSquared(p, Vector3(1000.0f, 0.0f, 2000.0f)) >=
               s_stationRadius * s_stationRadius;
    };
    // The fleet spacing's places, then each one's first spiral point (+250 in z).
    const Vector3 place[5] = {{1000, 0, 2300}, {700, 0, 2000}, {1300, 0, 2000}, {1000, 0, 1700}, start};
    const Vector3 spiral[5] = {
        {1000, 0, 2550}, {700, 0, 2250}, {1300, 0, 2250}, {1000, 0, 1950}, {1000, 0, 2250}};
    enum Where { kPlace, kSpiral, kFurther };
    struct Case {
        double radius;
        Where where[5];
    };
    const Case cases[] = {
        {100.0, {kPlace, kPlace, kPlace, kPlace, kSpiral}},
        {320.0, {kSpiral, kSpiral, kSpiral, kFurther, kFurther}},
        {1e9, {kPlace, kPlace, kPlace, kPlace, kPlace}},  // nowhere free
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        s_stationRadius = c.radius;
        s_spawned.clear();
        SpawnStartingFleet(0);
        ASSERT_EQ(s_spawned.size(), 5u);
        for (size_t i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            const Vector3 at = s_spawned[i].position;
            if (c.where[i] == kFurther) {
                EXPECT_GE(Vector3DistanceSquared(at, start), c.radius * c.radius)
                    << "no ship inside the station";
                EXPECT_GT(Vector3DistanceSquared(at, place[i]), 250.0 * 250.0);
                continue;
            }
            const Vector3& expected = c.where[i] == kPlace ? place[i] : spiral[i];
            EXPECT_NEAR(at.x, expected.x, 1e-2f);
            EXPECT_NEAR(at.z, expected.z, 1e-2f);
        }
    }
    // A respawn of fleet index 4 on the start.
    s_stationRadius = 100.0;
    s_spawned.clear();
    SpawnFleetObject(0, 4, start, 0.0f, -1);
    ASSERT_EQ(s_spawned.size(), 1u);
    EXPECT_NEAR(s_spawned[0].position.x, 1000.0f, 1e-2f);
    EXPECT_NEAR(s_spawned[0].position.z, 2250.0f, 1e-2f);
}

TEST(InstantActionNames, SessionFileAndSpiral) {
    EXPECT_EQ(InstantActionSessionName("skirmish.v2.sol"), "skirmish.ias");
    EXPECT_EQ(InstantActionSessionName("plain"), "plain.ias");
    const Vector3 first = SpawnSpiralOffset(1.0f);
    EXPECT_NEAR(first.x, 0.0f, 1e-3f);
    EXPECT_NEAR(first.z, 250.0f, 1e-3f);
    const Vector3 quarter = SpawnSpiralOffset(1.25f);
    EXPECT_NEAR(quarter.x, 312.5f, 1e-2f);
    EXPECT_NEAR(quarter.z, 0.0f, 1e-2f);
}

}  // namespace

namespace {

// The last version whose header carries a details record.
constexpr int32_t kSessionFileVersion = 2299;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An instant-action session file in text form, as a set-up screen of that
// version wrote one: the header (tag "INST" and the map descriptor of that
// version, which ends before the game-type, player-count and map-id
// fields), then the raw 920-byte set-up field.
void WriteSessionFile(const std::string& path, const uint8_t* raw, size_t rawSize) {
    const std::string part = path + ".part";
    std::string text;
    {
        FileWriterDisk w(part);
        ASSERT_FALSE(w.IsFailed());
        ASSERT_TRUE(WriteSaveHeader(w, false, kSessionFileVersion));
        ASSERT_TRUE(SaveDetailsInstantAction(0, "skirmish").Write(w));
    }
    text += ReadAll(part);
    {
        FileWriterDisk w(part);
        ASSERT_TRUE(MPMapDescriptor().Write(w));
    }
    std::string descriptor = ReadAll(part);
    // Drop the three trailing fields (each a key line and a value line).
    for (int line = 0; line < 6; ++line) {
        const size_t end = descriptor.find_last_of('\n', descriptor.size() - 2);
        ASSERT_NE(end, std::string::npos);
        descriptor.resize(end + 1);
    }
    text += descriptor;
    {
        FileWriterDisk w(part);
        ASSERT_TRUE(FileWriteBytes(w, raw, int32_t(rawSize), "SetupDetails"));
    }
    text += ReadAll(part);
    std::filesystem::remove(part);
    std::ofstream(path, std::ios::binary) << text;
}

class InstantActionSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = std::filesystem::temp_directory_path() / ("ias_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_root);
        m_savedFolder = g_saveFolderPath.c_str();
        g_saveFolderPath.Set(m_root.string().c_str());
        g_syncRandom = new SRandom(25, false);
        m_saved = GetInstantActionServices();
        GetInstantActionServices().listCraftClasses = [](std::vector<FleetClassInfo>& out) {
            out = {MakeClass(1, FLEETKIND_BATTLESHIP, 300, 0), MakeClass(2, FLEETKIND_CRUISER, 200, 0)};
        };
    }
    void TearDown() override {
        GetInstantActionServices() = m_saved;
        delete g_syncRandom;
        g_syncRandom = nullptr;
        Transport::SetSessionTransport(nullptr);
        g_saveFolderPath.Set(m_savedFolder.c_str());
        std::filesystem::remove_all(m_root);
    }
    // The starter skirmish set-up: the player in slot 0, a computer in slot 1.
    static void StarterSetup(GameSetupDetails& d, const char* map) {
        d.m_slots[0].m_type = SetupSlotType::Human;
        d.m_slots[0].m_team = 1;
        d.m_slots[1].m_type = SetupSlotType::ComputerMedium;
        d.m_slots[1].m_team = 2;
        d.m_slots[1].m_color = 3;
        d.m_gameType = GAMETYPE_TEAMS;
        d.m_commandPoints = 1000;
        d.m_fleetSize = 2;
        std::strncpy(d.m_mapFile, map, GameSetupDetails::kMapFileChars - 1);
        d.m_mapFile[GameSetupDetails::kMapFileChars - 1] = 0;
    }

    std::filesystem::path m_root;
    std::string m_savedFolder;
    InstantActionServices m_saved;
};

TEST_F(InstantActionSessionTest, SetupRoundTripsThroughTheSessionFileAndComputerFleetsStay) {
    {
        const bool binary = false;
        const std::string map = (m_root / "skirmish_map.sol").string();
        // The stored name is a bare one (names from files are never paths);
        // reading sets the name of the map that named the session again.
        GameSetupDetails written;
        StarterSetup(written, "skirmish_map.sol");
        uint8_t raw[GameSetupDetails::kSize];
        written.Write(raw);
        WriteSessionFile((m_root / "skirmish_map.ias").string(), raw, sizeof raw);
        GameSetupDetails expected = written;
        StarterSetup(expected, map.c_str());
        expected.Write(raw);

        auto* transport = new TransportLocalInstantAction();
        Transport::SetSessionTransport(transport);
        transport->CreateGameSetup(true, 0, 0);
        ASSERT_TRUE(ReadInstantActionSetup(map.c_str())) << binary;
        uint8_t back[GameSetupDetails::kSize];
        transport->GetGameSetup()->GetDetails().Write(back);
        EXPECT_EQ(0, std::memcmp(raw, back, sizeof raw)) << binary;

        // The computer slot's fleet is kept as that slot's campaign state.
        BuildComputerFleets();
        const CampaignState* fleet = transport->GetTeamCampaignState(2);
        ASSERT_NE(fleet, nullptr) << binary;
        EXPECT_EQ(fleet->GetTeam(), 2);
        EXPECT_GT(fleet->GetFleet().Count(), 0);
        // A second build replaces the first state (the old one is freed).
        BuildComputerFleets();
        EXPECT_NE(transport->GetTeamCampaignState(2), nullptr);
        delete transport;
    }
}

TEST_F(InstantActionSessionTest, AFieldOfAnotherSizeIsRefusedAndTheSetupKept) {
    const std::string map = (m_root / "short_map.sol").string();
    std::vector<uint8_t> shortField(GameSetupDetails::kSize - 1, 0);
    {
        const bool binary = false;
        WriteSessionFile((m_root / "short_map.ias").string(), shortField.data(), shortField.size());
        auto* transport = new TransportLocalInstantAction();
        Transport::SetSessionTransport(transport);
        transport->CreateGameSetup(true, 0, 0);
        uint8_t before[GameSetupDetails::kSize];
        transport->GetGameSetup()->GetDetails().Write(before);
        EXPECT_FALSE(ReadInstantActionSetup(map.c_str())) << binary;
        uint8_t after[GameSetupDetails::kSize];
        transport->GetGameSetup()->GetDetails().Write(after);
        EXPECT_EQ(0, std::memcmp(before, after, sizeof before)) << binary;
        delete transport;
    }
}

// Named by its own session file (as on the command line), the skirmish is
// on the map the session names, in the session's folder; a stored name that
// is not a bare file name is refused.
TEST_F(InstantActionSessionTest, ASessionFileGivenItselfPlaysTheMapItNamesBesideIt) {
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(m_root.c_str()), 0);
    std::filesystem::create_directories("sol");
    const struct {
        const char* stored;
        bool accepted;
    } cases[] = {{"skirmish_map.sol", true},
                 {"../up.sol", false},
                 {"sub/x.sol", false},
                 {"sub\\x.sol", false},
                 {".hidden.sol", false},
                 {"c:x.sol", false},
                 {"a_name_far_too_long_for_the_setup.sol", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        GameSetupDetails written;
        StarterSetup(written, c.stored);
        uint8_t raw[GameSetupDetails::kSize];
        written.Write(raw);
        WriteSessionFile("sol/skirmish_map.ias", raw, sizeof raw);
        // Opened as the game opens a data file: through the data file system.
        LFileSystem data("");
        LFileSystem* savedData = g_pDataFileSystem;
        g_pDataFileSystem = &data;
        auto* transport = new TransportLocalInstantAction();
        Transport::SetSessionTransport(transport);
        transport->CreateGameSetup(true, 0, 0);
        EXPECT_TRUE(IsInstantActionSessionFile("sol/skirmish_map.ias"));
        EXPECT_EQ(ReadInstantActionSetup("sol/skirmish_map.ias"), c.accepted);
        if (c.accepted) EXPECT_STREQ(transport->GetGameSetup()->GetMapFileName(), "sol/skirmish_map.sol");
        EXPECT_FALSE(IsInstantActionSessionFile("sol/no_such_file.ias"));
        EXPECT_FALSE(IsInstantActionSessionFile(""));
        Transport::SetSessionTransport(nullptr);
        delete transport;
        g_pDataFileSystem = savedData;
    }
    ASSERT_EQ(chdir(previous), 0);
}

}  // namespace
