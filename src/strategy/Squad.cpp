/*
 * Ties agents to goals in two steps: squads own the agents, and plans score them for one goal and
 * commit them to it. A plan copies the squad's agent list in SetSquad, Evaluate fills in the
 * scores, CommitAgents relies on them, and ReleaseAgents undoes what this plan committed. Plans
 * hold plain pointers, so a single agent must leave its squad through RemoveAgentAt, which clears
 * the plans' entries first. The dirty flag tells IsAllCommitted to look again. When loading, a
 * squad's agents must be read before the plans that refer to them by index.
 */
#include "strategy/Squad.h"

#include <algorithm>

#include "services/File.h"
#include "services/FileReader.h"
#include "strategy/Agent.h"
#include "strategy/Goal.h"
#include "strategy/Scheduler.h"
#include "strategy/StrategicTeam.h"

// ---- squads ----

Squad::~Squad() {
    for (Agent* a : agents) delete a;
}

// The plans are not told: they must be detached beforehand, since their entries would still point
// at the deleted agents.
void Squad::Reset() {
    allCommitted = 0;
    type = 0;
    for (Agent* a : agents) delete a;
    agents.clear();
    matches.clear();
    dirty = true;
}

// Plans already made for this squad get no entry for the newcomer until SetSquad runs on them
// again. A null agent is ignored.
void Squad::AddAgent(Agent* agent) {
    if (!agent) return;
    agents.push_back(agent);
    dirty = true;
}

void Squad::RemoveMatch(Plan* plan) {
    auto it = std::find(matches.begin(), matches.end(), plan);
    if (it != matches.end()) matches.erase(it);
}

int32_t Squad::ComputeType() {
    type = 0;
    for (const Agent* a : agents) type = std::max(type, a->type);
    return type;
}

// Answers from the stored value until dirty is set, so code that changes an agent's commitment
// must set dirty as well. A value given through SetAllCommitted while dirty is set is recomputed
// here.
int32_t Squad::IsAllCommitted() {
    if (!dirty) return allCommitted;
    allCommitted = 1;
    for (const Agent* a : agents)
        if (!a->IsCommitted()) allCommitted = 0;
    dirty = false;
    return allCommitted;
}

// After a removal the returned position holds the following agent, so a loop must not step
// forward. A position out of range changes nothing.
int32_t Squad::RemoveAgentAt(int32_t position, bool deleteAgent) {
    if (position < 0 || position >= GetSize()) return position;
    Agent* agent = agents[size_t(position)];
    // A plan may drop itself from no list here: copy the list first.
    const std::vector<Plan*> plans = matches;
    // Must come before the delete: RemoveAgentEntry hands the agent to the goal to end its
    // commitment.
    for (Plan* p : plans) p->RemoveAgentEntry(agent);
    agents.erase(agents.begin() + position);
    if (deleteAgent) delete agent;
    dirty = true;
    return position;
}

int32_t Squad::RemoveInvalidAgents() {
    int32_t committedRemoved = 0;
    for (int32_t i = 0; i < GetSize();) {
        Agent* a = agents[size_t(i)];
        if (!a->IsInvalid()) {
            ++i;
            continue;
        }
        // Counted before the removal, which deletes the agent.
        if (a->IsCommitted()) ++committedRemoved;
        i = RemoveAgentAt(i, true);
    }
    return committedRemoved;
}

int32_t Squad::IndexOf(const Agent* agent) const {
    for (size_t i = 0; i < agents.size(); ++i)
        if (agents[i] == agent) return int32_t(i);
    return -1;
}

void Squad::DebugPrint(LogSource& channel) const {
    for (const Agent* a : agents)
        if (a->type == VXAgent::kType) static_cast<const VXAgent*>(a)->DebugPrint(channel);
}

// ---- plans ----

void Plan::SetSquad(Squad* s) {
    squad = s;
    // Commitments recorded in the old entries are forgotten without telling the goal, so
    // ReleaseAgents belongs before a change of squad.
    entries.clear();
    if (!s) return;
    for (Agent* a : s->agents) entries.push_back(PlanEntry{BAD_UTILITY, a, false});
}

