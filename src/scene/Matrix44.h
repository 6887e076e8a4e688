// Plain 4x4 float matrix (row-vector convention, translation in the last
// row), the form the device and effects take world matrices in.
#pragma once

#include "scene/Matrix34.h"

struct Matrix44 {
    float m[4][4] = {};
};
static_assert(sizeof(Matrix44) == 64, "Matrix44 is sixteen floats");

// Rotation rows with fourth element 0, the position row with fourth element 1.
Matrix44 Matrix34ToMatrix44(const Matrix34& m);
// out = a times b (b taken as its 4x4 form); out may be a.
void Matrix44MultiplyMatrix34(Matrix44& out, const Matrix44& a, const Matrix34& b);
// out = a times b; out may be a or b.
void Matrix44Multiply(Matrix44& out, const Matrix44& a, const Matrix44& b);
// (p, 1) times m: the four homogeneous components.
void Matrix44TransformPoint(float out[4], const Vector3& p, const Matrix44& m);
