// Writes the starter nebula set's slices "nebula_set_00.tga" .. "_03.tga":
// a soft, bluish ball of 16 x 16 x 4 texels whose edge texels are clear.
// Uncompressed 32-bit TGA, top-left origin, written byte by byte.
//   make_nebula_slices <textures folder>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {
constexpr int kSide = 16;
constexpr int kSlices = 4;

bool WriteSlice(const std::string& path, int slice) {
    std::vector<uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, kSide, 0, kSide, 0, 32, 0x28};
    const float cy = (float(slice) + 0.5f) / kSlices - 0.5f;
    for (int row = 0; row < kSide; ++row)
        for (int column = 0; column < kSide; ++column) {
            const float x = (float(column) + 0.5f) / kSide - 0.5f, z = (float(row) + 0.5f) / kSide - 0.5f;
            const float d = std::sqrt(x * x + z * z + cy * cy) * 2.0f;
            const float a = d < 1.0f ? 1.0f - d : 0.0f;
            const uint8_t alpha = uint8_t(std::lround(a * 255.0f));
            // B, G, R, A.
            tga.push_back(uint8_t(150 + 100 * a));
            tga.push_back(uint8_t(90 + 60 * a));
            tga.push_back(uint8_t(60 + 40 * a));
            tga.push_back(alpha);
        }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        return false;
    }
    const bool ok = std::fwrite(tga.data(), 1, tga.size(), f) == tga.size();
    return std::fclose(f) == 0 && ok;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_nebula_slices <textures folder>\n");
        return 2;
    }
    for (int b = 0; b < kSlices; ++b) {
        char name[32];
        std::snprintf(name, sizeof(name), "/nebula_set_%02d.tga", b);
        if (!WriteSlice(std::string(argv[1]) + name, b)) return 1;
    }
    return 0;
}
