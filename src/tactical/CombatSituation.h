// A craft's picture of the fight around it: its current target with that
// target's geometry and, recomputed at most every 2 s (or when a remembered
// candidate dies), the best enemies and allies by several measures and one
// enemy chosen by a weighted score with a lockstep random term.
// Candidates are held as handles and looked up at each use, and they are
// visited in ascending handle order, so the choice never depends on the
// craft grid's history (a loaded game picks what the running one picked).
// Threads: game thread. State: simulation state (the random draws advance
// the lockstep generator).
#pragma once

#include <cstdint>
#include <vector>

#include "object/Entity.h"
#include "core/Vector3.h"
#include "weapons/SpecialSituation.h"

class Craft;

// The weights of the weighted choice (sim-affecting).
extern float cfg_AI_TARGET_SELECTION_CLOSEST_WEIGHT;
extern float cfg_AI_TARGET_SELECTION_SHIELD_DOWN_WEIGHT;
extern float cfg_AI_TARGET_SELECTION_LOW_SHIELDS;
extern float cfg_AI_TARGET_SELECTION_LOW_SHIELDS_WEIGHT;
extern float cfg_AI_TARGET_SELECTION_LOW_HULL;
extern float cfg_AI_TARGET_SELECTION_LOW_HULL_WEIGHT;
extern float cfg_AI_TARGET_SELECTION_WEAPON_WEIGHT;
extern float cfg_AI_TARGET_SELECTION_AGGRESSORS_WEIGHT;
extern float cfg_AI_TARGET_SELECTION_RANDOM_WEIGHT;
extern float cfg_AI_TARGET_SELECTION_RETALIATION_WEIGHT;
extern float cfg_AI_TARGET_SELECTION_LAST_SHOOTER_WEIGHT;
extern float cfg_AI_TARGET_SELECTION_ALLIES_TARGETED_WEIGHT;

// What the situation needs of behaviours built elsewhere; an unset entry
// gives the stated default.
struct CombatSituationServices {
    // The attack behaviour's target test, allowing targets marked invalid
    // for the owner's team and not asking that the candidate target the
    // owner; unset: accepts. (The two entries after are the object model's,
    // not built yet.)
    bool (*acceptsTarget)(Craft& owner, Craft& candidate) = nullptr;
    // The craft is joined to a partner craft and steered with it; unset: no.
    bool (*joinedToPartner)(const Craft& craft) = nullptr;
    // The owner's contact tracker takes the enemies seen; unset: the owner
    // has no tracker.
    void (*trackContacts)(Craft& owner, const std::vector<EntityHandle>& seen) = nullptr;
};
CombatSituationServices& GetCombatSituationServices();

class PrivateCombatSituationData {
public:
    // The target record.
    Craft* owner = nullptr;
    float targetRadius = 0.0f;
    EntityHandle target = 0;
    Vector3 targetPosition;
    float targetSurfaceDistance = 0.0f;
    // Kept for the attack behaviour.
    float weaponRange = 0.0f;
    Vector3 targetVelocity;
    float targetSpeed = 0.0f;
    Vector3 aimPoint;
    Vector3 areaPoint;
    uint8_t rangeOverride = 0;
    uint8_t secondRange = 0;
    uint8_t scratch = 0;

    // The candidates of the last recomputation (0 = none).
    EntityHandle bestAllyLowShield = 0;
    EntityHandle bestAllyStrongShield = 0;
    EntityHandle bestValueTarget = 0;
    EntityHandle bestShieldTarget = 0;
    EntityHandle closestTarget = 0;
    EntityHandle weightedTarget = 0;
    EntityHandle anyValueTarget = 0;
    EntityHandle anyShieldTarget = 0;
    EntityHandle anyClosestTarget = 0;
    EntityHandle weakestTeamCraft = 0;
    EntityHandle weakestStarbase = 0;
    bool enemyArmed = false;
    float closestTargetDistance = 1e30f;
    float lastUpdateTime = 0.0f;
    // What the special weapons' ratings read, from the same walk.
    SpecialSituation special;
};

class CombatSituation : public PrivateCombatSituationData {
public:
    CombatSituation() = default;
    virtual ~CombatSituation() = default;

    // Recomputes the candidates when due.
    virtual void Update(float radius);

    void SetTarget(EntityHandle handle);
    // The live (not destroyed) craft of a handle, else null.
    static Craft* LiveCraft(EntityHandle handle);
    Craft* GetTargetCraft() const { return LiveCraft(target); }
    void UpdateTargetGeometry(float x, float y, float z);
    void SetTargetRadius(float value) { targetRadius = value; }
    float ComputeWeight(Craft& candidate, const std::vector<EntityHandle>& alliesTargets) const;

    // True when a remembered candidate has died since the last recomputation.
    bool CandidateDestroyed() const;
};
