// Sliders made in code: the step buttons and the bar set the value within
// the range, each change is reported once, the discrete slider lights its
// bars, and empty ranges or too few bars leave a defined slider.
#include "ui/StandardSliderBar.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "UITestSupport.h"

namespace {

std::map<std::string, int32_t> g_controls;
// Only left_click is in the map, so a slider that asks for another control gets null.
const int32_t* FakeControl(const char* name) {
    auto found = g_controls.find(name);
    return found == g_controls.end() ? nullptr : &found->second;
}

// Counts over all sliders, since the callback is a plain function without state of its own. The
// tests set it back to zero where they need a fresh count.
int g_reports = 0;
void CountReport(StandardSliderBar*) { ++g_reports; }

class SliderBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetUIState();
        g_controls = {{"left_click", 0}};
        GetUIInputHooks().controlsGetPointer = FakeControl;
        UIControlsChanged();
        g_reports = 0;
        m_root.SetRegion(Rect2f(0.0f, 0.0f, 1024.0f, 768.0f));
        GetUIFrameworkState().cursorContainer = &m_root;
    }
    void TearDown() override {
        GetUIInputHooks() = UIInputHooks();
        ResetUIState();
    }
    // Presses and releases at one spot over two updates, so a slider that reported on both would
    // be caught by the count. The control is left at 0, which makes the next Click a new press.
    // The component is updated directly, not through the root.
    void Click(StandardComponent* c, int x, int y) {
        GetUIFrameworkState().cursorX = x;
        GetUIFrameworkState().cursorY = y;
        g_controls["left_click"] = 1;
        c->Update(0.016f);
        g_controls["left_click"] = 0;
        c->Update(0.016f);
    }

    StandardContainer m_root{nullptr};
};

// A step is a tenth of the range, here 10, so 95 goes to 105 and is cut to 100. On the bar the
// value follows the distance from its left edge: (250 - 200) / 200 * 100 = 25. The fill is 200
// wide for 100 units, hence two pixels a unit.
TEST_F(SliderBarTest, ButtonsStepATenthAndTheBarSetsTheValueWhereClicked) {
    // Bar 200..400 wide 200: buttons of 20 at 180..200 and 400..420.
    const struct {
        const char* name;
        float start;
        int x;
        float value;
    } cases[] = {
        {"increase at 95 stops at 100", 95.0f, 410, 100.0f}, {"increase at 50", 50.0f, 410, 60.0f},
        {"decrease at 5 stops at 0", 5.0f, 190, 0.0f},       {"the middle of the bar", 10.0f, 300, 50.0f},
        {"a quarter of the bar", 10.0f, 250, 25.0f},
    };
    for (const auto& c : cases) {
        // The slider lives on the stack and is never appended to m_root. The root is only its
        // parent, which puts it below the cursor container.
        StandardSliderBar slider(&m_root, 0.0f, 100.0f, c.start, CountReport, 7);
        slider.SetRegion(Rect2f(200.0f, 100.0f, 200.0f, 20.0f));
        g_reports = 0;
        Click(&slider, c.x, 110);
        EXPECT_FLOAT_EQ(slider.value, c.value) << c.name;
        EXPECT_EQ(g_reports, 1) << c.name;
        EXPECT_FLOAT_EQ(slider.GetFill().width, c.value * 2.0f) << c.name;
        EXPECT_EQ(slider.GetUserValue(), 7);
    }
    StandardSliderBar slider(&m_root, 0.0f, 100.0f, 150.0f, CountReport, 0);
    slider.SetRegion(Rect2f(200.0f, 100.0f, 200.0f, 20.0f));
    g_reports = 0;
    // The slider and its buttons end at 420, so 700 misses them. The start value of 150 is cut to
    // 100, and that correction is not reported either.
    Click(&slider, 700, 110);
    EXPECT_EQ(g_reports, 0) << "a click elsewhere reports nothing";
    EXPECT_FLOAT_EQ(slider.value, 100.0f) << "an owner's value beyond the range is clamped";
}

// With both ends at 5, placing a click by the range would divide by zero. The value must come out
// as the minimum whatever the start value, and zero bars must still give a usable pitch and no lit
// bar.
TEST_F(SliderBarTest, AnEmptyRangeStaysAtTheMinimumWithNoFill) {
    StandardSliderBar slider(&m_root, 5.0f, 5.0f, 9.0f, CountReport, 0);
    slider.SetRegion(Rect2f(200.0f, 100.0f, 200.0f, 20.0f));
    Click(&slider, 300, 110);
    EXPECT_FLOAT_EQ(slider.value, 5.0f);
    EXPECT_FLOAT_EQ(slider.GetFill().width, 0.0f);
    DiscreteSlider discrete(&m_root, 5.0f, 5.0f, 5.0f, CountReport, 0, 0);
    discrete.SetSprites("bar_lit", "bar_unlit", "", "");
    discrete.SetRects(Rect2f(0.0f, 0.0f, 100.0f, 20.0f), Rect2f(), Rect2f());
    discrete.OnLoaded();
    discrete.SetRegion(Rect2f(200.0f, 100.0f, 200.0f, 20.0f));
    Click(&discrete, 250, 110);
    EXPECT_FLOAT_EQ(discrete.value, 5.0f);
    EXPECT_EQ(discrete.GetLitCount(), 0);
    EXPECT_GE(discrete.GetBarPitch(), 0);
}

TEST_F(SliderBarTest, DiscreteBarsLightByTheValueAndStepsMoveOneBar) {
    // Five bars over a range of 10 make 2 a bar. The start value of 3 covers 3 / 10 * 5 = 1.5 bars
    // and lights 2. The high button adds one bar, giving 5, which covers 2.5 bars and lights 3.
    DiscreteSlider slider(&m_root, 0.0f, 10.0f, 3.0f, CountReport, 0, 5);
    slider.SetRegion(Rect2f(100.0f, 100.0f, 300.0f, 40.0f));
    slider.SetSprites("", "", "slider_low", "slider_high");
    slider.SetRects(Rect2f(50.0f, 10.0f, 200.0f, 20.0f), Rect2f(0.0f, 0.0f, 40.0f, 40.0f),
                    Rect2f(260.0f, 0.0f, 40.0f, 40.0f));
    slider.OnLoaded();
    EXPECT_EQ(slider.GetBarPitch(), 0) << "no bar sprites, no pitch";
    slider.Update(0.016f);
    EXPECT_EQ(slider.GetLitCount(), 2) << "ceil(1.5)";
    Click(&slider, 380, 120);
    EXPECT_FLOAT_EQ(slider.value, 5.0f);
    EXPECT_EQ(slider.GetLitCount(), 3);
    // The low button covers x 100..140 on the screen. Three clicks go from 5 to 3, to 1, and then
    // to 0 instead of -1. The last one is shorter than a bar but still a change, so it is
    // reported.
    Click(&slider, 110, 120);
    Click(&slider, 110, 120);
    Click(&slider, 110, 120);
    EXPECT_FLOAT_EQ(slider.value, 0.0f) << "not below the minimum";
    EXPECT_EQ(slider.GetLitCount(), 0);
    // The row starts at 100 + 50 = 150 and is 200 wide, so 250 is its middle. This is the fifth
    // report, after one click up and three down.
    Click(&slider, 250, 120);
    EXPECT_FLOAT_EQ(slider.value, 5.0f) << "the middle of the row";
    EXPECT_EQ(g_reports, 5);
}

}  // namespace
