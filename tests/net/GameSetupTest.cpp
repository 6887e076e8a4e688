/*
 * Checks the game set-up record and the rules around it: its byte image, its reader's refusals,
 * the slot and option setters, and the decision to launch. Tests build a GameSetup, arrange its
 * details directly or through the setters, then look at the answers or at the written image by
 * offset. Answers also depend on process-wide state: the service hooks, the command line and two
 * configuration variables, which the fixture puts back after each test. Hooks and command line
 * therefore have to be set before the call that consults them, and for constructor defaults before
 * the record is made.
 */
#include "net/GameSetup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/LConfigValue.h"
#include "net/TransportLocal.h"
#include "services/Cmdline.h"

namespace {

using Image = std::vector<uint8_t>;

// Assembles a little-endian value byte by byte, so neither the machine's byte order nor the
// alignment of the offset matters. The bytes fe ff ff ff give -2. Widening to uint32_t before
// shifting keeps a high top byte from overflowing a signed int.
int32_t I32At(const Image& b, size_t at) {
    return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                   uint32_t(b[at + 3]) << 24);
}

// Copies the bit pattern instead of casting the pointer, which would break the aliasing rules.
float F32At(const Image& b, size_t at) {
    const uint32_t u = uint32_t(I32At(b, at));
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// The buffer starts as 0xcd and not 0, so a byte that Write skips shows up as 0xcd where a test
// expects 0, instead of passing by luck.
Image WriteImage(const GameSetupDetails& d) {
    Image b(GameSetupDetails::kSize, 0xcd);
    d.Write(b.data());
    return b;
}

// The slot table starts at byte 276 with 76 bytes a slot. Field 48 of slot 7 is at 276 + 532 + 48
// = 856, and the eight slots end at 884, where the debug flags begin.
size_t SlotAt(int slot, size_t field) { return 276 + 76 * size_t(slot) + field; }

// Restores the process-wide hooks and command line a test changes.
class GameSetupTest : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so a test that stops early does not leak its hooks into
    // the next. The command line goes back to the saved pointer, while the two configuration
    // variables go to fixed values, 0 and 1.
    void TearDown() override {
        GetNetSetupServices() = NetSetupServices();
        g_pCmdline = m_savedCmdline;
        cfg_HARDCORE_SYNC = 0;
        g_checkingCRC = 1;
    }

    // The global pointer refers to a member of the fixture, so it must not outlive the test;
    // TearDown replaces it in time.
    void UseCommandLine(const char* text) {
        m_cmdline.Parse(text);
        g_pCmdline = &m_cmdline;
    }

    // Writes straight into the record, past the setters' rules on occupied slots, taken colours
    // and who may change what, so a test can arrange states the setters would refuse. Arguments
    // left out reset their field to 0; race, node id, ready flag and the check statuses keep what
    // they had.
    static void SetSlot(GameSetup& s, int slot, int32_t type, int32_t team = 0, int32_t color = 0,
                        int32_t side = 0, int32_t group = 0) {
        SetupSlot& r = s.GetDetails().m_slots[slot];
        r.m_type = type;
        r.m_team = team;
        r.m_color = color;
        r.m_side = side;
        r.m_group = group;
    }

    Cmdline m_cmdline;
    // Initialised when the fixture is constructed, before the test body can swap the pointer.
    Cmdline* m_savedCmdline = g_pCmdline;
};

TEST_F(GameSetupTest, NewRecordWritesTheDocumentedDefaultsAtTheirOffsets) {
    // Options on a command line change the defaults, so the test runs without one.
    g_pCmdline = nullptr;
    GameSetup setup(nullptr, true, 0, 0);
    const Image b = WriteImage(setup.GetDetails());

    struct Int {
        size_t at;
        int32_t value;
    };
    const Int ints[] = {{32, 0},  {36, 0},   {184, 0},     {188, 0}, {192, 0}, {196, 0}, {200, 4},
                        {204, 0}, {208, 30}, {212, -1},    {216, 8}, {220, 9}, {236, 3}, {244, 1},
                        {248, 3}, {252, 0},  {260, 10000}, {264, 2}, {268, 0}, {272, 2}, {916, 0}};
    for (const Int& f : ints) EXPECT_EQ(I32At(b, f.at), f.value) << "int at " << f.at;

    struct Byte {
        size_t at;
        uint8_t value;
    };
    // Bytes 32 to 35 are the int at 32 looked at singly. The flags from 172 on are one byte each,
    // so an int comparison would mix four of them.
    const Byte bytes[] = {{32, 0},  {33, 0},  {34, 0},  {35, 0},  {172, 1}, {173, 1}, {174, 0},
                          {175, 1}, {176, 1}, {177, 0}, {178, 0}, {179, 1}, {180, 0}, {181, 0},
                          {182, 1}, {183, 0}, {224, 0}, {225, 1}, {226, 0}, {227, 1}, {240, 0},
                          {241, 1}, {242, 0}, {243, 0}, {256, 0}, {257, 0}, {258, 0}, {259, 0}};
    for (const Byte& f : bytes) EXPECT_EQ(b[f.at], f.value) << "byte at " << f.at;

    EXPECT_FLOAT_EQ(F32At(b, 228), 1.0f);
    EXPECT_FLOAT_EQ(F32At(b, 232), 1.0f);
    EXPECT_FLOAT_EQ(F32At(b, 904), 0.3f);
    EXPECT_FLOAT_EQ(F32At(b, 908), 1.0f);
    EXPECT_FLOAT_EQ(F32At(b, 912), 1.0f);
    EXPECT_STREQ(reinterpret_cast<const char*>(&b[44]), "kld_mp04_test_map.sol");
    EXPECT_STREQ(reinterpret_cast<const char*>(&b[76]), "Unnamed Game");
    // The constructor's map change finds no map here (no data file system):
    // the display name is the random-map text, untranslated its key.
    EXPECT_STREQ(reinterpret_cast<const char*>(&b[108]), "GUI_RANDOM_MAP");
    for (size_t i = 884; i < 904; ++i) EXPECT_EQ(b[i], 0) << "debug flag " << i - 884;

    for (int slot = 0; slot < 8; ++slot) {
        EXPECT_EQ(I32At(b, SlotAt(slot, 12)), 100);
        // Slots 0 to 7 get sides 1 to 8; with eight slots the remainder by 9 does not come into
        // play.
        EXPECT_EQ(I32At(b, SlotAt(slot, 16)), slot % 9 + 1) << "default side";
        EXPECT_EQ(I32At(b, SlotAt(slot, 48)), 0);
        const int32_t status = slot == 0 ? 1 : 2;  // the host slot is known to match
        EXPECT_EQ(I32At(b, SlotAt(slot, 52)), status);
        EXPECT_EQ(I32At(b, SlotAt(slot, 56)), status);
        EXPECT_EQ(b[SlotAt(slot, 64)], 0);
        EXPECT_EQ(b[SlotAt(slot, 72)], 0);
    }
    // Two fresh, distinct session and saved-game ids.
    EXPECT_FALSE(setup.GetSessionId().IsNull());
    EXPECT_NE(setup.GetSessionId(), *setup.GetSavedGameId());
    // The session id takes the first 16 bytes of the image, in the order in which the Guid stores
    // them.
    EXPECT_EQ(std::memcmp(&b[0], setup.GetSessionId().bytes, 16), 0);
}

