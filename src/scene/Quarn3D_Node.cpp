/*
 * Keeps scene nodes in a tree of parent, first-child and sibling links and derives world matrices,
 * child type masks and bounds from it. Transforms use row vectors: a node's local matrix is
 * multiplied by its parent's, up to the top. The identity flag lets that walk skip a parent, so
 * code that changes a local matrix must keep the flag true to it. Attaching or detaching without a
 * mask update leaves the ancestors' masks stale until RecomputeChildTypeMasks runs.
 */
#include "scene/Quarn3D_Node.h"

#include "scene/Quarn3D_LODControlNode.h"

Quarn3D_Node::Quarn3D_Node(Quarn3D_Database* database, Quarn3D_Node* parent, const char* name,
                           bool cacheWorldMatrix)
    : Quarn3D_DatabaseElement(name) {
    if (cacheWorldMatrix) {
        m_worldCache = new Matrix34;
        m_flags |= FLAG_CACHES_WORLD;
    }
    Quarn3D_DatabaseLock lock;
    if (!database) database = Quarn3D_Scene().globalDatabase;
    if (database) database->AddNode(this);
    if (parent) parent->AddChild(this, true);
}

Quarn3D_Node::~Quarn3D_Node() {
    delete m_worldCache;
    m_worldCache = nullptr;
    if (Quarn3D_Database* db = GetDatabase()) db->RemoveNode(this);
}

// Clears the flag without comparing, so an identity matrix passed here merely loses the shortcut;
// SetTransformChecked does compare.
void Quarn3D_Node::SetTransform(const Matrix34& matrix) {
    m_localMatrix = matrix;
    m_flags &= ~FLAG_IDENTITY;
}

int Quarn3D_Node::SelectLODRecursive(int level) {
    SelectLOD(level);
    if (m_flags & FLAG_HIDE_CHILDREN) return 0;
    int triangles = 0;
    for (Quarn3D_Node* c = m_firstChild; c; c = c->m_nextSibling) triangles += c->SelectLODRecursive(level);
    return triangles;
}

bool Quarn3D_Node::IsSelfOrDescendantOf(const Quarn3D_Node* other) const {
    for (const Quarn3D_Node* n = this; n; n = n->m_parent)
        if (n == other) return true;
    return false;
}

void Quarn3D_Node::AddChild(Quarn3D_Node* child, bool updateMasks) {
    if (!child) return;
    if (IsSelfOrDescendantOf(child)) {
        // The tree would become a loop that the world matrix and the masks walk forever.
        QUARN3D_ERROR("Quarn3D_Node::AddChild(): '%s' cannot be attached under itself or its descendant '%s'",
                      child->GetName() ? child->GetName() : "", GetName() ? GetName() : "");
        return;
    }
    child->m_parent = this;
    child->m_prevSibling = nullptr;
    // Children go in at the front, so attaching A and then B makes walks visit B first.
    child->m_nextSibling = m_firstChild;
    if (m_firstChild) m_firstChild->m_prevSibling = child;
    m_firstChild = child;
    if (updateMasks) UpdateChildTypeMasks(this);
}

void Quarn3D_Node::Detach(bool updateMasks) {
    Quarn3D_Node* parent = m_parent;
    if (!parent) return;
    if (m_prevSibling)
        m_prevSibling->m_nextSibling = m_nextSibling;
    else if (parent->m_firstChild == this)
        parent->m_firstChild = m_nextSibling;
    if (m_nextSibling) m_nextSibling->m_prevSibling = m_prevSibling;
    m_parent = m_nextSibling = m_prevSibling = nullptr;
    if (updateMasks) UpdateChildTypeMasks(parent);
}

// Rebuilds each mask from the children, so bits can also disappear: children with 1 and 4 give 5,
// and 1 once the second is detached. The climb stops at the first unchanged mask, because
// ancestors depend on the node through that value alone.
uint32_t Quarn3D_Node::UpdateChildTypeMasks(Quarn3D_Node* node) {
    uint32_t mask = 0;
    for (Quarn3D_Node* n = node; n; n = n->m_parent) {
        mask = 0;
        for (Quarn3D_Node* c = n->m_firstChild; c; c = c->m_nextSibling)
            mask |= c->GetTypeMask() | c->m_childTypeMask;
        if (mask == n->m_childTypeMask) break;
        n->m_childTypeMask = mask;
    }
    return mask;
}

// Works bottom-up over the whole subtree and relies on no existing mask, which suits trees linked
// with updateMasks false.
uint32_t Quarn3D_Node::RecomputeChildTypeMasks(Quarn3D_Node* node) {
    if (!node) return 0;
    uint32_t mask = 0;
    for (Quarn3D_Node* c = node->m_firstChild; c; c = c->m_nextSibling)
        mask |= c->GetTypeMask() | RecomputeChildTypeMasks(c);
    node->m_childTypeMask = mask;
    return mask;
}

