// The battle screen's heads-up display: a container built from the layout
// whose named children it finds once and drives every frame with interface
// messages and named triggers. It reads game state; apart from the cheat
// chords it changes nothing in the simulation.
//
// Main thread only. Presentation state.
#pragma once

#include <cstdint>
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

    bool IsUpdatingEnemyList() const { return m_updateEnemyList != 0; }
    bool IsResetPlayerPending() const { return m_resetPlayer != 0; }
    void ClearResetPlayer() { m_resetPlayer = 0; }
    bool StrategicIconsOnlyVisible() const { return m_strategicIconsOnlyVisible != 0; }
    uint8_t* RespawnWaitFlags() { return m_respawnWait; }
    float& LockTimer() { return m_lockTimer; }
    float& LockLossTimer() { return m_lockLossTimer; }

private:
    uint8_t m_respawnWait[4] = {0, 0, 0, 0};
    std::vector<EntityHandle> m_enemyTargets;
    uint8_t m_strategicIconsOnlyVisible = 1;
    float m_lockTimer = 0.0f;
    float m_lockLossTimer = 0.0f;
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

// Inverts the process-wide subsystem targeting switch (IsSubsystemTargetingOn,
// read by the targeting modes) and says so in the chat panel.
void ToggleSubsystemTargeting();
