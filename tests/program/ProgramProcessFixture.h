// The whole program opened in the test's own process, as its entry point
// opens it: a private config folder, the data folder as the working
// folder, the game window's message procedure, then SystemOpen. Each test
// names its command line; what the entry point does before the program
// opens (and undoes after it closed) goes in BeforeOpen/AfterClose.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>

#include <filesystem>
#include <string>

#include "command/OverView.h"
#include "core/LConfig.h"
#include "core/LFileSystem.h"
#include "core/LLog.h"
#include "object/SensorSystem.h"
#include "platform/PlatMessages.h"
#include "support/FrontEndManagerScope.h"
#include "program/Program.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "rules/RtsConfig.h"
#include "services/SRandom.h"
#include "services/SaveFolder.h"
#include "support/LogCapture.h"
#include "ui/InputSampling.h"

class ProgramProcessFixture : public ::testing::Test {
protected:
    virtual const char* CommandLine() const = 0;
    // The working folder the program reads its data from; a test that writes
    // into it (a saved map) gives its own copy, which no other test lists.
    virtual std::filesystem::path DataFolder() const { return PALISADE_DATA_DIR; }
    virtual void BeforeOpen() {}
    virtual void AfterClose() {}

    void SetUp() override {
        char pattern[] = "/tmp/palisade_program_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_config = pattern;
        const char* old = std::getenv("XDG_CONFIG_HOME");
        m_hadConfig = old != nullptr;
        m_oldConfig = old ? old : "";
        setenv("XDG_CONFIG_HOME", m_config.c_str(), 1);
        setenv("ALSOFT_DRIVERS", "null", 0);
        m_oldCwd = std::filesystem::current_path();
        std::filesystem::current_path(DataFolder());
        g_pDataFileSystem = new LFileSystem("");
        // What this machine alone shows (dust, glows, debris looks) draws from
        // the free-running generator: seeded alike, runs draw alike.
        g_freeRandom->Seed(20261220);
        m_hadOverview = GetMainOverview() != nullptr;
        BeforeOpen();
        if (HasFatalFailure()) return;
        OpenProgram();
    }
    void TearDown() override {
        g_Program.SetFrameHook(nullptr);
        CloseProgram();
        // The main screen the program made stays a process singleton: gone
        // with the program, it holds no later test's cursor.
        if (!m_hadOverview) DestroyMainOverview();
        AfterClose();
        delete g_pDataFileSystem;
        g_pDataFileSystem = nullptr;
        std::filesystem::current_path(m_oldCwd);
        if (m_hadConfig)
            setenv("XDG_CONFIG_HOME", m_oldConfig.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        std::filesystem::remove_all(m_config);
    }

    void OpenProgram() {
        plat::ClearMessageQueue();
        plat::SetThreadMessageProc(&ProgramWindowProc);
        g_Program.ClearCloseRequest();
        g_Program.SetIdentity(nullptr, nullptr, CommandLine());
        ASSERT_TRUE(g_Program.SystemOpen());
        m_open = true;
    }
    // The game window found by its title and given the focus, as a window
    // manager does; 0 when there is none.
    static uint32_t FocusGameWindow() {
        Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
        if (!engine) return 0;
        uint32_t found = 0;
        // Window ids grow with every window a process opens: many program
        // tests in one process pass 64 windows early.
        for (uint32_t id = 1; id < (1u << 16) && !found; ++id)
            if (SDL_Window* w = SDL_GetWindowFromID(id))
                if (std::strcmp(SDL_GetWindowTitle(w), plat::GetWindowTitle(engine->GetWindowHandle())) == 0)
                    found = id;
        if (!found) return 0;
        SDL_Event focus{};
        focus.type = SDL_WINDOWEVENT;
        focus.window.windowID = found;
        focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
        SDL_PushEvent(&focus);
        PumpMessages();
        return found;
    }
    // Until the program closes each frame samples the input itself once it
    // has read the window's events, so a pushed event reaches the same
    // interface update in every run, whatever the machine's load (the
    // thread's samples fall between frames by the clock).
    static void SampleInputOnFrames() { InputSampleOnFrames(); }
    void CloseProgram() {
        if (m_open) g_Program.Close();
        m_open = false;
        plat::SetThreadMessageProc(nullptr);
        plat::ClearMessageQueue();
        g_Program.ClearCloseRequest();
    }

    std::filesystem::path m_config, m_oldCwd;
    std::string m_oldConfig;
    bool m_hadConfig = false, m_open = false, m_hadOverview = false;
};

// The program opened as its entry opens it on the starter data: config.cfg
// read (it gives the player a fleet) and the player's campaign state; the
// settings it changes put back after.
class StarterProgramFixture : public ProgramProcessFixture {
protected:
    void BeforeOpen() override {
        m_warnings = g_warningsEnabled;
        m_sensorRange = cfg_baseSensorRange;
        m_humanFleet = cfg_RANDOM_HUMAN_FLEET;
        m_framerate = FRAMERATE_DISPLAY;
        ASSERT_TRUE(LConfig::ReadFile("config.cfg", true));
        m_manager.Open();
    }
    void AfterClose() override {
        m_manager.Close();
        g_warningsEnabled = m_warnings;
        cfg_baseSensorRange = m_sensorRange;
        cfg_RANDOM_HUMAN_FLEET = m_humanFleet;
        FRAMERATE_DISPLAY = m_framerate;
    }
    FrontEndManagerScope m_manager;
    int m_warnings = 0, m_humanFleet = 0, m_framerate = 0;
    float m_sensorRange = 0.0f;
};

// A fixture whose program window is focused for the SDL events a test
// pushes; the program's step hook cleared after.
template <class Base>
class FocusedWindow : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        if (::testing::Test::HasFatalFailure()) return;
        m_windowId = Base::FocusGameWindow();
        ASSERT_NE(m_windowId, 0u);
    }
    void TearDown() override {
        Program::SetStepHook(nullptr, nullptr);
        Base::TearDown();
    }
    uint32_t m_windowId = 0;
};

