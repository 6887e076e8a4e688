// The main screen as the editor's 3D view: the editor keys, grabbing and
// dragging objects, turning them, the clipboard, named paths edited point
// by point, and the editor's draw pass.
#include "command/OverViewEdit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "command/GameCamera.h"
#include "command/GameCameraManager.h"
#include "command/OverView.h"
#include "core/LLog.h"
#include "net/AiCmdInfo.h"
#include "net/AiPath.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "scene/Quarn3D_Camera.h"
#include "tactical/PathPlanner.h"
#include "terrain/Wormhole.h"
#include "ui/CursorInterface.h"
#include "ui/CursorObject.h"
#include "ui/InterfaceDrawing.h"
#include "ui/UIFramework.h"
#include "world/TerrainGeometry.h"

namespace {

// World units the selection moves along y in a frame where raise or lower is active. When both are
// active the two steps cancel to zero and nothing moves.
constexpr float kRaiseStep = 50.0f;
// Mouse travel in pixels that turns an object by 45 degrees, since atan(100 / 100) is a quarter of
// pi.
constexpr float kTurnScale = 100.0f;
// Travel below this gives an angle of exactly zero, the value TurnGrabbed tests for before it
// builds an axis.
constexpr float kNoTurnBelow = 0.00001f;
// A new waypoint path's closing point lies this far past point 0 on x.
constexpr float kLoopClosingStep = 0.0001f;
constexpr int32_t kAreaGridSteps = 8;

const Quarn3D_Color kPathColor{0.55f, 0.75f, 1.0f};
const Quarn3D_Color kEditedPathColor{1.0f, 1.0f, 0.3f};
const Quarn3D_Color kWaypointPathColor{0.3f, 1.0f, 0.4f};
const Quarn3D_Color kCurrentPointColor{1.0f, 0.3f, 0.3f};
const Quarn3D_Color kGrabColor{1.0f, 0.6f, 0.1f};
const Quarn3D_Color kGridEdgeColor{0.8f, 0.2f, 0.2f};
const Quarn3D_Color kGridInnerColor{0.25f, 0.3f, 0.45f};
const Quarn3D_Color kBoxColor{0.6f, 0.6f, 0.6f};
const Quarn3D_Color kOwnBoxColor{0.3f, 0.9f, 1.0f};

// The editor's inputs by control name. Most are read with Active() as on or off; cursor_dx and
// cursor_dy are read as numbers through ControlValue.
struct EditorControls {
    UINamedControl toggleTactical{"toggle_tactical"};
    UINamedControl allObjects{"all_objects"};
    UINamedControl changeMap{"change_map"};
    UINamedControl copy{"copy"};
    UINamedControl cut{"cut"};
    UINamedControl paste{"paste"};
    UINamedControl objectDialog{"object_dialog"};
    UINamedControl erase{"erase"};
    UINamedControl deleteAllPathPoints{"deleteAllPathPoints"};
    UINamedControl restore{"restore"};
    UINamedControl restoreAll{"restoreAll"};
    UINamedControl raise{"raise_object"};
    UINamedControl lower{"lower_object"};
    UINamedControl leftClick{"left_click"};
    UINamedControl rightClick{"right_click"};
    UINamedControl middleClick{"middle_click"};
    UINamedControl leftDouble{"left_double_click"};
    UINamedControl rightDouble{"right_double_click"};
    UINamedControl leftHold{"left_hold"};
    UINamedControl rightHold{"right_hold"};
    UINamedControl control{"control"};
    UINamedControl shift{"shift"};
    UINamedControl alt{"alt"};
    UINamedControl cursorDx{"cursor_dx"};
    UINamedControl cursorDy{"cursor_dy"};
    UINamedControl boundingBoxes{"bounding_boxes"};
};

// The set is built on the first call, not during static initialisation, and later calls share it.
EditorControls& Controls() {
    static EditorControls controls;
    return controls;
}

// Guards positions that come from projecting the cursor: a NaN or infinite component must not
// reach an object's placement or a path point, where later sums would carry it on.
bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The selection, clipboard and grab keep handles across frames, so each use resolves them again
// here. A handle whose object is gone, dead or dying gives null, and callers skip it.
GameObject* LiveObject(EntityHandle handle) {
    GameObject* o = HandleToLiveGameObject(handle);
    return o && !o->IsDead() && !o->IsDying() ? o : nullptr;
}

// A control without a value counts as no movement.
float ControlValue(UINamedControl& control) {
    const int32_t* value = control.Get();
    return value ? float(*value) : 0.0f;
}

// The object's placement moved by delta: set-position places the model's
// origin, the position it answers is its sphere's centre.
void MovePlacementBy(GameObject& o, const Vector3& delta) { o.SetPosition(o.GetMatrix().GetRow(3) + delta); }

// The model box's twelve edges through the object's transform.
void DrawWorldBox(const Matrix34& transform, const Vector3& lo, const Vector3& hi,
                  const Quarn3D_Color& color) {
    // The corner index works as three bits: bit 0 picks hi.x, bit 1 hi.y, bit 2 hi.z. Corner 5
    // (binary 101) is therefore hi.x, lo.y, hi.z.
    Vector3 corner[8];
    for (int i = 0; i < 8; ++i) {
        const Vector3 local((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
        Matrix34::TransformPoint(corner[i], local, transform);
    }
    // Each corner is joined to the corners that have one more bit set. Corner 0 draws to 1, 2 and
    // 4 while corner 7 draws nothing, so the twelve edges are drawn once each.
    for (int i = 0; i < 8; ++i)
        for (int bit : {1, 2, 4})
            if (!(i & bit)) DrawWorldLine(corner[i], corner[i | bit], color);
}

// The bounding-box toggle of the render loop's developer keys: flips on
// each press of "bounding_boxes".
bool s_boundingBoxes = false;

}  // namespace

// One shared set of hooks. Callers here test a hook before calling it: an unset dialog hook means
// the key does nothing, and an unset placementPoint falls back to the plane projection in
// PlacementPoint.
EditorServices& GetEditorServices() {
    static EditorServices services;
    return services;
}

// Position is a point index plus a fraction along the segment after it: 1.25 is a quarter of the
// way from point 1 to point 2. The curve is a cubic Hermite that passes through the path's points.
// An empty path gives the zero vector, and positions outside the path are held at its ends.
Vector3 SamplePath(const AiPath& path, float position) {
    const int32_t n = path.GetPointCount();
    if (n == 0) return Vector3Zero;
    // Written as a negated test so that NaN also ends here and never reaches the conversion to an
    // integer.
    if (!(position > 0.0f)) return path.GetPoint(0);
    // A path with one point returns here for any positive position, so below this line both i and
    // i + 1 are valid indices.
    if (position >= float(n - 1)) return path.GetPoint(n - 1);
    const int32_t i = int32_t(std::floor(position));
    const float u = position - float(i);
    const Vector3 p0 = path.GetPoint(i), p1 = path.GetPoint(i + 1);
    const float length = std::sqrt(float(Vector3DistanceSquared(p0, p1)));
    // Each end's tangent runs from its neighbour before to its neighbour
    // after (the segment's own end where there is none), as long as the
    // segment.
    const auto tangent = [&](int32_t k) {
        const Vector3 before = path.GetPoint(std::max(k - 1, 0));
        const Vector3 after = path.GetPoint(std::min(k + 1, n - 1));
        const Vector3 d = after - before;
        const float l = std::sqrt(float(Vector3DistanceSquared(after, before)));
        // Where the neighbours lie on the same spot, as when a path goes out and straight back,
        // there is no direction to scale, and a zero tangent avoids the division by zero.
        return l > 0.0f ? d * (length / l) : Vector3Zero;
    };
    const Vector3 m0 = tangent(i), m1 = tangent(i + 1);
    const float u2 = u * u, u3 = u2 * u;
    // Hermite weights: h00 and h01 blend the end points, h10 and h11 the tangents. At u = 0 only
    // p0 counts, at u = 1 only p1; at u = 0.5 the weights are 0.5, 0.125, 0.5 and -0.125.
    const float h00 = 2.0f * u3 - 3.0f * u2 + 1.0f, h10 = u3 - 2.0f * u2 + u;
    const float h01 = -2.0f * u3 + 3.0f * u2, h11 = u3 - u2;
    return p0 * h00 + m0 * h10 + p1 * h01 + m1 * h11;
}

// Gives the size of the turn in radians, never negative; the direction comes from the axis
// TurnGrabbed builds. A movement of (30, 40) pixels has length 50 and gives atan(0.5), about 0.46.
// The arctangent keeps even a very large jump of the mouse below a quarter turn.
float EditorTurnAngle(float dx, float dy) {
    const float d = std::sqrt(dx * dx + dy * dy);
    if (!std::isfinite(d) || d < kNoTurnBelow) return 0.0f;
    return std::atan(d / kTurnScale);
}

// Compares addresses along the path list and does not read through the argument, so a pointer kept
// from an earlier frame can be asked about after its path was deleted.
bool IsLivePath(const AiPath* path) {
    if (!path) return false;
    for (const AiPath* p = AiPath::First(); p; p = p->Next())
        if (p == path) return true;
    return false;
}

// Tries numbers upward from the counter and leaves the counter one past the name it found: with
// path_0 and path_1 taken and the counter at 0, it writes path_2 and leaves 3. Names freed below
// the counter are therefore not tried again while the counter keeps its value.
void NextFreePathName(int32_t& counter, char* out, int32_t size) {
    if (counter < 0) counter = 0;
    for (;;) {
        std::snprintf(out, size_t(size), "path_%d", int(counter));
        ++counter;
        if (!AiPath::Find(out)) return;
    }
}

// A null or already deleted path is ignored, so callers can pass the result of GetEditedPath
// directly. After the call the caller's own pointer is dangling and must not be used.
void DeleteEditedPath(AiPath* path) {
    if (!IsLivePath(path)) return;
    // A command following the path ends and lets it go first: neither the
    // record nor its process keeps a pointer to a deleted path.
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) o->ReleaseNamedPath(path);
    if (OverViewImp* screen = GetMainOverview()) screen->ForgetPath(path);
    delete path;
}

// --- the screen's editor steps ---

void OverViewImp::ForgetEditedObject(EntityHandle handle) {
    // Zero is also what m_edit.grabbed holds when nothing is grabbed, so without this test a zero
    // handle would match it and run EndGrab. For a real match, the grab must end while the object
    // still exists, because EndGrab may read its matrix and notify it.
    if (!handle) return;
    if (m_edit.grabbed == handle) EndGrab();
    m_edit.clipboard.erase(std::remove(m_edit.clipboard.begin(), m_edit.clipboard.end(), handle),
                           m_edit.clipboard.end());
}

// Call before the path is deleted. Each index goes back to -1 together with its pointer, as an
// index means nothing without its path.
void OverViewImp::ForgetPath(const AiPath* path) {
    if (!path) return;
    if (m_edit.editedPath == path) {
        m_edit.editedPath = nullptr;
        m_edit.editedPoint = -1;
    }
    if (m_edit.waypointPath == path) {
        m_edit.waypointPath = nullptr;
        m_edit.waypointPoint = -1;
    }
}

// The stored pointer is checked against the path list on every call. A path deleted elsewhere
// reads as null here although the field is still set, and EditorDragStep uses exactly that
// difference to end the drag.
AiPath* OverViewImp::GetEditedPath() const {
    return IsLivePath(m_edit.editedPath) ? m_edit.editedPath : nullptr;
}

AiPath* OverViewImp::GetWaypointPath() const {
    return IsLivePath(m_edit.waypointPath) ? m_edit.waypointPath : nullptr;
}

GameObject* OverViewImp::GetGrabbedObject() const { return LiveObject(m_edit.grabbed); }

// Keeps m_selection and the object's isSelected flag in step. The result says whether the object
// is selected afterwards: true for one that already was, which is not listed twice; false for
// null, for a full selection, or when the object refuses.
bool OverViewImp::EditorSelectAdd(GameObject* object) {
    if (!object || object->isSelected) return object != nullptr;
    if (int32_t(m_selection.size()) >= kMaxSelection) return false;
    if (!object->SetSelected(true)) return false;
    m_selection.push_back(object->GetHandle());
    return true;
}

// Clears both halves of the selection state, the listed handle and the object's flag. An object
// that is not listed just has its flag cleared.
void OverViewImp::EditorSelectRemove(GameObject* object) {
    if (!object) return;
    m_selection.erase(std::remove(m_selection.begin(), m_selection.end(), object->GetHandle()),
                      m_selection.end());
    object->SetSelected(false);
}

// Finds where a new path point goes. Without a hook, the cursor is projected on the horizontal
// plane at the reference's height, or at the height of the cursor's world point when there is no
// reference. If that projection fails, out keeps its old value.
bool OverViewImp::PlacementPoint(Vector3& out, const Vector3* reference) {
    if (const auto place = GetEditorServices().placementPoint) return place(out, reference);
    const UIFrameworkState& ui = GetUIFrameworkState();
    const float height = reference ? reference->y : m_sel.cursorWorldPoint.y;
    Vector3 p;
    if (!ScreenPointToWorldPlane(p, ui.cursorX, ui.cursorY, 1, height) || !Finite(p)) return false;
    out = p;
    return true;
}

// Frees the objects for good. Callers pass a list of their own, not m_selection, because they
// clear the selection first. The plain handle lookup is used instead of LiveObject so that dead
// and dying objects are freed too.
void OverViewImp::EraseObjects(const std::vector<EntityHandle>& handles) {
    bool obstacle = false;
    for (EntityHandle h : handles) {
        GameObject* o = HandleToGameObject(h);
        if (!o) continue;
        // Has to be asked while the object exists. The answers are gathered so that path planning
        // is reset once after the loop, however many obstacles went.
        obstacle = obstacle || o->IsPlannerObstacle();
        ForgetEditedObject(h);
        ForgetObject(h);
        // The editor's free and delete: the world does not run its cycle
        // in editor mode, so nothing else would free it.
        if (!o->IsDead()) o->Remove();
        o->Cleanup();
        delete o;
    }
    // This is a raw pointer and may name an object that was just deleted.
    m_sel.cursorObject = nullptr;
    ResetCursorObject();
    if (obstacle) ResetPathPlanning();
}

// Moves the live selected objects, and the grabbed one separately if it is not selected. That case
// is common, since clicking a selected object deselects it but still grabs it. The isSelected test
// keeps a grabbed object that is selected from moving twice.
void OverViewImp::MoveObjectsBy(const Vector3& delta) {
    if (!Finite(delta)) return;
    GameObject* grabbed = GetGrabbedObject();
    for (EntityHandle h : m_selection)
        if (GameObject* o = LiveObject(h)) MovePlacementBy(*o, delta);
    if (grabbed && !grabbed->isSelected) MovePlacementBy(*grabbed, delta);
}

// Shifts the whole clipboard by one offset, so the group keeps its layout. With the centroid at
// (100, 0, 100) and the cursor at (150, 0, 80), everything moves by (50, 0, -20). The selection is
// replaced by what was pasted.
void OverViewImp::PasteClipboard() {
    ClearSelection();
    const Vector3 at = m_sel.cursorWorldPoint;
    if (!Finite(at)) return;
    const Vector3 offset = at - m_edit.clipboardCentroid;
    if (m_edit.cut) {
        for (EntityHandle h : m_edit.clipboard) {
            // A cut object removed since is skipped.
            GameObject* o = LiveObject(h);
            if (!o) continue;
            MovePlacementBy(*o, offset);
            EditorSelectAdd(o);
        }
        // The cut stays a cut: pasted again it moves the same objects
        // again (clearing the flag would make the second paste copies).
        m_edit.clipboardCentroid = at;
        return;
    }
    // Copies are built from the originals as they stand at paste time, while the centroid dates
    // from the copy. An original moved in between has its duplicate shifted by the same amount,
    // and one that is gone is skipped.
    for (EntityHandle h : m_edit.clipboard) {
        GameObject* o = LiveObject(h);
        if (!o) continue;
        Matrix34 transform = o->GetMatrix();
        transform.SetRow(3, transform.GetRow(3) + offset);
        GameObject* made =
            o->GetClass().BuildObject(transform, o->GetTeam(), 0, nullptr, false, 0, 0.0f, 2, -1);
        // Past 2000 the copies are built but not selected.
        if (made) EditorSelectAdd(made);
    }
}

// The keys are tested one after another, so several can act in the same frame. Copy and cut come
// before paste, so a paste in that frame already uses the new clipboard.
void OverViewImp::RunEditorKeys() {
    EditorControls& c = Controls();
    if (c.boundingBoxes.Active()) s_boundingBoxes = !s_boundingBoxes;
    if (c.toggleTactical.Active()) GetGameCameraManager().ToggleParabolicTactical();
    if (c.allObjects.Active()) {
        ResetInput();
        // Call site: the editor's "All Map Objects" dialog (scenario editor).
        if (const auto open = GetEditorServices().openObjectList) open();
    }
    // Call site: the editor's map dialogs (scenario editor).
    if (c.changeMap.Active())
        if (const auto open = GetEditorServices().openMapDialogs) open();
    // Both active together count as a cut, since the flag is taken from cut alone.
    const bool copy = c.copy.Active(), cut = c.cut.Active();
    if (copy || cut) {
        // The clipboard is emptied even when nothing is selected, so a copy without a selection
        // discards the previous contents. Otherwise the centroid becomes the mean of the objects'
        // positions: x values of 10 and 30 give 20.
        m_edit.clipboard.clear();
        Vector3 sum(0.0f, 0.0f, 0.0f);
        for (EntityHandle h : m_selection)
            if (GameObject* o = LiveObject(h)) {
                m_edit.clipboard.push_back(h);
                sum = sum + o->GetPosition();
            }
        if (!m_edit.clipboard.empty())
            m_edit.clipboardCentroid = sum * (1.0f / float(m_edit.clipboard.size()));
        m_edit.cut = cut;
    }
    if (c.paste.Active()) PasteClipboard();
    if (c.objectDialog.Active() && !GetGrabbedObject() && m_sel.cursorObject) {
        // A wormhole's dialog is its link editor (its edit display stays on
        // the double click); every other object opens its edit display.
        if (Wormhole* wormhole = AsWormhole(m_sel.cursorObject))
            wormhole->Edit(true);
        else
            m_sel.cursorObject->OpenEditDisplay();
    }
    // While an object is grabbed or a path point is edited, the same key is handled by
    // EditorDragStep, which must also end the grab. Here the selection is erased if there is one,
    // otherwise the object under the cursor.
    if (c.erase.Active() && !GetGrabbedObject() && !GetEditedPath()) {
        std::vector<EntityHandle> gone;
        if (!m_selection.empty()) {
            // Copied first, because ClearSelection empties the list.
            gone = m_selection;
            ClearSelection();
        } else if (m_sel.cursorObject) {
            gone.push_back(m_sel.cursorObject->GetHandle());
        }
        EraseObjects(gone);
    }
    if (c.deleteAllPathPoints.Active()) DeleteEditedPath(GetEditedPath());
    if (c.restore.Active() && m_sel.cursorObject) m_sel.cursorObject->ResetFromClass();
    if (c.restoreAll.Active()) RestoreAllObjectsToOdfState();
    const float step = (c.raise.Active() ? kRaiseStep : 0.0f) - (c.lower.Active() ? kRaiseStep : 0.0f);
    if (step != 0.0f)
        for (EntityHandle h : m_selection)
            if (GameObject* o = LiveObject(h)) MovePlacementBy(*o, Vector3(0.0f, step, 0.0f));
}

// Finds the path point closest to the cursor on the screen. The best squared distance starts at
// the limit squared: with a limit of 10 it is 100, a point at 64 replaces it, and after that a
// point has to be below 64. On a tie the first point found stays.
bool OverViewImp::PickPathPoint(AiPath*& path, int32_t& point, float& distanceSq) const {
    path = nullptr;
    point = -1;
    const float limit = cfgPATH_POINT_SELECTION_DISTANCE;
    distanceSq = limit * limit;
    const Quarn3D_Camera* camera = GetInterfaceCamera();
    if (!camera) return false;
    const Vector3 eye = camera->GetPosition(), forward = camera->m_cameraMatrix.GetRow(2);
    for (AiPath* p = AiPath::First(); p; p = p->Next()) {
        // Named paths are the map's: the planners' own are not drawn; a
        // hidden one is not picked either.
        if (!p->GetLabel() || !p->IsVisible()) continue;
        for (int32_t i = 0; i < p->GetPointCount(); ++i) {
            // A point behind the camera (a camera path's own eye) would
            // project mirrored onto the screen.
            const Vector3 d3 = p->GetPoint(i) - eye;
            // Depth along the camera's forward axis. Points one unit ahead or nearer are skipped
            // along with those behind.
            if (double(d3.x) * forward.x + double(d3.y) * forward.y + double(d3.z) * forward.z <= 1.0)
                continue;
            const float d = ScreenDistanceSqFromCursor(p->GetPoint(i), nullptr);
            if (d < distanceSq) {
                distanceSq = d;
                path = p;
                point = i;
            }
        }
    }
    return path != nullptr;
}

// Chooses a target, either an object or a path point, then runs the object branch or the path
// branch. A press that ends with a target also takes the display capture, so EditorDragStep can
// follow it on later frames. A middle click on an object turns the camera to it and leaves
// selection and grab alone.
void OverViewImp::EditorClick(bool left, bool right, bool middle, bool leftDouble, bool rightDouble) {
    EditorControls& c = Controls();
    GameObject* object = m_sel.cursorObject && !m_sel.cursorObject->IsDying() ? m_sel.cursorObject : nullptr;
    // 1.
    if (middle && object) {
        if (GameCamera* camera = GetGameCameraManager().GetCurrent()) camera->LookAtObject(object);
        return;
    }
    // 2. The nearest path point within reach wins over an object farther
    // from the mouse on the screen.
    AiPath* pickedPath = nullptr;
    int32_t pickedPoint = -1;
    float pointDistance = 0.0f;
    // Both distances are squared screen distances, so they compare directly. If the object is as
    // near as the point or nearer, it stays the target and the path pick is dropped below.
    if (PickPathPoint(pickedPath, pickedPoint, pointDistance) && object &&
        pointDistance < ScreenDistanceSqFromCursor(object->GetPosition(), nullptr))
        object = nullptr;
    if (object) pickedPath = nullptr;
    m_edit.grabbed = object ? object->GetHandle() : 0;
    // Makes the next drag step take a fresh starting point instead of one left from an earlier
    // drag.
    m_edit.grabHasStart = false;
    m_edit.pathDragHasLast = false;
    if (object) {
        // 3.
        m_edit.grabOffset = object->GetPosition();
        m_edit.movedByMouse = true;
        if (leftDouble) {
            object->OpenEditDisplay();
        } else if (!rightDouble) {
            // EndGrab compares the object with this transform to decide whether it was really
            // moved.
            m_edit.grabStartTransform = object->GetMatrix();
            // A click on a selected object takes it out of the selection but keeps it grabbed. A
            // click on an unselected one replaces the selection, or adds to it with shift.
            if (object->isSelected) {
                EditorSelectRemove(object);
            } else {
                if (!c.shift.Active()) ClearSelection();
                EditorSelectAdd(object);
            }
        }
    } else {
        // 4.
        ClearSelection();
        if (pickedPath) {
            if (middle || leftDouble) {
                // Call site: the editor's path dialog (scenario editor).
                if (const auto open = GetEditorServices().openPathDialog) open(*pickedPath, pickedPoint);
            } else {
                AiPath* waypoint = GetWaypointPath();
                m_edit.editedPath = pickedPath;
                m_edit.editedPoint = pickedPoint;
                // Applies when the last point is the current waypoint point: with four points and
                // current point 3, clicking point 0 appends a fifth beside it and ends waypoint
                // mode, so the next click on empty ground adds nothing to this path.
                if (pickedPath == waypoint && pickedPoint == 0 &&
                    m_edit.waypointPoint == waypoint->GetPointCount() - 1) {
                    // Point 0 clicked after the last: the loop closes.
                    const Vector3 first = waypoint->GetPoint(0);
                    waypoint->AppendPoint(first + Vector3(kLoopClosingStep, 0.0f, 0.0f));
                    m_edit.waypointPath = nullptr;
                    m_edit.waypointPoint = -1;
                }
                // Alt with a left click on an existing point resumes waypoint mode on that path,
                // from that point.
                if (left && c.alt.Active()) {
                    m_edit.waypointPath = pickedPath;
                    m_edit.waypointPoint = pickedPoint;
                }
            }
        } else if (right) {
            // A right click on empty ground leaves waypoint mode; the path itself stays.
            m_edit.waypointPath = nullptr;
            m_edit.waypointPoint = -1;
        } else if (AiPath* waypoint = GetWaypointPath()) {
            const int32_t n = waypoint->GetPointCount();
            // The inner max keeps the upper bound at 0 for a path without points, because
            // std::clamp requires its upper bound not to be below its lower one.
            int32_t current = std::clamp(m_edit.waypointPoint, 0, std::max(n - 1, 0));
            Vector3 p;
            if (n > 0 && current < n - 2) {
                // The midpoint serves as the height reference for the new point. With five points
                // and current point 1, the new one is inserted as point 2 and becomes current, so
                // further clicks continue from it.
                const Vector3 mid = (waypoint->GetPoint(current) + waypoint->GetPoint(current + 1)) * 0.5f;
                if (PlacementPoint(p, &mid)) {
                    waypoint->InsertPoint(current + 1, p);
                    m_edit.waypointPoint = current + 1;
                }
            } else {
                // The last point is the height reference, so a path extended by clicks stays level
                // unless a placement hook decides otherwise.
                const Vector3 last = n > 0 ? waypoint->GetPoint(n - 1) : m_sel.cursorWorldPoint;
                if (PlacementPoint(p, &last)) {
                    waypoint->AppendPoint(p);
                    m_edit.waypointPoint = waypoint->GetPointCount() - 1;
                }
            }
            // The current waypoint point also becomes the edited point, so the same press can go
            // on to drag it.
            if (m_edit.waypointPoint >= 0) {
                m_edit.editedPath = waypoint;
                m_edit.editedPoint = m_edit.waypointPoint;
                pickedPath = waypoint;
            }
        } else if (left && c.alt.Active()) {
            Vector3 p;
            if (PlacementPoint(p, nullptr)) {
                char name[32];
                // The counter lives in the edit state, so successive new paths get rising numbers.
                // The buffer easily holds the prefix and the ten digits of the largest counter.
                NextFreePathName(m_edit.pathCounter, name, int32_t(sizeof name));
                AiPath* path = new AiPath(name);
                path->pathType = AiPath::TYPE_PLAIN;
                path->AppendPoint(p);
                m_edit.editedPath = m_edit.waypointPath = path;
                m_edit.editedPoint = m_edit.waypointPoint = 0;
                pickedPath = path;
            }
        }
    }
    // 5.
    if (object || pickedPath) GetCursorInterface().SetCaptureDisplay(this);
}

// Runs on frames without a click while something is grabbed or edited. It checks the target,
// projects the cursor on the drag plane, handles the delete keys, and then moves or turns
// according to the held button. With both buttons held the grab stays but nothing moves; with
// neither it ends.
void OverViewImp::EditorDragStep() {
    EditorControls& c = Controls();
    GameObject* grabbed = GetGrabbedObject();
    AiPath* path = grabbed ? nullptr : GetEditedPath();
    if (!grabbed && !path) {
        // The grabbed object went (an erase, a script): the grab ends.
        if (m_edit.grabbed || m_edit.editedPath) EndGrab();
        return;
    }
    // The path may have lost points since the click, so the index is checked before the point is
    // read.
    if (path && (m_edit.editedPoint < 0 || m_edit.editedPoint >= path->GetPointCount())) {
        EndGrab();
        return;
    }
    // 1.
    const UIFrameworkState& ui = GetUIFrameworkState();
    const Vector3 anchor = grabbed ? grabbed->GetPosition() : path->GetPoint(m_edit.editedPoint);
    int32_t axis = 1;
    if (c.control.Active()) {
        // The vertical plane that faces the camera most.
        const Quarn3D_Camera* camera = GetInterfaceCamera();
        const Vector3 forward = camera ? camera->m_cameraMatrix.GetRow(2) : Vector3(0.0f, 0.0f, 1.0f);
        // With a forward x of 0.8 and z of 0.3 this picks axis 0, the plane at the anchor's x,
        // where the cursor moves the target in y and z.
        axis = std::fabs(forward.x) > std::fabs(forward.z) ? 0 : 2;
    }
    const float offset = axis == 0 ? anchor.x : axis == 1 ? anchor.y : anchor.z;
    Vector3 point;
    // When the cursor does not meet the plane, the drag pauses for the frame: the left and right
    // path drags both need this flag.
    const bool onPlane =
        ScreenPointToWorldPlane(point, ui.cursorX, ui.cursorY, axis, offset) && Finite(point);
    if (onPlane && (!m_edit.grabHasStart || m_edit.grabAxis != axis)) {
        // A new plane starts the drag again from where the object is.
        m_edit.grabStart = point;
        m_edit.grabOffset = anchor;
        m_edit.grabHasStart = true;
        m_edit.grabAxis = axis;
    }
    if (onPlane) m_edit.grabCurrent = point;
    // 2.
    if (c.deleteAllPathPoints.Active() && path) {
        DeleteEditedPath(path);
        EndGrab();
        return;
    }
    if (c.erase.Active()) {
        if (path) {
            // Alt deletes the whole path, and so does erasing its last remaining point, so the key
            // does not leave a path without points behind.
            if (c.alt.Active() || path->GetPointCount() <= 1) {
                DeleteEditedPath(path);
            } else {
                path->RemovePoint(m_edit.editedPoint);
                // Keeps the waypoint index in range: with four points and index 3, removing one
                // leaves three, and the index becomes 2.
                if (path == GetWaypointPath() && m_edit.waypointPoint >= path->GetPointCount())
                    m_edit.waypointPoint = path->GetPointCount() - 1;
            }
        } else {
            // Works on a copy, since ClearSelection empties the original. The grabbed object is
            // added if it is missing, as the click that grabbed it may have deselected it.
            std::vector<EntityHandle> gone = m_selection;
            if (std::find(gone.begin(), gone.end(), grabbed->GetHandle()) == gone.end())
                gone.push_back(grabbed->GetHandle());
            ClearSelection();
            EraseObjects(gone);
        }
        EndGrab();
        return;
    }
    const bool left = c.leftHold.Active(), right = c.rightHold.Active();
    if (left && !right) {
        // 3.
        if (onPlane && m_edit.grabHasStart) {
            // The target is measured from the start of the drag, so rounding does not build up
            // over frames and the object keeps its distance from the cursor. With the anchor at
            // (10, 0, 10), the start at (12, 0, 10) and the cursor now at (20, 0, 15), the target
            // is (18, 0, 15).
            const Vector3 target = m_edit.grabOffset + (m_edit.grabCurrent - m_edit.grabStart);
            if (grabbed)
                MoveObjectsBy(target - grabbed->GetPosition());
            else
                path->MovePoint(m_edit.editedPoint, target);
        }
    } else if (right && !left) {
        // 4. The mouse's own movement this frame, in pixels.
        const float dx = ControlValue(c.cursorDx) * float(m_sel.screenWidth) / 65536.0f;
        const float dy = ControlValue(c.cursorDy) * float(m_sel.screenHeight) / 65536.0f;
        if (grabbed) {
            TurnGrabbed(*grabbed, dx, dy);
        } else if (onPlane) {
            // The first frame only records the point; later frames move the path by the step since
            // the last one.
            if (m_edit.pathDragHasLast) {
                const Vector3 delta = point - m_edit.pathDragLast;
                if (Finite(delta)) path->MoveBy(delta);
            }
            m_edit.pathDragLast = point;
            m_edit.pathDragHasLast = true;
            // The whole path moved: the point under the cursor follows.
            m_edit.grabHasStart = false;
        }
    } else if (!left && !right) {
        EndGrab();
    }
}

// Turns the object in place by this frame's mouse movement. Repeated calls add up, since each
// starts from the object's current matrix.
void OverViewImp::TurnGrabbed(GameObject& object, float dx, float dy) {
    const float angle = EditorTurnAngle(dx, dy);
    if (angle == 0.0f) return;
    const Quarn3D_Camera* camera = GetInterfaceCamera();
    if (!camera) return;
    // The axis lies in the screen plane, across the movement (screen y runs
    // down).
    const Vector3 right = camera->m_cameraMatrix.GetRow(0), up = camera->m_cameraMatrix.GetRow(1);
    // A purely sideways movement turns about the camera's up axis, a purely vertical one about its
    // right axis, and a diagonal one about a mix of both.
    Vector3 axis = right * dy + up * dx;
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    if (!(length > 0.0f) || !std::isfinite(length)) return;
    axis = axis * (1.0f / length);
    Matrix34 turn;
    Matrix34RotationAxisAngle(turn, angle, axis.x, axis.y, axis.z);
    const Matrix34 before = object.GetMatrix();
    Matrix34 after;
    // Whatever the product does to the translation row, the original row 3 is put back afterwards,
    // so the object turns without leaving its place.
    Matrix34::Multiply(after, before, turn);
    after.SetRow(3, before.GetRow(3));
    object.SetTransform(after);
    m_edit.movedByMouse = true;
}

// Ends any drag, and does no harm when nothing is grabbed. The waypoint path is left set, so
// waypoint mode outlives the release of the button and the next click can add a point.
void OverViewImp::EndGrab() {
    if (GameObject* grabbed = GetGrabbedObject()) {
        // A click that did not move the object is not reported. A real move is, and path planning
        // is reset if the object is an obstacle.
        if (!Matrix34NearlyEqual(grabbed->GetMatrix(), m_edit.grabStartTransform)) {
            grabbed->OnEditorMoved();
            if (grabbed->IsPlannerObstacle()) ResetPathPlanning();
        }
    }
    m_edit.grabbed = 0;
    m_edit.grabHasStart = false;
    m_edit.pathDragHasLast = false;
    m_edit.editedPath = nullptr;
    m_edit.editedPoint = -1;
    // Released only if this screen holds the capture, so another display's capture is left alone.
    if (GetUIFrameworkState().captureDisplay.Get() == this) GetCursorInterface().ReleaseCaptureDisplay();
}

// A frame with a click runs the click alone; dragging starts on the next frame without one.
void OverViewImp::RunEditorGrab() {
    EditorControls& c = Controls();
    const bool left = c.leftClick.Active(), right = c.rightClick.Active(), middle = c.middleClick.Active();
    const bool leftDouble = c.leftDouble.Active(), rightDouble = c.rightDouble.Active();
    if (left || right || middle || leftDouble || rightDouble)
        EditorClick(left, right, middle, leftDouble, rightDouble);
    else if (m_edit.grabbed || m_edit.editedPath)
        EditorDragStep();
}

bool OverViewImp::IsEditingPath() const { return GetEditedPath() != nullptr; }

// Drops the grab and both paths without going through EndGrab, so no object is told of a move and
// the capture is not released. The clipboard and the path counter keep their values.
void OverViewImp::ResetEditState() {
    m_edit.grabbed = 0;
    m_edit.grabHasStart = false;
    m_edit.pathDragHasLast = false;
    m_edit.grabStartTransform = Matrix34Identity;
    m_edit.editedPath = m_edit.waypointPath = nullptr;
    m_edit.editedPoint = m_edit.waypointPoint = -1;
}

// --- drawing ---

void OverViewImp::DrawEditorPass() {
    // 1.
    if (s_boundingBoxes) {
        const int32_t team = GetLocalPlayerTeam();
        for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
            if (o->IsDead()) continue;
            Vector3 lo, hi;
            o->GetBoundingBox(lo, hi);
            DrawWorldBox(o->GetMatrix(), lo, hi, o->GetTeam() == team ? kOwnBoxColor : kBoxColor);
        }
    }
    // 2.
    const AiPath* edited = GetEditedPath();
    const AiPath* waypoint = GetWaypointPath();
    for (const AiPath* p = AiPath::First(); p; p = p->Next()) {
        // The label and visibility tests match those in PickPathPoint, so the points a click can
        // pick are among those drawn.
        if (!p->GetLabel() || !p->IsVisible() || p->GetPointCount() == 0) continue;
        // The edited colour is tested first because a path being laid out is usually both the
        // edited and the waypoint path.
        const Quarn3D_Color& color = p == edited     ? kEditedPathColor
                                     : p == waypoint ? kWaypointPathColor
                                                     : kPathColor;
        DrawPathCurve(*p, color);
        // For other paths -1 matches no index, so none of their points is highlighted.
        const int32_t current = p == edited ? m_edit.editedPoint : p == waypoint ? m_edit.waypointPoint : -1;
        for (int32_t i = 0; i < p->GetPointCount(); ++i)
            DrawWorldMarker(p->GetPoint(i), i == current ? kCurrentPointColor : color,
                            i == current ? 12.0f : 6.0f, 12);
    }
    // 3. The grabbed object's box, where the mouse put it.
    if (GameObject* grabbed = GetGrabbedObject(); grabbed && m_edit.movedByMouse) {
        grabbed->SetTransform(grabbed->GetMatrix());
        Vector3 lo, hi;
        grabbed->GetBoundingBox(lo, hi);
        DrawWorldBox(grabbed->GetMatrix(), lo, hi, kGrabColor);
    }
    // 4.
    DrawSelectionBox();
    // 5.
    DrawAreaGrid();
}

