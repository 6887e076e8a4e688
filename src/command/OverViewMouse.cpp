// The main screen's mouse in editor mode: the state machine's handlers, the
// clicks, box selection and the command at the cursor.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "command/CommandDispatcher.h"
#include "command/GameCamera.h"
#include "command/GameCameraManager.h"
#include "command/OverView.h"
#include "net/AiCmdInfo.h"
#include "net/AiPath.h"
#include "object/GameObject.h"
#include "rules/RtsConfig.h"
#include "services/UserProfile.h"
#include "object/HotVariables.h"
#include "command/ShipsList.h"
#include "ui/CursorInterface.h"
#include "ui/CursorObject.h"
#include "ui/DisplayInterface.h"
#include "ui/InputDrivers.h"
#include "ui/UIFramework.h"

namespace {

bool Held(const char* control) { return UIControlActive(UIControl(control)); }

// A control that isn't bound counts as no movement.
float ControlValue(const char* name) {
    const int32_t* value = UIControl(name);
    return value ? float(*value) : 0.0f;
}

bool LeftClickCommands() { return g_pUserProfile && g_pUserProfile->m_leftClickCommands; }

void LookAt(GameObject* object) {
    GameCamera* camera = GetGameCameraManager().GetCurrent();
    if (camera && object) camera->LookAtObject(object);
}

// Called on entering a camera drag and undone by UnlockAndShow when the drag leaves; each ENTER
// needs its LEAVE, or the cursor stays hidden and locked.
void HideAndLock() {
    GetCursorInterface().SetCursorHidden(true);
    MouseLockCursor();
}

void UnlockAndShow() {
    MouseUnlockCursor();
    GetCursorInterface().SetCursorHidden(false);
}

}  // namespace

// Relies on the order of the state values: every state above CLICK_MIDDLE holds the mouse capture.
// Releasing comes before taking, so a change between two such states ends with this screen as the
// capture display.
void OverViewImp::OnStateChange(int32_t oldState, int32_t newState) {
    if (oldState > CLICK_MIDDLE) GetCursorInterface().ReleaseCaptureDisplay();
    if (newState > CLICK_MIDDLE) GetCursorInterface().SetCaptureDisplay(this);
}

