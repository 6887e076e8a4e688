// Device drawing read back from llvmpipe: rectangles, outlines, lines and
// textured fans; the materials' effect names and blending; the cursor.
#include <cmath>
#include <filesystem>

#include "ShaderFixture.h"
#include "support/ImageFiles.h"

using namespace plat::gfx;
using namespace imagefiles;

namespace {

// Each test draws a few shapes into a small llvmpipe back buffer and compares chosen pixels, or
// the platform device's draw count, with values worked out by hand. Art is written into the
// fixture's file tree before Start, drawing takes place between Begin and EndScene, and Pixel
// reads the target while the scene is still open. The cursor tests draw nothing: they route the
// engine's sprite access through hooks to one shared fake sprite, then lock the cursor texture and
// inspect its texels. Flags, hooks and the fake sprite are globals that outlive a test, so they
// are put back afterwards.
struct ScreenVertex {
    // Sixteen bytes of position, four of colour and eight of uv make 28 bytes without padding. The
    // vertex buffer test passes 28 by hand as size and stride, so a new field has to change those
    // numbers too.
    float x, y, z, w;
    uint32_t color;
    float u, v;
};

class DrawFixture : public ShaderFixture {
protected:
    // The flags are restored here as well as in the tests, because a failed ASSERT leaves a test
    // early. The base teardown comes last, since m_engine is still written to before it; the
    // pointer is null if no engine was made.
    void TearDown() override {
        g_DisableTriangleFan = 0;
        g_bUseAnisotropicFiltering = 1;
        if (m_engine) m_engine->m_instanceTranslucent = 0;
        ShaderFixture::TearDown();
    }
    // Clears to opaque black, so an untouched pixel reads as 0 once Pixel has masked it. A failed
    // ASSERT here returns from this helper only; the calling test goes on.
    void Begin() {
        ASSERT_EQ(Dev()->BeginScene(), S_OK);
        Dev()->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
    }
    // Drops the alpha byte, so expected values are written as 0xRRGGBB whatever alpha the draw
    // left in the target.
    uint32_t Pixel(int x, int y) { return BackBufferPixel(Dev(), x, y) & 0x00FFFFFFu; }
    // Shift 16 gives red, 8 green and 0 blue: Channel(0xFF8000, 8) is 0x80, or 128.
    static int Channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }
    // The engine's device wrapper, whose drawing is under test. Dev() is the platform device
    // beneath it, where scenes are opened and draws are counted.
    Quarn3D_Device* D() { return m_engine->m_device; }
};

}  // namespace

TEST_F(DrawFixture, FilledRectanglesOpaqueTranslucentAndOutsideTheViewport) {
    Start(64, 48);
    Begin();
    // The rectangle is x, y, width, height, so it covers columns 8 to 23 and rows 8 to 15. The
    // probes take two opposite corners just inside and their neighbours just outside, which
    // catches an error of one pixel on each side.
    D()->FillRect({8, 8, 16, 8}, {1, 0, 0}, 1.0f);
    EXPECT_EQ(Pixel(8, 8), 0xFF0000u);
    EXPECT_EQ(Pixel(23, 15), 0xFF0000u);
    EXPECT_EQ(Pixel(7, 8), 0u);
    EXPECT_EQ(Pixel(24, 15), 0u);
    EXPECT_EQ(Pixel(8, 16), 0u) << "y grows downwards";
    EXPECT_EQ(Pixel(8, 7), 0u);

    // Half alpha over black, with the translucent material's own value kept.
    Quarn3D_TextureMaterial* translucent = Quarn3D_TranslucentMaterial();
    // Set to 0.25, which differs from the 0.5 passed to FillRect, so that a call that left its own
    // alpha in this shared material would show. White at 0.5 over black is 127.5 a channel, hence
    // 128 with a tolerance of 2.
    translucent->m_alpha = 0.25f;
    D()->FillRect({30, 20, 10, 10}, {1, 1, 1}, 0.5f);
    EXPECT_FLOAT_EQ(translucent->m_alpha, 0.25f);
    const uint32_t half = Pixel(35, 25);
    for (int shift : {0, 8, 16}) EXPECT_NEAR(Channel(half, shift), 128, 2) << shift;
    translucent->m_alpha = 0.5f;

    // Clipped to the viewport; nothing at all outside it.
    const uint64_t draws = Dev()->GetDrawCount();
    // The first rectangle starts beyond the 64 x 48 target and the second ends at x = -10. The
    // draw count must stand still: a black pixel alone could not tell a skipped draw from a
    // clipped one.
    D()->FillRect({100, 100, 10, 10}, {0, 1, 0}, 1.0f);
    D()->FillRect({-20, 0, 10, 10}, {0, 1, 0}, 1.0f);
    EXPECT_EQ(Dev()->GetDrawCount(), draws);
    // Reaches to x = 70 and y = 50, so only columns 60 to 63 and rows 40 to 47 remain. The probe
    // is the last pixel of the target.
    D()->FillRect({60, 40, 10, 10}, {0, 1, 0}, 1.0f);
    EXPECT_EQ(Pixel(63, 47), 0x00FF00u);
    Dev()->EndScene();
}

