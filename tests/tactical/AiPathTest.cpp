/*
 * Exercises AiPath in three areas: the global list that paths join on creation, the geometry of
 * points and lengths, and the saving and loading of the whole list. Plain tests build paths by
 * hand and compare results with small numbers that can be checked on paper. The save tests run in
 * a text and a binary form: one lambda writes a section, a second reads it back and inspects the
 * global list. Because that list is shared state, a test must leave it empty, and service hooks
 * changed along the way are copied first and put back afterwards.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <string>

#include "services/WorldSave.h"
#include "support/LogCapture.h"
#include "net/AiPath.h"
#include "tactical/TacticalFixture.h"

namespace {

// Every test starts and ends with an empty global list.
class AiPathTest : public ::testing::Test {
protected:
    // A path left over from an earlier test fails here, before it can distort counts or label
    // lookups in the next one.
    void SetUp() override { ASSERT_EQ(AiPath::Count(), 0); }
    // Frees the paths that a test made with new, also when an ASSERT left the body early. Paths
    // held on the stack are already destroyed by then.
    void TearDown() override { DeleteAllAiPaths(); }
};

// Compares axis by axis, so a failure names the component that is off. The tolerance of 1e-4
// absorbs rounding in interpolated points.
void ExpectNear(const Vector3& a, const Vector3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST_F(AiPathTest, GlobalListKeepsCreationOrderAndFindsExactLabels) {
    AiPath* a = new AiPath("Patrol");
    AiPath* b = new AiPath(Vector3(1, 0, 0));
    AiPath* c = new AiPath("Patrol");
    // The copy takes over the label and joins the end of the list, so the order is now a, b, c, d
    // with three paths called Patrol.
    AiPath* d = new AiPath(*a);
    EXPECT_EQ(AiPath::Count(), 4);
    EXPECT_EQ(AiPath::First(), a);
    EXPECT_EQ(a->Next(), b);
    // Three paths match, and the earliest created wins. Letter case counts, as the next lookup
    // shows.
    EXPECT_EQ(AiPath::Find("Patrol"), a);
    EXPECT_EQ(AiPath::Find("patrol"), nullptr);
    // The constructors differ here: a path made from a label starts as plain, one made without
    // arguments starts with the default type.
    EXPECT_EQ(a->pathType, AiPath::TYPE_PLAIN);
    EXPECT_EQ(AiPath().pathType, AiPath::TYPE_DEFAULT);
    delete a;
    // With a gone, the lookup falls through to c, the next oldest of the same label, and b becomes
    // the head.
    EXPECT_EQ(AiPath::Find("Patrol"), c);
    EXPECT_EQ(AiPath::First(), b);

    AiPath* keep = d;
    DeleteUnnamedAiPath(&keep);  // named: stays
    EXPECT_EQ(keep, d);
    AiPath* unnamed = b;
    // Takes the address of the pointer so that it can clear the caller's copy along with the
    // deletion. For the named path above, neither the path nor the pointer changed. What remains
    // is c and d.
    DeleteUnnamedAiPath(&unnamed);
    EXPECT_EQ(unnamed, nullptr);
    EXPECT_EQ(AiPath::Count(), 2);
    DeleteAllAiPaths();
    EXPECT_EQ(AiPath::Count(), 0);
    EXPECT_EQ(AiPath::First(), nullptr);
}

TEST_F(AiPathTest, InsertAndRemoveKeepIndicesInRange) {
    AiPath p;
    // The x values serve as names for the points: 0 1 2 3 4, and after the insertion at index 2, 0
    // 1 9 2 3 4.
    for (int i = 0; i < 5; ++i) p.AppendPoint(Vector3(float(i), 0, 0));
    p.InsertPoint(2, Vector3(9, 0, 0));
    EXPECT_FLOAT_EQ(p.GetPoint(2).x, 9.0f);
    EXPECT_FLOAT_EQ(p.GetPoint(3).x, 2.0f);  // the old third point moved up
    // Insertion clamps its index: -4 acts as 0 and, further down, 100 acts as an append. The
    // points are then -1 0 1 9 2 3 4 50, eight in all.
    p.InsertPoint(-4, Vector3(-1, 0, 0));
    EXPECT_FLOAT_EQ(p.GetPoint(0).x, -1.0f);
    p.InsertPoint(100, Vector3(50, 0, 0));
    EXPECT_FLOAT_EQ(p.GetPoint(p.GetPointCount() - 1).x, 50.0f);
    EXPECT_EQ(p.GetPointCount(), 8);
    // Removal does not clamp. Index 8 is one past the last point and -1 lies before the first, so
    // both calls leave the path alone; clamping would have deleted an end point.
    p.RemovePoint(8);
    p.RemovePoint(-1);
    EXPECT_EQ(p.GetPointCount(), 8);
    p.RemovePoint(0);
    EXPECT_FLOAT_EQ(p.GetPoint(0).x, 0.0f);
    // The segments add up as 1 + 8 + 7 + 1 + 1 + 46 = 64. The way back from 9 to 2 counts as a
    // positive length.
    EXPECT_FLOAT_EQ(p.GetLength(), 64.0f);  // 0 1 9 2 3 4 50
}

TEST_F(AiPathTest, PointAtDistanceWalksSegmentsAndSkipsZeroLengthOnes) {
    AiPath p(Vector3(0, 0, 0), Vector3(10, 0, 0), nullptr);
    p.AppendPoint(Vector3(10, 0, 0));  // zero-length segment
    p.AppendPoint(Vector3(10, 0, 10));
    EXPECT_FLOAT_EQ(p.GetLength(), 20.0f);
    // The hint goes in as the segment to start the walk from and comes out as the segment where
    // the point was found, so one variable carries over from call to call.
    int32_t hint = 0;
    ExpectNear(p.PointAtDistance(0.0f, hint), Vector3(0, 0, 0));
    ExpectNear(p.PointAtDistance(5.0f, hint), Vector3(5, 0, 0));
    EXPECT_EQ(hint, 0);
    // Segment 0 uses up 10 of the 15 units and segment 1 uses none, which leaves 5 along segment
    // 2. Dividing by the length of segment 1 would be a division by zero, hence the skip.
    ExpectNear(p.PointAtDistance(15.0f, hint), Vector3(10, 0, 5));
    EXPECT_EQ(hint, 2);
    // Past the end the walk stops at the last point, and the hint becomes that point's index, 3,
    // although the last segment is 2.
    ExpectNear(p.PointAtDistance(500.0f, hint), Vector3(10, 0, 10));
    EXPECT_EQ(hint, 3);

    // The walk does not go back before its hint: from a hint beyond the end, even a distance of 1
    // gives the last point. A negative hint starts at segment 0.
    int32_t stale = 99;
    ExpectNear(p.PointAtDistance(1.0f, stale), Vector3(10, 0, 10));  // clamped to the last point
    int32_t negative = -5;
    ExpectNear(p.PointAtDistance(5.0f, negative), Vector3(5, 0, 0));

    AiPath empty;
    // The hint of 3 is out of range for both paths below. Without points the result is a default
    // vector, and with one point it is that point at whatever distance.
    int32_t h = 3;
    ExpectNear(empty.PointAtDistance(4.0f, h), Vector3());
    AiPath single(Vector3(3, 4, 5));
    ExpectNear(single.PointAtDistance(4.0f, h), Vector3(3, 4, 5));
    EXPECT_FLOAT_EQ(single.GetLength(), 0.0f);
    // A lone point has no segment 0, and its length is reported as zero instead of reading a
    // second point.
    EXPECT_FLOAT_EQ(single.SegmentLength(0, 1.0f), 0.0f);
    // The second argument is a fraction of the segment: half of the 10 units of segment 2.
    EXPECT_FLOAT_EQ(p.SegmentLength(2, 0.5f), 5.0f);
}

TEST_F(AiPathTest, SetLastPointMovesTheEndAndItsKeptLength) {
    // Lengths already kept: only the last one follows; the walk uses it.
    AiPath p(Vector3(0, 0, 0), Vector3(10, 0, 0), nullptr);
    p.AppendPoint(Vector3(10, 0, 10));
    EXPECT_FLOAT_EQ(p.GetLength(), 20.0f);
    // The last segment grows from 10 to 40 units, so the total goes from 20 to 50 while the first
    // segment keeps its 10.
    p.SetLastPoint(Vector3(10, 0, 40));
    EXPECT_FLOAT_EQ(p.GetLength(), 50.0f);
    int32_t hint = 0;
    // 10 units along x and then 20 along z. With the old length of 10 for the last segment, the
    // walk would have run out at 20.
    ExpectNear(p.PointAtDistance(30.0f, hint), Vector3(10, 0, 20));
    ExpectNear(p.GetPoint(2), Vector3(10, 0, 40));

    AiPath single(Vector3(3, 4, 5));
    EXPECT_FLOAT_EQ(single.GetLength(), 0.0f);
    single.SetLastPoint(Vector3(7, 7, 7));
    ExpectNear(single.GetPoint(0), Vector3(7, 7, 7));
    EXPECT_FLOAT_EQ(single.GetLength(), 0.0f);

    AiPath empty;
    // There is no last point to move, and the call must not add one.
    empty.SetLastPoint(Vector3(1, 2, 3));
    EXPECT_EQ(empty.GetPointCount(), 0);
}

TEST_F(AiPathTest, NearestPointOnSegmentsAndPath) {
    AiPath p(Vector3(0, 0, 0), Vector3(10, 0, 0), nullptr);
    p.AppendPoint(Vector3(10, 0, 0));
    p.AppendPoint(Vector3(10, 0, 10));
    float f = 0.0f;
    Vector3 n;
    // The return value is the squared distance: 3 units off the segment gives 9. The fraction
    // along the segment and the nearest point come back through the references.
    EXPECT_FLOAT_EQ(p.NearestOnSegment(Vector3(5, 3, 0), 0, f, n), 9.0f);
    EXPECT_FLOAT_EQ(f, 0.5f);
    // The projection falls before the start, so the fraction is held at 0 and does not go
    // negative.
    p.NearestOnSegment(Vector3(-5, 0, 0), 0, f, n);
    EXPECT_FLOAT_EQ(f, 0.0f);
    p.NearestOnSegment(Vector3(0, 0, 0), 1, f, n);  // zero length
    // A segment without length reports its end, fraction 1, which avoids dividing by its squared
    // length.
    EXPECT_FLOAT_EQ(f, 1.0f);
    ExpectNear(n, Vector3(10, 0, 0));

    int32_t seg = -1;
    // Segment 2 is 2 units away, squared 4. Segment 0 would give 2 x 2 + 6 x 6 = 40 from its end
    // at (10, 0, 0).
    EXPECT_FLOAT_EQ(p.NearestOnPath(Vector3(12, 0, 6), n, seg, f), 4.0f);
    EXPECT_EQ(seg, 2);
    ExpectNear(n, Vector3(10, 0, 6));
    // A tie keeps the earlier segment.
    EXPECT_FLOAT_EQ(p.NearestOnPath(Vector3(10, 0, 0), n, seg, f), 0.0f);
    EXPECT_EQ(seg, 0);

    AiPath single(Vector3(1, 0, 0));
    EXPECT_FLOAT_EQ(single.NearestOnPath(Vector3(4, 0, 0), n, seg, f), 9.0f);
    ExpectNear(n, Vector3(1, 0, 0));
    AiPath empty;
    // No point gives the largest float, so a caller that looks for the smallest distance will not
    // prefer an empty path.
    EXPECT_EQ(empty.NearestOnPath(Vector3(4, 0, 0), n, seg, f), FLT_MAX);
}

TEST_F(AiPathTest, AsteroidBeltIsLaidAtTheSpacingThroughTheHooks) {
    const TacticalServices saved = GetTacticalServices();
    // Static because the hooks below capture nothing and still have to reach it. It outlives the
    // test body, so it is cleared before use.
    static std::vector<Vector3> s_fields;
    s_fields.clear();
    TacticalServices& s = GetTacticalServices();
    s.asteroidFieldSpacing = [](const char* name, float& spacing) {
        spacing = 25.0f;
        return std::string(name) == "mafield2";
    };
    // The display's parameter t runs along x, 100 units per point.
    s.pathPositionAt = [](const AiPath&, float t, Vector3& out) {
        out = Vector3(t * 100.0f, 0, 0);
        return true;
    };
    s.buildAsteroidField = [](const char*, const Vector3& p, AiPath*) { s_fields.push_back(p); };
    AiPath belt(Vector3(0, 0, 0), Vector3(100, 0, 0), "belt");
    belt.LayAsteroidBelt();  // plain path: nothing
    EXPECT_TRUE(s_fields.empty());
    // The type is the one thing changed between the two calls, so it alone decides whether fields
    // are laid.
    belt.pathType = AiPath::TYPE_ASTEROID_BELT;
    belt.LayAsteroidBelt();
    // Positions 1 unit apart up to 198: a field every 26 units.
    ASSERT_EQ(s_fields.size(), 8u);
    EXPECT_FLOAT_EQ(s_fields[0].x, 0.0f);
    EXPECT_NEAR(s_fields[1].x, 26.0f, 1e-3f);
    // A position 25 units on does not yet exceed the spacing, the one at 26 does. Seven such steps
    // reach 182, and an eighth at 208 would pass the end at 198.
    EXPECT_NEAR(s_fields[7].x, 182.0f, 1e-3f);
    GetTacticalServices() = saved;
}

// ---- saving ----

class AiPathSave : public AiPathTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AiPathSave, NamedPathsReturnAndUnnamedOnesOnlyInFullSavedGames) {
    for (const bool savedGame : {false, true}) {
        AiPath* named = new AiPath(Vector3(1, 2, 3), Vector3(4, 5, 6), "Route A");
        named->pathType = AiPath::TYPE_PATROLLED;
        named->asteroid_belt_speed = 0.5f;
        named->m_nebula_type = 3;
        new AiPath(Vector3(7, 8, 9));
        RoundTrip(
            GetParam(), savedGame, kSaveCurrentVersion, [](FileWriter& w) { return SaveAiPaths(w); },
            [&](FileReader& r) {
                // The paths that were written are still in the list. Unless they go first, the
                // count and the label lookup would find them and not the loaded ones.
                DeleteAllAiPaths();
                ASSERT_TRUE(LoadAiPaths(r));
                ASSERT_EQ(AiPath::Count(), savedGame ? 2 : 1);
                AiPath* p = AiPath::Find("Route A");
                ASSERT_NE(p, nullptr);
                EXPECT_EQ(p, AiPath::First());
                ASSERT_EQ(p->GetPointCount(), 2);
                EXPECT_FLOAT_EQ(p->GetPoint(1).z, 6.0f);
                EXPECT_EQ(p->pathType, AiPath::TYPE_PATROLLED);
                EXPECT_FLOAT_EQ(p->asteroid_belt_speed, 0.5f);
                EXPECT_EQ(p->m_nebula_type, 3);
                if (savedGame) {
                    // An unnamed path comes back with a null label, not with an empty string.
                    EXPECT_EQ(p->Next()->GetLabel(), nullptr);
                    EXPECT_EQ(p->Next()->pathType, AiPath::TYPE_PLAIN);
                }
            });
        DeleteAllAiPaths();
    }
}

// A map's named path is clamped into the playable box; an unnamed one (a
// command's own: a follow order's offset from its leader) comes back as
// saved.
TEST_P(AiPathSave, OldFilesHoldOneArrayAndNoNebulaTypeAndOnlyNamedPathsAreClamped) {
    // The third point leaves the box on both axes, above on x and below on z, so both bounds are
    // tested.
    const std::vector<Vector3> points{{1, 0, 1}, {2, 0, 2}, {30000, 0, -5}};
    // The negative x would become 0 if this path were clamped as well.
    const Vector3 offset(-140, 0, 0);
    RoundTrip(
        GetParam(), false, 2065,
        [&](FileWriter& w) {
            const uint8_t id[4] = {1, 0, 0, 0};
            const uint8_t id2[4] = {2, 0, 0, 0};
            const uint8_t type[4] = {3, 0, 0, 0};
            const uint8_t plain[4] = {0, 0, 0, 0};
            // The fields must come in the order the loader reads them. The label's size is given
            // as 4, without the terminator, and a size of 0 means that no label field follows.
            // Vector lengths are in bytes: 36 is three points of 12.
            return FileWriteSection(w, "[AiPaths]") && FileWriteInt(w, 2, "count") &&
                   FileWriteSection(w, "[AiPath]") && FileWriteBytes(w, id, 4, "old_ptr") &&
                   FileWriteInt(w, 4, "size") && FileWriteString(w, "Belt", 5, "m_pLabel") &&
                   FileWriteInt(w, 3, "pointCount") && FileWriteVectors(w, points.data(), 36, "pointList") &&
                   FileWriteBytes(w, type, 4, "pathType") &&
                   FileWriteFloat(w, 0.25f, "asteroid_belt_speed") && FileWriteSection(w, "[AiPath]") &&
                   FileWriteBytes(w, id2, 4, "old_ptr") && FileWriteInt(w, 0, "size") &&
                   FileWriteInt(w, 1, "pointCount") && FileWriteVectors(w, &offset, 12, "pointList") &&
                   FileWriteBytes(w, plain, 4, "pathType") && FileWriteFloat(w, 0.0f, "asteroid_belt_speed");
        },
        [&](FileReader& r) {
            const TacticalServices saved = GetTacticalServices();
            // The playable box is 0..25600 on x and z.
            GetTacticalServices().clampToPlayableBox = [](Vector3& p) {
                p.x = std::clamp(p.x, 0.0f, 25600.0f);
                p.z = std::clamp(p.z, 0.0f, 25600.0f);
            };
            // Clamping happens during the load, so the hook has to be in place before this call.
            ASSERT_TRUE(LoadAiPaths(r));
            GetTacticalServices() = saved;
            ASSERT_EQ(AiPath::Count(), 2);
            const AiPath* p = AiPath::First();
            ASSERT_NE(p->GetLabel(), nullptr);
            EXPECT_STREQ(p->GetLabel(), "Belt");
            // The file carries no nebula type, so this is the value the loader fills in.
            EXPECT_EQ(p->m_nebula_type, 1);
            EXPECT_EQ(p->pathType, AiPath::TYPE_ASTEROID_BELT);
            ASSERT_EQ(p->GetPointCount(), 3);
            EXPECT_FLOAT_EQ(p->GetPoint(2).x, 25600.0f);
            EXPECT_FLOAT_EQ(p->GetPoint(2).z, 0.0f);
            const AiPath* q = p->Next();
            ASSERT_NE(q, nullptr);
            EXPECT_EQ(q->GetLabel(), nullptr);
            ASSERT_EQ(q->GetPointCount(), 1);
            EXPECT_FLOAT_EQ(q->GetPoint(0).x, -140.0f);
            EXPECT_FLOAT_EQ(q->GetPoint(0).z, 0.0f);
        });
}

// The four cases put one bad number at a time into the label size or the point count, too large or
// negative, and leave the other at 0.
TEST_P(AiPathSave, BadSizesFailTheSectionWithALogLine) {
    const struct {
        int32_t size;
        int32_t pointCount;
    } kCases[] = {{70000, 0}, {-1, 0}, {0, 1000000}, {0, -2}};
    for (const auto& c : kCases) {
        RoundTrip(
            GetParam(), false, kSaveCurrentVersion,
            [&](FileWriter& w) {
                // Lives on the stack of this lambda and is gone when it returns, so the path found
                // under this label later came from the file.
                AiPath good("kept");
                const uint8_t id[4] = {9, 0, 0, 0};
                return FileWriteSection(w, "[AiPaths]") && FileWriteInt(w, 2, "count") && good.Save(w) &&
                       FileWriteSection(w, "[AiPath]") && FileWriteBytes(w, id, 4, "old_ptr") &&
                       FileWriteInt(w, c.size, "size") && FileWriteInt(w, c.pointCount, "pointCount");
            },
            [&](FileReader& r) {
                LogCapture capture;
                EXPECT_FALSE(LoadAiPaths(r));
                const std::string log = capture.Finish();
                EXPECT_NE(log.find("LoadAiPaths"), std::string::npos) << log;
                // The path read before stays; the failed one is gone.
                EXPECT_EQ(AiPath::Count(), 1);
                EXPECT_NE(AiPath::Find("kept"), nullptr);
            });
        // The surviving path must go, or the next case would count two.
        DeleteAllAiPaths();
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, AiPathSave, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Binary" : "Text"; });

TEST_F(AiPathTest, SaveFilesAndTheScriptExportReachThePaths) {
    const SaveGameServices saved = GetSaveGameServices();
    InstallAiPathsSaveBlock();
    bool installed = false;
    // Finding the name is not enough: the block must also point at this pair of save and load
    // functions.
    for (const WorldBlock& b : GetWorldBlocks())
        if (std::string(b.name) == "AiPaths") installed = b.save == &SaveAiPaths && b.load == &LoadAiPaths;
    EXPECT_TRUE(installed);
    AiPath* belt = new AiPath(Vector3(), Vector3(1, 0, 0), "Belt");
    belt->pathType = AiPath::TYPE_ASTEROID_BELT;
    // Without a name the path is left out of the script list, which therefore holds one entry.
    new AiPath(Vector3(1, 1, 1));
    std::vector<ScriptHandlePath> paths;
    ASSERT_NE(GetSaveGameServices().listScriptPaths, nullptr);
    GetSaveGameServices().listScriptPaths(paths);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].name, "Belt");
    EXPECT_EQ(paths[0].kind, AiPath::TYPE_ASTEROID_BELT);
    EXPECT_EQ(paths[0].pointCount, 2);
    GetSaveGameServices() = saved;
}

}  // namespace
