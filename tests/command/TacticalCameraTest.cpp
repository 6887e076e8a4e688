// The tactical camera: orbit, leash, target blend, free flight, scripted
// shots and its faults.
#include <cmath>
#include <utility>

#include "CameraFixture.h"

namespace {

constexpr float kPi = 3.14159265f;

// The tests move two clocks by hand: s_ms drives the target blend and s_seconds the leash. An
// Update without a step in between therefore sees no time pass.
class TacticalCameraTest : public CameraWorld {
protected:
    TacticalCamera& Cam() { return GetTacticalCamera(); }
    // Frames of the blend until it has ended.
    void FinishBlend() {
        // Stepping the clock by the whole blend length lets one Update reach the end, so the
        // checks that follow read settled values instead of values on the way.
        s_ms += TacticalCamera::kBlendMs;
        Cam().Update(&m_node);
    }
};

TEST_F(TacticalCameraTest, ATargetOfRadius300OrbitsAtFourHundredUnitsAtMostAThousandAway) {
    TestObject* o = Target(Vector3(4000.0f, 0.0f, 4000.0f), 300.0f);
    ASSERT_NE(o, nullptr);
    Cam().LookAtObject(o);
    FinishBlend();
    // The orbit distance is the base of 400 times the zoom scale: 400 * 1.1 = 440.
    EXPECT_FLOAT_EQ(Cam().GetDistance(), 400.0f * 1.1f);
    Cam().Zoom(5.0f);
    Cam().Update(&m_node);
    // The zoom asks for far more than the cap allows. The distance stops at the maximum and the
    // scale is cut to match it, 1000 / 400 = 2.5, so distance and scale stay in step.
    EXPECT_FLOAT_EQ(Cam().GetDistance(), TacticalCamera::kMaxDistance);
    EXPECT_FLOAT_EQ(Cam().GetScale(), TacticalCamera::kMaxDistance / 400.0f);
    EXPECT_TRUE(Cam().IsAtMaximumDistance());
    // The eye and the interest are measured as well, so the cap has to hold for the actual
    // positions and not just for the reported distance.
    EXPECT_NEAR(static_cast<float>((Cam().GetEyePosition() - Cam().GetTargetPosition()).Length()), 1000.0f,
                0.05f);
    // The node shows the camera's own matrix, looking at the interest.
    ExpectNear(m_node.GetPosition(), Cam().GetEyePosition(), 0.0f, "eye");
    // Row 2 of the matrix is the forward axis and row 3 the position. Forward must be the unit
    // vector from the eye to the interest.
    ExpectNear(m_node.m_cameraMatrix.GetRow(2),
               Vector3Normalized(Cam().GetTargetPosition() - Cam().GetEyePosition()), 1e-5f, "forward");
}

TEST_F(TacticalCameraTest, WithTheLeashConstantsAtZeroTheInterestStaysOnAMovingTarget) {
    TestObject* o = Target(Vector3(4000.0f, 0.0f, 4000.0f), 100.0f);
    ASSERT_NE(o, nullptr);
    Cam().LookAtObject(o);
    FinishBlend();
    o->m_velocity = Vector3(0.0f, 0.0f, 50.0f);  // moving: no reset of the maxed leash
    for (int frame = 1; frame <= 5; ++frame) {
        // The target runs 25 units along z per frame while the clocks advance by 33 ms, so an
        // interest that lags by even one frame misses the tolerance by far.
        o->SetPosition(Vector3(4000.0f, 0.0f, 4000.0f + 25.0f * frame));
        s_ms += 33;
        s_seconds += 0.033f;
        Cam().Update(&m_node);
        ExpectNear(Cam().GetTargetPosition(), o->GetPosition(), 1e-3f, "interest on the target");
        // With a tether length and a reel-in time of zero, a division by either would show up here
        // as an infinite or NaN eye.
        ASSERT_TRUE(std::isfinite(Cam().GetEyePosition().x));
    }
}

TEST_F(TacticalCameraTest, AReelInLeashLetsTheTargetRunAheadThenPullsTheInterestIn) {
    // Both settings are globals. Their values are kept here and put back in the last lines,
    // because the test above counts on the values they start with.
    const float screens = cfgSCREENS_FROM_CENTER_FOR_MAX_TETHER, reel = cfgREALTIME_TO_REEL_IN_MAXED_TETHER;
    cfgSCREENS_FROM_CENTER_FOR_MAX_TETHER = 0.1f;
    cfgREALTIME_TO_REEL_IN_MAXED_TETHER = 2.0f;
    TestObject* o = Target(Vector3(4000.0f, 0.0f, 4000.0f), 100.0f);
    ASSERT_NE(o, nullptr);
    Cam().LookAtObject(o);
    FinishBlend();
    o->m_velocity = Vector3(0.0f, 0.0f, 50.0f);
    // The target jumps 200 units, more than the tether allows, and no time passes before the next
    // Update, so the leash is seen at its full length.
    o->SetPosition(Vector3(4000.0f, 0.0f, 4200.0f));
    Cam().Update(&m_node);
    const float gap = 0.1f * Cam().GetDistance();
    EXPECT_TRUE(Cam().IsLeashActive());
    // The interest trails the target by a tenth of the distance. At a distance of 440, for
    // example, the gap would be 44 and the interest would stand at z = 4156.
    EXPECT_NEAR(Cam().GetTargetPosition().z, 4200.0f - gap, 1e-2f);
    s_seconds += 1.0f;  // half the reel-in time
    Cam().Update(&m_node);
    // After 1 of 2 seconds half the gap is left, so in the same example the interest has come up
    // to z = 4178.
    EXPECT_NEAR(Cam().GetTargetPosition().z, 4200.0f - 0.5f * gap, 1e-2f);
    cfgSCREENS_FROM_CENTER_FOR_MAX_TETHER = screens;
    cfgREALTIME_TO_REEL_IN_MAXED_TETHER = reel;
}

TEST_F(TacticalCameraTest, ATargetSwitchAcrossPlusMinusPiTurnsTheShortWay) {
    // a asks for the yaw 3.0 (just below +pi), b for -3.0 (just above -pi).
    TestObject* a = Target(Vector3(3000.0f, 0.0f, 3000.0f), 100.0f);
    TestObject* b = Target(Vector3(3500.0f, 0.0f, 3000.0f), 100.0f);
    ASSERT_TRUE(a && b);
    // The camera's yaw is the target's rotation plus pi. For a that is (3 - pi) + pi = 3, and for
    // b it is (pi - 3) + pi = 2 pi - 3, the same direction as -3.
    for (auto [o, angle] : {std::pair{a, 3.0f - kPi}, std::pair{b, kPi - 3.0f}}) {
        Matrix34 facing = Matrix34RotationY(angle);
        // A pure rotation holds no position, so the object's own is written into row 3 before the
        // whole transform is replaced.
        facing.SetRow(3, o->GetPosition());
        o->SetTransform(facing);
    }
    Cam().LookAtObject(a);
    FinishBlend();
    EXPECT_NEAR(Cam().GetYaw(), 3.0f, 1e-4f);
    Cam().LookAtObject(b);
    // This is a time inside the blend, because only a yaw on the way shows which direction the
    // turn takes.
    s_ms += 250;
    Cam().Update(&m_node);
    EXPECT_GT(Cam().GetYaw(), 3.0f) << "turned up through +pi, not down through 0";
    // The short way is 2 pi - 6, about 0.283 in all, so a blend that doesn't overshoot stays below
    // 0.29.
    EXPECT_LT(Cam().GetYaw(), 3.0f + 0.29f);
    FinishBlend();
    // The yaw ends at about 3.283 and is not wrapped back to -3.
    EXPECT_NEAR(Cam().GetYaw(), 2.0f * kPi - 3.0f, 1e-4f);
}

TEST_F(TacticalCameraTest, ATargetThatDiesOrHidesIsReleasedOnTheNextCycle) {
    for (bool dies : {true, false}) {
        TestObject* o = Target(Vector3(4000.0f, 0.0f, 4000.0f), 100.0f);
        ASSERT_NE(o, nullptr);
        Cam().LookAtObject(o);
        FinishBlend();
        // A cycle with a living, visible target comes first, so that the release below can be put
        // down to the death or the hiding alone.
        Cam().Simulate(0.1f);
        EXPECT_EQ(Cam().GetTargetObject(), o) << "seen and alive: kept";
        const Vector3 eye = Cam().GetEyePosition();
        if (dies)
            o->Remove();
        else
            o->isVisible = 0;
        Cam().Simulate(0.1f);
        // A handle of 0 means no target. The handle is compared, not the object, which may be gone
        // after Remove.
        EXPECT_EQ(Cam().GetTargetHandle(), 0u) << dies;
        ExpectNear(Cam().GetEyePosition(), eye, 1e-3f, "the view stays");
        const float scale = GameCameraWorld::StoredTacticalScale();
        // With no target left, the interest is rebuilt from the unmoved eye: 400 times the stored
        // scale along forward, which is 440 units at a scale of 1.1.
        ExpectNear(Cam().GetTargetPosition(), eye + Cam().GetMatrix().GetRow(2) * (400.0f * scale), 1e-2f,
                   "interest ahead of the eye");
        Cycle();
    }
}

TEST_F(TacticalCameraTest, ExternalControlIgnoresPansAndTheCallbackMovesTheInterest) {
    Cam().LookAtPoint(Vector3(2000.0f, 0.0f, 2000.0f));
    Cam().Update(&m_node);
    // The callback gets the interest by reference and adds to it, so one Update must shift x by
    // exactly one step of 10.
    Cam().SetExternalControl(true, [](Vector3& interest) { interest.x += 10.0f; });
    EXPECT_TRUE(Cam().IsExternallyControlled());
    const Vector3 eye = Cam().GetEyePosition();
    Cam().Pan(1.0f, 1.0f);
    Cam().LookAtPoint(Vector3(100.0f, 0.0f, 100.0f));
    ExpectNear(Cam().GetEyePosition(), eye, 0.0f, "a pan under external control does nothing");
    const float x = Cam().GetTargetPosition().x;
    Cam().Update(&m_node);
    EXPECT_FLOAT_EQ(Cam().GetTargetPosition().x, x + 10.0f);
    // Control is handed back and the callback dropped, so that the camera doesn't go on moving its
    // interest.
    Cam().SetExternalControl(false, nullptr);
}

TEST_F(TacticalCameraTest, ZoomStopsAtItsFloorOutsideTheEditorAndIsKeptInTheProfile) {
    Cam().Zoom(-10.0f);
    EXPECT_FLOAT_EQ(Cam().GetScale(), TacticalCamera::kMinScale);
    EXPECT_FLOAT_EQ(m_profile.m_tacticalZoomScale, TacticalCamera::kMinScale);
    Cam().Zoom(0.5f);
    // The expected scale is about 2.33. The exponent 0.75 is one and a half times the argument
    // 0.5.
    EXPECT_FLOAT_EQ(m_profile.m_tacticalZoomScale, 1.1f * std::exp(0.75f));
    m_profile.SetEditorMode(true);
    Cam().Zoom(-1.0f);
    // Editor mode lifts the floor: 2.33 times e to the -1.5 is about 0.52, below the smallest
    // scale allowed in play.
    EXPECT_LT(Cam().GetScale(), TacticalCamera::kMinScale);
    // A huge exponent keeps the scale finite and positive.
    for (float a : {1e30f, -1e30f}) {
        // Unclamped, the first step overflows to infinity, and the second multiplies that by a
        // power that has underflowed to 0, which gives NaN.
        Cam().Zoom(a);
        EXPECT_TRUE(std::isfinite(Cam().GetScale()) && Cam().GetScale() > 0.0f) << a;
    }
}

TEST_F(TacticalCameraTest, NonFiniteInputsNeverReachTheMatrix) {
    // A valid view is set up first, so there is a finite matrix for the bad calls to leave alone.
    Cam().LookAtPoint(Vector3(3000.0f, 0.0f, 3000.0f));
    Cam().Update(&m_node);
    Cam().Pan(NAN, 0.0f);
    Cam().Rotate(INFINITY, 0.0f);
    Cam().Zoom(NAN);
    Cam().LookAtPoint(Vector3(0.0f, NAN, 0.0f));
    Cam().ShotAtPoint(Vector3(NAN, 0.0f, 0.0f), Vector3Zero);
    Cam().Update(&m_node);
    // Rows 0 to 2 are the axes and row 3 the position. A NaN from any of the calls above would
    // spread into at least one of them.
    for (int r = 0; r < 4; ++r) {
        const Vector3 row = m_node.m_cameraMatrix.GetRow(r);
        EXPECT_TRUE(std::isfinite(row.x) && std::isfinite(row.y) && std::isfinite(row.z)) << r;
    }
}

TEST_F(TacticalCameraTest, AScriptedShotStandsAtItsPositionAndLooksAtItsPointOrObject) {
    const Vector3 position(1000.0f, 300.0f, 1000.0f);
    const Vector3 point(1400.0f, 0.0f, 1300.0f);
    Cam().ShotAtPoint(position, point);
    Cam().Update(&m_node);
    ExpectNear(Cam().GetEyePosition(), position, 1e-3f, "eye");
    ExpectNear(m_node.m_cameraMatrix.GetRow(2), Vector3Normalized(point - position), 1e-4f,
               "looking at the point");

    TestObject* o = Target(Vector3(2000.0f, 0.0f, 2000.0f), 100.0f);
    ASSERT_NE(o, nullptr);
    Cam().LookAtObject(o);
    FinishBlend();
    const Vector3 from(2300.0f, 400.0f, 2000.0f);  // 500 away
    Cam().ShotAtObject(from, o->GetHandle());
    // A shot at an object is turned into an orbit: the scale becomes the shot's distance over the
    // base of 400, here 1.25.
    EXPECT_FLOAT_EQ(Cam().GetScale(), 500.0f / 400.0f);
    Cam().Update(&m_node);
    // Update computes the eye again from the yaw, pitch and scale the shot left behind, so this
    // checks the conversion in both directions.
    ExpectNear(Cam().GetEyePosition(), from, 1e-2f, "the orbit puts the eye at the shot's position");
    // Standing on the interest keeps pitch and scale.
    const float pitch = Cam().GetPitch(), scale = Cam().GetScale();
    // From the interest itself the offset has length 0 and gives no direction, so no pitch or
    // scale can be worked out from it.
    Cam().ShotAtObject(o->GetPosition(), o->GetHandle());
    EXPECT_EQ(Cam().GetPitch(), pitch);
    EXPECT_EQ(Cam().GetScale(), scale);
    // A vertical shot's pitch stays in the arc sine's range.
    Cam().ShotAtObject(o->GetPosition() + Vector3(0.0f, 700.0f, 0.0f), o->GetHandle());
    // Height over length is 1 here, the very edge of the arc sine, where a rounding error upward
    // would give NaN. Looking straight down is a negative pitch.
    EXPECT_NEAR(Cam().GetPitch(), -kPi / 2.0f, 1e-4f);
}

TEST_F(TacticalCameraTest, FreeFlightPansAlongTheCameraAndStaysInTheMap) {
    Cam().LookAtPoint(Vector3(4000.0f, 0.0f, 4000.0f));
    Cam().Update(&m_node);
    const Vector3 eye = Cam().GetEyePosition();
    const Vector3 forward = Cam().GetMatrix().GetRow(2);
    Cam().Pan(0.0f, 1.0f);
    ExpectNear(Cam().GetEyePosition(), eye + forward * TacticalCamera::kFlightSpeed, 1e-2f,
               "750 along forward");
    // This step would carry the eye hundreds of millions of units away, so the bounds below hold
    // only if the position is clamped to the map.
    Cam().Pan(1e6f, 0.0f);
    const Vector3 e = Cam().GetEyePosition();
    EXPECT_TRUE(e.x >= 0.0f && e.x <= 8000.0f && e.z >= 0.0f && e.z <= 8000.0f);
    Cam().Update(&m_node);
    ExpectNear(Cam().GetEyePosition(), e, 0.0f, "free flight keeps the eye");
    // The interest has to travel along with the eye and keep the orbit distance, or a later orbit
    // would start from a wrong one.
    EXPECT_NEAR(static_cast<float>((Cam().GetEyePosition() - Cam().GetTargetPosition()).Length()),
                Cam().GetDistance(), 1e-2f);
}

}  // namespace
