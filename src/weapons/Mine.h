// Mines and shrapnel. A Mine arms on its first step, waits for a hostile
// craft to come within its detection radius, then accelerates toward it
// and strikes. Shrapnel pieces are the render instances a torpedo's hull
// hit throws: they spin, drift and fade, owned by the engine's renderable
// manager, never ordnance; their models load once when the program opens.
// Threads: main thread. State: mines are simulation state (the lockstep
// list); shrapnel is presentation only.
#pragma once

#include <string>

#include "scene/Quarn3D_Instance.h"
#include "weapons/Ordnance.h"
#include "weapons/OrdnanceClass.h"

class Craft;
class RenderableManager;

extern float cfg_SHRAPNEL_LIFETIME;
extern float cfg_SHRAPNEL_SIZE;

class MineClass : public OrdnanceClass {
public:
    static constexpr OrdnanceKindTag kTag = MakeKindTag("MINE");

    MineClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "mine"; }
    Ordnance* NewOrdnance(bool local) override;

    float m_omegaTurn = 1.0f;
    float m_shotAccel = 100.0f;
    float m_detectRadius = 50.0f;
    bool m_canAttackStations = true;

protected:
    explicit MineClass(OrdnanceKindTag tag);
    MineClass(const MineClass& base, ParameterDB& file);
};

class Mine : public Ordnance {
public:
    enum Status : int32_t { LAID = 0, ARMED = 1, ATTACKING = 2 };

    Mine(MineClass& mineClass, bool local);

    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    void Simulate(float dt) override;
    void SetTarget(EntityHandle handle) override { m_targetHandle = handle; }
    // The first craft near the mine, in handle order, that it may strike.
    Craft* FindTarget() const;
    void Seek(float dt);

    const MineClass& GetMineClass() const { return static_cast<const MineClass&>(*m_class); }
    int32_t GetStatus() const { return m_mineStatus; }

protected:
    int32_t m_mineStatus = LAID;
};

class ShrapnelInstance : public Quarn3D_Instance {
public:
    explicit ShrapnelInstance(RenderableManager& manager);
    ~ShrapnelInstance() override = default;
    void Render(Quarn3D_Camera* camera, Quarn3D_DatabaseTraversalCallback* callback) override;

    Vector3 m_velocity{0.0f, 0.0f, 0.0f};
    Vector3 m_spin{0.0f, 0.0f, 0.0f};
    float m_age = 0.0f;

private:
    RenderableManager* m_manager;
};

// "shrapnel01.q3d" for index 0; from index 9 on the plain two digits.
std::string ShrapnelModelName(int32_t index);
// The shrapnel models, once when the program opens; released when it closes.
void LoadOrdnanceModels();
void ReleaseOrdnanceModels();
int32_t OrdnanceModelCount();
// One piece at a point with a velocity and the model of the variation;
// nothing without an engine or models. The piece, or null.
ShrapnelInstance* ThrowShrapnelPiece(const Vector3& at, const Vector3& velocity, int32_t variation);
