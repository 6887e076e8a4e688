/*
 * Keeps one strategic record for an AI team, reached through team.strategic, and drives it from
 * set-up through each strategy cycle to saving, loading and debug drawing. UpdateStrategicMap must
 * run before StrategicCycle in a tick, because it raises the mapUpdated flag that StrategicCycle
 * consumes and hands to the strike-force step. StrategicCycle then passes goals, squads and
 * matches through the scheduler, with the heavier steps held to the cycles that IsRecomputeDue
 * allows. SimpleTargeting is a separate path that uses no goals: it sends ships at one picked
 * target, or idle ships to a random point. Both paths share m_forceRecompute and the strategic
 * map's results.
 */
#include "strategy/StrategicTeam.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/LConfigValue.h"
#include "net/AiCmdInfo.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/WeaponSystem.h"
#include "render/FontSets.h"
#include "render/Quarn3D_Font.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "scene/Quarn3D_Camera.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/GameClock.h"
#include "services/SRandom.h"
#include "services/WorldSave.h"
#include "strategy/AIFleetKinds.h"
#include "strategy/AIBaseBuilding.h"
#include "strategy/AIP.h"
#include "strategy/AIP_Manager.h"
#include "strategy/GoalKinds.h"
#include "tactical/AI.h"
#include "tactical/AITeam.h"
#include "tactical/CraftProcess.h"
#include "tactical/PathPlanner.h"
#include "terrain/CargoShip.h"
#include "terrain/Freighter.h"

LogSource LOG_STRATEGIC_AI("LOG_STRATEGIC_AI");
LogSource LOG_STRATEGIC_AI_DETAILED("LOG_STRATEGIC_AI_DETAILED");
LogSource LOG_STRATEGIC_AI_ALL("LOG_STRATEGIC_AI_ALL");
LogSource AI_MAP_LOG("AI_MAP_LOG");
LogSource AiGfxGrid("AiGfxGrid");
LogSource Strategy_LOG("Strategy_LOG");
LogSource FLEET_LOG("FLEET_LOG");

LCONFIG_DEFINE_FLOAT(cfg_palisadeAINoTarget, 5.0f, true);

namespace {

// Seconds within which a detection, or a shot, still counts.
constexpr float kDetectionWindow = 90.0f;
constexpr float kRecentFire = 15.0f;
constexpr int32_t kRandomPointTries = 100;

// Gives -1 when there is no session or no setup, so a comparison with a real game type fails
// instead of reading through null.
int32_t GameTypeNow() {
    Transport* t = Transport::GetSessionTransport();
    const GameSetup* setup = t ? t->GetGameSetup() : nullptr;
    return setup ? setup->GetGameType() : -1;
}

int32_t StrategyCycle() {
    const AI* ai = GetGlobalAI();
    return ai ? ai->GetStrategyCycle() : 0;
}

bool ListsUnits(int32_t team) {
    const Team* t = GetTeam(team);
    return t && !t->GetCraftList().empty();
}

// IsCraft must be tested first, since the static cast is only valid for a craft.
bool IsStarbase(const GameObject& o) {
    return o.IsCraft() && static_cast<const Craft&>(o).GetCraftClass().m_isStarbase;
}

// A team outside 0 to 31 gives an empty mask, so visibility tests against it fail; shifting by
// such a number would be undefined.
uint32_t TeamBit(int32_t team) { return team >= 0 && team < 32 ? 1u << team : 0u; }

// Turns a stored handle into a usable craft, or null if it finds nothing, finds an entity that is
// not a craft, or finds a craft that is dying. The kind flag guards the downcast.
Craft* LiveCraft(uint32_t handle) {
    Entity* e = GetEntityPointerManager().Lookup(handle);
    if (!e || !(e->m_kindFlags & Entity::KIND_CRAFT)) return nullptr;
    Craft* c = static_cast<Craft*>(e);
    return c->IsDying() ? nullptr : c;
}

bool Live(const GameObject& o) { return !o.IsDead() && !o.IsDying(); }

// Returns 0 for an object without a weapon system or without a positive range. AttackSimpleTarget
// then falls back on its fixed minimum distance.
float WeaponRange(const GameObject& o) {
    const WeaponSystem* w = static_cast<const WeaponSystem*>(o.GetSystem(SYSTEM_WEAPONS));
    return w && w->m_maxRangeNonSpecial > 0.0f ? w->m_maxRangeNonSpecial : 0.0f;
}

// The enemy units the team saw at its strategic map's last update.
int32_t VisibleEnemyCount(const AI_Team& team) {
    const StrategicTeam* s = StrategicOf(team);
    return s && s->map ? s->map->GetVisibleHostileCount() : 0;
}

void Banner(const char* title, int32_t team) {
    LLOG(LOG_STRATEGIC_AI, LOG_LOG, "//\n");
    LLOG(LOG_STRATEGIC_AI, LOG_LOG, "//\n");
    LLOG(LOG_STRATEGIC_AI, LOG_LOG, "// %s -- Round %d, Team %d\n", title, int(StrategyCycle()), int(team));
    LLOG(LOG_STRATEGIC_AI, LOG_LOG, "//\n");
    LLOG(LOG_STRATEGIC_AI, LOG_LOG, "//\n\n");
}

}  // namespace

