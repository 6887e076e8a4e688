/*
 * Keeps the register of displays and runs them through loading, updating and drawing. Displays sit
 * in an update list and a draw list, sorted by priority and tagged with layers; each pass takes
 * the displays whose layers match a mask and walks a copy, because a display may delete itself or
 * others on the way. UpdateDisplays binds the controls, moves the mouse, picks the cursor object
 * and then updates the displays, so they see this frame's input. DrawDisplays lights and draws
 * them. The DisplayInterface methods supply the per-display part: hiding, dragging, snapping and
 * controller events.
 */
#include "ui/DisplayInterface.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>

#include "core/LLog.h"
#include "core/LXML.h"
#include "render/FontSets.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_Font.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Sprite.h"
#include "rules/RtsConfig.h"
#include "scene/Quarn3D_Light.h"
#include "services/UserProfile.h"
#include "services/WorldSave.h"
#include "ui/CursorInterface.h"
#include "ui/CursorObject.h"
#include "ui/InputDrivers.h"
#include "ui/InterfaceResources.h"
#include "ui/UIEvent.h"
#include "ui/UIFramework.h"
#include "ui/UIMessages.h"
#include "ui/WidgetText.h"

namespace {

// State shared by the functions here. A display enters "all" when constructed, but is updated or
// drawn only once it is registered in the matching list.
struct ManagerState {
    std::vector<DisplayInterface*> all;
    std::vector<DisplayEntry> update;
    std::vector<DisplayEntry> draw;
    bool mousePick = false;
    int32_t layerValue = UILAYER_TACTICAL;
    int32_t previousMouseX = 0;
    int32_t previousMouseY = 0;
    bool controlsBound = false;
    uint32_t controlsGeneration = 0;  // of the controls bound (again after a key map read)
    // The control pointers are null until InitDisplayControls binds them; the values behind them
    // are read afresh each update.
    const int32_t* cursorX = nullptr;
    const int32_t* cursorY = nullptr;
    const int32_t* cineractiveCancel = nullptr;
    const int32_t* toggleNebulaSelect = nullptr;
    const int32_t* toggleHideInterface = nullptr;
    const int32_t* toggleMouseFrozen = nullptr;
    const int32_t* toggleDebugSetting = nullptr;
    const int32_t* takeScreenshot = nullptr;
    // Made in the interface's sprite database, which owns it: this pointer is dropped, not
    // deleted, when the database goes.
    Quarn3D_Directional_Light* uiLight = nullptr;
    int32_t uiLightGeneration = 0;
};

ManagerState& M() {
    // Never destroyed: static displays unregister at exit.
    static ManagerState* state = new ManagerState();
    return *state;
}

// Compares addresses only and does not touch the display, so it may be asked about a pointer whose
// display has been deleted.
bool IsAlive(const DisplayInterface* display) {
    const std::vector<DisplayInterface*>& all = M().all;
    return std::find(all.begin(), all.end(), display) != all.end();
}

// A display has one entry per list: registering it again adds layers and leaves its old priority
// in place. A new entry goes after those of equal priority, so 20 put into 10, 20, 30 lands just
// before 30. A priority below -32768 skips the search and goes to the end.
void Insert(std::vector<DisplayEntry>& list, DisplayInterface* display, int32_t layers, int32_t priority) {
    for (DisplayEntry& entry : list)
        if (entry.display == display) {
            entry.layers |= layers;
            return;
        }
    auto at = list.end();
    if (priority >= -32768)
        at = std::find_if(list.begin(), list.end(),
                          [&](const DisplayEntry& e) { return e.priority > priority; });
    list.insert(at, DisplayEntry{priority, layers, display});
}

// The entry lasts until its last layer is gone: from layers 6, removing 2 leaves 4, and removing 4
// then erases it. A layers value of -1 clears all bits at once. The loop must return after the
// erase, which invalidates the iterator.
void Remove(std::vector<DisplayEntry>& list, DisplayInterface* display, int32_t layers) {
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->display == display) {
            it->layers &= ~layers;
            if (it->layers == 0) list.erase(it);
            return;
        }
}

// A mask of -1 also takes an entry that has no layer bits.
bool Matches(const DisplayEntry& entry, int32_t mask) { return mask == -1 || (entry.layers & mask) != 0; }

// The displays of either list that match the mask, each once, update list
// first: a copy, since loading may register or delete displays.
std::vector<DisplayInterface*> Selected(int32_t mask) {
    std::vector<DisplayInterface*> out;
    for (const auto* list : {&M().update, &M().draw})
        for (const DisplayEntry& entry : *list)
            if (Matches(entry, mask) && std::find(out.begin(), out.end(), entry.display) == out.end())
                out.push_back(entry.display);
    return out;
}

