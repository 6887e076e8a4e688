/*
 * Turns the system's level into a detection range and an accuracy, both by the same weighted
 * formula. The scanner pass reads the range and team through the Scanner interface, so damage or a
 * level change shows at its next run.
 */
#include "object/SensorSystem.h"

#include "core/LConfigValue.h"
#include "object/Craft.h"
#include "object/CraftClass.h"

float cfg_baseSensorAccuracy = 1.0f;
float cfg_baseSensorAccuracyWeight = 1.0f;
float cfg_baseSensorRange = 1.0f;
float cfg_baseSensorRangeWeight = 1.0f;
float g_baseSensorRange = 12.0f;  // registered only; nothing reads it

namespace {
const char* const kPath = "Source/Game Object/SensorSystem";
LConfigValue::Registrar s_r1("cfg_baseSensorAccuracy", kPath, &cfg_baseSensorAccuracy, 1.0f, true);
LConfigValue::Registrar s_r2("cfg_baseSensorAccuracyWeight", kPath, &cfg_baseSensorAccuracyWeight, 1.0f,
                             true);
LConfigValue::Registrar s_r3("cfg_baseSensorRange", kPath, &cfg_baseSensorRange, 1.0f, true);
LConfigValue::Registrar s_r4("cfg_baseSensorRangeWeight", kPath, &cfg_baseSensorRangeWeight, 1.0f, true);
LConfigValue::Registrar s_r5("g_baseSensorRange", kPath, &g_baseSensorRange, 12.0f, true);
}  // namespace

// The scan volume starts with a radius of 2000.
SensorSystem::SensorSystem(GameObject* owner, SensorSystemClass* systemClass)
    : ShipSystem(owner, systemClass), Scanner(false, owner, 2000.0f) {}

float SensorSystem::GetRange() const {
    if (IsDisabled()) return 0.0f;
    const float l = static_cast<float>(m_level);
    const float b = cfg_baseSensorRange, w = cfg_baseSensorRangeWeight;
    // The weight w blends a part scaled by level with a fixed part: level 1000, b = 4000 and w =
    // 0.5 give 1000 + 2000 = 3000. With w = 1 only the level counts, and 2000 yields exactly b.
    const float range = l / 2000.0f * b * w + (1.0f - w) * b;
    // A craft's long-range sensor widens it by its class's multiplier.
    if (m_owner && m_owner->IsCraft()) {
        const Craft* craft = static_cast<const Craft*>(m_owner);
        if (craft->m_longRangeSensorOn)
            return range * craft->GetCraftClass().m_longRangeSensorRangeMultiplier;
    }
    return range;
}

float SensorSystem::GetAccuracy(const Entity& target) const {
    if (!target.IsVisibleToLocalTeam()) return 0.0f;
    const float l = static_cast<float>(m_level);
    const float a = cfg_baseSensorAccuracy, w = cfg_baseSensorAccuracyWeight;
    return l / 2000.0f * a * w + (1.0f - w) * a;
}

// Without an owner, -1 falls outside the team table and so yields an empty team mask.
int32_t SensorSystem::GetTeam() const { return m_owner ? m_owner->GetTeam() : -1; }
