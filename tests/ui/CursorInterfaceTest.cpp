// The cursor interface without a device: who owns the cursor, and when a
// hovered component's tooltip texts are due.
#include <gtest/gtest.h>

#include <string>

#include "UITestSupport.h"
#include "ui/CursorInterface.h"
#include "ui/DisplayInterface.h"

namespace {

// Checks which container owns the cursor and which tooltip texts are shown, using the shared
// cursor interface without drawing. Tests add containers or register displays, run an update and
// read the outcome from the framework state. Adding or hiding a container does not move the cursor
// by itself; the tests look after the next update. Because the interface is global, the fixture
// empties its list beforehand and puts the earlier entries back afterwards. The containers are
// locals, so tests take theirs out of the list before they go out of scope.
class Holder : public DisplayInterface {
public:
    explicit Holder(bool canHold) : m_canHold(canHold) {}
    bool CanHoldCursor() override { return m_canHold; }
    bool m_canHold;
};

// A component whose tooltips are fixed texts.
class Tipped : public StandardComponent {
public:
    explicit Tipped(StandardContainer* parent) : StandardComponent(parent) {}
    // Appends to the caller's string. The text is a member so that a test can empty it.
    void GetShortTooltip(LStr& out) override { out.Append(shortText.c_str()); }
    void GetVerboseTooltip(LStr& out) override { out.Append("verbose"); }
    void GetTooltipRect(Rect2f& out) override { out = rect; }
    std::string shortText = "short";
    // A real rectangle places the tooltip at the component; one test replaces it with negative
    // values to mean that there is none.
    Rect2f rect{10.0f, 10.0f, 50.0f, 20.0f};
};

class CursorInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetUIState();
        // A copy of the list, which lets the loop below remove entries from the original while it
        // walks this one.
        m_saved = GetCursorInterface().GetContainers();
        for (const CursorInterface::Entry& e : m_saved)
            GetCursorInterface().RemoveCursorContainer(e.container);
        g_tooltipMode = 0;
        // The tables in the tests rely on these delays: 0.5 s for the short text and 3 s for the
        // verbose one.
        g_tooltipDelay = 0.5f;
        g_verboseTooltipDelay = 3.0f;
    }
    void TearDown() override {
        CursorInterface& cursor = GetCursorInterface();
        // The tooltip and the capture may refer to objects of the test that has just ended, so
        // both are dropped before the state is reset.
        cursor.HideTooltip();
        cursor.ReleaseCaptureDisplay();
        // Added back in their saved order, which matters because entries of equal priority keep
        // the order in which they arrive.
        for (const CursorInterface::Entry& e : m_saved) cursor.AddCursorContainer(e.container, e.priority);
        ResetUIState();
        g_tooltipMode = 0;
    }
    std::vector<CursorInterface::Entry> m_saved;
};

}  // namespace

TEST_F(CursorInterfaceTest, AVisibleCaptureBeatsPriorityAndIsDroppedOnceHidden) {
    CursorInterface& cursor = GetCursorInterface();
    StandardContainer high(nullptr), modal(nullptr);
    cursor.AddCursorContainer(&high, 10);
    // The modal container is never added to the list; being the capture is enough to get the
    // cursor while it is visible.
    cursor.SetCaptureDisplay(&modal);
    cursor.UpdateCursorContainer();
    UIFrameworkState& state = GetUIFrameworkState();
    EXPECT_EQ(state.cursorContainer.Get(), &modal);
    modal.SetVisible(false);
    // The update that finds the capture hidden both forgets it and picks from the list, so the
    // cursor is not left without an owner for a step.
    cursor.UpdateCursorContainer();
    EXPECT_EQ(state.captureDisplay.Get(), nullptr);
    EXPECT_EQ(state.cursorContainer.Get(), &high);
    modal.SetVisible(true);  // the capture does not come back by itself
    cursor.UpdateCursorContainer();
    EXPECT_EQ(state.cursorContainer.Get(), &high);
    cursor.RemoveCursorContainer(&high);
}

