/*
 * Implements the slots with which a mission script acts on the running game: damage, markers, use
 * flags, game outcome, upgrades, object flags and paths. A slot receives a handle, a name or a
 * team number, looks the target up afresh on each call, and does nothing or answers zero or null
 * when the lookup fails. No state is kept here; changes go straight into the objects, teams, paths
 * and the interface mode. BindScriptToolSlots puts the functions into the table, while
 * FireScriptInterfaceModeEvent and SetDirectControlAllowed can also be called by the engine
 * directly.
 */
#include "mission/ScriptTools.h"

#include <strings.h>

#include <cmath>
#include <vector>

#include "command/InterfaceState.h"
#include "command/ObjectTracker.h"
#include "command/UIMode.h"
#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "core/Matrix34.h"
#include "mission/ScriptApi.h"
#include "mission/ScriptOrders.h"
#include "net/AiPath.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/ShipSystem.h"
#include "object/Upgrade.h"
#include "object/WeaponSystem.h"
#include "rules/GameType.h"
#include "rules/Team.h"
#include "render/Quarn3D_ParticleEmitter.h"
#include "render/Quarn3D_ParticleSystem.h"
#include "scene/Quarn3D_Instance.h"
#include "services/OdfId.h"
#include "services/UserProfile.h"
#include "tactical/CraftProcess.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

// The game object model registers it.
extern float cfg_fUseReset;

