/*
 * Runs yards that build craft, repair or decommission docked ones and send new ones to a rally
 * point, and starbases, which add a cargo line to that. InitTransform creates the queues from the
 * class's flags and hardpoints, so it has to come before Simulate can step them and before Load
 * can fill them. A finished craft passes from FinishBuild into the exit queue, whose OnLeave
 * orders it to the rally point. Each yard and starbase also sits on a global list from constructor
 * to destructor, and the nearest-yard searches walk those lists.
 */
#include "terrain/Shipyard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/AudioSound.h"
#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "net/AiCmdInfo.h"
#include "object/AdvisorEvents.h"
#include "object/ObjectAudio.h"
#include "object/EntityPointerManager.h"
#include "rules/ScannerGrid.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_Node.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/NamedId.h"
#include "services/ParameterDB.h"
#include "services/WorldSave.h"
#include "terrain/QueueManager.h"
#include "terrain/ResourceTransferInterface.h"

// The shortest time between two repair sounds of one yard, in the units of the dt that Simulate
// adds up.
LCONFIG_DEFINE_FLOAT(cfg_RepairSoundTime, 3.0f, true);

namespace {

std::vector<Shipyard*>& ShipyardList() {
    static std::vector<Shipyard*> s_list;
    return s_list;
}

std::vector<Starbase*>& StarbaseList() {
    static std::vector<Starbase*> s_list;
    return s_list;
}

template <typename T>
void Unlist(std::vector<T*>& list, T* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// A shipyard's exit sends the craft to the rally point.
class ShipyardOutputQueue : public OutputQueueManager {
public:
    ShipyardOutputQueue(Shipyard* owner, const Vector3& point)
        : OutputQueueManager(owner, point), m_yard(owner) {}
    // The rally point is asked for when the craft leaves, not when it joins the queue, so a point
    // changed meanwhile still counts. The raw yard pointer holds because the yard owns this queue
    // and destroys it in its own destructor.
    void OnLeave(Craft& craft) override {
        craft.SetCommand(AiCmdInfo(CMD_GORALLY, m_yard->GetRallyPoint(), 0, false));
    }

private:
    Shipyard* m_yard;
};

}  // namespace

// ---- class records ----

ShipyardClass::ShipyardClass() { m_signature = kSignature; }

ShipyardClass::ShipyardClass(const ShipyardClass& base, ParameterDB& file) : ProducerClass(base, file) {
    m_signature = kSignature;
    // Each key that the file leaves out takes the value of the base record, so a derived class
    // need list only what differs.
    file.GetString("repairHardpoint", m_repairHardpoint, sizeof(m_repairHardpoint), base.m_repairHardpoint);
    file.GetBool("repairFacility", m_repairFacility, base.m_repairFacility);
    file.GetBool("decommissionFacility", m_decommissionFacility, base.m_decommissionFacility);
    file.GetBool("repairAnimation", m_repairAnimation, base.m_repairAnimation);
    file.GetBool("buildAnimation", m_buildAnimation, base.m_buildAnimation);
    file.GetInt("repairSide", m_repairSide, base.m_repairSide);
    file.GetFloat("veridiumRecyclingFraction", m_veridiumRecyclingFraction, base.m_veridiumRecyclingFraction);
    file.GetFloat("metalRecyclingFraction", m_metalRecyclingFraction, base.m_metalRecyclingFraction);
    char wormhole[64] = "";
    file.GetString("wormhole", wormhole, sizeof(wormhole), base.m_wormhole.c_str());
    m_wormhole = wormhole;
    file.GetBool("alwaysRecomputeRallyPoint", m_alwaysRecomputeRallyPoint, base.m_alwaysRecomputeRallyPoint);
    file.GetVector("dockingAreaDimensions", m_dockingAreaDimensions, base.m_dockingAreaDimensions);
    file.GetFloat("recycleExchangeRate", m_recycleExchangeRate, base.m_recycleExchangeRate);
}

ObjectClass* ShipyardClass::DeriveFromOdf(ParameterDB& file) { return new ShipyardClass(*this, file); }

const NamedId* ShipyardClass::GetType() const {
    return NamedIdRegister("ShipyardClass", ProducerClass::GetType());
}

GameObject* ShipyardClass::NewObject(bool outsideLockstep) {
    return NewPooledObject<Shipyard>(*this, outsideLockstep);
}

StarbaseClass::StarbaseClass() {
    m_signature = kSignature;
    m_transferRates = &m_rates;
    // The root starbase record turns both services off, so a starbase class offers them only if
    // its file, or one it derives from, says so.
    m_repairFacility = false;
    m_decommissionFacility = false;
}

StarbaseClass::StarbaseClass(const StarbaseClass& base, ParameterDB& file) : ShipyardClass(base, file) {
    m_signature = kSignature;
    char hardpoint[32] = "";
    // The order is the file's key, then the base's docking hardpoint, then this record's own build
    // hardpoint, which the base constructor has filled by now.
    file.GetString(
        "dockingHardpoint", hardpoint, sizeof(hardpoint),
        base.m_dockingHardpoint.empty() ? m_buildHardpoint.c_str() : base.m_dockingHardpoint.c_str());
    m_dockingHardpoint = hardpoint;
    m_rates.Read(file);
    // This must point into this very record; a pointer carried over from the base would name the
    // base's rates.
    m_transferRates = &m_rates;
}

ObjectClass* StarbaseClass::DeriveFromOdf(ParameterDB& file) { return new StarbaseClass(*this, file); }

const NamedId* StarbaseClass::GetType() const {
    return NamedIdRegister("StarbaseClass", ShipyardClass::GetType());
}

GameObject* StarbaseClass::NewObject(bool outsideLockstep) {
    return NewPooledObject<Starbase>(*this, outsideLockstep);
}

bool StarbaseClass::CanPlaceAt(const Vector3&, GameObject* target, int32_t) const {
    return target && target->IsPlanet();
}

// Moves the point along its line from the planet's centre to 250 units above the planet's sphere:
// with radius 100 the site ends up 350 from the centre. Without a planet the point is passed
// through unchanged.
void StarbaseClass::AdjustPlacement(const Vector3& point, Vector3& out, GameObject* target) const {
    out = point;
    if (!target || !target->IsPlanet()) return;
    const Vector3 centre = target->GetPosition();
    Vector3 dir = Vector3Normalized(point - centre);
    // A point exactly at the centre has no direction, so the x axis is used.
    if (dir.LengthSquared() == 0.0) dir = Vector3(1.0f, 0.0f, 0.0f);
    out = centre + dir * (target->GetSphere().radius + 250.0f);
}

// Builds a four-byte record with the handle of the first planet found close enough to the point,
// or 0 when there is none. The caller passes a Vector3 as the untyped argument and receives an
// object made with new.
void* StarbaseClass::NewBuildSite(void* information) const {
    if (!information) return nullptr;
    const Vector3& point = *static_cast<const Vector3*>(information);
    uint32_t planet = 0;
    for (ScannerGridEntry* e = FindGameObjectsInSphere(point, 300.0f); e && !planet; e = e->resultLink) {
        const auto* o = static_cast<const GameObject*>(e->owner);
        if (!o || !o->IsPlanet()) continue;
        const double dx = o->GetPosition().x - point.x, dz = o->GetPosition().z - point.z;
        // Height is ignored. The limit of 260 leaves 10 units of slack over the 250 that
        // AdjustPlacement uses: for radius 100, a site at 350 passes the limit of 360.
        if (std::sqrt(dx * dx + dz * dz) < o->GetSphere().radius + 260.0) planet = o->GetHandle();
    }
    auto* site = new std::vector<uint8_t>(4);
    std::memcpy(site->data(), &planet, 4);
    return site;
}

bool StarbaseClass::IsBuildSiteValid(void* record) const {
    uint32_t planet = 0;
    if (record) std::memcpy(&planet, record, 4);
    return planet != 0 && HandleToLiveCraft(planet) != nullptr;
}

// ---- shipyards ----

Shipyard::Shipyard(ShipyardClass& shipyardClass, bool outsideLockstep)
    : Producer(shipyardClass, outsideLockstep) {
    m_kindFlags |= KIND_SHIPYARD;
    // Starts at the full interval, so the first docking is heard at once.
    m_repairSoundTimer = cfg_RepairSoundTime;
    ShipyardList().push_back(this);
}

Shipyard::~Shipyard() {
    // The bay first: a craft under repair is let go before the exit closes.
    m_repairQueue.reset();
    m_decommissionQueue.reset();
    m_exitQueue.reset();
    Unlist(ShipyardList(), this);
}

const NamedId* Shipyard::GetType() const { return NamedIdRegister("Shipyard", Producer::GetType()); }

const std::vector<Shipyard*>& Shipyard::GetShipyardList() { return ShipyardList(); }

void Shipyard::InitTransform(const Matrix34& transform) {
    Producer::InitTransform(transform);
    const ShipyardClass& c = GetShipyardClass();
    // The queue tests let InitTransform run again on a placed yard without throwing away craft
    // that are already waiting. The rally point, by contrast, is worked out anew each time.
    if ((c.m_repairFacility || c.m_decommissionFacility) && !m_repairQueue) {
        // The repair hardpoint, or a point 1.5 radii ahead of the model.
        Matrix34 bay = Matrix34Identity;
        // Bay points are in the model's own space: radius 100 puts the fallback at (0, 0, 150),
        // and the identity's forward row gives the direction of the line.
        bay.SetRow(3, Vector3(0.0f, 0.0f, 1.5f * GetSphere().radius));
        Quarn3D_Database* model = GetRootNode();
        if (Quarn3D_Node* node = model && c.m_repairHardpoint[0]
                                     ? model->FindNodeByType(c.m_repairHardpoint, QUARN3D_NODE_GROUP)
                                     : nullptr)
            node->GetWorldMatrix(bay);
        // A negative side is raised to 0 first, because the cast to unsigned would turn it into a
        // huge number.
        m_repairQueue = std::make_unique<RepairQueueManager>(this, bay.GetRow(3), bay.GetRow(2),
                                                             uint32_t(std::max(c.m_repairSide, 0)));
        m_decommissionQueue = std::make_unique<OutputQueueManager>(this, bay.GetRow(3));
    }
    Vector3 exitPoint;
    // The build matrix is in world space, while the queue takes a point relative to the yard, as
    // for the bay, so the position is brought back through the yard's own matrix.
    Matrix34::InverseTransformPoint(exitPoint, GetMatrix(), GetBuildMatrix().GetRow(3));
    if (!m_exitQueue) m_exitQueue = std::make_unique<ShipyardOutputQueue>(this, exitPoint);
    ComputeRallyPoint();
    UpdateRepairLight();  // hidden until a ship docks
}

// Places the rally point three radii from the yard, level with it, in the direction the build
// hardpoint faces.
void Shipyard::ComputeRallyPoint() {
    const Matrix34 build = GetBuildMatrix();
    Vector3 dir = build.GetRow(2);
    dir.y = 0.0f;
    // A hardpoint facing almost straight up or down has next to nothing left once y is dropped,
    // and normalizing that would give a meaningless direction.
    if (dir.LengthSquared() < 0.001)
        dir = Vector3(1.0f, 0.0f, 0.0f);
    else
        dir = Vector3Normalized(dir);
    const float r = GetSphere().radius;
    const Vector3 at = GetPosition();
    const Vector3 point = at + dir * (3.0f * r);
    const Terramap& map = GetTerramap();
    // A point off the map is mirrored back in each offending axis.
    if (point.x < map.minX || point.x > map.maxX) dir.x = -dir.x;
    if (point.z < map.minZ || point.z > map.maxZ) dir.z = -dir.z;
    m_rallyPoint = at + dir * (3.0f * r);
}

const Vector3& Shipyard::GetRallyPoint() {
    // For such a class any stored point, including one from a saved game, is overwritten on each
    // call.
    if (GetShipyardClass().m_alwaysRecomputeRallyPoint) ComputeRallyPoint();
    return m_rallyPoint;
}

void Shipyard::Simulate(float dt) {
    Producer::Simulate(dt);
    // Keeps counting past the interval; PlayRepairSound sets it back to zero.
    m_repairSoundTimer += dt;
    // Call site: the class's gate wormhole is made in the first step, for
    // team 0 at the model's "gate" node (wormholes).
    if (m_repairQueue) m_repairQueue->Simulate(dt);
    if (m_decommissionQueue) m_decommissionQueue->Simulate(dt);
    if (m_exitQueue) m_exitQueue->Simulate(dt);
}

// Null means the bay has become empty. The ship is kept as a handle, so one that is destroyed
// while docked is simply no longer found by the later lookups.
void Shipyard::SetDockedShip(Craft* ship) {
    if (ship) PlayRepairSound();
    m_dockedShip = ship ? ship->GetHandle() : 0;
    if (!GetShipyardClass().m_repairAnimation) return;
    SetAnimationMode(ship ? 2 : 4);
    RestartAnimation();
}

void Shipyard::PlayRepairSound() {
    if (m_repairSoundTimer < cfg_RepairSoundTime) return;
    // The timer restarts even when the group yields no sound. With the default of 3, a ship
    // docking 2 after the last sound is silent, and one docking at 3 is heard.
    m_repairSoundTimer = 0.0f;
    if (const char* sound = AudioPickSoundFromSoundGroup("VX_GRP_Ship_Repair"))
        AudioPlaySound3DOnEntity(sound, this, 0, nullptr);
}

bool Shipyard::CanAcceptCommand(int32_t kind) const {
    // A non-zero handle is not enough: the docked ship must still be alive for the undock order to
    // be offered.
    if (kind == CMD_UNDOCK) return m_repairQueue && HandleToLiveGameObject(m_dockedShip) != nullptr;
    return Producer::CanAcceptCommand(kind);
}

void Shipyard::UpdateRepairLight() {
    // Presentation only: the instance's hidden parts.
    if (Quarn3D_Instance* instance = GetRenderInstance()) {
        // Checked afresh at each Render, so the part is hidden as soon as the ship dies, even if
        // nobody has called SetDockedShip with null.
        if (m_dockedShip && HandleToLiveGameObject(m_dockedShip))
            instance->ShowNamedComponent("fix");
        else
            instance->HideNamedComponent("fix");
    }
}

void Shipyard::Render(Quarn3D_Camera* camera) {
    UpdateRepairLight();
    Producer::Render(camera);
}

bool Shipyard::StartBuild() {
    if (!Producer::StartBuild()) return false;
    AudioOverlayPlayEventAt(AdvisorEventNumber("ShipConstructionBegin"), this, nullptr);
    return true;
}

GameObject* Shipyard::FinishBuild() {
    GameObject* o = Producer::FinishBuild();
    if (!o) return nullptr;
    AudioOverlayPlayEventAt(AdvisorEventNumber("ShipConstructionComplete"), o, nullptr);
    // The craft joins the queue and is told to obey it; OnLeave later replaces that order with the
    // trip to the rally point. A product that is not a craft is returned without either.
    if (o->IsCraft() && m_exitQueue) {
        m_exitQueue->Add(*static_cast<Craft*>(o));
        o->SetCommand(AiCmdInfo(CMD_QUEUE, this, 0, false));
    }
    return o;
}

void Shipyard::LeaveTeam() {
    ComputeRallyPoint();
    Producer::LeaveTeam();
}

bool Shipyard::Save(FileWriter& w) {
    // The gate wormhole (none until wormholes exist) as a stable id.
    bool ok = FileWritePointer(w, nullptr, "shipWormPtr");
    // Only saved games carry the running state. A queue is written if it exists, with no marker,
    // so Load depends on InitTransform having made the same queues from the same class flags, and
    // on the same order.
    if (w.IsSavedGame()) {
        ok = FileWriteVector(w, m_rallyPoint, "RallyPoint") && ok;
        ok = FileWriteInt(w, int32_t(m_dockedShip), "DockedShip") && ok;
        if (m_repairQueue) ok = m_repairQueue->Save(w) && ok;
        if (m_decommissionQueue) ok = m_decommissionQueue->Save(w) && ok;
        // The ships leaving (a saved game's own field).
        if (m_exitQueue) ok = m_exitQueue->Save(w) && ok;
    }
    return ok && Producer::Save(w);
}

bool Shipyard::Load(FileReader& r) {
    if (r.GetVersion() >= 2132) {
        uint32_t wormhole = 0;
        // The id is read only to move past it; nothing is linked to it.
        if (!FileReadPointerId(r, wormhole)) return false;
    }
    if (r.IsSavedGame()) {
        Vector3 rally;
        int32_t docked = 0;
        if (!FileReadVector(r, rally) || !FileReadInt(r, docked)) return false;
        // Tested before anything is stored, so a NaN or infinite point fails the load instead of
        // reaching the orders of craft that leave.
        if (!Vector3IsFinite(rally)) {
            LERROR("Shipyard::Load(): the rally point of %s is not finite\n", GetName() ? GetName() : "?");
            return false;
        }
        m_rallyPoint = rally;
        m_dockedShip = EntityHandle(docked);
        if (m_repairQueue && !m_repairQueue->Load(r)) return false;
        if (m_decommissionQueue && !m_decommissionQueue->Load(r)) return false;
        // Older saves have no exit queue block, and reading one would eat into the producer's
        // fields.
        if (r.GetVersion() >= kSaveFirstFullGameState && m_exitQueue && !m_exitQueue->Load(r)) return false;
        if (m_dockedShip) PlayRepairSound();
    }
    return Producer::Load(r);
}

// Finds the closest yard strictly inside the squared limit; of two equally close, the one created
// first wins. A negative team drops the visibility and ownership tests. With no match the result
// is null and outSquared receives the limit itself.
Shipyard* Shipyard::FindNearest(const GameObject& from, int32_t team, bool derelictAllowed, bool needRepair,
                                double limitSquared, double* outSquared) {
    Shipyard* best = nullptr;
    double bestD2 = limitSquared;
    const Team* t = team >= 0 && TeamsExist() ? ::GetTeam(team) : nullptr;
    for (Shipyard* y : ShipyardList()) {
        if (y->IsDead() || y->IsDying()) continue;
        // Each team has one bit: team 3 tests the value 8. A team must have the yard visible
        // before it can be chosen.
        if (team >= 0 && !(y->isVisible & (1u << team))) continue;
        if (needRepair && !y->GetShipyardClass().m_repairFacility) continue;
        if (!derelictAllowed && y->IsDerelict()) continue;
        // Own yards and those of mutual allies qualify. While no teams exist the pointer is null,
        // and only the team's own yards remain.
        if (team >= 0 && y->GetTeam() != team && !(t && t->IsMutualAlly(y->GetTeam()))) continue;
        const double d2 = Vector3DistanceSquared(y->GetPosition(), from.GetPosition());
        if (d2 < bestD2) {
            best = y;
            bestD2 = d2;
        }
    }
    if (outSquared) *outSquared = bestD2;
    return best;
}

bool Shipyard::TeamHasShipyard(int32_t team, bool needRepair) {
    // Team -1 asks just whether any yard is listed; the tests for life and repair apply to real
    // teams.
    if (team == -1) return !ShipyardList().empty();
    for (const Shipyard* y : ShipyardList())
        if (!y->IsDead() && y->GetTeam() == team && (!needRepair || y->GetShipyardClass().m_repairFacility))
            return true;
    return false;
}

// ---- starbases ----

Starbase::Starbase(StarbaseClass& starbaseClass, bool outsideLockstep)
    : Shipyard(starbaseClass, outsideLockstep) {
    m_kindFlags |= KIND_STARBASE;
    StarbaseList().push_back(this);
    // The interface keeps a reference to the class's rates, so the class record must outlive the
    // starbase. Its queues come later, from Setup in InitTransform.
    m_transfer = std::make_unique<ResourceTransferInterface>(starbaseClass.m_rates);
}

Starbase::~Starbase() {
    // Released while the starbase is still whole, because its queues let go of their craft and
    // refer to this station; the yard's own queues follow in the base destructor.
    m_transfer.reset();
    Unlist(StarbaseList(), this);
}

void Starbase::InitTransform(const Matrix34& transform) {
    Shipyard::InitTransform(transform);
    const StarbaseClass& c = static_cast<const StarbaseClass&>(*m_class);
    const char* dock = !c.m_dockingHardpoint.empty() ? c.m_dockingHardpoint.c_str()
                       : !c.m_buildHardpoint.empty() ? c.m_buildHardpoint.c_str()
                                                     : "hp01";
    // Setup would replace both queues and lose their craft, so it runs only the first time.
    if (!m_transfer->GetInputQueue()) m_transfer->Setup(*this, dock);
}

void Starbase::Simulate(float dt) {
    m_transfer->Update(dt);
    Shipyard::Simulate(dt);
}

// The cargo line of a saved game, from the first full-state saves on.
bool Starbase::Save(FileWriter& w) {
    if (!Shipyard::Save(w)) return false;
    return !w.IsSavedGame() || m_transfer->Save(w);
}

bool Starbase::Load(FileReader& r) {
    if (!Shipyard::Load(r)) return false;
    // The cargo block follows the whole shipyard record. Saves from before it existed succeed here
    // without reading, which leaves the line empty.
    return !r.IsSavedGame() || r.GetVersion() < kSaveFirstFullGameState || m_transfer->Load(r);
}

const NamedId* Starbase::GetType() const { return NamedIdRegister("Starbase", Shipyard::GetType()); }

const std::vector<Starbase*>& Starbase::GetStarbaseList() { return StarbaseList(); }

Starbase* Starbase::FindNearest(const GameObject& from, int32_t team, double distance, double* outSquared) {
    // A distance above 9e29 counts as unlimited and gets a fixed bound; otherwise 500 becomes
    // 250000, to compare with squared distances.
    const double limit = distance > 9e29 ? 1e30 : distance * distance;
    Starbase* best = nullptr;
    double bestD2 = limit;
    for (Starbase* b : StarbaseList()) {
        // Stricter than the shipyard search: allies do not count, though visibility is not asked
        // for. A negative team accepts any owner.
        if (b->IsDead() || b->IsDying() || (team >= 0 && b->GetTeam() != team)) continue;
        const double d2 = Vector3DistanceSquared(b->GetPosition(), from.GetPosition());
        if (d2 < bestD2) {
            best = b;
            bestD2 = d2;
        }
    }
    if (outSquared) *outSquared = bestD2;
    return best;
}
