// The interface's process-wide facts shared by modes, panels and the command
// dispatcher: the focus craft, the targeting modes' highlight, the strategic
// map view and a few command switches; and the operations relating world
// objects to the screen. Focus, highlight and the switches are interface
// state: only the focus and warp orders reach the simulation.
//
// Main thread only. Presentation state.
#pragma once

#include <cstdint>

#include "core/Rect2f.h"
#include "core/Vector2.h"
#include "core/Vector3.h"
#include "object/Entity.h"

class Craft;
class GameObject;
class StandardComponent;

// At every game open and close: no focus, no highlight, the default command
// on, fire-at-will off; the rest stays.
void ResetInterfaceState();

// The focus craft, a dying one included; with preferDirect the directly
// flown craft when the focus is flown directly.
Craft* GetFocusCraft(bool preferDirect);
EntityHandle GetFocusHandle();
bool WasRefocused();
// A removal from the selection forgets the re-focus.
void ClearFocusChangedFlag();
// Only a live craft of the local team that is no planet becomes the focus;
// anything else is logged and ignored. A change sends the old focus's "off"
// order, then the new one's "on" order.
void SetFocusEntity(Craft* craft, bool clearSelection);

GameObject* GetTargetHighlightObject();
// A jump portal is never highlighted.
void SetTargetHighlightObject(GameObject* object);
void SendWarpForever(Craft* craft);

bool GetFireAtWill();
void SetFireAtWill(bool on);
bool IsDefaultCommandOn();
void SetDefaultCommandOn(bool on);
bool GetSubsystemTargetRequest(int32_t& index);
void SetSubsystemTargetRequest(bool on, int32_t index);
void SetDisplayPair(uintptr_t pointer, int32_t value);
uintptr_t GetDisplayPairPointer();
int32_t GetDisplayPairValue();

// The flag itself; the world asks it through IsStrategicMapView.
bool GetStrategicMapViewFlag();
void SetStrategicMapView(bool on);

// Layout units against device pixels: x and width by the width ratio, y and
// height by the height ratio. A zero size divides by zero, as layouts do.
Rect2f ScaleRect(const Rect2f& rect, float fromWidth, float fromHeight, float toWidth, float toHeight);
Rect2f PixelsToLayout(const Rect2f& rect, const Vector2& reference, const Vector2& device);
Rect2f LayoutToPixels(const Rect2f& rect, const Vector2& reference, const Vector2& device);

// How far the mouse layer's cursor moved since the mouse update before;
// (0, 0) for a move shorter than the dead radius.
void MouseOffset(Vector2& out, float deadRadius);
// The dead radius of the mouse paths that read its moves, in pixels (2).
extern float cfg_MouseDeadZone;

// 0 inside the main camera's view, 1 outside, 2 intersecting; 1 without a
// main camera or object.
int32_t SphereVisibility(const Vector3& centre, float radius);
int32_t ObjectVisibility(const GameObject* object);
// Shows the component over the object when the object is not outside the
// view; false when hidden or without a component or object.
bool PlaceComponentOverObject(StandardComponent* component, GameObject* object, bool bracketMode);
