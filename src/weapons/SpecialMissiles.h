// Special missiles: the chain pulsar that jumps from craft to craft, the
// plasma cannon that holds back another weapon of its ship, the computer
// override that ends when told, the commando team that takes crew from its
// ship, and the shield-removing torpedo. The farvault drive (a marker that
// moves its ship to the aimed point) and the shells that stop at their
// point are special bullets.
// Threads: main thread. State: simulation state (the lockstep list).
#pragma once

#include <memory>
#include <vector>

#include "core/Matrix34.h"
#include "weapons/Mine.h"
#include "weapons/Projectile.h"
#include "weapons/ScannerSimple.h"

class Craft;
class Quarn3D_Sprite;
class SRandom;

// Hit-point aiming: the target picks an impact point for the shot, which
// takes the target and the point and turns toward it.
void AimAtHitPoint(Missile& shot, GameObject& target);

class ChainPulsarClass : public MissileClass {
public:
    static constexpr OrdnanceKindTag kTag = MakeKindTag("CRPL");
    ChainPulsarClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "chainpulsar"; }
    Ordnance* NewOrdnance(bool local) override;
    float RateTarget(SpecialSituation& situation, GameObject* target,
                     const WeaponClass& weapon) const override;

    float m_chainRadius = 0.0f;
    float m_chainDamageModifier = 0.0f;
    int32_t m_maxHits = 6;

private:
    ChainPulsarClass(const ChainPulsarClass& base, ParameterDB& file);
};

class ChainPulsar : public Missile {
public:
    ChainPulsar(ChainPulsarClass& c, bool local) : Missile(c, local) {}
    ~ChainPulsar() override;
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    void Simulate(float dt) override;
    float HitTarget(GameObject* target, const Vector3* hitPoint, bool removeAfter) override;
    void Render(Quarn3D_Camera* camera) override;
    // The nearest enemy craft seen by the pulsar's side within the chain
    // radius of from, not struck yet; pushed onto the hit list (also none).
    Craft* ChainPick(GameObject* from);

    const ChainPulsarClass& GetPulsarClass() const { return static_cast<const ChainPulsarClass&>(*m_class); }
    // Newest first; 0 for an empty entry.
    std::vector<EntityHandle> m_hitList;
    int32_t m_hitCount = 0;
    int32_t m_pulsarState = 0;

private:
    // The "chain" emitter of the "crpulsar" definition: this machine's
    // picture, started at the first frame that draws the pulsar.
    uint32_t m_emitter = 0;
};

class PlasmaCannonClass : public MissileClass {
public:
    static constexpr OrdnanceKindTag kTag = MakeKindTag("PLSM");
    PlasmaCannonClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "plasmacannon"; }
    Ordnance* NewOrdnance(bool local) override;
    float RateTarget(SpecialSituation& situation, GameObject* target,
                     const WeaponClass& weapon) const override;

    int32_t m_disableWeapon = 0;
    float m_disableTime = 30.0f;

private:
    PlasmaCannonClass(const PlasmaCannonClass& base, ParameterDB& file);
};

class PlasmaCannon : public Missile {
public:
    PlasmaCannon(PlasmaCannonClass& c, bool local) : Missile(c, local) {}
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    void Init(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon, bool local) override;
    void Simulate(float dt) override;
    void Render(Quarn3D_Camera* camera) override;
    int32_t m_plasmaState = 0;
};

class ComputerOverrideClass : public MissileClass {
public:
    static constexpr OrdnanceKindTag kTag = MakeKindTag("COOV");
    ComputerOverrideClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "override"; }
    Ordnance* NewOrdnance(bool local) override;
    float RateTarget(SpecialSituation& situation, GameObject* target,
                     const WeaponClass& weapon) const override;

    float m_ownerSystemDuration = 0.0f, m_targetSystemDuration = 0.0f, m_timeBetweenSystems = 0.0f;
    char m_particleArt[32] = "";

private:
    ComputerOverrideClass(const ComputerOverrideClass& base, ParameterDB& file);
};

class ComputerOverride : public Missile {
public:
    ComputerOverride(ComputerOverrideClass& c, bool local);
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    void Simulate(float dt) override;
    void SpecialHook(int32_t argument) override;
    void Render(Quarn3D_Camera* camera) override;
    float m_timer = 0.0f;
    int32_t m_currentState = 0;
};

