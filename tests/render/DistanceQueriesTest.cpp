// Squared distances between points, segments and triangles: the named cases
// and random cases against dense sampling of the parameter domains.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "render/Quarn3D_DistanceQueries.h"

namespace {

// A corner and two edge vectors, not three corners. Points are origin + edge0 * s + edge1 * t with
// s and t at least 0 and s + t at most 1; the third edge is where s + t = 1.
const Quarn3D_Triangle kUnit{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

// The second member is the whole way from start to end, not a unit direction, so u = 1 is the end
// point.
Vector3 At(const Quarn3D_Segment& g, float u) { return g.origin + g.direction * u; }
Vector3 At(const Quarn3D_Triangle& tr, float s, float t) { return tr.origin + tr.edge0 * s + tr.edge1 * t; }
float Sqr(const Vector3& v) { return float(v.LengthSquared()); }

TEST(DistanceQueries, ASegmentCrossingTheTriangleIsAtZeroAtTheCrossing) {
    // -1 lies outside the valid range, so a parameter the query leaves unwritten is noticed.
    float u = -1, s = -1, t = -1;
    // The segment runs from z = -1 to z = 3, so it meets the plane z = 0 at u = 1 / 4.
    const float d = Quarn3D_SegmentTriangleSqrDistance({{0.25f, 0.25f, -1}, {0, 0, 4}}, kUnit, &u, &s, &t);
    EXPECT_EQ(d, 0.0f);
    EXPECT_FLOAT_EQ(u, 0.25f);
    EXPECT_FLOAT_EQ(s, 0.25f);
    EXPECT_FLOAT_EQ(t, 0.25f);
}

struct InPlaneCase {
    Quarn3D_Segment segment;
    float distance, u, s, t;
};

TEST(DistanceQueries, ASegmentInThePlaneBesideTheTriangleTakesTheNearestEdge) {
    // In the first case the segment runs from x = -1 to 2 at y = -1 and every point of E0 is
    // equally near; the expected answer is the edge's start, reached at u = 1 / 3. In the second,
    // (1, 1) is nearest to (0.5, 0.5), giving 0.25 + 0.25 = 0.5. In the third, all heights from
    // 0.5 to 1 tie at distance 2 and the segment's start is expected.
    const InPlaneCase cases[] = {
        // Along edge E0 at distance 1: the first edge wins the tie.
        {{{-1, -1, 0}, {3, 0, 0}}, 1.0f, 1.0f / 3.0f, 0.0f, 0.0f},
        // Beyond the third edge, pointing away: its middle, at the start.
        {{{1, 1, 0}, {1, 1, 0}}, 0.5f, 0.0f, 0.5f, 0.5f},
        // Left of edge E1, crossing its line's extension.
        {{{-2, 0.5f, 0}, {0, 3, 0}}, 4.0f, 0.0f, 0.0f, 0.5f},
    };
    for (const InPlaneCase& c : cases) {
        float u = -1, s = -1, t = -1;
        const float d = Quarn3D_SegmentTriangleSqrDistance(c.segment, kUnit, &u, &s, &t);
        EXPECT_NEAR(d, c.distance, 1e-6f);
        // Distance and parameters are checked against each other, so a right distance with
        // parameters of another point fails.
        EXPECT_NEAR(Sqr(At(c.segment, u) - At(kUnit, s, t)), d, 1e-6f);
        EXPECT_NEAR(s, c.s, 1e-6f);
        EXPECT_NEAR(t, c.t, 1e-6f);
        EXPECT_NEAR(u, c.u, 1e-6f);
    }
}

TEST(DistanceQueries, ParallelSegmentsAnswerFromTheirEndPoints) {
    struct Case {
        Quarn3D_Segment a, b;
        float distance;
    };
    // In the second case b runs from x = 3 back to 2 at z = 2, while a ends at x = 1: 1 along the
    // line and 2 across give 1 + 4 = 5. A zero direction makes the last one a plain point, which
    // must not lead to a division by zero.
    const Case cases[] = {
        {{{0, 0, 0}, {1, 0, 0}}, {{0.5f, 1, 0}, {2, 0, 0}}, 1.0f},
        {{{0, 0, 0}, {1, 0, 0}}, {{3, 0, 2}, {-1, 0, 0}}, 5.0f},     // opposed, apart along the line
        {{{0, 0, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 1e-4f, 0}}, 1.0f},  // nearly parallel
        {{{0, 0, 0}, {1, 0, 0}}, {{2, 0, 0}, {0, 0, 0}}, 1.0f},      // a point
    };
    for (const Case& c : cases) {
        float u0 = -1, u1 = -1;
        const float d = Quarn3D_SegmentSegmentSqrDistance(c.a, c.b, &u0, &u1);
        EXPECT_NEAR(d, c.distance, 1e-5f);
        // Overlapping parallel segments have many nearest pairs; the answer must be one where at
        // least one segment is at an end, exactly and not nearly.
        EXPECT_TRUE(u0 == 0.0f || u0 == 1.0f || u1 == 0.0f || u1 == 1.0f) << u0 << " " << u1;
        EXPECT_NEAR(Sqr(At(c.a, u0) - At(c.b, u1)), d, 1e-5f);
    }
}

TEST(DistanceQueries, APointOnAVertexIsAtZeroWithThatVertexsParameters) {
    // Its corners are (1, 2, 3), (3, 2, 4) and (1, 5, 2). Such small whole numbers are exact in
    // floats, so the checks below allow no tolerance.
    const Quarn3D_Triangle tr{{1, 2, 3}, {2, 0, 1}, {0, 3, -1}};
    const float expected[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    for (const auto& e : expected) {
        const Vector3 p = At(tr, e[0], e[1]);
        float s = -1, t = -1;
        EXPECT_EQ(Quarn3D_PointTriangleSqrDistance(p.x, p.y, p.z, tr, &s, &t), 0.0f);
        EXPECT_EQ(s, e[0]);
        EXPECT_EQ(t, e[1]);
    }
}

// Exact answers are never above the sampled minimum and only as far below
// as the sampling grid's spacing allows; the parameters reproduce them.
TEST(DistanceQueries, RandomCasesMatchDenseSampling) {
    // A fixed seed, so a failing case comes up again on the next run.
    std::mt19937 random(20261219);
    std::uniform_real_distribution<float> coord(-1.0f, 1.0f);
    auto vec = [&] { return Vector3(coord(random), coord(random), coord(random)); };
    constexpr int kCases = 40;
    for (int k = 0; k < kCases; ++k) {
        const Quarn3D_Triangle tr{vec(), vec(), vec()};
        const Quarn3D_Segment a{vec(), vec()}, b{vec(), vec()};
        const Vector3 p = vec();

        float s = 0, t = 0, u = 0, u1 = 0;
        const float pt = Quarn3D_PointTriangleSqrDistance(p.x, p.y, p.z, tr, &s, &t);
        const float ss = Quarn3D_SegmentSegmentSqrDistance(a, b, &u, &u1);
        float su = 0, sS = 0, sT = 0;
        const float st = Quarn3D_SegmentTriangleSqrDistance(a, tr, &su, &sS, &sT);
        // Each query's parameters must lead back to its own distance, before the distances are
        // compared with the samples.
        EXPECT_NEAR(Sqr(p - At(tr, s, t)), pt, 1e-5f);
        EXPECT_NEAR(Sqr(At(a, u) - At(b, u1)), ss, 1e-5f);
        EXPECT_NEAR(Sqr(At(a, su) - At(tr, sS, sT)), st, 1e-5f);
        for (float x : {s, t, u, u1, su, sS, sT}) {
            EXPECT_GE(x, -1e-6f);
            EXPECT_LE(x, 1.0f + 1e-6f);
        }
        // s and t each within 0 and 1 would still allow the far half of the parallelogram; their
        // sum keeps the point in the triangle.
        EXPECT_LE(s + t, 1.0f + 1e-5f);
        EXPECT_LE(sS + sT, 1.0f + 1e-5f);

        constexpr int n = 48;
        float samplePt = 1e30f, sampleSs = 1e30f, sampleSt = 1e30f;
        for (int i = 0; i <= n; ++i) {
            const float x = float(i) / n;
            for (int j = 0; j <= n; ++j) {
                const float y = float(j) / n;
                // Segment pairs use the whole square of parameters, so this stands before the
                // skip, which leaves only the triangle's half of the grid.
                sampleSs = std::fmin(sampleSs, Sqr(At(a, x) - At(b, y)));
                if (i + j > n) continue;
                const Vector3 q = At(tr, x, y);
                samplePt = std::fmin(samplePt, Sqr(p - q));
                // A third loop along the segment for each triangle point: 1225 points times 49
                // steps in each case.
                for (int m = 0; m <= n; ++m) sampleSt = std::fmin(sampleSt, Sqr(At(a, float(m) / n) - q));
            }
        }
        // Grid spacing 1/n over edges up to 2 * sqrt(3) long.
        const float tol = 2.0f * 3.5f / n;
        // Samples are points of the same shapes, so their minimum cannot lie below the true one
        // except by rounding. The gap is measured between roots because moving a point by some
        // length changes a distance by at most that length, which is not so for squares; with n =
        // 48 about 0.146 is allowed.
        const auto check = [tol](float exact, float sampled) {
            EXPECT_LE(exact, sampled + 1e-5f);
            EXPECT_LE(std::sqrt(sampled) - std::sqrt(exact), tol);
        };
        check(pt, samplePt);
        check(ss, sampleSs);
        check(st, sampleSt);
    }
}

}  // namespace
