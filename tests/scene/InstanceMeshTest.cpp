// Instances over real meshes: ray casts (first or nearest hit) and random
// surface points drawn from the lockstep generator.
#include <algorithm>

#include "MeshFixture.h"
#include "render/Quarn3D_Effect.h"
#include "scene/Quarn3D_AxisAlignedBSP.h"
#include "scene/Quarn3D_DecalDatabase.h"
#include "scene/Quarn3D_DecalMaterial.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_Light.h"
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

class DecalTest : public InstanceMeshTest {
protected:
    void SetUp() override {
        InstanceMeshTest::SetUp();
        global = new Quarn3D_Database("Global", 1.0f);
        Quarn3D_Scene().globalDatabase = global;
        scorch = std::make_unique<Quarn3D_DecalMaterial>(nullptr, "scorch", nullptr, nullptr, nullptr,
                                                         nullptr, nullptr, nullptr);
        model = new Quarn3D_Database("ship", 1.0f);
        root = new Quarn3D_Node(model, nullptr, "root");
        model->SetRootNode(root);
        hull = AddMesh("hull");
        AddWallX(*hull, *hull->faceGroups[0], 0.0f, -5.0f, 5.0f);
        // One corner inside the box, the other two outside different planes.
        AddTriangle(*hull, *hull->faceGroups[0], Vector3(0, 0, 0), Vector3(0, 9, 0), Vector3(0, 0, 9));
        Quarn3D_Mesh* core = AddMesh("in_core");
        AddWallX(*core, *core->faceGroups[0], 0.0f, -5.0f, 5.0f);
        for (Quarn3D_Mesh* m : {hull, core})
            m->BuildBuffers(Quarn3D_SimpleMesh::BUILD_ALL & ~Quarn3D_SimpleMesh::BUILD_GEOMETRY);
        model->m_sphere.radius = 50.0f;
        model->AddRef();
    }
    void TearDown() override {
        scorch.reset();
        Quarn3D_Scene().globalDatabase = nullptr;
        delete global;
        InstanceMeshTest::TearDown();
    }
    Quarn3D_Mesh* AddMesh(const char* name) {
        auto* m = new Quarn3D_Mesh(model, root, name);
        m->faceGroups.push_back(new Quarn3D_FaceGroup);
        return m;
    }

    // y and z within [-1, 1].
    const Plane box[4] = {Plane(0, 1, 0, 1), Plane(0, 0, 1, 1), Plane(0, -1, 0, 1), Plane(0, 0, -1, 1)};
    Quarn3D_Database* global = nullptr;
    std::unique_ptr<Quarn3D_DecalMaterial> scorch;
    Quarn3D_Database* model = nullptr;
    Quarn3D_Node* root = nullptr;
    Quarn3D_Mesh* hull = nullptr;
};

TEST_F(DecalTest, FacesInsideTheBoxAndFacingTheDirectionAreTakenWhole) {
    Quarn3D_Instance instance;
    instance.SetDatabase(model);
    const Vector3 facing(-1, 0, 0), across(0, 1, 0);
    ASSERT_EQ(instance.AddDecal(box, 4, facing, "scorch", nullptr, 2.5f), 0);
    const Quarn3D_DecalDatabase* decals = instance.GetDecalDatabase();
    const Quarn3D_DecalDatabase::DecalSet* set = decals->FindSet(0);
    ASSERT_EQ(set->meshes.size(), 1u);  // the interior mesh takes none
    auto* decal = static_cast<Quarn3D_DecalMesh*>(set->meshes[0]);
    EXPECT_STREQ(decal->GetName(), "decal");
    EXPECT_EQ(decal->GetParent(), hull);
    EXPECT_EQ(decal->m_startTime, 2.5f);
    ASSERT_EQ(decal->faceGroups.size(), 1u);
    EXPECT_EQ(decal->faceGroups[0]->GetFaceCount(), 3);  // both wall halves and the small triangle, unclipped
    ASSERT_EQ(decal->positions.size(), 9u);
    EXPECT_EQ(decal->faceGroups[0]->GetCornerCount(), 9);
    // The box spans 0..1: the wall's corner (0, -5, -5) lies at u = (-5 + 1) / 2.
    EXPECT_EQ(decal->positions[0].y, -5.0f);
    EXPECT_FLOAT_EQ(decal->texCoords[0].x, -2.0f);
    EXPECT_FLOAT_EQ(decal->texCoords[0].y, -2.0f);
    // Faces across the direction take none, nor does a box that misses the
    // model; the ids still count.
    EXPECT_EQ(instance.AddDecal(box, 4, across, "scorch", nullptr, 0.0f), 1);
    EXPECT_TRUE(decals->FindSet(1)->meshes.empty());
    const Plane away[4] = {Plane(0, 1, 0, -100), Plane(0, 0, 1, 1), Plane(0, -1, 0, 102), Plane(0, 0, -1, 1)};
    EXPECT_EQ(instance.AddDecal(away, 4, facing, "scorch", nullptr, 0.0f), 2);
    EXPECT_TRUE(decals->FindSet(2)->meshes.empty());
}

