// The attack manoeuvres of the craft process: the dispatch by manoeuvre
// code, formation members' attack movement, and the geometry of the face,
// static circle, cloverleaf, chase and fly-by. Each ends in one request to
// the flight control; the only random draws are the lockstep generator's.
#include <algorithm>
#include <cmath>

#include "core/LConfigValue.h"
#include "core/LDetMath.h"
#include "object/ControlInterface.h"
#include "object/Craft.h"
#include "object/EngineSystem.h"
#include "object/SensorSystem.h"
#include "object/WeaponSystem.h"
#include "rules/RtsConfig.h"
#include "rules/Terramap.h"
#include "services/SRandom.h"
#include "tactical/CraftProcess.h"
#include "tactical/FormationManager.h"

// Turns the attack mode chosen for a craft into steering for the current cycle.
// UpdateAttackMovement sends a fleet member that is not the leader to its formation place and a
// craft with a target to DoManeuver, which caps the speed first and then runs one manoeuvre.
// Circle and cloverleaf work out their ring anew from the present positions and steer through
// SteerOnCircle. The fly-by instead plans a run once and keeps its points, side and pending flag
// between cycles until EndFlyByRun closes it.
LCONFIG_DEFINE_FLOAT(cfgCIRCLE_RADIUS_MODIFIER, 10.0f, true);
LCONFIG_DEFINE_FLOAT(cfgCLOVERLEAF_RADIUS_MODIFIER, 1.1f, true);
LCONFIG_DEFINE_FLOAT(cfgFLYBY_LENGTH_MODIFIER, 0.75f, true);
LCONFIG_DEFINE_FLOAT(cfgFLYBY_RECALC_DISTANCE_COEFF, 2.0f, true);
LCONFIG_DEFINE_FLOAT(cfgFLYBY_RADIUS_MODIFIER, 0.3f, true);
LCONFIG_DEFINE_FLOAT(cfgFLYBY_FOCUS_RADIUS_MODIFIER, 0.1f, true);
LCONFIG_DEFINE_FLOAT(cfg_cloverleafYThreshold, 500.0f, true);

namespace {
constexpr double kPi = 3.14159265358979323846;

float Radius(const GameObject& o) { return o.GetSphere().radius; }

// R6: the longest range of the regular weapons; R7: of the launchers (0
// without any).
float RegularRange(const Craft& c) {
    const WeaponSystem* w = c.GetWeaponSystem();
    return w ? std::max(0.0f, w->m_maxRangeNonSpecial) : 0.0f;
}
float LauncherRange(const Craft& c) {
    const WeaponSystem* w = c.GetWeaponSystem();
    return w ? std::max(0.0f, w->m_maxTorpedoRange) : 0.0f;
}

// Without an engine system the top speed is 0, and the speed caps below become 0 with it.
float MaxSpeed(const Craft& c) {
    const auto* e = static_cast<const EngineSystem*>(c.GetSystem(SYSTEM_ENGINES));
    return e ? e->GetMaxSpeed(10000.0f, true) : 0.0f;
}

// A craft that has no engine system does not count as out; it goes on with a top speed of 0.
bool EnginesOut(const Craft& c) {
    const ShipSystem* e = c.GetSystem(SYSTEM_ENGINES);
    return e && e->IsDisabled();
}
}  // namespace

void CraftProcess::UpdateAttackMovement() {
    if (!me) return;
    // Call site: nothing while the fleet reports either hold state (fleet AI).
    if (me->m_AIFleet >= 0 && !IsOwnFleetLeader()) {
        AttackInFormation();
        return;
    }
    // A handle whose craft can no longer be found still enters DoManeuver, which then asks for
    // speed 0 and keeps the order; with no handle the order ends in a stop.
    if (GetTargetHandle()) {
        DoManeuver(combat->GetTargetCraft());
        return;
    }
    owner->SetCommandType(CMD_STOP);
}

void CraftProcess::AttackInFormation() {
    UpdateFormationOffset();
    if (!KeepFormationPlace(true)) return;
    const Craft* t = combat->GetTargetCraft();
    // The mode is the one left by earlier code, since this path does not choose one. Fly-by,
    // circle and cloverleaf keep the formation's heading; the other modes turn to the target.
    const int32_t mode = m_desiredAttackMode;
    if (t && mode != ATTACK_MODE_FLYBY && mode != ATTACK_MODE_CIRCLE && mode != ATTACK_MODE_CLOVERLEAF)
        FaceTarget();
    else
        UpdateFormationHeading(cycleDt);
}

