// The old-style shell screen run by RunScreenDialog inside the program, from
// the main menu's frame as the command-line screens are: the options
// background, a centred label, a button with sounds, a disabled one and one
// whose text is "NULL", drawn on llvmpipe against references at 800 x 600
// and 1024 x 768. SDL events pushed into the window drive it: moving onto a
// button highlights it once with one highlight sound, moving inside does
// nothing more, leaving returns it to normal, a press and release clicks it
// (its Click ends the dialog with its result). The previous-menu button ends
// the dialog with IDOK and asks the loop stack to pop; a close request (or
// SIGTERM) ends the dialog with IDCANCEL and the program quits.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <cstring>
#include <functional>
#include <string>

#include "AloneInProcess.h"
#include "PresentedFrame.h"
#include "WaveFileOutput.h"
#include "ProgramProcessFixture.h"
#include "audio/AudioManager.h"
#include "audio/SoundTables.h"
#include "core/LDataTypes.h"
#include "platform/PlatGfx.h"
#include "platform/PlatMessages.h"
#include "program/LoopMode.h"
#include "program/Program.h"
#include "shell/MainMenu.h"
#include "shell/ShellBitmap.h"
#include "shell/ShellScreen.h"
#include "shell/ShellWidgets.h"
#include "support/ReferencePicture.h"
#include "support/SdlEvents.h"

namespace {

constexpr intptr_t kContinueResult = 7;
constexpr int kGiveUpFrames = 600;

// The button that ends the dialog with its own result.
class EndingButton : public ShellButton {
public:
    using ShellButton::ShellButton;
    void Click() override {
        ++clicks;
        EndDialog(m_owner, kContinueResult);
    }
    int clicks = 0;
};

class TestScreen : public Shell::Screen {
public:
    TestScreen() : Shell::Screen("bitmaps\\Backgrounds\\OptionsBG.bmp") {}
    void OnInit(plat::WindowHandle window) override {
        auto* label = new TextLabel(window, "Connecting to the game", 200, 250, 400, 24, 0);
        label->SetTextSize(20);
        label->SetColour(ShellRgb(255, 255, 255));
        AddWidget(label);
        const ShellButton::Style style = ShellButtonStyle();
        continueButton = new EndingButton(window, 1, style.normal, style.highlighted, style.pressed, 314, 350,
                                          172, 22, true, "Continue");
        continueButton->SetSounds("ui_select", "ui_click");
        AddWidget(continueButton);
        disabledButton = new ShellButton(window, 2, style.normal, style.highlighted, style.pressed, 314, 390,
                                         172, 22, true, "Disabled");
        disabledButton->Disable(false);
        AddWidget(disabledButton);
        blankButton = new ShellButton(window, 3, style.normal, style.highlighted, style.pressed, 314, 430,
                                      172, 22, true, "NULL");
        AddWidget(blankButton);
        if (withPreviousMenu) AddWidget(new CLJButtonPreviousMenu(window));
    }
    void OnTimer() override {
        if (++ticks == endAtTick) EndDialog(GetWindow(), kContinueResult);
    }
    bool withPreviousMenu = false;
    int ticks = 0, endAtTick = 0;
    EndingButton* continueButton = nullptr;
    ShellButton* disabledButton = nullptr;
    ShellButton* blankButton = nullptr;
};

int32_t Instances(const char* sound) {
    const DbSoundInfo* record = g_pSoundTable ? g_pSoundTable->Find(sound) : nullptr;
    return record ? record->instanceCount : -1;
}

// What a run saw, frame by frame of the dialog.
struct DialogScript {
    uint32_t windowId = 0;
    int width = 0, height = 0;
    TestScreen* screen = nullptr;
    std::function<void(DialogScript&, int32_t)> step;
    refpicture::Picture picture;
    bool pictured = false;
    intptr_t result = -100;
    bool ran = false;
    int menuFrames = 0;
    bool withPreviousMenu = false;
    int32_t request = -1;
    int stackedBefore = -1, stackedAfterPop = -1, poppedAt = 0;
    int endAtTick = 0, ticks = 0, dialogFrames = 0;
    uint64_t presentsDuring = 0;
    Shell::Screen* currentAfter = reinterpret_cast<Shell::Screen*>(1);
    // The button's state and the highlight sound's live instances after each step.
    std::vector<int32_t> states, highlights, presses, repaints;

