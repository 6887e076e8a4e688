// One weapon or special device mounted on a game object: its class record,
// owner (by handle), hardpoints, target and timers. The weapon kinds (beams,
// launchers, specials) derive from it and override single operations.
// Threads: main thread. State: simulation state.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/Vector3.h"
#include "object/Entity.h"
#include "weapons/WeaponClass.h"

class FileReader;
class FileWriter;
class GameObject;
class OrdnanceClass;
class Quarn3D_Node;

class Weapon {
public:
    // Reached through the class record; a weapon that is not local joins
    // the global weapon list.
    Weapon(WeaponClass* weaponClass, GameObject* owner, const std::vector<std::string>& hardpointNames,
           bool local);
    virtual ~Weapon();
    Weapon(const Weapon&) = delete;
    Weapon& operator=(const Weapon&) = delete;

    virtual bool Load(FileReader& r);
    virtual bool Save(FileWriter& w) const;
    virtual void SetTargetPoint(const Vector3& point);
    virtual void SetTargetObject(GameObject* target);
    // Call site: the hardpoints' arc and line-of-fire tests (the firing step);
    // the base tests the reach of the owner's range.
    virtual bool CanFireAtObject(GameObject* target) const;
    virtual float GetRange() const;
    // Call site: the modifiers of the hit chance; the base gives the class's
    // chance for the target's class.
    virtual float GetHitChance(GameObject* target) const;
    // The owner when it is a live game object, else null.
    GameObject* GetOwnerCraft() const;
    // Told by the removal pass when a shot of this weapon has ended.
    virtual void OnShotEnded(class Ordnance* ordnance) { (void)ordnance; }
    virtual void SetOwner(GameObject* owner);
    void ResetSpecial() {
        m_specialDurationTimer = m_class->m_specialDurationTimer;
        m_specialCooldownTimer = 0.0f;
    }

    WeaponClass* GetClass() const { return m_class; }
    OrdnanceClass* GetOrdnanceClass() const { return m_ordnanceClass; }
    EntityHandle GetOwnerHandle() const { return m_ownerHandle; }
    bool IsLocal() const { return m_isLocal; }
    bool IsBeam() const { return m_class->m_weaponType == WeaponClass::BEAM; }
    bool IsLauncher() const { return m_class->m_weaponType == WeaponClass::TORPEDO_LAUNCHER; }
    bool IsSpecial() const { return m_class->m_weaponType == WeaponClass::SPECIAL; }
    bool IsUnlimited() const { return m_currentOrdnanceCount == -1; }
    const std::vector<std::pair<Quarn3D_Node*, float>>& GetHardpoints() const { return m_hardpoints; }

    // The global weapon list: every weapon that is not local, in creation order.
    static std::vector<Weapon*>& GlobalWeaponList();

    bool m_on = false;
    int32_t m_currentOrdnanceCount = 0;  // -1: unlimited
    float m_specialDurationTimer = 0.0f;
    float m_specialCooldownTimer = 0.0f;
    float m_shotTimer = 0.0f;
    bool m_triggered = false;
    bool m_isExtra = false;
    bool m_isRemovable = false;
    int32_t m_weaponFleet = -1;
    float m_lastTriggerTime = 0.0f;
    EntityHandle m_targetHandle = 0;
    Vector3 m_targetPos{0.0f, 0.0f, 0.0f};

protected:
    WeaponClass* m_class;
    OrdnanceClass* m_ordnanceClass = nullptr;
    std::vector<std::pair<Quarn3D_Node*, float>> m_hardpoints;
    EntityHandle m_ownerHandle = 0;
    float m_fireLoopStart = 0.0f;
    float m_burnLoopStart = 0.0f;
    bool m_isLocal = false;
};
