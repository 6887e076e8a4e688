// The weapons a weapon system carries, and their class records: only what
// the weapon system uses of them. The weapon kinds themselves (beams,
// torpedo launchers, specials) derive from these and come with the weapons.
// Threads: main thread. State: simulation state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Vector3.h"
#include "services/OdfId.h"

class FileReader;
class FileWriter;
class GameObject;
class Weapon;

class WeaponClass {
public:
    enum WeaponType : int32_t { BEAM = 0, TORPEDO_LAUNCHER = 1, SPECIAL = 2 };

    WeaponClass() = default;
    virtual ~WeaponClass() = default;
    WeaponClass(const WeaponClass&) = delete;
    WeaponClass& operator=(const WeaponClass&) = delete;

    // The record of the definition file; null until the weapon classes exist.
    static WeaponClass* GetWeaponClass(OdfId id);
    // Stand-ins for tests and for the weapon classes' own lookup.
    static void Register(WeaponClass* weaponClass);
    static void Unregister(WeaponClass* weaponClass);

    virtual Weapon* CreateWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) = 0;
    virtual Weapon* CreateWeaponWithFlag(GameObject* owner, const std::vector<std::string>& hardpoints,
                                         bool flag) = 0;
    // Same kind tag and the same ordnance class (or both none).
    virtual bool IsSameKind(const WeaponClass& other) const;

    OdfId m_odfId;
    int32_t m_weaponType = BEAM;
    char m_kindTag[5] = "";          // "SEDE": the self-destruct weapon
    char m_ordnanceKindTag[5] = "";  // "TRBM": the tractor beam
    uint32_t m_ordnanceClass = 0;    // the ordnance class's id, 0 for none
    int32_t m_ordnanceCapacity = 0;
    bool m_cloakEnable = false;
    bool m_pulse = false;
    float m_specialDuration = 0.0f;
    // The beam ordnance's damage value, fall-off start and fall-off value.
    float m_beamDamage = 0.0f, m_fallOffStart = -1.0f, m_fallOffValue = 0.0f;
};

class Weapon {
public:
    explicit Weapon(WeaponClass* weaponClass) : m_class(weaponClass) {}
    virtual ~Weapon() = default;
    Weapon(const Weapon&) = delete;
    Weapon& operator=(const Weapon&) = delete;

    virtual bool Load(FileReader& r);
    virtual bool Save(FileWriter& w) const;
    virtual void SetTargetPoint(const Vector3& point) = 0;
    virtual void SetTarget(GameObject* target) = 0;
    virtual bool CanFireAt(GameObject* target) const = 0;
    virtual float GetRange() const = 0;
    virtual float GetLockValue(GameObject* target) const = 0;
    virtual void SetOwner(GameObject* owner) { m_owner = owner; }
    void RestartSpecialTimer() { m_specialTime = m_class->m_specialDuration; }

    WeaponClass* GetClass() const { return m_class; }
    bool IsBeam() const { return m_class->m_weaponType == WeaponClass::BEAM; }
    bool IsLauncher() const { return m_class->m_weaponType == WeaponClass::TORPEDO_LAUNCHER; }
    bool IsSpecial() const { return m_class->m_weaponType == WeaponClass::SPECIAL; }

    bool m_active = false;
    int32_t m_ammo = 0;
    float m_specialTime = 0.0f;

protected:
    WeaponClass* m_class;
    GameObject* m_owner = nullptr;
};
