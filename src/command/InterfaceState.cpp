#include "command/InterfaceState.h"

#include "command/OverView.h"
#include "command/CameraMode.h"

#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "core/Matrix34.h"
#include "net/NetOrderTypes.h"
#include "object/Craft.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "scene/Quarn3D_Camera.h"
#include "ui/InterfaceUtil.h"
#include "ui/LMouse.h"
#include "ui/StandardComponent.h"
#include "ui/StandardContainer.h"
#include "world/GameCamera.h"
#include "world/SelectionEffects.h"

// The mouse moves shorter than this many pixels count as still.
LCONFIG_DEFINE_FLOAT(cfg_MouseDeadZone, 2.0f, false);

namespace {

LogSource s_logInterfaceUtil("Interface/InterfaceUtil");

struct InterfaceState {
    EntityHandle focus = 0;
    EntityHandle highlight = 0;
    bool defaultCommand = true;
    bool fireAtWill = false;
    bool strategicMapView = false;
    bool refocused = false;
    bool subsystemRequest = false;
    int32_t subsystemIndex = 5;
    uintptr_t displayPointer = 0;
    int32_t displayValue = 5;
};

InterfaceState& S() {
    static InterfaceState state;
    return state;
}

GameObject* LookupObject(EntityHandle handle) {
    Entity* e = handle ? GetEntityPointerManager().Lookup(handle) : nullptr;
    return e && (e->m_kindFlags & Entity::KIND_GAME_OBJECT) ? static_cast<GameObject*>(e) : nullptr;
}

Craft* AsCraft(Entity* e) {
    constexpr uint32_t kCraft = Entity::KIND_GAME_OBJECT | Entity::KIND_CRAFT;
    return e && (e->m_kindFlags & kCraft) == kCraft ? static_cast<Craft*>(e) : nullptr;
}

void SendFocusOrder(EntityHandle handle, bool on) {
    // Issue does nothing without a round being built.
    NetOrderSetPlayerFocusEntity(handle, on).Issue();
}

}  // namespace

void ResetInterfaceState() {
    ResetCameraModeState();
    InterfaceState& s = S();
    s.focus = 0;
    s.highlight = 0;
    s.defaultCommand = true;
    s.fireAtWill = false;
}

Craft* GetFocusCraft(bool preferDirect) {
    Craft* craft = AsCraft(S().focus ? GetEntityPointerManager().Lookup(S().focus) : nullptr);
    if (craft && preferDirect) {
        // The directly flown craft is the current object.
        Craft* current = AsCraft(GameObject::GetCurrent());
        if (current && current == craft) return current;
    }
    return craft;
}

EntityHandle GetFocusHandle() { return S().focus; }
bool WasRefocused() { return S().refocused; }
void ClearFocusChangedFlag() { S().refocused = false; }

void SetFocusEntity(Craft* craft, bool clearSelection) {
    if (!craft) return;
    InterfaceState& s = S();
    if (craft->GetHandle() == s.focus && GetFocusCraft(false) == craft) {
        s.refocused = true;
        if (OverViewImp* screen = GetMainOverview())
            screen->Select(craft, OverViewImp::SELECT_ADD, clearSelection, true);
        return;
    }
    s.refocused = false;
    if (craft->GetTeam() != GetLocalPlayerTeam() || craft->IsDying() || craft->IsPlanet()) {
        LLOG(s_logInterfaceUtil, LOG_WARN,
             "SetFocusEntity() was trying to set the focus entity to a bad craft.\n");
        return;
    }
    SendFocusOrder(s.focus, false);
    s.focus = craft->GetHandle();
    if (OverViewImp* screen = GetMainOverview())
        screen->Select(craft, OverViewImp::SELECT_ADD, clearSelection, true);
    SendFocusOrder(s.focus, true);
}

GameObject* GetTargetHighlightObject() { return LookupObject(S().highlight); }

void SetTargetHighlightObject(GameObject* object) {
    const NamedId* portal = GetFarvaultPortalClassId();
    const bool isPortal = object && portal && object->GetType() && object->GetType()->IsA(portal);
    S().highlight = object && !isPortal ? object->GetHandle() : 0;
}

