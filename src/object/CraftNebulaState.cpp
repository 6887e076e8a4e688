// The nebula damage state and the path planner's obstacle of a craft in a
// saved game: a loaded game takes its next nebula tick at the same cycle and
// plans its paths round the same obstacles as the uninterrupted one.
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

bool Craft::SavePlannerShape(FileWriter& w) const {
    const PlannerShape& s = m_plannerShape;
    bool ok = FileWriteBool(w, s.registered, "m_plannerRegistered");
    ok = FileWriteBool(w, s.ellipsoid, "m_plannerEllipsoid") && ok;
    ok = FileWriteVector(w, s.lo, "m_plannerLo") && ok;
    ok = FileWriteVector(w, s.hi, "m_plannerHi") && ok;
    ok = FileWriteMatrix(w, s.matrix, "m_plannerMatrix") && ok;
    ok = FileWriteFloat(w, s.resolution, "m_plannerResolution") && ok;
    return ok;
}

bool Craft::LoadPlannerShape(FileReader& r) {
    PlannerShape s;
    bool registered = false;
    if (!(FileReadBool(r, registered) && FileReadBool(r, s.ellipsoid) && FileReadVector(r, s.lo) &&
          FileReadVector(r, s.hi) && FileReadMatrix(r, s.matrix) && FileReadFloat(r, s.resolution)))
        return false;
    bool finite = std::isfinite(s.resolution);
    for (float v : {s.lo.x, s.lo.y, s.lo.z, s.hi.x, s.hi.y, s.hi.z}) finite = finite && std::isfinite(v);
    for (const auto& row : s.matrix.m)
        for (float v : row) finite = finite && std::isfinite(v);
    if (registered && !finite) {
        LERROR("Craft::Load(): the path planner obstacle of %s is not finite\n", GetName() ? GetName() : "?");
        return false;
    }
    // In place of the one the craft's building registered; a planner made
    // later registers it when it takes every object. One that none held when
    // saved is made afresh as at building, when a planner takes every object.
    RemovePlannerObstacle();
    s.made = registered;
    m_plannerShape = s;
    // The craft's own step (a planet registers its own shape elsewhere).
    if (registered) Craft::AddPlannerObstacle();
    return true;
}
