/*
 * Carries one cargo at a time between two stations and works out what the trip was worth.
 * LoadCargo opens a record with the loading station and its position, then fills it; UnloadCargo
 * drains it and, once it is empty, credits the trade income to the debriefing statistics and drops
 * the record. TradeValue measures from the remembered position, so it must run while the record
 * still exists. Stations are held as handles, and Save and Load must keep the same field order.
 */
#include "terrain/CargoShip.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/LLog.h"
#include "object/EntityPointerManager.h"
#include "rules/Race.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/NamedId.h"
#include "services/ParameterDB.h"
#include "services/WorldSave.h"
#include "terrain/TradingStation.h"
#include "terrain/DebriefingData.h"

CargoShipClass::CargoShipClass() { m_signature = kSignature; }

CargoShipClass::CargoShipClass(const CargoShipClass& base, ParameterDB& file) : CraftClass(base, file) {
    m_signature = kSignature;
    // The base record's value is the default, so a file without the key inherits its parent's
    // capacity.
    file.GetFloat("m_maxResource", m_maxResource, base.m_maxResource);
    if (!std::isfinite(m_maxResource) || m_maxResource < 0.0f) {
        LWARN("%s: \"m_maxResource\" must be a number of 0 or more; 150 taken\n", file.FileName());
        m_maxResource = 150.0f;
    }
}

ObjectClass* CargoShipClass::DeriveFromOdf(ParameterDB& file) { return new CargoShipClass(*this, file); }

const NamedId* CargoShipClass::GetType() const {
    return NamedIdRegister("CargoShipClass", CraftClass::GetType());
}

GameObject* CargoShipClass::NewObject(bool outsideLockstep) {
    return NewPooledObject<CargoShip>(*this, outsideLockstep);
}

// Capacity is copied into the ship, and Load replaces it with the saved value, so a loaded ship
// need not match its class.
CargoShip::CargoShip(CargoShipClass& cargoClass, bool outsideLockstep)
    : Craft(cargoClass, outsideLockstep), m_maxCargo(cargoClass.m_maxResource) {
    m_kindFlags |= KIND_CARGO_SHIP;
}

const NamedId* CargoShip::GetType() const { return NamedIdRegister("CargoShip", Craft::GetType()); }

// A ship without a race may trade.
bool CargoShip::MayTrade() const { return !m_race || m_race->canTrade; }

// Start and goal are never the same station: choosing the current goal as start clears the goal,
// and SetGoalStation does the reverse.
void CargoShip::SetStartStation(GameObject* station) {
    m_startStation = station ? station->GetHandle() : 0;
    if (m_startStation == m_goalStation) m_goalStation = 0;
}

void CargoShip::SetGoalStation(GameObject* station) {
    m_goalStation = station ? station->GetHandle() : 0;
    if (m_startStation == m_goalStation) m_startStation = 0;
}

GameObject* CargoShip::GetStartStation() const { return HandleToLiveGameObject(m_startStation); }
GameObject* CargoShip::GetGoalStation() const { return HandleToLiveGameObject(m_goalStation); }

void CargoShip::LoadCargo(GameObject* station, float x) {
    if (!station || !MayTrade()) return;
    // The hold takes a single kind, so a change of kind throws the old cargo away without any
    // income.
    if (m_cargo && m_cargo->kind != m_nextCargoType) m_cargo.reset();
    if (!m_cargo) {
        auto record = std::make_unique<CargoRecord>();
        record->kind = m_nextCargoType;
        record->station = station->GetHandle();
        // Stored now because the trade distance is measured from here, even if the station has
        // gone by the time of unloading.
        if (!station->IsDead()) record->location = station->GetPosition();
        if (record->kind == CargoRecord::kGoods) {
            CargoDescription goods;
            // A station without goods entries has none to give.
            if (!station->IsTradingStation() ||
                !static_cast<const TradingStation*>(station)->GetTradingClass().PickCargo(goods))
                return;
            record->description = std::make_unique<CargoDescription>(goods);
        }
        m_cargo = std::move(record);
    }
    if (m_cargo->description) {
        // With room for 150, 140 plus 20 stops at 150 and counts as full. The full mark then stays
        // until the record is dropped, even if a negative x takes goods out.
        m_cargo->amount = std::clamp(m_cargo->amount + x, 0.0f, m_maxCargo);
        if (m_cargo->amount >= m_maxCargo) m_cargo->full = true;
        return;
    }
    if (x < 0.0f) m_cargo->amount = std::clamp(m_cargo->amount + x, 0.0f, m_maxCargo);
    if (x >= 0.0f || m_cargo->amount == m_maxCargo) m_cargo->full = true;
}

