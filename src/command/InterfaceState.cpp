/*
 * Holds one process-wide record of interface state and the functions that read and change it, and
 * ties world objects to the screen. Objects are kept as entity handles and looked up again on each
 * use, so an object that no longer resolves reads as null. Changing the focus also updates the
 * main screen's selection and issues orders to the simulation. Screen placement runs from a
 * frustum test through a pixel bracket to layout units, using one viewport for both conversion
 * directions. The remaining functions work out a craft's destination, flash ship icons, build
 * tooltips and switch the circle grid.
 */
#include "command/InterfaceState.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "command/CameraMode.h"
#include "command/OverView.h"
#include "core/LConfigValue.h"
#include "core/LDebugCommand.h"
#include "core/LLog.h"
#include "core/LSafePointer.h"
#include "core/Matrix34.h"
#include "net/AiCmdInfo.h"
#include "net/AiPath.h"
#include "net/NetOrderTypes.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/Scanner.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "scene/Quarn3D_Camera.h"
#include "services/Localized_Strings.h"
#include "tactical/CraftProcess.h"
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

// Handle 0 means no object. Handles are stored rather than pointers because an entity can go away
// between two reads.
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

// The record is built on the first call, so code running during static initialisation can use it
// whatever the order of the source files.
InterfaceState& S() {
    static InterfaceState state;
    return state;
}

// The kind flag is tested before the static_cast, which checks nothing itself. A zero handle skips
// the lookup.
GameObject* LookupObject(EntityHandle handle) {
    Entity* e = handle ? GetEntityPointerManager().Lookup(handle) : nullptr;
    return e && (e->m_kindFlags & Entity::KIND_GAME_OBJECT) ? static_cast<GameObject*>(e) : nullptr;
}

// Both bits must be set, hence the comparison with the whole mask: a plain non-zero test would let
// through a game object that is no craft.
Craft* AsCraft(Entity* e) {
    constexpr uint32_t kCraft = Entity::KIND_GAME_OBJECT | Entity::KIND_CRAFT;
    return e && (e->m_kindFlags & kCraft) == kCraft ? static_cast<Craft*>(e) : nullptr;
}

void SendFocusOrder(EntityHandle handle, bool on) {
    // Issue does nothing without a round being built.
    NetOrderSetPlayerFocusEntity(handle, on).Issue();
}

const DebugCommandRegistrar s_showCircleGrid("ShowCircleGrid", &ShowCircleGridCommand);

constexpr uint32_t kShipyardKind = 0x200;

// Leaves out untouched when there is no path or the path is empty. With 4 points the result is the
// one at index 3.
bool LastPathPoint(const CraftProcess& process, Vector3& out) {
    const AiPath* path = process.PrimaryPath;
    if (!path || path->GetPointCount() <= 0) return false;
    out = path->GetPoint(path->GetPointCount() - 1);
    return true;
}

// The command's point before the playable-area test; the orbit point set
// answers at once through orbitPoint.
bool CommandPoint(const Craft& craft, const CraftProcess& process, Vector3& out, bool& orbitPoint) {
    switch (process.PrimaryCommand) {
        case CMD_GO:
        case CMD_GO_SINGLE:
        case CMD_GO_WARP:
        case CMD_GO_WARP_SINGLE:
            return LastPathPoint(process, out);
        // The process's current target is used here, not its path, so the point moves along with
        // the target.
        case CMD_ATTACK: {
            const GameObject* target = GetFocusCraftTarget(&craft);
            if (!target) return false;
            out = target->GetPosition();
            return true;
        }
        // Both service hooks may be unset, so they are tested before the call. A dock without the
        // shipyard bit or without a queue gives no point.
        case CMD_DOCK: {
            GameObject* dock = HandleToLiveGameObject(process.GotoObject);
            const CraftProcessServices& services = GetCraftProcessServices();
            if (!dock || !(dock->m_kindFlags & kShipyardKind) || !services.dockingQueueOf ||
                !services.queueEntryPoint)
                return false;
            void* queue = services.dockingQueueOf(*dock);
            if (!queue) return false;
            out = services.queueEntryPoint(queue, craft);
            return true;
        }
        // Reads the leader's own path directly, whatever command the leader has, and goes no
        // further. Two craft following each other therefore cannot cause endless recursion.
        case CMD_FOLLOW: {
            const GameObject* followed = HandleToLiveGameObject(process.GotoObject);
            const CraftProcess* leader = followed ? followed->GetCraftProcess() : nullptr;
            return leader && LastPathPoint(*leader, out);
        }
        // A zero-length orbit point counts as not set. The path's end then stands in, and
        // orbitPoint stays false so that the caller still applies the playable-area test.
        case CMD_ORBIT:
            if (process.NextOrbitPoint.Length() > 0.0) {
                out = process.NextOrbitPoint;
                orbitPoint = true;
                return true;
            }
            return LastPathPoint(process, out);
        default:
            return false;
    }
}

