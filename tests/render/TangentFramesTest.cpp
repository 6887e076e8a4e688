// Tangent frames of face groups built here: continuous mappings, mirrored
// seams, degenerate faces, raw sums, wide fans and refused indices.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/Quarn3D_SceneMeshServices.h"
#include "render/Quarn3D_TangentFrames.h"
#include "scene/Quarn3D_FaceGroup.h"
#include "scene/Quarn3D_MeshServices.h"

namespace {

// A face group with the arrays it indexes, built by hand. Vertices are shared only where a test
// passes the same corner to more than one face.
struct Mesh {
    std::vector<Vector3> positions;
    std::vector<Vector3> normals;
    std::vector<Vector2> uvs;
    Quarn3D_FaceGroup group;

    // A corner at a new position with its own normal (0, 0, 1) and uv.
    int Corner(float x, float y, float u, float v) {
        positions.push_back({x, y, 0});
        normals.push_back({0, 0, 1});
        uvs.push_back({u, v});
        // Position, normal and uv are added together, so one index serves all three. What the
        // caller gets back is the index of the corner, which is what Face takes.
        const int i = int(positions.size()) - 1;
        group.corners.push_back({i, i, i});
        return int(group.corners.size()) - 1;
    }
    void Face(int a, int b, int c) {
        // The indices are stored unchecked, which the test of refused indices relies on.
        Quarn3D_FaceGroup::Face f{};
        f.c[0] = a;
        f.c[1] = b;
        f.c[2] = c;
        group.faces.push_back(f);
    }
    // Works on the group in place: it fills tangentFrames, may append corner copies and may point
    // faces at them. The array sizes are passed so that indices can be held against them.
    void Compute() {
        Quarn3D_ComputeTangentFrames(group, positions.data(), int(positions.size()), normals.data(),
                                     int(normals.size()), uvs.data(), int(uvs.size()));
    }
    // Frames run parallel to corners. The tangent follows growing u and the binormal growing v.
    Vector3 S(int corner) const { return group.tangentFrames[size_t(corner)].tangent; }
    Vector3 T(int corner) const { return group.tangentFrames[size_t(corner)].binormal; }
};

::testing::AssertionResult Near(const Vector3& a, const Vector3& b, float tol = 1e-5f) {
    // Compares each component on its own, and inclusively, so a tolerance of 0 asks for equal
    // values. A NaN fails all comparisons and so is reported as a failure.
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x
                                         << ", " << b.y << ", " << b.z << ")";
}

class TangentFrames : public ::testing::Test {
protected:
    // The two switches are globals. They go back to the values the other tests count on, even when
    // a test stops at a failed assertion.
    void TearDown() override {
        g_gradNormal = 1;
        g_gradGrad = 0;
    }
};

TEST_F(TangentFrames, AFlatQuadKeepsFourEqualVertices) {
    Mesh m;
    // The side of 2 against a uv step of 1 gives a u gradient of 0.5, so the expected (1, 0, 0)
    // also shows that frames are brought to unit length.
    const int a = m.Corner(0, 0, 0, 0), b = m.Corner(2, 0, 1, 0), c = m.Corner(2, 2, 1, 1),
              d = m.Corner(0, 2, 0, 1);
    m.Face(a, b, c);
    m.Face(a, c, d);
    m.Compute();
    // Both faces meet at a and c with the same gradients, so no corner needs a copy.
    ASSERT_EQ(m.group.corners.size(), 4u);
    ASSERT_EQ(m.group.tangentFrames.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(Near(m.S(i), {1, 0, 0})) << i;
        EXPECT_TRUE(Near(m.T(i), {0, 1, 0})) << i;
    }
    EXPECT_EQ(m.group.faces[1].c[2], d);
}

TEST_F(TangentFrames, AMirroredSeamSplitsAndRePointsTheFacesBeyondIt) {
    // u grows towards the shared edge x = 0 from both sides.
    Mesh m;
    // On the left u rises from 0 at x = -1 to 1 at x = 0, so S is +x. On the right it falls from 1
    // at x = 0 to 0 at x = 1, so S is -x. The two cannot share a frame at b and c.
    const int left = m.Corner(-1, 0, 0, 0), b = m.Corner(0, 0, 1, 0), c = m.Corner(0, 1, 1, 1);
    const int right = m.Corner(1, 0, 0, 0);
    m.Face(left, b, c);
    m.Face(b, right, c);
    m.Compute();
    // Four corners and one copy each of b and c.
    ASSERT_EQ(m.group.corners.size(), 6u);
    ASSERT_EQ(m.group.tangentFrames.size(), 6u);
    const auto& f0 = m.group.faces[0].c;
    const auto& f1 = m.group.faces[1].c;
    EXPECT_EQ(f0[0], left);
    EXPECT_EQ(f0[1], b);
    EXPECT_EQ(f0[2], c);
    // The first face keeps the original corners and the second moves to the copies. Which copy
    // gets index 4 and which 5 is left open.
    EXPECT_GE(f1[0], 4);
    EXPECT_EQ(f1[1], right);
    EXPECT_GE(f1[2], 4);
    EXPECT_NE(f1[0], f1[2]);
    // A copy refers to the same position, normal and uv as its original; only its frame differs.
    EXPECT_TRUE(m.group.corners[size_t(f1[0])] == m.group.corners[size_t(b)]);
    EXPECT_TRUE(m.group.corners[size_t(f1[2])] == m.group.corners[size_t(c)]);
    for (int corner : {left, b, c}) EXPECT_TRUE(Near(m.S(corner), {1, 0, 0})) << corner;
    for (int corner : {f1[0], right, f1[2]}) EXPECT_TRUE(Near(m.S(corner), {-1, 0, 0})) << corner;
    // v grows the same way on both sides, so the binormal agrees across the seam.
    for (int corner = 0; corner < 6; ++corner) EXPECT_TRUE(Near(m.T(corner), {0, 1, 0})) << corner;
}

TEST_F(TangentFrames, ZeroAreaFacesAddNothing) {
    Mesh plain, withDegenerate;
    for (Mesh* m : {&plain, &withDegenerate}) {
        const int a = m->Corner(0, 0, 0, 0), b = m->Corner(1, 0, 0.3f, 0.1f),
                  c = m->Corner(0.2f, 1, 0.1f, 0.9f);
        m->Face(a, b, c);
    }
    // Collinear corners, one repeated and one reached by no other face.
    const int lone = withDegenerate.Corner(3, 0, 0.7f, 0.2f);
    // Corners 0, 1 and lone all lie on y = 0, so this face has no area. The next one has none
    // because it uses corner 0 twice.
    withDegenerate.Face(0, 1, lone);
    withDegenerate.Face(0, 0, 2);
    plain.Compute();
    withDegenerate.Compute();
    ASSERT_EQ(withDegenerate.group.corners.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        // Tolerance 0: the faces without area must not change the frames even by rounding.
        EXPECT_TRUE(Near(withDegenerate.S(i), plain.S(i), 0.0f)) << i;
        EXPECT_TRUE(Near(withDegenerate.T(i), plain.T(i), 0.0f)) << i;
    }
    // A corner that gets no contribution keeps a zero frame; normalising a zero vector must not
    // turn it into NaN.
    EXPECT_TRUE(Near(withDegenerate.S(lone), {0, 0, 0}, 0.0f));
    EXPECT_TRUE(Near(withDegenerate.T(lone), {0, 0, 0}, 0.0f));
}

TEST_F(TangentFrames, GradNormalZeroLeavesTheRawWeightedSums) {
    g_gradNormal = 0;
    Mesh m;
    // The uv equals the position, so both gradients have length 1 and the raw sums show the angle
    // weights directly.
    const int a = m.Corner(0, 0, 0, 0), b = m.Corner(1, 0, 1, 0), c = m.Corner(1, 1, 1, 1);
    m.Face(a, b, c);
    m.Compute();
    // The exterior angles: 3/4 pi at the first corner, 1/2 pi at the right
    // angle, 3/4 pi at the last.
    const float pi = 3.14159265f;
    EXPECT_TRUE(Near(m.S(a), {0.75f * pi, 0, 0}, 1e-4f));
    EXPECT_TRUE(Near(m.T(a), {0, 0.75f * pi, 0}, 1e-4f));
    EXPECT_TRUE(Near(m.S(b), {0.5f * pi, 0, 0}, 1e-4f));
    EXPECT_TRUE(Near(m.S(c), {0.75f * pi, 0, 0}, 1e-4f));
}

TEST_F(TangentFrames, GradGradBringsSAndTNearlyOrthogonal) {
    g_gradGrad = 1;
    Mesh m;
    // A sheared mapping: u and v grow along directions 45 degrees apart.
    const int a = m.Corner(0, 0, 0, 0), b = m.Corner(1, 0, 1, 0), c = m.Corner(0, 1, -1, 1);
    m.Face(a, b, c);
    m.Compute();
    for (int i = 0; i < 3; ++i) {
        const Vector3 s = m.S(i), t = m.T(i);
        EXPECT_LE(s.x * t.x + s.y * t.y + s.z * t.z, 0.01f) << i;
        // The triangle lies in the plane z = 0, so the tangent must stay in it.
        EXPECT_NEAR(s.z, 0.0f, 1e-6f);
    }
}

// A fan of faces around one centre corner; the mirrored faces use u = -x.
void Fan(Mesh& m, int faces, int mirrored) {
    // The first corner of an empty mesh, so its index is 0. Each face adds two rim corners of its
    // own, which leaves the centre as the only shared corner: 40 faces make 81.
    const int centre = m.Corner(0, 0, 0, 0);
    for (int k = 0; k < faces; ++k) {
        const float a0 = 6.2831853f * float(k) / float(faces), a1 = 6.2831853f * float(k + 1) / float(faces);
        // Only the one face has its u turned round. The centre has u = 0 either way, so a single
        // corner fits both mappings.
        const float sign = k == mirrored ? -1.0f : 1.0f;
        const float x0 = std::cos(a0), y0 = std::sin(a0), x1 = std::cos(a1), y1 = std::sin(a1);
        const int p = m.Corner(x0, y0, sign * x0, y0), q = m.Corner(x1, y1, sign * x1, y1);
        m.Face(centre, p, q);
    }
}

TEST_F(TangentFrames, FacesPast32AroundACornerKeepTheirOwnConflictBits) {
    // Face 35 would share a 32-bit mask bit with face 3.
    Mesh m;
    Fan(m, 40, 35);
    const size_t before = m.group.corners.size();
    m.Compute();
    // Only the centre is shared, so the mirrored face costs exactly one copy, at index 81.
    ASSERT_EQ(m.group.corners.size(), before + 1);
    const int copy = int(before);
    for (int k = 0; k < 40; ++k) EXPECT_EQ(m.group.faces[size_t(k)].c[0], k == 35 ? copy : 0) << k;
    // Raw sums: every face turned into the group's direction, none cancelled
    // (each centre corner weighs pi less the fan's 2 pi / 40).
    g_gradNormal = 0;
    Mesh raw;
    Fan(raw, 40, 35);
    raw.Compute();
    // The angle at the centre is 2 pi / 40, so the weight is pi x 0.95, about 2.98. Forty faces
    // sum to about 119.4, with a plus on the original and a minus on the copy.
    const float weight = 3.14159265f * (1.0f - 2.0f / 40.0f);
    EXPECT_TRUE(Near(raw.S(0), {40 * weight, 0, 0}, 1e-3f));
    EXPECT_TRUE(Near(raw.S(copy), {-40 * weight, 0, 0}, 1e-3f));
}

TEST_F(TangentFrames, MoreThan64FacesAroundACornerAreNotSplit) {
    Mesh m;
    Fan(m, 70, 10);
    const size_t before = m.group.corners.size();
    m.Compute();
    // Past 64 faces the mirrored one stays on the shared corner, and the tangent must still follow
    // the other 69.
    EXPECT_EQ(m.group.corners.size(), before);
    for (const Quarn3D_FaceGroup::Face& f : m.group.faces) EXPECT_EQ(f.c[0], 0);
    EXPECT_TRUE(Near(m.S(0), {1, 0, 0}, 1e-3f));
}

TEST_F(TangentFrames, IndicesOutsideTheArraysAreRefused) {
    struct Case {
        int face[3];
        Quarn3D_FaceGroup::Corner badCorner;
    };
    // Each mesh has two good corners and the bad one as its third, over arrays of two entries. The
    // first two cases put a face index outside the three corners; the others put an index of the
    // corner itself outside the arrays.
    const Case cases[] = {
        {{0, 1, 7}, {0, 0, 0}}, {{0, 1, -1}, {0, 0, 0}}, {{0, 1, 2}, {99, 0, 0}},
        {{0, 1, 2}, {0, 5, 0}}, {{0, 1, 2}, {0, 0, -3}},
    };
    for (const Case& c : cases) {
        Mesh m;
        m.Corner(0, 0, 0, 0);
        m.Corner(1, 0, 1, 0);
        m.group.corners.push_back(c.badCorner);
        m.Face(c.face[0], c.face[1], c.face[2]);
        // Left non-empty on purpose: finding it empty afterwards shows that a refusal clears old
        // frames and does not just return.
        m.group.tangentFrames.resize(1);
        m.Compute();
        EXPECT_TRUE(m.group.tangentFrames.empty());
        EXPECT_EQ(m.group.corners.size(), 3u);
    }
}

TEST(TangentFrameServices, TheEngineInstallsTangentFramesAndGradientsForMeshes) {
    Quarn3D_InstallSceneMeshServices(nullptr);
    // A reference to the shared table, so the checks after the removal read its current state.
    Quarn3D_MeshServices& s = Quarn3D_GetMeshServices();
    EXPECT_EQ(s.computeTangentFrames, &Quarn3D_ComputeTangentFrames);
    ASSERT_EQ(s.triangleTextureGradients, &Quarn3D_TriangleTextureGradients);
    Vector3 du, dv;
    // u rises by 1 over 2 units of x and v by 1 over 4 units of y, which gives gradients of 0.5
    // and 0.25.
    ASSERT_TRUE(
        s.triangleTextureGradients({0, 0, 0}, {2, 0, 0}, {0, 4, 0}, {0, 0}, {1, 0}, {0, 1}, &du, &dv));
    EXPECT_TRUE(Near(du, {0.5f, 0, 0}));
    EXPECT_TRUE(Near(dv, {0, 0.25f, 0}));
    // Three points on a line span no area, so there is no gradient to give and the call returns
    // false.
    EXPECT_FALSE(
        s.triangleTextureGradients({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0}, {1, 0}, {0, 1}, &du, &dv));
    Quarn3D_RemoveSceneMeshServices();
    EXPECT_EQ(s.computeTangentFrames, nullptr);
    EXPECT_EQ(s.triangleTextureGradients, nullptr);
}

}  // namespace
