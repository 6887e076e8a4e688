/*
 * Builds, combines, inverts and decomposes 4x3 transforms whose points are row vectors. Arithmetic
 * runs in double and is rounded to float on storing. The Euler setters share one helper that fills
 * the rotation rows and leaves row 3 to its caller, while the axis-angle path goes through a
 * quaternion. The inverse functions use the transpose in place of a general inverse, so they need
 * rows 0..2 to be unit length and mutually perpendicular.
 */
#include "core/Matrix34.h"

#include <cmath>

#include "core/LDetMath.h"

namespace {

// A product of two floats is exact in double, so only the additions can round here.
inline double Dot(const Vector3& a, const Vector3& b) {
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

// Takes both values from LDetMath; std::sin and std::cos may differ in the last bits between math
// libraries.
struct SinCos {
    float s;
    float c;
    explicit SinCos(double angle) : s(float(LDetMath::Sin(angle))), c(float(LDetMath::Cos(angle))) {}
};

// The nine rotation elements of the Euler rotation (roll, then pitch, then yaw).
void EulerRotation(Matrix34& out, float x, float y, float z) {
    const SinCos px(x), py(y), pz(z);
    const double sx = px.s, cx = px.c, sy = py.s, cy = py.c, sz = pz.s, cz = pz.c;
    // These are the elements of RotationZ(z) RotationX(x) RotationY(y) multiplied out. With x = z
    // = 0 and y a quarter turn, row 2 becomes (1, 0, 0): forward swings from +Z to +X. Row 3 is
    // not touched, so a caller that needs a known position must set it.
    out.m[0][0] = float(cy * cz + sx * sy * sz);
    out.m[0][1] = float(sz * cx);
    out.m[0][2] = float(sz * sx * cy - cz * sy);
    out.m[1][0] = float(sy * cz * sx - cy * sz);
    out.m[1][1] = float(cz * cx);
    out.m[1][2] = float(cy * cz * sx + sy * sz);
    out.m[2][0] = float(sy * cx);
    out.m[2][1] = float(-sx);
    out.m[2][2] = float(cy * cx);
}

}  // namespace

// Elements are stored while later ones are still being computed. If out were a, writing column 0
// of a row would spoil the input for columns 1 and 2 of the same row.
void Matrix34::Multiply(Matrix34& out, const Matrix34& a, const Matrix34& b) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            double v =
                double(a.m[r][0]) * b.m[0][c] + double(a.m[r][1]) * b.m[1][c] + double(a.m[r][2]) * b.m[2][c];
            // Rows 0..2 are directions and take no translation; only a's position row picks up b's
            // position.
            if (r == 3) v += b.m[3][c];
            out.m[r][c] = float(v);
        }
    }
}

void Matrix34::MultiplyCopy(Matrix34& out, const Matrix34& a, const Matrix34& b) {
    Matrix34 t;
    Multiply(t, a, b);
    out = t;
}

// The result is collected in r, so out may be the same object as p.
void Matrix34::TransformPoint(Vector3& out, const Vector3& p, const Matrix34& m) {
    Vector3 r;
    r.x = float(double(p.x) * m.m[0][0] + double(p.y) * m.m[1][0] + double(p.z) * m.m[2][0] + m.m[3][0]);
    r.y = float(double(p.x) * m.m[0][1] + double(p.y) * m.m[1][1] + double(p.z) * m.m[2][1] + m.m[3][1]);
    r.z = float(double(p.x) * m.m[0][2] + double(p.y) * m.m[1][2] + double(p.z) * m.m[2][2] + m.m[3][2]);
    out = r;
}

void Matrix34::RotateVector(Vector3& out, const Matrix34& m, const Vector3& v) {
    Vector3 r;
    r.x = float(double(v.x) * m.m[0][0] + double(v.y) * m.m[1][0] + double(v.z) * m.m[2][0]);
    r.y = float(double(v.x) * m.m[0][1] + double(v.y) * m.m[1][1] + double(v.z) * m.m[2][1]);
    r.z = float(double(v.x) * m.m[0][2] + double(v.y) * m.m[1][2] + double(v.z) * m.m[2][2]);
    out = r;
}