TEST_F(GameSetupTest, SinglePlayerValuesLandAtTheOffsetsTheProgramUses) {
    // The mission start writes these fields; the instant-action file and the
    // set-up packet carry them at fixed offsets.
    GameSetup setup(nullptr, true, 0, 0);
    GameSetupDetails& d = setup.GetDetails();
    d.m_neutralTraders = true;
    d.m_option183 = false;
    d.m_singlePlayerSetting = true;
    d.m_valueMultiplier = 1.75f;
    d.m_option232 = 0.5f;
    d.m_option236 = 6;
    d.m_ghostDisplay = false;
    d.m_option176 = false;
    d.m_slots[0].m_type = SetupSlotType::Human;
    d.m_slots[0].m_team = 1;
    // Slot 7 is the last, so a wrong slot size shows up here seven times over, while slot 0 would
    // still look right.
    d.m_slots[7].m_type = SetupSlotType::ComputerMedium;
    d.m_slots[7].m_team = 8;
    d.m_slots[7].m_color = 5;
    d.m_slots[7].m_race = 2;
    d.m_slots[7].m_peerMask = 0xa5;
    // Element 3 lands at slot offset 44, directly before the type at 48, and the negative value
    // shows that the sign survives.
    d.m_slots[7].m_connection[3] = -2;
    const Image b = WriteImage(d);

    EXPECT_EQ(b[182], 1);
    EXPECT_EQ(b[183], 0);
    EXPECT_EQ(b[180], 1);
    EXPECT_FLOAT_EQ(F32At(b, 228), 1.75f);
    EXPECT_FLOAT_EQ(F32At(b, 232), 0.5f);
    EXPECT_EQ(I32At(b, 236), 6);
    EXPECT_EQ(b[175], 0);
    EXPECT_EQ(b[176], 0);
    EXPECT_EQ(I32At(b, SlotAt(0, 48)), 1);
    EXPECT_EQ(I32At(b, SlotAt(0, 4)), 1);
    EXPECT_EQ(I32At(b, SlotAt(7, 48)), 4);
    EXPECT_EQ(I32At(b, SlotAt(7, 4)), 8);
    EXPECT_EQ(I32At(b, SlotAt(7, 8)), 5);
    EXPECT_EQ(I32At(b, SlotAt(7, 28)), 2);
    EXPECT_EQ(I32At(b, SlotAt(7, 44)), -2);
    EXPECT_EQ(b[SlotAt(7, 72)], 0xa5);

    // The image reads back to the same image.
    GameSetupDetails back;
    ASSERT_TRUE(back.Read(b.data(), b.size()));
    // Comparing two images covers the fields that have no check of their own above: a value Read
    // drops or misplaces would make the second image differ.
    EXPECT_EQ(WriteImage(back), b);
}

TEST_F(GameSetupTest, DetailsReaderRefusesMalformedRecordsAndKeepsItsValues) {
    GameSetupDetails good;
    const Image base = WriteImage(good);

    struct Case {
        const char* what;
        size_t at;
        int32_t value;
    };
    // Each case spoils one field of an otherwise good image, mostly with the value just past an
    // end of its range, so the refusal can come from that field alone.
    const Case cases[] = {
        {"slot type 7", SlotAt(2, 48), 7},
        {"slot type -1", SlotAt(0, 48), -1},
        {"team 9", SlotAt(3, 4), 9},
        {"team -1", SlotAt(3, 4), -1},
        {"colour 9", SlotAt(5, 8), 9},
        {"colour -1", SlotAt(5, 8), -1},
        {"restored slot 8", SlotAt(1, 60), 8},
        {"game type 11", 252, 11},
        {"game type -1", 252, -1},
        {"player limit 9", 216, 9},
        {"team count 0", 220, 0},
    };
    GameSetupDetails target;
    // A marker: the image carries another seed, so a reader that stored the seed before finding
    // the bad field would overwrite the 77.
    target.m_seed = 77;
    for (const Case& c : cases) {
        Image bad = base;
        const uint32_t u = uint32_t(c.value);
        // Stores the value little-endian, as the image has it; -1 becomes four ff bytes.
        for (int i = 0; i < 4; ++i) bad[c.at + size_t(i)] = uint8_t(u >> (8 * i));
        EXPECT_FALSE(target.Read(bad.data(), bad.size())) << c.what;
        EXPECT_EQ(target.m_seed, 77) << c.what;
    }

    // Names with a path separator, a drive colon or a leading dot are refused, and so is one that
    // starts in the Save folder but climbs out of it with "..".
    const char* const badNames[] = {"..\\x.sol", "sol\\x.sol", "a/b.sol",
                                    ".hidden",   "c:x.sol",    "Save\\..\\x"};
    for (const char* name : badNames) {
        Image bad = base;
        // Clears the whole 32-byte field, up to the game name at 76, so that no tail of the
        // default map name follows the shorter test name.
        std::memset(&bad[44], 0, 32);
        std::memcpy(&bad[44], name, std::strlen(name));
        EXPECT_FALSE(target.Read(bad.data(), bad.size())) << name;
    }

    // One byte too few is refused, and so is a null pointer even with the right length.
    EXPECT_FALSE(target.Read(base.data(), base.size() - 1));
    EXPECT_FALSE(target.Read(nullptr, GameSetupDetails::kSize));

    // Unterminated texts are cut at their field's end; a save-folder name is fine.
    Image ok = base;
    // All 32 bytes are 'g' with no terminator, so the reader has to give up the last one: 31
    // characters remain. The map name's 15 bytes are 14 characters and the terminator, which hides
    // what is left of the old name.
    std::memset(&ok[76], 'g', 32);
    std::memcpy(&ok[44], "Save\\game1.sav", 15);
    ASSERT_TRUE(target.Read(ok.data(), ok.size()));
    EXPECT_EQ(std::strlen(target.m_gameName), 31u);
    EXPECT_STREQ(target.m_mapFile, "Save\\game1.sav");
}

TEST_F(GameSetupTest, RaceRangeFollowsTheRaceCountOnceRacesExist) {
    // With three races the numbers 0 to 2 are real and 3 stands for the random race, so 3 is the
    // highest value the reader takes and 4 is refused.
    GetNetSetupServices().raceCount = [] { return int32_t(3); };
    GameSetupDetails d;
    d.m_slots[4].m_race = 3;  // the random race
    Image b = WriteImage(d);
    GameSetupDetails target;
    EXPECT_TRUE(target.Read(b.data(), b.size()));
    d.m_slots[4].m_race = 4;
    b = WriteImage(d);
    EXPECT_FALSE(target.Read(b.data(), b.size()));
}

