// The selection of the main screen: every change goes through Select, which
// keeps each object's selected byte with the handle array.
#include <algorithm>
#include <cstring>

#include "command/CommandDispatcher.h"
#include "command/GameCamera.h"
#include "command/GameCameraManager.h"
#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "command/ShipsList.h"
#include "command/OverViewHotkeys.h"
#include "core/Matrix44.h"
#include "net/AiCmdInfo.h"
#include "net/NetOrderObjectsCommand.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "rules/Team.h"
#include "scene/Quarn3D_Camera.h"
#include "services/UserProfile.h"
#include "object/HotVariables.h"
#include "terrain/Producer.h"
#include "ui/CursorObject.h"
#include "ui/DisplayInterface.h"
#include "ui/UIFramework.h"
#include "world/BuildPlaceholder.h"

namespace {

// A construction rig: while it builds it joins no group selection.
constexpr uint32_t kKindConstructionRig = 0x40;

bool EditorMode() { return g_pUserProfile && g_pUserProfile->IsEditorMode(); }

GameObject* LiveObject(EntityHandle handle) {
    GameObject* o = HandleToLiveGameObject(handle);
    return o && !o->IsDying() ? o : nullptr;
}

bool IsStarbase(const GameObject& o) {
    return o.IsCraft() && static_cast<const Craft&>(o).GetCraftClass().m_isStarbase;
}

// An own craft that may stand in a selection of several.
bool FitsGroupSelection(const GameObject& o) {
    // Starbases, other teams' objects, anything that is no craft and craft with a non-zero
    // m_controllingTeam can only be selected alone.
    if (o.GetTeam() != GetLocalPlayerTeam() || !o.IsCraft() || IsStarbase(o) || o.m_controllingTeam != 0)
        return false;
    // Both flags are tested before the cast, since only a producer may be read as one; a rig
    // without the producer flag passes as an ordinary craft.
    if ((o.m_kindFlags & kKindConstructionRig) && (o.m_kindFlags & Producer::KIND_PRODUCER))
        return !static_cast<const Producer&>(o).IsBusy();
    return true;
}

// Takes out every copy of the handle and keeps the order of the rest, which matters because the
// selection's first entry serves as its reference object.
void RemoveHandle(std::vector<EntityHandle>& list, EntityHandle handle) {
    list.erase(std::remove(list.begin(), list.end(), handle), list.end());
}

bool IsCommandIdle(const GameObject& o) {
    const int32_t k = o.GetCurrentCommand().what;
    return k == CMD_NONE || k == CMD_STOP;
}

constexpr const char* kTradeStationOdf = "zizovoru.odf";

bool HasTradeStationOdf(const GameObject& o) {
    const char* odf = o.GetOdfName();
    return odf && std::strcmp(odf, kTradeStationOdf) == 0;
}

bool IsTradingStation(const GameObject& o) { return o.IsTradingStation(); }

}  // namespace

hot_int& GetSelectedUnitsVariable() {
    static hot_int value(0);
    return value;
}

bool IsHandleSelected(EntityHandle handle) {
    const OverViewImp* screen = GetMainOverview();
    return handle && screen && screen->IsHandleSelected(handle);
}

bool IsObjectSelected(const GameObject* object) { return object && IsHandleSelected(object->GetHandle()); }

bool OverViewImp::IsHandleSelected(EntityHandle handle) const {
    return handle && std::find(m_selection.begin(), m_selection.end(), handle) != m_selection.end();
}

void OverViewImp::ClearSelection() {
    for (EntityHandle h : m_selection)
        if (GameObject* o = HandleToLiveGameObject(h)) o->SetSelected(false);
    m_selection.clear();
}

