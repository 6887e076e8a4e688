// RGB colour of three floats, nominally 0..1; laid out like Vector3 and stored
// the same way in model files.
#pragma once

#include "core/Vector3.h"

struct Quarn3D_Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;

    constexpr Quarn3D_Color() = default;
    constexpr Quarn3D_Color(float r_, float g_, float b_) : r(r_), g(g_), b(b_) {}

    // Limits each channel to 0..1 (NaN channels are left as they are).
    Quarn3D_Color& Clamp() {
        r = ClampChannel(r);
        g = ClampChannel(g);
        b = ClampChannel(b);
        return *this;
    }

private:
    static constexpr float ClampChannel(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
};
static_assert(sizeof(Quarn3D_Color) == 12, "Quarn3D_Color is three floats in files");

// The one clamp of a colour to 0..1.
inline Quarn3D_Color& Quarn3D_ClampColor(Quarn3D_Color& colour) { return colour.Clamp(); }

// A colour kept as a vector (team and render colours).
inline Quarn3D_Color Quarn3D_ColorOf(const Vector3& v) { return Quarn3D_Color{v.x, v.y, v.z}; }
