// Each query takes the unconstrained minimum of its convex squared distance
// when it lies in the parameter domain; otherwise the minimum lies on the
// domain's boundary, where every edge is a clamped one-dimensional minimum.
#include "render/Quarn3D_DistanceQueries.h"

#include <cmath>

namespace {

float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 Add(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 Sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 Scale(const Vector3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The parameter in [0, 1] of the point of P + u D nearest to q.
float ClosestOnSegment(const Vector3& p, const Vector3& d, const Vector3& q) {
    const float a = Dot(d, d);
    // A segment of zero length has only one point, so parameter 0 is right and the division by
    // zero is avoided.
    if (a <= 0.0f) return 0.0f;
    // The projection of q on the line, cut to the segment: with p at the origin, d = (4, 0, 0) and
    // q = (6, 1, 0) it is 24 / 16 = 1.5, so 1 is returned.
    return Clamp01(Dot(Sub(q, p), d) / a);
}

float SqrLength(const Vector3& v) { return std::fabs(Dot(v, v)); }

// One possible minimum: a squared distance and the parameters that reach it. Their meaning is the
// caller's: (s, t) for a point, (u0, u1) for two segments, (u, s, t) for a segment and a triangle.
struct Candidate {
    float distance;
    float p0, p1, p2;
};

// Keeps the earlier candidate on ties.
void Keep(Candidate& best, bool& have, const Candidate& c) {
    // The strict comparison makes the order of the Keep calls part of the result: swapping two
    // calls can change the parameters returned for equal distances.
    if (!have || c.distance < best.distance) {
        best = c;
        have = true;
    }
}

Vector3 TrianglePoint(const Quarn3D_Triangle& tr, float s, float t) {
    return Add(tr.origin, Add(Scale(tr.edge0, s), Scale(tr.edge1, t)));
}

}  // namespace

float Quarn3D_PointTriangleSqrDistance(float x, float y, float z, const Quarn3D_Triangle& tr, float* sOut,
                                       float* tOut) {
    const Vector3 point(x, y, z);
    // With diff = B - P, setting both derivatives of the squared distance to zero gives a s + b t
    // = -d and b s + c t = -e, which Cramer's rule solves below.
    const Vector3 diff = Sub(tr.origin, point);
    const float a = Dot(tr.edge0, tr.edge0), b = Dot(tr.edge0, tr.edge1), c = Dot(tr.edge1, tr.edge1);
    const float d = Dot(tr.edge0, diff), e = Dot(tr.edge1, diff);
    const float det = std::fabs(a * c - b * b);
    // Numerators only; they are compared with det and divided afterwards, so a degenerate triangle
    // with det 0 never divides. For unit edges along x and y from the origin and the point (0.25,
    // 0.25, 2), both are 0.25, det is 1 and the squared distance is 4.
    float s = b * e - c * d, t = b * d - a * e;
    if (det > 0.0f && s >= 0.0f && t >= 0.0f && s + t <= det) {
        s /= det;
        t /= det;
        *sOut = s;
        *tOut = t;
        return SqrLength(Sub(TrianglePoint(tr, s, t), point));
    }
    // The three edges: t = 0, s = 0, s + t = 1.
    Candidate best{};
    bool have = false;
    const float s0 = ClosestOnSegment(tr.origin, tr.edge0, point);
    Keep(best, have, {SqrLength(Sub(TrianglePoint(tr, s0, 0.0f), point)), s0, 0.0f, 0.0f});
    const float t1 = ClosestOnSegment(tr.origin, tr.edge1, point);
    Keep(best, have, {SqrLength(Sub(TrianglePoint(tr, 0.0f, t1), point)), 0.0f, t1, 0.0f});
    // The third edge runs from B + E0 to B + E1, so its parameter v stands for s = 1 - v and t =
    // v: v = 0.25 is the point s = 0.75, t = 0.25.
    const float v = ClosestOnSegment(Add(tr.origin, tr.edge0), Sub(tr.edge1, tr.edge0), point);
    Keep(best, have, {SqrLength(Sub(TrianglePoint(tr, 1.0f - v, v), point)), 1.0f - v, v, 0.0f});
    *sOut = best.p0;
    *tOut = best.p1;
    return best.distance;
}

float Quarn3D_SegmentSegmentSqrDistance(const Quarn3D_Segment& s0, const Quarn3D_Segment& s1, float* u0Out,
                                        float* u1Out) {
    const Vector3& p0 = s0.origin;
    const Vector3& d0 = s0.direction;
    const Vector3& p1 = s1.origin;
    const Vector3& d1 = s1.direction;
    // Measures between the two actual points, so every candidate is compared by the same formula.
    auto distance = [&](float u0, float u1) {
        return SqrLength(Sub(Add(p0, Scale(d0, u0)), Add(p1, Scale(d1, u1))));
    };
    const Vector3 cross = Cross(d0, d1);
    // The squared cross product is near zero for parallel segments, where the interior solution is
    // not unique.
    if (Dot(cross, cross) > 0.000001f) {
        const Vector3 diff = Sub(p0, p1);
        // The same system as for a point and a triangle, with d0 and -d1 as the two edges; hence
        // the minus signs in b and e.
        const float a = Dot(d0, d0), b = -Dot(d0, d1), c = Dot(d1, d1);
        const float d = Dot(d0, diff), e = -Dot(d1, diff);
        const float det = std::fabs(a * c - b * b);
        // Example: p0 = (0, 0, 0), d0 = (2, 0, 0), p1 = (1, -1, 3), d1 = (0, 2, 0) give 8 and 8
        // with det 16, so both parameters are 0.5 and the squared distance is 9.
        float u0 = b * e - c * d, u1 = b * d - a * e;
        if (det > 0.0f && u0 >= 0.0f && u0 <= det && u1 >= 0.0f && u1 <= det) {
            u0 /= det;
            u1 /= det;
            *u0Out = u0;
            *u1Out = u1;
            return distance(u0, u1);
        }
    }
    // Boundary of the unit square (for parallel segments, the end points of
    // each against the other), never dividing by the near-zero determinant.
    Candidate best{};
    bool have = false;
    const Vector3 end0 = Add(p0, d0), end1 = Add(p1, d1);
    // Sides in the order u0 = 0, u0 = 1, u1 = 0, u1 = 1: one end is held fixed and the nearest
    // point on the other segment is found.
    float u = ClosestOnSegment(p1, d1, p0);
    Keep(best, have, {distance(0.0f, u), 0.0f, u, 0.0f});
    u = ClosestOnSegment(p1, d1, end0);
    Keep(best, have, {distance(1.0f, u), 1.0f, u, 0.0f});
    u = ClosestOnSegment(p0, d0, p1);
    Keep(best, have, {distance(u, 0.0f), u, 0.0f, 0.0f});
    u = ClosestOnSegment(p0, d0, end1);
    Keep(best, have, {distance(u, 1.0f), u, 1.0f, 0.0f});
    *u0Out = best.p0;
    *u1Out = best.p1;
    return best.distance;
}

float Quarn3D_SegmentTriangleSqrDistance(const Quarn3D_Segment& seg, const Quarn3D_Triangle& tr, float* uOut,
                                         float* sOut, float* tOut) {
    Vector3 n = Cross(tr.edge0, tr.edge1);
    const float nLength = std::sqrt(Dot(n, n));
    // A triangle without area keeps a zero normal, and a segment without length a zero direction
    // below. Either makes nm 0, which skips the plane test and its division.
    if (nLength > 0.0f) n = Scale(n, 1.0f / nLength);
    const float dLength = std::sqrt(Dot(seg.direction, seg.direction));
    const Vector3 m = dLength > 0.0f ? Scale(seg.direction, 1.0f / dLength) : seg.direction;
    const float nm = Dot(n, m);

    // Both vectors have unit length, so nm is the cosine between segment and normal, and the limit
    // doesn't depend on the sizes of the inputs.
    if (std::fabs(nm) > 0.00001f) {
        // The segment's line crosses the plane at u; (s, t) solve the plane
        // point in the triangle's own coordinates.
        const float u = Dot(n, Sub(tr.origin, seg.origin)) / Dot(n, seg.direction);
        const Vector3 q = Sub(Add(seg.origin, Scale(seg.direction, u)), tr.origin);
        const float a = Dot(tr.edge0, tr.edge0), b = Dot(tr.edge0, tr.edge1), c = Dot(tr.edge1, tr.edge1);
        const float det = a * c - b * b;
        if (u >= 0.0f && u <= 1.0f && det > 0.0f) {
            const float qe0 = Dot(q, tr.edge0), qe1 = Dot(q, tr.edge1);
            // q is measured from the triangle's origin, so here the right-hand sides are positive:
            // unit edges along x and y with q = (0.25, 0.5, 0) give s = 0.25 and t = 0.5.
            const float s = (c * qe0 - b * qe1) / det, t = (a * qe1 - b * qe0) / det;
            if (s >= 0.0f && t >= 0.0f && s + t <= 1.0f) {
                *uOut = u;
                *sOut = s;
                *tOut = t;
                return 0.0f;
            }
        }
    }
    // No crossing: the minimum lies on a triangle edge or at a segment end.
    Candidate best{};
    bool have = false;
    float u = 0.0f, v = 0.0f;
    // The edge parameter v is turned back into (s, t) for each edge: (v, 0), (0, v) and (1 - v,
    // v).
    float d = Quarn3D_SegmentSegmentSqrDistance(seg, {tr.origin, tr.edge0}, &u, &v);
    Keep(best, have, {d, u, v, 0.0f});
    d = Quarn3D_SegmentSegmentSqrDistance(seg, {tr.origin, tr.edge1}, &u, &v);
    Keep(best, have, {d, u, 0.0f, v});
    d = Quarn3D_SegmentSegmentSqrDistance(seg, {Add(tr.origin, tr.edge0), Sub(tr.edge1, tr.edge0)}, &u, &v);
    Keep(best, have, {d, u, 1.0f - v, v});
    float s = 0.0f, t = 0.0f;
    // The edges alone would miss a segment that ends above the middle of the face, so both ends
    // are tested against the whole triangle, with u = 0 and then u = 1.
    d = Quarn3D_PointTriangleSqrDistance(seg.origin.x, seg.origin.y, seg.origin.z, tr, &s, &t);
    Keep(best, have, {d, 0.0f, s, t});
    const Vector3 end = Add(seg.origin, seg.direction);
    d = Quarn3D_PointTriangleSqrDistance(end.x, end.y, end.z, tr, &s, &t);
    Keep(best, have, {d, 1.0f, s, t});
    *uOut = best.p0;
    *sOut = best.p1;
    *tOut = best.p2;
    return best.distance;
}