TEST_F(DrawFixture, OutlinesAndScreenLines) {
    Start(64, 48);
    Begin();
    // Half coordinates put the lines on pixel centres, so rounding can't move them to a neighbour.
    // The far edges lie at 10.5 + 20 = 30.5 and 10.5 + 10 = 20.5, that is column 30 and row 20.
    D()->DrawRectOutline({10.5f, 10.5f, 20, 10}, {0, 1, 0});
    EXPECT_EQ(Pixel(20, 10), 0x00FF00u) << "top edge";
    EXPECT_EQ(Pixel(20, 20), 0x00FF00u) << "bottom edge";
    EXPECT_EQ(Pixel(10, 15), 0x00FF00u) << "left edge";
    EXPECT_EQ(Pixel(30, 15), 0x00FF00u) << "right edge";
    EXPECT_EQ(Pixel(20, 15), 0u) << "not filled";

    // Three points make two joined segments, along row 40 and then up column 50. A strip closed
    // back to its start would cross x = 25.5 at about y = 35.7, so the black pixel at (25, 35)
    // also shows that the strip stays open.
    const float points[3][4] = {{2.5f, 40.5f, 0, 0}, {50.5f, 40.5f, 0, 0}, {50.5f, 30.5f, 0, 0}};
    D()->DrawScreenLines(points, {1, 1, 0}, 3);
    EXPECT_EQ(Pixel(25, 40), 0xFFFF00u);
    EXPECT_EQ(Pixel(50, 35), 0xFFFF00u);
    EXPECT_EQ(Pixel(25, 35), 0u);
    // One point is no line, two vertices no fan.
    const uint64_t draws = Dev()->GetDrawCount();
    D()->DrawScreenLines(points, {1, 1, 1}, 1);
    const ScreenVertex two[2] = {{-1, -1, 0, 1, ~0u, 0, 0}, {1, 1, 0, 1, ~0u, 0, 0}};
    D()->DrawTriangleFanUP(two, 2, kPosRHWColorTex1, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(Dev()->GetDrawCount(), draws);
    Dev()->EndScene();
}

// A missing "pixel" is looked for once per engine, not at every line draw.
TEST_F(DrawFixture, ScreenLinesAskForAMissingPixelTextureOnce) {
    // Removed before Start, so the engine has no chance to load the texture before the first line
    // draw asks for it.
    std::filesystem::remove(m_tree.Root() / "textures" / "pixel.tga");
    Start(64, 48);
    Begin();
    const float points[2][4] = {{2.5f, 40.5f, 0, 0}, {50.5f, 40.5f, 0, 0}};
    D()->DrawScreenLines(points, {1, 1, 0}, 2);
    EXPECT_EQ(Quarn3D_FindTexture(nullptr, "pixel"), nullptr);
    // The file appearing later is not picked up: nothing asks again.
    m_tree.Write("textures/pixel.tga", Tga(1, 1, {0xFFFFFFFFu}));
    // Mounted again after the write, so that the null below means no second search was made, and
    // not that the tree's file list was out of date.
    m_tree.Mount();
    D()->DrawScreenLines(points, {1, 1, 0}, 2);
    EXPECT_EQ(Quarn3D_FindTexture(nullptr, "pixel"), nullptr);
    Dev()->EndScene();
}

TEST_F(DrawFixture, TexturedFansOfDxt1AndPngMatchTheirTexels) {
    // DXT1: red | blue blocks; PNG: four quadrant colours.
    m_tree.Write("textures/blocks.dds", DdsHeader(8, 4, 1, FMT_DXT1) + Dxt1Block(0xF800) + Dxt1Block(0x001F));
    m_tree.Write("textures/quads.png",
                 Png(2, 2, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu}, false));
    Start(64, 48);
    Quarn3D_TextureMaterial* nofilter = Quarn3D_FindTextureMaterial(nullptr, "nofilter");
    ASSERT_NE(nofilter, nullptr);
    // A fan over the whole target in clip coordinates, where y = 1 is the top. The uv origin sits
    // at the top left corner, so the first row of texels appears at the top of the screen.
    const ScreenVertex quad[4] = {{-1, 1, 0, 1, ~0u, 0, 0},
                                  {1, 1, 0, 1, ~0u, 1, 0},
                                  {1, -1, 0, 1, ~0u, 1, 1},
                                  {-1, -1, 0, 1, ~0u, 0, 1}};
    // Probes lie well inside the texels. On the 64 pixel width x = 10 gives u = 10.5 / 64 = 0.16
    // and x = 50 gives 0.79: left and right texel of quads, and texels 1 and 6 of the 8 wide
    // blocks, one in each DXT1 block.
    struct Case {
        const char* name;
        int x, y;
        uint32_t want;
    } cases[] = {{"blocks", 10, 24, 0xFF0000u}, {"blocks", 50, 24, 0x0000FFu}, {"quads", 10, 10, 0xFF0000u},
                 {"quads", 50, 10, 0x00FF00u},  {"quads", 10, 40, 0x0000FFu},  {"quads", 50, 40, 0xFFFFFFu}};
    for (const Case& c : cases) {
        Begin();
        Quarn3D_Texture* t = Quarn3D_FindOrCreateTexture(nullptr, c.name, 0);
        ASSERT_NE(t, nullptr);
        D()->DrawTriangleFanUP(quad, 4, kPosRHWColorTex1, t, nofilter, 0, nullptr);
        const uint32_t got = Pixel(c.x, c.y);
        // Compared channel by channel, since a difference of 1 in red is 65536 in the packed value
        // and no single tolerance would fit.
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(Channel(got, shift), Channel(c.want, shift), 2)
                << c.name << " at " << c.x << ", " << c.y;
        Dev()->EndScene();
    }
}