void CargoShip::UnloadCargo(GameObject* station, float x) {
    if (!m_cargo || !station || !MayTrade()) return;
    // The clamp brings an overdraw to exactly 0 (30 minus 50 gives 0), which is what makes the
    // exact comparison below reliable.
    m_cargo->amount = std::clamp(m_cargo->amount - x, 0.0f, m_maxCargo);
    // A partial unload earns nothing; the whole value is credited once, when the last of the cargo
    // leaves.
    if (m_cargo->amount != 0.0f) return;
    if (m_cargo->description && station->IsTradingStation()) {
        const float b = TradeValue(station);
        // The station's team gets its percentage and the ship's team the rest: a value of 1000 at
        // 20 percent splits into 200 and 800.
        const float e =
            b * static_cast<const TradingStation*>(station)->GetTradingClass().m_percentTradeProfit * 0.01f;
        if (g_debriefingData) {
            g_debriefingData->AddPlayerStat(kColumnTradeIncome, station->GetTeam(), e);
            g_debriefingData->AddPlayerStat(kColumnTradeIncome, GetTeam(), b - e);
        }
    }
    // Cargo without a description, or emptied at something other than a trading station, ends here
    // with no income.
    m_cargo.reset();
}

float CargoShip::TradeValue(const GameObject* destination) const {
    if (!m_cargo || !destination || !m_cargo->description) return 0.0f;
    const double d = (destination->GetPosition() - m_cargo->location).Length();
    // A tenth of the distance, rounded to the nearest whole number: 1234 gives 123.
    float v = float(std::floor(d * 0.1 + 0.5));
    // Short trips are cut steeply: below 1300 to a tenth, below 3200 to a fifth, beyond that not
    // at all. Distance 3000 gives 300 * 0.2 = 60, while 3200 gives the full 320.
    if (d < 1300.0)
        v *= 0.1f;
    else if (d < 3200.0)
        v *= 0.2f;
    const GameObject* source = HandleToLiveGameObject(m_cargo->station);
    // Trade within one team is worth a tenth, so that 320 becomes 32. If the loading station no
    // longer resolves, there is no team to compare and no cut.
    if (source && source->GetTeam() == destination->GetTeam()) v *= 0.1f;
    return v * m_cargo->description->value;
}

// Fills the hold at once from a station class and a position, with no station object needed. The
// old cargo goes first, so a class without goods leaves the ship empty.
void CargoShip::GiveGoods(const TradingStationClass& stationClass, const Vector3& position) {
    m_cargo.reset();
    CargoDescription goods;
    if (!stationClass.PickCargo(goods)) return;
    auto record = std::make_unique<CargoRecord>();
    record->kind = CargoRecord::kGoods;
    record->description = std::make_unique<CargoDescription>(goods);
    record->location = position;
    record->amount = m_maxCargo;
    record->full = true;
    m_cargo = std::move(record);
    // Keeps the next LoadCargo from dropping these goods as the wrong kind.
    m_nextCargoType = CargoRecord::kGoods;
}

// An out-of-range kind just empties the hold, since the old cargo is dropped before the check. The
// new record has no description, so TradeValue gives 0 for it.
void CargoShip::GiveCargo(int32_t kind) {
    m_cargo.reset();
    if (kind < 0 || kind > CargoRecord::kGoods) return;
    auto record = std::make_unique<CargoRecord>();
    record->kind = kind;
    record->amount = m_maxCargo;
    record->full = true;
    m_cargo = std::move(record);
}