// The timer starts at its limit, so the first SimpleTargeting call fails the "below the limit"
// test and sends idle ships out before any target is picked.
StrategicTeam::StrategicTeam() : targetingTimer(cfg_palisadeAINoTarget) {}
StrategicTeam::~StrategicTeam() = default;

StrategicTeam* StrategicOf(AI_Team& team) { return static_cast<StrategicTeam*>(team.strategic); }
const StrategicTeam* StrategicOf(const AI_Team& team) {
    return static_cast<const StrategicTeam*>(team.strategic);
}

// Null if any link is missing: the AI, the team's slot, its record or the profile. The record
// keeps ownership, so the pointer must not be kept past CloseStrategicTeam.
const AIP* ProfileOf(int32_t team) {
    const AI* ai = GetGlobalAI();
    const AI_Team* slot = ai ? ai->GetTeam(team) : nullptr;
    const StrategicTeam* s = slot ? StrategicOf(*slot) : nullptr;
    return s ? s->profile.get() : nullptr;
}

// ---- set-up and release ----

void InitStrategicTeam(AI_Team& team) {
    // Releases any earlier record first, so a repeated set-up does not leak one.
    CloseStrategicTeam(team);
    StrategicTeam* s = new StrategicTeam();
    // Attached before its parts are built, because later steps such as CreateExploreGoals receive
    // only the team and have to find the record through it.
    team.strategic = s;
    // 4. The team's own profile, from the default file.
    s->profile = std::make_unique<AIP>(1);
    // 5. The strategic map for this team from "strategic_AI_config.txt".
    s->map = std::make_unique<StrategicMap>(&team);
    // 6. The strategy system.
    s->strategies = std::make_unique<StrategySystem>();
    // 7. The base-building planner.
    s->baseBuilding = std::make_unique<AI_Base_Building>();
    // 8. The scheduler learns its team number.
    s->scheduler.SetTeam(int16_t(team.TeamID));
    s->profile->v.last_strategy_unitcycles = 0;
    // 9. One exploration goal per goal-grid cell.
    CreateExploreGoals(team);
    for (int32_t k = 0; k < RESOURCE_KINDS; ++k) s->resourceWeights[k] = s->resourceCounters[k] = 0;
}

void CloseStrategicTeam(AI_Team& team) {
    StrategicTeam* s = StrategicOf(team);
    if (!s) return;
    // The profile first; then the strategic map; then the strategy system
    // and the base building; the scheduler last (with the record).
    s->profile.reset();
    s->map.reset();
    s->strategies.reset();
    s->baseBuilding.reset();
    delete s;
    // Clearing the pointer makes StrategicOf return null from now on and turns a second close into
    // a no-op.
    team.strategic = nullptr;
}

// ---- the schedule ----

bool RecomputeDueAt(int32_t cycle, int32_t units, int32_t nextCycle, int32_t period, int32_t team,
                    bool forced) {
    // These two conditions outrank a forced request: nothing is recomputed in cycle 0 or for a
    // team without units.
    if (cycle == 0 || units <= 0) return false;
    if (forced) return true;
    // Also keeps the remainder below from dividing by zero.
    if (period <= 0) period = AIP::kFallbackPeriod;
    // The remainder spreads teams over different cycles. With period 10, team 3 is due at 13, 23,
    // 33. If a forced run happens at 17, the next allowed cycle is 27, so 23 is skipped and the
    // team is back on its slot at 33. The team number must be below the period for its slot to
    // come up.
    return cycle >= nextCycle && cycle % period == team;
}

