/*
 * Runs a freighter's mining round as a state machine: m_miningState names the current step, and
 * UpdateByKind runs one step per update while the primary command is none, STOP or QUEUE. A step
 * either acts or changes the state, and the new state is acted on at the next update. Once the
 * craft is in a queue, the QUEUE command and queueStage decide, and the state only follows them.
 * StartCommand can redirect the round or break it off. The state, home station, idle timer and
 * stand angle are saved with the craft.
 */
#include "tactical/MiningProcess.h"

#include <algorithm>
#include <cmath>

#include "core/LDetMath.h"
#include "core/LLog.h"
#include "net/AiCmdInfo.h"
#include "object/ControlInterface.h"
#include "object/EngineSystem.h"
#include "object/EntityPointerManager.h"
#include "object/WeaponSystem.h"
#include "rules/Team.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"
#include "tactical/AI.h"
#include "terrain/Freighter.h"
#include "terrain/MiningStation.h"
#include "terrain/QueueManager.h"
#include "terrain/ResourceTransferInterface.h"
#include "terrain/Shipyard.h"
#include "weapons/MiningBeam.h"
#include "weapons/Ordnance.h"
#include "weapons/ToggleWeapon.h"

namespace {
SObject* NewMiningProcess() { return new MiningProcess(); }
const SObjectRegistrar s_miningProcessClass("MiningProcess", &NewMiningProcess);

// Where the freighter stops short of the resource: inside the beam's reach.
constexpr float kApproachShare = 0.4f;
// The firing limit lies further out than the stand point, so the beam can start on the way in.
// With radii of 40 and 10 and a range of 200, firing is tried from 50 + 170 = 220, while the
// flight aims at 50 + 80 = 130.
constexpr float kInRangeShare = 0.85f;
// The margin within which a freighter joins the queue it flies to.
// The queue's own path leads it in from there.
constexpr float kJoinMargin = 120.0f;
// A stand point reached with the line still blocked moves this far round.
constexpr float kStandArrival = 30.0f;
// In radians: thirteen steps pass a full turn.
constexpr float kStandStep = 0.5f;

// The kind is checked before it indexes the rates, so an out-of-range kind is simply not taken;
// neither is one with a transfer rate of zero.
bool TakesKind(const GameObject& station, int32_t kind) {
    const ResourceTransferInterface* t = TransferInterfaceOf(station);
    return t && kind >= 0 && kind < kResourceKinds && t->GetRates().transfer[kind] > 0.0f;
}
}  // namespace

// False as well for a craft with no process or with one of another class: the cast gives null in
// both cases.
bool IsMinerInState(const GameObject& craft, int32_t state) {
    const auto* p = dynamic_cast<const MiningProcess*>(craft.m_aiProcess);
    return p && p->GetMiningState() == state;
}

const SObjectRegistrar* MiningProcess::GetClass() const { return &s_miningProcessClass; }

// The flag is tested before the static cast, which checks nothing itself. Callers must expect
// null, both without a craft and when the craft is no freighter.
Freighter* MiningProcess::GetFreighter() const {
    return me && (me->m_kindFlags & Freighter::KIND_FREIGHTER) ? static_cast<Freighter*>(me) : nullptr;
}

Weapon* MiningProcess::MiningWeapon() const {
    WeaponSystem* ws = me ? me->GetWeaponSystem() : nullptr;
    if (!ws) return nullptr;
    for (Weapon* w : ws->GetWeapons())
        if (w && w->IsSpecial() && w->GetClass()->GetOrdnanceKindTag() == MiningBeamClass::kTag) return w;
    return nullptr;
}

// A stored handle is not enough: it must still resolve to an entity that is not dead. A beam that
// ran out therefore counts as inactive although its weapon may still be on.
bool MiningProcess::BeamActive() const {
    const auto* w = dynamic_cast<const ToggleWeapon*>(MiningWeapon());
    if (!w || !w->mOrdnance) return false;
    const Entity* e = GetEntityPointerManager().Lookup(w->mOrdnance);
    return e && !e->IsDead();
}

