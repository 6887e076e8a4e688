/*
 * Draws a depth map from the dominant light for each eligible object and attaches it to the
 * object's instance. Quarn3D_UpdateShadows sizes a map by the object's size on screen, builds a
 * record with a light-space box, offers world objects to it as occluders and renders it. Records
 * live in a memory pool, and textures move between the records and an idle list keyed by edge.
 * Quarn3D_FreeFrameShadows must run before the next update, which appends to the same frame list.
 * One depth surface serves all the maps.
 */
#include "render/Quarn3D_Shadow.h"

#include <strings.h>

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "core/LConfigValue.h"
#include "core/LMemory.h"
#include "platform/PlatGfx.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_DeviceTexture.h"
#include "render/Quarn3D_EffectUtils.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Log.h"
#include "render/Quarn3D_ShaderList.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_Mesh.h"
#include "scene/Quarn3D_Node.h"
#include "scene/Quarn3D_ZSort.h"
#include "services/MemTrack.h"

using namespace plat::gfx;

// Master switch. Quarn3D_UpdateShadows also sets it to 1 when a map cannot be rendered, which
// stops later updates.
int g_bDisableShadows = 0;
float g_fShadowSizeScale = 0.5f;
// How far the light's eye stands back from the object, beyond the near distance and the object's
// radius. It sets how far toward the light an occluder can be and still land in the map.
float g_fCamDist = 10000.0f;
float g_fCamNear = 5.0f;
// Compared with the object's projected radius in pixels. Below it the shadow counts as small: it
// takes only the occluders that always cast, and the object is not drawn into its own map.
float g_fShadowReceiverCutoff = 100.0f;
LCONFIG_INT(g_bDisableShadows, 0, true);
LCONFIG_FLOAT(g_fShadowSizeScale, 0.5f, true);
LCONFIG_FLOAT(g_fCamDist, 10000.0f, true);
LCONFIG_FLOAT(g_fCamNear, 5.0f, true);
LCONFIG_FLOAT(g_fShadowReceiverCutoff, 100.0f, true);

namespace {

// Must not be less than the largest edge Quarn3D_ShadowMapSizeFor returns, 32 << 5 = 1024, because
// a Direct3D 9 depth surface has to be at least as large as the render target it is used with.
constexpr int kShadowMapSide = 1024;

Quarn3D_ShadowHooks s_hooks;
// Owns this frame's records, each from RecordPool, until Quarn3D_FreeFrameShadows gives them back.
std::vector<Quarn3D_Shadow*> s_frame;
// Idle textures with their edge. One in use by a record is not listed here, so two records cannot
// share a map.
std::vector<std::pair<Texture*, int>> s_texturePool;
Surface* s_depthStencil = nullptr;
bool s_depthStencilTried = false;
int s_mapsCreated = 0;

LMemoryPool& RecordPool() {
    static LMemoryPool pool(static_cast<int32_t>(sizeof(Quarn3D_Shadow)), 100);
    return pool;
}

Quarn3D_Shadow* NewRecord() {
    void* at = RecordPool().Alloc();
    return at ? new (at) Quarn3D_Shadow : nullptr;
}

// The destructor is run by hand because placement new built the record; without it the occluder
// list would leak its storage.
void FreeRecord(Quarn3D_Shadow* s) {
    s->~Quarn3D_Shadow();
    RecordPool().Free(s);
}

Quarn3D_GraphicsSettings* Settings() {
    Quarn3D_GraphicsEngine* e = Quarn3D_GraphicsEngine::Get();
    return e ? e->m_settings : nullptr;
}

bool OptionOn() {
    Quarn3D_GraphicsSettings* s = Settings();
    return s && s->m_shadows != 0;
}

int Quality() {
    Quarn3D_GraphicsSettings* s = Settings();
    return s ? s->m_shadowQuality : 0;
}

float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A zero vector comes back unchanged, which avoids dividing by zero.
Vector3 Normalized(const Vector3& v) {
    const float len = std::sqrt(Dot(v, v));
    return len > 0.0f ? v * (1.0f / len) : v;
}

void ReleaseDepthStencil() {
    // Cleared even when no surface exists, so that a failed creation can be tried again after a
    // release.
    s_depthStencilTried = false;
    if (!s_depthStencil) return;
    MemTrackRemoveResource(s_depthStencil);
    s_depthStencil->Release();
    s_depthStencil = nullptr;
}

// Asked for once until the next release: a failure is not retried each frame.
void CreateDepthStencilSurface() {
    s_depthStencilTried = true;
    Device* device = GetD3DDevice();
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!device || !engine || !engine->m_device) return;
    Surface* surface = nullptr;
    const Result r = device->CreateDepthStencilSurface(
        kShadowMapSide, kShadowMapSide, engine->m_device->GetDepthStencilFormat(), 0, 0, true, &surface);
    if (Failed(r) || !surface) {
        Quarn3D_ReportD3DFailure("pDev->CreateDepthStencilSurface", r, __FILE__, __LINE__);
        return;
    }
    s_depthStencil = surface;
    MemTrackAddSurface("ShadowDepthStencil", surface);
}

