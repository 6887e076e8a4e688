// The camera mode's limits, smoothing switch, strategic zoom and angle
// stack; the movement mode's fifth-power steering and idle time-out; the
// energy split's shares, presets, rim and feedback point. Modes are built
// from layouts as the game builds them.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../ui/UITestSupport.h"
#include "command/CameraMode.h"
#include "command/EnemyTargetingMode.h"
#include "command/EnergyDistributionMode.h"
#include "command/MovementMode.h"
#include "core/LConfigValue.h"
#include "ui/InterfaceUtil.h"
#include "ui/UIEvent.h"

namespace {

// Builds UI modes from XML snippets, drives them with XML events or direct calls to their step
// functions, and checks the state that results. ModeLayouts registers the element makers, Build
// turns a snippet into a mode under a host container, and Send hands a mode one event. The two
// counting subclasses note each trigger name and then pass it to the base class, so firing can be
// checked with the normal behaviour intact. Smoothing, pivots and the frame's registered mode live
// outside any single mode, so the fixture resets that state around every test. The EnergyShares
// tests need no mode, since they call static functions.
class CountingMovementMode : public MovementMode {
public:
    explicit CountingMovementMode(StandardContainer* parent) : MovementMode(parent) {}
    void FireEventDelayed(const char* trigger) override {
        delayed.push_back(trigger);
        MovementMode::FireEventDelayed(trigger);
    }
    std::vector<std::string> delayed;
};

// Layouts name an element by its tag, so the counting class needs a maker of its own before a
// snippet can ask for it.
StandardComponent* MakeCounting(StandardContainer* parent) { return new CountingMovementMode(parent); }

class CountingEnemyMode : public EnemyTargetingMode {
public:
    explicit CountingEnemyMode(StandardContainer* parent) : EnemyTargetingMode(parent) {}
    // The trigger is noted before the base class handles it, and the base's result is returned
    // unchanged.
    int FireEvent(const char* trigger, const void* context) override {
        fired.push_back(trigger);
        return EnemyTargetingMode::FireEvent(trigger, context);
    }
    std::vector<std::string> fired;
};

StandardComponent* MakeCountingEnemy(StandardContainer* parent) { return new CountingEnemyMode(parent); }

class ModeLayouts : public ::testing::Test {
protected:
    void SetUp() override {
        ResetUIState();
        ResetCameraModeState();
        RegisterModeElements();
        RegisterCameraModeElements();
        // The registered name must match the tag used in the snippets, and the makers must be in
        // place before the first Build.
        RegisterElementMaker("CountingMovementMode", MakeCounting);
        RegisterElementMaker("CountingEnemyMode", MakeCountingEnemy);
        m_host = std::make_unique<StandardContainer>(nullptr);
    }
    void TearDown() override { ResetCameraModeState(); }
    // Parses the snippet, creates its root element under m_host and casts it to T. The result is
    // null when no element was made or it is of another type, so callers assert on it before use.
    // The document goes into m_documents so that it outlasts the call and stays valid while the
    // test body uses the mode.
    template <class T>
    T* Build(const char* xml) {
        m_documents.push_back(ParseXml(xml));
        return dynamic_cast<T*>(m_host->CreateChildFromXml(m_documents.back()->FirstChildElement(), -1));
    }
    // Calls the handler directly, without a queue. The document and the event end with this call,
    // so a handler has to copy whatever it wants to keep.
    static void Send(UIMode* mode, const char* xml) {
        auto document = ParseXml(xml);
        UIEvent event(document->FirstChildElement());
        mode->HandleEvent(&event);
    }
    std::unique_ptr<StandardContainer> m_host;
    std::vector<std::unique_ptr<LXMLDocument>> m_documents;
};

constexpr float kRadian = 57.29578f;  // degrees in a radian

// The layout gives limits in degrees and the getters return radians, so 57.29578 reads back as 1.
// A full deflection then reaches the limit and half of one gives 0.5. The vertical stick axis
// drives pitch, returned in x, and the horizontal axis drives yaw, returned in y. The keys alone
// reach the same limits.
TEST_F(ModeLayouts, TheCameraStickSetsTheAnglesWithinTheLimits) {
    auto* camera = Build<CameraMode>(
        "<CameraMode name=\"c\"><Properties><MinRotation p=\"-57.29578\" y=\"-57.29578\"/>"
        "<MaxRotation p=\"57.29578\" y=\"57.29578\"/></Properties></CameraMode>");
    ASSERT_NE(camera, nullptr);
    EXPECT_NEAR(camera->GetMinRotation().x, -1.0f, 1e-5f);
    EXPECT_NEAR(camera->GetMaxRotation().x, 1.0f, 1e-5f);
    struct Case {
        Vector2 stick, keys;
        float pitch, yaw;
    } cases[] = {
        {{0.0f, 0.0f}, {0.0f, 0.0f}, 0.0f, 0.0f},   {{0.0f, 1.0f}, {0.0f, 0.0f}, 1.0f, 0.0f},
        {{0.0f, -1.0f}, {0.0f, 0.0f}, -1.0f, 0.0f}, {{1.0f, 0.0f}, {0.0f, 0.0f}, 0.0f, 1.0f},
        {{0.0f, 0.0f}, {-1.0f, 0.0f}, 0.0f, -1.0f}, {{0.5f, 0.0f}, {0.0f, 0.0f}, 0.0f, 0.5f},
    };
    for (const Case& c : cases) {
        const Vector2 a = camera->StickAngles(c.stick, c.keys, Vector2(0.0f, 0.0f));
        EXPECT_NEAR(a.x, c.pitch, 1e-5f) << c.stick.x << "," << c.stick.y;
        EXPECT_NEAR(a.y, c.yaw, 1e-5f) << c.stick.x << "," << c.stick.y;
    }
}

TEST_F(ModeLayouts, SmoothingEndsAtThreeSecondsInATransitionAndAtTenInAnyCase) {
    auto* camera = Build<CameraMode>("<CameraMode name=\"c\"/>");
    ASSERT_NE(camera, nullptr);
    struct Case {
        bool transition;
        float endsAfter;  // seconds of steps of 0.1 s
    } cases[] = {{true, 3.0f}, {false, 10.0f}};
    // Both cases begin with the transition flag set. The second drops it after the first step, so
    // the three-second limit no longer applies and smoothing runs on to ten.
    for (const Case& c : cases) {
        ResetCameraModeState();
        // 20 units apart: inside "distToStartTime" (50), outside "distToStop" (5).
        SetCameraPivots(Vector3(0.0f, 0.0f, 0.0f), Vector3(20.0f, 0.0f, 0.0f));
        SetCameraTransition(true);
        ASSERT_TRUE(camera->UpdateSmoothingSwitch(0.1f));
        if (!c.transition) SetCameraTransition(false);
        // Starts at 0.1 because the assertion above has already taken one step. The step that
        // returns false is not counted, and the 0.15 tolerance covers that step and the rounding
        // of repeated additions. The bound of 20 in the loop ends the test if smoothing never
        // stops.
        float t = 0.1f;
        while (camera->UpdateSmoothingSwitch(0.1f) && t < 20.0f) t += 0.1f;
        EXPECT_NEAR(t, c.endsAfter, 0.15f) << c.transition;
        EXPECT_FALSE(IsCameraTransition());
        // The timer must be back at zero, or the next smoothing run would start with part of its
        // time used up.
        EXPECT_EQ(GetCameraSmoothTimer(), 0.0f);
    }
}

TEST_F(ModeLayouts, SmoothingStopsWhenThePivotArrives) {
    auto* camera = Build<CameraMode>("<CameraMode name=\"c\"/>");
    ASSERT_NE(camera, nullptr);
    SetCameraPivots(Vector3(0.0f, 0.0f, 0.0f), Vector3(300.0f, 0.0f, 0.0f));
    SetCameraTransition(true);
    ASSERT_TRUE(camera->UpdateSmoothingSwitch(0.1f));  // on by distance
    // The gap falls from 300 to 0.5 units, below the stop distance of 5, so smoothing ends on this
    // step although hardly any time has passed. The transition flag has to go with it.
    SetCameraPivots(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.5f, 0.0f, 0.0f));
    EXPECT_FALSE(camera->UpdateSmoothingSwitch(0.1f));  // really close
    EXPECT_FALSE(IsCameraTransition());
}

