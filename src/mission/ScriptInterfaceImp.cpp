/*
 * Answers the mission scripts' questions and orders about the game world: counting and finding
 * objects, measuring distances, reading and changing ship systems, and asking or setting team and
 * AI state. BindScriptInterfaceSlots writes the functions into the script table, after which calls
 * arrive with plain handles, team numbers and names. Handles are looked up afresh through
 * AnyObject, LiveObject or LiveCraft, and team numbers that index something pass TeamOk first.
 * Searches pack their conditions into a ScriptObjectFilter that ScriptFilterPasses tests object by
 * object. Bad input gets a fixed answer such as 0, -1 or a huge distance. Between calls only the
 * craft cursor, the log flags and the two cineractive variables are kept here.
 */
#include "mission/ScriptInterfaceImp.h"
#include "mission/ScriptOrders.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "command/OverViewSelection.h"
#include "core/LLog.h"
#include "mission/ScriptApi.h"
#include "mission/ScriptTable.h"
#include "net/AiPath.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/HotVariables.h"
#include "object/ShieldSystem.h"
#include "object/ShipSystem.h"
#include "object/WeaponSystem.h"
#include "rules/GameStats.h"
#include "rules/Race.h"
#include "rules/Team.h"
#include "services/CampaignState.h"
#include "services/DamageInfo.h"
#include "services/GameClock.h"
#include "services/OdfId.h"
#include "tactical/AI.h"
#include "tactical/AITeam.h"
#include "tactical/CraftProcess.h"
#include "weapons/SpecialFlag.h"

