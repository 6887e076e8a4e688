// Convexifying closed triangle meshes into a plane BSP whose leaves are
// convex solid cells, so that cuts through hulls and chunks know which side
// is solid. Each connected component becomes a winged-edge sub-mesh that is
// split by its face planes until no reflex edge is left.
// Threads: whichever thread calls it (chunk generation on the main thread,
// damage jobs on the chunk worker); it touches only its arguments and the
// log. State: presentation only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/LLog.h"
#include "scene/Quarn3D_PlaneClip.h"
#include "core/Vector3.h"

class Quarn3D_SimpleMesh;
class Quarn3D_FaceGroup;

extern LogSource LOG_CHUNKDB;

// Node references: r >= 0 interior node r, r < 0 leaf ~r, kNone empty space.
// A leaf is the solid inside all of its planes; the solid of a BSP is the
// union of the trees chained through the roots' next links.
class Quarn3D_PlaneBSP {
public:
    static constexpr int32_t kNone = 2147483647;

    virtual int32_t GetRoot() const = 0;
    virtual int32_t GetNextRoot(int32_t node) const = 0;
    virtual int32_t GetNegativeChild(int32_t node) const = 0;
    virtual int32_t GetPositiveChild(int32_t node) const = 0;
    // The interior node's one plane index, or the leaf's references.
    virtual const int32_t* GetPlanes(int32_t node, int& count) const = 0;
    virtual const std::vector<Quarn3D_PlaneD>& GetPlaneArray() const = 0;
    // Two new BSPs owned by the caller: the solid on the <= 0 side of the
    // plane, and on the > 0 side.
    virtual void Split(const Quarn3D_PlaneD& plane, Quarn3D_PlaneBSP*& negative,
                       Quarn3D_PlaneBSP*& positive) const = 0;
    virtual ~Quarn3D_PlaneBSP() = default;
};

class Quarn3D_PlaneBSP_Imp : public Quarn3D_PlaneBSP {
public:
    struct Node {
        int32_t plane;
        int32_t negative;
        int32_t positive;
        int32_t nextRoot;
    };
    struct Leaf {
        int32_t planeCount;
        int32_t nextRoot;
        int32_t first;
    };

    explicit Quarn3D_PlaneBSP_Imp(std::vector<Quarn3D_PlaneD> planes = {}) : m_planes(std::move(planes)) {}

    int32_t GetRoot() const override { return m_root; }
    int32_t GetNextRoot(int32_t node) const override;
    int32_t GetNegativeChild(int32_t node) const override;
    int32_t GetPositiveChild(int32_t node) const override;
    const int32_t* GetPlanes(int32_t node, int& count) const override;
    const std::vector<Quarn3D_PlaneD>& GetPlaneArray() const override { return m_planes; }
    void Split(const Quarn3D_PlaneD& plane, Quarn3D_PlaneBSP*& negative,
               Quarn3D_PlaneBSP*& positive) const override;

    // kNone when both children are kNone.
    int32_t AddNode(int32_t plane, int32_t negative, int32_t positive);
    int32_t AddLeaf(const std::vector<int32_t>& planeReferences);
    void SetRoot(int32_t root) { m_root = root; }
    void SetNextRoot(int32_t node, int32_t next);
    int NodeCount() const { return int(m_nodes.size()); }
    int LeafCount() const { return int(m_leaves.size()); }

private:
    int32_t m_root = kNone;
    std::vector<Node> m_nodes;
    std::vector<Leaf> m_leaves;
    std::vector<Quarn3D_PlaneD> m_planes;
    std::vector<int32_t> m_leafPlanes;
};

struct Quarn3D_Vector3D {
    double x, y, z;
};

// A sub-mesh of a convexification, its faces polygons over the shared
// double vertex array.
class Quarn3D_WEMesh {
public:
    virtual void AddFace(int32_t plane, const std::vector<int32_t>& loop,
                         const std::vector<Quarn3D_Vector3D>& vertices) = 0;

protected:
    ~Quarn3D_WEMesh() = default;
};

class Quarn3D_WEMesh_Imp : public Quarn3D_WEMesh {
public:
    struct Edge {
        int32_t from, to;
        int32_t forwardFace, backwardFace;
        uint8_t notch;
    };
    struct Face {
        std::vector<int32_t> edges;  // signed: ~i walks edge i backwards
        int32_t plane;
    };

    Quarn3D_WEMesh_Imp(const std::vector<Quarn3D_PlaneD>* planes, const float box[6]);
    virtual ~Quarn3D_WEMesh_Imp() = default;
    void AddFace(int32_t plane, const std::vector<int32_t>& loop,
                 const std::vector<Quarn3D_Vector3D>& vertices) override;

    bool IsNotch(int edge, const std::vector<Quarn3D_Vector3D>& vertices) const;
    int ChooseSplitFace(const std::vector<Quarn3D_Vector3D>& vertices) const;
    void SplitByFace(int face, std::vector<Quarn3D_Vector3D>& vertices, Quarn3D_WEMesh_Imp& first,
                     Quarn3D_WEMesh_Imp& second) const;
    bool IsSolid() const;
    int NotchCount() const;
    void LoopOf(const Face& f, std::vector<int32_t>& loop) const;

    std::vector<Edge> edges;
    std::vector<Face> faces;
    std::vector<int32_t> path;
    const std::vector<Quarn3D_PlaneD>* planes;
    float box[6];
};

// A new BSP owned by the caller; with skipOpen, components with open edges
// are left out. The face groups carry their first-face indices.
Quarn3D_PlaneBSP_Imp* Quarn3D_ConvexifyMesh(const Quarn3D_SimpleMesh& mesh, bool skipOpen);
// Builds sub's tree into bsp and destroys sub.
int32_t Quarn3D_BuildPlaneBSP(Quarn3D_WEMesh_Imp* sub, std::vector<Quarn3D_Vector3D>& vertices,
                              Quarn3D_PlaneBSP_Imp& bsp);
// A closed box of 12 triangles in one face group made from the template
// (null: the hull damage's interior group).
void Quarn3D_BuildBoxMesh(Quarn3D_SimpleMesh& mesh, const Vector3& centre, const Vector3& halfSize,
                          const Quarn3D_FaceGroup* templateGroup);
double Quarn3D_MeshSurfaceArea(const Quarn3D_SimpleMesh& mesh);
