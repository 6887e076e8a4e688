/*
 * Turns interface events into orders for the focus craft or the selected fleet. DispatchUICommand
 * picks a handler by the event's "val" text, and the handlers take one of two main routes: fleet
 * commands go through the issueCommand hook of the command palette, while settings such as speed,
 * energy, target and weapon fire are written directly as network orders. The hook has to be
 * installed before the first route has any effect. Most move handlers release direct control
 * before they issue their command. Handles are resolved again on each call, so an object that has
 * gone usually ends the handler without an order.
 */
#include "command/CommandDispatcher.h"

#include <strings.h>

#include <cmath>
#include <cstring>

#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "core/LStr.h"
#include "net/AiCmdInfo.h"
#include "net/NetOrder.h"
#include "net/NetOrderTypes.h"
#include "object/ControlInterface.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/WeaponSystem.h"
#include "rules/Team.h"
#include "services/UserProfile.h"
#include "tactical/CommandVote.h"
#include "tactical/CraftProcess.h"
#include "terrain/Planet.h"
#include "ui/UIEvent.h"
#include "ui/UIFramework.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"
#include "world/GameCamera.h"

// How far ahead MoveFocusInDirection places its goal for a direction of length one.
LCONFIG_DEFINE_FLOAT(cfg_MoveDirectionDist, 10000.0f, true);

namespace {

constexpr uint32_t kVexon = MakeKindTag("VXTP");
constexpr uint32_t kVorlance = MakeKindTag("VORL");
constexpr uint32_t kTractorBeam = MakeKindTag("TRBM");
constexpr int32_t kVoiceWarpFail = 44;
constexpr int32_t kVoiceTractorBeam = 64;
constexpr int32_t kVoiceTractorBeamOff = 78;

struct WeaponKindName {
    const char* name;
    uint32_t tag;
};
// Names are matched without regard to case. Both weapon fire and special fire look up their tags
// here, so a kind missing from the table cannot be ordered by name.
const WeaponKindName kWeaponKinds[] = {
    {"vexon", kVexon},
    {"vorlance", kVorlance},
    {"SPECIAL_CLOAK", MakeKindTag("CLKD")},
    {"SPECIAL_TRACTOR_BEAM", kTractorBeam},
    {"SPECIAL_LONG_RANGE_SENSORS", MakeKindTag("LRSS")},
    {"SPECIAL_CHAIN_PULSAR", MakeKindTag("CRPL")},
    {"SPECIAL_SELF_DESTRUCT", MakeKindTag("SEDE")},
};

// A zero handle means no object and skips the lookup.
GameObject* LiveObject(EntityHandle handle) { return handle ? HandleToLiveGameObject(handle) : nullptr; }

EntityHandle FocusHandle() {
    const Craft* focus = GetFocusCraft(false);
    return focus ? focus->GetHandle() : 0;
}

// Returns false when no hook is installed, and the command is then dropped.
bool IssueCommand(int32_t kind, const Vector3* point, GameObject* target, int32_t param, int32_t receiver,
                  bool skipFocus) {
    const CommandPaletteHooks& hooks = GetCommandPaletteHooks();
    return hooks.issueCommand && hooks.issueCommand(kind, point, target, param, receiver, skipFocus);
}

Vector3 ReadPoint(const UIEvent& event) {
    Vector3 point(0.0f, 0.0f, 0.0f);
    event.GetVec3(point, "");
    return point;
}

// The default is placed in the value first, so it stands if the event writes nothing. The other
// typed readers work the same way.
int ReadInt(const UIEvent& event, const char* name, int def) {
    int value = def;
    event.GetInt(value, name);
    return value;
}

bool ReadBool(const UIEvent& event, const char* name, bool def) {
    bool value = def;
    event.GetBool(value, name);
    return value;
}

float ReadFloat(const UIEvent& event, const char* name, float def) {
    float value = def;
    event.GetFloat(value, name);
    return value;
}

LStr ReadString(const UIEvent& event, const char* name) {
    LStr value;
    event.GetString(value, name);
    return value;
}

void FireFocusSpecial(const UIEvent& event) {
    const LStr name = ReadString(event, "name");
    const LStr stateText = ReadString(event, "state");
    const uint32_t tag = WeaponKindTagFromName(name.c_str());
    Craft* focus = GetLiveFocusCraft();
    if (!focus || !tag) return;
    bool state = true;
    // The text "toggle" inverts the special's present state; any other text asks for on.
    if (std::strcmp(stateText.c_str(), "toggle") == 0) state = !focus->IsSpecialActive(tag);
    if (tag == kTractorBeam) focus->PlayCaptainVoice(state ? kVoiceTractorBeam : kVoiceTractorBeamOff);
    SendOrder(NetOrderFireWeapon(focus->GetHandle(), int32_t(tag), state, false));
}

void SetDedicatedRepairFromEvent(const UIEvent& event) {
    Craft* focus = GetLiveFocusCraft();
    if (!focus) return;
    // Requested states by system index: hull, shields, engines, sensors, weapons.
    const bool wanted[5] = {ReadBool(event, "hullRepair", false), ReadBool(event, "shieldRepair", false),
                            ReadBool(event, "engineRepair", false), ReadBool(event, "sensorRepair", false),
                            ReadBool(event, "weaponRepair", false)};
    // The order carries changes, not states: an entry is true where the wanted state differs from
    // the present one. Shields wanted on and already on give false, while a key left out counts as
    // wanted off and flips a running repair.
    bool toggles[5] = {};
    for (int32_t i = 0; i < 5; ++i) {
        const ShipSystem* system = focus->GetSystem(i);
        // The hull's repair must also be one the craft can dedicate.
        const bool allowed = system && (i != 0 || system->CanDedicateRepair());
        toggles[i] = allowed && wanted[i] != focus->IsDedicatedRepairOn(i);
    }
    // "object" 0 is an order for nothing: it means the focus craft.
    EntityHandle object = EntityHandle(ReadInt(event, "object", 0));
    if (!object) object = focus->GetHandle();
    SendDedicatedRepair(object, toggles);
}

}  // namespace

