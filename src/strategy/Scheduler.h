// A computer team's scheduler: the record that holds the team's goals by
// category (sorted by utility), its squads by type, the goals and squads
// handed in since the last rating, and the matches (plans) that pair
// them. The match table says which agent types serve which goal
// categories; it is shared by all schedulers. The cycle's steps
// (squad changes, rating and pruning, match sorting and processing) work
// on this record.
//
// Threads: main thread (the game cycle). State: simulation state, saved
// with the team's "[AI_Team]" record.
#pragma once

#include <cstdint>
#include <vector>

#include "strategy/Goal.h"
#include "strategy/Squad.h"

class FileReader;
class FileWriter;

// The objects of one scheduler in save order: what a record's references
// index.
struct SchedulerRefs {
    std::vector<Squad*> squads;
    std::vector<Agent*> agents;
    std::vector<Goal*> goals;
    std::vector<Plan*> plans;
    int32_t IndexOfAgent(const Agent* a) const;
    int32_t IndexOfPlan(const Plan* p) const;
    int32_t IndexOfSquad(const Squad* s) const;
    int32_t IndexOfGoal(const Goal* g) const;
};

struct GoalEntry {
    int32_t utility;
    Goal* goal;
};

class Scheduler {
public:
    static constexpr int32_t kCategories = 4;
    static constexpr int32_t kAgentTypes = 3;

    Scheduler();
    virtual ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    void SetTeam(int16_t t) { team = t; }
    // Ownership passes to the scheduler.
    void AddGoal(Goal* goal);
    void AddSquad(Squad* squad);

    // The match table, shared by all schedulers: agent type a may serve
    // goal category c.
    static void AddPair(int32_t agentType, int32_t category);
    static bool Serves(int32_t agentType, int32_t category);
    static void ClearPairs();

    // A live agent of this scheduler holds the unit.
    bool HoldsUnit(uint32_t unit) const;
    // Every goal and squad, each once: the lists, then the new ones.
    template <typename F>
    void ForEachGoal(F f) const {
        for (const std::vector<GoalEntry>& list : goalLists)
            for (const GoalEntry& e : list) f(*e.goal);
        for (Goal* g : newGoals) f(*g);
    }
    template <typename F>
    void ForEachSquad(F f) const {
        for (const std::vector<Squad*>& list : squadLists)
            for (Squad* s : list) f(*s);
        for (Squad* s : newSquads) f(*s);
    }
    int32_t GoalCount() const;
    int32_t SquadCount() const;

    // The cycle's steps, in the order the strategic cycle runs them.
    void ProcessSquadChanges();
    void LogSquads() const;
    void PrioritizeGoals();
    void RateGoals();
    void PruneGoals();
    void SortMatches();
    void ProcessMatches();

    // The n goals of highest utility over all categories (equal utilities:
    // earlier categories, then list order). Copies: nothing changes.
    std::vector<GoalEntry> GetTopGoals(int32_t n) const;
    // Every goal whose executing flag is set, in list order.
    std::vector<Goal*> GetExecutingGoals() const;

    // The steps' parts.
    bool TryMatch(Goal& goal, Squad& squad);
    int32_t MatchSquad(Squad& squad);
    int32_t MatchGoal(Goal& goal);
    void RemoveSquadMatches(Squad& squad);
    void RemoveGoalMatches(Goal& goal);
    void ReleaseGoal(Goal& goal);
    // The goal's committed agents in a new squad (the caller keeps it).
    Squad* FormSquadFromGoal(Goal& goal);
    void FreeAllUndercommittedGoals();
    void SendIdleSquads();

    // The record: its counts, the squads with their agents, the goals, the
    // evaluation limits and the plans, references by index. A load that
    // fails leaves the scheduler as it was.
    bool Save(FileWriter& w) const;
    bool Load(FileReader& r);
    // Empties every list (deleting what they own).
    void Clear();

    int32_t smallFields[7] = {};
    std::vector<int16_t> executingCounts;
    std::vector<int16_t> evaluatedCounts;
    std::vector<std::vector<GoalEntry>> goalLists;
    std::vector<int32_t> evaluationLimits;
    std::vector<std::vector<Squad*>> squadLists;
    std::vector<Goal*> newGoals;
    std::vector<Squad*> newSquads;
    int16_t team = -1;
    std::vector<Plan*> matches;
    int32_t committedTotal = 0;
    int32_t agentsTotal = 0;

private:
    SchedulerRefs Refs() const;
    void Swap(Scheduler& o);
    // Takes the plans off the match list (keeping the others' order) and
    // deletes them; their goals and squads no longer name them.
    void DeletePlans(std::vector<Plan*>& plans);
    // The goal's plans leave it and its squads, their agents released;
    // they join the list for DeletePlans.
    void DetachGoalMatches(Goal& goal, std::vector<Plan*>& plans);
    // The profile's limit for a goal kind (-99999: none).
    int32_t EvalLimit(int32_t kind) const;
    int32_t ExecuteLimit(int32_t kind) const;
};
