/*
 * Checks era lookups, weapon lists per craft class and team, the choice of a font for a screen
 * size, folder names read from a C-style settings file, and a balance test that lets craft classes
 * fight in pairs. The groups are independent, but much of what they exercise lives in globals, so
 * fixtures and tests install their own state and clear it again before the next one. Weapon lists
 * are filled, saved, cleared and loaded through callbacks that find fake classes by id. The
 * balance test is driven step by step against a fake world and the game clock, and its results are
 * read from its log file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "../services/OdfTestTree.h"
#include "core/LXML.h"
#include "services/Localized_Strings.h"
#include "program/StartupTables.h"
#include "render/FontSets.h"
#include "services/WeaponLists.h"
#include "services/FileReader.h"
#include "services/GameClock.h"
#include "services/ObjectClassFactory.h"
#include "services/WorldSave.h"

namespace {

// ---- eras ----

TEST(Eras, LookupsByYearAndByName) {
    // Both ends of a range belong to it: 2201 is still era 0 and 2202 starts era 1. Years before
    // 2150 or after 2401 give 3, the entry named "all".
    const std::vector<std::pair<int, int>> byYear = {{2150, 0}, {2201, 0}, {2202, 1}, {2301, 1}, {2302, 2},
                                                     {2401, 2}, {2402, 3}, {1999, 3}, {2149, 3}};
    for (const auto& [year, era] : byYear) EXPECT_EQ(FindEraByYear(year), era) << year;

    // Case is ignored, but the whole name must match: "Za" and "Zann" both miss "zan". A miss or a
    // null name gives 5, one past the last era, so the result must be checked before it is used as
    // an index.
    const std::vector<std::pair<const char*, int>> byName = {{"zan", 2},  {"QIR", 0}, {"Vym", 1},
                                                             {"all", 3},  {"ANY", 4}, {"Za", 5},
                                                             {"Zann", 5}, {"", 5},    {nullptr, 5}};
    for (const auto& [name, era] : byName) EXPECT_EQ(FindEraByName(name), era) << (name ? name : "(null)");

    EXPECT_EQ(GetEraFirstYear(1), 2202);
    EXPECT_EQ(GetEraLastYear(2), 2401);
    // Outside the table the last era ("Any") answers.
    EXPECT_EQ(GetEraFirstYear(-1), 2150);
    EXPECT_EQ(GetEraLastYear(99), 2401);
}

TEST(Eras, DisplayNamesAreLocalized) {
    // Without a string table the lookup key itself is shown, which is why some eras answer with a
    // GUI_ name here.
    g_pLocalizedStrings = nullptr;
    EXPECT_STREQ(GetEraDisplayName(0), "Qir");
    EXPECT_STREQ(GetEraDisplayName(3), "GUI_ALL_ERAS");
    EXPECT_STREQ(GetEraDisplayName(4), "GUI_ANY_LABEL");
    EXPECT_STREQ(GetEraDisplayName(-2), "GUI_ANY_LABEL");

    Localized_Strings strings;
    LXMLDocument document;
    ASSERT_NE(document.Parse("<T><s id=\"Vym\">Vym Era</s><s id=\"GUI_ANY_LABEL\">Any</s></T>"), nullptr);
    strings.AddTable(document.FirstChildElement(), "Def");
    g_pLocalizedStrings = &strings;
    EXPECT_STREQ(GetEraDisplayName(1), "Vym Era");
    // Index 17 is clamped to the last era before its name is looked up, just as -2 is above.
    EXPECT_STREQ(GetEraDisplayName(17), "Any");
    // The table is a local object, so the global pointer must be cleared before the test returns.
    g_pLocalizedStrings = nullptr;
}

// ---- weapon lists ----

class FakeClass : public ObjectClass {
public:
    // The id is all the weapon lists need to save a class and find it again, so the other
    // overrides are stubs.
    explicit FakeClass(uint32_t id) { SetOdfId(OdfId(id)); }
    ObjectClass* DeriveFromOdf(ParameterDB&) override { return nullptr; }
    const char* GetClassLabel() const override { return "fake"; }
};

// The service callbacks below are lambdas without captures, so they reach the running fixture's
// maps through these two pointers.
std::map<uint32_t, FakeClass*>* g_craftClasses = nullptr;
std::map<uint32_t, FakeClass*>* g_weaponClasses = nullptr;

// An id that is not in the map gives null, which is how a test makes a class unknown to the
// loader.
ObjectClass* FindIn(std::map<uint32_t, FakeClass*>* classes, OdfId id) {
    auto it = classes->find(id.Get());
    return it == classes->end() ? nullptr : it->second;
}

class WeaponListsTest : public OdfTestTree {
protected:
    void SetUp() override {
        OdfTestTree::SetUp();
        // The files must exist before the scan, and the scan must run before Make, which needs
        // each name to resolve to an id other than zero.
        for (const char* name : {"fcruiser", "kfrigate", "plasma", "pulse", "torpedo"})
            Write(std::string("odf/ships/") + name + ".odf", "[GameObjectClass]\nclassLabel = \"fake\"\n");
        Scan();
        for (const char* name : {"fcruiser", "kfrigate"}) Make(m_craft, name);
        for (const char* name : {"plasma", "pulse", "torpedo"}) Make(m_weapons, name);
        g_craftClasses = &m_craftById;
        g_weaponClasses = &m_weaponById;
        WeaponListServices services;
        services.buildCraftClass = [](OdfId id) { return FindIn(g_craftClasses, id); };
        services.getWeaponClass = [](OdfId id) { return FindIn(g_weaponClasses, id); };
        SetWeaponListServices(services);
        ClearWeaponLists();
    }
    void TearDown() override {
        // The entries hold plain pointers to the fake classes, so the lists are emptied before the
        // classes are deleted. The callbacks are replaced too, since they lead to maps that belong
        // to this fixture.
        ClearWeaponLists();
        SetWeaponListServices(WeaponListServices());
        for (auto& [name, cls] : m_craft) delete cls;
        for (auto& [name, cls] : m_weapons) delete cls;
        OdfTestTree::TearDown();
    }
    // Registers a class under its name, for the tests, and under its id, for the callbacks. The
    // address of the map passed in decides which id map is used, so pass m_craft or m_weapons
    // itself and not a copy.
    void Make(std::map<std::string, FakeClass*>& classes, const char* name) {
        OdfId id;
        ASSERT_NE(id.SetName(name), 0u) << name;
        FakeClass* cls = new FakeClass(id.Get());
        classes[name] = cls;
        (&classes == &m_craft ? m_craftById : m_weaponById)[id.Get()] = cls;
    }
    // Two craft classes; the cruiser arms team 2 with plasma and pulse, the
    // frigate team 8 with a torpedo.
    void Fill() {
        auto* cruiser = new WeaponListEntry;
        cruiser->m_craftClass = m_craft["fcruiser"];
        cruiser->m_weapons[2].AddPointer(m_weapons["plasma"]);
        cruiser->m_weapons[2].AddPointer(m_weapons["pulse"]);
        GetWeaponLists().AddPointer(cruiser);
        auto* frigate = new WeaponListEntry;
        frigate->m_craftClass = m_craft["kfrigate"];
        frigate->m_weapons[8].AddPointer(m_weapons["torpedo"]);
        GetWeaponLists().AddPointer(frigate);
    }
    std::string Save(bool binary, bool savedGame) {
        const std::string path = (Root() / "lists.sav").string();
        {
            // The inner block ends the writer's life before the path is returned, so the file is
            // finished when a test reads or measures it.
            FileWriterDisk writer(path);
            writer.SetBinary(binary);
            writer.SetSavedGame(savedGame);
            EXPECT_TRUE(SaveWeaponLists(writer));
        }
        return path;
    }
    // The binary and saved-game flags are set by hand and must be the ones given to Save, or the
    // reader would expect another layout.
    static std::unique_ptr<FileReader> Reader(const std::string& path, bool binary, bool savedGame) {
        auto reader = std::make_unique<FileReader>(path);
        reader->SetBinary(binary);
        reader->SetSavedGame(savedGame);
        reader->SetVersion(kSaveCurrentVersion);
        return reader;
    }

    // The name maps own the classes and delete them in TearDown. The id maps only refer to them,
    // so a test may erase an id without leaking the class.
    std::map<std::string, FakeClass*> m_craft, m_weapons;
    std::map<uint32_t, FakeClass*> m_craftById, m_weaponById;
};

TEST_F(WeaponListsTest, ContainsLooksAtTheTeamsListOfEveryCraftClass) {
    Fill();
    EXPECT_TRUE(WeaponListContains(2, m_weapons["pulse"]));
    EXPECT_TRUE(WeaponListContains(8, m_weapons["torpedo"]));
    EXPECT_FALSE(WeaponListContains(3, m_weapons["pulse"]));
    EXPECT_FALSE(WeaponListContains(2, m_weapons["torpedo"]));
    EXPECT_FALSE(WeaponListContains(9, m_weapons["torpedo"]));
    // A negative team must be turned away before it is used as an array index.
    EXPECT_FALSE(WeaponListContains(-1, m_weapons["torpedo"]));
}

TEST_F(WeaponListsTest, SavedGamesRoundTripInBothForms) {
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        ClearWeaponLists();
        Fill();
        const std::string path = Save(binary, true);
        ClearWeaponLists();
        auto stale = new WeaponListEntry;  // loading replaces what was there
        GetWeaponLists().AddPointer(stale);
        auto reader = Reader(path, binary, true);
        ASSERT_TRUE(LoadWeaponLists(*reader));
        // Two entries and not three: the stale one is gone, and the loaded ones keep the order in
        // which they were saved.
        ASSERT_EQ(GetWeaponLists().Count(), 2);
        const WeaponListEntry* first = GetWeaponLists()[0];
        EXPECT_EQ(first->m_craftClass, m_craft["fcruiser"]);
        ASSERT_EQ(first->m_weapons[2].Count(), 2);
        EXPECT_EQ(first->m_weapons[2][0], m_weapons["plasma"]);
        EXPECT_EQ(first->m_weapons[2][1], m_weapons["pulse"]);
        EXPECT_EQ(GetWeaponLists()[1]->m_weapons[8][0], m_weapons["torpedo"]);
        for (int team : {0, 1, 3, 4, 5, 6, 7}) EXPECT_EQ(first->m_weapons[team].Count(), 0);
    }
}

// Without the saved-game flag both directions succeed and do nothing: saving writes zero bytes,
// and loading returns true and leaves the two entries from Fill in place.
TEST_F(WeaponListsTest, OnlySavedGamesCarryTheLists) {
    Fill();
    const std::string path = Save(false, false);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    auto reader = Reader(path, false, false);
    EXPECT_TRUE(LoadWeaponLists(*reader));
    EXPECT_EQ(GetWeaponLists().Count(), 2);  // untouched
}

TEST_F(WeaponListsTest, AnUnknownWeaponFailsTheLoadButLaterEntriesAreRead) {
    Fill();
    const std::string path = Save(true, true);
    // The id is removed after saving, so the file still names plasma but the callback answers
    // null. The object stays in m_weapons, which the line here still reads and TearDown deletes.
    m_weaponById.erase(m_weapons["plasma"]->GetOdfId().Get());
    auto reader = Reader(path, true, true);
    EXPECT_FALSE(LoadWeaponLists(*reader));
    ASSERT_EQ(GetWeaponLists().Count(), 2);
    // The unknown weapon is skipped and leaves no null behind, so pulse moves up from index 1 to
    // 0. The load still reports failure although the rest was read.
    ASSERT_EQ(GetWeaponLists()[0]->m_weapons[2].Count(), 1);
    EXPECT_EQ(GetWeaponLists()[0]->m_weapons[2][0], m_weapons["pulse"]);
    EXPECT_EQ(GetWeaponLists()[1]->m_weapons[8][0], m_weapons["torpedo"]);
}

TEST_F(WeaponListsTest, CorruptCountsAreRefused) {
    // One count is negative, the other far larger than the file could back, as nothing follows the
    // four bytes. Neither may leave entries behind.
    for (int32_t count : {-1, 1000000}) {
        const std::string path = (Root() / "bad.sav").string();
        {
            FileWriterDisk writer(path);
            writer.SetBinary(true);
            writer.SetSavedGame(true);
            FileWriteInts(writer, &count, 4, "numEntries");
        }
        auto reader = Reader(path, true, true);
        EXPECT_FALSE(LoadWeaponLists(*reader)) << count;
        EXPECT_EQ(GetWeaponLists().Count(), 0);
    }
    // A truncated file: the first entry's lists are cut off.
    Fill();
    const std::string path = Save(true, true);
    const auto size = std::filesystem::file_size(path);
    std::filesystem::resize_file(path, size / 2);
    auto reader = Reader(path, true, true);
    EXPECT_FALSE(LoadWeaponLists(*reader));
}

// ---- fonts ----

TEST(FontSets, ChoiceBySizeAndAspect) {
    // The base size grows with the screen width relative to 800: 13 * 1024 / 800 is 16.64 and
    // gives 17, and 20 * 1600 / 800 gives 40.
    EXPECT_EQ(FontPixelSize(1024, 13), 17);
    EXPECT_EQ(FontPixelSize(800, 13), 13);
    EXPECT_EQ(FontPixelSize(1600, 20), 40);
    char name[64];
    FontFileName(name, sizeof(name), kFontNamePart, 17);
    EXPECT_STREQ(name, "FontFinal4_17.spr");
    EXPECT_EQ(kFontSets[2].baseSize, 13);
    EXPECT_STREQ(kFontSets[2].handleName, "default");

    // The "default" set with all four files present.
    const int32_t sizes[4] = {13, 17, 21, 26};
    // The wanted size is 17, which entry 1 matches exactly on a 4:3 screen, so the plain material
    // is used.
    FontChoice c = ChooseFont(sizes, 4, 13, 1024, 768);
    EXPECT_EQ(c.entry, 1);
    EXPECT_STREQ(c.material, "font");
    EXPECT_FLOAT_EQ(c.scale, 1.5625f);

    // 13 * 1280 / 800 is 20.8, so 21 is wanted and entry 2 fits, yet the 16:9 screen still calls
    // for the scaled material.
    c = ChooseFont(sizes, 4, 13, 1280, 720);  // the right size, but not 4:3
    EXPECT_EQ(c.entry, 2);
    EXPECT_STREQ(c.material, "fontScaled");

    c = ChooseFont(sizes, 4, 13, 1100, 825);  // 4:3, wanted 18: the 17 font, scaled
    EXPECT_EQ(c.entry, 1);
    EXPECT_STREQ(c.material, "fontScaled");

    const int32_t large[2] = {30, 40};  // all larger than wanted: the first
    c = ChooseFont(large, 2, 13, 640, 480);
    EXPECT_EQ(c.entry, 0);
    EXPECT_FLOAT_EQ(c.scale, 2.0f);

    // With a count of zero the entry is -1 and the material null, so a caller must test the entry
    // before indexing with it.
    c = ChooseFont(sizes, 0, 13, 1024, 768);  // nothing loaded: nothing chosen
    EXPECT_EQ(c.entry, -1);
    EXPECT_EQ(c.material, nullptr);
}

// ---- game constants ----

class GameConstantsTest : public OdfTestTree {
protected:
    void TearDown() override {
        // The folder names are global, so they go back to their defaults for the tests that expect
        // ".".
        ResetGameConstants();
        OdfTestTree::TearDown();
    }
};

TEST_F(GameConstantsTest, FoldersComeFromTheFile) {
    // Both ways of writing a value are read, a char array and a #define. The file holds a single
    // backslash in the second one, and it comes through unchanged.
    Write("game_cfg.h",
          "char MISSIONS_DIRECTORY[256] = \"Missions\";\n#define AI_DIRECTORY \"ai\\scripts\"\n");
    Scan();
    EXPECT_TRUE(ReadGameConstants());
    EXPECT_STREQ(GetMissionsDirectory(), "Missions");
    EXPECT_STREQ(GetAiDirectory(), "ai\\scripts");
}

TEST_F(GameConstantsTest, AbsentValuesKeepTheirDefaults) {
    Write("game_cfg.h", "char AI_DIRECTORY[256] = \"AI\";\n");
    Scan();
    EXPECT_TRUE(ReadGameConstants());
    EXPECT_STREQ(GetMissionsDirectory(), ".");
    EXPECT_STREQ(GetAiDirectory(), "AI");
}

TEST_F(GameConstantsTest, FailedParseKeepsTheDefaults) {
    Scan();
    LogCapture capture;
    EXPECT_FALSE(ReadGameConstants());  // no file
    // The first line is valid and the zero-length array after it is not. The whole file then
    // counts as failed, so the valid folder must not be taken over either.
    Write("game_cfg.h", "char MISSIONS_DIRECTORY[256] = \"Missions\";\nchar broken[0];\n");
    Scan();
    EXPECT_FALSE(ReadGameConstants());
    capture.Finish();
    EXPECT_STREQ(GetMissionsDirectory(), ".");
    EXPECT_STREQ(GetAiDirectory(), ".");
}

TEST_F(GameConstantsTest, FoldersOutsideTheDataFolderAreRefused) {
    // The folders climb with "..", start at a root, name a drive, or go down one level and up two.
    // The parse itself still succeeds; just the value is dropped and the default stays.
    for (const char* folder : {"..\\\\..\\\\etc", "/tmp", "C:\\\\games", "a/../../b"}) {
        Write("game_cfg.h", std::string("char MISSIONS_DIRECTORY[256] = \"") + folder + "\";\n");
        Scan();
        LogCapture capture;
        EXPECT_TRUE(ReadGameConstants());
        capture.Finish();
        EXPECT_STREQ(GetMissionsDirectory(), ".") << folder;
    }
}

TEST(GameConstantsData, ShippedFileParses) {
    const std::filesystem::path data = PALISADE_DATA_DIR;
    auto fs = std::make_unique<LFileSystem>(data.string().c_str());
    LFileSystem* saved = g_pDataFileSystem;
    g_pDataFileSystem = fs.get();
    // These checks do not stop the test when they fail, so the file system and the constants are
    // restored below in either case.
    EXPECT_TRUE(ReadGameConstants());
    EXPECT_STREQ(GetMissionsDirectory(), "Missions");
    EXPECT_STREQ(GetAiDirectory(), "AI");
    g_pDataFileSystem = saved;
    ResetGameConstants();
}

// ---- balance test ----

class FakeWorld : public BalanceTestWorld {
public:
    int32_t GetRaceCount() const override { return races; }
    int32_t GetCraftClassCount() const override { return int32_t(classes.size()); }
    BalanceCraftClass GetCraftClass(int32_t i) const override { return classes[size_t(i)]; }
    uint32_t SpawnCraft(ObjectClass*, int32_t team, const Vector3& p) override {
        // Handles start at 1, so 0 is never given to a craft. Positions are kept in spawn order,
        // which lets a test pick out the craft of the first point.
        const uint32_t handle = ++next;
        alive.insert(handle);
        teamOf[handle] = team;
        positions.push_back(p);
        return handle;
    }
    bool IsCraftAlive(uint32_t handle) const override { return alive.count(handle) != 0; }
    void KillAndRemove(uint32_t handle) override {
        alive.erase(handle);
        ++removed;
    }
    void ResetLiveObjects() override { ++resets; }
    void EndMission() override { ++ended; }
    // Wipes out one side as if in battle, without raising the removed count that KillAndRemove
    // keeps. Erasing returns the next iterator, so the loop stays valid.
    void KillTeam(int32_t team) {
        for (auto it = alive.begin(); it != alive.end();)
            it = teamOf[*it] == team ? alive.erase(it) : std::next(it);
    }

    int32_t races = 0;
    std::vector<BalanceCraftClass> classes;
    uint32_t next = 0;
    std::set<uint32_t> alive;
    std::map<uint32_t, int32_t> teamOf;
    std::vector<Vector3> positions;
    int removed = 0, resets = 0, ended = 0;
};

BalanceCraftClass Craft(const char* file, int32_t race, int32_t kind = 1, float cost = 400.0f,
                        bool cargo = false) {
    BalanceCraftClass c;
    c.fileName = file;
    c.race = race;
    c.kind = kind;
    c.cost = cost;
    c.isCargoShip = cargo;
    return c;
}

// Race 0: a0, a1; race 1: b0; race 2: c0, c1; plus classes the test leaves out.
FakeWorld ThreeRaces() {
    // The sensor has an ordinary race, kind and cost, so its name alone can rule it out, here in
    // capitals. The last class has race 5 where there are three races. Race 0's classes are not
    // adjacent, which shows that each list keeps the overall order.
    FakeWorld w;
    w.races = 3;
    w.classes = {Craft("a0.odf", 0),
                 Craft("BSENSOR.ODF", 1),
                 Craft("b0.odf", 1),
                 Craft("a1.odf", 0),
                 Craft("hauler.odf", 2, 1, 400.0f, true),
                 Craft("c0.odf", 2),
                 Craft("dock.odf", 2, 7),
                 Craft("c1.odf", 2, 3),
                 Craft("stray.odf", 5)};
    return w;
}

using Pairing = std::tuple<int, int, int, int>;  // first race, first index, second race, second index

std::vector<Pairing> AllPairings(BalanceTest& test, const FakeWorld& world) {
    test.BuildClassLists(world);
    std::vector<Pairing> out;
    // The limit of 100 ends the loop should NextPairing never return false.
    while (test.NextPairing() && out.size() < 100)
        out.emplace_back(test.GetFirstRace(), test.GetFirstIndex(), test.GetSecondRace(),
                         test.GetSecondIndex());
    return out;
}

TEST(BalanceTest, ClassListsLeaveOutSensorsCargoKindSevenAndUnknownRaces) {
    const FakeWorld world = ThreeRaces();
    BalanceTest test;
    test.BuildClassLists(world);
    ASSERT_EQ(test.GetRaceList(0).size(), 2u);
    EXPECT_STREQ(test.GetRaceList(0)[1].fileName, "a1.odf");
    ASSERT_EQ(test.GetRaceList(1).size(), 1u);
    ASSERT_EQ(test.GetRaceList(2).size(), 2u);
    EXPECT_STREQ(test.GetRaceList(2)[1].fileName, "c1.odf");

    BalanceTest filtered;
    BalanceTest::Settings settings;
    // Kind 3 is carried by c1.odf alone, so race 0 ends up with an empty list and race 2 with one
    // class.
    settings.classKind = 3;
    filtered.Configure(settings);
    filtered.BuildClassLists(world);
    EXPECT_EQ(filtered.GetRaceList(0).size(), 0u);
    ASSERT_EQ(filtered.GetRaceList(2).size(), 1u);
    EXPECT_STREQ(filtered.GetRaceList(2)[0].fileName, "c1.odf");
}

TEST(BalanceTest, PairingOrders) {
    const FakeWorld world = ThreeRaces();
    struct Case {
        const char* name;
        BalanceTest::Settings settings;
        std::vector<Pairing> expected;
    };
    // The second class changes fastest, then the first class, then the second race and last the
    // first race. The sizes 2, 1 and 2 give 2 * 1 + 2 * 2 + 1 * 2 = 8 pairings.
    BalanceTest::Settings free;
    BalanceTest::Settings racesGiven;
    racesGiven.racesGiven = true;
    BalanceTest::Settings firstFixed;
    // The capital letter shows that the file name is matched without regard to case.
    firstFixed.firstClassFile = "A1.odf";
    BalanceTest::Settings bothFixed;
    bothFixed.racesGiven = bothFixed.secondRaceGiven = true;
    bothFixed.secondRace = 2;
    bothFixed.firstClassFile = "a0.odf";
    bothFixed.secondClassFile = "c1.odf";
    const std::vector<Case> cases = {
        {"every race against every later race",
         free,
         {{0, 0, 1, 0},
          {0, 1, 1, 0},
          {0, 0, 2, 0},
          {0, 0, 2, 1},
          {0, 1, 2, 0},
          {0, 1, 2, 1},
          {1, 0, 2, 0},
          {1, 0, 2, 1}}},
        {"the given races only", racesGiven, {{0, 0, 1, 0}, {0, 1, 1, 0}}},
        {"a fixed first class meets every later race's classes",
         firstFixed,
         {{0, 1, 1, 0}, {0, 1, 2, 0}, {0, 1, 2, 1}}},
        {"a fixed second class gives one pairing", bothFixed, {{0, 0, 2, 1}}},
    };
    for (const Case& c : cases) {
        BalanceTest test;
        test.Configure(c.settings);
        EXPECT_EQ(AllPairings(test, world), c.expected) << c.name;
        // Once the pairings have run out, asking again must not start them over.
        EXPECT_FALSE(test.NextPairing()) << c.name;
    }

    FakeWorld empty;
    empty.races = 2;
    BalanceTest test;
    EXPECT_TRUE(AllPairings(test, empty).empty());
}

class BalanceStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/palisade_balance_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_log = (m_folder / "balance.txt").string();
        // Round times are measured on the game clock, which is global, so each test starts it at
        // zero.
        GameClockReset(0.0f);
    }
    void TearDown() override {
        // The error code form keeps a failed removal from throwing out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    std::vector<std::string> LogLines() const {
        std::ifstream in(m_log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::filesystem::path m_folder;
    std::string m_log;
};

TEST_F(BalanceStepTest, RoundsAreSpawnedLoggedAndEndTheMission) {
    FakeWorld world;
    world.races = 2;
    world.classes = {Craft("alpha.odf", 0, 1, 400.0f), Craft("beta.odf", 1, 1, 300.0f)};
    BalanceTest test;
    BalanceTest::Settings settings;
    settings.budget = 1000;
    test.Configure(settings);
    test.SetLogFileName(m_log.c_str());

    test.Step(world);
    // 1000 buys two of alpha and three of beta at each of the nine points.
    EXPECT_EQ(test.GetShipsBuilt(0), 18);
    EXPECT_EQ(test.GetShipsBuilt(1), 27);
    EXPECT_FLOAT_EQ(test.GetFleetCost(0), 7200.0f);
    EXPECT_FLOAT_EQ(test.GetFleetCost(1), 8100.0f);
    // Both sides are placed at one point before the next is filled, so the first five of the 45
    // positions are two alpha and three beta.
    ASSERT_EQ(world.positions.size(), 45u);
    // The first point's craft stand within its square and height band.
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_GE(world.positions[i].x, 2800.0f);
        EXPECT_LE(world.positions[i].x, 3600.0f);
        EXPECT_LE(std::fabs(world.positions[i].y), 100.0f);
        EXPECT_GE(world.positions[i].z, 2800.0f);
        EXPECT_LE(world.positions[i].z, 3600.0f);
    }

    GameClockAdvance(10.0f);
    test.Step(world);  // both sides still fight everywhere
    // The two lines are the budget and the column titles. A result line is added when a round
    // ends.
    EXPECT_EQ(LogLines().size(), 2u);

    world.KillTeam(3);  // the second side is wiped out: the round is over
    test.Step(world);
    EXPECT_TRUE(test.IsFinished());
    // Two races with one class each make a single pairing, so the mission ends with this round.
    EXPECT_EQ(world.ended, 1);
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Balancing with 1000 resources.");
    EXPECT_EQ(lines[1].rfind("CLASS\tFleet Cost\tShips Built\tSurviving\tLost\tRATIO\tVERSUS\tCLASS", 0), 0u);
    // alpha: 7200 spent, 18 survive (1800), 5400 lost; beta lost all 8100.
    EXPECT_EQ(lines[2],
              "alpha.odf.\t7200\t18\t1800\t5400\t1.5\tVERSUS\tbeta.odf.\t8100\t27\t0\t8100\t0.666667");
}

TEST_F(BalanceStepTest, TheRoundEndsAfterItsTimeAndTheNextPairingReplacesTheCraft) {
    FakeWorld world;
    world.races = 3;
    world.classes = {Craft("a.odf", 0, 1, 2000.0f), Craft("b.odf", 1, 1, 2000.0f),
                     Craft("c.odf", 2, 1, 2000.0f)};
    BalanceTest test;
    test.SetLogFileName(m_log.c_str());
    test.Step(world);
    EXPECT_EQ(world.alive.size(), 36u);  // two of each side at nine points
    // At 179 seconds the round still runs; one more second brings it to 180 and ends it although
    // both sides are alive.
    GameClockAdvance(179.0f);
    test.Step(world);
    EXPECT_EQ(LogLines().size(), 2u);
    GameClockAdvance(1.0f);
    test.Step(world);
    EXPECT_EQ(LogLines().size(), 3u);
    // All 36 old craft are removed in the same step that spawns the next 36, so the number alive
    // looks unchanged.
    EXPECT_EQ(world.removed, 36);
    EXPECT_EQ(world.resets, 2);
    EXPECT_EQ(world.alive.size(), 36u);
    // Three races with one class each give three pairings, and this is the second.
    EXPECT_FALSE(test.IsFinished());
}

TEST_F(BalanceStepTest, AClassWithoutCostSpawnsNothing) {
    FakeWorld world;
    world.races = 2;
    world.classes = {Craft("free.odf", 0, 1, 0.0f), Craft("b.odf", 1, 1, 500.0f)};
    BalanceTest test;
    test.SetLogFileName(m_log.c_str());
    LogCapture capture;
    test.Step(world);
    capture.Finish();
    // A cost of zero cannot divide the budget, so that side gets no craft. The other side gets
    // eight at each of nine points, 72 in all.
    EXPECT_EQ(test.GetShipsBuilt(0), 0);
    EXPECT_EQ(test.GetShipsBuilt(1), 72);
    test.Step(world);  // one side has nothing anywhere: the round is over at once
    EXPECT_TRUE(test.IsFinished());
}

}  // namespace