const Matrix34& Quarn3D_Node::GetTransform() {
    if (m_scale[0] == 1.0f && m_scale[1] == 1.0f && m_scale[2] == 1.0f) return m_localMatrix;
    m_scaledLocalMatrix = m_localMatrix;
    // Each rotation row is multiplied by its own factor, so the scale acts along the node's own
    // axes, before rotation. The translation row is untouched. The returned reference is
    // overwritten by a later scaled call.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m_scaledLocalMatrix.m[r][c] = m_localMatrix.m[r][c] * m_scale[r];
    return m_scaledLocalMatrix;
}

// The cache holds the product of everything below the top node, so the top may move freely. For C
// under B under A it stores C * B; the next call skips B, loads the cache at A and multiplies by
// A. Links and transforms below the top must stay fixed while the cache is valid.
void Quarn3D_Node::GetWorldMatrix(Matrix34& out) {
    Matrix34 m = GetTransform();
    bool isIdentity = (m_flags & FLAG_IDENTITY) != 0;
    Matrix34 tmp;
    for (Quarn3D_Node* p = m_parent; p; p = p->m_parent) {
        const bool top = p->m_parent == nullptr;
        if ((m_flags & FLAG_CACHES_WORLD) && (m_flags & FLAG_CACHE_VALID)) {
            if (!top) continue;
            m = *m_worldCache;
            isIdentity = (m_flags & FLAG_CACHE_IDENTITY) != 0;
        } else if ((m_flags & FLAG_CACHES_WORLD) && top) {
            *m_worldCache = m;
            m_flags |= FLAG_CACHE_VALID;
            if (isIdentity)
                m_flags |= FLAG_CACHE_IDENTITY;
            else
                m_flags &= ~FLAG_CACHE_IDENTITY;
        }
        if (p->m_flags & FLAG_IDENTITY) continue;
        // An identity times the parent is the parent, so the multiplication is saved.
        if (isIdentity) {
            m = p->GetTransform();
        } else {
            Matrix34::Multiply(tmp, m, p->GetTransform());
            m = tmp;
        }
        isIdentity = false;
    }
    out = m;
}

void Quarn3D_Node::SetTransformChecked(const Matrix34& matrix) {
    m_localMatrix = matrix;
    if (Matrix34NearlyEqual(matrix, Matrix34Identity))
        m_flags |= FLAG_IDENTITY;
    else
        m_flags &= ~FLAG_IDENTITY;
}

// The flag is cleared now because writes through the returned reference cannot be noticed later.
Matrix34& Quarn3D_Node::GetLocalMatrixForWrite() {
    m_flags &= ~FLAG_IDENTITY;
    return m_localMatrix;
}

void Quarn3D_Node::DisableWorldMatrixCache() {
    m_flags &= ~(FLAG_CACHES_WORLD | FLAG_CACHE_VALID | FLAG_CACHE_IDENTITY);
    delete m_worldCache;
    m_worldCache = nullptr;
    for (Quarn3D_Node* c = m_firstChild; c; c = c->m_nextSibling) c->DisableWorldMatrixCache();
}

// A node is set up before its children, so an LOD node's Init runs before any LOD node below it.
void Quarn3D_Node::FinishLoading() {
    if (GetNodeType() == QUARN3D_NODE_LOD) static_cast<Quarn3D_LODControlNode*>(this)->Init();
    for (Quarn3D_Node* c = m_firstChild; c; c = c->m_nextSibling) c->FinishLoading();
}

namespace {

// Visits the descendants but not the node itself, whose vertices ComputeBounds adds first.
void CollectTree(Quarn3D_Node* node, const Matrix34& parentWorld, Quarn3D_Node::Collector& collector) {
    Matrix34 world;
    for (Quarn3D_Node* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        Matrix34::Multiply(world, c->GetTransform(), parentWorld);
        c->AddTransformedVertices(collector, world);
        CollectTree(c, world, collector);
    }
}

}  // namespace

// Bounds are in the node's own space, since its own transform is left out. Either output may be
// null; without vertices both keep their default values.
void Quarn3D_Node::ComputeBounds(Sphere* sphere, PointsBox* box) {
    if (sphere) *sphere = Sphere{};
    if (box) *box = PointsBox{};
    Collector points;
    points.reserve(500);
    AddTransformedVertices(points, Matrix34Identity);
    CollectTree(this, Matrix34Identity, points);
    if (points.empty()) return;
    if (sphere) BoundingSphereFit(*sphere, points.data(), int32_t(points.size()));
    if (box) PointsBoundingBox(*box, points.data(), int32_t(points.size()));
}

void Quarn3D_Node::RenderAt(const Matrix34& world) {
    Quarn3D_SceneEngineState& scene = Quarn3D_Scene();
    scene.currentWorld = world;
    // Scales the rotation rows of the copy, so the instance grows in place and its translation and
    // the caller's matrix stay unchanged.
    if (scene.instanceScale.active) {
        const float s[3] = {scene.instanceScale.scale.x, scene.instanceScale.scale.y,
                            scene.instanceScale.scale.z};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) scene.currentWorld.m[r][c] *= s[r];
    }
    // Must follow the scaling and precede Render, so that the scene's world-view matrix belongs to
    // this node when drawing starts.
    Matrix34::Multiply(scene.currentWorldView, scene.currentWorld, scene.cameraView);
    Render();
}
