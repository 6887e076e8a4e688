// The named scene database: every engine asset (sprite, material, animation,
// node, texture) is an element of one, found by (interned name, element
// type), kept in per-type lists in creation order and numbered. A database
// holds one loaded model or a global table and is shared by reference count.
// Threads: any; every operation takes the process-wide database lock.
// State: presentation only.
#pragma once

#include <cstdint>

#include "core/Matrix34.h"
#include "scene/Quarn3D_SceneLink.h"
#include "core/Sphere.h"
#include "core/Vector3.h"

class Quarn3D_Database;
class Quarn3D_Node;
class Quarn3D_AnimationChannel;

enum Quarn3D_ElementType : int32_t {
    QUARN3D_ELEMENT_SPRITE = 0,
    QUARN3D_ELEMENT_LIGHTING_MATERIAL = 1,
    QUARN3D_ELEMENT_TEXTURE_MATERIAL = 2,
    QUARN3D_ELEMENT_ANIMATION_CHANNEL = 3,
    QUARN3D_ELEMENT_NODE = 4,
    QUARN3D_ELEMENT_TEXTURE = 5,
    QUARN3D_ELEMENT_SPRITE_NODE_DATA = 6,
    QUARN3D_ELEMENT_ANIMATION_DATA = 7,
    QUARN3D_ELEMENT_TYPE_COUNT = 8,
};

// The element-key hash: XOR of the name's bytes (lower-cased below 128, else
// sign-extended) shifted left by position mod 8, plus the type. The
// database's own chains mix the interned pointer instead: under this hash
// names like "node_1" .. "node_2000" crowd a few buckets (lookups 2.4 times
// slower in bench_scene).
uint32_t Quarn3D_HashElementKey(const char* name, int32_t type);

class Quarn3D_DatabaseElementHashKey {
public:
    virtual ~Quarn3D_DatabaseElementHashKey() = default;
    virtual int32_t GetType() const = 0;
};

class ElementKey : public Quarn3D_DatabaseElementHashKey {
public:
    ElementKey(const char* internedName, int32_t type) : m_name(internedName), m_type(type) {}
    int32_t GetType() const override { return m_type; }
    const char* GetName() const { return m_name; }

private:
    const char* m_name;
    int32_t m_type;
};

class Quarn3D_DatabaseElement : public Quarn3D_DatabaseElementHashKey {
public:
    // Interns the name; no owner and serial 0 until added.
    explicit Quarn3D_DatabaseElement(const char* name);
    // Removes the element from its database when it still has one.
    ~Quarn3D_DatabaseElement() override;
    Quarn3D_DatabaseElement(const Quarn3D_DatabaseElement&) = delete;
    Quarn3D_DatabaseElement& operator=(const Quarn3D_DatabaseElement&) = delete;

    bool HasName(const char* internedName) const { return m_name == internedName; }
    const char* GetName() const { return m_name; }
    Quarn3D_Database* GetDatabase() const { return m_database; }
    int32_t GetSerialId() const { return m_serialId; }
    // Model files from version 1.96 on carry node serial ids.
    void SetSerialId(int32_t id) { m_serialId = id; }

private:
    friend class Quarn3D_Database;

    const char* m_name;
    Quarn3D_DatabaseElement* m_hashNext = nullptr;
    // Place in the owning database's list for its type.
    Quarn3D_DatabaseElement* m_listPrev = nullptr;
    Quarn3D_DatabaseElement* m_listNext = nullptr;
    int32_t m_listType = -1;
    Quarn3D_Database* m_database = nullptr;
    int32_t m_serialId = 0;
};

class Quarn3D_DatabaseTraversalCallback {
public:
    virtual ~Quarn3D_DatabaseTraversalCallback() = default;
    // 0 continue, 1 stop the whole walk.
    virtual int Visit(Quarn3D_Node* node) = 0;
    // Bit n for node type n, plus the high flags of the nodes.
    virtual uint32_t GetTypeMask() = 0;
};

class Quarn3D_Database {
public:
    // Frames of the walk: the top level and at most 37 levels of nesting.
    static constexpr int kWalkFrames = 38;

    // Appends the database to the engine's database list.
    Quarn3D_Database(const char* name, float scale);
    virtual ~Quarn3D_Database();
    Quarn3D_Database(const Quarn3D_Database&) = delete;
    Quarn3D_Database& operator=(const Quarn3D_Database&) = delete;

    // Depth first, parents before children, siblings in list order; sets the
    // engine's current world and world-view matrices for each visited node.
    // Refused (error line) when started from inside another walk.
    virtual void Traverse(const Matrix34& world, Quarn3D_DatabaseTraversalCallback& callback);

    int32_t AddRef();
    // The new count; at 0 the database is deleted and 0 returned.
    int32_t Release();
    int32_t GetRefCount() const { return m_refCount; }

    void DeleteAllElements();
    void DeleteElementsOfType(int32_t type);

