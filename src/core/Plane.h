// Plane a x + b y + c z + d = 0 and its constructions.
#pragma once

#include "core/Vector3.h"

class Matrix34;

struct Plane {
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 0.0f;

    constexpr Plane() = default;
    constexpr Plane(float a_, float b_, float c_, float d_) : a(a_), b(b_), c(c_), d(d_) {}
};
static_assert(sizeof(Plane) == 16, "Plane is four floats in files");

// Normal rotated by m, d moved by m's position.
void PlaneTransform(Plane& out, const Matrix34& m, const Plane& plane);
// Normal (C - A) x (B - A), not normalised.
void PlaneFromPoints(Plane& out, const Vector3& a, const Vector3& b, const Vector3& c);
// The same with the normal normalised (Vector3Normalized).
void PlaneFromPointsNormalized(Plane& out, const Vector3& a, const Vector3& b, const Vector3& c);
