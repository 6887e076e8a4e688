// The world slots of the scripting table: the freeze, the game cameras,
// game events, overlay and chat texts, and the objects a script builds,
// places, turns, fades and removes. Pointers a module is handed into the
// game's data are the interface's own copies (refreshed by each call) or
// opaque objects a module only tests for null.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "command/GameCameraManager.h"
#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "command/TacticalCamera.h"
#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "core/Matrix34.h"
#include "hud/ChatDisplay.h"
#include "hud/MapRadar.h"
#include "mission/AiMission.h"
#include "mission/ScriptApi.h"
#include "mission/ScriptOrders.h"
#include "mission/ScriptProgramHooks.h"
#include "mission/ScriptUtils.h"
#include "net/AiPath.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "rules/GameEvent.h"
#include "rules/Race.h"
#include "services/Localized_Strings.h"
#include "services/OdfId.h"
#include "services/SRandom.h"
#include "terrain/CargoShip.h"
#include "ui/OverlayText.h"
#include "ui/WidgetText.h"
#include "world/SpaceBackground.h"

// Off by default: with the value 0, SlotDebugMessage drops its messages.
LCONFIG_DEFINE_INT(cfg_ShowDesignerDebugMessages, 0, false);

namespace {

// Radians per degree, for the angles scripts pass in degrees: 90 becomes about 1.5708.
constexpr float kDegrees = 0.017453292f;
constexpr size_t kFormatChars = 2048;
// Team numbers run from 0 to 8; ScriptBuildObject refuses others.
constexpr int32_t kTeams = 9;
constexpr int32_t kResourceKinds = 6;  // veridium .. biomatter
// Shortest transition in seconds that still counts as one. Below it, objects appear or vanish at
// once.
constexpr float kMinTransition = 0.000001f;

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
PalVector3 Pal(const Vector3& v) { return PalVector3{v.x, v.y, v.z}; }

// Shared lookup behind the path slots. It fails for a null or unknown name and for an index
// outside 0 to count - 1, and leaves out untouched then, so callers must test the result or preset
// the point.
bool PathPoint(const char* name, int32_t index, Vector3& out) {
    const AiPath* path = name ? AiPath::Find(name) : nullptr;
    if (!path || index < 0 || index >= path->GetPointCount()) return false;
    out = path->GetPoints()[size_t(index)];
    return true;
}

// The unit direction from a to b; false (and +X) when they meet.
bool Direction(const Vector3& from, const Vector3& to, Vector3& out) {
    const Vector3 d = to - from;
    const double length = d.Length();
    // The negated test also catches a NaN length, so the division below never sees zero or NaN.
    if (!(length > 1e-6)) {
        out = Vector3(1.0f, 0.0f, 0.0f);
        return false;
    }
    out = d * float(1.0 / length);
    return true;
}

// The object turned to look along the direction, where it stands.
void Face(GameObject& o, const Vector3& target) {
    Vector3 dir;
    // On the spot: the orientation is kept.
    if (!Direction(o.GetPosition(), target, dir)) return;
    Matrix34 m;
    // The new matrix takes its position from the object's transform, so the turn does not move it.
    Matrix34LookDirection(m, o.GetTransformPosition(), dir);
    o.SetTransform(m);
}

// An unrotated transform whose translation, row 3, is the given position.
Matrix34 At(const Vector3& position) {
    Matrix34 m = Matrix34Identity;
    m.SetRow(3, position);
    return m;
}

// ---- the freeze ----

void SlotFreezeWorld() { SetScriptWorldFrozen(true); }
void SlotUnfreezeWorld() { SetScriptWorldFrozen(false); }

void SlotSetSpaceBackground(const char* name) {
    if (!ScriptBareName(name)) {
        LLOG(LOG_SYSTEM, LOG_ERROR, "Script error: background name refused in SetSpaceBackground\n");
        return;
    }
    // The current intensity is passed back in, so a script changes the art without changing the
    // brightness.
    SetBackgroundArt(name, GetBackgroundIntensity());
}

// ---- cameras (presentation) ----

void SlotPlaceTacticalCamera(float x, float y, float z, float lx, float ly, float lz) {
    GetTacticalCamera().ShotAtPoint(Vector3(x, y, z), Vector3(lx, ly, lz));
}
void SlotPlaceTacticalCameraOnObject(float x, float y, float z, uint32_t handle) {
    if (ScriptAnyObject(handle)) GetTacticalCamera().ShotAtObject(Vector3(x, y, z), handle);
}
void SlotCameraLookAtObject(uint32_t handle) {
    if (GameObject* o = ScriptLiveObject(handle)) GetGameCameraManager().LookAt(o, nullptr);
}
void SlotCameraLookAtPoint(float x, float y, float z) {
    const Vector3 p(x, y, z);
    if (Finite(p)) GetGameCameraManager().LookAt(nullptr, &p);
}
// Unlike its neighbours this slot acts even when the lookup fails, because passing a null object
// is what releases the one being followed.
void SlotCameraLookAtPathPoint(const char* pathName, int32_t index) {
    GameCameraManager& cameras = GetGameCameraManager();
    Vector3 p;
    // No such point: the camera drops its object and keeps looking where it did.
    if (!PathPoint(pathName, index, p)) p = cameras.GetTargetPosition();
    cameras.LookAt(nullptr, &p);
}
// The local camera and selection: a module may show them, never steer the
// world by them (they differ between machines).
PalVector3 SlotGetCameraLookPoint() { return Pal(GetGameCameraManager().GetTargetPosition()); }
uint32_t SlotGetCameraLookObject() {
    const Entity* e = GetGameCameraManager().GetTargetObject();
    // The camera may follow an entity that is no game object. Scripts work with game object
    // handles, so such a target is reported as 0, like no target.
    return e && (e->m_kindFlags & Entity::KIND_GAME_OBJECT) ? e->GetHandle() : 0;
}

// The selection as a copy the interface owns, ended by a 0 handle.
std::vector<uint32_t> s_selectionCopy;
// The returned pointer leads into the shared vector and holds until the next call, which refills
// it and may move its storage. With nothing selected, or no main screen, the list is just the
// closing 0.
PalPtr SlotGetSelection() {
    s_selectionCopy.clear();
    if (const OverViewImp* overview = GetMainOverview()) {
        const EntityHandle* handles = overview->GetSelectionHandles();
        for (int32_t i = 0; i < overview->GetSelectionCount(); ++i) s_selectionCopy.push_back(handles[i]);
    }
    s_selectionCopy.push_back(0);
    return s_selectionCopy.data();
}
uint32_t SlotGetFirstSelected() {
    const OverViewImp* overview = GetMainOverview();
    return overview && overview->GetSelectionCount() > 0 ? overview->GetSelectionHandles()[0] : 0;
}
// Flags arrive from modules as 32-bit values of which the low byte counts, here and in the other
// slots that mask with 0xff: 1 is true, 0x100 is false.
void SlotSetFocusCraft(uint32_t handle, int32_t flag) {
    if (Craft* c = ScriptLiveCraft(handle)) SetFocusEntity(c, (flag & 0xff) != 0);
}
void SlotReserved194(int32_t, int32_t, int32_t) {}
void SlotReserved195() {}
int32_t SlotReserved196() { return 0; }

// ---- events ----

int32_t SlotGetGameEventIndex(const char* name) {
    // A script sees 0 for a null or unknown name. An event numbered 0 would look the same, so
    // usable numbers start at 1.
    const int32_t n = name ? FindGameEventNumber(name) : -1;
    return n > 0 ? n : 0;
}
// The event is told position, team and race of the object through a subject filled on the stack.
// An unknown event or an object that is not live makes the call do nothing.
void SlotTriggerGameEvent(int32_t index, uint32_t handle) {
    GameEvent* event = GetGameEvent(index);
    const GameObject* o = ScriptLiveObject(handle);
    if (!event || !o) return;
    GameEventSubject subject;
    subject.position = o->GetPosition();
    subject.team = o->GetTeam();
    subject.race = o->m_race;
    event->TriggerForObject(&subject, nullptr);
}
// The radar's pings are presentation: every machine runs the same script
// step and shows its own. The two values go to the ping as given (radius
// in pixels, seconds per pixel it shrinks); the radar keeps none while it
// is out of the display lists.
void SlotRadarPingAtObject(uint32_t handle, int32_t radius, int32_t shrink) {
    if (const GameObject* o = ScriptLiveObject(handle))
        GetMapRadar().AddPing(o->GetPosition(), radius, float(shrink));
}
void SlotRadarPingAtPathPoint(const char* pathName, int32_t radius, int32_t shrink, int32_t index) {
    Vector3 p;
    if (PathPoint(pathName, index, p)) GetMapRadar().AddPing(p, radius, float(shrink));
}

int32_t SlotDontUse(int32_t, int32_t) {
    LLOG(LOG_SYSTEM, LOG_WARN, "Don't Use\n");
    return 0;
}

// ---- texts (presentation) ----

// Overlay texts with a duration: their ids and the seconds left.
std::map<int32_t, float> s_textTimes;

// Without a string table the key itself is shown, and a null key gives an empty text, so callers
// always have a string to pass on.
const char* Localized(const char* key) {
    if (!key) return "";
    return g_pLocalizedStrings ? g_pLocalizedStrings->Lookup(key) : key;
}

// Common path of the slots that add a text. A positive, finite duration is entered in s_textTimes,
// where ExpireScriptOverlayTexts counts it down; with 0, a negative value or NaN no timer is set
// and the text stays until something removes it.
int32_t AddText(float x, float y, const char* key, float r, float g, float b, float duration) {
    const int32_t id = GetOverlayText().AddText(x, y, JUSTIFY_TOP_LEFT, Localized(key),
                                                Quarn3D_Color(r, g, b), true, nullptr);
    if (duration > 0.0f && std::isfinite(duration)) s_textTimes[id] = duration;
    return id;
}
int32_t SlotAddOverlayText(float x, float y, const char* key, float r, float g, float b, float duration) {
    return AddText(x, y, key, r, g, b, duration);
}
void SlotAddOverlayTextBlue(float x, float y, const char* key, float duration) {
    AddText(x, y, key, 0.0f, 0.5f, 1.0f, duration);
}
int32_t SlotAddCenteredOverlayText(float x, float y, const char* key, float duration) {
    return AddText(x, y, key, 1.0f, 1.0f, 1.0f, duration);
}
void SlotRemoveOverlayText(int32_t id, int32_t keepFading) {
    // The timer goes first, so a later expiry cannot start a fade for an id the script has already
    // given up.
    s_textTimes.erase(id);
    if (keepFading & 0xff)
        GetOverlayText().FadeOutText(id);
    else
        GetOverlayText().RemoveText(id);
}

// A format a localised text may hold: no "%n" (it writes) and no "*" (it
// takes a width the caller did not pass).
bool SafeFormat(const char* format) {
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p && std::strchr("-+ #0123456789.hlLqjzt*", *p)) {
            if (*p == '*') return false;
            ++p;
        }
        if (*p == 'n') return false;
        // A lone "%" at the end has already brought p to the terminator; without this break the
        // loop's ++p would step beyond the string.
        if (!*p) break;
    }
    return true;
}