TEST_F(GameSetupTest, RandomMapReportsTeamsAndTheRandomMapFile) {
    GameSetup setup(nullptr, true, 0, 0);
    GameSetupDetails& d = setup.GetDetails();
    d.m_gameType = GAMETYPE_ALLIANCES;
    std::strcpy(d.m_mapFile, "big.sol");
    EXPECT_EQ(setup.GetGameType(), GAMETYPE_ALLIANCES);
    EXPECT_FALSE(setup.IsNotAlliancesGame());
    EXPECT_STREQ(setup.GetMapFileName(), "big.sol");

    // The stored type stays Alliances; the random map only changes what the getters report, which
    // is type 0, Teams.
    d.m_randomMap = true;
    EXPECT_EQ(setup.GetGameType(), 0);
    EXPECT_TRUE(setup.IsNotAlliancesGame());
    EXPECT_STREQ(setup.GetMapFileName(), "RandomMap.sol");

    // The random-map flag is still set here, and a saved game's name wins over it.
    std::strcpy(d.m_mapFile, "save\\x.sav");
    EXPECT_TRUE(setup.IsSaveMapFile());
    EXPECT_STREQ(setup.GetMapFileName(), "save\\x.sav");

    d.m_randomMap = false;
    d.m_gameType = GAMETYPE_ASSAULT;
    EXPECT_EQ(setup.GetRaceSource(), 3);
    d.m_gameType = GAMETYPE_COLLECT;
    EXPECT_EQ(setup.GetRaceSource(), 1);
}

TEST_F(GameSetupTest, FreeColoursAndTeamsIgnoreObserversAndEmptySlots) {
    GameSetup setup(nullptr, true, 0, 0);
    // Eight computers hold colours 1 to 8, so nothing is free and the answer is 0, which stands
    // for no colour.
    for (int i = 0; i < 8; ++i) SetSlot(setup, i, SetupSlotType::ComputerEasy, 0, i + 1);
    EXPECT_EQ(setup.FindFreeColor(), 0);
    // The observer's record still holds 4, yet colour 4 counts as free and the slot's own colour
    // reads as 0.
    SetSlot(setup, 3, SetupSlotType::Observer, 2, 4);
    EXPECT_EQ(setup.FindFreeColor(), 4);
    EXPECT_FALSE(setup.IsColorInUse(4));
    EXPECT_FALSE(setup.IsColorInUse(0));
    EXPECT_EQ(setup.GetSlotColor(3), 0) << "an observer has no colour";

    MPMapDescriptor fourPlayers;
    fourPlayers.SetStartLocations(4);
    setup.SetMapDescriptor(&fourPlayers);
    for (int i = 0; i < 8; ++i) SetSlot(setup, i, SetupSlotType::Empty);
    // Teams 1 to 4 are taken on a four-player map, so the answer is 0 although no slot holds teams
    // 5 to 8: the search ends at the map's player count.
    for (int i = 0; i < 4; ++i) SetSlot(setup, i, SetupSlotType::Human, i + 1);
    EXPECT_EQ(setup.FindFreeTeam(), 0);
    SetSlot(setup, 2, SetupSlotType::Observer, 3);
    EXPECT_EQ(setup.FindFreeTeam(), 3);
    // Two different questions: a team is in use when a player holds it, but it is unused when no
    // slot at all holds the number. Team 3, held by an observer, is neither.
    EXPECT_FALSE(setup.IsTeamInUse(3));
    EXPECT_FALSE(setup.IsTeamUnused(3)) << "an observer slot still holds the value";
    EXPECT_FALSE(setup.IsTeamInUse(0));

    setup.SetMapDescriptor(nullptr);
    // Without a map descriptor the player count falls back to 8. The free team is still 3, the
    // lowest one, and not 5.
    EXPECT_EQ(setup.GetMapPlayerCount(), 8);
    EXPECT_EQ(setup.FindFreeTeam(), 3);
}

TEST_F(GameSetupTest, GroupsShareOneStartLocation) {
    GameSetup setup(nullptr, true, 0, 0);
    // Slots 0 and 1 form group 5 and need one place between them. Group 0 means no group, so slots
    // 2 and 3 stand for themselves.
    SetSlot(setup, 0, SetupSlotType::Human, 1, 1, 1, 5);
    SetSlot(setup, 1, SetupSlotType::Human, 1, 1, 1, 5);
    SetSlot(setup, 2, SetupSlotType::Human, 2, 2, 2, 0);
    SetSlot(setup, 3, SetupSlotType::ComputerHard, 3, 3, 3, 0);
    SetSlot(setup, 4, SetupSlotType::Observer, 0, 0, 0, 0);
    EXPECT_TRUE(setup.IsPrimarySlotOfGroup(0));
    EXPECT_FALSE(setup.IsPrimarySlotOfGroup(1));
    EXPECT_TRUE(setup.IsPrimarySlotOfGroup(2));
    EXPECT_TRUE(setup.IsPrimarySlotOfGroup(-1));
    // Four players are seated, the observer not counted. The humans make two groups, slots 0 and 1
    // together and slot 2. The places needed are three: group 5, slot 2 and slot 3.
    EXPECT_EQ(setup.CountOccupied(), 4);
    EXPECT_EQ(setup.CountComputers(), 1);
    EXPECT_EQ(setup.CountHumanGroups(), 2);
    EXPECT_EQ(setup.FreeStartLocations(), 8 - 3);
    EXPECT_EQ(setup.CountDistinctTeams(), 3);

    // The map's player count and the player limit bound the free places.
    MPMapDescriptor twoPlayers;
    twoPlayers.SetStartLocations(2);
    setup.SetMapDescriptor(&twoPlayers);
    // Two places less the three needed gives -1: the result is not cut off at 0, so callers have
    // to expect a negative number.
    EXPECT_EQ(setup.FreeStartLocations(), -1);
    setup.SetMapDescriptor(nullptr);
    setup.GetDetails().m_playerLimit = 3;
    // A limit of 3 is used up by the three groups, so the game is full and no empty slot is
    // offered although slots 5 to 7 are empty.
    EXPECT_EQ(setup.FreeStartLocations(), 0);
    EXPECT_EQ(setup.FirstEmptySlot(), -1);
    EXPECT_TRUE(setup.IsFull());
    setup.GetDetails().m_playerLimit = 8;
    EXPECT_EQ(setup.FirstEmptySlot(), 5);

    // The statistics table decides which team a slot counts for.
    GetNetSetupServices().statsTeamOfSlot = [](int32_t) { return int32_t(1); };
    EXPECT_EQ(setup.CountDistinctTeams(), 1);
}

