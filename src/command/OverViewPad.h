// Game-pad control of the main screen: the pad cursor, target cycling, the
// move-destination ring, the energy triangle of the control panel, firing,
// weapon autonomy and rumble, for game pad 0.
//
// Main thread only. Presentation state: the pad object, the highlight, the
// camera and the rumble stay on this machine; what the pad orders leaves
// through the selection's SELECT orders, IssueCommandAt, SetAutoFire and
// the palette.
#pragma once

#include <cstdint>

#include "core/Vector3.h"
#include "object/Entity.h"

struct OverViewPadState {
    bool boxActive = false;
    bool boxSecondStage = false;
    bool stickEngaged = false;
    bool radarMode = false;
    bool radarEngaged = false;
    bool freeLook = false;
    float cameraTargetCountdown = 0.0f;
    float selectionHoldTimer = 0.0f;
    float halfSecondTimer = 0.0f;
    int32_t pressCount = 0;
    float xHoldTime = 0.0f;
    // The pad-selected object: the targeting highlight's current object.
    EntityHandle padObject = 0;
    // The pad cursor in interface pixels (the screen's centre at rest).
    float cursorX = 512.0f, cursorY = 384.0f;
    // The move ring's radius step (0 .. 5: 200 .. 6400) and the chosen
    // destination.
    int32_t ringStep = 2;
    Vector3 ringPoint{0.0f, 0.0f, 0.0f};
    bool ringChosen = false;
    // Which pad cursor step took the input this frame: 0 none, 1 own
    // cycling, 2 target cycling, 3 the move ring.
    int32_t tookInput = 0;
    // The cell the stick chose last (1 at rest).
    int32_t triangleCell = 1;
};

// The triangle cell of a stick at (x, y) (y down), or 0 while both axes lie
// within the dead zone: with a = -atan2(y, x) in degrees, 2 above 120, 7
// above 60, 3 above 0, 6 from -59, 5 below -119, else 4.
int32_t PadTriangleCell(float x, float y);
// The stick's amount: a value above 1 counts as 1, one that is not finite
// as 0.
float PadClampStrength(float value);
// Whether the camera may move by the sticks (no pad box, no trigger held
// above 4): the tactical camera and the hotkey pass read it.
bool PadCameraMovementAllowed();
void SetPadCameraMovementAllowed(bool allowed);
// The move ring's radius of a step (200 doubled each step, 0 .. 5).
float PadRingRadius(int32_t step);
// Trigger thresholds: the selection trigger holds at 5 or more, the other
// at more than 4.
constexpr int32_t kPadTriggerHeld = 5;
bool PadSelectionTriggerHeld(int32_t value);
bool PadOtherTriggerHeld(int32_t value);
// One step of the stick in the energy triangle: the cell it chooses, 1 once
// it is back at rest after choosing one, 0 while it rests (engaged keeps
// whether it chose one).
int32_t PadRadarStep(float x, float y, bool& engaged);
