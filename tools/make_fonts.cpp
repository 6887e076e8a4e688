// Bakes the game's bitmap fonts from a TrueType file: for each pixel size,
// "FontFinal4_<px>.spr" (a sprite table, CR LF) and its page textures
// "FontFinal4_<px>_a.tga" (codes 32 to 127) and "FontFinal4_<px>_b.tga"
// (128 to 255, Windows-1252), 32-bit top-left TGA: white with the glyph's
// coverage as alpha. Each glyph cell is one advance wide and one line tall;
// a page's "offset" animation gives the cells' positions and its "width"
// animation their advances. The same bytes every run.
//   make_fonts <font.ttf> <output folder>
// Another set: the face's label, the name part and the pixel sizes, e.g.
//   make_fonts DejaVuSans-Bold.ttf fonts "DejaVu Sans Bold" ShellBold_ 8 10 12
// writes "FontShellBold_8.spr" and its pages.
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "ToolFile.h"

namespace {

// Used only when the command line gives no sizes of its own: a given list replaces this one whole,
// and the 4 to 128 check applies only to given sizes.
constexpr int kSizes[] = {10, 12, 13, 15, 16, 17, 19, 20, 21, 24, 26, 32, 40};

// Windows-1252 0x80 to 0x9F as Unicode (0: none, drawn as '?').
constexpr uint16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Windows-1252 and Unicode agree outside 0x80 to 0x9F, so other codes pass through unchanged. For
// example 0x80 gives 0x20AC, 0x81 has no character and gives '?', and 0xE9 stays 0xE9.
int CodePoint(int code) {
    if (code >= 0x80 && code < 0xA0) return kCp1252High[code - 0x80] ? kCp1252High[code - 0x80] : '?';
    return code;
}

bool ReadFile(const char* path, std::vector<unsigned char>& out) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    // ftell returns -1 on failure, so this test catches that as well as an empty file, before n is
    // turned into an unsigned size.
    if (n <= 0) {
        std::fclose(f);
        return false;
    }
    out.resize(size_t(n));
    const bool ok = std::fread(out.data(), 1, out.size(), f) == out.size();
    std::fclose(f);
    return ok;
}

// Builds the 18-byte header and then four bytes per texel, blue, green, red, alpha, with the top
// row first. Sizes go low byte first, so a width of 256 is written as 0, 1. The caller passes w *
// h alpha values in row order, since the length is not checked here.
std::string Tga(int w, int h, const std::vector<uint8_t>& alpha) {
    std::string s = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    s += char(w & 0xFF);
    s += char(w >> 8);
    s += char(h & 0xFF);
    s += char(h >> 8);
    s += char(32);
    s += char(0x28);  // 8 alpha bits, top-left origin
    for (uint8_t a : alpha) {
        s += char(0xFF);
        s += char(0xFF);
        s += char(0xFF);
        s += char(a);
    }
    return s;
}

struct Cell {
    int x, y, advance;
};

struct Page {
    std::string name;  // texture name
    // cells[i] belongs to code first + i; the metrics, the drawing and the sprite table all rely
    // on that order.
    int first = 0, count = 0;
    int width = 0, height = 0;
    std::vector<Cell> cells;
    std::vector<uint8_t> alpha;
};

