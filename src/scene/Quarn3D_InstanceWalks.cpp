/*
 * Walks a model's node tree on behalf of one instance, to find or hide components, draw them
 * plain, glowing or cloaked, cast rays at them and mark damage. The nodes are shared by the
 * model's instances, so what differs per instance is put on them just before a walk:
 * UpdateAnimations poses them, BeginRenderScope sets scale and hide flags, Traverse runs a
 * callback, and EndRenderScope clears up. WalkModel runs that sequence for Render, RequestMips and
 * Raycast; RenderGlow and RenderCloaked spell it out because they play a further animation in
 * between. The drawing, ray and damage callbacks first select the detail level through VisitNode,
 * then act on the node. Spots and streaks go into the instance's own copy of a mesh, under the
 * mesh's lock.
 */
#include "scene/Quarn3D_InstanceWalks.h"

#include <strings.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_Effect.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_ShaderList.h"
#include "scene/Quarn3D_Animation.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_DecalDatabase.h"
#include "scene/Quarn3D_HullDamage.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_FaceGroup.h"
#include "scene/Quarn3D_Mesh.h"
#include "scene/Quarn3D_AxisAlignedBSP.h"
#include "scene/Quarn3D_Node.h"

namespace {

// A node without a name matches whatever is asked for; a null name matches only such nodes.
bool NameMatches(const Quarn3D_Node* node, const char* name) {
    return !node->GetName() || (name && strcasecmp(node->GetName(), name) == 0);
}
// Two tests for the "in_" prefix that differ in case. The render scope, InsideComponent and the
// streaks ignore case, while the glow and the hull damage want it in lower case: a node "IN_Deck"
// takes no streak but does take hull damage.
bool IsInteriorNoCase(const char* name) { return name && strncasecmp(name, "in_", 3) == 0; }
bool IsInteriorExact(const char* name) { return name && strncmp(name, "in_", 3) == 0; }
bool IsBreak(const char* name) { return name && strcasecmp(name, "break") == 0; }

constexpr uint32_t kHideBoth = Quarn3D_Node::FLAG_HIDDEN | Quarn3D_Node::FLAG_HIDE_CHILDREN;

Quarn3D_GraphicsEngine* Engine() { return Quarn3D_GraphicsEngine::Get(); }

}  // namespace

// ---- searches ---------------------------------------------------------------

int NodeTraverser::Walk(Quarn3D_Node* node) {
    // Visits the node, then its following siblings with their subtrees, then its children. With A
    // and D side by side and B and C under A, the order is A, D, B, C. Visit steers the walk: 0
    // goes on, 1 still takes the siblings but skips the children, 2 leaves this call at once.
    // Starting at a node therefore covers its later siblings as well. Siblings are taken by
    // recursion, so the stack grows with the length of a sibling list.
    if (!node) return 0;
    int r = Visit(node);
    for (;;) {
        if (r == 2) return 2;
        if (Quarn3D_Node* next = node->GetNextSibling()) Walk(next);
        if (r == 1) return 1;
        node = node->GetFirstChild();
        if (!node) return r;
        r = Visit(node);
    }
}

int FindComponent::Visit(Quarn3D_Node* node) {
    // This test comes before the name, so a node that hides its children is itself not found
    // either. FindComponentAll is the search that ignores the flag.
    if (node->GetFlags() & Quarn3D_Node::FLAG_HIDE_CHILDREN) return 1;
    if (!NameMatches(node, m_name)) return 0;
    m_result = node;
    return 2;
}

int FindComponentAll::Visit(Quarn3D_Node* node) {
    if (!NameMatches(node, m_name)) return 0;
    m_result = node;
    return 2;
}

int HideComponent::Visit(Quarn3D_Node* node) {
    // Returns 0 even after a match, so that further nodes of the same name are hidden too.
    if (NameMatches(node, m_name)) m_instance->HideNode(node);
    return 0;
}

int InsideComponent::Visit(Quarn3D_Node* node) {
    if (!node || !IsInteriorNoCase(node->GetName())) return 0;
    if (m_show)
        m_instance->UnhideNode(node);
    else
        m_instance->HideNode(node);
    return 0;
}

