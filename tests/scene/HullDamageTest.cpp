#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MeshFixture.h"
#include "platform/PlatTime.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_DamageMarks.h"
#include "scene/Quarn3D_HullDamage.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_Mesh.h"
#include "scene/Quarn3D_Node.h"
#include "scene/Quarn3D_PlaneClip.h"
#include "scene/Quarn3D_SimpleMesh.h"
#include "scene/Quarn3D_WingedEdgeMesh.h"
#include "support/BlockingJob.h"

namespace {

float PointTriangle(const Vector3& p, const Vector3& o, const Vector3&, const Vector3&, float*, float*) {
    return float(Vector3DistanceSquared(p, o));
}

// A hull plate at z = 1, 10 x 10, in a fine grid so that a small hole takes
// only the faces it touches.
void BuildHull(Quarn3D_SimpleMesh& mesh) {
    auto* g = new Quarn3D_FaceGroup();
    mesh.faceGroups.push_back(g);
    auto vertex = [&](float x, float y, float z) {
        mesh.positions.push_back(Vector3(x, y, z));
        mesh.normals.push_back(Vector3(0, 0, 1));
        mesh.texCoords.push_back(Vector2(x, y));
        return int(mesh.positions.size() - 1);
    };
    auto face = [&](int a, int b, int c) {
        g->faces.push_back({});
        g->SetFace(g->GetFaceCount() - 1, a, b, c);
    };
    const int n = 20;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float x0 = -5 + 0.5f * x, y0 = -5 + 0.5f * y;
            const int a = vertex(x0, y0, 1), b = vertex(x0 + 0.5f, y0, 1),
                      c = vertex(x0 + 0.5f, y0 + 0.5f, 1), d = vertex(x0, y0 + 0.5f, 1);
            // Facing +z under the plane rule (p3 - p1) x (p2 - p1).
            face(a, c, b);
            face(a, d, c);
        }
}

class HullDamageTest : public MeshFixture {
protected:
    void SetUp() override {
        MeshFixture::SetUp();
        Quarn3D_SetTriangleDistanceHooks({&PointTriangle, nullptr});
        Quarn3D_BuildBoxMesh(spikes, Vector3(0, 0, 0), Vector3(1, 1, 1), nullptr);
        spikes.boundingSphere.centre = Vector3(0, 0, 0);
        spikes.boundingSphere.radius = 1.0f;
        Quarn3D_InitHullDamageWithTemplate(&spikes);
        BuildHull(hull);
        hull.BuildBuffers(Quarn3D_SimpleMesh::BUILD_ALL);
    }
    void TearDown() override {
        Quarn3D_ShutdownHullDamage();
        Quarn3D_SetTriangleDistanceHooks({});
        MeshFixture::TearDown();
    }

    Quarn3D_SimpleMesh spikes;
    Quarn3D_SimpleMesh hull;
    Quarn3D_Instance* const instance = reinterpret_cast<Quarn3D_Instance*>(0x40);
};

// True when some face of mesh has its centroid within r of p (on x, y).
bool HasFaceNear(const Quarn3D_SimpleMesh& mesh, float x, float y, float r) {
    for (const Quarn3D_FaceGroup* g : mesh.faceGroups)
        for (const Quarn3D_FaceGroup::Face& f : g->faces) {
            Vector3 c;
            for (int k = 0; k < 3; ++k) c += mesh.positions[size_t(g->corners[size_t(f.c[k])].positionIndex)];
            c *= 1.0f / 3.0f;
            if (std::fabs(c.x - x) < r && std::fabs(c.y - y) < r) return true;
        }
    return false;
}