Craft* LocalPhysicsShip() {
    GameObject* current = GameObject::GetCurrent();
    Craft* craft = current && current->IsCraft() ? static_cast<Craft*>(current) : nullptr;
    return craft && craft->IsPhysicsShip() ? craft : nullptr;
}

// True when the local physics ship is the focus craft itself or mirrors it. A true result also
// guarantees that LocalPhysicsShip is not null, which the callers rely on when they use it
// directly.
bool UnderDirectControl(const Craft& focus) {
    const Craft* ship = LocalPhysicsShip();
    return ship && (ship == &focus || ship->m_mirroredCraft == focus.GetHandle());
}

// One instance is shared by the whole program; installing a hook means writing through the
// returned reference.
CommandPaletteHooks& GetCommandPaletteHooks() {
    static CommandPaletteHooks hooks;
    return hooks;
}

ModeInfo& GetCurrentModeInfo() {
    static ModeInfo current;
    return current;
}

// Returns 0 for a null or unknown name, which callers take as no weapon kind and send nothing.
uint32_t WeaponKindTagFromName(const char* name) {
    if (!name) return 0;
    for (const WeaponKindName& kind : kWeaponKinds)
        if (strcasecmp(name, kind.name) == 0) return kind.tag;
    return 0;
}

bool SendOrder(const NetOrderFlexible& order) { return order.Issue(); }

