// The path a docking queue leads a craft along: the cubic
// B(t) = c0 + c1 t + c2 t^2 + c3 t^3 and where on it the craft is. The craft
// owns it while a queue leads it; the queues build and advance it.
// Threads: main thread. State: simulation state.
#pragma once

#include <cmath>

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
    // B'(s).
    Vector3 Velocity(float s) const {
        const double u = s;
        return {float(c[1].x + u * (2.0 * c[2].x + u * 3.0 * c[3].x)),
                float(c[1].y + u * (2.0 * c[2].y + u * 3.0 * c[3].y)),
                float(c[1].z + u * (2.0 * c[2].z + u * 3.0 * c[3].z))};
    }
    // |B' x B''| / |B'|^3 at s, worked wholly in double: with float
    // derivatives in between, the optimised build kept some of them unrounded
    // and the builds parted.
    double Curvature(float s, double& speed) const {
        const double u = s;
        double v[3], a[3];
        for (int i = 0; i < 3; ++i) {
            const double c1 = Component(c[1], i), c2 = Component(c[2], i), c3 = Component(c[3], i);
            v[i] = c1 + u * (2.0 * c2 + u * 3.0 * c3);
            a[i] = 2.0 * c2 + u * 6.0 * c3;
        }
        speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        const double x = v[1] * a[2] - v[2] * a[1], y = v[2] * a[0] - v[0] * a[2],
                     z = v[0] * a[1] - v[1] * a[0];
        return std::sqrt(x * x + y * y + z * z) / (speed * speed * speed);
    }
    static double Component(const Vector3& p, int i) { return i == 0 ? p.x : i == 1 ? p.y : p.z; }
};