bool CargoShip::Save(FileWriter& w) {
    if (!Craft::Save(w)) return false;
    if (!w.IsSavedGame()) return true;
    bool ok = FileWriteInt(w, int32_t(m_startStation), "m_startStation");
    // The write stands before "&& ok" so that it still happens after an earlier failure; the other
    // way round it would be skipped.
    ok = FileWriteInt(w, int32_t(m_goalStation), "m_goalStation") && ok;
    ok = FileWriteBool(w, m_isTrading, "m_isTrading") && ok;
    ok = FileWriteFloat(w, m_maxCargo, "m_maxCargo") && ok;
    ok = FileWriteInt(w, m_nextCargoType, "m_nextCargoType") && ok;
    ok = FileWriteInt(w, m_cargo ? 1 : 0, "haveCargo") && ok;
    if (!m_cargo) return ok;
    ok = FileWriteFloat(w, m_cargo->amount, "amtGoods") && ok;
    ok = FileWriteBool(w, m_cargo->full, "full") && ok;
    ok = FileWriteInt(w, m_cargo->kind, "Resource") && ok;
    ok = FileWriteInt(w, int32_t(m_cargo->station), "stationHandle") && ok;
    ok = FileWriteVector(w, m_cargo->location, "stationLocation") && ok;
    ok = FileWriteBool(w, m_cargo->description != nullptr, "hasCargoDesc") && ok;
    if (m_cargo->description) {
        // The description is packed as 64 bytes of key followed by 4 of value, the layout Load
        // unpacks.
        uint8_t raw[68] = {};
        std::memcpy(raw, m_cargo->description->key, 64);
        std::memcpy(raw + 64, &m_cargo->description->value, 4);
        ok = FileWriteBytes(w, raw, 68, "cargoDesc") && ok;
    }
    return ok;
}

namespace {
// Returns false every time, so Load can log and leave in one statement.
bool Refuse(const CargoShip& ship, const char* field) {
    LERROR("CargoShip::Load(): the field \"%s\" of %s is out of range: refused\n", field,
           ship.GetOdfName() ? ship.GetOdfName() : "?");
    return false;
}
}  // namespace

bool CargoShip::Load(FileReader& r) {
    if (!Craft::Load(r)) return false;
    // Other files hold no cargo fields, so the ship keeps the values it already has.
    if (!r.IsSavedGame() || r.GetVersion() < kSaveFirstFullGameState) return true;
    // Everything is read into locals first, so a refused or short file leaves the ship's own cargo
    // fields untouched, though the Craft part is already loaded.
    int32_t start = 0, goal = 0, next = 0, have = 0;
    bool trading = true;
    float maxCargo = 0.0f;
    if (!FileReadInt(r, start) || !FileReadInt(r, goal) || !FileReadBool(r, trading) ||
        !FileReadFloat(r, maxCargo) || !FileReadInt(r, next) || !FileReadInt(r, have))
        return false;
    // The capacity is the upper bound of the clamps, and std::clamp is undefined when that lies
    // below the lower bound of 0.
    if (!std::isfinite(maxCargo) || maxCargo < 0.0f) return Refuse(*this, "m_maxCargo");
    if (next < 0 || next > CargoRecord::kGoods) return Refuse(*this, "m_nextCargoType");
    if (have != 0 && have != 1) return Refuse(*this, "haveCargo");
    std::unique_ptr<CargoRecord> record;
    if (have) {
        record = std::make_unique<CargoRecord>();
        int32_t station = 0;
        bool hasDesc = false;
        if (!FileReadFloat(r, record->amount) || !FileReadBool(r, record->full) ||
            !FileReadInt(r, record->kind) || !FileReadInt(r, station) ||
            !FileReadVector(r, record->location) || !FileReadBool(r, hasDesc))
            return false;
        // An amount above the capacity is accepted; the next UnloadCargo clamps it.
        if (!std::isfinite(record->amount) || record->amount < 0.0f) return Refuse(*this, "amtGoods");
        if (record->kind < 0 || record->kind > CargoRecord::kGoods) return Refuse(*this, "Resource");
        if (!Vector3IsFinite(record->location)) return Refuse(*this, "stationLocation");
        record->station = EntityHandle(station);
        if (hasDesc) {
            uint8_t raw[68];
            if (!FileReadBytes(r, raw, 68)) return false;
            auto desc = std::make_unique<CargoDescription>();
            std::memcpy(desc->key, raw, 64);
            std::memcpy(&desc->value, raw + 64, 4);
            // The key must end within its 64 bytes and the value be a number.
            if (std::memchr(desc->key, 0, 64) == nullptr || !std::isfinite(desc->value))
                return Refuse(*this, "cargoDesc");
            record->description = std::move(desc);
        }
    }
    // Nothing can fail from here on, so the fields change together.
    m_startStation = EntityHandle(start);
    m_goalStation = EntityHandle(goal);
    m_isTrading = trading;
    m_maxCargo = maxCargo;
    m_nextCargoType = next;
    m_cargo = std::move(record);
    return true;
}
