// Shield hits: when a weapon or a shockwave strikes a craft whose shields
// hold, a shield model of the hit's kind is placed in the craft's frame,
// turned toward the impact and drawn after the scene with a shield shader
// whose colour follows the remaining shield strength. The shield-effect
// feature loads the eleven models, counts lifetimes down and queues one
// additive object a frame that draws every hit.
// Threads: main thread. State: presentation only; the hit ids advance the
// same way on every machine but steer nothing simulated.
#pragma once

#include <cstdint>
#include <map>

#include "core/Matrix34.h"
#include "core/Vector3.h"
#include "object/GameFeature.h"
#include "scene/Quarn3D_AdditiveObject.h"
#include "scene/Quarn3D_Instance.h"

class Craft;
class GameObject;
class Quarn3D_Database;
class Quarn3D_Effect;

using EntityHandle = uint32_t;

constexpr int32_t kShieldEffectCount = 11;
// The model names of the shield-effect table, by index.
extern const char* const kShieldEffectNames[kShieldEffectCount];

class ShieldHit : public Quarn3D_Instance {
public:
    ShieldHit(GameObject& owner, float lifetime, int32_t effect, const void* value);

    void Place(const Vector3& point, const Matrix34& frame);
    // Drawn with the "shield" lighting material in place of the model's own
    // (its diffuse colour set here); without one, with the model's.
    void Draw(Quarn3D_Camera* camera, Quarn3D_LightingMaterial* material = nullptr);
    // The colour factor the shader gets: the strength, at least 0.15.
    float ShaderStrength() const { return m_strength > 0.15f ? m_strength : 0.15f; }
    // The diffuse colour of the draw: white when the hit does not follow
    // the shields.
    Vector3 DiffuseColour() const;
    // "shieldbeam" for 6 and 7, else "shieldbullet".
    bool UsesBeamShader() const { return m_effect == 6 || m_effect == 7; }

    float m_lifetime;
    bool m_hasLifetime;
    EntityHandle m_owner;
    Matrix34 m_frame = Matrix34Identity;
    Vector3 m_impactPoint{0.0f, 0.0f, 0.0f};
    float m_elapsed = 0.0f;
    int32_t m_effect;
    float m_strength = -1.0f;
    const void* m_value;
};

class Quarn3D_LightingMaterial;

class ShieldCallback : public Quarn3D_AdditiveObject {
public:
    void Render() override;
};

class ShieldEffect : public GameFeature {
public:
    const char* GetFeatureName() const override { return "ShieldEffect"; }
    void SystemOpen() override;
    void SystemClose() override;
    void Simulate(float dt) override;
    void Render(Quarn3D_Camera* camera, bool playerView) override;

    // Tests stand a model in for one the engine would load.
    void SetModel(int32_t index, Quarn3D_Database* database);
    Quarn3D_Database* GetModel(int32_t index) const;

    std::map<int32_t, ShieldHit*> m_hits;
    int32_t m_nextId = 0;

private:
    Quarn3D_Database* m_models[kShieldEffectCount] = {};
};
ShieldEffect& GetShieldEffect();

// The hit's id, or -1 when there is no owner or the index has no model.
int32_t CreateShieldHit(GameObject* owner, Vector3 point, const Matrix34& frame, int32_t effect,
                        float lifetime, int32_t flags, const void* value);
void UpdateShieldHit(int32_t id, const Vector3& point, const Matrix34& frame);
void DestroyShieldHit(int32_t id);
// The hits of the craft and of every owner that is gone.
void RemoveShieldHitsOf(const Craft* craft);
int32_t ShieldEffectIndex(const char* name);
const char* DefaultShieldEffectName();