// Fills the list with the local team's live, non-derelict craft that suit the receiver, but
// returns the size of the whole selection. With four selected, one of another team and one the
// focus, RECEIVER_FLEET_NO_FOCUS leaves two in the list and returns 4, so a caller can tell an
// empty selection from one where nothing qualified.
int32_t CollectOrderSelection(std::vector<GameObject*>& out, int32_t receiver) {
    out.clear();
    const OverViewImp* overview = GetMainOverview();
    if (!overview) return 0;
    const int32_t count = overview->GetSelectionCount();
    const EntityHandle* handles = overview->GetSelectionHandles();
    const EntityHandle focus = FocusHandle();
    const int32_t team = GetLocalPlayerTeam();
    for (int32_t i = 0; i < count; ++i) {
        GameObject* object = HandleToLiveCraft(handles[i]);
        if (!object || object->GetTeam() != team || static_cast<Craft*>(object)->IsDerelict()) continue;
        const bool isFocus = focus && object->GetHandle() == focus;
        if (receiver == RECEIVER_FLEET_NO_FOCUS && isFocus) continue;
        // Without a focus craft nothing passes this test, so RECEIVER_FOCUS yields an empty list.
        if (receiver == RECEIVER_FOCUS && !isFocus) continue;
        out.push_back(object);
    }
    return count;
}

Craft* GetLiveFocusCraft() {
    Craft* craft = GetFocusCraft(false);
    return craft && !craft->IsDying() ? craft : nullptr;
}

// The receiver names are compared with their exact case; a missing event, key or unknown name
// means the fleet.
int32_t GetCommandReceiver(const UIEvent* event) {
    LStr text;
    if (!event || !event->GetString(text, "receiver")) return RECEIVER_FLEET;
    if (std::strcmp(text.c_str(), "Focus") == 0) return RECEIVER_FOCUS;
    if (std::strcmp(text.c_str(), "FleetNoFocus") == 0) return RECEIVER_FLEET_NO_FOCUS;
    return RECEIVER_FLEET;
}

// --- direct order writers ---

void SetFocusImpulseSpeed(float modifier) {
    // A modifier that is not finite is dropped here, before it can enter an order.
    const Craft* focus = GetLiveFocusCraft();
    if (focus && std::isfinite(modifier))
        SendOrder(NetOrderSetImpulseSpeedModifier(focus->GetHandle(), modifier));
}

void SetSelectionEnergyDistribution(float engines, float weapons, float shields, float x, float y) {
    // A negative or non-finite share would poison every receiver's split.
    if (!std::isfinite(engines) || !std::isfinite(weapons) || !std::isfinite(shields)) return;
    if (engines < 0.0f || weapons < 0.0f || shields < 0.0f) return;
    const float sum = engines + weapons + shields;
    // Written as a negated comparison so that a zero sum stops here, before the division.
    if (!(sum > 0.0f)) return;
    // The shares are scaled to add up to one: engines 1, weapons 1 and shields 2 become 0.25, 0.25
    // and 0.5.
    engines /= sum, weapons /= sum, shields /= sum;
    const OverViewImp* overview = GetMainOverview();
    if (!overview) return;
    for (int32_t i = 0; i < overview->GetSelectionCount(); ++i) {
        GameObject* object = HandleToLiveCraft(overview->GetSelectionHandles()[i]);
        if (!object || !object->GetCraftProcess()) continue;
        // The order takes weapons, shields, engines, which is not this function's parameter order.
        // The x and y values lose their fraction.
        SendOrder(NetOrderSetEnergyAllocation(object->GetHandle(), weapons, shields, engines, int32_t(x),
                                              int32_t(y)));
    }
}

void SetDirectControl(bool on) {
    if (const Craft* focus = GetLiveFocusCraft()) SetDirectControlOf(*focus, on);
}

void SetDirectControlOf(const Craft& craft, bool on) {
    if (craft.IsDying() || craft.IsDead()) return;
    const ControlInterface* control = craft.GetControl();
    // Direct control is not switched either way while a warp is being attempted or its effect
    // runs. Move handlers that call this first still go on to issue their command.
    if (control && (control->m_tryWarp || control->IsWarpEffectActive())) return;
    SendOrder(NetOrderPlayerDirectControl(craft.GetHandle(), on, Vector3(0.0f, 0.0f, 0.0f)));
}

