// Writes "pixel.tga": one opaque white texel, the texture screen lines are
// drawn with. Uncompressed 32-bit TGA, written byte by byte.
//   make_pixel <output path>
#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_pixel <output path>\n");
        return 2;
    }
    // Header: no id, no colour map, type 2 (true colour), 1 x 1, 32 bits,
    // 8 alpha bits, top-left origin.
    const uint8_t tga[18 + 4] = {0, 0, 2, 0, 0, 0,  0,    0,   0,   0,   0,
                                 0, 1, 0, 1, 0, 32, 0x28, 255, 255, 255, 255};
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    const bool ok = std::fwrite(tga, 1, sizeof(tga), f) == sizeof(tga);
    return std::fclose(f) == 0 && ok ? 0 : 1;
}
