/*
 * Finds the point of the segment nearest the centre and compares squared distances, which needs no
 * square root.
 */
#include "core/Sphere.h"

bool SegmentTouchesSphere(const Vector3& a, const Vector3& b, const Sphere& sphere) {
    const Vector3 e = b - a;
    const Vector3 w = sphere.centre - a;
    const double dot = double(w.x) * e.x + double(w.y) * e.y + double(w.z) * e.z;
    Vector3 closest = a;
    // Otherwise a is nearest. This also keeps a zero-length segment, whose dot is 0, from dividing
    // by zero.
    if (dot > 0.0) {
        const double t = dot / e.LengthSquared();
        if (t >= 1.0)
            closest = b;
        else
            closest = a + Vector3(float(t * e.x), float(t * e.y), float(t * e.z));
    }
    return double(sphere.radius) * sphere.radius >= Vector3DistanceSquared(sphere.centre, closest);
}
