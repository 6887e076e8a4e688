// Crafts: every game object that moves, fights or builds. A craft adds to
// its game object a flight controller, crew, captain, a name drawn from its
// class, the dying sequence and the player's direct control. Every craft is
// on one craft list (creation order) and, unless it was made outside the
// lockstep, in the craft grid; both belong to the craft feature and live
// for one game.
// Threads: main thread; the craft grid has its own lock.
// State: simulation state, apart from the idle bridge-sound clock, the
// voice time and the logo (presentation).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "object/CraftClass.h"
#include "object/GameObject.h"
#include "object/QueueCraftPath.h"
#include "object/PathArc.h"

class Captain;
class hot_int;
class ControlInterface;
class CraftExplosionFXFactory;
class Quarn3D_Texture;
class Weapon;
class WeaponSystem;
class Wormhole;
struct DamageInfo;
struct ImpactRecord;
class FileReader;
class FileWriter;
class ImpulseInterface;
class LogSource;
class ScannerGrid;
struct ScannerGridEntry;

// Tunables of the craft module (sim-affecting).
extern float cfg_IdleShipSoundTimeMin;
extern float cfg_IdleShipSoundTimeMax;
extern int cfg_MPCraftNameSize;
extern int cfg_DIRECTCONTROL_INVISIBLE_PHYSICS_SHIP;
extern float cfg_WARP_SUPRESSION_TIMER;
// Crew, damage and destruction lines.
extern LogSource LOG_DAMAGE;
// The game-rule switch for craft collisions (a mission sets it again).
extern uint8_t g_craftCollisions;
// Dedicated repair's share of the energy split (damage and repair).
extern float cfg_DedicatedRepairEnergyDrain;

// A rename text from a peer is cut to this many characters.
constexpr size_t kMaxCraftNameText = 127;

class Craft : public GameObject {
public:
    static constexpr int32_t kCommandRefused = 0x4000;
    static constexpr int32_t kRequestKind = 0;
    static constexpr int32_t kRequestWeaponClass = 2;

    Craft(CraftClass& craftClass, bool outsideLockstep);
    ~Craft() override;

    CraftClass& GetCraftClass() const { return static_cast<CraftClass&>(*m_class); }

    // --- GameObject ---
    const NamedId* GetType() const override;
    void Build() override;
    void BuildAsCurrent() override;
    void Remove() override;
    bool IsVisibleToLocalTeam() const override;
    void Cleanup() override;
    void InitTeam(int32_t team) override;
    void ChangeTeam(int32_t team) override;
    float GetWarpSuppressionRadius() const override;
    void PostBuild() override;
    void ResetFromClass() override;
    int32_t DefaultCommandForPoint(const ModeInfo& request, const Vector3& point,
                                   bool ctrlHeld) const override;
    int32_t DefaultCommandForObject(const ModeInfo& request, GameObject& target,
                                    bool ctrlHeld) const override;
    bool IsCommandSettingCurrent(int32_t kind, int32_t value) const override;
    bool CanAcceptCommand(int32_t kind) const override;
    void Simulate(float dt) override;
    void SimulateResourcesAndEffects(float dt) override;
    void BeginCycle(float dt) override;
    bool IsPlannerObstacle() const override { return GetCraftClass().m_addToPlanner; }
    void AddPlannerObstacle() override;
    void RemovePlannerObstacle() override;
    void SetTeam(int32_t team) override;
    // The team's fleet value grows by amount (nothing for a team outside the table).
    static void AddFleetValue(int32_t team, float amount);
    void LeaveTeam() override;

    // The AI fleet the craft belongs to (-1: none). SetFleetIndex leaves the
    // current fleet first; ClearFleet forgets it without telling anybody (a
    // fleet that dissolves); LeaveFleetAndCommands also drops the queued
    // commands.
    void SetFleetIndex(int32_t index);
    void ClearFleet() { m_AIFleet = -1; }
    void LeaveFleetAndCommands();
    int32_t GetFleetIndex() const { return m_AIFleet; }

