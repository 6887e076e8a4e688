/*
 * Checks what MissionDialog_Imp asks of the platform file dialog and how it turns the answer into
 * the caller's buffer, with no dialog drawn. A test puts a name and a confirmation into g_answer,
 * calls the dialog, and AnswerHook replies from there while copying the request back into the same
 * global for the assertions. The fixture works in a temporary data tree and restores the save
 * folder and the save-game services afterwards, because both are process-wide. The later tests
 * cover refusals, which are recognised by their log lines, and the route from SaveMapAs through
 * the dialog to a map file on disk.
 */
#include "program/MissionDialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/LFileSystem.h"
#include "platform/PlatDialog.h"
#include "services/SaveFolder.h"
#include "program/SaveGame.h"
#include "shell/NewMissionDialog.h"
#include "support/LogCapture.h"
#include "support/TempDataTree.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The headless answer: what the "player" types, and whether he confirms.
struct Answer {
    // This and name are the inputs a test sets; the fields after them are written by AnswerHook.
    bool confirm = false;
    std::string name;
    // What the dialog was asked.
    bool save = false;
    std::string title, folder, extension;
    std::vector<std::string> filters;
    uint32_t flags = 0;
    std::string startName;
    // Counts hook calls, so a test can tell that one dialog call asks exactly once.
    int asked = 0;
};
Answer g_answer;

// The name parameter works both ways: it arrives holding the start name and leaves holding the
// answer. The return value stands for the player confirming or cancelling.
bool AnswerHook(const plat::FileDialogRequest& r, std::string& name, void*) {
    g_answer.asked++;
    g_answer.save = r.save;
    g_answer.title = r.title;
    g_answer.folder = r.folder;
    g_answer.extension = r.defaultExtension;
    // One test may open several dialogs in a row; without this the filters of earlier requests
    // would pile up.
    g_answer.filters.clear();
    for (int i = 0; i < r.filterCount; ++i) {
        // Label and pattern go in as neighbours, so a request with two filters gives a flat list
        // of four strings to compare.
        g_answer.filters.push_back(r.filters[i].label);
        g_answer.filters.push_back(r.filters[i].pattern);
    }
    g_answer.flags = r.flags;
    // Must be read before the next line overwrites name with the answer.
    g_answer.startName = name;
    name = g_answer.name;
    return g_answer.confirm;
}

class MissionDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        m_tree.Open("palisade_missiondialog");
        m_tree.Write("sol/existing.sol", "old");
        m_tree.Write("addon/readme.txt", "");
        // Kept for TearDown, since the save folder is a global that the next line points into the
        // temporary tree.
        m_savedFolder = g_saveFolderPath;
        g_saveFolderPath.Set((m_tree.Root() / "saves").string().c_str());
        // A copy of the whole services struct, so that TearDown can undo what InstallMissionDialog
        // changes in it.
        m_services = GetSaveGameServices();
        // Back to the defaults, which cancel with an empty name, so a test that sets nothing gets
        // a cancelled dialog.
        g_answer = Answer();
        plat::SetFileDialogAnswerHook(&AnswerHook, nullptr);
    }
    void TearDown() override {
        plat::SetFileDialogAnswerHook(nullptr, nullptr);
        GetSaveGameServices() = m_services;
        g_saveFolderPath.Set(m_savedFolder.c_str());
        m_tree.Close();
    }
    static void Start(char* buffer, const char* name) {
        std::snprintf(buffer, kMissionDialogBufferChars, "%s", name);
    }

    TempDataTree m_tree;
    LStr m_savedFolder;
    SaveGameServices m_services;
};

