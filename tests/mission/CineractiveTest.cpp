// The cut-scene player through the scripting table, as a module drives it:
// shots on named paths, the hold of the script, the end and skip
// variables, the constant speed and the offset tracks, in game cycles of
// 1/30 s. No game runs: the player reads paths only.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "mission/Cineractive.h"
#include "mission/ScriptApi.h"
#include "mission/ScriptInterfaceImp.h"
#include "mission/ScriptTable.h"
#include "net/AiPath.h"
#include "object/HotVariables.h"
#include "object/RuleObjects.h"
#include "rules/RtsConfig.h"
#include "services/UserProfile.h"
#include "support/NetworkLikeTransport.h"
#include "ui/DisplayInterface.h"

namespace {

// Drives the cut-scene player one fixed step at a time and checks what a script can see of it: the
// done and cancel variables, the hold count of its script and the camera's transform. A test makes
// named paths, starts the player, orders a shot by path name through the script table and then
// calls CineractiveUpdate, which moves the tracks, sets the variables and releases the script.
// Some tests also look into the player's tracks, which exist only between a start and an end. The
// fixture closes the player after each test, before it deletes the paths the player may still be
// reading.
constexpr float kDt = 1.0f / 30.0f;

const PalScriptTable& T() { return GetScriptTable(); }

int32_t Done() { return GetCineractiveDoneVariable().GetValue(); }
int32_t Cancel() { return GetCineractiveCancelVariable().GetValue(); }

// A character with one script, the paths a case makes, and the player
// ended (the game's close) afterwards.
class CineractiveFixture : public ::testing::Test {
protected:
    void SetUp() override {
        owner = character::Create("cine", character::FIRE_ALL);
        ASSERT_NE(owner, nullptr);
        held = owner->NewScript("intro");
        other = owner->NewScript("second");
        ASSERT_TRUE(held && other);
    }
    void TearDown() override {
        // The player goes before the paths and scripts, since a test may end in the middle of a
        // shot that still uses them.
        CineractiveGameClose();
        for (AiPath* p : paths) delete p;
        DeleteCharacter(owner);
    }
    // The path is never handed to the player, which looks it up by name when a shot is ordered.
    // The fixture keeps the pointer to delete it, so a test must not.
    AiPath* Path(const char* name, std::vector<Vector3> points, int32_t type = AiPath::TYPE_PLAIN) {
        auto* p = new AiPath(name);
        p->pathType = type;
        for (const Vector3& v : points) p->AppendPoint(v);
        paths.push_back(p);
        return p;
    }
    void Start() { T().CineractiveStart(held, held); }
    // Cycles until done (or the limit); the seconds it took.
    float RunUntilDone(float limit) {
        // If the shot never finishes, the result is the limit or just over it, so callers choose a
        // limit well beyond the time they expect.
        float t = 0.0f;
        while (t < limit) {
            CineractiveUpdate(kDt);
            t += kDt;
            if (Done()) break;
        }
        return t;
    }

    character* owner = nullptr;
    script* held = nullptr;
    script* other = nullptr;
    std::vector<AiPath*> paths;
};

TEST_F(CineractiveFixture, AShotAlongAFourPointPathEndsAfterThreeSecondsAndLetsItsScriptGoInThatUpdate) {
    // Four points make three segments. At speed 1.0 each of these takes a second, so the shot
    // lasts 3 seconds.
    Path("cam", {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}, {300, 0, 0}});
    Start();
    ASSERT_NE(GetCineractive(), nullptr);
    EXPECT_EQ(held->GetHoldCount(), 1) << "the start holds the script";
    T().ShotAlongPath(held, "cam", 1.0f, 0);
    EXPECT_EQ(held->GetHoldCount(), 1) << "a shot on the held script adds no second hold";
    EXPECT_EQ(Done(), 0);
    float t = 0.0f;
    while (t < 5.0f) {
        CineractiveUpdate(kDt);
        t += kDt;
        // The test for done comes before the check of the hold, because the update that sets done
        // also releases the script.
        if (Done()) break;
        EXPECT_EQ(held->GetHoldCount(), 1) << "held while the shot runs, at " << t;
    }
    // Two steps of slack allow for rounding in the summed time and for the update in which the end
    // is noticed.
    EXPECT_NEAR(t, 3.0f, 2.0f * kDt);
    EXPECT_EQ(Done(), 1);
    EXPECT_EQ(held->GetHoldCount(), 0) << "released in the update that ended the shot";
    Matrix34 m;
    ASSERT_TRUE(GetCineractiveTransform(m));
    // Row 3 of the matrix is the camera's position and row 2 the direction it looks in.
    EXPECT_NEAR(m.GetRow(3).x, 300.0f, 0.01f) << "the camera rests on the last point";
    EXPECT_NEAR(m.GetRow(2).x, 1.0f, 1e-4f) << "looking along the path";
}

