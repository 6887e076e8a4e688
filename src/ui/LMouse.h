// The mouse as the frame reads it once a frame (not through the key maps):
// the cursor position in client pixels and the one before it, and the wheel
// total, for the per-frame motion the 3D view uses. Opened with every
// creation of the graphics device.
// Threads: main thread.
#pragma once

#include <cstdint>

extern int g_ConstrainCursor;

// Releases a previous device (clip removed) and opens one for the window.
bool OpenMouseDevice(void* window);
bool GrabMouse();
void UpdateMouse();
// Moves the system cursor to the client point and records it.
void SetMousePosition(int32_t x, int32_t y);
void GetMousePosition(int32_t* x, int32_t* y);
void GetMousePreviousPosition(int32_t* x, int32_t* y);
int32_t GetMouseWheelTotal();
int32_t GetMousePreviousWheelTotal();
// The device goes: clip removed, relative mode off, nothing grabbed.
void ReleaseMouseDevice();
bool MouseDeviceExists();
