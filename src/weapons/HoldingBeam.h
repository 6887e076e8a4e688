// Two toggled beams that follow their target every cycle while their weapon
// stays on: the holding beam freezes an enemy ship where it first caught
// it, keeps its engines disabled and sends boarding parties over at
// intervals; the energy-shield converter is a beam whose glow plays on its
// target's shield and has no game effect of its own.
// Threads: main thread. State: simulation state; the converter's glow is
// presentation.
#pragma once

#include "core/Matrix34.h"
#include "weapons/Beam.h"

class HoldingBeamClass : public BeamToggleClass {
public:
    static constexpr OrdnanceKindTag kTag = MakeKindTag("HLBM");

    HoldingBeamClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "holding_bm"; }
    Ordnance* NewOrdnance(bool local) override;
    // A hostile ship with crew of a race that can be commandeered.
    bool CanTarget(GameObject* owner, GameObject* target, const Vector3& targetPosition) const override;
    float RateTarget(SpecialSituation& situation, GameObject* target,
                     const WeaponClass& weapon) const override;

    float m_targetRange = 0.0f;
    float m_lengthScale = 5.0f;
    float m_radiusScale = 2.5f;
    float m_boardingSize = 0.0f;
    float m_boardingInterval = 0.0f;
    float m_boardingDelay = 0.0f;

protected:
    HoldingBeamClass(const HoldingBeamClass& base, ParameterDB& file);
};

class HoldingBeam : public BeamToggle {
public:
    // Beyond this share of the weapon's range (surface to surface) the hold breaks.
    static constexpr float kReachFactor = 1.33f;

    HoldingBeam(HoldingBeamClass& holdingClass, bool local);

    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    void Simulate(float dt) override;
    void Render(Quarn3D_Camera* camera) override;
    // Holds the target one step: false when the beam stopped.
    virtual bool Hold(GameObject& target);

    const HoldingBeamClass& GetHoldingClass() const { return static_cast<const HoldingBeamClass&>(*m_class); }
    const Matrix34& GetHeldTransform() const { return m_targetTransform; }
    float GetBoardingTimer() const { return m_boardingTimer; }

private:
    float m_boardingTimer = 0.0f;
    Matrix34 m_targetTransform = Matrix34Identity;
    bool m_firstHit = true;
};

class EnergyShieldConverterClass : public BeamToggleClass {
public:
    static constexpr OrdnanceKindTag kTag = MakeKindTag("ESCO");

    EnergyShieldConverterClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "esconverter"; }
    Ordnance* NewOrdnance(bool local) override;
    bool CanTarget(GameObject* owner, GameObject* target, const Vector3& targetPosition) const override;
    // 0 on a hologram, a cloaking ship or a planet; else 1.
    float RateTarget(SpecialSituation& situation, GameObject* target,
                     const WeaponClass& weapon) const override;

protected:
    EnergyShieldConverterClass(const EnergyShieldConverterClass& base, ParameterDB& file);
};

class EnergyShieldConverter : public BeamToggle {
public:
    EnergyShieldConverter(EnergyShieldConverterClass& converterClass, bool local);
    ~EnergyShieldConverter() override;

    bool Load(FileReader& r) override;
    void Simulate(float dt) override;
    void Render(Quarn3D_Camera* camera) override;
    void SetImpactInfo(const ImpactRecord& impact) override;

    int32_t GetGlow() const { return m_glow; }

private:
    // The shield test from the start to the target: the end moves onto the
    // shield where it meets it; true when it does.
    bool TestShield(GameObject& target);
    // The glow is the converter's purpose: made at its first step as at a
    // load, where the shield is met.
    void MakeGlow(GameObject& target);

    int32_t m_glow = -1;
};
