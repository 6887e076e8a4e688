/*
 * Flies a craft along its nose: it turns toward a heading goal and controls its speed along the
 * forward axis. The goal setters store a heading and a speed mode, where 0 holds a speed, 1 covers
 * the distance in m_goal.x and 2 moves along the whole vector m_goal. Integrate then turns the
 * craft, updates the warp state, picks the speed limit, moves and adds impulses, in that order,
 * since the speed limit on a curve needs the new turn rates. Turning and moving share the same
 * integrators, which split a tick into pieces of constant acceleration.
 */
#include "object/SmoothControl.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/LConfigValue.h"
#include "core/LDetMath.h"
#include "core/LLog.h"
#include "object/Craft.h"
#include "object/EngineSystem.h"
#include "object/ImpulseInterface.h"
#include "services/File.h"
#include "services/FileReader.h"

// A nonzero value removes the turn-driven bank of physics ships in Integrate; other craft still
// bank in the turns of a go-to.
int cfg_DIRECT_CONTROL_BANK_DISABLE = 1;
// Scales the bank rate in ApplyDirectControlBank. Its negative sign makes the roll return to level
// without input, and makes roll input of the same sign as the roll reduce it.
float cfg_ACTIVE_ROLL_HACK = -0.1f;
float cfg_ACTIVE_ROLL_MAX = 0.35f;  // registered; the model does not read it
float cfg_ROLL_REDUCTION = 0.95f;   // registered; the model does not read it

namespace {
const char* const kPath = "Game Object/Craft/Hovercraft/SmoothControl";
// The number given to each registrar repeats the initialiser of its variable above, so the two
// have to be changed together.
LConfigValue::Registrar s_r1("cfg_DIRECT_CONTROL_BANK_DISABLE", kPath, &cfg_DIRECT_CONTROL_BANK_DISABLE, 1,
                             true);
LConfigValue::Registrar s_r2("cfg_ACTIVE_ROLL_HACK", kPath, &cfg_ACTIVE_ROLL_HACK, -0.1f, true);
LConfigValue::Registrar s_r3("cfg_ACTIVE_ROLL_MAX", kPath, &cfg_ACTIVE_ROLL_MAX, 0.35f, true);
LConfigValue::Registrar s_r4("cfg_ROLL_REDUCTION", kPath, &cfg_ROLL_REDUCTION, 0.95f, true);
LogSource s_logBank("LOG_DCBANK2");

constexpr double kPi = double(3.1415927f);
constexpr double kHalfPi = kPi / 2.0;
constexpr double kQuarterPi = kPi / 4.0;
// Segments per integrator call: enough for every profile (accelerate,
// cruise, brake, settle); the rest of the time coasts.
constexpr int kMaxSegments = 16;

float Clamp01(double x) { return float(x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x)); }

// One exact segment of constant acceleration.
void Segment(float& p, float& v, float a, float tau) {
    // The position is advanced first because it needs the velocity from the start of the segment.
    p = float(p + double(v) * tau + double(a) * tau * tau / 2.0);
    v = float(v + double(a) * tau);
}

double Dot(const Vector3& a, const Vector3& b) {
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

// The frame of a desired direction (rows right, up, forward).
Matrix34 TargetFrame(const Vector3& direction, const Matrix34& M) {
    const Vector3 f = Vector3Normalized(direction);
    // World up serves as the hint until the direction is almost vertical, where the cross product
    // would vanish. The craft's own up axis then replaces it, and if that is parallel too, a
    // vector perpendicular to the direction is built from the craft's right axis.
    Vector3 hint(0.0f, 1.0f, 0.0f);
    if (std::fabs(f.y) > 0.99999f) {
        hint = M.GetRow(1);
        if (std::fabs(Dot(f, hint)) > 0.99) hint = Vector3Normalized(Vector3Cross(f, M.GetRow(0)));
    }
    const Vector3 right = Vector3Normalized(Vector3Cross(hint, f));
    return Matrix34(right, Vector3Cross(f, right), f, Vector3Zero);
}

// The elevation of a vector above the horizontal, as an absolute angle.
double Elevation(const Vector3& v) {
    const double h = std::sqrt(double(v.x) * v.x + double(v.z) * v.z);
    return LDetMath::Atan2(std::fabs(double(v.y)), h);
}
}  // namespace