TEST_F(CursorInterfaceTest, ContainersGoByDescendingPriorityAndEqualOnesByArrival) {
    CursorInterface& cursor = GetCursorInterface();
    StandardContainer first(nullptr), second(nullptr), low(nullptr), top(nullptr);
    EXPECT_EQ(cursor.AddCursorContainer(&first, 5), 0);
    EXPECT_EQ(cursor.AddCursorContainer(&second, 5), 1);
    EXPECT_EQ(cursor.AddCursorContainer(&low, 1), 2);
    // A higher priority goes in front and shifts the rest, giving top, first, second, low. That is
    // why second is reported at index 2 on the next line.
    EXPECT_EQ(cursor.AddCursorContainer(&top, 9), 0);
    EXPECT_EQ(cursor.AddCursorContainer(&second, 99), 2) << "listed already: its index, unchanged";
    // Hidden containers are passed over but stay listed, so the choice falls to the next visible
    // one, the first of the two with priority 5.
    top.SetVisible(false);
    cursor.UpdateCursorContainer();
    EXPECT_EQ(GetUIFrameworkState().cursorContainer.Get(), &first);
    for (StandardContainer* c : {&first, &second, &low, &top}) cursor.RemoveCursorContainer(c);
    EXPECT_TRUE(cursor.GetContainers().empty());
}

TEST_F(CursorInterfaceTest, WithoutContainersTheLastDisplayThatCanHoldTheCursorOnTheLayerWins) {
    Holder early(true), late(true), other(true), unable(false);
    // Two displays on layer 2 can hold the cursor, and the later one at 20 beats the one at 10.
    // The two others have higher numbers but fail on the layer or on the ability to hold it.
    early.Register(2, 10);
    late.Register(2, 20);
    other.Register(4, 30);  // another camera kind
    unable.Register(2, 40);
    UpdateDisplays(2, 0.0f);
    EXPECT_EQ(GetUIFrameworkState().cursorContainer.Get(), &late);
}

TEST_F(CursorInterfaceTest, TheTooltipModesDecideWhichTextsAreDue) {
    struct Case {
        int32_t mode;
        float t;
        bool shortDue, verboseDue;
    } const cases[] = {
        {0, 0.0f, true, false},  {0, 3.0f, true, false}, {0, 3.1f, true, true},
        {1, 0.5f, false, false}, {1, 0.6f, true, false}, {1, 3.1f, true, true},
        {2, 0.0f, false, true},  {2, 0.6f, true, true},  {3, 100.0f, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsShortTooltipDue(c.mode, c.t), c.shortDue) << c.mode << " " << c.t;
        EXPECT_EQ(IsVerboseTooltipDue(c.mode, c.t), c.verboseDue) << c.mode << " " << c.t;
    }
}

