/*
 * Handles the play screen's events: impulse speed and warp, ship groups, the grid switch and the
 * strategic map view, while keeping the player on a living focus craft. HandleEvent gives each
 * known message to its handler and leaves the rest to UIMode; Update replaces a lost focus before
 * the base class runs. Groups store handles, not pointers, so each use looks the ships up again
 * and copes with lost ones. Fired events may destroy this mode, which is why a safe pointer is
 * checked before its members are used again.
 */
#include "command/GamePlayMode.h"
#include "world/RenderFrame.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "command/CommandDispatcher.h"
#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "command/PCControlsMode.h"
#include "command/SubSystemTargetingMode.h"
#include "command/TargetingMode.h"
#include "core/LLog.h"
#include "core/LXML.h"
#include "net/AiCmdInfo.h"
#include "net/NetOrderObjectsCommand.h"
#include "net/RoundBuffer.h"
#include "object/Craft.h"
#include "object/EngineSystem.h"
#include "object/GameObject.h"
#include "rules/Race.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/NamedId.h"
#include "tactical/CraftProcess.h"
#include "terrain/Producer.h"
#include "ui/InterfaceUtil.h"
#include "ui/UIEvent.h"
#include "ui/UIFramework.h"

namespace {

LogSource s_log("Interface/GamePlayMode");

constexpr int32_t kVoiceWarpFail = 44;
constexpr float kWarpJumpDistance = 80000.0f;
const char* const kDefaultGroups[4] = {"Up", "Left", "Right", "Down"};

struct PlayIds {
    MessageId adjustImpulse{"MODE_ADJUST_IMPULSE_SPEED"};
    MessageId selectGroup{"MODE_SELECT_GROUP"};
    MessageId assignGroup{"MODE_ASSIGN_GROUP"};
    MessageId assignDefaultGroup{"MODE_ASSIGN_DEFAULT_GROUP"};
    MessageId addToGroup{"MODE_ADD_TO_GROUP"};
    MessageId highlightLeader{"MODE_HIGHLIGHT_GROUP_LEADER"};
    MessageId showGrid{"MODE_SHOW_GRID"};
    MessageId setStratMap{"MODE_SET_STRAT_MAP"};
    MessageId warp{"MODE_WARP"};
};

const PlayIds& Ids() { return CurrentIds<PlayIds>(); }

template <class T>
StandardComponent* Make(StandardContainer* parent) {
    return new T(parent);
}

// Handle 0 gives null without a lookup. The unchecked cast relies on HandleToLiveCraft returning
// nothing but craft.
Craft* LiveCraft(EntityHandle handle) {
    GameObject* object = handle ? HandleToLiveCraft(handle) : nullptr;
    return static_cast<Craft*>(object);
}

// The cast is unchecked and holds only while system 2 is the engine system; callers must test for
// null.
EngineSystem* Engines(const Craft& craft) { return static_cast<EngineSystem*>(craft.GetSystem(2)); }

// The physics ship flown for the focus craft, when it is flown directly.
Craft* DirectShipOf(const Craft& focus) {
    GameObject* current = GameObject::GetCurrent();
    Craft* ship = current && current->IsCraft() ? static_cast<Craft*>(current) : nullptr;
    if (!ship || !ship->IsPhysicsShip()) return nullptr;
    // The ship flown is either the focus craft itself or a separate physics ship that names the
    // focus craft as the one it mirrors.
    return ship == &focus || ship->m_mirroredCraft == focus.GetHandle() ? ship : nullptr;
}

// Points at the team's own list, so a caller that changes the fleet while walking it needs a copy.
// Null without a local team.
const std::vector<uint32_t>* LocalFleet() {
    const Team* team = GetTeam(GetLocalPlayerTeam());
    return team ? &team->GetCraftList() : nullptr;
}

// The focus craft kept in the selection is no choice of the player's: a
// group key's double tap counts across it (the selection's rule forgets the key
// after any change, which leaves a group without the focus craft unreachable by
// its double tap, the camera's way to it).
void SelectAdd(GameObject* object) {
    if (OverViewImp* screen = GetMainOverview()) {
        const int32_t key = screen->GetLastGroupKey();
        const uint32_t time = screen->GetLastGroupTime();
        screen->Select(object, OverViewImp::SELECT_ADD, false, false);
        screen->KeepGroupTap(key, time);
    }
}

}  // namespace

// The one grid debug switch is the world frame's.
bool GetNavigationGridSwitch() { return g_gridDebug != 0; }
void SetNavigationGridSwitch(bool on) { g_gridDebug = on ? 1 : 0; }

GamePlayMode::GamePlayMode(StandardContainer* parent) : UIMode(parent) {}