// Only "-" and decimal digits, within 32 bits.
bool ParseWholeNumber(const char* text, int32_t& out) {
    // The checks before strtoll are stricter than strtoll itself, which would accept leading
    // spaces or a plus sign. "-12" gives -12 and "007" gives 7, while "-", "+5", "4a" and the
    // empty string fail.
    if (!text) return false;
    const char* digits = *text == '-' ? text + 1 : text;
    if (*digits < '0' || *digits > '9') return false;
    for (const char* c = digits; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    // strtoll reports overflow through errno but never clears it, so an older error would
    // otherwise reject a good number. A value such as 2147483648 fits in long long and is caught
    // by the 32-bit range test instead.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (errno || *end || value < INT32_MIN || value > INT32_MAX) return false;
    out = int32_t(value);
    return true;
}

}  // namespace

// The focus is cleared directly, without the "off" order that SetFocusEntity sends. The re-focus
// flag, the subsystem request and the display pair keep their values.
void ResetInterfaceState() {
    ResetCameraModeState();
    InterfaceState& s = S();
    s.focus = 0;
    s.highlight = 0;
    s.defaultCommand = true;
    s.fireAtWill = false;
    // Each game's layout starts in the 3D view (radar shown, strategic items
    // hidden, no strategic camera): the view flag follows it.
    s.strategicMapView = false;
    // The projection is rebuilt only when the camera was still orthographic; a perspective camera
    // is left alone.
    if (Quarn3D_Camera* camera = GetMainCamera(); camera && camera->m_orthographic) {
        camera->m_orthographic = false;
        camera->UpdateProjection();
    }
}

// Null when the handle no longer resolves or the entity is no craft, so callers must test the
// result even while GetFocusHandle is non-zero. With preferDirect, a current object that is no
// craft falls back to the focus craft itself.
Craft* GetFocusCraft(bool preferDirect) {
    Craft* craft = AsCraft(S().focus ? GetEntityPointerManager().Lookup(S().focus) : nullptr);
    if (craft && preferDirect && craft->m_mirror) {
        // The directly flown craft is the current object, the physics ship.
        if (Craft* current = AsCraft(GameObject::GetCurrent())) return current;
    }
    return craft;
}

EntityHandle GetFocusHandle() { return S().focus; }
bool WasRefocused() { return S().refocused; }
void ClearFocusChangedFlag() { S().refocused = false; }

// Choosing the present focus again sends no orders: it only raises the re-focus flag and repeats
// the selection. That case comes before the validity test, so a focus craft that is already dying
// can still be re-selected without a warning.
void SetFocusEntity(Craft* craft, bool clearSelection) {
    if (!craft) return;
    InterfaceState& s = S();
    // The handle must match and also still resolve to this very craft.
    if (craft->GetHandle() == s.focus && GetFocusCraft(false) == craft) {
        s.refocused = true;
        if (OverViewImp* screen = GetMainOverview())
            screen->Select(craft, OverViewImp::SELECT_ADD, clearSelection, true);
        return;
    }
    s.refocused = false;
    // A refused craft leaves the old focus and selection in place, but the re-focus flag has
    // already been cleared.
    if (craft->GetTeam() != GetLocalPlayerTeam() || craft->IsDying() || craft->IsPlanet()) {
        LLOG(s_logInterfaceUtil, LOG_WARN,
             "SetFocusEntity() was trying to set the focus entity to a bad craft.\n");
        return;
    }
    // Must run before the handle is overwritten, since it names the old focus. When there was
    // none, the order goes out with handle 0.
    SendFocusOrder(s.focus, false);
    // Stored before the selection call, so anything that reads the focus during that call sees the
    // new craft.
    s.focus = craft->GetHandle();
    if (OverViewImp* screen = GetMainOverview())
        screen->Select(craft, OverViewImp::SELECT_ADD, clearSelection, true);
    SendFocusOrder(s.focus, true);
}

GameObject* GetTargetHighlightObject() { return LookupObject(S().highlight); }

// Null or a portal clears the highlight rather than keeping the former one. Without a portal class
// id no object is filtered out.
void SetTargetHighlightObject(GameObject* object) {
    const NamedId* portal = GetFarvaultPortalClassId();
    const bool isPortal = object && portal && object->GetType() && object->GetType()->IsA(portal);
    S().highlight = object && !isPortal ? object->GetHandle() : 0;
}

