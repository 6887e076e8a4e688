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

#include "PresentedFrame.h"
#include "ProgramProcessFixture.h"
#include "audio/JukeBox.h"
#include "core/LFileSystem.h"
#include "platform/PlatDialog.h"
#include "net/Transport.h"
#include "net/TransportLocal.h"
#include "platform/PlatGfx.h"
#include "platform/PlatTime.h"
#include "program/GameLoop.h"
#include "program/LoopMode.h"
#include "program/Program.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "shell/MainMenu.h"
#include "support/SdlEvents.h"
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
    // The screens' step summed over each frame, and the music's starts.
    std::vector<double> frameSteps;
    int musicStarts = 0;
    bool musicPlaying = false;
    std::string gameText;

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
    if (!loop || !plat::gfx::GetD3DDevice()) return;
    s.picture = CapturePresented(s.width, s.height, [loop] {
        g_Program.ResetUnseenDrawn();
        loop->Draw(0.0f);
    });
    s.pictured = true;
}

void Record(MenuScript& s) {
    const LoopMode* current = LoopModeGetCurrent();
    const std::string name = current ? current->GetName() : "";
    if (s.loops.empty() || s.loops.back() != name) s.loops.push_back(name);
}

void CountSteps(const char* step, double value, void*) {
    if (!s_menu) return;
    if (std::strcmp(step, "ShellUpdate") == 0 && !s_menu->frameSteps.empty())
        s_menu->frameSteps.back() += value;
}

// Picture at the 20th menu frame, then the first button (if any), then Quit.
void DriveMenu(const char* step, void*) {
    if (!s_menu) return;
    if (std::strcmp(step, "FrontEndMusic") == 0) ++s_menu->musicStarts;
    if (std::strcmp(step, "ShellFrame") != 0) return;
    MenuScript& s = *s_menu;
    ++s.frames;
    s.frameSteps.push_back(0.0);
    Record(s);
    // Entering again while the music plays does not start it anew.
    if (s.frames == 5) StartFrontEndMusic();
    if (s.frames == 19) s.musicPlaying = GetJukeBox().IsPlaying();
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

class MainMenuProgram : public FocusedWindow<StarterProgramFixture> {
protected:
    void TearDown() override {
        s_menu = nullptr;
        FocusedWindow::TearDown();
    }
    void RunScript(MenuScript& script, Program::StepHook hook) {
        script.windowId = m_windowId;
        script.width = int(plat::gfx::GetDeviceSettings().pp.backBufferWidth);
        script.height = int(plat::gfx::GetDeviceSettings().pp.backBufferHeight);
        s_menu = &script;
        // The jukebox outlives a program run in this process: a tune of an
        // earlier run would hold the next one back for its first seconds.
        GetJukeBox().StopAll();
        GetJukeBox().Update(6.0f);
        Program::SetStepHook(hook, nullptr);
        Program::SetStepValueHook(&CountSteps, nullptr);
        g_Program.Run();
        Program::SetStepHook(nullptr, nullptr);
        Program::SetStepValueHook(nullptr, nullptr);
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
        // Every frame hands the screens exactly 0.02 s, whatever its length.
        ASSERT_GT(script.frameSteps.size(), 20u);
        for (size_t f = 0; f + 1 < script.frameSteps.size(); ++f)
            ASSERT_NEAR(script.frameSteps[f], 0.02, 1e-6) << "frame " << f;
        EXPECT_EQ(script.musicStarts, 1) << "the menu's music starts once";
        EXPECT_TRUE(script.musicPlaying);
        refpicture::ExpectLikeReference(
            script.picture, std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/" + reference);
    }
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

class MainMenuNoMusic : public MainMenuProgram {
protected:
    const char* CommandLine() const override { return "-nointro -noMusic -windowed -res 800 600"; }
};

TEST_F(MainMenuNoMusic, NoMusicStartsWithNoMusicGiven) {
    MenuScript script;
    RunScript(script, &DriveMenu);
    EXPECT_EQ(script.musicStarts, 0);
    EXPECT_FALSE(script.musicPlaying);
    EXPECT_EQ(script.loops, std::vector<std::string>{"MainMenu"});
}

TEST_F(MainMenu800, TheMultiplayerRowSwitchesToTheConnectionScreen) {
    MenuScript script;
    script.clickFirst = "MultiplayerButton";
    RunScript(script, &DriveMenu);
    EXPECT_TRUE(script.firstWasEnabled);
    ASSERT_GE(script.loops.size(), 2u);
    EXPECT_EQ(script.loops[0], "MainMenu");
    EXPECT_EQ(script.loops[1], "MultiplayerConnection");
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

// Load Game: the saved-game dialog (drawn, keys pushed through SDL) lists
// the save folder; the chosen save opens in the battle.
void TypeSaveName(const plat::FileDialogFrame& frame, void*) {
    if (frame.frame != 2) return;
    plat::PushDialogText("mine.sav");
    plat::PushDialogKey(plat::DialogKey::Enter, true);
    plat::PushDialogKey(plat::DialogKey::Enter, false);
}

void DriveLoad(const char* step, void*) {
    if (!s_menu) return;
    MenuScript& s = *s_menu;
    if (std::strcmp(step, "InterfaceUpdate") == 0) {
        Record(s);
        if (!s.gameSeen && g_Program.IsGameOpen()) {
            s.gameSeen = true;
            if (const auto* game = dynamic_cast<const GameLoop*>(LoopModeGetCurrent()))
                s.gameText = game->GetGameText().c_str();
        }
        if (s.gameSeen && ++s.battleFrames == 30) g_Program.RequestClose();
        return;
    }
    if (std::strcmp(step, "ShellFrame") != 0) return;
    ++s.frames;
    Record(s);
    if (s.frames > kGiveUpFrames) g_Program.RequestClose();
    if (s.phase == 0 && s.frames >= 10) s.Next();
    if (s.phase == 1) ClickSteps(s, "LoadGameButton");
    plat::Sleep(2);
}

TEST_F(MainMenu800, ASaveChosenInLoadGameOpens) {
    namespace fs = std::filesystem;
    const fs::path folder = m_manager.Folder();
    fs::copy_file(fs::path(PALISADE_DATA_DIR) / "sol" / "kld_mp04_test_map.sol", folder / "mine.sav");
    LFileSystem* const savedFs = g_pSaveFileSystem;
    g_pSaveFileSystem = new LFileSystem(folder.string().c_str());
    plat::SetFileDialogForceDrawn(true);
    plat::SetFileDialogFrameHook(&TypeSaveName, nullptr);
    MenuScript script;
    RunScript(script, &DriveLoad);
    plat::SetFileDialogFrameHook(nullptr, nullptr);
    plat::SetFileDialogForceDrawn(false);
    delete g_pSaveFileSystem;
    g_pSaveFileSystem = savedFs;
    EXPECT_TRUE(script.gameSeen) << "the chosen save opened";
    EXPECT_EQ(script.gameText, "mine.sav");
    EXPECT_EQ(script.loops, (std::vector<std::string>{"MainMenu", "Game"}));
}

}  // namespace
