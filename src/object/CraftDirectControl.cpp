// Direct control: the player flies one of their own crafts. The craft stays
// the lockstep craft (the mirrored craft, placed everywhere by the states the
// owner's machine reports); on the owner's machine alone a physics ship of
// the same class is built as the current object, outside the object list,
// the craft list and the grids, with a handle of the local range. Whatever
// the physics ship does reaches the game only as orders, so everything it
// draws comes from a local generator.
#include <algorithm>
#include <vector>

#include "core/LLog.h"
#include "net/AiCmdInfo.h"
#include "net/NetOrderTypes.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "object/ControlInterface.h"
#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/EnergyDistribution.h"
#include "object/EngineSystem.h"
#include "object/GameObjectClass.h"
#include "object/GameObjectServices.h"
#include "object/HotVariables.h"
#include "object/ShipSystem.h"
#include "object/Upgrade.h"
#include "object/WeaponSystem.h"
#include "rules/Team.h"
#include "scene/Quarn3D_Instance.h"
#include "services/SRandom.h"

namespace {

const CraftServices& CS() { return GetCraftServices(); }

constexpr int32_t kWarpWatchTeams = 9;

// Mission rules watch them, so they live for the whole run.
hot_int* WarpVariables() {
    static hot_int s_warp[kWarpWatchTeams]{hot_int(0), hot_int(0), hot_int(0), hot_int(0), hot_int(0),
                                           hot_int(0), hot_int(0), hot_int(0), hot_int(0)};
    return s_warp;
}

const Vector3 kWarpForwardGoal(0.0f, 0.0f, 40000.0f);

int32_t LocalTeam() {
    const GameObjectServices& s = GetGameObjectServices();
    return s.localPlayerTeam ? s.localPlayerTeam() : -1;
}

bool WarpEffectActive(const Craft& c) { return c.GetControl() && c.GetControl()->IsWarpEffectActive(); }

uint32_t TransportTimeMs() {
    const Transport* t = Transport::GetWorldTransport();
    return t ? t->GetGameTimeMs() : 0u;
}

}  // namespace

int32_t GetTeamWarpWatch(int32_t team) {
    return team >= 0 && team < kWarpWatchTeams ? WarpVariables()[team].GetValue() : 0;
}

hot_int* GetTeamWarpVariable(int32_t team) {
    return team >= 0 && team < kWarpWatchTeams ? &WarpVariables()[team] : nullptr;
}

void SetTeamWarpWatch(int32_t team) {
    if (hot_int* v = GetTeamWarpVariable(team)) v->Set(1);
}

void ResetTeamWarpWatches() {
    for (int32_t j = 0; j < kWarpWatchTeams; ++j) WarpVariables()[j].Set(0);
}

Craft* Craft::GetPhysicsShip() const {
    if (m_physicsShip == 0) return nullptr;
    GameObject* o = HandleToLiveCraft(m_physicsShip);
    return o ? static_cast<Craft*>(o) : nullptr;
}

bool Craft::CanTakeDirectControl() const {
    const Team* team = ::GetTeam(m_teamIndex);
    if (!team || !team->directControlEnable) return false;
    // The test reads the process's command: without a process nothing
    // would steer the physics ship, so there is no direct control.
    const int32_t command = CS().processCommand ? CS().processCommand(*this) : -1;
    if (command < 0 || command == CMD_QUEUE) return false;
    const CraftClass& c = GetCraftClass();
    return c.m_physicsType != PHYSICS_STATION && c.m_physicsSet != nullptr;
}

void Craft::SetDirectControlGoal(const Vector3& goal) {
    if (!WarpEffectActive(*this)) {
        m_directControlGoal = goal;
        // The physics ship steers by its own goal; a goal sent again while
        // it flies reaches it at once (local only).
        if (Craft* ship = GetPhysicsShip()) ship->m_directControlGoal = goal;
    }
    if (!m_mirror) LeaveFleetAndCommands();
}

