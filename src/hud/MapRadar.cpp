/*
 * Draws a small tiltable map of the play area and turns the cursor on it into orders and camera
 * moves. RadarGeometry fits the map's rectangle into a square, and RadarComponent keeps a camera
 * over it whose matrix and inverse serve both directions: world points to the radar for drawing,
 * cursor positions back to the ground for picking. MapRadar is the sliding panel around it; it
 * builds the children on load, steps the pings and passes on updates and drawing only in the
 * states that allow them. Pings live across frames until they run out, while queued rectangles
 * last for one drawing. The bounds have to be set before anything can be placed, and the two
 * relation filters are shared state outside the panel.
 */
#include "hud/MapRadar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "command/GameCamera.h"
#include "command/GameCameraManager.h"
#include "command/OverView.h"
#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "hud/ChatDisplay.h"
#include "net/AiCmdInfo.h"
#include "object/CraftClass.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/SensorSystem.h"
#include "object/ShipSystem.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_Sprite.h"
#include "rules/GameEvent.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/Localized_Strings.h"
#include "services/UserProfile.h"
#include "tactical/CommandVote.h"
#include "ui/CursorInterface.h"
#include "ui/CursorObject.h"
#include "ui/InputBindings.h"
#include "ui/InputDrivers.h"
#include "ui/InterfaceResources.h"
#include "ui/StandardBackground.h"
#include "ui/StandardButton.h"
#include "ui/UIFramework.h"
#include "world/GameCamera.h"
#include "world/TerrainGeometry.h"

// Size of the team overlay relative to the planet's icon. At 1.1 an icon 20 wide gets an overlay
// 22 wide about the same centre, so 1 shows on either side.
LCONFIG_DEFINE_FLOAT(g_fPlanetTeamOverlayScale, 1.1f, false);

namespace {

constexpr float kTwoPi = 6.2831853f;
constexpr float kPi = 3.14159265f;
// Side of the radar's own pixel grid. Dot sizes, ping radii and pixelBounds are in these units and
// are scaled to the screen rectangle only when drawn.
constexpr int32_t kRadarPixels = 128;
constexpr int32_t kCircleSegments = 20;
constexpr float kMaxPingRadius = 128.0f;
// The shared interface colour of the sensor circles, the footprint and the
// grid, and the grid's wedge.
constexpr Quarn3D_Color kSensorColor{0.25f, 0.45f, 0.42f};
constexpr Quarn3D_Color kFootprintColor{0.85f, 0.85f, 0.6f};
constexpr Quarn3D_Color kGridColor{0.16f, 0.26f, 0.3f};
constexpr Quarn3D_Color kWedgeColor{0.18f, 0.12f, 0.28f};
constexpr Quarn3D_Color kFieldColor{0.02f, 0.03f, 0.06f};

// 0 keeps all, 1 allies, 2 enemies, 3 neutrals. Held outside the panel, so the choice outlives an
// unload of its children.
int32_t s_shipFilter = 0;
int32_t s_stationFilter = 0;

Quarn3D_Device* Device() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    return engine ? engine->m_device : nullptr;
}

Vector3 Rotate(const Matrix34& m, const Vector3& v) {
    Vector3 out;
    Matrix34::RotateVector(out, m, v);
    return out;
}

// Errs towards showing: without a local team, or with a filter value outside 0 to 3, the object is
// kept.
bool KeepsByRelation(int32_t filter, int32_t team) {
    if (filter == 0) return true;
    const Team* local = GetTeam(GetLocalPlayerTeam());
    if (!local) return true;
    switch (filter) {
        case 1:
            return local->IsAllyOf(team);
        case 2:
            return local->IsEnemyOf(team);
        case 3:
            return local->IsNeutralTo(team);
        default:
            return true;
    }
}

Quarn3D_Color TeamColour(int32_t team) {
    const Team* t = GetTeam(team);
    if (!t) return Quarn3D_Color(0.7f, 0.7f, 0.7f);
    return Quarn3D_Color(t->mapColor.x, t->mapColor.y, t->mapColor.z);
}

}  // namespace

// ---- pings ----

bool UpdatePing(PingRecord& p, float dt) {
    // A bad or negative step counts as no time, which keeps NaN out of both clocks.
    if (!std::isfinite(dt) || dt < 0.0f) dt = 0.0f;
    p.elapsed += dt;
    p.timeLeft -= dt;
    // A ping that cannot shrink would never end.
    if (!(p.shrink > 0.0f)) return false;
    // One step of radius for each shrink interval, so a long frame catches up. With radius 3,
    // shrink 0.1 and dt 0.25 the ring goes to 2, then 1, and 0.05 stays in elapsed.
    while (p.elapsed > p.shrink) {
        --p.currentRadius;
        p.elapsed -= p.shrink;
        if (p.currentRadius < 1) {
            // The remaining time is looked at only when the ring has closed. A ping whose time
            // runs out halfway still finishes its current shrink, and one with time left starts
            // again at full radius.
            if (p.timeLeft <= 0.0f) return false;
            p.currentRadius = p.radius;
        }
    }
    // Catches a ping that came in with no current radius: it opens at full size at once instead of
    // waiting for the first interval, or ends if it has no time left.
    if (p.currentRadius < 1) {
        if (p.timeLeft <= 0.0f) return false;
        p.currentRadius = p.radius;
    }
    return true;
}

// ---- geometry ----

