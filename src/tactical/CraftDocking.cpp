// The craft process's docking: flying to a shipyard's or station's queue
// and joining it with QUEUE, leaving a queue, the repair-station choice and
// the repair order. The queues themselves (their entry points, admission,
// leave test and removal) are the stations'; they are reached through the
// services table and, while no station has a queue, a docking order ends
// in STOP.
#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/AudioSound.h"
#include "core/LLog.h"
#include "object/AdvisorEvents.h"
#include "object/ControlInterface.h"
#include "object/EntityPointerManager.h"
#include "object/Craft.h"
#include "object/EngineSystem.h"
#include "object/ObjectAudio.h"
#include "object/WeaponSystem.h"
#include "net/AiPath.h"
#include "tactical/CraftProcess.h"
#include "tactical/FormationManager.h"
#include "weapons/ToggleWeapon.h"
#include "weapons/TractorBeam.h"
#include "weapons/WeaponClass.h"

namespace {
constexpr float kDockMargin = 20.0f;
// Compared with the full three-dimensional distance to the entry point, while the docking margin
// is compared with the horizontal one, so a large height difference alone keeps a fighting craft
// closing in.
constexpr float kFightingKeepFlying = 200.0f;
constexpr float kRecentHit = 1.0f;
constexpr int32_t kVoiceEnterQueue = 75;
constexpr int32_t kVoiceRepair = 3;
constexpr int32_t kVoiceRigConstruction = 12;
// Sizes both arrays in BestRepairStation and is also the limit handed to the service that fills
// them, so the two must stay the same number.
constexpr int32_t kMaxRepairStations = 64;
const char* const kDockingSoundGroup = "VX_GRP_Ship_Docking_Station";

LogSource& CraftProcessLog() {
    static LogSource s_log("LOG_CRAFTPROCESS");
    return s_log;
}

// Entries of the table can be null while a feature has no provider. Test an entry before calling
// it, and choose what its absence means at that place.
const CraftProcessServices& S() { return GetCraftProcessServices(); }

float Radius(const GameObject& o) { return o.GetSphere().radius; }

// Returns 0 for an object without engines, and callers read that 0 as "cannot move by itself". The
// cast is unchecked and relies on the engine slot holding an EngineSystem.
float EngineTopSpeed(const GameObject& o) {
    const auto* e = static_cast<const EngineSystem*>(o.GetSystem(SYSTEM_ENGINES));
    return e ? e->GetMaxSpeed(10000.0f, true) : 0.0f;
}

bool IsShipyard(const GameObject& o) { return (o.m_kindFlags & 0x200u) != 0; }
bool IsFreighter(const GameObject& o) { return (o.m_kindFlags & 0x80u) != 0; }
bool IsConstructionRig(const GameObject& o) { return (o.m_kindFlags & 0x40u) != 0; }

// Height is left out so that a craft far above or below an entry point can still count as arrived:
// offsets of 3 in x, 500 in y and 4 in z give 5.
float HorizontalDistance(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

// The live craft the craft's switched-on tractor beam holds; null when none.
Craft* TowedCraft(const Craft& craft) {
    const WeaponSystem* weapons = craft.GetWeaponSystem();
    if (!weapons) return nullptr;
    for (Weapon* w : weapons->GetWeapons()) {
        const auto* toggle = dynamic_cast<const ToggleWeapon*>(w);
        if (!toggle || !toggle->m_on || w->GetClass()->GetOrdnanceKindTag() != OrdnanceClass::kTractorBeamTag)
            continue;
        // The toggle keeps a handle, not a pointer, so the beam is looked up on every call; a beam
        // that is gone or of another type becomes null and the search goes on with the next
        // weapon.
        const auto* beam =
            dynamic_cast<const TractorBeam*>(GetEntityPointerManager().Lookup(toggle->mOrdnance));
        GameObject* target = beam ? beam->GetTargetObject() : nullptr;
        if (target && target->IsCraft() && !target->IsDead() && !target->IsDying() && target != &craft)
            return static_cast<Craft*>(target);
    }
    return nullptr;
}

void PlayDockingSound(const Craft& craft) {
    if (const char* sound = AudioPickSoundFromSoundGroup(kDockingSoundGroup))
        AudioPlaySound3DOnEntity(sound, &craft, 0, nullptr);
}
}  // namespace

GameObject* LiveQueueTaker(uint32_t handle) {
    GameObject* o = HandleToLiveGameObject(handle);
    return o && S().takesQueues && S().takesQueues(*o) ? o : nullptr;
}

// The limit is a squared distance and is exclusive: to search within 300 pass 90000, and a taker
// at exactly 300 is not found. Null means that none was near enough or that no service can tell
// who takes queues.
GameObject* NearestQueueTaker(const Vector3& point, double maxDistanceSquared) {
    if (!S().takesQueues) return nullptr;
    GameObject* best = nullptr;
    double bestD2 = maxDistanceSquared;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        if (o->IsDead() || !S().takesQueues(*o)) continue;
        const double d2 = (o->GetPosition() - point).LengthSquared();
        // Equal distances go to the lower handle, whatever the list order.
        if (d2 < bestD2 || (best && d2 == bestD2 && o->GetHandle() < best->GetHandle())) {
            best = o;
            bestD2 = d2;
        }
    }
    return best;
}

