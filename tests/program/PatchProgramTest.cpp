// The patch screen as a player opens it from the real program's main menu
// with SDL mouse events: with no lobby server to offer an update nothing is
// shown, and its way back returns to the menu it was pushed over (no menu
// is left stacked below); with a lobby server offering one the player
// presses Download and the checked file lands in the save folder's patches.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "FrontEndScript.h"
#include "ProgramProcessFixture.h"
#include "audio/JukeBox.h"
#include "net/Transport.h"
#include "net/TransportNetworkGameSpy.h"
#include "platform/PlatLobbyServer.h"
#include "platform/PlatTime.h"
#include "services/SaveFolder.h"
#include "program/LoopMode.h"
#include "ui/UIAnimation.h"

namespace {

// Drives the patch screen with scripted button presses and checks what its callbacks saw. Each
// step names a loop, a button there and sometimes a callback, which samples the screen into locals
// that the assertions read after frontend::Run returns. The derived fixture adds a lobby server on
// a second thread, started before the program opens and stopped after it closes, so it serves for
// the program's whole life.
class PatchProgram : public StarterSkirmishWindowFixture {
protected:
    const char* CommandLine() const override { return "-nointro -windowed -res 800 600"; }
};

// A component that can't be found counts as not shown, so false doesn't tell hidden from absent.
bool Shown(const char* name) {
    StandardComponent* c = frontend::FindFrontEnd(name);
    return c && c->IsVisible();
}

TEST_F(PatchProgram, WithoutAnOfferNothingIsShownAndPreviousPopsBackToTheMenu) {
    GetJukeBox().StopAll();
    // Each flag starts at the opposite of its expected value, and the counts at -1, so a callback
    // that never ran fails the test.
    bool matchmaking = false, statusShown = true, downloadShown = true, previousShown = false;
    int stackedOnPatch = -1, stackedAfter = -1;
    float bar = -1.0f;
    frontend::Script s;
    s.windowId = m_windowId;
    s.steps.push_back({"MainMenu", "PatchButton"});
    s.steps.push_back({"PatchUpdate", "Previous",
                       [&] {
                           matchmaking =
                               dynamic_cast<TransportNetworkGameSpy*>(Transport::GetSessionTransport());
                           statusShown = Shown("UpdateStatus");
                           downloadShown = Shown("Download");
                           previousShown = Shown("Previous");
                           stackedOnPatch = LoopModeGetStackedCount();
                           // Without a LoadBar the value stays -1 and the check against 0 fails.
                           if (StandardComponent* b = frontend::FindFrontEnd("LoadBar"))
                               bar = b->GetAnimationPlayer().GetTime();
                       },
                       40});
    s.steps.push_back({"MainMenu", "QuitButton", [&] { stackedAfter = LoopModeGetStackedCount(); }});
    frontend::Run(s);
    EXPECT_TRUE(s.Done());
    EXPECT_TRUE(s.missing.empty());
    EXPECT_EQ(s.loops, (std::vector<std::string>{"MainMenu", "PatchUpdate", "MainMenu"}));
    EXPECT_TRUE(matchmaking) << "the screen made the matchmaking transport current";
    EXPECT_FALSE(statusShown);
    EXPECT_FALSE(downloadShown);
    EXPECT_TRUE(previousShown);
    EXPECT_NEAR(bar, 0.0f, 1e-6f) << "no load bar progress";
    EXPECT_EQ(stackedOnPatch, 1) << "pushed over the menu";
    EXPECT_EQ(stackedAfter, 0) << "popped back to it, not a second menu above it";
}

// The lobby server on its own thread with an update to offer; the program
// told of it with -lobby (its save folder is the run's own).
class PatchOfferProgram : public PatchProgram {
protected:
    // The pointer is into m_commandLine, so that string must be filled before it is asked for and
    // left unchanged while in use.
    const char* CommandLine() const override { return m_commandLine.c_str(); }
    void BeforeOpen() override {
        m_update.assign(5000, '\0');
        // The pattern takes the values 0 to 252 and repeats every 253 bytes: index 36 gives 252,
        // index 37 gives 259 % 253 = 6. It holds zero and newline bytes, so a copy handled as text
        // could show up as a difference.
        for (size_t i = 0; i < m_update.size(); ++i) m_update[i] = char(i * 7 % 253);
        const std::string file = (m_config / "palisade-update.bin").string();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // SetUpdate is given its path.
        std::ofstream(file, std::ios::binary) << m_update;
        ASSERT_TRUE(m_server.Open(0));
        ASSERT_TRUE(m_server.SetUpdate(file, "a later version"));
        m_commandLine =
            "-nointro -windowed -res 800 600 -lobby 127.0.0.1:" + std::to_string(m_server.GetPort());
        // Started only after Open and SetUpdate, so neither runs alongside Service.
        m_serving = std::thread([this] {
            while (!m_stop) {
                m_server.Service();
                plat::Sleep(2);
            }
        });
        PatchProgram::BeforeOpen();
    }
    void AfterClose() override {
        PatchProgram::AfterClose();
        m_stop = true;
        // Not joinable if an assertion left BeforeOpen early. The join comes before Close, so
        // Service is no longer running when the server closes.
        if (m_serving.joinable()) m_serving.join();
        m_server.Close();
    }
    std::string m_update, m_commandLine;
    Network::PlatLobbyServer m_server;
    std::thread m_serving;
    std::atomic<bool> m_stop{false};
};

TEST_F(PatchOfferProgram, TheOfferedUpdateIsDownloadedCheckedAndKept) {
    GetJukeBox().StopAll();
    bool offered = false, previousAtEnd = false;
    std::string loaded;
    frontend::Script s;
    s.windowId = m_windowId;
    s.steps.push_back({"MainMenu", "PatchButton"});
    s.steps.push_back(
        {"PatchUpdate", "Download", [&] { offered = Shown("Download") && Shown("UpdateStatus"); }, 40});
    s.steps.push_back(
        {"PatchUpdate", "Previous",
         [&] {
             previousAtEnd = Shown("Previous");
             // A file that can't be opened leaves loaded empty, which fails the comparison.
             std::ifstream got(GetSaveFolder(false) + "/patches/palisade-update.bin", std::ios::binary);
             loaded.assign(std::istreambuf_iterator<char>(got), std::istreambuf_iterator<char>());
         },
         120});
    s.steps.push_back({"MainMenu", "QuitButton"});
    frontend::Run(s);
    EXPECT_TRUE(s.Done());
    EXPECT_TRUE(s.missing.empty());
    EXPECT_TRUE(offered) << "the offer and its Download button are shown";
    EXPECT_TRUE(previousAtEnd) << "the way back returns with the end";
    // Compared inside EXPECT_TRUE so a mismatch prints the size, not 5000 raw bytes.
    EXPECT_TRUE(loaded == m_update) << "the kept file is the offered one: " << loaded.size() << " bytes";
}

}  // namespace
