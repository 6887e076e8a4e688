// The map and parabolic cameras, and the transition the map and tactical
// cameras share.
#include <cmath>

#include "CameraFixture.h"

namespace {

using MapCameraTest = CameraWorld;
using ParabolicCameraTest = CameraWorld;
using CameraTransitionTest = CameraWorld;

TEST_F(MapCameraTest, ZoomStopsAtBothEndsExactlyOutsideTheEditor) {
    MapCamera& map = GetMapCamera();
    struct Case {
        bool editor;
        float amount;
        float expected;
    } cases[] = {{false, 10.0f, MapCamera::kMaxZoom},
                 {false, -10.0f, MapCamera::kMinZoom},
                 {true, 1.0f, MapCamera::kMinZoom * std::exp(1.0f)}};
    // The cases run on one camera without a reset, so their order matters. The second zooms in
    // from the maximum, and the third starts at the minimum the second left: an amount of 1 in the
    // editor multiplies that distance by e, about 2.718.
    for (const Case& c : cases) {
        m_profile.SetEditorMode(c.editor);
        map.Zoom(c.amount);
        // The comparison is exact on purpose: a stopped zoom has to equal the limit itself, not
        // come close to it.
        EXPECT_EQ(map.GetZoomDistance(), c.expected) << c.amount;
        // The eye stays behind the target at the distance.
        const Vector3 back = map.GetTargetPosition() - map.GetMatrix().GetRow(2) * map.GetZoomDistance();
        ExpectNear(map.GetEyePosition(), back, 0.01f, "eye");
        // Row 2 of the matrix is the viewing direction and row 3 the position, which must be the
        // very eye point with no tolerance.
        ExpectNear(map.GetMatrix().GetRow(3), map.GetEyePosition(), 0.0f, "matrix position");
    }
}

TEST_F(MapCameraTest, APanPastTheAreaMovesTheEyeOnlyAsFarAsTheClampedTarget) {
    MapCamera& map = GetMapCamera();
    const Vector3 eye = map.GetEyePosition();
    const Vector3 target = map.GetTargetPosition();
    map.Pan(0.0f, 10.0f);  // 120000 units forward
    // The area ends at 8000, and the target stops short of it by the buffer.
    EXPECT_FLOAT_EQ(map.GetTargetPosition().z, 8000.0f - MAP_EDGE_BUFFER);
    // Displacements are compared, not positions. If the eye went the full 120000 units while the
    // target stopped at the edge, the distance and angle between them would change.
    ExpectNear(map.GetEyePosition() - eye, map.GetTargetPosition() - target, 0.01f, "displacement");
    EXPECT_EQ(map.GetTargetObject(), nullptr);
}

TEST_F(MapCameraTest, RotationClampsThePitchBothWays) {
    MapCamera& map = GetMapCamera();
    for (float dy : {-60.0f, 110.0f}) {  // from the reset pitch 0.66, past either limit
        // Without the reset the second turn would start from the limit reached by the first.
        map.Reset();
        map.Rotate(0.0f, dy);
        float pitch = 0.0f, yaw = 0.0f, roll = 0.0f;
        Matrix34GetEulerAngles(map.GetMatrix(), pitch, yaw, roll);
        // The two turns end at opposite limits, so the size is checked here and the sign by the
        // next line.
        EXPECT_NEAR(std::fabs(pitch), MapCamera::kPitchLimit, 1e-4f) << dy;
        EXPECT_LT(pitch * dy, 0.0f) << "the pitch goes against dy";
    }
}

TEST_F(MapCameraTest, ResetShowsShipDescriptionsAndNonFiniteInputsAreIgnored) {
    MapCamera& map = GetMapCamera();
    EXPECT_TRUE(map.IsShipDescriptionShown());
    // The toggle returns the new setting, so the first call after a reset gives false.
    EXPECT_FALSE(map.ToggleShipDescription());
    const Matrix34 before = map.GetMatrix();
    map.Pan(NAN, 0.0f);
    map.Rotate(0.0f, INFINITY);
    map.Zoom(NAN);
    map.LookAtPoint(Vector3(NAN, 0.0f, 0.0f));
    // Each row has to match exactly. A NaN let into the camera would stay there, since arithmetic
    // on it gives NaN again.
    for (int r = 0; r < 4; ++r) ExpectNear(map.GetMatrix().GetRow(r), before.GetRow(r), 0.0f, "unchanged");
}

TEST_F(ParabolicCameraTest, TheEyeRidesTheParabola) {
    ParabolicCamera& p = GetParabolicCamera();
    // The height of 777 is dropped: the interest is put on the area's floor, and just x and z are
    // taken from the point.
    p.LookAtPoint(Vector3(1000.0f, 777.0f, 2000.0f));
    EXPECT_FLOAT_EQ(p.GetTargetPosition().y, GetTerramap().minY) << "the interest sits on the area's floor";
    // At height 150 the eye stands 122.47 behind the interest. Its square is 15000, which is 100
    // times the height.
    ExpectNear(p.GetEyePosition(), Vector3(1000.0f, 150.0f, 2000.0f - 122.47449f), 0.01f, "height 150");
    // Zoom -1: height 0 before the clamp, then the minimum height.
    p.Zoom(-1.0f);
    EXPECT_FLOAT_EQ(p.GetHeight(), OVERVIEW_MIN_HEIGHT);
    EXPECT_NEAR(p.GetEyePosition().y, OVERVIEW_MIN_HEIGHT, 0.01f);
    p.Zoom(100.0f);
    EXPECT_FLOAT_EQ(p.GetHeight(), OVERVIEW_MAX_HEIGHT);
}

TEST_F(ParabolicCameraTest, DeepSpaceLooksStraightDownFromTwentyAboveTheInterest) {
    SetHeightMode(2);
    ParabolicCamera& p = GetParabolicCamera();
    TestObject* o = Target(Vector3(3000.0f, 600.0f, 3000.0f), 50.0f);
    ASSERT_NE(o, nullptr);
    p.LookAtObject(o);
    EXPECT_EQ(p.GetTargetObject(), o);
    p.Zoom(0.0f);
    // The expected height is the object's 600 plus 20; a zoom of zero adds nothing to it.
    EXPECT_FLOAT_EQ(p.GetHeight(), 620.0f);
    ExpectNear(p.GetEyePosition(), Vector3(3000.0f, 620.0f, 3000.0f), 0.01f, "eye");
    // Row 2 is the viewing direction, so a y of -1 means straight down.
    EXPECT_NEAR(p.GetMatrix().GetRow(2).y, -1.0f, 1e-5f);
}

TEST_F(ParabolicCameraTest, PanAndRotateSlideTheInterestInsideTheArea) {
    ParabolicCamera& p = GetParabolicCamera();
    p.LookAtPoint(Vector3(4000.0f, 0.0f, 4000.0f));
    const Vector3 eye = p.GetEyePosition();
    p.Rotate(0.0f, 30.0f);  // k = 5 / 150: one unit of input is 1/30 of a unit
    // An input of 30 times 5 / 150 is 1, which moves z from 4000 to 4001.
    ExpectNear(p.GetTargetPosition(), Vector3(4000.0f, GetTerramap().minY, 4001.0f), 1e-3f, "interest");
    ExpectNear(p.GetEyePosition() - eye, Vector3(0.0f, 0.0f, 1.0f), 1e-3f, "the eye moves with it");
    p.Pan(1e9f, 0.0f);
    EXPECT_FLOAT_EQ(p.GetTargetPosition().x, 8000.0f) << "clamped to the area";
}

TEST_F(CameraTransitionTest, HalfwayAt375MsAndOneUnchangedFrameAfter750) {
    MapCamera& map = GetMapCamera();
    const Vector3 fromEye(100.0f, 5000.0f, 100.0f), fromTarget(200.0f, 0.0f, 300.0f);
    map.BeginTransition(fromEye, fromTarget);
    // The cameras' clock is this counter, moved by hand, so the blend stands at exactly half of
    // 750 ms.
    s_ms += 375;
    map.Update(&m_node);
    // The camera's own eye and target are already those of the end. The blend is written to the
    // node alone, so halfway is the mean of the start and the camera's present values.
    const Vector3 eye = (fromEye + map.GetEyePosition()) * 0.5f;
    const Vector3 target = (fromTarget + map.GetTargetPosition()) * 0.5f;
    ExpectNear(m_node.GetPosition(), eye, 0.5f, "halfway eye");
    ExpectNear(m_node.m_cameraMatrix.GetRow(2), Vector3Normalized(target - eye), 1e-4f,
               "looking at the target");
    s_ms += 375;
    const Matrix34 before = m_node.m_cameraMatrix;
    // The frame that reaches 750 ms ends the transition and leaves the node as it was. The
    // camera's own view is written by the update after it.
    map.Update(&m_node);
    EXPECT_FALSE(map.IsTransitionActive());
    for (int r = 0; r < 4; ++r)
        ExpectNear(m_node.m_cameraMatrix.GetRow(r), before.GetRow(r), 0.0f, "unchanged");
    map.Update(&m_node);
    ExpectNear(m_node.GetPosition(), map.GetEyePosition(), 0.0f, "the camera's own view");
}

}  // namespace
