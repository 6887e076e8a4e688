// Crafts do not fly through each other or through planets: each cycle a
// craft pushes itself and a touching craft apart, shared by their speeds,
// lifts or lowers itself to pass, turns its nose away, and marks itself as
// near something (which blocks warp).
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Matrix34.h"
#include "core/Plane.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "object/ControlInterface.h"
#include "object/Craft.h"
#include "object/EntityPointerManager.h"
#include "object/GameObjectServices.h"
#include "object/GameObjectClass.h"
#include "object/ShipSystem.h"
#include "object/WeaponSystem.h"
#include "rules/ScannerGrid.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

namespace {

// Separates a craft from whatever it touches by editing flight transforms directly.
// ResolveCollisions gathers nearby objects and sends planets to PushAwayFromBody, where only the
// craft moves; for other objects CollideWith supplies a push, which is split into two shares.
// MoveBy applies each share as a translation, then TurnAwayFromContact rotates the nose. Each
// correction is written back at once, so a later candidate meets the craft where the earlier ones
// left it, and the order of candidates affects the result.
constexpr float kSearchRadiusFactor = 3.0f;
constexpr float kVerticalClearance = 0.42f;
// Below this speed the velocity gives no usable heading, and dividing by it would blow up the
// correction.
constexpr float kSpeedThreshold = 0.005f;
constexpr float kEqualShareSpeed = 0.01f;
constexpr float kTurnLimit = 1.57f;
constexpr float kTurnFactor = 0.4f;
constexpr float kMinTurnShare = 0.1f;

float Dot(const Vector3& a, const Vector3& b) {
    return float(double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z);
}

bool IsSkarn(const Craft& c) { return c.GetCraftClass().m_physicsType == PHYSICS_SKARN; }

// Never moved by a collision.
bool IsImmovable(const Craft& c) {
    // Either condition is enough: a class that is no starbase still stays put once its mass scale
    // reaches 1000.
    return c.GetCraftClass().m_isStarbase || c.GetCraftClass().m_massScale >= 1000.0f;
}

bool IsHeld(const Craft& c) { return c.queueStage > 0; }

// The position the step works with: a physics ship's is its direct-control
// transform's.
Vector3 StepPosition(const Craft& c) { return c.GetFlightTransform().GetRow(3); }

// Only the translation row changes, so orientation is kept. The body passed in is the object that
// caused the move, not the one being moved.
void MoveBy(Craft& c, const Vector3& delta, GameObject& body) {
    Matrix34 t = c.GetFlightTransform();
    t.SetRow(3, t.GetRow(3) + delta);
    c.SetFlightTransform(t);
    // The craft's behaviour may give up a goal the body sits on.
    const GameObjectServices& s = GetGameObjectServices();
    if (c.m_aiProcess && s.processBumpedInto) s.processBumpedInto(c.m_aiProcess, body);
}

// A queue is known by its owner object.
bool HeldPair(const Craft& a, const Craft& b) {
    // True when both are held, or when one is held and the other owns its queue. A starbase is
    // tested only as b, because ResolveCollisions returns early when the craft itself is one.
    if (IsHeld(a) && (IsHeld(b) || b.GetCraftClass().m_isStarbase || a.queueDestination == &b)) return true;
    return IsHeld(b) && b.queueDestination == &a;
}

Vector3 StepPosition(const GameObject& o) {
    return o.IsCraft() ? StepPosition(static_cast<const Craft&>(o)) : o.GetPosition();
}

}  // namespace

