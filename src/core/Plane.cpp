/*
 * Builds planes from a normal and a point on the plane, and carries planes through a rigid
 * transform, with dot products summed in double.
 */
#include "core/Plane.h"

#include "core/Matrix34.h"

void PlaneTransform(Plane& out, const Matrix34& m, const Plane& plane) {
    Vector3 n;
    Matrix34::RotateVector(n, m, Vector3(plane.a, plane.b, plane.c));
    // With p' = pR + T, n'.p' = n.p + n'.T, so d falls by n'.T: the plane z = 5 (d = -5) moved by
    // 2 along z gets d = -7.
    const double moved = double(n.x) * m.m[3][0] + double(n.y) * m.m[3][1] + double(n.z) * m.m[3][2];
    out = Plane(n.x, n.y, n.z, float(plane.d - moved));
}

namespace {
void FromNormalAndPoint(Plane& out, const Vector3& n, const Vector3& a) {
    const double nd = double(n.x) * a.x + double(n.y) * a.y + double(n.z) * a.z;
    out = Plane(n.x, n.y, n.z, float(-nd));
}
}  // namespace

void PlaneFromPoints(Plane& out, const Vector3& a, const Vector3& b, const Vector3& c) {
    FromNormalAndPoint(out, Vector3Cross(c - a, b - a), a);
}

void PlaneFromPointsNormalized(Plane& out, const Vector3& a, const Vector3& b, const Vector3& c) {
    FromNormalAndPoint(out, Vector3Normalized(Vector3Cross(c - a, b - a)), a);
}
