#include <gtest/gtest.h>

#include <cmath>

#include "core/Quaternion.h"

namespace {

double Length(const Quaternion& q) {
    return std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w);
}

TEST(QuaternionSlerpUnit, SphericalNearlyEqualAndOppositeCases) {
    // Identity to a half turn about Y: halfway is a quarter turn.
    const Quaternion identity(0, 0, 0, 1);
    const Quaternion halfTurnY(0, 1, 0, 0);
    Quaternion q;
    QuaternionSlerpUnit(q, identity, halfTurnY, 0.5f);
    EXPECT_NEAR(q.y, std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(q.w, std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(Length(q), 1.0, 1e-6);
    QuaternionSlerpUnit(q, identity, halfTurnY, 0.0f);
    EXPECT_FLOAT_EQ(q.w, 1.0f);
    QuaternionSlerpUnit(q, identity, halfTurnY, 1.0f);
    EXPECT_NEAR(q.y, 1.0f, 1e-6);

    // Nearly equal ends: linear weights, no division by a tiny sine.
    const Quaternion nearly(0, 0.0005f, 0, 0.999999875f);
    QuaternionSlerpUnit(q, identity, nearly, 0.5f);
    EXPECT_NEAR(q.y, 0.00025f, 1e-7);
    EXPECT_FALSE(std::isnan(q.w));

    // Opposite ends: the path through the perpendicular quaternion, unit
    // length all the way, not the zero quaternion.
    const Quaternion opposite(0, 0, 0, -1);
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
        QuaternionSlerpUnit(q, identity, opposite, t);
        EXPECT_NEAR(Length(q), 1.0, 1e-6) << t;
    }
    QuaternionSlerpUnit(q, identity, opposite, 1.0f);
    EXPECT_NEAR(std::fabs(q.z), 1.0f, 1e-6);  // (-y, x, -w, z) of the identity
}

}  // namespace