namespace {

// What a distance answers when a path or an object is missing.
constexpr float kNoDistance = 1e30f;
// Compared with squared distances in ScriptFindNearest, so it stands for a reach of 1e15 units,
// not 1e30.
constexpr double kUnlimited = 1e30;
// Team numbers run from 0 to 8. TeamOk relies on this as the bound for the per-team arrays indexed
// further down.
constexpr int32_t kTeams = 9;

// One flag per table slot, so a script that repeats a bad call on every step writes one log line
// and not thousands. ResetScriptInterface leaves the flags set, so the limit holds across missions
// too.
bool s_teamErrorLogged[PAL_SCRIPT_SLOT_COUNT] = {};

// A team the slot may index: 0..8, or -1 where the slot allows any.
bool TeamOk(int32_t team, int32_t slot, bool anyAllowed = false) {
    // With anyAllowed, -1 passes and later reads as "any team" in the filters, which skip the team
    // test for negative values. A slot that uses the team as an array index must leave anyAllowed
    // off.
    if ((team >= 0 && team < kTeams) || (anyAllowed && team == -1)) return true;
    // The slot number is checked as well, because it indexes both the flag array and the name
    // lookup.
    if (slot >= 0 && slot < PAL_SCRIPT_SLOT_COUNT && !s_teamErrorLogged[slot]) {
        s_teamErrorLogged[slot] = true;
        LLOG(LOG_SYSTEM, LOG_ERROR, "Script error: team %d in %s\n", int(team), GetScriptSlotName(slot));
    }
    return false;
}

// ---- handles ----

GameObject* AnyObject(uint32_t handle) {
    // Handle 0 is the "no object" value throughout the slots, both as input and as answer.
    if (handle == 0) return nullptr;
    Entity* e = GetEntityPointerManager().Lookup(handle);
    // The kind flag is tested before the cast: the manager hands out plain entities, and a
    // static_cast of one that is no GameObject would be undefined behaviour. Dying and dead
    // objects still pass here.
    return e && (e->m_kindFlags & Entity::KIND_GAME_OBJECT) ? static_cast<GameObject*>(e) : nullptr;
}

// The stricter lookup, used wherever a script reads or changes the state of an object: one that is
// dying or dead counts as gone although its handle may still resolve.
GameObject* LiveObject(uint32_t handle) {
    GameObject* o = AnyObject(handle);
    return o && !o->IsDying() && !o->IsDead() ? o : nullptr;
}

// Null for a live object that is no craft, so callers can use craft members without a further type
// test. Derelicts are still returned; callers that mind must ask IsDerelict.
Craft* LiveCraft(uint32_t handle) {
    GameObject* o = LiveObject(handle);
    return o && o->IsCraft() ? static_cast<Craft*>(o) : nullptr;
}

// The IsCraft test has to come first, as it guards the cast. Objects that are no craft are never
// derelict.
bool IsDerelictCraft(const GameObject& o) { return o.IsCraft() && static_cast<const Craft&>(o).IsDerelict(); }

// The kind of an odf name; false for no name (any kind).
bool KindOf(const char* odfName, uint32_t& kind) {
    // On false, kind is left untouched, so callers must look at the result before they use it.
    // SlotIsObjectOfKind does this through the order of its && chain.
    if (!odfName) return false;
    OdfId id;
    kind = id.SetName(odfName);
    return true;
}

// Kinds are compared as the numeric id that KindOf makes from the name, so a search converts the
// name once and then compares integers for each object.
bool OfKind(const GameObject& o, uint32_t kind) { return uint32_t(o.GetClass().GetOdfId()) == kind; }

AiPath* PathNamed(const char* name) { return name ? AiPath::Find(name) : nullptr; }

// The point of a path; false when the path or the point does not exist.
bool PathPoint(const char* name, int32_t index, Vector3& out) {
    // An index out of range is refused here and not clamped: on a path of 5 points, index 5 fails.
    // The counting slots then answer 0 instead of counting around a wrong place.
    const AiPath* path = PathNamed(name);
    if (!path || index < 0 || index >= path->GetPointCount()) return false;
    out = path->GetPoints()[size_t(index)];
    return true;
}

// The point with its index clamped to the path; false without a path.
bool ClampedPathPoint(const char* name, int32_t index, Vector3& out) {
    const AiPath* path = PathNamed(name);
    if (!path || path->GetPointCount() <= 0) return false;
    // On a path of 5 points, index 99 becomes 4 and -3 becomes 0. The empty path was refused
    // above, since clamp needs an upper bound that is not below the lower one.
    index = std::clamp(index, 0, path->GetPointCount() - 1);
    out = path->GetPoints()[size_t(index)];
    return true;
}

float Distance(const Vector3& a, const Vector3& b) { return static_cast<float>((a - b).Length()); }

// Null while there is no global AI, so callers test the result before touching a switch.
AI_Team* AITeamOf(int32_t team) {
    AI* ai = GetGlobalAI();
    return ai ? ai->GetTeam(team) : nullptr;
}

// The command points come from the world transport's record of the team; without a transport there
// is none, and the point slots read 0.
CampaignState* CampaignOf(int32_t team) {
    const Transport* t = Transport::GetWorldTransport();
    return t ? t->GetTeamCampaignState(team) : nullptr;
}

// Only NaN is refused. It has to be caught before std::clamp, whose comparisons are all false for
// NaN, so it would pass through into the health values. Infinities are fine: clamp turns them into
// 0 or 1.
bool ValidFraction(float fraction) { return !std::isnan(fraction); }

// ---- the built-in variables ----

hot_int* Holder(int32_t team) { return GetTeamHolderCountVariable(team); }
hot_float* Strength(int32_t team) { return GetTeamStrengthVariable(team); }

// The table entries for these variables take no arguments, so the team is fixed at compile time
// and each team gets a function of its own.
template <int32_t Team>
PalPtr HolderVar() {
    // The cast to the base hot_type happens before the type is lost in PalPtr. Whoever receives
    // the pointer can only cast it back to hot_type, and a derived object's address need not equal
    // that of its base.
    return static_cast<hot_type*>(Holder(Team));
}
template <int32_t Team>
PalPtr StrengthVar() {
    return static_cast<hot_type*>(Strength(Team));
}
template <int32_t Team>
PalPtr WarpVar() {
    return static_cast<hot_type*>(GetTeamWarpVariable(Team));
}

// The script gets the address of the variable and not a copy of its value, so the variable must
// stay where it is for as long as scripts can hold the pointer.
PalPtr SlotCineractiveCancel() { return static_cast<hot_type*>(&GetCineractiveCancelVariable()); }
PalPtr SlotCineractiveDone() { return static_cast<hot_type*>(&GetCineractiveDoneVariable()); }
PalPtr SlotSelectionCount() { return static_cast<hot_type*>(&GetSelectedUnitsVariable()); }
float SlotGameTime() { return GameClockGetTime(); }

// ---- team and AI switches ----

int32_t SlotIsTeamAIControlled(int32_t team) {
    // The number is this entry's slot in the script table. TeamOk uses it for the log text and the
    // once-only flag, so it has to match the slot the function is bound to.
    if (!TeamOk(team, 38)) return 0;
    const AI_Team* t = AITeamOf(team);
    return t && t->AIControlled ? 1 : 0;
}
// Stricter than SlotIsTeamAIControlled: the team must be under AI control and also enabled, so a
// team whose AI is switched off answers 1 there and 0 here.
int32_t SlotIsTeamAIActive(int32_t team) {
    if (!TeamOk(team, 39)) return 0;
    const AI_Team* t = AITeamOf(team);
    return t && t->AIControlled && t->Enabled ? 1 : 0;
}
void SlotResetStrategyCycle() {
    if (AI* ai = GetGlobalAI()) ai->ResetStrategyCycle();
}
float SlotGetCommandPoints(int32_t team) {
    if (!TeamOk(team, 41)) return 0.0f;
    const CampaignState* c = CampaignOf(team);
    return c ? c->GetCommandPoints() : 0.0f;
}
float SlotGetTeamReserveValue(int32_t) { return 0.0f; }
void SlotAddCommandPoints(int32_t team, float amount) {
    // NaN is refused because one such addition would turn the team's total into NaN for good.
    // Negative amounts pass and lower the total.
    if (!TeamOk(team, 43) || std::isnan(amount)) return;
    if (CampaignState* c = CampaignOf(team)) c->AddCommandPoints(amount);
    // Team 0 has no statistics record.
    if (team >= 1) UpdateGameStat(GAMESTAT_GIVEN_POINTS, team - 1, amount);
}
void SlotReserved44(int32_t, int32_t) {}
float SlotGetCommandPointsInUse(int32_t team) {
    if (!TeamOk(team, 45)) return 0.0f;
    // Reads the figure held by the Team object, while SlotGetCommandPoints reads the campaign
    // state; the two come from different records.
    const Team* t = GetTeam(team);
    return t ? t->commandPointsInUse : 0.0f;
}

// ---- objects ----

PalPtr SlotSetDisableRender(uint32_t handle, int32_t on) {
    GameObject* o = LiveObject(handle);
    if (!o) return nullptr;
    // Only the low byte of a script's flag counts, here and in the other on/off slots: 1 switches
    // on, while 0x100 has a low byte of 0 and switches off.
    o->m_renderDisabled = (on & 0xff) ? 1 : 0;
    // The object itself goes back to the script as an opaque pointer, null when the handle names
    // nothing alive.
    return o;
}
int32_t SlotIsObjectOfKind(uint32_t handle, const char* odfName) {
    const GameObject* o = LiveObject(handle);
    uint32_t kind = 0;
    return o && KindOf(odfName, kind) && OfKind(*o, kind) ? 1 : 0;
}
int32_t SlotIsObjectVisibleTo(uint32_t handle, int32_t team) {
    if (!TeamOk(team, 48)) return 0;
    const GameObject* o = AnyObject(handle);
    // One bit per team: the shift binds tighter than the &, so team 3 tests the bit of value 8.
    // AnyObject is used, so a dying object can still be reported as visible.
    return o && (o->isVisible >> team & 1u) ? 1 : 0;
}
int32_t SlotHasObjectBeenSeenBy(uint32_t handle, int32_t team) {
    if (!TeamOk(team, 49)) return 0;
    // Same bit layout as isVisible, read from the separate seen mask.
    const GameObject* o = AnyObject(handle);
    return o && (o->seen >> team & 1u) ? 1 : 0;
}
int32_t SlotGetObjectControllingTeam(uint32_t handle) {
    // Answers 0 for a missing object, which is also a valid team number; a script that must tell
    // them apart has to ask SlotIsLiveObject as well.
    const GameObject* o = LiveObject(handle);
    return o ? o->GetControllingTeam() : 0;
}
int32_t SlotGetObjectPerceivedTeam(uint32_t handle) {
    const GameObject* o = LiveObject(handle);
    return o ? o->GetPerceivedTeam() : 0;
}

// Call sites: the wormhole slots set "m_ownerTeam", "m_deleteOnTransport"
// and "m_expireOnClose" of a live wormhole and queue a live craft in one
// (space terrain: wormholes). No object is a wormhole yet, so a handle
// never names one and they do nothing.
void SlotSetWormholeOwnerTeam(uint32_t, int32_t team) { (void)TeamOk(team, 52, true); }
void SlotSendThroughWormhole(uint32_t, uint32_t) {}
void SlotSetWormholeDeleteOnTransport(uint32_t, int32_t) {}
void SlotSetWormholeExpireOnClose(uint32_t, int32_t) {}

void SlotSetTeamUseWormholes(int32_t team, int32_t on) {
    if (!TeamOk(team, 54)) return;
    if (AI_Team* t = AITeamOf(team)) t->UseWormholes = (on & 0xff) != 0;
}
int32_t SlotGetAllyShipAttacks(int32_t team, int32_t other) {
    // Both numbers are checked: the first picks the Team, the second is used directly as an array
    // index.
    if (!TeamOk(team, 57) || !TeamOk(other, 57)) return 0;
    const Team* t = GetTeam(team);
    return t ? t->allyShipAttacks[other] : 0;
}
int32_t SlotGetAllyStationAttacks(int32_t team, int32_t other) {
    if (!TeamOk(team, 58) || !TeamOk(other, 58)) return 0;
    const Team* t = GetTeam(team);
    return t ? t->allyStationAttacks[other] : 0;
}
int32_t SlotIsObjectOfRace(uint32_t handle, const char* raceName) {
    const GameObject* o = LiveObject(handle);
    // The race pointer may be null and is tested before its name is read. Case does not matter in
    // this comparison.
    return o && raceName && o->m_race && strcasecmp(o->m_race->name, raceName) == 0 ? 1 : 0;
}

// ---- counting ----

ScriptObjectFilter Filter(int32_t team, const char* odfName) {
    ScriptObjectFilter f;
    f.team = team;
    // A missing odf name leaves kindGiven false, and the filter then accepts every kind. Fields
    // not set here keep the defaults of ScriptObjectFilter.
    f.kindGiven = KindOf(odfName, f.kind);
    return f;
}

int32_t SlotCountTeamObjects(int32_t team, const char* odfName) {
    if (!TeamOk(team, 60, true)) return 0;
    return ScriptCountObjects(Filter(team, odfName));
}

// Shared by the starbase and heavy-ship slots. The owner counts, not the controlling or perceived
// team, and dying, dead and derelict crafts are left out before the test runs.
int32_t CountTeamCrafts(int32_t team, bool (*test)(const Craft&)) {
    int32_t n = 0;
    for (const Craft* c : Craft::GetCraftList())
        if (!c->IsDying() && !c->IsDead() && !c->IsDerelict() && c->GetTeam() == team && test(*c)) ++n;
    return n;
}
bool Starbase(const Craft& c) { return c.GetCraftClass().m_isStarbase; }
// Artillery, battleship and cruiser classes count as heavy; other classes do not, starbases
// included unless they carry one of these three.
bool Heavy(const Craft& c) {
    const int32_t k = c.GetCraftClass().m_shipClass;
    return k == SHIPCLASS_ARTILLERY || k == SHIPCLASS_BATTLESHIP || k == SHIPCLASS_CRUISER;
}
int32_t SlotCountTeamStarbases(int32_t team) {
    return TeamOk(team, 62) ? CountTeamCrafts(team, &Starbase) : 0;
}
int32_t SlotHasNoStarbase(int32_t team) {
    // A bad team answers 0 and not 1, so a defeat condition built on this slot does not fire
    // because of a wrong team number.
    return TeamOk(team, 61) && CountTeamCrafts(team, &Starbase) == 0 ? 1 : 0;
}
int32_t SlotCountTeamHeavyShips(int32_t team) { return TeamOk(team, 64) ? CountTeamCrafts(team, &Heavy) : 0; }
int32_t SlotHasNoHeavyShips(int32_t team) {
    return TeamOk(team, 63) && CountTeamCrafts(team, &Heavy) == 0 ? 1 : 0;
}

int32_t SlotCountTeamObjectsVisibleTo(int32_t visibilityTeam, int32_t team, int32_t perceived,
                                      const char* odf) {
    if (!TeamOk(team, 65, true)) return 0;
    ScriptObjectFilter f = Filter(team, odf);
    // This number is not checked by TeamOk. ScriptFilterPasses handles it: negative means no
    // visibility condition, and above 31 nothing passes.
    f.visibilityTeam = visibilityTeam;
    f.perceived = (perceived & 0xff) != 0;
    return ScriptCountObjects(f);
}
int32_t SlotCountObjectsNearObject(uint32_t handle, float radius, int32_t team, const char* odf) {
    if (!TeamOk(team, 66, true)) return 0;
    const GameObject* o = LiveObject(handle);
    if (!o) return 0;
    // The filter keeps only a pointer to the centre, so this local copy has to outlive the
    // ScriptCountObjects call below.
    const Vector3 centre = o->GetPosition();
    ScriptObjectFilter f = Filter(team, odf);
    f.centre = &centre;
    f.radius = radius;
    // The centre object is not excluded: at distance 0 it counts itself whenever it fits the team
    // and kind. A script that wants only the neighbours must allow for that.
    return ScriptCountObjects(f);
}
// Common body of slots 67 and 68. The slot number is passed along so that a bad team is logged
// under the name of the slot the script really called.
int32_t NearPathPoint(int32_t slot, int32_t visibilityTeam, const char* path, float radius, int32_t team,
                      int32_t perceived, const char* odf, int32_t index) {
    if (!TeamOk(team, slot, true)) return 0;
    Vector3 centre;
    if (!PathPoint(path, index, centre)) return 0;
    ScriptObjectFilter f = Filter(team, odf);
    f.centre = &centre;
    f.radius = radius;
    f.visibilityTeam = visibilityTeam;
    f.perceived = (perceived & 0xff) != 0;
    return ScriptCountObjects(f);
}
int32_t SlotCountObjectsNearPathPoint(const char* path, float radius, int32_t team, const char* odf,
                                      int32_t index) {
    // The plain form passes -1 for visibility and 0 for perceived, which turns both conditions
    // off.
    return NearPathPoint(67, -1, path, radius, team, 0, odf, index);
}
int32_t SlotCountObjectsNearPathPointEx(int32_t visibilityTeam, const char* path, float radius, int32_t team,
                                        int32_t perceived, const char* odf, int32_t index) {
    return NearPathPoint(68, visibilityTeam, path, radius, team, perceived, odf, index);
}
int32_t SlotCountObjectsNearObjectEx(uint32_t handle, float radius, int32_t team, int32_t perceived,
                                     const char* odf) {
    if (!TeamOk(team, 69, true)) return 0;
    const GameObject* o = LiveObject(handle);
    if (!o) return 0;
    const Vector3 centre = o->GetPosition();
    ScriptObjectFilter f = Filter(team, odf);
    f.centre = &centre;
    f.radius = radius;
    // Visibility is judged from the centre object's own team, so only objects that this team can
    // see are counted.
    f.visibilityTeam = o->GetTeam();
    f.perceived = (perceived & 0xff) != 0;
    return ScriptCountObjects(f);
}

// ---- nearest ----

uint32_t Nearest(int32_t slot, const Vector3& point, float radius, int32_t team, const char* odf,
                 int32_t visibilityTeam, int32_t perceived, uint32_t excluded, int32_t commandKind) {
    if (!TeamOk(team, slot, true)) return 0;
    ScriptObjectFilter f = Filter(team, odf);
    f.radius = radius;
    f.visibilityTeam = visibilityTeam;
    f.perceived = (perceived & 0xff) != 0;
    f.excluded = excluded;
    f.commandKind = commandKind;
    return ScriptFindNearest(point, f);
}
uint32_t SlotFindNearestObject(PalPtr point, float radius, int32_t team, const char* odf,
                               int32_t visibilityTeam, int32_t perceived, uint32_t excluded,
                               int32_t commandKind) {
    if (!point) return 0;
    const PalVector3& p = *static_cast<const PalVector3*>(point);
    return Nearest(70, Vector3(p.x, p.y, p.z), radius, team, odf, visibilityTeam, perceived, excluded,
                   commandKind);
}
uint32_t SlotFindNearestToObject(uint32_t handle, float radius, int32_t team, const char* odf,
                                 int32_t visibilityTeam, int32_t perceived) {
    const GameObject* o = LiveObject(handle);
    // The object's own handle is passed as the excluded one; otherwise it would be its own nearest
    // match at distance 0. The final 0 means any command.
    return o ? Nearest(71, o->GetPosition(), radius, team, odf, visibilityTeam, perceived, handle, 0) : 0;
}
uint32_t SlotFindNearestToObjectDoing(uint32_t handle, int32_t commandKind, float radius, int32_t team,
                                      const char* odf, int32_t visibilityTeam, int32_t perceived) {
    const GameObject* o = LiveObject(handle);
    // Like the slot above, but only crafts whose primary command equals commandKind qualify. A
    // commandKind of 0 drops that condition.
    return o ? Nearest(72, o->GetPosition(), radius, team, odf, visibilityTeam, perceived, handle,
                       commandKind)
             : 0;
}
uint32_t SlotFindNearestToPath(const char* path, float radius, int32_t team, const char* odf,
                               int32_t visibilityTeam, int32_t perceived) {
    Vector3 first;
    // Only the first point of the path is used, however long the path is.
    if (!PathPoint(path, 0, first)) return 0;
    return Nearest(73, first, radius, team, odf, visibilityTeam, perceived, 0, 0);
}

// ---- the path box ----

int32_t PathBox(int32_t slot, const char* path, int32_t team, const char* odf, int32_t a, int32_t b,
                bool except) {
    if (!TeamOk(team, slot, true)) return 0;
    Vector3 pa, pb;
    // Both corners must exist. An index past the end gives 0 and is not clamped, as a clamped
    // corner would silently give a different box.
    if (!PathPoint(path, a, pa) || !PathPoint(path, b, pb)) return 0;
    uint32_t kind = 0;
    const bool kindGiven = KindOf(odf, kind);
    // The other kinds need a kind to be other than.
    if (except && !kindGiven) return 0;
    // The two points may be any pair of opposite corners, so each axis is sorted first: corners at
    // x 40 and x -10 give x0 = -10 and x1 = 40. Height is ignored, which makes the box a column of
    // unlimited y.
    const double x0 = std::min(pa.x, pb.x), x1 = std::max(pa.x, pb.x);
    const double z0 = std::min(pa.z, pb.z), z1 = std::max(pa.z, pb.z);
    int32_t n = 0;
    for (const GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        // The same exclusions as in ScriptFilterPasses, repeated because a box does not fit that
        // filter's centre and radius.
        if (o->IsDying() || o->IsDead() || o->IsOutsideLockstep() || IsDerelictCraft(*o)) continue;
        if (team >= 0 && o->GetTeam() != team) continue;
        // One comparison serves both slots. With except false, an object of another kind is
        // skipped (false == false); with except true, an object of the named kind is skipped (true
        // == true).
        if (kindGiven && OfKind(*o, kind) == except) continue;
        const Vector3& p = o->GetPosition();
        // Objects exactly on an edge are counted.
        if (p.x < x0 || p.x > x1 || p.z < z0 || p.z > z1) continue;
        ++n;
    }
    return n;
}
int32_t SlotCountObjectsInPathBox(const char* path, int32_t team, const char* odf, int32_t a, int32_t b) {
    return PathBox(74, path, team, odf, a, b, false);
}
int32_t SlotCountObjectsInPathBoxExcept(const char* path, int32_t team, const char* odf, int32_t a,
                                        int32_t b) {
    return PathBox(75, path, team, odf, a, b, true);
}

// ---- distances ----

float SlotGetPathPointDistance(const char* path1, int32_t index1, const char* path2, int32_t index2) {
    Vector3 a, b;
    // The huge answer makes a script's "closer than" test fail when a path is missing, where 0
    // would make it succeed.
    if (!ClampedPathPoint(path1, index1, a) || !ClampedPathPoint(path2, index2, b)) return kNoDistance;
    return Distance(a, b);
}
float SlotGetObjectPathPointDistance(uint32_t* handle, const char* path, int32_t index) {
    // The handle arrives by pointer here, so the pointer is tested before the handle it points to.
    const GameObject* o = handle ? LiveObject(*handle) : nullptr;
    Vector3 p;
    if (!o || !ClampedPathPoint(path, index, p)) return kNoDistance;
    return Distance(o->GetPosition(), p);
}
float SlotGetObjectDistance(uint32_t* first, uint32_t* second) {
    const GameObject* a = first ? LiveObject(*first) : nullptr;
    const GameObject* b = second ? LiveObject(*second) : nullptr;
    if (!a || !b) return kNoDistance;
    return Distance(a->GetPosition(), b->GetPosition());
}

// ---- object states ----

int32_t SlotIsGameObject(uint32_t handle) { return AnyObject(handle) ? 1 : 0; }
int32_t SlotIsNotGameObject(uint32_t handle) { return AnyObject(handle) ? 0 : 1; }
int32_t SlotIsLiveObject(uint32_t handle) { return LiveObject(handle) ? 1 : 0; }
// True only while the object still resolves and is dying. Once its handle names nothing, the
// answer is 0 again, and SlotIsNotGameObject is the one that answers 1.
int32_t SlotIsDestroyedObject(uint32_t handle) {
    const GameObject* o = AnyObject(handle);
    return o && o->IsDying() ? 1 : 0;
}
int32_t SlotIsDerelict(uint32_t handle) {
    const Craft* c = LiveCraft(handle);
    // A handle that names no live craft counts as derelict, so 1 means "not usable as a craft" and
    // not strictly "adrift".
    return !c || c->IsDerelict() ? 1 : 0;
}
int32_t SlotIsNotActiveForTeam(uint32_t handle, int32_t team) {
    // Controlled by the team, alive and not derelict. As SlotIsDerelict answers 1 for anything
    // that is no craft, such an object is never active for any team.
    const bool active =
        SlotIsLiveObject(handle) && !SlotIsDerelict(handle) && SlotGetObjectControllingTeam(handle) == team;
    return active ? 0 : 1;
}
float SlotGetCrew(uint32_t handle) {
    const Craft* c = LiveCraft(handle);
    // -1 marks "no craft", because 0 is a real crew count.
    return c ? c->GetCrew() : -1.0f;
}
// The argument is ignored: the era belongs to the whole session and is read from its game setup.
int32_t SlotGetEra(int32_t) {
    const Transport* t = Transport::GetSessionTransport();
    const GameSetup* setup = t ? t->GetGameSetup() : nullptr;
    return setup ? setup->GetEra() : 0;
}
void SlotSetForeVexonCount(uint32_t handle, int32_t count) {
    // -1 is a request and not a count: it restores the number given by the weapon class. Anything
    // lower is ignored, and other counts are set as given, without an upper limit.
    if (count < -1) return;
    Craft* c = LiveCraft(handle);
    auto* weapons = c ? static_cast<WeaponSystem*>(c->GetSystem(SYSTEM_WEAPONS)) : nullptr;
    if (!weapons) return;
    weapons->SetForeVexonCount(float(count == -1 ? weapons->GetWeaponClass().m_foreTorpedoes : count));
}

// ---- ship systems ----

ShipSystem* SystemOf(uint32_t handle, int32_t index) {
    Craft* c = LiveCraft(handle);
    return c ? c->GetSystem(index) : nullptr;
}

// The negative answers are codes: -2 no system or no live craft, -1 the system is destroyed. 0
// means it is there but not working, and anything above is a fraction. The order matters, since a
// destroyed system must be reported as -1 before the disabled test can answer 0.
float SystemState(uint32_t handle, int32_t index, bool shieldPoints) {
    const ShipSystem* s = SystemOf(handle, index);
    if (!s) return -2.0f;
    if (s->m_health <= 0.0f) return -1.0f;
    if (s->IsDisabled()) return 0.0f;
    // The cast relies on the slot SYSTEM_SHIELDS holding a ShieldSystem.
    if (index == SYSTEM_SHIELDS) {
        const auto& shields = static_cast<const ShieldSystem&>(*s);
        // Knocked out: down until the points recharge from below 0.
        if (shields.m_shieldsDown || shields.m_shieldHitPoints < 0.0f) return 0.0f;
        // Two figures share this path: with shieldPoints the charge of the shields, without it the
        // health of the generator. A charge of 50 out of 200 gives 0.25 whatever the generator's
        // health. A maximum of 0 answers 0 and avoids the division.
        if (shieldPoints)
            return shields.m_maxShieldHitPoints > 0.0f
                       ? shields.m_shieldHitPoints / shields.m_maxShieldHitPoints
                       : 0.0f;
    }
    return s->GetHealthFraction();
}
float SlotGetWeaponsState(uint32_t h) { return SystemState(h, SYSTEM_WEAPONS, false); }
float SlotGetSensorsState(uint32_t h) { return SystemState(h, SYSTEM_SENSORS, false); }
float SlotGetEnginesState(uint32_t h) { return SystemState(h, SYSTEM_ENGINES, false); }
float SlotGetShieldSystemState(uint32_t h) { return SystemState(h, SYSTEM_SHIELDS, false); }
float SlotGetShieldFraction(uint32_t h) { return SystemState(h, SYSTEM_SHIELDS, true); }
float SlotGetShieldFractionAlt(uint32_t h, int32_t) { return SlotGetShieldFraction(h); }
float SlotGetHullFraction(uint32_t h) {
    const Craft* c = LiveCraft(h);
    return c ? c->GetHullFraction() : 0.0f;
}

// Raw health points, unlike SystemState: a missing system and one at zero health both read 0, so
// the codes -2 and -1 do not occur here.
float Health(uint32_t handle, int32_t index) {
    const ShipSystem* s = SystemOf(handle, index);
    return s ? s->m_health : 0.0f;
}
float SlotGetWeaponsHealth(uint32_t h) { return Health(h, SYSTEM_WEAPONS); }
float SlotGetSensorsHealth(uint32_t h) { return Health(h, SYSTEM_SENSORS); }
float SlotGetEnginesHealth(uint32_t h) { return Health(h, SYSTEM_ENGINES); }
float SlotGetShieldSystemHealth(uint32_t h) { return Health(h, SYSTEM_SHIELDS); }
float SlotGetHullHealth(uint32_t h) { return Health(h, SYSTEM_HULL); }
float SlotGetMaxShieldPoints(uint32_t h) {
    const ShipSystem* s = SystemOf(h, SYSTEM_SHIELDS);
    return s ? static_cast<const ShieldSystem*>(s)->m_maxShieldHitPoints : 0.0f;
}
float SlotGetMaxShieldPointsAlt(uint32_t h, int32_t) { return SlotGetMaxShieldPoints(h); }

// Damage down to, or repair up to, the fraction of the maximum (of the
// parts left, for a system that breaks off parts).
void SetHealthFraction(uint32_t handle, int32_t index, float fraction) {
    if (!ValidFraction(fraction)) return;
    ShipSystem* s = SystemOf(handle, index);
    if (!s) return;
    // Out-of-range fractions are clamped, so 1.5 repairs to full and -1 takes the system down to
    // 0.
    float target = std::clamp(fraction, 0.0f, 1.0f) * s->m_maxHealth;
    const int32_t parts = s->GetClass().m_breakNodeCount;
    // Example: maximum 200 with 3 of 4 parts left caps the target at 200 * 3 / 4 = 150, so a
    // fraction of 0.9 (180) ends at 150. The float conversions keep 3 / 4 from becoming an integer
    // 0. The parts > 0 test guards the division.
    if (parts > 0) target = std::min(target, s->m_maxHealth * float(s->m_breakOffNodesLeft) / float(parts));
    // The change is passed on as a difference: health 150 with target 50 asks for 100 points of
    // damage, health 50 with target 150 for 100 points of repair. Equal values do nothing.
    if (s->m_health > target)
        s->ApplyDamage(s->m_health - target, false);
    else if (s->m_health < target)
        s->Repair(target - s->m_health);
}
void SlotSetEnginesHealthFraction(uint32_t h, float f) { SetHealthFraction(h, SYSTEM_ENGINES, f); }
void SlotSetSensorsHealthFraction(uint32_t h, float f) { SetHealthFraction(h, SYSTEM_SENSORS, f); }
void SlotSetWeaponsHealthFraction(uint32_t h, float f) { SetHealthFraction(h, SYSTEM_WEAPONS, f); }
void SlotSetShieldSystemHealthFraction(uint32_t h, float f) { SetHealthFraction(h, SYSTEM_SHIELDS, f); }
void SlotSetHullHealthFraction(uint32_t h, float f) { SetHealthFraction(h, SYSTEM_HULL, f); }

// Sets the charge of the shields; the health of the generator is left alone and belongs to
// SlotSetShieldSystemHealthFraction.
void SlotSetShieldFraction(uint32_t handle, float fraction) {
    if (!ValidFraction(fraction)) return;
    auto* s = static_cast<ShieldSystem*>(SystemOf(handle, SYSTEM_SHIELDS));
    if (!s) return;
    const float points = std::clamp(fraction, 0.0f, 1.0f) * s->m_maxShieldHitPoints;
    // Empty shields stay down and recharge from minus the disable time.
    s->m_shieldHitPoints = points > 0.0f ? points : -s->GetShieldClass().m_disableTime;
}
void SlotSetShieldFractionAlt(uint32_t h, float f, int32_t) { SlotSetShieldFraction(h, f); }

void PermanentDisable(uint32_t handle, int32_t index, int32_t on) {
    if (Craft* c = LiveCraft(handle)) c->SetSystemPermanentlyDisabled(index, (on & 0xff) != 0);
}
void SlotSetEnginesPermanentDisable(uint32_t h, int32_t on) { PermanentDisable(h, SYSTEM_ENGINES, on); }
void SlotSetSensorsPermanentDisable(uint32_t h, int32_t on) { PermanentDisable(h, SYSTEM_SENSORS, on); }
void SlotSetWeaponsPermanentDisable(uint32_t h, int32_t on) { PermanentDisable(h, SYSTEM_WEAPONS, on); }
void SlotSetShieldsPermanentDisable(uint32_t h, int32_t on) { PermanentDisable(h, SYSTEM_SHIELDS, on); }

// A craft that is already dying is left alone, since LiveCraft refuses it; repeating the call does
// not damage it again.
int32_t SlotDestroyCraft(uint32_t handle) {
    Craft* c = LiveCraft(handle);
    if (!c) return 0;
    // Through the craft's own damage, so it is destroyed the normal way.
    DamageInfo damage;
    damage.m_amount = 100000.0f;
    damage.m_system = 0;
    damage.m_aimMode = 1;
    c->TakeDamage(damage, nullptr, 0);
    return 0;
}

// ---- the craft cursor ----

// The cursor names its craft by handle, so a craft that dies leaves no
// dangling pointer: the next step goes on from the place it had.
struct CraftCursor {
    uint32_t handle = 0;
    // The place the craft had in the list when it was handed out; used first as a shortcut, and as
    // the fallback when the craft is gone.
    size_t index = 0;
    // Starts true, so SlotGetNextCraft answers 0 until SlotGetFirstCraft has begun a walk.
    bool atEnd = true;
};
// A single cursor serves all callers. Each SlotGetFirstCraft starts it anew, so one walk should be
// finished before another begins.
CraftCursor s_cursor;

// Moves the cursor and returns the handle found there. Past the end of the list it resets the
// cursor, which ends the walk: further calls for the next craft give 0 until a new start. The list
// is not filtered, so dying crafts can turn up.
uint32_t CursorAt(size_t index) {
    const std::vector<Craft*>& list = Craft::GetCraftList();
    if (index >= list.size()) {
        s_cursor = CraftCursor{};
        return 0;
    }
    s_cursor.index = index;
    s_cursor.handle = list[index]->GetHandle();
    s_cursor.atEnd = false;
    return s_cursor.handle;
}
uint32_t SlotGetFirstCraft() { return CursorAt(0); }
uint32_t SlotGetNextCraft() {
    if (s_cursor.atEnd) return 0;
    const std::vector<Craft*>& list = Craft::GetCraftList();
    // The common case: the list has not changed and the craft is still at its old index, so no
    // search is needed.
    if (s_cursor.index < list.size() && list[s_cursor.index]->GetHandle() == s_cursor.handle)
        return CursorAt(s_cursor.index + 1);
    // The craft may have moved because an earlier one was removed. With A, B, C and the cursor on
    // B (index 1), losing A puts B at 0, and the walk goes on with C at 1. If B itself is lost, C
    // now stands at index 1 and is returned by the fallback below.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->GetHandle() == s_cursor.handle) return CursorAt(i + 1);
    // Its craft left the list: the one that took its place is next.
    return CursorAt(s_cursor.index);
}

// ---- fleets and flags ----

uint32_t SlotGetTeamFleetMember(int32_t team, int32_t index) {
    // The index is checked for a negative value before it is converted to size_t, where -1 would
    // become a huge number.
    if (!TeamOk(team, 118) || index < 0) return 0;
    const Team* t = GetTeam(team);
    if (!t || size_t(index) >= t->GetCraftList().size()) return 0;
    const uint32_t handle = t->GetCraftList()[size_t(index)];
    // The team list holds handles, which may outlive their objects, so each is looked up before it
    // is returned. AnyObject lets a dying member through.
    const GameObject* o = AnyObject(handle);
    return o && o->IsCraft() ? handle : 0;
}

// Null both for an unknown flag and for a flag that nobody holds; the four slots below do not tell
// the two apart.
GameObject* FlagHolder(int32_t flagId) {
    const SpecialFlag* flag = SpecialFlag::Find(uint32_t(flagId));
    return flag ? flag->GetHolder() : nullptr;
}
uint32_t SlotGetFlagHolder(int32_t flagId) {
    const GameObject* o = FlagHolder(flagId);
    return o ? o->GetHandle() : 0;
}
int32_t SlotGetFlagHolderTeam(int32_t flagId) {
    const GameObject* o = FlagHolder(flagId);
    // -1 means no holder, as 0 is a valid team.
    return o ? o->GetTeam() : -1;
}
int32_t SlotGetFlagHolderPerceivedTeam(int32_t flagId) {
    const GameObject* o = FlagHolder(flagId);
    return o ? o->GetPerceivedTeam() : -1;
}
int32_t SlotIsFlagHolderOfRace(int32_t flagId, const char* raceName) {
    const GameObject* o = FlagHolder(flagId);
    // This comparison is case-sensitive, unlike the one in SlotIsObjectOfRace, so the script must
    // spell the race name exactly.
    return o && raceName && o->m_race && std::strcmp(o->m_race->name, raceName) == 0 ? 1 : 0;
}

// ---- relations ----

const Team* Pair(int32_t slot, int32_t team, int32_t other) {
    if (!TeamOk(team, slot) || !TeamOk(other, slot)) return nullptr;
    return GetTeam(team);
}
int32_t SlotIsTeamAllyOf(int32_t a, int32_t b) {
    const Team* t = Pair(123, a, b);
    return t && t->IsAllyOf(b) ? 1 : 0;
}
int32_t SlotIsTeamNeutralTo(int32_t a, int32_t b) {
    const Team* t = Pair(124, a, b);
    return t && t->IsNeutralTo(b) ? 1 : 0;
}
int32_t SlotIsTeamEnemyOf(int32_t a, int32_t b) {
    const Team* t = Pair(125, a, b);
    return t && t->IsEnemyOf(b) ? 1 : 0;
}
int32_t SlotIsMutualAlly(int32_t a, int32_t b) {
    const Team* t = Pair(126, a, b);
    return t && t->IsMutualAlly(b) ? 1 : 0;
}
int32_t SlotIsMutualNeutral(int32_t a, int32_t b) {
    const Team* t = Pair(127, a, b);
    return t && t->IsMutualNeutral(b) ? 1 : 0;
}
int32_t SlotIsMutualEnemy(int32_t a, int32_t b) {
    const Team* t = Pair(128, a, b);
    return t && t->IsMutualEnemy(b) ? 1 : 0;
}

// ---- AI team switches ----

int32_t SlotSetTeamAIP(int32_t team, const char* profile) {
    // The answer 1 says that the profile name was handed to the AI team; 0 means a bad team, no
    // name or no AI.
    if (!TeamOk(team, 129) || !profile) return 0;
    AI_Team* t = AITeamOf(team);
    if (!t) return 0;
    t->SetAIP(profile);
    return 1;
}
void SlotSetTeamAIControlled(int32_t* team, int32_t* on) {
    // Both arguments come by pointer in this slot, and both are tested before the team is read.
    if (!team || !on || !TeamOk(*team, 130)) return;
    if (AI_Team* t = AITeamOf(*team)) t->AIControlled = (*on & 0xff) != 0;
}
int32_t SlotEnableTeamAI(int32_t team) {
    AI* ai = GetGlobalAI();
    // TeamOk stands first so that a bad team is logged even when there is no AI. With either
    // missing the answer is 0.
    return TeamOk(team, 131) && ai ? ai->EnableTeamAI(team) : 0;
}
int32_t SlotDisableTeamAI(int32_t team) {
    AI* ai = GetGlobalAI();
    return TeamOk(team, 132) && ai ? ai->DisableTeamAI(team) : 0;
}
void SlotEnableAllTeamAI() {
    if (AI* ai = GetGlobalAI()) ai->EnableAllTeamAI();
}
void SlotDisableAllTeamAI() {
    if (AI* ai = GetGlobalAI()) ai->DisableAllTeamAI();
}

}  // namespace

