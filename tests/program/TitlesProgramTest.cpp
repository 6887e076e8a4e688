// The front end's movie screens as the program runs them on the starter
// data, driven by SDL events pushed into its frames: the intro (a key in
// its first second is ignored, a later one skips, the last clip ends in the
// main menu), the title screen from the menu (a key, a click or a pad's
// button let go leaves it),
// the credits from the menu (a left click turns the page, a right click
// goes back, the cursor comes back) and the loading screen of the starter
// skirmish (the mission's clip first, the random ones each once, the bar's
// progress from 0 to 1). Pictures at 800 x 600 and 1024 x 768 against
// their references.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PresentedFrame.h"
#include "ProgramProcessFixture.h"
#include "audio/JukeBox.h"
#include "audio/MoviePlayback.h"
#include "platform/PlatGfx.h"
#include "platform/PlatTime.h"
#include "program/LoopMode.h"
#include "program/Program.h"
#include "services/WorldSave.h"
#include "shell/CreditsLoop.h"
#include "shell/IntroMovieLoop.h"
#include "shell/LoadScreen.h"
#include "shell/MainMenu.h"
#include "world/LoadScreenScene.h"
#include "support/SdlEvents.h"
#include "support/VirtualPad.h"
#include "support/ReferencePicture.h"
#include "ui/CursorInterface.h"
#include "ui/StandardButton.h"
#include "ui/StandardContainer.h"

namespace {

constexpr int kGiveUpFrames = 4000;

struct Script {
    uint32_t windowId = 0;
    int width = 0, height = 0;
    int frames = 0;
    int phase = 0, phaseStart = 0;
    std::vector<std::string> loops;
    std::vector<int> introIndexAtSkip;
    int skips = 0;
    int introFrames = 0;
    int menuFrames = 0;
    int indexAfterEarlyKey = -1;
    bool earlyKeyPlaying = false;
    refpicture::Picture picture;
    bool pictured = false;
    bool wantPicture = false;
    int creditPages = -1;
    int spritesFound = 0;
    bool cursorHiddenInCredits = false;
    bool cursorShownAfter = false;
    // Loading screen.
    std::vector<std::string> started;
    float firstProgress = -1.0f, lastProgress = -1.0f;
    float levelLoadAtStop = -1.0f;  // the level load's own bar when the load ended
    bool loadingPictured = false;
    bool capturePending = false;
    bool gameSeen = false;

