// Game objects: every world object that belongs to a runtime class record.
// All of them live in one pool of fixed cells; built objects are on one
// global list, the most recently built first, apart from the current object
// (the physics ship of direct control), which is kept outside it and
// simulated first. Removal is deferred: Remove sets the dead flag and the
// pass after the simulation frees the object in the same cycle.
// Threads: main thread; the cell pool has its own lock.
// State: simulation state, except the hide opacity and the render instance
// (presentation: never saved or checksummed).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/ModeInfo.h"
#include "object/ModeInfoList.h"
#include "object/Entity.h"
#include "net/AiCmdInfo.h"
#include "services/DamageInfo.h"

class AiPath;
class CloakingDevice;
class AiProcess;
class CraftProcess;
class DamageReport;
class EnergyDistribution;
class FileReader;
class GameObjectClass;
class GameObjectSpirit;
class ShipSystem;
class Race;
class ResourceInterface;
class Terramap;
class Upgrade;
class UpgradeHandler;
class ScannerGrid;
class SpecialObjectEffect;
struct Plane;
struct ScannerGridEntry;

// Fixed cells of the game-object pool, carved from 256 KB blocks. 2048-byte
// cells held every class on 32 bits; 64-bit pointers make the classes
// larger, so there are three cell sizes (1024, 2048, 4096) and each object
// takes the smallest that holds its class: creating and deleting stay
// constant time, and small objects sit closer together.
class GameObjectPool {
public:
    static constexpr size_t kCellSize = 4096;  // the largest cell
    static constexpr size_t kBlockSize = 262144;

    static void* Allocate(size_t size);
    // size: the object's class size, as given to the sized delete.
    static void Free(void* cell, size_t size);
    // Frees every block; no object may remain.
    static void Release();
    static int32_t CellsInUse();
};

// Constructs a T in a pool cell; every class is checked against the cell.
template <typename T, typename... Args>
T* NewPooledObject(Args&&... args) {
    static_assert(sizeof(T) <= GameObjectPool::kCellSize, "a game-object class outgrew the pool cell");
    return new T(static_cast<Args&&>(args)...);
}

class ModelRayInstance;
class SRandom;

class GameObject : public Entity {
public:
    enum { INTERACTION_FLAGS = 6 };
    enum TransitionKind : int32_t { TRANSITION_SCALE = 0, TRANSITION_OPACITY = 1, TRANSITION_BOTH = 2 };

    struct UseFlag {
        uint8_t m_used = 0;
        float m_secUntilReset = 0.0f;
        EntityHandle m_userId = 0;
        int32_t m_userTeam = 0;
        uint8_t m_autoReset = 1;
    };

    GameObject(GameObjectClass& objectClass, bool outsideLockstep);
    ~GameObject() override;
    static void* operator new(size_t size) { return GameObjectPool::Allocate(size); }
    static void operator delete(void* cell, size_t size) { GameObjectPool::Free(cell, size); }

    // --- global passes ---
    static void BeginCycleAll(float dt);
    static void SimulateAll(float dt);
    static void EndCycleAll(float dt);
    static void DeleteAllObjects();
    static std::vector<DamageReport*>& GetDamageReports();
    static DamageReport* NewDamageReport(GameObject& object);
    static EntityHandle FindByLabel(const char* label);
    static GameObject* GetFirst();
    GameObject* GetNextObject() const { return m_next; }
    static GameObject* GetCurrent();
    static int32_t GetObjectCount();
    static ScannerGrid* GetGrid();
    // The retired physics ships, freed by the ordnance pass or at close.
    static void Retire(GameObject& current);
    static void FreeRetired();

    // --- Entity ---
    const NamedId* GetType() const override;
    void Build() override;
    void BuildAsCurrent() override;
    void Remove() override;
    bool IsVisibleToLocalTeam() const override;
    void SetPosition(const Vector3& position) override;
    void SetTransform(const Matrix34& transform) override;
    void SetDirection(const Vector3& direction) override;
    void Render(Quarn3D_Camera* camera) override;
    float GetRadius() const override;
    Quarn3D_Instance* CreateRenderInstance() override;

