// Shots that fly through space. A Bullet flies straight along its nose at
// its class's speed, re-aimed every cycle at an intercept point of its
// target, and strikes when the aim point is within one step; a
// PulseVorlance is a bullet drawn as a short coloured streak. A Missile is
// a guided torpedo: launched with its owner's velocity, it homes after a
// seek delay with a turn rate bounded by its drag half-life, searches the
// segment it flies for the first object it meets, strikes it, throws
// shrapnel and holes the hull; the Vexon and Kelvoron torpedoes are
// missiles drawn as coloured sprites.
// Threads: main thread. State: simulation state (the lockstep list).
#pragma once

#include "scene/Quarn3D_Color.h"
#include "weapons/Ordnance.h"
#include "weapons/OrdnanceClass.h"

class SRandom;

extern float cfg_SHRAPNEL_SPREAD;
extern float cfg_SHRAPNEL_LAUNCH_SPEED_MIN;
extern float cfg_SHRAPNEL_LAUNCH_SPEED_VARIANCE;
extern int cfg_SHRAPNEL_VARIATIONS;
extern int cfg_SHRAPNEL_PER_BURST_MIN;
extern int cfg_SHRAPNEL_PER_BURST_VARIANCE;
extern float cfg_SHRAPNEL_CULLING_DISTANCE_SQR;
extern float cfg_DAMAGE_HOLE_SIZE;
extern float cfg_explosiveImpulseVexonDamageMultiplier;
extern float cfg_explosiveImpulseVexonBleedMultiplier;

class BulletClass : public OrdnanceClass {
public:
    static constexpr OrdnanceKindTag kTag = MakeKindTag("BLLT");
    static constexpr int32_t kShieldEntry = 9;

    BulletClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "bullet"; }
    Ordnance* NewOrdnance(bool local) override;

protected:
    explicit BulletClass(OrdnanceKindTag tag);
    BulletClass(const BulletClass& base, ParameterDB& file);
};

class PulseVorlanceClass : public BulletClass {
public:
    static constexpr OrdnanceKindTag kTag = MakeKindTag("PULV");

    PulseVorlanceClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "pvorlance"; }
    Ordnance* NewOrdnance(bool local) override;

protected:
    PulseVorlanceClass(const PulseVorlanceClass& base, ParameterDB& file) : BulletClass(base, file) {}
};

class MissileClass : public OrdnanceClass {
public:
    static constexpr OrdnanceKindTag kTag = MakeKindTag("MSSL");
    static constexpr int32_t kShieldEntry = 8;

    MissileClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "missile"; }
    Ordnance* NewOrdnance(bool local) override;
    void ApplyExplosiveImpulse(const ImpactRecord& impact, const DamageInfo& damage, GameObject* target,
                               float dealt, bool local) const override;

    float m_seekTime = 0.0f;
    // The reciprocal of "dragHalfLife": the turn rate.
    float m_turnRate = 1.0f;
    float m_explosiveImpulse = 0.0f;
    float m_explosiveTime = 0.0f;
    float m_explosiveLinearScale = 1.0f;
    char m_entryWoundDecal[32] = "";
    char m_exitWoundDecal[32] = "";

protected:
    explicit MissileClass(OrdnanceKindTag tag);
    MissileClass(const MissileClass& base, ParameterDB& file);
};

class VexonTorpedoClass : public MissileClass {
public:
    static constexpr OrdnanceKindTag kTag = MakeKindTag("VXTP");

    VexonTorpedoClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "vexontorpedo"; }
    Ordnance* NewOrdnance(bool local) override;

protected:
    VexonTorpedoClass(const VexonTorpedoClass& base, ParameterDB& file) : MissileClass(base, file) {}
};

class KelvoronTorpedoClass : public MissileClass {
public:
    static constexpr OrdnanceKindTag kTag = MakeKindTag("KVTP");

    KelvoronTorpedoClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "kelvorontorpedo"; }
    Ordnance* NewOrdnance(bool local) override;
    // The AI's weight of a target: its attack power and shields, doubled
    // near a black hole while its engines work.
    float RateTarget(SpecialSituation& situation, GameObject* target,
                     const WeaponClass& weapon) const override;