TEST_F(DrawFixture, DisableTriangleFanSuppressesOnlyDrawPrimitive) {
    Start(32, 32);
    Begin();
    // Room for three ScreenVertex records, 84 bytes, which is exactly what the memcpy of tri
    // fills.
    VertexBuffer* vb = D()->CreateStaticVertexBuffer(3 * 28);
    ASSERT_NE(vb, nullptr);
    void* bytes = nullptr;
    vb->Lock(0, 0, &bytes, 0);
    // Covers the half of the target above the diagonal from bottom left to top right. Pixel (2,
    // 20), probed at the end, is inside it and outside the 4 x 4 rectangle drawn in between, so
    // only this triangle can make it white.
    const ScreenVertex tri[3] = {
        {-1, 1, 0, 1, ~0u, 0, 0}, {1, 1, 0, 1, ~0u, 0, 0}, {-1, -1, 0, 1, ~0u, 0, 0}};
    std::memcpy(bytes, tri, sizeof(tri));
    vb->Unlock();
    Dev()->SetStreamSource(0, vb, 0, 28);
    Quarn3D_Effect* fx = Quarn3D_GetScreenGeometryEffect();
    Dev()->SetVertexDeclaration(Quarn3D_GetVertexDeclaration(kPosRHWColorTex1));
    g_DisableTriangleFan = 1;
    // The platform count tells whether a call got through: unchanged after the suppressed
    // DrawPrimitive, one more after FillRect, two more once the flag is cleared.
    const uint64_t before = Dev()->GetDrawCount();
    fx->Begin();
    fx->BeginPass(0);
    D()->DrawPrimitive(0, 1);
    fx->EndPass();
    fx->End();
    EXPECT_EQ(Dev()->GetDrawCount(), before);
    D()->FillRect({0, 0, 4, 4}, {1, 1, 1}, 1.0f);
    EXPECT_EQ(Dev()->GetDrawCount(), before + 1) << "fans still draw";
    g_DisableTriangleFan = 0;
    // Stream and declaration are not set again after FillRect, so this draw also depends on them
    // still being in force.
    fx->Begin();
    fx->BeginPass(0);
    D()->DrawPrimitive(0, 1);
    fx->EndPass();
    fx->End();
    EXPECT_EQ(Dev()->GetDrawCount(), before + 2);
    EXPECT_EQ(Pixel(2, 20), 0xFFFFFFu);
    // The buffer is unbound before the test gives up its reference, so no later draw can read from
    // it through stream 0.
    Dev()->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
    Dev()->EndScene();
}

