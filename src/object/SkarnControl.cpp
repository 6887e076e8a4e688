/*
 * Flies a craft whose travel and facing are separate goals, so it can move sideways or backwards
 * while the body turns to its own yaw. GoTo, SetDesiredVelocity and FacePoint store the goals, and
 * Integrate turns them into linear and angular accelerations, steps the craft over the tick and
 * writes back its velocity, spin and transform. The course and the body's yaw are tied by
 * m_desiredRelativeFacing, the offset of one from the other. Inside Integrate the warp state
 * decides how the stored velocity is used, so the warp effect is updated before the goal is read.
 */
#include "object/SkarnControl.h"

#include <algorithm>
#include <cmath>

#include "core/LDetMath.h"
#include "core/LLog.h"
#include "object/Craft.h"
#include "object/EngineSystem.h"
#include "object/ImpulseInterface.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"

namespace {
// The float value of pi widened to double. A more exact constant would shift the quarter-turn
// offsets of GoTo slightly and so change simulation results.
constexpr double kPi = double(3.1415927f);

// Keeps the direction and replaces the length: (3, 0, 4) scaled to 10 becomes (6, 0, 8). A zero
// vector has no direction and stays zero instead of dividing by zero.
void ScaleToLength(Vector3& v, double length) {
    const double l = v.Length();
    if (l > 0.0) v *= float(length / l);
}
}  // namespace

SkarnControl::SkarnControl(Craft& craft, const SkarnParameterSet& set)
    : HoverCraftControlBase(craft), SkarnParameterSet(set) {
    craft.m_accel = Vector3Zero;
    m_useWarp = false;
    m_warpTargetDistanceSq = 1e30f;
}

SkarnControl::~SkarnControl() {
    // Call site: the trail emitters are released (rendering engine).
    m_trails.clear();
}

// Copies just the parameter part of the object; goals and warp state stay as they are. A set of
// another kind fails the cast and changes nothing.
void SkarnControl::SetParameters(const PhysicsParameterSet& set) {
    if (const SkarnParameterSet* s = dynamic_cast<const SkarnParameterSet*>(&set))
        static_cast<SkarnParameterSet&>(*this) = *s;
}

// The vector m_desiredVelocity is left in place on purpose of the warp cases in Integrate, which
// still take their direction from it. Outside warp the cleared flag makes Integrate zero it.
void SkarnControl::ClearGoals() {
    m_craft->m_accel = Vector3Zero;
    m_hasDesiredVelocity = false;
    m_useWarp = false;
    m_warpTargetDistanceSq = 1e30f;
}

void SkarnControl::SetDesiredVelocity(const Vector3& v, float speed) {
    if (!Vector3IsFinite(v) || !std::isfinite(speed)) {
        LWARN("SkarnControl: a non-finite velocity goal is refused\n");
        return;
    }
    // The floor keeps the division below defined for a zero vector. Vectors shorter than 1 act as
    // a partial throttle: at speed 100 a length of 0.5 gives a goal of length 50, while a length
    // of 4 gives 100.
    double L = v.Length();
    if (L < 0.001) L = 0.001;
    const double k = std::min(L, 1.0) * speed / L;
    m_desiredVelocity = Vector3(float(v.x * k), float(v.y * k), float(v.z * k));
    m_hasDesiredVelocity = true;
}

void SkarnControl::SetDesiredSpeed(float s) { SetDesiredVelocity(m_craft->GetMatrix().GetRow(2), s); }