    // The captain's portrait blinks while a line is fresh: presentation, on
    // the wall clock (milliseconds).
    void StampVoiceTime(uint32_t nowMs);
    bool RecentlySpokeBlink(uint32_t nowMs) const;
    bool IsPhysicsShip() const override { return m_isPhysicsShip; }
    // From the path arc.
    int32_t PredictMotionWithUp(float duration, float step, std::vector<Vector3>& positions,
                                std::vector<Vector3>& forwards, std::vector<Vector3>* ups) const override;
    // Goals cleared and the speed cap back at 1e9, once per game cycle
    // before the behaviour processes set this cycle's goals.
    void ResetControl(float dt) override;
    // The controller's attitude follows a transform set from outside.
    void ResyncControl() override;
    bool Save(FileWriter& w) override;
    bool Load(FileReader& r) override;
    bool RestoreAfterLoad() override;
    // The impulse interface's record, in the game object's extension place.
    bool SaveExtension(FileWriter& w) const override;
    bool LoadExtension(FileReader& r) override;
    // --- render (CraftRender.cpp) ---
    Quarn3D_Instance* CreateRenderInstance() override;
    // The repair sprite and sweep, the glow list, the logo, then the draw.
    void DrawObject(Quarn3D_Camera* camera) override;
    // A shield impact at a world point: false without shields or at the
    // shield's centre.
    bool ShowShieldHit(const Vector3& point);
    // A fully repaired part shows again.
    void RestoreBrokenPart(const char* node);
    // The class's debris effects for a destruction or a part breaking off
    // (one reference, handed to the shatter).
    CraftExplosionFXFactory* NewExplosionFactory(bool breakOff) const;
    // After a load: the parts that broke off stay hidden.
    void HideBrokenParts();

    // --- added, in slot order (the dying sequence, fire, collisions) ---
    virtual void StartDying();
    virtual void DyingTick(float dt);
    virtual void FinishDying();
    virtual float GetCrewDamageScale() const;
    virtual void ResolveCollisions();
    virtual void CheckOutOfBounds();

    // --- damage, repair and destruction (CraftDamage.cpp) ---
    float TakeDamage(const DamageInfo& damage, const ImpactRecord* impact, int32_t flag) override;
    // Splits the record's amount among hull and systems; true when the hull
    // reached 0 and the craft was destroyed.
    virtual bool ApplyHullDamage(DamageInfo& damage, EntityHandle attacker);
    // The hit's look on the hull (the render instance's damage hole).
    using GameObject::ApplyHullDamage;
    virtual void ShipDestroyed(EntityHandle killer);
    virtual void ShutDownSystems();
    virtual void CompleteDecommission();
    void StartDecommission();
    void RetireForDecommission();
    void SetDedicatedRepair(bool hull, bool engines, bool sensors, bool weapons, bool shields);
    bool IsDedicatedRepairOn(int32_t system) const;
    static void ScaleEnergyForDedicatedRepair(float& engines, float& weapons, float& shields);
    static void UnscaleEnergyForDedicatedRepair(float& engines, float& weapons, float& shields);
    bool RepairAtShipyard(float dt, void* shipyard);
    // A repair given up before it was over: the marks cleared, the hull
    // drawn as it stands.
    void EndShipyardRepair();
    void BreakOffPart(const char* node);
    // The record aims at the hull, or at the subsystem the local player
    // chose while flying the attacker directly (single player only).
    void AimDamageRecord(DamageInfo& damage, GameObject* attacker, bool allow) const;
    // Retaliation's decision test against the attacker (no draw).
    bool ShouldRetaliateAgainst(GameObject& attacker);
    void SelfRepair(float dt);
    void ChooseDedicatedRepair();

