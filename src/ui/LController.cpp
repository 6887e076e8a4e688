/*
 * Turns one physical game pad into current and previous snapshots and answers button and D-pad
 * questions by comparing the two. OpenControllers opens the pad and loads the button table, then
 * UpdateController, run once a frame, shifts the snapshots and fills four identical slots, while
 * the query functions look at slot 0. Stick values are measured from a rest position that
 * CalibrateController captures at the first successful read. Rumble strengths are stored per slot,
 * and those of slot 0 are also sent to the motors.
 */
#include "ui/LController.h"

#include <cmath>
#include <cstring>

#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "core/LXML.h"
#include "platform/PlatInput.h"
#include "ui/InputControls.h"

LCONFIG_DEFINE_INT(g_bDisableRumble, 0, false);

namespace {

constexpr int kControllers = 4;
constexpr int kReacquireTries = 3;

ControllerState s_current[kControllers];
ControllerState s_previous[kControllers];
// Strengths last accepted for each slot, low then high. s_sentRumble below is separate because it
// tracks what the hardware was told.
float s_rumble[kControllers][2];
// What the pad's motors were last told (-1: nothing yet).
float s_sentRumble[2] = {-1.0f, -1.0f};
bool s_rumbleEnabled = true;
// Raw axis readings at calibration, which count as stick position 0.
float s_restLeftX = 0.0f, s_restLeftY = 0.0f, s_restRightX = 0.0f, s_restRightY = 0.0f;
bool s_calibrated = false;
bool s_open = false;
// ReadControllerConfig restores the button table but not this value, so it survives a file without
// a Joystick element.
int32_t s_joystickConfig = 0;

// Index is the device button, value the logical one: device button 0 drives 12 (PAD_A) and device
// button 7 drives 4 (PAD_START). Entries 10 to 15 point at logical 0, which has no PAD_ name.
const int32_t kDefaultTable[16] = {12, 13, 14, 15, 8, 9, 5, 4, 6, 7, 0, 0, 0, 0, 0, 0};
int32_t s_buttonTable[16] = {12, 13, 14, 15, 8, 9, 5, 4, 6, 7, 0, 0, 0, 0, 0, 0};

void RightAxes(const plat::JoystickState& j, int32_t* x, int32_t* y) {
    // Configuration 2 reads the right stick from Z and the Z rotation.
    *x = s_joystickConfig == 2 ? j.z : j.rx;
    *y = s_joystickConfig == 2 ? j.rz : j.ry;
}

// Scales by the length of the rest vector. With a rest of (300, 400) the length is 500 and the
// divisor 600, so an x axis of 900 gives (900 - 300) / 600 = 1. The added 100 keeps the divisor
// above zero for a pad that rests at (0, 0). The result is not clamped.
float StickValue(int32_t axis, float rest, float restLength) {
    return (static_cast<float>(axis) - rest) / (restLength + 100.0f);
}

}  // namespace

// Clears both snapshots together so that no press or release edge is left over. The motors are not
// told anything, and s_sentRumble keeps its values.
void ResetControllerState() {
    for (int c = 0; c < kControllers; ++c) s_current[c] = s_previous[c] = ControllerState{};
    std::memset(s_rumble, 0, sizeof(s_rumble));
}

// The argument is ignored. A false result is not final, since UpdateController opens a pad that
// arrives later.
bool OpenControllers(void*) {
    ResetControllerState();
    s_open = plat::OpenGamePad();
    if (!s_open) return false;
    ReadControllerConfig("ControllerConfig.xml");
    return true;
}

// Whatever position the sticks have now becomes their zero, so they should be at rest. The right
// stick goes through RightAxes, which means the configuration must be read first. If the read
// fails, the earlier rest values stay.
void CalibrateController() {
    plat::JoystickState j;
    if (!s_open || !plat::ReadGamePad(j)) return;
    int32_t rx = 0, ry = 0;
    RightAxes(j, &rx, &ry);
    s_restLeftX = static_cast<float>(j.x);
    s_restLeftY = static_cast<float>(j.y);
    s_restRightX = static_cast<float>(rx);
    s_restRightY = static_cast<float>(ry);
    s_calibrated = true;
}

