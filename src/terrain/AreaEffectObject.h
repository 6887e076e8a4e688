// Area-effect objects: terrain that acts, once per world pass and before
// any object simulates, on every craft within a horizontal radius of its
// centre ("effectRadius"; 0 never acts). The base of black holes, nebulas
// and wormholes; the kinds say what the effect is.
// Threads: main thread only. State: simulation state.
#pragma once

#include <vector>

#include "terrain/TerrainObject.h"

class Craft;

class AreaEffectObjectClass : public TerrainObjectClass {
public:
    static constexpr uint32_t kSignature = 0x414F424A;  // 'AOBJ'

    AreaEffectObjectClass();
    // The game-object keys, then "effectRadius" (the base record's value
    // when absent; a value below 0 or not finite is 0, logged).
    AreaEffectObjectClass(const AreaEffectObjectClass& base, ParameterDB& file);

    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "areaeffect_obj"; }
    const NamedId* GetType() const override;
    GameObject* NewObject(bool outsideLockstep) override;

    float m_effectRadius = 0.0f;
};

class AreaEffectObject : public TerrainObject {
public:
    AreaEffectObject(AreaEffectObjectClass& objectClass, bool outsideLockstep);
    ~AreaEffectObject() override;

    const AreaEffectObjectClass& GetAreaEffectClass() const {
        return static_cast<const AreaEffectObjectClass&>(*m_class);
    }

    const NamedId* GetType() const override;
    // The interface never takes it as the object under the pointer.
    bool IsIgnoredByCursor() const override { return true; }
    bool IsScenery() const override { return true; }
    // The effect on every craft in reach, then the game-object step.
    void BeginCycle(float dt) override;

    // What the object does to one craft in reach; nothing here.
    virtual void AffectObject(Craft& craft, float dt);

    // The crafts of the craft grid whose centre lies within radius of
    // "pos" in x and z (height does not count), not dead, in handle order
    // (the grid's order is rebuilt by a load; handles are not).
    void FindCraftsInRadius(float radius, std::vector<Craft*>& out) const;
};

// A radius or strength read from a file: below 0 or not finite is 0, with a
// warning naming the file and the key.
float ClampedNonNegative(float value, const char* fileName, const char* key);

const NamedId* GetAreaEffectObjectTypeNode();
const NamedId* GetAreaEffectObjectClassTypeNode();
