// The movement controller every craft owns: behaviour processes and orders
// set goals on it (a heading, a speed, a point to go to, a displacement)
// and read its answers; the craft ticks it once per game cycle and only its
// flight model moves the craft. Also the angle helpers the flight models
// and other subsystems share.
// Threads: main thread only. State: simulation state, saved with the craft.
#pragma once

#include <cstdint>

#include "core/Matrix34.h"
#include "core/Vector3.h"

class Craft;
class FileReader;
class FileWriter;
class PhysicsParameterSet;

// A step of a path for AdjustPathStep.
struct ControlPathStep {
    Vector3 current;
    Vector3 next;
    Vector3 offset;
};

// What GoTo is given: where to arrive, the point to steer at now and the
// direction to have on arrival.
struct ControlGoToStep {
    Vector3 arrival;
    Vector3 lookAhead;
    Vector3 arrivalDirection;
};

class ControlInterface {
public:
    virtual ~ControlInterface() = default;

    virtual void ClearGoals() = 0;
    virtual void SetAutoLevel(bool /*on*/) {}
    // The cut-scene module calls it with -1 on teardown; nothing uses it.
    virtual void Reserved(float /*value*/) {}
    virtual float GetMaxSpeed() const { return 0.0f; }
    virtual float GetTopSpeed() const { return 0.0f; }
    virtual void TrackWarpTarget(const Vector3& /*point*/) {}
    virtual bool IsWarpEffectActive() const = 0;
    virtual float GetArrivalDistanceSquared() const = 0;
    virtual float GetBrakingDistance() const { return 0.0f; }
    virtual void AdjustPathStep(ControlPathStep& /*step*/) {}
    virtual void SetDesiredDirection(const Vector3& v) = 0;
    virtual void SetDesiredVelocity(const Vector3& v, float speed) = 0;
    virtual void SetDesiredSpeed(float s) = 0;
    virtual void GoTo(const ControlGoToStep& step) = 0;
    virtual void SetDesiredDisplacement(const Vector3& d) = 0;
    virtual void FacePoint(const Vector3& point) = 0;
    virtual void RequestFacingSnap() = 0;
    virtual Vector3 GetHeading() const = 0;
    virtual void SetHeading(const Vector3& position, const Vector3& direction) = 0;
    virtual bool HasIndependentFacing() const { return false; }
    virtual void Simulate(float dt) = 0;
    virtual void Reset() = 0;
    virtual void RefreshAttitude() = 0;
    // "tryWarp", "timeOfLastWarp", "frozen"; false at the first item that fails.
    virtual bool Load(FileReader& r);
    virtual bool Save(FileWriter& w) const;

    // True only when asked for and both the mission ("AllowWarp") and the
    // game set-up allow warp.
    bool SetTryWarp(bool request);
    // Lowers the speed cap to v when 0 <= v < the cap (the cap is back at
    // 1e9 after every reset).
    void LimitSpeed(float v) {
        if (v >= 0.0f && v < m_speedCap) m_speedCap = v;
    }

    float m_arrivalRadius = 20.0f;
    bool m_tryWarp = false;
    bool m_frozen = false;
    float m_timeOfLastWarp = -1000000.0f;
    float m_speedCap = 0.0f;
};

// Objects without physics: they never move by themselves.
class cNoControl : public ControlInterface {
public:
    void ClearGoals() override {}
    bool IsWarpEffectActive() const override { return false; }
    float GetArrivalDistanceSquared() const override { return 0.0f; }
    void SetDesiredDirection(const Vector3&) override {}
    void SetDesiredVelocity(const Vector3&, float) override {}
    void SetDesiredSpeed(float) override {}
    void GoTo(const ControlGoToStep&) override {}
    void SetDesiredDisplacement(const Vector3&) override {}
    void FacePoint(const Vector3&) override {}
    void RequestFacingSnap() override {}
    Vector3 GetHeading() const override { return Vector3(0.0f, 0.0f, 1.0f); }
    void SetHeading(const Vector3&, const Vector3&) override {}
    void Simulate(float) override {}
    void Reset() override {}
    void RefreshAttitude() override {}
    bool Load(FileReader&) override { return true; }
    bool Save(FileWriter&) const override { return true; }
};

// Stations spin at their angular velocity and never translate.
class StationControl : public cNoControl {
public:
    explicit StationControl(Craft& craft) : m_craft(&craft) {}
    void Simulate(float dt) override;

private:
    Craft* m_craft;
};

// Makes the controller and impulse interface of a craft's physics type;
// impulse is left null for stations and crafts without physics.
class ImpulseInterface;
ControlInterface* CreateControlInterface(Craft& craft, ImpulseInterface*& impulse);

// Angle wraps; non-finite values come back as they are, and values far out
// of range are reduced with the deterministic fmod first, so the loops end.
double WrapAngleTwoPi(double a);
double WrapAnglePi(double a);

// The mission's warp switch (the scripting flag "AllowWarp"): true when a
// game opens, until a mission clears it.
extern bool g_missionAllowWarp;
