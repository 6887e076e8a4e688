// Terrain objects: the world objects that are not crafts (asteroid fields,
// black holes, nebulas, wormholes, scrap, background objects). A map places
// them by their class's "classLabel" as it places ships. What the base adds
// to a game object is small: it is never pushed back inside the playable
// map, its cached centre ("pos") and its scanner-grid entry follow every
// move and every load, and it can be told to die: it then leaves the world
// at the start of its next step.
// Every terrain kind pairs an object class with a class record; one
// prototype record per kind registers with the game-object factory (the
// prototypes live in the terrain wiring, so whoever installs the terrain
// hooks links them).
// Threads: main thread only. State: simulation state.
#pragma once

#include <cstdint>

#include "object/GameObject.h"
#include "object/GameObjectClass.h"

class FileReader;
class ParameterDB;

class TerrainObjectClass : public GameObjectClass {
public:
    static constexpr uint32_t kSignature = 0x424C4447;  // 'BLDG'

    // The prototype (plain terrain, "q88building").
    TerrainObjectClass();
    // A record of a file over its base: the game-object keys only.
    TerrainObjectClass(const TerrainObjectClass& base, ParameterDB& file);

    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "q88building"; }
    const NamedId* GetType() const override;
    GameObject* NewObject(bool outsideLockstep) override;
};

class TerrainObject : public GameObject {
public:
    TerrainObject(TerrainObjectClass& objectClass, bool outsideLockstep);
    ~TerrainObject() override;

    const NamedId* GetType() const override;
    // The plain entity move (never clamped into the map), then the centre
    // and the grid cell follow.
    void SetPosition(const Vector3& position) override;
    // "pos" from the model's centre (the matrix position without a model),
    // and the grid entry to the matrix position: no map clamp.
    void PostBuild() override;
    // An object told to die (its dying flag set) leaves the world here and
    // is not simulated in this step.
    void Simulate(float dt) override;
    // The game-object fields, then the centre is recomputed from the loaded
    // matrix (also when the load fails).
    bool Load(FileReader& r) override;

    // Removed from the world: the pass after the simulation frees it, so
    // the object is never deleted while the simulation pass walks the list.
    void Die();
};

// "TerrainObject" under the game-object kind; the class records' kind
// "TerrainObjectClass" under "GameObjectClass".
const NamedId* GetTerrainObjectTypeNode();
const NamedId* GetTerrainObjectClassTypeNode();