// Only reads state. UpdateStrategicMap and StrategicCycle each ask it, and a forced request can
// serve both because StrategicCycle takes its answer before clearing the flag and moving
// m_nextRecomputeCycle.
bool IsRecomputeDue(const AI_Team& team) {
    const AI* ai = GetGlobalAI();
    const StrategicTeam* s = StrategicOf(team);
    if (!ai || !s) return false;
    const int32_t period = s->profile ? s->profile->GetRecomputePeriod() : AIP::kFallbackPeriod;
    return RecomputeDueAt(ai->GetStrategyCycle(), ai->GetTeamCraftCount(team.TeamID), s->m_nextRecomputeCycle,
                          period, team.TeamID, team.m_forceRecompute);
}

void UpdateStrategicMap(AI_Team& team) {
    StrategicTeam* s = StrategicOf(team);
    // AI control and the enabled flag are not required here, only logged below, so a due team with
    // units gets a fresh map even if StrategicCycle then stops early for it.
    if (!s || !s->map || !ListsUnits(team.TeamID) || !IsRecomputeDue(team)) return;
    LLOG(LOG_STRATEGIC_AI, LOG_LOG, "\tTeam = %d\n", int(team.TeamID));
    if (team.AIControlled) LLOG(LOG_STRATEGIC_AI, LOG_LOG, "\t(AI controlled)\n");
    if (team.Enabled) LLOG(LOG_STRATEGIC_AI, LOG_LOG, "\t(Enabled)\n");
    // Read and cleared by the next StrategicCycle, which passes it to AssignStrikeForces.
    s->mapUpdated = true;
    if (!s->map) return;
    s->map->Prepare();
    s->map->Update();
}

void StrategicCycle(AI_Team& team) {
    StrategicTeam* s = StrategicOf(team);
    if (!s) return;
    // The flag is cleared first, but the strike-force step below acts on
    // whether this tick's map update ran.
    const bool mapUpdated = s->mapUpdated;
    s->mapUpdated = false;
    // Alliances (type 3, not a random map): a team that kept hitting this
    // team's ships or hit its stations becomes an enemy. The AI manager
    // gives type 3 the simple targeting, so this step does not run there.
    if (GameTypeNow() == 3 && team.AIControlled) {
        if (Team* own = GetTeam(team.TeamID)) {
            // Starts at 1, so team 0 is never turned into an enemy here; PickSimpleTarget leaves
            // team 0 out as well.
            for (int32_t other = 1; other < kTeamTableSize; ++other) {
                if (other == team.TeamID) continue;
                // The third attack on ships or the first on a station is enough. The counters are
                // not reset here, so while they stand the relation is set again on each pass.
                if (own->allyShipAttacks[other] > 2 || own->allyStationAttacks[other] >= 1)
                    own->SetRelation(other, 0);
            }
        }
    }
    // Leaves a forced recompute pending, unlike the exit below, so it can still take effect once
    // the team has a named profile.
    if (!s->profile || s->profile->GetName() == AIP::kNoName) return;
    if (!ListsUnits(team.TeamID) || !team.AIControlled || !team.Enabled) {
        // Drops the request, so one made while the team could not act does not fire when it is
        // enabled later.
        team.m_forceRecompute = false;
        return;
    }
    // 5. The profile's build step.
    s->profile->RunBuildStep(team);
    GenerateGoals(team);
    // Taken once and reused, so the two scheduler blocks around AssignStrikeForces either both run
    // or both stay out.
    const bool due = IsRecomputeDue(team);
    if (due) {
        Banner("PROCESS SQUAD CHANGES", team.TeamID);
        // Squads are brought up to date before goals are ranked, and both come before matches are
        // sorted and processed further down. Keep this order, since each step works on the
        // scheduler state left by the one before.
        s->scheduler.ProcessSquadChanges();
        LLOG(LOG_STRATEGIC_AI, LOG_LOG, "// PROCESS GOAL CHANGES -- Round %d, Team %d\n",
             int(StrategyCycle()), int(team.TeamID));
        s->scheduler.PrioritizeGoals();
    }
    // Runs on every pass that gets this far, due or not, and sits between ranking the goals and
    // sorting the matches. It needs the saved copy of the flag because the member has already been
    // cleared.
    AssignStrikeForces(team, mapUpdated);
    if (due) {
        LLOG(LOG_STRATEGIC_AI, LOG_LOG, "// SORT MATCHES -- Round %d, Team %d\n", int(StrategyCycle()),
             int(team.TeamID));
        s->scheduler.SortMatches();
        LLOG(LOG_STRATEGIC_AI, LOG_LOG, "// PROCESS MATCHES -- Round %d, Team %d\n", int(StrategyCycle()),
             int(team.TeamID));
        s->scheduler.ProcessMatches();
        team.m_forceRecompute = false;
        // The counter wraps to 0 past the largest int: the next cycle stops there.
        const int64_t next = int64_t(StrategyCycle()) + s->profile->GetRecomputePeriod();
        // The sum is made in 64 bits so it cannot overflow: cycle 2147483640 plus period 10 gives
        // 2147483650, which is stored as 2147483647.
        s->m_nextRecomputeCycle = next > INT32_MAX ? INT32_MAX : int32_t(next);
    }
}

