// The walks an instance makes over its model's node tree: searches
// (NodeTraverser: components by name, hiding, interior parts, forgetting
// damaged copies) and database walks that pick a detail level on every node
// they pass (NodeLODCallback: drawing, glow, mips, repair, cloning).
// Threads: the main thread. State: presentation only.
#pragma once

#include <cstdint>

#include "scene/Quarn3D_Database.h"
#include "core/Vector3.h"

class Quarn3D_Instance;
class Quarn3D_Node;
struct BSPRay;

// Searches: Visit answers 0 continue, 1 skip the node's children, 2 stop
// the chain below this node.
class NodeTraverser {
public:
    virtual ~NodeTraverser() = default;
    virtual int Visit(Quarn3D_Node* node) = 0;
    // A node's later siblings are walked before its own children.
    int Walk(Quarn3D_Node* node);
};

// The last matching node in walk order; a node without a name matches.
class FindComponent : public NodeTraverser {
public:
    explicit FindComponent(const char* name) : m_name(name) {}
    int Visit(Quarn3D_Node* node) override;
    const char* m_name;
    Quarn3D_Node* m_result = nullptr;
};

// As FindComponent, also below nodes whose children are hidden.
class FindComponentAll : public NodeTraverser {
public:
    explicit FindComponentAll(const char* name) : m_name(name) {}
    int Visit(Quarn3D_Node* node) override;
    const char* m_name;
    Quarn3D_Node* m_result = nullptr;
};

class HideComponent : public NodeTraverser {
public:
    HideComponent(const char* name, Quarn3D_Instance* instance) : m_name(name), m_instance(instance) {}
    int Visit(Quarn3D_Node* node) override;
    const char* m_name;
    Quarn3D_Instance* m_instance;
};

// Shows or hides every "in_" node.
class InsideComponent : public NodeTraverser {
public:
    InsideComponent(bool show, Quarn3D_Instance* instance) : m_show(show), m_instance(instance) {}
    int Visit(Quarn3D_Node* node) override;
    bool m_show;
    Quarn3D_Instance* m_instance;
};

// Every mesh forgets the instance's damaged copy.
class VariantDeleter : public NodeTraverser {
public:
    explicit VariantDeleter(Quarn3D_Instance* instance) : m_instance(instance) {}
    int Visit(Quarn3D_Node* node) override;
    Quarn3D_Instance* m_instance;
};

// The detail level of a walk: the forced level when g_bForceLOD is set,
// else the engine's, else (at -1) the given default.
int Quarn3D_WalkDetailLevel(int defaultLevel);

int Quarn3D_InstanceLevel(const Quarn3D_Instance* instance);

class NodeLODCallback : public Quarn3D_DatabaseTraversalCallback {
public:
    explicit NodeLODCallback(int defaultLevel) : m_level(Quarn3D_WalkDetailLevel(defaultLevel)) {}
    int Visit(Quarn3D_Node* node) override { return VisitNode(node); }
    int VisitNode(Quarn3D_Node* node);
    int32_t m_level;
};

class NodeRenderCallback : public NodeLODCallback {
public:
    using NodeLODCallback::NodeLODCallback;
    int Visit(Quarn3D_Node* node) override;
    uint32_t GetTypeMask() override { return 0x80E; }
};

class GlowRenderCallback : public NodeLODCallback {
public:
    GlowRenderCallback(int defaultLevel, bool skipInterior)
        : NodeLODCallback(defaultLevel), m_skipInterior(skipInterior) {}
    int Visit(Quarn3D_Node* node) override;
    uint32_t GetTypeMask() override { return 0x10800; }
    bool m_skipInterior;
};

class AdvancedGlowRenderCallback : public GlowRenderCallback {
public:
    using GlowRenderCallback::GlowRenderCallback;
    uint32_t GetTypeMask() override { return 0x802; }
};

// Draws the meshes with the cloaking effect in their face groups' place.
class CloakingRenderCallback : public NodeLODCallback {
public:
    CloakingRenderCallback(Quarn3D_Instance* instance)
        : NodeLODCallback(Quarn3D_InstanceLevel(instance)), m_instance(instance) {}
    int Visit(Quarn3D_Node* node) override;
    uint32_t GetTypeMask() override { return 0x802; }
    Quarn3D_Instance* m_instance;
};

class NodeRequestMipsCallback : public NodeLODCallback {
public:
    using NodeLODCallback::NodeLODCallback;
    int Visit(Quarn3D_Node* node) override;
    uint32_t GetTypeMask() override { return 0x802; }
};

class DamageRepairCallback : public NodeLODCallback {
public:
    explicit DamageRepairCallback(Quarn3D_Instance* instance) : NodeLODCallback(-1), m_instance(instance) {}
    int Visit(Quarn3D_Node* node) override;
    uint32_t GetTypeMask() override { return 0x802; }
    Quarn3D_Instance* m_instance;
};

class CloneInstanceCallback : public NodeLODCallback {
public:
    CloneInstanceCallback(Quarn3D_Instance* target, Quarn3D_Instance* source);
    int Visit(Quarn3D_Node* node) override;
    uint32_t GetTypeMask() override { return 0x802; }
    Quarn3D_Instance* m_target;
    Quarn3D_Instance* m_source;
};

class NodeRaycastCallback : public NodeLODCallback {
public:
    NodeRaycastCallback(int defaultLevel, BSPRay& ray) : NodeLODCallback(defaultLevel), m_ray(ray) {}
    int Visit(Quarn3D_Node* node) override;
    uint32_t GetTypeMask() override { return 0x802; }
    BSPRay& m_ray;
    bool m_hit = false;
};

// A scorch streak over each mesh of the model (a beam raking the hull): a
// new one for id -1, otherwise the id's streak extended to the start point.
class ApplyStreakCallback : public NodeLODCallback {
public:
    ApplyStreakCallback(Quarn3D_Instance* instance, const Vector3& start, const Vector3& end, float width,
                        float timeStamp, int32_t streakId);
    int Visit(Quarn3D_Node* node) override;
    uint32_t GetTypeMask() override { return 0x802; }
    Quarn3D_Instance* m_instance;
    Vector3 m_start, m_end;
    float m_width;
    float m_timeStamp;
    int32_t m_streakId;
    int32_t m_resultId = -1;
};

// Hull damage at a model-space point: a hole or a damage spot on each mesh.
class NodeDamagerCallback : public NodeLODCallback {
public:
    NodeDamagerCallback(Quarn3D_Instance* instance, const Vector3& point, float radius);
    int Visit(Quarn3D_Node* node) override;
    uint32_t GetTypeMask() override { return 0x802; }
    Quarn3D_Instance* m_instance;
    Vector3 m_point;
    float m_radius;
};
