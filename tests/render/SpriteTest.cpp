// Sprites and the sprite batch drawn on llvmpipe and read back: clipping,
// pixel snapping, padded textures, cross-fades, beams, the batch's ring and
// index patterns, and the packed colour.
#include <cmath>
#include <cstring>

#include "ShaderFixture.h"
#include "render/Quarn3D_QuadBatch.h"
#include "render/Quarn3D_Sprite.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_ZSort.h"
#include "support/ImageFiles.h"

using namespace plat::gfx;
using namespace imagefiles;

namespace {

class SpriteFixture : public ShaderFixture {
protected:
    void TearDown() override {
        Quarn3D_EndSpriteBatch();
        Quarn3D_SetSpriteScreenScale({1.0f, 1.0f});
        Quarn3D_SetSpriteScreenOffset({0.0f, 0.0f});
        if (Quarn3D_TextureMaterial* t = Quarn3D_TranslucentMaterial()) t->m_alpha = 0.5f;
        ShaderFixture::TearDown();
    }
    void Begin() {
        ASSERT_EQ(Dev()->BeginScene(), S_OK);
        Dev()->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
    }
    uint32_t Pixel(int x, int y) { return BackBufferPixel(Dev(), x, y) & 0x00FFFFFFu; }
    static int Channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }
    static void ExpectNear(uint32_t got, uint32_t want, int tolerance, const std::string& what) {
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(Channel(got, shift), Channel(want, shift), tolerance) << what << " channel " << shift;
    }
    // A sprite over the whole of a texture, drawn without filtering.
    Quarn3D_Sprite* MakeSprite(const char* name, const char* texture, uint32_t textureFlags = 0) {
        auto* s = new Quarn3D_Sprite(nullptr, name);
        s->SetTexture(texture, textureFlags);
        s->SetTextureMaterial("nofilter");
        return s;
    }
};

}  // namespace

TEST_F(SpriteFixture, SpriteGridInOneBatchMatchesItsTexture) {
    // Four quadrant colours; nine sprites in a 3 x 3 grid, each 8 x 8.
    const std::vector<uint32_t> texels = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    m_tree.Write("textures/quads.tga", Tga(2, 2, texels));
    Start(64, 48);
    Quarn3D_Sprite* s = MakeSprite("grid", "quads");
    ASSERT_NE(s->GetTexture(), nullptr);
    s->GetTexture()->EnsureLoaded();
    Begin();
    const uint64_t draws = Dev()->GetDrawCount();
    Quarn3D_Sprite::BeginBatch(s);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) s->Draw(4.0f + col * 12.0f, 4.0f + row * 12.0f, 0.0f, 8.0f, 8.0f);
    Quarn3D_EndSpriteBatch();
    EXPECT_EQ(Dev()->GetDrawCount(), draws + 1) << "one draw for the batch";
    // The reference: each cell shows the texture scaled 4x.
    int mismatches = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            uint32_t want = 0;
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 3; ++col) {
                    const int x0 = 4 + col * 12, y0 = 4 + row * 12;
                    if (x >= x0 && x < x0 + 8 && y >= y0 && y < y0 + 8)
                        want = texels[size_t(((y - y0) / 4) * 2 + (x - x0) / 4)] & 0xFFFFFFu;
                }
            const uint32_t got = Pixel(x, y);
            for (int shift : {0, 8, 16})
                if (std::abs(Channel(got, shift) - Channel(want, shift)) > 8) {
                    ++mismatches;
                    break;
                }
        }
    }
    EXPECT_EQ(mismatches, 0);
    Dev()->EndScene();
}

