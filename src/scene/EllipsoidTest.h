// Whether two oriented ellipsoids meet. Each is the unit sphere carried into
// the world by a matrix, grown by a common scale; the first also gives its
// inverse (world into its unit space), which callers hold already.
// Threads: any; no state.
#pragma once

#include "core/Matrix34.h"
#include "core/Vector3.h"

struct EllipsoidContact {
    float depth = 0.0f;  // how far into the first, in its unit radii (0..scale)
    Vector3 push;        // world: moves the first out of the second's nearest point
    Vector3 point;       // world: the second's point nearest the first's centre
};

bool EllipsoidsIntersect(const Matrix34& aToWorld, const Matrix34& worldToA, const Matrix34& bToWorld,
                         float scale, EllipsoidContact& contact);
