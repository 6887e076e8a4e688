// The engine's per-frame glow work and its generated textures on llvmpipe:
// one post-processing step (scene copy, a glowing instance's glow pass with
// its blur and cloak composites, the bright pass and three bloom blurs, at
// 1024 x 768) against one full-screen blit; a point-light flush of 500
// queued glows (distance, view and ray-cast tests, then the glow draws)
// against 500 plain glow-sprite draws of the same positions; and the
// generated textures (the 64^3 nebula noise volume, the 64^3 damage-spot
// blob and the 256 x 256 gaussian splat: fill, mip rebuild, file) against
// loading each back from the file it wrote.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "BenchEngine.h"
#include "BenchRatio.h"
#include "core/LFileSystem.h"
#include "platform/PlatGfx.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_PointLightManager.h"
#include "render/Quarn3D_ProceduralTextures.h"
#include "render/Quarn3D_Sprite.h"
#include "render/Render.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Instance.h"

namespace {

constexpr int kGlows = 500;

struct Engine : BenchEngine {
    Quarn3D_Camera* camera = nullptr;
    bool Open() {
        settings.m_width = 1024;
        settings.m_height = 768;
        settings.m_multisample = 0;
        // Viewports are set on the device-owning thread only.
        Quarn3D_SetDeviceOwnerThread();
        if (!OpenEngine()) return false;
        camera = new Quarn3D_Camera(nullptr, nullptr, "BenchCamera");
        camera->SetViewportToDevice();
        camera->SetFarPlane(5000.0f);
        camera->UpdateProjection();
        camera->SetTransform(Matrix34Identity);
        engine->SetCamera(camera);
        engine->m_device->SetCamera(camera);
        return true;
    }
    ~Engine() {
        if (engine) {
            engine->SetCamera(nullptr);
        }
    }
};

Vector3 GlowAt(int i) {
    return {static_cast<float>(i % 25) * 8.0f - 100.0f, static_cast<float>(i / 25) * 6.0f - 60.0f,
            200.0f + static_cast<float>(i % 7) * 10.0f};
}

void Finish() { plat::gfx::GetD3DDevice()->EndScene(); }

void BM_PointLightFlush(benchmark::State& state) {
    Engine e;
    if (!e.Open()) {
        state.SkipWithError("no device");
        return;
    }
    auto* m = static_cast<Quarn3D_PointLightManagerImp*>(e.engine->m_pointLightManager);
    if (m->GetLevelCount() == 0 || !m->GetGlowSprite()) {
        state.SkipWithError("no light.dat");
        return;
    }
    for (int i = 0; i < m->GetLevelCount(); ++i) m->GetLevel(i)->m_texture->EnsureLoaded();
    plat::gfx::Device* device = plat::gfx::GetD3DDevice();
    double flushNs = 0, plainNs = 0;
    int frames = 0;
    for (auto _ : state) {
        device->BeginScene();
        for (int i = 0; i < kGlows; ++i) m->AddSpriteLight(1.0f, Quarn3D_Color(1, 0.8f, 0.6f), GlowAt(i));
        flushNs += TimeNs([&] {
            m->Flush();
            Finish();
        });
        device->BeginScene();
        plainNs += TimeNs([&] {
            for (int i = 0; i < kGlows; ++i) {
                m->GetGlowSprite()->SetColor(Quarn3D_Color(1, 0.8f, 0.6f));
                m->GetGlowSprite()->DrawLightGlow(e.camera, GlowAt(i), 1.0f);
            }
            Finish();
        });
        ++frames;
    }
    RatioCounters(state, frames, "flush", flushNs, "plain_draws", plainNs);
}
BENCHMARK(BM_PointLightFlush)->Unit(benchmark::kMillisecond)->Iterations(20);

// A glowing instance: its glow is one bright rectangle.
class GlowingQuad : public Quarn3D_Instance {
public:
    void RenderGlow(Quarn3D_Camera*, bool) override {
        Quarn3D_GraphicsEngine::Get()->m_device->FillRect({400, 300, 200, 150}, {1, 0.8f, 0.5f}, 1.0f);
    }
};

void BM_PostProcessVersusBlit(benchmark::State& state) {
    Engine e;
    if (!e.Open()) {
        state.SkipWithError("no device");
        return;
    }
    Quarn3D_Device* d = e.engine->m_device;
    // The targets are made at the first step after a reset.
    d->MakePostProcessTargets();
    if (!d->m_glowTexture || !d->m_sceneTexture || !d->m_postProcessDepth) {
        state.SkipWithError("no post-processing targets");
        return;
    }
    plat::gfx::Device* device = plat::gfx::GetD3DDevice();
    GlowingQuad glow;
    auto scene = [&] {
        device->BeginScene();
        device->Clear(0, nullptr, plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER, 0xFF202020u, 1.0f, 0);
        d->FillRect({100, 100, 300, 200}, {0.9f, 0.9f, 0.9f}, 1.0f);
        d->EndScene3D();
        e.engine->m_glowInstances.push_back(&glow);
    };
    // The effects compile at the first step.
    scene();
    d->RenderPostProcess();
    glFinish();
    double postNs = 0, blitNs = 0;
    int frames = 0;
    for (auto _ : state) {
        scene();
        glFinish();
        postNs += TimeNs([&] {
            d->RenderPostProcess();
            glFinish();
        });
        blitNs += TimeNs([&] {
            d->CopyBackBufferToSceneTexture();
            glFinish();
        });
        ++frames;
    }
    RatioCounters(state, frames, "post_process", postNs, "blit", blitNs);
}
BENCHMARK(BM_PostProcessVersusBlit)->Unit(benchmark::kMillisecond)->Iterations(20);

// The file is removed first, so that the first request generates.
void GenerateVersusLoad(benchmark::State& state, const std::string& file,
                        const std::function<void()>& request, const std::function<void()>& release) {
    BenchEngine e;
    if (!e.OpenEngine()) {
        state.SkipWithError("no device");
        return;
    }
    double generateNs = 0, loadNs = 0;
    int rounds = 0;
    for (auto _ : state) {
        release();
        std::filesystem::remove("textures/dds/Procedural/" + file);
        if (g_pDataFileSystem->FindDirectory(kQuarn3D_ProceduralFolder))
            g_pDataFileSystem->Rescan(kQuarn3D_ProceduralFolder);
        const int generated = Quarn3D_ProceduralGeneratedCount();
        generateNs += TimeNs(request);
        release();
        loadNs += TimeNs(request);
        if (Quarn3D_ProceduralGeneratedCount() != generated + 1) {
            state.SkipWithError("the second request generated again");
            return;
        }
        ++rounds;
    }
    release();
    RatioCounters(state, rounds, "generate", generateNs, "load", loadNs);
}

void BM_NebulaVolumeGenerateVersusLoad(benchmark::State& state) {
    GenerateVersusLoad(
        state, Quarn3D_ProceduralFileName("nebula", 1, 64, 64, 2, 2, 1),
        [] { Quarn3D_GetProceduralTexture(1, 64, 64, "nebula", 2, 2, 1); },
        [] { Quarn3D_ReleaseAllProceduralTextures(); });
}
BENCHMARK(BM_NebulaVolumeGenerateVersusLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DamageSpotGenerateVersusLoad(benchmark::State& state) {
    GenerateVersusLoad(
        state, "DamageSpot.dds", [] { Quarn3D_GetDamageSpotTexture(); },
        [] { Quarn3D_ReleaseSharedProceduralTextures(); });
}
BENCHMARK(BM_DamageSpotGenerateVersusLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GaussianGenerateVersusLoad(benchmark::State& state) {
    GenerateVersusLoad(
        state, "gaussian.dds", [] { Quarn3D_GetGaussianTexture(); },
        [] { Quarn3D_ReleaseSharedProceduralTextures(); });
}
BENCHMARK(BM_GaussianGenerateVersusLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv, nullptr, 40); }
