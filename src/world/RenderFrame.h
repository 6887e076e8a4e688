// The battle's frame: the order in which everything visible reaches the
// screen through the main camera (the camera's preparation, the engine
// tick, the 3D scene in a far and a near pass, glow and bloom, the 2D
// interface, the overlays and the present), the strategic map's scene, and
// the debug labels of crafts.
// Threads: main thread. State: presentation only; the frame writes no
// simulation state and draws nothing from the lockstep generator.
#pragma once

#include <cstdint>

#include "core/Rect2f.h"
#include "core/Vector2.h"
#include "world/GameCamera.h"

class GameObject;

// What the frame calls above the world (the interface and the HUD install
// them; each unset entry draws nothing).
struct WorldRenderHooks {
    // The 2D interface of a camera kind, and its 3D elements (interface).
    void (*drawDisplays)(int32_t cameraKind) = nullptr;
    void (*drawDisplays3D)(int32_t cameraKind) = nullptr;
    // The displays' own 3D views (the cinematic view's), after the main
    // scene has used the frame's lists (interface).
    void (*renderDisplayViews)(int32_t cameraKind) = nullptr;
    // The profiler's table, the memory report (its own switch decides) and
    // the active text entry fields (interface).
    void (*drawProfiler)() = nullptr;
    void (*drawMemoryReport)() = nullptr;
    void (*drawTextEntries)() = nullptr;
    // The in-game chat draws itself when it exists (HUD).
    void (*drawChat)() = nullptr;
    // The selection display's bracket rectangle of an object for a camera,
    // and the object's five status bars from a top-left point (HUD).
    bool (*bracketRect)(GameObject& object, Quarn3D_Camera& camera, Rect2f* out) = nullptr;
    void (*drawStatusBars)(GameObject& object, const Vector2& topLeft) = nullptr;
};
WorldRenderHooks& GetWorldRenderHooks();

// One frame; the engine tick's or the scene begin's error, else 0.
int RenderFrame(Corvane_Camera& camera);
void RenderScene(Corvane_Camera& camera, const CameraRenderOptions& options, bool withInterface);
void RenderViewerScene(Corvane_Camera& camera, const CameraRenderOptions& options, bool withInterface);
void DrawObjectPasses(Corvane_Camera& camera);
void DrawObjectLabel(GameObject& object, Quarn3D_Camera& camera);
// One of the nine label places around target (index 0 .. 8).
Rect2f PlaceRectAt(const Rect2f& target, const Vector2& size, int index);
// The next label place: from index 0, each candidate that overlaps placed
// rectangles moves the index on by how many it overlaps; the first that
// overlaps none is taken, else the last tried below 9. The placed
// rectangles are not changed.
Rect2f ChooseLabelRect(const Rect2f& target, const Vector2& size);
// "FPS = %.1f" one line below lineY, which it moves; nothing while the
// engine's frame rate is -1.
void DrawFrameRate(int& lineY, int lineHeight);
// The overlay's first line: 45, or 545 in editor mode.
int OverlayLineStart(bool editorMode);

// The label rectangles of this frame.
void EmptyLabelRects();
void AddLabelRect(const Rect2f& rect);
int32_t GetLabelRectCount();
void ReleaseLabelRects();

// The profiler's on-screen table is drawn while it is non-zero (the
// frame-rate switch is the game constant "FRAMERATE_DISPLAY").
extern int g_bProfileDisplay;
// The script real-time flag: the frame runs on real time while set, else on
// game time (mission scripts set it; a game open clears it).
extern uint8_t g_scriptRealTime;
// The grid debug switch (the game-play mode sets it).
extern uint8_t g_gridDebug;

// Tests follow the frame's steps by name.
using RenderFrameTrace = void (*)(const char* step);
void SetRenderFrameTrace(RenderFrameTrace trace);
