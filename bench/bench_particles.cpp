// 200 particle systems of 500 particles each: the game cycle's update
// against a bare loop over the same particle arrays, and the frame's draw
// (sprite batches on llvmpipe) against one bare GL draw of the same quads.
#include <epoxy/gl.h>

#include <string>
#include <vector>

#include "BenchEngine.h"
#include "BenchRatio.h"
#include "platform/PlatGfx.h"
#include "render/Quarn3D_ParticleSystem.h"
#include "render/Quarn3D_Sprite.h"
#include "render/Render.h"
#include "scene/Quarn3D_Camera.h"
#include "services/OdfId.h"
#include "services/ParameterDB.h"

namespace {

// Both sides of each ratio take their counts from these two constants. 200 * 500 gives 100,000
// particles or quads, so a change here keeps the comparison fair.
constexpr int kSystems = 200;
constexpr int kParticles = 500;

// Fixture for the particle benchmarks and for the bare quad draw. Open can return false part-way
// through and the destructor still runs, so its teardown has to cope with an engine or camera that
// was never set.
struct World : BenchEngine {
    Quarn3D_Camera* camera = nullptr;
    std::vector<int32_t> handles;

    bool Open() {
        settings.m_multisample = 0;
        if (!OpenEngine()) return false;
        g_bUsePackFile = 0;
        ItemCacheRebuild();
        auto* sprite = new Quarn3D_Sprite(nullptr, "benchdot");
        sprite->SetTexture("pixel", 0);
        sprite->SetTextureMaterial("nofilter");
        camera = new Quarn3D_Camera(nullptr, nullptr, "benchcam");
        camera->SetViewport(Rect2f(0, 0, 800, 600));
        camera->SetFarPlane(100000.0f);
        camera->UpdateProjection();
        engine->SetCamera(camera);
        // The starter smoke, widened to 500 particles filled by one burst and
        // living for the whole run, far enough away for the sprite batches.
        OdfId id;
        id.SetName("pssmoke");
        // The definition found here is edited in place through the pointer, and the edits have to
        // come before the loop below creates systems from it.
        Quarn3D_ParticleDefinition* d = Quarn3D_FindParticleDefinition(id);
        if (!d) return false;
        d->m_maxParticles = kParticles;
        d->m_burstAmount = kParticles;
        // Updates advance by 0.001, so a period or lifetime of 1e9 would take about 1e12 updates
        // to run out. No second burst and no expiry can change the particle count while the
        // benchmark runs.
        d->m_launchPeriod = 1e9f;
        d->m_launchDelay = 0.0f;
        d->m_lifetime = 1e9f;
        d->m_systemLifetime = 1e9f;
        d->m_alwaysVisible = true;
        d->m_growthRate = 0.0f;
        d->m_sprites = {sprite};
        for (int i = 0; i < kSystems; ++i) {
            // Lays the systems out 20 across and 10 up, 1,500 apart. For i = 57 the column is 17
            // and the row 2, giving x = 25,500 - 15,000 = 10,500 and y = 3,000 - 7,500 = -4,500.
            // The depth of 20,000 stays well inside the far plane of 100,000.
            const Vector3 at{float(i % 20) * 1500.0f - 15000.0f, float(i / 20) * 1500.0f - 7500.0f, 20000.0f};
            handles.push_back(Quarn3D_CreateParticleSystem(id, at, Vector3Zero, {0, 0, 1}, 4.0f));
        }
        // The second update measures the bounds of what the first emitted.
        Quarn3D_UpdateParticleSystems(0.001f);
        Quarn3D_UpdateParticleSystems(0.001f);
        // A system that is missing or only partly filled would make the engine look faster than it
        // is, so any count other than 500 fails the setup.
        for (int32_t h : handles) {
            Quarn3D_ParticleSystem* s = Quarn3D_GetParticleSystem(h);
            if (!s || s->m_count != kParticles) return false;
        }
        return true;
    }
    ~World() {
        Quarn3D_ResetParticleSystemsAndDefinitions();
        // The engine must drop its pointer to the camera before the camera is deleted.
        if (engine) engine->SetCamera(nullptr);
        delete camera;
        ItemCacheClear();
    }
};

void BM_ParticleUpdate(benchmark::State& state) {
    World w;
    if (!w.Open()) {
        state.SkipWithError("no particle world");
        return;
    }
    for (auto _ : state) Quarn3D_UpdateParticleSystems(0.001f);
    state.counters["particles"] = double(kSystems) * kParticles;
}
BENCHMARK(BM_ParticleUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the same records, moved, aged and sized in a plain loop.
void BM_BareParticleLoop(benchmark::State& state) {
    std::vector<Quarn3D_ParticleRecord> records(size_t(kSystems) * kParticles);
    for (size_t i = 0; i < records.size(); ++i) {
        records[i].m_velocity = {float(i % 7), 1.0f, 2.0f};
        records[i].m_life = 1e9f;
        records[i].m_sizeFactor = 1.0f;
    }
    // The same step as the engine's update uses, so both sides integrate equal time per iteration.
    const float dt = 0.001f;
    for (auto _ : state) {
        for (Quarn3D_ParticleRecord& p : records) {
            p.m_position += p.m_velocity * dt;
            p.m_velocity *= 0.999f;
            p.m_age += dt;
            p.m_size = p.m_sizeFactor * 40.0f;
        }
        // Makes the compiler treat the array as used, since nothing else reads the results and the
        // loop could otherwise be optimised away.
        benchmark::DoNotOptimize(records.data());
    }
}
BENCHMARK(BM_BareParticleLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParticleRender(benchmark::State& state) {
    World w;
    if (!w.Open()) {
        state.SkipWithError("no particle world");
        return;
    }
    plat::gfx::Device* dev = plat::gfx::GetD3DDevice();
    dev->BeginScene();
    // One untimed render proves that the draw counter moves. Without this check, systems that were
    // culled or empty would be timed as a very fast frame.
    const uint64_t before = dev->GetDrawCount();
    Quarn3D_RenderParticleSystems();
    if (dev->GetDrawCount() == before) {
        state.SkipWithError("nothing was drawn");
        return;
    }
    for (auto _ : state) {
        Quarn3D_RenderParticleSystems();
        // Waits until GL has finished the work; otherwise the loop would mostly time the queueing
        // of commands.
        glFinish();
    }
    dev->EndScene();
}
BENCHMARK(BM_ParticleRender)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the same number of small quads uploaded and drawn in one call.
void BM_BareGLQuads(benchmark::State& state) {
    World w;
    if (!w.Open()) {
        state.SkipWithError("no particle world");
        return;
    }
    struct V {
        float x, y, z, w;
        uint32_t c;
        float u, v;
    };
    std::vector<V> verts;
    verts.reserve(size_t(kSystems) * kParticles * 6);
    for (int i = 0; i < kSystems * kParticles; ++i) {
        // A grid of 400 by 250 quads over clip space. For i = 401, x = 1/200 - 1 = -0.995 and y =
        // 1/125 - 1 = -0.992. The side of 0.004 is below both steps (0.005 and 0.008), so no two
        // quads overlap.
        const float x = float(i % 400) / 200.0f - 1.0f, y = float(i / 400) / 125.0f - 1.0f, s = 0.004f;
        const V a{x, y, 0, 1, 0xFFFFFFFFu, 0, 0}, b{x + s, y, 0, 1, 0xFFFFFFFFu, 1, 0},
            c{x + s, y + s, 0, 1, 0xFFFFFFFFu, 1, 1}, d{x, y + s, 0, 1, 0xFFFFFFFFu, 0, 1};
        for (const V& v : {a, b, c, a, c, d}) verts.push_back(v);
    }
    // The loop below binds no buffer, program or attributes itself. It relies on the state this
    // object sets up, so the object must be made before the loop and outlive it.
    BenchBareSpriteDraw bare;
    for (auto _ : state) {
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts.size() * sizeof(V)), verts.data(), GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(verts.size()));
        glFinish();
    }
}
BENCHMARK(BM_BareGLQuads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return RunWithRatioPairs(
        argc, argv,
        RatioReporter::Pairs{{"BM_ParticleUpdate/real_time", "BM_BareParticleLoop/real_time"},
                             {"BM_ParticleRender/real_time", "BM_BareGLQuads/real_time"}},
        40);
}
