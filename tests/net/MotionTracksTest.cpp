/*
 * Checks the store of timed keyframes, kept per entity handle, from which positions, velocities
 * and orientations are read back for a moment between or beyond them. The first tests drive a
 * MotionTracks directly with literal times in milliseconds. The last runs a local game on a
 * virtual clock: a program issues orders for one craft each game step, these become keyframes in
 * the transport's tracks, and the game places the craft from them through the service hooks. Hooks
 * and order queue are shared by the process, so that test resets them before and after.
 */
#include "net/MotionTracks.h"

#include <gtest/gtest.h>

#include <cmath>

#include "NetOrderFactoryScope.h"
#include "VirtualClockScope.h"
#include "net/GameSetup.h"
#include "net/NetOrderServices.h"
#include "net/NetOrderTypes.h"
#include "net/QueuedOrders.h"
#include "net/TransportLocal.h"
#include "platform/PlatClock.h"
#include "core/Matrix34.h"

namespace {

// Any nonzero handle would do; the store refuses handle 0.
constexpr uint32_t kCraft = 0x8001;

TEST(MotionTracks, PositionsInterpolateLinearlyWithoutVelocityAndHoldAtTheEnds) {
    MotionTracks tracks;
    ASSERT_TRUE(tracks.SetPosition(kCraft, 1000, 0, 0, 0));
    ASSERT_TRUE(tracks.SetPosition(kCraft, 2000, 10, 20, -30));
    Vector3 p;
    // 1500 is halfway between 1000 and 2000, so each coordinate is half of the second keyframe's.
    ASSERT_TRUE(tracks.GetPosition(kCraft, 1500, p));
    EXPECT_FLOAT_EQ(p.x, 5.0f);
    EXPECT_FLOAT_EQ(p.y, 10.0f);
    EXPECT_FLOAT_EQ(p.z, -15.0f);
    ASSERT_TRUE(tracks.GetPosition(kCraft, 2500, p));
    EXPECT_FLOAT_EQ(p.x, 10.0f);
    ASSERT_TRUE(tracks.GetPosition(kCraft, 500, p));
    EXPECT_FLOAT_EQ(p.x, 0.0f);
    // A time before the first keyframe still counts as covered, because the first value is held
    // backwards. Time 0 and an unknown handle do not.
    EXPECT_TRUE(tracks.HasKeyframes(kCraft, 500));
    EXPECT_FALSE(tracks.HasKeyframes(kCraft, 0));
    EXPECT_FALSE(tracks.HasKeyframes(0x9999, 1500));
    // Position, velocity and orientation are separate parts of a keyframe; a part that was not set
    // makes its getter return false.
    EXPECT_FALSE(tracks.GetVelocity(kCraft, 1500, p));
    EXPECT_FALSE(tracks.GetOrientation(kCraft, 1500, p));
}

TEST(MotionTracks, EqualVelocitiesMakeACurveThroughBothKeyframes) {
    MotionTracks tracks;
    // d = |v| x 1 s.
    tracks.SetPosition(kCraft, 1000, 100, 0, 0);
    // The speed is 10, from (6, 8), and the keyframes lie (6, 8) apart over one second. The curve
    // is thus a straight line at even speed, and a quarter of the way gives 100 + 1.5 and 0 + 2.
    tracks.SetVelocity(kCraft, 1000, 6, 8, 0);
    tracks.SetPosition(kCraft, 2000, 106, 8, 0);
    tracks.SetVelocity(kCraft, 2000, 6, 8, 0);
    Vector3 p;
    ASSERT_TRUE(tracks.GetPosition(kCraft, 1000, p));
    EXPECT_FLOAT_EQ(p.x, 100.0f);
    EXPECT_FLOAT_EQ(p.y, 0.0f);
    ASSERT_TRUE(tracks.GetPosition(kCraft, 2000, p));
    EXPECT_FLOAT_EQ(p.x, 106.0f);
    EXPECT_FLOAT_EQ(p.y, 8.0f);
    ASSERT_TRUE(tracks.GetPosition(kCraft, 1250, p));
    EXPECT_NEAR(p.x, 101.5f, 1e-4);
    EXPECT_NEAR(p.y, 2.0f, 1e-4);
    Vector3 v;
    ASSERT_TRUE(tracks.GetVelocity(kCraft, 1700, v));
    EXPECT_FLOAT_EQ(v.x, 6.0f);

    // A later keyframe without a position holds the earlier one.
    tracks.SetVelocity(kCraft, 3000, 0, 0, 0);
    ASSERT_TRUE(tracks.GetPosition(kCraft, 2500, p));
    EXPECT_FLOAT_EQ(p.x, 106.0f);
}

TEST(MotionTracks, KeyframesOfOneTimeMergeAndStayInTimeOrder) {
    MotionTracks tracks;
    // Handle 0 and time 0 are both refused, and a refused call leaves no empty track behind.
    EXPECT_FALSE(tracks.SetPosition(0, 1000, 1, 2, 3));
    EXPECT_FALSE(tracks.SetVelocity(kCraft, 0, 1, 2, 3));
    EXPECT_EQ(tracks.GetTrackCount(), 0);
    tracks.SetPosition(kCraft, 1000, 1, 2, 3);
    tracks.SetVelocity(kCraft, 1000, 4, 5, 6);
    tracks.SetOrientation(kCraft, 3000, 0, 0, 0);
    // Set after 3000 but earlier in time, so it must be inserted between the others. Four calls
    // give three keyframes, because the two at 1000 share one.
    tracks.SetPosition(kCraft, 2000, 0, 0, 0);
    const MotionTracks::Track* track = tracks.FindTrack(kCraft);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->keyframes.size(), 3u);
    EXPECT_EQ(track->keyframes[0].time, 1000u);
    EXPECT_TRUE(track->keyframes[0].hasPosition && track->keyframes[0].hasVelocity);
    EXPECT_FALSE(track->keyframes[0].hasOrientation);
    EXPECT_EQ(track->keyframes[1].time, 2000u);
    EXPECT_EQ(track->keyframes[2].time, 3000u);
}

