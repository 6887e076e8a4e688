// The old-style screens' Windows bitmap reader: 1, 8, 24 and 32 bits per
// pixel (an 8-bit file is stored as 24 bits), every size and row checked
// against the file before it is read; and the conversion to the picture
// that is uploaded, with magenta (255, 0, 255) transparent.
// Threads: any (no state).
// State: presentation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The info header of a stored image (40 bytes in the file).
struct ShellDibHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 1;
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 2834;
    int32_t yPelsPerMeter = 2834;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};

// A read image: rows bottom-up, each padded to a multiple of 4 bytes. An
// 8-bit file is stored as 24 bits; a 1-bit one keeps its two colours.
struct ShellDib {
    ShellDibHeader header;
    // The palette indices the header is followed by: 0 and 1 for 1 bit,
    // 0 .. 255 for 24 and 32 bits.
    std::vector<uint16_t> paletteIndices;
    // A 1-bit file's two colours (blue, green, red, reserved).
    uint8_t colours[8] = {};
    std::vector<uint8_t> pixels;

    static size_t RowBytes(int32_t width, int bitCount) {
        return ((size_t(width) * size_t(bitCount) + 31) / 32) * 4;
    }
    size_t RowBytes() const { return RowBytes(header.width, header.bitCount); }
};

enum class ShellBitmapRead { Ok, ReadError, IllegalBpp };

// Largest side the reader takes: no picture of the screens comes near it,
// and sizes stay far from overflow.
constexpr int32_t kShellBitmapMaxSide = 16384;

// Reads a Windows bitmap held in memory (14-byte file header, 40-byte info
// header; the file header's data offset is not used). Nothing is written to
// out unless the result is Ok.
ShellBitmapRead ReadShellDib(const uint8_t* data, size_t size, ShellDib& out);
// The 16 x 16 black 24-bit picture a read error leaves.
void MakeShellPlaceholderDib(ShellDib& out);
// The picture as 0xAARRGGBB rows from the top; magenta is transparent black.
std::vector<uint32_t> ShellDibToArgb(const ShellDib& dib, bool magentaClear = true);
