/*
 * Surveys the craft around an owner and keeps handles of the best targets and allies by several
 * measures. Update rebuilds the whole picture from the scanner grid, at most every two seconds
 * unless a chosen craft has been lost. Within it, ComputeWeight scores each enemy that passes the
 * filters, using the closest target found so far and the targets of the owner's team mates.
 * SetTarget and UpdateTargetGeometry follow the one current target, apart from that survey.
 * Handles are kept instead of pointers, and LiveCraft resolves them when they are needed.
 */
#include "tactical/CombatSituation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "object/Craft.h"
#include "object/EntityPointerManager.h"
#include "object/GameObjectServices.h"
#include "object/SensorSystem.h"
#include "object/ShieldSystem.h"
#include "object/ShipSystem.h"
#include "object/WeaponSystem.h"
#include "rules/Race.h"
#include "rules/ScannerGrid.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/GameClock.h"
#include "services/SRandom.h"
#include "net/AiCmdInfo.h"

// The weights are added up per candidate in ComputeWeight. The LOW_SHIELDS and LOW_HULL values
// without WEIGHT are thresholds, compared with shield and hull fractions. The last weight is
// negative, so a craft loses score for each team mate already on it.
float cfg_AI_TARGET_SELECTION_CLOSEST_WEIGHT = 0.2f;
float cfg_AI_TARGET_SELECTION_SHIELD_DOWN_WEIGHT = 0.1f;
float cfg_AI_TARGET_SELECTION_LOW_SHIELDS = 0.1f;
float cfg_AI_TARGET_SELECTION_LOW_SHIELDS_WEIGHT = 0.1f;
float cfg_AI_TARGET_SELECTION_LOW_HULL = 0.1f;
float cfg_AI_TARGET_SELECTION_LOW_HULL_WEIGHT = 0.1f;
float cfg_AI_TARGET_SELECTION_WEAPON_WEIGHT = 0.1f;
float cfg_AI_TARGET_SELECTION_AGGRESSORS_WEIGHT = 0.1f;
float cfg_AI_TARGET_SELECTION_RANDOM_WEIGHT = 0.1f;
float cfg_AI_TARGET_SELECTION_RETALIATION_WEIGHT = 0.5f;
float cfg_AI_TARGET_SELECTION_LAST_SHOOTER_WEIGHT = 0.1f;
float cfg_AI_TARGET_SELECTION_ALLIES_TARGETED_WEIGHT = -0.1f;

LogSource LOG_COMBATASSESS("LOG_COMBATASSESS");