TEST_F(GameSetupTest, HasTwoSidesByGameType) {
    struct Case {
        int32_t gameType;
        bool randomMap;
        bool humanPresent;
        bool sidesDiffer;
        bool expected;
    };
    // Teams and CTF compare the players' sides. Alliances passes without that, and Mission and
    // PlanetConquer pass with a human present. Mission without a human fails even when the sides
    // differ. On a random map the type counts as Teams, so the Mission and Alliances rows with
    // equal sides fail.
    const Case cases[] = {
        {GAMETYPE_TEAMS, false, true, true, true},       {GAMETYPE_TEAMS, false, true, false, false},
        {GAMETYPE_ALLIANCES, false, false, false, true}, {GAMETYPE_MISSION, false, true, false, true},
        {GAMETYPE_MISSION, false, false, true, false},   {GAMETYPE_PLANETCONQUER, false, true, false, true},
        {GAMETYPE_MISSION, true, true, false, false},    {GAMETYPE_ALLIANCES, true, true, false, false},
        {GAMETYPE_CTF, false, true, true, true},
    };
    for (const Case& c : cases) {
        GameSetup setup(nullptr, true, 0, 0);
        setup.GetDetails().m_gameType = c.gameType;
        setup.GetDetails().m_randomMap = c.randomMap;
        SetSlot(setup, 0, c.humanPresent ? SetupSlotType::Human : SetupSlotType::ComputerEasy, 1, 1, 1);
        SetSlot(setup, 1, SetupSlotType::ComputerEasy, 2, 2, c.sidesDiffer ? 2 : 1);
        // An observer's side never makes a second side.
        SetSlot(setup, 2, SetupSlotType::Observer, 0, 0, 7);
        EXPECT_EQ(setup.HasTwoSides(), c.expected)
            << "type " << c.gameType << " random " << c.randomMap << " human " << c.humanPresent;
    }
}

TEST_F(GameSetupTest, ComputersAndRacesFollowTheGameType) {
    // Indexed by the game type's number, so the entries have to stay in the order of the types.
    const bool computers[kGameTypeCount] = {true,  false, true, true, false, false,
                                            false, false, true, true, true};
    g_pCmdline = nullptr;
    GameSetup setup(nullptr, true, 0, 0);
    for (int32_t t = 0; t < kGameTypeCount; ++t) {
        setup.GetDetails().m_gameType = t;
        EXPECT_EQ(setup.CanComputersPlay(), computers[t]) << GameTypeName(t);
    }
    // CTF allows no computers, but on a random map it is treated as Teams, which does. The
    // explicit ban then overrides that, and -allowai on the command line overrides the ban.
    setup.GetDetails().m_gameType = GAMETYPE_CTF;
    setup.GetDetails().m_randomMap = true;
    EXPECT_TRUE(setup.CanComputersPlay());
    setup.GetDetails().m_computersForbidden = true;
    EXPECT_FALSE(setup.CanComputersPlay());
    UseCommandLine("-allowai");
    EXPECT_TRUE(setup.CanComputersPlay());

    // Races 0..2 exist (3 is random); race 1 may do nothing special.
    GetNetSetupServices().raceCount = [] { return int32_t(3); };
    // Defend has no hook of its own here; it is judged by the one for colonisation.
    GetNetSetupServices().raceCanPlayCaptureTheFlag = [](int32_t r) { return r != 1; };
    GetNetSetupServices().raceCanPlayCollectAurex = [](int32_t r) { return r != 1; };
    GetNetSetupServices().raceCanPlayColonize = [](int32_t r) { return r != 1; };
    setup.GetDetails().m_randomMap = false;
    EXPECT_EQ(setup.GetRandomRace(), 3);
    for (int32_t t : {GAMETYPE_CTF, GAMETYPE_COLLECT, GAMETYPE_COLONIZE, GAMETYPE_DEFEND}) {
        setup.GetDetails().m_gameType = t;
        EXPECT_FALSE(setup.IsRaceAllowed(1)) << GameTypeName(t);
        EXPECT_TRUE(setup.IsRaceAllowed(0)) << GameTypeName(t);
        EXPECT_TRUE(setup.IsRaceAllowed(3)) << "random race, " << GameTypeName(t);
    }
    // These types consult none of the three hooks, so race 1 is allowed again.
    for (int32_t t : {GAMETYPE_TEAMS, GAMETYPE_ASSAULT, GAMETYPE_ESCORT}) {
        setup.GetDetails().m_gameType = t;
        EXPECT_TRUE(setup.IsRaceAllowed(1)) << GameTypeName(t);
    }
}

TEST_F(GameSetupTest, SlotStatusesAndReadiness) {
    GameSetup setup(nullptr, true, 0, 0);
    struct Case {
        int32_t version, map, assetState;
        bool assetsOk, notChecking;
    };
    // In the combined state a 0 in either status wins, then a 2, and 1 needs both to be 1. So 0/2
    // gives 0, yet the slot is still checking, because its map status is 2.
    const Case cases[] = {
        {1, 1, 1, true, true},  {0, 2, 0, false, false}, {2, 1, 2, false, false},
        {1, 0, 0, false, true}, {2, 2, 2, false, false},
    };
    for (const Case& c : cases) {
        SetSlot(setup, 1, SetupSlotType::Human);
        setup.GetDetails().m_slots[1].m_versionStatus = c.version;
        setup.GetDetails().m_slots[1].m_mapStatus = c.map;
        EXPECT_EQ(setup.GetSlotAssetState(1), c.assetState) << c.version << "/" << c.map;
        EXPECT_EQ(setup.IsSlotAssetsOk(1), c.assetsOk) << c.version << "/" << c.map;
        EXPECT_EQ(setup.IsSlotNotChecking(1), c.notChecking) << c.version << "/" << c.map;
        // The statuses are left as they were; a computer has no files to compare, so its slot
        // passes whatever they say.
        SetSlot(setup, 1, SetupSlotType::ComputerEasy);
        EXPECT_TRUE(setup.IsSlotAssetsOk(1));
        EXPECT_TRUE(setup.IsSlotNotChecking(1));
    }
    // An index outside 0 to 7 is answered like an empty slot: unchecked, but not something that
    // holds up the others.
    EXPECT_EQ(setup.GetSlotAssetState(8), 2);
    EXPECT_EQ(setup.GetSlotVersionStatus(-1), 2);
    EXPECT_TRUE(setup.IsSlotAssetsOk(8));
    EXPECT_TRUE(setup.IsSlotEmpty(8));
    EXPECT_EQ(setup.GetSlotTeam(8), 0);
    EXPECT_EQ(setup.GetSlotPeerMask(8), 0);

    SetSlot(setup, 0, SetupSlotType::Human);
    SetSlot(setup, 1, SetupSlotType::Human);
    setup.GetDetails().m_slots[1].m_peerMask = 0x01;
    // The getter adds the slot's own bit: 0x01 | 1 << 1 = 0x03.
    EXPECT_EQ(setup.GetSlotPeerMask(1), 0x03);
    setup.GetDetails().m_slots[1].m_ready = true;
    // The host in slot 0 is not ready yet; the joiners' question leaves him out, the other one
    // does not.
    EXPECT_TRUE(setup.AllJoinersReady());
    EXPECT_FALSE(setup.AllHumansReady());
    setup.GetDetails().m_slots[0].m_ready = true;
    EXPECT_TRUE(setup.AllHumansReady());
    setup.GetDetails().m_slots[1].m_nodeId = 0x0a000002;
    EXPECT_EQ(setup.FindSlotOfNode(0x0a000002), 1);
    EXPECT_EQ(setup.FindSlotOfNode(0x0a000003), -1);

    // A change that concerns the players' choices asks everyone again.
    EXPECT_FALSE(setup.HasChanged());
    setup.ClearDirty();
    setup.MarkChanged(false);
    EXPECT_TRUE(setup.IsDirty());
    EXPECT_TRUE(setup.AllHumansReady());
    // Asking clears the answer, so of two calls in a row the second gives false. The dirty flag is
    // separate and is cleared by ClearDirty.
    EXPECT_TRUE(setup.HasChanged());
    EXPECT_FALSE(setup.HasChanged());
    setup.MarkChanged(true);
    EXPECT_FALSE(setup.GetSlotReady(0));
    EXPECT_FALSE(setup.GetSlotReady(1));
    // Both calls of MarkChanged counted, the one that kept the ready flags as well as the one that
    // cleared them.
    EXPECT_EQ(setup.GetDetails().m_changeCounter, 2);

    GameSetup joiner(nullptr, false, 2, 0);
    EXPECT_FALSE(joiner.IsHost());
    // A joiner's copy follows the host's, so marking it does not make it dirty.
    joiner.MarkChanged(true);
    EXPECT_FALSE(joiner.IsDirty());
}

