/*
 * Prepares each frame for drawing: it collects the objects the camera sees, sorts them by depth,
 * splits them into a far and a near pass and hands the shadows their candidates. UpdateGameCamera
 * runs these steps in a fixed order, since each reads what the one before left in the shared
 * frame. The sorted list and both passes hold pointers into the visible records, so the records
 * must not grow once sorting has begun. The rest manages the life of the main camera, which is
 * replaced without leaving a view or the engine on a deleted one, and draws the lens flares and
 * dust around it.
 */
#include "world/GameCamera.h"

#include <algorithm>
#include <cmath>

#include "terrain/NebulaInstance.h"
#include "core/LLog.h"
#include "object/GameObject.h"
#include "object/GameObjectInstance.h"
#include "object/InstanceScaleFactors.h"
#include "object/GameObjectClass.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_ParticleEmitter.h"
#include "render/Quarn3D_Shadow.h"
#include "render/Quarn3D_Sprite.h"
#include "render/Quarn3D_SpriteNode.h"
#include "render/Quarn3D_Texture.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_LensFlare.h"
#include "scene/Quarn3D_Light.h"
#include "weapons/Ordnance.h"
#include "world/RenderFrame.h"

namespace {

GameCameraFrame s_frame;
GameCameraHooks s_hooks;
// Owned here: CreateMainCamera sets it, and the camera's destructor clears it if it still names
// that camera.
Corvane_Camera* s_mainCamera = nullptr;

// The documented growth of the frame's arrays: n / 4 + n + extra.
template <typename T>
void Append(std::vector<T>& list, const T& value, size_t extra) {
    // Reserving before the push fixes the growth steps. With extra 5 an empty list gets room for
    // 5, then 5 / 4 + 5 + 5 = 11, then 11 / 4 + 11 + 5 = 18.
    if (list.size() == list.capacity()) list.reserve(list.size() / 4 + list.size() + extra);
    list.push_back(value);
}

// Only ever widens the range so that whole spheres fit: depth 500 and radius 40 need 460 to 540.
// The near distance is then held at 10 or more, so a sphere around the eye can't pull it to zero
// or below. An empty list leaves the range as it was, apart from that floor.
void WidenClipRange(ClipRange& range, const std::vector<VisibleObject*>& list) {
    for (const VisibleObject* r : list) {
        range.nearDistance = std::min(range.nearDistance, r->depth - r->radius);
        range.farDistance = std::max(range.farDistance, r->depth + r->radius);
    }
    if (range.nearDistance < 10.0f) range.nearDistance = 10.0f;
}

// What the shadows read of one object.
void FillCandidate(Quarn3D_ShadowCandidate& c, GameObject& o) {
    c = Quarn3D_ShadowCandidate();
    c.object = &o;
    c.instance = o.GetRenderInstance();
    c.hidden = o.isHidden != 0 || o.m_renderDisabled != 0;
    c.kindBits = o.m_kindFlags;
    c.planet = o.IsPlanet();
    c.scrap = o.IsScrap();
    c.emitsLight = o.GetClass().m_lightKind != GameObjectClass::LIGHT_NONE && o.m_lit;
    c.cloaking = o.IsCloaking();
    if (c.instance) {
        // The instance's own bounding sphere is preferred; an object without an instance falls
        // back to its position and object sphere.
        c.instance->GetBoundingSphere(c.sphere.centre, c.sphere.radius);
    } else {
        c.sphere.centre = o.GetPosition();
        c.sphere.radius = o.GetSphere().radius;
    }
}

void CollectOne(VisibleObjectList& list, Quarn3D_Camera& camera, GameObject& o, const Vector3& eye,
                const Vector3& axis, bool current, uint32_t candidate) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    const GameObjectClass& cls = o.GetClass();
    const Vector3& c = o.m_lightColor;
    // The light is added before the instance and visibility tests, so an object out of view, or
    // one with nothing to draw, still lights what is around it.
    if (engine && cls.m_light && o.m_lit && LightColorCounts(c, current))
        engine->AddLight(cls.m_light, Quarn3D_Color{c.x, c.y, c.z}, o.GetMatrix());