void Craft::ResolveCollisions() {
    // These exits come before m_nearObject is cleared, so a craft that leaves here keeps the value
    // it had.
    if (!g_craftCollisions || GetCraftClass().m_isStarbase || !avoidMe) return;
    if (m_control && m_control->m_frozen) return;
    m_nearObject = false;
    // Taken once and not refreshed after a push; the above-or-below choice further down uses this
    // starting height for every candidate.
    const Vector3 here = StepPosition(*this);
    // The grid's order is its buckets'; a load rebuilds the grid, so the
    // candidates go in handle order.
    std::vector<GameObject*> candidates;
    for (ScannerGridEntry* e = FindGameObjectsInSphere(here, kSearchRadiusFactor * m_sphere.radius); e;
         e = e->resultLink)
        if (e->owner) candidates.push_back(static_cast<GameObject*>(e->owner));
    // Handles give the same sequence whatever the bucket order, which keeps the accumulated pushes
    // reproducible.
    std::sort(candidates.begin(), candidates.end(),
              [](const GameObject* a, const GameObject* b) { return a->GetHandle() < b->GetHandle(); });
    for (GameObject* b : candidates) {
        if (b->IsDying() || !b->avoidMe) continue;
        if (b->IsPlanet()) {
            PushAwayFromBody(*b);
            continue;
        }
        Craft* other = b->IsCraft() ? dynamic_cast<Craft*>(b) : nullptr;
        bool otherMoves = other != nullptr;
        if (other) {
            if (other == this) continue;
            // A physics ship yields alone: the other craft is left unmoved, and the craft it
            // mirrors is ignored completely.
            if (m_isPhysicsShip) {
                if (other->GetHandle() == m_mirroredCraft) continue;
                otherMoves = false;
            } else if (HeldPair(*this, *other)) {
                continue;
            }
        }
        float q = 0.0f;
        Vector3 push, otherPush;
        Plane plane{0.0f, 0.0f, 0.0f, 0.0f}, otherPlane{0.0f, 0.0f, 0.0f, 0.0f};
        if (!CollideWith(*b, q, push, otherPush, &plane, &otherPlane)) continue;
        m_nearObject = true;
        const float sA = GetSpeed(), sB = b->GetSpeed(), s = sA + sB;
        // The contact normals: this craft's toward B and B's toward it.
        const Vector3 n(plane.a, plane.b, plane.c), nB(otherPlane.a, otherPlane.b, otherPlane.c);
        const bool hasNormal = n.LengthSquared() > 0.0;
        // The shares add up to 1. At speeds 3 and 1 this craft takes 0.75 of the correction and
        // the other 0.25, so the faster one gives way more.
        float shareA = 1.0f, shareB = 0.0f;
        if (!otherMoves) {
            shareA = 1.0f;
        } else if (IsHeld(*this)) {
            // At most one of the two is held here, since HeldPair has already skipped pairs where
            // both are. The held craft keeps its place and the other takes the whole correction.
            shareA = 0.0f;
            shareB = 1.0f;
        } else if (IsHeld(*other)) {
            shareA = 1.0f;
        } else if (s < kEqualShareSpeed) {
            // Nearly resting crafts split evenly, which also avoids dividing by a sum close to
            // zero.
            shareA = shareB = 0.5f;
        } else {
            shareA = sA / s;
            shareB = sB / s;
        }
        float c = kVerticalClearance;
        if (IsSkarn(*this)) c += kVerticalClearance;
        if (other && IsSkarn(*other)) c += kVerticalClearance;
        // Equal heights count as above, so this craft goes up. The other craft gets the same
        // vector with a negative share and therefore goes down.
        if (here.y >= b->GetPosition().y)
            push.y += c;
        else
            push.y -= c;
        if (!IsImmovable(*this)) {
            // Adds the push's component along the heading, laid on the normal. With n (0,0,1),
            // velocity (0,0,4) and push (0,0.42,-2), the dot product over speed is -2, so e is
            // (0,0,-2) and the full move is (0,0.42,-4).
            const Vector3 e =
                sA > kSpeedThreshold && hasNormal ? n * (Dot(push, m_velocity) / sA) : Vector3Zero;
            MoveBy(*this, (e + push) * shareA, *b);
            TurnAwayFromContact(*b, shareA, push, q);
        }
        if (other && otherMoves && !IsImmovable(*other)) {
            // The same correction as this craft's, seen from B: the push
            // grows by the part of B's motion into the contact.
            const Vector3 e =
                sB > kSpeedThreshold && hasNormal ? nB * (Dot(push, other->m_velocity) / sB) : Vector3Zero;
            MoveBy(*other, (e + push) * -shareB, *this);
            other->TurnAwayFromContact(*this, shareB, push.Negate(), q);
        }
    }
}

