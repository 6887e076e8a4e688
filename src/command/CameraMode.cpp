/*
 * Turns player input, the focused craft and layout events into the main camera's transform. An
 * active mode registers itself in Update; CameraModeFrame then takes that registration and calls
 * Step, which reads the inputs, computes a pivot, a look point and a distance for the current
 * kind, and hands them to SmoothAndApply, which eases them, adds shake and sets the camera.
 * Angles, pivots and smoothing state live in one shared set, so they carry over from one mode to
 * the next, while position, limits and speeds belong to each mode.
 */
#include "command/CameraMode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "command/CommandDispatcher.h"
#include "command/EnemyTargetingMode.h"
#include "command/EnergyDistributionMode.h"
#include "command/MovementMode.h"
#include "command/OverView.h"
#include "command/InterfaceState.h"
#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "core/LXML.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/NamedId.h"
#include "services/SRandom.h"
#include "services/UserProfile.h"
#include "ui/InputControls.h"
#include "ui/InterfaceUtil.h"
#include "ui/LMouse.h"
#include "ui/UIEvent.h"
#include "ui/UIFramework.h"
#include "world/GameCamera.h"

LCONFIG_DEFINE_INT(cfg_CamDebug, 0, false);
LCONFIG_DEFINE_FLOAT(cfg_stickSensitivityMax, 5.0f, false);
LCONFIG_DEFINE_FLOAT(cfg_stickSensitivityMin, 0.0f, false);
LCONFIG_DEFINE_INT(cfg_CamTransSmooth, 1, false);
LCONFIG_DEFINE_FLOAT(cfg_analogPct, 0.5f, false);
LCONFIG_DEFINE_FLOAT(cfg_deadPct, 0.2f, false);
LCONFIG_DEFINE_FLOAT(cfg_MouseFreeLookSensitivityRange, 0.008f, false);
LCONFIG_DEFINE_FLOAT(cfg_MouseFreeLookSensitivityMin, 0.0005f, false);
LCONFIG_DEFINE_INT(cfg_DxDy, 1, false);
LCONFIG_DEFINE_INT(cfg_FixedCamMousePanRadius, 100, false);
// These two limits bound the orthographic width in ApplyStrategicZoom, not the distance between
// camera and pivot.
LCONFIG_DEFINE_FLOAT(cfgStrategicMapClosestCameraZoomDistance, 10000.0f, false);
LCONFIG_DEFINE_FLOAT(cfgStrategicMapFarthestCameraZoomDistance, 60000.0f, false);
LCONFIG_DEFINE_FLOAT(cfgStrategicMapCameraZoomSpeed, 500.0f, false);
LCONFIG_DEFINE_FLOAT(cfgStrategicMapMouseWheelZoomSpeed, 2.0f, false);
LCONFIG_DEFINE_FLOAT(cfgStrategicMapCameraScrollSpeed, 4.0f, false);
LCONFIG_DEFINE_INT(g_bUseSmoothing, 1, false);

namespace {

LogSource s_logCamera("Interface/CameraMode");

// Registered by the program with the other network switches.
bool CamNetHack() { return LConfigValue::GetInt("g_CamNetHack") != 0; }

// One set for the program, shared by every camera mode.
struct SharedCamera {
    // The look point serves as a direction: most kinds place it 500 units ahead of the pivot, and
    // SmoothAndApply uses only its bearing from there.
    Vector3 pivot = Vector3Zero, look = Vector3Zero;
    float distance = 0.0f;
    float pitch = 0.0f, yaw = 0.0f, roll = 0.0f;
    // Keeps the last craft's matrix while there is no focus, so the pivot stays where that craft
    // was.
    Matrix34 focusFrame = Matrix34Identity;
    EntityHandle lastFocus = 0;
    // Set when the focus changes to another craft; makes a FIXED view stay centred on it until the
    // player scrolls.
    bool follow = false;
    Vector3 smoothPivot = Vector3Zero, smoothLook = Vector3Zero;
    float smoothDistance = 0.0f;
    bool smoothedOnce = false;
    bool smoothing = false, transition = false;
    float timer = 0.0f;
    // The mode that updated last. CameraModeFrame empties it, so a mode has to register again
    // before each step.
    LSafePointer<StandardComponent> registered;
    float lastDt = 0.0f;
    // Below 0 means that no frame has been timed yet, which gives the first one a step of 0.
    float lastRealTime = -1.0f;
};

SharedCamera& Shared() {
    static SharedCamera shared;
    return shared;
}

void Debug(const char* text) {
    if (cfg_CamDebug) LLOG(s_logCamera, LOG_LOG, "%s", text);
}

const char* const kKeyNames[12] = {"scroll_right",     "scroll_left",       "scroll_forward",
                                   "scroll_backward",  "mouse_camera_look", "pitch_right",
                                   "pitch_left",       "pitch_up",          "pitch_down",
                                   "zoom_factor_plus", "zoom_factor_minus", "toggle_Enemy_List"};
// Indices into kKeyNames and m_keys. ReadInputs fills m_keys by position, so the names and this
// list must keep the same order.
enum {
    K_RIGHT,
    K_LEFT,
    K_FORWARD,
    K_BACK,
    K_MOUSE_LOOK,
    K_PITCH_RIGHT,
    K_PITCH_LEFT,
    K_PITCH_UP,
    K_PITCH_DOWN,
    K_ZOOM_PLUS,
    K_ZOOM_MINUS,
    K_ENEMY_LIST
};

// A control without a pointer counts as released.
bool Held(const int32_t* control) { return control && *control != 0; }

// Normalised only when the length is above 0.
Vector2 NormaliseNonZero(Vector2 v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    if (length > 0.0f) v = Vector2(v.x / length, v.y / length);
    return v;
}

float Pow5(float v) { return v * v * v * v * v; }

// Moves the rate towards its target by step without passing it; friction
// instead when the target is 0 or of the other sign.
float ApproachRate(float rate, float target, float step, float friction) {
    // A rate of 0 does not meet the second test, so a camera at rest speeds up towards any target.
    // With rate 1, target 2 and step 0.3 the result is 1.3; with target 0 and friction 0.9 it is
    // 0.9.
    if (target == 0.0f || rate * target < 0.0f) return rate * friction;
    if (rate < target) return std::min(rate + step, target);
    return std::max(rate - step, target);
}

// Rotates the local point by the three angles and then moves it by origin. With local (0, 0, 500)
// this gives the point 500 units ahead of origin in the direction of the angles.
Vector3 RotatedPoint(float pitch, float yaw, float roll, const Vector3& origin, const Vector3& local) {
    Matrix34 m = Matrix34Identity;
    Matrix34SetRotationEulerTranslation(m, pitch, yaw, roll, origin.x, origin.y, origin.z);
    Vector3 out;
    Matrix34::TransformPoint(out, local, m);
    return out;
}

// True only with a session transport that is local; without any session it is false.
bool IsCampaignOrSkirmish() {
    const Transport* transport = Transport::GetSessionTransport();
    return transport && transport->IsLocal();
}

struct CameraIds {
    MessageId setProperties{"MODE_SET_PROPERTIES"};
    MessageId setLookAt{"MODE_SET_LOOK_AT"};
    MessageId changeOffset{"MODE_CHANGE_CAMERA_OFFSET"};
    MessageId setPivotRadius{"MODE_SET_PIVOT_RADIUS"};
    MessageId setSmoothing{"MODE_SET_SMOOTHING_FACTOR"};
    MessageId setStrategic{"MODE_SET_STRATEGIC_POS"};
    MessageId setAppliedRot{"MODE_SET_APPLIED_ROT"};
    MessageId setAppliedForce{"MODE_SET_APPLIED_FORCE"};
    MessageId shake{"MODE_CAMERA_SHAKE"};
    MessageId savePreference{"UI_SAVE_PREFERENCE"};
    MessageId restorePreference{"UI_RESTORE_PREFERENCE"};
};

}  // namespace

