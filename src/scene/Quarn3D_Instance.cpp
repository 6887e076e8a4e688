/*
 * Places one model in the world and keeps what belongs to that placement: transform, scale,
 * opacity, hidden components, particle entries, decals and damage. The model arrives through
 * SetDatabase, which takes over one reference, either directly or from a pending load that Draw
 * picks up once it is done. Work on the model's nodes is done by walker and callback objects that
 * visit the tree for this instance. Particle entries keep position and direction in the instance's
 * frame, and SetTransform moves the running systems with it. Destruction removes jobs and decals
 * before the model they rest on.
 */
#include "scene/Quarn3D_Instance.h"

#include <strings.h>

#include <algorithm>
#include <cmath>

#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "render/Quarn3D_Effect.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_ChunkManager.h"
#include "scene/Quarn3D_HullDamage.h"
#include "scene/Quarn3D_DecalDatabase.h"
#include "scene/Quarn3D_InstanceWalks.h"
#include "scene/Quarn3D_Mesh.h"
#include "scene/Quarn3D_MeshServices.h"
#include "scene/Quarn3D_Node.h"
#include "services/GameParameter.h"
#include "services/SRandom.h"

LCONFIG_DEFINE_INT(g_bForceLOD, 1, true);
LCONFIG_DEFINE_INT(g_iLODOverride, 4, true);
LCONFIG_DEFINE_INT(g_bUseDamagerThread, 0, true);
LCONFIG_DEFINE_INT(g_bUseTrail, 0, true);
LCONFIG_DEFINE_FLOAT(g_fPixelSizeMaxGlow, 300.0f, true);
LCONFIG_DEFINE_FLOAT(g_fPixelSizeMinGlow, 100.0f, true);
LCONFIG_DEFINE_FLOAT(g_CullScreenRadius, 25.0f, true);
LCONFIG_DEFINE_INT(g_bDisableHullHoles, 0, true);
LCONFIG_DEFINE_INT(g_iMaxParticleSystem, 18, true);

float g_glowLag = 0.2f;
float g_glowDensity = 2.0f;
int g_glowMaxPasses = 20;
float g_glowPassFactor = 6.0f;
float g_glowMinFactor = 0.3f;

namespace {

const FloatGameParameter s_glowLagParam = RegisterFloatGameParameter("GlowLag", &g_glowLag);
const FloatGameParameter s_glowDensityParam = RegisterFloatGameParameter("GlowDensity", &g_glowDensity);
const IntGameParameter s_glowMaxPassesParam = RegisterIntGameParameter("GlowMaxPasses", &g_glowMaxPasses);
const FloatGameParameter s_glowPassFactorParam =
    RegisterFloatGameParameter("GlowPassFactor", &g_glowPassFactor);
const FloatGameParameter s_glowMinFactorParam = RegisterFloatGameParameter("GlowMinFactor", &g_glowMinFactor);

// Any hook may be null, so each call through this table is preceded by a test.
Quarn3D_ParticleSystemHooks s_particles;
int s_randomVertexCalls = 0;

void StopSystem(int32_t handle) {
    if (s_particles.stop) s_particles.stop(handle);
}

// The mesh holding triangle t of the subtree at the level; t becomes the
// index within that mesh.
Quarn3D_Mesh* FindMeshByTriangle(Quarn3D_Node* node, int& t, int level) {
    if (!node) return nullptr;
    node->SelectLOD(level);
    if (!(node->GetFlags() & Quarn3D_Node::FLAG_HIDDEN) && node->IsMesh()) {
        if (auto* mesh = dynamic_cast<Quarn3D_Mesh*>(node)) {
            // With meshes of 100 and 50 triangles, index 120 passes the first mesh as 20 and is
            // found in the second. t is a reference, so the reduced value carries over to later
            // siblings and back to the caller.
            if (t < mesh->GetTriangleCount()) return mesh;
            t -= mesh->GetTriangleCount();
        }
    }
    // A hidden node loses only its own triangles and its children are still searched; this flag is
    // what shuts off the subtree.
    if (node->GetFlags() & Quarn3D_Node::FLAG_HIDE_CHILDREN) return nullptr;
    for (Quarn3D_Node* c = node->GetFirstChild(); c; c = c->GetNextSibling())
        if (Quarn3D_Mesh* found = FindMeshByTriangle(c, t, level)) return found;
    return nullptr;
}

}  // namespace

