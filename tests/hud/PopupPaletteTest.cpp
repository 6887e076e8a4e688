// The command palette's grid without a game: which buttons stay after
// compaction and where they stand, the item lists' merging, and the
// buttons' bindings.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "../ui/UITestSupport.h"
#include "command/CommandDef.h"
#include "hud/ControlButton.h"
#include "hud/HudWiring.h"
#include "object/ModeInfoList.h"
#include "hud/PopupPalette.h"
#include "net/AiCmdInfo.h"
#include "services/UserProfile.h"
#include "ui/DisplayInterface.h"

namespace {

// Checks how the palette compacts and places its buttons, how item lists merge and what a single
// button shows, mostly on a palette the fixture owns. A grid test sets a static position, whose
// last two numbers are the columns and rows, then the mode, then binds buttons and calls
// PlaceButtons, which does the compaction and sets the regions that are read afterwards. The last
// two tests use the shared palette from GetPopupPalette instead, because the profile and the
// hiding of the game panels act on that one through the installed hooks.
class PopupPaletteTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetUIState();
        m_palette.CreateButtons();
        // Buttons are 40 by 30 with a gap of 4, so columns stand 44 apart and rows 34. The
        // positions expected below rest on these numbers.
        m_palette.SetButtonBase(Rect2f(0.0f, 0.0f, 40.0f, 30.0f), 4);
        m_definition.m_commandKind = CMD_STOP;
    }
    // Binds the first n buttons, every other button of the front left
    // unbound when spread, so compaction has work to do.
    void BindShown(int n, bool spread) {
        // k walks the buttons while bound counts the bindings made. With spread the odd places are
        // skipped, so n = 7 binds 0, 2, 4 and on to 12.
        for (int k = 0, bound = 0; bound < n; ++k) {
            if (spread && k % 2 == 1) continue;
            m_palette.GetButton(k)->BindDefinition(&m_definition, 1);
            ++bound;
        }
    }
    PopupPaletteImp m_palette;
    CommandDef m_definition;
};

TEST_F(PopupPaletteTest, StaticPaletteAGrowsUpwardFromItsPosition) {
    m_palette.SetStaticPositionA(Rect2f(100.0f, 700.0f, 3.0f, 3.0f));
    m_palette.SetMode(PopupPalette::MODE_STATIC_A);
    ASSERT_EQ(m_palette.GetColumns(), 3);
    // Seven buttons in three columns need three rows. The y of 700 is the top of the bottom row,
    // so the panel starts two steps of 34 higher, at 632, and is 102 high.
    BindShown(7, true);
    m_palette.PlaceButtons(0.0f, 0.0f);
    EXPECT_EQ(m_palette.CountShownButtons(), 7);
    const float step = 4.0f + 30.0f;
    // The first three stand in the bottom (third) row, the seventh alone on top.
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // Button regions count from the panel's corner: the bottom row stands at 68 while the
        // panel itself is at 632. Button 2 is expected in the third column, at 88, although button
        // 1 was left unbound, so compaction moves bindings to the front and does not just close up
        // the regions.
        EXPECT_FLOAT_EQ(m_palette.GetButton(k)->GetRegion().y, 2.0f * step);
        EXPECT_FLOAT_EQ(m_palette.GetButton(k)->GetRegion().x, 44.0f * float(k));
    }
    EXPECT_FLOAT_EQ(m_palette.GetButton(6)->GetRegion().y, 0.0f);
    const Rect2f panel = m_palette.GetRegion();
    EXPECT_FLOAT_EQ(panel.y, 700.0f - 2.0f * step);
    EXPECT_FLOAT_EQ(panel.height, 3.0f * step);
    EXPECT_FLOAT_EQ(panel.width, 3.0f * 44.0f);
}

