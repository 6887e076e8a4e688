// Defend and escort fleets.
#include <cmath>
#include <cstdio>

#include "net/AiCmdInfo.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObject.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/SRandom.h"
#include "strategy/AIFleetKinds.h"
#include "strategy/GoalLookups.h"
#include "strategy/StrategicTeam.h"

namespace {

// Runs two kinds of fleet that hold a place or a ship: both wait for a destination, rally there
// until gathered or out of time, and then stay in their defence stage. A defend fleet keeps a list
// of allied stations around the destination, answers hits on them and on its own members, and
// shifts its position in quiet times. An escort fleet has its members guard the target craft.
// Neither Update leads back from defence to idle.
const char* const kDefendStages[3] = {"\nk_DEFEND_IDLE", "\nk_DEFEND_RALLY", "\nk_DEFEND_DEFENSE"};
const char* const kEscortStages[3] = {"\nk_ESCORT_IDLE", "\nk_ESCORT_RALLY", "\nk_ESCORT_DEFENSE"};

// A team counts as its own ally before any lookup. Otherwise the alliance must be mutual, and a
// team that can't be found has no allies.
bool Allied(int32_t a, int32_t b) {
    if (a == b) return true;
    const Team* t = GetTeam(a);
    return t && t->IsMutualAlly(b);
}

}  // namespace

// One object for the whole run, so its link in the registry and the address GetFactory returns
// stay valid. Saved fleets are matched by the name.
AIFleetFactory& DefendFleetFactory() {
    static AIFleetKindFactory<DefendFleet> f("Defend");
    return f;
}
AIFleetFactory& EscortFleetFactory() {
    static AIFleetKindFactory<EscortFleet> f("Escort");
    return f;
}

// ---- defend ----

const AIFleetFactory* DefendFleet::GetFactory() const { return &DefendFleetFactory(); }

void DefendFleet::GetStageName(char* buffer, int32_t length) const {
    CopyStageName(buffer, length, kDefendStages, 3, m_DefendStage);
}

// Rebuilds the list from nothing, so stations that died, changed sides or lie outside a new
// destination's radius drop out. Unless forced, it does this at most once per kStationRefresh,
// since it walks the full craft list.
void DefendFleet::RefreshStations(bool forced) {
    const float now = Now();
    if (!forced && now - m_stationAddTime < kStationRefresh) return;
    m_stationsToDefend.clear();
    // Squared distances are compared in double, which spares a square root for each station.
    const double r2 = double(kStationRadius) * double(kStationRadius);
    for (const Craft* c : Craft::GetCraftList()) {
        if (c->IsDying() || !c->GetCraftClass().m_isStarbase || !Allied(c->GetTeam(), teamID)) continue;
        if (Vector3DistanceSquared(c->GetPosition(), ultimateDestination) <= r2)
            m_stationsToDefend.push_back(c->GetHandle());
    }
    m_stationAddTime = now;
}