void SendWarpForever(Craft* craft) {
    // The focus is warped whatever craft asked.
    if (craft) NetOrderSetWarpForever(S().focus, true).Issue();
}

GameObject* GetFocusCraftTarget(const Craft* craft) {
    CraftProcess* process = craft ? craft->GetCraftProcess() : nullptr;
    return process ? process->GetTarget() : nullptr;
}

// No distance is measured here: the order of the nearby hostiles list decides which one wins.
EntityHandle GetNearestEnemy(bool onlyThoseTargetingFocus) {
    const Craft* focus = GetFocusCraft(false);
    if (!focus) return 0;
    for (uint32_t handle : GetNearbyHostiles()) {
        GameObject* object = handle ? HandleToLiveGameObject(handle) : nullptr;
        if (!object || !object->IsVisibleToLocalTeam()) continue;
        if (onlyThoseTargetingFocus && object->IsCraft() &&
            GetFocusCraftTarget(static_cast<Craft*>(object)) != focus)
            continue;
        return handle;
    }
    return 0;
}

bool GetFireAtWill() { return S().fireAtWill; }
void SetFireAtWill(bool on) { S().fireAtWill = on; }
bool IsDefaultCommandOn() { return S().defaultCommand; }
void SetDefaultCommandOn(bool on) { S().defaultCommand = on; }
// The index is written even when the result is false, so it then holds the last stored value and
// not a request.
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

// The flag changes even without a main camera. The cursor is centred on entering the map view
// only, and entering again while it is on centres it again.
void SetStrategicMapView(bool on) {
    S().strategicMapView = on;
    if (Quarn3D_Camera* camera = GetMainCamera()) {
        camera->m_orthographic = on;
        camera->UpdateProjection();
    }
    if (on) CentreCursor();
    // Call site: the audio manager's map-view flag (audio).
}

// A camera whose viewport has no area is passed over like a missing one. With no usable back
// buffer either, the result is an empty rectangle.
Rect2f ProjectionViewport() {
    if (const Quarn3D_Camera* camera = GetMainCamera()) {
        const Rect2f& view = camera->GetViewport();
        if (view.width > 0.0f && view.height > 0.0f) return view;
    }
    const Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (engine && engine->m_device && engine->m_device->m_backBufferWidth > 0 &&
        engine->m_device->m_backBufferHeight > 0)
        return Rect2f(0.0f, 0.0f, float(engine->m_device->m_backBufferWidth),
                      float(engine->m_device->m_backBufferHeight));
    return Rect2f(0.0f, 0.0f, 0.0f, 0.0f);
}

// The viewport is fetched anew on each call, so no stored scale needs refreshing when the window
// size changes.
Rect2f PixelsToLayout(const Rect2f& rect) { return ViewportToInterface(rect, ProjectionViewport()); }
Rect2f LayoutToPixels(const Rect2f& rect) { return InterfaceToViewport(rect, ProjectionViewport()); }
Vector2 PixelsToLayoutPoint(const Vector2& point) { return ViewportToInterface(point, ProjectionViewport()); }
// The point travels as a rectangle of zero size, and only its corner is kept.
Vector2 LayoutToPixelsPoint(const Vector2& point) {
    const Rect2f r = InterfaceToViewport(Rect2f(point.x, point.y, 0.0f, 0.0f), ProjectionViewport());
    return Vector2(r.x, r.y);
}

void MouseOffset(Vector2& out, float deadRadius) {
    int32_t x = 0, y = 0, px = 0, py = 0;
    GetMousePosition(&x, &y);
    GetMousePreviousPosition(&px, &py);
    out = Vector2(float(x - px), float(y - py));
    // Squared lengths are compared, which saves a square root. With a dead radius of 2, a move of
    // (1, 1) gives 2 < 4 and is dropped, while (2, 0) gives 4 and is kept. A radius of 0 or less
    // turns the test off.
    const double lengthSq = double(out.x) * out.x + double(out.y) * out.y;
    if (deadRadius > 0.0f && lengthSq < double(deadRadius) * deadRadius) out = Vector2(0.0f, 0.0f);
}

