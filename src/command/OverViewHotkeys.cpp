#include "command/OverViewHotkeys.h"
#include "ui/CursorInterface.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "command/CommandDispatcher.h"
#include "command/GameCamera.h"
#include "command/GameCameraManager.h"
#include "command/OverView.h"
#include "command/TacticalCamera.h"
#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "net/AiPath.h"
#include "net/NetOrder.h"
#include "net/NetOrderTypes.h"
#include "net/RoundBuffer.h"
#include "net/SaveGameFile.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/EntityPointerManager.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "tactical/AI.h"
#include "services/ProductExtensions.h"
#include "services/SaveFolder.h"
#include "services/UserProfile.h"
#include "ui/DisplayInterface.h"
#include "services/WorldSave.h"
#include "ui/InputControls.h"
#include "ui/InputDrivers.h"
#include "ui/LController.h"
#include "ui/InterfaceResources.h"
#include "ui/StandardInputText.h"
#include "ui/TextEntry.h"
#include "ui/UIFramework.h"

LCONFIG_DEFINE_INT(cfg_BMPWithSave, 0, false);

namespace {

constexpr float kEdgeBorder = 20.0f;
constexpr float kPadStickDeadZone = 0.2f;
constexpr float kPi = 3.14159265358979f;

// The controls of the pass, in the order it tests them.
struct HotkeyControls {
    int32_t* scrollRight = nullptr;
    int32_t* scrollLeft = nullptr;
    int32_t* scrollForward = nullptr;
    int32_t* scrollBackward = nullptr;
    int32_t* scrollRightSlow = nullptr;
    int32_t* scrollLeftSlow = nullptr;
    int32_t* scrollForwardSlow = nullptr;
    int32_t* scrollBackwardSlow = nullptr;
    int32_t* scrollUp = nullptr;
    int32_t* scrollDown = nullptr;
    int32_t* snap[4] = {};
    int32_t* rotateMinus = nullptr;
    int32_t* rotatePlus = nullptr;
    int32_t* zoomMinus = nullptr;
    int32_t* zoomPlus = nullptr;
    int32_t* mouseWheel = nullptr;
    int32_t* centerPlayer = nullptr;
    int32_t* chat = nullptr;
    int32_t* keypadEnter = nullptr;
    int32_t* key = nullptr;
    int32_t* pauseGame = nullptr;
    int32_t* toggleMapView = nullptr;
    int32_t* mainMenu = nullptr;
    int32_t* toggleShipDesc = nullptr;
    int32_t* setFormationOrientation = nullptr;
    int32_t* selectNextShip = nullptr;
    int32_t* selectNextNonCombat = nullptr;
    int32_t* selectNextCombat = nullptr;
    int32_t* selectNextConstruction = nullptr;
    int32_t* selectNextTradeStation = nullptr;
    int32_t* focusNextSelected = nullptr;
    int32_t* selectAll = nullptr;
    int32_t* toggleInterface = nullptr;
    int32_t* toggleComms = nullptr;
    int32_t* resetView = nullptr;
    int32_t* saveGame = nullptr;
    int32_t* aiOnscreenDisplay = nullptr;
    int32_t* aiTeamUp = nullptr;
    int32_t* aiTeamDown = nullptr;
    int32_t* aiLoggingToggle = nullptr;
    int32_t* switchCameraShot = nullptr;
    int32_t* groupSelect[10] = {};
    int32_t* groupDeselect = nullptr;
    int32_t* otherGroupDeselect = nullptr;
    // The developer actions bound to the unbound name "INVALID".
    int32_t* invalid = nullptr;
};

struct CameraInput {
    float scroll[2] = {0.0f, 0.0f};
    float yaw = 0.0f, pitch = 0.0f, zoom = 0.0f;
};

struct HotkeyState {
    HotkeyControls controls;
    CameraInput camera;
    float suppression = 0.0f;
    float edge[2] = {0.0f, 0.0f};
};

HotkeyState& S() {
    static HotkeyState state;
    return state;
}

bool Held(const int32_t* value) { return value && *value != 0; }

bool EditorMode() { return g_pUserProfile && g_pUserProfile->IsEditorMode(); }

// Moves v toward target by step without passing it; away from a stop or
// against the target's sign it also loses the friction share.
float Approach(float v, float target, float step, float friction) {
    if (v < target)
        v = std::fmin(v + step, target);
    else if (v > target)
        v = std::fmax(v - step, target);
    if (target == 0.0f || (target > 0.0f) != (v > 0.0f)) v *= friction;
    return v;
}

float EdgeFactor(float position, float size) {
    if (position < kEdgeBorder) return -(kEdgeBorder - position) / kEdgeBorder;
    if (position >= size - kEdgeBorder) return (kEdgeBorder - (size - position - 1.0f)) / kEdgeBorder;
    return 0.0f;
}

void CameraKeys(float dt) {
    HotkeyState& s = S();
    const HotkeyControls& c = s.controls;
    GameCamera* camera = GetGameCameraManager().GetCurrent();
    const UIFrameworkState& ui = GetUIFrameworkState();

    // 1. Edge factors.
    s.edge[0] = s.edge[1] = 0.0f;
    const bool bothButtons = false;   // Call site: both mouse buttons held (selection).
    const bool boxSelecting = false;  // Call site: a box selection runs (selection).
    if (!bothButtons && !boxSelecting && s.suppression <= 0.0f && MouseIsInsideClient()) {
        s.edge[0] = EdgeFactor(float(ui.mouseX), ui.screenRect.width);
        s.edge[1] = EdgeFactor(float(ui.mouseY), ui.screenRect.height);
    }
    // 2.
    s.suppression -= dt;

    // 3. Key amounts. The profile's mouse sensitivity (the mouse look's). Call site: its scroll speed and key
    // scroll speed (the profile has no fields of them yet: 1 each).
    const float sensitivity = g_pUserProfile ? g_pUserProfile->m_mouseSensitivity : 1.0f;
    const float scrollSpeed = 1.0f, keyScrollSpeed = 1.0f;
    // The turn of the mouse held at the screen's edge: the rotate keys and
    // the height keys turn at it too.
    const float m = dt * sensitivity * 20.0f;
    float amount[2] = {0.0f, 0.0f};
    float step = 0.0f;
    if (g_cameraKind == CAMERA_KIND_TACTICAL) {
        if (camera && (s.edge[0] != 0.0f || s.edge[1] != 0.0f)) camera->Rotate(s.edge[0] * m, s.edge[1] * m);
        step = 0.5f * keyScrollSpeed;
    } else {
        const float scale = g_cameraKind == CAMERA_KIND_MAP ? 0.1f : 1.0f;
        amount[0] = s.edge[0] * scrollSpeed * scale;
        amount[1] = s.edge[1] * scrollSpeed * scale;
        step = 0.25f * keyScrollSpeed;
    }
    // 4.
    if (Held(c.scrollRight)) amount[0] += step;
    if (Held(c.scrollLeft)) amount[0] -= step;
    if (Held(c.scrollForward)) amount[1] -= step;
    if (Held(c.scrollBackward)) amount[1] += step;
    if (Held(c.scrollRightSlow)) amount[0] += 0.01f * step;
    if (Held(c.scrollLeftSlow)) amount[0] -= 0.01f * step;
    if (Held(c.scrollForwardSlow)) amount[1] -= 0.01f * step;
    if (Held(c.scrollBackwardSlow)) amount[1] += 0.01f * step;
    // 5, 6. The game pad's left stick adds to the amounts while the pad may
    // move the camera.
    ControllerState pad;
    ControllerGetState(pad);
    const bool padMoves = PadCameraMovementAllowed();
    const OverViewImp* screen = GetMainOverview();
    const bool freeLook = screen && screen->PadFreeLook();
    if (padMoves) {
        const float px = PadClampStrength(pad.leftX), py = PadClampStrength(pad.leftY);
        if (std::fabs(px) > kPadStickDeadZone) amount[0] += px * step * 2.0f;
        if (std::fabs(py) > kPadStickDeadZone) amount[1] += py * step * 2.0f;
    }
    // "INITIAL_SCROLL_SPEED" has no step of its own that reads it; from rest at 0.3 a second squared a scroll
    // would go some 50 units in its first second: while an amount is held it adds that speed (at most the
    // target's) to the velocity, which gathers speed and coasts to a stop as before.
    float pan[2] = {0.0f, 0.0f};
    for (int i = 0; i < 2; ++i) {
        const float target = amount[i] * MAX_SCROLL_SPEED;
        s.camera.scroll[i] = Approach(s.camera.scroll[i], target, dt * SCROLL_ACCELERATION, SCROLL_FRICTION);
        const float held =
            target != 0.0f ? std::copysign(std::fmin(INITIAL_SCROLL_SPEED, std::fabs(target)), target) : 0.0f;
        pan[i] = s.camera.scroll[i] + held;
    }
    // 7. A pan only in editor mode would leave the scroll keys
    // (and the map camera's edges) without effect in play: they pan there
    // too (a pan lets the tactical camera's target go).
    if (camera && (pan[0] != 0.0f || pan[1] != 0.0f)) camera->Pan(dt * pan[0], -dt * pan[1]);

    // Rotation: the snap shots of the tactical camera, by key or the pad's
    // d-pad (down, left, right, up); the pad's right stick turns it.
    if (g_cameraKind == CAMERA_KIND_TACTICAL) {
        const float angles[4][2] = {{-kPi / 2.0f, kPi}, {0.0f, kPi / 2.0f}, {0.0f, -kPi / 2.0f}, {0.0f, kPi}};
        const int32_t padSnaps[4] = {2, 4, 8, 1};
        for (int i = 0; i < 4; ++i)
            if (Held(c.snap[i]) || (padMoves && ControllerMaskExactPressed(padSnaps[i])))
                GetTacticalCamera().SetShotAngles(angles[i][0], angles[i][1]);
    }
    const bool padZooms = padMoves && ControllerButtonState(PAD_RIGHT_THUMB);
    if ((padMoves || freeLook) && camera && !padZooms) {
        const float rx = PadClampStrength(pad.rightX), ry = PadClampStrength(pad.rightY);
        if (std::fabs(rx) > kPadStickDeadZone || std::fabs(ry) > kPadStickDeadZone)
            camera->Rotate(rx * m, ry * m);
    }
    // The pad's zoom axis: the right stick's height while its click is held.
    const float padZoom = padZooms ? PadClampStrength(pad.rightY) : 0.0f;
    s.camera.zoom = std::fabs(padZoom) > kPadStickDeadZone ? padZoom * 0.5f : 0.0f;

    // Rotate and zoom keys. The rotate keys' amount would go to the first
    // argument of Zoom, which no camera reads: they
    // turn the camera as the mouse at the left or right edge does, 0.2 rad/s
    // for the tactical camera. The height keys ("scroll_up", "scroll_down",
    // bound and given no action of their own) raise and lower the tactical
    // camera's orbit as the top and bottom edges do, and the other cameras'
    // height as the zoom keys do.
    const float a = (Held(c.rotateMinus) ? 1.0f : 0.0f) - (Held(c.rotatePlus) ? 1.0f : 0.0f);
    const float z = (Held(c.zoomMinus) ? 1.0f : 0.0f) - (Held(c.zoomPlus) ? 1.0f : 0.0f);
    const float w = c.mouseWheel ? -0.001f * float(*c.mouseWheel) : 0.0f;
    const float h = (Held(c.scrollUp) ? 1.0f : 0.0f) - (Held(c.scrollDown) ? 1.0f : 0.0f);
    if (camera && (a != 0.0f || z != 0.0f || w != 0.0f || h != 0.0f)) {
        const bool tactical = g_cameraKind == CAMERA_KIND_TACTICAL;
        if (a != 0.0f || (tactical && h != 0.0f)) camera->Rotate(a * m, tactical ? -h * m : 0.0f);
        const float zoom = dt * z * 0.5f + w + (tactical ? 0.0f : dt * h * 0.5f);
        if (zoom != 0.0f) camera->Zoom(zoom);
    }
    // The game pad's zoom axis drives the zoom velocity.
    if (camera && s.camera.zoom != 0.0f) camera->Zoom(s.camera.zoom * dt);
}

void CenterPlayer(OverViewImp& screen) {
    GameCamera* camera = GetGameCameraManager().GetCurrent();
    if (!camera) return;
    // In the editor, Alt puts the camera's eye on the waypoint path being
    // built (a camera path of the map).
    AiPath* waypoint = EditorMode() ? screen.GetWaypointPath() : nullptr;
    if (waypoint && UIControlActive(UIControl("alt"))) {
        const Vector3 eye = camera->GetMatrix().GetRow(3);
        if (std::isfinite(eye.x) && std::isfinite(eye.y) && std::isfinite(eye.z)) {
            waypoint->AppendPoint(eye);
            screen.EditState().waypointPoint = waypoint->GetPointCount() - 1;
        }
        return;
    }
    char path[32];
    std::snprintf(path, sizeof path, "Camera_%d", int(GetLocalPlayerTeam()));
    camera->Reset();
    camera->LookAtPathPoint(path, 0);
}

void SetFormationOrientation(OverViewImp& screen) {
    if (screen.GetSelectionCount() == 0 || g_cameraKind != CAMERA_KIND_TACTICAL) return;
    GameCamera* camera = GetGameCameraManager().GetCurrent();
    Entity* target = camera ? camera->GetTargetObject() : nullptr;
    Craft* craft =
        target && (target->m_kindFlags & Entity::KIND_CRAFT) ? static_cast<Craft*>(target) : nullptr;
    if (!craft || craft->IsDying() || craft->IsAiTeam()) return;
    bool selected = false;
    for (int32_t i = 0; i < screen.GetSelectionCount(); ++i)
        selected = selected || screen.GetSelectionHandles()[i] == craft->GetHandle();
    if (!selected) return;
    craft->IssueCommand(AiCmdInfo(CMD_SET_FORMATION_ORIENTATION, camera->GetMatrix().GetRow(2), 0, true));
}

// The follow key acts only while the camera has a target, which a camera in
// free flight (every game's start) never has: then the first selected unit
// becomes the target, and the view follows the selection from the first
// press.
void FocusNextSelectedImp(OverViewImp& screen) {
    GameCamera* camera = GetGameCameraManager().GetCurrent();
    Entity* target = camera ? camera->GetTargetObject() : nullptr;
    const int32_t count = screen.GetSelectionCount();
    if (!count || !camera) return;
    const EntityHandle* handles = screen.GetSelectionHandles();
    int32_t next = 0;
    for (int32_t i = 0; target && i < count; ++i)
        if (handles[i] == target->GetHandle()) next = (i + 1) % count;
    Entity* chosen = GetEntityPointerManager().Lookup(handles[next]);
    if (!chosen) return;
    camera->LookAtObject(chosen);
    if (target) SetAutoFire(true, target->GetHandle());
    SetAutoFire(false, chosen->GetHandle());
    // Half a second on, the followed unit's destination is shown.
    screen.PadState().cameraTargetCountdown = 0.5f;
}

// Developer keys: only with the map-edit extension, and only where the
// local AI manager runs the other sides (a mission or an instant action).
bool AiDebugAllowed() {
    if (!ProductHasEditorExtension()) return false;
    const Transport* transport = Transport::GetSessionTransport();
    return transport && (transport->IsSinglePlayerMission() || transport->IsInstantAction());
}

}  // namespace

