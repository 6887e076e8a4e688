/*
 * Builds interface components from layout element names and turns XML attributes into rectangles,
 * colours, angles and regions. Makers sit in one name-to-function map, filled with the standard
 * classes during static initialisation and open to later additions through RegisterElementMaker.
 * The XML readers work in place on values the caller has already set. The stick readers fetch axes
 * through the UIInputHooks function pointers, then pass them through the same dead-zone step, and
 * a few geometry and cursor helpers complete the set.
 */
#include "ui/InterfaceUtil.h"

#include <cmath>
#include <map>
#include <string>

#include "core/LXML.h"
#include "core/Vector3.h"
#include "scene/Quarn3D_Color.h"
#include "tactical/CraftProcess.h"
#include "ui/StandardBackground.h"
#include "ui/StandardButton.h"
#include "ui/StandardContainer.h"
#include "ui/StandardInputText.h"
#include "ui/StandardMenuButton.h"
#include "ui/StandardModel.h"
#include "ui/StandardScrollList.h"
#include "ui/StandardScrollRegion.h"
#include "ui/StandardText.h"
#include "ui/UIFramework.h"
#include "ui/UIRegion.h"

namespace {

// The map is a local static so that it is constructed on first use. Registrations run from static
// initialisers, where a plain global map might not exist yet.
std::map<std::string, UIElementMaker>& Makers() {
    static std::map<std::string, UIElementMaker> makers;
    return makers;
}

// Each instantiation is a plain function with the UIElementMaker signature, so a class's
// constructor can be stored in the map. The result is a raw new object.
template <class T>
StandardComponent* Make(StandardContainer* parent) {
    return new T(parent);
}

// The bool result exists only so that a namespace-scope constant can be initialised by the call.
// Note that the name "StandardPureText" makes a StandardPureTextCodeLabel.
bool RegisterStandardElements() {
    RegisterElementMaker("StandardSprite", Make<StandardSprite>);
    RegisterElementMaker("StandardPureText", Make<StandardPureTextCodeLabel>);
    RegisterElementMaker("StandardBackground", Make<StandardBackground>);
    RegisterElementMaker("StandardMultiIcon", Make<StandardMultiIcon>);
    RegisterElementMaker("StandardButton", Make<StandardButton>);
    RegisterElementMaker("StandardContainer", Make<StandardContainer>);
    RegisterElementMaker("StandardInputText", Make<StandardInputText>);
    RegisterElementMaker("StandardModel", Make<StandardModel>);
    RegisterElementMaker("StandardBink", Make<StandardBink>);
    RegisterElementMaker("StandardScrollList", Make<StandardScrollList>);
    RegisterElementMaker("StandardScrollRegion", Make<StandardScrollRegion>);
    RegisterElementMaker("StandardPopup", Make<StandardPopup>);
    return true;
}

const bool g_containerRegistered = RegisterStandardElements();

constexpr float kPi = 3.14159265358979323846f;

}  // namespace

// A null maker is refused here because CreateComponentByElementName calls whatever it finds
// without a further check.
void RegisterElementMaker(const char* name, UIElementMaker maker) {
    if (!name || !maker) return;
    Makers()[name] = maker;
}

StandardComponent* CreateComponentByElementName(const char* name, StandardContainer* parent) {
    (void)g_containerRegistered;
    if (!name) return nullptr;
    const auto& makers = Makers();
    // find is used rather than operator[], which would insert a null maker for an unknown name.
    auto found = makers.find(name);
    return found == makers.end() ? nullptr : found->second(parent);
}

// The current fields are passed as the defaults, so out must be initialised before the call. An
// element that has only "w" changes the width and nothing else.
bool ReadXmlRect(const LXMLElement* e, Rect2f& out) {
    if (!e) return false;
    out.x = e->GetAttributeFloat("x", out.x);
    out.y = e->GetAttributeFloat("y", out.y);
    out.width = e->GetAttributeFloat("w", out.width);
    out.height = e->GetAttributeFloat("h", out.height);
    return true;
}

// The XML holds channels on a 0 to 255 scale and memory holds 0 to 1: an "r" of 51 becomes 0.2.
// The current value is scaled up to serve as the default and back down again. Nothing is clamped.
bool ReadXmlColor(const LXMLElement* e, Quarn3D_Color& out) {
    if (!e) return false;
    constexpr float k = 1.0f / 255.0f;
    out.r = e->GetAttributeFloat("r", out.r * 255.0f) * k;
    out.g = e->GetAttributeFloat("g", out.g * 255.0f) * k;
    out.b = e->GetAttributeFloat("b", out.b * 255.0f) * k;
    return true;
}

bool ReadXmlPoint(const LXMLElement* e, Vector2& out) {
    if (!e) return false;
    out.x = e->GetAttributeFloat("x", out.x);
    out.y = e->GetAttributeFloat("y", out.y);
    return true;
}

bool ReadXmlVector3(const LXMLElement* e, Vector3& out) {
    if (!e) return false;
    out.x = e->GetAttributeFloat("x", out.x);
    out.y = e->GetAttributeFloat("y", out.y);
    out.z = e->GetAttributeFloat("z", out.z);
    return true;
}

// The file gives degrees and the vector holds radians. Attributes "p", "y" and "r" go to x, y and
// z, so a "y" of 90 stores about 1.5708 in out.y.
bool ReadXmlAngles(const LXMLElement* e, Vector3& out) {
    if (!e) return false;
    constexpr float toRadians = 0.017453292f, toDegrees = 57.29578f;
    out.x = e->GetAttributeFloat("p", out.x * toDegrees) * toRadians;
    out.y = e->GetAttributeFloat("y", out.y * toDegrees) * toRadians;
    out.z = e->GetAttributeFloat("r", out.z * toDegrees) * toRadians;
    return true;
}