// Passes the object through a chain of gates (visibility, size limit, fitness for a group) and
// returns without a word when one refuses. Callers that need to know whether it worked must look
// at isSelected afterwards, as the box selection does.
void OverViewImp::Select(GameObject* object, int32_t mode, bool clearFirst, bool sendSelectCommand) {
    // Any command chosen from the palette is cancelled.
    GetCurrentModeInfo().Reset(CMD_DEFAULT);
    // Clearing comes before the null test, so a null object with clearFirst is the way to empty
    // the selection and reset the palette in one call.
    if (clearFirst) ClearSelection();
    if (!object) return;
    if (object->GetTeam() != GetLocalPlayerTeam() && !object->IsVisibleToLocalTeam()) return;
    // The toggle is settled before the size limit is tested, so an object can still be toggled out
    // of a full selection.
    if (mode == SELECT_TOGGLE) mode = object->isSelected ? SELECT_REMOVE : SELECT_ADD;
    if (mode == SELECT_ADD && int32_t(m_selection.size()) >= kMaxSelection) return;
    // A lone object that may not stand in a group, or whose handle no longer resolves to a live
    // object, gives way to the new one. With a starbase selected, adding a ship drops the starbase
    // and leaves the ship alone.
    if (m_selection.size() == 1) {
        GameObject* only = HandleToLiveGameObject(m_selection[0]);
        if (!only || !FitsGroupSelection(*only)) {
            if (only) only->SetSelected(false);
            m_selection.clear();
        }
    }
    // Whatever is still selected here can take company, so the newcomer must be able to as well: a
    // starbase added to three ships without clearFirst is ignored.
    if (!m_selection.empty() && !FitsGroupSelection(*object)) return;
    if (mode == SELECT_REMOVE) {
        ClearFocusChangedFlag();
        if (object->isSelected) {
            RemoveHandle(m_selection, object->GetHandle());
            object->SetSelected(false);
        }
    } else {
        // Another team's object takes no order: the SELECT goes for own ones.
        if (sendSelectCommand && object->GetTeam() == GetLocalPlayerTeam())
            m_sel.pendingSelect.push_back(object->GetHandle());
        // The selected byte stands for the array: no walk over 2000 handles.
        if (object->isSelected || object->IsScenery()) return;
        // The selected byte's notification closes the palette's pop-up.
        // A refused selected byte (a paused object) appends nothing.
        if (!object->SetSelected(true)) return;
        m_selection.push_back(object->GetHandle());
    }
    // A changed selection breaks the double tap of a group key, so a tap before the change does
    // not pair with one after it.
    m_sel.lastGroupKey = -1;
    m_sel.lastGroupTime = uint32_t(-99999);
}

// Sends the handles that Select queued as batches instead of one order for each object. Selecting
// twenty ships in one update therefore does not cost twenty orders, and the queue is emptied once
// they are handed over.
void OverViewImp::FlushSelectOrders() {
    if (m_sel.pendingSelect.empty()) return;
    // As many handles to an order as fit a round.
    const AiCmdInfo record(CMD_SELECT);
    SendHandleOrders(
        m_sel.pendingSelect.data(), int32_t(m_sel.pendingSelect.size()),
        [&record](const uint32_t* h, int32_t n) { return NetOrderObjectsCommand(h, n, record); });
    m_sel.pendingSelect.clear();
}

// Positions match the selection's, so a handle that no longer resolves leaves a null in its place
// and callers have to test each entry.
void OverViewImp::CopySelectionToVector(std::vector<GameObject*>& out) const {
    out.clear();
    for (EntityHandle h : m_selection) out.push_back(HandleToGameObject(h));
}

// A single selected object wins outright, even if its handle gives null. With none or several
// selected the current camera's target comes first, and only then the first entry of a group.
GameObject* OverViewImp::GetPrimarySelected() const {
    if (m_selection.size() == 1) return HandleToLiveGameObject(m_selection[0]);
    if (const GameCamera* camera = GetGameCameraManager().GetCurrent()) {
        Entity* target = camera->GetTargetObject();
        // The target is an Entity, so the kind flag has to confirm a game object before the cast.
        if (target && (target->m_kindFlags & Entity::KIND_GAME_OBJECT))
            return static_cast<GameObject*>(target);
    }
    return m_selection.size() >= 2 ? HandleToLiveGameObject(m_selection[0]) : nullptr;
}