void CraftProcess::FaceTarget() {
    if (!me || !me->GetControl()) return;
    const Vector3 to = combat->targetPosition - me->GetTransformPosition();
    // A craft practically on the target position keeps its last desired direction, as a zero
    // vector gives none.
    if (to.LengthSquared() > 1e-12) me->GetControl()->SetDesiredDirection(to);
}

void CraftProcess::DoManeuver(Craft* target) {
    // Disabled engines end the call before target, mode or speed are touched, so the earlier
    // requests stay as they were.
    if (!me || EnginesOut(*me)) return;
    ControlInterface* c = me->GetControl();
    if (!target) {
        if (c) c->SetDesiredSpeed(0.0f);
        return;
    }
    SetTarget(target->GetHandle());
    // With no mode chosen the craft faces its target.
    m_desiredAttackMode = chosenAttackMode != ATTACK_MODE_NONE ? chosenAttackMode : ATTACK_MODE_FACE;
    const float S = MaxSpeed(*me);
    switch (m_desiredAttackMode) {
        case ATTACK_MODE_HOLD_SPEED:
            // Holding speed sets a reduced cap and no heading, so the craft keeps the direction it
            // already had.
            if (c) c->LimitSpeed(S * COMBAT_SLOWDOWN);
            break;
        case ATTACK_MODE_FACE:
            if (c) c->LimitSpeed(S);
            if (c) {
                const Vector3 to = target->GetTransformPosition() - me->GetTransformPosition();
                if (to.LengthSquared() > 1e-12) c->SetDesiredDirection(to);
            }
            break;
        case ATTACK_MODE_CHASE:
            if (c) c->LimitSpeed(S);
            ApproachTarget();
            // The tether comes after the full-speed cap and can lower it to the target's own speed
            // once the craft is close.
            if (const Craft* t = combat->GetTargetCraft()) LimitSpeedForTether(*t);
            break;
        case ATTACK_MODE_CIRCLE:
            if (c) c->LimitSpeed(S);
            CircleTarget(*target);
            ShareHeadingWithFleet();
            break;
        case ATTACK_MODE_CLOVERLEAF:
            if (c) c->LimitSpeed(S);
            StartCloverleaf(*target);
            ShareHeadingWithFleet();
            break;
        // Fly-by has no case of its own: it and any unlisted code end here.
        default:
            if (c) c->LimitSpeed(S);
            FlyBy(*target);
            ShareHeadingWithFleet();
            break;
    }
}

// The height is capped so that the ring stays within R6 of a target at height 0. With target
// radius 30, modifier 10 and R6 500 the ring is 300 wide and the cap is sqrt(500² - 300²) = 400: a
// craft at 600 circles at 400, one at 100 stays at 100. With R6 200 the radius becomes 200 and the
// cap 0.
void CraftProcess::CircleGeometry(float targetRadius, float R6, float craftY, float& radius, float& centreY) {
    radius = std::min(targetRadius * cfgCIRCLE_RADIUS_MODIFIER, R6);
    centreY = std::min(craftY, float(std::sqrt(std::max(0.0, double(R6) * R6 - double(radius) * radius))));
}

void CraftProcess::CircleTarget(GameObject& target) {
    float r = 0.0f, y = 0.0f;
    CircleGeometry(Radius(target), RegularRange(*me), me->GetTransformPosition().y, r, y);
    const Vector3 t = target.GetTransformPosition();
    SteerOnCircle(Vector3(t.x, y, t.z), r, true);
}

void CraftProcess::SteerOnCircle(const Vector3& C, float r, bool clockwise) {
    if (!me) return;
    const Vector3 at = me->GetTransformPosition();
    // The angle runs from the craft to the centre, so adding pi gives the craft's own bearing seen
    // from the centre. The pursuit point sits on the ring a fixed angle ahead of that bearing,
    // which draws the craft onto the ring from inside as well as from outside.
    const double a = LDetMath::Atan2(double(C.z) - at.z, double(C.x) - at.x);
    const double b = clockwise ? a + kPi - ANCHOR_PURSUIT_POINT_ANGLE : a + kPi + ANCHOR_PURSUIT_POINT_ANGLE;
    Vector3 pursuit(float(C.x + r * LDetMath::Cos(b)), C.y, float(C.z + r * LDetMath::Sin(b)));
    // Clamping may move the point, so the direction is taken afterwards.
    GetTerramap().Clamp(pursuit, true);
    const Vector3 to = pursuit - at;
    const double L = to.Length();
    // On the pursuit point there is no direction to steer this cycle.
    if (L < 1e-6) return;
    Vector3 direction = to * float(ANCHOR_PURSUIT_FORCE / L);
    KeepInMapHeight(direction);
    if (ControlInterface* c = me->GetControl()) c->SetDesiredVelocity(direction, MaxSpeed(*me));
}