// The starter skirmish as a player opens it (no intro), its window focused
// for the SDL events a test pushes; the program's step hooks cleared after.
class StarterSkirmishWindowFixture : public FocusedWindow<StarterProgramFixture> {
protected:
    const char* CommandLine() const override { return "-nointro sol/kld_mp04_test_map.ias"; }
    void TearDown() override {
        ClearStepHooks();
        FocusedWindow::TearDown();
    }
    // The program run until it closes with the two step hooks in place.
    static void RunWithStepHooks(Program::StepValueHook value, Program::StepHook step) {
        Program::SetStepValueHook(value, nullptr);
        Program::SetStepHook(step, nullptr);
        g_Program.Run();
        ClearStepHooks();
    }
    static void ClearStepHooks() {
        Program::SetStepValueHook(nullptr, nullptr);
        Program::SetStepHook(nullptr, nullptr);
    }
};

// A run of the program on a command line the test sets (a game, then its
// save or replay), its saves and replays in the run's own folder, and the
// log of each run (the state checksums and the system channel) handed back.
class StarterLoggedRunFixture : public StarterProgramFixture {
protected:
    const char* CommandLine() const override { return m_commandLine.c_str(); }
    void BeforeOpen() override {
        m_savedFolder = g_saveFolderPath.c_str();
        g_saveFolderPath.Set((m_config / "saves").string().c_str());
        StarterProgramFixture::BeforeOpen();
    }
    void AfterClose() override {
        StarterProgramFixture::AfterClose();
        g_saveFolderPath.Set(m_savedFolder.c_str());
    }
    void TearDown() override {
        Program::SetStepValueHook(nullptr, nullptr);
        ProgramProcessFixture::TearDown();
    }
    // The program run until it closes with the step hooks in place.
    static std::string RunLogged(Program::StepValueHook hook, Program::StepHook step = nullptr) {
        LogSource* checksums = LogCapture::FindSource("StateChecksum");
        EXPECT_NE(checksums, nullptr);
        LogCapture log({checksums, &LOG_SYSTEM});
        Program::SetStepValueHook(hook, nullptr);
        Program::SetStepHook(step, nullptr);
        g_Program.Run();
        Program::SetStepValueHook(nullptr, nullptr);
        Program::SetStepHook(nullptr, nullptr);
        return log.Finish();
    }
    // The line of the log that holds the text, or "".
    static std::string LogLineWith(const std::string& log, const char* text) {
        const size_t at = log.find(text);
        if (at == std::string::npos) return {};
        const size_t end = log.find('\n', at);
        return log.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }

    std::string m_commandLine;
    std::string m_savedFolder;
};
