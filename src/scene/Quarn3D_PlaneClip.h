// Clipping by planes. For now the segment clipper in homogeneous
// coordinates that the camera's 3D lines use.
// Threads: any; no state between calls. State: presentation only.
#pragma once

#include <cstdint>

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
