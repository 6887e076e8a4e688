#include "strategy/Scheduler.h"

#include <algorithm>

#include "services/File.h"
#include "services/FileReader.h"
#include "strategy/GoalKinds.h"
#include "strategy/StrategicTeam.h"

namespace {

// The match table: both directions of one relation, category x agent type.
bool g_pairs[Scheduler::kCategories][Scheduler::kAgentTypes] = {};
int32_t g_schedulers = 0;

template <typename T>
int32_t IndexIn(const std::vector<T*>& list, const T* item) {
    if (!item) return -1;
    auto it = std::find(list.begin(), list.end(), item);
    return it == list.end() ? -1 : int32_t(it - list.begin());
}

bool Refuse(const char* what, int32_t value) {
    LLOG(LOG_STRATEGIC_AI, LOG_WARN, "Scheduler::Load(): %s (%d); the scheduler is refused\n", what,
         int(value));
    return false;
}

}  // namespace

int32_t SchedulerRefs::IndexOfAgent(const Agent* a) const { return IndexIn(agents, a); }
int32_t SchedulerRefs::IndexOfPlan(const Plan* p) const { return IndexIn(plans, p); }
int32_t SchedulerRefs::IndexOfSquad(const Squad* s) const { return IndexIn(squads, s); }
int32_t SchedulerRefs::IndexOfGoal(const Goal* g) const { return IndexIn(goals, g); }

Scheduler::Scheduler()
    : executingCounts(GOAL_KINDS, 0),
      evaluatedCounts(GOAL_KINDS, 0),
      goalLists(kCategories),
      evaluationLimits(kCategories, 0),
      squadLists(kAgentTypes) {
    ++g_schedulers;
}

Scheduler::~Scheduler() {
    Clear();
    // The last scheduler frees the shared table.
    if (--g_schedulers <= 0) {
        g_schedulers = 0;
        ClearPairs();
    }
}

void Scheduler::Clear() {
    for (Squad* s : newSquads) delete s;
    newSquads.clear();
    for (std::vector<Squad*>& list : squadLists) {
        for (Squad* s : list) delete s;
        list.clear();
    }
    for (Goal* g : newGoals) delete g;
    newGoals.clear();
    for (std::vector<GoalEntry>& list : goalLists) {
        for (GoalEntry& e : list) delete e.goal;
        list.clear();
    }
    for (Plan* p : matches) delete p;
    matches.clear();
    std::fill(evaluationLimits.begin(), evaluationLimits.end(), 0);
    committedTotal = agentsTotal = 0;
}

void Scheduler::AddGoal(Goal* goal) {
    if (goal) newGoals.push_back(goal);
}

void Scheduler::AddSquad(Squad* squad) {
    if (squad) newSquads.push_back(squad);
}

void Scheduler::AddPair(int32_t agentType, int32_t category) {
    if (agentType >= 0 && agentType < kAgentTypes && category >= 0 && category < kCategories)
        g_pairs[category][agentType] = true;
}

bool Scheduler::Serves(int32_t agentType, int32_t category) {
    return agentType >= 0 && agentType < kAgentTypes && category >= 0 && category < kCategories &&
           g_pairs[category][agentType];
}

void Scheduler::ClearPairs() {
    for (auto& row : g_pairs)
        for (bool& b : row) b = false;
}

bool Scheduler::HoldsUnit(uint32_t unit) const {
    bool held = false;
    ForEachSquad([&](const Squad& s) {
        for (const Agent* a : s.agents)
            if (a->type == VXAgent::kType && static_cast<const VXAgent*>(a)->unit == unit && !a->IsInvalid())
                held = true;
    });
    return held;
}

int32_t Scheduler::GoalCount() const {
    int32_t n = 0;
    ForEachGoal([&](const Goal&) { ++n; });
    return n;
}

int32_t Scheduler::SquadCount() const {
    int32_t n = 0;
    ForEachSquad([&](const Squad&) { ++n; });
    return n;
}

SchedulerRefs Scheduler::Refs() const {
    SchedulerRefs refs;
    ForEachSquad([&](const Squad& s) {
        refs.squads.push_back(const_cast<Squad*>(&s));
        for (Agent* a : s.agents) refs.agents.push_back(a);
    });
    ForEachGoal([&](const Goal& g) { refs.goals.push_back(const_cast<Goal*>(&g)); });
    refs.plans = matches;
    return refs;
}

bool Scheduler::Save(FileWriter& w) const {
    const SchedulerRefs refs = Refs();
    std::vector<int32_t> executing(executingCounts.begin(), executingCounts.end());
    std::vector<int32_t> evaluated(evaluatedCounts.begin(), evaluatedCounts.end());
    bool ok = FileWriteSection(w, "[Scheduler]") && FileWriteInt(w, team, "team") &&
              FileWriteIntVector(w, executing, "executingCounts") &&
              FileWriteIntVector(w, evaluated, "evaluatedCounts") &&
              FileWriteInt(w, committedTotal, "committedTotal") &&
              FileWriteInt(w, agentsTotal, "agentsTotal") &&
              FileWriteInt(w, int32_t(matches.size()), "numPlans");
    // Squads by list (their type; -1 the new ones).
    ok = ok && FileWriteInt(w, int32_t(refs.squads.size()), "numSquads");
    for (int32_t list = 0; list < kAgentTypes; ++list)
        for (const Squad* s : squadLists[size_t(list)])
            ok = ok && FileWriteInt(w, list, "squadList") && s->Save(w, refs);
    for (const Squad* s : newSquads) ok = ok && FileWriteInt(w, -1, "squadList") && s->Save(w, refs);
    // Goals by category list with their entry's utility (-1 the new ones).
    ok = ok && FileWriteInt(w, int32_t(refs.goals.size()), "numGoals");
    for (int32_t list = 0; list < kCategories; ++list)
        for (const GoalEntry& e : goalLists[size_t(list)])
            ok = ok && FileWriteInt(w, e.goal->kind, "goalKind") && FileWriteInt(w, list, "goalList") &&
                 FileWriteInt(w, e.utility, "entryUtility") && e.goal->Save(w, refs);
    for (const Goal* g : newGoals)
        ok = ok && FileWriteInt(w, g->kind, "goalKind") && FileWriteInt(w, -1, "goalList") &&
             FileWriteInt(w, BAD_UTILITY, "entryUtility") && g->Save(w, refs);
    ok = ok && FileWriteIntVector(w, evaluationLimits, "evaluationLimits");
    for (const Plan* p : matches) ok = ok && p->Save(w, refs);
    return ok;
}