// A dot product with each row multiplies by the transpose. With scaled rows this does not undo
// RotateVector: if the rows are twice unit length, (1, 0, 0) goes out as (2, 0, 0) and comes back
// as (4, 0, 0).
void Matrix34::InverseRotateVector(Vector3& out, const Matrix34& m, const Vector3& v) {
    const Vector3 r(float(Dot(v, m.GetRow(0))), float(Dot(v, m.GetRow(1))), float(Dot(v, m.GetRow(2))));
    out = r;
}

// The position must come off before the rotation is undone, the reverse of TransformPoint's order.
void Matrix34::InverseTransformPoint(Vector3& out, const Matrix34& m, const Vector3& p) {
    InverseRotateVector(out, m, p - m.GetRow(3));
}

void Matrix34::ToQuaternion(const Matrix34& m, Quaternion& out) {
    const double trace = double(m.m[1][1]) + m.m[0][0] + m.m[2][2];
    // For a unit quaternion the trace is 4w² - 1, so s is 2w and k is 1 / (4w). Each difference of
    // mirrored elements is 4w times one component, which k reduces to that component.
    if (trace > 0.0) {
        const double s = std::sqrt(trace + 1.0);
        const double k = 0.5 / s;
        out.w = float(0.5 * s);
        out.x = float((double(m.m[2][1]) - m.m[1][2]) * k);
        out.y = float((double(m.m[0][2]) - m.m[2][0]) * k);
        out.z = float((double(m.m[1][0]) - m.m[0][1]) * k);
        return;
    }
    // Here |w| is at most 0.5 and may be zero, so the largest diagonal element selects the largest
    // of x, y and z as divisor instead. A half turn about Z has the diagonal (-1, -1, 1): i is 2,
    // s is 2, and the result is z = 1, w = 0.
    int i = 0;
    if (m.m[1][1] > m.m[0][0]) i = 1;
    if (m.m[2][2] > m.m[i][i]) i = 2;
    // j and k follow i cyclically, which keeps the sign of the w difference right for each choice
    // of i.
    const int j = (i + 1) % 3;
    const int k = (j + 1) % 3;
    const double s = std::sqrt(double(m.m[i][i]) + 1.0 - m.m[j][j] - m.m[k][k]);
    const double h = 0.5 / s;
    float q[3];
    q[i] = float(0.5 * s);
    out.w = float((double(m.m[k][j]) - m.m[j][k]) * h);
    q[j] = float((double(m.m[i][j]) + m.m[j][i]) * h);
    q[k] = float((double(m.m[i][k]) + m.m[k][i]) * h);
    out.x = q[0];
    out.y = q[1];
    out.z = q[2];
}

// The new position is the old one negated and expressed in the old local axes. Building in r lets
// out be m, whose rows are still read after the transpose.
void Matrix34InverseOrthonormal(Matrix34& out, const Matrix34& m) {
    Matrix34 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = m.m[j][i];
    const Vector3 p = m.GetRow(3);
    r.SetRow(3,
             Vector3(float(-Dot(p, m.GetRow(0))), float(-Dot(p, m.GetRow(1))), float(-Dot(p, m.GetRow(2)))));
    out = r;
}

bool Matrix34NearlyEqual(const Matrix34& a, const Matrix34& b) {
    constexpr double kTolerance = 0.001f;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            const double av = a.m[r][c];
            const double bv = b.m[r][c];
            // Written as a negated range test so that a NaN in either matrix counts as unequal.
            if (!(av - kTolerance <= bv && bv <= av + kTolerance)) return false;
        }
    }
    return true;
}

bool Matrix34HasUnitRows(const Matrix34& m) {
    constexpr double kTolerance = 0.01f;
    for (int r = 0; r < 3; ++r) {
        // The negated comparison also rejects a NaN length. Row 3 is left out because a position
        // may have any length.
        if (!(std::fabs(m.GetRow(r).Length() - 1.0) <= kTolerance)) return false;
    }
    return true;
}

