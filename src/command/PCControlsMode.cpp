/*
 * Polls the key and mouse controls each update and turns them into named triggers. Most controls
 * have a latch member that is compared with the held state, so a trigger fires on the change;
 * those without one fire in every update they are held. The same pass hides the pointer while the
 * main screen holds the cursor and shows it again elsewhere. A trigger's handler may destroy the
 * mode, so latches are written before firing and the pass ends as soon as Fire returns false.
 */
#include "command/PCControlsMode.h"

#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "core/LSafePointer.h"
#include "services/UserProfile.h"
#include "ui/CursorInterface.h"
#include "ui/InputControls.h"
#include "ui/InterfaceUtil.h"
#include "ui/LMouse.h"
#include "ui/UIFramework.h"

namespace {

bool EditorMode() { return g_pUserProfile && g_pUserProfile->IsEditorMode(); }

// Indexed by Control, so the order must match the enum entry for entry; a swapped pair would make
// one key fire the other's trigger.
const char* const kControlNames[PCControlsMode::C_COUNT] = {
    "pitch_right",       "pitch_left",           "pitch_up",
    "pitch_down",        "toggle_strat_map",     "toggle_NRG_Dist",
    "toggle_Enemy_List", "select_ship_1",        "select_ship_2",
    "select_ship_3",     "select_ship_4",        "ship_grouping_1",
    "ship_grouping_2",   "ship_grouping_3",      "ship_grouping_4",
    "select_ship_all",   "fire_primary",         "fire_primary_mouse",
    "fire_secondary",    "fire_secondary_mouse", "toggle_Fleet_Panel",
    "throttle_warp",     "middle_click",         "DoTarget",
    "MouseDoTarget",     "CameraSnap",           "SubSystemTargetModeOnOff",
    "Scoreboard",        "mouse_wheel"};

// The ship selection controls with their triggers, fired every update held.
const struct {
    int control;
    const char* trigger;
} kShipTriggers[] = {{PCControlsMode::C_SELECT_1, "SelectShip1"}, {PCControlsMode::C_SELECT_2, "SelectShip2"},
                     {PCControlsMode::C_SELECT_3, "SelectShip3"}, {PCControlsMode::C_SELECT_4, "SelectShip4"},
                     {PCControlsMode::C_GROUP_1, "GroupShip1"},   {PCControlsMode::C_GROUP_2, "GroupShip2"},
                     {PCControlsMode::C_GROUP_3, "GroupShip3"},   {PCControlsMode::C_GROUP_4, "GroupShip4"},
                     {PCControlsMode::C_SELECT_ALL, "SelectAll"}};

}  // namespace

PCControlsMode::PCControlsMode(StandardContainer* parent) : UIMode(parent) {}

void PCControlsMode::HideUnlessParabolic() {
    if (g_cameraKind == CAMERA_KIND_PARABOLIC || EditorMode()) return;
    // The parabolic camera is steered with the pointer, and the editor
    // points at what it edits: there it stays.
    GetCursorInterface().SetCursorHidden(true);
    // Remembers that the hiding was done here, so that Update shows the pointer again only if this
    // mode hid it.
    m_hidPointer = true;
}

bool PCControlsMode::Activate() {
    // A repeated activation is turned down before the pointer is touched.
    if (IsActive()) return false;
    HideUnlessParabolic();
    return UIMode::Activate();
}

bool PCControlsMode::Fire(const char* trigger) {
    // Lives on the stack and so outlasts the mode. After a false result the caller must return at
    // once without reading a member.
    LSafePointer<StandardComponent> self(this);
    FireEvent(trigger, nullptr);
    return self.Get() != nullptr;
}

