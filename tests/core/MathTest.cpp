/*
 * Checks the vector, matrix, quaternion, plane and sphere functions against hand-worked results,
 * identities and round trips. The helpers at the top compare vectors and matrices within a
 * tolerance or exactly, and Euler builds the rotations that feed the matrix tests. Points are row
 * vectors, so in a product the left matrix acts first, and row 3 of a Matrix34 holds the position.
 * The last test chains many of these functions on generated input and folds the float bits into
 * one hash, so there the order of the calls is part of the expected value.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "core/Matrix34.h"
#include "core/Matrix44.h"
#include "core/Plane.h"
#include "scene/Quarn3D_Color.h"
#include "core/Quaternion.h"
#include "core/Sphere.h"
#include "core/Vector2.h"
#include "core/Vector3.h"

namespace {

// A float, so that results can be compared with it exactly: the angle and pitch checks below
// expect this rounded value, not the closer double value of pi.
constexpr float kPiF = 3.14159265358979323846f;

::testing::AssertionResult Near(const Vector3& a, const Vector3& b, double tol) {
    // The bound is inclusive, and a NaN in either vector fails because every comparison with NaN
    // is false.
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x
                                         << ", " << b.y << ", " << b.z << ")";
}

::testing::AssertionResult Same(const Vector3& a, const Vector3& b) {
    // Comparing bit patterns also lets two NaNs with the same bits match, which == would refuse.
    if (std::bit_cast<uint32_t>(a.x) == std::bit_cast<uint32_t>(b.x) &&
        std::bit_cast<uint32_t>(a.y) == std::bit_cast<uint32_t>(b.y) &&
        std::bit_cast<uint32_t>(a.z) == std::bit_cast<uint32_t>(b.z))
        return ::testing::AssertionSuccess();
    return Near(a, b, 0.0) << " (not bit-identical)";
}

::testing::AssertionResult Near(const Matrix34& a, const Matrix34& b, double tol) {
    // Row 3 is the position, so one tolerance covers rotation and translation alike. The loop
    // stops at the first row that differs and names it.
    for (int r = 0; r < 4; ++r) {
        ::testing::AssertionResult row = Near(a.GetRow(r), b.GetRow(r), tol);
        if (!row) return row << " in row " << r;
    }
    return ::testing::AssertionSuccess();
}

// Element by element exactly equal (a zero's sign aside).
bool Equal(const Matrix34& a, const Matrix34& b) {
    // Written as !(a == b) so that a NaN in any element makes the matrices unequal.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (!(a.m[r][c] == b.m[r][c])) return false;
    return true;
}

// Angles are in radians: x is pitch, y is yaw and z is roll. Without a position, row 3 is zero.
Matrix34 Euler(float x, float y, float z, const Vector3& pos = Vector3Zero) {
    Matrix34 m;
    Matrix34SetRotationEulerTranslation(m, x, y, z, pos.x, pos.y, pos.z);
    return m;
}

TEST(MathVector3, NormalisingDegenerateVectors) {
    // Vectors that are too short collapse to zero instead of being scaled up. The limit lies
    // between the lengths tried here: 5e-7 gives zero and 2e-6 gives a unit vector.
    EXPECT_TRUE(Same(Vector3Normalized(Vector3(0.0f, 0.0f, 5e-7f)), Vector3Zero));
    EXPECT_TRUE(Same(Vector3Normalized(Vector3(0.0f, 0.0f, 2e-6f)), Vector3(0.0f, 0.0f, 1.0f)));
    // The length counts, not the single components: sqrt(3) * 5e-7 is about 8.7e-7, still short
    // enough to become zero.
    EXPECT_TRUE(Same(Vector3Normalized(Vector3(-5e-7f, 5e-7f, 5e-7f)), Vector3Zero));
    EXPECT_TRUE(Near(Vector3Normalized(Vector3(3.0f, 0.0f, -4.0f)), Vector3(0.6f, 0.0f, -0.8f), 1e-7));

    Vector3 zero;
    // NormalizeVector3 works in place and returns the length from before the scaling, 0 for a zero
    // vector and 5 for (0, -3, 4).
    EXPECT_EQ(NormalizeVector3(zero), 0.0);
    EXPECT_TRUE(Same(zero, Vector3Zero));
    Vector3 v(0.0f, -3.0f, 4.0f);
    EXPECT_EQ(NormalizeVector3(v), 5.0);
    EXPECT_TRUE(Near(v, Vector3(0.0f, -0.6f, 0.8f), 1e-7));

    // The fallback for a vector that is too short is +X, not zero, so the caller gets a unit
    // vector whatever the limit.
    for (float t : {1e-12f, 1e-7f, 1.0f})
        EXPECT_TRUE(Same(Vector3SafeNormalize(Vector3Zero, t), Vector3(1.0f, 0.0f, 0.0f))) << t;
    // The limit is held against the squared length. A length of 0.5 squares to 0.25, which is
    // below 0.3 and gives the +X fallback, but above 0.2 and so is normalised.
    EXPECT_TRUE(Same(Vector3SafeNormalize(Vector3(0.0f, 0.5f, 0.0f), 0.3f), Vector3(1.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(Same(Vector3SafeNormalize(Vector3(0.0f, 0.5f, 0.0f), 0.2f), Vector3(0.0f, 1.0f, 0.0f)));
}

TEST(MathVector3, AnglesDistancesAndCross) {
    struct Row {
        Vector3 a, b;
        double angle;
    };
    // Lengths differ on purpose, since the angle must not depend on them. A zero vector on either
    // side gives angle 0, not NaN.
    const Row rows[] = {
        {{1, 0, 0}, {-2, 0, 0}, double(kPiF)},
        {{1, 0, 0}, {3, 0, 0}, 0.0},
        {{0, 0, 0}, {3, 0, 0}, 0.0},
        {{1, 2, 3}, {0, 0, 0}, 0.0},
        {{1, 0, 0}, {0, 5, 0}, 1.5707963267948966},
        {{1, 0, 0}, {1, 1, 0}, 0.78539816339744831},
        {{0, 0, 2}, {0, -1, -1}, 2.3561944901923448},
    };
    for (const Row& r : rows) EXPECT_NEAR(Vector3AngleBetween(r.a, r.b), r.angle, 1e-6) << r.a.x << r.b.x;
    // Opposite vectors must give exactly the float pi widened to double, which the 1e-6 tolerance
    // above would not tell from the double pi.
    EXPECT_EQ(Vector3AngleBetween({1, 0, 0}, {-2, 0, 0}), double(kPiF));

    // Chosen for whole-number results: 1 + 4 + 4 = 9 gives length 3, and b - a = (3, 4, 0) gives
    // squared distance 25 and distance 5, so exact comparison works.
    const Vector3 a(1.0f, 2.0f, 2.0f), b(4.0f, 6.0f, 2.0f);
    EXPECT_EQ(a.Length(), 3.0);
    EXPECT_EQ(Vector3Length(a), 3.0);
    EXPECT_EQ(Vector3DistanceSquared(a, b), 25.0);
    EXPECT_EQ(a.Distance(b), 5.0);
    EXPECT_EQ(Vector3DistanceGuarded(a, b), 5.0);
    EXPECT_EQ(Vector3DistanceGuarded(a, a), 0.0);
    EXPECT_TRUE(Same(Vector3Cross({1, 0, 0}, {0, 1, 0}), {0, 0, 1}));
    EXPECT_TRUE(Same(Vector3Cross({0, 1, 0}, {1, 0, 0}), {0, 0, -1}));
    EXPECT_TRUE(Same(a.Negate(), {-1, -2, -2}));
    EXPECT_TRUE(Same(Vector3ScalarMultiply(2.0f, a), a * 2.0f));
    EXPECT_TRUE(Same(Vector3(3, 6, 9) / 3.0f, {1, 2, 3}));
    // Adding b and taking a away again leaves b = (4, 6, 2), and halving that gives (2, 3, 1). The
    // values are small integers, so no rounding gets in.
    Vector3 c = a;
    c += b;
    c -= a;
    c *= 0.5f;
    EXPECT_TRUE(Same(c, {2, 3, 1}));
}

TEST(MathMatrix34, EulerRotationsAndTheirInverse) {
    // Single-axis Euler rotations are the axis rotations, bit for bit.
    for (float a : {0.0f, 0.3f, -1.2f, 2.9f}) {
        EXPECT_TRUE(Equal(Euler(a, 0, 0), Matrix34RotationX(a))) << a;
        EXPECT_TRUE(Equal(Euler(0, a, 0), Matrix34RotationY(a))) << a;
        EXPECT_TRUE(Equal(Euler(0, 0, a), Matrix34RotationZ(a))) << a;
    }
    // Roll, then pitch, then yaw.
    Matrix34 zx, zxy;
    // The left factor is applied first, so roll times pitch, then times yaw, builds the same
    // rotation as one Euler call with all three angles.
    Matrix34::Multiply(zx, Matrix34RotationZ(0.7f), Matrix34RotationX(0.3f));
    Matrix34::Multiply(zxy, zx, Matrix34RotationY(-1.2f));
    EXPECT_TRUE(Near(Euler(0.3f, -1.2f, 0.7f), zxy, 1e-6));
    EXPECT_TRUE(Matrix34HasUnitRows(zxy));

    float x, y, z;
    // Away from the pole the three angles come back as they went in, up to rounding.
    Matrix34GetEulerAngles(Euler(0.3f, -1.2f, 0.7f), x, y, z);
    EXPECT_NEAR(x, 0.3f, 1e-6);
    EXPECT_NEAR(y, -1.2f, 1e-6);
    EXPECT_NEAR(z, 0.7f, 1e-6);
    // At the pole the roll folds into the yaw.
    Matrix34GetEulerAngles(Euler(kPiF / 2, 0.9f, 0.4f), x, y, z);
    // With pitch at pi / 2, yaw and roll turn about the same axis and only their difference
    // survives: 0.9 - 0.4 = 0.5. The roll is reported as exactly 0 and the yaw carries the rest.
    EXPECT_EQ(z, 0.0f);
    EXPECT_EQ(x, kPiF / 2);
    EXPECT_NEAR(y, 0.5f, 1e-3);
    Matrix34GetEulerAngles(Euler(-kPiF / 2, 0.9f, 0.0f), x, y, z);
    EXPECT_EQ(x, -kPiF / 2);
    EXPECT_NEAR(y, 0.9f, 1e-3);

    // The rotation setter leaves the position alone; the pitch-yaw one clears it.
    Matrix34 m = Euler(0, 0, 0, Vector3(1, 2, 3));
    Matrix34SetRotationEuler(m, 0.1f, 0.2f, 0.3f);
    EXPECT_TRUE(Same(m.GetRow(3), {1, 2, 3}));
    Matrix34SetRotationPitchYaw(m, 0.1f, 0.2f);
    EXPECT_TRUE(Same(m.GetRow(3), Vector3Zero));
    // Leaving out the roll must match a roll of 0 exactly, including the cleared position.
    EXPECT_TRUE(Equal(m, Euler(0.1f, 0.2f, 0.0f)));
}

TEST(MathMatrix34, ProductsAndTransforms) {
    const Matrix34 a = Euler(0.4f, 1.1f, -0.2f, Vector3(10, -5, 2));
    const Matrix34 b = Euler(-0.9f, 0.3f, 0.6f, Vector3(-1, 7, 3));
    Matrix34 ab;
    Matrix34::Multiply(ab, a, b);
    Matrix34 inPlace = a;
    // MultiplyCopy must give the right product when the output is also the left input here, or the
    // right input below. Writing elements straight into the output would spoil values still to be
    // read.
    Matrix34::MultiplyCopy(inPlace, inPlace, b);
    EXPECT_TRUE(Equal(inPlace, ab));
    inPlace = b;
    Matrix34::MultiplyCopy(inPlace, a, inPlace);
    EXPECT_TRUE(Equal(inPlace, ab));

    // a then b: transforming by the product equals transforming twice.
    const Vector3 p(3.0f, -2.0f, 8.0f);
    Vector3 once, viaA, twice;
    Matrix34::TransformPoint(once, p, ab);
    Matrix34::TransformPoint(viaA, p, a);
    Matrix34::TransformPoint(twice, viaA, b);
    EXPECT_TRUE(Near(once, twice, 1e-4));

    Vector3 back;
    // The matrix comes before the point here, while TransformPoint takes the point first. viaA is
    // p moved by a, so undoing a must return p.
    Matrix34::InverseTransformPoint(back, a, viaA);
    EXPECT_TRUE(Near(back, p, 1e-5));
    Vector3 dir, local;
    // Rotating +Z picks out row 2 exactly, and the position (10, -5, 2) of a plays no part because
    // directions are not translated.
    Matrix34::RotateVector(dir, a, Vector3(0, 0, 1));
    EXPECT_TRUE(Same(dir, a.GetRow(2)));
    Matrix34::InverseRotateVector(local, a, dir);
    EXPECT_TRUE(Near(local, {0, 0, 1}, 1e-6));

    Matrix34 inv, id;
    // This inverse fits only matrices with orthonormal rotation rows, such as the ones Euler
    // makes. The product with a must be the identity, position included.
    Matrix34InverseOrthonormal(inv, a);
    Matrix34::Multiply(id, a, inv);
    EXPECT_TRUE(Near(id, Matrix34Identity, 1e-5));

    // The zero point is there to show the translation by itself: it must land exactly on row 3 of
    // a.
    Vector3 src[3] = {{1, 2, 3}, {-4, 0, 1}, {0, 0, 0}}, dst[3];
    Matrix34TransformPoints(dst, src, 3, a);
    for (int i = 0; i < 3; ++i) {
        Vector3 one;
        Matrix34::TransformPoint(one, src[i], a);
        EXPECT_TRUE(Same(dst[i], one)) << i;
    }
    EXPECT_TRUE(Same(dst[2], a.GetRow(3)));

    Matrix34 pre, expected;
    // The extra rotation goes on the left, so it acts before a, in a's own local axes.
    Matrix34PreRotateEuler(pre, a, Vector3(0.1f, 0.2f, 0.3f));
    Matrix34::Multiply(expected, Euler(0.1f, 0.2f, 0.3f), a);
    EXPECT_TRUE(Equal(pre, expected));
    // The angles are scaled first: (1, 2, 3) * 0.1 stands for (0.1, 0.2, 0.3). A tolerance is
    // needed because the scaled floats may round differently from the literals.
    Matrix34PreRotateEulerScaled(pre, a, Vector3(1.0f, 2.0f, 3.0f), 0.1f);
    Matrix34::Multiply(expected, Euler(0.1f, 0.2f, 0.3f), a);
    EXPECT_TRUE(Near(pre, expected, 1e-6));
}

TEST(MathMatrix34, ComparisonsAndDeterminant) {
    Matrix34 b = Matrix34Identity;
    b.m[3][0] = 0.001f;  // a difference of exactly 0.001 counts as equal
    EXPECT_TRUE(Matrix34NearlyEqual(Matrix34Identity, b));
    b.m[3][0] = -0.001f;
    EXPECT_TRUE(Matrix34NearlyEqual(Matrix34Identity, b));
    // The next float above 0.001 must already fail, which pins the limit as inclusive to the last
    // bit.
    b.m[3][0] = std::nextafter(0.001f, 1.0f);
    EXPECT_FALSE(Matrix34NearlyEqual(Matrix34Identity, b));
    // A NaN must count as different; a test that only asked whether the difference exceeds the
    // limit would let it through.
    b.m[3][0] = NAN;
    EXPECT_FALSE(Matrix34NearlyEqual(Matrix34Identity, b));

    struct Row {
        float scale;
        bool unit;
    };
    // Only row 1 is scaled. A length off by 0.005 still counts as unit, while one off by 0.02, or
    // zero, does not.
    for (const Row& r :
         {Row{1.0f, true}, Row{1.005f, true}, Row{0.995f, true}, Row{1.02f, false}, Row{0.0f, false}}) {
        Matrix34 m = Matrix34Identity;
        m.m[1][1] = r.scale;
        EXPECT_EQ(Matrix34HasUnitRows(m), r.unit) << r.scale;
    }
    Matrix34 skew = Matrix34Identity;
    skew.SetRow(1, Vector3(1, 0, 0));  // unit rows, not orthogonal: still "unit"
    EXPECT_TRUE(Matrix34HasUnitRows(skew));

    EXPECT_EQ(Matrix34Determinant3x3({1, 0, 0}, {0, 1, 0}, {0, 0, 1}), 1.0f);
    EXPECT_EQ(Matrix34Determinant3x3({0, 1, 0}, {1, 0, 0}, {0, 0, 1}), -1.0f);
    EXPECT_EQ(Matrix34Determinant3x3({2, 0, 0}, {0, 3, 0}, {0, 0, 4}), 24.0f);
    // Terms with a zero leading element are skipped, so infinities there stay out.
    EXPECT_EQ(Matrix34Determinant3x3({0, 1, 0}, {1, INFINITY, INFINITY}, {0, 0, 1}), -1.0f);
    // A pure rotation keeps volume and handedness, so its determinant is 1.
    const Matrix34 r = Euler(0.5f, -0.7f, 1.9f);
    EXPECT_NEAR(Matrix34Determinant3x3(r.GetRow(0), r.GetRow(1), r.GetRow(2)), 1.0f, 1e-6);
}

TEST(MathMatrix34, FramesFromDirections) {
    Matrix34 m;
    // Looking straight up is the awkward case, since forward is parallel to world up. The right
    // axis stays +X, row 1 becomes -Z, and the position is stored unchanged.
    Matrix34LookDirection(m, Vector3(5, 6, 7), Vector3(0, 1, 0));
    EXPECT_TRUE(Equal(m, Matrix34({1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {5, 6, 7})));
    Matrix34LookDirection(m, Vector3Zero, Vector3Zero);  // no direction: look along +X
    EXPECT_TRUE(Same(m.GetRow(2), {1, 0, 0}));
    // Right is up cross forward: (0, 1, 0) x (1, 0, 0) = (0, 0, -1).
    EXPECT_TRUE(Same(m.GetRow(0), {0, 0, -1}));
    Matrix34LookDirection(m, Vector3(1, 2, 3), Vector3(1, -1, 1));
    EXPECT_TRUE(Near(m.GetRow(2), Vector3(1, -1, 1) * float(1 / std::sqrt(3.0)), 1e-7));
    EXPECT_TRUE(Matrix34HasUnitRows(m));
    EXPECT_NEAR(m.m[0][1], 0.0f, 0.0f);  // right axis stays horizontal
    EXPECT_TRUE(Same(m.GetRow(3), {1, 2, 3}));
    Matrix34LookDirection(m, Vector3Zero, Vector3(0, 0, 1));
    EXPECT_TRUE(Equal(m, Matrix34Identity));

    // The up vector wins and forward is bent to fit. With up along +Y, the forward (0, 1, 1) loses
    // its Y part and becomes +Z, which gives the identity.
    Matrix34FromUpForward(m, Vector3(0, 2, 0), Vector3(0, 1, 1));
    EXPECT_TRUE(Equal(m, Matrix34Identity));
    // Right is again up cross forward: (0, 0, 1) x (1, 0, 0) = (0, 1, 0), and this becomes row 0.
    Matrix34FromUpForward(m, Vector3(0, 0, 3), Vector3(1, 0, 0));
    EXPECT_TRUE(Near(m, Matrix34({0, 1, 0}, {0, 0, 1}, {1, 0, 0}, Vector3Zero), 1e-7));

    // Both directions along the Z axis give the identity, so for -Z the result still maps +Z to
    // +Z. A direction just beside it, such as (0.001, 0, -1) below, takes the general path and is
    // followed.
    Matrix34RotationToDirection(m, 0, 0, -1);
    EXPECT_TRUE(Equal(m, Matrix34Identity));
    Matrix34RotationToDirection(m, 0, 0, 1);
    EXPECT_TRUE(Equal(m, Matrix34Identity));
    for (const Vector3& d : {Vector3(1, 2, 3), Vector3(-4, 0.5f, -1), Vector3(0.001f, 0, -1)}) {
        Matrix34RotationToDirection(m, d.x, d.y, d.z);
        Vector3 z;
        Matrix34::RotateVector(z, m, Vector3(0, 0, 1));
        EXPECT_TRUE(Near(z, Vector3Normalized(d), 1e-6));
        EXPECT_TRUE(Matrix34HasUnitRows(m));
        // The determinant rules out a mirrored frame, which unit rows alone would not show.
        EXPECT_NEAR(Matrix34Determinant3x3(m.GetRow(0), m.GetRow(1), m.GetRow(2)), 1.0f, 1e-5);
    }
}

TEST(MathQuaternion, MatrixRoundTripsAndInterpolation) {
    // Each branch of the matrix-to-quaternion choice: positive trace, then the
    // largest diagonal element 0, 1 and 2.
    const Quaternion qs[] = {
        {0.1f, 0.2f, 0.3f, 0.9274f},
        {0.9f, 0.1f, -0.2f, 0.3873f},
        {0.1f, -0.95f, 0.2f, 0.2179f},
        {-0.2f, 0.1f, 0.97f, 0.0866f},
    };
    for (const Quaternion& q0 : qs) {
        // The literals above have only about four digits, so they are normalised first, in double,
        // to keep that error out of the 1e-6 comparison. For a unit quaternion the trace is 4w^2 -
        // 1, which is positive for w = 0.9274 and negative for the other three.
        const double n =
            std::sqrt(double(q0.x) * q0.x + double(q0.y) * q0.y + double(q0.z) * q0.z + double(q0.w) * q0.w);
        const Quaternion q{float(q0.x / n), float(q0.y / n), float(q0.z / n), float(q0.w / n)};
        Matrix34 m;
        QuaternionToMatrix34(m, q);
        EXPECT_TRUE(Matrix34HasUnitRows(m));
        Quaternion back;
        Matrix34::ToQuaternion(m, back);
        // q and -q are the same rotation, and the conversion may return either. The sign of the
        // dot product lines the result up with q before the components are compared.
        const float s = (back.w * q.w + back.x * q.x + back.y * q.y + back.z * q.z) < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(back.x * s, q.x, 1e-6);
        EXPECT_NEAR(back.y * s, q.y, 1e-6);
        EXPECT_NEAR(back.z * s, q.z, 1e-6);
        EXPECT_NEAR(back.w * s, q.w, 1e-6);
    }

    // Axis-angle goes through the quaternion; the axis is not normalised.
    Matrix34 aa, viaQ;
    // The angle comes first, then the axis. The quaternion holds half the angle, hence the sine
    // and cosine of 0.6 for a turn of 1.2.
    Matrix34RotationAxisAngle(aa, 1.2f, 0.0f, 1.0f, 0.0f);
    QuaternionToMatrix34(viaQ, Quaternion(0.0f, float(std::sin(0.6)), 0.0f, float(std::cos(0.6))));
    EXPECT_TRUE(Near(aa, viaQ, 1e-7));
    // At angle 0 the sine wipes out the axis, so even the long axis (5, 5, 5) must give the exact
    // identity.
    Matrix34RotationAxisAngle(aa, 0.0f, 5.0f, 5.0f, 5.0f);
    EXPECT_TRUE(Equal(aa, Matrix34Identity));

    Quaternion out;
    const Quaternion unit(0.0f, 0.6f, 0.0f, 0.8f);
    // At t = 0 an input that is already of unit length must come back with its bits unchanged.
    QuaternionSlerp(out, unit, unit, 0.0f);
    EXPECT_EQ(std::bit_cast<uint32_t>(out.y), std::bit_cast<uint32_t>(unit.y));
    EXPECT_EQ(std::bit_cast<uint32_t>(out.w), std::bit_cast<uint32_t>(unit.w));
    const Quaternion shortQ(0.0f, 0.3f, 0.0f, 0.4f);  // length 0.5: rescaled to 0.9999
    QuaternionSlerp(out, shortQ, shortQ, 0.0f);
    EXPECT_NEAR(out.y, 0.6f * 0.9999f, 1e-6);
    EXPECT_NEAR(out.w, 0.8f * 0.9999f, 1e-6);

    // b is a turn of 1 radian about Y, stored as half-angle 0.5. Halfway from no turn that leaves
    // a half-angle of 0.25.
    const Quaternion a(0, 0, 0, 1), b(0, float(std::sin(0.5)), 0, float(std::cos(0.5)));
    QuaternionSlerp(out, a, b, 0.5f);
    EXPECT_NEAR(out.y, std::sin(0.25), 1e-6);
    EXPECT_NEAR(out.w, std::cos(0.25), 1e-6);
    QuaternionSlerp(out, a, b, 1.0f);
    EXPECT_NEAR(out.y, b.y, 1e-6);
    // Opposite quaternions take the perpendicular path; zero stays finite.
    QuaternionSlerp(out, a, Quaternion(0, 0, 0, -1), 0.5f);
    EXPECT_TRUE(std::isfinite(out.x) && std::isfinite(out.w));
    QuaternionSlerp(out, Quaternion(), Quaternion(), 0.5f);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.w, 0.0f);
}

TEST(MathGeometry, PlanesSpheresAndLines) {
    Plane p;
    // The normal is (third - first) x (second - first), so (0, 1, 0) x (1, 0, 0) points to -Z.
    // Swapping two points would flip it.
    PlaneFromPoints(p, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    EXPECT_TRUE(Same({p.a, p.b, p.c}, {0, 0, -1}));
    EXPECT_EQ(p.d, 0.0f);
    // The edges are 3 long, so the normal is 9 long. d is minus the normal dotted with a point of
    // the plane: -(-9 * 2) = 18. Dividing by 9 gives the normalised d of 2 below.
    PlaneFromPoints(p, {0, 0, 2}, {3, 0, 2}, {0, 3, 2});
    EXPECT_TRUE(Same({p.a, p.b, p.c}, {0, 0, -9}));  // not normalised
    EXPECT_EQ(p.d, 18.0f);
    PlaneFromPointsNormalized(p, {0, 0, 2}, {3, 0, 2}, {0, 3, 2});
    EXPECT_TRUE(Same({p.a, p.b, p.c}, {0, 0, -1}));
    EXPECT_EQ(p.d, 2.0f);

    Plane moved;
    // The plane z = 0 moved by +5 becomes z - 5 = 0, so d changes against the direction of the
    // move.
    PlaneTransform(moved, Euler(0, 0, 0, Vector3(0, 0, 5)), Plane(0, 0, 1, 0));
    EXPECT_TRUE(Same({moved.a, moved.b, moved.c}, {0, 0, 1}));
    EXPECT_EQ(moved.d, -5.0f);
    // The plane z = 1 has the point (0, 0, 1). The pitch of pi / 2 takes +Z to -Y, and the offset
    // then brings that point to (0, 2, 0), hence d = 2.
    PlaneTransform(moved, Euler(kPiF / 2, 0, 0, Vector3(0, 3, 0)), Plane(0, 0, 1, -1));
    EXPECT_TRUE(Near({moved.a, moved.b, moved.c}, {0, -1, 0}, 1e-7));
    EXPECT_NEAR(moved.d, 2.0f, 1e-6);  // the point (0, 2, 0) lies on it

    struct Row {
        const char* what;
        Vector3 a, b;
        bool touches;
    };
    // With the centre at (0, 5, 0) and radius 1, a distance of exactly 1 counts as touching. The
    // end points matter too: "behind the start" lies on a line through the centre, but the segment
    // begins 1.5 away from it. Equal end points are tested as a single point.
    const Sphere s{Vector3(0, 5, 0), 1.0f};
    const Row rows[] = {
        {"through", {-10, 5.5f, 0}, {10, 5.5f, 0}, true},
        {"tangent", {-10, 6, 0}, {10, 6, 0}, true},
        {"just outside", {-10, 6.01f, 0}, {10, 6.01f, 0}, false},
        {"stops short", {-10, 5, 0}, {-1.5f, 5, 0}, false},
        {"ends inside", {-10, 5, 0}, {-0.5f, 5, 0}, true},
        {"starts inside, leaves", {0, 4.5f, 0}, {0, -10, 0}, true},
        {"behind the start", {0, 6.5f, 0}, {0, 20, 0}, false},
        {"a point inside", {0.2f, 5, 0}, {0.2f, 5, 0}, true},
        {"a point outside", {3, 5, 0}, {3, 5, 0}, false},
    };
    for (const Row& r : rows) EXPECT_EQ(SegmentTouchesSphere(r.a, r.b, s), r.touches) << r.what;

    // Starts at a value no case produces, so the parallel case shows that the function really
    // writes zero.
    Vector3 out(9, 9, 9);
    ClosestPointLineToLine(out, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 1, 0});
    EXPECT_TRUE(Same(out, Vector3Zero));  // parallel
    // The first line is the X axis, the second runs along Z at x = 2, y = 1. The result (2, 1, 0)
    // is the nearest point on the second line, not (2, 0, 0) on the first.
    ClosestPointLineToLine(out, {-3, 0, 0}, {7, 0, 0}, {2, 1, -3}, {2, 1, 3});
    EXPECT_TRUE(Near(out, {2, 1, 0}, 1e-6));
    ClosestPointLineToLine(out, {0, 0, 0}, {0, 0, 1}, {1, -1, 4}, {1, 1, 4});
    EXPECT_TRUE(Near(out, {1, 0, 4}, 1e-6));
}

TEST(MathSmallTypes, ColourClampAndFourByFour) {
    Quarn3D_Color c(-0.5f, 0.25f, 7.0f);
    c.Clamp();
    EXPECT_EQ(c.r, 0.0f);
    EXPECT_EQ(c.g, 0.25f);
    EXPECT_EQ(c.b, 1.0f);

    const Matrix34 a = Euler(0.3f, 0.2f, 0.1f, Vector3(4, 5, 6));
    Matrix44 m;
    Matrix34ToD3DMatrix(m, a);
    for (int r = 0; r < 4; ++r) {
        for (int col = 0; col < 3; ++col) EXPECT_EQ(m.m[r][col], a.m[r][col]);
        // The fourth column must be (0, 0, 0, 1), so that a row-vector point with w = 1 picks up
        // the translation and keeps w at 1.
        EXPECT_EQ(m.m[r][3], r == 3 ? 1.0f : 0.0f);
    }
    Matrix44 id44, prod;
    Matrix34ToD3DMatrix(id44, Matrix34Identity);
    // Multiplying the identity by a must equal the plain conversion exactly. With m on the left,
    // the product below must match a times b worked out in 3x4 form.
    Matrix44MultiplyMatrix34(prod, id44, a);
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col) EXPECT_EQ(prod.m[r][col], m.m[r][col]);
    const Matrix34 b = Euler(-0.4f, 1.0f, 0.2f, Vector3(-1, 0, 2));
    Matrix34 ab;
    Matrix34::Multiply(ab, a, b);
    Matrix44MultiplyMatrix34(prod, m, b);
    Matrix44 ab44;
    Matrix34ToD3DMatrix(ab44, ab);
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col) EXPECT_NEAR(prod.m[r][col], ab44.m[r][col], 1e-6);
    // Two, three and twelve floats with no padding, so arrays of these types are tightly packed.
    static_assert(sizeof(Vector2) == 8 && sizeof(Vector3) == 12 && sizeof(Matrix34) == 48);
}

// Takes the float's bits from the low byte up, by shifting, so the hash does not depend on the
// machine's byte order. Each byte is xored in before the multiply, which makes the result depend
// on the order of the values.
uint64_t Mix(uint64_t h, float f) {
    const uint32_t v = std::bit_cast<uint32_t>(f);
    for (int i = 0; i < 4; ++i) {
        h ^= (v >> (8 * i)) & 0xFF;
        h *= 0x100000001B3ull;
    }
    return h;
}
uint64_t Mix(uint64_t h, const Vector3& v) { return Mix(Mix(Mix(h, v.x), v.y), v.z); }
uint64_t Mix(uint64_t h, const Matrix34& m) {
    for (int r = 0; r < 4; ++r) h = Mix(h, m.GetRow(r));
    return h;
}

// The math types' results, recorded once bit for bit: the lockstep depends
// on every machine and every build computing exactly these.
TEST(MathDeterminism, RecordedResults) {
    uint64_t h = 0xCBF29CE484222325ull;
    uint32_t s = 1;
    // The state wraps modulo 2^32. Its top 24 bits, less 2^23, fit a float exactly, and dividing
    // by 2^21 is exact too, so the inputs have no rounding: the lowest is -4 and the highest just
    // under 4.
    auto next = [&s]() {
        s = s * 1664525u + 1013904223u;
        return float(int32_t(s >> 8) - (1 << 23)) / float(1 << 21);  // about -4..4
    };
    for (int i = 0; i < 2000; ++i) {
        const Vector3 a(next(), next(), next()), b(next(), next(), next());
        Matrix34 m, n, p;
        Matrix34SetRotationEulerTranslation(m, a.x, a.y, a.z, b.x, b.y, b.z);
        Matrix34LookDirection(n, a, b);
        Matrix34::Multiply(p, m, n);
        h = Mix(Mix(Mix(h, m), n), p);
        float x, y, z;
        Matrix34GetEulerAngles(p, x, y, z);
        h = Mix(h, Vector3(x, y, z));
        // m and n are hashed already and are reused here. p must stay untouched, because the
        // quaternion below is still taken from it.
        Matrix34RotationToDirection(m, a.x, a.y, a.z);
        Matrix34FromUpForward(n, a, b);
        h = Mix(Mix(h, m), n);
        Quaternion q;
        Matrix34::ToQuaternion(p, q);
        Quaternion r;
        QuaternionSlerp(r, q, Quaternion(0, 0, 0, 1), 0.3f);
        // The second vector only carries two slerp components and the angle into the hash; it is
        // not a direction.
        h = Mix(Mix(h, Vector3(q.x, q.y, q.z)), Vector3(r.x, r.w, float(Vector3AngleBetween(a, b))));
        Vector3 c;
        ClosestPointLineToLine(c, a, b, b * 0.5f, a * -2.0f);
        h = Mix(Mix(h, c), Vector3Normalized(Vector3Cross(a, b)));
    }
    // One differing bit in any hashed result changes the sum, and so does a change to the loop
    // count, the generator or the order of the Mix calls. The message prints the computed hash in
    // hex, in the form of the constant.
    EXPECT_EQ(h, 0x08AF308CB3253140ull) << std::hex << "hash 0x" << h;
}

}  // namespace
