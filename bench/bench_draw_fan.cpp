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

struct ScreenVertex {
    float x, y, z, w;
    uint32_t color;
    float u, v;
};

struct Engine : BenchEngine {
    Quarn3D_Texture* texture = nullptr;
    bool Open() {
        settings.m_multisample = 0;
        if (!OpenEngine()) return false;
        texture = new Quarn3D_Texture(nullptr, nullptr, "bench", 64, 64, Quarn3D_Texture::kA8R8G8B8, 1);
        return texture->EnsureLoaded() == 0;
    }
    ~Engine() {}
};

void Quads(ScreenVertex (*out)[4]) {
    for (int i = 0; i < kQuads; ++i) {
        const float x = static_cast<float>(i % 40) / 20.0f - 1.0f,
                    y = static_cast<float>(i / 40) / 12.5f - 1.0f;
        const float s = 0.05f;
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
    static ScreenVertex quads[kQuads][4];
    Quads(quads);
    const Quarn3D_TextureMaterial* material = Quarn3D_FindTextureMaterial(nullptr, "nofilter");
    Quarn3D_Device* d = e.engine->m_device;
    plat::gfx::GetD3DDevice()->BeginScene();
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
    const char* vs =
        "#version 330 core\nlayout(location=0) in vec4 p; layout(location=2) in vec4 c; layout(location=3) "
        "in vec2 t;\n"
        "out vec4 vc; out vec2 vt; void main() { vc = c; vt = t; gl_Position = p; }\n";
    const char* fs =
        "#version 330 core\nuniform sampler2D s; in vec4 vc; in vec2 vt; out vec4 o;\n"
        "void main() { o = vc * texture(s, vt); }\n";
    GLuint prog = BenchProgram(vs, fs);
    GLuint tex = 0, vao = 0, vbo = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    std::vector<uint32_t> texels(64 * 64, 0xFFFFFFFFu);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    BenchSpriteVertexArray(vao, vbo);
    glUseProgram(prog);
    for (auto _ : state) {
        for (int i = 0; i < kQuads; ++i) {
            glBufferData(GL_ARRAY_BUFFER, sizeof(quads[i]), quads[i], GL_STREAM_DRAW);
            glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        }
        glFinish();
    }
    glUseProgram(0);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteTextures(1, &tex);
    glDeleteProgram(prog);
    state.counters["quads_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kQuads, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareGLFans)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv, "BM_BareGLFans/real_time", 40); }