TEST_F(HullDamageTest, TwoHitsLeaveACopyWithBothHoles) {
    const double full = Quarn3D_MeshSurfaceArea(hull);
    Quarn3D_CutHullHole(instance, &hull, Vector3(-2, -2, 1), 1.0f);
    Quarn3D_CutHullHole(instance, &hull, Vector3(2, 2, 1), 1.0f);
    std::lock_guard<std::recursive_mutex> guard(hull.lock);
    ASSERT_EQ(hull.instanceCopies.size(), 1u);
    const Quarn3D_SimpleMesh* copy = hull.FindInstanceCopy(instance);
    ASSERT_NE(copy, nullptr);
    // Each hole takes a 2 x 2 square from the top.
    EXPECT_NEAR(Quarn3D_MeshSurfaceArea(*copy), full - 8.0, 1e-3);
    EXPECT_FALSE(HasFaceNear(*copy, -2, -2, 0.9f));
    EXPECT_FALSE(HasFaceNear(*copy, 2, 2, 0.9f));
    EXPECT_TRUE(HasFaceNear(*copy, 0, 0, 0.5f));
    // The shared mesh keeps its surface.
    EXPECT_NEAR(Quarn3D_MeshSurfaceArea(hull), full, 1e-6);
    EXPECT_TRUE(HasFaceNear(hull, -2, -2, 0.9f));
    // A spot around each hole, the first carried over from the first copy.
    EXPECT_EQ(copy->damageSpots.size(), 2u);
}

TEST_F(HullDamageTest, APooledSpikesCopyHoldsOnlyItsNewPlacement) {
    Quarn3D_SimpleMesh* a = Quarn3D_AcquireDamageSpikes(Vector3(10, 0, 0), 2.0f, 1.0f);
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->positions[0].x, 12.0f);
    Quarn3D_ReleaseDamageSpikes(a);
    Quarn3D_SimpleMesh* b = Quarn3D_AcquireDamageSpikes(Vector3(0, 5, 0), 0.5f, 0.5f);
    EXPECT_EQ(b, a);  // taken from the free list
    for (size_t i = 0; i < spikes.positions.size(); ++i) {
        EXPECT_FLOAT_EQ(b->positions[i].x, 0.5f * spikes.positions[i].x);
        EXPECT_FLOAT_EQ(b->positions[i].y, 5.0f + 0.5f * spikes.positions[i].y);
    }
    // 2 r / x times the template's coordinates.
    for (size_t i = 0; i < spikes.texCoords.size(); ++i)
        EXPECT_FLOAT_EQ(b->texCoords[i].x, 2.0f * spikes.texCoords[i].x);
    EXPECT_FLOAT_EQ(b->boundingSphere.radius, 0.5f);
    EXPECT_FLOAT_EQ(b->boundsMax.y, 5.5f);
    Quarn3D_ReleaseDamageSpikes(b);
}

TEST_F(HullDamageTest, WithoutATemplateNoHoleIsCut) {
    Quarn3D_InitHullDamageWithTemplate(nullptr);
    EXPECT_FLOAT_EQ(Quarn3D_GetDamageSpikesTextureScale(), 10.0f);
    EXPECT_EQ(Quarn3D_AcquireDamageSpikes(Vector3(0, 0, 0), 1, 1), nullptr);
    Quarn3D_CutHullHole(instance, &hull, Vector3(0, 0, 1), 1.0f);
    EXPECT_TRUE(hull.instanceCopies.empty());
    EXPECT_NE(Quarn3D_GetDamageInteriorFaceGroup(), nullptr);
}

TEST_F(HullDamageTest, ACapSquareSpansItsTextureScale) {
    Quarn3D_SimpleMesh cap;
    Quarn3D_BuildCapQuad(cap, Vector3(0, 0, 1), Vector3(1, 2, 3), 2.0f, 4.0f, nullptr);
    ASSERT_EQ(cap.faceGroups.size(), 1u);
    for (const Vector2& t : cap.texCoords) {
        EXPECT_FLOAT_EQ(std::fabs(t.x), 0.5f);
        EXPECT_FLOAT_EQ(std::fabs(t.y), 0.5f);
    }
    for (const Vector3& p : cap.positions) {
        EXPECT_FLOAT_EQ(p.z, 3.0f);
        EXPECT_FLOAT_EQ(std::fabs(p.x - 1.0f), 2.0f);
    }
    Quarn3D_FaceGroup& g = *cap.faceGroups[0];
    g.ComputeFacePlanes(cap.positions.data(), false);
    for (const Quarn3D_FaceGroup::Face& f : g.faces) {
        EXPECT_GT(f.plane.c, 0.0f);  // along +n
        EXPECT_FLOAT_EQ(f.plane.a, 0.0f);
    }
}

