#include "core/LHashString.h"

namespace {

template <bool kNoCase>
uint32_t ShiftXor(const char* text) {
    if (!text) return 0;
    uint32_t h = 0;
    unsigned shift = 0;
    for (const char* p = text; *p; ++p) {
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

uint32_t LHashStringFnvNoCase(const char* text) {
    uint32_t h = 2166136261u;
    if (!text) return h;
    for (const char* p = text; *p; ++p) {
        char c = *p;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
        h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    }
    return h;
}