// Sends direct control with a direction. Unlike SetDirectControlOf it refuses on m_warpFromDC and
// does not look at m_tryWarp.
void SendDirectControlChase(bool on, const Vector3& direction) {
    const Craft* focus = GetLiveFocusCraft();
    if (!focus || focus->m_warpFromDC) return;
    const ControlInterface* control = focus->GetControl();
    if (control && control->IsWarpEffectActive()) return;
    SendOrder(NetOrderPlayerDirectControl(focus->GetHandle(), on, direction));
}

// The order is sent in both cases; the local assignment comes in addition, so that a ship flown
// here does not wait for it. A zero handle clears the target.
void SetFocusTarget(EntityHandle target) {
    Craft* focus = GetFocusCraft(false);
    if (!focus) return;
    // Only the local physics ship takes its target at once.
    if (UnderDirectControl(*focus))
        if (CraftProcess* process = LocalPhysicsShip()->GetCraftProcess()) process->SetTarget(target);
    SendOrder(NetOrderSetCurrentTarget(focus->GetHandle(), target));
}

// The stop command goes out even without a focus craft. Switching the default command off comes
// next, and IssueDefaultCommand tests that switch before it acts.
void ClearFocusTarget(int32_t receiver) {
    Craft* focus = GetFocusCraft(false);
    const Vector3 origin(0.0f, 0.0f, 0.0f);
    IssueCommand(CMD_STOP, &origin, focus, 0, receiver, true);
    SetDefaultCommandOn(false);
    if (focus) SendOrder(NetOrderSetCurrentTarget(focus->GetHandle(), 0));
}

void SendDedicatedRepair(EntityHandle object, const bool toggles[5]) {
    SendOrder(NetOrderPerformDedicatedRepair(object, toggles));
}

void SendUseCommand(int32_t interaction, EntityHandle object) {
    if (!object) {
        LLOG_WARN(LogInterface(),
                  "A Use command has been given with an invalid Object ID.  No Use command sent.\n");
        return;
    }
    const Craft* focus = GetLiveFocusCraft();
    if (focus) SendOrder(NetOrderUseTarget(focus->GetHandle(), object, interaction));
}

void FireFocusWeapon(bool on, const char* kindName) {
    // The weapon checks run on the acting craft, while the cloak test, the target and the order
    // belong to the focus craft. The two lookups differ in their argument and need not give the
    // same craft.
    Craft* acting = GetFocusCraft(true);
    Craft* focus = GetFocusCraft(false);
    if (!acting || acting->IsDying() || !focus) return;
    WeaponSystem* weapons = acting->GetWeaponSystem();
    GameObject* target = GetFocusCraftTarget(focus);
    const uint32_t tag = WeaponKindTagFromName(kindName);
    if (!weapons || !target || !tag) return;
    // Vexon needs a ready weapon for this target and vorlance must be able to fire at it; other
    // kinds have no such test at this point.
    if (tag == kVexon && weapons->ChooseReadyWeapon(target) == 0) return;
    if (tag == kVorlance && !weapons->CanVorlanceFireAt(target)) return;
    // A cloaking craft does not fire. The captain, if there is one, says so, and neither the local
    // process nor the order is reached.
    if (focus->IsCloaking()) {
        if (focus->GetCaptain()) focus->PlayCaptainVoice(kVoiceWarpFail);
        return;
    }
    // The physics ship fires at once, as the order makes its mirrored craft
    // fire: its process takes the kind (beams and torpedoes by the kind,
    // not by a weapon class's tag).
    if (Craft* ship = UnderDirectControl(*focus) ? LocalPhysicsShip() : nullptr)
        if (CraftProcess* process = ship->GetCraftProcess()) process->OnFireOrder(tag, on);
    SendOrder(NetOrderFireWeapon(focus->GetHandle(), int32_t(tag), on, false));
}

