// Damage decals of one instance: scorch and burn marks cut as real geometry
// from the model's meshes inside a box of four planes, kept in the
// instance's own database and linked under the meshes they lie on while the
// instance draws. Decals are numbered; the sets hang in 64 buckets by id.
// Threads: the main thread. State: presentation only.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/Plane.h"
#include "scene/Quarn3D_Database.h"

class Quarn3D_LightingMaterial;
class Quarn3D_Node;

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
    // are given or the material is no decal material of "Global".
    int32_t AddDecal(Quarn3D_Database* model, const char* materialName, Quarn3D_LightingMaterial* lighting,
                     const Plane* planes, int planeCount, const Vector3& direction, float startTime);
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
    // Decal meshes and the target mesh each hangs under.
    std::vector<std::pair<Quarn3D_Node*, Quarn3D_Node*>> m_targets;
};
