/*
 * Turns stick and key input into a movement goal for the focused craft, in the input kind the
 * layout chose. Activate records the craft and resets the cursor and angles; Update goes on only
 * while that same craft has the focus, reads the input and runs KindStep. Depending on the kind,
 * that step sends a direct-control goal, places the cursor and m_destination, or both. A confirm
 * event later turns the destination into a fleet move, but only while the cursor is visible. Draw
 * and UpdateChildren show what the last step left behind.
 */
#include "command/MovementMode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "command/CommandDispatcher.h"
#include "command/InterfaceState.h"
#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "core/LXML.h"
#include "object/Craft.h"
#include "object/GameObject.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "rules/Race.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/NamedId.h"
#include "services/UserProfile.h"
#include "ui/InputControls.h"
#include "ui/InterfaceUtil.h"
#include "ui/UIEvent.h"
#include "world/BuildPlaceholder.h"
#include "world/GameCamera.h"

LCONFIG_DEFINE_FLOAT(cfgMovementCursor_Transparency, 0.5f, false);
LCONFIG_DEFINE_FLOAT(g_fDirectMovementPitchSpeedScale, 0.05f, false);
LCONFIG_DEFINE_FLOAT(g_fDirectMovementYawSpeedScale, 0.1f, false);
LCONFIG_DEFINE_INT(cfg_showMovementModeDebug, 0, false);

namespace {

LogSource s_logMovement("Interface/MovementMode");

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
constexpr float kDegrees = 0.017453292f;

// These values index both kKeyNames and m_keys, so the enum and the name table must keep the same
// order.
enum { K_RIGHT, K_LEFT, K_UP, K_DOWN, K_ENEMY_LIST };
const char* const kKeyNames[5] = {"pitch_right", "pitch_left", "pitch_up", "pitch_down", "toggle_Enemy_List"};

bool Held(const int32_t* control) { return control && *control != 0; }
// An odd power keeps the sign and flattens small input: 1 stays 1, while each axis of a unit
// diagonal, 0.707, drops to about 0.177.
float Pow5(float v) { return v * v * v * v * v; }

// Into (-pi, pi].
float WrapPi(float a) {
    while (a > kPi) a -= kTwoPi;
    while (a <= -kPi) a += kTwoPi;
    return a;
}

// fmod keeps the sign of its input, so the result lies between -2 pi and 2 pi: -7 becomes about
// -0.717, not a positive angle.
float WrapTwoPi(float a) { return std::fmod(a, kTwoPi); }

void CraftAngles(const Craft* craft, float& pitch, float& yaw) {
    float roll = 0.0f;
    Matrix34GetEulerAngles(craft->GetMatrix(), pitch, yaw, roll);
}

void CameraAngles(float& pitch, float& yaw, float& roll) {
    // Without a main camera the caller gets zero angles instead of unset values.
    pitch = yaw = roll = 0.0f;
    if (Quarn3D_Camera* camera = GetMainCamera())
        Matrix34GetEulerAngles(camera->m_cameraMatrix, pitch, yaw, roll);
}

// The craft's forward in the horizontal plane; +Z when it points straight up
// or down.
Vector3 HorizontalForward(const Craft* craft) {
    Vector3 f = craft->GetMatrix().GetRow(2);
    f.y = 0.0f;
    const float length = static_cast<float>(f.Length());
    return length > 1e-6f ? f * (1.0f / length) : Vector3(0.0f, 0.0f, 1.0f);
}

// Returns the point length units along the z axis of a frame that has these angles and this
// origin. With zero angles, origin (10, 0, 0) and length 5 give (10, 0, 5).
Vector3 RotatedZ(float pitch, float yaw, float roll, const Vector3& origin, float length) {
    Matrix34 m = Matrix34Identity;
    Matrix34SetRotationEulerTranslation(m, pitch, yaw, roll, origin.x, origin.y, origin.z);
    Vector3 out;
    Matrix34::TransformPoint(out, Vector3(0.0f, 0.0f, length), m);
    return out;
}

struct MovementIds {
    MessageId confirm{"MODE_MOVEMENT_CONFIRM"};
    MessageId stick{"MODE_SET_CONTROLLER_STICK"};
    MessageId lineType{"MODE_SET_LINE_TYPE"};
    MessageId timeOut{"MODE_MOVEMENT_TIME_OUT"};
    MessageId rudderAlign{"MODE_MOVEMENT_RUDDER_ALIGN"};
};

}  // namespace

