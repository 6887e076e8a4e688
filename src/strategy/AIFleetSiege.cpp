// Planet-capture and siege fleets: one layout, two stage machines.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/LConfigValue.h"
#include "net/AiCmdInfo.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObject.h"
#include "object/ShipSystem.h"
#include "rules/Team.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "strategy/AIFleetKinds.h"
#include "strategy/GoalLookups.h"
#include "strategy/StrategicTeam.h"
#include "tactical/CraftProcess.h"

// Runs the fleets that break into a defended place: they rally short of the destination, attack
// the enemy's armed starbases around it one after another, then move in and send a ship to dock
// with a planet. The base class holds the breach list, the docking ship and the wanted planet,
// while each derived class has its own SetStage, Update and CaptureStep. Update changes stage
// through SetStage, so an entry action runs once per change. The breach list is measured from
// m_rallyLocation, so the rally stage has to come before the breach.
float cfg_PLANET_CAPTURE_DISTANCE = 1000.0f;

namespace {

// The 1000.0 stands both here and in the variable's initialiser; change the two together.
const LConfigValue::Registrar s_planetCaptureDistance("cfg_PLANET_CAPTURE_DISTANCE",
                                                      "Source/Ai/Strategic/Fleets",
                                                      &cfg_PLANET_CAPTURE_DISTANCE, 1000.0f, true);

const char* const kSiegeStages[6] = {"\nk_SIEGE_IDLE",   "\nk_SIEGE_RALLY",   "\nk_SIEGE_BREACH",
                                     "\nk_SIEGE_ATTACK", "\nk_SIEGE_DEFENSE", "\nk_SIEGE_RETREAT"};

// A team counts as its own ally. When the first team cannot be found, it is allied with no team
// but itself.
bool Allied(int32_t a, int32_t b) {
    if (a == b) return true;
    const Team* t = GetTeam(a);
    return t && t->IsMutualAlly(b);
}

// The repair ship's and the trader's unit processes start no command they
// are given: sent to dock, such a member would never orbit, and the fleet
// would order it again for good.
bool TakesDockOrders(const Craft& c) {
    const char* process = c.GetClass().m_aiName;
    return std::strcmp(process, "RepairShipProcess") != 0 && std::strcmp(process, "TraderProcess") != 0;
}

// Not the opposite of Allied: for two different teams, both answers are false when the first one
// cannot be found.
bool MutualEnemies(int32_t a, int32_t b) {
    if (a == b) return false;
    const Team* t = GetTeam(a);
    return t && t->IsMutualEnemy(b);
}

// A planet the capture goals may take: a sun is neither goal nor target.
bool CapturablePlanet(const Craft& c, int32_t team) {
    // Only an alliance rules a planet out by its owner, so one held by a team that is neither ally
    // nor enemy qualifies as well.
    return !c.IsDying() && c.IsPlanet() && !c.IsLensFlareSource() && !Allied(team, c.GetTeam());
}

}  // namespace

AIFleetFactory& PlanetCaptureFleetFactory() {
    static AIFleetKindFactory<PlanetCaptureFleet> f("PlanetCapture");
    return f;
}
AIFleetFactory& SiegeFleetFactory() {
    static AIFleetKindFactory<SiegeFleet> f("Siege");
    return f;
}

// ---- the shared layout ----

void SiegeLayoutFleet::GetStageName(char* buffer, int32_t length) const {
    CopyStageName(buffer, length, kSiegeStages, 6, m_siegeStage);
}

// The first live member alone sets the direction, wherever the others are. With the destination at
// the origin and that member at (5000, 0, 0), the rally point is (1400, 0, 0). A member only 500
// away gives the same point, which then lies behind it.
bool SiegeLayoutFleet::ComputeRallyLocation(Vector3& out) const {
    for (uint32_t h : shipsInFleet) {
        const GameObject* o = goals::LiveObject(h);
        if (!o) continue;
        // The length test that follows is a negated greater-than, so a NaN length is turned away
        // along with a zero one.
        Vector3 direction = o->GetPosition() - ultimateDestination;
        // A first member on the destination gives no direction.
        if (!(direction.LengthSquared() > 1e-6)) return false;
        NormalizeVector3(direction);
        out = ultimateDestination + direction * kRallyDistance;
        return IsFinite(out);
    }
    return false;
}

