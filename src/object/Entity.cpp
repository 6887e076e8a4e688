/*
 * Keeps every entity in one linked list and in the handle manager from construction to
 * destruction, and copies its placement to a render instance when there is one. Setters write the
 * entity's own field first and the instance second, so they work before Build, which later brings
 * over the model and placement. Remove only marks an entity dead; the destructor unlinks it and
 * frees its handle.
 */
#include "object/Entity.h"
#include "services/UserProfile.h"

#include "object/EntityPointerManager.h"
#include "object/GameObjectServices.h"
#include "object/GameObjectInstance.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_Node.h"
#include "services/NamedId.h"

// Both ends are null when the list is empty. New entities join at the tail, which keeps creation
// order and makes adding one a constant-time step.
Entity* Entity::s_first = nullptr;
Entity* Entity::s_last = nullptr;
int32_t Entity::s_count = 0;

// Registered by name each time: the registry may be shut down and rebuilt
// between games, so a cached node could dangle.
const NamedId* GetEntityTypeNode() { return NamedIdRegister("Entity", nullptr); }

Entity::Entity(bool outsideLockstep) : m_outsideLockstep(outsideLockstep ? 1 : 0) {
    EntityPointerManager& manager = GetEntityPointerManager();
    // The manager has a separate entry point for entities outside lockstep, so the choice must be
    // known at construction.
    m_handle = outsideLockstep ? manager.AddEntityOutsideLockstep(this) : manager.AddEntity(this);
    m_listPrev = s_last;
    if (s_last)
        s_last->m_listNext = this;
    else
        s_first = this;
    s_last = this;
    ++s_count;
    // Called for its effect: it makes sure the type name is registered as soon as an entity
    // exists.
    GetEntityTypeNode();
}

Entity::~Entity() {
    delete m_instance;
    m_instance = nullptr;
    // A missing neighbour means this entity is at that end of the list, so the end pointer moves
    // instead. The only entity leaves both ends null.
    if (m_listPrev)
        m_listPrev->m_listNext = m_listNext;
    else if (s_first == this)
        s_first = m_listNext;
    if (m_listNext)
        m_listNext->m_listPrev = m_listPrev;
    else if (s_last == this)
        s_last = m_listPrev;
    --s_count;
    if (m_handle) GetEntityPointerManager().RemoveEntity(m_handle);
    m_handle = 0;
}

const NamedId* Entity::GetType() const { return GetEntityTypeNode(); }

void Entity::Build() {
    // Headless the entity's own state stands alone; with a graphics engine
    // the instance mirrors it.
    if (m_instance || !ObjectsAreDrawn()) return;
    m_instance = CreateRenderInstance();
    if (!m_instance) return;
    if (m_model) {
        // The instance gives up one reference when it goes, so it must be handed one of its own.
        m_model->AddRef();
        m_instance->SetDatabase(m_model);
    }
    MirrorPlacement();
}

void Entity::MirrorPlacement() {
    if (!m_instance) return;
    m_instance->SetFlagBits(Quarn3D_Instance::FLAG_SCALED, m_scaled);
    m_instance->m_scale = m_scale;
    m_instance->SetTransform(m_transform);
}

void Entity::BuildAsCurrent() { Build(); }

void Entity::Remove() {
    // The object stays in the list and in memory until it is deleted, so code walking the list can
    // still meet it and should check IsDead.
    m_dead = 1;
    GetEntityPointerManager().MarkDead(m_handle);
}

bool Entity::IsVisibleToLocalTeam() const {
    if (g_pUserProfile && g_pUserProfile->IsEditorMode()) return true;
    const GameObjectServices& s = GetGameObjectServices();
    if ((s.showAll && s.showAll()) || (s.cutsceneCamera && s.cutsceneCamera())) return true;
    // Services that are not set count as a no, and without a team mask the entity is visible to
    // nobody.
    const uint32_t mask = s.localTeamMask ? s.localTeamMask() : 0u;
    return (mask & isVisible) != 0;
}

void Entity::GetModelBox(float out[6]) const {
    if (m_model) {
        out[0] = m_model->m_boxMin.x;
        out[1] = m_model->m_boxMin.y;
        out[2] = m_model->m_boxMin.z;
        out[3] = m_model->m_boxMax.x;
        out[4] = m_model->m_boxMax.y;
        out[5] = m_model->m_boxMax.z;
        return;
    }
    out[0] = out[1] = out[2] = -1.0f;
    out[3] = out[4] = out[5] = 1.0f;
}

