// The toggle weapon: a special weapon that, switched on, keeps one
// long-lived ordnance (a beam held on a target or on the owner) until it is
// switched off. The hologram generator is one: once its beam has struck an
// enemy craft the owner wears that craft's look while the weapon stays on.
// Threads: main thread. State: simulation state.
#pragma once

#include "services/OdfId.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

class ToggleWeaponClass : public WeaponClass {
public:
    ToggleWeaponClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "toggleweapon"; }
    Weapon* NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) override;
    // The ordnance's consent is enough; else the weapon class's policy.
    bool CanTarget(GameObject* owner, GameObject* target) const override;

protected:
    ToggleWeaponClass(const WeaponClass& base, ParameterDB& file);
};

class ToggleWeapon : public Weapon {
public:
    using Weapon::Weapon;
    void Simulate(float dt) override;
    void FireHit(Quarn3D_Node* hardpoint, bool local) override;
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    void OnShotEnded(Ordnance* ordnance) override;

    EntityHandle mOrdnance = 0;

protected:
    // The target object, or the owner when no target handle is set.
    GameObject* Aim() const;
    // Removes the kept ordnance when it is still there.
    void RemoveKeptOrdnance();
};

class HoloGenWeaponClass : public ToggleWeaponClass {
public:
    HoloGenWeaponClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "hologen_weapon"; }
    Weapon* NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) override;

private:
    HoloGenWeaponClass(const HoloGenWeaponClass& base, ParameterDB& file) : ToggleWeaponClass(base, file) {}
};

class HoloGenWeapon : public ToggleWeapon {
public:
    using ToggleWeapon::ToggleWeapon;
    void Simulate(float dt) override;
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;

    // Set by the hologram ordnance when its beam strikes a valid target.
    bool HitTarget = false;
    OdfId m_desiredLook;
    int32_t m_holoTeam = -1;
};