    // --- lifecycle hooks ---
    virtual void DrawAiDebugInfo(const float rect[4], int32_t kind);
    virtual void Cleanup();
    virtual void InitTeam(int32_t team);
    virtual void ChangeTeam(int32_t team);
    virtual bool IsIgnoredByCursor() const { return false; }
    // Asteroid fields, black holes, nebulas, background and area-effect
    // objects (their kinds answer true): never selected.
    virtual bool IsScenery() const { return false; }
    virtual bool IsExcludedFromSelection() const { return IsIgnoredByCursor(); }
    virtual void OpenEditDisplay();
    // The editor moved or turned the object (an asteroid field bound to a
    // path may re-anchor to it); others do nothing.
    virtual void OnEditorMoved() {}
    virtual float GetWarpSuppressionRadius() const { return 0.0f; }
    virtual void RecomputeBounds() {}
    virtual void PostBuild();
    virtual void InitTransform(const Matrix34& transform);
    virtual void RefreshFieldHook() {}
    virtual void SpareHook(int32_t /*value*/) {}
    virtual void DrawObject(Quarn3D_Camera* camera);
    virtual void ResyncControl() {}
    virtual const char* GetDisplayName() const;
    virtual void ResetFromClass() {}
    virtual void SetRaceAndTeam(Race* race, int32_t team);
    // A capture: the object leaves its team, takes the race's crew, joins
    // the team and stops.
    void TakeOver(Race* race, int32_t team) { SetRaceAndTeam(race, team); }
    virtual void ChangeTeamAndStop(int32_t team, bool assignFleet);
    virtual void NotifySelected();
    virtual void NotifyDeselected();
    // The command-kind queries (crafts answer them); ctrlHeld is the
    // interface's Ctrl key, "not held" for lockstep callers.
    virtual int32_t DefaultCommandForPoint(const ModeInfo& /*request*/, const Vector3& /*point*/,
                                           bool /*ctrlHeld*/) const {
        return CMD_NONE;
    }
    virtual int32_t DefaultCommandForObject(const ModeInfo& /*request*/, GameObject& /*target*/,
                                            bool /*ctrlHeld*/) const {
        return CMD_NONE;
    }
    virtual bool IsCommandSettingCurrent(int32_t /*kind*/, int32_t /*value*/) const { return false; }
    virtual bool CanAcceptCommand(int32_t /*kind*/) const { return false; }
    virtual bool IsCommandAvailable() const { return true; }
    // The process link is set: a process, or one still to be made after a
    // mission file's load.
    // The behaviour process is deleted (it leaves its mission); none after.
    void DeleteAiProcess();
    bool HasAiProcess() const { return m_aiProcess != nullptr || m_aiProcessPending; }
    // The behaviour process when it is a craft process.
    CraftProcess* GetCraftProcess() const;
    // What miners take from the object; none without a "resource" record.
    ResourceInterface* GetResources() const { return m_resources; }
    virtual void OnBuiltByRig(int32_t /*value*/) {}
    virtual void Simulate(float dt);
    virtual void SimulateResourcesAndEffects(float dt);
    virtual void BeginCycle(float dt);
    virtual void ResetControl(float /*dt*/) {}
    // The damage record, the impact in the object's frame (or null) and a
    // flag; the damage dealt. Call site: shields, hull and ship systems take
    // the record (the damage operation of the object model).
    virtual float TakeDamage(const DamageInfo& damage, const ImpactRecord* impact, int32_t flag) {
        (void)damage, (void)impact, (void)flag;
        return 0.0f;
    }
    // The hit's look: a hole in the render instance's hull at a point of
    // the object's frame, with the class's damage particle systems and the
    // size scaled by its "damageModelSizeModifier". Presentation only.
    void ApplyHullDamage(const Vector3& point, float size, const Vector3& direction);
    virtual uint32_t GetSyncChecksum() const;
    // Text lines of the object's state for comparing machines; never fails.
    void DebugDump(FileWriter& out) const;
    // --- saves ---
    // The object's own fields; crafts write theirs first.
    virtual bool Save(FileWriter& w);
    virtual bool Load(FileReader& r);
    // After every object is loaded and the pointers are re-targeted.
    virtual bool RestoreAfterLoad();
    // The record of the object's impulse extension, in its place in the full
    // record; without one, the extension hook (unset: nothing).
    virtual bool SaveExtension(FileWriter& w) const;
    virtual bool LoadExtension(FileReader& r);
    // The spirit takes the object's handle, team and render state.
    virtual void FillSpirit(GameObjectSpirit& spirit) const;
    // The "GameObjects" block: "size", then one record per object, rebuilt
    // with their saved handles; false (logged) for a damaged block.
    static bool LoadAllObjects(FileReader& r);
    virtual void TouchSpecialFlag(GameObject& other);
    // The centres are closer than both radii plus "TRANSPORTER_RANGE".
    bool IsWithinReach(const GameObject& other) const;
    virtual bool IsNonCombatUnit() const { return false; }
    virtual void AddPlannerObstacle() {}
    virtual void RemovePlannerObstacle() {}
    virtual bool IsPlannerObstacle() const { return false; }
    int32_t PredictMotion(float duration, float step, std::vector<Vector3>& positions,
                          std::vector<Vector3>& forwards) const;
    virtual int32_t PredictMotionWithUp(float duration, float step, std::vector<Vector3>& positions,
                                        std::vector<Vector3>& forwards, std::vector<Vector3>* ups) const;
    virtual bool CollideWith(GameObject& other, float& depth, Vector3& normal, Vector3& otherNormal,
                             Plane* plane, Plane* otherPlane);
    virtual void SetTeam(int32_t team);
    virtual void LeaveTeam();
    virtual void RefreshCommandButtonsSpare() {}
    // Fills the command-button set (build buttons of producers); nothing here.
    virtual void RefreshCommandButtons() {}
    // The 16-entry set, refreshed first: position, item and enabled bit.
    const ModeInfoList& GetCommandButtons();
    // The craft's physics-ship flag (direct control).
    virtual bool IsPhysicsShip() const { return false; }

