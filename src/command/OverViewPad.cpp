// The main screen's game-pad path, run in its update outside own-children
// mode and outside editor mode.
#include "command/OverViewPad.h"

#include <algorithm>
#include <cmath>

#include "command/CommandDispatcher.h"
#include "command/GameCamera.h"
#include "command/GameCameraManager.h"
#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "command/OverViewHotkeys.h"
#include "net/AiCmdInfo.h"
#include "net/AiPath.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/WeaponSystem.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "scene/Quarn3D_Camera.h"
#include "services/UserProfile.h"
#include "ui/CursorObject.h"
#include "ui/DisplayInterface.h"
#include "ui/LController.h"
#include "ui/UIFramework.h"
#include "world/GameCamera.h"
#include "world/SelectionEffects.h"

namespace {

// Each axis is compared on its own, so the resting zone is a square: a stick at (0.3, 0.3) still
// rests, while 0.35 on one axis alone counts as a push.
constexpr float kDeadZone = 0.34f;
// Added to the seconds left on the rumble timer: 0.5 s left gives strength 0.75, and 0.75 s or
// more gives the full 1.
constexpr float kRumbleFloor = 0.25f;
constexpr float kSelectAllHold = 1.0f;
constexpr float kAutonomyHold = 2.0f;
constexpr float kPadCursorSpeed = 600.0f;  // interface pixels a second
constexpr int32_t kRingSteps = 6;
constexpr float kPi = 3.14159265358979f;
// Limits how many leaders a follow order is traced through, so craft that follow one another in a
// circle cannot recurse without end.
constexpr int32_t kFollowDepth = 8;

// Selection-effect bits the pad owns: its highlight, the beams' and the
// torpedoes' reach.
constexpr uint32_t kPadHighlightBit = 8;
constexpr uint32_t kTorpedoReachBit = 16;
constexpr uint32_t kBeamReachBit = 32;

// Rewritten by each PadStep; true until the first one has run.
bool s_cameraMovementAllowed = true;

// Turns a stored handle into a pointer for use within the current step. Null covers both an object
// that is gone and one that is dying, so callers need one test only.
GameObject* Live(EntityHandle handle) {
    GameObject* o = HandleToLiveGameObject(handle);
    return o && !o->IsDying() ? o : nullptr;
}

// A missing profile or transport counts as a refusal, as do a paused game and a cutscene camera.
bool RumbleAllowed() {
    if (!g_pUserProfile || !g_pUserProfile->m_game.vibration) return false;
    const Transport* transport = Transport::GetWorldTransport();
    if (!transport || !transport->IsGameRunning() || transport->IsPaused()) return false;
    return g_cameraKind != CAMERA_KIND_CUTSCENE;
}

// Where the object's current command takes it: the path end of a move or
// an orbit, the target of an attack, the followed object's destination.
bool CommandDestination(const GameObject& object, Vector3& out, int32_t depth) {
    // On a false return out has not been written, so callers may use it only after true.
    const AiCmdInfo& command = object.GetCurrentCommand();
    switch (command.what) {
        case CMD_GO:
        case CMD_GO_SINGLE:
        case CMD_ORBIT:
            // The empty path has to be refused first, since the last point is read at count - 1.
            if (!command.wherePtr || command.wherePtr->GetPointCount() == 0) return false;
            out = command.wherePtr->GetPoint(command.wherePtr->GetPointCount() - 1);
            return true;
        case CMD_ATTACK:
            if (const GameObject* target = Live(command.who)) {
                out = target->GetPosition();
                return true;
            }
            return false;
        case CMD_FOLLOW:
            // A craft that follows itself is stopped by the pointer comparison; longer loops, such
            // as two craft following each other, end when depth reaches 0.
            if (const GameObject* leader = Live(command.who); leader && depth > 0 && leader != &object)
                return CommandDestination(*leader, out, depth - 1);
            return false;
        default:
            return false;
    }
}

bool Pressed(int32_t button) { return ControllerButtonPressed(button); }

// The focus craft's current target: flag 32 when one of its beams can hit
// it, flag 16 when a torpedo group is ready at it.
void MarkFocusTargetReach() {
    const Craft* focus = GetFocusCraft(false);
    if (!focus || focus->IsDying()) return;
    GameObject* target = GetFocusCraftTarget(focus);
    const WeaponSystem* weapons = focus->GetWeaponSystem();
    if (!target || target->IsDying() || !weapons) return;
    // Both bits may be set together. PadStep clears them from all objects before it calls this, so
    // a mark lasts only while the target stays within reach.
    uint32_t bits = 0;
    if (weapons->CanVorlanceFireAt(target)) bits |= kBeamReachBit;
    if (weapons->ChooseReadyWeapon(target) != 0) bits |= kTorpedoReachBit;
    if (bits) SetSelectionEffectFlags(target, bits);
}

}  // namespace

