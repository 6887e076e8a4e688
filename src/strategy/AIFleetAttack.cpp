// Attack fleets and strike forces.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "net/AiCmdInfo.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObject.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"
#include "strategy/AIFleetKinds.h"
#include "strategy/Goal.h"
#include "strategy/GoalLookups.h"
#include "strategy/Scheduler.h"
#include "strategy/StrategicTeam.h"
#include "tactical/AITeam.h"
#include "terrain/CargoShip.h"
#include "terrain/Freighter.h"
#include "terrain/MiningStation.h"
#include "terrain/Shipyard.h"

namespace {

// Runs attack fleets through a cycle of stages: idle until a destination is set, a rally at a
// point short of it, the move in, then the attack until the fight has gone quiet. A strike force
// is an attack fleet that also carries a commitment and the value of the goal it serves. New ships
// join the strike forces of their team, and the team's best attack goals, or a point given
// directly, commit those forces. Committing just sets the destination; the rally begins when the
// fleet's next Update runs the stages.
const char* const kAttackStages[4] = {"k_ATTACK_IDLE", "k_ATTACK_RALLY", "k_ATTACK_MOVE_IN",
                                      "k_ATTACK_ATTACK"};

// Never destroyed, as the fleet list.
// The strike-force step looks at this many of the team's best goals.
constexpr int32_t kStrikeForceGoals = 20;

// The constructor and destructor of AIStrikeForceFleet keep this list, in creation order. The
// pointers are not owned here.
std::vector<AIStrikeForceFleet*>& s_strikeForces = *new std::vector<AIStrikeForceFleet*>();

// Cuts the text to fit and ends it with a zero; a null buffer or a length of 0 or less leaves the
// buffer untouched.
void CopyText(char* buffer, int32_t length, const char* text) {
    if (buffer && length > 0) std::snprintf(buffer, size_t(length), "%s", text);
}

// Kind bits of crafts that never join a strike force: a construction rig,
// and the station kinds it refuses.
constexpr uint32_t kConstructionRig = 0x40;
constexpr uint32_t kRefusedStationKinds =
    Starbase::KIND_STARBASE | MiningStation::KIND_MINING_STATION | 0x200000;

bool IsUtilityShip(const Craft& c) {
    return (c.m_kindFlags & (CargoShip::KIND_CARGO_SHIP | kConstructionRig | Freighter::KIND_FREIGHTER)) !=
               0 ||
           c.IsEvolver();
}

}  // namespace

// The local static is built on the first call and stays the same object, so GetFactory and the
// registry refer to one address. The name is what a saved fleet is matched by, so changing it
// orphans existing records.
AIFleetFactory& AttackFleetFactory() {
    static AIFleetKindFactory<AttackFleet> f("Attack");
    return f;
}
AIFleetFactory& StrikeForceFleetFactory() {
    static AIFleetKindFactory<AIStrikeForceFleet> f("AIStrikeForceFleet");
    return f;
}

// ---- attack fleets ----

const AIFleetFactory* AttackFleet::GetFactory() const { return &AttackFleetFactory(); }

void AttackFleet::GetStageName(char* buffer, int32_t length) const {
    // A stage outside the table reads as the idle name instead of indexing past its end.
    const int32_t s = m_attackStage >= 0 && m_attackStage < 4 ? m_attackStage : 0;
    char text[kStageNameSize];
    std::snprintf(text, sizeof text, "\n%s", kAttackStages[s]);
    CopyText(buffer, length, text);
}

