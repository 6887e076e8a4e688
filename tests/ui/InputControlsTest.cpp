// The key-map reader and the bindings it builds: blocks, comments, chords,
// shared maps, controls only the maps name, display names and refused
// channels.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "InputFixture.h"
#include "support/LogCapture.h"
#include "ui/UIFramework.h"

namespace {

class InputControlsTest : public InputFixture {};

TEST_F(InputControlsTest, BlocksCommentsAndBracesAsTheFormatSays) {
    struct Case {
        const char* name;
        const char* text;
        int result;
        size_t maps;
    };
    const Case cases[] = {
        {"comments only bind nothing", "# nothing\n\n   # at all\n\t\n", 1, 0},
        {"a block", "scroll_up {\n + keyboard W # the key\n}\n", 1, 1},
        {"CR LF lines", "scroll_up {\r\n+ keyboard W\r\n}\r\n", 1, 1},
        // The brace must be the line's first character: " }" is a bad chord line.
        {"an indented brace closes nothing", "scroll_up {\n+ keyboard W\n }\n}\n", 0, 0},
        {"an unknown key drops the chord",
         "scroll_up {\n+ keyboard NoSuchKey\n}\nscroll_down {\n+ keyboard S\n}\n", 1, 1},
        {"channel 200 is refused", "scroll_up {\n+ keyboard 200\n}\n", 1, 0},
        {"channel 16 is a key number", "scroll_up {\n+ keyboard 16\n}\n", 1, 1},
        {"an analog block with an unknown axis is skipped",
         "cursor_x {\n+ mouse NoAxis\n+ keyboard W\n}\nscroll_up {\n+ keyboard W\n}\n", 1, 1},
        {"analog channel 16 is refused", "cursor_x {\n+ mouse 16\n}\nscroll_up {\n+ keyboard W\n}\n", 1, 1},
    };
    for (const Case& c : cases) {
        InputCloseControls();
        InitControlTable();
        EXPECT_EQ(Read(c.text), c.result) << c.name;
        EXPECT_EQ(GetInputBindings().maps.size(), c.maps) << c.name;
    }
}

TEST_F(InputControlsTest, NineLineChordStopsTheFile) {
    std::string text = "fire_primary {\n";
    for (const char* k : {"A", "B", "C", "D", "E", "F", "G", "H", "I"})
        text += std::string("+ keyboard ") + k + "\n";
    text += "}\nscroll_up {\n+ keyboard W\n}\n";
    LogCapture log({&LOG_INPUT});
    EXPECT_EQ(Read(text), 0);
    const std::string out = log.Finish();
    EXPECT_NE(out.find("line 10, chord too big"), std::string::npos) << out;
    EXPECT_TRUE(GetInputBindings().maps.empty());
}

TEST_F(InputControlsTest, EqualChordsInOtherOrderShareOneMap) {
    Read(
        "fire_primary {\n+ keyboard LeftControl\n+ keyboard F\n}\n"
        "fire_secondary {\n+ keyboard F\n+ keyboard LeftControl\n}\n"
        "fire_primary {\n+ keyboard F\n+ keyboard LeftControl\n}\n");
    ASSERT_EQ(GetInputBindings().maps.size(), 1u);
    EXPECT_EQ(GetInputBindings().maps[0]->targets.size(), 2u);
}

TEST_F(InputControlsTest, ControlsTheMapsNameGetSlotsUnknownNamesDummies) {
    Read("toggleHideInterface {\n+ keyboard F9\n}\nsecondNew {\n+ keyboard F10\n}\n");
    const InputControl* row = ControlsFind("TOGGLEHIDEINTERFACE");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->kind, INPUT_CLICK);
    EXPECT_EQ(row->value, &GetLiveInputState().slots[0]);
    EXPECT_EQ(ControlsGetPointer("toggleHideInterface"), &GetCurrentInputSnapshot().slots[0]);
    EXPECT_EQ(ControlsGetPointer("secondNew"), &GetCurrentInputSnapshot().slots[1]);
    EXPECT_EQ(GetLiveInputState().slotCount, 2);
    LogCapture log({&LOG_INPUT});
    int32_t* unknown = ControlsGetPointer("noSuchControl");
    EXPECT_NE(log.Finish().find("ControlsGetPointer could not find hotkey noSuchControl"), std::string::npos);
    EXPECT_EQ(*unknown, 0);
    // A built-in row without a value and not bound gives the other dummy.
    int32_t* noValue = ControlsGetPointer("scroll_right_slow");
    EXPECT_EQ(*noValue, 0);
    EXPECT_NE(noValue, unknown);
    EXPECT_EQ(ControlsGetPointer("KEY"), &GetCurrentInputSnapshot().key);
}

