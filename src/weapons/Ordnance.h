// Every shot in flight: beams, projectiles, missiles, mines and the special
// kinds derive from Ordnance. A shot lives in one of two global lists (the
// lockstep list, or the local list of shots made outside the lockstep) from
// its Init until a list pass deletes it; lockstep shots also stand in the
// ordnance grid. References to owner and target are handles, looked up at
// every use.
// Threads: main thread. State: simulation state (the lockstep list).
#pragma once

#include <cstdint>
#include <list>

#include "core/Matrix34.h"
#include "core/Vector3.h"
#include "object/Entity.h"
#include "services/DamageInfo.h"

class FileReader;
class FileWriter;
class GameObject;
class OrdnanceClass;
class Quarn3D_Camera;
class Quarn3D_Node;
class ScannerGrid;
struct ScannerGridEntry;
class Weapon;
class WeaponClass;

extern int cfg_VexonTrailsEnabled;
extern float cfg_weaponDamageWeight;
extern float cfg_tauntPercentage;

class Ordnance : public Entity {
public:
    static constexpr uint32_t KIND_ORDNANCE = 0x1;
    static constexpr uint32_t KIND_PERSISTENT_BEAM = 0x400000;
    static constexpr uint32_t KIND_TOGGLED_BEAM = 0x800000;
    static constexpr uint32_t KIND_PROJECTILE = 0x1000000;
    static constexpr uint32_t KIND_MISSILE = 0x2000000;
    static constexpr uint32_t KIND_MINE = 0x4000000;
    static constexpr uint32_t KIND_WEAPON_NOT_TOLD = 0x10000000;

    Ordnance(OrdnanceClass& ordnanceClass, bool local);
    ~Ordnance() override;
    Ordnance(const Ordnance&) = delete;
    Ordnance& operator=(const Ordnance&) = delete;

    void SetPosition(const Vector3& position) override;
    void SetTransform(const Matrix34& transform) override;

    // Empty for a local shot.
    virtual uint32_t GetChecksum() const;
    virtual void DebugDump(FileWriter& out) const;
    // The record from "targetHandle" on (OrdnanceLoadAll reads the head).
    virtual bool Load(FileReader& r);
    virtual bool Save(FileWriter& w) const;
    virtual void Init(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon, bool local);
    virtual void Aim(float dt);
    virtual void Simulate(float dt);
    virtual void PostSimulate(float dt);
    // hitPoint in world space or null; the damage dealt here.
    virtual float HitTarget(GameObject* target, const Vector3* hitPoint, bool removeAfter);
    void Render(Quarn3D_Camera* camera) override;
    virtual bool ReservedQuery() const { return false; }
    virtual EntityHandle GetOwnerHandle() const { return m_ownerHandle; }
    virtual void InitDamage(GameObject* target, Quarn3D_Node* node, bool local);
    virtual const DamageInfo& GetDamageInfo() const { return m_damage; }
    virtual void SetTarget(EntityHandle handle);
    virtual void SetImpactInfo(const ImpactRecord& impact);
    virtual void SetTargetLocation(float x, float y, float z);
    virtual void SpecialHook(int32_t argument);
    virtual void UpdateLight();
    virtual float ApplyDamage(GameObject* target, const Vector3* hitPoint);
    virtual bool IsDetachedFromWeapon() const { return false; }

    // The owner when it is a live game object, else null.
    GameObject* GetOwnerCraft() const;
    GameObject* GetTargetObject() const;
    // The firing weapon while its owner lives and still carries it; null
    // once the owner is gone or its weapons were rebuilt.
    Weapon* GetLiveWeapon() const;
    // The firing weapon's index in its owner's weapon list; -1 without one.
    int32_t GetWeaponIndex() const;
    void CreditHit();
    void MarkTargetSeen();
    void ScaleDamageByWeaponSystem();
    // The first candidate the segment meets, in handle order; the shield
    // before the model. Null when none.
    GameObject* FindSegmentHit(const Vector3& from, const Vector3& to, bool hostileOnly, bool& shieldHit,
                               ImpactRecord& impact, Vector3& hitPoint) const;
    bool IntersectShield(GameObject& object, const Vector3& from, const Vector3& to, ImpactRecord& impact,
                         Vector3& hitPoint) const;
    // The sound group the hit plays (null for none): the hull-hit group on
    // shields that are down, else the shield-hit group.
    const char* PlayHitSound(GameObject* target);
    void ApplyExplosiveImpulse(float dealt);
    void MoveTrail(const Vector3& velocity);
    // The class's light joins the frame's lights at the point, while the
    // instance is enabled and the shot is seen.
    void AddClassLight(const Vector3& at);

