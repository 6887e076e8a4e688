// A node of a model's tree: local transform with a scale, parent, children
// and siblings, visibility flags, and the virtual operations the node classes
// (mesh, light, camera, level-of-detail node, sprite node, particle emitter)
// override. Nodes are elements of type 4.
// Threads: as the database. State: presentation; the game writes placement
// transforms into the top-level node and reads back named nodes' matrices.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/Quarn3D_Database.h"
#include "services/BoundingSphereFit.h"

class Quarn3D_Stream;

enum Quarn3D_NodeType : int32_t {
    QUARN3D_NODE_GROUP = 0,
    QUARN3D_NODE_MESH = 1,
    QUARN3D_NODE_LIGHT = 2,
    QUARN3D_NODE_SPRITE = 3,
    QUARN3D_NODE_CAMERA = 8,
    QUARN3D_NODE_LOD = 11,
    QUARN3D_NODE_PARTICLE_EMITTER = 12,
    QUARN3D_NODE_PARTICLE_DEFINITION = 15,
};

class Quarn3D_Node : public Quarn3D_DatabaseElement {
public:
    enum : uint32_t {
        FLAG_HIDDEN = 1,
        FLAG_HIDE_CHILDREN = 2,
        FLAG_IDENTITY = 4,
        FLAG_CACHES_WORLD = 8,
        FLAG_CACHE_VALID = 16,
        FLAG_CACHE_IDENTITY = 32,
    };
    // Type-mask bit of a mesh with a glowing face group.
    static constexpr uint32_t kGlowMaskBit = 0x10000;

    using Collector = std::vector<Vector3>;

    // A null database means the engine's "Global" database. With a parent the
    // node becomes its first child.
    Quarn3D_Node(Quarn3D_Database* database, Quarn3D_Node* parent, const char* name,
                 bool cacheWorldMatrix = false);
    // Does not unlink from parent or children: nodes die with their database.
    ~Quarn3D_Node() override;

    int32_t GetType() const override { return QUARN3D_ELEMENT_NODE; }
    virtual void Render() {}
    virtual void UpdateScreenSize() {}
    virtual uint32_t GetTypeMask() const { return 1u << (uint32_t(GetNodeType()) & 31u); }
    virtual int32_t GetNodeType() const { return QUARN3D_NODE_GROUP; }
    virtual void SelectLOD(int /*level*/) {}
    virtual void SetTransform(const Matrix34& matrix);
    virtual void Scale(float /*x*/, float /*y*/, float /*z*/) {}
    // A mesh appends its vertex positions transformed by world.
    virtual void AddTransformedVertices(Collector& /*collector*/, const Matrix34& /*world*/) {}
    // The record body of a model file; the node classes read and write theirs.
    virtual int Read(Quarn3D_Stream& /*stream*/) { return 0; }
    virtual void Write(Quarn3D_Stream& /*stream*/) {}
    // Visible triangles of the subtree at that level.
    virtual int SelectLODRecursive(int level);

    // Refused with an error line when child is this node or an ancestor.
    void AddChild(Quarn3D_Node* child, bool updateMasks);
    void Detach(bool updateMasks);
    static uint32_t UpdateChildTypeMasks(Quarn3D_Node* node);
    // Works out the masks of node and everything below it from the leaves up;
    // for a tree linked without mask updates. Returns node's child mask.
    static uint32_t RecomputeChildTypeMasks(Quarn3D_Node* node);

    const Matrix34& GetTransform();
    void GetWorldMatrix(Matrix34& out);
    void SetTransformChecked(const Matrix34& matrix);
    Matrix34& GetLocalMatrixForWrite();
    const Matrix34& GetLocalMatrix() const { return m_localMatrix; }
    void DisableWorldMatrixCache();
    bool IsMesh() const { return GetNodeType() == QUARN3D_NODE_MESH; }
    bool IsSelfOrDescendantOf(const Quarn3D_Node* other) const;
    // Sets up every level-of-detail node of the tree after loading.
    void FinishLoading();
    void ComputeBounds(Sphere* sphere, PointsBox* box);
    void RenderAt(const Matrix34& world);

    void SetScale(float x, float y, float z) {
        m_scale[0] = x;
        m_scale[1] = y;
        m_scale[2] = z;
    }
    // The scale a node animation drives (three floats).
    float* GetScaleForWrite() { return m_scale; }
    Quarn3D_Node* GetParent() const { return m_parent; }
    Quarn3D_Node* GetFirstChild() const { return m_firstChild; }
    Quarn3D_Node* GetNextSibling() const { return m_nextSibling; }
    Quarn3D_Node* GetPrevSibling() const { return m_prevSibling; }
    uint32_t GetChildTypeMask() const { return m_childTypeMask; }
    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags |= flags; }
    void ClearFlags(uint32_t flags) { m_flags &= ~flags; }

protected:
    // The base constructor links the node before the derived class exists, so
    // its masks count it as a group node: node classes with another type
    // call this at the end of their constructor.
    void RefreshParentMasks() {
        if (m_parent) UpdateChildTypeMasks(m_parent);
    }

    Quarn3D_Node* m_parent = nullptr;
    Quarn3D_Node* m_firstChild = nullptr;
    Quarn3D_Node* m_nextSibling = nullptr;
    Quarn3D_Node* m_prevSibling = nullptr;
    Matrix34 m_localMatrix = Matrix34Identity;
    float m_scale[3] = {1.0f, 1.0f, 1.0f};
    uint32_t m_childTypeMask = 0;
    Matrix34 m_scaledLocalMatrix;
    Matrix34* m_worldCache = nullptr;
    uint32_t m_flags = FLAG_IDENTITY;
};