// Rebuilds the list of starbases in the way. Unforced calls do nothing until 30 has passed since
// the last rebuild, so the update may call this every time; stage entry and a used-up list force
// it.
void SiegeLayoutFleet::RefreshBreachTargets(bool forced) {
    const float now = Now();
    if (!forced && now - m_breachCheckTime < kBreachRefresh) return;
    m_breachTargets.clear();
    const double r2 = double(kBreachRadius) * double(kBreachRadius);
    for (const Craft* c : Craft::GetCraftList()) {
        // Starbases without a weapons system are passed over, as are those of teams that are not
        // mutual enemies.
        if (c->IsDying() || !c->GetCraftClass().m_isStarbase || !MutualEnemies(teamID, c->GetTeam()) ||
            !c->GetSystem(SYSTEM_WEAPONS))
            continue;
        const double fromRally = Vector3DistanceSquared(c->GetPosition(), m_rallyLocation);
        // A starbase must lie within 1800 of both the rally point and the destination. With the
        // two 1400 apart, one halfway is 700 from each and is taken, while one 500 beyond the
        // destination is 1900 from the rally point and is left out.
        if (fromRally > r2 || Vector3DistanceSquared(c->GetPosition(), ultimateDestination) > r2) continue;
        BreachTarget t;
        t.m_turretID = c->GetHandle();
        t.m_distanceFromRally = float(std::sqrt(fromRally));
        m_breachTargets.push_back(t);
    }
    // Equal distances go by handle, the same on every machine.
    std::sort(m_breachTargets.begin(), m_breachTargets.end(),
              [](const BreachTarget& a, const BreachTarget& b) {
                  if (a.m_distanceFromRally != b.m_distanceFromRally)
                      return a.m_distanceFromRally < b.m_distanceFromRally;
                  return a.m_turretID < b.m_turretID;
              });
    // The index, the spotter and the orders flag belong to the old list and must be reset with it.
    // A flag left set would keep the new first turret from being attacked. It also means that each
    // rebuild leads to fresh attack orders.
    m_targetTurretIndex = 0;
    m_chumpWeSentToSpot = 0;
    m_breachOrdersGiven = false;
    m_breachCheckTime = now;
}

// The result points at the fleet's own list, not at a copy, so use it within the update and do not
// keep it.
const std::vector<uint32_t>* SiegeLayoutFleet::AttackingGroup() const {
    if (!artilleryShips.empty()) return &artilleryShips;
    if (!combatShips.empty()) return &combatShips;
    return nullptr;
}

void SiegeLayoutFleet::OrderBreach(const std::vector<uint32_t>& group, uint32_t turret) {
    GameObject* target = goals::LiveObject(turret);
    if (!target) return;
    // Working on a copy keeps the loop valid even if giving a command changes the fleet's list,
    // which the group refers to.
    const std::vector<uint32_t> list = group;
    for (uint32_t h : list) {
        if (h == m_chumpWeSentToSpot) continue;
        if (Craft* c = goals::LiveCraft(h)) c->SetCommand(AiCmdInfo(CMD_ATTACK, target, 0, false));
    }
}

// Takes one step per call: rebuild a used-up list, order the attack on a live turret, or move past
// a dead one. With two turrets, the index goes from 0 to 1 to 2 as they fall; at 2 the call forces
// a rebuild, and if that finds nothing the breach stage sees an empty list on its next update and
// moves on to the attack.
void SiegeLayoutFleet::AttackCurrentTurret(const std::vector<uint32_t>& group) {
    if (m_breachTargets.empty() || group.empty()) return;
    if (m_targetTurretIndex < 0 || m_targetTurretIndex >= int32_t(m_breachTargets.size())) {
        RefreshBreachTargets(true);
        return;
    }
    const uint32_t turret = m_breachTargets[size_t(m_targetTurretIndex)].m_turretID;
    if (goals::LiveCraft(turret)) {
        // The order goes out once per turret and rebuild, not on every update. A ship that joins
        // the group afterwards is ordered at the next rebuild or the next turret.
        if (m_breachOrdersGiven) return;
        OrderBreach(group, turret);
        m_breachOrdersGiven = true;
        return;
    }
    // Gone (someone else may have destroyed it): the next one.
    ++m_targetTurretIndex;
    m_chumpWeSentToSpot = 0;
    // Clearing the flag lets the next call send the group against the new turret.
    m_breachOrdersGiven = false;
}

