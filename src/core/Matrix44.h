// Plain 4x4 float matrix (row-vector convention, translation in the last
// row), the form the device and effects take world matrices in.
#pragma once

#include "core/Matrix34.h"

struct Matrix44 {
    float m[4][4] = {};
};
static_assert(sizeof(Matrix44) == 64, "Matrix44 is sixteen floats");

// The device's 4 x 4 form: rows (m row 0, 0), (m row 1, 0), (m row 2, 0),
// (m position, 1).
void Matrix34ToD3DMatrix(Matrix44& out, const Matrix34& m);
// out = a times b (b taken as its 4x4 form); out may be a.
void Matrix44MultiplyMatrix34(Matrix44& out, const Matrix44& a, const Matrix34& b);
// out = a times b; out may be a or b.
void Matrix44Multiply(Matrix44& out, const Matrix44& a, const Matrix44& b);
// (p, 1) times m: the four homogeneous components.
void Matrix44TransformPoint(float out[4], const Vector3& p, const Matrix44& m);