// The shot and the switch are handled separately, because the weapon can still be on after its
// beam has gone. With neither present nothing happens, so each way out of mining may call this.
void MiningProcess::StopBeam() {
    auto* w = dynamic_cast<ToggleWeapon*>(MiningWeapon());
    if (!w) return;
    if (w->mOrdnance)
        if (Entity* e = GetEntityPointerManager().Lookup(w->mOrdnance); e && !e->IsDead()) e->Remove();
    if (w->m_on) w->EndSpecial();
}

GameObject* MiningProcess::FindUnloadStation() const {
    const Freighter* f = GetFreighter();
    if (!f) return nullptr;
    const int32_t kind = f->GetCargoKind();
    // The station it was sent to first, while it still takes the cargo.
    if (GameObject* home = HandleToLiveGameObject(m_homeStation);
        home && !home->IsDying() && home->GetTeam() == f->GetTeam() && TakesKind(*home, kind))
        return home;
    // No usable home station: the nearest of the team's stations that takes the cargo is searched
    // for.
    GameObject* best = nullptr;
    double bestD2 = 0.0;
    for (ResourceTransferInterface* t : ResourceTransferInterface::GetAll()) {
        GameObject* s = t->GetStation();
        if (!s || s->IsDead() || s->IsDying() || s->GetTeam() != f->GetTeam() || !TakesKind(*s, kind))
            continue;
        if (s->IsCraft() && static_cast<Craft*>(s)->IsDerelict()) continue;
        const double d2 = Vector3DistanceSquared(s->GetPosition(), f->GetPosition());
        // Equal distances go to the lower handle, whatever the list order.
        if (!best || d2 < bestD2 || (d2 == bestD2 && s->GetHandle() < best->GetHandle())) {
            best = s;
            bestD2 = d2;
        }
    }
    return best;
}

// The timer is set here and counted down in UpdateByKind, which then returns to CHOOSE. Control
// may be missing, so the stop is skipped without it.
void MiningProcess::GoIdle() {
    StopBeam();
    m_miningState = IDLE;
    m_idleTimer = kIdleRetry;
    if (ControlInterface* c = me ? me->GetControl() : nullptr) c->SetDesiredSpeed(0.0f);
}

void MiningProcess::Choose() {
    Freighter* f = GetFreighter();
    if (!f) return GoIdle();
    // Cargo must be present too: a hold with neither room nor cargo has nothing to unload and goes
    // on to the resource check.
    if (f->GetFreeCapacity(f->GetCargoKind()) <= 0.0f && f->GetCargoAmount(f->GetCargoKind()) > 0.0f) {
        m_miningState = TO_STATION;
        return;
    }
    ResourceInterface* source = f->GetResourceInterface();
    // ChooseResource answers with a kind, and kResourceKinds or above means nothing here can be
    // mined. An assigned resource that still yields something is kept, without a new search.
    if (!source || f->ChooseResource(*source) >= kResourceKinds) {
        GameObject* found = FindMiningResource(*f);
        source = found ? found->GetResources() : nullptr;
        // An unusable find is stored as null, which also drops the old, exhausted assignment. The
        // source is then read back from the freighter, so the test below sees what it really
        // holds.
        f->SetResource(source && f->ChooseResource(*source) < kResourceKinds ? source : nullptr);
        source = f->GetResourceInterface();
    }
    if (!source) {
        // Nothing to mine: a part-filled hold still goes home.
        if (f->GetCargoAmount(f->GetCargoKind()) > 0.0f && FindUnloadStation())
            m_miningState = TO_STATION;
        else
            GoIdle();
        return;
    }
    m_miningState = TO_RESOURCE;
}