// The responders are a copy of the combat ships, so taking the docking ship out here does not take
// it out of the fleet's list.
void SiegeLayoutFleet::RespondToAttacks() {
    // The docking ship in orbit of the planet stays out of the response:
    // called off for a single cycle, the planet's capture starts over.
    std::vector<uint32_t> responders = combatShips;
    const Craft* docking = goals::LiveCraft(m_orbitingShip);
    const CraftProcess* process = docking ? docking->GetCraftProcess() : nullptr;
    if (process && process->IsOrbitingTarget(goals::LiveCraft(m_planetWeWant)))
        responders.erase(std::remove(responders.begin(), responders.end(), m_orbitingShip), responders.end());
    // The order of the lists is the order of priority, artillery first. The first call that
    // returns true ends the search, so hits on scouts are looked at only when the other four lists
    // brought no response.
    for (const std::vector<uint32_t>* victims :
         {&artilleryShips, &fleetDefenseShips, &nonCombatShips, &combatShips, &scoutShips})
        if (DefendHitShips(responders, *victims, kHitWindow, false)) break;
}

// Does not store the stage; each SetStage has done so before calling.
void SiegeLayoutFleet::EnterSharedStage(int32_t stage) {
    switch (stage) {
        case k_SIEGE_BREACH:
            LogStage("k_SIEGE_BREACH");
            // Forced, because the rally point may just have changed and a list built less than 30
            // ago would be measured from the old one.
            RefreshBreachTargets(true);
            break;
        case k_SIEGE_DEFENSE:
            LogStage("k_SIEGE_DEFENSE");
            break;
        case k_SIEGE_RETREAT:
            LogStage("k_SIEGE_RETREAT");
            break;
        default:
            break;
    }
}

// The breach work goes on during the attack: an armed starbase that turns up in range is found by
// a later rebuild and attacked. Ships under fire are answered whether or not any turret is left,
// and the capture step runs only while a planet is wanted.
void SiegeLayoutFleet::UpdateAttackStage() {
    RefreshBreachTargets(false);
    const std::vector<uint32_t>* group = AttackingGroup();
    if (!m_breachTargets.empty() && group) AttackCurrentTurret(*group);
    RespondToAttacks();
    if (m_planetWeWant) CaptureStep();
}

// A planet our own team has taken counts as allied, so a successful capture clears the wish here
// and UpdateAttackStage stops calling CaptureStep. A new planet is picked only on entering the
// attack stage again.
Craft* SiegeLayoutFleet::WantedPlanet() {
    Craft* p = goals::LiveCraft(m_planetWeWant);
    if (!p || Allied(teamID, p->GetTeam())) {
        m_planetWeWant = 0;
        return nullptr;
    }
    return p;
}

// The order of the fields is the record's format, and the pair count has to come right before the
// pairs because Load uses it to know how many to read. Handles are written as signed integers and
// cast back on loading, so 4294967295 is stored as -1 and returns unchanged.
bool SiegeLayoutFleet::Save(FileWriter& w) {
    bool ok = AIFleet::Save(w) && FileWriteInt(w, m_siegeStage, "m_siegeStage") &&
              FileWriteFloat(w, m_rallyStartTime, "m_rallyStartTime") &&
              FileWriteVector(w, m_rallyLocation, "m_rallyLocation") &&
              FileWriteInt(w, m_targetTurretIndex, "m_targetTurretIndex") &&
              FileWriteBool(w, m_breachOrdersGiven, "m_breachOrdersGiven") &&
              FileWriteIntVector(w, m_targetList, "m_targetList") &&
              FileWriteFloat(w, m_breachCheckTime, "m_breachCheckTime") &&
              FileWriteInt(w, int32_t(m_chumpWeSentToSpot), "m_chumpWeSentToSpot") &&
              FileWriteInt(w, int32_t(m_targetWereSpotting), "m_targetWereSpotting") &&
              FileWriteInt(w, int32_t(m_orbitingShip), "m_orbitingShip") &&
              FileWriteInt(w, int32_t(m_planetWeWant), "m_planetWeWant") &&
              FileWriteInt(w, int32_t(m_breachTargets.size()), "numDefensesToBreach");
    // The first failed write stops the loop, and the failure is what the caller gets back.
    for (const BreachTarget& t : m_breachTargets) {
        if (!ok) break;
        ok = FileWriteInt(w, int32_t(t.m_turretID), "m_turretID") &&
             FileWriteFloat(w, t.m_distanceFromRally, "m_distanceFromRally");
    }
    return ok;
}

