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
