/*
 * Computes string hashes two ways: a byte-by-byte shift and XOR for null-terminated text, and a
 * multiplying mix over eight-byte words for text of known length. Both fold ASCII case
 * arithmetically, without the locale.
 */
#include "core/LHashString.h"

#include <cstring>

namespace {

template <bool kNoCase>
uint32_t ShiftXor(const char* text) {
    if (!text) return 0;
    uint32_t h = 0;
    unsigned shift = 0;
    for (const char* p = text; *p; ++p) {
        // Sign extension makes bytes above 127 negative, so they also flip the high bits of h.
        int c = static_cast<signed char>(*p);
        if (kNoCase && c >= 'a' && c <= 'z') c -= 'a' - 'A';
        h ^= static_cast<uint32_t>(c) << shift;
        shift = (shift + 1) & 7;
    }
    return h;
}

}  // namespace

uint32_t LHashStringNoCase(const char* text) { return ShiftXor<true>(text); }

uint32_t LHashStringShiftXor(const char* text) { return ShiftXor<false>(text); }

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;

// The eight bytes with 'a'..'z' turned into 'A'..'Z'; other bytes, those
// above 127 included, stay as they are.
inline uint64_t UpperWord(uint64_t w) {
    // Masking to seven bits keeps each sum inside its byte. For 'a', 0x61 + 0x1f = 0x80 sets the
    // flag; shifted right by two it is 0x20, giving 0x41, 'A'.
    const uint64_t low7 = w & (0x7f * kOnes);
    const uint64_t atLeastA = low7 + (0x80 - 'a') * kOnes;
    const uint64_t aboveZ = low7 + (0x80 - 'z' - 1) * kOnes;
    const uint64_t lower = atLeastA & ~aboveZ & ~w & (0x80 * kOnes);
    return w - (lower >> 2);
}

inline uint64_t Mix(uint64_t h, uint64_t w) {
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 32);
}

}  // namespace

uint32_t LHashStringWordsNoCase(const char* text, size_t length) {
    uint64_t h = 0x243F6A8885A308D3ull ^ length;
    if (!text) return static_cast<uint32_t>(h);
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t w;
        std::memcpy(&w, text + i, 8);
        h = Mix(h, UpperWord(w));
    }
    if (i < length) {
        // The zero padding is unambiguous because length seeds h.
        uint64_t w = 0;
        std::memcpy(&w, text + i, length - i);
        h = Mix(h, UpperWord(w));
    }
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<uint32_t>(h >> 32);
}