// Built on the first call and then kept until the program ends, so the reference and the pointer
// given to scripts stay valid. The value is not reset here between missions.
hot_int& GetCineractiveCancelVariable() {
    static hot_int s_cancel(0);
    return s_cancel;
}
hot_int& GetCineractiveDoneVariable() {
    static hot_int s_done(0);
    return s_done;
}

// The shared test behind counting and nearest searches. All conditions must hold, and a negative
// team, radius or visibility team switches its condition off. distanceSquared is filled only when
// a centre and a radius of at least 0 are given; otherwise it stays 0 and must not be read as a
// distance.
bool ScriptFilterPasses(const GameObject& o, const ScriptObjectFilter& f, double& distanceSquared) {
    distanceSquared = 0.0;
    // Objects outside the lockstep exist on one machine only.
    if (o.IsDying() || o.IsDead() || o.IsOutsideLockstep()) return false;
    // Skipped for -1, the "any team" value that TeamOk lets through.
    if (f.team >= 0) {
        if (f.perceived && o.GetPerceivedTeam() != f.team) return false;
        if (o.GetTeam() != f.team) return false;
    }
    if (f.kindGiven && !OfKind(o, f.kind)) return false;
    if (f.centre && f.radius >= 0.0f) {
        // Squares are compared, which saves a square root per object, and the product is formed in
        // double so that a large float radius does not overflow. An object exactly at the radius
        // passes.
        distanceSquared = (o.GetPosition() - *f.centre).LengthSquared();
        if (distanceSquared > double(f.radius) * double(f.radius)) return false;
    }
    // The limit of 31 guards the shift: moving a 32-bit mask by 32 or more is undefined behaviour.
    // Script callers do not check this number themselves.
    if (f.visibilityTeam >= 0 && (f.visibilityTeam > 31 || !(o.isVisible >> f.visibilityTeam & 1u)))
        return false;
    // Derelicts are dropped whatever the other conditions say, so no count or search built on this
    // filter reports one.
    return !IsDerelictCraft(o);
}

