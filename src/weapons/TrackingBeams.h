// Beams that follow their target from the firing hardpoint every cycle and
// act on it while they last: the bore drains its victim's crew through a
// vampire effect each cycle; the hologram generator's beam tells its weapon
// that it reached a ship it may disguise as; the clairvoyant link strikes
// its target for its life and then holds shared sight of it while the
// target keeps its side and its crew; the point-defence laser is a short
// streak to the point its weapon intercepted.
// Threads: main thread. State: simulation state; drawing is presentation.
#pragma once

#include "weapons/Beam.h"

class SkarnBoreClass : public BeamClass {
public:
    static constexpr OrdnanceKindTag kTag = MakeKindTag("SKBO");

    SkarnBoreClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "skarnbore"; }
    Ordnance* NewOrdnance(bool local) override;
    // A crewed ship, not derelict, whose crew race can be commandeered.
    bool CanTarget(GameObject* owner, GameObject* target, const Vector3& targetPosition) const override;
    float RateTarget(SpecialSituation& situation, GameObject* target,
                     const WeaponClass& weapon) const override;

    float m_attackRange = 0.0f;
    float m_lengthScale = 0.0f;
    float m_radiusScale = 0.0f;

protected:
    SkarnBoreClass(const SkarnBoreClass& base, ParameterDB& file);
};

class SkarnBore : public Beam {
public:
    SkarnBore(SkarnBoreClass& boreClass, bool local);

    void Simulate(float dt) override;
    void Render(Quarn3D_Camera* camera) override;
    // Credits the hit, ends a beam grown past attackRange, else drains one
    // cycle's crew.
    void Drain(GameObject& target);

    const SkarnBoreClass& GetBoreClass() const { return static_cast<const SkarnBoreClass&>(*m_class); }
};

class HoloGeneratorClass : public BeamClass {
public:
    static constexpr OrdnanceKindTag kTag = MakeKindTag("HOGN");

    HoloGeneratorClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "HoloGenerator"; }
    Ordnance* NewOrdnance(bool local) override;
    float RateTarget(SpecialSituation& situation, GameObject* target,
                     const WeaponClass& weapon) const override;

    float m_lengthScale = 5.0f;
    float m_radiusScale = 2.5f;

protected:
    HoloGeneratorClass(const HoloGeneratorClass& base, ParameterDB& file);
};

class HoloGenerator : public Beam {
public:
    HoloGenerator(HoloGeneratorClass& holoClass, bool local);

    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    void Simulate(float dt) override;
    void Render(Quarn3D_Camera* camera) override;
    // Its weapon keeps the disguise going whatever becomes of the beam.
    bool IsDetachedFromWeapon() const override { return true; }
    // The first contact: a ship the weapon may disguise as sets its flag.
    void Contact(GameObject* target);

    const HoloGeneratorClass& GetHoloClass() const {
        return static_cast<const HoloGeneratorClass&>(*m_class);
    }
    bool HasHit() const { return m_hasHit; }

private:
    bool m_hasHit = false;
};

class ClairvoyantLinkClass : public BeamClass {
public:
    static constexpr OrdnanceKindTag kTag = MakeKindTag("CLLK");

    ClairvoyantLinkClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "CvoyantLink"; }
    Ordnance* NewOrdnance(bool local) override;
    // 1 for the situation's strongest-shield target.
    float RateTarget(SpecialSituation& situation, GameObject* target,
                     const WeaponClass& weapon) const override;

    float m_effectDuration = 120.0f;

protected:
    ClairvoyantLinkClass(const ClairvoyantLinkClass& base, ParameterDB& file);
};

class ClairvoyantLink : public Beam {
public:
    // How long the shared sight outlasts the link.
    static constexpr float kVisionHold = 0.5f;

    ClairvoyantLink(ClairvoyantLinkClass& linkClass, bool local);

    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    void Simulate(float dt) override;
    void Render(Quarn3D_Camera* camera) override;
    void Strike(GameObject& target);

    int32_t GetTargetTeam() const { return m_targetTeam; }

private:
    int32_t m_targetTeam = -1;
};

class PointDefenseLaserBeamClass : public OrdnanceClass {
public:
    static constexpr OrdnanceKindTag kTag = MakeKindTag("PDLB");

    PointDefenseLaserBeamClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "PDLBeam"; }
    Ordnance* NewOrdnance(bool local) override;

protected:
    PointDefenseLaserBeamClass(const PointDefenseLaserBeamClass& base, ParameterDB& file);
};

class PointDefenseLaserBeam : public Ordnance {
public:
    PointDefenseLaserBeam(PointDefenseLaserBeamClass& laserClass, bool local);

    void Simulate(float dt) override;
    void Render(Quarn3D_Camera* camera) override;
    const Vector3& GetAimPoint() const { return m_targetLocationPos; }
};

// The sprite of the class drawn as a band from start to end with the class's
// Radius at both ends; false when the class has none or the engine is off.
bool DrawClassBeamSprite(const OrdnanceClass& c, const Vector3& start, const Vector3& end);