void CraftProcess::KeepInMapHeight(Vector3& direction) const {
    if (!owner) return;
    const Terramap& map = GetTerramap();
    const float y = owner->GetTransformPosition().y;
    // Just the outward part of the climb or dive is dropped; a craft beyond the limit can still
    // steer back.
    if ((y > map.playMaxY && direction.y > 0.0f) || (y < map.playMinY && direction.y < 0.0f))
        direction.y = 0.0f;
}

// The factor 0.70422535 is 1/1.42, so a leaf centre offset by d on both axes lies about a + c from
// the target and the leaf passes it at about a. Target radius 100 gives a = 142, c = 156.2 and d =
// 210 when the ranges are long enough.
void CraftProcess::CloverleafGeometry(float targetRadius, float R6, float sensorRange, float& a, float& c,
                                      float& d) {
    a = 1.42f * targetRadius;
    c = std::min(cfgCLOVERLEAF_RADIUS_MODIFIER * a, R6);
    // Shrinks the leaf until its far edge is inside sensor range: with a = 142 and range 400, c
    // becomes 129. The floor of 50 comes last and wins over both ranges; without sensors c would
    // be -71 and ends at 50.
    if (2.0f * c + a > sensorRange) c = (sensorRange - a) / 2.0f;
    c = std::max(c, 50.0f);
    d = (c + a) * 0.70422535f;
}

void CraftProcess::StartCloverleaf(GameObject& target) {
    const auto* sensors = static_cast<const SensorSystem*>(me->GetSystem(SYSTEM_SENSORS));
    float a = 0.0f, c = 0.0f, d = 0.0f;
    CloverleafGeometry(Radius(target), RegularRange(*me), sensors ? sensors->GetRange() : 0.0f, a, c, d);
    CloverleafStep(target.GetTransformPosition(), c, d);
}

bool CraftProcess::CloverleafFits(const Vector3& P, float c, float d) const {
    const Vector3 at = owner->GetTransformPosition();
    // Two points on the craft's side of the target are tested, one along each axis. The reach 2c +
    // d exceeds the leaf's outer edge at c + d by one more leaf radius.
    const float f = 2.0f * c + d;
    const Vector3 alongX(at.x < P.x ? P.x - f : P.x + f, P.y, P.z);
    const Vector3 alongZ(P.x, P.y, at.z > P.z ? P.z + f : P.z - f);
    const Terramap& map = GetTerramap();
    return map.Contains(alongX) && map.Contains(alongZ);
}

// Picks the leaf in the craft's own quadrant, or the neighbouring one when the craft is within d
// of the target on both axes and its velocity points across. At offset (-50, +50) with d = 210 and
// velocity (10, -10), vz < vx moves the centre from (-210, +210) to (-210, -210). A craft level
// with the target on x takes one of the two +x leaves.
Vector3 CraftProcess::CloverleafCorner(const Vector3& P, float d, float h, const Vector3& at, float vx,
                                       float vz) {
    const float X = at.x, Z = at.z;
    float cx, cz;
    if (X < P.x && Z > P.z) {
        cx = P.x - d, cz = P.z + d;
        if (Z < P.z + d && X > P.x - d && vz < vx) cz = P.z - d;
    } else if (X < P.x) {
        cx = P.x - d, cz = P.z - d;
        if (Z > P.z - d && X > P.x - d && -vx < vz) cx = P.x + d;
    } else if (Z <= P.z) {
        cx = P.x + d, cz = P.z - d;
        if (Z > P.z - d && X < P.x + d && vz > vx) cz = P.z + d;
    } else {
        cx = P.x + d, cz = P.z + d;
        if (Z < P.z + d && X < P.x + d && -vx > vz) cx = P.x - d;
    }
    return Vector3(cx, h, cz);
}

void CraftProcess::CloverleafStep(const Vector3& P, float c, float d) {
    if (!CloverleafFits(P, c, d)) {
        // Near the map's edge the cloverleaf gives way to a plain circle of radius d, flown the
        // other way round.
        SteerOnCircle(P, d, false);
        return;
    }
    const Vector3 at = me->GetTransformPosition();
    // The craft keeps its height until the vertical gap passes the threshold; from then on a
    // height near the target's is drawn each cycle. With the target at 0 a draw of 150 aims at
    // -50.
    float h = at.y;
    if (std::fabs(P.y - at.y) > cfg_cloverleafYThreshold)
        h = P.y + 100.0f - float(g_syncRandom ? g_syncRandom->Rand(200) : 0u);
    SteerOnCircle(CloverleafCorner(P, d, h, at, me->m_velocity.x, me->m_velocity.z), c, true);
}