// ---- agents ----

void AddUnitAgent(AI_Team& team, uint32_t handle) {
    StrategicTeam* s = StrategicOf(team);
    const Craft* c = LiveCraft(handle);
    if (!s || !c) return;
    const CraftClass& k = c->GetCraftClass();
    constexpr uint32_t kConstructionRig = 0x40;
    constexpr uint32_t kNoAgent = kConstructionRig | Freighter::KIND_FREIGHTER | CargoShip::KIND_CARGO_SHIP;
    // Support ships, escorted classes, starbases, construction rigs, freighters and cargo ships
    // get no agent, so the scheduler never receives them from here.
    if (k.m_shipClass == SHIPCLASS_SUPPORT || k.m_escortMe || k.m_isStarbase || (c->m_kindFlags & kNoAgent))
        return;
    // A loaded game's agents are the saved ones.
    if (s->scheduler.HoldsUnit(handle)) return;
    // Each unit enters as a squad of one. The unit is set before the agent joins the squad, and
    // the squad is complete before the scheduler gets it; nothing here frees either object
    // afterwards.
    VXAgent* agent = new VXAgent();
    agent->team = int16_t(team.TeamID);
    agent->SetUnit(handle);
    Squad* squad = new Squad();
    squad->AddAgent(agent);
    s->scheduler.AddSquad(squad);
}

// Takes no team because Scheduler::AddPair is called on the class itself, not on one team's
// scheduler.
void AddSchedulerPair(int32_t a, int32_t b) { Scheduler::AddPair(a, b); }

// ---- the simple targeting ----

void SimpleTargeting(AI_Team& team, float dt) {
    StrategicTeam* s = StrategicOf(team);
    if (!s) return;
    if (!team.AIControlled || !team.Enabled) {
        team.m_forceRecompute = false;
        return;
    }
    // The timer adds up time in which enemies are counted as visible but none qualifies as a
    // target. With a limit of 5 and dt of 1, five failed picks bring it to 5 and the sixth call
    // sends idle ships away instead. The count comes from the last map update, while the pick
    // looks at the objects as they are now, so the two can disagree.
    if (VisibleEnemyCount(team) > 0 && s->targetingTimer < cfg_palisadeAINoTarget) {
        if (GameObject* target = PickSimpleTarget(team)) {
            AttackSimpleTarget(team, *target);
            s->targetingTimer = 0.0f;
        } else {
            s->targetingTimer += dt;
        }
        return;
    }
    // The result is not used: the timer restarts even if no free point was found, so the next
    // attempt at targeting begins at once.
    SendIdleShipsToRandomPoint(team);
    s->targetingTimer = 0.0f;
}

// Makes one pass that tracks two minima: the lowest hull among objects that recently shot one of
// this team's live craft, and the lowest hull among all candidates. A shooter wins even if a
// weaker candidate exists. Equal health keeps the one met first, and null means nothing passed the
// filters. Objects that are not craft can be picked too.
GameObject* PickSimpleTarget(const AI_Team& team) {
    const int32_t own = team.TeamID;
    const uint32_t bit = TeamBit(own);
    const Team* record = GetTeam(own);
    const float now = GameClockGetTime();
    GameObject* hitter = nullptr;
    GameObject* weakest = nullptr;
    float hitterHealth = 100000000.0f, weakestHealth = 100000000.0f;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        const int32_t t = o->GetTeam();
        if (!Live(*o) || t == 0 || t == own || IsStarbase(*o)) continue;
        // Alliance is checked in both forms, and either one spares the object. Without a team
        // record no object is spared on this ground.
        if (record && (record->IsAllyOf(t) || record->IsMutualAlly(t))) continue;
        // The seen bit alone is not enough: the next test also wants a recent sighting time.
        if (!(o->seen & bit)) continue;
        // Game time, not the transport's clock: the same on every machine.
        if (own < 0 || own >= 9 || o->m_lastSeenTime[own] + kDetectionWindow < now) continue;
        // Having been seen earlier does not suffice for a fully cloaked object: its current
        // visibility bit must be set for this team.
        if (o->IsFullyCloaked() && !(o->isVisible & bit)) continue;
        const float health = o->GetHullHealth();
        if (o->HasShotWithin(kRecentFire)) {
            // The victim must still be a live craft of this team. An object that has just
            // destroyed its victim therefore competes only on weakness.
            const Craft* victim = LiveCraft(o->WhoIShot);
            if (victim && victim->GetTeam() == own && health < hitterHealth) {
                hitter = o;
                hitterHealth = health;
            }
        }
        if (health < weakestHealth) {
            weakest = o;
            weakestHealth = health;
        }
    }
    return hitter ? hitter : weakest;
}

