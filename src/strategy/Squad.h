// A squad: agents that the scheduler moves and commits together (one ship
// each at first); a plan: how well one squad suits one goal, agent by
// agent. Plans are the scheduler's matches, linked into their goal's and
// their squad's match lists.
//
// Threads: main thread (the game cycle). State: simulation state, saved
// with the team's scheduler.
#pragma once

#include <cstdint>
#include <vector>

#include "core/LLog.h"

class Agent;
class FileReader;
class FileWriter;
class Goal;
class Plan;
struct SchedulerRefs;

class Squad {
public:
    Squad() = default;
    virtual ~Squad();
    Squad(const Squad&) = delete;
    Squad& operator=(const Squad&) = delete;
    // Both ints 0, the lists emptied (the agents deleted), dirty.
    virtual void Reset();

    // Appends an agent; the squad owns it from now on.
    void AddAgent(Agent* agent);
    void AddMatch(Plan* plan) { matches.push_back(plan); }
    void RemoveMatch(Plan* plan);
    int32_t GetSize() const { return int32_t(agents.size()); }
    void SetAllCommitted(int32_t on) { allCommitted = on; }
    // The highest agent type (0 for an empty squad).
    int32_t ComputeType();
    // 1 when every agent is committed (also for an empty squad).
    int32_t IsAllCommitted();
    // Every plan drops its entry for the agent, which leaves the list (and
    // is deleted with the flag). Returns the next position.
    int32_t RemoveAgentAt(int32_t position, bool deleteAgent);
    // Removes and deletes every invalid agent; returns how many of them
    // were committed.
    int32_t RemoveInvalidAgents();
    int32_t IndexOf(const Agent* agent) const;
    void DebugPrint(LogSource& channel) const;

    // The squad's fields, its agents' records and its matches by plan
    // index (the plans exist before a load reads squads). Loading appends
    // the agents it reads to refs.agents.
    bool Save(FileWriter& w, const SchedulerRefs& refs) const;
    bool Load(FileReader& r, SchedulerRefs& refs);
    bool LoadMatches(FileReader& r, const SchedulerRefs& refs);

    int32_t allCommitted = 0;
    int32_t type = 0;
    std::vector<Agent*> agents;
    bool dirty = true;
    std::vector<Plan*> matches;
};

// One agent of the plan's squad: its score for the goal and whether the
// plan committed it. The entry holds the agent itself, so it stays right
// when other agents leave the squad.
struct PlanEntry {
    int32_t score;
    Agent* agent;
    bool committed;
};

class Plan {
public:
    virtual ~Plan() = default;

    // One entry per agent of the squad, in its order: BAD_UTILITY, not
    // committed.
    void SetSquad(Squad* s);
    void SetGoal(Goal* g) { goal = g; }
    // Scores every entry; the mean of the usable scores (a 64-bit sum,
    // truncated toward zero) or BAD_UTILITY; entries sorted best first.
    int32_t Evaluate();
    int16_t CommitAgents();
    int16_t ReleaseAgents();
    int32_t MoveCommittedToSquad(Squad& to);
    // The agent's entry goes (its commitment first); true when found.
    bool RemoveAgentEntry(const Agent* agent);
    // The goal's Execute result, 0 without a goal.
    int32_t ExecuteGoal();

    // Squad, goal and each entry's agent by index; the entries' agents
    // must be the squad's.
    bool Save(FileWriter& w, const SchedulerRefs& refs) const;
    bool Load(FileReader& r, const SchedulerRefs& refs);

    int32_t value = INT32_MIN;
    Squad* squad = nullptr;
    Goal* goal = nullptr;
    std::vector<PlanEntry> entries;
};

// The match order: higher value first.
inline bool PlanBefore(const Plan* a, const Plan* b) { return a->value > b->value; }