void Quarn3D_SetParticleSystemHooks(const Quarn3D_ParticleSystemHooks& hooks) { s_particles = hooks; }
const Quarn3D_ParticleSystemHooks& Quarn3D_GetParticleSystemHooks() { return s_particles; }
void Quarn3D_ResetRandomVertexCounter() { s_randomVertexCalls = 0; }

Quarn3D_Instance::Quarn3D_Instance() { SetAlpha(1.0f); }

Quarn3D_Instance::~Quarn3D_Instance() {
    if (m_shadow && m_shadow->owner == this) m_shadow->owner = nullptr;
    delete m_pendingModel;
    m_pendingModel = nullptr;
    // A running hole job is waited for; a queued one leaves the queue.
    for (MeshDamager* d : m_damagers) delete d;
    m_damagers.clear();
    // Decals hang on the model's meshes: they go first.
    delete m_decals;
    m_decals = nullptr;
    // The walk visits the model's nodes and has to come before Release, which may give up the last
    // reference and free them.
    if (m_model) {
        VariantDeleter forget(this);
        forget.Walk(m_model->GetRootNode());
        m_model->Release();
        m_model = nullptr;
    }
    for (const ParticleEntry& e : m_particles) StopSystem(e.handle);
    // The override effect was acquired for this instance (interface objects).
    if (m_overrideEffect) Quarn3D_ReleaseEffect(m_overrideEffect);
}

// ---- model ------------------------------------------------------------------

void Quarn3D_Instance::SetModel(const char* name) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    SetDatabase(engine ? engine->AcquireDatabase(name, 1.0f) : nullptr);
}

// Takes over the caller's reference in each case. A different model, or null, replaces the old
// one, whose reference is returned. For the same model the extra reference is returned, so a count
// of 1 that acquiring raised to 2 goes back to 1. A first model is simply stored.
void Quarn3D_Instance::SetDatabase(Quarn3D_Database* database) {
    // The caller hands over one reference; the model it replaces gives its
    // own back, or it would never be freed.
    if (m_model && m_model != database) {
        VariantDeleter forget(this);
        forget.Walk(m_model->GetRootNode());
        // These are pointers to nodes of the old model and could dangle after its release.
        m_hiddenComponents.clear();
        // The decals lie on the old model's meshes.
        delete m_decals;
        m_decals = nullptr;
        m_model->Release();
    } else if (m_model && m_model == database) {
        database->Release();  // the same model again: keep one reference
    }
    m_model = database;
    UpdateBounds();
    if (m_model) {
        InsideComponent hide(false, this);
        hide.Walk(m_model->GetRootNode());
        m_showInterior = false;
    }
}

void Quarn3D_Instance::UpdateBounds() { m_localSphere = m_model ? m_model->m_sphere : Sphere{}; }

void Quarn3D_Instance::GetLocalBox(Vector3& boxMin, Vector3& boxMax) {
    if (!m_model) {
        boxMin = boxMax = Vector3Zero;
        return;
    }
    boxMin = m_model->m_boxMin;
    boxMax = m_model->m_boxMax;
}

void Quarn3D_Instance::GetBoundingBox(Vector3& boxMin, Vector3& boxMax) {
    GetLocalBox(boxMin, boxMax);
    if (!(m_flags & FLAG_SCALED)) return;
    boxMin = Vector3(boxMin.x * m_scale.x, boxMin.y * m_scale.y, boxMin.z * m_scale.z);
    boxMax = Vector3(boxMax.x * m_scale.x, boxMax.y * m_scale.y, boxMax.z * m_scale.z);
}

// A sphere under uneven scale has to keep enclosing the model, so its radius grows by the largest
// factor: radius 10 under scale (1, 2, 3) becomes 30.
float Quarn3D_Instance::LargestScale() const { return std::max({m_scale.x, m_scale.y, m_scale.z}); }

void Quarn3D_Instance::SetUniformScale(float s) { SetScale(s, s, s, 0.0f, 0.0f, 0.0f); }