void SetAutoFire(bool on, EntityHandle object) {
    // A given handle that finds no live object ends the call; the focus craft is used just for
    // handle 0.
    GameObject* acting = object ? LiveObject(object) : GetLiveFocusCraft();
    if (!acting) return;
    const uint32_t handle = acting->GetHandle();
    // Sent to a list of one object, so the selection and the palette hook play no part. The
    // setting is 1 for on and 0 for off.
    IssueCommandToObjects(&handle, 1, AiCmdInfo(CMD_WEAPON_AUTONOMY, on ? 1 : 0, true));
}

// --- palette writers ---

void IssueDefaultCommand(EntityHandle handle, int32_t receiver) {
    GameObject* object = LiveObject(handle);
    if (!object || !IsDefaultCommandOn()) return;
    const int32_t kind = GetDefaultCommandForSelection(object, nullptr, nullptr);
    // Fire at will sets 2 and an attack adds 4, so an attack under fire at will sends 6 and a move
    // without it sends 0.
    int32_t param = GetFireAtWill() ? 2 : 0;
    // The kind can carry more bits than the command itself, so it is masked for the comparison but
    // passed on whole.
    if ((kind & kCommandKindMask) == CMD_ATTACK) param |= 4;
    IssueCommand(kind, nullptr, object, param, receiver, true);
}

void IssueFreeTargetDefaultCommand(EntityHandle handle, int32_t receiver) {
    GameObject* object = LiveObject(handle);
    Craft* focus = GetFocusCraft(false);
    if (!object || !focus) return;
    // Released before the station test, so both the default command and the move beside a station
    // start without direct control.
    SetDirectControl(false);
    const bool repairYard =
        (object->m_kindFlags & 0x200) && (object->GetClass().m_flags & GameObjectClass::CAN_REPAIR);
    // Objects that are not stations, hostile stations and repair yards get their default command.
    // Other stations are approached, not acted upon.
    if (!object->IsStation() || object->IsHostileTo(*focus) || repairYard) {
        const int32_t kind = GetDefaultCommandForSelection(object, nullptr, nullptr);
        // Fire at will is passed as 1 here, where IssueDefaultCommand passes 2, and the focus
        // craft is not skipped.
        IssueCommand(kind, nullptr, object, GetFireAtWill() ? 1 : 0, receiver, false);
        return;
    }
    // A friendly or neutral station: just beside it, on the focus craft's side.
    Vector3 toward = focus->GetPosition() - object->GetPosition();
    const float length = std::sqrt(toward.x * toward.x + toward.y * toward.y + toward.z * toward.z);
    // Guards the division when both centres coincide; the direction then stays zero and the goal
    // is the station's centre.
    if (length > 0.0f) toward = toward * (1.0f / length);
    // The offset is the sum of both radii. With a station of radius 500 at the origin and a focus
    // craft of radius 100 at x 3000, the goal is x 600.
    const Vector3 point = object->GetPosition() + toward * (object->GetRadius() + focus->GetRadius());
    IssueCommand(CMD_GO, &point, nullptr, 0, RECEIVER_FLEET, false);
}

void IssueMoveToPoint(const Vector3& point, bool warp, int32_t receiver, bool paramFlag) {
    SetDirectControl(false);
    IssueCommand(warp ? CMD_GO_WARP : CMD_GO, &point, nullptr, paramFlag ? 1 : 0, receiver, false);
}

// The direction is not normalised, so its length scales the distance. With the default setting,
// (0, 0, 1) from z 500 gives a goal at z 10500.
void MoveFocusInDirection(const Vector3& direction, bool warp) {
    const Craft* focus = GetFocusCraft(false);
    if (!focus) return;
    IssueMoveToPoint(focus->GetPosition() + direction * cfg_MoveDirectionDist, warp, RECEIVER_FLEET, true);
}

