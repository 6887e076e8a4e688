// The axis-aligned tree: a spatial index over a fixed set of objects (the
// faces of a face group, scene instances, or spheres) whose split planes
// halve the cells of a 256 x 256 x 256 lattice over the root box. Built once,
// stored with face groups in model files, and asked for ray hits, sphere
// touches and the faces near a point or a segment.
// Threads: builders serialise on one tree-build lock (the pool's lock inside
// it); a built tree is immutable and its queries take no lock.
// State: face trees are simulation state (the simulation casts rays against
// models): lattice arithmetic is integer, the walks use plain float
// arithmetic, and nothing depends on pointer values.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Vector3.h"

class Quarn3D_Stream;
class Quarn3D_FaceGroup;
class Quarn3D_Instance;

// Configuration variables (sim-affecting).
extern int g_triBSPMaxObjs;
extern int g_triBSPRefineFactor;
extern int g_instanceBSPMaxObjs;
extern int g_blobBSPMaxObjs;
extern int g_instanceBSPRefineFactor;

// The query record of ray casts against trees, instances and nodes.
struct BSPRay {
    enum : uint32_t { FLAG_NEAREST = 0x1 };
    Vector3 start;
    Vector3 end;
    uint32_t flags = 0;
    // In: the largest fraction of start->end still of interest; out: the hit's.
    float bestFraction = 1.0f;
    Vector3 hitNormal;
};

// One node: 8 bytes, the same in memory and in files.
struct BSPNode {
    static constexpr uint32_t kMaxCount = 1023;
    static constexpr uint32_t kNoObjects = 0x3FFFFF;
    uint16_t lower = 0;
    uint16_t upper = 0;
    uint32_t word = 0;
    uint32_t Count() const { return word & 0x3FFu; }
    uint32_t First() const { return word >> 10; }
};
static_assert(sizeof(BSPNode) == 8, "a tree node is 8 bytes in files");

// The lattice cell of a node: minimum coordinates and the level 4k + a.
struct BSPCell {
    static constexpr uint8_t kMaxLevel = 30;
    uint8_t x = 0, y = 0, z = 0, level = 0;
    int Axis() const { return level & 3; }
    int Extent(int axis) const;
    int Min(int axis) const { return axis == 0 ? x : axis == 1 ? y : z; }
    BSPCell Lower() const;
    BSPCell Upper() const;
    uint32_t Volume() const { return uint32_t(Extent(0)) * uint32_t(Extent(1)) * uint32_t(Extent(2)); }
};

// An object's box on the lattice (maximum inclusive).
struct BSPBox {
    uint8_t min[3];
    uint8_t max[3];
};

// The object tests of a ray query.
class BSPRaycastCallback {
public:
    virtual ~BSPRaycastCallback() = default;
    // True when one of the listed objects was hit.
    virtual bool TestObjects(BSPRay& ray, int count, const uint16_t* objectIndices) = 0;
};

class FaceGroupRaycastCallback : public BSPRaycastCallback {
public:
    FaceGroupRaycastCallback(const Quarn3D_FaceGroup& group, const Vector3* positions)
        : m_group(group), m_positions(positions) {}
    bool TestObjects(BSPRay& ray, int count, const uint16_t* objectIndices) override;

private:
    const Quarn3D_FaceGroup& m_group;
    const Vector3* m_positions;
};

// What an instance tree needs of the instances (the instance module fills
// these): the world bounding sphere (centre through the placement, radius
// unscaled) and the segment test up to a fraction.
struct Quarn3D_InstanceTreeHooks {
    bool (*worldSphere)(Quarn3D_Instance* instance, Vector3* centre, float* radius) = nullptr;
    bool (*raycastSegment)(Quarn3D_Instance* instance, BSPRay& ray) = nullptr;
};
void Quarn3D_SetInstanceTreeHooks(const Quarn3D_InstanceTreeHooks& hooks);

// Each instance is tested once per query, however many nodes list it.
class InstanceListRaycastCallback : public BSPRaycastCallback {
public:
    InstanceListRaycastCallback(Quarn3D_Instance* const* instances, int count);
    bool TestObjects(BSPRay& ray, int count, const uint16_t* objectIndices) override;

private:
    Quarn3D_Instance* const* m_instances;
    std::vector<uint8_t> m_visited;
};

