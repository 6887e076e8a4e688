// The tractor beam: a toggled beam that tows a disabled or light ship
// toward its owner and holds it at the class's distance while its weapon
// stays on. The towed ship's tractor link names the beam that holds it.
// Threads: main thread. State: simulation state, apart from the drawing's
// fade-in (presentation).
#pragma once

#include "core/Vector3.h"
#include "weapons/Beam.h"

class TractorBeamClass : public BeamToggleClass {
public:
    static constexpr OrdnanceKindTag kTag = MakeKindTag("TRBM");

    TractorBeamClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "tractor_bm"; }
    Ordnance* NewOrdnance(bool local) override;
    // A ship no other beam holds whose engines are down, or an easy target.
    bool CanTarget(GameObject* owner, GameObject* target, const Vector3& targetPosition) const override;

    float m_targetRange = 0.0f;  // the distance a towed ship is held at
    float m_targetSpeed = 0.0f;
    float m_lengthScale = 5.0f;
    float m_radiusScale = 2.5f;
    bool m_omegaType = false;  // holds only "momega" ships; others never do

protected:
    TractorBeamClass(const TractorBeamClass& base, ParameterDB& file);
};

class TractorBeam : public BeamToggle {
public:
    TractorBeam(TractorBeamClass& tractorClass, bool local);
    ~TractorBeam() override;

    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    void Simulate(float dt) override;
    void Render(Quarn3D_Camera* camera) override;
    void UpdateLight() override;

    const TractorBeamClass& GetTractorClass() const { return static_cast<const TractorBeamClass&>(*m_class); }
    bool IsFirstTime() const { return m_firstTime; }
    // Cut from outside (a game type's rule): ends through its weapon.
    void Release() { StopBeam(); }
    const Vector3& GetColour() const { return m_colour; }

protected:
    Vector3 m_colour{0.0f, 0.0f, 0.0f};
    float m_intensity = 0.0f;  // presentation
    float m_width = 0.0f;

private:
    // Ends the beam through its weapon and removes it.
    void StopBeam();
    // Whether the target may be held: the first step's tests, or every step's.
    bool MayHold(GameObject& target, bool firstStep);
    void Pull(GameObject& target);

    bool m_firstTime = true;
};