TEST_F(HullDamageTest, AQueuedDamagerIsRemovedUnrunARunningOneAwaited) {
    AsynchScheduler& scheduler = Quarn3D_GetChunkScheduler();
    BlockingJob blocker;
    scheduler.Schedule(&blocker, 0.0f);
    while (!blocker.started) plat::Sleep(1);
    MeshDamager* queued = Quarn3D_CreateMeshDamager(instance, &hull, Vector3(0, 0, 1), 1.0f);
    delete queued;  // still queued behind the blocker: removed unrun
    blocker.release = true;
    {
        std::lock_guard<std::recursive_mutex> guard(hull.lock);
        EXPECT_TRUE(hull.instanceCopies.empty());
    }
    while (!blocker.finished) plat::Sleep(1);

    // Held up inside its cut by the mesh's lock, the job is running when it
    // is deleted: the delete waits for it, and its copy is registered.
    MeshDamager* job = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(hull.lock);
        job = Quarn3D_CreateMeshDamager(instance, &hull, Vector3(0, 0, 1), 1.0f);
        // Once the queue is empty the worker holds the job.
        while (Quarn3D_GetChunkScheduler().NextDue() >= 0.0f) plat::Sleep(1);
    }
    delete job;
    std::lock_guard<std::recursive_mutex> guard(hull.lock);
    EXPECT_NE(hull.FindInstanceCopy(instance), nullptr);
}

TEST_F(HullDamageTest, ADamagerRunOnTheWorkerSwapsInTheCopy) {
    MeshDamager* job = Quarn3D_CreateMeshDamager(instance, &hull, Vector3(0, 0, 1), 1.0f);
    for (int i = 0; i < 2000 && !job->IsDone(); ++i) plat::Sleep(1);
    ASSERT_TRUE(job->IsDone());
    delete job;
    std::lock_guard<std::recursive_mutex> guard(hull.lock);
    const Quarn3D_SimpleMesh* copy = hull.FindInstanceCopy(instance);
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(HasFaceNear(*copy, 0, 0, 0.9f));
}

bool RayHits(const Quarn3D_SimpleMesh& mesh, float x, float y) {
    for (const Quarn3D_FaceGroup* g : mesh.faceGroups) {
        BSPRay ray;
        ray.start = Vector3(x, y, 5);
        ray.end = Vector3(x, y, -5);
        if (g->Raycast(ray, mesh.positions.data())) return true;
    }
    return false;
}

// A model of plates under one root, held by the test so its meshes outlive
// the instances (one reference for the test, one the instance gives back).
struct PlateModel {
    Quarn3D_Database* model = new Quarn3D_Database("plate", 1.0f);
    Quarn3D_Node* root = new Quarn3D_Node(model, nullptr, "root");

    PlateModel() {
        model->SetRootNode(root);
        model->m_sphere.radius = 10.0f;
        model->AddRef();
        model->AddRef();
    }
    ~PlateModel() { model->Release(); }
    Quarn3D_Mesh* Plate(const char* name, Quarn3D_Node* parent = nullptr) {
        auto* plate = new Quarn3D_Mesh(model, parent ? parent : root, name);
        BuildHull(*plate);
        plate->BuildBuffers(Quarn3D_SimpleMesh::BUILD_ALL & ~Quarn3D_SimpleMesh::BUILD_GEOMETRY);
        return plate;
    }
};

TEST_F(HullDamageTest, TheInstanceDamageWalkCutsHolesIntoItsOwnCopy) {
    PlateModel m;
    Quarn3D_Mesh* plate = m.Plate("plate");
    {
        Quarn3D_Instance ship;
        ship.SetDatabase(m.model);
        ship.ApplyHullDamage({}, Vector3(-2, -2, 1), 1.0f, Vector3(0, 0, -1));
        ship.ApplyHullDamage({}, Vector3(2, 2, 1), 1.0f, Vector3(0, 0, -1));
        std::lock_guard<std::recursive_mutex> guard(plate->lock);
        const Quarn3D_SimpleMesh* copy = plate->FindInstanceCopy(&ship);
        ASSERT_NE(copy, nullptr);
        for (auto [x, y] : {std::pair{-2.0f, -2.0f}, std::pair{2.0f, 2.0f}}) {
            EXPECT_FALSE(RayHits(*copy, x, y));
            EXPECT_TRUE(RayHits(*plate, x, y));
        }
        EXPECT_TRUE(RayHits(*copy, 0.1f, 0.1f));
    }
    // The instance took its copy with it.
    EXPECT_TRUE(plate->instanceCopies.empty());
}

