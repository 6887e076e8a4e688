/*
 * Two spherical interpolations that share a plan: the dot product picks sine weights, linear
 * weights when the ends nearly coincide, or a quarter-turn path when they are nearly opposite. The
 * first rounds intermediate values to float and lengthens short results; the second stays in
 * double until the end.
 */
#include "core/Quaternion.h"

#include <cmath>

#include "core/LDetMath.h"

namespace {
inline float SinF(double angle) { return float(LDetMath::Sin(angle)); }
}  // namespace

void QuaternionSlerp(Quaternion& out, const Quaternion& q0, const Quaternion& q1, float t) {
    constexpr double kHalfPi = 1.57079632679489661923;
    // Rounded to float before the branches test it. Floating-point sums depend on their order, so
    // reordering the terms can change the last bits.
    const float cosom =
        float(double(q0.x) * q1.x + double(q0.z) * q1.z + double(q0.y) * q1.y + double(q1.w) * q0.w);
    double rx, ry, rz, rw;
    if (double(cosom) + 1.0 > 1e-6f) {
        double a, b;
        // Near zero angle sin(omega) goes to 0 and its inverse would blow up, so the linear
        // weights take over.
        if (1.0 - double(cosom) > 1e-6f) {
            const float omega = float(LDetMath::Acos(cosom));
            const double inv = 1.0 / double(SinF(omega));
            a = SinF((1.0 - t) * omega) * inv;
            b = SinF(double(t) * omega) * inv;
        } else {
            a = 1.0 - t;
            b = t;
        }
        rx = a * q0.x + b * q1.x;
        ry = a * q0.y + b * q1.y;
        rz = a * q0.z + b * q1.z;
        rw = a * q0.w + b * q1.w;
    } else {
        // Nearly opposite: head for a quaternion built from q0 instead.
        const double a = SinF((1.0 - t) * kHalfPi);
        const double b = SinF(double(t) * kHalfPi);
        rx = a * q0.x + b * -q0.y;
        ry = a * q0.y + b * q0.x;
        rz = a * q0.z + b * q0.w;
        rw = a * q0.w + b * q0.z;
    }
    Quaternion r{float(rx), float(ry), float(rz), float(rw)};
    const double len2 = double(r.x) * r.x + double(r.y) * r.y + double(r.z) * r.z + double(r.w) * r.w;
    // A zero result stays zero instead of becoming NaN.
    if (1.0 - len2 > 1e-6f && len2 > 0.0) {
        const double k = 0.9999f / std::sqrt(len2);
        r = Quaternion(float(r.x * k), float(r.y * k), float(r.z * k), float(r.w * k));
    }
    out = r;
}

void QuaternionSlerpUnit(Quaternion& out, const Quaternion& q0, const Quaternion& q1, float t) {
    constexpr double kHalfPi = 1.57079632679489661923;
    const double dot = double(q0.x) * q1.x + double(q0.y) * q1.y + double(q0.z) * q1.z + double(q0.w) * q1.w;
    double a, b;
    Quaternion to = q1;
    // This test and the next also catch a dot that rounding pushed past -1 or 1, so Acos sees only
    // values inside its domain.
    if (1.0 + dot <= 1e-6) {
        // Opposite ends: any great circle will do; take the one through the
        // quaternion perpendicular to q0.
        to = Quaternion(-q0.y, q0.x, -q0.w, q0.z);
        a = LDetMath::Sin((1.0 - t) * kHalfPi);
        b = LDetMath::Sin(double(t) * kHalfPi);
    } else if (1.0 - dot <= 1e-6) {
        a = 1.0 - t;
        b = t;
    } else {
        const double omega = LDetMath::Acos(dot);
        const double inv = 1.0 / LDetMath::Sin(omega);
        a = LDetMath::Sin((1.0 - t) * omega) * inv;
        b = LDetMath::Sin(double(t) * omega) * inv;
    }
    out = Quaternion(float(a * q0.x + b * to.x), float(a * q0.y + b * to.y), float(a * q0.z + b * to.z),
                     float(a * q0.w + b * to.w));
}
