// What craft processes install when the game systems open: the object
// model's process queries, the lockstep orders' process entries and the
// fire order.
#include "net/NetOrderServices.h"
#include "net/Transport.h"
#include "object/AdvisorEvents.h"
#include "object/Captain.h"
#include "object/CraftClass.h"
#include "object/ObjectAudio.h"
#include "object/ControlInterface.h"
#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/GameObjectServices.h"
#include "core/Rect2f.h"
#include "net/AiPath.h"
#include "tactical/CargoShipProcess.h"
#include "tactical/CombatSituation.h"
#include "tactical/CraftProcess.h"
#include "tactical/SpecialProcesses.h"
#include "terrain/ConstructionRig.h"
#include "terrain/Freighter.h"
#include "terrain/MiningStation.h"
#include "terrain/Producer.h"
#include "terrain/QueueManager.h"
#include "terrain/ResourceTransferInterface.h"
#include "terrain/Shipyard.h"
#include "terrain/TerrainServices.h"
#include "terrain/Nebula.h"
#include "terrain/Wormhole.h"
#include "terrain/WormholeQueue.h"
#include "object/WeaponSystem.h"
#include "weapons/SpecialObjectEffectKinds.h"
#include "weapons/Weapon.h"

namespace {

CraftProcess* ProcessOfHandle(uint32_t handle) {
    Entity* e = GetEntityPointerManager().Lookup(handle);
    if (!e || !(e->m_kindFlags & Entity::KIND_GAME_OBJECT)) return nullptr;
    return static_cast<GameObject*>(e)->GetCraftProcess();
}

QueueManager* AsQueue(void* queue) { return static_cast<QueueManager*>(queue); }

// The craft process remembers the queue it stands in and its owner.
void RememberQueue(Craft& craft, QueueManager* queue) {
    CraftProcess* p = craft.GetCraftProcess();
    if (!p) return;
    p->QueueManagerPtr = queue;
    p->QueueDestination = queue && queue->GetOwner() ? queue->GetOwner()->GetHandle() : 0u;
}

// A QUEUE command names the station; the process stands in whichever of
// its queues holds the craft (none when it holds none).
void JoinStationQueue(Craft& craft, uint32_t station) {
    for (QueueManager* q : QueueManager::GetAll()) {
        if (q->GetOwner() && q->GetOwner()->GetHandle() == station && q->Contains(craft.GetHandle())) {
            RememberQueue(craft, q);
            return;
        }
    }
}

const Producer* AsProducer(const GameObject& o) {
    return (o.m_kindFlags & Producer::KIND_PRODUCER) ? static_cast<const Producer*>(&o) : nullptr;
}

void InstallProducerHooks() {
    CraftProcessServices& process = GetCraftProcessServices();
    process.isProducer = [](const GameObject& o) { return AsProducer(o) != nullptr; };
    process.producerBuilding = [](const GameObject& o) {
        const Producer* p = AsProducer(o);
        return p && p->IsBusy();
    };
    process.setRallyPoint = [](GameObject& o, const Vector3& point) {
        if (o.m_kindFlags & Shipyard::KIND_SHIPYARD) static_cast<Shipyard&>(o).SetRallyPoint(point);
    };
    // A wormhole's entry queue; the cargo line of a starbase or a mining
    // station.
    process.providerQueueOf = [](GameObject& station, Craft&) -> void* {
        if (Wormhole* hole = AsWormhole(&station)) return static_cast<QueueManager*>(hole->GetEntryQueue());
        ResourceTransferInterface* t = TransferInterfaceOf(station);
        return t ? static_cast<QueueManager*>(t->GetInputQueue()) : nullptr;
    };
    process.nearestShipyard = [](const GameObject& from, int32_t team) -> GameObject* {
        return Shipyard::FindNearest(from, team, false, false, 1e30, nullptr);
    };
    // A shipyard's repair bay (none without a repair facility: DOCK there
    // finds no place).
    process.dockingQueueOf = [](GameObject& o) -> void* {
        if (!(o.m_kindFlags & Shipyard::KIND_SHIPYARD)) return nullptr;
        return static_cast<QueueManager*>(static_cast<Shipyard&>(o).GetRepairQueue());
    };
    // The team's live shipyards that repair, in list order, with their lines.
    process.repairStations = [](int32_t team, GameObject** stations, int32_t* queued, int32_t max) {
        int32_t n = 0;
        for (Shipyard* y : Shipyard::GetShipyardList()) {
            if (n >= max) break;
            if (y->GetTeam() != team || y->IsDead() || y->IsDying() || y->IsDerelict()) continue;
            if (!y->GetShipyardClass().m_repairFacility || !y->GetRepairQueue()) continue;
            stations[n] = y;
            queued[n] = y->GetRepairQueue()->GetCount();
            ++n;
        }
        return n;
    };
    // UNDOCK on a shipyard: its docked ship asks to leave.
    process.undockCraft = [](Craft& dock) {
        if (!(dock.m_kindFlags & Shipyard::KIND_SHIPYARD)) return;
        GameObject* o = HandleToLiveGameObject(static_cast<Shipyard&>(dock).GetDockedShip());
        if (o && o->IsCraft()) static_cast<Craft*>(o)->queueLeaveRequested = true;
    };
    // Leaving BUILD: a placement no longer asks to be flown to.
    // A rig given another order while it builds gives the build up.
    process.releaseBuildState = [](GameObject& o) {
        if (const Producer* p = AsProducer(o); p && p->m_pBuildPlacement)
            p->m_pBuildPlacement->gotoPosition = false;
        if (o.m_kindFlags & ConstructionRig::KIND_CONSTRUCTION_RIG)
            static_cast<ConstructionRig&>(o).AbandonBuild();
    };
}

Freighter* AsFreighter(Craft& craft) {
    return (craft.m_kindFlags & Freighter::KIND_FREIGHTER) ? static_cast<Freighter*>(&craft) : nullptr;
}

void InstallFreighterHooks() {
    CraftProcessServices& process = GetCraftProcessServices();
    process.setFreighterWaiting = [](Craft& craft, bool waiting) {
        if (Freighter* f = AsFreighter(craft)) f->m_waiting = waiting;
    };
    // A computer's freighter chooses anew after each trip.
    process.dropHeldResourceAssignment = [](Craft& craft) {
        Freighter* f = AsFreighter(craft);
        const ResourceInterface* held = f ? f->GetResourceInterface() : nullptr;
        if (held && held->GetTotal() != 0.0f) f->SetResource(nullptr);
    };
}

void InstallQueueHooks() {
    GetTerrainServices().rememberQueue = &RememberQueue;
    GetTerrainServices().queuedForCommand = [](const Craft& craft) {
        const CraftProcess* p = craft.GetCraftProcess();
        if (!p) return craft.GetCurrentCommand().what;
        return p->PrimaryCommand == CMD_QUEUE ? p->ReturnToCommand : p->PrimaryCommand;
    };
    CraftProcessServices& process = GetCraftProcessServices();
    process.takesQueues = [](const GameObject& o) { return AsWormhole(&o) != nullptr; };
    process.insideConcealingNebula = &IsPointInHidingNebula;
    process.wormholeUsableBy = [](const GameObject& o, const Craft& craft) {
        const Wormhole* hole = AsWormhole(&o);
        return hole && hole->CanBeUsedBy(craft, true);
    };
    process.joinQueue = &JoinStationQueue;
    process.queueEntryPoint = [](void* queue, const Craft& craft) {
        return AsQueue(queue)->GetQueuePosition(craft);
    };
    process.queueAdmit = [](void* queue, Craft& craft) { AsQueue(queue)->Add(craft); };
    process.queueCanLeave = [](void* queue, const Craft& craft) { return AsQueue(queue)->CanLeave(craft); };
    process.queueRemove = [](void* queue, Craft& craft) { AsQueue(queue)->Remove(craft); };
}

}  // namespace

