// The 4x3 transform: rows 0..2 are the rotation (the local right, up and
// forward axes in the parent frame), row 3 the position. Points are row
// vectors: p maps to p.x row0 + p.y row1 + p.z row2 + row3, and "a then b" is
// the product a b. Angles are radians; sines and cosines are rounded to float
// before use, and come from the deterministic math module.
#pragma once

#include "core/Quaternion.h"
#include "core/Vector3.h"

class Matrix34 {
public:
    float m[4][3];

    constexpr Matrix34() : m{} {}
    constexpr Matrix34(const Vector3& right, const Vector3& up, const Vector3& forward,
                       const Vector3& position)
        : m{{right.x, right.y, right.z},
            {up.x, up.y, up.z},
            {forward.x, forward.y, forward.z},
            {position.x, position.y, position.z}} {}

    Vector3 GetRow(int r) const { return {m[r][0], m[r][1], m[r][2]}; }
    void SetRow(int r, const Vector3& v) {
        m[r][0] = v.x;
        m[r][1] = v.y;
        m[r][2] = v.z;
    }

    // out = a then b. out must not be a or b.
    static void Multiply(Matrix34& out, const Matrix34& a, const Matrix34& b);
    // The same through a temporary, so out may be a or b.
    static void MultiplyCopy(Matrix34& out, const Matrix34& a, const Matrix34& b);
    static void TransformPoint(Vector3& out, const Vector3& p, const Matrix34& m);
    // Local to parent direction.
    static void RotateVector(Vector3& out, const Matrix34& m, const Vector3& v);
    // Parent to local direction (the transpose).
    static void InverseRotateVector(Vector3& out, const Matrix34& m, const Vector3& v);
    static void InverseTransformPoint(Vector3& out, const Matrix34& m, const Vector3& p);
    // The exact inverse of QuaternionToMatrix34.
    static void ToQuaternion(const Matrix34& m, Quaternion& out);
};
static_assert(sizeof(Matrix34) == 48, "Matrix34 is twelve floats in files");

inline constexpr Matrix34 Matrix34Identity{Vector3(1.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f),
                                           Vector3(0.0f, 0.0f, 1.0f), Vector3(0.0f, 0.0f, 0.0f)};

// Inverse of a rotation-plus-translation matrix (rotation transposed).
void Matrix34InverseOrthonormal(Matrix34& out, const Matrix34& m);
// Every element within 0.001 (inclusive).
bool Matrix34NearlyEqual(const Matrix34& a, const Matrix34& b);
// Rows 0..2 have lengths within 0.01 of 1 (orthogonality is not tested).
bool Matrix34HasUnitRows(const Matrix34& m);
// Determinant of three rows; a term whose leading element is exactly 0 is skipped.
float Matrix34Determinant3x3(const Vector3& r0, const Vector3& r1, const Vector3& r2);
// TransformPoint for count points; dst and src must not overlap.
void Matrix34TransformPoints(Vector3* dst, const Vector3* src, int count, const Matrix34& m);

Matrix34 Matrix34RotationX(float angle);
Matrix34 Matrix34RotationY(float angle);
Matrix34 Matrix34RotationZ(float angle);
// Pitch x about X, yaw y about Y, roll z about Z, applied roll, pitch, yaw.
// Writes the nine rotation elements only; the position is left as it was.
void Matrix34SetRotationEuler(Matrix34& out, float x, float y, float z);
void Matrix34SetRotationEulerTranslation(Matrix34& out, float x, float y, float z, float tx, float ty,
                                         float tz);
// Roll 0, position (0, 0, 0).
void Matrix34SetRotationPitchYaw(Matrix34& out, float x, float y);
// out = R(angles) then m; out may be m.
void Matrix34PreRotateEuler(Matrix34& out, const Matrix34& m, const Vector3& angles);
void Matrix34PreRotateEulerScaled(Matrix34& out, const Matrix34& m, const Vector3& angles, float factor);
// Pitch, yaw and roll of a rotation; at the gimbal poles roll is 0 and the
// whole turn goes into yaw.
void Matrix34GetEulerAngles(const Matrix34& m, float& x, float& y, float& z);
// Frame at position looking along direction (a zero direction looks along +X).
void Matrix34LookDirection(Matrix34& out, const Vector3& position, const Vector3& direction);
// Frame whose Y axis is up and whose Z axis is forward made perpendicular to it.
void Matrix34FromUpForward(Matrix34& out, const Vector3& up, const Vector3& forward);
// Rotation turning +Z onto (a, b, c); identity when (a, b) is nearly zero.
void Matrix34RotationToDirection(Matrix34& out, float a, float b, float c);
// Rotation by angle about the axis (ax, ay, az), which is not normalised.
void Matrix34RotationAxisAngle(Matrix34& out, float angle, float ax, float ay, float az);
void QuaternionToMatrix34(Matrix34& out, const Quaternion& q);
