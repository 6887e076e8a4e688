// The editor's and the game pad's rules that need no game: the path curve
// through its points, the trackball's turn, the free path names, the
// energy-triangle cell of a stick and the pad's strengths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "command/OverViewEdit.h"
#include "command/OverViewPad.h"
#include "net/AiPath.h"

namespace {

// Owns the paths a test makes. An AiPath is in the global list while it exists, as the IsLivePath
// test shows, so functions such as NextFreePathName see these paths without being handed them.
// They go when the test's Paths does, leaving none of their names taken for the next test.
struct Paths {
    // Held by pointer, so a reference Make returned stays valid when a later Make grows the
    // vector.
    std::vector<std::unique_ptr<AiPath>> made;
    AiPath& Make(const char* name, std::vector<Vector3> points) {
        made.push_back(std::make_unique<AiPath>(name));
        for (const Vector3& p : points) made.back()->AppendPoint(p);
        return *made.back();
    }
};

void ExpectNear(const Vector3& a, const Vector3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-3f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-3f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-3f) << what;
}

TEST(WorldEditTables, SamplePathRunsThroughEveryPointAndCurvesBetween) {
    Paths paths;
    // A right angle: (0,0,0) -> (100,0,0) -> (100,0,100).
    const AiPath& bend = paths.Make("bend", {{0, 0, 0}, {100, 0, 0}, {100, 0, 100}});
    ExpectNear(SamplePath(bend, 0.0f), Vector3(0, 0, 0), "position 0 is the first point");
    ExpectNear(SamplePath(bend, 1.0f), Vector3(100, 0, 0), "position 1 is the second point");
    ExpectNear(SamplePath(bend, 2.0f), Vector3(100, 0, 100), "position 2 is the last point");
    ExpectNear(SamplePath(bend, -3.0f), Vector3(0, 0, 0), "before 0: the first point");
    ExpectNear(SamplePath(bend, 7.0f), Vector3(100, 0, 100), "past the end: the last point");
    ExpectNear(SamplePath(bend, std::numeric_limits<float>::quiet_NaN()), Vector3(0, 0, 0),
               "not a number: the first point");
    // The first segment's midpoint: tangents (100,0,0) at its start (one-
    // sided) and (100,0,100)/|..| x 100 at the bend, so the curve bows
    // toward the next leg: x = 50 + (100 - 70.71) / 8, z = -70.71 / 8.
    const Vector3 mid = SamplePath(bend, 0.5f);
    // The midpoint of a cubic Hermite segment is the mean of its ends plus an eighth of the start
    // tangent less the end tangent. That gives about x = 53.66 and z = -8.84: the curve swings out
    // on the side away from the next leg before turning into it.
    EXPECT_NEAR(mid.x, 50.0f + (100.0f - 70.7107f) / 8.0f, 1e-2f);
    EXPECT_NEAR(mid.z, -70.7107f / 8.0f, 1e-2f);
    EXPECT_NEAR(mid.y, 0.0f, 1e-4f);
    // The second segment's midpoint mirrors it about the bend's diagonal.
    const Vector3 mid2 = SamplePath(bend, 1.5f);
    // Here the tangents are (70.71,0,70.71) at the bend and (0,0,100) at the end, so x = 100 +
    // 70.71 / 8 = 108.84 and z = 50 + (70.71 - 100) / 8 = 46.34.
    EXPECT_NEAR(mid2.x, 100.0f + 70.7107f / 8.0f, 1e-2f);
    EXPECT_NEAR(mid2.z, 50.0f - (100.0f - 70.7107f) / 8.0f, 1e-2f);
    // A straight path's midpoints are the segments' midpoints.
    const AiPath& line = paths.Make("line", {{0, 0, 0}, {0, 200, 0}, {0, 400, 0}});
    ExpectNear(SamplePath(line, 0.5f), Vector3(0, 100, 0), "straight: midpoint");
    // The whole part picks the segment and the fraction the place in it: 1.25 is a quarter of the
    // way from 200 to 400, so 250.
    ExpectNear(SamplePath(line, 1.25f), Vector3(0, 250, 0), "straight: a quarter on");
    // One point, and two that coincide, give that point.
    const AiPath& one = paths.Make("one", {{5, 6, 7}});
    ExpectNear(SamplePath(one, 0.5f), Vector3(5, 6, 7), "one point");
    const AiPath& same = paths.Make("same", {{1, 1, 1}, {1, 1, 1}});
    // A segment of no length has no direction to scale into a tangent, yet the result must still
    // be the point and not NaN.
    ExpectNear(SamplePath(same, 0.5f), Vector3(1, 1, 1), "coinciding points");
}