namespace {
const char* const kPath = "Source/Ai/Tactical/Combat";
// The variable's name serves as the configuration key, so renaming the variable renames the
// setting. Defaults are stated here and at the definitions above; keep the two equal.
#define COMBAT_CFG(name, def) LConfigValue::Registrar s_##name(#name, kPath, &name, def, true)
COMBAT_CFG(cfg_AI_TARGET_SELECTION_CLOSEST_WEIGHT, 0.2f);
COMBAT_CFG(cfg_AI_TARGET_SELECTION_SHIELD_DOWN_WEIGHT, 0.1f);
COMBAT_CFG(cfg_AI_TARGET_SELECTION_LOW_SHIELDS, 0.1f);
COMBAT_CFG(cfg_AI_TARGET_SELECTION_LOW_SHIELDS_WEIGHT, 0.1f);
COMBAT_CFG(cfg_AI_TARGET_SELECTION_LOW_HULL, 0.1f);
COMBAT_CFG(cfg_AI_TARGET_SELECTION_LOW_HULL_WEIGHT, 0.1f);
COMBAT_CFG(cfg_AI_TARGET_SELECTION_WEAPON_WEIGHT, 0.1f);
COMBAT_CFG(cfg_AI_TARGET_SELECTION_AGGRESSORS_WEIGHT, 0.1f);
COMBAT_CFG(cfg_AI_TARGET_SELECTION_RANDOM_WEIGHT, 0.1f);
COMBAT_CFG(cfg_AI_TARGET_SELECTION_RETALIATION_WEIGHT, 0.5f);
COMBAT_CFG(cfg_AI_TARGET_SELECTION_LAST_SHOOTER_WEIGHT, 0.1f);
COMBAT_CFG(cfg_AI_TARGET_SELECTION_ALLIES_TARGETED_WEIGHT, -0.1f);
#undef COMBAT_CFG

// The target of the object's behaviour process, 0 without one.
EntityHandle ProcessTarget(const GameObject& object) {
    const GameObjectServices& s = GetGameObjectServices();
    if (!object.m_aiProcess || !s.processTarget) return 0;
    return s.processTarget(object.m_aiProcess);
}

bool HasProcess(const GameObject& object) { return object.m_aiProcess != nullptr; }

// A craft without a crew maximum counts as fully crewed, which avoids a division by zero and keeps
// it from being picked as weakest.
float CrewFraction(const Craft& c) { return c.m_maximumCrew == 0.0f ? 1.0f : c.m_curCrew / c.m_maximumCrew; }

bool ShieldsDownOrAbsent(const GameObject& u) {
    const ShipSystem* s = u.GetSystem(SYSTEM_SHIELDS);
    return !s || static_cast<const ShieldSystem*>(s)->m_shieldsDown;
}

float SurfaceDistance(const Entity& a, const Entity& b) {
    return (a.GetTransformPosition() - b.GetTransformPosition()).Length() - a.GetSphere().radius -
           b.GetSphere().radius;
}
}  // namespace

CombatSituationServices& GetCombatSituationServices() {
    static CombatSituationServices s_services;
    return s_services;
}

Craft* CombatSituation::LiveCraft(EntityHandle handle) {
    if (handle == 0) return nullptr;
    Entity* e = GetEntityPointerManager().Lookup(handle);
    // The kind flag must be tested before the cast, since a handle can name an entity of another
    // kind.
    if (!e || !(e->m_kindFlags & Entity::KIND_CRAFT)) return nullptr;
    Craft* c = static_cast<Craft*>(e);
    return c->IsDying() ? nullptr : c;
}

void CombatSituation::SetTarget(EntityHandle handle) {
    Craft* t = LiveCraft(handle);
    // A handle that names no live craft counts as 0, so losing the target also clears the boosts,
    // while setting the same target again keeps them.
    const EntityHandle newTarget = t ? handle : 0;
    if (owner && newTarget != target)
        if (ShipSystem* w = owner->GetSystem(SYSTEM_WEAPONS))
            static_cast<WeaponSystem*>(w)->ClearTargetingBoosts();
    if (!t) {
        target = 0;
        return;
    }
    target = handle;
    // Set before the call below, which subtracts it from the distance.
    targetRadius = t->GetSphere().radius;
    const Vector3 p = t->GetTransformPosition();
    UpdateTargetGeometry(p.x, p.y, p.z);
}

void CombatSituation::UpdateTargetGeometry(float x, float y, float z) {
    targetPosition = Vector3(x, y, z);
    if (!owner) return;
    const float d2 = (owner->GetTransformPosition() - targetPosition).LengthSquared();
    const float d = d2 > 0.0f ? std::sqrt(d2) : 0.0f;
    // Centres 500 apart with radii 20 and 30 give 450; overlapping spheres give a negative value.
    targetSurfaceDistance = d - owner->GetSphere().radius - targetRadius;
}

bool CombatSituation::CandidateDestroyed() const {
    // weakestTeamCraft and weakestStarbase are not in the list: losing one of them waits for the
    // next timed refresh.
    for (EntityHandle h :
         {closestTarget, bestValueTarget, bestShieldTarget, bestAllyLowShield, bestAllyStrongShield,
          anyValueTarget, anyShieldTarget, anyClosestTarget, weightedTarget})
        if (h != 0 && !LiveCraft(h)) return true;
    return false;
}

