// Damage decals of one instance: scorch and burn marks cut as real geometry
// from the model's meshes inside a box of four planes, kept in the
// instance's own database and linked under the meshes they lie on while the
// instance draws. Decals are numbered; the sets hang in 64 buckets by id.
// Threads: the main thread. State: presentation only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Plane.h"
#include "scene/Quarn3D_Animation.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Mesh.h"

class Quarn3D_LightingMaterial;
class Quarn3D_Node;

// A decal: the target mesh's faces inside a decal box, in the target's
// frame. Its parent names the target even while it is not linked under it.
class Quarn3D_DecalMesh : public Quarn3D_Mesh {
public:
    Quarn3D_DecalMesh(Quarn3D_Database* database, Quarn3D_Node* target);

    // Runs the animation references from the decal's start time, then draws.
    void Render() override;
    // What the target answers.
    bool HasDepthSortedGeometry() override;
    void AddAnimationReference(Quarn3D_AnimationData* data, void* target);
    Quarn3D_Node* GetTarget() const { return m_target; }
    // The parent pointer names the target again after a detach.
    void PointAtTarget() { m_parent = m_target; }

    float m_startTime = 0.0f;
    std::vector<Quarn3D_AnimationChannelReference> m_references;

private:
    Quarn3D_Node* m_target;
};

class Quarn3D_DecalDatabase : public Quarn3D_Database {
public:
    static constexpr int kBuckets = 64;

    struct DecalSet {
        std::vector<Quarn3D_Node*> meshes;  // not owned: elements of the database
        int32_t id = 0;
        DecalSet* next = nullptr;
    };

    explicit Quarn3D_DecalDatabase(const char* name);
    ~Quarn3D_DecalDatabase() override;

    // The new decal's id, or -1 (with a warning) when fewer than four planes
    // are given or the material is no decal material of "Global". Without a
    // lighting material a decal takes its mesh's first one.
    int32_t AddDecal(Quarn3D_Database* model, const char* materialName, Quarn3D_LightingMaterial* lighting,
                     const Plane* planes, int planeCount, const Vector3& direction, float startTime);
    // The target's faces inside the box (planes n . p + d >= 0 inside, 0
    // facing 2 and 1 facing 3) that face the direction; null when none do.
    Quarn3D_DecalMesh* BuildDecalMesh(Quarn3D_Node* target, const Plane* planes, const Vector3& direction);
    // Every decal mesh joins the children of its target mesh, and leaves again.
    void AttachDecals();
    void DetachDecals();

    const DecalSet* GetBucket(int index) const {
        return index >= 0 && index < kBuckets ? m_buckets[index] : nullptr;
    }
    const DecalSet* FindSet(int32_t id) const;
    int32_t GetNextId() const { return m_nextId; }

private:
    DecalSet* m_buckets[kBuckets] = {};
    int32_t m_nextId = 0;
};