void BindOverviewHotkeys() {
    HotkeyControls& c = S().controls;
    c.scrollRight = ControlsGetPointer("scroll_right");
    c.scrollLeft = ControlsGetPointer("scroll_left");
    c.scrollForward = ControlsGetPointer("scroll_forward");
    c.scrollBackward = ControlsGetPointer("scroll_backward");
    c.scrollRightSlow = ControlsGetPointer("scroll_right_slow");
    c.scrollLeftSlow = ControlsGetPointer("scroll_left_slow");
    c.scrollForwardSlow = ControlsGetPointer("scroll_forward_slow");
    c.scrollBackwardSlow = ControlsGetPointer("scroll_backward_slow");
    c.scrollUp = ControlsGetPointer("scroll_up");
    c.scrollDown = ControlsGetPointer("scroll_down");
    const char* snaps[4] = {"snap_camera_down", "snap_camera_left", "snap_camera_right",
                            "snap_camera_forward"};
    for (int i = 0; i < 4; ++i) c.snap[i] = ControlsGetPointer(snaps[i]);
    c.rotateMinus = ControlsGetPointer("camera_rotate_minus");
    c.rotatePlus = ControlsGetPointer("camera_rotate_plus");
    c.zoomMinus = ControlsGetPointer("zoom_factor_minus");
    c.zoomPlus = ControlsGetPointer("zoom_factor_plus");
    c.mouseWheel = ControlsGetPointer("mouse_wheel");
    c.centerPlayer = ControlsGetPointer("center_player");
    c.chat = ControlsGetPointer("chat");
    c.keypadEnter = ControlsGetPointer("hitKeypadEnter");
    c.key = ControlsGetPointer("key");
    c.pauseGame = ControlsGetPointer("pauseGame");
    c.toggleMapView = ControlsGetPointer("toggleMapView");
    c.mainMenu = ControlsGetPointer("mainMenu");
    c.toggleShipDesc = ControlsGetPointer("toggle_ship_desc");
    c.setFormationOrientation = ControlsGetPointer("setFormationOrientation");
    c.selectNextShip = ControlsGetPointer("select_next_ship");
    c.selectNextNonCombat = ControlsGetPointer("select_next_non_combat_ship");
    c.selectNextCombat = ControlsGetPointer("select_next_combat_ship");
    c.selectNextConstruction = ControlsGetPointer("select_next_construction_ship");
    c.selectNextTradeStation = ControlsGetPointer("select_next_trade_station");
    c.focusNextSelected = ControlsGetPointer("focus_next_selected");
    c.selectAll = ControlsGetPointer("select_all");
    c.toggleInterface = ControlsGetPointer("toggle_interface");
    c.toggleComms = ControlsGetPointer("toggle_comms");
    c.resetView = ControlsGetPointer("reset_view");
    c.saveGame = ControlsGetPointer("save_game");
    c.aiOnscreenDisplay = ControlsGetPointer("ai_onscreen_display");
    c.aiTeamUp = ControlsGetPointer("ai_team_up");
    c.aiTeamDown = ControlsGetPointer("ai_team_down");
    c.aiLoggingToggle = ControlsGetPointer("AI_logging_toggle");
    c.switchCameraShot = ControlsGetPointer("switch_camera_shot");
    for (int i = 0; i < 10; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "group_select_%d", i);
        c.groupSelect[i] = ControlsGetPointer(name);
    }
    c.groupDeselect = ControlsGetPointer("group_deselect");
    c.otherGroupDeselect = ControlsGetPointer("other_group_deselect");
    c.invalid = ControlsGetPointer("INVALID");
}

