// The class record of an ordnance kind: read once from its definition file
// and shared by every shot made from it: the look of the shot, its speed
// and life span, its hit effects and sounds, the damage tables other parts
// of the game read, the special-energy cost and the kind tag. One prototype
// per kind, built at start-up, selects the kind by the file's "classLabel".
// Threads: main thread. State: read-only simulation input once built.
#pragma once

#include <cstdint>

#include "core/Vector3.h"
#include "services/ObjectClassFactory.h"
#include "services/OdfId.h"
#include "services/cLookup.h"
#include "weapons/WeaponClass.h"

class GameObject;
class Ordnance;
class ParameterDB;
class Quarn3D_Light;
class Quarn3D_Node;
class Quarn3D_Database;
class Weapon;
struct DamageInfo;
struct ImpactRecord;
struct SpecialSituation;
class Matrix34;

using OrdnanceKindTag = uint32_t;

class OrdnanceClass : public ObjectClass {
public:
    static constexpr OrdnanceKindTag kTag = MakeKindTag("ORDN");
    static constexpr OrdnanceKindTag kVorlanceTag = MakeKindTag("VORL");
    static constexpr OrdnanceKindTag kTractorBeamTag = MakeKindTag("TRBM");
    static constexpr int32_t kMaxEffectName = 31;
    static constexpr const char* kDefaultShieldEffect = "xshldx01";

    // A particle-system definition and the size it is shown at.
    struct Effect {
        OdfId m_definition;
        float m_size = 1.0f;
    };

    // The root prototype.
    OrdnanceClass();
    ~OrdnanceClass() override;
    OrdnanceClass(const OrdnanceClass&) = delete;
    OrdnanceClass& operator=(const OrdnanceClass&) = delete;

    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "ordnance"; }

    virtual bool CanTarget(GameObject* owner, GameObject* target, const Vector3& targetPosition) const;
    virtual bool IsAvailable(GameObject* owner) const;
    // The AI's two ratings of firing this kind now (0: never), reached
    // through the weapon class's weights; the target is the candidate, or
    // null when the weapon is rated without one.
    virtual float RateTarget(SpecialSituation& situation, GameObject* target,
                             const WeaponClass& weapon) const;
    virtual float RateSituation(SpecialSituation& situation, GameObject* target,
                                const WeaponClass& weapon) const;
    // An ordnance of the kind's object class with this record, not yet in a list.
    virtual Ordnance* NewOrdnance(bool local);
    // The push of a hit; nothing in the base (beams and missiles push).
    virtual void ApplyExplosiveImpulse(const ImpactRecord& impact, const DamageInfo& damage,
                                       GameObject* target, float dealt, bool local) const;
    // The share of the damage-base default the weapon system's beam rating
    // counts (a beam's fall-off lowers it).
    virtual float GetBeamRatingFactor() const { return 1.0f; }
    // NewOrdnance, then its Init: the shot enters its list.
    Ordnance* Fire(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon, bool local);

    // The loaded record of the file, built on first use; null for an unknown
    // file or label.
    static OrdnanceClass* Find(OdfId id);
    static ObjectClassFactory& GetFactory();

    OrdnanceKindTag m_kindTag = kTag;
    // The point light of "lightColor"; only a record whose file has the key has one.
    bool m_hasLight = false;
    // Its light node (owned), made when the record is read.
    Quarn3D_Light* m_light = nullptr;
    Vector3 m_lightColor{0.0f, 0.0f, 0.0f};
    float m_lightFalloffStart = 100.0f;
    float m_lightFalloffRange = 5.0f;
    float m_specialEnergyCost = 0.0f;
    float m_specialEnergyCostReciprocal = 0.0f;
    float m_lifeSpan = 1.0e30f;
    float m_shotSpeed = 0.0f;
    char m_hitSoundGroup[128] = "";
    char m_shieldHitSoundGroup[128] = "";
    // The game event of "shotInfo", triggered for a hit's target; -1: none.
    int32_t m_shotInfoEvent = -1;
    char m_shotInfoName[40] = "";
    cLookup m_damageBase;
    cLookup m_damageVariance;
    cLookup m_damageThreshold;
    cLookup m_shieldCrewModifier;
    cLookup m_hullCrewModifier;
    char m_shieldGeometryName[30] = "";
    int32_t m_shieldGeometry = -1;
    float m_shieldDuration = 1.0f;
    bool m_ignoreShield = false;
    bool m_forceInvalidateTarget = false;
    // Sprite names of the engine's sprite database; empty for none.
    char m_sprite[30] = "";
    char m_impactSprite[30] = "";
    char m_flareSprite[30] = "";
    float m_spriteDuration = 4.0f;
    float m_impactSpriteDuration = 0.0f;
    float m_flareSpriteDuration = 0.0f;
    Vector3 m_shotColor{1.0f, 1.0f, 1.0f};
    float m_lodShift = 0.0f;
    float m_length = 10.0f;
    float m_radius = 0.05f;
    float m_specialValue = 0.0f;
    char m_energyEffectOnHitCraft[kMaxEffectName + 1] = "";
    float m_energyEffectOnHitCraftSize = 1.0f;
    char m_energyEffectOnHitShields[kMaxEffectName + 1] = "";
    float m_energyEffectOnHitShieldsSize = 1.0f;
    Effect m_explosionEffectOnHitCraft;
    Effect m_effectOnHitShields;
    Effect m_effectOnHitHull;
    Effect m_weaponEffect;
    Effect m_missileSparksEffect;
    OdfId m_particleTrail;
    // The shot model's name ("shotGeometry"); empty for none, never inherited.
    char m_shotGeometry[128] = "";
    // Its model, acquired at scale 1 when the record is read (a reference
    // held until the record goes); null headless or without a name.
    Quarn3D_Database* m_shotModel = nullptr;

protected:
    OrdnanceClass(const OrdnanceClass& base, ParameterDB& file);
    void ReadOdf(const OrdnanceClass& base, ParameterDB& file);

private:
    bool m_isPrototype = false;
};

// Deletes every loaded ordnance record and empties the loaded registry (the
// prototypes stay): the game systems' close.
void ClearOrdnanceClassRegistries();
