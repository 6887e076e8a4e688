// The one scripting table handed to every script module: its header, the
// 420 slots in order and the operations on the rule engine's objects. A
// slot not bound yet answers its missing value and logs once that it is
// not built; the scripting interface binds its slots here as it opens.
//
// Threads: main thread. State: none of its own beyond the table.
#pragma once

#include <cstdint>

#include "mission/ScriptApi.h"

PalScriptTable& GetScriptTable();
// The slot's function is the not-built entry.
bool IsScriptSlotBound(int32_t slot);
const char* GetScriptSlotName(int32_t slot);
// FNV-1a of the layout text (what PAL_SCRIPT_LAYOUT must be).
constexpr uint32_t ScriptLayoutHash(const char* text) {
    uint32_t h = 2166136261u;
    for (; *text; ++text) {
        h ^= static_cast<uint8_t>(*text);
        h *= 16777619u;
    }
    return h;
}