    Quarn3D_Instance* instance = o.GetRenderInstance();
    if (!instance) return;
    // The scale factors stretch the instance for its visibility test and
    // its collected radius, as for its draw; the owner's scale comes back.
    const Vector3 scale = instance->m_scale;
    // The scale and its flag are saved together, because applying the factors may change both and
    // VisibleRadius reads both. They must be put back before the first return below, or the
    // stretch would stay on the instance.
    const uint32_t scaled = instance->m_flags & Quarn3D_Instance::FLAG_SCALED;
    if (auto* own = dynamic_cast<GameObjectInstance*>(instance))
        ApplyInstanceScaleFactors(*own, own->GetSerial());
    const bool visible = instance->IsVisible(&camera);
    const float radius = VisibleRadius(o.GetSphere().radius, *instance);
    instance->m_scale = scale;
    // Only the scaled bit is restored; the other flags keep whatever the visibility test left in
    // them.
    instance->m_flags = (instance->m_flags & ~uint32_t(Quarn3D_Instance::FLAG_SCALED)) | scaled;
    if (!visible) return;
    VisibleObject r;
    r.object = &o;
    r.candidate = candidate;
    const Vector3 d = o.GetPosition() - eye;
    // Depth is the distance along the view axis, not the straight distance to the eye. With the
    // eye at the origin and axis (0, 0, 1), an object at (3, 4, 50) has depth 50; one behind the
    // eye has a negative depth.
    r.depth = d.x * axis.x + d.y * axis.y + d.z * axis.z;
    // A broken transform would break the sort's order: such an object is not drawn.
    if (!std::isfinite(r.depth)) return;
    r.radius = radius;
    Append(list.records, r, 5);
}

}  // namespace

GameCameraFrame& GetGameCameraFrame() { return s_frame; }
GameCameraHooks& GetGameCameraHooks() { return s_hooks; }
bool IsStrategicMapView() { return s_hooks.isStrategicMapView && s_hooks.isStrategicMapView(); }
bool GameCameraLabelsOn() { return s_hooks.labelsOn && s_hooks.labelsOn(); }

// The options point at the shared main view record rather than a copy, so later changes to that
// record reach this camera.
Corvane_Camera::Corvane_Camera(Quarn3D_Database* database, Quarn3D_Node* parent, const char* name)
    : Quarn3D_Camera(database, parent, name), m_renderOptions(&g_mainViewShow) {}

Corvane_Camera::~Corvane_Camera() {
    // The game cycle's pointer to the dust has to go before the dust does, or it would be left
    // dangling.
    if (m_dust && Quarn3D_GetCameraDust() == m_dust) Quarn3D_SetCameraDust(nullptr);
    delete m_dust;
    m_dust = nullptr;
    // When CreateMainCamera deletes the previous camera, the pointer already names the new one and
    // must survive this.
    if (s_mainCamera == this) s_mainCamera = nullptr;
    ReplaceViewCamera(this, nullptr);  // no view shows a camera that is gone
}

void Corvane_Camera::SetFullScreenViewport() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine || !engine->m_device) return;
    SetViewport(Rect2f{0.0f, 0.0f, static_cast<float>(engine->m_device->m_backBufferWidth),
                       static_cast<float>(engine->m_device->m_backBufferHeight)});
}

