// Beams: shots that join a hardpoint of their owner to a point on the
// target. A persistent Beam stays attached while its owner keeps its beam
// weapons firing, strikes every step, rakes a scorch streak over the hull
// and breaks off when the target leaves its reach or something blocks it;
// a Vorlance (the standard beam weapon's shot) recomputes its damage every
// step and fades out when switched off; a BeamToggle strikes once a step
// like a special device.
// Threads: main thread. State: simulation state (the lockstep list).
#pragma once

#include "scene/Quarn3D_Color.h"
#include "weapons/Ordnance.h"
#include "weapons/OrdnanceClass.h"

class LogSource;

extern float g_DamageRate;
extern float g_StreakJumpDistance;
extern float g_StreakSegmentDistance;
extern float g_SubExplosionPercentChances;
extern float g_SubExplosionVorlanceHoleSizeMin;
extern float g_SubExplosionVorlanceHoleSizeMax;
extern float cfg_raycastInterval;
extern int cfg_tarvenTest;
extern float cfg_vorlanceDamageMultiplier;
extern float cfg_vorlanceIntensityDamageModifier;
extern float cfg_damageDistanceFull;
extern float cfg_damageDistance3quarter;
extern float cfg_damageDistanceHalf;
extern float cfg_damageDistanceQuarter;
extern float cfg_VORLANCE_FADE_SPEED;
extern float cfg_explosiveImpulseVorlanceDamageMultiplier;
extern float cfg_explosiveImpulseVorlanceBleedMultiplier;
// The step length a persistent beam's strike is tuned to: each strike deals
// dt / this of its amount, so the damage per second follows game time.
constexpr float kBeamStrikeStep = 0.1f;

LogSource& BeamLog();

class BeamClass : public OrdnanceClass {
public:
    static constexpr OrdnanceKindTag kTag = MakeKindTag("BEAM");
    static constexpr int32_t kShieldEntry = 6;

    BeamClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "beam"; }
    Ordnance* NewOrdnance(bool local) override;
    void ApplyExplosiveImpulse(const ImpactRecord& impact, const DamageInfo& damage, GameObject* target,
                               float dealt, bool local) const override;
    float GetBeamRatingFactor() const override;
    // The fall-off factor of a beam at distance d from a weapon of range R.
    float DispersalFactor(float d, float range) const;

    float m_travelTimeFraction = 0.1f;
    float m_dispersalRangeFraction = -1.0f;
    float m_dispersalMinDamageFraction = 0.0f;
    float m_explosiveImpulse = 0.0f;
    float m_explosiveTime = 0.0f;
    float m_explosiveLinearScale = 1.0f;
    char m_damageDecal[32] = "";
    float m_startIntensity = 0.25f;
    float m_durationToFullIntensity = 1.25f;
    float m_minRadiusOfBeam = 0.85f;
    float m_maxRadiusOfBeam = 1.5f;
    float m_rakeSpeed = 7.0f;
    float m_durationToReachFullRadiusSize = 1.0f;

protected:
    BeamClass(const BeamClass& base, ParameterDB& file);
    void ReadBeam(const BeamClass& base, ParameterDB& file);
    // For the prototypes of the kinds derived from the beam.
    explicit BeamClass(OrdnanceKindTag tag);
};

class VorlanceClass : public BeamClass {
public:
    static constexpr OrdnanceKindTag kTag = OrdnanceClass::kVorlanceTag;

    VorlanceClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "vorlance"; }
    Ordnance* NewOrdnance(bool local) override;

    float m_flareRadiusMultiplier = 1.4f;
    float m_flareThreshold = 0.75f;
    Vector3 m_flareColorFullIntensity{1.0f, 1.0f, 1.0f};
    float m_vorlanceDamage = 0.0f;
    float m_flareScale = 0.5f;

protected:
    VorlanceClass(const VorlanceClass& base, ParameterDB& file);
};

class BeamToggleClass : public OrdnanceClass {
public:
    static constexpr OrdnanceKindTag kTag = MakeKindTag("BMTG");

    BeamToggleClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "beamtoggle"; }
    Ordnance* NewOrdnance(bool local) override;

protected:
    BeamToggleClass(const BeamToggleClass& base, ParameterDB& file);
};

class Beam : public Ordnance {
public:
    Beam(BeamClass& beamClass, bool local);
    ~Beam() override;

