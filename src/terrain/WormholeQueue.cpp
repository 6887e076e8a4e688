/*
 * Moves crafts through a wormhole's two queues along cubic paths, one per craft, with the path
 * parameter t and the craft's queueStage as the state shared between steps. Simulate gives a stage
 * 1 craft a path if it has none, advances it by a step derived from engine speed, distance and
 * bend, stretches its drawn model, and sets stage 2 at the path's end. The next Simulate then
 * calls OnArrive, which hands the craft to the wormhole (entry) or gives it its next order (exit).
 * Leaving a queue clears the stretch.
 */
#include "terrain/WormholeQueue.h"

#include <algorithm>
#include <cmath>

#include "core/LLog.h"
#include "net/AiCmdInfo.h"
#include "object/Craft.h"
#include "object/EngineSystem.h"
#include "object/GameObjectInstance.h"
#include "object/InstanceScaleFactors.h"
#include "object/QueueCraftPath.h"
#include "object/WeaponSystem.h"
#include "rules/Terramap.h"
#include "terrain/Shipyard.h"
#include "terrain/Wormhole.h"

namespace {
// Simulate caps each step so that curvature times g times step stays within this amount per
// second, which slows a craft in tight bends.
constexpr float kTurnRate = 0.72f;

// The stretch is kept under the craft's drawn instance (none headless).
void SetStretch(Craft& craft, const Vector3& factor) {
    if (auto* instance = dynamic_cast<GameObjectInstance*>(craft.GetRenderInstance()))
        SetInstanceScaleFactor(instance->GetSerial(), 0, factor);
}

// The factor is stored under the instance's serial, not in the craft, so it has to be removed
// explicitly when the craft leaves the queue.
void ClearStretch(Craft& craft) {
    if (auto* instance = dynamic_cast<GameObjectInstance*>(craft.GetRenderInstance()))
        RemoveInstanceScaleFactor(instance->GetSerial(), 0);
}

// The three-point cubic: B(0) = P0, B'(0) = V0, B(0.5) = M, B(1) = P1.
void MakeThreePointPath(QueueCraftPath& path, const Vector3& P0, const Vector3& V0, const Vector3& M,
                        const Vector3& P1) {
    path.c[0] = P0;
    path.c[1] = V0;
    // Solved from the conditions at t = 0.5 and t = 1. In one dimension, P0 = 0, V0 = 10, M = 5,
    // P1 = 10 gives c[2] = 40 - 10 - 30 = 0 and c[3] = 20 - 40 + 20 = 0, a straight run at
    // constant speed.
    path.c[2] = M * 8.0f - P1 - P0 * 7.0f - V0 * 3.0f;
    path.c[3] = P1 * 2.0f - M * 8.0f + P0 * 6.0f + V0 * 2.0f;
}

bool AlreadyQueued(const Craft& craft) {
    for (const QueueManager* q : QueueManager::GetAll())
        if (q->Contains(craft.GetHandle())) return true;
    return false;
}
}  // namespace

WormholeQueueManager::WormholeQueueManager(Wormhole* owner, const Vector3& point, bool exit)
    : SplineQueueManager(owner, point), m_exit(exit) {}

// The cast holds because the constructor accepts only a Wormhole as owner; a null owner stays
// null, so callers test for it.
Wormhole* WormholeQueueManager::GetWormhole() const { return static_cast<Wormhole*>(m_owner); }

Vector3 WormholeQueueManager::GetQueuePosition(const Craft& craft) const {
    const GameObject* hole = m_owner;
    if (!hole) return craft.GetPosition();
    const Vector3 centre = hole->GetPosition();
    // With radii 20 and 5, f is 50: a craft 200 away on the level is sent to a point 50 out and 25
    // up.
    const float f = 2.0f * (hole->GetRadius() + craft.GetRadius());
    const Vector3 p = craft.GetPosition();
    if (Vector3DistanceSquared(p, centre) <= double(f) * f) return p;
    Vector3 flat(p.x - centre.x, 0.0f, p.z - centre.z);
    const double length = flat.Length();
    // A craft straight above or below the centre has no horizontal direction, so +x is used
    // instead of dividing by zero.
    flat = length > 0.0 ? flat * float(f / length) : Vector3(f, 0.0f, 0.0f);
    return Vector3(centre.x + flat.x, centre.y + f * 0.5f, centre.z + flat.z);
}

