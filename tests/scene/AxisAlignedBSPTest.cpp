/*
 * Checks a tree that sorts faces, spheres and instances into axis-aligned cells, and the ray,
 * sphere and segment queries that walk it. A builder returns a tree that the caller hands back
 * through Free, or null with a report. Node numbers start at 1 and a child of 0 means none, while
 * a node's word packs the start and length of its object list. One object can be listed in several
 * nodes. Instance and distance queries call global hooks that a test installs first. The last
 * tests write and read tree records and feed in malformed ones.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "MeshFixture.h"
#include "scene/Quarn3D_AxisAlignedBSP.h"

namespace {

class BSPTest : public MeshFixture {
protected:
    void TearDown() override {
        // The hooks are global: left installed, they would reach later tests, and the face
        // collection test relies on starting without distance functions.
        Quarn3D_SetInstanceTreeHooks({});
        Quarn3D_SetTriangleDistanceHooks({});
        MeshFixture::TearDown();
    }
    Quarn3D_SimpleMesh mesh;
    Quarn3D_FaceGroup group;
};

void SetComponent(Vector3& v, int axis, float value) { (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = value; }

// Small triangles spread along x inside a 10-unit box.
void AddSmall(Quarn3D_SimpleMesh& mesh, Quarn3D_FaceGroup& g, float x) {
    AddTriangle(mesh, g, Vector3(x, 5, 5), Vector3(x + 0.05f, 5.05f, 5), Vector3(x, 5, 5.05f));
}

class CountingCallback : public BSPRaycastCallback {
public:
    // Returning false reports no hit, so the walk goes on through the cells the ray reaches and
    // the list shows all that was handed over.
    bool TestObjects(BSPRay&, int count, const uint16_t* indices) override {
        for (int i = 0; i < count; ++i) tested.push_back(indices[i]);
        return false;
    }
    std::vector<int> tested;
};

// Records the faces the tree hands over, then tests them.
class RecordingFaces : public BSPRaycastCallback {
public:
    RecordingFaces(const Quarn3D_FaceGroup& g, const Vector3* p) : inner(g, p) {}
    bool TestObjects(BSPRay& ray, int count, const uint16_t* indices) override {
        for (int i = 0; i < count; ++i) tested.push_back(indices[i]);
        return inner.TestObjects(ray, count, indices);
    }
    FaceGroupRaycastCallback inner;
    std::vector<int> tested;
};

TEST_F(BSPTest, NineteenFacesMakeOneLeafTwentySplitTheRoot) {
    for (int i = 0; i < 19; ++i) AddSmall(mesh, group, 0.5f * i);
    Quarn3D_AxisAlignedBSP* tree = BuildFaceTree(group, mesh.positions.data(), int(mesh.positions.size()));
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->nodes.size(), 1u);
    EXPECT_EQ(tree->root, 1);
    EXPECT_EQ(tree->nodes[0].Count(), 19u);
    for (int i = 0; i < 19; ++i) EXPECT_EQ(tree->objectIndices[size_t(i)], i);
    Quarn3D_AxisAlignedBSP::Free(tree);

    AddSmall(mesh, group, 9.5f);
    tree = BuildFaceTree(group, mesh.positions.data(), int(mesh.positions.size()));
    ASSERT_NE(tree, nullptr);
    EXPECT_GT(tree->nodes.size(), 1u);
    // Both children exist and the faces all went down to them, so the root's own list is empty;
    // kNoObjects marks that in place of a start position.
    EXPECT_NE(tree->nodes[0].lower, 0);
    EXPECT_NE(tree->nodes[0].upper, 0);
    EXPECT_EQ(tree->nodes[0].Count(), 0u);
    EXPECT_EQ(tree->nodes[0].First(), BSPNode::kNoObjects);
    Quarn3D_AxisAlignedBSP::Free(tree);
}

// The lattice scale is rounded to float: over a box of +-2.4 a corner at 0
// lands on 128 (127 with the unrounded scale), so the small faces straddle
// the split of that axis and are listed on both sides. An optimised build
// once dropped that rounding on x and y.
TEST_F(BSPTest, LatticeScaleIsRoundedToFloatOnEveryAxis) {
    for (int axis = 0; axis < 3; ++axis) {
        Quarn3D_SimpleMesh m;
        Quarn3D_FaceGroup g;
        const float e = 2.4f;
        AddTriangle(m, g, Vector3(-e, -e, -e), Vector3(e, e, -e), Vector3(e, -e, e));
        for (int i = 0; i < 20; ++i) {
            Vector3 p[3] = {Vector3(-1.0f, -1.0f, -1.0f), Vector3(-0.999f, -1.0f, -0.999f),
                            Vector3(-1.0f, -0.999f, -0.999f)};
            // The face runs from -0.01 to 0 on the tested axis and stays near -1 on the others, so
            // only this axis meets the middle of the box at 0.
            SetComponent(p[0], axis, -0.01f);
            SetComponent(p[1], axis, 0.0f);
            SetComponent(p[2], axis, 0.0f);
            AddTriangle(m, g, p[0], p[1], p[2]);
        }
        Quarn3D_AxisAlignedBSP* tree = BuildFaceTree(g, m.positions.data(), int(m.positions.size()));
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(std::count(tree->objectIndices.begin(), tree->objectIndices.end(), uint16_t(0)), 1);
        for (int f = 1; f <= 20; ++f)
            EXPECT_EQ(std::count(tree->objectIndices.begin(), tree->objectIndices.end(), uint16_t(f)), 2)
                << "axis " << axis << " face " << f;
        Quarn3D_AxisAlignedBSP::Free(tree);
    }
}

TEST_F(BSPTest, LargeStraddlerStaysSmallStraddlerGoesToBothChildren) {
    for (int i = 0; i < 10; ++i) AddSmall(mesh, group, 0.2f + 0.3f * i);
    for (int i = 0; i < 10; ++i) AddSmall(mesh, group, 6.5f + 0.3f * i);
    AddTriangle(mesh, group, Vector3(0, 0, 0), Vector3(10, 10, 0), Vector3(10, 0, 10));  // 20: large
    AddTriangle(mesh, group, Vector3(4.9f, 5, 5), Vector3(5.1f, 5.05f, 5), Vector3(4.9f, 5, 5.05f));  // 21
    Quarn3D_AxisAlignedBSP* tree = BuildFaceTree(group, mesh.positions.data(), int(mesh.positions.size()));
    ASSERT_NE(tree, nullptr);
    const BSPNode& root = tree->nodes[size_t(tree->root) - 1];
    // Face 20 reaches across the whole box and is kept at the root, listed once. Face 21 spans x
    // from 4.9 to 5.1, across the middle at 5, and is copied to both sides instead.
    ASSERT_EQ(root.Count(), 1u);
    EXPECT_EQ(tree->objectIndices[root.First()], 20);
    EXPECT_EQ(std::count(tree->objectIndices.begin(), tree->objectIndices.end(), uint16_t(21)), 2);
    EXPECT_EQ(std::count(tree->objectIndices.begin(), tree->objectIndices.end(), uint16_t(20)), 1);
    Quarn3D_AxisAlignedBSP::Free(tree);
}

TEST_F(BSPTest, RayEntryAndRejection) {
    for (int i = 0; i < 25; ++i) AddSmall(mesh, group, 0.4f * i);
    AddWallX(mesh, group, 5.0f, 1.0f, 9.0f);
    group.ComputeFacePlanes(mesh.positions.data(), false);
    Quarn3D_AxisAlignedBSP* tree = BuildFaceTree(group, mesh.positions.data(), int(mesh.positions.size()));
    ASSERT_NE(tree, nullptr);

    // Starting inside the box: the start is the entry point, and the wall hits.
    BSPRay inside;
    inside.start = Vector3(4.0f, 3.0f, 3.0f);
    inside.end = Vector3(6.0f, 3.0f, 3.0f);
    EXPECT_TRUE(RaycastFaceGroupTree(tree, inside, group, mesh.positions.data()));
    // The wall at x = 5 is halfway from 4 to 6. The hit normal points back towards the ray's
    // start.
    EXPECT_NEAR(inside.bestFraction, 0.5f, 1e-5f);
    EXPECT_LT(inside.hitNormal.x, 0.0f);

    // Both ends beyond the same face of the box: nothing is tested.
    CountingCallback counting;
    BSPRay outside;
    outside.start = Vector3(-5.0f, 3.0f, 3.0f);
    outside.end = Vector3(-1.0f, 8.0f, 3.0f);
    // Both x values are below the box's minimum of 0, so the ray is dropped before an object is
    // handed over.
    EXPECT_FALSE(tree->Raycast(outside, counting));
    EXPECT_TRUE(counting.tested.empty());

    // From outside through the box: clipped entry, hit on the wall.
    BSPRay through;
    through.start = Vector3(-5.0f, 3.0f, 3.0f);
    through.end = Vector3(15.0f, 3.0f, 3.0f);
    EXPECT_TRUE(RaycastFaceGroupTree(tree, through, group, mesh.positions.data()));
    // The fraction is measured on the ray as given and not from the clipped entry: (5 + 5) / 20 =
    // 0.5, though the ray enters the box at 0.25.
    EXPECT_NEAR(through.bestFraction, 0.5f, 1e-5f);
    Quarn3D_AxisAlignedBSP::Free(tree);
}

TEST_F(BSPTest, AnyHitStopsFrontToBackNearestFindsSmallestFraction) {
    // Split tree: walls at x = 2 and x = 8 in different cells.
    for (int i = 0; i < 25; ++i) AddSmall(mesh, group, 0.4f * i);
    // The far wall is added first, so that meeting the near one first depends on the order of the
    // walk and not on face order.
    AddWallX(mesh, group, 8.0f, 1.0f, 4.0f);  // faces 25, 26
    AddWallX(mesh, group, 2.0f, 1.0f, 4.0f);  // faces 27, 28
    group.ComputeFacePlanes(mesh.positions.data(), false);
    Quarn3D_AxisAlignedBSP* tree = BuildFaceTree(group, mesh.positions.data(), int(mesh.positions.size()));
    ASSERT_NE(tree, nullptr);
    BSPRay ray;
    ray.start = Vector3(0.0f, 2.0f, 2.0f);
    ray.end = Vector3(10.0f, 2.0f, 2.0f);
    RecordingFaces rec(group, mesh.positions.data());
    ASSERT_TRUE(tree->Raycast(ray, rec));
    EXPECT_NEAR(ray.bestFraction, 0.2f, 1e-5f);
    // The far wall's cell was never reached.
    EXPECT_EQ(std::count(rec.tested.begin(), rec.tested.end(), 25) +
                  std::count(rec.tested.begin(), rec.tested.end(), 26),
              0);
    Quarn3D_AxisAlignedBSP::Free(tree);

    // One leaf with the far wall listed first: any hit takes the first in
    // list order, nearest the smallest fraction.
    Quarn3D_SimpleMesh m2;
    Quarn3D_FaceGroup g2;
    AddWallX(m2, g2, 8.0f, 1.0f, 4.0f);
    AddWallX(m2, g2, 2.0f, 1.0f, 4.0f);
    g2.ComputeFacePlanes(m2.positions.data(), false);
    tree = BuildFaceTree(g2, m2.positions.data(), int(m2.positions.size()));
    ASSERT_EQ(tree->nodes.size(), 1u);
    BSPRay any = ray;
    // The copy carries 0.2 over from the last query, and the new search has to start from the full
    // length again.
    any.bestFraction = 1.0f;
    ASSERT_TRUE(RaycastFaceGroupTree(tree, any, g2, m2.positions.data()));
    EXPECT_NEAR(any.bestFraction, 0.8f, 1e-5f);
    BSPRay nearest = any;
    nearest.bestFraction = 1.0f;
    // Without this flag the query ends at the first hit, 8 / 10 = 0.8; with it the rest of the
    // leaf is searched too and 2 / 10 = 0.2 wins.
    nearest.flags = BSPRay::FLAG_NEAREST;
    ASSERT_TRUE(RaycastFaceGroupTree(tree, nearest, g2, m2.positions.data()));
    EXPECT_NEAR(nearest.bestFraction, 0.2f, 1e-5f);
    Quarn3D_AxisAlignedBSP::Free(tree);
}

// Instances stand in as indices into a table of spheres.
struct FakeInstances {
    static inline std::vector<Sphere> spheres;
    static inline std::vector<int> tests;
};

TEST_F(BSPTest, InstanceListedTwiceIsTestedOnce) {
    FakeInstances::spheres = {{Vector3(0, 0, 0), 50.0f},
                              {Vector3(-40, 0, 0), 1.0f},
                              {Vector3(40, 0, 0), 1.0f},
                              {Vector3(-30, 5, 0), 1.0f},
                              {Vector3(30, 5, 0), 1.0f}};
    FakeInstances::tests.clear();
    Quarn3D_InstanceTreeHooks hooks;
    hooks.worldSphere = [](Quarn3D_Instance* i, Vector3* c, float* r) {
        // The pointer is only a number here: index 0 is a null pointer, and none of them may be
        // dereferenced.
        const Sphere& s = FakeInstances::spheres[size_t(reinterpret_cast<uintptr_t>(i))];
        *c = s.centre;
        *r = s.radius;
        return true;
    };
    hooks.raycastSegment = [](Quarn3D_Instance* i, BSPRay&) {
        FakeInstances::tests.push_back(int(reinterpret_cast<uintptr_t>(i)));
        return false;
    };
    Quarn3D_SetInstanceTreeHooks(hooks);
    std::vector<Quarn3D_Instance*> list;
    for (uintptr_t i = 0; i < FakeInstances::spheres.size(); ++i)
        list.push_back(reinterpret_cast<Quarn3D_Instance*>(i));

    InstanceListRaycastCallback callback(list.data(), int(list.size()));
    BSPRay ray;
    // Index 1 comes back after 2, so remembering just the last object tested would not be enough
    // to skip it.
    const uint16_t twice[] = {1, 1, 2, 1};
    EXPECT_FALSE(callback.TestObjects(ray, 4, twice));
    EXPECT_EQ(FakeInstances::tests, (std::vector<int>{1, 2}));

    FakeInstances::tests.clear();
    Quarn3D_AxisAlignedBSP* tree = BuildInstanceTree(list.data(), int(list.size()));
    ASSERT_NE(tree, nullptr);
    BSPRay across;
    across.start = Vector3(-60, 0.5f, 0.5f);
    across.end = Vector3(60, 0.5f, 0.5f);
    EXPECT_FALSE(RaycastInstanceTree(tree, across, list.data(), int(list.size())));
    // Instance 0 has radius 50 and encloses the others, so it can fall into several cells, yet one
    // query tests it once.
    EXPECT_EQ(std::count(FakeInstances::tests.begin(), FakeInstances::tests.end(), 0), 1);
    Quarn3D_AxisAlignedBSP::Free(tree);
}

TEST_F(BSPTest, SpheresTouchBySumOfSquaredRadii) {
    // Each entry is radius, x, y, z, so this is radius 3 at the origin. Squared distance is held
    // against 3 * 3 + 4 * 4 = 25, not against the squared sum of 49: 4.9 gives 24.01 and touches,
    // 5.1 gives 26.01 and does not.
    const float spheres[] = {3.0f, 0.0f, 0.0f, 0.0f};
    Quarn3D_AxisAlignedBSP* tree = BuildSphereTree(spheres, 1);
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(tree->SphereTouchesAny(spheres, Vector3(4.9f, 0, 0), 4.0f));
    EXPECT_FALSE(tree->SphereTouchesAny(spheres, Vector3(5.1f, 0, 0), 4.0f));
    Quarn3D_AxisAlignedBSP::Free(tree);

    // Zero extent on z (flat spheres): that axis takes the 0.01 margin.
    std::vector<float> flat;
    for (int i = 0; i < 40; ++i) flat.insert(flat.end(), {0.0f, float(i), float(i % 7), 0.0f});
    tree = BuildSphereTree(flat.data(), 40);
    ASSERT_NE(tree, nullptr);
    // The margin of 0.01 goes on both sides, 0.02 in all, which gives the flat axis an extent
    // above zero.
    EXPECT_NEAR(tree->rootMax.z - tree->rootMin.z, 0.02f, 1e-6f);
    EXPECT_TRUE(tree->SphereTouchesAny(flat.data(), Vector3(39, 4, 0), 0.5f));
    EXPECT_FALSE(tree->SphereTouchesAny(flat.data(), Vector3(39.5f, 6, 0), 0.4f));
    Quarn3D_AxisAlignedBSP::Free(tree);
}

TEST_F(BSPTest, FaceCollectionUsesEngineDistances) {
    for (int i = 0; i < 30; ++i) AddSmall(mesh, group, 0.3f * i);
    Quarn3D_AxisAlignedBSP* tree = BuildFaceTree(group, mesh.positions.data(), int(mesh.positions.size()));
    ASSERT_NE(tree, nullptr);
    // The 99 shows that the list is emptied even when the query cannot run.
    std::vector<int> out{99};
    tree->CollectFacesInSphere(out, group, mesh.positions.data(), Vector3(3, 5, 5), 1.0f);
    EXPECT_TRUE(out.empty());  // no distance functions installed: nothing, with an error line
    EXPECT_FALSE(SceneReports().empty());

    Quarn3D_TriangleDistanceHooks d;
    // The hooks return squared distances. This one measures just to the corner passed as o, which
    // is enough to predict the result by hand.
    d.pointTriangle = [](const Vector3& p, const Vector3& o, const Vector3&, const Vector3&, float*, float*) {
        return float(Vector3DistanceSquared(p, o));
    };
    d.segmentTriangle = [](const Vector3& s, const Vector3& dir, const Vector3& o, const Vector3&,
                           const Vector3&) {
        // Distance to the line through the segment (enough for a straight test).
        const Vector3 w = o - s;
        // t is the position of the nearest point along the segment, held to 0..1 so that corners
        // beyond an end are measured to that end.
        const double t = std::clamp(
            (double(w.x) * dir.x + double(w.y) * dir.y + double(w.z) * dir.z) / dir.LengthSquared(), 0.0,
            1.0);
        return float(Vector3DistanceSquared(o, s + dir * float(t)));
    };
    Quarn3D_SetTriangleDistanceHooks(d);
    // Corners lie at 0.3 * i, so faces 9, 10 and 11 at 2.7, 3.0 and 3.3 are within 0.5 of x = 3,
    // while face 8 at 2.4 is 0.6 away.
    tree->CollectFacesInSphere(out, group, mesh.positions.data(), Vector3(3, 5, 5), 0.5f);
    std::sort(out.begin(), out.end());
    EXPECT_EQ(out, (std::vector<int>{9, 10, 11}));
    // The segment ends at 0.65, so face 3 at 0.9 is 0.25 past it, beyond the reach of 0.1. The
    // earlier results are gone afterwards, so a query replaces the list and does not append.
    tree->CollectFacesNearSegment(out, group, mesh.positions.data(), Vector3(-1, 5, 5), Vector3(0.65f, 5, 5),
                                  0.1f);
    std::sort(out.begin(), out.end());
    EXPECT_EQ(out, (std::vector<int>{0, 1, 2}));
    Quarn3D_AxisAlignedBSP::Free(tree);
}

TEST_F(BSPTest, BuilderRefusesWhatTheNodeFormatCannotHold) {
    // 1100 copies of one triangle end in one leaf at level 30: over 1023.
    for (int i = 0; i < 1100; ++i) AddSmall(mesh, group, 1.0f);
    AddSmall(mesh, group, 9.0f);
    SceneReports().clear();
    EXPECT_EQ(BuildFaceTree(group, mesh.positions.data(), int(mesh.positions.size())), nullptr);
    EXPECT_FALSE(SceneReports().empty());
}

// ---- records ----

Quarn3D_AxisAlignedBSP* RoundTrip(const Quarn3D_AxisAlignedBSP& tree, std::vector<uint8_t>* bytes = nullptr) {
    // The tree is written out and read back as version 2.06, whatever version it came from. The
    // caller frees the result, which is null when the reader refuses the record.
    MemoryStream s;
    tree.Write(s);
    if (bytes) *bytes = s.bytes;
    s.Rewind(2.06f);
    return ReadAxisAlignedBSP(s);
}

void ExpectEqual(const Quarn3D_AxisAlignedBSP& a, const Quarn3D_AxisAlignedBSP& b) {
    EXPECT_EQ(a.root, b.root);
    // ASSERT leaves only this helper, but that is enough to keep the loop from indexing past the
    // end of b's nodes.
    ASSERT_EQ(a.nodes.size(), b.nodes.size());
    for (size_t i = 0; i < a.nodes.size(); ++i) {
        EXPECT_EQ(a.nodes[i].lower, b.nodes[i].lower);
        EXPECT_EQ(a.nodes[i].upper, b.nodes[i].upper);
        EXPECT_EQ(a.nodes[i].word, b.nodes[i].word);
    }
    EXPECT_EQ(a.objectIndices, b.objectIndices);
    EXPECT_EQ(a.rootMin.x, b.rootMin.x);
    EXPECT_EQ(a.rootMax.z, b.rootMax.z);
}

void Box(MemoryStream& s) {
    for (float f : {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f}) s.F(f);
}

TEST_F(BSPTest, RecordsOfEveryVersionReadWriteAndReadBack) {
    // 2.03: the node word holds the first index in bits 16-31.
    MemoryStream v203(2.03f);
    Box(v203);
    v203.U32(1);
    v203.U16(0);
    v203.U16(0);
    // First index 5 and count 3 end exactly at the 8 indices listed. Read with the current shift
    // of 10, the same word would start at 320.
    v203.U32(5u << 16 | 3u);
    v203.U32(8);
    for (int i = 0; i < 8; ++i) v203.U16(uint16_t(i));
    v203.U16(1);
    v203.Rewind(2.03f);
    Quarn3D_AxisAlignedBSP* t = ReadAxisAlignedBSP(v203);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->nodes[0].First(), 5u);
    EXPECT_EQ(t->nodes[0].Count(), 3u);
    Quarn3D_AxisAlignedBSP* back = RoundTrip(*t);
    ASSERT_NE(back, nullptr);
    ExpectEqual(*t, *back);
    Quarn3D_AxisAlignedBSP::Free(back);
    Quarn3D_AxisAlignedBSP::Free(t);

    // Before 1.993: interior pairs and leaves; a root of 0xFFFF reads as 1.
    MemoryStream old(1.99f);
    Box(old);
    old.U32(1);                      // one interior node
    // A negative child is the complement of a leaf number counted from 1. Leaves are placed after
    // the interior nodes, so the number of interior nodes is added to get the node number.
    old.U16(uint16_t(int16_t(~1)));  // lower: node 1 + 1 = 2
    old.U16(uint16_t(int16_t(~2)));  // upper: node 3
    old.U32(2);                      // two leaves
    // Each leaf is a count, then a first index: two objects from 0, then one from 2.
    old.U16(2);
    old.U16(0);
    old.U16(1);
    old.U16(2);
    old.U32(3);
    for (int i = 0; i < 3; ++i) old.U16(uint16_t(i));
    old.U16(0xFFFF);
    old.Rewind(1.99f);
    t = ReadAxisAlignedBSP(old);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->root, 1);
    ASSERT_EQ(t->nodes.size(), 3u);
    EXPECT_EQ(t->nodes[0].lower, 2);
    EXPECT_EQ(t->nodes[0].upper, 3);
    EXPECT_EQ(t->nodes[2].First(), 2u);
    EXPECT_EQ(t->nodes[2].Count(), 1u);
    back = RoundTrip(*t);
    ASSERT_NE(back, nullptr);
    ExpectEqual(*t, *back);
    Quarn3D_AxisAlignedBSP::Free(back);
    Quarn3D_AxisAlignedBSP::Free(t);

    // A built tree (current layout) gives the same bytes twice.
    for (int i = 0; i < 40; ++i) AddSmall(mesh, group, 0.25f * i);
    t = BuildFaceTree(group, mesh.positions.data(), int(mesh.positions.size()));
    std::vector<uint8_t> first, second;
    back = RoundTrip(*t, &first);
    ASSERT_NE(back, nullptr);
    ExpectEqual(*t, *back);
    Quarn3D_AxisAlignedBSP* again = RoundTrip(*back, &second);
    // The bytes also cover the box values that ExpectEqual leaves out.
    EXPECT_EQ(first, second);
    Quarn3D_AxisAlignedBSP::Free(again);
    Quarn3D_AxisAlignedBSP::Free(back);
    Quarn3D_AxisAlignedBSP::Free(t);
}

TEST_F(BSPTest, CorruptRecordsAreRefused) {
    struct Case {
        const char* what;
        uint16_t lower, upper;
        uint32_t word;
        uint16_t root;
        uint16_t index;
        int limit;
        bool cut;
    };
    // Each record has one node and two object indices, with one thing broken at a time. A list
    // from 1 with 2 entries needs 3 indices, one too many, and index 7 is refused because a limit
    // of 7 allows 0 to 6.
    const Case cases[] = {
        {"child above the node count", 2, 0, 0u << 10 | 1u, 1, 0, -1, false},
        {"object list past the index array", 0, 0, 1u << 10 | 2u, 1, 0, -1, false},
        {"root above the node count", 0, 0, 0u << 10 | 1u, 2, 0, -1, false},
        {"index not below the face count", 0, 0, 0u << 10 | 1u, 1, 7, 7, false},
        {"cut off", 0, 0, 0u << 10 | 1u, 1, 0, -1, true},
    };
    for (const Case& c : cases) {
        MemoryStream s;
        Box(s);
        s.U32(1);
        s.U16(c.lower);
        s.U16(c.upper);
        s.U32(c.word);
        s.U32(2);
        s.U16(c.index);
        s.U16(0);
        s.U16(c.root);
        // The three bytes are the root number and half of the last index.
        if (c.cut) s.bytes.resize(s.bytes.size() - 3);
        s.Rewind(2.06f);
        SceneReports().clear();
        EXPECT_EQ(ReadAxisAlignedBSP(s, c.limit), nullptr) << c.what;
        EXPECT_FALSE(SceneReports().empty()) << c.what;
    }
    // Shapes that are not trees: loops and shared children would make every
    // query walk the same nodes again and again. Nodes are (lower, upper);
    // node 3 is a leaf of one object.
    struct Shape {
        const char* what;
        std::vector<std::pair<uint16_t, uint16_t>> nodes;
        uint16_t root;
        bool accepted;
    };
    // A child has to be numbered above its parent and may have one parent only, and the root has
    // none. Nodes the root does not reach are allowed, as in the last shape, where node 2 is
    // skipped.
    const Shape shapes[] = {
        {"a node that is its own child", {{1, 1}}, 1, false},
        {"a child numbered below its parent", {{0, 0}, {1, 3}, {0, 0}}, 2, false},
        {"two parents share a child", {{2, 3}, {3, 0}, {0, 0}}, 1, false},
        {"both children the same node", {{2, 2}, {0, 0}}, 1, false},
        {"the root is a child", {{2, 3}, {0, 0}, {0, 0}}, 2, false},
        {"a pre-order tree", {{2, 3}, {0, 0}, {0, 0}}, 1, true},
        {"an unreached node", {{3, 0}, {0, 0}, {0, 0}}, 1, true},
    };
    for (const Shape& c : shapes) {
        MemoryStream s;
        Box(s);
        s.U32(uint32_t(c.nodes.size()));
        for (const auto& [lower, upper] : c.nodes) {
            s.U16(lower);
            s.U16(upper);
            s.U32(lower || upper ? BSPNode::kNoObjects << 10 : 0u << 10 | 1u);
        }
        s.U32(1);
        s.U16(0);
        s.U16(c.root);
        s.Rewind(2.06f);
        SceneReports().clear();
        Quarn3D_AxisAlignedBSP* t = ReadAxisAlignedBSP(s);
        EXPECT_EQ(t != nullptr, c.accepted) << c.what;
        EXPECT_EQ(SceneReports().empty(), c.accepted) << c.what;
        if (!t) continue;
        CountingCallback counting;
        BSPRay ray;
        ray.start = Vector3(-1, 0.5f, 0.5f);
        ray.end = Vector3(2, 0.5f, 0.5f);
        t->Raycast(ray, counting);
        // With one object to a leaf and each node walked at most once, the number handed over
        // cannot exceed the node count.
        EXPECT_LE(counting.tested.size(), c.nodes.size()) << c.what;
        Quarn3D_AxisAlignedBSP::Free(t);
    }
}

}  // namespace