// Keeps the list's priority order. The result is a copy, so callers can go on walking it while
// displays register or unregister, but they must check IsAlive before each use.
std::vector<DisplayInterface*> Walk(const std::vector<DisplayEntry>& list, int32_t mask) {
    std::vector<DisplayInterface*> out;
    out.reserve(list.size());
    for (const DisplayEntry& entry : list)
        if ((entry.layers & mask) != 0) out.push_back(entry.display);
    return out;
}

bool IsEditor() { return g_pUserProfile && g_pUserProfile->IsEditorMode(); }

bool Pressed(const int32_t* control) { return UIControlActive(control); }

// Trigger name to target name. Being a sorted map, it holds each trigger once and fires them in
// name order, not in the order queued.
std::map<std::string, std::string>& DeferredTriggers() {
    static std::map<std::string, std::string> map;
    return map;
}

}  // namespace

// The controller's name of a pad button, or null.
const char* PadButtonName(int id) {
    switch (id) {
        case 4:
            return "Start";
        case 5:
            return "Back";
        case 6:
            return "LThumb";
        case 7:
            return "RThumb";
        case 8:
            return "LShoulder";
        case 9:
            return "RShoulder";
        case 12:
            return "A";
        case 13:
            return "B";
        case 14:
            return "X";
        case 15:
            return "Y";
        // Of the sixteen ids that are polled, 0 to 3, 10 and 11 have no name, and
        // OnControllerButton ignores them.
        default:
            return nullptr;
    }
}

namespace {}  // namespace

// A hook may be unset, so callers test it before the call.
DisplayManagerHooks& GetDisplayManagerHooks() {
    static DisplayManagerHooks hooks;
    return hooks;
}

// ---------------------------------------------------------------------------
// DisplayInterface

DisplayInterface::DisplayInterface() : StandardContainer(nullptr) {
    m_name = "DisplayInterface";
    const Rect2f& screen = GetUIFrameworkState().screenRect;
    m_region.x = 0.0f;
    m_region.y = 0.0f;
    m_region.width = screen.width;
    m_region.height = screen.height;
    // Makes the display known to IsAlive. It is not updated or drawn until Register puts it in the
    // lists.
    M().all.push_back(this);
}

// Leaving all three lists here is what lets a running pass notice, through IsAlive, that a display
// in its copy is gone.
DisplayInterface::~DisplayInterface() {
    ManagerState& m = M();
    m.all.erase(std::remove(m.all.begin(), m.all.end(), this), m.all.end());
    Remove(m.update, this, -1);
    Remove(m.draw, this, -1);
}

const char* DisplayInterface::DescribeProperties(UIPropertyDescriber& describer) {
    // "The Area of this panel"
    describer.DescribeArea("Area", m_region);
    return "DisplayInterface";
}

void DisplayInterface::Unload() {
    DetachAllChildren();
    // The display owns its templates; the map is cleared after the deletes so that no dangling
    // pointers stay behind for a second Unload.
    for (auto& entry : m_templates) delete entry.second;
    m_templates.clear();
    ClearTrigger("");
    ClearAnimations();
}

void DisplayInterface::MoveDisplayBy(int32_t dx, int32_t dy) {
    m_region.x += float(dx);
    m_region.y += float(dy);
    UILayoutChanged();
}

bool DisplayInterface::IsHiddenByToggle() { return m_hideable && UIControlActive(M().toggleHideInterface); }

bool DisplayInterface::HandleEvent(UIEvent* event) {
    if (event && event->GetType() == UIMessage(UIMSG_CONTROLLER_BUTTON)) {
        // Controller events end here; the container's own handling does not see them.
        OnControllerButton(event);
        return true;
    }
    return StandardContainer::HandleEvent(event);
}

void DisplayInterface::Register(int32_t layers, int32_t priority) {
    RegisterForUpdate(this, layers, priority);
    RegisterForDraw(this, layers, priority);
}

void DisplayInterface::Unregister(DisplayInterface* display, int32_t layers) {
    UnregisterFromUpdate(display, layers);
    UnregisterFromDraw(display, layers);
}

// Must run before Load, as PostLoadDisplays does: it clears the flags that a display's contents
// may set again, so a hideable display has to mark itself on each load.
void DisplayInterface::PrepareLoad() {
    m_dragging = false;
    m_hideable = false;
    m_userHidden = false;
    m_visible = true;  // silently: no "Show" while loading
}

