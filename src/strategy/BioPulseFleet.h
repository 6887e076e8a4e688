// The bio-pulse fleet: one group of a bio-pulse weapon's special attack.
// Stages: 0 orient the ring on the target, 1 form up and close in, 2 reach
// range, 3 the others charge the leader, 4 the leader's main shot, 5 the
// drain. A fleet whose members no longer meet the requirements, or whose
// target is gone, dissolves with the advisor's "ConstructionCancelled".
// Threads: main thread (the AI tick). State: simulation state, saved with
// the fleet list.
#pragma once

#include <cstdint>

#include "strategy/AIFleet.h"
#include "tactical/Formation.h"

class BioPulseClass;
class Race;

// A ring of count slots behind a leader's slot.
class BioPulseFormation : public Formation {
public:
    explicit BioPulseFormation(int32_t count) : Formation(count + 1) {}
};

class BioPulseFleet : public AIFleet {
public:
    static constexpr int32_t kLastStage = 5;

    const AIFleetFactory* GetFactory() const override;
    void GetStageName(char* buffer, int32_t length) const override;
    void AddShip(uint32_t handle) override;
    int32_t RemoveShip(int32_t position) override;
    void Update(float seconds) override;
    bool ReleasesOnMemberCommandExceptMoves() const override { return true; }
    bool Save(FileWriter& w) override;
    bool Load(FileReader& r) override;
    bool IsMemberDetached(uint32_t member) const;
    void OnCancelled();

    // The formation of "<class file><n>" for n = members - 1 (made and
    // registered when none has the name); its id, -1 when none could be.
    int32_t ChooseFormation(int32_t members) const;

    int32_t m_state = 0;
    bool m_reform = false;
    uint32_t m_targetHandle = 0;
    int32_t m_formationId = -1;
    float m_timer = 0.0f;
    BioPulseClass* m_weaponClass = nullptr;
    Race* m_race = nullptr;
};

AIFleetFactory& BioPulseFleetFactory();
// The weapons' hook: a new fleet of the members, at stage 1.
void FormBioPulseFleet(BioPulseClass& weaponClass, const std::vector<uint32_t>& members, uint32_t target);
