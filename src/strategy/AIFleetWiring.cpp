// What the fleets install as the game systems open: the AI manager's fleet
// entries, the craft process's strike-force and fleet questions, the
// formation manager's fleet answers, the craft's fleet membership, the
// "AIFleets" world block and the factories in their fixed order.
#include "strategy/AIFleetWiring.h"

#include <cfloat>

#include "object/Craft.h"
#include "object/CraftServices.h"
#include "services/WorldSave.h"
#include "strategy/AIFleet.h"
#include "strategy/AIFleetKinds.h"
#include "strategy/BioPulseFleet.h"
#include "tactical/AITeam.h"
#include "tactical/CraftProcess.h"
#include "tactical/FormationManager.h"
#include "weapons/BioPulse.h"

namespace {

// Question 0 asks about any member command; every other number asks about commands except moves.
// An ID without a fleet answers false.
bool FleetDissolvesOnCommand(int32_t id, int32_t question) {
    const AIFleet* f = AIFleet::FindByID(id);
    if (!f) return false;
    return question == 0 ? f->ReleasesOnMemberCommand() : f->ReleasesOnMemberCommandExceptMoves();
}

void DissolveFleet(int32_t id) {
    if (AIFleet* f = AIFleet::FindByID(id)) f->RemoveAllShips();
}

void SetFleetOrientation(int32_t id, const Vector3& orientation) {
    if (AIFleet* f = AIFleet::FindByID(id)) f->SetFormationOrientation(orientation);
}

// An ID without a fleet gives handle 0.
uint32_t FleetLeader(int32_t id) {
    const AIFleet* f = AIFleet::FindByID(id);
    return f ? f->leadShip : 0;
}

// When the answer is false, out is left untouched, so the caller has to test the result before
// using it.
bool FleetOrientation(int32_t id, Vector3& out) {
    const AIFleet* f = AIFleet::FindByID(id);
    if (!f) return false;
    out = f->formationOrientation;
    return true;
}

void SetLeadShip(int32_t id, uint32_t ship) {
    if (AIFleet* f = AIFleet::FindByID(id)) f->SetLeadShip(ship);
}

// The slowest member's top speed; none (the largest float) without a fleet.
float FleetFormationSpeed(int32_t id, bool warp) {
    const AIFleet* f = AIFleet::FindByID(id);
    // The largest float never wins a minimum, so a missing fleet puts no limit on a speed taken
    // that way.
    if (!f) return FLT_MAX;
    return warp ? f->maxFormationWarpSpeed : f->maxFormationImpulseSpeed;
}

void LeaveAIFleet(int32_t id, uint32_t craft) {
    if (AIFleet* f = AIFleet::FindByID(id)) f->RemoveShipByHandle(craft);
}

// dynamic_cast passes null through, so an unknown ID and a fleet of another kind both give null,
// and callers need a single test.
UserFormationFleet* UserFleetOf(int32_t id) {
    return dynamic_cast<UserFormationFleet*>(AIFleet::FindByID(id));
}

// formationless is written on every path and is false when the fleet is not a user formation
// fleet.
bool IsUserFleet(int32_t id, bool& formationless) {
    const UserFormationFleet* f = UserFleetOf(id);
    formationless = f && f->m_formationlessMove;
    return f != nullptr;
}

// A new user formation fleet holding the live ships, led by the first
// until the formation manager names the group's leader.
int32_t NewUserFleet(int32_t formation, const uint32_t* ships, int32_t count, const Vector3& rally,
                     bool formationless, bool rallyStage) {
    if (!ships || count <= 0) return -1;
    auto* f = new UserFormationFleet(formation);
    for (int32_t i = 0; i < count; ++i) f->AddShip(ships[i]);
    // AddShip need not accept a ship, so the list can be empty even with a positive count. Such a
    // fleet is deleted at once and reported as -1, like bad input.
    if (f->shipsInFleet.empty()) {
        delete f;
        return -1;
    }
    f->SetRallyLocation(rally);
    if (formationless) f->m_formationlessMove = true;
    f->SetLeadShip(f->shipsInFleet.front());
    // The stage comes last because entering the rally stage acts on the fleet immediately;
    // members, rally location and leader must be in place by then.
    if (rallyStage) f->SetStage(UserFormationFleet::k_USER_FORMATION_RALLY);
    return f->fleetID;
}

// An ID that is not a user fleet comes back unchanged, and so does one whose whole fleet is the
// group. Only a real split gives a new ID.
int32_t FleetOfGroup(int32_t id, const uint32_t* ships, int32_t count) {
    UserFormationFleet* f = UserFleetOf(id);
    return f ? f->Split(ships, count)->fleetID : id;
}

bool FleetMovesAtWarp(int32_t id) {
    const UserFormationFleet* f = UserFleetOf(id);
    return f && f->IsWarping();
}

// Commands to leaders of other fleet kinds are dropped here.
void NoteLeaderCommand(int32_t id, const AiCmdInfo& command) {
    if (UserFormationFleet* f = UserFleetOf(id)) f->OnLeaderCommand(command);
}

}  // namespace

// Fills the hook tables through which other systems reach the fleets. The fleet questions defined
// above take an ID and look the fleet up on each call, so no system holds a fleet pointer and a
// vanished fleet still gets a defined answer.
void InstallFleetHooks() {
    RegisterAIFleetFactories();
    GetBioPulseHooks().formFleet = &FormBioPulseFleet;
    StrategicAIServices& s = GetStrategicAIServices();
    s.resetFleetCounters = &ResetAIFleetCounters;
    s.processAIForAllFleets = &ProcessAIForAllFleets;
    s.sendFleetsToDistress = &SendStrikeForces;
    s.shutDownFleets = &ShutDownAIFleetSystem;
    CraftProcessServices& p = GetCraftProcessServices();
    p.enlistInStrikeForce = &JoinStrikeForce;
    p.fleetDissolvesOnCommand = &FleetDissolvesOnCommand;
    p.dissolveFleet = &DissolveFleet;
    p.setFleetOrientation = &SetFleetOrientation;
    // The lambda captures nothing, so it can stand where a plain function pointer is expected.
    p.isUserFormationFleet = [](int32_t id) { return UserFleetOf(id) != nullptr; };
    p.noteLeaderCommand = &NoteLeaderCommand;
    FormationServices& f = GetFormationServices();
    f.fleetLeader = &FleetLeader;
    f.fleetOrientation = &FleetOrientation;
    f.setLeadShip = &SetLeadShip;
    // One function serves both speed entries, because the speed a fleet keeps for its formation is
    // that of its slowest member.
    f.fleetSlowestSpeed = &FleetFormationSpeed;
    f.fleetFormationSpeed = &FleetFormationSpeed;
    f.isUserFormationFleet = &IsUserFleet;
    f.newUserFleet = &NewUserFleet;
    f.fleetOfGroup = &FleetOfGroup;
    f.fleetMovesAtWarp = &FleetMovesAtWarp;
    // No fleet kind has a hold state.
    f.fleetHolding = [](int32_t) { return false; };
    CraftServices& c = GetCraftServices();
    c.leaveAIFleet = &LeaveAIFleet;
    c.aiFleetExists = [](int32_t id) { return AIFleet::FindByID(id) != nullptr; };
    // Saving and loading are registered together under one block name, which has to stay the same
    // for both.
    SetWorldBlock("AIFleets", &SaveAIFleets, &LoadAIFleets);
}