CameraMode::CameraMode(StandardContainer* parent) : UIMode(parent) {}

// Withdraws the registration, so that CameraModeFrame cannot step a destroyed mode. The shared
// angles and pivots stay for the next one.
CameraMode::~CameraMode() {
    SharedCamera& s = Shared();
    if (s.registered.Get() == this) s.registered = nullptr;
}

void CameraMode::ReadProperties(const LXMLElement* element) {
    if (!element) return;
    if (const LXMLElement* p = element->FindChildElement("Properties")) SetProperties(p);
    UIMode::ReadProperties(element);
}

// Serves both the layout and the MODE_SET_PROPERTIES event. Attributes that are absent keep their
// present value, so an event can change a single setting of a running mode.
void CameraMode::SetProperties(const LXMLElement* p) {
    if (!p) return;
    if (p->FindAttribute("targetingStick"))
        m_targetingStick = ParseStickName(p->GetAttribute("targetingStick", ""));
    if (p->FindAttribute("zoomStick")) m_zoomStick = ParseStickName(p->GetAttribute("zoomStick", ""));
    m_orthographicWidth = p->GetAttributeFloat("orthographicWidth", m_orthographicWidth);
    ReadXmlAngles(p->FindChildElement("RotOffset"), m_rotOffset);
    ReadXmlAngles(p->FindChildElement("MinRotation"), m_minRotation);
    ReadXmlAngles(p->FindChildElement("MaxRotation"), m_maxRotation);
    m_deadZone = p->GetAttributeFloat("deadZoneRadius", m_deadZone);
    ReadXmlVector3(p->FindChildElement("Position"), m_position);
    m_rotationSmoothing = p->GetAttributeFloat("rotationSmoothing", m_rotationSmoothing);
    m_positionSmoothing = p->GetAttributeFloat("positionSmoothing", m_positionSmoothing);
    ReadXmlRange(p->FindChildElement("PositionSmoothingSpeedBounds"), m_speedBounds);
    ReadXmlRange(p->FindChildElement("PositionSmoothingBounds"), m_smoothingBounds);
    m_pivotRadius = p->GetAttributeFloat("pivotRadius", m_pivotRadius);
    ReadXmlRange(p->FindChildElement("PivotRadiusBounds"), m_pivotRadiusBounds);
    m_force = p->GetAttributeFloat("force", m_force);
    m_friction = p->GetAttributeFloat("friction", m_friction);
    // The stored speed already contains the player's sensitivity, so it must not serve as its own
    // default: it would be scaled a second time. With bounds 0 and 5 and sensitivity 0.5 the
    // factor is 2.5, and a maxSpeed of 2 is stored as 5. A later change of sensitivity takes
    // effect when the attribute is next read.
    if (p->FindAttribute("maxSpeed")) {
        const float sensitivity = g_pUserProfile ? g_pUserProfile->m_game.controllerSensitivity : 0.5f;
        m_maxSpeed =
            p->GetAttributeFloat("maxSpeed", 1.0f) *
            (cfg_stickSensitivityMin + (cfg_stickSensitivityMax - cfg_stickSensitivityMin) * sensitivity);
    }
    m_moveSpeed = p->GetAttributeFloat("positionMoveSpeed", m_moveSpeed);
    // Without a zoomSpeed of its own, an element that gives positionMoveSpeed uses that for
    // zooming too; one that gives neither leaves the zoom speed alone.
    m_zoomSpeed =
        p->GetAttributeFloat("zoomSpeed", p->FindAttribute("positionMoveSpeed") ? m_moveSpeed : m_zoomSpeed);
    if (const LXMLElement* t = p->FindChildElement("PositionSmoothingThresholdDistances")) {
        m_distToUse = t->GetAttributeFloat("distToUse", m_distToUse);
        m_distToStop = t->GetAttributeFloat("distToStop", m_distToStop);
        m_distToStartTime = t->GetAttributeFloat("distToStartTime", m_distToStartTime);
    }
}