class VarrakCommandoTeamClass : public MissileClass {
public:
    static constexpr OrdnanceKindTag kTag = MakeKindTag("VKBP");
    VarrakCommandoTeamClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "VarrakCommandoTeam"; }
    Ordnance* NewOrdnance(bool local) override;
    bool CanTarget(GameObject* owner, GameObject* target, const Vector3& targetPosition) const override;
    float RateTarget(SpecialSituation& situation, GameObject* target,
                     const WeaponClass& weapon) const override;

    float m_timeDelay = 0.0f;
    int32_t m_partySize = 0;
    float m_rotationRate = 0.0f, m_fallRate = 0.0f, m_fallDuration = 0.0f, m_stayDuration = 0.0f;

private:
    VarrakCommandoTeamClass(const VarrakCommandoTeamClass& base, ParameterDB& file);
};

class VarrakCommandoTeam : public Missile {
public:
    VarrakCommandoTeam(VarrakCommandoTeamClass& c, bool local);
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    void Init(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon, bool local) override;
    void Simulate(float dt) override;

    bool mHasHit = false, mIsFalling = false, mFirstTime = true;
    float mRotate = 0.0f, mTimer = 0.0f, mPartySize = 0.0f;
    Matrix34 mOffsetMatrix = Matrix34Identity;
};

class ShieldRemovingTorpedoClass : public MissileClass {
public:
    static constexpr OrdnanceKindTag kTag = MakeKindTag("SRMT");
    ShieldRemovingTorpedoClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "shieldremovingtorpedo"; }
    Ordnance* NewOrdnance(bool local) override;

private:
    ShieldRemovingTorpedoClass(const ShieldRemovingTorpedoClass& base, ParameterDB& file)
        : MissileClass(base, file) {}
};

class ShieldRemovingTorpedo : public VexonTorpedo {
public:
    ShieldRemovingTorpedo(ShieldRemovingTorpedoClass& c, bool local) : VexonTorpedo(c, local) {}
    void Init(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon, bool local) override;
    float GetSpeed() const override { return Missile::GetSpeed(); }
    void InitTorpedoDamage() override;
};

// --- special bullets ---

class FarvaultDriveClass : public BulletClass {
public:
    static constexpr OrdnanceKindTag kTag = MakeKindTag("FVDR");
    FarvaultDriveClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "farvaultdrive"; }
    Ordnance* NewOrdnance(bool local) override;

    float m_initialDistance = 0.0f;
    float m_scaleSize = 0.0f;

private:
    FarvaultDriveClass(const FarvaultDriveClass& base, ParameterDB& file);
};

// Sends its ship toward it; when its life ends the ship stands at the aimed
// point at once and stops.
class FarvaultDrive : public Bullet {
public:
    FarvaultDrive(FarvaultDriveClass& c, bool local) : Bullet(c, local) {}
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    void Init(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon, bool local) override;
    void Aim(float) override {}
    void Simulate(float dt) override;
    void SetTargetLocation(float x, float y, float z) override;

    bool m_firstTime = true;
};

class ArtilleryClass : public BulletClass {
public:
    static constexpr OrdnanceKindTag kTag = MakeKindTag("ARTI");
    ArtilleryClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "artillery"; }
    Ordnance* NewOrdnance(bool local) override;

    OdfId m_explosionName;
    float m_blastRadius = 100.0f;

private:
    ArtilleryClass(const ArtilleryClass& base, ParameterDB& file);
};

// A shell that stops at its point or at the end of the step that meets a
// hostile object, dealing nothing itself.
class Artillery : public Bullet {
public:
    Artillery(ArtilleryClass& c, bool local) : Bullet(c, local) {}
    void Simulate(float dt) override;
    void Render(Quarn3D_Camera* camera) override;
    Quarn3D_Color m_color{1.0f, 1.0f, 1.0f};
};

class IonStormTorpedoClass : public BulletClass {
public:
    static constexpr OrdnanceKindTag kTag = MakeKindTag("ISTP");
    IonStormTorpedoClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "ionstorm_tp"; }
    Ordnance* NewOrdnance(bool local) override;
    float RateTarget(SpecialSituation& situation, GameObject* target,
                     const WeaponClass& weapon) const override;

    char m_objectName[16] = "mnebula3";

private:
    IonStormTorpedoClass(const IonStormTorpedoClass& base, ParameterDB& file);
};

class IonStormTorpedo : public Bullet {
public:
    IonStormTorpedo(IonStormTorpedoClass& c, bool local) : Bullet(c, local) {}
    void Simulate(float dt) override;
    void Render(Quarn3D_Camera* camera) override;
};