int VariantDeleter::Visit(Quarn3D_Node* node) {
    // The type is checked first to spare other nodes the cost of the dynamic_cast.
    if (node->GetNodeType() == QUARN3D_NODE_MESH)
        if (auto* mesh = dynamic_cast<Quarn3D_Mesh*>(node)) mesh->RemoveInstanceCopy(m_instance);
    return 0;
}

// ---- level-of-detail walks ------------------------------------------------------

int Quarn3D_WalkDetailLevel(int defaultLevel) {
    // -1 stands for "no level chosen". A forced override of -1 falls straight to defaultLevel and
    // does not ask the engine's selector: with the selector at 2 and a default of 0, forcing -1
    // gives 0, not 2.
    int level = -1;
    if (g_bForceLOD)
        level = g_iLODOverride;
    else if (Quarn3D_GraphicsEngine* engine = Engine())
        level = engine->m_lodSelector;
    return level == -1 ? defaultLevel : level;
}

int NodeLODCallback::VisitNode(Quarn3D_Node* node) {
    node->SelectLOD(m_level);
    return 0;
}

int NodeRenderCallback::Visit(Quarn3D_Node* node) {
    // The level is selected again for each draw because the node is shared and may still hold the
    // level another instance chose.
    VisitNode(node);
    node->Render();
    return 0;
}

int GlowRenderCallback::Visit(Quarn3D_Node* node) {
    VisitNode(node);
    if (!node->IsMesh()) return 0;
    if (m_skipInterior && IsInteriorExact(node->GetName())) return 0;
    node->Render();
    return 0;
}

int Quarn3D_InstanceLevel(const Quarn3D_Instance* instance) { return instance ? instance->m_lod : -1; }

int CloakingRenderCallback::Visit(Quarn3D_Node* node) {
    VisitNode(node);
    auto* mesh = node->IsMesh() ? dynamic_cast<Quarn3D_Mesh*>(node) : nullptr;
    if (!mesh) return 0;
    Quarn3D_SimpleMesh* geometry = mesh;
    // Held through the draw: the chunk worker frees a replaced copy under it.
    std::lock_guard<std::recursive_mutex> guard(mesh->lock);
    // A damaged instance draws its own copy, so the effects must be swapped on that copy's face
    // groups; without one the shared mesh's groups are changed and put back below.
    for (const auto& [copy, owner] : mesh->instanceCopies)
        if (owner == m_instance && copy) geometry = copy;
    struct Saved {
        Quarn3D_FaceGroup* group;
        Quarn3D_Effect* effect;
        uint32_t lightingBit;
    };
    std::vector<Saved> saved;
    // The shared "cloaking" effect of the engine's shader list, kept there.
    Quarn3D_Effect* cloaking = Quarn3D_GetCloakingEffect();
    for (Quarn3D_FaceGroup* g : geometry->faceGroups) {
        // Groups skipped here are not saved, so the way back does not touch them.
        if (!g || !g->GetTextureMaterial() || g->GetFaceCount() == 0) continue;
        Quarn3D_LightingMaterial* lighting = g->GetLightingMaterial();
        Quarn3D_Effect* own = g->GetEffect();
        // Saved before the bit is cleared and the effect replaced. With no cloaking effect
        // available only the lighting bit changes, and the group draws with its own effect.
        saved.push_back({g, own, lighting ? (lighting->m_flags & 0x1u) : 0u});
        if (lighting) lighting->m_flags &= ~0x1u;
        if (!cloaking) continue;
        // SetEffect gives up the group's reference: keep one on its own
        // effect for the way back, and hand the group one of the cloak's.
        if (own) Quarn3D_AcquireEffect(own->m_name.c_str());
        g->SetEffect(Quarn3D_AcquireEffect(cloaking->m_name.c_str()));
    }
    node->Render();
    // The lighting materials are shared with every other instance of the
    // model: the bit comes back with the effect.
    for (const Saved& s : saved) {
        // ORing the bit back is right even when two groups share one lighting material: the first
        // saved 1 and cleared it, the second then saved 0, and 1 followed by 0 still leaves the
        // bit set. Assigning the saved value would lose it.
        if (Quarn3D_LightingMaterial* lighting = s.group->GetLightingMaterial())
            lighting->m_flags |= s.lightingBit;
        // The group takes back the reference acquired for its own effect before the draw, and
        // gives up the cloak's.
        if (cloaking) s.group->SetEffect(s.effect);
    }
    return 0;
}

