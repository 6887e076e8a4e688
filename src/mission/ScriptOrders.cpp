// The unit orders and craft settings of the scripting table. An order is a
// command record stored straight into the craft: the script that gives it
// runs on every machine in the same game cycle, so it never goes into a
// round. Most orders obey only crafts a script has taken ("SpecialForces").
#include "mission/ScriptOrders.h"

#include <cstring>

#include "core/LLog.h"
#include "mission/ScriptApi.h"
#include "mission/ScriptTable.h"
#include "net/AiCmdInfo.h"
#include "net/AiPath.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/WeaponSystem.h"
#include "services/OdfId.h"
#include "tactical/AI.h"
#include "tactical/AITeam.h"
#include "tactical/CraftProcess.h"
#include "terrain/CargoShip.h"
#include "weapons/CloakingDevice.h"
#include "weapons/Weapon.h"

namespace {

// One line per slot for the run, as for teams.
bool s_kindErrorLogged[PAL_SCRIPT_SLOT_COUNT] = {};

// Valid kinds run from 0 to CMD_COUNT - 1. The slot number indexes the log flags, so it must be a
// real slot of the table; a second bad kind from the same slot is still refused, but without a
// line.
bool KindOk(int32_t kind, int32_t slot) {
    if (kind >= 0 && kind < CMD_COUNT) return true;
    if (!s_kindErrorLogged[slot]) {
        s_kindErrorLogged[slot] = true;
        LLOG(LOG_SYSTEM, LOG_ERROR, "Script error: command kind %d in %s\n", int(kind),
             GetScriptSlotName(slot));
    }
    return false;
}

// A live craft a script has taken: the (SF) slots act on nothing else.
Craft* ScriptCraft(uint32_t handle) {
    // An unknown handle and a craft no script has taken give the same null, so the orders built on
    // this do nothing in both cases.
    Craft* c = ScriptLiveCraft(handle);
    return c && c->SpecialForces ? c : nullptr;
}

// Null while there is no global AI, so callers test the result before they write to it.
AI_Team* AITeamOf(int32_t team) {
    AI* ai = GetGlobalAI();
    return ai ? ai->GetTeam(team) : nullptr;
}

bool Starbase(const Craft& c) { return c.GetCraftClass().m_isStarbase; }

// The kind of an odf name; false for no name.
bool KindOf(const char* odfName, uint32_t& kind) {
    if (!odfName) return false;
    OdfId id;
    kind = id.SetName(odfName);
    return true;
}

// The craft's weapon of the named class; null when it carries none.
Weapon* CarriedWeapon(const Craft& c, const char* weaponOdf) {
    uint32_t kind = 0;
    WeaponSystem* weapons = c.GetWeaponSystem();
    // A craft without a weapon system and a null name both end as null, which leaves callers a
    // single test.
    if (!weapons || !KindOf(weaponOdf, kind)) return nullptr;
    return weapons->FindWeaponByClassId(OdfId(kind));
}

// Orders that are command records reach the craft through here. The cloaking slots and
// SlotFireWeaponNow act on the craft directly instead.
void Give(Craft& c, const AiCmdInfo& command) { c.SetCommand(command); }

// ---- taking crafts ----

void SlotSetSpecialForces(uint32_t handle, int32_t on) {
    // Looks for any live craft, not just a taken one, since this is the slot that does the taking.
    Craft* c = ScriptLiveCraft(handle);
    if (!c) return;
    // Only the low byte of a script's flag counts, here and in the other slots: 1 and 255 mean on,
    // 256 means off.
    c->SpecialForces = (on & 0xff) != 0;
    // The strategic AI lets go of a craft a script takes.
    if (c->SpecialForces) c->m_strategicAssignment = 0;
}

// The first match in craft list order wins. It is marked as taken before its handle is returned,
// so the next call finds a different craft. Crafts outside the lockstep are passed over because
// the pick has to come out the same on every machine that runs the script.
uint32_t TakeFree(int32_t team, bool kindGiven, uint32_t kind) {
    for (Craft* c : Craft::GetCraftList()) {
        if (c->IsDying() || c->IsDead() || c->IsOutsideLockstep() || c->GetTeam() != team) continue;
        // A craft still in a build queue is not free yet, and a taken one belongs to a script
        // already.
        if (c->queueStage > 0 || c->SpecialForces) continue;
        if (kindGiven && uint32_t(c->GetClass().GetOdfId()) != kind) continue;
        c->SpecialForces = true;
        c->m_strategicAssignment = 0;
        return c->GetHandle();
    }
    return 0;
}

int32_t SlotTakeFreeShip(int32_t team, uint32_t* out) {
    if (!out) return 0;
    *out = 0;
    // The number is this slot's own, used for the error line. The false refuses -1, since a craft
    // is taken from one definite team. The output was cleared before this test, so a refusal
    // leaves 0 in it.
    if (!ScriptTeamOk(team, 136, false)) return 0;
    *out = TakeFree(team, false, 0);
    return *out != 0 ? 1 : 0;
}

int32_t SlotTakeFreeShipOfKind(const char* odfName, int32_t team, uint32_t* out) {
    if (!out) return 0;
    *out = 0;
    if (!ScriptTeamOk(team, 137, false) || !odfName) return 0;
    const GameObjectClass* cls = GameObjectClass::FindRuntimeClassByName(odfName);
    // The name must belong to a craft class; a building or other object class gives 0 without a
    // search of the craft list.
    if (!cls || !cls->IsCraftClass()) return 0;
    *out = TakeFree(team, true, uint32_t(cls->GetOdfId()));
    return *out != 0 ? 1 : 0;
}

// The type is kept in the path, not in an order, so it is not tied to one craft. The result is the
// path, or null when the name is null or finds nothing.
PalPtr SlotSetPathType(const char* pathName, int32_t type) {
    AiPath* path = pathName ? AiPath::Find(pathName) : nullptr;
    if (path) path->pathType = type;
    return path;
}

PalPtr SlotGetCraft(uint32_t handle) { return ScriptLiveCraft(handle); }

// ---- the craft's state ----

const CraftProcess* ProcessOf(uint32_t handle) {
    // Null stands for no live craft as well as for a craft without a process, and the queries
    // below turn both into 0.
    const Craft* c = ScriptLiveCraft(handle);
    return c ? GetCraftProcessOf(c) : nullptr;
}

// The same test by which TakeFree passes over crafts that are not free yet.
int32_t SlotIsInBuildQueue(uint32_t handle) {
    const Craft* c = ScriptLiveCraft(handle);
    return c && c->queueStage > 0 ? 1 : 0;
}
int32_t SlotWasHitWithin(uint32_t handle, float seconds) {
    const GameObject* o = ScriptLiveObject(handle);
    return o && o->WasHitWithin(seconds) ? 1 : 0;
}
int32_t SlotIsAttacking(uint32_t handle) {
    const CraftProcess* p = ProcessOf(handle);
    return p && p->PrimaryCommand == CMD_ATTACK ? 1 : 0;
}
// This is not the plain opposite of special attacking: with no live craft or no process the answer
// is also 0.
int32_t SlotIsNotSpecialAttacking(uint32_t handle) {
    const CraftProcess* p = ProcessOf(handle);
    return p && p->PrimaryCommand != CMD_SPECIAL_ATTACK ? 1 : 0;
}
int32_t SlotIsStopped(uint32_t handle) {
    const CraftProcess* p = ProcessOf(handle);
    return p && p->PrimaryCommand == CMD_STOP ? 1 : 0;
}
// Reads the craft's own command record, while the Is... queries above read the process's primary
// command. A missing craft gives 0, which KindOk also accepts as a kind, so 0 alone does not prove
// that the craft is gone.
int32_t SlotGetCurrentCommand(uint32_t handle) {
    const Craft* c = ScriptLiveCraft(handle);
    return c ? c->GetCurrentCommand().what : 0;
}

const CargoShip* StoppedCargoShip(uint32_t handle) {
    const Craft* c = ScriptLiveCraft(handle);
    // The cast passes a null craft through as null, so the one test below covers a missing craft
    // and a craft of another type.
    const auto* ship = dynamic_cast<const CargoShip*>(c);
    return ship && ship->GetCurrentCommand().what == CMD_STOP ? ship : nullptr;
}
int32_t SlotIsEmptyCargoShipStopped(uint32_t handle) {
    const CargoShip* ship = StoppedCargoShip(handle);
    return ship && ship->IsEmpty() ? 1 : 0;
}
int32_t SlotIsLoadedCargoShipStopped(uint32_t handle) {
    const CargoShip* ship = StoppedCargoShip(handle);
    // Loaded means full of something other than goods. A ship full of goods gives 0, and so does
    // one whose record is not marked full.
    return ship && ship->GetCargo() && ship->GetCargo()->full && ship->GetCargo()->kind != CargoRecord::kGoods
               ? 1
               : 0;
}

// ---- whole teams ----

void OrderTeamFrom(int32_t slot, int32_t kind, int32_t team, const char* odfName, int32_t specialForcesOnly,
                   int32_t skipStarbases) {
    // The kind is tested first, so when both are bad only the kind is reported. The true lets -1
    // through, which the loop below reads as every team.
    if (!KindOk(kind, slot) || !ScriptTeamOk(team, slot, true)) return;
    uint32_t odf = 0;
    // A null name switches the class filter off; otherwise the id made from the name must match
    // the craft's class.
    const bool kindGiven = KindOf(odfName, odf);
    // Handles first: a command may take a craft off the list.
    std::vector<uint32_t> handles;
    for (const Craft* c : Craft::GetCraftList()) {
        // The filters add up: with both flags on, only taken crafts that are not starbases remain.
        // Crafts outside the lockstep are left out because every machine gives these orders
        // itself.
        if (c->IsDying() || c->IsDead() || c->IsDerelict() || c->IsOutsideLockstep()) continue;
        if (team != -1 && c->GetTeam() != team) continue;
        if (kindGiven && uint32_t(c->GetClass().GetOdfId()) != odf) continue;
        if ((specialForcesOnly & 0xff) && !c->SpecialForces) continue;
        if ((skipStarbases & 0xff) && Starbase(*c)) continue;
        handles.push_back(c->GetHandle());
    }
    // Each handle is resolved again just before its order, so a craft lost through an earlier one
    // is skipped instead of being reached by a stale pointer.
    for (uint32_t h : handles)
        if (Craft* c = ScriptLiveCraft(h)) Give(*c, AiCmdInfo(kind));
}
void SlotOrderTeam(int32_t kind, int32_t team, const char* odfName, int32_t sf, int32_t skip) {
    OrderTeamFrom(147, kind, team, odfName, sf, skip);
}
// Shares the body of SlotOrderTeam with the kind fixed; its own slot number keeps the error lines
// of the two apart.
void SlotStopTeam(int32_t team, const char* odfName, int32_t sf, int32_t skip) {
    OrderTeamFrom(153, CMD_STOP, team, odfName, sf, skip);
}

// ---- orders on a target ----

Craft* OnTarget(int32_t slot, uint32_t handle, int32_t kind, uint32_t targetHandle, int32_t param,
                bool voiceOver) {
    // Unlike the script crafts' orders below, this works on any live craft, taken or not. The
    // target must be a live craft too, and it is the target that is returned, so null means no
    // order was given.
    if (!KindOk(kind, slot)) return nullptr;
    Craft* c = ScriptLiveCraft(handle);
    Craft* target = ScriptLiveCraft(targetHandle);
    if (!c || !target) return nullptr;
    Give(*c, AiCmdInfo(kind, target, param, voiceOver));
    return target;
}
PalPtr SlotOrderOnTarget(uint32_t handle, int32_t kind, uint32_t target, int32_t param, int32_t voiceOver) {
    return OnTarget(148, handle, kind, target, param, (voiceOver & 0xff) != 0);
}
// The same order without the voice-over and without handing back the target.
void SlotOrderOnTargetQuiet(uint32_t handle, int32_t kind, uint32_t target, int32_t param) {
    OnTarget(149, handle, kind, target, param, false);
}

// ---- script crafts' orders ----

void KindOnly(uint32_t handle, int32_t kind) {
    // The record holds a kind and nothing else, so finding a target or a place is left to whatever
    // carries out the command.
    if (Craft* c = ScriptCraft(handle)) Give(*c, AiCmdInfo(kind));
}
void SlotOrderScout(uint32_t h) { KindOnly(h, CMD_SCOUT); }
void SlotOrderSearchAndDestroy(uint32_t h) { KindOnly(h, CMD_SEARCH_AND_DESTROY); }
void SlotOrderStop(uint32_t h) { KindOnly(h, CMD_STOP); }
void SlotOrderAttackAnything(uint32_t h) { KindOnly(h, CMD_ATTACK); }

void SlotOrderAttackPoint(uint32_t handle, float x, float y, float z) {
    if (Craft* c = ScriptCraft(handle)) Give(*c, AiCmdInfo(CMD_ATTACK, Vector3(x, y, z), 0, false));
}
void SlotOrderAttack(uint32_t handle, uint32_t targetHandle) {
    Craft* c = ScriptCraft(handle);
    // Any live object will do as a target here, whereas OnTarget accepts only crafts.
    GameObject* target = ScriptLiveObject(targetHandle);
    if (c && target) Give(*c, AiCmdInfo(CMD_ATTACK, target, 0, false));
}

// Shared by the three weapon orders, which pass a target, a point or neither, but not both. The
// craft must carry the named weapon when the order is given; the record then names the weapon's
// class.
void FireWeapon(uint32_t handle, const GameObject* target, const Vector3* point, const char* weaponOdf) {
    Craft* c = ScriptCraft(handle);
    if (!c) return;
    Weapon* w = CarriedWeapon(*c, weaponOdf);
    if (!w) return;
    Give(*c, AiCmdInfo(CMD_SPECIAL_ATTACK, target, point, w->GetClass(), true, nullptr, false));
}
void SlotOrderFireWeaponAtPoint(uint32_t handle, float x, float y, float z, const char* weaponOdf) {
    const Vector3 point(x, y, z);
    FireWeapon(handle, nullptr, &point, weaponOdf);
}
void SlotOrderFireWeapon(uint32_t handle, const char* weaponOdf) {
    FireWeapon(handle, nullptr, nullptr, weaponOdf);
}
void SlotOrderFireWeaponAt(uint32_t handle, uint32_t targetHandle, const char* weaponOdf) {
    const GameObject* target = ScriptLiveObject(targetHandle);
    // A lost target must end here. Passed on as null, it would turn into the order without a
    // target that SlotOrderFireWeapon gives.
    if (target) FireWeapon(handle, target, nullptr, weaponOdf);
}

// The cloaking orders act on the craft's cloaking device.
void SlotCloak(uint32_t handle) {
    if (Craft* c = ScriptCraft(handle)) c->Cloak();
}
// Straight into the cloaked state, without the transition.
void SlotCloakInstantly(uint32_t handle) {
    Craft* c = ScriptCraft(handle);
    CloakingDevice* device = c ? c->GetCloakingDevice() : nullptr;
    // Only a fully visible craft is switched over; one already cloaked or in transition is left as
    // it is.
    if (device && device->GetCloakState() == CloakingDevice::VISIBLE) device->CloakInstantly();
}
void SlotDecloak(uint32_t handle) {
    if (Craft* c = ScriptCraft(handle)) c->Decloak();
}
// As a query this answers for any live craft, while the cloaking orders need a taken one.
int32_t SlotIsCloaking(uint32_t handle) {
    const Craft* c = ScriptLiveCraft(handle);
    return c && c->IsCloaking() ? 1 : 0;
}

int32_t SlotIsWeaponReady(uint32_t handle, const char* weaponOdf) {
    const Craft* c = ScriptLiveCraft(handle);
    const Weapon* w = c ? CarriedWeapon(*c, weaponOdf) : nullptr;
    return w && w->IsReady() ? 1 : 0;
}
// Goes to the craft directly instead of storing a command, and gives no target. Nothing waits for
// the weapon: if it is not ready, the call has no effect and the script has to ask again.
void SlotFireWeaponNow(uint32_t handle, const char* weaponOdf) {
    Craft* c = ScriptCraft(handle);
    Weapon* w = c ? CarriedWeapon(*c, weaponOdf) : nullptr;
    if (w && w->IsReady()) c->OrderFireWeapon(w, nullptr, false);
}

// The behaviour's stances: aggressive, neutral, defensive.
constexpr int32_t kTacticsCount = 3;

PalPtr SlotSetTactics(uint32_t handle, int32_t value) {
    Craft* c = ScriptLiveCraft(handle);
    CraftProcess* p = c ? GetCraftProcessOf(c) : nullptr;
    if (!p) return nullptr;
    // Valid values are 0 to 2. Any other leaves the stance alone but still returns the process, so
    // a result that is not null does not show that the value was taken. The error line is written
    // on each bad call, not once per slot.
    if (value < 0 || value >= kTacticsCount) {
        LLOG(LOG_SYSTEM, LOG_ERROR, "Script error: tactics %d in SetTactics\n", int(value));
        return p;
    }
    p->Tactics = value;
    return p;
}

void SlotSetTeamUnmodifiedTimer(int32_t team, float seconds) {
    // A value differs from itself only when it is NaN, and a NaN stored in the timer would make
    // later comparisons with it false.
    if (!ScriptTeamOk(team, 159, false) || !(seconds == seconds)) return;
    if (AI_Team* t = AITeamOf(team)) t->unmodifiedTimer = seconds;
}
void SlotSetTeamMultipleFire(int32_t team, int32_t on) {
    if (!ScriptTeamOk(team, 163, false)) return;
    if (AI_Team* t = AITeamOf(team)) t->MultipleFire = (on & 0xff) != 0;
}

// The enemy-base peak of the team's strategic map; false before its first
// update.
bool Peak(int32_t team, Vector3& point) {
    // The service is a hook that may not be set, so it is tested before the call. The point counts
    // only when the result is true.
    const StrategicAIServices& s = GetStrategicAIServices();
    return s.peakCellCenter && s.peakCellCenter(team, point);
}
PalVector3 SlotGetTeamStrategicPeak(int32_t team) {
    Vector3 p(0.0f, 0.0f, 0.0f);
    // The zero vector is the missing value, given for a refused team and for a team with no peak
    // yet.
    if (!ScriptTeamOk(team, 167, false) || !Peak(team, p)) return PalVector3{0.0f, 0.0f, 0.0f};
    return PalVector3{p.x, p.y, p.z};
}
void SlotOrderAttackStrategicPeak(uint32_t handle) {
    Craft* c = ScriptCraft(handle);
    Vector3 p;
    // The peak is looked up for the craft's own team. The craft is tested first because the lookup
    // needs its team.
    if (c && Peak(c->GetTeam(), p)) Give(*c, AiCmdInfo(CMD_ATTACK, p, 0, false));
}

// ---- movement ----

void SlotOrderGotoObject(uint32_t handle, uint32_t targetHandle, int32_t warp) {
    Craft* c = ScriptCraft(handle);
    // The target may be destroyed: a wreck is still a place to go.
    GameObject* target = ScriptAnyObject(targetHandle);
    // The warp flag changes only the kind of the command; the target is handled the same way in
    // both cases.
    if (c && target) Give(*c, AiCmdInfo((warp & 0xff) ? CMD_GO_WARP : CMD_GO, target, 0, false));
}
void SlotOrderGotoPath(uint32_t handle, const char* pathName, int32_t warp) {
    Craft* c = ScriptCraft(handle);
    AiPath* path = pathName ? AiPath::Find(pathName) : nullptr;
    // The craft and the path must both exist. Unlike a patrol order, this leaves the path's type
    // as it was.
    if (c && path) Give(*c, AiCmdInfo((warp & 0xff) ? CMD_GO_WARP : CMD_GO, path, false, false));
}
void SlotOrderPatrol(uint32_t handle, const char* pathName) {
    AiPath* path = pathName ? AiPath::Find(pathName) : nullptr;
    // Without a path nothing is changed. With one, the type set below replaces whatever
    // SlotSetPathType gave it, and it stays in force after this order.
    if (!path) return;
    // Looping even when the craft will not take the order.
    path->pathType = AiPath::TYPE_PATROLLED;
    if (Craft* c = ScriptCraft(handle)) Give(*c, AiCmdInfo(CMD_PATROL, path, false, false));
}
void SlotOrderBuild(uint32_t handle, const char* odfName) {
    Craft* c = ScriptCraft(handle);
    // The class is asked for only when a taken craft can receive the order, so a dead handle
    // causes no class to be built.
    GameObjectClass* cls = c && odfName ? GameObjectClass::BuildRuntimeClassByName(odfName) : nullptr;
    if (cls) Give(*c, AiCmdInfo(CMD_BUILD, cls));
}

// ---- billboards ----

void SlotSetBillboard(uint32_t handle, const char* spriteName) {
    Craft* c = ScriptLiveCraft(handle);
    // A billboard already shown is not replaced: a script has to clear it first. As this test
    // comes before the name check, a bad name for such a craft is not logged.
    if (!c || !c->GetBillboard().empty()) return;
    if (!ScriptBareName(spriteName)) {
        LLOG(LOG_SYSTEM, LOG_ERROR, "Script error: billboard name refused in SetBillboard\n");
        return;
    }
    c->SetBillboard(spriteName);
}
// Goes through the same slot, so it too gives way to a billboard already set.
void SlotSetTransportBillboard(uint32_t handle) { SlotSetBillboard(handle, "ftransport"); }
PalPtr SlotClearBillboard(uint32_t handle) {
    GameObject* o = ScriptLiveObject(handle);
    // Only a craft is changed, and the IsCraft test is what makes the cast valid. The object is
    // returned whether or not it is a craft.
    if (o && o->IsCraft()) static_cast<Craft*>(o)->SetBillboard(nullptr);
    return o;
}

}  // namespace

