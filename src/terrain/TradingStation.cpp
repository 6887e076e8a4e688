/*
 * Runs a trading station's goods table and its dealings with the one cargo ship in its dock. The
 * class record reads the goods and the transfer rate, and each station joins a shared list on
 * construction that the searches walk in creation order. A docked ship is served by repeated calls
 * of TradeStep, which move goods by rate and time and lead dockingState from ARRIVED through
 * UNLOADING or LOADING to FINISHED, where the ship is let go and the state starts over. Save and
 * Load carry that state, the rally point and the record of the last visit, and must keep the same
 * field order.
 */
#include "terrain/TradingStation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/LLog.h"
#include "object/EntityPointerManager.h"
#include "rules/Race.h"
#include "rules/Terramap.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/GameClock.h"
#include "services/NamedId.h"
#include "services/ParameterDB.h"
#include "services/SRandom.h"
#include "services/WorldSave.h"
#include "terrain/ResourceTransferInterface.h"

namespace {
// The list sits inside the function so that it exists before the first station's constructor asks
// for it, whatever order the program's statics are built in.
std::vector<TradingStation*>& Stations() {
    static std::vector<TradingStation*> s_list;
    return s_list;
}

// An object without a race counts as trading; only a race that says no keeps it out.
bool RaceTrades(const GameObject& o) { return !o.m_race || o.m_race->canTrade; }

bool Derelict(const GameObject& o) { return o.IsCraft() && static_cast<const Craft&>(o).IsDerelict(); }
}  // namespace

// ---- the class record ----

TradingStationClass::TradingStationClass() { m_signature = kSignature; }

TradingStationClass::TradingStationClass(const TradingStationClass& base, ParameterDB& file)
    : MiningStationClass(base, file) {
    m_signature = kSignature;
    // A missing key takes the base record's value, while a value that is not finite, or a negative
    // rate, goes to the fixed number below. The rate is multiplied by the step time in TradeStep,
    // so a negative one would turn the transfer around. A negative profit is accepted.
    file.GetFloat("cargoTransferRate", m_cargoTransferRate, base.m_cargoTransferRate);
    file.GetFloat("percentTradeProfit", m_percentTradeProfit, base.m_percentTradeProfit);
    if (!std::isfinite(m_cargoTransferRate) || m_cargoTransferRate < 0.0f) m_cargoTransferRate = 15.0f;
    if (!std::isfinite(m_percentTradeProfit)) m_percentTradeProfit = 10.0f;
    // Entries 1, 2, ... up to the first missing key.
    for (int32_t n = 1;; ++n) {
        // The numbering must have no gaps: with cargoKey1, cargoKey2 and cargoKey4 in the file the
        // table gets two entries, and the fourth is not reached.
        char key[32], valueKey[32];
        std::snprintf(key, sizeof(key), "cargoKey%d", int(n));
        std::snprintf(valueKey, sizeof(valueKey), "cargoValue%d", int(n));
        CargoDescription entry;
        if (!file.GetString(key, entry.key, sizeof(entry.key), "")) break;
        // The value is optional: an entry with a key but no value, or one that is not finite,
        // counts as 1.
        file.GetFloat(valueKey, entry.value, 1.0f);
        if (!std::isfinite(entry.value)) entry.value = 1.0f;
        m_cargo.push_back(entry);
    }
}

ObjectClass* TradingStationClass::DeriveFromOdf(ParameterDB& file) {
    return new TradingStationClass(*this, file);
}

const NamedId* TradingStationClass::GetType() const {
    return NamedIdRegister("TradingStationClass", MiningStationClass::GetType());
}

GameObject* TradingStationClass::NewObject(bool outsideLockstep) {
    return NewPooledObject<TradingStation>(*this, outsideLockstep);
}

// Without goods it returns before drawing, so the shared random sequence does not advance and out
// stays as it was. With goods each call uses one draw, so all machines of a lockstep game must
// make this call at the same point of the simulation.
bool TradingStationClass::PickCargo(CargoDescription& out) const {
    if (m_cargo.empty() || !g_syncRandom) return false;
    out = m_cargo[g_syncRandom->Rand(uint32_t(m_cargo.size()))];
    return true;
}

// ---- the station ----

TradingStation::TradingStation(TradingStationClass& stationClass, bool outsideLockstep)
    : MiningStation(stationClass, outsideLockstep) {
    Stations().push_back(this);
}