void Quarn3D_Instance::SetScale(float sx, float sy, float sz, float ox, float oy, float oz) {
    m_flags |= FLAG_SCALED;
    m_scale = Vector3(sx, sy, sz);
    m_scaleOffset = Vector3(ox, oy, oz);
}

void Quarn3D_Instance::SetAlpha(float alpha) {
    m_opacity = alpha;
    if (alpha < 1.0f)
        m_flags |= FLAG_TRANSLUCENT;
    else
        m_flags &= ~FLAG_TRANSLUCENT;
    for (size_t i = 0; i < m_particles.size();) {
        // A false result from the hook drops the entry. The last entry then moves into slot i, so
        // the index stays put and the moved entry is handled next.
        if (s_particles.setAlpha && !s_particles.setAlpha(m_particles[i].handle, alpha)) {
            RemoveParticleEntry(i);
            continue;
        }
        ++i;
    }
}

bool Quarn3D_Instance::GetOpacityOverride(float* /*alpha*/) { return false; }

void Quarn3D_Instance::StartAnimationClock() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    m_animationStart = engine ? engine->GetTime() : 0.0f;
    m_flags |= FLAG_ANIMATION_CLOCK;
}

// ---- placement, bounds, visibility -----------------------------------------

void Quarn3D_Instance::SetPosition(const Vector3& position) { m_transform.SetRow(3, position); }

void Quarn3D_Instance::SetTransform(const Matrix34& matrix) {
    m_transform = matrix;
    for (size_t i = 0; i < m_particles.size();) {
        const ParticleEntry& e = m_particles[i];
        if (s_particles.isAlive && !s_particles.isAlive(e.handle)) {
            RemoveParticleEntry(i);
            continue;
        }
        Vector3 p, d;
        Matrix34::TransformPoint(p, e.position, m_transform);
        Matrix34::RotateVector(d, m_transform, e.direction);
        if (s_particles.setPosition) s_particles.setPosition(e.handle, p);
        if (s_particles.setDirection) s_particles.setDirection(e.handle, d);
        ++i;
    }
}

// Rebuilds the axes around the new forward, with the old up row as a hint. From the identity,
// direction (1, 0, 0) gives right (0, 0, -1) and up (0, 1, 0). The direction must be neither zero
// nor parallel to the old up, since no right axis can be derived then. Row 3, the position, is
// kept, and SetTransform carries the particle systems along.
void Quarn3D_Instance::SetDirection(const Vector3& direction) {
    Matrix34 m = m_transform;
    const Vector3 forward = Vector3Normalized(direction);
    const Vector3 right = Vector3Normalized(Vector3Cross(m.GetRow(1), forward));
    m.SetRow(2, forward);
    m.SetRow(0, right);
    m.SetRow(1, Vector3Cross(forward, right));
    SetTransform(m);
}

void Quarn3D_Instance::DrawSpriteAtCentre(Quarn3D_Node* spriteNode, float sizeScale, float distance) {
    const auto draw = Quarn3D_GetMeshServices().drawSpriteNodeAt;
    if (!spriteNode || spriteNode->GetNodeType() != QUARN3D_NODE_SPRITE || !draw) return;
    Vector3 centre;
    float radius = 0.0f;
    GetBoundingSphere(centre, radius);
    draw(spriteNode, centre, sizeScale, distance);
}

void Quarn3D_Instance::GetBoundingSphere(Vector3& centre, float& radius) {
    Sphere s = m_model ? m_model->m_sphere : m_localSphere;
    if (m_flags & FLAG_SCALED) {
        s.centre = Vector3(s.centre.x * m_scale.x, s.centre.y * m_scale.y, s.centre.z * m_scale.z);
        s.radius *= LargestScale();
    }
    Matrix34::TransformPoint(centre, s.centre, m_transform);
    radius = s.radius;
}

// Projects the radius to pixels: radius times half the viewport width, divided by distance times
// the tangent of half the field of view, which is in radians. Radius 10, width 1280, 90 degrees
// and distance 100 give 10 * 640 / 100 = 64. Distance is measured to the instance's origin, not to
// the sphere's centre.
float Quarn3D_Instance::GetPixelSize(Quarn3D_Camera* camera) {
    if (!camera) return 0.0f;
    float r = m_model ? m_model->m_sphere.radius : m_localSphere.radius;
    if (m_flags & FLAG_SCALED) r *= LargestScale();
    const double d = camera->GetPosition().Distance(m_transform.GetRow(3));
    return float(double(r) * camera->GetViewport().width * 0.5 / (d * std::tan(double(camera->m_fov) * 0.5)));
}