TEST_F(ModeLayouts, TheStrategicZoomStopsAtItsBounds) {
    auto* camera =
        Build<CameraMode>("<CameraMode name=\"c\"><Properties orthographicWidth=\"30000\"/></CameraMode>");
    ASSERT_NE(camera, nullptr);
    // Positive input widens the view and negative input narrows it. There are far more steps than
    // the range needs, and the exact comparisons hold because the width ends on the bound itself
    // instead of only coming close to it.
    for (int i = 0; i < 200; ++i) camera->ApplyStrategicZoom(1.0f);
    EXPECT_EQ(camera->GetOrthographicWidth(), 60000.0f);
    for (int i = 0; i < 400; ++i) camera->ApplyStrategicZoom(-1.0f);
    EXPECT_EQ(camera->GetOrthographicWidth(), 10000.0f);
}

// The rate is a straight line through the two pairs of bounds. Speed 50 is half of 0 to 100, which
// gives 3 + 0.5 * 7 = 6.5, and speed 200 gives 3 + 2 * 7 = 17, beyond the upper bound. With speed
// bounds of 50 and 50 the range is zero, so the lower rate of 3 is returned in place of a division
// by zero.
TEST_F(ModeLayouts, TheForceKindsSmoothingFollowsTheSpeedAndEqualBoundsGiveTheLowerOne) {
    auto* camera = Build<CameraMode>(
        "<CameraMode name=\"c\"><Properties><PositionSmoothingSpeedBounds min=\"0\" max=\"100\"/>"
        "<PositionSmoothingBounds min=\"3\" max=\"10\"/></Properties></CameraMode>");
    auto* equal = Build<CameraMode>(
        "<CameraMode name=\"e\"><Properties><PositionSmoothingSpeedBounds min=\"50\" max=\"50\"/>"
        "<PositionSmoothingBounds min=\"3\" max=\"10\"/></Properties></CameraMode>");
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(equal, nullptr);
    EXPECT_FLOAT_EQ(camera->ForceSmoothingRate(50.0f), 6.5f);
    EXPECT_FLOAT_EQ(camera->ForceSmoothingRate(200.0f), 17.0f);  // not clamped
    EXPECT_FLOAT_EQ(equal->ForceSmoothingRate(80.0f), 3.0f);
}