// Reads the whole record into locals in the order Save wrote it. A failure at any point leaves the
// siege fields untouched, though the base fleet's part has been loaded by then.
bool SiegeLayoutFleet::Load(FileReader& r) {
    if (!AIFleet::Load(r)) return false;
    int32_t stage = 0, index = 0, chump = 0, spotting = 0, orbiting = 0, planet = 0, count = 0;
    float rallyStart = 0.0f, checked = 0.0f;
    bool ordersGiven = false;
    Vector3 rally;
    std::vector<int32_t> targets;
    if (!FileReadInt(r, stage) || !FileReadFloat(r, rallyStart) || !FileReadVector(r, rally) ||
        !FileReadInt(r, index) || !FileReadBool(r, ordersGiven) || !FileReadIntList(r, targets) ||
        !FileReadFloat(r, checked) || !FileReadInt(r, chump) || !FileReadInt(r, spotting) ||
        !FileReadInt(r, orbiting) || !FileReadInt(r, planet) || !FileReadInt(r, count)) {
        LLOG(FLEET_LOG, LOG_WARN, "SiegeFleet::Load(): fleet %d: the siege fields could not be read\n",
             int(fleetID));
        return false;
    }
    // Each pair takes more than a byte: a count beyond the bytes left is a
    // damaged record.
    if (count < 0 || count > kMaxRecordList || int64_t(count) > r.Remaining() ||
        targets.size() > size_t(kMaxRecordList)) {
        LLOG(FLEET_LOG, LOG_WARN,
             "SiegeFleet::Load(): fleet %d: \"numDefensesToBreach\" %d or %d \"m_targetList\" entries "
             "refused (%lld bytes left)\n",
             int(fleetID), int(count), int(targets.size()), (long long)r.Remaining());
        return false;
    }
    std::vector<BreachTarget> pairs;
    for (int32_t i = 0; i < count; ++i) {
        int32_t turret = 0;
        BreachTarget t;
        if (!FileReadInt(r, turret) || !FileReadFloat(r, t.m_distanceFromRally)) {
            LLOG(FLEET_LOG, LOG_WARN, "SiegeFleet::Load(): fleet %d: breach pair %d could not be read\n",
                 int(fleetID), int(i));
            return false;
        }
        t.m_turretID = uint32_t(turret);
        pairs.push_back(t);
    }
    // The index may stand one past the pairs: the next attack refreshes them.
    if (stage < k_SIEGE_IDLE || stage > k_SIEGE_RETREAT || index < 0 || index > count ||
        !std::isfinite(rallyStart) || !std::isfinite(checked) || !IsFinite(rally)) {
        LLOG(FLEET_LOG, LOG_WARN,
             "SiegeFleet::Load(): fleet %d: stage %d, turret index %d of %d pairs, times or rally refused\n",
             int(fleetID), int(stage), int(index), int(count));
        return false;
    }
    // From here on nothing can refuse the record, so the stage, the index and the breach list
    // change together and still fit one another.
    m_siegeStage = stage;
    m_rallyStartTime = rallyStart;
    m_rallyLocation = rally;
    m_targetTurretIndex = index;
    m_breachOrdersGiven = ordersGiven;
    m_targetList = targets;
    m_breachCheckTime = checked;
    m_chumpWeSentToSpot = uint32_t(chump);
    m_targetWereSpotting = uint32_t(spotting);
    m_orbitingShip = uint32_t(orbiting);
    m_planetWeWant = uint32_t(planet);
    m_breachTargets = pairs;
    return true;
}

// ---- planet capture ----

const AIFleetFactory* PlanetCaptureFleet::GetFactory() const { return &PlanetCaptureFleetFactory(); }