// Releases everything first, since storing a new surface over the old pointer would leak the old
// one.
void MakeDepthStencil() {
    Quarn3D_ReleaseShadowResources();
    CreateDepthStencilSurface();
}

// An installed drawObject hook replaces the default drawing entirely. Otherwise the instance's
// model is walked with a callback that lives only for this call.
void DrawObject(Quarn3D_ShadowCandidate* o, Quarn3D_Effect* effect) {
    if (!o) return;
    if (s_hooks.drawObject) {
        s_hooks.drawObject(*o, effect);
        return;
    }
    if (!o->instance || !effect) return;
    ShadowCallback callback(effect);
    o->instance->WalkModel(callback, 0);
}

void SetPlanetOverride(Quarn3D_GraphicsEngine* engine, float shade) {
    uint32_t bits = 0;
    // Copies the float's bit pattern, not its value: 1.0f is stored as 0x3F800000, not as 1.
    std::memcpy(&bits, &shade, sizeof(bits));
    engine->m_colorOverrideOn = true;
    for (uint32_t& c : engine->m_overrideColor) c = bits;
}

void ClearPlanetOverride(Quarn3D_GraphicsEngine* engine) {
    engine->m_colorOverrideOn = false;
    for (uint32_t& c : engine->m_overrideColor2) c = 0;
}

}  // namespace

void Quarn3D_SetShadowHooks(const Quarn3D_ShadowHooks& hooks) { s_hooks = hooks; }

// ---- eligibility ------------------------------------------------------------------------------

bool Quarn3D_ShadowReceiverEligible(const Quarn3D_ShadowCandidate& o) {
    constexpr uint32_t kExcluded = 0x1 | 0x2 | 0x2000 | 0x4000 | 0x10000 | 0x20000 | 0x400000 | 0x1000000;
    return !o.hidden && !(o.kindBits & kExcluded) && !o.planet && !o.scrap && o.noShadow == 0;
}

// Wider than the receiver test: scrap may cast though it receives nothing, and so may a planet
// that emits no light.
bool Quarn3D_ShadowOccluderEligible(const Quarn3D_ShadowCandidate& o) {
    constexpr uint32_t kExcluded = 0x2000 | 0x4000 | 0x10000 | 0x20000;
    if (o.hidden || (o.kindBits & kExcluded) || (o.planet && o.emitsLight) || o.noShadow != 0 || o.cloaking)
        return false;
    return !((o.kindBits & 0x8) && o.objectFlag != 0);
}

// These objects are accepted even by small shadows, which turn away all other occluders.
bool Quarn3D_ShadowAlwaysOccluder(const Quarn3D_ShadowCandidate& o) {
    if (o.planet && !o.emitsLight) return true;
    return (o.kindBits & (0x400 | 0x200)) && !o.cloaking;
}

// ---- lights and sizes -------------------------------------------------------------------------

