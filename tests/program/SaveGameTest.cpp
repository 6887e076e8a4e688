/*
 * Exercises writing and reading of saves, campaign progress and missions, together with the header
 * check, the script handle export and the loading bar that go with them. The tests mostly replace
 * the functions of the world block table with fakes that log their names and write their own table
 * position, so that a load shows which blocks ran, in what order, and whether the stream stayed
 * aligned. Message boxes, created objects and script names go to globals as well. Since the block
 * table, the service hooks and the file systems belong to the whole process, the fixture copies
 * them before each test and puts them back after it. Block fakes live inside a test body and are
 * undone before the fixture's tear-down.
 */
#include "program/SaveGame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/LFileSystem.h"
#include "core/LLog.h"
#include "core/LMessageBox.h"
#include "net/MPMapDescriptor.h"
#include "program/Program.h"
#include "services/SaveFolder.h"
#include "services/SavedGameDetails.h"
#include "services/GameClock.h"
#include "support/LogCapture.h"
#include "services/WorldSave.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// --- boxes and log lines ---

struct Box {
    std::string text;
    std::string caption;
};
// Boxes raised since the last clear. Tests that count them clear the list just before the call
// they check, because earlier refusals in the same test add entries too.
std::vector<Box> g_boxes;

// Stands in for the real box and answers OK at once, so a test does not wait for a user. A null
// text or caption becomes "", since a std::string must not be built from a null pointer.
int RecordBox(const char* text, const char* caption, int, void*) {
    g_boxes.push_back({text ? text : "", caption ? caption : ""});
    return LMessageBox::RESULT_OK;
}

// What the default source and "OldGamesToRemove" print while alive.
class SaveLogCapture : public LogCapture {
public:
    SaveLogCapture() : LogCapture({&LogDefaultSource(), FindSource("OldGamesToRemove")}) {}
};

// --- fake blocks: each writes one int, its position in the table ---

std::vector<std::string> g_saved;
// A fake adds its name before it reads, so after a failed load the last entry is the block that
// failed.
std::vector<std::string> g_loaded;
std::string g_failLoad;         // this block's load fails
std::string g_failSave;         // this block writes a little, then fails
// Filled anew by each FakeBlocks and read by ExpectedBlocks, which leaves out entries that kept
// their real functions because those log nothing.
std::set<std::string> g_faked;  // entries holding a fake

// Gives the position by exact name, or -1 for a name the table does not have. The fakes use it as
// their payload: "Teams" stands at index 14, so its fake writes 14 and accepts only 14 on reading.
int TableIndex(const char* name) {
    const auto& blocks = GetWorldBlocks();
    for (size_t i = 0; i < blocks.size(); ++i)
        if (std::strcmp(blocks[i].name, name) == 0) return int(i);
    return -1;
}

// Save and Load are static and have no object to tell them which entry they serve. Each N
// therefore makes its own pair of functions with its own s_name, which FakeBlocks sets before it
// installs them.
template <int N>
struct Fake {
    static const char* s_name;
    static bool Save(FileWriter& w) {
        g_saved.push_back(s_name);
        // The failing block first writes one int, so the failure comes when part of its output has
        // already gone to the writer, not before it started.
        if (g_failSave == s_name) {
            FileWriteInt(w, 1, "partial");
            return false;
        }
        return FileWriteInt(w, TableIndex(s_name), s_name);
    }
    static bool Load(FileReader& r) {
        g_loaded.push_back(s_name);
        int32_t v = -1;
        // The value must be this block's own index. If the loader skips a block or reads one too
        // many, the next fake meets another block's number and fails, instead of passing with
        // shifted data. The forced failure is tested last, after the int has been consumed.
        return FileReadInt(r, v) && v == TableIndex(s_name) && g_failLoad != s_name;
    }
};
template <int N>
const char* Fake<N>::s_name = nullptr;

// Installs a recording fake in every entry that has no functions of its own
// (or in all of them).
class FakeBlocks {
public:
    // With everyEntry false, only entries with neither a save nor a load function get a fake, and
    // the others keep their real code. The old functions are copied before Install overwrites
    // them.
    explicit FakeBlocks(bool everyEntry) {
        g_faked.clear();
        for (const WorldBlock& b : GetWorldBlocks()) m_kept.push_back({b.save, b.load});
        Install<0>(everyEntry);
    }
    // The table's own functions go back: later tests (and games) of the
    // process save and load the real blocks.
    ~FakeBlocks() {
        // Functions go back by position, so the table must keep its order while the fakes are
        // installed. As a local of the test body this object is destroyed before TearDown runs,
        // which then assigns the fixture's whole copy of the table.
        auto& blocks = GetWorldBlocks();
        for (size_t i = 0; i < blocks.size() && i < m_kept.size(); ++i) {
            blocks[i].save = m_kept[i].save;
            blocks[i].load = m_kept[i].load;
        }
    }
    // A copy would put the functions back a second time, over whatever had been installed in
    // between.
    FakeBlocks(const FakeBlocks&) = delete;
    FakeBlocks& operator=(const FakeBlocks&) = delete;

private:
    struct Kept {
        decltype(WorldBlock::save) save;
        decltype(WorldBlock::load) load;
    };
    // One pair for each table entry, in table order, including the entries that got no fake.
    std::vector<Kept> m_kept;

    template <int N>
    void Install(bool everyEntry) {
        // N has to be a compile-time constant to pick a Fake, so the walk over the table is a
        // recursion and not a loop; at 40 the body is discarded and it ends. The order checked
        // below has 41 names, and index 40 is "FixupsAgain", which takes no fake, so 0 to 39 is
        // just enough. A longer table needs a higher bound, or its later entries stay without
        // fakes.
        if constexpr (N < 40) {
            auto& blocks = GetWorldBlocks();
            if (size_t(N) < blocks.size()) {
                WorldBlock& b = blocks[size_t(N)];
                const bool free = !b.save && !b.load;
                // Fix-up entries keep what they have even when every entry is asked for: they
                // re-target pointers between the blocks and have no record of their own in the
                // file.
                if (!(b.flags & WorldBlock::FIXUPS) && (everyEntry || free)) {
                    Fake<N>::s_name = b.name;
                    g_faked.insert(b.name);
                    b.save = &Fake<N>::Save;
                    b.load = &Fake<N>::Load;
                }
            }
            Install<N + 1>(everyEntry);
        }
    }
};

