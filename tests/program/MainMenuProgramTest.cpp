// The main menu as the program opens it without a named file: drawn on
// llvmpipe at 1024 x 768 and 800 x 600 against its references, pressed by
// SDL mouse events at a button's centre in device pixels. A disabled row
// does nothing; Quit ends the run with 0; Instant Action opens the starter
// skirmish, whose main-menu request brings the menu back.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "ProgramProcessFixture.h"
#include "net/Transport.h"
#include "net/TransportLocal.h"
#include "platform/PlatGfx.h"
#include "platform/PlatTime.h"
#include "program/GameLoop.h"
#include "program/LoopMode.h"
#include "program/Program.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "shell/MainMenu.h"
#include "support/ReferencePicture.h"
#include "ui/StandardButton.h"
#include "ui/UIEvent.h"

namespace {

constexpr int kGiveUpFrames = 3000;

// The script of one run: the current loop's name each frame, a picture, and
// clicks on named buttons.
struct MenuScript {
    uint32_t windowId = 0;
    int width = 0, height = 0;
    int frames = 0;
    int phase = 0;
    int phaseStart = 0;
    std::vector<std::string> loops;
    refpicture::Picture picture;
    bool pictured = false;
    std::string clickFirst;  // pressed first (after the picture)
    bool firstWasEnabled = true;
    bool gameSeen = false, skirmishSeen = false, menuAgain = false;
    int battleFrames = 0;
    bool done = false;

