// Instances over real meshes: ray casts (first or nearest hit) and random
// surface points drawn from the lockstep generator.
#include "MeshFixture.h"
#include "scene/Quarn3D_AxisAlignedBSP.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_Mesh.h"
#include "services/SRandom.h"

namespace {

class InstanceMeshTest : public MeshFixture {
protected:
    // Two walls facing -x, at x = 10 (mesh "near") and x = 20 (mesh "far");
    // "far" is listed first so a first-hit cast meets it first.
    Quarn3D_Database* MakeWalls() {
        auto* model = new Quarn3D_Database("walls", 1.0f);
        auto* root = new Quarn3D_Node(model, nullptr, "root");
        model->SetRootNode(root);
        for (auto [name, x] : {std::pair{"near", 10.0f}, std::pair{"far", 20.0f}}) {
            auto* mesh = new Quarn3D_Mesh(model, root, name);
            auto* g = new Quarn3D_FaceGroup;
            mesh->faceGroups.push_back(g);
            AddWallX(*mesh, *g, x, -5.0f, 5.0f);
            mesh->BuildBuffers(Quarn3D_SimpleMesh::BUILD_ALL & ~Quarn3D_SimpleMesh::BUILD_GEOMETRY);
        }
        model->m_sphere.radius = 40.0f;
        model->AddRef();
        return model;
    }
};

TEST_F(InstanceMeshTest, RaycastSegmentFindsTheFirstOrTheNearestHit) {
    Quarn3D_Instance instance;
    instance.SetDatabase(MakeWalls());
    Matrix34 at = Matrix34Identity;
    at.SetRow(3, Vector3(0.0f, 0.0f, 100.0f));
    instance.SetTransform(at);
    const Vector3 start(0.0f, 0.5f, 100.25f), end(40.0f, 0.5f, 100.25f);
    float fraction = -1.0f;
    Vector3 normal;
    ASSERT_TRUE(instance.RaycastSegment(start, end, &fraction, &normal));
    EXPECT_NEAR(fraction, 0.25f, 1e-5f);  // the nearer wall
    EXPECT_LT(normal.x, 0.0f);
    // Without a fraction the walk stops at the first mesh that is hit.
    EXPECT_TRUE(instance.RaycastSegment(start, end, nullptr, nullptr));
    BSPRay any;
    any.start = start;
    any.end = end;
    ASSERT_TRUE(instance.Raycast(any));
    EXPECT_NEAR(any.bestFraction, 0.5f, 1e-5f);  // "far" was walked first
    // Beside the model, and short of it.
    EXPECT_FALSE(instance.RaycastSegment(Vector3(0, 60, 100), Vector3(40, 60, 100), &fraction, nullptr));
    EXPECT_FALSE(instance.RaycastSegment(start, Vector3(5.0f, 0.5f, 100.25f), &fraction, nullptr));
}

TEST_F(InstanceMeshTest, RandomSurfacePointsComeFromTheMeshes) {
    Quarn3D_Instance instance;
    instance.SetDatabase(MakeWalls());
    EXPECT_EQ(instance.GetTriangleCount(4), 4);
    SRandom* saved = g_syncRandom;
    SRandom sync(99, false), again(99, false);
    g_syncRandom = &sync;
    Vector3 p, n;
    instance.GetRandomVertexSynced(p, &n, -1);
    // Two draws: the triangle, then the corner.
    again.Rand(4);
    again.Rand(3);
    EXPECT_EQ(sync.GetState(), again.GetState());
    EXPECT_TRUE(p.x == 10.0f || p.x == 20.0f) << p.x;
    EXPECT_EQ(n.z, 1.0f);
    // The same generator state gives the same point.
    SRandom replay(99, false);
    g_syncRandom = &replay;
    Vector3 q;
    instance.GetRandomVertexSynced(q, nullptr, -1);
    EXPECT_EQ(q.x, p.x);
    EXPECT_EQ(q.y, p.y);
    EXPECT_EQ(q.z, p.z);
    g_syncRandom = saved;
    // The parts of a hidden component take no part: no mesh holds the
    // triangle, which is reported, and the origin comes back.
    instance.HideNamedComponent("root");
    SceneReports().clear();
    instance.GetRandomVertexDefault(q, &n, 2);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(n.x, 1.0f);
    ASSERT_EQ(SceneReports().size(), 1u);
    EXPECT_EQ(SceneReports()[0], ">>>>>>>>>FIXME NULL MESH walls<<<<<<<<<<<<");
    // After the walk the walls are whole again for everyone.
    instance.ShowNamedComponent("root");
    instance.GetRandomVertexDefault(q, nullptr, 2);
    EXPECT_TRUE(q.x == 10.0f || q.x == 20.0f) << q.x;
}

}  // namespace
