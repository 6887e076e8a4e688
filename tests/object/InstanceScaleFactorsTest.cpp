// The scale-factor table: one record per (serial, kind), factors multiplied
// into an instance's scale in chain order, removal by pair or by serial.
#include <gtest/gtest.h>

#include "object/InstanceScaleFactors.h"
#include "scene/Quarn3D_Instance.h"

namespace {

// Stores factors through the table's free functions, then applies them to a local instance or
// walks the bucket chain and compares the result. The records live outside the fixture and would
// outlast a test, so TearDown removes the serials used here. A test that uses another serial has
// to extend that list, or its records stay in the chains that later tests read.
class InstanceScaleFactorsTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (int32_t serial : {3, 35, 67, 7}) RemoveInstanceScaleFactors(serial);
    }
};

int CountRecords(int32_t serial) {
    int n = 0;
    for (const InstanceScaleFactor* r = InstanceScaleFactorBucket(serial); r; r = r->next)
        if (r->serial == serial) ++n;
    return n;
}

TEST_F(InstanceScaleFactorsTest, SettingAPairTwiceKeepsOneRecordWithTheSecondFactor) {
    SetInstanceScaleFactor(3, 0, Vector3(2.0f, 2.0f, 2.0f));
    SetInstanceScaleFactor(3, 0, Vector3(4.0f, 5.0f, 6.0f));
    // Multiplying the two factors would give 8, 10, 12, so the expected 4, 5, 6 show that the
    // second call replaced the first.
    EXPECT_EQ(CountRecords(3), 1);
    Quarn3D_Instance instance;
    ApplyInstanceScaleFactors(instance, 3);
    EXPECT_FLOAT_EQ(instance.m_scale.x, 4.0f);
    EXPECT_FLOAT_EQ(instance.m_scale.y, 5.0f);
    EXPECT_FLOAT_EQ(instance.m_scale.z, 6.0f);
}

TEST_F(InstanceScaleFactorsTest, TwoKindsOnAnUnscaledInstanceMultiplyAndSetTheScaledFlag) {
    SetInstanceScaleFactor(7, 0, Vector3(2.0f, 1.0f, 1.0f));
    SetInstanceScaleFactor(7, 2, Vector3(1.0f, 3.0f, 1.0f));
    Quarn3D_Instance instance;
    instance.m_flags &= ~Quarn3D_Instance::FLAG_SCALED;
    instance.m_scale = Vector3(9.0f, 9.0f, 9.0f);  // replaced by the first factor
    // With the flag clear, the old 9s are dropped: the scale becomes (2, 1, 1), then times (1, 3,
    // 1) gives (2, 3, 1).
    ApplyInstanceScaleFactors(instance, 7);
    EXPECT_TRUE(instance.m_flags & Quarn3D_Instance::FLAG_SCALED);
    EXPECT_FLOAT_EQ(instance.m_scale.x, 2.0f);
    EXPECT_FLOAT_EQ(instance.m_scale.y, 3.0f);
    EXPECT_FLOAT_EQ(instance.m_scale.z, 1.0f);
}

TEST_F(InstanceScaleFactorsTest, AScaledInstanceCompoundsAtEveryApplication) {
    SetInstanceScaleFactor(7, 0, Vector3(0.5f, 0.5f, 0.5f));
    Quarn3D_Instance instance;
    instance.m_flags |= Quarn3D_Instance::FLAG_SCALED;
    instance.m_scale = Vector3(1.0f, 1.0f, 1.0f);
    ApplyInstanceScaleFactors(instance, 7);
    EXPECT_FLOAT_EQ(instance.m_scale.y, 0.5f);
    // The flag stays set and the scale keeps its 0.5, so a second pass gives 0.5 x 0.5 = 0.25. A
    // caller that wants the factors once must reset the scale between applications.
    ApplyInstanceScaleFactors(instance, 7);
    EXPECT_FLOAT_EQ(instance.m_scale.y, 0.25f);
}

TEST_F(InstanceScaleFactorsTest, RemovalLeavesOtherSerialsOfTheBucketInOrder) {
    // 3, 35 and 67 share a bucket (serial & 31).
    SetInstanceScaleFactor(3, 0, Vector3(1.0f, 1.0f, 1.0f));
    SetInstanceScaleFactor(35, 0, Vector3(2.0f, 2.0f, 2.0f));
    SetInstanceScaleFactor(3, 1, Vector3(3.0f, 3.0f, 3.0f));
    SetInstanceScaleFactor(67, 0, Vector3(4.0f, 4.0f, 4.0f));
    RemoveInstanceScaleFactor(35, 5);  // no such pair: nothing changes
    EXPECT_EQ(CountRecords(35), 1);
    RemoveInstanceScaleFactors(3);
    // Serial 3 held the first and third places of the chain, so both the head and a middle record
    // had to be unlinked. The rest keeps its insertion order.
    const InstanceScaleFactor* r = InstanceScaleFactorBucket(3);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->serial, 35);
    ASSERT_NE(r->next, nullptr);
    EXPECT_EQ(r->next->serial, 67);
    EXPECT_EQ(r->next->next, nullptr);
    RemoveInstanceScaleFactor(35, 0);
    EXPECT_EQ(InstanceScaleFactorBucket(3)->serial, 67);
}

}  // namespace
