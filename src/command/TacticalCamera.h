// The camera of ordinary play: it orbits a point of interest at a distance,
// follows a target object on a soft leash, blends over half a second when
// the target changes, flies freely without a target and can be handed to a
// script for scripted shots.
#pragma once

#include "command/GameCamera.h"

class TacticalCamera : public GameCamera {
public:
    TacticalCamera();
    const char* GetFeatureName() const override { return "TacticalCamera"; }
    void GameOpenPreLoad() override;
    void GameOpenPostLoad() override;
    void GameClose() override;
    // Lets go of a target that died or that the local team no longer sees.
    void Simulate(float dt) override;

    bool Update(Quarn3D_Camera* node) override;
    void Pan(float dx, float dy) override;
    void Rotate(float dx, float dy) override;
    void Zoom(float amount) override;
    const Matrix34& GetMatrix() const override { return m_cameraMatrix; }
    void Reset() override;
    Vector3 GetEyePosition() const override { return m_eye; }
    void LookAtPathPoint(const char* name, int32_t index) override;
    void LookAtPoint(const Vector3& point) override;
    void LookAtObject(Entity* object) override;
    void SetExternalControl(bool on, GameCameraExternalCallback callback) override;
    Vector3 GetTargetPosition() const override { return m_interest; }
    Entity* GetTargetObject() const override;
    bool Load(FileReader& reader) override;
    bool Save(FileWriter& writer) const override;

    // The view presets: stored as given, not clamped.
    void SetShotAngles(float pitch, float yaw);
    bool IsAtMaximumDistance() const { return m_distance >= kMaxDistance; }
    // Scripted shots: the camera stands at position and looks at the
    // object (when its handle resolves) or the point.
    void ShotAtObject(const Vector3& position, uint32_t handle);
    void ShotAtPoint(const Vector3& position, const Vector3& point);

    float GetScale() const { return m_scale; }
    float GetDistance() const { return m_distance; }
    float GetYaw() const { return m_yaw; }
    float GetPitch() const { return m_pitch; }
    float GetRadius() const { return m_radius; }
    uint32_t GetTargetHandle() const { return m_interestEntity; }
    bool IsExternallyControlled() const { return m_external != 0; }
    bool IsLeashActive() const { return m_leashActive != 0; }

    static constexpr float kMinRadius = 400.0f;
    static constexpr float kMaxDistance = 1000.0f;
    static constexpr float kLookAtOffset = 500.0f;
    static constexpr float kFlightSpeed = 750.0f;
    static constexpr uint32_t kBlendMs = 500;
    static constexpr float kDefaultPitch = -0.43196900f;
    static constexpr float kPitchLimit = 1.5550884f;
    static constexpr float kMinScale = 1.1f;

private:
    float LeashLength(float length, const Entity& target);
    void ResetLeash();
    // Yaw and pitch of a shot whose eye stands at position; false (nothing
    // changed) when it stands on the point.
    bool AimShotFrom(const Vector3& position, float& length);

    // Saved.
    Vector3 m_eye;
    Vector3 m_interest;
    Matrix34 m_cameraMatrix = Matrix34Identity;
    float m_scale = 0.0f;
    float m_yaw = 0.0f;
    float m_pitch = 0.0f;
    uint32_t m_interestEntity = 0;
    // Not saved.
    float m_radius = 100.0f;
    float m_distance = 0.0f;
    uint32_t m_blendStart = 0;  // 0: no blend
    Vector3 m_blendInterest;
    Vector3 m_blendEye;
    float m_blendYaw = 0.0f;
    float m_yawOffset = 0.0f;
    uint8_t m_switchPending = 0;
    uint8_t m_leashActive = 0;
    float m_reelTimer = 0.0f;
    float m_lastRealTime = 0.0f;
    float m_leashDistance = -1.0f;
    float m_maxSpeed = 0.0f;
    uint8_t m_external = 0;
    GameCameraExternalCallback m_callback = nullptr;
};

TacticalCamera& GetTacticalCamera();
