// A frame of 20,000 batched sprites and 2,000 glyphs of text drawn through
// the sprite batch and a baked font, against a bare GL loop that draws the
// same number of quads from one buffer in one draw. Reports the draw calls
// a frame (the batches) and the time of a frame; each frame waits for the
// driver.
#include <epoxy/gl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BenchEngine.h"
#include "BenchRatio.h"
#include "core/LFileSystem.h"
#include "platform/PlatGfx.h"
#include "render/Quarn3D_Font.h"
#include "render/Quarn3D_Sprite.h"
#include "render/Render.h"

namespace {

// Both benchmarks open an Engine of the same size and submit 20,000 + 20 * 100 = 22,000 quads a
// frame, so their times can be compared directly. BM_SpritesAndText sends them through the sprite
// batch and then the font, and averages the device's draw count over the timed frames.
// BM_BareGLOneDraw builds its vertices once and spends its loop on upload and draw.
constexpr int kSprites = 20000;
constexpr int kGlyphLines = 20;
constexpr int kGlyphsPerLine = 100;

struct Engine : BenchEngine {
    Quarn3D_Texture* texture = nullptr;
    bool Open() {
        // The size and multisampling have to be set before OpenEngine.
        settings.m_width = 1024;
        settings.m_height = 768;
        settings.m_multisample = 0;
        if (!OpenEngine()) return false;
        texture = new Quarn3D_Texture(nullptr, nullptr, "bench", 64, 64, Quarn3D_Texture::kA8R8G8B8, 1);
        // EnsureLoaded reports success as 0.
        return texture->EnsureLoaded() == 0;
    }
    ~Engine() {}
};

std::string Text() {
    std::string text;
    for (int l = 0; l < kGlyphLines; ++l) {
        for (int i = 0; i < kGlyphsPerLine; ++i) text += char('A' + (i + l) % 26);
        text += '\n';
    }
    return text;
}

void BM_SpritesAndText(benchmark::State& state) {
    Engine e;
    if (!e.Open()) {
        state.SkipWithError("no device");
        return;
    }
    Quarn3D_Sprite sprite(nullptr, "bench_sprite");
    sprite.SetTexture(e.texture);
    sprite.SetTextureMaterial("nofilter");
    Quarn3D_Font font("FontFinal4_13.spr");
    if (font.IsEmpty()) {
        state.SkipWithError("no font (the baked fonts in the data folder)");
        return;
    }
    font.m_hScale = font.m_vScale = 1.0f;
    const std::string text = Text();
    plat::gfx::Device* d = plat::gfx::GetD3DDevice();
    auto frame = [&] {
        d->BeginScene();
        Quarn3D_Sprite::BeginBatch(&sprite);
        // 200 columns by 100 rows; the last sprite starts at (995, 693), so the whole grid fits in
        // 1024 x 768.
        for (int i = 0; i < kSprites; ++i)
            sprite.Draw(float(i % 200) * 5.0f, float(i / 200) * 7.0f, 0.0f, 4.0f, 4.0f);
        // The batch is closed before the font prints, which keeps the text out of it.
        Quarn3D_EndSpriteBatch();
        font.PrintInRect(Rect2f(0, 0, 1024, 768), 0, 0.0f, nullptr, "%s", text.c_str());
        d->EndScene();
        glFinish();
    };
    // One untimed frame, so that first-use work stays out of the loop and out of the draw count
    // read next.
    frame();
    const uint64_t before = d->GetDrawCount();
    uint64_t frames = 0;
    for (auto _ : state) {
        frame();
        ++frames;
    }
    state.counters["draws_per_frame"] = frames ? double(d->GetDrawCount() - before) / double(frames) : 0.0;
    state.counters["quads_per_frame"] = double(kSprites + kGlyphLines * kGlyphsPerLine);
}
BENCHMARK(BM_SpritesAndText)->Unit(benchmark::kMillisecond)->UseRealTime();

// Uploaded as raw bytes, 28 per vertex, so the order of the fields must match the attribute layout
// used for the draw.
struct Vertex {
    float x, y, z, w;
    uint32_t color;
    float u, v;
};

// Baseline: the same number of quads, uploaded each frame into one buffer
// and drawn with one indexed draw.
void BM_BareGLOneDraw(benchmark::State& state) {
    Engine e;
    if (!e.Open()) {
        state.SkipWithError("no device");
        return;
    }
    const int quads = kSprites + kGlyphLines * kGlyphsPerLine;
    std::vector<Vertex> vertices;
    // 22,000 quads have 88,000 vertices, more than 16-bit indices can reach.
    std::vector<uint32_t> indices;
    for (int i = 0; i < quads; ++i) {
        // Clip space positions: 200 columns and 110 rows, with the last row at 109 / 60 - 1 =
        // 0.82, so nothing falls outside.
        const float x = float(i % 200) / 100.0f - 1.0f, y = float(i / 200) / 60.0f - 1.0f, s = 0.008f;
        const uint32_t b = uint32_t(vertices.size());
        vertices.push_back({x, y, 0, 1, 0xFFFFFFFFu, 0, 0});
        vertices.push_back({x + s, y, 0, 1, 0xFFFFFFFFu, 1, 0});
        vertices.push_back({x + s, y + s, 0, 1, 0xFFFFFFFFu, 1, 1});
        vertices.push_back({x, y + s, 0, 1, 0xFFFFFFFFu, 0, 1});
        // Two triangles share the four corners; quad 1 gives 4, 5, 6 and 4, 6, 7.
        for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(b + k);
    }
    // Has to come before the index buffer is bound. The loop binds no program, vertex array or
    // vertex buffer itself and draws with what this object leaves bound.
    BenchBareSpriteDraw bare;
    GLuint ibo = 0;
    glGenBuffers(1, &ibo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
    for (auto _ : state) {
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(),
                     GL_STREAM_DRAW);
        glDrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_INT, nullptr);
        glFinish();
    }
    glDeleteBuffers(1, &ibo);
    state.counters["draws_per_frame"] = 1.0;
}
BENCHMARK(BM_BareGLOneDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv, "BM_BareGLOneDraw/real_time", 40); }