bool ReadXmlRegion(const LXMLElement* e, UIRegion& out) {
    if (!e) return false;
    out.x = e->GetAttributeFloat("x", out.x);
    out.y = e->GetAttributeFloat("y", out.y);
    out.width = e->GetAttributeFloat("u", out.width);
    out.height = e->GetAttributeFloat("v", out.height);
    // Unlike the numbers, a missing mode attribute does not keep the old mode: it resets to "min"
    // for positions and "len" for sizes.
    out.xMode = UIRegionModeFromName(e->GetAttribute("xDef", "min"));
    out.yMode = UIRegionModeFromName(e->GetAttribute("yDef", "min"));
    out.widthMode = UIRegionModeFromName(e->GetAttribute("uDef", "len"));
    out.heightMode = UIRegionModeFromName(e->GetAttribute("vDef", "len"));
    return true;
}

bool ReadXmlRange(const LXMLElement* e, Vector2& out) {
    if (!e) return false;
    out.x = e->GetAttributeFloat("min", out.x);
    out.y = e->GetAttributeFloat("max", out.y);
    return true;
}

namespace {
// Rescales what lies beyond the dead zone so that output starts at 0 on its edge and still reaches
// 1. With a zone of 0.2, an input of 0.6 gives (0.6 - 0.2) / 0.8 = 0.5, and -0.6 gives -0.5.
float DeadZoneAxis(float v, float deadZone) {
    const float e = (std::fabs(v) - deadZone) / (1.0f - deadZone);
    // Written as a negated comparison so that a NaN, for example 0/0 when zone and input are both
    // 1, also ends as 0.
    if (!(e >= 0.0f)) return 0.0f;
    return v < 0.0f ? -e : e;
}

// Stick 0 reads axes 0 and 1, stick 1 reads axes 2 and 3. A hook that is not set leaves the zero
// vector, as does asking for the previous value of stick 2.
void ReadStickAt(Vector2& out, int stick, float deadZone, bool previous) {
    const UIInputHooks& pad = GetUIInputHooks();
    out = Vector2();
    if ((stick == 0 || stick == 1) && pad.padStick) {
        out = Vector2(pad.padStick(stick * 2, previous), pad.padStick(stick * 2 + 1, previous));
    } else if (stick == 2 && !previous && pad.padTrigger) {
        // The triggers oppose each other: 255 on trigger 1 alone gives 1, on trigger 0 alone -1,
        // and equal pulls cancel to 0.
        out = Vector2(float(pad.padTrigger(1, false) - pad.padTrigger(0, false)) / 255.0f, 0.0f);
    }
    ApplyDeadZone(out, deadZone);
}
}  // namespace

// Axes are treated separately, not by stick length: (0.6, 0.1) with a zone of 0.2 becomes (0.5,
// 0).
void ApplyDeadZone(Vector2& v, float deadZone) {
    v.x = DeadZoneAxis(v.x, deadZone);
    v.y = DeadZoneAxis(v.y, deadZone);
}

// The test is strict, so a value exactly on the edge is not within the zone, although
// ApplyDeadZone turns it into 0.
bool IsWithinDeadZone(const Vector2& v, float deadZone) {
    return std::fabs(v.x) < deadZone && std::fabs(v.y) < deadZone;
}

int ParseStickName(const char* text) {
    if (!text) return -1;
    if (std::string(text) == "left") return 0;
    if (std::string(text) == "right") return 1;
    return -1;
}

void ReadStick(Vector2& out, int stick, float deadZone) { ReadStickAt(out, stick, deadZone, false); }

void ReadPreviousStick(Vector2& out, int stick, float deadZone) { ReadStickAt(out, stick, deadZone, true); }

float WrapAngle(float angle) {
    // Infinity minus a full turn is still infinity, so without this test the loop below would not
    // end. For ordinary input each pass removes one turn: 4.0 becomes about -2.283.
    if (!std::isfinite(angle)) return angle;
    while (angle > kPi) angle -= 2.0f * kPi;
    while (angle < -kPi) angle += 2.0f * kPi;
    return angle;
}

// Takes the gap to the nearest edge on each axis, 0 when the point is inside or on the border. For
// a 10 by 10 rectangle at the origin, point (13, 14) has gaps 3 and 4 and distance 5.
float DistancePointToRect(const Vector2& p, const Rect2f& r) {
    float dx = 0.0f, dy = 0.0f;
    if (p.x < r.x)
        dx = r.x - p.x;
    else if (p.x > r.x + r.width)
        dx = p.x - (r.x + r.width);
    if (p.y < r.y)
        dy = r.y - p.y;
    else if (p.y > r.y + r.height)
        dy = p.y - (r.y + r.height);
    return std::sqrt(dx * dx + dy * dy);
}

Vector3 GetProcessTargetPoint(const AiProcess* process) {
    // dynamic_cast of a null pointer yields null, so a missing process and one of another type
    // take the same path.
    const auto* craft = dynamic_cast<const CraftProcess*>(process);
    return craft ? craft->NextOrbitPoint : Vector3();
}

void CentreCursor() {
    UIFrameworkState& state = GetUIFrameworkState();
    state.previousCursorX = state.cursorX;
    state.previousCursorY = state.cursorY;
    const Vector2 centre = state.screenRect.GetCenter();
    state.cursorX = int32_t(centre.x);
    state.cursorY = int32_t(centre.y);
}
