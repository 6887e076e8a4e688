// The display manager without a device: the two lists, loading, the
// interface cursor, hidden panels, controller events, deleteAfterDraw,
// dragging and snapping, deferred triggers.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "UITestSupport.h"
#include "ui/CursorInterface.h"
#include "ui/DisplayInterface.h"
#include "ui/ScriptInputCallbacks.h"

namespace {

// The manager holds pointers to these values, and std::map keeps an element's address when other
// elements are added or values are written. A test can therefore change a control by name after it
// was resolved, but assigning a whole new map may replace the elements.
std::map<std::string, int32_t> g_controls;
const int32_t* FakeControl(const char* name) {
    auto found = g_controls.find(name);
    return found == g_controls.end() ? nullptr : &found->second;
}

struct Pad {
    int32_t trigger[2][2] = {};  // [now/before][left/right]
    bool button[2][16] = {};
    int32_t dpad[2] = {};
};
Pad g_pad;
// The bool serves as the array index: false reads row 0, the current state, and true reads row 1,
// the state before. A press is set up by making the two rows differ.
int32_t FakeTrigger(int32_t t, bool previous) { return g_pad.trigger[previous][t]; }
bool FakeButton(int32_t b, bool previous) { return g_pad.button[previous][b]; }
int32_t FakeDPad(bool previous) { return g_pad.dpad[previous]; }
float RestingStick(int32_t, bool) { return 0.0f; }

// Each entry is a verb, a space and a name, in call order. Tests compare the whole log or filter
// it by the verb.
std::vector<std::string> g_log;

// Writes what the manager calls into g_log.
class Probe : public DisplayInterface {
public:
    explicit Probe(const char* name, bool draggable = false) : m_draggable(draggable) { SetName(name); }
    // This and LoadContents do not call the base class, yet the load states still advance in the
    // loading test, so that bookkeeping does not depend on these overrides.
    void PreLoad() override { g_log.push_back(std::string("preload ") + GetName()); }
    void LoadContents() override { g_log.push_back(std::string("load ") + GetName()); }
    void Unload() override {
        g_log.push_back(std::string("unload ") + GetName());
        DisplayInterface::Unload();
    }
    void BeginFrame() override { g_log.push_back(std::string("begin ") + GetName()); }
    void UpdateShown(float) override { g_log.push_back(std::string("update ") + GetName()); }
    void Draw() override { g_log.push_back(std::string("draw ") + GetName()); }
    void DrawHidden() override { g_log.push_back(std::string("drawhidden ") + GetName()); }
    bool IsDraggable() override { return m_draggable; }
    int FireEvent(const char* trigger, const void* context) override {
        // Logged before the base class handles the event, so a trigger's entry comes ahead of
        // whatever its handling sets off. The base class's result is passed on unchanged.
        g_log.push_back(std::string("fire ") + trigger);
        return DisplayInterface::FireEvent(trigger, context);
    }
    bool m_draggable;
};

DisplayInterface* g_overview = nullptr;
DisplayInterface* Overview() { return g_overview; }
// One element per call of the hook, so tests can check both how often edge scrolling was
// suppressed and for how long.
std::vector<float> g_suppressed;
void Suppress(float seconds) { g_suppressed.push_back(seconds); }

class DisplayManagerTest : public ::testing::Test {
protected:
    // State is reset first, then the fakes are installed, and InitDisplayControls runs last so
    // that it works with the fake controls. The pad starts at rest in both rows, which means a
    // test sees only the edges it creates itself.
    void SetUp() override {
        ResetUIState();
        g_log.clear();
        g_suppressed.clear();
        g_pad = Pad();
        g_overview = nullptr;
        g_controls = {{"cursor_x", 0}, {"cursor_y", 0},   {"left_hold", 0},          {"control", 0},
                      {"shift", 0},    {"left_click", 0}, {"toggleHideInterface", 0}};
        UIInputHooks& input = GetUIInputHooks();
        input.controlsGetPointer = FakeControl;
        UIControlsChanged();  // the map above is new: resolved controls look again
        input.padTrigger = FakeTrigger;
        input.padButton = FakeButton;
        input.padDPad = FakeDPad;
        input.padStick = RestingStick;
        GetDisplayManagerHooks().overviewScreen = Overview;
        GetDisplayManagerHooks().suppressEdgeScroll = Suppress;
        GetCursorInterface();  // made and registered before the lists are read
        InitDisplayControls();
        // The cursor interface's own entries stay; only these tests' go.
        m_base = GetDisplayUpdateList().size();
    }
    // The hooks return to their defaults before InitDisplayControls runs, so it no longer works
    // with the fakes when the next test begins.
    void TearDown() override {
        GetUIInputHooks() = UIInputHooks();
        GetDisplayManagerHooks() = DisplayManagerHooks();
        InitDisplayControls();
        ResetUIState();
    }
    // The mouse at interface pixels (the controls hold 16-bit fractions).
    static void MouseAt(int x, int y) {
        // The + 1 makes up for the integer division rounding down. For x = 300, 19660800 / 1023
        // gives 19218, which scaled back and truncated is 299; 19219 gives 300.
        g_controls["cursor_x"] = int32_t((int64_t(x) << 16) / 1023) + 1;
        g_controls["cursor_y"] = int32_t((int64_t(y) << 16) / 767) + 1;
    }
    // Leaves out the cursor interface, which SetUp registers for every test, so expected lists
    // name only a test's own displays.
    std::vector<std::string> Names(const std::vector<DisplayEntry>& list) const {
        std::vector<std::string> out;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].display != &GetCursorInterface()) out.push_back(list[i].display->GetName());
        return out;
    }
    // The result points into the list's own storage, so use it at once: registering or
    // unregistering a display can move or remove the entry.
    const DisplayEntry* EntryOf(const std::vector<DisplayEntry>& list, DisplayInterface* d) const {
        for (const DisplayEntry& e : list)
            if (e.display == d) return &e;
        return nullptr;
    }
    size_t m_base = 0;
};

}  // namespace

