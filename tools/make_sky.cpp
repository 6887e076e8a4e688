// Writes the space backgrounds' sky boxes into <textures>/rgb, where the
// editor's map dialog lists them: the default "mbg_blurple0" .. "mbg_blurple5"
// (a dim blue-purple sky) and "mbg_ember0" .. "mbg_ember5" (a dim red-brown
// one), six 128 x 128 faces each with soft brighter clouds. Each texel's colour is a function of the
// direction the cube sphere maps it to, so the faces meet at their edges. 24-bit top-left TGA, computed from
// fixed formulas (the same bytes every run).
//   make_sky <textures folder>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "ToolFile.h"

namespace {

constexpr int kSide = 128;

struct V3 {
    double x, y, z;
};

// The cube sphere's faces: horizontal axis U, vertical axis V, centre N.
const V3 kFaces[6][3] = {
    {{0, 0, -1}, {0, -1, 0}, {1, 0, 0}}, {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
    {{0, 0, 1}, {0, -1, 0}, {-1, 0, 0}}, {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
    {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}},
};

// Soft clouds over the sphere: a few products of sines of the direction.
double Cloud(const V3& d) {
    const double a = std::sin(3.1 * d.x + 0.7) * std::sin(2.3 * d.y + 1.9) * std::sin(2.7 * d.z + 0.4);
    const double b = std::sin(5.3 * d.x - 1.1 * d.z + 2.0) * std::sin(4.1 * d.y + 0.3);
    const double band = std::exp(-std::pow((d.y + 0.3 * d.x) / 0.35, 2.0));
    return std::fmax(0.0, 0.5 * a + 0.25 * b + 0.6 * band);
}

uint8_t Byte(double v) { return uint8_t(std::lround(std::fmax(0.0, std::fmin(1.0, v)) * 255.0)); }

struct Palette {
    double base[3], cloud[3];  // blue, green, red
};
const Palette kBlurple{{0.16, 0.05, 0.08}, {0.30, 0.10, 0.24}};
const Palette kEmber{{0.04, 0.05, 0.14}, {0.06, 0.16, 0.36}};

bool WriteFace(const std::string& path, int f, const Palette& p) {
    std::string s = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    s += char(kSide & 0xFF);
    s += char(kSide >> 8);
    s += char(kSide & 0xFF);
    s += char(kSide >> 8);
    s += char(24);
    s += char(0x20);
    const V3 &u = kFaces[f][0], &v = kFaces[f][1], &n = kFaces[f][2];
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const double tu = std::tan(((x + 0.5) / kSide - 0.5) * M_PI * 0.5);
            const double tv = std::tan(((y + 0.5) / kSide - 0.5) * M_PI * 0.5);
            V3 d{n.x + tu * u.x + tv * v.x, n.y + tu * u.y + tv * v.y, n.z + tu * u.z + tv * v.z};
            const double l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            d = {d.x / l, d.y / l, d.z / l};
            const double c = Cloud(d);
            // Dim everywhere, brighter in the clouds.
            for (int k = 0; k < 3; ++k) s += char(Byte(p.base[k] + p.cloud[k] * c));
        }
    return WriteToolFile(path, s);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sky <textures folder>\n");
        return 2;
    }
    bool ok = true;
    const std::string folder = std::string(argv[1]) + "/rgb";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    for (int f = 0; f < 6 && ok; ++f) {
        ok = WriteFace(folder + "/mbg_blurple" + std::to_string(f) + ".tga", f, kBlurple);
        ok = ok && WriteFace(folder + "/mbg_ember" + std::to_string(f) + ".tga", f, kEmber);
    }
    return ok ? 0 : 1;
}
