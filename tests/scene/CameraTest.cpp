// The camera: projections, frustum culling, screen rays, line clipping, and
// how it becomes and stops being the engine's current camera.
#include <cmath>
#include <vector>

#include "SceneFixture.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Log.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_PlaneClip.h"

namespace {

std::vector<Quarn3D_ScreenLinePoint> s_lines;
uint32_t s_roundingSeen = 0;

void RecordLines(const Quarn3D_ScreenLinePoint* points, int count, uint32_t) {
    s_lines.insert(s_lines.end(), points, points + count);
    s_roundingSeen = Quarn3D_GetFPUControlWord() & 0xC00u;
}

class CameraTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        s_lines.clear();
        Quarn3D_SetScreenLineSink(&RecordLines);
        camera = new Quarn3D_Camera(db, nullptr, "cam");
    }
    void TearDown() override {
        Quarn3D_SetScreenLineSink(nullptr);
        SceneFixture::TearDown();
    }
    // Normalised screen X, Y and depth of a camera-space point.
    void Normalised(const Vector3& p, float out[3]) const {
        float h[4];
        Matrix44TransformPoint(h, p, camera->m_projection);
        for (int i = 0; i < 3; ++i) out[i] = h[i] / h[3];
    }

    Quarn3D_Camera* camera = nullptr;
};

TEST_F(CameraTest, DefaultsAndTheNormalisedProjection) {
    EXPECT_EQ(camera->GetNodeType(), 8);
    EXPECT_EQ(camera->m_near, 1.0f);
    EXPECT_EQ(camera->m_far, 600.0f);
    EXPECT_EQ(camera->m_aspect, 1.0f);
    EXPECT_FLOAT_EQ(camera->m_fov, 0.7853982f);
    EXPECT_EQ(camera->GetViewport().width, 50.0f);
    float p[3];
    Normalised(Vector3(0.0f, 0.0f, 10.0f), p);
    EXPECT_NEAR(p[0], 0.5f, 1e-6f);
    EXPECT_NEAR(p[1], 0.5f, 1e-6f);
    Normalised(Vector3(10.0f * std::tan(0.3926991f), 0.0f, 10.0f), p);
    EXPECT_NEAR(p[0], 1.0f, 1e-6f);
    // Depth runs 0 at the near plane to 1 at the far plane; up is screen top.
    Normalised(Vector3(0.0f, 0.0f, 1.0f), p);
    EXPECT_NEAR(p[2], 0.0f, 1e-6f);
    Normalised(Vector3(0.0f, 10.0f * std::tan(0.3926991f), 600.0f), p);
    EXPECT_NEAR(p[2], 1.0f, 1e-6f);
    Normalised(Vector3(0.0f, 10.0f * std::tan(0.3926991f), 10.0f), p);
    EXPECT_NEAR(p[1], 0.0f, 1e-6f);
    // Serial ids count the cameras made before.
    auto* second = new Quarn3D_Camera(db, nullptr, "cam2");
    EXPECT_EQ(second->m_serialId, camera->m_serialId + 1);
}

TEST_F(CameraTest, SphereInFrustumCases) {
    EXPECT_EQ(camera->SphereInFrustum(Vector3(0.0f, 0.0f, 0.5f), 0.4f, true), 1);
    EXPECT_EQ(camera->SphereInFrustum(Vector3(0.0f, 0.0f, 700.0f), 50.0f, false), 2);
    EXPECT_EQ(camera->SphereInFrustum(Vector3(0.0f, 0.0f, 700.0f), 50.0f, true), 1);
    EXPECT_EQ(camera->SphereInFrustum(Vector3(0.0f, 0.0f, 100.0f), 5.0f, true), 0);
    EXPECT_EQ(camera->SphereInFrustum(Vector3(200.0f, 0.0f, 100.0f), 5.0f, true), 1);  // far right
    EXPECT_EQ(camera->SphereInFrustum(Vector3(41.0f, 0.0f, 100.0f), 5.0f, true), 2);   // across the edge
    // Orthographic: only the box of the view counts sideways.
    camera->m_orthographic = true;
    camera->m_orthoWidth = 100.0f;
    camera->UpdateProjection();
    EXPECT_EQ(camera->SphereInFrustum(Vector3(0.0f, 0.0f, 5.0f), 1.0f, true), 0);
    EXPECT_EQ(camera->SphereInFrustum(Vector3(52.0f, 0.0f, 5.0f), 1.0f, true), 1);
    EXPECT_EQ(camera->SphereInFrustum(Vector3(0.0f, 49.5f, 5.0f), 1.0f, true), 2);
}

