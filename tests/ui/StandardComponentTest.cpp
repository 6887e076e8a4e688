/*
 * Drives single StandardComponent objects without a device: triggers, visibility, clamped regions,
 * screen rectangles, hover and highlight, with properties read from small XML strings. Each
 * fixture test starts from a reset UI state, because cursor, screen rectangle, cursor container
 * and highlight owner live in one shared record that tests write directly. Effects are seen
 * through small subclasses that count the messages reaching them, or through a message that
 * renames or tags its receiver. Lifetime tests let a component delete itself inside its own
 * trigger and watch it through a safe pointer. The last tests cover alive guards and the held time
 * of an update.
 */
#include "ui/StandardComponent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "UITestSupport.h"
#include "ui/StandardContainer.h"
#include "ui/UIMessages.h"
#include "render/Quarn3D_Sprite.h"

namespace {

class StandardComponentTest : public ::testing::Test {
protected:
    // The reset runs on both sides of a test: tests leave cursor positions and pointers to their
    // own local components in the shared state, which must not reach the next one.
    void SetUp() override { ResetUIState(); }
    void TearDown() override { ResetUIState(); }
};

// Counts the events of type "COUNT" that reach it.
class CountingComponent : public StandardComponent {
public:
    explicit CountingComponent(StandardContainer* parent) : StandardComponent(parent) {}
    bool HandleEvent(UIEvent* event) override {
        // A test message is known by the id of its name, so the same "COUNT" works whether the
        // event is built in code or read from a <COUNT/> element.
        if (event->GetType() == GetMessageId("COUNT")) {
            ++count;
            return true;
        }
        // All other types go on to the base, which carries out the UI_ messages; without this call
        // a trigger holding UI_CLEAR_TRIGGER_EVENTS would do nothing here.
        return StandardComponent::HandleEvent(event);
    }
    int count = 0;
};

TEST_F(StandardComponentTest, DelayedTriggerAskedTwiceFiresOnceOnTheSecondUpdate) {
    CountingComponent c(nullptr);
    c.AddEvent("Later", new UIEvent(GetMessageId("COUNT")));
    c.FireEventDelayed("Later");
    c.FireEventDelayed("Later");
    // The update right after the request only lets it ripen; the trigger runs in the one after, so
    // nothing is counted yet.
    c.Update(0.0f);
    EXPECT_EQ(c.count, 0);
    // Asking a third time neither restarts the wait nor queues a second run: the next update
    // brings the count to 1, and the two after it add nothing.
    c.FireEventDelayed("Later");  // still pending
    c.Update(0.0f);
    EXPECT_EQ(c.count, 1);
    c.Update(0.0f);
    c.Update(0.0f);
    EXPECT_EQ(c.count, 1);
}

TEST_F(StandardComponentTest, ShowAndHideFireOnlyOnChange) {
    CountingComponent c(nullptr);
    c.AddEvent("Show", new UIEvent(GetMessageId("COUNT")));
    c.AddEvent("Hide", new UIEvent(GetMessageId("COUNT")));
    // A new component is already visible, so this is no change and "Show" stays silent. After that
    // each real change adds one: hide 1, hide again still 1, show 2.
    c.SetVisible(true);
    EXPECT_EQ(c.count, 0);
    c.SetHidden(true);
    EXPECT_EQ(c.count, 1);
    c.SetHidden(true);
    EXPECT_EQ(c.count, 1);
    c.SetVisible(true);
    EXPECT_EQ(c.count, 2);
}

TEST_F(StandardComponentTest, ClampedSettersAndLayoutRegion) {
    StandardComponent c(nullptr);
    auto doc = ParseXml(
        "<C><Properties><Region u=\"50\" v=\"20\"/><MinRegion u=\"40\"/><MaxRegion x=\"500\" y=\"500\" "
        "u=\"100\" "
        "v=\"100\"/></Properties></C>");
    c.ReadProperties(doc->FirstChildElement());
    // Widths are held to MinRegion and MaxRegion: 150 is cut to 100, 10 is raised to 40 and 70
    // passes unchanged.
    c.SetWidth(150.0f);
    EXPECT_FLOAT_EQ(c.GetRegion().width, 100.0f);
    c.SetWidth(10.0f);
    EXPECT_FLOAT_EQ(c.GetRegion().width, 40.0f);
    c.SetWidth(70.0f);
    EXPECT_FLOAT_EQ(c.GetRegion().width, 70.0f);
    // A whole layout region goes through the same clamp, 300 becoming 100, but its modes are kept
    // as given.
    UIRegion wide(0, 0, 300, 50);
    wide.xMode = UIREGION_CENTER;
    c.SetLayoutRegion(wide);
    EXPECT_FLOAT_EQ(c.GetLayoutRegion().width, 100.0f);
    EXPECT_EQ(c.GetLayoutRegion().xMode, UIREGION_CENTER);
}

TEST_F(StandardComponentTest, RootResolvesAgainstTheScreenAndChildrenAddTheParent) {
    GetUIFrameworkState().screenRect = Rect2f(0, 0, 800, 600);
    StandardContainer root(nullptr);
    // With UIREGION_MAX a number is a distance from the parent's far edge. In the 400 wide root, x
    // = 10 gives 400 - 10 = 390, and a right edge also 10 off leaves a width of 390 - 390 = 0.
    UIRegion r(10, 10, 10, 10);
    r.xMode = UIREGION_MAX;
    r.widthMode = UIREGION_MAX;
    r.height = 600;
    root.SetLayoutRegion(UIRegion(100, 50, 400, 300));
    StandardComponent* child = root.AppendChild(new StandardComponent(&root));
    child->SetLayoutRegion(r);
    Rect2f screen = root.GetScreenRect();
    EXPECT_FLOAT_EQ(screen.x, 100.0f);
    EXPECT_FLOAT_EQ(screen.width, 400.0f);
    Rect2f c = child->GetScreenRect();
    // The child's 390 is added to the root's own x of 100. Its y has the default mode, so it is
    // simply 50 + 10 = 60.
    EXPECT_FLOAT_EQ(c.x, 100.0f + 390.0f);
    EXPECT_FLOAT_EQ(c.width, 0.0f);
    EXPECT_FLOAT_EQ(c.y, 60.0f);
    // Without a parent the same region is measured against the 800 wide screen: 800 - 10 = 790.
    StandardComponent lone(nullptr);
    lone.SetLayoutRegion(r);
    EXPECT_FLOAT_EQ(lone.GetScreenRect().x, 790.0f);
    EXPECT_FLOAT_EQ(child->LocalToScreen(Rect2f(1, 2, 3, 4)).x, 491.0f);
}

TEST_F(StandardComponentTest, RadialWipeFans) {
    // Ten points are the most a fan needs: the centre and nine on the outline, where the full turn
    // comes back to its starting point.
    Vector2 fan[10];
    // An eighth of a turn runs from the middle of the top edge to the corner at (0, 0), so the fan
    // is the centre plus two outline points.
    int n = RadialWipeFan(0.125f, false, fan);
    ASSERT_EQ(n, 3);
    EXPECT_FLOAT_EQ(fan[0].x, 0.5f);
    EXPECT_FLOAT_EQ(fan[1].x, 0.5f);
    EXPECT_FLOAT_EQ(fan[1].y, 0.0f);
    EXPECT_NEAR(fan[2].x, 0.0f, 1e-6f);
    EXPECT_NEAR(fan[2].y, 0.0f, 1e-6f);

    n = RadialWipeFan(1.0f, false, fan);
    ASSERT_EQ(n, 10);
    const float outline[9][2] = {{0.5f, 0}, {0, 0},    {0, 0.5f}, {0, 1},   {0.5f, 1},
                                 {1, 1},    {1, 0.5f}, {1, 0},    {0.5f, 0}};
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(fan[i + 1].x, outline[i][0], 1e-6f) << i;
        EXPECT_NEAR(fan[i + 1].y, outline[i][1], 1e-6f) << i;
    }
    n = RadialWipeFan(0.125f, true, fan);
    EXPECT_NEAR(fan[2].x, 1.0f, 1e-6f);  // mirrored

