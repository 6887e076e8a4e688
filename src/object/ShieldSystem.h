// The shield system: a pool of shield hit points in front of the hull that
// takes its part of every hit first and recharges with the shield share of
// the energy split. Driven below zero, the shields go down until the pool
// climbs back past the online threshold.
#pragma once

#include "object/ShipSystem.h"

struct DamageInfo;

extern float cfg_baseShieldRechargeRate;
extern float cfg_baseShieldRechargeRateWeight;
extern float cfg_baseShieldHitPoints;
extern float cfg_baseShieldHitPointsWeight;
extern float cfg_minShieldFractionWeight;
extern float cfg_shieldUnderAttackRechargeModifier;
extern float cfg_shieldsAbsorb;
extern float cfg_shieldBleedBasePercent;
extern float cfg_shieldBleedHullDamagePercent;
extern float cfg_shieldEnergyDamageBonusModifier;
extern float cfg_shieldEnergyDamagePenaltyModifier;
extern float g_timeShieldsDown;
extern float cfg_shieldsOnlineThreshold;
extern float cfg_shieldRechargeEnergyWeight;
extern float cfg_subsystemTargetingHullBleedModifier;

class ShieldSystemClass : public ShipSystemClass {
public:
    explicit ShieldSystemClass(ParameterDB& file);

    float m_rechargeRateModifier = 1.0f;
    float m_maxAbsorption = 1.0f;
    float m_minAbsorption = 1.0f;
    float m_disableTime = 2.0f;
    float m_maxShieldHitPoints = 500.0f;
};

class ShieldSystem : public ShipSystem {
public:
    ShieldSystem(GameObject* owner, ShieldSystemClass* systemClass);

    void SetLevel(int32_t level) override;
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;

    float AbsorbDamage(const DamageInfo& damage);
    void Recharge(float dt);
    float GetRechargeRate();
    float GetBleedChance() const;
    void AnnounceShields(bool wasAtOrBelowHalf);
    // pool / maximum; 0 for a maximum of 0.
    float GetPoolFraction() const;
    ShieldSystemClass& GetShieldClass() const { return static_cast<ShieldSystemClass&>(*m_class); }

    float m_rechargeRate = 0.0f;
    float m_absorbed = 0.0f;
    bool m_shieldsDown = false;
    // Game milliseconds of the last beam contact (the shield's look).
    uint32_t m_hitStamp = 0;
    float m_shieldHitPoints = 0.0f;
    float m_maxShieldHitPoints = 0.0f;

private:
    float ShieldShare() const;
};
