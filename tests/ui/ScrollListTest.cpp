// The one-at-a-time list: stepping with and without wrap, the selection
// events and who sees them, the caps, held-button repeat, the wheel, and the
// messages handed to the selected item.
#include "ui/StandardScrollList.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "UITestSupport.h"
#include "audio/SoundTables.h"
#include "core/LDataTypes.h"
#include "support/StarterDataFolder.h"

namespace {

std::map<std::string, int32_t> g_controls;
// Returns a pointer into the map, not a copy, so a value that Step writes later is seen through a
// pointer fetched earlier. An unknown name gives null.
const int32_t* FakeControl(const char* name) {
    auto found = g_controls.find(name);
    return found == g_controls.end() ? nullptr : &found->second;
}

// Logs each trigger name and then passes the event on, so the list behaves as usual while the
// tests read which events fired and in what order.
class RecordingList : public StandardScrollList {
public:
    explicit RecordingList(StandardContainer* parent) : StandardScrollList(parent) {}
    int FireEvent(const char* trigger, const void* context) override {
        fired.push_back(trigger);
        return StandardScrollList::FireEvent(trigger, context);
    }
    std::vector<std::string> fired;
};

// Places one list in a root container and feeds it a faked mouse. Each Step sets the cursor and
// the controls and then runs one update; the tests compare the selection, the cap states and the
// logged events afterwards.
class ScrollListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetUIState();
        g_controls = {{"left_click", 0}, {"left_hold", 0}, {"mouse_wheel", 0}};
        GetUIInputHooks().controlsGetPointer = FakeControl;
        // The assignment above may have replaced the map's entries, so pointers fetched earlier
        // can no longer be relied on. The change is announced only once the new entries and the
        // hook are in place.
        UIControlsChanged();
        m_root.SetRegion(Rect2f(0.0f, 0.0f, 1024.0f, 768.0f));
        m_list = new RecordingList(&m_root);
        // The state names matter: tests compare the caps with "High" and "Sel" and the background
        // with "High" and "Gray".
        auto doc = ParseXml(
            "<StandardScrollList "
            "name=\"list\"><Properties><LeftCap><Properties><States><Default/><High/><Sel/>"
            "</States></Properties></LeftCap><RightCap><Properties><States><Default/><High/><Sel/></States>"
            "</Properties></RightCap><Background><Properties><States><Norm/><High/><Gray/></States></"
            "Properties>"
            "</Background></Properties></StandardScrollList>");
        m_list->ReadProperties(doc->FirstChildElement());
        // The list covers x 100 to 364 and y 100 to 140. With caps 32 wide, the left one ends at
        // 132 and the right one starts at 332.
        m_list->SetRegion(Rect2f(100.0f, 100.0f, 264.0f, 40.0f));
        m_root.AppendChild(m_list);
        GetUIFrameworkState().cursorContainer = &m_root;
    }
    void TearDown() override {
        // The hook points at this file's fake controls, so the defaults are put back before other
        // tests run.
        GetUIInputHooks() = UIInputHooks();
        ResetUIState();
    }
    // Names the items item0, item1 and so on, which lets a test select them by name. They are
    // appended to the list but are found in its item container.
    void AddItems(int n) {
        for (int i = 0; i < n; ++i) {
            auto* item = new StandardComponent(m_list);
            item->SetName(("item" + std::to_string(i)).c_str());
            m_list->AppendChild(item);
        }
    }
    void Step(int x, int y, bool click, bool hold, float dt = 0.1f, int wheel = 0) {
        GetUIFrameworkState().cursorX = x;
        GetUIFrameworkState().cursorY = y;
        g_controls["left_click"] = click;
        g_controls["left_hold"] = hold;
        g_controls["mouse_wheel"] = wheel;
        UIUpdateNow now;
        m_root.Update(dt);
    }

    StandardContainer m_root{nullptr};
    RecordingList* m_list = nullptr;
};

TEST_F(ScrollListTest, AnEmptyListAnswersMinusOneToEveryStep) {
    EXPECT_EQ(m_list->SelectNext(), -1);
    EXPECT_EQ(m_list->SelectPrevious(), -1);
    EXPECT_EQ(m_list->SelectFirst(), -1);
    EXPECT_EQ(m_list->SelectByFraction(0.5f), -1);
    EXPECT_EQ(m_list->GetSelectedItem(), nullptr);
    // An update selects nothing either when there are no items, but the cursor at 110, 110 is on
    // the left cap, which still reacts.
    Step(110, 110, false, false);
    EXPECT_EQ(m_list->GetSelectedIndex(), -1);
    EXPECT_EQ(m_list->GetLeftCap()->GetCurrentStateName(), "High") << "the caps still take their hover";
}

