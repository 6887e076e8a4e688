// The five ship systems a game object may carry (hull, shields, engines,
// sensors, weapons): the shared health model with its break-off nodes, the
// disabled flags, performance, repair and damage with the captain's lines,
// and the class records read from the object definition file.
// Threads: main thread (the simulation pass). State: simulation state; the
// voice lines are presentation and change nothing the simulation reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Vector3.h"
#include "services/OdfId.h"

class FileReader;
class FileWriter;
class GameObject;
class ParameterDB;

enum ShipSystemIndex : int32_t {
    SYSTEM_HULL = 0,
    SYSTEM_SHIELDS = 1,
    SYSTEM_ENGINES = 2,
    SYSTEM_SENSORS = 3,
    SYSTEM_WEAPONS = 4,
    SYSTEM_NONE = 5,
    SYSTEM_COUNT = 5
};

extern float cfg_systemDisabledThreshold;
extern float cfg_systemEnableThreshold;
extern float cfg_minSystemPerformance;
extern float cfg_baseHullHitPoints;
extern float cfg_baseHullHitPointsWeight;
extern int g_bDisableChunks;
extern float cfg_TakeDamageVOTime;
extern float cfg_SignificantDamagePercent;

// What the systems need of the craft, the captains and the engine's particle
// systems, which are built later. Unset entries do nothing.
struct ShipSystemServices {
    // Craft damage: the model node breaks off, or every listed node is put back.
    void (*breakNode)(GameObject& craft, const char* node) = nullptr;
    // (The put-back is the craft render instance's, object: not built yet.)
    void (*reattachNode)(GameObject& craft, const char* node) = nullptr;
    // Quarn3D_CreateParticleSystem at a destruction hardpoint; the handle.
    int32_t (*createDestructionEffect)(GameObject& owner, OdfId effect, const char* hardpoint,
                                       float sizeFactor) = nullptr;
    void (*stopParticleSystem)(int32_t handle) = nullptr;
    // Quarn3D_ParticleSystemSetPosition.
    void (*moveParticleSystem)(int32_t handle, const Vector3& position) = nullptr;
    // The world position of a node of the owner's model; false when the
    // model has no such node.
    bool (*nodePosition)(GameObject& owner, const char* node, Vector3& out) = nullptr;
};
ShipSystemServices& GetShipSystemServices();

class ShipSystemClass {
public:
    static constexpr int32_t kMaxBreakNodes = 3;

    ShipSystemClass(int32_t kind, ParameterDB& file, const char* levelKey);
    virtual ~ShipSystemClass() = default;
    ShipSystemClass(const ShipSystemClass&) = delete;
    ShipSystemClass& operator=(const ShipSystemClass&) = delete;

    // The system's prefix ("Hull", "Shield", ...) followed by the word.
    static std::string MakeKey(int32_t kind, const char* word);
    // The record of the kind read from the file.
    static ShipSystemClass* Create(int32_t kind, ParameterDB& file);

    int32_t m_systemKind;
    int32_t m_breakNodeCount = 0;
    std::string m_breakNodes[kMaxBreakNodes];
    OdfId m_destructionEffect;
    float m_destructionEffectSize = 1.0f;
    std::vector<std::string> m_destructionHardpoints;
    std::vector<std::string> m_targetHardpoints;
    int32_t m_level = 1000;
};

class ShipSystem {
public:
    ShipSystem(GameObject* owner, ShipSystemClass* systemClass);
    virtual ~ShipSystem();
    ShipSystem(const ShipSystem&) = delete;
    ShipSystem& operator=(const ShipSystem&) = delete;

    virtual void Initialize();
    virtual void DestroySystem();
    virtual bool CanDedicateRepair() const { return true; }
    virtual float GetPerformance() const;
    virtual void SetLevel(int32_t level);
    virtual float GetDamage() const;
    virtual float Repair(float amount);
    virtual bool Load(FileReader& r);
    virtual bool Save(FileWriter& w) const;
    virtual void CreateDestructionEffects();

    float ApplyDamage(float damage, bool announce);
    // The squared distance to the farthest target hardpoint of the model
    // from the point, its position in out; 0 and out untouched for none.
    float FindFarthestTargetHardpoint(const Vector3& from, Vector3& out) const;
    void UpdateDestructionEffect();
    float RepairWithinNodes(float amount);
    void AnnounceDamage(bool significant, bool wasAtOrBelowHalf, bool wasAtOrBelowTenth, bool newlyDisabled);
    void AnnounceDestroyed();
    void AnnounceDown();
    void AnnounceHitToAttacker();
    void AnnounceDownToAttacker();
    void AnnounceOnline();

    bool IsDisabled() const { return m_disabled || m_permanentlyDisabled || m_nebulaDisabled; }
    bool IsFunctional() const { return !IsDisabled(); }
    // health / maximum; 0 for a maximum of 0.
    float GetHealthFraction() const;
    int32_t GetKind() const { return m_class->m_systemKind; }
    ShipSystemClass& GetClass() const { return *m_class; }
    GameObject* GetOwner() const { return m_owner; }

    int32_t m_level = 0;
    float m_maxHealth = 0.0f;
    int32_t m_breakOffNodesLeft = 0;
    float m_health = 0.0f;
    // Game time in seconds of the last damage (never the wall clock).
    float m_lastDamageTime = 0.0f;
    bool m_permanentlyDisabled = false;
    int32_t m_destructionEffect = 0;
    bool m_disabled = false;
    bool m_nebulaDisabled = false;

protected:
    void Speak(GameObject& who, const char* event) const;
    // The node-unit count of the damage arithmetic: 1 without break nodes.
    int32_t NodeUnits() const { return m_class->m_breakNodeCount > 0 ? m_class->m_breakNodeCount : 1; }

    ShipSystemClass* m_class;
    GameObject* m_owner;
};

class HullSystemClass : public ShipSystemClass {
public:
    explicit HullSystemClass(ParameterDB& file) : ShipSystemClass(SYSTEM_HULL, file, "hullLevel") {}
};

class HullSystem : public ShipSystem {
public:
    HullSystem(GameObject* owner, HullSystemClass* systemClass);
};