// Does the work of entering a stage once; RunStages just tests when to leave it. Entering a stage
// again repeats its commands and restarts its clock.
void AttackFleet::SetStage(int32_t stage) {
    m_attackStage = stage;
    switch (stage) {
        case k_ATTACK_IDLE:
            LogStage("k_ATTACK_IDLE");
            AIFleet::SetFormation(0);
            // Without this the next RunStages would find the old destination still set and rally
            // to it again.
            destinationSet = false;
            break;
        case k_ATTACK_RALLY: {
            LogStage("k_ATTACK_RALLY");
            rallyPoint = ultimateDestination;
            // The first live member in list order decides the side from which the whole fleet
            // approaches; with no live member the rally point stays on the destination.
            for (uint32_t h : shipsInFleet) {
                const GameObject* o = goals::LiveObject(h);
                if (!o) continue;
                Vector3 toward = o->GetPosition() - ultimateDestination;
                // A member on the destination gives no direction: the rally
                // point stays there.
                if (toward.LengthSquared() > 0.0) {
                    NormalizeVector3(toward);
                    // With the destination at (0, 0, 0) and the member anywhere on the positive x
                    // axis, the rally point is (kRallyDistance, 0, 0), even when the member is
                    // already closer than that.
                    rallyPoint = ultimateDestination + toward * kRallyDistance;
                }
                // Leaves the loop even if the member gave no direction, so later members are not
                // tried.
                break;
            }
            WarpInFormation(rallyPoint, 2);
            // Starts the clock by which RunStages gives up waiting for stragglers.
            m_rallyStartTime = Now();
            break;
        }
        case k_ATTACK_MOVE_IN:
            LogStage("k_ATTACK_MOVE_IN");
            MoveInFormation(ultimateDestination, 2);
            break;
        case k_ATTACK_ATTACK:
            LogStage("k_ATTACK_SCOUT");
            // Being unhit is normal just after arrival, so RunStages also measures time from here
            // before it calls the fight over.
            m_attackTime = Now();
            CommandLiveMembers(CMD_ATTACK);
            break;
        default:
            break;
    }
}

// Arrived means that some live member is inside kNearRadius while the share of members beyond
// kFarRadius stays below kFarShare. With no live member it is false.
bool AttackFleet::HasArrived() const {
    const double far2 = double(kFarRadius) * double(kFarRadius);
    const double near2 = double(kNearRadius) * double(kNearRadius);
    const double members = double(shipsInFleet.size());
    int32_t far = 0;
    bool nearOne = false;
    for (uint32_t h : shipsInFleet) {
        const Craft* c = goals::LiveCraft(h);
        if (!c) continue;
        const double d2 = Vector3DistanceSquared(c->GetPosition(), ultimateDestination);
        // The left test comes first so that far grows just for distant members. The share is taken
        // of the whole list, including entries that are no longer live crafts: 3 far ones in a
        // list of 12 give 0.25, which fails if kFarShare is 0.25 or lower.
        if (d2 > far2 && double(++far) / members >= double(kFarShare)) return false;
        if (d2 < near2) nearOne = true;
    }
    return nearOne;
}

// Makes at most one stage change per call, so a new stage is first tested for its end on the next
// Update.
void AttackFleet::RunStages() {
    switch (m_attackStage) {
        case k_ATTACK_IDLE:
            if (destinationSet) SetStage(k_ATTACK_RALLY);
            break;
        case k_ATTACK_RALLY:
            // The timeout lets the fleet go on without a member that is stuck or far behind.
            if (AllLiveMembersWithin(rallyPoint, kRallyDistance + kGatheringSlack) ||
                Now() - m_rallyStartTime >= kRallyTimeout)
                SetStage(k_ATTACK_MOVE_IN);
            break;
        case k_ATTACK_MOVE_IN:
            if (HasArrived()) SetStage(k_ATTACK_ATTACK);
            break;
        case k_ATTACK_ATTACK:
            // Both conditions must hold: a recent hit keeps the fleet attacking however long it
            // has been there, and a fleet nobody shoots at still stays longer than kQuietTime.
            if (!AnyLiveMemberHitWithin(kHitWindow) && Now() - m_attackTime > kQuietTime)
                SetStage(k_ATTACK_IDLE);
            break;
        default:
            break;
    }
}

void AttackFleet::Update(float seconds) {
    // The base goes first because it prunes the members, whose count HasArrived divides by.
    // BeforeStages then lets a strike force settle its commitment before a stage can change.
    AIFleet::Update(seconds);
    BeforeStages();
    RunStages();
}

// The order of the fields is the format: Load reads them back by position, so a new field needs
// the same place in both and a version test in Load.
bool AttackFleet::Save(FileWriter& w) {
    return AIFleet::Save(w) && FileWriteInt(w, m_attackStage, "m_attackStage") &&
           FileWriteFloat(w, m_rallyStartTime, "m_rallyStartTime") &&
           FileWriteFloat(w, m_attackTime, "m_attackTime") && FileWriteVector(w, rallyPoint, "rallyPoint");
}

