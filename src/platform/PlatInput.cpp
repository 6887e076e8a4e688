/*
 * Turns SDL's keyboard, mouse and game controller state into the codes and numbers the program
 * reads, and carries cursor requests over to the thread that makes the SDL calls. Events store the
 * cursor position and the motion under s_lock, and readers take them out under the same lock.
 * WarpCursor and SetRelativeMouse record a request; ApplyInputRequests takes it later and passes
 * it to SDL. The pad is held in s_pad without a lock: OpenGamePad fills it, ReadGamePad polls it,
 * and CloseGamePad lets it go.
 */
#include "platform/PlatInput.h"

#include <SDL.h>

#include <atomic>
#include <mutex>

namespace plat {

SDL_Window* SdlWindowOf(WindowHandle window);

namespace {

// One row of the key table. No value occurs twice in either column, so a code turned one way and
// back gives the same key. A new row has to keep that, since both searches stop at the first
// match.
struct ScanPair {
    SDL_Scancode sdl;
    // The low byte is the code and 0x100 marks an extended key: left Ctrl is 0x1D and right Ctrl
    // 0x11D.
    uint16_t set1;
};

// One table both ways. Pause is 0x45 and Num Lock 0x45 extended, as the
// window system numbers them; Print Screen is the SysRq code, so that it
// has a key of its own.
const ScanPair kScanCodes[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},
    {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},
    {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},
    {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_PAUSE, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_PRINTSCREEN, 0x54},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_F13, 0x5B},
    {SDL_SCANCODE_F14, 0x5C},
    {SDL_SCANCODE_F15, 0x5D},
    {SDL_SCANCODE_KP_ENTER, 0x11C},
    {SDL_SCANCODE_RCTRL, 0x11D},
    {SDL_SCANCODE_KP_DIVIDE, 0x135},
    {SDL_SCANCODE_RALT, 0x138},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x145},
    {SDL_SCANCODE_HOME, 0x147},
    {SDL_SCANCODE_UP, 0x148},
    {SDL_SCANCODE_PAGEUP, 0x149},
    {SDL_SCANCODE_LEFT, 0x14B},
    {SDL_SCANCODE_RIGHT, 0x14D},
    {SDL_SCANCODE_END, 0x14F},
    {SDL_SCANCODE_DOWN, 0x150},
    {SDL_SCANCODE_PAGEDOWN, 0x151},
    {SDL_SCANCODE_INSERT, 0x152},
    {SDL_SCANCODE_DELETE, 0x153},
    {SDL_SCANCODE_LGUI, 0x15B},
    {SDL_SCANCODE_RGUI, 0x15C},
    {SDL_SCANCODE_APPLICATION, 0x15D},
};

// The motion sums below are under this lock as well; the pad further down is not.
std::mutex s_lock;  // the cursor and the requests
WindowHandle s_cursorWindow = nullptr;
int s_cursorX = 0, s_cursorY = 0;
bool s_haveCursor = false;
bool s_warpPending = false;
// Kept apart from s_cursorWindow and its position, because a mouse event may overwrite those
// between the request and the pump that carries it out.
WindowHandle s_warpWindow = nullptr;
int s_warpX = 0, s_warpY = 0;
int s_relativeRequest = -1;  // -1 none, 0 off, 1 on
int s_motionX = 0, s_motionY = 0, s_wheel = 0;

// Owned here and closed through CloseGamePad; null while no pad is open.
SDL_GameController* s_pad = nullptr;
// Set by the pump (main thread) and taken by the input layer (main thread).
bool s_padArrived = false;

// Scales a stick or trigger value to percent, rounding toward zero: 16384 gives 1638400 / 32767 =
// 50, and anything from -327 to 327 gives 0. The lowest value, -32768, comes out as -100 like its
// positive counterpart.
int32_t AxisPercent(Sint16 v) {
    int32_t p = static_cast<int32_t>(v) * 100 / 32767;
    return p < -100 ? -100 : p > 100 ? 100 : p;
}

}  // namespace

uint32_t ScanCodeOfSdl(int sdlScancode) {
    for (const ScanPair& p : kScanCodes)
        if (p.sdl == sdlScancode) return p.set1;
    // No row has the code 0, so 0 can stand for a key that is not in the table.
    return 0;
}

int SdlScancodeOfScanCode(uint32_t scanCode) {
    for (const ScanPair& p : kScanCodes)
        if (p.set1 == scanCode) return p.sdl;
    // 0 is SDL_SCANCODE_UNKNOWN, which LayoutCharacter relies on to stop early.
    return 0;
}

