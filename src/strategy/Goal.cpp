/*
 * Keeps the bookkeeping of goals and the behaviour that goals with a map position share: needs,
 * rating, commitment, execution and save/load. The team's strategic map and profile are looked up
 * by team number at each use, so team and position must be set before a goal is rated. Agents
 * enter through CommitAgent and leave through RemoveAgent, which keep the committed list and force
 * in step. Execute hands the committed craft to one new fleet, and CommitSquad passes later squads
 * to that same fleet. Craft are held by handle and the fleet by id, and both are looked up again
 * because either may be gone.
 */
#include "strategy/Goal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "net/AiCmdInfo.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObject.h"
#include "rules/Terramap.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "strategy/AIFleet.h"
#include "strategy/AIP.h"
#include "strategy/GoalLookups.h"
#include "strategy/Scheduler.h"
#include "strategy/Squad.h"
#include "strategy/StrategicMap.h"
#include "strategy/StrategicTeam.h"
#include "tactical/CraftProcess.h"
#include "terrain/CargoShip.h"
#include "terrain/Freighter.h"
#include "terrain/MiningStation.h"
#include "terrain/Shipyard.h"

namespace {

// Kind bit that CanUseObject refuses along with the kinds named by their classes.
constexpr uint32_t kConstructionRigKind = 0x40;

// Indexed by GoalKind, so the order must follow the enum. Code 6 has a name here although MakeGoal
// builds nothing for it.
const char* const kTypeNames[GOAL_KINDS] = {"NULL",   "ATTACK_BASE", "ATTACK",   "DEFEND",
                                            "ESCORT", "EXPLORE",     "RESOURCE", "PLANET_CAPTURE"};

// Kind 0 clears the assignment. A handle without a live craft is passed over, so callers need not
// test it first.
void SetAssignment(uint32_t unit, int32_t kind) {
    if (Craft* c = goals::LiveCraft(unit)) c->m_strategicAssignment = kind;
}

bool WriteRefs(FileWriter& w, const std::vector<int32_t>& indexes, const char* key) {
    return FileWriteIntVector(w, indexes, key);
}

// Accepts the list only if every index lies in 0..limit-1, so the caller can index the scheduler's
// list directly. With limit 3, {0, 2} passes while {3} or {-1} fails; after a failure the list may
// hold refused values and must not be used.
bool ReadRefs(FileReader& r, std::vector<int32_t>& indexes, size_t limit) {
    if (!FileReadIntList(r, indexes)) return false;
    for (int32_t i : indexes)
        if (i < 0 || size_t(i) >= limit) return false;
    return true;
}

}  // namespace

// ---- what a goal reads ----

void GoalTerms::Read(const StrategicMap& map, const Vector3& p) {
    // All terms come from the same point, so one rating never mixes positions.
    De = map.GetEnemyBaseDistance(p);
    Dh = map.GetOwnBaseDistance(p);
    Bown = map.GetOwnBases(p);
    Ben = map.GetEnemyBases(p);
    Th = map.GetThreat(p);
    Hv = map.GetHostileValue(p);
    Hp = map.GetHostilePresence(p);
    Dt = map.GetDeath(p);
    Rs = map.GetResources(p);
    Fr = map.IsExplorationFrontier(p);
    Ex = map.GetExplorationCount(p);
}

// ---- Goal ----

void Goal::Reset() {
    // The committed list is merely emptied here; the agents' own committed flags are not cleared,
    // which is RemoveAgent's work.
    kind = GOAL_NULL;
    category = 0;
    utility = BAD_UTILITY;
    keep = 1;
    marker = invalid = executeUnsatisfied = false;
    maximumForce.Reset();
    minimumForce.Reset();
    committedForce.Reset();
    matches.clear();
    committedAgents.clear();
    team = -1;
    spare[0] = spare[1] = 0;
    executing = limitSkipped = false;
}

