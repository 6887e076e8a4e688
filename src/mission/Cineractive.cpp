/*
 * Plays scripted cut-scenes. The script's slots start one player, which evaluates four tracks:
 * camera position, look target and an offset for each. Every update advances the track parameters,
 * evaluates the tracks, composes one camera transform and publishes the done and cancel variables.
 * A shot puts a hold on the calling script, and the player lifts it once the tracks finish or a
 * skip is accepted. A shot also resets the offsets and constant speed, so scripts must set those
 * after it. Skips travel as a network order and wait in a shared flag for the next update.
 */
#include "mission/Cineractive.h"

#include <algorithm>
#include <cmath>

#include "audio/AudioManager.h"
#include "command/GameCameraManager.h"
#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "mission/ScriptApi.h"
#include "mission/ScriptEffects.h"
#include "mission/ScriptInterfaceImp.h"
#include "mission/ScriptOrders.h"
#include "mission/ScriptTools.h"
#include "net/AiPath.h"
#include "net/NetOrderServices.h"
#include "net/NetOrderSimple.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/GameObject.h"
#include "object/HotVariables.h"
#include "object/RuleObjects.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "services/UserProfile.h"
#include "ui/DisplayInterface.h"
#include "ui/LController.h"

// A skip that arrives while the player has run this many seconds or less is dropped.
LCONFIG_DEFINE_FLOAT(cfg_ignoreSkipCinematicTime, 2.0f, true);

LogSource LOG_CINERACTIVE("CineractiveLog");

namespace {

// Null outside a cut-scene; the slots test it and do nothing then. CineractiveShutdown is where
// the player is deleted.
Cineractive* s_player = nullptr;
// Set by the skip order, taken by the player's next update.
bool s_skipRequested = false;
// Read when a player is made, so a change during a running cut-scene takes effect with the next
// one.
float s_cutsceneFarClip = 20000.0f;
// CineractiveStart remembered whether the strategic map view was on.
bool s_mapViewWasOn = false;

// A zero vector stays zero instead of dividing by zero; the path tangents rely on this where
// neighbouring points coincide.
Vector3 Unit(const Vector3& v) {
    const double length = v.Length();
    return length > 0.0 ? v * float(1.0 / length) : Vector3(0.0f, 0.0f, 0.0f);
}

float Dist(const Vector3& a, const Vector3& b) { return float((a - b).Length()); }

// A path pointer is used only while the path is still listed: a path a
// mission deletes while a shot runs reads as missing.
const AiPath* Listed(const AiPath* path) {
    if (!path) return nullptr;
    // Compares addresses and follows only listed paths, so a pointer to a deleted path is not
    // dereferenced.
    for (const AiPath* p = AiPath::First(); p; p = p->Next())
        if (p == path) return p;
    return nullptr;
}

// Guards the steps that need a direction: a vector this short gives no usable heading.
bool Tiny(const Vector3& v) { return std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z) <= 0.0001f; }

}  // namespace

// ---- tracks ----

void CameraTrack::SetPoint(const Vector3& point) {
    // Like the other setters it evaluates at once, so position and direction are valid before the
    // first update. The null camera also tells a spring to start over.
    kind = KIND_POINT;
    fixedPoint = point;
    parameter = 0.0f;
    Evaluate(nullptr, 0.0f);
}

void CameraTrack::SetObject(uint32_t handle) {
    kind = KIND_OBJECT;
    object = handle;
    parameter = 0.0f;
    Evaluate(nullptr, 0.0f);
}

void CameraTrack::SetPath(AiPath* p) {
    kind = KIND_PATH;
    path = p;
    parameter = 0.0f;
    Evaluate(nullptr, 0.0f);
}

// The start point is what the camera looks at until the spring takes hold of the object.
void CameraTrack::SetSpring(uint32_t handle, const Vector3& start) {
    kind = KIND_SPRING;
    object = handle;
    fixedPoint = start;
    parameter = 0.0f;
    Evaluate(nullptr, 0.0f);
}

void CameraTrack::Evaluate(const Matrix34* camera, float h) {
    // The path case alone can clear this. A shot made of points, objects or a spring is therefore
    // done at its first update, and its script goes on while the picture stays.
    finished = true;
    switch (kind) {
        case KIND_POINT:
            position = fixedPoint;
            direction = Vector3(0.0f, 0.0f, 1.0f);
            break;
        case KIND_OBJECT:
            // An object that no longer exists leaves the last position and direction, so the
            // camera stays where it was instead of jumping to the origin.
            if (const GameObject* o = ScriptAnyObject(object)) {
                position = o->GetPosition();
                direction = o->GetMatrix().GetRow(2);
            }
            break;
        case KIND_PATH:
            EvaluatePath();
            break;
        case KIND_SPRING:
            EvaluateSpring(camera, h);
            break;
        default:
            position = Vector3(0.0f, 0.0f, 0.0f);
            direction = Vector3(0.0f, 0.0f, 1.0f);
            break;
    }
}