void RadarGeometry::Set(float x0, float y0, float z0, float x1, float y1, float z1) {
    minX = x0, minY = y0, minZ = z0, maxY = y1;
    width = x1 - x0, depth = z1 - z0;
    // The differences are tested, not the corners, so an infinite or NaN x or z corner also ends
    // up invalid. Users of the projection check this flag before dividing by side or
    // cameraDistance.
    valid = std::isfinite(width) && std::isfinite(depth) && width > 0.0f && depth > 0.0f;
    if (!valid) {
        side = marginX = marginZ = cameraDistance = 0.0f;
        for (int32_t& b : pixelBounds) b = 0;
        return;
    }
    // The shorter axis is centred in the square. A map 1024 wide and 512 deep has side 1024,
    // marginZ 256 and k 0.125, which gives columns 0 to 127 and rows 32 to 95, both ends included.
    side = std::max(width, depth);
    marginX = (side - width) / 2, marginZ = (side - depth) / 2;
    const float k = float(kRadarPixels) / side;
    pixelBounds[0] = int32_t(marginX * k);
    pixelBounds[1] = pixelBounds[0] + int32_t(width * k) - 1;
    pixelBounds[2] = int32_t(marginZ * k);
    pixelBounds[3] = pixelBounds[2] + int32_t(depth * k) - 1;
    // The height counts too, so a map taller than it is wide moves the camera further out.
    cameraDistance = std::max({width, y1 - y0, depth});
}

// ---- RadarComponent ----

RadarComponent::RadarComponent(StandardContainer* parent) : StandardComponent(parent) {}

// Going away in the middle of a drag would leave the mouse locked and the cursor hidden.
RadarComponent::~RadarComponent() {
    if (m_dragging) EndDrag();
}

const char* RadarComponent::DescribeProperties(UIPropertyDescriber& describer) {
    StandardComponent::DescribeProperties(describer);
    describer.DescribeSprite("BackgroundSprite", "The background of the map", m_backgroundSprite);
    return "RadarComponent";
}

// The camera is placed from the centre and distance of the geometry, so new bounds need the view
// rebuilt.
void RadarComponent::SetBounds(float x0, float y0, float z0, float x1, float y1, float z1) {
    m_geometry.Set(x0, y0, z0, x1, y1, z1);
    ResetView();
}

void RadarComponent::ResetView() {
    m_yaw = m_pitch = 0.0f;
    Turn(0.0f, 0.0f);
}

// Adds the mouse movement to the angles and rebuilds both matrices from them, so rounding does not
// pile up in the matrices. 100 units sideways turn the yaw by 0.02 radians. Calling it with zeros
// just rebuilds the camera, which is how ResetView uses it.
void RadarComponent::Turn(float dx, float dy) {
    if (std::isfinite(dx)) m_yaw = std::fmod(m_yaw + dx * 0.0002f, kTwoPi);
    if (std::isfinite(dy)) {
        m_pitch = m_pitch + dy * 0.0001f;
        if (m_pitch > kPi) m_pitch -= kTwoPi;
        if (m_pitch < -kPi) m_pitch += kTwoPi;
        m_pitch = std::clamp(m_pitch, -kPitchLimit, kPitchLimit);
    }
    // The top view (north up) tilted by pitch about x, turned by yaw about
    // y, at the camera distance from the map centre.
    const float cp = std::cos(m_pitch), sp = std::sin(m_pitch);
    const float cy = std::cos(m_yaw), sy = std::sin(m_yaw);
    auto turn = [&](const Vector3& v) {
        const Vector3 t(v.x, v.y * cp - v.z * sp, v.y * sp + v.z * cp);
        return Vector3(t.x * cy + t.z * sy, t.y, -t.x * sy + t.z * cy);
    };
    // With both angles at zero the camera looks straight down, x runs to the right and z runs up
    // the radar.
    const Vector3 right = turn(Vector3(1.0f, 0.0f, 0.0f));
    const Vector3 up = turn(Vector3(0.0f, 0.0f, 1.0f));
    const Vector3 forward = turn(Vector3(0.0f, -1.0f, 0.0f));
    const Vector3 centre = m_geometry.Centre();
    const float d = m_geometry.cameraDistance;
    // Backing off from the centre along the view direction keeps the map's centre in the middle of
    // the radar at any angle.
    const Vector3 eye(centre.x - forward.x * d, centre.y - forward.y * d, centre.z - forward.z * d);
    m_camera = Matrix34(right, up, forward, eye);
    // This inverse holds only while the three axes stay unit length and perpendicular.
    // WorldToRadar reads m_inverse and RadarToPlane reads m_camera, so the two must change
    // together.
    Matrix34InverseOrthonormal(m_inverse, m_camera);
}

// Gives 0 to 1 across the square with y running down, but does not clamp: points off the map can
// fall outside. In the top view of a map 1000 by 1000 with distance 1000, a point at centre height
// and 500 to the right has depth 1000, so k is 0.001 and x becomes 0.5 + 0.5 = 1.
bool RadarComponent::WorldToRadar(const Vector3& world, Vector2& out) const {
    if (!m_geometry.valid) return false;
    Vector3 c;
    Matrix34::TransformPoint(c, world, m_inverse);
    // Refuses points at or behind the eye, where the division would flip or blow up; written so
    // that NaN fails as well.
    if (!(c.z > 1.0f)) return false;
    // The lens that shows the map's square exactly at the camera distance.
    const float k = m_geometry.cameraDistance / (c.z * m_geometry.side);
    out = Vector2(0.5f + c.x * k, 0.5f - c.y * k);
    return std::isfinite(out.x) && std::isfinite(out.y);
}

