// The floating-point control state of the simulation. The game cycle and
// everything that computes simulation results run with SSE rounding to
// nearest and without flush-to-zero or denormals-are-zero, so every machine
// rounds alike. Drivers and libraries may change MXCSR behind our back; the
// game cycle checks it on entry and restores it.
//
// The x87 control word is not touched: simulation code is compiled for SSE2
// arithmetic, so the x87 precision setting the game used to force has no
// effect here. SetFloatControl is a documented no-op for everything but the
// SSE rounding and flush modes (exception masks stay as they are).
// Threads: per thread (MXCSR is thread state).
#pragma once

#include <cstdint>

namespace plat {

// The MXCSR bits the simulation depends on: rounding control (bits 13-14),
// flush-to-zero (bit 15) and denormals-are-zero (bit 6).
constexpr uint32_t kFloatControlMask = 0x6000u | 0x8000u | 0x0040u;

// Pins rounding to nearest and clears flush-to-zero and denormals-are-zero.
void SetFloatControl();
// The current MXCSR value (0 on a processor without SSE).
uint32_t GetFloatControl();
// Writes a raw MXCSR value (tests, and restoring a caller's state).
void SetFloatControlRaw(uint32_t value);
// True when the bits of kFloatControlMask are in the pinned state.
bool IsFloatControlPinned();

// Puts the caller's float control state back at the end of a scope, around
// calls into libraries (sound, video decoders) that may change it.
class FloatKeep {
public:
    FloatKeep() : m_saved(GetFloatControl()) {}
    ~FloatKeep() {
        if (GetFloatControl() != m_saved) SetFloatControlRaw(m_saved);
    }
    FloatKeep(const FloatKeep&) = delete;
    FloatKeep& operator=(const FloatKeep&) = delete;

private:
    uint32_t m_saved;
};

}  // namespace plat