bool Quarn3D_Instance::IsVisible(Quarn3D_Camera* camera) {
    if (!(m_flags & FLAG_VISIBLE) || !camera) return false;
    Sphere s = m_model ? m_model->m_sphere : m_localSphere;
    if (m_flags & FLAG_SCALED) {
        s.centre = Vector3(s.centre.x * m_scale.x, s.centre.y * m_scale.y, s.centre.z * m_scale.z);
        s.radius *= LargestScale();
    }
    Vector3 world, view;
    Matrix34::TransformPoint(world, s.centre, m_transform);
    Matrix34::TransformPoint(view, world, camera->GetViewMatrix());
    if (camera->SphereInFrustum(view, s.radius, true) == Quarn3D_Camera::OUTSIDE) return false;
    // At the default limit of 25, a size of 64 is drawn and one of 21 is not, while exactly 25
    // passes. The negated test also keeps an instance whose size is not a number, as when radius
    // and distance are both zero.
    return !(GetPixelSize(camera) < g_CullScreenRadius);
}

bool Quarn3D_Instance::Draw(Quarn3D_Camera* camera, Quarn3D_DatabaseTraversalCallback* callback) {
    // A finished load is adopted here, yet this call still returns false; the new model can first
    // be drawn by the next call. While the load is unfinished nothing is drawn, not even a current
    // model.
    if (m_pendingModel) {
        if (!m_pendingModel->m_done) return false;
        Quarn3D_Database* db = m_pendingModel->m_database;
        // The reference moves to SetDatabase below, so the request must not keep the pointer when
        // it is deleted.
        m_pendingModel->m_database = nullptr;
        SetDatabase(db);
        delete m_pendingModel;
        m_pendingModel = nullptr;
        return false;
    }
    if (!IsVisible(camera)) return false;
    Render(camera, callback);
    return true;
}

int Quarn3D_Instance::GetTriangleCount(int level) {
    Quarn3D_Node* root = m_model ? m_model->GetRootNode() : nullptr;
    return root ? root->SelectLODRecursive(level) : 0;
}

Matrix34 Quarn3D_Instance::GetNodeWorldMatrix(Quarn3D_Node* node) {
    Matrix34 inModel, out;
    node->GetWorldMatrix(inModel);
    Matrix34::Multiply(out, inModel, m_transform);
    return out;
}

Vector3 Quarn3D_Instance::GetNodeWorldPosition(Quarn3D_Node* node) {
    return GetNodeWorldMatrix(node).GetRow(3);
}

// ---- components ---------------------------------------------------------------

void Quarn3D_Instance::HideNamedComponent(const char* name) {
    if (!m_model) return;
    HideComponent hide(name, this);
    hide.Walk(m_model->GetRootNode());
}

// Matches names without regard to case. Nodes without a name leave the list on each call, whatever
// name is given, and a null name removes nothing else.
void Quarn3D_Instance::ShowNamedComponent(const char* name) {
    std::erase_if(m_hiddenComponents, [name](Quarn3D_Node* n) {
        return !n->GetName() || (name && strcasecmp(n->GetName(), name) == 0);
    });
}

void Quarn3D_Instance::HideNode(Quarn3D_Node* node) {
    if (std::find(m_hiddenComponents.begin(), m_hiddenComponents.end(), node) == m_hiddenComponents.end())
        m_hiddenComponents.push_back(node);
}

void Quarn3D_Instance::UnhideNode(Quarn3D_Node* node) { std::erase(m_hiddenComponents, node); }

// The state is remembered so that CloneInto can apply it to another instance; without a model it
// stays unchanged.
void Quarn3D_Instance::ShowInterior(bool show) {
    if (!m_model) return;
    InsideComponent inside(show, this);
    inside.Walk(m_model->GetRootNode());
    m_showInterior = show;
}

// ---- particle systems -------------------------------------------------------

void Quarn3D_Instance::RemoveParticleEntry(size_t index) {
    // The last entry fills the gap, so order is not kept and a loop that removes must look at the
    // same index again. index must be below the size.
    m_particles[index] = m_particles.back();
    m_particles.pop_back();
}

