// Writes the starter planets' textures: six 256 x 256 cube faces each of the
// terran ground "PB_TERRN", its cloud layer "PB_ATMOS", the moon "PB_MOON",
// the sun "PB_SUN", the capture test overlay "planetcapture_test" and each
// race's overlay ("con_capture" the default); the tiling "PlanetDetail" and the
// capture indicator "radialcapture"; the races' icons on one sheet
// "raceicons". A face
// texel's colour is a function of the direction the cube sphere maps it to
// (with the planets' texel inset of 256 the texel centres of the first and
// last column lie on the face edges), so neighbouring faces meet without a
// seam. Top-left TGA, 24-bit, or 32-bit where the layer needs alpha;
// computed from fixed formulas (the same bytes every run).
//   make_planet_art <textures folder>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "ToolFile.h"

namespace {

constexpr int kSide = 256;

struct V3 {
    double x, y, z;
};

struct Rgba {
    double r, g, b, a;
};

// The cube sphere's faces: horizontal axis U, vertical axis V, centre N.
const V3 kFaces[6][3] = {
    {{0, 0, -1}, {0, -1, 0}, {1, 0, 0}}, {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
    {{0, 0, 1}, {0, -1, 0}, {-1, 0, 0}}, {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
    {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}},
};

// Lattice value noise: a hash of the integer corner, blended smoothly.
double Lattice(int x, int y, int z, uint32_t seed) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(z) * 2147483647u + seed;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return double(h & 0xFFFFu) / 65535.0;
}

double Smooth(double t) { return t * t * (3.0 - 2.0 * t); }

double Noise(const V3& p, uint32_t seed) {
    const int x = int(std::floor(p.x)), y = int(std::floor(p.y)), z = int(std::floor(p.z));
    const double fx = Smooth(p.x - x), fy = Smooth(p.y - y), fz = Smooth(p.z - z);
    double c[2][2];
    for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 2; ++k) {
            const double a = Lattice(x, y + j, z + k, seed), b = Lattice(x + 1, y + j, z + k, seed);
            c[j][k] = a + (b - a) * fx;
        }
    const double lo = c[0][0] + (c[1][0] - c[0][0]) * fy, hi = c[0][1] + (c[1][1] - c[0][1]) * fy;
    return lo + (hi - lo) * fz;
}

// Several octaves, 0..1.
double Fractal(const V3& d, double scale, int octaves, uint32_t seed) {
    double sum = 0.0, weight = 0.5, total = 0.0;
    for (int i = 0; i < octaves; ++i) {
        sum += weight * Noise({d.x * scale, d.y * scale, d.z * scale}, seed + uint32_t(i) * 7919u);
        total += weight;
        weight *= 0.5;
        scale *= 2.03;
    }
    return sum / total;
}

double Clamp01(double v) { return std::fmax(0.0, std::fmin(1.0, v)); }
uint8_t Byte(double v) { return uint8_t(std::lround(Clamp01(v) * 255.0)); }
double Mix(double a, double b, double t) { return a + (b - a) * Clamp01(t); }

Rgba Terran(const V3& d) {
    const double h = Fractal(d, 2.2, 6, 11u);
    const double polar = std::fabs(d.y);
    if (polar > 0.86 + 0.05 * h) return {0.92, 0.94, 0.97, 1};
    if (h < 0.52) {
        const double depth = (0.52 - h) / 0.52;
        return {Mix(0.06, 0.02, depth), Mix(0.22, 0.08, depth), Mix(0.52, 0.30, depth), 1};
    }
    const double land = (h - 0.52) / 0.48;
    const double dry = Fractal(d, 5.0, 3, 23u);
    return {Mix(0.16, 0.55, land + 0.4 * dry), Mix(0.40, 0.42, land), Mix(0.12, 0.25, land), 1};
}

Rgba Clouds(const V3& d) {
    const double c = Fractal({d.x, d.y * 1.6, d.z}, 3.0, 5, 37u);
    const double a = Clamp01((c - 0.48) * 3.2);
    return {1.0, 1.0, 1.0, a * 0.85};
}

Rgba Moon(const V3& d) {
    const double base = Fractal(d, 3.0, 5, 51u);
    double v = 0.42 + 0.25 * (base - 0.5);
    // Craters: dark bowls with bright rims where a coarse noise dips.
    const double crater = Fractal(d, 7.0, 2, 63u);
    if (crater < 0.30) v -= 0.12 * (0.30 - crater) / 0.30;
    if (crater > 0.29 && crater < 0.33) v += 0.08;
    return {v, v, v * 0.97, 1};
}