// The buffer is taken as a reference to an array so that sizeof gives its full 2048 bytes and not
// the size of a pointer. Longer texts are cut to 2047 characters plus the terminator.
void Format(char (&out)[kFormatChars], const char* format, va_list args) {
    std::vsnprintf(out, sizeof out, format, args);
}

void SlotDebugMessage(int32_t show, const char* format, ...) {
    // Three gates: the script's own flag, the configuration value and a format to print.
    if (!(show & 0xff) || cfg_ShowDesignerDebugMessages == 0 || !format) return;
    char text[kFormatChars];
    va_list args;
    va_start(args, format);
    Format(text, format, args);
    va_end(args);
    AddChatMessage(text);
}

void SlotChatMessage(float r, float g, float b, const char* key, ...) {
    if (!key) return;
    const char* format = Localized(key);
    char text[kFormatChars];
    // The format comes from the string table while the arguments come from the script, so the two
    // can disagree. A refused format is printed through "%s", which shows its percent signs
    // literally and reads no arguments.
    if (!SafeFormat(format)) {
        LLOG(LOG_SYSTEM, LOG_WARN, "Script error: the text of %s is shown unformatted\n", key);
        std::snprintf(text, sizeof text, "%s", format);
    } else {
        va_list args;
        va_start(args, key);
        Format(text, format, args);
        va_end(args);
    }
    AddChatLineColored(text, r, g, b);
}

