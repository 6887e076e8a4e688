// One weapon or special device mounted on a game object: its class record,
// owner (by handle), hardpoints, target and timers. The weapon kinds (beams,
// launchers, specials) derive from it and override single operations.
// Threads: main thread. State: simulation state.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/LSafePointer.h"
#include "core/Vector3.h"
#include "object/Entity.h"
#include "weapons/WeaponClass.h"

class AudioSound3D;
class FileReader;
class FileWriter;
class GameObject;
class Ordnance;
class OrdnanceClass;
class Quarn3D_Node;
class WeaponSystem;
struct Matrix34;

// Tunables of the weapons (sim-affecting).
extern float cfg_weaponRange;
extern float cfg_weaponRangeWeight;
extern int cfg_SPECIAL_DURATION_OVERRIDE;
extern int cfg_SPECIAL_COOLDOWN_OVERRIDE;
extern int g_iEnableBlockOnOwnerShip;
extern int cfg_DIRECTCONTROL_INVISIBLE_LOCAL_PHYSICS_ORDNANCE;
extern float cfg_maxLoopingSoundDuration;
// The hit chance's switches and weights.
extern int cfg_CalcChanceToHit;
extern float cfg_HardCodedChanceToHit;
extern int cfg_maxSpeedToHitCalculation;
extern float cfg_vexonAccuracySensorWeight;
extern float cfg_vexonAccuracySensorCounterWeight;
extern float cfg_vexonAccuracySizeWeight;
extern float cfg_vexonAccuracySpeedWeight;
extern float cfg_vexonAccuracyDistanceWeight;
extern float cfg_vexonAccuracyODFChanceWeight;
extern float cfg_vexonPointBlankRange;
extern float cfg_vorlanceAccuracySensorWeight;
extern float cfg_vorlanceAccuracySensorCounterWeight;
extern float cfg_vorlanceAccuracySizeWeight;
extern float cfg_vorlanceAccuracySpeedWeight;
extern float cfg_vorlanceAccuracyDistanceWeight;
extern float cfg_vorlancePointBlankRange;

class Weapon {
public:
    // Reached through the class record; a weapon that is not local joins
    // the global weapon list.
    Weapon(WeaponClass* weaponClass, GameObject* owner, const std::vector<std::string>& hardpointNames,
           bool local);
    virtual ~Weapon();
    Weapon(const Weapon&) = delete;
    Weapon& operator=(const Weapon&) = delete;

    // --- in slot order ---
    // The firing step of the direct-control proxy's weapons.
    virtual void SimulateLocal(float dt);
    virtual bool Load(FileReader& r);
    virtual bool Save(FileWriter& w) const;
    virtual void SetTargetPoint(const Vector3& point);
    virtual void SetTargetObject(GameObject* target);
    virtual void PreUpdate(float /*dt*/) {}
    // The regular firing step.
    virtual void Simulate(float dt);
    virtual void WorldUpdate(float /*dt*/) {}
    virtual void PostUpdate(float /*dt*/) {}
    virtual bool CanFireWithoutTarget() const { return true; }
    virtual bool CanFireAtPoint(const Vector3& point) const;
    virtual bool CanFireAtObject(GameObject* target) const;
    virtual float GetRange() const;
    // Whether the weapon is ready; a negative step lengthens the shot timer.
    virtual bool UpdateTimers(float dt);
    // Ready to fire, read without stepping the timers: a special weapon
    // off and cooled down, a pulse weapon's shot timer run out.
    bool IsReady() const;
    virtual GameObject* GetLinkedObject() const { return nullptr; }
    // The docking queue the weapon keeps (a QueueManager), or none.
    virtual void* GetLinkedQueue() const { return nullptr; }
    // The torpedo formula of the hit chance.
    virtual float GetHitChance(GameObject* target) const;
    virtual void FireHit(Quarn3D_Node* /*hardpoint*/, bool /*local*/) {}
    virtual void FireMiss(Quarn3D_Node* /*hardpoint*/, bool /*local*/) {}
    virtual bool RollHit(GameObject* target, bool local);
    virtual bool IsLineOfFireBlocked(const Matrix34& frame, const Vector3& point, GameObject* target) const;
    virtual Ordnance* FireAtPoint(const Vector3& point, Quarn3D_Node* hardpoint, const Matrix34& frame,
                                  bool local);
    virtual Ordnance* FireAtObject(GameObject* target, Quarn3D_Node* hardpoint, const Matrix34& frame,
                                   bool local);
    virtual Ordnance* FireWithoutTarget(Quarn3D_Node* hardpoint, const Matrix34& frame, bool local);
    virtual void DebugDump(FileWriter& out) const;

    // The owner when it is a live game object, else null.
    GameObject* GetOwnerCraft() const;
    WeaponSystem* GetOwnerWeaponSystem() const;
    // The target when it names a game object (a dying one too), else null.
    GameObject* GetTargetCraft() const;
    bool IsAvailable() const;
    // --- group weapons (WeaponGroups.cpp) ---
    // Divides the candidates (crafts; the first must be the owner) into
    // groups that meet the class's requirements and hands each to
    // OnGroupFormed with the argument (a special attack's target).
    void FormGroups(const std::vector<EntityHandle>& candidates, EntityHandle argument);
    virtual void OnGroupFormed(const std::vector<EntityHandle>& /*members*/, EntityHandle /*argument*/) {}
    // Told by the removal pass when a shot of this weapon has ended.
    virtual void OnShotEnded(class Ordnance* ordnance) { (void)ordnance; }
    virtual void SetOwner(GameObject* owner);
    void SetTargetHandle(GameObject* target);
    void ResetSpecial() {
        m_specialDurationTimer = m_class->m_specialDurationTimer;
        m_specialCooldownTimer = 0.0f;
    }