// True means that the event is used up. Types not listed here go on to the base mode.
bool CameraMode::HandleEvent(UIEvent* event) {
    const CameraIds& ids = CurrentIds<CameraIds>();
    const MessageId type = event->GetType();
    if (type == ids.setProperties) {
        SetProperties(event->GetParameters());
        return true;
    }
    if (type == ids.setLookAt) return OnSetLookAt(event);
    if (type == ids.changeOffset) return OnChangeOffset(event);
    if (type == ids.setPivotRadius) {
        event->GetFloat(m_pivotRadius, "pivotRadius");
        return true;
    }
    if (type == ids.setSmoothing) {
        event->GetFloat(m_rotationSmoothing, "rotation");
        event->GetFloat(m_positionSmoothing, "position");
        return true;
    }
    if (type == ids.setStrategic) return OnSetStrategicPosition(event);
    if (type == ids.setAppliedRot) return OnSetAppliedRotation(event);
    if (type == ids.setAppliedForce) return true;  // kept by layouts; no step reads it
    if (type == ids.shake) return OnShake(event);
    if (type == ids.savePreference) return OnSavePreference(event, true);
    if (type == ids.restorePreference) return OnSavePreference(event, false);
    return UIMode::HandleEvent(event);
}

// Stores the pivot radius as a text tag under the event's key, or reads it back. Two decimals
// survive: 3.14159 comes back as 3.14. Other properties are accepted without effect, and a missing
// tag leaves the radius as it is.
bool CameraMode::OnSavePreference(UIEvent* event, bool save) {
    LStr key, property;
    event->GetString(key, "key");
    event->GetString(property, "property");
    if (std::strcmp(property.c_str(), "pivotRadius") != 0) return true;
    if (save) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", m_pivotRadius);
        m_tags[key.c_str()] = text;
    } else if (const char* value = FindTag(key.c_str())) {
        m_pivotRadius = static_cast<float>(std::atof(value));
    }
    return true;
}

bool CameraMode::OnChangeOffset(UIEvent* event) {
    Vector3 v;
    // A "World" vector holds fractions of the play area on each axis: with limits of -1000 and
    // 3000, 0.25 gives 0 and 0.5 gives 1000. A plain vector is taken as the position itself.
    if (event->GetVec3(v, "World")) {
        const Terramap& map = GetTerramap();
        m_position = Vector3(map.playMinX + (map.playMaxX - map.playMinX) * v.x,
                             map.playMinY + (map.playMaxY - map.playMinY) * v.y,
                             map.playMinZ + (map.playMaxZ - map.playMinZ) * v.z);
    } else if (event->GetVec3(v, "")) {
        m_position = v;
    }
    return true;
}

// Centres the position on the average x and z of the local team's craft, leaving out planets and
// hidden classes. Height is not touched, and with no craft to count the position stays, which also
// avoids a division by 0.
bool CameraMode::OnSetStrategicPosition(UIEvent*) {
    const int32_t team = GetLocalPlayerTeam();
    double x = 0.0, z = 0.0;
    int32_t count = 0;
    for (Craft* craft : Craft::GetCraftList()) {
        if (!craft || craft->GetTeam() != team || craft->IsPlanet() || craft->GetClass().m_hidden) continue;
        const Vector3 p = craft->GetTransformPosition();
        x += p.x;
        z += p.z;
        ++count;
    }
    if (count == 0) return true;
    m_position.x = static_cast<float>(x / count);
    m_position.z = static_cast<float>(z / count);
    return true;
}

// A push saves the shared angles and then goes on to apply those in the same event. A successful
// pop restores the saved ones and ignores the event's; with an empty stack it is treated like a
// plain event. The stack belongs to this mode, the angles to all of them.
bool CameraMode::OnSetAppliedRotation(UIEvent* event) {
    SharedCamera& s = Shared();
    bool flag = false;
    if (event->GetBool(flag, "push") && flag) m_angleStack.push_back(Vector3(s.pitch, s.yaw, s.roll));
    flag = false;
    if (event->GetBool(flag, "pop") && flag && !m_angleStack.empty()) {
        const Vector3 a = m_angleStack.back();
        m_angleStack.pop_back();
        s.pitch = a.x;
        s.yaw = a.y;
        s.roll = a.z;
        return true;
    }
    Vector3 angles(s.pitch, s.yaw, s.roll);
    ReadXmlAngles(event->GetParameters(), angles);
    s.pitch = angles.x;
    s.yaw = angles.y;
    s.roll = angles.z;
    return true;
}

// Fills six shake axes, position in slots 0 to 2 and rotation in 3 to 5. Each axis draws its own
// values between the group's min and max, and an element named after the axis then overrides them
// one by one. A group that the event lacks keeps its earlier values.
bool CameraMode::OnShake(UIEvent* event) {
    const LXMLElement* p = event->GetParameters();
    if (!p) return true;
    const char* const groups[2] = {"Position", "Rotation"};
    for (int g = 0; g < 2; ++g) {
        const LXMLElement* group = p->FindChildElement(groups[g]);
        if (!group) continue;
        // Rotation amplitudes are given in degrees and kept in radians.
        const float scale = g == 1 ? 0.017453292f : 1.0f;
        const LXMLElement* lo = group->FindChildElement("min");
        const LXMLElement* hi = group->FindChildElement("max");
        auto draw = [&](const char* name, bool sign) {
            const float a = lo ? lo->GetAttributeFloat(name, 0.0f) : 0.0f;
            // Without a max the upper bound equals the lower one, so the value is fixed apart from
            // its sign.
            const float b = hi ? hi->GetAttributeFloat(name, a) : a;
            float v = a + (b - a) * g_freeRandom->RandScaled(1.0f) * 0.99999f;
            if (sign && g_freeRandom->Rand(2)) v = -v;
            return v;
        };
        const char* const axes[3] = {"x", "y", "z"};
        for (int i = 0; i < 3; ++i) {
            Axis& axis = m_shake[g * 3 + i];
            axis.amplitude = draw("amplitude", true) * scale;
            axis.frequency = draw("frequency", true);
            axis.duration = draw("time", false);
            if (const LXMLElement* e = group->FindChildElement(axes[i])) {
                // The drawn amplitude is already scaled, so it is divided back before it serves as
                // the default. Drawn as 2 degrees, it is kept as 0.0349, read here as 2 again and
                // scaled once more to 0.0349.
                axis.amplitude = e->GetAttributeFloat("amplitude", axis.amplitude / scale) * scale;
                axis.frequency = e->GetAttributeFloat("frequency", axis.frequency);
                axis.duration = e->GetAttributeFloat("time", axis.duration);
            }
        }
    }
    // All six axes share this clock, so a new event starts them together.
    m_shakeClock = 0.0f;
    return true;
}