TEST_F(ModeLayouts, TheAngleStackPushesPopsAndFallsThroughWhenEmpty) {
    auto* camera = Build<CameraMode>("<CameraMode name=\"c\"/>");
    ASSERT_NE(camera, nullptr);
    // A pop on the empty stack reads the angles from the event.
    Send(camera, "<MODE_SET_APPLIED_ROT pop=\"true\" p=\"10\"/>");
    EXPECT_TRUE(camera->GetAngleStack().empty());
    // A push without pop pushes, then reads the angles.
    Send(camera, "<MODE_SET_APPLIED_ROT push=\"true\" y=\"20\"/>");
    // The entry holds the angles from before the push event: 10 degrees of pitch, about 0.1745
    // radians, and no yaw. A yaw of 20 degrees here would mean the event's angles were read before
    // the push.
    ASSERT_EQ(camera->GetAngleStack().size(), 1u);
    EXPECT_NEAR(camera->GetAngleStack()[0].x, 10.0f / kRadian, 1e-5f);
    EXPECT_NEAR(camera->GetAngleStack()[0].y, 0.0f, 1e-6f);
    // With an entry present the pop takes it off the stack, unlike the first pop, which had
    // nothing to take.
    Send(camera, "<MODE_SET_APPLIED_ROT pop=\"true\"/>");
    EXPECT_TRUE(camera->GetAngleStack().empty());
}

