/*
 * Runs a producer whose dock takes crafts in and sends them out through a transfer interface the
 * station owns. The class record reads the dock, the freighter's name and the transfer rates from
 * the parameter file; the station builds its interface on those rates, sets up the queues when it
 * is first placed, and steps the interface after its own base step. Once the station is finished,
 * BuildFreighter makes a freighter at the dock, hands it to the exit queue and orders it to queue.
 * Saving and loading put the mining fields ahead of the producer's.
 */
#include "terrain/MiningStation.h"

#include <cmath>
#include <cstring>

#include "core/LLog.h"
#include "net/AiCmdInfo.h"
#include "object/ControlInterface.h"
#include "object/EngineSystem.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Node.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/NamedId.h"
#include "services/ParameterDB.h"
#include "services/WorldSave.h"
#include "terrain/QueueManager.h"
#include "terrain/ResourceTransferInterface.h"
#include "terrain/Shipyard.h"
#include "terrain/TerrainServices.h"

namespace {
// Null for a missing model or one without such a node, so callers have to test the result.
Quarn3D_Node* OreGlow(Quarn3D_Database* model) {
    return model ? model->FindNodeByType("oreglow", QUARN3D_NODE_GROUP) : nullptr;
}
}  // namespace

// The kind flags decide which static cast is right, so no run-time type check is needed.
ResourceTransferInterface* TransferInterfaceOf(const GameObject& station) {
    if (station.m_kindFlags & MiningStation::KIND_MINING_STATION)
        return static_cast<const MiningStation&>(station).GetTransferInterface();
    if (station.m_kindFlags & Starbase::KIND_STARBASE)
        return static_cast<const Starbase&>(station).GetTransferInterface();
    return nullptr;
}

// ---- the class record ----

MiningStationClass::MiningStationClass() {
    m_signature = kSignature;
    m_transferRates = &m_rates;
}

MiningStationClass::MiningStationClass(const MiningStationClass& base, ParameterDB& file)
    : ProducerClass(base, file) {
    m_signature = kSignature;
    file.GetString("dockingHardpoint", m_dockingHardpoint, sizeof(m_dockingHardpoint),
                   base.m_dockingHardpoint);
    file.GetString("freighterName", m_freighterName, sizeof(m_freighterName), base.m_freighterName);
    // The base's rates go in before Read, so whatever Read leaves alone is inherited.
    m_rates = base.m_rates;
    m_rates.Read(file);
    // Points at this record's own rates; a pointer taken over from the base record would go on
    // showing the base's.
    m_transferRates = &m_rates;
    file.GetFloat("checkValidResourceInterval", m_checkValidResourceInterval,
                  base.m_checkValidResourceInterval);
    // Finiteness is tested separately because a NaN would slip through the comparison with 0,
    // which is false for it.
    if (!std::isfinite(m_checkValidResourceInterval) || m_checkValidResourceInterval <= 0.0f) {
        LWARN("%s: \"checkValidResourceInterval\" must be above 0; 60 taken\n", file.FileName());
        m_checkValidResourceInterval = 60.0f;
    }
}

ObjectClass* MiningStationClass::DeriveFromOdf(ParameterDB& file) {
    return new MiningStationClass(*this, file);
}

const NamedId* MiningStationClass::GetType() const {
    return NamedIdRegister("MiningStationClass", ProducerClass::GetType());
}

GameObject* MiningStationClass::NewObject(bool outsideLockstep) {
    return NewPooledObject<MiningStation>(*this, outsideLockstep);
}

void MiningStationClass::PrepareModel() {
    ProducerClass::PrepareModel();
    if (Quarn3D_Node* glow = OreGlow(m_model))
        glow->SetFlags(Quarn3D_Node::FLAG_HIDDEN | Quarn3D_Node::FLAG_HIDE_CHILDREN);
}

bool MiningStationClass::CanMine(int32_t kind) const {
    return kind >= 0 && kind < kResourceKinds && m_rates.transfer[kind] > 0.0f;
}

int32_t MiningStationClass::PreferredKind(int32_t team) const {
    const TerrainServices& s = GetTerrainServices();
    int32_t best = kResourceKinds;
    int32_t bestWeight = 0;
    // Veridium (2) to biomatter (5): crew and officers are not mined.
    for (int32_t k = 2; k < kResourceKinds; ++k) {
        if (!CanMine(k)) continue;
        const int32_t w = s.resourceWeight ? s.resourceWeight(team, k) : 0;
        // The first minable kind is taken whatever its weight, so a team still gets one when all
        // weights are 0 or no weight service is set. After that only a larger weight wins: weights
        // 0, 4, 4, 1 for kinds 2 to 5 give 3.
        if (best == kResourceKinds || w > bestWeight) {
            best = k;
            bestWeight = w;
        }
    }
    return best;
}

// ---- the station ----