    // --- effects ---
    void AddEffect(SpecialObjectEffect* effect);
    void UnlinkEffect(SpecialObjectEffect* effect);
    const std::vector<SpecialObjectEffect*>& GetEffects() const { return m_effects; }
    SpecialObjectEffect* FindTimedPauseEffect() const;
    SpecialObjectEffect* FindLineOfSightEffect() const;
    enum {
        REMOVE_ANY = 0,
        REMOVE_FINISHED = 1,
        REMOVE_CLASS_A = 2,
        REMOVE_CLASS_B = 3,
        REMOVE_PREDICATE = 4
    };
    bool RemoveEffect(int32_t kind, bool (*predicate)(SpecialObjectEffect&) = nullptr);
    void RemoveEffects(int32_t kind, bool (*predicate)(SpecialObjectEffect&) = nullptr);
    // The holo effect under whose team the object poses, and that team.
    void SetHoloEffect(SpecialObjectEffect* effect, int32_t team);

    // --- placement ---
    bool ClampToMap(Vector3& position, bool apply, bool* horizontal) const;
    bool IsInsideMap() const;
    // The map box as IsInsideMap reads it (false: no box, all is inside),
    // for passes over many objects that read it once.
    static bool ReadMapBox(Vector3& minCorner, Vector3& maxCorner);
    bool IsInsideBox(const Vector3& lo, const Vector3& hi) const {
        return m_position.x > lo.x && m_position.x < hi.x && m_position.z > lo.z && m_position.z < hi.z;
    }
    void SetTransition(int32_t kind, float duration, bool directionIn, int32_t curve);
    int32_t SetUseFlag(int32_t kind, EntityHandle user);
    void ClearUseFlag(int32_t kind);
    const UseFlag& GetUseFlag(int32_t kind) const { return m_useFlags[kind]; }
    // The scripts' own edits of a flag (kind 0..5, checked by the caller).
    UseFlag& EditUseFlag(int32_t kind) { return m_useFlags[kind]; }
    void SetName(const char* label);
    const char* GetName() const { return m_label.empty() ? nullptr : m_label.c_str(); }