TEST_F(CursorInterfaceTest, ShowTooltipHoldsTheTextsTheModeAllows) {
    CursorInterface& cursor = GetCursorInterface();
    StandardContainer owner(nullptr);
    Tipped* tip = new Tipped(&owner);
    owner.AppendChild(tip);
    UIFrameworkState& state = GetUIFrameworkState();
    struct Case {
        int32_t mode;
        float t;
        bool held;
        const char* shortText;
        const char* verboseText;
    } const cases[] = {
        {0, 0.1f, true, "short", nullptr},  {0, 4.0f, true, "short", "verbose"},
        {1, 0.1f, false, nullptr, nullptr}, {2, 0.1f, true, nullptr, "verbose"},
        {3, 9.0f, false, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        g_tooltipMode = c.mode;
        // Cleared for each case, so that a container left by the one before cannot satisfy the
        // checks below.
        state.tooltipContainer = nullptr;
        // The call reports whether a tooltip is held, which takes at least one text that is due.
        // In mode 1 at 0.1 s neither is, so it returns false.
        EXPECT_EQ(cursor.ShowTooltip(c.t, tip, &owner), c.held) << c.mode;
        // A missing text is turned into an empty string so that it can be compared without reading
        // a null pointer.
        EXPECT_EQ(cursor.GetShortText() ? std::string(cursor.GetShortText()->c_str()) : "",
                  c.shortText ? c.shortText : "")
            << c.mode;
        EXPECT_EQ(cursor.GetVerboseText() ? std::string(cursor.GetVerboseText()->c_str()) : "",
                  c.verboseText ? c.verboseText : "")
            << c.mode;
        // A short text placed at its component's rectangle names no container.
        if (c.verboseText) EXPECT_EQ(state.tooltipContainer.Get(), &owner) << c.mode;
        if (c.held && !c.verboseText) EXPECT_EQ(state.tooltipContainer.Get(), nullptr) << c.mode;
    }
    // An empty short text is dropped, but the tooltip is still held.
    g_tooltipMode = 0;
    tip->shortText = "";
    EXPECT_TRUE(cursor.ShowTooltip(0.1f, tip, &owner));
    EXPECT_EQ(cursor.GetShortText(), nullptr);
    // Without a component there is nothing to ask for texts, and the call returns false even in
    // mode 0.
    EXPECT_FALSE(cursor.ShowTooltip(0.1f, nullptr, &owner));
}

TEST_F(CursorInterfaceTest, AShortTextGoesWhenAnotherContainerTakesTheCursor) {
    CursorInterface& cursor = GetCursorInterface();
    StandardContainer owner(nullptr), other(nullptr);
    Tipped* tip = new Tipped(&owner);
    tip->rect = Rect2f(-1.0f, -1.0f, -1.0f, -1.0f);  // no rectangle: the tooltip follows its container
    owner.AppendChild(tip);
    cursor.AddCursorContainer(&owner, 3);
    cursor.UpdateCursorContainer();
    ASSERT_TRUE(cursor.ShowTooltip(0.1f, tip, &owner));
    // The owner still has the cursor, so this update must keep the text. It shows that the loss
    // below comes from the change of container and not from updating.
    cursor.UpdateCursorContainer();
    EXPECT_NE(cursor.GetShortText(), nullptr);
    // Priority 4 beats the owner's 3, so the next update hands the cursor over and the tooltip
    // tied to the old container goes with it.
    cursor.AddCursorContainer(&other, 4);
    cursor.UpdateCursorContainer();
    EXPECT_EQ(cursor.GetShortText(), nullptr);
    EXPECT_EQ(GetUIFrameworkState().tooltipContainer.Get(), nullptr);
    cursor.RemoveCursorContainer(&owner);
    cursor.RemoveCursorContainer(&other);
}

TEST_F(CursorInterfaceTest, AHoveredComponentWithModeThreeNeverShowsItsTooltip) {
    g_tooltipMode = 3;
    StandardContainer owner(nullptr);
    StandardComponent* item = new StandardComponent(&owner);
    item->SetShortTooltipKey("TT_KEY");
    item->SetRegion(Rect2f(0.0f, 0.0f, 100.0f, 100.0f));
    owner.AppendChild(item);
    // The owner must hold the cursor for its child to be hovered; the point (50, 50) lies inside
    // the item's 100 x 100 region.
    GetCursorInterface().AddCursorContainer(&owner, 1);
    GetCursorInterface().UpdateCursorContainer();
    UIFrameworkState& state = GetUIFrameworkState();
    state.cursorX = state.cursorY = 50;
    // Fifteen seconds pass, well beyond both delays, so it is the mode that keeps the tooltip away
    // and not the time. Hovering itself goes on as usual.
    for (int i = 0; i < 3; ++i) owner.Update(5.0f);
    EXPECT_TRUE(item->IsHovered());
    EXPECT_FALSE(item->IsTooltipShowing());
    g_tooltipMode = 0;
    // An update of no length is enough: the item is still hovered, and in mode 0 the short text
    // has no delay.
    owner.Update(0.0f);
    EXPECT_TRUE(item->IsTooltipShowing());
    GetCursorInterface().RemoveCursorContainer(&owner);
}