void Corvane_Camera::DrawSkyEffects(const VisibleObjectList& visible) {
    if (!IsStrategicMapView()) {
        // The flares read the visible records in place through a base pointer, a count and a
        // stride, so the list must stay unchanged while they are drawn.
        Quarn3D_LensFlareHiders hiders;
        hiders.first = visible.records.data();
        hiders.count = static_cast<int>(visible.records.size());
        hiders.stride = sizeof(VisibleObject);
        hiders.instanceOf = [](const void* record) {
            const GameObject* o = static_cast<const VisibleObject*>(record)->object;
            return o ? o->GetRenderInstance() : nullptr;
        };
        for (Quarn3D_LensFlareSource& source : Quarn3D_GetLensFlareSources())
            Quarn3D_RenderLensFlare(&source, hiders);
    }
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine) return;
    if (!m_dust) {
        Quarn3D_Node* node = engine->CreateParticleEmitter(nullptr, this, "spacedust", "spacedust");
        if (!node) return;  // no definition: looked up again next frame
        m_dust = static_cast<Quarn3D_ParticleEmitter*>(node);
        if (Quarn3D_SpriteNodeData* look = m_dust->Definition()->m_look)
            if (look->m_sprite) look->m_sprite->RequestTextures(1, true);
        // The game cycle advances the camera's dust with the world.
        if (m_dust->Definition()->GetNodeType() == QUARN3D_NODE_PARTICLE_DEFINITION &&
            dynamic_cast<Quarn3D_ParticleEmitter_Dust*>(m_dust))
            Quarn3D_SetCameraDust(static_cast<Quarn3D_ParticleEmitter_Dust*>(m_dust));
    }
    // The dust is moved to the camera before it is advanced and drawn, so it follows this frame's
    // view. This also happens in the strategic map view, where only the flares are left out.
    m_dust->SetTransform(m_cameraMatrix);
    m_dust->Update(engine->GetFrameTime());
    m_dust->RenderAt(m_cameraMatrix);
}

bool LightColorCounts(const Vector3& colour, bool currentObject) {
    // The current object needs a brighter light: (0.05, 0.05, 0.05) sums to 0.15, which counts for
    // another object but not for the current one.
    return colour.x + colour.y + colour.z > (currentObject ? 0.2f : 0.01f);
}

float VisibleRadius(float sphereRadius, const Quarn3D_Instance& instance) {
    if (!(instance.m_flags & Quarn3D_Instance::FLAG_SCALED)) return sphereRadius;
    // The largest axis keeps the sphere around the whole stretched object: radius 10 with scale
    // (1, 2, 1.5) gives 20.
    return sphereRadius * std::max(instance.m_scale.x, std::max(instance.m_scale.y, instance.m_scale.z));
}

void SortAndSplitVisible(GameCameraFrame& f) {
    f.sorted.clear();
    f.farPass.clear();
    f.nearPass.clear();
    for (VisibleObject& r : f.visible.records) Append(f.sorted, &r, 8);
    std::sort(f.sorted.begin(), f.sorted.end(), CompareVisibleByDepth);
    // Walking the sorted list keeps both passes in far-to-near order. A depth exactly on the plane
    // goes to the near pass.
    for (VisibleObject* r : f.sorted) Append(r->depth > FAR_CLIPPING_PLANE ? f.farPass : f.nearPass, r, 8);
    f.farRange = ClipRange{FAR_CLIPPING_PLANE, STAR_FAR_CLIP_PLANE};
    f.nearRange = ClipRange{NEAR_CLIPPING_PLANE, FAR_CLIPPING_PLANE};
    // An object is placed by its centre, so its sphere may cross the plane between the passes.
    // Widening each range by its own members keeps such an object from being cut, and the two
    // ranges may then overlap.
    WidenClipRange(f.farRange, f.farPass);
    WidenClipRange(f.nearRange, f.nearPass);
}

bool CompareVisibleByDepth(const VisibleObject* a, const VisibleObject* b) {
    if (a->depth != b->depth) return a->depth > b->depth;
    // A tie needs a fixed answer, because std::sort requires a consistent order and doesn't keep
    // equal elements in place.
    return a > b;  // records of one array: the later one first
}

void CollectVisibleObjects(VisibleObjectList& list, Quarn3D_Camera& camera) {
    if (!GameObject::GetFirst() && !GameObject::GetCurrent()) return;
    EmptyLabelRects();
    const Vector3 eye = camera.GetPosition();
    const Vector3 axis = camera.GetTransform().GetRow(2);
    // Counts every object walked, including those CollectOne drops, so that the number matches the
    // candidate order in UpdateGameCamera. Both walks must stay the same: the object list first,
    // then the current object.
    uint32_t candidate = 0;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
        CollectOne(list, camera, *o, eye, axis, false, candidate++);
    if (GameObject* current = GameObject::GetCurrent())
        CollectOne(list, camera, *current, eye, axis, true, candidate);
}

