// The cloaking device and the cloak detector: special weapons that change
// their own craft. The device takes its craft through four states (visible,
// cloaking, cloaked, decloaking); while cloaked the craft is seen only by
// its own side and by sensors that detect cloaked crafts, which the
// detector switches on. The device's tint, opacity and the models'
// visibility flags are presentation: written here, never read by the
// simulation.
// Threads: main thread. State: simulation state (the cloak state, timers
// and transparency); presentation for what the models are given.
#pragma once

#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

class Quarn3D_Instance;

class CloakingDeviceClass : public WeaponClass {
public:
    static constexpr WeaponKindTag kTag = MakeKindTag("CLKD");
    CloakingDeviceClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "cloakingdevice"; }
    Weapon* NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) override;

    float m_effectTimer = 10.0f;  // seconds of the cloaking transition, always > 0
    float m_stepSize = 0.1f;
    float m_unsafeCloakDistance = 400.0f;
    float m_transparency = 0.25f;

private:
    CloakingDeviceClass(const CloakingDeviceClass& base, ParameterDB& file);
};

class CloakingDevice : public Weapon {
public:
    enum State : int32_t { VISIBLE = 0, CLOAKING = 1, CLOAKED = 2, DECLOAKING = 3 };

    CloakingDevice(CloakingDeviceClass* weaponClass, GameObject* owner,
                   const std::vector<std::string>& hardpoints);
    ~CloakingDevice() override;

    void Simulate(float dt) override;
    void WorldUpdate(float dt) override;
    bool CanFireAtObject(GameObject* target) const override;
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;

    int32_t GetCloakState() const { return m_cloakState; }
    float GetTransparency() const { return m_transparency; }
    float GetElapsedTime() const { return m_elapsedTime; }
    // Presentation: the shimmer level and the tint the models are drawn with.
    float GetShimmer() const { return m_shimmer; }
    Vector3 GetTint() const;
    // The models' cloak state again (after a load, or a new physics ship).
    void UpdateAppearance();
    // The step into the cloaked state: the models, the timers, the state.
    void EnterCloaked();
    // A script's cloak without the transition: on and cloaked at once.
    void CloakInstantly();

    // Stands in for the local player's team in the tint and the visibility
    // of the models (tests; -2 asks the rules).
    static int32_t& LocalTeamOverride();

private:
    const CloakingDeviceClass& Class() const { return *static_cast<const CloakingDeviceClass*>(m_class); }
    void ResetTransition();
    void ChangeOpacity(float step);
    float ShimmerFactor() const;
    void CloakingStep(float dt);
    void DecloakingStep(float dt);
    // The owner's model and its physics ship's model.
    template <typename F>
    void ForEachModel(F&& f) const;
    void SetRenderMode(int32_t mode) const;
    void SetVisibleToLocal(bool on) const;
    void SetEngineGlow(float factor) const;
    bool OwnerOnLocalTeam() const;

    int32_t m_cloakState = VISIBLE;
    float m_elapsedTime = 0.0f;
    float m_shimmer = 0.0f;
    float m_transparency = 1.0f;
    float m_shimmerCycle = 0.0f;
};

class DetectCloakClass : public WeaponClass {
public:
    static constexpr WeaponKindTag kTag = MakeKindTag("DCLK");
    DetectCloakClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "detectcloak"; }
    Weapon* NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) override;

    int32_t m_detectClass = 1;
    float m_detectTimer = 0.0f;

private:
    DetectCloakClass(const DetectCloakClass& base, ParameterDB& file);
};

class DetectCloak : public Weapon {
public:
    DetectCloak(DetectCloakClass* weaponClass, GameObject* owner, const std::vector<std::string>& hardpoints);
    void Simulate(float dt) override;
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;

    int32_t m_detectClass;
    float m_detectTimer;

private:
    void SetSensorFlag(GameObject& owner, bool on) const;
};

// The blocks the cloak's per-cycle effects were ever given fresh (the rest
// are reused): steady cycles add none.
uint32_t CloakEffectBlocksMade();

// The device kinds' prototypes are linked with the weapon registry.
int32_t DeviceKindPrototypeCount();
