// The session outcome the front end reads: a kind code and two texts.
// Kinds set by the transports: 2 made, 7 reset or message, 8 a local game or
// set-up began; the network transports add their own.
#pragma once

#include <cstdint>

#include "core/LStr.h"

struct SessionOutcome {
    enum Kind : int32_t { KIND_MADE = 2, KIND_MESSAGE = 7, KIND_SETUP = 8 };

    int32_t kind = KIND_MADE;
    LStr first;
    LStr second;

    void Set(int32_t newKind, const char* firstText, const char* secondText) {
        kind = newKind;
        first.Set(firstText ? firstText : "");
        second.Set(secondText ? secondText : "");
    }
};