float CombatSituation::ComputeWeight(Craft& u, const std::vector<EntityHandle>& alliesTargets) const {
    // A missing shield system earns both shield terms. With the defaults an unshielded, armed and
    // closest craft has 0.1 + 0.1 + 0.1 + 0.2 = 0.5 before the random draw and any further terms.
    const bool noShields = u.GetSystem(SYSTEM_SHIELDS) == nullptr;
    float w = noShields || ShieldsDownOrAbsent(u) ? cfg_AI_TARGET_SELECTION_SHIELD_DOWN_WEIGHT : 0.0f;
    if (noShields || u.GetShieldFraction() < cfg_AI_TARGET_SELECTION_LOW_SHIELDS)
        w += cfg_AI_TARGET_SELECTION_LOW_SHIELDS_WEIGHT;
    if (u.GetHullFraction() < cfg_AI_TARGET_SELECTION_LOW_HULL) w += cfg_AI_TARGET_SELECTION_LOW_HULL_WEIGHT;
    if (u.GetSystem(SYSTEM_WEAPONS)) w += cfg_AI_TARGET_SELECTION_WEAPON_WEIGHT;
    if (u.HasShotWithin(1.0f)) w += cfg_AI_TARGET_SELECTION_AGGRESSORS_WEIGHT;
    if (closestTarget == u.GetHandle()) w += cfg_AI_TARGET_SELECTION_CLOSEST_WEIGHT;
    // Drawn whatever the other terms: one draw per weighed candidate.
    w += g_syncRandom ? g_syncRandom->RandScaled(cfg_AI_TARGET_SELECTION_RANDOM_WEIGHT) : 0.0f;
    if (owner && ProcessTarget(u) == owner->GetHandle()) w += cfg_AI_TARGET_SELECTION_RETALIATION_WEIGHT;
    if (owner && owner->WhoShotMe == u.GetHandle()) w += cfg_AI_TARGET_SELECTION_LAST_SHOOTER_WEIGHT;
    // The list may hold a handle more than once: three team mates on u add -0.3 at the default.
    for (EntityHandle h : alliesTargets)
        if (h == u.GetHandle()) w += cfg_AI_TARGET_SELECTION_ALLIES_TARGETED_WEIGHT;
    LLOG(LOG_COMBATASSESS, LOG_LOG, "craft: %s assigning weight %6.4f to %s\n",
         owner && owner->GetName() ? owner->GetName() : "", static_cast<double>(w),
         u.GetName() ? u.GetName() : "");
    return w;
}

namespace {
// A shield beaten past empty holds nothing, not less than nothing.
float ShieldTotalShare(const Craft& c) { return std::max(0.0f, c.GetShieldStrength()); }
}  // namespace

