// The default flight model: turns the goals set by the behaviour processes
// (heading, speed, a point to arrive at, a displacement) into angular and
// linear velocities and a new transform, with three exact one-axis
// integrators made of segments of constant acceleration. The order of the
// steps and the float stores are part of the lockstep contract.
// Threads: main thread only. State: simulation state.
#pragma once

#include "object/HoverCraftControlBase.h"
#include "object/PhysicsParameterSet.h"

extern int cfg_DIRECT_CONTROL_BANK_DISABLE;
extern float cfg_ACTIVE_ROLL_HACK;
extern float cfg_ACTIVE_ROLL_MAX;
extern float cfg_ROLL_REDUCTION;

// The one-axis integrators. Each advances position p and velocity v over
// time, writes the acceleration of its last segment into acc, and returns
// nothing; a call runs a bounded number of segments, so rounding that keeps
// a target just out of reach ends in a coast, never a hang.
void FlightReachVelocity(float& p, float& v, float& acc, float target, float up, float down, float eps,
                         float time);
void FlightReachPosition(float& p, float& v, float& acc, float target, float a, float d, float vmax,
                         float epsV, float epsP, float time);
void FlightArriveWithSpeed(float& p, float& v, float& acc, float target, float finalSpeed, float a, float d,
                           float vmax, float epsV, float epsP, float time);
// The signed angle about axis n from c (unit, perpendicular to n) to g,
// faded by 1 - (n.g)^4; 0 when g has no part perpendicular to n.
double FlightSignedAngle(const Vector3& n, const Vector3& c, const Vector3& g);

class SmoothControl : public HoverCraftControlBase, public SmoothParameterSet {
public:
    SmoothControl(Craft& craft, const SmoothParameterSet& set);

    void ClearGoals() override;
    void SetAutoLevel(bool on) override { m_autoLevel = on; }
    float GetMaxSpeed() const override;
    float GetTopSpeed() const override { return maxShipSpeed; }
    float GetArrivalDistanceSquared() const override;
    float GetBrakingDistance() const override;
    void AdjustPathStep(ControlPathStep& step) override;
    void SetDesiredDirection(const Vector3& v) override;
    void SetDesiredVelocity(const Vector3& v, float speed) override;
    void SetDesiredSpeed(float s) override;
    void GoTo(const ControlGoToStep& step) override;
    void SetDesiredDisplacement(const Vector3& d) override;
    void FacePoint(const Vector3&) override {}
    void RequestFacingSnap() override {}
    bool IsFacing(const Vector3& point) const override;
    float Integrate(float dt) override;
    void SetParameters(const PhysicsParameterSet& set) override;
    // The base fields, then "AutoLevel".
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    virtual void ArriveAt(const Vector3& point, const Vector3& velocity);

    // Bank assist of a directly controlled craft; returns the new roll.
    float ApplyDirectControlBank(float rollInput, float turnInput, float roll, float dt) const;

    Vector3 m_desiredDirection;
    Vector3 m_arrivalDirection;
    bool m_hasDesiredDirection = false;
    float m_desiredSpeed = 0.0f;
    bool m_hasDesiredSpeed = false;
    Vector3 m_goal;
    int32_t m_speedMode = 0;  // 0 speed, 1 arrive, 2 displacement
    bool m_autoLevel = false;

private:
    // Curve following: targets, lowered rate limits and curvatures.
    void FollowCurve(const Matrix34& M, const Matrix34& T, float f, float& pitchTarget, float& yawTarget,
                     float& maxPitch, float& maxYaw, float curvature[2]) const;
};