void MiningProcess::StepToResource() {
    Freighter* f = GetFreighter();
    ResourceInterface* source = f ? f->GetResourceInterface() : nullptr;
    Weapon* w = MiningWeapon();
    if (!source || !w) return Choose();
    GameObject& target = source->GetOwner();
    const float range = w->GetRange();
    // Both radii are added, so the shares of the beam range count from hull to hull and not
    // between centres.
    const float reach = target.GetRadius() + f->GetRadius();
    const Vector3 centre = target.GetPosition();
    const double d = (f->GetPosition() - centre).Length();
    // In reach with a clear line: the beam can be fired.
    const bool inReach = d <= reach + range * kInRangeShare;
    if (inReach && w->CanFireAtObject(&target)) {
        // The next approach starts on the straight line again.
        m_standTurn = 0.0f;
        if (ControlInterface* c = f->GetControl()) {
            c->SetDesiredSpeed(0.0f);
            c->SetDesiredDirection(centre - f->GetPosition());
        }
        m_miningState = MINING;
        return;
    }
    // The stand point lies level with the resource, so height is dropped. A freighter exactly
    // above or below has no horizontal direction left, and the x axis stands in for it rather than
    // a zero vector being normalised.
    Vector3 out = f->GetPosition() - centre;
    out.y = 0.0f;
    out = out.LengthSquared() > 0.0 ? Vector3Normalized(out) : Vector3(1.0f, 0.0f, 0.0f);
    // A place whose line to the resource is blocked (by another miner, a
    // station) is left for one further round the resource.
    const float c = LDetMath::CosF(m_standTurn), sn = LDetMath::SinF(m_standTurn);
    // Turns the direction about the vertical axis: at 0.5 radians (1, 0, 0) becomes about (0.88,
    // 0, 0.48). The direction is taken from the freighter's present position at each update, so
    // the turn counts from where it is now.
    out = Vector3(out.x * c - out.z * sn, 0.0f, out.x * sn + out.z * c);
    const Vector3 stand = centre + out * (reach + range * kApproachShare);
    if (Vector3DistanceSquared(f->GetPosition(), stand) < kStandArrival * kStandArrival) {
        m_standTurn += kStandStep;
        if (m_standTurn > 6.2831853f) m_standTurn -= 6.2831853f;
    }
    if (auto* engines = static_cast<EngineSystem*>(f->GetSystem(SYSTEM_ENGINES));
        engines && engines->GetSpeedSetting() == 0.0f)
        engines->SetSpeedSetting(1.0f);
    MoveToPoint(stand, false, stand, false);
}

// Adds no cargo itself: it keeps the freighter facing the resource and the beam running, and
// watches the hold and the source for the end of the job.
void MiningProcess::StepMining() {
    Freighter* f = GetFreighter();
    ResourceInterface* source = f ? f->GetResourceInterface() : nullptr;
    if (!f || !source) {
        StopBeam();
        return Choose();
    }
    const int32_t kind = f->GetCargoKind();
    const bool full = f->GetFreeCapacity(kind) <= 0.0f;
    const bool empty = f->ChooseResource(*source) >= kResourceKinds;
    if (full || empty) {
        StopBeam();
        // A resource that ran dry with a part-filled hold still means a trip home; only an empty
        // hold goes straight to a new choice.
        m_miningState = f->GetCargoAmount(kind) > 0.0f ? TO_STATION : CHOOSE;
        return;
    }
    GameObject& target = source->GetOwner();
    if (ControlInterface* c = f->GetControl()) {
        c->SetDesiredSpeed(0.0f);
        c->SetDesiredDirection(target.GetPosition() - f->GetPosition());
    }
    if (!BeamActive()) {
        // A beam that ran out is switched off first; the next step fires anew.
        const Weapon* w = MiningWeapon();
        if (!w) return GoIdle();
        // Out of reach, or something in the way: closer first.
        if (!w->CanFireAtObject(&target)) {
            m_miningState = TO_RESOURCE;
            return;
        }
        f->FireSpecialByKey(MiningBeamClass::kTag, &target);
    }
}

void MiningProcess::StepToStation() {
    Freighter* f = GetFreighter();
    GameObject* station = FindUnloadStation();
    if (!f || !station) return GoIdle();
    // Already in a queue: the station step takes over.
    if (f->queueStage > 0) {
        m_miningState = AT_STATION;
        return;
    }
    if (auto* engines = static_cast<EngineSystem*>(f->GetSystem(SYSTEM_ENGINES));
        engines && engines->GetSpeedSetting() == 0.0f)
        engines->SetSpeedSetting(1.0f);
    // Close enough to the line's end it joins, as docking crafts do: two
    // freighters heading for one point would hold each other off it.
    const CraftProcessServices& services = GetCraftProcessServices();
    // The service hooks are optional. Without a queue or its entry point the freighter just uses
    // the general approach below.
    void* queue = services.providerQueueOf ? services.providerQueueOf(*station, *f) : nullptr;
    if (queue && services.queueEntryPoint) {
        const Vector3 e = services.queueEntryPoint(queue, *f);
        const float dx = e.x - f->GetPosition().x, dz = e.z - f->GetPosition().z;
        const ControlInterface* c = f->GetControl();
        // Without control the radius is taken as 20, which gives 20 + 120 = 140. The distance is
        // measured in the horizontal plane only, so a height difference does not delay joining.
        const float reach = (c ? c->m_arrivalRadius : 20.0f) + kJoinMargin;
        if (dx * dx + dz * dz <= reach * reach) {
            // The state stays TO_STATION here; UpdateByKind changes it once it sees the QUEUE
            // command or a queue stage above zero.
            EnterQueue(queue, *station);
            f->m_waiting = false;
            if (f->IsAiTeam() && services.dropHeldResourceAssignment) services.dropHeldResourceAssignment(*f);
            return;
        }
    }
    ApproachStationQueue(station, f);
}