TEST(MotionTracks, OrientationTakesTheShorterArc) {
    MotionTracks tracks;
    // Yaw 3 and -3 radians: the short way round passes yaw pi, not 0.
    tracks.SetOrientation(kCraft, 1000, 0, 3.0f, 0);
    tracks.SetOrientation(kCraft, 2000, 0, -3.0f, 0);
    Vector3 a;
    ASSERT_TRUE(tracks.GetOrientation(kCraft, 1500, a));
    Matrix34 m = Matrix34Identity;
    // Compared as a matrix because one rotation has several sets of Euler angles: yaw pi and -pi
    // are the same facing. The short arc is 2 pi - 6, about 0.28 radians; the long one would pass
    // yaw 0 and give +1 in m[2][2].
    Matrix34SetRotationEuler(m, a.x, a.y, a.z);
    EXPECT_NEAR(m.m[2][2], -1.0f, 1e-4);  // facing back along Z
    EXPECT_NEAR(m.m[1][1], 1.0f, 1e-4);   // still upright

    // Ends hold their angles.
    ASSERT_TRUE(tracks.GetOrientation(kCraft, 1000, a));
    EXPECT_NEAR(a.y, 3.0f, 1e-4);
    ASSERT_TRUE(tracks.GetOrientation(kCraft, 2600, a));
    EXPECT_NEAR(a.y, -3.0f, 1e-6);

    // A quarter turn, halfway: an eighth.
    MotionTracks quarter;
    quarter.SetOrientation(kCraft, 1000, 0, 0, 0);
    quarter.SetOrientation(kCraft, 2000, 0, 1.5707964f, 0);
    ASSERT_TRUE(quarter.GetOrientation(kCraft, 1500, a));
    EXPECT_NEAR(a.x, 0.0f, 1e-5);
    EXPECT_NEAR(a.y, 0.7853982f, 1e-5);
    EXPECT_NEAR(a.z, 0.0f, 1e-5);
}