    int Since() const { return frames - phaseStart; }
    void Next() {
        ++phase;
        phaseStart = frames;
    }
};
MenuScript* s_menu = nullptr;

MainMenuDisplay* Menu() {
    auto* loop = dynamic_cast<MainMenuLoopImp*>(LoopModeGetCurrent());
    return loop ? loop->GetDisplay() : nullptr;
}

void PushMotion(uint32_t window, int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window;
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
}

void PushClick(uint32_t window, bool down, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = window;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

// The centre of a named button of the menu in device pixels.
bool ButtonCentre(const MenuScript& s, const char* name, int& x, int& y, bool* enabled) {
    MainMenuDisplay* menu = Menu();
    auto* button = menu ? dynamic_cast<StandardButton*>(menu->FindChild(name, nullptr)) : nullptr;
    if (!button) return false;
    const Rect2f r = button->GetScreenRect();
    x = int((r.x + r.width * 0.5f) * float(s.width) / 1024.0f);
    y = int((r.y + r.height * 0.5f) * float(s.height) / 768.0f);
    if (enabled) *enabled = button->IsEnabled();
    return true;
}

// Moves onto the button, presses and releases over a few frames; true once
// the release went out.
bool ClickSteps(MenuScript& s, const char* name, bool* enabled = nullptr) {
    int x = 0, y = 0;
    const int since = s.Since();
    if (!ButtonCentre(s, name, x, y, enabled)) return false;
    if (since == 2) PushMotion(s.windowId, x, y);
    if (since == 6) PushClick(s.windowId, true, x, y);
    if (since == 10) PushClick(s.windowId, false, x, y);
    return since >= 10;
}

void Capture(MenuScript& s) {
    auto* loop = dynamic_cast<ShellLoopBase*>(LoopModeGetCurrent());
    plat::gfx::Device* device = plat::gfx::GetD3DDevice();
    if (!loop || !device) return;
    s.picture = refpicture::Picture{s.width, s.height, std::vector<uint32_t>(size_t(s.width) * s.height, 0)};
    device->SetPresentCapture(true);
    g_Program.ResetUnseenDrawn();
    loop->Draw(0.0f);
    device->GetPresentedPixels(s.picture.pixels.data(), uint32_t(s.width), uint32_t(s.height));
    device->SetPresentCapture(false);
    for (uint32_t& c : s.picture.pixels) c &= 0x00FFFFFFu;
    s.pictured = true;
}

void Record(MenuScript& s) {
    const LoopMode* current = LoopModeGetCurrent();
    const std::string name = current ? current->GetName() : "";
    if (s.loops.empty() || s.loops.back() != name) s.loops.push_back(name);
}

// Picture at the 20th menu frame, then the first button (if any), then Quit.
void DriveMenu(const char* step, void*) {
    if (!s_menu || std::strcmp(step, "ShellFrame") != 0) return;
    MenuScript& s = *s_menu;
    ++s.frames;
    Record(s);
    if (s.frames > kGiveUpFrames) g_Program.RequestClose();
    switch (s.phase) {
        case 0:
            if (s.frames == 20) {
                Capture(s);
                s.Next();
                if (s.clickFirst.empty()) s.Next();
            }
            break;
        case 1:
            if (ClickSteps(s, s.clickFirst.c_str(), &s.firstWasEnabled) && s.Since() >= 30) s.Next();
            break;
        case 2:
            ClickSteps(s, "QuitButton");
            break;
        default:
            break;
    }
    plat::Sleep(2);
}

class MainMenuProgram : public StarterProgramFixture {
protected:
    void SetUp() override {
        StarterProgramFixture::SetUp();
        if (HasFatalFailure()) return;
        m_windowId = FocusGameWindow();
        ASSERT_NE(m_windowId, 0u);
    }
    void TearDown() override {
        Program::SetStepHook(nullptr, nullptr);
        s_menu = nullptr;
        StarterProgramFixture::TearDown();
    }
    void RunScript(MenuScript& script, Program::StepHook hook) {
        script.windowId = m_windowId;
        script.width = int(plat::gfx::GetDeviceSettings().pp.backBufferWidth);
        script.height = int(plat::gfx::GetDeviceSettings().pp.backBufferHeight);
        s_menu = &script;
        Program::SetStepHook(hook, nullptr);
        g_Program.Run();
        Program::SetStepHook(nullptr, nullptr);
        s_menu = nullptr;
    }
    void PictureAndQuit(const char* reference) {
        g_Program.SetExitCode(0);
        MenuScript script;
        RunScript(script, &DriveMenu);
        EXPECT_EQ(g_Program.GetFirstLoop(), FirstLoop::MainMenu);
        ASSERT_TRUE(script.pictured);
        EXPECT_EQ(script.loops, std::vector<std::string>{"MainMenu"}) << "Quit ends the run from the menu";
        EXPECT_LT(script.frames, kGiveUpFrames) << "the Quit press was taken";
        EXPECT_EQ(g_Program.GetExitCode(), 0);
        refpicture::ExpectLikeReference(
            script.picture, std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/" + reference);
    }
    uint32_t m_windowId = 0;
};

class MainMenu1024 : public MainMenuProgram {
protected:
    const char* CommandLine() const override { return "-nointro -windowed -res 1024 768"; }
};
class MainMenu800 : public MainMenuProgram {
protected:
    const char* CommandLine() const override { return "-nointro -windowed -res 800 600"; }
};

TEST_F(MainMenu1024, TheMenuIsDrawnAndItsQuitButtonEndsTheRun) { PictureAndQuit("main_menu_1024x768.tga"); }

TEST_F(MainMenu800, TheMenuIsDrawnScaledAndItsQuitButtonEndsTheRun) {
    PictureAndQuit("main_menu_800x600.tga");
}

TEST_F(MainMenu800, ADisabledRowDoesNothing) {
    MenuScript script;
    script.clickFirst = "CreditsButton";
    RunScript(script, &DriveMenu);
    EXPECT_FALSE(script.firstWasEnabled) << "the credits screen is not built: its row is disabled";
    EXPECT_EQ(script.loops, std::vector<std::string>{"MainMenu"}) << "the press left the menu where it was";
    EXPECT_LT(script.frames, kGiveUpFrames);
}

// Instant Action: the starter conquest skirmish opens (a skirmish transport,
// a game loop); its main-menu request replaces the stack with a new menu,
// whose Quit ends the run.
void DriveRoad(const char* step, void*) {
    if (!s_menu) return;
    MenuScript& s = *s_menu;
    if (std::strcmp(step, "InterfaceUpdate") == 0) {
        Record(s);
        if (!s.gameSeen && g_Program.IsGameOpen()) {
            s.gameSeen = true;
            s.skirmishSeen =
                Transport::GetSessionTransport() && Transport::GetSessionTransport()->IsInstantAction();
        }
        if (s.gameSeen && ++s.battleFrames == 60) {
            UIEvent back(MessageId("SYSTEM_GO_MAIN_MENU"));
            if (DisplayInterface* screen = GetDisplayManagerHooks().overviewScreen
                                               ? GetDisplayManagerHooks().overviewScreen()
                                               : nullptr)
                screen->HandleEvent(&back);
        }
        if (s.battleFrames > 2000) g_Program.RequestClose();
        return;
    }
    if (std::strcmp(step, "ShellFrame") != 0) return;
    ++s.frames;
    Record(s);
    if (s.frames > kGiveUpFrames) g_Program.RequestClose();
    if (s.phase == 0 && s.frames >= 10) s.Next();
    if (s.phase == 1 && !s.gameSeen) ClickSteps(s, "InstantActionButton");
    if (s.gameSeen && s.phase == 1) {
        s.menuAgain = true;
        s.Next();
    }
    if (s.phase == 2) ClickSteps(s, "QuitButton");
    plat::Sleep(2);
}

TEST_F(MainMenu800, InstantActionPlaysTheStarterSkirmishAndTheGameReturnsToTheMenu) {
    g_Program.SetExitCode(0);
    MenuScript script;
    RunScript(script, &DriveRoad);
    EXPECT_TRUE(script.gameSeen) << "the battle opened";
    EXPECT_TRUE(script.skirmishSeen) << "on the skirmish transport";
    EXPECT_GE(script.battleFrames, 60);
    EXPECT_TRUE(script.menuAgain) << "the game's main-menu request came back to the menu";
    EXPECT_EQ(script.loops, (std::vector<std::string>{"MainMenu", "Game", "MainMenu"}));
    EXPECT_EQ(g_Program.GetExitCode(), 0);
}

}  // namespace