// The minus before atan2 turns the stick's downward y into an angle that grows upwards. Straight
// up (0, -1) gives 90 and cell 7, straight down (0, 1) gives -90 and cell 4, and fully right (1,
// 0) gives 0, which fails the test above 0 and falls to cell 6.
int32_t PadTriangleCell(float x, float y) {
    x = PadClampStrength(x);
    y = PadClampStrength(y);
    if (std::fabs(x) <= kDeadZone && std::fabs(y) <= kDeadZone) return 0;
    const float a = -std::atan2(y, x) * 180.0f / kPi;
    if (a > 120.0f) return 2;
    if (a > 60.0f) return 7;
    if (a > 0.0f) return 3;
    if (a >= -59.0f) return 6;
    if (a < -119.0f) return 5;
    return 4;
}

float PadClampStrength(float value) {
    // Needed before the clamp, which would hand a NaN straight through; an infinity becomes 0 here
    // too, not 1.
    if (!std::isfinite(value)) return 0.0f;
    return std::clamp(value, -1.0f, 1.0f);
}

bool PadCameraMovementAllowed() { return s_cameraMovementAllowed; }
void SetPadCameraMovementAllowed(bool allowed) { s_cameraMovementAllowed = allowed; }

// The clamp keeps the shift count valid for any step. Step 2 gives 200 * 4 = 800, and step 9 is
// treated as 5 and gives 6400.
float PadRingRadius(int32_t step) { return 200.0f * float(1 << std::clamp(step, 0, kRingSteps - 1)); }

bool PadSelectionTriggerHeld(int32_t value) { return value >= kPadTriggerHeld; }
bool PadOtherTriggerHeld(int32_t value) { return value > kPadTriggerHeld - 1; }

// The caller owns engaged and must pass the same flag every step. A push to the right returns 6
// for as long as it lasts, the first step back at rest returns 1, and later steps return 0.
int32_t PadRadarStep(float x, float y, bool& engaged) {
    const int32_t cell = PadTriangleCell(x, y);
    if (cell != 0) {
        engaged = true;
        return cell;
    }
    const bool wasEngaged = engaged;
    engaged = false;
    return wasEngaged ? 1 : 0;
}