void MiningProcess::StepAtStation(float dt) {
    Freighter* f = GetFreighter();
    if (!f) return;
    auto* queue = static_cast<QueueManager*>(QueueManagerPtr);
    // While docked there may be no queue pointer; the station then comes from the stored
    // destination handle.
    GameObject* station = queue ? queue->GetOwner() : HandleToLiveGameObject(QueueDestination);
    ResourceTransferInterface* t = station ? TransferInterfaceOf(*station) : nullptr;
    if (!t) return;
    if (queue && queue == t->GetExitQueue()) {
        // Out of the dock and clear of the station: back to work.
        if (f->queueStage == 2 && Deque(true)) {
            m_miningState = CHOOSE;
            // Needed to leave the station branch: UpdateByKind would set AT_STATION again for as
            // long as the command is QUEUE.
            SetPrimaryCommand(CMD_STOP);
        }
        return;
    }
    // A freighter still waiting in line unloads nothing; only the one in the dock does.
    if (t->GetDockedShip() != f->GetHandle()) return;
    const int32_t kind = f->GetCargoKind();
    const float held = f->GetCargoAmount(kind);
    if (kind < 0 || kind >= kResourceKinds || !(held > 0.0f)) return;
    const float rate = t->GetRates().transfer[kind];
    // Never more than is held: at a rate of 50 and a step of 0.1 s, 5 units move, but a hold with
    // 3 left gives 3.
    const float amount = std::min(held, rate * dt);
    if (!(amount > 0.0f)) return;
    // The credit goes to the station's team, and the same amount then leaves the hold.
    if (Team* team = TeamsExist() ? GetTeam(station->GetTeam()) : nullptr) {
        team->stock[kind] += amount;
        team->collected[kind] += amount;
    }
    f->AddCargo(-amount, kind);
}

void MiningProcess::StartCommand(const AiCmdInfo& command) {
    Freighter* f = GetFreighter();
    const int32_t kind = command.what;
    if (f && kind == CMD_DOCK) {
        GameObject* target = HandleToLiveGameObject(command.who);
        // The resource test comes before the station test, so a target that could be both is
        // mined.
        if (target && target->GetResources() && f->ChooseResource(*target->GetResources()) < kResourceKinds) {
            if (CanAcceptCommand(CMD_DOCK, true) < ACCEPTED) return;
            StopBeam();
            f->SetResource(target->GetResources());
            m_miningState = TO_RESOURCE;
            // The order is kept as a mining state with STOP as the command; with DOCK left as the
            // command, UpdateByKind would hand the craft to the base process.
            SetPrimaryCommand(CMD_STOP);
            return;
        }
        if (target && target->GetTeam() == f->GetTeam() && TransferInterfaceOf(*target)) {
            if (CanAcceptCommand(CMD_DOCK, true) < ACCEPTED) return;
            StopBeam();
            m_homeStation = target->GetHandle();
            m_miningState = TO_STATION;
            SetPrimaryCommand(CMD_STOP);
            return;
        }
    }
    CraftProcess::StartCommand(command);
    // Another order takes the freighter off its loop: a computer's looks
    // again after it, the player's waits for DOCK.
    if (kind != CMD_STOP && kind != CMD_NONE && kind != CMD_QUEUE && PrimaryCommand != CMD_STOP &&
        PrimaryCommand != CMD_QUEUE) {
        StopBeam();
        m_miningState = owner && owner->IsAiTeam() ? CHOOSE : HELD;
    }
}

