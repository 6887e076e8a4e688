// The area weapons: one shot at every acceptable craft in range, the
// cannon optionally with a wave explosion around its owner.
// Threads: main thread. State: simulation state.
#pragma once

#include <vector>

#include "weapons/ToggleWeapon.h"

class Craft;

// Hit conditions: 0 every craft but the owner, 1 not those the owner is
// hostile to, 2 not those it is friendly to.
struct AreaTargeting {
    int32_t maxTargets = 20;
    int32_t hitCondition = 0;
};

class AreaEffectCannonClass : public ToggleWeaponClass {
public:
    AreaEffectCannonClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "areacannon"; }
    Weapon* NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) override;

    AreaTargeting m_targeting;
    bool m_waveEffect = false;
    char m_waveName[33] = "xartil";
    float m_waveRange = 0.0f;

private:
    AreaEffectCannonClass(const AreaEffectCannonClass& base, ParameterDB& file);
};

// Saves and loads as a toggle weapon; uses none of its toggle step.
class AreaEffectCannon : public ToggleWeapon {
public:
    using ToggleWeapon::ToggleWeapon;
    void Simulate(float dt) override;
    void FireHit(Quarn3D_Node* hardpoint, bool local) override;
};

class AreaEffectMissileClass : public WeaponClass {
public:
    AreaEffectMissileClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "areamissile"; }
    Weapon* NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) override;

    AreaTargeting m_targeting;

private:
    AreaEffectMissileClass(const AreaEffectMissileClass& base, ParameterDB& file);
};

class AreaEffectMissile : public Weapon {
public:
    using Weapon::Weapon;
    void Simulate(float dt) override;
    void FireHit(Quarn3D_Node* hardpoint, bool local) override;
};

// The live crafts in range of the owner that the hit condition accepts, in
// handle order (a load rebuilds the grid's order; handles stay). With the
// planet rule, planets only for a class that targets enemy planets only,
// other crafts only for one that does not.
std::vector<Craft*> AreaWeaponTargets(const Weapon& weapon, int32_t hitCondition, bool planetRule);