void CombatSituation::Update(float radius) {
    const float now = GameClockGetTime();
    // Calls in between cost little: the handles stay as they were until two seconds have passed or
    // one of the watched ones fails to resolve.
    if (now - lastUpdateTime < 2.0f && !CandidateDestroyed()) return;
    lastUpdateTime = now;
    bestAllyLowShield = bestAllyStrongShield = bestValueTarget = bestShieldTarget = closestTarget = 0;
    weightedTarget = anyValueTarget = anyShieldTarget = anyClosestTarget = weakestTeamCraft =
        weakestStarbase = 0;
    enemyArmed = false;
    closestTargetDistance = 1e30f;
    special.craft = owner;
    special.Clear();
    if (!owner) return;
    // The owner's own shield opens the total, but the owner is not added to friendlyCount or
    // friendlyAttackTotal.
    special.friendlyShieldTotal = ShieldTotalShare(*owner);
    Vector3 hostileSum(0.0f, 0.0f, 0.0f);
    // Highs start at -1 so that a value of 0 can still win, lows far above real distances and
    // shields.
    float lowAllyShield = 1e30f, highAllyShield = -1.0f, highValidValue = -1.0f, highValidShield = -1.0f;
    float highValue = -1.0f, highShield = -1.0f, lowDistance = 1e30f, lowStarbaseShield = 1e30f;
    float lowCrew = 1.0f, bestWeight = -1.0f;

    const CombatSituationServices& services = GetCombatSituationServices();
    const int32_t ownerTeam = owner->GetTeam();
    std::vector<EntityHandle> alliesTargets;
    if (const Team* team =
            TeamsExist() && ownerTeam >= 0 && ownerTeam < kTeamTableSize ? GetTeam(ownerTeam) : nullptr)
        for (EntityHandle h : team->GetCraftList()) {
            Craft* mate = LiveCraft(h);
            if (!mate || (services.joinedToPartner && services.joinedToPartner(*mate)) || !HasProcess(*mate))
                continue;
            // One entry per team mate, duplicates kept, since ComputeWeight counts them.
            if (const EntityHandle t = ProcessTarget(*mate)) alliesTargets.push_back(t);
        }

    // Ascending handles: the grid's order is history a save does not keep.
    const Vector3 at = owner->GetTransformPosition();
    std::vector<Craft*> candidates;
    for (ScannerGridEntry* e = Craft::FindCraftsInSphere(at, radius); e; e = e->resultLink)
        candidates.push_back(static_cast<Craft*>(e->owner));
    std::sort(candidates.begin(), candidates.end(),
              [](const Craft* a, const Craft* b) { return a->GetHandle() < b->GetHandle(); });

    const uint32_t ownerMask = owner->GetTeamMask();
    const SensorSystem* sensors = dynamic_cast<const SensorSystem*>(owner->GetSystem(SYSTEM_SENSORS));
    // Without a sensor system, fully cloaked craft stay unseen.
    const bool seesCloaked = sensors && sensors->m_seesCloaked;
    const CraftClass& ownerClass = owner->GetCraftClass();
    const bool searchAndDestroy = owner->GetCurrentCommand().what == CMD_SEARCH_AND_DESTROY;
    const bool vethrin = owner->m_race && std::strcmp(owner->m_race->name, "vethrin") == 0;
    const double radius2 = static_cast<double>(radius) * static_cast<double>(radius);
    std::vector<EntityHandle> seen;
    for (Craft* u : candidates) {
        if (!u || u->IsDying() || u->IsDead() || u == owner || !(u->isVisible & ownerMask) ||
            u->m_targetingExcluded)
            continue;
        if (u->IsFullyCloaked() && !seesCloaked) continue;
        const double centre2 = (u->GetTransformPosition() - at).LengthSquared();
        if (owner->IsFriendlyTo(*u)) {
            // Cells offer allies beyond the radius too: the same test as for enemies.
            if (centre2 > radius2) continue;
            ++special.friendlyCount;
            special.friendlyShieldTotal += ShieldTotalShare(*u);
            special.friendlyAttackTotal += u->GetCraftClass().m_attackPower;
            // Crew is compared within the owner's team only; the shield picks below take friends
            // of any team.
            if (u->GetTeam() == ownerTeam && CrewFraction(*u) < lowCrew) {
                lowCrew = CrewFraction(*u);
                weakestTeamCraft = u->GetHandle();
            }
            if (u->GetShieldFraction() < lowAllyShield) {
                lowAllyShield = u->GetShieldFraction();
                bestAllyLowShield = u->GetHandle();
            }
            if (u->GetShieldStrength() > highAllyShield) {
                highAllyShield = u->GetShieldStrength();
                bestAllyStrongShield = u->GetHandle();
            }
            continue;
        }
        if (!owner->IsHostileTo(*u)) continue;
        // Counted before the target filters below, so derelicts and craft the owner may not attack
        // still add to the hostile totals.
        if (centre2 <= radius2) {
            ++special.hostileCount;
            special.hostileShieldTotal += ShieldTotalShare(*u);
            special.hostileAttackTotal += u->GetCraftClass().m_attackPower;
            hostileSum = hostileSum + u->GetTransformPosition();
        }
        if (u->IsDerelict() && !searchAndDestroy && !vethrin) continue;
        if (ownerTeam >= 0 && ownerTeam < 32 && (u->ignoredAsTargetFlags & (1u << ownerTeam))) continue;
        // A planet needs m_canAttackPlanets; anything else is refused to a class that can attack
        // only planets.
        if (u->IsPlanet() ? !ownerClass.m_canAttackPlanets : ownerClass.m_canOnlyAttackPlanets) continue;
        if (!GetTerramap().ContainsPlayable(u->GetTransformPosition())) continue;
        if (centre2 > radius2) continue;
        if (services.acceptsTarget && !services.acceptsTarget(*owner, *u)) continue;

        const float shield = u->GetShieldStrength();
        const float attackPower = u->GetCraftClass().m_attackPower;
        // Attack 200 over shield 400 gives 0.5. Below a shield of 1 the attack power stands alone,
        // so an empty or negative shield neither divides by zero nor turns the value's sign.
        const float valuePerShield = shield >= 1.0f ? attackPower / shield : attackPower;
        const float d = SurfaceDistance(*u, *owner);
        const EntityHandle h = u->GetHandle();
        // One flag bit per team 0 to 31; the range test keeps the shift defined. An invalid craft
        // is left out of the best and closest picks but still competes for the any picks,
        // weakestStarbase and weightedTarget.
        const bool valid = ownerTeam < 0 || ownerTeam >= 32 || !(u->invalidAsTargetFlags & (1u << ownerTeam));
        if (valid) {
            if (valuePerShield > highValidValue) {
                highValidValue = valuePerShield;
                bestValueTarget = h;
            }
            if (d < closestTargetDistance) {
                // The old closest loses its closeness bonus.
                if (weightedTarget != 0 && weightedTarget == closestTarget)
                    bestWeight -= cfg_AI_TARGET_SELECTION_CLOSEST_WEIGHT;
                // Replaced only after the bonus is taken back, as the test above needs the old
                // handle. A best weight of 0.6 held by the old closest falls to 0.4, so a newcomer
                // with 0.45 wins.
                closestTargetDistance = d;
                closestTarget = h;
            }
            if (shield > highValidShield) {
                highValidShield = shield;
                bestShieldTarget = h;
            }
        }
        if (valuePerShield > highValue) {
            highValue = valuePerShield;
            anyValueTarget = h;
        }
        if (d < lowDistance) {
            lowDistance = d;
            anyClosestTarget = h;
        }
        if (shield > highShield) {
            highShield = shield;
            anyShieldTarget = h;
        }
        if (u->GetCraftClass().m_isStarbase && shield < lowStarbaseShield) {
            lowStarbaseShield = shield;
            weakestStarbase = h;
        }
        if (const ShipSystem* w = u->GetSystem(SYSTEM_WEAPONS))
            if (static_cast<const WeaponSystem*>(w)->m_nonSpecialCount > 0) enemyArmed = true;
        // Weighed after the closest pick, so that u gets the closeness bonus if it has just become
        // the closest.
        const float weight = ComputeWeight(*u, alliesTargets);
        if (weight > bestWeight) {
            bestWeight = weight;
            weightedTarget = h;
        }
        seen.push_back(h);
    }
    // Taken from the picks among valid targets: 0 and 1e30 if none was found.
    special.nearestHostile = closestTarget;
    special.nearestHostileDistance = closestTargetDistance;
    special.strongestShieldTarget = bestShieldTarget;
    // The mean position of the hostile craft counted within the radius, derelicts included; with
    // none there is nothing to divide by.
    if (special.hostileCount > 0) special.hostileCentroid = hostileSum * (1.0f / float(special.hostileCount));
    // The owner's contact tracker hears of an empty list too, so that an
    // enemy seen again is announced again.
    if (services.trackContacts) services.trackContacts(*owner, seen);
}