// Expands along the x column. Skipping a zero factor also keeps 0 times infinity from turning the
// sum into NaN. The unit axes in order give 1, and swapping two of them gives -1.
float Matrix34Determinant3x3(const Vector3& r0, const Vector3& r1, const Vector3& r2) {
    double det = 0.0;
    if (r0.x != 0.0f) det += double(r0.x) * (double(r1.y) * r2.z - double(r1.z) * r2.y);
    if (r1.x != 0.0f) det -= double(r1.x) * (double(r0.y) * r2.z - double(r0.z) * r2.y);
    if (r2.x != 0.0f) det += double(r2.x) * (double(r0.y) * r1.z - double(r0.z) * r1.y);
    return float(det);
}

// Points are written one by one, so a dst shifted into src could overwrite points not yet read. A
// count of zero or less does nothing.
void Matrix34TransformPoints(Vector3* dst, const Vector3* src, int count, const Matrix34& m) {
    for (int i = 0; i < count; ++i) Matrix34::TransformPoint(dst[i], src[i], m);
}

// A positive quarter turn takes +Y to +Z; in RotationY it takes +Z to +X, and in RotationZ +X to
// +Y.
Matrix34 Matrix34RotationX(float angle) {
    const SinCos a(angle);
    return Matrix34(Vector3(1.0f, 0.0f, 0.0f), Vector3(0.0f, a.c, a.s), Vector3(0.0f, -a.s, a.c),
                    Vector3Zero);
}

Matrix34 Matrix34RotationY(float angle) {
    const SinCos a(angle);
    return Matrix34(Vector3(a.c, 0.0f, -a.s), Vector3(0.0f, 1.0f, 0.0f), Vector3(a.s, 0.0f, a.c),
                    Vector3Zero);
}

Matrix34 Matrix34RotationZ(float angle) {
    const SinCos a(angle);
    return Matrix34(Vector3(a.c, a.s, 0.0f), Vector3(-a.s, a.c, 0.0f), Vector3(0.0f, 0.0f, 1.0f),
                    Vector3Zero);
}

void Matrix34SetRotationEuler(Matrix34& out, float x, float y, float z) { EulerRotation(out, x, y, z); }

void Matrix34SetRotationEulerTranslation(Matrix34& out, float x, float y, float z, float tx, float ty,
                                         float tz) {
    EulerRotation(out, x, y, z);
    out.SetRow(3, Vector3(tx, ty, tz));
}

void Matrix34SetRotationPitchYaw(Matrix34& out, float x, float y) {
    EulerRotation(out, x, y, 0.0f);
    // EulerRotation leaves row 3 alone, so without this an old position in out would survive.
    out.SetRow(3, Vector3Zero);
}

void Matrix34PreRotateEuler(Matrix34& out, const Matrix34& m, const Vector3& angles) {
    Matrix34 r;
    EulerRotation(r, angles.x, angles.y, angles.z);
    // r starts with a zero position, so the product keeps m's position and the turn happens about
    // m's own origin, in its local axes.
    Matrix34::MultiplyCopy(out, r, m);
}

// Scales the angles, not the finished matrix, so the result stays a rotation: a yaw of 1 with
// factor 0.5 turns by half a radian.
void Matrix34PreRotateEulerScaled(Matrix34& out, const Matrix34& m, const Vector3& angles, float factor) {
    Matrix34PreRotateEuler(out, m, Vector3(angles.x * factor, angles.y * factor, angles.z * factor));
}

void Matrix34GetEulerAngles(const Matrix34& m, float& x, float& y, float& z) {
    constexpr float kHalfPi = 1.57079632679489661923f;
    const float s = -m.m[2][1];
    // Within about 0.8 degrees of straight up or down, cos(x) is nearly zero and the elements used
    // below for yaw and roll vanish with it. Only a combined turn can be recovered: at x = +pi/2,
    // yaw 0.5 and roll 0.2 come back as yaw 0.3, roll 0; at -pi/2 the two add up to 0.7.
    if (std::fabs(s) >= 0.9999f) {
        z = 0.0f;
        y = float(LDetMath::Atan2(-m.m[0][2], m.m[0][0]));
        x = s < 0.0f ? -kHalfPi : kHalfPi;
        return;
    }
    x = float(LDetMath::Asin(s));
    // Both arguments carry the factor cos(x), which is positive here and cancels in the quotient;
    // the same holds for roll.
    y = float(LDetMath::Atan2(m.m[2][0], m.m[2][2]));
    z = float(LDetMath::Atan2(m.m[0][1], m.m[1][1]));
}