TEST_F(SpriteFixture, ClippingSnappingAndPaddedTextures) {
    m_tree.Write("textures/halves.tga", Tga(2, 1, {0xFFFF0000u, 0xFF0000FFu}));
    std::vector<uint32_t> wide(640);
    for (int i = 0; i < 640; ++i) wide[size_t(i)] = i < 320 ? 0xFFFF0000u : 0xFF00FF00u;
    m_tree.Write("textures/wide.tga", Tga(640, 1, wide));
    Start(64, 48);
    Quarn3D_Sprite* halves = MakeSprite("halves", "halves");
    halves->GetTexture()->EnsureLoaded();

    // Half off the left edge: the right half (blue) is drawn in 0..7.
    Begin();
    halves->Draw(-8.0f, 10.0f, 0.0f, 16.0f, 4.0f);
    ExpectNear(Pixel(1, 11), 0x0000FFu, 2, "left column");
    ExpectNear(Pixel(7, 11), 0x0000FFu, 2, "seventh column");
    EXPECT_EQ(Pixel(8, 11), 0u);
    // Entirely right of or below the viewport: no draw at all.
    const uint64_t draws = Dev()->GetDrawCount();
    halves->Draw(64.0f, 10.0f, 0.0f, 16.0f, 4.0f);
    halves->Draw(10.0f, 48.0f, 0.0f, 16.0f, 4.0f);
    EXPECT_EQ(Dev()->GetDrawCount(), draws);
    Dev()->EndScene();

    // 10.6 snaps to 10.25: pixel 10 is covered, pixel 14 is not.
    Begin();
    halves->m_flags |= Quarn3D_Sprite::kSnapToPixel;
    halves->Draw(10.6f, 20.6f, 0.0f, 4.0f, 4.0f);
    EXPECT_NE(Pixel(10, 21), 0u);
    EXPECT_EQ(Pixel(14, 21), 0u);
    halves->m_flags &= ~Quarn3D_Sprite::kSnapToPixel;
    halves->Draw(30.6f, 20.6f, 0.0f, 4.0f, 4.0f);
    EXPECT_EQ(Pixel(30, 21), 0u) << "unsnapped, pixel 30's centre lies left of 30.6";
    EXPECT_NE(Pixel(34, 21), 0u);
    Dev()->EndScene();

    // A 640-wide texture made to a power of two: u runs over 640 / 1024 of
    // it, so the quad shows the whole image (green at three quarters, not
    // the black padding).
    Quarn3D_Sprite* w = MakeSprite("wide", "wide", Quarn3D_Texture::kPowerOfTwo);
    w->GetTexture()->EnsureLoaded();
    ASSERT_EQ(w->GetTexture()->m_deviceTexture->m_width, 1024);
    Begin();
    w->Draw(0.0f, 0.0f, 0.0f, 64.0f, 4.0f);
    ExpectNear(Pixel(8, 1), 0xFF0000u, 2, "first quarter");
    ExpectNear(Pixel(48, 1), 0x00FF00u, 2, "third quarter");
    ExpectNear(Pixel(62, 1), 0x00FF00u, 2, "right edge");
    Dev()->EndScene();
}