    int Since() const { return frames - phaseStart; }
    void Next() {
        ++phase;
        phaseStart = frames;
    }
};
Script* s_script = nullptr;

// Enter down at `at`, up three frames later.
void TapEnter(Script& s, int at) {
    if (s.Since() == at) PushKey(s.windowId, SDL_SCANCODE_RETURN, SDLK_RETURN, true);
    if (s.Since() == at + 1) PushKey(s.windowId, SDL_SCANCODE_RETURN, SDLK_RETURN, false);
}

void Record(Script& s) {
    const LoopMode* current = LoopModeGetCurrent();
    const std::string name = current ? current->GetName() : "";
    if (s.loops.empty() || s.loops.back() != name) s.loops.push_back(name);
}

MainMenuDisplay* Menu() {
    auto* loop = dynamic_cast<MainMenuLoopImp*>(LoopModeGetCurrent());
    return loop ? loop->GetDisplay() : nullptr;
}

// Moves onto a menu button and clicks it; true once the release went out.
bool ClickButton(Script& s, const char* name) {
    MainMenuDisplay* menu = Menu();
    auto* button = menu ? dynamic_cast<StandardButton*>(menu->FindChild(name, nullptr)) : nullptr;
    if (!button) return false;
    const Rect2f r = button->GetScreenRect();
    const int x = int((r.x + r.width * 0.5f) * float(s.width) / 1024.0f);
    const int y = int((r.y + r.height * 0.5f) * float(s.height) / 768.0f);
    if (s.Since() == 2) PushMotion(s.windowId, x, y);
    if (s.Since() == 6) PushMouseButton(s.windowId, SDL_BUTTON_LEFT, true, x, y);
    if (s.Since() == 10) PushMouseButton(s.windowId, SDL_BUTTON_LEFT, false, x, y);
    return s.Since() >= 10;
}

template <class Draw>
void Capture(Script& s, Draw draw) {
    if (!plat::gfx::GetD3DDevice()) return;
    s.picture = CapturePresented(s.width, s.height, [&draw] {
        g_Program.ResetUnseenDrawn();
        draw();
    });
    s.pictured = true;
}

// The reference holds what lies outside the 640 x 480 clip centred on the
// screen: the clip's frame depends on the moment of the picture.
void MaskClip(Script& s) {
    if (!s.pictured) return;
    const int x0 = s.width / 2 - 320, y0 = s.height / 2 - 240;
    for (int y = y0; y < y0 + 480; ++y)
        for (int x = x0; x < x0 + 640; ++x) s.picture.pixels[size_t(y) * s.width + x] = 0;
}

// --- the intro -------------------------------------------------------------

// Enter at the 5th intro frame (inside the first clip's first second) is
// ignored; after a second more on the intro's clock it skips the clip.
void DriveIntro(const char* step, void*) {
    if (!s_script) return;
    Script& s = *s_script;
    if (std::strcmp(step, "IntroMovieSkipped") == 0) {
        ++s.skips;
        if (auto* intro = dynamic_cast<IntroMovieLoopImp*>(LoopModeGetCurrent()))
            s.introIndexAtSkip.push_back(intro->GetCurrentIndex());
        return;
    }
    if (std::strcmp(step, "ShellFrame") == 0) {
        ++s.frames;
        Record(s);
        if (++s.menuFrames == 5 || s.frames > kGiveUpFrames) g_Program.RequestClose();
        return;
    }
    if (std::strcmp(step, "IntroMovieFrame") != 0) return;
    ++s.frames;
    ++s.introFrames;
    Record(s);
    if (s.frames > kGiveUpFrames) g_Program.RequestClose();
    auto* intro = dynamic_cast<IntroMovieLoopImp*>(LoopModeGetCurrent());
    if (s.phase == 0) TapEnter(s, 4);
    if (s.phase == 0 && s.Since() == 8 && intro) {
        s.indexAfterEarlyKey = intro->GetCurrentIndex();
        s.earlyKeyPlaying = IsBinkPlaying();
        AdvanceIntroClock(1.0f);
        s.Next();
    }
    if (s.phase == 1) TapEnter(s, 2);
    plat::Sleep(1);
}

class TitlesProgram : public FocusedWindow<StarterProgramFixture> {
protected:
    void TearDown() override {
        s_script = nullptr;
        FocusedWindow::TearDown();
    }
    void RunScript(Script& script, Program::StepHook hook) {
        script.windowId = m_windowId;
        script.width = int(plat::gfx::GetDeviceSettings().pp.backBufferWidth);
        script.height = int(plat::gfx::GetDeviceSettings().pp.backBufferHeight);
        s_script = &script;
        GetJukeBox().StopAll();
        GetJukeBox().Update(6.0f);
        Program::SetStepHook(hook, nullptr);
        g_Program.Run();
        Program::SetStepHook(nullptr, nullptr);
        s_script = nullptr;
    }
    void ExpectPicture(const Script& script, const char* reference) {
        ASSERT_TRUE(script.pictured);
        refpicture::ExpectLikeReference(
            script.picture, std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/" + reference);
    }
};

class Intro800 : public TitlesProgram {
protected:
    const char* CommandLine() const override { return "-windowed -res 800 600"; }
};

TEST_F(Intro800, AnEarlyKeyIsIgnoredALaterOneSkipsAndTheLastClipEndsInTheMainMenu) {
    Script script;
    RunScript(script, &DriveIntro);
    EXPECT_EQ(g_Program.GetFirstLoop(), FirstLoop::IntroMovie);
    EXPECT_EQ(script.loops, (std::vector<std::string>{"IntroMovie", "MainMenu"}));
    EXPECT_EQ(script.indexAfterEarlyKey, 0) << "the key in the first second left the first clip playing";
    EXPECT_TRUE(script.earlyKeyPlaying);
    ASSERT_EQ(script.skips, 1) << "the key after the first second skipped";
    EXPECT_EQ(script.introIndexAtSkip, std::vector<int>{0});
    EXPECT_LT(script.frames, kGiveUpFrames);
}

// --- the title screen ------------------------------------------------------

// A menu or title frame counted and its loop recorded (a new loop starts
// the phase's count); false for every other step.
bool CountTitleFrame(Script& s, const char* step, bool& shell, bool& title) {
    shell = std::strcmp(step, "ShellFrame") == 0;
    title = std::strcmp(step, "PreMenuFrame") == 0;
    if (!shell && !title) return false;
    ++s.frames;
    const size_t before = s.loops.size();
    Record(s);
    if (s.loops.size() != before) s.phaseStart = s.frames;
    if (s.frames > kGiveUpFrames) g_Program.RequestClose();
    return true;
}

void DriveTitle(const char* step, void*) {
    if (!s_script) return;
    Script& s = *s_script;
    bool shell = false, title = false;
    if (!CountTitleFrame(s, step, shell, title)) return;
    const size_t seen = s.loops.size();
    if (shell && (seen == 1 || seen == 3) && s.Since() > 10) {
        // The menu's Title Screen row, clicked after ten frames.
        s.phaseStart = s.frames - 1;
        s.phase = int(seen);
    }
    if (shell && s.phase == int(seen)) ClickButton(s, "TitleButton");
    if (shell && seen >= 5) g_Program.RequestClose();
    if (title && seen == 2) {
        // A picture once the clip plays, then Enter.
        if (s.Since() == 30)
            if (auto* loop = dynamic_cast<PreMenuLoopImp*>(LoopModeGetCurrent()))
                Capture(s, [loop] { loop->Draw(); });
        TapEnter(s, 32);
    }
    if (title && seen == 4) {
        if (s.Since() == 20) PushMouseButton(s.windowId, SDL_BUTTON_LEFT, true, 100, 100);
        if (s.Since() == 23) PushMouseButton(s.windowId, SDL_BUTTON_LEFT, false, 100, 100);
    }
    plat::Sleep(1);
}

class Title1024 : public TitlesProgram {
protected:
    const char* CommandLine() const override { return "-nointro -windowed -res 1024 768"; }
};
class Title800 : public TitlesProgram {
protected:
    const char* CommandLine() const override { return "-nointro -windowed -res 800 600"; }
};

void ExpectTitle(Script& script) {
    EXPECT_EQ(script.loops,
              (std::vector<std::string>{"MainMenu", "PreMenu", "MainMenu", "PreMenu", "MainMenu"}))
        << "a key, then a click, left the title screen";
    EXPECT_LT(script.frames, kGiveUpFrames);
    // Inside the clip's rectangle the picture is not black.
    const int cx = script.width / 2, cy = script.height / 2;
    ASSERT_TRUE(script.pictured);
    EXPECT_NE(script.picture.pixels[size_t(cy) * script.width + cx] & 0xFFFFFFu, 0u);
    MaskClip(script);
}

TEST_F(Title1024, TheAttractClipLoopsUntilAKeyOrAClick) {
    Script script;
    RunScript(script, &DriveTitle);
    ExpectTitle(script);
    ExpectPicture(script, "title_1024x768.tga");
}

TEST_F(Title800, TheAttractClipFitsAt800x600) {
    Script script;
    RunScript(script, &DriveTitle);
    ExpectTitle(script);
    ExpectPicture(script, "title_800x600.tga");
}

// From the menu's title row, a game pad plugged in on the title screen:
// its A button held for 40 frames leaves the title up, let go it leaves.
struct PadTitle {
    SDL_Joystick* joystick = nullptr;
    int pad = -1;
    int heldFrames = 0;  // title frames seen with A held
    bool leftWhileHeld = false;
    bool released = false;
};
PadTitle* s_padTitle = nullptr;

void DriveTitlePad(const char* step, void*) {
    if (!s_script || !s_padTitle) return;
    Script& s = *s_script;
    PadTitle& pad = *s_padTitle;
    bool shell = false, title = false;
    if (!CountTitleFrame(s, step, shell, title)) return;
    const size_t seen = s.loops.size();
    if (shell && seen == 1 && s.Since() > 10) {
        s.phaseStart = s.frames - 1;
        s.phase = 1;
    }
    if (shell && s.phase == 1 && seen == 1) ClickButton(s, "TitleButton");
    if (shell && seen >= 3) g_Program.RequestClose();
    if (title && seen == 2) {
        if (s.Since() == 5) {
            pad.pad = AttachVirtualGamePad();
            if (pad.pad >= 0) pad.joystick = SDL_JoystickOpen(pad.pad);
        }
        if (pad.joystick && s.Since() == 30)
            SDL_JoystickSetVirtualButton(pad.joystick, SDL_CONTROLLER_BUTTON_A, 1);
        if (pad.joystick && s.Since() > 30 && s.Since() <= 70) ++pad.heldFrames;
        if (pad.joystick && s.Since() == 70) {
            SDL_JoystickSetVirtualButton(pad.joystick, SDL_CONTROLLER_BUTTON_A, 0);
            pad.released = true;
        }
    }
    if (shell && seen == 3 && !pad.released) pad.leftWhileHeld = true;
    plat::Sleep(1);
}

TEST_F(Title1024, AGamePadsButtonLeavesTheTitleOnItsReleaseNotWhileHeld) {
    Script script;
    PadTitle pad;
    s_padTitle = &pad;
    // The offscreen window never holds SDL's own focus: the pad's input is
    // taken without it.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    RunScript(script, &DriveTitlePad);
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "0");
    s_padTitle = nullptr;
    if (pad.joystick) SDL_JoystickClose(pad.joystick);
    if (pad.pad >= 0) SDL_JoystickDetachVirtual(pad.pad);
    ASSERT_GE(pad.pad, 0) << SDL_GetError();
    EXPECT_EQ(pad.heldFrames, 40) << "the title stayed up while A was held";
    EXPECT_FALSE(pad.leftWhileHeld);
    EXPECT_TRUE(pad.released);
    EXPECT_EQ(script.loops, (std::vector<std::string>{"MainMenu", "PreMenu", "MainMenu"}))
        << "the release left the title screen";
    EXPECT_LT(script.frames, kGiveUpFrames);
}

// --- the credits -----------------------------------------------------------

void DriveCredits(const char* step, void*) {
    if (!s_script) return;
    Script& s = *s_script;
    if (std::strcmp(step, "ShellFrame") != 0) return;
    ++s.frames;
    Record(s);
    if (s.frames > kGiveUpFrames) g_Program.RequestClose();
    auto* credits = dynamic_cast<CreditsLoopImp*>(LoopModeGetCurrent());
    switch (s.phase) {
        case 0:
            // Clicked again until the press is taken.
            if (s.frames == 10 || (s.frames > 10 && s.Since() > 14)) s.phaseStart = s.frames;
            if (!credits && s.frames > 10) ClickButton(s, "CreditsButton");
            if (credits) s.Next();
            break;
        case 1:
            if (!credits) {
                if (s.Since() > 270) s.Next();
                break;
            }
            // The first page shown whole (its fade-in over), then pictured.
            if (s.Since() == 250) {
                s.cursorHiddenInCredits = GetCursorInterface().IsCursorHidden();
                if (CreditsDisplay* display = credits->GetDisplay())
                    for (int i = 0; i < kCreditsSpriteCount; ++i)
                        s.spritesFound += display->GetSprite(i)->GetState().sprite ? 1 : 0;
                Capture(s, [credits] { credits->Draw(0.0f); });
            }
            if (s.Since() == 255) PushMouseButton(s.windowId, SDL_BUTTON_LEFT, true, 200, 200);
            if (s.Since() == 258) PushMouseButton(s.windowId, SDL_BUTTON_LEFT, false, 200, 200);
            if (s.Since() == 270)
                s.creditPages = credits->GetDisplay() ? credits->GetDisplay()->GetSkips() : -1;
            // A right click, pressed again every 20 frames until it is taken.
            if (s.Since() >= 270 && (s.Since() - 270) % 20 == 0)
                PushMouseButton(s.windowId, SDL_BUTTON_RIGHT, true, 200, 200);
            if (s.Since() >= 270 && (s.Since() - 270) % 20 == 3)
                PushMouseButton(s.windowId, SDL_BUTTON_RIGHT, false, 200, 200);
            break;
        case 2:
            if (s.Since() == 5) {
                s.cursorShownAfter = !GetCursorInterface().IsCursorHidden();
                g_Program.RequestClose();
            }
            break;
        default:
            break;
    }
    plat::Sleep(1);
}

class Credits1024 : public TitlesProgram {
protected:
    const char* CommandLine() const override { return "-nointro -windowed -res 1024 768"; }
};
class Credits800 : public TitlesProgram {
protected:
    const char* CommandLine() const override { return "-nointro -windowed -res 800 600"; }
};

void ExpectCredits(const Script& script) {
    EXPECT_EQ(script.loops, (std::vector<std::string>{"MainMenu", "Credits", "MainMenu"}));
    EXPECT_EQ(script.creditPages, 1) << "one left click, one page on";
    EXPECT_EQ(script.spritesFound, kCreditsSpriteCount) << "the four sprites of gui_credits.cfg";
    EXPECT_TRUE(script.cursorHiddenInCredits);
    EXPECT_TRUE(script.cursorShownAfter) << "the right click's way out shows the cursor again";
}

TEST_F(Credits1024, ALeftClickTurnsThePageARightClickGoesBack) {
    Script script;
    RunScript(script, &DriveCredits);
    ExpectCredits(script);
    ExpectPicture(script, "credits_1024x768.tga");
}

TEST_F(Credits800, TheFirstPageAt800x600) {
    Script script;
    RunScript(script, &DriveCredits);
    ExpectCredits(script);
    ExpectPicture(script, "credits_800x600.tga");
}

// --- the loading screen ----------------------------------------------------

void DriveLoading(const char* step, void*) {
    if (!s_script) return;
    Script& s = *s_script;
    if (std::strcmp(step, "LoadScreenPass") == 0) {
        if (s.firstProgress < 0.0f) s.firstProgress = GetLoadScreenState().lastProgress;
        return;
    }
    if (std::strcmp(step, "LoadScreenStop") == 0) {
        // The load is over and the bar full: one more pass, pictured.
        s.started = GetLoadScreenState().started;
        s.lastProgress = GetLoadScreenState().lastProgress;
        s.levelLoadAtStop = LoadBarGetProgress();
        // The bar's animation is played to its end first, so the picture
        // does not hang on the moment it is taken.
        if (StandardContainer* layout = GetLoadScreenLayout()) layout->Update(5.0f);
        Capture(s, [] {
            LoadScreenForceNextPass();
            LoadScreenPass("picture");
        });
        MaskClip(s);
        return;
    }
    if (std::strcmp(step, "InterfaceUpdate") == 0) {
        s.gameSeen = true;
        g_Program.RequestClose();
        return;
    }
    if (std::strcmp(step, "ShellFrame") != 0) return;
    ++s.frames;
    Record(s);
    if (s.frames > kGiveUpFrames) g_Program.RequestClose();
    if (s.frames == 10 || (s.frames > 10 && s.Since() > 14)) s.phaseStart = s.frames;
    if (s.frames > 10) ClickButton(s, "InstantActionButton");
    plat::Sleep(1);
}

class Loading1024 : public TitlesProgram {
protected:
    const char* CommandLine() const override { return "-nointro -windowed -res 1024 768"; }
};
class Loading800 : public TitlesProgram {
protected:
    const char* CommandLine() const override { return "-nointro -windowed -res 800 600"; }
};

void ExpectLoading(const Script& script) {
    EXPECT_TRUE(script.gameSeen);
    ASSERT_FALSE(script.started.empty());
    EXPECT_EQ(script.started.front(), "loading.bik") << "the mission's own clip first";
    std::vector<std::string> random(script.started.begin() + 1, script.started.end());
    std::sort(random.begin(), random.end());
    // The random ones that had their turn before the load ended, each once.
    EXPECT_TRUE(std::adjacent_find(random.begin(), random.end()) == random.end());
    for (const std::string& name : random)
        EXPECT_TRUE(name == "test_pattern.bik" || name == "QuillonSoftware.bik") << name;
    EXPECT_LT(script.firstProgress, 0.1f);
    EXPECT_EQ(script.lastProgress, 1.0f) << "the bar ends full";
    // Filled by the load's own steps, not only by the end's jump.
    EXPECT_FLOAT_EQ(script.levelLoadAtStop, 1.0f) << "the level load's bar at its last step";
}

TEST_F(Loading1024, TheSkirmishLoadsUnderItsClipAndTheBar) {
    Script script;
    RunScript(script, &DriveLoading);
    ExpectLoading(script);
    ExpectPicture(script, "loading_1024x768.tga");
}

TEST_F(Loading800, TheLoadingScreenAt800x600) {
    Script script;
    RunScript(script, &DriveLoading);
    ExpectLoading(script);
    ExpectPicture(script, "loading_800x600.tga");
}

}  // namespace

