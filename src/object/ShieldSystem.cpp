/*
 * Keeps a pool of shield points that soaks up hits and refills over time. AbsorbDamage takes its
 * part of a hit and returns the rest to the caller; it may leave the pool negative but does not
 * take the shields down itself. The next Recharge sees the negative pool, marks the shields down
 * and later brings them back. The owner's energy split affects both paths: a larger shield share
 * softens hits and speeds the refill. The system's own health is separate from the pool and acts
 * through GetPerformance and IsDisabled.
 */
#include "object/ShieldSystem.h"

#include <cmath>

#include "core/LConfigValue.h"
#include "object/EnergyDistribution.h"
#include "object/GameObject.h"
#include "object/Craft.h"
#include "services/DamageInfo.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/ParameterDB.h"
#include "services/SRandom.h"
#include "services/WorldSave.h"
#include "core/LLog.h"

float cfg_baseShieldRechargeRate = 1.0f;
float cfg_baseShieldRechargeRateWeight = 1.0f;
float cfg_baseShieldHitPoints = 1.0f;
float cfg_baseShieldHitPointsWeight = 1.0f;
float cfg_minShieldFractionWeight = 0.3f;
float g_shieldRechargeRate = 50.0f;  // registered only; nothing reads it
float cfg_shieldUnderAttackRechargeModifier = 0.75f;
float cfg_shieldsAbsorb = 1.0f;
float cfg_shieldBleedBasePercent = 0.05f;
float cfg_shieldBleedHullDamagePercent = 0.333f;
float cfg_shieldEnergyDamageBonusModifier = 0.25f;
float cfg_shieldEnergyDamagePenaltyModifier = 0.5f;
float g_timeShieldsDown = 2.0f;
float cfg_shieldsOnlineThreshold = 0.3f;
float cfg_shieldRechargeEnergyWeight = 1.0f;
float cfg_subsystemTargetingHullBleedModifier = 1.0f;

namespace {
const char* const kPath = "Source/Game Object/ShieldSystem";
#define SHIELD_CFG(n, v) LConfigValue::Registrar s_##n(#n, kPath, &n, v, true)
SHIELD_CFG(cfg_baseShieldRechargeRate, 1.0f);
SHIELD_CFG(cfg_baseShieldRechargeRateWeight, 1.0f);
SHIELD_CFG(cfg_baseShieldHitPoints, 1.0f);
SHIELD_CFG(cfg_baseShieldHitPointsWeight, 1.0f);
SHIELD_CFG(cfg_minShieldFractionWeight, 0.3f);
SHIELD_CFG(g_shieldRechargeRate, 50.0f);
SHIELD_CFG(cfg_shieldUnderAttackRechargeModifier, 0.75f);
SHIELD_CFG(cfg_shieldsAbsorb, 1.0f);
SHIELD_CFG(cfg_shieldBleedBasePercent, 0.05f);
SHIELD_CFG(cfg_shieldBleedHullDamagePercent, 0.333f);
SHIELD_CFG(cfg_shieldEnergyDamageBonusModifier, 0.25f);
SHIELD_CFG(cfg_shieldEnergyDamagePenaltyModifier, 0.5f);
SHIELD_CFG(g_timeShieldsDown, 2.0f);
SHIELD_CFG(cfg_shieldsOnlineThreshold, 0.3f);
SHIELD_CFG(cfg_shieldRechargeEnergyWeight, 1.0f);
SHIELD_CFG(cfg_subsystemTargetingHullBleedModifier, 1.0f);
#undef SHIELD_CFG
// A share of 0 would divide by 0: the penalty takes this floor instead.
constexpr float kMinShieldShare = 0.01f;
}  // namespace

ShieldSystemClass::ShieldSystemClass(ParameterDB& file)
    : ShipSystemClass(SYSTEM_SHIELDS, file, "shieldsLevel") {
    file.GetFloat("shieldRechargeRateModifier", m_rechargeRateModifier, 1.0f);
    file.GetFloat("shieldMaxAbsorption", m_maxAbsorption, 1.0f);
    file.GetFloat("shieldMinAbsorption", m_minAbsorption, 1.0f);
    // The default is the configured value at the moment the class is read, so a later change of
    // g_timeShieldsDown does not reach existing classes.
    file.GetFloat("shieldDisableTime", m_disableTime, g_timeShieldsDown);
    file.GetFloat("maxShieldHitPoints", m_maxShieldHitPoints, 500.0f);
}

