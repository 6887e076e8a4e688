// The state mission's own fade (missions/kld_mp04_state.sol: after the voice
// line and the confirm key its script fades out over 2 s after 1 s) as the
// game loop draws it, at 800x600 and 1024x768 on the software rasteriser.
// The loop draws an unseen window only when a capture asks for its picture:
// the test asks for some frames before the fade, one at half cover and one
// at full cover, and reads what the loop presented. The fade's level catches
// up with the frames nobody drew.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FixedFrames.h"
#include "PresentedFrame.h"
#include "ProgramProcessFixture.h"
#include "mission/ScriptUtils.h"
#include "platform/PlatTime.h"
#include "program/Program.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "rules/RtsConfig.h"
#include "support/ReferencePicture.h"
#include "support/SdlEvents.h"
#include "ui/OverlayText.h"

namespace {

// Frames (33 ms) counted from the first one the fade is set in: the delay
// has run out after 31 interface updates, half cover 30 frames on. The
// script goes on 3 s of game time after the fade began and fades back in
// from the next frame: frame 91 is the last one covered (0.99).
constexpr int kHalfFrame = 61;
constexpr int kFullFrame = 91;
constexpr int kBeforeFrame = 50;

enum Shot { kNone = -1, kWarm = 0, kBefore = 1, kHalf = 2, kFull = 3 };

struct FadeRun {
    int width = 0, height = 0;
    uint32_t window = 0;
    std::string shotFile;
    int updates = 0, frames = 0, pushedAt = -100, waitSeenAt = -1, fadeFrame = -1;
    Shot pending = kNone;
    int drawnBeforeFade = 0;
    float halfLevel = -1.0f, fullLevel = -1.0f;
    int fullMode = -1;
    refpicture::Picture before, half, full;
    bool done = false;
};
FadeRun* s_run = nullptr;

// Mean of the three channels over the picture.
double Brightness(const refpicture::Picture& p) {
    if (p.pixels.empty()) return 0.0;
    double sum = 0.0;
    for (uint32_t c : p.pixels) sum += double((c & 0xff) + (c >> 8 & 0xff) + (c >> 16 & 0xff));
    return sum / (3.0 * double(p.pixels.size()));
}

void AskForPicture(FadeRun& r, Shot shot) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine || !engine->m_device) return;
    // The program's own capture request makes the loop draw this frame.
    engine->m_device->RequestSceneCapture(r.shotFile.c_str());
    BeginPresentCapture();
    r.pending = shot;
}

// The player at the machine: the confirm key some updates into the wait.
void OnUpdate(FadeRun& r) {
    ++r.updates;
    if (r.waitSeenAt < 0 && g_waitForEnterKey) r.waitSeenAt = r.updates;
    if (r.waitSeenAt >= 0 && r.updates == r.waitSeenAt + 10) {
        PushKey(r.window, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, true);
        r.pushedAt = r.updates;
    }
    if (r.waitSeenAt >= 0 && r.updates == r.waitSeenAt + 13) {
        PushKey(r.window, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, false);
        r.pushedAt = r.updates;
    }
    // Time for the input thread to sample what was just pushed.
    if (r.updates - r.pushedAt <= 3) plat::Sleep(2);
}

// Before the loop decides whether to draw the frame.
void OnRenderStep(FadeRun& r) {
    ++r.frames;
    const ScreenFade& fade = GetScreenFade();
    if (r.fadeFrame < 0 && fade.GetMode() == ScreenFade::kToCover) r.fadeFrame = r.frames;
    if (r.fadeFrame < 0) {
        // The textures load on a worker: a few drawn frames first.
        if (r.frames % 10 == 0 && r.frames < kBeforeFrame) AskForPicture(r, kWarm);
        if (r.frames == kBeforeFrame) AskForPicture(r, kBefore);
        return;
    }
    const int n = r.frames - r.fadeFrame + 1;
    if (n == kHalfFrame) AskForPicture(r, kHalf);
    if (n == kFullFrame) AskForPicture(r, kFull);
}