TEST_F(MissionDialogTest, EachDialogAsksWithItsTitleFiltersFolderAndFlags) {
    struct Case {
        bool save;
        bool savedGame;
        const char* title;
        std::vector<std::string> filters;
        std::string folder;  // below the tree; "saves" is the save folder
        const char* extension;
        uint32_t flags;
    };
    // The two flag sets share the last two flags; only opening demands an existing path, and only
    // saving asks before overwriting and refuses read-only files.
    const uint32_t open =
        plat::FILEDIALOG_PATH_MUST_EXIST | plat::FILEDIALOG_NO_CHANGE_DIR | plat::FILEDIALOG_HIDE_READONLY;
    const uint32_t save = plat::FILEDIALOG_NO_READONLY_RETURN | plat::FILEDIALOG_NO_CHANGE_DIR |
                          plat::FILEDIALOG_HIDE_READONLY | plat::FILEDIALOG_OVERWRITE_PROMPT;
    // The expected texts are spelled out in full because the wording differs between the four
    // dialogs and cannot be built from the save and savedGame switches.
    const Case cases[] = {
        {false,
         true,
         "Load Vantrell Palisade Saved Game",
         {"Vantrell Palisade Saved Games (*.SAV)", "*.sav", "All Files (*.*)", "*.*"},
         "saves",
         "sav",
         open},
        {false,
         false,
         "Edit Vantrell Palisade Map",
         {"Vantrell Palisade Maps (*.SOL)", "*.sol", "All Files (*.*)", "*.*"},
         "addon",
         "sol",
         open},
        {true,
         true,
         "Save Vantrell: Corvane Game",
         {"Vantrell: Corvane Saved Games (*.SAV)", "*.sav", "All Files (*.*)", "*.*"},
         "saves",
         "sav",
         save},
        {true,
         false,
         "Save Vantrell: Corvane 2 Map",
         {"Vantrell: Corvane 2 Maps (*.SOL)", "*.sol", "All Files (*.*)", "*.*"},
         "sol",
         "sol",
         save},
    };
    MissionDialog_Imp dialog;
    EXPECT_EQ(dialog.GetRecord().fileChars, 260);
    EXPECT_EQ(dialog.GetRecord().titleChars, 512);
    for (const Case& c : cases) {
        char buffer[kMissionDialogBufferChars];
        Start(buffer, "start.name");
        // Reset per case, so the check for 1 below applies to this call alone.
        g_answer.asked = 0;
        // g_answer.confirm is still false, so each call is cancelled; the request has been
        // recorded by then all the same.
        EXPECT_FALSE(c.save ? dialog.SaveDialog(buffer, c.savedGame)
                            : dialog.OpenDialog(buffer, c.savedGame));
        EXPECT_EQ(g_answer.asked, 1);
        EXPECT_EQ(g_answer.save, c.save) << c.title;
        EXPECT_EQ(g_answer.title, c.title);
        EXPECT_EQ(g_answer.filters, c.filters) << c.title;
        // Saved games use the absolute path the fixture put in g_saveFolderPath, while map folders
        // are passed as relative names such as "addon".
        const std::string folder = c.folder == "saves" ? (m_tree.Root() / "saves").string() : c.folder;
        EXPECT_EQ(g_answer.folder, folder) << c.title;
        EXPECT_EQ(g_answer.extension, c.extension) << c.title;
        EXPECT_EQ(g_answer.flags, c.flags) << c.title;
        EXPECT_EQ(g_answer.startName, "start.name") << c.title;
    }
}

TEST_F(MissionDialogTest, ResultsComeBackAsBareNamesAndMapsGetTheirFolder) {
    struct Case {
        bool save;
        bool savedGame;
        const char* start;
        bool confirm;
        const char* answer;
        bool result;
        const char* buffer;
    };
    // Lets the "game1.sav" row open an existing file, in contrast to "missing.sav", which is
    // confirmed but still refused.
    m_tree.Write("saves/game1.sav", "x");
    // Only saving a map adds the folder. Opening "../sol/existing.sol" gives plain "existing.sol",
    // while saving "../addon/other.sol" gives "sol\other.sol": the path is cut to its file name
    // first, then the map folder goes in front. Both slash directions count as separators, as the
    // "elsewhere\deep/start.sol" row shows.
    const Case cases[] = {
        // Cancelling keeps the start name, reduced, with the map folder in front.
        {true, false, "kld_mp04_test_map.sol", false, "", false, "sol\\kld_mp04_test_map.sol"},
        {true, false, "elsewhere\\deep/start.sol", false, "", false, "sol\\start.sol"},
        // A typed name takes the map extension its filter lists.
        {true, false, "start.sol", true, "mymap", true, "sol\\mymap.sol"},
        // A path in another folder comes back as its file name alone.
        {true, false, "start.sol", true, "../addon/other.sol", true, "sol\\other.sol"},
        // Saved games stay bare: their caller puts them in the save folder.
        {true, true, "P_1.sav", true, "later", true, "later.sav"},
        {false, true, "", true, "game1.sav", true, "game1.sav"},
        // Open takes only an existing file.
        {false, true, "", true, "missing.sav", false, ""},
        {false, false, "", true, "../sol/existing.sol", true, "existing.sol"},
    };
    MissionDialog_Imp dialog;
    for (const Case& c : cases) {
        char buffer[kMissionDialogBufferChars];
        // The buffer is both input and output, so each row has to start from its own name rather
        // than the previous result.
        Start(buffer, c.start);
        g_answer.confirm = c.confirm;
        g_answer.name = c.answer;
        const bool result =
            c.save ? dialog.SaveDialog(buffer, c.savedGame) : dialog.OpenDialog(buffer, c.savedGame);
        EXPECT_EQ(result, c.result) << c.answer;
        EXPECT_STREQ(buffer, c.buffer) << c.answer;
    }
}