// The parameter counts segments from startIndex: with start 1 and parameter 2.25 the camera is a
// quarter of the way from point 3 to point 4. A patrolled path wraps round and does not finish;
// another kind stops at its last point.
void CameraTrack::EvaluatePath() {
    const AiPath* p = Listed(path);
    // An empty (or deleted) path keeps the position, finished.
    if (!p || p->GetPointCount() == 0) return;
    const std::vector<Vector3>& P = p->GetPoints();
    const int32_t n = p->GetPointCount();
    const int32_t k = std::max(startIndex, 0);
    const bool loop = p->pathType == AiPath::TYPE_PATROLLED;
    // The start lies beyond the path, so the last point stands and the track counts as finished.
    if (k >= n) {
        position = P[size_t(n - 1)];
    } else {
        const double u = double(k) + double(parameter);
        int32_t i = int32_t(std::floor(u));
        const float f = float(u - double(i));
        // A negative parameter waits at the start point, unfinished, until the parameter reaches
        // 0.
        if (i < k) {
            position = P[size_t(k)];
            finished = false;
        } else if (loop || i < n - 1) {
            finished = false;
            // Tested before the index wraps below, because k is not wrapped.
            const bool first = i == k;
            i %= n;
            const Vector3& P1 = P[size_t(i)];
            const Vector3& P2 = P[size_t((i + 1) % n)];
            // An open path has no neighbour beyond its ends, so one is made by mirroring: points
            // at x = 0 and x = 10 give -10 before the first. A start further along the path also
            // mirrors, ignoring the real point before it.
            const Vector3 P0 = !loop && first ? P1 * 2.0f - P2 : P[size_t((i - 1 + n) % n)];
            const Vector3 P3 = !loop && i + 2 == n ? P2 * 2.0f - P1 : P[size_t((i + 2) % n)];
            // The tangents take their direction from the neighbouring points and their length from
            // this segment, which keeps a short segment beside a long one from overshooting.
            const float d = Dist(P2, P1);
            const Vector3 T1 = Unit(P2 - P0) * d;
            const Vector3 T2 = Unit(P3 - P1) * d;
            const float f2 = f * f, f3 = f2 * f;
            // Hermite blend that passes through the points: at f = 0 it gives P1 exactly, and at f
            // = 0.5 the weights are 0.5 for both points and 0.125 and -0.125 for the tangents.
            position = P1 * (2.0f * f3 - 3.0f * f2 + 1.0f) + T1 * (f3 - 2.0f * f2 + f) +
                       P2 * (-2.0f * f3 + 3.0f * f2) + T2 * (f3 - f2);
            // The derivative of the blend above, used as the heading; a change to one formula must
            // be carried into the other. It is not normalized.
            const Vector3 derivative = P1 * (6.0f * f2 - 6.0f * f) + T1 * (3.0f * f2 - 4.0f * f + 1.0f) +
                                       P2 * (6.0f * f - 6.0f * f2) + T2 * (3.0f * f2 - 2.0f * f);
            // A zero-length segment has no direction of its own: the last one stays.
            if (!Tiny(derivative)) direction = derivative;
        } else {
            // Past the end only the position is set. The heading of the last evaluated piece
            // stays, so the view does not turn when the path ends.
            position = P[size_t(n - 1)];
        }
    }
    // Makes the point before the start the origin. For an offset track with start 1 and points at
    // x = 10 and x = 15, parameter 0 gives an offset of 5.
    if (relative && k >= 1 && k - 1 < n) position = position - P[size_t(k - 1)];
}

// Holds the look point still until the object passes through the view in the expected way, then
// ties the look point to it by a spring so that the camera swings after it.
void CameraTrack::EvaluateSpring(const Matrix34* camera, float h) {
    // No camera means a restart: the setter and ResetAfterShot both come this way, so a new shot
    // waits for its object afresh.
    if (!camera) {
        position = fixedPoint;
        velocity = Vector3(0.0f, 0.0f, 0.0f);
        springStarted = false;
        return;
    }
    const GameObject* o = ScriptAnyObject(object);
    if (!o) return;
    const Vector3 at = o->GetPosition();
    if (!springStarted) {
        Vector3 local, localVelocity;
        // Position and velocity are both brought into the camera's axes, since the start condition
        // is about where the object is seen and not where it is in the world.
        Matrix34::InverseTransformPoint(local, *camera, at);
        Matrix34::InverseRotateVector(localVelocity, *camera, o->m_velocity);
        // The spring starts once the object is in front of the camera, has crossed to negative x
        // and is still moving that way. Until then the look point stays at the fixed start.
        if (local.z > 0.0f && local.x < 0.0f && localVelocity.x < 0.0f) {
            local.z = 0.0f;
            Vector3 world;
            Matrix34::RotateVector(world, *camera, local);
            // The offset cancels the object's sideways and vertical distance from the view axis.
            // An object at (-3, 1, 50) in camera space gives a start at (0, 0, 50), straight
            // ahead, so the view does not jump.
            offset = world * -1.0f;
            position = at + offset;
            springStarted = true;
        }
    }
    if (springStarted) {
        // A critically damped spring of unit stiffness.
        velocity = velocity + ((position - (at + offset)) * -1.0f - (velocity - o->m_velocity) * 2.0f) * h;
        // Uses the velocity just updated, not the old one. At rest the look point sits at the
        // object plus the offset and moves with the object's velocity.
        position = position + velocity * h;
    }
}

