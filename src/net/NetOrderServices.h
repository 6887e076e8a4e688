// What the flexible orders and the motion tracks reach in the game object
// model, the craft processes, the formation manager and the weapons. Those
// folders install the entries when they open; each entry is named after the
// operation it stands for. Unset, no handle resolves, so every object order
// does nothing, as for a stale handle (and tests can fake them).
#pragma once

#include <cstdint>

#include "services/DamageInfo.h"
#include "core/Matrix34.h"
#include "core/Vector3.h"

class AiCmdInfo;

// What an order checks of an entity before acting on it.
struct NetEntityInfo {
    static constexpr uint32_t KIND_GAME_OBJECT = 0x4;
    static constexpr uint32_t KIND_CRAFT = 0x8;

    uint32_t kind = 0;  // entity kind bits
    int32_t team = 0;   // team number
    bool dead = false;  // the entity's or the craft's dead flag
    bool directControl = false;
    bool playerFocus = false;
};

// What visitCrafts hands each craft to: (context, handle).
using NetCraftVisitor = void (*)(void* context, uint32_t handle);

struct NetOrderServices {
    // The chat display's line in the default chat colour (HUD).
    void (*chatMessage)(const char* text) = nullptr;
    // EntityPointerManager::Lookup: false when the handle does not resolve.
    bool (*lookup)(uint32_t handle, NetEntityInfo& out) = nullptr;
    // GlobalCraftList, in creation order: visit(context, handle) per craft.
    void (*visitCrafts)(NetCraftVisitor visit, void* context) = nullptr;
    // GetLocalPlayerTeam (teams); unset, the transport's local team.
    int32_t (*localPlayerTeam)() = nullptr;
    // The Diplomacy order of a node (teams): kinds 6..8 set a relation,
    // kind 9 sets the allied-victory agreement to the value.
    void (*diplomacy)(int32_t node, int32_t kind, int32_t targetSlot, int32_t value) = nullptr;
    // hud (the comms panel): the unit gift of a node, its handles as laid
    // out in the order (count x 4 little-endian bytes), to a slot.
    void (*transferUnits)(int32_t node, int32_t kind, int32_t targetSlot, const uint8_t* handleBytes,
                          int32_t count) = nullptr;

    // Entity::GetMatrix, the craft's velocity, its setter, and
    // GameObject::SetOrientation (the whole world matrix).
    bool (*getMatrix)(uint32_t handle, Matrix34& out) = nullptr;
    bool (*getVelocity)(uint32_t handle, Vector3& out) = nullptr;
    void (*setVelocity)(uint32_t handle, const Vector3& velocity) = nullptr;
    void (*setOrientation)(uint32_t handle, const Matrix34& matrix) = nullptr;
    // GameObject::GetSpeed.
    float (*getSpeed)(uint32_t handle) = nullptr;

