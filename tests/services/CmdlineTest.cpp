/*
 * Checks how the text of a command line becomes settings: first the splitting into words, then the
 * options, and last what comes from outside the text, namely the editor marker and the password
 * variables. A table pairs command lines with check functions that read the parsed object through
 * its getters. Later options can undo earlier ones and some getters combine several settings, so
 * rows test combinations as well as single options.
 */
#include "services/Cmdline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The position carries over between calls, so NextWord goes on where it stopped. An empty word is
// the only end signal, so this loop cannot tell the end of the text from a quoted empty word.
std::vector<std::string> Words(const char* text) {
    std::vector<std::string> words;
    int position = 0;
    LStr word;
    for (;;) {
        Cmdline::NextWord(text, position, word);
        if (word.IsEmpty()) return words;
        words.emplace_back(word.c_str());
    }
}

TEST(CmdlineTokenizer, BlanksSeparateAndQuotesGroupWithoutBeingKept) {
    EXPECT_EQ(Words("  a  bb   c "), (std::vector<std::string>{"a", "bb", "c"}));
    EXPECT_EQ(Words("-file \"My Maps/a b.sol\" x"),
              (std::vector<std::string>{"-file", "My Maps/a b.sol", "x"}));
    // A quote neither starts nor ends a word, it only shields the blanks inside it, so the three
    // pieces join into one word.
    EXPECT_EQ(Words("pre\"fix mid\"dle"), (std::vector<std::string>{"prefix middle"}));
    EXPECT_EQ(Words("\"unterminated quote"), (std::vector<std::string>{"unterminated quote"}));
    EXPECT_TRUE(Words("").empty());
    EXPECT_TRUE(Words("    ").empty());
    // An empty word ends the command line.
    EXPECT_EQ(Words("a \"\" b"), (std::vector<std::string>{"a"}));
}