void ReleaseFrameLists() {
    // The other three lists point into these records, so all four are emptied together.
    s_frame.visible.records.clear();
    s_frame.sorted.clear();
    s_frame.farPass.clear();
    s_frame.nearPass.clear();
}

void UpdateGameCamera(Corvane_Camera& camera) {
    GameCameraFrame& f = s_frame;
    ReleaseFrameLists();
    OrdnanceUpdateLights();  // every shot adds its light for this frame
    // Collection tests visibility against one range that spans both passes; the narrower range of
    // each pass comes out of the sort afterwards.
    camera.SetNearPlane(NEAR_CLIPPING_PLANE);
    camera.SetFarPlane(STAR_FAR_CLIP_PLANE);
    CollectVisibleObjects(f.visible, camera);
    SortAndSplitVisible(f);

    // The shadows choose their receivers from the sorted list and their
    // occluders from every object.
    f.candidates.clear();
    // All candidates are made before any pointer to one is taken, since growing the vector later
    // would move them and break worldCandidates and sortedCandidates.
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) f.candidates.emplace_back();
    if (GameObject::GetCurrent()) f.candidates.emplace_back();
    f.worldCandidates.clear();
    f.sortedCandidates.clear();
    size_t i = 0;
    auto fill = [&](GameObject& o) {
        FillCandidate(f.candidates[i], o);
        f.worldCandidates.push_back(&f.candidates[i]);
        ++i;
    };
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) fill(*o);
    if (GameObject* current = GameObject::GetCurrent()) fill(*current);
    // Candidates and records come from the same walk: each record names its
    // candidate by its place in it.
    for (const VisibleObject* r : f.sorted)
        if (r->candidate < f.candidates.size() && f.candidates[r->candidate].object == r->object)
            f.sortedCandidates.push_back(&f.candidates[r->candidate]);
    Quarn3D_UpdateShadows(f.sortedCandidates, &camera);
    // The nebulas' impostors that went stale for this camera are redrawn.
    RenderNebulaClouds(&camera);
}

Corvane_Camera* CreateMainCamera(bool makeCurrent) {
    // The new camera exists before the old goes, so the camera-wide lists
    // (lens flares) are not released in between.
    Corvane_Camera* previous = s_mainCamera;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    // Remembered before the construction, because the constructor may make the new camera the
    // engine's current one.
    Quarn3D_Camera* current = engine ? engine->m_camera : nullptr;
    Corvane_Camera* camera = new Corvane_Camera(nullptr, nullptr, "MainCam");
    camera->SetNearPlane(NEAR_CLIPPING_PLANE);
    camera->SetFarPlane(FAR_CLIPPING_PLANE);
    s_mainCamera = camera;
    if (engine) {
        if (makeCurrent)
            engine->SetCamera(camera);
        else if (current != previous)
            engine->SetCamera(current);  // a camera the constructor took over stays as it was
    }
    if (previous) {
        // The new camera takes over the old one's transform and its place in the views before the
        // old one is deleted, so the picture doesn't jump and no view is left empty.
        camera->SetTransform(previous->m_cameraMatrix);
        // Read while the old camera still exists. It is true only if the engine still draws
        // through it, in which case the new camera takes over even without makeCurrent.
        const bool wasCurrent = engine && engine->m_camera == previous;
        ReplaceViewCamera(previous, camera);
        delete previous;
        if (wasCurrent) engine->SetCamera(camera);
    }
    if (makeCurrent) {
        ViewMode& view = CurrentViewMode();
        view.cameraKind = CAMERA_KIND_TACTICAL;
        view.renderCallback = &MainCameraRenderCallback;
        view.camera = camera;
    }
    return camera;
}

Corvane_Camera* GetMainCamera() { return s_mainCamera; }

void MainCameraRenderCallback() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    // Looked up at each call, so a camera swapped in by ReplaceViewCamera is picked up without
    // registering the callback again.
    Quarn3D_Camera* camera = CurrentViewMode().camera;
    if (engine && camera) engine->SetCamera(camera);
    // Call site: the interface root's camera operation with the camera
    // (interface framework).
}

void DestroyMainCamera() {
    // Deleting null does nothing, so this may be called with no main camera.
    delete s_mainCamera;
    s_mainCamera = nullptr;
}
