// The HUD's number rules: the scoreboard's timer text and the torpedo count
// sliders' fills.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hud/GameHud.h"

namespace {

// Checks the HUD's arithmetic as plain functions: the timer text, the tube fills, the mini map's
// fit and the place of a radar contact. Each test walks a table whose rows name their rule, and
// that name is printed when a row fails. Nothing is kept between rows, so a new case needs only a
// new row.
TEST(HudGauges, TheGameTimerShowsWholeMinutesAndSecondsLeft) {
    // The limit only decides whether a text is shown: -1 hides it even with 300 s left, while 0
    // does not. The time comes from the seconds left, so 125 gives 2 minutes and 5 seconds, padded
    // to 2:05. Minutes are not turned into hours.
    const struct {
        const char* rule;
        int32_t limit;
        float left;
        const char* text;
    } rows[] = {
        {"no time limit: empty", -1, 300.0f, ""},
        {"125 s left", 1500, 125.0f, "Time left 2:05"},
        {"a part second is cut", 1500, 59.9f, "Time left 0:59"},
        {"never below 0:00", 1500, -4.0f, "Time left 0:00"},
        {"a limit of 0 still shows", 0, 0.0f, "Time left 0:00"},
        {"an hour", 7200, 3600.0f, "Time left 60:00"},
    };
    for (const auto& r : rows) EXPECT_EQ(FormatGameTimer("Time left", r.limit, r.left), r.text) << r.rule;
}

// Tube i holds the value less i, kept between 0 and 1. For 1.5 in three tubes that is 1, 0.5 and
// 0.
TEST(HudGauges, ACountSliderFillsEachTubeWithItsShare) {
    const struct {
        const char* rule;
        int32_t capacity;
        float value;
        std::vector<float> fills;
    } rows[] = {
        {"capacity 3 holding 1.5", 3, 1.5f, {1.0f, 0.5f, 0.0f}},
        {"full", 2, 2.0f, {1.0f, 1.0f}},
        {"empty", 2, 0.0f, {0.0f, 0.0f}},
        {"a whole one ends the fill", 3, 1.0f, {1.0f, 0.0f, 0.0f}},
        {"no tubes", 0, 4.0f, {}},
    };
    for (const auto& r : rows) {
        const std::vector<float> fills = CountSliderFills(r.capacity, r.value);
        // ASSERT stops the test on a wrong count, since the loop below indexes both lists by the
        // size of one.
        ASSERT_EQ(fills.size(), r.fills.size()) << r.rule;
        for (size_t i = 0; i < fills.size(); ++i) EXPECT_FLOAT_EQ(fills[i], r.fills[i]) << r.rule << " " << i;
    }
}

}  // namespace

namespace {

// The smaller of the two scales wins, so the whole area stays in view. For 8000 x 4000 in 180 x
// 180 it is 180 / 8000 = 0.0225, which makes the height 90 and leaves (180 - 90) / 2 = 45 above
// it.
TEST(HudRadar, TheMiniMapFitsThePlayableAreaIntoItsParent) {
    const struct {
        const char* rule;
        float width, depth, pw, ph;
        bool shown;
        Rect2f fit;
    } rows[] = {
        {"2:1 into a square: half as high, centred", 8000.0f, 4000.0f, 180.0f, 180.0f, true,
         Rect2f(0.0f, 45.0f, 180.0f, 90.0f)},
        {"1:2 into a square: half as wide, centred", 4000.0f, 8000.0f, 180.0f, 180.0f, true,
         Rect2f(45.0f, 0.0f, 90.0f, 180.0f)},
        {"the same shape fills it", 5000.0f, 5000.0f, 100.0f, 100.0f, true,
         Rect2f(0.0f, 0.0f, 100.0f, 100.0f)},
        {"an area of no width hides it", 0.0f, 4000.0f, 180.0f, 180.0f, false, Rect2f()},
        {"an area of negative depth hides it", 4000.0f, -1.0f, 180.0f, 180.0f, false, Rect2f()},
        {"a parent of height 0 hides it", 4000.0f, 4000.0f, 180.0f, 0.0f, false, Rect2f()},
    };
    for (const auto& r : rows) {
        // Starts with values that no row expects, so a fit that was never written cannot pass.
        Rect2f fit(-1.0f, -1.0f, -1.0f, -1.0f);
        ASSERT_EQ(FitMiniMap(r.width, r.depth, r.pw, r.ph, fit), r.shown) << r.rule;
        // When the map is hidden only the answer counts; the rectangle is not looked at.
        if (!r.shown) continue;
        EXPECT_FLOAT_EQ(fit.x, r.fit.x) << r.rule;
        EXPECT_FLOAT_EQ(fit.y, r.fit.y) << r.rule;
        EXPECT_FLOAT_EQ(fit.width, r.fit.width) << r.rule;
        EXPECT_FLOAT_EQ(fit.height, r.fit.height) << r.rule;
    }
}

TEST(HudRadar, ARadarContactIsDrawnAtItsScaledOffsetAndFarOnesAtTheRim) {
    // This is 0.08, so the rim at 1000 units lies 80 from the centre.
    const float scale = 160.0f * 0.0005f;
    const struct {
        const char* rule;
        Vector3 relative;
        Vector2 offset;
    } rows[] = {
        {"5000 ahead: 1000 x scale up", Vector3(0.0f, 0.0f, 5000.0f), Vector2(0.0f, -1000.0f * scale)},
        {"300 right", Vector3(300.0f, 0.0f, 0.0f), Vector2(300.0f * scale, 0.0f)},
        {"400 behind", Vector3(0.0f, 0.0f, -400.0f), Vector2(0.0f, 400.0f * scale)},
        {"exactly 1000 stays", Vector3(600.0f, 0.0f, 800.0f), Vector2(600.0f * scale, -800.0f * scale)},
        {"far off the diagonal keeps its bearing", Vector3(3000.0f, 0.0f, 4000.0f),
         Vector2(600.0f * scale, -800.0f * scale)},
    };
    // Screen y grows downwards, so a contact ahead has a negative y. One beyond 1000 is shortened
    // along its own direction: (3000, 4000) is 5000 away, is scaled by 1/5 to (600, 800), and is
    // drawn at (48, -64).
    for (const auto& r : rows) {
        const Vector2 o = RadarBlipOffset(r.relative, scale);
        EXPECT_NEAR(o.x, r.offset.x, 1e-3f) << r.rule;
        EXPECT_NEAR(o.y, r.offset.y, 1e-3f) << r.rule;
    }
}

}  // namespace