TEST_F(PopupPaletteTest, AFullGridKeepsOneButtonMoreInAnExtraRow) {
    m_palette.SetStaticPositionB(Rect2f(0.0f, 0.0f, 3.0f, 2.0f));
    m_palette.SetMode(PopupPalette::MODE_STATIC_B);
    // Three columns by two rows hold six, and ten are bound. The cut comes after the seventh:
    // buttons 0 to 6 stay, and the one too many opens a third row, hence a height of 3 * 34 = 102.
    BindShown(10, false);
    m_palette.PlaceButtons(0.0f, 0.0f);
    EXPECT_EQ(m_palette.CountShownButtons(), 7);
    for (int k = 0; k < 7; ++k) EXPECT_TRUE(m_palette.GetButton(k)->IsShown()) << k;
    EXPECT_FALSE(m_palette.GetButton(7)->IsShown());
    EXPECT_FLOAT_EQ(m_palette.GetRegion().height, 3.0f * 34.0f);
}

TEST_F(PopupPaletteTest, AGridOfNoColumnsOrRowsIsOneByOne) {
    m_palette.SetStaticPositionB(Rect2f(0.0f, 0.0f, 0.0f, 0.0f));
    m_palette.SetMode(PopupPalette::MODE_STATIC_B);
    EXPECT_EQ(m_palette.GetColumns(), 1);
    EXPECT_EQ(m_palette.GetRows(), 1);
    // Zero columns and rows count as one each, and the rule of one button more still holds: of
    // three bound buttons 1 * 1 + 1 = 2 stay.
    BindShown(3, false);
    m_palette.PlaceButtons(0.0f, 0.0f);
    EXPECT_EQ(m_palette.CountShownButtons(), 2);
}

TEST_F(PopupPaletteTest, ACopiedWeaponItemIsTheButtonsOwn) {
    ControlButton* a = m_palette.GetButton(0);
    ControlButton* b = m_palette.GetButton(1);
    auto* weapon = new ModeInfo();
    weapon->m_modeType = ModeInfo::TYPE_WEAPON;
    weapon->m_commandKind = CMD_SPECIAL_ATTACK;
    a->BindItem(weapon, 3);
    b->CopyBinding(*a);
    // Different pointers mean the copy made its own item, which is why b's can still be read once
    // a has been unbound.
    EXPECT_NE(b->GetItem(), a->GetItem());
    EXPECT_EQ(b->GetButtonState(), 3);
    a->Unbind();
    ASSERT_NE(b->GetItem(), nullptr);
    EXPECT_EQ(b->GetItem()->m_modeType, ModeInfo::TYPE_WEAPON);
    // A shared item stays shared.
    ModeInfo category;
    category.m_modeType = ModeInfo::TYPE_CATEGORY;
    a->BindItem(&category, 1);
    b->CopyBinding(*a);
    EXPECT_EQ(b->GetItem(), &category);
    // The category dies with this body, before the palette.
    a->Unbind();
    b->Unbind();
}