TEST_F(DisplayManagerTest, RegisteringTwiceAddsLayersAndKeepsTheFirstPriority) {
    Probe a("a");
    a.Register(1, 5);
    // Layers are bits, so 1 and 2 combine to 3 in the one existing entry. The later priority, 9,
    // is ignored and 5 stays.
    a.Register(2, 9);
    ASSERT_NE(EntryOf(GetDisplayUpdateList(), &a), nullptr);
    EXPECT_EQ(EntryOf(GetDisplayUpdateList(), &a)->layers, 3);
    EXPECT_EQ(EntryOf(GetDisplayUpdateList(), &a)->priority, 5);
    EXPECT_EQ(EntryOf(GetDisplayDrawList(), &a)->layers, 3);
    EXPECT_EQ(GetDisplayUpdateList().size(), m_base + 1);
    // Taking both layers away removes the entry.
    DisplayInterface::Unregister(&a, 1);
    // Taking bit 1 from 3 leaves 2, and the entry survives as long as a bit is set.
    EXPECT_EQ(EntryOf(GetDisplayDrawList(), &a)->layers, 2);
    DisplayInterface::Unregister(&a, 2);
    EXPECT_EQ(EntryOf(GetDisplayUpdateList(), &a), nullptr);
}

TEST_F(DisplayManagerTest, PrioritiesOrderTheListsAndEqualOnesKeepTheirOrder) {
    Probe a("a"), b("b"), c("c"), d("d"), e("e");
    // Smaller priorities come first: 5, 7, then the two tens. Those keep their registration order,
    // so a precedes c although e was registered after both.
    a.Register(4, 10);
    b.Register(4, 5);
    c.Register(4, 10);
    d.Register(4, -40000);  // below -32768: always last
    e.Register(4, 7);
    const std::vector<std::string> expected = {"b", "e", "a", "c", "d"};
    EXPECT_EQ(Names(GetDisplayUpdateList()), expected);
    EXPECT_EQ(Names(GetDisplayDrawList()), expected);
    UpdateDisplays(4, 0.016f);
    DrawDisplays(4);
    // Picks out the log lines that start with the given verb and strips it. The trailing space in
    // the verb matters: "draw " does not match "drawhidden ", and other calls such as BeginFrame
    // are left out.
    auto order = [&](const std::string& what) {
        std::vector<std::string> out;
        for (const std::string& l : g_log)
            if (l.rfind(what, 0) == 0) out.push_back(l.substr(what.size()));
        return out;
    };
    EXPECT_EQ(order("update "), expected);
    EXPECT_EQ(order("draw "), expected);
    // A display of other layers is neither updated nor drawn.
    g_log.clear();
    UpdateDisplays(1, 0.016f);
    DrawDisplays(1);
    EXPECT_TRUE(order("update ").empty() && order("draw ").empty());
}