// --- the integrators ---
void FlightReachVelocity(float& p, float& v, float& acc, float target, float up, float down, float eps,
                         float time) {
    // Each pass either changes speed or holds the target for the time left. From v = 10 to a
    // target of 16 with up = 3 and 5 s, the first pass takes 2 s and covers 26, the second covers
    // 48 at speed 16, 74 in all.
    for (int n = 0; n < kMaxSegments && time > 0.0f; ++n) {
        if (std::fabs(double(target) - v) < eps) {
            acc = 0.0f;
            v = target;
            p = float(p + double(target) * time);
            return;
        }
        const bool faster = target > v;
        acc = faster ? up : -down;
        const double rate = faster ? up : down;
        double tau = std::fabs(double(target) - v) / rate;
        // Written as a negated comparison so that an infinite or undefined tau, as from a rate of
        // 0, also becomes the time left.
        if (!(tau < time)) tau = time;
        if (!(tau > 0.0)) return;
        Segment(p, v, acc, float(tau));
        time = float(time - tau);
    }
    if (time > 0.0f) p = float(p + double(v) * time);
}

// Brings p to the target and v to rest without passing vmax on the way, by choosing one segment at
// a time: speed up, cruise or brake. In the mirrored frame w is the speed and e the signed
// distance, negative while the target lies ahead. Rates and time must be positive for progress; a
// segment without positive length ends the call.
void FlightReachPosition(float& p, float& v, float& acc, float target, float a, float d, float vmax,
                         float epsV, float epsP, float time) {
    for (int n = 0; n < kMaxSegments && time > 0.0f; ++n) {
        // Mirrored so that the velocity is not negative.
        const double sign = (v < 0.0f || (v == 0.0f && p > target)) ? -1.0 : 1.0;
        const double w = sign * v;
        const double e = sign * (double(p) - target);
        if (w < epsV && std::fabs(e) < epsP) {
            acc = 0.0f;
            v = 0.0f;
            return;
        }
        double accel, tau;
        // The root of B is the peak speed from which braking still stops at the target when both
        // rates are equal. From rest with d = 2 and 4 units to go, B is 8, the peak 2.83 and the
        // time to it 1.41 s, which is half the way.
        const double B = w * w / 2.0 - double(d) * e;
        // The distance that remains after braking to rest from the present speed: with w = 2, d =
        // 2 and 4 units to go, braking takes 1 and left is 3. Cruising lasts left / w, here 1.5 s.
        const double left = -w * w / (2.0 * d) - e;
        double brake = B >= 0.0 ? (std::sqrt(B) - w) / d : 0.0;
        if (B >= 0.0 && brake > 0.0 && left > epsP) {
            if (w < double(vmax) - epsV) {
                accel = a;
                tau = std::min((double(vmax) - w) / a, brake);
            } else if (w > double(vmax) + epsV) {
                accel = -double(d);
                tau = (w - vmax) / d;
            } else {
                accel = 0.0;
                tau = w > 0.0 ? left / w : time;
            }
        } else {
            accel = -double(d);
            // Brakes to slightly beyond rest, by half of epsV. The next pass then sees the
            // velocity reversed and either settles or heads back to a target that was overshot.
            tau = (w + epsV / 2.0) / d;
        }
        if (!(tau < time)) tau = time;
        if (!(tau > 0.0)) return;
        acc = float(sign * accel);
        Segment(p, v, acc, float(tau));
        time = float(time - tau);
    }
    if (time > 0.0f) p = float(p + double(v) * time);
}

// Like FlightReachPosition, but it passes the target at finalSpeed and then goes on at that speed.
// The frame is mirrored by the sign of finalSpeed rather than of v, so a craft moving the wrong
// way has a negative A and is sped up first.
void FlightArriveWithSpeed(float& p, float& v, float& acc, float target, float finalSpeed, float a, float d,
                           float vmax, float epsV, float epsP, float time) {
    for (int n = 0; n < kMaxSegments && time > 0.0f; ++n) {
        const double sign = finalSpeed < 0.0f ? -1.0 : 1.0;
        const double s = sign * finalSpeed;
        const double A = sign * v;
        const double C = sign * (double(p) - target);
        const double diff = s - A;
        double accel, tau;
        if (std::fabs(diff) < epsV && C > -double(epsP)) {
            acc = 0.0f;
            v = finalSpeed;
            p = float(p + double(finalSpeed) * time);
            return;
        }
        if (diff > 0.0 && std::fabs(diff) > epsV) {
            accel = a;
            tau = diff / a;
        } else {
            const double H = (A * A + s * s) / 2.0 - double(d) * C;
            // The distance left after braking from A to s. With A = 10, s = 4, d = 3 and 20 units
            // to go, braking takes 14, so 6 are left for cruising, or 0.6 s.
            const double L = -(A * A - s * s) / (2.0 * d) - C;
            const double brake = H >= 0.0 ? (std::sqrt(H) - A) / a : 0.0;
            if (H >= 0.0 && brake > 0.0 && L > epsP) {
                if (A < double(vmax) - epsV) {
                    accel = a;
                    tau = std::min((double(vmax) - A) / a, brake);
                } else if (A > double(vmax) + epsV) {
                    accel = -double(d);
                    tau = (A - vmax) / d;
                } else {
                    accel = 0.0;
                    tau = A > 0.0 ? L / A : time;
                }
            } else {
                accel = -double(d);
                tau = (A - s) / d;
            }
        }
        if (!(tau < time)) tau = time;
        if (!(tau > 0.0)) return;
        acc = float(sign * accel);
        Segment(p, v, acc, float(tau));
        time = float(time - tau);
    }
    if (time > 0.0f) p = float(p + double(v) * time);
}