TEST_F(ModeLayouts, APreferenceIsSavedAndAMissingOneLeavesThePivotRadius) {
    auto* camera = Build<CameraMode>("<CameraMode name=\"c\"><Properties pivotRadius=\"2.5\"/></CameraMode>");
    ASSERT_NE(camera, nullptr);
    // Nothing is stored under the key yet, so the restore must leave the layout's 2.5 alone and
    // not write a zero.
    Send(camera, "<UI_RESTORE_PREFERENCE key=\"camDist\" property=\"pivotRadius\"/>");
    EXPECT_FLOAT_EQ(camera->GetPivotRadius(), 2.5f);
    Send(camera, "<UI_SAVE_PREFERENCE key=\"camDist\" property=\"pivotRadius\"/>");
    // The preference is kept as a tag on the mode, as text with two decimals.
    ASSERT_NE(camera->FindTag("camDist"), nullptr);
    EXPECT_STREQ(camera->FindTag("camDist"), "2.50");
    // Moves the radius away from 2.5, so that the value seen after the restore can only have come
    // from the saved tag.
    Send(camera, "<MODE_SET_PIVOT_RADIUS pivotRadius=\"7\"/>");
    Send(camera, "<UI_RESTORE_PREFERENCE key=\"camDist\" property=\"pivotRadius\"/>");
    EXPECT_FLOAT_EQ(camera->GetPivotRadius(), 2.5f);
}

// The offset is sin(frequency * clock) * (time - clock) * amplitude / time, so the swing shrinks
// in a straight line to nothing. Each step uses the clock as it stood before its own delta is
// added, which is why the first step of one second still yields sin 0. The vector is zeroed
// between steps so that every check sees one step's offset alone.
TEST_F(ModeLayouts, ShakeFadesOutOverItsDurationAndUsesTheFreeGenerator) {
    auto* camera = Build<CameraMode>("<CameraMode name=\"c\"/>");
    ASSERT_NE(camera, nullptr);
    Send(camera,
         "<MODE_CAMERA_SHAKE><Position><x amplitude=\"10\" frequency=\"1.5707964\" time=\"2\"/></Position>"
         "</MODE_CAMERA_SHAKE>");
    Vector3 p = Vector3Zero, r = Vector3Zero;
    camera->ShakeStep(1.0f, p, r);  // clock 0: sin 0
    EXPECT_NEAR(p.x, 0.0f, 1e-5f);
    p = Vector3Zero;
    camera->ShakeStep(1.0f, p, r);  // clock 1: sin(pi/2) * (2 - 1) * 10 / 2
    EXPECT_NEAR(p.x, 5.0f, 1e-4f);
    p = Vector3Zero;
    camera->ShakeStep(1.0f, p, r);  // clock 2: the duration is over
    EXPECT_EQ(p.x, 0.0f);
}

// A mode takes over a frame only if it is active and its Update ran since the last frame.
// CameraModeFrame uses up the registration, so the mode has to register again through Update each
// time. Without that, the next call returns false.
TEST_F(ModeLayouts, NoCameraModeRegisteredLeavesTheFrameToTheGameCameras) {
    auto* camera = Build<CameraMode>("<CameraMode name=\"c\"/>");
    ASSERT_NE(camera, nullptr);
    camera->Update(0.1f);  // inactive: no registration
    EXPECT_FALSE(CameraModeFrame(1.0f));
    Send(camera, "<MODE_SET_ACTIVE val=\"true\"/>");
    camera->Update(0.1f);
    EXPECT_EQ(GetFrameCameraMode(), camera);
    EXPECT_TRUE(CameraModeFrame(1.1f));
    EXPECT_EQ(GetFrameCameraMode(), nullptr);  // cleared for the next frame
    EXPECT_FALSE(CameraModeFrame(1.2f));
}

