/*
 * Lengths, distances, normalisation, angles and line geometry, computed in double and narrowed to
 * float when stored in a vector. The normalising functions differ in what they do with a tiny
 * vector: return zero, leave it unchanged, or return the x axis.
 */
#include "core/Vector3.h"

#include <cmath>

#include "core/LDetMath.h"
#include "core/Matrix34.h"

double Vector3::Length() const { return std::sqrt(LengthSquared()); }

double Vector3::Distance(const Vector3& b) const { return std::sqrt(Vector3DistanceSquared(*this, b)); }

double Vector3Length(const Vector3& v) { return v.Length(); }

double Vector3DistanceSquared(const Vector3& a, const Vector3& b) {
    const double dx = double(a.x) - b.x;
    const double dy = double(a.y) - b.y;
    const double dz = double(a.z) - b.z;
    return dx * dx + dy * dy + dz * dz;
}

double Vector3DistanceGuarded(const Vector3& a, const Vector3& b) {
    const double d2 = Vector3DistanceSquared(a, b);
    return d2 > 0.0 ? std::sqrt(d2) : 0.0;
}

Vector3 Vector3Normalized(const Vector3& v) {
    // Tests each component and not the length.
    if (std::fabs(v.x) < 1e-6f && std::fabs(v.y) < 1e-6f && std::fabs(v.z) < 1e-6f) return Vector3Zero;
    const double inv = 1.0 / std::sqrt(v.LengthSquared());
    return {float(v.x * inv), float(v.y * inv), float(v.z * inv)};
}

double NormalizeVector3(Vector3& v) {
    const double len = v.Length();
    // A zero vector stays as it is and 0 is returned, which lets the caller detect it.
    if (len > 0.0) {
        const double inv = 1.0 / len;
        v = {float(v.x * inv), float(v.y * inv), float(v.z * inv)};
    }
    return len;
}

Vector3 Vector3SafeNormalize(const Vector3& v, float threshold) {
    const double d = v.LengthSquared();
    // The threshold is compared with the squared length: 0.01 stands for length 0.1. It must be
    // above 0 for a zero vector to take this exit.
    if (d < threshold) return {1.0f, 0.0f, 0.0f};
    const double inv = 1.0 / std::sqrt(d);
    return {float(v.x * inv), float(v.y * inv), float(v.z * inv)};
}

double Vector3AngleBetween(const Vector3& a, const Vector3& b) {
    constexpr float kPi = 3.14159265358979323846f;
    if ((a.x == 0.0f && a.y == 0.0f && a.z == 0.0f) || (b.x == 0.0f && b.y == 0.0f && b.z == 0.0f))
        return 0.0;
    const float dot = float(double(a.x) * b.x + double(a.z) * b.z + double(a.y) * b.y);
    const double sign = dot < 0.0f ? -1.0 : 1.0;
    // Squaring loses the sign, so it is put back: (1, 0, 0) and (-2, 0, 0) give dot -2, 4 / 4 = 1
    // and c = -1, hence pi.
    const float c = float(sign * std::sqrt((double(dot) * dot) / (b.LengthSquared() * a.LengthSquared())));
    if (c <= -1.0f) return kPi;
    if (c >= 1.0f) return 0.0;
    return LDetMath::Acos(c);
}

void ClosestPointLineToLine(Vector3& out, const Vector3& a, const Vector3& b, const Vector3& c,
                            const Vector3& d) {
    const Vector3 d1 = Vector3Normalized(b - a);
    const Vector3 d2 = Vector3Normalized(d - c);
    const Vector3 n = Vector3Cross(d1, d2);
    const float len = float(n.Length());
    // Parallel lines, or a line whose two points coincide, have no single answer and give the zero
    // vector.
    if (len == 0.0f) {
        out = Vector3Zero;
        return;
    }
    // For a = (0, 0, 0), d1 = x axis, c = (3, -2, 1) and d2 = y axis, t is 2 and the result (3, 0,
    // 1), the point of line c-d nearest line a-b. t is not clamped to the segment.
    const double t = double(Matrix34Determinant3x3(c - a, d1, n)) / (double(len) * len);
    out = c + Vector3(float(t * d2.x), float(t * d2.y), float(t * d2.z));
}
