/*
 * Keeps three lists of name and address pairs, one for each value type. Each list is a
 * function-local static built on its first call, so registration works from any static
 * initialiser, whatever order those run in. Only addresses are kept, so a variable must outlive
 * its entry.
 */
#include "services/GameParameter.h"

LGlobalDynArray<IntGameParameter>& IntGameParameters() {
    static LGlobalDynArray<IntGameParameter> s_list;
    return s_list;
}

LGlobalDynArray<FloatGameParameter>& FloatGameParameters() {
    static LGlobalDynArray<FloatGameParameter> s_list;
    return s_list;
}

LGlobalDynArray<BoolGameParameter>& BoolGameParameters() {
    static LGlobalDynArray<BoolGameParameter> s_list;
    return s_list;
}

IntGameParameter RegisterIntGameParameter(const char* name, int* address) {
    const IntGameParameter p{name, address};
    IntGameParameters().Add(p);
    return p;
}

FloatGameParameter RegisterFloatGameParameter(const char* name, float* address) {
    const FloatGameParameter p{name, address};
    FloatGameParameters().Add(p);
    return p;
}

BoolGameParameter RegisterBoolGameParameter(const char* name, bool* address) {
    const BoolGameParameter p{name, address};
    BoolGameParameters().Add(p);
    return p;
}