TEST_F(ModeLayouts, TheMovementKindsComeFromTheLayout) {
    struct Case {
        const char* mode;
        int32_t kind;
    } cases[] = {{"direct", MovementMode::DIRECT},
                 {"ABSOLUTE", MovementMode::ABSOLUTE},
                 {"Polar", MovementMode::POLAR},
                 {"raycamera", MovementMode::RAY_CAMERA},
                 {"directional", MovementMode::DIRECTIONAL},
                 {"RudderMode", MovementMode::RUDDER},
                 {"Relative", MovementMode::RAY_CAMERA}};
    // Case does not matter in the mode names. "Relative" gives the same kind as "raycamera", so
    // two layout words lead to RAY_CAMERA.
    for (const Case& c : cases) {
        const std::string xml =
            std::string("<MovementMode name=\"m\"><Properties mode=\"") + c.mode + "\"/></MovementMode>";
        auto* mode = Build<MovementMode>(xml.c_str());
        ASSERT_NE(mode, nullptr);
        EXPECT_EQ(mode->GetKind(), c.kind) << c.mode;
    }
}

TEST_F(ModeLayouts, DirectSteeringTakesTheFifthPowerOfAHalfDiagonal) {
    auto* mode = Build<MovementMode>(
        "<MovementMode name=\"m\"><Properties mode=\"direct\" maxDist=\"2000\" pitchSpeedScale=\"1\" "
        "yawSpeedScale=\"1\"/></MovementMode>");
    ASSERT_NE(mode, nullptr);
    const float d = 0.70710678f;
    // With d = 0.7071 on both axes the fifth power is 0.1768, and the length of (0.1768, 0.1768,
    // 1) is the root of 1.0625, about 1.0308. Scaled to 2000 this gives roughly (343, 343, 1940):
    // even a stick at the rim turns the chase point only a little off straight ahead.
    const Vector3 v = mode->DirectChaseVector(d, d, false);
    // Normalised (0.177, 0.177, 1) times 2000.
    const float f = std::pow(d, 5.0f);
    EXPECT_NEAR(f, 0.177f, 5e-4f);
    const float n = std::sqrt(2.0f * f * f + 1.0f);
    EXPECT_NEAR(v.x, 2000.0f * f / n, 0.01f);
    EXPECT_NEAR(v.y, 2000.0f * f / n, 0.01f);
    EXPECT_NEAR(v.z, 2000.0f / n, 0.01f);
    // The race of index 0 pitches the other way.
    EXPECT_NEAR(mode->DirectChaseVector(d, d, true).y, -v.y, 1e-3f);
    // These scales are set by name through a static call and not on the mode, so they hold beyond
    // this test. They are written last because the checks above need scales of 1.
    LConfigValue::SetFloat("g_fDirectMovementPitchSpeedScale", 0.05f);
    LConfigValue::SetFloat("g_fDirectMovementYawSpeedScale", 0.1f);
}

TEST_F(ModeLayouts, IdleSticksFireTimeOutOnceAndInputRearmsIt) {
    auto* mode = Build<CountingMovementMode>(
        "<CountingMovementMode name=\"m\"><Properties timeToReset=\"3\"/></CountingMovementMode>");
    ASSERT_NE(mode, nullptr);
    const Vector2 still(0.0f, 0.0f), moved(0.3f, 0.0f);
    // Ten seconds of stillness would hold three periods of 3 s, so a single entry shows that the
    // time-out does not repeat by itself.
    for (int i = 0; i < 100; ++i) mode->UpdateIdle(0.1f, still, still);
    EXPECT_EQ(mode->delayed.size(), 1u);
    // One step with input clears the idle time and arms the time-out again.
    mode->UpdateIdle(0.1f, moved, still);
    for (int i = 0; i < 29; ++i) mode->UpdateIdle(0.1f, still, still);
    EXPECT_EQ(mode->delayed.size(), 1u);  // 2.9 s: not yet
    // Three steps instead of one leave room for rounding in the sum of 0.1 s steps around the 3 s
    // mark.
    for (int i = 0; i < 3; ++i) mode->UpdateIdle(0.1f, still, still);
    EXPECT_EQ(mode->delayed.size(), 2u);
}