int32_t Plan::Evaluate() {
    // Scores near BAD_UTILITY: an int32 sum would overflow.
    int64_t sum = 0;
    int64_t counted = 0;
    for (PlanEntry& e : entries) {
        // Without a goal every score is BAD_UTILITY, and so is the plan's value.
        e.score = goal ? goal->ScoreAgent(*e.agent) : BAD_UTILITY;
        // Unusable agents do not lower the mean: scores 10, BAD_UTILITY and 5 give 15 / 2 = 7.
        if (e.score > BAD_UTILITY) {
            sum += e.score;
            ++counted;
        }
    }
    if (counted == 0) {
        value = BAD_UTILITY;
        return value;
    }
    // Integer division truncates toward zero; the mean of int32s is one.
    value = int32_t(sum / counted);
    // The stable sort leaves agents with equal scores in their previous order, so the order of
    // commitment is repeatable.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PlanEntry& a, const PlanEntry& b) { return a.score > b.score; });
    return value;
}

// Needs Evaluate first, because fresh entries hold BAD_UTILITY and are skipped. The goal is asked
// once, before the loop, so all usable free agents join even if the first few would satisfy it.
int16_t Plan::CommitAgents() {
    if (!goal || goal->IsSatisfied() || goal->IsInvalid()) return 0;
    int16_t n = 0;
    for (PlanEntry& e : entries) {
        if (e.score <= BAD_UTILITY || e.agent->IsCommitted()) continue;
        goal->CommitAgent(*e.agent);
        e.committed = true;
        ++n;
    }
    if (n && squad) squad->dirty = true;
    return n;
}

int16_t Plan::ReleaseAgents() {
    int16_t n = 0;
    for (PlanEntry& e : entries) {
        if (!e.committed) continue;
        if (goal) goal->RemoveAgent(*e.agent);
        e.committed = false;
        // With the score gone, the plan cannot commit this agent again before another Evaluate.
        e.score = BAD_UTILITY;
        ++n;
    }
    if (n && squad) squad->dirty = true;
    return n;
}

int32_t Plan::MoveCommittedToSquad(Squad& to) {
    // Collected first, because RemoveAgentAt below erases entries from this plan and would break a
    // loop over them.
    std::vector<Agent*> moving;
    for (PlanEntry& e : entries) {
        if (!e.committed) continue;
        if (goal) goal->RemoveAgent(*e.agent);
        // Cleared here so that RemoveAgentEntry does not take the agent off the goal a second
        // time.
        e.committed = false;
        moving.push_back(e.agent);
    }
    // Leaving the squad drops the agent's entry from this plan too.
    for (Agent* a : moving) {
        if (squad) {
            const int32_t at = squad->IndexOf(a);
            // The false flag keeps the agent alive: its ownership moves to the other squad.
            if (at >= 0) squad->RemoveAgentAt(at, false);
        }
        to.AddAgent(a);
    }
    return int32_t(moving.size());
}

bool Plan::RemoveAgentEntry(const Agent* agent) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->agent != agent) continue;
        if (it->committed && goal) goal->RemoveAgent(*it->agent);
        entries.erase(it);
        return true;
    }
    return false;
}

int32_t Plan::ExecuteGoal() { return goal ? goal->Execute() : 0; }

// ---- records ----

bool Squad::Save(FileWriter& w, const SchedulerRefs& refs) const {
    bool ok = FileWriteSection(w, "[Squad]") && FileWriteInt(w, allCommitted, "allCommitted") &&
              FileWriteInt(w, type, "type") && FileWriteBool(w, dirty, "dirty") &&
              FileWriteInt(w, GetSize(), "numAgents");
    for (const Agent* a : agents) {
        // Only the game's agents are ever made.
        ok = ok && a->type == VXAgent::kType && static_cast<const VXAgent*>(a)->Save(w);
    }
    std::vector<int32_t> plans;
    for (const Plan* p : matches) plans.push_back(refs.IndexOfPlan(p));
    return ok && FileWriteIntVector(w, plans, "matches");
}

