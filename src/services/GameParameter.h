// The game parameter lists: named tunables that parameter scripts may set,
// registered at static initialisation beside their variables. A variable's
// initial value is its default until a script sets it.
// Threads: registration during static initialisation, reads on the main
// thread. State: the lists are process state; the variables are their own.
#pragma once

#include "core/LDynArray.h"

struct IntGameParameter {
    const char* m_name;  // a literal
    int* m_address;
};
struct FloatGameParameter {
    const char* m_name;
    float* m_address;
};
struct BoolGameParameter {
    const char* m_name;
    bool* m_address;
};

// Each appends a pair and returns it.
IntGameParameter RegisterIntGameParameter(const char* name, int* address);
FloatGameParameter RegisterFloatGameParameter(const char* name, float* address);
BoolGameParameter RegisterBoolGameParameter(const char* name, bool* address);

// The lists, usable from static initialisation on; emptied at shutdown.
LGlobalDynArray<IntGameParameter>& IntGameParameters();
LGlobalDynArray<FloatGameParameter>& FloatGameParameters();
LGlobalDynArray<BoolGameParameter>& BoolGameParameters();
