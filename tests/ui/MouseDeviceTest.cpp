// The mouse device after its window is gone: a program closed and opened
// again in one process updates the mouse before a new device exists.
#include <gtest/gtest.h>

#include "platform/PlatWindow.h"
#include "ui/LMouse.h"

namespace {

TEST(MouseDevice, AnUpdateAfterItsWindowIsDestroyedDoesNotTouchTheWindow) {
    if (!plat::VideoAvailable()) GTEST_SKIP() << "no video";
    plat::WindowHandle window = plat::CreatePopupWindow("MouseTest", "mouse", 64, 48, nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(OpenMouseDevice(window));
    UpdateMouse();
    ReleaseMouseDevice();
    plat::DestroyWindow(window);
    ASSERT_FALSE(plat::IsWindow(window));
    // The sanitizer build finds a read of the freed window here without the check.
    UpdateMouse();
}

}  // namespace