// The segment factors are the first segment's length over each one's: the
// camera keeps the first segment's speed, so a segment three times as long
// takes three times as long.
TEST_F(CineractiveFixture, WithConstantSpeedEverySegmentIsFlownAtTheFirstOnesSpeed) {
    // Segments of 100, 300 and 50.
    Path("cam", {{0, 0, 0}, {100, 0, 0}, {400, 0, 0}, {450, 0, 0}});
    Start();
    T().ShotAlongPath(held, "cam", 1.0f, 0);
    // Ordered after the shot, since the factors are worked out from the path being flown: 100/100
    // = 1, 100/300 = 1/3 and 100/50 = 2. The segments then take 1, 3 and 0.5 seconds.
    T().SetConstantSpeed(1);
    ASSERT_TRUE(GetCineractive()->constantSpeed);
    std::vector<float> crossings;
    int32_t segment = 0;
    float t = 0.0f;
    while (t < 6.0f && !Done()) {
        CineractiveUpdate(kDt);
        t += kDt;
        // The whole part of the parameter is the segment the camera is on, so a change in it marks
        // a point passed. The crossings fall near 1, 4 and 4.5 seconds; the last is the end of the
        // path, still recorded because done is tested only at the next turn of the loop.
        const int32_t now = int32_t(std::floor(GetCineractive()->tracks[TRACK_POSITION].parameter));
        if (now != segment) {
            crossings.push_back(t);
            segment = now;
        }
    }
    ASSERT_GE(crossings.size(), 3u);
    EXPECT_NEAR(crossings[0], 1.0f, 2.0f * kDt);
    EXPECT_NEAR(crossings[1] - crossings[0], 3.0f, 2.0f * kDt) << "the 300 segment at 100 a second";
    EXPECT_NEAR(crossings[2] - crossings[1], 0.5f, 2.0f * kDt) << "the 50 segment too";
}

TEST_F(CineractiveFixture, ASkipInTheFirstTwoSecondsIsIgnoredAndOneAfterThemCancelsForOneUpdate) {
    // A patrolled path loops, so the scene cannot finish by itself and only the skip can release
    // the script.
    Path("loop", {{0, 0, 0}, {100, 0, 0}, {100, 0, 100}}, AiPath::TYPE_PATROLLED);
    Start();
    T().ShotAlongPath(held, "loop", 0.2f, 0);
    float t = 0.0f;
    while (t < 1.5f) {
        CineractiveUpdate(kDt);
        t += kDt;
    }
    // The request only leaves a mark, which the next update uses up whether or not it accepts the
    // skip. That is why a second update follows, to show that nothing was kept for later.
    CineractiveRequestCancel();
    CineractiveUpdate(kDt);
    t += kDt;
    EXPECT_EQ(Cancel(), 0) << "at 1.5 s the request is consumed and ignored";
    EXPECT_EQ(held->GetHoldCount(), 1);
    CineractiveUpdate(kDt);
    EXPECT_EQ(Cancel(), 0) << "an ignored request does not come back";
    // Brings the scene past the two seconds in which a skip is refused, so that the same request
    // is now accepted.
    while (t < 2.5f) {
        CineractiveUpdate(kDt);
        t += kDt;
    }
    CineractiveRequestCancel();
    CineractiveUpdate(kDt);
    EXPECT_EQ(Cancel(), 1);
    EXPECT_EQ(Done(), 0) << "a looping path never finishes";
    EXPECT_EQ(held->GetHoldCount(), 0) << "the accepted skip lets the script go";
    CineractiveUpdate(kDt);
    EXPECT_EQ(Cancel(), 0) << "1 for one update only";
}

// The skip of a cut-scene stays readable after its end (no update runs
// then), but the next cut-scene and the next game start without it.
TEST_F(CineractiveFixture, ASkippedCutScenesCancelIsNotTheNextOnes) {
    Path("loop", {{0, 0, 0}, {100, 0, 0}, {100, 0, 100}}, AiPath::TYPE_PATROLLED);
    Start();
    T().ShotAlongPath(held, "loop", 0.2f, 0);
    // 2.5 seconds of updates, enough to get beyond the two seconds in which a skip would be
    // ignored.
    for (float t = 0.0f; t < 2.5f; t += kDt) CineractiveUpdate(kDt);
    CineractiveRequestCancel();
    CineractiveUpdate(kDt);
    ASSERT_EQ(Cancel(), 1);
    // Ending the scene leaves the variable alone, so a script can still ask how the scene ended.
    // Start and CineractiveGameClose are the two calls that clear it.
    T().CineractiveEnd();
    EXPECT_EQ(Cancel(), 1) << "the ended scene's skip, as its script reads it";
    Start();
    EXPECT_EQ(Cancel(), 0) << "a new cut-scene carries no skip";
    T().ShotAlongPath(held, "loop", 0.2f, 0);
    for (float t = 0.0f; t < 2.5f; t += kDt) CineractiveUpdate(kDt);
    CineractiveRequestCancel();
    CineractiveUpdate(kDt);
    ASSERT_EQ(Cancel(), 1);
    CineractiveGameClose();
    EXPECT_EQ(Cancel(), 0) << "nor does the next game";
}