// The angle about the axis n that turns c toward g, within half a turn either way. The arcsine
// reaches only a quarter turn, so a goal behind c is unfolded: at 120 degrees it gives 60, which
// becomes 180 - 60.
double FlightSignedAngle(const Vector3& n, const Vector3& c, const Vector3& g) {
    const double t = Dot(n, g);
    const Vector3 gp(float(g.x - n.x * t), float(g.y - n.y * t), float(g.z - n.z * t));
    const double len = gp.Length();
    // A goal along the axis has no angle about it (0 / 0 otherwise).
    if (!(len > 0.0)) return 0.0;
    const double s = Dot(n, Vector3Cross(c, gp)) / len;
    double angle = std::fabs(s) >= 1.0 ? (s < 0.0 ? -kHalfPi : kHalfPi) : LDetMath::Asin(s);
    if (Dot(c, g) < 0.0) angle = angle >= 0.0 ? kPi - angle : -kPi - angle;
    const double t2 = t * t;
    // Fades the angle as the goal nears the axis, where its direction about the axis means little:
    // t = 0.5 keeps about 94 percent, t = 1 none.
    return angle * (1.0 - t2 * t2);
}

// --- the model ---
SmoothControl::SmoothControl(Craft& craft, const SmoothParameterSet& set)
    : HoverCraftControlBase(craft), SmoothParameterSet(set) {
    m_useWarp = false;
}

void SmoothControl::SetParameters(const PhysicsParameterSet& set) {
    if (const SmoothParameterSet* s = dynamic_cast<const SmoothParameterSet*>(&set))
        static_cast<SmoothParameterSet&>(*this) = *s;
}

// Only the flags and the mode are reset; the stored vectors stay but are not followed. Without a
// speed goal Integrate then brings the speed to 0.
void SmoothControl::ClearGoals() {
    m_hasDesiredSpeed = false;
    m_hasDesiredDirection = false;
    m_speedMode = 0;
    m_useWarp = false;
    m_warpTargetDistanceSq = 1e30f;
}

float SmoothControl::GetMaxSpeed() const {
    const EngineSystem* e = GetEngines();
    return e ? e->GetMaxSpeed(10000.0f, true) : 0.0f;
}

float SmoothControl::GetArrivalDistanceSquared() const {
    // The arrival radius is the larger of six craft radii and the way flown in two seconds, so a
    // fast craft counts as arrived earlier.
    const double d = std::max(6.0 * m_craft->GetRadius(), 2.0 * m_craft->m_velocity.Length());
    return float(d * d);
}

float SmoothControl::GetBrakingDistance() const {
    const double v = Dot(m_craft->GetFlightTransform().GetRow(2), m_craft->m_velocity);
    double a = 1000000.0;
    if (!m_craft->IsAtWarp()) {
        const EngineSystem* e = GetEngines();
        a = e ? e->GetAcceleration(minBackwardAccel, maxBackwardAccel) : 0.0;
    }
    if (a == 0.0 || v < 0.0) return 0.0f;
    // The usual v x v / 2a: a speed of 100 and a deceleration of 50 take 2 s and 100 units. At
    // warp the huge deceleration above makes the result almost 0.
    const double t = std::fabs(v / a);
    return float(v * t - a * t * t / 2.0);
}

void SmoothControl::AdjustPathStep(ControlPathStep& step) {
    const Vector3 at = m_craft->GetMatrix().GetRow(3);
    // Rises from 0 at 300 units to 1 at 1000, and is 0.5 at 650. Near the current point the next
    // one is thus pulled to the same height and the offset loses its vertical part, so the craft
    // flies level.
    const double f = Clamp01((step.current.Distance(at) - 300.0) / 700.0);
    step.next.y = float(step.current.y * (1.0 - f) + step.next.y * f);
    step.offset = step.next - at;
    step.offset.y = float(step.offset.y * f);
}

void SmoothControl::SetDesiredDirection(const Vector3& v) {
    if (!Vector3IsFinite(v)) {
        LWARN("SmoothControl: a non-finite heading goal is refused\n");
        return;
    }
    m_desiredDirection = v;
    m_hasDesiredDirection = true;
}