int32_t SphereVisibility(const Vector3& centre, float radius) {
    Quarn3D_Camera* camera = GetMainCamera();
    if (!camera) return Quarn3D_Camera::OUTSIDE;
    Vector3 view;
    // The frustum test works on a centre in view space, so the world position goes through the
    // view matrix first.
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
    // Set both ways, so a component hidden while its object was out of view reappears by itself.
    // Past the early return a main camera is certain, because without one the object counts as
    // outside.
    component->SetVisible(shown);
    if (!shown) return false;
    Rect2f pixels;
    GetObjectScreenBracketRect(GetMainCamera(), *object, pixels, 1.0f);
    // The camera projects to pixels; the interface lays out in its units.
    // The bracket's size is stored in those units too, so the component
    // covers the object at any window size.
    const Rect2f bracket = PixelsToLayout(pixels);
    component->SetLayoutRegion(UIRegion(bracket.x, bracket.y, bracket.width, bracket.height));
    Vector2 centre(bracket.x + bracket.width * 0.5f, bracket.y + bracket.height * 0.5f);
    // The centre is made relative to the parent's corner. A bracket at x 300 with width 40 has its
    // centre at 320; under a parent at x 100 that becomes 220.
    if (StandardContainer* parent = component->GetParent()) {
        const Rect2f origin = parent->GetScreenRect();
        centre.x -= origin.x;
        centre.y -= origin.y;
    }
    component->SetCenter(centre);
    return true;
}

UIRegion GetComponentLayoutRegion(const StandardComponent* component) {
    return component ? component->GetLayoutRegion() : UIRegion();
}

// The point is gathered in a local first, so out keeps its old value whenever the result is false.
bool GetCraftDestination(const GameObject* object, Vector3& out) {
    const Craft* craft = object && object->IsCraft() ? static_cast<const Craft*>(object) : nullptr;
    const CraftProcess* process = craft ? craft->GetCraftProcess() : nullptr;
    if (!process) return false;
    Vector3 point;
    bool orbitPoint = false;
    if (!CommandPoint(*craft, *process, point, orbitPoint)) return false;
    if (!orbitPoint && !GetTerramap().ContainsPlayable(point)) return false;
    out = point;
    return true;
}

void FlashShipIcon(int32_t index) {
    OverViewImp* screen = GetMainOverview();
    // Casting null yields null, so one test covers a missing screen, a missing layout and a layout
    // that is no container.
    auto* icons =
        dynamic_cast<StandardContainer*>(screen ? screen->FindChild("ShipIconsLayout", nullptr) : nullptr);
    if (!icons) return;
    // A trigger may take icons away: the matching ones are held safely first.
    std::vector<LSafePointer<StandardComponent>> matching;
    for (int i = 0; i < icons->GetChildCount(); ++i) {
        StandardComponent* child = icons->GetChild(i);
        int32_t number = 0;
        // Names are compared as numbers, so both "3" and "03" match index 3, and more than one
        // icon can flash.
        if (dynamic_cast<StandardContainer*>(child) && ParseWholeNumber(child->GetName(), number) &&
            number == index)
            matching.emplace_back(child);
    }
    for (LSafePointer<StandardComponent>& icon : matching)
        if (icon) icon->FireEvent("VOAlert", nullptr);
}

void WriteObjectTooltip(const GameObject* object, std::string& out) {
    out.clear();
    if (!object) return;
    const Craft* craft = object->IsCraft() ? static_cast<const Craft*>(object) : nullptr;
    const char* name = craft ? craft->GetCraftName() : nullptr;
    if (name && name[0]) {
        out += name;
        out += ' ';
        out += LocalizedText("GUI_CP_CLASS_SEPARATE");
        out += ' ';
    }
    const GameObjectClass& cls = object->GetClass();
    // A craft uses its object name even if its class has a unit name. Other objects prefer the
    // localized unit name and fall back to the object name when it is empty.
    if (craft || !cls.m_unitName[0]) {
        const char* label = object->GetName();
        out += label ? label : "";
    } else {
        out += LocalizedText(cls.m_unitName);
    }
    if (!cls.m_verboseTooltip.empty()) {
        out += LocalizedText("GUI_CP_TOOLTIP_SEPARATE");
        out += '\n';
        out += LocalizedText(cls.m_verboseTooltip.c_str());
    }
    if (craft && !craft->IsStation()) {
        out += '\n';
        out += LocalizedText("GUI_SD_SHIP_TYPE");
        out += ": ";
        const char* shipClass = craft->GetCraftClass().GetShipClassName();
        out += shipClass ? shipClass : "";
    }
}

// "SHOW" shows the grid, "off" hides it, and an empty argument toggles like a missing one. The
// reply is empty in each case.
std::string ShowCircleGridCommand(const char* argument) {
    OverViewImp* screen = GetMainOverview();
    if (!screen) return "";
    bool show;
    if (argument && *argument)
        show = strcasecmp(argument, "show") == 0;
    else
        show = !screen->IsGridShown();
    if (show)
        screen->ShowGrid();
    else
        screen->HideGrid();
    return "";
}