TEST(MotionTracks, RemoveTrackForms) {
    MotionTracks tracks;
    for (uint32_t h : {1u, 2u, 3u})
        for (uint32_t t : {100u, 200u, 300u}) tracks.SetPosition(h, t, 0, 0, 0);
    // Drops 100 and 200 and keeps 300.
    tracks.RemoveTrack(1, 250);  // one track's keyframes before 250
    ASSERT_EQ(tracks.FindTrack(1)->keyframes.size(), 1u);
    EXPECT_EQ(tracks.FindTrack(1)->keyframes[0].time, 300u);
    EXPECT_EQ(tracks.FindTrack(2)->keyframes.size(), 3u);

    // Handle 0 means every track. The limit is exclusive: the keyframe at 200 itself stays,
    // leaving 200 and 300. Track 1 had only 300 and is unchanged.
    tracks.RemoveTrack(0, 200);  // every track's keyframes before 200
    EXPECT_EQ(tracks.FindTrack(2)->keyframes.size(), 2u);
    EXPECT_EQ(tracks.FindTrack(3)->keyframes.size(), 2u);
    EXPECT_EQ(tracks.FindTrack(1)->keyframes.size(), 1u);

    // Time 0 removes the track itself. Since the last track moves into the gap, a track's place in
    // the list is not stable and must be looked up by handle.
    tracks.RemoveTrack(1, 0);  // the whole track; the last takes its place
    EXPECT_EQ(tracks.FindTrack(1), nullptr);
    EXPECT_EQ(tracks.GetTrackCount(), 2);
    EXPECT_NE(tracks.FindTrack(3), nullptr);

    tracks.RemoveTrack(0, 0);  // every keyframe; the tracks stay
    EXPECT_EQ(tracks.GetTrackCount(), 2);
    EXPECT_TRUE(tracks.FindTrack(2)->keyframes.empty());
    EXPECT_FALSE(tracks.HasKeyframes(2, 300));

    // Trimming keeps each track's newest keyframe.
    tracks.SetPosition(2, 100, 0, 0, 0);
    tracks.SetPosition(3, 100, 0, 0, 0);
    tracks.SetPosition(3, 900, 0, 0, 0);
    // Every keyframe here is older than 1000. Track 2 keeps its only one at 100, while track 3
    // loses 100 and keeps 900.
    tracks.TrimKeyframes(1000);
    ASSERT_EQ(tracks.FindTrack(2)->keyframes.size(), 1u);
    ASSERT_EQ(tracks.FindTrack(3)->keyframes.size(), 1u);
    EXPECT_EQ(tracks.FindTrack(3)->keyframes[0].time, 900u);
}

TEST(MotionTracks, TimeMarks) {
    MotionTracks tracks;
    // Keys and times must be nonzero, keys unique, and each time later than the last mark's. The
    // refused calls below break one rule at a time and add nothing.
    EXPECT_FALSE(tracks.AddTimeMark(0, 100));
    EXPECT_FALSE(tracks.AddTimeMark(1, 0));
    EXPECT_TRUE(tracks.AddTimeMark(3, 400));
    EXPECT_FALSE(tracks.AddTimeMark(5, 300));  // earlier than the last mark
    EXPECT_FALSE(tracks.AddTimeMark(6, 400));  // not later
    EXPECT_FALSE(tracks.AddTimeMark(3, 500));  // key present
    EXPECT_TRUE(tracks.AddTimeMark(4, 500));
    EXPECT_TRUE(tracks.AddTimeMark(7, 600));
    uint32_t time = 0;
    EXPECT_TRUE(tracks.GetTimeMark(4, time));
    EXPECT_EQ(time, 500u);
    EXPECT_FALSE(tracks.GetTimeMark(0, time));
    EXPECT_FALSE(tracks.GetTimeMark(9, time));
    tracks.TrimTimeMarks(9);  // missing key: nothing
    EXPECT_EQ(tracks.GetTimeMarks().size(), 3u);
    // Drops the marks ahead of key 4 and keeps 4 itself; key 0 further down clears the list.
    tracks.TrimTimeMarks(4);
    ASSERT_EQ(tracks.GetTimeMarks().size(), 2u);
    EXPECT_EQ(tracks.GetTimeMarks()[0].key, 4u);
    tracks.TrimTimeMarks(0);
    EXPECT_TRUE(tracks.GetTimeMarks().empty());
}

// ---------------------------------------------------------------------------
// A local game with one hooked craft under direct control.

struct HookedCraft {
    Matrix34 matrix = Matrix34Identity;
    Vector3 velocity;
    // Counts calls of the setOrientation hook, which is how the test sees the game placing the
    // craft.
    int placed = 0;
    bool dead = false;
};
// The hook lambdas capture nothing and reach the craft through this pointer, so it must be set for
// as long as they are installed.
HookedCraft* g_craft = nullptr;

