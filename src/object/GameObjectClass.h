// Runtime class records of game objects: one per object definition file,
// chosen by its "classLabel" through the game-object class factory, read
// once and shared by every object of that kind for the rest of the run.
// BuildObject makes, places, names and registers an object of the class.
// Threads: main thread only. State: read-only simulation input, apart from
// the label counter (simulation state, saved as "undef_int").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "object/Entity.h"
#include "core/Matrix34.h"
#include "core/Sphere.h"
#include "services/ObjectClassFactory.h"

class GameObject;
class GameObjectSpirit;
class ParameterDB;
class Race;
class ResourceInterfaceClass;
class Quarn3D_Light;
class Quarn3D_Sprite;
class ShipSystemClass;
class UpgradeHandler;

class GameObjectClass : public ObjectClass {
public:
    enum ClassFlag : uint32_t {
        COMBAT = 1u << 0,
        SHIP = 1u << 1,
        FACILITY = 1u << 2,
        CARGO_SHIP = 1u << 15,
        EVOLVE = 1u << 20,
        CAN_REPAIR = 1u << 22,
        CAN_GUARD = 1u << 24,
    };
    static constexpr int32_t kFlagCount = 29;
    static const char* const kFlagNames[kFlagCount];
    static constexpr uint32_t kDefaultFlags = CAN_GUARD | CAN_REPAIR;  // 0x1400000
    static constexpr uint32_t kSignature = 0x474F424A;                 // "GOBJ"

    enum LightKind : int32_t { LIGHT_NONE = 0, LIGHT_DIRECTIONAL = 1, LIGHT_AMBIENT = 2, LIGHT_POINT = 3 };
    enum HitChance : int32_t { HIT_HULL, HIT_SHIELD, HIT_ENGINE, HIT_SENSOR, HIT_WEAPON, HIT_COUNT };

    // A prototype: registers itself with the factory as the maker of its label.
    GameObjectClass();
    // A record read from a file over its base (ReadOdf).
    GameObjectClass(const GameObjectClass& base, ParameterDB& file);
    ~GameObjectClass() override;

    const NamedId* GetType() const override;
    void ReleaseModel() override;

    virtual bool CanPlaceAt(const Vector3& point, GameObject* target, int32_t extra) const;
    virtual void AdjustPlacement(const Vector3& point, Vector3& out, GameObject* target) const;
    virtual void* NewBuildSite(void* /*information*/) const { return nullptr; }
    virtual bool IsBuildSiteValid(void* /*record*/) const { return true; }
    virtual void GetBoundsAt(Vector3& minCorner, Vector3& maxCorner, const Vector3& point) const;
    virtual void PrepareModel() {}
    virtual float GetMapIconSize(float /*pixels*/) const { return static_cast<float>(m_mapSize); }
    virtual bool IsCraftClass() const { return false; }
    virtual void LoadOnce(ParameterDB& file);
    // LoadOnce from the class's own file when its model is not loaded.
    void LoadForBuild();
    virtual void LoadModel(ParameterDB& file);
    // The inside-hull damage material goes to every face group of the
    // model's "in_" meshes.
    void ApplyInsideHullMaterial();
    virtual void FitEllipsoid();
    // Allocates and constructs an object of this class in the object pool.
    virtual GameObject* NewObject(bool outsideLockstep) = 0;
    // A spirit of this class; the first GameObject::FillSpirit sets its
    // handle and team.
    virtual GameObjectSpirit* NewSpirit();

    // The record of the id, its model loaded; null when no maker has its label.
    static GameObjectClass* BuildRuntimeClass(OdfId id);
    static GameObjectClass* BuildRuntimeClassByName(const char* fileName);
    // The record without loading its model.
    static GameObjectClass* FindRuntimeClass(OdfId id);
    static GameObjectClass* FindRuntimeClassByName(const char* fileName);

    GameObject* BuildObject(const Matrix34& transform, int32_t team, EntityHandle handle, const char* label,
                            bool noObstacle, int32_t transitionKind, float transitionDuration,
                            int32_t transitionCurve, int32_t fleetIndex);
    // The physics ship of direct control: outside the lockstep, named from
    // a local counter.
    GameObject* BuildCurrentObject(const Matrix34& transform, int32_t team, const char* label);

