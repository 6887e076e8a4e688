// Input through the whole program: SDL events pushed into the real pump,
// the game window's procedure, the drivers, the sampling thread and
// Program::Frame, on the starter data's key map.
#include <gtest/gtest.h>

#include <SDL.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/LSystemUtils.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "object/GameObject.h"
#include "platform/PlatMessages.h"
#include "platform/PlatTime.h"
#include "program/Program.h"
#include "ProgramProcessFixture.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "ui/InputControls.h"
#include "ui/InputSampling.h"
#include "ui/LMouse.h"
#include "ui/OverlayText.h"
#include "ui/StandardButton.h"
#include "ui/UIEvent.h"
#include "ui/UIMessages.h"
#include "world/RenderFrame.h"

namespace fs = std::filesystem;

namespace {

std::vector<double> s_shares;
void RecordShare(const char* step, double value, void*) {
    if (std::strcmp(step, "InterfaceUpdate") == 0) s_shares.push_back(value);
}
// The typed character of every interface update.
std::vector<int32_t> s_typed;
void RecordTyped(const char* step, double, void*) {
    if (std::strcmp(step, "InterfaceUpdate") != 0) return;
    if (const int32_t c = *ControlsGetPointer("key")) s_typed.push_back(c);
}

void PushKeyTo(uint32_t windowId, SDL_Scancode scancode, SDL_Keycode sym, bool down, uint16_t mod = 0,
               bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = windowId;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

class ProgramInputTest : public ProgramProcessFixture {
protected:
    const char* CommandLine() const override { return "-nointro"; }
    void SetUp() override {
        ProgramProcessFixture::SetUp();
        if (HasFatalFailure()) return;
        FocusWindow();
    }
    void FocusWindow() {
        m_windowId = FocusGameWindow();
        ASSERT_NE(m_windowId, 0u);
        Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
        ASSERT_TRUE(engine->IsActive());
        m_round.Begin(0, 0, 0, 0);
    }
    void TearDown() override {
        Program::SetStepValueHook(nullptr, nullptr);
        ProgramProcessFixture::TearDown();
    }

    void PushKey(SDL_Scancode scancode, SDL_Keycode sym, bool down, uint16_t mod = 0, bool repeat = false) {
        PushKeyTo(m_windowId, scancode, sym, down, mod, repeat);
    }
    void PushButton(bool down, int x, int y) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = m_windowId;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }
    void Frame(int32_t ms = 16) { g_Program.Frame(ms, m_round); }
    // Frames until the control has the value (the thread samples every 16 ms).
    bool FramesUntil(const char* control, int32_t value) {
        int32_t* p = ControlsGetPointer(control);
        for (int i = 0; i < 100; ++i) {
            Frame();
            if (*p == value) return true;
            plat::Sleep(5);
        }
        return false;
    }

    uint32_t m_windowId = 0;
    RoundBuffer m_round;
};

TEST_F(ProgramInputTest, HeldKeysAndModifiersReachTheControls) {
    ASSERT_TRUE(InputIsSampling());
    PushKey(SDL_SCANCODE_W, SDLK_w, true);
    EXPECT_TRUE(FramesUntil("scroll_forward", 1));
    PushKey(SDL_SCANCODE_W, SDLK_w, false);
    EXPECT_TRUE(FramesUntil("scroll_forward", 0));

    // Right Ctrl: the extended key state and the "control" control.
    PushKey(SDL_SCANCODE_RCTRL, SDLK_RCTRL, true, KMOD_RCTRL);
    EXPECT_TRUE(FramesUntil("control", 1));
    EXPECT_TRUE(IsCtrlDown());
    PushKey(SDL_SCANCODE_RCTRL, SDLK_RCTRL, false);
    EXPECT_TRUE(FramesUntil("control", 0));
    EXPECT_FALSE(IsCtrlDown());
}

int s_framesDrawn = 0;
void CountFramesDrawn(const char* step) {
    if (std::strcmp(step, "EngineUpdate") == 0) ++s_framesDrawn;
}

// A window nobody sees (the offscreen driver) is drawn once; the program
// closed and opened again in one process has a new window, drawn once too.
TEST_F(ProgramInputTest, AProgramOpenedAgainDrawsItsUnseenWindowOnce) {
    s_framesDrawn = 0;
    SetRenderFrameTrace(&CountFramesDrawn);
    Frame();
    Frame();
    const int first = s_framesDrawn;
    CloseProgram();
    OpenProgram();
    FocusWindow();
    s_framesDrawn = 0;
    Frame();
    Frame();
    SetRenderFrameTrace(nullptr);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(s_framesDrawn, 1) << "the new window was never drawn";
}

TEST_F(ProgramInputTest, OneCharacterPerPressThroughTheThread) {
    s_typed.clear();
    Program::SetStepValueHook(&RecordTyped, nullptr);
    PushKey(SDL_SCANCODE_Q, SDLK_q, true);
    PushKey(SDL_SCANCODE_Q, SDLK_q, true, 0, true);
    PushKey(SDL_SCANCODE_Q, SDLK_q, true, 0, true);
    for (int i = 0; i < 20; ++i) {
        Frame();
        plat::Sleep(5);
    }
    PushKey(SDL_SCANCODE_Q, SDLK_q, false);
    Frame();
    Program::SetStepValueHook(nullptr, nullptr);
    ASSERT_EQ(s_typed.size(), 1u);
    EXPECT_EQ(s_typed[0], 'q');
}

// F13 to F15 type their codes as F1 to F12 do (0xB1 upwards).
TEST_F(ProgramInputTest, FunctionKeysUpToFifteenAreTyped) {
    s_typed.clear();
    Program::SetStepValueHook(&RecordTyped, nullptr);
    const struct {
        SDL_Scancode scan;
        SDL_Keycode sym;
    } keys[] = {{SDL_SCANCODE_F12, SDLK_F12}, {SDL_SCANCODE_F13, SDLK_F13}, {SDL_SCANCODE_F15, SDLK_F15}};
    for (const auto& k : keys) {
        PushKey(k.scan, k.sym, true);
        for (int i = 0; i < 6; ++i) {
            Frame();
            plat::Sleep(5);
        }
        PushKey(k.scan, k.sym, false);
        Frame();
    }
    Program::SetStepValueHook(nullptr, nullptr);
    std::vector<int32_t> codes;
    for (int32_t c : s_typed) codes.push_back(c & 0xFF);
    EXPECT_EQ(codes, (std::vector<int32_t>{0xBC, 0xBD, 0xBF}));
}

TEST_F(ProgramInputTest, AClickBetweenFramesGivesTwoSnapshotsOfHalfTheTime) {
    FramesUntil("left_hold", 0);
    // The thread samples while a frame draws, after the frame took its
    // snapshots: that unchanged state goes before the click comes.
    while (InputQueuedCount() > 0) InputConsumeSnapshot();
    PushButton(true, 20, 20);
    PushButton(false, 20, 20);
    PumpMessages();
    // The thread reads one button change per poll.
    plat::Sleep(100);
    s_shares.clear();
    Program::SetStepValueHook(&RecordShare, nullptr);
    Frame(50);
    Program::SetStepValueHook(nullptr, nullptr);
    ASSERT_EQ(s_shares.size(), 2u);
    EXPECT_FLOAT_EQ(static_cast<float>(s_shares[0]), 0.025f);
    EXPECT_FLOAT_EQ(static_cast<float>(s_shares[1]), 0.025f);
    // The device mouse was opened with the device.
    EXPECT_TRUE(MouseDeviceExists());
}

// The starter skirmish in its own game loop, as the executable runs it: the
// keys are pushed from the interface step of the loop's frames.
class SkirmishInputTest : public ProgramInputTest {
protected:
    const char* CommandLine() const override { return "-nointro sol/kld_mp04_test_map.ias"; }
};

struct SkirmishScript {
    uint32_t windowId = 0;
    int frames = 0;
    int phase = 0;  // 0 wait for the fleets, 1 W held, 2 W released, 3 done
    bool sawCrafts = false, sawHeld = false, sawReleased = false;
};
SkirmishScript* s_script = nullptr;

void DriveSkirmish(const char* step, double, void*) {
    if (std::strcmp(step, "InterfaceUpdate") != 0 || !s_script) return;
    SkirmishScript& s = *s_script;
    const int32_t forward = *ControlsGetPointer("scroll_forward");
    // A bound on the frames, so a fault ends the run instead of hanging it.
    if (++s.frames > 3000) s.phase = 3;
    switch (s.phase) {
        case 0:
            for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
                if (o->IsCraft()) s.sawCrafts = true;
            if (s.sawCrafts) {
                PushKeyTo(s.windowId, SDL_SCANCODE_W, SDLK_w, true);
                s.phase = 1;
            }
            break;
        case 1:
            if (forward == 1) {
                s.sawHeld = true;
                PushKeyTo(s.windowId, SDL_SCANCODE_W, SDLK_w, false);
                s.phase = 2;
            }
            break;
        case 2:
            if (forward == 0) {
                s.sawReleased = true;
                s.phase = 3;
            }
            break;
        default:
            break;
    }
    if (s.phase == 3) g_Program.RequestClose();
    plat::Sleep(2);
}

TEST_F(SkirmishInputTest, HeldKeysReachTheControlsInTheRunningSkirmish) {
    SkirmishScript script;
    script.windowId = m_windowId;
    s_script = &script;
    Program::SetStepValueHook(&DriveSkirmish, nullptr);
    g_Program.Run();
    Program::SetStepValueHook(nullptr, nullptr);
    s_script = nullptr;
    EXPECT_TRUE(script.sawCrafts);
    EXPECT_TRUE(script.sawHeld);
    EXPECT_TRUE(script.sawReleased);
    EXPECT_LT(script.frames, 3000);
}

}  // namespace