TEST_F(GameSetupTest, DebugFlagsAndSeedComeFromTheCommandLine) {
    // Has to be set before the constructor, which takes the map file from it. The argument without
    // a dash becomes that name, and as no such map is found here the display name stays the
    // random-map text.
    UseCommandLine("-sync_weapon -sync_fixed_gamecycle -nodeepspace game1.sol");
    GameSetup setup(nullptr, true, 0, 0);
    EXPECT_TRUE(setup.GetDebugFlag(Cmdline::SYNC)) << "any of flags 2..12 sets SYNC";
    EXPECT_TRUE(setup.GetDebugFlag(Cmdline::SYNC_WEAPON));
    EXPECT_FALSE(setup.GetDebugFlag(Cmdline::SYNC_AI));
    EXPECT_FALSE(setup.GetDebugFlag(20));
    EXPECT_EQ(setup.GetSeed(), 453);
    EXPECT_EQ(setup.GetMapHeightMode(), 1);
    EXPECT_STREQ(setup.GetDetails().m_mapFile, "game1.sol");
    EXPECT_STREQ(setup.GetMapName(), "GUI_RANDOM_MAP");

    cfg_HARDCORE_SYNC = 1;
    GameSetup hardcore(nullptr, true, 0, 0);
    // The configuration variable switches on the run of flags from SYNC_AI to SYNC_MOTION, though
    // the command line, still in place, names just two of them. SYNC_FILE_30MB lies outside the
    // run.
    for (int i = Cmdline::SYNC_AI; i <= Cmdline::SYNC_MOTION; ++i) EXPECT_TRUE(hardcore.GetDebugFlag(i)) << i;
    EXPECT_FALSE(hardcore.GetDebugFlag(Cmdline::SYNC_FILE_30MB));
}

TEST_F(GameSetupTest, SlotNamesForComputersAndEmptySlots) {
    // The hook knows a single key and answers null for the others, so the names that follow show
    // the fallback: a text without a translation appears as its key.
    GetNetSetupServices().lookupText = [](const char* key) -> const char* {
        return std::strcmp(key, "Computer Hard") == 0 ? "Hard AI" : nullptr;
    };
    GameSetup setup(nullptr, true, 0, 0);
    SetSlot(setup, 3, SetupSlotType::ComputerHard);
    SetSlot(setup, 4, SetupSlotType::ComputerNeural);
    EXPECT_STREQ(setup.GetSlotPlayerName(3).c_str(), "Hard AI");
    EXPECT_STREQ(setup.GetSlotPlayerName(4).c_str(), "Computer Neural");
    EXPECT_STREQ(setup.GetSlotPlayerName(5).c_str(), "Empty");
    EXPECT_STREQ(setup.GetSlotPlayerName(9).c_str(), "Empty");
    EXPECT_FALSE(setup.IsNameInUse("Hard AI")) << "only human slots hold player names";
}

// Player names by node, as a network transport knows them.
class NamedTransport : public TransportLocal {
public:
    LStr GetPlayerName(int32_t node) const override { return LStr(node == 7 ? "Vega" : "Rigel"); }
};

TEST_F(GameSetupTest, HumanNamesComeFromTheTransportAndStayAfterLaunch) {
    NamedTransport transport;
    // Slot 0 is the local player's, so its name is the one set here and does not go through
    // GetPlayerName, which would answer "Rigel".
    transport.SetPlayer("Me", "", "", 0, 0);
    GameSetup setup(&transport, true, 0, 0);
    SetSlot(setup, 0, SetupSlotType::Human);
    SetSlot(setup, 2, SetupSlotType::Observer);
    setup.GetDetails().m_slots[2].m_nodeId = 7;
    EXPECT_STREQ(setup.GetSlotPlayerName(0).c_str(), "Me");
    EXPECT_STREQ(setup.GetSlotPlayerName(2).c_str(), "Vega");
    EXPECT_TRUE(setup.IsNameInUse("Vega"));
    EXPECT_TRUE(setup.IsNameInUse("Me"));
    EXPECT_FALSE(setup.IsNameInUse("Rigel"));

    // Node 9 would be named "Rigel", so "Vega" can only be the name kept from the earlier lookup.
    // Once the record is no longer launched, the transport is asked again.
    setup.GetDetails().m_slots[2].m_nodeId = 9;
    setup.GetDetails().m_launched = true;
    EXPECT_STREQ(setup.GetSlotPlayerName(2).c_str(), "Vega") << "a departed player keeps his name";
    setup.GetDetails().m_launched = false;
    EXPECT_STREQ(setup.GetSlotPlayerName(2).c_str(), "Rigel");
}

