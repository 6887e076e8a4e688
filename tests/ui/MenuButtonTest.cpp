// Menu buttons and their pull-down lists (items measured with the real font
// on llvmpipe), the list's place on the screen, choosing, closing without a
// choice, a list outliving its button, and pop-ups sized to their text.
#include "ui/StandardMenuButton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "InterfaceDeviceFixture.h"
#include "UITestSupport.h"
#include "ui/StandardText.h"
#include "ui/WidgetText.h"

namespace {

using interfacetest::g_controls;

// Kept at file level because the button's callback is a plain function that receives nothing but
// the button. SetUp empties it for each test.
std::vector<std::string> g_reports;
void Report(StandardMenuButton* button) { g_reports.push_back(button->GetLabel()); }

// Runs menu buttons under a root container on a real device, so item sizes come from the actual
// font. The tests drive input through g_controls and the shared cursor state, and they read the
// choices made from g_reports.
class MenuButtonTest : public interfacetest::InterfaceDeviceFixture {
protected:
    MenuButtonTest() : InterfaceDeviceFixture(1024, 768, 1) {}
    void SetUp() override {
        InterfaceDeviceFixture::SetUp();
        g_controls["left_click"] = g_controls["left_hold"] = g_controls["right_click"] =
            g_controls["right_hold"] = 0;
        UIControlsChanged();
        g_reports.clear();
        // The root is 1600 by 1200 although the device is 1024 by 768; button positions, cursor
        // positions and the list's screen limits in these tests all use the root's units.
        m_root.SetRegion(Rect2f(0.0f, 0.0f, 1600.0f, 1200.0f));
        GetUIFrameworkState().cursorContainer = &m_root;
    }
    void TearDown() override {
        // The buttons go first: each closes its menu as it goes.
        m_root.DetachAllChildren();
        // The menus are not freed with their buttons, so the fixture deletes them. Doing this
        // before the buttons are gone would leave a button closing a menu that no longer exists.
        for (PulldownMenuDisplay* menu : m_menus) delete menu;
        InterfaceDeviceFixture::TearDown();
    }
    StandardMenuButton* MakeButton(float x, float y) {
        auto* button = new StandardMenuButton(&m_root, Report, 3, -1);
        button->SetRegion(Rect2f(x, y, 120.0f, 30.0f));
        m_root.AppendChild(button);
        // The menu is noted now because a test may delete the button, after which nothing else
        // here could reach it.
        m_menus.push_back(button->GetMenu());
        return button;
    }
    // One update of the button's screen and, while it holds the cursor, the
    // list's input step, as the display manager runs them.
    void Step(StandardMenuButton* button, int x, int y, bool click) {
        GetUIFrameworkState().cursorX = x;
        GetUIFrameworkState().cursorY = y;
        g_controls["left_click"] = click;
        g_controls["left_hold"] = click;
        PulldownMenuDisplay* menu = button->GetMenu();
        // Whoever holds the cursor takes the input: the open list if there is one, otherwise the
        // root with its buttons. The branch below updates the same one.
        GetUIFrameworkState().cursorContainer =
            menu->CanHoldCursor() ? static_cast<StandardComponent*>(menu) : &m_root;
        if (menu->CanHoldCursor())
            menu->UpdateUnderCursor(0.016f);
        else
            m_root.Update(0.016f);
        // The click lasts for a single update. Left set, it would act again in the updates that
        // follow, for example on a list that has just opened.
        g_controls["left_click"] = 0;
        g_controls["left_hold"] = 0;
        // Worked out again, since the click may have opened or closed the list.
        GetUIFrameworkState().cursorContainer =
            menu->CanHoldCursor() ? static_cast<StandardComponent*>(menu) : &m_root;
        if (!menu->CanHoldCursor()) m_root.Update(0.016f);
        // The button sees the list close in its next update.
        GetUIFrameworkState().cursorContainer = &m_root;
        m_root.Update(0.016f);
    }

