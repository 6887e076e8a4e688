// The placeholder that stands where a construction rig builds a facility:
// it knows the facility it stands for and the rig that builds it, and is
// named after the facility. A plain game object that does nothing per
// cycle and draws nothing of its own (the construction effect draws).
// Threads: main thread only. State: simulation state.
#pragma once

#include "object/GameObject.h"
#include "object/GameObjectClass.h"

class CraftClass;

class ConstructionObjectClass : public GameObjectClass {
public:
    static constexpr uint32_t kSignature = 0x434F4F43;  // "COOC"

    ConstructionObjectClass();
    ConstructionObjectClass(const ConstructionObjectClass& base, ParameterDB& file);

    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "constPlaceholder"; }
    const NamedId* GetType() const override;
    GameObjectSpirit* NewSpirit() override { return nullptr; }
    GameObject* NewObject(bool outsideLockstep) override;
};

class ConstructionObject : public GameObject {
public:
    ConstructionObject(ConstructionObjectClass& objectClass, bool outsideLockstep);
    ~ConstructionObject() override;

    const NamedId* GetType() const override;
    void DrawObject(Quarn3D_Camera* /*camera*/) override {}
    // The facility's unit name.
    const char* GetDisplayName() const override;
    void Simulate(float /*dt*/) override {}
    void SimulateResourcesAndEffects(float /*dt*/) override {}
    bool Save(FileWriter& w) override;
    bool Load(FileReader& r) override;

    // Only a craft class stands: anything else leaves none.
    void SetBuildClass(GameObjectClass* c);
    CraftClass* GetBuildClass() const { return m_projectClass; }

    CraftClass* m_projectClass = nullptr;
    EntityHandle m_rigHandle = 0;
    // Whether the construction effect drew the facility this frame.
    bool m_drawnThisFrame = false;
};