void InstallCraftProcessHooks() {
    // The docking queues of the stations, and the producers.
    InstallQueueHooks();
    InstallProducerHooks();
    InstallFreighterHooks();
    // The cargo ships' kind is made by name from the registry.
    (void)CargoShipProcessRegistration();
    // So are the marauder's, the trader's, the repair ship's, the stations',
    // the rams' and the mine arrays'.
    LinkSpecialProcesses();
    // Sounds and voices: presentation only.
    CraftProcessServices& sounds = GetCraftProcessServices();
    sounds.playEngineStart = [](Craft& craft, const char* sound) {
        AudioPlaySound3DOnEntity(sound, &craft, 0, nullptr);
    };
    sounds.unitVoice = [](Craft& craft, int32_t entry) {
        PlayUnitVoiceEvent(craft.GetCraftClass().m_events, entry, craft);
    };
    sounds.advisorEvent = [](int32_t event, Craft& at, int32_t) {
        AudioOverlayPlayEventAt(event, &at, nullptr);
    };
    // The captain's own clock and the enemies the ship counts for it.
    sounds.captainTick = [](Craft& craft, float dt) {
        if (Captain* c = craft.GetCaptain()) c->Update(dt);
    };
    GetCombatSituationServices().trackContacts = [](Craft& owner, const std::vector<EntityHandle>& seen) {
        if (Captain* c = owner.GetCaptain()) c->UpdateDetectedEnemies(seen);
    };
    // The processes' records point at their paths: whoever saves processes
    // must save the paths too, or a loaded process finds none.
    InstallAiPathsSaveBlock();
    GameObjectServices& objects = GetGameObjectServices();
    objects.processTarget = [](AiProcess* p) -> uint32_t {
        const CraftProcess* c = dynamic_cast<CraftProcess*>(p);
        return c ? c->GetTargetHandle() : 0u;
    };
    // Retaliation asks whether the process may take the attacker on.
    objects.processCanAttack = [](AiProcess* p, uint32_t target) {
        CraftProcess* c = dynamic_cast<CraftProcess*>(p);
        return c && c->IsValidTarget(HandleToLiveGameObject(target), false, true);
    };
    objects.processBumpedInto = [](AiProcess* p, GameObject& body) {
        if (CraftProcess* c = dynamic_cast<CraftProcess*>(p)) c->OnBumpedInto(body);
    };
    // The combat situation weighs only targets the behaviour may fight
    // (invalid-flagged ones too; none needs to be attacking).
    GetCombatSituationServices().acceptsTarget = [](Craft& owner, Craft& candidate) {
        CraftProcess* c = owner.GetCraftProcess();
        return !c || c->IsValidTarget(&candidate, false, true);
    };
    objects.processSafeAnchor = [](AiProcess* p, Vector3& point) {
        const CraftProcess* c = dynamic_cast<CraftProcess*>(p);
        if (!c) return false;
        point = c->SafeAnchor;
        return true;
    };
    objects.drawProcessDebug = [](AiProcess* p, const float rect[4], int32_t kind) {
        if (p) p->DebugDraw(Rect2f(rect[0], rect[1], rect[2], rect[3]), kind);
    };

    // The avoidance's margins grow by the flight control's arrival radius.
    GetAvoidanceServices().arrivalRadius = [](const Craft& craft) {
        const ControlInterface* control = craft.GetControl();
        return control ? control->m_arrivalRadius : 0.0f;
    };
    GetAvoidanceServices().leadsFormation = [](const Craft& craft) {
        const CraftProcess* p = craft.GetCraftProcess();
        return p && p->formationLeader == craft.GetHandle();
    };

    // Crew transport; decommissioning, which the craft's own step ends.
    CraftProcessServices& process = GetCraftProcessServices();
    process.startDecommission = [](Craft& craft) { craft.StartDecommission(); };
    process.canTransportTo = [](const Craft& craft, const Craft& target) {
        return craft.CanReceiveCrew(target);
    };
    process.startTransport = [](Craft& craft, Craft& target) { craft.StartTransport(target); };
    // A hologram made with its creation flag refuses special attacks.
    process.hasCreatingHoloEffect = [](const GameObject& o) {
        const TimedHoloEffect* holo = FindTimedHoloEffect(&o);
        return holo && holo->mCreatorWord != 0;
    };
    // A swarm holds its victim while the drones' timed damage runs: what the
    // lockstep saves, not the drawn drones, answers.
    process.heldByDroneSwarm = [](const GameObject& o) { return FindTimedDamageEffect(&o) != nullptr; };
    // The first weapon of the class among the object's weapons.
    process.weaponIndex = [](const GameObject& o, const ObjectClass* weaponClass) -> int32_t {
        const WeaponSystem* weapons = o.IsCraft() ? static_cast<const Craft&>(o).GetWeaponSystem() : nullptr;
        if (!weapons || !weaponClass) return -1;
        const std::vector<Weapon*>& list = weapons->GetWeapons();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] && list[i]->GetClass() == weaponClass) return int32_t(i);
        return -1;
    };
    GetSpecialEffectHooks().setCrewDisrupted = [](GameObject& o, bool on) {
        if (CraftProcess* p = o.GetCraftProcess()) p->SetCrewDisrupted(on);
    };
    process.cancelTransport = [](Craft& craft) {
        if (craft.m_isTransporting) craft.EndTransport();
    };
    // A flag holder hands its special flag to the target within reach.
    process.startSpecialTransport = [](Craft& craft, Craft& target) { craft.TouchSpecialFlag(target); };
    process.fireAtRegular = [](Craft& craft, GameObject& target, int32_t mode) {
        craft.fire_at_regular(&target, mode);
    };
    process.fireWeaponByTag = [](Craft& craft, uint32_t tag, GameObject* target) {
        craft.FireSpecialByKey(tag, target);
    };

    NetOrderServices& net = GetNetOrderServices();
    net.setManualEnergyMode = [](uint32_t craft) {
        CraftProcess* c = ProcessOfHandle(craft);
        if (!c) return false;
        c->EnergyTriangleAutonomy = 0;
        return true;
    };
    net.getCurrentTarget = [](uint32_t craft) -> uint32_t {
        const CraftProcess* c = ProcessOfHandle(craft);
        return c ? c->GetTargetHandle() : 0u;
    };
    net.setTarget = [](uint32_t craft, uint32_t target) {
        if (CraftProcess* c = ProcessOfHandle(craft)) c->SetTarget(target);
    };
    // Direct control: the physics ship keeps warping and flies by the goal
    // and the steering values the interface wrote into it; the mirrored
    // craft's steps hand the physics ship its health and send its state.
    process.isDirectControlProxy = [](const Craft& craft) { return craft.IsPhysicsShip(); };
    process.updateDirectControlProxy = [](Craft& craft, float) { craft.KeepPhysicsShipAtWarp(); };
    process.isUnderDirectControl = [](const Craft& craft) { return craft.IsUnderDirectControl(); };
    process.directControlSteps = [](Craft& craft, float) {
        craft.CopyHealthToPhysicsShip();
        craft.SendPhysicsShipState();
        craft.SendPhysicsShipOrientation();
    };
    process.directControlInputs = [](const Craft& craft, float& yaw, float& pitch) {
        yaw = craft.m_steering[0];
        pitch = craft.m_steering[1];
    };
    process.directControlChaseOffset = [](const Craft& craft) { return craft.m_directControlGoal; };
    CraftServices& crafts = GetCraftServices();
    crafts.processCommand = [](const Craft& craft) -> int32_t {
        const CraftProcess* c = craft.GetCraftProcess();
        return c ? c->PrimaryCommand : -1;
    };
    crafts.setProcessTarget = [](Craft& craft, uint32_t target) {
        if (CraftProcess* c = craft.GetCraftProcess()) c->SetTarget(target);
    };
    crafts.forgetFleetLeader = [](Craft& craft) {
        if (CraftProcess* c = craft.GetCraftProcess(); c && c->formationLeader != 0) c->SetFleetLeader(0);
    };
    // The direct-control steps run when the session transport has a round due.
    process.isRoundDue = [] {
        Transport* transport = Transport::GetSessionTransport();
        return transport && transport->IsRoundDue();
    };
    // GameObject::OrderFireWeapon: the order's weapon is the kind tag.
    net.orderFireWeapon = [](uint32_t craft, int32_t weapon, bool firing, bool direct) {
        CraftProcess* c = ProcessOfHandle(craft);
        if (!c) return;
        if (direct)
            c->OnLinkedFireOrder(static_cast<uint32_t>(weapon), firing);
        else
            c->OnFireOrder(static_cast<uint32_t>(weapon), firing);
    };
}
