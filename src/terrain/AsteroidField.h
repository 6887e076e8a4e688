// Asteroid fields: terrain that shows a handful of rocks tumbling round a
// common centre. The rocks follow a small simulation of their own (pairs
// push apart closer than a repel distance and pull together beyond it, the
// cluster stays centred inside a sphere, a servo holds the total energy)
// that runs only while the field is drawn. The rocks are presentation: set
// up again whenever the field is placed, never saved, never checksummed and
// never asked by the simulation. For the game the field is an obstacle of
// the path planner and, optionally, one section of an asteroid belt laid
// along a named path (path type 3). Every field is on one list, in creation
// order.
// Threads: main thread only. State: the field and its belt are simulation
// state; the asteroids and their instances are presentation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "object/GameObjectInstance.h"
#include "object/Spirit.h"
#include "terrain/TerrainObject.h"

class AiPath;
class FileReader;
class FileWriter;
class Quarn3D_Database;

class AsteroidFieldClass : public TerrainObjectClass {
public:
    static constexpr uint32_t kSignature = 0x41464C44;  // 'AFLD'
    static constexpr int32_t kModelCount = 8;
    static constexpr int32_t kMaxCount = 64;
    static const char* const kModelNames[kModelCount];

    AsteroidFieldClass();
    // After the game-object keys: "maxAsteroids", "minAsteroids",
    // "fieldRadius", "orbitingSpeed", "repelIfWithin", "rotationSpeed", each
    // the base record's value when absent. Counts are held to 0..64 (a most
    // below the fewest takes the fewest); a radius, speed or fraction that
    // is not a finite number of 0 or more takes the base record's value.
    AsteroidFieldClass(const AsteroidFieldClass& base, ParameterDB& file);
    ~AsteroidFieldClass() override;

    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "asteroidfield"; }
    const NamedId* GetType() const override;
    GameObject* NewObject(bool outsideLockstep) override;
    GameObjectSpirit* NewSpirit() override;
    // The field has no model of its own: the eight rock models, at the
    // class's "scaleQ3D", each kind-3 node hidden.
    void LoadModel(ParameterDB& file) override;
    void ReleaseModel() override;
    // The bounds are the field's sphere, with or without a device.
    void FitEllipsoid() override;
    // "fieldRadius" over the larger map extent in x and z, x 2 x pixels.
    float GetMapIconSize(float pixels) const override;

    // Hides every kind-3 node of the model and of all its children.
    static void HideSpriteNodes(Quarn3D_Database* model);

    int32_t m_maxAsteroids = 10;
    int32_t m_minAsteroids = 7;
    float m_fieldRadius = 100.0f;
    float m_orbitingSpeed = 5.0f;
    float m_repelIfWithin = 0.5f;
    float m_rotationSpeed = 0.2f;
    // The rock models, one reference each (null headless without a model).
    Quarn3D_Database* m_models[kModelCount] = {};
};

// One rock: all relative to the field.
struct Asteroid {
    Vector3 velocity, acceleration;
    float mass = 1.0f;
    float modelRadius = 0.0f;
    Vector3 spin;
    Matrix34 matrix = Matrix34Identity;
};

class AsteroidInstance : public GameObjectInstance {};

// The field's render instance: one instance per rock, drawn in turn.
class AsteroidFieldInstance : public GameObjectInstance {
public:
    ~AsteroidFieldInstance() override;
    void Render(Quarn3D_Camera* camera, Quarn3D_DatabaseTraversalCallback* callback) override;
    // count instances without models (the old ones go).
    void Resize(int32_t count);
    int32_t GetCount() const { return int32_t(m_asteroids.size()); }
    AsteroidInstance* GetAsteroid(int32_t i) const { return m_asteroids[size_t(i)]; }

private:
    std::vector<AsteroidInstance*> m_asteroids;
};

// The remembered image of a field: its update fills it again from the field
// while the field lives.
class AsteroidFieldSpirit : public GameObjectSpirit {
public:
    AsteroidFieldSpirit(GameObjectClass& objectClass, AsteroidFieldInstance* instance)
        : GameObjectSpirit(objectClass, instance) {}
    void Refresh() override;
};

class AsteroidField : public TerrainObject {
public:
    static constexpr uint32_t KIND_ASTEROID_FIELD = 0x8000;

    AsteroidField(AsteroidFieldClass& objectClass, bool outsideLockstep);
    ~AsteroidField() override;

