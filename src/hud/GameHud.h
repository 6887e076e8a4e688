// The battle screen's heads-up display: a container built from the layout
// whose named children it finds once and drives every frame with interface
// messages and named triggers. It reads game state; apart from the cheat
// chords it changes nothing in the simulation.
//
// Main thread only. Presentation state.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/LSafePointer.h"
#include "object/Entity.h"
#include "ui/StandardContainer.h"

class Craft;
class GameHud;
class GameObject;
class MsgListenerListElement;

extern int cfg_cheats;
extern int g_bSkipGameHudSimulate;
extern int g_bSkipEnnemyShipData;
extern int HUD_NUM_ENEMY_TARGETS_TO_DISPLAY;
extern int cfg_debugShowID;
extern float cfg_lockOnTimer;
extern float cfg_subsystemLockLossTimer;

// The enemy list's longest setting, and the slots that show ship icons.
constexpr int32_t kMaxEnemyListLength = 32;
constexpr int32_t kEnemySlotsWithIcons = 7;
// HUD_NUM_ENEMY_TARGETS_TO_DISPLAY within 0..32 (a larger one is logged).
int32_t EnemyListLength();

// The lock-on's clocks, in seconds.
struct SubsystemLockOnTimers {
    float lock = 0.0f;
    float lockLoss = 0.0f;
};
// One frame of the subsystem lock-on against the interface state's request
// and lost lock: conditions (a ready beam of a directly flown, uncloaked
// ship on a craft that takes system damage) and the switch decide between
// off, aiming, locking, locked and lost. markFromAim marks the target's
// systems seen from the best beam's aim point. Returns whether the HUD is
// aiming; marks holds the systems shown as targetable.
bool StepSubsystemLockOn(SubsystemLockOnTimers& timers, bool conditions, bool enabled, float dt,
                         EntityHandle target, const std::function<void(int32_t marks[5])>& markFromAim,
                         int32_t marks[5]);

// Calls above the interface's floor.
struct GameHudHooks {
    // The mission ends (the mission scripting's EndMission; unset: the
    // chords end nothing).
    void (*endMission)(bool success) = nullptr;
};
GameHudHooks& GetGameHudHooks();

class GameHud : public StandardContainer {
public:
    explicit GameHud(StandardContainer* parent);
    ~GameHud() override;

    void Update(float dt) override;
    void ReadProperties(const LXMLElement* element) override;
    bool HandleEvent(UIEvent* event) override;
    void OnMessage(MsgListenerListElement* node, void* payload) override;
    virtual bool OnResetPlayer();

    // The named child, looked up once and kept until it goes; null while
    // the layout lacks it.
    StandardComponent* CachedChild(const char* name);
    StandardContainer* CachedContainer(const char* name);

    // The enemies of the enemy list, nearest first with the trackers'
    // high-priority targets in front, cut to the display's length.
    void BuildEnemyTargetList();
    const std::vector<EntityHandle>& GetEnemyTargets() const { return m_enemyTargets; }
    // The focus craft's hits of this cycle as triggers on the HUD.
    void FireHitEffects();
    void ProcessCheatChords();

    // The scoreboard's rows from the set-up's occupied slots (the layout's
    // templates); hidden in a campaign game.
    void BuildScoreboard();
    void UpdateScoreboard(float dt);
    // The focus ship's energy, torpedo and speed gauges.
    void UpdateEnergyPanel(float dt);
    void UpdateImpulseIcons(float dt);
    // The cloak, long-range sensor, self-destruct and warp timers.
    void UpdateSpecialsTimers(float dt);

    // The local fleet's ship icons and detail panels, then the respawn
    // countdowns of its bays.
    void UpdateFleetIcons(float dt);
    void ClearFleetIcons(bool removeIcons);
    // A ship that changed team: when it has an icon, every icon is rebuilt
    // on the next update (a ship turned and back within a frame too).
    void OnShipTeamChanged(EntityHandle handle);
    void UpdateRespawnTimers();
    // The look of a ship icon container (its "Icon", "DamageIcon",
    // "Shields" and shield background) from the object.
    void UpdateStatusIcon(GameObject* object, StandardContainer* container, bool nameContainer,
                          bool sendImage, const char* state, bool gray);
    void UpdateShipIcon(GameObject* object, StandardContainer* container, StandardComponent* icon,
                        StandardComponent* damageIcon, StandardComponent* shields,
                        StandardComponent* shieldsBackground, const char* state, bool gray);

    // The sensor radar of the 3D view; the strategic markers, waypoints and
    // minimap of the strategic map view.
    void UpdateRadar(float dt);
    void UpdateRadarBlip(Craft* focus, GameObject* object);
    void UpdateStrategicComponents(float dt);
    void UpdateStrategicMarker(GameObject* object, StandardContainer* icons);
    void UpdateWaypoint(int32_t index);
    void UpdateMiniMap(float dt);