namespace {
bool s_plannerText = false;
}  // namespace

bool PathPlannerTextShown() { return s_plannerText; }

void FocusNextSelectedUnit(OverViewImp& screen) { FocusNextSelectedImp(screen); }

void FlipInterfaceSwitch(OverViewImp& screen) {
    const bool own = !screen.IsOwnChildrenMode();
    screen.SetOwnChildrenMode(own);
    // The modes that hid the pointer over open space rest with the panels.
    if (!own) GetCursorInterface().SetCursorHidden(false);
    if (OverViewHooks& hooks = GetOverViewHooks(); hooks.setGamePanelsRegistered)
        hooks.setGamePanelsRegistered(!own);
}

void ResetOverviewCameraInput() {
    S().camera = CameraInput();
    // The first frame of a game scrolls nothing at the edges.
    SuppressEdgeScroll(1.0e-3f);
}

void SuppressEdgeScroll(float seconds) { S().suppression = seconds; }
float GetEdgeScrollSuppression() { return S().suppression; }

void GetEdgeScrollFactors(float& ex, float& ey) {
    ex = S().edge[0];
    ey = S().edge[1];
}

bool WritePauseOrder(bool pause) {
    RoundBuffer* round = RoundBuffer::GetCurrent();
    if (!Transport::GetWorldTransport() || !round) return false;
    uint8_t* room = round->Reserve(3);
    if (!room) return false;
    room[0] = NETORDER_PAUSE;
    room[1] = pause ? 1 : 0;
    room[2] = 1;
    return true;
}