namespace {

// Valid team numbers run from 0 to 8.
constexpr int32_t kTeams = 9;
constexpr const char kModeName[] = "ScriptInterfaceMode";
constexpr float kDegreesToRadians = 0.017453292f;

// Looks the mode up again on each call and may return null, so a caller has to test the result
// even when it asked for the warning.
UIMode* ScriptMode(bool warn) {
    UIMode* mode = FindUIMode(kModeName);
    if (!mode && warn) LWARN("Can't find ScriptInterfaceMode for placing Object\n");
    return mode;
}

bool TeamInTable(int32_t team) { return team >= 0 && team < kTeams; }
bool UseIndexOk(int32_t index) { return index >= 0 && index < GameObject::INTERACTION_FLAGS; }

// ---- damage and targets ----

int32_t SlotDamageObject(uint32_t handle, int32_t kind, int32_t size) {
    Craft* craft = ScriptLiveCraft(handle);
    if (!craft) return 0;
    switch (kind) {
        // Answers 1 even without a render instance, so the script's result depends on the craft
        // being alive and not on whether anything was drawn.
        case 0: {
            // A hull mark at a random vertex of the model: presentation, so
            // the free generator draws it.
            if (Quarn3D_Instance* instance = craft->GetRenderInstance()) {
                Vector3 point, normal(1.0f, 0.0f, 0.0f);
                instance->GetRandomVertexDefault(point, &normal, -1);
                // The normal is turned round, so the damage direction runs against the surface
                // normal at the chosen vertex.
                craft->ApplyHullDamage(point, float(size), normal * -1.0f);
            }
            return 1;
        }
        case 2: {
            // The engine's last break-off node breaks off the hull.
            const ShipSystem* engines = craft->GetSystem(SYSTEM_ENGINES);
            if (!engines) {
                LWARN("No Engine System to fragment on %s.\n", craft->GetDisplayName());
                return 0;
            }
            const ShipSystemClass& c = engines->GetClass();
            // With three nodes the index below is 2. A count of zero would give index -1, so it
            // leaves first.
            if (c.m_breakNodeCount <= 0) return 0;
            craft->BreakOffPart(c.m_breakNodes[c.m_breakNodeCount - 1].c_str());
            return 1;
        }
        // These kinds are accepted silently and change nothing, whereas an unlisted number also
        // logs a warning.
        case 1:
        case 3:
        case 4:
            return 0;
        default:
            LWARN("UNHandled Damage type from script\n");
            return 0;
    }
}

uint32_t SlotGetCraftTarget(uint32_t handle) {
    Craft* craft = ScriptLiveCraft(handle);
    // A craft can be alive and have no process; that reads as no target, the same 0 as for a dead
    // craft.
    CraftProcess* process = craft ? GetCraftProcessOf(craft) : nullptr;
    if (!process) return 0;
    const Craft* target = process->GetTarget();
    return target ? target->GetHandle() : 0;
}

float SlotGetObjectRadius(uint32_t handle) {
    const GameObject* o = ScriptLiveObject(handle);
    return o ? o->GetSphere().radius : 0.0f;
}

// ---- markers ----

int32_t SlotPlaceMarker(const char* name, PalPtr position, PalPtr angles) {
    UIMode* mode = ScriptMode(true);
    if (!mode) return 0;
    Quarn3D_Instance* marker = name ? mode->FindObject(name) : nullptr;
    if (!marker) {
        LWARN("Can't find Marker Object %s in ScriptInterfaceMode.xml\n", name ? name : "");
        return 0;
    }
    // A null position means the origin and null angles mean no rotation. Angles arrive in degrees:
    // 90 becomes 90 * 0.017453292, about 1.5708 radians.
    const PalVector3 at = position ? *static_cast<const PalVector3*>(position) : PalVector3{0.0f, 0.0f, 0.0f};
    const PalVector3 turn = angles ? *static_cast<const PalVector3*>(angles) : PalVector3{0.0f, 0.0f, 0.0f};
    Matrix34 t;
    Matrix34SetRotationEuler(t, turn.x * kDegreesToRadians, turn.y * kDegreesToRadians,
                             turn.z * kDegreesToRadians);
    // Row 3 of the matrix holds the translation.
    t.SetRow(3, Vector3(at.x, at.y, at.z));
    marker->SetTransform(t);
    // The marker is shown after its transform is set, so it does not appear at its former place
    // first.
    return mode->ShowObject(name, true) ? 1 : 0;
}

int32_t SlotHideMarker(const char* name) {
    UIMode* mode = ScriptMode(true);
    // An unknown marker name gets no warning from this function, unlike in SlotPlaceMarker; a
    // missing mode does.
    return mode && name && mode->ShowObject(name, false) ? 1 : 0;
}

// The two screen marker slots use this as an existence check and then pass the name on. A null
// name stops here, so the functions they call next never receive one.
ObjectTracker* ScreenMarker(const char* name) {
    UIMode* mode = ScriptMode(true);
    if (!mode) return nullptr;
    ObjectTracker* tracker = name ? FindObjectTracker(mode, name) : nullptr;
    if (!tracker) LWARN("Can't find Marker Screen Object %s in ScriptInterfaceMode.xml\n", name ? name : "");
    return tracker;
}

int32_t SlotSetScreenMarkerTarget(const char* name, uint32_t handle) {
    if (!ScreenMarker(name)) return 0;
    return PlaceMarker(name, handle, true) ? 1 : 0;
}

int32_t SlotSetScreenMarkerVisible(const char* name, int32_t visible) {
    if (!ScreenMarker(name)) return 0;
    return SetMarkerVisible(visible != 0, name) ? 1 : 0;
}

void SlotSetTeamAllowDamage(int32_t team, int32_t allow) {
    // Any negative number is passed on as -1, so -5 acts like -1. Numbers from 9 up are ignored.
    if (team < 0) {
        SetDamageAllowed(-1, allow != 0);
        return;
    }
    if (TeamInTable(team)) SetDamageAllowed(team, allow != 0);
}

void SlotFireScriptModeEvent(const char* name) { FireScriptInterfaceModeEvent(name); }

// ---- use flags ----

GameObject* UseTarget(uint32_t handle, int32_t index) {
    // Joins the index check and the object lookup, so callers test one pointer before they touch a
    // flag. The index has to be checked first because it goes straight into the object's flag
    // access.
    return UseIndexOk(index) ? ScriptLiveObject(handle) : nullptr;
}

int32_t SlotIsUseFlagSet(uint32_t handle, int32_t index) {
    const GameObject* o = UseTarget(handle, index);
    return o && o->GetUseFlag(index).m_used ? 1 : 0;
}

uint32_t SlotGetUseFlagUser(uint32_t handle, int32_t index) {
    const GameObject* o = UseTarget(handle, index);
    return o ? o->GetUseFlag(index).m_userId : 0;
}

void SlotClearUseFlag(uint32_t handle, int32_t index) {
    GameObject* o = UseTarget(handle, index);
    if (!o) return;
    // The auto-reset setting is left alone, so a script's choice for this flag survives the
    // clearing and applies to the next use.
    GameObject::UseFlag& f = o->EditUseFlag(index);
    f.m_used = 0;
    f.m_secUntilReset = 0.0f;
    f.m_userId = 0;
    f.m_userTeam = 0;
}

PalPtr SlotSetUseFlagAutoReset(uint32_t handle, int32_t index, int32_t on) {
    GameObject* o = UseTarget(handle, index);
    if (!o) return nullptr;
    // The remaining time is not touched. SlotSetUseFlag reads this setting when it marks the flag
    // used, so changing it on a flag already in use does not start or stop a countdown here.
    o->EditUseFlag(index).m_autoReset = on ? 1 : 0;
    return o;
}

void SlotSetUseFlag(uint32_t handle, int32_t index, uint32_t user) {
    GameObject* o = UseTarget(handle, index);
    if (!o) return;
    GameObject::UseFlag& f = o->EditUseFlag(index);
    // The first user keeps the flag: a second call changes neither user nor team, and does not
    // restart the time, until the flag is cleared.
    if (f.m_used) return;
    f.m_used = 1;
    // The time starts at the configured reset value with auto-reset on, and at 0 without it.
    f.m_secUntilReset = f.m_autoReset ? cfg_fUseReset : 0.0f;
    f.m_userId = user;
    // The user's handle is stored whether or not it names a live object; if it does not, the team
    // is recorded as 0.
    const GameObject* u = ScriptLiveObject(user);
    f.m_userTeam = u ? u->GetTeam() : 0;
}

int32_t SlotIsInNebula(uint32_t handle) {
    const Craft* c = ScriptLiveCraft(handle);
    return c && c->m_inNebula ? 1 : 0;
}

// ---- the game set-up ----

const GameSetup* Setup() {
    // Both the transport and its set-up can be absent. Callers then answer 0, as if there were no
    // human players.
    const Transport* t = Transport::GetWorldTransport();
    return t ? t->GetGameSetup() : nullptr;
}

int32_t SlotCountHumanGroups() {
    const GameSetup* s = Setup();
    return s ? s->CountHumanGroups() : 0;
}

int32_t SlotIsHumanPlayer(int32_t player) {
    const GameSetup* s = Setup();
    // Scripts count players from 1 and the set-up counts slots from 0, so player 1 is slot 0.
    // Player 0 is refused, as it would ask for slot -1.
    return s && player >= 1 && s->GetSlotType(player - 1) == 1 ? 1 : 0;
}

// ---- game-type outcomes ----

GameTypeGeneral* GeneralGameType() { return dynamic_cast<GameTypeGeneral*>(GetGameType()); }

int32_t SlotDeclareTeamWinner(int32_t team) {
    // Null covers both a team number out of range and a game type that is not derived from
    // GameTypeGeneral.
    GameTypeGeneral* g = TeamInTable(team) ? GeneralGameType() : nullptr;
    if (!g) return 0;
    // The answer says that the game is over, not that this team won: once it has ended, any valid
    // team gets 1 and no team state changes.
    if (g->IsGameOver()) return 1;
    // Game type 9 settles every team's state as at a victory.
    if (g->typeNumber == 9)
        for (int32_t t = 0; t < kTeams; ++t) g->SetTeamWon(t);
    else
        g->SetTeamWon(team);
    // Setting the team's state comes first because the check must see it; the result then reports
    // whether the game really ended.
    g->CheckGameOver();
    return g->IsGameOver() ? 1 : 0;
}

void SlotEliminateTeam(int32_t team) {
    GameTypeGeneral* g = TeamInTable(team) ? GeneralGameType() : nullptr;
    // A team is eliminated only while it is still playing, so a repeated call has no effect and a
    // result already reached is not overwritten.
    if (g && !g->IsGameOver() && g->GetTeamState(team) == GameTypeGeneral::PLAYING) g->EliminateTeam(team);
}

// ---- particles and space dust ----

int32_t SlotCreateParticleSystem(const char* name, float x, float y, float z, float speed) {
    OdfId id;
    // A name that cannot be made into an id ends here with 0, before anything is created.
    if (!name || !id.SetName(name)) {
        LWARN("Particle System %s not found\n", name ? name : "");
        return 0;
    }
    // Up at a positive speed, down otherwise, the speed's size either way.
    const Vector3 velocity =
        speed > 0.0f ? Vector3(0.0f, 1.0f, 0.0f) * speed : Vector3(0.0f, -1.0f, 0.0f) * -speed;
    // A speed of -3 gives (0, -1, 0) times 3, that is (0, -3, 0). Speed 0 takes the same branch
    // and gives no motion.
    return Quarn3D_CreateParticleSystem(id, Vector3(x, y, z), velocity, Vector3Zero, 1.0f);
}

void SlotSetSpaceDustEnabled(int32_t on) { Quarn3D_SetSpaceDustEnabled(on != 0); }

// ---- upgrades ----

bool UpgradeNamed(const Upgrade& u, const char* name) { return name && strcasecmp(u.m_realName, name) == 0; }

// The class's upgrade of that name the craft does not have yet.
const Upgrade* OfferedUpgrade(const Craft& craft, const char* name) {
    // Names are compared without regard to case, but ownership is tested by index. If the class
    // offers two upgrades of one name at indices 4 and 7, a craft without either gets 4, and once
    // that is installed the next search gives 7.
    const UpgradeHandler* offered = craft.GetClass().m_upgradeHandler;
    const UpgradeHandler* own = craft.GetUpgradeHandler();
    if (!offered || !own) return nullptr;
    for (const Upgrade* u : offered->GetList())
        if (UpgradeNamed(*u, name) && !own->FindByIndex(u->m_index)) return u;
    return nullptr;
}

// Searches the craft's own list by name alone. Where several upgrades share a name, this can find
// one while OfferedUpgrade still finds another, so SlotHasUpgrade and SlotCanApplyUpgrade may both
// answer 1.
Upgrade* AppliedUpgrade(const Craft& craft, const char* name) {
    const UpgradeHandler* own = craft.GetUpgradeHandler();
    if (!own) return nullptr;
    for (Upgrade* u : own->GetList())
        if (UpgradeNamed(*u, name)) return u;
    return nullptr;
}

int32_t SlotApplyUpgrade(uint32_t handle, const char* name) {
    Craft* craft = ScriptLiveCraft(handle);
    const Upgrade* u = craft ? OfferedUpgrade(*craft, name) : nullptr;
    // The upgrade found belongs to the class's list, so its index is handed over and not the
    // pointer. The craft's handler needs no test here: OfferedUpgrade returns null without one.
    return u && craft->GetUpgradeHandler()->InstallByIndices({u->m_index}) ? 1 : 0;
}

int32_t SlotRemoveUpgrade(uint32_t handle, const char* name) {
    Craft* craft = ScriptLiveCraft(handle);
    Upgrade* u = craft ? AppliedUpgrade(*craft, name) : nullptr;
    // The upgrade must leave the craft's list before it is deleted, or the list would keep a
    // dangling pointer. If Uninstall refuses, the object stays where it is and the answer is 0.
    if (!u || !craft->GetUpgradeHandler()->Uninstall(u)) return 0;
    delete u;
    return 1;
}

int32_t SlotCanApplyUpgrade(uint32_t handle, const char* name) {
    const Craft* craft = ScriptLiveCraft(handle);
    return craft && OfferedUpgrade(*craft, name) ? 1 : 0;
}

int32_t SlotHasUpgrade(uint32_t handle, const char* name) {
    const Craft* craft = ScriptLiveCraft(handle);
    return craft && AppliedUpgrade(*craft, name) ? 1 : 0;
}

int32_t SlotAwardAchievement(const char* name, int32_t) {
    LLOG(LOG_SYSTEM, LOG_LOG, "Achievement %s awarded\n", name ? name : "");
    return 1;
}

PalPtr SlotSetSelfDestructRadius(uint32_t handle, float radius) {
    Craft* c = ScriptLiveCraft(handle);
    if (!c) return nullptr;
    c->m_selfDestructRadius = radius;
    // The pointer tells the script that the craft was found; null means that no radius was set.
    return c;
}

PalPtr SlotSetWarpSuppressionRadius(uint32_t handle, float radius) {
    Craft* c = ScriptLiveCraft(handle);
    if (!c) return nullptr;
    c->m_warpSuppressionRadius = radius;
    return c;
}

int32_t SlotIsFocusEntity(uint32_t handle) {
    const GameObject* o = ScriptLiveObject(handle);
    return o && o->m_IsCurrentlyFocusEntity ? 1 : 0;
}

uint32_t SlotGetTeamFocusObject(int32_t team) {
    if (!TeamInTable(team)) return 0;
    // Walks the objects and answers with the first match. Dying and dead objects are passed over,
    // so a team whose focus object is being destroyed gets 0 unless it has another.
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
        if (o->GetTeam() == team && o->m_IsCurrentlyFocusEntity && !o->IsDying() && !o->IsDead())
            return o->GetHandle();
    return 0;
}

// The bits of the entity flag word that say what the object is (game
// object, craft, station and terrain kinds, ordnance kinds): code casts by
// them, so a script may not change them; the others it sets and clears.
constexpr uint32_t kKindBits = 0x1u | 0x4u | 0x8u | 0x20u | 0x40u | 0x80u | 0x100u | 0x200u | 0x400u |
                               0x800u | 0x1000u | 0x2000u | 0x4000u | 0x8000u | 0x20000u | 0x80000u |
                               0x100000u | 0x400000u | 0x800000u | 0x1000000u | 0x2000000u | 0x4000000u |
                               0x10000000u | 0x40000000u | 0x80000000u;

PalPtr SlotSetObjectFlagBit(uint32_t handle, int32_t bit, int32_t on) {
    GameObject* o = ScriptLiveObject(handle);
    if (!o) return nullptr;
    // Shifting a 32-bit value by 32 or more is undefined, so the range is checked before the mask
    // is made. The object is still returned: a non-null result means the handle was found, not
    // that a flag changed.
    if (bit < 0 || bit > 31) return o;
    const uint32_t mask = 1u << uint32_t(bit);
    // Bit 2 gives mask 0x4, which is a kind bit, and is refused; bit 1 gives 0x2 and passes. The
    // bits left open to scripts are 1, 4, 16, 18, 21, 27 and 29.
    if (mask & kKindBits) {
        LWARN("SetObjectFlagBit(): bit %d says what the object is: left as it is\n", int(bit));
        return o;
    }
    // Only the low byte counts as the truth value: 1 switches the bit on, while 0x100 switches it
    // off.
    if (on & 0xff)
        o->m_kindFlags |= mask;
    else
        o->m_kindFlags &= ~mask;
    return o;
}

// Every special weapon's charges full again and its recharge over.
void SlotRefillSpecialWeapons(uint32_t handle) {
    const Craft* c = ScriptLiveCraft(handle);
    const WeaponSystem* weapons = c ? c->GetWeaponSystem() : nullptr;
    if (!weapons) return;
    for (Weapon* w : weapons->GetWeapons()) {
        // The weapon list may hold null entries, and ordinary weapons keep their ammunition as it
        // is.
        if (!w || !w->IsSpecial()) continue;
        const WeaponClass* cls = w->GetClass();
        // A capacity of 5 sets the count to 5; a capacity of 0 is written as -1 and not as an
        // empty weapon's 0.
        w->m_currentOrdnanceCount = cls->m_ordnanceCapacity != 0 ? cls->m_ordnanceCapacity : -1;
        w->m_specialCooldownTimer = 0.0f;
    }
}

// Without a loaded profile the tutorial counts as off.
int32_t SlotIsTutorialOn() { return g_pUserProfile && g_pUserProfile->m_game.tutorial ? 1 : 0; }
int32_t SlotIsMapViewOn() { return GetStrategicMapViewFlag() ? 1 : 0; }
uint32_t SlotGetHighlightedTarget() {
    const GameObject* o = GetTargetHighlightObject();
    return o ? o->GetHandle() : 0;
}

int32_t SlotGetRespawnsRemaining(int32_t team) {
    // A missing team answers 0, the same as a team with no respawns left.
    const Team* t = TeamInTable(team) ? GetTeam(team) : nullptr;
    return t ? t->respawnsRemaining : 0;
}

void SlotEnableDirectControlAll() { SetDirectControlAllowed(true); }
void SlotDisableDirectControlAll() { SetDirectControlAllowed(false); }

// ---- paths ----

AiPath* EditedPath(const char* name, const char* operation) {
    // The operation name serves the warning alone. A null path name takes the same way out as an
    // unknown one and is logged as empty.
    AiPath* path = name ? AiPath::Find(name) : nullptr;
    if (!path) LWARN("Path %s doesn't exist. Cannot %s\n", name ? name : "", operation);
    return path;
}

PalPtr SlotCreatePath(const char* name) {
    if (!name) return nullptr;
    // An existing path is emptied and kept, so pointers to it stay valid. Null comes back in this
    // case too, so it does not mean that no path of that name exists.
    if (AiPath* existing = AiPath::Find(name)) {
        existing->ReplacePoints({});
        return nullptr;
    }
    // The pointer is not stored here; the other path slots reach a path by its name through
    // AiPath::Find.
    auto* path = new AiPath(name);
    path->pathType = AiPath::TYPE_PLAIN;
    return path;
}

void SlotClearPath(const char* name) {
    if (AiPath* path = EditedPath(name, "ClearPath")) path->ReplacePoints({});
}

void SlotAppendPointToPath(const char* name, float x, float y, float z) {
    if (AiPath* path = EditedPath(name, "AppendPointToPath")) path->AppendPoint(Vector3(x, y, z));
}

void SlotInsertPointInPath(const char* name, int32_t index, float x, float y, float z) {
    AiPath* path = EditedPath(name, "InsertPointInPath");
    if (!path) return;
    // Tested before the conversion to size_t, where -1 would become a huge index and the point
    // would be appended at the end.
    if (index < 0) {
        LWARN("Path %s has no point %d. Cannot InsertPointInPath\n", name, int(index));
        return;
    }
    // Edits a copy and then replaces the whole list. An index inside the path overwrites that
    // point and does not shift the later ones: on a path of 4 points, index 2 changes the third
    // and leaves 4, while index 4 or 9 adds a fifth at the end.
    std::vector<Vector3> points = path->GetPoints();
    if (size_t(index) < points.size())
        points[size_t(index)] = Vector3(x, y, z);
    else
        points.push_back(Vector3(x, y, z));
    path->ReplacePoints(points);
}

void SlotAppendPathToPath(const char* name, const char* otherName) {
    AiPath* path = EditedPath(name, "AppendPathToPath");
    if (!path) return;
    // If the second name is unknown, the warning is logged and the first path stays unchanged.
    const AiPath* other = EditedPath(otherName, "AppendPathToPath");
    // From a copy of the points: a path appended to itself doubles once.
    if (other) path->AppendPoints(*other);
}

int32_t SlotGetNumberOfPointsOnPath(const char* name) {
    const AiPath* path = EditedPath(name, "GetNumberOfPointsOnPath");
    // An empty path and a missing one both give 0; only the missing one logs a warning.
    return path ? path->GetPointCount() : 0;
}

}  // namespace