void DisplayInterface::Load() {
    LoadContents();
    OnLoaded();
    // State 2 is what UnloadDisplays looks for, so it is set only after the contents are in.
    m_loadState = 2;
}

// One display's update: the pre-update calls, then hiding, then either the shown or the hidden
// branch, then the controller. Each of these calls may delete the display, so the safe pointer is
// tested after it and before any member is touched again. Editor and play each have their own
// variant of the steps.
void DisplayInterface::UpdateDisplay(float dt) {
    LSafePointer<StandardComponent> self(this);
    UIFrameworkState& state = GetUIFrameworkState();
    const bool editor = IsEditor();
    PreUpdate(dt);
    if (!self) return;
    if (editor)
        PreUpdateEditor(dt);
    else
        PreUpdatePlay(dt);
    if (!self) return;

    if (IsHiddenByToggle()) {
        // The toggle flips the user's choice, which is kept apart from m_visible so that a hidden
        // display can be revealed for a while without losing it.
        m_userHidden = !m_userHidden;
        m_visible = true;
        SetHiddenSilently(m_userHidden);
    }
    // A user-hidden display that owns the cursor is shown, so a revealed panel stays open while
    // the mouse is on it.
    const bool isCursorContainer = state.cursorContainer.Get() == this;
    if (m_userHidden && !isCursorContainer) {
        bool reveal = false;
        const DisplayManagerHooks& hooks = GetDisplayManagerHooks();
        DisplayInterface* overview = hooks.overviewScreen ? hooks.overviewScreen() : nullptr;
        if (overview && state.cursorContainer.Get() == overview) {
            const Rect2f r = GetScreenRect();
            const Rect2f& s = state.screenRect;
            // A hidden panel touching a screen edge is revealed when the mouse comes within this
            // distance of that edge, inside the panel's extent along it. If the distance were 10,
            // a panel at the top with x 300 and width 200 would appear for the mouse at (400, 8).
            const float d = float(UNHIDE_DISTANCE);
            const float mx = float(state.mouseX), my = float(state.mouseY);
            const bool alongX = mx >= r.x && mx <= r.x + r.width;
            const bool alongY = my >= r.y && my <= r.y + r.height;
            reveal = (r.y <= s.y && my - s.y <= d && alongX) ||
                     (r.y + r.height >= s.y + s.height && s.y + s.height - my <= d && alongX) ||
                     (r.x <= s.x && mx - s.x <= d && alongY) ||
                     (r.x + r.width >= s.x + s.width && s.x + s.width - mx <= d && alongY);
        }
        if (reveal) {
            // The mouse is near a screen edge here, so edge scrolling is held off; the request is
            // renewed on each update that reveals the panel.
            if (hooks.suppressEdgeScroll) hooks.suppressEdgeScroll(0.4f);
            SetHiddenSilently(false);
        } else {
            SetHiddenSilently(true);
        }
    } else if (m_userHidden) {
        SetHiddenSilently(false);
    }

    if (m_visible) {
        UpdateShown(dt);
        if (!self) return;
        if (editor)
            UpdateShownEditor(dt);
        else
            UpdateShownPlay(dt);
        if (!self) return;
        // Read again, since the calls above may have changed the cursor container.
        const bool holds = state.cursorContainer.Get() == this;
        static UINamedControl s_leftHold("left_hold"), s_control("control"), s_shift("shift");
        // Holding left, control and shift over a draggable display moves it. The first update only
        // captures the mouse and notes the anchor; later ones move by the difference, so an anchor
        // of (500, 300) and a mouse at (512, 295) shift it by (12, -5). Update does not run during
        // the drag.
        if (holds && IsDraggable() && s_leftHold.Active() && s_control.Active() && s_shift.Active()) {
            if (!m_dragging) {
                m_dragging = true;
                GetCursorInterface().SetCaptureDisplay(this);
            } else {
                MoveDisplayBy(state.mouseX - m_dragAnchor[0], state.mouseY - m_dragAnchor[1]);
            }
            m_dragAnchor[0] = state.mouseX;
            m_dragAnchor[1] = state.mouseY;
        } else {
            // The first update after the drag gives the mouse back and snaps the display before
            // its normal Update resumes.
            if (m_dragging) {
                m_dragging = false;
                GetCursorInterface().ReleaseCaptureDisplay();
                SnapPosition();
            }
            Update(dt);
            if (!self) return;
        }
        if (!m_dragging && state.cursorContainer.Get() == this) {
            UpdateUnderCursor(dt);
            if (!self) return;
            if (editor)
                UpdateUnderCursorEditor(dt);
            else
                UpdateUnderCursorPlay(dt);
            if (!self) return;
        }
    } else {
        // Hidden displays still get updates of their own, and the controller poll below.
        UpdateHidden(dt);
        if (!self) return;
        if (editor)
            UpdateHiddenEditor(dt);
        else
            UpdateHiddenPlay(dt);
        if (!self) return;
    }
    PollController();
}