// ContextState takes no argument, so the state it hands out has to be a global. It points at a
// local of the running test, and SetUp sets it to null so that the next test does not see a dead
// object.
CampaignState* g_context = nullptr;
CampaignState* ContextState() { return g_context; }
// -1 means that no load has passed a difficulty on.
int32_t g_profileDifficulty = -1;
void SetDifficulty(int32_t d) { g_profileDifficulty = d; }

struct Created {
    std::string odf;
    Vector3 position;
    Vector3 facing;
};
std::vector<Created> g_created;
std::vector<std::string> g_scripts;

// Gives each test an empty folder of its own and known process-wide state. Whatever a test changes
// beyond the globals kept here, it has to put back itself.
class SaveGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test programs that run at the same time out of
        // each other's folders. A folder left by an earlier run with the same name is removed
        // first.
        m_root =
            fs::temp_directory_path() / ("palisade_savegame_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        m_savedFolder = g_saveFolderPath;
        g_saveFolderPath.Set(m_root.string().c_str());
        // The pointers are kept before they are set to null. With no file system in place the
        // tests work on full paths under m_root; a test that needs one installs its own.
        m_dataFs = g_pDataFileSystem;
        m_saveFs = g_pSaveFileSystem;
        g_pDataFileSystem = nullptr;
        g_pSaveFileSystem = nullptr;
        // The copy has to be taken before "ScriptUtils" is emptied below, otherwise the tear-down
        // would put the emptied entry back.
        m_blocks = GetWorldBlocks();
        // The mission scripts' block an earlier game of the process installed
        // saves the main screen's groups: there is none here (the table comes
        // back at the tear-down).
        SetWorldBlock("ScriptUtils", nullptr, nullptr);
        // Both service sets are kept by value, so a test can assign any hook without undoing it.
        m_services = GetSaveGameServices();
        m_campaign = GetCampaignServices();
        m_box = LMessageBox::GetBoxFunction();
        LMessageBox::SetBoxFunction(&RecordBox);
        m_loadSaveText = cfg_LoadSaveText;
        g_boxes.clear();
        g_saved.clear();
        g_loaded.clear();
        g_failLoad.clear();
        g_failSave.clear();
        g_created.clear();
        g_scripts.clear();
        g_context = nullptr;
        g_profileDifficulty = -1;
    }
    void TearDown() override {
        GetWorldBlocks() = m_blocks;
        GetSaveGameServices() = m_services;
        GetCampaignServices() = m_campaign;
        LMessageBox::SetBoxFunction(m_box);
        cfg_LoadSaveText = m_loadSaveText;
        g_saveFolderPath.Set(m_savedFolder.c_str());
        g_pDataFileSystem = m_dataFs;
        g_pSaveFileSystem = m_saveFs;
        // Loading a saved game sets this flag, and it would otherwise carry over into later tests.
        g_Program.SetRestoredGame(false);
        // Closes a bar that a load or an assertion that left the test early may have kept open.
        LoadBarEnd();
        fs::remove_all(m_root);
    }

    // Only builds the path. Folders inside the name are not created, and some tests rely on that
    // to get a place where no file can be made.
    std::string Path(const char* name) const { return (m_root / name).string(); }
    // Binary mode keeps each "\r\n" as it stands in the file, so byte comparisons and cut
    // positions are exact. A file that cannot be opened reads as an empty string.
    static std::string ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void WriteAll(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    fs::path m_root;
    LStr m_savedFolder;
    LFileSystem* m_dataFs = nullptr;
    LFileSystem* m_saveFs = nullptr;
    std::vector<WorldBlock> m_blocks;
    SaveGameServices m_services;
    CampaignServices m_campaign;
    LMessageBox::BoxFunction m_box = nullptr;
    int m_loadSaveText = 0;
};

// Names of the faked entries that a file of this version and kind holds, in order.
std::vector<std::string> ExpectedBlocks(int32_t version, bool savedGame, bool saving) {
    std::vector<std::string> names;
    // Walks the table itself, so the names come out in the order in which the blocks should run.
    for (const WorldBlock& b : GetWorldBlocks()) {
        if ((b.flags & WorldBlock::FIXUPS) || !g_faked.count(b.name)) continue;
        if ((b.flags & WorldBlock::SAVED_GAME_ONLY) && !savedGame) continue;
        // A save leaves out any block with a beforeVersion, since such blocks exist only to read
        // old files. A load uses a half-open range: version equal to firstVersion is in, version
        // equal to beforeVersion is out, and 0 leaves that side open.
        if (saving ? b.beforeVersion != 0
                   : !((b.firstVersion == 0 || version >= b.firstVersion) &&
                       (b.beforeVersion == 0 || version < b.beforeVersion)))
            continue;
        names.push_back(b.name);
    }
    return names;
}