// The stage is stored before its entry action runs, because an action may itself call SetStage. In
// the rally case the nested call sets the breach, and that value must be the one that remains.
void PlanetCaptureFleet::SetStage(int32_t stage) {
    m_siegeStage = stage;
    switch (stage) {
        case k_SIEGE_RALLY: {
            LogStage("k_SIEGE_RALLY");
            Vector3 rally;
            // Without a usable direction the fleet rallies on the destination itself, so the
            // gathering test and the breach list still have a point to measure from.
            m_rallyLocation = ComputeRallyLocation(rally) ? rally : ultimateDestination;
            // A fleet already gathered goes straight to the breach; the return skips the warp and
            // the timer, which would belong to a stage already left.
            if (AllLiveMembersWithin(m_rallyLocation, kGatheringRadius)) {
                SetStage(k_SIEGE_BREACH);
                return;
            }
            WarpInFormation(m_rallyLocation, 1);
            m_rallyStartTime = Now();
            break;
        }
        case k_SIEGE_ATTACK: {
            LogStage("k_SIEGE_ATTACK");
            MoveInFormation(ultimateDestination, 1);
            // The nearest capturable planet; equal distances go by handle.
            const double r2 = double(cfg_PLANET_CAPTURE_DISTANCE) * double(cfg_PLANET_CAPTURE_DISTANCE);
            // Zero means none found yet, so the first planet in range is taken whatever its
            // distance. Given handle 9 at 600, then 12 at 400, then 7 at 400, the choice goes from
            // 9 to 12 on distance and from 12 to 7 on the lower handle.
            uint32_t best = 0;
            double bestD = 0.0;
            for (const Craft* c : Craft::GetCraftList()) {
                if (!CapturablePlanet(*c, teamID)) continue;
                const double d = Vector3DistanceSquared(c->GetPosition(), ultimateDestination);
                if (d > r2) continue;
                if (!best || d < bestD || (d == bestD && c->GetHandle() < best)) {
                    best = c->GetHandle();
                    bestD = d;
                }
            }
            // With no planet in range this stores zero, and the attack stage then fights without a
            // capture step.
            m_planetWeWant = best;
            break;
        }
        default:
            EnterSharedStage(stage);
            break;
    }
}

// Sends a ship to dock and repeats the order when that ship has drifted off the job. It is left
// alone while it orbits, or if it was hit or has fired within the last 20, so a dock order does
// not pull it out of a fight.
void PlanetCaptureFleet::CaptureStep() {
    Craft* planet = WantedPlanet();
    if (!planet) return;
    if (const Craft* docking = goals::LiveCraft(m_orbitingShip)) {
        const CraftProcess* p = docking->GetCraftProcess();
        // The docking ship is left alone while it orbits or fights.
        if (!p || p->IsOrbitingTarget(planet) || docking->WasHitWithin(kDockPatience) ||
            docking->HasShotWithin(kDockPatience))
            return;
    }
    // As long as the fleet's order holds and the ship lives, this finds the same one again, so the
    // repeated order goes to it rather than to a second ship.
    const uint32_t first = FirstLiveMember(shipsInFleet, &TakesDockOrders);
    Craft* c = goals::LiveCraft(first);
    if (!c) return;
    c->SetCommand(AiCmdInfo(CMD_DOCK, planet, 0, false));
    m_orbitingShip = first;
}

// Unlike the siege fleet, this one holds at the rally point until its ships are within 1000 of it
// or 60 has passed.
void PlanetCaptureFleet::Update(float seconds) {
    AIFleet::Update(seconds);
    switch (m_siegeStage) {
        case k_SIEGE_IDLE:
            if (destinationSet) SetStage(k_SIEGE_RALLY);
            break;
        case k_SIEGE_RALLY:
            if (AllLiveMembersWithin(m_rallyLocation, kGatheringRadius) ||
                Now() - m_rallyStartTime >= kRallyTimeout) {
                AIFleet::SetFormation(1);
                SetStage(k_SIEGE_BREACH);
            }
            break;
        case k_SIEGE_BREACH: {
            RefreshBreachTargets(false);
            // Leaves at once when nothing bars the way. The break matters: the entry action has
            // just ordered the move in, and the breach orders below are not meant for that stage.
            if (m_breachTargets.empty()) {
                SetStage(k_SIEGE_ATTACK);
                break;
            }
            // With neither artillery nor combat ships no turret is attacked, and the fleet stays
            // in this stage until a rebuild finds the list empty.
            if (const std::vector<uint32_t>* group = AttackingGroup()) AttackCurrentTurret(*group);
            RespondToAttacks();
            break;
        }
        case k_SIEGE_ATTACK:
            UpdateAttackStage();
            break;
        case k_SIEGE_DEFENSE:
            // Passes straight back to the attack, whose entry action orders the move again and
            // picks the planet afresh.
            SetStage(k_SIEGE_ATTACK);
            break;
        default:
            break;
    }
}