void DisplayInterface::PollController() {
    const StandardComponent* capture = GetUIFrameworkState().captureDisplay.Get();
    // While another display holds the capture, this one gets no controller input.
    if (capture && capture != this) return;
    const UIInputHooks& pad = GetUIInputHooks();
    LSafePointer<StandardComponent> self(this);

    SendPadButtonChanges(this);
    if (!self) return;

    // The names are gathered before the first is fired, so a handler cannot disturb the comparison
    // of old and new state.
    std::vector<std::string> names;
    const int32_t dNow = pad.padDPad ? pad.padDPad(false) : 0;
    const int32_t dBefore = pad.padDPad ? pad.padDPad(true) : 0;
    // A change is reported three ways: for the pad as a whole, for each of four directions and for
    // the eight-way direction. Going from up (1) to up and right (9) yields Right4Press_DI,
    // Up8Release_DI and UpRight8Press_DI, in that order.
    if (dNow != dBefore) {
        if (dBefore == 0 && dNow != 0) names.push_back("DPadPress_DI");
        if (dBefore != 0 && dNow == 0) names.push_back("DPadRelease_DI");
        static const char* const kFour[4] = {"Up4", "Down4", "Left4", "Right4"};
        for (int i = 0; i < 4; ++i) {
            const int32_t bit = 1 << i;
            if ((dNow & bit) && !(dBefore & bit))
                names.push_back(std::string(kFour[i]) + "Press_DI");
            else if (!(dNow & bit) && (dBefore & bit))
                names.push_back(std::string(kFour[i]) + "Release_DI");
        }
        // Eight-way: the direction the mask stands for.
        auto eight = [](int32_t mask) -> const char* {
            // Diagonals are tested before single directions, which would otherwise hide them. Up
            // and down together count as up.
            const bool u = mask & 1, d = mask & 2, l = mask & 4, r = mask & 8;
            if (u && r) return "UpRight8";
            if (u && l) return "UpLeft8";
            if (d && r) return "DownRight8";
            if (d && l) return "DownLeft8";
            if (u) return "Up8";
            if (d) return "Down8";
            if (l) return "Left8";
            if (r) return "Right8";
            return nullptr;
        };
        const char* eNow = eight(dNow);
        const char* eBefore = eight(dBefore);
        if (eBefore && (!eNow || std::string(eNow) != eBefore))
            names.push_back(std::string(eBefore) + "Release_DI");
        if (eNow && (!eBefore || std::string(eNow) != eBefore))
            names.push_back(std::string(eNow) + "Press_DI");
    }

    AppendPadTriggerAndStickChanges(names, m_deadZone);

    FirePadChanges(this, names);
}

// Compares each button's current state with its previous one and sends an event only for a change.
// The loop ends early if a handler deletes the target.
void SendPadButtonChanges(StandardContainer* target) {
    const UIInputHooks& pad = GetUIInputHooks();
    if (!pad.padButton) return;
    LSafePointer<StandardComponent> self(target);
    for (int32_t b = 0; b < 16 && self; ++b) {
        const bool now = pad.padButton(b, false), before = pad.padButton(b, true);
        if (now == before) continue;
        UIEvent event(UIMessage(UIMSG_CONTROLLER_BUTTON));
        event.SetInt(b, "id");
        event.SetBool(now, "state");
        target->HandleEvent(&event);
    }
}