TEST_F(SpriteFixture, BlendedTexturesCrossFadeAndEndOnBeamsDrawNothing) {
    m_tree.Write("textures/red.tga", Tga(1, 1, {0xFFFF0000u}));
    m_tree.Write("textures/green.tga", Tga(1, 1, {0xFF00FF00u}));
    Start(64, 48);
    Quarn3D_TextureMaterial* translucent = Quarn3D_TranslucentMaterial();
    ASSERT_NE(translucent, nullptr);
    translucent->m_alpha = 1.0f;
    Quarn3D_Sprite s(nullptr, "fade");
    s.SetTexture("red", 0);
    s.SetTextureMaterial(translucent);
    s.m_texture.to = Quarn3D_FindOrCreateTexture(nullptr, "green", 0);
    s.m_texture.fraction = 0.3f;
    Matrix44 identity;
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
    // Corners already in clip space (a non-zero depth key: camera space).
    const Vector3 corners[4] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {1, -1, 0.5f}, {-1, -1, 0.5f}};
    Begin();
    // While the depth-sorted batch queues, a blended world quad waits for
    // the transparent flush.
    Quarn3D_ZSort* zsort = m_engine->m_device->m_zSort;
    ASSERT_TRUE(zsort && zsort->IsEnabled());
    const uint64_t queued = Dev()->GetDrawCount();
    s.DrawWorldQuad(identity, corners, 0.5f);
    EXPECT_EQ(Dev()->GetDrawCount(), queued);
    EXPECT_EQ(zsort->GetItemCount(), 2) << "both halves of the cross-fade";
    m_engine->m_device->FlushTransparent(false);
    EXPECT_EQ(zsort->GetItemCount(), 0);
    EXPECT_GT(Dev()->GetDrawCount(), queued);
    Dev()->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
    // Drawn at once with the batch off.
    zsort->SetEnabled(false);
    const uint64_t draws = Dev()->GetDrawCount();
    s.DrawWorldQuad(identity, corners, 0.5f);
    EXPECT_EQ(Dev()->GetDrawCount(), draws + 2) << "drawn twice";
    // Red at 0.7 over black, then green at 0.3 over that.
    const uint32_t got = Pixel(32, 24);
    EXPECT_NEAR(Channel(got, 16), int(255 * 0.7f * 0.7f), 4);
    EXPECT_NEAR(Channel(got, 8), int(255 * 0.3f), 4);
    EXPECT_EQ(s.GetTexture(), Quarn3D_FindTexture(nullptr, "red")) << "the texture is kept";
    EXPECT_EQ(m_engine->m_instanceTranslucent, 0);
    EXPECT_FLOAT_EQ(m_engine->m_instanceOpacity, 1.0f);

    // With "PuntBlend" on, one plain draw.
    g_PuntBlend = 1;
    s.DrawWorldQuad(identity, corners, 0.5f);
    g_PuntBlend = 0;
    EXPECT_EQ(Dev()->GetDrawCount(), draws + 3);

    // A beam along the camera's line of sight has no side vector.
    Quarn3D_Camera camera(nullptr, nullptr, "beamcam");
    camera.SetViewport(Rect2f(0, 0, 64, 48));
    camera.UpdateProjection();
    m_engine->SetCamera(&camera);
    const uint64_t before = Dev()->GetDrawCount();
    s.m_texture.fraction = 0.0f;
    s.DrawBeam({0, 0, 10}, {0, 0, 50}, 2.0f, 2.0f);
    EXPECT_EQ(Dev()->GetDrawCount(), before);
    s.DrawBeam({-5, 0, 20}, {5, 0, 20}, 2.0f, 2.0f);
    EXPECT_EQ(Dev()->GetDrawCount(), before + 1) << "a beam across the view draws";
    m_engine->SetCamera(nullptr);
    zsort->SetEnabled(true);
    Dev()->EndScene();
}