Rgba Sun(const V3& d) {
    const double g = Fractal(d, 9.0, 4, 71u);
    const double spot = Fractal(d, 2.0, 2, 83u);
    const double v = 0.80 + 0.35 * (g - 0.5) - (spot < 0.25 ? 0.25 : 0.0);
    return {Clamp01(v + 0.2), Clamp01(v * 0.78), Clamp01(v * 0.30), 1};
}

// The capture test overlay: bands of latitude whose alpha rises with the
// height, so a sweeping alpha threshold reveals the planet from one pole.
Rgba CaptureTest(const V3& d) {
    const double band = 0.5 + 0.5 * std::sin(d.y * 24.0);
    return {0.35 + 0.4 * band, 0.9, 0.5 + 0.3 * band, Clamp01(0.5 + 0.5 * d.y)};
}

// A race's overlay: a grid over the sphere whose alpha grows from the
// equator towards both poles.
// A race's overlay over a planet it holds: a grid of meridians and
// parallels in the race's own tint, strongest towards the poles.
struct OverlayLook {
    const char* name;
    Rgba base, line;
    double meridians, parallels;
};
constexpr OverlayLook kOverlays[] = {
    {"con_capture", {0.35, 0.55, 1.0, 0}, {0.5, 0.4, 0.0, 0}, 6.0, 8.0},
    {"skarn_capture", {0.3, 0.9, 0.35, 0}, {0.5, 0.1, 0.45, 0}, 9.0, 5.0},
    {"varrak_capture", {1.0, 0.3, 0.2, 0}, {0.0, 0.5, 0.45, 0}, 4.0, 10.0},
    {"sorvani_capture", {1.0, 0.75, 0.25, 0}, {0.0, 0.25, 0.6, 0}, 7.0, 7.0},
    {"gollari_capture", {0.7, 0.35, 1.0, 0}, {0.3, 0.5, 0.0, 0}, 5.0, 6.0},
};

Rgba RaceOverlay(const OverlayLook& look, const V3& d) {
    const double lon = std::atan2(d.z, d.x), lat = std::asin(std::fmax(-1.0, std::fmin(1.0, d.y)));
    const double line = std::fmax(std::pow(std::fabs(std::cos(lon * look.meridians)), 24.0),
                                  std::pow(std::fabs(std::cos(lat * look.parallels)), 24.0));
    return {look.base.r + look.line.r * line, look.base.g + look.line.g * line,
            look.base.b + look.line.b * line, Clamp01(0.15 + 0.85 * std::fabs(d.y)) * (0.4 + 0.6 * line)};
}

std::string Header(int bits) {
    std::string s = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    s += char(kSide & 0xFF);
    s += char(kSide >> 8);
    s += char(kSide & 0xFF);
    s += char(kSide >> 8);
    s += char(bits);
    s += char(bits == 32 ? 0x28 : 0x20);
    return s;
}

void Put(std::string& s, const Rgba& c, bool alpha) {
    s += char(Byte(c.b));
    s += char(Byte(c.g));
    s += char(Byte(c.r));
    if (alpha) s += char(Byte(c.a));
}

bool WriteFaces(const std::string& folder, const char* name, bool alpha,
                const std::function<Rgba(const V3&)>& colour) {
    for (int f = 0; f < 6; ++f) {
        std::string s = Header(alpha ? 32 : 24);
        const V3 &u = kFaces[f][0], &v = kFaces[f][1], &n = kFaces[f][2];
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                // The texel centre's value on the face: x / 255 with the inset.
                const double tu = std::tan((double(x) / (kSide - 1) - 0.5) * M_PI * 0.5);
                const double tv = std::tan((double(y) / (kSide - 1) - 0.5) * M_PI * 0.5);
                V3 d{n.x + tu * u.x + tv * v.x, n.y + tu * u.y + tv * v.y, n.z + tu * u.z + tv * v.z};
                const double l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                d = {d.x / l, d.y / l, d.z / l};
                Put(s, colour(d), alpha);
            }
        if (!WriteToolFile(folder + "/" + name + std::to_string(f) + ".tga", s)) return false;
    }
    return true;
}

