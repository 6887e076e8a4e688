// The wormhole generator: a toggled special weapon that opens a linked pair
// of wormholes, the gate at the owner's "gate" node and the exit at the
// point it was fired at (or at the object it was fired at), and closes them
// when triggered again, when a positive lifetime runs out, or when the
// weapon goes. Fired with neither a point nor an object it opens nothing.
// Threads: main thread. State: simulation state.
#pragma once

#include "services/OdfId.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

class Wormhole;

class WormholeGeneratorClass : public WeaponClass {
public:
    static constexpr WeaponKindTag kTag = MakeKindTag("WHGN");

    WormholeGeneratorClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "wormholegen"; }
    Weapon* NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) override;
    // 2 with the team's strategic target point (set as the aim point), else 0.
    float GetTargetWeight(SpecialSituation& situation, GameObject* target) const override;

    // Seconds the pair stays open; 0: until triggered again.
    float m_lifetime = 0.0f;
    OdfId m_wormholeId;
    float m_drainRate = 0.0f;  // kept for the energy display

private:
    WormholeGeneratorClass(const WormholeGeneratorClass& base, ParameterDB& file);
};

class WormholeGenerator : public Weapon {
public:
    using Weapon::Weapon;
    ~WormholeGenerator() override;
    void Simulate(float dt) override;
    void SetTargetPoint(const Vector3& point) override;
    void SetTargetObject(GameObject* target) override;
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;

    // The ends while they live, else null.
    Wormhole* GetGateWormhole() const;
    Wormhole* GetExitWormhole() const;

    float m_lifeTimer = 0.0f;
    EntityHandle m_gateWormhole = 0;
    EntityHandle m_exitWormhole = 0;

private:
    // Whether the last trigger came with a point. Not saved: a trigger is
    // not either (it is used up in the step after it is set).
    bool m_pointGiven = false;

    bool Open(GameObject& owner);
    void Close(GameObject& owner);
    void RemoveWormholes();
};