// Draws eight straight pieces per segment: three points make 16 lines. Eighths are exact in
// floating point, so every eighth step lands on a path point and the last one on the end.
void OverViewImp::DrawPathCurve(const AiPath& path, const Quarn3D_Color& color) {
    const int32_t n = path.GetPointCount();
    if (n < 2) return;
    constexpr int32_t kStepsPerSegment = 8;
    Vector3 last = path.GetPoint(0);
    for (int32_t s = 1; s <= (n - 1) * kStepsPerSegment; ++s) {
        const Vector3 next = SamplePath(path, float(s) / float(kStepsPerSegment));
        DrawWorldLine(last, next, color);
        last = next;
    }
}

// Draws the bounds of the play area. The limits are sorted first, so a map that gives them in
// reverse order still works.
void OverViewImp::DrawAreaGrid() {
    const Terramap& map = GetTerramap();
    const float x0 = std::min(map.playMinX, map.playMaxX), x1 = std::max(map.playMinX, map.playMaxX);
    const float y0 = std::min(map.playMinY, map.playMaxY), y1 = std::max(map.playMinY, map.playMaxY);
    const float z0 = std::min(map.playMinZ, map.playMaxZ), z1 = std::max(map.playMinZ, map.playMaxZ);
    // An area without extent in x or z draws nothing; the negated tests also catch NaN.
    if (!(x1 > x0) || !(z1 > z0)) return;
    // The bits are independent flags: floor, ceiling and walls can be shown in any combination.
    const int32_t bits = GetTerrainGeometry().m_areaGridBits;
    const auto colorOf = [](int32_t i) {
        return i == 0 || i == kAreaGridSteps ? kGridEdgeColor : kGridInnerColor;
    };
    for (int32_t i = 0; i <= kAreaGridSteps; ++i) {
        const float t = float(i) / float(kAreaGridSteps);
        // One step index serves all three axes. With x from 0 to 800, index 3 gives x = 300, and z
        // and y lie at the same three eighths of their ranges.
        const float x = x0 + (x1 - x0) * t, z = z0 + (z1 - z0) * t, y = y0 + (y1 - y0) * t;
        const Quarn3D_Color& color = colorOf(i);
        if (bits & TerrainGeometry::AREA_GRID_FLOOR) {
            // The bottom and top planes: lines across x and across z.
            DrawWorldLine(Vector3(x, y0, z0), Vector3(x, y0, z1), color);
            DrawWorldLine(Vector3(x0, y0, z), Vector3(x1, y0, z), color);
        }
        if (bits & TerrainGeometry::AREA_GRID_CEILING) {
            DrawWorldLine(Vector3(x, y1, z0), Vector3(x, y1, z1), color);
            DrawWorldLine(Vector3(x0, y1, z), Vector3(x1, y1, z), color);
        }
        // Without height the walls would collapse into lines along the edges, so they are skipped.
        if ((bits & TerrainGeometry::AREA_GRID_WALLS) && y1 > y0) {
            // The four edge planes: the height steps around, the verticals
            // along each side.
            DrawWorldLine(Vector3(x0, y, z0), Vector3(x1, y, z0), color);
            DrawWorldLine(Vector3(x0, y, z1), Vector3(x1, y, z1), color);
            DrawWorldLine(Vector3(x0, y, z0), Vector3(x0, y, z1), color);
            DrawWorldLine(Vector3(x1, y, z0), Vector3(x1, y, z1), color);
            DrawWorldLine(Vector3(x, y0, z0), Vector3(x, y1, z0), color);
            DrawWorldLine(Vector3(x, y0, z1), Vector3(x, y1, z1), color);
            DrawWorldLine(Vector3(x0, y0, z), Vector3(x0, y1, z), color);
            DrawWorldLine(Vector3(x1, y0, z), Vector3(x1, y1, z), color);
        }
    }
}
