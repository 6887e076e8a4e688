// The game object under the mouse, picked once per interface update: the
// pick (what a click would select or target) and the hover object (the same
// before scenery is dropped: a nebula's tooltip). Also the view-ray helpers
// the pick and the panels share.
//
// Main thread only. Presentation state: the pick only reads game objects.
#pragma once

#include <cstdint>

#include "core/Vector2.h"
#include "core/Vector3.h"

class GameObject;
class Quarn3D_Camera;

void PickCursorObject(float dt);
// A live game object that is not dying, else null.
GameObject* GetCursorObject();
GameObject* GetCursorHoverObject();
// The main overview screen's own picking writes both.
void SetCursorObjects(uint32_t pick, uint32_t hover);
float GetCursorHoldTimer();

void SetCursorPickingEnabled(bool on);
bool GetCursorPickingEnabled();
void SetNebulaObjectsPickable(bool on);
bool GetNebulaObjectsPickable();
// Forgets the pick, the hover object and the timer (game close).
void ResetCursorObject();

// The camera the interface projects with: the engine's current camera.
Quarn3D_Camera* GetInterfaceCamera();
// An interface point as viewport pixels of the camera.
Vector2 InterfaceToViewport(const Quarn3D_Camera& camera, int32_t x, int32_t y);
// The view ray through an interface point meets the plane whose normal is
// the axis (0 x, 1 y, 2 z) at that offset; false when it does not.
bool ScreenPointToWorldPlane(Vector3& out, int32_t x, int32_t y, int axis, float offset);
// Squared pixels between the projected point and the mouse; the projected
// point into screen when given. A very large value without a camera.
float ScreenDistanceSqFromCursor(const Vector3& world, Vector2* screen);
