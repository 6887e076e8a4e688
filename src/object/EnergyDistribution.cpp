#include "object/EnergyDistribution.h"

#include "core/LConfigValue.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"

float g_energyChangeRate = 1.0f;
static LConfigValue::Registrar s_rate("g_energyChangeRate", "Source/Game Object/EnergyDistribution",
                                      &g_energyChangeRate, 1.0f, true);

void EnergyDistribution::Update(float dt) {
    if (m_current[0] == m_target[0] && m_current[1] == m_target[1] && m_current[2] == m_target[2]) return;
    m_step = g_energyChangeRate * dt;
    for (int i = 0; i < 3; ++i) {
        float& c = m_current[i];
        const float t = m_target[i];
        if (c < t) {
            c = c + m_step;
            if (c > t) c = t;
        } else if (c > t) {
            c = c - m_step;
            if (c < t) c = t;
        }
    }
}

void EnergyDistribution::SetTarget(float engines, float weapons, float shields) {
    m_target[0] = engines;
    m_target[1] = weapons;
    m_target[2] = shields;
}

bool EnergyDistribution::TargetDiffers(float engines, float weapons, float shields) const {
    return engines != m_target[0] || weapons != m_target[1] || shields != m_target[2];
}

bool EnergyDistribution::Save(FileWriter& w) const {
    return FileWriteFloats(w, m_target, 12, "energyTarget") &&
           FileWriteFloats(w, m_current, 12, "energyCurrent") && FileWriteFloat(w, m_step, "energyStep") &&
           FileWriteFloats(w, m_marker, 8, "energyMarker");
}

bool EnergyDistribution::Load(FileReader& r) {
    if (r.GetVersion() < kSaveCurrentVersion) return true;
    return FileReadFloats(r, m_target, 12) && FileReadFloats(r, m_current, 12) && FileReadFloat(r, m_step) &&
           FileReadFloats(r, m_marker, 8);
}