// ---- the player ----

Cineractive::Cineractive(script* held) {
    s_skipRequested = false;
    // Kept for the destructor, which puts it back; the global plane is changed for the life of the
    // player.
    savedFarClip = FAR_CLIPPING_PLANE;
    FAR_CLIPPING_PLANE = s_cutsceneFarClip;
    // A null script means that starting the cut-scene does not make the script wait; the first
    // shot can still take a hold.
    if (held) {
        heldScript = held;
        AddHold();
    }
    // The interface context: layer, render callback and camera.
    PushViewMode();
    ViewMode& view = CurrentViewMode();
    view.renderCallback = nullptr;
    // The kind is fixed here for the whole cut-scene; the network kind is the one that does not
    // offer a skip.
    view.cameraKind = Transport::IsNetworkSession() ? CAMERA_KIND_CUTSCENE_B : CAMERA_KIND_CUTSCENE;
    // The offset tracks measure from their path's first point and start at the second, so a path
    // drawn anywhere in the world can serve as an offset.
    for (int i = TRACK_POSITION_OFFSET; i <= TRACK_LOOK_OFFSET; ++i) {
        tracks[i].relative = true;
        tracks[i].startIndex = 1;
    }
}

Cineractive::~Cineractive() {
    // Pairs with the push in the constructor. Deleting the player is thus enough to give back both
    // the view and the far plane.
    PopViewMode();
    FAR_CLIPPING_PLANE = savedFarClip;
}

// The flag limits the player to one hold at a time, however often this is called, and so keeps the
// script's count in balance.
void Cineractive::AddHold() {
    if (holdAdded) return;
    if (heldScript && ScriptStillExists(heldScript)) heldScript->AddHold();
    LLOG(LOG_CINERACTIVE, LOG_LOG, "Cinerative: Add Step Count\n");
    holdAdded = true;
}

// The script may have ended since the hold was taken, so it is looked up before use, and a count
// already at 0 is not lowered further. Calling it again without a hold does nothing.
void Cineractive::ReleaseHold() {
    if (!holdAdded) return;
    if (heldScript && ScriptStillExists(heldScript) && heldScript->GetHoldCount() > 0)
        heldScript->ReleaseHold();
    LLOG(LOG_CINERACTIVE, LOG_LOG, "Cinerative: Remove Step Count\n");
    holdAdded = false;
}

void Cineractive::SelectScript(script* s) {
    // The first script's hold goes with it: kept, that script would wait for ever.
    if (s != heldScript) {
        ReleaseHold();
        heldScript = s;
    }
    s_skipRequested = false;
    // The same script comes here again for its next shot; its hold was released when the last one
    // finished, so a new one is taken now. If it is still held, nothing is added.
    AddHold();
}

// Runs after a shot has placed its main tracks. It rewinds them, clears both offsets and turns
// constant speed off, so nothing of the last shot carries into this one. Time scales are left
// alone.
void Cineractive::ResetAfterShot() {
    tracks[TRACK_POSITION].parameter = 0.0f;
    tracks[TRACK_POSITION].Evaluate(nullptr, 0.0f);
    tracks[TRACK_LOOK].parameter = 0.0f;
    tracks[TRACK_LOOK].Evaluate(nullptr, 0.0f);
    tracks[TRACK_POSITION_OFFSET].SetPoint(Vector3(0.0f, 0.0f, 0.0f));
    tracks[TRACK_LOOK_OFFSET].SetPoint(Vector3(0.0f, 0.0f, 0.0f));
    positionOffsetRelative = false;
    lookOffsetRelative = false;
    constantSpeed = false;
    Compose();
}