namespace {

// --- the logo scene ----------------------------------------------------------

struct LogoScript {
    int width = 0, height = 0;
    refpicture::Picture picture;
    bool pictured = false, drawn = false, gameSeen = false;
};
LogoScript* s_logo = nullptr;

// Inside the load, the scene the program set up is drawn once at progress
// one half and pictured; the first battle frame ends the run.
void DriveLogo(const char* step, void*) {
    if (!s_logo) return;
    LogoScript& s = *s_logo;
    if (std::strcmp(step, "LoadGame") == 0 && !s.pictured && LoadScreenIsActive() &&
        !LoadScreenIsMovieMode()) {
        if (!plat::gfx::GetD3DDevice()) return;
        s.picture = CapturePresented(s.width, s.height, [&s] { s.drawn = RedrawLoadScreenScene(0.5f); });
        s.pictured = true;
        return;
    }
    if (std::strcmp(step, "InterfaceUpdate") == 0) {
        s.gameSeen = true;
        g_Program.RequestClose();
    }
}

class LogoScene1024 : public StarterProgramFixture {
protected:
    const char* CommandLine() const override { return "sol/kld_mp04_test_map.sol -windowed -res 1024 768"; }
    void BeforeOpen() override {
        StarterProgramFixture::BeforeOpen();
        m_movieMode = cfg_USE_BINK_FOR_LOAD_SCREEN;
        cfg_USE_BINK_FOR_LOAD_SCREEN = 0;
    }
    void AfterClose() override {
        cfg_USE_BINK_FOR_LOAD_SCREEN = m_movieMode;
        StarterProgramFixture::AfterClose();
    }
    int m_movieMode = 1;
};

uint32_t At(const LogoScript& s, int x, int y) { return s.picture.pixels[size_t(y) * s.width + x]; }

// The load pictured at progress one half; the bars and the logo checked.
void ExpectLogoScene() {
    LogoScript script;
    script.width = int(plat::gfx::GetDeviceSettings().pp.backBufferWidth);
    script.height = int(plat::gfx::GetDeviceSettings().pp.backBufferHeight);
    ASSERT_EQ(script.width, 1024);
    s_logo = &script;
    Program::SetStepHook(&DriveLogo, nullptr);
    g_Program.Run();
    Program::SetStepHook(nullptr, nullptr);
    s_logo = nullptr;
    EXPECT_TRUE(script.gameSeen);
    ASSERT_TRUE(script.pictured) << "the logo scene was up while the game loaded";
    ASSERT_TRUE(script.drawn);
    EXPECT_FALSE(LoadScreenIsActive()) << "the scene ended with the load";
    // The bottom bar (61, 721, 451, 5) in (0.5, 0.5, 0), the top bar
    // (512, 46, 451, 5) in (0.5, 0, 0.5): half-bright channels (the
    // device's output ramp takes 0.5 to 162) and none of the third.
    auto near = [](uint32_t c, int r, int g, int b) {
        const int cr = int((c >> 16) & 0xFF), cg = int((c >> 8) & 0xFF), cb = int(c & 0xFF);
        auto one = [](int got, int want) { return want == 0 ? got == 0 : got >= 120 && got <= 170; };
        return one(cr, r) && one(cg, g) && one(cb, b) && (g == 0 || cg == cr) && (b == 0 || cb == cr);
    };
    for (int y = 721; y < 726; ++y)
        for (int x : {61, 300, 511}) EXPECT_TRUE(near(At(script, x, y), 128, 128, 0)) << x << "," << y;
    for (int x : {60, 512})
        EXPECT_TRUE(near(At(script, x, 723), 0, 0, 0)) << "outside the bottom bar at " << x;
    EXPECT_TRUE(near(At(script, 61, 726), 0, 0, 0));
    for (int y = 46; y < 51; ++y)
        for (int x : {512, 700, 962}) EXPECT_TRUE(near(At(script, x, y), 128, 0, 128)) << x << "," << y;
    for (int x : {511, 963}) EXPECT_TRUE(near(At(script, x, 48), 0, 0, 0)) << "outside the top bar at " << x;
    // The logo covers pixels between the bars.
    int covered = 0;
    for (int y = 60; y < 700; ++y)
        for (int x = 0; x < 1024; ++x) covered += (At(script, x, y) & 0xFFFFFFu) != 0 ? 1 : 0;
    EXPECT_GT(covered, 2000) << "the logo is drawn";
    refpicture::ExpectLikeReference(script.picture, std::string(PALISADE_SOURCE_DIR) +
                                                        "/tests/program/reference/logo_scene_1024x768.tga");
}

TEST_F(LogoScene1024, WithoutTheMovieScreenTheLogoSceneShowsTwoBarsAtTheirPixels) { ExpectLogoScene(); }

// The editor's load shows the logo scene though the movie screen is on.
class LogoSceneEdit1024 : public StarterProgramFixture {
protected:
    const char* CommandLine() const override {
        return "-edit sol/kld_mp04_test_map.sol -windowed -res 1024 768";
    }
    void BeforeOpen() override {
        StarterProgramFixture::BeforeOpen();
        m_movieMode = cfg_USE_BINK_FOR_LOAD_SCREEN;
        cfg_USE_BINK_FOR_LOAD_SCREEN = 1;
    }
    void AfterClose() override {
        cfg_USE_BINK_FOR_LOAD_SCREEN = m_movieMode;
        StarterProgramFixture::AfterClose();
    }
    int m_movieMode = 1;
};

TEST_F(LogoSceneEdit1024, TheEditorsLoadShowsTheLogoSceneWithTheMovieScreenOn) { ExpectLogoScene(); }

}  // namespace
