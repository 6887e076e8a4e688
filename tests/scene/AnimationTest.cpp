/*
 * Checks keyframe data: how a time becomes a pair of keys and a fraction, how the kind turns these
 * into a value, and how a channel writes that value to its target. Two helpers serve the float
 * tests, one building keys in the fixture's database and the other evaluating a time. Keys are
 * located from stored key times if there are some, and otherwise by dividing the duration evenly.
 * Most expected numbers rest on the default duration of 4, so changing that default shifts them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "scene/Quarn3D_Animation.h"
#include "SceneFixture.h"

namespace {

class AnimationTest : public SceneFixture {
protected:
    AnimationData<float>* FloatKeys(std::initializer_list<float> keys, int32_t kind, int32_t flags) {
        // The cast is unchecked, so the type code passed here has to match the template argument.
        auto* d = static_cast<AnimationData<float>*>(
            Quarn3D_CreateAnimationData(db, "keys", int32_t(keys.size()), Quarn3D_AnimationData::TYPE_FLOAT));
        d->GetValues().assign(keys);
        d->m_kind = kind;
        d->m_playFlags = flags;
        return d;
    }
    static float At(Quarn3D_AnimationData* d, float time,
                    int32_t flags = Quarn3D_AnimationData::PLAY_DEFAULT) {
        // The sentinel survives when Evaluate writes nothing, which lets tests tell that case from
        // a real result of 0.
        float out = -99.0f;
        d->Evaluate(time, 0.0f, &out, flags);
        return out;
    }
};

TEST_F(AnimationTest, CreateMakesTheTypedElement) {
    for (int32_t code = 0; code <= 6; ++code) {
        Quarn3D_AnimationData* d = Quarn3D_CreateAnimationData(db, "d", 3, code);
        ASSERT_NE(d, nullptr) << code;
        EXPECT_EQ(d->GetTypeCode(), code);
        EXPECT_EQ(d->GetValueCount(), 3);
        EXPECT_EQ(d->m_kind, 255);
        EXPECT_EQ(d->m_playFlags, 3);
        EXPECT_EQ(d->m_duration, 4.0f);
        EXPECT_EQ(d->GetDatabase(), db);
        EXPECT_EQ(d->GetType(), QUARN3D_ELEMENT_ANIMATION_DATA);
    }
    EXPECT_EQ(Quarn3D_CreateAnimationData(db, "d", 3, 7), nullptr);
    EXPECT_EQ(Quarn3D_CreateAnimationData(db, "d", 3, -1), nullptr);
}

TEST_F(AnimationTest, EvenlySpacedKeysInterpolateAndWrap) {
    using A = Quarn3D_AnimationData;
    auto* d = FloatKeys({0, 10}, A::KIND_LINEAR, A::PLAY_LOOP);
    A::Location at;
    // Two keys over a duration of 4 are 2 apart, so 0.5 lies 0.5 / 2 = 0.25 of the way from key 0
    // to key 1, and the value is 2.5.
    EXPECT_FALSE(d->Locate(0.5f, 0, at, A::PLAY_LOOP));
    EXPECT_EQ(at.index, 0);
    EXPECT_EQ(at.next, 1);
    EXPECT_EQ(at.fraction, 0.25f);
    EXPECT_EQ(At(d, 0.5f), 2.5f);
    EXPECT_EQ(At(d, 3.0f), 5.0f);  // next index wraps to 0
    EXPECT_EQ(At(d, 4.5f), 2.5f);  // the second cycle
    EXPECT_EQ(At(d, -3.5f), 2.5f);
    d->m_timeOffset = 0.5f;
    EXPECT_EQ(At(d, 0.0f), 2.5f);
    d->m_timeOffset = 0.0f;

    // Without the loop flag the end gives the last key exactly (step).
    EXPECT_EQ(At(d, 4.0f, 0), 10.0f);
    EXPECT_EQ(At(d, 100.0f, 0), 10.0f);
    EXPECT_EQ(At(d, 3.0f, 0), 10.0f);  // the next key stays the last
    // Reversed, past the end: the first key.
    EXPECT_EQ(At(d, 5.0f, A::PLAY_REVERSE), 0.0f);
    EXPECT_TRUE(d->Locate(5.0f, 0, at, A::PLAY_REVERSE));
    EXPECT_EQ(at.index, 0);
    // Reversed and looping: time runs from the end of the cycle.
    EXPECT_EQ(At(d, 1.0f, A::PLAY_LOOP | A::PLAY_REVERSE), 5.0f);
}

TEST_F(AnimationTest, KeyTimesAreSearched) {
    using A = Quarn3D_AnimationData;
    auto* d = FloatKeys({0, 10, 20}, A::KIND_LINEAR, A::PLAY_LOOP);
    d->GetTimes() = {0, 1, 3};
    A::Location at;
    // Time 2 falls between the stored times 1 and 3: (2 - 1) / 2 = 0.5, so the value is halfway
    // from 10 to 20.
    d->Locate(2.0f, 0, at, A::PLAY_LOOP);
    EXPECT_EQ(at.index, 1);
    EXPECT_EQ(at.fraction, 0.5f);  // span 2
    EXPECT_EQ(At(d, 2.0f), 15.0f);
    d->Locate(3.5f, 0, at, A::PLAY_LOOP);
    EXPECT_EQ(at.index, 2);
    EXPECT_EQ(at.fraction, 0.5f);   // span 4 - 3
    EXPECT_EQ(At(d, 3.5f), 10.0f);  // wraps to key 0
}

TEST_F(AnimationTest, KindsShapeTheResult) {
    using A = Quarn3D_AnimationData;
    auto* d = FloatKeys({0, 10}, A::KIND_EXPONENTIAL, A::PLAY_LOOP);
    d->m_timeConstant = 1.0f;
    d->m_duration = 4.0f;
    A::Location at;
    // One time unit into the key with a constant of 1 gives 1 - e^-1 = 0.6321, where the linear
    // kind would give 0.5.
    d->Locate(1.0f, 0, at, A::PLAY_LOOP);
    EXPECT_NEAR(at.fraction, 0.6321f, 1e-4);
    d->m_kind = A::KIND_STEP;
    EXPECT_EQ(At(d, 1.9f), 0.0f);
    d->m_kind = A::KIND_NONE;
    EXPECT_EQ(At(d, 1.0f), -99.0f);
    d->m_kind = A::KIND_BLEND;
    Quarn3D_AnimationBlend<float> blend{};
    // Blend hands back both keys and the fraction instead of a mixed value, so the output buffer
    // has to be a blend struct and not a float.
    d->Evaluate(4.0f, 0, &blend, 0);  // blend keeps its kind past the end
    EXPECT_EQ(blend.from, 10.0f);
    EXPECT_EQ(blend.to, 10.0f);
    d->Evaluate(1.0f, 0, &blend, A::PLAY_LOOP);
    EXPECT_EQ(blend.from, 0.0f);
    EXPECT_EQ(blend.to, 10.0f);
    EXPECT_EQ(blend.fraction, 0.5f);
}

TEST_F(AnimationTest, ColoursClampAndOtherTypesStep) {
    using A = Quarn3D_AnimationData;
    auto* c =
        static_cast<AnimationData<Quarn3D_Color>*>(Quarn3D_CreateAnimationData(db, "c", 2, A::TYPE_COLOR));
    c->GetValues() = {Quarn3D_Color(1, 0.5f, 0), Quarn3D_Color(2, 0.5f, 0)};
    c->m_kind = A::KIND_LINEAR;
    Quarn3D_Color out;
    c->Evaluate(1.0f, 0, &out, A::PLAY_LOOP);  // fraction 0.5
    EXPECT_EQ(out.r, 1.0f);
    EXPECT_EQ(out.g, 0.5f);
    // Green would be 0.25 * -1 = -0.25 and is raised to 0. Together with the red of 1.5 cut to 1
    // above, this covers both ends of the clamp.
    const Quarn3D_Color lerped = Quarn3D_LerpColor(Quarn3D_Color(0, 0, 1), Quarn3D_Color(1, -1, 1), 0.25f);
    EXPECT_EQ(lerped.r, 0.25f);
    EXPECT_EQ(lerped.g, 0.0f);

    auto* m = static_cast<AnimationData<Matrix34>*>(Quarn3D_CreateAnimationData(db, "m", 2, A::TYPE_MATRIX));
    Matrix34 second = Matrix34Identity;
    second.SetRow(3, Vector3(5, 0, 0));
    m->GetValues() = {Matrix34Identity, second};
    m->m_kind = A::KIND_LINEAR;
    Matrix34 mo;
    // Matrices are not mixed: at 1.9 in a span of 2 the first key still stands, although the kind
    // is linear.
    m->Evaluate(1.9f, 0, &mo, A::PLAY_LOOP);
    EXPECT_EQ(mo.m[3][0], 0.0f);
    EXPECT_FALSE(m->KeysEqual(0, 1));
    m->GetKey(1, &mo);
    EXPECT_EQ(mo.m[3][0], 5.0f);

    auto* v = static_cast<AnimationData<Vector3>*>(Quarn3D_CreateAnimationData(db, "v", 2, A::TYPE_VECTOR3));
    v->GetValues() = {Vector3(0, 0, 0), Vector3(4, 8, 0)};
    v->m_kind = A::KIND_TILED_LINEAR;
    Vector3 vo;
    v->Evaluate(1.0f, 0, &vo, A::PLAY_LOOP);
    EXPECT_EQ(vo.y, 4.0f);
    EXPECT_TRUE(v->KeysEqual(0, 0));
    EXPECT_FALSE(v->KeysEqual(0, 5));
}

TEST_F(AnimationTest, DropUniformTimesOnlyForEvenSpacing) {
    auto* even = FloatKeys({0, 1, 2, 3}, Quarn3D_AnimationData::KIND_STEP, 1);
    even->GetTimes() = {0, 1, 2, 3};
    even->DropUniformTimes();
    EXPECT_TRUE(even->GetTimes().empty());
    auto* uneven = FloatKeys({0, 1, 2, 3}, Quarn3D_AnimationData::KIND_STEP, 1);
    // The last gap is 1.5 against 1 before it, so the times carry information and must stay.
    uneven->GetTimes() = {0, 1, 2, 3.5f};
    uneven->DropUniformTimes();
    EXPECT_EQ(uneven->GetTimes().size(), 4u);
    auto* offset = FloatKeys({0, 1}, Quarn3D_AnimationData::KIND_STEP, 1);
    offset->GetTimes() = {0.5f, 2.5f};  // the first time is not compared with 0
    offset->DropUniformTimes();
    EXPECT_TRUE(offset->GetTimes().empty());
}

TEST_F(AnimationTest, MissingValuesAndEmptyCyclesAreNeverReadPast) {
    using A = Quarn3D_AnimationData;
    auto* d = FloatKeys({0, 10, 20}, A::KIND_LINEAR, A::PLAY_LOOP);
    d->RemoveKey(2);
    // Removing a key that does not exist is ignored. RemoveKey shortens the values only, so the
    // key count stays at 3 and can exceed the values held.
    d->RemoveKey(7);
    EXPECT_EQ(d->GetValueCount(), 2);
    EXPECT_EQ(d->GetKeyCount(), 3);
    EXPECT_EQ(At(d, 3.5f), 10.0f);       // index 2 clamped to the last value
    EXPECT_EQ(At(d, 100.0f, 0), 10.0f);  // the end names key 2
    d->RemoveKey(0);
    d->RemoveKey(0);
    EXPECT_EQ(At(d, 1.0f), -99.0f);  // no values: nothing written

    auto* z = FloatKeys({3, 10}, A::KIND_LINEAR, A::PLAY_LOOP);
    // None of these durations can be divided into spans, so the first key is returned. NaN fails
    // every ordered comparison, so a plain test for duration <= 0 would let it through.
    for (float duration : {0.0f, -1.0f, NAN}) {
        z->m_duration = duration;
        EXPECT_EQ(At(z, 1.0f), 3.0f) << duration;
    }
}

class MatrixTarget : public Quarn3D_Node {
public:
    using Quarn3D_Node::Quarn3D_Node;
    Matrix34* Target() { return &m_localMatrix; }
};

TEST_F(AnimationTest, NamedChannelsPlayOnlyUnderTheirName) {
    using A = Quarn3D_AnimationData;
    auto* node = new MatrixTarget(db, nullptr, "turret");
    auto* data =
        static_cast<AnimationData<Matrix34>*>(Quarn3D_CreateAnimationData(db, "spin", 2, A::TYPE_MATRIX));
    Matrix34 moved = Matrix34Identity;
    moved.SetRow(3, Vector3(0, 7, 0));
    data->GetValues() = {moved, moved};
    data->m_kind = A::KIND_STEP;
    // The last argument is the name to play under. The element's own name comes from the data, and
    // the database finds it without regard to case.
    auto* glow = new Quarn3D_AnimationChannel(db, data, node->Target(), "Glow");
    EXPECT_EQ(glow->GetName(), data->GetName());
    EXPECT_EQ(db->FindElement("SPIN", QUARN3D_ELEMENT_ANIMATION_CHANNEL), glow);
    EXPECT_EQ(db->GetNextAnimationChannel(glow), nullptr);

    glow->m_reference.Play(1.0f, 0, A::PLAY_DEFAULT, nullptr);
    EXPECT_EQ(node->GetLocalMatrix().m[3][1], 0.0f);
    glow->m_reference.Play(1.0f, 0, A::PLAY_DEFAULT, Quarn3D_InternAnimationName("ScreenDistort"));
    EXPECT_EQ(node->GetLocalMatrix().m[3][1], 0.0f);
    glow->m_reference.Play(1.0f, 0, A::PLAY_DEFAULT, Quarn3D_InternAnimationName("Glow"));
    EXPECT_EQ(node->GetLocalMatrix().m[3][1], 7.0f);
    // The animation table keeps case: "glow" is another name.
    EXPECT_NE(Quarn3D_InternAnimationName("glow"), Quarn3D_InternAnimationName("Glow"));

    Quarn3D_AnimationChannelReference unnamed;
    Matrix34 target = Matrix34Identity;
    // With a null name the reference plays on a null request, and SetToKey writes a key without
    // needing a name or a time.
    unnamed.Init(data, &target, nullptr);
    unnamed.Play(0.0f, 0, A::PLAY_DEFAULT, nullptr);
    EXPECT_EQ(target.m[3][1], 7.0f);
    target = Matrix34Identity;
    unnamed.SetToKey(1);
    EXPECT_EQ(target.m[3][1], 7.0f);
}

}  // namespace