// Saves each kind in both modes, opens the header alone, then loads the whole file. Values are
// changed between the save and the load, so what is found afterwards must have come from the file.
TEST_F(SaveGameTest, EveryKindRoundTripsInTextAndBinary) {
    // Entries with functions of their own stay real here, since the game clock is expected to come
    // back with its value and a fake would write only its index.
    FakeBlocks fakes(false);
    CampaignState context;
    context.SetCampaignName(LStr("Ember Run"));
    context.SetDifficulty(2);
    g_context = &context;
    GetCampaignServices().contextState = &ContextState;
    GetSaveGameServices().setProfileDifficulty = &SetDifficulty;
    // A fixed time makes the header's time stamp predictable.
    GetSaveGameServices().timeNow = [] { return int64_t(1178283729); };

    struct Case {
        int32_t kind;
        bool text;
    };
    for (const Case c :
         {Case{0, true}, Case{0, false}, Case{1, true}, Case{1, false}, Case{2, true}, Case{2, false}}) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << (c.text ? " text" : " binary"));
        cfg_LoadSaveText = c.text ? 1 : 0;
        g_saved.clear();
        g_loaded.clear();
        context.SetCampaignName(LStr("Ember Run"));
        GameClockReset(42.5f);
        const std::string path = Path("round.sav");
        ASSERT_EQ(SaveGame(path.c_str(), "A quiet sector", c.kind), SAVEGAME_OK);
        EXPECT_FALSE(fs::exists(path + ".tmp"));

        const std::string bytes = ReadAll(path);
        // The version and the mode are text lines even in a binary save, so a reader can learn how
        // to parse the rest before it has to choose. That is why the same comparison serves both
        // modes.
        const std::string head = "version [1] =\r\n" + std::to_string(kSaveCurrentVersion) +
                                 "\r\nBinaryMode [1] =\r\n" + (c.text ? "false" : "true") + "\r\n";
        EXPECT_EQ(bytes.compare(0, head.size(), head), 0) << bytes.substr(0, 64);
        if (c.text) {
            EXPECT_THAT(bytes, HasSubstr("Description"));
        }

        SaveGameFile header(path.c_str(), true);
        ASSERT_FALSE(header.m_failed);
        EXPECT_EQ(header.m_version, kSaveCurrentVersion);
        EXPECT_EQ(header.m_saveGameType, c.kind);
        EXPECT_EQ(header.m_description, "A quiet sector");
        EXPECT_EQ(header.m_timeStamp, 1178283729);
        // A file of the current version keeps its description and time stamp without a detail
        // record. The older version 2299, tested further down, does have one.
        EXPECT_EQ(header.m_details, nullptr);
        ASSERT_NE(header.m_mapDescriptor, nullptr);
        // The descriptor is named after the last part of the path.
        EXPECT_STREQ(header.m_mapDescriptor->GetFileName().c_str(), "round.sav");
        if (c.kind != 0) {
            EXPECT_STREQ(header.m_campaignState.GetCampaignName().c_str(), "Ember Run");
        }

        // Overwrites the name and the clock. If "Ember Run" and 42.5 are there after the load,
        // they were read and not merely left over.
        context.SetCampaignName(LStr("changed"));
        GameClockReset(0.0f);
        const LoadGameResult result = LoadGame(path.c_str());
        // Campaign progress has a readable header but is not something LoadGame opens. The empty
        // g_saved shows that saving it ran no faked block either, so the block checks below do not
        // apply.
        if (c.kind == SAVEGAME_CAMPAIGN_PROGRESS) {
            EXPECT_FALSE(result.ok);
            EXPECT_TRUE(g_saved.empty());
            EXPECT_TRUE(g_loaded.empty());
            continue;
        }
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.savedGame, c.kind == 2);
        EXPECT_EQ(result.version, kSaveCurrentVersion);
        // The saved order is checked against the table first, then the loaded order against the
        // saved one, so a block missing from both sides is noticed too.
        EXPECT_EQ(g_saved, ExpectedBlocks(kSaveCurrentVersion, c.kind == 2, true));
        EXPECT_EQ(g_loaded, g_saved);
        EXPECT_TRUE(g_boxes.empty());
        if (c.kind == 2) {
            EXPECT_FLOAT_EQ(GameClockGetTime(), 42.5f);
            EXPECT_TRUE(g_Program.IsRestoredGame());
            EXPECT_STREQ(context.GetCampaignName().c_str(), "Ember Run");
            EXPECT_EQ(g_profileDifficulty, 2);
        } else {
            // For a mission the clock keeps the 0 set before the load: the 42.5 at the time of
            // saving is not restored.
            EXPECT_FLOAT_EQ(GameClockGetTime(), 0.0f);
        }
    }
}