void SmoothControl::SetDesiredVelocity(const Vector3& v, float speed) {
    if (!Vector3IsFinite(v) || !std::isfinite(speed)) {
        LWARN("SmoothControl: a non-finite velocity goal is refused\n");
        return;
    }
    // A vector shorter than 1 lowers the speed: length 0.5 with speed 80 asks for 40. Longer ones
    // count as 1.
    SetDesiredSpeed(Clamp01(v.Length()) * speed);
    SetDesiredDirection(v);
}

void SmoothControl::SetDesiredSpeed(float s) {
    if (!std::isfinite(s)) {
        LWARN("SmoothControl: a non-finite speed goal is refused\n");
        return;
    }
    m_desiredSpeed = s;
    m_hasDesiredSpeed = true;
    // A plain speed goal takes the craft out of a go-to or a displacement.
    m_speedMode = 0;
}

void SmoothControl::GoTo(const ControlGoToStep& step) {
    if (!Vector3IsFinite(step.arrival) || !Vector3IsFinite(step.lookAhead) ||
        !Vector3IsFinite(step.arrivalDirection)) {
        LWARN("SmoothControl: a non-finite go-to step is refused\n");
        return;
    }
    const Vector3 at = m_craft->GetMatrix().GetRow(3);
    SetDesiredDirection(step.lookAhead - at);
    m_arrivalDirection = step.arrivalDirection;
    // Mode 1 with a desired speed of exactly 0 is what makes Integrate follow a curve to the
    // arrival direction and stop there. The heading aims at the look-ahead point, whereas the
    // distance in m_goal.x is measured to the arrival point.
    m_speedMode = 1;
    m_desiredSpeed = 0.0f;
    m_hasDesiredSpeed = true;
    m_goal.x = float(at.Distance(step.arrival));
    if (m_tryWarp) CheckWarpArrival(step.arrival);
}

void SmoothControl::SetDesiredDisplacement(const Vector3& d) {
    if (!Vector3IsFinite(d)) {
        LWARN("SmoothControl: a non-finite displacement goal is refused\n");
        return;
    }
    m_goal = d;
    m_speedMode = 2;
}

// Here the distance and the final speed are both measured along the nose, and the heading goal is
// not touched. A point behind gives a negative distance, which Integrate treats as 0.
void SmoothControl::ArriveAt(const Vector3& point, const Vector3& velocity) {
    if (!Vector3IsFinite(point) || !Vector3IsFinite(velocity)) return;
    const Matrix34& M = m_craft->GetMatrix();
    const Vector3 fwd = M.GetRow(2);
    m_speedMode = 1;
    m_desiredSpeed = float(Dot(fwd, velocity));
    m_hasDesiredSpeed = true;
    m_goal.x = float(Dot(fwd, point - M.GetRow(3)));
}

bool SmoothControl::IsFacing(const Vector3& point) const {
    const Matrix34& M = m_craft->GetMatrix();
    // A cosine of 0.999 is an angle of about 2.6 degrees between nose and point.
    return Dot(M.GetRow(2), Vector3Normalized(point - M.GetRow(3))) >= 0.999;
}

bool SmoothControl::Save(FileWriter& w) const {
    return HoverCraftControlBase::Save(w) && FileWriteBool(w, m_autoLevel, "AutoLevel");
}

bool SmoothControl::Load(FileReader& r) {
    return HoverCraftControlBase::Load(r) && FileReadBool(r, m_autoLevel);
}