bool AttackFleet::Load(FileReader& r) {
    if (!AIFleet::Load(r)) return false;
    int32_t stage = 0;
    float rally = 0.0f, attack = 0.0f;
    // Older records hold no rally point; the destination, just read by the base, stands in for it.
    Vector3 point = ultimateDestination;
    if (!FileReadInt(r, stage) || !FileReadFloat(r, rally) || !FileReadFloat(r, attack)) return false;
    if (r.GetVersion() >= kSaveFirstFullGameState && !FileReadVector(r, point)) return false;
    // An unknown stage would match no case in RunStages and leave the fleet stuck. A NaN time
    // would do the same to the timeouts, since each comparison with it is false.
    if (stage < k_ATTACK_IDLE || stage > k_ATTACK_ATTACK || !std::isfinite(rally) || !std::isfinite(attack) ||
        !std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) {
        LLOG(FLEET_LOG, LOG_WARN, "AttackFleet::Load(): fleet %d: stage %d or times refused\n", int(fleetID),
             int(stage));
        return false;
    }
    m_attackStage = stage;
    m_rallyStartTime = rally;
    m_attackTime = attack;
    rallyPoint = point;
    return true;
}

// ---- strike forces ----

const std::vector<AIStrikeForceFleet*>& GetStrikeForceList() { return s_strikeForces; }

// FLT_MIN is the smallest positive normal float, not a negative number, so an uncommitted force
// has a value just above zero.
AIStrikeForceFleet::AIStrikeForceFleet() : committedGoalValue(FLT_MIN) { s_strikeForces.push_back(this); }

AIStrikeForceFleet::~AIStrikeForceFleet() {
    // Takes the fleet out of the list so that later walks over it don't reach a deleted object.
    s_strikeForces.erase(std::remove(s_strikeForces.begin(), s_strikeForces.end(), this),
                         s_strikeForces.end());
}

const AIFleetFactory* AIStrikeForceFleet::GetFactory() const { return &StrikeForceFleetFactory(); }

void AIStrikeForceFleet::GetStageName(char* buffer, int32_t length) const {
    char attack[kStageNameSize];
    AttackFleet::GetStageName(attack, int32_t(sizeof attack));
    char text[2 * kStageNameSize];
    // Gives two lines, such as "\nk_ATTACK_RALLY\nk_STRIKE_FORCE_COMMITTED".
    std::snprintf(text, sizeof text, "%s%s", attack,
                  IsCommitted() ? "\nk_STRIKE_FORCE_COMMITTED" : "\nk_STRIKE_FORCE_IDLE");
    CopyText(buffer, length, text);
}

void AIStrikeForceFleet::Commit(const Vector3& point, float value) {
    // Must come before SetDestination, because entering idle clears destinationSet. The other way
    // round, the force would be committed with nowhere to go and BeforeStages would release it. A
    // force already under way starts over with a new rally.
    SetStage(k_ATTACK_IDLE);
    SetDestination(point.x, point.y, point.z);
    m_strikeForceStage = k_STRIKE_FORCE_COMMITTED;
    committedGoalValue = value;
}

void AIStrikeForceFleet::Uncommit() {
    m_strikeForceStage = k_STRIKE_FORCE_IDLE;
    committedGoalValue = FLT_MIN;
}

void AIStrikeForceFleet::BeforeStages() {
    // Ships that join a committed force leave the flag set, and the formation is renewed once the
    // force is free again.
    if (!IsCommitted() && newShipFlag) {
        AIFleet::SetFormation(1);
        newShipFlag = false;
    }
    // Idle without a destination means that the attack has ended. A fresh Commit is also idle but
    // has its destination set, so it is kept.
    if (m_attackStage == k_ATTACK_IDLE && !destinationSet) Uncommit();
}

bool AIStrikeForceFleet::Save(FileWriter& w) {
    return AttackFleet::Save(w) && FileWriteSection(w, "[AIStrikeForceFleet]") &&
           FileWriteInt(w, m_strikeForceStage, "m_strikeForceStage") &&
           FileWriteFloat(w, committedGoalValue, "committedGoalValue") &&
           FileWriteBool(w, newShipFlag, "newShipFlag");
}

