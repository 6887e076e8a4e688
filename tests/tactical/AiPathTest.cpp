/*
 * Checks the AI paths: the global list they join, the editing and measuring of their points, the
 * belt laid along them, the anchor and visible flag, and their way through a save. The plain tests
 * build paths by hand and compare exact lengths, indices and points. The save tests run a writer
 * and then a reader through RoundTrip, once in the binary and once in the text form, clearing the
 * global list between the two so that a path found afterwards must come from the load. The list,
 * the tactical hooks and the save services are shared by the whole process, so tests that swap
 * hooks copy them first and put the copy back.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <limits>
#include <string>

#include "services/WorldSave.h"
#include "support/LogCapture.h"
#include "net/AiPath.h"
#include "tactical/TacticalFixture.h"

namespace {

// Every test starts and ends with an empty global list.
class AiPathTest : public ::testing::Test {
protected:
    // A path left behind by an earlier test would upset the exact counts below, so the test stops
    // here instead of failing later on a wrong number.
    void SetUp() override { ASSERT_EQ(AiPath::Count(), 0); }
    // Locals of the test body are already destroyed when this runs, so what remains to delete are
    // paths made with new.
    void TearDown() override { DeleteAllAiPaths(); }
};

// Compares each component on its own with a tolerance of 1e-4, since points found along a segment
// come out of float arithmetic. A failure is reported at these lines, not at the caller's.
void ExpectNear(const Vector3& a, const Vector3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

// Two paths and a copy share one label here, so the order of the list decides which of them a
// lookup gives.
TEST_F(AiPathTest, GlobalListKeepsCreationOrderAndFindsExactLabels) {
    AiPath* a = new AiPath("Patrol");
    AiPath* b = new AiPath(Vector3(1, 0, 0));
    AiPath* c = new AiPath("Patrol");
    // The copy joins the list as an entry of its own, under the same label, which makes the count
    // 4.
    AiPath* d = new AiPath(*a);
    EXPECT_EQ(AiPath::Count(), 4);
    EXPECT_EQ(AiPath::First(), a);
    EXPECT_EQ(a->Next(), b);
    EXPECT_EQ(AiPath::Find("Patrol"), a);
    // Labels are compared with their case, so the lower-case spelling finds nothing.
    EXPECT_EQ(AiPath::Find("patrol"), nullptr);
    EXPECT_EQ(a->pathType, AiPath::TYPE_PLAIN);
    // A path made without arguments has another type than one made with a label. This temporary
    // dies at the end of the statement and has left the list before the counts further down.
    EXPECT_EQ(AiPath().pathType, AiPath::TYPE_DEFAULT);
    delete a;
    // With the first "Patrol" gone, the lookup gives the next one in creation order, c, ahead of
    // the copy d.
    EXPECT_EQ(AiPath::Find("Patrol"), c);
    EXPECT_EQ(AiPath::First(), b);

    AiPath* keep = d;
    // The helper takes the address of the pointer so that it can null it when it deletes the path;
    // for a named path both the path and the pointer stay as they are.
    DeleteUnnamedAiPath(&keep);  // named: stays
    EXPECT_EQ(keep, d);
    AiPath* unnamed = b;
    DeleteUnnamedAiPath(&unnamed);
    EXPECT_EQ(unnamed, nullptr);
    // Of the four, a and b are deleted, which leaves c and d.
    EXPECT_EQ(AiPath::Count(), 2);
    DeleteAllAiPaths();
    EXPECT_EQ(AiPath::Count(), 0);
    EXPECT_EQ(AiPath::First(), nullptr);
}

// Insert clamps an index outside the list to the nearer end, while remove ignores one.
TEST_F(AiPathTest, InsertAndRemoveKeepIndicesInRange) {
    AiPath p;
    for (int i = 0; i < 5; ++i) p.AppendPoint(Vector3(float(i), 0, 0));
    p.InsertPoint(2, Vector3(9, 0, 0));
    EXPECT_FLOAT_EQ(p.GetPoint(2).x, 9.0f);
    EXPECT_FLOAT_EQ(p.GetPoint(3).x, 2.0f);  // the old third point moved up
    // The points are 0 1 9 2 3 4 at this step. Index -4 counts as the front and index 100 further
    // down as the end, which gives -1 0 1 9 2 3 4 50.
    p.InsertPoint(-4, Vector3(-1, 0, 0));
    EXPECT_FLOAT_EQ(p.GetPoint(0).x, -1.0f);
    p.InsertPoint(100, Vector3(50, 0, 0));
    EXPECT_FLOAT_EQ(p.GetPoint(p.GetPointCount() - 1).x, 50.0f);
    EXPECT_EQ(p.GetPointCount(), 8);
    // With eight points the last index is 7, so 8 is the first one past the end.
    p.RemovePoint(8);
    p.RemovePoint(-1);
    EXPECT_EQ(p.GetPointCount(), 8);
    p.RemovePoint(0);
    EXPECT_FLOAT_EQ(p.GetPoint(0).x, 0.0f);
    // The steps between the remaining points are 1 + 8 + 7 + 1 + 1 + 46 = 64; going back from 9 to
    // 2 adds to the length.
    EXPECT_FLOAT_EQ(p.GetLength(), 64.0f);  // 0 1 9 2 3 4 50
}

TEST_F(AiPathTest, PointAtDistanceWalksSegmentsAndSkipsZeroLengthOnes) {
    AiPath p(Vector3(0, 0, 0), Vector3(10, 0, 0), nullptr);
    p.AppendPoint(Vector3(10, 0, 0));  // zero-length segment
    p.AppendPoint(Vector3(10, 0, 10));
    EXPECT_FLOAT_EQ(p.GetLength(), 20.0f);
    // The hint is passed by reference: the walk starts from it and leaves in it the index of the
    // segment it ended on.
    int32_t hint = 0;
    ExpectNear(p.PointAtDistance(0.0f, hint), Vector3(0, 0, 0));
    ExpectNear(p.PointAtDistance(5.0f, hint), Vector3(5, 0, 0));
    EXPECT_EQ(hint, 0);
    // The first segment uses up 10 of the 15 and the second has no length, so the point lies 5
    // into the third segment, index 2.
    ExpectNear(p.PointAtDistance(15.0f, hint), Vector3(10, 0, 5));
    EXPECT_EQ(hint, 2);
    // A distance beyond the end gives the last point, and the hint becomes that point's index, 3.
    ExpectNear(p.PointAtDistance(500.0f, hint), Vector3(10, 0, 10));
    EXPECT_EQ(hint, 3);

    // The walk does not go back before its hint. With 99 it starts at the last point, so a
    // distance of 1 gives the path's end and not (1, 0, 0). A negative hint counts as 0.
    int32_t stale = 99;
    ExpectNear(p.PointAtDistance(1.0f, stale), Vector3(10, 0, 10));  // clamped to the last point
    int32_t negative = -5;
    ExpectNear(p.PointAtDistance(5.0f, negative), Vector3(5, 0, 0));

    // Without a segment there is nothing to walk: an empty path gives the default vector and a
    // single point gives itself, whatever the distance and hint.
    AiPath empty;
    int32_t h = 3;
    ExpectNear(empty.PointAtDistance(4.0f, h), Vector3());
    AiPath single(Vector3(3, 4, 5));
    ExpectNear(single.PointAtDistance(4.0f, h), Vector3(3, 4, 5));
    EXPECT_FLOAT_EQ(single.GetLength(), 0.0f);
    EXPECT_FLOAT_EQ(single.SegmentLength(0, 1.0f), 0.0f);
    // The second argument is the part of the segment to measure: half of the third one, 10 long,
    // is 5.
    EXPECT_FLOAT_EQ(p.SegmentLength(2, 0.5f), 5.0f);
}

TEST_F(AiPathTest, SetLastPointMovesTheEndAndItsKeptLength) {
    // Lengths already kept: only the last one follows; the walk uses it.
    AiPath p(Vector3(0, 0, 0), Vector3(10, 0, 0), nullptr);
    p.AppendPoint(Vector3(10, 0, 10));
    // This call makes the path keep its lengths; without it the next ones would be measured afresh
    // and the update of the kept last length would go untested.
    EXPECT_FLOAT_EQ(p.GetLength(), 20.0f);
    p.SetLastPoint(Vector3(10, 0, 40));
    EXPECT_FLOAT_EQ(p.GetLength(), 50.0f);
    int32_t hint = 0;
    // The segments are now 10 and 40 long, so 30 is 10 along the first and 20 into the second. A
    // walk on the old length of 10 would end at the last point instead.
    ExpectNear(p.PointAtDistance(30.0f, hint), Vector3(10, 0, 20));
    ExpectNear(p.GetPoint(2), Vector3(10, 0, 40));

    AiPath single(Vector3(3, 4, 5));
    EXPECT_FLOAT_EQ(single.GetLength(), 0.0f);
    single.SetLastPoint(Vector3(7, 7, 7));
    ExpectNear(single.GetPoint(0), Vector3(7, 7, 7));
    EXPECT_FLOAT_EQ(single.GetLength(), 0.0f);

    AiPath empty;
    // Moving the end of an empty path must not add a point.
    empty.SetLastPoint(Vector3(1, 2, 3));
    EXPECT_EQ(empty.GetPointCount(), 0);
}

TEST_F(AiPathTest, NearestPointOnSegmentsAndPath) {
    AiPath p(Vector3(0, 0, 0), Vector3(10, 0, 0), nullptr);
    p.AppendPoint(Vector3(10, 0, 0));
    p.AppendPoint(Vector3(10, 0, 10));
    float f = 0.0f;
    Vector3 n;
    // The result is the squared distance: the point is 3 above the segment, giving 9. The fraction
    // f runs from 0 at the segment's start to 1 at its end and is clamped to that range, as the
    // next call shows.
    EXPECT_FLOAT_EQ(p.NearestOnSegment(Vector3(5, 3, 0), 0, f, n), 9.0f);
    EXPECT_FLOAT_EQ(f, 0.5f);
    p.NearestOnSegment(Vector3(-5, 0, 0), 0, f, n);
    EXPECT_FLOAT_EQ(f, 0.0f);
    // A segment without length has no fraction to compute, so it answers with 1 and its end point,
    // which avoids a division by zero.
    p.NearestOnSegment(Vector3(0, 0, 0), 1, f, n);  // zero length
    EXPECT_FLOAT_EQ(f, 1.0f);
    ExpectNear(n, Vector3(10, 0, 0));

    int32_t seg = -1;
    // The closest point is (10, 0, 6), 2 away on x, so the squared distance is 4.
    EXPECT_FLOAT_EQ(p.NearestOnPath(Vector3(12, 0, 6), n, seg, f), 4.0f);
    EXPECT_EQ(seg, 2);
    ExpectNear(n, Vector3(10, 0, 6));
    // A tie keeps the earlier segment.
    EXPECT_FLOAT_EQ(p.NearestOnPath(Vector3(10, 0, 0), n, seg, f), 0.0f);
    // The point (10, 0, 0) lies on segments 0, 1 and 2 alike, all at distance 0.
    EXPECT_EQ(seg, 0);

    AiPath single(Vector3(1, 0, 0));
    EXPECT_FLOAT_EQ(single.NearestOnPath(Vector3(4, 0, 0), n, seg, f), 9.0f);
    ExpectNear(n, Vector3(1, 0, 0));
    AiPath empty;
    // An empty path answers with the largest float, so it loses any comparison for the nearest
    // path.
    EXPECT_EQ(empty.NearestOnPath(Vector3(4, 0, 0), n, seg, f), FLT_MAX);
}

TEST_F(AiPathTest, AsteroidBeltIsLaidAtTheSpacingThroughTheHooks) {
    // The hooks are one global set, so they are copied before the test puts its own in and
    // restored after the last check.
    const TacticalServices saved = GetTacticalServices();
    // It is static so that the hook below, a lambda without captures, can reach it; it is cleared
    // because it outlives a single run of the test.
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
    belt.pathType = AiPath::TYPE_ASTEROID_BELT;
    belt.LayAsteroidBelt();
    // Positions 1 unit apart up to 198: a field every 26 units.
    ASSERT_EQ(s_fields.size(), 8u);
    // With a spacing of 25 and steps of 1, the next field lands on 26, the first position past the
    // spacing. The eighth is at 7 * 26 = 182, and a ninth at 208 would lie beyond 198.
    EXPECT_FLOAT_EQ(s_fields[0].x, 0.0f);
    EXPECT_NEAR(s_fields[1].x, 26.0f, 1e-3f);
    EXPECT_NEAR(s_fields[7].x, 182.0f, 1e-3f);
    GetTacticalServices() = saved;
}

// ---- saving ----

// The anchor is where the path was placed: its first point's place, which
// follows point 0 only while the two coincide.
TEST_F(AiPathTest, TheAnchorFollowsPointZeroWhileItLiesOnIt) {
    // Each case edits a fresh path through (1, 0, 1), (2, 0, 2) and (3, 0, 3), then names the
    // anchor and the first point expected afterwards.
    struct Case {
        const char* name;
        void (*edit)(AiPath&);
        Vector3 anchor;
        Vector3 first;
    };
    const Case cases[] = {
        {"point 0 dragged", [](AiPath& p) { p.MovePoint(0, Vector3(5, 6, 7)); }, {5, 6, 7}, {5, 6, 7}},
        {"point 1 dragged", [](AiPath& p) { p.MovePoint(1, Vector3(5, 6, 7)); }, {1, 0, 1}, {1, 0, 1}},
        {"past the points", [](AiPath& p) { p.MovePoint(3, Vector3(5, 6, 7)); }, {1, 0, 1}, {1, 0, 1}},
        {"the whole path", [](AiPath& p) { p.MoveBy(Vector3(10, 20, 30)); }, {11, 20, 31}, {11, 20, 31}},
        {"point 0 removed, the new one dragged",
         [](AiPath& p) {
             // Removing point 0 leaves the anchor at (1, 0, 1) while the new first point is (2, 0,
             // 2). The two no longer coincide, so the drag leaves the anchor alone.
             p.RemovePoint(0);
             p.MovePoint(0, Vector3(5, 6, 7));
         },
         {1, 0, 1},
         {5, 6, 7}},
        {"a point put before, then moved",
         [](AiPath& p) {
             // The inserted point becomes point 0 without taking the anchor along, so moving it
             // changes only the point.
             p.InsertPoint(0, Vector3(-4, 0, 0));
             p.MovePoint(0, Vector3(-8, 0, 0));
         },
         {1, 0, 1},
         {-8, 0, 0}},
        {"moved off, then the whole path",
         [](AiPath& p) {
             // Once set apart from the points, the anchor stays at (100, 0, 0) even when the whole
             // path moves; the first point goes from (1, 0, 1) to (2, 1, 2).
             p.SetAnchor(Vector3(100, 0, 0));
             p.MoveBy(Vector3(1, 1, 1));
         },
         {100, 0, 0},
         {2, 1, 2}},
    };
    for (const Case& c : cases) {
        AiPath path("anchored");
        path.AppendPoint(Vector3(1, 0, 1));
        path.AppendPoint(Vector3(2, 0, 2));
        path.AppendPoint(Vector3(3, 0, 3));
        ExpectNear(path.GetAnchor(), Vector3(1, 0, 1));
        // Makes the path keep its lengths before the edit, so that one left stale by a move shows
        // up against the fresh path below.
        path.GetLength();
        c.edit(path);
        SCOPED_TRACE(c.name);
        ExpectNear(path.GetAnchor(), c.anchor);
        ExpectNear(path.GetPoint(0), c.first);
        // Every move drops the kept lengths.
        AiPath fresh("fresh");
        fresh.ReplacePoints(path.GetPoints());
        EXPECT_FLOAT_EQ(path.GetLength(), fresh.GetLength());
    }
    // Every way of getting a first point anchors the path there; the copy
    // keeps anchor and flag.
    AiPath one(Vector3(4, 4, 4));
    ExpectNear(one.GetAnchor(), Vector3(4, 4, 4));
    AiPath two(Vector3(5, 5, 5), Vector3(6, 6, 6), nullptr);
    ExpectNear(two.GetAnchor(), Vector3(5, 5, 5));
    AiPath inserted("inserted");
    // Index 3 is past the end of an empty path, so the point becomes the first one and sets the
    // anchor.
    inserted.InsertPoint(3, Vector3(7, 7, 7));
    ExpectNear(inserted.GetAnchor(), Vector3(7, 7, 7));
    AiPath replaced("replaced");
    replaced.ReplacePoints({Vector3(8, 8, 8), Vector3(9, 9, 9)});
    ExpectNear(replaced.GetAnchor(), Vector3(8, 8, 8));
    EXPECT_TRUE(replaced.IsVisible());
    replaced.SetVisible(false);
    const AiPath copy(replaced);
    EXPECT_FALSE(copy.IsVisible());
    ExpectNear(copy.GetAnchor(), Vector3(8, 8, 8));
}

// The parameter picks the form of the save: true for binary, false for text. Each test passes it
// on to RoundTrip.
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
                // The originals are still listed, and without this the count and the lookup could
                // be met by them and not by the loaded paths.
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
                    EXPECT_EQ(p->Next()->GetLabel(), nullptr);
                    EXPECT_EQ(p->Next()->pathType, AiPath::TYPE_PLAIN);
                }
            });
        // The next pass counts exactly again, so nothing of this one may remain.
        DeleteAllAiPaths();
    }
}

// The visible flag and the anchor come back; a file from before them gives
// a shown path anchored at its first point; an anchor that is no number is
// refused.
TEST_P(AiPathSave, TheVisibleFlagAndTheAnchorReturnAndOlderFilesShowThePath) {
    AiPath* hidden = new AiPath(Vector3(1, 2, 3), Vector3(4, 5, 6), "Hidden");
    hidden->SetVisible(false);
    hidden->SetAnchor(Vector3(-7, 8, 9.5f));
    new AiPath(Vector3(10, 0, 10), Vector3(20, 0, 20), "Shown");
    RoundTrip(
        GetParam(), false, kSaveCurrentVersion, [](FileWriter& w) { return SaveAiPaths(w); },
        [&](FileReader& r) {
            DeleteAllAiPaths();
            ASSERT_TRUE(LoadAiPaths(r));
            const AiPath* h = AiPath::Find("Hidden");
            const AiPath* s = AiPath::Find("Shown");
            ASSERT_NE(h, nullptr);
            ASSERT_NE(s, nullptr);
            EXPECT_FALSE(h->IsVisible());
            ExpectNear(h->GetAnchor(), Vector3(-7, 8, 9.5f));
            EXPECT_TRUE(s->IsVisible());
            ExpectNear(s->GetAnchor(), Vector3(10, 0, 10));
            EXPECT_TRUE(s->AnchorOnFirstPoint());
        });
    DeleteAllAiPaths();

    // The last version before the flag: one vector per point and a nebula
    // type, nothing after.
    const std::vector<Vector3> points{{3, 0, 4}, {5, 0, 6}};
    // Writes one record field by field in the order the loader reads it, because the path's own
    // Save writes the current form. With an anchor given, it adds the visible flag and the anchor
    // and so becomes a current record.
    const auto record = [&](FileWriter& w, const Vector3* anchor) {
        const uint8_t id[4] = {1, 0, 0, 0};
        const uint8_t type[4] = {0, 0, 0, 0};
        // The size field counts the label's characters without the ending zero, 3 for "Old", while
        // the string itself is written with a count of 4.
        bool ok = FileWriteSection(w, "[AiPaths]") && FileWriteInt(w, 1, "count") &&
                  FileWriteSection(w, "[AiPath]") && FileWriteBytes(w, id, 4, "old_ptr") &&
                  FileWriteInt(w, 3, "size") && FileWriteString(w, "Old", 4, "m_pLabel") &&
                  FileWriteInt(w, 2, "pointCount") && FileWriteVector(w, points[0], "pointList") &&
                  FileWriteVector(w, points[1], "pointList") && FileWriteBytes(w, type, 4, "pathType") &&
                  FileWriteFloat(w, 0.01f, "asteroid_belt_speed") && FileWriteInt(w, 6, "m_nebula_type");
        if (anchor) ok = ok && FileWriteBool(w, true, "visible") && FileWriteVector(w, *anchor, "anchor");
        return ok;
    };
    RoundTrip(
        GetParam(), false, kSaveFirstPathFlags - 1, [&](FileWriter& w) { return record(w, nullptr); },
        [&](FileReader& r) {
            ASSERT_TRUE(LoadAiPaths(r));
            const AiPath* p = AiPath::Find("Old");
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(p->IsVisible());
            ExpectNear(p->GetAnchor(), points[0]);
        });
    DeleteAllAiPaths();
    const Vector3 bad(std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f);
    RoundTrip(
        GetParam(), false, kSaveCurrentVersion, [&](FileWriter& w) { return record(w, &bad); },
        [&](FileReader& r) {
            // The capture has to be in place before the load, or the line naming the anchor would
            // be missed.
            LogCapture capture;
            EXPECT_FALSE(LoadAiPaths(r));
            EXPECT_NE(capture.Finish().find("anchor"), std::string::npos);
            // The refused path does not stay in the list half read.
            EXPECT_EQ(AiPath::Count(), 0);
        });
}

// A map's named path is clamped into the playable box; an unnamed one (a
// command's own: a follow order's offset from its leader) comes back as
// saved.
TEST_P(AiPathSave, OldFilesHoldOneArrayAndNoNebulaTypeAndOnlyNamedPathsAreClamped) {
    // Only the third point lies outside the box: it becomes (25600, 0, 0), while the first two and
    // the anchor keep their values.
    const std::vector<Vector3> points{{1, 0, 1}, {2, 0, 2}, {30000, 0, -5}};
    const Vector3 offset(-140, 0, 0);
    RoundTrip(
        GetParam(), false, 2065,
        [&](FileWriter& w) {
            const uint8_t id[4] = {1, 0, 0, 0};
            const uint8_t id2[4] = {2, 0, 0, 0};
            const uint8_t type[4] = {3, 0, 0, 0};
            const uint8_t plain[4] = {0, 0, 0, 0};
            // All points go out as one block of 12 bytes each, 36 for the belt and 12 for the
            // offset. The second record has size 0 and no string, which is what makes its path
            // unnamed.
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
            ASSERT_TRUE(LoadAiPaths(r));
            GetTacticalServices() = saved;
            ASSERT_EQ(AiPath::Count(), 2);
            const AiPath* p = AiPath::First();
            ASSERT_NE(p->GetLabel(), nullptr);
            EXPECT_STREQ(p->GetLabel(), "Belt");
            // The record holds no nebula type, so the path gets 1.
            EXPECT_EQ(p->m_nebula_type, 1);
            EXPECT_EQ(p->pathType, AiPath::TYPE_ASTEROID_BELT);
            ASSERT_EQ(p->GetPointCount(), 3);
            EXPECT_FLOAT_EQ(p->GetPoint(2).x, 25600.0f);
            EXPECT_FLOAT_EQ(p->GetPoint(2).z, 0.0f);
            EXPECT_TRUE(p->IsVisible());
            ExpectNear(p->GetAnchor(), points[0]);
            const AiPath* q = p->Next();
            ASSERT_NE(q, nullptr);
            EXPECT_EQ(q->GetLabel(), nullptr);
            ASSERT_EQ(q->GetPointCount(), 1);
            // Clamping would have turned -140 into 0 and lost the offset.
            EXPECT_FLOAT_EQ(q->GetPoint(0).x, -140.0f);
            EXPECT_FLOAT_EQ(q->GetPoint(0).z, 0.0f);
        });
}

TEST_P(AiPathSave, BadSizesFailTheSectionWithALogLine) {
    // The first two cases break the label size and the last two the point count. Those two use a
    // label size of 0, so that the load gets past the label and fails on the count.
    const struct {
        int32_t size;
        int32_t pointCount;
    } kCases[] = {{70000, 0}, {-1, 0}, {0, 1000000}, {0, -2}};
    for (const auto& c : kCases) {
        RoundTrip(
            GetParam(), false, kSaveCurrentVersion,
            [&](FileWriter& w) {
                // This path is a local of the writer and is gone before the reader runs, so the
                // "kept" found there was loaded.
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
        DeleteAllAiPaths();
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, AiPathSave, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Binary" : "Text"; });

TEST_F(AiPathTest, SaveFilesAndTheScriptExportReachThePaths) {
    const SaveGameServices saved = GetSaveGameServices();
    InstallAiPathsSaveBlock();
    bool installed = false;
    // The block is looked up by name and must hold exactly these two functions; were it absent,
    // the flag would stay false.
    for (const WorldBlock& b : GetWorldBlocks())
        if (std::string(b.name) == "AiPaths") installed = b.save == &SaveAiPaths && b.load == &LoadAiPaths;
    EXPECT_TRUE(installed);
    AiPath* belt = new AiPath(Vector3(), Vector3(1, 0, 0), "Belt");
    belt->pathType = AiPath::TYPE_ASTEROID_BELT;
    // The script list holds named paths only, so this one must not appear and the size stays 1.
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
