// The intro of the campaign's first mission drawn at 512x384 on the software
// rasteriser: 4 s into its shot the main camera stands where the cut-scene
// player composed it (view mode 8), looking at the flagship, and the frame
// matches the committed reference.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FixedFrames.h"
#include "ProgramProcessFixture.h"
#include "mission/Cineractive.h"
#include "object/Entity.h"
#include "object/GameObject.h"
#include "platform/PlatGfx.h"
#include "program/Program.h"
#include "rules/RtsConfig.h"
#include "services/UserProfile.h"
#include "support/ReferencePicture.h"
#include "world/GameCamera.h"
#include "world/RenderFrame.h"

namespace {

constexpr int kWidth = 512, kHeight = 384;
constexpr float kShotAt = 4.0f;

struct Shot {
    int calls = 0;
    bool done = false;
    int32_t viewMode = 0;
    float cameraOff = -1.0f;     // main camera to the composed transform
    float flagshipAhead = 0.0f;  // the flagship's direction against the camera's forward axis
    refpicture::Picture picture;
};
Shot* s_shot = nullptr;

refpicture::Picture Take() {
    plat::gfx::Device* device = plat::gfx::GetD3DDevice();
    refpicture::Picture p{kWidth, kHeight, std::vector<uint32_t>(size_t(kWidth) * kHeight, 0)};
    const int framerate = FRAMERATE_DISPLAY;
    FRAMERATE_DISPLAY = 0;
    device->SetPresentCapture(true);
    // Drawn a few times first: the textures load on a worker.
    for (int i = 0; i < 4; ++i) {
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
    Shot& s = *s_shot;
    // The hook runs twice a frame.
    if (s.done || ++s.calls % 2 || !GetMainCamera()) return;
    const Cineractive* player = GetCineractive();
    if (!player || player->elapsed < kShotAt) return;
    s.viewMode = CurrentViewMode().cameraKind;
    const Vector3 eye = GetMainCamera()->GetPosition();
    s.cameraOff = float((eye - player->transform.GetRow(3)).Length());
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
        if (o->GetName() && std::string(o->GetName()) == "Resolute") {
            Vector3 to = o->GetPosition() - eye;
            to = to * float(1.0 / to.Length());
            const Vector3 forward = GetMainCamera()->m_cameraMatrix.GetRow(2);
            s.flagshipAhead = to.x * forward.x + to.y * forward.y + to.z * forward.z;
        }
    s.picture = Take();
    s.done = true;
    g_Program.RequestClose();
}

class CampaignIntroPicture : public StarterProgramFixture {
protected:
    const char* CommandLine() const override {
        return "-nointro sol/pal_m01.sol -SYNC_FIXED_GAMECYCLE -windowed -res 512 384 -quitafterframe:600";
    }
};

TEST_F(CampaignIntroPicture, FourSecondsIntoTheIntroTheCameraFliesTheShotAndLooksAtTheFlagship) {
    Shot shot;
    s_shot = &shot;
    const FixedFrameScope frames(33);
    g_Program.SetFrameHook(&OnFrame);
    g_Program.Run();
    g_Program.SetFrameHook(nullptr);
    s_shot = nullptr;
    ASSERT_TRUE(shot.done) << "the intro was never drawn 4 s in";
    EXPECT_EQ(shot.viewMode, CAMERA_KIND_CUTSCENE);
    EXPECT_LT(shot.cameraOff, 1.0f) << "the main camera is not where the cut-scene put it";
    EXPECT_GT(shot.flagshipAhead, 0.99f) << "the shot does not look at the flagship";
    const std::string folder = std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/";
    refpicture::ExpectLikeReference(shot.picture, folder + "campaign_intro_shot.tga");
}

}  // namespace