void AttackSimpleTarget(const AI_Team& team, GameObject& target) {
    const Vector3 at = target.GetPosition();
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        if (!Live(*o) || o->GetTeam() != team.TeamID || IsStarbase(*o)) continue;
        const int32_t what = o->GetCurrentCommand().what;
        // A ship already in a fight keeps its present target if that is a live craft other than a
        // starbase. One shooting at a starbase, or whose target is gone, is redirected to the new
        // target.
        if (what == CMD_ATTACK || o->HasShotWithin(kRecentFire)) {
            const CraftProcess* p = o->GetCraftProcess();
            const Craft* current = p ? LiveCraft(p->GetTargetHandle()) : nullptr;
            if (current && !current->GetCraftClass().m_isStarbase) continue;
        }
        const float r = WeaponRange(*o);
        // Range 600 gives the floor of 2000, range 1500 gives 3000. Because the floor is above
        // zero, the division by distance below cannot hit zero.
        const float near = std::fmax(2.0f * r, 2000.0f);
        const Vector3 from = o->GetPosition();
        const Vector3 toTarget = at - from;
        const float distance = float(toTarget.Length());
        // A ship that is far away but already under a warp order takes the other branch and gets
        // the attack order, not a second warp.
        if (distance > near && what != CMD_GO_WARP && what != CMD_GO_WARP_SINGLE) {
            // Stops short of the target on the straight line from the ship. With range 1500 and
            // distance 9000 the factor is 2250 / 9000 = 0.25, so the point lies 2250 before the
            // target. With range 0 it is the target's own position.
            const Vector3 point = at - toTarget * ((1.5f * r) / distance);
            o->SetCommand(AiCmdInfo(CMD_GO_WARP_SINGLE, point, 0, false));
        } else {
            o->SetCommand(AiCmdInfo(CMD_ATTACK, &target, 0, false));
        }
    }
}

bool SendIdleShipsToRandomPoint(const AI_Team& team, Vector3* chosen) {
    // Without the shared generator nothing is ordered; another random source would not stay in
    // step between machines.
    if (!g_syncRandom) return false;
    PathPlanner* planner = GetPathPlanner();
    const Terramap& box = GetTerramap();
    const float buffer = MAP_EDGE_BUFFER, epsilon = MAP_EDGE_EPSILON;
    const float h = box.playMaxY - box.playMinY;
    Vector3 point;
    bool found = false;
    for (int32_t i = 0; i < kRandomPointTries && !found; ++i) {
        // Each try draws x, then z, then y. That order and the number of tries are part of the
        // lockstep sequence, so changing either changes later draws from the same generator. The
        // edge buffer is taken off both sides of the play area.
        point.x = box.playMinX + buffer +
                  g_syncRandom->RandScaled(box.playMaxX - box.playMinX - (2.0f * buffer + epsilon));
        point.z = box.playMinZ + buffer +
                  g_syncRandom->RandScaled(box.playMaxZ - box.playMinZ - (2.0f * buffer + epsilon));
        // Keeps the height around the middle of the play area: with a minimum of 0 and a height of
        // 400, the base is 100 and the random part is scaled by 200.
        point.y = box.playMinY + 0.25f * h + g_syncRandom->RandScaled(0.5f * h);
        // Without a planner no point is ever accepted, so all tries are used up and the function
        // returns false.
        found = planner && planner->IsPointFree(point);
    }
    if (!found) return false;
    // Written only on success; on failure the caller's vector keeps its old value.
    if (chosen) *chosen = point;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        // Only ships standing under a stop order and not recently firing are moved, and they all
        // get the same point. The point is drawn before anyone checks whether such a ship exists,
        // so the generator advances either way.
        if (!Live(*o) || o->GetTeam() != team.TeamID || IsStarbase(*o) || o->HasShotWithin(kRecentFire) ||
            o->GetCurrentCommand().what != CMD_STOP)
            continue;
        o->SetCommand(AiCmdInfo(CMD_GO_WARP_SINGLE, point, 0, false));
    }
    return true;
}

// ---- the profile ----

