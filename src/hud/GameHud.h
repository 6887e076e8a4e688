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
};

// Inverts the process-wide subsystem targeting switch (IsSubsystemTargetingOn,
// read by the targeting modes) and says so in the chat panel.
void ToggleSubsystemTargeting();
