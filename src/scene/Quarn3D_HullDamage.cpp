/*
 * Cuts holes into hull meshes with a spiky solid and builds the square caps that close a cut. One
 * template mesh is scaled and moved into pooled copies; a copy is acquired, turned into a plane
 * BSP and released, and the target mesh is clipped against that BSP into a new copy for the
 * instance. The cut can run directly or as a job on the scheduler's worker, after which the owner
 * collects the job so that the copy picks its effects. Initialisation comes first: without a
 * template no cutter is handed out and a hole request changes nothing.
 */
#include "scene/Quarn3D_HullDamage.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/PlatTime.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Texture.h"
#include "render/Quarn3D_TextureMaterial.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_FaceGroup.h"
#include "scene/Quarn3D_Mesh.h"
#include "scene/Quarn3D_MeshServices.h"
#include "scene/Quarn3D_Node.h"
#include "scene/Quarn3D_PlaneClip.h"
#include "scene/Quarn3D_SceneLink.h"
#include "scene/Quarn3D_SimpleMesh.h"
#include "scene/Quarn3D_WingedEdgeMesh.h"

namespace {

// A mesh made by the pool sits in free while idle and in inUse while lent out. The template is
// only pointed at, and shutdown clears that pointer without deleting it; the interior group is
// owned here and deleted.
struct SpikesPool {
    std::mutex lock;
    Quarn3D_SimpleMesh* spikesTemplate = nullptr;
    float textureScale = 10.0f;
    std::vector<Quarn3D_SimpleMesh*> free;
    std::vector<Quarn3D_SimpleMesh*> inUse;
    Quarn3D_FaceGroup* interior = nullptr;
};

SpikesPool& Pool() {
    static SpikesPool pool;
    return pool;
}

}  // namespace

AsynchScheduler& Quarn3D_GetChunkScheduler() {
    static AsynchScheduler scheduler;
    // Started on first use, and again after the chunk manager stopped it.
    static std::mutex startLock;
    if (scheduler.IsStopped()) {
        std::lock_guard<std::mutex> guard(startLock);
        scheduler.Start(2, 0, false);
    }
    return scheduler;
}

void Quarn3D_InitHullDamageWithTemplate(Quarn3D_SimpleMesh* spikesTemplate) {
    SpikesPool& pool = Pool();
    Quarn3D_MeshServices& s = Quarn3D_GetMeshServices();
    // Texture materials of the "Global" database are kept under a null one.
    Quarn3D_TextureMaterial* interiorMaterial =
        s.findTextureMaterial ? s.findTextureMaterial(nullptr, "damageInterior") : nullptr;
    // Opening the module again replaces the group, so a pointer obtained earlier from
    // Quarn3D_GetDamageInteriorFaceGroup dangles after this line.
    delete pool.interior;
    pool.interior = new Quarn3D_FaceGroup();
    pool.interior->SetTextureMaterial(interiorMaterial);
    pool.interior->SetLightingMaterial(s.defaultLightingMaterial);
    pool.spikesTemplate = spikesTemplate;
    pool.textureScale = 10.0f;
    if (spikesTemplate) {
        // The cutter must be a closed solid: faces that repeat their corner
        // positions are joined, or convexifying would leave it out and no
        // hole or crater would be cut.
        spikesTemplate->Weld(0.0001f, 0.0001f, 0.0001f);
        // A model's mesh may come without its own sphere; the placement
        // scales by it.
        if (!(spikesTemplate->boundingSphere.radius > 0.0f)) spikesTemplate->ComputeBounds();
        // This is the template's diameter: a radius of 20 gives 40. It must follow ComputeBounds,
        // which can supply a missing radius.
        pool.textureScale = 2.0f * spikesTemplate->boundingSphere.radius;
        // Every surface cut out of the spikes carries the interior material.
        for (Quarn3D_FaceGroup* g : spikesTemplate->faceGroups) {
            g->SetTextureMaterial(interiorMaterial);
            g->SetLightingMaterial(s.defaultLightingMaterial);
        }
    }
}

