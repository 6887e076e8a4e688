// Pictures read back from the device and compared with a committed PPM
// reference. PALISADE_UPDATE_REFERENCES=1 writes the reference instead
// (after a deliberate change of the drawing).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "RenderFixture.h"

namespace refpicture {

// The back buffer as RGB rows.
inline std::vector<uint8_t> ReadBack(plat::gfx::Device* device, int width, int height) {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t c = BackBufferPixel(device, x, y);
            rgb.push_back(uint8_t(c >> 16));
            rgb.push_back(uint8_t(c >> 8));
            rgb.push_back(uint8_t(c));
        }
    return rgb;
}

inline std::vector<uint8_t> ReadPpm(const std::string& path, int width, int height) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    if (magic != "P6" || w != width || h != height || max != 255) return {};
    std::vector<uint8_t> rgb(size_t(w * h * 3));
    in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
    return in ? rgb : std::vector<uint8_t>{};
}

inline void WritePpm(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    out.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
}

// Pixels whose largest channel difference is above 40.
inline int DifferingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int n = 0;
    for (size_t i = 0; i + 2 < a.size() && i + 2 < b.size(); i += 3) {
        int d = 0;
        for (size_t k = 0; k < 3; ++k) d = std::max(d, std::abs(int(a[i + k]) - int(b[i + k])));
        n += d > 40 ? 1 : 0;
    }
    return n;
}

// Software rasterisers may round edges differently: at most 1% of the
// pixels may differ by more than 40 in a channel.
inline void ExpectMatchesReference(const std::string& path, const std::vector<uint8_t>& rgb, int width,
                                   int height) {
    if (const char* write = std::getenv("PALISADE_UPDATE_REFERENCES"); write && std::string(write) == "1") {
        WritePpm(path, rgb, width, height);
        return;
    }
    const std::vector<uint8_t> reference = ReadPpm(path, width, height);
    ASSERT_FALSE(reference.empty()) << path;
    EXPECT_LE(DifferingPixels(reference, rgb), width * height / 100) << path;
}

}  // namespace refpicture
