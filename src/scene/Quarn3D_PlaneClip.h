// Clipping by planes: triangle meshes split by a convex set of double
// planes or routed through a plane BSP (hull fracturing and hull holes), and
// the segment clipper in homogeneous coordinates that the camera's 3D lines
// use. Deterministic; draws no random numbers.
// Threads: any; no state between calls. The caller keeps the source
// unchanged and the destinations unused meanwhile. State: presentation only.
#pragma once

#include <cstdint>
#include <vector>

class Quarn3D_SimpleMesh;
class Quarn3D_PlaneBSP;

// A plane of four doubles; a point p is inside when a*p.x + b*p.y + c*p.z + d
// <= 0.
struct Quarn3D_PlaneD {
    double a = 0.0, b = 0.0, c = 0.0, d = 0.0;
};

// Signed plane references: r >= 0 is plane r of the array, r < 0 is plane ~r
// with all four coefficients negated.
Quarn3D_PlaneD Quarn3D_ResolvePlane(const std::vector<Quarn3D_PlaneD>& planes, int32_t reference);

// An axis-aligned box: min x, y, z then max x, y, z.
struct Quarn3D_ClipBox {
    float v[6];
};

// Appends the part of source inside every referenced plane to inside and the
// rest to outside (either may be null: that part is dropped). Each
// destination has at least source's face groups, in order. With weld set, a
// destination of more than 32000 positions is welded afterwards. With a box,
// a triangle with no corner in it is outside unclipped.
void Quarn3D_ClipMeshByPlanes(const Quarn3D_SimpleMesh& source, const std::vector<Quarn3D_PlaneD>& planes,
                              const std::vector<int32_t>& planeList, Quarn3D_SimpleMesh* inside,
                              Quarn3D_SimpleMesh* outside, bool weld, const Quarn3D_ClipBox* box);
// Routes source through the BSP from node: what lies in its solid cells goes
// to inside, the rest to outside.
void Quarn3D_ClipMeshByBSPNode(const Quarn3D_SimpleMesh& source, const Quarn3D_PlaneBSP& bsp,
                               Quarn3D_SimpleMesh* inside, Quarn3D_SimpleMesh* outside, int32_t node,
                               bool weld, const Quarn3D_ClipBox* box);
void Quarn3D_ClipMeshByBSP(const Quarn3D_SimpleMesh& source, const Quarn3D_PlaneBSP& bsp,
                           Quarn3D_SimpleMesh* inside, Quarn3D_SimpleMesh* outside, bool weld,
                           const Quarn3D_ClipBox* box);

struct Quarn3D_HomogeneousPoint {
    float x, y, z, w;
};

// Clip planes of the outcode bits: 1 x >= 0, 2 x <= w, 4 y >= 0, 8 y <= w,
// 16 z >= 0, 32 z <= w.
enum : uint32_t {
    QUARN3D_CLIP_LEFT = 1,
    QUARN3D_CLIP_RIGHT = 2,
    QUARN3D_CLIP_TOP = 4,
    QUARN3D_CLIP_BOTTOM = 8,
    QUARN3D_CLIP_NEAR = 16,
    QUARN3D_CLIP_FAR = 32,
};

// Clips the segment in buffers[current] against the planes of the bits,
// taken in the order 1, 2, 4, 8, 16, 32, the two buffers used in turn;
// current follows the buffer that holds the result. 0 when the segment was
// rejected, 2 when a (possibly shortened) segment is in buffers[current].
int Quarn3D_ClipSegmentHomogeneous(Quarn3D_HomogeneousPoint buffers[2][2], int& current, uint32_t bits);