TEST_F(ModeLayouts, AConfirmWithTheCursorHiddenDoesNothing) {
    auto* mode = Build<MovementMode>("<MovementMode name=\"m\"/>");
    ASSERT_NE(mode, nullptr);
    EXPECT_FALSE(mode->GetCursor().m_visible);
    // A new mode starts with its cursor hidden, so the confirm has no point to take and the
    // destination stays at zero.
    Send(mode, "<MODE_MOVEMENT_CONFIRM warp=\"true\"/>");
    EXPECT_EQ(mode->GetDestination().x, 0.0f);
}

// Each share is 1/distance divided by the sum of all three. Distances 1, 2 and 2 give 1, 0.5 and
// 0.5, which sum to 2, so the shares are 0.5, 0.25 and 0.25. A distance of zero has no inverse:
// the icons at zero split the whole evenly and the rest get nothing.
TEST(EnergyShares, InverseDistanceSharesSumToOneAndCoincidentIconsSplit) {
    struct Case {
        float dE, dW, dS;
        float e, w, s;
    } cases[] = {
        {1.0f, 1.0f, 1.0f, 1.0f / 3, 1.0f / 3, 1.0f / 3},
        {1.0f, 2.0f, 2.0f, 0.5f, 0.25f, 0.25f},
        {0.0f, 3.0f, 4.0f, 1.0f, 0.0f, 0.0f},
        {0.0f, 0.0f, 4.0f, 0.5f, 0.5f, 0.0f},
        {0.0f, 0.0f, 0.0f, 1.0f / 3, 1.0f / 3, 1.0f / 3},
    };
    for (const Case& c : cases) {
        float s[3];
        EnergyDistributionMode::SharesFromDistances(c.dE, c.dW, c.dS, s);
        EXPECT_NEAR(s[0], c.e, 1e-6f) << c.dE << " " << c.dW << " " << c.dS;
        EXPECT_NEAR(s[1], c.w, 1e-6f);
        EXPECT_NEAR(s[2], c.s, 1e-6f);
        EXPECT_NEAR(s[0] + s[1] + s[2], 1.0f, 1e-6f);
    }
}

// A preset gives one share 0.8 and the others 0.1. The result names the large share: 1 for s[1], 2
// for s[0], 3 for s[2], and 0 for no match. A share of 0.85 is 0.05 off and snaps, while 0.9 is
// 0.1 off and does not.
TEST(EnergyShares, PresetsSnapOnlyStrictlyInsideTheTolerance) {
    const float t = 0.07f;
    const float atTolerance = 0.8f - t;
    struct Case {
        float e, w, s;
        int snapped;
    } cases[] = {
        {0.1f, 0.85f, 0.05f, 1}, {0.05f, 0.9f, 0.05f, 0},      {0.8f, 0.12f, 0.08f, 2},
        {0.1f, 0.1f, 0.8f, 3},   {0.1f, atTolerance, 0.1f, 0},
    };
    for (const Case& c : cases) {
        float s[3] = {c.e, c.w, c.s};
        // For the edge case the tolerance is recomputed from the rounded share, so that difference
        // and tolerance are the same float. With plain 0.07, rounding could put the share on
        // either side and the strict comparison would not be tested.
        const float tolerance = c.w == atTolerance ? 0.8f - atTolerance : t;
        EXPECT_EQ(EnergyDistributionMode::SnapToPreset(s, tolerance), c.snapped)
            << c.e << " " << c.w << " " << c.s;
        // A snap rewrites all three shares, so they still sum to one.
        if (c.snapped == 1) {
            EXPECT_EQ(s[1], 0.8f);
            EXPECT_EQ(s[0], 0.1f);
            EXPECT_EQ(s[2], 0.1f);
        }
        if (c.snapped == 0) EXPECT_EQ(s[1], c.w);
    }
}

// A point 10 units from the centre lies within the radius of 40 and comes back unchanged. The
// point (150, 150) is about 141 units out and is pulled back along its own direction to about
// (78.3, 78.3), so x and y stay equal.
TEST(EnergyShares, AStickHeldOutwardKeepsTheDotOnTheRim) {
    const Vector2 centre(50.0f, 50.0f);
    const Vector2 in = EnergyDistributionMode::ClampToCircle(Vector2(60.0f, 50.0f), centre, 40.0f);
    EXPECT_EQ(in.x, 60.0f);
    const Vector2 out = EnergyDistributionMode::ClampToCircle(Vector2(150.0f, 150.0f), centre, 40.0f);
    EXPECT_NEAR(std::hypot(out.x - centre.x, out.y - centre.y), 40.0f, 1e-3f);
    EXPECT_NEAR(out.x, out.y, 1e-3f);
}