    Quarn3D_DatabaseElement* FindElement(const char* name, int32_t type);
    Quarn3D_Node* FindNodeByType(const char* name, int32_t nodeType);
    Quarn3D_Node* FindNodeById(int32_t id);
    Quarn3D_Node* GetFirstNode();
    Quarn3D_Node* GetNextNode(Quarn3D_Node* node);
    Quarn3D_AnimationChannel* GetNextAnimationChannel(Quarn3D_AnimationChannel* channel);
    Quarn3D_DatabaseElement* GetFirstTexture();
    Quarn3D_DatabaseElement* GetNextTexture(Quarn3D_DatabaseElement* texture);
    // First element of a type list, and the one after an element in its list.
    Quarn3D_DatabaseElement* GetFirstElement(int32_t type);
    Quarn3D_DatabaseElement* GetNextElement(Quarn3D_DatabaseElement* element);

    // Called by the element constructors and destructors of each type.
    void AddSprite(Quarn3D_DatabaseElement* e) { AddElement(e, QUARN3D_ELEMENT_SPRITE); }
    void AddLightingMaterial(Quarn3D_DatabaseElement* e) { AddElement(e, QUARN3D_ELEMENT_LIGHTING_MATERIAL); }
    void AddTextureMaterial(Quarn3D_DatabaseElement* e) { AddElement(e, QUARN3D_ELEMENT_TEXTURE_MATERIAL); }
    void AddAnimationChannel(Quarn3D_DatabaseElement* e) { AddElement(e, QUARN3D_ELEMENT_ANIMATION_CHANNEL); }
    void AddNode(Quarn3D_DatabaseElement* e) { AddElement(e, QUARN3D_ELEMENT_NODE); }
    void AddTexture(Quarn3D_DatabaseElement* e) { AddElement(e, QUARN3D_ELEMENT_TEXTURE); }
    void AddSpriteNodeData(Quarn3D_DatabaseElement* e) { AddElement(e, QUARN3D_ELEMENT_SPRITE_NODE_DATA); }
    void AddAnimationData(Quarn3D_DatabaseElement* e) { AddElement(e, QUARN3D_ELEMENT_ANIMATION_DATA); }
    void RemoveSprite(Quarn3D_DatabaseElement* e) { RemoveElement(e); }
    void RemoveLightingMaterial(Quarn3D_DatabaseElement* e) { RemoveElement(e); }
    void RemoveTextureMaterial(Quarn3D_DatabaseElement* e) { RemoveElement(e); }
    void RemoveAnimationChannel(Quarn3D_DatabaseElement* e) { RemoveElement(e); }
    void RemoveNode(Quarn3D_DatabaseElement* e) { RemoveElement(e); }
    void RemoveTexture(Quarn3D_DatabaseElement* e) { RemoveElement(e); }
    void RemoveSpriteNodeData(Quarn3D_DatabaseElement* e) { RemoveElement(e); }
    void RemoveAnimationData(Quarn3D_DatabaseElement* e) { RemoveElement(e); }
    // True when the element was in its bucket's chain.
    bool UnlinkFromHash(Quarn3D_DatabaseElement* element);

    // Bounds of the root node's tree; zero without a root.
    void ComputeBounds();

    const char* GetName() const { return m_name; }
    float GetModelScale() const { return m_modelScale; }
    void SetModelScale(float scale) { m_modelScale = scale; }
    Quarn3D_Node* GetRootNode() const { return m_rootNode; }
    void SetRootNode(Quarn3D_Node* root) { m_rootNode = root; }
    int32_t GetNextSerialId() const { return m_nextSerialId; }
    // Model files from version 1.96 on store the next id after their nodes'.
    void SetNextSerialId(int32_t id) { m_nextSerialId = id; }
    // The next database in the engine's list (creation order), or null.
    Quarn3D_Database* GetNextInList() const { return m_listNext; }
    // A database sized by the engine to a length: its model scale holds that
    // length, so scale look-ups must not hand it out.
    bool IsKnownBySize() const { return m_knownBySize; }
    void SetKnownBySize() { m_knownBySize = true; }
    // Texture materials were made in it (an old model file's records): the
    // rendering engine's material list is walked for them only then.
    void SetHoldsTextureMaterials() { m_holdsTextureMaterials = true; }

    Vector3 m_boxMin;
    Vector3 m_boxMax;
    Sphere m_sphere;
    Quarn3D_Node* m_hardpointsNode = nullptr;
    Quarn3D_Node* m_damageNode = nullptr;
    Quarn3D_Node* m_lightsNode = nullptr;

private:
    friend class Quarn3D_DatabaseElement;
    struct ElementList {
        Quarn3D_DatabaseElement* head = nullptr;
        Quarn3D_DatabaseElement* tail = nullptr;
    };

    void AddElement(Quarn3D_DatabaseElement* element, int32_t type);
    void RemoveElement(Quarn3D_DatabaseElement* element);

    int32_t m_refCount = 0;
    float m_modelScale;
    char* m_name;
    Quarn3D_Node* m_rootNode = nullptr;
    Quarn3D_Database* m_listPrev = nullptr;
    Quarn3D_Database* m_listNext = nullptr;
    ElementList m_lists[QUARN3D_ELEMENT_TYPE_COUNT];
    Quarn3D_DatabaseElement* m_buckets[256] = {};
    int32_t m_nextSerialId = 1;
    bool m_reportedTooDeep = false;
    bool m_knownBySize = false;
    bool m_holdsTextureMaterials = false;
};

// The engine's database list, for its GetFirstDatabase and GetNextDatabase
// (callers hold the database lock while iterating).
Quarn3D_Database* Quarn3D_GetFirstDatabase();
