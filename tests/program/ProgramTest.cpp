/*
 * Opens, runs and closes the real program inside the test process and checks what it leaves behind
 * at each stage. The fixture builds a throwaway data and settings tree, and a hook records the
 * name of each step the program reports. A test settles its files and language first, then the
 * data file system, then the command line, and only then calls SystemOpen, perhaps Run, and Close.
 * The plain tests further down call single parts directly, such as command line parsing or the
 * message pump. Program, message queue, working directory and environment are shared by the whole
 * process, so tests put back what they change.
 */
#include "program/Program.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/AudioManager.h"
#include "command/OverView.h"
#include "core/LFileSystem.h"
#include "platform/PlatGfx.h"
#include "platform/PlatMessages.h"
#include "platform/PlatWindow.h"
#include "program/LoopMode.h"
#include "program/ProgramEntry.h"
#include "services/UserProfile.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "rules/RtsConfig.h"
#include "scene/Quarn3D_EmitterDefinitionList.h"
#include "scene/Quarn3D_HullDamage.h"
#include "services/Cmdline.h"
#include "services/Language.h"
#include "services/MemTrack.h"
#include "support/LogCapture.h"
#include "ui/LMouse.h"
#include "render/Quarn3D_Texture.h"

namespace fs = std::filesystem;

