// The interface's process-wide facts shared by modes, panels and the command
// dispatcher: the focus craft, the targeting modes' highlight, the strategic
// map view and a few command switches; and the operations relating world
// objects to the screen. Focus, highlight and the switches are interface
// state: only the focus and warp orders reach the simulation.
//
// Main thread only. Presentation state.
#pragma once

#include <cstdint>
#include <string>

#include "core/Rect2f.h"
#include "core/Vector2.h"
#include "core/Vector3.h"
#include "object/Entity.h"
#include "ui/UIRegion.h"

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

// The craft process's current target of a craft; null without one.
GameObject* GetFocusCraftTarget(const Craft* craft);
// The first of the nearby hostiles that is a live game object seen by the
// local team (with the flag, one that is no craft or targets the focus);
// 0 without a focus craft or such an enemy.
EntityHandle GetNearestEnemy(bool onlyThoseTargetingFocus);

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

// Layout units against pixels (Part 14.106), through the interface's one
// conversion (ui, ViewportToInterface and InterfaceToViewport): layout units
// are the interface screen's (the layouts' reference size, read again on
// every call); pixels are those the main camera projects to, its viewport,
// which is the whole back buffer while the battle is drawn (the device's
// back buffer before there is a main camera). A rectangle converts corner
// to corner.
Rect2f PixelsToLayout(const Rect2f& rect);
Rect2f LayoutToPixels(const Rect2f& rect);
Vector2 PixelsToLayoutPoint(const Vector2& point);
Vector2 LayoutToPixelsPoint(const Vector2& point);
// The pixels those conversions use.
Rect2f ProjectionViewport();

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

// A copy of the component's layout region, values and modes; the default
// region for no component.
UIRegion GetComponentLayoutRegion(const StandardComponent* component);

// Where a craft's current command takes it, for its waypoint marker: the
// end of a move's path, an attack's target, a shipyard's docking point, the
// end of the followed craft's path, the orbit point. False for anything
// else, or for a point outside the playable area (a set orbit point is
// taken as it is).
bool GetCraftDestination(const GameObject* object, Vector3& out);

// The ship icons under the main screen's "ShipIconsLayout" named with that
// number (whole decimal names only) fire "VOAlert".
void FlashShipIcon(int32_t index);

// The object's tooltip: a named craft's name and the class separator, the
// class name, the description, and a ship's type.
void WriteObjectTooltip(const GameObject* object, std::string& out);

// The "ShowCircleGrid" console command: "show" (any case) shows the main
// screen's circle grid, another argument hides it, none toggles it.
std::string ShowCircleGridCommand(const char* argument);
