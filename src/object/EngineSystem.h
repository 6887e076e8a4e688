// The engine system: the speed, acceleration and turning a ship may use
// now, from its engine level, health, engine share of the energy split and
// speed setting; and the engine hum, whose pitch follows the ship's speed.
// The hum is presentation: no simulation code reads it.
#pragma once

#include <string>

#include "audio/AudioSound3D.h"
#include "core/LSafePointer.h"
#include "object/ShipSystem.h"

extern float cfg_engineIdleVolumeMod;
extern float cfg_minEngineSystemPerformance;
extern float cfg_enginePerformanceSlope;
extern float cfg_minEnginePower;
extern float cfg_WARP_SPEED_MODIFIER;
extern float cfg_ACCEL_MULTIPLIER;
extern float cfg_angularAccelerationStopReduction;
extern float cfg_directControlTurnModifier;

class EngineSystemClass : public ShipSystemClass {
public:
    explicit EngineSystemClass(ParameterDB& file);

    std::string m_engineSound;          // empty: no sound
    bool m_engineSoundMissing = false;  // named, but not in the sound table or its file not found
    float m_baseFrequency = 12000.0f;
    float m_maxFrequency = 22050.0f;
    float m_offFrequency = 3000.0f;
    float m_rampTime = 3.0f;
    int32_t m_bottomLevel = 0;
    int32_t m_topLevel = 0;
};

class EngineSystem : public ShipSystem {
public:
    enum SoundState : int32_t { SOUND_IDLE = 0, SOUND_MOVING = 3 };

    EngineSystem(GameObject* owner, EngineSystemClass* systemClass);
    ~EngineSystem() override;

    void Initialize() override;
    float GetPerformance() const override;
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;

    float GetPowerFactor() const;
    float LevelCurve(float low, float high) const;
    float GetMaxSpeed(float limit, bool applyModifiers) const;
    float GetNominalMaxSpeed(float limit) const;
    float GetWarpSpeed() const;
    float GetAcceleration(float low, float high) const;
    float GetTurnAcceleration(float low, float high) const;
    float GetTurnRate(float low, float high) const;
    float GetSpeedFactor() const { return GetPerformance() * GetPowerFactor(); }
    float GetAccelerationFactor() const {
        const float p = GetPowerFactor();
        return GetPerformance() * p * p;
    }
    void SetSpeedSetting(float setting);
    float GetSpeedSetting() const { return m_speedSetting; }
    void UpdateSound();
    void ResetSound();
    EngineSystemClass& GetEngineClass() const { return static_cast<EngineSystemClass&>(*m_class); }

    float m_speedSetting = 0.0f;
    float m_maxSpeedOverride = -1.0f;
    float m_accelerationOverride = -1.0f;
    float m_topLevelSpeed = 0.0f;
    float m_bottomLevelSpeed = 0.0f;
    int32_t m_soundState = SOUND_IDLE;
    float m_soundTimer = 0.0f;
    float m_currentThrottle = 0.0f;
    // The 3D entity sound (audio); null while there is none.
    LSafePointer<AudioSound3D> m_engineSound;  // none once the sound ended

private:
    float TurnFactor() const;
};