void SkarnControl::GoTo(const ControlGoToStep& step) {
    if (!Vector3IsFinite(step.arrival) || !Vector3IsFinite(step.lookAhead)) {
        LWARN("SkarnControl: a non-finite go-to step is refused\n");
        return;
    }
    const Vector3 delta = step.lookAhead - m_craft->GetMatrix().GetRow(3);
    const double a = LDetMath::Atan2(delta.x, delta.z);
    // While a craft warps without end the yaw goal is set once, at the snap, and is then left
    // alone; otherwise it is renewed from the course at each call.
    const bool forever = m_tryWarp && m_craft->m_warpForever;
    if (m_facingSnapRequested) {
        if (forever) {
            m_desiredYaw = float(a);
            m_desiredRelativeFacing = 0.0f;
        } else {
            // Rounds the angle from nose to course to the nearest quarter turn (0.63661975 is 2 /
            // pi) and stores its negative. A course 100 degrees off the nose gives q = 1 and an
            // offset of -90 degrees, so the new yaw goal lies 10 degrees from the present yaw and
            // the body hardly turns.
            const double q = std::floor(WrapAngleTwoPi(a - m_attitude.y) * 0.63661975 + 0.5);
            m_desiredRelativeFacing = float(-WrapAnglePi(q * (kPi / 2.0)));
        }
        m_facingSnapRequested = false;
    }
    if (!forever) m_desiredYaw = float(WrapAnglePi(a + m_desiredRelativeFacing));
    const EngineSystem* e = GetEngines();
    SetDesiredVelocity(delta, e ? e->GetMaxSpeed(m_speedCap, true) : 0.0f);
    // IsFacing reads m_desiredYaw and ignores the point, so this test has to follow the yaw update
    // above.
    if (m_tryWarp && (IsWarpEffectActive() || m_craft->m_warpForever || IsFacing(step.arrival)))
        CheckWarpArrival(step.arrival);
}

void SkarnControl::FacePoint(const Vector3& point) {
    if (!Vector3IsFinite(point)) return;
    const Vector3 at = m_craft->GetMatrix().GetRow(3);
    m_desiredYaw = float(LDetMath::Atan2(double(point.x) - at.x, double(point.z) - at.z));
}

// Gives the direction of travel rather than that of the nose: the yaw goal is course plus offset,
// so turning the nose back by the offset yields the course. With a nose at 10 degrees and an
// offset of -90 the heading is 100 degrees.
Vector3 SkarnControl::GetHeading() const {
    const Vector3 f = m_craft->GetFlightTransform().GetRow(2);
    const double a = -double(m_desiredRelativeFacing);
    const double s = LDetMath::Sin(a), c = LDetMath::Cos(a);
    // A turn about the vertical, as the yaw of the rotation matrices.
    return Vector3(float(f.x * c + f.z * s), f.y, float(-f.x * s + f.z * c));
}

// Places the craft upright, with the direction flattened to the horizontal. A direction whose
// horizontal part is no longer than 0.01 cannot be normalised reliably, so the x axis is taken
// instead.
void SkarnControl::SetHeading(const Vector3& position, const Vector3& direction) {
    Vector3 f(direction.x, 0.0f, direction.z);
    if (double(f.x) * f.x + double(f.z) * f.z <= 0.0001)
        f = Vector3(1.0f, 0.0f, 0.0f);
    else
        f = Vector3Normalized(f);
    const Vector3 up(0.0f, 1.0f, 0.0f);
    const Vector3 right(f.z, 0.0f, -f.x);
    m_craft->SetTransform(Matrix34(right, up, f, position));
}

void SkarnControl::RefreshAttitude() {
    HoverCraftControlBase::RefreshAttitude();
    // Runs after the base has renewed m_attitude, so the yaw error starts at zero; an older goal
    // would make the craft turn back.
    m_desiredYaw = m_attitude.y;
}

bool SkarnControl::IsFacing(const Vector3& /*point*/) const {
    // True within 10 degrees of the yaw goal. The wrap makes 179 and -179 degrees differ by 2 and
    // not by 358.
    return std::fabs(WrapAnglePi(double(m_desiredYaw) - m_attitude.y)) < 0.17453292;
}

bool SkarnControl::Save(FileWriter& w) const {
    // The velocity goal outlives its cycle: a warp flies on along it when no
    // new goal came.
    return HoverCraftControlBase::Save(w) && FileWriteFloat(w, m_desiredYaw, "skarnDesiredYaw") &&
           FileWriteFloat(w, m_desiredPitch, "skarnDesiredPitch") &&
           FileWriteFloat(w, m_desiredRelativeFacing, "skarnDesiredRelativeFacing") &&
           FileWriteVector(w, m_desiredVelocity, "skarnDesiredVelocity");
}

bool SkarnControl::Load(FileReader& r) {
    if (!HoverCraftControlBase::Load(r) || !FileReadFloat(r, m_desiredYaw) ||
        !FileReadFloat(r, m_desiredPitch) || !FileReadFloat(r, m_desiredRelativeFacing))
        return false;
    // Older saves hold no velocity goal, so the member keeps its value. The field order here must
    // stay that of Save.
    if (r.GetVersion() >= kSaveFirstFullGameState) {
        if (!FileReadVector(r, m_desiredVelocity)) return false;
        if (!Vector3IsFinite(m_desiredVelocity)) return false;
    }
    return std::isfinite(m_desiredYaw) && std::isfinite(m_desiredPitch) &&
           std::isfinite(m_desiredRelativeFacing);
}