// Shares go as 1/distance, so the ratio of two shares fixes the ratio of two distances, and that
// is enough to find the dot again. For the dot (40, 50) the distances are about 36.1, 41.2 and 50,
// which give shares of about 0.385, 0.337 and 0.278.
TEST(EnergyShares, TheFeedbackPointGivesBackTheSharesOfADot) {
    const Vector2 E(20.0f, 80.0f), W(50.0f, 10.0f), S(80.0f, 80.0f);
    const Vector2 dots[] = {{40.0f, 50.0f}, {55.0f, 40.0f}, {30.0f, 70.0f}};
    for (const Vector2& dot : dots) {
        float s[3];
        EnergyDistributionMode::SharesFromDistances(std::hypot(dot.x - E.x, dot.y - E.y),
                                                    std::hypot(dot.x - W.x, dot.y - W.y),
                                                    std::hypot(dot.x - S.x, dot.y - S.y), s);
        Vector2 found;
        ASSERT_TRUE(EnergyDistributionMode::FeedbackPoint(E, W, S, s, Vector2(50.0f, 50.0f), found));
        EXPECT_NEAR(found.x, dot.x, 0.05f);
        EXPECT_NEAR(found.y, dot.y, 0.05f);
    }
    // Equal shares have no circle: the caller centres the marker.
    const float equal[3] = {1.0f / 3, 1.0f / 3, 1.0f / 3};
    Vector2 found;
    EXPECT_FALSE(EnergyDistributionMode::FeedbackPoint(E, W, S, equal, Vector2(50.0f, 50.0f), found));
}

TEST_F(ModeLayouts, ACentredStickAndAStillMouseStopTheSounds) {
    auto* mode = Build<EnergyDistributionMode>("<EnergyDistributionMode name=\"EnergyDistribution\"/>");
    ASSERT_NE(mode, nullptr);
    // MoveDot's result tells whether there was input to act on, and the sounds follow it: they
    // start with the first push and stop on the first call with a centred stick.
    EXPECT_TRUE(mode->MoveDot(Vector2(1.0f, 0.0f), 0.1f));
    EXPECT_TRUE(mode->SoundsStarted());
    EXPECT_FALSE(mode->MoveDot(Vector2(0.0f, 0.0f), 0.1f));
    EXPECT_FALSE(mode->SoundsStarted());
}

// The mouse look at a 768-pixel screen: R = 384, the dead share 76.8.
TEST_F(ModeLayouts, TheMouseLookCountsBeyondItsDeadShareAndIsAUnitBeyondR) {
    const Vector2 anchor(400.0f, 300.0f);
    struct Case {
        const char* name;
        float dx, dy;
        float x, y;
    } cases[] = {
        {"inside the dead share", 60.0f, 40.0f, 0.0f, 0.0f},
        {"on the dead share's edge", 76.8f, 0.0f, 0.0f, 0.0f},
        {"between: the offset over R", 192.0f, 0.0f, 0.5f, 0.0f},
        {"up and left", -96.0f, -96.0f, -0.25f, -0.25f},
        {"beyond R: the unit direction", 300.0f, 400.0f, 0.6f, 0.8f},
    };
    // R is half the screen height. The offset's length decides the case: (60, 40) is about 72 long
    // and falls short of 76.8, while (300, 400) is 500 long and becomes (0.6, 0.8). In between the
    // offset is simply divided by R, so 192 gives 0.5, and the output starts at about 0.2 just
    // past the dead share instead of growing from zero.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vector2 m =
            CameraMode::MouseLookInput(Vector2(anchor.x + c.dx, anchor.y + c.dy), anchor, 768.0f);
        EXPECT_NEAR(m.x, c.x, 1e-4f);
        EXPECT_NEAR(m.y, c.y, 1e-4f);
    }
    // No screen: nothing rather than 0/0.
    const Vector2 none = CameraMode::MouseLookInput(Vector2(500.0f, 300.0f), anchor, 0.0f);
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.y, 0.0f);
}