TradingStation::~TradingStation() {
    std::vector<TradingStation*>& all = Stations();
    // Removal keeps the order of the remaining stations, which decides ties in FindNearest and the
    // answer of FindFirstNotHostile.
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

const NamedId* TradingStation::GetType() const {
    return NamedIdRegister("TradingStation", MiningStation::GetType());
}

const std::vector<TradingStation*>& TradingStation::GetList() { return Stations(); }

void TradingStation::InitTransform(const Matrix34& transform) {
    MiningStation::InitTransform(transform);
    // Must follow the base call, since the rally point is worked out from the matrix and position
    // set there.
    ComputeRallyPoint();
}

void TradingStation::LeaveTeam() {
    ComputeRallyPoint();
    MiningStation::LeaveTeam();
}

void TradingStation::Simulate(float dt) {
    // The station runs its dock as a mining station does, so that a docked
    // cargo ship is served and released; the old warning is logged once.
    static bool s_warned = false;
    if (!s_warned) {
        s_warned = true;
        LWARN("Trading Station should be removed and no craft should derived from it\n");
    }
    MiningStation::Simulate(dt);
}

// Puts the rally point three radii from the station along its matrix row 2, flattened to the
// ground plane. If that lands off the map in x or z, the direction is mirrored on that axis alone.
// With radius 100, x = 950, direction (1, 0, 0) and maxX = 1000, the first try is 1250, so the
// point goes to 650.
void TradingStation::ComputeRallyPoint() {
    Vector3 h = GetMatrix().GetRow(2);
    h.y = 0.0f;
    // A row that points almost straight up or down has hardly any length left once y is dropped
    // (under 0.1), and normalizing it would give a meaningless direction or divide by zero; the x
    // axis stands in.
    h = h.LengthSquared() < 0.01 ? Vector3(1.0f, 0.0f, 0.0f) : Vector3Normalized(h);
    const float r = GetSphere().radius;
    const Vector3 at = GetPosition();
    const Vector3 point = at + h * (3.0f * r);
    const Terramap& map = GetTerramap();
    if (point.x < map.minX || point.x > map.maxX) h.x = -h.x;
    if (point.z < map.minZ || point.z > map.maxZ) h.z = -h.z;
    m_rallyPoint = at + h * (3.0f * r);
}

// Chooses the next state only; the goods are moved in TradeStep. A ship that arrives with cargo
// unloads first, an empty one loads at once. FINISHED has no successor here, as TradeStep itself
// resets it to ARRIVED.
void TradingStation::AdvanceDockingState(const CargoShip& ship) {
    switch (dockingState) {
        case ARRIVED:
            dockingState = ship.HasCargo() ? UNLOADING : LOADING;
            break;
        case LOADING:
            dockingState = FINISHED;
            break;
        case UNLOADING:
            // After unloading, a ship goes on to load, except one with SpecialForces set and no
            // resource cargo, which is finished.
            dockingState = ship.HasResourceCargo() ? LOADING : ship.SpecialForces ? FINISHED : LOADING;
            break;
        default:
            break;
    }
}

// Handles one state per call, so arriving takes a step in which no goods move. An empty ship goes
// ARRIVED, LOADING, FINISHED, and the call that finds FINISHED returns true.
bool TradingStation::TradeStep(CargoShip& ship, float dt) {
    if (IsDerelict()) {
        m_transfer->SetDockedShip(nullptr);
        return true;
    }
    // Setting the state before the switch sends the ship away in this same call when either side's
    // race does not trade.
    if (!RaceTrades(*this) || !RaceTrades(ship)) dockingState = FINISHED;
    const TradingStationClass& c = GetTradingClass();
    switch (dockingState) {
        case ARRIVED:
            AdvanceDockingState(ship);
            return false;
        case LOADING:
            // The rate is per second and capped by the room left: at rate 15 and a step of 0.1 s
            // the ship asks for 1.5 units, or for 1 when only 1 still fits.
            ship.LoadCargo(this, std::min(ship.GetFreeRoom(), c.m_cargoTransferRate * dt));
            // A station with nothing to give ends the loading at once.
            if (ship.IsFull() || !ship.HasCargo()) AdvanceDockingState(ship);
            return false;
        case UNLOADING:
            ship.UnloadCargo(this, std::min(ship.GetCargoAmount(), c.m_cargoTransferRate * dt));
            if (ship.IsEmpty()) AdvanceDockingState(ship);
            return false;
        case FINISHED:
            // For a ship of team 0 the visit ends here: the time is stored before the handle is
            // cleared, so GetLastTradeTime goes over from the running clock to this moment.
            if (ship.GetTeam() == 0) {
                m_gollariTradingTime = GameClockGetTime();
                m_gollariNowTradingHandle = 0;
            }
            [[fallthrough]];
        default:
            // Also reached by a state outside the four known ones, such as one from a loaded file.
            // Back to ARRIVED, so that the next ship starts from the beginning.
            dockingState = ARRIVED;
            m_transfer->SetDockedShip(nullptr);
            return true;
    }
}

// While the recorded ship is found and not dying, the answer is the present time, so a caller
// measuring the time since the last trade gets zero. If the ship is lost on the way, the lookup or
// the dying test fails and the stored end of the last visit counts again.
float TradingStation::GetLastTradeTime() const {
    Entity* e = GetEntityPointerManager().Lookup(m_gollariNowTradingHandle);
    if (e && (e->m_kindFlags & 0x8u) && (e->m_kindFlags & Entity::KIND_GAME_OBJECT) &&
        !static_cast<GameObject*>(e)->IsDying())
        return GameClockGetTime();
    return m_gollariTradingTime;
}

// The limit is a squared distance and is exclusive: to search within 500 units pass 250000. Each
// hit tightens it, and at equal distance the station created first is kept. A negative team
// matches all teams. Null when none qualifies.
TradingStation* TradingStation::FindNearest(const Vector3& point, int32_t team, bool includeDerelict,
                                            const GameObject* excluded, double maxDistanceSquared) {
    TradingStation* best = nullptr;
    double limit = maxDistanceSquared;
    for (TradingStation* s : Stations()) {
        if (s == excluded || s->IsDead() || (team >= 0 && s->GetTeam() != team)) continue;
        if ((!includeDerelict && s->IsDerelict()) || !RaceTrades(*s)) continue;
        const double d2 = Vector3DistanceSquared(s->GetPosition(), point);
        if (d2 < limit) {
            best = s;
            limit = d2;
        }
    }
    return best;
}

// Returns the first match in creation order, not the nearest. Hostility is asked from the object's
// side.
TradingStation* TradingStation::FindFirstNotHostile(const GameObject& object) {
    for (TradingStation* s : Stations())
        if (s != &object && !s->IsDead() && !s->IsDerelict() && RaceTrades(*s) && !object.IsHostileTo(*s))
            return s;
    return nullptr;
}

bool TradingStation::Save(FileWriter& w) {
    if (w.IsSavedGame()) {
        // Each write stands left of "&& ok", so the later fields are still written after one
        // fails, and the failure is reported at the end.
        bool ok = FileWriteInt(w, dockingState, "dockingState");
        ok = FileWriteVector(w, m_rallyPoint, "RallyPoint") && ok;
        ok = FileWriteFloat(w, m_gollariTradingTime, "m_gollariTradingTime") && ok;
        ok = FileWriteInt(w, int32_t(m_gollariNowTradingHandle), "m_gollariNowTradingHandle") && ok;
        if (!ok) return false;
    }
    return MiningStation::Save(w);
}

bool TradingStation::Load(FileReader& r) {
    // Files from before the full game state lack these fields; the station then keeps the values
    // it was built with. Values are read into locals first, so a short or refused file leaves the
    // members below untouched.
    if (r.IsSavedGame() && r.GetVersion() >= kSaveFirstFullGameState) {
        int32_t state = 0, handle = 0;
        Vector3 rally;
        float time = 0.0f;
        if (!FileReadInt(r, state) || !FileReadVector(r, rally) || !FileReadFloat(r, time) ||
            !FileReadInt(r, handle))
            return false;
        if (!Vector3IsFinite(rally) || !std::isfinite(time)) {
            LERROR("TradingStation::Load(): the rally point or trading time of %s is not finite: refused\n",
                   GetOdfName() ? GetOdfName() : "?");
            return false;
        }
        // States beyond 3 are kept: the next step sends the ship away.
        dockingState = state;
        m_rallyPoint = rally;
        m_gollariTradingTime = time;
        m_gollariNowTradingHandle = EntityHandle(handle);
    }
    return MiningStation::Load(r);
}
