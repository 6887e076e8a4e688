// Evolvers: producers that turn into the class they build. While the build
// runs a cocoon grows around the evolver and morphs from its own shape to
// the new class's; at the end the new ship takes the evolver's place, name,
// selection, hotkey group and camera focus, and the evolver leaves. The
// cocoon takes the place of the construction effect; all evolvers share one
// cocoon model, "z47_cocoon.q3d".
// Threads: main thread only. State: simulation state; the cocoon instance,
// its opacity and its shatter are presentation.
#pragma once

#include <cstdint>
#include <memory>

#include "core/Vector3.h"
#include "object/GameObjectInstance.h"
#include "terrain/Producer.h"

class Quarn3D_Database;

class EvolverClass : public ProducerClass {
public:
    static constexpr uint32_t kSignature = 0x45564C52;  // "EVLR"

    EvolverClass();
    EvolverClass(const EvolverClass& base, ParameterDB& file);

    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "evolver"; }
    const NamedId* GetType() const override;
    GameObject* NewObject(bool outsideLockstep) override;
};

// The cocoon's shape at a build fraction: its opacity, the box it wraps (in
// the evolver's frame), the scale factor e of that box and its radius.
struct CocoonShape {
    float t = 1.0f;
    float opacity = 1.0f;
    float scale = 1.8f;
    float morph = 0.0f;  // c: 0 the evolver's own box, 1 the new class's
    Vector3 boxMin, boxMax;
    float radius = 0.0f;
};
// t is seconds done over the build time (1 for a build of no time).
CocoonShape ComputeCocoonShape(float secondsDone, float buildTime, const Vector3& ownMin,
                               const Vector3& ownMax, float ownRadius, const Vector3& newMin,
                               const Vector3& newMax, float newRadius);

// The cocoon's render instance: the shared cocoon model, faded in over the
// first third of the build.
class CocoonInstance : public GameObjectInstance {
public:
    explicit CocoonInstance(Quarn3D_Database* model);
    bool GetOpacityOverride(float* alpha) override;

    Vector3 halfExtents;
    float radiusFactor = 1.0f;
    float opacity = 0.0f;
    Vector3 modelMin, modelMax;
};

class Evolver : public Producer {
public:
    Evolver(EvolverClass& evolverClass, bool outsideLockstep);
    ~Evolver() override;

    const NamedId* GetType() const override;
    bool HoldsOneBuildOrder() const override { return true; }
    float GetRadius() const override;
    void DrawObject(Quarn3D_Camera* camera) override;
    bool Save(FileWriter& w) override;
    bool Load(FileReader& r) override;
    bool IsNonCombatUnit() const override { return true; }
    bool IsEvolver() const override { return true; }
    bool StartBuild() override;
    bool CancelBuild() override;
    bool StartConstructionEffect() override;
    void RemoveConstructionEffect() override { EndCocoon(); }
    void DeconstructEffect() override { EndCocoon(); }
    void StopConstructionEffect() override { EndCocoon(); }
    void UpdateConstructionEffect(float seconds) override;
    GameObject* FinishBuild() override;
    Matrix34 GetBuildMatrix() const override { return GetMatrix(); }

    float GetProgress() const { return m_progress; }
    bool HasCocoon() const { return m_hasCocoon; }
    const CocoonShape& GetCocoonShape() const { return m_shape; }
    CocoonInstance* GetCocoonInstance() const { return m_cocoon.get(); }

private:
    void EndCocoon();

    // Whether a cocoon stands (simulation); its instance is the picture.
    bool m_hasCocoon = false;
    std::unique_ptr<CocoonInstance> m_cocoon;
    float m_progress = 1.0f;
    float m_cocoonRadius = 0.0f;
    CocoonShape m_shape;
    Vector3 m_starbasePosition;
};

// The kinds' prototypes, linked by whoever installs the terrain hooks.
void LinkEvolverKinds();