TEST_F(DrawFixture, MaterialsNameTheirEffectsAndBlend) {
    Start(16, 16);
    // One texture serves for each map in turn, because the effect name depends here on which slots
    // are filled and not on what they hold.
    Quarn3D_Texture* t = new Quarn3D_Texture(nullptr, nullptr, "t", 2, 2, 0, 1);
    Quarn3D_TextureMaterial* m = Quarn3D_DefaultMaterial();
    ASSERT_NE(m, nullptr);
    // Ordered by the bits of the loop index: bit 0 adds bump, bit 1 specular, bit 2 detail. For i
    // = 5 the normal and detail maps are set, which gives names[5], "diffusebumpdetail".
    // Reordering the table breaks that match.
    const char* const names[8] = {
        "diffuse",       "diffusebump",       "diffusespecular",       "diffusebumpspecular",
        "diffusedetail", "diffusebumpdetail", "diffusespeculardetail", "diffusebumpspeculardetail"};
    for (int i = 0; i < 8; ++i) {
        Quarn3D_TextureSet set;
        set.m_diffuse = t;
        set.m_normal = (i & 1) ? t : nullptr;
        set.m_specular = (i & 2) ? t : nullptr;
        set.m_detail = (i & 4) ? t : nullptr;
        EXPECT_STREQ(m->GetEffectName(set, 0, true), names[i]);
    }
    Quarn3D_TextureSet set;
    // Normal and specular are both present here. Forbidding bump drops only the bump part of the
    // name; an empty set still yields "diffuse"; and in the glow pass these maps don't count, only
    // the presence of a glow texture.
    set.m_diffuse = set.m_normal = set.m_specular = t;
    EXPECT_STREQ(m->GetEffectName(set, 0, false), "diffusespecular") << "bump not allowed";
    EXPECT_STREQ(m->GetEffectName(Quarn3D_TextureSet{}, 0, true), "diffuse");
    EXPECT_STREQ(m->GetEffectName(set, Quarn3D_TextureMaterial::kDrawGlowPass, true), "blackzfill");
    set.m_glow = t;
    EXPECT_STREQ(m->GetEffectName(set, Quarn3D_TextureMaterial::kDrawGlowPass, true), "glow");

    // The 23 built-ins and their alpha values.
    const char* const all[] = {
        "default",    "opaque",      "bink",       "nofilter",  "additive",         "alpha_additive",
        "add_nomipf", "translucent", "atmosphere", "fog",       "alphathreshold",   "wireframe",
        "interface",  "font",        "fontScaled", "cursor",    "cursorScaled",     "corona",
        "cloaked",    "wormhole",    "alpha",      "alpha_nof", "self_illuminating"};
    for (const char* name : all) {
        Quarn3D_TextureMaterial* b = Quarn3D_FindTextureMaterial(nullptr, name);
        ASSERT_NE(b, nullptr) << name;
        // Fog and translucent are the two exceptions to full alpha. The names are compared with
        // strcmp because comparing the pointers would not compare the text.
        const float want = std::strcmp(name, "fog") == 0           ? 0.7f
                           : std::strcmp(name, "translucent") == 0 ? 0.5f
                                                                   : 1.0f;
        EXPECT_NEAR(b->m_alpha, want, 1e-6) << name;
    }
    EXPECT_EQ(Quarn3D_FindTextureMaterial(nullptr, "wireframe")->m_fillMode, 2);
    EXPECT_EQ(Quarn3D_AlphaThresholdMaterial()->m_flags, 1);
    // None of the numbers passed is 1, so the 1 read back is the constructor's own replacement for
    // a code it rejects.
    EXPECT_EQ(Quarn3D_TextureMaterial(nullptr, "odd", 3, 0, 3, 2, 12, 0, 0).m_sourceBlend, 1)
        << "bad blend codes";

    // The glow pass without a glow texture sets glow factor 0; a translucent
    // instance draws one / zero as source alpha / inverse source alpha.
    Quarn3D_Effect* glow = Quarn3D_AcquireEffect("glow");
    // Checked first, since the handle for the glow factor is used below and means something only
    // if the effect has that parameter.
    ASSERT_TRUE(glow->Uses(kEP_GlowFactor));
    Quarn3D_TextureSet plain;
    plain.m_diffuse = t;
    m->Apply(glow, plain, Quarn3D_TextureMaterial::kDrawGlowPass);
    // Starts at 1 so that a GetFloat that wrote nothing would fail the comparison with 0.
    float factor = 1.0f;
    glow->m_dxEffect->GetFloat(glow->m_handles[kEP_GlowFactor], &factor);
    EXPECT_EQ(factor, 0.0f);
    // Row 1 of m_overrides holds the source blend and row 2 the destination blend, with the value
    // in column 1; the checks on fx below read the same places.
    EXPECT_EQ(glow->m_overrides[2][1], uint32_t{BLEND_ONE}) << "destination one without flag 8";
    Quarn3D_Effect* fx = Quarn3D_AcquireEffect("screengeometry");
    // The flag belongs to the engine and not to the material, so the default material m, otherwise
    // unchanged, now blends by source alpha.
    m_engine->m_instanceTranslucent = 1;
    Quarn3D_ApplyMaterialBlend(fx, m);
    EXPECT_EQ(fx->m_overrides[1][1], uint32_t{BLEND_SRCALPHA});
    EXPECT_EQ(fx->m_overrides[2][1], uint32_t{BLEND_INVSRCALPHA});
    m_engine->m_instanceTranslucent = 0;
    // Anisotropic filtering switched off becomes linear.
    g_bUseAnisotropicFiltering = 0;
    Quarn3D_ApplyMaterialFilters(fx, m);
    int minFilter = 0, mipFilter = 0;
    fx->m_dxEffect->GetInt(fx->m_handles[kEP_MinFilter], &minFilter);
    fx->m_dxEffect->GetInt(fx->m_handles[kEP_MipFilter], &mipFilter);
    EXPECT_EQ(minFilter, int{TEXF_LINEAR});
    EXPECT_EQ(mipFilter, int{TEXF_LINEAR});
    // Value mappings.
    EXPECT_EQ(Quarn3D_DepthCompareToD3D(3), uint32_t{CMP_LESSEQUAL});
    EXPECT_EQ(Quarn3D_DepthCompareToD3D(4), uint32_t{CMP_GREATER});
    EXPECT_EQ(Quarn3D_BlendToD3D(12), uint32_t{BLEND_ZERO});
    // Code 3 is clamp, the value the cursor test expects in m_addressU of the cursor's texture.
    EXPECT_EQ(Quarn3D_AddressToD3D(3), uint32_t{TADDRESS_CLAMP});
    EXPECT_EQ(Quarn3D_AddressToD3D(9), uint32_t{TADDRESS_WRAP});
    EXPECT_EQ(Quarn3D_FilterToD3D(7), uint32_t{TEXF_POINT});
}

