// The cursor a click would show, the 3D cursor's size with depth and the
// image it composes, and the fade of the last command's lines.
#include <gtest/gtest.h>

#include <cmath>

#include "SelectionFixture.h"
#include "command/Cursor3D.h"
#include "command/ShipsList.h"
#include "net/AiCmdInfo.h"
#include "ui/CursorInterface.h"
#include "ui/DisplayInterface.h"
#include "ui/InterfaceResources.h"

namespace {

using CursorChoice = SelectionWorld;

// Gives null both when the frame has no cursor and when its cursor is of another type, because the
// cast yields null in either case.
const char* FrameCursorName() {
    auto* cursor = dynamic_cast<CursorResSuffix*>(GetCursorInterface().GetFrameCursor());
    return cursor ? cursor->GetBaseName().c_str() : nullptr;
}

// A command word is a kind, with kCommandRefused added as a flag when the order is not possible.
// The flag alone can change the cursor: patrol gives c_patrol, and refused patrol falls back to
// c_select.
TEST(CursorTable, TheCursorOfACommandWord) {
    struct Case {
        int32_t word;
        bool shipsList;
        const char* cursor;
    } cases[] = {
        {CMD_NONE, false, "c_select"},
        {CMD_GO, false, "c_empty"},
        {CMD_GO, true, "c_select"},
        {CMD_GO | kCommandRefused, false, "c_nomove"},
        {CMD_ATTACK | kCommandRefused, false, "c_noattack"},
        {CMD_PATROL, false, "c_patrol"},
        {CMD_PATROL | kCommandRefused, false, "c_select"},
        {CMD_STOP, false, "c_select"},
        {CMD_GO_WARP_SINGLE | kCommandRefused, false, "c_nomove"},
        {CMD_WORMHOLE, true, "c_wormin"},
    };
    for (const Case& c : cases) EXPECT_STREQ(CursorNameForCommand(c.word, c.shipsList), c.cursor) << c.word;
}

TEST_F(CursorChoice, TheScreenPutsTheTablesCursorAndNoneWhileTheMouseIsLocked) {
    // The real ships list, loaded at the screen's top left.
    ShipsList& list = GetShipsList();
    list.Load();
    list.SetHiding(false);
    // The list covers 0 to 100 on both axes, so the mouse at 50 is over it and the mouse at 500 is
    // clear of it.
    list.SetRegion(Rect2f(0.0f, 0.0f, 100.0f, 100.0f));
    struct Case {
        int32_t kind;
        bool overList;
        bool locked;
        const char* cursor;
    } cases[] = {
        {CMD_ATTACK, false, false, "c_attack"},
        {CMD_GO, true, false, "c_select"},
        {CMD_PATROL | kCommandRefused, false, false, "c_select"},
        {CMD_ATTACK, false, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        GetUIFrameworkState().mouseX = c.overList ? 50 : 500;
        GetUIFrameworkState().mouseY = c.overList ? 50 : 500;
        // Checks the setup first, so that a wrong cursor below cannot come from a mouse that
        // missed the list.
        ASSERT_EQ(ShipsListHoldsCursor(), c.overList);
        s_controls["mouse_locked"] = c.locked;
        m_screen->SetCommandKind(c.kind);
        m_screen->CursorPass();
        // Comparing the two null tests catches a cursor shown while the mouse is locked as well as
        // one missing while it is free.
        EXPECT_EQ(GetCursorInterface().GetFrameCursor() == nullptr, c.cursor == nullptr);
        if (c.cursor) EXPECT_STREQ(FrameCursorName(), c.cursor);
    }
    list.Unload();
    // The cursor interface is shared by the tests, so the last cursor is taken out of it.
    GetCursorInterface().SetFrameCursor(nullptr);
}

// The expected values fit 2700 / (depth + 2400), held to at most 1. Depth 3000 gives 2700 / 5400 =
// 0.5 and 5700 gives 2700 / 8100 = 1/3, while depth 0 would give 1.125 and is capped.
TEST(MoveCursor, OneAtTheNearDistanceHalfAtTheHalfDistance) {
    struct Case {
        double depth;
        float scale;
    } cases[] = {{300.0, 1.0f}, {3000.0, 0.5f}, {0.0, 1.0f}, {5700.0, 1.0f / 3.0f}, {1e9, 0.0f}};
    for (const Case& c : cases) EXPECT_NEAR(MoveCursorScale(c.depth), c.scale, 1e-5f) << c.depth;
}

TEST(MoveCursor, TheComposedImageTakesTheScaleAndTheHeading) {
    // An 8 x 8 pointer with one marked texel near the top centre.
    const int n = 8;
    std::vector<uint32_t> pointer(n * n, 0u);
    // Texels are stored row by row, so row 1, column 4 is index 12.
    pointer[1 * n + 4] = 0xFFFFFFFFu;
    std::vector<uint32_t> same, turned, small;
    Cursor3D::Compose(pointer, n, 1.0f, 0.0f, same);
    EXPECT_EQ(same, pointer);
    Cursor3D::Compose(pointer, n, 1.0f, float(M_PI), turned);
    // Half a turn mirrors both axes: row 1, column 4 goes to row 6, column 3, which is index 51.
    EXPECT_EQ(turned[(n - 1 - 1) * n + (n - 1 - 4)], 0xFFFFFFFFu)
        << "half a turn puts the texel at the bottom";
    EXPECT_EQ(turned[1 * n + 4], 0u);
    std::vector<uint32_t> full(n * n, 0xFFFFFFFFu);
    Cursor3D::Compose(full, n, 0.5f, 0.0f, small);
    int lit = 0;
    for (uint32_t p : small) lit += p != 0;
    // At scale 0.5 the 8 x 8 image shrinks to 4 x 4, so 16 of the 64 texels are lit and the rest
    // must be 0.
    EXPECT_EQ(lit, n * n / 4) << "half the size covers a quarter";
}

// The fade is 1 - ms / 600, so 599 ms leaves 1/600. From 600 on it stays at 0 and does not turn
// negative.
TEST(CommandFeedback, FadesToNothingIn600Ms) {
    struct Case {
        uint32_t ms;
        float fade;
    } cases[] = {{0, 1.0f}, {300, 0.5f}, {599, 1.0f / 600.0f}, {600, 0.0f}, {5000, 0.0f}};
    for (const Case& c : cases) EXPECT_NEAR(CommandFeedbackFade(c.ms), c.fade, 1e-6f) << c.ms;
}

TEST_F(CursorChoice, TheLastCommandIsForgottenAfter600Ms) {
    Craft* a = Ship(1);
    m_screen->Select(a, OverViewImp::SELECT_ADD, true, false);
    m_screen->RecordLastCommand(Vector3(10, 20, 30), nullptr);
    const OverViewSelectionState& s = m_screen->SelectionState();
    ASSERT_EQ(s.lastCommandObjects, (std::vector<EntityHandle>{a->GetHandle()}));
    // Drawing takes the time as an argument, so the test adds to the recorded time and need not
    // wait. The draw call itself clears the objects once 600 ms have passed.
    const uint32_t at = s.lastCommandTime;
    m_screen->DrawCommandFeedback(at + 599);
    EXPECT_EQ(s.lastCommandObjects.size(), 1u);
    m_screen->DrawCommandFeedback(at + 600);
    EXPECT_TRUE(s.lastCommandObjects.empty());
}

}  // namespace
