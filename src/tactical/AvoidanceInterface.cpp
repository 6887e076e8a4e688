/*
 * Decides what stands in a craft's way and moves goal points out of it. IsObstacleAhead judges one
 * object against the craft's heading, while PushPointClear asks FindBlockingObjectAt again after
 * each push, as the new place may lie in another object. ShiftDestinationFromCrowd handles a
 * formation place that falls on a neighbour. Searches of the scanner grid pass through
 * ObjectsNear, which sorts by handle, so the object chosen first does not depend on the grid's
 * order. The arrival radius and formation leadership come through the service table.
 */
#include "tactical/AvoidanceInterface.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "object/Craft.h"
#include "rules/ScannerGrid.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "net/AiCmdInfo.h"

bool avoidanceEnabled = false;

namespace {
constexpr uint32_t kKindScrap = 0x80000;
constexpr uint32_t kKindAsteroidField = 0x8000;
constexpr int32_t kMaxPushPasses = 9999;

double Dot(const Vector3& a, const Vector3& b) {
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

Vector3 Unit(const Vector3& v) {
    const double l = v.Length();
    return l > 0.0 ? v * static_cast<float>(1.0 / l) : Vector3Zero;
}

float Radius(const GameObject& o) { return o.GetSphere().radius; }

float ArrivalRadius(const Craft& craft) {
    const AvoidanceServices& s = GetAvoidanceServices();
    // Call site: the control interface's arrival radius (flight models).
    return s.arrivalRadius ? s.arrivalRadius(craft) : 0.0f;
}

bool IsStarbaseCraft(const GameObject& o) {
    return o.IsCraft() && static_cast<const Craft&>(o).GetCraftClass().m_isStarbase;
}

// The grid's answer in ascending handles: its own order is history.
std::vector<GameObject*> ObjectsNear(const Vector3& point, float radius) {
    std::vector<GameObject*> out;
    for (ScannerGridEntry* e = FindGameObjectsInSphere(point, radius); e; e = e->resultLink)
        out.push_back(static_cast<GameObject*>(e->owner));
    std::sort(out.begin(), out.end(),
              [](const GameObject* a, const GameObject* b) { return a->GetHandle() < b->GetHandle(); });
    return out;
}
}  // namespace

AvoidanceServices& GetAvoidanceServices() {
    static AvoidanceServices s_services;
    return s_services;
}

bool AvoidanceInterface::Load(FileReader& reader) {
    // The local starts from the present setting, so a read that leaves it untouched changes
    // nothing. The vector is read even if the flag failed, as ok stands last.
    bool on = AvoidanceOn;
    bool ok = FileReadBools(reader, &on, 1);
    AvoidanceOn = on;
    ok = FileReadVectors(reader, &LastSafeChase, static_cast<int32_t>(sizeof(Vector3))) && ok;
    return ok;
}

bool AvoidanceInterface::Save(FileWriter& writer) const {
    const bool on = AvoidanceOn;
    bool ok = FileWriteBools(writer, &on, 1, "AvoidanceOn");
    ok = FileWriteVectors(writer, &LastSafeChase, static_cast<int32_t>(sizeof(Vector3)), "LastSafeChase") &&
         ok;
    return ok;
}

// The one search radius of both avoidance kinds: the look-ahead distance,
// at most the class's cap, never below the craft's own bounding radius (a
// cap smaller than the craft would miss what touches it).
float AvoidanceInterface::GetSearchRadius() const {
    if (!owner) return 0.0f;
    const CraftClass& c = owner->GetCraftClass();
    // With speed 50, factor 2, cap 80 and radius 10 the look-ahead of 100 is cut to 80; at rest
    // the 0 is raised to 10.
    const float d = owner->GetSpeed() * c.m_avoidance[0];
    return std::max(Radius(*owner), std::min(d, c.m_avoidance[2]));
}

void AvoidanceInterface::SetOwner(Craft* craft) {
    owner = craft;
    if (craft) SetAvoidanceOn(craft->GetCraftClass().m_avoidanceUse != 0);
}

float ClampFloat(float value, float min, float max) {
    if (value <= min) return min;
    if (value >= max) return max;
    return value;
}

float ContactDistance(const GameObject& self, const GameObject& other) {
    return (Radius(self) + Radius(other)) * 1.0f;
}

bool IsObstacleAhead(const Craft& self, const GameObject& other, const Vector3& point) {
    if (&other == &self || other.IsDying() || other.IsDead()) return false;
    // A craft counts only if self's team sees it; other objects count unseen.
    if (other.IsCraft() && !(other.isVisible & self.GetTeamMask())) return false;
    if (!other.avoidMe || other.m_targetingExcluded) return false;
    const Vector3 selfPos = self.GetTransformPosition(), otherPos = other.GetTransformPosition();
    const Vector3 forward = Unit(self.GetMatrix().GetRow(2));
    const float length = static_cast<float>(self.GetClassMatrix().GetRow(2).Length());
    // The angle is taken from a point behind the craft, so an object slightly behind its centre
    // can still count as ahead.
    const Vector3 behind = selfPos - forward * length;
    const double c = Dot(Unit(otherPos - behind), forward);
    if (c < 0.0) return false;
    // Centre distances, squared to spare the roots: an object farther away than the goal point is
    // no obstacle on the way to it.
    if ((otherPos - selfPos).LengthSquared() > (point - selfPos).LengthSquared()) return false;
    if (other.IsCraft()) {
        const Craft& mate = static_cast<const Craft&>(other);
        const AvoidanceServices& s = GetAvoidanceServices();
        const bool sameFleet = self.m_FleetIndex != -1 && self.m_FleetIndex == mate.m_FleetIndex;
        const bool inFormation =
            self.GetCurrentCommand().what == CMD_FOLLOW || (s.leadsFormation && s.leadsFormation(self));
        if (sameFleet && inFormation && mate.GetSpeed() > 100.0f) return false;
        // c is the cosine of the angle off the nose, so below 0.92388 means more than about 22.5
        // degrees aside. Such a craft is passed over if it flies at nearly self's own velocity
        // while self is faster than 50.
        if ((mate.m_velocity - self.m_velocity).Length() < 10.0 && c < 0.92388 && self.GetSpeed() > 50.0f)
            return false;
    }
    return true;
}

GameObject* FindBlockingObjectAt(const Craft& self, const Vector3& point) {
    for (GameObject* o : ObjectsNear(point, 3.0f * Radius(self))) {
        if (!o || o == &self || o->IsDying() || o->IsDead() || !o->avoidMe || o->m_targetingExcluded)
            continue;
        const float r = Radius(*o);
        // The bounding sphere is the cheap first test. For a planet it is also the last; other
        // shapes must hold the point in their ellipsoid.
        if ((point - o->GetTransformPosition()).LengthSquared() >= double(r) * r) continue;
        if (o->IsPlanet() || o->IsInsideEllipsoid(point, nullptr, 1.0f)) return o;
    }
    return nullptr;
}

bool PushPointClear(Vector3& out, const Craft& self, const Vector3& point, const Vector3& direction,
                    bool ignoreVisibility, bool includeMoving) {
    Vector3 u(direction.x, 0.0f, direction.z);
    // A direction that is nearly vertical or zero leaves nothing to push along, so the x axis
    // stands in.
    u = double(u.x) * u.x + double(u.z) * u.z < 1e-6 ? Vector3(1.0f, 0.0f, 0.0f) : Unit(u);
    const float selfRadius = Radius(self);
    const float arrival = ArrivalRadius(self);
    out = point;
    bool moved = false;
    for (int32_t pass = 0;; ++pass) {
        if (pass >= kMaxPushPasses) return false;  // out keeps its last value
        GameObject* o = FindBlockingObjectAt(self, out);
        if (!o) break;
        // Unless the flags admit it, an unseen or moving object ends the whole push rather than
        // being skipped; pushes already made stand.
        if (!ignoreVisibility && !(o->isVisible & self.GetTeamMask())) break;
        if (!includeMoving && o->GetSpeed() > 5.0f) break;
        const float margin = 1.1f * selfRadius + arrival;
        const Vector3 at = o->GetTransformPosition();
        if (o->IsPlanet() || (o->m_kindFlags & kKindScrap)) {
            // Radii 100 and 10 with an arrival radius of 5 put the point 110 * 1.1 + 5 = 126 from
            // the centre.
            out = at - u * ((Radius(*o) + selfRadius) * 1.1f + arrival);
        } else if (IsStarbaseCraft(*o)) {
            const Matrix34& m = o->GetClassMatrix();
            const float s = static_cast<float>(
                std::sqrt(std::max(m.GetRow(0).LengthSquared(), m.GetRow(2).LengthSquared())));
            out = at - u * (s + margin);
        } else {
            Vector3 hit;
            if (!o->IntersectSegmentEllipsoid(out - u * (10.0f * selfRadius), out, hit, nullptr, 1.0f,
                                              nullptr))
                break;
            // The segment enters the shape on the upstream side, so the way from the inner point
            // to the hit leads outward.
            const Vector3 toHit = hit - out;
            const Vector3 away = toHit.LengthSquared() < 1e-12 ? Vector3Zero : Unit(toHit);
            out = hit + away * margin;
        }
        moved = true;
    }
    if (!moved) out = point;
    return moved;
}

bool ShiftDestinationFromCrowd(const Craft& craft, bool keepOutside, Vector3& p) {
    if (!avoidanceEnabled || craft.GetCraftClass().m_isStarbase) return false;
    const Vector3 at = craft.GetTransformPosition();
    for (GameObject* o : ObjectsNear(at, 500.0f)) {
        if (!o || o == &craft || o->IsDying() || o->IsDead() || o->GetSpeed() > 5.0f) continue;
        if ((o->GetTransformPosition() - at).Length() > 500.0) continue;
        const bool mate = o->IsCraft() && craft.m_FleetIndex != -1 && o->m_FleetIndex == craft.m_FleetIndex;
        const bool kind =
            (o->IsCraft() && !mate) || o->IsPlanet() || (o->m_kindFlags & (kKindScrap | kKindAsteroidField));
        if (!kind) continue;
        const float sum = Radius(craft) + Radius(*o);
        const Vector3 centre = o->GetTransformPosition();
        if ((p - centre).Length() >= sum) continue;
        // Out of the obstacle, then back to the former distance from the craft.
        const double former = (p - at).Length();
        // A p on the very centre has no outward direction, so the line from the craft to p is
        // used.
        const Vector3 outward = (p - centre).LengthSquared() < 1e-12 ? Unit(p - at) : Unit(p - centre);
        Vector3 q = centre + outward * (1.05f * sum);
        // With a sum of 100, q lies 105 from the centre. back lies on the line from the craft to q
        // at p's former distance, and without keepOutside it is taken only if it too stays 105
        // clear.
        const Vector3 back = at + Unit(q - at) * static_cast<float>(former);
        if (keepOutside || (back - centre).Length() >= 1.05 * sum) q = back;
        p = q;
        return true;
    }
    return false;
}