bool AIStrikeForceFleet::Load(FileReader& r) {
    if (!AttackFleet::Load(r)) return false;
    int32_t stage = 0;
    float value = FLT_MIN;
    bool fresh = false;
    if (!FileReadSection(r, "[AIStrikeForceFleet]") || !FileReadInt(r, stage)) return false;
    // A committed force from an older save keeps the FLT_MIN value, so nearly any goal of positive
    // value can redirect it.
    if (r.GetVersion() >= kSaveFirstFullGameState && (!FileReadFloat(r, value) || !FileReadBool(r, fresh)))
        return false;
    if ((stage != k_STRIKE_FORCE_IDLE && stage != k_STRIKE_FORCE_COMMITTED) || !std::isfinite(value)) {
        LLOG(FLEET_LOG, LOG_WARN, "AIStrikeForceFleet::Load(): fleet %d: stage %d refused\n", int(fleetID),
             int(stage));
        return false;
    }
    m_strikeForceStage = stage;
    committedGoalValue = value;
    newShipFlag = fresh;
    return true;
}

void JoinStrikeForce(Craft& craft) {
    if (IsUtilityShip(craft) || craft.GetCraftClass().m_isStarbase ||
        (craft.m_kindFlags & kRefusedStationKinds))
        return;
    const int32_t team = craft.GetTeam();
    AIStrikeForceFleet* force = nullptr;
    // Searches from the newest force back, so ships gather in the latest one with room. If all of
    // the team's forces are full, a new one is made.
    for (auto it = s_strikeForces.rbegin(); it != s_strikeForces.rend(); ++it)
        if ((*it)->teamID == team && int32_t((*it)->shipsInFleet.size()) < AIFleet::kMaxMembers) {
            force = *it;
            break;
        }
    // The force received its orders before this ship joined, so the ship is sent after it on its
    // own.
    if (force && force->IsCommitted())
        craft.SetCommand(AiCmdInfo(CMD_GO_WARP, force->ultimateDestination, 0, false));
    if (!force) force = new AIStrikeForceFleet();
    force->AddShip(craft.GetHandle());
    force->newShipFlag = true;
    craft.SpecialForces = true;
    craft.m_countAgainstBuildTotalEvenInSpecialForces = true;
}

void SendStrikeForces(int32_t team, const Vector3& point) {
    // Works on a copy, so a change to the list while forces are being committed cannot upset the
    // loop.
    const std::vector<AIStrikeForceFleet*> forces = s_strikeForces;
    for (AIStrikeForceFleet* f : forces)
        if (f->teamID == team && !f->IsCommitted()) f->Commit(point, f->committedGoalValue);
}

// Expects the goals best first. Forces go to one goal until their summed power exceeds its minimum
// strength, then to the next. With a minimum of 100 and free forces of 60, 50 and 40, the first
// two take the first goal (110) and the third starts on the second.
void AssignStrikeForcesToGoals(int32_t team, const std::vector<const Goal*>& goals) {
    auto isAttack = [](const Goal* g) {
        // The cast test here is what makes the static_cast in nextGoal valid.
        return g && (g->kind == GOAL_ATTACK_BASE || g->kind == GOAL_ATTACK) && dynamic_cast<const VXGoal*>(g);
    };
    size_t next = 0;
    auto nextGoal = [&]() -> const VXGoal* {
        while (next < goals.size()) {
            const Goal* g = goals[next++];
            if (isAttack(g)) return static_cast<const VXGoal*>(g);
        }
        return nullptr;
    };
    const VXGoal* goal = nextGoal();
    if (!goal) return;
    float sum = 0.0f;
    const std::vector<AIStrikeForceFleet*> forces = s_strikeForces;
    for (AIStrikeForceFleet* f : forces) {
        if (f->teamID != team) continue;
        const float value = float(goal->utility);
        // A committed force changes goal just when the new value times kRetargetFactor exceeds the
        // value it holds. One that stays adds nothing to the sum.
        if (!(f->IsCommitted() && AIStrikeForceFleet::kRetargetFactor * value <= f->committedGoalValue)) {
            f->Commit(goal->position, value);
            sum += f->m_fleetPower;
        }
        if (sum > goal->minimumForce.strength) {
            goal = nextGoal();
            // With no goals left, the remaining forces keep the orders they have.
            if (!goal) return;
            sum = 0.0f;
        }
    }
}

void AssignStrikeForces(AI_Team& team, bool mapUpdated) {
    const StrategicTeam* s = StrategicOf(team);
    // Forces are reassigned just after a map update, and a team without a strategic part is passed
    // over.
    if (!mapUpdated || !s) return;
    std::vector<const Goal*> goals;
    for (const GoalEntry& e : s->scheduler.GetTopGoals(kStrikeForceGoals)) goals.push_back(e.goal);
    if (!goals.empty()) AssignStrikeForcesToGoals(team.TeamID, goals);
}