// Treats both as spheres and moves the craft out to the sum of the radii, with a sideways part
// that depends on its course.
void Craft::PushAwayFromBody(GameObject& body) {
    // A missile detonator may fly into the planet it is aimed at.
    if (const WeaponClass* detonator =
            dynamic_cast<const WeaponClass*>(GetCraftClass().m_missileDetonatorClass))
        if (const WeaponSystem* weapons = static_cast<const WeaponSystem*>(GetSystem(SYSTEM_WEAPONS)))
            if (const Weapon* w = weapons->FindWeapon(*detonator); w && w->m_targetHandle == body.GetHandle())
                return;
    const float r = body.GetRadius() + GetRadius();
    Vector3 d = StepPosition(*this) - body.GetPosition();
    const Transport* t = Transport::GetWorldTransport();
    const GameSetup* setup = t ? t->GetGameSetup() : nullptr;
    // Unless the map height mode is 2, height is ignored: the distance is horizontal, and so is
    // the outward direction.
    if (!(setup && setup->GetMapHeightMode() == 2)) d.y = 0.0f;
    const double len2 = d.LengthSquared();
    if (len2 >= double(r) * r) {
        // Not touching, but within the body's suppression radius plus the craft's own radius: the
        // craft is marked as near and its timer restarts from zero.
        const double near = double(body.GetWarpSuppressionRadius()) + GetRadius();
        if (len2 <= near * near) {
            m_nearObject = true;
            m_warpSuppressionTimer = 0.0f;
        }
        return;
    }
    const double len = std::sqrt(len2);
    // With the centres practically on top of each other there is no direction to normalise, so the
    // x axis is used.
    const Vector3 dir = len2 < 0.00001 ? Vector3(1.0f, 0.0f, 0.0f) : d * float(1.0 / len);
    Vector3 push = dir * float(double(r) - len);
    const float speed = GetSpeed();
    if (speed > kSpeedThreshold) {
        const Vector3 unit = m_velocity * (1.0f / speed);
        Vector3 tangent = unit - dir * Dot(unit, dir);
        // A head-on course leaves almost no tangent; normalising that remnant would turn rounding
        // noise into a full sideways step.
        if (tangent.LengthSquared() > 0.001) tangent = Vector3Normalized(tangent);
        // With dir (1,0,0), push (10,0,0) and velocity (-3,0,4), the tangent is (0,0,1) and the
        // factor -6, giving (10,0,6): an approaching craft slides onward around the body. On an
        // outbound course the factor is positive and the slide is backward.
        push = push - tangent * (Dot(push, m_velocity) / speed);
    }
    MoveBy(*this, push, body);
}

void Craft::TurnAwayFromContact(GameObject& other, float share, const Vector3& push, float penetration) {
    if (share <= kMinTurnShare || IsSkarn(*this) || &other == this) return;
    const Matrix34& t = GetFlightTransform();
    const Vector3 d = StepPosition(other) - t.GetRow(3);
    const double len = d.Length();
    if (!(len > 0.0)) return;
    const Vector3 forward = t.GetRow(2);
    const double h = Vector3AngleBetween(forward, d);
    // Only something ahead, within about a quarter turn of the nose, causes a turn. Zero is
    // excluded because the angle below is divided by h.
    if (!(h > 0.0 && h < kTurnLimit)) return;
    const Vector3 axis = Vector3Normalized(Vector3Cross(forward, push));
    // A push parallel to the nose defines no rotation axis.
    if (axis.LengthSquared() == 0.0) return;
    // Deeper contact, a closer centre and a nose pointing nearer to the other all enlarge the
    // turn. Penetration 2 at distance 10 with h 0.5 gives -0.16 radians.
    const float angle = float(-(double(penetration) / len) * kTurnFactor / h);
    Matrix34 rotation;
    Matrix34RotationAxisAngle(rotation, angle, axis.x, axis.y, axis.z);
    Matrix34 turned;
    Matrix34 rotOnly = t;
    // The translation is removed before the rotation and restored after it, so the craft turns
    // about its own position instead of swinging around the world origin.
    rotOnly.SetRow(3, Vector3Zero);
    Matrix34::Multiply(turned, rotOnly, rotation);
    turned.SetRow(3, t.GetRow(3));
    SetFlightTransform(turned);
}