    float GetRadius() const { return m_sphere.radius; }
    Vector3 GetModelSphereCentre() const { return m_sphere.centre; }
    const Sphere& GetModelSphere() const { return m_sphere; }
    const char* GetOdfName() const { return m_odfId.GetName(); }
    float GetBuildTime(int32_t team) const;

    static std::vector<GameObjectClass*>& GetClassList();
    static void ReleaseAllModels();
    static void DeleteAllClassRecords();
    static ObjectClassFactory& GetFactory();
    // Numbers unnamed objects: 1000 at each game's start.
    static int32_t& LabelCounter();

    // The fitted ellipsoid of a model box: half-axes from the box (at least
    // 0.01 each), scaled to the farthest of the unit-space vertices (their
    // largest squared distance, 0 for none), then padded so the longest
    // half-axis grows by the pad.
    static void FitEllipsoidToBox(const Vector3& boxMin, const Vector3& boxMax, double farthestSquared,
                                  float pad, Matrix34& ellipsoid, Matrix34& inverse, Sphere& sphere);

    // Read from the file.
    float m_buildTime = 5.0f;
    int32_t m_classSerial = 0;
    uint32_t m_signature = kSignature;
    std::string m_baseName;
    float m_cullingDistance = 20000.0f;
    int32_t m_animation = 0;
    char m_weldingSpriteName[32] = "xspark";
    float m_weldingSpeed = 1.0f, m_weldingAnimSpeed = 4.0f, m_weldingRadius = 1.0f;
    char m_unitName[64] = "";
    std::string m_label;
    bool m_hasLabel = false;
    char m_ambientSound[32] = "";
    float m_ambientMinimumFactor = 300.0f, m_ambientMaximumFactor = 3000.0f;
    float m_damageModelSizeModifier = 1.0f;
    std::vector<std::string> m_damageParticleSystems;
    bool m_useRadialMenu = false;
    std::string m_insideHullDamageMaterial;
    char m_aiName[32] = "";
    bool m_mapSizePresent = false;
    int32_t m_mapSize = 0;
    char m_mapSprite[64] = "none";
    char m_mapIcon[64] = "none";
    // The sprites of those names in the engine's sprite database, when the
    // file names them (else null).
    Quarn3D_Sprite* m_mapSpriteElement = nullptr;
    Quarn3D_Sprite* m_mapIconElement = nullptr;
    float m_shieldPad = 0.5f;
    bool m_hidden = false;
    bool m_avoidMe = true;
    bool m_moveBelowCombatArea = false;
    bool m_isAsteroid = false;
    float m_distanceBelowGrid = 0.0f;
    float m_modelScale = 1.0f;
    float m_realLength = -1.0f;
    float m_cameraRadiusScale = 1.0f, m_pivotRadiusScale = 1.0f;
    bool m_loaded = false;
    // "hasHull" .. "hasWeapons": the ship system class records are made by
    // the ship systems.
    bool m_hasSystem[5] = {};
    // The ship system class records read from the file (owned; null when absent).
    ShipSystemClass* m_systemClasses[5] = {};
    bool m_hasTargetingBoost = false;
    Race* m_race = nullptr;
    std::string m_tooltip, m_verboseTooltip;
    char m_resource[64] = "";
    ResourceInterfaceClass* m_resourceClass = nullptr;  // of "resource", or none
    float m_hitChance[HIT_COUNT] = {};
    // The upgrades the class offers, from its "upgrade%d" lines (owned).
    UpgradeHandler* m_upgradeHandler = nullptr;
    uint32_t m_flags = kDefaultFlags;
    int32_t m_lightKind = LIGHT_NONE;
    // The class's light node (owned; null for a class without a light): the
    // world adds it to the frame at each lit object's transform.
    Quarn3D_Light* m_light = nullptr;
    Vector3 m_lightColor;
    float m_pointLightStart = 1000000000.0f, m_pointLightRange = 0.0f;

    // From the model.
    Matrix34 m_ellipsoidInverse = Matrix34Identity;
    Matrix34 m_ellipsoid = Matrix34Identity;
    Sphere m_sphere;
    Quarn3D_Database* m_model = nullptr;

protected:
    void ReadOdf(const GameObjectClass& base, ParameterDB& file);
};

// A game feature's per-game reset of the label counter and the local
// counter of physics-ship names.
void ResetGameObjectLabelCounters();
