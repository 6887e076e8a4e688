// The descriptor of the interface's current mode, as far as the unit-command
// vote reads it: the mode type (0: the plain selection mode) and the command
// kind the mode issues (1, DEFAULT, when the mode issues none of its own).
// Threads: main thread. State: presentation state of the local interface.
#pragma once

#include <cstdint>

struct ModeInfo {
    int32_t m_modeType = 0;
    int32_t m_commandKind = 1;
    // The weapon class a weapon mode (type 2) fires; none otherwise.
    const class ObjectClass* m_weaponClass = nullptr;

    // The interface's plain state: no command mode active.
    bool IsPlain() const { return m_modeType == 0 && m_commandKind == 1; }
};