// Pins the order of the table, then which entries a file of a given version and kind holds. Files
// have no directory of blocks that the fakes could check, so both the order and the gates are part
// of the format.
TEST_F(SaveGameTest, BlockTableKeepsItsOrderAndGates) {
    // The fixed order of the world, and where the fix-ups fall.
    std::vector<std::string> names;
    for (const WorldBlock& b : GetWorldBlocks()) names.push_back(b.name);
    const std::vector<std::string> order = {
        // The world.
        "LoadBarTable", "EntityIdSequence", "GameObjectValue", "PlayableArea", "PlayableBox", "PathPlanner",
        "OldPathValues", "Background", "Starfield", "GameClock", "SyncRandom", "OldText", "RaceName",
        "GameObjects", "Teams", "CaptainNames", "Captains", "GameRules", "MissionScript", "AOIs", "AiPaths",
        "CameraManager", "Fixups",
        // The live session, saved games only.
        "CampaignStates", "Ordnance", "Explosions", "SpecialObjectEffects", "GlobalAI", "SpecialFlags",
        "GameType", "GameStats", "CCAScripts", "Ghosts", "CraftDecals", "ObjectivesDisplay", "AIFleets",
        "Formations", "TradeSettings", "ObjectTrackers", "ScriptUtils", "FixupsAgain"};
    EXPECT_EQ(names, order);

    // All entries are faked, real ones included, so each gate shows up in g_loaded.
    FakeBlocks fakes(true);
    // Files of older versions hold fewer blocks; the loader reads exactly those.
    struct Case {
        int32_t version;
        bool savedGame;
        std::set<std::string> absent;
    };
    // Each case lists what the file lacks. "PlayableBox" is absent at 3026 and present at 3027.
    // "OldText" works the other way round: still read at 2180, gone at 2186. The two cases for
    // 2100 show the effect of the kind: "GameClock" and "GameRules" stand among the world's
    // entries but are missing from a mission, while "ScriptUtils" stands among the session's and
    // is still read.
    const std::vector<Case> cases = {
        {kSaveCurrentVersion, true, {"OldPathValues", "OldText"}},
        // Our saves before the playable box.
        {3026, true, {"OldPathValues", "OldText", "PlayableBox"}},
        // Our saves before every place's campaign state.
        {3024, true, {"OldPathValues", "OldText", "CampaignStates", "PlayableBox"}},
        // Our saves before the full game state hold no objectives block.
        {3021,
         true,
         {"PlayableBox", "CampaignStates", "CaptainNames", "Captains", "OldPathValues", "OldText",
          "SyncRandom", "GameStats", "Ordnance", "SpecialObjectEffects", "CCAScripts", "ObjectivesDisplay"}},
        {3016,
         true,
         {"PlayableBox", "CampaignStates", "CaptainNames", "Captains", "OldPathValues", "OldText",
          "ObjectTrackers", "SyncRandom", "GameStats", "Ordnance", "SpecialObjectEffects", "CCAScripts",
          "ObjectivesDisplay"}},
        {3015,
         true,
         {"PlayableBox", "CampaignStates", "CaptainNames", "Captains", "OldPathValues", "OldText",
          "ObjectTrackers", "ObjectivesDisplay", "SyncRandom", "GameStats", "Ordnance",
          "SpecialObjectEffects", "CCAScripts"}},
        {2186,
         true,
         {"PlayableBox", "CampaignStates", "CaptainNames", "Captains", "OldPathValues", "OldText",
          "ObjectTrackers", "ObjectivesDisplay", "CameraManager", "SyncRandom", "GameStats", "Ordnance",
          "SpecialObjectEffects", "CCAScripts"}},
        {2180,
         true,
         {"PlayableBox", "CampaignStates", "CaptainNames", "Captains", "OldPathValues", "ObjectTrackers",
          "ObjectivesDisplay", "CameraManager", "SyncRandom", "GameStats", "Ordnance", "SpecialObjectEffects",
          "CCAScripts"}},
        {2164,
         true,
         {"PlayableBox", "CampaignStates", "CaptainNames", "Captains", "LoadBarTable", "ObjectTrackers",
          "ObjectivesDisplay", "CameraManager", "SyncRandom", "GameStats", "Ordnance", "SpecialObjectEffects",
          "CCAScripts"}},
        {2100,
         true,
         {"PlayableBox", "CampaignStates", "CaptainNames", "Captains", "LoadBarTable", "EntityIdSequence",
          "ObjectTrackers", "ObjectivesDisplay", "CameraManager", "SyncRandom", "GameStats", "Ordnance",
          "SpecialObjectEffects", "CCAScripts"}},
        {2100,
         false,
         {"PlayableBox",      "CampaignStates", "CaptainNames",      "Captains",      "LoadBarTable",
          "EntityIdSequence", "ObjectTrackers", "ObjectivesDisplay", "CameraManager", "GameClock",
          "SyncRandom",       "GameRules",      "Ordnance",          "Explosions",    "SpecialObjectEffects",
          "GlobalAI",         "SpecialFlags",   "GameType",          "CCAScripts",    "Ghosts",
          "CraftDecals",      "AIFleets",       "Formations",        "TradeSettings", "GameStats"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << (c.savedGame ? " saved game" : ""));
        std::vector<std::string> expected;
        // The fix-up entries are left out of the expected list because they take no bytes from the
        // file and log nothing.
        for (const std::string& n : order)
            if (n != "Fixups" && n != "FixupsAgain" && !c.absent.count(n)) expected.push_back(n);
        const std::string path = Path("gates.bin");
        {
            // Writes only the ints that the fakes expect, with no header. The inner scope closes
            // the writer, so the file is complete before the reader opens it.
            FileWriterDisk w(path);
            w.SetBinary(true);
            for (const std::string& n : expected) FileWriteInt(w, TableIndex(n.c_str()), n.c_str());
        }
        FileReader r(path);
        r.SetBinary(true);
        // With no header in the file, the mode, version and kind must be set by hand before
        // LoadWorld, which picks its blocks by them.
        r.SetVersion(c.version);
        r.SetSavedGame(c.savedGame);
        g_loaded.clear();
        EXPECT_TRUE(LoadWorld(r));
        EXPECT_EQ(g_loaded, expected);
        // Nothing may be left over: an unread rest would mean that the loader skipped a block at
        // the end, which the index check in the fakes cannot see.
        EXPECT_EQ(r.Remaining(), 0);
    }

    // Saving writes every current block; saved-game blocks only into saved games.
    for (const bool savedGame : {true, false}) {
        // No file is needed, since the fakes record their calls whatever the writer does with the
        // bytes.
        FileWriterNull w;
        w.SetSavedGame(savedGame);
        g_saved.clear();
        EXPECT_TRUE(SaveWorld(w));
        EXPECT_EQ(g_saved, ExpectedBlocks(kSaveCurrentVersion, savedGame, true));
    }
    g_saved.clear();
    EXPECT_TRUE(DryRunWorldSave());
    // The dry run goes through the blocks of a saved game, the larger of the two sets.
    EXPECT_EQ(g_saved, ExpectedBlocks(kSaveCurrentVersion, true, true));
    // Fix-up entries cannot be replaced and unknown names are not added; both calls report false.
    EXPECT_FALSE(SetWorldBlock("Fixups", &Fake<0>::Save, &Fake<0>::Load));
    EXPECT_FALSE(SetWorldBlock("NoSuchBlock", &Fake<0>::Save, &Fake<0>::Load));
}

// Pointer entries are object ids of the file, re-targeted at the first
// fix-ups: the live-session blocks already see the new objects.
int g_target = 0;
// The pointer that the load has to aim. It does not point at g_target straight after "GameObjects"
// is read, only once the fix-ups have run.
int* g_field = nullptr;
bool g_fieldSetBeforeOrdnance = false;
// Writes the same address twice, first as the object's own identity and then as a link to it, so
// both entries must get the same id.
bool SaveObjects(FileWriter& w) {
    return FileWritePointer(w, &g_target, "self") && FileWritePointer(w, &g_target, "link");
}
// Reads its own id as a plain number and ties it to the live object with MapPointer. The link goes
// through FileReadPointer, which leaves g_field to be set by the fix-ups, so a link may come
// before the object it names.
bool LoadObjects(FileReader& r) {
    uint32_t self = 0;
    if (!FileReadPointerValue(r, self)) return false;
    r.MapPointer(self, &g_target, "self");
    return FileReadPointer(r, g_field, "link");
}
bool SaveNothing(FileWriter&) { return true; }
// Runs at "Ordnance", which comes after "Fixups" in the table, and notes whether the link was
// already set by then. It reads nothing, to match SaveNothing; a read here would shift the blocks
// behind it.
bool CheckField(FileReader&) {
    g_fieldSetBeforeOrdnance = g_field == &g_target;
    return true;
}

TEST_F(SaveGameTest, PointerEntriesAreFileIdsFixedUpBeforeTheSessionBlocks) {
    ASSERT_TRUE(SetWorldBlock("GameObjects", &SaveObjects, &LoadObjects));
    ASSERT_TRUE(SetWorldBlock("Ordnance", &SaveNothing, &CheckField));
    cfg_LoadSaveText = 1;
    const std::string path = Path("pointers.sav");
    ASSERT_EQ(SaveGame(path.c_str(), "", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
    const std::string text = ReadAll(path);
    // The first object gets id 1 in place of its address, so the text does not depend on where
    // g_target lies in memory.
    EXPECT_THAT(text, HasSubstr("self = 00000001\r\n"));
    EXPECT_THAT(text, HasSubstr("link = 00000001\r\n"));
    // Cleared so that the pointer found afterwards can only come from the load.
    g_field = nullptr;
    EXPECT_TRUE(LoadGame(path.c_str()).ok);
    EXPECT_TRUE(g_fieldSetBeforeOrdnance);
    EXPECT_EQ(g_field, &g_target);
}

TEST_F(SaveGameTest, DamagedSavesAreRefusedWithTheLoadError) {
    // The teams' block stands for any block: a fake one, whoever installed it.
    // Every entry is faked: the cuts fall inside the fakes' records whatever
    // real blocks earlier games of the process installed (a text bool cut to
    // its first letters still reads).
    SetWorldBlock("Teams", nullptr, nullptr);
    FakeBlocks fakes(true);
    for (const bool text : {true, false}) {
        SCOPED_TRACE(text ? "text" : "binary");
        cfg_LoadSaveText = text ? 1 : 0;
        const std::string path = Path("good.sav");
        ASSERT_EQ(SaveGame(path.c_str(), "whole", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
        // The whole file is kept in memory, because each cut below overwrites the file on disk.
        const std::string good = ReadAll(path);

        // A block that fails ends the load: nothing after it is read.
        g_failLoad = "Teams";
        g_loaded.clear();
        g_boxes.clear();
        EXPECT_FALSE(LoadGame(path.c_str()).ok);
        ASSERT_FALSE(g_loaded.empty());
        EXPECT_EQ(g_loaded.back(), "Teams");
        ASSERT_EQ(g_boxes.size(), 1u);
        EXPECT_EQ(g_boxes[0].caption, "Load Game Error");
        EXPECT_THAT(g_boxes[0].text, HasSubstr("Teams"));
        // Without this the cut files would be refused because of "Teams", whatever the cut did.
        g_failLoad.clear();

        // Cut anywhere, including inside the live-session blocks after the fix-ups.
        for (const size_t cut : {size_t(10), size_t(40), good.size() / 2, good.size() - 9, good.size() - 4}) {
            SCOPED_TRACE(testing::Message() << "cut at " << cut);
            WriteAll(path, good.substr(0, cut));
            g_boxes.clear();
            EXPECT_FALSE(LoadGame(path.c_str()).ok);
            EXPECT_FALSE(g_boxes.empty());
        }
    }
}

TEST_F(SaveGameTest, VersionsOutsideTheCompatibleRangeAreRefused) {
    const std::string path = Path("old.sav");
    // An interrupted save keeps its marker and is refused with the box.
    FakeBlocks fakes(false);
    cfg_LoadSaveText = 1;
    ASSERT_EQ(SaveGame(path.c_str(), "", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
    std::string bytes = ReadAll(path);
    // The first match is the number in the version line. Both numbers have four digits, so the
    // rest of the file does not move.
    bytes.replace(bytes.find(std::to_string(kSaveCurrentVersion)), 4, "9999");
    WriteAll(path, bytes);
    g_loaded.clear();
    EXPECT_FALSE(LoadGame(path.c_str()).ok);
    // The refusal comes from the header, before any block has run.
    EXPECT_TRUE(g_loaded.empty());
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].caption, "Load Game Error");
    EXPECT_EQ(
        g_boxes[0].text,
        "Save game is incompatible:\nit is version 9999\nlast compatible version is 2197\nTo old to really "
        "do anything with.");

    // Too old: refused by the header, listed for removal; 2100 still passes
    // the check as a mission, 2000 does not.
    struct Case {
        int32_t version;
        // Whether the incompatibility box is expected. The version check raises it for 2000, which
        // is below the 2039 limit for missions. 2100 and 2197 pass that check and are refused
        // later, with a log line in place of the box.
        bool box;
    };
    for (const Case c : {Case{2100, false}, Case{2000, true}, Case{2197, false}}) {
        SCOPED_TRACE(testing::Message() << "version " << c.version);
        {
            FileWriterDisk w(path);
            WriteSaveHeader(w, false, c.version);
            FileWriteInt(w, 0, "junk");
        }
        g_boxes.clear();
        // Started just before the load and finished right after it, so the text holds only what
        // this load printed.
        SaveLogCapture capture;
        const LoadGameResult result = LoadGame(path.c_str());
        const std::string log = capture.Finish();
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.version, c.version);
        EXPECT_TRUE(g_loaded.empty());
        if (c.version != 2000) {
            EXPECT_THAT(log,
                        HasSubstr(path + " is way too old to load.  Delete it from your SOL directory."));
            EXPECT_THAT(log, HasSubstr("[OldGamesToRemove]"));
        }
        ASSERT_EQ(g_boxes.size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(
                g_boxes[0].text,
                "Mission is incompatible:\nit is version 2000\nlast compatible version is 2039\nTo old to "
                "really do anything with.");
        }
    }

    // Versions with a detail record: 2300 always fails, 2299 opens.
    for (const int32_t version : {2300, 2299}) {
        SCOPED_TRACE(testing::Message() << "version " << version);
        {
            FileWriterDisk w(path);
            WriteSaveHeader(w, true, version);
            // In these versions the detail record follows the header, and the map descriptor
            // follows that; the reader depends on this order.
            SaveDetailsMission(1178283729, "old mission", 2, 5).Write(w);
            MPMapDescriptor().Write(w);
        }
        SaveGameFile file(path.c_str(), true);
        EXPECT_EQ(file.m_failed, version == 2300);
        if (version == 2299) {
            ASSERT_NE(file.m_details, nullptr);
            EXPECT_EQ(file.m_details->GetKind(), uint32_t(SaveDetails::KIND_MISSION));
            EXPECT_EQ(file.m_description, "old mission");
            ASSERT_NE(file.m_mapDescriptor, nullptr);
            // The descriptor written above is a default one, so this name comes from the path.
            EXPECT_STREQ(file.m_mapDescriptor->GetFileName().c_str(), "old.sav");
            EXPECT_TRUE(file.m_reader->IsSavedGame());
        }
    }

    // The check itself can be switched off.
    cfg_HopefullySaveLodrinsAss = 1;
    g_boxes.clear();
    EXPECT_TRUE(CheckSaveVersion(9999, SAVEGAME_SAVED_GAME));
    cfg_HopefullySaveLodrinsAss = 0;
    EXPECT_TRUE(g_boxes.empty());
    // Both ends of the range are tested on either side. A saved game is accepted from 2197 and a
    // mission from 2039, up to and including the current version.
    EXPECT_TRUE(CheckSaveVersion(2197, SAVEGAME_SAVED_GAME));
    EXPECT_FALSE(CheckSaveVersion(2196, SAVEGAME_SAVED_GAME));
    EXPECT_TRUE(CheckSaveVersion(2039, SAVEGAME_MISSION));
    EXPECT_TRUE(CheckSaveVersion(kSaveCurrentVersion, SAVEGAME_MISSION));
    EXPECT_FALSE(CheckSaveVersion(kSaveCurrentVersion + 1, SAVEGAME_MISSION));
    // The unreleased step holds some of the current fields and not others.
    EXPECT_EQ(kSaveCurrentVersion, 3027);
    EXPECT_TRUE(CheckSaveVersion(3024, SAVEGAME_SAVED_GAME));
    EXPECT_TRUE(CheckSaveVersion(3025, SAVEGAME_SAVED_GAME));
    EXPECT_TRUE(CheckSaveVersion(3024, SAVEGAME_MISSION));
    EXPECT_TRUE(CheckSaveVersion(3023, SAVEGAME_SAVED_GAME));
    EXPECT_TRUE(CheckSaveVersion(3021, SAVEGAME_SAVED_GAME));
    // The refusals of 2196 and of the version after the current one have already raised boxes.
    // Clearing them lets the count of 2 stand for the two 3022 calls alone, one for each kind.
    g_boxes.clear();
    EXPECT_FALSE(CheckSaveVersion(3022, SAVEGAME_SAVED_GAME));
    EXPECT_FALSE(CheckSaveVersion(3022, SAVEGAME_MISSION));
    EXPECT_EQ(g_boxes.size(), 2u);
}

// A path with no file behind it opens as a new map when the caller allows that, and fails when the
// second argument is true. The folder "sol" is not created under the test's root, so the file
// cannot exist.
TEST_F(SaveGameTest, MissingPathStartsAnEmptyMapWithItsLight) {
    SaveGameServices& s = GetSaveGameServices();
    s.createObject = [](const char* odf, const Vector3& p, const Vector3& f) {
        g_created.push_back({odf, p, f});
        return true;
    };
    s.loadMissionScript = [](const char* name) { g_scripts.push_back(name); };
    // Chosen so that each axis has a different middle: x (0 + 4000) / 2 = 2000, y (-100 + 300) / 2
    // = 100, z (1000 + 3000) / 2 = 2000. The light is expected at exactly that point.
    s.playableArea = [](Vector3& lo, Vector3& hi) {
        lo = Vector3(0.0f, -100.0f, 1000.0f);
        hi = Vector3(4000.0f, 300.0f, 3000.0f);
        return true;
    };
    const std::string path = Path("sol/new_frontier.sol");

    SaveGameFile file(path.c_str(), false);
    EXPECT_FALSE(file.m_failed);
    EXPECT_EQ(file.m_reader, nullptr);
    ASSERT_NE(file.m_details, nullptr);
    EXPECT_EQ(file.m_details->GetKind(), uint32_t(SaveDetails::KIND_NONE));
    ASSERT_NE(file.m_mapDescriptor, nullptr);
    EXPECT_STREQ(file.m_mapDescriptor->m_description.c_str(), "No Title (Set Me in the Map Dialog)");
    EXPECT_STREQ(file.m_mapDescriptor->GetFileName().c_str(), "new_frontier.sol");
    EXPECT_TRUE(SaveGameFile(path.c_str(), true).m_failed);

    const LoadGameResult result = LoadGame(path.c_str());
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.savedGame);
    EXPECT_EQ(result.version, kSaveCurrentVersion);
    ASSERT_EQ(g_created.size(), 1u);
    EXPECT_EQ(g_created[0].odf, "dlight");
    EXPECT_FLOAT_EQ(g_created[0].position.x, 2000.0f);
    EXPECT_FLOAT_EQ(g_created[0].position.y, 100.0f);
    EXPECT_FLOAT_EQ(g_created[0].position.z, 2000.0f);
    EXPECT_FLOAT_EQ(g_created[0].facing.x, 1.0f);
    EXPECT_FLOAT_EQ(g_created[0].facing.y, -1.0f);
    EXPECT_FLOAT_EQ(g_created[0].facing.z, 1.0f);
    // The script's name is the file name without its folder and extension.
    EXPECT_EQ(g_scripts, std::vector<std::string>{"new_frontier"});
}

TEST_F(SaveGameTest, FailedSaveKeepsThePreviousFile) {
    FakeBlocks fakes(true);
    const std::string path = Path("keep.sav");
    ASSERT_EQ(SaveGame(path.c_str(), "first", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
    const std::string before = ReadAll(path);

    // A block fails part way through its writing.
    g_failSave = "GameObjects";
    EXPECT_EQ(SaveGame(path.c_str(), "second", SAVEGAME_SAVED_GAME), SAVEGAME_BLOCK_FAILED);
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    g_failSave.clear();
    SaveGameFile kept(path.c_str(), true);
    EXPECT_FALSE(kept.m_failed);
    EXPECT_EQ(kept.m_description, "first");

    // No file can be made there: nothing is written.
    SaveLogCapture capture;
    EXPECT_EQ(SaveGame(Path("no/such/folder/x.sav").c_str(), "", SAVEGAME_SAVED_GAME), SAVEGAME_CANT_OPEN);
    EXPECT_THAT(capture.Finish(), HasSubstr("Failed to save game. Could not open file.\n"));
    EXPECT_EQ(SaveGame("", "", SAVEGAME_SAVED_GAME), SAVEGAME_CANT_OPEN);
}

TEST_F(SaveGameTest, SaveMapAsTellsSavedCancelledAndFailedApart) {
    // Static, so the dialog lambda can use it without a capture. An empty string plays the user
    // who cancels.
    static std::string s_choice;
    GetSaveGameServices().mapSaveDialog = [](char* buffer, int size) {
        if (s_choice.empty()) return false;
        std::snprintf(buffer, size_t(size), "%s", s_choice.c_str());
        return true;
    };
    s_choice.clear();
    EXPECT_EQ(SaveMapAs(), SaveMapAsResult::Cancelled);
    s_choice = Path("chosen.sol");
    EXPECT_EQ(SaveMapAs(), SaveMapAsResult::Saved);
    EXPECT_TRUE(fs::exists(s_choice));
    EXPECT_EQ(SaveGameFile(s_choice.c_str(), true).m_saveGameType, SAVEGAME_MISSION);
    // The folder does not exist, so the dialog succeeds but the save behind it cannot, which must
    // be told apart from a cancel.
    s_choice = Path("missing/chosen.sol");
    EXPECT_EQ(SaveMapAs(), SaveMapAsResult::Failed);
    GetSaveGameServices().mapSaveDialog = nullptr;
    // With no dialog installed there is no way to choose a path, and that counts as cancelled, not
    // as failed.
    EXPECT_EQ(SaveMapAs(), SaveMapAsResult::Cancelled);
}

TEST_F(SaveGameTest, ExportScriptHandlesWritesTheAuthorsText) {
    GetSaveGameServices().listScriptObjects = [](std::vector<ScriptHandleObject>& out) {
        // The list mixes cases that must be treated differently. The Beacon, of kind OTHER, gets
        // no handle at all, while craft, scrap and wormholes do. Only the Frigate, a craft with 2
        // in the last field, gets a special forces line; the Cruiser has 1 there and gets none.
        out.push_back({ScriptHandleObject::CRAFT, "Frigate", "frigate_a", "2nd Fleet", 2});
        out.push_back({ScriptHandleObject::OTHER, "Beacon", "beacon", "Marker", 2});
        out.push_back({ScriptHandleObject::SCRAP, "Scrap", "scrap", "Wreck-7", 0});
        out.push_back({ScriptHandleObject::WORMHOLE, "Wormhole", "worm", "Gate", 0});
        out.push_back({ScriptHandleObject::CRAFT, "Cruiser", "cruiser", "Home Guard", 1});
        return true;
    };
    GetSaveGameServices().listScriptPaths = [](std::vector<ScriptHandlePath>& out) {
        // The middle number decides whether a path is listed: "patrol" with 0 and "exit" with 1
        // appear in the text, "hidden" with 3 and "spawn" with 4 do not.
        out.push_back({"patrol", 0, 4});
        out.push_back({"hidden", 3, 2});
        out.push_back({"spawn", 4, 1});
        out.push_back({"exit", 1, 7});
    };
    fs::create_directories(m_root / "v1.2");
    // Dots in both the folder and the file name. The output is "v1.2/first.txt": the name is cut
    // at its own first dot, and the dot in the folder must not count.
    const std::string path = Path("v1.2/first.map.sol");
    EXPECT_TRUE(ExportScriptHandles(path.c_str()));
    const std::string text = ReadAll(Path("v1.2/first.txt"));
    EXPECT_EQ(text,
              "\t// Map Definitions\n\n"
              "\t// Handle for Frigate (frigate_a) object 2nd Fleet\n\tHandle H2nd_Fleet\n\n"
              "\t// Handle for Scrap (scrap) object Wreck-7\n\tHandle Wreck_7\n\n"
              "\t// Handle for Wormhole (worm) object Gate\n\tHandle Gate\n\n"
              "\t// Handle for Cruiser (cruiser) object Home Guard\n\tHandle Home_Guard\n\n"
              "\n\n\n\t// Map Object Initialization\n\n"
              "\tH2nd_Fleet = GetHandle( \"2nd Fleet\" );\n"
              "\tWreck_7 = GetHandle( \"Wreck-7\" );\n"
              "\tGate = GetHandle( \"Gate\" );\n"
              "\tHome_Guard = GetHandle( \"Home Guard\" );\n"
              "\n\n\n\t// AI special forces\n\n"
              "\tSetSpecialForcesFlag( H2nd_Fleet, true );\n"
              "\n\n\t//\n\t// PATHS\n\t//\n\n"
              "\t// Path: \"patrol\" (4 points)\n"
              "\t// Path: \"exit\" (7 points)\n");
    // A path without an extension gets one; a mission save exports first.
    EXPECT_TRUE(ExportScriptHandles(Path("plain").c_str()));
    EXPECT_TRUE(fs::exists(Path("plain.txt")));
    ASSERT_EQ(SaveGame(Path("made.sol").c_str(), "", SAVEGAME_MISSION), SAVEGAME_OK);
    EXPECT_TRUE(fs::exists(Path("made.txt")));

    // An identifier has to begin with a letter, otherwise "H" is put in front, which also covers
    // the empty name. Other characters that cannot stand in one become "_", so "2nd Fleet" gives
    // "H2nd_Fleet".
    EXPECT_EQ(MakeScriptIdentifier("_x"), "H_x");
    EXPECT_EQ(MakeScriptIdentifier("Alpha9"), "Alpha9");
    EXPECT_EQ(MakeScriptIdentifier(""), "H");

    GetSaveGameServices().listScriptObjects = nullptr;
    // Without the object list the export reports failure and leaves no empty file behind.
    EXPECT_FALSE(ExportScriptHandles(Path("none.sol").c_str()));
    EXPECT_FALSE(fs::exists(Path("none.txt")));
}

TEST_F(SaveGameTest, LoadingBarStaysBelowFullUntilTheLastStep) {
    LoadBarBegin();
    EXPECT_FLOAT_EQ(LoadBarGetProgress(), 0.0f);
    float last = 0.0f;
    // Takes several steps in one stage and checks after each that the bar has not gone back and
    // has not reached 1, which is kept for the last stage.
    const auto step = [&](int32_t stage, int times) {
        for (int i = 0; i < times; ++i) {
            LoadBarStep(stage, "step %d", i);
            const float now = LoadBarGetProgress();
            EXPECT_GE(now, last);
            EXPECT_LT(now, 1.0f) << "stage " << stage << " step " << i;
            last = now;
        }
    };
    // More steps than expected: the expected count grows instead.
    step(LOADBAR_NEBULA_MAP, 5);
    EXPECT_EQ(LoadBarGetExpected(LOADBAR_NEBULA_MAP), 5);
    step(LOADBAR_PATH, 1);
    // The first step of a later stage closes the earlier one, so its expected count becomes the
    // number of steps really done.
    EXPECT_EQ(LoadBarGetExpected(LOADBAR_NEBULA_MAP), LoadBarGetDone(LOADBAR_NEBULA_MAP));
    step(LOADBAR_WARP_PATH, 1);
    step(LOADBAR_GAME_OBJECT_CLASS, 2);
    // Far more than the 344 object steps expected by default, so the count has to grow on the way
    // without filling the bar.
    step(LOADBAR_GAME_OBJECT, 2000);
    step(LOADBAR_AIP_LOAD, 1);
    EXPECT_EQ(LoadBarGetExpected(LOADBAR_GAME_OBJECT_CLASS), 2);
    step(LOADBAR_AI_CREATE_TEAM, 1);
    LoadBarMessage("sprites %s", "now");
    // A plain message is counted as one step of the sprite stage.
    EXPECT_EQ(LoadBarGetDone(LOADBAR_SPRITE), 1);
    step(LOADBAR_DI_POST_LOAD, 3);
    LoadBarStep(LOADBAR_INPUT_THREAD, "last");
    EXPECT_FLOAT_EQ(LoadBarGetProgress(), 1.0f);
    LoadBarEnd();
    EXPECT_FALSE(LoadBarIsActive());
    // Once the bar has ended, a step changes nothing and the progress stays at 1.
    LoadBarStep(LOADBAR_PATH, "ignored");
    EXPECT_FLOAT_EQ(LoadBarGetProgress(), 1.0f);
}

// The game's own loads step no computer profiles, teams or sprites: the
// stages a first step closes are every stage before it, so the bar still
// fills at the last step; the game objects' stage, interleaved with the
// classes', closes nothing.
TEST_F(SaveGameTest, LoadingBarFillsWithoutTheStagesAGameSkips) {
    LoadBarBegin();
    LoadBarStep(LOADBAR_NEBULA_MAP, "map");
    LoadBarStep(LOADBAR_GAME_OBJECT, "octree");
    EXPECT_EQ(LoadBarGetExpected(LOADBAR_NEBULA_MAP), 1) << "not closed by the objects' stage";
    LoadBarStep(LOADBAR_PATH, "path");
    LoadBarStep(LOADBAR_WARP_PATH, "warp path");
    for (int i = 0; i < 40; ++i) {
        LoadBarStep(LOADBAR_GAME_OBJECT_CLASS, "class %d", i);
        LoadBarStep(LOADBAR_GAME_OBJECT, "object %d", i);
    }
    // One "octree" step and 40 object steps make 41, well below 344, and the steps of the classes
    // in between have not cut the count down.
    EXPECT_EQ(LoadBarGetExpected(LOADBAR_GAME_OBJECT), 344) << "still open";
    LoadBarStep(LOADBAR_DI_POST_LOAD, "displays");
    // The display stage closes everything before it. Stages that had no step end with an expected
    // count of 0, so they hold no share of the bar back.
    for (int32_t stage : {LOADBAR_GAME_OBJECT_CLASS, LOADBAR_GAME_OBJECT, LOADBAR_AIP_LOAD,
                          LOADBAR_AI_CREATE_TEAM, LOADBAR_SPRITE})
        EXPECT_EQ(LoadBarGetExpected(stage), LoadBarGetDone(stage)) << LoadBarStageName(stage);
    const float midway = LoadBarGetProgress();
    // A step for a stage that is already closed is allowed, but may neither move the bar back nor
    // fill it.
    LoadBarStep(LOADBAR_GAME_OBJECT, "late object");
    EXPECT_GE(LoadBarGetProgress(), midway);
    EXPECT_LT(LoadBarGetProgress(), 1.0f);
    LoadBarStep(LOADBAR_INPUT_THREAD, "last");
    EXPECT_FLOAT_EQ(LoadBarGetProgress(), 1.0f);
    LoadBarEnd();
}

TEST_F(SaveGameTest, LoadingBarTableRoundTrips) {
    // The table's counts come from these hooks, so 12 and 3 can be told from the defaults that
    // LoadBarBegin sets up before the read.
    GetSaveGameServices().gameObjectCount = [] { return int32_t(12); };
    GetSaveGameServices().gameObjectClassCount = [] { return int32_t(3); };
    const std::string path = Path("bar.txt");
    {
        FileWriterDisk w(path);
        ASSERT_TRUE(LoadBarWriteStageTable(w));
    }
    LoadBarBegin();
    FileReader r(path);
    r.SetVersion(kSaveCurrentVersion);
    ASSERT_TRUE(LoadBarReadStageTable(r));
    EXPECT_EQ(LoadBarGetExpected(LOADBAR_GAME_OBJECT), 12);
    EXPECT_EQ(LoadBarGetExpected(LOADBAR_GAME_OBJECT_CLASS), 3);
    // Names are matched with their case. The last stage has index 9, and 10, one past it, is the
    // answer for a name that is not found.
    EXPECT_EQ(LoadBarStageIndex("LoadBarInputThread"), 9);
    EXPECT_EQ(LoadBarStageIndex("loadbarinputthread"), 10);
    EXPECT_STREQ(LoadBarStageName(4), "LoadBarGameObject");
}

TEST_F(SaveGameTest, FirstMissionOfTheDataLoads) {
    LFileSystem data(PALISADE_DATA_DIR);
    // The file system is a local of this test, so the global must not point at it once the test
    // has ended; it is set to null at the end, and the tear-down assigns the kept pointer in any
    // case.
    g_pDataFileSystem = &data;
    // The file's own records only, whatever blocks other tests of the
    // process installed (the fixture puts them back): the objects' blocks
    // need an open game.
    for (WorldBlock& b : GetWorldBlocks()) b.save = nullptr, b.load = nullptr;
    // A bare name with no folder, so the file is found through the data file system and not under
    // the test's root.
    SaveGameFile file("kld_mp04_test_map.sol", true);
    ASSERT_FALSE(file.m_failed);
    EXPECT_EQ(file.m_version, kSaveCurrentVersion);
    EXPECT_EQ(file.m_saveGameType, SAVEGAME_MISSION);
    ASSERT_NE(file.m_mapDescriptor, nullptr);
    EXPECT_STREQ(file.m_mapDescriptor->m_description.c_str(), "Proving Ground");
    EXPECT_STREQ(file.m_mapDescriptor->GetFileName().c_str(), "kld_mp04_test_map.sol");
    EXPECT_EQ(file.m_mapDescriptor->GetStartLocations(), 2);
    const LoadGameResult result = LoadGame("kld_mp04_test_map.sol");
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.savedGame);
    EXPECT_TRUE(g_boxes.empty());
    g_pDataFileSystem = nullptr;
}

}  // namespace
