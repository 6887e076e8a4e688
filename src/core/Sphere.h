// Bounding sphere (centre and radius) and the segment test against it.
#pragma once

#include "core/Vector3.h"

struct Sphere {
    Vector3 centre;
    float radius = 0.0f;
};
static_assert(sizeof(Sphere) == 16, "Sphere is four floats");

// True when the segment A->B comes within the sphere's radius of its centre
// (touching counts).
bool SegmentTouchesSphere(const Vector3& a, const Vector3& b, const Sphere& sphere);