void SwitchTeamProfile(AI_Team& team, const char* name) {
    StrategicTeam* s = StrategicOf(team);
    AIP_Manager* manager = GetAIPManager();
    if (!s || !s->profile || !name) return;
    // Names match regardless of case. Asking for the profile already in use changes nothing, and
    // since this comes before the manager test it gives no warning either.
    if (strcasecmp(s->profile->GetName().c_str(), name) == 0) return;
    if (!manager) {
        LLOG(AIPLOG, LOG_WARN, "Couldn't find AIP %s.\n", name);
        return;
    }
    manager->SwitchTeamProfile(*s->profile, name);
}

bool IsCurrentTeamProfile(const AI_Team& team, const char* name) {
    const StrategicTeam* s = StrategicOf(team);
    return s && s->profile && name && strcasecmp(s->profile->GetName().c_str(), name) == 0;
}

// LoadTeamProfile reads these fields back in exactly this order, so a field added or moved here
// must be changed there too, with a version check for older saves.
bool SaveTeamProfile(AI_Team& team, FileWriter& w) {
    StrategicTeam* s = StrategicOf(team);
    if (!s || !s->profile) return false;
    bool ok = s->profile->Save(w);
    // The loaded game goes on as the saved one: the same list, the same
    // schedule and the same search timer.
    char list[AIP::kNameSize] = {};
    // The zero-filled buffer gives the write a fixed size with defined bytes after the name; a
    // longer name is cut to fit with its terminator.
    std::snprintf(list, sizeof list, "%s", s->profile->GetBuildListName().c_str());
    // The write stands left of the && so it still runs after an earlier failure. The scheduler and
    // planner below are the other way round and are skipped once anything has failed.
    ok = FileWriteString(w, list, AIP::kNameSize, "BuildListAIP") && ok;
    ok = FileWriteBool(w, team.m_forceRecompute, "m_forceRecompute") && ok;
    ok = FileWriteInt(w, s->m_nextRecomputeCycle, "m_nextRecomputeCycle") && ok;
    ok = FileWriteFloat(w, s->targetingTimer, "targetingTimer") && ok;
    // The map's grids, counts and points: what the lookups answer until
    // the next update.
    ok = FileWriteBool(w, s->map != nullptr, "hasStrategicMap") && ok;
    // The flag written just before tells the loader whether this block follows.
    if (s->map) ok = s->map->Save(w) && ok;
    // The goals, squads and matches: a loaded game's agents are the saved
    // ones.
    ok = ok && s->scheduler.Save(w);
    // The base-building planner: its bases and blocked spots.
    ok = ok && s->baseBuilding && s->baseBuilding->Save(w);
    return ok;
}

bool LoadTeamProfile(AI_Team& team, FileReader& r) {
    StrategicTeam* s = StrategicOf(team);
    if (!s || !s->profile) return false;
    if (!s->profile->Load(r)) return false;
    // Older saves carry no list name, so the profile's own name is used for them.
    std::string listName = s->profile->GetName();
    if (r.GetVersion() >= kSaveFirstFullGameState) {
        char list[AIP::kNameSize] = {};
        bool force = false;
        int32_t next = 0;
        float timer = 0.0f;
        bool hasMap = false;
        // These values wait in locals and reach the team only after every later block has been
        // read. The profile, map, scheduler and planner load in place, so a false result can leave
        // those already changed.
        if (!FileReadString(r, list, AIP::kNameSize) || !FileReadBool(r, force) || !FileReadInt(r, next) ||
            !FileReadFloat(r, timer) || !FileReadBool(r, hasMap))
            return false;
        // The stored bytes may fill the whole buffer, so a terminator is forced before it is used
        // as a string.
        list[AIP::kNameSize - 1] = '\0';
        // Negative infinity, for one, would stay below the limit however much dt is added, and the
        // random move would not come while enemies remain visible without a target.
        if (!std::isfinite(timer)) {
            LLOG(AIPLOG, LOG_WARN, "AI_Team::Load(): team %d's targeting timer is not finite; refused\n",
                 int(team.TeamID));
            return false;
        }
        // A save that holds a map needs a map here to read it, otherwise the following blocks
        // would be read from the wrong place.
        if (hasMap && (!s->map || !s->map->Load(r))) {
            LLOG(AI_MAP_LOG, LOG_WARN, "AI_Team::Load(): team %d's strategic map can't be read; refused\n",
                 int(team.TeamID));
            return false;
        }
        if (!s->scheduler.Load(r)) {
            LLOG(LOG_STRATEGIC_AI, LOG_WARN, "AI_Team::Load(): team %d's scheduler can't be read; refused\n",
                 int(team.TeamID));
            return false;
        }
        if (!s->baseBuilding || !s->baseBuilding->Load(r)) {
            LLOG(AIPLOG, LOG_WARN, "AI_Team::Load(): team %d's base building can't be read; refused\n",
                 int(team.TeamID));
            return false;
        }
        listName = list;
        team.m_forceRecompute = force;
        s->m_nextRecomputeCycle = next;
        s->targetingTimer = timer;
    }
    // The list comes from the manager's profile of that name (a name of a
    // scanned file only); a name without a profile keeps the list in use.
    if (const AIP_Manager* manager = GetAIPManager())
        if (const AIP* source = manager->Find(listName.c_str()); source && source->HasBuildList())
            s->profile->ShareBuildListOf(*source);
    return true;
}