// ---- objects ----

uint32_t SlotFindObjectByName(const char* name) {
    if (!name) return 0;
    for (const GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
        if (o->GetName() && std::strcmp(o->GetName(), name) == 0) return o->GetHandle();
    return 0;
}
int32_t SlotToBool(int32_t value) { return value != 0 ? 1 : 0; }

// Copies the interface owns: a module never holds a pointer into a path or
// an object that may go.
PalVector3 s_pathPointCopy, s_positionCopy;
PalPtr SlotGetPathPointRef(const char* pathName, int32_t index) {
    Vector3 p(0.0f, 0.0f, 0.0f);
    // A failed lookup yields the origin, not null, so a module may read through the pointer
    // without testing it. The next call overwrites the copy.
    if (!PathPoint(pathName, index, p)) p = Vector3(0.0f, 0.0f, 0.0f);
    s_pathPointCopy = Pal(p);
    return &s_pathPointCopy;
}
PalPtr SlotGetObjectPositionRef(uint32_t handle) {
    const GameObject* o = ScriptLiveObject(handle);
    s_positionCopy = o ? Pal(o->GetPosition()) : PalVector3{0.0f, 0.0f, 0.0f};
    return &s_positionCopy;
}
// A point on the object's radius, on the side of the second object. With radius 50 at the origin
// and the other object at (0, 0, 200) the result is (0, 0, 50). If the second handle is not live,
// or both stand on the same spot, the point lies towards +X.
PalVector3 SlotGetPointBesideObject(uint32_t handle, uint32_t towardHandle) {
    const GameObject* o = ScriptLiveObject(handle);
    if (!o) return PalVector3{0.0f, 0.0f, 0.0f};
    Vector3 dir(1.0f, 0.0f, 0.0f);
    if (const GameObject* toward = ScriptLiveObject(towardHandle))
        Direction(o->GetPosition(), toward->GetPosition(), dir);
    return Pal(o->GetPosition() + dir * o->GetRadius());
}

uint32_t HandleOf(const GameObject* o) { return o ? o->GetHandle() : 0; }

uint32_t SlotCreateAtPathPoint(const char* odf, int32_t team, const char* pathName, int32_t index, float dx,
                               float dy, float dz) {
    Vector3 p;
    if (!PathPoint(pathName, index, p)) return 0;
    return HandleOf(ScriptBuildObject(odf, team, At(p + Vector3(dx, dy, dz)), 0, 0.0f));
}
// The offset is given in the reference object's own axes and carried into the world by its matrix,
// so it turns with the object. The new object is placed there looking back at the reference
// object.
uint32_t SlotCreateNearObject(const char* odf, int32_t team, uint32_t handle, float dx, float dy, float dz) {
    const GameObject* o = ScriptLiveObject(handle);
    if (!o) return 0;
    Vector3 at;
    Matrix34::TransformPoint(at, Vector3(dx, dy, dz), o->GetMatrix());
    Vector3 dir;
    // The result is not tested: with a zero offset dir becomes +X, which still gives a valid
    // orientation.
    Direction(at, o->GetPosition(), dir);
    Matrix34 m;
    Matrix34LookDirection(m, at, dir);
    return HandleOf(ScriptBuildObject(odf, team, m, 0, 0.0f));
}
// Builds at point 0 of the path. The three slots below differ in the kind of transition they ask
// for, and the two Kind slots return no handle.
uint32_t AtPathStart(const char* odf, int32_t team, const char* pathName, int32_t kind, float seconds) {
    Vector3 p;
    if (!PathPoint(pathName, 0, p)) return 0;
    return HandleOf(ScriptBuildObject(odf, team, At(p), kind, seconds));
}
uint32_t SlotCreateAtPath(const char* odf, int32_t team, const char* path, float seconds) {
    return AtPathStart(odf, team, path, GameObject::TRANSITION_SCALE, seconds);
}
void SlotCreateAtPathKind1(const char* odf, int32_t team, const char* path, float seconds) {
    AtPathStart(odf, team, path, GameObject::TRANSITION_OPACITY, seconds);
}
void SlotCreateAtPathKind2(const char* odf, int32_t team, const char* path, float seconds) {
    AtPathStart(odf, team, path, GameObject::TRANSITION_BOTH, seconds);
}

// The one removal path of this file; an object already dead is not removed a second time.
void RemoveNow(GameObject& o) {
    if (!o.IsDead()) o.Remove();
}
uint32_t SlotReplaceObject(uint32_t handle, const char* odf) {
    GameObject* o = ScriptLiveObject(handle);
    // Nothing goes unless something can take its place.
    if (!o || !odf || !GameObjectClass::FindRuntimeClassByName(odf)) return 0;
    // Transform and team are copied before the removal, because the object must not be read
    // afterwards.
    const Matrix34 transform = o->GetMatrix();
    const int32_t team = o->GetTeam();
    RemoveNow(*o);
    return HandleOf(ScriptBuildObject(odf, team, transform, 0, 0.0f));
}
void SlotRemoveObject(uint32_t handle) {
    if (GameObject* o = ScriptAnyObject(handle)) RemoveNow(*o);
}
void FadeOut(uint32_t handle, float seconds, int32_t kind) {
    GameObject* o = ScriptLiveObject(handle);
    if (!o) return;
    // Negated so that NaN, like zero and negative times, takes the immediate removal instead of
    // starting a transition.
    if (!(seconds >= kMinTransition)) {
        RemoveNow(*o);
        return;
    }
    o->SetTransition(kind, seconds, false, o->m_transitionCurve);
    // From fully shown: the object is removed when the value reaches 0.
    o->m_transitionTime = seconds;
}
void SlotFadeOutObject(uint32_t h, float s) { FadeOut(h, s, GameObject::TRANSITION_SCALE); }
void SlotFadeOutObjectKind1(uint32_t h, float s) { FadeOut(h, s, GameObject::TRANSITION_OPACITY); }
void SlotFadeOutObjectKind2(uint32_t h, float s) { FadeOut(h, s, GameObject::TRANSITION_BOTH); }

void SlotRemoveAllButLights() {
    OdfId light;
    // The name is turned into its id once, and the loop then compares numbers instead of strings.
    const uint32_t lightKind = light.SetName("dlight");
    // Removal is put off until the walk is over, since it could unlink the object whose successor
    // the loop needs next. Objects outside the lockstep are spared, because they need not exist
    // alike on every machine.
    std::vector<GameObject*> gone;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
        if (uint32_t(o->GetClass().GetOdfId()) != lightKind && !o->IsOutsideLockstep()) gone.push_back(o);
    for (GameObject* o : gone) RemoveNow(*o);
}
// Team -1 stands for craft of every team. Starbases stay unless the low byte of includeStarbases
// is set, and craft outside the lockstep are left alone.
void SlotRemoveTeamCraft(int32_t includeStarbases, int32_t team) {
    if (!ScriptTeamOk(team, 225, true)) return;
    // Two lists are gathered first, so that the craft list does not change while it is being
    // walked.
    std::vector<Craft*> gone, fallen;
    for (Craft* c : Craft::GetCraftList()) {
        if (team != -1 && c->GetTeam() != team) continue;
        if (!(includeStarbases & 0xff) && c->GetCraftClass().m_isStarbase) continue;
        if (c->IsOutsideLockstep()) continue;
        // A planet stays in the world: it falls back to the neutral team.
        if (c->IsPlanet()) {
            // A planet already on team 0 goes into neither list and is left as it is.
            if (c->GetTeam() != 0) fallen.push_back(c);
            continue;
        }
        gone.push_back(c);
    }
    // As a planet whose crew is lost: perceived team 0, counted, announced.
    for (Craft* c : fallen) c->ShipDestroyed(0);
    for (Craft* c : gone) RemoveNow(*c);
}
void SlotSetObjectTeam(uint32_t handle, int32_t team) {
    if (!ScriptTeamOk(team, 226, false)) return;
    if (GameObject* o = ScriptLiveObject(handle)) o->ChangeTeamAndStop(team, true);
}
// The returned object is meant for a null test: null says the handle was not live, while a refused
// team still returns the object, unchanged.
PalPtr SlotSetPerceivedTeam(uint32_t handle, int32_t team) {
    GameObject* o = ScriptLiveObject(handle);
    if (!o || !ScriptTeamOk(team, 227, false)) return o;
    o->SetPerceivedTeam(team);
    return o;
}
void SlotSetObjectRace(uint32_t handle, const char* raceName) {
    GameObject* o = ScriptLiveObject(handle);
    if (!o) return;
    // A refused name clears the race instead of keeping the old one, so code reading m_race has to
    // expect null, as the two name slots below do.
    o->m_race = ScriptBareName(raceName) ? RaceLoader::FindRaceByName(raceName) : nullptr;
}
const char* SlotGetRaceName(uint32_t handle) {
    const GameObject* o = ScriptLiveObject(handle);
    return o && o->m_race ? o->m_race->name : nullptr;
}
const char* SlotGetClassRaceName(uint32_t handle) {
    const GameObject* o = ScriptLiveObject(handle);
    return o && o->GetClass().m_race ? o->GetClass().m_race->name : nullptr;
}
void SlotSetCargo(uint32_t handle, int32_t kind) {
    if (kind < 0 || kind >= kResourceKinds) {
        LLOG(LOG_SYSTEM, LOG_ERROR, "Script error: resource kind %d in SetCargo\n", int(kind));
        return;
    }
    // dynamic_cast of a null pointer gives null, so a dead handle and a craft that is no cargo
    // ship are both passed over silently.
    if (auto* ship = dynamic_cast<CargoShip*>(ScriptLiveCraft(handle))) ship->GiveCargo(kind);
}

// For log lines: an object without a name of its own goes by its class file's name.
const char* NameOf(const GameObject& o) { return o.GetName() ? o.GetName() : o.GetOdfName(); }

void SlotSetPosition(uint32_t handle, const char* pathName, int32_t index) {
    GameObject* o = ScriptLiveObject(handle);
    const AiPath* path = pathName ? AiPath::Find(pathName) : nullptr;
    if (!o || !path) return;
    // Done here instead of through PathPoint, because the warning needs the path's label and point
    // count. Valid indices are 0 to count - 1; a path of 3 points takes 0, 1 and 2.
    if (index < 0 || index >= path->GetPointCount()) {
        LLOG(LOG_SYSTEM, LOG_WARN, "Script Error: Path %s has %d points in it.  Can't SetPosition for %s\n",
             path->GetLabel() ? path->GetLabel() : "", int(path->GetPointCount()), NameOf(*o));
        return;
    }
    // Stopped before it is placed, so the object does not carry its old motion on from the new
    // spot.
    o->m_velocity = Vector3(0.0f, 0.0f, 0.0f);
    o->SetPosition(path->GetPoints()[size_t(index)]);
}
void SlotSetPositionOnPathStart(uint32_t handle, const char* pathName) {
    SlotSetPosition(handle, pathName, 0);
}

PalPtr SlotSetOrientation(uint32_t handle, float yaw, float pitch, float roll) {
    GameObject* o = ScriptLiveObject(handle);
    if (!o || !std::isfinite(yaw) || !std::isfinite(pitch) || !std::isfinite(roll)) return o;
    Matrix34 m;
    // The slot takes yaw first, the matrix call takes pitch first; keep the swap when editing.
    Matrix34SetRotationEuler(m, pitch * kDegrees, yaw * kDegrees, roll * kDegrees);
    // The position is written back after the rotation is built, so turning does not shift the
    // object.
    m.SetRow(3, o->GetTransformPosition());
    o->SetTransform(m);
    return o;
}
// Reads a vector through a module's pointer. The result is false for null and for NaN or infinite
// components; in the latter case out has been written already, so callers must go by the result.
bool ReadVector(PalPtr from, Vector3& out) {
    if (!from) return false;
    const PalVector3& v = *static_cast<const PalVector3*>(from);
    out = Vector3(v.x, v.y, v.z);
    return Finite(out);
}
PalPtr SlotSetVelocity(uint32_t handle, PalPtr vector) {
    GameObject* o = ScriptLiveObject(handle);
    Vector3 v;
    // A refused vector keeps the old velocity, yet the object is still returned, so null means a
    // handle that is not live and not a bad vector.
    if (o && ReadVector(vector, v)) o->m_velocity = v;
    return o;
}
PalPtr SlotSetAngularVelocity(uint32_t handle, PalPtr vector) {
    GameObject* o = ScriptLiveObject(handle);
    Vector3 v;
    if (o && ReadVector(vector, v)) o->m_omega = v;
    return o;
}
PalVector3 SlotRandomVector(float scale) {
    // One draw after another, every machine alike: z, then y, then x.
    const float z = g_syncRandom->RandScaled(scale);
    const float y = g_syncRandom->RandScaled(scale);
    const float x = g_syncRandom->RandScaled(scale);
    return PalVector3{x, y, z};
}
void SlotTurnToFaceObject(uint32_t handle, uint32_t targetHandle) {
    GameObject* o = ScriptLiveObject(handle);
    const GameObject* target = ScriptLiveObject(targetHandle);
    if (o && target) Face(*o, target->GetPosition());
}
void SlotTurnToFacePathStart(uint32_t handle, const char* pathName) {
    GameObject* o = ScriptLiveObject(handle);
    Vector3 p;
    if (o && PathPoint(pathName, 0, p)) Face(*o, p);
}

}  // namespace