    // --- teams and hostility ---
    int32_t GetTeam() const { return m_teamIndex; }
    int32_t GetPerceivedTeam() const { return m_perceivedTeam; }
    void SetPerceivedTeam(int32_t team) { m_perceivedTeam = team; }
    uint32_t GetTeamMask() const;
    Vector3 GetTeamColor() const;
    Vector3 GetTeamSecondColor() const;
    Vector3 GetRenderColor() const;
    int32_t GetControllingTeam() const { return m_controllingTeam != 0 ? m_controllingTeam : m_teamIndex; }
    void* GetTeamAiInfo() const;
    bool IsAiTeam() const;
    bool IsOwnedByLocalNode() const;
    bool IsFriendlyToTeam(int32_t team) const;
    bool IsHostileToTeam(int32_t team) const;
    bool IsFriendlyTo(const GameObject& other) const;
    bool IsHostileTo(const GameObject& other) const;
    bool IsNeutralToTeam(int32_t team) const;
    bool IsNeutralTo(const GameObject& other) const;

    // --- combat memory ---
    void OnAttacked(EntityHandle attacker, int32_t attackerTeam);
    bool WasHitWithin(float seconds) const;
    bool HasShotWithin(float seconds) const;
    bool HasShotWithin(float seconds, float now) const { return now - WhenIShot < seconds; }
    bool CanBeDamaged(float amount) const;
    bool ShouldReflectMissile(bool& hitsOwner);

    // --- ship systems and energy ---
    ShipSystem* GetSystem(int32_t index) const;
    EnergyDistribution* GetEnergyDistribution() const { return m_energy; }
    // The voice line of an event (a craft's captain speaks it); nothing for
    // objects without a voice.
    virtual void PlayCaptainVoice(int32_t) {}
    // --- upgrades (Upgrade.cpp) ---
    UpgradeHandler* GetUpgradeHandler() const { return m_upgradeHandler; }
    // The installed upgrades of a key.
    bool GetUpgrades(const char* key, std::vector<Upgrade*>& out) const;
    // The class's upgrades of a key not installed yet, last first.
    bool GetAvailableUpgrades(const char* key, std::vector<Upgrade*>& out) const;
    // Installs a copy of an offered upgrade when it can be installed.
    bool InstallUpgrade(const Upgrade& upgrade);
    DamageReport* GetDamageReport() const { return m_damageReport; }
    bool IsDamaged() const;
    ShipSystem* SetSystemPermanentlyDisabled(int32_t index, bool on);
    bool IsSystemWorking(int32_t index) const;
    float GetHullFraction() const;
    float GetHullHealth() const;
    float GetMaxHull() const;
    float GetShieldFraction() const;
    float GetShieldStrength() const;
    float GetShieldMax() const;
    void SetEnergyDistribution(float engines, float weapons, float shields);
    void SetEnergyMarker(float x, float y);
    void CopyEnergyTarget(const float* split);
    void ResetSystemHitPoints();
    bool IsAtWarp() const;
    // Moves shorter than this are made without warp: "cfgTOO_CLOSE_TO_WARP"
    // scaled by the warp speed over "cfg_minWarpSpeed".
    float GetTooCloseToWarpDistance() const;
    void SetImpulseSpeed(float speed);
    // The cloaking device (the first of the weapon system's, none without):
    // its state 0 visible, 1 cloaking, 2 cloaked, 3 decloaking.
    bool FindCloakingDevice();
    CloakingDevice* GetCloakingDevice() const { return m_cloakingDevice; }
    void ForgetCloakingDevice(const CloakingDevice* device);
    int32_t GetCloakState() const;
    bool IsCloaking() const { return GetCloakState() != 0; }
    virtual bool IsFullyCloaked() const { return GetCloakState() == 2; }
    bool IsDecloaking() const { return GetCloakState() == 3; }
    // A device, and a weapon system neither disabled nor off in a nebula.
    bool CanUseCloak() const;
    // Selects the idle device and switches it on (the craft counts as not
    // hit lately); the device, or null.
    CloakingDevice* Cloak();
    // Selects the fully cloaked device and switches it off.
    CloakingDevice* Decloak();
    void UpdateCloakAppearance();