// Unbound controls are apart: a press written into one (a test, a mode
// that consumes it) never shows in another.
TEST_F(InputControlsTest, EachUnboundNameHasItsOwnZero) {
    Read("fire_primary {\n+ keyboard F\n}\n");
    LogCapture log({&LOG_INPUT});
    const char* names[] = {"noSuchControl", "otherUnknown", "scroll_right_slow", "scroll_left_slow"};
    std::vector<int32_t*> values;
    for (const char* n : names) values.push_back(ControlsGetPointer(n));
    log.Finish();
    for (size_t i = 0; i < values.size(); ++i) {
        *values[i] = 7;
        for (size_t j = 0; j < values.size(); ++j) {
            if (j != i) EXPECT_EQ(*values[j], 0) << names[i] << " shows in " << names[j];
        }
        *values[i] = 0;
    }
    // One name is one value, in any case; a new lookup reads 0 again.
    *values[0] = 3;
    EXPECT_EQ(ControlsGetPointer("NOSUCHCONTROL"), values[0]);
    EXPECT_EQ(*values[0], 0);
    EXPECT_NE(ControlsGetPointer("fire_primary"), values[0]);
}

TEST_F(InputControlsTest, HotkeyTextListsEveryChordLastKeyFirst) {
    Read(
        "fire_primary {\n+ keyboard LeftControl\n- keyboard Shift\n+ keyboard F\n}\n"
        "fire_primary {\n+ keyboard Space\n}\n");
    EXPECT_STREQ(ControlsGetLocalizedHotkey("fire_primary").c_str(), " <F+LeftControl> <Space>");
    EXPECT_STREQ(ControlsGetLocalizedHotkey("nothing").c_str(), "");
    LogCapture log({&LOG_INPUT});
    EXPECT_STREQ(ControlsGetLocalizedHotkey("fire_secondary").c_str(), "");
    EXPECT_NE(log.Finish().find("could not find discrete map for fire_secondary"), std::string::npos);
}

TEST_F(InputControlsTest, AThirdBindingDropsBothEarlierOnes) {
    Read("scroll_up {\n+ keyboard W\n}\nscroll_up {\n+ keyboard I\n}\nscroll_up {\n+ keyboard K\n}\n");
    EXPECT_STREQ(ControlsGetLocalizedHotkey("scroll_up").c_str(), " <K>");
}

TEST_F(InputControlsTest, NamesAreCutToFit) {
    const std::string longName(60, 'n');
    Read(longName + " {\n+ keyboard W\n}\n");
    const InputControl* row = ControlsGetByIndex(ControlsGetCount() - 1);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(std::strlen(row->name), 31u);
}

TEST_F(InputControlsTest, BoundHoldFollowsTheKeyAndClickFiresOnce) {
    Read("scroll_forward {\n+ keyboard W\n- keyboard Shift\n}\nokay {\n+ keyboard Enter\n}\n");
    int32_t* okay = &GetLiveInputState().slots[0];
    Key(0x11, true);
    Key(0x1C, true);
    Poll();
    EXPECT_EQ(Live().scroll_forward, 1);
    EXPECT_EQ(*okay, 1);
    Poll();
    EXPECT_EQ(Live().scroll_forward, 1);
    EXPECT_EQ(*okay, 0);
    Key(0x2A, true);  // left shift
    Poll();
    EXPECT_EQ(Live().scroll_forward, 0);
    Key(0x2A, false);
    Key(0x11, false);
    Poll();
    Poll();
    EXPECT_EQ(Live().scroll_forward, 0);
}

}  // namespace

namespace {

// The shipped key map reads to its end and binds every built-in row and the
// menu and cut-scene controls.
TEST_F(InputControlsTest, TheStarterKeyMapBindsEveryBuiltInRow) {
    std::ifstream in(std::string(PALISADE_SOURCE_DIR) + "/data/input.map", std::ios::binary);
    ASSERT_TRUE(in);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(Read(text), 1);
    const InputBindings& b = GetInputBindings();
    for (int32_t i = 0; i < 54; ++i) {
        const InputControl* row = ControlsGetByIndex(i);
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->value, nullptr) << row->name;
        bool bound = false;
        for (const DiscreteMap* m : b.maps)
            for (const int32_t* t : m->targets) bound = bound || t == row->value;
        for (int a = 0; a < b.analogCount; ++a)
            bound = bound || (b.analogs[a].sink->target == row->value && b.analogs[a].device);
        EXPECT_TRUE(bound) << row->name;
    }
    for (const char* name : {"okay", "cursorKey_Up", "cursorKey_Down", "cursorKey_Left", "cursorKey_Right",
                             "cineractiveCancel", "toggleHideInterface"})
        EXPECT_NE(ControlsGetLocalizedHotkey(name).c_str()[0], 0) << name;
}

}  // namespace