namespace {

// Collects the step names in the order the program reports them, and samples some globals at the
// very moment of a step, since they may have changed again by the time the test can look. The
// starting values are ones the tests don't expect, so a step that never comes fails the check
// instead of passing it by default.
struct Recorder {
    std::vector<std::string> steps;
    int languageAtVoiceOver = -1;
    // Whether the emitter list exists at the close's string and parser steps.
    bool emitterListAtStringsDelete = false;
    // Starts as true because the test expects false: only a real visit to the parser step can
    // clear it.
    bool emitterListAtParserDelete = true;
    // Static because the program takes a plain function pointer; the context given to SetStepHook
    // brings the recorder back.
    static void Hook(const char* step, void* context) {
        auto* self = static_cast<Recorder*>(context);
        self->steps.emplace_back(step);
        if (std::string(step) == "LocalizedStringsDelete")
            self->emitterListAtStringsDelete = Quarn3D_EmitterDefinitionList::Exists();
        if (std::string(step) == "ParserNodePoolDelete")
            self->emitterListAtParserDelete = Quarn3D_EmitterDefinitionList::Exists();
        // Without a language record the value stays -1, which matches no language code.
        if (std::string(step) == "VoiceOver" && g_pLanguageRecord)
            self->languageAtVoiceOver = g_pLanguageRecord->m_code;
    }
};

// Replaces a file that is already there. The stream is a temporary that closes at the end of the
// statement, so the text is written out before the caller goes on to open the file.
void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A data folder with both voice-over folders, and a settings folder with the
// given product language.
class ProgramOpenClose : public ::testing::Test {
protected:
    // The order matters: the folders must exist before the working directory moves into them, and
    // both must be settled before the file system is made, as it lists what it finds at that time.
    // The step hook comes last.
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array,
        // read only after the call.
        char pattern[] = "/tmp/palisade_program_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        WriteFile(m_root / "data/sounds/voiceover/a.wav", "x");
        WriteFile(m_root / "data/sounds/voiceover_de/a.wav", "x");
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // Copied at once, because the setenv below may invalidate the pointer getenv returned. The
        // separate flag tells a variable that was unset from one set to an empty string, so
        // TearDown can restore either.
        m_oldConfig = old ? old : "";
        m_hadConfig = old != nullptr;
        setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        // The data file system is rooted at the working directory, as in the game.
        m_oldCwd = fs::current_path();
        fs::current_path(m_root / "data");
        g_pDataFileSystem = new LFileSystem("");
        plat::ClearMessageQueue();
        plat::SetThreadMessageProc(&ProgramWindowProc);
        g_Program.ClearCloseRequest();
        m_hadOverview = GetMainOverview() != nullptr;
        Program::SetStepHook(&Recorder::Hook, &m_recorder);
    }
    // The hook goes first, as it points at a recorder that dies with the fixture. The working
    // directory is moved back before the tree is deleted, so the process is not left standing in a
    // removed folder.
    void TearDown() override {
        Program::SetStepHook(nullptr, nullptr);
        // The main screen the program made is a process singleton: it goes
        // with the program, its layout drawn by no later test.
        if (!m_hadOverview) DestroyMainOverview();
        plat::SetThreadMessageProc(nullptr);
        plat::ClearMessageQueue();
        g_Program.ClearCloseRequest();
        delete g_pDataFileSystem;
        g_pDataFileSystem = nullptr;
        fs::current_path(m_oldCwd);
        if (m_hadConfig)
            setenv("XDG_CONFIG_HOME", m_oldConfig.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(m_root);
    }
    // Writes below the XDG_CONFIG_HOME folder set in SetUp. It has to be called before SystemOpen
    // to count for that opening; a second call replaces the first language.
    void SetLanguage(const char* language) {
        WriteFile(m_root / "config/palisade/registry.cfg",
                  std::string("[Settings]\nProductLanguage=") + language + "\n");
    }
    // Asks the program's own file system, not the disk, so it shows which folders are still listed
    // after the voice-over step.
    bool HasFolder(const char* path) const { return g_pDataFileSystem->FindDirectory(path) != nullptr; }

    fs::path m_root;
    fs::path m_oldCwd;
    std::string m_oldConfig;
    bool m_hadConfig = false;
    bool m_hadOverview = false;
    Recorder m_recorder;
};

TEST_F(ProgramOpenClose, OpensRunsAndClosesInOrder) {
    SetLanguage("en");
    g_Program.SetIdentity(nullptr, nullptr, "-nointro");
    // Closing the window before the loops run ends the program without
    // entering the first loop.
    plat::PostMessage(nullptr, plat::WM_CLOSE, 0, 0);
    ASSERT_TRUE(g_Program.SystemOpen());
    // Looked at before Close, which deletes the command line object at its CmdlineDelete step.
    ASSERT_NE(g_pCmdline, nullptr);
    EXPECT_FALSE(g_pCmdline->IsIntro());
    g_Program.Run();
    g_Program.Close();
    EXPECT_EQ(g_pCmdline, nullptr);
    // The first loop is still chosen from the command line, here the main menu because of
    // -nointro, even though the close request ends the run before that loop is entered.
    EXPECT_EQ(g_Program.GetFirstLoop(), FirstLoop::MainMenu);

    // The whole sequence is compared, so a step that is added, dropped or moved in the program
    // needs the same change here.
    const std::vector<std::string> expected = {
        // SystemOpen
        "SystemOpenBegins", "EmitterList", "ParserNodePool", "Cmdline", "ParseCommandLine",
        "LocalizedStrings", "Language", "VoiceOver", "StringTables", "ItemCacheRebuild", "ConfigureRts",
        "DetectLanguage", "InitInput", "UserProfile", "GraphicsEngine", "Foreground", "GraphicsDevice",
        "MainCamera", "Fonts", "Sprites", "LensFlaresAndHullDamage", "AudioManager", "TeamColors",
        "LoopModeResetStack", "SystemOpenEnds", "InputStartSampling", "Interface", "GamePads", "MovieThread",
        "NetworkOrdnanceRender", "SystemOpenDone",
        // Run
        "RunBegins", "GameSystemOpen", "Races", "GameEventsLoad", "ShipClasses", "MainMenu",
        "CloseDuringStartUp", "TransportDelete", "GameSystemClose", "CloseRaces", "NamedIdShutdown",
        "RunEnds",
        // Close
        "RuntimeClassLists", "ScannerGridOrdnance", "InterfaceClose", "InputStop", "DirectInputRelease",
        "LoopModeAbort", "CmdlineDelete", "ItemCacheClear", "RenderAndInputTables", "AudioAndMessageRouter",
        "RestoreSystemCursors", "GraphicsShutdown", "ProfileFontsRender", "SoundTables", "TypedDatabases",
        "LocalizedStringsDelete", "ParserNodePoolDelete", "MovieThreadStop", "SafePointerPool", "CloseDone"};
    EXPECT_EQ(m_recorder.steps, expected);
    // The emitter list goes after the localized strings, before the parser pool.
    EXPECT_TRUE(m_recorder.emitterListAtStringsDelete);
    EXPECT_FALSE(m_recorder.emitterListAtParserDelete);
    EXPECT_EQ(LoopModeGetCurrent(), nullptr);
    EXPECT_EQ(LoopModeGetStackedCount(), 0);
}

TEST_F(ProgramOpenClose, GraphicsDeviceFailureEndsSystemOpenWithoutAnEngine) {
    SetLanguage("en");
    g_Program.SetIdentity(nullptr, nullptr, "-nointro");
    // The refusal is a process-wide switch. It is turned off again straight after SystemOpen,
    // before any ASSERT could leave the test with it still on.
    plat::gfx::SetCreationRefused(true);
    EXPECT_FALSE(g_Program.SystemOpen());
    plat::gfx::SetCreationRefused(false);
    EXPECT_EQ(Quarn3D_GraphicsEngine::Get(), nullptr);
    // Calling back() on an empty vector is undefined, so this has to end the test rather than just
    // record a failure.
    ASSERT_FALSE(m_recorder.steps.empty());
    EXPECT_EQ(m_recorder.steps.back(), "GraphicsDevice");
    // Close also has to cope with a half-opened program: here there is no engine, and none of the
    // steps after GraphicsDevice has run.
    g_Program.Close();
}

TEST_F(ProgramOpenClose, SystemOpenStartsTheGraphicsDevice) {
    // Picks OpenAL Soft's null output so that audio can open on a machine without a sound device.
    // The last argument 0 leaves a value already set in the environment alone.
    setenv("ALSOFT_DRIVERS", "null", 0);
    SetLanguage("en");
    g_Program.SetIdentity(nullptr, nullptr, "-nointro");
    ASSERT_TRUE(g_Program.SystemOpen());
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(plat::gfx::GetD3DDevice(), nullptr);
    // Addresses are compared, not contents: the engine works on the profile's own settings, which
    // is why setting m_dirty in the profile further down reaches the engine's Update.
    EXPECT_EQ(engine->m_settings, &g_pUserProfile->m_graphics);
    EXPECT_EQ(g_pUserProfile->m_graphics.m_dirty, 0);
    EXPECT_EQ(g_pUserProfile->m_graphics.m_width, g_pUserProfile->m_display.width);
    // The hull damage opens with the engine (the interior group of every cut
    // surface) and closes before it.
    EXPECT_NE(Quarn3D_GetDamageInteriorFaceGroup(), nullptr);
    // The audio manager is bound to the game window.
    ASSERT_NE(GetAudioManager(), nullptr);
    EXPECT_NE(engine->GetWindowHandle(), nullptr);
    EXPECT_EQ(GetAudioManager()->m_window, static_cast<void*>(engine->GetWindowHandle()));
    // A device made again hands its window to the audio manager.
    ASSERT_TRUE(GetAudioManager()->IsEnabled());
    // Cleared so that the equal handles after Update can only come from the engine handing its
    // window over again.
    GetAudioManager()->m_window = nullptr;
    g_pUserProfile->m_graphics.m_dirty = 1;
    engine->Update();
    EXPECT_EQ(GetAudioManager()->m_window, static_cast<void*>(engine->GetWindowHandle()));
    g_Program.Close();
    EXPECT_EQ(Quarn3D_GraphicsEngine::Get(), nullptr);
    EXPECT_EQ(plat::gfx::GetD3DDevice(), nullptr);
    EXPECT_EQ(Quarn3D_GetDamageInteriorFaceGroup(), nullptr);
}

// The mouse of a program closed and opened again in one process is updated
// before the new device exists: the closed window is not touched (the
// sanitizer build finds a read of the freed window without the check).
TEST_F(ProgramOpenClose, AMouseUpdateAfterCloseLeavesTheClosedWindowAlone) {
    setenv("ALSOFT_DRIVERS", "null", 0);
    SetLanguage("en");
    g_Program.SetIdentity(nullptr, nullptr, "-nointro");
    ASSERT_TRUE(g_Program.SystemOpen());
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    ASSERT_NE(engine, nullptr);
    // Kept in a local because the engine that could be asked for it is gone after Close. From then
    // on the handle serves only as a value to ask IsWindow about.
    const plat::WindowHandle window = engine->GetWindowHandle();
    ASSERT_TRUE(plat::IsWindow(window));
    UpdateMouse();
    g_Program.Close();
    ASSERT_FALSE(plat::IsWindow(window));
    const int constrain = g_ConstrainCursor;
    // The second update runs with cursor constraining switched on and no window open. The old
    // value is put back for later tests.
    g_ConstrainCursor = 1;
    UpdateMouse();
    g_ConstrainCursor = constrain;
}

TEST_F(ProgramOpenClose, SystemOpenAppliesTheProfilesQualityPreset) {
    SetLanguage("en");
    // The default profile's quality is 3; its preset names distances and
    // view flags no built-in default has.
    WriteFile(m_root / "data/RTS_CFG.h",
              "float DETAIL_3_LOD_0_DISTANCE = 111.0;\nfloat DETAIL_3_LOD_1_DISTANCE = 222.0;\n"
              "float DETAIL_3_LOD_2_DISTANCE = 333.0;\nfloat DETAIL_3_LOD_3_DISTANCE = 444.0;\n"
              "int DETAIL_3_main_show_grid = 1;\n");
    // The data file system sees the files there are when it is made.
    delete g_pDataFileSystem;
    g_pDataFileSystem = new LFileSystem("");
    g_Program.SetIdentity(nullptr, nullptr, "-nointro");
    ASSERT_TRUE(g_Program.SystemOpen());
    // The preset is picked by this number: quality 3 reads the DETAIL_3 names written above, so
    // with any other quality the checks below would mean nothing.
    ASSERT_EQ(g_pUserProfile->m_graphics.m_detail, 3);
    const float* lod = g_pUserProfile->m_graphics.m_lodThresholds;
    // An exact comparison works, as whole numbers this small have an exact float value.
    EXPECT_EQ(lod[0], 111.0f);
    EXPECT_EQ(lod[1], 222.0f);
    EXPECT_EQ(lod[2], 333.0f);
    EXPECT_EQ(lod[3], 444.0f);
    EXPECT_EQ(g_mainViewShow.grid, 1);
    g_Program.Close();
}

TEST_F(ProgramOpenClose, AfterStartUpTheTexturesLogListsTheEnginesTexturesAndBuffers) {
    // The starter fonts, so that start-up loads their page textures.
    const fs::path fonts = fs::path(PALISADE_DATA_DIR) / "fonts";
    ASSERT_TRUE(fs::exists(fonts / "FontFinal4_13.spr")) << "the baked fonts";
    // Without the recursive option this copies just the files directly inside the folder and makes
    // the target folder itself.
    fs::copy(fonts, m_root / "data/fonts");
    delete g_pDataFileSystem;
    g_pDataFileSystem = new LFileSystem("");
    SetLanguage("en");
    g_Program.SetIdentity(nullptr, nullptr, "-nointro");
    ASSERT_TRUE(g_Program.SystemOpen());
    EXPECT_GT(MemTrackGetGeometryCount(), 0) << "the dynamic buffers";
    // Let the texture loading worker finish what start-up asked for.
    for (int i = 0; i < 200 && !Quarn3D_IsTextureQueueClear(0.0f); ++i) usleep(10000);
    // Capturing starts after the wait, which gives up after 200 pauses of 10 ms, about 2 seconds.
    // The report has to be written before Close, since the resources it lists are released with
    // the engine.
    LogCapture capture({LogCapture::FindSource("Textures")});
    MemTrackWriteReport();
    const std::string report = capture.Finish();
    g_Program.Close();
    EXPECT_NE(report.find("Texture Name,Size KB,Texture Type,Width,Heigth,Depth,Compression"),
              std::string::npos);
    EXPECT_NE(report.find("FontFinal4_13"), std::string::npos) << report;
    EXPECT_NE(report.find(",Texture,"), std::string::npos) << report;
    EXPECT_EQ(MemTrackGetResourceCount(), 0) << "released with the engine";
}

TEST_F(ProgramOpenClose, RegistryLanguageChoosesTheVoiceOverFolder) {
    struct Case {
        const char* language;
        // The language code in force at the voice-over step, not the one the name maps to: "fr"
        // maps to 4 in ProductLanguageCode, yet the program runs on record 1 and keeps the English
        // folder.
        int record;
        bool englishKept;
        bool germanKept;
    };
    for (const Case& c : {Case{"DE", 3, false, true}, Case{"de", 3, false, true}, Case{"fr", 1, true, false},
                          Case{"en", 1, true, false}}) {
        SCOPED_TRACE(c.language);
        SetLanguage(c.language);
        // The previous round dropped one voice-over folder from the file system object. A new one
        // lists both again, which the ASSERT below confirms before the next language is tried.
        delete g_pDataFileSystem;
        g_pDataFileSystem = new LFileSystem("");
        ASSERT_TRUE(HasFolder("sounds\\voiceover") && HasFolder("sounds\\voiceover_de"));
        // Assigned in place, so the hook's context pointer stays good while the language goes back
        // to -1 and no result is carried over from the last round.
        m_recorder = Recorder();
        g_Program.SetIdentity(nullptr, nullptr, "");
        ASSERT_TRUE(g_Program.SystemOpen());
        EXPECT_EQ(m_recorder.languageAtVoiceOver, c.record);
        EXPECT_EQ(HasFolder("sounds\\voiceover"), c.englishKept);
        EXPECT_EQ(HasFolder("sounds\\voiceover_de"), c.germanKept);
        g_Program.Close();
    }
}

// Case is ignored, and an unknown name, an empty one and a null pointer all give 0.
TEST(ProgramLanguage, NamesMapToCodes) {
    const std::pair<const char*, int> cases[] = {{"en", 1}, {"JA", 2}, {"De", 3}, {"fr", 4},   {"es", 5},
                                                 {"it", 6}, {"pt", 0}, {"", 0},   {nullptr, 0}};
    for (const auto& [name, code] : cases)
        EXPECT_EQ(ProductLanguageCode(name), code) << (name ? name : "null");
}

struct FirstLoopCase {
    const char* commandLine;
    int noIntro;
    FirstLoop expected;
};

// A mission file wins over the intro settings, and either -nointro or the separate noIntro value
// is enough to skip the movie. The order of the words counts too: -netshell cancels a -host before
// it but not one after it.
TEST(ProgramFirstLoop, ChoiceFollowsTheCommandLine) {
    const FirstLoopCase cases[] = {
        {"", 0, FirstLoop::IntroMovie},
        {"-nointro", 0, FirstLoop::MainMenu},
        {"", 1, FirstLoop::MainMenu},
        {"mission.sol", 0, FirstLoop::Game},
        {"mission.sol -nointro", 1, FirstLoop::Game},
        {"mission.sol -netshell", 0, FirstLoop::MainMenu},        // the file is the network shell's business
        {"mission.sol -host -netshell", 0, FirstLoop::MainMenu},  // netshell clears host
        {"-netshell mission.sol -host", 0, FirstLoop::ShellHost},
        {"-host", 0, FirstLoop::ShellHost},
        {"-create", 0, FirstLoop::ShellHost},
        {"-connect 10.0.0.2", 0, FirstLoop::ShellJoin},
        {"-join lobby", 1, FirstLoop::ShellJoin},
        {"/HOST", 0, FirstLoop::ShellHost},
    };
    for (const FirstLoopCase& c : cases) {
        // A new object for each row, so no flag from the row before can decide the loop.
        Cmdline cmdline;
        cmdline.Parse(c.commandLine);
        EXPECT_EQ(ChooseFirstLoop(cmdline, c.noIntro), c.expected)
            << "'" << c.commandLine << "' noIntro " << c.noIntro << ": got "
            << FirstLoopName(ChooseFirstLoop(cmdline, c.noIntro));
    }
}

TEST(ProgramEntry, CommandLineIsRebuiltWithQuotedWords) {
    // The program name is left out and a word with a space gets quotes. The empty word adds
    // nothing but its separator, hence the two spaces after -name, and the parser then takes Kim
    // as the name.
    const char* argv[] = {"palisade", "-res", "800", "600", "My Missions/first one.sol", "-name", "", "Kim"};
    const std::string line = BuildCommandLine(8, argv);
    EXPECT_EQ(line, "-res 800 600 \"My Missions/first one.sol\" -name  Kim");
    Cmdline cmdline;
    cmdline.Parse(line.c_str());
    EXPECT_STREQ(cmdline.GetFile(), "My Missions/first one.sol");
    EXPECT_STREQ(cmdline.GetPlayerName(), "Kim");
    // With a count of 1 there is only the program name, which leaves an empty line.
    EXPECT_EQ(BuildCommandLine(1, argv), "");
}

TEST(ProgramMessages, PumpDropsWindowQuitAndDeliversThreadClose) {
    plat::ClearMessageQueue();
    plat::SetThreadMessageProc(&ProgramWindowProc);
    g_Program.ClearCloseRequest();
    PumpMessages();  // empty queue: returns at once
    EXPECT_FALSE(g_Program.IsCloseRequested());

    // The address of a local serves as a handle that belongs to no window. The quit sent to it
    // must leave the queue without asking the program to close.
    int notAWindow = 0;
    plat::PostMessage(reinterpret_cast<plat::WindowHandle>(&notAWindow), plat::WM_QUIT, 0, 0);
    PumpMessages();
    EXPECT_EQ(plat::GetQueuedMessageCount(), 0);
    EXPECT_FALSE(g_Program.IsCloseRequested());

    // A null window makes this a message for the thread, so it reaches ProgramWindowProc, which
    // notes the close request.
    plat::PostMessage(nullptr, plat::WM_CLOSE, 0, 0);
    PumpMessages();
    EXPECT_TRUE(g_Program.IsCloseRequested());
    g_Program.ClearCloseRequest();
    LoopModeResetStack();
    plat::SetThreadMessageProc(nullptr);
}

TEST(ProgramMessages, TerminationSignalBecomesClose) {
    plat::ClearMessageQueue();
    // Must come before the raise, as an unhandled SIGTERM would end the test process.
    plat::InstallTerminationSignals();
    raise(SIGTERM);
    plat::Msg msg;
    ASSERT_TRUE(plat::PeekMessage(msg, nullptr, 0, 0, plat::PM_REMOVE | plat::PM_NOYIELD));
    EXPECT_EQ(msg.message, plat::WM_CLOSE);
    // The first peek removed the message, so an empty queue here shows that one signal posts
    // exactly one close.
    EXPECT_FALSE(plat::PeekMessage(msg, nullptr, 0, 0, plat::PM_REMOVE));
    plat::RemoveTerminationSignals();
}

TEST(ProgramFlags, ExtensionFilesAreReadFromTheWorkingDirectory) {
    char pattern[] = "/tmp/palisade_flags_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const fs::path old = fs::current_path();
    // The file is empty: its presence alone turns the extension on.
    WriteFile(dir / "unsupportedextension_mapedit", "");
    fs::current_path(dir);
    // The flags are read once and kept in g_Program, so the checks hold after the working
    // directory has moved back.
    g_Program.ReadExtensionFlags();
    fs::current_path(old);
    EXPECT_TRUE(g_Program.HasEditorExtension());
    EXPECT_FALSE(g_Program.HasVoiceChatExtension());
    EXPECT_FALSE(g_Program.IsHardCore());
    {
        Cmdline cmdline;
        cmdline.Parse("-edit -settingsFile setup.xml");
        EXPECT_TRUE(cmdline.IsEditMode());
        EXPECT_TRUE(cmdline.HasSettingsFile());
    }
    // Also clears the editor flag from the process-wide program for later tests. The same words
    // are then parsed again: the settings file name is still stored, but HasSettingsFile no longer
    // reports it.
    g_Program.ReadExtensionFlags();  // the test binary's own folder has none
    EXPECT_FALSE(g_Program.HasEditorExtension());
    Cmdline cmdline;
    cmdline.Parse("-edit -settingsFile setup.xml");
    EXPECT_TRUE(cmdline.IsEditMode());  // "edit" sets the editor flag itself
    EXPECT_FALSE(cmdline.HasSettingsFile());
    EXPECT_STREQ(cmdline.GetSettingsFile(), "setup.xml");
    fs::remove_all(dir);
}

TEST(ProgramVersion, IsFormattedOnce) {
    EXPECT_STREQ(GetVersionString(), "v1.030");
    // Compares the two pointers, not the text: both calls must return the same buffer.
    EXPECT_EQ(GetVersionString(), GetVersionString());
}

}  // namespace
