// The message queue of the main thread, with PeekMessage semantics over SDL
// events: window close, activation and focus, size, paint, keys (with
// Windows virtual-key codes, set-1 scan codes and the event's modifiers, see
// PlatInput.h), characters, mouse buttons, moves and wheel.
// Messages posted by the program, raise requests of a second copy
// (PlatWindow.h) and the termination signals SIGINT and SIGTERM (each
// delivered as WM_CLOSE to the program's window) join the same queue.
// Threads: PeekMessage, DispatchMessage and the SDL side run on the main
// thread; PostMessage may be called from any thread; the signal handler only
// sets a flag.
#pragma once

#include <cstdint>

#include "platform/PlatWindow.h"

namespace plat {

enum : uint32_t {
    WM_NULL = 0x0000,
    WM_DESTROY = 0x0002,
    WM_SIZE = 0x0005,
    WM_ACTIVATE = 0x0006,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    WM_SYSCOMMAND = 0x0112,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_RBUTTONDBLCLK = 0x0206,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MBUTTONDBLCLK = 0x0209,
    WM_MOUSEWHEEL = 0x020A,
    WM_USER = 0x0400,
};

// PeekMessage flags. PM_NOYIELD is accepted and has no effect: nothing here
// yields to other threads.
enum : uint32_t { PM_NOREMOVE = 0, PM_REMOVE = 1, PM_NOYIELD = 2 };
// WM_ACTIVATE states (low word of wParam).
enum : uint32_t { WA_INACTIVE = 0, WA_ACTIVE = 1 };
// WM_SIZE kinds (wParam).
enum : uint32_t { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };
// WM_SYSCOMMAND commands (wParam).
enum : uint32_t { SC_RESTORE = 0xF120 };
// Mouse button state in wParam of the mouse messages.
enum : uint32_t {
    MK_LBUTTON = 0x01,
    MK_RBUTTON = 0x02,
    MK_SHIFT = 0x04,
    MK_CONTROL = 0x08,
    MK_MBUTTON = 0x10
};
constexpr int kWheelDelta = 120;

struct Msg {
    WindowHandle hwnd = nullptr;  // null: a message to the thread
    uint32_t message = WM_NULL;
    uint64_t wParam = 0;
    int64_t lParam = 0;
    uint32_t time = 0;  // tick count when queued
};

// The first queued message for filter (null: any window and the thread)
// whose number lies in [first, last] (0, 0: any). False when none; with
// PM_REMOVE the message is taken off the queue. Never waits.
bool PeekMessage(Msg& out, WindowHandle filter, uint32_t first, uint32_t last, uint32_t flags);
// Appends a message to the queue; any thread.
void PostMessage(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
// WM_QUIT to the thread with the exit code in wParam.
void PostQuitMessage(int exitCode);
// WM_KEYDOWN of Return, Backspace, Tab and Escape posts their WM_CHAR (the
// other characters come from text input); nothing else.
void TranslateMessage(const Msg& msg);
// Calls the window's procedure (DefWindowProc without one); a thread
// message goes to the thread procedure when one is set.
intptr_t DispatchMessage(const Msg& msg);
// WM_PAINT repaints, WM_SYSCOMMAND / SC_RESTORE restores and raises,
// WM_CLOSE destroys the window; the rest is ignored.
intptr_t DefWindowProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
// The procedure for messages posted to no window.
void SetThreadMessageProc(WindowProc proc);

// SIGINT and SIGTERM queue WM_CLOSE for the first open window (or the
// thread) instead of ending the process.
void InstallTerminationSignals();
void RemoveTerminationSignals();

// A look at every SDL event before the message layer translates it (the
// in-game dialogs feed their own interface with it). The filter gets the
// SDL_Event; it answers SDL_EVENT_PASS to let the event be translated as
// usual, SDL_EVENT_TAKEN to keep it from the queue, SDL_EVENT_TAKEN_STOP to
// keep it and leave the rest of SDL's queue for the next pump.
enum SdlEventVerdict { SDL_EVENT_PASS = 0, SDL_EVENT_TAKEN = 1, SDL_EVENT_TAKEN_STOP = 2 };
using SdlEventFilter = SdlEventVerdict (*)(const void* sdlEvent, void* context);
// Null removes it. Only one filter at a time: the previous one is returned.
SdlEventFilter SetSdlEventFilter(SdlEventFilter filter, void* context, void** previousContext = nullptr);
// Reads SDL's queue (through the filter) into the message queue, without
// taking any message off it.
void PumpSdlEvents();

// Messages waiting in the queue (not counting SDL events not yet read).
int GetQueuedMessageCount();
// Empties the queue (tests).
void ClearMessageQueue();

}  // namespace plat
