/*
 * Evaluates a smooth curve through a path's points: the whole part of t picks the segment, the
 * fraction the place on it.
 */
#include "command/OverView.h"

#include <cmath>

#include "net/AiPath.h"

Vector3 OverViewImp::GetPathPoint(const AiPath& path, float t) {
    const int32_t n = path.GetPointCount();
    if (n == 0) return Vector3Zero;
    if (!(t >= 0.0f)) return path.GetPoint(0);
    if (t >= float(n - 1)) return path.GetPoint(n - 1);
    const int32_t i = int32_t(std::floor(t));
    const float u = t - float(i);
    const Vector3 p1 = path.GetPoint(i), p2 = path.GetPoint(i + 1);
    if (Vector3DistanceSquared(p1, p2) < 0.001) return p1;
    // A neighbour missing at either end is mirrored through the end point, so a path of two points
    // stays a straight line.
    const Vector3 p0 = i > 0 ? path.GetPoint(i - 1) : p1 * 2.0f - p2;
    const Vector3 p3 = i + 2 < n ? path.GetPoint(i + 2) : p2 * 2.0f - p1;
    const float u2 = u * u, u3 = u2 * u;
    const Vector3 a = p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3;
    const Vector3 b = p3 + p1 * 3.0f - p0 - p2 * 3.0f;
    return p1 + (a * u2 + b * u3 + (p2 - p0) * u) * 0.5f;
}