// Only looks and never adds a group; a null name is looked up as the empty one. The result is the
// stored list itself, so callers that select while walking it copy it first.
const std::vector<EntityHandle>* GamePlayMode::FindGroup(const char* name) const {
    auto found = m_groups.find(name ? name : "");
    return found == m_groups.end() ? nullptr : &found->second;
}

void GamePlayMode::ReadProperties(const LXMLElement* element) {
    if (!element) return;
    // A "Properties" element without the attribute sets 0.2; without the element the dead zone
    // stays as it was.
    if (const LXMLElement* p = element->FindChildElement("Properties"))
        SetStickDeadZone(p->GetAttributeFloat("deadZoneRadius", 0.2f));
    UIMode::ReadProperties(element);
}

// The handlers below return true even when they could do nothing, for example without a focus
// craft, so their messages don't reach UIMode.
bool GamePlayMode::HandleEvent(UIEvent* event) {
    if (!event) return false;
    const PlayIds& ids = Ids();
    const MessageId type = event->GetType();
    if (type == ids.adjustImpulse) return OnAdjustImpulseSpeed(event);
    if (type == ids.selectGroup) return OnSelectGroup(event);
    if (type == ids.assignGroup) return OnAssignGroup(event);
    if (type == ids.assignDefaultGroup) return OnAssignDefaultGroup(event);
    if (type == ids.addToGroup) return OnAddToGroup(event);
    if (type == ids.highlightLeader) return OnHighlightGroupLeader(event);
    if (type == ids.showGrid) return OnShowGrid(event);
    if (type == ids.setStratMap) return OnSetStrategicMap(event);
    if (type == ids.warp) return OnWarp(event);
    return UIMode::HandleEvent(event);
}

void GamePlayMode::Update(float dt) {
    if (!IsActive()) return;
    LSafePointer<StandardComponent> self(this);
    Craft* focus = GetFocusCraft(false);
    if (!focus || focus->IsDying()) {
        ChooseNewFocus();
        if (!self) return;
        // Read again, since the choice may have set a new focus or found none.
        focus = GetFocusCraft(false);
    }
    // Checked every frame, so a focus craft that drops out of the selection is put back on the
    // next update.
    if (focus && !focus->isSelected) SelectAdd(focus);
    if (m_gameStartPending) {
        // Cleared before the event fires, so an update run from inside a handler can't fire it a
        // second time. By now a focus has been chosen if there is a ship for it.
        m_gameStartPending = false;
        FireEvent("GameStart", nullptr);
        if (!self) return;
    }
    UIMode::Update(dt);
}

// Walks the local fleet in order. A living craft already marked as focus wins at once and no
// trigger fires; otherwise the first living craft that is not a Producer is taken. When none is
// left, "NoShips" fires, and because Update calls this on every frame without a focus, its
// handlers must bear repeats.
void GamePlayMode::ChooseNewFocus() {
    const Craft* previous = GetFocusCraft(false);
    const bool previousGone = !previous || previous->IsDying();
    Craft* first = nullptr;
    if (const std::vector<uint32_t>* fleet = LocalFleet()) {
        for (uint32_t handle : *fleet) {
            Craft* craft = LiveCraft(handle);
            if (!craft || dynamic_cast<Producer*>(craft)) continue;
            if (craft->m_IsCurrentlyFocusEntity) {
                SetFocusEntity(craft, true);
                return;
            }
            if (!first) first = craft;
        }
    }
    if (!first) {
        FireEvent("NoShips", nullptr);
        return;
    }
    LSafePointer<StandardComponent> self(this);
    if (previousGone) FireEvent("FocusEntityFound", nullptr);
    // The trigger's handlers may have chosen a focus of their own.
    if (self && LiveCraft(first->GetHandle())) SetFocusEntity(first, true);
}

bool GamePlayMode::OnSetStrategicMap(UIEvent* event) {
    // An event without "val" switches the view on.
    bool on = true;
    event->GetBool(on, "val");
    SetStrategicMapView(on);
    return true;
}

bool GamePlayMode::OnAdjustImpulseSpeed(UIEvent* event) {
    Craft* focus = GetLiveFocusCraft();
    const EngineSystem* engines = focus ? Engines(*focus) : nullptr;
    if (!engines) return true;
    float speed = 0.0f;
    float increment = 0.0f;
    // An absolute "val" wins over "increment". With a setting of 0.5, an increment of 0.25 gives
    // 0.75; an event with neither asks for speed 0.
    if (!event->GetFloat(speed, "val")) {
        speed = 0.0f;
        if (event->GetFloat(increment, "increment")) speed = engines->GetSpeedSetting() + increment;
    }
    SetFocusImpulseSpeed(speed);
    const CraftProcess* process = focus->GetCraftProcess();
    // Only a craft with no order or a stop order counts as starting to move; one that is already
    // carrying out a command changes speed without the trigger.
    if (process && (process->PrimaryCommand == CMD_NONE || process->PrimaryCommand == CMD_STOP) &&
        speed > 0.0f)
        FireEventDown("ImpulseMove");
    return true;
}