void Quarn3D_InitHullDamage() {
    Quarn3D_SimpleMesh* spikes = nullptr;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (Quarn3D_Database* db = engine ? engine->AcquireDatabase("damagespikes", 1.0f) : nullptr) {
        Quarn3D_DatabaseLock guard;
        for (Quarn3D_Node* n = db->GetFirstNode(); n && !spikes; n = db->GetNextNode(n))
            if (n->IsMesh()) spikes = dynamic_cast<Quarn3D_Mesh*>(n);
    }
    // Without its texture material a cut surface chooses no effect and is
    // never drawn; an opaque one like "default".
    if (!Quarn3D_FindTextureMaterial(nullptr, "damageInterior"))
        new Quarn3D_TextureMaterial(nullptr, "damageInterior", 3, 0.0f, 3, 2, 2, 1, 0);
    // The call looks up the interior material by name, so the material has to be registered before
    // it.
    Quarn3D_InitHullDamageWithTemplate(spikes);
    // Kept through usage-group unloads: every cut surface shows it.
    if (Quarn3D_Texture* t = Quarn3D_FindOrCreateTexture(nullptr, "chunkdamageinterior",
                                                         Quarn3D_GetMeshServices().defaultTextureLoadFlags)) {
        t->Request(1);
        t->m_pinned = 1;
        if (Quarn3D_FaceGroup* interior = Pool().interior) {
            interior->textures.diffuse = t;
            interior->RefreshEffect(false);
        }
    }
}

void Quarn3D_ShutdownHullDamage() {
    SpikesPool& pool = Pool();
    std::lock_guard<std::mutex> guard(pool.lock);
    pool.inUse.clear();
    pool.inUse.shrink_to_fit();
    for (Quarn3D_SimpleMesh* m : pool.free) delete m;
    pool.free.clear();
    pool.free.shrink_to_fit();
    delete pool.interior;
    pool.interior = nullptr;
    pool.spikesTemplate = nullptr;
    pool.textureScale = 10.0f;
}

Quarn3D_FaceGroup* Quarn3D_GetDamageInteriorFaceGroup() { return Pool().interior; }

float Quarn3D_GetDamageSpikesTextureScale() { return Pool().textureScale; }

// Takes an idle copy if there is one and clones the template otherwise, then rewrites it from the
// template's own data. Nothing is scaled from the copy's previous placement, so errors do not add
// up over repeated use.
Quarn3D_SimpleMesh* Quarn3D_AcquireDamageSpikes(const Vector3& point, float radius, float textureScale) {
    SpikesPool& pool = Pool();
    std::lock_guard<std::mutex> guard(pool.lock);
    const Quarn3D_SimpleMesh* t = pool.spikesTemplate;
    if (!t || t->boundingSphere.radius <= 0.0f) return nullptr;
    Quarn3D_SimpleMesh* m;
    if (!pool.free.empty()) {
        m = pool.free.front();
        pool.free.erase(pool.free.begin());
    } else {
        m = t->Clone();
    }
    pool.inUse.push_back(m);
    // With a template sphere of radius 20 centred at (4, 0, 0) and a wanted radius of 5, k is 0.25
    // and the offset is point minus (1, 0, 0). The template's centre thus lands on point, which is
    // why the sphere can be set below without being measured.
    const float k = radius / t->boundingSphere.radius;
    const Vector3 offset = point - t->boundingSphere.centre * k;
    m->positions.resize(t->positions.size());
    for (size_t i = 0; i < t->positions.size(); ++i) m->positions[i] = offset + t->positions[i] * k;
    // The pool scale is twice the template's radius, so this comes to 2 * radius / textureScale:
    // for radius 5 and textureScale 10, 0.25 * 40 / 10 = 1.
    const float uvScale = k * pool.textureScale / textureScale;
    m->texCoords.resize(t->texCoords.size());
    for (size_t i = 0; i < t->texCoords.size(); ++i)
        m->texCoords[i] = Vector2(t->texCoords[i].x * uvScale, t->texCoords[i].y * uvScale);
    m->boundingSphere.centre = point;
    m->boundingSphere.radius = radius;
    for (Quarn3D_FaceGroup* g : m->faceGroups) g->ComputeFacePlanes(m->positions.data(), true);
    if (!m->positions.empty()) {
        m->boundsMin = m->boundsMax = m->positions[0];
        for (const Vector3& p : m->positions) {
            m->boundsMin = Vector3(std::min(m->boundsMin.x, p.x), std::min(m->boundsMin.y, p.y),
                                   std::min(m->boundsMin.z, p.z));
            m->boundsMax = Vector3(std::max(m->boundsMax.x, p.x), std::max(m->boundsMax.y, p.y),
                                   std::max(m->boundsMax.z, p.z));
        }
    }
    return m;
}

