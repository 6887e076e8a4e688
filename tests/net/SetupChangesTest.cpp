/*
 * Checks how a game setup reacts to changes on host and joiner up to the launch: which values are
 * clamped or refused, what a change resets in the slots, and when the launch goes through. Most
 * tests write a starting state straight into the details record, call one or more setters and read
 * the record back. Race and text lookups go through a replaceable table of services, which the
 * base fixture fills and later resets. Two derived fixtures add race files or the game's data
 * folder; they set up after the base and tear down before it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "core/LFileSystem.h"
#include "net/GameSetup.h"
#include "net/MPMapDescriptor.h"
#include "net/SetupPacket.h"
#include "rules/Race.h"
#include "services/Cmdline.h"
#include "services/OdfId.h"
#include "support/TempDataTree.h"

namespace {

constexpr int32_t kRaces = 4;  // the random race is 4

class SetupChangesTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_pCmdline = nullptr;
        // Races 0 to 3 and the random race 4 are then accepted without any race files being
        // opened.
        GetNetSetupServices().raceCount = [] { return kRaces; };
    }
    void TearDown() override {
        // Assigning a fresh table drops all replaced services at once, including those a single
        // test put in, so no test has to clean up its own.
        GetNetSetupServices() = NetSetupServices();
        g_pCmdline = m_savedCmdline;
        // This goes to a fixed 1, not to a remembered value as the command line does.
        g_checkingCRC = 1;
    }

    // Writes the record directly and goes around the setters, so it clears no ready flags and also
    // works where a setter would refuse. Race, group, ready flag and peer mask keep what they had.
    static void SetSlot(GameSetup& s, int slot, int32_t type, int32_t team = 0, int32_t color = 0,
                        int32_t side = 0, int32_t node = 0) {
        SetupSlot& r = s.GetDetails().m_slots[slot];
        r.m_type = type;
        r.m_team = team;
        r.m_color = color;
        r.m_side = side;
        r.m_nodeId = node;
        // Status 1 is what the host's own slot shows for a map it has, so a slot filled here
        // starts out as one with nothing left to fetch.
        r.m_versionStatus = 1;
        r.m_mapStatus = 1;
    }

    static MPMapDescriptor MapOf(int32_t startLocations) {
        MPMapDescriptor d;
        d.SetStartLocations(startLocations);
        return d;
    }

    Cmdline* m_savedCmdline = g_pCmdline;
};

TEST_F(SetupChangesTest, OptionSettersClampAndRefuseWhatPeersWouldRefuse) {
    GameSetup setup(nullptr, true, 0, 0);
    setup.SetPlayerLimit(12);
    EXPECT_EQ(setup.GetPlayerLimit(), 8);  // no descriptor: 8
    const MPMapDescriptor four = MapOf(4);
    // The descriptor must be in place before the limit is set: the same request for 12 gave 8
    // without one and now gives 4, the map's number of start locations.
    setup.SetMapDescriptor(&four);
    setup.SetPlayerLimit(12);
    EXPECT_EQ(setup.GetPlayerLimit(), 4);
    setup.SetPlayerLimit(-3);
    EXPECT_EQ(setup.GetPlayerLimit(), 0);

    // The delay is held to 0 through 60, so 90 becomes 60 and -5 becomes 0.
    setup.SetRespawnDelay(90);
    EXPECT_EQ(setup.GetRespawnDelay(), 60);
    setup.SetRespawnDelay(-5);
    EXPECT_EQ(setup.GetRespawnDelay(), 0);
    // For the time limit and respawning the lower bound is -1, not 0, so -7 is stored as -1.
    setup.SetTimeLimit(-7);
    EXPECT_EQ(setup.GetTimeLimit(), -1);
    setup.SetRespawning(-7);
    EXPECT_EQ(setup.GetRespawning(), -1);
    setup.SetTimeLimit(600);
    EXPECT_EQ(setup.GetTimeLimit(), 600);

    setup.SetEra(4);
    EXPECT_EQ(setup.GetEra(), 4);
    // Eras are refused and not clamped: after 5 and -1 the era is still the 4 set before, the
    // highest one taken here.
    setup.SetEra(5);
    setup.SetEra(-1);
    EXPECT_EQ(setup.GetEra(), 4);
    setup.SetTeamCount(0);
    // A request for 0 teams reads back as 9.
    EXPECT_EQ(setup.GetTeamCount(), 9);
    setup.SetTeamCount(2);
    EXPECT_EQ(setup.DefaultSide(3), 2);

    // Whether this option may be set depends on the game type, so the type goes first. The same
    // value 2 is ignored under the first type and stored under the second.
    setup.SetGameType(GAMETYPE_COLLECT);
    setup.SetOption184(2);
    EXPECT_EQ(setup.GetOption184(), 0);
    setup.SetGameType(GAMETYPE_TEAMS);
    setup.SetOption184(2);
    EXPECT_EQ(setup.GetOption184(), 2);

    // Whatever the setters stored passes the record's own checks.
    EXPECT_EQ(setup.GetDetails().FindBadField(), nullptr);

    // Once launched every setter is ignored.
    setup.GetDetails().m_launched = true;
    // The counter is taken after the launch flag is set. That it stays the same shows that the
    // ignored setters do not even announce a change.
    const int32_t counter = setup.GetDetails().m_changeCounter;
    setup.SetRespawnDelay(10);
    setup.SetEra(1);
    setup.SetGameName("later");
    setup.SetMapFile("other.sol");
    EXPECT_EQ(setup.GetRespawnDelay(), 0);
    EXPECT_EQ(setup.GetEra(), 4);
    EXPECT_EQ(setup.GetDetails().m_changeCounter, counter);
}

TEST_F(SetupChangesTest, GroupsCopyTheFirstMemberAndGroupZeroTakesAFreeTeamAndColour) {
    GameSetup setup(nullptr, true, 0, 0);
    SetSlot(setup, 0, SetupSlotType::Human, 1, 1, 1);
    SetSlot(setup, 2, SetupSlotType::Human, 3, 3, 3);
    setup.GetDetails().m_slots[0].m_race = 2;
    setup.GetDetails().m_slots[2].m_race = 1;
    // Slot 0 enters group 5 first and keeps its own values. Slot 2 finds a member there and takes
    // over side 1, team 1, race 2 and colour 1 in place of its own 3, 1 and 3.
    setup.SetSlotGroup(0, 5);
    setup.SetSlotGroup(2, 5);
    // A reference into the record, so the checks after the next change see the new values without
    // fetching the slot again.
    const SetupSlot& member = setup.GetDetails().m_slots[2];
    EXPECT_EQ(member.m_group, 5);
    EXPECT_EQ(member.m_side, 1);
    EXPECT_EQ(member.m_team, 1);
    EXPECT_EQ(member.m_race, 2);
    EXPECT_EQ(member.m_color, 1);

    // Leaving the group must not leave two slots on the same team and colour. Slot 0 holds 1 of
    // both, so slot 2 gets 2, the next free number.
    setup.SetSlotGroup(2, 0);
    EXPECT_EQ(member.m_team, 2);  // team 1 stays with slot 0
    EXPECT_EQ(member.m_color, 2);

    // Computers never join a group.
    SetSlot(setup, 4, SetupSlotType::ComputerHard, 4, 4, 4);
    setup.SetSlotGroup(4, 5);
    // The computer's slot stays at group 0 although group 5 has a human member it could have
    // copied.
    EXPECT_EQ(setup.GetSlotGroup(4), 0);
}

TEST_F(SetupChangesTest, ChoicesClearEveryReadyFlagButPeerBitsDoNot) {
    struct Case {
        const char* what;
        std::function<void(GameSetup&)> change;
        bool clearsReady;
    };
    // The first four are choices the players agreed to by being ready, so a change withdraws that
    // agreement. The last two concern links between peers, and the flags stay. All six count as
    // changes and mark the setup dirty.
    const Case cases[] = {
        {"era", [](GameSetup& s) { s.SetEra(3); }, true},
        {"game type", [](GameSetup& s) { s.SetGameType(GAMETYPE_ALLIANCES); }, true},
        {"team", [](GameSetup& s) { s.SetSlotTeam(1, 4); }, true},
        {"colour", [](GameSetup& s) { s.SetSlotColor(1, 6); }, true},
        {"add peer bits", [](GameSetup& s) { s.AddPeerBits(1, 0x0c); }, false},
        {"remove peer bits", [](GameSetup& s) { s.RemovePeerBits(1, 0x01); }, false},
    };
    for (const Case& c : cases) {
        GameSetup setup(nullptr, true, 0, 0);
        SetSlot(setup, 0, SetupSlotType::Human, 1, 1, 1);
        SetSlot(setup, 1, SetupSlotType::Human, 2, 2, 2);
        setup.GetDetails().m_slots[0].m_ready = true;
        setup.GetDetails().m_slots[1].m_ready = true;
        // Bits 0 and 1 are set, so adding 0x0c and removing 0x01 both really alter the mask.
        setup.GetDetails().m_slots[1].m_peerMask = 0x03;
        // The flag is cleared after the preparation, so a dirty setup below can come only from the
        // change under test.
        setup.ClearDirty();
        const int32_t counter = setup.GetDetails().m_changeCounter;
        c.change(setup);
        EXPECT_EQ(setup.GetSlotReady(0), !c.clearsReady) << c.what;
        EXPECT_EQ(setup.GetSlotReady(1), !c.clearsReady) << c.what;
        EXPECT_GT(setup.GetDetails().m_changeCounter, counter) << c.what;
        EXPECT_TRUE(setup.IsDirty()) << c.what;
    }
    GameSetup setup(nullptr, true, 0, 0);
    setup.AddPeerBits(1, 0x0c);
    setup.RemovePeerBits(1, 0x04);
    // Adding 0x0c sets bits 2 and 3, and removing 0x04 clears bit 2, which leaves 0x08.
    EXPECT_EQ(setup.GetDetails().m_slots[1].m_peerMask, 0x08);
}

TEST_F(SetupChangesTest, CooperativeMapNamesCarryTheEraSuffixAndStillFit) {
    struct Case {
        const char* name;
        int32_t era;
        const char* expected;
    };
    // The suffix goes in front of the extension, or at the end when there is none. In the last
    // case 23 letters of the base, 4 characters of suffix and 4 of extension make 31, so the base
    // loses its last 4 characters and the extension survives.
    const Case cases[] = {
        {"coop1.sol", 3, "coop1_ALL.sol"},
        {"coop1", 3, "coop1_ALL"},
        {"coop1.sol", 2, "coop1_Zan.sol"},
        {"coop1.sol", 0, "coop1_Qir.sol"},
        {"coop1.sol", 4, "coop1_ALL.sol"},
        // 31 characters: the base gives way to the suffix.
        {"abcdefghijklmnopqrstuvwxyz0.sol", 2, "abcdefghijklmnopqrstuvw_Zan.sol"},
    };
    for (const Case& c : cases) {
        GameSetup setup(nullptr, true, 0, 0);
        // Game type and era are set first because SetMapFile uses both to choose the suffix at the
        // time of the call.
        setup.SetGameType(GAMETYPE_COOPERATIVE);
        setup.SetEra(c.era);
        SetSlot(setup, 1, SetupSlotType::Human);
        // Both flags are raised beforehand, so that finding them down shows that naming a map file
        // ends a random map and a restored game.
        setup.GetDetails().m_randomMap = true;
        setup.GetDetails().m_restoredGame = true;
        setup.SetMapFile(c.name);
        EXPECT_STREQ(setup.GetDetails().m_mapFile, c.expected) << c.name << " era " << c.era;
        EXPECT_FALSE(setup.IsRandomMap());
        EXPECT_FALSE(setup.IsRestoredGame());
        EXPECT_EQ(setup.GetDetails().m_slots[0].m_mapStatus, 1);  // the host has its map
        // The other human's status was 1 from SetSlot. The new map makes it 2, since having the
        // former map says nothing about this one.
        EXPECT_EQ(setup.GetDetails().m_slots[1].m_mapStatus, 2);
    }
    // Other game types take the name as it is, cut to 31 characters.
    GameSetup plain(nullptr, true, 0, 0);
    plain.SetMapFile("a_map_name_much_longer_than_the_field.sol");
    // The name has 41 characters, so the last ten go, the extension among them.
    EXPECT_EQ(std::strlen(plain.GetDetails().m_mapFile), 31u);
}

TEST_F(SetupChangesTest, RacesOutsideTheRaceCountAreRefusedOnHostAndJoiner) {
    GameSetup host(nullptr, true, 0, 0);
    SetSlot(host, 1, SetupSlotType::Human);
    host.SetSlotRace(1, kRaces);  // the random race
    EXPECT_EQ(host.GetSlotRace(1), kRaces);
    // One past the random race and one below zero: both are ignored, and the slot keeps the random
    // race.
    host.SetSlotRace(1, kRaces + 1);
    host.SetSlotRace(1, -1);
    EXPECT_EQ(host.GetSlotRace(1), kRaces);

    // A joiner in slot 1, with the host in slot 0. It applies the same range check to its own copy
    // as the host does.
    GameSetup joiner(nullptr, false, 1, 0);
    joiner.SetSlotRace(1, 2);  // shown at once in its own copy
    EXPECT_EQ(joiner.GetSlotRace(1), 2);
    joiner.SetSlotRace(1, kRaces + 3);
    EXPECT_EQ(joiner.GetSlotRace(1), 2);

    // A random race is drawn from the local generator and stays in range.
    for (int i = 0; i < 20; ++i) {
        // The draw must give a real race, 0 to 3, and never the random race 4 that the slot held
        // before. It is repeated because a single draw could be in range by luck.
        host.RandomizeSlotRace(1);
        EXPECT_GE(host.GetSlotRace(1), 0);
        EXPECT_LT(host.GetSlotRace(1), kRaces);
    }
}

TEST_F(SetupChangesTest, GameTypeResetsComputersAndRacesItForbids) {
    // Race 1 alone may play this game type. The service has to be replaced before SetGameType,
    // which asks it about the players' races.
    GetNetSetupServices().raceCanPlayCaptureTheFlag = [](int32_t race) { return race == 1; };
    GameSetup setup(nullptr, true, 0, 0);
    SetSlot(setup, 0, SetupSlotType::Human, 1, 1, 1);
    SetSlot(setup, 1, SetupSlotType::ComputerEasy, 2, 2, 2);
    SetSlot(setup, 2, SetupSlotType::Human, 3, 3, 3);
    setup.GetDetails().m_slots[0].m_race = 0;
    setup.GetDetails().m_slots[2].m_race = 1;
    setup.SetGameType(GAMETYPE_CTF);
    // The computer's slot is emptied and its side goes back to the default. The human with a
    // forbidden race stays in the game and loses just the race.
    EXPECT_EQ(setup.GetSlotType(1), SetupSlotType::Empty);
    EXPECT_EQ(setup.GetSlotSide(1), setup.DefaultSide(1));
    EXPECT_EQ(setup.GetSlotRace(0), kRaces);  // not allowed: the random race
    EXPECT_EQ(setup.GetSlotRace(2), 1);
}

// Adds a small data tree with two races, so that a race name locked in a map descriptor can be
// turned into a race number: concord is 0 and varrak is 1.
class AssaultTest : public SetupChangesTest {
protected:
    void SetUp() override {
        SetupChangesTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(m_tree.Open("palisade_setup_assault"));
        m_tree.Write("odf/other/races.odf", "numberOfRaces = 2\nrace0 = \"a.odf\"\nrace1 = \"b.odf\"\n");
        m_tree.Write("odf/other/a.odf", "name = \"concord\"\ninstantActionSlot = 0\n");
        m_tree.Write("odf/other/b.odf", "name = \"varrak\"\ninstantActionSlot = 1\n");
        // The order matters: the files are written first, then the tree is mounted, the item cache
        // rebuilt, and last the races opened from it. TearDown undoes the steps in reverse.
        m_tree.Mount();
        ItemCacheRebuild();
        OpenRaces();
    }
    void TearDown() override {
        CloseRaces();
        ItemCacheClear();
        m_tree.Close();
        SetupChangesTest::TearDown();
    }
    TempDataTree m_tree;
};

TEST_F(AssaultTest, StartLocationDecidesRaceAndSide) {
    GameSetup setup(nullptr, true, 0, 0);
    MPMapDescriptor map = MapOf(4);
    // The slot's team number picks the descriptor entry, with entry 0 standing for no start
    // location. Entry 3 locks race varrak and side 1, entry 2 locks no race and has the team
    // number 2, and entry 0 gives side 1.
    map.GetSlot(3)->m_lockedRace.Set("varrak");
    map.GetSlot(3)->m_lockedTeam = 1;
    map.GetSlot(2)->m_lockedTeam = 2;
    map.GetSlot(0)->m_lockedTeam = 1;
    setup.SetMapDescriptor(&map);
    SetSlot(setup, 0, SetupSlotType::Human, 1, 1, 1);
    setup.SetGameType(GAMETYPE_ASSAULT);
    // Preparing Assault sent every human back to no start location.
    EXPECT_EQ(setup.GetSlotTeam(0), 0);
    // With team 0 the side comes from entry 0, whose locked team is 1.
    EXPECT_EQ(setup.GetSlotSide(0), 1);
    EXPECT_EQ(setup.GetStartLocationsChosen(), 1);

    setup.SetSlotTeam(0, 3);
    EXPECT_EQ(setup.GetSlotTeam(0), 3);
    // Start location 3 locks varrak, which is race 1, and its locked team 1 becomes the side.
    EXPECT_EQ(setup.GetSlotRace(0), 1);
    EXPECT_EQ(setup.GetSlotSide(0), 1);
    setup.SetSlotTeam(0, 2);
    // Entry 2 names no race, so the slot does not keep the varrak of its former place but falls
    // back to the random race.
    EXPECT_EQ(setup.GetSlotRace(0), setup.GetRandomRace());
    EXPECT_EQ(setup.GetSlotSide(0), 0);  // locked team 2 is no side: defender
    // Side and race are the map's in Assault.
    setup.SetSlotSide(0, 1);
    // Race 0 would be a proper race and side 1 a proper side. Both are ignored because of the game
    // type, not because of their values.
    setup.SetSlotRace(0, 0);
    EXPECT_EQ(setup.GetSlotSide(0), 0);
    EXPECT_EQ(setup.GetSlotRace(0), setup.GetRandomRace());
}

TEST_F(SetupChangesTest, HostReadyWaitsForJoinersAndTheLastReadyLaunches) {
    GameSetup setup(nullptr, true, 0, 0);
    SetSlot(setup, 0, SetupSlotType::Human, 1, 1, 1, 100);
    SetSlot(setup, 1, SetupSlotType::Human, 2, 2, 2, 200);
    // The refusal also leaves the host's own ready flag down, so the host has to ask again once
    // the joiners are ready.
    EXPECT_EQ(setup.LocalReady(), LAUNCH_HOST_JOINERS_NOT_READY);
    EXPECT_FALSE(setup.GetSlotReady(0));

    // The host is ready already; the joiner's request is the last one needed.
    setup.GetDetails().m_slots[0].m_ready = true;
    uint8_t request[kSetupChangeRequestSize];
    BuildChangeRequest(SETUP_CHANGE_READY, 1, request);
    // The sender is known by its node id: 200 belongs to slot 1. Its flag is the last one missing,
    // so handling the request launches the game within the same call.
    EXPECT_EQ(ReceiveChangeRequest(setup, 200, request, sizeof request), LAUNCH_OK);
    EXPECT_TRUE(setup.IsLaunched());
}

TEST_F(SetupChangesTest, AssaultLaunchNeedsEveryHumanOnAStartLocation) {
    // Each joiner in turn is the one without a start location, so a check that stopped at the
    // first joiner would fail the second round.
    for (int lacking : {1, 2}) {
        GameSetup setup(nullptr, true, 0, 0);
        // The type must be set before the slots are filled, because choosing Assault sends humans
        // back to team 0 and would wipe the start locations given below.
        setup.SetGameType(GAMETYPE_ASSAULT);
        SetSlot(setup, 0, SetupSlotType::Human, 1, 1, 0, 100);
        SetSlot(setup, 1, SetupSlotType::Human, lacking == 1 ? 0 : 2, 2, 1, 200);
        SetSlot(setup, 2, SetupSlotType::Human, lacking == 2 ? 0 : 3, 3, 1, 300);
        // Both joiners are ready, so the refusal for joiners who are not ready cannot come first
        // and hide this one.
        setup.GetDetails().m_slots[1].m_ready = true;
        setup.GetDetails().m_slots[2].m_ready = true;
        EXPECT_EQ(setup.LocalReady(), LAUNCH_HOST_ASSAULT_START_LOCATIONS_NEEDED) << "slot " << lacking;
        EXPECT_FALSE(setup.IsLaunched());
    }
}

TEST_F(SetupChangesTest, LaunchTexts) {
    // The lookup returns its key, so the checks show which key was chosen without any translated
    // text.
    GetNetSetupServices().lookupText = [](const char* key) { return key; };
    GameSetup host(nullptr, true, 0, 0);
    GameSetup joiner(nullptr, false, 1, 0);
    EXPECT_STREQ(host.LaunchFailureText(17).c_str(), "Failed to launch for unknown reason!");
    EXPECT_STREQ(host.LaunchFailureText(-1).c_str(), "Failed to launch for unknown reason!");
    // Code 3 lies between known codes but gets the same fallback text as those outside the range.
    EXPECT_STREQ(host.LaunchFailureText(3).c_str(), "Failed to launch for unknown reason!");
    // The same code gives two keys: the host is told about itself, and a joiner is told about the
    // host.
    EXPECT_STREQ(host.LaunchFailureText(LAUNCH_HOST_JOINERS_NOT_READY).c_str(),
                 "LFR_HOST_JOINERS_NOT_READY_TO_SELF");
    EXPECT_STREQ(joiner.LaunchFailureText(LAUNCH_HOST_JOINERS_NOT_READY).c_str(),
                 "LFR_HOST_JOINERS_NOT_READY");
    // This key is used without the LFR_ prefix that the others carry.
    EXPECT_STREQ(host.LaunchFailureText(LAUNCH_PLAYER_REENGAGE).c_str(), "PLAYER_REENGAGE");
    EXPECT_STREQ(host.LaunchFailureText(LAUNCH_OK).c_str(), "LFR_OK");
    // The player's name is set directly before the looked-up text. A reason that concerns the
    // player's own machine has a separate OTHER key, while a reason about the host uses its plain
    // key.
    EXPECT_STREQ(host.OtherPlayerLaunchFailureText("Ann", LAUNCH_LOCAL_RACE_INVALID_FOR_COLONIZE).c_str(),
                 "AnnLFR_OTHER_LOCAL_RACE_INVALID_FOR_COLONIZE");
    EXPECT_STREQ(host.OtherPlayerLaunchFailureText("Ann", LAUNCH_HOST_OVERLOADED).c_str(),
                 "AnnLFR_HOST_OVERLOADED");
}

TEST_F(SetupChangesTest, SlotStoresKeepProgressAndStatusesInRange) {
    GameSetup setup(nullptr, true, 0, 0);
    SetSlot(setup, 1, SetupSlotType::Human);
    setup.SetSlotProgress(1, 40);
    EXPECT_EQ(setup.GetDetails().m_slots[1].m_progress, 40);
    // Progress above 100 is ignored and not cut to 100, so the 40 stays.
    setup.SetSlotProgress(1, 101);
    EXPECT_EQ(setup.GetDetails().m_slots[1].m_progress, 40);
    // The status goes from SetSlot's 1 to 2, which starts the progress again at 0. Going back to 1
    // below sets it to 100.
    EXPECT_TRUE(setup.SetSlotAssetStatus(1, 1, 2));
    EXPECT_EQ(setup.GetDetails().m_slots[1].m_progress, 0);
    // False here means that nothing changed: the status is 2 already. On the next line it means
    // that there is no asset numbered 3.
    EXPECT_FALSE(setup.SetSlotAssetStatus(1, 1, 2));
    EXPECT_FALSE(setup.SetSlotAssetStatus(1, 3, 1));
    EXPECT_TRUE(setup.SetSlotAssetStatus(1, 1, 1));
    EXPECT_EQ(setup.GetDetails().m_slots[1].m_progress, 100);
    setup.SetSlotTypeRaw(1, 9);
    // Type 9 is not a slot type, so even the raw store leaves the slot human.
    EXPECT_EQ(setup.GetSlotType(1), SetupSlotType::Human);

    // The in-game stores work only once launched.
    setup.SetSlotTeamInGame(1, 5);
    // Before the launch the call is ignored, and the team is still the 0 that SetSlot wrote. This
    // is the reverse of the option setters, which stop working at the launch.
    EXPECT_EQ(setup.GetSlotTeam(1), 0);
    setup.GetDetails().m_launched = true;
    setup.SetSlotTeamInGame(1, 5);
    setup.SetSlotColorInGame(1, 7);
    EXPECT_EQ(setup.GetSlotTeam(1), 5);
    EXPECT_EQ(setup.GetSlotColor(1), 7);
    EXPECT_EQ(setup.GetDetails().FindBadField(), nullptr);
}

}  // namespace

namespace {

// The shipped first mission in the build's data folder.
class SetupMapTest : public SetupChangesTest {
protected:
    void SetUp() override {
        SetupChangesTest::SetUp();
        // The folder must be remembered before it is changed, since the working directory belongs
        // to the whole process and later tests depend on it.
        ASSERT_NE(getcwd(m_previous, sizeof m_previous), nullptr);
        ASSERT_EQ(chdir(PALISADE_DATA_DIR), 0);
        m_data = std::make_unique<LFileSystem>("");
        // The former global is kept so that TearDown can put it back.
        m_savedFs = g_pDataFileSystem;
        g_pDataFileSystem = m_data.get();
    }
    void TearDown() override {
        // The global is put back before the file system is destroyed; the other way round it would
        // point to a dead object for a moment.
        g_pDataFileSystem = m_savedFs;
        m_data.reset();
        // EXPECT and not ASSERT, so that the base fixture's cleanup still runs if the return
        // fails.
        EXPECT_EQ(chdir(m_previous), 0);
        SetupChangesTest::TearDown();
    }
    char m_previous[4096] = {};
    std::unique_ptr<LFileSystem> m_data;
    LFileSystem* m_savedFs = nullptr;
};

TEST_F(SetupMapTest, RandomMapAndMapFileReloadTheDescriptorOnTheHost) {
    GameSetup setup(nullptr, true, 0, 0);
    // No map has been named yet, so a host's setup comes with a default map's descriptor from the
    // start.
    ASSERT_NE(setup.GetMapDescriptor(), nullptr);
    EXPECT_EQ(setup.GetPlayerLimit(), 2);
    // Written directly, so that the 0 found below shows that switching to a random map gives up
    // chosen start locations.
    setup.GetDetails().m_slots[0].m_team = 1;

    setup.SetRandomMap(true);
    ASSERT_NE(setup.GetMapDescriptor(), nullptr);  // the default map stands in
    EXPECT_EQ(setup.GetPlayerLimit(), 2);          // held to its two start locations
    EXPECT_STREQ(setup.GetMapName(), NetLookupText("GUI_RANDOM_MAP"));
    EXPECT_EQ(setup.GetStartLocationsChosen(), 0);
    EXPECT_EQ(setup.GetDetails().m_startLocationMode, 0);
    EXPECT_EQ(setup.GetDetails().m_slots[0].m_team, 0);
    EXPECT_STREQ(setup.GetMapFileName(), "RandomMap.sol");

    setup.SetMapFile("no_such_map.sol");
    EXPECT_FALSE(setup.IsRandomMap());
    // A file that cannot be found leaves no descriptor, not the former one, and the player limit
    // goes back to the 8 that holds without a map.
    EXPECT_EQ(setup.GetMapDescriptor(), nullptr);
    EXPECT_EQ(setup.GetPlayerLimit(), 8);
    // Naming a map that exists after the failed one brings a descriptor back, and the displayed
    // name then comes from it.
    setup.SetMapFile("kld_mp04_test_map.sol");
    ASSERT_NE(setup.GetMapDescriptor(), nullptr);
    EXPECT_STREQ(setup.GetMapName(), setup.GetMapDescriptor()->GetDisplayName());
    EXPECT_TRUE(setup.GetDetails().m_mapReloaded);
}

}  // namespace
