#include "scene/EllipsoidTest.h"

#include <cmath>

bool EllipsoidsIntersect(const Matrix34& aToWorld, const Matrix34& worldToA, const Matrix34& bToWorld,
                         float scale, EllipsoidContact& contact) {
    if (!(scale > 0.0f)) return false;
    // The second ellipsoid in the first's unit space: q(u) = u L + t, |u| <= scale.
    Matrix34 n;
    Matrix34::Multiply(n, bToWorld, worldToA);
    double L[3][3], t[3];
    double norm = 0.0;
    for (int r = 0; r < 3; ++r) {
        t[r] = n.m[3][r];
        for (int c = 0; c < 3; ++c) {
            L[r][c] = n.m[r][c];
            norm += L[r][c] * L[r][c];
        }
    }
    if (!(norm > 0.0)) return false;
    // Its point nearest the origin: projected gradient steps on the convex
    // |u L + t|^2 over the ball, a fixed count so every machine agrees.
    double u[3] = {0.0, 0.0, 0.0}, q[3] = {t[0], t[1], t[2]};
    const double s = scale;
    for (int iteration = 0; iteration < 96; ++iteration) {
        for (int c = 0; c < 3; ++c) q[c] = u[0] * L[0][c] + u[1] * L[1][c] + u[2] * L[2][c] + t[c];
        double next[3];
        for (int r = 0; r < 3; ++r)
            next[r] = u[r] - (L[r][0] * q[0] + L[r][1] * q[1] + L[r][2] * q[2]) / norm;
        const double len = std::sqrt(next[0] * next[0] + next[1] * next[1] + next[2] * next[2]);
        const double k = len > s ? s / len : 1.0;
        for (int r = 0; r < 3; ++r) u[r] = next[r] * k;
    }
    for (int c = 0; c < 3; ++c) q[c] = u[0] * L[0][c] + u[1] * L[1][c] + u[2] * L[2][c] + t[c];
    const double distance = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    if (distance > s) return false;
    contact.depth = float(s - distance);
    const Vector3 unitPoint{float(q[0]), float(q[1]), float(q[2])};
    Matrix34::TransformPoint(contact.point, unitPoint, aToWorld);
    const Vector3 centreA = aToWorld.GetRow(3);
    // Out along the line from the nearest point to the first's centre, by
    // as far as that point lies inside; from the second's centre when the
    // first's centre is inside the second.
    const Vector3 away = centreA - contact.point;
    if (distance > 1e-9 && away.LengthSquared() > 0.0)
        contact.push = away * float((s - distance) / distance);
    else
        contact.push = centreA - bToWorld.GetRow(3);
    return true;
}
