// Damage marks on a hull mesh: circular spots and streaks along a path over
// the surface, kept as precomputed triangles with volume-texture
// coordinates. Marks live on an instance's own copy of a shared mesh.
// Threads: the shared mesh's lock serialises finding or making copies and
// adding marks. State: presentation only.
#pragma once

#include <vector>

#include "core/Vector3.h"

class Quarn3D_SimpleMesh;

// Slot limits and the spot scale (registered configuration values).
extern int g_iMaxStreaksCount;
extern int g_iMaxSpotCount;
extern float cfg_DAMAGE_DECAL_SCALE;

struct DamageSpot {
    Vector3 centre;
    float radius;  // already scaled by cfg_DAMAGE_DECAL_SCALE
};

// A face's corner positions in mesh space and their volume-texture
// coordinates.
struct DamageMarkTriangle {
    Vector3 p[3];
    float t[3][3];
};

struct DamageStreak {
    float width = 0.0f;
    float timeStamp = 0.0f;  // milliseconds; the smallest is replaced first
    std::vector<Vector3> points;
    std::vector<DamageMarkTriangle> triangles;

    void Rebuild(const Quarn3D_SimpleMesh& mesh);
    void BuildSegment(const Quarn3D_SimpleMesh& mesh, int a, int b);
};
