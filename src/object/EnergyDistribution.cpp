/*
 * Moves the split in force toward the requested one by equal steps and writes both to the save.
 * SetTarget only stores a request; m_current changes in Update, so repeated Update calls carry it
 * over. Load takes the fields in the order Save wrote them, then checks them before it accepts the
 * record.
 */
#include "object/EnergyDistribution.h"

#include <cmath>

#include "core/LConfigValue.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"
#include "core/LLog.h"

float g_energyChangeRate = 1.0f;
static LConfigValue::Registrar s_rate("g_energyChangeRate", "Source/Game Object/EnergyDistribution",
                                      &g_energyChangeRate, 1.0f, true);

void EnergyDistribution::Update(float dt) {
    if (m_current[0] == m_target[0] && m_current[1] == m_target[1] && m_current[2] == m_target[2]) return;
    // Set only while some share is still moving, so at rest m_step keeps its last value, and that
    // value is saved.
    m_step = g_energyChangeRate * dt;
    for (int i = 0; i < 3; ++i) {
        float& c = m_current[i];
        const float t = m_target[i];
        // Each share moves by itself and stops exactly on its target. With a step of 0.1, 0.33
        // going to 0.5 becomes 0.43, then 0.53 is cut to 0.5. The exact landing lets the equality
        // test above end the work.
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
    // Nothing is read for an older save, so the reader's position and the present split stay as
    // they are.
    if (r.GetVersion() < kSaveFirstLockstepState) return true;
    if (!(FileReadFloats(r, m_target, 12) && FileReadFloats(r, m_current, 12) && FileReadFloat(r, m_step) &&
          FileReadFloats(r, m_marker, 8)))
        return false;
    // A share is a fraction of the power: NaN would stick for ever, 1000 give
    // the engines hundreds of times their power.
    bool ok =
        std::isfinite(m_step) && m_step >= 0.0f && std::isfinite(m_marker[0]) && std::isfinite(m_marker[1]);
    // A NaN fails both comparisons, so the shares need no isfinite test.
    for (int i = 0; i < 3; ++i)
        ok = ok && m_target[i] >= 0.0f && m_target[i] <= 1.0f && m_current[i] >= 0.0f && m_current[i] <= 1.0f;
    if (!ok)
        LERROR("energy split record: a share outside 0..1 or a value not finite: the record is refused\n");
    return ok;
}
