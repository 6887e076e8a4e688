// The path-arc predictor every craft carries: from the craft's position,
// heading and speed when it was bound to a steering point, the circle that
// leaves along the heading and passes through the point, flown until the
// craft faces the point and then straight toward it. Avoidance steering
// samples two crafts' futures with it.
// Threads: game thread. State: simulation state (rebuilt every cycle from
// the craft and its process, so never saved).
#pragma once

#include <cstdint>
#include <vector>

#include "core/Vector3.h"

class GameObject;

class PathArc {
public:
    static constexpr int32_t kMaxSamples = 100;

    void Reset();
    // A zero point forgets the target; any other sets the arc up from the
    // craft's present position, heading and speed.
    void SetTarget(const GameObject& craft, const Vector3& point);
    // Samples at 0, step, 2 step, ... up to the horizon (at most 100); one
    // sample (the craft as it is) without a target. ups may be null.
    int32_t Predict(const GameObject& craft, float horizon, float step, std::vector<Vector3>& positions,
                    std::vector<Vector3>& forwards, std::vector<Vector3>* ups) const;
    // The arc at time t.
    void Sample(float t, Vector3& position, Vector3& forward, Vector3& up) const;

    Vector3 axis;
    Vector3 start;
    Vector3 forward;
    Vector3 centre;
    float radius = 0.0f;
    float speed = 0.0f;
    bool straight = true;
    Vector3 target;
    bool hasTarget = false;
};