TEST_F(CameraTest, AFieldChangeWithoutUpdateProjectionChangesNothing) {
    const Matrix44 before = camera->m_projection;
    const Plane right = camera->m_sidePlanes[2];
    const Vector3 edge(45.0f, 0.0f, 100.0f);
    const int culled = camera->SphereInFrustum(edge, 1.0f, true);
    camera->m_fov = 1.5f;
    EXPECT_EQ(memcmp(&before, &camera->m_projection, sizeof before), 0);
    EXPECT_EQ(camera->m_sidePlanes[2].a, right.a);
    EXPECT_EQ(camera->SphereInFrustum(edge, 1.0f, true), culled);
    camera->UpdateProjection();
    EXPECT_NE(memcmp(&before, &camera->m_projection, sizeof before), 0);
    EXPECT_NE(camera->SphereInFrustum(edge, 1.0f, true), culled);
}

TEST_F(CameraTest, ViewportSetsTheAspectButAnEmptyOneKeepsIt) {
    camera->SetViewport(Rect2f(0.0f, 0.0f, 200.0f, 100.0f));
    EXPECT_EQ(camera->m_aspect, 0.5f);
    for (const Rect2f& empty : {Rect2f(0, 0, 0, 100), Rect2f(0, 0, 200, 0), Rect2f(0, 0, 0, 0),
                                Rect2f(0, 0, -200, 100), Rect2f(0, 0, 200, -100), Rect2f(0, 0, -10, -10)}) {
        camera->SetViewport(empty);
        EXPECT_EQ(camera->m_aspect, 0.5f);
        camera->UpdateProjection();
        EXPECT_TRUE(std::isfinite(camera->m_deviceProjection.m[0][0]));
        EXPECT_TRUE(std::isfinite(camera->m_projection.m[0][0]));
    }
}

TEST_F(CameraTest, ScreenPointsAndRays) {
    camera->SetViewport(Rect2f(10.0f, 20.0f, 101.0f, 101.0f));
    Matrix34 m = Matrix34Identity;
    m.SetRow(3, Vector3(0.0f, 0.0f, -10.0f));
    camera->SetTransform(m);
    const Vector2 s = camera->ProjectToScreen(Vector3(0.0f, 0.0f, 20.0f));
    EXPECT_NEAR(s.x, 60.0f, 1e-4f);
    EXPECT_NEAR(s.y, 70.0f, 1e-4f);
    const Vector2 sized = camera->ProjectToSize(Vector3(0.0f, 0.0f, 20.0f), 11.0f, 21.0f);
    EXPECT_NEAR(sized.x, 5.0f, 1e-4f);
    EXPECT_NEAR(sized.y, 10.0f, 1e-4f);

    // The centre of the screen looks straight ahead (the viewport's offset is
    // not subtracted from screen points).
    bool ok = false;
    const Vector3 hit =
        camera->ScreenRayToPlane(Vector2(50.5f, 50.5f), Plane(0.0f, 0.0f, 1.0f, -50.0f), &ok, false);
    EXPECT_TRUE(ok);
    EXPECT_NEAR(hit.z, 50.0f, 1e-3f);
    EXPECT_NEAR(hit.x, 0.0f, 1e-3f);
    // A plane behind the camera only with hits behind allowed.
    camera->ScreenRayToPlane(Vector2(50.5f, 50.5f), Plane(0.0f, 0.0f, 1.0f, 50.0f), &ok, false);
    EXPECT_FALSE(ok);
    camera->ScreenRayToPlane(Vector2(50.5f, 50.5f), Plane(0.0f, 0.0f, 1.0f, 50.0f), &ok, true);
    EXPECT_TRUE(ok);
    // Parallel to the ray: fails with the zero vector.
    const Vector3 none =
        camera->ScreenRayToPlane(Vector2(50.5f, 50.5f), Plane(0.0f, 1.0f, 0.0f, 0.0f), &ok, true);
    EXPECT_FALSE(ok);
    EXPECT_EQ(none.x, 0.0f);
    Vector3 direction;
    EXPECT_EQ(camera->ScreenRayToHeight(Vector2(50.5f, 50.5f), 5.0f, direction), 0.0f);
    EXPECT_NEAR(direction.z, 1.0f, 1e-6f);
    // The top edge of the screen looks up: it reaches y = 5 at distance 5 / sin(fov / 2).
    const float d = camera->ScreenRayToHeight(Vector2(50.5f, 0.0f), 5.0f, direction);
    EXPECT_NEAR(d, 5.0f / std::sin(0.3926991f), 1e-3f);

    // Ground plane in orthographic mode keeps the height asked for.
    camera->m_orthographic = true;
    camera->m_orthoWidth = 40.0f;
    const Vector3 ground = camera->ScreenToGroundPlane(Vector2(101.0f, 0.0f), 7.5f, camera->m_cameraMatrix);
    EXPECT_EQ(ground.y, 7.5f);
    EXPECT_NEAR(ground.x, 20.0f, 1e-4f);
    EXPECT_NEAR(ground.z, -10.0f + 20.0f, 1e-4f);
}