void MovementCursor::Render() {
    // The class pointer is filled in by PlaceCursor, so there is nothing to draw before the first
    // placement.
    if (!m_visible || !m_class) return;
    DrawBuildPlaceholder(m_class, m_transform, m_color, m_alpha, false);
}

MovementMode::MovementMode(StandardContainer* parent) : UIMode(parent) {
    m_cursor.m_alpha = cfgMovementCursor_Transparency;
}

// The Properties child is optional; without it the settings keep their values and the base reader
// still sees the element.
void MovementMode::ReadProperties(const LXMLElement* element) {
    if (!element) return;
    if (const LXMLElement* p = element->FindChildElement("Properties")) {
        m_stick = ParseStickName(p->GetAttribute("targetingStick", "left"));
        m_heightStick = ParseStickName(p->GetAttribute("heightStick", "left"));
        m_stickInvert = p->GetAttributeBool("stickInvert", false);
        m_timeToReset = p->GetAttributeFloat("timeToReset", 3.0f);
        m_deadZone = p->GetAttributeFloat("deadZoneRadius", 0.0f);
        const char* mode = p->GetAttribute("mode", "Relative");
        static const struct {
            const char* name;
            int32_t kind;
        } kKinds[] = {{"Absolute", ABSOLUTE},       {"polar", POLAR},
                      {"direct", DIRECT},           {"raycamera", RAY_CAMERA},
                      {"directional", DIRECTIONAL}, {"ruddermode", RUDDER}};
        // Case is ignored, so "Polar" selects POLAR. A name outside the table, the default
        // "Relative" included, leaves m_kind as it was.
        for (const auto& k : kKinds)
            if (strcasecmp(mode, k.name) == 0) m_kind = k.kind;
        // Both scales are file-wide values shared by all movement modes, and a missing attribute
        // writes 0 over them. A layout of these two kinds must therefore give both, or the stick
        // turns nothing.
        if (m_kind == DIRECT || m_kind == RUDDER) {
            g_fDirectMovementPitchSpeedScale = p->GetAttributeFloat("pitchSpeedScale", 0.0f);
            g_fDirectMovementYawSpeedScale = p->GetAttributeFloat("yawSpeedScale", 0.0f);
        }
        m_grid = p->GetAttribute("grid", "none");
        m_line = p->GetAttribute("line", "none");
        m_maxHeight = p->GetAttributeFloat("maxHeight", 0.5f);
        m_yPush = p->GetAttributeFloat("yPush", 0.1f);
        m_maxPush = p->GetAttributeFloat("maxPush", 1500.0f);
        m_maxDist = p->GetAttributeFloat("maxDist", 2000.0f);
        // Layout angles are in degrees and are kept in radians: 30 becomes about 0.524.
        m_maxAngle = p->GetAttributeFloat("maxAngle", 0.0f) * kDegrees;
        // A missing maxPitch means 0.523 radians, about 30 degrees, while an explicit 0 stays 0.
        m_maxPitch =
            p->FindAttribute("maxPitch") ? p->GetAttributeFloat("maxPitch", 0.0f) * kDegrees : 0.523f;
        m_stickyCenterAngle = p->GetAttributeFloat("stickyCenterAngle", 0.0f) * kDegrees;
        m_cameraName = p->GetAttribute("cameraName", "");
        m_minDist = p->GetAttributeFloat("minDist", 5.0f);
        // The same attribute as m_maxDist but with another default, 10000 against 2000; RAY_CAMERA
        // uses this copy.
        m_rayMaxDist = p->GetAttributeFloat("maxDist", 10000.0f);
        m_angleSensitivity = p->GetAttributeFloat("angleSensitivity", 1.0f);
        m_pitchSensitivity = p->GetAttributeFloat("pitchSensitivity", 1.0f);
        m_distanceSensitivity = p->GetAttributeFloat("distanceSensitivity", 1.0f);
        m_cursorVisible = p->GetAttributeBool("cursorVisible", true);
        m_distanceDisplay = p->GetAttribute("distanceDisplay", "");
        const char* line = p->GetAttribute("initialLineDirection", "craft");
        // Activate reads the result: 0 starts the rudder line along the craft, 1 along the camera,
        // 2 along the stick. Unknown text is logged and treated as the camera.
        if (std::strcmp(line, "craft") == 0) {
            m_initialLineDirection = 0;
        } else if (std::strcmp(line, "stick") == 0) {
            m_initialLineDirection = 2;
        } else if (std::strcmp(line, "camera") == 0) {
            m_initialLineDirection = 1;
        } else {
            LLOG(s_logMovement, LOG_WARN, "Unsupported initialLineDirection in movement mode: %s\n", line);
            m_initialLineDirection = 1;
        }
        m_rudderLength = p->GetAttributeFloat("rudderLength", 0.0f);
        m_minAngleToCameraAlign = p->GetAttributeFloat("minAngleToCameraAlign", 0.0f) * kDegrees;
    }
    UIMode::ReadProperties(element);
}