// Agents and matches are copied as pointers: afterwards both goals name the same ones, and no
// agent's flag changes.
void Goal::CopyFrom(const Goal& o) {
    kind = o.kind;
    team = o.team;
    category = o.category;
    utility = o.utility;
    keep = o.keep;
    marker = o.marker;
    invalid = o.invalid;
    executeUnsatisfied = o.executeUnsatisfied;
    executing = o.executing;
    limitSkipped = o.limitSkipped;
    maximumForce.CopyFrom(o.maximumForce);
    minimumForce.CopyFrom(o.minimumForce);
    committedForce.CopyFrom(o.committedForce);
    matches = o.matches;
    committedAgents = o.committedAgents;
}

// Undoes CommitAgent. Membership is tested first so that a foreign agent's strength is never taken
// off this goal's force. Erasing moves later agents down one place, so positions returned earlier
// by CommitAgent may no longer hold.
Agent* Goal::RemoveAgent(Agent& agent) {
    auto it = std::find(committedAgents.begin(), committedAgents.end(), &agent);
    if (it == committedAgents.end()) return nullptr;
    agent.SetCommitted(false);
    committedForce.RemoveAgent(agent);
    committedAgents.erase(it);
    return &agent;
}

// Codes outside the table give "NULL", so the result is a printable string for any number.
const char* Goal::TypeName(int32_t k) { return k >= 0 && k < GOAL_KINDS ? kTypeNames[k] : "NULL"; }

void Goal::GetTypeName(char (&out)[kNameSize]) const { std::snprintf(out, kNameSize, "%s", TypeName(kind)); }

// Drops one entry at most: a plan added twice stays matched once.
void Goal::RemoveMatch(Plan* plan) {
    auto it = std::find(matches.begin(), matches.end(), plan);
    if (it != matches.end()) matches.erase(it);
}

// Does not look for the agent in the list first, so committing the same one twice would count its
// force twice.
int32_t Goal::CommitAgent(Agent& agent) {
    agent.SetCommitted(true);
    committedForce.AddAgent(agent);
    committedAgents.push_back(&agent);
    return int32_t(committedAgents.size()) - 1;
}

// Pointers become indexes before anything is written, because addresses mean nothing in a later
// session. The order of the fields is the format: Load reads them in the same sequence, so a new
// field needs the same place in both.
bool Goal::Save(FileWriter& w, const SchedulerRefs& refs) const {
    std::vector<int32_t> agents, plans;
    for (const Agent* a : committedAgents) agents.push_back(refs.IndexOfAgent(a));
    for (const Plan* p : matches) plans.push_back(refs.IndexOfPlan(p));
    return FileWriteInt(w, kind, "kind") && FileWriteInt(w, category, "category") &&
           FileWriteInt(w, utility, "utility") && FileWriteInt(w, keep, "keep") &&
           FileWriteBool(w, marker, "marker") && FileWriteBool(w, invalid, "invalid") &&
           FileWriteBool(w, executeUnsatisfied, "executeUnsatisfied") && maximumForce.Save(w) &&
           minimumForce.Save(w) && committedForce.Save(w) && FileWriteInt(w, team, "team") &&
           FileWriteBool(w, executing, "executing") && FileWriteBool(w, limitSkipped, "limitSkipped") &&
           WriteRefs(w, agents, "committedAgents") && WriteRefs(w, plans, "matches");
}

