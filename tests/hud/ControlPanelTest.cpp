// The control panel's and the map radar's rules on their own: the energy
// split's floor, the triangle's cell scores, the slide with its hide
// button, the radar's letterbox, pings and camera limits.
#include <gtest/gtest.h>

#include <cmath>

#include "hud/ControlDisplay.h"
#include "hud/MapRadar.h"
#include "hud/SlidingPanel.h"

namespace {

// Checks the energy split, the energy triangle, the sliding panel and the map radar by calling
// them directly, with no game world set up. The split, the cell score, the radar geometry and the
// ping update are driven with plain values. The panel and the radar are objects that keep state
// between calls, so in those tests the order of calls is part of the case. Components are built
// with a null parent where they take one. Expected values come from round numbers, so most can be
// worked out by hand.
TEST(ControlPanel, EnergySplitsKeepAFloorOfAtLeastFivePercentEach) {
    // The floor is taken out first and the rest is shared in proportion: {1, 0, 0} leaves 1 - 2 x
    // 0.05 = 0.9 for engines, and {2, 2, 0} shares 0.95 as 0.475 each. The zero split has nothing
    // to share, so its result sums to 0.15 and not to 1.
    struct Row {
        const char* rule;
        float in[3], out[3];
    } rows[] = {
        {"a zero split is 0.05 each", {0, 0, 0}, {0.05f, 0.05f, 0.05f}},
        {"all to engines gives the others their floor", {1, 0, 0}, {0.9f, 0.05f, 0.05f}},
        {"a split that does not sum to 1 is scaled", {2, 2, 0}, {0.475f, 0.475f, 0.05f}},
        {"an even split stays", {0.5f, 0.25f, 0.25f}, {0.5f, 0.25f, 0.25f}},
    };
    for (const Row& r : rows) {
        // NormalizeEnergySplit changes its arguments in place, so each row is copied first.
        float e = r.in[0], s = r.in[1], w = r.in[2];
        NormalizeEnergySplit(e, s, w);
        EXPECT_NEAR(e, r.out[0], 1e-5f) << r.rule;
        EXPECT_NEAR(s, r.out[1], 1e-5f) << r.rule;
        EXPECT_NEAR(w, r.out[2], 1e-5f) << r.rule;
    }
}

// A lower score is a better match. The inexact cell misses engines and shields by 0.01 each, which
// is close enough to show that even a small miss ranks behind an exact hit.
TEST(ControlPanel, AnExactCellScoresBelowZeroAndBeatsEveryInexactOne) {
    EnergyCell exact;
    exact.engines = 0.9f, exact.shields = 0.05f, exact.weapons = 0.05f;
    EXPECT_LT(EnergyCellScore(exact, 0.9f, 0.05f, 0.05f), 0.0f);
    EnergyCell near;
    near.engines = 0.89f, near.shields = 0.06f, near.weapons = 0.05f;
    EXPECT_GT(EnergyCellScore(near, 0.9f, 0.05f, 0.05f), EnergyCellScore(exact, 0.9f, 0.05f, 0.05f));
    // The triangle picks the exact cell; a split no cell is near keeps 0.
    EnergyTriangle triangle(nullptr);
    // GetCellForLoad gives a reference that can be written through. The near cell sits at the
    // lower index, so a search that took the first close cell would answer 3 instead of 7.
    triangle.GetCellForLoad(3) = near;
    triangle.GetCellForLoad(7) = exact;
    EXPECT_EQ(triangle.BestCell(0.9f, 0.05f, 0.05f), 7);
}

// A sliding panel with its hide button, x at home 700.
class TestPanel : public SlidingPanel {
public:
    // The region must be set before TakeHomeX, because the home position is taken from the panel's
    // current x.
    TestPanel() {
        MakeHideButton();
        SetRegion(Rect2f(700.0f, 0.0f, 100.0f, 100.0f));
        TakeHomeX();
    }
    int X() const { return int(GetRegion().x); }
};

// The distance is dt x 2000, so 0.05 s takes the panel from 700 to 800. Both directions are then
// given steps far longer than the way that is left, to show that the position is held at the end
// points.
TEST(ControlPanel, TheSlideMovesTwoThousandUnitsASecondAndStaysBetweenHomeAndTheEdge) {
    TestPanel panel;
    panel.ShowPanel(false);
    panel.SlideStep(0.05f);
    EXPECT_EQ(panel.X(), 800) << "dt 0.05 moves 100";
    panel.SlideStep(1000.0f);
    EXPECT_EQ(panel.X(), SlidingPanel::kSlideOutX) << "a large dt stops at the edge";
    // The hidden state is read after one more step, made when the panel already stands at the
    // edge.
    panel.SlideStep(0.05f);
    EXPECT_TRUE(panel.IsHidden());
    panel.ShowPanel(true);
    // 1e30 x 2000 still fits a float but no int, so the position has to be limited before X()
    // converts it.
    panel.SlideStep(1.0e30f);
    EXPECT_EQ(panel.X(), 700) << "and at home coming back";
    // A step of no length is enough to settle the panel at home, since it moves nothing.
    panel.SlideStep(0.0f);
    EXPECT_TRUE(panel.IsShown());
}

// A press in mid-slide turns the panel round at once instead of waiting for the end. The button's
// state follows the direction: on while sliding out, off while sliding in.
TEST(ControlPanel, TwoHidePressesDuringOneSlideReverseItTwice) {
    TestPanel panel;
    panel.ShowPanel(false);
    panel.SlideStep(0.1f);
    panel.PressHideButton();
    EXPECT_TRUE(panel.IsSlidingIn());
    EXPECT_FALSE(panel.IsSlidingOut());
    EXPECT_FALSE(panel.GetHideButton()->GetState()) << "sliding in, the button is off";
    panel.PressHideButton();
    EXPECT_TRUE(panel.IsSlidingOut());
    EXPECT_TRUE(panel.GetHideButton()->GetState());
    // A hundred steps of 0.1 s are worth 20000 units of travel. The limits are checked after each
    // one, so a single overshoot would show.
    for (int i = 0; i < 100; ++i) {
        panel.SlideStep(0.1f);
        EXPECT_GE(panel.X(), 700);
        EXPECT_LE(panel.X(), SlidingPanel::kSlideOutX);
    }
}

// The 1000 units of missing depth are split into margins of 500 above and below. Over 128 pixels,
// 2000 units make 15.625 units a pixel, so a margin is 32 pixels and the map fills rows 32 to 95,
// both ends included.
TEST(MapRadar, AMapTwiceAsWideAsDeepIsLetterboxedTopAndBottom) {
    RadarGeometry g;
    g.Set(0, -100, 0, 2000, 100, 1000);
    EXPECT_FLOAT_EQ(g.marginX, 0.0f);
    EXPECT_FLOAT_EQ(g.marginZ, 500.0f);
    EXPECT_EQ(g.pixelBounds[2], 32);
    EXPECT_EQ(g.pixelBounds[3], 95);
    EXPECT_EQ(g.pixelBounds[0], 0);
    EXPECT_EQ(g.pixelBounds[1], 127);
    // A map of no width places nothing (no division by zero).
    g.Set(0, 0, 0, 0, 0, 1000);
    EXPECT_FALSE(g.valid);
}

// A pulse lasts radius x shrink seconds, here 5 x 0.1 = 0.5 s or about 50 updates of 0.01 s. The
// limit of 1000 updates ends the loops if a ping never finishes.
TEST(MapRadar, PingsShrinkAPixelPerStepAndPulseUntilTheirTimeIsSpent) {
    PingRecord once;
    once.radius = once.currentRadius = 5;
    once.shrink = 0.1f;
    int updates = 0;
    while (UpdatePing(once, 0.01f) && updates < 1000) ++updates;
    EXPECT_NEAR(updates * 0.01f, 0.5f, 0.02f) << "radius 5, 0.1 s a pixel, one pulse";
    // The copy carries the first ping's spent state, so radius, elapsed time and time left are set
    // anew; only shrink is kept.
    PingRecord pulses = once;
    pulses.radius = pulses.currentRadius = 5;
    pulses.elapsed = 0.0f;
    pulses.timeLeft = 2.0f;
    updates = 0;
    while (UpdatePing(pulses, 0.01f) && updates < 1000) ++updates;
    EXPECT_GE(updates * 0.01f, 2.0f) << "pulses until the time is spent";
    // The upper bound leaves room for a pulse already begun to run out: 2.0 s, one more pulse of
    // 0.5 s and a little rounding.
    EXPECT_LE(updates * 0.01f, 2.6f);
    PingRecord stuck;
    stuck.shrink = 0.0f;
    stuck.timeLeft = 100.0f;
    EXPECT_FALSE(UpdatePing(stuck, 0.0f)) << "a ping that cannot shrink ends at once";
}

// Broken input is dropped, while oversized input is kept but cut: a radius of 100000 is stored as
// 128. Both lists are offered ten entries too many and stay at their limits.
TEST(MapRadar, PingsAndRectanglesAreRefusedWhenBrokenAndCapped) {
    RadarComponent radar(nullptr);
    radar.SetBounds(0, -100, 0, 2000, 100, 2000);
    PingRecord bad;
    bad.position = Vector3(NAN, 0, 0);
    radar.AddPing(bad);
    EXPECT_TRUE(radar.GetPings().empty());
    PingRecord big;
    big.position = Vector3(1000, 0, 1000);
    big.radius = big.currentRadius = 100000;
    for (int i = 0; i < RadarComponent::kMaxPings + 10; ++i) radar.AddPing(big);
    EXPECT_EQ(int(radar.GetPings().size()), RadarComponent::kMaxPings);
    EXPECT_EQ(radar.GetPings()[0].radius, 128);
    for (int i = 0; i < RadarComponent::kMaxRects + 10; ++i)
        radar.QueueRect(Vector3(100, 0, 100), Vector3(400, 0, 300), Vector3(1, 0, 0));
    EXPECT_EQ(int(radar.GetQueuedRects().size()), RadarComponent::kMaxRects);
    // The top view maps the map's square onto the radar's.
    Vector2 n;
    // Radar positions run from 0 to 1 with y growing downwards, so the corner with the largest x
    // and z lands at the top right, (1, 0).
    ASSERT_TRUE(radar.WorldToRadar(Vector3(2000, 0, 2000), n));
    EXPECT_NEAR(n.x, 1.0f, 1e-3f);
    EXPECT_NEAR(n.y, 0.0f, 1e-3f) << "north is up";
}

// A rectangle has to be queued again for each frame that should show it. The draw counts describe
// the latest Draw alone, which is why the second one reads 0.
TEST(MapRadar, AQueuedRectangleIsDrawnInExactlyOneFrame) {
    RadarComponent radar(nullptr);
    radar.SetRegion(Rect2f(864.0f, 48.0f, 152.0f, 152.0f));
    radar.SetBounds(0, -100, 0, 2000, 100, 2000);
    radar.QueueRect(Vector3(100, 0, 100), Vector3(400, 0, 300), Vector3(1, 0, 0));
    radar.Draw();
    EXPECT_EQ(radar.GetDrawCounts().rects, 1);
    EXPECT_TRUE(radar.GetQueuedRects().empty()) << "the draw empties the queue";
    radar.Draw();
    EXPECT_EQ(radar.GetDrawCounts().rects, 0);
    // A map of no area draws the background only, and keeps nothing.
    radar.SetBounds(0, 0, 0, 2000, 0, 0);
    radar.QueueRect(Vector3(100, 0, 100), Vector3(400, 0, 300), Vector3(1, 0, 0));
    radar.Draw();
    EXPECT_EQ(radar.GetDrawCounts().rects, 0);
}

// Each turn is far larger than the limit, so the pitch has to stop at either end. Pitch 0 is the
// top view.
TEST(MapRadar, TheRadarCameraStopsShortOfTheVerticalAndReturnsToTheTopView) {
    RadarComponent radar(nullptr);
    radar.SetBounds(0, -100, 0, 2000, 100, 2000);
    radar.Turn(0.0f, 30000.0f);
    EXPECT_FLOAT_EQ(radar.GetPitch(), RadarComponent::kPitchLimit);
    radar.Turn(0.0f, -31000.0f);
    EXPECT_FLOAT_EQ(radar.GetPitch(), -RadarComponent::kPitchLimit);
    radar.ResetView();
    EXPECT_FLOAT_EQ(radar.GetPitch(), 0.0f);
    // Row 2 of the camera is its viewing direction, and y = -1 there means looking straight down.
    EXPECT_NEAR(radar.GetCamera().GetRow(2).y, -1.0f, 1e-6f) << "straight down again";
}

}  // namespace