    OrdnanceClass& GetOrdnanceClass() const { return *m_class; }
    WeaponClass* GetWeaponClass() const { return m_weaponClass; }
    Weapon* GetWeapon() const { return m_weapon; }
    EntityHandle GetTargetHandle() const { return m_targetHandle; }
    bool IsLocal() const { return m_local; }
    // A shot of a craft under direct control (its lockstep shots deal nothing).
    void SetDirectControl(bool on) { m_directControl = on; }
    bool IsDone() const { return m_done; }
    const ImpactRecord& GetImpact() const { return m_impact; }
    Quarn3D_Node* GetHardpoint() const { return m_hardpoint; }

    // Candidates the segment searches have gathered since the start (a
    // benchmark's measure; nothing reads it in the game).
    static uint64_t SegmentCandidateCount();
    // Hits credited to a target since the start (tests read it; nothing in
    // the game does).
    static uint64_t CreditedHitCount();
    // True while OrdnanceLoadAll runs: kinds skip start-up effects.
    static bool IsRestoring();
    static ScannerGrid* GetGrid();

    // The list node's place, for the destructor's unlink.
    std::list<Ordnance*>* m_ownerList = nullptr;
    std::list<Ordnance*>::iterator m_listNode;

protected:
    // The owner's captain may taunt a hit it sees (crew voice).
    void Taunt(GameObject& target);
    // The damage record, impact direction, last target and direct-control
    // flag, after the record's documented fields.
    bool SaveStrike(FileWriter& w) const;
    bool LoadStrike(FileReader& r);
    // A direct-control proxy's hit: one Damage order for every node.
    void SendDamageOrder(GameObject* target, const Vector3* hitPoint);

    WeaponClass* m_weaponClass = nullptr;
    OrdnanceClass* m_class;
    Weapon* m_weapon = nullptr;
    DamageInfo m_damage;
    EntityHandle m_ownerHandle = 0;
    EntityHandle m_targetHandle = 0;
    EntityHandle m_lastTargetHandle = 0;
    EntityHandle m_reflectHandle = 0;
    Vector3 m_targetLocationPos{0.0f, 0.0f, 0.0f};
    Quarn3D_Node* m_hardpoint = nullptr;
    ImpactRecord m_impact;
    // The motion state: omega, accel, alpha, velocity.
    Vector3 m_omega, m_accel, m_alpha, m_velocity;

public:
    float m_lifeTimer = 0.0f;
    float m_dt = 0.0f;
    bool m_reflected = false;
    int32_t m_team_number = 0;
    bool m_done = false;

protected:
    ScannerGridEntry* m_scannerEntry = nullptr;
    uint32_t m_trail = 0;
    bool m_directControl = false;
    bool m_local = false;

    friend bool OrdnanceLoadAll(FileReader& r);
};

// The entity of the handle when it is a shot, else null.
Ordnance* LookupOrdnance(EntityHandle handle);

// The lists, newest first.
std::list<Ordnance*>& OrdnanceLockstepList();
std::list<Ordnance*>& OrdnanceLocalList();

// One pass over one list (the lockstep list's passes log).
void OrdnanceRemovePass(std::list<Ordnance*>& list, float dt);
void OrdnanceSimulatePass(std::list<Ordnance*>& list, float dt);
void OrdnancePostSimulatePass(std::list<Ordnance*>& list, float dt);
// The weapons-and-ordnance step of a game cycle: weapon passes between the
// ordnance passes over both lists.
void WeaponsAndOrdnanceStep(float dt);
void OrdnanceUpdateLights();
void OrdnanceRenderAll(Quarn3D_Camera* camera);
uint32_t OrdnanceChecksum();
void OrdnanceDebugDumpAll(FileWriter& out);
bool OrdnanceSaveAll(FileWriter& w);
bool OrdnanceLoadAll(FileReader& r);
// Deletes every removed shot of both lists (a save's first step).
void OrdnancePurgeRemoved();
void OrdnanceShutdown();