// The starter skirmish run by the program's own loop; the frame hook
// presses and releases Print Screen twice while it plays.
class SkirmishScreenshotTest : public ProgramInputTest {
protected:
    const char* CommandLine() const override { return "sol/kld_mp04_test_map.ias -quitafterframe:160"; }
    static void PressPrintScreen() {
        static int s_calls = 0;
        // Two calls a frame: the key goes down at frames 20 and 80, up at 50
        // and 110.
        const int frame = ++s_calls / 2;
        if (s_calls % 2 != 0) return;
        if (frame != 20 && frame != 50 && frame != 80 && frame != 110) return;
        SDL_Event e{};
        const bool down = frame == 20 || frame == 80;
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = s_window;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = SDL_SCANCODE_PRINTSCREEN;
        e.key.keysym.sym = SDLK_PRINTSCREEN;
        SDL_PushEvent(&e);
    }
    static inline uint32_t s_window = 0;
};

// Print Screen through the key map's "take_screenshot": the frame is saved
// under the next free number in the player's screenshots folder.
TEST_F(SkirmishScreenshotTest, PrintScreenWritesNumberedSnapshots) {
    const fs::path data = m_config / "data";
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    const fs::path folder = data / "palisade" / "screenshots";
    s_window = m_windowId;
    g_Program.SetFrameHook(&PressPrintScreen);
    g_Program.Run();
    g_Program.SetFrameHook(nullptr);
    EXPECT_TRUE(fs::exists(folder / "Snapshot000.bmp"));
    EXPECT_TRUE(fs::exists(folder / "Snapshot001.bmp"));
    EXPECT_FALSE(fs::exists(folder / "Snapshot002.bmp")) << "one picture a press";
    if (fs::exists(folder / "Snapshot000.bmp")) EXPECT_GT(fs::file_size(folder / "Snapshot000.bmp"), 54u);
    if (old)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

// The starter skirmish with the frame-rate display on: once a second the
// transport's line shows as an overlay text over the battle.
class SkirmishFrameRateTest : public ProgramInputTest {
protected:
    const char* CommandLine() const override { return "sol/kld_mp04_test_map.ias -quitafterframe:400"; }
    static void WatchFrameRate() {
        if (Transport* transport = Program::GetGameTransport()) transport->SetShowFrameRate(true);
        OverlayText& overlay = GetOverlayText();
        for (int32_t id = 0; id < 4096 && s_line.empty(); ++id)
            if (SingleOverlayText* text = overlay.FindText(id))
                if (std::string(text->GetLabel()).rfind("Frame Rate = ", 0) == 0) s_line = text->GetLabel();
        // Enough wall time for the once-a-second line.
        plat::Sleep(4);
    }
    static inline std::string s_line;
};

TEST_F(SkirmishFrameRateTest, TheFrameRateLineIsAnOverlayText) {
    s_line.clear();
    g_Program.SetFrameHook(&WatchFrameRate);
    g_Program.Run();
    g_Program.SetFrameHook(nullptr);
    EXPECT_EQ(s_line.rfind("Frame Rate = ", 0), 0u) << "no frame-rate line was shown";
    EXPECT_NE(s_line.find(" fps"), std::string::npos) << s_line;
}

namespace {

// A panel that may hold the cursor, on every layer, with one button.
class ButtonPanel : public DisplayInterface {
public:
    ButtonPanel() { SetName("ButtonPanel"); }
    bool CanHoldCursor() override { return true; }
};

int s_panelClicks = 0;
void CountPanelClick(StandardButton*, int) { ++s_panelClicks; }

}  // namespace

// Mouse events pushed through SDL reach a button by the window procedure,
// the drivers, the sampling thread and the display manager.
TEST_F(ProgramInputTest, PushedMouseEventsClickAButtonOnlyWhenPressedAndReleasedOverIt) {
    auto moveTo = [this](int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = m_windowId;
        e.motion.x = x;
        e.motion.y = y;
        SDL_PushEvent(&e);
    };
    auto settle = [this] {
        for (int i = 0; i < 6; ++i) {
            PumpMessages();
            plat::Sleep(20);
            Frame();
        }
    };
    ButtonPanel panel;
    panel.Register(0x1F, 50);
    panel.SetRegion(Rect2f(0.0f, 0.0f, 1024.0f, 768.0f));
    moveTo(100, 100);
    settle();
    // The panel taking the cursor put the mouse at the screen's centre.
    int32_t px = 0, py = 0;
    GetMousePosition(&px, &py);
    int32_t mx = 0, my = 0;
    GetInterfaceMousePosition(mx, my);
    auto* button = new StandardButton(&panel, CountPanelClick, 0);
    button->SetRegion(Rect2f(float(mx) - 20.0f, float(my) - 10.0f, 40.0f, 20.0f));
    panel.AppendChild(button);
    settle();
    ASSERT_TRUE(button->IsCursorOver()) << mx << "," << my;

    s_panelClicks = 0;
    PushButton(true, px, py);
    settle();
    PushButton(false, px, py);
    settle();
    EXPECT_EQ(s_panelClicks, 1) << "press and release on the button";

    PushButton(true, px, py);
    settle();
    moveTo(px + 200, py + 150);
    settle();
    PushButton(false, px + 200, py + 150);
    settle();
    EXPECT_EQ(s_panelClicks, 1) << "press on, move off, release";

    PushButton(true, px + 200, py + 150);
    settle();
    moveTo(px, py);
    settle();
    PushButton(false, px, py);
    settle();
    EXPECT_EQ(s_panelClicks, 1) << "press off, move on, release";

    button->SetButtonState(0);
    PushButton(true, px, py);
    settle();
    PushButton(false, px, py);
    settle();
    EXPECT_EQ(s_panelClicks, 1) << "disabled";
    UIEvent enable(UIMessage(UIMSG_SET_ENABLED));
    button->HandleEvent(&enable);
    PushButton(true, px, py);
    settle();
    PushButton(false, px, py);
    settle();
    EXPECT_EQ(s_panelClicks, 2) << "enabled again";
    DisplayInterface::Unregister(&panel, 0x1F);
}