// Reads into locals and assigns them after the last check, so a refused record leaves these fields
// as they were. The goal must already be of the right kind, since the stored kind is compared and
// not taken over.
bool Goal::Load(FileReader& r, const SchedulerRefs& refs) {
    int32_t k = 0, c = 0, u = 0, kp = 0, t = 0;
    bool m = false, inv = false, unsat = false, exe = false, skipped = false;
    Squad_Strength maxF, minF, comF;
    std::vector<int32_t> agents, plans;
    if (!(FileReadInt(r, k) && FileReadInt(r, c) && FileReadInt(r, u) && FileReadInt(r, kp) &&
          FileReadBool(r, m) && FileReadBool(r, inv) && FileReadBool(r, unsat) && maxF.Load(r) &&
          minF.Load(r) && comF.Load(r) && FileReadInt(r, t) && FileReadBool(r, exe) &&
          FileReadBool(r, skipped)))
        return false;
    // The scheduler's agents and plans must be in place before its goals are loaded, as the
    // indexes are checked against those lists.
    if (!ReadRefs(r, agents, refs.agents.size()) || !ReadRefs(r, plans, refs.plans.size())) {
        LLOG(LOG_STRATEGIC_AI, LOG_WARN, "Goal::Load(): an agent or a match beyond the scheduler's lists\n");
        return false;
    }
    // Category must be 1..3, keep 0 or 1 and team 0..8, so a goal still at its defaults (category
    // 0, team -1) is refused.
    if (k != kind || c < 1 || c > 3 || (kp != 0 && kp != 1) || t < 0 || t >= 9) {
        LLOG(LOG_STRATEGIC_AI, LOG_WARN, "Goal::Load(): kind %d, category %d, keep %d, team %d refused\n",
             int(k), int(c), int(kp), int(t));
        return false;
    }
    category = c;
    utility = u;
    keep = kp;
    marker = m;
    invalid = inv;
    executeUnsatisfied = unsat;
    maximumForce.CopyFrom(maxF);
    minimumForce.CopyFrom(minF);
    committedForce.CopyFrom(comF);
    team = int16_t(t);
    executing = exe;
    limitSkipped = skipped;
    committedAgents.clear();
    // Linked directly and not through CommitAgent, which would add each agent's strength to a
    // committed force already read whole from the record.
    for (int32_t i : agents) committedAgents.push_back(refs.agents[size_t(i)]);
    matches.clear();
    for (int32_t i : plans) matches.push_back(refs.plans[size_t(i)]);
    return true;
}

// ---- VXGoal ----

VXGoal::VXGoal() { Reset(); }

const StrategicMap* VXGoal::Map() const { return StrategicMap::Of(team); }
const AIP* VXGoal::Profile() const { return ProfileOf(team); }

Agent* VXGoal::RemoveAgent(Agent& agent) {
    // Tested before the base does so again, because a craft committed to another goal must keep
    // its assignment.
    if (std::find(committedAgents.begin(), committedAgents.end(), &agent) == committedAgents.end())
        return nullptr;
    if (agent.type == VXAgent::kType) SetAssignment(static_cast<VXAgent&>(agent).unit, 0);
    return Goal::RemoveAgent(agent);
}

void VXGoal::SetNeeds() {
    const StrategicMap* map = Map();
    const AIP* p = Profile();
    // Without a map or a profile the earlier needs stay in force.
    if (!map || !p) return;
    minimumForce.strength = float(double(map->GetThreat(position)) * p->v.max_matching_force_ratio);
}

// Stores the rating as well as returning it. For example, Hp 2 at priority 50, De 3 at modifier
// -10 and Dh 1 at modifier -5 give 100 - 30 - 5 = 65; as Dh is 1, a perimeter priority of 20 makes
// it 85.
int32_t VXGoal::ComputeUtility() {
    const StrategicMap* map = Map();
    const AIP* p = Profile();
    if (!map || !p) return utility = BAD_UTILITY;
    const AIPFlatData& v = p->v;
    GoalTerms t;
    t.Read(*map, position);
    double u = t.Hp * double(v.attack_troops_priority) +
               (double(t.De) * double(v.distance_from_enemy_priority_modifier) +
                double(t.Dh) * double(v.distance_from_home_priority_modifier));
    int32_t result = goals::ToUtility(u);
    // BAD_UTILITY is kept out of the addition, since a bonus on top would turn the mark into an
    // ordinary number. The sum is converted again because the bonus may push it out of range.
    if (result != BAD_UTILITY && t.Dh == 1) result = goals::ToUtility(double(result) + v.perimeter_priority);
    return utility = result;
}

bool VXGoal::CanUseObject(const GameObject& o) const {
    constexpr uint32_t kRefused = CargoShip::KIND_CARGO_SHIP | MiningStation::KIND_MINING_STATION |
                                  Starbase::KIND_STARBASE | Freighter::KIND_FREIGHTER | kConstructionRigKind;
    if (o.m_kindFlags & kRefused) return false;
    if (o.m_aiOrdered) return false;
    if (const CraftProcess* process = o.GetCraftProcess(); process && process->QueueManagerPtr) return false;
    // The object's own refusal (object slot 9) is false for every class here.
    return true;
}

