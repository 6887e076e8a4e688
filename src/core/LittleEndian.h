// Little-endian fields of fixed layouts (packets, saved records, hashes),
// read and written byte by byte so that neither alignment nor the host's
// order matters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline uint16_t LEGetU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t LEGetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void LEPutU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline int32_t LEGetI32(const uint8_t* p) { return int32_t(LEGetU32(p)); }
inline void LEPutI32(uint8_t* p, int32_t v) { LEPutU32(p, uint32_t(v)); }

inline uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
inline float BitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
inline float LEGetF32(const uint8_t* p) { return BitsFloat(LEGetU32(p)); }
inline void LEPutF32(uint8_t* p, float v) { LEPutU32(p, FloatBits(v)); }

// A text field of size bytes: always terminated, the rest zero; read back
// terminated whatever the bytes hold.
inline void PutFixedText(uint8_t* out, const char* text, size_t size) {
    std::memset(out, 0, size);
    std::memcpy(out, text, strnlen(text, size - 1));
}
inline void GetFixedText(const uint8_t* in, char* text, size_t size) {
    std::memcpy(text, in, size);
    text[size - 1] = '\0';
}