TEST_F(SpriteFixture, BatchRingIndexPatternsAndOversizedPolygons) {
    Start(32, 32);
    Quarn3D_SpriteBatch* batch = Quarn3D_GetSpriteBatch();
    ASSERT_NE(batch, nullptr);
    ASSERT_GT(batch->GetRingLength(), 0);

    // 3 and 4 vertices, then a 5-vertex fan, relative to the pending draw.
    batch->BeginPending();
    ASSERT_NE(batch->Reserve(3), nullptr);
    ASSERT_NE(batch->Reserve(4), nullptr);
    ASSERT_NE(batch->Reserve(5), nullptr);
    const std::vector<uint16_t> want = {0, 1, 2, 3, 4, 5, 3, 5, 6, 7, 8, 9, 7, 9, 10, 7, 10, 11};
    EXPECT_EQ(batch->m_indices, want);
    EXPECT_EQ(batch->m_nextVertex, 12);
    EXPECT_EQ(batch->m_nextIndex, 18);

    // Too large for any buffer: refused and logged, nothing changes.
    EXPECT_EQ(batch->Reserve(0x40000 / 28 + 1), nullptr);
    EXPECT_EQ(batch->Reserve(2), nullptr);
    EXPECT_FALSE(HookRecorder::Errors().empty());
    EXPECT_EQ(batch->m_nextVertex, 12);
    batch->m_vertices.clear();
    batch->m_indices.clear();

    // Filling past 0x3FFFF bytes flushes and moves to the next slot at 0; a
    // ring of one starts the same buffer again.
    for (int ring : {2, 1}) {
        batch->ReleaseBuffers();
        batch->CreateBuffers(Dev(), ring);
        ASSERT_EQ(batch->GetRingLength(), ring);
        ASSERT_EQ(Dev()->BeginScene(), S_OK);
        batch->BeginPending();
        const int quads = 0x3FFFF / 28 / 4;  // 2340 quads fit
        for (int i = 0; i < quads; ++i) {
            Quarn3D_SpriteVertex* v = batch->Reserve(4);
            ASSERT_NE(v, nullptr);
            std::memset(v, 0, 4 * sizeof(*v));
        }
        EXPECT_EQ(batch->m_iCurrentBuffer, 0);
        const uint64_t draws = Dev()->GetDrawCount();
        Quarn3D_SpriteVertex* v = batch->Reserve(4);
        ASSERT_NE(v, nullptr);
        std::memset(v, 0, 4 * sizeof(*v));
        EXPECT_GT(Dev()->GetDrawCount(), draws) << "the full part was drawn";
        EXPECT_EQ(batch->m_iCurrentBuffer, ring == 2 ? 1 : 0);
        EXPECT_EQ(batch->m_nextVertex, 4);
        EXPECT_EQ(batch->m_firstVertex, 0);
        EXPECT_EQ(batch->m_vertices.size(), 4u);
        batch->Flush();
        batch->BeginPending();
        Dev()->EndScene();
    }
}

TEST_F(SpriteFixture, PackedColourClampsAndPixelSizes) {
    Start(32, 32);
    Quarn3D_Sprite s(nullptr, "plain");
    s.SetTextureMaterial("default");
    s.SetColor({2.0f, 0.5f, -1.0f});
    EXPECT_EQ(s.PackedColor(), 0xFFFF7F00u) << "overbright clamps to 255, negative to 0";
    m_engine->m_colorMultiplier = 0.5f;
    s.SetColor({1.0f, 1.0f, 1.0f});
    EXPECT_EQ(s.PackedColor(), 0xFF7F7F7Fu);
    m_engine->m_colorMultiplier = 1.0f;
    s.m_alpha = 0.5f;
    EXPECT_EQ(s.PackedColor() >> 24, 127u);

    // Without a texture the pixel width stays -1.
    s.m_uExtent = 0.5f;
    EXPECT_FLOAT_EQ(s.GetWidth(), -0.5f);
    // With a 100 x 20 texture, its size, which is then stored.
    auto* t = new Quarn3D_Texture(nullptr, nullptr, "hundred", 100, 20, 0, 1);
    s.SetTexture(t);
    EXPECT_FLOAT_EQ(s.GetWidth(), 50.0f);
    EXPECT_EQ(s.GetPixelHeight(), 20);
    EXPECT_EQ(s.m_pixelWidth, 100);
}