bool SendPauseOrder() {
    const Transport* transport = Transport::GetWorldTransport();
    // The toggle of the state now: two presses before the round runs ask
    // for the same state.
    return transport && WritePauseOrder(!transport->IsPaused());
}

int32_t GetCantSaveReason() {
    if (g_pUserProfile && g_pUserProfile->IsHardestDifficulty()) return 1;
    if (g_cameraKind == CAMERA_KIND_CUTSCENE) return 2;
    // The mission script forbids it, or holds a script a load would lose.
    const SaveGameServices& s = GetSaveGameServices();
    if (s.scriptSavingOff && s.scriptSavingOff()) return 2;
    return 0;
}

int32_t SaveGameFromScreen(OverViewImp& screen) {
    const Transport* transport = Transport::GetWorldTransport();
    if (!transport || !(transport->IsSinglePlayerMission() || transport->IsInstantAction())) return -1;
    switch (GetCantSaveReason()) {
        case 0:
            break;
        case 1:
            screen.FireEventDown("SaveFailed_Difficulty");
            return -1;
        case 2:
            screen.FireEventDown("SaveFailed_InvalidSavePoint");
            return -1;
        default:
            LLOG_WARN(LogInterface(), "Unsupported Can't Save reason\n");
            return -1;
    }
    // Call site: the mission list records the current mission for the save
    // (shell).
    const std::string path = MakeSaveGamePath(true);
    const int32_t result = SaveGame(path.c_str(), "", 2);
    switch (result) {
        case 0:
            if (cfg_BMPWithSave && path.size() > 3)
                TakeScreenshot((path.substr(0, path.size() - 3) + "bmp").c_str());
            screen.FireEventDown("SaveSuccessful");
            break;
        case 3:
            screen.FireEventDown("SaveFailed_Memory");
            break;
        case 4:
            screen.FireEventDown("SaveFailed_Device");
            break;
        case 5:
            screen.FireEventDown("SaveFailed_Error");
            break;
        default:
            LLOG_WARN(LogInterface(), "Unsupported Can't Save reason\n");
            break;
    }
    return result;
}