TEST_F(GameSetupTest, SlotTypeChangesFollowTheOccupancyRules) {
    struct Case {
        const char* what;
        int32_t from, to, want;
        bool observers;
    };
    // An occupied slot has to be emptied before it goes from a person to a computer or back;
    // observer to human is allowed directly, since the same person stays. A refused change leaves
    // the old type.
    const Case cases[] = {
        {"a human takes an empty slot", SetupSlotType::Empty, SetupSlotType::Human, SetupSlotType::Human,
         false},
        {"a computer takes an empty slot", SetupSlotType::Empty, SetupSlotType::ComputerHard,
         SetupSlotType::ComputerHard, false},
        {"human to computer needs an empty slot first", SetupSlotType::Human, SetupSlotType::ComputerEasy,
         SetupSlotType::Human, false},
        {"observer to computer needs an empty slot first", SetupSlotType::Observer,
         SetupSlotType::ComputerEasy, SetupSlotType::Observer, true},
        {"computer to human needs an empty slot first", SetupSlotType::ComputerMedium, SetupSlotType::Human,
         SetupSlotType::ComputerMedium, false},
        {"a computer leaves", SetupSlotType::ComputerMedium, SetupSlotType::Empty, SetupSlotType::Empty,
         false},
        {"no observer unless allowed", SetupSlotType::Empty, SetupSlotType::Observer, SetupSlotType::Empty,
         false},
        {"an observer when allowed", SetupSlotType::Empty, SetupSlotType::Observer, SetupSlotType::Observer,
         true},
        {"an observer sits down to play", SetupSlotType::Observer, SetupSlotType::Human, SetupSlotType::Human,
         true},
        {"no such type", SetupSlotType::Empty, 7, SetupSlotType::Empty, false},
        {"no negative type", SetupSlotType::Human, -1, SetupSlotType::Human, false},
    };
    for (const Case& c : cases) {
        GameSetup setup(nullptr, true, 0, 0);
        setup.GetDetails().m_observersAllowed = c.observers;
        // Puts the slot in its starting type directly, with group 5 as a marker: a refused change
        // keeps the 5, an accepted one resets it to 0.
        SetSlot(setup, 2, c.from, 3, 4, 1, 5);
        setup.SetSlotType(2, c.to);
        EXPECT_EQ(setup.GetSlotType(2), c.want) << c.what;
        EXPECT_EQ(setup.GetSlotGroup(2), c.want == c.from ? 5 : 0) << c.what << ": a change leaves the group";
    }

    GameSetup setup(nullptr, true, 0, 0);
    setup.GetDetails().m_gameType = GAMETYPE_CTF;
    setup.SetSlotType(1, SetupSlotType::ComputerEasy);
    EXPECT_EQ(setup.GetSlotType(1), SetupSlotType::Empty) << "CTF has no computer players";
    setup.SetSlotType(9, SetupSlotType::Human);  // a bad index is ignored
}

TEST_F(GameSetupTest, NewPlayersStartWithoutTeamAndCheckTheirMap) {
    // The last argument makes slot 1 the host's, so a rule that took slot 0 for the host would
    // fail below.
    GameSetup setup(nullptr, true, 0, 1);
    SetupSlot& host = setup.GetDetails().m_slots[1];
    SetupSlot& joiner = setup.GetDetails().m_slots[3];
    SetupSlot& computer = setup.GetDetails().m_slots[5];
    // Left over from an earlier occupant; seating a new player has to clear all three.
    joiner.m_team = 2;
    joiner.m_color = 6;
    joiner.m_ready = true;

    setup.SetSlotType(1, SetupSlotType::Human);
    setup.SetSlotType(3, SetupSlotType::Human);
    setup.SetSlotType(5, SetupSlotType::ComputerEasy);
    EXPECT_EQ(host.m_progress, 100) << "the host has the map";
    EXPECT_EQ(host.m_peerMask, 0xFF);
    EXPECT_EQ(joiner.m_progress, 0) << "a newcomer must still receive the map";
    // Bits 1 and 3, the host's slot and the newcomer's own: 0x02 | 0x08 = 0x0a.
    EXPECT_EQ(joiner.m_peerMask, (1 << 1) | (1 << 3)) << "a newcomer knows the host only";
    EXPECT_EQ(joiner.m_team, 0);
    EXPECT_EQ(joiner.m_color, 0);
    EXPECT_FALSE(joiner.m_ready) << "a slot change clears every ready flag";
    EXPECT_EQ(computer.m_progress, 100);
    EXPECT_EQ(computer.m_peerMask, 0xFF);
    EXPECT_TRUE(setup.IsDirty());
}

TEST_F(GameSetupTest, OptionAndSlotSettersKeepTheirRules) {
    GameSetup setup(nullptr, true, 0, 0);
    GameSetupDetails& d = setup.GetDetails();

    setup.SetGameName("A game name that is far longer than thirty-one characters");
    EXPECT_EQ(std::strlen(setup.GetGameName()), 31u);

    d.m_observersAllowed = true;
    SetSlot(setup, 4, SetupSlotType::Observer);
    // Ignored while an observer is seated, as that slot would then hold a type the options forbid.
    // The same call works once the slot is empty.
    setup.SetObserversAllowed(false);
    EXPECT_TRUE(setup.IsObserversAllowed()) << "an observer is seated";
    SetSlot(setup, 4, SetupSlotType::Empty);
    setup.SetObserversAllowed(false);
    EXPECT_FALSE(setup.IsObserversAllowed());

    // Start-location mode: {game type, random map, value} -> {word 244, word 248}.
    struct Mode {
        int32_t type;
        bool random;
        int32_t companionBefore, value, chosen, companion;
    };
    // In Teams, 0 clears both words, and 1 sets the companion to 3 if it was 0 but keeps a 2
    // already there. On a random map or in Assault a start location is compulsory, so a 0 is
    // turned into 1 and the companion stays.
    const Mode modes[] = {
        {GAMETYPE_TEAMS, false, 3, 0, 0, 0},   {GAMETYPE_TEAMS, false, 0, 1, 1, 3},
        {GAMETYPE_TEAMS, false, 2, 1, 1, 2},   {GAMETYPE_TEAMS, true, 3, 0, 1, 3},
        {GAMETYPE_ASSAULT, false, 3, 0, 1, 3}, {GAMETYPE_ASSAULT, false, 0, 1, 1, 3},
    };
    for (const Mode& m : modes) {
        d.m_gameType = m.type;
        d.m_randomMap = m.random;
        d.m_startLocationsChosen = 1;
        d.m_startLocationMode = m.companionBefore;
        setup.SetStartLocationMode(m.value);
        EXPECT_EQ(d.m_startLocationsChosen, m.chosen) << m.type << " " << m.value;
        EXPECT_EQ(d.m_startLocationMode, m.companion) << m.type << " " << m.value;
    }
    d.m_gameType = GAMETYPE_TEAMS;
    d.m_randomMap = false;

    SetSlot(setup, 0, SetupSlotType::Human);
    SetSlot(setup, 1, SetupSlotType::Human);
    setup.SetSlotColor(0, 3);
    setup.SetSlotColor(1, 3);
    EXPECT_EQ(setup.GetSlotColor(1), 0) << "colour 3 is taken";
    setup.SetSlotColor(1, 9);
    EXPECT_EQ(setup.GetSlotColor(1), 0) << "no colour 9";
    setup.SetSlotTeam(0, 2);
    setup.SetSlotTeam(1, 2);
    EXPECT_EQ(setup.GetSlotTeam(1), 0) << "team 2 is taken";
    // No map descriptor is set, so the player count is 8 and team 9 is out of range.
    setup.SetSlotTeam(1, 9);
    EXPECT_EQ(setup.GetSlotTeam(1), 0) << "above the map's player count";
    setup.SetSlotTeam(0, 0);
    EXPECT_EQ(setup.GetSlotTeam(0), 0) << "team 0 always fits";
    setup.SetSlotNodeId(1, 77);
    EXPECT_EQ(setup.GetSlotNodeId(1), 77);

    // A group follows the slot that changes.
    d.m_slots[0].m_group = 5;
    d.m_slots[1].m_group = 5;
    // Slot 0 had colour 3 and takes the 7 from its group partner. The shared colour is not refused
    // as taken within one group.
    setup.SetSlotColor(1, 7);
    EXPECT_EQ(setup.GetSlotColor(0), 7);

    d.m_launched = true;
    setup.SetGameName("After");
    setup.SetSlotColor(2, 5);
    setup.SetSlotNodeId(1, 1);
    setup.SetSlotType(3, SetupSlotType::Human);
    EXPECT_STRNE(setup.GetGameName(), "After");
    EXPECT_EQ(setup.GetSlotNodeId(1), 77);
    EXPECT_EQ(setup.GetSlotType(3), SetupSlotType::Empty) << "a launched record is closed";
}

