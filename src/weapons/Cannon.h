// The beam cannon: aimed beams or bolts from the regular firing step. It
// can bank shots while it holds a target and fire them one per cycle no
// faster than its minimum interval, and can fire every bank at once. The
// transient-rift weapon is the same weapon with its own ordnance.
// Threads: main thread. State: simulation state.
#pragma once

#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

class CannonClass : public WeaponClass {
public:
    CannonClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "cannon"; }
    Weapon* NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) override;
    Weapon* NewWeaponLocal(GameObject* owner, const std::vector<std::string>& hardpoints,
                           bool local) override;

    bool m_saveFire = false;
    int32_t m_maxShots = 1;
    float m_minimumShotInterval = 0.5f;
    bool m_fireAllBanks = false;

protected:
    CannonClass(const CannonClass& base, ParameterDB& file);
};

class Cannon : public Weapon {
public:
    Cannon(CannonClass* c, GameObject* owner, const std::vector<std::string>& hardpoints, bool local);

    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    float GetRange() const override;
    bool UpdateTimers(float dt) override;
    float GetHitChance(GameObject* target) const override;
    void FireHit(Quarn3D_Node* hardpoint, bool local) override;
    void FireMiss(Quarn3D_Node* hardpoint, bool local) override;
    // Every roll hits: the beam hit chance serves lock-on and the interface.
    bool RollHit(GameObject* /*target*/, bool /*local*/) override { return true; }

    float m_minimumShotTimer = 0.0f;

protected:
    const CannonClass& GetCannonClass() const { return static_cast<const CannonClass&>(*m_class); }
    float ShotSpeed() const;
};

class TransientRiftWeaponClass : public CannonClass {
public:
    TransientRiftWeaponClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "transRiftWeapon"; }
    Weapon* NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) override;
    // The ordnance alone decides.
    bool CanTarget(GameObject* owner, GameObject* target) const override;

private:
    TransientRiftWeaponClass(const TransientRiftWeaponClass& base, ParameterDB& file);
};

// The rift itself is its ordnance (TransientRift): it opens the pair.
class TransientRiftWeapon : public Cannon {
public:
    using Cannon::Cannon;
};

// The range factor of a weapon enhancer on the owner; 1 without one.
float WeaponEnhancerRangeFactor(GameObject* owner);
