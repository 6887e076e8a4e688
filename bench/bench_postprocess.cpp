// The engine's per-frame glow work and its generated textures on llvmpipe:
// a point-light flush of 500 queued glows (distance, view and ray-cast
// tests, then the glow draws) against 500 plain glow-sprite draws of the
// same positions; and the 256 x 256 gaussian splat generated (fill, mip
// rebuild, DXT5, file) against loading it back from its file.
// Glow and bloom passes are not built yet, so they are not timed here.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchEngine.h"
#include "BenchRatio.h"
#include "core/LFileSystem.h"
#include "platform/PlatGfx.h"
#include "render/Quarn3D_PointLightManager.h"
#include "render/Quarn3D_ProceduralTextures.h"
#include "render/Quarn3D_Sprite.h"
#include "render/Render.h"
#include "scene/Quarn3D_Camera.h"

namespace {

constexpr int kGlows = 500;

struct Engine : BenchEngine {
    Quarn3D_Camera* camera = nullptr;
    bool Open() {
        settings.m_width = 1024;
        settings.m_height = 768;
        settings.m_multisample = 0;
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

void BM_GaussianGenerateVersusLoad(benchmark::State& state) {
    Engine e;
    if (!e.Open()) {
        state.SkipWithError("no device");
        return;
    }
    const std::string path = "textures/dds/Procedural/gaussian.dds";
    double generateNs = 0, loadNs = 0;
    int rounds = 0;
    for (auto _ : state) {
        Quarn3D_ReleaseSharedProceduralTextures();
        std::filesystem::remove(path);
        if (g_pDataFileSystem->FindDirectory(kQuarn3D_ProceduralFolder))
            g_pDataFileSystem->Rescan(kQuarn3D_ProceduralFolder);
        const int generated = Quarn3D_ProceduralGeneratedCount();
        generateNs += TimeNs([] { Quarn3D_GetGaussianTexture(); });
        Quarn3D_ReleaseSharedProceduralTextures();
        loadNs += TimeNs([] { Quarn3D_GetGaussianTexture(); });
        if (Quarn3D_ProceduralGeneratedCount() != generated + 1) {
            state.SkipWithError("the second request generated again");
            return;
        }
        ++rounds;
    }
    RatioCounters(state, rounds, "generate", generateNs, "load", loadNs);
}
BENCHMARK(BM_GaussianGenerateVersusLoad)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv, nullptr, 40); }