ShieldSystem::ShieldSystem(GameObject* owner, ShieldSystemClass* systemClass)
    : ShipSystem(owner, systemClass) {
    const float l = static_cast<float>(systemClass->m_level);
    const float b = cfg_baseShieldHitPoints, w = cfg_baseShieldHitPointsWeight;
    // The pool starts full. With b = 500 and w = 1, level 1000 gives 1000 / 2000 * 500 = 250
    // points.
    m_shieldHitPoints = m_maxShieldHitPoints = l / 2000.0f * b * w + (1.0f - w) * b;
}

// Unlike the base version, this restores full health whatever break-off nodes are left.
void ShieldSystem::SetLevel(int32_t level) {
    m_level = level;
    m_health = m_maxHealth;
}

float ShieldSystem::ShieldShare() const {
    const EnergyDistribution* e = m_owner ? m_owner->GetEnergyDistribution() : nullptr;
    // Without an energy split the share is an even third, which AbsorbDamage still treats as the
    // bonus side.
    return e ? e->m_current[EnergyDistribution::SHIELDS] : 0.33333334f;
}

float ShieldSystem::GetPoolFraction() const {
    return m_maxShieldHitPoints != 0.0f ? m_shieldHitPoints / m_maxShieldHitPoints : 0.0f;
}

// Stores the rate in m_rechargeRate as well as returning it.
float ShieldSystem::GetRechargeRate() {
    const float underAttack = !m_shieldsDown && m_owner && m_owner->WasHitWithin(1.0f)
                                  ? cfg_shieldUnderAttackRechargeModifier
                                  : 1.0f;
    const float l = static_cast<float>(m_level);
    const float r = cfg_baseShieldRechargeRate, w = cfg_baseShieldRechargeRateWeight;
    const float base = l / 2000.0f * r * w + (1.0f - w) * r;
    float f = m_shieldsDown ? 0.0f : GetPoolFraction();
    // The floor caps the (1 - f) factor below: at 0.3 an almost empty pool refills no faster than
    // one at 30 percent.
    if (f < cfg_minShieldFractionWeight) f = cfg_minShieldFractionWeight;
    // The refill slows as the pool fills and reaches 0 at a full pool. Full performance, a weight
    // and modifier of 1, a third share, a half-full pool, a base of 60 and a recent hit give 1/3 *
    // 0.5 * 60 * 0.75 = 7.5 per second.
    m_rechargeRate = GetPerformance() * cfg_shieldRechargeEnergyWeight * ShieldShare() * (1.0f - f) * base *
                     underAttack * GetShieldClass().m_rechargeRateModifier;
    return m_rechargeRate;
}

void ShieldSystem::Recharge(float dt) {
    if (IsDisabled()) return;
    const float amount = GetRechargeRate() * dt;
    // Three states are told apart: up with a pool of at least 0, already down, and up with a
    // negative pool left by a hit. The last one goes down in this step and gains nothing yet.
    if (m_shieldHitPoints >= 0.0f && !m_shieldsDown) {
        m_shieldHitPoints = m_shieldHitPoints + amount;
        if (m_shieldHitPoints > m_maxShieldHitPoints) m_shieldHitPoints = m_maxShieldHitPoints;
    } else if (m_shieldsDown) {
        m_shieldHitPoints = m_shieldHitPoints + amount;
        // With a maximum of 100 and a threshold of 0.3, the shields return once the pool reaches
        // 30.
        if (GetPoolFraction() >= cfg_shieldsOnlineThreshold) m_shieldsDown = false;
    } else {
        m_shieldsDown = true;
        // The class's disable time becomes a negative starting pool: 2 starts it at -2, a debt to
        // refill before the climb to the threshold.
        m_shieldHitPoints = -GetShieldClass().m_disableTime;
        // Passing true silences the half-strength line, so only the shields-down lines can be
        // spoken.
        AnnounceShields(true);
    }
}

float ShieldSystem::GetBleedChance() const {
    const float f = m_shieldsDown ? 0.0f : GetPoolFraction();
    // With a base of 0.05 the chance is 0.05 at a full pool, 0.3 at half and 1.05, thus certain,
    // at an empty one.
    return (1.0f - f) * (1.0f - f) + cfg_shieldBleedBasePercent;
}