TEST_F(DisplayManagerTest, LoadingFollowsTheLoadStates) {
    Probe a("a"), b("b");
    a.Register(1, 0);
    b.Register(2, 0);
    // The argument is a layer mask, so only a, on layer 1, moves from state 0 to 1.
    PreLoadDisplays(1);
    // A mask of -1 has every bit set, yet b is not loaded: only a display that has been preloaded
    // goes on to state 2.
    PostLoadDisplays(-1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"preload a", "load a"}));
    EXPECT_EQ(a.GetLoadState(), 2);
    EXPECT_EQ(b.GetLoadState(), 0);
    EXPECT_TRUE(GetMousePickFlag());
    g_log.clear();
    PreLoadDisplays(-1);  // a is loaded already: only b
    // Unloading likewise goes by the state. a, in state 2, is unloaded and returns to 0, while b
    // has only been preloaded, so it gets no Unload call and stays in state 1.
    UnloadDisplays(-1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"preload b", "unload a"}));
    EXPECT_EQ(a.GetLoadState(), 0);
    EXPECT_EQ(b.GetLoadState(), 1);
    EXPECT_FALSE(GetMousePickFlag());
}

TEST_F(DisplayManagerTest, AStillMouseKeepsTheCursorOnTheHighlightAndAMoveClearsIt) {
    Probe panel("panel");
    panel.Register(2, 0);
    FocusableComponent* item = new FocusableComponent(&panel);
    item->SetRegion(Rect2f(100.0f, 200.0f, 40.0f, 20.0f));
    panel.AppendChild(item);
    UIFrameworkState& state = GetUIFrameworkState();
    MouseAt(10, 10);
    // This first update records the mouse position. Without it the next update would see a move
    // and clear the highlight that is set in between.
    UpdateDisplays(2, 0.016f);
    state.highlightOwner = item;
    UpdateDisplays(2, 0.016f);  // the mouse did not move
    // The cursor goes to the middle of the highlighted item: 100 + 40 / 2 = 120 and 200 + 20 / 2 =
    // 210.
    EXPECT_EQ(state.cursorX, 120);
    EXPECT_EQ(state.cursorY, 210);
    EXPECT_EQ(state.highlightOwner.Get(), item);
    MouseAt(300, 400);
    UpdateDisplays(2, 0.016f);
    EXPECT_EQ(state.highlightOwner.Get(), nullptr);
    EXPECT_EQ(state.cursorX, state.mouseX);
    EXPECT_EQ(state.cursorY, state.mouseY);
    // One pixel of tolerance, because the position passes through a 16-bit fraction and back.
    EXPECT_NEAR(state.mouseX, 300, 1);
    EXPECT_NEAR(state.mouseY, 400, 1);
}