TEST_F(CineractiveFixture, AShotAtAPointPastTheEndOnlyResetsDoneAndHolds) {
    Path("cam", {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}});
    Start();
    // Point 1 lies at x = 100. There is no way to travel, so the first update finishes the shot
    // and releases the script, which gives the next shot a hold count of 0 to raise.
    T().ShotPathPoint(held, "cam", 1, 0);
    CineractiveUpdate(kDt);
    ASSERT_EQ(Done(), 1) << "a fixed point is finished at once";
    ASSERT_EQ(held->GetHoldCount(), 0);
    Matrix34 before;
    GetCineractiveTransform(before);
    // Three points have the indexes 0 to 2, so 3 is one too far. The shot still clears done and
    // holds the script, but the camera stays at x = 100.
    T().ShotPathPoint(held, "cam", 3, 0);
    EXPECT_EQ(Done(), 0);
    EXPECT_EQ(held->GetHoldCount(), 1);
    Matrix34 after;
    GetCineractiveTransform(after);
    EXPECT_EQ(after.GetRow(3).x, before.GetRow(3).x) << "the tracks are untouched";
    EXPECT_EQ(after.GetRow(3).x, 100.0f);
}

TEST_F(CineractiveFixture, ARelativeOffsetPathStartsAtTheDifferenceOfItsFirstTwoPoints) {
    Path("cam", {{0, 0, 0}, {100, 0, 0}});
    Path("offset", {{10, 20, 30}, {15, 50, 30}, {40, 50, 30}});
    Start();
    T().ShotPathPoint(held, "cam", 0, 0);
    // The second point minus the first is (15 - 10, 50 - 20, 30 - 30) = (5, 30, 0). The offset is
    // there as soon as the path is set, before any update.
    T().SetPositionOffsetPath("offset", 0.0f, 0);
    const CameraTrack& c = GetCineractive()->tracks[TRACK_POSITION_OFFSET];
    EXPECT_EQ(c.position.x, 5.0f);
    EXPECT_EQ(c.position.y, 30.0f);
    EXPECT_EQ(c.position.z, 0.0f);
    CineractiveUpdate(kDt);
    Matrix34 m;
    GetCineractiveTransform(m);
    // The shot stands on the origin, so the camera's position is the offset alone.
    EXPECT_NEAR(m.GetRow(3).x, 5.0f, 1e-4f) << "the camera is the point plus the offset";
    EXPECT_NEAR(m.GetRow(3).y, 30.0f, 1e-4f);
}

TEST_F(CineractiveFixture, ATwoPointPathIsTheStraightSegment) {
    Path("cam", {{0, 0, 0}, {100, 50, -20}});
    Start();
    T().ShotAlongPath(held, "cam", 1.0f, 0);
    CameraTrack& a = GetCineractive()->tracks[TRACK_POSITION];
    for (float p : {0.1f, 0.25f, 0.5f, 0.8f}) {
        // The parameter is set by hand and the track evaluated with no time passing, which tests
        // the curve without the pace of the player.
        a.parameter = p;
        a.Evaluate(nullptr, 0.0f);
        // On the line: the position is a multiple of the segment.
        const float s = a.position.x / 100.0f;
        EXPECT_NEAR(a.position.y, 50.0f * s, 1e-3f) << p;
        EXPECT_NEAR(a.position.z, -20.0f * s, 1e-3f) << p;
        EXPECT_NEAR(a.direction.y / a.direction.x, 0.5f, 1e-4f) << p;
    }
}

