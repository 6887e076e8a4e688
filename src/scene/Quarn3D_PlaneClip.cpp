#include "scene/Quarn3D_PlaneClip.h"

namespace {

// Signed value of the plane for a point: >= 0 is kept.
double PlaneValue(const Quarn3D_HomogeneousPoint& p, uint32_t bit) {
    switch (bit) {
        case QUARN3D_CLIP_LEFT:
            return p.x;
        case QUARN3D_CLIP_RIGHT:
            return double(p.w) - p.x;
        case QUARN3D_CLIP_TOP:
            return p.y;
        case QUARN3D_CLIP_BOTTOM:
            return double(p.w) - p.y;
        case QUARN3D_CLIP_NEAR:
            return p.z;
        default:
            return double(p.w) - p.z;
    }
}

// The clipped coordinate lands exactly on its plane.
void SnapToPlane(Quarn3D_HomogeneousPoint& p, uint32_t bit) {
    switch (bit) {
        case QUARN3D_CLIP_LEFT:
            p.x = 0.0f;
            break;
        case QUARN3D_CLIP_RIGHT:
            p.x = p.w;
            break;
        case QUARN3D_CLIP_TOP:
            p.y = 0.0f;
            break;
        case QUARN3D_CLIP_BOTTOM:
            p.y = p.w;
            break;
        case QUARN3D_CLIP_NEAR:
            p.z = 0.0f;
            break;
        default:
            p.z = p.w;
            break;
    }
}

}  // namespace

int Quarn3D_ClipSegmentHomogeneous(Quarn3D_HomogeneousPoint buffers[2][2], int& current, uint32_t bits) {
    for (uint32_t bit = 1; bit <= QUARN3D_CLIP_FAR; bit <<= 1) {
        if (!(bits & bit)) continue;
        const Quarn3D_HomogeneousPoint* in = buffers[current];
        Quarn3D_HomogeneousPoint* out = buffers[current ^ 1];
        const double f[2] = {PlaneValue(in[0], bit), PlaneValue(in[1], bit)};
        if (f[0] < 0.0 && f[1] < 0.0) return 0;
        for (int i = 0; i < 2; ++i) {
            const Quarn3D_HomogeneousPoint& p = in[i];
            if (f[i] >= 0.0) {
                out[i] = p;
                continue;
            }
            const Quarn3D_HomogeneousPoint& q = in[i ^ 1];
            const double t = f[i] / (f[i] - f[i ^ 1]);
            out[i] = {float(p.x + t * (double(q.x) - p.x)), float(p.y + t * (double(q.y) - p.y)),
                      float(p.z + t * (double(q.z) - p.z)), float(p.w + t * (double(q.w) - p.w))};
            SnapToPlane(out[i], bit);
        }
        current ^= 1;
    }
    return 2;
}