TEST(WorldEditTables, TheTurnIsTheArcTangentOfTheMovementOverAHundred) {
    struct Row {
        const char* rule;
        float dx, dy, angle;
    };
    // The angle has no sign: 30 pixels up gives +0.2915. Infinity needs its own row because its
    // arc tangent is a finite quarter turn, which would pass for a real movement.
    const Row rows[] = {
        {"100 pixels across: 45 degrees", 100.0f, 0.0f, 0.785398f},
        {"a 3-4-5 movement of 5 pixels", 3.0f, 4.0f, std::atan(0.05f)},
        {"up and down alike", 0.0f, -30.0f, std::atan(0.3f)},
        {"just above the floor turns", 0.00002f, 0.0f, std::atan(0.00002f / 100.0f)},
        {"below 0.00001 no turn", 0.000005f, 0.000005f, 0.0f},
        {"no movement no turn", 0.0f, 0.0f, 0.0f},
        {"an infinite movement no turn", std::numeric_limits<float>::infinity(), 0.0f, 0.0f},
        {"not a number no turn", std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f},
    };
    for (const Row& r : rows) EXPECT_NEAR(EditorTurnAngle(r.dx, r.dy), r.angle, 1e-6f) << r.rule;
}

TEST(WorldEditTables, NewPathsTakeTheNextNumberNoPathHas) {
    Paths paths;
    paths.Make("path_0", {{0, 0, 0}});
    paths.Make("path_2", {{0, 0, 0}});
    int32_t counter = 0;
    char name[32];
    // The counter is read and written: 0 is taken, 1 is free, and the counter is left at 2 for the
    // next call.
    NextFreePathName(counter, name, int32_t(sizeof name));
    EXPECT_STREQ(name, "path_1") << "path_0 is the map's: the next free number";
    NextFreePathName(counter, name, int32_t(sizeof name));
    EXPECT_STREQ(name, "path_3") << "path_2 is taken too";
    EXPECT_EQ(counter, 4);
    // No path was made under the names handed out, so path_1 is still free and comes up again.
    counter = -5;
    NextFreePathName(counter, name, int32_t(sizeof name));
    EXPECT_STREQ(name, "path_1") << "a negative counter starts at 0";
}

TEST(WorldEditTables, AStickChoosesTheTriangleCellByItsAngle) {
    struct Row {
        float a;  // degrees, a = -atan2(y, x)
        int32_t cell;
    };
    // Six sectors of 60 degrees; the second six rows sit at or near their edges. An edge belongs
    // to the sector below it: -60 gives 4, not 6, and -120 gives 5, not 4.
    const Row rows[] = {{150, 2}, {90, 7}, {30, 3}, {-30, 6}, {-90, 4}, {-150, 5},
                        {121, 2}, {61, 7}, {1, 3},  {-59, 6}, {-60, 4}, {-120, 5}};
    for (const Row& r : rows) {
        const float rad = r.a * 3.14159265f / 180.0f;
        // y down: the stick's y is -sin(a).
        EXPECT_EQ(PadTriangleCell(std::cos(rad), -std::sin(rad)), r.cell) << "a = " << r.a;
    }
    EXPECT_EQ(PadTriangleCell(0.0f, 0.0f), 0) << "at rest: no cell";
    // The dead zone is a square, tested on each axis: this stick is 0.48 from the centre and still
    // at rest, while 0.35 along one axis is out.
    EXPECT_EQ(PadTriangleCell(0.34f, -0.34f), 0) << "both axes within 0.34: no cell";
    EXPECT_EQ(PadTriangleCell(0.0f, -0.35f), 7) << "just out of the dead zone, up";
    EXPECT_EQ(PadTriangleCell(0.0f, -7.0f), 7) << "a stick beyond 1 reads as 1";
    EXPECT_EQ(PadTriangleCell(std::numeric_limits<float>::quiet_NaN(), 0.0f), 0) << "not a number: rest";
}

