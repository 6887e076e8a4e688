// Hull damage geometry: the spiky cutter that punches holes into hulls and
// craters into chunks, the damage-interior face group of every cut surface,
// the cap square that closes a chunk cut, and the job that cuts a hull hole
// on the chunk scheduler's worker.
// Threads: the spikes pool is shared by the main thread and the chunk
// worker under its own lock; a hole job swaps the instance's copy under the
// shared mesh's lock. State: presentation only.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/Vector3.h"
#include "services/AsynchScheduler.h"

class Quarn3D_SimpleMesh;
class Quarn3D_FaceGroup;
class Quarn3D_Instance;

// The worker that runs hull-fracture requests and hole jobs (started on
// first use).
AsynchScheduler& Quarn3D_GetChunkScheduler();

// Opens the module: the interior face group, and the "damagespikes" model's
// first mesh as the spikes template when the model has one.
void Quarn3D_InitHullDamage();
// The same with a given template (null: no template).
void Quarn3D_InitHullDamageWithTemplate(Quarn3D_SimpleMesh* spikesTemplate);
void Quarn3D_ShutdownHullDamage();
Quarn3D_FaceGroup* Quarn3D_GetDamageInteriorFaceGroup();
// 2 x the template's bounding radius, 10 without one.
float Quarn3D_GetDamageSpikesTextureScale();

// A spikes copy placed at point with radius and its texture coordinates
// scaled by 2 r / textureScale; null without a template. The caller owns it
// until Release.
Quarn3D_SimpleMesh* Quarn3D_AcquireDamageSpikes(const Vector3& point, float radius, float textureScale);
void Quarn3D_ReleaseDamageSpikes(Quarn3D_SimpleMesh* mesh);

// A square of half-size a facing n at c, texture coordinates spanning
// +-a / b, in a new group made from group (null: the interior group).
void Quarn3D_BuildCapQuad(Quarn3D_SimpleMesh& mesh, const Vector3& n, const Vector3& c, float a, float b,
                          const Quarn3D_FaceGroup* group);

// Cuts a hole at point (mesh frame) into the instance's copy of mesh (the
// mesh itself when it has none) and registers the result as its copy, with
// a damage spot around the hole. Nothing without a spikes template.
void Quarn3D_CutHullHole(Quarn3D_Instance* instance, Quarn3D_SimpleMesh* mesh, const Vector3& point,
                         float radius);

class MeshDamager : public AsynchRequest {
public:
    MeshDamager(Quarn3D_Instance* instance, Quarn3D_SimpleMesh* mesh, const Vector3& point, float radius);
    // A queued job is taken off the queue unrun; a running one is awaited.
    ~MeshDamager() override;
    void Run(float elapsed) override;
    void End() override;
    bool IsDone() const { return done.load(std::memory_order_acquire) != 0; }
    // On the owner thread once done: the new copy chooses its effects.
    void Collect();

    Quarn3D_Instance* instance;
    Quarn3D_SimpleMesh* mesh;
    std::atomic<uint8_t> done{0};
    Vector3 point;
    float radius;
};

// A new damager queued on the chunk scheduler with delay 0; the instance
// keeps it.
MeshDamager* Quarn3D_CreateMeshDamager(Quarn3D_Instance* instance, Quarn3D_SimpleMesh* mesh,
                                       const Vector3& point, float radius);
