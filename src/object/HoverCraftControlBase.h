// The common base of the two flight models: the per-cycle tick that flies,
// drifts or holds the craft, its attitude angles, the frame built from a
// heading, and the warp effect, the six-state machine that stretches and
// flashes the craft on entering and leaving warp while the flight model
// drives the speed to warp speed and back.
// Threads: main thread only. State: simulation state; the instance's
// stretch, trail and visibility it pushes are presentation.
#pragma once

#include "object/ControlInterface.h"

class EngineSystem;
class ImpulseInterface;

extern float cfg_warpStopDistanceModifier;

class HoverCraftControlBase : public ControlInterface {
public:
    enum WarpEffectState : int32_t {
        WARP_EFFECT_OFF = 0,
        WARP_EFFECT_PREPARE = 1,
        WARP_EFFECT_SCALE = 2,
        WARP_EFFECT_UP = 3,
        WARP_EFFECT_ON = 4,
        WARP_EFFECT_DOWN = 5,
    };

    explicit HoverCraftControlBase(Craft& craft);

    void TrackWarpTarget(const Vector3& point) override;
    bool IsWarpEffectActive() const override { return m_warpEffectState != WARP_EFFECT_OFF; }
    Vector3 GetHeading() const override;
    void SetHeading(const Vector3& position, const Vector3& direction) override;
    void Simulate(float dt) override;
    void Reset() override;
    void RefreshAttitude() override;
    // The base fields, then "warpEffectState", "warpLastSpeed",
    // "warpTimeDelta" and the stretch the controller keeps ("warpScaleZ",
    // "warpOffsetZ", in current saves).
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;

    // --- added, in slot order ---
    virtual bool IsFacing(const Vector3& point) const = 0;
    // The flight model's step; returns the engine output level.
    virtual float Integrate(float dt) = 0;
    // Always false.
    virtual bool UpdateWarpEffect(float dt);
    virtual void SetParameters(const PhysicsParameterSet& set) = 0;

    bool ShouldUseWarp();
    // The squared stop distance (-1 when warp is no faster than impulse)
    // into out; returns the factor.
    float GetWarpStopDistance(float& outSquared) const;
    void CheckWarpArrival(const Vector3& goal);
    void Drift(float dt);

    Craft& GetCraft() const { return *m_craft; }
    EngineSystem* GetEngines() const { return m_engines; }
    const Vector3& GetAttitude() const { return m_attitude; }
    // The stretch of the warp effect, kept here so that lockstep decisions
    // never read it back from the render instance.
    float GetWarpScaleZ() const { return m_warpScaleZ; }
    float GetWarpOffsetZ() const { return m_warpOffsetZ; }

    int32_t m_warpEffectState = WARP_EFFECT_OFF;
    float m_warpLastSpeed = 0.0f;
    float m_warpTimeDelta = 0.0f;
    bool m_useWarp = false;
    bool m_warpFlashDone = false;
    float m_warpStretchOffset = 0.0f;
    float m_warpTargetDistanceSq = 1e30f;
    // The rear extent of the model (the minimum z of its box, negative), for
    // the stretch and flash.
    float RearExtent() const;

protected:
    // Sets the stretch and pushes it to the render instance when there is one.
    void SetWarpStretch(float scaleZ, float offsetZ);
    // The end of warp DOWN: voice, exit, the return to direct control.
    void FinishWarpDown();
    ImpulseInterface* Impulses() const;

    EngineSystem* m_engines;
    Craft* m_craft;
    Vector3 m_attitude;
    float m_warpScaleZ = 1.0f;
    float m_warpOffsetZ = 0.0f;
};

const char* WarpEffectStateName(int32_t state);