void FireScriptInterfaceModeEvent(const char* eventName) {
    UIMode* mode = ScriptMode(true);
    // A null event name is dropped silently, after the mode has been looked up and its absence
    // logged.
    if (mode && eventName) mode->FireEvent(eventName, nullptr);
}

void SetDirectControlAllowed(bool on) {
    // Starts at 1, so the setting of team 0 is not changed. Team numbers without a team are
    // skipped.
    for (int32_t t = 1; t < kTeams; ++t)
        if (Team* team = GetTeam(t)) team->directControlEnable = on;
    // Clearing the teams' setting does not by itself release a craft already being flown, so
    // switching off goes on to take direct control from such craft, whatever their team. Switching
    // on hands none back.
    if (on) return;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
        if (o->IsCraft() && static_cast<Craft*>(o)->IsUnderDirectControl())
            static_cast<Craft*>(o)->SetDirectControl(false);
}

// Has to run after the table's not-built fill, which would otherwise overwrite these entries. The
// compiler checks each function against the type of its slot, so a changed signature fails to
// build here.
void BindScriptToolSlots(PalScriptTable& t) {
    t.DamageObject = &SlotDamageObject;
    t.GetCraftTarget = &SlotGetCraftTarget;
    t.GetObjectRadius = &SlotGetObjectRadius;
    t.PlaceMarker = &SlotPlaceMarker;
    t.HideMarker = &SlotHideMarker;
    t.SetScreenMarkerTarget = &SlotSetScreenMarkerTarget;
    t.SetScreenMarkerVisible = &SlotSetScreenMarkerVisible;
    t.SetTeamAllowDamage = &SlotSetTeamAllowDamage;
    t.FireScriptModeEvent = &SlotFireScriptModeEvent;
    t.IsUseFlagSet = &SlotIsUseFlagSet;
    t.GetUseFlagUser = &SlotGetUseFlagUser;
    t.ClearUseFlag = &SlotClearUseFlag;
    t.SetUseFlagAutoReset = &SlotSetUseFlagAutoReset;
    t.SetUseFlag = &SlotSetUseFlag;
    t.IsInNebula = &SlotIsInNebula;
    t.CreateParticleSystem = &SlotCreateParticleSystem;
    t.SetSpaceDustEnabled = &SlotSetSpaceDustEnabled;
    t.CountHumanGroups = &SlotCountHumanGroups;
    t.IsHumanPlayer = &SlotIsHumanPlayer;
    t.DeclareTeamWinner = &SlotDeclareTeamWinner;
    t.EliminateTeam = &SlotEliminateTeam;
    t.ApplyUpgrade = &SlotApplyUpgrade;
    t.RemoveUpgrade = &SlotRemoveUpgrade;
    t.CanApplyUpgrade = &SlotCanApplyUpgrade;
    t.HasUpgrade = &SlotHasUpgrade;
    t.AwardAchievement = &SlotAwardAchievement;
    t.SetSelfDestructRadius = &SlotSetSelfDestructRadius;
    t.SetWarpSuppressionRadius = &SlotSetWarpSuppressionRadius;
    t.IsFocusEntity = &SlotIsFocusEntity;
    t.GetTeamFocusObject = &SlotGetTeamFocusObject;
    t.SetObjectFlagBit = &SlotSetObjectFlagBit;
    t.RefillSpecialWeapons = &SlotRefillSpecialWeapons;
    t.IsTutorialOn = &SlotIsTutorialOn;
    t.IsMapViewOn = &SlotIsMapViewOn;
    t.GetHighlightedTarget = &SlotGetHighlightedTarget;
    t.GetRespawnsRemaining = &SlotGetRespawnsRemaining;
    t.EnableDirectControlAll = &SlotEnableDirectControlAll;
    t.DisableDirectControlAll = &SlotDisableDirectControlAll;
    t.CreatePath = &SlotCreatePath;
    t.ClearPath = &SlotClearPath;
    t.AppendPointToPath = &SlotAppendPointToPath;
    t.InsertPointInPath = &SlotInsertPointInPath;
    t.AppendPathToPath = &SlotAppendPathToPath;
    t.GetNumberOfPointsOnPath = &SlotGetNumberOfPointsOnPath;
}
