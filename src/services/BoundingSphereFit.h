// Bounds of a point set: the axis-aligned box and a sphere around its middle.
// Threads: any; no state.
#pragma once

#include <cstdint>

#include "core/Sphere.h"
#include "core/Vector3.h"

struct PointsBox {
    Vector3 minimum;
    Vector3 maximum;
};

// The box of the points, starting from the first; an empty box at the origin
// for no point.
void PointsBoundingBox(PointsBox& box, const Vector3* points, int32_t n);
// Centre: the middle of the box; radius: the largest distance from it to a
// point. No point: origin and 0; one point: that point and 0.
void BoundingSphereFit(Sphere& sphere, const Vector3* points, int32_t n);
