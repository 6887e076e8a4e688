// The orders mission as the command line opens it, drawn on the software
// rasteriser: its script's overlay text over the cruiser it built fading in
// (halfway through its 3 s), seen from where the script placed the camera,
// against a committed reference.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FixedFrames.h"
#include "ProgramProcessFixture.h"
#include "command/GameCamera.h"
#include "command/GameCameraManager.h"
#include "net/TransportLocal.h"
#include "object/GameObject.h"
#include "platform/PlatGfx.h"
#include "program/Program.h"
#include "rules/RtsConfig.h"
#include "support/ReferencePicture.h"
#include "ui/OverlayText.h"
#include "world/GameCamera.h"
#include "world/RenderFrame.h"

namespace {

constexpr int kWidth = 512, kHeight = 384;
// Frames of 33 ms: 1.5 s into the cruiser's fade.
constexpr int kFrame = 46;

struct Script {
    int calls = 0;
    bool done = false;
    int texts = 0;
    float fade = -1.0f;
    int cameraKind = 0;
    bool cameraTarget = false;
    refpicture::Picture picture;
};
Script* s_script = nullptr;
// The cameras' clocks follow the frames, so their blends end alike.
uint32_t s_cameraMs = 0;
uint32_t CameraMilliseconds() { return s_cameraMs; }
float CameraSeconds() { return float(s_cameraMs) * 0.001f; }

GameObject* Cruiser() {
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
        if (std::string(o->GetOdfName()) == "concord_cruiser.odf") return o;
    return nullptr;
}

void Capture() {
    Script& s = *s_script;
    if (s.done || ++s.calls % 2) return;
    s_cameraMs += 33;
    if (s.calls / 2 < kFrame || !GetMainCamera()) return;
    GameObject* cruiser = Cruiser();
    if (!cruiser) return;
    s.fade = cruiser->m_transitionTime / cruiser->m_transitionDuration;
    s.texts = GetOverlayText().GetTextCount();
    s.cameraKind = GameCameraKind(GetGameCameraManager().GetCurrent());
    s.cameraTarget = GetGameCameraManager().GetTargetObject() == cruiser;
    const int framerate = FRAMERATE_DISPLAY;
    FRAMERATE_DISPLAY = 0;
    plat::gfx::Device* device = plat::gfx::GetD3DDevice();
    s.picture = refpicture::Picture{kWidth, kHeight, std::vector<uint32_t>(size_t(kWidth) * kHeight, 0)};
    device->SetPresentCapture(true);
    // Drawn a few times: the sprites' textures load on a worker.
    for (int i = 0; i < 4; ++i) {
        Entity::ClearRenderedFlags();
        RenderFrame(*GetMainCamera());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Entity::ClearRenderedFlags();
    RenderFrame(*GetMainCamera());
    device->GetPresentedPixels(s.picture.pixels.data(), kWidth, kHeight);
    device->SetPresentCapture(false);
    FRAMERATE_DISPLAY = framerate;
    for (uint32_t& c : s.picture.pixels) c &= 0x00FFFFFFu;
    s.done = true;
    g_Program.RequestClose();
}

class ScriptOrdersPicture : public StarterProgramFixture {
protected:
    const char* CommandLine() const override {
        return "missions/kld_mp04_orders.sol -SYNC_FIXED_GAMECYCLE -windowed -res 512 384 "
               "-quitafterframe:400";
    }
};

TEST_F(ScriptOrdersPicture, TheScriptsOverlayTextOverItsCruiserFadingIn) {
    Script script;
    s_script = &script;
    const FixedFrameScope frames(33);
    s_cameraMs = 1000;
    SetGameCameraClocks(&CameraMilliseconds, &CameraSeconds);
    g_Program.SetFrameHook(&Capture);
    g_Program.Run();
    g_Program.SetFrameHook(nullptr);
    SetGameCameraClocks(nullptr, nullptr);
    s_script = nullptr;
    ASSERT_TRUE(script.done) << "the cruiser was never drawn";
    EXPECT_EQ(script.texts, 1) << "the script's overlay text";
    EXPECT_EQ(script.cameraKind, 2) << "the tactical camera";
    EXPECT_TRUE(script.cameraTarget) << "looks at the cruiser";
    EXPECT_GT(script.fade, 0.3f);
    EXPECT_LT(script.fade, 0.7f) << "halfway through its fade-in";
    refpicture::ExpectLikeReference(
        script.picture,
        std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/orders_overlay_fade_in.tga");
}

}  // namespace