void Quarn3D_ReleaseDamageSpikes(Quarn3D_SimpleMesh* mesh) {
    SpikesPool& pool = Pool();
    std::lock_guard<std::mutex> guard(pool.lock);
    auto it = std::find(pool.inUse.begin(), pool.inUse.end(), mesh);
    // A mesh that is not on loan, for example one released twice, is ignored, so it cannot enter
    // the free list a second time.
    if (it == pool.inUse.end()) return;
    pool.inUse.erase(it);
    pool.free.push_back(mesh);
}

void Quarn3D_BuildCapQuad(Quarn3D_SimpleMesh& mesh, const Vector3& n, const Vector3& c, float a, float b,
                          const Quarn3D_FaceGroup* group) {
    const double x2 = double(n.x) * n.x, y2 = double(n.y) * n.y, z2 = double(n.z) * n.z;
    // Picks an axis along which n has its smallest component, so the cross product cannot vanish
    // for a unit normal. For n = (0, 0, 1) both tests fail and the x axis is used, giving t1 = (0,
    // -a, 0) and t2 = (a, 0, 0).
    const Vector3 e = z2 < std::min(y2, x2) ? Vector3(0, 0, 1)
                      : y2 < x2             ? Vector3(0, 1, 0)
                                            : Vector3(1, 0, 0);
    const Vector3 t1 = Vector3Normalized(Vector3Cross(e, n)) * a;
    const Vector3 t2 = Vector3Normalized(Vector3Cross(n, t1)) * a;
    const int32_t p0 = int32_t(mesh.positions.size()), n0 = int32_t(mesh.normals.size()),
                  uv0 = int32_t(mesh.texCoords.size());
    mesh.positions.push_back(c + t1 + t2);
    mesh.positions.push_back(c + t1 - t2);
    mesh.positions.push_back(c - t1 + t2);
    mesh.positions.push_back(c - t1 - t2);
    mesh.normals.push_back(n);
    // With a = 10 and b = 5 the coordinates run from -2 to 2, so b is the length covered by one
    // texture unit.
    const float N = a / b;
    mesh.texCoords.push_back(Vector2(N, N));
    mesh.texCoords.push_back(Vector2(N, -N));
    mesh.texCoords.push_back(Vector2(-N, N));
    mesh.texCoords.push_back(Vector2(-N, -N));
    const Quarn3D_FaceGroup* from = group ? group : Pool().interior;
    Quarn3D_FaceGroup* g = from ? Quarn3D_FaceGroup::CopyMaterialsFrom(*from) : new Quarn3D_FaceGroup();
    for (int32_t k = 0; k < 4; ++k) g->corners.push_back({p0 + k, n0, uv0 + k});
    for (const auto& f : {std::array<int32_t, 3>{0, 1, 3}, std::array<int32_t, 3>{0, 3, 2}}) {
        Quarn3D_FaceGroup::Face face{};
        face.c[0] = f[0];
        face.c[1] = f[1];
        face.c[2] = f[2];
        g->faces.push_back(face);
    }
    mesh.faceGroups.push_back(g);
}