uint32_t LayoutCharacter(uint32_t scanCode) {
    const int sdl = SdlScancodeOfScanCode(scanCode);
    if (!sdl) return 0;
    const SDL_Keycode key = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(sdl));
    // SDL gives keys without a character, such as F1 or the arrows, key codes far above 255, so
    // they end here with 0.
    if (key <= 0 || key > 255) return 0;
    uint32_t c = static_cast<uint32_t>(key);
    // Folds A to Z alone: 'Q' (0x51) becomes 'q' (0x71). Accented letters above 127 pass as SDL
    // gives them.
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    return c;
}

void NoteCursorPosition(WindowHandle window, int x, int y) {
    std::lock_guard<std::mutex> lock(s_lock);
    s_cursorWindow = window;
    s_cursorX = x;
    s_cursorY = y;
    s_haveCursor = true;
}

bool GetCursorClientPosition(WindowHandle window, int* x, int* y) {
    std::lock_guard<std::mutex> lock(s_lock);
    // A null window on either side matches any other, so a caller without a window still gets the
    // last position. On false, x and y are left untouched.
    if (!s_haveCursor || (window && s_cursorWindow && window != s_cursorWindow)) return false;
    if (x) *x = s_cursorX;
    if (y) *y = s_cursorY;
    return true;
}

// Sets the tracked position and the request under one lock, so a reader sees the new place before
// the real pointer has moved. A second warp before the next pump replaces the first.
void WarpCursor(WindowHandle window, int x, int y) {
    std::lock_guard<std::mutex> lock(s_lock);
    s_cursorWindow = window;
    s_cursorX = x;
    s_cursorY = y;
    s_haveCursor = true;
    s_warpPending = true;
    s_warpWindow = window;
    s_warpX = x;
    s_warpY = y;
}

void SetRelativeMouse(bool on) {
    std::lock_guard<std::mutex> lock(s_lock);
    s_relativeRequest = on ? 1 : 0;
}

// Takes the requests and resets them in one locked step, so each is carried out once. The reset
// comes before the video check: a request taken while SDL's video part is down is dropped, not
// kept for later.
void ApplyInputRequests() {
    bool warp = false;
    WindowHandle window = nullptr;
    int x = 0, y = 0, relative = -1;
    {
        // The lock ends with this block, so no SDL call below runs while other threads wait for
        // it.
        std::lock_guard<std::mutex> lock(s_lock);
        warp = s_warpPending;
        window = s_warpWindow;
        x = s_warpX;
        y = s_warpY;
        relative = s_relativeRequest;
        s_warpPending = false;
        s_relativeRequest = -1;
    }
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    if (warp) {
        if (SDL_Window* w = SdlWindowOf(window)) SDL_WarpMouseInWindow(w, x, y);
    }
    if (relative >= 0) SDL_SetRelativeMouseMode(relative ? SDL_TRUE : SDL_FALSE);
}

// Remembers the one window it has grabbed, so that a grab moving to another window, or to null,
// first frees the old one.
void ClipCursorToWindow(WindowHandle window) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    static SDL_Window* s_grabbed = nullptr;
    SDL_Window* w = SdlWindowOf(window);
    if (s_grabbed && s_grabbed != w) SDL_SetWindowGrab(s_grabbed, SDL_FALSE);
    s_grabbed = nullptr;
    // A window without the input focus is not grabbed; it takes another call once the focus is
    // there.
    if (w && (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS)) {
        SDL_SetWindowGrab(w, SDL_TRUE);
        s_grabbed = w;
    }
}

void CaptureMouse(bool on) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE);
}

void ShowSystemCursor(bool on) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(on ? SDL_ENABLE : SDL_DISABLE);
}

void NoteMouseMotion(int dx, int dy, int wheel) {
    std::lock_guard<std::mutex> lock(s_lock);
    s_motionX += dx;
    s_motionY += dy;
    s_wheel += wheel;
}

// Hands out the sums and starts them again at zero: motions of 3 and -1 since the last call are
// read as 2. The sums are cleared even where the caller passes null for one of them.
void TakeMouseMotion(int* dx, int* dy, int* wheel) {
    std::lock_guard<std::mutex> lock(s_lock);
    if (dx) *dx = s_motionX;
    if (dy) *dy = s_motionY;
    if (wheel) *wheel = s_wheel;
    s_motionX = s_motionY = s_wheel = 0;
}

// Drops the pad held so far and scans all devices again, so it can be called anew after an
// arrival.
bool OpenGamePad() {
    CloseGamePad();
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER) && SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        return false;
    // The last attached pad is kept.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (!SDL_IsGameController(i)) continue;
        SDL_GameController* pad = SDL_GameControllerOpen(i);
        if (!pad) continue;
        // Closes the pad found earlier in this scan before taking the next, so one handle at most
        // stays open.
        if (s_pad) SDL_GameControllerClose(s_pad);
        s_pad = pad;
    }
    return s_pad != nullptr;
}

bool GamePadAttached() { return s_pad && SDL_GameControllerGetAttached(s_pad); }