// ---- resource weights ----

void ComputeResourceWeights(AI_Team& team) {
    StrategicTeam* s = StrategicOf(team);
    if (!s) return;
    // Cleared before the profile test, so a team without a profile reports 0 rather than old
    // weights.
    for (int32_t& w : s->resourceWeights) w = 0;
    if (!s->profile) return;
    const AIPFlatData& v = s->profile->v;
    // A designer's tendency of any size gives a weight an int holds.
    auto weight = [](double tendency) {
        // A tendency of 0.5 gives 127.5, which is cut to 127.
        const double w = tendency * 255.0;
        // The negated comparison also catches NaN, which becomes 0. Converting an out-of-range
        // double to int is undefined, so both ends are clamped before the cast.
        if (!(w > -2147483648.0)) return w != w ? 0 : INT32_MIN;
        return w >= 2147483647.0 ? INT32_MAX : int32_t(w);
    };
    s->resourceWeights[RESOURCE_VERIDIUM] = weight(v.resource_veridium_tendency);
    s->resourceWeights[RESOURCE_AUREX] = weight(v.resource_aurex_tendency);
    s->resourceWeights[RESOURCE_METAL] = weight(v.resource_metal_tendency);
    // With a build list, the classes of the entries from the current line
    // to two lines after it are built ahead of need.
    if (const AIP* p = s->profile.get(); p && p->HasBuildList()) {
        const int32_t from = p->m_buildEntryIndex < 0 ? 0 : p->m_buildEntryIndex;
        for (int32_t i = from; i <= from + 2; ++i)
            if (const AIPBuildEntry* e = p->GetBuildListEntry(i); e && e->m_class)
                GameObjectClass::BuildRuntimeClassByName(e->m_class->GetOdfName());
    }
}

// An unknown kind or a missing record reads as 0. The counter getter does the same, and the setter
// ignores such a call.
int32_t GetResourceWeight(const AI_Team& team, int32_t kind) {
    const StrategicTeam* s = StrategicOf(team);
    return s && kind >= 0 && kind < RESOURCE_KINDS ? s->resourceWeights[kind] : 0;
}

int32_t GetResourceCounter(const AI_Team& team, int32_t kind) {
    const StrategicTeam* s = StrategicOf(team);
    return s && kind >= 0 && kind < RESOURCE_KINDS ? s->resourceCounters[kind] : 0;
}

void SetResourceCounter(AI_Team& team, int32_t kind, int32_t value) {
    StrategicTeam* s = StrategicOf(team);
    if (s && kind >= 0 && kind < RESOURCE_KINDS) s->resourceCounters[kind] = value;
}

// ---- debug (presentation: reads only) ----