protected:
    KelvoronTorpedoClass(const KelvoronTorpedoClass& base, ParameterDB& file) : MissileClass(base, file) {}
};

class Bullet : public Ordnance {
public:
    Bullet(BulletClass& bulletClass, bool local);
    ~Bullet() override;

    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    void Init(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon, bool local) override;
    void Aim(float dt) override;
    void Simulate(float dt) override;

    const Vector3& GetStartPos() const { return m_startPos; }

protected:
    Vector3 m_startPos{0.0f, 0.0f, 0.0f};
    uint32_t m_weaponEffect = 0;
};

class PulseVorlance : public Bullet {
public:
    PulseVorlance(PulseVorlanceClass& pulseClass, bool local) : Bullet(pulseClass, local) {}

    void Init(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon, bool local) override;
    void Render(Quarn3D_Camera* camera) override;
    // Not called; the record stays as InitDamage set it.
    virtual void ComputeDamage(GameObject* target, Quarn3D_Node* hardpoint) { (void)target, (void)hardpoint; }
    // The drawn streak: from the position back toward the start, at most Length.
    Vector3 GetTail() const;

protected:
    Quarn3D_Color m_color{1.0f, 1.0f, 1.0f};
};

class Missile : public Ordnance {
public:
    Missile(MissileClass& missileClass, bool local);
    ~Missile() override;

    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    void Init(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon, bool local) override;
    void Simulate(float dt) override;
    void SetTarget(EntityHandle handle) override { m_targetHandle = handle; }
    // Nothing reflects a plain missile.
    virtual bool Reflect(const Vector3& hitPoint) { return (void)hitPoint, false; }
    virtual bool MissileReservedQuery() const { return false; }
    virtual float GetSpeed() const;

    const MissileClass& GetMissileClass() const { return static_cast<const MissileClass&>(*m_class); }
    float GetSeekTimer() const { return m_seekTimer; }
    const Vector3& GetVelocity() const { return m_velocity; }
    // The pieces the last hull hit threw (0 when out of the camera's reach).
    int32_t GetLastShrapnelCount() const { return m_lastShrapnel; }

protected:
    void ThrowShrapnel(const Vector3& at, int32_t count);

    float m_seekTimer = 0.0f;
    float m_speed = 0.0f;
    int32_t m_lastShrapnel = 0;
};

class VexonTorpedo : public Missile {
public:
    VexonTorpedo(MissileClass& torpedoClass, bool local) : Missile(torpedoClass, local) {}

    void Init(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon, bool local) override;
    void Render(Quarn3D_Camera* camera) override;
    float GetSpeed() const override;
    // Not called; torpedo damage is set up by InitDamage.
    virtual void InitTorpedoDamage() {}

protected:
    Quarn3D_Color m_color{1.0f, 1.0f, 1.0f};
};

class KelvoronTorpedo : public Missile {
public:
    KelvoronTorpedo(KelvoronTorpedoClass& torpedoClass, bool local) : Missile(torpedoClass, local) {}

    void Init(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon, bool local) override;
    void Render(Quarn3D_Camera* camera) override;

protected:
    Quarn3D_Color m_color{1.0f, 1.0f, 1.0f};
};

// The pieces one hull hit throws: Rand(cfg_SHRAPNEL_PER_BURST_MIN) +
// cfg_SHRAPNEL_PER_BURST_VARIANCE, drawn from the given generator.
int32_t ShrapnelBurstCount(SRandom& random);
// Whether a hit at that squared distance from the camera throws any.
bool ShrapnelInReach(double cameraDistanceSquared);

// The direction a shot at P flies to meet a target at A moving at v with
// shots of speed s; the plain direction when the lead can't be reached.
Vector3 InterceptDirection(const Vector3& P, const Vector3& A, const Vector3& v, float s);
// One homing turn of the relative velocity toward the desired one, by at
// most step; the relative velocity unchanged when there is no direction.
Vector3 HomingTurn(const Vector3& rel, const Vector3& desired, float step);