    // --- commands ---
    const AiCmdInfo& GetCurrentCommand() const { return m_currentCommand; }
    const AiCmdInfo& GetNewOrder() const { return m_newOrder; }
    // Counts SetCommand calls: tells a command given meanwhile apart.
    uint32_t GetNewOrderSerial() const { return m_newOrderSerial; }
    void SetCommand(const AiCmdInfo& record);
    // The current command becomes the reset record (kind NONE); its
    // unnamed path is freed.
    void ResetCurrentCommand() { m_currentCommand.Clear(); }
    void SetCommandType(int32_t kind);
    void AcceptNewOrder();
    void ReleaseCurrentCommandPath();
    void PushSavedCommand(int32_t kind, const Vector3& point);
    void SaveCurrentCommand(AiPath* path);
    void ClearSavedOrders();
    int32_t GetSavedOrderCount() const { return static_cast<int32_t>(m_savedOrders.size()); }
    const AiCmdInfo& GetSavedOrder(int32_t i) const { return *m_savedOrders[static_cast<size_t>(i)]; }
    bool MayAutoAttack(int32_t kind) const;
    void IssueCommand(const AiCmdInfo& record);
    // The named path is about to be deleted: every command record of the
    // object that follows it lets it go, and a command that followed it
    // ends (the object stops). True when one did.
    bool ReleaseNamedPath(const AiPath* path);
    void SetFocusEntity(bool on);
    // A fire order for one of the object's weapons (special: by its key).
    void OrderFireWeapon(class Weapon* weapon, GameObject* target, bool special);
    bool SetSelected(bool on);

    // --- shape ---
    const Matrix34& GetClassMatrix() const;
    const Matrix34& GetClassMatrixInverse() const;
    void UnitToWorld(const Vector3& point, const Matrix34* objectMatrix, Vector3& out) const;
    void WorldToUnit(const Vector3& point, const Matrix34* objectMatrix, Vector3& out) const;
    bool IsInsideEllipsoid(const Vector3& point, const Matrix34* objectMatrix, float radius) const;
    void ProjectOntoEllipsoid(const Vector3& point, const Matrix34* objectMatrix, Vector3& out,
                              float radius) const;
    bool IntersectSegmentEllipsoid(const Vector3& start, const Vector3& end, Vector3& hit,
                                   const Matrix34* objectMatrix, float radius, Matrix34* frame) const;
    // The segment (world space) against the model's meshes as the object
    // stands: its transform and scale, its broken-off parts gone. The
    // nearest hit's fraction and world normal; false without a model or a
    // hit. Every machine has the model, so the lockstep may ask it.
    bool RaycastModel(const Vector3& start, const Vector3& end, float* fraction, Vector3* normal);
    // A surface point of the model (its own frame) and its normal, drawn
    // from the generator; the origin and (1, 0, 0) without a model.
    void RandomModelVertex(Vector3& point, Vector3& normal, SRandom& generator);
    const char* GetOdfName() const;
    void SetDying(bool on) { m_isDestroyed = on ? 1 : 0; }
    bool IsDying() const { return m_isDestroyed != 0; }
    bool IsCraft() const { return (m_kindFlags & KIND_CRAFT) != 0; }
    bool IsStation() const { return (m_kindFlags & KIND_STATIONS) != 0; }
    void CopyCombatState(const GameObject& other);