    // --- crew and crew transport (CraftCrew.cpp) ---
    float AddCrew(float n);
    void SetCrew(float n);
    void SetMaxCrew(float n);
    void RemoveCrew(float n);
    float TakeCrew(float n);
    // A boarding party of n leaves the craft: the crew it had, at most n.
    float TakeCrewForParty(float n) { return TakeCrew(n); }
    void UpdateCrewState();
    bool CanReceiveCrew(const Craft& target) const;
    void StartTransport(Craft& target);
    void EndTransport();
    void TransportStep(float dt);
    float GetCrew() const { return m_curCrew; }
    float GetMaxCrew() const { return m_maximumCrew; }
    // Presentation: the billboard sprite shown over the craft (none: empty).
    void SetBillboard(const char* sprite) { m_billboard = sprite ? sprite : ""; }
    const std::string& GetBillboard() const { return m_billboard; }

    // --- collision response (CraftCollision.cpp) ---
    void PushAwayFromBody(GameObject& body);
    void TurnAwayFromContact(GameObject& other, float share, const Vector3& push, float penetration);
    bool IsNearObject() const { return m_nearObject; }

    // --- flight ---
    ControlInterface* GetControl() const { return m_control; }
    ImpulseInterface* GetImpulseInterface() const { return m_impulse; }
    // The transform the flight model moves: the direct-control transform
    // of a physics ship, else the craft's own.
    const Matrix34& GetFlightTransform() const {
        return m_isPhysicsShip ? m_directControlTransform : m_transform;
    }
    void SetFlightTransform(const Matrix34& t);
    // The transform turned about its up axis by minus the skarn flight
    // model's visual yaw offset, so that it looks where the craft travels;
    // the transform itself for the other flight models.
    Matrix34 GetFacingMatrix() const;
    // The control interface's record at its place in the craft's record of
    // a saved game; false at the first item that fails.
    bool SaveControlRecord(FileWriter& w) const;
    bool LoadControlRecord(FileReader& r);
    // Warp: may the craft go to warp now; into and out of warp (the
    // follow-up order after it); the suppression by bodies near it.
    bool CanWarp() const;
    void EnterWarp();
    void ExitWarp(bool followUp);
    void TestWarpSuppression();

    // --- weapons ---
    WeaponSystem* GetWeaponSystem() const;
    // useflags bit 0: beams may fire, bit 1: torpedoes may (bit 2: decide).
    virtual void fire_at_regular(GameObject* target, int32_t useflags);
    // The computer's choice: 0 nothing, 1 beams, 2 torpedoes.
    int32_t WeaponDecision(GameObject& target, int32_t useflags);
    virtual void IncrementShotTimerRegular(float seconds);
    bool SelectAndFire(Weapon* weapon);
    bool SelectAndFireAt(Weapon* weapon, GameObject* target);
    bool SelectAndFireAtPoint(Weapon* weapon, const Vector3& point);
    bool FireAtSpecialObject(int32_t n, GameObject* target);
    bool FireAtSpecialPoint(int32_t n, const Vector3& point);
    bool FireAtSpecialNoTarget(int32_t n);
    void FireSpecialByKey(uint32_t key, GameObject* target);
    Weapon* FindSpecialByKey(uint32_t key) const;
    bool CanUseSpecialWeapon(const Weapon& weapon) const;
    bool CanFireSpecialAt(Weapon& weapon, GameObject* target) const;
    bool IsSpecialActive(uint32_t key) const;
    bool HasCloakedFireWindow() const { return m_timers[0] > 0.0f; }
    // Where a shot from origin strikes the hull, in the craft's frame;
    // true when the segment met the model.
    bool PickImpactPoint(const DamageInfo& damage, const Vector3& origin, ImpactRecord& out, bool unsynced);
    // Flags, per ship system, the systems the targeting display marks (the
    // hull when none is left); the count of marks.
    int32_t SelectSubsystemsToTarget(const Vector3& point, int32_t flags[5]) const;
    // The first weapon of the weapon system made from the class; null for none.
    const Weapon* FindWeaponOfClass(const ObjectClass* weaponClass) const;
    // A jump gate's wormhole: only for a class marked "isFarvaultGate", the
    // open wormhole of its first wormhole generator; else none.
    Wormhole* GetGateWormhole() const;
    // The last point of the craft process's planned path.
    bool GetProcessPathEnd(Vector3& out) const;