    const AsteroidFieldClass& GetFieldClass() const {
        return static_cast<const AsteroidFieldClass&>(*m_class);
    }

    const NamedId* GetType() const override;
    void GetBoundingBox(Vector3& minCorner, Vector3& maxCorner) const override;
    Quarn3D_Instance* CreateRenderInstance() override;
    bool IsIgnoredByCursor() const override { return true; }
    bool IsScenery() const override { return true; }
    // The box of the field radius.
    void RecomputeBounds() override;
    // The plain placement, then new rocks from the lockstep generator.
    void InitTransform(const Matrix34& transform) override;
    // The belt was edited: its closest point again.
    void RefreshFieldHook() override;
    // Moved by the editor: a belted field re-anchors to its belt's nearest
    // point (and its planner boxes follow).
    void OnEditorMoved() override;
    // While drawn: the rocks move; then the terrain step; the drawn rocks'
    // instances follow.
    void Simulate(float dt) override;
    bool Save(FileWriter& w) override;
    bool Load(FileReader& r) override;
    // A held belt label becomes the belt again.
    bool RestoreAfterLoad() override;
    void FillSpirit(GameObjectSpirit& spirit) const override;
    // With a belt: the belt's two boxes.
    void AddPlannerObstacle() override;
    void RemovePlannerObstacle() override;
    bool IsPlannerObstacle() const override { return m_belt != nullptr; }

    // The render instance's sphere: the origin, the field radius.
    void ResetBoundingSphere();

    // --- the rocks ---
    // Sets new rocks up: the count and a seed from the lockstep generator
    // (two draws, with or without models), the rest from the seed.
    void SetUpAsteroids(SRandom& lockstep);
    void StepOrbits(float dt);
    struct Energy {
        double kinetic = 0.0, potential = 0.0, total = 0.0, mass = 0.0;
        Vector3 centre, momentum;
    };
    Energy ComputeEnergy() const;
    void Recentre();
    // The servo: a warning and a new reference when the energy jumped.
    void ServoEnergy();
    float PairPotential(const Asteroid& a, const Asteroid& b) const;
    Vector3 PairForce(const Asteroid& a, const Asteroid& b) const;
    const std::vector<Asteroid>& GetAsteroids() const { return m_asteroids; }
    std::vector<Asteroid>& GetAsteroids() { return m_asteroids; }
    float GetContainment() const { return m_containment; }
    double GetReferenceEnergy() const { return m_referenceEnergy; }

    // --- the belt ---
    // A path of another type is dropped; with a belt, its closest point and
    // the planner's boxes.
    void RegisterBelt(AiPath* path);
    void FindClosestBeltPoint();
    AiPath* GetBelt() const { return m_belt; }
    // The path goes away: the field forgets it without touching it.
    void ForgetBelt() { m_belt = nullptr; }

    static const std::vector<AsteroidField*>& GetList();

    Vector3 m_closest_offset;
    float m_closest_t_on_path = 0.0f;
    float m_asteroid_belt_time = 0.0f;
    float m_asteroid_belt_speed_coefficient = 0.0f;

private:
    void UpdateAsteroidInstances();
    AsteroidFieldInstance* FieldInstance() const;

    Vector3 m_boxMin, m_boxMax;
    float m_fieldRadius, m_spinScale, m_forceStrength, m_repelDistance;
    float m_containment = 0.0f;
    std::vector<Asteroid> m_asteroids;
    std::vector<Quarn3D_Database*> m_asteroidModels;  // per rock, the class's (not held)
    double m_referenceEnergy = 0.0;
    AiPath* m_belt = nullptr;
    std::string m_heldLabel;  // read from a save, until the paths exist
    bool m_hasHeldLabel = false;
    struct PlannerBox {
        Vector3 at;
        float margin = 0.0f;
        bool registered = false;
    };
    PlannerBox m_boxes[2];
};

// The spacing of the class's fields along a belt: twice "fieldRadius";
// false when the file names no asteroid-field class.
bool AsteroidFieldSpacing(const char* className, float& spacing);
// A field of the class at the position, identity orientation, team 0, with
// the path as its belt.
AsteroidField* BuildAsteroidField(const char* className, const Vector3& position, AiPath* path);
// Every field whose belt is the path leaves the world.
void DeleteAsteroidFieldsAlong(AiPath* path);