int NodeRequestMipsCallback::Visit(Quarn3D_Node* node) {
    VisitNode(node);
    node->UpdateScreenSize();
    return 0;
}

int DamageRepairCallback::Visit(Quarn3D_Node* node) {
    VisitNode(node);
    // Spots and streaks live in the instance's copy, so dropping the copy is the whole repair: the
    // instance is back on the shared mesh.
    if (node->IsMesh())
        if (auto* mesh = dynamic_cast<Quarn3D_Mesh*>(node)) mesh->RemoveInstanceCopy(m_instance);
    return 0;
}

CloneInstanceCallback::CloneInstanceCallback(Quarn3D_Instance* target, Quarn3D_Instance* source)
    : NodeLODCallback(source ? source->m_lod : -1), m_target(target), m_source(source) {}

int CloneInstanceCallback::Visit(Quarn3D_Node* node) {
    VisitNode(node);
    auto* mesh = node->IsMesh() ? dynamic_cast<Quarn3D_Mesh*>(node) : nullptr;
    if (mesh) {
        std::lock_guard<std::recursive_mutex> guard(mesh->lock);
        // Only meshes of which the source has its own copy are cloned; for the rest the target
        // gets no copy.
        if (const Quarn3D_SimpleMesh* copy = mesh->FindInstanceCopy(m_source))
            mesh->AddInstanceCopy(copy->Clone(), m_target);
    }
    return 0;
}

int NodeRaycastCallback::Visit(Quarn3D_Node* node) {
    VisitNode(node);
    auto* mesh = node->IsMesh() ? dynamic_cast<Quarn3D_Mesh*>(node) : nullptr;
    // A miss returns 0 so that the walk goes on to the next node. In nearest mode a hit goes on as
    // well, since a later mesh may lie closer along the same ray.
    if (!mesh || !mesh->Raycast(m_ray)) return 0;
    m_hit = true;
    return (m_ray.flags & BSPRay::FLAG_NEAREST) ? 0 : 1;
}

namespace {
// The instance's own copy of the mesh, made from the shared one on first
// use. The caller holds the mesh's lock.
Quarn3D_SimpleMesh* InstanceCopyOrClone(Quarn3D_Mesh* mesh, Quarn3D_Instance* instance) {
    Quarn3D_SimpleMesh* copy = mesh->FindInstanceCopy(instance);
    if (!copy) {
        copy = mesh->Clone();
        mesh->AddInstanceCopy(copy, instance);
    }
    return copy;
}
}  // namespace

NodeDamagerCallback::NodeDamagerCallback(Quarn3D_Instance* instance, const Vector3& point, float radius)
    : NodeLODCallback(instance ? instance->m_lod : -1),
      m_instance(instance),
      m_point(point),
      m_radius(radius) {}