// Combines the evaluated tracks into the camera transform: the position with its offset first,
// then the look direction, which depends on that final position.
void Cineractive::Compose() {
    const CameraTrack& A = tracks[TRACK_POSITION];
    const CameraTrack& B = tracks[TRACK_LOOK];
    const CameraTrack& C = tracks[TRACK_POSITION_OFFSET];
    const CameraTrack& D = tracks[TRACK_LOOK_OFFSET];
    Vector3 position = A.position;
    if (positionOffsetRelative) {
        Matrix34 frame;
        // Built at the origin so that it only rotates: the offset turns with the track's heading,
        // for example staying behind an object that banks into a curve.
        Matrix34LookDirection(frame, Vector3(0.0f, 0.0f, 0.0f), A.direction);
        Vector3 rotated;
        Matrix34::RotateVector(rotated, frame, C.position);
        position = position + rotated;
    } else {
        position = position + C.position;
    }
    Vector3 look;
    if (lookAlongDirection) {
        // Without a look target the camera faces along its own motion, or along the offset track's
        // when the shot asked for that.
        look = useOffsetDirection ? C.direction : A.direction;
    } else {
        Vector3 lookOffset = D.position;
        if (lookOffsetRelative) {
            Matrix34 frame;
            Matrix34LookDirection(frame, Vector3(0.0f, 0.0f, 0.0f), B.direction);
            Matrix34::RotateVector(lookOffset, frame, D.position);
        }
        // Measured from the camera's final place, offset included; using the bare track position
        // would aim beside the target.
        look = B.position + lookOffset - position;
    }
    if (!Tiny(look)) {
        Matrix34LookDirection(transform, position, look);
    } else {
        // The target coincides with the camera, so there is no direction to build from; a plain
        // orientation at the right position is used.
        transform = Matrix34Identity;
        transform.SetRow(3, position);
    }
    // The game camera takes it at the next frame (view mode 8 or 16).
    SetCutsceneCameraTransform(transform);
}

// Builds one factor per segment so that the camera covers equal distance in equal time. Each call
// rebuilds the table and discards scaling applied earlier; a position track without a usable path
// turns the mode off.
void Cineractive::SetConstantSpeed(bool on) {
    const AiPath* p =
        tracks[TRACK_POSITION].kind == CameraTrack::KIND_PATH ? Listed(tracks[TRACK_POSITION].path) : nullptr;
    if (!p || p->GetPointCount() < 2) {
        constantSpeed = false;
        return;
    }
    constantSpeed = on;
    const std::vector<Vector3>& P = p->GetPoints();
    const size_t n = P.size();
    segmentSpeeds.assign(n, 1.0f);
    const float first = Dist(P[1], P[0]);
    for (size_t i = 1; i < n; ++i) {
        // The modulo includes the segment from the last point back to the first, which a patrolled
        // path runs through.
        const float length = Dist(P[(i + 1) % n], P[i]);
        // Measured against the first segment: lengths 100 and 200 give factors 1 and 0.5, so the
        // second takes twice the time at the same speed.
        const float factor = first / length;
        // A zero-length segment (or a zero first one) has no finite factor:
        // it runs at the path's own pace.
        segmentSpeeds[i] = length > 0.0f && std::isfinite(factor) && factor > 0.0f ? factor : 1.0f;
    }
}

// Turns a time step into a parameter step, splitting it where it crosses into a segment with
// another factor. With factors 1 and 0.5, parameter 0.8 and step 0.6, it takes 0.2 to reach 1,
// then 0.4 * 0.5 = 0.2 more, and returns 0.4.
float Cineractive::PositionParameterStep(float s) const {
    const CameraTrack& A = tracks[TRACK_POSITION];
    const AiPath* p = A.kind == CameraTrack::KIND_PATH ? Listed(A.path) : nullptr;
    // Without constant speed, or for a step that is not positive, the step passes through
    // unchanged; the test is written so that NaN comes out here too.
    if (!constantSpeed || !p || segmentSpeeds.size() < 2 || !(s > 0.0f)) return s;
    const bool loop = p->pathType == AiPath::TYPE_PATROLLED;
    const int32_t length = int32_t(segmentSpeeds.size());
    double param = A.parameter;
    double remaining = s;
    double total = 0.0;
    // Each pass either uses the step up or reaches a whole number; a path's
    // segments are few, so the bound only guards a runaway.
    for (int guard = 0; remaining > 0.0 && guard < 4096; ++guard) {
        // The factor index wraps on a patrolled path and is held to the last real segment on an
        // open one. The parameter itself is not wrapped, so the boundary keeps counting up.
        int32_t segment = int32_t(std::floor(param));
        if (loop)
            segment = ((segment % length) + length) % length;
        else
            segment = std::clamp(segment, 0, length - 2);
        const double factor = segmentSpeeds[size_t(segment)];
        const double advance = factor * remaining;
        const double boundary = std::floor(param) + 1.0;
        if (param + advance > boundary) {
            const double toBoundary = boundary - param;
            // The part of the step spent reaching the boundary is counted in time, so it is
            // divided by the factor again: a parameter distance of 0.2 at factor 0.5 uses 0.4 of
            // the step.
            remaining -= toBoundary / factor;
            total += toBoundary;
            param = boundary;
        } else {
            total += advance;
            param += advance;
            remaining = 0.0;
        }
    }
    return float(total);
}