// Runs one frame of pad input in a fixed order: timers and cursor, then the buttons that act on
// the object or point found by the previous step, then the new cursor step, and last firing and
// the control panel. Several stages read state that a later stage overwrites, so moving one
// changes which frame's values it sees.
void OverViewImp::PadStep(float dt) {
    // A NaN or negative step would spoil the timers and the cursor position for later frames, so
    // it counts as no time passed.
    if (!std::isfinite(dt) || dt < 0.0f) dt = 0.0f;
    OverViewPadState& p = m_pad;
    ControllerState s;
    ControllerGetState(s);
    s.leftX = PadClampStrength(s.leftX);
    s.leftY = PadClampStrength(s.leftY);
    const bool selectionHeld = PadSelectionTriggerHeld(s.leftTrigger);
    const bool otherHeld = PadOtherTriggerHeld(s.rightTrigger);
    const OverViewHooks& hooks = GetOverViewHooks();

    // 1. Rumble.
    if (m_rumbleTimer > 0.0f) {
        // The timer runs down even while rumble is refused, so a rumble that falls into a pause is
        // silent and is not made up afterwards.
        const float strength = RumbleAllowed() ? std::min(m_rumbleTimer + kRumbleFloor, 1.0f) : 0.0f;
        ControllerSetRumble(strength, 0.0f);
        m_rumbleTimer -= dt;
        if (m_rumbleTimer <= 0.0f) {
            m_rumbleTimer = 0.0f;
            // Sent once as the timer runs out; after that the whole block is skipped until the
            // timer is set again.
            ControllerSetRumble(0.0f, 0.0f);
        }
    }
    // 2. The camera target's destination shown once the countdown ends.
    if (p.cameraTargetCountdown > 0.0f) {
        p.cameraTargetCountdown -= dt;
        if (p.cameraTargetCountdown <= 0.0f) {
            // Held at exactly 0, the countdown fails the outer test from now on, so the
            // destination is recorded once.
            p.cameraTargetCountdown = 0.0f;
            const GameCamera* camera = GetGameCameraManager().GetCurrent();
            Entity* target = camera ? camera->GetTargetObject() : nullptr;
            Vector3 where;
            // The kind flag has to be tested before the cast, because the camera's target is only
            // known to be an Entity.
            if (target && (target->m_kindFlags & Entity::KIND_GAME_OBJECT) &&
                CommandDestination(*static_cast<GameObject*>(target), where, kFollowDepth))
                RecordLastCommand(where, static_cast<GameObject*>(target));
        }
    }
    // The pad cursor: the stick moves it while the selection trigger is
    // held; let go, it stands at the screen's centre.
    const Rect2f& screen = GetUIFrameworkState().screenRect;
    if (selectionHeld && !p.radarMode) {
        // At full stick and a step of 0.02 s the cursor moves 12 pixels. As the other branch
        // centres it on every step, each hold of the trigger starts from the middle of the screen.
        p.cursorX = std::clamp(p.cursorX + s.leftX * kPadCursorSpeed * dt, 0.0f, screen.width - 1.0f);
        p.cursorY = std::clamp(p.cursorY + s.leftY * kPadCursorSpeed * dt, 0.0f, screen.height - 1.0f);
    } else {
        p.cursorX = screen.x + screen.width * 0.5f;
        p.cursorY = screen.y + screen.height * 0.5f;
    }
    // 3.
    bool usedA = false;
    // The left stick and the A and B buttons have one meaning at a time: the triangle comes first,
    // then orders while the selection trigger is up, then selection while it is held.
    if (p.radarMode) {
        const int32_t cell = PadRadarStep(s.leftX, s.leftY, p.stickEngaged);
        if (cell != 0) {
            p.triangleCell = cell;
            if (hooks.padSetTriangleCell) hooks.padSetTriangleCell(cell);
        }
    } else if (!selectionHeld) {
        if ((otherHeld || p.boxActive) && Pressed(PAD_A)) {
            // tookInput still holds the previous step's result here, because it is reset further
            // down. The pad object becomes the order's target only if that step was target
            // cycling; otherwise the order goes to the cursor's world point.
            GameObject* under = p.tookInput == 2 ? Live(p.padObject) : nullptr;
            // A selected object is not taken as the target of its own selection's order; the order
            // then goes to the point alone.
            if (under && under->isSelected) under = nullptr;
            const Vector3 point = m_sel.cursorWorldPoint;
            SetDefaultCommand(under, &point);
            // Read only after SetDefaultCommand has run. If the masked kind is none or select, the
            // whole word is replaced by a plain move, so the press still gives an order.
            int32_t kind = m_sel.commandKind;
            if ((kind & kCommandKindMask) == CMD_NONE || (kind & kCommandKindMask) == CMD_SELECT)
                kind = CMD_GO;
            IssueCommandAt(kind, point, under, 0);
            p.boxActive = p.boxSecondStage = false;
            // Marks the press as spent. The box has just been closed, and without this the same
            // press could open it again further down.
            usedA = true;
        }
        if (Pressed(PAD_B) && p.boxActive) p.boxActive = p.boxSecondStage = false;
        // Reset while the trigger is up, so the next hold begins with a fresh first press.
        p.pressCount = 0;
        p.selectionHoldTimer = 0.0f;
    } else {
        if (Pressed(PAD_A)) {
            // Only the first A of a hold makes this call without an object; later presses just
            // toggle the pad object, so several can be gathered in one hold.
            if (p.pressCount == 0) Select(nullptr, SELECT_ADD, true, true);
            ++p.pressCount;
            if (GameObject* under = Live(p.padObject)) Select(under, SELECT_TOGGLE, false, true);
            usedA = true;
        }
        if (Pressed(PAD_B)) Select(nullptr, SELECT_ADD, true, true);
        if (ControllerButtonState(PAD_LEFT_THUMB)) {
            const float before = p.selectionHoldTimer;
            p.selectionHoldTimer += dt;
            // Comparing the time before and after the addition catches the crossing of one second:
            // 0.99 to 1.01 fires, 1.01 to 1.03 does not. It fires once per hold, until the thumb
            // button is let go.
            if (before < kSelectAllHold && p.selectionHoldTimer >= kSelectAllHold)
                SelectAllOnScreen(nullptr, true);
        } else {
            p.selectionHoldTimer = 0.0f;
        }
    }
    // 4.
    if (Pressed(PAD_BACK)) p.freeLook = !p.freeLook;
    // With the selection trigger held the same button times the select-all hold instead.
    if (Pressed(PAD_LEFT_THUMB) && !selectionHeld) FocusNextSelectedUnit(*this);
    // 5.
    // (The triangle's stick chooses a cell: it moves no camera either.)
    SetPadCameraMovementAllowed(!p.boxActive && !p.radarMode && s.leftTrigger <= kPadTriggerHeld - 1 &&
                                s.rightTrigger <= kPadTriggerHeld - 1);
    // The mouse picks unless the pad's triangle or a trigger has the cursor.
    SetMousePickFlag(!p.radarMode && s.leftTrigger < kPadTriggerHeld && s.rightTrigger < kPadTriggerHeld);
    // 6.
    p.tookInput = 0;
    // The first step that returns true takes the frame. Own cycling comes first as it acts on a
    // button press; with both triggers held, the ring gets its turn only when target cycling finds
    // nothing.
    if (!p.radarMode) {
        if (PadCycleOwn())
            p.tookInput = 1;
        else if (selectionHeld && PadCycleTargets(dt))
            p.tookInput = 2;
        else if (otherHeld && PadMoveRing())
            p.tookInput = 3;
    }
    if (p.tookInput == 0) ClearAllSelectionEffectFlags(kPadHighlightBit);
    // Cleared on every step and set again below by MarkFocusTargetReach, so marks on a former
    // target do not linger.
    ClearAllSelectionEffectFlags(kTorpedoReachBit | kBeamReachBit);
    // 7.
    if (p.tookInput == 0 && !p.radarMode && Pressed(PAD_A) && !usedA) p.boxActive = p.boxSecondStage = true;
    // A box opened just above already counts here, so firing, autonomy and the panel are shut off
    // in that same step.
    if (!p.boxActive) {
        if (Pressed(PAD_Y)) {
            const CommandPaletteHooks& palette = GetCommandPaletteHooks();
            if (palette.issueCommand)
                palette.issueCommand(CMD_FIRE_VEXON, nullptr, nullptr, 0, RECEIVER_FLEET, false);
        }
        const GameCamera* camera = GetGameCameraManager().GetCurrent();
        Entity* target = camera ? camera->GetTargetObject() : nullptr;
        // The kind flag guards the cast to GameObject that reads the team.
        const bool ownCraft = target && (target->m_kindFlags & Entity::KIND_CRAFT) && !target->IsDead() &&
                              static_cast<GameObject*>(target)->GetTeam() == GetLocalPlayerTeam();
        if (ownCraft) {
            if (Pressed(PAD_X)) SetAutoFire(true, target->GetHandle());
            if (ControllerButtonState(PAD_X)) p.xHoldTime += dt;
            if (ControllerButtonReleased(PAD_X)) {
                // Pressing X switched auto fire on at once; the length of the hold decides whether
                // it stays. A tap of 0.3 s switches it off again on release, a hold of 2 s or more
                // leaves it on.
                if (p.xHoldTime < kAutonomyHold) SetAutoFire(false, target->GetHandle());
                p.xHoldTime = 0.0f;
            }
        } else {
            p.xHoldTime = 0.0f;
        }
        MarkFocusTargetReach();
    }
    // 8.
    if (!p.boxActive) {
        if (p.radarMode) {
            // A applies the cell first and then closes the panel below, while B and the shoulder
            // button close it without applying.
            if (Pressed(PAD_A) && hooks.padApplyTriangleCell) hooks.padApplyTriangleCell();
            if (Pressed(PAD_RIGHT_SHOULDER) || Pressed(PAD_A) || Pressed(PAD_B)) {
                p.radarMode = false;
                if (hooks.padShowControlPanel) hooks.padShowControlPanel(false);
            }
        } else if (Pressed(PAD_RIGHT_SHOULDER)) {
            p.radarMode = true;
            // Without this, a push left over from an earlier opening would make the first resting
            // step report cell 1.
            p.stickEngaged = false;
            if (hooks.padShowControlPanel) hooks.padShowControlPanel(true);
        }
    }
    // 9.
    if (g_cameraKind == CAMERA_KIND_TACTICAL)
        SetGrid(p.tookInput >= 2, p.tookInput == 3 && !m_selection.empty());
}

