// The special unit processes: the behaviours that a class names in its
// "aiName" besides the craft, miner and cargo-ship processes. A mine array
// that chases intruders, a craft that flies into its target (a ram), the
// repair ship, the neutral marauder that tows derelicts home and salvages
// them, the stations (fire at targets; a computer's mining station moves
// next to its resource) and the neutral trader that makes trade runs to the
// trading stations. Each is registered by name.
// Threads: main thread (the mission update). State: simulation state; the
// processes draw nothing from the generators outside the cycle.
#pragma once

#include <cstdint>

#include "core/Vector3.h"
#include "tactical/CraftProcess.h"

class CargoShip;
class SObjectRegistrar;
class TradingStation;
class Weapon;

// The registrations, named so that the wiring links them.
void LinkSpecialProcesses();

// A mine array's default detect range.
constexpr float kMineDetectRange = 500.0f;
// Missile: far and near distances to the target.
constexpr float kMissileFarDistance = 1000.0f;
constexpr float kMissileNearDistance = 100.0f;
// Repair scan period, derelict search period, home radius (x and z only).
constexpr float kRepairScanPeriod = 4.0f;
constexpr float kSalvageSearchPeriod = 5.0f;
constexpr float kHomeRadius = 50.0f;
// Mining station relocation: the margin added to the inside distance.
constexpr float kResourceInsideMargin = 25.0f;

// A mine array: chases the first mutual enemy inside its detect range and
// returns to where it was placed when none is near. The mine array's own
// flight is the object model's (its chase and return modes).
class MineProcess : public AiProcess {
public:
    bool Load(FileReader& reader) override;
    // The loaded owner learns its process again, so a mine array that goes
    // takes its process with it; always true.
    bool PostLoad() override {
        CheckLoadedOwner();
        return true;
    }
    bool Save(FileWriter& writer) override;
    const SObjectRegistrar* GetClass() const override;
    void Init(AiMission* mission, GameObject* owner, uint8_t param) override;
    Craft* GetTarget() override;
    void DebugDraw(const Rect2f&, int32_t) override {}
    void Update(float dt) override;

    Craft* FindIntruder() const;
    // 1 chase, 2 return: the mode the process last gave its mine array.
    int32_t GetMode() const { return m_mode; }

    Vector3 startingPoint;

private:
    int32_t m_mode = 2;
    EntityHandle m_chaseTarget = 0;
};

// A craft that flies into its target, firing its queued special weapon once
// the target is within reach.
class MissileProcess : public CraftProcess {
public:
    const SObjectRegistrar* GetClass() const override;
    void UpdateAttack(float dt) override;
};

// The repair ship: on STOP it scans for damaged allies in sensor range every
// few seconds, closes to the nearest one and repairs it.
class RepairShipProcess : public CraftProcess {
public:
    bool Load(FileReader& reader) override;
    bool Save(FileWriter& writer) override;
    const SObjectRegistrar* GetClass() const override;
    void StartCommand(const AiCmdInfo& command) override;
    void UpdateByKind(float dt) override;

    void ScanRepairTargets();
    // The repair target's service: close in, then repair at the class's
    // dedicated repair points per second; false once it is whole or gone.
    bool ServeRepairTarget(float dt);

    EntityHandle m_repairTarget = 0;
    float m_timeLastCheckedRepairTargets = 0.0f;
};

// The neutral marauder: tows a derelict craft to its home point with its
// tractor beam and salvages it there.
class SalvageProcess : public CraftProcess {
public:
    bool Load(FileReader& reader) override;
    bool PostLoad() override;
    bool Save(FileWriter& writer) override;
    const SObjectRegistrar* GetClass() const override;
    void Init(AiMission* mission, GameObject* owner, uint8_t param) override;
    void UpdateByKind(float dt) override;
    void UpdateStop(float dt) override;
    void UpdateSalvageAttack();
    // The marauder's own fields ahead of the craft record: older files
    // lack the state (before 2164: towing) and the search time (before 2169).
    bool LoadSalvageFields(FileReader& reader);

    // The last weapon whose ordnance is a tractor beam; it keeps the one it
    // found when there is none.
    void FindTractorBeam(GameObject* owner);
    Weapon* GetTractorBeam() const;
    bool TractorActive() const;
    void TractorOff();
    int32_t MarauderState = 0;
    float SearchTime = 0.0f;

private:
    // The tractor beam's place in the owner's weapon list (-1 none).
    int32_t m_tractorIndex = -1;
};

// The nearest salvageable derelict to the craft below the start distance
// (squared centre distance), or null.
Craft* FindSalvageableDerelict(const Craft& craft, double startDistance);

// Stations: the stop behaviour fires at targets; a computer's mining station
// moves next to the best mining resource every check interval.
class StarbaseProcess : public CraftProcess {
public:
    const SObjectRegistrar* GetClass() const override;
    void UpdateStop(float dt) override;
    void RelocateMiningStation();
};

// The neutral trader: takes goods at a ready trading station and brings them
// home.
class TraderProcess : public CraftProcess {
public:
    bool Load(FileReader& reader) override;
    bool Save(FileWriter& writer) override;
    const SObjectRegistrar* GetClass() const override;
    void Init(AiMission* mission, GameObject* owner, uint8_t param) override;
    void StartCommand(const AiCmdInfo& command) override;
    void UpdateByKind(float dt) override;
    void UpdateStop(float dt) override;
    virtual void ContinueTradeRun();

    bool onTradeRun = false;

private:
    CargoShip* GetShip() const;
};

// The first ready trading station for a trader, or null.
TradingStation* FindTradingStationForTrader();
