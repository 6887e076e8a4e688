// Writes the light-glow levels: "misc/light.dat" (level count, the base
// level of size 1, then 32 records of a 16-byte texture name and the glow
// image's rectangle and size, little-endian) and "textures/lightglow.tga",
// one row of soft round glows of 1, 2, 4 ... 128 texels.
//   make_light <data folder>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ToolFile.h"

namespace {

constexpr int kLevels = 8;
constexpr int kWidth = 256, kHeight = 128;

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutFloat(std::vector<uint8_t>& out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Put32(out, v);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_light <data folder>\n");
        return 2;
    }
    const std::string root = argv[1];
    // The atlas: level k (size 2^k) sits at x = 2^k - 1 on the top row.
    std::vector<uint8_t> tga = {
        0,  0,   2, 0, 0, 0, 0, 0, 0, 0, 0, 0, kWidth & 0xFF, kWidth >> 8, kHeight & 0xFF, kHeight >> 8,
        32, 0x28};
    std::vector<uint32_t> pixels(kWidth * kHeight, 0);
    for (int k = 0; k < kLevels; ++k) {
        const int size = 1 << k, x0 = size - 1;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const float dx = (static_cast<float>(x) + 0.5f) / static_cast<float>(size) * 2.0f - 1.0f;
                const float dy = (static_cast<float>(y) + 0.5f) / static_cast<float>(size) * 2.0f - 1.0f;
                const float d = std::fmin(1.0f, std::sqrt(dx * dx + dy * dy));
                const float a = size == 1 ? 1.0f : (1.0f - d) * (1.0f - d);
                const uint32_t c = static_cast<uint32_t>(std::lround(a * 255.0f));
                pixels[y * kWidth + x0 + x] = c << 24 | c << 16 | c << 8 | c;
            }
        }
    }
    for (uint32_t p : pixels) Put32(tga, p);

    std::vector<uint8_t> dat;
    Put32(dat, kLevels);
    Put32(dat, 0);  // level 0 is the glow of size 1
    for (int k = 0; k < 32; ++k) {
        char name[16] = {};
        if (k < kLevels) std::snprintf(name, sizeof(name), "lightglow");
        dat.insert(dat.end(), name, name + 16);
        const float size = k < kLevels ? static_cast<float>(1 << k) : 0.0f;
        PutFloat(dat, k < kLevels ? (size - 1.0f) / kWidth : 0.0f);
        PutFloat(dat, 0.0f);
        PutFloat(dat, size / kWidth);
        PutFloat(dat, size / kHeight);
        PutFloat(dat, size);
    }
    return WriteToolFile(root + "/textures/lightglow.tga", tga) &&
                   WriteToolFile(root + "/misc/light.dat", dat)
               ? 0
               : 1;
}