void RadarComponent::RadarToPixel(const Vector2& n, int32_t& px, int32_t& py) const {
    const int32_t* b = m_geometry.pixelBounds;
    // Clamped as a float first, because converting a value too large for an int is undefined. The
    // map's pixel bounds then keep the result out of the letterbox bars.
    px = std::clamp(std::min(int32_t(std::clamp(n.x, -1.0f, 2.0f) * kRadarPixels), kRadarPixels - 1), b[0],
                    b[1]);
    py = std::clamp(std::min(int32_t(std::clamp(n.y, -1.0f, 2.0f) * kRadarPixels), kRadarPixels - 1), b[2],
                    b[3]);
}

// The way back from WorldToRadar: a ray from the eye through the radar point, cut with the
// horizontal plane at height. In the example there, n.x = 1 gives a local x of 0.5 at depth 1,
// which reaches 500 at distance 1000.
bool RadarComponent::RadarToPlane(const Vector2& n, float height, Vector3& out) const {
    if (!m_geometry.valid) return false;
    const float s = m_geometry.side / m_geometry.cameraDistance;
    const Vector3 local((n.x - 0.5f) * s, -(n.y - 0.5f) * s, 1.0f);
    const Vector3 dir = Rotate(m_camera, local);
    const Vector3 eye = m_camera.GetRow(3);
    // A ray nearly level with the plane has no usable crossing; the test on t below drops
    // crossings behind the eye.
    if (std::fabs(dir.y) < 1e-6f) return false;
    const float t = (height - eye.y) / dir.y;
    if (!(t > 0.0f)) return false;
    out = Vector3(eye.x + dir.x * t, height, eye.z + dir.z * t);
    return true;
}

void RadarComponent::AddPing(const PingRecord& ping) {
    // Event data and scripts give these: refused when they cannot be drawn.
    const bool finite =
        std::isfinite(ping.position.x) && std::isfinite(ping.position.y) && std::isfinite(ping.position.z) &&
        std::isfinite(ping.shrink) && std::isfinite(ping.elapsed) && std::isfinite(ping.timeLeft) &&
        std::isfinite(ping.color.x) && std::isfinite(ping.color.y) && std::isfinite(ping.color.z);
    if (!finite) {
        LLOG_WARN(LogInterface(), "Map radar: a ping with a non-finite value is refused\n");
        return;
    }
    if (int32_t(m_pings.size()) >= kMaxPings) {
        // Warned once per overflow. UpdatePings arms the warning again when the count falls below
        // the limit, so a full list does not log for every refused ping.
        if (!m_pingLimitLogged)
            LLOG_WARN(LogInterface(), "Map radar: %d pings are live; more are dropped\n", int(kMaxPings));
        m_pingLimitLogged = true;
        return;
    }
    PingRecord p = ping;
    // The records come from outside, so both radii are held to 0 to 128; a huge one would also
    // take a huge number of shrink steps.
    p.radius = std::clamp(p.radius, 0, int32_t(kMaxPingRadius));
    p.currentRadius = std::clamp(p.currentRadius, 0, int32_t(kMaxPingRadius));
    m_pings.push_back(p);
}

void RadarComponent::UpdatePings(float dt) {
    m_pings.erase(
        std::remove_if(m_pings.begin(), m_pings.end(), [dt](PingRecord& p) { return !UpdatePing(p, dt); }),
        m_pings.end());
    if (int32_t(m_pings.size()) < kMaxPings) m_pingLimitLogged = false;
}

// Projects the corners at the time of the call and keeps the result until the next drawing.
// Turning the radar in between does not move the rectangle. If either corner cannot be projected,
// nothing is queued.
void RadarComponent::QueueRect(const Vector3& a, const Vector3& b, const Vector3& color) {
    Vector2 na, nb;
    if (!WorldToRadar(a, na) || !WorldToRadar(b, nb)) return;
    if (int32_t(m_rects.size()) >= kMaxRects) {
        if (!m_rectLimitLogged)
            LLOG_WARN(LogInterface(), "Map radar: %d rectangles are queued; more are dropped\n",
                      int(kMaxRects));
        m_rectLimitLogged = true;
        return;
    }
    QueuedRect r;
    // The corners are sorted after projecting, since a larger z lies higher on the radar and a
    // turned view can swap the sides. Clamping keeps the part that overlaps the radar.
    r.min =
        Vector2(std::clamp(std::min(na.x, nb.x), 0.0f, 1.0f), std::clamp(std::min(na.y, nb.y), 0.0f, 1.0f));
    r.max =
        Vector2(std::clamp(std::max(na.x, nb.x), 0.0f, 1.0f), std::clamp(std::max(na.y, nb.y), 0.0f, 1.0f));
    r.color = color;
    m_rects.push_back(r);
}

void RadarComponent::ClearQueues() {
    m_pings.clear();
    m_rects.clear();
    m_pingLimitLogged = m_rectLimitLogged = false;
}

// Undoes everything the start of a drag did and returns to the top view, so the tilt lasts only as
// long as the button is held. The input lock covers just the mouse call.
void RadarComponent::EndDrag() {
    m_dragging = false;
    {
        plat::ScopedLock lock(GetInputLock());
        MouseUnlockCursor();
    }
    GetCursorInterface().SetCursorHidden(false);
    ResetView();
}

bool RadarComponent::PassesFilters(const GameObject& object) {
    const GameObjectClass& cls = object.GetClass();
    // Planets and objects that are not craft ignore both filters; a starbase follows the station
    // filter and other craft the ship filter.
    if (!cls.IsCraftClass() || object.IsPlanet()) return true;
    const auto* craftClass = dynamic_cast<const CraftClass*>(&cls);
    const bool station = craftClass && craftClass->m_isStarbase;
    return KeepsByRelation(station ? s_stationFilter : s_shipFilter, object.GetTeam());
}

