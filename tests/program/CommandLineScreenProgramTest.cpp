// The command-line host and join screens in the whole program, started as
// the command line starts them: "-host" without a lobby server fails at
// once and shows the reason under the matchmaking title with the lobby's
// image at (670, 2); "-join" to an address where no game answers waits
// under the by-address title with no image. Both are drawn on llvmpipe
// against references (1024 x 768 and 800 x 600), then the previous-menu
// button, pressed and released by SDL events, ends the dialog (even in the
// middle of the join's wait), the screen's loop pops and the main menu
// follows.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>

#include "PresentedFrame.h"
#include "ProgramProcessFixture.h"
#include "net/Transport.h"
#include "net/TransportNetworkManager.h"
#include "platform/PlatGfx.h"
#include "program/LoopMode.h"
#include "program/Program.h"
#include "shell/CommandLineScreens.h"
#include "shell/ShellBitmap.h"
#include "shell/ShellLoopBase.h"
#include "shell/ShellScreen.h"
#include "shell/ShellWidgets.h"
#include "support/LogCapture.h"
#include "support/ReferencePicture.h"
#include "support/SdlEvents.h"

namespace {

constexpr int kPictureFrame = 12;
constexpr int kGiveUpFrames = 900;

struct ScreenRun {
    uint32_t windowId = 0;
    int width = 0, height = 0;
    int dialogFrames = 0;
    bool pictured = false;
    refpicture::Picture picture;
    bool failedAtPicture = false;
    bool imageShown = false;
    std::string title, status;
    int stackedInDialog = -1;
    int32_t requestAfterClick = -1;
    bool transportAfterClick = true;
    std::string loopAfter;
    int menuFrames = 0;
};
ScreenRun* s_run = nullptr;

int X(const ScreenRun& r, int x) { return x * r.width / 800; }
int Y(const ScreenRun& r, int y) { return y * r.height / 600; }

void OnDialogFrame(int32_t frame, void*) {
    if (!s_run) return;
    ScreenRun& r = *s_run;
    ++r.dialogFrames;
    if (frame > kGiveUpFrames) g_Program.RequestClose();
    auto* screen = dynamic_cast<CommandLineScreen*>(Shell::Screen::GetCurrent());
    if (!screen) return;
    if (frame == kPictureFrame - 1) {
        g_Program.ResetUnseenDrawn();
        r.pictured = BeginPresentCapture();
    }
    if (frame == kPictureFrame && r.pictured) {
        r.picture = ReadPresentCapture(r.width, r.height);
        r.failedAtPicture = screen->Failed();
        r.stackedInDialog = LoopModeGetStackedCount();
        if (screen->GetTitleLabel()) r.title = screen->GetTitleLabel()->GetText();
        if (screen->GetStatusLabel()) r.status = screen->GetStatusLabel()->GetText();
        for (Shell::Widget* w : screen->GetWidgets())
            if (dynamic_cast<ShellBitmap*>(w)) r.imageShown = true;
        // The previous-menu button: (5, 568), 172 x 22.
        PushMotion(r.windowId, X(r, 90), Y(r, 578));
    }
    if (frame == kPictureFrame + 1) PushMouseButton(r.windowId, SDL_BUTTON_LEFT, true, X(r, 90), Y(r, 578));
    if (frame == kPictureFrame + 2) PushMouseButton(r.windowId, SDL_BUTTON_LEFT, false, X(r, 90), Y(r, 578));
}

void OnStep(const char* step, void*) {
    if (!s_run || std::strcmp(step, "ShellFrame") != 0) return;
    ScreenRun& r = *s_run;
    // The main menu's frames: the screen has gone.
    if (++r.menuFrames == 3) {
        if (LoopMode* current = LoopModeGetCurrent()) r.loopAfter = current->GetName();
        g_Program.RequestClose();
    }
    if (r.menuFrames > 600) g_Program.RequestClose();
}

class CommandLineScreenProgram : public StarterSkirmishWindowFixture {
protected:
    void SetUp() override {
        m_port = cfg_netHostPort;
        cfg_netHostPort = 0;
        StarterSkirmishWindowFixture::SetUp();
    }
    void TearDown() override {
        SetScreenDialogFrameHook(nullptr, nullptr);
        s_run = nullptr;
        StarterSkirmishWindowFixture::TearDown();
        cfg_netHostPort = m_port;
    }
    void RunProgram(ScreenRun& r) {
        r.windowId = m_windowId;
        r.width = int(plat::gfx::GetDeviceSettings().pp.backBufferWidth);
        r.height = int(plat::gfx::GetDeviceSettings().pp.backBufferHeight);
        s_run = &r;
        SetScreenDialogFrameHook(&OnDialogFrame, nullptr);
        RunWithStepHooks(nullptr, &OnStep);
        SetScreenDialogFrameHook(nullptr, nullptr);
        s_run = nullptr;
    }
    int m_port = 0;
};

class HostWithoutLobby1024 : public CommandLineScreenProgram {
protected:
    const char* CommandLine() const override { return "-windowed -res 1024 768 -host -name Cy"; }
};
class JoinNobody800 : public CommandLineScreenProgram {
protected:
    const char* CommandLine() const override {
        // Nothing answers on port 1: the join waits for the game.
        return "-windowed -res 800 600 -join 127.0.0.1:1 -name Bob";
    }
};

std::string Reference(const char* name) {
    return std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/" + name;
}

TEST_F(HostWithoutLobby1024, TheFailureIsShownUntilThePreviousMenuButtonLeavesToTheMainMenu) {
    LogCapture log;
    ScreenRun r;
    RunProgram(r);
    const std::string logged = log.Finish();
    ASSERT_TRUE(r.pictured) << "the host screen was shown";
    EXPECT_TRUE(r.failedAtPicture) << "no lobby server: the host screen failed";
    EXPECT_EQ(r.title, "Hosting an internet game");
    EXPECT_EQ(r.status, "No connection could be made.");
    EXPECT_TRUE(r.imageShown) << "the matchmaking flag shows the lobby's image";
    EXPECT_EQ(r.stackedInDialog, 1) << "the screen's loop stands over the loop below it";
    EXPECT_NE(logged.find("CommandLineScreen::ConnectionFailed (status"), std::string::npos) << logged;
    EXPECT_EQ(Transport::GetSessionTransport(), nullptr) << "the failure dropped the transport";
    EXPECT_EQ(r.loopAfter, "MainMenu") << "the previous-menu button popped the screen's loop";
    refpicture::ExpectLikeReference(r.picture, Reference("commandline_host_1024x768.tga"));
}

TEST_F(JoinNobody800, ThePreviousMenuButtonLeavesInTheMiddleOfTheJoinsWait) {
    ScreenRun r;
    RunProgram(r);
    ASSERT_TRUE(r.pictured) << "the join screen was shown";
    EXPECT_FALSE(r.failedAtPicture) << "the join still waits for the game";
    EXPECT_EQ(r.title, "Joining a game by its address");
    EXPECT_EQ(r.status, "Connecting...");
    EXPECT_FALSE(r.imageShown) << "no image without the matchmaking flag";
    EXPECT_EQ(Transport::GetSessionTransport(), nullptr) << "leaving dropped the transport";
    EXPECT_EQ(r.loopAfter, "MainMenu");
    refpicture::ExpectLikeReference(r.picture, Reference("commandline_join_800x600.tga"));
}

}  // namespace
