/*
 * Keeps a drawable copy of each nebula's cloud and draws it in two steps. RenderNebulaClouds walks
 * the nebula list, copies and lights particles where the counts differ, and redraws stale
 * impostors in one batch. DrawQueuedNebulas later draws what QueueNebulaForDrawing collected,
 * through the impostor or directly as g_bUseImposteurs says. Both reach the engine through View,
 * which refills the instance's one Quarn3D_NebulaView. The queue holds plain pointers, so a nebula
 * must be taken out with ForgetQueuedNebula before it is destroyed.
 */
#include "terrain/NebulaInstance.h"

#include <algorithm>
#include <cstring>

#include "core/LDebugCommand.h"
#include "render/Quarn3D_Texture.h"
#include "scene/Quarn3D_Camera.h"
#include "terrain/Nebula.h"

namespace {
// The nebulas of this pass, in the order their render steps ran.
std::vector<Nebula*>& Queue() {
    static std::vector<Nebula*> s_queue;
    return s_queue;
}

// Null both for a nebula without a render instance and for one whose instance is of another type,
// so callers test the result.
NebulaInstance* InstanceOf(const Nebula& n) { return dynamic_cast<NebulaInstance*>(n.GetRenderInstance()); }

const DebugCommandRegistrar s_commands[] = {
    {":debugReloadNebulas", &DebugReloadNebulas},
    {":ToggleImposteur", &DebugToggleImposteur},
};
}  // namespace

NebulaInstance::~NebulaInstance() { m_impostor.ReleaseImposter(); }

bool NebulaInstance::IsVisible(Quarn3D_Camera* camera) {
    if (!m_nebula || !camera) return false;
    const float radius = m_nebula->VolumeRadius();
    // Written as a negation so that a NaN radius is rejected together with zero, the radius of a
    // cloud without blobs.
    if (!(radius > 0.0f)) return false;
    Vector3 view;
    Matrix34::TransformPoint(view, m_nebula->GetMatrix().GetRow(3), camera->GetViewMatrix());
    return camera->SphereInFrustum(view, radius, true) != Quarn3D_Camera::OUTSIDE;
}

void NebulaInstance::Rebuild(bool buildNow) {
    m_lit = !buildNow;
    m_impostor.m_dirty = true;
    if (m_nebula) {
        m_puffs = m_nebula->GetParticles();
        m_sourceCount = m_puffs.size();
    }
    if (buildNow) EnsureLit();
}

void NebulaInstance::EnsureLit() {
    if (m_lit || m_puffs.empty()) return;
    Quarn3D_PrelightNebula(View());
    m_lit = true;
}

// Returns the same m_view on each call, refilled, so a reference from an earlier call sees the new
// values. The address of the particles is fetched each time because Rebuild may move the vector's
// storage. After Forget the view keeps its last contents.
Quarn3D_NebulaView& NebulaInstance::View() {
    Quarn3D_NebulaView& v = m_view;
    if (!m_nebula) return v;
    const NebulaParams& p = m_nebula->GetParams();
    v.m_matrix = m_nebula->GetMatrix();
    v.m_sphere.centre = Vector3Zero;
    v.m_sphere.radius = m_nebula->VolumeRadius();
    v.m_puffs = m_puffs.empty() ? nullptr : m_puffs.data();
    v.m_puffCount = int(m_puffs.size());
    v.m_albedo = p.albedo;
    v.m_extinction = p.extinction;
    v.m_perlinTiling = p.perlinTiling;
    const float primary[3] = {p.primaryColor.x, p.primaryColor.y, p.primaryColor.z};
    const float secondary[3] = {p.secondaryColor.x, p.secondaryColor.y, p.secondaryColor.z};
    std::copy(primary, primary + 3, v.m_primaryColor);
    std::copy(secondary, secondary + 3, v.m_secondaryColor);
    v.m_instance = &m_impostor;
    const std::string& splat = m_nebula->GetNebulaClass().m_splatTextureName;
    Quarn3D_Texture* texture =
        splat.empty() ? nullptr : Quarn3D_FindOrCreateTexture(nullptr, splat.c_str(), 0);
    v.m_splatTexture = texture ? texture->PeekD3DTexture() : nullptr;
    // A moved cloud's impostor is stale (the exact transform decides).
    if (std::memcmp(&m_drawnTransform, &v.m_matrix, sizeof(Matrix34)) != 0) {
        // The whole matrix is compared, so a turn in place counts as a move too; while nothing
        // changes, SetPlacement is not called again.
        m_drawnTransform = v.m_matrix;
        m_impostor.SetPlacement(v.m_matrix.GetRow(3), v.m_sphere.radius);
    }
    return v;
}

