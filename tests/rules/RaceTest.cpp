/*
 * Checks how races are read from races.odf and the file each entry names, and how lookups, captain
 * names, music and the set-up rules answer from them. The fixture tests write small files into a
 * temporary tree, mount it, rebuild the item cache and only then open the races; one test runs on
 * the starter data instead. The loaded races, the service hooks and the item cache are global, so
 * each test has to undo what it installed. Race pointers are looked up afresh after CloseRaces.
 * Captain names depend on a shared cursor and a random order that RacesGameOpen sets from a seed.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "audio/SoundTables.h"
#include "core/LDataTypes.h"
#include "core/LFileSystem.h"
#include "net/GameSetup.h"
#include "net/MPMapDescriptor.h"
#include "rules/InstantActionServices.h"
#include "rules/Race.h"
#include "rules/RulesWiring.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/OdfId.h"
#include "services/ParameterDB.h"
#include "support/LogCapture.h"
#include "support/TempDataTree.h"
#include "support/StarterDataFolder.h"

namespace {

// The music table as the audio tables would answer: a row for every name
// that begins with "music_".
const DbMusicInfo* FakeMusicRow(const char* name) {
    static char kFile[] = "music.ogg";
    // The row is static because callers get a pointer to it. Every accepted name shares this one
    // row, so tests tell tracks apart by their RaceMusicEntry and not by the file name.
    static DbMusicInfo kRow = [] {
        DbMusicInfo row{};
        row.fileName = kFile;
        row.volume = 0.7f;
        row.looping = true;
        return row;
    }();
    // The 6 is the length of "music_", so only the prefix is compared: "music_a" finds the row and
    // "nothing" gives null.
    return std::strncmp(name, "music_", 6) == 0 ? &kRow : nullptr;
}

class RaceFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(m_tree.Open("palisade_races"));
        // Set before a test opens the races, so that their music names are looked up in the fake
        // table and no audio data is needed.
        GetRaceServices().findMusicRow = &FakeMusicRow;
    }
    void TearDown() override {
        // The races are closed while the item cache and the tree still exist; those two go
        // afterwards.
        CloseRaces();
        GetRaceServices().findMusicRow = nullptr;
        ItemCacheClear();
        m_tree.Close();
    }
    void Write(const std::string& path, const std::string& text) { m_tree.Write(path, text); }
    // Kept apart from SetUp because each test must write its files first. It may run again after
    // CloseRaces, which one test uses to imitate a fresh run.
    void Open() {
        m_tree.Mount();
        ItemCacheRebuild();
        OpenRaces();
    }
    // races.odf naming one file per entry.
    void WriteRaces(const std::vector<std::string>& bodies) {
        // The count and the keys come from the same list and so cannot disagree. Two bodies give
        // numberOfRaces = 2 with race0 = "r0.odf" and race1 = "r1.odf", and the position in the
        // list becomes the race's id.
        std::string list = "numberOfRaces = " + std::to_string(bodies.size()) + "\n";
        for (size_t i = 0; i < bodies.size(); ++i) {
            const std::string file = "r" + std::to_string(i) + ".odf";
            list += "race" + std::to_string(i) + " = \"" + file + "\"\n";
            Write("odf/other/" + file, bodies[i]);
        }
        Write("odf/other/races.odf", list);
    }
    // Taking names moves the cursor that all races share, so a call here also changes which name
    // another race gives next.
    static std::vector<std::string> Names(Race* race, int n) {
        std::vector<std::string> names;
        for (int i = 0; i < n; ++i) names.push_back(race->NextCaptainName());
        return names;
    }
    TempDataTree m_tree;
};

TEST(RaceData, StarterRacesLoad) {
    StarterDataFolder folder;
    // The sprite table and the textures further down are opened by relative paths, which works
    // only from inside the starter folder.
    ASSERT_TRUE(folder.Entered());
    {
        // The team colours have to be there before the races open, since concord's colour is
        // checked against entry 19 of them.
        ReadTeamColors();
        // The music rows as the game finds them: the audio tables' own.
        RegisterDataTypes();
        // The tables need this order: the types are registered, the headers read, the sound tables
        // created and then filled. The count check below stops the test early if no music row
        // arrived.
        DbDefHeaders::ReadAllHeaders();
        SoundTablesCreate();
        SoundTablesLoad();
        ASSERT_GT(g_pMusicTable->GetCount(), 0);
        InstallRulesHooks();
        OpenRaces();
        // Six races are loaded but only four carry a set-up number. Gollari and norace have slot
        // -1, so they can be found by name and are never offered.
        EXPECT_EQ(RaceLoader::GetRaceCount(), 6);
        EXPECT_EQ(RaceLoader::GetRaceNumberCount(), 4);
        ASSERT_NE(GetNetSetupServices().raceCount, nullptr);
        EXPECT_EQ(GetNetSetupServices().raceCount(), 4);  // also the random race
        // The lookup by name tells upper from lower case: "Concord" finds nothing, "concord" does.
        EXPECT_EQ(RaceLoader::FindRaceByName("Concord"), nullptr);
        Race* concord = RaceLoader::FindRaceByName("concord");
        ASSERT_NE(concord, nullptr);
        EXPECT_EQ(concord->instantActionSlot, 1);
        EXPECT_STREQ(concord->displayKey, "RACE_CONCORD");
        EXPECT_FLOAT_EQ(concord->raceColor.z, TeamColor(19).z);
        // Guards the comparison above, which two colours left at zero would also pass.
        EXPECT_GT(concord->raceColor.z, 0.0f);
        EXPECT_GT(concord->startingAmounts[1][0], concord->startingAmounts[0][0]);
        EXPECT_EQ(SkarnRace, RaceLoader::FindRaceByNumber(0));
        ASSERT_NE(SkarnRace, nullptr);
        EXPECT_EQ(SkarnRace->raceId, 0);
        for (const char* unoffered : {"gollari", "norace"}) {
            const Race* r = RaceLoader::FindRaceByName(unoffered);
            ASSERT_NE(r, nullptr) << unoffered;
            EXPECT_EQ(r->instantActionSlot, -1);
        }
        // One race may not play capture the flag.
        int barred = 0;
        // Counts the barred numbers and does not name the race, so the data may move the bar to
        // another race but must keep exactly one.
        for (int32_t n = 0; n < 4; ++n) barred += RaceNumberCanPlayCaptureTheFlag(n) ? 0 : 1;
        EXPECT_EQ(barred, 1);
        // The first argument is the kind of music and the second its sub-kind. Within kind 3,
        // sub-kind 2 is the defeat tune and 3 the ship-lost tune.
        EXPECT_NE(concord->NextMusicTrack(1, 0), nullptr);
        EXPECT_NE(concord->NextMusicTrack(3, 1), nullptr);
        // The starter races have a defeat tune, but no ship-lost tune.
        const RaceMusicEntry* defeat = concord->NextMusicTrack(3, 2);
        ASSERT_NE(defeat, nullptr);
        EXPECT_EQ(defeat->track.fileName, "music_defeat.ogg");
        EXPECT_FALSE(defeat->track.looping);
        EXPECT_EQ(defeat->track.ownerName, "concord");
        EXPECT_EQ(concord->NextMusicTrack(3, 3), nullptr);
        // Every real race shows an icon of its own at the planets it holds:
        // a sprite of the global table.
        std::ifstream table("sprites.spr");
        std::stringstream sprites;
        sprites << table.rdbuf();
        std::set<std::string> icons, overlays;
        for (const char* name : {"skarn", "concord", "varrak", "sorvani", "gollari"}) {
            const Race* r = RaceLoader::FindRaceByName(name);
            ASSERT_NE(r, nullptr) << name;
            // The insert reports false when the icon is already in the set, which is how two races
            // sharing one are caught.
            EXPECT_TRUE(icons.insert(r->raceIcon).second) << name << " shares " << r->raceIcon;
            // And its own overlay's six faces (written beside the data).
            EXPECT_TRUE(overlays.insert(r->planetRaceTexture).second)
                << name << " shares " << r->planetRaceTexture;
            // The faces are separate files, the texture name followed by a digit from 0 to 5.
            for (int face = 0; face < 6; ++face)
                EXPECT_TRUE(std::ifstream("textures/" + std::string(r->planetRaceTexture) +
                                          std::to_string(face) + ".tga")
                                .good())
                    << name << " face " << face;
            // The line break before the name and the space after it make the search match a whole
            // name at the start of a line, so a longer sprite name that contains it does not
            // count.
            EXPECT_NE(sprites.str().find("\n" + std::string(r->raceIcon) + " "), std::string::npos)
                << name << ": no sprite " << r->raceIcon;
        }
        EXPECT_STREQ(RaceLoader::FindRaceByName("norace")->raceIcon, "none");
        // This test has no fixture, so it closes the races and takes back the hooks itself.
        // Otherwise the later tests in this run would still see the starter data's services.
        CloseRaces();
        GetRaceServices().findMusicRow = nullptr;
        GetNetSetupServices().worldBox = nullptr;
        SoundTablesDestroy();
    }
}

TEST_F(RaceFiles, NumbersOffersAndLookups) {
    // The four entries cover the cases: number 0, number 5, a second "alpha" without a number, and
    // a race with neither a name nor an offer.
    WriteRaces({"name = \"alpha\"\ninstantActionSlot = 0\ncanPlayCaptureTheFlag = false\n",
                "name = \"beta\"\ninstantActionSlot = 5\ncanPlayColonizePlanets = 0\n", "name = \"alpha\"\n",
                "instantActionSlot = -1\n"});
    Write("odf/other/ship.odf", "race = \"beta\"\n");
    Open();
    EXPECT_EQ(RaceLoader::GetRaceCount(), 4);
    // The number count is the highest number plus one, here 5 + 1 = 6, and not the number of
    // offered races. Numbers 1 to 4 are gaps, so a lookup within the count can still give null.
    EXPECT_EQ(RaceLoader::GetRaceNumberCount(), 6);
    EXPECT_EQ(RaceLoader::FindRaceByNumber(3), nullptr);
    EXPECT_EQ(RaceLoader::FindRaceByNumber(6), nullptr);
    EXPECT_EQ(RaceLoader::FindRaceByNumber(-1), nullptr);
    Race* beta = RaceLoader::FindRaceByNumber(5);
    ASSERT_NE(beta, nullptr);
    EXPECT_STREQ(beta->name, "beta");
    // Two of one name: the first loaded; the nameless one keeps "Unknown".
    Race* alpha = RaceLoader::FindRaceByName("alpha");
    EXPECT_EQ(alpha->raceId, 0);
    const Race* unknown = RaceLoader::FindRace(3);
    ASSERT_NE(unknown, nullptr);
    EXPECT_STREQ(unknown->name, "Unknown");
    EXPECT_STREQ(unknown->displayKey, "Unknown");
    // The nameless entry gives none of these values, so the checks from here on pin the defaults a
    // race starts with.
    EXPECT_FLOAT_EQ(unknown->retreatStrength, 0.25f);
    EXPECT_FLOAT_EQ(unknown->skillVectors[2][4].y, 1000.0f);
    EXPECT_STREQ(unknown->interfaceConfiguration, "gui_con.cfg");
    EXPECT_EQ(RaceLoader::GetRaceIndex(beta), 1);
    // Null gives index 1, which is also beta's real index. The result alone does not tell the two
    // apart.
    EXPECT_EQ(RaceLoader::GetRaceIndex(nullptr), 1);
    EXPECT_EQ(RaceLoader::GetRaceIndex(unknown), 3);
    // Both "false" and 0 switch a mode off, and a mode whose key is absent is allowed, as beta's
    // capture the flag and alpha's aurex show.
    EXPECT_FALSE(RaceNumberCanPlayCaptureTheFlag(0));
    EXPECT_TRUE(RaceNumberCanPlayCaptureTheFlag(5));
    EXPECT_FALSE(RaceNumberCanPlayColonize(5));
    EXPECT_TRUE(RaceNumberCanPlayCollectAurex(0));
    EXPECT_FALSE(RaceNumberCanPlayCollectAurex(3));
    EXPECT_FALSE(RaceNumberCanPlayCollectAurex(-1));  // not offered: in no set
    // Number 0 is taken here, by alpha, and SkarnRace still stays null: holding that number is not
    // enough to fill it.
    EXPECT_EQ(SkarnRace, nullptr);
    EXPECT_EQ(RaceNumberOfName("beta"), 5);
    EXPECT_EQ(RaceNumberOfName("gamma"), -1);

    ChooseLocalRace(5);
    EXPECT_EQ(LocalRace, beta);
    ChooseLocalRace(6);  // the random race: "concord", which this data lacks
    EXPECT_EQ(LocalRace, nullptr);

    // The race comes from the "race" key of the ship's file, looked up by name, and the result is
    // the same object that the number lookup gave.
    EXPECT_EQ(RaceFromOdf(ParameterDB("ship.odf")), beta);

    CloseRaces();
    EXPECT_EQ(RaceLoader::GetRaceCount(), 0);
    EXPECT_EQ(RaceLoader::GetRaceNumberCount(), 0);
    EXPECT_FALSE(RaceNumberCanPlayCollectAurex(0));
    // Closing also withdraws the hook through which the set-up asks for the number of races.
    EXPECT_EQ(GetNetSetupServices().raceCount, nullptr);
}

TEST_F(RaceFiles, MissingTableLeavesNoRaces) {
    // Nothing was written, so there is no races.odf. Opening must still end cleanly, with each
    // lookup giving its empty answer.
    Open();
    EXPECT_EQ(RaceLoader::GetRaceCount(), 0);
    EXPECT_EQ(RaceLoader::FindRaceByName("concord"), nullptr);
    EXPECT_EQ(RaceLoader::FindRaceByNumber(0), nullptr);
    EXPECT_EQ(RaceLoader::GetRaceIndex(nullptr), 1);
    EXPECT_EQ(SkarnRace, nullptr);
}

TEST_F(RaceFiles, CountsAndNumbersAreHeldToTheSetupsRange) {
    std::string list = "numberOfRaces = 300\n";
    // All 300 entries name the same file. Each still counts as a race of its own, so one small
    // file is enough to pass the limit of 256.
    for (int i = 0; i < 300; ++i) list += "race" + std::to_string(i) + " = \"big.odf\"\n";
    Write("odf/other/races.odf", list);
    Write("odf/other/big.odf", "name = \"big\"\ninstantActionSlot = 255\n");
    // The capture starts before Open because both warnings are logged while the races load.
    LogCapture capture;
    Open();
    const std::string log = capture.Finish();
    EXPECT_EQ(RaceLoader::GetRaceCount(), 256);
    // A number above 254 is dropped to -1 and not lowered to the limit. With every race treated
    // so, none is offered and the count is 0.
    EXPECT_EQ(RaceLoader::GetRaceNumberCount(), 0);
    EXPECT_EQ(RaceLoader::FindRace(0)->instantActionSlot, -1);
    EXPECT_NE(log.find("numberOfRaces 300 is cut to 256"), std::string::npos);
    EXPECT_NE(log.find("instantActionSlot 255 is above 254"), std::string::npos);
}

// A game saved after some names were given names on after its load as the
// uninterrupted game does; a block that does not fit the races is refused.
TEST_F(RaceFiles, CaptainNameCursorAndOrderSurviveASave) {
    // The lists differ in length, four names against two, so the shared cursor runs past the end
    // of the shorter one during the test.
    WriteRaces({"name = \"a\"\npossibleCaptainNames = \"Ann\" \"Bo\" \"Cy\" \"Di\"\n",
                "name = \"b\"\npossibleCaptainNames = \"Dee\" \"Eli\"\n"});
    Open();
    Race* a = RaceLoader::FindRaceByName("a");
    Race* b = RaceLoader::FindRaceByName("b");
    const std::string path = (m_tree.Root() / "captains.sav").string();
    for (const bool binary : {false, true}) {
        RacesGameOpen(4321);
        // Two names are given before saving, so the saved cursor is not at its start. A load that
        // ignored it would then give other names.
        Names(a, 2);
        {
            // The inner block ends the writer's life, so the file is finished before the reader
            // opens it.
            FileWriterDisk w(path);
            w.SetBinary(binary);
            ASSERT_TRUE(SaveCaptainNames(w));
        }
        // Five names from a list of four go past the end, so the comparison also covers the wrap
        // back to the first name.
        const std::vector<std::string> onwards = Names(a, 5);
        const std::string fromB = b->NextCaptainName();

        RacesGameOpen(4321);  // the load opens a fresh game first
        FileReader r(path);
        // The reader has to use the same form, text or binary, as the writer did; the file is read
        // back under the same setting in each round.
        r.SetBinary(binary);
        ASSERT_TRUE(LoadCaptainNames(r));
        EXPECT_EQ(Names(a, 5), onwards) << binary;
        EXPECT_EQ(b->NextCaptainName(), fromB) << binary;
    }
    // One race fewer than the file holds: refused, the names untouched.
    {
        FileWriterDisk w(path);
        FileWriteInt(w, 0, "captainCursor");
        FileWriteInt(w, 1, "captainRandomState");
        FileWriteInt(w, 0, "captainRandomCursor");
        // The block claims one race while two are loaded. The fields before it stand in the order
        // the loader reads them, so that the race count is what gets refused.
        FileWriteInt(w, 1, "raceCount");
    }
    FileReader r(path);
    LogCapture log;
    EXPECT_FALSE(LoadCaptainNames(r));
    EXPECT_NE(log.Finish().find("Captain names"), std::string::npos);
}

TEST_F(RaceFiles, CaptainNamesShuffleOnceThenRepeatAndEveryGameStartsAlike) {
    WriteRaces({"name = \"a\"\npossibleCaptainNames = \"Ann\" \"Bo\" \"Cy\"\n",
                "name = \"b\"\npossibleCaptainNames = \"Dee\" \"Eli\"\n", "name = \"c\"\n"});
    Open();
    Race* a = RaceLoader::FindRaceByName("a");
    Race* b = RaceLoader::FindRaceByName("b");
    // A race without any names falls back to the word "Captain" and does not give an empty string.
    EXPECT_STREQ(RaceLoader::FindRaceByName("c")->NextCaptainName(), "Captain");

    RacesGameOpen(1234);
    const std::vector<std::string> first = Names(a, 6);
    EXPECT_EQ(std::set<std::string>(first.begin(), first.begin() + 3),
              (std::set<std::string>{"Ann", "Bo", "Cy"}));
    // Six names from a list of three: the first three are a shuffle without repeats, and the last
    // three are the same names in the same order, not a new shuffle.
    EXPECT_EQ(std::vector<std::string>(first.begin(), first.begin() + 3),
              std::vector<std::string>(first.begin() + 3, first.end()));

    // A second game in this run names as the first did...
    b->NextCaptainName();
    RacesGameOpen(1234);
    EXPECT_EQ(Names(a, 6), first);
    // ...and so does a fresh run.
    CloseRaces();
    Open();
    RacesGameOpen(1234);
    // CloseRaces ended the old races, so the pointers must be looked up again before use.
    a = RaceLoader::FindRaceByName("a");
    b = RaceLoader::FindRaceByName("b");
    EXPECT_EQ(Names(a, 6), first);

    // Races that take turns share one cursor.
    RacesGameOpen(99);
    const std::string a0 = a->NextCaptainName();
    const std::string b1 = b->NextCaptainName();
    const std::string a2 = a->NextCaptainName();
    // The lists are read in the order the game's seed gave them. The cursor goes 0, 1, 2 over the
    // three calls, so b gives its entry 1 first and its entry 0 is passed over.
    const std::vector<std::string>& aList = a->GetCaptainNames();
    const std::vector<std::string>& bList = b->GetCaptainNames();
    EXPECT_EQ(a0, aList[0]);
    EXPECT_EQ(b1, bList[1]);
    EXPECT_EQ(a2, aList[2]);
}

TEST_F(RaceFiles, MusicComesFromTheTableOnly) {
    // Both races name the same music file. Race a must still get entries that carry its own name,
    // as the raceName check below shows.
    WriteRaces(
        {"name = \"a\"\nmusic = \"m.odf\"\n", "name = \"b\"\nmusic = \"m.odf\"\ninstantActionSlot = 1\n"});
    // "nothing" lacks the prefix the fake table accepts, which leaves the high music without a
    // single track.
    Write("odf/other/m.odf",
          "musicLow = \"music_a\" \"music_b\" \"music_c\"\nmusicHigh = \"nothing\"\nmusicDefeat = "
          "\"music_d\"\n");
    Open();
    Race* a = RaceLoader::FindRaceByName("a");
    std::vector<const RaceMusicEntry*> seen;
    for (int i = 0; i < 6; ++i) seen.push_back(a->NextMusicTrack(1, 0));
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(seen[size_t(i)], nullptr);
        // Pointers are compared, so the same entry must come back and not merely an equal one.
        // Draw 0 matches draw 3, 1 matches 4 and 2 matches 5.
        EXPECT_EQ(seen[size_t(i)], seen[size_t(i) + 3]);  // the shuffled order repeats
        EXPECT_EQ(seen[size_t(i)]->raceName, "a");
        EXPECT_EQ(seen[size_t(i)]->kind, 1);
    }
    EXPECT_EQ(std::set<const RaceMusicEntry*>(seen.begin(), seen.end()).size(), 3u);
    EXPECT_EQ(a->NextMusicTrack(2, 0), nullptr);  // no name of it is in the table
    const RaceMusicEntry* defeat = a->NextMusicTrack(3, 2);
    ASSERT_NE(defeat, nullptr);
    EXPECT_EQ(defeat->subKind, 2);
    // A sub-kind without tracks gives null, and so do sub-kind 4 and kind 4, for which no music
    // was loaded.
    EXPECT_EQ(a->NextMusicTrack(3, 1), nullptr);
    EXPECT_EQ(a->NextMusicTrack(3, 4), nullptr);
    EXPECT_EQ(a->NextMusicTrack(4, 0), nullptr);
}

TEST_F(RaceFiles, AssaultStartLocationsLockTheirRace) {
    WriteRaces({"name = \"alpha\"\ninstantActionSlot = 0\n", "name = \"beta\"\ninstantActionSlot = 1\n"});
    Open();
    GameSetup setup(nullptr, true, 0, 0);
    setup.GetDetails().m_gameType = GAMETYPE_ASSAULT;
    setup.GetDetails().m_slots[0].m_type = SetupSlotType::Human;
    MPMapDescriptor map;
    // Start locations count from 1 while set-up slots count from 0. Moving slot 0 to team 1
    // therefore applies the lock of map slot 1.
    map.SetStartLocations(2);
    map.GetSlot(1)->m_lockedRace = "beta";
    map.GetSlot(1)->m_lockedTeam = 1;
    // A locked race that is not loaded makes the slot fall back to the random race.
    map.GetSlot(2)->m_lockedRace = "nosuchrace";
    setup.SetMapDescriptor(&map);
    setup.SetSlotTeam(0, 1);
    EXPECT_EQ(setup.GetDetails().m_slots[0].m_race, 1);
    EXPECT_EQ(setup.GetDetails().m_slots[0].m_side, 1);
    setup.SetSlotTeam(0, 2);
    EXPECT_EQ(setup.GetDetails().m_slots[0].m_race, setup.GetRandomRace());
    // The random race is the number just after the real ones: with numbers 0 and 1 taken it is 2.
    EXPECT_EQ(setup.GetRandomRace(), 2);
    GetNetSetupServices() = NetSetupServices();
}

}  // namespace