TEST_F(MissionDialogTest, SavingOverAReadOnlyFileIsRefused) {
    const fs::path locked = m_tree.Root() / "sol" / "locked.sol";
    m_tree.Write("sol/locked.sol", "keep");
    // Replaces the permissions with read bits only, so nobody has write access to the file.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    MissionDialog_Imp dialog;
    char buffer[kMissionDialogBufferChars];
    Start(buffer, "start.sol");
    g_answer.confirm = true;
    g_answer.name = "locked.sol";
    // Capturing has to begin before the call whose log line is checked.
    LogCapture capture;
    EXPECT_FALSE(dialog.SaveDialog(buffer, false));
    EXPECT_THAT(capture.Finish(), HasSubstr("Save Dialog Failed (see cderr.h): 0x3002\n"));
    // A refused save ends like a cancelled one: the start name with the map folder, not the chosen
    // name.
    EXPECT_STREQ(buffer, "sol\\start.sol");
    // A writable file is replaced once the answer confirms.
    fs::permissions(locked, fs::perms::owner_write, fs::perm_options::add);
    // The refused attempt left "sol\start.sol" in the buffer, so the start name is written afresh.
    // g_answer still confirms "locked.sol", which leaves the file's permission as the only
    // difference between the two attempts.
    Start(buffer, "start.sol");
    EXPECT_TRUE(dialog.SaveDialog(buffer, false));
    EXPECT_STREQ(buffer, "sol\\locked.sol");
}

TEST_F(MissionDialogTest, ANameTooLongForTheBufferIsRefused) {
    MissionDialog_Imp dialog;
    char buffer[kMissionDialogBufferChars];
    Start(buffer, "start.sol");
    g_answer.confirm = true;
    g_answer.name = std::string(252, 'm') + ".sol";  // 256 + "sol\" = 260, no room for the terminator
    LogCapture capture;
    EXPECT_FALSE(dialog.SaveDialog(buffer, false));
    EXPECT_THAT(capture.Finish(), HasSubstr("the chosen name does not fit"));
    // The contents after this refusal are left open; what must hold is that the text still ends
    // inside the buffer.
    EXPECT_LT(std::strlen(buffer), size_t(kMissionDialogBufferChars));
}

TEST_F(MissionDialogTest, WithNobodyToAnswerTheDialogFailsWithALogLine) {
    // Takes away the hook SetUp installed, so both calls below have to fail by themselves instead
    // of waiting for input.
    plat::SetFileDialogAnswerHook(nullptr, nullptr);
    MissionDialog_Imp dialog;
    char buffer[kMissionDialogBufferChars];
    Start(buffer, "start.sol");
    {
        // The inner scope ends this capture before the second one starts, so each check sees only
        // the log of its own call.
        LogCapture capture;
        EXPECT_FALSE(dialog.SaveDialog(buffer, false));
        EXPECT_THAT(capture.Finish(), HasSubstr("Save Dialog Failed (see cderr.h): 0xffff\n"));
    }
    EXPECT_STREQ(buffer, "sol\\start.sol");
    LogCapture capture;
    EXPECT_FALSE(dialog.OpenDialog(buffer, true));
    EXPECT_THAT(capture.Finish(), HasSubstr("Load Dialog Failed (see cderr.h): 0xffff\n"));
}

TEST_F(MissionDialogTest, SaveMapAsWritesWhatTheDialogAnswers) {
    // Puts MapSaveDialog into the save-game services, which is how SaveMapAs reaches the dialog;
    // TearDown restores the earlier services.
    InstallMissionDialog();
    ASSERT_EQ(GetSaveGameServices().mapSaveDialog, &MapSaveDialog);
    g_answer.confirm = true;
    g_answer.name = "mymap";
    EXPECT_EQ(SaveMapAs(), SaveMapAsResult::Saved);
    // The dialog alone only produces a name. The file exists here because SaveMapAs goes on to
    // write the map under "sol\mymap.sol".
    EXPECT_TRUE(fs::is_regular_file(m_tree.Root() / "sol" / "mymap.sol"));
    // Opens the written file again by its backslash path and checks that it is marked as a
    // mission, not merely present.
    EXPECT_EQ(SaveGameFile("sol\\mymap.sol", true).m_saveGameType, SAVEGAME_MISSION);

    // Without removing the first result, the check after the cancelled save could not tell whether
    // a new file had been written.
    fs::remove(m_tree.Root() / "sol" / "mymap.sol");
    g_answer.confirm = false;
    EXPECT_EQ(SaveMapAs(), SaveMapAsResult::Cancelled);
    EXPECT_FALSE(fs::exists(m_tree.Root() / "sol" / "mymap.sol"));
    // A buffer below the dialog's size is refused.
    char small[16] = "x";
    // The size is passed along so that a 16-byte buffer can be turned down before a name of up to
    // 260 characters is written into it.
    EXPECT_FALSE(MapSaveDialog(small, int(sizeof(small))));
}

TEST_F(MissionDialogTest, TheShellMakesTheDialog) {
    MissionDialog* dialog = NewMissionDialog();
    // NewMissionDialog returns the base type, so the cast confirms which implementation stands
    // behind it.
    ASSERT_NE(dynamic_cast<MissionDialog_Imp*>(dialog), nullptr);
    // The caller owns the returned dialog and has to delete it.
    delete dialog;
}

}  // namespace