// The type must be checked before the cast, which is valid for a VXAgent alone.
bool VXGoal::CanUseAgent(const Agent& agent) const {
    if (agent.type != VXAgent::kType) return false;
    const Craft* c = goals::LiveCraft(static_cast<const VXAgent&>(agent).unit);
    return c && CanUseObject(*c);
}

// Utility plus weighted distance plus 1: utility 1000, distance 300 and modifier -2 give 1000 -
// 600 + 1 = 401. A negative modifier therefore favours near craft. Scoring is not a plain read,
// because ComputeUtility runs for each usable agent and may change the stored utility.
int32_t VXGoal::ScoreAgent(const Agent& agent) {
    if (agent.type != VXAgent::kType) return BAD_UTILITY;
    const Craft* c = goals::LiveCraft(static_cast<const VXAgent&>(agent).unit);
    if (!c || !CanUseObject(*c)) return BAD_UTILITY;
    const AIP* p = Profile();
    const double modifier = p ? p->v.distance_from_goal_match_modifier : 0.0;
    const Vector3 at = c->GetPosition();
    // The sum of the axis distances, not the straight line: an offset of (30, 0, 40) counts as 70,
    // not 50.
    const float L =
        std::fabs(at.x - position.x) + std::fabs(at.y - position.y) + std::fabs(at.z - position.z);
    const int32_t distance = goals::ToUtility(double(L) * modifier);
    if (distance == BAD_UTILITY) return BAD_UTILITY;
    // A BAD utility is not tested: it scores very low but usable.
    const int32_t u = ComputeUtility();
    return goals::ToUtility(double(u) + (double(distance) + 1.0));
}

// Once the target is gone, position stays at the last place it was followed to.
void VXGoal::FollowTarget() {
    if (const Craft* c = goals::LiveCraft(target)) position = c->GetPosition();
}

// The flag sticks: hostile presence that returns later does not make the goal valid again by
// itself.
bool VXGoal::IsInvalid() {
    if (invalid) return true;
    const StrategicMap* map = Map();
    if (!map || map->GetHostilePresence(position) <= 0.0) invalid = true;
    return invalid;
}

int32_t VXGoal::Execute() {
    if (!IsSatisfied() && !MayExecuteUnsatisfied()) return kGoalNotExecuted;
    // Asked for once, after the force test: the explore goal draws a random number here, and a
    // further call would give another point.
    Vector3 point = GetTargetPoint();
    // Goal centres may lie past the map's far edges.
    GetTerramap().Clamp(point, false);
    fleetId = CreateFleet();
    // No fleet of the kind: nothing done, the agents stay committed.
    if (fleetId < 0) return kGoalNotExecuted;
    AIFleet* fleet = AIFleet::FindByID(fleetId);
    for (const Agent* a : committedAgents) {
        if (a->type != VXAgent::kType) continue;
        const uint32_t unit = static_cast<const VXAgent*>(a)->unit;
        // An agent whose craft died after commitment gets no place in the fleet but stays in the
        // committed list.
        if (!goals::LiveCraft(unit)) continue;
        if (fleet) fleet->AddShip(unit);
        SetAssignment(unit, kind);
    }
    if (fleet) fleet->SetDestination(point.x, point.y, point.z);
    // From here on CommitSquad adds new craft to the fleet as well as to the goal.
    executing = true;
    // Asked after the fleet has its orders, so a goal that has just turned invalid still launches
    // and the result tells the caller.
    return IsInvalid() ? kGoalExecutedInvalid : kGoalExecuted;
}

