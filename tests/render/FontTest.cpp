// Bitmap fonts on the baked starter fonts: a line of text drawn on llvmpipe
// against a reference composed from the page texture, one draw per page,
// carets, wrapping, alignment, the text buffer's cut, glyph codes, and the
// font sets' choice by screen size.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ShaderFixture.h"
#include "support/ImageFiles.h"
#include "render/FontSets.h"
#include "render/Quarn3D_Font.h"
#include "render/Quarn3D_Sprite.h"
#include "scene/Quarn3D_Camera.h"

using namespace plat::gfx;

namespace {

struct TgaImage {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
};

TgaImage ReadTga(const std::string& bytes) {
    TgaImage t;
    if (bytes.size() < 18) return t;
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    t.width = b[12] | b[13] << 8;
    t.height = b[14] | b[15] << 8;
    const size_t n = size_t(t.width) * size_t(t.height);
    if (bytes.size() < 18 + n * 4) return {};
    t.argb.resize(n);
    for (size_t i = 0; i < n; ++i) std::memcpy(&t.argb[i], b + 18 + i * 4, 4);
    return t;
}

std::vector<std::string> s_lines;
void RecordLines(const Quarn3D_ScreenLinePoint* points, int count, uint32_t) {
    for (int i = 0; i + 1 < count; i += 2)
        s_lines.push_back(std::to_string(int(points[i].x)) + "-" + std::to_string(int(points[i + 1].x)));
}

class FontFixture : public ShaderFixture {
protected:
    void SetUp() override {
        ShaderFixture::SetUp();
        const std::string fonts = std::string(PALISADE_DATA_DIR) + "/fonts";
        ASSERT_TRUE(std::filesystem::exists(fonts + "/FontFinal4_13.spr")) << "the baked fonts";
        for (const auto& e : std::filesystem::directory_iterator(fonts))
            m_tree.Write("fonts/" + e.path().filename().string(), ReadAll(e.path().string()));
    }
    void TearDown() override {
        ReleaseFontSets();
        Quarn3D_SetScreenLineSink(nullptr);
        s_lines.clear();
        ShaderFixture::TearDown();
    }
    void Begin() {
        ASSERT_EQ(Dev()->BeginScene(), S_OK);
        Dev()->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
    }
    uint32_t Pixel(int x, int y) { return BackBufferPixel(Dev(), x, y) & 0x00FFFFFFu; }
    // A font drawn one texel to one pixel.
    Quarn3D_Font* OpenFont(const char* name = "FontFinal4_13.spr") {
        auto* f = new Quarn3D_Font(name);
        f->m_hScale = f->m_vScale = 1.0f;
        return f;
    }
    // The rightmost lit column in rows y0..y1 (-1 when none).
    int RightmostLit(int y0, int y1, int width) {
        int right = -1;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < width; ++x)
                if ((Pixel(x, y) & 0xFF) > 64) right = std::max(right, x);
        return right;
    }
    int LeftmostLit(int y0, int y1, int width) {
        for (int x = 0; x < width; ++x)
            for (int y = y0; y < y1; ++y)
                if ((Pixel(x, y) & 0xFF) > 64) return x;
        return -1;
    }
};

}  // namespace

