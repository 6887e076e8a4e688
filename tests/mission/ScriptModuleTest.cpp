// The script and rule modules: the checks a module passes before the game
// trusts it, the handles, the frees, and the sweep that leaves no pointer
// into a freed module's code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/LFileSystem.h"
#include "core/LMessageBox.h"
#include "mission/RuleEngine.h"
#include "mission/ScriptModules.h"
#include "mission/ScriptTable.h"
#include "object/HotVariables.h"
#include "object/RuleObjects.h"
#include "services/SRandom.h"

namespace {

namespace fs = std::filesystem;

struct Box {
    std::string text, caption;
};
std::vector<Box> s_boxes;

// Takes the place of the message box, so that no window waits for a click and a test can read what
// the player would have been told. A null text is stored as "", because a std::string cannot be
// built from null.
int RecordBox(const char* text, const char* caption, int, void*) {
    s_boxes.push_back({text ? text : "", caption ? caption : ""});
    return 0;
}

// Each test gets its own temporary root with a scripts folder, and its own data file system, box
// function and generator in place of the global ones. TearDown puts the first two back and leaves
// the generator null.
class ScriptModules : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the Xs, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/palisade_modules_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        fs::create_directories(m_root / "scripts");
        for (const char* name : {"ok", "test_v83", "noinit", "otherlayout"})
            fs::copy_file(fs::path(PALISADE_DATA_DIR) / "scripts" / (std::string(name) + ".so"),
                          m_root / "scripts" / (std::string(name) + ".so"));
        std::ofstream(m_root / "scripts" / "x.so") << "not a shared object\n";
        // This gives "../x" a file that exists, so its refusal below is not merely that of a
        // missing file.
        std::ofstream(m_root / "x.so") << "outside the scripts folder\n";
        // The data file system scans from the working folder, as the game's does.
        m_savedCwd = fs::current_path();
        fs::current_path(m_root);
        m_files = new LFileSystem("");
        m_savedFiles = g_pDataFileSystem;
        g_pDataFileSystem = m_files;
        m_savedBox = LMessageBox::GetBoxFunction();
        LMessageBox::SetBoxFunction(&RecordBox);
        s_boxes.clear();
        delete g_syncRandom;
        g_syncRandom = new SRandom(25, true);
    }
    void TearDown() override {
        // The order counts: the game closes while the file system and the generator still exist,
        // the global is put back before m_files is deleted, and the working folder is left before
        // it is removed.
        RuleEngineGameClose();
        LMessageBox::SetBoxFunction(m_savedBox);
        g_pDataFileSystem = m_savedFiles;
        delete m_files;
        fs::current_path(m_savedCwd);
        fs::remove_all(m_root);
        delete g_syncRandom;
        g_syncRandom = nullptr;
    }

    fs::path m_root;
    fs::path m_savedCwd;
    LFileSystem* m_files = nullptr;
    LFileSystem* m_savedFiles = nullptr;
    LMessageBox::BoxFunction m_savedBox = nullptr;
};

TEST_F(ScriptModules, AGoodModuleLoadsAndStartsAndEveryOtherIsRefused) {
    const int32_t ok = LoadScriptModule("ok");
    ASSERT_GE(ok, 0);
    EXPECT_EQ(ScriptInit(ok), 42);
    EXPECT_TRUE(s_boxes.empty());
    FreeScriptModule(ok);

    // The mission's ".dll" name and any case find the same file.
    const int32_t dll = LoadScriptModule("OK.dll");
    // The first module is already freed, yet its handle is not given out again.
    EXPECT_EQ(dll, ok + 1);
    FreeScriptModule(dll);

    const int32_t old = LoadScriptModule("test_v83");
    EXPECT_EQ(old, -1);
    ASSERT_EQ(s_boxes.size(), 1u);
    EXPECT_EQ(s_boxes[0].text,
              "test_v83 version 83 not compatible with current ScriptInterface version 84.\n"
              "Rebuild the script and rules!");
    EXPECT_EQ(s_boxes[0].caption, "Load Game Error");
    EXPECT_EQ(ScriptInit(old), 0);

    // The names with box set get as far as loading and then fail a check. The others are turned
    // away without a box, either for the form of the name or because no loadable file is behind
    // it.
    struct Row {
        const char* name;
        bool box;  // refused after loading: the player is told
    } rows[] = {{"noinit", true}, {"otherlayout", true}, {"x", false},      {"../x", false},
                {".x", false},    {"scripts/ok", false}, {"/tmp/x", false}, {"missing", false},
                {"", false},      {"C:ok", false}};
    for (const Row& row : rows) {
        s_boxes.clear();
        const int32_t before = LoadedScriptModuleCount();
        EXPECT_EQ(LoadScriptModule(row.name), -1) << row.name;
        EXPECT_EQ(LoadedScriptModuleCount(), before) << row.name;
        EXPECT_EQ(s_boxes.size(), row.box ? 1u : 0u) << row.name;
    }
    // The next good load takes the next handle: refusals take none.
    const int32_t next = LoadScriptModule("ok");
    // With ok at 0, dll is 1 and this one is 2, although eleven loads were refused along the way.
    EXPECT_EQ(next, dll + 1);
    FreeScriptModule(next);
}