void IssueMoveToObject(EntityHandle handle, bool warp) {
    GameObject* object = LiveObject(handle);
    if (!object) return;
    SetDirectControl(false);
    // The object itself is passed, with no point, so the command keeps its reference to what it
    // heads for.
    IssueCommand(warp ? CMD_GO_WARP : CMD_GO, nullptr, object, 0, RECEIVER_FLEET, false);
}

void IssueDockAt(EntityHandle handle) {
    GameObject* object = LiveObject(handle);
    // A live focus craft is required even though the command is addressed to the fleet.
    if (!GetLiveFocusCraft() || !object) return;
    SetDirectControl(false);
    IssueCommand(CMD_DOCK, nullptr, object, 0, RECEIVER_FLEET, false);
}

void IssueOrbitNearestPlanet(EntityHandle handle) {
    Craft* focus = GetLiveFocusCraft();
    if (!focus) return;
    GameObject* planet = LiveObject(handle);
    // A handle that is empty, gone or not a planet falls back to the nearest planet, with a search
    // range large enough to act as no limit.
    if (!planet || !planet->IsPlanet()) planet = Planet::FindNearest(*focus, -1, 1e30f, nullptr);
    if (!planet) return;
    SetDirectControl(false);
    IssueCommand(CMD_DOCK, nullptr, planet, 0, RECEIVER_FLEET, false);
}

void IssueAttackNearestEnemy() {
    GameObject* enemy = LiveObject(GetNearestEnemy(false));
    if (!enemy) return;
    // The command is whatever the default for this enemy is, not a fixed attack, and direct
    // control is left as it was.
    IssueCommand(GetDefaultCommandForSelection(enemy, nullptr, nullptr), nullptr, enemy, 0, RECEIVER_FLEET,
                 false);
}

void IssueAttackManeuver(const char* name) {
    Craft* focus = GetLiveFocusCraft();
    GameObject* target = GetFocusCraftTarget(focus);
    if (!target || !name) return;
    // The mode travels as the attack command's parameter. Zero marks an unknown name, which ends
    // the call before direct control is released.
    int32_t mode = 0;
    if (strcasecmp(name, "ATTACK_MODE_FLYBY") == 0) mode = 1;
    if (strcasecmp(name, "ATTACK_MODE_CIRCLE_STATIC") == 0) mode = 10;
    if (strcasecmp(name, "ATTACK_MODE_CLOVERLEAF") == 0) mode = 11;
    if (!mode) return;
    SetDirectControl(false);
    IssueCommand(CMD_ATTACK, nullptr, target, mode, RECEIVER_FLEET, false);
}

// --- the dispatcher ---