// The damage walk sees the model as drawn: a part that broke off and was
// hidden takes no hole, and the hull beside it still does.
TEST_F(HullDamageTest, HiddenComponentsTakeNoHoles) {
    PlateModel m;
    Quarn3D_Mesh* lost = m.Plate("wing_plate", new Quarn3D_Node(m.model, m.root, "wing"));
    Quarn3D_Mesh* hull = m.Plate("hull_plate");
    {
        Quarn3D_Instance ship;
        ship.SetDatabase(m.model);
        ship.HideNamedComponent("wing");
        ship.ApplyHullDamage({}, Vector3(-2, -2, 1), 1.0f, Vector3(0, 0, -1));
        std::lock_guard<std::recursive_mutex> guard(hull->lock);
        EXPECT_EQ(lost->FindInstanceCopy(&ship), nullptr);
        const Quarn3D_SimpleMesh* copy = hull->FindInstanceCopy(&ship);
        ASSERT_NE(copy, nullptr);
        EXPECT_FALSE(RayHits(*copy, -2.0f, -2.0f));
        // The scope is closed again: the part's nodes carry no hide flags.
        EXPECT_EQ(lost->GetFlags() & Quarn3D_Node::FLAG_HIDDEN, 0u);
    }
}

// A beam's scorch: one streak per hull mesh in the mesh's own frame, its
// width scaled with the instance; "in_" meshes take none; an extension
// carries the last id on.
TEST_F(HullDamageTest, StreaksRunOverEveryHullMeshAndExtend) {
    PlateModel m;
    Quarn3D_Mesh* hull = m.Plate("hull_plate");
    Quarn3D_Mesh* inner = m.Plate("IN_deck");
    Quarn3D_Mesh* lifted = m.Plate("upper_plate");
    lifted->GetLocalMatrixForWrite().SetRow(3, Vector3(0, 0, 2));
    {
        Quarn3D_Instance ship;
        ship.SetDatabase(m.model);
        ship.m_scale = Vector3(2, 2, 2);
        ship.m_flags |= Quarn3D_Instance::FLAG_SCALED;
        const int32_t id = ship.AddStreak(Vector3(-4, 0, 3), Vector3(4, 0, 3), 250.0f, 0.5f);
        EXPECT_EQ(id, 0);
        ship.ExtendStreak(id, Vector3(4, 4, 3));
        std::lock_guard<std::recursive_mutex> guard(hull->lock);
        EXPECT_EQ(inner->FindInstanceCopy(&ship), nullptr);
        for (Quarn3D_Mesh* m : {hull, lifted}) {
            const Quarn3D_SimpleMesh* copy = m->FindInstanceCopy(&ship);
            ASSERT_NE(copy, nullptr) << m->GetName();
            ASSERT_EQ(copy->damageStreaks.size(), 1u);
            const DamageStreak& streak = copy->damageStreaks[0];
            EXPECT_FLOAT_EQ(streak.width, 1.0f);
            EXPECT_FLOAT_EQ(streak.timeStamp, 250.0f);
            ASSERT_EQ(streak.points.size(), 3u);
            // Model space z = 3 is z = 1 in the lifted plate's frame.
            EXPECT_FLOAT_EQ(streak.points[0].z, m == lifted ? 1.0f : 3.0f);
            EXPECT_FLOAT_EQ(streak.points[2].y, 4.0f);
        }
        EXPECT_TRUE(hull->damageStreaks.empty());
    }
}