    // --- timers and the special cycle ---
    float ScaleTime(float dt) const;
    void BeginSpecial();
    void EndSpecial();
    bool IsSpecialExpired() const { return m_on && m_specialDurationTimer == 0.0f; }
    bool IsSpecialUsable() const;
    void SetFleet(int32_t id) {
        m_weaponFleet = id;
        m_on = id != -1;
    }
    void AddShotDelay(bool local);

    // --- hardpoints and aim ---
    void HardpointFrame(Quarn3D_Node* hardpoint, Matrix34& out) const;
    static bool IsInArc(const Matrix34& hardpointFrame, float halfAngle, const Vector3& point);
    bool CanReachObject(const std::pair<Quarn3D_Node*, float>& hardpoint, GameObject* target,
                        float* distanceSquared) const;
    bool CanReachPoint(const std::pair<Quarn3D_Node*, float>& hardpoint, const Vector3& point) const;
    // The chosen hardpoint (its node may be null: the owner's own frame);
    // null when none can reach.
    using Hardpoint = std::pair<Quarn3D_Node*, float>;
    const Hardpoint* BestHardpointForObject(GameObject* target) const;
    const Hardpoint* BestHardpointForPoint(const Vector3& point) const;
    bool GetFireOrigin(GameObject* target, Vector3& out) const;
    Vector3 AimDirection(Quarn3D_Node* hardpoint, float leadSpeed) const;
    Vector3 MissDirection(Quarn3D_Node* hardpoint, float leadSpeed, bool local) const;
    // The shot frame at the hardpoint along a direction.
    void ShotFrame(Quarn3D_Node* hardpoint, const Vector3& direction, Matrix34& out) const;

    // --- sounds (presentation; nothing simulated reads them) ---
    void PlayFireSound();
    void PlayOffSound();
    void StartLoopSound(int32_t n);
    void StopLoopSound(bool immediate, int32_t n);
    void ExpireLoopSounds();

    // The looping sounds held now: the fire loop (1), the burn loop on the
    // target (2); none when not playing.
    AudioSound3D* GetLoopSound(int32_t n) const {
        return n == 1 ? m_fireLoopSound.Get() : m_burnLoopSound.Get();
    }
    uint32_t GetCreationSerial() const { return m_creationSerial; }
    // The lockstep values of one weapon, for the state checksum.
    uint32_t GetChecksum() const;

    WeaponClass* GetClass() const { return m_class; }
    OrdnanceClass* GetOrdnanceClass() const { return m_ordnanceClass; }
    EntityHandle GetOwnerHandle() const { return m_ownerHandle; }
    bool IsLocal() const { return m_isLocal; }
    // A weapon just made for an object outside the lockstep (the physics
    // ship of direct control) becomes local: out of the global list, its
    // passes and the state checksum, its creation serial given back.
    void LeaveLockstep();
    bool IsBeam() const { return m_class->m_weaponType == WeaponClass::BEAM; }
    bool IsLauncher() const { return m_class->m_weaponType == WeaponClass::TORPEDO_LAUNCHER; }
    bool IsSpecial() const { return m_class->m_weaponType == WeaponClass::SPECIAL; }
    bool IsUnlimited() const { return m_currentOrdnanceCount == -1; }
    const std::vector<std::pair<Quarn3D_Node*, float>>& GetHardpoints() const { return m_hardpoints; }

    // The global weapon list: every weapon that is not local, in creation order.
    static std::vector<Weapon*>& GlobalWeaponList();
    // The creation serials start again when a game opens.
    static void ResetCreationSerials();
    // Counts weapons deleted from the list (passes check it).
    static uint32_t& RemovalCount();
    // After a load made the saved weapons (newest object first): the list in
    // creation order again, and new serials after the saved ones.
    static void RestoreSavedOrder();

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
    // The trace lines of the firing step (beams and torpedoes only).
    void TraceTrigger(bool state, bool where) const;
    void TraceStep(const char* what, int32_t fireCase) const;
    // The firing step; local: the proxy's (no trace lines).
    void RunFiringStep(float dt, bool proxy);

    WeaponClass* m_class;
    OrdnanceClass* m_ordnanceClass = nullptr;
    std::vector<std::pair<Quarn3D_Node*, float>> m_hardpoints;
    EntityHandle m_ownerHandle = 0;
    // Presentation: the looping sounds, and when each started or was
    // refreshed (0 when none).
    LSafePointer<AudioSound3D> m_fireLoopSound;
    LSafePointer<AudioSound3D> m_burnLoopSound;
    float m_fireLoopStart = 0.0f;
    float m_burnLoopStart = 0.0f;
    bool m_isLocal = false;
    uint32_t m_creationSerial = 0;
};

// The passes of the weapons of the global list (in list order, owner live)
// and of the direct-control proxy's weapons.
void WeaponsPreUpdateAll(float dt);
void WeaponsSimulateAll(float dt);
void WeaponsPostUpdateAll(float dt);
void WeaponsWorldUpdateAll(float dt);
void ProxyWeaponsPreUpdate(float dt);
void ProxyWeaponsSimulateLocal(float dt);
void ProxyWeaponsPostUpdate(float dt);
void ProxyWeaponsWorldUpdate(float dt);
// One Crc32 over the lockstep weapons in list order; the dump of each.
uint32_t WeaponsChecksum();
void WeaponsDumpAll(FileWriter& out);
// The beam formula of the hit chance (the beam cannon's).
float BeamHitChance(const Weapon& weapon, GameObject* target);
