// Beams that do their work in one stroke and go: shared sight of the target,
// a disguise, psionic madness, a death chant's modifiers on the target or
// the overdrive's on the firing ship, a blast that kills a share of the
// crew before it strikes as a beam; and token beams that only credit or
// skip their hit (containment breach, shield and energy emitters, repair
// team) or keep the plain beam strike (warp-core overload, shield
// remodulation). The ratings that tell the computer when to fire each kind
// stand in one table in the source.
// Threads: main thread. State: simulation state; drawing is presentation.
#pragma once

#include "weapons/Beam.h"

// The six modifiers the death chant puts on its target and the overdrive
// on its own ship.
struct HyperModifiers {
    float fire = 0.0f, repair = 0.0f, turn = 0.0f, damage = 0.0f, speed = 0.0f, hit = 0.0f;
    void Read(ParameterDB& file, const HyperModifiers& base);
};

// The records of the twelve kinds: the family's reader and keys, the
// kind's own keys, and the ratings, which read the table in the source.
// Each declares the same members, written once here.
#define PALISADE_EFFECT_RECORD_MEMBERS(Name, Tag, Label)                                            \
public:                                                                                             \
    static constexpr OrdnanceKindTag kTag = MakeKindTag(Tag);                                       \
    Name##Class();                                                                                  \
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;                                         \
    const char* GetClassLabel() const override { return Label; }                                    \
    Ordnance* NewOrdnance(bool local) override;                                                     \
    float RateTarget(SpecialSituation& situation, GameObject* target, const WeaponClass& weapon)    \
        const override;                                                                             \
    float RateSituation(SpecialSituation& situation, GameObject* target, const WeaponClass& weapon) \
        const override;                                                                             \
                                                                                                    \
protected:                                                                                          \
    Name##Class(const Name##Class& base, ParameterDB& file);

class ClairvoyanceClass : public BeamClass {
    PALISADE_EFFECT_RECORD_MEMBERS(Clairvoyance, "CLAR", "clairvoyance")
};

class HoloEmitterClass : public BeamClass {
    PALISADE_EFFECT_RECORD_MEMBERS(HoloEmitter, "HOEM", "holoemitter")
};

class PsionicInsanityClass : public BeamClass {
    PALISADE_EFFECT_RECORD_MEMBERS(PsionicInsanity, "PSIN", "insanity")
};

class DeathChantClass : public OrdnanceClass {
    PALISADE_EFFECT_RECORD_MEMBERS(DeathChant, "DECH", "deathchant")

public:
    HyperModifiers m_modifiers;
};

class PlasmaOverdriveClass : public BeamClass {
    PALISADE_EFFECT_RECORD_MEMBERS(PlasmaOverdrive, "PLOD", "plasmaoverdrive")

public:
    HyperModifiers m_modifiers;
};

class PsychonicBlastClass : public BeamClass {
    PALISADE_EFFECT_RECORD_MEMBERS(PsychonicBlast, "PSBL", "PsychonicBlast")

public:
    // The share of the target's crew the blast kills, 0..1.
    float m_percentage = 0.0f;
};

class ContainmentBreachClass : public BeamClass {
    PALISADE_EFFECT_RECORD_MEMBERS(ContainmentBreach, "CBRE", "containbreach")
};

class ConShieldEmitterClass : public BeamClass {
    PALISADE_EFFECT_RECORD_MEMBERS(ConShieldEmitter, "CSEM", "ConShieldEmitter")
};

class SkarnEnergyEmitterClass : public BeamClass {
    PALISADE_EFFECT_RECORD_MEMBERS(SkarnEnergyEmitter, "SEEM", "SkarnEnergyEmitter")
};

class ConRepairTeamClass : public BeamClass {
    PALISADE_EFFECT_RECORD_MEMBERS(ConRepairTeam, "CNRT", "conrepairteam")

public:
    // A target that is there and not derelict.
    bool CanTarget(GameObject* owner, GameObject* target, const Vector3& targetPosition) const override;
    // The shield fraction below which the computer sends the team.
    float m_shieldsReturned = 0.5f;
};

class WarpCoreOverloadClass : public BeamClass {
    PALISADE_EFFECT_RECORD_MEMBERS(WarpCoreOverload, "WCOL", "warpcoreoverload")
};

class ShieldRemodulationClass : public BeamClass {
    PALISADE_EFFECT_RECORD_MEMBERS(ShieldRemodulation, "REMD", "remodulation")
};

#undef PALISADE_EFFECT_RECORD_MEMBERS

// The kinds that wait for a target count their life down meanwhile and go
// when it runs out, so that a shot whose target never came does not stay.
class EffectBeam : public Beam {
public:
    EffectBeam(BeamClass& beamClass, bool local) : Beam(beamClass, local) {}
    void Simulate(float dt) override;
    void Render(Quarn3D_Camera*) override {}
    // The kind's work on its target; the beam removes itself where it says.
    virtual void Act(GameObject& target) = 0;
    // Whether a beam without a target waits (with its life counting down);
    // else it goes at once.
    virtual bool WaitsForTarget() const { return true; }
};

class Clairvoyance : public EffectBeam {
public:
    using EffectBeam::EffectBeam;
    void Act(GameObject& target) override;
};

class HoloEmitter : public EffectBeam {
public:
    using EffectBeam::EffectBeam;
    bool WaitsForTarget() const override { return false; }
    void Act(GameObject& target) override;
};

class PsionicInsanity : public EffectBeam {
public:
    using EffectBeam::EffectBeam;
    void Act(GameObject& target) override;
};

class ContainmentBreach : public EffectBeam {
public:
    using EffectBeam::EffectBeam;
    void Act(GameObject& target) override;
};

class ConShieldEmitter : public EffectBeam {
public:
    using EffectBeam::EffectBeam;
    bool WaitsForTarget() const override { return false; }
    void Act(GameObject& target) override;
};

class SkarnEnergyEmitter : public EffectBeam {
public:
    using EffectBeam::EffectBeam;
    bool WaitsForTarget() const override { return false; }
    void Act(GameObject& target) override;
};

// A plain ordnance that waits for its target, then chants.
class DeathChant : public Ordnance {
public:
    DeathChant(DeathChantClass& chantClass, bool local) : Ordnance(chantClass, local) {}
    void Simulate(float dt) override;
    void Render(Quarn3D_Camera*) override {}
    void Apply(GameObject& target);
};

class PlasmaOverdrive : public Beam {
public:
    PlasmaOverdrive(PlasmaOverdriveClass& overdriveClass, bool local) : Beam(overdriveClass, local) {}
    void Init(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon, bool local) override;
    void Render(Quarn3D_Camera*) override {}
};

class PsychonicBlast : public Beam {
public:
    PsychonicBlast(PsychonicBlastClass& blastClass, bool local) : Beam(blastClass, local) {}
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    void Simulate(float dt) override;
    void Render(Quarn3D_Camera* camera) override;
    bool AlreadyEffected() const { return m_alreadyEffected; }

private:
    bool m_alreadyEffected = false;
};

class ConRepairTeam : public Ordnance {
public:
    ConRepairTeam(ConRepairTeamClass& teamClass, bool local) : Ordnance(teamClass, local) {}
    void Simulate(float) override { Remove(); }
    void Render(Quarn3D_Camera*) override {}
};

// Plain beams in all but their look (and their ratings).
class SpriteBeam : public Beam {
public:
    using Beam::Beam;
    void Render(Quarn3D_Camera* camera) override;
};