// The mode's own messages count as handled even when they lack the expected value; everything else
// goes to the base mode.
bool MovementMode::HandleEvent(UIEvent* event) {
    const MovementIds& ids = CurrentIds<MovementIds>();
    const MessageId type = event->GetType();
    LStr value;
    if (type == ids.confirm) return OnConfirm(event);
    if (type == ids.stick) {
        if (event->GetString(value, "height")) m_heightStick = ParseStickName(value.c_str());
        if (event->GetString(value, "movement")) m_stick = ParseStickName(value.c_str());
        return true;
    }
    if (type == ids.lineType) {
        if (event->GetString(value, "val")) m_line = value.c_str();
        return true;
    }
    if (type == ids.timeOut) {
        // Text other than these two words leaves the flag alone. The flag chooses the colour of
        // the line in Draw.
        if (event->GetString(value, "val")) {
            if (std::strcmp(value.c_str(), "rudder") == 0) m_rudderAlign = true;
            if (std::strcmp(value.c_str(), "dead") == 0) m_rudderAlign = false;
        }
        return true;
    }
    if (type == ids.rudderAlign) {
        value = "camera";
        event->GetString(value, "val");
        if (std::strcmp(value.c_str(), "camera") == 0) {
            float roll = 0.0f;
            // The rudder step adds to these angles, so steering continues from where the camera
            // looks.
            CameraAngles(m_rudderPitch, m_rudderYaw, roll);
        }
        return true;
    }
    return UIMode::HandleEvent(event);
}

// DIRECT and RUDDER keep the cursor hidden, so in those kinds a confirm is consumed without giving
// an order.
bool MovementMode::OnConfirm(UIEvent* event) {
    if (!m_cursor.m_visible) return true;
    Vector3 destination = m_destination;
    // DIRECTIONAL stores its destination without clamping it, so the limit has to be applied here,
    // on a copy.
    GetTerramap().Clamp(destination, true);
    bool warp = false;
    event->GetBool(warp, "warp");
    IssueMoveToPoint(destination, warp, RECEIVER_FLEET, false);
    return true;
}

// Adds the keys to the stick and scales the sum to unit length, so only the direction survives: a
// stick at (0.5, 0) and a single right key both give (1, 0) when no inversion applies. Up is
// negative y.
Vector2 MovementMode::ReadMovementInput() {
    // The key maps are read after the layouts are built.
    if (!m_keys[0])
        for (int i = 0; i < 5; ++i) m_keys[i] = ControlsGetPointer(kKeyNames[i]);
    Vector2 s;
    ReadStick(s, m_stick, m_deadZone);
    // Opposite keys cancel each other out.
    Vector2 k((Held(m_keys[K_RIGHT]) ? 1.0f : 0.0f) - (Held(m_keys[K_LEFT]) ? 1.0f : 0.0f),
              (Held(m_keys[K_DOWN]) ? 1.0f : 0.0f) - (Held(m_keys[K_UP]) ? 1.0f : 0.0f));
    // The profile's inversion turns the keys only; stickInvert below turns the combined result.
    if (g_pUserProfile && g_pUserProfile->m_game.yAxisInversion) k.y = -k.y;
    // While this key is held the direction keys do not steer, but the stick still does.
    if (Held(m_keys[K_ENEMY_LIST])) k = Vector2(0.0f, 0.0f);
    s = Vector2(s.x + k.x, s.y + k.y);
    const float length = std::sqrt(s.x * s.x + s.y * s.y);
    // A zero vector skips the division and stays zero.
    if (length > 0.0f) s = Vector2(s.x / length, s.y / length);
    if (m_stickInvert) s.y = -s.y;
    return s;
}

