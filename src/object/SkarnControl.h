// The skarn ships' flight model: a velocity servo that flies in any
// direction, and a torque-limited attitude servo that turns the body to a
// desired yaw, the travel direction turned by a multiple of a quarter turn.
// It also carries the ships' smoke trails.
// Threads: main thread only. State: simulation state; the trails are
// presentation.
#pragma once

#include <vector>

#include "object/HoverCraftControlBase.h"
#include "object/PhysicsParameterSet.h"

class SkarnControl : public HoverCraftControlBase, public SkarnParameterSet {
public:
    SkarnControl(Craft& craft, const SkarnParameterSet& set);
    ~SkarnControl() override;

    void ClearGoals() override;
    float GetMaxSpeed() const override { return GetTopSpeed(); }
    float GetTopSpeed() const override { return maxShipSpeed; }
    float GetArrivalDistanceSquared() const override { return 22500.0f; }
    void SetDesiredDirection(const Vector3&) override {}
    void SetDesiredVelocity(const Vector3& v, float speed) override;
    void SetDesiredSpeed(float s) override;
    void GoTo(const ControlGoToStep& step) override;
    void SetDesiredDisplacement(const Vector3&) override {}
    void FacePoint(const Vector3& point) override;
    void RequestFacingSnap() override { m_facingSnapRequested = true; }
    Vector3 GetHeading() const override;
    void SetHeading(const Vector3& position, const Vector3& direction) override;
    bool HasIndependentFacing() const override { return true; }
    void RefreshAttitude() override;
    bool IsFacing(const Vector3& point) const override;
    float Integrate(float dt) override;
    void SetParameters(const PhysicsParameterSet& set) override;
    // The base fields, then "skarnDesiredYaw", "skarnDesiredPitch",
    // "skarnDesiredRelativeFacing".
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;

    float m_desiredRelativeFacing = 0.0f;
    float m_desiredYaw = 0.0f;
    float m_desiredPitch = 0.0f;
    Vector3 m_desiredVelocity;
    // Presentation: the trail emitters (the rendering engine's particles).
    std::vector<void*> m_trails;
    bool m_trailsCreated = true;
    bool m_facingSnapRequested = false;
    bool m_hasDesiredVelocity = false;

private:
    void UpdateTrails();
};