// On QUERY the return value says whether the state may begin, and nothing is changed; ENTER, STAY
// and LEAVE do the work. The press distances are measured from where the button went down, while
// dx and dy cover this frame only. The argument matters to HOLD_RIGHT alone, which compares it
// with the popup delay.
bool OverViewImp::OnState(int32_t state, int32_t stage, float argument) {
    const int32_t dxPress = std::abs(GetMouseX() - GetPressX());
    const int32_t dyPress = std::abs(GetMouseY() - GetPressY());
    // The mouse's own movement this frame, in pixels.
    const float dx = ControlValue("cursor_dx") * float(m_sel.screenWidth) / 65536.0f;
    // The control counts in 65536ths of the screen: 8192 on a screen 1080 high is 8192 * 1080 /
    // 65536 = 135 pixels.
    const float dy = ControlValue("cursor_dy") * float(m_sel.screenHeight) / 65536.0f;
    GameCamera* camera = GetGameCameraManager().GetCurrent();
    switch (state) {
        case IDLE:
            return true;
        case HOLD_LEFT:
        case HOLD_MIDDLE:
            return false;
        case CLICK_LEFT:
            if (stage == ENTER) OnLeftClick();
            return true;
        case CLICK_RIGHT:
            if (stage == ENTER) OnRightClick();
            return true;
        case CLICK_MIDDLE:
            if (stage == ENTER) LookAt(m_sel.cursorObject);
            return true;
        case DRAG_LEFT: {
            if (stage == QUERY) {
                // The area decides, not the length: a drag of 200 by 0 pixels has area 0, while 20
                // by 10 has 200. The product is taken in 64 bits so that it can't overflow.
                const int64_t area = int64_t(dxPress) * dyPress;
                return area > SELECTION_RECTANGLE_COMMIT_AREA && GetMousePickFlag();
            }
            if (stage == ENTER) {
                m_sel.commandKind = CMD_SELECT;
                m_sel.boxState = 1;
            }
            if (stage == ENTER || stage == STAY) BoxStep();
            if (stage == LEAVE) {
                // State 2 lasts until the next DrawSelectionBox, which publishes the selected
                // count and goes back to 0.
                m_sel.boxState = 2;
                if (m_selection.empty()) Select(nullptr, SELECT_ADD, true, true);
                m_sel.boxList.clear();
            }
            return true;
        }
        case DRAG_RIGHT: {
            const bool parabolic = g_cameraKind == CAMERA_KIND_PARABOLIC;
            if (stage == QUERY) {
                // The parabolic camera asks for a much longer drag before it rotates: 50 pixels on
                // either axis against 3.
                const int32_t need = parabolic ? 50 : 3;
                return dxPress > need || dyPress > need;
            }
            if (stage == ENTER) HideAndLock();
            if (stage == LEAVE) UnlockAndShow();
            if ((stage == ENTER || stage == STAY) && camera) {
                if (parabolic) {
                    camera->Rotate(dx * 2.0f * FASTSCROLL_COEFFICIENT, -dy * 2.0f * FASTSCROLL_COEFFICIENT);
                } else {
                    // Without a profile the sensitivity is 1, so 10 pixels of movement give an
                    // amount of 10 * 0.14 = 1.4. The parabolic branch doesn't use the player's
                    // sensitivity.
                    const float s = (g_pUserProfile ? g_pUserProfile->m_mouseSensitivity : 1.0f) * 0.14f;
                    camera->Rotate(dx * s, -dy * s);
                }
            }
            return true;
        }
        case DRAG_MIDDLE:
        case BOTH_BUTTONS: {
            // Both buttons together start the zoom at once; the middle button alone must first
            // move more than 3 pixels, which leaves room for its click.
            if (stage == QUERY) return state == BOTH_BUTTONS || dxPress > 3 || dyPress > 3;
            if (stage == ENTER) HideAndLock();
            if (stage == LEAVE) UnlockAndShow();
            // Only the second amount zooms the cameras.
            if ((stage == ENTER || stage == STAY) && camera && std::fabs(dx) <= std::fabs(dy))
                camera->Zoom(dy * ZOOM_SCROLL_COEFFICIENT);
            return true;
        }
        case HOLD_RIGHT:
            // With this setting on, the popup is opened by IssueCommandAt for a pending CMD_POPUP,
            // so holding the button must not open it as well.
            if (cfgRIGHT_CLICK_POPUP != 0) return false;
            if (stage == QUERY)
                return !m_selection.empty() &&
                       argument > (g_pUserProfile ? g_pUserProfile->m_popupDelay : 0.5f);
            if (stage == ENTER) OpenPalettePopup();
            return true;
        default:
            return false;
    }
}

void OverViewImp::BoxStep() {
    // The mouse is in interface pixels: the corners take the interface's
    // size, so that they and the projected points share 0..1 of the screen.
    const Rect2f& screen = GetUIFrameworkState().screenRect;
    // Dividing by the size less one maps the last pixel to exactly 1: on a width of 1920, pixel
    // 1919 gives 1919 / 1919. A screen of 2 pixels or less divides by 1, never by zero.
    const float w = screen.width > 2.0f ? screen.width - 1.0f : 1.0f;
    const float h = screen.height > 2.0f ? screen.height - 1.0f : 1.0f;
    m_sel.boxCorners[0] = float(GetPressX()) / w;
    m_sel.boxCorners[1] = float(GetPressY()) / h;
    m_sel.boxCorners[2] = float(GetMouseX()) / w;
    m_sel.boxCorners[3] = float(GetMouseY()) / h;
    // Shift is read again at each step, so pressing or releasing it in mid-drag changes how the
    // box is applied from then on.
    ApplyBoxSelection(m_sel.boxCorners, !Held("shift"));
}