void Quarn3D_Instance::AddParticleSystem(int32_t handle, const Vector3& position, const Vector3& direction) {
    if (!m_particlesAllowed) return;
    // At the limit, 18 by default, one system is stopped to make room. When no entry reports a
    // negative life, the victim is the last one with a positive life, or entry 0 if there is none,
    // as when the getLife hook is missing. The count then stays at 18.
    if (int(m_particles.size()) >= g_iMaxParticleSystem && !m_particles.empty()) {
        size_t victim = 0;
        for (size_t i = 0; i < m_particles.size(); ++i) {
            const float life = s_particles.getLife ? s_particles.getLife(m_particles[i].handle) : 0.0f;
            if (life < 0.0f) {
                RemoveParticleEntry(i);
                // The victim may have been the entry moved into the gap.
                if (victim == m_particles.size()) victim = i;
                break;
            }
            if (life > 0.0f) victim = i;
        }
        // Removing a lone entry above can leave the list empty, with no victim to stop.
        if (victim < m_particles.size()) {
            StopSystem(m_particles[victim].handle);
            RemoveParticleEntry(victim);
        }
    }
    m_particles.push_back({handle, position, direction});
}

void Quarn3D_Instance::StopParticleSystems() {
    for (const ParticleEntry& e : m_particles) StopSystem(e.handle);
}

// ---- random surface points ----------------------------------------------------

void Quarn3D_Instance::GetRandomVertex(Vector3& position, Vector3* normal, int range, SRandom& generator) {
    BeginRenderScope();
    // A negative range stands for the whole model at the chosen level. Zero, which is also the
    // count without a model, returns the defaults set below. A positive range limits the pick to
    // the first triangles in tree order.
    if (range < 0) range = GetTriangleCount(g_iLODOverride);
    position = Vector3Zero;
    if (normal) *normal = Vector3(1.0f, 0.0f, 0.0f);
    if (range > 0) {
        if (&generator == g_syncRandom) {
            LLOG(LOG_NET_XBOX, LOG_LOG, "getrandomvertex(%04d) :: facerange == %d\n", s_randomVertexCalls,
                 range);
            ++s_randomVertexCalls;
        }
        // Two numbers are drawn, triangle then corner, and the second is skipped when no mesh is
        // found. A lockstep generator stays in step only if the order and number of draws agree
        // everywhere.
        int t = int(generator.Rand(uint32_t(range)));
        Quarn3D_Mesh* mesh =
            m_model ? FindMeshByTriangle(m_model->GetRootNode(), t, g_iLODOverride) : nullptr;
        if (mesh) {
            const int corner = int(generator.Rand(3));
            const Quarn3D_FaceGroup::Corner& c = mesh->GetCorner(t, corner);
            // The result is in the model's frame; GetRandomVertexWorld adds the instance's
            // transform.
            Matrix34 w;
            mesh->GetWorldMatrix(w);
            if (c.positionIndex >= 0 && size_t(c.positionIndex) < mesh->positions.size())
                Matrix34::TransformPoint(position, mesh->positions[size_t(c.positionIndex)], w);
            if (normal && c.normalIndex >= 0 && size_t(c.normalIndex) < mesh->normals.size())
                Matrix34::RotateVector(*normal, w, mesh->normals[size_t(c.normalIndex)]);
        } else {
            QUARN3D_WARNING(">>>>>>>>>FIXME NULL MESH %s<<<<<<<<<<<<", m_model ? m_model->GetName() : "");
        }
    }
    EndRenderScope();
}

void Quarn3D_Instance::GetRandomVertexDefault(Vector3& position, Vector3* normal, int range) {
    GetRandomVertex(position, normal, range, *g_freeRandom);
}

void Quarn3D_Instance::GetRandomVertexSynced(Vector3& position, Vector3* normal, int range) {
    // Without a game there is no lockstep generator to draw from.
    if (!g_syncRandom) {
        position = Vector3Zero;
        if (normal) *normal = Vector3(1.0f, 0.0f, 0.0f);
        return;
    }
    GetRandomVertex(position, normal, range, *g_syncRandom);
}

