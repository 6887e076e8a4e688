// Rotation quaternion (x, y, z, w) and interpolation between two of them.
#pragma once

struct Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
};
static_assert(sizeof(Quaternion) == 16, "Quaternion is four floats in files");

// Spherical interpolation from q0 (t = 0) towards q1 (t = 1). q1 is not
// flipped to the near hemisphere, and a result shorter than 1 - 1e-6 is
// rescaled to length 0.9999, as the animation data expects.
void QuaternionSlerp(Quaternion& out, const Quaternion& q0, const Quaternion& q1, float t);

// Spherical interpolation of unit quaternions from q0 (t = 0) towards q1
// (t = 1) with the weights sin((1 - t) a) / sin a and sin(t a) / sin a,
// a = acos(dot). Linear weights when 1 - dot <= 1e-6; when 1 + dot <= 1e-6
// the path turns through the quaternion perpendicular to q0. No hemisphere
// flip and no rescale: the caller picks the arc.
void QuaternionSlerpUnit(Quaternion& out, const Quaternion& q0, const Quaternion& q1, float t);