void QueueNebulaForDrawing(Nebula* nebula) {
    // A nebula that is already queued is not added again, so several render steps in a pass still
    // draw it once.
    if (nebula && std::find(Queue().begin(), Queue().end(), nebula) == Queue().end())
        Queue().push_back(nebula);
}

void ForgetQueuedNebula(Nebula* nebula) {
    std::vector<Nebula*>& q = Queue();
    q.erase(std::remove(q.begin(), q.end(), nebula), q.end());
}

void RenderNebulaClouds(Quarn3D_Camera* camera) {
    if (!camera || g_bDisableNebulaRender) return;
    std::vector<NebulaInstance*> stale;
    for (Nebula* n : Nebula::GetList()) {
        if (n->IsDead() || n->GetParams().blobDensity == 0.0f) continue;
        NebulaInstance* instance = InstanceOf(*n);
        if (!instance) continue;
        // New particles (a generation or a load) are taken and lit once.
        if (instance->GetPuffs().size() != n->GetParticles().size()) instance->Rebuild(true);
        // Lighting comes before the visibility test, so a cloud off screen is already lit when it
        // comes into view.
        instance->EnsureLit();
        if (instance->GetPuffs().empty() || !instance->IsVisible(camera)) continue;
        if (Quarn3D_ImpostorNeedsUpdate(instance->View(), camera)) stale.push_back(instance);
    }
    if (!g_bUseImposteurs || stale.empty()) return;
    // Only a zero result opens the batch, so a failure leaves without the matching end call.
    if (Quarn3D_BeginImpostorScene() != 0) return;
    for (NebulaInstance* instance : stale) Quarn3D_UpdateNebulaImpostor(instance->View(), camera);
    Quarn3D_EndImpostorScene();
}

void DrawQueuedNebulas(Quarn3D_Camera* camera) {
    std::vector<Nebula*> queued;
    // The swap empties the queue before the camera is tested, so a null camera drops this pass's
    // nebulas rather than carrying them into the next.
    queued.swap(Queue());
    if (!camera) return;
    for (Nebula* n : queued) {
        NebulaInstance* instance = InstanceOf(*n);
        if (!instance || instance->GetPuffs().empty()) continue;
        n->m_rendered = true;
        if (g_bUseImposteurs)
            Quarn3D_RenderNebula(instance->View(), camera);
        else
            Quarn3D_RenderNebulaDirect(instance->View(), camera);
    }
}

void ReleaseNebulaDeviceResources() {
    // The impostors are default-pool targets: the engine's loss handling
    // frees them all (Quarn3D_ReleaseNebulaImpostors) and marks them stale.
    Quarn3D_ReleaseNebulaImpostors();
}

void RestoreNebulaDeviceResources() {
    // Each impostor is made again the next time it is drawn.
    for (Nebula* n : Nebula::GetList())
        if (NebulaInstance* instance = InstanceOf(*n)) instance->GetImpostor().m_dirty = true;
}

std::string DebugReloadNebulas(const char*) {
    if (Nebula::GetList().empty()) return "No nebulas";
    for (Nebula* n : Nebula::GetList())
        if (NebulaInstance* instance = InstanceOf(*n)) instance->Rebuild(true);
    return "Nebula reloaded";
}

std::string DebugToggleImposteur(const char*) {
    g_bUseImposteurs = g_bUseImposteurs ? 0 : 1;
    return g_bUseImposteurs ? "Imposteur enabled" : "Imposteur disabled";
}