// The stick in the triangle over a run of steps: each cell it points at,
// then 1 once it is back at rest, then nothing while it stays there.
TEST(WorldEditTables, TheStickBackAtRestChoosesCellOneOnce) {
    struct Row {
        float x, y;
        int32_t cell;
    };
    const Row steps[] = {{0.0f, 0.0f, 0}, {0.0f, -1.0f, 7}, {-1.0f, -0.2f, 2}, {0.1f, 0.1f, 1},
                         {0.0f, 0.0f, 0}, {0.2f, 0.9f, 4},  {0.0f, 0.0f, 1},   {0.0f, 0.0f, 0}};
    // Carries over from step to step whether the stick has left rest. It starts false, so the
    // first step at rest gives 0 and not 1.
    bool engaged = false;
    int i = 0;
    for (const Row& r : steps) EXPECT_EQ(PadRadarStep(r.x, r.y, engaged), r.cell) << "step " << i++;
}

TEST(WorldEditTables, TheTriggersHoldAtFourAndFive) {
    struct Row {
        int32_t value;
        bool selection, other;
    };
    // Both triggers share the same limit: 4 is still released and 5 is held.
    const Row rows[] = {
        {0, false, false}, {4, false, false}, {5, true, true}, {255, true, true}, {-3, false, false}};
    for (const Row& r : rows) {
        EXPECT_EQ(PadSelectionTriggerHeld(r.value), r.selection) << r.value;
        EXPECT_EQ(PadOtherTriggerHeld(r.value), r.other) << r.value;
    }
}

TEST(WorldEditTables, PadStrengthsAndRingRadii) {
    EXPECT_EQ(PadClampStrength(1.7f), 1.0f);
    EXPECT_EQ(PadClampStrength(-3.0f), -1.0f);
    EXPECT_EQ(PadClampStrength(0.4f), 0.4f);
    // Infinity becomes 0 and not the nearer limit 1, so a broken reading gives no strength.
    EXPECT_EQ(PadClampStrength(std::numeric_limits<float>::infinity()), 0.0f);
    const float radii[] = {200, 400, 800, 1600, 3200, 6400};
    for (int32_t step = 0; step < 6; ++step) EXPECT_EQ(PadRingRadius(step), radii[step]) << step;
    // Steps outside 0 to 5 take the nearest end of the table, in which each radius is twice the
    // one before.
    EXPECT_EQ(PadRingRadius(-1), 200.0f);
    EXPECT_EQ(PadRingRadius(9), 6400.0f);
}

TEST(WorldEditTables, ALivePathIsOneOfTheGlobalList) {
    Paths paths;
    AiPath& p = paths.Make("kept", {{0, 0, 0}});
    EXPECT_TRUE(IsLivePath(&p));
    // Made outside Paths, so the test itself decides when it is destroyed. The lookup has to go by
    // address alone, as the object behind the pointer no longer exists.
    AiPath* gone = new AiPath("gone");
    delete gone;
    EXPECT_FALSE(IsLivePath(gone));
    EXPECT_FALSE(IsLivePath(nullptr));
}

}  // namespace