// Finds the object meant by a ground point. The test line runs from 200 beyond the point to 20000
// back towards the radar's eye, so objects above the ground under the cursor are met too.
GameObject* RadarComponent::PickAt(const Vector3& point) const {
    const Vector3 forward = m_camera.GetRow(2);
    const Vector3 a(point.x + forward.x * 200.0f, point.y + forward.y * 200.0f, point.z + forward.z * 200.0f);
    const Vector3 b(point.x - forward.x * 20000.0f, point.y - forward.y * 20000.0f,
                    point.z - forward.z * 20000.0f);
    const Vector3 ab(b.x - a.x, b.y - a.y, b.z - a.z);
    const float abLength2 = ab.x * ab.x + ab.y * ab.y + ab.z * ab.z;
    GameObject* best = nullptr;
    float bestDistance = 0.0f;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        if (o->IsIgnoredByCursor() || o->IsDying() || !o->IsVisibleToLocalTeam()) continue;
        const float d = ScreenDistanceSqFromCursor(o->GetPosition(), nullptr);
        // Squared distance, so 256 means within 16 of the cursor. This first test lets small
        // objects be hit without touching the line.
        bool near = d <= 256.0f;
        if (!near) {
            const bool asIs = o->IsPlanet() || (o->m_kindFlags & 0x80000u) != 0;
            // Objects other than planets and those with this flag count as ten times their radius,
            // since they are hard to hit at map scale. A radius of 5 is met within 50 of the line.
            const float r = o->GetRadius() * (asIs ? 1.0f : 10.0f);
            const Vector3 p = o->GetPosition();
            const Vector3 ap(p.x - a.x, p.y - a.y, p.z - a.z);
            // Position of the nearest point on the line, held to 0 to 1 so that objects past
            // either end are measured from that end.
            const float t =
                abLength2 > 0.0f
                    ? std::clamp((ap.x * ab.x + ap.y * ab.y + ap.z * ab.z) / abLength2, 0.0f, 1.0f)
                    : 0.0f;
            const Vector3 q(a.x + ab.x * t - p.x, a.y + ab.y * t - p.y, a.z + ab.z * t - p.z);
            near = q.x * q.x + q.y * q.y + q.z * q.z <= r * r;
        }
        // Whichever test let an object in, the smallest cursor distance wins, and on a tie the
        // earlier object in the list stays.
        if (near && (!best || d < bestDistance)) best = o, bestDistance = d;
    }
    return best;
}

Rect2f RadarComponent::RadarScreenRect() const { return GetScreenRect(); }

Vector2 RadarComponent::ToInterface(const Vector2& n) const {
    const Rect2f r = RadarScreenRect();
    return Vector2(r.x + n.x * r.width, r.y + n.y * r.height);
}

void RadarComponent::Update(float dt) {
    StandardComponent::Update(dt);
    OverViewImp* view = GetMainOverview();
    const bool leftCommands = g_pUserProfile && g_pUserProfile->m_leftClickCommands;
    static UINamedControl s_leftHold("left_hold"), s_rightHold("right_hold");
    // The profile setting swaps the two buttons: one gives commands and drags the radar, the other
    // moves the main camera.
    const bool commandHeld = (leftCommands ? s_leftHold : s_rightHold).Active();
    const bool lookHeld = (leftCommands ? s_rightHold : s_leftHold).Active();
    // True only in the first update of a hold. The held states are stored right away, before the
    // early returns below, so a press made off the map is not taken as new later.
    const bool commandDown = commandHeld && !m_commandWasDown;
    const bool lookDown = lookHeld && !m_lookWasDown;
    m_commandWasDown = commandHeld;
    m_lookWasDown = lookHeld;
    const UIFrameworkState& ui = GetUIFrameworkState();
    // 1. A drag turns the radar camera until the button lets go.
    if (m_dragging) {
        GetCursorInterface().SetCursorHidden(true);
        if (commandHeld) {
            int32_t x, y, px, py;
            GetInterfaceMousePosition(x, y);
            GetPreviousInterfaceMousePosition(px, py);
            Turn(float(x - px), float(y - py));
        } else {
            EndDrag();
        }
    }
    // Placed after the drag step, so a drag goes on and can end while the cursor is off the radar.
    if (!IsCursorOver() || !m_geometry.valid) return;
    // 2.
    if (commandHeld && !m_dragging) {
        m_dragging = true;
        {
            plat::ScopedLock lock(GetInputLock());
            MouseLockCursor();
        }
        GetCursorInterface().SetCursorHidden(true);
        if (view) view->UpdateCursor(0);
        m_dragStart[0] = ui.cursorX, m_dragStart[1] = ui.cursorY;
    }
    // 3. The cursor on the ground.
    const Rect2f r = RadarScreenRect();
    // Guards the division below against a radar without area.
    if (!(r.width > 0.0f) || !(r.height > 0.0f)) return;
    const Vector2 n((float(ui.cursorX) - r.x) / r.width, (float(ui.cursorY) - r.y) / r.height);
    Vector3 point;
    // The cursor is taken to the plane at height 0. The letterbox bars and any point off the play
    // area lead nowhere, so clicks there do nothing.
    if (!RadarToPlane(n, 0.0f, point) || !m_geometry.Contains2D(point.x, point.z)) return;
    // 4. The selection's command at that point.
    if (view && view->GetSelectionCount() > 0) {
        // The order's height comes from the main view's cursor point; x and z come from the radar.
        point.y = view->GetCursorWorldPoint().y;
        GameObject* target = PickAt(point);
        // On the update of the press the drag has already begun, so commandDown lets that one
        // through. Later updates of the drag leave the command and cursor as they are. The default
        // command must be set first, because the order below reads its kind back.
        if (!m_dragging || commandDown) {
            view->SetDefaultCommand(target, &point);
            view->UpdateCursor(view->GetCommandKind());
        }
        if (commandDown) view->IssueCommandAt(view->GetCommandKind(), point, target, 0);
    }
    // 5. The camera, moved here only (no order).
    GameCamera* camera = GetGameCameraManager().GetCurrent();
    const int32_t kind = GameCameraKind(camera);
    // These two camera kinds react to the press alone: they go to the nearest thing within the
    // snap distance, or look at the bare point when there is none.
    if (kind == 2 || kind == 4) {
        if (lookDown && !GetGameCameraManager().FocusNearest(point, cfgTACTICAL_SNAP_DISTANCE))
            GetGameCameraManager().LookAt(nullptr, &point);
    } else if (camera) {
        const bool empty = !view || view->GetSelectionCount() == 0;
        // Other cameras follow for as long as the button is held. With nothing selected the
        // command button moves the camera too, as there is nobody to order.
        if ((empty && commandHeld) || lookHeld) camera->LookAtPoint(point);
    }
}