// Adds a sine to each axis that fades linearly to 0 over its duration. With amplitude 4 and
// duration 2, the swing at clock 1 is at most 4 * (2 - 1) / 2 = 2. The caller's position and
// rotation are added to, not replaced.
void CameraMode::ShakeStep(float dt, Vector3& position, Vector3& rotation) {
    float* out[6] = {&position.x, &position.y, &position.z, &rotation.x, &rotation.y, &rotation.z};
    for (int i = 0; i < 6; ++i) {
        const Axis& a = m_shake[i];
        // Also keeps the division below from meeting a duration of 0, since the clock does not lie
        // under 0.
        if (a.duration > m_shakeClock)
            *out[i] +=
                std::sin(m_shakeClock * a.frequency) * (a.duration - m_shakeClock) * a.amplitude / a.duration;
    }
    m_shakeClock += dt;
}

// Recovers the angles from the present view, so that a kind steered by angles starts where the
// camera already looks. Upward is negative pitch: a direction of (0, 10, 10) gives -45 degrees.
// Roll is dropped.
void CameraMode::AnglesFromView() {
    SharedCamera& s = Shared();
    const Vector3 d = s.look - s.pivot;
    s.pitch = -std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z));
    s.yaw = std::atan2(d.x, d.z);
    s.roll = 0.0f;
}

// Changes the kind and prepares the shared state for it. Setting the same kind again changes
// nothing, so repeated events do not disturb a running transition.
void CameraMode::SetKind(int32_t kind) {
    SharedCamera& s = Shared();
    const int32_t old = m_kind;
    m_kind = kind;
    if (old == kind) return;
    if (cfg_CamTransSmooth && old == FORCE && (kind == LOOK_OBJECT || kind == LOOK_TARGET)) {
        s.transition = true;
        return;
    }
    s.transition = false;
    // Leaving the map view for a target jumps instead of gliding: pivot and look are computed here
    // and copied into the smoothed values. Otherwise the camera would start from the distant map
    // position.
    if (old == FIXED && kind == LOOK_TARGET) {
        Craft* focus = GetFocusCraft(false);
        GameObject* target = focus ? GetFocusCraftTarget(focus) : nullptr;
        m_target = target ? target->GetHandle() : 0;
        // Pivot works through this frame, so it has to be current before the call below.
        if (focus) s.focusFrame = focus->GetMatrix();
        s.pitch = s.yaw = s.roll = 0.0f;
        Pivot(focus);
        if (target) m_lookAt = target->GetTransformPosition();
        LookAtStep();
        s.smoothPivot = s.pivot;
        s.smoothLook = s.look;
        s.smoothDistance = s.distance;
    }
}

// Picks the kind from the event's id. Without an id the camera looks at a point, the event's own
// or the last one; an id that is none of the known words is read as an entity handle, with 0
// meaning CHASE.
bool CameraMode::OnSetLookAt(UIEvent* event) {
    SharedCamera& s = Shared();
    LStr id;
    if (!event->GetString(id, "id")) {
        Vector3 point;
        if (event->GetVec3(point, "")) m_lookAt = point;
        SetKind(LOOK_POINT);
        return true;
    }
    const char* text = id.c_str();
    if (std::strcmp(text, "focus") == 0) {
        m_target = GetFocusHandle();
        SetKind(LOOK_OBJECT);
    } else if (std::strcmp(text, "target") == 0) {
        Craft* focus = GetFocusCraft(false);
        GameObject* target = focus ? GetFocusCraftTarget(focus) : nullptr;
        m_target = target ? target->GetHandle() : 0;
        SetKind(LOOK_TARGET);
        // The kind has changed all the same, so Step goes on looking for a target each frame.
        if (!target) FireEvent("NoTarget", nullptr);
    } else if (std::strcmp(text, "force") == 0) {
        // Asking for FORCE again must not stop a turn in progress, so rate and angles are reset
        // only on entry.
        if (m_kind != FORCE) {
            SetKind(FORCE);
            m_rate = Vector2(0.0f, 0.0f);
            AnglesFromView();
        }
    } else if (std::strcmp(text, "fixed") == 0) {
        SetKind(FIXED);
        // The map view opens above the spot the camera was showing; the height stays the mode's
        // own.
        m_position.x = s.smoothPivot.x;
        m_position.z = s.smoothPivot.z;
    } else if (std::strcmp(text, "free") == 0) {
        AnglesFromView();
        SetKind(FREE);
        // Free flight starts from the camera's actual place, because in this kind the position is
        // the eye itself.
        if (Quarn3D_Camera* camera = GetMainCamera()) m_position = camera->GetPosition();
        m_rate = Vector2(0.0f, 0.0f);
    } else {
        int handle = 0;
        event->GetInt(handle, "id");
        m_target = static_cast<EntityHandle>(handle);
        SetKind(handle != 0 ? LOOK_OBJECT : CHASE);
    }
    return true;
}

bool CameraMode::Activate() {
    if (IsActive()) return false;
    // Another mode may have changed the shared angles since this one was last active, so they are
    // taken from the view again.
    if (m_kind == FORCE) AnglesFromView();
    return UIMode::Activate();
}

// Registers the mode for CameraModeFrame, which does the stepping with real time. If several modes
// are active, the last to update is the one stepped. Only with the network switch on and a session
// present does a step run here as well.
void CameraMode::Update(float dt) {
    if (!IsActive()) return;
    SharedCamera& s = Shared();
    s.registered = this;
    s.lastDt = dt;
    if (CamNetHack() && Transport::GetSessionTransport()) Step(dt);
    UIMode::Update(dt);
}