// Returns true only in the step that fires TimeOut, and m_idleFired limits that to one event until
// input returns. With a limit of 3 and steps of 0.5, six steps reach exactly 3 and the seventh
// fires.
bool MovementMode::UpdateIdle(float dt, const Vector2& s, const Vector2& h) {
    if (s.x == 0.0f && s.y == 0.0f && h.x == 0.0f && h.y == 0.0f) {
        m_idle += dt;
        if (m_idle > m_timeToReset && !m_idleFired) {
            m_idleFired = true;
            FireEventDelayed("TimeOut");
            return true;
        }
        return false;
    }
    m_idle = 0.0f;
    m_idleFired = false;
    return false;
}

// Builds a goal relative to the craft, m_maxDist long, that points straight ahead when there is no
// input. The small yaw and pitch serve directly as x and y beside z = 1: with yaw scale 0.1, x =
// 1, y = 0 and distance 2000, the result is about (199, 0, 1990).
Vector3 MovementMode::DirectChaseVector(float x, float y, bool raceZero) const {
    const float X = Pow5(x), Y = Pow5(y);
    const float yaw = WrapTwoPi(g_fDirectMovementYawSpeedScale * X);
    float pitch = g_fDirectMovementPitchSpeedScale * Y;
    if (raceZero) pitch = -pitch;
    Vector3 v(yaw, pitch, 1.0f);
    v = v * (1.0f / static_cast<float>(v.Length()));
    return v * m_maxDist;
}

// Places the cursor and makes it visible, and stores the clamped point as m_destination too. A
// caller that wants a hidden cursor or another destination must set it after this call.
void MovementMode::PlaceCursor(Craft* craft, const Vector3& point) {
    Matrix34 m = Matrix34Identity;
    const Vector3 d = point - m_ship;
    // These two kinds tilt the cursor along the line from the ship, the others keep it upright. A
    // point above gives a negative pitch: an offset of (0, 10, 10) yields pitch -0.785 and yaw 0.
    if (m_kind == DIRECTIONAL || m_kind == RUDDER) {
        Matrix34SetRotationPitchYaw(m, -std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)),
                                    std::atan2(d.x, d.z));
    } else {
        Vector3 f(d.x, 0.0f, d.z);
        // Right above or below the ship: the ship's own horizontal forward.
        if (f.Length() < 1e-4f) f = HorizontalForward(craft);
        Matrix34FromUpForward(m, Vector3(0.0f, 1.0f, 0.0f), f);
    }
    Vector3 p = point;
    // The heading was taken from the point as given; the clamp moves only the position.
    GetTerramap().Clamp(p, true);
    m.SetRow(3, p);
    m_cursor.m_transform = m;
    m_cursor.m_class = &craft->GetClass();
    if (const Team* team = GetTeam(craft->GetTeam()))
        m_cursor.m_color = Quarn3D_Color(team->color.x, team->color.y, team->color.z);
    m_cursor.m_visible = true;
    m_destination = p;
    if (Quarn3D_Instance* rudder = FindObject("Rudder")) rudder->SetTransform(m);
}

// Without a configured camera name, or when no component has it, nothing is sent. A null floatName
// or point leaves that value out of the event.
void MovementMode::TellCamera(const char* type, const char* floatName, float value, const Vector3* point) {
    if (m_cameraName.empty()) return;
    StandardComponent* camera = FindByName(m_cameraName.c_str());
    if (!camera) return;
    UIEvent event{MessageId(type)};
    if (floatName) event.SetFloat(value, floatName);
    if (point) event.SetVec3(*point, "");
    camera->HandleEvent(&event);
}