void RadarComponent::DrawLine(const Vector2& a, const Vector2& b, const Quarn3D_Color& color) {
    Quarn3D_Device* device = Device();
    if (!device) return;
    const Rect2f va = ToViewportRect(Rect2f(a.x, a.y, 0.0f, 0.0f));
    const Rect2f vb = ToViewportRect(Rect2f(b.x, b.y, 0.0f, 0.0f));
    float points[8] = {va.x, va.y, 0.0f, 1.0f, vb.x, vb.y, 0.0f, 1.0f};
    device->DrawScreenLines(points, color, 2);
}

void RadarComponent::DrawCircle(const Vector2& centre, float radiusPixels, const Quarn3D_Color& color) {
    Quarn3D_Device* device = Device();
    if (!device) return;
    const Rect2f r = RadarScreenRect();
    // The radius is in radar pixels and scaled for each axis: 64 on a radar drawn 256 wide becomes
    // 128. A radar that is not square shows an ellipse.
    const float rx = radiusPixels * r.width / kRadarPixels, ry = radiusPixels * r.height / kRadarPixels;
    float points[(kCircleSegments + 1) * 4];
    // One point more than there are segments, so the last falls on the first and closes the ring.
    for (int32_t i = 0; i <= kCircleSegments; ++i) {
        const float a = kTwoPi * float(i) / kCircleSegments;
        const Rect2f v =
            ToViewportRect(Rect2f(centre.x + rx * std::cos(a), centre.y + ry * std::sin(a), 0.0f, 0.0f));
        points[i * 4] = v.x, points[i * 4 + 1] = v.y, points[i * 4 + 2] = 0.0f, points[i * 4 + 3] = 1.0f;
    }
    device->DrawScreenLines(points, color, kCircleSegments + 1);
    ++m_counts.circles;
}

void RadarComponent::FillRadarRect(const Vector2& a, const Vector2& b, const Quarn3D_Color& color) {
    Quarn3D_Device* device = Device();
    if (!device) return;
    const Rect2f v = ToViewportRect(Rect2f(a.x, a.y, b.x - a.x, b.y - a.y));
    if (!(v.width > 0.0f) || !(v.height > 0.0f)) return;
    device->FillRect(Quarn3D_Rect{v.x, v.y, v.width, v.height}, color, 1.0f);
}

// Each call draws one half of the objects: those whose class has a map icon, or those drawn as
// dots. An object without a sensor system is left out of both.
void RadarComponent::DrawObjects(bool icons) {
    const Rect2f r = RadarScreenRect();
    const float pixel = r.width / kRadarPixels;
    const int32_t* b = m_geometry.pixelBounds;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        if (o->IsDying() || !o->IsVisibleToLocalTeam() || !o->GetSystem(SYSTEM_SENSORS)) continue;
        GameObjectClass& cls = o->GetClass();
        if (cls.m_mapSpriteElement) continue;
        const Vector3& p = o->GetPosition();
        if (!m_geometry.Contains2D(p.x, p.z) || !PassesFilters(*o)) continue;
        Quarn3D_Sprite* icon = cls.m_mapIconElement;
        if (icons != (icon != nullptr)) continue;
        Vector2 n;
        if (!WorldToRadar(p, n)) continue;
        const Vector2 at = ToInterface(n);
        if (icons) {
            float w = icon->GetWidth(), h = icon->GetHeight();
            // A map size set on the class, or being a planet, replaces the sprite's own size with
            // a square one.
            if (cls.m_mapSizePresent || o->IsPlanet()) w = h = cls.GetMapIconSize(float(kRadarPixels));
            w *= pixel, h *= pixel;
            if (o->IsPlanet() && o->GetTeam() > 0)
                if (Quarn3D_Sprite* overlay = FindInterfaceSprite("", "map_planetTeamOverlay")) {
                    const float k = g_fPlanetTeamOverlayScale;
                    // Drawn before the icon, so the icon covers its middle and the team colour
                    // shows around the rim.
                    const Rect2f s = ToSpriteRect(Rect2f(at.x - w * k / 2, at.y - h * k / 2, w * k, h * k));
                    overlay->SetColor(TeamColour(o->GetTeam()));
                    overlay->m_alpha = 1.0f;
                    overlay->Draw(s.x, s.y, 0.0f, s.width, s.height);
                }
            const Rect2f s = ToSpriteRect(Rect2f(at.x - w / 2, at.y - h / 2, w, h));
            // The sprite belongs to the class and is shared by its objects, so colour and alpha
            // are set again for each drawing.
            icon->SetColor(Quarn3D_Color(1.0f, 1.0f, 1.0f));
            icon->m_alpha = 1.0f;
            icon->Draw(s.x, s.y, 0.0f, s.width, s.height);
            ++m_counts.icons;
            continue;
        }
        const auto* craftClass = dynamic_cast<const CraftClass*>(&cls);
        // Side of the dot in radar pixels: the class's own size if given, else 3 for a starbase, 2
        // for other craft and 1 for the rest.
        const int32_t c = cls.m_mapSizePresent ? cls.m_mapSize
                          : craftClass         ? (craftClass->m_isStarbase ? 3 : 2)
                                               : 1;
        int32_t px, py;
        RadarToPixel(n, px, py);
        // The end is exclusive, hence the upper limit one past the last pixel. A dot of 3 at
        // column 10 runs from 9 to 12; at column 0 it is cut to 0 to 2.
        const int32_t x0 = std::clamp(px - c / 2, b[0], b[1]),
                      x1 = std::clamp(px - c / 2 + c, b[0], b[1] + 1);
        const int32_t y0 = std::clamp(py - c / 2, b[2], b[3]),
                      y1 = std::clamp(py - c / 2 + c, b[2], b[3] + 1);
        FillRadarRect(Vector2(r.x + x0 * pixel, r.y + y0 * r.height / kRadarPixels),
                      Vector2(r.x + x1 * pixel, r.y + y1 * r.height / kRadarPixels),
                      TeamColour(o->GetTeam()));
        ++m_counts.dots;
        const auto* sensor = dynamic_cast<const SensorSystem*>(o->GetSystem(SYSTEM_SENSORS));
        const float range = sensor ? sensor->GetRange() : 0.0f;
        // The ring's radius is measured by projecting a point one range away along x, so it
        // follows the camera. The absolute value is needed because a turned radar can put that
        // point on the left.
        if (range >= 1.0f) {
            Vector2 edge;
            if (WorldToRadar(Vector3(p.x + range, p.y, p.z), edge))
                DrawCircle(at, std::fabs(edge.x - n.x) * kRadarPixels, kSensorColor);
        }
    }
}