// The craft's own side: every game step it sends where it is now.
class SteeringProgram : public TransportFrameSteps {
public:
    // Holds references only; the clock and the transport must outlive the program.
    SteeringProgram(plat::VirtualClock& clock, Transport& transport)
        : m_clock(clock), m_transport(transport) {}
    // Each frame moves the virtual clock on by 33 ms.
    void Frame(int32_t, RoundBuffer&) override { m_clock.Advance(33); }
    void GameCycle(int32_t) override {
        const uint32_t now = m_transport.GetGameTimeMs();
        // Time 0 cannot be a keyframe time, so nothing is sent until the game time has started.
        if (now == 0) return;
        // x grows by 0.01 per ms, which is 10 per second and agrees with the velocity sent along.
        // The craft therefore moves evenly between keyframes.
        NetOrderDirectEntityUpdate(kCraft, now, Vector3(float(now) * 0.01f, 0, 0), Vector3(10, 0, 0)).Issue();
        NetOrderDirectEntityOrientation(kCraft, now, Vector3(0, 0.0001f * float(now), 0)).Issue();
    }

private:
    plat::VirtualClock& m_clock;
    Transport& m_transport;
};

TEST(MotionTracksInAGame, ALocalGameKeepsNoKeyframeOlderThanFiveSeconds) {
    NetOrderFactoryScope factory;
    QueuedOrders::Flush();
    HookedCraft craft;
    g_craft = &craft;
    NetOrderServices& hooks = GetNetOrderServices();
    // Clears whatever hooks are installed, so only those set below are active.
    hooks = NetOrderServices();
    hooks.lookup = [](uint32_t h, NetEntityInfo& out) {
        // Any other handle is reported as unknown.
        if (h != kCraft) return false;
        out.kind = NetEntityInfo::KIND_CRAFT | NetEntityInfo::KIND_GAME_OBJECT;
        out.team = 1;
        out.directControl = true;
        out.dead = g_craft->dead;
        return true;
    };
    hooks.visitCrafts = [](void (*visit)(void*, uint32_t), void* context) { visit(context, kCraft); };
    hooks.getMatrix = [](uint32_t, Matrix34& out) {
        out = g_craft->matrix;
        return true;
    };
    hooks.setVelocity = [](uint32_t, const Vector3& v) { g_craft->velocity = v; };
    hooks.setOrientation = [](uint32_t, const Matrix34& m) {
        g_craft->matrix = m;
        ++g_craft->placed;
    };

    VirtualClockScope time;
    TransportLocal* transport = new TransportLocal();
    Transport::SetSessionTransport(transport);
    transport->CreateGameSetup(true, 0, 0);
    transport->GetGameSetup()->SetSlotType(0, SetupSlotType::Human);
    transport->GetGameSetup()->SetSlotTeam(0, 1);
    transport->StartLocal("Test", "", 0);
    transport->StartGame();
    SteeringProgram program(time.clock, *transport);
    transport->OpenGameLoop(program);
    // Twenty seconds is four times the five that are kept, so old keyframes have to be dropped
    // along the way.
    while (transport->GetGameTimeMs() < 20000) {
        transport->RunCycle(program);
        const MotionTracks::Track* track = transport->GetMotionTracks()->FindTrack(kCraft);
        // No track exists until the first orders have been carried out.
        if (!track) continue;
        ASSERT_FALSE(track->keyframes.empty());
        // Written as a sum because the times are unsigned: now - 5000 would wrap during the first
        // five seconds.
        EXPECT_GE(track->keyframes.front().time + 5000, transport->GetGameTimeMs());
    }
    const MotionTracks::Track* track = transport->GetMotionTracks()->FindTrack(kCraft);
    ASSERT_NE(track, nullptr);
    // One keyframe per 33 ms makes 151 in five seconds, plus two for the ends. Position, velocity
    // and orientation of one moment must merge for this to hold.
    EXPECT_LE(track->keyframes.size(), 5000u / 33u + 2u);
    // The craft was placed along its track each cycle.
    EXPECT_GT(craft.placed, 500);
    // Placement runs about one 33 ms step behind the game time. The tolerance of 1.0 equals 100 ms
    // of movement, some three steps.
    EXPECT_NEAR(craft.matrix.m[3][0], float(transport->GetGameTimeMs() - 33) * 0.01f, 1.0f);
    EXPECT_FLOAT_EQ(craft.velocity.x, 10.0f);

    // A dead craft is left where it is.
    craft.dead = true;
    const int placed = craft.placed;
    // One more cycle still issues orders for the craft, but with the dead flag set the count must
    // not move.
    transport->RunCycle(program);
    EXPECT_EQ(craft.placed, placed);

    transport->CloseGameLoop();
    transport->EndSession();
    // The hooks go before the pointer is cleared, since they dereference it.
    hooks = NetOrderServices();
    g_craft = nullptr;
    QueuedOrders::Flush();
}

}  // namespace