// Meant to be called again until the craft is in: each call looks up the holder and its queue
// anew, then either flies on towards the entry point or, within the arrival radius, admits the
// craft and gives it QUEUE.
void CraftProcess::JoinQueueAtEnd() {
    GameObject* holder = LiveQueueTaker(QueueDestination);
    void* queue = holder && S().providerQueueOf ? S().providerQueueOf(*holder, *me) : nullptr;
    if (!queue) {
        // With the holder dead or its queue gone the destination is forgotten, so later calls do
        // not chase a stale handle.
        QueueDestination = 0;
        return;
    }
    const Vector3 E = S().queueEntryPoint ? S().queueEntryPoint(queue, *me) : holder->GetPosition();
    const ControlInterface* c = me->GetControl();
    if (HorizontalDistance(me->GetPosition(), E) > (c ? c->m_arrivalRadius : 20.0f)) {
        MoveToPoint(E, false, E, false);
        return;
    }
    if (S().queueAdmit) S().queueAdmit(queue, *me);
    owner->SetCommand(AiCmdInfo(CMD_QUEUE, holder, 0, false));
    // What the craft tows follows it into the queue with the same command.
    if (Craft* towed = TowedCraft(*me); towed && towed->GetCraftProcess() && towed->queueStage == 0) {
        // The towed craft needs a process of its own and queue stage 0 to get here, which keeps
        // one that is already being handled by a queue from being admitted twice.
        if (S().queueAdmit) S().queueAdmit(queue, *towed);
        towed->SetCommand(AiCmdInfo(CMD_QUEUE, holder, 0, false));
    }
}

// Can be true only for a computer team's craft that may attack and has working weapons. For other
// craft a hit never delays docking.
bool CraftProcess::IsFightingAtDock(const GameObject& station) const {
    if (!me || !IsComputerTeam() || !me->GetCraftClass().m_canAttack) return false;
    const ShipSystem* weapons = me->GetSystem(SYSTEM_WEAPONS);
    if (!weapons || weapons->IsDisabled()) return false;
    return me->WasHitWithin(kRecentHit) || station.WasHitWithin(kRecentHit);
}

void CraftProcess::EnterQueue(void* queue, GameObject& station) {
    if (S().queueAdmit) S().queueAdmit(queue, *me);
    owner->SetCommand(AiCmdInfo(CMD_QUEUE, &station, 0, false));
    // Its model's attached effects need no refresh here.
    owner->Decloak();
    if (owner->m_IsCurrentlyFocusEntity) me->PlayCaptainVoice(kVoiceEnterQueue);
    PlayDockingSound(*me);
}