void MiningProcess::UpdateByKind(float dt) {
    Freighter* f = GetFreighter();
    const bool looping =
        PrimaryCommand == CMD_NONE || PrimaryCommand == CMD_STOP || PrimaryCommand == CMD_QUEUE;
    // In these cases the base process has the craft and the mining state stays as it is, so the
    // round resumes from there. The missing-freighter test must come first, since the later ones
    // use f.
    if (!f || !looping || scriptLocked || (m_miningState == HELD && !f->IsAiTeam()) ||
        (GetCraftProcessServices().isUnderDirectControl &&
         GetCraftProcessServices().isUnderDirectControl(*f)) ||
        (GetCraftProcessServices().isDirectControlProxy &&
         GetCraftProcessServices().isDirectControlProxy(*f)))
        return CraftProcess::UpdateByKind(dt);
    if (PrimaryCommand == CMD_NONE) SetPrimaryCommand(CMD_STOP);
    if (PrimaryCommand == CMD_QUEUE || f->queueStage > 0) {
        // Joined by the approach's own QUEUE order as often as by the step
        // to the station: either way it is at the station now.
        m_miningState = AT_STATION;
        StepAtStation(dt);
        return;
    }
    switch (m_miningState) {
        case CHOOSE:
            Choose();
            break;
        case TO_RESOURCE:
            StepToResource();
            break;
        case MINING:
            StepMining();
            break;
        case TO_STATION:
            StepToStation();
            break;
        // Reached only by a computer team's freighter; the player's left through the base process
        // above.
        case HELD:
            m_miningState = CHOOSE;
            break;
        case AT_STATION:
            // Out of the queues: the loop starts again.
            m_miningState = CHOOSE;
            break;
        // Any unknown value is treated as idle and so finds its way back to CHOOSE.
        case IDLE:
        default:
            m_idleTimer -= dt;
            if (m_idleTimer <= 0.0f) m_miningState = CHOOSE;
            break;
    }
}

void MiningProcess::GetStatusText(std::string& text) {
    // Indexed by the mining state, so the order must match the enum; the bound below relies on
    // HELD being the last.
    static const char* const kStates[] = {"Choosing", "To resource", "To station", "Unloading",
                                          "Mining",   "Idle",        "Held"};
    const bool looping =
        PrimaryCommand == CMD_NONE || PrimaryCommand == CMD_STOP || PrimaryCommand == CMD_QUEUE;
    if (!looping || m_miningState < 0 || m_miningState > HELD) return CraftProcess::GetStatusText(text);
    text = kStates[m_miningState];
}

// Each write stands before "&& ok", so later fields are still written after a failure. Load reads
// them in this same order.
bool MiningProcess::Save(FileWriter& w) {
    bool ok = CraftProcess::Save(w);
    ok = FileWriteInt(w, m_miningState, "miningState") && ok;
    ok = FileWriteInt(w, int32_t(m_homeStation), "homeStation") && ok;
    ok = FileWriteFloat(w, m_idleTimer, "idleTimer") && ok;
    ok = FileWriteFloat(w, m_standTurn, "standTurn") && ok;
    return ok;
}

bool MiningProcess::Load(FileReader& r) {
    if (!CraftProcess::Load(r)) return false;
    // Older saves hold none of these fields, so the members keep their present values.
    if (r.GetVersion() < kSaveFirstFullGameState) return true;
    // Read into locals first: a failed read or a refused value leaves the mining members
    // untouched.
    int32_t state = 0, home = 0;
    float idle = 0.0f, turn = 0.0f;
    if (!FileReadInt(r, state) || !FileReadInt(r, home) || !FileReadFloat(r, idle) || !FileReadFloat(r, turn))
        return false;
    // A timer that is not a number would never compare as run out, and the freighter would idle
    // for good.
    if (state < CHOOSE || state > HELD || !std::isfinite(idle) || !std::isfinite(turn)) {
        LERROR("MiningProcess::Load(): the mining state %d is out of range: refused\n", int(state));
        return false;
    }
    m_miningState = state;
    m_homeStation = EntityHandle(home);
    m_idleTimer = idle;
    m_standTurn = turn;
    return true;
}