TEST_F(DisplayManagerTest, AHiddenBottomPanelReappearsWhenTheMouseNearsItsEdge) {
    Probe overview("overview");
    overview.Register(2, 0);
    g_overview = &overview;
    Probe bar("bar");
    bar.Register(2, 1);
    bar.SetRegion(Rect2f(200.0f, 668.0f, 300.0f, 100.0f));  // its bottom on the screen's
    // Set once for the whole table. Visibility is worked out again on each update, so the 31 px
    // case also shows that a panel revealed by the case before it hides again.
    bar.SetUserHidden(true);
    UIFrameworkState& state = GetUIFrameworkState();
    struct Case {
        int x, y;
        bool overviewHolds;
        bool shown;
    } const cases[] = {
        {300, 300, true, false},   // far from the edge
        {300, 739, true, true},    // 29 px from the bottom, over the panel
        {300, 738, true, true},    // 30 px
        {300, 737, true, false},   // 31 px
        {150, 760, true, false},   // near the edge but left of the panel
        {300, 760, false, false},  // the overview does not hold the cursor
    };
    for (const Case& c : cases) {
        g_suppressed.clear();
        state.cursorContainer = c.overviewHolds ? static_cast<StandardComponent*>(&overview) : nullptr;
        state.mouseX = c.x;
        state.mouseY = c.y;
        // Called on the panel directly. UpdateDisplays would read the mouse from the controls and
        // overwrite the position set by hand above.
        bar.UpdateDisplay(0.016f);
        EXPECT_EQ(bar.IsVisible(), c.shown) << c.x << "," << c.y;
        // Revealing the panel suppresses edge scrolling for 0.4 seconds, once per update, so that
        // reaching for the panel does not also scroll the view.
        EXPECT_EQ(g_suppressed.size(), c.shown ? 1u : 0u);
        if (c.shown) EXPECT_FLOAT_EQ(g_suppressed[0], 0.4f);
    }
}

TEST_F(DisplayManagerTest, TriggersPressAboveFiveAndReleaseAtFive) {
    Probe pad("pad");
    struct Case {
        int32_t before, now;
        const char* fired;
    } const cases[] = {
        {5, 6, "fire LTriggerPress"},
        {0, 5, nullptr},  // exactly 5 is still released
        {6, 5, "fire LTriggerRelease"},
        {6, 200, nullptr},
    };
    // Only the left trigger changes here; the right one rests at 0 in both rows, so a combined
    // press cannot arise. The log is compared whole, which also rules out extra events.
    for (const Case& c : cases) {
        g_log.clear();
        g_pad.trigger[1][0] = c.before;
        g_pad.trigger[0][0] = c.now;
        pad.PollController();
        if (c.fired)
            EXPECT_EQ(g_log, std::vector<std::string>{c.fired}) << c.before << "->" << c.now;
        else
            EXPECT_TRUE(g_log.empty()) << c.before << "->" << c.now;
    }
    g_log.clear();
    // Both triggers cross the threshold in the same poll, from 0 to 6. One combined event is
    // expected in place of the two single ones.
    g_pad.trigger[1][0] = g_pad.trigger[1][1] = 0;
    g_pad.trigger[0][0] = g_pad.trigger[0][1] = 6;
    pad.PollController();
    EXPECT_EQ(g_log, std::vector<std::string>{"fire BothTriggerPress"});
}

TEST_F(DisplayManagerTest, PadButtonsBecomeNamedTriggersDownTheTree) {
    Probe pad("pad");
    g_pad.button[0][12] = true;  // A goes down
    pad.PollController();
    EXPECT_EQ(g_log, (std::vector<std::string>{"fire APress_DI", "fire ButtonPress"}));
    g_log.clear();
    // A is now down in both rows, so it counts as held and fires nothing. What is logged next
    // comes from the d-pad alone.
    g_pad.button[1][12] = true;
    g_pad.dpad[0] = 1 | 8;  // up and right from nothing
    pad.PollController();
    // One poll reports the d-pad at three levels: the general press, each of the four main
    // directions that went down, then the diagonal those two form. No ButtonPress accompanies
    // them.
    EXPECT_EQ(g_log, (std::vector<std::string>{"fire DPadPress_DI", "fire Up4Press_DI", "fire Right4Press_DI",
                                               "fire UpRight8Press_DI"}));
}