// The one place where this file's slots create objects. Null means nothing was built: bad name,
// team outside 0 to 8, a position that is not finite, an unknown class or a failed build. Callers
// turn that into handle 0 through HandleOf.
GameObject* ScriptBuildObject(const char* odfName, int32_t team, const Matrix34& transform, int32_t kind,
                              float seconds) {
    if (!odfName || team < 0 || team >= kTeams || !Finite(transform.GetRow(3))) return nullptr;
    GameObjectClass* cls = GameObjectClass::BuildRuntimeClassByName(odfName);
    if (!cls) return nullptr;
    const bool fleet = (cls->m_flags & GameObjectClass::SHIP) != 0;
    // Too short, NaN and infinite times all become 0; NaN already fails the first comparison.
    const float fade = seconds >= kMinTransition && std::isfinite(seconds) ? seconds : 0.0f;
    GameObject* o = cls->BuildObject(transform, team, 0, nullptr, false, kind, fade, 2, fleet ? 0 : -1);
    if (!o) return nullptr;
    // The mission gets a process for the object only once it exists.
    GetOrCreateMission()->AddProcessFor(o, 0);
    return o;
}

void ExpireScriptOverlayTexts(float dt) {
    for (auto it = s_textTimes.begin(); it != s_textTimes.end();) {
        it->second -= dt;
        if (it->second > 0.0f) {
            ++it;
            continue;
        }
        GetOverlayText().FadeOutText(it->first);
        // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
        it = s_textTimes.erase(it);
    }
}