// One cycle of the cut-scene. The order matters: parameters, then tracks, then the composed
// camera, then the variables the script waits on.
void Cineractive::Update(float dt) {
    elapsed += dt;
    const float step = PositionParameterStep(dt * timeScale[TRACK_POSITION]);
    tracks[TRACK_POSITION].parameter += step;
    // Constant speed concerns the camera position alone; the other three tracks run at their plain
    // time scales.
    for (int i = TRACK_LOOK; i <= TRACK_LOOK_OFFSET; ++i) tracks[i].parameter += dt * timeScale[i];
    // The spring steps with the cycle's time: no spring shot sets a look scale.
    for (CameraTrack& t : tracks) t.Evaluate(&transform, dt);
    // Comes after all tracks are evaluated, so the spring above worked with the camera of the
    // previous update.
    Compose();
    bool allFinished = true;
    for (const CameraTrack& t : tracks) allFinished = allFinished && t.finished;
    GetCineractiveDoneVariable().Set(allFinished ? 1 : 0);
    const bool skip = s_skipRequested;
    // Taken whether or not it is accepted: a skip that comes too early is lost, not kept until the
    // time has passed.
    s_skipRequested = false;
    GetCineractiveCancelVariable().Set(skip && elapsed > cfg_ignoreSkipCinematicTime ? 1 : 0);
    // Either result lets the script go on. Later updates may come here again, where the hold flag
    // makes the release a no-op.
    if (GetCineractiveDoneVariable().GetValue() != 0 || GetCineractiveCancelVariable().GetValue() != 0)
        ReleaseHold();
}

// ---- the globals ----

Cineractive* GetCineractive() { return s_player; }

void CineractiveUpdate(float dt) {
    if (s_player) s_player->Update(dt);
}

void CineractiveRequestCancel() {
    LLOG(LOG_CINERACTIVE, LOG_LOG, "Cinactive Cancel Request\n");
    // Sets the flag and no more; the cancel variable follows in the player's next update, inside
    // the game cycle.
    s_skipRequested = true;
}

void CineractiveShutdown() {
    // Call site: the graphics engine's cut-scene camera is cleared (-1)
    // (the graphics engine keeps no cut-scene camera of its own yet).
    if (!s_player) return;
    // The destructor restores the view mode and the far plane, so nothing else has to be put back
    // here.
    delete s_player;
    s_player = nullptr;
    s_skipRequested = false;
}

void CineractiveGameClose() {
    if (s_player) {
        // The held script goes with the game: forgotten, not released.
        s_player->heldScript = nullptr;
        s_player->holdAdded = false;
    }
    CineractiveShutdown();
    // The next game starts with no skip of this one's.
    GetCineractiveCancelVariable().Set(0);
    if (Transport* t = Transport::GetWorldTransport()) t->SetScriptedSequence(false);
    s_mapViewWasOn = false;
}

bool GetCineractiveTransform(Matrix34& out) {
    // Without a cut-scene the output is left as it was; the caller has to check the result.
    if (!s_player) return false;
    out = s_player->transform;
    return true;
}

void SetCineractiveFarClip(float distance) { s_cutsceneFarClip = distance; }
float GetCineractiveFarClip() { return s_cutsceneFarClip; }

// ---- the slots ----