// Works from the change between the previous and the current reading, so a held trigger or stick
// adds no names.
void AppendPadTriggerAndStickChanges(std::vector<std::string>& names, float deadZone) {
    const UIInputHooks& pad = GetUIInputHooks();
    if (pad.padTrigger) {
        const bool lNow = pad.padTrigger(0, false) > 5, lBefore = pad.padTrigger(0, true) > 5;
        const bool rNow = pad.padTrigger(1, false) > 5, rBefore = pad.padTrigger(1, true) > 5;
        const bool lPress = lNow && !lBefore, rPress = rNow && !rBefore;
        // Both triggers count as one press only when they cross the threshold in the same poll:
        // left 0 to 200 with right 0 to 3 is LTriggerPress alone. Releases are reported one by
        // one.
        if (lPress && rPress)
            names.push_back("BothTriggerPress");
        else if (lPress)
            names.push_back("LTriggerPress");
        else if (rPress)
            names.push_back("RTriggerPress");
        if (!lNow && lBefore) names.push_back("LTriggerRelease");
        if (!rNow && rBefore) names.push_back("RTriggerRelease");
    }
    if (pad.padStick) {
        for (int stick = 0; stick < 2; ++stick) {
            auto dead = [&](bool previous) {
                // A stick is dead when both its axes are strictly inside the zone. Stick 0 uses
                // axes 0 and 1, stick 1 uses axes 2 and 3.
                return std::fabs(pad.padStick(stick * 2, previous)) < deadZone &&
                       std::fabs(pad.padStick(stick * 2 + 1, previous)) < deadZone;
            };
            const bool deadNow = dead(false), deadBefore = dead(true);
            if (deadBefore && !deadNow) names.push_back(stick == 0 ? "LStickAlive" : "RStickAlive");
            if (!deadBefore && deadNow) names.push_back(stick == 0 ? "LStickDead" : "RStickDead");
        }
    }
}

// Each name goes first to the target as a trigger, then to its children as an event. Either may
// delete the target, and the remaining names are then dropped.
void FirePadChanges(StandardContainer* target, const std::vector<std::string>& names) {
    LSafePointer<StandardComponent> self(target);
    for (const std::string& name : names) {
        if (!self) return;
        target->FireEvent(name.c_str(), nullptr);
        if (!self) return;
        UIEvent event(UIMessage(UIMSG_CONTROLLER_BUTTON));
        event.SetString(name.c_str(), "controllerEvent");
        target->SendEventToChildren(&event);
    }
}

// Takes two kinds of event. One that already carries a name is fired as it is and passed on. A raw
// button is turned into a name first: id 12 going down fires APress_DI, then informs the children,
// then fires the general ButtonPress.
void DisplayInterface::OnControllerButton(UIEvent* event) {
    LSafePointer<StandardComponent> self(this);
    LStr name;
    if (event->GetString(name, "controllerEvent") && name.c_str()[0]) {
        FireEventDown(name.c_str());
        if (self) SendEventToChildren(event);
        return;
    }
    int id = -1;
    bool down = false;
    event->GetInt(id, "id");
    event->GetBool(down, "state");
    const char* button = PadButtonName(id);
    if (!button) return;
    const std::string trigger = std::string(button) + (down ? "Press" : "Release") + "_DI";
    FireEventDown(trigger.c_str());
    if (!self) return;
    // The same event is sent on with the name added, so a nested display takes the named branch
    // above.
    event->SetString(trigger.c_str(), "controllerEvent");
    SendEventToChildren(event);
    if (!self) return;
    FireEventDown(down ? "ButtonPress" : "ButtonRelease");
}

// Each axis snaps by itself, and the left or top edge is tried before the right or bottom one. A
// display 4 units right of the left edge moves by -4 if that is within the snap distance; farther
// away it stays.
void DisplayInterface::SnapToScreen() {
    const Rect2f r = GetRegion();
    const Rect2f& s = GetUIFrameworkState().screenRect;
    const float d = float(SNAP_TO_DISTANCE);
    float dx = 0.0f, dy = 0.0f;
    if (std::fabs(r.x - s.x) <= d)
        dx = s.x - r.x;
    else if (std::fabs((r.x + r.width) - (s.x + s.width)) <= d)
        dx = (s.x + s.width) - (r.x + r.width);
    if (std::fabs(r.y - s.y) <= d)
        dy = s.y - r.y;
    else if (std::fabs((r.y + r.height) - (s.y + s.height)) <= d)
        dy = (s.y + s.height) - (r.y + r.height);
    MoveDisplayBy(int32_t(dx), int32_t(dy));
}

// Edges attract only where the two displays overlap on the other axis, and a gap of 1 is left
// between them. Beside a display at x 0 with width 200, one at x 205 moves by 201 - 205 = -4,
// provided 5 is within the snap distance.
void DisplayInterface::SnapToDisplay(const DisplayInterface& other) {
    const Rect2f r = GetRegion();
    const Rect2f o = other.GetRegion();
    const float d = float(SNAP_TO_DISTANCE);
    float dx = 0.0f, dy = 0.0f;
    if (r.y < o.y + o.height && o.y < r.y + r.height) {
        if (std::fabs(r.x - (o.x + o.width)) <= d)
            dx = (o.x + o.width + 1.0f) - r.x;
        else if (std::fabs((r.x + r.width) - o.x) <= d)
            dx = (o.x - 1.0f) - (r.x + r.width);
    }
    if (r.x < o.x + o.width && o.x < r.x + r.width) {
        if (std::fabs(r.y - (o.y + o.height)) <= d)
            dy = (o.y + o.height + 1.0f) - r.y;
        else if (std::fabs((r.y + r.height) - o.y) <= d)
            dy = (o.y - 1.0f) - (r.y + r.height);
    }
    MoveDisplayBy(int32_t(dx), int32_t(dy));
}

