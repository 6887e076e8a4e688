// The input side of the platform: PC set-1 scan codes of SDL's keys, the
// layout character of a key, the cursor as the window's events carry it
// (SDL's own mouse state does not follow pushed events), cursor warps and
// relative mode asked from any thread and done by the message pump, the
// cursor clip as a window grab, mouse capture, the per-frame mouse motion,
// and the game pad (SDL_GameController) shown as a joystick state.
// Threads: the requests and the cursor queries may come from any thread; the
// pump, the clip, the capture and the pad calls run on the main thread.
#pragma once

#include <cstdint>

#include "platform/PlatWindow.h"

namespace plat {

// Modifier state of the key event, above the virtual key in wParam of the key
// messages.
constexpr uint64_t KEYMOD_CONTROL = uint64_t(1) << 32;
constexpr uint64_t KEYMOD_SHIFT = uint64_t(1) << 33;
constexpr uint64_t KEYMOD_ALT = uint64_t(1) << 34;
constexpr uint64_t KEYMOD_CAPS = uint64_t(1) << 35;

// The set-1 scan code of an SDL scancode, with 0x100 for an extended key; 0
// for a key without one.
uint32_t ScanCodeOfSdl(int sdlScancode);
// The SDL scancode of a set-1 scan code (0x100 extended); 0 for none.
int SdlScancodeOfScanCode(uint32_t scanCode);
// The character the current keyboard layout gives the key, in lower case; 0
// when it gives none of 1 .. 255.
uint32_t LayoutCharacter(uint32_t scanCode);

// The message layer keeps the cursor from the events it translates.
void NoteCursorPosition(WindowHandle window, int x, int y);
// The last cursor position in the window's client pixels; false before any.
bool GetCursorClientPosition(WindowHandle window, int* x, int* y);
// Moves the cursor: the tracked position changes at once; the pump warps.
void WarpCursor(WindowHandle window, int x, int y);
// Relative mouse mode on or off, done by the pump.
void SetRelativeMouse(bool on);
// Grabs the window (the cursor stays inside while it has the focus); null
// removes the grab.
void ClipCursorToWindow(WindowHandle window);
// SDL_CaptureMouse; main thread.
void CaptureMouse(bool on);
// The system's own pointer over the window shown or hidden (a drawn cursor
// takes its place); main thread.
void ShowSystemCursor(bool on);
// Mouse motion and wheel steps since the last call (the events' relative
// motion).
void NoteMouseMotion(int dx, int dy, int wheel);
void TakeMouseMotion(int* dx, int* dy, int* wheel);
// Done by the pump: the warps and the relative-mode change asked for.
void ApplyInputRequests();

// The pad as a joystick state: X/Y left stick, RX/RY right, Z = left minus
// right trigger, all -100 .. 100; POV in hundredths of degrees (0xFFFF
// centred); device buttons 0-10 = A, B, X, Y, LB, RB, Back, Start, LS, RS,
// Guide (high bit set while down).
struct JoystickState {
    int32_t x = 0, y = 0, z = 0, rx = 0, ry = 0, rz = 0;
    uint32_t pov = 0xFFFF;
    uint8_t buttons[16] = {};
};
// Opens the game-controller layer and keeps the last attached pad. False when
// none is attached.
bool OpenGamePad();
// True while a pad is open and attached.
bool GamePadAttached();
// Reads the pad; false when none is open or it is unplugged.
bool ReadGamePad(JoystickState& out);
void CloseGamePad();
// The message pump saw a pad attached (SDL_CONTROLLERDEVICEADDED) or the
// open one removed; the input layer takes the arrival once a frame.
void NoteGamePadAdded();
void NoteGamePadRemoved(int32_t instanceId);
// True once after a pad arrived since the last call.
bool TakeGamePadArrival();
// The pad's motors at low and high strength (0 .. 1 each), where it has
// them; false without a pad or motors.
bool RumbleGamePad(float low, float high);

}  // namespace plat