    // Out of range and NaN stay on the outline.
    const float bad[] = {-1.0f, 7.0f, NAN, INFINITY};
    // The count must stay within 3 to 10 for these too, since callers pass a fixed array. The
    // range checks below also catch a NaN coordinate, because a comparison with NaN is false.
    for (float f : bad) {
        n = RadialWipeFan(f, false, fan);
        EXPECT_GE(n, 3);
        EXPECT_LE(n, 10);
        for (int i = 0; i < n; ++i) {
            EXPECT_TRUE(fan[i].x >= 0.0f && fan[i].x <= 1.0f) << f;
            EXPECT_TRUE(fan[i].y >= 0.0f && fan[i].y <= 1.0f) << f;
        }
    }
}

TEST_F(StandardComponentTest, ReadsPropertiesNavigationAndEvents) {
    std::string longTarget(100, 't');
    std::string xml =
        "<C name=\"btn\"><Properties shortTT=\"TT_KEY\" visible=\"false\"><Navigation auto=\"false\">"
        "<up>north</up><downward>x</downward><left>" +
        longTarget +
        "</left></Navigation></Properties><Events><Click><UI_SET_NAME val=\"a\"/><UI_SET_NAME "
        "val=\"b\"/></Click><Show/></Events></C>";
    auto doc = ParseXml(xml.c_str());
    StandardComponent c(nullptr);
    // Added before the read to show that reading an <Events> block replaces the triggers the
    // component had.
    c.AddEvent("Old", new UIEvent(GetMessageId("COUNT")));
    c.ReadProperties(doc->FirstChildElement());
    EXPECT_STREQ(c.GetName(), "btn");
    EXPECT_FALSE(c.IsVisible());
    EXPECT_FALSE(c.UsesAutoNavigation());
    EXPECT_EQ(c.GetShortTooltipKey(), "TT_KEY");
    EXPECT_STREQ(c.FindNavigationLink("up"), "north");
    EXPECT_STREQ(c.FindNavigationLink("downw"), "x");  // direction cut to its field
    // A link's target is cut as well: of the 100 letters 63 are kept.
    EXPECT_EQ(std::string(c.FindNavigationLink("left")), std::string(63, 't'));
    EXPECT_FALSE(c.HasTrigger("Old"));
    EXPECT_EQ(c.CountTriggerEvents("Click"), 2);
    // An element with no messages still makes a trigger, so having a trigger and having events in
    // it are separate questions.
    EXPECT_TRUE(c.HasTrigger("Show"));
    // Firing answers how many events it ran. They run in document order, so the second UI_SET_NAME
    // decides the name.
    EXPECT_EQ(c.FireEvent("Click", nullptr), 2);
    EXPECT_STREQ(c.GetName(), "b");
    EXPECT_EQ(c.FireEvent("None", nullptr), 0);
}

