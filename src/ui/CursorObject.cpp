/*
 * Finds the game object under the mouse and keeps it, with its hover twin, as entity handles in
 * one shared state. PickCursorObject clears both handles, asks the ships list first, and otherwise
 * scans the game objects by screen distance and view ray. The getters resolve the stored handles
 * again on each call, so an object that died since the pick reads as null. The pick and the panels
 * share the projection helpers, which work from the engine's current camera.
 */
#include "ui/CursorObject.h"

#include <cmath>
#include <limits>

#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Instance.h"
#include "services/UserProfile.h"
#include "ui/DisplayInterface.h"
#include "ui/UIFramework.h"

namespace {

float Dot3(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct CursorObjectState {
    EntityHandle pick = 0;
    EntityHandle hover = 0;
    float holdTimer = 0.0f;
    bool pickingEnabled = true;
    bool nebulaPickable = true;
};

CursorObjectState& S() {
    static CursorObjectState state;
    return state;
}

// The kind flag is tested before the downcast, since a handle may name an entity that is not a
// game object.
GameObject* LiveObject(EntityHandle handle) {
    if (!handle) return nullptr;
    Entity* entity = GetEntityPointerManager().Lookup(handle);
    if (!entity || !(entity->m_kindFlags & Entity::KIND_GAME_OBJECT)) return nullptr;
    GameObject* object = static_cast<GameObject*>(entity);
    return object->IsDying() ? nullptr : object;
}

bool IsEditor() { return g_pUserProfile && g_pUserProfile->IsEditorMode(); }

constexpr float kPickPlaneDistance = 20000.0f;
constexpr float kPickRadiusSq = 256.0f;  // 16 pixels
constexpr float kHoldSeconds = 0.1f;
constexpr float kFastSpeed = 5.0f;

}  // namespace

Quarn3D_Camera* GetInterfaceCamera() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    return engine ? engine->m_camera : nullptr;
}

// Scales by viewport size over interface size: with an interface 1024 wide and a viewport 2048
// wide, x 100 becomes 200. The result is relative to the viewport's corner; an interface side of
// zero keeps a scale of 1.
Vector2 InterfaceToViewport(const Quarn3D_Camera& camera, int32_t x, int32_t y) {
    const Rect2f& screen = GetUIFrameworkState().screenRect;
    const Rect2f& view = camera.GetViewport();
    const float sx = screen.width > 0.0f ? view.width / screen.width : 1.0f;
    const float sy = screen.height > 0.0f ? view.height / screen.height : 1.0f;
    return Vector2(float(x) * sx, float(y) * sy);
}

bool ScreenPointToWorldPlane(Vector3& out, int32_t x, int32_t y, int axis, float offset) {
    Quarn3D_Camera* camera = GetInterfaceCamera();
    if (!camera || axis < 0 || axis > 2) return false;
    // The plane holds points where normal dot point plus the last term is zero, hence the negated
    // offset: axis 1 at offset 50 gives (0, 1, 0, -50).
    const Plane plane(axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f, -offset);
    bool ok = false;
    out = camera->ScreenRayToPlane(InterfaceToViewport(*camera, x, y), plane, &ok, false);
    return ok;
}

float ScreenDistanceSqFromCursor(const Vector3& world, Vector2* screen) {
    Quarn3D_Camera* camera = GetInterfaceCamera();
    if (!camera) return std::numeric_limits<float>::max();
    const Vector2 p = camera->ProjectToScreen(world);
    if (screen) *screen = p;
    const UIFrameworkState& state = GetUIFrameworkState();
    const Rect2f& view = camera->GetViewport();
    const Vector2 mouse = InterfaceToViewport(*camera, state.mouseX, state.mouseY);
    // The projected point counts from the screen's corner and the scaled mouse from the
    // viewport's, so the viewport's origin is added to the mouse.
    const float dx = p.x - (view.x + mouse.x), dy = p.y - (view.y + mouse.y);
    return dx * dx + dy * dy;
}