TEST_F(DisplayManagerTest, ADeleteAfterDrawDisplayDrawsOnceAndIsDeleted) {
    // Made with new because DrawDisplays deletes it; a local object would be destroyed a second
    // time at the end of the test.
    Probe* popup = new Probe("popup");
    popup->Register(2, 3);
    Probe after("after");
    after.Register(2, 4);
    popup->SetDeleteAfterDraw(true);
    // Becomes null when the display is deleted, so the test can tell without touching the freed
    // object.
    LSafePointer<StandardComponent> alive(popup);
    DrawDisplays(2);
    // The later display is still drawn in the same pass, so deleting an entry during the walk must
    // not make the walk skip the one after it.
    EXPECT_EQ(g_log, (std::vector<std::string>{"draw popup", "draw after"}));
    EXPECT_FALSE(alive);
    EXPECT_EQ(EntryOf(GetDisplayDrawList(), popup), nullptr);
    g_log.clear();
    DrawDisplays(2);
    EXPECT_EQ(g_log, std::vector<std::string>{"draw after"});
}

// A display that closes another while the list is walked: the closed one is
// skipped, the rest still update.
TEST_F(DisplayManagerTest, ADisplayClosedDuringTheUpdateIsSkipped) {
    struct Closer : Probe {
        Closer() : Probe("closer") {}
        void UpdateShown(float dt) override {
            Probe::UpdateShown(dt);
            // Deletes a display that the running walk has yet to reach. The pointer is cleared
            // afterwards, so a further update would delete null, which does nothing.
            delete victim;
            victim = nullptr;
        }
        Probe* victim = nullptr;
    } closer;
    closer.victim = new Probe("victim");
    Probe last("last");
    // Priorities 1, 2 and 3 place the victim between the two survivors. This way the test covers
    // both skipping the closed display and carrying on to the next.
    closer.Register(2, 1);
    closer.victim->Register(2, 2);
    last.Register(2, 3);
    UpdateDisplays(2, 0.016f);
    std::vector<std::string> updates;
    for (const std::string& l : g_log)
        if (l.rfind("update ", 0) == 0) updates.push_back(l);
    EXPECT_EQ(updates, (std::vector<std::string>{"update closer", "update last"}));
}

TEST_F(DisplayManagerTest, ACtrlShiftDragMovesThePanelAndSnapsWithinTwenty) {
    Probe panel("panel", true);
    panel.Register(2, 0);
    panel.SetRegion(Rect2f(100.0f, 100.0f, 200.0f, 100.0f));
    UIFrameworkState& state = GetUIFrameworkState();
    // A drag needs the cursor over the panel with the left button, Control and Shift all held.
    // Releasing Shift alone is enough to end it below.
    state.cursorContainer = &panel;
    g_controls["left_hold"] = g_controls["control"] = g_controls["shift"] = 1;
    state.mouseX = 150, state.mouseY = 150;
    // This update starts the drag and captures input for the panel. The grab point is 50, 50
    // inside the panel (150 - 100 on both axes), and the panel keeps that offset from the mouse.
    panel.UpdateDisplay(0.016f);
    EXPECT_TRUE(panel.IsDragging());
    EXPECT_EQ(state.captureDisplay.Get(), &panel);
    // With the 50, 50 offset the panel lands at 65 - 50 = 15 and 160 - 50 = 110. It stays there
    // while the drag lasts, although 15 is within snapping range.
    state.mouseX = 65, state.mouseY = 160;  // left edge to x 15
    panel.UpdateDisplay(0.016f);
    EXPECT_FLOAT_EQ(panel.GetRegion().x, 15.0f);
    EXPECT_FLOAT_EQ(panel.GetRegion().y, 110.0f);
    g_controls["shift"] = 0;  // the drag ends: 15 from the left snaps, 110 from the top does not
    panel.UpdateDisplay(0.016f);
    EXPECT_FALSE(panel.IsDragging());
    EXPECT_EQ(state.captureDisplay.Get(), nullptr);
    EXPECT_FLOAT_EQ(panel.GetRegion().x, 0.0f);
    EXPECT_FLOAT_EQ(panel.GetRegion().y, 110.0f);

    // Snapping to another draggable display: 20 away snaps beside it, 21 not.
    Probe other("other", true);
    other.Register(2, 1);
    other.SetRegion(Rect2f(500.0f, 100.0f, 100.0f, 100.0f));
    panel.SetRegion(Rect2f(280.0f, 120.0f, 200.0f, 50.0f));  // right edge 480
    panel.SnapPosition();
    // The gap is 500 - 480 = 20, which still snaps. The panel ends one pixel short of its
    // neighbour: 299 + 200 = 499, against a left edge of 500.
    EXPECT_FLOAT_EQ(panel.GetRegion().x, 299.0f);
    panel.SetRegion(Rect2f(279.0f, 120.0f, 200.0f, 50.0f));  // right edge 479
    panel.SnapPosition();
    // With the right edge at 479 the gap is 21, so the panel stays put.
    EXPECT_FLOAT_EQ(panel.GetRegion().x, 279.0f);
}