void MovementMode::KindStep(Craft* craft, const Vector2& s, const Vector2& h, float dt) {
    const float x = s.x, y = s.y;
    const bool raceZero = RaceLoader::GetRaceIndex(craft->GetClass().m_race) == 0;
    switch (m_kind) {
        case DIRECT: {
            const bool direct = UnderDirectControl(*craft);
            const float X = Pow5(x), Y = Pow5(y);
            // Neutral input sends nothing unless the craft is under direct control; there it must
            // go through, so that the goal returns to straight ahead.
            if (!direct && X == 0.0f && Y == 0.0f) break;
            Vector3 v = DirectChaseVector(x, y, raceZero);
            float pitch = 0.0f, yaw = 0.0f;
            CraftAngles(craft, pitch, yaw);
            Craft* ship = direct ? LocalPhysicsShip() : nullptr;
            // 1.1780972 radians is 67.5 degrees. The product is positive only when the request has
            // the same sign as the pitch: at pitch 1.2 a v.y of 50 is stopped, while -50 passes
            // and lets the craft level out.
            bool limit = std::fabs(pitch) >= 1.1780972f && pitch * v.y > 0.0f;
            // The physics ship can stand at other angles than the craft, so its own pitch is
            // tested as well, except for race index 0.
            if (ship && !raceZero) {
                float shipPitch = 0.0f, shipYaw = 0.0f;
                CraftAngles(ship, shipPitch, shipYaw);
                limit = limit || (std::fabs(shipPitch) >= 1.1780972f && shipPitch * v.y > 0.0f);
            }
            // Near the vertical no more pitch in the same sense.
            if (limit) v = DirectChaseVector(x, 0.0f, raceZero);
            // Also taken whenever the craft is not under direct control, since ship is null then.
            if (!ship) {
                SendDirectControlChase(true, v);
                break;
            }
            // The physics ship is local: it takes the goal and the raw input at once.
            ship->m_directControlGoal = v;
            // The steering input is the fifth power of each axis, not the plain stick value.
            ship->m_steering[0] = X;
            ship->m_steering[1] = Y;
            m_cursor.m_visible = false;
            break;
        }
        case RUDDER: {
            float cPitch = 0.0f, cYaw = 0.0f;
            CraftAngles(craft, cPitch, cYaw);
            // The angles build up in members, so letting go of the stick keeps the last heading.
            m_rudderYaw = WrapTwoPi(m_rudderYaw + g_fDirectMovementYawSpeedScale * Pow5(x));
            m_rudderPitch = std::clamp(m_rudderPitch - g_fDirectMovementPitchSpeedScale * Pow5(y),
                                       -m_maxPitch, m_maxPitch);
            if (m_maxAngle > 0.0f) {
                // Wrapping measures the short way round: rudder yaw 6.2 against craft yaw 0.1
                // differs by about -0.18, not 6.1. With a limit of 0.5 and craft yaw 1.0, a rudder
                // yaw of 1.8 is pulled back to 1.5 unless m_cameraAligned is set. A limit of 0
                // turns this off.
                const float d = WrapPi(m_rudderYaw - cYaw);
                if (std::fabs(d) <= m_maxAngle)
                    m_cameraAligned = false;
                else if (!m_cameraAligned)
                    m_rudderYaw = cYaw + (d > 0.0f ? m_maxAngle : -m_maxAngle);
            }
            const Vector3 w = RotatedZ(m_rudderPitch, m_rudderYaw, 0.0f, Vector3Zero, 1.0f);
            Vector3 local;
            // The direction is in world axes, while the chase goal is relative to the craft, so it
            // is rotated into the craft's frame first.
            Matrix34::InverseRotateVector(local, craft->GetMatrix(), w);
            SendDirectControlChase(true, local * m_maxDist);
            PlaceCursor(craft, m_ship + w * m_rudderLength);
            // PlaceCursor has just shown the cursor. Its transform is still needed for the line
            // and the Rudder object, so only the cursor itself is hidden again.
            m_cursor.m_visible = false;
            break;
        }
        case ABSOLUTE: {
            // m_height is a share from -1 to 1, and m_yPush is its change per second at full
            // input; pushing up, negative y, raises it.
            m_height = std::clamp(m_height - h.y * m_yPush * dt, -1.0f, 1.0f);
            const Vector3 f = HorizontalForward(craft);
            // Up cross forward gives the craft's right, so positive x moves the point to the
            // right.
            Vector3 r = Vector3Cross(Vector3(0.0f, 1.0f, 0.0f), f);
            r = r * (1.0f / static_cast<float>(r.Length()));
            // Input is either zero or of unit length, so the point lies on the ship or m_maxDist
            // away from it.
            Vector3 p = m_ship + f * (-y * m_maxDist) + r * (x * m_maxDist);
            p.y = (p - m_ship).Length() * m_maxHeight * m_height;
            PlaceCursor(craft, p);
            break;
        }
        case POLAR: {
            m_height = std::clamp(m_height - h.y * m_yPush * dt, -1.0f, 1.0f);
            // The step is proportional to the distance itself: 1000 with sensitivity 1, y = -1 and
            // dt 0.1 becomes 1100. ResetCursor leaves the distance at 0, and the lower bound lifts
            // it from there, so m_minDist must be above 0 for it to grow at all.
            m_distance = std::max(m_distance - m_distance * m_distanceSensitivity * y * dt, m_minDist);
            const float span = m_maxDist - m_minDist;
            // Equal distance bounds: the cursor counts as at full distance.
            const float q = span > 0.0f ? m_distance / span : 1.0f;
            // The turning rate blends from the full sensitivity close by to 1 far out: sensitivity
            // 3 at q = 0.5 turns at rate 2.
            m_angle += dt * x * (m_angleSensitivity - std::min(q, 1.0f) * (m_angleSensitivity - 1.0f));
            const Vector3 f = HorizontalForward(craft);
            Vector3 r = Vector3Cross(Vector3(0.0f, 1.0f, 0.0f), f);
            r = r * (1.0f / static_cast<float>(r.Length()));
            // The angle counts from the craft's horizontal forward: 0 is ahead, a quarter turn is
            // to the right.
            Vector3 p = m_ship + r * (m_distance * std::sin(m_angle)) + f * (m_distance * std::cos(m_angle));
            p.y = m_ship.y + m_maxHeight * m_height;
            // Must be read before PlaceCursor overwrites it, because the camera is told only when
            // the cursor has moved.
            const Vector3 before = m_cursor.m_transform.GetRow(3);
            PlaceCursor(craft, p);
            // The camera is asked to look at the cursor when it is close to the ship, when the
            // region or the camera is missing, or when it leaves the region on screen. With
            // m_minDist 5, close means up to 7.5.
            bool tell = m_distance <= 1.5f * m_minDist;
            StandardComponent* region = FindByName("DummyShipLookAtRegion");
            Quarn3D_Camera* camera = GetMainCamera();
            if (!tell && (!region || !camera)) tell = true;
            if (!tell) {
                const Vector2 screen = camera->ProjectToScreen(m_destination);
                const Rect2f rect = region->GetScreenRect();
                tell = !(screen.x >= rect.x && screen.y >= rect.y && screen.x <= rect.x + rect.width &&
                         screen.y <= rect.y + rect.height);
            }
            const Vector3 now = m_cursor.m_transform.GetRow(3);
            if (tell && (now - before).Length() > 0.0) TellCamera("MODE_SET_LOOK_AT", nullptr, 0.0f, &now);
            break;
        }
        case RAY_CAMERA: {
            // The inner max keeps the bounds in order, as std::clamp requires, when the layout's
            // maximum is below its minimum.
            m_distance = std::clamp(m_distance - m_distance * m_distanceSensitivity * y * dt, m_minDist,
                                    std::max(m_minDist, m_rayMaxDist));
            m_angle = std::clamp(WrapPi(m_angle + dt * m_angleSensitivity * x), -m_maxAngle, m_maxAngle);
            Quarn3D_Camera* camera = GetMainCamera();
            if (!camera) break;
            // At the end of the angle range the camera is pushed sideways instead, so a held stick
            // keeps sweeping the view.
            if (m_angle >= m_maxAngle || m_angle <= -m_maxAngle)
                TellCamera("MODE_SET_APPLIED_FORCE", "x", x * 0.75f, nullptr);
            float pitch = 0.0f, yaw = 0.0f, roll = 0.0f;
            CameraAngles(pitch, yaw, roll);
            // Inside the sticky angle the cursor stays on the camera's axis. Outside it the sticky
            // part is subtracted so the cursor does not jump: with 0.1 sticky, an angle of 0.3
            // turns it by 0.2.
            if (std::fabs(m_angle) > m_stickyCenterAngle)
                yaw += m_angle > 0.0f ? m_angle - m_stickyCenterAngle : m_angle + m_stickyCenterAngle;
            PlaceCursor(craft, RotatedZ(pitch, yaw, roll, camera->GetPosition(), m_distance));
            m_distance = (m_cursor.m_transform.GetRow(3) - m_ship).Length();
            break;
        }
        case DIRECTIONAL: {
            // Both angles here are in world axes, not relative to the craft, which is why
            // ResetCursor can copy them straight from the camera.
            m_angle = std::clamp(WrapPi(m_angle + dt * x * m_angleSensitivity), -m_maxAngle, m_maxAngle);
            // In this kind m_height holds a pitch angle in radians; the limit applies to the copy
            // below.
            m_height = WrapPi(m_height + dt * y * m_angleSensitivity);
            const float pitch = std::clamp(m_height, -m_maxPitch, m_maxPitch);
            PlaceCursor(craft, RotatedZ(pitch, m_angle, 0.0f, m_ship, m_minDist));
            // The cursor sits m_minDist away while the order goes m_maxDist in the same direction.
            // This must follow PlaceCursor, which writes m_destination itself.
            m_destination = RotatedZ(pitch, m_angle, 0.0f, m_ship, m_maxDist);
            float cPitch = 0.0f, cYaw = 0.0f;
            CraftAngles(craft, cPitch, cYaw);
            // Aligned means no input and both angles within 0.15 radians, about 8.6 degrees.
            const bool aligned = x == 0.0f && y == 0.0f && std::fabs(cPitch - pitch) < 0.15f &&
                                 std::fabs(WrapPi(cYaw - m_angle)) < 0.15f;
            if (aligned) {
                // Alpha falls by 1 per second, so from 0.5 it is gone in half a second. Comparing
                // with the value before the step makes TimeOut fire once per fade.
                const bool was = m_cursor.m_alpha > 0.0f;
                m_cursor.m_alpha = std::max(0.0f, m_cursor.m_alpha - dt);
                if (was && m_cursor.m_alpha == 0.0f) FireEventDelayed("TimeOut");
            } else {
                m_cursor.m_alpha =
                    std::min(m_cursor.m_alpha + dt, static_cast<float>(cfgMovementCursor_Transparency));
            }
            break;
        }
        default:
            break;
    }
}

