/*
 * Keeps one record of the mouse, with position, wheel total and the values of the frame before,
 * and refreshes it from accumulated motion in UpdateMouse. OpenMouseDevice must succeed before
 * GrabMouse can. While grabbed, the position is the running sum of motion; otherwise it is read
 * from the system cursor. UpdateMouse also confines the cursor to the window while that window is
 * in the foreground and g_ConstrainCursor is set.
 */
#include "ui/LMouse.h"

#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "platform/PlatInput.h"
#include "platform/PlatMessages.h"
#include "platform/PlatWindow.h"
#include "ui/InputControls.h"

LCONFIG_DEFINE_INT(g_ConstrainCursor, 1, false);

namespace {

struct DeviceMouse {
    bool exists = false;
    plat::WindowHandle window = nullptr;
    bool grabbed = false;
    // The clip state last passed to the platform, so that UpdateMouse calls it only on a change.
    bool clipped = false;
    int32_t x = 0, y = 0;
    int32_t prevX = 0, prevY = 0;
    // A running total that is not reset when the device is reopened; a frame's wheel motion is
    // wheel minus prevWheel.
    int32_t wheel = 0;
    int32_t prevWheel = 0;
    bool notInitializedLogged = false;
};
DeviceMouse s_mouse;

// Works on local copies so that a failed query leaves the caller's position as it was.
void CursorInClient(int32_t* x, int32_t* y) {
    int cx = *x, cy = *y;
    if (plat::GetCursorClientPosition(s_mouse.window, &cx, &cy)) {
        *x = cx;
        *y = cy;
    }
}

}  // namespace

// Window, position and wheel total stay, so the getters go on returning the last values.
void ReleaseMouseDevice() {
    plat::ClipCursorToWindow(nullptr);
    plat::SetRelativeMouse(false);
    s_mouse.clipped = false;
    s_mouse.exists = false;
    s_mouse.grabbed = false;
}

// The window must really be a plat::WindowHandle, since the cast cannot check it. Opening does not
// grab: that takes a separate GrabMouse call.
bool OpenMouseDevice(void* window) {
    if (s_mouse.exists) ReleaseMouseDevice();
    s_mouse.window = static_cast<plat::WindowHandle>(window);
    if (!plat::IsWindow(s_mouse.window)) {
        LLOG(LOG_INPUT, LOG_WARN, "Unable to initialize DirectInput mouse device.\n");
        return false;
    }
    s_mouse.exists = true;
    s_mouse.notInitializedLogged = false;
    // Motion from before the device is not this device's.
    plat::TakeMouseMotion(nullptr, nullptr, nullptr);
    return true;
}

bool GrabMouse() {
    if (s_mouse.grabbed) return true;
    if (!s_mouse.exists) {
        LLOG(LOG_INPUT, LOG_WARN, "GrabMouse: Unable to acquire DirectInput mouse device.\n");
        return false;
    }
    // Grabbed motion is added as deltas, so the sum needs the real cursor position as its starting
    // point. A repeated call returns earlier and does not read it again.
    CursorInClient(&s_mouse.x, &s_mouse.y);
    s_mouse.grabbed = true;
    return true;
}

void UpdateMouse() {
    // The device's window may be gone (the program closed and opened again).
    const bool clip =
        g_ConstrainCursor != 0 && plat::IsWindow(s_mouse.window) && plat::IsForegroundWindow(s_mouse.window);
    if (clip != s_mouse.clipped) {
        plat::ClipCursorToWindow(clip ? s_mouse.window : nullptr);
        s_mouse.clipped = clip;
    }
    // Copied before the device check, so that without a device the difference between the two
    // positions falls to 0 instead of repeating the last motion.
    s_mouse.prevX = s_mouse.x;
    s_mouse.prevY = s_mouse.y;
    s_mouse.prevWheel = s_mouse.wheel;
    if (!s_mouse.exists) {
        // Once, not every frame.
        if (!s_mouse.notInitializedLogged) LLOG(LOG_INPUT, LOG_WARN, "DirectInput not initialized.\n");
        s_mouse.notInitializedLogged = true;
        return;
    }
    int dx = 0, dy = 0, dz = 0;
    plat::TakeMouseMotion(&dx, &dy, &dz);
    if (dx || dy) {
        // The grabbed sum is not limited to the client area: an x of 100 with a dx of -130 becomes
        // -30. When not grabbed, the deltas only signal that the cursor should be read again.
        if (s_mouse.grabbed) {
            s_mouse.x += dx;
            s_mouse.y += dy;
        } else {
            CursorInClient(&s_mouse.x, &s_mouse.y);
        }
    }
    // Wheel steps in the device's units.
    s_mouse.wheel += dz * plat::kWheelDelta;
}

// The previous position is not changed, so until the next UpdateMouse the jump shows as motion.
void SetMousePosition(int32_t x, int32_t y) {
    plat::WarpCursor(s_mouse.window, x, y);
    s_mouse.x = x;
    s_mouse.y = y;
}

// Either pointer may be null when only one coordinate is wanted.
void GetMousePosition(int32_t* x, int32_t* y) {
    if (x) *x = s_mouse.x;
    if (y) *y = s_mouse.y;
}

void GetMousePreviousPosition(int32_t* x, int32_t* y) {
    if (x) *x = s_mouse.prevX;
    if (y) *y = s_mouse.prevY;
}

int32_t GetMouseWheelTotal() { return s_mouse.wheel; }
int32_t GetMousePreviousWheelTotal() { return s_mouse.prevWheel; }
bool MouseDeviceExists() { return s_mouse.exists; }