// Walks the object list from the pad object to the next eligible one of the local team and wraps
// round at the end. With A, B and C eligible, B leads to C and C to A; a single craft leads to
// itself.
bool OverViewImp::PadCycleOwn() {
    if (!Pressed(PAD_LEFT_SHOULDER)) return false;
    const int32_t team = GetLocalPlayerTeam();
    GameObject* current = Live(m_pad.padObject);
    GameObject* first = nullptr;
    GameObject* next = nullptr;
    bool past = current == nullptr;
    for (GameObject* o = GameObject::GetFirst(); o && !next; o = o->GetNextObject()) {
        // Tested before the eligibility checks, so an object of another team, left by target
        // cycling, still marks the place to go on from.
        if (o == current) {
            past = true;
            continue;
        }
        if (o->GetTeam() != team || o->IsDying() || o->IsDead() || o->IsExcludedFromSelection() ||
            o->IsScenery())
            continue;
        if (!first) first = o;
        if (past) next = o;
    }
    if (!next) next = first;
    // With nothing eligible the press is not taken, and the trigger steps may still use the frame.
    if (!next) return false;
    m_pad.padObject = next->GetHandle();
    SetTargetHighlightObject(next);
    Select(next, SELECT_ADD, true, true);
    if (GameCamera* camera = GetGameCameraManager().GetCurrent()) camera->LookAtObject(next);
    return true;
}