// Fills only the slots served here and leaves the rest of the table untouched. The slot numbers
// written into the functions above have to agree with the table's order, or an error line would
// name the wrong slot.
void BindScriptOrderSlots(PalScriptTable& t) {
    t.SetSpecialForces = &SlotSetSpecialForces;
    t.TakeFreeShip = &SlotTakeFreeShip;
    t.TakeFreeShipOfKind = &SlotTakeFreeShipOfKind;
    t.SetPathType = &SlotSetPathType;
    t.GetCraft = &SlotGetCraft;
    t.OrderScout = &SlotOrderScout;
    t.OrderSearchAndDestroy = &SlotOrderSearchAndDestroy;
    t.IsInBuildQueue = &SlotIsInBuildQueue;
    t.WasHitWithin = &SlotWasHitWithin;
    t.IsAttacking = &SlotIsAttacking;
    t.IsNotSpecialAttacking = &SlotIsNotSpecialAttacking;
    t.IsStopped = &SlotIsStopped;
    t.OrderTeam = &SlotOrderTeam;
    t.OrderOnTarget = &SlotOrderOnTarget;
    t.OrderOnTargetQuiet = &SlotOrderOnTargetQuiet;
    t.GetCurrentCommand = &SlotGetCurrentCommand;
    t.IsEmptyCargoShipStopped = &SlotIsEmptyCargoShipStopped;
    t.IsLoadedCargoShipStopped = &SlotIsLoadedCargoShipStopped;
    t.StopTeam = &SlotStopTeam;
    t.OrderAttackPoint = &SlotOrderAttackPoint;
    t.OrderAttack = &SlotOrderAttack;
    t.OrderFireWeaponAtPoint = &SlotOrderFireWeaponAtPoint;
    t.OrderFireWeapon = &SlotOrderFireWeapon;
    t.OrderFireWeaponAt = &SlotOrderFireWeaponAt;
    t.SetTeamUnmodifiedTimer = &SlotSetTeamUnmodifiedTimer;
    t.IsWeaponReady = &SlotIsWeaponReady;
    t.FireWeaponNow = &SlotFireWeaponNow;
    t.SetTactics = &SlotSetTactics;
    t.SetTeamMultipleFire = &SlotSetTeamMultipleFire;
    // The two Alt attack slots share the functions of the plain ones, so a change to either
    // function changes both slots.
    t.OrderAttackPointAlt = &SlotOrderAttackPoint;
    t.OrderAttackAnything = &SlotOrderAttackAnything;
    t.OrderAttackAlt = &SlotOrderAttack;
    t.GetTeamStrategicPeak = &SlotGetTeamStrategicPeak;
    t.OrderAttackStrategicPeak = &SlotOrderAttackStrategicPeak;
    t.Cloak = &SlotCloak;
    t.CloakInstantly = &SlotCloakInstantly;
    t.Decloak = &SlotDecloak;
    t.IsCloaking = &SlotIsCloaking;
    t.OrderGotoObject = &SlotOrderGotoObject;
    t.OrderGotoPath = &SlotOrderGotoPath;
    t.OrderStop = &SlotOrderStop;
    t.OrderPatrol = &SlotOrderPatrol;
    t.OrderBuild = &SlotOrderBuild;
    t.SetBillboard = &SlotSetBillboard;
    t.SetTransportBillboard = &SlotSetTransportBillboard;
    t.ClearBillboard = &SlotClearBillboard;
}