const Quarn3D_LightEntry* Quarn3D_FindDominantLight() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine) return nullptr;
    const Quarn3D_LightEntry* best = nullptr;
    for (int i = 0; i < engine->GetLightCount(); ++i) {
        const Quarn3D_LightEntry* e = engine->GetLight(i);
        if (!e || !e->m_light) continue;
        const int type = e->m_light->GetLightType();
        if (type == Quarn3D_Light::LIGHT_AMBIENT) continue;
        // Lights that are not directional compete only with a range above 10000; written as a
        // negated test, it also rejects NaN.
        if (type != Quarn3D_Light::LIGHT_DIRECTIONAL && !(e->m_light->m_range > 10000.0f)) continue;
        if (!best) {
            best = e;
            continue;
        }
        // A point light replaces a directional one whatever their brightness. Otherwise the larger
        // colour sum wins and a tie keeps the earlier light, so the order of the list can matter.
        const bool pointOverDirectional = best->m_light->GetLightType() == Quarn3D_Light::LIGHT_DIRECTIONAL &&
                                          type == Quarn3D_Light::LIGHT_POINT;
        const float sum = e->m_color.r + e->m_color.g + e->m_color.b;
        const float bestSum = best->m_color.r + best->m_color.g + best->m_color.b;
        if (pointOverDirectional || sum > bestSum) best = e;
    }
    return best;
}

bool Quarn3D_ShadowsActive() { return g_bDisableShadows == 0 && OptionOn(); }

// Returns the map's edge in texels, or 0 for no map. With s = 100 the step is 2: quality 3 gives
// 32 << 2 = 128, quality 2 gives 64, quality 1 gives 32. With s = 40 the step is 1, and quality 1
// shifts by -1, so no map is made. From 512 up, quality 3 gives 1024.
int Quarn3D_ShadowMapSizeFor(float s) {
    const int q = Quality();
    if (q <= 0) return 0;
    // Thresholds 32, 64, ..., 512 step the edge by powers of two; quality 3
    // starts at 32 for the smallest, each lower quality one step later.
    static const float kLimits[5] = {32.0f, 64.0f, 128.0f, 256.0f, 512.0f};
    int step = 5;
    for (int i = 0; i < 5; ++i)
        if (s < kLimits[i]) {
            step = i;
            break;
        }
    const int shift = step - (3 - (q > 3 ? 3 : q));
    return shift < 0 ? 0 : 32 << shift;
}

// ---- surfaces and maps ------------------------------------------------------------------------

void Quarn3D_CreateShadowDepthStencil() {
    if (!Quarn3D_ShadowsActive()) return;
    MakeDepthStencil();
}

void Quarn3D_ReleaseShadowResources() {
    ReleaseDepthStencil();
    Quarn3D_ReleaseShadowMaps();
}

void Quarn3D_ReleaseShadowMaps() {
    // Comes first because it moves the textures held by records to the idle list, where the loop
    // below can release them, and destroys the records before their memory is freed.
    Quarn3D_FreeFrameShadows();
    for (auto& [texture, edge] : s_texturePool) {
        (void)edge;
        MemTrackRemoveResource(texture);
        texture->Release();
    }
    s_texturePool.clear();
    s_texturePool.shrink_to_fit();
    RecordPool().FreeAll();
}

void Quarn3D_InstallShadowSwitch() {
    Quarn3D_ShadowSwitchHooks h;
    // Answers by the depth surface alone; idle textures do not count.
    h.isSetUp = [] { return s_depthStencil != nullptr; };
    // The switch is being turned on: the option is not yet set, so the
    // surface is made unless shadows are disabled outright.
    h.create = [] {
        if (g_bDisableShadows == 0) MakeDepthStencil();
    };
    h.releaseDepthStencil = [] { ReleaseDepthStencil(); };
    h.releaseMaps = [] { Quarn3D_ReleaseShadowMaps(); };
    Quarn3D_SetShadowSwitchHooks(h);
}

const std::vector<Quarn3D_Shadow*>& Quarn3D_FrameShadows() { return s_frame; }
Surface* Quarn3D_ShadowDepthStencil() { return s_depthStencil; }
// Counts idle textures only, so maps held by the current frame's records are left out.
int Quarn3D_PooledShadowMapCount() { return static_cast<int>(s_texturePool.size()); }
int Quarn3D_ShadowMapsCreated() { return s_mapsCreated; }