bool DispatchUICommand(UIEvent* event) {
    // The result is true on every path, so it does not tell whether an order was sent or the
    // command name was known.
    if (!event) return true;
    const UIEvent& e = *event;
    const LStr valText = ReadString(e, "val");
    const char* val = valText.c_str();
    const auto is = [val](const char* name) { return std::strcmp(val, name) == 0; };
    const int32_t receiver = GetCommandReceiver(event);
    // Read once for the handlers that take an object; 0 when the event has none. Some commands
    // read a key of their own instead.
    const EntityHandle object = EntityHandle(ReadInt(e, "object", 0));

    if (is("defaultCommand")) {
        IssueDefaultCommand(object, receiver);
    } else if (is("freeTargetDefaultCommand")) {
        IssueFreeTargetDefaultCommand(object, receiver);
    } else if (is("fleetAttackDefaultCommand")) {
        // The profile setting chooses between the two default handlers; without a profile the
        // plain one is used.
        if (g_pUserProfile && g_pUserProfile->m_game.moveOnConfirmation)
            IssueFreeTargetDefaultCommand(object, receiver);
        else
            IssueDefaultCommand(object, receiver);
    } else if (is("setTarget")) {
        const GameObject* target = LiveObject(object);
        // Planets are refused before fire at will changes. A handle with no live object passes, so
        // 0 can clear the target.
        if (target && target->IsPlanet()) return true;
        SetFireAtWill(ReadBool(e, "fireAtWill", false));
        SetFocusTarget(object);
    } else if (is("clearTarget")) {
        ClearFocusTarget(receiver);
    } else if (is("shouldSetTarget")) {
        IssueDefaultCommand(EntityHandle(ReadBool(e, "setTarget", false) ? 1 : 0), receiver);
    } else if (is("gotoPos")) {
        const Vector3 point = ReadPoint(e);
        // A point from outside that is no point sends nothing.
        if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) return true;
        const bool warp = ReadBool(e, "warp", false);
        SetDirectControl(false);
        IssueCommand(warp ? CMD_GO_WARP : CMD_GO, &point, nullptr, 0, RECEIVER_FLEET, false);
    } else if (is("cancel")) {
        SetDirectControl(false);
        IssueCommand(CMD_STOP, nullptr, nullptr, 0, RECEIVER_FLEET, false);
    } else if (is("setAutoFire")) {
        // This command names its object by "id", not "object"; without it the focus craft is
        // meant.
        SetAutoFire(ReadBool(e, "state", true), EntityHandle(ReadInt(e, "id", 0)));
    } else if (is("fireWeapon")) {
        FireFocusWeapon(ReadBool(e, "state", true), ReadString(e, "weapon").c_str());
    } else if (is("setSpeedModifier")) {
        SetFocusImpulseSpeed(ReadFloat(e, "modifier", 1.0f));
    } else if (is("setEnergyDistribution")) {
        SetSelectionEnergyDistribution(ReadFloat(e, "engines", 0.0f), ReadFloat(e, "weapons", 0.0f),
                                       ReadFloat(e, "shields", 0.0f), ReadFloat(e, "xpos", 0.0f),
                                       ReadFloat(e, "ypos", 0.0f));
    } else if (is("setDedicatedRepair")) {
        SetDedicatedRepairFromEvent(e);
    } else if (is("setDirectControl")) {
        SetDirectControl(ReadBool(e, "state", true));
    } else if (is("directControlChase")) {
        SendDirectControlChase(ReadBool(e, "state", true), ReadPoint(e));
    } else if (is("doManeuver")) {
        IssueAttackManeuver(ReadString(e, "name").c_str());
    } else if (is("repairAt")) {
        IssueDockAt(object);
    } else if (is("orbitPlanet")) {
        IssueOrbitNearestPlanet(object);
    } else if (is("fireSpecial")) {
        FireFocusSpecial(e);
    } else if (is("doUse")) {
        // Preset to "hail" for an event without a type; an interaction outside the valid range
        // becomes a hail as well.
        LStr type("hail");
        e.GetString(type, "type");
        int32_t interaction = InteractionKindFromName(type.c_str());
        if (interaction >= INTERACTION_COUNT || interaction < 0) interaction = INTERACTION_HAIL;
        SendUseCommand(interaction, object);
    } else if (is("attackClosestEnemy")) {
        IssueAttackNearestEnemy();
    } else if (is("moveInDirection")) {
        // "camera" is the one direction handled; it takes row 2 of the main camera's transform,
        // and without a camera nothing is sent.
        if (strcasecmp(ReadString(e, "direction").c_str(), "camera") == 0)
            if (Corvane_Camera* camera = GetMainCamera())
                MoveFocusInDirection(camera->GetTransform().GetRow(2), false);
    } else if (is("setTargetToClosestEnemy")) {
        const Craft* focus = GetLiveFocusCraft();
        const EntityHandle enemy = GetNearestEnemy(false);
        // Sends the order alone, without the immediate local assignment that SetFocusTarget makes.
        if (focus && enemy) SendOrder(NetOrderSetCurrentTarget(focus->GetHandle(), enemy));
    } else if (is("gotoTarget")) {
        IssueMoveToObject(object, ReadBool(e, "warp", false));
    }
    return true;
}
