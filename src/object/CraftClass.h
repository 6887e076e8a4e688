// The runtime class record of every craft: crew, flight model and its
// physics file, ship class, combat and AI preferences, self-destruct and
// break-up effects, command points, collision-steering tuning and the
// class's list of craft names with their usage counters.
// Threads: main thread only. State: read-only simulation input, apart from
// the name usage counters (simulation state, rebuilt from the crafts).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "object/GameObjectClass.h"
#include "object/PhysicsParameterSet.h"
#include "scene/Quarn3D_Color.h"

struct ResourceTransferRates;
class Craft;

// The flight model chosen by a physics file's "physics" key.
enum CraftPhysicsType : int32_t {
    PHYSICS_SMOOTH = 0,
    PHYSICS_SKARN = 1,
    PHYSICS_STATION = 2,
    PHYSICS_NONE = 3,
};

enum CraftShipClass : int32_t {
    SHIPCLASS_ARTILLERY = 0,
    SHIPCLASS_BATTLESHIP = 1,
    SHIPCLASS_CRUISER = 2,
    SHIPCLASS_DESTROYER = 3,
    SHIPCLASS_SCIENCE = 4,
    SHIPCLASS_SCOUT = 5,
    SHIPCLASS_SUPPORT = 6,
    SHIPCLASS_OTHER = 7,
    SHIPCLASS_COUNT = 8,
};

class CraftClass : public GameObjectClass {
public:
    static constexpr uint32_t kSignature = 0x43524654;  // "CRFT"
    static constexpr int32_t kEventCount = 16;
    static constexpr int32_t kParticleLists = 7;
    static constexpr int32_t kSoundGroups = 4;
    // A command event: no key (or an empty one), or a name no game event has.
    static constexpr int32_t kNoEvent = -1;
    static constexpr int32_t kEventNotFound = -2;
    static const char* const kShipClassNames[SHIPCLASS_COUNT];
    static const char* const kEventKeys[kEventCount];
    static const char* const kParticleListKeys[kParticleLists];
    static const char* const kSoundGroupKeys[kSoundGroups];