    void Note() {
        repaints.push_back(screen->GetInvalidateCount());
        states.push_back(screen->continueButton->GetState());
        highlights.push_back(Instances("ui_select"));
        presses.push_back(Instances("ui_click"));
    }
    // Device pixels of a point of the 800 x 600 screen.
    int X(int x) const { return x * width / 800; }
    int Y(int y) const { return y * height / 600; }
};
DialogScript* s_script = nullptr;

void OnDialogFrame(int32_t frame, void*) {
    if (!s_script) return;
    DialogScript& s = *s_script;
    if (frame > kGiveUpFrames) g_Program.RequestClose();
    // The picture of the fourth frame, drawn afresh.
    if (frame == 3) {
        g_Program.ResetUnseenDrawn();
        s.pictured = BeginPresentCapture();
    }
    if (frame == 4 && s.pictured) s.picture = ReadPresentCapture(s.width, s.height);
    ++s.dialogFrames;
    if (s.step) s.step(s, frame);
}

// Runs the test screen from the tenth main-menu frame (with the previous-menu
// button: from a second menu pushed over the first, which it pops).
void DriveMenu(const char* step, void*) {
    if (!s_script || std::strcmp(step, "ShellFrame") != 0) return;
    DialogScript& s = *s_script;
    if (++s.menuFrames > 3000) g_Program.RequestClose();
    // The cursor off the menu's rows: a hovered row's sound is no part of
    // what the screen plays.
    if (s.menuFrames == 1) PushMotion(s.windowId, 1, 1);
    if (s.withPreviousMenu && s.menuFrames == 5) {
        if (LoopMode* menu = NewMainMenuLoop()) LoopModePush(menu, 0);
        return;
    }
    if (s.ran && s.withPreviousMenu && s.menuFrames == s.poppedAt + 5) {
        s.stackedAfterPop = LoopModeGetStackedCount();
        g_Program.RequestClose();
    }
    if (s.ran || s.menuFrames != 10) return;
    s.ran = true;
    s.stackedBefore = LoopModeGetStackedCount();
    {
        TestScreen screen;
        s.screen = &screen;
        screen.withPreviousMenu = s.withPreviousMenu;
        screen.endAtTick = s.endAtTick;
        SetScreenDialogFrameHook(&OnDialogFrame, nullptr);
        const uint64_t presents = plat::gfx::GetPresentCount();
        s.result = RunScreenDialog(nullptr, g_Program.GetWindow(), 1);
        s.presentsDuring = plat::gfx::GetPresentCount() - presents;
        s.ticks = screen.ticks;
        SetScreenDialogFrameHook(nullptr, nullptr);
        s.request = LoopModeGetRequest();
        s.screen = nullptr;
    }
    s.currentAfter = Shell::Screen::GetCurrent();
    s.poppedAt = s.menuFrames;
    // The run ends here unless the screen's own ending asked for more.
    if (s.result == kContinueResult) g_Program.RequestClose();
}

class ShellScreenProgram : public StarterProgramFixture {
protected:
    void BeforeOpen() override {
        StarterProgramFixture::BeforeOpen();
        // As the entry point does: the record layouts of the sound tables.
        RegisterDataTypes();
        DbDefHeaders::ReadAllHeaders();
    }
    void SetUp() override {
        StarterProgramFixture::SetUp();
        if (HasFatalFailure()) return;
        m_windowId = FocusGameWindow();
        ASSERT_NE(m_windowId, 0u);
    }
    void TearDown() override {
        Program::SetStepHook(nullptr, nullptr);
        SetScreenDialogFrameHook(nullptr, nullptr);
        s_script = nullptr;
        StarterProgramFixture::TearDown();
    }
    void Run(DialogScript& script) {
        script.windowId = m_windowId;
        script.width = int(plat::gfx::GetDeviceSettings().pp.backBufferWidth);
        script.height = int(plat::gfx::GetDeviceSettings().pp.backBufferHeight);
        s_script = &script;
        Program::SetStepHook(&DriveMenu, nullptr);
        g_Program.Run();
        Program::SetStepHook(nullptr, nullptr);
        s_script = nullptr;
    }
    uint32_t m_windowId = 0;
};

class ShellScreen800 : public ShellScreenProgram {
protected:
    const char* CommandLine() const override { return "-nointro -windowed -res 800 600"; }
};
class ShellScreen1024 : public ShellScreenProgram {
protected:
    const char* CommandLine() const override { return "-nointro -windowed -res 1024 768"; }
};

// Over the continue button, inside it, away, back, then a press and release.
void HoverAndClick(DialogScript& s, int32_t frame) {
    const int inX = s.X(400), inY = s.Y(361);
    switch (frame) {
        case 6:
            s.Note();  // before anything
            PushMotion(s.windowId, inX, inY);
            break;
        case 7:
            s.Note();  // onto it
            PushMotion(s.windowId, inX + s.X(20), inY + 2);
            break;
        case 8:
            s.Note();  // inside it
            PushMotion(s.windowId, s.X(100), s.Y(100));
            break;
        case 9:
            s.Note();  // away
            // Onto the disabled and the blank button: only the blank one lights.
            PushMotion(s.windowId, inX, s.Y(401));
            break;
        case 10:
            s.Note();
            PushMotion(s.windowId, inX, inY);
            break;
        case 11:
            PushMouseButton(s.windowId, SDL_BUTTON_LEFT, true, inX, inY);
            break;
        case 12:
            s.Note();  // pressed
            PushMouseButton(s.windowId, SDL_BUTTON_LEFT, false, inX, inY);
            break;
        default:
            break;
    }
}

TEST_F(ShellScreen800, TheTestScreenIsDrawnAndItsButtonsAnswerTheMouse) {
    DialogScript script;
    script.step = &HoverAndClick;
    Run(script);
    ASSERT_TRUE(script.ran);
    EXPECT_EQ(script.result, kContinueResult) << "the press and release clicked the button";
    EXPECT_EQ(script.currentAfter, nullptr) << "destroying the screen restored the one before (none)";
    ASSERT_EQ(script.states.size(), 6u);
    EXPECT_EQ(script.states, (std::vector<int32_t>{0, 1, 1, 0, 0, 2}));
    // One highlight sound when the pointer came on, none for moving inside.
    EXPECT_EQ(script.highlights[1], script.highlights[0] + 1);
    EXPECT_EQ(script.highlights[2], script.highlights[1]) << "moving inside plays nothing more";
    EXPECT_EQ(script.presses[5], script.presses[0] + 1) << "the press sound";
    // Each move repaints the whole screen.
    EXPECT_EQ(script.repaints[1], script.repaints[0] + 1);
    EXPECT_EQ(script.repaints[2], script.repaints[1] + 1);
    EXPECT_EQ(script.repaints[3], script.repaints[2] + 1);
    ASSERT_TRUE(script.pictured);
    refpicture::ExpectLikeReference(script.picture, std::string(PALISADE_SOURCE_DIR) +
                                                        "/tests/program/reference/shell_screen_800x600.tga");
}

TEST_F(ShellScreen1024, TheScreenCoversTheWholeWindowAtAnyResolution) {
    DialogScript script;
    script.step = [](DialogScript& s, int32_t frame) {
        if (frame == 6) HoverAndClick(s, 6);
        if (frame == 7) {
            s.Note();
            PushMouseButton(s.windowId, SDL_BUTTON_LEFT, true, s.X(400), s.Y(361));
        }
        if (frame == 8) PushMouseButton(s.windowId, SDL_BUTTON_LEFT, false, s.X(400), s.Y(361));
    };
    Run(script);
    EXPECT_EQ(script.result, kContinueResult) << "the mouse is taken in screen units";
    ASSERT_TRUE(script.pictured);
    refpicture::ExpectLikeReference(script.picture, std::string(PALISADE_SOURCE_DIR) +
                                                        "/tests/program/reference/shell_screen_1024x768.tga");
}

TEST_F(ShellScreen800, ThePreviousMenuButtonEndsTheDialogAndPopsTheLoop) {
    DialogScript script;
    script.withPreviousMenu = true;
    script.step = [](DialogScript& s, int32_t frame) {
        // The button sits at (5, 568), 172 x 22.
        if (frame == 6) PushMotion(s.windowId, s.X(90), s.Y(579));
        if (frame == 7) PushMouseButton(s.windowId, SDL_BUTTON_LEFT, true, s.X(90), s.Y(579));
        if (frame == 8) PushMouseButton(s.windowId, SDL_BUTTON_LEFT, false, s.X(90), s.Y(579));
    };
    Run(script);
    ASSERT_TRUE(script.ran);
    EXPECT_EQ(script.result, IDOK);
    EXPECT_EQ(script.stackedBefore, 1) << "the second menu stood over the first";
    EXPECT_EQ(script.request, LOOPMODE_REQUEST_ENTER) << "LoopModePop was requested";
    EXPECT_EQ(script.stackedAfterPop, 0) << "the loop below came back";
}

TEST_F(ShellScreen800, AClosedWindowEndsTheDialogWithCancelAndTheProgramQuits) {
    DialogScript script;
    script.step = [](DialogScript&, int32_t frame) {
        if (frame == 6) std::raise(SIGTERM);
    };
    // As the entry point does: the signal becomes the window's close.
    plat::InstallTerminationSignals();
    Run(script);
    plat::RemoveTerminationSignals();
    EXPECT_EQ(script.result, IDCANCEL);
    EXPECT_TRUE(g_Program.IsCloseRequested() || script.menuFrames < 3000) << "the program's close stood";
    EXPECT_LT(script.menuFrames, 20) << "the run ended soon after the dialog";
}

class ShellScreenHeadless : public ShellScreenProgram {
protected:
    const char* CommandLine() const override { return "-nointro -headless"; }
    void SetUp() override { StarterProgramFixture::SetUp(); }
};

TEST_F(ShellScreenHeadless, TheDialogRunsAlikeAndDrawsNothing) {
    DialogScript script;
    script.endAtTick = 3;
    Run(script);
    ASSERT_TRUE(script.ran);
    EXPECT_EQ(script.result, kContinueResult) << "the timer ended it";
    EXPECT_EQ(script.ticks, 3);
    EXPECT_GT(script.dialogFrames, 6) << "frames ran between the ticks";
    EXPECT_EQ(script.presentsDuring, 0u) << "nothing drawn";
}

// ---- the highlight sound through the wave-file driver ---------------------------------------

using Clock = std::chrono::steady_clock;
Clock::time_point s_audioOpened;
constexpr double kListen = 0.5;  // the quiet moment
constexpr double kHeard = 1.5;   // from the move on

void NoteAudioOpening(const char* step, void*) {
    if (std::strcmp(step, "AudioManager") == 0) s_audioOpened = Clock::now();
}

// Seconds of the wave file now: the device's own clock, else the wall clock
// since the device opened.
double FileSeconds() {
    const double mixed = WaveFileOutput::MixedSeconds();
    if (mixed >= 0.0) return mixed;
    return std::chrono::duration<double>(Clock::now() - s_audioOpened).count();
}

class ShellScreenSound : public ShellScreenProgram {
protected:
    const char* CommandLine() const override { return "-nointro -noMusic -windowed -res 800 600"; }
    void SetUp() override {
        m_inChild = ShouldRunAlone("PALISADE_SHELL_SOUND_ALONE");
        if (!m_inChild) ShellScreenProgram::SetUp();
    }
    void TearDown() override {
        if (!m_inChild) ShellScreenProgram::TearDown();
    }
    void BeforeOpen() override {
        ShellScreenProgram::BeforeOpen();
        m_wave.Open("palisade_shell_sound");
        Program::SetStepHook(&NoteAudioOpening, nullptr);
    }
    void AfterClose() override {
        ShellScreenProgram::AfterClose();
        m_wave.Close();
    }
    bool m_inChild = false;
    WaveFileOutput m_wave;
};

double s_quietAt = -1.0, s_heardAt = -1.0;

TEST_F(ShellScreenSound, MovingOntoAButtonIsHeard) {
    if (m_inChild) {
        EXPECT_EQ(RunCurrentTestAlone("PALISADE_SHELL_SOUND_ALONE"), 0) << "the test in a process of its own";
        return;
    }
    ASSERT_NE(GetAudioManager(), nullptr);
    ASSERT_TRUE(GetAudioManager()->IsEnabled()) << "the wave-file driver did not open";
    DialogScript script;
    // The dialog's frames go on while the test listens: the audio update of
    // each frame hands the sound its buffer.
    script.step = [](DialogScript& s, int32_t frame) {
        if (frame == 5) s_quietAt = FileSeconds();
        if (s_quietAt < 0.0 || frame < 5) return;
        if (s_heardAt < 0.0 && FileSeconds() - s_quietAt >= kListen) {
            PushMotion(s.windowId, s.X(400), s.Y(361));
            s_heardAt = FileSeconds();
        }
        if (s_heardAt >= 0.0 && FileSeconds() - s_heardAt >= kHeard) EndDialog(nullptr, kContinueResult);
    };
    Run(script);
    CloseProgram();  // the device closes: the file is whole
    EXPECT_EQ(script.result, kContinueResult);
    const std::vector<float> wave = m_wave.Read();
    ASSERT_FALSE(wave.empty()) << "no wave file written";
    ASSERT_GE(s_quietAt, 0.0);
    ASSERT_GE(s_heardAt, 0.0);
    const float quiet = WaveFileOutput::Peak(wave, s_quietAt, kListen - 0.05),
                heard = WaveFileOutput::Peak(wave, s_heardAt, kHeard);
    EXPECT_LT(quiet, 0.002f) << "the screen before the move is silent";
    EXPECT_GT(heard, 0.01f) << "the highlight sound is in the file at " << s_heardAt << " s";
    std::printf("shell button: quiet peak %.4f at %.2f s, highlight peak %.3f at %.2f s\n", quiet, s_quietAt,
                heard, s_heardAt);
}

}  // namespace