void DisplayInterface::SnapPosition() {
    for (DisplayInterface* other : Selected(-1))
        if (other != this && other->IsDraggable()) SnapToDisplay(*other);
    // The screen comes last, so its edges win over a neighbour's pull.
    SnapToScreen();
}

void DisplayInterface::DrawText(const char* format, const Rect2f& rect, uint32_t alignment,
                                const Quarn3D_Color& color, float alpha, FontHandle* font, bool wrap, ...) {
    if (!(alpha > 0.0f) || !format) return;
    char text[Quarn3D_Font::kTextBufferSize];
    va_list args;
    va_start(args, wrap);
    // Text longer than the buffer is cut off, still terminated.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    DrawWidgetText(text, LocalToScreen(rect), alignment, color, alpha, font, wrap);
}

// ---------------------------------------------------------------------------
// The lists

void RegisterForUpdate(DisplayInterface* display, int32_t layers, int32_t priority) {
    if (display) Insert(M().update, display, layers, priority);
}

void RegisterForDraw(DisplayInterface* display, int32_t layers, int32_t priority) {
    if (display) Insert(M().draw, display, layers, priority);
}

void UnregisterFromUpdate(DisplayInterface* display, int32_t layers) { Remove(M().update, display, layers); }

void UnregisterFromDraw(DisplayInterface* display, int32_t layers) { Remove(M().draw, display, layers); }

const std::vector<DisplayEntry>& GetDisplayUpdateList() { return M().update; }
const std::vector<DisplayEntry>& GetDisplayDrawList() { return M().draw; }
const std::vector<DisplayInterface*>& GetAllDisplays() { return M().all; }

// A display in both lists counts once; one that is merely constructed does not count.
int32_t GetRegisteredDisplayCount() { return int32_t(Selected(-1).size()); }

// ---------------------------------------------------------------------------
// Loading

void PreLoadDisplays(int32_t mask) {
    for (DisplayInterface* display : Selected(mask)) {
        // Loading goes from state 0 to 1 here and to 2 in PostLoadDisplays; displays in another
        // state are skipped, so a repeated call does no harm to loaded ones. IsAlive comes first
        // because an earlier display's loading may have deleted this one.
        if (!IsAlive(display) || display->GetLoadState() != 0) continue;
        display->PreLoad();
        if (IsAlive(display)) display->SetLoadState(1);
    }
    // Picking under the mouse runs only between preloading and unloading.
    M().mousePick = true;
}

void PostLoadDisplays(int32_t mask) {
    for (DisplayInterface* display : Selected(mask)) {
        if (!IsAlive(display) || display->GetLoadState() != 1) continue;
        display->PrepareLoad();
        display->Load();
        LoadBarStep(LOADBAR_DI_POST_LOAD, "DI Postload");
    }
}

void UnloadDisplays(int32_t mask) {
    for (DisplayInterface* display : Selected(mask)) {
        // Only fully loaded displays are unloaded; going back to state 0 lets them be loaded
        // again.
        if (!IsAlive(display) || display->GetLoadState() != 2) continue;
        display->Unload();
        if (IsAlive(display)) display->SetLoadState(0);
    }
    M().mousePick = false;
}

// ---------------------------------------------------------------------------
// The frame

void InitDisplayControls() {
    ManagerState& m = M();
    m.cursorX = UIControl("cursor_x");
    m.cursorY = UIControl("cursor_y");
    m.cineractiveCancel = UIControl("CineractiveCancel");
    m.toggleNebulaSelect = UIControl("toggleNebulaSelect");
    m.toggleHideInterface = UIControl("toggleHideInterface");
    // The three debugging controls the key maps bind by these names.
    m.toggleMouseFrozen = UIControl("toggle_mouse_frozen");
    m.toggleDebugSetting = UIControl("toggle_debug_setting");
    m.takeScreenshot = UIControl("take_screenshot");
    m.controlsBound = true;
    // Remembered so that UpdateDisplays can tell when the controls have changed and bind them
    // again.
    m.controlsGeneration = UIControlsGeneration();
    GetInterfaceSpriteDatabase();
}