// After the frame: what the loop presented.
void OnEndOfFrame(FadeRun& r) {
    if (r.pending == kNone) return;
    const Shot shot = r.pending;
    r.pending = kNone;
    refpicture::Picture p = ReadPresentCapture(r.width, r.height);
    switch (shot) {
        case kWarm:
            // Time for the texture worker.
            plat::Sleep(50);
            break;
        case kBefore:
            r.before = p;
            r.drawnBeforeFade = r.frames;
            break;
        case kHalf:
            r.half = p;
            r.halfLevel = GetScreenFade().GetLevel();
            break;
        case kFull:
            r.full = p;
            r.fullLevel = GetScreenFade().GetLevel();
            r.fullMode = GetScreenFade().GetMode();
            r.done = true;
            g_Program.RequestClose();
            break;
        default:
            break;
    }
}

void OnStep(const char* step, void*) {
    if (!s_run || s_run->done) return;
    if (std::strcmp(step, "InterfaceUpdate") == 0) OnUpdate(*s_run);
    if (std::strcmp(step, "RenderFrame") == 0) OnRenderStep(*s_run);
    // After the frame, or at the next one's start without a session.
    if (std::strcmp(step, "TransportEndOfFrame") == 0 || std::strcmp(step, "ProfileFrame") == 0)
        OnEndOfFrame(*s_run);
}

struct Size {
    int width, height;
};

class ScriptFadeLoopPicture : public StarterProgramFixture, public ::testing::WithParamInterface<Size> {
protected:
    const char* CommandLine() const override {
        m_commandLine = "-nointro missions/kld_mp04_state.sol -SYNC_FIXED_GAMECYCLE -windowed -res " +
                        std::to_string(GetParam().width) + " " + std::to_string(GetParam().height) +
                        " -quitafterframe:700";
        return m_commandLine.c_str();
    }
    void TearDown() override {
        Program::SetStepHook(nullptr, nullptr);
        s_run = nullptr;
        StarterProgramFixture::TearDown();
    }
    mutable std::string m_commandLine;
    FixedFrameScope m_frames{33};
};

TEST_P(ScriptFadeLoopPicture, TheLoopDrawsTheMissionsFadeHalfCoveredAfterTwoSecondsAndBlackAfterThree) {
    const Size size = GetParam();
    FadeRun run;
    run.width = size.width;
    run.height = size.height;
    run.shotFile = (m_config / "shot.bmp").string();
    run.window = FocusGameWindow();
    ASSERT_NE(run.window, 0u);
    const int framerate = FRAMERATE_DISPLAY;
    FRAMERATE_DISPLAY = 0;
    s_run = &run;
    Program::SetStepHook(&OnStep, nullptr);
    g_Program.Run();
    Program::SetStepHook(nullptr, nullptr);
    s_run = nullptr;
    FRAMERATE_DISPLAY = framerate;

    ASSERT_GT(run.waitSeenAt, 0) << "the script never waited for the confirm key";
    ASSERT_GT(run.fadeFrame, 0) << "the script never faded";
    ASSERT_TRUE(run.done) << "the fade was never drawn at full cover";
    EXPECT_EQ(run.fullMode, int(ScreenFade::kToCover)) << "the fade-in had begun";
    EXPECT_GT(run.halfLevel, 0.45f);
    EXPECT_LT(run.halfLevel, 0.55f) << "half cover two seconds in";
    EXPECT_GT(run.fullLevel, 0.98f) << "covered as the script goes on";
    // The loop drew the world before the fade; at half cover the frame is
    // about half as bright, covered it is dark.
    const double before = Brightness(run.before), half = Brightness(run.half), full = Brightness(run.full);
    ASSERT_GT(before, 2.0) << "nothing drawn before the fade";
    EXPECT_GT(half / before, 0.35) << before << " -> " << half;
    EXPECT_LT(half / before, 0.65) << before << " -> " << half;
    EXPECT_LT(full / before, 0.06) << before << " -> " << full;

    const std::string folder = std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/";
    const std::string tag = std::to_string(size.width) + "x" + std::to_string(size.height);
    refpicture::ExpectLikeReference(run.half, folder + "script_fade_loop_half_" + tag + ".tga");
    refpicture::ExpectLikeReference(run.full, folder + "script_fade_loop_full_" + tag + ".tga");
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScriptFadeLoopPicture, ::testing::Values(Size{800, 600}, Size{1024, 768}),
                         [](const ::testing::TestParamInfo<Size>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

}  // namespace
