// The weapons that launch along the hardpoint: the torpedo launcher (its
// torpedoes home by themselves), the mine layer (mines without a target)
// and the farvault conduit (its drive ordnance aimed like a beam).
// Threads: main thread. State: simulation state.
#pragma once

#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

class LauncherClass : public WeaponClass {
public:
    LauncherClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "launcher"; }
    Weapon* NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) override;
    Weapon* NewWeaponLocal(GameObject* owner, const std::vector<std::string>& hardpoints,
                           bool local) override;
    // The ordnance alone decides; false without one.
    bool CanTarget(GameObject* owner, GameObject* target) const override;

private:
    LauncherClass(const LauncherClass& base, ParameterDB& file) : WeaponClass(base, file) {}
};

class Launcher : public Weapon {
public:
    using Weapon::Weapon;
    float GetRange() const override;
    void FireHit(Quarn3D_Node* hardpoint, bool local) override;
    void FireMiss(Quarn3D_Node* hardpoint, bool local) override;
};

class MineLayerClass : public WeaponClass {
public:
    MineLayerClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "minelayer"; }
    Weapon* NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) override;

private:
    MineLayerClass(const MineLayerClass& base, ParameterDB& file) : WeaponClass(base, file) {}
};

// A failed roll lays nothing; the shot delay is added all the same.
class MineLayer : public Weapon {
public:
    using Weapon::Weapon;
    void FireHit(Quarn3D_Node* hardpoint, bool local) override;
};

class FarvaultConduitClass : public WeaponClass {
public:
    FarvaultConduitClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "farvaultconduit"; }
    Weapon* NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) override;

private:
    FarvaultConduitClass(const FarvaultConduitClass& base, ParameterDB& file) : WeaponClass(base, file) {}
};

// The farvault drive itself is its ordnance (a marker the ship jumps to).
class FarvaultConduit : public Weapon {
public:
    using Weapon::Weapon;
    void FireHit(Quarn3D_Node* hardpoint, bool local) override;
    void FireMiss(Quarn3D_Node* hardpoint, bool local) override;
};

// The weapon kinds' prototypes, built at start-up; the class registry
// refers to this so every kind's code is linked wherever the registry is.
int32_t WeaponKindPrototypeCount();