// The configuration is made current before the displays load, so code run by the loading already
// finds it. Without one the mask is 0 and no display is loaded.
void OpenInterface(InterfaceConfiguration* configuration) {
    SetCurrentInterfaceConfiguration(configuration);
    GetStandardCursor().SetBaseName("standard_cursor");
    const int32_t mask = configuration ? configuration->layerMask : 0;
    PreLoadDisplays(mask);
    PostLoadDisplays(mask);
}

void SetGamePanelsHidden(int hidden) {
    // Values other than 0 and 1 leave the panels as they are.
    if (hidden != 0 && hidden != 1) return;
    if (GetDisplayManagerHooks().setSlidingPanelsHidden)
        GetDisplayManagerHooks().setSlidingPanelsHidden(hidden == 1);
    if (GetDisplayManagerHooks().setCommandPaletteHidden)
        GetDisplayManagerHooks().setCommandPaletteHidden(hidden == 1);
}

// The displays unload first, while the sprite database and the configuration still exist; the
// configuration is released before the current pointer to it is cleared.
void CloseDisplays() {
    UnloadDisplays(-1);
    ReleaseInterfaceSpriteDatabase();
    if (InterfaceConfiguration* current = GetCurrentInterfaceConfiguration())
        InterfaceConfiguration::Release(*current);
    SetCurrentInterfaceConfiguration(nullptr);
    // The light went with the sprite database.
    M().uiLight = nullptr;
}

int32_t GetDisplayLayerValue() { return M().layerValue; }
bool GetMousePickFlag() { return M().mousePick; }
void SetMousePickFlag(bool on) { M().mousePick = on; }

void GetInterfaceMousePosition(int32_t& x, int32_t& y) {
    x = GetUIFrameworkState().mouseX;
    y = GetUIFrameworkState().mouseY;
}

void GetPreviousInterfaceMousePosition(int32_t& x, int32_t& y) {
    x = M().previousMouseX;
    y = M().previousMouseY;
}

// The order matters: controls, mouse, interface cursor, cursor object, then the displays, which
// rely on all of these being current.
void UpdateDisplays(int32_t mask, float dt) {
    ManagerState& m = M();
    UIFrameworkState& state = GetUIFrameworkState();
    // One now for every component of this update.
    const UIUpdateNow now;
    if (!m.controlsBound || m.controlsGeneration != UIControlsGeneration()) InitDisplayControls();
    m.layerValue = mask;
    // Call site: the render viewport becomes the main camera's (world
    // rendering); the engine's current camera serves until it exists.

    // 2. The mouse: the controls hold 16-bit fractions of the screen.
    m.previousMouseX = state.mouseX;
    m.previousMouseY = state.mouseY;
    const int64_t w = int64_t(state.screenRect.width), h = int64_t(state.screenRect.height);
    // Maps the fraction onto 0 to width - 1: at width 1024 a control value of 32768 gives 1023 *
    // 32768 / 65536, rounded down to 511. An unbound control leaves the old position.
    if (m.cursorX) state.mouseX = int32_t(((w - 1) * int64_t(*m.cursorX)) >> 16);
    if (m.cursorY) state.mouseY = int32_t(((h - 1) * int64_t(*m.cursorY)) >> 16);

    // 3. The interface cursor: a still mouse keeps it on the highlight.
    const bool moved = state.mouseX != m.previousMouseX || state.mouseY != m.previousMouseY;
    state.previousCursorX = state.cursorX;
    state.previousCursorY = state.cursorY;
    if (!moved) {
        // Without a highlight owner a still mouse leaves the interface cursor where it was; moving
        // the mouse gives up the highlight.
        if (StandardComponent* owner = state.highlightOwner.Get()) {
            const Vector2 centre = owner->GetScreenRect().GetCenter();
            state.cursorX = int32_t(centre.x);
            state.cursorY = int32_t(centre.y);
        }
    } else {
        state.cursorX = state.mouseX;
        state.cursorY = state.mouseY;
        state.highlightOwner = nullptr;
    }

    // 4. The cursor object.
    if (IsEditor() && Pressed(m.toggleNebulaSelect)) SetNebulaObjectsPickable(!GetNebulaObjectsPickable());
    if (m.mousePick) PickCursorObject(dt);

    // 5. The cut-scene's cancel and the three debugging controls.
    if (mask == UILAYER_CUTSCENE) {
        const UIInputHooks& pad = GetUIInputHooks();
        // Fires on the press only, not while the button is held.
        const bool button12 = pad.padButton && pad.padButton(12, false) && !pad.padButton(12, true);
        if ((button12 || Pressed(m.cineractiveCancel)) && GetDisplayManagerHooks().requestCutSceneCancel)
            GetDisplayManagerHooks().requestCutSceneCancel();
    }
    if (Pressed(m.toggleMouseFrozen)) MouseSetFrozen(!MouseIsFrozen());
    if (Pressed(m.toggleDebugSetting) && g_pUserProfile) {
        Quarn3D_GraphicsSettings& settings = g_pUserProfile->m_graphics;
        settings.m_reservedByte = settings.m_reservedByte ? 0 : 1;
        settings.m_dirty = 1;
    }
    if (Pressed(m.takeScreenshot)) TakeScreenshot("");

    // 6, 7. Displays may register, unregister or close while updating: walk
    // a copy and skip displays gone meanwhile.
    const std::vector<DisplayInterface*> list = Walk(m.update, mask);
    // A separate pass, so the surviving displays have all begun the frame before the first of them
    // updates.
    for (DisplayInterface* display : list)
        if (IsAlive(display)) display->BeginFrame();
    for (DisplayInterface* display : list)
        if (IsAlive(display)) display->UpdateDisplay(dt);
}