    // The combat items: the enemy list's slots, the target's details with
    // the weapons' readiness and the subsystem lock-on, the details under a
    // reticle and of any object in a container, one system's gauge.
    void UpdateEnemyList();
    void UpdateEnemyDetails(float dt);
    void UpdateReticleInfo(StandardContainer* container, GameObject* object);
    void UpdateObjectDetails(GameObject* object, StandardContainer* container);
    void UpdateSystemStatistic(StandardContainer* container, bool repairing, float fraction, bool disabled);

    bool IsUpdatingEnemyList() const { return m_updateEnemyList != 0; }
    bool IsResetPlayerPending() const { return m_resetPlayer != 0; }
    void ClearResetPlayer() { m_resetPlayer = 0; }
    bool StrategicIconsOnlyVisible() const { return m_strategicIconsOnlyVisible != 0; }
    uint8_t* RespawnWaitFlags() { return m_respawnWait; }
    float& LockTimer() { return m_lockOn.lock; }
    float& LockLossTimer() { return m_lockOn.lockLoss; }

private:
    uint8_t m_respawnWait[4] = {0, 0, 0, 0};
    std::vector<EntityHandle> m_enemyTargets;
    uint8_t m_strategicIconsOnlyVisible = 1;
    SubsystemLockOnTimers m_lockOn;
    uint8_t m_updateEnemyList = 1;
    uint8_t m_resetPlayer = 0;
    MsgListenerListElement* m_respawnChannel = nullptr;
    std::unordered_map<std::string, LSafePointer<StandardComponent>> m_cache;
    // The scoreboard's rows by slot (null for an unoccupied slot) and the
    // mode the headers were given.
    LSafePointer<StandardComponent> m_scoreRows[8];
    bool m_killsMode = true;
    // The game cycle whose hits were shown (each cycle's hits show once).
    int64_t m_hitCycle = -1;
    // Markers and blips by handle, beside their containers (a name walk per
    // object would be quadratic); entries of handles that no longer resolve
    // go with their components.
    struct MarkerMap {
        LSafePointer<StandardComponent> container;
        std::unordered_map<EntityHandle, LSafePointer<StandardComponent>> byHandle;
    };
    float m_lastDt = 0.0f;
    // The named children of a details container, found once.
    struct DetailChildren {
        LSafePointer<StandardComponent> owner, icon, label, status, name, className, subClass, gamertag,
            distance, speed, systems[5], cloak, cloakLabel, reticleInfo;
    };
    std::unordered_map<const StandardContainer*, DetailChildren> m_details;
    DetailChildren& DetailsOf(StandardContainer* container);
    // The first enemy slots' icon children (later slots keep no icon).
    struct SlotChildren {
        LSafePointer<StandardComponent> slot, icon, damage, shields, shieldsBack;
    };
    SlotChildren m_enemySlots[kEnemySlotsWithIcons];
    void ApplyIconLook(GameObject* object, StandardComponent* icon, StandardComponent* damageIcon,
                       StandardComponent* shields, StandardComponent* shieldsBackground, const char* state,
                       bool gray, bool sendImage, bool shipIcon);
    MarkerMap m_radarBlips, m_strategicMarkers, m_miniMapMarkers;
    StandardComponent* FindMarker(MarkerMap& map, StandardContainer* container, EntityHandle handle);
    void AddMarker(MarkerMap& map, EntityHandle handle, StandardComponent* marker);
    void PruneMarkers(MarkerMap& map, StandardContainer* container);
    // The waypoints that were hidden last update (they replay their
    // animation when shown again).
    bool m_waypointShown[4] = {false, false, false, false};
};

// The scoreboard's "GameTimer" text: empty without a time limit (a negative
// one), else the label, whole minutes and seconds left (never below 0:00).
std::string FormatGameTimer(const char* label, int32_t timeLimit, float secondsLeft);
// The count-slider values of a capacity n holding v: each child's fill.
std::vector<float> CountSliderFills(int32_t capacity, float value);
// The largest count-slider capacity read from class data.
constexpr int32_t kMaxCountSliderCapacity = 32;
// The minimap's rectangle in its parent (width, height pw x ph) for a map
// area of that width and depth; false (hidden) when the area or the parent
// is flat.
bool FitMiniMap(float areaWidth, float areaDepth, float pw, float ph, Rect2f& out);
// A radar blip's offset from the radar's centre (layout units, x right, y
// down) for a relative position (x right, z ahead) at that scale: farther
// than 1000 counts as 1000.
Vector2 RadarBlipOffset(const Vector3& relative, float scale);

// Every live HUD hears of a game object's change of team.
void NoteHudShipTeamChanged(EntityHandle handle);

// Inverts the process-wide subsystem targeting switch (IsSubsystemTargetingOn,
// read by the targeting modes) and says so in the chat panel.
void ToggleSubsystemTargeting();