// A hit beside an earlier spot, or past the spot cap, cuts no hole: the copy
// and its spot list stay as they were.
TEST_F(HullDamageTest, ABlockedSpotCutsNoHole) {
    PlateModel m;
    Quarn3D_Mesh* plate = m.Plate("plate");
    const int savedCap = g_iMaxSpotCount;
    {
        Quarn3D_Instance ship;
        ship.SetDatabase(m.model);
        ship.ApplyHullDamage({}, Vector3(-2, -2, 1), 1.0f, Vector3(0, 0, -1));
        auto copyNow = [&] {
            std::lock_guard<std::recursive_mutex> guard(plate->lock);
            return plate->FindInstanceCopy(&ship);
        };
        const Quarn3D_SimpleMesh* first = copyNow();
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(first->damageSpots.size(), 1u);
        // On the same place: blocked by the spot already there.
        ship.ApplyHullDamage({}, Vector3(-2, -2, 1), 1.0f, Vector3(0, 0, -1));
        EXPECT_EQ(copyNow(), first);
        EXPECT_EQ(copyNow()->damageSpots.size(), 1u);
        // Far away but the list is full.
        g_iMaxSpotCount = 1;
        ship.ApplyHullDamage({}, Vector3(2, 2, 1), 1.0f, Vector3(0, 0, -1));
        EXPECT_EQ(copyNow(), first);
        std::lock_guard<std::recursive_mutex> guard(plate->lock);
        EXPECT_TRUE(RayHits(*first, 2.0f, 2.0f));
    }
    g_iMaxSpotCount = savedCap;
}

}  // namespace

namespace {

// Effect-cache calls by thread: the worker must make none.
struct EffectLog {
    static std::vector<std::pair<std::thread::id, std::string>>& Calls() {
        static std::vector<std::pair<std::thread::id, std::string>> calls;
        return calls;
    }
};

TEST_F(HullDamageTest, TheHoleJobLeavesEffectsToTheMainThread) {
    Quarn3D_MeshServices& s = Quarn3D_GetMeshServices();
    EffectLog::Calls().clear();
    s.effectName = [](Quarn3D_TextureMaterial*, const TextureSet&, uint32_t, bool tangents) {
        return tangents ? "bumped" : "plain";
    };
    s.acquireEffect = [](const char* name) {
        EffectLog::Calls().push_back({std::this_thread::get_id(), name});
        return reinterpret_cast<Quarn3D_Effect*>(std::strcmp(name, "bumped") == 0 ? 0x100 : 0x200);
    };
    s.releaseEffect = [](Quarn3D_Effect*& effect) {
        EffectLog::Calls().push_back({std::this_thread::get_id(), "release"});
        effect = nullptr;
    };
    s.computeTangentFrames = [](Quarn3D_FaceGroup& g, const Vector3*, int, const Vector3*, int,
                                const Vector2*, int) { g.tangentFrames.resize(g.corners.size()); };
    Quarn3D_LightingMaterial lit(nullptr, "HoleJobLit");
    for (Quarn3D_FaceGroup* g : hull.faceGroups) g->SetLightingMaterial(&lit);
    EffectLog::Calls().clear();

    MeshDamager* job = Quarn3D_CreateMeshDamager(instance, &hull, Vector3(0, 0, 1), 1.0f);
    for (int i = 0; i < 2000 && !job->IsDone(); ++i) plat::Sleep(1);
    ASSERT_TRUE(job->IsDone());
    EXPECT_TRUE(EffectLog::Calls().empty());
    {
        std::lock_guard<std::recursive_mutex> guard(hull.lock);
        const Quarn3D_SimpleMesh* copy = hull.FindInstanceCopy(instance);
        ASSERT_NE(copy, nullptr);
        ASSERT_FALSE(copy->faceGroups.empty());
        for (const Quarn3D_FaceGroup* g : copy->faceGroups) EXPECT_TRUE(g->IsEffectStale());
    }
    job->Collect();
    delete job;
    std::lock_guard<std::recursive_mutex> guard(hull.lock);
    const Quarn3D_SimpleMesh* copy = hull.FindInstanceCopy(instance);
    for (const Quarn3D_FaceGroup* g : copy->faceGroups) {
        EXPECT_FALSE(g->IsEffectStale());
        EXPECT_EQ(g->GetEffect(), reinterpret_cast<Quarn3D_Effect*>(0x100));  // chosen for its tangents
    }
    ASSERT_FALSE(EffectLog::Calls().empty());
    for (const auto& [thread, what] : EffectLog::Calls())
        EXPECT_EQ(thread, std::this_thread::get_id()) << what;
    for (Quarn3D_FaceGroup* g : hull.faceGroups) g->AssignMaterials(nullptr, nullptr);
    for (Quarn3D_FaceGroup* g : copy->faceGroups) g->AssignMaterials(nullptr, nullptr);
}

}  // namespace