// Steers along a cubic curve that leaves the craft along its nose and reaches the goal along the
// arrival direction. The curvature at its start, split over the craft's right and up axes, gives
// the pitch and yaw targets and lowers the turn-rate limits. On an early return the outputs keep
// the values the caller gave them.
void SmoothControl::FollowCurve(const Matrix34& M, const Matrix34& T, float f, float& pitchTarget,
                                float& yawTarget, float& maxPitch, float& maxYaw, float curvature[2]) const {
    const double L = m_desiredDirection.Length();
    // A goal on the craft itself has no curve (0 / 0 otherwise).
    if (!(L > 0.0)) return;
    const Vector3 fwd = M.GetRow(2);
    Vector3 t0 = fwd;
    const double ahead = Dot(fwd, m_desiredDirection);
    if (ahead <= 0.0) {
        // For a goal behind, the starting tangent swings from the nose to the side of the target
        // frame that the nose already favours, so the curve leads around. At ahead = -0.25 L both
        // count half; from -0.5 L on the side alone counts.
        const double k = 1.0 - Clamp01(-2.0 * ahead / L);
        Vector3 s = T.GetRow(0);
        if (Dot(fwd, s) < 0.0) s = s.Negate();
        t0 = Vector3Normalized(Vector3(float(k * fwd.x + (1.0 - k) * s.x), float(k * fwd.y + (1.0 - k) * s.y),
                                       float(k * fwd.z + (1.0 - k) * s.z)));
    }
    t0 *= float(L);
    const Vector3 t1 = Vector3Normalized(m_arrivalDirection) * float(1.3 * L);
    const Vector3 P0 = M.GetRow(3);
    const Vector3 P1 = P0 + m_desiredDirection;
    const Vector3 a(float(-3.0 * P0.x - 2.0 * t0.x - t1.x + 3.0 * P1.x),
                    float(-3.0 * P0.y - 2.0 * t0.y - t1.y + 3.0 * P1.y),
                    float(-3.0 * P0.z - 2.0 * t0.z - t1.z + 3.0 * P1.z));
    const double t0len = t0.Length();
    if (!(t0len > 0.0)) return;
    // The vector a is the quadratic coefficient of the curve, so 2a is its second derivative at
    // the start, and the cross product over the cube of the tangent's length is the curvature.
    const Vector3 c = Vector3Cross(t0, a);
    const double scale = 2.0 / (t0len * t0len * t0len);
    const Vector3 kappa(float(c.x * scale), float(c.y * scale), float(c.z * scale));
    const float pitchCurv = float(Dot(kappa, M.GetRow(0)));
    const float yawCurv = float(Dot(kappa, M.GetRow(1)));
    pitchTarget = float(pitchCurv * L * 0.275);
    yawTarget = float(yawCurv * L * 0.275);
    // Turn rate is speed times curvature, with a tenth to spare. With L = 400, speed 50 and a yaw
    // curvature of 0.01, m is 200, the yaw limit at most 2.2 and the yaw target 1.1.
    const double m = std::max(double(f), L / 2.0);
    maxPitch = std::min(maxPitch, float(std::fabs(m * pitchCurv * 1.1)));
    maxYaw = std::min(maxYaw, float(std::fabs(m * yawCurv * 1.1)));
    curvature[0] = pitchCurv;
    curvature[1] = yawCurv;
}