void DefendFleet::Update(float seconds) {
    AIFleet::Update(seconds);
    switch (m_DefendStage) {
        case k_DEFEND_IDLE:
            if (destinationSet) {
                m_DefendStage = k_DEFEND_RALLY;
                LogStage("k_DEFEND_RALLY");
                MoveInFormation(ultimateDestination, 2);
                m_rallyStartTime = Now();
            }
            break;
        case k_DEFEND_RALLY:
            // Late or stuck members hold the fleet up for no longer than kRallyTimeout.
            if (AllLiveMembersWithin(ultimateDestination, kGatheringRadius) ||
                Now() - m_rallyStartTime >= kRallyTimeout) {
                AIFleet::SetFormation(0);
                m_DefendStage = k_DEFEND_DEFENSE;
                LogStage("k_DEFEND_DEFENSE");
                m_defensiveLocation = ultimateDestination;
                // Forced, so the list fits this destination from the start of the defence,
                // whatever the last refresh time says.
                RefreshStations(true);
                // Counts the arrival as a move, so the first shift of position waits a full
                // kRepositionInterval.
                m_lastMoveTime = Now();
                CommandLiveMembers(CMD_ATTACK);
            }
            break;
        case k_DEFEND_DEFENSE: {
            RefreshStations(false);
            // A recent hit puts the shift off without restarting the interval, so an overdue one
            // happens as soon as kHitWindow has passed without a hit.
            if (Now() - m_lastMoveTime > kRepositionInterval && !AnyLiveMemberHitWithin(kHitWindow)) {
                Vector3 direction;
                // Each shift draws three numbers for the direction and one for the length. Adding
                // or dropping a draw changes what every later user of this generator gets.
                if (g_syncRandom) {
                    direction = Vector3(g_syncRandom->RandSigned(), g_syncRandom->RandSigned(),
                                        g_syncRandom->RandSigned());
                }
                // A zero vector has no direction to normalize, so the x axis is used. Without a
                // generator the length below is 0 as well, and the fleet goes back to the
                // destination itself.
                if (direction.LengthSquared() > 0.0)
                    NormalizeVector3(direction);
                else
                    direction = Vector3(1.0f, 0.0f, 0.0f);
                const float length = g_syncRandom ? g_syncRandom->RandScaled(kStationRadius) : 0.0f;
                // Measured from the destination, not from the last position, so repeated shifts
                // don't add up and carry the fleet away. A destination of (0, 0, 0), direction (0,
                // 1, 0) and length 300 give (0, 300, 0).
                m_defensiveLocation = ultimateDestination + direction * length;
                // A destination near the edge of the map can put the chosen point outside it.
                GetTerramap().Clamp(m_defensiveLocation, false);
                // Warp is turned off for this move alone, and the fleet's own setting is put back
                // afterwards.
                const bool warp = tryToWarp;
                tryToWarp = false;
                MoveInFormation(m_defensiveLocation, 2);
                tryToWarp = warp;
                m_lastMoveTime = Now();
            }
            // The order is the priority: stations first, then the fleet's ships by class with
            // combat ships last. The first list for which DefendHitShips returns true ends the
            // search for this tick.
            for (const std::vector<uint32_t>* victims :
                 {&m_stationsToDefend, &artilleryShips, &fleetDefenseShips, &nonCombatShips, &scoutShips,
                  &combatShips})
                if (DefendHitShips(shipsInFleet, *victims, kHitWindow, false)) break;
            break;
        }
        default:
            break;
    }
}

bool DefendFleet::Save(FileWriter& w) {
    // The writer takes signed integers, so the handles are converted here and turned back in Load.
    std::vector<int32_t> stations(m_stationsToDefend.begin(), m_stationsToDefend.end());
    return AIFleet::Save(w) && FileWriteInt(w, m_DefendStage, "m_DefendStage") &&
           FileWriteFloat(w, m_rallyStartTime, "m_rallyStartTime") &&
           FileWriteFloat(w, m_lastMoveTime, "m_lastMoveTime") &&
           FileWriteVector(w, m_defensiveLocation, "m_defensiveLocation") &&
           FileWriteFloat(w, m_stationAddTime, "m_stationAddTime") &&
           FileWriteIntVector(w, stations, "m_stationsToDefend");
}

bool DefendFleet::Load(FileReader& r) {
    // The base part comes first in the record, so it must be read first. This kind's own fields
    // are set after every check has passed.
    if (!AIFleet::Load(r)) return false;
    int32_t stage = 0;
    float rally = 0.0f, moved = 0.0f, added = 0.0f;
    Vector3 location;
    std::vector<int32_t> stations;
    if (!FileReadInt(r, stage) || !FileReadFloat(r, rally) || !FileReadFloat(r, moved) ||
        !FileReadVector(r, location) || !FileReadFloat(r, added) || !FileReadIntList(r, stations))
        return false;
    // The stage must be one that Update handles, or the fleet would stand still for good. A NaN
    // time would keep the timers from running out, and the station list is held to kMaxMembers,
    // 2000.
    if (stage < k_DEFEND_IDLE || stage > k_DEFEND_DEFENSE || !std::isfinite(rally) || !std::isfinite(moved) ||
        !std::isfinite(added) || !IsFinite(location) || stations.size() > size_t(kMaxMembers)) {
        LLOG(FLEET_LOG, LOG_WARN, "DefendFleet::Load(): fleet %d: stage %d, times or %d stations refused\n",
             int(fleetID), int(stage), int(stations.size()));
        return false;
    }
    m_DefendStage = stage;
    m_rallyStartTime = rally;
    m_lastMoveTime = moved;
    m_defensiveLocation = location;
    m_stationAddTime = added;
    m_stationsToDefend.assign(stations.begin(), stations.end());
    return true;
}