// A value given to a trigger's messages of one type reaches those it sends
// on too (a selection tagging another container).
TEST_F(StandardComponentTest, TriggerEventStringReachesTheMessagesItSendsOn) {
    auto doc = ParseXml(
        "<C><Events><Pick><UI_SET_TAG key=\"k\" value=\"\"/><UI_SEND name=\"Target\">"
        "<UI_SET_TAG key=\"k\" value=\"\"/></UI_SEND></Pick></Events></C>");
    StandardContainer root(nullptr);
    auto* c = new StandardContainer(&root);
    auto* target = new StandardContainer(&root);
    // UI_SEND looks its receiver up by name, so both containers hang under one root and the target
    // is named before the trigger fires.
    target->SetName("Target");
    root.AppendChild(c);
    root.AppendChild(target);
    c->ReadProperties(doc->FirstChildElement());
    // Fills "value" in the UI_SET_TAG messages of "Pick", both the one c handles itself and the
    // one nested inside UI_SEND; the two checks below look at one each.
    c->SetTriggerEventString("Pick", UIMessage(UIMSG_SET_TAG), "value", "chosen");
    c->FireEvent("Pick", nullptr);
    ASSERT_NE(c->FindTag("k"), nullptr);
    EXPECT_STREQ(c->FindTag("k"), "chosen");
    ASSERT_NE(target->FindTag("k"), nullptr);
    EXPECT_STREQ(target->FindTag("k"), "chosen");
}