class NanitesClass : public BulletClass {
public:
    static constexpr OrdnanceKindTag kTag = MakeKindTag("NANI");
    NanitesClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "nanitesordnance"; }
    Ordnance* NewOrdnance(bool local) override;
    float RateTarget(SpecialSituation& situation, GameObject* target,
                     const WeaponClass& weapon) const override;

    float m_rollRate = 1.0f;
    int32_t m_movementSpeed = 2;
    float m_minTime = 2.0f, m_maxTime = 5.0f, m_aiEffectTime = 10.0f, m_startReturnTime = 2.0f;
    char m_effectTexture[16] = "wvexon";

private:
    NanitesClass(const NanitesClass& base, ParameterDB& file);
};

class Nanites : public Bullet {
public:
    Nanites(NanitesClass& c, bool local) : Bullet(c, local) {}
    void Simulate(float dt) override;
    float m_roll = 0.0f;
};

// Parks at its aimed point and lets its side see around it until its life
// ends.
class ProbeTorpedoClass : public BulletClass {
public:
    static constexpr OrdnanceKindTag kTag = MakeKindTag("PROB");
    ProbeTorpedoClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "probetorpedo"; }
    Ordnance* NewOrdnance(bool local) override;

    int32_t m_detectCloak = 0;
    float m_rangeScan = 200.0f;
    float m_periodScan = 0.0f;

private:
    ProbeTorpedoClass(const ProbeTorpedoClass& base, ParameterDB& file);
};

class ProbeTorpedo : public Bullet {
public:
    ProbeTorpedo(ProbeTorpedoClass& c, bool local);
    ~ProbeTorpedo() override;
    void Simulate(float dt) override;
    void Render(Quarn3D_Camera* camera) override;
    const ScannerSimple* GetScanner() const { return m_scanner.get(); }

    bool m_parked = false;

private:
    // Made once the owner's side is known (the first step), or at load.
    void MakeScanner();
    std::unique_ptr<ScannerSimple> m_scanner;
};

// A bolt drawn as a chain of jittered segments from where it started.
class TargetOverrideClass : public BulletClass {
public:
    static constexpr OrdnanceKindTag kTag = MakeKindTag("TARG");
    TargetOverrideClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "targetov"; }
    Ordnance* NewOrdnance(bool local) override;

    float m_segmentRadius = 0.1f;
    float m_segmentLength = 2.0f;
    float m_segmentVariance = 0.5f;
    char m_segmentTexture[16] = "";
    Quarn3D_Sprite* m_segmentSprite = nullptr;

private:
    TargetOverrideClass(const TargetOverrideClass& base, ParameterDB& file);
};

class TargetOverride : public Bullet {
public:
    TargetOverride(TargetOverrideClass& c, bool local) : Bullet(c, local) {}
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    void Init(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon, bool local) override;
    void Render(Quarn3D_Camera* camera) override;
    // The joints of the bolt as this frame draws it, from the origin; the
    // jitter draws from the given generator.
    void BuildJoints(std::vector<Vector3>& joints, SRandom& random) const;

    Vector3 m_origin{0.0f, 0.0f, 0.0f};
    float m_radius = 0.0f;
};

class AntiMatterMineClass : public MineClass {
public:
    static constexpr OrdnanceKindTag kTag = MakeKindTag("AMIN");
    AntiMatterMineClass() : MineClass(kTag) {}
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "antimine"; }
    float RateTarget(SpecialSituation& situation, GameObject* target,
                     const WeaponClass& weapon) const override;
    float RateSituation(SpecialSituation& situation, GameObject* target,
                        const WeaponClass& weapon) const override;

private:
    AntiMatterMineClass(const AntiMatterMineClass& base, ParameterDB& file) : MineClass(base, file) {
        m_kindTag = kTag;
    }
};

class GravityMineClass : public MineClass {
public:
    static constexpr OrdnanceKindTag kTag = MakeKindTag("GMIN");
    GravityMineClass() : MineClass(kTag) {}
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "gravmine"; }
    float RateTarget(SpecialSituation& situation, GameObject* target,
                     const WeaponClass& weapon) const override;
    float RateSituation(SpecialSituation& situation, GameObject* target,
                        const WeaponClass& weapon) const override;

    int32_t m_slowPercent = 0;

private:
    GravityMineClass(const GravityMineClass& base, ParameterDB& file);
};