float SkarnControl::Integrate(float dt) {
    Craft& craft = *m_craft;
    EngineSystem* e = GetEngines();
    // 1.
    const float k = std::min(inverseInertia, float(0.9 / double(dt)));
    // 2.
    UpdateWarpEffect(dt);
    // 3.
    switch (m_warpEffectState) {
        case WARP_EFFECT_OFF:
            m_speedCap = e->GetMaxSpeed(m_speedCap, true);
            break;
        case WARP_EFFECT_UP:
        case WARP_EFFECT_ON: {
            const float w = e->GetWarpSpeed();
            // Only the direction of the remembered goal counts in warp; its length is replaced by
            // the warp speed, and the flag is set so that step 4 does not zero it.
            m_desiredVelocity = Vector3Normalized(m_desiredVelocity) * w;
            m_speedCap = w;
            m_hasDesiredVelocity = true;
            break;
        }
        case WARP_EFFECT_DOWN: {
            const float v = std::max(m_warpLastSpeed, e->GetMaxSpeed(m_speedCap, true));
            m_desiredVelocity = Vector3Normalized(m_desiredVelocity) * v;
            FinishWarpDown();
            m_hasDesiredVelocity = true;
            break;
        }
        default:  // PREPARE, SCALE
            m_hasDesiredVelocity = true;
            break;
    }
    // 4. The throttle limit.
    const float fullSpeed = e->GetMaxSpeed(10000.0f, true);
    float h = fullSpeed > 0.0f ? float(double(m_speedCap) / fullSpeed) : 0.0f;
    if (!m_hasDesiredVelocity) {
        m_desiredVelocity = Vector3Zero;
    } else {
        // Thrust is limited to the fraction of full speed that is wanted. With a full speed of 200
        // and a cap of 100, a goal of 50 gives h = 0.25; a goal of 150 is cut to 100 and keeps h =
        // 0.5. Warp raises the limit to 20 and leaves the goal uncut.
        const double s = m_desiredVelocity.Length();
        if (m_useWarp)
            h = 20.0f;
        else if (s <= m_speedCap)
            h = fullSpeed > 0.0f ? float(s / fullSpeed) : 0.0f;
        else
            ScaleToLength(m_desiredVelocity, m_speedCap);
    }
    // 5. The commanded thrust; a speed gain of 0 gives none.
    const Vector3 velocity0 = craft.m_velocity;
    Vector3 c;
    if (speedGain != 0.0f) {
        // Solves for the thrust that yields damping x (goal - velocity) once drag k is taken off
        // again below. With damping 2, k 0.5, gain 10, goal 30 and velocity 10, c is 4.5 and the
        // acceleration 40; cut to h = 1 it is only 5.
        const double inv = 1.0 / speedGain;
        c = Vector3(
            float((double(damping) * (double(m_desiredVelocity.x) - velocity0.x) + double(k) * velocity0.x) *
                  inv),
            float((double(damping) * (double(m_desiredVelocity.y) - velocity0.y) + double(k) * velocity0.y) *
                  inv),
            float((double(damping) * (double(m_desiredVelocity.z) - velocity0.z) + double(k) * velocity0.z) *
                  inv));
        if (c.Length() > h) ScaleToLength(c, h);
    }
    // 6. Sub-steps for fast spins and fast flight.
    const double w = craft.m_omega.Length(), v = velocity0.Length();
    // A sub-step covers at most 0.1 radian of turn or 4 units of travel, unless that would take it
    // below 0.05 s. At speed 50 without spin delta is 0.08, so a tick of 0.2 s is split into 3.
    double delta = std::min(w > 0.0 ? 0.1 / w : 1e30, v > 0.0 ? 4.0 / v : 1e30);
    if (delta < 0.05) delta = 0.05;
    int n = 1;
    if (delta < dt) n = int(std::ceil(double(dt) / delta));
    const float tau = float(double(dt) / n);
    // 7. The accelerations of the tick's start, from the class's own set.
    const SkarnParameterSet* classSet =
        dynamic_cast<const SkarnParameterSet*>(craft.GetCraftClass().m_physicsSet);
    const SkarnParameterSet& ps = classSet ? *classSet : static_cast<const SkarnParameterSet&>(*this);
    const Matrix34 M = craft.GetFlightTransform();
    Matrix34 D = Matrix34Identity;
    Matrix34SetRotationEuler(D, m_desiredPitch, m_desiredYaw, 0.0f);
    Matrix34 Ct = Matrix34Identity;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) Ct.m[i][j] = M.m[j][i];
    Ct.SetRow(3, Vector3Zero);
    D.SetRow(3, Vector3Zero);
    Matrix34 E;
    // The transpose of a rotation is its inverse, so E is the turn that leads from the present
    // attitude to the desired one, and its Euler angles are the errors of the servo.
    Matrix34::Multiply(E, D, Ct);
    float err[3];
    Matrix34GetEulerAngles(E, err[0], err[1], err[2]);
    float* omega[3] = {&craft.m_omega.x, &craft.m_omega.y, &craft.m_omega.z};
    float alpha[3];
    for (int i = 0; i < 3; ++i) {
        const double wi = *omega[i];
        const double L = ps.rotationSpeedLimit;
        // The command is clamped to plus or minus the limit before the last term is taken off.
        // Inside the limit that term cancels, leaving stiffness x error - damping x spin. A limit
        // of 0 skips the division and leaves no command.
        double x = L > 0.0 ? (ps.rotationStiffness * double(err[i]) - ps.rotationDamping * wi +
                              ps.rotationAcceleration * wi) /
                                 L
                           : 0.0;
        x = std::clamp(x, -1.0, 1.0);
        alpha[i] = float(x * L - ps.rotationAcceleration * wi);
    }
    craft.m_alpha = Vector3(alpha[0], alpha[1], alpha[2]);
    const Vector3 accel(float(double(speedGain) * c.x - double(k) * velocity0.x),
                        float(double(speedGain) * c.y - double(k) * velocity0.y),
                        float(double(speedGain) * c.z - double(k) * velocity0.z));
    craft.m_accel = accel;
    // 8.
    Vector3 angles, displacement;
    Vector3 vel = velocity0;
    for (int s = 0; s < n; ++s) {
        const float ht = tau / 2.0f;
        // Half of the velocity change goes before the move and half after it, which gives the
        // exact path for a constant acceleration.
        craft.m_omega += craft.m_alpha * ht;
        angles += craft.m_omega * tau;
        craft.m_omega += craft.m_alpha * ht;
        vel += accel * ht;
        displacement += vel * tau;
        vel += accel * ht;
    }
    // 9. Impulses over the whole tick.
    Vector3 linear, angular;
    if (ImpulseInterface* i = Impulses()) i->ComputeVelocityChange(craft, linear, angular, dt);
    const float half = dt / 2.0f;
    vel += linear;
    craft.m_omega += angular;
    // The impulse counts in full for the velocity but for half a tick in the distance, as if it
    // had grown evenly over the tick.
    displacement += linear * half;
    angles += angular * half;
    craft.m_velocity = vel;
    // 10. Turn, re-orthonormalise keeping the forward axis, move.
    Matrix34 N;
    Matrix34PreRotateEuler(N, M, angles);
    // Forward is fixed first and the other axes are derived from it, so rounding cannot skew the
    // frame or bend the flight direction.
    const Vector3 fwd = Vector3Normalized(N.GetRow(2));
    const Vector3 up = Vector3Normalized(Vector3Cross(fwd, N.GetRow(0)));
    const Vector3 right = Vector3Cross(up, fwd);
    craft.SetFlightTransform(Matrix34(right, up, fwd, M.GetRow(3) + displacement));
    // A pitch goal lasts one tick; afterwards the servo levels the body again.
    m_desiredPitch = 0.0f;
    // 11.
    UpdateTrails();
    return 0.0f;
}

void SkarnControl::UpdateTrails() {
    if (!m_trailsCreated && !m_craft->m_mirror) {
        m_trailsCreated = true;
        // Call site: one "pscontrail_smoke3" emitter per trail hardpoint of
        // the model, of size max(0.2 x radius, 4), appended to m_trails
        // (rendering engine; it has no particle emitters yet).
    }
    // Call site: each emitter follows its hardpoint's world position and
    // direction (rendering engine).
}