// Forgets the timers; the texts themselves are not touched here.
void ResetScriptWorld() { s_textTimes.clear(); }

// Accepts a plain name without any path in it: "nebula1" passes, "../nebula1" fails on its leading
// dot and "art/nebula1" on the slash. Backslash and colon are refused too, as are null and empty
// names.
bool ScriptBareName(const char* name) {
    return name && name[0] && name[0] != '.' && !std::strpbrk(name, "/\\:");
}

// Fills this file's share of the table, leaving the remaining slots to whoever else binds them. A
// new slot needs its line here, or modules will not reach the function.
void BindScriptWorldSlots(PalScriptTable& t) {
    t.FreezeWorld = &SlotFreezeWorld;
    t.UnfreezeWorld = &SlotUnfreezeWorld;
    t.SetSpaceBackground = &SlotSetSpaceBackground;
    t.PlaceTacticalCamera = &SlotPlaceTacticalCamera;
    t.PlaceTacticalCameraOnObject = &SlotPlaceTacticalCameraOnObject;
    t.CameraLookAtObject = &SlotCameraLookAtObject;
    t.CameraLookAtPoint = &SlotCameraLookAtPoint;
    t.CameraLookAtPathPoint = &SlotCameraLookAtPathPoint;
    t.GetCameraLookPoint = &SlotGetCameraLookPoint;
    t.GetCameraLookObject = &SlotGetCameraLookObject;
    t.GetSelection = &SlotGetSelection;
    t.GetFirstSelected = &SlotGetFirstSelected;
    t.SetFocusCraft = &SlotSetFocusCraft;
    t.Reserved194 = &SlotReserved194;
    t.Reserved195 = &SlotReserved195;
    t.Reserved196 = &SlotReserved196;
    t.GetGameEventIndex = &SlotGetGameEventIndex;
    t.TriggerGameEvent = &SlotTriggerGameEvent;
    t.RadarPingAtObject = &SlotRadarPingAtObject;
    t.RadarPingAtPathPoint = &SlotRadarPingAtPathPoint;
    t.DontUse = &SlotDontUse;
    t.AddOverlayText = &SlotAddOverlayText;
    t.AddOverlayTextBlue = &SlotAddOverlayTextBlue;
    t.RemoveOverlayText = &SlotRemoveOverlayText;
    t.DebugMessage = &SlotDebugMessage;
    t.ChatMessage = &SlotChatMessage;
    t.AddCenteredOverlayText = &SlotAddCenteredOverlayText;
    // Both removal slots lead to the same function, so a change there shows in both.
    t.RemoveOverlayTextAlt = &SlotRemoveOverlayText;
    t.FindObjectByName = &SlotFindObjectByName;
    t.ToBool = &SlotToBool;
    t.GetPathPointRef = &SlotGetPathPointRef;
    t.GetObjectPositionRef = &SlotGetObjectPositionRef;
    t.GetPointBesideObject = &SlotGetPointBesideObject;
    t.CreateAtPathPoint = &SlotCreateAtPathPoint;
    t.CreateNearObject = &SlotCreateNearObject;
    t.CreateAtPath = &SlotCreateAtPath;
    t.CreateAtPathKind1 = &SlotCreateAtPathKind1;
    t.CreateAtPathKind2 = &SlotCreateAtPathKind2;
    t.ReplaceObject = &SlotReplaceObject;
    t.RemoveObject = &SlotRemoveObject;
    t.FadeOutObject = &SlotFadeOutObject;
    t.FadeOutObjectKind1 = &SlotFadeOutObjectKind1;
    t.FadeOutObjectKind2 = &SlotFadeOutObjectKind2;
    t.RemoveAllButLights = &SlotRemoveAllButLights;
    t.RemoveTeamCraft = &SlotRemoveTeamCraft;
    t.SetObjectTeam = &SlotSetObjectTeam;
    t.SetPerceivedTeam = &SlotSetPerceivedTeam;
    t.SetObjectRace = &SlotSetObjectRace;
    t.GetRaceName = &SlotGetRaceName;
    t.GetClassRaceName = &SlotGetClassRaceName;
    t.SetCargo = &SlotSetCargo;
    t.SetPosition = &SlotSetPosition;
    t.SetPositionOnPathStart = &SlotSetPositionOnPathStart;
    t.SetOrientation = &SlotSetOrientation;
    t.SetVelocity = &SlotSetVelocity;
    t.RandomVector = &SlotRandomVector;
    t.SetAngularVelocity = &SlotSetAngularVelocity;
    t.TurnToFaceObject = &SlotTurnToFaceObject;
    t.TurnToFacePathStart = &SlotTurnToFacePathStart;
}