int NodeDamagerCallback::Visit(Quarn3D_Node* node) {
    VisitNode(node);
    if (!node->IsMesh() || IsInteriorExact(node->GetName())) return 0;
    auto* mesh = dynamic_cast<Quarn3D_Mesh*>(node);
    if (!mesh || !m_instance) return 0;
    float r = m_radius;
    // Only the x scale counts: a radius of 4 at a scale of 1.5 becomes 6, whatever y and z are.
    if (m_instance->m_flags & Quarn3D_Instance::FLAG_SCALED) r *= m_instance->m_scale.x;
    Matrix34 world;
    node->GetWorldMatrix(world);
    Vector3 p;
    // Brings the point into the node's own space, where the mesh keeps its spots, so that a mark
    // stays in place on the hull when the node moves.
    Matrix34::InverseTransformPoint(p, world, m_point);
    Quarn3D_GraphicsEngine* engine = Engine();
    // With holes switched off, or at the lowest mesh detail, the hit leaves only a spot on the
    // instance's copy and no geometry is cut.
    if (g_bDisableHullHoles || (engine && engine->m_meshDetail == 0)) {
        std::lock_guard<std::recursive_mutex> guard(mesh->lock);
        Quarn3D_SimpleMesh* copy = InstanceCopyOrClone(mesh, m_instance);
        if (!copy->IsDamageSpotBlocked(p.x, p.y, p.z, r)) copy->AddDamageSpot(p.x, p.y, p.z, r);
        return 0;
    }
    {
        // A full or nearby spot list cuts nothing: every hole re-clips the
        // whole copy and adds a spot.
        std::lock_guard<std::recursive_mutex> guard(mesh->lock);
        // Looks for a copy without making one, so a hit that is turned away costs no clone. The
        // lock ends with this block, before the hole is cut or queued.
        const Quarn3D_SimpleMesh* copy = mesh->FindInstanceCopy(m_instance);
        if ((copy ? copy : mesh)->IsDamageSpotBlocked(p.x, p.y, p.z, r)) return 0;
    }
    // The queued job belongs to the instance: Render collects its result and deletes it once it is
    // done.
    if (g_bUseDamagerThread)
        m_instance->m_damagers.push_back(Quarn3D_CreateMeshDamager(m_instance, mesh, p, r));
    else
        Quarn3D_CutHullHole(m_instance, mesh, p, r);
    return 0;
}

ApplyStreakCallback::ApplyStreakCallback(Quarn3D_Instance* instance, const Vector3& start, const Vector3& end,
                                         float width, float timeStamp, int32_t streakId)
    : NodeLODCallback(instance ? instance->m_lod : -1),
      m_instance(instance),
      m_start(start),
      m_end(end),
      m_width(width),
      m_timeStamp(timeStamp),
      m_streakId(streakId) {}

int ApplyStreakCallback::Visit(Quarn3D_Node* node) {
    VisitNode(node);
    if (!node->IsMesh() || IsInteriorNoCase(node->GetName())) return 0;
    auto* mesh = dynamic_cast<Quarn3D_Mesh*>(node);
    if (!mesh || !m_instance) return 0;
    float w = m_width;
    if (m_instance->m_flags & Quarn3D_Instance::FLAG_SCALED) w *= m_instance->m_scale.x;
    Matrix34 world;
    node->GetWorldMatrix(world);
    Vector3 start, end;
    Matrix34::InverseTransformPoint(start, world, m_start);
    Matrix34::InverseTransformPoint(end, world, m_end);
    std::lock_guard<std::recursive_mutex> guard(mesh->lock);
    Quarn3D_SimpleMesh* copy = InstanceCopyOrClone(mesh, m_instance);
    // An id of -1 starts a new streak, and each mesh overwrites m_resultId, so the last one's id
    // remains. Otherwise the streak is carried on to the point passed as start; end, width and
    // time stamp play no part then.
    if (m_streakId == -1)
        m_resultId = copy->AddDamageStreak(start, end, m_timeStamp, w);
    else
        copy->ExtendDamageStreak(m_streakId, start);
    return 0;
}

// ---- the instance's walks -------------------------------------------------------

void Quarn3D_Instance::BeginRenderScope() {
    // Must be paired with EndRenderScope, with no early return in between: scale and node flags
    // are shared state, and the next instance of the model would draw with them. The scaled flag,
    // m_hiddenComponents and m_drawBrokenWhole must not change inside the scope, or the end undoes
    // something other than what was set.
    Quarn3D_SceneEngineState& scene = Quarn3D_Scene();
    if (m_flags & FLAG_SCALED) {
        scene.instanceScale.active = true;
        scene.instanceScale.scale = m_scale;
        scene.instanceScale.offset = m_scaleOffset;
    }
    for (Quarn3D_Node* n : m_hiddenComponents) {
        if (IsInteriorNoCase(n->GetName())) {
            n->SetFlags(kHideBoth);
            continue;
        }
        if (m_drawBrokenWhole) continue;
        // A broken component stays in the tree and its children are switched: those named "break"
        // open up their subtree, the others are hidden. A component with the children "hull" and
        // "break" thus shows what hangs under "break" in place of "hull".
        for (Quarn3D_Node* c = n->GetFirstChild(); c; c = c->GetNextSibling()) {
            if (IsBreak(c->GetName()))
                c->ClearFlags(Quarn3D_Node::FLAG_HIDE_CHILDREN);
            else
                c->SetFlags(kHideBoth);
        }
    }
}