bool Scheduler::Load(FileReader& r) {
    Scheduler fresh;
    int32_t t = 0, plans = 0, squads = 0, goalCount = 0;
    std::vector<int32_t> executing, evaluated, limits;
    if (!(FileReadSection(r, "[Scheduler]") && FileReadInt(r, t) && FileReadIntList(r, executing) &&
          FileReadIntList(r, evaluated) && FileReadInt(r, fresh.committedTotal) &&
          FileReadInt(r, fresh.agentsTotal) && FileReadInt(r, plans)))
        return false;
    if (t < -1 || t >= 9) return Refuse("a team out of range", t);
    if (executing.size() != size_t(GOAL_KINDS) || evaluated.size() != size_t(GOAL_KINDS))
        return Refuse("counts not one per goal kind", int32_t(executing.size()));
    for (size_t k = 0; k < size_t(GOAL_KINDS); ++k) {
        if (executing[k] < INT16_MIN || executing[k] > INT16_MAX || evaluated[k] < INT16_MIN ||
            evaluated[k] > INT16_MAX)
            return Refuse("a count no int16 holds", executing[k]);
        fresh.executingCounts[k] = int16_t(executing[k]);
        fresh.evaluatedCounts[k] = int16_t(evaluated[k]);
    }
    if (plans < 0 || plans > r.Remaining()) return Refuse("a plan count beyond the file", plans);
    fresh.team = int16_t(t);
    SchedulerRefs refs;
    for (int32_t i = 0; i < plans; ++i) {
        fresh.matches.push_back(new Plan());
        refs.plans.push_back(fresh.matches.back());
    }
    if (!FileReadInt(r, squads)) return false;
    if (squads < 0 || squads > r.Remaining()) return Refuse("a squad count beyond the file", squads);
    for (int32_t i = 0; i < squads; ++i) {
        int32_t list = 0;
        if (!FileReadInt(r, list)) return false;
        if (list < -1 || list >= kAgentTypes) return Refuse("a squad list out of range", list);
        Squad* s = new Squad();
        (list < 0 ? fresh.newSquads : fresh.squadLists[size_t(list)]).push_back(s);
        refs.squads.push_back(s);
        if (!s->Load(r, refs)) return false;
    }
    if (!FileReadInt(r, goalCount)) return false;
    if (goalCount < 0 || goalCount > r.Remaining()) return Refuse("a goal count beyond the file", goalCount);
    for (int32_t i = 0; i < goalCount; ++i) {
        int32_t kind = 0, list = 0, entry = 0;
        if (!(FileReadInt(r, kind) && FileReadInt(r, list) && FileReadInt(r, entry))) return false;
        VXGoal* g = MakeGoal(kind);
        if (!g) return Refuse("a goal of no kind", kind);
        if (list < -1 || list >= kCategories) {
            delete g;
            return Refuse("a goal list out of range", list);
        }
        if (list < 0)
            fresh.newGoals.push_back(g);
        else
            fresh.goalLists[size_t(list)].push_back(GoalEntry{entry, g});
        refs.goals.push_back(g);
        if (!g->Load(r, refs)) return false;
    }
    if (!FileReadIntList(r, limits)) return false;
    if (limits.size() != size_t(kCategories))
        return Refuse("limits not one per category", int32_t(limits.size()));
    for (int32_t c = 0; c < kCategories; ++c) {
        if (limits[size_t(c)] < 0 || limits[size_t(c)] > int32_t(fresh.goalLists[size_t(c)].size()))
            return Refuse("an evaluation limit beyond its list", limits[size_t(c)]);
        fresh.evaluationLimits[size_t(c)] = limits[size_t(c)];
    }
    for (Plan* p : fresh.matches)
        if (!p->Load(r, refs)) return false;
    Swap(fresh);
    return true;
}

void Scheduler::Swap(Scheduler& o) {
    std::swap(smallFields, o.smallFields);
    executingCounts.swap(o.executingCounts);
    evaluatedCounts.swap(o.evaluatedCounts);
    goalLists.swap(o.goalLists);
    evaluationLimits.swap(o.evaluationLimits);
    squadLists.swap(o.squadLists);
    newGoals.swap(o.newGoals);
    newSquads.swap(o.newSquads);
    std::swap(team, o.team);
    matches.swap(o.matches);
    std::swap(committedTotal, o.committedTotal);
    std::swap(agentsTotal, o.agentsTotal);
}