bool GamePlayMode::OnShowGrid(UIEvent* event) {
    LStr text;
    if (event->GetString(text, "val") && std::strcmp(text.c_str(), "toggle") == 0) {
        SetNavigationGridSwitch(!GetNavigationGridSwitch());
        return true;
    }
    // Starting from the present state means an event without "val" changes nothing.
    bool on = GetNavigationGridSwitch();
    event->GetBool(on, "val");
    SetNavigationGridSwitch(on);
    return true;
}

// Switches between warp and impulse by the engines' present setting. Going to warp leaves direct
// control and sends a move order far ahead; coming back only sets the speed to 1, on the directly
// flown ship too when there is one.
bool GamePlayMode::OnWarp(UIEvent* /*event*/) {
    Craft* focus = GetLiveFocusCraft();
    EngineSystem* engines = focus ? Engines(*focus) : nullptr;
    if (!engines) return true;
    const float speed = engines->GetSpeedSetting();
    // A setting of 0.5 asks for 10, and a setting of 10 asks for 1.
    const float wanted = speed <= 1.0f ? 10.0f : 1.0f;
    if (wanted == speed) return true;
    Craft* direct = DirectShipOf(*focus);
    if (wanted > 1.0f) {
        const bool canWarp = focus->CanWarp();
        if (!canWarp) focus->PlayCaptainVoice(kVoiceWarpFail);
        // Nothing below reaches anyone without a round.
        if (!RoundBuffer::GetCurrent()) return true;
        if (direct && canWarp) focus->m_warpFromDC = true;
        SendWarpForever(focus);
        Matrix34 frame;
        // The jump goes along the ship the player flies, if any. Otherwise race index 0 uses the
        // facing matrix and the other races their own matrix.
        if (direct)
            frame = direct->GetMatrix();
        else if (RaceLoader::GetRaceIndex(focus->m_race) != 0)
            frame = focus->GetMatrix();
        else
            frame = focus->GetFacingMatrix();
        Vector3 point;
        // The point lies 80000 ahead on the frame's local z axis, turned into world space.
        Matrix34::TransformPoint(point, Vector3(0.0f, 0.0f, kWarpJumpDistance), frame);
        // Straight ahead may lie off the map, where a move ends at once.
        GetTerramap().Clamp(point, true);
        SetDirectControl(false);
        const uint32_t handle = focus->GetHandle();
        // When the order can't be sent the triggers below stay silent, though direct control has
        // been given up by then.
        if (!SendOrder(NetOrderObjectsCommand(&handle, 1, AiCmdInfo(CMD_GO_WARP_SINGLE, point, 0, true))))
            return true;
        LSafePointer<StandardComponent> self(this);
        FireEvent("CancelDC", nullptr);
        // The handlers of "CancelDC" may have destroyed the mode, so the second trigger needs the
        // check.
        if (self) FireEvent("GoneToWarp", nullptr);
        return true;
    }
    if (direct) direct->SetImpulseSpeed(1.0f);
    // Without a craft process only a directly flown ship can still take the speed.
    if (!focus->GetCraftProcess() && !direct) return true;
    SetFocusImpulseSpeed(1.0f);
    return true;
}

bool GamePlayMode::OnSelectGroup(UIEvent* event) {
    LStr name;
    if (!event->GetString(name, "val")) return true;
    OverViewImp* screen = GetMainOverview();
    if (!screen) return true;
    // "all", in any case of letters, adds the living ships of every group to the selection, leaves
    // out attached ones and doesn't choose a new focus.
    if (strcasecmp(name.c_str(), "all") == 0) {
        for (const auto& group : m_groups)
            for (EntityHandle handle : std::vector<EntityHandle>(group.second)) {
                Craft* craft = LiveCraft(handle);
                if (craft && !craft->m_attached) screen->Select(craft, OverViewImp::SELECT_ADD, false, false);
            }
        return true;
    }
    const std::vector<EntityHandle>* group = FindGroup(name.c_str());
    if (!group) return true;
    bool first = true;
    for (EntityHandle handle : std::vector<EntityHandle>(*group)) {
        Craft* craft = LiveCraft(handle);
        if (!craft) continue;
        // The first living ship becomes the focus and the others join the selection: for a lost A
        // followed by B and C, B gets the focus and C is added.
        if (first)
            SetFocusEntity(craft, true);
        else
            screen->Select(craft, OverViewImp::SELECT_ADD, false, false);
        first = false;
    }
    return true;
}

