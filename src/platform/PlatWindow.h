// Windows over SDL2 and the single-instance check.
//
// Video starts on first use. Without a display (no DISPLAY or
// WAYLAND_DISPLAY and no SDL_VIDEODRIVER such as "offscreen") video is
// unavailable: windows are not made and callers go on without them. SDL's
// own SIGINT/SIGTERM handlers are switched off; the message layer has its own
// (PlatMessages.h).
//
// Single instance: an advisory lock file in $XDG_RUNTIME_DIR (else the
// settings folder) marks the running copy; a second copy finds it locked and
// asks the first, through a unix socket beside the lock, to restore and raise
// its window. The first copy reads such requests in its message pump and
// receives them as WM_SYSCOMMAND / SC_RESTORE for the window with the title
// it named.
// Threads: main thread only.
#pragma once

#include <cstdint>

namespace plat {

struct Window;
using WindowHandle = Window*;

// What a window's messages are handed to (DispatchMessage).
using WindowProc = intptr_t (*)(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);

// True when windows can be made; starts video on the first call.
bool VideoAvailable();
// Ends video (after every window is destroyed).
void VideoShutdown();

// A borderless window of width x height centred in the usable screen area
// ((screen - width) / 2, integer division), its background the given bitmap
// file tiled like a pattern brush (a black background when the file can't be
// read). Shown and painted at once. Null without video.
WindowHandle CreatePopupWindow(const char* className, const char* title, int width, int height,
                               const char* bitmapPath);
void DestroyWindow(WindowHandle window);
// True while the handle names an open window.
bool IsWindow(WindowHandle window);
// A window of this process by class and title (null matches any); null when none.
WindowHandle FindWindow(const char* className, const char* title);
const char* GetWindowTitle(WindowHandle window);
const char* GetWindowClassName(WindowHandle window);
void SetWindowProc(WindowHandle window, WindowProc proc);
WindowProc GetWindowProc(WindowHandle window);
// Repaints the background.
void PaintWindow(WindowHandle window);
// Un-minimises, shows and raises the window.
void RestoreWindow(WindowHandle window);
// True when the window has the input focus.
bool IsForegroundWindow(WindowHandle window);
// Raises the window and asks for the focus; true when the request was made.
bool SetForegroundWindow(WindowHandle window);
// The window made from an SDL window id; null when it is none of ours.
WindowHandle WindowFromSdlId(uint32_t id);
// The first window still open, for messages addressed to the program.
WindowHandle GetFirstWindow();
// Number of open windows.
int GetWindowCount();

// Single-instance check. The first call takes the lock; later calls only ask
// whether it is still held by another copy. True when another copy runs: it
// has then been asked to raise its window. windowTitle is the title of the
// window this copy restores when a later copy asks.
bool OtherInstanceRunning(const char* windowTitle);
// Lets go of the lock and removes the socket (end of the run).
void ReleaseInstanceLock();
// For the message pump: every pending raise request, each as a call of
// onRaise with the window to raise (null when no window has the title).
void PollInstanceRequests(void (*onRaise)(WindowHandle window, void* context), void* context);
// Folder of the lock file and the socket.
bool GetInstanceFolder(char* out, int size);

}  // namespace plat