TEST_F(CameraTest, PerspectiveGroundPlane) {
    // Looking straight down from height 100.
    Matrix34 down(Vector3(1, 0, 0), Vector3(0, 0, 1), Vector3(0, -1, 0), Vector3(3, 100, 4));
    camera->SetViewport(Rect2f(0, 0, 100, 100));
    const Vector3 g = camera->ScreenToGroundPlane(Vector2(50.0f, 50.0f), 10.0f, down);
    EXPECT_NEAR(g.x, 3.0f, 1e-3f);
    EXPECT_NEAR(g.y, 10.0f, 1e-3f);
    EXPECT_NEAR(g.z, 4.0f, 1e-3f);
    // Looking level: parallel to the ground.
    const Vector3 level = camera->ScreenToGroundPlane(Vector2(50.0f, 50.0f), 10.0f, Matrix34Identity);
    EXPECT_EQ(level.x, 0.0f);
    EXPECT_EQ(level.y, 10.0f);
}

TEST_F(CameraTest, ScreenLinesClipToTheViewport) {
    camera->DrawLine2D(Vector2(-10.0f, 5.0f), Vector2(10.0f, 5.0f), 0xFFFFFFFFu);
    ASSERT_EQ(s_lines.size(), 2u);
    EXPECT_EQ(s_lines[0].x, 0.0f);
    EXPECT_EQ(s_lines[0].y, 5.0f);
    EXPECT_EQ(s_lines[1].x, 10.0f);
    EXPECT_EQ(s_lines[0].depth, 0.0f);
    EXPECT_EQ(s_lines[0].rhw, 1.0f);
    s_lines.clear();
    // Both ends beyond one edge: nothing.
    camera->DrawLine2D(Vector2(-10.0f, 5.0f), Vector2(-1.0f, 45.0f), 0xFFFFFFFFu);
    EXPECT_TRUE(s_lines.empty());
    // A diagonal through a corner region ends on the bottom and right edges.
    camera->DrawLine2D(Vector2(25.0f, 25.0f), Vector2(75.0f, 75.0f), 0xFFFFFFFFu);
    ASSERT_EQ(s_lines.size(), 2u);
    EXPECT_FLOAT_EQ(s_lines[1].x, 49.0f);
    EXPECT_FLOAT_EQ(s_lines[1].y, 49.0f);
}

TEST_F(CameraTest, CirclesHaveAtLeastFourSegmentsAndRoundUpWhileDrawing) {
    const uint32_t before = Quarn3D_GetFPUControlWord();
    camera->DrawCircle2D(Vector2(25.0f, 25.0f), 10.0f, 2, 0xFFFFFFFFu, nullptr);
    EXPECT_EQ(s_lines.size(), 8u);  // 4 segments of 2 points
    EXPECT_EQ(s_roundingSeen, 0x800u);
    EXPECT_EQ(Quarn3D_GetFPUControlWord(), before);
    EXPECT_NEAR(s_lines.back().x, 35.0f, 1e-3f);  // closes on its start
    s_lines.clear();
    camera->DrawCircle3D(Vector3(0.0f, 0.0f, 100.0f), 5.0f, 6, 0xFFFFFFFFu, nullptr);
    EXPECT_EQ(s_lines.size(), 12u);
    s_lines.clear();
    camera->DrawBox3D(Vector3(-1, -1, 50), Vector3(1, 1, 52), Matrix34Identity, 0xFFFFFFFFu);
    EXPECT_EQ(s_lines.size(), 24u);
}