// Outlines what the main camera sees by sending its four viewport corners to a plane halfway up
// the map. If one corner cannot be projected the whole outline is left out.
void RadarComponent::DrawFootprint() {
    const Corvane_Camera* camera = GetMainCamera();
    if (!camera) return;
    const Rect2f v = camera->GetViewport();
    const Vector2 corners[4] = {Vector2(v.x, v.y), Vector2(v.x + v.width, v.y),
                                Vector2(v.x + v.width, v.y + v.height), Vector2(v.x, v.y + v.height)};
    const float height = (m_geometry.minY + m_geometry.maxY) / 2;
    const Vector3 eye = camera->GetPosition();
    const bool planeBelow = height < eye.y;
    Vector2 projected[4];
    for (int32_t i = 0; i < 4; ++i) {
        Vector3 ray;
        float d = camera->ScreenRayToHeight(corners[i], height, ray);
        const bool top = i < 2;
        // A corner ray that misses the plane gives a distance below the near limit. For a plane
        // below the eye that is expected of the top corners looking over the horizon, so they go
        // to the far limit; for a plane above it the bottom corners do.
        if (d < camera->m_near && ((top && planeBelow) || (!top && !planeBelow))) d = camera->m_far;
        d = std::clamp(d, camera->m_near, camera->m_far);
        const Vector3 p(eye.x + ray.x * d, eye.y + ray.y * d, eye.z + ray.z * d);
        if (!WorldToRadar(p, projected[i])) return;
    }
    for (int32_t i = 0; i < 4; ++i)
        DrawLine(ToInterface(projected[i]), ToInterface(projected[(i + 1) % 4]), kFootprintColor);
}

void RadarComponent::DrawGrid() {
    const Vector3 c = m_geometry.Centre();
    // Half the shorter side, so both rings stay inside the map on either axis.
    const float r = std::min(m_geometry.width, m_geometry.depth) / 2;
    auto line = [&](float x0, float z0, float x1, float z1, const Quarn3D_Color& colour) {
        Vector2 a, b;
        if (WorldToRadar(Vector3(x0, c.y, z0), a) && WorldToRadar(Vector3(x1, c.y, z1), b))
            DrawLine(ToInterface(a), ToInterface(b), colour);
    };
    // Two rings of 36 straight pieces, 10 degrees each. They are built in world space and
    // projected, so they tilt with the radar.
    for (float radius : {r / 2, r})
        for (int32_t i = 0; i < 36; ++i) {
            const float a0 = kTwoPi * float(i) / 36, a1 = kTwoPi * float(i + 1) / 36;
            line(c.x + radius * std::cos(a0), c.z + radius * std::sin(a0), c.x + radius * std::cos(a1),
                 c.z + radius * std::sin(a1), kGridColor);
        }
    line(c.x - r, c.z - r, c.x + r, c.z + r, kGridColor);
    line(c.x - r, c.z + r, c.x + r, c.z - r, kGridColor);
    line(c.x - r, c.z, c.x + r, c.z, kGridColor);
    line(c.x, c.z - r, c.x, c.z + r, kGridColor);
    // The wedge opens by a fixed 100 world units to either side, so its angle depends on the map:
    // about 6 degrees each way at r = 1000, but 45 at r = 100.
    line(c.x, c.z, c.x - 100.0f, c.z + r, kWedgeColor);
    line(c.x, c.z, c.x + 100.0f, c.z + r, kWedgeColor);
}