void Quarn3D_Instance::EndRenderScope() {
    Quarn3D_SceneEngineState& scene = Quarn3D_Scene();
    if (m_flags & FLAG_SCALED) {
        scene.instanceScale.active = false;
        scene.instanceScale.offset = Vector3Zero;
    }
    for (Quarn3D_Node* n : m_hiddenComponents) {
        if (IsInteriorNoCase(n->GetName())) {
            n->ClearFlags(kHideBoth);
            continue;
        }
        if (m_drawBrokenWhole) continue;
        // Flags are set to their resting state, not to remembered values: a "break" child hides
        // its children, its siblings are visible. Flags set on these nodes by other means do not
        // survive a scope.
        for (Quarn3D_Node* c = n->GetFirstChild(); c; c = c->GetNextSibling()) {
            if (IsBreak(c->GetName()))
                c->SetFlags(Quarn3D_Node::FLAG_HIDE_CHILDREN);
            else
                c->ClearFlags(kHideBoth);
        }
    }
}

void Quarn3D_Instance::WalkModel(Quarn3D_DatabaseTraversalCallback& callback, uint32_t flags) {
    if (!m_model) return;
    Quarn3D_GraphicsEngine* engine = Engine();
    if (engine) engine->SetCurrentInstance(this);
    // Played on every walk, rays included, because the pose sits in the shared model and may be
    // another instance's by now.
    UpdateAnimations();
    BeginRenderScope();
    // Decals are linked to the model only for the length of the walk, so they do not show on other
    // instances. Raycast passes 0 and leaves them out.
    const bool linked = (flags & 1) && m_decals;
    if (linked) m_decals->AttachDecals();
    m_model->Traverse(m_transform, callback);
    if (linked) m_decals->DetachDecals();
    if (engine) engine->SetCurrentInstance(nullptr);
    EndRenderScope();
}

void Quarn3D_Instance::Render(Quarn3D_Camera* /*camera*/, Quarn3D_DatabaseTraversalCallback* callback) {
    // Finished jobs are collected before drawing so that their holes show in this frame. The index
    // stays put after an erase, because the next job has moved into its place.
    for (size_t i = 0; i < m_damagers.size();)
        if (m_damagers[i]->IsDone()) {
            m_damagers[i]->Collect();
            delete m_damagers[i];
            m_damagers.erase(m_damagers.begin() + long(i));
        } else {
            ++i;
        }
    Quarn3D_GraphicsEngine* engine = Engine();
    if (engine) engine->m_renderMode = m_renderMode;
    if (engine && (m_flags & FLAG_LISTED)) {
        engine->m_frameInstances.push_back(this);
        // The root's own type mask and that of its children tell whether the model holds anything
        // that glows, without walking the tree.
        Quarn3D_Node* root = m_model ? m_model->GetRootNode() : nullptr;
        if (root && ((root->GetTypeMask() | root->GetChildTypeMask()) & Quarn3D_Node::kGlowMaskBit))
            engine->m_glowInstances.push_back(this);
        if (m_deferred) engine->m_deferredInstances.push_back(this);
    }
    // A deferred instance is not drawn here; if it is listed, it has just been queued with the
    // engine instead.
    if (!m_deferred) {
        if (callback) {
            WalkModel(*callback, 1);
        } else {
            NodeRenderCallback render(m_lod);
            WalkModel(render, 1);
        }
    }
    if (engine) engine->m_renderMode = 3;
}

void Quarn3D_Instance::RequestMips() {
    NodeRequestMipsCallback mips(m_lod);
    WalkModel(mips, 1);
}

