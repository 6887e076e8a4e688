// A goal: one thing a computer team may want done (attack a unit or a
// base, defend a base, escort a ship, explore a region, capture a
// planet). The team makes its goals, the scheduler rates them by a
// utility read from the strategic map and the team's profile, commits
// squads of agents to them, and once enough force is committed a goal
// executes by handing its ships to an AI fleet of its kind.
//
// Threads: main thread (the game cycle). State: simulation state, saved
// with the team's scheduler.
#pragma once

#include <cstdint>
#include <vector>

#include "core/LLog.h"
#include "core/Vector3.h"
#include "strategy/Agent.h"

class AIP;
class FileReader;
class FileWriter;
class GameObject;
class Plan;
class Squad;
class StrategicMap;
struct SchedulerRefs;

enum GoalKind : int32_t {
    GOAL_NULL = 0,
    GOAL_ATTACK_BASE = 1,
    GOAL_ATTACK = 2,
    GOAL_DEFEND = 3,
    GOAL_ESCORT = 4,
    GOAL_EXPLORE = 5,
    GOAL_RESOURCE = 6,
    GOAL_PLANET_CAPTURE = 7,
    GOAL_KINDS = 8
};

// The scheduler's goal lists, one per category.
enum GoalCategory : int32_t { GOAL_CATEGORY_ATTACK = 1, GOAL_CATEGORY_DEFEND = 2, GOAL_CATEGORY_EXPLORE = 3 };

// Execute's results: 1 executed, 2 nothing done, 3 executed and now invalid.
constexpr int32_t kGoalExecuted = 1;
constexpr int32_t kGoalNotExecuted = 2;
constexpr int32_t kGoalExecutedInvalid = 3;

class Goal {
public:
    static constexpr int32_t kNameSize = 20;

    Goal() = default;
    virtual ~Goal() = default;
    Goal(const Goal&) = delete;
    Goal& operator=(const Goal&) = delete;

    virtual void Reset();
    virtual void CopyFrom(const Goal& o);
    // The committed force covers the minimum (a zero minimum at once).
    virtual bool IsSatisfied() const { return committedForce.Covers(minimumForce); }
    virtual bool IsUndercommitted() const { return !IsSatisfied() && !committedAgents.empty(); }
    // Takes one committed agent off; null when it is not committed here.
    virtual Agent* RemoveAgent(Agent& agent);
    virtual bool MayExecuteUnsatisfied() const { return executeUnsatisfied; }
    virtual void SetNeeds() = 0;
    virtual int32_t ScoreAgent(const Agent& agent) = 0;
    virtual int32_t ComputeUtility() = 0;
    virtual int32_t Execute() = 0;
    virtual int32_t CommitSquad(Squad& squad) = 0;
    virtual void SendSquad(Squad& squad) = 0;
    virtual bool IsInvalid() = 0;
    virtual bool CanUseAgent(const Agent& agent) const = 0;
    virtual void SetInvalid(bool on) { invalid = on; }
    virtual void SetMarker(bool on) { marker = on; }
    virtual void GetTypeName(char (&out)[kNameSize]) const;

    static const char* TypeName(int32_t kind);

    void AddMatch(Plan* plan) { matches.push_back(plan); }
    void RemoveMatch(Plan* plan);
    // Commits one agent: flagged, added to the committed force, appended;
    // its position in the committed list.
    int32_t CommitAgent(Agent& agent);

    // The record's own fields; committed agents and matches by their index
    // in the scheduler's lists.
    virtual bool Save(FileWriter& w, const SchedulerRefs& refs) const;
    virtual bool Load(FileReader& r, const SchedulerRefs& refs);

    int32_t kind = GOAL_NULL;
    int32_t category = 0;
    int32_t utility = INT32_MIN;
    int32_t keep = 1;
    bool marker = false;
    bool invalid = false;
    bool executeUnsatisfied = false;
    Squad_Strength maximumForce;
    Squad_Strength minimumForce;
    Squad_Strength committedForce;
    std::vector<Plan*> matches;
    std::vector<Agent*> committedAgents;
    int16_t team = -1;
    int16_t spare[2] = {0, 0};
    bool executing = false;
    bool limitSkipped = false;
};

// The game's goal: a map position and a target object; the team's
// strategic map and profile give its needs, utility and scores.
class VXGoal : public Goal {
public:
    VXGoal();

    Agent* RemoveAgent(Agent& agent) override;
    void SetNeeds() override;
    int32_t ScoreAgent(const Agent& agent) override;
    int32_t ComputeUtility() override;
    int32_t Execute() override;
    int32_t CommitSquad(Squad& squad) override;
    void SendSquad(Squad& squad) override;
    bool IsInvalid() override;
    bool CanUseAgent(const Agent& agent) const override;

    // The target's position, while it is a live craft.
    virtual void FollowTarget();
    virtual Vector3 GetTargetPoint() const { return position; }
    // The kind's fleet, its id; -1 when none is made.
    virtual int32_t CreateFleet() { return -1; }
    // Not a cargo ship, mining station, starbase, freighter or rig; not
    // withdrawn from the strategic AI; not held by a station's queue.
    virtual bool CanUseObject(const GameObject& object) const;
    virtual void DebugPrint(LogSource& channel) const;
    virtual const float* GetWeights() const { return weights; }
    virtual float GetDisplayRadius() const { return 200.0f; }

    bool Save(FileWriter& w, const SchedulerRefs& refs) const override;
    bool Load(FileReader& r, const SchedulerRefs& refs) override;

    // The team's map and profile (null when the team has none).
    const StrategicMap* Map() const;
    const AIP* Profile() const;

    float weights[3] = {1.0f, 1.0f, 1.0f};
    Vector3 position;
    uint32_t target = 0;
    // The fleet by id: finished fleets are deleted, so it is looked up at
    // each use.
    int32_t fleetId = -1;
};

// The goal of a kind code (1..5, 7); null for any other code.
VXGoal* MakeGoal(int32_t kind);

// What a goal reads of the team, gathered once per computation.
struct GoalTerms {
    int32_t De = 0, Dh = 0, Bown = 0, Ben = 0, Ex = 0;
    float Th = 0.0f, Rs = 0.0f;
    double Hv = 0.0, Hp = 0.0, Dt = 0.0;
    bool Fr = false;
    void Read(const StrategicMap& map, const Vector3& p);
};
