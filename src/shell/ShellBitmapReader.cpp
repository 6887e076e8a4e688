/*
 * Turns a bitmap held in memory into a checked ShellDib, and a ShellDib into pixels for a texture.
 * ReadShellDib settles depth, sides and length before it touches the pixels and widens 8-bit
 * images through their palette, so ShellDibToArgb meets two layouts: single bits that pick one of
 * two colours, and whole-byte blue, green, red. Both sides find their rows through
 * ShellDib::RowBytes, which makes the header's width and bitCount binding for the pixel layout.
 */
#include "shell/ShellBitmapReader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/LittleEndian.h"

namespace {

constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kHeaderEnd = 54;  // file header and info header

void ReadHeader(const uint8_t* p, ShellDibHeader& h) {
    h.size = LEGetU32(p);
    h.width = LEGetI32(p + 4);
    h.height = LEGetI32(p + 8);
    h.planes = LEGetU16(p + 12);
    h.bitCount = LEGetU16(p + 14);
    h.compression = LEGetU32(p + 16);
    h.sizeImage = LEGetU32(p + 20);
    h.xPelsPerMeter = LEGetI32(p + 24);
    h.yPelsPerMeter = LEGetI32(p + 28);
    h.clrUsed = LEGetU32(p + 32);
    h.clrImportant = LEGetU32(p + 36);
}

}  // namespace

ShellBitmapRead ReadShellDib(const uint8_t* data, size_t size, ShellDib& out) {
    // 54 bytes hold both headers, so ReadHeader cannot run past the data.
    if (!data || size <= 53) return ShellBitmapRead::ReadError;
    ShellDib dib;
    ReadHeader(data + kFileHeaderBytes, dib.header);
    ShellDibHeader& h = dib.header;
    const int bits = h.bitCount;
    if (bits != 1 && bits != 8 && bits != 24 && bits != 32) return ShellBitmapRead::IllegalBpp;
    // A negative height, which marks a top-down bitmap, is refused with the empty sizes. The upper
    // limit keeps the largest image at 65536 * 16384 = 2^30 bytes, so the products below fit.
    if (h.width <= 0 || h.height <= 0 || h.width > kShellBitmapMaxSide || h.height > kShellBitmapMaxSide)
        return ShellBitmapRead::ReadError;
    const size_t fileRow = ShellDib::RowBytes(h.width, bits);
    const size_t rows = size_t(h.height);
    const size_t paletteBytes = bits == 1 ? 8 : bits == 8 ? 1024 : 0;
    const size_t pixelStart = kHeaderEnd + paletteBytes;
    // The min keeps the unsigned subtraction from wrapping when the data ends inside the palette.
    const size_t available = size - std::min(size, pixelStart);
    if (size < pixelStart || fileRow * rows > available) return ShellBitmapRead::ReadError;
    const uint8_t* pixels = data + pixelStart;
    if (bits == 1) {
        std::memcpy(dib.colours, data + kHeaderEnd, 8);
        dib.paletteIndices = {0, 1};
        dib.pixels.assign(pixels, pixels + fileRow * rows);
    } else if (bits == 8) {
        const uint8_t* palette = data + kHeaderEnd;
        // h refers to dib.header, so RowBytes() now matches the widened pixels: a width of 5 takes
        // 8 bytes a row in the file and 16 here.
        h.bitCount = 24;
        const size_t stored = ShellDib::RowBytes(h.width, 24);
        dib.pixels.assign(stored * rows, 0);
        for (size_t y = 0; y < rows; ++y) {
            const uint8_t* from = pixels + y * fileRow;
            uint8_t* to = dib.pixels.data() + y * stored;
            for (int32_t x = 0; x < h.width; ++x) {
                const uint8_t* entry = palette + size_t(from[x]) * 4;
                to[x * 3] = entry[0];
                to[x * 3 + 1] = entry[1];
                to[x * 3 + 2] = entry[2];
            }
        }
        dib.paletteIndices.resize(256);
        for (uint16_t i = 0; i < 256; ++i) dib.paletteIndices[i] = i;
    } else {
        dib.pixels.assign(pixels, pixels + fileRow * rows);
        dib.paletteIndices.resize(256);
        for (uint16_t i = 0; i < 256; ++i) dib.paletteIndices[i] = i;
    }
    out = std::move(dib);
    return ShellBitmapRead::Ok;
}

void MakeShellPlaceholderDib(ShellDib& out) {
    out = ShellDib{};
    out.header.width = 16;
    out.header.height = 16;
    out.header.bitCount = 24;
    out.paletteIndices.resize(256);
    for (uint16_t i = 0; i < 256; ++i) out.paletteIndices[i] = i;
    out.pixels.assign(out.RowBytes() * 16, 0);
}

std::vector<uint32_t> ShellDibToArgb(const ShellDib& dib, bool magentaClear) {
    const int32_t w = dib.header.width, h = dib.header.height;
    std::vector<uint32_t> argb;
    if (w <= 0 || h <= 0) return argb;
    const size_t row = dib.RowBytes();
    // Pixels shorter than the header claims give an empty vector, not a read past their end.
    if (dib.pixels.size() < row * size_t(h)) return argb;
    argb.assign(size_t(w) * size_t(h), 0);
    const int bits = dib.header.bitCount;
    for (int32_t y = 0; y < h; ++y) {
        // Flips the image: y = 0 takes the last stored row.
        const uint8_t* from = dib.pixels.data() + size_t(h - 1 - y) * row;
        uint32_t* to = argb.data() + size_t(y) * size_t(w);
        for (int32_t x = 0; x < w; ++x) {
            uint8_t b = 0, g = 0, r = 0;
            if (bits == 1) {
                // The leftmost pixel is the highest bit: x = 9 is bit 6 of byte 1.
                const int index = (from[x / 8] >> (7 - x % 8)) & 1;
                b = dib.colours[index * 4];
                g = dib.colours[index * 4 + 1];
                r = dib.colours[index * 4 + 2];
            } else {
                const uint8_t* p = from + size_t(x) * size_t(bits / 8);
                b = p[0];
                g = p[1];
                r = p[2];
            }
            const bool magenta = magentaClear && r == 255 && g == 0 && b == 255;
            // The match is exact, so (254, 0, 255) stays opaque; a 32-bit image's fourth byte is
            // ignored.
            to[x] = magenta ? 0u : 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
        }
    }
    return argb;
}