namespace {

// Turns the script's own value into a pointer that is still valid, or null when that script has
// ended.
script* Script(PalPtr p) {
    script* s = static_cast<script*>(p);
    return s && ScriptStillExists(s) ? s : nullptr;
}

void SlotCineractiveStart(PalPtr scriptValue, PalPtr holdScript) {
    SetDirectControlAllowed(false);
    s_mapViewWasOn = GetStrategicMapViewFlag();
    // Remembered first, since CineractiveEnd has to know whether to bring the map view back.
    if (s_mapViewWasOn) SetStrategicMapView(false);
    if (OverViewImp* overview = GetMainOverview()) {
        // The snapshot must come before the clearing; CineractiveEnd restores from it.
        overview->SnapshotSelection();
        overview->ClearSelection();
    }
    if (Transport* t = Transport::GetWorldTransport()) t->SetScriptedSequence(true);
    ControllerSetRumble(0.0f, 0.0f);
    // Call site: the graphics engine is told the current camera (it keeps
    // no cut-scene camera of its own yet).
    if (!s_player) {
        // A second start during a running cut-scene keeps the player with its tracks and holds;
        // only the surrounding state is set again.
        s_player = new Cineractive(holdScript ? Script(scriptValue) : nullptr);
        // No update runs after a cut-scene ends: the skip of an earlier one
        // would stand as this one's.
        GetCineractiveCancelVariable().Set(0);
    }
    LLOG(LOG_CINERACTIVE, LOG_LOG, "Cinerative Started\n");
    // Call site: the tactical-AI game option is cleared (tactical AI: no
    // such option is kept yet).
}

void SlotCineractiveEnd() {
    // Goes first, so the normal view is back before the controls, selection and map view are
    // restored. The steps below also run when no player exists.
    CineractiveShutdown();
    // Call site: the world's once-per-second scanner pass is made due
    // (game rules: the pass keeps no timer of its own yet).
    ResetControllerState();
    // Call site: the tactical-AI game option is set back from the game
    // set-up (tactical AI).
    LLOG(LOG_CINERACTIVE, LOG_LOG, "CinerativeEnd\n");
    if (AudioManager* m = GetAudioManager()) {
        m->m_fadeState = 1;
        m->m_fadeTarget = 1.0f;
    }
    if (OverViewImp* overview = GetMainOverview()) overview->RestoreSnapshot();
    SetDirectControlAllowed(true);
    if (s_mapViewWasOn)
        SetStrategicMapView(true);
    else
        FireScriptInterfaceModeEvent("ToggleStratMapOff");
    s_mapViewWasOn = false;
    // Ends what CineractiveStart set on the transport; the craft hook at the end reads this flag
    // to tell that a cut-scene is on.
    if (Transport* t = Transport::GetWorldTransport()) t->SetScriptedSequence(false);
}

AiPath* PathNamed(const char* name) { return name ? AiPath::Find(name) : nullptr; }

// Rejects a missing path and an index outside it, leaving the output untouched.
bool PointOf(const char* pathName, int32_t index, Vector3& out) {
    const AiPath* p = PathNamed(pathName);
    if (!p || index < 0 || index >= p->GetPointCount()) return false;
    out = p->GetPoint(index);
    return true;
}

void OffsetPath(int track, const char* pathName, float scale, int32_t relative) {
    if (!s_player) return;
    AiPath* p = PathNamed(pathName);
    // An unknown path name changes nothing: the track, its scale and its relative flag stay as
    // they were.
    if (!p) return;
    s_player->tracks[track].SetPath(p);
    s_player->timeScale[track] = scale;
    (track == TRACK_POSITION_OFFSET ? s_player->positionOffsetRelative : s_player->lookOffsetRelative) =
        relative != 0;
}

// The time scale is not touched, since a fixed point does not depend on the parameter.
void OffsetPoint(int track, float x, float y, float z, int32_t relative) {
    if (!s_player) return;
    s_player->tracks[track].SetPoint(Vector3(x, y, z));
    (track == TRACK_POSITION_OFFSET ? s_player->positionOffsetRelative : s_player->lookOffsetRelative) =
        relative != 0;
}

void SlotSetPositionOffsetPath(const char* name, float scale, int32_t relative) {
    OffsetPath(TRACK_POSITION_OFFSET, name, scale, relative);
}
void SlotSetPositionOffsetPoint(float x, float y, float z, int32_t relative) {
    OffsetPoint(TRACK_POSITION_OFFSET, x, y, z, relative);
}
void SlotSetLookOffsetPath(const char* name, float scale, int32_t relative) {
    OffsetPath(TRACK_LOOK_OFFSET, name, scale, relative);
}
void SlotSetLookOffsetPoint(float x, float y, float z, int32_t relative) {
    OffsetPoint(TRACK_LOOK_OFFSET, x, y, z, relative);
}

// What a shot puts on a track.
struct TrackSpec {
    // UNCHANGED as the look spec is a choice of its own: the camera then looks along a direction
    // instead of at a target.
    enum Kind { UNCHANGED, PATH, OBJECT, POINT, SPRING } kind = UNCHANGED;
    AiPath* path = nullptr;
    uint32_t object = 0;
    Vector3 point{0.0f, 0.0f, 0.0f};
};

// Resolves into spec; false when what it names does not exist.
bool ResolvePath(const char* name, TrackSpec& spec) {
    spec.kind = TrackSpec::PATH;
    spec.path = PathNamed(name);
    return spec.path != nullptr;
}
bool ResolveObject(uint32_t handle, TrackSpec& spec) {
    spec.kind = TrackSpec::OBJECT;
    spec.object = handle;
    return ScriptAnyObject(handle) != nullptr;
}
bool ResolvePoint(const char* name, int32_t index, TrackSpec& spec) {
    spec.kind = TrackSpec::POINT;
    return PointOf(name, index, spec.point);
}

// UNCHANGED leaves the track alone.
void Apply(CameraTrack& track, const TrackSpec& spec) {
    switch (spec.kind) {
        case TrackSpec::PATH:
            track.SetPath(spec.path);
            break;
        case TrackSpec::OBJECT:
            track.SetObject(spec.object);
            break;
        case TrackSpec::POINT:
            track.SetPoint(spec.point);
            break;
        case TrackSpec::SPRING:
            track.SetSpring(spec.object, spec.point);
            break;
        default:
            break;
    }
}

// The common road of every shot: the done variable, the script's hold,
// and (when everything resolved) the tracks, the flags and the reset.
void Shot(PalPtr scriptValue, bool resolved, const TrackSpec& position, const TrackSpec& look, float scaleA,
          bool setScaleA, float scaleB, bool setScaleB, int32_t useOffsetDirection) {
    if (!s_player) return;
    // Done before the check of what resolved, so a shot with a bad name still clears the variable
    // and takes the hold. The next update then judges the tracks of the previous shot.
    GetCineractiveDoneVariable().Set(0);
    s_player->SelectScript(Script(scriptValue));
    if (!resolved) return;
    Apply(s_player->tracks[TRACK_POSITION], position);
    if (look.kind != TrackSpec::UNCHANGED) {
        Apply(s_player->tracks[TRACK_LOOK], look);
        s_player->lookAlongDirection = false;
    } else {
        s_player->lookAlongDirection = true;
        s_player->useOffsetDirection = useOffsetDirection != 0;
    }
    // Separate flags say whether a scale was given, because 0 is itself a possible scale. A shot
    // without one keeps the scale set before.
    if (setScaleA) s_player->timeScale[TRACK_POSITION] = scaleA;
    if (setScaleB) s_player->timeScale[TRACK_LOOK] = scaleB;
    // Last, because it evaluates and composes with the tracks and look flags just set.
    s_player->ResetAfterShot();
    LLOG(LOG_CINERACTIVE, LOG_LOG, "Cinerative Shot\n");
}

void SlotShotAlongPathLookPath(PalPtr s, const char* path, float scale, const char* lookPath,
                               float lookScale) {
    TrackSpec a, b;
    // The single & resolves both names even when one fails; one failure is enough to leave the
    // shot unapplied. The other shot slots follow the same pattern.
    const bool ok = ResolvePath(path, a) & ResolvePath(lookPath, b);
    Shot(s, ok, a, b, scale, true, lookScale, true, 0);
}
void SlotShotAlongPathLookObject(PalPtr s, const char* path, float scale, uint32_t handle) {
    TrackSpec a, b;
    const bool ok = ResolvePath(path, a) & ResolveObject(handle, b);
    Shot(s, ok, a, b, scale, true, 0.0f, false, 0);
}
void SlotShotAlongPathLookPathPoint(PalPtr s, const char* path, float scale, const char* lookPath,
                                    int32_t index) {
    TrackSpec a, b;
    const bool ok = ResolvePath(path, a) & ResolvePoint(lookPath, index, b);
    Shot(s, ok, a, b, scale, true, 0.0f, false, 0);
}
void SlotShotAlongPath(PalPtr s, const char* path, float scale, int32_t useOffsetDirection) {
    // b is left UNCHANGED, which makes the shot look along a direction chosen by
    // useOffsetDirection.
    TrackSpec a, b;
    const bool ok = ResolvePath(path, a);
    Shot(s, ok, a, b, scale, true, 0.0f, false, useOffsetDirection);
}
void SlotShotObjectLookPath(PalPtr s, uint32_t handle, const char* lookPath, float lookScale) {
    TrackSpec a, b;
    const bool ok = ResolveObject(handle, a) & ResolvePath(lookPath, b);
    Shot(s, ok, a, b, 0.0f, false, lookScale, true, 0);
}
void SlotShotObjectLookObject(PalPtr s, uint32_t handle, uint32_t lookHandle) {
    TrackSpec a, b;
    const bool ok = ResolveObject(handle, a) & ResolveObject(lookHandle, b);
    Shot(s, ok, a, b, 0.0f, false, 0.0f, false, 0);
}
void SlotShotObjectLookPathPoint(PalPtr s, uint32_t handle, const char* lookPath, int32_t index) {
    TrackSpec a, b;
    const bool ok = ResolveObject(handle, a) & ResolvePoint(lookPath, index, b);
    Shot(s, ok, a, b, 0.0f, false, 0.0f, false, 0);
}
void SlotShotObject(PalPtr s, uint32_t handle, int32_t useOffsetDirection) {
    TrackSpec a, b;
    const bool ok = ResolveObject(handle, a);
    Shot(s, ok, a, b, 0.0f, false, 0.0f, false, useOffsetDirection);
}
void SlotShotPathPointLookPath(PalPtr s, const char* path, int32_t index, const char* lookPath,
                               float lookScale) {
    TrackSpec a, b;
    const bool ok = ResolvePoint(path, index, a) & ResolvePath(lookPath, b);
    Shot(s, ok, a, b, 0.0f, false, lookScale, true, 0);
}
void SlotShotPathPointLookObject(PalPtr s, const char* path, int32_t index, uint32_t handle) {
    TrackSpec a, b;
    const bool ok = ResolvePoint(path, index, a) & ResolveObject(handle, b);
    Shot(s, ok, a, b, 0.0f, false, 0.0f, false, 0);
}
void SlotShotPathPointLookPathPoint(PalPtr s, const char* path, int32_t index, const char* lookPath,
                                    int32_t lookIndex) {
    TrackSpec a, b;
    const bool ok = ResolvePoint(path, index, a) & ResolvePoint(lookPath, lookIndex, b);
    Shot(s, ok, a, b, 0.0f, false, 0.0f, false, 0);
}
void SlotShotPathPoint(PalPtr s, const char* path, int32_t index, int32_t useOffsetDirection) {
    TrackSpec a, b;
    const bool ok = ResolvePoint(path, index, a);
    Shot(s, ok, a, b, 0.0f, false, 0.0f, false, useOffsetDirection);
}
void SlotShotPathPointFollowObject(PalPtr s, const char* path, int32_t index, const char* lookPath,
                                   int32_t lookIndex, uint32_t handle) {
    TrackSpec a, b;
    bool ok = ResolvePoint(path, index, a);
    // Fills b.point, which becomes the spring's start. The kind it sets is replaced below, so the
    // order of these lines matters.
    ok = ResolvePoint(lookPath, lookIndex, b) && ok;
    ok = ScriptAnyObject(handle) != nullptr && ok;
    b.kind = TrackSpec::SPRING;
    b.object = handle;
    Shot(s, ok, a, b, 0.0f, false, 0.0f, false, 0);
}

void SlotSetConstantSpeed(int32_t on) {
    if (s_player) s_player->SetConstantSpeed(on != 0);
}

// Multiplies the current factor, so two calls with 2 give 4. Call it after SetConstantSpeed, which
// fills the table and would overwrite earlier scaling; an index outside the table is ignored.
void SlotScaleSegmentSpeed(int32_t segment, float factor) {
    if (!s_player || segment < 0 || size_t(segment) >= s_player->segmentSpeeds.size()) return;
    s_player->segmentSpeeds[size_t(segment)] *= factor;
}

void SlotSetCineractiveFarClip(float distance) { SetCineractiveFarClip(distance); }

// The skip control of the local player: an order, so every machine takes
// the request in the same cycle. Only mode 8 reaches here: a network
// session's mode 16 never offers the skip.
void RequestCutSceneCancel() {
    // Issues an order instead of setting the flag here; the flag is set when the order comes back
    // through the skipCutscene hook.
    if (s_player) NetOrderSimple::SkipCutscene().Issue();
}

}  // namespace

