/*
 * Exercises the spots and streaks that a Quarn3D_SimpleMesh keeps as damage marks, on a flat grid
 * whose whole-number corners let the expected coordinates be worked out by hand. The fixture
 * installs two distance hooks, fills the mesh and builds its raycast tree before a test body adds
 * a mark. The tests then read the mesh's mark lists, triangle counts and texture coordinates
 * directly, covering blocking, slot reuse, cloning, per-instance copies and draw passes. The hooks
 * and the mesh services live outside the mesh, so setting them reaches beyond one object.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "MeshFixture.h"
#include "scene/Quarn3D_AxisAlignedBSP.h"
#include "scene/Quarn3D_DamageMarks.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_MeshServices.h"
#include "scene/Quarn3D_SimpleMesh.h"

namespace {

// Nearest of the triangle's corners and centroid: close enough for small
// faces near the hit.
float PointTriangle(const Vector3& p, const Vector3& o, const Vector3& e0, const Vector3& e1, float*,
                    float*) {
    // The triangle comes as a corner and two edge vectors, so the other corners are o + e0 and o +
    // e1, and the centroid is o plus a third of both edges. The result is a squared distance, and
    // the two unnamed output pointers are left unwritten.
    const Vector3 pts[4] = {o, o + e0, o + e1, o + (e0 + e1) * (1.0f / 3.0f)};
    double best = 1e30;
    for (const Vector3& q : pts) best = std::min(best, Vector3DistanceSquared(p, q));
    return float(best);
}

// Returns the squared distance from the segment s to s + dir to the nearest corner of the
// triangle. The interior is not sampled, so a segment that crosses the middle of a face still gets
// a value above zero.
float SegmentTriangle(const Vector3& s, const Vector3& dir, const Vector3& o, const Vector3& e0,
                      const Vector3& e1) {
    const Vector3 pts[3] = {o, o + e0, o + e1};
    double best = 1e30;
    for (const Vector3& q : pts) {
        const Vector3 w = q - s;
        // Projects the corner onto the segment, with t clamped so that the closest point stays
        // between the ends. The floor of 1e-12 avoids dividing by zero when dir has no length; t
        // is then 0 and the distance is taken from s.
        const double t = std::clamp((double(w.x) * dir.x + double(w.y) * dir.y + double(w.z) * dir.z) /
                                        std::max(dir.LengthSquared(), 1e-12),
                                    0.0, 1.0);
        best = std::min(best, Vector3DistanceSquared(q, s + dir * float(t)));
    }
    return float(best);
}

class DamageMarksTest : public MeshFixture {
protected:
    void SetUp() override {
        MeshFixture::SetUp();
        Quarn3D_SetTriangleDistanceHooks({&PointTriangle, &SegmentTriangle});
        // A 10 x 10 grid of unit squares in z = 0, x and y from 0 to 10.
        auto* g = new Quarn3D_FaceGroup();
        mesh.faceGroups.push_back(g);
        // Vertices go in row by row, 11 to a row, so the vertex at (x, y) has index y * 11 + x.
        // The face loop below depends on this order.
        for (int y = 0; y <= 10; ++y)
            for (int x = 0; x <= 10; ++x) {
                mesh.positions.push_back(Vector3(float(x), float(y), 0));
                mesh.normals.push_back(Vector3(0, 0, 1));
                mesh.texCoords.push_back(Vector2(0, 0));
            }
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                // Index a is the square's lower left corner, and both triangles share the diagonal
                // from a to a + 12. For x = 5, y = 5 the corners are 60, 61, 72 and 71, giving the
                // faces 60, 61, 72 and 60, 72, 71.
                const int a = y * 11 + x;
                g->faces.push_back({});
                g->SetFace(g->GetFaceCount() - 1, a, a + 1, a + 12);
                g->faces.push_back({});
                g->SetFace(g->GetFaceCount() - 1, a, a + 12, a + 11);
            }
        // The tree is built from the positions and faces, so this has to follow both loops.
        g->RebuildRaycastTree(mesh.positions.data(), int(mesh.positions.size()));
        ASSERT_NE(g->raycastTree, nullptr);
    }
    // The hooks are not part of the mesh and would outlast this test, so an empty set replaces
    // them.
    void TearDown() override {
        Quarn3D_SetTriangleDistanceHooks({});
        MeshFixture::TearDown();
    }

    Quarn3D_SimpleMesh mesh;
};

TEST_F(DamageMarksTest, SixteenSpotsBlockEverywhereFifteenOnlyNearby) {
    // The centres sit 100 apart along z, from 0 to 1400, so a point can be near one of them
    // without being near the next.
    for (int i = 0; i < 15; ++i) mesh.damageSpots.push_back({Vector3(0, 0, 100.0f * i), 1});
    // The nearest centres are about 87 units away, so with fifteen spots this point is free.
    EXPECT_FALSE(mesh.IsDamageSpotBlocked(50, 50, 50, 1));
    EXPECT_TRUE(mesh.IsDamageSpotBlocked(0, 0, 103.9f, 1));  // within 4 x r of a centre
    EXPECT_FALSE(mesh.IsDamageSpotBlocked(0, 0, 104.1f, 1));
    // The sixteenth spot is far from the point tested next, so the changed answer comes from the
    // number of spots and not from distance.
    mesh.damageSpots.push_back({Vector3(0, 0, 5000), 1});
    EXPECT_TRUE(mesh.IsDamageSpotBlocked(50, 50, 50, 1));
}

TEST_F(DamageMarksTest, ASpotMapsItsSphereOntoTheVolumeCube) {
    mesh.AddDamageSpot(5, 5, 0, 1.0f);
    ASSERT_EQ(mesh.damageSpots.size(), 1u);
    // The radius passed in was 1, and the mesh stores four times that.
    EXPECT_FLOAT_EQ(mesh.damageSpots[0].radius, 4.0f);
    ASSERT_FALSE(mesh.spotTriangles.empty());
    bool sawCentre = false;
    for (const DamageMarkTriangle& t : mesh.spotTriangles)
        for (int k = 0; k < 3; ++k) {
            // Every face it took lies within the scaled radius.
            EXPECT_LE(std::fabs(t.p[k].x - 5.0f), 5.0f);
            // Exact comparison works because the grid corners are small whole numbers. The
            // coordinate is 0.5 plus the offset from the centre over twice the stored radius: the
            // centre gives 0.5, and x = 7 gives 0.5 + 2 / 8 = 0.75.
            if (t.p[k].x == 5.0f && t.p[k].y == 5.0f) {
                sawCentre = true;
                EXPECT_FLOAT_EQ(t.t[k][0], 0.5f);
                EXPECT_FLOAT_EQ(t.t[k][1], 0.5f);
                EXPECT_FLOAT_EQ(t.t[k][2], 0.5f);
            }
            if (t.p[k].x == 7.0f && t.p[k].y == 5.0f) {
                EXPECT_FLOAT_EQ(t.t[k][0], 0.75f);
            }
        }
    EXPECT_TRUE(sawCentre);
    // A triangle takes 18 floats, six for each corner: the position in 0 to 2, then the three
    // texture coordinates in 3 to 5.
    std::vector<float> vertices(mesh.spotTriangles.size() * 18);
    mesh.FillSpotVertices(vertices.data());
    EXPECT_EQ(vertices[0], mesh.spotTriangles[0].p[0].x);
    EXPECT_EQ(vertices[5], mesh.spotTriangles[0].t[0][2]);
}

TEST_F(DamageMarksTest, TheNinthStreakReplacesTheOldest) {
    // The return value is the slot used. The time stamps rise from 100 to 107, which makes slot 0
    // the oldest once all eight are filled.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(mesh.AddDamageStreak(Vector3(1, 1.0f + i, 0), Vector3(3, 1.0f + i, 0), 100.0f + i, 0.5f),
                  i);
    EXPECT_EQ(mesh.damageStreaks.size(), 8u);
    EXPECT_EQ(mesh.AddDamageStreak(Vector3(5, 5, 0), Vector3(6, 5, 0), 200.0f, 0.5f), 0);
    EXPECT_EQ(mesh.damageStreaks.size(), 8u);
    // Two points show that the slot was started afresh, not extended with the new streak.
    EXPECT_EQ(mesh.damageStreaks[0].points.size(), 2u);
    EXPECT_FLOAT_EQ(mesh.damageStreaks[0].timeStamp, 200.0f);
    // Now slot 1 is the oldest.
    EXPECT_EQ(mesh.AddDamageStreak(Vector3(5, 6, 0), Vector3(6, 6, 0), 300.0f, 0.5f), 1);
    // The stored total must match a full recount even after slots were replaced, when the old
    // streak's triangles have to be taken off.
    EXPECT_EQ(mesh.streakTriangleCount, mesh.CountStreakTriangles());
    EXPECT_GT(mesh.streakTriangleCount, 0);
    const int before = mesh.streakTriangleCount;
    mesh.ExtendDamageStreak(8, Vector3(9, 9, 0));  // out of range: ignored
    mesh.ExtendDamageStreak(-1, Vector3(9, 9, 0));
    EXPECT_EQ(mesh.streakTriangleCount, before);
    // Adds a third point to the streak that ran from (5, 5) to (6, 5), which lengthens it to x = 8
    // and brings in more triangles.
    mesh.ExtendDamageStreak(0, Vector3(8, 5, 0));
    EXPECT_EQ(mesh.damageStreaks[0].points.size(), 3u);
    EXPECT_GT(mesh.streakTriangleCount, before);
}

TEST_F(DamageMarksTest, StreakCoordinatesSpanTheBodyAndCaps) {
    mesh.AddDamageStreak(Vector3(4, 5, 0), Vector3(6, 5, 0), 1.0f, 2.0f);
    const DamageStreak& s = mesh.damageStreaks[0];
    ASSERT_FALSE(s.triangles.empty());
    bool sawStartCap = false, sawBody = false;
    for (const DamageMarkTriangle& t : s.triangles)
        for (int k = 0; k < 3; ++k) {
            const Vector3& p = t.p[k];
            // Along the body the third coordinate runs from 0.25 at x = 4 to 0.75 at x = 6, so x =
            // 5 gives 0.5. Corners past either end belong to the caps and get values above 0.75.
            if (p.x < 4.0f) {
                sawStartCap = true;
                EXPECT_GT(t.t[k][2], 0.75f);
            } else if (p.x <= 6.0f) {
                sawBody = true;
                EXPECT_NEAR(t.t[k][2], (p.x - 4.0f) / 2.0f * 0.5f + 0.25f, 1e-5);
            } else {
                EXPECT_GT(t.t[k][2], 0.75f);
            }
            // The streak runs along y = 5, so a corner on that line is halfway across its width.
            if (p.x == 5.0f && p.y == 5.0f) {
                EXPECT_NEAR(t.t[k][1], 0.5f, 1e-6);
            }
        }
    EXPECT_TRUE(sawStartCap);
    EXPECT_TRUE(sawBody);
    // Beyond the start of a later segment the third coordinate is J / h.
    mesh.ExtendDamageStreak(0, Vector3(6, 7, 0));
    // The checks above rule out a negative value while the streak had one segment, so one found
    // now comes from the extension.
    bool sawNegative = false;
    for (const DamageMarkTriangle& t : mesh.damageStreaks[0].triangles)
        for (int k = 0; k < 3; ++k)
            if (t.t[k][2] < 0.0f) sawNegative = true;
    EXPECT_TRUE(sawNegative);
}

TEST_F(DamageMarksTest, ACloneCarriesItsMarksRebuiltOnItsOwnGeometry) {
    mesh.AddDamageSpot(5, 5, 0, 0.5f);
    mesh.AddDamageStreak(Vector3(2, 2, 0), Vector3(4, 2, 0), 7.0f, 0.5f);
    std::unique_ptr<Quarn3D_SimpleMesh> clone(mesh.Clone());
    ASSERT_EQ(clone->faceGroups.size(), 1u);
    EXPECT_NE(clone->faceGroups[0]->raycastTree, nullptr);
    // The clone needs a tree of its own; a shared one would stay tied to the source mesh's
    // lifetime.
    EXPECT_NE(clone->faceGroups[0]->raycastTree, mesh.faceGroups[0]->raycastTree);
    ASSERT_EQ(clone->damageSpots.size(), 1u);
    // The stored radius is already scaled, so passing it through AddDamageSpot again while cloning
    // would enlarge it a second time.
    EXPECT_FLOAT_EQ(clone->damageSpots[0].radius, mesh.damageSpots[0].radius);
    EXPECT_EQ(clone->spotTriangles.size(), mesh.spotTriangles.size());
    ASSERT_EQ(clone->damageStreaks.size(), 1u);
    EXPECT_EQ(clone->damageStreaks[0].points.size(), 2u);
    EXPECT_EQ(clone->streakTriangleCount, mesh.streakTriangleCount);
    EXPECT_EQ(clone->positions.size(), mesh.positions.size());
}

TEST_F(DamageMarksTest, InstanceCopiesAreFoundAndRemovedByInstance) {
    // These made-up addresses serve purely as distinct keys, and nothing may read through them.
    auto* a = reinterpret_cast<Quarn3D_Instance*>(0x10);
    auto* b = reinterpret_cast<Quarn3D_Instance*>(0x20);
    auto* c = reinterpret_cast<Quarn3D_Instance*>(0x30);
    Quarn3D_SimpleMesh* copies[3] = {new Quarn3D_SimpleMesh, new Quarn3D_SimpleMesh, new Quarn3D_SimpleMesh};
    mesh.AddInstanceCopy(copies[0], a);
    mesh.AddInstanceCopy(copies[1], b);
    mesh.AddInstanceCopy(copies[2], c);
    EXPECT_EQ(mesh.FindInstanceCopy(b), copies[1]);
    mesh.RemoveInstanceCopy(a);
    ASSERT_EQ(mesh.instanceCopies.size(), 2u);
    EXPECT_EQ(mesh.instanceCopies[0].second, c);  // the last pair moved into its place
    EXPECT_EQ(mesh.FindInstanceCopy(a), nullptr);
    mesh.RemoveInstanceCopy(a);  // gone already: nothing
    EXPECT_EQ(mesh.instanceCopies.size(), 2u);
}

int s_markPasses = 0;
int FakeBegin(Quarn3D_Effect*) { return 1; }
void FakeBeginPass(Quarn3D_Effect*, int) { ++s_markPasses; }
// Any non-null pointer will do as the effect, because the fakes ignore it. The counter's address
// is borrowed for that.
Quarn3D_Effect* FakeDamagedEffect() { return reinterpret_cast<Quarn3D_Effect*>(&s_markPasses); }

TEST_F(DamageMarksTest, MarksDrawAfterTheFacesUnlessASpecialPassRuns) {
    Quarn3D_MeshServices& s = Quarn3D_GetMeshServices();
    s.damagedEffect = &FakeDamagedEffect;
    s.begin = &FakeBegin;
    s.beginPass = &FakeBeginPass;
    mesh.AddDamageSpot(5, 5, 0, 0.5f);
    mesh.AddDamageStreak(Vector3(2, 2, 0), Vector3(4, 2, 0), 1.0f, 0.5f);
    s_markPasses = 0;
    mesh.Render(nullptr, nullptr);
    EXPECT_EQ(s_markPasses, 2);  // the streak pass and the spot pass
    // A forced effect or an override lighting material keeps them off.
    s_markPasses = 0;
    s.overrideLightingMaterial = new Quarn3D_LightingMaterial(db, "Override");
    mesh.Render(nullptr, nullptr);
    // The services outlive this test body, so the override is cleared before the result is
    // checked.
    s.overrideLightingMaterial = nullptr;
    EXPECT_EQ(s_markPasses, 0);
}

}  // namespace