void Quarn3D_Instance::RenderGlow(Quarn3D_Camera* camera, bool withInterior) {
    if (!m_model) return;
    Quarn3D_GraphicsEngine* engine = Engine();
    const float px = GetPixelSize(camera);
    // Fades the glow with size on screen: with limits of 10 and 50 pixels, 30 pixels give 0.5, 10
    // or fewer give 0 and 50 or more give 1. The negated test also turns a NaN into 0, as when
    // both limits and the size are equal.
    float ramp = (px - g_fPixelSizeMinGlow) / (g_fPixelSizeMaxGlow - g_fPixelSizeMinGlow);
    if (!(ramp > 0.0f)) ramp = 0.0f;
    if (ramp > 1.0f) ramp = 1.0f;
    const float g = ramp * m_glowFactor;

    if (engine) engine->SetCurrentInstance(this);
    UpdateAnimations();
    // Comes after UpdateAnimations and runs on the engine's time, not on the instance's own clock.
    PlayNamedAnimation("Glow", engine ? engine->GetTime() : 0.0f);
    BeginRenderScope();
    // Kept because the trail shifts m_transform itself; without the restore at the end the
    // instance would stay at the trail's tail.
    const Vector3 position = m_transform.GetRow(3);
    const float opacity = m_opacity;

    Quarn3D_LightingMaterial* glow = engine ? engine->m_glowLightingMaterial : nullptr;
    // Only the solid pass fades with the opacity; the halo and the trail
    // keep the glow's own strength.
    auto setColour = [&](float v) {
        if (glow) glow->m_ambient = Quarn3D_Color(v, v, v);
    };
    if (engine) {
        engine->m_renderMode = m_renderMode;
        engine->m_glowIntensity = g;
    }
    if (glow) glow->m_flags |= 0x4 | 0x8;
    setColour((m_flags & FLAG_GLOW_BY_OPACITY) ? g * m_opacity : g);

    // The solid pass writes depth, the halo and trail do not: their overlapping layers would
    // otherwise block one another.
    Quarn3D_Device::SetZWriteEnable(true);
    AdvancedGlowRenderCallback solid(m_lod, false);
    m_model->Traverse(m_transform, solid);
    Quarn3D_Device::SetZWriteEnable(false);
    if (glow) glow->m_flags &= ~0x8u;

    if (g > 1.1920929e-7f) {
        if (glow) glow->m_flags |= 0x10;
        setColour(g);
        GlowRenderCallback halo(m_lod, !withInterior);
        m_model->Traverse(m_transform, halo);
        if (g_bUseTrail && m_trailAllowed) {
            // Faster movement gives more passes. Speed 10, lag 0.5 and density 0.8 make d = 4;
            // with a pass factor of 5 that is 4 + 5 * 4 / 5 = 8 passes, before the upper limit.
            const float d = float(m_velocity.Length() * g_glowLag * g_glowDensity);
            int n = int(d + g_glowPassFactor * d / (d + 1.0f));
            if (n > g_glowMaxPasses) n = g_glowMaxPasses;
            if (n > 0) {
                const float base = (1.0f - 1.0f / (d + 1.0f)) * g;
                // The trail is velocity times lag long however many passes there are, so the limit
                // widens the gaps rather than shortening it. The test above keeps n from being
                // zero in this division.
                const Vector3 step = m_velocity * (g_glowLag / float(n));
                // Counts down so that the brightest pass lies nearest the model. With d = 4 and n
                // = 8 the base is 0.8 g: the first step back draws at 0.8 g, the last at 0.1 g.
                for (int k = n; k >= 1; --k) {
                    setColour(float(k) * base / float(n));
                    m_transform.SetRow(3, m_transform.GetRow(3) - step);
                    GlowRenderCallback trail(m_lod, true);
                    m_model->Traverse(m_transform, trail);
                }
            }
        }
    }
    Quarn3D_Device::SetZWriteEnable(true);
    if (glow) glow->m_flags &= ~0x10u;
    if (engine) engine->m_renderMode = 3;
    m_transform.SetRow(3, position);
    if (engine) engine->SetCurrentInstance(nullptr);
    SetAlpha(opacity);
    EndRenderScope();
}

void Quarn3D_Instance::RenderCloaked(Quarn3D_Camera* /*camera*/) {
    if (!m_model) return;
    Quarn3D_GraphicsEngine* engine = Engine();
    if (engine) engine->SetCurrentInstance(this);
    UpdateAnimations();
    PlayNamedAnimation("ScreenDistort", engine ? engine->GetTime() : 0.0f);
    BeginRenderScope();
    if (engine) engine->m_renderMode = m_renderMode;
    // The callback swaps effects and lighting bits node by node and puts them back before moving
    // on, so only the render mode is left to reset here.
    CloakingRenderCallback cloak(this);
    m_model->Traverse(m_transform, cloak);
    if (engine) {
        engine->SetCurrentInstance(nullptr);
        // Later draws must not inherit the cloak's mode.
        engine->m_renderMode = 3;
    }
    EndRenderScope();
}