void RunOverviewHotkeys(OverViewImp& screen, float dt) {
    // 1. Typing into a field is no hotkey.
    if (GetEditingInputFieldCount() > 0) return;
    const HotkeyControls& c = S().controls;
    const OverViewHooks& hooks = GetOverViewHooks();
    const bool chatHoldsCursor = hooks.chatHoldsCursor && hooks.chatHoldsCursor();
    // A focused line (the chat line) takes the typed keys and nothing else
    // acts on them: typing a "p" must not pause, nor WASD scroll.
    if (TextEntryField* focused = TextEntryGetFocused()) {
        if (!chatHoldsCursor && c.key && *c.key) TextEntryKey(focused, uint32_t(*c.key) & ~0x800u);
        return;
    }
    // 2.
    CameraKeys(dt);
    // 3.
    if (Held(c.centerPlayer)) CenterPlayer(screen);
    // 4. A mission script waiting on the player goes on first, through the
    // round (the wait is simulated state); until then the key starts a
    // chat line.
    if (!chatHoldsCursor && (Held(c.chat) || Held(c.keypadEnter))) {
        if (hooks.scriptWaitsForConfirmKey && hooks.scriptWaitsForConfirmKey())
            NetOrderUpgradeCraft(0, NetOrderUpgradeCraft::kConfirmKey, 0).Issue();
        else if (hooks.openChatLine)
            hooks.openChatLine();
    }
    // 5.
    if (Held(c.pauseGame)) SendPauseOrder();
    if (Held(c.toggleMapView) && !EditorMode()) ToggleStrategicMapCamera();
    if (Held(c.mainMenu)) {
        LSafePointer<StandardComponent> alive(&screen);
        screen.FireEventDown("DoOptions");
        if (!alive) return;
        screen.FireEventDown("PC");
        if (!alive) return;
    }
    if (Held(c.toggleShipDesc))
        if (GameCamera* camera = GetGameCameraManager().GetCurrent()) camera->ToggleShipDescription();
    if (Held(c.setFormationOrientation)) SetFormationOrientation(screen);
    if (Held(c.selectNextShip)) screen.SelectNextFriendly();
    if (Held(c.selectNextNonCombat)) screen.SelectNextOfKind(1);
    if (Held(c.selectNextCombat)) screen.SelectNextOfKind(0);
    if (Held(c.selectNextConstruction)) screen.SelectNextOfKind(3);
    if (Held(c.selectNextTradeStation)) screen.SelectNextTradeStation();
    if (Held(c.selectAll)) screen.SelectAllOnScreen(nullptr, true);
    if (Held(c.focusNextSelected)) FocusNextSelectedUnit(screen);
    if (Held(c.toggleInterface) && g_pUserProfile) {
        g_pUserProfile->m_gamePanelsHidden = g_pUserProfile->m_gamePanelsHidden ? 0 : 1;
        SetGamePanelsHidden(g_pUserProfile->m_gamePanelsHidden);
    }
    if (Held(c.toggleComms) && hooks.toggleComms) hooks.toggleComms();
    if (Held(c.resetView))
        if (GameCamera* camera = GetGameCameraManager().GetCurrent()) camera->Reset();
    if (Held(c.saveGame) && !EditorMode()) SaveGameFromScreen(screen);
    if (AiDebugAllowed())
        if (AI* ai = GetGlobalAI()) {
            if (Held(c.aiOnscreenDisplay)) ai->NextDebugMode();
            if (Held(c.aiTeamUp)) ai->NextDebugTeam();
            if (Held(c.aiTeamDown)) ai->PreviousDebugTeam();
        }
    // Call site: "AI_logging_toggle" flips the "AiGfxGrid" log channel, and
    // "switch_camera_shot" steps through the map's camera shots (cameras).
    // The developer actions of "INVALID" (no key of input.map has it).
    if (Held(c.invalid)) {
        DEBUG_DRAW = (DEBUG_DRAW + 1) % 8;
        SHOW_QUADTREE = (SHOW_QUADTREE + 1) % 3;
        if (Transport* transport = Transport::GetWorldTransport())
            transport->SetShowFrameRate(!transport->IsShowFrameRate());
        s_plannerText = !s_plannerText;
        FlipInterfaceSwitch(screen);
    }
    if (!EditorMode()) {
        const bool control = UIControlActive(UIControl("control"));
        const bool alt = UIControlActive(UIControl("alt"));
        for (int32_t i = 0; i < 10; ++i)
            if (Held(c.groupSelect[i])) screen.HandleGroupKey(i, control, alt, LTimeMilliseconds());
        if (Held(c.groupDeselect) || Held(c.otherGroupDeselect)) screen.DeselectFromGroups();
    }
}