void Matrix34LookDirection(Matrix34& out, const Vector3& position, const Vector3& direction) {
    const Vector3 f = Vector3SafeNormalize(direction, 1e-7f);
    Vector3 r(1.0f, 0.0f, 0.0f);
    // The right axis is horizontal and perpendicular to f. When f is within about 8 degrees of
    // vertical its horizontal part is too short to give a steady heading, so +X stays the right
    // axis.
    if (!(double(f.x) * f.x + double(f.z) * f.z < 0.02f)) r = Vector3Normalized(Vector3(f.z, 0.0f, -f.x));
    out = Matrix34(r, Vector3Cross(f, r), f, position);
}

// up keeps its direction and forward gives way. The two must not be parallel, since their cross
// product would be zero and leave no direction for the X axis.
void Matrix34FromUpForward(Matrix34& out, const Vector3& up, const Vector3& forward) {
    const Vector3 u = Vector3Normalized(up);
    const Vector3 x = Vector3Normalized(Vector3Cross(u, forward));
    out = Matrix34(x, u, Vector3Cross(x, u), Vector3Zero);
}

void Matrix34RotationToDirection(Matrix34& out, float a, float b, float c) {
    const double fd = std::sqrt(double(a) * a + double(b) * b);
    // The turning axis comes from dividing by this length, so a nearly zero one has to leave
    // first; c is not consulted.
    if (fd < 0.00001f) {
        out = Matrix34Identity;
        return;
    }
    const float f = float(fd);
    const double k = 1.0 / std::sqrt(double(f) * f + double(c) * c);
    // g and s are the cosine and sine of the angle from +Z, and (ex, ey, 0) is the unit axis,
    // perpendicular to (a, b). For (3, 0, 4), g is 0.8, s is 0.6 and the axis is +Y, so row 2
    // becomes (0.6, 0, 0.8), the normalised direction.
    const double g = c * k;
    const double s = float(f * k);
    const double ex = float(-b / double(f));
    const double ey = a / double(f);
    const double omg = 1.0 - g;
    out.m[0][0] = float(g + ex * ex * omg);
    out.m[0][1] = float(ex * ey * omg);
    out.m[0][2] = float(-ey * s);
    out.m[1][0] = float(ex * ey * omg);
    out.m[1][1] = float(g + ey * ey * omg);
    out.m[1][2] = float(ex * s);
    out.m[2][0] = float(ey * s);
    out.m[2][1] = float(-ex * s);
    out.m[2][2] = float(g);
    out.SetRow(3, Vector3Zero);
}

// An axis that is not unit length gives a quaternion that is not unit either, and so rows that are
// not a pure rotation. A zero axis yields the identity.
void Matrix34RotationAxisAngle(Matrix34& out, float angle, float ax, float ay, float az) {
    const SinCos h(double(angle) * 0.5);
    QuaternionToMatrix34(out, Quaternion(h.s * ax, h.s * ay, h.s * az, h.c));
}

// Expects a unit quaternion, as nothing here divides by its length. The signs of the w terms pair
// with the differences in ToQuaternion and must change together with them. For (sin h, 0, 0, cos
// h), m[1][2] is -sin 2h, the opposite sign to Matrix34RotationX(2h).
void QuaternionToMatrix34(Matrix34& out, const Quaternion& q) {
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    const double xx = 2.0 * x * x, yy = 2.0 * y * y, zz = 2.0 * z * z;
    const double xy = 2.0 * x * y, xz = 2.0 * x * z, yz = 2.0 * y * z;
    const double wx = 2.0 * w * x, wy = 2.0 * w * y, wz = 2.0 * w * z;
    out.m[0][0] = float(1.0 - yy - zz);
    out.m[0][1] = float(xy - wz);
    out.m[0][2] = float(xz + wy);
    out.m[1][0] = float(xy + wz);
    out.m[1][1] = float(1.0 - xx - zz);
    out.m[1][2] = float(yz - wx);
    out.m[2][0] = float(xz - wy);
    out.m[2][1] = float(yz + wx);
    out.m[2][2] = float(1.0 - xx - yy);
    out.SetRow(3, Vector3Zero);
}
