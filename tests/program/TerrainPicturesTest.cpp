// The starter skirmish's terrain as the program draws it on the software
// rasteriser: the asteroid field, the fields of the belt, the black hole and
// the farvault portal in one 512 x 384 frame against a committed reference;
// the drawn field's rocks move between frames 30 cycles apart, and the
// portal's instance is drawn by the engine's renderable manager with the
// back-buffer copy bound to its effect.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "StillComputer.h"
#include "ProgramProcessFixture.h"
#include "net/AiCmdInfo.h"
#include "net/TransportLocal.h"
#include "object/Craft.h"
#include "platform/PlatEffect.h"
#include "platform/PlatGfx.h"
#include "program/Program.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_Effect.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_ShaderList.h"
#include "render/RenderableManager.h"
#include "rules/RtsConfig.h"
#include "scene/Quarn3D_Instance.h"
#include "support/ReferencePicture.h"
#include "tactical/AI.h"
#include "terrain/AsteroidField.h"
#include "terrain/BlackHole.h"
#include "terrain/FarvaultPortal.h"
#include "world/GameCamera.h"
#include "world/RenderFrame.h"

namespace {

constexpr int kWidth = 512, kHeight = 384;

struct Script {
    int frames = 0;
    bool done = false;
    std::vector<Vector3> rocksAt60, rocksAt90;
    bool fieldDrawn = false;
    bool portalListed = false;
    bool portalBound = false;
    refpicture::Picture picture;
};
Script* s_script = nullptr;

AsteroidField* LoneField() {
    for (AsteroidField* f : AsteroidField::GetList())
        if (!f->GetBelt()) return f;
    return nullptr;
}

std::vector<Vector3> Rocks(const AsteroidField& f) {
    std::vector<Vector3> out;
    for (const Asteroid& a : f.GetAsteroids()) out.push_back(a.matrix.GetRow(3));
    return out;
}

// Above the terrain, between the field, the belt, the hole and the portal.
void Aim(Corvane_Camera& camera) {
    const BlackHole* hole = BlackHole::GetList().empty() ? nullptr : BlackHole::GetList()[0];
    const Vector3 centre(2000.0f, hole ? hole->GetPosition().y : 0.0f, 4600.0f);
    const Vector3 offset(0.0f, 1200.0f, -1000.0f);
    Matrix34 view;
    Matrix34LookDirection(view, centre + offset, Vector3(0, 0, 0) - offset);
    camera.SetTransform(view);
}

// Every frame is drawn looking at the terrain (so the field counts as
// drawn in every cycle); at frame 60 the rocks are noted and the frame
// read, at frame 90 the rocks again.
void Frames() {
    Script& s = *s_script;
    if (s.done || ++s.frames % 2) return;
    const int frame = s.frames / 2;
    if (frame == 1 && GetGlobalAI()) HoldComputerStill(*GetGlobalAI(), 2);
    // A scout of the player's beside the black hole: the player's sensors
    // show the hole (the field and the portal are drawn whoever sees them).
    if (frame == 2) {
        for (Craft* c : Craft::GetCraftList())
            if (c->GetTeam() == 1 && !c->IsStation() && !c->IsPlanet() && !c->GetClass().m_hidden) {
                Matrix34 at;
                Matrix34LookDirection(at, Vector3(2250.0f, 0.0f, 4250.0f), Vector3(0.0f, 0.0f, 1.0f));
                c->SetTransform(at);
                c->m_velocity = Vector3Zero;
                c->SetCommand(AiCmdInfo(CMD_STOP));
                break;
            }
    }
    Corvane_Camera* camera = GetMainCamera();
    AsteroidField* field = LoneField();
    if (!camera || !field || frame < 3) return;
    Aim(*camera);
    if (frame == 60) {
        const int framerate = FRAMERATE_DISPLAY;
        FRAMERATE_DISPLAY = 0;
        plat::gfx::GetD3DDevice()->SetPresentCapture(true);
        // The textures the sprites ask for load on a worker: a few frames first.
        for (int i = 0; i < 3; ++i) {
            Entity::ClearRenderedFlags();
            RenderFrame(*camera);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        Entity::ClearRenderedFlags();
        RenderFrame(*camera);
        s.picture = {kWidth, kHeight, std::vector<uint32_t>(size_t(kWidth) * kHeight, 0)};
        plat::gfx::GetD3DDevice()->GetPresentedPixels(s.picture.pixels.data(), kWidth, kHeight);
        for (uint32_t& c : s.picture.pixels) c &= 0x00FFFFFFu;
        plat::gfx::GetD3DDevice()->SetPresentCapture(false);
        FRAMERATE_DISPLAY = framerate;
        s.fieldDrawn = field->m_rendered != 0;
        s.rocksAt60 = Rocks(*field);
        Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
        for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
            if (auto* portal = dynamic_cast<FarvaultPortal*>(o)) {
                const auto& list = engine->m_renderableManager->FirstList();
                s.portalListed =
                    std::find(list.begin(), list.end(), portal->GetPortalInstance()) != list.end();
                Quarn3D_Effect* effect = Quarn3D_GetFarvaultPortalEffect();
                plat::gfx::Texture* bound = nullptr;
                if (effect && effect->Uses(kEP_BackBufferTexture))
                    effect->m_dxEffect->GetTexture(effect->m_handles[kEP_BackBufferTexture], &bound);
                s.portalBound = effect && portal->GetPortalInstance()->m_overrideEffect == effect && bound &&
                                bound == engine->m_device->m_squareSceneTexture;
            }
        return;
    }
    Entity::ClearRenderedFlags();
    RenderFrame(*camera);
    if (frame == 90) {
        s.rocksAt90 = Rocks(*field);
        s.done = true;
        g_Program.RequestClose();
    }
}

class TerrainPicturesTest : public StarterProgramFixture {
protected:
    const char* CommandLine() const override {
        return "sol/kld_mp04_test_map.ias -windowed -res 512 384 -quitafterframe:800";
    }
};

TEST_F(TerrainPicturesTest, FieldBeltBlackHoleAndPortalAreDrawnAndTheRocksTumble) {
    Script script;
    s_script = &script;
    const bool pacing = TransportLocal::IsFramePacing();
    const int32_t fixedMs = TransportLocal::GetFixedFrameMs();
    TransportLocal::SetFramePacing(false);
    TransportLocal::SetFixedFrameMs(33);
    // Small rocks far off are drawn too: the whole terrain in one frame.
    const float cull = g_CullScreenRadius;
    g_CullScreenRadius = 2.0f;
    g_Program.SetFrameHook(&Frames);
    g_Program.Run();
    g_CullScreenRadius = cull;
    g_Program.SetFrameHook(nullptr);
    TransportLocal::SetFramePacing(pacing);
    TransportLocal::SetFixedFrameMs(fixedMs);
    s_script = nullptr;

    ASSERT_TRUE(script.done) << "the terrain was never drawn";
    EXPECT_TRUE(script.fieldDrawn) << "the frame marks the field drawn";
    EXPECT_TRUE(script.portalListed) << "the renderable manager holds the portal instance";
    EXPECT_TRUE(script.portalBound) << "the portal effect holds the back-buffer copy";
    ASSERT_EQ(script.rocksAt60.size(), script.rocksAt90.size());
    double moved = 0.0;
    for (size_t i = 0; i < script.rocksAt60.size(); ++i)
        moved += Vector3DistanceGuarded(script.rocksAt60[i], script.rocksAt90[i]);
    EXPECT_GT(moved, 1.0) << "the drawn field's rocks tumble";
    refpicture::ExpectLikeReference(
        script.picture, std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/terrain.tga");
}

}  // namespace