// Tiles: integer frequencies over the square.
bool WriteDetail(const std::string& folder) {
    std::string s = Header(24);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const double a = 2.0 * M_PI * x / kSide, b = 2.0 * M_PI * y / kSide;
            const double v = 0.5 + 0.18 * std::sin(3 * a + 5 * b) * std::sin(7 * b - 2 * a) +
                             0.12 * std::sin(11 * a) * std::sin(13 * b + 1.0);
            Put(s, {v, v, v, 1}, false);
        }
    return WriteToolFile(folder + "/PlanetDetail.tga", s);
}

// The capture indicator: a soft white ring on clear, 64 x 64.
bool WriteRadialCapture(const std::string& folder) {
    constexpr int kRing = 64;
    std::string s = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, char(kRing), 0, char(kRing), 0, 32, 0x28};
    for (int y = 0; y < kRing; ++y)
        for (int x = 0; x < kRing; ++x) {
            const double dx = (x + 0.5) / kRing * 2.0 - 1.0, dy = (y + 0.5) / kRing * 2.0 - 1.0;
            const double r = std::sqrt(dx * dx + dy * dy);
            const double a = std::exp(-std::pow((r - 0.85) / 0.07, 2.0));
            Put(s, {1, 1, 1, a}, true);
        }
    return WriteToolFile(folder + "/radialcapture.tga", s);
}

// The races' icons, white on clear (tinted by the owner's team colour),
// inside the capture indicator's ring:
// 64 x 64 cells on a 256 x 128 sheet, left to right, top to bottom:
// skarn, concord, varrak, sorvani, gollari. 4 x 4 samples a texel. Drawn
// upside down: a world billboard shows a texture's first row at the bottom.
bool WriteRaceIcons(const std::string& folder) {
    constexpr int kCell = 64, kWidth = 256, kHeight = 128, kIcons = 5;
    using Shape = bool (*)(double, double);
    static const Shape kShapes[kIcons] = {
        // A four-pointed star.
        [](double x, double y) { return std::sqrt(std::fabs(x)) + std::sqrt(std::fabs(y)) < 0.82; },
        // A ring round a dot.
        [](double x, double y) {
            const double r = std::sqrt(x * x + y * y);
            return (r > 0.45 && r < 0.66) || r < 0.22;
        },
        // A chevron pointing up.
        [](double x, double y) {
            const double top = -0.6 + 1.3 * std::fabs(x);
            return std::fabs(x) < 0.62 && y > top && y < top + 0.45;
        },
        // A diamond outline.
        [](double x, double y) {
            const double d = std::fabs(x) + std::fabs(y);
            return d > 0.42 && d < 0.68;
        },
        // A crescent.
        [](double x, double y) {
            return x * x + y * y < 0.66 * 0.66 && (x - 0.26) * (x - 0.26) + (y + 0.1) * (y + 0.1) > 0.5 * 0.5;
        },
    };
    std::string s = {
        0, 0,  2,   0, 0, 0, 0, 0, 0, 0, 0, 0, char(kWidth & 0xFF), char(kWidth >> 8), char(kHeight),
        0, 32, 0x28};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int icon = (y / kCell) * (kWidth / kCell) + x / kCell;
            int inside = 0;
            for (int sy = 0; icon < kIcons && sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const double u = (x % kCell + (sx + 0.5) / 4.0) / kCell * 2.0 - 1.0;
                    const double v = 1.0 - (y % kCell + (sy + 0.5) / 4.0) / kCell * 2.0;
                    inside += kShapes[icon](u, v);
                }
            Put(s, {1, 1, 1, inside / 16.0}, true);
        }
    return WriteToolFile(folder + "/raceicons.tga", s);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_planet_art <textures folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    const bool ok = WriteFaces(folder, "PB_TERRN", false, Terran) &&
                    WriteFaces(folder, "PB_ATMOS", true, Clouds) &&
                    WriteFaces(folder, "PB_MOON", false, Moon) && WriteFaces(folder, "PB_SUN", false, Sun) &&
                    WriteFaces(folder, "planetcapture_test", true, CaptureTest) && WriteDetail(folder) &&
                    WriteRadialCapture(folder) && WriteRaceIcons(folder);
    bool overlays = true;
    for (const OverlayLook& look : kOverlays)
        overlays = overlays &&
                   WriteFaces(folder, look.name, true, [&look](const V3& d) { return RaceOverlay(look, d); });
    return ok && overlays ? 0 : 1;
}