TEST_F(ScrollListTest, StepsWrapOrStopAtTheEnds) {
    AddItems(3);
    // 600, 600 lies outside the list, so the update runs without any hover or click.
    Step(600, 600, false, false);
    ASSERT_EQ(m_list->GetSelectedIndex(), 0) << "the first update selects item 0";
    EXPECT_TRUE(m_list->GetItemContainer()->GetChild(0)->IsVisible());
    EXPECT_FALSE(m_list->GetItemContainer()->GetChild(1)->IsVisible());

    m_list->SelectIndex(2);
    // Setup steps log events too, so the log is emptied just before the step under test.
    m_list->fired.clear();
    EXPECT_EQ(m_list->SelectNext(), 0);
    EXPECT_EQ(m_list->fired, (std::vector<std::string>{"NewItemSelected", "Click"}));
    EXPECT_EQ(m_list->SelectPrevious(), 2);

    // Without wrap, a step past the end returns the index it already had, 2, and not -1, which is
    // kept for an empty list.
    m_list->SetWrap(false);
    m_list->fired.clear();
    EXPECT_EQ(m_list->SelectNext(), 2);
    EXPECT_TRUE(m_list->fired.empty()) << "no step past the end, no event";
    // The caps are shown or hidden during an update, not by the selection call itself, so a step
    // is needed before looking at them.
    Step(600, 600, false, false);
    EXPECT_FALSE(m_list->GetRightCap()->IsVisible());
    EXPECT_TRUE(m_list->GetLeftCap()->IsVisible());
    m_list->SelectIndex(0);
    EXPECT_EQ(m_list->SelectPrevious(), 0);
    Step(600, 600, false, false);
    EXPECT_FALSE(m_list->GetLeftCap()->IsVisible());
    EXPECT_TRUE(m_list->GetRightCap()->IsVisible());
}

TEST_F(ScrollListTest, FractionsPickTheirItem) {
    AddItems(4);
    const struct {
        float fraction;
        int index;
    } cases[] = {{0.5f, 2}, {0.01f, 0}, {0.99f, 3}, {0.25f, 1}, {0.74f, 3}, {-1.0f, 0}, {2.0f, 3}};
    // With four items the fraction is scaled by 4 but not simply cut off: 0.74 * 4 = 2.96 gives
    // item 3. Results are held to the valid range, so 0.99 gives 3 rather than 4, and -1 and 2
    // give the first and last item.
    for (const auto& c : cases) EXPECT_EQ(m_list->SelectByFraction(c.fraction), c.index) << c.fraction;
    m_list->SelectIndex(2);
    // Item 2 of 4 is 2 / 4 = 0.5, and the list reports 0.01 more than that.
    EXPECT_FLOAT_EQ(m_list->GetSelectionFraction(), 0.51f);
}

TEST_F(ScrollListTest, AHiddenAncestorChangesTheIndexSilently) {
    AddItems(3);
    StandardContainer* items = m_list->GetItemContainer();
    m_root.SetVisible(false);
    m_list->fired.clear();
    // No update has run, so nothing is selected yet and the first step goes to item 0.
    EXPECT_EQ(m_list->SelectNext(), 0);
    EXPECT_EQ(m_list->SelectNext(), 1);
    EXPECT_TRUE(m_list->SelectByName("item2"));
    EXPECT_TRUE(m_list->fired.empty());
    EXPECT_FALSE(m_list->SelectByName("nothing"));
    // The root is not one of the list's items. Both this and the unknown name are refused and
    // leave the selection at item 2.
    EXPECT_FALSE(m_list->SelectItem(&m_root));
    EXPECT_EQ(m_list->GetSelectedItem(), items->GetChild(2));
}

TEST_F(ScrollListTest, CapsStepOnClickOnEachRepeatAndOnTheWheel) {
    AddItems(10);
    Step(600, 600, false, false);
    ASSERT_EQ(m_list->GetSelectedIndex(), 0);
    // Right cap: x 332..364.
    Step(350, 110, true, true, 0.1f);
    EXPECT_EQ(m_list->GetSelectedIndex(), 1) << "the press steps once";
    EXPECT_EQ(m_list->GetRightCap()->GetCurrentStateName(), "Sel");
    // Held 2 s more at 64 updates a second: the timer runs out every 34
    // updates (0.53 s).
    for (int i = 0; i < 128; ++i) Step(350, 110, false, true, 1.0f / 64.0f);
    // The 128 updates contain three full runs of 34, ending at 34, 68 and 102; a fourth would need
    // 136. That makes 1 + 3 = 4.
    EXPECT_EQ(m_list->GetSelectedIndex(), 4);
    Step(350, 110, false, false);
    EXPECT_EQ(m_list->GetRightCap()->GetCurrentStateName(), "High");
    Step(120, 110, true, true);
    EXPECT_EQ(m_list->GetSelectedIndex(), 3) << "the left cap steps back";
    // x 200 is between the caps, so the wheel works over the whole list. A positive value steps
    // forward and a negative one back.
    Step(200, 110, false, false, 0.1f, 120);
    EXPECT_EQ(m_list->GetSelectedIndex(), 4) << "a wheel notch steps once";
    EXPECT_EQ(m_list->GetBackground()->GetCurrentStateName(), "High");
    Step(200, 110, false, false, 0.1f, -120);
    EXPECT_EQ(m_list->GetSelectedIndex(), 3);
    Step(200, 110, true, true);
    EXPECT_EQ(m_list->GetSelectedIndex(), 3) << "a click between the caps steps nothing";
    // A disabled list ignores the click on the right cap, which stepped before, and the background
    // turns gray on the same update.
    m_list->SetEnabled(false);
    Step(350, 110, true, true);
    EXPECT_EQ(m_list->GetSelectedIndex(), 3);
    EXPECT_EQ(m_list->GetBackground()->GetCurrentStateName(), "Gray");
}

