/*
 * Bends a craft's chase point away from objects it is predicted to meet and slows it as the
 * meeting draws near. ComputeChase runs the whole cycle: it prunes old contacts, gathers
 * neighbours from the scanner grid, lets Predict step both motions together until the ellipsoids
 * touch, and merges each hit through AddContact. The pushes of all contacts then shift the chase
 * point, while the soonest one sets the speed. Contacts outlive a call, but one that is not
 * predicted again stays only while the craft is inside the other's grown ellipsoid.
 */
#include "tactical/EllipsoidalForceAvoidance.h"

#include <algorithm>
#include <cmath>

#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/ControlInterface.h"
#include "object/EntityPointerManager.h"
#include "rules/ScannerGrid.h"
#include "scene/EllipsoidTest.h"
#include "services/File.h"
#include "services/FileReader.h"

namespace {
// Indices into the craft class's m_avoidance array: the values are tied to that array's layout and
// cannot be renumbered alone.
enum {
    kLookahead = 0,
    kMinUrgencyTime = 1,
    kMaxSearchRadius = 2,
    kInterpolateBack = 3,
    kScaleCraft = 4,
    kScaleNonCraft = 5,
    kHysteresis = 6,
};

float Param(const Craft& owner, int which) { return owner.GetCraftClass().m_avoidance[which]; }

// Contacts hold handles, not pointers, so the object is looked up anew; null when the handle finds
// nothing or an entity that is no game object.
GameObject* LookupObject(uint32_t handle) {
    Entity* e = GetEntityPointerManager().Lookup(handle);
    return e && (e->m_kindFlags & Entity::KIND_GAME_OBJECT) ? static_cast<GameObject*>(e) : nullptr;
}

float Radius(const GameObject& o) { return o.GetSphere().radius; }

// A transform from a sampled position, forward and up.
Matrix34 Frame(const Vector3& position, const Vector3& forward, const Vector3& up) {
    const Vector3 f = Vector3SafeNormalize(forward, 1e-12f);
    Vector3 right = Vector3Cross(up, f);
    // Up parallel to forward gives a zero cross product. World Y is tried next, and X serves when
    // forward itself runs along Y. The axes have to be orthonormal, because EllipsoidAt inverts
    // the frame on that assumption.
    if (right.LengthSquared() < 1e-12) right = Vector3Cross(Vector3(0, 1, 0), f);
    if (right.LengthSquared() < 1e-12) right = Vector3(1, 0, 0);
    right = Vector3Normalized(right);
    const Vector3 u = Vector3Cross(f, right);
    return Matrix34(right, u, f, position);
}

// The object's bounding ellipsoid at a transform: unit space to world and back.
void EllipsoidAt(const GameObject& o, const Matrix34& frame, Matrix34& toWorld, Matrix34& toUnit) {
    Matrix34::Multiply(toWorld, o.GetClassMatrix(), frame);
    Matrix34 inverse;
    Matrix34InverseOrthonormal(inverse, frame);
    Matrix34::Multiply(toUnit, inverse, o.GetClassMatrixInverse());
}

double Dot(const Vector3& a, const Vector3& b) {
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

// Fills the three lists and returns the number of positions, at least 1, so Predict can clamp an
// index to count - 1. An object without predicted samples is taken to stand at its present
// transform.
int32_t Samples(const GameObject& o, float duration, float step, std::vector<Vector3>& positions,
                std::vector<Vector3>& forwards, std::vector<Vector3>& ups) {
    positions.clear();
    forwards.clear();
    ups.clear();
    o.PredictMotionWithUp(duration, step, positions, forwards, &ups);
    if (positions.empty()) {
        positions.push_back(o.GetTransformPosition());
        forwards.push_back(o.GetMatrix().GetRow(2));
        ups.push_back(o.GetMatrix().GetRow(1));
    }
    // Orientation lists that came back short repeat their last entry, which makes every position
    // index valid in all three.
    while (forwards.size() < positions.size())
        forwards.push_back(forwards.empty() ? Vector3(0, 0, 1) : forwards.back());
    while (ups.size() < positions.size()) ups.push_back(ups.empty() ? Vector3(0, 1, 0) : ups.back());
    return static_cast<int32_t>(positions.size());
}
}  // namespace

void EllipsoidalForceAvoidance::AddContact(const Contact& contact) {
    for (Contact& c : contacts)
        if (c.owner == contact.owner && c.other == contact.other) {
            // Overwriting also replaces the kRetest time left by the pruning, so a repeated
            // prediction can count for braking again.
            c = contact;
            return;
        }
    // Grown by a quarter and four places at a time.
    if (contacts.size() == contacts.capacity()) contacts.reserve(contacts.size() / 4 + contacts.size() + 4);
    contacts.push_back(contact);
}

bool EllipsoidalForceAvoidance::Predict(GameObject& other, Contact& out) {
    const float lookahead = Param(*owner, kLookahead);
    auto stepOf = [](const GameObject& o) {
        const float speed = o.GetSpeed();
        if (!(speed > 1e-6f)) return 1.0f;
        // The time to cover a hundredth of the radius, at most one second: radius 50 at speed 100
        // gives 0.005 s.
        return std::min(0.01f * Radius(o) / speed, 1.0f);
    };
    const float step = std::max(std::min(stepOf(*owner), stepOf(other)), 1e-4f);
    const int32_t a = Samples(*owner, lookahead, step, m_ownerPositions, m_ownerForwards, m_ownerUps);
    const int32_t b = Samples(other, lookahead, step, m_otherPositions, m_otherForwards, m_otherUps);
    // The cap of 100 samples can end the search before the lookahead does: with a step of 0.005 s
    // the last sample lies 0.495 s ahead.
    const int32_t count = std::min(std::max(a, b), int32_t(100));
    const float s = other.IsDying() ? 0.0f : Param(*owner, kScaleCraft);
    const float hysteresis = Param(*owner, kHysteresis);
    const float reach = Radius(*owner) + Radius(other);
    for (int32_t i = 0; i < count; ++i) {
        // The shorter track rests at its last sample while the longer one runs on.
        const size_t ia = size_t(std::min(i, a - 1)), ib = size_t(std::min(i, b - 1));
        const Vector3& pa = m_ownerPositions[ia];
        const Vector3& pb = m_otherPositions[ib];
        if ((pa - pb).LengthSquared() > double(reach) * reach) continue;
        Matrix34 aWorld, aUnit, bWorld, bUnit;
        EllipsoidAt(*owner, Frame(pa, m_ownerForwards[ia], m_ownerUps[ia]), aWorld, aUnit);
        EllipsoidAt(other, Frame(pb, m_otherForwards[ib], m_otherUps[ib]), bWorld, bUnit);
        EllipsoidContact hit;
        if (!EllipsoidsIntersect(aWorld, aUnit, bWorld, s * hysteresis, hit)) continue;
        // Both scales have to meet. This second call refills hit, so the stored depth, push and
        // point belong to the scale without hysteresis.
        if (!EllipsoidsIntersect(aWorld, aUnit, bWorld, s, hit)) continue;
        out.owner = owner;
        out.other = other.GetHandle();
        out.time = float(i) * step;
        out.result = hit.depth;
        out.push = hit.push;
        out.second = hit.point;
        out.ownerPosition = pa;
        out.ownerForward = m_ownerForwards[ia];
        out.ownerUp = m_ownerUps[ia];
        out.otherPosition = pb;
        out.otherForward = m_otherForwards[ib];
        out.otherUp = m_otherUps[ib];
        return true;
    }
    return false;
}

bool EllipsoidalForceAvoidance::ComputeChase(Vector3& chase, const Vector3& desiredChase,
                                             const MoveRequest& request) {
    // The negated comparison also sends a NaN speed this way. Contacts and timer stay untouched
    // here.
    if (!owner || !(owner->GetSpeed() >= 1e-6f)) {
        chase = desiredChase;
        return true;
    }
    const Vector3 self = owner->GetTransformPosition();
    const float s = Param(*owner, kScaleCraft);
    const float hysteresis = Param(*owner, kHysteresis);

    // Prune: a contact stays (to be tested again) while the owner is still
    // inside the other's grown ellipsoid.
    std::erase_if(contacts, [&](Contact& c) {
        GameObject* o = LookupObject(c.other);
        if (!o || !o->IsInsideEllipsoid(self, nullptr, s * hysteresis)) return true;
        // A kept contact still pushes the chase point, but its negative time bars it from the
        // braking below until Predict renews it.
        c.time = kRetest;
        return false;
    });

    // Gather, in ascending handles. The grid answers a superset that
    // depends on its history: only objects whose sphere reaches into the
    // search radius count.
    const float radius = GetSearchRadius();
    std::vector<GameObject*> near;
    for (ScannerGridEntry* e = FindGameObjectsInSphere(self, radius); e; e = e->resultLink) {
        auto* o = static_cast<GameObject*>(e->owner);
        const double reach = o ? double(radius) + Radius(*o) : 0.0;
        if (o && (o->GetTransformPosition() - self).LengthSquared() <= reach * reach) near.push_back(o);
    }
    // The order must not depend on the grid: contacts are appended in this order, and both the
    // float sum of pushes and ties for the soonest contact follow it.
    std::sort(near.begin(), near.end(),
              [](const GameObject* x, const GameObject* y) { return x->GetHandle() < y->GetHandle(); });
    for (GameObject* o : near) {
        if (!o || !IsObstacleAhead(*owner, *o, desiredChase)) continue;
        Contact c;
        if (Predict(*o, c)) AddContact(c);
    }

    const float back = Param(*owner, kInterpolateBack);
    // Runs down to 0 without contacts and is set back to the full time below when there are some.
    // The class value must not be negative, as std::clamp needs its low bound first.
    LastCollisionTimer = std::clamp(LastCollisionTimer - request.dt, 0.0f, back);
    if (contacts.empty()) {
        chase = desiredChase;
        return true;
    }
    LastCollisionTimer = back;

    Vector3 sum;
    for (const Contact& c : contacts) {
        const Vector3 f = Vector3SafeNormalize(c.ownerForward, 1e-12f);
        // Only the part of the push across the predicted heading gives the direction, but the full
        // length is kept: push (3,0,4) with forward +z adds (5,0,0). A push straight along the
        // heading has no sideways part and goes to world X instead.
        const Vector3 rest = c.push - f * float(Dot(c.push, f));
        const double pushLength = c.push.Length();
        if (rest.LengthSquared() < 1e-12)
            sum += pushLength >= 1e-6 ? Vector3(float(pushLength), 0, 0) : Vector3Zero;
        else
            sum += Vector3Normalized(rest) * float(pushLength);
    }
    const float wanted = float((desiredChase - self).Length());
    chase = LastSafeChase + sum;
    Vector3 direction = chase - self;
    if (direction.LengthSquared() < 1e-12) direction = owner->GetMatrix().GetRow(2);
    // The pushes change only the direction; the distance stays that of the desired chase point.
    chase = self + Vector3Normalized(direction) * wanted;

    const Contact* soonest = nullptr;
    for (const Contact& c : contacts)
        if (c.time > 0.0f && (!soonest || c.time < soonest->time)) soonest = &c;
    if (soonest) {
        const float lookahead = Param(*owner, kLookahead);
        // Braking grows with the square of nearness: 1 s away with a lookahead of 4 s gives k =
        // 0.75 and force 0.5625, so 43.75% of the current speed is asked for. The clamp keeps at
        // least 1%.
        const float k = 1.0f - soonest->time / lookahead;
        const float force = soonest->push.LengthSquared() < 1e-12 ? 0.0f : k * k;
        if (ControlInterface* control = owner->GetControl())
            control->SetDesiredSpeed(owner->GetSpeed() * std::clamp(1.0f - force, 0.01f, 1.0f));
    }

    const float r = Radius(*owner);
    Vector3 out = chase - self;
    // The chase point stays at least one radius away, so the craft is never told to steer at a
    // point inside its own sphere.
    if (out.LengthSquared() < double(r) * r) {
        if (out.LengthSquared() < 1e-12) out = owner->GetMatrix().GetRow(2);
        chase = self + Vector3Normalized(out) * r;
    }
    return true;
}

void EllipsoidalForceAvoidance::DebugDraw() {
    if (!owner || owner->GetSpeed() < 0.1f) return;
    // Call site: the debug line drawer (world rendering) draws, for each
    // contact, both predicted frames and the push from the hit point.
}

bool EllipsoidalForceAvoidance::Load(FileReader& reader) {
    bool ok = AvoidanceInterface::Load(reader);
    float timer = LastCollisionTimer;
    // The read comes before "&& ok", so it happens even when the base part failed. The order, base
    // first and then the timer, must match Save.
    ok = FileReadFloats(reader, &timer, 4) && ok;
    LastCollisionTimer = std::isfinite(timer) ? timer : 0.0f;
    return ok;
}

bool EllipsoidalForceAvoidance::Save(FileWriter& writer) const {
    bool ok = AvoidanceInterface::Save(writer);
    return FileWriteFloats(writer, &LastCollisionTimer, 4, "LastCollisionTimer") && ok;
}
