// The scroll region: which bars show for which content, the thumb's least
// length, scrolling at its speed, the wheel and the half-page clicks within
// the content, UI_SCROLL_TO bringing an item into view, and text broken at
// the region's width (measured with the real font on llvmpipe).
#include "ui/StandardScrollRegion.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "InterfaceDeviceFixture.h"
#include "UITestSupport.h"
#include "ui/WidgetText.h"

namespace {

// FakeControl hands out pointers into this map. A std::map node stays where it is when other keys
// are added, so a pointer that was kept reads later writes. SetUp assigns the whole map anew,
// which can free the old nodes, so it must call UIControlsChanged afterwards.
std::map<std::string, int32_t> g_controls;
// Answers null for a name the map lacks, so such a control has no value here instead of reading as
// zero.
const int32_t* FakeControl(const char* name) {
    auto found = g_controls.find(name);
    return found == g_controls.end() ? nullptr : &found->second;
}

// Notes each trigger name before passing the call on, so the tests see what the region fires while
// the base class still acts on it.
class RecordingRegion : public StandardScrollRegion {
public:
    explicit RecordingRegion(StandardContainer* parent) : StandardScrollRegion(parent) {}
    int FireEvent(const char* trigger, const void* context) override {
        fired.push_back(trigger);
        return StandardScrollRegion::FireEvent(trigger, context);
    }
    std::vector<std::string> fired;
};

// Puts one region at 100,100 with size 300 by 400 under a full-size root, so on screen it covers x
// 100..400 and y 100..500. The cursor positions in the tests are screen positions measured against
// that box.
class ScrollRegionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetUIState();
        g_controls = {{"left_click", 0}, {"left_hold", 0}, {"mouse_wheel", 0}};
        GetUIInputHooks().controlsGetPointer = FakeControl;
        UIControlsChanged();
        m_root.SetRegion(Rect2f(0.0f, 0.0f, 1024.0f, 768.0f));
        auto doc = ParseXml("<StandardScrollRegion><Properties/></StandardScrollRegion>");
        m_region = new RecordingRegion(&m_root);
        m_region->ReadProperties(doc->FirstChildElement());
        m_region->SetRegion(Rect2f(100.0f, 100.0f, 300.0f, 400.0f));
        m_root.AppendChild(m_region);
        // Hover counts only below the cursor container. Without this line the region would not
        // react to the cursor.
        GetUIFrameworkState().cursorContainer = &m_root;
    }
    void TearDown() override {
        // The hooks are global. Putting the defaults back keeps later tests in the same program
        // from reading this file's map.
        GetUIInputHooks() = UIInputHooks();
        ResetUIState();
    }
    // Adds an item at a place given in the region's content, not on the screen. The region holds
    // the item from then on, and the returned pointer is only borrowed.
    StandardComponent* AddItem(float x, float y, float w, float h) {
        auto* item = new StandardComponent(m_region);
        item->SetRegion(Rect2f(x, y, w, h));
        m_region->AppendChild(item);
        return item;
    }
    // Plays one frame: the cursor and all three controls are written, then the whole tree updates
    // from the root. Nothing carries over, so a button not passed as held is released, and a wheel
    // turn lasts for this one step. A dt of 0 lets input change the target without any scrolling
    // towards it.
    void Step(int x, int y, bool click, bool hold, float dt, int wheel = 0) {
        GetUIFrameworkState().cursorX = x;
        GetUIFrameworkState().cursorY = y;
        g_controls["left_click"] = click;
        g_controls["left_hold"] = hold;
        g_controls["mouse_wheel"] = wheel;
        m_root.Update(dt);
    }

    StandardContainer m_root{nullptr};
    RecordingRegion* m_region = nullptr;
};