TEST(Cmdline, DefaultsAndNullCommandLine) {
    Cmdline c;
    c.Parse(nullptr);
    int32_t w = 0, h = 0;
    c.GetResolution(w, h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    EXPECT_EQ(c.GetColorDepth(), 16);
    EXPECT_TRUE(c.IsAiEnabled());
    EXPECT_FALSE(c.IsAiAllowed());
    EXPECT_TRUE(c.IsSoundEnabled());
    EXPECT_TRUE(c.IsMusicEnabled());
    EXPECT_TRUE(c.IsDeepSpace());
    EXPECT_TRUE(c.IsIntro());
    EXPECT_TRUE(c.WantsIntro());
    EXPECT_FALSE(c.HasFile());
    EXPECT_FALSE(c.IsWindowModeGiven());
    EXPECT_EQ(c.GetTestArgs().classKind, 9);
    for (int i = 0; i < Cmdline::kNetDebugCount; ++i) EXPECT_FALSE(c.GetNetDebug(i));
    // The indexes just outside the range, -1 and kNetDebugCount, answer false like a flag that is
    // off.
    EXPECT_FALSE(c.GetNetDebug(-1));
    EXPECT_FALSE(c.GetNetDebug(Cmdline::kNetDebugCount));
}

TEST(Cmdline, ResolutionWindowAndQuotedFile) {
    Cmdline c;
    // -res takes the two words after it and -window takes none, so the quoted path is left over
    // and becomes the file.
    c.Parse("-res 800 600 -window \"C:/My Missions/test one.sol\"");
    int32_t w = 0, h = 0;
    c.GetResolution(w, h);
    EXPECT_TRUE(c.IsResolutionGiven());
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_TRUE(c.IsWindowed());
    EXPECT_TRUE(c.IsWindowModeGiven());
    EXPECT_STREQ(c.GetFile(), "C:/My Missions/test one.sol");
}

// Each row: a command line and a check of what it set.
struct OptionCase {
    const char* commandLine;
    bool (*check)(const Cmdline& c);
};

// Options match in either letter case and may start with '-' or '/', as the rows with /HOST,
// -SPARE_1 and -NOMUSIC show.
const OptionCase kOptionCases[] = {
    {"/HOST", [](const Cmdline& c) { return c.IsHost() && !c.IsJoin() && c.IsDirectAddress(); }},
    {"-host", [](const Cmdline& c) { return c.IsHost() && !c.IsJoin() && c.IsDirectAddress(); }},
    {"-create", [](const Cmdline& c) { return c.IsHost() && !c.IsDirectAddress(); }},
    {"-connect 1.2.3.4",
     [](const Cmdline& c) {
         return c.IsJoin() && !c.IsHost() && c.IsDirectAddress() && std::string(c.GetAddress()) == "1.2.3.4";
     }},
    {"-host -join lobby",
     [](const Cmdline& c) {
         // The later of -host and -join wins: -join clears the host setting and also the direct
         // address that -host alone would give.
         return c.IsJoin() && !c.IsHost() && !c.IsDirectAddress() && std::string(c.GetAddress()) == "lobby";
     }},
    {"-connect", [](const Cmdline& c) { return c.IsJoin() && std::string(c.GetAddress()).empty(); }},
    {"-host -netshell", [](const Cmdline& c) { return c.IsNetShell() && !c.IsHost() && !c.IsJoin(); }},
    {"-name Kim -email k@x.org -pass pw -game G1 -spass sp -gid 42",
     [](const Cmdline& c) {
         return std::string(c.GetPlayerName()) == "Kim" && std::string(c.GetEmail()) == "k@x.org" &&
                std::string(c.GetPassword()) == "pw" && std::string(c.GetGameName()) == "G1" &&
                std::string(c.GetSessionPassword()) == "sp" && std::string(c.GetGameId()) == "42";
     }},
    {"-shelltest", [](const Cmdline& c) { return c.IsShellTest(); }},
    {"-lobby 127.0.0.1:47802",
     [](const Cmdline& c) { return std::string(c.GetLobbyServer()) == "127.0.0.1:47802"; }},
    {"-synchost",
     [](const Cmdline& c) {
         return c.GetNetDebug(Cmdline::SYNC) && c.GetNetDebug(Cmdline::SYNC_GAMEOBJECT) &&
                c.GetNetDebug(Cmdline::SYNC_MOTION) && c.GetNetDebug(Cmdline::SYNC_FILE_30MB) &&
                !c.GetNetDebug(Cmdline::SYNC_AI);
     }},
    {"-sync_fixed_gamecycle", [](const Cmdline& c) { return c.IsSyncFixedGameCycle() && c.GetNetDebug(3); }},
    {"-SPARE_1", [](const Cmdline& c) { return c.GetNetDebug(19) && !c.GetNetDebug(18); }},
    {"-noai -allowai", [](const Cmdline& c) { return !c.IsAiEnabled() && c.IsAiAllowed(); }},
    {"-nods -NOMUSIC", [](const Cmdline& c) { return !c.IsSoundEnabled() && !c.IsMusicEnabled(); }},
    // A headless game has no sound device and no intro.
    {"-headless -record sol/a.ias",
     [](const Cmdline& c) {
         return c.IsHeadless() && c.IsRecordReplay() && !c.IsSoundEnabled() && !c.WantsIntro() &&
                std::string(c.GetFile()) == "sol/a.ias";
     }},
    {"sol/a.rpl",
     [](const Cmdline& c) { return !c.IsHeadless() && !c.IsRecordReplay() && c.IsSoundEnabled(); }},
    {"-win -full", [](const Cmdline& c) { return c.IsWindowModeGiven() && !c.IsWindowed(); }},
    {"-fullscreen -window", [](const Cmdline& c) { return c.IsWindowModeGiven() && c.IsWindowed(); }},
    {"-nodeepspace -wire -multimon",
     [](const Cmdline& c) { return !c.IsDeepSpace() && c.IsWireframe() && c.IsMultiMonitor(); }},
    {"-resolution 1280 1024",
     [](const Cmdline& c) {
         int32_t w, h;
         c.GetResolution(w, h);
         return c.IsResolutionGiven() && w == 1280 && h == 1024;
     }},
    {"-res",
     [](const Cmdline& c) {
         // The option counts as given even without its numbers, so IsResolutionGiven does not
         // promise a usable size.
         int32_t w, h;
         c.GetResolution(w, h);
         return c.IsResolutionGiven() && w == 0 && h == 0;  // missing values read as 0
     }},
    {"-bpp 32", [](const Cmdline& c) { return c.IsColorDepthGiven() && c.GetColorDepth() == 32; }},
    {"-bpp 99999999999", [](const Cmdline& c) { return c.GetColorDepth() == 2147483647; }},
    {"-demo -resave -audioasserts -loadsavetext",
     [](const Cmdline& c) { return c.IsDemo() && c.IsResave() && c.IsAudioAsserts() && c.IsLoadSaveText(); }},
    {"-nointro", [](const Cmdline& c) { return !c.IsIntro() && !c.WantsIntro(); }},
    {"-join x", [](const Cmdline& c) { return c.IsIntro() && !c.WantsIntro(); }},
    {"-type 3", [](const Cmdline& c) { return c.GetTestArgs().classKind == 3; }},
    {"-loadsavetest 120",
     [](const Cmdline& c) { return c.IsLoadSaveTest() && c.GetTestArgs().loadSaveInterval == 120; }},
    {"-gamebalance 4000 0",
     [](const Cmdline& c) {
         // With one race given the second is filled in: race 0 is paired with 1 here, and race 2
         // with 0 in the next row. secondRaceGiven stays false, so a caller can tell a filled-in
         // race from a chosen one.
         const Cmdline::TestArgs& t = c.GetTestArgs();
         return c.IsBalanceTest() && t.budget == 4000 && t.racesGiven && !t.secondRaceGiven &&
                t.firstRace == 0 && t.secondRace == 1;
     }},
    {"-gamebalance 3000 2",
     [](const Cmdline& c) { return c.GetTestArgs().firstRace == 2 && c.GetTestArgs().secondRace == 0; }},
    {"-gamebalance 500 1 2 a.odf b.odf -nointro",
     [](const Cmdline& c) {
         // The values are read in a fixed order: budget, two races, two class files. The option
         // after them is not swallowed and still takes effect.
         const Cmdline::TestArgs& t = c.GetTestArgs();
         return t.budget == 500 && t.firstRace == 1 && t.secondRaceGiven && t.secondRace == 2 &&
                std::string(t.firstClassFile.c_str()) == "a.odf" &&
                std::string(t.secondClassFile.c_str()) == "b.odf" && !c.IsIntro();
     }},
    {"-gamebalance 700 -nointro",
     [](const Cmdline& c) {
         // Races are optional. -nointro stands where the first race would be, yet it is not read
         // as a number and racesGiven stays false.
         return c.GetTestArgs().budget == 700 && !c.GetTestArgs().racesGiven && !c.IsIntro();
     }},
    {"first.sol second.sav", [](const Cmdline& c) { return std::string(c.GetFile()) == "second.sav"; }},
    {"-bogus -alsobogus 12 -nods",
     // Unknown options are ignored and take no value: "12" becomes the file.
     [](const Cmdline& c) { return !c.IsSoundEnabled() && std::string(c.GetFile()) == "12"; }},
    // A bare '/' is the root folder, not an option; a bare '-' is an unknown option.
    {"- / -nods", [](const Cmdline& c) { return !c.IsSoundEnabled() && std::string(c.GetFile()) == "/"; }},
    // An absolute path is the file unless a group knows what follows the '/'.
    {"/home/me/missions/m.sol",
     [](const Cmdline& c) { return std::string(c.GetFile()) == "/home/me/missions/m.sol"; }},
    {"-host /tmp/a.sol",
     [](const Cmdline& c) { return c.IsHost() && std::string(c.GetFile()) == "/tmp/a.sol"; }},
    {"/HOST /nods", [](const Cmdline& c) { return c.IsHost() && !c.IsSoundEnabled() && !c.HasFile(); }},
    {"/window/m.sol",
     [](const Cmdline& c) { return !c.IsWindowed() && std::string(c.GetFile()) == "/window/m.sol"; }},
    // An optional value stops at an option, but takes an absolute path.
    {"-gamebalance 900 1 2 /data/a.odf -nods",
     [](const Cmdline& c) {
         // A leading '/' alone does not make an option: /data/a.odf matches none, so it fills the
         // first class file. -nods then ends the values and turns the sound off.
         return std::string(c.GetTestArgs().firstClassFile.c_str()) == "/data/a.odf" && !c.IsSoundEnabled();
     }},
};

TEST(Cmdline, OptionTable) {
    for (const OptionCase& row : kOptionCases) {
        // A new object for each row keeps one row's settings out of the next. A failing
        // EXPECT_TRUE does not leave the test, so the other rows still run and the printed command
        // line names the one that failed.
        Cmdline c;
        c.Parse(row.commandLine);
        EXPECT_TRUE(row.check(c)) << row.commandLine;
    }
}

TEST(Cmdline, SettingsFileNeedsTheEditorExtension) {
    // The test binary's folder has no "unsupportedextension_mapedit": "edit"
    // alone switches the editor on, not the settings file.
    Cmdline c;
    c.Parse("-settingsFile setup.xml -edit");
    // The given name is kept even when it is not to be used, so a caller has to ask
    // HasSettingsFile first.
    EXPECT_STREQ(c.GetSettingsFile(), "setup.xml");
    EXPECT_FALSE(c.HasSettingsFile());
    EXPECT_TRUE(c.IsEditMode());
    Cmdline menu;
    menu.SetEditMode(true);  // the main menu's choice needs the marker
    EXPECT_FALSE(menu.IsEditMode());
}

}  // namespace