TEST_F(CameraTest, WorldLinesClipInHomogeneousSpace) {
    camera->SetViewport(Rect2f(0, 0, 101, 101));
    // From behind the camera to in front: the near end is cut at depth 0.
    camera->DrawLine3D(Vector3(0, 0, -5), Vector3(0, 0, 50), 0xFFu, nullptr, true);
    ASSERT_EQ(s_lines.size(), 2u);
    EXPECT_NEAR(s_lines[0].depth, 0.0f, 1e-6f);
    EXPECT_NEAR(s_lines[0].x, 50.0f, 1e-3f);
    EXPECT_GT(s_lines[1].depth, 0.0f);
    s_lines.clear();
    // Past the far plane: drawn only without the far test.
    camera->DrawLine3D(Vector3(0, 0, 700), Vector3(1, 0, 800), 0xFFu, nullptr, true);
    EXPECT_TRUE(s_lines.empty());
    camera->DrawLine3D(Vector3(0, 0, 700), Vector3(1, 0, 800), 0xFFu, nullptr, false);
    EXPECT_EQ(s_lines.size(), 2u);
    s_lines.clear();
    // Across the right edge: ends at X = 1.
    camera->DrawLine3D(Vector3(0, 0, 10), Vector3(100, 0, 10), 0xFFu, nullptr, true);
    ASSERT_EQ(s_lines.size(), 2u);
    EXPECT_NEAR(s_lines[1].x, 100.0f, 1e-3f);
}

TEST(ClipSegmentHomogeneous, KeepsCutsAndRejects) {
    struct Case {
        Quarn3D_HomogeneousPoint a, b;
        uint32_t bits;
        int result;
        float ax;  // x of the first end afterwards
    };
    const Case cases[] = {
        {{0.5f, 0.5f, 0.5f, 1}, {0.2f, 0.2f, 0.2f, 1}, 0x3F, 2, 0.5f},  // inside
        {{-1.0f, 0.5f, 0.5f, 1}, {1.0f, 0.5f, 0.5f, 1}, 1, 2, 0.0f},    // cut at x = 0
        {{-1.0f, 0.5f, 0.5f, 1}, {-0.5f, 0.5f, 0.5f, 1}, 1, 0, 0.0f},   // both out
        {{2.0f, 0.5f, 0.5f, 1}, {0.0f, 0.5f, 0.5f, 1}, 2, 2, 1.0f},     // cut at x = w
    };
    for (const Case& c : cases) {
        Quarn3D_HomogeneousPoint buffers[2][2] = {{c.a, c.b}, {}};
        int current = 0;
        const int r = Quarn3D_ClipSegmentHomogeneous(buffers, current, c.bits);
        EXPECT_EQ(r, c.result);
        if (r == 2) {
            EXPECT_EQ(buffers[current][0].x, c.ax);
        }
    }
}

TEST_F(CameraTest, FirstCameraBecomesCurrentAndLeavesWhenDeleted) {
    delete camera;
    camera = nullptr;
    Quarn3D_GraphicsSettings settings;
    auto* engine = new Quarn3D_GraphicsEngine("t", &settings);
    auto* first = new Quarn3D_Camera(db, nullptr, "first");
    auto* second = new Quarn3D_Camera(db, nullptr, "second");
    EXPECT_EQ(engine->m_camera, first);
    Matrix34 m = Matrix34Identity;
    m.SetRow(3, Vector3(0, 0, -20));
    first->SetTransform(m);
    EXPECT_EQ(Quarn3D_Scene().cameraView.m[3][2], 20.0f);  // the walk sees the current view
    // A point light's reach is culled against the current camera.
    auto& light = *new Quarn3D_Point_Light(db, nullptr, "lamp");  // the database owns it
    light.m_range = 5.0f;
    Matrix34 at = Matrix34Identity;
    at.SetRow(3, Vector3(0, 0, 30));
    EXPECT_TRUE(light.IsVisible(at));
    at.SetRow(3, Vector3(0, 0, -40));
    EXPECT_FALSE(light.IsVisible(at));
    const int live = Quarn3D_Camera::GetLiveCount();
    delete first;
    EXPECT_EQ(engine->m_camera, nullptr);
    EXPECT_EQ(Quarn3D_Camera::GetLiveCount(), live - 1);
    delete second;
    delete engine;  // the engine's shutdown takes the test's database with it
    db = nullptr;
}

}  // namespace