bool WormholeQueueManager::CanLeave(const Craft& craft) const {
    // With a range of 50, a craft still on its path may leave at 60 from the centre but not at 30
    // or at exactly 50.
    if (craft.queueStage == 2 || !m_owner) return true;
    const float range = GetWormhole()->GetWormholeClass().m_scaleEffectRange;
    return Vector3DistanceSquared(craft.GetPosition(), m_owner->GetPosition()) > double(range) * range;
}

void WormholeQueueManager::Add(Craft& craft) {
    if (AlreadyQueued(craft)) return;
    SplineQueueManager::Add(craft);
}

void WormholeQueueManager::OnAdd(Craft& craft) {
    // Tractor beams stay on: a towed craft goes through with its tug.
    if (auto* weapons = static_cast<WeaponSystem*>(craft.GetSystem(SYSTEM_WEAPONS)))
        weapons->StopWeaponsExceptCloakAndTractor();
}

void WormholeQueueManager::OnRemove(Craft& craft) {
    SplineQueueManager::OnRemove(craft);
    ClearStretch(craft);
    // Simulate holds this flag at 0 while the craft is queued. Leaving the exit queue turns it on
    // again only if the craft is over the map, so one that came out beyond the edge is not marked.
    if (m_exit) {
        const Terramap& map = GetTerramap();
        const Vector3 p = craft.GetPosition();
        craft.m_force_onto_map = map.Contains2D(p.x, p.z) ? 1 : 0;
    }
}

void WormholeQueueManager::BuildPath(Craft& craft) {
    if (!craft.m_queuePath) craft.m_queuePath = std::make_unique<QueueCraftPath>();
    QueueCraftPath& path = *craft.m_queuePath;
    const GameObject* hole = m_owner;
    const Vector3 centre = hole ? hole->GetPosition() : craft.GetPosition();
    const float lift = (hole ? hole->GetRadius() : 0.0f) + craft.GetRadius();
    if (!m_exit) {
        const Vector3 P0 = craft.GetPosition();
        const float d = float(Vector3Length(centre - P0));
        // The start velocity follows the craft's own heading with the length of the straight
        // distance, so the path begins without a sudden turn however the craft faces.
        const Vector3 V0 = craft.GetMatrix().GetRow(2) * d;
        Vector3 M = (P0 + centre) * 0.5f;
        M.y = centre.y + lift;
        MakeThreePointPath(path, P0, V0, M, centre);
        path.t = 0.0f;
        return;
    }
    // Out of the partner: the path is run from t = 1 back to 0, starting at
    // the wormhole and ending 2R ahead of the craft on the level.
    const float range =
        hole ? std::max(GetWormhole()->GetWormholeClass().m_scaleEffectRange, hole->GetRadius()) : 0.0f;
    // With a range of 50, a wormhole radius of 20 and a craft radius of 5, R is 55 and the far end
    // lies 110 ahead.
    const float R = range + craft.GetRadius();
    Vector3 ahead = craft.GetMatrix().GetRow(2);
    ahead.y = 0.0f;
    const double length = ahead.Length();
    ahead = length > 0.0 ? ahead * float(1.0 / length) : Vector3(1.0f, 0.0f, 0.0f);
    Vector3 far = centre + ahead * (2.0f * R);
    const Terramap& map = GetTerramap();
    // The far end is pulled inside the playable area only when the wormhole itself is on the map;
    // for one outside, clamping would drag the path toward the border.
    if (map.Contains2D(centre.x, centre.z)) {
        far.x = std::clamp(far.x, map.playMinX, map.playMaxX);
        far.z = std::clamp(far.z, map.playMinZ, map.playMaxZ);
    }
    Vector3 M = (far + centre) * 0.5f;
    M.y = centre.y + lift;
    // Reversed, B(1) is the wormhole and B(0) the far end: the start
    // velocity points from the far end back toward the wormhole.
    const Vector3 V0 = (centre - far);
    MakeThreePointPath(path, far, V0, M, centre);
    path.t = 1.0f;
}

