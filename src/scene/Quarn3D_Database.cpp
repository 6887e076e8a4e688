/*
 * Keeps named scene elements in one doubly linked list per type and, for lookup, in hash chains
 * keyed by interned name and type. AddElement and RemoveElement change both structures together,
 * and an element's destructor removes it from its database, so deleting an element is enough to
 * unlink it. The databases themselves form a list in the shared scene state. One lock guards all
 * of this and is taken again by nested calls on the same thread. Traverse walks the node tree
 * under that lock and leaves each visited node's matrices in the scene state for the callback.
 */
#include "scene/Quarn3D_Database.h"

#include <cstring>

#include "core/LStr.h"
#include "render/Quarn3D_TextureMaterial.h"
#include "scene/Quarn3D_Animation.h"
#include "scene/Quarn3D_MeshServices.h"
#include "scene/Quarn3D_Node.h"

// Folds only ASCII capitals to lower case and shifts each character by its position modulo 8. For
// "Ab" and type 2: 97 xor (98 << 1) = 165, plus 2 gives 167. Bytes from 128 up are sign-extended,
// so they also set the high bits. The name must not be null.
uint32_t Quarn3D_HashElementKey(const char* name, int32_t type) {
    uint32_t h = 0;
    for (int i = 0; name[i]; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        int32_t v;
        if (c < 128)
            v = (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
        else
            v = static_cast<signed char>(c);
        h ^= static_cast<uint32_t>(v) << (i % 8);
    }
    return h + static_cast<uint32_t>(type);
}

namespace {

// The chains are keyed by interned pointer, so the bucket mixes the pointer
// instead of rehashing the name: the name hash clusters similar names
// ("node_1", "node_2", ...) into a few buckets. Equal names share a pointer,
// so they still share a chain in order of addition.
uint32_t BucketOf(const char* internedName, int32_t type) {
    // Adding the type lets one name used under two types fall into different buckets.
    // Multiplication carries bits only upward, so the second shift brings the high ones down
    // before the mask keeps a bucket from 0 to 255.
    uint64_t k = reinterpret_cast<uintptr_t>(internedName) + uint64_t(uint32_t(type));
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdull;
    k ^= k >> 33;
    return uint32_t(k) & 0xFFu;
}

}  // namespace

Quarn3D_DatabaseElement::Quarn3D_DatabaseElement(const char* name) : m_name(Quarn3D_InternName(name)) {}

Quarn3D_DatabaseElement::~Quarn3D_DatabaseElement() {
    // Without this the list and the hash chain would keep pointing at freed memory.
    if (m_database) m_database->RemoveElement(this);
}

// Database list ------------------------------------------------------------

Quarn3D_Database* Quarn3D_GetFirstDatabase() {
    Quarn3D_DatabaseLock lock;
    return Quarn3D_Scene().firstDatabase;
}

Quarn3D_Database::Quarn3D_Database(const char* name, float scale) : m_modelScale(scale) {
    // A null name is stored as an empty string, so m_name is a valid string until the destructor
    // frees it.
    const char* n = name ? name : "";
    const size_t len = strlen(n);
    m_name = new char[len + 1];
    memcpy(m_name, n, len + 1);
    Quarn3D_DatabaseLock lock;
    Quarn3D_SceneEngineState& scene = Quarn3D_Scene();
    m_listPrev = scene.lastDatabase;
    if (scene.lastDatabase)
        scene.lastDatabase->m_listNext = this;
    else
        scene.firstDatabase = this;
    scene.lastDatabase = this;
}

Quarn3D_Database::~Quarn3D_Database() {
    Quarn3D_DatabaseLock lock;
    // Must run while the lists and buckets still exist, since each deleted element calls back into
    // RemoveElement.
    DeleteAllElements();
    if (m_holdsTextureMaterials)
        if (const auto destroy = Quarn3D_GetMeshServices().destroyTextureMaterials) destroy(this);
    Quarn3D_SceneEngineState& scene = Quarn3D_Scene();
    if (m_listPrev)
        m_listPrev->m_listNext = m_listNext;
    else if (scene.firstDatabase == this)
        scene.firstDatabase = m_listNext;
    if (m_listNext)
        m_listNext->m_listPrev = m_listPrev;
    else if (scene.lastDatabase == this)
        scene.lastDatabase = m_listPrev;
    // Clears the shared pointer so that it does not outlive the database it names.
    if (scene.globalDatabase == this) scene.globalDatabase = nullptr;
    delete[] m_name;
    m_name = nullptr;
}

int32_t Quarn3D_Database::AddRef() {
    Quarn3D_DatabaseLock lock;
    return ++m_refCount;
}

// The last release deletes the database and returns a literal 0, because m_refCount no longer
// exists by then. The lock is a local object, not a member, so it can still be let go after the
// delete.
int32_t Quarn3D_Database::Release() {
    Quarn3D_DatabaseLock lock;
    if (--m_refCount > 0) return m_refCount;
    delete this;
    return 0;
}

// Elements ------------------------------------------------------------------

void Quarn3D_Database::DeleteAllElements() {
    Quarn3D_DatabaseLock lock;
    for (int32_t type = 0; type < QUARN3D_ELEMENT_TYPE_COUNT; ++type) DeleteElementsOfType(type);
}

void Quarn3D_Database::DeleteElementsOfType(int32_t type) {
    if (type < 0 || type >= QUARN3D_ELEMENT_TYPE_COUNT) return;
    Quarn3D_DatabaseLock lock;
    while (Quarn3D_DatabaseElement* e = m_lists[type].head) {
        delete e;
        // An element class that failed to unlink itself must not loop forever.
        if (m_lists[type].head == e) RemoveElement(e);
    }
}

// Appends at the tail of both the list and the chain, so among equal names and types FindElement
// returns the one added first. An element with a null name joins only the list and cannot be found
// through the hash.
void Quarn3D_Database::AddElement(Quarn3D_DatabaseElement* e, int32_t type) {
    if (!e || type < 0 || type >= QUARN3D_ELEMENT_TYPE_COUNT) return;
    Quarn3D_DatabaseLock lock;
    // Must happen before the links and type are overwritten: RemoveElement uses the old type to
    // find the list and bucket the element is leaving.
    if (e->m_database) e->m_database->RemoveElement(e);
    ElementList& list = m_lists[type];
    e->m_listType = type;
    e->m_listPrev = list.tail;
    e->m_listNext = nullptr;
    if (list.tail)
        list.tail->m_listNext = e;
    else
        list.head = e;
    list.tail = e;
    e->m_database = this;
    // A fresh id is given on every add, so an id noted before the element was moved no longer
    // finds it.
    e->m_serialId = m_nextSerialId++;
    e->m_hashNext = nullptr;
    if (e->m_name) {
        Quarn3D_DatabaseElement** link = &m_buckets[BucketOf(e->m_name, type)];
        while (*link) link = &(*link)->m_hashNext;
        *link = e;
    }
}

// Unlinks without deleting. An element of another database, or one already removed, is left alone,
// so a second call does nothing.
void Quarn3D_Database::RemoveElement(Quarn3D_DatabaseElement* e) {
    if (!e) return;
    Quarn3D_DatabaseLock lock;
    if (e->m_database != this || e->m_listType < 0) return;
    ElementList& list = m_lists[e->m_listType];
    if (e->m_listPrev)
        e->m_listPrev->m_listNext = e->m_listNext;
    else
        list.head = e->m_listNext;
    if (e->m_listNext)
        e->m_listNext->m_listPrev = e->m_listPrev;
    else
        list.tail = e->m_listPrev;
    // Must come before m_listType is reset, because the bucket is computed from the name and that
    // type.
    UnlinkFromHash(e);
    e->m_listPrev = e->m_listNext = nullptr;
    e->m_database = nullptr;
    e->m_listType = -1;
}

bool Quarn3D_Database::UnlinkFromHash(Quarn3D_DatabaseElement* e) {
    if (!e || !e->m_name || e->m_listType < 0) return false;
    Quarn3D_DatabaseLock lock;
    // link points at the pointer that leads to the current element, so the chain's first element
    // needs no special case. In A, B, C, removing B writes C into A's m_hashNext.
    Quarn3D_DatabaseElement** link = &m_buckets[BucketOf(e->m_name, e->m_listType)];
    for (; *link; link = &(*link)->m_hashNext) {
        if (*link == e) {
            *link = e->m_hashNext;
            e->m_hashNext = nullptr;
            return true;
        }
    }
    return false;
}

Quarn3D_DatabaseElement* Quarn3D_Database::FindElement(const char* name, int32_t type) {
    if (!name) return nullptr;
    Quarn3D_DatabaseLock lock;
    // Interning the requested name gives the same pointer as the stored one, so names can be
    // compared by address. The type is compared too, since unrelated keys may share a bucket.
    const ElementKey key(Quarn3D_InternName(name), type);
    for (Quarn3D_DatabaseElement* e = m_buckets[BucketOf(key.GetName(), type)]; e; e = e->m_hashNext) {
        if (e->m_name == key.GetName() && e->GetType() == key.GetType()) return e;
    }
    return nullptr;
}

// Scans the node list in order of addition because the node type is not part of the hash key; the
// first match wins.
Quarn3D_Node* Quarn3D_Database::FindNodeByType(const char* name, int32_t nodeType) {
    if (!name) return nullptr;
    Quarn3D_DatabaseLock lock;
    const char* interned = Quarn3D_InternName(name);
    for (Quarn3D_DatabaseElement* e = m_lists[QUARN3D_ELEMENT_NODE].head; e; e = e->m_listNext) {
        // The cast relies on callers of AddElement passing the node type only for Quarn3D_Node
        // objects; AddElement does not check this.
        Quarn3D_Node* node = static_cast<Quarn3D_Node*>(e);
        if (node->HasName(interned) && node->GetNodeType() == nodeType) return node;
    }
    return nullptr;
}

// Id 0 stands for no node. The search is linear, as ids are not indexed.
Quarn3D_Node* Quarn3D_Database::FindNodeById(int32_t id) {
    if (id == 0) return nullptr;
    Quarn3D_DatabaseLock lock;
    for (Quarn3D_DatabaseElement* e = m_lists[QUARN3D_ELEMENT_NODE].head; e; e = e->m_listNext)
        if (e->m_serialId == id) return static_cast<Quarn3D_Node*>(e);
    return nullptr;
}

Quarn3D_DatabaseElement* Quarn3D_Database::GetFirstElement(int32_t type) {
    if (type < 0 || type >= QUARN3D_ELEMENT_TYPE_COUNT) return nullptr;
    Quarn3D_DatabaseLock lock;
    return m_lists[type].head;
}

// Fetch the next element before removing or deleting e, because RemoveElement clears its links.
Quarn3D_DatabaseElement* Quarn3D_Database::GetNextElement(Quarn3D_DatabaseElement* e) {
    if (!e) return nullptr;
    Quarn3D_DatabaseLock lock;
    return e->m_listNext;
}

Quarn3D_Node* Quarn3D_Database::GetFirstNode() {
    return static_cast<Quarn3D_Node*>(GetFirstElement(QUARN3D_ELEMENT_NODE));
}

Quarn3D_Node* Quarn3D_Database::GetNextNode(Quarn3D_Node* node) {
    return static_cast<Quarn3D_Node*>(GetNextElement(node));
}

Quarn3D_AnimationChannel* Quarn3D_Database::GetNextAnimationChannel(Quarn3D_AnimationChannel* channel) {
    return static_cast<Quarn3D_AnimationChannel*>(GetNextElement(channel));
}

Quarn3D_DatabaseElement* Quarn3D_Database::GetFirstTexture() {
    return GetFirstElement(QUARN3D_ELEMENT_TEXTURE);
}

Quarn3D_DatabaseElement* Quarn3D_Database::GetNextTexture(Quarn3D_DatabaseElement* texture) {
    return GetNextElement(texture);
}

// Bounds and the walk -------------------------------------------------------------

void Quarn3D_Database::ComputeBounds() {
    Quarn3D_DatabaseLock lock;
    // Without a root node the earlier bounds are kept.
    if (!m_rootNode) return;
    PointsBox box;
    m_rootNode->ComputeBounds(&m_sphere, &box);
    m_boxMin = box.minimum;
    m_boxMax = box.maximum;
}

namespace {

// The walk writes the engine's current matrices, so only one may run at a
// time; the database lock makes this a per-thread question.
bool s_walking = false;

// One level of the walk: next is the sibling to handle next, pushed the node whose transform was
// applied on entering the level, and saved the world matrix from before that. The top level has no
// pushed node and nothing to restore.
struct WalkFrame {
    Quarn3D_Node* next;
    Quarn3D_Node* pushed;
    Matrix34 saved;
};

}  // namespace

// Walks depth first, parents before children, with a fixed array of frames in place of recursion.
// Only nodes whose own or child type bits meet the callback's mask are entered.
void Quarn3D_Database::Traverse(const Matrix34& world, Quarn3D_DatabaseTraversalCallback& callback) {
    Quarn3D_DatabaseLock lock;
    if (s_walking) {
        QUARN3D_ERROR("Quarn3D_Database::Traverse(): walk of '%s' started inside another walk; refused",
                      m_name);
        return;
    }
    s_walking = true;
    Quarn3D_SceneEngineState& scene = Quarn3D_Scene();
    Matrix34& w = scene.currentWorld;
    Matrix34 tmp;
    w = world;
    // Points are row vectors, so the left matrix acts first: scale, then offset, then world. With
    // scale 2 and offset 5 on x, a point at 1 moves to 7 before the world matrix applies.
    if (scene.instanceScale.active) {
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, scene.instanceScale.offset);
        Matrix34::Multiply(tmp, t, w);
        Matrix34 s = Matrix34Identity;
        s.m[0][0] = scene.instanceScale.scale.x;
        s.m[1][1] = scene.instanceScale.scale.y;
        s.m[2][2] = scene.instanceScale.scale.z;
        Matrix34::Multiply(w, s, tmp);
    }

    WalkFrame frames[kWalkFrames];
    frames[0].next = m_rootNode;
    frames[0].pushed = nullptr;
    const uint32_t mask = callback.GetTypeMask();
    int level = 0;
    while (level >= 0) {
        WalkFrame& frame = frames[level];
        Quarn3D_Node* node = frame.next;
        if (!node) {
            // The level is used up, so the parent's world matrix returns before its next sibling
            // is handled.
            if (frame.pushed) w = frame.saved;
            --level;
            continue;
        }
        frame.next = node->GetNextSibling();
        const uint32_t flags = node->GetFlags();
        // A hidden node adds no bits of its own but still adds its children's, so it is entered
        // for their sake and its transform still reaches them. If the mask is 2 and a hidden node
        // has only child bits 4, the whole subtree is skipped.
        uint32_t nodeMask = (flags & Quarn3D_Node::FLAG_HIDDEN) ? 0u : node->GetTypeMask();
        if (!(flags & Quarn3D_Node::FLAG_HIDE_CHILDREN)) nodeMask |= node->GetChildTypeMask();
        if (!(mask & nodeMask)) continue;
        if (level + 1 >= kWalkFrames) {
            // Deeper than the walk's frames: the subtree is left out.
            if (!m_reportedTooDeep) {
                m_reportedTooDeep = true;
                QUARN3D_ERROR(
                    "Quarn3D_Database::Traverse(): node tree of '%s' nests deeper than %d levels; "
                    "the deeper nodes are not walked",
                    m_name, kWalkFrames - 1);
            }
            continue;
        }
        WalkFrame& down = frames[++level];
        down.pushed = node;
        // With its children hidden the new level starts empty, and the next pass restores the
        // matrix and goes back up.
        down.next = (flags & Quarn3D_Node::FLAG_HIDE_CHILDREN) ? nullptr : node->GetFirstChild();
        down.saved = w;
        // The product goes through tmp because w is also an input; the node's transform is on the
        // left, so it acts before its parent's.
        Matrix34::Multiply(tmp, node->GetTransform(), w);
        w = tmp;
        Matrix34::Multiply(scene.currentWorldView, w, scene.cameraView);
        // Both matrices are up to date before Visit runs. A return of 1 ends the whole walk, not
        // just this subtree; other values let it go on into the children.
        if (!(flags & Quarn3D_Node::FLAG_HIDDEN) && callback.Visit(node) == 1) break;
    }
    s_walking = false;
}
