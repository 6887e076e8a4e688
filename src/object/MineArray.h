// Mine arrays: self-propelled mines that chase a target craft and detonate
// on it, or fly back to their home point. Their behaviour process picks the
// target and the home; the flight below runs in the craft's own step.
// Threads: main thread only. State: simulation state.
#pragma once

#include <cstdint>

#include "object/Craft.h"
#include "object/CraftClass.h"

class MineArrayClass : public CraftClass {
public:
    static constexpr uint32_t kSignature = 0x4d4e4152;  // "MNAR"

    // The prototype: the "minearray" maker of the class factory.
    MineArrayClass();
    MineArrayClass(const MineArrayClass& base, ParameterDB& file);

    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "minearray"; }
    const NamedId* GetType() const override;
    GameObject* NewObject(bool outsideLockstep) override;

    float m_detectRange = 500.0f;
    float m_drag = 1.0f;
    float m_acceleration = 1.0f;
    float m_destructRadius = 300.0f;
    float m_returnSpeed = 50.0f;
    float m_slowdownDist = 50.0f;
    float m_accelCont = 25.0f;
};

class MineArray : public Craft {
public:
    enum State : int32_t { STATE_IDLE = 0, STATE_CHASING = 1, STATE_RETURNING = 2 };

    MineArray(MineArrayClass& mineClass, bool outsideLockstep);

    MineArrayClass& GetMineClass() const { return static_cast<MineArrayClass&>(*m_class); }
    const NamedId* GetType() const override;
    bool IsMineArray() const override { return true; }
    // Its mine process flies it: the fleet's selections pass it over.
    bool IsNonCombatUnit() const override { return true; }
    void Simulate(float dt) override;
    bool Save(FileWriter& w) override;
    bool Load(FileReader& r) override;

    // Chase that craft (state 1).
    void SetTarget(EntityHandle target);
    // Fly back to that point (state 2).
    void SetHome(const Vector3& home);
    EntityHandle GetTarget() const { return m_target; }
    const Vector3& GetHome() const { return m_home; }
    int32_t GetState() const { return m_state; }

    // The flight of one step; true when the mine detonated (and is gone).
    bool MineStep(float dt);

private:
    EntityHandle m_target = 0;
    Vector3 m_home{0.0f, 0.0f, 0.0f};
    int32_t m_state = STATE_IDLE;
};

// The object as a mine array, or null.
MineArray* AsMineArray(GameObject* object);

// Keeps the array prototypes in the program.
void LinkArrayClasses();