// Call once a frame: a second call with unchanged input would make both snapshots equal and lose
// that frame's press and release edges.
void UpdateController() {
    // A pad attached while the game runs is opened (and calibrated at its
    // first read).
    if (plat::TakeGamePadArrival() && (!s_open || !plat::GamePadAttached())) {
        s_open = plat::OpenGamePad();
        if (s_open) {
            ReadControllerConfig("ControllerConfig.xml");
            s_calibrated = false;
            // No clamped strength equals -1, so the next SetControllerRumble for slot 0 reaches
            // the new pad even if the strengths are the same as before.
            s_sentRumble[0] = s_sentRumble[1] = -1.0f;
        }
    }
    if (!s_open) return;
    plat::JoystickState j;
    if (!plat::ReadGamePad(j)) {
        // A bounded number of tries to get it back; an unplugged pad reads 0.
        bool back = false;
        // When a try succeeds, this frame still ends without a reading: the snapshots stay as they
        // were and the next call reads the pad.
        for (int i = 0; i < kReacquireTries && !back; ++i) back = plat::OpenGamePad();
        if (!back) {
            for (int c = 0; c < kControllers; ++c) {
                s_previous[c] = s_current[c];
                s_current[c] = ControllerState{};
            }
            // Gone: nothing is held, and only a new arrival opens a pad.
            s_open = false;
        }
        return;
    }
    // If calibration fails, the flag stays false and the next frame tries again.
    if (!s_calibrated) CalibrateController();
    int32_t rx = 0, ry = 0;
    RightAxes(j, &rx, &ry);
    const float leftLength = std::sqrt(s_restLeftX * s_restLeftX + s_restLeftY * s_restLeftY);
    const float rightLength = std::sqrt(s_restRightX * s_restRightX + s_restRightY * s_restRightY);
    for (int c = 0; c < kControllers; ++c) {
        s_previous[c] = s_current[c];
        ControllerState& s = s_current[c];
        s.leftX = StickValue(j.x, s_restLeftX, leftLength);
        s.leftY = StickValue(j.y, s_restLeftY, leftLength);
        s.rightX = StickValue(rx, s_restRightX, rightLength);
        s.rightY = StickValue(ry, s_restRightY, rightLength);
        int32_t z = j.z;
        // The high bit of the device byte means held. Where several device buttons share a logical
        // one, the highest-numbered is written last and decides.
        for (int b = 0; b < 16; ++b) s.buttons[s_buttonTable[b]] = (j.buttons[b] & 0x80) ? 1 : 0;
        // Configuration 2 uses Z for the right stick, so device buttons 6 and 7 act as triggers.
        // Button 6 yields a leftTrigger of 100 and button 7 a rightTrigger of 100; with both held,
        // 7 wins.
        if (s_joystickConfig == 2) {
            if (j.buttons[6] & 0x80) z = 100;
            if (j.buttons[7] & 0x80) z = -100;
        }
        // The hat reports hundredths of a degree clockwise from up, so 9000 is right. One case is
        // taken at a time, so dpad holds at most one bit, and a diagonal such as 4500 reads 0.
        switch (j.pov) {
            case 0:
                s.dpad = 1;
                break;
            case 18000:
                s.dpad = 2;
                break;
            case 27000:
                s.dpad = 4;
                break;
            case 9000:
                s.dpad = 8;
                break;
            default:
                s.dpad = 0;
                break;
        }
        // Both triggers share one signed axis: a z of 60 gives left 60 and right 0, so the two are
        // not non-zero together.
        s.leftTrigger = z > 0 ? z : 0;
        s.rightTrigger = z < 0 ? -z : 0;
    }
}

// The snapshots are left alone; ResetControllerState clears them. Dropping the calibration makes
// the next pad measure its own rest position.
void CloseController() {
    plat::CloseGamePad();
    s_open = false;
    s_calibrated = false;
}

namespace {

void ApplyControllerConfig(const LXMLElement* root) {
    static const char* const kNames[10] = {
        "Start", "Back", "Left_thumb", "Right_thumb", "Left_trigger", "Right_trigger", "A", "B", "X", "Y"};
    // Pairs with kNames by index, so both arrays must change together. "Left_trigger" and
    // "Right_trigger" map to 8 and 9, the values named PAD_LEFT_SHOULDER and PAD_RIGHT_SHOULDER.
    static const int32_t kLogical[10] = {4, 5, 6, 7, 8, 9, 12, 13, 14, 15};
    for (const LXMLElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (std::strcmp(e->GetName(), "Button") == 0) {
            // Only the first attribute counts: its name is the logical button and its value the
            // device button. A Button element with A set to 3 makes device button 3 drive logical
            // 12, and device button 0 keeps its own entry.
            const LXMLAttribute* a = e->FirstAttribute();
            if (!a) continue;
            for (int i = 0; i < 10; ++i) {
                if (std::strcmp(a->GetName(), kNames[i]) != 0) continue;
                const int number = a->GetInt();
                if (number >= 0 && number < 16) s_buttonTable[number] = kLogical[i];
                break;
            }
        } else if (std::strcmp(e->GetName(), "Joystick") == 0) {
            s_joystickConfig = e->GetAttributeInt("config", s_joystickConfig);
        }
    }
}

}  // namespace