// A trigger that clears itself, and a trigger that closes its component.
TEST_F(StandardComponentTest, TriggerSurvivesItsOwnClearing) {
    auto doc =
        ParseXml("<C><Events><Go><COUNT/><UI_CLEAR_TRIGGER_EVENTS val=\"Go\"/><COUNT/></Go></Events></C>");
    CountingComponent c(nullptr);
    c.ReadProperties(doc->FirstChildElement());
    // The answer is 3, as many events as the list held when firing began, although the third no
    // longer reaches the component.
    EXPECT_EQ(c.FireEvent("Go", nullptr), 3);
    EXPECT_EQ(c.count, 1);  // the list was emptied before the third event
    EXPECT_EQ(c.CountTriggerEvents("Go"), 0);
    EXPECT_TRUE(c.HasTrigger("Go"));
}

// Deletes itself while handling "CLOSE", as a button that closes its own window might. It must be
// made with new, and its count lives outside it so that it can be read afterwards.
class ClosingComponent : public StandardComponent {
public:
    explicit ClosingComponent(StandardContainer* parent) : StandardComponent(parent) {}
    bool HandleEvent(UIEvent* event) override {
        if (event->GetType() == GetMessageId("CLOSE")) {
            ++*closes;
            // No member may be touched after this; the return below uses none.
            delete this;
            return true;
        }
        return StandardComponent::HandleEvent(event);
    }
    // Has to be set before a "CLOSE" arrives, since the handler writes through it.
    int* closes = nullptr;
};

TEST_F(StandardComponentTest, ComponentClosedByItsOwnTrigger) {
    int closes = 0;
    auto* c = new ClosingComponent(nullptr);
    c->closes = &closes;
    c->AddEvent("Go", new UIEvent(GetMessageId("CLOSE")));
    // The second event must not run once the first has deleted the component; a second run would
    // make the count 2 and delete it twice.
    c->AddEvent("Go", new UIEvent(GetMessageId("CLOSE")));
    LSafePointer<StandardComponent> watch(c);
    c->FireEvent("Go", nullptr);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(watch);

    auto* d = new ClosingComponent(nullptr);
    d->closes = &closes;
    d->AddEvent("Later", new UIEvent(GetMessageId("CLOSE")));
    d->AddEvent("Other", new UIEvent(GetMessageId("CLOSE")));
    watch = d;
    d->FireEventDelayed("Later");
    d->FireEventDelayed("Other");
    d->Update(0.0f);
    d->Update(0.0f);  // "Later" closes it; "Other" must not run on the dead one
    EXPECT_EQ(closes, 2);
    EXPECT_FALSE(watch);
}

TEST_F(StandardComponentTest, AddEventToTriggerWhileFiringWaitsForTheNextFiring) {
    auto doc = ParseXml(
        "<C><Events><Go><COUNT/><UI_ADD_EVENT_TO_TRIGGER val=\"Go\"><COUNT/></UI_ADD_EVENT_TO_TRIGGER></Go>"
        "</Events></C>");
    CountingComponent c(nullptr);
    c.ReadProperties(doc->FirstChildElement());
    c.FireEvent("Go", nullptr);
    EXPECT_EQ(c.count, 1);
    // The list is now COUNT, the adding message and the new COUNT. The second firing runs both
    // COUNTs, so the total goes from 1 to 3.
    EXPECT_EQ(c.CountTriggerEvents("Go"), 3);
    c.FireEvent("Go", nullptr);
    EXPECT_EQ(c.count, 3);
}

TEST_F(StandardComponentTest, HoverNeedsTheCursorContainerAbove) {
    StandardContainer root(nullptr);
    root.SetLayoutRegion(UIRegion(0, 0, 200, 200));
    StandardComponent* c = root.AppendChild(new StandardComponent(&root));
    c->SetLayoutRegion(UIRegion(10, 10, 20, 20));
    GetUIFrameworkState().cursorX = 30;
    // The far edge belongs to the component: it spans 10 to 10 + 20 = 30, so 30 can hover and 31
    // cannot. Here only the missing cursor container prevents it.
    GetUIFrameworkState().cursorY = 30;
    c->Update(0.0f);
    EXPECT_FALSE(c->IsHovered());
    GetUIFrameworkState().cursorContainer = &root;
    c->Update(0.0f);
    EXPECT_TRUE(c->IsHovered());
    EXPECT_TRUE(c->IsHoveredInCursorContainer());
    GetUIFrameworkState().cursorX = 31;
    c->Update(0.0f);
    EXPECT_FALSE(c->IsHovered());
}