bool ReadGamePad(JoystickState& out) {
    // Reset before any return, so a caller that ignores false reads centred sticks and no buttons.
    out = JoystickState{};
    if (!s_pad) return false;
    // Asks SDL for fresh values first; the attached check and the reads below then see the same
    // state.
    SDL_GameControllerUpdate();
    if (!SDL_GameControllerGetAttached(s_pad)) return false;
    out.x = AxisPercent(SDL_GameControllerGetAxis(s_pad, SDL_CONTROLLER_AXIS_LEFTX));
    out.y = AxisPercent(SDL_GameControllerGetAxis(s_pad, SDL_CONTROLLER_AXIS_LEFTY));
    out.rx = AxisPercent(SDL_GameControllerGetAxis(s_pad, SDL_CONTROLLER_AXIS_RIGHTX));
    out.ry = AxisPercent(SDL_GameControllerGetAxis(s_pad, SDL_CONTROLLER_AXIS_RIGHTY));
    const int32_t left = AxisPercent(SDL_GameControllerGetAxis(s_pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    const int32_t right = AxisPercent(SDL_GameControllerGetAxis(s_pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    // Each trigger runs from 0 to 100, so both share one axis: left full and right half gives 100
    // - 50 = 50, and both pressed equally give 0.
    out.z = left - right;
    if (out.z < -100) out.z = -100;
    if (out.z > 100) out.z = 100;
    const bool up = SDL_GameControllerGetButton(s_pad, SDL_CONTROLLER_BUTTON_DPAD_UP);
    const bool down = SDL_GameControllerGetButton(s_pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    const bool leftPad = SDL_GameControllerGetButton(s_pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    const bool rightPad = SDL_GameControllerGetButton(s_pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    // Opposite directions held together cancel out. The two differences, each -1, 0 or 1, pick the
    // table cell after adding 1: up and right give row 0, column 2, which is 4500.
    const int dy = (down ? 1 : 0) - (up ? 1 : 0);
    const int dx = (rightPad ? 1 : 0) - (leftPad ? 1 : 0);
    // Hundredths of degrees clockwise from up.
    static const uint32_t kPov[3][3] = {{31500, 0, 4500}, {27000, 0xFFFF, 9000}, {22500, 18000, 13500}};
    out.pov = kPov[dy + 1][dx + 1];
    static const SDL_GameControllerButton kButtons[11] = {SDL_CONTROLLER_BUTTON_A,
                                                          SDL_CONTROLLER_BUTTON_B,
                                                          SDL_CONTROLLER_BUTTON_X,
                                                          SDL_CONTROLLER_BUTTON_Y,
                                                          SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
                                                          SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
                                                          SDL_CONTROLLER_BUTTON_BACK,
                                                          SDL_CONTROLLER_BUTTON_START,
                                                          SDL_CONTROLLER_BUTTON_LEFTSTICK,
                                                          SDL_CONTROLLER_BUTTON_RIGHTSTICK,
                                                          SDL_CONTROLLER_BUTTON_GUIDE};
    // The order of kButtons is the button numbering callers see; entries 11 to 15 stay 0 from the
    // reset.
    for (int i = 0; i < 11; ++i) out.buttons[i] = SDL_GameControllerGetButton(s_pad, kButtons[i]) ? 0x80 : 0;
    return true;
}

void CloseGamePad() {
    if (s_pad) SDL_GameControllerClose(s_pad);
    s_pad = nullptr;
}

void NoteGamePadAdded() { s_padArrived = true; }

// Compares instance ids, as device indexes shift when pads come and go. The removal of a pad other
// than the open one changes nothing.
void NoteGamePadRemoved(int32_t instanceId) {
    if (!s_pad) return;
    SDL_Joystick* joystick = SDL_GameControllerGetJoystick(s_pad);
    // The open pad gone: dropped, so nothing of it reads as held.
    if (joystick && SDL_JoystickInstanceID(joystick) == instanceId) CloseGamePad();
}

// A flag and not a count: two pads arriving between calls are reported once.
bool TakeGamePadArrival() {
    const bool arrived = s_padArrived;
    s_padArrived = false;
    return arrived;
}

bool RumbleGamePad(float low, float high) {
    if (!s_pad || !SDL_GameControllerHasRumble(s_pad)) return false;
    const auto motor = [](float v) {
        // Written as a negated comparison so that NaN also counts as zero. Values of 1 and above
        // are capped before the cast, which would be undefined beyond the Uint16 range; 0.5 gives
        // 32767.
        if (!(v > 0.0f)) return Uint16(0);
        return v >= 1.0f ? Uint16(0xFFFF) : Uint16(v * 65535.0f);
    };
    // Held until the next change; a stop is a zero strength.
    constexpr Uint32 kHoldMs = 10000;
    return SDL_GameControllerRumble(s_pad, motor(low), motor(high), kHoldMs) == 0;
}

}  // namespace plat