// Must run before the object's memory goes: friendlyUnits and cursorObject hold raw pointers,
// which would dangle, whereas the other lists hold handles.
void OverViewImp::ForgetObject(EntityHandle handle) {
    if (!handle) return;
    GameObject* o = HandleToGameObject(handle);
    if (IsHandleSelected(handle)) {
        RemoveHandle(m_selection, handle);
        // The byte is written directly because SetSelected can refuse and sends a notification,
        // and neither is wanted for an object that is being dropped.
        if (o) o->isSelected = 0;
    }
    RemoveHandle(m_sel.boxList, handle);
    LeaveGroups(handle);
    if (o) o->selectGroup = -1;
    if (m_sel.cursorObject == o) m_sel.cursorObject = nullptr;
    m_sel.friendlyUnits.erase(std::remove(m_sel.friendlyUnits.begin(), m_sel.friendlyUnits.end(), o),
                              m_sel.friendlyUnits.end());
}

// The new handle takes the old one's place in the array, so the first entry of a group stays
// first. Nothing happens when the old object was not selected.
void OverViewImp::ReplaceObject(EntityHandle oldHandle, EntityHandle newHandle) {
    auto it = std::find(m_selection.begin(), m_selection.end(), oldHandle);
    if (it == m_selection.end()) return;
    if (GameObject* old = HandleToGameObject(oldHandle)) old->SetSelected(false);
    if (GameObject* now = HandleToLiveGameObject(newHandle)) now->SetSelected(true);
    *it = newHandle;
    // The new handle does not enter the box list, so the next pass of an additive box will not
    // take it out of the selection.
    RemoveHandle(m_sel.boxList, oldHandle);
}

void OverViewImp::RestoreSnapshot() {
    // The loop runs over a copy, so a change to the stored snapshot while Select runs cannot upset
    // the iteration.
    const std::vector<EntityHandle> snapshot = m_sel.snapshot;
    for (EntityHandle h : snapshot)
        if (GameObject* o = LiveObject(h)) Select(o, SELECT_ADD, false, false);
}

// Holds raw pointers, so the list is gathered afresh in every selection update and should not be
// relied on beyond it.
void OverViewImp::RebuildFriendlyUnits() {
    m_sel.friendlyUnits.clear();
    const int32_t team = GetLocalPlayerTeam();
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        if (!o->m_rendered || o->GetTeam() != team || IsStarbase(*o) || o->IsDying() || o->m_dead ||
            !o->m_aiProcess)
            continue;
        m_sel.friendlyUnits.push_back(o);
    }
    // The list runs against the object list; appended and turned once, not
    // inserted at the front one by one.
    std::reverse(m_sel.friendlyUnits.begin(), m_sel.friendlyUnits.end());
}

// Steps through the list and wraps: with units A, B, C a selected B leads to C, and C leads back
// to A. With none or several selected, or a lone object outside the list, it starts at the front.
void OverViewImp::SelectNextFriendly() {
    const std::vector<GameObject*>& units = m_sel.friendlyUnits;
    if (units.empty()) return;
    GameObject* next = units.front();
    if (m_selection.size() == 1) {
        auto it = std::find(units.begin(), units.end(), HandleToGameObject(m_selection[0]));
        if (it != units.end() && it + 1 != units.end()) next = *(it + 1);
    }
    Select(next, SELECT_ADD, true, true);
}