void Quarn3D_Instance::GetRandomVertexWorld(Vector3& position, Vector3* normal, int range) {
    Vector3 p, n;
    GetRandomVertexDefault(p, &n, range);
    Matrix34::TransformPoint(position, p, m_transform);
    if (normal) Matrix34::RotateVector(*normal, m_transform, n);
}

// ---- damage, shattering, cloning ---------------------------------------------

void Quarn3D_Instance::SetHullDamage(float level) {
    if (!m_model) return;
    m_hullDamage = level;
    // A level within a millionth of zero counts as full repair and visits the model; any other
    // level is only stored.
    if (std::fabs(level) < 0.000001f) {
        // The model as drawn: hidden parts and the instance's scale.
        DamageRepairCallback repair(this);
        BeginRenderScope();
        m_model->Traverse(m_transform, repair);
        EndRenderScope();
    }
}

void Quarn3D_Instance::ShatterIntoChunks(const Vector3& impact, const Vector3& velocity,
                                         const Vector3& angularVelocity,
                                         Quarn3D_ExplosionFXFactory* factory) {
    m_flags &= ~FLAG_VISIBLE;
    if (!m_model) {
        // The factory is passed on or released on every path, so the caller gives up its reference
        // in each case.
        if (factory) factory->Release();
        return;
    }
    UpdateAnimations();
    BeginRenderScope();
    if (m_decals) m_decals->AttachDecals();
    if (Quarn3D_ChunkManager* chunks = Quarn3D_GetChunkManager()) {
        const std::string name = std::string(m_model->GetName()) + "_root";
        chunks->Shatter(name.c_str(), m_model->GetRootNode(), m_transform, impact, velocity, angularVelocity,
                        nullptr, factory);
    } else if (factory) {
        factory->Release();
    }
    if (m_decals) m_decals->DetachDecals();
    EndRenderScope();
}

Quarn3D_Node* Quarn3D_Instance::ShatterComponent(const Vector3& impact, const Vector3& velocity,
                                                 const Vector3& angularVelocity, const char* componentName,
                                                 Quarn3D_ExplosionFXFactory* factory) {
    if (!m_model) {
        if (factory) factory->Release();
        return nullptr;
    }
    UpdateAnimations();
    FindComponent find(componentName);
    find.Walk(m_model->GetRootNode());
    Quarn3D_Node* component = find.m_result;
    if (!component) {
        if (factory) factory->Release();
        return nullptr;
    }
    FindComponent orientationFind("orientation");
    // Only the component's own nodes: a walk from the component would go on
    // into its later siblings and take their frame and fire.
    orientationFind.Walk(component->GetFirstChild());
    Matrix34 frame;
    if (orientationFind.m_result) orientationFind.m_result->GetWorldMatrix(frame);
    BeginRenderScope();
    if (m_decals) m_decals->AttachDecals();
    if (Quarn3D_ChunkManager* chunks = Quarn3D_GetChunkManager()) {
        const std::string name = std::string(m_model->GetName()) + "_" + (componentName ? componentName : "");
        chunks->Shatter(name.c_str(), component, m_transform, impact, velocity, angularVelocity,
                        orientationFind.m_result ? &frame : nullptr, factory);
    } else if (factory) {
        factory->Release();
    }
    if (m_decals) m_decals->DetachDecals();
    Quarn3D_Node* fire = nullptr;
    // The names are tried in order, so a "plasmalrg" node wins over a "plasmamed" one wherever
    // they stand below the component.
    for (const char* name : {"plasmalrg", "plasmamed"}) {
        FindComponentAll look(name);
        look.Walk(component->GetFirstChild());
        if (look.m_result) {
            fire = look.m_result;
            break;
        }
    }
    if (fire && s_particles.create) {
        Matrix34 m;
        fire->GetWorldMatrix(m);
        Vector3 direction;
        Matrix34::RotateVector(direction, m, Vector3(0.0f, 0.0f, 1.0f));
        const int32_t handle = s_particles.create("psfire.odf", Vector3Zero, Vector3Zero, direction, 4.0f);
        // The system is created at the origin; the entry holds the node's position in the model's
        // frame, from which the next SetTransform places it.
        if (handle) AddParticleSystem(handle, m.GetRow(3), direction);
    }
    EndRenderScope();
    HideNamedComponent(componentName);
    return component;
}