namespace {

// A plain record passed off as a Quarn3D_Sprite by a cast. That holds only while the pointer is
// treated as an opaque token and its contents are reached through the hooks, so a cursor test has
// to install them before SetCursor.
struct FakeSprite {
    Quarn3D_Texture* texture = nullptr;
    Quarn3D_TextureMaterial* material = nullptr;
    // Counts GetCursorSprite calls, which is how the tests see whether SetCursor rebuilt the
    // cursor or returned early.
    int asked = 0;
};
FakeSprite s_sprite;

// Hands out the shared fake sprite with a reference size chosen by the test. The size starts at 0
// x 0, for which the scale is 1.
class FakeCursor : public Quarn3D_Cursor {
public:
    int refW = 0, refH = 0;
    Quarn3D_Sprite* GetCursorSprite(int, int, int* w, int* h) override {
        ++s_sprite.asked;
        *w = refW;
        *h = refH;
        return reinterpret_cast<Quarn3D_Sprite*>(&s_sprite);
    }
};

FakeSprite* Fake(Quarn3D_Sprite* s) { return reinterpret_cast<FakeSprite*>(s); }

}  // namespace

TEST_F(DrawFixture, CursorScaleAndItsOwnTexture) {
    m_tree.Write("textures/arrow.tga", Tga(2, 2, {0xFFFF0000u, 0x00000000u, 0xFF00FF00u, 0xFF0000FFu}));
    Start(64, 48);
    Quarn3D_CursorSpriteHooks hooks;
    hooks.getTexture = [](Quarn3D_Sprite* s) { return Fake(s)->texture; };
    hooks.setTexture = [](Quarn3D_Sprite* s, Quarn3D_Texture* t) { Fake(s)->texture = t; };
    hooks.setMaterial = [](Quarn3D_Sprite* s, Quarn3D_TextureMaterial* m) { Fake(s)->material = m; };
    Quarn3D_SetCursorSpriteHooks(hooks);
    s_sprite = FakeSprite{};
    // The alpha flag matters for this art, as its second texel is fully transparent.
    s_sprite.texture = Quarn3D_FindOrCreateTexture(nullptr, "arrow", Quarn3D_Texture::kNeedsAlpha);
    FakeCursor cursor;
    // The horizontal scale is the target width over the reference width, 64 / 32 = 2. A scale
    // other than 1 on either axis selects "cursorScaled"; with 64 x 48 further down both are 1 and
    // "cursor" is used.
    cursor.refW = 32;
    cursor.refH = 0;  // no reference height: scale 1
    D()->SetCursor(&cursor, false);
    EXPECT_FLOAT_EQ(D()->m_cursorScaleX, 2.0f);
    EXPECT_FLOAT_EQ(D()->m_cursorScaleY, 1.0f);
    ASSERT_NE(D()->m_cursorTexture, nullptr);
    EXPECT_STREQ(D()->m_cursorTexture->GetName(), "cursor_sprite_texture");
    EXPECT_EQ(D()->m_cursorTexture->m_addressU, 3);
    EXPECT_EQ(s_sprite.material, Quarn3D_FindTextureMaterial(nullptr, "cursorScaled"));
    // The sprite's pixels were copied into the cursor texture.
    int pitch = 0;
    const auto* bits = static_cast<const uint8_t*>(D()->m_cursorTexture->Lock(&pitch, 0, 0));
    ASSERT_NE(bits, nullptr);
    const int format = D()->m_cursorTexture->m_deviceTexture->m_format;
    uint32_t v = 0;
    // Reads the first texel of the second row, which is green in the art. Only as many bytes as
    // the format has are copied, into a zeroed value, so a 16 bit format works too; this must
    // happen before Unlock ends the use of bits.
    std::memcpy(&v, bits + pitch, static_cast<size_t>(Quarn3D_BytesPerPixel(format)));
    D()->m_cursorTexture->Unlock();
    // The mask keeps the top four bits of each channel, so a format with only four bits a channel
    // passes: 0xFF00FF00 becomes 0xF000F000.
    EXPECT_EQ(Quarn3D_TranslatePixel(v, format, kQ3DFmt_A8R8G8B8) & 0xF0F0F0F0u, 0xF000F000u);
    // The same source again changes nothing; forced, it is rebuilt.
    D()->SetCursor(&cursor, false);
    EXPECT_EQ(s_sprite.asked, 1);
    cursor.refW = 64;
    cursor.refH = 48;
    D()->SetCursor(&cursor, true);
    EXPECT_EQ(s_sprite.asked, 2);
    EXPECT_EQ(s_sprite.material, Quarn3D_FindTextureMaterial(nullptr, "cursor")) << "scale exactly 1";
    // Detaches the cursor while it still exists, since it lives on this test's stack; the hooks,
    // which are global, are reset after that.
    D()->SetCursor(nullptr, false);
    EXPECT_EQ(D()->m_cursorTexture, nullptr);
    Quarn3D_SetCursorSpriteHooks(Quarn3D_CursorSpriteHooks{});
}