TEST_F(FontFixture, HelloMatchesTheReferenceComposedFromThePage) {
    Start(128, 32);
    Quarn3D_Font* font = OpenFont();
    ASSERT_EQ(font->GetPageCount(), 2);
    EXPECT_EQ(font->GetPage(0).firstCode, 32);
    EXPECT_EQ(font->GetPage(0).lastCode, 127);
    EXPECT_EQ(font->GetPage(1).firstCode, 128);
    EXPECT_EQ(font->GetPage(1).lastCode, 255);
    Quarn3D_Sprite* page = font->GetPage(0).sprite;
    ASSERT_NE(page->GetTexture(), nullptr);
    const TgaImage tex = ReadTga(ReadAll(std::string(PALISADE_DATA_DIR) + "/fonts/FontFinal4_13_a.tga"));
    ASSERT_EQ(tex.width, page->GetPixelWidth());

    Begin();
    const uint64_t draws = Dev()->GetDrawCount();
    font->Print({4.0f, 4.0f}, "%s", "Hello");
    EXPECT_EQ(Dev()->GetDrawCount(), draws + 1) << "one draw for the page";

    // The reference: each glyph's cell copied from the page, white by its
    // alpha over black, placed at 4 + the advances so far.
    std::vector<int> want(128 * 32, 0);
    const float lineHeight = font->GetLineHeight();
    const int cellHeight = int(lineHeight + 0.5f);
    int x = 4;
    for (const char* c = "Hello"; *c; ++c) {
        page->SetAnimationFrame(*c - 32);
        const int cellX = int(page->m_offset.from.x * float(tex.width) + 0.5f);
        const int cellY = int(page->m_offset.from.y * float(tex.height) + 0.5f);
        const int advance = int(page->m_uExtent * float(tex.width) + 0.5f);
        for (int dy = 0; dy < cellHeight; ++dy)
            for (int dx = 0; dx < advance; ++dx)
                if (x + dx < 128 && 4 + dy < 32)
                    want[size_t((4 + dy) * 128 + x + dx)] =
                        int(tex.argb[size_t((cellY + dy) * tex.width + cellX + dx)] >> 24);
        x += advance;
    }
    int lit = 0, mismatches = 0;
    for (int py = 0; py < 32; ++py)
        for (int px = 0; px < 128; ++px) {
            const int got = int(Pixel(px, py) & 0xFF);
            if (want[size_t(py * 128 + px)] > 128) ++lit;
            // The page may be uploaded with 4-bit alpha (the detail level's
            // format choice): up to one step of 17 apart.
            if (std::abs(got - want[size_t(py * 128 + px)]) > 18) ++mismatches;
        }
    EXPECT_GT(lit, 40) << "the word shows";
    EXPECT_EQ(mismatches, 0);
    Dev()->EndScene();

    // Text on two pages: one draw per page.
    Begin();
    const uint64_t before = Dev()->GetDrawCount();
    font->Print({4.0f, 4.0f}, "%s",
                "ab\xE9\xE8"
                "cd");
    EXPECT_EQ(Dev()->GetDrawCount(), before + 3) << "page a, page b, page a again";
    Dev()->EndScene();
    delete font;
}

TEST_F(FontFixture, CaretsWrappingAlignmentAndTheBufferCut) {
    Start(128, 48);
    Quarn3D_Font* font = OpenFont();
    Quarn3D_Camera camera(nullptr, nullptr, "fontcam");
    camera.SetViewport(Rect2f(0, 0, 128, 48));
    m_engine->SetCamera(&camera);
    Quarn3D_SetScreenLineSink(&RecordLines);

    // A caret takes no room and underlines the next character only; two
    // carets leave it plain.
    EXPECT_FLOAT_EQ(font->MeasureLine("^Hi", nullptr), font->MeasureLine("Hi", nullptr));
    Begin();
    font->Print({0.0f, 0.0f}, "%s", "^Hi");
    ASSERT_EQ(s_lines.size(), 1u);
    font->SelectGlyph('H');
    const int hWidth =
        int(font->GetPage(0).sprite->m_uExtent * float(font->GetPage(0).sprite->GetPixelWidth()));
    EXPECT_EQ(s_lines[0], "0-" + std::to_string(hWidth));
    s_lines.clear();
    font->Print({0.0f, 0.0f}, "%s", "^^Hi");
    EXPECT_TRUE(s_lines.empty());
    Dev()->EndScene();

    // A wrap width below the first word leaves the word whole on its line.
    Vector2 size;
    const char* wrapped = font->Format(5.0f, &size, "%s", "Wonderful day");
    EXPECT_STREQ(wrapped, "Wonderful\nday");
    EXPECT_FLOAT_EQ(size.y, 2.0f * font->GetLineHeight());
    const float wonderful =
        font->MeasureLine("Wonderful", nullptr) * float(font->GetPage(0).sprite->GetPixelWidth());
    EXPECT_FLOAT_EQ(size.x, wonderful);
    wrapped = font->Format(1000.0f, &size, "%s", "Wonderful day");
    EXPECT_STREQ(wrapped, "Wonderful day");

    // Right alignment: with 0x10 every line ends at the right edge; without
    // it the block is placed by its widest line.
    const float lh = font->GetLineHeight();
    const int row1 = int(lh), row2 = int(2 * lh);
    Begin();
    font->PrintInRect(Rect2f(0, 0, 120, 40), Quarn3D_Font::kRight | Quarn3D_Font::kEachLine, 0.0f, nullptr,
                      "%s", "a\nwide line");
    const int eachFirst = RightmostLit(0, row1, 128), eachSecond = RightmostLit(row1, row2, 128);
    EXPECT_GE(eachFirst, 112);
    EXPECT_NEAR(eachFirst, eachSecond, 3);
    Dev()->EndScene();
    Begin();
    font->PrintInRect(Rect2f(0, 0, 120, 40), Quarn3D_Font::kRight, 0.0f, nullptr, "%s", "a\nwide line");
    const int blockFirst = LeftmostLit(0, row1, 128), blockSecond = LeftmostLit(row1, row2, 128);
    EXPECT_NEAR(blockFirst, blockSecond, 2) << "both lines start where the widest does";
    EXPECT_LT(RightmostLit(0, row1, 128), 100);
    EXPECT_GE(RightmostLit(row1, row2, 128), 112);
    Dev()->EndScene();

    // More than 4095 characters are cut.
    const std::string longText(5000, 'x');
    EXPECT_EQ(std::strlen(font->Format(0.0f, nullptr, "%s", longText.c_str())), 4095u);
    m_engine->SetCamera(nullptr);
    delete font;
}