// ---- one shadow -------------------------------------------------------------------------------

void Quarn3D_Shadow::Build(const Quarn3D_LightEntry* light, int edge, Quarn3D_ShadowCandidate* object,
                           bool small) {
    // Light and object are kept as pointers and read again in Render, so both must outlive the
    // frame's drawing.
    m_light = light;
    m_edge = edge;
    m_object = object;
    m_small = small ? 1 : 0;
    const Vector3 c = object->sphere.centre;
    const float r = object->sphere.radius;
    // Points from the object toward the light: against the light's forward axis if it is
    // directional, otherwise from the sphere's centre to the light's position.
    const Vector3 d = light->m_light->GetLightType() == Quarn3D_Light::LIGHT_DIRECTIONAL
                          ? light->m_transform.GetRow(2) * -1.0f
                          : Normalized(light->m_transform.GetRow(3) - c);
    // With near 5, distance 10000 and radius 50, the eye is 10055 from the centre and farZ is
    // 10105, so the far plane lies 50 behind the centre and just touches the sphere.
    const Vector3 eye = c + d * (g_fCamNear + g_fCamDist + r);
    m_lightView = Quarn3D_MatrixLookAtLH(eye, c, Vector3{0.0f, 1.0f, 0.0f});
    const float farZ = 2.0f * r + g_fCamNear + g_fCamDist;
    m_lightProjection = Quarn3D_MatrixOrthoLH(2.0f * r, 2.0f * r, g_fCamNear, farZ);
    const Vector3 m = Normalized(eye - c);
    // The view matrix holds the light's right and up axes in its columns, so these are world-space
    // directions.
    const Vector3 x{m_lightView.m[0][0], m_lightView.m[1][0], m_lightView.m[2][0]};
    const Vector3 y{m_lightView.m[0][1], m_lightView.m[1][1], m_lightView.m[2][1]};
    // Each normal points out of the box, so a positive distance in AddOccluder means outside.
    m_box[PLANE_NEAR] = {eye - m * g_fCamNear, m};
    m_box[PLANE_FAR] = {eye - m * farZ, m * -1.0f};
    m_box[PLANE_POS_X] = {c + x * r, x};
    m_box[PLANE_NEG_X] = {c - x * r, x * -1.0f};
    m_box[PLANE_POS_Y] = {c + y * r, y};
    m_box[PLANE_NEG_Y] = {c - y * r, y * -1.0f};
}

// Drops a sphere only when it lies wholly beyond one plane. With a radius of 20, a centre 15
// outside a side is kept and one 25 outside is dropped. A sphere near a corner may pass without
// touching the box, which costs only an extra draw. The object itself is refused because Render
// draws it separately.
void Quarn3D_Shadow::AddOccluder(Quarn3D_ShadowCandidate* p, const Vector3& centre, float radius,
                                 bool always) {
    if (!p || p == m_object || (m_small && !always)) return;
    for (const BoxPlane& plane : m_box)
        if (Dot(centre - plane.point, plane.normal) > radius) return;
    m_occluders.push_back(p);
}