// A cursor whose art is a block-format texture: equal formats copy block
// rows, a plain destination is decoded; neither reads or writes past a
// level.
TEST_F(DrawFixture, ABlockFormatCursorCopiesBlockRowsAndDecodesIntoAPlainFormat) {
    std::string blocks = DdsHeader(8, 8, 1, FMT_DXT1);
    // An 8 x 8 DXT1 level is two rows of two blocks at 8 bytes each, 32 bytes in all. Even blocks
    // are red and odd ones blue, so the left half is red and the right half blue.
    for (int i = 0; i < 4; ++i) blocks += Dxt1Block(i % 2 ? 0x001F : 0xF800);
    m_tree.Write("textures/dxtcursor.dds", blocks);
    // The destination starts as 32 zero bytes, so a copy that did nothing, or stopped after the
    // first row of blocks, can't pass.
    m_tree.Write("textures/dxtother.dds", DdsHeader(8, 8, 1, FMT_DXT1) + std::string(32, '\0'));
    Start(64, 48);
    Quarn3D_Texture* src = Quarn3D_FindOrCreateTexture(nullptr, "dxtcursor", 0);
    Quarn3D_Texture* dst = Quarn3D_FindOrCreateTexture(nullptr, "dxtother", 0);
    ASSERT_NE(src, nullptr);
    ASSERT_NE(dst, nullptr);
    src->EnsureLoaded();
    dst->EnsureLoaded();
    ASSERT_EQ(src->m_deviceTexture->m_format, kQ3DFmt_DXT1);
    ASSERT_EQ(dst->CopyPixelsFrom(src, 0), 0);
    int sp = 0, dp = 0;
    const auto* s = static_cast<const uint8_t*>(src->Lock(&sp, 0, 0));
    ASSERT_NE(s, nullptr);
    // Both rows are copied into strings so that src can be unlocked before dst is locked. For a
    // block format the pitch steps over a row of blocks, here 2 x 8 = 16 bytes of data, and not
    // over a row of texels.
    const std::string first(reinterpret_cast<const char*>(s), 16),
        second(reinterpret_cast<const char*>(s + sp), 16);
    src->Unlock();
    const auto* d = static_cast<const uint8_t*>(dst->Lock(&dp, 0, 0));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d), 16), first);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + dp), 16), second) << "the second row of blocks";
    dst->Unlock();
    // A plain destination gets the decoded texels: red blocks on the left,
    // blue on the right.
    auto* plain = new Quarn3D_Texture(nullptr, nullptr, "plain", 8, 8, Quarn3D_Texture::kA8R8G8B8, 1);
    ASSERT_EQ(plain->CopyPixelsFrom(src, 0), 0);
    const auto* p = static_cast<const uint8_t*>(plain->Lock(&dp, 0, 0));
    ASSERT_NE(p, nullptr);
    const int pf = plain->m_deviceTexture->m_format, pb = Quarn3D_BytesPerPixel(pf);
    // Reads through p, so it may be called only until plain is unlocked. The pitch in dp is by now
    // that of plain, set by the Lock above.
    auto at = [&](int x, int y) {
        uint32_t v = 0;
        std::memcpy(&v, p + y * dp + x * pb, static_cast<size_t>(pb));
        return Quarn3D_TranslatePixel(v, pf, kQ3DFmt_A8R8G8B8);
    };
    // The three probes fall in different blocks: (1, 1) in the first, (6, 2) to its right and (2,
    // 6) in the second row.
    EXPECT_EQ(at(1, 1), 0xFFFF0000u);
    EXPECT_EQ(at(6, 2), 0xFF0000FFu);
    EXPECT_EQ(at(2, 6), 0xFFFF0000u);
    plain->Unlock();
}

