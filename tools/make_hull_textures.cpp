// Writes the starter hulls' textures: for each race a panel texture in its
// palette ("<race>_hull"), a light one the team colour tints
// ("<race>_team"), the self-lit windows and nozzles ("<race>_glow") and a
// normal map of the same panels ("<race>_hull_n", for the bump effects).
// Panels come from a generator seeded per race, so every run writes the
// same bytes.
//
// Usage: make_hull_textures <folder>   (writes <folder>/<name>.tga)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 256;

struct Rgb {
    float r, g, b;
};

struct Palette {
    const char* race;
    Rgb hull, team, glow;
    int style;  // 0 plates, 1 heavy plates, 2 scales, 3 long ribs
    uint32_t seed;
};

const Palette kPalettes[] = {
    {"concord", {0.74f, 0.77f, 0.82f}, {0.92f, 0.92f, 0.92f}, {0.75f, 0.92f, 1.0f}, 0, 11},
    {"varrak", {0.5f, 0.45f, 0.4f}, {0.88f, 0.86f, 0.84f}, {1.0f, 0.6f, 0.25f}, 1, 23},
    {"sorvani", {0.46f, 0.62f, 0.56f}, {0.9f, 0.93f, 0.9f}, {0.55f, 1.0f, 0.7f}, 2, 37},
    {"skarn", {0.46f, 0.42f, 0.52f}, {0.9f, 0.88f, 0.92f}, {1.0f, 0.5f, 0.85f}, 3, 53},
};

struct Random {
    uint32_t state;
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    float Unit() { return float(Next() & 0xFFFF) / 65535.0f; }
    int Below(int n) { return int(Next() % uint32_t(n)); }
};

// Height 0..1 and a shade per texel: panels sit at 1, their seams sink to 0.
struct Field {
    std::vector<float> height = std::vector<float>(kSize * kSize, 1.0f);
    std::vector<float> shade = std::vector<float>(kSize * kSize, 1.0f);
    float& H(int x, int y) { return height[size_t(((y + kSize) % kSize) * kSize + (x + kSize) % kSize)]; }
    float& S(int x, int y) { return shade[size_t(((y + kSize) % kSize) * kSize + (x + kSize) % kSize)]; }
};

// Splits a rectangle into panels until they are small, each panel its own
// shade, a seam round it and rivets at its corners.
void Plates(Field& f, Random& rnd, int x0, int y0, int w, int h, int minSide, bool rivets) {
    if ((w > minSide * 2 || h > minSide * 2) && rnd.Below(5) != 0) {
        if (w >= h) {
            const int cut = minSide + rnd.Below(std::max(1, w - 2 * minSide));
            Plates(f, rnd, x0, y0, cut, h, minSide, rivets);
            Plates(f, rnd, x0 + cut, y0, w - cut, h, minSide, rivets);
        } else {
            const int cut = minSide + rnd.Below(std::max(1, h - 2 * minSide));
            Plates(f, rnd, x0, y0, w, cut, minSide, rivets);
            Plates(f, rnd, x0, y0 + cut, w, h - cut, minSide, rivets);
        }
        return;
    }
    const float shade = 0.82f + 0.18f * rnd.Unit();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            f.S(x0 + x, y0 + y) = shade;
            if (x == 0 || y == 0) f.H(x0 + x, y0 + y) = 0.0f;
            if (x == 1 || y == 1) f.H(x0 + x, y0 + y) = std::min(f.H(x0 + x, y0 + y), 0.45f);
        }
    if (rivets && w > 10 && h > 10)
        for (int k = 0; k < 4; ++k) {
            const int rx = x0 + (k & 1 ? w - 4 : 4), ry = y0 + (k & 2 ? h - 4 : 4);
            f.H(rx, ry) = 1.0f;
            f.S(rx, ry) = shade * 0.7f;
        }
}

// Overlapping rounded scales: each texel belongs to its nearest seed.
void Scales(Field& f, Random& rnd) {
    struct Seed {
        float x, y, shade;
    };
    std::vector<Seed> seeds;
    for (int i = 0; i < 90; ++i)
        seeds.push_back({rnd.Unit() * kSize, rnd.Unit() * kSize, 0.8f + 0.2f * rnd.Unit()});
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            float best = 1e9f, second = 1e9f;
            float shade = 1.0f;
            for (const Seed& s : seeds)
                for (int oy = -1; oy <= 1; ++oy)
                    for (int ox = -1; ox <= 1; ++ox) {
                        const float dx = float(x) - s.x - float(ox * kSize),
                                    dy = float(y) - s.y - float(oy * kSize);
                        const float d = std::sqrt(dx * dx + dy * dy);
                        if (d < best) {
                            second = best, best = d, shade = s.shade;
                        } else if (d < second) {
                            second = d;
                        }
                    }
            // Domed cells, low where two cells meet.
            f.H(x, y) = std::min(1.0f, (second - best) / 6.0f);
            f.S(x, y) = shade * (0.85f + 0.15f * std::min(1.0f, (second - best) / 10.0f));
        }
}

