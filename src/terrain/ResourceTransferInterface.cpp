/*
 * Gives a station a docking point with a line of craft coming in and a line going out, and decides
 * for the docked craft whether it stays or goes. The constructor puts the object on the global
 * list, Setup then binds it to a station and builds both queues, and Update steps them. Until
 * Setup has run there are no queues, and Update, Save and Load pass over them.
 */
#include "terrain/ResourceTransferInterface.h"

#include <algorithm>

#include "core/Matrix34.h"
#include "object/Craft.h"
#include "object/GameObject.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Node.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "terrain/CargoShip.h"
#include "terrain/Freighter.h"
#include "terrain/QueueManager.h"
#include "terrain/TradingStation.h"

namespace {

std::vector<ResourceTransferInterface*>& Interfaces() {
    static std::vector<ResourceTransferInterface*> s_list;
    return s_list;
}

constexpr uint32_t kCargoShipKind = 0x40000000;

}  // namespace

ResourceTransferInterface::ResourceTransferInterface(const ResourceTransferRates& rates) : m_rates(rates) {
    Interfaces().push_back(this);
}

ResourceTransferInterface::~ResourceTransferInterface() {
    // The queues go first: their crafts are stopped and released.
    m_input.reset();
    m_exit.reset();
    std::vector<ResourceTransferInterface*>& all = Interfaces();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

const std::vector<ResourceTransferInterface*>& ResourceTransferInterface::GetAll() { return Interfaces(); }

void ResourceTransferInterface::Setup(GameObject& station, const char* hardpoint) {
    m_station = &station;
    Quarn3D_Database* model = station.GetRootNode();
    // Without a node the identity matrix stays in use, so the line starts at the model's origin
    // and runs along its own forward axis.
    m_dockNode =
        model && hardpoint && hardpoint[0] ? model->FindNodeByType(hardpoint, QUARN3D_NODE_GROUP) : nullptr;
    Matrix34 local = Matrix34Identity;
    if (m_dockNode) m_dockNode->GetWorldMatrix(local);
    const Vector3 direction = local.GetRow(2);
    const Vector3 dock = local.GetRow(3);
    m_input = std::make_unique<MiningQueueManager>(&station, dock, direction, this);
    m_exit = std::make_unique<MiningOutputQueueManager>(&station, dock);
}

// False keeps the ship docked for another step, true lets it go. An accepted miner must belong to
// the station's team, the station must not be derelict and its rates must accept the cargo.
// Whatever falls through both branches is undocked at once.
bool ResourceTransferInterface::TransferStep(Craft& ship, float dt) {
    if (ship.m_kindFlags & kCargoShipKind) {
        // Only a trading station trades; a plain station lets a cargo ship go.
        auto* cargo = dynamic_cast<CargoShip*>(&ship);
        if (m_station && m_station->IsTradingStation() && cargo)
            return static_cast<TradingStation*>(m_station)->TradeStep(*cargo, dt);
    } else if (m_station && ship.GetTeam() == m_station->GetTeam() &&
               !(m_station->IsCraft() && static_cast<Craft*>(m_station)->IsDerelict()) &&
               AcceptsCargoOf(m_rates, ship)) {
        // The miner's behaviour empties the hold while it stays docked.
        return false;
    }
    SetDockedShip(nullptr);
    return true;
}

void ResourceTransferInterface::SetDockedShip(Craft* ship) {
    m_dockedShip = ship ? ship->GetHandle() : 0;
    if (!m_station) return;
    // The station's docking animation while a ship is docked.
    if (ship) {
        m_station->SetAnimationMode(1);
        m_station->RestartAnimation();
    } else {
        m_station->SetAnimating(false);
    }
}

void ResourceTransferInterface::Update(float dt) {
    if (m_input) m_input->Simulate(dt);
    if (m_exit) m_exit->Simulate(dt);
}

bool ResourceTransferInterface::Save(FileWriter& w) const {
    bool ok = FileWriteInt(w, int32_t(m_dockedShip), "dockedShip");
    if (m_input) ok = m_input->Save(w) && ok;
    if (m_exit) ok = m_exit->Save(w) && ok;
    return ok;
}

bool ResourceTransferInterface::Load(FileReader& r) {
    int32_t docked = 0;
    if (!FileReadInt(r, docked)) return false;
    // No marker in the file tells whether a queue was written, so Setup must run before Load, and
    // the read order must stay that of Save. The handle is stored directly, which leaves the
    // docking animation alone.
    if (m_input && !m_input->Load(r)) return false;
    if (m_exit && !m_exit->Load(r)) return false;
    m_dockedShip = EntityHandle(docked);
    return true;
}