    // --- the craft list and grid ---
    static const std::vector<Craft*>& GetCraftList();
    static ScannerGrid* GetCraftGrid();
    static ScannerGridEntry* FindCraftsInSphere(const Vector3& point, float radius);
    static int32_t CountCraftsOfTeam(int32_t team);
    // Before the simulation pass: every craft with a behaviour process binds
    // its path arc to the point that process last steered to.
    static void BindPathArcs();
    PathArc& GetPathArc() { return m_pathArc; }
    const PathArc& GetPathArc() const { return m_pathArc; }
    // After a load built the saved crafts newest first: the craft list and
    // grid in the saved game's order again.
    static void RestoreSavedOrder();
    ScannerGridEntry* GetCraftGridEntry() const { return m_craftGridEntry; }

    // --- names ---
    void assign_craft_name(bool used, int32_t index, bool async);
    void SetCraftName(const char* text);
    // Sends the rename order; the name changes when the order executes.
    void SendRename(const char* text);
    const char* GetCraftName() const { return m_craftName.c_str(); }
    int32_t GetNameIndex() const { return m_nameIndex; }
    const std::string& GetLogoFile() const { return m_logoFile; }

    // --- direct control (CraftDirectControl.cpp) ---
    // The mirror flag changes only through the direct-control order; the
    // physics ship exists on the machine of the craft's team alone.
    bool CanTakeDirectControl() const;
    void SetDirectControlGoal(const Vector3& goal);
    void SetDirectControl(bool on);
    void CreatePhysicsShip();
    void CopyHealthToPhysicsShip();
    void SendPhysicsShipState();
    void SendPhysicsShipOrientation();
    void KeepPhysicsShipAtWarp();
    bool IsUnderDirectControl() const { return m_mirror; }
    // The live physics ship of this craft; null for none.
    Craft* GetPhysicsShip() const;

    // --- queries ---
    bool HasEngines() const;
    bool EnginesWork() const;
    // Engines neither disabled, destroyed nor permanently disabled.
    bool EnginesCanDock() const;
    bool IsAtWarp() const;
    bool IsDerelict() const { return m_derelict; }
    int32_t GetRelationTo(const Craft& other) const;
    float GetDefenceValue() const;
    // The craft process's standing orders; without one, 1, 1, 2 and 0.
    int32_t GetTactics() const;
    int32_t GetEnergyAutonomy() const;
    int32_t GetWeaponAutonomy() const;
    int32_t GetAttackMode() const;
    bool IsGettingSuperRepair() const;
    void SetInNebula(bool on);
    void SetAttachedObject(bool on, GameObject* object);
    // The captain speaks the event's line (the event is remembered either
    // way).
    void PlayCaptainVoice(int32_t event) override;
    // --- the captain (CraftCaptain.cpp) ---
    // Takes the captain (out of the team's pool); the one held before goes
    // back to the end of the pool. None returns the current one.
    void SetCaptain(Captain* captain);
    Captain* GetCaptain() const { return m_captain; }
    // A loaded game's own captain, and forgetting one without pooling it.
    void AdoptCaptain(Captain* captain) { m_captain = captain; }
    void ForgetCaptain() { m_captain = nullptr; }
    void SetStrategicGoalType(int32_t type) { m_strategicGoalType = type; }
    int32_t GetStrategicGoalType() const { return m_strategicGoalType; }
    // The queue of the owner takes the craft (stage 1, control frozen); the
    // craft leaves it (stage 0, its queue path dropped).
    void JoinQueue(GameObject* owner);
    void LeaveQueue();