void Craft::SetDirectControl(bool on) {
    if (m_isPhysicsShip || WarpEffectActive(*this)) return;
    if (m_teamIndex == LocalTeam() && on != m_mirror) {
        if (on)
            CreatePhysicsShip();
        else
            DropPhysicsShip();
    }
    m_mirror = on;
    Craft* ship = on ? GetPhysicsShip() : nullptr;
    if (ship && ship->IsAtWarp() && !IsCloaking()) {
        LocalRandomScope local;
        ship->ApplyWarpForward();
    }
}

void Craft::DropPhysicsShip() {
    Craft* ship = GetPhysicsShip();
    if (!ship) {
        m_physicsShip = 0;
        return;
    }
    LocalRandomScope local;
    if (m_instance && ship->m_instance) m_instance->TakeParticleEntriesFrom(*ship->m_instance);
    if (m_instance) m_instance->m_particlesAllowed = true;
    // A fight the player flew goes on under the craft's own orders; the
    // command travels through the lockstep like any other.
    uint32_t target = 0;
    const GameObjectServices& g = GetGameObjectServices();
    if (ship->m_aiProcess && g.processTarget) target = g.processTarget(ship->m_aiProcess);
    GameObject* t = target ? HandleToLiveGameObject(target) : nullptr;
    const bool accepted = t && g.processCanAttack && g.processCanAttack(ship->m_aiProcess, target);
    ship->Remove();
    // An off order runs while its round executes, when no round takes new
    // orders: the command then waits for this machine's next cycle.
    if (accepted && RoundBuffer::GetCurrent())
        IssueCommand(AiCmdInfo(CMD_ATTACK, t, 4, false));
    else if (accepted)
        m_pendingAttack = target;
    m_physicsShip = 0;
    if (GameObject* current = GameObject::GetCurrent()) {
        current->SetDying(true);
        GameObject::Retire(*current);
    }
    if (m_instance) m_instance->m_flags |= Quarn3D_Instance::FLAG_VISIBLE;
}

void Craft::CreatePhysicsShip() {
    LocalRandomScope local;
    GameObjectClass* runtime = GameObjectClass::BuildRuntimeClass(GetClass().GetOdfId());
    const Matrix34 at = m_transform;
    GameObject* built = runtime ? runtime->BuildCurrentObject(at, m_teamIndex, nullptr) : nullptr;
    Craft* ship = built && built->IsCraft() ? static_cast<Craft*>(built) : nullptr;
    if (!ship) {
        // Nothing would fly the craft: its owner takes direct control back.
        LWARN("Craft %s: no physics ship could be built; direct control ends\n", GetOdfName());
        m_physicsShip = 0;
        if (built && GameObject::GetCurrent() == built) GameObject::Retire(*built);
        if (CS().sendDirectControlOff) CS().sendDirectControlOff(*this);
        return;
    }
    m_physicsShip = ship->GetHandle();
    ship->m_directControlTransform = m_transform;
    ship->m_mirroredCraft = m_handle;
    ship->SetName(GetName());
    CopyHealthToPhysicsShip();
    // Call site: the upgrade install of a running game (upgrades) leaves
    // both lists alike; the indices are copied as they stand.
    if (GetUpgradeHandler() && ship->GetUpgradeHandler()) {
        std::vector<int32_t> indices;
        if (GetUpgradeHandler()->CollectIndices(indices))
            ship->GetUpgradeHandler()->InstallByIndices(indices);
    }
    ship->CopyCombatState(*this);
    ship->dorvathState = dorvathState;
    ship->dorvathTimer = dorvathTimer;
    ship->SpecialForces = SpecialForces;
    ship->m_selfDestructRadius = m_selfDestructRadius;
    ship->m_blackHoleDeath = m_blackHoleDeath;
    ship->m_blackHoleCenter = m_blackHoleCenter;
    ship->m_transportDelay = m_transportDelay;
    ship->m_isTransporting = m_isTransporting;
    ship->queueStage = queueStage;
    ship->queueDestination = queueDestination;
    ship->m_decommissionID = m_decommissionID;
    ship->m_canBeDecommissioned = m_canBeDecommissioned;
    ship->m_recycleTimer = m_recycleTimer;
    ship->m_dying = m_dying;
    ship->m_leftoverExplosion = m_leftoverExplosion;
    ship->m_inNebula = m_inNebula;
    ship->m_percentNebulaWarn = m_percentNebulaWarn;
    ship->m_AIFleet = m_AIFleet;
    ship->m_canRepairSelf = m_canRepairSelf;
    ship->m_breakFlags = m_breakFlags;
    ship->m_countAgainstBuildTotalEvenInSpecialForces = m_countAgainstBuildTotalEvenInSpecialForces;
    ship->m_canBeDerelictEvenIfCannotDie = m_canBeDerelictEvenIfCannotDie;
    ship->m_transportDestination = m_transportDestination;
    ship->m_boardingPartyMultiplier = m_boardingPartyMultiplier;
    ship->SetCraftName(m_customName.c_str());
    ship->m_isPhysicsShip = true;
    if (CS().attachLocalProcess) CS().attachLocalProcess(*ship);
    ship->SetFleetIndex(-1);
    ship->m_directControlGoal = kWarpForwardGoal;
    ship->m_velocity = m_velocity;
    if (const EngineSystem* e = static_cast<const EngineSystem*>(GetSystem(SYSTEM_ENGINES)))
        ship->SetImpulseSpeed(e->GetSpeedSetting());
    if (const EnergyDistribution* energy = GetEnergyDistribution()) ship->CopyEnergyTarget(energy->m_target);
    const GameObjectServices& g = GetGameObjectServices();
    if (m_aiProcess && ship->m_aiProcess && g.processTarget && CS().setProcessTarget)
        if (const uint32_t target = g.processTarget(m_aiProcess)) CS().setProcessTarget(*ship, target);
    if (const WeaponSystem* mine = GetWeaponSystem())
        if (WeaponSystem* theirs = ship->GetWeaponSystem()) theirs->CopyStateFrom(*mine);
    if (m_instance && ship->m_instance) {
        m_instance->CloneInto(ship->m_instance);
        // A cloaking craft's physics ship draws cloaked from the start.
        if (IsCloaking()) {
            ship->m_instance->m_deferred = 2;
            ship->m_instance->m_cloaked = true;
            UpdateCloakAppearance();
        }
        ship->m_instance->TakeParticleEntriesFrom(*m_instance);
        m_instance->m_particlesAllowed = false;
    }
}

