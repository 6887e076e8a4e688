// The miner's behaviour: the unit process of freighters. It takes the
// assigned resource (or the best the team may mine), flies into beam range,
// mines until the hold is full or the resource empty, queues at the nearest
// own station that takes the cargo, unloads there into the station team's
// stock, leaves by the exit queue and starts again. DOCK on a resource
// assigns it; DOCK on an own station sends the freighter home. Any other
// command is the craft process's; after it a computer's freighter takes up
// its loop again, the player's waits for the next DOCK.
// Threads: main thread only. State: simulation state.
#pragma once

#include <cstdint>

#include "tactical/CraftProcess.h"

class Freighter;
class Weapon;
class ResourceTransferInterface;

class MiningProcess : public CraftProcess {
public:
    enum : int32_t {
        CHOOSE = 0,       // pick a resource (or go home with a full hold)
        TO_RESOURCE = 1,  // flying into beam range
        TO_STATION = 2,   // flying to the station's queue
        AT_STATION = 3,   // queued, docked and unloaded, leaving
        MINING = 4,       // the beam on the resource
        IDLE = 5,         // nothing to mine: holds still, looks again later
        HELD = 6,         // the player moved it elsewhere: it waits for DOCK
    };

    const SObjectRegistrar* GetClass() const override;
    bool Save(FileWriter& w) override;
    bool Load(FileReader& r) override;
    void StartCommand(const AiCmdInfo& command) override;
    void UpdateByKind(float dt) override;
    void GetStatusText(std::string& text) override;

    int32_t GetMiningState() const { return m_miningState; }
    EntityHandle GetHomeStation() const { return m_homeStation; }
    // The nearest live station of the freighter's team whose dock takes its
    // cargo kind; null when none.
    GameObject* FindUnloadStation() const;

    // Seconds between two looks for a resource while idle.
    static constexpr float kIdleRetry = 2.0f;

private:
    Freighter* GetFreighter() const;
    // The freighter's mining weapon (the special whose shot is the mining
    // beam); null without one.
    Weapon* MiningWeapon() const;
    bool BeamActive() const;
    void StopBeam();
    void Choose();
    void StepToResource();
    void StepMining();
    void StepToStation();
    void StepAtStation(float dt);
    void GoIdle();

    int32_t m_miningState = CHOOSE;
    EntityHandle m_homeStation = 0;
    float m_idleTimer = 0.0f;
    float m_standTurn = 0.0f;  // radians round the resource from the straight way in
};

// The craft's process is a miner in that state.
bool IsMinerInState(const GameObject& craft, int32_t state);