// A bar takes 32 off the view: 300 becomes 268 and 400 becomes 368. One bar can call for the
// other. Content of 600 by 390 needs the horizontal bar, which leaves 368 for 390, so the vertical
// one shows too. Content of 280 by 800 needs the vertical bar, which leaves 268 for 280.
TEST_F(ScrollRegionTest, BarsShowOnlyForTheOverflowingSides) {
    const struct {
        const char* name;
        float w, h;
        bool vertical, horizontal;
        float viewW, viewH;
    } cases[] = {
        {"fits", 300.0f, 400.0f, false, false, 300.0f, 400.0f},
        {"taller", 200.0f, 800.0f, true, false, 268.0f, 400.0f},
        {"only wider", 600.0f, 300.0f, false, true, 300.0f, 368.0f},
        {"wider, and the bar makes it taller", 600.0f, 390.0f, true, true, 268.0f, 368.0f},
        {"narrower than the bar but taller", 280.0f, 800.0f, true, true, 268.0f, 368.0f},
    };
    for (const auto& c : cases) {
        m_region->DetachAllChildren();
        AddItem(0.0f, 0.0f, c.w, c.h);
        EXPECT_EQ(m_region->VerticalBarShown(), c.vertical) << c.name;
        EXPECT_EQ(m_region->HorizontalBarShown(), c.horizontal) << c.name;
        EXPECT_FLOAT_EQ(m_region->GetViewSize().x, c.viewW) << c.name;
        EXPECT_FLOAT_EQ(m_region->GetViewSize().y, c.viewH) << c.name;
    }
    m_region->DetachAllChildren();
    AddItem(0.0f, 0.0f, 100.0f, 100.0f);
    Step(200, 200, true, true, 0.1f, 120);
    // This point lies in the right-hand strip, x 368..400, where a vertical bar would be. With no
    // bar shown, a press there must do nothing.
    Step(390, 480, true, true, 0.1f);
    EXPECT_FLOAT_EQ(m_region->GetCurrent().y, 0.0f) << "fitting content does not scroll";
}

TEST_F(ScrollRegionTest, TheThumbKeepsItsEndsAndAShortTrackHasNoTravel) {
    AddItem(0.0f, 0.0f, 100.0f, 100000.0f);
    // In proportion the thumb would be 400 * 400 / 100000 = 1.6 long, so the least length of 64
    // applies.
    EXPECT_FLOAT_EQ(m_region->GetVerticalThumb().height, 64.0f);
    // A region no taller than the thumb's ends: no drag, no NaN.
    m_region->SetRegion(Rect2f(100.0f, 100.0f, 20.0f, 50.0f));
    Step(110, 110, false, true, 0.1f);
    Step(110, 140, false, true, 0.1f);
    EXPECT_TRUE(std::isfinite(m_region->GetTarget().y));
    // A width of 20 less a bar of 32 would be -12, so the view size has to stop at zero.
    EXPECT_GE(m_region->GetViewSize().x, 0.0f);
    EXPECT_GE(m_region->GetViewSize().y, 0.0f);
    m_region->SetTarget(NAN, 10.0f, true);
    EXPECT_TRUE(std::isfinite(m_region->GetCurrent().x)) << "a non-finite target is ignored";
}

TEST_F(ScrollRegionTest, AHalfPageAtSpeed500TakesPointFourSecondsAndTheWheelMoves36) {
    AddItem(0.0f, 0.0f, 200.0f, 2000.0f);
    // Track at x 368..400 of the parent; the thumb starts at the top.
    Step(380, 480, true, true, 0.0f);
    // The thumb is 400 * 400 / 2000 = 80 long and covers y 100..180, so a click at 480 is below it
    // and adds half of the 400 view. With dt at 0 only the target moves. The two steps of 0.2 s
    // then cover 500 * 0.2 = 100 each.
    EXPECT_FLOAT_EQ(m_region->GetTarget().y, 200.0f);
    Step(380, 480, false, false, 0.2f);
    EXPECT_FLOAT_EQ(m_region->GetCurrent().y, 100.0f);
    Step(380, 480, false, false, 0.2f);
    EXPECT_FLOAT_EQ(m_region->GetCurrent().y, 200.0f);
    Step(200, 200, false, false, 0.0f, 120);
    EXPECT_FLOAT_EQ(m_region->GetTarget().y, 164.0f);
    for (int i = 0; i < 10; ++i) Step(200, 200, false, false, 0.0f, 120);
    EXPECT_FLOAT_EQ(m_region->GetTarget().y, 0.0f) << "never above the top";
    // The end is 2000 - 400 = 1600. At 36 a turn it is reached on the 45th, and the remaining
    // turns must leave it there.
    for (int i = 0; i < 100; ++i) Step(200, 200, false, false, 0.0f, -120);
    EXPECT_FLOAT_EQ(m_region->GetTarget().y, 1600.0f) << "never below content height - view height";
}

TEST_F(ScrollRegionTest, AThumbDragMovesTheViewAtOnce) {
    AddItem(0.0f, 0.0f, 200.0f, 800.0f);
    // Thumb 200 long on a 400 track: a pixel of travel is 2 of content.
    ASSERT_FLOAT_EQ(m_region->GetVerticalThumb().height, 200.0f);
    // The cursor first rests on the thumb with the button up, so that the next step is the one
    // where the hold begins there. The move from 110 to 160 is then 50 pixels of travel, or 100 of
    // content. It shows in the current position even with dt at 0, so a drag doesn't wait for the
    // scroll speed.
    Step(380, 110, false, false, 0.0f);
    Step(380, 110, false, true, 0.0f);
    Step(380, 160, false, true, 0.0f);
    EXPECT_FLOAT_EQ(m_region->GetCurrent().y, 100.0f);
    Step(380, 160, false, false, 0.0f);
    Step(380, 200, false, false, 0.0f);
    EXPECT_FLOAT_EQ(m_region->GetCurrent().y, 100.0f) << "released: no drag";
}

