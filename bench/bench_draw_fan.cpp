// 1000 textured screen quads drawn one by one through the device's
// DrawTriangleFanUP (material, effect pass, state tables, upload of the
// vertices) against a bare GL loop with one program that uploads and draws
// the same quads, in the same context. Each frame waits for the driver.
#include <epoxy/gl.h>

#include <cstdlib>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "BenchEngine.h"
#include "BenchRatio.h"
#include "core/LFileSystem.h"
#include "platform/PlatGfx.h"
#include "render/Render.h"

namespace {

constexpr int kQuads = 1000;

// Seven four-byte fields without padding, 28 bytes in all. The layout has to stay in step with
// kPosRHWColorTex1, the format named in the draw calls.
struct ScreenVertex {
    float x, y, z, w;
    uint32_t color;
    float u, v;
};

struct Engine : BenchEngine {
    Quarn3D_Texture* texture = nullptr;
    bool Open() {
        // Set before the engine opens, so both benchmarks draw without multisampling.
        settings.m_multisample = 0;
        if (!OpenEngine()) return false;
        texture = new Quarn3D_Texture(nullptr, nullptr, "bench", 64, 64, Quarn3D_Texture::kA8R8G8B8, 1);
        return texture->EnsureLoaded() == 0;
    }
    ~Engine() {}
};

void Quads(ScreenVertex (*out)[4]) {
    for (int i = 0; i < kQuads; ++i) {
        // Forty columns by 25 rows over -1 to 1. Quad 41 starts at (-0.95, -0.92): columns are
        // 0.05 apart, exactly one quad wide, and rows 0.08, which leaves gaps.
        const float x = static_cast<float>(i % 40) / 20.0f - 1.0f,
                    y = static_cast<float>(i / 40) / 12.5f - 1.0f;
        const float s = 0.05f;
        // The corners go round the edge, so a fan of four vertices makes two triangles that fill
        // the quad.
        out[i][0] = {x, y, 0, 1, 0xFFFFFFFFu, 0, 0};
        out[i][1] = {x + s, y, 0, 1, 0xFFFFFFFFu, 1, 0};
        out[i][2] = {x + s, y + s, 0, 1, 0xFFFFFFFFu, 1, 1};
        out[i][3] = {x, y + s, 0, 1, 0xFFFFFFFFu, 0, 1};
    }
}

void BM_DeviceTriangleFans(benchmark::State& state) {
    Engine e;
    if (!e.Open()) {
        state.SkipWithError("no device");
        return;
    }
    // Static because the array takes 112,000 bytes, a lot for the stack.
    static ScreenVertex quads[kQuads][4];
    Quads(quads);
    const Quarn3D_TextureMaterial* material = Quarn3D_FindTextureMaterial(nullptr, "nofilter");
    Quarn3D_Device* d = e.engine->m_device;
    plat::gfx::GetD3DDevice()->BeginScene();
    // One untimed pass proves that every call reaches the driver as a draw, and takes first-use
    // costs out of the timing.
    const uint64_t before = plat::gfx::GetD3DDevice()->GetDrawCount();
    for (int i = 0; i < kQuads; ++i)
        d->DrawTriangleFanUP(quads[i], 4, kPosRHWColorTex1, e.texture, material, 0, nullptr);
    if (plat::gfx::GetD3DDevice()->GetDrawCount() != before + kQuads) {
        state.SkipWithError("the quads were not drawn (no effects in the data folder?)");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kQuads; ++i)
            d->DrawTriangleFanUP(quads[i], 4, kPosRHWColorTex1, e.texture, material, 0, nullptr);
        // Waits until the queued draws are done; otherwise the loop would time little more than
        // their submission.
        glFinish();
    }
    plat::gfx::GetD3DDevice()->EndScene();
    state.counters["quads_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kQuads, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DeviceTriangleFans)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: one program, one texture, the same quads uploaded and drawn.
void BM_BareGLFans(benchmark::State& state) {
    Engine e;
    if (!e.Open()) {
        state.SkipWithError("no device");
        return;
    }
    static ScreenVertex quads[kQuads][4];
    Quads(quads);
    // Made after the engine has opened, since it needs a current GL context. The loop below binds
    // nothing itself and relies on the state set up here.
    BenchBareSpriteDraw bare;
    for (auto _ : state) {
        for (int i = 0; i < kQuads; ++i) {
            // Uploads one quad, 112 bytes, before each draw, to match the device's upload per
            // call.
            glBufferData(GL_ARRAY_BUFFER, sizeof(quads[i]), quads[i], GL_STREAM_DRAW);
            glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        }
        glFinish();
    }
    state.counters["quads_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kQuads, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareGLFans)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// UseRealTime appends /real_time to the registered name, so the baseline has to be named with it.
int main(int argc, char** argv) { return RunWithRatios(argc, argv, "BM_BareGLFans/real_time", 40); }
