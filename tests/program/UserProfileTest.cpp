/*
 * Checks the player profile as text: the lines Save writes, what a load accepts, repairs or
 * refuses, which folder wins, and what the command line and display mode change afterwards. Cases
 * on voice settings, the global objects and the view stack follow. The fixture gives each of its
 * tests a temporary folder and replaces process-wide state (environment, working folder, command
 * line, hooks), which TearDown puts back. Tests usually build text with ProfileText, store it with
 * WriteFile, load it into a new UserProfile and compare fields; saved files are compared through
 * Lines. The view stack case runs without the fixture and relies on the stack being empty.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program/Program.h"
#include "program/UserProfileSetup.h"
#include "services/UserProfile.h"
#include "services/Cmdline.h"

namespace {

namespace fs = std::filesystem;

// A fresh settings folder (XDG_CONFIG_HOME) and working folder per test.
class UserProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so this must be a writable array, and m_root can
        // only be taken from it after the call.
        char pattern[] = "/tmp/palisade_profile_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        fs::create_directories(m_root / "work");
        ASSERT_NE(getcwd(m_previousDir, sizeof(m_previousDir)), nullptr);
        ASSERT_EQ(chdir((m_root / "work").c_str()), 0);
        const char* old = getenv("XDG_CONFIG_HOME");
        // Kept apart from the text, so that a variable that was unset is unset again later and not
        // left set to an empty string.
        m_hadConfigHome = old != nullptr;
        // Copied before setenv below, which may invalidate the pointer getenv returned.
        if (old) m_oldConfigHome = old;
        setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        // Only the path is made here; the folder does not exist until WriteFile or Save creates
        // it.
        m_settings = m_root / "config" / "palisade";
        m_savedCmdline = g_pCmdline;
        // With no command line, Load has no overrides to apply unless the test makes a Cmdline
        // itself.
        g_pCmdline = nullptr;
        // A program opened earlier in the process left the palette's hook:
        // these profiles keep the values they are given.
        m_savedHooks = GetUserProfileHooks();
        GetUserProfileHooks() = UserProfileHooks();
    }
    void TearDown() override {
        GetUserProfileHooks() = m_savedHooks;
        // Frees the Cmdline a test may have allocated; deleting null does nothing. This has to
        // come before the next line, or the process's own command line would be deleted instead.
        delete g_pCmdline;
        g_pCmdline = m_savedCmdline;
        if (m_hadConfigHome)
            setenv("XDG_CONFIG_HOME", m_oldConfigHome.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        // Leaves the working folder before the tree that contains it is removed.
        ASSERT_EQ(chdir(m_previousDir), 0);
        std::error_code ec;
        // The overload with an error code does not throw, so a failed cleanup does not fail the
        // test.
        fs::remove_all(m_root, ec);
    }
    static void WriteFile(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // any load. Binary mode keeps line ends as given, and an earlier file at the path is
        // replaced.
        std::ofstream(path, std::ios::binary) << text;
    }
    // A missing file gives an empty vector, and a final newline adds no extra empty line.
    static std::vector<std::string> Lines(const fs::path& path) {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // A valid file with the given record A line.
    static std::string ProfileText(const std::string& recordA) {
        // The size 1280 by 960 differs from a new profile's width of 1024 and from the settings
        // record's 800, so a check of the width tells a value that was read from a default.
        return "2\n" + recordA +
               "\n7 15 15 12 32 1 1\nNone\n0.75 5 3 1280 960 0 1 0.625 4 0 0\n1 0 0 0 0 0 0 0 0 0 0 0\n";
    }

    fs::path m_root;
    fs::path m_settings;
    char m_previousDir[4096] = {};
    bool m_hadConfigHome = false;
    std::string m_oldConfigHome;
    // The process's own command line, held here but not owned; g_pCmdline is what TearDown
    // deletes.
    Cmdline* m_savedCmdline = nullptr;
    UserProfileHooks m_savedHooks;
};

TEST_F(UserProfileTest, DefaultsAreWrittenInTheDocumentedLines) {
    UserProfile profile;
    const fs::path path = m_root / "Kaldor.PRF";
    ASSERT_TRUE(profile.SaveToFile(path.c_str()));
    const std::vector<std::string> expected = {
        "2",
        "0 3 1 1 1 0 0 1 0.25 1 1 0 10 1",
        "7 15 15 12 32 1 1",
        "None",
        "0.75 5 3 800 600 0 1 0.625 4 0 0",  // width and height from the settings record, depth 0
        "1 0 0 0 0 0 0 0 0 0 0 0",
    };
    EXPECT_EQ(Lines(path), expected);
}

TEST_F(UserProfileTest, RoundTripKeepsSavedFieldsAndTheConstants) {
    UserProfile saved;
    saved.m_game.difficulty = 2;
    saved.m_game.gameSpeed = 4.5f;
    saved.m_game.settingA3 = 0.125f;
    saved.m_game.optionByte = true;
    saved.m_game.settingA7 = 2;
    saved.m_game.settingA12 = 7.25f;
    saved.m_game.settingA13 = 9;
    // The fields marked as not saved get values unlike those expected after loading, so one that
    // slipped into the file would show.
    saved.m_game.vibration = true;     // not saved
    saved.m_game.tutorial = 0;         // not saved
    saved.m_interface.values[0] = 99;  // not saved
    saved.m_interface.values[5] = 64;
    saved.m_interface.flags[1] = false;
    saved.m_display.description = "My own words";
    saved.m_display.colorDepth = 16;
    saved.m_display.width = 640;  // replaced by the settings record's
    // This size leaves from m_graphics, returns in m_display, and reaches m_graphics again only
    // through ApplyDisplayModeToSettings. Until that call the loaded m_graphics still has its
    // starting width of 800.
    saved.m_graphics.m_width = 1600;
    saved.m_graphics.m_height = 1200;
    saved.m_graphics.m_gamma = 1.25f;
    saved.m_graphics.m_detail = 1;
    saved.m_graphics.m_multisample = 2;
    saved.m_graphics.m_reservedInt = 8;
    saved.m_graphics.m_reservedByte = 1;
    saved.m_display.enabled = false;
    saved.m_hud.hudValue = 3;
    saved.m_hud.paletteValue = 4;
    saved.m_hud.longs[7] = -12;
    const fs::path path = m_root / "Kaldor.PRF";
    ASSERT_TRUE(saved.SaveToFile(path.c_str()));

    UserProfile loaded;
    ASSERT_TRUE(loaded.LoadFromFile(path.c_str()));
    EXPECT_EQ(loaded.m_game.difficulty, 2);
    EXPECT_FLOAT_EQ(loaded.m_game.gameSpeed, 4.5f);
    EXPECT_FLOAT_EQ(loaded.m_game.settingA3, 0.125f);
    EXPECT_TRUE(loaded.m_game.optionByte);
    EXPECT_EQ(loaded.m_game.settingA7, 2);
    EXPECT_FLOAT_EQ(loaded.m_game.settingA12, 7.25f);
    EXPECT_EQ(loaded.m_game.settingA13, 9);
    EXPECT_FALSE(loaded.m_game.vibration);
    EXPECT_EQ(loaded.m_game.tutorial, 1);
    EXPECT_EQ(loaded.m_interface.values[0], 20u);
    EXPECT_EQ(loaded.m_interface.values[5], 64u);
    EXPECT_FALSE(loaded.m_interface.flags[1]);
    EXPECT_EQ(loaded.m_display.description, "None");
    EXPECT_EQ(loaded.m_display.colorDepth, 0);
    EXPECT_EQ(loaded.m_display.width, 1600);
    EXPECT_EQ(loaded.m_display.height, 1200);
    EXPECT_FALSE(loaded.m_display.enabled);
    EXPECT_FLOAT_EQ(loaded.m_graphics.m_gamma, 1.25f);
    EXPECT_EQ(loaded.m_graphics.m_detail, 1);
    EXPECT_EQ(loaded.m_graphics.m_multisample, 2);
    EXPECT_EQ(loaded.m_graphics.m_reservedInt, 8);
    EXPECT_EQ(loaded.m_graphics.m_reservedByte, 1);
    // The settings record's own size is not in the file; the display mode
    // carries it back when the engine starts.
    EXPECT_EQ(loaded.m_graphics.m_width, 800);
    loaded.ApplyDisplayModeToSettings(true);
    EXPECT_EQ(loaded.m_graphics.m_width, 1600);
    EXPECT_EQ(loaded.m_graphics.m_height, 1200);
    EXPECT_EQ(loaded.m_hud.hudValue, 3);
    EXPECT_EQ(loaded.m_hud.paletteValue, 4);
    EXPECT_EQ(loaded.m_hud.longs[7], -12);
}

TEST_F(UserProfileTest, ValuesOutOfRangeTakeTheirDefaults) {
    struct Case {
        const char* name;
        std::string text;
        int difficulty, a7, detail, width;
    };
    // Each bad number falls back alone and its neighbours are kept. In the first case the eighth
    // number of record A, 5, becomes 1; in the second, difficulty 9 becomes 0 while the eighth
    // number stays 2; in the third, detail 12 becomes 3 and width -4 becomes 1024, but difficulty
    // 3 stays.
    const std::vector<Case> cases = {
        {"A7 stored as 5", ProfileText("0 3 1 1 1 0 0 5 0.25 1 1 0 10 1"), 0, 1, 3, 1280},
        {"difficulty 9", ProfileText("9 3 1 1 1 0 0 2 0.25 1 1 0 10 1"), 0, 2, 3, 1280},
        {"detail 12 and a negative width",
         "2\n3 3 1 1 1 0 0 0 0.25 1 1 0 10 1\n7 15 15 12 32 1 1\nNone\n0.75 5 12 -4 960 0 1 0.625 4 0 0\n1 0 "
         "0 0 "
         "0 0 0 0 0 0 0 0\n",
         3, 0, 3, 1024},
    };
    for (const Case& c : cases) {
        const fs::path path = m_root / "Kaldor.PRF";
        WriteFile(path, c.text);
        UserProfile profile;
        // A value out of range still counts as a successful load, unlike the malformed text in
        // BadFilesLeaveEveryDefault.
        EXPECT_TRUE(profile.LoadFromFile(path.c_str())) << c.name;
        EXPECT_EQ(profile.m_game.difficulty, c.difficulty) << c.name;
        EXPECT_EQ(profile.m_game.settingA7, c.a7) << c.name;
        EXPECT_EQ(profile.m_graphics.m_detail, c.detail) << c.name;
        EXPECT_EQ(profile.m_display.width, c.width) << c.name;
    }
}

TEST_F(UserProfileTest, HardestDifficultyShowsAsTwoToMissions) {
    UserProfile profile;
    profile.m_game.difficulty = 3;
    EXPECT_EQ(profile.GetDifficulty(true), 3);
    // Passing false reports 3 as 2, so a caller that must recognise 3 needs the true form or
    // IsHardestDifficulty.
    EXPECT_EQ(profile.GetDifficulty(false), 2);
    EXPECT_TRUE(profile.IsHardestDifficulty());
    profile.m_game.difficulty = 1;
    EXPECT_EQ(profile.GetDifficulty(false), 1);
    EXPECT_FALSE(profile.IsHardestDifficulty());
}

TEST_F(UserProfileTest, BadFilesLeaveEveryDefault) {
    // Several cases carry a readable difficulty of 2 ahead of the fault, or behind a wrong format
    // number. The 0 expected below shows that a refused file leaves nothing behind, not even
    // values that came before the bad one.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"format 1", "1\n2 3 1 1 1 0 0 1 0.25 1 1 0 10 1\n"},
        {"no format", "hello\n"},
        {"empty", ""},
        {"cut short", "2\n2 3 1 1 1 0 0 1 0.25 1 1 0 10 1\n7 15 15\n"},
        {"a word for a number", ProfileText("2 3 1 1 1 0 0 1 0.25 1 fast 0 10 1")},
        {"a bool of 2", ProfileText("2 3 1 1 1 2 0 1 0.25 1 1 0 10 1")},
        {"too large", std::string(UserProfile::kMaxFileBytes + 1, '2')},
    };
    for (const auto& [name, text] : cases) {
        const fs::path path = m_root / "Kaldor.PRF";
        WriteFile(path, text);
        UserProfile profile;
        EXPECT_FALSE(profile.LoadFromFile(path.c_str())) << name;
        EXPECT_EQ(profile.m_game.difficulty, 0) << name;
        // A load that went through would give 1280 here and a colour depth of 0.
        EXPECT_EQ(profile.m_display.width, 1024) << name;
        EXPECT_EQ(profile.m_display.colorDepth, 32) << name;
    }
    UserProfile profile;
    EXPECT_FALSE(profile.LoadFromFile((m_root / "absent.PRF").c_str()));
}

TEST_F(UserProfileTest, LongDescriptionsAreCutAndCrLfFilesRead) {
    std::string text = ProfileText("1 3 1 1 1 0 0 1 0.25 1 1 0 10 1");
    // The description is made longer than kMaxDescription, and difficulty 1 above differs from the
    // default 0, so the load can be seen to have worked.
    text.replace(text.find("None"), 4, std::string(5000, 'd'));
    std::string crlf;
    for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    const fs::path path = m_root / "Kaldor.PRF";
    WriteFile(path, crlf);
    UserProfile profile;
    ASSERT_TRUE(profile.LoadFromFile(path.c_str()));
    EXPECT_EQ(profile.m_display.description, std::string(UserProfile::kMaxDescription, 'd'));
    EXPECT_EQ(profile.m_game.difficulty, 1);
    // These values stand on lines after the description. They come out right only if the whole
    // overlong line is consumed, not just the part that is kept.
    EXPECT_EQ(profile.m_display.width, 1280);
    EXPECT_EQ(profile.m_hud.first, 1);
}

TEST_F(UserProfileTest, LoadPrefersTheSettingsFolderAndFallsBackToTheWorkingFolder) {
    // SetUp made "work" the current folder. Each file has its own difficulty, 1 here and 2 in the
    // settings folder, so the loaded number tells which one was read.
    WriteFile(m_root / "work" / "Kaldor.PRF", ProfileText("1 3 1 1 1 0 0 1 0.25 1 1 0 10 1"));
    UserProfile fromWork;
    EXPECT_TRUE(fromWork.Load());
    EXPECT_EQ(fromWork.m_game.difficulty, 1);

    WriteFile(m_settings / "Kaldor.PRF", ProfileText("2 3 1 1 1 0 0 1 0.25 1 1 0 10 1"));
    UserProfile fromSettings;
    EXPECT_TRUE(fromSettings.Load());
    EXPECT_EQ(fromSettings.m_game.difficulty, 2);

    // Saving goes to the settings folder.
    fs::remove_all(m_settings);
    // A third value, found in neither file, and with the settings folder gone Save has to create
    // it.
    fromSettings.m_game.difficulty = 3;
    ASSERT_TRUE(fromSettings.Save());
    EXPECT_TRUE(fs::exists(m_settings / "Kaldor.PRF"));
    EXPECT_EQ(Lines(m_settings / "Kaldor.PRF")[1].substr(0, 2), "3 ");
}

TEST_F(UserProfileTest, CommandLineOverridesFollowAReadableOrMissingFileOnly) {
    g_pCmdline = new Cmdline;
    g_pCmdline->Parse("-res 1920 1080 -bpp 24");
    UserProfile missing;
    // False here does not mean an unusable profile: the overrides have been applied to the
    // defaults.
    EXPECT_FALSE(missing.Load());  // no file: defaults, then the overrides
    EXPECT_EQ(missing.m_display.width, 1920);
    EXPECT_EQ(missing.m_display.height, 1080);
    EXPECT_EQ(missing.m_display.colorDepth, 24);

    // The same command line is still in force, so 1024 and 32 below show that the overrides were
    // skipped and not merely absent.
    WriteFile(m_settings / "Kaldor.PRF", "3\n");
    UserProfile wrongFormat;
    EXPECT_FALSE(wrongFormat.Load());  // a wrong format stops everything
    EXPECT_EQ(wrongFormat.m_display.width, 1024);
    EXPECT_EQ(wrongFormat.m_display.colorDepth, 32);
}

TEST_F(UserProfileTest, ApplyDisplayModeMarksOnlyChanges) {
    UserProfile profile;
    // 800 by 600 is the size the settings record starts with, while a new display mode is 1024
    // wide; without these two lines the first call would find a change.
    profile.m_display.width = 800;
    profile.m_display.height = 600;
    profile.ApplyDisplayModeToSettings(true);  // windowed, same size: nothing changes
    EXPECT_EQ(profile.m_graphics.m_dirty, 0);
    // Only the window mode differs now, and that alone sets the mark.
    profile.ApplyDisplayModeToSettings(false);
    EXPECT_EQ(profile.m_graphics.m_fullscreen, 1);
    EXPECT_EQ(profile.m_graphics.m_dirty, 1);
}

TEST_F(UserProfileTest, VoiceProfileIsReadOnlyWhenPresentAndOfFormatTwo) {
    const fs::path path = m_root / "VOICE.PRF";
    VoiceSettingsRecord before;
    // A marker that no file below contains, so finding 77 again proves the record was left alone.
    before.m_value = 77;

    VoiceSettingsRecord settings = before;
    EXPECT_EQ(ReadVoiceProfile(path.c_str(), settings), VoiceProfileResult::Missing);
    EXPECT_EQ(settings.m_value, 77);

    // Complete apart from the format number. Its first flag is 1, so the false expected below
    // shows that no field was taken over.
    WriteFile(path, "1\n1 1 1 5 305419896 4660 22136 a b c d e f g h 1 2 3 4 5 6 7 8 9 10\n");
    EXPECT_EQ(ReadVoiceProfile(path.c_str(), settings), VoiceProfileResult::WrongFormat);
    EXPECT_EQ(settings.m_value, 77);
    EXPECT_FALSE(settings.m_flags[0]);

    // The gap is at the very end, yet the 5 that precedes it is not stored either: the record
    // changes only once the whole file has been read.
    WriteFile(path, "2\n1 0 1 5 305419896 4660 22136 a b c d e f g h 1 2 3 4 5 6 7 8 9\n");  // one int short
    EXPECT_EQ(ReadVoiceProfile(path.c_str(), settings), VoiceProfileResult::WrongFormat);
    EXPECT_EQ(settings.m_value, 77);

    // The three large numbers are decimal in the file: 305419896 is 0x12345678, 4660 is 0x1234 and
    // 22136 is 0x5678.
    WriteFile(path, "2\n1 0 1 5 305419896 4660 22136 a b c d e f g h 1 2 3 4 5 6 7 8 9 10\n");
    EXPECT_EQ(ReadVoiceProfile(path.c_str(), settings), VoiceProfileResult::Read);
    EXPECT_TRUE(settings.m_flags[0]);
    EXPECT_FALSE(settings.m_flags[1]);
    EXPECT_EQ(settings.m_value, 5);
    EXPECT_EQ(settings.m_guidData1, 0x12345678u);
    EXPECT_EQ(settings.m_guidData2, 0x1234u);
    EXPECT_EQ(settings.m_guidData3, 0x5678u);
    // Eight separate characters, compared by explicit length so that no terminator is needed.
    EXPECT_EQ(std::string(settings.m_guidData4, 8), "abcdefgh");
    EXPECT_EQ(settings.m_values[9], 10);

    std::string found;
    // A VOICE.PRF lies in m_root by now, but that is neither the settings folder nor the working
    // folder, so it is not found.
    EXPECT_FALSE(FindProfileFile("VOICE.PRF", found));
    // The lone format number would be too short for ReadVoiceProfile; the search goes by the
    // file's presence and does not check its content.
    WriteFile(m_settings / "VOICE.PRF", "2\n");
    EXPECT_TRUE(FindProfileFile("VOICE.PRF", found));
    EXPECT_EQ(found, (m_settings / "VOICE.PRF").string());
}

TEST_F(UserProfileTest, CreateAndDestroyManageTheGlobals) {
    CreateUserProfile();
    ASSERT_NE(g_pUserProfile, nullptr);
    // Voice settings exist exactly when the program reports the extension, so the test holds on
    // builds with and without it.
    EXPECT_EQ(g_pVoiceSettings != nullptr, g_Program.HasVoiceChatExtension());
    DestroyUserProfile();
    EXPECT_EQ(g_pUserProfile, nullptr);
    EXPECT_EQ(g_pVoiceSettings, nullptr);
}

TEST(ViewStack, SavesAtMostEightViewsAndRestoresInReverse) {
    // The stack is shared by the whole process, so a test that left a view on it would upset every
    // count below.
    ASSERT_EQ(ViewStackDepth(), 0);
    PopViewMode();  // empty: nothing happens
    // Two pushes more than fit. The last two are dropped and overwrite nothing, so kinds 1 to
    // kViewStackSize remain saved.
    for (int kind = 1; kind <= kViewStackSize + 2; ++kind) {
        CurrentViewMode().cameraKind = kind;
        PushViewMode();
    }
    EXPECT_EQ(ViewStackDepth(), kViewStackSize);
    // Overwrites the current view, so the first pop has to bring back a saved one to pass.
    CurrentViewMode().cameraKind = 99;
    for (int kind = kViewStackSize; kind >= 1; --kind) {
        PopViewMode();
        EXPECT_EQ(CurrentViewMode().cameraKind, kind);
    }
    // One pop too many leaves both the current view and the depth as they were.
    PopViewMode();
    EXPECT_EQ(CurrentViewMode().cameraKind, 1);
    EXPECT_EQ(ViewStackDepth(), 0);
}

}  // namespace