namespace {

// Warnings on, as the game runs: a Warn line of a source that writes no
// file of its own goes to the error log (the default source).
struct WarningsOn {
    int saved = g_warningsEnabled;
    WarningsOn() { g_warningsEnabled = 1; }
    ~WarningsOn() { g_warningsEnabled = saved; }
};

// A line over 511 characters is one refused line: its tail binds nothing and
// later lines keep their real numbers.
TEST_F(InputControlsTest, AnOverLongLineIsRefusedWholeAndCounted) {
    const std::string text = "scroll_up {\n+ keyboard W\n}\n#" + std::string(700, 'c') +
                             "\nscroll_down {\n+ keyboard S\n}\nbroken {\nnot a\n}\n";
    WarningsOn warnings;
    LogCapture log;
    EXPECT_EQ(Read(text), 0);
    const std::string out = log.Finish();
    EXPECT_NE(out.find("key map line 4 is longer than 511 characters"), std::string::npos) << out;
    EXPECT_NE(out.find("line 9, read error"), std::string::npos) << out;
    EXPECT_EQ(GetInputBindings().maps.size(), 2u);
    EXPECT_EQ(ControlsFind(std::string(31, 'c').c_str()), nullptr);
}

// Format errors reach the error log (the default source), their bytes
// escaped so a binary file cannot write raw bytes into it.
TEST_F(InputControlsTest, FormatErrorsReachTheErrorLogEscaped) {
    struct Case {
        const char* name;
        std::string text;
        const char* wanted;
    };
    const Case cases[] = {
        {"a bad chord line", std::string("scroll_up {\n\x01\x02 bad\n}\n"),
         "line 2, read error - \"\\x01\\x02 bad\""},
        {"an analog block at the end", "cursor_x {\n", "line 1, unexpected EOF"},
        {"a bad analog source", "cursor_x {\n+ mouse\n}\n", "line 2, read error - \"cursor_x\""},
    };
    for (const Case& c : cases) {
        InputCloseControls();
        InitControlTable();
        WarningsOn warnings;
        LogCapture log;
        EXPECT_EQ(Read(c.text), 0) << c.name;
        const std::string out = log.Finish();
        EXPECT_NE(out.find(c.wanted), std::string::npos) << c.name << ": " << out;
        EXPECT_EQ(out.find('\x01'), std::string::npos) << c.name;
    }
}

// A user.map the game cannot use is one warning and input.map's place:
// folders, pipes and over-large files are refused without blocking.
TEST_F(InputControlsTest, AnUnusableUserMapWarnsAndIsPassedOver) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("palisade-usermap-" + std::to_string(::getpid()));
    struct Case {
        const char* name;
        void (*make)(const std::filesystem::path& file);
        const char* wanted;
    };
    const Case cases[] = {
        {"a folder", [](const std::filesystem::path& f) { std::filesystem::create_directory(f); },
         "it is not a regular file"},
        {"a pipe with no writer",
         [](const std::filesystem::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
         "it is not a regular file"},
        {"two megabytes",
         [](const std::filesystem::path& f) {
             std::ofstream out(f, std::ios::binary);
             out << std::string(2u << 20, '#');
         },
         "it is larger than 1 MB"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        c.make(dir / "user.map");
        InputCloseControls();
        InputSetUserMapFolder(dir.string().c_str());
        WarningsOn warnings;
        LogCapture log;
        InitControlTable();
        const std::string out = log.Finish();
        EXPECT_NE(out.find("user.map: " + std::string(c.wanted) + "; input.map is used instead"),
                  std::string::npos)
            << c.name << ": " << out;
        EXPECT_NE(out.find("input.map error: can't open file."), std::string::npos) << c.name;
        EXPECT_TRUE(GetInputBindings().maps.empty()) << c.name;
    }
    // A readable one is read.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "user.map") << "scroll_up {\n+ keyboard W\n}\n";
    InputCloseControls();
    InputSetUserMapFolder(dir.string().c_str());
    InitControlTable();
    EXPECT_EQ(GetInputBindings().maps.size(), 1u);
    std::filesystem::remove_all(dir);
}

// A control an update reads by name is looked up once, and again only when a
// key map is read (which may bind the name to a control of its own).
int s_lookups = 0;
const int32_t* CountedLookup(const char* name) {
    ++s_lookups;
    return ControlsGetPointer(name);
}

TEST_F(InputControlsTest, ANamedControlIsResolvedOnceAndAgainAfterAKeyMapRead) {
    UIInputHooks& hooks = GetUIInputHooks();
    const auto saved = hooks.controlsGetPointer;
    hooks.controlsGetPointer = CountedLookup;
    s_lookups = 0;
    UINamedControl control("lateBound");
    LogCapture log({&LOG_INPUT});
    const int32_t* unbound = control.Get();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(control.Get(), unbound);
    log.Finish();
    EXPECT_EQ(s_lookups, 1);
    Read("lateBound {\n+ keyboard F11\n}\n");
    const int32_t* bound = control.Get();
    EXPECT_EQ(s_lookups, 2);
    EXPECT_EQ(bound, ControlsGetPointer("lateBound"));
    EXPECT_NE(bound, unbound);
    hooks.controlsGetPointer = saved;
}

}  // namespace