void WormholeQueueManager::Simulate(float dt) {
    // This has to come before the loop, where a stage 1 craft without a path gets a newly built
    // one.
    AttachLoadedPaths();
    const Wormhole* hole = GetWormhole();
    const WormholeClass* c = hole ? &hole->GetWormholeClass() : nullptr;
    // The index advances only at the bottom of the loop: after an erase the next craft has moved
    // into slot i.
    for (int32_t i = 0; i < GetCount();) {
        Craft* craft = LiveCraftAt(i);
        if (!craft) {
            erase(i);
            continue;
        }
        craft->m_force_onto_map = 0;
        if (craft->queueStage == 0) {
            LLOG_LOG(QueueLog(), "WormholeQueueManager::Simulate bad Queue stage on craft id %d on %s\n",
                     int(craft->GetHandle()), m_owner && m_owner->GetOdfName() ? m_owner->GetOdfName() : "?");
            erase(i);
            continue;
        }
        if (craft->queueStage == 1) {
            if (!craft->m_queuePath) BuildPath(*craft);
            QueueCraftPath& path = *craft->m_queuePath;
            double speed = 0.0;
            const double kappa = path.Curvature(path.t, speed);
            const double g = speed * 0.25;
            const auto* engines = dynamic_cast<const EngineSystem*>(craft->GetSystem(SYSTEM_ENGINES));
            double v = engines ? engines->GetMaxSpeed(10000.0f, true) : 0.0;
            const double d2 =
                m_owner ? Vector3DistanceSquared(craft->GetPosition(), m_owner->GetPosition()) : 0.0;
            // At the centre d2 is 0 and the factor is m_maxSpeedFactor itself, so a top speed of
            // 20 with a factor of 4 becomes 80.
            if (c && d2 < double(c->m_speedEffectRange) * c->m_speedEffectRange)
                v *= d2 * c->m_speedCoefficient + c->m_maxSpeedFactor;
            double step = g > 0.0 ? v / g * dt : 0.0;
            // With v = 20, g = 40 and dt = 0.1 the plain step is 0.05; if kappa * g is 2.88, the
            // bend limits it to 0.072 / 2.88 = 0.025.
            if (g > 0.0 && kappa > 0.0) step = std::min(step, double(kTurnRate) * dt / (kappa * g));
            // Catches a craft without engines or with zero speed, and NaN or infinite results;
            // without this fallback such a craft would never reach the end and would stay in the
            // queue.
            if (!(step > 0.0) || !std::isfinite(step)) step = 0.2 * dt;
            SplineQueueManager::Advance(*craft, float(m_exit ? -step : step));
            float stretch = 1.0f;
            if (c && d2 < double(c->m_scaleEffectRange) * c->m_scaleEffectRange)
                stretch = float(d2 * c->m_scaleCoefficient + c->m_maxScaleFactor);
            // A stretch of 2.5 draws the craft 2.5 times as long and 0.4 times as wide and high.
            // The test avoids dividing by zero.
            if (stretch > 0.0f) SetStretch(*craft, Vector3(1.0f / stretch, 1.0f / stretch, stretch));
            if (m_exit ? path.t <= 0.0f : path.t >= 1.0f) craft->queueStage = 2;
        } else if (craft->queueStage == 2) {
            // The handle is read before OnArrive so that the slot can be compared afterwards
            // without touching the craft. If another craft now fills slot i, it is processed in
            // this same step.
            const EntityHandle handle = craft->GetHandle();
            OnArrive(*craft, dt);
            // The arrival may have taken the craft out.
            if (i < GetCount() && m_entries[size_t(i)] != handle) continue;
            if (i >= GetCount()) break;
        }
        ++i;
    }
}

bool WormholeQueueManager::OnArrive(Craft& craft, float /*dt*/) {
    Wormhole* hole = GetWormhole();
    if (!m_exit) {
        // Removal comes first because Add ignores a craft that any queue still contains, so the
        // wormhole could not pass it on to another wormhole queue.
        Remove(craft);
        if (hole) hole->OnCraftArrived(craft);
        return true;
    }
    if (GameObject* yard = hole ? hole->GetShipyard() : nullptr) {
        // The kind flag is checked before the static_cast; an object that is not a shipyard offers
        // its own position as the rally point.
        const Vector3 rally = (yard->m_kindFlags & Shipyard::KIND_SHIPYARD)
                                  ? static_cast<Shipyard*>(yard)->GetRallyPoint()
                                  : yard->GetPosition();
        craft.SetCommand(AiCmdInfo(CMD_GORALLY, rally, 0, false));
        return true;
    }
    // An order that outlasted the passage is issued again so the craft carries on with it; with no
    // order, or only the one to queue, it stops.
    const AiCmdInfo& current = craft.GetCurrentCommand();
    if (current.what != CMD_NONE && current.what != CMD_QUEUE)
        craft.SetCommand(current);
    else
        craft.SetCommand(AiCmdInfo(CMD_STOP));
    return true;
}