    void Remove() override;
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    void Init(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon, bool local) override;
    void Simulate(float dt) override;
    void InitDamage(GameObject* target, Quarn3D_Node* node, bool local) override;
    void SetTarget(EntityHandle handle) override;
    void SetImpactInfo(const ImpactRecord& impact) override;
    // A kind that answers true ends its strike without damage.
    virtual bool StopsAfterStrike() const { return false; }

    const BeamClass& GetBeamClass() const { return static_cast<const BeamClass&>(*m_class); }
    const Vector3& GetStartPos() const { return m_startPos; }
    const Vector3& GetEndPos() const { return m_endPos; }
    bool IsStopped() const { return m_stop; }
    float GetIntensity() const { return m_intensity; }
    float GetRadiusFraction() const { return m_radiusFraction; }
    int32_t GetStreak() const { return m_streak; }

protected:
    // A kind that fades out after its removal sets done itself.
    virtual bool FadesWhenRemoved() const { return false; }
    float WeaponRange() const;
    // One strike of the damage record, scaled by the step's share of the
    // tuning step; the record itself is left as it was.
    float Strike(GameObject* target, const Vector3* hitPoint, bool removeAfter, float dt);
    // The rake over the hull; false when it stops the beam.
    bool RakeHull(GameObject& target, float dt);
    void Streak(GameObject& target);

    Vector3 m_startPos{0.0f, 0.0f, 0.0f};
    Vector3 m_endPos{0.0f, 0.0f, 0.0f};
    Vector3 m_offsetPos{0.0f, 0.0f, 0.0f};
    float m_noTargetLifeTimer = 0.0f;
    bool m_explosionEffectCreated = false;
    bool m_hadTarget = false;
    int32_t m_shieldHit = -1;
    int32_t m_proxyShieldHit = -1;
    Vector3 m_rakeVelocity{0.0f, 0.0f, 0.0f};
    Vector3 m_lastStreakPoint{0.0f, 0.0f, 0.0f};
    // The engine's id of the streak (-1: none drawn); whether a streak runs
    // is the simulation's own, with or without an engine.
    int32_t m_streak = -1;
    bool m_streaking = false;
    uint32_t m_shieldSparks = 0;
    uint32_t m_hullSparks = 0;
    float m_intensity = 0.25f;
    float m_radiusFraction = 1.0f;
    bool m_stop = false;
    float m_raycastTimer = 0.0f;
};

class Vorlance : public Beam {
public:
    Vorlance(VorlanceClass& vorlanceClass, bool local);
    ~Vorlance() override;

    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    void Init(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon, bool local) override;
    void Simulate(float dt) override;
    void Render(Quarn3D_Camera* camera) override;
    void UpdateLight() override;
    virtual void ComputeDamage(GameObject* target, Quarn3D_Node* hardpoint, float dt);

    const VorlanceClass& GetVorlanceClass() const { return static_cast<const VorlanceClass&>(*m_class); }
    float GetFade() const { return m_fade; }
    float GetOnTargetTime() const { return m_onTargetTime; }
    float GetFlareSize() const { return m_flareSize; }
    float GetFlareDuration() const { return m_flareDuration; }
    const Quarn3D_Color& GetColor() const { return m_color; }

protected:
    bool FadesWhenRemoved() const override { return true; }

    Quarn3D_Color m_color{1.0f, 1.0f, 1.0f};
    int32_t m_flare = 0;
    float m_flareSize = 0.0f;
    float m_flareDuration = 0.0f;
    float m_fade = 1.0f;
    float m_onTargetTime = 0.0f;
};

class BeamToggle : public Ordnance {
public:
    BeamToggle(BeamToggleClass& toggleClass, bool local);

    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    void Init(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon, bool local) override;
    void Simulate(float dt) override;
    void SetImpactInfo(const ImpactRecord& impact) override;
    virtual void Stop();

    const Vector3& GetStartPos() const { return m_startPos; }
    const Vector3& GetEndPos() const { return m_endPos; }

protected:
    Vector3 m_startPos{0.0f, 0.0f, 0.0f};
    Vector3 m_endPos{0.0f, 0.0f, 0.0f};
};

// The push of a hit on a target with a physics model: the beam's and the
// missile's forms differ only in their two factors.
void ApplyOrdnanceImpulse(const ImpactRecord& impact, const DamageInfo& damage, GameObject* target,
                          float dealt, float impulse, float time, float linearScale, float damageFactor,
                          float bleedFactor);

// The Vorlance's distance band: the factor for a squared ratio of distance
// to range.
float VorlanceDistanceFactor(float squaredRatio);
// The hardpoint flare's duration: the beam's time on target, at most 10 s.
float VorlanceFlareDuration(float lifeSpan, float travelTimeFraction);
