// Construction effects: while a producer builds, the model of what it builds
// stands at the build point in the builder's team colour, shown once a
// share of it counts as built; a decommissioned or dismantled craft runs
// the same effect backwards, a countdown after which its model goes. The
// feature owns every effect under an id that the caller keeps.
// Threads: main thread. State: presentation only; the ids advance the same
// way on every machine, but nothing simulated reads an effect back.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "core/Matrix34.h"
#include "core/Vector3.h"
#include "object/CraftInstance.h"
#include "object/GameFeature.h"
#include "scene/Quarn3D_Color.h"

class GameObject;
class GameObjectClass;
class Quarn3D_SpriteInstance;

using EntityHandle = uint32_t;

struct ConstructionRecord {
    ConstructionRecord();
    ~ConstructionRecord();
    EntityHandle owner = 0;
    Quarn3D_Color colour{0.0f, 0.0f, 0.0f};
    float buildTime = -1.0f;      // -1: not building
    float countdownTime = -1.0f;  // -1: not counting down
    // Built seconds while building, seconds left while counting down.
    float progress = 0.0f;
    CraftInstance instance;
    GameObjectClass* cls = nullptr;
    int32_t totalTriangles = 0;
    int32_t builtTriangles = 0;
    bool followsOwner = false;
    // The class's welding sprite from the engine's global sprites, when it
    // names one; nothing draws it yet.
    std::unique_ptr<Quarn3D_SpriteInstance> weldingSprite;
    float weldingSpeed = 0.0f;
    float weldingAnimSpeed = 0.0f;
    float weldingRadius = 0.0f;
};

class BuildingEffect : public GameFeature {
public:
    BuildingEffect();
    ~BuildingEffect() override;
    const char* GetFeatureName() const override { return "BuildingEffect"; }
    void GameClose() override;
    void Simulate(float dt) override;
    void Render(Quarn3D_Camera* camera, bool playerView) override;

    // Building: progress 0, nothing built yet.
    int32_t StartConstruction(GameObject* producer, GameObjectClass* cls, const Matrix34& transform,
                              float buildTime);
    // Counting down from the whole model; the model follows the craft while
    // it lives.
    int32_t StartDeconstruction(GameObject* craft, GameObjectClass* cls, const Matrix34& transform,
                                float seconds);
    void SetConstructionProgress(int32_t id, float seconds);
    // A world point on the built part of the model (the effect's position
    // for a model without faces or an unknown id).
    Vector3 GetConstructionWorkPoint(int32_t id);
    // Counts down over the share of the seconds already built.
    void CancelConstruction(int32_t id, float seconds);
    void StopConstruction(int32_t id);
    // Shatters the built part; the caller's id becomes -1 in every case.
    void DestroyConstruction(int32_t& id, GameObject* caller, const char* callerLabel);

    const ConstructionRecord* Find(int32_t id) const;
    int32_t GetCount() const { return static_cast<int32_t>(m_records.size()); }

private:
    int32_t Start(GameObject* owner, GameObjectClass* cls, const Matrix34& transform);

    std::map<int32_t, std::unique_ptr<ConstructionRecord>> m_records;
    int32_t m_nextId = 0;
};
BuildingEffect& GetBuildingEffect();