// Paints over the strips of the square that lie outside the map, covering lines and rings that
// spilled into them. For pixel rows 32 to 95 the bars take rows 0 to 31 and 96 to 127. A square
// map needs none.
void RadarComponent::DrawLetterbox() {
    const Rect2f r = RadarScreenRect();
    const int32_t* b = m_geometry.pixelBounds;
    const float kx = r.width / kRadarPixels, ky = r.height / kRadarPixels;
    const Quarn3D_Color clear(0.0f, 0.0f, 0.0f);
    if (m_geometry.depth > m_geometry.width) {
        FillRadarRect(Vector2(r.x, r.y), Vector2(r.x + b[0] * kx, r.y + r.height), clear);
        FillRadarRect(Vector2(r.x + (b[1] + 1) * kx, r.y), Vector2(r.x + r.width, r.y + r.height), clear);
    } else if (m_geometry.width > m_geometry.depth) {
        FillRadarRect(Vector2(r.x, r.y), Vector2(r.x + r.width, r.y + b[2] * ky), clear);
        FillRadarRect(Vector2(r.x, r.y + (b[3] + 1) * ky), Vector2(r.x + r.width, r.y + r.height), clear);
    }
}

void RadarComponent::Draw() {
    m_counts = DrawCounts();
    const Rect2f r = RadarScreenRect();
    if (!(r.width > 1.1920929e-7f) || !(r.height > 1.1920929e-7f)) {
        // The queue is emptied on the early returns as well; callers queue afresh for each
        // drawing, and leftovers would pile up to the limit.
        m_rects.clear();
        return;
    }
    // 1. The dark field the radar's texture stands for.
    FillRadarRect(Vector2(r.x, r.y), Vector2(r.x + r.width, r.y + r.height), kFieldColor);
    // A map of no area has nothing to place: the background only.
    if (!m_geometry.valid) {
        m_rects.clear();
        return;
    }
    // Everything of the map stays inside the radar's square.
    Quarn3D_Device* device = Device();
    // The clip in force is remembered and put back at the end, or removed if there was none, so
    // later displays are not cut to the radar.
    Quarn3D_Rect previous;
    const bool hadClip = device && device->GetClipRect(previous);
    const Rect2f v = ToViewportRect(r);
    const Quarn3D_Rect clip{v.x, v.y, v.width, v.height};
    if (device) device->SetClipRect(&clip);
    // Icons go first, so ship dots stay visible on top of planets.
    DrawObjects(true);
    DrawObjects(false);
    for (const PingRecord& p : m_pings) {
        Vector2 n;
        if (!WorldToRadar(p.position, n)) continue;
        DrawCircle(ToInterface(n), float(p.currentRadius + 1),
                   Quarn3D_Color(p.color.x, p.color.y, p.color.z));
        ++m_counts.pings;
    }
    DrawFootprint();
    DrawGrid();
    DrawLetterbox();
    // Drawn after the letterbox, so these rectangles may reach over the bars.
    for (const QueuedRect& q : m_rects) {
        FillRadarRect(ToInterface(q.min), ToInterface(q.max), Quarn3D_Color(q.color.x, q.color.y, q.color.z));
        ++m_counts.rects;
    }
    m_rects.clear();
    m_rectLimitLogged = false;
    if (device) device->SetClipRect(hadClip ? &previous : nullptr);
}

// ---- filters ----

int32_t GetRadarShipFilter() { return s_shipFilter; }
int32_t GetRadarStationFilter() { return s_stationFilter; }
// Takes the values unchecked. One outside 0 to 3 hides nothing, and Advance refuses to step it.
void SetRadarFilters(int32_t ships, int32_t stations) { s_shipFilter = ships, s_stationFilter = stations; }

namespace {
void Advance(int32_t& filter, const char* warning, const char* const keys[4]) {
    if (filter < 0 || filter > 3) {
        LLOG_WARN(LogInterface(), warning, int(filter));
        return;
    }
    // Goes 0, 1, 2, 3 and back to 0. The new state picks the chat line, so the order of the keys
    // has to match the cases in KeepsByRelation.
    filter = (filter + 1) % 4;
    AddChatMessage(LocalizedText(keys[filter]));
}
}  // namespace

void AdvanceRadarShipFilter() {
    static const char* const keys[4] = {"GUI_MM_ALL_SHIPS_VISIBLE", "GUI_MM_ALLIED_SHIPS_VISIBLE",
                                        "GUI_MM_ENEMY_SHIPS_VISIBLE", "GUI_MM_NEUTRAL_SHIPS_VISIBLE"};
    Advance(s_shipFilter, "Invalid minimap ship filter state: %i\n", keys);
}

void AdvanceRadarStationFilter() {
    static const char* const keys[4] = {"GUI_MM_ALL_STATIONS_VISIBLE", "GUI_MM_ALLIED_STATIONS_VISIBLE",
                                        "GUI_MM_ENEMY_STATIONS_VISIBLE", "GUI_MM_NEUTRAL_STATIONS_VISIBLE"};
    Advance(s_stationFilter, "Invalid minimap station filter state: %i\n", keys);
}

// ---- MapRadar ----

MapRadar::MapRadar() {
    SetName("MapRadar");
    RegisterLayers();
}

MapRadar::~MapRadar() { FreeChildren(); }

void MapRadar::RegisterLayers() {
    Register(UILAYER_PARABOLIC, kPriority);
    Register(UILAYER_TACTICAL, kPriority);
    Register(UILAYER_MAP, kPriority);
}

void MapRadar::UnregisterLayers() {
    Unregister(this, UILAYER_PARABOLIC | UILAYER_TACTICAL | UILAYER_MAP);
    // Out of the lists nothing ages or empties them: nothing is kept.
    if (m_radar) m_radar->ClearQueues();
}

