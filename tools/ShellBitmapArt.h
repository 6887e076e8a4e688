// The old-style shell screens' bitmaps, written by make_sprite_art: the
// command-line screens' background, their matchmaking emblem (8 bits per
// pixel), the shared large buttons in three looks and the connection check
// panel, as Windows bitmaps in the data's "bitmaps" folder. Magenta is the
// transparent colour. Computed from fixed formulas (the same bytes every run).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace shellart {

// 24 bits per pixel, or 8 with the palette given (f then gives palette
// indices); f gives 0x00RRGGBB otherwise. Rows bottom-up, padded to 4 bytes.
inline bool WriteBmp(const std::string& path, int w, int h, int bits, const std::vector<uint32_t>& palette,
                     const std::function<uint32_t(int, int)>& f) {
    const int row = ((w * bits + 31) / 32) * 4;
    const int paletteBytes = bits == 8 ? 1024 : 0;
    const int offset = 54 + paletteBytes;
    const int size = offset + row * h;
    std::string s;
    auto u16 = [&s](int v) {
        s += char(v & 0xFF);
        s += char((v >> 8) & 0xFF);
    };
    auto u32 = [&s](uint32_t v) {
        for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
    };
    s += "BM";
    u32(uint32_t(size));
    u32(0);
    u32(uint32_t(offset));
    u32(40);
    u32(uint32_t(w));
    u32(uint32_t(h));
    u16(1);
    u16(bits);
    u32(0);
    u32(uint32_t(row * h));
    u32(2834);
    u32(2834);
    u32(bits == 8 ? 256 : 0);
    u32(0);
    if (bits == 8)
        for (int i = 0; i < 256; ++i) u32(i < int(palette.size()) ? palette[size_t(i)] & 0xFFFFFFu : 0u);
    for (int y = h - 1; y >= 0; --y) {
        std::string line;
        for (int x = 0; x < w; ++x) {
            const uint32_t p = f(x, y);
            if (bits == 8) {
                line += char(p & 0xFF);
            } else {
                line += char(p & 0xFF);
                line += char((p >> 8) & 0xFF);
                line += char((p >> 16) & 0xFF);
            }
        }
        line.resize(size_t(row), '\0');
        s += line;
    }
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::perror(path.c_str());
        return false;
    }
    const bool ok = std::fwrite(s.data(), 1, s.size(), file) == s.size();
    return std::fclose(file) == 0 && ok;
}

inline uint32_t Rgb(double r, double g, double b) {
    auto c = [](double x) { return uint32_t(std::lround(std::fmax(0.0, std::fmin(1.0, x)) * 255.0)); };
    return c(r) << 16 | c(g) << 8 | c(b);
}
constexpr uint32_t kMagenta = 0xFF00FF;

// The large left-hand button: a bar with cut corners (magenta) and a rim.
inline uint32_t LargeButton(int x, int y, double level, double edge) {
    const int w = 172, h = 22;
    if (x + y < 6 || (w - 1 - x) + (h - 1 - y) < 6) return kMagenta;
    const bool rim =
        x + y < 8 || (w - 1 - x) + (h - 1 - y) < 8 || y == 0 || y == h - 1 || x == 0 || x == w - 1;
    if (rim) return Rgb(edge, edge * 0.9, edge * 0.6);
    const double shade = level * (0.85 + 0.15 * std::cos((y - h * 0.35) / h * 3.14159));
    return Rgb(shade * 0.35, shade * 0.45, shade * 0.6);
}

// texturesDir is the data's textures folder; the bitmaps go beside it.
inline bool WriteShellBitmaps(const std::string& texturesDir) {
    const std::string root = texturesDir + "/../bitmaps";
    bool ok = WriteBmp(root + "/Backgrounds/OptionsBG.bmp", 800, 600, 24, {}, [](int x, int y) {
        const double v = 0.25 * (1.0 - double(y) / 600.0) + 0.05;
        double r = v * 0.4, g = v * 0.55, b = v;
        const bool frame =
            (x == 20 || x == 779 || y == 20 || y == 579) && x >= 20 && x <= 779 && y >= 20 && y <= 579;
        const bool band = y >= 40 && y < 72 && x >= 140 && x < 660;
        if (band) r += 0.06, g += 0.08, b += 0.1;
        if (frame) r = 0.55, g = 0.6, b = 0.7;
        const uint32_t hash = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
        if ((hash >> 7) % 997 == 0) r = g = b = 0.7;
        return Rgb(r, g, b);
    });
    // Palette entry 0 is the transparent magenta, then a blue ramp.
    std::vector<uint32_t> palette(256, 0);
    palette[0] = kMagenta;
    for (int i = 1; i < 256; ++i) palette[size_t(i)] = Rgb(i / 400.0, i / 300.0, i / 255.0);
    ok = ok && WriteBmp(root + "/SharedButtons/gamespy.bmp", 128, 40, 8, palette, [](int x, int y) {
             const double dx = (x - 20) / 17.0, dy = (y - 20) / 17.0;
             const double d = std::sqrt(dx * dx + dy * dy);
             if (d <= 1.0) return uint32_t(80 + 175 * (1.0 - d));
             if (x >= 44 && x < 124 && y >= 14 && y < 26) return uint32_t(120 + (x - 44));
             return 0u;
         });
    ok = ok && WriteBmp(root + "/sharedbuttons/Largeleft.bmp", 172, 22, 24, {},
                        [](int x, int y) { return LargeButton(x, y, 0.55, 0.5); });
    ok = ok && WriteBmp(root + "/sharedbuttons/Largeleft_high.BMP", 172, 22, 24, {},
                        [](int x, int y) { return LargeButton(x, y, 1.0, 0.95); });
    ok = ok && WriteBmp(root + "/sharedbuttons/LargeleftH.bmp", 172, 22, 24, {},
                        [](int x, int y) { return LargeButton(x, y, 0.35, 1.0); });
    ok = ok && WriteBmp(root + "/multiconnect/CRCCHECKING.bmp", 359, 132, 24, {}, [](int x, int y) {
             if (x < 2 || y < 2 || x > 356 || y > 129) return Rgb(0.55, 0.6, 0.7);
             if (y >= 80 && y < 96 && x >= 40 && x < 319 && (x - 40) % 20 < 16) return Rgb(0.9, 0.75, 0.0);
             return Rgb(0.05, 0.07, 0.12 + 0.1 * y / 132.0);
         });
    return ok;
}

}  // namespace shellart
