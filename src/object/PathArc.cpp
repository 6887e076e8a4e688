/*
 * Predicts where a craft will fly toward a steering point. SetTarget stores the start, heading,
 * speed and turning circle; Sample evaluates that stored path at a time; Predict steps along it
 * and changes to a straight line once turning stops bringing the heading closer to the point. The
 * arc uses the speed stored by SetTarget, while the line uses the craft's speed when Predict is
 * called. SetTarget must run again for the arc to follow a craft that has since changed course.
 */
#include "object/PathArc.h"

#include <algorithm>
#include <cmath>

#include "core/LDetMath.h"
#include "object/GameObject.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
double Dot(const Vector3& a, const Vector3& b) {
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

Vector3 Unit(const Vector3& v) {
    const double l = v.Length();
    return l > 0.0 ? v * static_cast<float>(1.0 / l) : Vector3Zero;
}

// Angle between two directions (radians); 0 when either is zero.
double Angle(const Vector3& a, const Vector3& b) {
    const double la = a.Length(), lb = b.Length();
    if (la <= 0.0 || lb <= 0.0) return 0.0;
    // Rounding can carry the cosine just past 1 or -1, where the arc cosine has no value, hence
    // the clamp.
    return LDetMath::Acos(std::clamp(Dot(a, b) / (la * lb), -1.0, 1.0));
}

// Perpendicular to forward, in its vertical plane, pointing up.
Vector3 LevelUp(const Vector3& forward) {
    Vector3 side = Vector3Cross(Vector3(0.0f, 1.0f, 0.0f), forward);
    // A vertical heading has no level side, so the x axis stands in for it.
    side = side.LengthSquared() < 1e-12 ? Vector3(1.0f, 0.0f, 0.0f) : Unit(side);
    Vector3 up = Unit(Vector3Cross(forward, side));
    if (up.y < 0.0f) up = up.Negate();
    return up;
}
}  // namespace

void PathArc::Reset() { *this = PathArc(); }

void PathArc::SetTarget(const GameObject& craft, const Vector3& point) {
    // Only hasTarget is cleared; the old arc's fields stay, so hasTarget has to be checked before
    // they are used.
    if (point.LengthSquared() < 1e-6) {
        hasTarget = false;
        return;
    }
    const Matrix34& m = craft.GetMatrix();
    start = m.GetRow(3);
    forward = Vector3SafeNormalize(m.GetRow(2), 1e-12f);
    speed = static_cast<float>(craft.m_velocity.Length());
    const Vector3 toPoint = point - start;
    const Vector3 d = toPoint.LengthSquared() < 1e-12 ? Vector3(1.0f, 0.0f, 0.0f) : Unit(toPoint);
    axis = Vector3Cross(d, forward);
    // Both vectors have unit length, so this length is the sine of the angle between them: near 0
    // the point lies dead ahead or dead behind and no turning plane exists. The axis then holds
    // the craft's own up vector, which Sample returns as up.
    if (axis.Length() < 1e-6) {
        straight = true;
        axis = Vector3SafeNormalize(m.GetRow(1), 1e-12f);
        radius = 0.0f;
        centre = start;
    } else {
        straight = false;
        axis = Unit(axis);
        // In the turning plane: a along the heading, b toward the point; the
        // circle tangent to the heading at the start through the point has
        // its centre at b-distance r = (a^2 + b^2) / 2b.
        const Vector3 n = Unit(Vector3Cross(forward, axis));
        // A point 30 ahead and 10 to the side gives (900 + 100) / 20 = 50: the centre lies 50 to
        // the side, and is also 50 from the point.
        const double a = Dot(toPoint, forward), b = Dot(toPoint, n);
        radius = b > 1e-9 ? static_cast<float>((a * a + b * b) / (2.0 * b)) : 0.0f;
        centre = start + n * radius;
    }
    target = point;
    hasTarget = true;
}

void PathArc::Sample(float t, Vector3& position, Vector3& sampleForward, Vector3& up) const {
    if (straight) {
        position = start + forward * (speed * t);
        sampleForward = forward;
        up = axis;
        return;
    }
    // Angle turned is distance flown over radius: speed 20 for 2.5 s on radius 50 is 1 radian.
    // Radius 0 gives no turn and keeps the position at the start.
    const double a = radius != 0.0f ? double(speed) / double(radius) * double(t) : 0.0;
    const Vector3 n = Unit(Vector3Cross(forward, axis));
    const float s = static_cast<float>(LDetMath::Sin(a)), c = static_cast<float>(LDetMath::Cos(a));
    // A quarter turn ends one radius ahead and one radius to the side of the start.
    position = start + forward * (radius * s) + n * (radius * (1.0f - c));
    sampleForward = Unit(forward * c + n * s);
    // Perpendicular to the tangent and the radius: the turning axis, upward.
    up = axis.y < 0.0f ? axis.Negate() : axis;
}

int32_t PathArc::Predict(const GameObject& craft, float horizon, float step, std::vector<Vector3>& positions,
                         std::vector<Vector3>& forwards, std::vector<Vector3>* ups) const {
    const Matrix34& m = craft.GetMatrix();
    if (!hasTarget || target.LengthSquared() < 1e-6) {
        positions.assign(1, m.GetRow(3));
        forwards.assign(1, Vector3SafeNormalize(m.GetRow(2), 1e-12f));
        if (ups) ups->assign(1, Vector3SafeNormalize(m.GetRow(1), 1e-12f));
        return 1;
    }
    int32_t n = kMaxSamples;
    if (step > 0.0f) {
        // Horizon 5 with step 0.5 gives 11 samples, counting the one at time 0. The count is
        // compared as a double before the cast, because a tiny step could give a number too large
        // for int32_t.
        const double count = std::trunc(double(horizon) / double(step) + 1.0);
        if (count < double(kMaxSamples)) n = count < 1.0 ? 1 : static_cast<int32_t>(count);
    }
    positions.resize(static_cast<size_t>(n));
    forwards.resize(static_cast<size_t>(n));
    if (ups) ups->resize(static_cast<size_t>(n));
    const float currentSpeed = static_cast<float>(craft.m_velocity.Length());
    double lastAngle = kPi;  // the first sample is compared with 180 degrees
    bool onLine = false;
    float t0 = 0.0f;
    Vector3 p0, lineForward, lineUp;
    for (int32_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) * step;
        Vector3 p, f, u;
        if (!onLine) {
            Sample(t, p, f, u);
            const double angle = Angle(f, target - p);
            if (angle < lastAngle) {
                lastAngle = angle;
            } else {
                // Facing the point no better than before: fly straight at it.
                onLine = true;
                t0 = t;
                // The line leaves from the last sample kept on the arc, or from the craft itself
                // when the first sample already fails. As t equals t0 here, this sample lands on
                // p0, and later ones move on from it.
                p0 = i == 0 ? m.GetRow(3) : positions[static_cast<size_t>(i - 1)];
                lineForward = Unit(target - p0);
                lineUp = LevelUp(lineForward);
            }
        }
        // Not an else: the sample that ends the arc must be overwritten with the line's values in
        // the same pass. The change is final for this call.
        if (onLine) {
            p = p0 + lineForward * (currentSpeed * (t - t0));
            f = lineForward;
            u = lineUp;
        }
        positions[static_cast<size_t>(i)] = p;
        forwards[static_cast<size_t>(i)] = f;
        if (ups) (*ups)[static_cast<size_t>(i)] = u;
    }
    return n;
}