void PCControlsMode::Update(float dt) {
    // While inactive no control is read and the latches keep their state. A fire key let go in the
    // meantime therefore gives its cease trigger in the first active update.
    if (!IsActive()) {
        UIMode::Update(dt);
        return;
    }
    if (!m_looked) {
        for (int i = 0; i < C_COUNT; ++i) m_controls[i] = ControlsGetPointer(kControlNames[i]);
        m_looked = true;
    }
    // Over open space the pointer goes in play; the groups and panels that
    // take clicks hold the cursor themselves and show it again.
    const bool screenOwnsMouse = GetUIFrameworkState().cursorContainer.Get() == GetMainOverview();
    if (!screenOwnsMouse && m_hidPointer) {
        // Off open space (a panel, a group that takes clicks) the pointer
        // this mode hid shows again.
        m_hidPointer = false;
        GetCursorInterface().SetCursorHidden(false);
    }
    if (screenOwnsMouse) {
        if (!EditorMode() && !GetCursorInterface().IsCursorHidden()) {
            GetCursorInterface().SetCursorHidden(true);
            m_hidPointer = true;
        }
        Vector2 offset;
        MouseOffset(offset, cfg_MouseDeadZone);
        // Fires in every update the pointer rests outside the dead zone, even when it does not
        // move; actual movement is tested separately further down.
        if ((offset.x != 0.0f || offset.y != 0.0f) && !Fire("MouseActive")) return;
    }

    // The four pitch keys count as one control: passing from one to another with an overlap gives
    // no dead and alive pair in between.
    const bool pitch = On(C_PITCH_RIGHT) || On(C_PITCH_LEFT) || On(C_PITCH_UP) || On(C_PITCH_DOWN);
    if (pitch != m_pitch) {
        m_pitch = pitch;
        if (!Fire(pitch ? "PitchControlAlive" : "PitchControlDead")) return;
    }

    const bool strategic = GetStrategicMapViewFlag();
    // Once per press: firing in every update held would flip the view back
    // and forth for as long as the key is down.
    const bool stratMap = On(C_STRAT_MAP);
    if (stratMap && !m_stratMapHeld) {
        m_stratMapHeld = true;
        if (!Fire(strategic ? "ToggleStratMapOff" : "ToggleStratMapOn")) return;
    }
    // Follows the key, so letting go arms it for the next press.
    m_stratMapHeld = stratMap;

    // Three cases in one chain: released closes the list, newly pressed opens it, and only from
    // the next update on does the wheel move the target.
    if (!On(C_ENEMY_LIST) && m_enemyListShown) {
        m_enemyListShown = false;
        if (!Fire("EnemyListOff")) return;
    } else if (On(C_ENEMY_LIST) && !m_enemyListShown) {
        m_enemyListShown = true;
        if (!Fire("EnemyListOn")) return;
    } else if (On(C_ENEMY_LIST)) {
        const int32_t wheel = m_controls[C_MOUSE_WHEEL] ? *m_controls[C_MOUSE_WHEEL] : 0;
        if (wheel > 0 && !Fire("EnemyListUpTarget")) return;
        if (wheel < 0 && !Fire("EnemyListDownTarget")) return;
    }

    if (!On(C_NRG_DIST) && m_energyShown) {
        m_energyShown = false;
        // The flag is read again because the map trigger above may just have changed it. The map
        // closes the energy panel even with the key held, and once the map is gone a key still
        // held opens it again.
        if (!Fire("NRGDistOff")) return;
    } else if (GetStrategicMapViewFlag()) {
        if (m_energyShown) {
            m_energyShown = false;
            if (!Fire("NRGDistOff")) return;
        }
    } else if (On(C_NRG_DIST) && !m_energyShown) {
        m_energyShown = true;
        if (!Fire("NRGDistOn")) return;
    }

    for (const auto& ship : kShipTriggers)
        if (On(ship.control) && !Fire(ship.trigger)) return;

    // Key and mouse button are joined before the edge test, so letting go of one while the other
    // is held does not cease fire.
    const bool primary = On(C_FIRE_PRIMARY) || On(C_FIRE_PRIMARY_MOUSE);
    if (primary && !m_primary) {
        m_primary = true;
        if (!Fire("FirePrimary")) return;
    } else if (!primary && m_primary) {
        m_primary = false;
        if (!Fire("CeasePrimary")) return;
    }
    const bool secondary = On(C_FIRE_SECONDARY) || On(C_FIRE_SECONDARY_MOUSE);
    if (secondary && !m_secondary) {
        m_secondary = true;
        if (!Fire("FireSecondary")) return;
    } else if (!secondary && m_secondary) {
        m_secondary = false;
        if (!Fire("CeaseSecondary")) return;
    }

    if (On(C_FLEET_PANEL) && !m_fleetRepair) {
        m_fleetRepair = true;
        if (!Fire("ToggleFleetRepairOn")) return;
    } else if (!On(C_FLEET_PANEL) && m_fleetRepair) {
        m_fleetRepair = false;
        if (!Fire("ToggleFleetRepairOff")) return;
    }

    // Has no latch: the trigger repeats for as long as the key or button is held, except on the
    // strategic map.
    if ((On(C_THROTTLE_WARP) || On(C_MIDDLE_CLICK)) && !GetStrategicMapViewFlag() && !Fire("WarpKey")) return;

    // Only the key holds the latch: the mouse's do-target fires both edges.
    if ((On(C_DO_TARGET) || On(C_MOUSE_DO_TARGET)) && !m_doTarget) {
        m_doTarget = true;
        if (!Fire("DoTarget")) return;
    }
    // With only the mouse button down, the latch set just above is cleared here in the same
    // update, so both triggers fire together. With the key held, the release waits until the key
    // is up.
    if (!On(C_DO_TARGET) && m_doTarget) {
        m_doTarget = false;
        if (!Fire("DoTargetRelease")) return;
    }

    if (On(C_CAMERA_SNAP) && !Fire("CameraSnap")) return;

    int32_t x = 0, y = 0, px = 0, py = 0;
    GetMousePosition(&x, &y);
    GetMousePreviousPosition(&px, &py);
    // Widened to 64 bits so the squares cannot overflow. The pointer has to move more than 10
    // pixels: a step of 6 and 8 gives exactly 100 and does not count, 7 and 8 gives 113 and does.
    const int64_t dx = int64_t(x) - px, dy = int64_t(y) - py;
    if (dx * dx + dy * dy > 100 && !Fire("MouseActive")) return;

    // Once per press, as the map key.
    const bool subsystem = On(C_SS_TARGET_MODE);
    if (subsystem && !m_subsystemHeld) {
        m_subsystemHeld = true;
        if (!Fire("ToggleSSTargetMode")) return;
    }
    m_subsystemHeld = subsystem;
    const bool scoreboard = On(C_SCOREBOARD);
    if (scoreboard && !m_scoreboardHeld) {
        m_scoreboardHeld = true;
        if (!Fire("ToggleScoreboard")) return;
    }
    m_scoreboardHeld = scoreboard;
    // The base class runs last, and only if no handler destroyed the mode on the way.
    UIMode::Update(dt);
}