// A DXT5 sprite as the software cursor: its copy is decoded, so the cursor
// texture holds the art, not nothing.
TEST_F(DrawFixture, ADxt5CursorIsDecodedIntoTheCursorTexture) {
    std::string blocks = DdsHeader(8, 8, 1, FMT_DXT5);
    // Alpha 255 throughout, colour pure red (0xF800) throughout.
    const std::string block = std::string("\xff\xff", 2) + std::string(6, '\0') + Dxt1Block(0xF800);
    // A DXT5 block is 16 bytes, eight of alpha followed by a colour block like DXT1's. Both alpha
    // end points are 255 and the zero indices pick the first, so each texel is opaque.
    for (int i = 0; i < 4; ++i) blocks += block;
    m_tree.Write("textures/dxt5cursor.dds", blocks);
    Start(64, 48);
    Quarn3D_CursorSpriteHooks hooks;
    // The other two hooks stay at their defaults, so SetCursor also runs here without setters for
    // texture and material.
    hooks.getTexture = [](Quarn3D_Sprite* s) { return Fake(s)->texture; };
    Quarn3D_SetCursorSpriteHooks(hooks);
    s_sprite = FakeSprite{};
    s_sprite.texture = Quarn3D_FindOrCreateTexture(nullptr, "dxt5cursor", 0);
    ASSERT_NE(s_sprite.texture, nullptr);
    s_sprite.texture->EnsureLoaded();
    ASSERT_EQ(s_sprite.texture->m_deviceTexture->m_format, kQ3DFmt_DXT5);
    FakeCursor cursor;
    D()->SetCursor(&cursor, false);
    ASSERT_NE(D()->m_cursorTexture, nullptr);
    int pitch = 0;
    const auto* bits = static_cast<const uint8_t*>(D()->m_cursorTexture->Lock(&pitch, 0, 0));
    ASSERT_NE(bits, nullptr);
    const int format = D()->m_cursorTexture->m_deviceTexture->m_format;
    uint32_t v = 0;
    // Texel (5, 5) belongs to the fourth block, so the whole level has to be decoded, not just its
    // first block. Opaque red masks to 0xF0F00000, while an empty texture would give 0.
    std::memcpy(&v, bits + 5 * pitch + 5 * Quarn3D_BytesPerPixel(format),
                static_cast<size_t>(Quarn3D_BytesPerPixel(format)));
    D()->m_cursorTexture->Unlock();
    EXPECT_EQ(Quarn3D_TranslatePixel(v, format, kQ3DFmt_A8R8G8B8) & 0xF0F0F0F0u, 0xF0F00000u);
    D()->SetCursor(nullptr, false);
    Quarn3D_SetCursorSpriteHooks(Quarn3D_CursorSpriteHooks{});
}