// Applies the text on top of the present table, without the return to defaults that
// ReadControllerConfig makes.
void ReadControllerConfigText(const char* text) {
    LXMLDocument doc;
    const LXMLElement* root = nullptr;
    if (text && doc.Parse(text)) root = doc.FirstChildElement();
    if (!root) {
        LLOG(LOG_INPUT, LOG_LOG, "Unable to load xml file %s\n", "ControllerConfig.xml");
        return;
    }
    ApplyControllerConfig(root);
}

void ReadControllerConfig(const char* fileName) {
    // Done before loading, so a missing or broken file leaves the default mapping and not that of
    // an earlier file.
    std::memcpy(s_buttonTable, kDefaultTable, sizeof(s_buttonTable));
    LXMLDocument doc(fileName);
    if (!doc.Load() || !doc.FirstChildElement()) {
        LLOG(LOG_INPUT, LOG_LOG, "Unable to load xml file %s\n", fileName);
        return;
    }
    ApplyControllerConfig(doc.FirstChildElement());
}

int32_t ControllerButtonMapping(int32_t deviceButton) {
    return deviceButton >= 0 && deviceButton < 16 ? s_buttonTable[deviceButton] : 0;
}

int32_t ControllerJoystickConfig() { return s_joystickConfig; }

uint8_t ControllerButtonState(int32_t n) { return n >= 0 && n < 16 ? s_current[0].buttons[n] : 0; }
// True only while the button is down in the current snapshot and up in the one before.
bool ControllerButtonPressed(int32_t n) {
    return n >= 0 && n < 16 && s_current[0].buttons[n] && !s_previous[0].buttons[n];
}
bool ControllerButtonReleased(int32_t n) {
    return n >= 0 && n < 16 && !s_current[0].buttons[n] && s_previous[0].buttons[n];
}
void ControllerGetState(ControllerState& out) { out = s_current[0]; }
void ControllerGetPreviousState(ControllerState& out) { out = s_previous[0]; }
bool ControllerMaskIsDown(int32_t m) { return (s_current[0].dpad & m) == m; }
// Needs all bits of m now and none of them before, whereas ControllerMaskReleased fires as soon as
// one bit of a fully held mask goes.
bool ControllerMaskPressed(int32_t m) {
    return (s_current[0].dpad & m) == m && (s_previous[0].dpad & m) == 0;
}
bool ControllerMaskReleased(int32_t m) {
    return (s_current[0].dpad & m) != m && (s_previous[0].dpad & m) == m;
}
// Compares the whole D-pad value, so an m of 0 detects the return to centre.
bool ControllerMaskExactPressed(int32_t m) { return s_current[0].dpad == m && s_previous[0].dpad != m; }
bool ControllerMaskExactReleased(int32_t m) { return s_previous[0].dpad == m && s_current[0].dpad != m; }

// An ignored call leaves the stored strengths unchanged. Slots 1 to 3 are stored but reach no
// motor.
void SetControllerRumble(int32_t controller, float low, float high) {
    if (g_bDisableRumble != 0 || !s_rumbleEnabled) return;
    if (controller < 0 || controller >= kControllers) return;
    // A strength above 1 is a full motor; one that is not a number none.
    low = std::isfinite(low) ? std::fmin(std::fmax(low, 0.0f), 1.0f) : 0.0f;
    // Infinity is not finite either, so it gives 0, while 1.5 gives 1.
    high = std::isfinite(high) ? std::fmin(std::fmax(high, 0.0f), 1.0f) : 0.0f;
    s_rumble[controller][0] = low;
    s_rumble[controller][1] = high;
    // The motors of pad 0 change only when the strengths do.
    if (controller == 0 && (low != s_sentRumble[0] || high != s_sentRumble[1])) {
        s_sentRumble[0] = low;
        s_sentRumble[1] = high;
        plat::RumbleGamePad(low, high);
    }
}

void ControllerSetRumble(float low, float high) { SetControllerRumble(0, low, high); }

void ControllerGetRumble(float* low, float* high) {
    if (low) *low = s_rumble[0][0];
    if (high) *high = s_rumble[0][1];
}

void ControllerEnableRumble(bool enabled) {
    // The stop must go out before the flag changes: with rumble already disabled,
    // SetControllerRumble would return early and the motors would keep their last strength.
    SetControllerRumble(0, 0.0f, 0.0f);
    s_rumbleEnabled = enabled;
}
