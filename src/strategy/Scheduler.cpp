/*
 * Pairs a team's squads with its goals and carries out the pairings in order. Arrivals wait in
 * newGoals and newSquads until RateGoals and ProcessSquadChanges file them by category and agent
 * type; TryMatch then makes a Plan for a pair the shared table allows and links it to the match
 * list, the goal and the squad. PrioritizeGoals sorts each category and cuts it to an evaluated
 * front part, SortMatches rescores the plans, and ProcessMatches commits agents until
 * committedTotal reaches agentsTotal. ProcessMatches therefore relies on the agent count from
 * ProcessSquadChanges and the order from SortMatches. Lists, plans and both totals must change
 * together.
 */
#include "strategy/Scheduler.h"

#include <algorithm>
#include <utility>

#include "services/File.h"
#include "services/FileReader.h"
#include "strategy/AIP.h"
#include "strategy/GoalKinds.h"
#include "strategy/StrategicTeam.h"

namespace {

// The match table: both directions of one relation, category x agent type.
bool g_pairs[Scheduler::kCategories][Scheduler::kAgentTypes] = {};
// Counts the live schedulers, the temporary one inside Load() included, so the pair table outlives
// a load.
int32_t g_schedulers = 0;

// Linear search, so each lookup costs the length of the list; null and an item not in the list
// both give -1.
template <typename T>
int32_t IndexIn(const std::vector<T*>& list, const T* item) {
    if (!item) return -1;
    auto it = std::find(list.begin(), list.end(), item);
    return it == list.end() ? -1 : int32_t(it - list.begin());
}

// Returns false so that Load() can log and fail in one statement.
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

// The vectors are sized once, by goal kind, category or agent type, because the other methods
// index them without checking their size.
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

// Plans are deleted through the match list alone; the lists in goals and squads only link to them.
// The evaluation limits go back to 0 because none may exceed its now empty goal list. The team
// number and the counts per kind stay as they are.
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

// Takes ownership: Clear() deletes what is queued here. The goal has no utility entry and no plans
// until RateGoals() files it and PruneGoals() admits it. Add a goal once only, since each list
// entry is deleted on its own.
void Scheduler::AddGoal(Goal* goal) {
    if (goal) newGoals.push_back(goal);
}

// Takes ownership as AddGoal() does; the squad is matched and counted only at the next
// ProcessSquadChanges().
void Scheduler::AddSquad(Squad* squad) {
    if (squad) newSquads.push_back(squad);
}

// The arguments come agent type first, but the table is indexed category first. An entry holds for
// every scheduler, not for one team.
void Scheduler::AddPair(int32_t agentType, int32_t category) {
    if (agentType < 0 || agentType >= kAgentTypes || category < 0 || category >= kCategories) {
        LLOG(LOG_STRATEGIC_AI, LOG_WARN,
             "Scheduler::AddPair(): agent type %d and category %d lie outside the table; refused\n",
             int(agentType), int(category));
        return;
    }
    g_pairs[category][agentType] = true;
}

// Out-of-range arguments give false, so callers may pass a type or category unchecked.
bool Scheduler::Serves(int32_t agentType, int32_t category) {
    return agentType >= 0 && agentType < kAgentTypes && category >= 0 && category < kCategories &&
           g_pairs[category][agentType];
}

void Scheduler::ClearPairs() {
    for (auto& row : g_pairs)
        for (bool& b : row) b = false;
}

// Agents already invalid do not count as holding the unit. The type test must come before the
// cast, since the unit is a field of VXAgent and not of every agent.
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

// Save() writes squads and goals list by list with the new ones last, and Load() numbers them in
// file order. This walk has to give the same order, or an index would name another object after
// loading.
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

// Load() reads the fields in exactly this order, so a change here needs its twin there. The plan
// count stands near the top, but the plans come last: Load() can create them empty before squads
// and goals refer to them. After a failed write, ok stops all later ones.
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
    // New goals have no list entry, so list -1 and BAD_UTILITY fill the two fields and every goal
    // record has the same shape.
    for (const Goal* g : newGoals)
        ok = ok && FileWriteInt(w, g->kind, "goalKind") && FileWriteInt(w, -1, "goalList") &&
             FileWriteInt(w, BAD_UTILITY, "entryUtility") && g->Save(w, refs);
    ok = ok && FileWriteIntVector(w, evaluationLimits, "evaluationLimits");
    for (const Plan* p : matches) ok = ok && p->Save(w, refs);
    return ok;
}

