// One item of the command palette and, as the interface's current instance,
// the pending command: a command kind (type 0; DEFAULT, 1, is nothing
// pending), a class to build (type 1), a special weapon (type 2) or a
// palette category (type 3, a row of the category table).
// Threads: main thread. State: presentation state of the local interface.
#pragma once

#include <cstdint>

class ObjectClass;

struct ModeInfo {
    enum Type : int32_t { TYPE_COMMAND = 0, TYPE_BUILD = 1, TYPE_WEAPON = 2, TYPE_CATEGORY = 3 };

    int32_t m_modeType = TYPE_COMMAND;
    int32_t m_commandKind = 1;
    // The class to build (type 1, and a pending BUILD).
    ObjectClass* m_class = nullptr;
    // The weapon class a weapon item (type 2) fires.
    ObjectClass* m_weaponClass = nullptr;
    // The category table's row (type 3).
    int32_t m_categoryRow = 0;

    // The interface's plain state: no command mode active.
    bool IsPlain() const { return m_modeType == TYPE_COMMAND && m_commandKind == 1; }
    void Reset(int32_t kind) { *this = ModeInfo(), m_commandKind = kind; }
    void CopyFrom(const ModeInfo& other) { *this = other; }
    // An all-zero item: an empty place of an item list.
    bool IsEmpty() const { return m_modeType == 0 && m_commandKind == 0; }
};