// Places the cells row by row with a pixel between them; the texture is
// the smallest power-of-two square-or-wider size that holds them.
void Layout(Page& page, const std::vector<int>& advances, int lineHeight) {
    // Each try starts over with a doubled width until the rows fit in a height no larger than it.
    // With 96 advances of 6 and a line height of 12, width 64 takes 9 cells a row and 11 rows, 142
    // texels, so height 256 is refused; width 128 takes 18 a row and 6 rows, 77 texels, giving 128
    // by 128.
    for (int width = 64;; width *= 2) {
        int x = 0, y = 0;
        page.cells.clear();
        for (int a : advances) {
            if (x + a > width) {
                x = 0;
                y += lineHeight + 1;
            }
            page.cells.push_back({x, y, a});
            x += a + 1;
        }
        // y is the top of the last row, so the used height is y + lineHeight, with no gap below
        // it.
        int height = 1;
        while (height < y + lineHeight) height *= 2;
        if (height <= width) {
            page.width = width;
            page.height = height;
            return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A custom set needs the face, the name part and at least one size together, so 4 or 5
    // arguments are refused.
    if (argc != 3 && argc < 6) {
        std::fprintf(stderr, "usage: make_fonts <font.ttf> <output folder> [<face> <name part> <px>...]\n");
        return 2;
    }
    std::string face = "DejaVu Sans", namePart = "Final4_";
    std::vector<int> sizes(std::begin(kSizes), std::end(kSizes));
    if (argc >= 6) {
        face = argv[3];
        namePart = argv[4];
        sizes.clear();
        for (int i = 5; i < argc; ++i) {
            // atoi gives 0 for text that is not a number, which the range check then rejects.
            const int px = std::atoi(argv[i]);
            if (px < 4 || px > 128) {
                std::fprintf(stderr, "make_fonts: bad pixel size %s\n", argv[i]);
                return 2;
            }
            sizes.push_back(px);
        }
    }
    // The font info keeps a pointer into this buffer instead of a copy, so the buffer must stay
    // alive and unresized while glyphs are drawn.
    std::vector<unsigned char> ttf;
    if (!ReadFile(argv[1], ttf)) {
        std::fprintf(stderr, "make_fonts: can't read %s\n", argv[1]);
        return 1;
    }
    stbtt_fontinfo font;
    if (!stbtt_InitFont(&font, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0))) {
        std::fprintf(stderr, "make_fonts: %s is not a TrueType font\n", argv[1]);
        return 1;
    }
    const std::string out = argv[2];
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&font, &ascent, &descent, &gap);
    for (int px : sizes) {
        // The scale fits ascent to descent into px and leaves out the line gap, so a line can be
        // taller than px. Descent is normally negative, hence the subtraction. With ascent 900,
        // descent -300 and gap 100 at 12 pixels, the scale is 0.01, the line height 13 and the
        // baseline 9.
        const float scale = stbtt_ScaleForPixelHeight(&font, float(px));
        const int lineHeight = int(std::ceil(float(ascent - descent + gap) * scale));
        const int baseline = int(std::lround(float(ascent) * scale));
        const std::string base = "Font" + namePart + std::to_string(px);
        Page pages[2];
        pages[0].name = base + "_a";
        pages[0].first = 32;
        pages[0].count = 96;
        pages[1].name = base + "_b";
        pages[1].first = 128;
        pages[1].count = 128;
        std::string spr = "sprite_table\r\n# " + base + ": " + face + " at " + std::to_string(px) +
                          " pixels, baked by make_fonts\r\n@tmaterial font\r\n";
        for (int p = 0; p < 2; ++p) {
            Page& page = pages[p];
            std::vector<int> advances;
            for (int i = 0; i < page.count; ++i) {
                int advance = 0, bearing = 0;
                stbtt_GetCodepointHMetrics(&font, CodePoint(page.first + i), &advance, &bearing);
                // At least 1, so a glyph with no advance still gets a cell and the later indexes
                // stay in step.
                advances.push_back(std::max(1, int(std::lround(float(advance) * scale))));
            }
            Layout(page, advances, lineHeight);
            page.alpha.assign(size_t(page.width) * size_t(page.height), 0);
            for (int i = 0; i < page.count; ++i) {
                const Cell& c = page.cells[size_t(i)];
                const int cp = CodePoint(page.first + i);
                int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
                // The box is relative to the glyph's origin on the baseline with y down, so y0 is
                // negative for parts above the baseline.
                stbtt_GetCodepointBitmapBox(&font, cp, scale, scale, &x0, &y0, &x1, &y1);
                const int gw = x1 - x0, gh = y1 - y0;
                // A glyph without an outline, such as the space, keeps its blank cell and its
                // advance.
                if (gw <= 0 || gh <= 0) continue;
                std::vector<uint8_t> glyph(size_t(gw) * size_t(gh), 0);
                stbtt_MakeCodepointBitmap(&font, glyph.data(), gw, gh, gw, scale, scale, cp);
                // Into the cell, clipped to it.
                for (int gy = 0; gy < gh; ++gy)
                    for (int gx = 0; gx < gw; ++gx) {
                        // With baseline 9 and y0 -7 the glyph's top row lands on cell row 2. A
                        // column at x0 -1 falls outside the cell and is dropped, so it can't mark
                        // the neighbouring cell.
                        const int cx = x0 + gx, cy = baseline + y0 + gy;
                        if (cx < 0 || cx >= c.advance || cy < 0 || cy >= lineHeight) continue;
                        uint8_t& to = page.alpha[size_t(c.y + cy) * size_t(page.width) + size_t(c.x + cx)];
                        to = std::max(to, glyph[size_t(gy) * size_t(gw) + size_t(gx)]);
                    }
            }
            if (!WriteToolFile(out + "/" + page.name + ".tga", Tga(page.width, page.height, page.alpha)))
                return 1;
            const char letter = char('a' + p);
            const std::string page_name = std::string("page") + letter;
            spr += "@referenceWidth " + std::to_string(page.width) + "\r\n";
            spr += "@referenceHeight " + std::to_string(page.height) + "\r\n";
            spr += "@animation " + page_name + "_offset\r\n";
            // One key per code in cell order, so on the first page 'A' (65) is key 33, counting
            // from 0.
            spr += "offset " + std::to_string(page.count) + " 0 step\r\n@keyframes\r\n";
            for (const Cell& c : page.cells) spr += std::to_string(c.x) + " " + std::to_string(c.y) + "\r\n";
            spr += "@animation " + page_name + "_width\r\n";
            spr += "width " + std::to_string(page.count) + " 0 step\r\n@keyframes\r\n";
            for (const Cell& c : page.cells) spr += std::to_string(c.advance) + "\r\n";
            // The animation names must match the two written above; the fixed width is that of the
            // page's first cell.
            spr += page_name + " " + page.name + " 0 0 " + std::to_string(page.cells[0].advance) + " " +
                   std::to_string(lineHeight) + " @anim " + page_name + "_offset @anim " + page_name +
                   "_width\r\n";
        }
        // Written after both textures, so a texture that fails leaves this size's table unwritten,
        // while files of earlier sizes remain.
        if (!WriteToolFile(out + "/" + base + ".spr", spr)) return 1;
    }
    return 0;
}
