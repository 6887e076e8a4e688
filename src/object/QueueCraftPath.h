// The path a docking queue leads a craft along: the cubic
// B(t) = c0 + c1 t + c2 t^2 + c3 t^3 and where on it the craft is. The craft
// owns it while a queue leads it; the queues build and advance it.
// Threads: main thread. State: simulation state.
#pragma once

#include "core/Vector3.h"

struct QueueCraftPath {
    Vector3 c[4];
    float t = 0.0f;

    Vector3 At(float s) const {
        const double u = s;
        return {float(c[0].x + u * (c[1].x + u * (c[2].x + u * double(c[3].x)))),
                float(c[0].y + u * (c[1].y + u * (c[2].y + u * double(c[3].y)))),
                float(c[0].z + u * (c[1].z + u * (c[2].z + u * double(c[3].z))))};
    }
    // B'(s) and B''(s).
    Vector3 Velocity(float s) const {
        const double u = s;
        return {float(c[1].x + u * (2.0 * c[2].x + u * 3.0 * c[3].x)),
                float(c[1].y + u * (2.0 * c[2].y + u * 3.0 * c[3].y)),
                float(c[1].z + u * (2.0 * c[2].z + u * 3.0 * c[3].z))};
    }
    Vector3 Acceleration(float s) const {
        const double u = s;
        return {float(2.0 * c[2].x + u * 6.0 * c[3].x), float(2.0 * c[2].y + u * 6.0 * c[3].y),
                float(2.0 * c[2].z + u * 6.0 * c[3].z)};
    }
};
