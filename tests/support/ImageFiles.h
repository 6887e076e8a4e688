// Small image files built by the tests: DDS (DXT1 and uncompressed), TGA and
// PNG (stored through zlib).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace imagefiles {

// Builds complete or partial image files as byte strings in memory, with no file access. The
// integer writers carry the byte order: Put32 puts the low byte first, as DDS and TGA need
// (0x01020304 becomes 04 03 02 01), and PutBE the high byte first for PNG. DdsHeader gives only
// the header, so a caller appends the pixel data, such as Dxt1Block results, while Tga and Png
// return whole files from 0xAARRGGBB pixels.
inline void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A DDS header: fourCC (0 for RGB), bit count and masks for RGB.
inline std::string DdsHeader(uint32_t w, uint32_t h, uint32_t mips, uint32_t fourCC, uint32_t bits = 0,
                             uint32_t r = 0, uint32_t g = 0, uint32_t b = 0, uint32_t a = 0,
                             uint32_t caps2 = 0) {
    std::string s = "DDS ";
    // The header's size without the four magic bytes: 31 words of 4 bytes follow the magic, this
    // one included, so pixel data starts at byte 128.
    Put32(s, 124);
    Put32(s, 0x1007 | (mips > 1 ? 0x20000u : 0u));
    // Height comes before width in this format, the reverse of the parameters.
    Put32(s, h);
    Put32(s, w);
    Put32(s, 0);
    Put32(s, 0);
    Put32(s, mips);
    for (int i = 0; i < 11; ++i) Put32(s, 0);
    Put32(s, 32);
    // A fourCC marks the format as compressed; otherwise it is RGB, with the alpha flag set only
    // when an alpha mask is given.
    Put32(s, fourCC ? 0x4u : (0x40u | (a ? 0x1u : 0u)));
    Put32(s, fourCC);
    Put32(s, bits);
    Put32(s, r);
    Put32(s, g);
    Put32(s, b);
    Put32(s, a);
    Put32(s, 0x1000);
    Put32(s, caps2);
    Put32(s, 0);
    Put32(s, 0);
    Put32(s, 0);
    return s;
}

// One DXT1 block of a single 565 colour.
inline std::string Dxt1Block(uint16_t color) {
    std::string s;
    // Both end colours are the same, low byte first: 0xF800 gives 00 F8 00 F8.
    s += static_cast<char>(color & 0xFF);
    s += static_cast<char>(color >> 8);
    s += static_cast<char>(color & 0xFF);
    s += static_cast<char>(color >> 8);
    s += std::string(4, '\0');  // every texel colour 0
    return s;
}

// 32-bit top-left TGA of 0xAARRGGBB pixels, top row first.
inline std::string Tga(uint32_t w, uint32_t h, const std::vector<uint32_t>& argb) {
    // A list of characters, since a string literal would end at its first zero byte.
    std::string s = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    s += static_cast<char>(w & 0xFF);
    s += static_cast<char>(w >> 8);
    s += static_cast<char>(h & 0xFF);
    s += static_cast<char>(h >> 8);
    s += static_cast<char>(32);
    // Eight alpha bits plus the top-left origin bit; without the latter the rows would be read
    // bottom first.
    s += static_cast<char>(0x28);
    // Low byte first turns 0xAARRGGBB into the B, G, R, A order TGA stores.
    for (uint32_t p : argb) Put32(s, p);
    return s;
}

inline void PutBE(std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The length counts the data alone, while the CRC covers the type and the data; so IEND has length
// 0 but still a CRC.
inline void Chunk(std::string& png, const char* type, const std::string& data) {
    PutBE(png, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    PutBE(png, static_cast<uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// RGBA (alpha true) or RGB PNG of 0xAARRGGBB pixels, top row first.
inline std::string Png(uint32_t w, uint32_t h, const std::vector<uint32_t>& argb, bool alpha) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    PutBE(ihdr, w);
    PutBE(ihdr, h);
    ihdr += static_cast<char>(8);
    // Colour type 6 is RGBA and 2 is RGB; it must agree with the bytes per pixel written below.
    ihdr += static_cast<char>(alpha ? 6 : 2);
    ihdr += std::string(3, '\0');
    Chunk(png, "IHDR", ihdr);
    std::string raw;
    for (uint32_t y = 0; y < h; ++y) {
        // Each row starts with a filter byte, 0 for none, so a 2-pixel RGBA row takes 9 bytes.
        raw += '\0';
        for (uint32_t x = 0; x < w; ++x) {
            // argb must hold at least w * h pixels; the index is not checked.
            const uint32_t p = argb[y * w + x];
            raw += static_cast<char>((p >> 16) & 0xFF);
            raw += static_cast<char>((p >> 8) & 0xFF);
            raw += static_cast<char>(p & 0xFF);
            if (alpha) raw += static_cast<char>(p >> 24);
        }
    }
    // Room for the worst case; compress then sets size to the length used, and the resize drops
    // the rest so that the chunk's length is right.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string z(size, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    z.resize(size);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", "");
    return png;
}

}  // namespace imagefiles
