// The six goal kinds: what force each needs, what it is worth to the team
// (its utility from the strategic map and the profile), when it is no
// longer worth pursuing and which fleet carries it out; and how a team
// makes its goals: one exploration goal per goal-grid cell at set-up, one
// goal per world object as objects appear.
//
// Threads: main thread (the game cycle). State: simulation state.
#pragma once

#include <cstdint>

#include "strategy/Goal.h"

class AI_Team;
class Scheduler;

class AttackBaseGoal : public VXGoal {
public:
    AttackBaseGoal();
    void SetNeeds() override;
    int32_t ComputeUtility() override;
    bool IsInvalid() override;
    int32_t CreateFleet() override;
};

class AttackGoal : public VXGoal {
public:
    AttackGoal();
    void SetNeeds() override;
    int32_t ComputeUtility() override;
    bool IsInvalid() override;
    int32_t CreateFleet() override;
};

class DefendGoal : public VXGoal {
public:
    DefendGoal();
    void SetNeeds() override;
    int32_t ComputeUtility() override;
    bool IsInvalid() override;
    int32_t CreateFleet() override;
};

class EscortGoal : public VXGoal {
public:
    EscortGoal();
    void SetNeeds() override;
    int32_t ComputeUtility() override;
    // The attack goal's test: invalid once the target is no live craft.
    bool IsInvalid() override;
    int32_t CreateFleet() override;
};

class ExploreGoal : public VXGoal {
public:
    ExploreGoal();
    void SetNeeds() override;
    int32_t ComputeUtility() override;
    bool IsInvalid() override;
    int32_t CreateFleet() override;
    // x and z of the position, y drawn within the map box's middle half.
    Vector3 GetTargetPoint() const override;
};

class PlanetCaptureGoal : public VXGoal {
public:
    PlanetCaptureGoal();
    void SetNeeds() override;
    int32_t ComputeUtility() override;
    bool IsInvalid() override;
    int32_t CreateFleet() override;
    int32_t ScoreAgent(const Agent& agent) override;
    float GetDisplayRadius() const override;
};

// One exploration goal per cell of the team's goal grid.
void CreateExploreGoals(AI_Team& team);
// A goal for every world object the team has none for yet.
void GenerateGoals(AI_Team& team);
// The same over a scheduler, for a team number (tests, benchmarks).
int32_t CreateExploreGoalsFor(int32_t team, const StrategicMap& map, Scheduler& scheduler);
int32_t GenerateGoalsFor(int32_t team, Scheduler& scheduler);