int32_t ScriptCountObjects(const ScriptObjectFilter& f) {
    int32_t n = 0;
    double d2 = 0.0;
    for (const GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
        if (ScriptFilterPasses(*o, f, d2)) ++n;
    return n;
}

uint32_t ScriptFindNearest(const Vector3& point, const ScriptObjectFilter& filter) {
    ScriptObjectFilter f = filter;
    // With no centre the filter skips its own radius test. The radius is applied here instead, as
    // the starting value of best, measured from the given point.
    f.centre = nullptr;
    double best = f.radius >= 0.0f ? double(f.radius) * double(f.radius) : kUnlimited;
    uint32_t found = 0;
    double unused = 0.0;
    for (const GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        // The second half lets 0 mean "exclude nothing".
        if (o->GetHandle() == f.excluded && f.excluded != 0) continue;
        if (!ScriptFilterPasses(*o, f, unused)) continue;
        // The command test needs a craft with a process; other objects drop out as soon as a
        // command is asked for. It comes after the cheaper filter.
        if (f.commandKind != 0) {
            const CraftProcess* p = o->IsCraft() ? GetCraftProcessOf(o) : nullptr;
            if (!p || p->PrimaryCommand != f.commandKind) continue;
        }
        const double d2 = (o->GetPosition() - point).LengthSquared();
        // The limit shrinks with each hit: radius 10 starts at 100, and a hit at distance 6 lowers
        // it to 36. Because of <=, an object exactly at the radius is found, and of two at the
        // same distance the later one in the object list wins.
        if (d2 <= best) {
            best = d2;
            found = o->GetHandle();
        }
    }
    return found;
}

// Ends any walk in progress, so a handle and index from the old craft list are not carried on into
// a new one.
void ResetScriptInterface() { s_cursor = CraftCursor{}; }

// Only the entries named here are written; the others keep what the table held before. Each
// function must go to the slot whose number it passes to TeamOk, or log lines name the wrong call.
void BindScriptInterfaceSlots(PalScriptTable& t) {
    t.GetCineractiveCancelVar = &SlotCineractiveCancel;
    t.GetCineractiveDoneVar = &SlotCineractiveDone;
    // Teams 1 to 8 have these variables in the table; team 0 gets none, although TeamOk accepts it
    // elsewhere.
    t.GetTeamHolderCountVar1 = &HolderVar<1>;
    t.GetTeamHolderCountVar2 = &HolderVar<2>;
    t.GetTeamHolderCountVar3 = &HolderVar<3>;
    t.GetTeamHolderCountVar4 = &HolderVar<4>;
    t.GetTeamHolderCountVar5 = &HolderVar<5>;
    t.GetTeamHolderCountVar6 = &HolderVar<6>;
    t.GetTeamHolderCountVar7 = &HolderVar<7>;
    t.GetTeamHolderCountVar8 = &HolderVar<8>;
    t.GetTeamStrengthVar1 = &StrengthVar<1>;
    t.GetTeamStrengthVar2 = &StrengthVar<2>;
    t.GetTeamStrengthVar3 = &StrengthVar<3>;
    t.GetTeamStrengthVar4 = &StrengthVar<4>;
    t.GetTeamStrengthVar5 = &StrengthVar<5>;
    t.GetTeamStrengthVar6 = &StrengthVar<6>;
    t.GetTeamStrengthVar7 = &StrengthVar<7>;
    t.GetTeamStrengthVar8 = &StrengthVar<8>;
    t.GetTeamWarpVar1 = &WarpVar<1>;
    t.GetTeamWarpVar2 = &WarpVar<2>;
    t.GetTeamWarpVar3 = &WarpVar<3>;
    t.GetTeamWarpVar4 = &WarpVar<4>;
    t.GetTeamWarpVar5 = &WarpVar<5>;
    t.GetTeamWarpVar6 = &WarpVar<6>;
    t.GetTeamWarpVar7 = &WarpVar<7>;
    t.GetTeamWarpVar8 = &WarpVar<8>;
    t.GetSelectionCountVar = &SlotSelectionCount;
    t.GetGameTime = &SlotGameTime;
    t.IsTeamAIControlled = &SlotIsTeamAIControlled;
    t.IsTeamAIActive = &SlotIsTeamAIActive;
    t.ResetStrategyCycle = &SlotResetStrategyCycle;
    t.GetCommandPoints = &SlotGetCommandPoints;
    t.GetTeamReserveValue = &SlotGetTeamReserveValue;
    t.AddCommandPoints = &SlotAddCommandPoints;
    t.Reserved44 = &SlotReserved44;
    t.GetCommandPointsInUse = &SlotGetCommandPointsInUse;

    t.SetDisableRender = &SlotSetDisableRender;
    t.IsObjectOfKind = &SlotIsObjectOfKind;
    t.IsObjectVisibleTo = &SlotIsObjectVisibleTo;
    t.HasObjectBeenSeenBy = &SlotHasObjectBeenSeenBy;
    t.GetObjectControllingTeam = &SlotGetObjectControllingTeam;
    t.GetObjectPerceivedTeam = &SlotGetObjectPerceivedTeam;
    t.SetWormholeOwnerTeam = &SlotSetWormholeOwnerTeam;
    t.SendThroughWormhole = &SlotSendThroughWormhole;
    t.SetTeamUseWormholes = &SlotSetTeamUseWormholes;
    t.SetWormholeDeleteOnTransport = &SlotSetWormholeDeleteOnTransport;
    t.SetWormholeExpireOnClose = &SlotSetWormholeExpireOnClose;
    t.GetAllyShipAttacks = &SlotGetAllyShipAttacks;
    t.GetAllyStationAttacks = &SlotGetAllyStationAttacks;
    t.IsObjectOfRace = &SlotIsObjectOfRace;
    t.CountTeamObjects = &SlotCountTeamObjects;
    t.HasNoStarbase = &SlotHasNoStarbase;
    t.CountTeamStarbases = &SlotCountTeamStarbases;
    t.HasNoHeavyShips = &SlotHasNoHeavyShips;
    t.CountTeamHeavyShips = &SlotCountTeamHeavyShips;
    t.CountTeamObjectsVisibleTo = &SlotCountTeamObjectsVisibleTo;
    t.CountObjectsNearObject = &SlotCountObjectsNearObject;
    t.CountObjectsNearPathPoint = &SlotCountObjectsNearPathPoint;
    t.CountObjectsNearPathPointEx = &SlotCountObjectsNearPathPointEx;
    t.CountObjectsNearObjectEx = &SlotCountObjectsNearObjectEx;
    t.FindNearestObject = &SlotFindNearestObject;
    t.FindNearestToObject = &SlotFindNearestToObject;
    t.FindNearestToObjectDoing = &SlotFindNearestToObjectDoing;
    t.FindNearestToPath = &SlotFindNearestToPath;
    t.CountObjectsInPathBox = &SlotCountObjectsInPathBox;
    t.CountObjectsInPathBoxExcept = &SlotCountObjectsInPathBoxExcept;
    t.GetPathPointDistance = &SlotGetPathPointDistance;
    t.GetObjectPathPointDistance = &SlotGetObjectPathPointDistance;
    t.GetObjectDistance = &SlotGetObjectDistance;
    t.IsGameObject = &SlotIsGameObject;
    t.IsNotGameObject = &SlotIsNotGameObject;
    t.IsLiveObject = &SlotIsLiveObject;
    t.IsDestroyedObject = &SlotIsDestroyedObject;
    t.IsDerelict = &SlotIsDerelict;
    t.IsNotActiveForTeam = &SlotIsNotActiveForTeam;
    t.GetCrew = &SlotGetCrew;
    t.GetEra = &SlotGetEra;
    t.SetForeVexonCount = &SlotSetForeVexonCount;
    // Call sites: slot 88 (HasLineOfSightEffect) asks the craft's special
    // object effects for the line-of-sight kind (special weapons), slot 89
    // (GetSensorArrayWormholeExit) the wormhole generator's open wormhole
    // (special weapons, wormholes); they stay on the not-built entry.
    t.GetWeaponsState = &SlotGetWeaponsState;
    t.GetSensorsState = &SlotGetSensorsState;
    t.GetEnginesState = &SlotGetEnginesState;
    t.GetShieldSystemState = &SlotGetShieldSystemState;
    t.GetHullFraction = &SlotGetHullFraction;
    t.GetShieldFractionAlt = &SlotGetShieldFractionAlt;
    t.GetShieldFraction = &SlotGetShieldFraction;
    t.GetWeaponsHealth = &SlotGetWeaponsHealth;
    t.GetSensorsHealth = &SlotGetSensorsHealth;
    t.GetEnginesHealth = &SlotGetEnginesHealth;
    t.GetShieldSystemHealth = &SlotGetShieldSystemHealth;
    t.GetHullHealth = &SlotGetHullHealth;
    t.GetMaxShieldPointsAlt = &SlotGetMaxShieldPointsAlt;
    t.GetMaxShieldPoints = &SlotGetMaxShieldPoints;
    t.SetEnginesHealthFraction = &SlotSetEnginesHealthFraction;
    t.SetSensorsHealthFraction = &SlotSetSensorsHealthFraction;
    t.SetWeaponsHealthFraction = &SlotSetWeaponsHealthFraction;
    t.SetShieldSystemHealthFraction = &SlotSetShieldSystemHealthFraction;
    t.SetHullHealthFraction = &SlotSetHullHealthFraction;
    t.SetShieldFractionAlt = &SlotSetShieldFractionAlt;
    t.SetShieldFraction = &SlotSetShieldFraction;
    t.SetEnginesPermanentDisable = &SlotSetEnginesPermanentDisable;
    t.SetSensorsPermanentDisable = &SlotSetSensorsPermanentDisable;
    t.SetWeaponsPermanentDisable = &SlotSetWeaponsPermanentDisable;
    t.SetShieldsPermanentDisable = &SlotSetShieldsPermanentDisable;
    t.DestroyCraft = &SlotDestroyCraft;
    t.GetFirstCraft = &SlotGetFirstCraft;
    t.GetNextCraft = &SlotGetNextCraft;
    t.GetTeamFleetMember = &SlotGetTeamFleetMember;
    t.GetFlagHolder = &SlotGetFlagHolder;
    t.GetFlagHolderTeam = &SlotGetFlagHolderTeam;
    t.GetFlagHolderPerceivedTeam = &SlotGetFlagHolderPerceivedTeam;
    t.IsFlagHolderOfRace = &SlotIsFlagHolderOfRace;
    t.IsTeamAllyOf = &SlotIsTeamAllyOf;
    t.IsTeamNeutralTo = &SlotIsTeamNeutralTo;
    t.IsTeamEnemyOf = &SlotIsTeamEnemyOf;
    t.IsMutualAlly = &SlotIsMutualAlly;
    t.IsMutualNeutral = &SlotIsMutualNeutral;
    t.IsMutualEnemy = &SlotIsMutualEnemy;
    t.SetTeamAIP = &SlotSetTeamAIP;
    t.SetTeamAIControlled = &SlotSetTeamAIControlled;
    t.EnableTeamAI = &SlotEnableTeamAI;
    t.DisableTeamAI = &SlotDisableTeamAI;
    t.EnableAllTeamAI = &SlotEnableAllTeamAI;
    t.DisableAllTeamAI = &SlotDisableAllTeamAI;
}

// Doors to the helpers in the unnamed namespace, so that other script code applies the same handle
// and team rules and shares the once-only log flags.
GameObject* ScriptAnyObject(uint32_t handle) { return AnyObject(handle); }
GameObject* ScriptLiveObject(uint32_t handle) { return LiveObject(handle); }
Craft* ScriptLiveCraft(uint32_t handle) { return LiveCraft(handle); }
bool ScriptTeamOk(int32_t team, int32_t slot, bool anyAllowed) { return TeamOk(team, slot, anyAllowed); }