// Maps the summed inputs from -1..1 onto the rotation limits, vertical input to pitch and
// horizontal to yaw. With limits -0.4 and 0.8, an input of 0 gives 0.2 and an input of 1 gives
// 0.8. The sum is not clamped, so several devices pushed together can go past the limits.
Vector2 CameraMode::StickAngles(const Vector2& t, const Vector2& k, const Vector2& m) const {
    return Vector2(m_minRotation.x + (m_maxRotation.x - m_minRotation.x) * ((t.y + k.y + m.y + 1.0f) / 2.0f),
                   m_minRotation.y + (m_maxRotation.y - m_minRotation.y) * ((t.x + k.x + m.x + 1.0f) / 2.0f));
}

// Turns the shared angles at a rate that builds up and dies down. Stick input goes through a
// fourth power that keeps its sign, so 0.5 counts as 0.0625 and small movements stay fine. Mouse
// input is added directly, without inertia. In m_rate, x belongs to pitch and y to yaw.
void CameraMode::InertialAngles(const Vector2& t, const Vector2& k, const Vector2& m, float dt) {
    SharedCamera& s = Shared();
    const float yawTarget = (k.x + std::fabs(t.x * t.x * t.x) * t.x) * m_maxSpeed;
    const float pitchTarget = (k.y + std::fabs(t.y * t.y * t.y) * t.y) * m_maxSpeed;
    m_rate.y = ApproachRate(m_rate.y, yawTarget, m_force * dt, m_friction);
    m_rate.x = ApproachRate(m_rate.x, pitchTarget, m_force * dt, m_friction);
    s.pitch += (m.y + m_rate.x) * dt;
    // Dropping the rate at the limit lets the camera leave it at once when the input turns round.
    // Yaw has no limit.
    if (s.pitch < m_minRotation.x || s.pitch > m_maxRotation.x) {
        s.pitch = std::clamp(s.pitch, m_minRotation.x, m_maxRotation.x);
        m_rate.x = 0.0f;
    }
    s.yaw += (m.x + m_rate.y) * dt;
}

float CameraMode::ForceSmoothingRate(float speed) const {
    const float span = m_speedBounds.y - m_speedBounds.x;
    // Equal speed bounds: the lower smoothing bound, not 0/0.
    if (span == 0.0f) return m_smoothingBounds.x;
    // A straight line between the bounds: with speeds 0 to 100 and smoothing 2 to 6, speed 50
    // gives 4. Speeds outside the bounds continue the line and are not clamped.
    return m_smoothingBounds.x +
           (speed - m_speedBounds.x) / span * (m_smoothingBounds.y - m_smoothingBounds.x);
}

// The cube keeps the sign and weakens small inputs. At a speed of 500, z = 2 widens the view by
// 4000 per call, and z = -2 from a width of 12000 would give 8000 but stops at the lower limit of
// 10000.
void CameraMode::ApplyStrategicZoom(float z) {
    const float lo = cfgStrategicMapClosestCameraZoomDistance, hi = cfgStrategicMapFarthestCameraZoomDistance;
    m_orthographicWidth =
        std::clamp(m_orthographicWidth + z * z * z * cfgStrategicMapCameraZoomSpeed, lo, hi);
}

void CameraMode::ReadInputs(Vector2& stick, Vector2& zoom, Vector3& keys, float dt) {
    // The key maps are read after the layouts are built.
    if (!m_keys[0])
        for (int i = 0; i < 12; ++i) m_keys[i] = ControlsGetPointer(kKeyNames[i]);
    ReadStick(stick, m_targetingStick, m_deadZone);
    ReadStick(zoom, m_zoomStick, m_deadZone);
    const bool fixed = m_kind == FIXED;
    // In the FIXED kind the pitch keys scroll as well; elsewhere only the scroll keys count.
    auto key = [&](int scroll, int pitch) { return Held(m_keys[scroll]) || (fixed && Held(m_keys[pitch])); };
    Vector2 k(0.0f, 0.0f);
    if (key(K_RIGHT, K_PITCH_RIGHT)) k.x -= 1.0f;
    if (key(K_LEFT, K_PITCH_LEFT)) k.x += 1.0f;
    if (key(K_FORWARD, K_PITCH_UP)) k.y += 1.0f;
    if (key(K_BACK, K_PITCH_DOWN)) k.y -= 1.0f;
    if (k.x != 0.0f || k.y != 0.0f) FireEvent("CameraKeyAlive", nullptr);
    // Brings diagonals down to length 1, so two keys together are no faster than one.
    k = NormaliseNonZero(k);
    keys = Vector3(k.x, k.y,
                   (Held(m_keys[K_ZOOM_PLUS]) ? 1.0f : 0.0f) - (Held(m_keys[K_ZOOM_MINUS]) ? 1.0f : 0.0f));
    // Comes after the key pointers are filled, since it reads two of them.
    ReadMouse(dt);
}

// Turns the cursor's offset from the anchor into a vector of length 0 to 1. With a screen height
// of 1000 and the default settings, R is 500 and the dead zone 100: an offset of 50 gives 0, 250
// gives 0.5 and 800 gives 1. A height of 0 gives no input.
Vector2 CameraMode::MouseLookInput(const Vector2& cursor, const Vector2& anchor, float screenHeight) {
    const float R = screenHeight * cfg_analogPct;
    const Vector2 d(cursor.x - anchor.x, cursor.y - anchor.y);
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    if (!(R > 0.0f) || length <= cfg_deadPct * R) return Vector2(0.0f, 0.0f);
    if (length > R) return Vector2(d.x / length, d.y / length);
    return Vector2(d.x / R, d.y / R);
}

// Divides by the frame time because InertialAngles multiplies by it again, so the turn depends on
// the distance moved and not on the frame rate. At sensitivity 0.5 the factor is 0.0045, and a
// move of 100 turns by 0.45 radians. A step of 0 gives no input.
Vector2 CameraMode::MouseDeltaInput(const Vector2& move, float dt, float sensitivity) {
    if (!(dt > 0.0f)) return Vector2(0.0f, 0.0f);
    const float scale =
        (cfg_MouseFreeLookSensitivityRange * sensitivity + cfg_MouseFreeLookSensitivityMin) / dt;
    return Vector2(move.x * scale, move.y * scale);
}