void PickCursorObject(float dt) {
    CursorObjectState& s = S();
    const EntityHandle previous = s.pick;
    s.pick = 0;
    s.hover = 0;
    if (!s.pickingEnabled) return;
    const bool editor = IsEditor();

    // Over the ships list: the list's object.
    const DisplayManagerHooks& hooks = GetDisplayManagerHooks();
    uint32_t listed = 0;
    if (hooks.shipsListObjectUnderCursor && hooks.shipsListObjectUnderCursor(&listed)) {
        s.pick = s.hover = listed;
        GameObject* object = LiveObject(listed);
        if (!editor && object && object->IsScenery()) s.pick = 0;
        // Staying on the same listed object runs the timer down; a new one restarts it.
        s.holdTimer = s.pick == previous ? s.holdTimer - dt : kHoldSeconds;
        return;
    }

    Quarn3D_Camera* camera = GetInterfaceCamera();
    if (camera && GameObject::GetFirst()) {
        const UIFrameworkState& state = GetUIFrameworkState();
        const Vector3 eye = camera->GetPosition();
        const Vector3 forward = camera->m_cameraMatrix.GetRow(2);
        // A plane facing the camera 20000 units ahead ends the view segment. If the ray misses it,
        // ok stays false and only the pixel radius can take an object.
        const Plane far(forward.x, forward.y, forward.z, -(Dot3(forward, eye) + kPickPlaneDistance));
        bool ok = false;
        const Vector3 end = camera->ScreenRayToPlane(InterfaceToViewport(*camera, state.mouseX, state.mouseY),
                                                     far, &ok, false);
        float best = std::numeric_limits<float>::max();
        for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
            if (o->IsIgnoredByCursor() || o->IsDying() || o->IsDead()) continue;
            if (!editor && o->IsExcludedFromSelection()) continue;
            if (editor && o->IsNebulaSet() && !s.nebulaPickable) continue;
            if (!o->IsVisibleToLocalTeam()) continue;
            const float d = ScreenDistanceSqFromCursor(o->GetPosition(), nullptr);
            // Rivals are ranked by the screen distance of their centres, not by depth, and the
            // first wins a tie. An offset of (10, 12) pixels gives 244 and is taken outright; (12,
            // 12) gives 288 and needs the segment to hit the object.
            if (!(d < best)) continue;
            bool take = d <= kPickRadiusSq;
            if (!take && ok) {
                // The model's own surfaces where the object is drawn; until
                // it has a render instance, the class's ellipsoid round it.
                if (Quarn3D_Instance* instance = o->GetRenderInstance()) {
                    take = instance->RaycastSegment(eye, end, nullptr, nullptr);
                } else {
                    Vector3 hit;
                    take = o->IntersectSegmentEllipsoid(eye, end, hit, nullptr, 1.0f, nullptr);
                }
            }
            if (take) {
                s.pick = o->GetHandle();
                best = d;
            }
        }
    }

    if (s.pick && LiveObject(s.pick)) {
        s.holdTimer = kHoldSeconds;
    } else if (s.holdTimer > 0.0f) {
        // A fast object that slips from under the mouse stays picked until the timer runs out:
        // with dt 0.03 the timer goes 0.1, 0.07, 0.04, 0.01, so it is kept for four updates.
        GameObject* kept = LiveObject(previous);
        if (kept && kept->GetSpeed() > kFastSpeed) s.pick = previous;
        s.holdTimer -= dt;
    }
    // Hover is copied before scenery is dropped from the pick, so scenery can still show a tooltip
    // in play.
    s.hover = s.pick;
    GameObject* picked = LiveObject(s.pick);
    if (!editor && picked && picked->IsScenery()) s.pick = 0;
}

GameObject* GetCursorObject() { return LiveObject(S().pick); }
GameObject* GetCursorHoverObject() { return LiveObject(S().hover); }

void SetCursorObjects(uint32_t pick, uint32_t hover) {
    S().pick = pick;
    S().hover = hover;
}

float GetCursorHoldTimer() { return S().holdTimer; }
void SetCursorPickingEnabled(bool on) { S().pickingEnabled = on; }
bool GetCursorPickingEnabled() { return S().pickingEnabled; }
void SetNebulaObjectsPickable(bool on) { S().nebulaPickable = on; }
bool GetNebulaObjectsPickable() { return S().nebulaPickable; }

// The two picking switches keep their values.
void ResetCursorObject() {
    S().pick = S().hover = 0;
    S().holdTimer = 0.0f;
}