// Everything is built in a local scheduler and swapped in at the very end. On any failure this
// scheduler is unchanged and the local one's destructor frees the half-read objects; on success
// that destructor frees the old contents.
bool Scheduler::Load(FileReader& r) {
    Scheduler fresh;
    int32_t t = 0, plans = 0, squads = 0, goalCount = 0;
    std::vector<int32_t> executing, evaluated, limits;
    if (!(FileReadSection(r, "[Scheduler]") && FileReadInt(r, t) && FileReadIntList(r, executing) &&
          FileReadIntList(r, evaluated) && FileReadInt(r, fresh.committedTotal) &&
          FileReadInt(r, fresh.agentsTotal) && FileReadInt(r, plans)))
        return false;
    // Checked before the narrowing to int16 below; -1 to 8 pass.
    if (t < -1 || t >= 9) return Refuse("a team out of range", t);
    if (executing.size() != size_t(GOAL_KINDS) || evaluated.size() != size_t(GOAL_KINDS))
        return Refuse("counts not one per goal kind", int32_t(executing.size()));
    // The range test comes before the cast, which would otherwise change the value: 40000 would
    // turn into -25536.
    for (size_t k = 0; k < size_t(GOAL_KINDS); ++k) {
        if (executing[k] < INT16_MIN || executing[k] > INT16_MAX || evaluated[k] < INT16_MIN ||
            evaluated[k] > INT16_MAX)
            return Refuse("a count no int16 holds", executing[k]);
        fresh.executingCounts[k] = int16_t(executing[k]);
        fresh.evaluatedCounts[k] = int16_t(evaluated[k]);
    }
    // A damaged count is refused here, before the loop creates an object for each; the squad and
    // goal counts get the same test.
    if (plans < 0 || plans > r.Remaining()) return Refuse("a plan count beyond the file", plans);
    fresh.team = int16_t(t);
    SchedulerRefs refs;
    // Empty plans come first so that squads and goals can resolve plan indexes while they load;
    // their contents are read at the end, when refs holds every squad and goal.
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
        // The squad goes into a list of the local scheduler before its own Load(), so a failed
        // read does not leak it.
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
        // No list owns the goal yet, so this path has to delete it by hand.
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
    // A limit is the length of a list's front part, so it may equal the size but not pass it: a
    // list of 5 goals takes 0 to 5, and 6 is refused.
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

// Exchanges member by member, and only pointers move, so links between goals, squads and plans
// stay valid. A member added to the class must be added here too, or Load() would drop its value.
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

// ---- the cycle's steps ----

// The profile keeps its per-type limits from "ATTACK_BASE" (kind 1) on:
// element kind - 1.
int32_t Scheduler::EvalLimit(int32_t kind) const {
    // Kind 1 reads element 0, kind 3 element 2. Without a profile, or for GOAL_NULL or an unknown
    // kind, the result is kUnsetLimit, which PruneGoals() takes as no limit.
    const AIP* p = ProfileOf(team);
    return p && kind > GOAL_NULL && kind < GOAL_KINDS ? p->v.max_eval_goals_of_type[kind - 1]
                                                      : AIPFlatData::kUnsetLimit;
}

// Indexed like EvalLimit(). ProcessMatches() applies this limit only to goals that are not yet
// executing.
int32_t Scheduler::ExecuteLimit(int32_t kind) const {
    const AIP* p = ProfileOf(team);
    return p && kind > GOAL_NULL && kind < GOAL_KINDS ? p->v.max_execute_goals_of_type[kind - 1]
                                                      : AIPFlatData::kUnsetLimit;
}

namespace {

// Unknown kinds share the GOAL_NULL slot, which keeps the count vectors in bounds.
int32_t KindIndex(const Goal& g) { return g.kind >= 0 && g.kind < GOAL_KINDS ? g.kind : GOAL_NULL; }

// Stops at INT16_MAX: a count that wrapped to a negative number would pass every limit test.
void Bump(std::vector<int16_t>& counts, const Goal& g) {
    int16_t& c = counts[size_t(KindIndex(g))];
    if (c < INT16_MAX) ++c;
}

}  // namespace

// Callers must first unlink the plans from their goals and squads, as only the match list is
// cleaned here. One sweep serves the whole batch, which is why callers collect plans first. The
// vector passed in is sorted and comes back empty.
void Scheduler::DeletePlans(std::vector<Plan*>& plans) {
    if (plans.empty()) return;
    // Membership by address only: the match list keeps its own order.
    std::sort(plans.begin(), plans.end());
    matches.erase(std::remove_if(matches.begin(), matches.end(),
                                 [&](Plan* p) { return std::binary_search(plans.begin(), plans.end(), p); }),
                  matches.end());
    for (Plan* p : plans) delete p;
    plans.clear();
}

// The plan is scored before it is linked, so one of BAD_UTILITY is deleted without touching any
// list. A good plan goes to the end of the match list, out of order until SortMatches(). There is
// no check for an existing plan of the same pair: callers match only a squad or goal whose plans
// are gone.
bool Scheduler::TryMatch(Goal& goal, Squad& squad) {
    Plan* plan = new Plan();
    plan->SetGoal(&goal);
    plan->SetSquad(&squad);
    const int32_t value = plan->Evaluate();
    if (value > BAD_UTILITY) {
        matches.push_back(plan);
        goal.AddMatch(plan);
        squad.AddMatch(plan);
        LLOG(LOG_STRATEGIC_AI_DETAILED, LOG_LOG, "\tAdded match for goal: %x squad: %x  value = %d\n",
             unsigned(uintptr_t(&goal)), unsigned(uintptr_t(&squad)), int(value));
        return true;
    }
    LLOG(LOG_STRATEGIC_AI_ALL, LOG_LOG, "\tMatch for goal: %x squad: %x has BAD_UTILITY.\n",
         unsigned(uintptr_t(&goal)), unsigned(uintptr_t(&squad)));
    delete plan;
    return false;
}

// Only the evaluated front part of each goal list is tried: with 10 goals and a limit of 4, the
// first 4. The limit is raised to at least 0 before the cast, since a negative one would become a
// huge size_t.
int32_t Scheduler::MatchSquad(Squad& squad) {
    int32_t added = 0;
    for (int32_t c = 0; c < kCategories; ++c) {
        if (!Serves(squad.type, c)) continue;
        const std::vector<GoalEntry>& list = goalLists[size_t(c)];
        const size_t limit = std::min(list.size(), size_t(std::max(evaluationLimits[size_t(c)], 0)));
        for (size_t i = 0; i < limit; ++i)
            if (TryMatch(*list[i].goal, squad)) ++added;
    }
    return added;
}

// Only filed squads are tried; those still in newSquads meet the goal through MatchSquad() once
// they are filed.
int32_t Scheduler::MatchGoal(Goal& goal) {
    if (goal.IsInvalid()) return 0;
    int32_t added = 0;
    for (int32_t a = 0; a < kAgentTypes; ++a) {
        if (!Serves(a, goal.category)) continue;
        for (Squad* s : squadLists[size_t(a)])
            if (TryMatch(goal, *s)) ++added;
    }
    return added;
}

// The list is taken from the squad first, so the loop walks a copy nothing else changes. Goals are
// unlinked and agents released before the plans are deleted, because both steps still use them.
void Scheduler::RemoveSquadMatches(Squad& squad) {
    std::vector<Plan*> plans;
    plans.swap(squad.matches);
    for (Plan* p : plans) {
        if (p->goal) p->goal->RemoveMatch(p);
        committedTotal -= p->ReleaseAgents();
    }
    DeletePlans(plans);
}

// Unlinks the plans on both sides and frees their agents, but they stay alive in the match list.
// The caller must hand the collected plans to DeletePlans(), which lets PruneGoals() drop those of
// many goals in one sweep.
void Scheduler::DetachGoalMatches(Goal& goal, std::vector<Plan*>& plans) {
    for (Plan* p : goal.matches) {
        if (p->squad) p->squad->RemoveMatch(p);
        committedTotal -= p->ReleaseAgents();
        plans.push_back(p);
    }
    goal.matches.clear();
}

void Scheduler::RemoveGoalMatches(Goal& goal) {
    std::vector<Plan*> plans;
    DetachGoalMatches(goal, plans);
    DeletePlans(plans);
}

// Frees the agents but keeps the plans, so the goal can be served again later.
void Scheduler::ReleaseGoal(Goal& goal) {
    for (Plan* p : goal.matches) committedTotal -= p->ReleaseAgents();
}

// Gathers the agents committed through all the goal's plans into one squad and takes them off
// committedTotal. The caller owns the result and has to queue it in newSquads; until then no list
// holds it.
Squad* Scheduler::FormSquadFromGoal(Goal& goal) {
    Squad* squad = new Squad();
    for (Plan* p : goal.matches) p->MoveCommittedToSquad(*squad);
    committedTotal -= squad->GetSize();
    LLOG(LOG_STRATEGIC_AI, LOG_LOG, "FORM_SQUAD_FROM_GOAL squad: %x\tgoal: %x\n", unsigned(uintptr_t(squad)),
         unsigned(uintptr_t(&goal)));
    return squad;
}

// Recounts agentsTotal from zero: surviving squads in the first loop, arrivals in the second, so
// no squad is counted twice.
void Scheduler::ProcessSquadChanges() {
    agentsTotal = 0;
    // The squads as they stand: a squad that moves to a later list is not
    // met twice, and one deleted leaves the others' positions alone.
    std::vector<std::pair<int32_t, Squad*>> walk;
    for (int32_t l = 0; l < kAgentTypes; ++l)
        for (Squad* s : squadLists[size_t(l)]) walk.emplace_back(l, s);
    for (const auto& [l, s] : walk) {
        committedTotal -= s->RemoveInvalidAgents();
        std::vector<Squad*>& from = squadLists[size_t(l)];
        if (s->GetSize() > 0) {
            agentsTotal += s->GetSize();
            // A type outside the table falls into the nearest list, so -1 gives 0.
            const int32_t newType = std::clamp(s->ComputeType(), 0, kAgentTypes - 1);
            if (newType == l) continue;
            // The old plans were made for categories the former type serves, so they go before the
            // squad moves and is matched afresh.
            RemoveSquadMatches(*s);
            from.erase(std::find(from.begin(), from.end(), s));
            squadLists[size_t(newType)].push_back(s);
            MatchSquad(*s);
            continue;
        }
        // Goals and the match list still point at plans of this empty squad, so those go before
        // the squad is deleted.
        RemoveSquadMatches(*s);
        from.erase(std::find(from.begin(), from.end(), s));
        delete s;
    }
    std::vector<Squad*> arrived;
    arrived.swap(newSquads);
    for (Squad* s : arrived) {
        const int32_t type = std::clamp(s->ComputeType(), 0, kAgentTypes - 1);
        s->type = type;
        squadLists[size_t(type)].push_back(s);
        MatchSquad(*s);
        agentsTotal += s->GetSize();
    }
    LogSquads();
}

void Scheduler::LogSquads() const {
    for (const std::vector<Squad*>& list : squadLists)
        for (const Squad* s : list) s->DebugPrint(LOG_STRATEGIC_AI);
}

// Rating has to come first: PruneGoals() admits from the front of each list and relies on the
// sorted order.
void Scheduler::PrioritizeGoals() {
    LLOG(LOG_STRATEGIC_AI, LOG_LOG, "\t//\n");
    LLOG(LOG_STRATEGIC_AI, LOG_LOG, "\t// PRIORITIZE GOALS\n");
    LLOG(LOG_STRATEGIC_AI, LOG_LOG, "\t//\n\n");
    RateGoals();
    LLOG(LOG_STRATEGIC_AI, LOG_LOG, "\n");
    LLOG(LOG_STRATEGIC_AI, LOG_LOG, "\t//\n");
    LLOG(LOG_STRATEGIC_AI, LOG_LOG, "\t// PRUNE GOALS\n");
    LLOG(LOG_STRATEGIC_AI, LOG_LOG, "\t//\n\n");
    PruneGoals();
}

// Files the new goals, drops finished ones, rates and sorts the rest. The recount at the end
// replaces the running committedTotal, whatever the steps above did to it.
void Scheduler::RateGoals() {
    std::vector<Goal*> arrived;
    arrived.swap(newGoals);
    for (Goal* g : arrived) {
        if (g->category < 0 || g->category >= kCategories) {
            LLOG(LOG_STRATEGIC_AI, LOG_WARN, "Scheduler::RateGoals(): a %s goal of category %d is refused\n",
                 Goal::TypeName(g->kind), int(g->category));
            delete g;
            continue;
        }
        // BAD_UTILITY is only a placeholder: the loop below rates the goal in this same call,
        // unless it is removed as invalid.
        goalLists[size_t(g->category)].push_back(GoalEntry{BAD_UTILITY, g});
    }
    for (int32_t c = 0; c < kCategories; ++c) {
        std::vector<GoalEntry>& list = goalLists[size_t(c)];
        int32_t& limit = evaluationLimits[size_t(c)];
        // By position: an erased entry leaves the walk on the next one.
        for (size_t i = 0; i < list.size();) {
            Goal* g = list[i].goal;
            if (g->IsInvalid()) {
                // The agents of an invalid goal are saved into a new squad before its plans go,
                // also when the goal itself is kept. The squad waits in newSquads for the next
                // ProcessSquadChanges().
                if (!g->committedAgents.empty()) newSquads.push_back(FormSquadFromGoal(*g));
                if (g->keep == 0) {
                    LLOG(LOG_STRATEGIC_AI, LOG_LOG, "\tRemoving Completed Goal: %x\n",
                         unsigned(uintptr_t(g)));
                    RemoveGoalMatches(*g);
                    delete g;
                    list.erase(list.begin() + std::ptrdiff_t(i));
                    // Only an entry inside the evaluated part shortens it: with a limit of 4,
                    // erasing position 2 leaves 3, while erasing position 4 changes nothing.
                    if (int32_t(i) < limit) --limit;
                    continue;
                }
            }
            // Reached by valid goals and by invalid ones with keep set; the latter start over here
            // with the mark cleared and a new utility.
            g->SetInvalid(false);
            list[i].utility = g->ComputeUtility();
            g->SetNeeds();
            ++i;
        }
        // Highest utility first, ties in their former order. BAD_UTILITY is the lowest int32, so
        // such goals sink to the end.
        std::stable_sort(list.begin(), list.end(),
                         [](const GoalEntry& a, const GoalEntry& b) { return a.utility > b.utility; });
        limit = std::clamp(limit, 0, int32_t(list.size()));
        LLOG(LOG_STRATEGIC_AI, LOG_LOG, "\n");
        LLOG(LOG_STRATEGIC_AI, LOG_LOG, "\t//\n");
        LLOG(LOG_STRATEGIC_AI, LOG_LOG, "\t// SORTED GOALS: (class %d)\n", int(c));
        LLOG(LOG_STRATEGIC_AI, LOG_LOG, "\t//\n");
        LLOG(LOG_STRATEGIC_AI, LOG_LOG, "\n");
        LLOG(LOG_STRATEGIC_AI, LOG_LOG, "Bad Utility Count: %d\n\n", 0);
    }
    // Summed in 64 bits and capped, so the total cannot overflow int32.
    int64_t committed = 0;
    for (const std::vector<GoalEntry>& list : goalLists)
        for (const GoalEntry& e : list) committed += int64_t(e.goal->committedAgents.size());
    committedTotal = int32_t(std::min<int64_t>(committed, INT32_MAX));
}

// Walks each list best first and admits goals until their kind's limit is reached. With a limit of
// 2 for one kind at 90, 70 and 50, and an unlimited kind at 40 in the same list, 90, 70 and 40 are
// admitted. The list becomes 90, 70, 40, 50 with an evaluation limit of 3, so the admitted goals
// always form the front part.
void Scheduler::PruneGoals() {
    std::fill(executingCounts.begin(), executingCounts.end(), int16_t(0));
    std::fill(evaluatedCounts.begin(), evaluatedCounts.end(), int16_t(0));
    for (int32_t c = 0; c < kCategories; ++c) {
        std::vector<GoalEntry>& list = goalLists[size_t(c)];
        // Each entry is met once; those not admitted go to the end in the
        // order met.
        std::vector<GoalEntry> admitted, passed;
        // The plans of the goals passed over go in one sweep of the list.
        std::vector<Plan*> dropped;
        for (const GoalEntry& e : list) {
            Goal& g = *e.goal;
            const int32_t k = KindIndex(g);
            const int32_t limit = EvalLimit(k);
            const bool valid = !g.IsInvalid();
            const bool admit = (limit == AIPFlatData::kUnsetLimit || evaluatedCounts[size_t(k)] < limit) &&
                               g.utility != BAD_UTILITY && valid;
            // A satisfied valid goal takes an execution slot before ProcessMatches() starts, even
            // if it is not admitted. Any other loses its executing flag and must get past the
            // execution limit again.
            if (g.IsSatisfied() && valid)
                Bump(executingCounts, g);
            else
                g.executing = false;
            g.limitSkipped = false;
            if (admit) {
                // Plans from earlier cycles are kept and later rescored; matching a goal that
                // still has some would make duplicates.
                if (g.matches.empty()) MatchGoal(g);
                Bump(evaluatedCounts, g);
                admitted.push_back(e);
            } else {
                if (!g.matches.empty()) DetachGoalMatches(g, dropped);
                passed.push_back(e);
            }
        }
        // Must follow the loop: until here the detached plans are still in the match list, though
        // no goal or squad links to them.
        DeletePlans(dropped);
        evaluationLimits[size_t(c)] = int32_t(admitted.size());
        admitted.insert(admitted.end(), passed.begin(), passed.end());
        list.swap(admitted);
    }
}

void Scheduler::SortMatches() {
    // Goal by goal: a goal's test holds for all its plans (releasing them
    // cannot satisfy it), and each plan is scored on its own.
    for (const std::vector<GoalEntry>& list : goalLists)
        for (const GoalEntry& e : list) {
            Goal& g = *e.goal;
            // A goal that is satisfied and valid keeps its agents and its plans' old scores; the
            // rest compete anew.
            if (g.matches.empty() || (g.IsSatisfied() && !g.IsInvalid())) continue;
            for (Plan* p : g.matches) {
                // Released before scoring, so that the new value does not rest on the plan's own
                // earlier commitment.
                committedTotal -= p->ReleaseAgents();
                p->Evaluate();
            }
        }
    std::stable_sort(matches.begin(), matches.end(), PlanBefore);
}

// Greedy walk: earlier plans take agents first, and later ones get what is left. It ends early
// once every counted agent is committed, at once if there are none.
void Scheduler::ProcessMatches() {
    for (size_t i = 0; i < matches.size();) {
        if (committedTotal >= agentsTotal) break;
        Plan* plan = matches[i];
        Goal* goal = plan->goal;
        if (!goal) {
            ++i;
            continue;
        }
        const int32_t k = KindIndex(*goal);
        const int32_t limit = ExecuteLimit(k);
        // With a limit of 2 and two goals of the kind counted, a third cannot start, but a goal
        // already executing still gets agents.
        if (!(goal->executing || limit == AIPFlatData::kUnsetLimit || executingCounts[size_t(k)] < limit)) {
            // The flag makes the release happen once per goal and cycle, not again for each of its
            // remaining plans; PruneGoals() clears it.
            if (!goal->limitSkipped) {
                ReleaseGoal(*goal);
                goal->limitSkipped = true;
            }
            ++i;
            continue;
        }
        const int16_t committed = plan->CommitAgents();
        committedTotal += committed;
        if (committed == 0) {
            ++i;
            continue;
        }
        // Read before ExecuteGoal(), so that the test at the end of the loop counts a goal only
        // when it changes to executing. Satisfied goals were counted in PruneGoals().
        const bool wasExecuting = goal->executing;
        const int32_t result = plan->ExecuteGoal();
        size_t next = i + 1;
        // Frees the agents of all the goal's plans, not just those this plan committed.
        if (result == 0) {
            ReleaseGoal(*goal);
        } else if (result == kGoalExecutedInvalid) {
            newSquads.push_back(FormSquadFromGoal(*goal));
            // Past the plans of this goal that follow directly.
            while (next < matches.size() && matches[next]->goal == goal) ++next;
            if (goal->keep == 0) {
                // Its plans go, this one among them: the walk goes on at
                // the first plan of another goal, wherever it now stands.
                Plan* resume = next < matches.size() ? matches[next] : nullptr;
                // For plans A1 A2 B1 A3 with A1 at position 0, resume is B1; removing the A plans
                // moves it to position 0, where the walk goes on. The goal itself stays in its
                // list, as deleting it is left to RateGoals().
                RemoveGoalMatches(*goal);
                next = resume ? size_t(std::find(matches.begin(), matches.end(), resume) - matches.begin())
                              : matches.size();
            }
        }
        if (!wasExecuting && goal->executing) Bump(executingCounts, *goal);
        i = next;
    }
    // Undercommitted goals give up their agents first, so that squads freed this way count as idle
    // in the next step.
    FreeAllUndercommittedGoals();
    SendIdleSquads();
}

// A goal with too few agents keeps none of them. Only the evaluated part is walked, since
// PruneGoals() took the plans of the goals behind it.
void Scheduler::FreeAllUndercommittedGoals() {
    LLOG(LOG_STRATEGIC_AI, LOG_LOG, "\n");
    LLOG(LOG_STRATEGIC_AI, LOG_LOG, "\t//\n");
    LLOG(LOG_STRATEGIC_AI, LOG_LOG, "\t// FREE_ALL_UNDERCOMMITTED_GOAL\n");
    LLOG(LOG_STRATEGIC_AI, LOG_LOG, "\t//\n\n");
    LLOG(LOG_STRATEGIC_AI, LOG_LOG, "\t//\n");
    for (int32_t c = 0; c < kCategories; ++c) {
        const std::vector<GoalEntry>& list = goalLists[size_t(c)];
        const size_t limit = std::min(list.size(), size_t(std::max(evaluationLimits[size_t(c)], 0)));
        for (size_t i = 0; i < limit; ++i)
            if (list[i].goal->IsUndercommitted()) ReleaseGoal(*list[i].goal);
    }
}

// Sends every squad with uncommitted agents to one goal. An executing goal wins over a better one
// that is not: 30 executing beats 80 waiting. On equal utility the first met stays. If the chosen
// goal has BAD_UTILITY, nobody is sent.
void Scheduler::SendIdleSquads() {
    Goal* best = nullptr;
    Goal* bestExecuting = nullptr;
    for (const std::vector<GoalEntry>& list : goalLists)
        for (const GoalEntry& e : list) {
            Goal* g = e.goal;
            if (!best || g->utility > best->utility) best = g;
            if (g->executing && (!bestExecuting || g->utility > bestExecuting->utility)) bestExecuting = g;
        }
    Goal* target = bestExecuting ? bestExecuting : best;
    if (!target || target->utility == BAD_UTILITY) return;
    for (const std::vector<Squad*>& list : squadLists)
        for (Squad* s : list)
            if (!s->IsAllCommitted()) target->SendSquad(*s);
}

// Folds the category lists one after another into a result of at most n entries. Merging 90, 40
// with 70, 20 for n = 3 gives 90, 70, 40. New goals not yet filed are left out, and n of 0 or less
// gives an empty list.
std::vector<GoalEntry> Scheduler::GetTopGoals(int32_t n) const {
    std::vector<GoalEntry> top;
    if (n <= 0) return top;
    for (const std::vector<GoalEntry>& list : goalLists) {
        // A merge step by step (the lists past their evaluation limits are
        // not in order): on a tie what was collected comes first.
        std::vector<GoalEntry> merged;
        merged.reserve(std::min(top.size() + list.size(), size_t(n)));
        size_t a = 0, b = 0;
        while (merged.size() < size_t(n) && (a < top.size() || b < list.size())) {
            if (b >= list.size() || (a < top.size() && top[a].utility >= list[b].utility))
                merged.push_back(top[a++]);
            else
                merged.push_back(list[b++]);
        }
        top.swap(merged);
    }
    return top;
}

// The pointers are borrowed and come in category order, not by utility across categories; they may
// dangle after the next RateGoals(), which deletes finished goals.
std::vector<Goal*> Scheduler::GetExecutingGoals() const {
    std::vector<Goal*> out;
    for (const std::vector<GoalEntry>& list : goalLists)
        for (const GoalEntry& e : list)
            if (e.goal->executing) out.push_back(e.goal);
    return out;
}