float ShieldSystem::AbsorbDamage(const DamageInfo& damage) {
    float d = damage.m_amount;
    if (m_shieldsDown || IsDisabled()) return d;
    // Taken before the pool changes, so the half-strength line is spoken only on the hit that
    // crosses it.
    const bool wasAtOrBelowHalf = GetPoolFraction() <= 0.5f;
    // In aim mode 2 neither the energy share nor the bleed draw applies, and only a hit on the
    // hull is absorbed at all.
    if (damage.m_aimMode != 2) {
        float s = ShieldShare();
        if (s >= 0.33333334f) {
            // A third share at a modifier of 0.25 turns 100 into about 89.6.
            d = d - d * s * 1.25f * cfg_shieldEnergyDamageBonusModifier;
        } else {
            if (s < kMinShieldShare) s = kMinShieldShare;
            // A share of 0.2 at a modifier of 0.5 turns 100 into 125; at the floor of 0.01 it
            // becomes 600.
            d = d * (1.0f + 0.1f / s * cfg_shieldEnergyDamagePenaltyModifier);
        }
        if (d > m_maxShieldHitPoints) {
            // A hit larger than the whole pool skips the random draw, so the choice must rest on
            // values equal on every machine.
            m_absorbed = m_maxShieldHitPoints;
        } else {
            // The lockstep draw: the same on every machine at the same hit.
            const float r = g_syncRandom ? g_syncRandom->RandScaled(1.0f) : 1.0f;
            const float factor = r <= GetBleedChance() ? cfg_shieldBleedHullDamagePercent : 1.0f;
            m_absorbed = GetPerformance() * factor * d;
        }
    } else {
        m_absorbed = damage.m_system == SYSTEM_HULL
                         ? GetPerformance() * cfg_subsystemTargetingHullBleedModifier * d
                         : 0.0f;
    }
    // A pool too small for its part takes half of it. A pool of 50 facing 80 loses 40 and stays
    // up; a pool of 30 ends at -10, and the next Recharge takes the shields down.
    if (m_shieldHitPoints < m_absorbed) m_absorbed = m_absorbed * 0.5f;
    const float loss = cfg_shieldsAbsorb * m_absorbed;
    m_shieldHitPoints -= loss;
    AnnounceShields(wasAtOrBelowHalf);
    // The hit's report takes the pool's loss, and so does the physics
    // ship's of a directly controlled craft.
    if (m_owner) {
        if (DamageReport* report = m_owner->GetDamageReport()) report->m_shieldLoss = loss;
        if (const Craft* craft = m_owner->IsCraft() ? dynamic_cast<const Craft*>(m_owner) : nullptr) {
            GameObject* physics = craft->m_mirror ? HandleToLiveGameObject(craft->m_physicsShip) : nullptr;
            if (physics && physics != m_owner && physics->GetDamageReport())
                physics->GetDamageReport()->m_shieldLoss = loss;
        }
    }
    // The rest is measured on the scaled damage, not on the amount the hit came with.
    return d - m_absorbed;
}

// A craft that is dead or dying gets no shields-down line.
void ShieldSystem::AnnounceShields(bool wasAtOrBelowHalf) {
    if (!m_owner || !m_owner->IsCraft()) return;
    GameObject& o = *m_owner;
    if (m_shieldsDown && !o.IsDead() && !o.IsDying()) {
        Speak(o, "shieldsdead");
        GameObject* a = HandleToLiveGameObject(o.WhoShotMe);
        if (a && a->IsCraft() && a->m_IsCurrentlyFocusEntity) Speak(*a, "enemyshields");
    } else if (o.m_IsCurrentlyFocusEntity && !wasAtOrBelowHalf) {
        if (m_shieldsDown || GetPoolFraction() <= 0.5f) Speak(o, "shields50");
    }
}

// Load must read in this order. Health is written here and again by the base record.
bool ShieldSystem::Save(FileWriter& w) const {
    return FileWriteFloat(w, m_health, "health") && FileWriteFloat(w, m_shieldHitPoints, "shieldHitPoints") &&
           FileWriteFloat(w, m_maxShieldHitPoints, "maxShieldHitPoints") &&
           FileWriteBool(w, m_shieldsDown, "shieldsDown") && ShipSystem::Save(w);
}

bool ShieldSystem::Load(FileReader& r) {
    if (!FileReadFloat(r, m_health)) return false;
    // Older files lack the pool: they keep the full one.
    if (r.GetVersion() >= kSaveFirstLockstepState) {
        if (!(FileReadFloat(r, m_shieldHitPoints) && FileReadFloat(r, m_maxShieldHitPoints) &&
              FileReadBool(r, m_shieldsDown)))
            return false;
        // The pool itself goes below 0 under a heavy hit; its maximum never.
        if (!(std::isfinite(m_shieldHitPoints) && std::isfinite(m_maxShieldHitPoints) &&
              m_maxShieldHitPoints >= 0.0f)) {
            LERROR(
                "shield record: pool %g of %g is not finite or its maximum negative: the record is refused\n",
                double(m_shieldHitPoints), double(m_maxShieldHitPoints));
            return false;
        }
    }
    return ShipSystem::Load(r);
}