void CameraMode::ReadMouse(float dt) {
    if (!m_wheel) m_wheel = ControlsGetPointer("mouse_wheel");
    // Cleared first, so that each early return below means no mouse input rather than last
    // frame's.
    m_mouse = Vector2(0.0f, 0.0f);
    m_mouseZ = 0.0f;
    const OverViewImp* screen = GetMainOverview();
    const bool screenOwnsMouse = screen && GetUIFrameworkState().cursorContainer.Get() == screen;
    const float sensitivity = g_pUserProfile ? g_pUserProfile->m_game.controllerSensitivity : 0.5f;
    if (m_kind == FIXED) {
        if (!screenOwnsMouse) return;
        Vector2 move;
        MouseOffset(move, 0.0f);
        // Only the direction of the move counts on the map, not its length. Sensitivity sets the
        // strength, from 0.5 at 0 to 1.25 at 1.
        const Vector2 unit = NormaliseNonZero(move);
        const float scale = sensitivity * 0.75f + 0.5f;
        m_mouse = Vector2(unit.x * scale, unit.y * scale);
        const int32_t wheel = m_wheel ? *m_wheel : 0;
        m_mouseZ = wheel > 0 ? -1.0f : wheel < 0 ? 1.0f : 0.0f;
        return;
    }
    if (cfg_DxDy == 0) {
        if (!Held(m_keys[K_MOUSE_LOOK])) {
            m_mouseLookHeld = false;
            return;
        }
        int32_t x = 0, y = 0;
        GetMousePosition(&x, &y);
        const Vector2 cursor{static_cast<float>(x), static_cast<float>(y)};
        // The cursor's place when the key goes down becomes the centre, so a look starts with zero
        // input.
        if (!m_mouseLookHeld) {
            m_mouseLookHeld = true;
            m_mouseAnchor = cursor;
            FireEvent("CameraKeyAlive", nullptr);
        }
        const Corvane_Camera* camera = GetMainCamera();
        const float height = camera ? camera->GetViewport().height : 768.0f;
        m_mouse = MouseLookInput(cursor, m_mouseAnchor, height);
        return;
    }
    if (!screenOwnsMouse || Held(m_keys[K_ENEMY_LIST])) return;
    Vector2 move;
    MouseOffset(move, cfg_MouseDeadZone);
    m_mouse = MouseDeltaInput(move, dt, sensitivity);
}

// Sets the shared pivot and distance from the mode's offset, scaled by the craft's radius and its
// class factors, so one layout fits craft of any size: a pivot radius of 3 with class factor 1 and
// craft radius 40 gives a distance of 120. Without a craft the radius and factors are 1.
void CameraMode::Pivot(Craft* focus) {
    SharedCamera& s = Shared();
    const float r = focus ? focus->GetRadius() : 1.0f;
    const GameObjectClass* cls = focus ? &focus->GetClass() : nullptr;
    const float q = cls ? cls->m_pivotRadiusScale : 1.0f;
    s.distance = m_pivotRadius * (cls ? cls->m_cameraRadiusScale : 1.0f) * r;
    const Vector3 p(m_position.x * r * q, 0.0f, m_position.z * r * q);
    Matrix34::TransformPoint(s.pivot, p, s.focusFrame);
    // Height is added after the transform, along the world's vertical, so a rolling or pitching
    // craft does not swing the pivot sideways.
    s.pivot.y += m_position.y * r * q;
}

// Aims from the pivot at m_lookAt, with the shared angles as an extra turn on top. Both points
// must be set beforehand. Pitch is limited after the sum, yaw is free.
void CameraMode::LookAtStep() {
    SharedCamera& s = Shared();
    const Vector3 d = m_lookAt - s.pivot;
    const float pitch = std::clamp(s.pitch - std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)),
                                   m_minRotation.x, m_maxRotation.x);
    const float yaw = s.yaw + std::atan2(d.x, d.z);
    s.look = RotatedPoint(pitch, yaw, s.roll, s.pivot, Vector3(0.0f, 0.0f, 500.0f));
}

// Decides whether the pivot is still being eased, and returns that. Only a transition turns easing
// on here; closeness or the timer turns it off. Distances are compared as squares, so the limit of
// 0.5 means about 0.7 units.
bool CameraMode::UpdateSmoothingSwitch(float dt) {
    SharedCamera& s = Shared();
    const Vector3 diff = s.smoothPivot - s.pivot;
    const float D = diff.x * diff.x + diff.y * diff.y + diff.z * diff.z;
    if (s.transition) {
        if (D > m_distToUse * m_distToUse) {
            if (!s.smoothing) Debug("Smoothing ON: Dist\n");
            s.smoothing = true;
            // Far away the timer is held at 0, so the time limits and the growing pull count from
            // the approach.
            s.timer = 0.0f;
        } else if (!s.smoothing) {
            Debug("Smoothing ON: Transition\n");
            s.smoothing = true;
        }
    }
    if (!s.smoothing) return false;
    if (cfg_CamDebug) LLOG(s_logCamera, LOG_LOG, "cameraDist: %5.2f\n", std::sqrt(D));
    // Time counts only within this distance of the goal.
    if (D < m_distToStartTime * m_distToStartTime) {
        s.timer += dt;
        if (cfg_CamDebug) LLOG(s_logCamera, LOG_LOG, "Smooth Timer %5.2f\n", s.timer);
    }
    bool off = false;
    if (D < 0.5f) {
        Debug("Smoothing OFF: Really Close\n");
        off = true;
        s.transition = false;
    } else if (!s.transition && D < m_distToStop * m_distToStop) {
        Debug("Smoothing OFF: Close Enough\n");
        off = true;
    } else if (s.transition && s.timer > 3.0f) {
        Debug("Smoothing OFF: Transition Timer\n");
        off = true;
        s.transition = false;
    } else if (s.timer > 10.0f) {
        Debug("Smoothing OFF: Timed Out\n");
        off = true;
        s.transition = false;
    }
    if (off) {
        s.smoothing = false;
        // The next easing has to start with a fresh timer, as its strength grows with it.
        s.timer = 0.0f;
    }
    return s.smoothing;
}