    // The prototype: the "craft" maker of the class factory.
    CraftClass();
    CraftClass(const CraftClass& base, ParameterDB& file);
    // The record owns its parameter set.
    CraftClass(const CraftClass&) = delete;
    CraftClass& operator=(const CraftClass&) = delete;
    ~CraftClass() override;

    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "craft"; }
    const NamedId* GetType() const override;
    void GetBoundsAt(Vector3& minCorner, Vector3& maxCorner, const Vector3& point) const override;
    void PrepareModel() override;
    bool IsCraftClass() const override { return true; }
    void LoadOnce(ParameterDB& file) override;
    GameObject* NewObject(bool outsideLockstep) override;
    // With "resourcesCanHandle": the first kind 0..5 held above 0 that the
    // class handles; 6 when none.
    int32_t ChooseResource(const float held[6]) const;
    // Among kinds 2..5 the one held most (ties keep the earlier); 6 when
    // none of them is handled.
    int32_t ChooseLargestResource(const float held[6]) const;

    // The localised ship-class name; empty for "other".
    const char* GetShipClassName() const;
    static void GetShipClassName(int32_t index, char* buffer, int32_t size);
    const char* GetLocalizedShowClass() const;

    // Mass, centre and inertia of a model box (the impulse interface divides
    // by them, so the caller floors a flat model's values).
    static void MassFromBox(const Vector3& boxMin, const Vector3& boxMax, float massScale, float& mass,
                            Vector3& centre, float inertia[3]);

    // The name usage counters, one per possible craft name.
    int32_t NameCount() const { return static_cast<int32_t>(m_possibleCraftNames.size()); }
    int32_t& NameUses(int32_t index) { return m_nameUses[static_cast<size_t>(index)]; }
    int32_t NameUsesAt(int32_t index) const { return m_nameUses[static_cast<size_t>(index)]; }
    bool HasNameCounters() const { return !m_nameUses.empty(); }

    // --- read from the file, in the file's order ---
    bool m_shipIsBuiltByShips = false;
    bool m_shipIsBuiltByEvolution = false;
    bool m_hasHullPlating = false;
    float m_dedicatedRepairPoints = 0.0f;
    bool m_receivesRandomSystemDamage = true;
    float m_vexonHullDamageReduction = 1.0f;
    float m_maximumCrew = 0.0f;
    float m_intrinsicValue = 0.5f;
    float m_attackPower = 0.5f;
    bool m_defaultGreenAlert = false;
    bool m_alwaysUseSpecialWeapons = false;
    bool m_canAttack = true;
    bool m_canAttackPlanets = false;
    bool m_canOnlyAttackPlanets = false;
    bool m_hasCaptain = false;
    bool m_escortMe = false;
    bool m_scout = false;
    bool m_isStarbase = false;
    bool m_isHero = false;
    bool m_easyTractorTarget = false;
    std::vector<std::string> m_possibleCraftNames;
    std::vector<std::string> m_logoFileNames;
    bool m_addToPlanner = false;
    int32_t m_shipSize = 1;
    float m_warpSuppressionRadiusMultiplier = 0.0f;
    float m_longRangeSensorRangeMultiplier = 0.0f;
    std::vector<std::string> m_trailHardpoints;
    float m_chanceFlyBy = 0.25f, m_chanceCircle = 0.25f, m_chanceCloverleaf = 0.25f, m_chanceChase = 0.25f;
    Quarn3D_Color m_shieldColor;
    int32_t m_shipClass = SHIPCLASS_OTHER;
    float m_commandPointCost = 0.0f;
    int32_t m_startYear = 0, m_endYear = 0;
    char m_craftTooltip[128] = "";
    std::string m_selfDestruct;
    float m_selfDestructRadius = -1.0f;
    float m_selfDestructDamage = 0.0f;
    bool m_recyclesInPlace = false;
    float m_boardingPartyStrength = 1.0f;
    char m_showclass[32] = "";
    float m_percentNebulaWarn = 0.3f;
    int32_t m_events[kEventCount] = {kNoEvent, kNoEvent, kNoEvent, kNoEvent, kNoEvent, kNoEvent,
                                     kNoEvent, kNoEvent, kNoEvent, kNoEvent, kNoEvent, kNoEvent,
                                     kNoEvent, kNoEvent, kNoEvent, kNoEvent};
    std::string m_eventNames[kEventCount];
    // The weapon class record is the weapons' (kept by name until it exists).
    std::string m_missileDetonator;
    ObjectClass* m_missileDetonatorClass = nullptr;  // its weapon class record; null when none
    std::vector<std::string> m_particleLists[kParticleLists];
    std::string m_soundGroups[kSoundGroups];
    float m_massScale = 1.0f;
    float m_repairRate = 0.0f;
    int32_t m_avoidanceUse = 1;
    float m_avoidance[7] = {4.0f, 1.0f, 2000.0f, 1.0f, 1.15f, 1.2f, 1.015f};
    std::string m_specificCaptain;
    bool m_resourcesCanHandle[6] = {};
    // A station kind's transfer table (its own record; none for ships).
    const ResourceTransferRates* m_transferRates = nullptr;

    // --- from the physics file ---
    int32_t m_physicsType = PHYSICS_NONE;
    float m_combatSpeed = -1.0f;
    float m_warpSpeed = -1.0f;
    // The physics parameter set read from the physics file (owned; each
    // craft's flight model copies it); null when none was read.
    PhysicsParameterSet* m_physicsSet = nullptr;
    std::string m_physicsFile;

    // --- from the model ---
    const void* m_crewNode = nullptr;
    const void* m_enginesNode = nullptr;
    const void* m_sensorsNode = nullptr;
    const void* m_shieldsNode = nullptr;
    const void* m_targetNode = nullptr;
    const void* m_skarnNode = nullptr;
    std::vector<const void*> m_orientationNodes;
    float m_mass = 1.0f;
    Vector3 m_centre;
    float m_inertia[3] = {1.0f, 1.0f, 1.0f};

private:
    void ReadCraftOdf(const CraftClass& base, ParameterDB& file);
    void ReadPhysics(const CraftClass& base, ParameterDB& file);

    std::vector<int32_t> m_nameUses;
};

// Tunables of the class records (sim-affecting).
extern float g_maxSensorRange;
extern float cfg_DedicatedRepairPoints;
