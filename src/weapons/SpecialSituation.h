// The picture of the fight around one craft that the special weapons' two
// ratings read: counts, shield and attack totals of the crafts near it on
// either side, the nearest hostile, the strongest-shield target and the
// hostile centroid. The tactical AI's combat situation fills it in its walk
// of the crafts near; a rating may set the aim point and raise its flag to
// ask for a point-aimed shot.
// Threads: main thread. State: simulation state (rebuilt by the AI).
#pragma once

#include <cstdint>

#include "core/Vector3.h"
#include "object/Entity.h"

class GameObject;

struct SpecialSituation {
    // The rating craft.
    GameObject* craft = nullptr;
    int32_t friendlyCount = 0;
    int32_t hostileCount = 0;
    // The rating craft's own shield strength is in the friendly total.
    float friendlyShieldTotal = 0.0f;
    float hostileShieldTotal = 0.0f;
    float friendlyAttackTotal = 0.0f;
    float hostileAttackTotal = 0.0f;
    float nearestHostileDistance = 1e30f;
    EntityHandle nearestHostile = 0;
    EntityHandle strongestShieldTarget = 0;
    Vector3 hostileCentroid{0.0f, 0.0f, 0.0f};
    Vector3 specialAimPoint{0.0f, 0.0f, 0.0f};
    bool specialAimSet = false;

    // Empties the totals for a new walk (the craft stays).
    void Clear() {
        GameObject* keep = craft;
        *this = SpecialSituation();
        craft = keep;
    }
};

// A quotient of two totals that is never NaN: 0 over 0 is 0, anything
// else over 0 the largest float.
float SafeRatio(float numerator, float denominator);