    // --- fields, in declaration order ---
    std::string m_logoFile;                    // presentation: the logo texture's file
    Quarn3D_Texture* m_logoTexture = nullptr;  // presentation: in the engine's "Global" database
    int32_t queueStage = 0;
    void* queueDestination = nullptr;  // the queue's owner (a game object)
    // Owned while a docking queue leads the craft along it.
    std::unique_ptr<QueueCraftPath> m_queuePath;
    // The craft asked to leave its queue before the queue let it: the queue
    // lets it go when it may (its admit clears the request).
    bool queueLeaveRequested = false;
    float m_repairStartTotal = 0.0f;
    bool m_repairSprite = false;
    bool m_canRepairSelf = true;
    bool m_dedicatedRepair[5] = {};
    bool m_outOfBoundsWarned = false;
    int32_t m_dedicatedRepairCount = 0;
    bool m_warpSuppressed = false;
    // Set and cleared by the nebulas the craft sits in.
    bool m_nebulaBlocksWarp = false;
    // The damaging nebulas' tick: time since the last tick, the time to the
    // next, the burst's particle system (presentation), whether the captain
    // spoke of it, and the nebula that first struck (a handle).
    float m_nebulaDamageTimer = 0.0f;
    float m_nebulaDamageInterval = 0.0f;
    int32_t m_nebulaDamageEffect = 0;
    bool m_nebulaAttackVoiced = false;
    EntityHandle m_attackingNebula = 0;
    bool SaveNebulaState(FileWriter& w) const;
    bool LoadNebulaState(FileReader& r);
    bool SavePlannerShape(FileWriter& w) const;
    bool LoadPlannerShape(FileReader& r);
    float m_warpSuppressionTimer = 0.0f;
    float m_warpSuppressionRadius = 0.0f;
    Matrix34 m_directControlTransform = Matrix34Identity;
    // Presentation only: the last voice event asked for (the voice switch is
    // local, so the simulation never reads, saves or sums it).
    int32_t m_lastVoiceEvent = 0;
    bool m_steeringReset = false;
    ControlInterface* m_control = nullptr;  // owned; made by Build
    ImpulseInterface* m_impulse = nullptr;  // owned; none for stations and crafts without physics
    void* m_repairingShipyard = nullptr;
    float m_dyingTimeLeft = 1e30f;
    float m_repairProgress = 0.0f;
    bool SpecialForces = false;
    bool m_alwaysVisible = false;
    bool m_countAgainstBuildTotalEvenInSpecialForces = false;
    bool m_isTransporting = false;
    bool m_derelict = false;
    float m_maximumCrew = 0.0f;
    bool m_glowList = false;
    EntityHandle m_killer = 0;
    float m_transportDelay = 0.0f;
    EntityHandle m_transportDestination = static_cast<EntityHandle>(-1);
    float m_curCrew = 100.0f;
    float m_boardingPartyMultiplier = 1.0f;
    float m_percentNebulaWarn = 0.3f;
    uint32_t m_voiceTime = 0;
    float m_lastRetaliationTime = 0.0f;
    float dorvathTimer = 0.0f;
    float m_selfDestructRadius = -1.0f;
    Vector3 m_blackHoleCenter;
    int32_t m_nameIndex = -1;
    std::string m_customName;
    bool m_blackHoleDeath = false;
    bool dorvathState = false;
    bool m_inNebula = false;
    bool m_attached = false;
    EntityHandle m_attachedObject = 0;
    bool m_canBeDerelictEvenIfCannotDie = false;
    bool m_canBeDecommissioned = true;
    bool m_dying = false;
    bool m_nearObject = false;
    int32_t m_AIFleet = -1;
    int32_t m_strategicGoalType = 0;
    int32_t m_decommissionID = -1;
    float m_leftoverExplosion = 0.0f;
    float m_recycleTimer = 0.0f;
    float m_timers[5] = {};  // cloaked-fire window .. AI weapon decision
    bool m_mirror = false;
    Vector3 m_directControlGoal;
    float m_steering[2] = {};
    EntityHandle m_physicsShip = 0, m_mirroredCraft = 0;
    bool m_isPhysicsShip = false;
    bool m_warpFromDC = false;
    // Local: the target a dropped physics ship fought, sent as an ATTACK
    // order in this machine's next cycle (never saved or summed).
    EntityHandle m_pendingAttack = 0;
    bool m_warpForever = false;
    bool m_warpDevicePending = false;
    float m_idleSoundClock = 0.0f;  // presentation
    float m_idleSoundInterval = 0.0f;
    int32_t m_originalTeam = -1;
    uint32_t m_breakFlags = 0;
    float m_engineGlow = 0.0f;
    // Set by the long-range sensor while it is on: the sensors reach
    // "longRangeSensorRangeMultiplier" times as far.
    bool m_longRangeSensorOn = false;
    // Set on a bio-pulse fleet's leader while the others charge it.
    bool m_bioPulseCharging = false;
    std::string m_billboard;       // presentation
    Captain* m_captain = nullptr;  // held, not owned (the game keeps its captains)

protected:
    // GameObject::Simulate; tests watch it.
    virtual void SimulateGameObject(float dt) { GameObject::Simulate(dt); }

private:
    bool CanWarpSelf() const;
    void ApplyWarpForward();
    void DropPhysicsShip();
    void IssuePendingAttack();
    Weapon* SelectSpecial(int32_t n);
    bool FinishSpecial(Weapon* weapon, bool fired);
    void SetCommandTo(int32_t kind, const Vector3& point);
    void MakeControl();
    bool SaveDamageState(FileWriter& w) const;
    bool LoadDamageState(FileReader& r);
    void UseName(int32_t index, int32_t delta);
    void PlayIdleBridgeSound();

