// One game pad, read once a frame by the frame itself (not through the key
// maps or the sampling thread), shown as four controller states with sticks,
// logical buttons, triggers and a D-pad, plus rumble strengths that are only
// stored and reported. "ControllerConfig.xml" remaps the device buttons.
// Threads: main thread.
#pragma once

#include <cstdint>

struct ControllerState {
    float leftX = 0.0f, leftY = 0.0f;
    float rightX = 0.0f, rightY = 0.0f;
    uint8_t buttons[16] = {};
    int32_t leftTrigger = 0;
    int32_t rightTrigger = 0;
    int32_t dpad = 0;  // 1 up, 2 down, 4 left, 8 right
};

// Logical buttons.
enum : int32_t {
    PAD_START = 4,
    PAD_BACK = 5,
    PAD_LEFT_THUMB = 6,
    PAD_RIGHT_THUMB = 7,
    PAD_LEFT_SHOULDER = 8,
    PAD_RIGHT_SHOULDER = 9,
    PAD_A = 12,
    PAD_B = 13,
    PAD_X = 14,
    PAD_Y = 15
};

extern int g_bDisableRumble;

bool OpenControllers(void* window);
void CalibrateController();
void UpdateController();
void CloseController();
void ResetControllerState();
// Reads the configuration file from the data file system.
void ReadControllerConfig(const char* fileName);
// The same from a text (tests).
void ReadControllerConfigText(const char* text);
// The logical button a device button drives.
int32_t ControllerButtonMapping(int32_t deviceButton);
int32_t ControllerJoystickConfig();

uint8_t ControllerButtonState(int32_t n);
bool ControllerButtonPressed(int32_t n);
bool ControllerButtonReleased(int32_t n);
void ControllerGetState(ControllerState& out);
void ControllerGetPreviousState(ControllerState& out);
bool ControllerMaskIsDown(int32_t m);
bool ControllerMaskPressed(int32_t m);
bool ControllerMaskReleased(int32_t m);
bool ControllerMaskExactPressed(int32_t m);
bool ControllerMaskExactReleased(int32_t m);

void SetControllerRumble(int32_t controller, float low, float high);
void ControllerSetRumble(float low, float high);
void ControllerGetRumble(float* low, float* high);
void ControllerEnableRumble(bool enabled);