void SendWarpForever(Craft* craft) {
    // The focus is warped whatever craft asked.
    if (craft) NetOrderSetWarpForever(S().focus, true).Issue();
}

bool GetFireAtWill() { return S().fireAtWill; }
void SetFireAtWill(bool on) { S().fireAtWill = on; }
bool IsDefaultCommandOn() { return S().defaultCommand; }
void SetDefaultCommandOn(bool on) { S().defaultCommand = on; }
bool GetSubsystemTargetRequest(int32_t& index) {
    index = S().subsystemIndex;
    return S().subsystemRequest;
}
void SetSubsystemTargetRequest(bool on, int32_t index) {
    S().subsystemRequest = on;
    S().subsystemIndex = index;
}
void SetDisplayPair(uintptr_t pointer, int32_t value) {
    S().displayPointer = pointer;
    S().displayValue = value;
}
uintptr_t GetDisplayPairPointer() { return S().displayPointer; }
int32_t GetDisplayPairValue() { return S().displayValue; }

bool GetStrategicMapViewFlag() { return S().strategicMapView; }

void SetStrategicMapView(bool on) {
    S().strategicMapView = on;
    if (Quarn3D_Camera* camera = GetMainCamera()) {
        camera->m_orthographic = on;
        camera->UpdateProjection();
    }
    if (on) CentreCursor();
    // Call site: the audio manager's map-view flag (audio).
}

Rect2f ScaleRect(const Rect2f& rect, float fromWidth, float fromHeight, float toWidth, float toHeight) {
    const float sx = toWidth / fromWidth, sy = toHeight / fromHeight;
    return Rect2f(rect.x * sx, rect.y * sy, rect.width * sx, rect.height * sy);
}

Rect2f PixelsToLayout(const Rect2f& rect, const Vector2& reference, const Vector2& device) {
    return ScaleRect(rect, device.x, device.y, reference.x, reference.y);
}

Rect2f LayoutToPixels(const Rect2f& rect, const Vector2& reference, const Vector2& device) {
    return ScaleRect(rect, reference.x, reference.y, device.x, device.y);
}

void MouseOffset(Vector2& out, float deadRadius) {
    int32_t x = 0, y = 0, px = 0, py = 0;
    GetMousePosition(&x, &y);
    GetMousePreviousPosition(&px, &py);
    out = Vector2(float(x - px), float(y - py));
    const double lengthSq = double(out.x) * out.x + double(out.y) * out.y;
    if (deadRadius > 0.0f && lengthSq < double(deadRadius) * deadRadius) out = Vector2(0.0f, 0.0f);
}

int32_t SphereVisibility(const Vector3& centre, float radius) {
    Quarn3D_Camera* camera = GetMainCamera();
    if (!camera) return Quarn3D_Camera::OUTSIDE;
    Vector3 view;
    Matrix34::TransformPoint(view, centre, camera->GetViewMatrix());
    return camera->SphereInFrustum(view, radius, true);
}

int32_t ObjectVisibility(const GameObject* object) {
    if (!object) return Quarn3D_Camera::OUTSIDE;
    return SphereVisibility(object->GetPosition(), object->GetRadius());
}

bool PlaceComponentOverObject(StandardComponent* component, GameObject* object, bool bracketMode) {
    (void)bracketMode;
    if (!component || !object) return false;
    const bool shown = ObjectVisibility(object) != Quarn3D_Camera::OUTSIDE;
    component->SetVisible(shown);
    if (!shown) return false;
    Rect2f bracket;
    GetObjectScreenBracketRect(GetMainCamera(), *object, bracket, 1.0f);
    component->SetLayoutRegion(UIRegion(bracket.x, bracket.y, bracket.width, bracket.height));
    // The interface screen is laid out in back-buffer pixels here, so the
    // centre needs no scaling.
    Vector2 centre(bracket.x + bracket.width * 0.5f, bracket.y + bracket.height * 0.5f);
    if (StandardContainer* parent = component->GetParent()) {
        const Rect2f origin = parent->GetScreenRect();
        centre.x -= origin.x;
        centre.y -= origin.y;
    }
    component->SetCenter(centre);
    return true;
}
