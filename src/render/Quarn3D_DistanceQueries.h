// Exact squared distances between points, segments and triangles, for the
// scene's swept-sphere and sphere tests against mesh triangles.
// Segments are P + u D, u in [0, 1]; triangles are B + s E0 + t E1 with
// s, t >= 0 and s + t <= 1.
// Threads: any; pure functions. State: none. Simulation code may read the
// results: only + - * / and sqrt are used, so they repeat bit for bit.
#pragma once

#include "core/Vector3.h"

struct Quarn3D_Segment {
    Vector3 origin;
    Vector3 direction;
};

struct Quarn3D_Triangle {
    Vector3 origin;
    Vector3 edge0;
    Vector3 edge1;
};

float Quarn3D_PointTriangleSqrDistance(float x, float y, float z, const Quarn3D_Triangle& triangle, float* s,
                                       float* t);
float Quarn3D_SegmentSegmentSqrDistance(const Quarn3D_Segment& segment0, const Quarn3D_Segment& segment1,
                                        float* u0, float* u1);
float Quarn3D_SegmentTriangleSqrDistance(const Quarn3D_Segment& segment, const Quarn3D_Triangle& triangle,
                                         float* u, float* s, float* t);