void DrawTeamDebugInfo(const AI_Team& team) {
    FontHandle* handle = FindFontHandle("default");
    Quarn3D_Font* font = handle ? handle->font : nullptr;
    if (!font) return;
    const StrategicTeam* s = StrategicOf(team);
    const float step = font->GetLineHeight();
    float y = 20.0f;
    // Prints at a fixed column and moves y down one line height, so the order of calls is the
    // order on screen.
    auto line = [&](const char* text) {
        font->Print(Vector2(1000.0f, y), "%s", text);
        y += step;
    };
    char text[640];
    font->m_textColor = Quarn3D_Color{1.0f, 1.0f, 1.0f};
    font->m_textAlpha = 1.0f;
    std::snprintf(text, sizeof text, "Elapsed Time: %g", double(GameClockGetTime()));
    line(text);
    std::snprintf(text, sizeof text, "Strategic AI Cycle: %d", int(StrategyCycle()));
    line(text);
    std::snprintf(text, sizeof text, "m_nextRecomputeCycle: %d", s ? int(s->m_nextRecomputeCycle) : 0);
    line(text);
    if (const Team* record = GetTeam(team.TeamID))
        font->m_textColor = Quarn3D_Color{record->color.x, record->color.y, record->color.z};
    std::snprintf(text, sizeof text, "AI DEBUG TEAM %d", int(team.TeamID));
    line(text);
    const AIP* profile = s ? s->profile.get() : nullptr;
    // Without a profile only the general lines and the team title appear.
    if (!profile) return;
    profile->DrawDebugInfo(team);
    std::snprintf(text, sizeof text, "AIP: %s", profile->GetName().c_str());
    line(text);
    std::snprintf(text, sizeof text, "BUILD LIST AIP: %s", profile->GetBuildListName().c_str());
    line(text);
    std::snprintf(text, sizeof text, "Tech Level: %i", int(profile->v.m_currentTechLevel));
    line(text);
    if (profile->m_lastAskedToBuild.empty()) return;
    std::snprintf(text, sizeof text, "   Last Asked to Build: %s", profile->m_lastAskedToBuild.c_str());
    line(text);
    std::snprintf(text, sizeof text, "   From List Line: %d", int(profile->m_lastAskedLine));
    line(text);
    static const char* const kReasons[] = {
        "   CONSTRUCTING",         "   NOT ENOUGH CREW",       "   NOT ENOUGH OFFICERS",
        "   NOT ENOUGH VERIDIUM",  "   NOT ENOUGH AUREX",      "   NOT ENOUGH METAL",
        "   NOT ENOUGH BIOMATTER", "   NO PRODUCER AVAILABLE", "   TECHNOLOGY NOT AVAILABLE"};
    const int32_t reason = profile->m_lastReason;
    // The code is used as an index into the table above, so the table's order and the bound of 9
    // must change together with the reason codes.
    line(reason >= 0 && reason < 9 ? kReasons[reason] : "   UNKNOWN REASON CANT BUILD");
}

// Mode 1 draws goals and needs a camera; modes 2 to 4 draw from the strategic map and need no
// camera. Other values draw nothing.
void DrawTeamDebugView(const AI_Team& team, int32_t mode, Quarn3D_Camera* camera) {
    if (mode == 1) {
        if (camera) DrawGoals(team, *camera);
        return;
    }
    const StrategicTeam* s = StrategicOf(team);
    const StrategicMap* map = s ? s->map.get() : nullptr;
    if (!map) return;
    if (mode == 2) map->DrawExplorationMap();
    if (mode == 3) map->DrawThreatMap();
    if (mode == 4) map->DrawDeathMap();
}

void DrawGoalMark(Quarn3D_Camera& camera, const Vector3& at, float size, int32_t code) {
    // Written as a negation so NaN is refused along with zero and negative sizes. DrawGoals relies
    // on this when it subtracts 75 from a small radius.
    if (!(size > 0.0f)) return;
    const uint32_t colour = code == 64 ? 0xff00ff00u : 0xffffff00u;
    constexpr int32_t kSegments = 24;
    Vector3 previous(at.x + size, at.y, at.z);
    for (int32_t i = 1; i <= kSegments; ++i) {
        // Walks a flat circle in the x-z plane in steps of 15 degrees. At i = 6 the angle is a
        // quarter turn, so the point is at z + size; at i = 24 the ring closes on its start.
        const double a = 6.283185307179586 * double(i) / double(kSegments);
        const Vector3 next(at.x + size * float(std::cos(a)), at.y, at.z + size * float(std::sin(a)));
        camera.DrawLine3D(previous, next, colour, nullptr, true);
        previous = next;
    }
}

void DrawGoals(const AI_Team& team, Quarn3D_Camera& camera) {
    const StrategicTeam* s = StrategicOf(team);
    if (!s) return;
    // Copies of the lists; the mark stands at the goal's position, since an
    // exploration goal's target point draws from the lockstep generator.
    for (const GoalEntry& e : s->scheduler.GetTopGoals(cfg_AI_SHOW_GOALS_COUNT)) {
        // Goals of another type give null here and are left out, as in the second loop.
        const VXGoal* g = dynamic_cast<const VXGoal*>(e.goal);
        if (g && g->utility != BAD_UTILITY)
            DrawGoalMark(camera, g->position, g->GetDisplayRadius() - 75.0f, 32);
    }
    // The view itself is the debug switch: the executing goals again, at
    // their full radius.
    for (const Goal* goal : s->scheduler.GetExecutingGoals())
        if (const VXGoal* g = dynamic_cast<const VXGoal*>(goal))
            DrawGoalMark(camera, g->position, g->GetDisplayRadius(), 64);
}