void CraftProcess::UpdateDock(float) {
    if (!me) return;
    GameObject* station = nullptr;
    // The queue destination wins only when it is a live shipyard; for anything else the object the
    // craft was sent to is used.
    if (GameObject* q = HandleToLiveGameObject(QueueDestination); q && IsShipyard(*q)) station = q;
    if (!station) station = HandleToLiveGameObject(GotoObject);
    void* queue = station && S().dockingQueueOf ? S().dockingQueueOf(*station) : nullptr;
    // Without a station, or a station without a docking queue, there is no
    // place to go.
    if (!station || !queue) {
        // The current object keeps its command here; others get STOP so they do not repeat a
        // docking order that has no target.
        if (owner != GameObject::GetCurrent()) owner->SetCommandType(CMD_STOP);
        return;
    }
    // The proposal runs only for computer teams, and its result is kept to the end of the step,
    // where a special weapon already proposed suppresses the ordinary automatic fire.
    const bool fired = IsComputerTeam() && ProposeSpecialWeaponsDocked();
    const Vector3 E = S().queueEntryPoint ? S().queueEntryPoint(queue, *me) : station->GetPosition();
    const Vector3 at = me->GetPosition();
    const float dh = HorizontalDistance(at, E);
    const double d = (E - at).Length();
    const bool fighting = IsFightingAtDock(*station);
    ControlInterface* c = me->GetControl();
    const float arrival = c ? c->m_arrivalRadius : 20.0f;
    // With an arrival radius of 20 the craft flies on at a horizontal distance of 41 and may enter
    // at 40.
    if (dh > arrival + kDockMargin) {
        // A fighting craft between the margin and 200 gets no new move and is not admitted: at 100
        // on the same height it stays with the fight, at 250 it still closes in.
        if (!fighting || d > kFightingKeepFlying) {
            MoveToPoint(E, false, E, false);
            if (c) c->FacePoint(E);
        }
    } else if (!fighting) {
        // Inside the margin a fighting craft waits outside the queue; a later step admits it once
        // neither it nor the station was hit recently.
        EnterQueue(queue, *station);
    }
    if (!fired) AutoFireAt(FindTarget(false, false), true);
}

// The distance is measured from the craft passed in, but MoveToPoint steers this process's own
// craft, so the two must be the same one. A null argument or a missing queue leaves the current
// command as it is.
void CraftProcess::ApproachStationQueue(GameObject* station, Craft* craft) {
    if (!station || !craft || !S().providerQueueOf) return;
    void* queue = S().providerQueueOf(*station, *craft);
    if (!queue) return;
    const Vector3 E = S().queueEntryPoint ? S().queueEntryPoint(queue, *craft) : station->GetPosition();
    const ControlInterface* c = craft->GetControl();
    const float arrival = c ? c->m_arrivalRadius : 20.0f;
    // A station that can move and is drifting or turning admits nobody, even at zero distance,
    // since its entry point moves with it; the craft keeps following that point until the station
    // rests.
    const bool stationMoves = EngineTopSpeed(*station) > 0.0f &&
                              (station->m_velocity.Length() > 0.01 || station->m_omega.Length() > 0.01);
    const bool freighter = IsFreighter(*craft);
    if (HorizontalDistance(craft->GetPosition(), E) > arrival || stationMoves) {
        MoveToPoint(E, false, E, false);
        // The waiting mark is set again on each approaching call and cleared only after admission.
        if (freighter && S().setFreighterWaiting) S().setFreighterWaiting(*craft, true);
        return;
    }
    if (S().queueAdmit) S().queueAdmit(queue, *craft);
    craft->SetCommand(AiCmdInfo(CMD_QUEUE, station, 0, false));
    if (!freighter) return;
    if (S().setFreighterWaiting) S().setFreighterWaiting(*craft, false);
    if (craft->IsAiTeam() && S().dropHeldResourceAssignment) S().dropHeldResourceAssignment(*craft);
}