TEST_F(CineractiveFixture, AnEmptyPathKeepsThePositionFinishedAndAZeroSegmentRunsAtThePathsPace) {
    // The middle segment has length 0, and dividing the first length by it would give no finite
    // factor. With factor 1 in its place all three segments take a second, hence the 3 seconds
    // below.
    Path("cam", {{0, 0, 0}, {100, 0, 0}, {100, 0, 0}, {200, 0, 0}});
    AiPath* empty = Path("empty", {});
    Start();
    T().ShotAlongPath(held, "cam", 1.0f, 0);
    T().SetConstantSpeed(1);
    for (float f : GetCineractive()->segmentSpeeds) EXPECT_TRUE(std::isfinite(f) && f > 0.0f) << f;
    EXPECT_EQ(GetCineractive()->segmentSpeeds[1], 1.0f) << "the zero-length segment gets factor 1";
    const float t = RunUntilDone(6.0f);
    EXPECT_NEAR(t, 3.0f, 2.0f * kDt);
    const Vector3 direction = GetCineractive()->tracks[TRACK_POSITION].direction;
    EXPECT_TRUE(std::isfinite(direction.x) && direction.x > 0.0f) << "the direction kept, finite";

    // Ordered while the player is still running from the shot before, so there is a position to
    // keep.
    T().ShotAlongPath(held, "empty", 1.0f, 0);
    ASSERT_EQ(empty->GetPointCount(), 0);
    CineractiveUpdate(kDt);
    EXPECT_EQ(Done(), 1) << "an empty path is finished";
    Matrix34 m;
    GetCineractiveTransform(m);
    EXPECT_TRUE(std::isfinite(m.GetRow(3).x));
}

TEST_F(CineractiveFixture, AShotOfAnotherScriptLetsTheFirstGo) {
    Path("cam", {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}});
    Start();
    EXPECT_EQ(held->GetHoldCount(), 1);
    // The player holds one script at a time: the shot moves the hold from the script given at the
    // start to its own.
    T().ShotAlongPath(other, "cam", 1.0f, 0);
    EXPECT_EQ(held->GetHoldCount(), 0) << "the first script is not left waiting";
    EXPECT_EQ(other->GetHoldCount(), 1);
    RunUntilDone(4.0f);
    EXPECT_EQ(other->GetHoldCount(), 0);
}

TEST_F(CineractiveFixture, TheEndAndAGameCloseGiveTheViewAndTheFarClipBack) {
    Path("cam", {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}});
    // The view and the far clip are global. They are noted before the start, to be compared after
    // both ways of closing the player.
    const int32_t kind = CurrentViewMode().cameraKind;
    const int depth = ViewStackDepth();
    const float farClip = FAR_CLIPPING_PLANE;
    // Set before the player exists, so the value is kept apart from it and applied at the start.
    T().SetCineractiveFarClip(900.0f);
    Start();
    EXPECT_EQ(CurrentViewMode().cameraKind, CAMERA_KIND_CUTSCENE) << "no network session: mode 8";
    EXPECT_EQ(FAR_CLIPPING_PLANE, 900.0f);
    T().CineractiveStart(held, held);
    EXPECT_EQ(ViewStackDepth(), depth + 1) << "a second start makes no second player";
    T().CineractiveEnd();
    EXPECT_EQ(GetCineractive(), nullptr);
    EXPECT_EQ(CurrentViewMode().cameraKind, kind);
    EXPECT_EQ(ViewStackDepth(), depth);
    EXPECT_EQ(FAR_CLIPPING_PLANE, farClip);

    // Closed in the middle of a shot: the same, and the held script forgotten.
    Start();
    T().ShotAlongPath(held, "cam", 1.0f, 0);
    CineractiveGameClose();
    EXPECT_EQ(GetCineractive(), nullptr);
    EXPECT_EQ(CurrentViewMode().cameraKind, kind);
    EXPECT_EQ(FAR_CLIPPING_PLANE, farClip);
    // The value of 900 is not tied to a running scene, so it is replaced here to keep it out of
    // later tests.
    T().SetCineractiveFarClip(20000.0f);
}

// A network session's cut-scene takes mode 16, in which the interface
// offers no skip (the cancel control is read only in mode 8).
TEST_F(CineractiveFixture, InANetworkSessionTheCutSceneTakesMode16) {
    NetworkLikeTransport session;
    Transport::SetSessionTransport(&session);
    Start();
    EXPECT_EQ(CurrentViewMode().cameraKind, CAMERA_KIND_CUTSCENE_B);
    EXPECT_NE(CurrentViewMode().cameraKind, int32_t(UILAYER_CUTSCENE));
    // The scene ends while the session is still set, and the session is taken away before the
    // local transport goes out of scope.
    T().CineractiveEnd();
    Transport::SetSessionTransport(nullptr);
    EXPECT_NE(CurrentViewMode().cameraKind, CAMERA_KIND_CUTSCENE_B);
}

TEST(CineractiveTable, EverySlotOfThePlayerIsBound) {
    // The player's slots run from 311 to 331 without a gap; 295 stands apart from them and is
    // checked by itself.
    for (int32_t slot = 311; slot <= 331; ++slot)
        EXPECT_TRUE(IsScriptSlotBound(slot)) << slot << " " << GetScriptSlotName(slot);
    EXPECT_TRUE(IsScriptSlotBound(295));
}

}  // namespace