void MovementMode::Update(float dt) {
    if (!IsActive()) return;
    Craft* craft = GetFocusCraft(false);
    if (!craft || craft->GetTeam() != GetLocalPlayerTeam()) return;
    // The angles and the cursor belong to the craft recorded by Activate, so another focus gets no
    // input step. The handle is not renewed here, so NewFocus fires again in each step until the
    // mode is activated anew or the old craft regains the focus.
    if (craft->GetHandle() != m_activatedHandle) {
        FireEvent("NewFocus", nullptr);
        UIMode::Update(dt);
        return;
    }
    // KindStep and the distance label both measure from m_ship, so it is refreshed first.
    m_ship = craft->GetTransformPosition();
    const Vector2 s = ReadMovementInput();
    Vector2 h;
    ReadStick(h, m_heightStick, m_deadZone);
    UpdateIdle(dt, s, h);
    KindStep(craft, s, h, dt);
    if (!m_distanceDisplay.empty()) {
        StandardComponent* label = FindByName(m_distanceDisplay.c_str());
        Quarn3D_Camera* camera = GetMainCamera();
        if (label && camera) {
            const Vector2 screen = camera->ProjectToScreen(m_destination);
            Rect2f r = label->GetRegion();
            // Only the corner moves to the destination's place on screen; the label keeps its
            // size.
            r.x = screen.x;
            r.y = screen.y;
            label->SetRegion(r);
            if (StandardComponent* text = label->FindByName("distance")) {
                char digits[32];
                // The cast drops the fraction, so 1234.9 reads 1234.
                std::snprintf(digits, sizeof digits, "%d",
                              static_cast<int>((m_destination - m_ship).Length()));
                UIEvent event{MessageId("UI_SET_TEXT"), digits};
                text->HandleEvent(&event);
            }
        }
    }
    // The arrow fades in over half a second and out over a full one.
    m_rudderAlpha = std::clamp(m_rudderAlpha + (m_line == "arrow" ? 2.0f * dt : -dt), 0.0f, 1.0f);
    UIMode::Update(dt);
}

