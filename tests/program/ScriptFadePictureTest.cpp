// A script's screen fade drawn over play: the orders mission as the command
// line opens it on the software rasteriser, FadeScreenOut(2 s after 1 s)
// called through the scripting table, and the frames at half and at full
// cover against committed references.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FixedFrames.h"
#include "ProgramProcessFixture.h"
#include "mission/ScriptApi.h"
#include "mission/ScriptTable.h"
#include "net/TransportLocal.h"
#include "object/Entity.h"
#include "platform/PlatGfx.h"
#include "program/Program.h"
#include "rules/RtsConfig.h"
#include "support/ReferencePicture.h"
#include "ui/OverlayText.h"
#include "world/GameCamera.h"
#include "world/RenderFrame.h"

namespace {

constexpr int kWidth = 512, kHeight = 384;
// Frames of 33 ms: the fade starts at frame 20; it darkens from 1 s on and
// is black after 3 s.
constexpr int kStart = 20;
constexpr int kHalf = kStart + 30 + 30;
constexpr int kFull = kStart + 30 + 60 + 10;

struct Shots {
    int calls = 0;
    int frames = 0;
    float halfLevel = -1.0f, fullLevel = -1.0f;
    refpicture::Picture half, full;
    bool done = false;
};
Shots* s_shots = nullptr;

refpicture::Picture Take(bool warm) {
    plat::gfx::Device* device = plat::gfx::GetD3DDevice();
    refpicture::Picture p{kWidth, kHeight, std::vector<uint32_t>(size_t(kWidth) * kHeight, 0)};
    const int framerate = FRAMERATE_DISPLAY;
    FRAMERATE_DISPLAY = 0;
    device->SetPresentCapture(true);
    // Drawn a few times first (before the fade): the textures load on a
    // worker. Each drawn frame moves the fade, so a shot draws once.
    for (int i = 0; warm && i < 4; ++i) {
        Entity::ClearRenderedFlags();
        RenderFrame(*GetMainCamera());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Entity::ClearRenderedFlags();
    RenderFrame(*GetMainCamera());
    device->GetPresentedPixels(p.pixels.data(), kWidth, kHeight);
    device->SetPresentCapture(false);
    FRAMERATE_DISPLAY = framerate;
    for (uint32_t& c : p.pixels) c &= 0x00FFFFFFu;
    return p;
}

void OnFrame() {
    Shots& s = *s_shots;
    // The hook runs twice a frame.
    if (s.done || ++s.calls % 2 || !GetMainCamera()) return;
    ++s.frames;
    if (s.frames == kStart - 5) Take(true);
    if (s.frames == kStart) GetScriptTable().FadeScreenOut(nullptr, 2.0f, 1.0f, 0, nullptr);
    if (s.frames == kHalf) {
        s.half = Take(false);
        s.halfLevel = GetScreenFade().GetLevel();
    }
    if (s.frames == kFull) {
        s.full = Take(false);
        s.fullLevel = GetScreenFade().GetLevel();
        s.done = true;
        g_Program.RequestClose();
    }
}

class ScriptFadePicture : public StarterProgramFixture {
protected:
    const char* CommandLine() const override {
        return "missions/kld_mp04_orders.sol -SYNC_FIXED_GAMECYCLE -windowed -res 512 384 "
               "-quitafterframe:400";
    }
};

TEST_F(ScriptFadePicture, AFadeOutInPlayIsHalfCoveredAfterTwoSecondsAndBlackAfterThree) {
    Shots shots;
    s_shots = &shots;
    const FixedFrameScope frames(33);
    g_Program.SetFrameHook(&OnFrame);
    g_Program.Run();
    g_Program.SetFrameHook(nullptr);
    s_shots = nullptr;
    ASSERT_TRUE(shots.done) << "the game was never drawn";
    EXPECT_GT(shots.halfLevel, 0.35f);
    EXPECT_LT(shots.halfLevel, 0.65f) << "half cover two seconds in";
    EXPECT_FLOAT_EQ(shots.fullLevel, 1.0f);
    // Full cover: the world, the HUD and the overlay text are black (the
    // chat line and the cursor are drawn above the fade).
    int lit = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 20; x < kWidth; ++x) {
            const uint32_t c = shots.full.pixels[size_t(y) * kWidth + size_t(x)];
            if ((c & 0xff) > 8 || (c >> 8 & 0xff) > 8 || (c >> 16 & 0xff) > 8) ++lit;
        }
    EXPECT_EQ(lit, 0) << "pixels still lit under the full cover";
    const std::string folder = std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/";
    refpicture::ExpectLikeReference(shots.half, folder + "script_fade_half.tga");
    refpicture::ExpectLikeReference(shots.full, folder + "script_fade_full.tga");
}

}  // namespace