TEST_F(ModeLayouts, TheMouseDeltaIsTheMovePerSecondTimesTheFreeLookSensitivity) {
    // Sensitivity 0.5: 0.008 x 0.5 + 0.0005 = 0.0045 per pixel and second.
    const Vector2 m = CameraMode::MouseDeltaInput(Vector2(10.0f, -4.0f), 0.05f, 0.5f);
    EXPECT_NEAR(m.x, 10.0f / 0.05f * 0.0045f, 1e-5f);
    EXPECT_NEAR(m.y, -4.0f / 0.05f * 0.0045f, 1e-5f);
    // A frame without time gives nothing rather than infinity.
    const Vector2 none = CameraMode::MouseDeltaInput(Vector2(10.0f, 0.0f), 0.0f, 0.5f);
    EXPECT_EQ(none.x, 0.0f);
}

// Children of EnemyList carry the entity handle as their name. The results fit a missing highlight
// counted as index -1: "next" reaches index 0, handle 11, and "previous" reaches -2, which wraps
// around three entries to index 1, handle 12. With a single entry both directions land on it. An
// empty list or an unknown word gives handle 0.
TEST_F(ModeLayouts, TheEnemyListCyclesFromAnAbsentHighlight) {
    struct Case {
        const char* children;
        const char* val;
        EntityHandle handle;
    } cases[] = {
        {"<StandardContainer name=\"11\"/><StandardContainer name=\"12\"/><StandardContainer name=\"13\"/>",
         "next", 11},
        {"<StandardContainer name=\"11\"/><StandardContainer name=\"12\"/><StandardContainer name=\"13\"/>",
         "previous", 12},
        {"<StandardContainer name=\"21\"/>", "previous", 21},
        {"<StandardContainer name=\"21\"/>", "next", 21},
        {"", "next", 0},
        {"<StandardContainer name=\"21\"/>", "sideways", 0},
    };
    for (const Case& c : cases) {
        const std::string xml = std::string(
                                    "<EnemyTargetingMode name=\"t\"><Children><StandardContainer "
                                    "name=\"EnemyList\"><Children>") +
                                c.children +
                                "</Children></StandardContainer></Children></EnemyTargetingMode>";
        auto* mode = Build<EnemyTargetingMode>(xml.c_str());
        ASSERT_NE(mode, nullptr);
        EXPECT_EQ(mode->ChooseHandle(c.val), c.handle) << c.val << " " << c.children;
    }
}

TEST_F(ModeLayouts, AHighlightRequestOnAnInactiveModeDoesNothingAndNoneFiresNoTarget) {
    auto* mode = Build<CountingEnemyMode>(
        "<CountingEnemyMode name=\"t\"><Children><StandardContainer name=\"EnemyList\"/></Children>"
        "</CountingEnemyMode>");
    ASSERT_NE(mode, nullptr);
    // Drops anything recorded while the mode was built, so that the check sees only what the
    // request fires.
    mode->fired.clear();
    Send(mode, "<MODE_SET_HIGHLIGHT val=\"next\"/>");
    EXPECT_TRUE(mode->fired.empty());
    Send(mode, "<MODE_SET_ACTIVE val=\"true\"/>");
    EXPECT_FALSE(mode->IsStickReleased());
    // Activation may fire events of its own, so the record is emptied again before the request is
    // counted.
    mode->fired.clear();
    Send(mode, "<MODE_SET_HIGHLIGHT val=\"next\"/>");
    ASSERT_EQ(mode->fired.size(), 1u);
    EXPECT_EQ(mode->fired[0], "NoTarget");
    // Deactivation has to release the stick that activation took, or it would stay held with no
    // mode using it.
    Send(mode, "<MODE_SET_ACTIVE val=\"false\"/>");
    EXPECT_TRUE(mode->IsStickReleased());
}

}  // namespace
