// The drones weapon: a swarm of drones flies from the owner to an enemy
// craft and wears it down for a while (a timed damage effect on the target;
// the swarm itself is drawn by the drone-colony feature of the world).
// Threads: main thread. State: simulation state (the swarm is presentation).
#pragma once

#include "services/cLookup.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

class DronesClass : public WeaponClass {
public:
    static constexpr WeaponKindTag kTag = MakeKindTag("DRNE");
    static constexpr int32_t kMaxDrones = 32;

    DronesClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "drones_weapon"; }
    Weapon* NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) override;
    // 0 without a target or for a hero; 1 while the deciding craft's hull is
    // below a quarter; else the target's hull share scaled by the odds.
    float GetTargetWeight(SpecialSituation& situation, GameObject* target) const override;

    int32_t m_numDrones = 5;
    int32_t m_duration = 15;  // seconds
    // Per target class (its definition id), with defaults.
    cLookup m_damageBase;
    cLookup m_damageVariance;
    cLookup m_damageThreshold;
    cLookup m_shieldCrewModifier;
    cLookup m_hullCrewModifier;
    char m_weldingBeamSprite[64] = "vorlance";
    float m_weldingBeamWidth = 1.0f;
    char m_workerBeeName[30] = "fbee";

private:
    DronesClass(const DronesClass& base, ParameterDB& file);
};

class Drones : public Weapon {
public:
    using Weapon::Weapon;
    void Simulate(float dt) override;
};

// The drone-colony side (installed by the world's wiring through the world
// effect hooks; unset, no swarm is drawn and the group id is the target's).
int32_t LaunchDroneSwarm(Weapon& weapon);