// The slot signatures are the script's calling contract: a changed parameter list here has to
// match the table's function type.
void BindCineractiveSlots(PalScriptTable& t) {
    t.SetCineractiveFarClip = &SlotSetCineractiveFarClip;
    t.CineractiveStart = &SlotCineractiveStart;
    t.SetPositionOffsetPath = &SlotSetPositionOffsetPath;
    t.SetPositionOffsetPoint = &SlotSetPositionOffsetPoint;
    t.SetLookOffsetPath = &SlotSetLookOffsetPath;
    t.SetLookOffsetPoint = &SlotSetLookOffsetPoint;
    t.ShotAlongPathLookPath = &SlotShotAlongPathLookPath;
    t.ShotAlongPathLookObject = &SlotShotAlongPathLookObject;
    t.ShotAlongPathLookPathPoint = &SlotShotAlongPathLookPathPoint;
    t.ShotAlongPath = &SlotShotAlongPath;
    t.ShotObjectLookPath = &SlotShotObjectLookPath;
    t.ShotObjectLookObject = &SlotShotObjectLookObject;
    t.ShotObjectLookPathPoint = &SlotShotObjectLookPathPoint;
    t.ShotObject = &SlotShotObject;
    t.ShotPathPointLookPath = &SlotShotPathPointLookPath;
    t.ShotPathPointLookObject = &SlotShotPathPointLookObject;
    t.ShotPathPointLookPathPoint = &SlotShotPathPointLookPathPoint;
    t.ShotPathPoint = &SlotShotPathPoint;
    t.ShotPathPointFollowObject = &SlotShotPathPointFollowObject;
    t.SetConstantSpeed = &SlotSetConstantSpeed;
    t.ScaleSegmentSpeed = &SlotScaleSegmentSpeed;
    t.CineractiveEnd = &SlotCineractiveEnd;
}

// Connects both ends of the skip: the display's request issues the order, and the order's handler
// sets the flag the player reads.
void InstallCineractiveHooks() {
    GetNetOrderServices().skipCutscene = [](int32_t) {
        // An order can arrive after the cut-scene has ended; without this test its flag would be
        // left standing.
        if (s_player) CineractiveRequestCancel();
    };
    GetDisplayManagerHooks().requestCutSceneCancel = &RequestCutSceneCancel;
    GetCraftServices().inScriptCutscene = [] {
        const Transport* t = Transport::GetWorldTransport();
        return t && t->IsScriptedSequence();
    };
}