float SmoothControl::Integrate(float dt) {
    EngineSystem* e = GetEngines();
    Craft& craft = *m_craft;
    // 1.
    const float G = e->GetSpeedFactor();
    const float G2 = e->GetAccelerationFactor();
    const float P = e->GetPerformance();
    const Matrix34 M = craft.GetFlightTransform();
    Vector3 local;
    Matrix34::InverseRotateVector(local, M, craft.m_velocity);
    const float f = local.z;
    float R = 0.0f;
    float travel[3] = {0.0f, 0.0f, 0.0f};
    float curvature[2] = {0.0f, 0.0f};
    float* omega[3] = {&craft.m_omega.x, &craft.m_omega.y, &craft.m_omega.z};
    float* alpha[3] = {&craft.m_alpha.x, &craft.m_alpha.y, &craft.m_alpha.z};
    const bool atWarp = craft.IsAtWarp();

    // At warp with a heading goal neither this branch nor the next one runs, so the servo adds no
    // turn and just impulses can rotate the craft.
    if (m_hasDesiredDirection && !atWarp) {
        // 2. Turn toward the heading goal.
        const float maxSpeed = e->GetMaxSpeed(10000.0f, true);
        const float q = maxSpeed != 0.0f ? Clamp01(craft.m_velocity.Length() / maxSpeed) : 0.0f;
        // The root lets turning ability grow quickly at low speed: a quarter of the maximum speed
        // already gives R = 0.5. R is also the return value.
        R = float(std::sqrt(double(q)));
        const float turnFrac = Clamp01(double(R) * turnSlope + turnOmegaFractionAtRest);
        const float pitchFrac = Clamp01(double(R) * pitchSlope + pitchOmegaFractionAtRest);
        const float bankFrac = Clamp01(double(R) * bankSlope + bankOmegaFractionAtRest);
        float maxRate[3] = {e->GetTurnRate(minPitchOmega, maxPitchOmega) * pitchFrac,
                            e->GetTurnAcceleration(minTurnOmega, maxTurnOmega) * turnFrac,
                            e->GetTurnRate(minBankOmega, maxBankOmega) * bankFrac};
        const float accel[3] = {pitchAlpha * P, turnAlpha * P, bankAlpha * P};
        const Matrix34 T = TargetFrame(m_desiredDirection, M);
        float target[3] = {0.0f, 0.0f, 0.0f};
        if (m_speedMode == 1 && m_desiredSpeed == 0.0f) {
            FollowCurve(M, T, f, target[0], target[1], maxRate[0], maxRate[1], curvature);
        } else {
            target[0] = float(FlightSignedAngle(M.GetRow(0), M.GetRow(2), T.GetRow(2)));
            target[1] = float(FlightSignedAngle(M.GetRow(1), M.GetRow(2), T.GetRow(2)));
            // With the goal more than a quarter turn to the side, the craft yaws round first and
            // leaves the pitch alone.
            if (std::fabs(target[1]) > kHalfPi) target[0] = 0.0f;
        }
        if (std::fabs(target[1]) < kQuarterPi && std::fabs(target[0]) < kQuarterPi)
            target[2] = float(FlightSignedAngle(M.GetRow(2), M.GetRow(1), T.GetRow(1)));
        // Coordinated bank in the turns of a go-to.
        if (maxBankAngle > 0.0f && f > 0.0f && m_speedMode == 1) {
            const float top = GetTopSpeed();
            const float sf = top > 0.0f ? Clamp01(double(f) / top) : 1.0f;
            const double elev = std::max(Elevation(M.GetRow(2)), Elevation(m_desiredDirection));
            if (sf > minSpeedFractionForBank && elev < kQuarterPi) {
                const double span = double(maxSpeedFractionForBank) - minSpeedFractionForBank;
                const double frac = span > 0.0 ? Clamp01((sf - minSpeedFractionForBank) / span) : 1.0;
                const double limit = frac * maxBankAngle;
                double y = -double(target[1]);
                if (craft.IsPhysicsShip() && cfg_DIRECT_CONTROL_BANK_DISABLE != 0) y = 0.0;
                // The bank grows with the square of the yaw still to turn and keeps its sign. With
                // maxBankAngle 0.8 and 0.4 to turn, b is -0.2, provided the speed-dependent limit
                // allows it.
                const double b = std::clamp(y * std::fabs(y) / maxBankAngle, -limit, limit);
                // Blends from the coordinated bank in level flight to the plain roll target at 45
                // degrees of elevation (1.2732395 is 4 / pi).
                const double w = elev * 1.2732395;
                target[2] = float((b - m_attitude.z) * (1.0 - w) + w * target[2]);
            }
        }
        // Targets are angles measured from the present attitude, so each travel starts at 0 and
        // ends as the turn of this tick.
        for (int i = 0; i < 3; ++i)
            FlightReachPosition(travel[i], *omega[i], *alpha[i], target[i], accel[i], accel[i], maxRate[i],
                                0.0001f, 0.0001f, dt);
    } else if (!m_hasDesiredDirection) {
        // 3. No heading goal: stop turning and level out.
        FlightReachVelocity(travel[1], *omega[1], *alpha[1], 0.0f, turnAlpha, turnAlpha, 0.0001f, dt);
        if (pitchDefaultScale > 0.0f && m_autoLevel) {
            // Softens errors below 15 degrees so that levelling ends gently: 0.1 radian counts as
            // about 0.044. At 15 degrees the factor reaches 1, so there is no jump.
            auto soft = [](double err) {
                return std::fabs(err) < 0.2617994 ? (std::fabs(err) * 3.4377467974149867 + 0.1) * err : err;
            };
            const float ep = float(soft(WrapAnglePi(double(pitchDefault) - m_attitude.x)));
            const float pa = pitchAlpha * pitchDefaultScale * P;
            FlightReachPosition(travel[0], *omega[0], *alpha[0], ep, pa, pa,
                                e->GetTurnRate(minPitchOmega, maxPitchOmega) * pitchDefaultScale, 0.0001f,
                                0.0001f, dt);
            const float er = float(soft(WrapAnglePi(-double(m_attitude.z))));
            const float ra = bankAlpha * pitchDefaultScale * P;
            FlightReachPosition(travel[2], *omega[2], *alpha[2], er, ra, ra,
                                e->GetTurnRate(minBankOmega, maxBankOmega) * pitchDefaultScale, 0.0001f,
                                0.0001f, dt);
        } else {
            FlightReachVelocity(travel[0], *omega[0], *alpha[0], -m_attitude.x, pitchAlpha * P,
                                pitchAlpha * P, 0.0001f, dt);
            FlightReachVelocity(travel[2], *omega[2], *alpha[2], -m_attitude.z, bankAlpha * P, bankAlpha * P,
                                0.0001f, dt);
        }
    }

    // 4.
    UpdateWarpEffect(dt);

    // 5. The speed goal and the limit of the warp state.
    if (!m_hasDesiredSpeed) m_desiredSpeed = 0.0f;
    m_desiredSpeed = std::clamp(m_desiredSpeed, -m_speedCap, m_speedCap);
    float forwardAccel = e->GetAcceleration(minForwardAccel, maxForwardAccel);
    float backwardAccel = e->GetAcceleration(minBackwardAccel, maxBackwardAccel);
    float limit = m_speedCap;
    switch (m_warpEffectState) {
        case WARP_EFFECT_OFF:
            limit = e->GetMaxSpeed(m_speedCap, true);
            break;
        case WARP_EFFECT_UP:
        case WARP_EFFECT_ON:
            m_desiredSpeed = e->GetWarpSpeed();
            forwardAccel = backwardAccel = 30000.0f;
            limit = m_desiredSpeed;
            break;
        case WARP_EFFECT_DOWN: {
            limit = m_desiredSpeed = std::max(m_warpLastSpeed, e->GetMaxSpeed(m_speedCap, true));
            // Leaving warp overrides a go-to, because the craft has to hold its exit speed first.
            m_speedMode = 0;
            forwardAccel = backwardAccel = 1000000.0f;
            // The old values are kept for the test below, so the warp ends in the tick after the
            // stretch has shrunk to scale 1 and offset 0.
            const float scale = m_warpScaleZ, offset = m_warpOffsetZ;
            SetWarpStretch(std::max(float(scale - 30.0 * dt), 1.0f),
                           std::max(float(offset - 250.0 * dt), 0.0f));
            if (std::fabs(double(scale) - 1.0) < 1e-6 && std::fabs(double(offset)) < 1e-6) FinishWarpDown();
            break;
        }
        default:  // PREPARE, SCALE
            limit = m_speedCap;
            break;
    }
    // 6.
    if (e->GetNominalMaxSpeed(10000.0f) < f && !craft.IsAtWarp()) forwardAccel = backwardAccel = 1000000.0f;
    // With almost no speed allowed the distance cannot be covered, so the craft is brought to rest
    // instead.
    if (m_speedMode == 1 && limit < 0.01f) {
        m_speedMode = 0;
        m_desiredSpeed = 0.0f;
    }

    // 7. The forward speed.
    float forwardTravel = 0.0f;
    float fNew = f;
    float fAcc = 0.0f;
    if (m_speedMode == 1) {
        // Shortens distances below forwardControlDistance for a softer approach: at 50 of 100 the
        // factor is 0.55 and D becomes 27.5. The way flown is not subtracted here, so GoTo or
        // ArriveAt has to renew the goal as the craft moves.
        float D = m_goal.x;
        if (std::fabs(D) < forwardControlDistance)
            D = float(D * (0.9 * std::fabs(D) / forwardControlDistance + 0.1));
        if (D < 0.0f) D = 0.0f;
        m_goal.x = D;
        if (m_desiredSpeed == 0.0f) {
            if (m_hasDesiredDirection) {
                // Speed is turn rate over curvature: 0.5 radians per second on a curvature of 0.01
                // allows 50. This uses the rates just found in step 2 and slows the craft until it
                // can hold the curve. A rate against the curve gives a negative term, which
                // becomes a limit of 0.
                const float rates[2] = {craft.m_omega.y, craft.m_omega.x};
                const float curv[2] = {curvature[1], curvature[0]};
                for (int i = 0; i < 2; ++i) {
                    if (rates[i] == 0.0f) continue;
                    const float term = curv[i] != 0.0f
                                           ? float(double(rates[i]) / curv[i])
                                           : std::copysign(std::numeric_limits<float>::infinity(), rates[i]);
                    limit = std::min(limit, term);
                }
                if (limit < 0.0f) limit = 0.0f;
            }
            FlightReachPosition(forwardTravel, fNew, fAcc, D, forwardAccel, backwardAccel, limit, 0.001f,
                                0.001f, dt);
            // A physics ship does not lose speed in the approach while it is below the speed cap.
            if (craft.IsPhysicsShip() && fNew < f && fNew < m_speedCap) fNew = f;
        } else {
            FlightArriveWithSpeed(forwardTravel, fNew, fAcc, D, m_desiredSpeed, forwardAccel, backwardAccel,
                                  limit, 0.001f, 0.001f, dt);
        }
    } else if (m_speedMode == 0) {
        FlightReachVelocity(forwardTravel, fNew, fAcc, m_desiredSpeed, forwardAccel, backwardAccel, 0.001f,
                            dt);
    }

    // 8. The new velocity and displacement.
    const Vector3 fwd = M.GetRow(2);
    Vector3 velocity, displacement;
    // Velocity is rebuilt from the forward axis alone, so any sideways drift ends here, and
    // impulses are added afterwards.
    if (m_speedMode != 2) {
        velocity = fwd * fNew;
        displacement = fwd * forwardTravel;
        craft.m_accel = fwd * fAcc;
    } else {
        const double goalLength = m_goal.Length();
        const Vector3 v = craft.m_velocity;
        if (goalLength > 0.001) {
            // Splits the velocity into g along the goal and r across it. The first is driven to
            // the goal distance, the second dies away exponentially, so the craft does not circle
            // its goal. A velocity of (3, 0, 4) with the goal along z gives g = 4 and r = (3, 0,
            // 0).
            const Vector3 u = m_goal / float(goalLength);
            float g = float(Dot(v, u));
            Vector3 r = v - u * g;
            r *= LDetMath::ExpF(-dt * m_inverseSideDragHalfLife);
            float along = 0.0f, gAcc = 0.0f;
            const float rate = G2 * verticalAccel;
            FlightReachPosition(along, g, gAcc, float(goalLength), rate, rate, G * verticalSpeed, 0.001f,
                                0.001f, dt);
            displacement = r * dt + u * along;
            velocity = r + u * g;
            craft.m_accel = u * gAcc;
        } else {
            // No distance left: what remains of the motion fades out instead of stopping at once.
            velocity = v * LDetMath::ExpF(-G2 * m_inverseSideDragHalfLife * dt);
            displacement = velocity * dt;
            craft.m_accel = Vector3Zero;
        }
    }

    // 9. Impulses.
    Vector3 linear, angular;
    if (ImpulseInterface* i = Impulses()) i->ComputeVelocityChange(craft, linear, angular, dt);
    craft.m_velocity = linear + velocity;
    craft.m_omega += angular;

    // 10. The new transform.
    const float half = dt / 2.0f;
    // The impulse's spin acts for half a tick on average, as its velocity does in the position
    // below.
    const Vector3 angles(float(travel[0] + double(angular.x) * half),
                         float(travel[1] + double(angular.y) * half),
                         float(travel[2] + double(angular.z) * half));
    Matrix34 N;
    Matrix34PreRotateEuler(N, M, angles);
    const Vector3 position = M.GetRow(3) + displacement + linear * half;
    Matrix34 out;
    // Rebuilds the frame from up and forward, so rounding does not build up over many ticks.
    Matrix34FromUpForward(out, N.GetRow(1), N.GetRow(2));
    out.SetRow(3, position);
    craft.SetFlightTransform(out);
    // 11.
    return R;
}