// The squared triangle distances of the face collection queries (the
// rendering engine's distance queries; installed by it). Triangles are a
// corner and the two edge vectors from it.
struct Quarn3D_TriangleDistanceHooks {
    float (*pointTriangle)(const Vector3& point, const Vector3& origin, const Vector3& edge0,
                           const Vector3& edge1, float* s, float* t) = nullptr;
    float (*segmentTriangle)(const Vector3& start, const Vector3& direction, const Vector3& origin,
                             const Vector3& edge0, const Vector3& edge1) = nullptr;
};
void Quarn3D_SetTriangleDistanceHooks(const Quarn3D_TriangleDistanceHooks& hooks);

class Quarn3D_AxisAlignedBSP {
public:
    Vector3 rootMin;
    Vector3 rootMax;
    std::vector<BSPNode> nodes;  // node k is nodes[k - 1]
    std::vector<uint16_t> objectIndices;
    uint16_t root = 0;

    static void Free(Quarn3D_AxisAlignedBSP* tree);

    void Write(Quarn3D_Stream& stream) const;
    bool Raycast(BSPRay& ray, BSPRaycastCallback& callback) const;
    // spheres: radius, centre x, y, z per sphere.
    bool SphereTouchesAny(const float* spheres, const Vector3& centre, float radius) const;
    void CollectFacesInSphere(std::vector<int>& out, const Quarn3D_FaceGroup& group, const Vector3* positions,
                              const Vector3& centre, float radius) const;
    void CollectFacesNearSegment(std::vector<int>& out, const Quarn3D_FaceGroup& group,
                                 const Vector3* positions, const Vector3& a, const Vector3& b,
                                 float radius) const;
    // Builds over the global lattice boxes; false (with an error line) when
    // the node format cannot hold the tree.
    bool Build(int objectCount, int maxObjs, int refineFactor);

    // The cell's world box.
    void CellBox(const BSPCell& cell, Vector3& lo, Vector3& hi) const;

private:
    friend Quarn3D_AxisAlignedBSP* ReadAxisAlignedBSP(Quarn3D_Stream& stream, int objectLimit);
    uint16_t BuildNode(std::vector<uint16_t>& list, const BSPCell& cell);
    bool WalkRay(const BSPCell& cell, uint32_t node, BSPRay& ray, const Vector3& entry, const Vector3& exit,
                 BSPRaycastCallback& callback) const;
    bool WalkSphere(const BSPCell& cell, uint32_t node, const float* spheres, const Vector3& centre,
                    float radius) const;
    template <class Test, class Overlap>
    void WalkCollect(const BSPCell& cell, uint32_t node, std::vector<int>& out, Test& test,
                     Overlap& overlap) const;

    int m_maxObjs = 0;
    int m_refineFactor = 0;
    bool m_buildFailed = false;
};

// Null when no tree object can be had or the node format cannot hold it.
Quarn3D_AxisAlignedBSP* BuildFaceTree(const Quarn3D_FaceGroup& group, const Vector3* positions,
                                      int positionCount);
// Null for an empty list.
Quarn3D_AxisAlignedBSP* BuildInstanceTree(Quarn3D_Instance* const* instances, int count);
// spheres: radius, centre x, y, z per sphere; null for none.
Quarn3D_AxisAlignedBSP* BuildSphereTree(const float* spheres, int count);
// A tree record. Refused (null, error line) when cut off or when a child,
// an object list or the root lies outside the record, or an object index is
// not below objectLimit (negative: not checked).
Quarn3D_AxisAlignedBSP* ReadAxisAlignedBSP(Quarn3D_Stream& stream, int objectLimit = -1);
bool RaycastFaceGroupTree(const Quarn3D_AxisAlignedBSP* tree, BSPRay& ray, const Quarn3D_FaceGroup& group,
                          const Vector3* positions);
bool RaycastInstanceTree(const Quarn3D_AxisAlignedBSP* tree, BSPRay& ray, Quarn3D_Instance* const* instances,
                         int count);
void ScaleBox(Vector3& boxMin, Vector3& boxMax, float x, float y, float z);
// Exit path: frees the pool's storage and empties its free list.
void ReleaseBSPPool();

// Box tests of the queries (inclusive).
int OutcodeOfPoint(const Vector3& p, const Vector3& boxMin, const Vector3& boxMax);
bool SphereOverlapsBox(const Vector3& centre, float radius, const Vector3& boxMin, const Vector3& boxMax);
bool BoxesOverlap(const Vector3& aMin, const Vector3& aMax, const Vector3& bMin, const Vector3& bMax);