TEST_F(StandardComponentTest, HighlightOwnerSnapsTheCursorAndIsClearedOnDestruction) {
    auto* c = new StandardComponent(nullptr);
    c->SetLayoutRegion(UIRegion(100, 100, 50, 30));
    GetUIFrameworkState().cursorX = 7;
    GetUIFrameworkState().highlightOwner = c;
    c->Update(0.0f);
    // The cursor goes to the owner's centre, 100 + 50 / 2 = 125 and 100 + 30 / 2 = 115, and the
    // position it came from is kept as the previous one.
    EXPECT_EQ(GetUIFrameworkState().cursorX, 125);
    EXPECT_EQ(GetUIFrameworkState().cursorY, 115);
    EXPECT_EQ(GetUIFrameworkState().previousCursorX, 7);
    // A hidden component gives up the highlight at its next update.
    c->SetHidden(true);
    c->Update(0.0f);
    EXPECT_EQ(GetUIFrameworkState().highlightOwner.Get(), nullptr);
    GetUIFrameworkState().highlightOwner = c;
    delete c;
    EXPECT_EQ(GetUIFrameworkState().highlightOwner.Get(), nullptr);
}

}  // namespace

namespace {

// Every component of one interface update reads one now: the clock taken as
// the update began, held until it ends (an update inside keeps it); outside
// an update now is the clock's.
TEST_F(StandardComponentTest, AliveGuardsTellWhichComponentsAGuardedCallClosed) {
    // A guard reads true while its component lives and false once it has been deleted. The four
    // cases cover which of two nested guarded components goes, with a third, unguarded one deleted
    // each time.
    struct Case {
        const char* name;
        bool closeOuter, closeInner;
    };
    const Case cases[] = {
        {"none closed", false, false},
        {"inner closed", false, true},
        {"outer closed", true, false},
        {"both closed", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* outer = new StandardComponent(nullptr);
        auto* inner = new StandardComponent(nullptr);
        auto* bystander = new StandardComponent(nullptr);
        const UIAliveGuard outerGuard(outer);
        {
            const UIAliveGuard innerGuard(inner);
            const UIAliveGuard againGuard(inner);  // the same component guarded twice
            delete bystander;                      // closing another one touches no guard
            if (c.closeInner) delete inner;
            if (c.closeOuter) delete outer;
            EXPECT_EQ(bool(innerGuard), !c.closeInner);
            EXPECT_EQ(bool(againGuard), !c.closeInner);
        }
        // Asked only after the inner guards have ended, so their going must not upset what the
        // outer one reports.
        EXPECT_EQ(bool(outerGuard), !c.closeOuter);
        // Deletes just what the case left alive; the other pointers already dangle.
        if (!c.closeInner) delete inner;
        if (!c.closeOuter) delete outer;
    }
}

TEST(UIUpdateNowTest, AnUpdateHoldsTheNowItBeganWith) {
    // Polls for up to 200 turns of a millisecond until now differs from the given value. If it
    // never does, the same value comes back and the comparison at the end fails rather than
    // hanging.
    auto later = [](float than) {
        for (int i = 0; i < 200 && UINow() == than; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return UINow();
    };
    float held = 0.0f;
    {
        const UIUpdateNow update;
        held = UINow();
        // Long enough for the real clock to move on, so an equal reading afterwards means the
        // value is held.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(UINow(), held);
        {
            const UIUpdateNow inner;
            EXPECT_EQ(UINow(), held);
        }
        EXPECT_EQ(UINow(), held) << "the inner update ended, the outer one still holds";
    }
    EXPECT_GT(later(held), held) << "after the update now follows the clock again";
}

}  // namespace
