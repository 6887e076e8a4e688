// The element factory (a layout element's name makes its component) and the
// XML value readers of layouts and events (rectangles, colours, points,
// angles, regions, ranges), with the small arithmetic of game-pad input:
// dead zones, stick reading, angle wrapping, point-to-rectangle distance.
// Main thread (the factory's registry is filled as libraries open).
#pragma once

#include "core/Rect2f.h"
#include "core/Vector2.h"

class AiProcess;
class LXMLElement;
class StandardComponent;
class StandardContainer;
class UIRegion;
struct Quarn3D_Color;
struct Vector3;

using UIElementMaker = StandardComponent* (*)(StandardContainer* parent);
// Registers the maker of an element name (compared exactly); a second
// registration of a name replaces the first.
void RegisterElementMaker(const char* name, UIElementMaker maker);
// A new component for the name with parent as its parent; null, silently,
// for a name nobody registered.
StandardComponent* CreateComponentByElementName(const char* name, StandardContainer* parent);

// Each reader returns false for a null element; a missing attribute keeps
// the destination's value. Numbers are read locale-free.
bool ReadXmlRect(const LXMLElement* element, Rect2f& out);
bool ReadXmlColor(const LXMLElement* element, Quarn3D_Color& out);
bool ReadXmlPoint(const LXMLElement* element, Vector2& out);
bool ReadXmlVector3(const LXMLElement* element, Vector3& out);
bool ReadXmlAngles(const LXMLElement* element, Vector3& out);
bool ReadXmlRegion(const LXMLElement* element, UIRegion& out);
// x is the minimum, y the maximum.
bool ReadXmlRange(const LXMLElement* element, Vector2& out);

void ApplyDeadZone(Vector2& v, float deadZone);
bool IsWithinDeadZone(const Vector2& v, float deadZone);
// 0 "left", 1 "right", -1 otherwise (exact).
int ParseStickName(const char* text);
// Stick 0 and 1 of game pad 0, 2 the two triggers as one axis; (0, 0) for
// anything else.
void ReadStick(Vector2& out, int stick, float deadZone);
void ReadPreviousStick(Vector2& out, int stick, float deadZone);
float WrapAngle(float angle);
float DistancePointToRect(const Vector2& point, const Rect2f& rect);
void CentreCursor();
// The point a unit's behaviour process aims at, for the destination marker
// of an ORBIT: the craft process's orbit point; the origin for any other
// process or none.
Vector3 GetProcessTargetPoint(const AiProcess* process);
