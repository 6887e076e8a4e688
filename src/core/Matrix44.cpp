/*
 * Products and point transforms for row vectors. Each computed element is summed in double and
 * rounded to float once, at the end, which loses less than float sums would. Both products build
 * into a local and copy it out last, because later elements still read inputs that the output may
 * alias.
 */
#include "core/Matrix44.h"

void Matrix34ToD3DMatrix(Matrix44& out, const Matrix34& m) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) out.m[i][j] = m.m[i][j];
        out.m[i][3] = i == 3 ? 1.0f : 0.0f;
    }
}

void Matrix44MultiplyMatrix34(Matrix44& out, const Matrix44& a, const Matrix34& b) {
    Matrix44 r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            r.m[i][j] = float(double(a.m[i][0]) * b.m[0][j] + double(a.m[i][1]) * b.m[1][j] +
                              double(a.m[i][2]) * b.m[2][j] + double(a.m[i][3]) * b.m[3][j]);
        }
        // The last column of b's 4x4 form is (0, 0, 0, 1), so a's fourth column comes through
        // unchanged.
        r.m[i][3] = a.m[i][3];
    }
    out = r;
}

void Matrix44Multiply(Matrix44& out, const Matrix44& a, const Matrix44& b) {
    Matrix44 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = float(double(a.m[i][0]) * b.m[0][j] + double(a.m[i][1]) * b.m[1][j] +
                              double(a.m[i][2]) * b.m[2][j] + double(a.m[i][3]) * b.m[3][j]);
    out = r;
}

void Matrix44TransformPoint(float out[4], const Vector3& p, const Matrix44& m) {
    for (int j = 0; j < 4; ++j)
        out[j] =
            float(double(p.x) * m.m[0][j] + double(p.y) * m.m[1][j] + double(p.z) * m.m[2][j] + m.m[3][j]);
}
