// The bio-pulse: a group weapon. A special attack with it divides the
// selection into groups that meet its requirements; each group becomes a
// fleet (the fleet AI's "BioPulse" kind) that flies a ring behind its
// leader, charges the leader with shots from the others, lets the leader
// fire the main pulse at the target and then drains the target.
// Threads: main thread. State: simulation state.
#pragma once

#include <vector>

#include "weapons/ToggleWeapon.h"

class OrdnanceClass;

class BioPulseClass : public ToggleWeaponClass {
public:
    static constexpr WeaponKindTag kTag = MakeKindTag("BIOP");
    BioPulseClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "biopulse"; }
    Weapon* NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) override;
    float GetTargetWeight(SpecialSituation&, GameObject*) const override { return 0.0f; }

    float m_formationBehind = 400.0f;
    float m_formationRadius = 400.0f;
    float m_chargeDelay = 2.0f;  // read and kept; nothing uses it
    float m_mainDelay = 1.0f;
    OrdnanceClass* m_frigateOrdnance = nullptr;  // the leader's main shot
    OrdnanceClass* m_battleOrdnance = nullptr;   // the others' charge shots
    float m_specialEnergyLossRate = 100.0f;      // read and kept; nothing uses it
    float m_damageRate = 100.0f;                 // drain per member per second

private:
    BioPulseClass(const BioPulseClass& base, ParameterDB& file);
};

class BioPulse : public ToggleWeapon {
public:
    using ToggleWeapon::ToggleWeapon;
    // Only switches the weapon on or off.
    void Simulate(float dt) override;
    void OnGroupFormed(const std::vector<EntityHandle>& members, EntityHandle target) override;
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;

    void Stop();
    // The group's shot of this member: false when no hardpoint reaches.
    bool FireGroupShot(OrdnanceClass* ordnance, GameObject* target, bool local);

    EntityHandle ordnanceHandle = 0;
};

// The fleet AI's side (installed by the strategy folder's fleet wiring).
struct BioPulseHooks {
    // strategy: a new "BioPulse" fleet of the members for the class, aimed
    // at the target.
    void (*formFleet)(BioPulseClass& weaponClass, const std::vector<EntityHandle>& members,
                      EntityHandle target) = nullptr;
};
BioPulseHooks& GetBioPulseHooks();
