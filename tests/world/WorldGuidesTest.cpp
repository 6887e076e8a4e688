// The world's 2D and 3D guides drawn through a camera: the selection marks'
// geometry, the grid's lines and the arrowheads' bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/LConfigValue.h"
#include "rules/Terramap.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_SceneLink.h"
#include "world/SelectionEffects.h"
#include "world/TerrainGeometry.h"

namespace {

// Checks guide drawing by catching the screen line points in this list and comparing their number
// or their bounds with worked values. The fixture installs the sink and a camera with a 1000 x
// 1000 viewport, and the tests call the drawing functions directly. Points pile up over calls, so
// the list must be emptied between cases: Drawn does that itself, the grid test by hand. The
// arrowhead test needs only the returned count.
std::vector<Quarn3D_ScreenLinePoint> s_points;

void Record(const Quarn3D_ScreenLinePoint* points, int count, uint32_t) {
    s_points.insert(s_points.end(), points, points + count);
}

class WorldGuidesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Quarn3D_CreateNameTable();
        db = new Quarn3D_Database("Guides", 1.0f);
        db->AddRef();
        camera = new Quarn3D_Camera(db, nullptr, "cam");
        camera->SetViewport(Rect2f{0.0f, 0.0f, 1000.0f, 1000.0f});
        s_points.clear();
        Quarn3D_SetScreenLineSink(&Record);
    }
    void TearDown() override {
        // The sink is global, so it is taken out before the camera and database go.
        Quarn3D_SetScreenLineSink(nullptr);
        delete camera;
        db->Release();
    }
    // The bounds of what was drawn since the last call.
    Rect2f Drawn() {
        // The bounds start inside out, so the first point sets all four. With nothing drawn the
        // width comes out at about -2e9 and fails any comparison.
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (const Quarn3D_ScreenLinePoint& p : s_points) {
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
        }
        s_points.clear();
        return Rect2f{x0, y0, x1 - x0, y1 - y0};
    }
    Quarn3D_Database* db = nullptr;
    Quarn3D_Camera* camera = nullptr;
};

TEST_F(WorldGuidesTest, TargetMarksShrinkFromThreeTimesTheRectangleAboutItsCentre) {
    // The bit-0x10 rectangle of a (100, 100, 40, 20) bracket at u = 0, 0.5, 1.
    const Rect2f r{100.0f, 100.0f, 40.0f, 20.0f};
    const struct {
        float u, w, h;
    } kCases[] = {{0.0f, 120.0f, 60.0f}, {0.5f, 80.0f, 40.0f}, {1.0f, 40.0f, 20.0f}};
    for (const auto& c : kCases) {
        const float x = r.x, y = r.y, w = r.width, h = r.height, u = c.u;
        // At u = 0.5 the width is 120 + 0.5 * (40 - 120) = 80 and x is 100 - 40 + 20 = 80, so the
        // centre stays at 120.
        DrawTargetBrackets(
            camera, Rect2f{x - w + u * w, y - h + u * h, 3 * w + u * (w - 3 * w), 3 * h + u * (h - 3 * h)},
            0xFF0000B3u);
        const Rect2f d = Drawn();
        EXPECT_FLOAT_EQ(d.width, c.w) << c.u;
        EXPECT_FLOAT_EQ(d.height, c.h) << c.u;
        EXPECT_FLOAT_EQ(d.x + d.width / 2, 120.0f) << c.u;
        EXPECT_FLOAT_EQ(d.y + d.height / 2, 110.0f) << c.u;
    }
}

TEST_F(WorldGuidesTest, CornerBracketsAreEightSegmentsInsideTheirRectangle) {
    DrawCornerBrackets(camera, Rect2f{10.0f, 20.0f, 80.0f, 40.0f}, 10.0f, 5.0f, 0xFFFFFFFFu);
    // Four corners of two segments, two points each. Counted before Drawn, which empties the list.
    EXPECT_EQ(s_points.size(), 16u);
    const Rect2f d = Drawn();
    EXPECT_FLOAT_EQ(d.x, 10.0f);
    EXPECT_FLOAT_EQ(d.y, 20.0f);
    EXPECT_FLOAT_EQ(d.width, 80.0f);
    EXPECT_FLOAT_EQ(d.height, 40.0f);
}

TEST_F(WorldGuidesTest, ArrowheadsOnePerHundredUnitsAndBoundedForHugeOrBrokenLines) {
    camera->SetTransform(Matrix34Identity);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Only whole hundreds count: 99 gives none and 250 gives two. The lengths of 1e30 and 1e38
    // have squares too large for a float, and must still end at the cap of 1000; a NaN end gives
    // none.
    const struct {
        Vector3 end;
        int heads;
    } kCases[] = {{Vector3(0, 0, 99), 0},       {Vector3(0, 0, 250), 2}, {Vector3(300, 0, 0), 3},
                  {Vector3(0, 0, 1e30f), 1000}, {Vector3(nan, 0, 0), 0}, {Vector3(0, 1e38f, 1e38f), 1000}};
    for (const auto& c : kCases)
        EXPECT_EQ(DrawDirectionLine(Vector3(0, 0, 0), c.end, 0xFFFFFFFFu, camera), c.heads)
            << c.end.x << " " << c.end.y << " " << c.end.z;
}

TEST_F(WorldGuidesTest, GridLinesAtEverySpacingAndAClosingLineAndAnEndWithoutSpacing) {
    // Looking down on a 6000-unit map from above its centre.
    Matrix34 down = Matrix34Identity;
    down.SetRow(1, Vector3(0.0f, 0.0f, 1.0f));
    down.SetRow(2, Vector3(0.0f, -1.0f, 0.0f));
    down.SetRow(3, Vector3(3000.0f, 20000.0f, 3000.0f));
    camera->SetTransform(down);
    // Well beyond the 20000 units between the camera and the ground.
    camera->SetFarPlane(100000.0f);
    camera->UpdateProjection();
    GetTerramap().Set(0.0f, -100.0f, 0.0f, 6000.0f, 100.0f, 6000.0f);
    // A global setting, put back at the end. The checks in between are EXPECTs, so a failure still
    // reaches that line.
    const int saved = cfgGRID_RADIUS;
    // 1500: 0, 1500, 3000, 4500 and the closing 6000 on each axis; 4000:
    // 0, 4000 and 6000.
    const struct {
        int spacing;
        size_t lines;
    } kCases[] = {{1500, 10}, {4000, 6}};
    for (const auto& c : kCases) {
        cfgGRID_RADIUS = c.spacing;
        DrawNavGrid(camera);
        // Two points a line. 1500 divides 6000 evenly, yet the closing line must appear once only:
        // five lines on each axis, 20 points.
        EXPECT_EQ(s_points.size(), 2 * c.lines) << c.spacing;
        s_points.clear();
    }
    // No spacing would never end: at least 1 unit, a bounded count.
    for (int spacing : {0, -5}) {
        cfgGRID_RADIUS = spacing;
        DrawNavGrid(camera);
        // Two points, two axes, 4097 lines. A spacing of 1 over 6000 units would need 6001 lines
        // an axis, so the clamp to 1 alone wouldn't pass; the count must be capped as well.
        EXPECT_LE(s_points.size(), 2u * 2u * 4097u) << spacing;
        s_points.clear();
    }
    cfgGRID_RADIUS = saved;
}

}  // namespace
