// Small records shared by several subsystems: the damage record handed to a
// game object's damage operation, the per-event damage report, and two
// helpers of the engine and the network orders.
// State: simulation state (records of the lockstep game cycle).
#pragma once

#include <cstdint>
#include <utility>

#include "core/Vector3.h"

// Seven 32-bit words, the amount first; passed by value.
struct DamageInfo {
    float m_amount;
    int32_t m_system;   // aimed ship system (0 hull .. 4 weapons, 5 none)
    int32_t m_aimMode;  // 2: a ship system is aimed at
    int32_t m_word4;
    uint32_t m_shooter;  // the shooter's entity handle
    int32_t m_word6;
    int32_t m_kind;  // 1 beam, 2 torpedo, 0 other

    // Every word zero: an indeterminate word would split a lockstep game.
    DamageInfo()
        : m_amount(0.0f), m_system(0), m_aimMode(0), m_word4(0), m_shooter(0), m_word6(0), m_kind(0) {}
};
static_assert(sizeof(DamageInfo) == 28, "DamageInfo is seven 32-bit words");

// Where a shot strikes, in the target's frame, and the direction of the strike.
struct ImpactRecord {
    Vector3 point{0.0f, 0.0f, 0.0f};
    Vector3 direction{0.0f, 0.0f, 1.0f};
};

class DamageReport {
public:
    DamageReport() = default;
    virtual ~DamageReport() = default;

    int32_t m_value = 0;
    void* m_pointer = nullptr;
    DamageInfo m_damage;
    uint8_t m_flags[25] = {};
    // What the event did: damage per ship system (hull .. weapons), the
    // shield pool's loss, and whether it destroyed the object.
    float m_systemDamage[5] = {};
    float m_shieldLoss = 0.0f;
    bool m_destroyed = false;
};

// (sine, cosine) of an angle in radians, from the deterministic math module.
std::pair<float, float> SinCos(float angle);

// True when value differs from the first 32-bit word of the record.
bool DiffersFromWord(int32_t value, const void* record);
