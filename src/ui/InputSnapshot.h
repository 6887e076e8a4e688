// The input layer: every player action is a named control with one live
// 32-bit value (InputControls.h), evaluated from the keyboard and mouse
// drivers (InputDrivers.h) by the poll, and copied into snapshots that the
// sampling thread queues for the main thread (InputSampling.h); the game pads
// and the per-frame mouse are read by the frame itself (LController.h,
// LMouse.h).
// Threads: the sampling thread polls and samples under the input lock; the
// main thread consumes snapshots, pauses and resumes; the window procedure
// feeds the drivers on the main thread.
// State: presentation state. Nothing here is simulation state; input reaches
// the simulation only as orders built by the interface.
#pragma once

#include <cstddef>
#include <cstdint>

// The record of every control value, in this order (live state, current
// snapshot and queue entries share it).
struct InputSnapshot {
    static constexpr int kSlotCount = 200;

    // Analog, 16.16 fixed point.
    int32_t cursor_x, cursor_y, cursor_dx, cursor_dy, mouse_wheel;
    // Discrete.
    int32_t control, shift, alt, left_click, right_click, middle_click, left_hold, right_hold, middle_hold,
        left_double_click, right_double_click, middle_double_click, left_double_hold, right_double_hold,
        middle_double_hold, mouse_locked, enter_waypoint, chapter_save, multiplayer_save, pitch_up,
        pitch_down, pitch_left, pitch_right, toggle_Enemy_List, toggle_NRG_Dist, mouse_camera_look,
        fire_primary, fire_secondary, fire_primary_mouse, fire_secondary_mouse, toggle_Fleet_Panel, DoTarget,
        ToggleSubSystemTargetMode;
    // Further values.
    int32_t reserved0, camera_rotate_plus, camera_rotate_minus, camera_rotate_reset, reserved1,
        zoom_factor_plus, zoom_factor_minus, zoom_factor_reset, scroll_right, scroll_left, scroll_forward,
        scroll_backward, scroll_up, scroll_down;
    // The typed character with its modifier flags, 0 when none.
    int32_t key;
    // Values of the controls only the key maps name, handed out in order.
    int32_t slots[kSlotCount];
    int32_t slotCount;
};
static_assert(sizeof(InputSnapshot) == 254 * 4, "the snapshot is 254 words");

// The first word the snapshot comparison looks at: motion alone is no change.
constexpr size_t kInputSnapshotDiscreteOffset = offsetof(InputSnapshot, control);
// The values from the discrete ones on (typed character, slots, count).
bool SnapshotEquals(const InputSnapshot& a, const InputSnapshot& b);