void Craft::IssuePendingAttack() {
    const EntityHandle target = m_pendingAttack;
    m_pendingAttack = 0;
    if (GameObject* t = HandleToLiveGameObject(target)) IssueCommand(AiCmdInfo(CMD_ATTACK, t, 4, false));
}

void Craft::CopyHealthToPhysicsShip() {
    Craft* ship = GetPhysicsShip();
    if (!ship) return;
    for (int32_t i = 0; i < SYSTEM_COUNT; ++i) {
        const ShipSystem* mine = GetSystem(i);
        ShipSystem* theirs = ship->GetSystem(i);
        if (mine && theirs) theirs->m_health = mine->m_health;
    }
}

void Craft::SendPhysicsShipState() {
    const Craft* ship = GetPhysicsShip();
    if (!ship) return;
    const NetOrderDirectEntityUpdate order(m_handle, TransportTimeMs(), ship->GetFlightTransform().GetRow(3),
                                           ship->m_velocity);
    order.Issue();
}

void Craft::SendPhysicsShipOrientation() {
    const Craft* ship = GetPhysicsShip();
    if (!ship) return;
    float pitch = 0.0f, yaw = 0.0f, roll = 0.0f;
    Matrix34GetEulerAngles(ship->GetFlightTransform(), pitch, yaw, roll);
    const NetOrderDirectEntityOrientation order(m_handle, TransportTimeMs(), Vector3(pitch, yaw, roll));
    order.Issue();
}

void Craft::KeepPhysicsShipAtWarp() {
    if (!m_isPhysicsShip || IsCloaking()) return;
    const EngineSystem* e = static_cast<const EngineSystem*>(GetSystem(SYSTEM_ENGINES));
    if (e && e->GetSpeedSetting() > 1.0f) ApplyWarpForward();
}

void Craft::ApplyWarpForward() {
    m_directControlGoal = kWarpForwardGoal;
    SetTeamWarpWatch(m_teamIndex);
    if (m_control) m_control->SetTryWarp(true);
}