// Runs on every frame the trigger is held, not on a press: the visible object nearest the cursor
// on screen becomes the pad object, so moving the cursor moves the choice.
bool OverViewImp::PadCycleTargets(float dt) {
    Quarn3D_Camera* camera = GetInterfaceCamera();
    if (!camera) return false;
    // The cursor is kept in interface pixels and has to be converted before it can be compared
    // with projected points.
    const Vector2 cursor = InterfaceToViewport(*camera, int32_t(m_pad.cursorX), int32_t(m_pad.cursorY));
    const Vector3 eye = camera->GetPosition();
    const Vector3 forward = camera->m_cameraMatrix.GetRow(2);
    const Rect2f view = camera->GetViewport();
    GameObject* best = nullptr;
    float bestScore = 0.0f;
    Vector2 bestPoint;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        if (o->IsDying() || o->IsDead() || o->IsScenery() || o->IsExcludedFromSelection() ||
            !o->IsVisibleToLocalTeam())
            continue;
        const Vector3 d = o->GetPosition() - eye;
        const double depth = double(d.x) * forward.x + double(d.y) * forward.y + double(d.z) * forward.z;
        // Points behind the eye can still project to coordinates inside the view, so they are
        // dropped before the projection.
        if (depth <= 0.0) continue;
        const Vector2 at = camera->ProjectToScreen(o->GetPosition());
        if (at.x < 0.0f || at.y < 0.0f || at.x >= view.width || at.y >= view.height) continue;
        const float dx = at.x - cursor.x, dy = at.y - cursor.y;
        // The screen distance, and the angle off the view's axis through
        // the cursor as a tie-break for objects behind one another.
        const float score = dx * dx + dy * dy + float(depth) * 1e-6f;
        // The depth along the view adds very little to the squared pixel distance: 20000 units add
        // 0.02. It decides between objects at practically the same spot, where the nearer wins; an
        // exact tie keeps the earlier one in the list.
        if (!best || score < bestScore) {
            best = o;
            bestScore = score;
            bestPoint = at;
        }
    }
    if (!best) return false;
    // Taken off only when the choice changes, and before the new object is marked, so the old one
    // does not keep the highlight.
    if (m_pad.padObject != best->GetHandle()) ClearAllSelectionEffectFlags(kPadHighlightBit);
    m_pad.padObject = best->GetHandle();
    SetSelectionEffectFlags(best, kPadHighlightBit);
    SetTargetHighlightObject(best);
    // The tactical camera turns to keep the chosen object inside the
    // margins, unless free look holds it.
    if (!m_pad.freeLook && g_cameraKind == CAMERA_KIND_TACTICAL && view.width > 0.0f && view.height > 0.0f) {
        // The cap of 0.45 leaves a middle band of at least 0.05 to either side of the centre. With
        // a margin of 0.1 the limit is 0.4: an object at 0.95 of the width is 0.45 off centre, so
        // the camera turns towards that side.
        const float margin = std::clamp(cfgPAD_KEEP_ON_SCREEN_MARGIN, 0.0f, 0.45f);
        const float ex = bestPoint.x / view.width - 0.5f, ey = bestPoint.y / view.height - 0.5f;
        const float limit = 0.5f - margin;
        const float turnX = std::fabs(ex) > limit ? std::copysign(1.0f, ex) : 0.0f;
        const float turnY = std::fabs(ey) > limit ? std::copysign(1.0f, ey) : 0.0f;
        if (turnX != 0.0f || turnY != 0.0f)
            if (GameCamera* game = GetGameCameraManager().GetCurrent())
                game->Rotate(turnX * cfgPAD_KEEP_ON_SCREEN_SPEED * dt,
                             turnY * cfgPAD_KEEP_ON_SCREEN_SPEED * dt);
    }
    return true;
}