bool GamePlayMode::OnAssignGroup(UIEvent* event) {
    LStr name;
    event->GetString(name, "val");
    bool clear = false;
    event->GetBool(clear, "clear");
    std::vector<EntityHandle>& group = Group(name.c_str());
    // Emptied before the "clear" flag is looked at, so a clearing event leaves an empty group and
    // a normal one replaces the old members.
    group.clear();
    if (clear) return true;
    const Craft* focus = GetFocusCraft(false);
    const EntityHandle focusHandle = focus ? focus->GetHandle() : 0;
    // The focus craft goes first because the front entry is the group's leader for selecting and
    // highlighting. With focus 7 and selection 5, 7, 9 the group becomes 7, 5, 9.
    if (focusHandle) group.push_back(focusHandle);
    if (const OverViewImp* screen = GetMainOverview())
        for (int32_t i = 0; i < screen->GetSelectionCount(); ++i) {
            const EntityHandle handle = screen->GetSelectionHandles()[i];
            if (handle != focusHandle) group.push_back(handle);
        }
    return true;
}

bool GamePlayMode::OnAddToGroup(UIEvent* event) {
    int handle = 0;
    LStr name;
    // Both the ship and the group name are required; an event lacking either changes nothing.
    if (event->GetInt(handle, "val") && event->GetString(name, "group")) {
        // The default groups and the HUD's fleet icons both bind a ship: a
        // ship is in a group once.
        std::vector<EntityHandle>& group = Group(name.c_str());
        if (std::find(group.begin(), group.end(), EntityHandle(handle)) == group.end())
            group.push_back(EntityHandle(handle));
    }
    return true;
}

bool GamePlayMode::OnHighlightGroupLeader(UIEvent* event) {
    LStr name;
    event->GetString(name, "val");
    const std::vector<EntityHandle>* group = FindGroup(name.c_str());
    if (!group || group->empty()) {
        // An unknown or empty group takes the highlight away, so no earlier leader stays marked.
        SetTargetHighlightObject(nullptr);
        return true;
    }
    // Only the front entry counts here; unlike selecting the group, a lost leader doesn't pass the
    // role to the next ship.
    GameObject* leader = HandleToLiveGameObject(group->front());
    SetTargetHighlightObject(leader);
    bool toggleSelection = false;
    event->GetBool(toggleSelection, "toggleSelection");
    OverViewImp* screen = GetMainOverview();
    if (!toggleSelection || !leader || !screen) return true;
    // The focus craft is added rather than toggled, so this event can't take it out of the
    // selection.
    if (leader == GetFocusCraft(false))
        screen->Select(leader, OverViewImp::SELECT_ADD, true, true);
    else
        screen->Select(leader, OverViewImp::SELECT_TOGGLE, false, true);
    return true;
}

bool GamePlayMode::OnAssignDefaultGroup(UIEvent* event) {
    bool reset = true;
    event->GetBool(reset, "reset");
    // Taken as a copy, and empty when there is no local team.
    const std::vector<uint32_t> fleet = LocalFleet() ? *LocalFleet() : std::vector<uint32_t>();
    for (int32_t j = 0; j < 4; ++j) {
        std::vector<EntityHandle>& group = Group(kDefaultGroups[j]);
        if (reset) {
            group.clear();
            // A reset goes by place in the fleet list: a fleet of two fills "Up" and "Left" and
            // leaves "Right" and "Down" empty.
            if (size_t(j) < fleet.size()) group.push_back(fleet[size_t(j)]);
            continue;
        }
        // Without a reset the group is rebuilt by the ships' own fleet index: living members with
        // index j keep their order, then missing ships of that index are appended.
        std::vector<EntityHandle> kept;
        for (EntityHandle handle : group) {
            const Craft* craft = LiveCraft(handle);
            if (!craft) continue;
            if (craft->m_FleetIndex != j) {
                LLOG_WARN(s_log, "Ship in wrong spot in player fleet icons\n");
                continue;
            }
            kept.push_back(handle);
        }
        for (uint32_t handle : fleet) {
            const Craft* craft = LiveCraft(handle);
            // A ship that is being flown directly isn't added here, but one already in the group
            // stays.
            if (!craft || craft->m_FleetIndex != j || DirectShipOf(*craft)) continue;
            if (std::find(kept.begin(), kept.end(), handle) == kept.end()) kept.push_back(handle);
        }
        group = kept;
    }
    return true;
}

// Connects element names with the functions that create the play modes; a name must match the one
// used to ask for the element.
void RegisterPlayModeElements() {
    RegisterElementMaker("GamePlayMode", Make<GamePlayMode>);
    RegisterElementMaker("TargetingMode", Make<TargetingMode>);
    RegisterElementMaker("StrategicTargetingMode", Make<StrategicTargetingMode>);
    RegisterElementMaker("SubSystemTargetingMode", Make<SubSystemTargetingMode>);
    RegisterElementMaker("PCControlsMode", Make<PCControlsMode>);
}