void MovementMode::UpdateChildren() {
    // The step decides the first flag and the layout the second; both must agree before the cursor
    // is queued for drawing.
    if (!m_cursor.m_visible || !m_cursorVisible) return;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (engine && engine->m_additiveObjectManager) engine->m_additiveObjectManager->Add(&m_cursor);
}

void MovementMode::Draw() {
    // RUDDER hides its cursor but still wants the line, so that kind is let through by name.
    if (IsActive() && (m_cursor.m_visible || m_kind == RUDDER) && m_line == "normal") {
        if (Quarn3D_Camera* camera = GetMainCamera()) {
            const uint32_t colour = m_rudderAlign ? 0xFFFFBF00u : 0xFFFF0000u;
            camera->DrawLine3D(m_cursor.m_transform.GetRow(3), m_ship, colour, nullptr, false);
        }
    }
    UIMode::Draw();
}

// A null or dying craft is allowed and puts the cursor and m_ship at the origin, so Deactivate can
// call this without a check.
void MovementMode::ResetCursor(Craft* craft) {
    const bool live = craft && !craft->IsDying();
    m_cursor.m_transform = live ? craft->GetMatrix() : Matrix34Identity;
    m_ship = m_cursor.m_transform.GetRow(3);
    m_cursor.m_visible = false;
    m_cursor.m_alpha = cfgMovementCursor_Transparency;
    m_height = m_distance = m_angle = 0.0f;
    float camPitch = 0.0f, camYaw = 0.0f, camRoll = 0.0f;
    CameraAngles(camPitch, camYaw, camRoll);
    if (m_kind == POLAR && live) {
        float p = 0.0f, y = 0.0f;
        CraftAngles(craft, p, y);
        // POLAR measures its angle from the craft, so the craft's yaw is taken off: camera 1.2 and
        // craft 0.5 start the cursor at 0.7, where the camera looks.
        m_angle = camYaw - y;
    } else if (m_kind == DIRECTIONAL) {
        m_height = camPitch;
        m_angle = camYaw;
    }
}