// With leaveQueue false this only asks whether the craft could leave and changes nothing. With
// true it leaves, and a false result means that it is still held, by its queue or by a
// decommission under way.
bool CraftProcess::Deque(bool leaveQueue) {
    if (!me) return true;
    if (me->m_decommissionID != -1) return false;
    // The queue pointer is used only while its station's handle still resolves, because it says
    // nothing itself about whether the station lives. With the station gone, removal is skipped
    // and only the craft's own records are cleared.
    void* M = HandleToLiveGameObject(QueueDestination) ? QueueManagerPtr : nullptr;
    if (PrimaryCommand == CMD_QUEUE && M) {
        if (S().queueCanLeave && !S().queueCanLeave(M, *me)) {
            // A refused departure is remembered on the craft, but a mere question leaves no such
            // request.
            if (leaveQueue) me->queueLeaveRequested = true;
            return false;
        }
        LLOG_LOG(CraftProcessLog(), "CraftProcess::Deque: Attempting to deque craft id %d, %s\n",
                 int(me->GetHandle()), me->GetOdfName());
        if (!leaveQueue) return true;
        if (S().queueRemove) S().queueRemove(M, *me);
    }
    if (!leaveQueue) return true;
    if (me->queueStage > 0)
        LLOG_LOG(CraftProcessLog(), "CraftProcess::Deque: Setting queue stage from %d to zero id %d, %s\n",
                 int(me->queueStage), int(me->GetHandle()), me->GetOdfName());
    QueueManagerPtr = nullptr;
    QueueDestination = 0;
    // Outside a queue there is nothing to leave (and a frozen control is
    // someone else's); leaving drops the queue's path record too.
    if (me->queueStage > 0 || me->queueDestination) me->LeaveQueue();
    return true;
}

// ---- repair ----

GameObject* CraftProcess::BestRepairStation() const {
    if (!me || !S().repairStations) return nullptr;
    GameObject* stations[kMaxRepairStations] = {};
    int32_t queued[kMaxRepairStations] = {};
    // The service's count is not relied on: a negative one becomes 0 and a larger one 64, so the
    // loop stays inside the arrays.
    const int32_t n = std::clamp(S().repairStations(me->GetTeam(), stations, queued, kMaxRepairStations), 0,
                                 kMaxRepairStations);
    const float speed = EngineTopSpeed(*me);
    GameObject* best = nullptr;
    double bestCost = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        GameObject* s = stations[i];
        if (!s || s->IsDead() || s->IsDying()) continue;
        // Distance is taken between the spheres' surfaces, and overlap counts as 0. Each queued
        // craft then adds 5 to the cost: at speed 100, a station 600 away with two waiting costs 6
        // + 10 = 16 and loses to an empty one 1200 away at 12.
        const double surface =
            std::max(0.0, (s->GetPosition() - me->GetPosition()).Length() - Radius(*s) - Radius(*me));
        // A craft without engines cannot weigh time: distance alone orders.
        const double cost = (speed > 0.0f ? surface / speed : surface) + 5.0 * queued[i];
        // Equal costs go to the lower handle, whatever order the list came in.
        if (!best || cost < bestCost || (cost == bestCost && s->GetHandle() < best->GetHandle())) {
            best = s;
            bestCost = cost;
        }
    }
    return best;
}

// Works as a switch: the order given to a craft already seeking repair cancels it and ends in
// STOP.
void CraftProcess::StartSuperRepair(const AiCmdInfo&, bool speak) {
    if (!owner || !me) return;
    const int32_t fleet = me->m_AIFleet;
    // Outside computer teams, a craft in a user formation leaves its fleet first, as it is about
    // to fly to the station on its own.
    if (!IsComputerTeam() && fleet >= 0 && S().isUserFormationFleet && S().isUserFormationFleet(fleet))
        me->SetFleetIndex(-1);
    if (PrimaryCommand == CMD_GET_SUPER_REPAIR) {
        TakeCommandPath();
        QueueDestination = 0;
        SetPrimaryCommand(CMD_STOP);
        if (speak && IsConstructionRig(*me)) me->PlayCaptainVoice(kVoiceRigConstruction);
        return;
    }
    SetPrimaryCommand(CMD_GET_SUPER_REPAIR);
    GameObject* station = BestRepairStation();
    if (speak) {
        if (!station) {
            if (S().advisorEvent) S().advisorEvent(AdvisorEventNumber("CannotRepair"), *me, me->GetTeam());
            return;
        }
        me->PlayCaptainVoice(kVoiceRepair);
    }
    // Without a station, which gets this far only when the order is silent, the target becomes 0
    // and no earlier target is kept.
    GotoObject = station ? station->GetHandle() : 0;
    QueueDestination = 0;
    InitialFleePosition = me->GetPosition();
    TakeCommandPath();
}