MiningStation::MiningStation(MiningStationClass& stationClass, bool outsideLockstep)
    : Producer(stationClass, outsideLockstep),
      m_transfer(std::make_unique<ResourceTransferInterface>(stationClass.m_rates)) {
    m_kindFlags |= KIND_MINING_STATION;
}

// Defined here because the header only declares ResourceTransferInterface, and the unique_ptr
// needs the complete type to delete it.
MiningStation::~MiningStation() { m_transfer.reset(); }

const NamedId* MiningStation::GetType() const {
    return NamedIdRegister("MiningStation", Producer::GetType());
}

void MiningStation::InitTransform(const Matrix34& transform) {
    Producer::InitTransform(transform);
    // Set up only once: a later placement finds the input queue and leaves both queues alone.
    if (!m_transfer->GetInputQueue()) m_transfer->Setup(*this, GetMiningClass().m_dockingHardpoint);
}

void MiningStation::Simulate(float dt) {
    // A mobile station holds still while crafts come and go at its dock.
    const auto* engines = static_cast<const EngineSystem*>(GetSystem(SYSTEM_ENGINES));
    if (engines && engines->GetMaxSpeed(10000.0f, true) > 0.0f)
        if (ControlInterface* control = GetControl()) {
            const QueueManager* in = m_transfer->GetInputQueue();
            const QueueManager* out = m_transfer->GetExitQueue();
            // Written before the base step, so that step already runs with the new value. It is
            // assigned both ways, which frees the station again as soon as both queues are empty.
            control->m_frozen = (in && in->GetCount() > 0) || (out && out->GetCount() > 0);
        }
    Producer::Simulate(dt);
    m_transfer->Update(dt);
}

void MiningStation::DrawObject(Quarn3D_Camera* camera) {
    // Presentation: the glow of a docked ship's cargo.
    if (Quarn3D_Node* glow = OreGlow(GetRootNode())) {
        const uint32_t hidden = Quarn3D_Node::FLAG_HIDDEN | Quarn3D_Node::FLAG_HIDE_CHILDREN;
        if (m_transfer->HasDockedShip())
            glow->ClearFlags(hidden);
        else
            glow->SetFlags(hidden);
    }
    Producer::DrawObject(camera);
}

void MiningStation::OnBuiltByRig(int32_t) { BuildFreighter(); }

GameObject* MiningStation::BuildFreighter() {
    const char* name = GetMiningClass().m_freighterName;
    if (!name[0] || std::strcmp(name, "Unknown") == 0) return nullptr;
    GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(name);
    if (!c || !c->IsCraftClass()) {
        LWARN("MiningStation: the freighter class \"%s\" of %s is unknown; none is built\n", name,
              GetOdfName() ? GetOdfName() : "?");
        return nullptr;
    }
    // The station's own matrix is the fallback when the model or the dock node is missing.
    Matrix34 at = GetMatrix();
    if (Quarn3D_Database* model = GetRootNode())
        if (Quarn3D_Node* dock =
                model->FindNodeByType(GetMiningClass().m_dockingHardpoint, QUARN3D_NODE_GROUP)) {
            Matrix34 local;
            dock->GetWorldMatrix(local);
            Matrix34::Multiply(at, local, GetMatrix());
        }
    GameObject* o = c->BuildObject(at, GetTeam(), 0, nullptr, false, 0, 0.0f, 2, -1);
    // A built object that is no craft is returned as it is, without process, queue place or order.
    if (!o || !o->IsCraft()) return o;
    Craft& freighter = static_cast<Craft&>(*o);
    if (GetTerrainServices().giveProcess) GetTerrainServices().giveProcess(freighter);
    if (MiningOutputQueueManager* exit = m_transfer->GetExitQueue()) exit->Add(freighter);
    freighter.SetCommand(AiCmdInfo(CMD_QUEUE, this, 0, false));
    // The crew is moved, not created: a freighter with 20 aboard lowers the station's crew by 20.
    AddCrew(-freighter.GetCrew());
    freighter.m_race = m_race;
    return o;
}

bool MiningStation::SaveMiningFields(FileWriter& w) const {
    // The 0 holds the place of a docked ship, which LoadMiningFields reads and drops before the
    // interface's data. Both sides must keep this order.
    if (!w.IsSavedGame()) return true;
    return FileWriteInt(w, 0, "dockedShip") && m_transfer->Save(w);
}

bool MiningStation::LoadMiningFields(FileReader& r) {
    // Older files do not hold these fields; reading them anyway would shift everything the
    // producer loads next.
    if (!r.IsSavedGame() || r.GetVersion() < kSaveFirstFullGameState) return true;
    int32_t docked = 0;
    return FileReadInt(r, docked) && m_transfer->Load(r);
}

bool MiningStation::Save(FileWriter& w) { return SaveMiningFields(w) && Producer::Save(w); }

bool MiningStation::Load(FileReader& r) { return LoadMiningFields(r) && Producer::Load(r); }