// ---- siege ----

const AIFleetFactory* SiegeFleet::GetFactory() const { return &SiegeFleetFactory(); }

// Has no gathering test and so no nested stage change: the rally entry orders the move, and Update
// goes on from there.
void SiegeFleet::SetStage(int32_t stage) {
    m_siegeStage = stage;
    switch (stage) {
        case k_SIEGE_RALLY: {
            LogStage("k_SIEGE_RALLY");
            // Without a direction the previous rally location stays.
            Vector3 rally;
            if (ComputeRallyLocation(rally)) m_rallyLocation = rally;
            MoveInFormation(m_rallyLocation, 1);
            m_rallyStartTime = Now();
            break;
        }
        case k_SIEGE_ATTACK: {
            LogStage("k_SIEGE_ATTACK");
            MoveInFormation(ultimateDestination, 1);
            const double r2 = double(cfg_PLANET_CAPTURE_DISTANCE) * double(cfg_PLANET_CAPTURE_DISTANCE);
            // Takes the first planet in range in craft list order, not the nearest. With planets
            // at 900 and 200 listed that way round, the one at 900 is chosen, where a
            // planet-capture fleet would take the one at 200.
            for (const Craft* c : Craft::GetCraftList()) {
                if (!CapturablePlanet(*c, teamID) ||
                    Vector3DistanceSquared(c->GetPosition(), ultimateDestination) > r2)
                    continue;
                m_planetWeWant = c->GetHandle();
                break;
            }
            break;
        }
        default:
            EnterSharedStage(stage);
            break;
    }
}

// One ship is sent and then left to it for as long as it lives, whether it orbits or not; another
// is chosen only after it is gone.
void SiegeFleet::CaptureStep() {
    Craft* planet = WantedPlanet();
    if (!planet || goals::LiveCraft(m_orbitingShip)) return;
    const uint32_t first = FirstLiveMember(shipsInFleet, &TakesDockOrders);
    Craft* c = goals::LiveCraft(first);
    if (!c) return;
    c->SetCommand(AiCmdInfo(CMD_DOCK, planet, 0, false));
    m_orbitingShip = first;
}

void SiegeFleet::Update(float seconds) {
    AIFleet::Update(seconds);
    switch (m_siegeStage) {
        case k_SIEGE_IDLE:
            if (destinationSet) SetStage(k_SIEGE_RALLY);
            break;
        case k_SIEGE_RALLY:
            // The siege does not wait for its ships to gather.
            AIFleet::SetFormation(1);
            // Although nothing is waited for, the rally stage cannot be skipped: its entry action
            // sets the point from which the breach list built here is measured.
            SetStage(k_SIEGE_BREACH);
            break;
        case k_SIEGE_BREACH: {
            RefreshBreachTargets(false);
            if (m_breachTargets.empty()) {
                SetStage(k_SIEGE_ATTACK);
                break;
            }
            if (const std::vector<uint32_t>* group = AttackingGroup()) {
                AttackCurrentTurret(*group);
            } else {
                // With no ship able to attack, the fleet goes round through defense and rally back
                // to the breach, one stage per update. Each round takes the rally point anew from
                // where the first live member is by then.
                SetStage(k_SIEGE_DEFENSE);
            }
            // Runs in the update that switched to defense as well, so hits are still answered on
            // that pass.
            RespondToAttacks();
            break;
        }
        case k_SIEGE_ATTACK:
            UpdateAttackStage();
            break;
        case k_SIEGE_DEFENSE:
            SetStage(k_SIEGE_RALLY);
            break;
        default:
            break;
    }
}