    std::string m_craftName;
    ScannerGridEntry* m_craftGridEntry = nullptr;
    PathArc m_pathArc;
    bool m_countsNames = true;  // lockstep crafts only
    // The obstacle registered with the path planner, removed as it was
    // registered even after the craft has moved. It is made once, where the
    // craft stood when built (or read from a save), and a new planner that
    // takes every object gets it as it is: a loaded game's planner, replaced
    // while the game opens, must hold the obstacles of the uninterrupted one.
    struct PlannerShape {
        bool registered = false;
        bool made = false;
        bool ellipsoid = false;
        Vector3 lo, hi;
        Matrix34 matrix;
        float resolution = 0.0f;
    } m_plannerShape;
    bool MakePlannerShape();
};

// The teams' warp watch variables (teams 0..8), watched by mission rules: a
// craft of the team engaging warp (the warp-forward rule of a physics ship,
// a move order's warp) sets its team's to 1; every load resets them to 0.
int32_t GetTeamWarpWatch(int32_t team);
// Null outside 0..8.
hot_int* GetTeamWarpVariable(int32_t team);
void SetTeamWarpWatch(int32_t team);
void ResetTeamWarpWatches();

// The repair sprite's opacity at a repair progress (fading over 0.2 at
// each end).
float RepairSpriteOpacity(float progress);
// Console commands of the craft module, on a selection; each returns its
// message. The registration hook accepts the names and does nothing.
using CraftConsoleCommand = std::string (*)(const std::vector<GameObject*>& selection, const char* argument);
void RegisterCraftConsoleCommand(const char* name, CraftConsoleCommand command);
std::string CraftConsoleSetEngineHealth(const std::vector<GameObject*>& selection, const char* argument);
std::string CraftConsoleShowDamage(const std::vector<GameObject*>& selection, const char* argument);
std::string CraftConsoleConvexify(const std::vector<GameObject*>& selection);

// The craft feature: the craft list and grid of one game.
void CraftFeatureOpen();
void CraftFeatureClose();