// Picks the own object of the kind that follows a reference object in the object list, wrapping to
// the first. Kinds 0 to 3 each have their own test, and kind 4 takes any idle own object that is
// no starbase.
void OverViewImp::SelectNextOfKind(int32_t kind) {
    // The range test also guards the index into lastPicked further down.
    if (kind < 0 || kind >= OverViewSelectionState::kKinds || !GameObject::GetFirst()) return;
    GameObject* reference = m_selection.empty() ? nullptr : HandleToGameObject(m_selection[0]);
    const auto fitsKind = [kind](const GameObject& o) {
        switch (kind) {
            case 0:
                return !o.IsNonCombatUnit();
            case 1:
                return o.IsNonCombatUnit();
            case 2:
                return IsTradingStation(o) && HasTradeStationOdf(o);
            case 3:
                return (o.m_kindFlags & kKindConstructionRig) != 0;
            default:
                return true;
        }
    };
    // When the selected object is of another kind, the walk goes on from the last one picked of
    // this kind, so switching between kinds does not restart each cycle.
    if (!reference || !fitsKind(*reference)) {
        GameObject* last = LiveObject(m_sel.lastPicked[kind]);
        reference = last && last->IsCraft() ? last : nullptr;
    }
    const auto isCandidate = [kind](const GameObject& o) {
        // Answered before the starbase and idle tests, so a station with a running command still
        // counts.
        if (kind == 2) return IsTradingStation(o) || HasTradeStationOdf(o);
        if (IsStarbase(o) || !IsCommandIdle(o)) return false;
        switch (kind) {
            case 0:
                return !o.IsNonCombatUnit();
            case 1:
                return o.IsNonCombatUnit();
            case 3:
                return o.IsNonCombatUnit() && (o.m_kindFlags & kKindConstructionRig) != 0;
            default:
                return true;
        }
    };
    const int32_t team = GetLocalPlayerTeam();
    GameObject* first = nullptr;
    GameObject* chosen = nullptr;
    bool found = false;
    // With own candidates A, B, C in list order and B as reference, the walk passes B and stops at
    // C. With C as reference nothing follows, so the first candidate A is taken.
    for (GameObject* o = GameObject::GetFirst(); o && !chosen; o = o->GetNextObject()) {
        if (o->GetTeam() != team) continue;
        if (o == reference) {
            found = true;
            continue;
        }
        if (!isCandidate(*o)) continue;
        if (found) chosen = o;
        if (!first) first = o;
    }
    // The reference is skipped as a candidate, so when it is the only match it is picked again
    // here.
    if (!chosen) chosen = first ? first : reference;
    if (!chosen) return;
    Select(chosen, SELECT_ADD, true, true);
    m_sel.lastPicked[kind] = chosen->GetHandle();
}

// The selection is checked again after the pick, because Select can refuse and the pick may match
// by its ODF name alone; the result is then null.
GameObject* OverViewImp::SelectNextTradeStation() {
    SelectNextOfKind(2);
    GameObject* picked = m_selection.empty() ? nullptr : HandleToLiveGameObject(m_selection[0]);
    return picked && IsTradingStation(*picked) ? picked : nullptr;
}

// Judges an object by its projected position alone, not by its extent, and leaves the team, group
// and size rules to Select. A null ofClassOf takes every class.
void OverViewImp::SelectAllOnScreen(const GameObject* ofClassOf, bool clearFirst) {
    if (clearFirst) Select(nullptr, SELECT_ADD, true, true);
    const Quarn3D_Camera* camera = GetInterfaceCamera();
    if (!camera) return;
    const Rect2f& rect = m_selectRect;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        if (!o->m_rendered || o->IsDying()) continue;
        if (ofClassOf && &o->GetClass() != &ofClassOf->GetClass()) continue;
        const Vector2 p =
            camera->ProjectToSize(o->GetPosition(), float(m_sel.screenWidth), float(m_sel.screenHeight));
        // Both edges count as inside: with x 100 and width 200, a point at 300 is taken and one at
        // 301 is not.
        if (p.x < rect.x || p.y < rect.y || p.x > rect.x + rect.width || p.y > rect.y + rect.height) continue;
        Select(o, SELECT_ADD, false, true);
    }
}

void OverViewImp::ApplyBoxSelection(const float corners[4], bool replace) {
    ApplyBoxSelection(corners, replace, GetInterfaceCamera());
}