    // Craft::SetCraftName.
    void (*setCraftName)(uint32_t craft, const char* name) = nullptr;
    // GameObject::SetPlayerFocus.
    void (*setPlayerFocus)(uint32_t object, bool on) = nullptr;
    // Craft::CanTakeDirectControl, Craft::SetDirectControl,
    // Craft::SetDirectControlPoint (direct control, src/object: not built
    // yet).
    bool (*canTakeDirectControl)(uint32_t craft) = nullptr;
    void (*setDirectControl)(uint32_t craft, bool on) = nullptr;
    void (*setDirectControlPoint)(uint32_t craft, const Vector3& point) = nullptr;
    // GameObject::OrderFireWeapon.
    void (*orderFireWeapon)(uint32_t craft, int32_t weapon, bool firing, bool direct) = nullptr;
    // CraftProcess energy mode := 0, manual; false without a craft process.
    bool (*setManualEnergyMode)(uint32_t craft) = nullptr;
    // GameObject::SetEnergyDistribution (weapons, shields, engines),
    // GameObject::SetEnergyControlValues.
    void (*setEnergyDistribution)(uint32_t object, float weapons, float shields, float engines) = nullptr;
    void (*setEnergyControlValues)(uint32_t object, int32_t first, int32_t second) = nullptr;
    // Craft::SetDedicatedRepair (hull, shields, engines, sensors, weapons;
    // the crafts' repairs, src/object: not built yet).
    void (*setDedicatedRepair)(uint32_t craft, const bool flags[5]) = nullptr;
    // The craft display's upgrade: a captain's skill (kind 1) or a system's
    // next level (kind 2) of a craft of that team, checked again (HUD).
    void (*upgradeCraft)(uint32_t craft, int32_t team, uint8_t kind, uint8_t index) = nullptr;
    // A player's confirm key: the mission script waiting for it goes on
    // (mission scripting).
    void (*confirmKey)(int32_t node) = nullptr;
    // mission (the cut-scene player): a node's skip request, taken at the
    // player's next update when a cut-scene plays.
    void (*skipCutscene)(int32_t node) = nullptr;
    // hud (the purchase display): the ships bought for a team, by class id,
    // checked against the offer and the team's points, then placed.
    void (*purchaseShips)(int32_t team, const uint32_t* classIds, int32_t count) = nullptr;
    // The direct-control proxy linked to a craft (0 for none; direct
    // control, src/object: not built yet).
    uint32_t (*getLinkedCraft)(uint32_t craft) = nullptr;
    // GameObject::IsAtWarp, Craft::ExitWarp, GameObject::SetImpulseSpeed.
    bool (*isAtWarp)(uint32_t craft) = nullptr;
    void (*exitWarp)(uint32_t craft) = nullptr;
    void (*setImpulseSpeed)(uint32_t object, float modifier) = nullptr;
    // The craft process's current target (0 for none) and
    // CraftProcess::SetTarget (0 clears it).
    uint32_t (*getCurrentTarget)(uint32_t craft) = nullptr;
    void (*setTarget)(uint32_t craft, uint32_t target) = nullptr;
    // GameObject::SetCommand with a GO (5) record toward a point.
    void (*setCommandGoToPoint)(uint32_t object, const Vector3& point) = nullptr;
    // The target-set-by-order flag (the craft process behaviours that read
    // it, src/tactical: not built yet).
    void (*setTargetSetByOrder)(uint32_t object, bool on) = nullptr;
    // GameObject::TakeUseSlot; the slot number is checked against the
    // object's table behind it (use slots, src/object: not built yet).
    void (*takeUseSlot)(uint32_t target, int32_t slot, uint32_t user) = nullptr;
    // The victim's damage operation (hit vectors or null) -> the amount
    // dealt (damage, src/object: not built yet); GameObject::RecordAttacker;
    // GameObject::CanBeDamaged.
    float (*applyDamage)(uint32_t victim, const DamageInfo& damage, const Vector3* direction,
                         const Vector3* point) = nullptr;
    void (*recordAttacker)(uint32_t victim, uint32_t source, int32_t sourceTeam) = nullptr;
    bool (*canBeDamaged)(uint32_t victim, float amount) = nullptr;
    // The hit effect of the source's weapon at the index (ordnance,
    // src/weapons: not built yet); the index is checked against the weapon
    // list behind it.
    void (*runHitEffect)(uint32_t source, int32_t weaponIndex, const Vector3& direction, const Vector3& point,
                         const DamageInfo& damage, uint32_t victim, float dealt) = nullptr;
    // The warp-forever flag of a craft.
    void (*setWarpForever)(uint32_t craft, bool on) = nullptr;
    // FormationManager::MoveGroupInFormation, FormationManager::FormFormation.
    void (*moveGroupInFormation)(int32_t kind, const Vector3& destination, const uint32_t* handles,
                                 int32_t count, int32_t follow, int32_t formationOverride,
                                 bool voiceOvers) = nullptr;
    void (*formFormation)(const uint32_t* handles, int32_t count, int32_t formationId,
                          bool newFleet) = nullptr;
    // The kind of GameObject::GetCurrentCommand, and GameObject::SetCommand
    // with a copy of the record.
    int32_t (*currentCommandKind)(uint32_t object) = nullptr;
    void (*setCommand)(uint32_t object, const AiCmdInfo& command) = nullptr;
    // The objects command's step for one unit with one look-up: setCommand
    // when object is a live game object of team that is not queueing, as
    // lookup, currentCommandKind and setCommand in turn decide (asked
    // instead of them when set).
    void (*commandUnit)(uint32_t object, int32_t team, const AiCmdInfo& command) = nullptr;
};
NetOrderServices& GetNetOrderServices();

// EntityPointerManager::Lookup through the table, with the order's check:
// found, not dead, and holding every bit of kind.
bool NetLookupLive(uint32_t handle, uint32_t kind, NetEntityInfo& out);
// The same through a table the caller holds: inline, for loops over many
// handles.
inline bool NetLookupLive(const NetOrderServices& services, uint32_t handle, uint32_t kind,
                          NetEntityInfo& out) {
    out = NetEntityInfo();
    if (handle == 0 || !services.lookup || !services.lookup(handle, out)) return false;
    return !out.dead && (out.kind & kind) == kind;
}