// Three items of 300 make 900 of content in a view of 400, so the furthest scroll is 500. The
// message goes to the item, which passes it up to the region, and the region takes the sender's
// rectangle as the goal.
TEST_F(ScrollRegionTest, ScrollToBringsAnItemToTheTopOfTheViewAndNamesItsPlace) {
    AddItem(0.0f, 0.0f, 200.0f, 300.0f);
    AddItem(0.0f, 300.0f, 200.0f, 300.0f);
    StandardComponent* last = AddItem(0.0f, 600.0f, 200.0f, 300.0f);
    UIEvent send(UIMessage(UIMSG_SCROLL_TO));
    last->HandleEvent(&send);
    EXPECT_FLOAT_EQ(m_region->GetTarget().y, 500.0f) << "clamped: the top of the view at 600 is past the end";
    EXPECT_FLOAT_EQ(m_region->GetCurrent().y, 0.0f) << "without force it scrolls";
    EXPECT_EQ(m_region->fired, (std::vector<std::string>{"LastItem"}));
    m_region->SetTarget(0.0f, 0.0f, true);
    // Sent straight to the region with its own rectangle, so there is no sending item. The y of
    // 450 is below the limit of 500 and is reached unclamped.
    UIEvent forced(UIMessage(UIMSG_SCROLL_TO));
    forced.SetFloat(0.0f, "x");
    forced.SetFloat(450.0f, "y");
    forced.SetFloat(100.0f, "w");
    forced.SetFloat(20.0f, "h");
    forced.SetBool(true, "force");
    m_region->HandleEvent(&forced);
    EXPECT_FLOAT_EQ(m_region->GetCurrent().y, 450.0f) << "force moves at once";
    EXPECT_EQ(m_region->fired.size(), 1u) << "no sender, no place event";
}

class ScrollRegionTextTest : public interfacetest::InterfaceDeviceFixture {
protected:
    ScrollRegionTextTest() : InterfaceDeviceFixture(1024, 768, 1) {}
};

TEST_F(ScrollRegionTextTest, TextBreaksTwoCharactersEarlyAndANarrowRegionStillEnds) {
    StandardContainer root(nullptr);
    root.SetRegion(Rect2f(0.0f, 0.0f, 1024.0f, 768.0f));
    auto* region = new StandardScrollRegion(&root);
    root.AppendChild(region);
    region->SetRegion(Rect2f(0.0f, 0.0f, 200.0f, 60.0f));
    const float lineHeight = WidgetLineHeight(nullptr);
    ASSERT_GT(lineHeight, 0.0f);
    region->AddText("short");
    const std::string longText = "The quick brown fox jumps over the lazy dog and keeps on running far";
    region->AddText(longText.c_str());
    const auto& lines = region->GetTextLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "short");
    std::string joined;
    for (size_t i = 1; i < lines.size(); ++i) {
        joined += lines[i].text;
        EXPECT_LE(MeasureWidgetText(lines[i].text.c_str(), nullptr), 200.0f) << lines[i].text;
        EXPECT_FLOAT_EQ(lines[i].rect.y, 1.0f + lineHeight * float(i));
        if (i + 1 < lines.size()) {
            // Two more characters would still fit: the break is two early.
            std::string more = lines[i].text + lines[i + 1].text.substr(0, 2);
            // Adds one character at a time and cuts the running sum to a whole number after each.
            // Two characters of 7.6 give 7 and then 14, not 15.2, so this sum can be smaller than
            // the width of the whole string.
            float sum = 0.0f;
            for (char ch : more)
                sum = std::trunc(sum + MeasureWidgetText(std::string(1, ch).c_str(), nullptr));
            EXPECT_LE(sum, 200.0f) << lines[i].text;
        }
    }
    EXPECT_EQ(joined, longText) << "nothing lost";
    EXPECT_TRUE(region->VerticalBarShown());
    EXPECT_FLOAT_EQ(region->GetTarget().y, region->GetContentSize().y - region->GetViewSize().y)
        << "the last line in view";

    // Each line has to take at least one character even where none fits in 4 pixels, or the
    // breaking would never move forward.
    auto* narrow = new StandardScrollRegion(&root);
    root.AppendChild(narrow);
    narrow->SetRegion(Rect2f(0.0f, 0.0f, 4.0f, 60.0f));
    narrow->AddText("abcdef");
    EXPECT_EQ(narrow->GetTextLines().size(), 6u) << "one character a line";
}

}  // namespace