// Returns how many agents were committed, which may be fewer than the squad holds: other agent
// types and craft no longer alive are passed over.
int32_t VXGoal::CommitSquad(Squad& squad) {
    int32_t n = 0;
    for (Agent* a : squad.agents) {
        if (a->type != VXAgent::kType) continue;
        const uint32_t unit = static_cast<VXAgent*>(a)->unit;
        if (!goals::LiveCraft(unit)) continue;
        CommitAgent(*a);
        ++n;
        // A finished fleet is deleted: the id is looked up each time.
        if (executing && fleetId >= 0)
            if (AIFleet* fleet = AIFleet::FindByID(fleetId)) {
                fleet->AddShip(unit);
                SetAssignment(unit, kind);
            }
    }
    squad.SetAllCommitted(1);
    return n;
}

// Orders the craft to position itself, not to GetTargetPoint's answer, and neither commits them
// nor adds them to a fleet.
void VXGoal::SendSquad(Squad& squad) {
    for (Agent* a : squad.agents) {
        if (a->type != VXAgent::kType) continue;
        if (GameObject* o = goals::LiveObject(static_cast<VXAgent*>(a)->unit))
            o->SetCommand(AiCmdInfo(CMD_GO_WARP, position, 0, false));
    }
}

// Row and column print as 0 when the team has no map.
void VXGoal::DebugPrint(LogSource& channel) const {
    int32_t row = 0, column = 0;
    if (const StrategicMap* map = Map()) goals::CellOf(map->Threat().g, position, row, column);
    const double needed = minimumForce.strength, current = committedForce.strength;
    if (utility > BAD_UTILITY)
        LLOG(channel, LOG_LOG,
             "\n    Goal %x: raw=%11d (%s),\t(x=%4.0f,y=%4.0f,z=%4.0f),\t(R=%3d,C=%3d)\n\t\tSTRENGTH NEEDED: "
             "%g "
             "CURRENT STR: %g\n",
             unsigned(uintptr_t(this)), int(utility), TypeName(kind), double(position.x), double(position.y),
             double(position.z), int(row), int(column), needed, current);
    else
        LLOG(channel, LOG_LOG,
             "\n    Goal %x: raw=BAD_UTILITY (%s),\t(x=%4.0f,y=%4.0f,z=%4.0f),\t(R=%3d,C=%3d)\n\t\tSTRENGTH "
             "NEEDED: %g CURRENT STR: %g\n",
             unsigned(uintptr_t(this)), TypeName(kind), double(position.x), double(position.y),
             double(position.z), int(row), int(column), needed, current);
    if (!committedAgents.empty()) LLOG(channel, LOG_LOG, "    Committed Agents:\n");
}

// The fleet is written by id, so the link holds after loading only if the fleets come back with
// the same ids.
bool VXGoal::Save(FileWriter& w, const SchedulerRefs& refs) const {
    return FileWriteSection(w, "[Goal]") && Goal::Save(w, refs) &&
           FileWriteFloats(w, weights, int32_t(sizeof weights), "weights") &&
           FileWriteVector(w, position, "position") && FileWriteHexLong(w, target, "target") &&
           FileWriteInt(w, fleetId, "fleetId");
}

// The base record is already taken over when the fields after it are read, so a goal whose load
// returns false must be discarded.
bool VXGoal::Load(FileReader& r, const SchedulerRefs& refs) {
    float wts[3] = {};
    Vector3 p;
    uint32_t t = 0;
    int32_t fleet = -1;
    if (!FileReadSection(r, "[Goal]") || !Goal::Load(r, refs)) return false;
    if (!(FileReadFloats(r, wts, int32_t(sizeof wts)) && FileReadVector(r, p) && FileReadHexLong(r, t) &&
          FileReadInt(r, fleet)))
        return false;
    // A NaN or infinite position would spread into every distance and score. Fleet -1 is accepted
    // because it means no fleet yet.
    if (!std::isfinite(wts[0]) || !std::isfinite(wts[1]) || !std::isfinite(wts[2]) || !Vector3IsFinite(p) ||
        fleet < -1) {
        LLOG(LOG_STRATEGIC_AI, LOG_WARN, "Goal::Load(): a %s goal's weights, position or fleet refused\n",
             TypeName(kind));
        return false;
    }
    std::memcpy(weights, wts, sizeof weights);
    position = p;
    target = t;
    fleetId = fleet;
    return true;
}
