// The main screen's hotkey pass, once per frame: camera scrolling, rotation
// and zoom, selection shortcuts, control groups, pause, quick save, the
// options menu, view toggles and the developer toggles.
//
// Main thread only. Presentation state: pause and the orders it sends are
// the only ways it reaches the game.
#pragma once

#include <cstdint>

class OverViewImp;

// Looks up every control the pass reads (the screen's BindControls).
void BindOverviewHotkeys();
// Step 6 of the screen's update; dt in seconds.
void RunOverviewHotkeys(OverViewImp& screen, float dt);
// The camera follows the next selected unit (the first when it follows
// none): "focus_next_selected", and the game pad's button.
void FocusNextSelectedUnit(OverViewImp& screen);
// The camera input back to rest and edge scrolling off for one frame (a
// game opens).
void ResetOverviewCameraInput();

// Edge scrolling stays off for that long (the displays' edge reveal).
void SuppressEdgeScroll(float seconds);
float GetEdgeScrollSuppression();
// The edge factors of this frame (each -1..1), as the pass computed them.
void GetEdgeScrollFactors(float& ex, float& ey);

// The 3-byte pause order asking for that state; false without a transport
// or a round.
bool WritePauseOrder(bool pause);
// The 3-byte pause order: a toggle of the transport's state when written.
// False without a transport or a round.
bool SendPauseOrder();

// The reason the running game may not be saved now: 0 none, 1 hardest
// difficulty, 2 a cut-scene or the script forbids it.
int32_t GetCantSaveReason();
// The quick save: "IG_" and the local date and time in the saves folder,
// the screen's triggers telling the player how it went. Returns the save's
// result (-1 when nothing was tried).
int32_t SaveGameFromScreen(OverViewImp& screen);

extern int32_t cfg_BMPWithSave;

// The path-planner debug text switch of the screen's draw (the "INVALID"
// control flips it); off at start.
bool PathPlannerTextShown();
// The developer's interface switch ("INVALID"): own-children mode flips;
// set, the game panels leave the display lists, clear, they come back.
void FlipInterfaceSwitch(OverViewImp& screen);
