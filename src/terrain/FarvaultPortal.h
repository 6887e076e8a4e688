// The farvault portal: a producer that shows in space as a jump portal. Its
// placement makes a second render instance, the portal instance (the model
// "farvault_portal" drawn with the shared effect "farvaultportal"), which
// the engine's renderable manager draws with its other instances; the
// effect gets the engine's copy of the back buffer every drawn frame. The
// object's own model is never drawn. A portal keeps its class's build list
// but runs no simulation of a craft or a producer: a build never advances,
// its ship systems and dying do not run.
// Threads: main thread only. State: simulation state, apart from the portal
// instance (presentation, none headless).
#pragma once

#include "terrain/Producer.h"

class Quarn3D_Effect;
class Quarn3D_Instance;

class FarvaultPortalClass : public ProducerClass {
public:
    static constexpr uint32_t kSignature = 0x4656504C;  // 'FVPL'

    FarvaultPortalClass();
    FarvaultPortalClass(const FarvaultPortalClass& base, ParameterDB& file);

    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "farvaultPortal"; }
    const NamedId* GetType() const override;
    GameObject* NewObject(bool outsideLockstep) override;
};

class FarvaultPortal : public Producer {
public:
    static constexpr uint32_t KIND_FARVAULT_PORTAL = 0x80000000u;

    FarvaultPortal(FarvaultPortalClass& portalClass, bool outsideLockstep);
    ~FarvaultPortal() override;

    const NamedId* GetType() const override;
    // The portal instance takes the scale of the object's own instance and
    // the effect the back-buffer copy; the object's model is not drawn.
    void Render(Quarn3D_Camera* camera) override;
    // The producer's placement, then (with a device) the portal instance at
    // the placement matrix.
    void InitTransform(const Matrix34& transform) override;
    // The game-object step only; the portal instance follows the object.
    void Simulate(float dt) override;

    Quarn3D_Instance* GetPortalInstance() const { return m_portalInstance; }

private:
    Quarn3D_Instance* m_portalInstance = nullptr;  // owned
    Quarn3D_Effect* m_portalEffect = nullptr;      // shared
};
