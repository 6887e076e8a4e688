// The game pad through a virtual SDL pad: calibration of an off-centre rest,
// the D-pad, one-frame presses, rumble switches and the button table.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>

#include "support/VirtualPad.h"
#include "ui/LController.h"

namespace {

// Attaches a virtual SDL pad and keeps its own joystick handle, through which the tests move axes
// and press buttons. The controller module opens the pad separately and is looked at only through
// its public functions.
class LControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        m_index = AttachVirtualGamePad();
        ASSERT_GE(m_index, 0) << SDL_GetError();
        m_joystick = SDL_JoystickOpen(m_index);
        ASSERT_NE(m_joystick, nullptr);
        // Off-centre rest of the left stick.
        Axis(SDL_CONTROLLER_AXIS_LEFTX, 3277);
        // Both axes must be off centre before CalibrateController runs, because that position is
        // what it takes as the stick's rest. 3277 of 32767 is about 10 percent.
        Axis(SDL_CONTROLLER_AXIS_LEFTY, -3277);
        ASSERT_TRUE(OpenControllers(nullptr));
        CalibrateController();
    }
    // The module lets go of the pad before the pad itself is removed. The rumble switches and
    // controller state are global, so they are put back for the next test. The handle is null when
    // a test has already closed it.
    void TearDown() override {
        CloseController();
        ResetControllerState();
        ControllerEnableRumble(true);
        g_bDisableRumble = 0;
        if (m_joystick) SDL_JoystickClose(m_joystick);
        SDL_JoystickDetachVirtual(m_index);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    // A value set here shows in the controller state only after a following UpdateController.
    void Axis(int axis, int16_t v) { SDL_JoystickSetVirtualAxis(m_joystick, axis, v); }
    void Button(int button, bool down) { SDL_JoystickSetVirtualButton(m_joystick, button, down ? 1 : 0); }

    int m_index = -1;
    SDL_Joystick* m_joystick = nullptr;
};

TEST_F(LControllerTest, OffCentreRestReadsZero) {
    UpdateController();
    ControllerState s;
    ControllerGetState(s);
    EXPECT_FLOAT_EQ(s.leftX, 0.0f);
    EXPECT_FLOAT_EQ(s.leftY, 0.0f);
    Axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    UpdateController();
    ControllerGetState(s);
    // In percent, the rest is 10 on each axis, so its length is sqrt(200), about 14.14. A full
    // push is 100 - 10 = 90 away from rest, and dividing by 100 + 14.14 gives about 0.789, which
    // keeps the result from passing 1.
    EXPECT_NEAR(s.leftX, 90.0f / (std::sqrt(200.0f) + 100.0f), 1e-4f);
    EXPECT_LE(s.leftX, 1.0f);
}

TEST_F(LControllerTest, DpadUpPressesForOneFrameDiagonalReadsZero) {
    // This update with nothing held sets the state the next one is compared with, so the press
    // shows as a change.
    UpdateController();
    Button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    UpdateController();
    EXPECT_TRUE(ControllerMaskPressed(1));
    EXPECT_TRUE(ControllerMaskIsDown(1));
    // Nothing changed since the last update: the press is over after one frame, but the button
    // still counts as down.
    UpdateController();
    EXPECT_FALSE(ControllerMaskPressed(1));
    EXPECT_TRUE(ControllerMaskIsDown(1));
    // Up is still held, yet with Right added the pad reads 0, so mask 1 is reported as released
    // although no button was let go.
    Button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    UpdateController();
    ControllerState s;
    ControllerGetState(s);
    EXPECT_EQ(s.dpad, 0);
    EXPECT_TRUE(ControllerMaskReleased(1));
}

TEST_F(LControllerTest, DeviceButtonsDriveTheDefaultTable) {
    UpdateController();
    Button(SDL_CONTROLLER_BUTTON_START, true);
    Button(SDL_CONTROLLER_BUTTON_A, true);
    UpdateController();
    EXPECT_TRUE(ControllerButtonPressed(PAD_START));
    EXPECT_TRUE(ControllerButtonPressed(PAD_A));
    EXPECT_FALSE(ControllerButtonPressed(PAD_B));
    // A trigger is reported as a whole number, with 100 for a full pull.
    Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    UpdateController();
    ControllerState s;
    ControllerGetState(s);
    EXPECT_EQ(s.leftTrigger, 100);
    EXPECT_EQ(s.rightTrigger, 0);
}

TEST_F(LControllerTest, StartNineRemapsAndReplacesTheEntry) {
    ASSERT_EQ(ControllerButtonMapping(9), PAD_RIGHT_THUMB);
    // Start="9" takes over device button 9, which belonged to the right thumb. A="16" does not
    // disturb entry 0, which still gives PAD_A.
    ReadControllerConfigText(
        "<ControllerConfig><Button Start=\"9\"/><Button A=\"16\"/><Other/>"
        "<Joystick config=\"0\"/></ControllerConfig>");
    EXPECT_EQ(ControllerButtonMapping(9), PAD_START);
    EXPECT_EQ(ControllerButtonMapping(0), PAD_A);
    UpdateController();
    Button(SDL_CONTROLLER_BUTTON_RIGHTSTICK, true);  // device button 9
    UpdateController();
    EXPECT_TRUE(ControllerButtonPressed(PAD_START));
    // Besides checking the fallback, this keeps the remapped table from reaching later tests.
    ReadControllerConfig("no-such-file.xml");  // back to the default table
    EXPECT_EQ(ControllerButtonMapping(9), PAD_RIGHT_THUMB);
}

TEST_F(LControllerTest, RumbleIsStoredUnlessSwitchedOff) {
    ControllerSetRumble(0.5f, 0.25f);
    float low = 0, high = 0;
    ControllerGetRumble(&low, &high);
    EXPECT_FLOAT_EQ(low, 0.5f);
    EXPECT_FLOAT_EQ(high, 0.25f);
    // There are two separate switches, and either one is enough to make the stored strength 0
    // instead of the value asked for. The first is turned back on below before the second is
    // tried, so each is checked alone.
    ControllerEnableRumble(false);
    ControllerSetRumble(1.0f, 1.0f);
    ControllerGetRumble(&low, &high);
    EXPECT_FLOAT_EQ(low, 0.0f);
    ControllerEnableRumble(true);
    g_bDisableRumble = 1;
    ControllerSetRumble(1.0f, 1.0f);
    ControllerGetRumble(&low, &high);
    EXPECT_FLOAT_EQ(high, 0.0f);
}

TEST_F(LControllerTest, AnUnpluggedPadAnswersZero) {
    Button(SDL_CONTROLLER_BUTTON_A, true);
    UpdateController();
    EXPECT_EQ(ControllerButtonState(PAD_A), 1);
    SDL_JoystickClose(m_joystick);
    // Cleared so that TearDown does not close the same handle twice.
    m_joystick = nullptr;
    SDL_JoystickDetachVirtual(m_index);
    // The vanished pad reads as all buttons up, and the change from 1 to 0 is reported as an
    // ordinary release, so code waiting for the release still gets it.
    UpdateController();
    EXPECT_EQ(ControllerButtonState(PAD_A), 0);
    EXPECT_TRUE(ControllerButtonReleased(PAD_A));
}

}  // namespace