// Long ribs across the texture with cross bands.
void Ribs(Field& f, Random& rnd) {
    int x = 0;
    while (x < kSize) {
        const int w = 6 + rnd.Below(14);
        const float shade = 0.8f + 0.2f * rnd.Unit();
        for (int i = 0; i < w && x + i < kSize; ++i)
            for (int y = 0; y < kSize; ++y) {
                f.S(x + i, y) = shade;
                if (i == 0) f.H(x + i, y) = 0.0f;
                if (y % 64 == 0) f.H(x + i, y) = 0.2f;
            }
        x += w;
    }
}

Field MakeField(const Palette& p) {
    Field f;
    Random rnd{p.seed};
    switch (p.style) {
        case 0:
            Plates(f, rnd, 0, 0, kSize, kSize, 14, false);
            break;
        case 1:
            Plates(f, rnd, 0, 0, kSize, kSize, 24, true);
            break;
        case 2:
            Scales(f, rnd);
            break;
        default:
            Ribs(f, rnd);
            break;
    }
    // Fine grain over everything.
    for (float& s : f.shade) s *= 0.96f + 0.04f * rnd.Unit();
    return f;
}

bool WriteTga(const std::string& path, const std::vector<uint8_t>& bgr) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "make_hull_textures: cannot write %s\n", path.c_str());
        return false;
    }
    const uint8_t header[18] = {
        0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, kSize & 0xFF, kSize >> 8, kSize & 0xFF, kSize >> 8, 24, 0x20};
    std::fwrite(header, 1, sizeof header, out);
    std::fwrite(bgr.data(), 1, bgr.size(), out);
    return std::fclose(out) == 0;
}

uint8_t Byte(float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

std::vector<uint8_t> Colour(Field& f, const Rgb& base, float seamDark) {
    std::vector<uint8_t> bgr;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const float k = f.S(x, y) * (1.0f - seamDark * (1.0f - f.H(x, y)));
            bgr.push_back(Byte(base.b * k));
            bgr.push_back(Byte(base.g * k));
            bgr.push_back(Byte(base.r * k));
        }
    return bgr;
}

// Windows in rows on a dim ground; each lit or dark by the generator.
std::vector<uint8_t> Glow(const Palette& p) {
    Random rnd{p.seed * 7u + 1u};
    std::vector<float> lit(kSize * kSize, 0.55f);
    for (int row = 0; row < kSize; row += 16)
        for (int col = 0; col < kSize; col += 12)
            if (rnd.Below(4) != 0)
                for (int y = row + 4; y < row + 12; ++y)
                    for (int x = col + 2; x < col + 10; ++x)
                        lit[size_t(y * kSize + x)] = 0.85f + 0.15f * rnd.Unit();
    std::vector<uint8_t> bgr;
    for (float v : lit) {
        bgr.push_back(Byte(p.glow.b * v));
        bgr.push_back(Byte(p.glow.g * v));
        bgr.push_back(Byte(p.glow.r * v));
    }
    return bgr;
}

// Tangent-space normals from the panel heights (x along u, y along v).
std::vector<uint8_t> Normals(Field& f) {
    std::vector<uint8_t> bgr;
    const float depth = 2.5f;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const float dx = (f.H(x + 1, y) - f.H(x - 1, y)) * depth;
            const float dy = (f.H(x, y + 1) - f.H(x, y - 1)) * depth;
            const float l = std::sqrt(dx * dx + dy * dy + 1.0f);
            const float n[3] = {-dx / l, -dy / l, 1.0f / l};
            bgr.push_back(Byte(n[2] * 0.5f + 0.5f));
            bgr.push_back(Byte(n[1] * 0.5f + 0.5f));
            bgr.push_back(Byte(n[0] * 0.5f + 0.5f));
        }
    return bgr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_hull_textures <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = true;
    for (const Palette& p : kPalettes) {
        Field f = MakeField(p);
        const std::string base = folder + "/" + p.race;
        ok = WriteTga(base + "_hull.tga", Colour(f, p.hull, 0.55f)) && ok;
        ok = WriteTga(base + "_team.tga", Colour(f, p.team, 0.45f)) && ok;
        ok = WriteTga(base + "_glow.tga", Glow(p)) && ok;
        ok = WriteTga(base + "_hull_n.tga", Normals(f)) && ok;
    }
    return ok ? 0 : 1;
}