TEST_F(GameSetupTest, AJoinerAsksTheHostInsteadOfChanging) {
    // This node sits in slot 2 and the host in slot 0. The setters leave the joiner's record
    // alone, since the host's answer is what may change it.
    GameSetup setup(nullptr, false, 2, 0);
    SetSlot(setup, 2, SetupSlotType::Human);
    setup.SetSlotColor(2, 4);
    setup.SetSlotTeam(2, 3);
    setup.SetSlotType(2, SetupSlotType::Empty);
    EXPECT_EQ(setup.GetSlotColor(2), 0);
    EXPECT_EQ(setup.GetSlotTeam(2), 0);
    EXPECT_EQ(setup.GetSlotType(2), SetupSlotType::Human);

    // Both statuses are still 2, and the version is judged before the map, so the version error
    // comes first. Curing one at a time brings out the map error, then success.
    EXPECT_EQ(setup.LocalReady(), LAUNCH_LOCAL_ASSETS_VERSION_BAD) << "nothing is checked yet";
    setup.GetDetails().m_slots[2].m_versionStatus = 1;
    EXPECT_EQ(setup.LocalReady(), LAUNCH_LOCAL_ASSETS_MAP_BAD);
    setup.GetDetails().m_slots[2].m_mapStatus = 1;
    // For a joiner this says that he may report himself ready; neither the ready flag nor the
    // launch follows from it here.
    EXPECT_EQ(setup.LocalReady(), LAUNCH_OK);
    EXPECT_FALSE(setup.GetSlotReady(2)) << "the host sets it";
    EXPECT_FALSE(setup.IsLaunched());
}

TEST_F(GameSetupTest, LaunchRules) {
    GetNetSetupServices().raceCount = [] { return 3; };  // race 3 is the random race
    GetNetSetupServices().raceCanPlayColonize = [](int32_t race) { return race != 1; };
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table must not capture anything; they
        // work on the set-up they are given.
        void (*arrange)(GameSetup&);
        int32_t want;
    };
    // Slot 0 is the host's; each case starts from a human host on side 1
    // with the random race.
    const Case cases[] = {
        {"alone", [](GameSetup&) {}, LAUNCH_HOST_NEED_MORE_PLAYERS},
        {"against a computer", [](GameSetup& s) { SetSlot(s, 1, SetupSlotType::ComputerEasy, 0, 0, 2); },
         LAUNCH_OK},
        {"a computer on the same side",
         [](GameSetup& s) { SetSlot(s, 1, SetupSlotType::ComputerEasy, 0, 0, 1); },
         LAUNCH_HOST_TWO_TEAMS_NEEDED},
        {"co-operative on one side",
         [](GameSetup& s) {
             s.GetDetails().m_gameType = GAMETYPE_COOPERATIVE;
             SetSlot(s, 1, SetupSlotType::ComputerEasy, 0, 0, 1);
         },
         LAUNCH_OK},
        {"a mission alone", [](GameSetup& s) { s.GetDetails().m_gameType = GAMETYPE_MISSION; }, LAUNCH_OK},
        {"more players than places",
         [](GameSetup& s) {
             // One place and two players needing one each leave -1 free, which is refused.
             s.GetDetails().m_playerLimit = 1;
             SetSlot(s, 1, SetupSlotType::ComputerEasy, 0, 0, 2);
         },
         LAUNCH_HOST_OVERLOADED},
        {"a restored game is exempt", [](GameSetup& s) { s.GetDetails().m_restoredGame = true; }, LAUNCH_OK},
        {"a race outside the colonisation set",
         [](GameSetup& s) {
             s.GetDetails().m_gameType = GAMETYPE_COLONIZE;
             // The hook above refuses race 1 alone, so the race has to be set; the random race 3
             // would pass.
             s.GetDetails().m_slots[0].m_race = 1;
         },
         LAUNCH_LOCAL_RACE_INVALID_FOR_COLONIZE},
        {"Defend uses the colonisation set",
         [](GameSetup& s) {
             // The colonisation hook is the only race rule installed, so this refusal shows that
             // Defend consults it.
             s.GetDetails().m_gameType = GAMETYPE_DEFEND;
             s.GetDetails().m_slots[0].m_race = 1;
         },
         LAUNCH_LOCAL_RACE_INVALID_FOR_DEFEND},
        {"Assault without a start location, own race",
         [](GameSetup& s) {
             s.GetDetails().m_gameType = GAMETYPE_ASSAULT;
             // The host has picked a race of his own but his team is still 0, which is what a
             // missing start location looks like in the record.
             s.GetDetails().m_slots[0].m_race = 0;
         },
         LAUNCH_LOCAL_ASSAULT_CHOSE_START_LOCATION},
        {"Assault with a joiner lacking a start location",
         [](GameSetup& s) {
             s.GetDetails().m_gameType = GAMETYPE_ASSAULT;
             // The host has his start location and the joiner is ready and checked, so the
             // joiner's team 0 is the one obstacle left.
             s.GetDetails().m_slots[0].m_team = 1;
             SetSlot(s, 1, SetupSlotType::Human, 0, 0, 2);
             s.GetDetails().m_slots[1].m_ready = true;
             s.GetDetails().m_slots[1].m_versionStatus = 1;
             s.GetDetails().m_slots[1].m_mapStatus = 1;
         },
         LAUNCH_HOST_ASSAULT_START_LOCATIONS_NEEDED},
        {"the host's map is bad", [](GameSetup& s) { s.GetDetails().m_slots[0].m_mapStatus = 0; },
         LAUNCH_LOCAL_ASSETS_MAP_BAD},
        {"the host's assets are bad", [](GameSetup& s) { s.GetDetails().m_slots[0].m_versionStatus = 0; },
         LAUNCH_LOCAL_ASSETS_VERSION_BAD},
        {"a joiner is not ready", [](GameSetup& s) { SetSlot(s, 1, SetupSlotType::Human, 0, 0, 2); },
         LAUNCH_HOST_JOINERS_NOT_READY},
        {"a ready joiner still checking",
         [](GameSetup& s) {
             SetSlot(s, 1, SetupSlotType::Human, 0, 0, 2);
             // Ready, but both statuses are still 2: being unchecked holds up the launch just as a
             // mismatch does.
             s.GetDetails().m_slots[1].m_ready = true;
         },
         LAUNCH_HOST_ASSETS_BAD},
        {"a ready, checked joiner",
         [](GameSetup& s) {
             SetSlot(s, 1, SetupSlotType::Human, 0, 0, 2);
             s.GetDetails().m_slots[1].m_ready = true;
             s.GetDetails().m_slots[1].m_versionStatus = 1;
             s.GetDetails().m_slots[1].m_mapStatus = 1;
         },
         LAUNCH_OK},
        {"unchecked assets with checking off",
         [](GameSetup& s) {
             g_checkingCRC = 0;
             s.GetDetails().m_slots[0].m_versionStatus = 2;
             SetSlot(s, 1, SetupSlotType::ComputerEasy, 0, 0, 2);
         },
         LAUNCH_OK},
    };
    for (const Case& c : cases) {
        // The last case switches the checking off, so it is switched on again before each case and
        // the table's order does not matter.
        g_checkingCRC = 1;
        GameSetup setup(nullptr, true, 0, 0);
        SetSlot(setup, 0, SetupSlotType::Human, 0, 0, 1);
        setup.GetDetails().m_slots[0].m_race = 3;
        // Runs last, so a case can overwrite the common start. The host's own statuses are 1 from
        // the constructor, which is why most cases need not set them.
        c.arrange(setup);
        EXPECT_EQ(setup.LocalReady(), c.want) << c.what;
        EXPECT_EQ(setup.IsLaunched(), c.want == LAUNCH_OK) << c.what;
        if (c.want == LAUNCH_HOST_JOINERS_NOT_READY && !setup.GetDetails().m_slots[1].m_ready) {
            EXPECT_FALSE(setup.GetSlotReady(0)) << c.what << ": the host stays not ready";
        }
    }
}