void Entity::GetBoundingBox(Vector3& minCorner, Vector3& maxCorner) const {
    float box[6];
    GetModelBox(box);
    // Still in model space: only the scale is applied, not position or rotation. Without a model,
    // a scale of 2, 1, 1 gives x from -2 to 2. Scales must not be negative, or the corners swap.
    minCorner = Vector3(box[0] * m_scale.x, box[1] * m_scale.y, box[2] * m_scale.z);
    maxCorner = Vector3(box[3] * m_scale.x, box[4] * m_scale.y, box[5] * m_scale.z);
}

void Entity::SetPosition(const Vector3& position) {
    // Row 3 holds the position; the other rows, and so the orientation, stay.
    m_transform.SetRow(3, position);
    if (m_instance) m_instance->SetPosition(position);
}

void Entity::SetTransform(const Matrix34& transform) {
    m_transform = transform;
    if (m_instance) m_instance->SetTransform(transform);
}

void Entity::SetDirection(const Vector3& direction) {
    Matrix34 m;
    // The present position is passed in, so only the orientation changes.
    Matrix34LookDirection(m, m_transform.GetRow(3), direction);
    m_transform = m;
    // The entity's own turn, so the instance cannot drift from it.
    if (m_instance) m_instance->SetTransform(m);
}

void Entity::Render(Quarn3D_Camera* camera) {
    if (!m_instance || !camera) return;
    // The flag is only ever raised here, so it tells whether any camera drew the entity since
    // ClearRenderedFlags.
    if (m_instance->Draw(camera, nullptr)) m_rendered = 1;
}

Quarn3D_Instance* Entity::CreateRenderInstance() { return new Quarn3D_Instance(); }

void Entity::SetModelDatabase(Quarn3D_Database* database) {
    m_model = database;
    // Detaching the model with null keeps the last sphere, so GetRadius goes on returning the old
    // size.
    if (database) m_sphere = database->m_sphere;
    // The instance holds one reference of its own, released with it.
    if (m_instance && m_instance->GetDatabase() != database) {
        if (database) database->AddRef();
        m_instance->SetDatabase(database);
    }
}

void Entity::GetNodeWorldMatrix(Matrix34& out, const Quarn3D_Node* node) const {
    if (!node) {
        out = m_transform;
        return;
    }
    Matrix34 local;
    const_cast<Quarn3D_Node*>(node)->GetWorldMatrix(local);
    // The node's matrix comes first: it takes points from node to model space, and the entity's
    // transform then takes them to the world. Swapping the two would turn the node's offset
    // wrongly.
    Matrix34::Multiply(out, local, m_transform);
}

void Entity::GetNodeWorldPosition(Vector3& out, const Quarn3D_Node* node) const {
    Matrix34 m;
    GetNodeWorldMatrix(m, node);
    out = m.GetRow(3);
}

void Entity::SetScale(const Vector3& scale) {
    m_scale = scale;
    if (m_instance) m_instance->m_scale = scale;
}

void Entity::SetScaled(bool on) {
    m_scaled = on;
    if (m_instance) m_instance->SetFlagBits(Quarn3D_Instance::FLAG_SCALED, on);
}

void Entity::SetAnimationMode(uint32_t flags) {
    m_animationFlags = flags;
    if (m_instance) m_instance->SetAnimationFlags(static_cast<int32_t>(flags));
}

void Entity::RestartAnimation() {
    m_animationStart = 0;
    m_animating = true;
    if (m_instance) m_instance->StartAnimationClock();
}

void Entity::SetAnimating(bool on) {
    m_animating = on;
    if (m_instance) m_instance->SetFlagBits(Quarn3D_Instance::FLAG_ANIMATION_CLOCK, on);
}

void Entity::SetLightColor(const Vector3& colour) {
    m_lightColor = colour;
    // Pure black counts as no light; one non-zero channel is enough to be lit.
    m_lit = (colour.x == 0.0f && colour.y == 0.0f && colour.z == 0.0f) ? 0 : 1;
}

bool Entity::SetHandle(EntityHandle requested) {
    EntityPointerManager& manager = GetEntityPointerManager();
    // The old handle goes first, so asking for the handle already held does not collide with
    // itself. On a mismatch the entity keeps whatever handle the manager returned, so callers must
    // check the result.
    if (m_handle) manager.RemoveEntity(m_handle);
    m_handle = manager.AddEntityWithHandle(this, requested);
    return m_handle == requested;
}

void Entity::ClearRenderedFlags() {
    for (Entity* e = s_first; e; e = e->m_listNext) e->m_rendered = 0;
}