void CraftProcess::FlyBy(GameObject& target) {
    const float R7 = LauncherRange(*me);
    const float R = R7 > 0.0f ? R7 : RegularRange(*me);
    const float rt = Radius(target), ro = Radius(*me);
    float reach;
    if (target.IsStation())
        reach = rt + R;
    else if (IsHumanControlled())
        reach = cfgFLYBY_FOCUS_RADIUS_MODIFIER * R;
    else
        reach = cfgFLYBY_RADIUS_MODIFIER * R;
    // The passing distance is one and a half times both radii, cut to the reach. Radii 40 and 20
    // give 90; under human control with range 500 the reach of 50 wins.
    const float q = std::min((rt + ro) * 1.5f, reach);
    Vector3 P = target.GetTransformPosition();
    P.y = FlyByHeight(P.y);
    FlyByPath(P, q, &target);
}

// Moves a high or low pass 200 back towards height 0, crossing it when near: 180 becomes -20,
// while 150 stays.
float CraftProcess::FlyByHeight(float y) {
    if (y > 150.0f) return y - 200.0f;
    if (y < -150.0f) return y + 200.0f;
    return y;
}

void CraftProcess::EndFlyByRun(const Vector3& at, bool finished) {
    flyByPoints[FLYBY_START] = at;
    // A finished run sends the next past the other side; a dropped one is
    // planned again on its own side (a craft still closing in would weave
    // from side to side every cycle).
    if (finished) flyBySide = !flyBySide;
    // Tells the next plan to use the stored side instead of drawing one.
    flyBySideKept = true;
    flyByPending = false;
}

void CraftProcess::FlyByPath(const Vector3& P, float q, GameObject* target) {
    const Vector3 at = me->GetTransformPosition();
    const float R6 = RegularRange(*me), R7 = LauncherRange(*me);
    Vector3& start = flyByPoints[FLYBY_START];
    Vector3& focus = flyByPoints[FLYBY_FOCUS];
    Vector3& end = flyByPoints[FLYBY_END];
    // The run is planned once and then frozen; P and q have no effect on it while it is pending.
    if (!flyByPending) {
        start = at;
        // The first run of an attack draws its side; later runs pass on the
        // side opposite the last one.
        if (!flyBySideKept) flyBySide = (g_syncRandom ? g_syncRandom->Rand(2) : 0u) != 0;
        flyBySideKept = false;
        flyByPending = true;
        const Vector3 v = P - start;
        const double lv = v.Length();
        // With the craft on the target point the run keeps its forward axis.
        const Vector3 u = lv < 1e-6 ? me->GetMatrix().GetRow(2) : v * float(1.0 / lv);
        // Shifts the focus sideways by q. For an approach along +z and q = 90 the kept side puts
        // it at x - 90, the other at x + 90.
        focus = flyBySide ? P + Vector3(-u.z, u.y, u.x) * q : P + Vector3(u.z, u.y, -u.x) * q;
        const Vector3 w = focus - start;
        const double lw = w.Length();
        const Vector3 wu = lw < 1e-6 ? me->GetMatrix().GetRow(2) : w * float(1.0 / lw);
        // How far the run goes on beyond the focus: without launchers a share of the regular range
        // (0.75 of 1000 is 750), with them normally just the target's radius.
        float L;
        if (R7 <= 0.0f)
            L = cfgFLYBY_LENGTH_MODIFIER * R6;
        else if (cfgFLYBY_LENGTH_MODIFIER == 0.0f && !(target && target->IsStation()))
            L = 0.0f;
        else
            L = target ? Radius(*target) : 0.0f;
        end = Vector3(focus.x + wu.x * L, P.y, focus.z + wu.z * L);
        flyByPoints[FLYBY_TARGET] = P;
    }
    if ((at - end).LengthSquared() < cfgPATH_POINT_RADIUS_SQUARED) {
        EndFlyByRun(at, true);
    } else if (target) {
        const float R = R7 > 0.0f ? R7 : R6;
        // A craft this far from the run's end drops the run. With range 1000 and the default
        // factors the limit is 2 * 1000 * 0.75 = 1500.
        const double limit = double(cfgFLYBY_RECALC_DISTANCE_COEFF) * R * cfgFLYBY_LENGTH_MODIFIER;
        if ((at - end).LengthSquared() > limit * limit) {
            EndFlyByRun(at, false);
        }
    }
    // Clamps a copy, so the end used by the distance tests stays as planned. A run closed above
    // still flies to its old end for this cycle.
    Vector3 goal = end;
    GetTerramap().Clamp(goal, true);
    // Arrival is not checked, as it would end the attack with a stop order, and the path hook is
    // skipped so that the run stays straight.
    MoveToPoint(goal, false, goal, true);
}