TEST_F(ScriptModules, HandlesCountUpAndFreeingUnknownHandlesDoesNothing) {
    int32_t handles[3];
    for (int32_t& h : handles) {
        h = LoadScriptModule("ok");
        ASSERT_GE(h, 0);
        FreeScriptModule(h);
    }
    EXPECT_EQ(handles[1], handles[0] + 1);
    EXPECT_EQ(handles[2], handles[0] + 2);
    // The script loader refuses this same module, but the rule loader takes it. The two kinds are
    // counted apart, so the frees of script handles below have to leave this count at 1.
    const int32_t rule = LoadRuleModule("noinit");
    ASSERT_GE(rule, 0);
    EXPECT_EQ(LoadedRuleModuleCount(), 1);
    FreeScriptModule(-1);
    FreeScriptModule(handles[2]);
    FreeRuleModule(-1);
    EXPECT_EQ(LoadedRuleModuleCount(), 1);
    FreeRuleModule(rule);
    FreeRuleModule(rule);
    EXPECT_EQ(LoadedRuleModuleCount(), 0);
    EXPECT_EQ(LoadRuleModule("x"), -1) << "a text file is no module";
}

TEST_F(ScriptModules, AFreedModuleTakesItsRulesScriptsAndVariablesAndTheNextGameRunsClean) {
    // The second pass runs in the same process and has to find the same counts as the first, so a
    // rule, script or variable left over would show up there.
    for (int game = 0; game < 2; ++game) {
        RuleEngineGameOpen();
        const int32_t h = LoadScriptModule("ok");
        ASSERT_GE(h, 0);
        ASSERT_EQ(ScriptInit(h), 42);
        EXPECT_EQ(LiveRuleCount(), 3);
        EXPECT_EQ(GetWorldCharacter().GetRuleSet()->GetRuleCount(), 3);
        EXPECT_EQ(MadeVariableCount(), 2);
        RuleEngineTick(0.1f);
        // The rule that deleted itself as it fired is gone after its step.
        EXPECT_EQ(LiveRuleCount(), 2);
        for (int i = 0; i < 1000; ++i) RuleEngineTick(0.1f);
        EXPECT_EQ(GetWorldCharacter().GetScriptCount(), 0) << "two steps, then finished";
        EXPECT_EQ(GetAlwaysEvaluate().GetWatcherCount(), 1);
        // The game is still open, so the engine still holds conditions and actions that lie in the
        // module. The free has to drop those before the code goes away: the 1000 ticks after it
        // would call into unloaded code if a rule had stayed.
        FreeScriptModule(h);
        EXPECT_EQ(LiveRuleCount(), 0);
        EXPECT_EQ(LiveScriptCount(), 0);
        EXPECT_EQ(MadeVariableCount(), 0);
        EXPECT_EQ(GetAlwaysEvaluate().GetWatcherCount(), 0);
        for (int i = 0; i < 1000; ++i) RuleEngineTick(0.1f);
        RuleEngineGameClose();
        // This passes only when the name is null; the string comparison of gtest accepts null
        // pointers on either side.
        EXPECT_STREQ(GetWorldCharacter().GetName(), nullptr);
    }
}

TEST(ScriptTableLayout, TheHeaderNamesTheLayoutAndASlotNotBuiltAnswersItsMissingValue) {
    const PalScriptTable& t = GetScriptTable();
    EXPECT_EQ(t.header.version, 84);
    EXPECT_EQ(t.header.slotCount, 420);
    EXPECT_EQ(t.header.objectOpCount, PAL_SCRIPT_OBJECT_OP_COUNT);
    EXPECT_EQ(t.header.bytes, int32_t(sizeof(PalScriptTable)));
    EXPECT_EQ(t.header.layout, PAL_SCRIPT_LAYOUT);
    // The rule engine's own slots; the families after them are bound by
    // the scripting interface (ScriptInterfaceTest).
    for (int32_t slot = 0; slot <= 9; ++slot) EXPECT_TRUE(IsScriptSlotBound(slot)) << slot;
    EXPECT_STREQ(GetScriptSlotName(0), "NewHotInt");
    EXPECT_STREQ(GetScriptSlotName(419), "GetNumberOfPointsOnPath");
    // A slot not built answers its missing value.
    ASSERT_FALSE(IsScriptSlotBound(89));
    // A slot that is not bound can still be called: it holds a function that answers 0, not a null
    // pointer.
    EXPECT_EQ(t.GetSensorArrayWormholeExit(7), 0u);
    EXPECT_EQ(t.HasLineOfSightEffect(7), 0);
}

}  // namespace