void DrawDisplays(int32_t mask) {
    ManagerState& m = M();
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    // Call site: the render viewport becomes the main camera's (world
    // rendering); the engine's current camera serves until it exists.
    if (engine) {
        // The light lives in the interface's database and goes with it.
        Quarn3D_Database* database = GetInterfaceSpriteDatabase();
        // The pointer alone is not enough: if the database was rebuilt, the old light went with
        // it, and only the generation shows that.
        if (!m.uiLight || m.uiLightGeneration != GetInterfaceSpriteDatabaseGeneration()) {
            m.uiLight = new Quarn3D_Directional_Light(database, nullptr, "UILight");
            m.uiLightGeneration = GetInterfaceSpriteDatabaseGeneration();
        }
        engine->AddLight(m.uiLight, Quarn3D_Color(1.0f, 1.0f, 1.0f), Matrix34Identity);
    }
    const std::vector<DisplayInterface*> list = Walk(m.draw, mask);
    for (DisplayInterface* display : list) {
        if (!IsAlive(display)) continue;
        // An address may be reused by a new display created meanwhile, which IsAlive could not
        // tell apart; the safe pointer follows this very object.
        LSafePointer<StandardComponent> alive(display);
        if (display->IsVisible())
            display->Draw();
        else
            display->DrawHidden();
        // A display that closed itself while drawing is gone already.
        if (alive && IsAlive(display) && display->GetDeleteAfterDraw()) delete display;
    }
    // Drawn after the displays so that it lies on top of them, but while the light is still set.
    GetCursorInterface().DrawTooltip();
    if (engine) engine->ClearLights();
    // Closes a sprite batch that the drawing above may have left open.
    if (Quarn3D_IsSpriteBatching()) Quarn3D_EndSpriteBatch();
}

void RenderDisplayHooks(int32_t mask) {
    for (DisplayInterface* display : Walk(M().draw, mask))
        if (IsAlive(display)) display->RenderHook();
}

// Runs the children's update for displays in the draw list, whether visible or not; the displays'
// own Draw is not called.
void DrawDisplaysInScene(int32_t mask) {
    for (DisplayInterface* display : Walk(M().draw, mask))
        if (IsAlive(display)) display->UpdateChildren();
}

// ---------------------------------------------------------------------------
// Deferred triggers

void QueueDeferredTrigger(const char* trigger, const char* target) {
    // The first target that is not empty stays: queue "Open" without a target, then with "panel",
    // then with "other", and it fires once, at "panel".
    if (!trigger) return;
    auto& map = DeferredTriggers();
    auto found = map.find(trigger);
    if (found == map.end())
        map.emplace(trigger, target ? target : "");
    else if (found->second.empty())
        found->second = target ? target : "";
}

// The queue is swapped out before firing, so triggers queued by a handler wait for the next call.
// With a null display the queue is simply discarded, and if the display is deleted halfway the
// rest is lost.
void FireDeferredTriggers(DisplayInterface* display) {
    std::map<std::string, std::string> queued;
    queued.swap(DeferredTriggers());
    if (!display) return;
    LSafePointer<StandardComponent> alive(display);
    for (const auto& [trigger, target] : queued) {
        if (!alive) return;
        if (target.empty()) {
            display->FireEvent(trigger.c_str(), nullptr);
        } else if (StandardComponent* child = display->FindChild(target.c_str(), nullptr)) {
            child->FireEvent(trigger.c_str(), nullptr);
        }
    }
}