void Quarn3D_Instance::ApplyHullDamage(const std::vector<const char*>& effects, Vector3 point, float radius,
                                       Vector3 direction) {
    if (!m_model) return;
    // The model as drawn: a hidden part takes no hole, a scaled instance is
    // hit where it shows.
    NodeDamagerCallback damage(this, point, radius);
    BeginRenderScope();
    m_model->Traverse(m_transform, damage);
    EndRenderScope();
    // point and direction are in the instance's frame. The create hook is given world values,
    // while the entries keep the local ones, so that SetTransform can move the effect with the
    // hull.
    Vector3 worldPoint, worldDirection;
    Matrix34::TransformPoint(worldPoint, point, m_transform);
    Matrix34::RotateVector(worldDirection, m_transform, direction);
    for (const char* effect : effects) {
        if (!s_particles.create) break;
        const int32_t handle = s_particles.create(effect, worldPoint, Vector3Zero, worldDirection, radius);
        if (handle) AddParticleSystem(handle, point, direction);
    }
    // A hit opens the interior.
    ShowInterior(true);
}

// The id -1 asks for a new streak; the id returned is what ExtendStreak takes to continue it.
int32_t Quarn3D_Instance::AddStreak(const Vector3& start, const Vector3& end, float timeStamp, float width) {
    ApplyStreakCallback streak(this, start, end, width, timeStamp, -1);
    WalkModel(streak, 0);
    return streak.m_resultId;
}

void Quarn3D_Instance::ExtendStreak(int32_t streakId, const Vector3& point) {
    ApplyStreakCallback streak(this, point, point, 1.0f, 0.0f, streakId);
    WalkModel(streak, 0);
}

// Solves |d + t * e|^2 = radius^2 for the point where the segment enters a sphere about the
// instance's origin. Centre (0, 0, 0), radius 5, start (-10, 0, 0) and end (10, 0, 0) give a =
// 400, b = -400 and c = 75, so t = 0.25 and the normal is (-1, 0, 0). A start inside the sphere is
// no hit, and the outputs are written only on a hit.
bool SegmentHitsInstanceSphere(Quarn3D_Instance* instance, float radius, const Vector3& start,
                               const Vector3& end, float* hitFraction, Vector3* hitNormal) {
    if (!instance) return false;
    const Vector3 centre = instance->m_transform.GetRow(3);
    const Vector3 d = start - centre, e = end - start;
    const double r2 = double(radius) * radius;
    if (d.LengthSquared() < r2) return false;
    const double a = e.LengthSquared();
    const double b = 2.0 * (double(e.x) * d.x + double(e.y) * d.y + double(e.z) * d.z);
    const double c = d.LengthSquared() - r2;
    const double disc = b * b - 4.0 * a * c;
    if (disc < 0.0 || a == 0.0) return false;
    // The smaller root is the entry point; the larger one would be the exit.
    const double t = (-b - std::sqrt(disc)) / (2.0 * a);
    if (t < 0.0 || t > 1.0) return false;
    if (hitNormal)
        *hitNormal =
            Vector3Normalized(Vector3(float(d.x + t * e.x), float(d.y + t * e.y), float(d.z + t * e.z)));
    if (hitFraction) *hitFraction = float(t);
    return true;
}

void Quarn3D_Instance::TakeParticleEntriesFrom(Quarn3D_Instance& other) {
    if (&other == this) return;
    m_particles = other.m_particles;
    // Clearing the source leaves one holder for these handles, so the other instance's destructor
    // no longer stops the systems.
    other.m_particles.clear();
}

void Quarn3D_Instance::CloneInto(Quarn3D_Instance* other) {
    if (!other) return;
    // The list holds node pointers, so it fits only if other shows the same model, which is not
    // assigned here.
    other->m_hiddenComponents = m_hiddenComponents;
    if (m_model) {
        CloneInstanceCallback clone(other, this);
        m_model->Traverse(m_transform, clone);
    }
    if (other->m_model) {
        InsideComponent inside(m_showInterior, other);
        inside.Walk(other->m_model->GetRootNode());
    }
    other->m_showInterior = m_showInterior;
    other->m_glowFactor = m_glowFactor;
}