    StandardContainer m_root{nullptr};
    // Every menu made through MakeButton, owned by the fixture until TearDown.
    std::vector<PulldownMenuDisplay*> m_menus;
};

TEST_F(MenuButtonTest, ATextAddedTwiceIsOneItemAndItemsStackBelowEachOther) {
    StandardMenuButton* button = MakeButton(100.0f, 100.0f);
    button->AddItem("Small", 1.0f);
    button->AddItem("Small", 5.0f);
    button->AddItem("small", 2.0f);
    button->AddItem("A much longer item", 3.0f);
    const auto& items = button->GetMenu()->GetItems();
    // Four calls leave three items. The second "Small" is dropped together with its value 5, so
    // item 0 keeps 1, while "small" is an item of its own.
    ASSERT_EQ(items.size(), 3u) << "case counts";
    const float line = WidgetLineHeight(nullptr);
    ASSERT_GT(line, 0.0f);
    EXPECT_FLOAT_EQ(items[0].value, 1.0f);
    EXPECT_FLOAT_EQ(items[1].rect.y, line);
    EXPECT_FLOAT_EQ(items[2].rect.y, 2.0f * line);
    EXPECT_FLOAT_EQ(items[2].rect.width, MeasureWidgetText("A much longer item", nullptr));
    // Layout places the list from the button's region and the items: y is 100 + 30 = 130, the
    // width is that of the widest item, and the height is one line per item.
    button->GetMenu()->Layout();
    const Rect2f menu = button->GetMenu()->GetRegion();
    EXPECT_FLOAT_EQ(menu.x, 100.0f);
    EXPECT_FLOAT_EQ(menu.y, 130.0f) << "directly below the button";
    EXPECT_FLOAT_EQ(menu.width, items[2].rect.width);
    EXPECT_FLOAT_EQ(menu.height, 3.0f * line);
}

TEST_F(MenuButtonTest, AListPastTheScreenBottomOrRightOpensUpwardAndLeftward) {
    // The button ends at x 1680 and y 1180, so a list placed straight below it would start only 20
    // units above the bottom edge. The list is moved until its far edges lie exactly on 1200 and
    // 1600.
    StandardMenuButton* button = MakeButton(1560.0f, 1150.0f);
    for (int i = 0; i < 5; ++i) button->AddItem(("Item number " + std::to_string(i)).c_str(), float(i));
    button->GetMenu()->Layout();
    const Rect2f menu = button->GetMenu()->GetRegion();
    EXPECT_FLOAT_EQ(menu.y + menu.height, 1200.0f);
    EXPECT_FLOAT_EQ(menu.x + menu.width, 1600.0f);
}

TEST_F(MenuButtonTest, AClickOpensAnItemClickChoosesOnceAndAClickOutsideReportsThePreviousChoice) {
    StandardMenuButton* button = MakeButton(100.0f, 100.0f);
    button->AddItem("Easy", 1.0f);
    button->AddItem("Hard", 2.0f);
    button->SetSelection("Easy", 1.0f);
    EXPECT_TRUE(g_reports.empty()) << "SetSelection tells nobody";
    Step(button, 150, 115, true);
    ASSERT_TRUE(button->IsOpen());
    ASSERT_TRUE(button->GetMenu()->IsOpen());
    const float line = WidgetLineHeight(nullptr);
    // One and a half lines below the list's top at y 130 is the middle of the second item, "Hard".
    Step(button, 105, int(130.0f + line * 1.5f), true);
    EXPECT_FALSE(button->GetMenu()->IsOpen());
    EXPECT_FALSE(button->IsOpen());
    EXPECT_EQ(g_reports, (std::vector<std::string>{"Hard"}));
    EXPECT_FLOAT_EQ(button->GetValue(), 2.0f);
    Step(button, 150, 115, true);
    ASSERT_TRUE(button->GetMenu()->IsOpen());
    // This point is on neither the button nor the list. The list closes, the value stays, and the
    // callback runs once more with the same label, so a callback must accept a repeated choice.
    Step(button, 800, 800, true);
    EXPECT_FALSE(button->GetMenu()->IsOpen());
    EXPECT_EQ(g_reports, (std::vector<std::string>{"Hard", "Hard"})) << "closing reports the previous choice";
    button->ControllerPress(0);
    EXPECT_TRUE(button->GetMenu()->IsOpen()) << "the pad's press opens it too";
}

TEST_F(MenuButtonTest, AListWhoseButtonIsGoneClosesAndHoldsNoCursor) {
    StandardMenuButton* button = MakeButton(100.0f, 100.0f);
    button->AddItem("Easy", 1.0f);
    button->ControllerPress(0);
    PulldownMenuDisplay* menu = button->GetMenu();
    ASSERT_TRUE(menu->CanHoldCursor());
    // The button is taken out of the root before it is deleted, so that the root does not keep a
    // pointer to it.
    m_root.RemoveChild(button);
    delete button;
    // The flag only asks for deletion. Draw and UpdateUnderCursor are still called on the menu
    // below and must cope with the missing button; the object itself lives until TearDown.
    EXPECT_TRUE(menu->GetDeleteAfterDraw());
    EXPECT_FALSE(menu->CanHoldCursor());
    menu->Draw();
    menu->UpdateUnderCursor(0.016f);
    EXPECT_FALSE(menu->IsOpen());
}

// Without "lineHeight" a line is as tall as the interface font's.
TEST_F(MenuButtonTest, APopupWithoutALineHeightTakesTheFontsLineHeight) {
    auto doc = ParseXml(
        "<StandardPopup name=\"p\"><Properties minHeight=\"20\" lineLength=\"10\"/>"
        "<Children><StandardPureText name=\"t\"/></Children></StandardPopup>");
    auto* popup = new StandardPopup(&m_root);
    m_root.AppendChild(popup);
    popup->ReadProperties(doc->FirstChildElement());
    // The popup works with the line height cut to a whole number, so the expected height must be
    // cut in the same way.
    const float line = std::trunc(WidgetLineHeight(nullptr));
    ASSERT_GT(line, 0.0f);
    // With 10 characters to a line, 25 characters give 25 / 10 + 1 = 3 lines.
    FindChildText(popup, "t")->SetLabelKey(std::string(25, 'x').c_str());
    // The event carries the name of the child text to measure, not the text itself.
    UIEvent size(UIMessage(UIMSG_SET_POPUP_SIZE));
    size.SetString("t", "val");
    EXPECT_TRUE(popup->HandleEvent(&size));
    EXPECT_FLOAT_EQ(popup->GetRegion().height, 20.0f + 3.0f * line) << "three lines of the font";
}

TEST(StandardPopup, HeightFitsTheLinesOfItsText) {
    StandardContainer root(nullptr);
    auto doc = ParseXml(
        "<L><Children><StandardPopup name=\"p\"><Properties minHeight=\"40\" lineLength=\"50\" "
        "lineHeight=\"16\"/>"
        "<Children><StandardPureText name=\"t\"/></Children></StandardPopup>"
        "<StandardPopup name=\"z\"><Properties lineLength=\"0\" "
        "lineHeight=\"10\"/><Children><StandardPureText "
        "name=\"t\"/></Children></StandardPopup></Children></L>");
    root.ReadProperties(doc->FirstChildElement());
    ASSERT_EQ(root.GetChildCount(), 2);
    auto* popup = dynamic_cast<StandardPopup*>(root.GetChild(0));
    ASSERT_NE(popup, nullptr);
    auto* text = FindChildText(popup, "t");
    ASSERT_NE(text, nullptr);
    const struct {
        int characters;
        float height;
    } cases[] = {{120, 88.0f}, {49, 56.0f}, {50, 72.0f}, {0, 56.0f}};
    // The height is minHeight + (characters / lineLength + 1) * lineHeight with whole-number
    // division. 120 characters give 40 + 3 * 16 = 88. Exactly 50 already counts as two lines, 40 +
    // 2 * 16 = 72, and an empty text still gets one, 56.
    for (const auto& c : cases) {
        text->SetLabelKey(std::string(size_t(c.characters), 'x').c_str());
        UIEvent size(UIMessage(UIMSG_SET_POPUP_SIZE));
        size.SetString("t", "val");
        EXPECT_TRUE(popup->HandleEvent(&size));
        EXPECT_FLOAT_EQ(popup->GetRegion().height, c.height) << c.characters;
    }
    // A name that matches no child text is answered with false, so the sender can tell that
    // nothing was resized.
    UIEvent missing(UIMessage(UIMSG_SET_POPUP_SIZE));
    missing.SetString("nothing", "val");
    EXPECT_FALSE(popup->HandleEvent(&missing));
    auto* zero = static_cast<StandardPopup*>(root.GetChild(1));
    // The file's lineLength of 0 is raised to 1, since the length is a divisor in the line count.
    EXPECT_EQ(zero->GetLineLength(), 1) << "a line holds at least one character";
    FindChildText(zero, "t")->SetLabelKey("abc");
    UIEvent size(UIMessage(UIMSG_SET_POPUP_SIZE));
    size.SetString("t", "val");
    EXPECT_TRUE(zero->HandleEvent(&size));
    // "abc" at one character per line gives 3 / 1 + 1 = 4 lines of 10; the absent minHeight adds
    // nothing.
    EXPECT_FLOAT_EQ(zero->GetRegion().height, 40.0f);
}

}  // namespace