// A filled rectangle drawn after a textured fan is its own colour: it
// samples the white texel, not the texture the fan left bound.
TEST_F(DrawFixture, AFilledRectangleAfterATexturedFanKeepsItsColour) {
    m_tree.Write("textures/black.tga", Tga(1, 1, {0xFF000000u}));
    Start(64, 48);
    Begin();
    const ScreenVertex quad[4] = {{-1, 1, 0, 1, ~0u, 0, 0},
                                  {1, 1, 0, 1, ~0u, 1, 0},
                                  {1, -1, 0, 1, ~0u, 1, 1},
                                  {-1, -1, 0, 1, ~0u, 0, 1}};
    D()->DrawTriangleFanUP(quad, 4, kPosRHWColorTex1, Quarn3D_FindOrCreateTexture(nullptr, "black", 0),
                           Quarn3D_FindTextureMaterial(nullptr, "nofilter"), 0, nullptr);
    // White multiplied by the fan's black texel would come out black, the colour already on the
    // target, so a white pixel proves that the black texture was not sampled.
    D()->FillRect({8, 8, 16, 8}, {1, 1, 1}, 1.0f);
    EXPECT_EQ(Pixel(12, 12), 0xFFFFFFu);
    Dev()->EndScene();
}

// Device loss drops the cursor's texture; the reset sets the same source
// again, forced, and makes a new texture for the new device.
TEST_F(DrawFixture, TheCursorIsDroppedAtLossAndSetAgainAtReset) {
    m_tree.Write("textures/arrow.tga", Tga(2, 2, {0xFFFF0000u, 0x00000000u, 0xFF00FF00u, 0xFF0000FFu}));
    Start(64, 48);
    Quarn3D_CursorSpriteHooks hooks;
    hooks.getTexture = [](Quarn3D_Sprite* s) { return Fake(s)->texture; };
    hooks.setTexture = [](Quarn3D_Sprite* s, Quarn3D_Texture* t) { Fake(s)->texture = t; };
    Quarn3D_SetCursorSpriteHooks(hooks);
    s_sprite = FakeSprite{};
    s_sprite.texture = Quarn3D_FindOrCreateTexture(nullptr, "arrow", Quarn3D_Texture::kNeedsAlpha);
    FakeCursor cursor;
    D()->SetCursor(&cursor, false);
    ASSERT_NE(D()->m_cursorTexture, nullptr);
    // The two steps are called directly, with no real device loss. The drop clears the source as
    // well as the texture, so the restore has to know the cursor from elsewhere.
    D()->DropCursorForLoss();
    EXPECT_EQ(D()->m_cursorTexture, nullptr);
    EXPECT_EQ(D()->m_cursorSource, nullptr);
    D()->RestoreCursorAfterReset();
    EXPECT_EQ(D()->m_cursorSource, &cursor);
    EXPECT_NE(D()->m_cursorTexture, nullptr);
    // One request came from SetCursor and one from the restore, so the sprite was really read
    // again.
    EXPECT_EQ(s_sprite.asked, 2);
    D()->SetCursor(nullptr, true);
    Quarn3D_SetCursorSpriteHooks(Quarn3D_CursorSpriteHooks{});
}
