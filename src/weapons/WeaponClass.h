// The class record of a weapon kind: read once from its definition file and
// shared by every weapon made from it. It names the ordnance class of its
// shots, carries the kind tag by which other parts of the game recognise
// special devices, and makes the weapons. One prototype per kind, built at
// start-up, selects the kind by the file's "classLabel".
// Threads: main thread. State: read-only simulation input once built.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/ObjectClassFactory.h"
#include "services/OdfId.h"
#include "services/cLookup.h"

class Entity;
class GameObject;
class GameObjectClass;
class OrdnanceClass;
class ParameterDB;
class Weapon;
struct SpecialSituation;

// A four-letter kind tag, the first letter in the most significant byte.
constexpr uint32_t MakeKindTag(const char (&t)[5]) {
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) |
           (uint32_t(uint8_t(t[2])) << 8) | uint32_t(uint8_t(t[3]));
}
using WeaponKindTag = uint32_t;

// A craft class that must be present between a minimum and a maximum count.
struct WeaponRequirement {
    GameObjectClass* m_craftClass = nullptr;
    int32_t m_minimum = 0;
    int32_t m_maximum = 0;
    // The craft class's file; its record is found at first use, since a
    // class may carry a weapon that requires that very class.
    OdfId m_classId;
};

class WeaponClass : public ObjectClass {
public:
    enum WeaponType : int32_t { BEAM = 0, TORPEDO_LAUNCHER = 1, SPECIAL = 2 };
    static constexpr WeaponKindTag kTag = MakeKindTag("WEPN");
    static constexpr int32_t kMaxRequirements = 10;
    static constexpr float kDegreesToHalfAngle = 0.008726646f;

    // The root prototype of the plain weapon.
    WeaponClass();
    ~WeaponClass() override;
    WeaponClass(const WeaponClass&) = delete;
    WeaponClass& operator=(const WeaponClass&) = delete;

    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "weapon"; }

    // The record of the definition file, built on first use; null for an
    // unknown file or label.
    static WeaponClass* GetWeaponClass(OdfId id);
    static ObjectClassFactory& GetFactory();
    // Test stand-ins: a record made by hand joins (or leaves) the loaded list.
    static void Register(WeaponClass* weaponClass);
    static void Unregister(WeaponClass* weaponClass);

    virtual Weapon* NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints);
    // The direct-control proxy's weapons: kinds without their own local
    // body make a plain weapon.
    virtual Weapon* NewWeaponLocal(GameObject* owner, const std::vector<std::string>& hardpoints, bool local);
    // The targeting policy: whether the owner may fire this kind at the target.
    virtual bool CanTarget(GameObject* owner, GameObject* target) const;
    // The AI's weights of firing this kind now (0: never): the ordnance
    // class's two ratings. The target weight is 0 without asking when the
    // class may not target allied craft and the candidate (without one: the
    // nearest hostile) lies beyond the raw "range".
    virtual float GetTargetWeight(SpecialSituation& situation, GameObject* target) const;
    virtual float GetSituationWeight(SpecialSituation& situation, GameObject* target) const;
    // Same kind tag, and ordnance classes of the same kind tag (or both none).
    virtual bool IsSameKind(const WeaponClass& other) const;

    bool MeetsRequirements(const std::vector<const GameObjectClass*>& candidates) const;
    // The requirement entries' craft classes, built when first asked for.
    void ResolveRequirements() const;
    // "shotDelay" x (1 + RandScaled(0.05)), from the local or the lockstep generator.
    float GetJitteredShotDelay(bool local) const;
    // The ordnance class's kind tag, 0 without one.
    uint32_t GetOrdnanceKindTag() const;
    // The fire sound by name, else a member of the fire sound group, as a
    // one-shot positional sound on the entity; nothing when both are empty.
    void PlayFireSound(const Entity* entity) const;
    // The off sound on the object, when set.
    void PlayOffSound(const Entity* entity) const;
    // The fire loop's name (the loop sound, else a member of its group), or
    // none.
    const char* PickLoopFireSound() const;
    // The ordnance class's damage-base default (0 without one): the weapon
    // system's firepower rating of a beam.
    float GetDamageBaseDefault() const;
    // The default as the beam rating counts it, with the beam's fall-off.
    float GetBeamDamageValue() const;

    WeaponKindTag m_kindTag = kTag;
    std::vector<WeaponRequirement> m_requirements;  // ended by an all-zero entry; empty when none
    int32_t m_requirementCount = 0;
    OrdnanceClass* m_ordnanceClass = nullptr;
    char m_weaponName[128] = "";
    char m_fireSound[128] = "";
    char m_fireSoundGroup[128] = "";
    char m_loopFireSound[128] = "";
    char m_loopFireSoundGroup[128] = "";
    char m_offSound[128] = "";
    // The game event of "fireEventID", triggered at the owner as it fires; -1: none.
    int32_t m_fireEvent = -1;
    char m_fireEventName[40] = "";
    int32_t m_weaponType = SPECIAL;
    int32_t m_ordnanceCapacity = 0;
    int32_t m_buttonSlot = 1;
    int32_t m_buttonBorder = 0;
    std::string m_tooltip;
    std::string m_verboseTooltip;
    bool m_aiTargetLocation = false;
    bool m_targetLocation = true;
    float m_fireArc = 0.58f;
    bool m_animateOwner = false;
    float m_weaponDamage = 1.0f;
    float m_range = 100.0f;
    cLookup m_hitChance;
    bool m_cloakEnable = false;
    bool m_warpEnable = false;
    bool m_needTarget = false;
    bool m_beneficial = false;
    bool m_toggle = false;
    bool m_pulse = false;
    bool m_switchToAttack = true;
    float m_specialDurationTimer = 0.0f;
    float m_specialCooldownTimer = 0.0f;
    float m_regularWeaponDelay = 0.0f;
    float m_impulseToHitModifier = 0.0f;
    float m_stopToHitModifier = 0.0f;
    float m_toHitImpulseModifier = 0.0f;
    float m_toHitStopModifier = 0.0f;
    bool m_targetEnemyCraft = true;
    bool m_targetAlliedCraft = false;
    bool m_targetEnemyBuildings = true;
    bool m_targetAlliedBuildings = false;
    bool m_targetEnemyPlanets = false;
    bool m_targetEnemyPlanetsOnly = false;
    bool m_ignoreValidAsTarget = false;
    bool m_speakOnAttack = true;
    bool m_attackSpeech = true;
    float m_delayBetweenShots = 0.0f;
    char m_assimilatable[64] = "";
    float m_shotDelay = 1.0f;

protected:
    // A record read from the file over its base (the kind's prototype).
    WeaponClass(const WeaponClass& base, ParameterDB& file);
    void ReadOdf(const WeaponClass& base, ParameterDB& file);

private:
    bool m_isPrototype = false;
};

// Deletes every loaded weapon record and empties both registries (the
// prototypes stay): the game systems' close.
void ClearWeaponClassRegistries();