void Quarn3D_CutHullHole(Quarn3D_Instance* instance, Quarn3D_SimpleMesh* mesh, const Vector3& point,
                         float radius) {
    // Passing the radius as the texture scale too makes the texture factor 2 for every hole size.
    Quarn3D_SimpleMesh* spikes = Quarn3D_AcquireDamageSpikes(point, radius, radius);
    if (!spikes) return;
    Quarn3D_ClipBox box{};
    // The box starts inverted, minima in slots 0 to 2 and maxima in 3 to 5, so the first point
    // sets all six values.
    box.v[0] = box.v[1] = box.v[2] = 1e30f;
    box.v[3] = box.v[4] = box.v[5] = -1e30f;
    for (const Vector3& p : spikes->positions) {
        const float c[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) {
            box.v[k] = std::min(box.v[k], c[k]);
            box.v[k + 3] = std::max(box.v[k + 3], c[k]);
        }
    }
    std::unique_ptr<Quarn3D_PlaneBSP_Imp> bsp(Quarn3D_ConvexifyMesh(*spikes, true));
    // The spikes go back before the mesh lock is taken, so this function never holds the pool lock
    // and the mesh lock together.
    Quarn3D_ReleaseDamageSpikes(spikes);
    auto* cut = new Quarn3D_SimpleMesh;
    {
        // The copy is read under the mesh's lock: the main thread may remove
        // it or add streaks to it meanwhile.
        std::lock_guard<std::recursive_mutex> guard(mesh->lock);
        const Quarn3D_SimpleMesh* copy = mesh->FindInstanceCopy(instance);
        const Quarn3D_SimpleMesh& source = copy ? *copy : *mesh;
        cut->CopyLayoutFrom(source);
        cut->flags = source.flags | Quarn3D_SimpleMesh::FLAG_TANGENTS;
        Quarn3D_ClipMeshByBSP(source, *bsp, nullptr, cut, false, &box);
        cut->RemoveEmptyFaceGroups();
        cut->BuildBuffers(Quarn3D_SimpleMesh::BUILD_ALL);
        // The copy carries tangent frames now, so its groups choose their
        // effects again (deferred to the owner thread on the worker).
        for (Quarn3D_FaceGroup* g : cut->faceGroups) g->RefreshEffect(g->HasTangents());
        cut->CopyDamageFrom(source);
    }
    cut->AddDamageSpot(point.x, point.y, point.z, radius);
    std::lock_guard<std::recursive_mutex> guard(mesh->lock);
    // The source may be this very copy, so it can be removed only once the clip has finished
    // reading it. Removal and registration share one hold of the lock, so a thread that takes the
    // lock does not find the instance between the two.
    mesh->RemoveInstanceCopy(instance);
    mesh->AddInstanceCopy(cut, instance);
}

MeshDamager::MeshDamager(Quarn3D_Instance* instance_, Quarn3D_SimpleMesh* mesh_, const Vector3& point_,
                         float radius_)
    : instance(instance_), mesh(mesh_), point(point_), radius(radius_) {}

// When Remove returns false the worker is taken to have the job already, and the destructor blocks
// until End sets done. Deleting a job can therefore last as long as the rest of the cut.
MeshDamager::~MeshDamager() {
    if (IsDone()) return;
    if (Quarn3D_GetChunkScheduler().Remove(this)) return;
    while (!IsDone()) plat::Sleep(10);
}

void MeshDamager::Run(float) {
    // No effect-cache work here: the main thread picks the copy's effects
    // when it collects the job.
    Quarn3D_DeferredEffectsScope deferred;
    Quarn3D_CutHullHole(instance, mesh, point, radius);
}

void MeshDamager::Collect() {
    std::lock_guard<std::recursive_mutex> guard(mesh->lock);
    if (Quarn3D_SimpleMesh* copy = mesh->FindInstanceCopy(instance)) copy->RefreshStaleEffects();
}

// The worker calls End after Run: done is set there, as its last touch of the
// job, so that a destructor waiting for it never frees a job still in use.
void MeshDamager::End() { done.store(1, std::memory_order_release); }

MeshDamager* Quarn3D_CreateMeshDamager(Quarn3D_Instance* instance, Quarn3D_SimpleMesh* mesh,
                                       const Vector3& point, float radius) {
    auto* job = new MeshDamager(instance, mesh, point, radius);
    // The worker may start at once, so the job must be complete before it is scheduled, and it may
    // already be done when the caller receives it.
    Quarn3D_GetChunkScheduler().Schedule(job, 0.0f);
    return job;
}