void CameraMode::SmoothAndApply(float dt, float rate) {
    SharedCamera& s = Shared();
    // The first step has no earlier camera to ease from, so the smoothed values start at the goal.
    if (!s.smoothedOnce) {
        s.smoothedOnce = true;
        s.smoothPivot = s.pivot;
        s.smoothLook = s.look;
        s.smoothDistance = s.distance;
    }
    // Called for each kind, even those that ignore the result, because it also ends a transition.
    const bool on = UpdateSmoothingSwitch(dt);
    if (g_bUseSmoothing && (m_kind == FIXED || m_kind == FREE || (m_kind == FORCE && on))) {
        const float f = s.transition ? Pow5(2.0f * s.timer) : Pow5(s.timer);
        // The share of the remaining way covered in this step; clamped to 1 so it cannot
        // overshoot. With rate 4 and dt 0.025 it is 0.1 at timer 0. At timer 1 it is 0.2, but in a
        // transition the doubled timer gives (32 + 1) * 0.1, which is cut to 1.
        const float t = std::clamp((f + 1.0f) * dt * rate, 0.0f, 1.0f);
        s.smoothPivot = s.smoothPivot + (s.pivot - s.smoothPivot) * t;
        // Only the position lags; the viewing direction follows the input at once.
        s.smoothLook = s.smoothPivot + (s.look - s.pivot);
    } else {
        s.smoothing = false;
        s.timer = 0.0f;
        s.smoothPivot = s.pivot;
        if (m_kind == LOOK_OBJECT || m_kind == LOOK_TARGET) {
            // In a local session the view eases towards the object; otherwise it locks on
            // directly.
            if (IsCampaignOrSkirmish()) {
                const float t = std::clamp(dt * rate, 0.0f, 1.0f);
                s.smoothLook = s.smoothLook + (s.look - s.smoothLook) * t;
            } else {
                s.smoothLook = s.look;
            }
        } else {
            s.smoothLook = s.look;
            s.smoothDistance = s.distance;
        }
    }
    Vector3 d = s.smoothLook - s.smoothPivot;
    // Looking straight up or down, a tiny z of changing sign would make the yaw jump by half a
    // turn; with x at 0 it now stays 0.
    if (std::fabs(d.z) < 0.001f) d.z = 0.0f;
    Vector3 angles(-std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)), std::atan2(d.x, d.z), 0.0f);
    const float h = dt * m_positionSmoothing;
    // A long frame would carry the distance past its goal, so it lands there instead. With dt 0
    // the distance does not change.
    if (h >= 1.0f)
        s.smoothDistance = s.distance;
    else if (h > 0.0f)
        s.smoothDistance += (s.distance - s.smoothDistance) * h;
    // The camera stands behind the pivot. Shake is added to this offset before the rotation, so it
    // moves along the camera's own axes.
    Vector3 offset(0.0f, 0.0f, -s.smoothDistance);
    ShakeStep(dt, offset, angles);
    Matrix34 m = Matrix34Identity;
    Matrix34SetRotationEuler(m, angles.x, angles.y, angles.z);
    Vector3 rotated;
    Matrix34::RotateVector(rotated, m, offset);
    m.SetRow(3, s.smoothPivot + rotated);
    m_cameraTransform = m;
    if (Quarn3D_Camera* camera = GetMainCamera()) {
        // The projection is built from the width: a new width needs a new
        // projection, or projected points come out of the old one.
        if (camera->m_orthoWidth != m_orthographicWidth) {
            camera->m_orthoWidth = m_orthographicWidth;
            camera->UpdateProjection();
        }
        camera->SetTransform(m);
    }
}

