// Three-component float vector and the free functions on it.
//
// Lockstep rule for all math types: values are stored as floats; compound
// expressions are evaluated in double and rounded to float only where a value
// is stored, so every machine gets the same bits (the build uses SSE2 and
// -ffp-contract=off). Functions documented as "extended" return the double
// and let the caller's store round it.
#pragma once

#include <cmath>

struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    Vector3 operator+(const Vector3& b) const { return {x + b.x, y + b.y, z + b.z}; }
    Vector3 operator-(const Vector3& b) const { return {x - b.x, y - b.y, z - b.z}; }
    Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    // Multiplies by the reciprocal, formed once; the components are not divided.
    Vector3 operator/(float s) const {
        const double r = 1.0 / double(s);
        return {float(x * r), float(y * r), float(z * r)};
    }
    Vector3& operator+=(const Vector3& b) {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }
    Vector3& operator-=(const Vector3& b) {
        x -= b.x;
        y -= b.y;
        z -= b.z;
        return *this;
    }
    Vector3& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    Vector3 Negate() const { return {-x, -y, -z}; }

    // Extended.
    double LengthSquared() const { return double(x) * x + double(y) * y + double(z) * z; }
    double Length() const;
    double Distance(const Vector3& b) const;
};
static_assert(sizeof(Vector3) == 12, "Vector3 is three floats in files and buffers");

inline constexpr Vector3 Vector3Zero{0.0f, 0.0f, 0.0f};

// False for a NaN or infinite component (values read from files and packets).
inline bool Vector3IsFinite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline Vector3 Vector3ScalarMultiply(float s, const Vector3& v) { return {s * v.x, s * v.y, s * v.z}; }

inline Vector3 Vector3Cross(const Vector3& a, const Vector3& b) {
    return {float(double(a.y) * b.z - double(a.z) * b.y), float(double(a.z) * b.x - double(a.x) * b.z),
            float(double(a.x) * b.y - double(a.y) * b.x)};
}

// Extended results.
double Vector3Length(const Vector3& v);
double Vector3DistanceSquared(const Vector3& a, const Vector3& b);
// As Vector3::Distance, but 0 when the squared distance is not above 0.
double Vector3DistanceGuarded(const Vector3& a, const Vector3& b);
// Angle in radians; 0 when either vector is exactly zero.
double Vector3AngleBetween(const Vector3& a, const Vector3& b);

// Unit vector; Vector3Zero when all three components are below 1e-6 in magnitude.
Vector3 Vector3Normalized(const Vector3& v);
// Normalises in place when the length is above 0; returns the former length (extended).
double NormalizeVector3(Vector3& v);
// Unit vector; (1, 0, 0) when the squared length is below the threshold.
Vector3 Vector3SafeNormalize(const Vector3& v, float threshold);

// The point of line C->D nearest to line A->B; (0, 0, 0) for parallel lines.
void ClosestPointLineToLine(Vector3& out, const Vector3& a, const Vector3& b, const Vector3& c,
                            const Vector3& d);