void MapRadar::FreeChildren() {
    // A drag ends with the radar: the mouse never stays locked.
    if (m_radar && m_radar->IsDragging()) m_radar->EndDrag();
    // The pointers are cleared with the children, because the other methods take a null m_radar as
    // not loaded.
    DetachAllChildren();
    m_background = nullptr, m_radar = nullptr, m_shipFilter = nullptr, m_stationFilter = nullptr;
    m_hideButton = nullptr;
}

void MapRadar::Unload() {
    FreeChildren();
    SlidingPanel::Unload();
}

void MapRadar::LoadContents() {
    // Loading twice replaces the old children instead of adding a second set, and ends a drag
    // still running on the old radar.
    FreeChildren();
    m_background = new StandardBackground(this);
    m_background->SetName("minimapBackground");
    AppendChild(m_background);
    m_radar = new RadarComponent(this);
    m_radar->SetName("minimap");
    AppendChild(m_radar);
    m_shipFilter = new StandardButton(
        this, [](StandardButton*, int) { AdvanceRadarShipFilter(); }, 0);
    m_shipFilter->SetName("minimapShipFilter");
    AppendChild(m_shipFilter);
    m_stationFilter = new StandardButton(
        this, [](StandardButton*, int) { AdvanceRadarStationFilter(); }, 0);
    m_stationFilter->SetName("minimapStationFilter");
    AppendChild(m_stationFilter);
    MakeHideButton();
    ReadPanelLayout(*this, kLayoutFile);
    const Terramap& map = GetTerramap();
    // The radar's camera has no bounds to work from until this call.
    m_radar->SetBounds(map.playMinX, map.playMinY, map.playMinZ, map.playMaxX, map.playMaxY, map.playMaxZ);
    // The battle view's grid spans the same area.
    GetTerrainGeometry().SetBounds();
    m_radar->UpdatePings(0.0f);
    m_hideButton->SetState(false);
    TakeHomeX();
    m_hidden = false, m_slidingIn = false, m_slidingOut = false, m_shown = true;
    // In play the radar starts hidden until the player shows it.
    if (!(g_pUserProfile && g_pUserProfile->IsEditorMode())) {
        // Starts as a slide out rather than hidden outright, so the first play updates carry the
        // panel away. The hide button is switched to match.
        m_shown = false;
        m_slidingOut = true;
        m_hideButton->SetState(true);
    }
}

void MapRadar::PreUpdatePlay(float dt) {
    if (m_loadState != 2 || !m_radar) return;
    LSafePointer<StandardComponent> self(this);
    SlideStep(dt);
    // Pings age only while the panel stands open. During a slide Draw empties the queues instead.
    if (!m_hidden && !m_slidingIn && !m_slidingOut) m_radar->UpdatePings(dt);
    m_hideButton->Update(dt);
}

void MapRadar::PreUpdateEditor(float) {
    // No time passes in the editor, so live pings hold still; the call just removes those that
    // cannot go on.
    if (m_radar) m_radar->UpdatePings(0.0f);
}

void MapRadar::UpdateUnderCursor(float dt) {
    if (m_loadState != 2 || !m_radar) return;
    // Updating a child can run code that destroys this panel. The pointer is tested after each
    // child, before another member is touched.
    LSafePointer<StandardComponent> self(this);
    GetCursorInterface().SetFrameCursor(&GetStandardCursor());
    m_background->Update(dt);
    // While sliding or hidden the radar and its filter buttons take no input; only the background
    // is updated.
    if (!self || !IsSettled()) return;
    m_radar->Update(dt);
    if (!self) return;
    m_shipFilter->Update(dt);
    if (!self) return;
    m_stationFilter->Update(dt);
}

void MapRadar::Draw() {
    if (m_loadState != 2 || !m_radar) return;
    m_background->Draw();
    if (IsSettled()) {
        m_radar->Draw();
        m_shipFilter->Draw();
        m_stationFilter->Draw();
    } else {
        // A panel that is not settled drops pings and rectangles, so old ones do not appear when
        // it opens.
        m_radar->ClearQueues();
    }
    m_hideButton->Draw();
}

void MapRadar::AddPing(const Vector3& position, int32_t radius, float shrink) {
    PingRecord p;
    p.position = position;
    p.radius = p.currentRadius = radius;
    p.shrink = shrink;
    // No time left means one shrink from full size and then the end: radius 3 with shrink 0.1 is
    // gone just after 0.3.
    p.elapsed = p.timeLeft = 0.0f;
    AddPingRecord(p);
}

void MapRadar::AddPingRecord(const PingRecord& record) {
    // Unregistered, nothing would age the ping: none is kept.
    if (!m_radar || m_loadState != 2 || !IsRegistered()) return;
    m_radar->AddPing(record);
}

// The rectangle lasts for one drawing, so a caller that wants it to stay has to ask again each
// frame.
void MapRadar::DrawWorldRect(const Vector3& a, const Vector3& b, const Vector3& color) {
    if (!m_radar || m_loadState != 2 || !IsRegistered()) return;
    m_radar->QueueRect(a, b, color);
}

MapRadar& GetMapRadar() {
    // Made and registered on the first call and never deleted, so its destructor does not run at
    // program exit after things it relies on are gone.
    static MapRadar* radar = new MapRadar();
    return *radar;
}

// Unlike AddPing this keeps the event's own time and current radius, so a marker can repeat its
// shrink and can start partway through one.
void AddRadarMarker(const GameEventMarker& marker) {
    PingRecord p;
    p.position = marker.position;
    p.shrink = marker.shrink;
    p.timeLeft = marker.time;
    p.radius = marker.radius;
    p.currentRadius = marker.currentRadius;
    p.color = marker.color;
    GetMapRadar().AddPingRecord(p);
}
