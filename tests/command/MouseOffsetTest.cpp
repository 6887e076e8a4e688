// The mouse layer's motion since the mouse update before, with a dead radius.
#include <gtest/gtest.h>

#include "command/InterfaceState.h"
#include "ui/LMouse.h"

namespace {

TEST(MouseOffset, TheMoveSinceTheLastUpdateUnlessShorterThanTheDeadRadius) {
    // Without a device an update only keeps the position as the one before.
    ReleaseMouseDevice();
    struct Case {
        const char* name;
        int32_t dx, dy;
        float dead;
        float x, y;
    };
    const Case cases[] = {
        {"no dead radius", 3, 4, 0.0f, 3.0f, 4.0f},
        {"a move as long as the radius stays", 3, 4, 5.0f, 3.0f, 4.0f},
        {"a shorter one is none", 3, 4, 5.01f, 0.0f, 0.0f},
        {"left and up", -6, -8, 2.0f, -6.0f, -8.0f},
        {"a negative radius holds nothing back", 1, 0, -4.0f, 1.0f, 0.0f},
        {"no move", 0, 0, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetMousePosition(200, 150);
        UpdateMouse();
        SetMousePosition(200 + c.dx, 150 + c.dy);
        Vector2 out(99.0f, 99.0f);
        MouseOffset(out, c.dead);
        EXPECT_FLOAT_EQ(out.x, c.x);
        EXPECT_FLOAT_EQ(out.y, c.y);
    }
    // The next update takes the moved position as the one before.
    UpdateMouse();
    Vector2 out;
    MouseOffset(out, 0.0f);
    EXPECT_FLOAT_EQ(out.x, 0.0f);
    EXPECT_FLOAT_EQ(out.y, 0.0f);
}

}  // namespace