TEST(Cmdline, PasswordsComeFromTheEnvironmentWhenNotGiven) {
    // Set before the first object is built; the final 1 replaces a value already there. The
    // environment belongs to the whole process, so the variables would stay visible to later tests
    // if they were not removed below.
    setenv("PALISADE_PASS", "from-env", 1);
    setenv("PALISADE_SPASS", "game-env", 1);
    Cmdline fromEnvironment;
    fromEnvironment.Parse("-create -name Ann");
    EXPECT_STREQ(fromEnvironment.GetPassword(), "from-env");
    EXPECT_STREQ(fromEnvironment.GetSessionPassword(), "game-env");
    Cmdline given;
    // Both variables are still set here, so the check covers precedence and not just that the
    // arguments are read.
    given.Parse("-join 127.0.0.1 -pass arg -spass sarg");
    EXPECT_STREQ(given.GetPassword(), "arg") << "an argument wins";
    EXPECT_STREQ(given.GetSessionPassword(), "sarg");
    // Has to come before the last object is built, which must find neither variable.
    unsetenv("PALISADE_PASS");
    unsetenv("PALISADE_SPASS");
    Cmdline neither;
    neither.Parse("-create");
    // Without either source the password is an empty string and not null, which EXPECT_STREQ would
    // report as different.
    EXPECT_STREQ(neither.GetPassword(), "");
    EXPECT_STREQ(neither.GetSessionPassword(), "");
}