TEST_F(FontFixture, GlyphCodesAndPagesWithoutChannels) {
    struct Case {
        const char* text;
        int code;
        size_t length;
    } cases[] = {
        {"A", 'A', 1},
        {"\xC3\xA9", 0xE9, 2},         // é in UTF-8
        {"\xE2\x82\xAC", 0x80, 3},     // the euro sign
        {"\xE2\x9C\x93", '?', 3},      // no Windows-1252 glyph
        {"\xE9t", 0xE9, 1},            // a Windows-1252 byte stands for itself
        {"\xC0\x80", 0xC0, 1},         // an overlong form is not UTF-8
        {"\xE2\x82", 0xE2, 1},         // cut off
        {"\xED\xA0\x80", 0xED, 1},     // a surrogate
        {"\xF0\x9F\x98\x80", '?', 4},  // beyond the code page
    };
    for (const Case& c : cases) {
        const char* p = c.text;
        EXPECT_EQ(Quarn3D_Font::NextCode(p), c.code) << c.text;
        EXPECT_EQ(size_t(p - c.text), c.length) << c.text;
    }

    m_tree.Write("textures/glyphs.tga", imagefiles::Tga(1, 1, {0xFFFFFFFFu}));
    m_tree.Write("bare.spr", "sprite_table\r\npagea glyphs 0 0 8 8\r\n");
    Start(32, 32);
    Quarn3D_Font bare("bare.spr");
    ASSERT_EQ(bare.GetPageCount(), 1);
    EXPECT_EQ(bare.GetPage(0).lastCode, 31) << "no glyphs";
    EXPECT_FLOAT_EQ(bare.MeasureLine("abc", nullptr), 0.0f);
    Quarn3D_Font missing("nofont.spr");
    EXPECT_TRUE(missing.IsEmpty());
}

TEST_F(FontFixture, FontSetsChooseBySize) {
    Start(64, 48);
    LoadFontSets(1024, 768);
    FontHandle* def = FindFontHandle("default");
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(GetFontSetCount(2), 4);
    const int32_t sizes[] = {13, 17, 21, 26};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(GetFontSetPixelSize(2, i), sizes[i]);
    ASSERT_NE(def->font, nullptr);
    EXPECT_FLOAT_EQ(def->font->m_hScale, 1.5625f);
    EXPECT_FLOAT_EQ(def->font->m_vScale, 1.5625f);
    EXPECT_EQ(def->font->GetPage(0).sprite->GetTextureMaterial()->m_name, "font");
    Quarn3D_Font* at1024 = def->font;

    SelectFonts(1280, 720);
    EXPECT_EQ(def->font->GetPage(0).sprite->GetTextureMaterial()->m_name, "fontScaled") << "not 4:3";
    EXPECT_FLOAT_EQ(def->font->m_hScale, 1600.0f / 1280.0f);
    EXPECT_NE(def->font, at1024);
    for (const char* name : {"tiny", "smallish", "default", "title", "big"}) {
        ASSERT_NE(FindFontHandle(name), nullptr) << name;
        EXPECT_NE(FindFontHandle(name)->font, nullptr) << name;
    }
    ReleaseFontSets();
    EXPECT_EQ(FindFontHandle("default"), nullptr);
}