TEST_F(DecalTest, DecalsHangUnderTheirMeshOnlyWhileTheInstanceDraws) {
    Quarn3D_Instance instance;
    instance.SetDatabase(model);
    ASSERT_EQ(instance.AddDecal(box, 4, Vector3(-1, 0, 0), "scorch", nullptr, 0.0f), 0);
    RecordingWalk walk;
    instance.Render(nullptr, &walk);
    EXPECT_NE(std::find(walk.visited.begin(), walk.visited.end(), "decal"), walk.visited.end());
    for (Quarn3D_Node* c = hull->GetFirstChild(); c; c = c->GetNextSibling())
        EXPECT_STRNE(c->GetName(), "decal");
    EXPECT_EQ(instance.GetDecalDatabase()->FindSet(0)->meshes[0]->GetParent(), hull);
    // Walks that do not link decals do not see them.
    RecordingWalk plain;
    instance.WalkModel(plain, 0);
    EXPECT_EQ(std::find(plain.visited.begin(), plain.visited.end(), "decal"), plain.visited.end());
}

// Records its lighting material's flags while it draws.
class FlagProbe : public Quarn3D_Mesh {
public:
    using Quarn3D_Mesh::Quarn3D_Mesh;
    void Render() override { seen.push_back(faceGroups[0]->GetLightingMaterial()->m_flags); }
    std::vector<uint32_t> seen;
};

TEST_F(InstanceMeshTest, CloakingLeavesTheSharedLightingMaterialAsItWas) {
    auto* model = new Quarn3D_Database("cloaked", 1.0f);
    auto* probe = new FlagProbe(model, nullptr, "hull");
    model->SetRootNode(probe);
    auto* g = new Quarn3D_FaceGroup;
    probe->faceGroups.push_back(g);
    AddWallX(*probe, *g, 0.0f, -1.0f, 1.0f);
    auto* shared = new Quarn3D_LightingMaterial(model, "hullpaint");
    shared->m_flags |= 0x1;
    g->SetLightingMaterial(shared);
    model->AddRef();
    Quarn3D_Instance instance;
    instance.SetDatabase(model);
    instance.RenderCloaked(nullptr);
    ASSERT_EQ(probe->seen.size(), 1u);
    EXPECT_EQ(probe->seen[0] & 0x1u, 0u);  // off while the cloak draws
    EXPECT_EQ(shared->m_flags & 0x1u, 0x1u);
    // The shader list loaded the cloak into the effect cache; without an
    // engine to shut down, the test empties the cache itself.
    Quarn3D_FreeAllEffects();
}

}  // namespace

// The decal takes the material; the technique follows the layers present.
TEST_F(DecalTest, DecalsTakeTheMaterialAndItsTechniqueFollowsTheLayers) {
    Quarn3D_Instance instance;
    instance.SetDatabase(model);
    ASSERT_EQ(instance.AddDecal(box, 4, Vector3(-1, 0, 0), "scorch", nullptr, 0.0f), 0);
    const auto* decal =
        static_cast<const Quarn3D_DecalMesh*>(instance.GetDecalDatabase()->FindSet(0)->meshes[0]);
    EXPECT_EQ(decal->faceGroups[0]->GetTextureMaterial(), scorch.get());
    EXPECT_TRUE(decal->m_references.empty());  // no spark animation
    EXPECT_STREQ(scorch->GetEffectName({}, 0, true), "decal");

    auto* t = reinterpret_cast<Quarn3D_Texture*>(scorch.get());  // only compared with null
    struct Case {
        bool base, spark, fire1, fire2;
        const char* technique;
    };
    const Case cases[] = {
        {false, true, true, true, "BaseOnly"},   {true, false, false, false, "BaseOnly"},
        {true, true, false, false, "BaseSpark"}, {true, false, true, false, "BaseFire1"},
        {true, false, true, true, "BaseFire2"},  {true, true, true, true, "BaseSparkFire2"},
        {true, true, true, false, "BaseOnly"},   {true, false, false, true, "BaseOnly"},
    };
    for (const Case& c : cases) {
        Quarn3D_DecalMaterial m(nullptr, "layers", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        m.m_base = c.base ? t : nullptr;
        m.m_spark = c.spark ? t : nullptr;
        m.m_fire1 = c.fire1 ? t : nullptr;
        m.m_fire2 = c.fire2 ? t : nullptr;
        EXPECT_STREQ(m.TechniqueName(), c.technique) << c.base << c.spark << c.fire1 << c.fire2;
    }
}