TEST_F(DisplayManagerTest, DeferredTriggersFireInNameOrderOnTheDisplayOrItsChild) {
    Probe screen("screen");
    Probe* child = new Probe("options");
    screen.AppendChild(child);
    // Queued first but fired second, since triggers go by name and "Back" sorts before
    // "ReturnToOptions".
    QueueDeferredTrigger("ReturnToOptions", "");
    QueueDeferredTrigger("Back", "options");
    QueueDeferredTrigger("Back", "elsewhere");  // queued with a target already: kept
    FireDeferredTriggers(&screen);
    // "Back" appears once although it was queued twice: a trigger name holds one target, and the
    // first one wins.
    EXPECT_EQ(g_log, (std::vector<std::string>{"fire Back", "fire ReturnToOptions"}));
    g_log.clear();
    FireDeferredTriggers(&screen);  // emptied
    EXPECT_TRUE(g_log.empty());
}

namespace {
int g_scriptCalls = 0;
// Answers true on the first call (1 < 2) and false on the second (2 < 2), so a caller that stops
// at false calls it exactly twice.
bool TwoCalls() { return ++g_scriptCalls < 2; }
}  // namespace

TEST_F(DisplayManagerTest, TheScriptCallbackRunsEachUpdateUntilItAnswersFalse) {
    ScriptInputCallbacks& callbacks = GetScriptInputCallbacks();
    g_scriptCalls = 0;
    callbacks.SetCallback(&TwoCalls);
    ASSERT_NE(EntryOf(GetDisplayUpdateList(), &callbacks), nullptr);
    // 7 is 1 | 2 | 4, so the callback runs for updates of each of those layers, including the
    // layer 2 updates below.
    EXPECT_EQ(EntryOf(GetDisplayUpdateList(), &callbacks)->layers, 7);
    EXPECT_EQ(EntryOf(GetDisplayUpdateList(), &callbacks)->priority, 2);
    EXPECT_EQ(EntryOf(GetDisplayDrawList(), &callbacks), nullptr) << "the update list only";
    for (int i = 0; i < 4; ++i) UpdateDisplays(2, 0.016f);
    EXPECT_EQ(g_scriptCalls, 2) << "forgotten once it answered false";
    EXPECT_EQ(callbacks.GetCallback(), nullptr);
    // Setting no callback takes the entry off the update list, so this shared object does not
    // remain registered after the test.
    callbacks.SetCallback(nullptr);
    EXPECT_EQ(EntryOf(GetDisplayUpdateList(), &callbacks), nullptr);
}