// ---- escort ----

const AIFleetFactory* EscortFleet::GetFactory() const { return &EscortFleetFactory(); }

void EscortFleet::GetStageName(char* buffer, int32_t length) const {
    CopyStageName(buffer, length, kEscortStages, 3, m_EscortStage);
}

void EscortFleet::Update(float seconds) {
    AIFleet::Update(seconds);
    switch (m_EscortStage) {
        case k_ESCORT_IDLE:
            if (destinationSet) {
                m_EscortStage = k_ESCORT_RALLY;
                LogStage("k_ESCORT_RALLY");
                // Warps to the rally, where a defend fleet uses MoveInFormation.
                WarpInFormation(ultimateDestination, 2);
                m_rallyStartTime = Now();
            }
            break;
        case k_ESCORT_RALLY:
            if (AllLiveMembersWithin(ultimateDestination, kGatheringRadius) ||
                Now() - m_rallyStartTime >= kRallyTimeout) {
                AIFleet::SetFormation(0);
                m_EscortStage = k_ESCORT_DEFENSE;
                LogStage("k_ESCORT_DEFENSE");
                m_defensiveLocation = ultimateDestination;
                m_lastMoveTime = Now();
                // The target may have died during the rally; the members then get no guard command
                // and the stage still changes.
                if (goals::LiveCraft(target)) CommandLiveMembers(CMD_GUARD, target);
            }
            break;
        case k_ESCORT_DEFENSE:
            // Runs each tick but reaches just the members whose command is STOP, so ships that
            // finished another order return to guarding and busy ones are not interrupted.
            if (goals::LiveCraft(target)) CommandStoppedMembers(CMD_GUARD, target);
            break;
        default:
            break;
    }
}

// Load reads these fields by position and without a version test, so a change in their order or
// number breaks existing saves.
bool EscortFleet::Save(FileWriter& w) {
    return AIFleet::Save(w) && FileWriteInt(w, m_EscortStage, "m_EscortStage") &&
           FileWriteFloat(w, m_rallyStartTime, "m_rallyStartTime") &&
           FileWriteFloat(w, m_lastMoveTime, "m_lastMoveTime") &&
           FileWriteVector(w, m_defensiveLocation, "m_defensiveLocation");
}

bool EscortFleet::Load(FileReader& r) {
    if (!AIFleet::Load(r)) return false;
    int32_t stage = 0;
    float rally = 0.0f, moved = 0.0f;
    Vector3 location;
    if (!FileReadInt(r, stage) || !FileReadFloat(r, rally) || !FileReadFloat(r, moved) ||
        !FileReadVector(r, location))
        return false;
    // Refuses a stage Update has no case for, and times or a location that are not finite, before
    // any of this kind's fields are set.
    if (stage < k_ESCORT_IDLE || stage > k_ESCORT_DEFENSE || !std::isfinite(rally) || !std::isfinite(moved) ||
        !IsFinite(location)) {
        LLOG(FLEET_LOG, LOG_WARN, "EscortFleet::Load(): fleet %d: stage %d or times refused\n", int(fleetID),
             int(stage));
        return false;
    }
    m_EscortStage = stage;
    m_rallyStartTime = rally;
    m_lastMoveTime = moved;
    m_defensiveLocation = location;
    return true;
}