// The checks run from the strongest claim to the weakest: the ships list, alt to look, a paused
// object, then the choice of a kind, and last the command itself. Each earlier case returns, so
// that one click never does two things.
void OverViewImp::OnLeftClick() {
    GameObject* object = m_sel.cursorObject;
    if (ShipsListHoldsCursor() && !object) return;
    if (Held("alt")) {
        LookAt(object);
        return;
    }
    if (object && object->FindTimedPauseEffect()) {
        m_sel.commandKind = 0;
        return;
    }
    const bool modifier = Held("control") || Held("shift");
    // The flags above the kind are masked off, as the comparisons below need the bare kind.
    int32_t kind = m_sel.commandKind & kCommandKindMask;
    if (modifier && object) kind = CMD_SELECT;
    // When the left button commands, a click on an object selects it only while nothing is
    // selected. Otherwise, an object is selected if no command is pending or the state is plain,
    // and under the same condition a click on empty space clears the selection unless
    // cfgNO_DESELECT is set.
    if (LeftClickCommands()) {
        if (m_selection.empty() && object) kind = CMD_SELECT;
    } else {
        if (object && (kind == CMD_NONE || m_sel.plainState)) kind = CMD_SELECT;
        if (cfgNO_DESELECT == 0 && !object && (kind == CMD_NONE || m_sel.plainState)) {
            ClearSelection();
            return;
        }
    }
    m_sel.commandKind = kind;
    if (kind == CMD_SELECT) {
        if (modifier)
            Select(object, SELECT_TOGGLE, false, true);
        else
            Select(object, SELECT_ADD, true, true);
        return;
    }
    if (kind == CMD_BUILD) {
        // The palette builds the order of the pending class record for the
        // selection's own crafts.
        const CommandPaletteHooks& palette = GetCommandPaletteHooks();
        if (palette.issueCommand)
            palette.issueCommand(CMD_BUILD, &m_sel.cursorWorldPoint, nullptr, 0, RECEIVER_FLEET, false);
        // The build is over after one click, whether or not a palette hook was there to take it.
        GetCurrentModeInfo().Reset(CMD_DEFAULT);
        return;
    }
    // With the old clicks, the left button issues the pending command, except in the plain state
    // when the right button commands. With the new clicks it issues none here: outside the plain
    // state it clears the selection.
    if (cfgNEW_CLICKS == 0) {
        if (!(m_sel.plainState && !LeftClickCommands()))
            IssueCommandAt(m_sel.commandKind, m_sel.cursorWorldPoint, object, 0);
    } else if (!m_sel.plainState) {
        ClearSelection();
    }
}

void OverViewImp::OnRightClick() {
    GameObject* object = m_sel.cursorObject;
    if (ShipsListHoldsCursor() && !object) return;
    if (Held("enter_waypoint")) {
        if (!m_selection.empty()) AddWaypointPoint();
        return;
    }
    // With left-click commands the right button gives no orders; it only clears the selection.
    if (LeftClickCommands()) {
        ClearSelection();
        return;
    }
    if (m_sel.plainState || cfgNEW_CLICKS != 0) {
        IssueCommandAt(m_sel.commandKind, m_sel.cursorWorldPoint, object, 0);
        // An explicitly chosen command is spent by one click; in the plain state there is no mode
        // to leave.
        if (!m_sel.plainState) GetCurrentModeInfo().Reset(CMD_DEFAULT);
    }
}