bool Squad::Load(FileReader& r, SchedulerRefs& refs) {
    int32_t all = 0, t = 0, n = 0;
    bool d = false;
    if (!(FileReadSection(r, "[Squad]") && FileReadInt(r, all) && FileReadInt(r, t) && FileReadBool(r, d) &&
          FileReadInt(r, n)))
        return false;
    // The agent count is held against the bytes left, so a damaged number cannot start a huge
    // loop.
    if ((all != 0 && all != 1) || t < 0 || t >= 3 || n < 0 || n > r.Remaining()) {
        LLOG(LOG_STRATEGIC_AI, LOG_WARN, "Squad::Load(): committed %d, type %d, %d agents refused\n",
             int(all), int(t), int(n));
        return false;
    }
    allCommitted = all;
    type = t;
    dirty = d;
    for (int32_t i = 0; i < n; ++i) {
        VXAgent* a = new VXAgent();
        // Stored before its record is read: if that fails, the squad already owns the agent and
        // frees it.
        agents.push_back(a);
        if (!a->Load(r)) return false;
        // Plans find agents by position in this list, so squads and agents must be read in the
        // order they were saved.
        refs.agents.push_back(a);
    }
    return LoadMatches(r, refs);
}

bool Squad::LoadMatches(FileReader& r, const SchedulerRefs& refs) {
    std::vector<int32_t> plans;
    if (!FileReadIntList(r, plans)) return false;
    matches.clear();
    for (int32_t i : plans) {
        if (i < 0 || size_t(i) >= refs.plans.size()) {
            LLOG(LOG_STRATEGIC_AI, LOG_WARN, "Squad::Load(): match %d beyond the scheduler's plans\n",
                 int(i));
            return false;
        }
        matches.push_back(refs.plans[size_t(i)]);
    }
    return true;
}

bool Plan::Save(FileWriter& w, const SchedulerRefs& refs) const {
    bool ok = FileWriteSection(w, "[Plan]") && FileWriteInt(w, value, "value") &&
              FileWriteInt(w, refs.IndexOfSquad(squad), "squad") &&
              FileWriteInt(w, refs.IndexOfGoal(goal), "goal") &&
              FileWriteInt(w, int32_t(entries.size()), "numEntries");
    for (const PlanEntry& e : entries)
        ok = ok && FileWriteInt(w, e.score, "score") &&
             FileWriteInt(w, refs.IndexOfAgent(e.agent), "agent") &&
             FileWriteBool(w, e.committed, "committed");
    return ok;
}

bool Plan::Load(FileReader& r, const SchedulerRefs& refs) {
    int32_t v = 0, s = 0, g = 0, n = 0;
    if (!(FileReadSection(r, "[Plan]") && FileReadInt(r, v) && FileReadInt(r, s) && FileReadInt(r, g) &&
          FileReadInt(r, n)))
        return false;
    auto refuse = [](const char* what) {
        LLOG(LOG_STRATEGIC_AI, LOG_WARN, "Plan::Load(): %s; refused\n", what);
        return false;
    };
    // An index of -1 means no squad or no goal.
    if (s < -1 || s >= int32_t(refs.squads.size()) || g < -1 || g >= int32_t(refs.goals.size()))
        return refuse("a squad or goal beyond the scheduler's lists");
    if (n < 0 || n > r.Remaining()) return refuse("an entry count beyond the file");
    // From here on the plan is being overwritten, so a later failure leaves it partly filled.
    value = v;
    squad = s >= 0 ? refs.squads[size_t(s)] : nullptr;
    goal = g >= 0 ? refs.goals[size_t(g)] : nullptr;
    entries.clear();
    for (int32_t i = 0; i < n; ++i) {
        int32_t score = 0, a = 0;
        bool c = false;
        if (!(FileReadInt(r, score) && FileReadInt(r, a) && FileReadBool(r, c))) return false;
        // Also refuses any entry of a plan without a squad.
        if (a < 0 || size_t(a) >= refs.agents.size() || !squad || squad->IndexOf(refs.agents[size_t(a)]) < 0)
            return refuse("an entry whose agent is not the squad's");
        entries.push_back(PlanEntry{score, refs.agents[size_t(a)], c});
    }
    return true;
}
