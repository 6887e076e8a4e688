/*
 * Turns a trigger into a timed damage effect on the target, with a drone swarm launched beside it.
 * The class object reads its settings from a parameter file, limits them and makes the weapons,
 * which then work from them in Simulate. Each step there updates the timers, ends an expired
 * special and only then looks at the trigger. The swarm is launched before the effect is made,
 * since the effect takes the launch's group id.
 */
#include "weapons/Drones.h"

#include <algorithm>

#include "core/LLog.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObject.h"
#include "object/WorldEffectHooks.h"
#include "services/ParameterDB.h"
#include "weapons/SpecialObjectEffectKinds.h"
#include "weapons/SpecialSituation.h"

namespace {
DronesClass s_dronesPrototype;
}  // namespace

// A constant, not a tally: a second prototype added above would not raise it.
int32_t DronesKindPrototypeCount() { return 1; }

DronesClass::DronesClass() {
    m_kindTag = kTag;
    m_needTarget = true;
}

DronesClass::DronesClass(const DronesClass& base, ParameterDB& file) : WeaponClass(base, file) {
    // An omitted key gives 5 here, whatever the base holds, while the lookups and the beam width
    // below are handed the base's values. Out of range, 40 becomes 32 and -3 becomes 0.
    file.GetInt("numDrones", m_numDrones, 5);
    if (m_numDrones < 0 || m_numDrones > kMaxDrones) {
        const int32_t clamped = std::clamp(m_numDrones, 0, kMaxDrones);
        LWARN("%s: \"numDrones\" %d is outside 0..%d; %d taken\n", file.FileName(), m_numDrones, kMaxDrones,
              clamped);
        m_numDrones = clamped;
    }
    file.GetInt("duration", m_duration, 15);
    if (m_duration < 0) {
        LWARN("%s: \"duration\" %d is below 0; 0 taken\n", file.FileName(), m_duration);
        m_duration = 0;
    }
    file.GetLookup("damageBase", m_damageBase, &base.m_damageBase);
    file.GetLookup("damageVariance", m_damageVariance, &base.m_damageVariance);
    file.GetLookup("damageThreshold", m_damageThreshold, &base.m_damageThreshold);
    file.GetLookup("shieldCrewModifier", m_shieldCrewModifier, &base.m_shieldCrewModifier);
    file.GetLookup("hullCrewModifier", m_hullCrewModifier, &base.m_hullCrewModifier);
    file.GetString("weldingBeamSprite", m_weldingBeamSprite, sizeof(m_weldingBeamSprite), "vorlance");
    file.GetFloat("weldingBeamWidth", m_weldingBeamWidth, base.m_weldingBeamWidth);
    file.GetString("workerBeeName", m_workerBeeName, sizeof(m_workerBeeName), "fbee");
}

ObjectClass* DronesClass::DeriveFromOdf(ParameterDB& file) { return new DronesClass(*this, file); }

Weapon* DronesClass::NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) {
    return new Drones(this, owner, hardpoints, false);
}

float DronesClass::GetTargetWeight(SpecialSituation& situation, GameObject* target) const {
    if (!target) return 0.0f;
    // Stands before the hull test, so a hero weighs 0 even when the deciding craft is nearly lost.
    if (target->IsCraft() && static_cast<Craft*>(target)->GetCraftClass().m_isHero) return 0.0f;
    if (situation.craft && situation.craft->GetHullFraction() < 0.25f) return 1.0f;
    // The odds against the side: the hostiles' attack power over its own.
    const float odds = SafeRatio(situation.hostileAttackTotal, situation.friendlyAttackTotal);
    // Half a hull at odds of 1.5 weighs 0.75; a full hull at odds of 3 stops at 1.
    return std::min(1.0f, target->GetHullFraction() * odds);
}

int32_t LaunchDroneSwarm(Weapon& weapon) {
    if (const auto spawn = GetWorldEffectHooks().spawnDroneSwarm) return spawn(weapon);
    // With no hook set, the target's handle serves as the group id.
    GameObject* target = weapon.GetTargetCraft();
    return target ? int32_t(target->GetHandle()) : -1;
}

void Drones::Simulate(float dt) {
    // Runs before the owner test, so the timers advance even without an owner.
    const bool ready = UpdateTimers(dt);
    GameObject* owner = GetOwnerCraft();
    if (!owner || !owner->IsCraft()) return;
    // The swarm's time is the effect's; the weapon cools down after it.
    if (IsSpecialExpired()) EndSpecial();
    if (m_triggered && ready && !owner->IsDead()) {
        GameObject* target = GetTargetCraft();
        // Without a target the trigger waits for one.
        if (!target) return;
        PlayFireSound();
        BeginSpecial();
        const auto& c = *static_cast<const DronesClass*>(m_class);
        const int32_t group = LaunchDroneSwarm(*this);
        new TimedDamageEffect(target, m_class, float(c.m_duration), group, true, false);
    }
    // Also reached when the weapon was not ready or the owner is dead: such a trigger is dropped,
    // not kept for later.
    m_triggered = false;
}
