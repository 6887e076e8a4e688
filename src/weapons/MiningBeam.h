// The mining beam: a freighter's beam that runs from its hardpoint to a
// planet, moon or field every step and carries the resource into the hold.
// It ends when its owner or target goes, when its life runs out, or when
// the target offers another kind than the hold's.
// Threads: main thread. State: simulation state; drawing is presentation.
#pragma once

#include "weapons/Beam.h"

class MiningBeamClass : public BeamClass {
public:
    static constexpr OrdnanceKindTag kTag = MakeKindTag("MIBM");

    MiningBeamClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "minebm"; }
    Ordnance* NewOrdnance(bool local) override;

    float m_lengthScale = 5.0f;
    float m_radiusScale = 2.5f;

protected:
    MiningBeamClass(const MiningBeamClass& base, ParameterDB& file);
};

class MiningBeam : public Beam {
public:
    MiningBeam(MiningBeamClass& beamClass, bool local);

    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    void Simulate(float dt) override;
    void Render(Quarn3D_Camera* camera) override;

    const MiningBeamClass& GetMiningClass() const { return static_cast<const MiningBeamClass&>(*m_class); }
    bool HasHit() const { return m_hasHit; }
    // The first contact: a hostile target's team is called to its help.
    void Contact(GameObject& target);
    // One step's take of the target's resource into the owner's hold.
    void Mine(GameObject& target, float dt);
    // The owner's race and the local player's difficulty.
    float RateFactor() const;

private:
    bool m_hasHit = false;
};
