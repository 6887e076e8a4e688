// The 3D cursor of the main screen: the world point a move goes to, the
// mouse cursor a click would show, and the fading lines of the last command.
#include <algorithm>
#include <cmath>

#include "command/Cursor3D.h"
#include "command/GameCamera.h"
#include "command/GameCameraManager.h"
#include "command/OverView.h"
#include "command/ShipsList.h"
#include "core/LConfigValue.h"
#include "core/Plane.h"
#include "net/AiCmdInfo.h"
#include "object/GameObject.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "rules/RtsConfig.h"
#include "rules/Terramap.h"
#include "scene/Quarn3D_Camera.h"
#include "services/UserProfile.h"
#include "tactical/CommandVote.h"
#include "ui/CursorInterface.h"
#include "ui/CursorObject.h"
#include "ui/DisplayInterface.h"
#include "ui/InterfaceDrawing.h"
#include "ui/InterfaceResources.h"
#include "ui/UIFramework.h"

namespace {

// Feedback lasts this many milliseconds. CommandFeedbackFade also divides by it, so it must stay
// above zero.
constexpr uint32_t kFeedbackMs = 600;
// Line colour for a command point above the recorded plane height; a point level with the plane
// gets kBelow.
const Quarn3D_Color kAbove{254.0f / 255.0f, 146.0f / 255.0f, 56.0f / 255.0f};
const Quarn3D_Color kBelow{122.0f / 255.0f, 67.0f / 255.0f, 118.0f / 255.0f};

// A null refused name means the kind has no refusal picture, and a refused command of that kind
// falls back to the select cursor.
struct CursorRowText {
    int32_t kind;
    const char* normal;
    const char* refused;
    bool placedIn3D;
};

// BuildCursorTable uses each kind as an index into a table of CMD_COUNT rows, so a kind must lie
// below CMD_COUNT and appear once; a second row would overwrite the first one's cursor pointers
// and leak them. The CMD_NONE row must keep a normal picture, because UpdateCursor falls back to
// it.
const CursorRowText kCursorRows[] = {
    {CMD_NONE, "c_select", nullptr, false},
    {CMD_SELECT, "c_select", nullptr, false},
    {CMD_POPUP, "c_popup", nullptr, false},
    {CMD_GO, "c_empty", "c_nomove", true},
    {CMD_GO_SINGLE, "c_empty", "c_nomove", true},
    {CMD_GO_RADAR_MAP, "c_empty", "c_nomove", true},
    {CMD_GO_WOK, "c_empty", "c_nomove", true},
    {CMD_ATTACK, "c_attack", "c_noattack", false},
    {CMD_SPECIAL_ATTACK, "c_specweap", "c_nospecweap", false},
    {CMD_TRANSPORT_ATTACK, "c_capture", "c_nocapture", false},
    {CMD_DOCK, "c_move", "c_nomove", true},
    {CMD_PATROL, "c_patrol", nullptr, true},
    {CMD_GUARD, "c_guard", nullptr, false},
    {CMD_SHADOW, "c_guard", nullptr, false},
    {CMD_TRANSPORT, "c_transport", "c_notransport", false},
    {CMD_TRANSPORT_SPECIAL, "c_transport", "c_notransport", false},
    {CMD_BUILD, "c_build", "c_nobuild", false},
    {CMD_WORMHOLE, "c_wormin", nullptr, false},
    {CMD_GO_WARP, "c_warp", "c_nomove", true},
    {CMD_GO_WARP_SINGLE, "c_warp", "c_nomove", true},
};

const CursorRowText* FindRow(int32_t kind) {
    for (const CursorRowText& row : kCursorRows)
        if (row.kind == kind) return &row;
    return nullptr;
}

bool EditorMode() { return g_pUserProfile && g_pUserProfile->IsEditorMode(); }
int32_t CursorPlaneOption() { return g_pUserProfile ? g_pUserProfile->m_cursorPlaneOption : 0; }

double Dot(const Vector3& a, const Vector3& b) {
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

// The constant term is minus the normal's dot product with the point. Normal (0, 1, 0) through (5,
// 30, 7) gives -30, the plane y = 30.
Plane PlaneThrough(const Vector3& point, const Vector3& normal) {
    return Plane(normal.x, normal.y, normal.z, float(-Dot(normal, point)));
}

Vector3 CameraForward(const Quarn3D_Camera& camera) { return camera.m_cameraMatrix.GetRow(2); }

GameCamera* CurrentCamera() { return GetGameCameraManager().GetCurrent(); }

bool HeightModeHeld(const OverViewImp& screen) {
    return screen.GetSelectionCount() > 0 && UIControlActive(UIControl("shift")) &&
           !UIControlActive(UIControl("left_hold"));
}

}  // namespace

// The word holds a command kind in its low bits and may carry the refused flag. A refused
// CMD_PATROL has a row but no refused name, so it yields "c_select", as does a kind without a row.
const char* CursorNameForCommand(int32_t word, bool shipsListHoldsCursor) {
    const int32_t kind = word & kCommandKindMask;
    const CursorRowText* row = FindRow(kind);
    const char* name = row ? ((word & kCommandRefused) ? row->refused : row->normal) : nullptr;
    if (!name || (shipsListHoldsCursor && kind == CMD_GO)) name = "c_select";
    return name;
}

// Releases the old cursors first, so a repeated call does not leak them. Kinds without a text row
// keep a default row.
void OverViewImp::BuildCursorTable() {
    ReleaseCursors();
    m_sel.cursorTable.assign(CMD_COUNT, OverViewSelectionState::CursorRow());
    for (const CursorRowText& text : kCursorRows) {
        OverViewSelectionState::CursorRow& row = m_sel.cursorTable[size_t(text.kind)];
        row.placedIn3D = text.placedIn3D;
        row.normal = new CursorResSuffix(text.normal);
        row.refused = text.refused ? new CursorResSuffix(text.refused) : nullptr;
    }
    m_sel.moveCursor = new Cursor3D("c_movepointer");
    m_sel.wokCursor = new Cursor3D("c_wokpointer");
}

// The cursor interface may still hold one of these cursors as its frame cursor, so it is cleared
// there before the delete; otherwise it would keep a dangling pointer. The table ends up empty,
// which UpdateCursor takes as nothing to show.
void OverViewImp::ReleaseCursors() {
    CursorInterface& cursors = GetCursorInterface();
    for (OverViewSelectionState::CursorRow& row : m_sel.cursorTable) {
        for (CursorResSuffix* c : {row.normal, row.refused}) {
            if (!c) continue;
            if (cursors.GetFrameCursor() == c) cursors.SetFrameCursor(nullptr);
            c->ClearCache();
            delete c;
        }
    }
    m_sel.cursorTable.clear();
    for (Cursor3D** c : {&m_sel.moveCursor, &m_sel.wokCursor}) {
        if (cursors.GetFrameCursor() == *c) cursors.SetFrameCursor(nullptr);
        delete *c;
        *c = nullptr;
    }
    m_sel.frameCursor = nullptr;
}

// The order matters: the object under the mouse decides where the world point goes, and
// UpdateCursor then scales and turns the 3D cursor from that point and its plane normal.
void OverViewImp::CursorPass() {
    GameObject* object = GetCursorObject();
    m_sel.cursorObject = object;
    // The game pad's box, and its move ring's destination, keep the point.
    const bool padHoldsPoint = !m_ownChildren && !EditorMode() && (m_pad.boxActive || m_pad.tookInput == 3);
    if (!padHoldsPoint) PlaceCursorWorldPoint();
    if (EditorMode()) EditorMousePath(m_sel.lastDt);
    // A locked mouse shows no cursor, yet the choice counts as made for this pass. The world point
    // has already been updated by then.
    if (UIControlActive(UIControl("mouse_locked"))) {
        m_sel.frameCursor = nullptr;
        GetCursorInterface().SetFrameCursor(nullptr);
        m_sel.cursorChosen = true;
        return;
    }
    UpdateCursor(m_sel.commandKind);
}

// Finds the world point under the mouse by cutting the screen ray with a plane: an upright one in
// height mode, the horizontal one at m_cursorHeight while the grid shows, else one through the
// hovered object or a distant wall. Where no plane is hit the previous point stays, and
// cursorOnPlane tells which happened.
void OverViewImp::PlaceCursorWorldPoint() {
    Quarn3D_Camera* camera = GetInterfaceCamera();
    if (!camera) return;
    const UIFrameworkState& ui = GetUIFrameworkState();
    const Vector2 screen = InterfaceToViewport(*camera, ui.cursorX, ui.cursorY);
    m_sel.heightMode = HeightModeHeld(*this);
    if (m_sel.heightMode) {
        Vector3 normal = CameraForward(*camera);
        // Dropping the vertical part makes the plane upright and turned to the camera, so moving
        // the mouse up or down slides the hit along its height.
        normal.y = 0.0f;
        normal = Vector3Normalized(normal) * -1.0f;
        bool ok = false;
        const Vector3 hit =
            camera->ScreenRayToPlane(screen, PlaneThrough(m_sel.cursorWorldPoint, normal), &ok, false);
        m_sel.cursorOnPlane = ok;
        m_sel.cursorPlaneNormal = normal;
        if (ok) {
            const Terramap& map = GetTerramap();
            // The map's two limits may come in either order, while std::clamp needs the lower one
            // first. Limits of 500 and -500 with a hit at 800 give 500.
            const float y =
                std::clamp(hit.y, std::min(map.playMinY, map.playMaxY), std::max(map.playMinY, map.playMaxY));
            // Just the height changes; x and z stay where they were when height mode began.
            // Storing it in m_cursorHeight too lets a shown grid carry on at this height once the
            // key is released.
            m_sel.cursorWorldPoint.y = y;
            m_cursorHeight = y;
        }
        return;
    }
    const bool grid = IsGridShown();
    // Without the grid the plane height is taken afresh on each call; with it, the height set by
    // SetGrid or height mode persists.
    if (!grid)
        m_cursorHeight =
            m_sel.cursorObject ? m_sel.cursorObject->GetPosition().y : GetDefaultCursorPlanePoint().y;
    Vector3 flat;
    m_sel.cursorOnPlane = ScreenPointToWorldPlane(flat, ui.cursorX, ui.cursorY, 1, m_cursorHeight);
    if (m_sel.cursorOnPlane) m_sel.cursorWorldPoint = flat;
    m_sel.cursorPlaneNormal = Vector3(0.0f, 1.0f, 0.0f);
    if (grid) return;
    const Vector3 eye = camera->GetPosition();
    if (GameObject* object = m_sel.cursorObject) {
        // The plane passes through the object's centre and faces the eye, so the point lands at
        // the object's depth instead of on the ground plane behind or before it. On a miss the
        // flat result stands.
        const Vector3 normal = Vector3Normalized(object->GetPosition() - eye) * -1.0f;
        bool ok = false;
        const Vector3 hit =
            camera->ScreenRayToPlane(screen, PlaneThrough(object->GetPosition(), normal), &ok, false);
        if (ok) {
            m_sel.cursorWorldPoint = hit;
            m_sel.cursorOnPlane = true;
            m_sel.cursorPlaneNormal = normal;
        }
        return;
    }
    Vector3 forward = CameraForward(*camera);
    forward.y = 0.0f;
    forward = Vector3Normalized(forward);
    // An upright wall 2000 units ahead limits how far the point can run off as the ray nears the
    // horizon.
    const Vector3 far = eye + forward * 2000.0f;
    const Vector3 normal = forward * -1.0f;
    bool ok = false;
    const Vector3 hit = camera->ScreenRayToPlane(screen, PlaneThrough(far, normal), &ok, false);
    if (!ok) return;
    // The nearer hit wins. With the eye 100 above the plane, a ray dropping 1 in 10 meets it about
    // 1000 ahead and keeps the flat point; one dropping 1 in 50 would need 5000, so the wall's
    // point is used.
    if (m_sel.cursorOnPlane && Vector3DistanceSquared(flat, eye) <= Vector3DistanceSquared(hit, eye)) return;
    m_sel.cursorWorldPoint = hit;
    m_sel.cursorPlaneNormal = normal;
    m_sel.cursorOnPlane = true;
}

// The picture follows the kind passed in, but the 3D placement follows m_sel.commandKind;
// CursorPass passes that same value, so the two agree there.
void OverViewImp::UpdateCursor(int32_t kind) {
    m_sel.cursorChosen = true;
    if (m_sel.cursorTable.empty()) return;
    const int32_t low = kind & kCommandKindMask;
    const bool shipsList = ShipsListHoldsCursor();
    CursorResSuffix* chosen = nullptr;
    if (low < int32_t(m_sel.cursorTable.size())) {
        const OverViewSelectionState::CursorRow& row = m_sel.cursorTable[size_t(low)];
        chosen = (kind & kCommandRefused) ? row.refused : row.normal;
    }
    // Covers a kind beyond the table, a row without a cursor and a refusal without its own
    // picture.
    if (!chosen || (shipsList && low == CMD_GO)) chosen = m_sel.cursorTable[CMD_NONE].normal;
    Quarn3D_Cursor* cursor = chosen;
    const int32_t current = m_sel.commandKind & kCommandKindMask;
    const bool placed = current < int32_t(m_sel.cursorTable.size()) &&
                        m_sel.cursorTable[size_t(current)].placedIn3D &&
                        !(m_sel.commandKind & kCommandRefused);
    Quarn3D_Camera* camera = GetInterfaceCamera();
    if (placed && camera && m_sel.moveCursor && m_sel.wokCursor) {
        // CMD_GO gets the move pointer; the other placed kinds, such as CMD_PATROL, share the
        // second one. Either replaces the flat picture chosen above.
        Cursor3D* c3 = current == CMD_GO ? m_sel.moveCursor : m_sel.wokCursor;
        const Vector3 forward = CameraForward(*camera);
        // Depth along the view direction, not straight distance, so points on a plane parallel to
        // the screen get the same scale.
        const double d = std::fabs(Dot(m_sel.cursorWorldPoint - camera->GetPosition(), forward));
        const float scale = MoveCursorScale(d);
        // The plane normal's heading on the screen against the camera's axes.
        const Vector3 right = camera->m_cameraMatrix.GetRow(0), up = camera->m_cameraMatrix.GetRow(1);
        // For a level camera and a horizontal plane the normal points straight up the screen:
        // atan2(1, 0) is a quarter turn, and the added quarter makes the heading pi.
        const float heading = float(
            std::atan2(Dot(m_sel.cursorPlaneNormal, up), Dot(m_sel.cursorPlaneNormal, right)) + M_PI / 2.0);
        c3->SetPlacement(scale, heading, 0.0f);
        // The device takes a cursor's image when it is set: a new placement is set again.
        if (!c3->IsComposed())
            if (Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get())
                if (engine->m_device && engine->m_device->m_cursorSource == c3)
                    engine->m_device->SetCursor(c3, true);
        cursor = c3;
    }
    m_sel.frameCursor = cursor;
    GetCursorInterface().SetFrameCursor(cursor);
}

// Stores the kind that the next CursorPass shows. The plain flag starts true and stays so unless
// the call changes it.
void OverViewImp::SetDefaultCommand(GameObject* target, const Vector3* point) {
    bool plain = true;
    m_sel.commandKind = GetDefaultCommandForSelection(target, point, &plain);
    m_sel.plainState = plain;
}

// Returns the stored plane point after refreshing it where it can: from the camera's target
// without the grid, or from the mean position of the live selected objects with the grid and
// option 1. Two ships at heights 10 and 30 give 20. In the remaining cases the earlier point is
// returned.
Vector3 OverViewImp::GetDefaultCursorPlanePoint() {
    if (IsGridShown()) {
        if (CursorPlaneOption() == 1) {
            Vector3 sum(0.0f, 0.0f, 0.0f);
            int n = 0;
            for (EntityHandle h : m_selection)
                if (GameObject* o = HandleToLiveGameObject(h)) {
                    sum = sum + o->GetPosition();
                    ++n;
                }
            if (n > 0) m_sel.defaultPlanePoint = sum * (1.0f / float(n));
        }
    } else if (GameCamera* camera = CurrentCamera()) {
        m_sel.defaultPlanePoint = camera->GetTargetPosition();
    }
    return m_sel.defaultPlanePoint;
}

// With the grid and option 1 this is the lowest underside in the selection: heights 50 and 10 with
// radii 20 and 5 give 30 and 5, so 5. The first live object sets the value outright, so a floor
// above zero is possible; with none alive it is 0.
float OverViewImp::GetCursorHeightFloor() const {
    if (!IsGridShown()) {
        const GameCamera* camera = CurrentCamera();
        return camera ? camera->GetTargetPosition().y : 0.0f;
    }
    if (CursorPlaneOption() != 1 || m_selection.empty()) return 0.0f;
    float floor = 0.0f;
    bool any = false;
    for (EntityHandle h : m_selection)
        if (GameObject* o = HandleToLiveGameObject(h)) {
            const float low = o->GetPosition().y - o->GetRadius();
            floor = any ? std::min(floor, low) : low;
            any = true;
        }
    return floor;
}

void OverViewImp::SetGrid(bool shown, bool local) {
    // An unchanged request must leave here, or it would reset a height the player has set with
    // height mode.
    if (m_gridShown == shown && m_gridLocal == local) return;
    m_gridLocal = local;
    if (!shown) {
        m_gridShown = false;
        return;
    }
    // With option 0 the flag is lowered before the call so that the plane point is taken from the
    // camera's target. Once the grid is up, that option merely returns the stored point.
    if (CursorPlaneOption() == 0) {
        m_gridShown = false;
        GetDefaultCursorPlanePoint();
    }
    m_gridShown = true;
    m_cursorHeight = GetDefaultCursorPlanePoint().y;
}

// Copies the handles, so later selection changes do not alter the lines. With a target, one line
// runs from the target; without, one from each selected object still alive when drawn.
void OverViewImp::RecordLastCommand(const Vector3& point, GameObject* target) {
    m_sel.lastCommandTime = LTimeMilliseconds();
    m_sel.lastCommandPoint = point;
    m_sel.lastCommandHeight = GetDefaultCursorPlanePoint().y;
    if (target)
        m_sel.lastCommandObjects.assign(1, target->GetHandle());
    else
        m_sel.lastCommandObjects = m_selection;
}

// Full size at the near distance, half size at the half distance. With 100 and 500, depth 100
// gives 400/400 = 1, depth 500 gives 400/800 = 0.5 and depth 1300 gives 0.25. Closer depths clamp
// to 1, and the negated test also sends a NaN denominator to 1.
float MoveCursorScale(double depth) {
    const double nearD = cfgMOVE_CURSOR_NEAR_DIST, half = cfgMOVE_CURSOR_HALF_DIST;
    const double denominator = depth + half - 2.0 * nearD;
    if (!(denominator > 0.0)) return 1.0f;
    return float(std::clamp((half - nearD) / denominator, 0.0, 1.0));
}

// Linear from 1 to 0: 150 ms gives 450/600 = 0.75. Testing the limit first keeps the unsigned
// subtraction from wrapping.
float CommandFeedbackFade(uint32_t elapsedMs) {
    return elapsedMs >= kFeedbackMs ? 0.0f : float(kFeedbackMs - elapsedMs) / float(kFeedbackMs);
}

void OverViewImp::DrawCommandFeedback(uint32_t nowMs) {
    if (m_sel.lastCommandObjects.empty()) return;
    // Unsigned subtraction stays right when the millisecond counter wraps: from 4294967290 to 10
    // is 16 ms.
    const uint32_t elapsed = nowMs - m_sel.lastCommandTime;
    if (elapsed >= kFeedbackMs) {
        // Emptying the list ends the feedback, so later calls return at the first test.
        m_sel.lastCommandObjects.clear();
        return;
    }
    const float f = CommandFeedbackFade(elapsed);
    const Vector3& p = m_sel.lastCommandPoint;
    const Quarn3D_Color& base = m_sel.lastCommandHeight < p.y ? kAbove : kBelow;
    const Quarn3D_Color color{base.r * f, base.g * f, base.b * f};
    for (EntityHandle h : m_sel.lastCommandObjects)
        if (GameObject* o = HandleToLiveGameObject(h)) DrawWorldLine(o->GetPosition(), p, color);
    // A vertical line from the point to the plane height recorded with the command shows how far
    // above or below it the point lies.
    DrawWorldLine(p, Vector3(p.x, m_sel.lastCommandHeight, p.z), color);
    DrawWorldMarker(p, color, 20.0f, 16);
}

void OverViewImp::UpdateChildren() {
    DisplayInterface::UpdateChildren();
    DrawCommandFeedback(LTimeMilliseconds());
}