// The tests and the base activation come before any change here, so a refused activation leaves
// the previous cursor and angles alone.
bool MovementMode::Activate() {
    if (IsActive()) return false;
    Craft* craft = GetFocusCraft(false);
    if (!craft || craft->IsDying()) return false;
    if (!UIMode::Activate()) return false;
    m_activatedHandle = craft->GetHandle();
    // Only a placeholder until the first step places the cursor; confirm ignores it because
    // ResetCursor hides the cursor.
    m_destination = Vector3Zero;
    ResetCursor(craft);
    float roll = 0.0f;
    if (m_initialLineDirection == 1) {
        CameraAngles(m_rudderPitch, m_rudderYaw, roll);
    } else if (m_initialLineDirection == 0) {
        CraftAngles(craft, m_rudderPitch, m_rudderYaw);
    } else {
        Vector2 s = ReadMovementInput();
        // Input has up as negative y, while the frame below counts forward as positive.
        s.y = -s.y;
        // A resting stick falls back to straight ahead of the camera, which also avoids a division
        // by zero.
        if (s.x * s.x + s.y * s.y < 1e-6f) s = Vector2(0.0f, 1.0f);
        const float length = std::sqrt(s.x * s.x + s.y * s.y);
        s = Vector2(s.x / length, s.y / length);
        float pitch = 0.0f, yaw = 0.0f;
        CameraAngles(pitch, yaw, roll);
        // The camera's horizontal frame: right and forward in the plane.
        const Vector3 right(std::cos(yaw), 0.0f, -std::sin(yaw)), forward(std::sin(yaw), 0.0f, std::cos(yaw));
        Matrix34 frame = Matrix34Identity;
        // The stick direction as seen from the camera becomes a level heading: at camera yaw 0, a
        // stick pushed right gives +X, a yaw of a quarter turn.
        Matrix34FromUpForward(frame, Vector3(0.0f, 1.0f, 0.0f), right * s.x + forward * s.y);
        Matrix34GetEulerAngles(frame, m_rudderPitch, m_rudderYaw, roll);
    }
    m_cameraAligned = false;
    ShowObject("Rudder", true);
    return true;
}

bool MovementMode::Deactivate() {
    if (!IsActive()) return false;
    // The focus craft may be gone or dying by now; ResetCursor accepts both.
    ResetCursor(GetFocusCraft(false));
    m_activatedHandle = 0;
    ShowObject("Rudder", false);
    return UIMode::Deactivate();
}