TEST_F(GameSetupTest, ALaunchGivesEveryPlayerATeamAndAMissionEveryPlayerAColour) {
    GameSetup setup(nullptr, true, 0, 0);
    SetSlot(setup, 0, SetupSlotType::Human, 0, 0, 1);
    SetSlot(setup, 1, SetupSlotType::ComputerEasy, 0, 0, 2);
    SetSlot(setup, 2, SetupSlotType::Observer);
    // Without these two lines the observer would still count as unchecked and the launch would be
    // refused.
    setup.GetDetails().m_slots[2].m_versionStatus = 1;  // an observer's data is checked too
    setup.GetDetails().m_slots[2].m_mapStatus = 1;
    setup.GetDetails().m_gameType = GAMETYPE_MISSION;
    ASSERT_EQ(setup.LocalReady(), LAUNCH_OK);
    // Both players came with team 0 and get the lowest free numbers in slot order, 1 and 2; the
    // colours are handed out the same way.
    EXPECT_EQ(setup.GetSlotTeam(0), 1);
    EXPECT_EQ(setup.GetSlotTeam(1), 2);
    EXPECT_EQ(setup.GetDetails().m_slots[2].m_team, 0) << "observers take no team";
    EXPECT_EQ(setup.GetSlotColor(0), 1);
    EXPECT_EQ(setup.GetSlotColor(1), 2);
    EXPECT_EQ(setup.LocalReady(), LAUNCH_OK) << "launched: nothing more happens";

    GameSetup teams(nullptr, true, 0, 0);
    SetSlot(teams, 0, SetupSlotType::Human, 0, 0, 1);
    SetSlot(teams, 1, SetupSlotType::ComputerEasy, 0, 0, 2);
    // Mode 0 turns start locations off, so the launch leaves the teams at 0. In the Teams type it
    // leaves the colours alone too.
    teams.SetStartLocationMode(0);
    ASSERT_EQ(teams.LocalReady(), LAUNCH_OK);
    EXPECT_EQ(teams.GetSlotTeam(0), 0) << "no start locations chosen";
    EXPECT_EQ(teams.GetSlotColor(0), 0) << "colours are the mission's";
}

TEST(GameSetupIds, NewGuidsAreRandomVersionFourIds) {
    const plat::Guid a = plat::NewGuid();
    const plat::Guid b = plat::NewGuid();
    EXPECT_NE(a, b);
    // The version digit is in byte 7 and not 6 because the third group is stored low byte first;
    // the text prints it high byte first. The top two bits of byte 8 are 10, the standard variant.
    EXPECT_EQ(a.bytes[7] >> 4, 4);
    EXPECT_EQ(a.bytes[8] & 0xc0, 0x80);
    const std::string text = plat::GuidToString(a);
    // 32 hexadecimal digits and four hyphens. Position 14 is the first digit of the third group: 8
    // + 1 + 4 + 1.
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[8], '-');
    EXPECT_EQ(text[14], '4') << "the version digit";
    EXPECT_LE(plat::GetLocalHostName(3).size(), 3u);
    for (const std::string& address : plat::GetLocalIPv4Addresses()) {
        int parts[4];
        char tail;
        EXPECT_EQ(
            std::sscanf(address.c_str(), "%d.%d.%d.%d%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail),
            4)
            << address;
    }
}

TEST(GameSetupNames, GameTypeAndDebugFlagTables) {
    EXPECT_STREQ(GameTypeName(0), "Teams");
    EXPECT_STREQ(GameTypeName(8), "PlanetConquer");
    EXPECT_STREQ(GameTypeName(10), "Escort");
    EXPECT_EQ(GameTypeName(11), nullptr);
    EXPECT_EQ(GameTypeName(-1), nullptr);
    for (int32_t i = 0; i < kGameTypeCount; ++i) EXPECT_EQ(GameTypeIndex(GameTypeName(i)), i);
    // An unknown name and a null both give 0, the number of Teams, so the result alone does not
    // tell a bad name from that type.
    EXPECT_EQ(GameTypeIndex("assault"), 0) << "names compare exactly";
    EXPECT_EQ(GameTypeIndex(nullptr), 0);
    EXPECT_STREQ(DebugFlagName(3), "SYNC_FIXED_GAMECYCLE");
    // 19 is the last of the 20 flags, which matches the 20 flag bytes at 884 to 903 of the image.
    EXPECT_STREQ(DebugFlagName(19), "SPARE_1");
    EXPECT_EQ(DebugFlagName(20), nullptr);
}

}  // namespace

// The peers' checksum comparison is a game rule: a settings file read with
// sim-affecting changes refused cannot switch it off.
TEST(GameSetupConfig, CheckingCrcIsSimAffecting) {
    // With the variable at 0 a launch passes on unchecked files, as the last launch case shows, so
    // peers must agree on it.
    EXPECT_TRUE(LConfigValue::IsSimAffecting("g_checkingCRC"));
}