TEST_F(ScrollListTest, HoverFiresEnterAndExitOnce) {
    AddItems(1);
    // Two updates inside the list and one outside: the second must not fire Enter again, since the
    // cursor never left.
    Step(200, 110, false, false);
    Step(200, 112, false, false);
    Step(600, 600, false, false);
    int enter = 0, exit = 0;
    for (const std::string& f : m_list->fired) enter += f == "Enter", exit += f == "Exit";
    EXPECT_EQ(enter, 1);
    EXPECT_EQ(exit, 1);
}

// An item that destroys itself while handling UI_TRIGGER, as a handler that closes its own screen
// might. It logs the type of every message it gets.
class DeletingItem : public StandardComponent {
public:
    DeletingItem(StandardContainer* parent, std::vector<std::string>* seen)
        : StandardComponent(parent), m_seen(seen) {}
    bool HandleEvent(UIEvent* event) override {
        m_seen->push_back(event->GetType().GetName());
        // The type is logged before this point, and after the delete no member may be touched;
        // only the constant result is returned.
        if (IsUIMessage(event, UIMSG_TRIGGER)) delete this;
        return true;
    }
    // Taking itself out of its parent keeps the container from holding a pointer to a dead item.
    ~DeletingItem() override {
        if (GetParent()) GetParent()->RemoveChild(this);
    }

private:
    // Belongs to the test, so the log can still be read after the item is gone.
    std::vector<std::string>* m_seen;
};

TEST_F(ScrollListTest, TheSelectedItemTakesTheMessagesUntilAHandlerDeletesIt) {
    std::vector<std::string> seen;
    m_list->AppendChild(new DeletingItem(m_list, &seen));
    Step(600, 600, false, false);
    auto doc = ParseXml(
        "<UI_SEND_SELECTED_ITEM><UI_SET_VISIBLE val=\"1\"/><UI_TRIGGER val=\"x\"/><UI_SET_VISIBLE "
        "val=\"0\"/></UI_SEND_SELECTED_ITEM>");
    UIEvent send(doc->FirstChildElement());
    // The list hands the inner messages to its selected item one by one. The second one deletes
    // the item, so the third must not be delivered, and the list must notice this without using
    // the old pointer. The outer message still counts as handled.
    EXPECT_TRUE(m_list->HandleEvent(&send));
    EXPECT_EQ(seen, (std::vector<std::string>{"UI_SET_VISIBLE", "UI_TRIGGER"}));
    EXPECT_EQ(m_list->GetItemCount(), 0);
}

TEST(ScrollListSounds, AMissingClickSoundBecomesTheSmallClickAndTheFactoryMakesTheList) {
    StarterDataFolder data;
    ASSERT_TRUE(data.Entered());
    // The data types and headers are set up before the sound tables are created and loaded, and
    // all of it before the layout is read, because reading clickSound needs the tables to tell
    // whether the name exists.
    RegisterDataTypes();
    DbDefHeaders::ReadAllHeaders();
    SoundTablesCreate();
    SoundTablesLoad();
    StandardContainer root(nullptr);
    auto doc = ParseXml(
        "<L><Children><StandardScrollList name=\"l\"><Properties capWidth=\"20\" wrap=\"false\" "
        "repeatTime=\"0.25\" "
        "clickSound=\"VX_NoSuchSound\"><Background image=\"x\"/></Properties><Children><StandardSprite "
        "name=\"a\"/><StandardSprite name=\"b\"/></Children></StandardScrollList>"
        "<StandardScrollList><Properties/></StandardScrollList></Children></L>");
    root.ReadProperties(doc->FirstChildElement());
    ASSERT_EQ(root.GetChildCount(), 2);
    auto* list = dynamic_cast<StandardScrollList*>(root.GetChild(0));
    ASSERT_NE(list, nullptr);
    // Only a name that is given but not found is replaced. The second list has no clickSound at
    // all and stays silent with an empty name, as checked below.
    EXPECT_EQ(list->GetClickSound(), "VX_UI_Button_Small_1");
    EXPECT_EQ(list->GetRolloverSound(), "");
    EXPECT_FALSE(list->GetWrap());
    EXPECT_FLOAT_EQ(list->GetRepeatTime(), 0.25f);
    EXPECT_EQ(list->GetItemCount(), 2) << "layout children become items";
    // A background is shown when the layout gives it an image; the second list names none, so its
    // background stays hidden.
    EXPECT_TRUE(list->GetBackground()->IsVisible());
    EXPECT_FALSE(static_cast<StandardScrollList*>(root.GetChild(1))->GetBackground()->IsVisible());
    EXPECT_EQ(static_cast<StandardScrollList*>(root.GetChild(1))->GetClickSound(), "");
    SoundTablesDestroy();
}

}  // namespace