// One frame of the camera: focus, inputs, goal values for the kind, then smoothing. The order
// matters, since Pivot needs the new focus frame and the look point needs the new pivot.
void CameraMode::Step(float dt) {
    if (!IsActive()) return;
    SharedCamera& s = Shared();
    Craft* focus = GetFocusCraft(false);
    if (focus) {
        s.focusFrame = focus->GetMatrix();
        if (focus->GetHandle() != s.lastFocus) s.follow = true;
        s.lastFocus = focus->GetHandle();
    }
    Vector2 stick, zoom;
    Vector3 keys;
    ReadInputs(stick, zoom, keys, dt);
    const Vector2 k(keys.x, keys.y);
    // The default easing rate; FORCE replaces it with one that depends on the craft's speed.
    float rate = m_positionSmoothing;
    auto stickAngles = [&] {
        const Vector2 a = StickAngles(stick, k, m_mouse);
        s.pitch = a.x;
        s.yaw = a.y;
    };
    switch (m_kind) {
        // Adds the craft's own angles, so the camera turns with it. FORCE leaves them out and
        // keeps its direction in the world.
        case CHASE: {
            stickAngles();
            Pivot(focus);
            float fx = 0, fy = 0, fz = 0;
            Matrix34GetEulerAngles(s.focusFrame, fx, fy, fz);
            s.look = RotatedPoint(fx + m_rotOffset.x + s.pitch, fy + m_rotOffset.y + s.yaw,
                                  fz + m_rotOffset.z + s.roll, s.pivot, Vector3(0.0f, 0.0f, 500.0f));
            break;
        }
        case FORCE: {
            InertialAngles(stick, k, m_mouse, dt);
            Pivot(focus);
            s.look = RotatedPoint(s.pitch, s.yaw, s.roll, s.pivot, Vector3(0.0f, 0.0f, 500.0f));
            rate = ForceSmoothingRate(focus ? focus->GetSpeed() : 0.0f);
            break;
        }
        case LOOK_TARGET:
        case LOOK_OBJECT: {
            if (m_kind == LOOK_TARGET) {
                GameObject* target = focus ? GetFocusCraftTarget(focus) : nullptr;
                m_target = target ? target->GetHandle() : static_cast<EntityHandle>(-1);
            }
            stickAngles();
            Pivot(focus);
            Entity* target = GetEntityPointerManager().Lookup(m_target);
            // Without a target the look point of the previous frame is kept, while the pivot has
            // already moved with the craft.
            if (!target) {
                FireEvent("NoTarget", nullptr);
                break;
            }
            m_lookAt = target->GetTransformPosition();
            LookAtStep();
            break;
        }
        case LOOK_POINT:
            stickAngles();
            Pivot(focus);
            LookAtStep();
            break;
        case FIXED: {
            const Vector2 mouse(m_mouse.x, m_mouse.y);
            // Keys are subtracted because ReadInputs counts right and back as negative.
            const float x = mouse.x - k.x + stick.x, y = mouse.y - k.y + stick.y;
            // n is the squared length, so the speed grows with the square of the input while the
            // angle keeps the direction: a stick at 0.5 scrolls at a quarter of full speed.
            const float a = std::atan2(y, x), n = x * x + y * y;
            // Any real scroll input releases the view from the followed craft.
            if (n > 0.001f) s.follow = false;
            const float z = cfgStrategicMapMouseWheelZoomSpeed * m_mouseZ + keys.z + zoom.y;
            ApplyStrategicZoom(z);
            const float move = m_moveSpeed * cfgStrategicMapCameraScrollSpeed * dt;
            m_position.x += n * std::cos(a) * move;
            m_position.z -= n * std::sin(a) * move;
            m_pivotRadius += dt * z * z * z * m_zoomSpeed;
            if (focus) m_pivotRadius *= focus->GetClass().m_pivotRadiusScale;
            // The clamp requires an upper bound that is not below the lower one, which the max
            // ensures for bounds given the wrong way round.
            m_pivotRadius = std::clamp(m_pivotRadius, m_pivotRadiusBounds.x,
                                       std::max(m_pivotRadiusBounds.x, m_pivotRadiusBounds.y));
            GetTerramap().Clamp(m_position, true);
            if (s.follow && focus) {
                const Vector3 p = focus->GetTransformPosition();
                s.pivot = Vector3(p.x, m_position.y, p.z);
                // Written back, so that scrolling continues from the craft's place once following
                // ends.
                m_position = s.pivot;
            } else {
                s.pivot = m_position;
            }
            if (std::fabs(s.pivot.z - s.look.z) < 0.0001f) s.pivot.z = s.look.z;
            s.distance = m_pivotRadius;
            s.look = RotatedPoint(s.pitch, s.yaw, s.roll, s.pivot, Vector3(0.0f, 0.0f, 500.0f));
            break;
        }
        case FREE: {
            InertialAngles(stick, k, m_mouse, dt);
            // The eye sits in the pivot itself, with no distance behind it.
            s.distance = 0.0f;
            Vector2 trigger;
            ReadStick(trigger, 2, m_deadZone);
            Matrix34 r = Matrix34Identity;
            Matrix34SetRotationEuler(r, s.pitch, s.yaw, s.roll);
            const float v = dt * m_moveSpeed;
            // Moves along the camera's own axes. The fifth power keeps the sign and makes small
            // deflections very slow: 0.5 counts as 0.03.
            m_position = m_position + r.GetRow(0) * (Pow5(zoom.x) * v) + r.GetRow(1) * (Pow5(trigger.x) * v) +
                         r.GetRow(2) * (-Pow5(zoom.y) * v);
            s.pivot = m_position;
            s.look = RotatedPoint(s.pitch, s.yaw, s.roll, s.pivot, Vector3(0.0f, 0.0f, 500.0f));
            break;
        }
        default:
            break;
    }
    // Runs for each kind, also when no target was found, so shake and smoothing go on.
    SmoothAndApply(dt, rate);
}

// Steps the registered mode by the real time since the last call. Returns false if no camera mode
// has registered since then; the clock is still noted, so the next step does not include the gap.
bool CameraModeFrame(float realNow) {
    SharedCamera& s = Shared();
    // A clock reset (a new game) never gives a negative step.
    const float dt = s.lastRealTime >= 0.0f && realNow >= s.lastRealTime ? realNow - s.lastRealTime : 0.0f;
    s.lastRealTime = realNow;
    CameraMode* mode = dynamic_cast<CameraMode*>(s.registered.Get());
    // Cleared before the step, so a mode that stops updating is not stepped again.
    s.registered = nullptr;
    if (!mode) return false;
    mode->Step(dt);
    return true;
}

// Gives a mode only between its Update and the next CameraModeFrame, which clears the
// registration; otherwise null.
CameraMode* GetFrameCameraMode() { return dynamic_cast<CameraMode*>(Shared().registered.Get()); }

void SetCameraPivots(const Vector3& pivot, const Vector3& smoothed) {
    Shared().pivot = pivot;
    Shared().smoothPivot = smoothed;
}
void SetCameraTransition(bool on) { Shared().transition = on; }
bool IsCameraTransition() { return Shared().transition; }
bool IsCameraSmoothing() { return Shared().smoothing; }
float GetCameraSmoothTimer() { return Shared().timer; }

float GetCameraChaseDistance() { return Shared().distance; }

// Also drops the registration and the clock. The next step thus has a length of 0 and places the
// camera without easing from the old view.
void ResetCameraModeState() { Shared() = SharedCamera(); }

namespace {
// Gives each mode class a plain function of the same signature, as a constructor cannot be
// registered directly.
template <class T>
StandardComponent* MakeMode(StandardContainer* parent) {
    return new T(parent);
}
}  // namespace

void RegisterCameraModeElements() {
    RegisterElementMaker("CameraMode", MakeMode<CameraMode>);
    RegisterElementMaker("MovementMode", MakeMode<MovementMode>);
    RegisterElementMaker("EnergyDistributionMode", MakeMode<EnergyDistributionMode>);
    RegisterElementMaker("EnemyTargetingMode", MakeMode<EnemyTargetingMode>);
}