// Returns true whenever there is a centre, even with the stick at rest, so holding the trigger
// keeps the ring as the frame's input. The stick only has to be pushed to choose a new point.
bool OverViewImp::PadMoveRing() {
    Craft* focus = GetFocusCraft(false);
    GameObject* centre = focus && !focus->IsDying() ? static_cast<GameObject*>(focus) : GetPrimarySelected();
    if (!centre) return false;
    if (ControllerMaskPressed(1)) m_pad.ringStep = std::min(m_pad.ringStep + 1, kRingSteps - 1);
    if (ControllerMaskPressed(2)) m_pad.ringStep = std::max(m_pad.ringStep - 1, 0);
    ControllerState s;
    ControllerGetState(s);
    const float x = PadClampStrength(s.leftX), y = PadClampStrength(s.leftY);
    // The point chosen before stays in place, so the stick may be let go before A is pressed.
    if (std::fabs(x) <= kDeadZone && std::fabs(y) <= kDeadZone) return true;
    const Quarn3D_Camera* camera = GetInterfaceCamera();
    Vector3 forward = camera ? camera->m_cameraMatrix.GetRow(2) : Vector3(0.0f, 0.0f, 1.0f);
    forward.y = 0.0f;
    const float length = std::sqrt(forward.x * forward.x + forward.z * forward.z);
    // A camera that looks straight down has no level forward; the world's z axis stands in and
    // avoids a division by zero.
    forward = length > 0.0f ? forward * (1.0f / length) : Vector3(0.0f, 0.0f, 1.0f);
    // Stick up is the camera's forward; the heading snaps to 45 degrees.
    const float heading = std::round(std::atan2(x, -y) / (kPi / 4.0f)) * (kPi / 4.0f);
    // Turns the level forward by the heading. Stick right gives 90 degrees, so a forward of (0, 0,
    // 1) becomes (1, 0, 0); at ring step 2 the point then lies 800 units along x from the centre.
    const float c = std::cos(heading), sn = std::sin(heading);
    const Vector3 direction(forward.x * c + forward.z * sn, 0.0f, forward.z * c - forward.x * sn);
    Vector3 point = centre->GetPosition() + direction * PadRingRadius(m_pad.ringStep);
    // As the movement mode's confirm does: the point stays inside the map.
    GetTerramap().Clamp(point, true);
    m_pad.ringPoint = point;
    m_pad.ringChosen = true;
    // This is the point PadStep passes to IssueCommandAt when A is pressed. That stage runs before
    // the ring, so an order uses the point stored by an earlier step.
    m_sel.cursorWorldPoint = point;
    return true;
}