// Returns the new roll for a directly steered craft and changes no state. Without engines the roll
// comes back as it was.
float SmoothControl::ApplyDirectControlBank(float rollInput, float turnInput, float roll, float dt) const {
    const EngineSystem* e = GetEngines();
    if (!e) return roll;
    const float maxSpeed = e->GetMaxSpeed(10000.0f, true);
    const double q = maxSpeed != 0.0f ? Clamp01(m_craft->m_velocity.Length() / maxSpeed) : 0.0;
    // The allowed bank moves in a straight line from its value at rest to the one at full speed.
    const double maxBank =
        maxDCBankAngleAtZeroSpeed + q * (double(maxDCBankAngleAtFullSpeed) - maxDCBankAngleAtZeroSpeed);
    const double c = Clamp01(std::sqrt(q) * bankSlope + bankOmegaFractionAtRest);
    const double g = 1.0 + std::fabs(double(turnInput)) * 0.63661975;
    double ratio = maxBank != 0.0 ? std::fabs(roll / maxBank) : 0.0;
    double r = 1.0;
    LLOG(s_logBank, LOG_LOG, "roll: %6.4f\t ratio: %6.4f\t maxBank: %6.4f\t speedfrac: %6.4f\t\n",
         double(roll), ratio, maxBank, q);
    if (ratio > 1.2) {
        // Well beyond the allowed bank the return to level is sped up, at most threefold. With
        // roll 1.0 and maxBank 0.5 the ratio is 2, so r is 2 and the ratio counts as 1.
        r = std::min(ratio, 3.0);
        ratio = 1.0;
    } else {
        ratio = Clamp01(ratio);
    }
    const double rate = e->GetTurnRate(minBankOmega, maxBankOmega);
    const double h = cfg_ACTIVE_ROLL_HACK;
    double delta = 0.0;
    if (rollInput == 0.0f) {
        const double sign = roll > 0.0f ? 1.0 : (roll < 0.0f ? -1.0 : 0.0);
        // The return slows near level and is steady from a ratio of 0.35 on: a ratio of 0.1 gives
        // 0.2, one of 0.5 gives 0.7.
        delta = rate * h * sign * std::min(2.0 * ratio, 0.7) * r;
    } else if ((rollInput > 0.0f) == (roll > 0.0f) && roll != 0.0f) {
        delta = rate * rollInput * h;
    } else if (std::fabs(double(roll)) < maxBank) {
        // Input that deepens the bank weakens toward the limit: at three quarters of maxBank half
        // the rate is left, and at the limit none.
        delta = rate * rollInput * h * std::sqrt(1.0 - ratio);
    }
    const float out = float(roll + delta * g * c * dt);
    LLOG(s_logBank, LOG_LOG, "roll: %6.4f\t superRollReduction: %6.4f\t clamp: %d\t\n", double(out), r,
         int(r == 1.0));
    return out;
}
