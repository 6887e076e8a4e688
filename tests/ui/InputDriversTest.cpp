// The keyboard and mouse drivers under the poll: typed characters, key taps,
// the DirectInput key state, the locked cursor, buttons between polls, and a
// 1-pixel back buffer.
#include "InputFixture.h"
#include "core/LSystemUtils.h"
#include "object/CraftServices.h"
#include "platform/PlatMessages.h"
#include "ui/InputWiring.h"

namespace {

// Feeds fake key and mouse messages to the two input drivers and checks what comes out. Some tests
// question the keyboard driver directly. The others bind controls with Read, send messages or move
// the pointer, then call Poll and look at the live state. Read comes before Poll there, because a
// poll can only write to controls that are already bound.
class InputDriversTest : public InputFixture {};

uint16_t ReadChar() {
    // Starting at 0 makes an empty queue read as 0, which callers use as the end mark.
    uint16_t c = 0;
    GetKeyboardDriver().ReadChar(&c);
    return c;
}

TEST_F(InputDriversTest, OneCharacterPerPressNoneForRepeats) {
    GetKeyboardDriver().Flush();
    KeyboardOnKeyDownChar('W' | plat::KEYMOD_SHIFT, KeyParam(0x11));
    KeyboardOnKeyDownChar('W' | plat::KEYMOD_SHIFT, KeyParam(0x11, false, true));
    KeyboardOnKeyDownChar(0x25, KeyParam(0x4B, true));  // grey left arrow
    KeyboardOnKeyDownChar(0x65, KeyParam(0x4C));        // keypad 5: no character
    EXPECT_EQ(ReadChar(), 'w' | KEYCHAR_SHIFT);
    EXPECT_EQ(ReadChar(), 0xC9);
    EXPECT_EQ(ReadChar(), 0);
}

TEST_F(InputDriversTest, SixtyFiveCharactersKeepTheLastSixtyFour) {
    GetKeyboardDriver().Flush();
    // The letters alternate so that the lost one can be told: i = 0 queues 'a' and i = 1 queues
    // 'b', so a first read of 'b' means the oldest entry was dropped, not the newest.
    for (int i = 0; i < 65; ++i) KeyboardOnKeyDownChar(i % 2 ? 'B' : 'A', KeyParam(i % 2 ? 0x30 : 0x1E));
    int count = 0;
    uint16_t first = ReadChar();
    for (uint16_t c = first; c; c = ReadChar()) ++count;
    EXPECT_EQ(first, 'b');  // the first 'a' went
    EXPECT_EQ(count, 64);
}

TEST_F(InputDriversTest, ATapIsDownForExactlyOneRead) {
    uint32_t words[4] = {};
    Key(0x1D, true);
    Key(0x1D, false);
    GetKeyboardDriver().Read(nullptr, nullptr, words);
    EXPECT_TRUE(words[0] & (1u << 28)) << "LeftControl";
    // Bit 119 of the key state lies in word 3 (119 / 32) at bit 23 (119 % 32).
    EXPECT_TRUE(words[3] & (1u << (119 % 32))) << "Control";
    GetKeyboardDriver().Read(nullptr, nullptr, words);
    EXPECT_EQ(words[0] & (1u << 28), 0u);
    EXPECT_EQ(words[3] & (1u << (119 % 32)), 0u);
}

TEST_F(InputDriversTest, ExtendedKeysAreRenumbered) {
    struct Case {
        uint32_t scan;
        bool extended;
        int32_t number;
    };
    const Case cases[] = {{0x1D, true, 112}, {0x48, true, 95}, {0x48, false, 72}, {0x35, true, 89},
                          {0x37, true, 0},   {0, false, 0},    {0x57, true, 87}};
    for (const Case& c : cases) EXPECT_EQ(KeyboardKeyNumber(c.scan, c.extended), c.number) << c.scan;
}

TEST_F(InputDriversTest, CtrlHeldInTheKeyStateAndTheControlControl) {
    InstallInputHooks();
    Read("control {\n+ keyboard Control\n}\n");
    Key(0x1D, true, true);  // right Ctrl
    // Checked before any poll: the key state follows the message itself, while the bound control
    // needs a poll and a consumed snapshot.
    EXPECT_TRUE(IsCtrlDown());
    EXPECT_FALSE(IsShiftDown());
    Poll();
    InputConsumeSnapshot();
    EXPECT_TRUE(GetCraftServices().controlKeyHeld());
    Key(0x1D, false, true);
    EXPECT_FALSE(IsCtrlDown());
    // The first poll after a release still reads the key as down; the second sees it up.
    Poll();
    Poll();
    InputConsumeSnapshot();
    InputConsumeSnapshot();
    EXPECT_FALSE(GetCraftServices().controlKeyHeld());
}

TEST_F(InputDriversTest, LockedCursorStaysWhileVelocityFollowsAndUnlockRestores) {
    Read(
        "cursor_x {\n+ mouse HorizPos\n}\ncursor_dx {\n+ mouse HorizVel\n}\nmouse_locked {\n+ mouse "
        "Locked\n}\n");
    MouseAt(50, 50);
    Poll();
    // Positions scale over width - 1: 50 * 65536 / 100 = 32768.
    EXPECT_EQ(Live().cursor_x, 32768);
    MouseLockCursor();
    Poll();
    const int32_t lockedX = Live().cursor_x;
    EXPECT_EQ(Live().mouse_locked, 1);
    int x = 0, y = 0;
    ASSERT_TRUE(plat::GetCursorClientPosition(Window(), &x, &y));
    EXPECT_EQ(x, 50);  // the centre of 101 pixels
    MouseAt(70, 50);
    Poll();
    EXPECT_EQ(Live().cursor_x, lockedX);
    EXPECT_GT(Live().cursor_dx, 0);
    // Moved off 50 first, so that reading 50 after the unlock shows the cursor was put back.
    MouseAt(60, 50);
    MouseUnlockCursor();
    Poll();
    EXPECT_EQ(Live().mouse_locked, 0);
    ASSERT_TRUE(plat::GetCursorClientPosition(Window(), &x, &y));
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 50);
}

TEST_F(InputDriversTest, ClickBetweenPollsShowsDownThenUp) {
    Read("left_hold {\n+ mouse LeftBtn\n}\nleft_click {\n+ mouse LeftBtn\n}\n");
    MouseForwardMessages(Window(), plat::WM_LBUTTONDOWN, 0, Point(10, 10));
    MouseForwardMessages(Window(), plat::WM_LBUTTONUP, 0, Point(10, 10));
    Poll();
    EXPECT_EQ(Live().left_hold, 1);
    EXPECT_EQ(Live().left_click, 1);
    Poll();
    EXPECT_EQ(Live().left_hold, 0);
    EXPECT_EQ(Live().left_click, 0);
    // Each poll changed a button control, so each queued one snapshot.
    EXPECT_EQ(InputQueuedCount(), 2);
}

TEST_F(InputDriversTest, OnePixelBackBufferReadsWithoutDividingByZero) {
    // With one pixel, width - 1 is 0. The sizes are static, and SetUp returns them to 101 for the
    // next test.
    s_width = s_height = 1;
    Read("cursor_x {\n+ mouse HorizPos\n}\n");
    MouseAt(0, 0);
    Poll();
    EXPECT_EQ(Live().cursor_x, 0);
}

}  // namespace