void OverViewImp::EditorMousePath(float dt) {
    m_sel.commandKind = 0;
    const int32_t state = GetMouseState();
    // Needs the drag states to be contiguous, from DRAG_LEFT to DRAG_MIDDLE.
    const bool dragging = state >= DRAG_LEFT && state <= DRAG_MIDDLE;
    // Over an object, with no box or drag under way, the state machine is not stepped. A drag that
    // has begun keeps stepping even when the cursor crosses an object, so that it can finish.
    if (m_sel.cursorObject && m_sel.boxState != 1 && !dragging) {
        m_sel.commandKind = CMD_SELECT;
    } else if (!IsEditingPath() && !GetGrabbedObject()) {
        // Nothing steps while a path point or an object is dragged: the
        // drag is the editor's, no box.
        const UIFrameworkState& ui = GetUIFrameworkState();
        MouseFSM::Update(dt, ui.cursorX, ui.cursorY);
    }
    RunEditorKeys();
    RunEditorGrab();
}

// Extends the current path, or starts one when there is none or it has no points. The placement is
// tried before anything is created, so a failed one leaves the editor's state as it was.
void OverViewImp::AddWaypointPoint() {
    AiPath* path = GetWaypointPath();
    Vector3 point;
    if (path && path->GetPointCount() > 0) {
        const Vector3 last = path->GetPoint(path->GetPointCount() - 1);
        if (!PlacementPoint(point, &last)) return;
        path->AppendPoint(point);
    } else {
        if (!PlacementPoint(point, nullptr)) return;
        char name[32];
        NextFreePathName(m_edit.pathCounter, name, int32_t(sizeof name));
        path = new AiPath(name);
        path->pathType = AiPath::TYPE_PLAIN;
        path->AppendPoint(point);
        m_edit.waypointPath = path;
    }
    // The new point becomes the current one: appended to a path of 3 points, it has index 3.
    m_edit.waypointPoint = path->GetPointCount() - 1;
}

void OverViewImp::IssueCommandAt(int32_t kind, const Vector3& point, GameObject* target, int32_t flag) {
    if (cfgRIGHT_CLICK_POPUP != 0 && (m_sel.commandKind & kCommandKindMask) == CMD_POPUP) {
        OpenPalettePopup();
        return;
    }
    const CommandPaletteHooks& palette = GetCommandPaletteHooks();
    // Only an order the hook reports as accepted is recorded, at the target's position if there is
    // one, otherwise at the clicked point.
    if (palette.issueCommand && palette.issueCommand(kind, &point, target, flag, RECEIVER_FLEET, false))
        RecordLastCommand(target ? target->GetPosition() : point, nullptr);
    m_gridShown = false;
    m_gridLocal = true;
}

void OverViewImp::OpenPalettePopup() {
    if (const auto open = GetCommandPaletteHooks().openPopupAt) {
        const UIFrameworkState& ui = GetUIFrameworkState();
        open(float(ui.cursorX), float(ui.cursorY));
    }
}

void OverViewImp::DrawSelectionBox() {
    if (m_sel.boxState == 2) {
        m_sel.boxState = 0;
        GetSelectedUnitsVariable().Set(int32_t(m_selection.size()));
        return;
    }
    if (m_sel.boxState != 1) return;
    const Rect2f& screen = GetUIFrameworkState().screenRect;
    const float w = screen.width > 2.0f ? screen.width - 1.0f : 1.0f;
    const float h = screen.height > 2.0f ? screen.height - 1.0f : 1.0f;
    // The corners keep the order of press and cursor, so a drag to the left or upward is turned
    // round here. On a width of 1001, a press at 750 and the cursor at 250 give a box from 250
    // that is 500 wide.
    const float x0 = std::min(m_sel.boxCorners[0], m_sel.boxCorners[2]) * w;
    const float y0 = std::min(m_sel.boxCorners[1], m_sel.boxCorners[3]) * h;
    const float x1 = std::max(m_sel.boxCorners[0], m_sel.boxCorners[2]) * w;
    const float y1 = std::max(m_sel.boxCorners[1], m_sel.boxCorners[3]) * h;
    DrawRect(Rect2f(x0, y0, x1 - x0, y1 - y0), Quarn3D_Color{0.2f, 1.0f, 0.2f}, 1.0f, true);
}