// Can run repeatedly while a box is dragged: each pass first undoes what the last one added, then
// selects afresh, so objects leave again when the box shrinks. The editor works on the array
// directly and so skips Select's team and group rules.
void OverViewImp::ApplyBoxSelection(const float corners[4], bool replace, const Quarn3D_Camera* camera) {
    const bool editor = EditorMode();
    if (replace) {
        if (editor)
            ClearSelection();
        else
            Select(nullptr, SELECT_ADD, true, true);
    } else {
        // Without replace only the objects added by the previous pass are taken out; what was
        // selected before the box stays.
        for (EntityHandle h : m_sel.boxList) {
            GameObject* o = HandleToGameObject(h);
            if (!o) continue;
            if (editor) {
                RemoveHandle(m_selection, h);
                o->SetSelected(false);
            } else {
                Select(o, SELECT_REMOVE, false, true);
            }
        }
    }
    m_sel.boxList.clear();
    // A box pressed inside the ships list selects its icons only.
    if (GetShipsList().SelectIconsInBox(Vector2(float(GetPressX()), float(GetPressY())))) return;
    if (!camera) return;
    // A box may be dragged in any direction, so the corners are sorted first. They must be in the
    // same space as the projected points after the division by h[3].
    const float x0 = std::min(corners[0], corners[2]), x1 = std::max(corners[0], corners[2]);
    const float y0 = std::min(corners[1], corners[3]), y1 = std::max(corners[1], corners[3]);
    const Matrix44& m = camera->m_viewProjection;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        // An object already selected stays off the box list, otherwise the next pass would
        // deselect something the box never added.
        if (o->IsDying() || o->isSelected) continue;
        if (!editor && o->IsExcludedFromSelection()) continue;
        float h[4];
        Matrix44TransformPoint(h, o->GetPosition(), m);
        // Behind the camera: no point on the screen.
        if (h[3] <= 0.0f) continue;
        // The perspective division: h of 2, -1 and a depth term of 4 gives the point 0.5, -0.25.
        const float x = h[0] / h[3], y = h[1] / h[3];
        if (x < x0 || x > x1 || y < y0 || y > y1) continue;
        if (editor) {
            // Select is bypassed here, so its size limit has to be applied by hand.
            if (int32_t(m_selection.size()) >= kMaxSelection) continue;
            if (!o->SetSelected(true)) continue;
            m_selection.push_back(o->GetHandle());
        } else {
            Select(o, SELECT_ADD, false, false);
            // Select reports nothing, so the byte tells whether it took the object; a refused one
            // must not enter the box list.
            if (!o->isSelected) continue;
        }
        m_sel.boxList.push_back(o->GetHandle());
    }
}

// Returns the box, cursor and cycling state to rest but leaves the selection itself alone. Without
// a graphics device the screen size keeps its last values.
void OverViewImp::ResetSelectionInput() {
    m_sel.commandKind = 0;
    m_sel.plainState = true;
    for (EntityHandle& h : m_sel.lastPicked) h = 0;
    m_sel.boxState = 0;
    m_sel.cursorOnPlane = false;
    m_sel.cursorObject = nullptr;
    m_sel.boxList.clear();
    if (const Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get()) {
        if (engine->m_device) {
            m_sel.screenWidth = engine->m_device->m_deviceWidth;
            m_sel.screenHeight = engine->m_device->m_deviceHeight;
        }
    }
}

// The order matters: stale selection out, unit list rebuilt, hotkeys, cursor, and the SELECT
// orders last.
void OverViewImp::UpdateSelectionPasses(float dt) {
    m_sel.lastDt = dt;
    if (m_selection.size() == 1) {
        // Only a lone object is dropped when it dies or passes out of sight; a group is not
        // checked here.
        GameObject* only = HandleToLiveGameObject(m_selection[0]);
        if (!only || !only->IsVisibleToLocalTeam()) Select(nullptr, SELECT_ADD, true, true);
    }
    // A preview is drawn only in frames that ask for it again.
    GetPlaceholderFeature().m_class = nullptr;
    RebuildFriendlyUnits();
    // A hotkey may destroy this screen, so no member may be touched after the call until the guard
    // has been tested.
    LSafePointer<StandardComponent> self(this);
    RunOverviewHotkeys(*this, dt);
    if (!self) return;
    const UIFrameworkState& ui = GetUIFrameworkState();
    if (ui.cursorContainer.Get() == this || ShipsListHoldsCursor()) CursorPass();
    // Comes last so that what the hotkeys and the cursor pass selected goes out in the same
    // update.
    FlushSelectOrders();
}