TEST_F(SpriteFixture, SortedItemsShareABatchPerTextureAndMaterial) {
    m_tree.Write("textures/red.tga", Tga(1, 1, {0xFFFF0000u}));
    m_tree.Write("textures/green.tga", Tga(1, 1, {0xFF00FF00u}));
    Start(32, 32);
    Quarn3D_Texture* red = Quarn3D_FindOrCreateTexture(nullptr, "red", 0);
    Quarn3D_Texture* green = Quarn3D_FindOrCreateTexture(nullptr, "green", 0);
    const Quarn3D_TextureMaterial* m = Quarn3D_FindTextureMaterial(nullptr, "nofilter");
    auto quad = [](float x0, float x1, Quarn3D_SpriteVertex* v) {
        v[0] = {x0, 1, 0, 1, ~0u, 0, 0};
        v[1] = {x1, 1, 0, 1, ~0u, 1, 0};
        v[2] = {x1, -1, 0, 1, ~0u, 1, 1};
        v[3] = {x0, -1, 0, 1, ~0u, 0, 1};
    };
    Quarn3D_SpriteVertex left[4], middle[4], right[4];
    quad(-1.0f, -0.5f, left);
    quad(-0.5f, 0.0f, middle);
    quad(0.5f, 1.0f, right);
    for (bool batched : {true, false}) {
        SCOPED_TRACE(batched ? "batched" : "one by one");
        Begin();
        const uint64_t draws = Dev()->GetDrawCount();
        {
            Quarn3D_SortedItemDrawer drawer(batched);
            drawer.Draw(red, m, left, 4, false);
            drawer.Draw(red, m, middle, 4, false);
            drawer.Draw(green, m, right, 4, false);
            EXPECT_EQ(drawer.GetDrawnCount(), 3);
        }
        EXPECT_EQ(Dev()->GetDrawCount(), draws + (batched ? 2u : 3u));
        ExpectNear(Pixel(2, 16), 0xFF0000u, 2, "left");
        ExpectNear(Pixel(12, 16), 0xFF0000u, 2, "middle");
        EXPECT_EQ(Pixel(20, 16), 0u);
        ExpectNear(Pixel(28, 16), 0x00FF00u, 2, "right");
        Dev()->EndScene();
    }
}

TEST_F(SpriteFixture, AFilledWorldQuadShowsTheSweptPartClockwiseFromTheTop) {
    m_tree.Write("textures/white.tga", Tga(1, 1, {0xFFFFFFFFu}));
    Start(64, 64);
    Quarn3D_Sprite* s = MakeSprite("fill", "white");
    ASSERT_NE(s->GetTexture(), nullptr);
    s->GetTexture()->EnsureLoaded();
    Matrix44 identity;
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
    // The whole target in clip space, corner 0 at the bottom left as a
    // billboard's.
    const Vector3 corners[4] = {{-1, -1, 0.5f}, {1, -1, 0.5f}, {1, 1, 0.5f}, {-1, 1, 0.5f}};
    Quarn3D_ZSort* zsort = m_engine->m_device->m_zSort;
    ASSERT_NE(zsort, nullptr);
    zsort->SetEnabled(false);
    const struct {
        float fill;
        // Lit pixels of the quadrants: top right, bottom right, bottom left, top left.
        int quadrants[4];
    } cases[] = {
        {0.0f, {0, 0, 0, 0}},           {0.25f, {1024, 0, 0, 0}},         {0.5f, {1024, 1024, 0, 0}},
        {0.625f, {1024, 1024, 512, 0}}, {1.0f, {1024, 1024, 1024, 1024}}, {2.3f, {1024, 1024, 1024, 1024}},
        {-0.4f, {0, 0, 0, 0}},          {std::nanf(""), {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        Begin();
        const uint64_t draws = Dev()->GetDrawCount();
        s->DrawWorldQuad(identity, corners, 0.5f, true, c.fill);
        EXPECT_EQ(Dev()->GetDrawCount() > draws, c.quadrants[0] > 0) << "fill " << c.fill;
        int lit[4] = {};
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const int q = y < 32 ? (x >= 32 ? 0 : 3) : (x >= 32 ? 1 : 2);
                lit[q] += Pixel(x, y) != 0;
            }
        for (int q = 0; q < 4; ++q)
            EXPECT_NEAR(lit[q], c.quadrants[q], 40) << "fill " << c.fill << " quadrant " << q;
        Dev()->EndScene();
    }
    zsort->SetEnabled(true);
}
