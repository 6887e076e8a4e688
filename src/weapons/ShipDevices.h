// The long-range sensor, the warp device and the self-destruct: special
// weapons that change their own craft. The sensor widens the craft's
// sensing, the warp device lets its flight control warp, and the
// self-destruct blows the craft up after a countdown that a second trigger
// cancels.
// Threads: main thread. State: simulation state.
#pragma once

#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

class LongRangeSensorClass : public WeaponClass {
public:
    static constexpr WeaponKindTag kTag = MakeKindTag("LRSS");
    LongRangeSensorClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "long_range_sensor"; }
    Weapon* NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) override;
    bool CanTarget(GameObject*, GameObject*) const override { return true; }

private:
    LongRangeSensorClass(const LongRangeSensorClass& base, ParameterDB& file) : WeaponClass(base, file) {}
};

class LongRangeSensor : public Weapon {
public:
    using Weapon::Weapon;
    void SetTargetObject(GameObject* target) override;
    void Simulate(float dt) override;
    bool CanFireWithoutTarget() const override { return IsSpecialUsable(); }
    // The on state and timers, from the full-game-state saves on; older
    // files hold nothing and load it off.
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;

private:
    void SetOwnerFlag(bool on) const;
};

class WarpClass : public WeaponClass {
public:
    static constexpr WeaponKindTag kTag = MakeKindTag("WARP");
    WarpClass() { m_kindTag = kTag; }
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "Warp"; }
    Weapon* NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) override;
    float GetTargetWeight(SpecialSituation&, GameObject*) const override { return 0.0f; }

private:
    WarpClass(const WarpClass& base, ParameterDB& file) : WeaponClass(base, file) {}
};

class Warp : public Weapon {
public:
    using Weapon::Weapon;
    void Simulate(float dt) override;
    void SimulateLocal(float dt) override { Simulate(dt); }
};

class SelfDestructClass : public WeaponClass {
public:
    static constexpr WeaponKindTag kTag = MakeKindTag("SEDE");
    SelfDestructClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "selfdestruct"; }
    Weapon* NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) override;
    // 0 unless the owner is nearly lost (hull under 5 %, engines down, crew
    // under 10 %, no hero) and outnumbered.
    float GetTargetWeight(SpecialSituation& situation, GameObject* target) const override;

    float m_timer = 5.0f;     // >= 0
    float m_radius = 200.0f;  // >= 0

private:
    SelfDestructClass(const SelfDestructClass& base, ParameterDB& file);
};

class SelfDestruct : public Weapon {
public:
    using Weapon::Weapon;
    void Simulate(float dt) override;
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;

    float m_countdown = 0.0f;
};