    GameObjectClass& GetClass() const { return *m_class; }
    // The length of the velocity.
    float GetSpeed() const { return static_cast<float>(m_velocity.Length()); }
    const Vector3& GetPosition() const { return m_position; }

    // The motion state ("m_euler").
    Vector3 m_omega, m_accel, m_alpha, m_velocity;
    int32_t m_FleetIndex = -1;
    CloakingDevice* m_cloakingDevice = nullptr;  // held by the weapon system
    // The state answered without a device: 0 in the game (tests force others).
    int32_t m_cloakState = 0;
    AiProcess* m_aiProcess = nullptr;  // the behaviour process
    // A process is to be made for the object once the world is loaded.
    bool m_aiProcessPending = false;
    Race* m_race = nullptr;
    uint32_t invalidAsTargetFlags = 0, ignoredAsTargetFlags = 0;
    // m_targetingExcluded: the object is no target and no obstacle for anyone.
    uint8_t avoidMe = 1, m_targetingExcluded = 0, Invincible = 0, isSelected = 0, reflectMissile = 0,
            reflectBeam = 0, isHidden = 0;
    float reflectMissileRatio = 0.0f, reflectBeamRatio = 0.0f, m_reflectHitOwnerRatio = 1.0f;
    int32_t selectGroup = -1;
    EntityHandle WhoShotMe = 0, WhoIShot = 0;
    int32_t m_attackerTeam = 0;
    float WhenLastHit = -10000.0f, WhenIShot = -10000.0f, m_lastAttackReport = -300.0f;
    int32_t EnemyOfAllUnlike = 0;
    // The AI's marks: the stance (0..6) and the ordered mark that a team
    // attack order sets; the being-assimilated flag of the assimilation queue.
    int32_t m_stance = 0;
    uint8_t m_aiOrdered = 0, m_beingAssimilated = 0;
    // The hold flag (mission scripts, docking, a scout sent out by its idle
    // behaviour): no target of its own choice, no retreat, no queued
    // special shot.
    uint8_t m_hold = 0;
    int32_t m_controllingTeam = 0;
    void* m_specialFlag = nullptr;  // the attached special flag (weapons)
    // The ordnance holding the object, the tractor beam that tows it (a
    // handle; 0 none; weapons).
    EntityHandle m_attachedOrdnance = 0;
    uint8_t m_force_onto_map = 0, goneRabid = 0, CannotDie = 0;
    uint8_t m_IsCurrentlyFocusEntity = 0;
    // Per team: the game cycle in which the team's scanners last saw the
    // craft (written by the detection pass).
    float m_lastSeen[9] = {};
    // The game time of the same sightings (what the computer's targeting
    // measures its 90 seconds against).
    float m_lastSeenTime[9] = {-100000.0f, -100000.0f, -100000.0f, -100000.0f, -100000.0f,
                               -100000.0f, -100000.0f, -100000.0f, -100000.0f};
    // The strategic AI's marks: per team the kind of the goal it made for
    // the object (0 none; an object gets one goal per team), and the kind
    // of the goal the object serves (0 none).
    static constexpr int32_t kGoalMarkerTeams = 9;
    int32_t m_goalKindMarker[kGoalMarkerTeams] = {};
    int32_t m_strategicAssignment = 0;
    // The render instance's strategic-view switch, kept headless too.
    uint8_t m_dontRenderInStrategicView = 0;
    // Game time (seconds) of the last damage voice line (the craft's).
    float m_lastDamageVoiceTime = -100000.0f;
    // Presentation: the fade of a hidden object the local team cannot see.
    float m_hideOpacity = 1.0f;
    // Transition.
    int32_t m_transitionKind = 0, m_transitionCurve = 2;
    float m_transitionDuration = 0.0f, m_transitionTime = 0.0f;
    uint8_t m_transitionIn = 1;

protected:
    GameObjectClass* m_class;
    Vector3 m_position;
    int32_t m_teamIndex = -1;
    bool m_hasTeam = false;
    int32_t m_perceivedTeam = 0;
    DamageReport* m_damageReport = nullptr;
    std::vector<SpecialObjectEffect*> m_effects;
    SpecialObjectEffect* m_holoEffect = nullptr;
    int32_t m_holoTeam = -1;
    std::string m_label;
    AiCmdInfo m_currentCommand;
    AiCmdInfo m_newOrder;
    uint8_t m_newOrderFlag = 0;
    uint32_t m_newOrderSerial = 0;
    std::vector<AiCmdInfo*> m_savedOrders;
    ScannerGridEntry* m_gridEntry = nullptr;
    uint8_t m_isDestroyed = 0;
    UseFlag m_useFlags[INTERACTION_FLAGS];
    ModeInfoList m_commandButtons7, m_commandButtons16;
    EnergyDistribution* m_energy = nullptr;
    ShipSystem* m_systems[5] = {};
    UpgradeHandler* m_upgradeHandler = nullptr;  // owned; made at build
    ModelRayInstance* m_rayInstance = nullptr;   // owned; made by the first model ray
    // What miners take from the object: owned, made at build from the
    // class's "resource" record, none without one.
    ResourceInterface* m_resources = nullptr;

private:
    // Loading builds each record in front of the list: the list, the grid
    // and the team lists are put back in the saved game's order.
    static void RestoreSavedOrder();
    void CreateSystems();
    void DeleteSystems();
    void InitializeSystems(bool teamChange);
    void ResetBuildState();
    void LinkFront();
    void Unlink();
    bool m_linked = false;
    GameObject* m_prev = nullptr;
    GameObject* m_next = nullptr;
};

