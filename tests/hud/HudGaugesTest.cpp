// The HUD's number rules: the scoreboard's timer text and the torpedo count
// sliders' fills.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hud/GameHud.h"

namespace {

TEST(HudGauges, TheGameTimerShowsWholeMinutesAndSecondsLeft) {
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
        ASSERT_EQ(fills.size(), r.fills.size()) << r.rule;
        for (size_t i = 0; i < fills.size(); ++i) EXPECT_FLOAT_EQ(fills[i], r.fills[i]) << r.rule << " " << i;
    }
}

}  // namespace