// False means a device failure, on which the caller turns shadows off. A small shadow without
// occluders returns true with no texture and nothing attached.
bool Quarn3D_Shadow::Render() {
    if (m_small && m_occluders.empty()) return true;
    Device* device = GetD3DDevice();
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!device || !engine || !engine->m_device) return false;
    for (size_t i = 0; i < s_texturePool.size(); ++i)
        if (s_texturePool[i].second == m_edge) {
            m_texture = s_texturePool[i].first;
            // Taken off the idle list while in use; Quarn3D_FreeFrameShadows puts it back under
            // the same edge.
            s_texturePool.erase(s_texturePool.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    if (!m_texture) {
        Texture* texture = nullptr;
        // In Direct3D 9 a default-pool texture has to be released before the device can be reset.
        const Result r = device->CreateTexture(static_cast<uint32_t>(m_edge), static_cast<uint32_t>(m_edge),
                                               1, USAGE_RENDERTARGET, FMT_R32F, POOL_DEFAULT, &texture);
        if (Failed(r) || !texture) {
            Quarn3D_ReportD3DFailure("pDev->CreateTexture", r, __FILE__, __LINE__);
            return false;
        }
        m_texture = texture;
        ++s_mapsCreated;
        MemTrackAddShadowMap("ShadowMapTexture", texture);
    }
    Surface* level = nullptr;
    const Result r = m_texture->GetSurfaceLevel(0, &level);
    if (Failed(r) || !level) {
        Quarn3D_ReportD3DFailure("m_pShadowMap->GetSurfaceLevel", r, __FILE__, __LINE__);
        return false;
    }
    Quarn3D_Device* dev = engine->m_device;
    const Quarn3D_Rect rect{0.0f, 0.0f, static_cast<float>(m_edge), static_cast<float>(m_edge)};
    dev->SetRenderTarget(m_texture, level, s_depthStencil, true, true, &rect, 0);
    dev->m_projection = m_lightProjection;
    dev->m_view = m_lightView;
    // Kept as the inverse of the view just set, so the two agree while the map draws.
    dev->m_cameraToWorld = Quarn3D_InvertMatrix44(m_lightView);
    Quarn3D_Effect* zwrite = Quarn3D_GetZwriteEffect();
    for (Quarn3D_ShadowCandidate* o : m_occluders) {
        if (o->planet) SetPlanetOverride(engine, o->planetShade);
        DrawObject(o, zwrite);
        if (o->planet) ClearPlanetOverride(engine);
    }
    if (!m_small) DrawObject(m_object, zwrite);
    dev->ClearRenderTargetTexture();
    // GetSurfaceLevel added a reference, which has to be given back or the texture would never be
    // freed.
    level->Release();
    std::memcpy(m_attached.first, m_lightView.m, sizeof(m_attached.first));
    std::memcpy(m_attached.second, m_lightProjection.m, sizeof(m_attached.second));
    m_attached.texture = m_texture;
    m_attached.size = m_edge;
    m_attached.light = m_light->m_light;
    if (m_object->instance) {
        // The instance points into this record, so the link is valid only until the record is
        // freed; owner lets Quarn3D_FreeFrameShadows find and clear it.
        m_object->instance->m_shadow = &m_attached;
        m_attached.owner = m_object->instance;
    }
    return true;
}

// ---- the walk ---------------------------------------------------------------------------------

bool Quarn3D_ShadowSkipsMesh(const char* name) {
    // An unnamed mesh is drawn. "in_" matches as a prefix, the logo names only in full, all
    // without regard to case: "IN_hull" is skipped, "logo2" is not.
    if (!name) return false;
    if (strncasecmp(name, "in_", 3) == 0) return true;
    for (const char* logo : {"vxlogo", "l_logo", "r_logo", "logo"})
        if (strcasecmp(name, logo) == 0) return true;
    return false;
}

int ShadowCallback::Visit(Quarn3D_Node* node) {
    VisitNode(node);
    if (!node || !node->IsMesh() || Quarn3D_ShadowSkipsMesh(node->GetName())) return 0;
    auto* mesh = dynamic_cast<Quarn3D_Mesh*>(node);
    if (!mesh) return 0;
    if ((mesh->GetTypeMask() & 0x20) || (mesh->flags & 0x20)) {
        // Ground meshes (type bit 0x20): the world renderer draws their geometry.
        if (s_hooks.drawFlaggedMesh) s_hooks.drawFlaggedMesh(mesh, m_effect);
        return 0;
    }
    // The qualified name bypasses virtual dispatch, so an override of Render in a derived mesh
    // class is not run here.
    mesh->Quarn3D_SimpleMesh::Render(m_effect, nullptr);
    return 0;
}

// ---- the frame --------------------------------------------------------------------------------

void Quarn3D_UpdateShadows(const std::vector<Quarn3D_ShadowCandidate*>& candidates, Quarn3D_Camera* camera) {
    if (g_bDisableShadows || !OptionOn() || Quality() == 0 || !camera) return;
    const Quarn3D_LightEntry* light = Quarn3D_FindDominantLight();
    if (!light) return;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    Device* device = GetD3DDevice();
    if (!engine || !engine->m_device || !device) return;

    const Vector3 eye = camera->GetPosition();
    const float width = camera->GetViewport().width;
    const float tanHalf = std::tan(camera->m_fov * 0.5f);
    for (Quarn3D_ShadowCandidate* o : candidates) {
        if (!o || !Quarn3D_ShadowReceiverEligible(*o)) continue;
        const Vector3 v = o->sphere.centre - eye;
        // The sphere's projected radius in pixels. Radius 50 at distance 1000, width 1280 and a
        // 90-degree field of view give 50 * 640 / 1000 = 32, which means a 64-texel map at quality
        // 3, and a small shadow under the default cutoff.
        const float s = o->sphere.radius * width * 0.5f / (std::sqrt(Dot(v, v)) * tanHalf);
        // A zero radius at the eye gives 0 / 0, a NaN, which would fail every threshold and get
        // the largest map; it is treated as 0 instead.
        const int edge = Quarn3D_ShadowMapSizeFor(s == s ? s : 0.0f);
        if (edge == 0) continue;
        Quarn3D_Shadow* shadow = NewRecord();
        if (!shadow) continue;
        shadow->Build(light, edge, o, s < g_fShadowReceiverCutoff);
        s_frame.push_back(shadow);
    }
    if (s_frame.empty()) return;
    // The depth surface is made when the first map is drawn after a reset,
    // so a game that draws no shadow never holds it.
    if (!s_depthStencil && !s_depthStencilTried) CreateDepthStencilSurface();
    if (s_hooks.worldObjects)
        if (const std::vector<Quarn3D_ShadowCandidate*>* world = s_hooks.worldObjects())
            for (Quarn3D_ShadowCandidate* p : *world) {
                if (!p || !Quarn3D_ShadowOccluderEligible(*p)) continue;
                const bool always = Quarn3D_ShadowAlwaysOccluder(*p);
                // All records must be built by now, since each world object is offered to each of
                // them in this one pass.
                for (Quarn3D_Shadow* shadow : s_frame)
                    shadow->AddOccluder(p, p->sphere.centre, p->sphere.radius, always);
            }

    Result r = device->BeginScene();
    if (Failed(r)) Quarn3D_ReportD3DFailure("GetD3DDevice()->BeginScene", r, __FILE__, __LINE__);
    const Rect2f& vp = camera->GetViewport();
    const Quarn3D_Rect viewport{vp.x, vp.y, vp.width, vp.height};
    Quarn3D_Device* dev = engine->m_device;
    // The light's matrices replace the camera's while the maps draw.
    const Matrix44 view = dev->m_view, projection = dev->m_projection, inverse = dev->m_cameraToWorld;
    for (Quarn3D_Shadow* shadow : s_frame)
        if (!shadow->Render()) {
            // The loop still goes through the remaining records; the switch takes effect at the
            // next update.
            g_bDisableShadows = 1;
            if (Quarn3D_GraphicsSettings* settings = Settings()) settings->m_shadows = 0;
        }
    dev->RestoreBackBuffer(&viewport);
    // Put back after the last map, or later drawing would use the light's matrices.
    dev->m_view = view;
    dev->m_projection = projection;
    dev->m_cameraToWorld = inverse;
    r = device->EndScene();
    if (Failed(r)) Quarn3D_ReportD3DFailure("GetD3DDevice()->EndScene", r, __FILE__, __LINE__);
}

void Quarn3D_FreeFrameShadows() {
    for (Quarn3D_Shadow* shadow : s_frame) {
        // A record that never got a texture, such as a small one without occluders, adds nothing
        // to the idle list.
        if (shadow->m_texture) s_texturePool.emplace_back(shadow->m_texture, shadow->m_edge);
        // The instance it was attached to, unless that instance went since.
        if (Quarn3D_Instance* owner = shadow->m_attached.owner;
            owner && owner->m_shadow == &shadow->m_attached)
            owner->m_shadow = nullptr;
        FreeRecord(shadow);
    }
    s_frame.clear();
}