// The type node "GameObject" with parent "Entity" (defined with the game rules' type nodes).
const NamedId* GetGameObjectTypeNode();
// One objects-command order (type 12) for the listed handles into the round
// being built; nothing without a round.
void IssueCommandToObjects(const uint32_t* handles, int32_t count, const AiCmdInfo& record);
// The Crc32 of every listed object's GetSyncChecksum, in list order.
uint32_t WorldSyncChecksum();
// DebugDump of every listed object, in list order.
void DebugDumpAllObjects(FileWriter& out);
// "size" and one record per listed object; stops at the first failure.
bool SaveAllObjects(FileWriter& w);
// One "[GameObject]" record: class, handle, placement, then the object's fields.
bool SaveObjectRecord(GameObject& object, FileWriter& w);
// The post-load pass in list order: a mission file's objects get their
// behaviour processes; then each object's RestoreAfterLoad.
bool RestoreAllObjectsAfterLoad(bool full);
void RestoreAllObjectsToOdfState();
// The level's playable-area check: the map's playable box is derived, then
// widened around every listed object that strays out of it (in list order);
// the map name goes into the report.
void CheckPlayableArea(Terramap& map, const char* mapName);
// The object-naming counter, "undef_int" (read from version 2086 on).
bool SaveLabelCounter(FileWriter& w);
bool LoadLabelCounter(FileReader& r);
void ResetLabelCounter();
// Entries of the game-object grid that may reach the sphere (grid order).
struct ScannerGridEntry* FindGameObjectsInSphere(const Vector3& point, float radius);
// The first object in grid order whose shape meets the segment.
GameObject* FindFirstObjectOnSegment(const Vector3& a, const Vector3& b, const GameObject* excluded1,
                                     const GameObject* excluded2);
