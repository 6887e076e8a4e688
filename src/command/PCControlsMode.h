// The keyboard and mouse side of the battle's modes: it watches named key
// and mouse controls of the key maps every update and fires named triggers
// its layout binds to mode events and commands, turning held keys into on
// and off edges, keeping panels open only while a key is held and reporting
// mouse activity.
//
// Main thread only. Presentation state: what it fires reaches the
// simulation only as orders of the modes and commands it is bound to.
#pragma once

#include <cstdint>

#include "command/UIMode.h"

class PCControlsMode : public UIMode {
public:
    explicit PCControlsMode(StandardContainer* parent);

    void Update(float dt) override;
    // Unless the parabolic camera is current the pointer is hidden.
    bool Activate() override;

    // The controls in the order of the table; the key maps are read after
    // the layouts are built, so they are looked up on first use.
    enum Control : int {
        C_PITCH_RIGHT,
        C_PITCH_LEFT,
        C_PITCH_UP,
        C_PITCH_DOWN,
        C_STRAT_MAP,
        C_NRG_DIST,
        C_ENEMY_LIST,
        C_SELECT_1,
        C_SELECT_2,
        C_SELECT_3,
        C_SELECT_4,
        C_GROUP_1,
        C_GROUP_2,
        C_GROUP_3,
        C_GROUP_4,
        C_SELECT_ALL,
        C_FIRE_PRIMARY,
        C_FIRE_PRIMARY_MOUSE,
        C_FIRE_SECONDARY,
        C_FIRE_SECONDARY_MOUSE,
        C_FLEET_PANEL,
        C_THROTTLE_WARP,
        C_MIDDLE_CLICK,
        C_DO_TARGET,
        C_MOUSE_DO_TARGET,
        C_CAMERA_SNAP,
        C_SS_TARGET_MODE,
        C_SCOREBOARD,
        C_MOUSE_WHEEL,
        C_COUNT
    };

private:
    void HideUnlessParabolic();
    bool On(int control) const { return m_controls[control] && *m_controls[control] != 0; }
    // Fires the trigger; false when a handler destroyed the mode.
    bool Fire(const char* trigger);

    const int32_t* m_controls[C_COUNT] = {};
    bool m_looked = false;
    bool m_pitch = false;
    bool m_energyShown = false;
    // The strategic map and scoreboard keys toggle once per press.
    bool m_stratMapHeld = false, m_scoreboardHeld = false, m_subsystemHeld = false;
    bool m_enemyListShown = false;
    bool m_primary = false;
    bool m_secondary = false;
    bool m_fleetRepair = false;
    bool m_doTarget = false;
    // The pointer is hidden by this mode (over open space).
    bool m_hidPointer = false;
};
