// The nebula damage state of a craft in a saved game: a loaded game takes
// its next nebula tick at the same cycle as the uninterrupted one.
#include <cmath>

#include "core/LLog.h"
#include "object/Craft.h"
#include "services/File.h"
#include "services/FileReader.h"

bool Craft::SaveNebulaState(FileWriter& w) const {
    bool ok = FileWriteFloat(w, m_nebulaDamageTimer, "m_nebulaDamageTimer");
    ok = FileWriteFloat(w, m_nebulaDamageInterval, "m_nebulaDamageInterval") && ok;
    ok = FileWriteBool(w, m_nebulaAttackVoiced, "m_nebulaAttackVoiced") && ok;
    ok = FileWriteInt(w, int32_t(m_attackingNebula), "m_attackingNebula") && ok;
    return ok;
}

bool Craft::LoadNebulaState(FileReader& r) {
    float timer = 0.0f, interval = 0.0f;
    bool voiced = false;
    int32_t nebula = 0;
    if (!(FileReadFloat(r, timer) && FileReadFloat(r, interval) && FileReadBool(r, voiced) &&
          FileReadInt(r, nebula)))
        return false;
    if (!std::isfinite(timer) || !std::isfinite(interval) || timer < 0.0f || interval < 0.0f) {
        LERROR("Craft::Load(): the nebula damage timer of %s (%g, %g) is refused\n",
               GetName() ? GetName() : "?", double(timer), double(interval));
        return false;
    }
    m_nebulaDamageTimer = timer;
    m_nebulaDamageInterval = interval;
    m_nebulaAttackVoiced = voiced;
    m_attackingNebula = EntityHandle(nebula);
    // The burst is drawn by this machine alone and is not carried over.
    m_nebulaDamageEffect = 0;
    return true;
}