void Quarn3D_Instance::UpdateAnimations() {
    if (!m_model) return;
    Quarn3D_GraphicsEngine* engine = Engine();
    // Time since the instance's own start, so copies of one model can be at different points:
    // engine time 12.5 with a start of 10 plays 2.5. Without the clock flag or an engine the pose
    // is that of time 0.
    const float t = (m_flags & FLAG_ANIMATION_CLOCK) && engine ? engine->GetTime() - m_animationStart : 0.0f;
    Quarn3D_DatabaseLock lock;
    for (auto* c = static_cast<Quarn3D_AnimationChannel*>(
             m_model->GetFirstElement(QUARN3D_ELEMENT_ANIMATION_CHANNEL));
         c; c = m_model->GetNextAnimationChannel(c))
        c->m_reference.Play(t, 0.0f, m_animationFlags, nullptr);
}

void Quarn3D_Instance::PlayNamedAnimation(const char* name, float time) {
    if (!m_model) return;
    const char* interned = Quarn3D_InternAnimationName(name);
    Quarn3D_DatabaseLock lock;
    for (auto* c = static_cast<Quarn3D_AnimationChannel*>(
             m_model->GetFirstElement(QUARN3D_ELEMENT_ANIMATION_CHANNEL));
         c; c = m_model->GetNextAnimationChannel(c))
        c->m_reference.Play(time, 0.0f, m_animationFlags, interned);
}

bool Quarn3D_Instance::Raycast(BSPRay& ray) {
    if (!m_model) return false;
    const Vector3 d = ray.end - ray.start;
    // The ray is cut off at the best hit so far: on a ray 100 long with bestFraction 0.25 only the
    // first 25 count, and an instance beyond them is dropped before its meshes are walked. The
    // caller must therefore set bestFraction beforehand, to 1 for a fresh ray.
    const Vector3 end(float(ray.start.x + double(d.x) * ray.bestFraction),
                      float(ray.start.y + double(d.y) * ray.bestFraction),
                      float(ray.start.z + double(d.z) * ray.bestFraction));
    Sphere world;
    Matrix34::TransformPoint(world.centre, m_localSphere.centre, m_transform);
    // Only the centre is transformed; the radius is used as it is and must already be in world
    // units.
    world.radius = m_localSphere.radius;
    if (!SegmentTouchesSphere(ray.start, end, world)) return false;
    NodeRaycastCallback cast(m_lod, ray);
    WalkModel(cast, 0);
    return cast.m_hit;
}

bool Quarn3D_Instance::RaycastSegment(const Vector3& start, const Vector3& end, float* hitFraction,
                                      Vector3* hitNormal) {
    BSPRay ray;
    ray.start = start;
    ray.end = end;
    ray.bestFraction = 1.0f;
    // Without hitFraction the walk may end at the first mesh hit, so hitNormal then need not be
    // the nearest surface's. On a miss neither output is written.
    ray.flags = hitFraction ? BSPRay::FLAG_NEAREST : 0;
    if (!Raycast(ray)) return false;
    if (hitFraction) *hitFraction = ray.bestFraction;
    if (hitNormal) *hitNormal = ray.hitNormal;
    return true;
}

int32_t Quarn3D_Instance::AddDecal(const Plane* planes, int planeCount, const Vector3& direction,
                                   const char* materialName, Quarn3D_LightingMaterial* lighting,
                                   float startTime) {
    // Checked first, so that an instance without a model gets no decal database. The decals appear
    // through WalkModel with bit 0 set; the glow and cloak passes traverse the model without them.
    if (!m_model) return -1;
    if (!m_decals) m_decals = new Quarn3D_DecalDatabase("decal database");
    return m_decals->AddDecal(m_model, materialName, lighting, planes, planeCount, direction, startTime);
}