TEST_F(PopupPaletteTest, ButtonsShowWhatTheyAreBoundTo) {
    ControlButton* button = m_palette.GetButton(0);
    struct Case {
        const char* name;
        int32_t type, kind;
        bool shown;
    };
    // Kind 0 hides a command item but not a category, and the build item stays hidden in spite of
    // its command kind, so the item's type decides which condition counts.
    const Case cases[] = {
        {"a command kind", ModeInfo::TYPE_COMMAND, CMD_STOP, true},
        {"no command", ModeInfo::TYPE_COMMAND, 0, false},
        {"a build item without its class", ModeInfo::TYPE_BUILD, CMD_BUILD, false},
        {"a category", ModeInfo::TYPE_CATEGORY, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModeInfo item;
        item.m_modeType = c.type;
        item.m_commandKind = c.kind;
        button->BindItem(&item, 1);
        EXPECT_EQ(button->IsShown(), c.shown);
        // The item lives for one pass of the loop only, so the button has to let go of it before
        // the pass ends.
        button->Unbind();
    }
    EXPECT_FALSE(button->IsShown()) << "an unbound button";
    button->BindDefinition(&m_definition, 0);
    EXPECT_TRUE(button->IsShown());
    m_definition.m_buttonName[0] = 0;
    // The name is written after the definition was bound, and the icon still follows it as "b_"
    // plus the name. The button reads the definition when it draws, so the definition must outlive
    // the binding.
    std::snprintf(m_definition.m_buttonName, sizeof m_definition.m_buttonName, "attack");
    button->Draw();
    EXPECT_EQ(button->GetIconName(), "b_attack");
}

TEST(ModeInfoListTest, MergeKeepsOneOfEachItemAndFillsFromTheEnd) {
    const auto kind = [](int32_t k) {
        ModeInfo item;
        item.m_commandKind = k;
        return item;
    };
    ModeInfoList list;
    // Four places, 0 to 3. Item 10 takes place 1; 20 wants the same place and goes to 3; 30 and 40
    // find places 2 and 0 empty; 50 finds the list full and is dropped.
    list.Init(4);
    list.Merge(1, kind(10), false);
    list.Merge(1, kind(20), true);  // place 1 is taken: the last empty place
    list.Merge(0, kind(10), true);  // already there: only its bit is set
    list.Merge(2, kind(30), true);
    list.Merge(0, kind(40), true);
    list.Merge(0, kind(50), true);  // no empty place left
    EXPECT_EQ(list.GetItem(1)->m_commandKind, 10);
    EXPECT_TRUE(list.IsEnabled(1));
    EXPECT_EQ(list.GetItem(3)->m_commandKind, 20);
    EXPECT_EQ(list.GetItem(2)->m_commandKind, 30);
    EXPECT_EQ(list.GetItem(0)->m_commandKind, 40);
    EXPECT_EQ(list.GetItem(4), nullptr);
    list.SetItem(7, kind(60), true);  // outside the list: ignored
    EXPECT_FALSE(list.IsEnabled(7));
}

}  // namespace

namespace {

TEST_F(PopupPaletteTest, TheProfileKeepsThePalettesMode) {
    InstallHudHooks();
    GetPopupPalette().SetStaticPositionA(Rect2f(0.0f, 700.0f, 3.0f, 2.0f));
    GetPopupPalette().SetMode(PopupPalette::MODE_STATIC_A);
    const std::string path =
        (std::filesystem::temp_directory_path() / "palisade_palette_profile.prf").string();
    UserProfile saved;
    // The profile is not told the mode here: saving takes it from the shared palette, so the hooks
    // and the mode have to be in place first.
    ASSERT_TRUE(saved.SaveToFile(path.c_str()));
    UserProfile loaded;
    ASSERT_TRUE(loaded.LoadFromFile(path.c_str()));
    EXPECT_EQ(loaded.m_hud.paletteValue, PopupPalette::MODE_STATIC_A);
    std::filesystem::remove(path);
    GetPopupPalette().SetMode(PopupPalette::MODE_POPUP);
}

}  // namespace

namespace {

// The game panels hidden and shown without triggers: the palette goes with
// them, and comes back only when it was open; other values do nothing.
TEST_F(PopupPaletteTest, TheGamePanelsHideThePaletteAndShowItOnlyWhenItWasOpen) {
    InstallHudHooks();
    PopupPaletteImp& palette = GetPopupPalette();
    // The shared palette outlives the test, so its menu and visibility are noted here and written
    // back at the end.
    const bool wasVisible = palette.IsVisible();
    const int32_t wasMenu = palette.GetMenu();
    palette.SetMenu(PopupPalette::MENU_NORMAL);
    palette.SetHiddenSilently(false);
    SetGamePanelsHidden(1);
    EXPECT_FALSE(palette.IsVisible());
    SetGamePanelsHidden(2);
    EXPECT_FALSE(palette.IsVisible()) << "2 is neither";
    SetGamePanelsHidden(0);
    EXPECT_TRUE(palette.IsVisible());
    palette.SetMenu(PopupPalette::MENU_CLOSED);
    palette.SetHiddenSilently(true);
    SetGamePanelsHidden(0);
    EXPECT_FALSE(palette.IsVisible()) << "a closed palette stays away";
    palette.SetMenu(wasMenu);
    palette.SetHiddenSilently(!wasVisible);
}

}  // namespace
