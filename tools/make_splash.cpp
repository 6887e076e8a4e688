// Writes the splash picture "palisade.bmp": an 800 x 512 24-bit bitmap of a
// star field over a dark gradient, a ringed planet and the word PALISADE.
// Deterministic: a fixed seed and no clock.
//   make_splash <output path>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 512;

struct Rgb {
    double r, g, b;
};

// 5 x 7 letters, one row per byte (bit 4 is the left column).
struct Glyph {
    char c;
    uint8_t rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}}, {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}}, {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
};

const Glyph* FindGlyph(char c) {
    for (const Glyph& g : kGlyphs)
        if (g.c == c) return &g;
    return nullptr;
}

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

uint8_t ToByte(double v) {
    if (v < 0) v = 0;
    if (v > 1) v = 1;
    return uint8_t(std::lround(v * 255.0));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_splash <output.bmp>\n");
        return 2;
    }
    std::vector<Rgb> image(size_t(kWidth) * kHeight);

    // Background: deep blue at the top to near black at the bottom.
    for (int y = 0; y < kHeight; ++y) {
        const double t = double(y) / (kHeight - 1);
        for (int x = 0; x < kWidth; ++x)
            image[size_t(y) * kWidth + x] = {0.02, 0.03 + 0.05 * (1 - t), 0.10 * (1 - t) + 0.02};
    }

    // Stars from a fixed linear congruential sequence.
    uint32_t seed = 20070501u;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int i = 0; i < 900; ++i) {
        const int x = int(next() % kWidth);
        const int y = int(next() % kHeight);
        const double v = 0.35 + double(next() % 650) / 1000.0;
        image[size_t(y) * kWidth + x] = {v, v, v * 0.95 + 0.05};
    }

    // A planet lit from the upper left, with a thin ring.
    const double cx = 590, cy = 330, radius = 120;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double dx = (x - cx) / radius, dy = (y - cy) / radius;
            const double d2 = dx * dx + dy * dy;
            Rgb& p = image[size_t(y) * kWidth + x];
            if (d2 <= 1.0) {
                const double dz = std::sqrt(1.0 - d2);
                double light = -0.55 * dx - 0.45 * dy + 0.7 * dz;
                if (light < 0) light = 0;
                const double band = 0.5 + 0.5 * std::sin(dy * 9.0);
                p = {0.25 + 0.45 * light, 0.20 + 0.30 * light * band, 0.35 + 0.35 * light};
            }
            // Ring: an ellipse band in front of the lower half only.
            const double rx = (x - cx) / (radius * 1.9), ry = (y - cy) / (radius * 0.45);
            const double r2 = rx * rx + ry * ry;
            if (r2 > 0.80 && r2 < 1.0 && (d2 > 1.0 || y > cy)) p = {0.70, 0.62, 0.48};
        }
    }

    // The title, 8 pixels per cell.
    const char* title = "PALISADE";
    const int cell = 8, advance = 6 * cell;
    const int left = 60, top = 80;
    for (int i = 0; title[i]; ++i) {
        const Glyph* g = FindGlyph(title[i]);
        if (!g) continue;
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col) {
                if (!(g->rows[row] & (0x10 >> col))) continue;
                for (int yy = 0; yy < cell; ++yy)
                    for (int xx = 0; xx < cell; ++xx) {
                        const int x = left + i * advance + col * cell + xx;
                        const int y = top + row * cell + yy;
                        if (x < kWidth && y < kHeight) image[size_t(y) * kWidth + x] = {0.90, 0.80, 0.45};
                    }
            }
    }

    // Bottom-up rows of BGR, each padded to 4 bytes (800 * 3 already is).
    const uint32_t rowBytes = uint32_t(kWidth) * 3;
    const uint32_t pixelBytes = rowBytes * kHeight;
    std::vector<uint8_t> out;
    out.reserve(54 + pixelBytes);
    out.push_back('B');
    out.push_back('M');
    Put32(out, 54 + pixelBytes);
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, kWidth);
    Put32(out, kHeight);
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, 0);
    Put32(out, pixelBytes);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    for (int y = kHeight - 1; y >= 0; --y)
        for (int x = 0; x < kWidth; ++x) {
            const Rgb& p = image[size_t(y) * kWidth + x];
            out.push_back(ToByte(p.b));
            out.push_back(ToByte(p.g));
            out.push_back(ToByte(p.r));
        }

    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::fprintf(stderr, "make_splash: can't write %s\n", argv[1]);
        return 1;
    }
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "make_splash: write failed: %s\n", argv[1]);
        return 1;
    }
    return 0;
}
