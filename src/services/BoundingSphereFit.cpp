/*
 * Reduces a point array to bounds in two passes. The first pass finds the axis-aligned box, whose
 * middle becomes the sphere's centre, and the second finds the farthest point from that centre.
 * The sphere therefore holds the points but is not necessarily the smallest one that does.
 */
#include "services/BoundingSphereFit.h"

#include <cmath>

void PointsBoundingBox(PointsBox& box, const Vector3* points, int32_t n) {
    if (!points || n <= 0) {
        box.minimum = box.maximum = Vector3Zero;
        return;
    }
    // Starting from a real point keeps the origin out of the box: x values 5 and 9 give 5 to 9,
    // not 0 to 9.
    box.minimum = box.maximum = points[0];
    for (int32_t i = 1; i < n; ++i) {
        const Vector3& p = points[i];
        if (p.x < box.minimum.x) box.minimum.x = p.x;
        if (p.y < box.minimum.y) box.minimum.y = p.y;
        if (p.z < box.minimum.z) box.minimum.z = p.z;
        if (p.x > box.maximum.x) box.maximum.x = p.x;
        if (p.y > box.maximum.y) box.maximum.y = p.y;
        if (p.z > box.maximum.z) box.maximum.z = p.z;
    }
}

void BoundingSphereFit(Sphere& sphere, const Vector3* points, int32_t n) {
    if (!points || n <= 0) {
        sphere.centre = Vector3Zero;
        sphere.radius = 0.0f;
        return;
    }
    if (n == 1) {
        sphere.centre = points[0];
        sphere.radius = 0.0f;
        return;
    }
    PointsBox box;
    PointsBoundingBox(box, points, n);
    // Summing in double keeps two large floats from overflowing before they are halved.
    const Vector3 centre{float((double(box.minimum.x) + box.maximum.x) * 0.5),
                         float((double(box.minimum.y) + box.maximum.y) * 0.5),
                         float((double(box.minimum.z) + box.maximum.z) * 0.5)};
    // Squared distances order the same way, so one square root at the end is enough.
    double largest = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        const double d = (points[i] - centre).LengthSquared();
        if (d > largest) largest = d;
    }
    sphere.centre = centre;
    sphere.radius = float(std::sqrt(largest));
}
