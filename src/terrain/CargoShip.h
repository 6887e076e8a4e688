// Cargo ships: crafts that carry one cargo record between trading stations,
// goods whose value grows with the distance carried, or a resource kind.
// Threads: main thread only. State: simulation state.
#pragma once

#include <cstdint>
#include <memory>

#include "object/Craft.h"
#include "object/CraftClass.h"

class GameObject;
class TradingStationClass;

class CargoShipClass : public CraftClass {
public:
    static constexpr uint32_t kSignature = 0x4352474F;  // "CRGO"

    CargoShipClass();
    CargoShipClass(const CargoShipClass& base, ParameterDB& file);

    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "cargo_ship"; }
    const NamedId* GetType() const override;
    GameObject* NewObject(bool outsideLockstep) override;

    float m_maxResource = 150.0f;
};

// A goods entry: its key text and value factor (68 bytes in a save).
struct CargoDescription {
    char key[64] = {};
    float value = 1.0f;
};
static_assert(sizeof(CargoDescription) == 68, "a cargo description is saved as 68 bytes");

struct CargoRecord {
    static constexpr int32_t kGoods = 6;

    float amount = 0.0f;
    int32_t kind = kGoods;
    std::unique_ptr<CargoDescription> description;
    EntityHandle station = 0;
    Vector3 location{0.0f, 0.0f, 0.0f};
    bool full = false;
};

class CargoShip : public Craft {
public:
    static constexpr uint32_t KIND_CARGO_SHIP = 0x40000000;

    CargoShip(CargoShipClass& cargoClass, bool outsideLockstep);

    const NamedId* GetType() const override;
    bool Save(FileWriter& w) override;
    bool Load(FileReader& r) override;

    bool HasCargo() const { return m_cargo != nullptr; }
    bool HasResourceCargo() const { return m_cargo && m_cargo->kind != CargoRecord::kGoods; }
    int32_t GetCargoKind() const { return m_cargo ? m_cargo->kind : CargoRecord::kGoods; }
    float GetCargoAmount() const { return m_cargo ? m_cargo->amount : 0.0f; }
    float GetFreeRoom() const { return m_maxCargo - GetCargoAmount(); }
    bool IsFull() const { return m_cargo && m_cargo->full; }
    bool IsEmpty() const { return !m_cargo || m_cargo->amount == 0.0f; }
    const CargoRecord* GetCargo() const { return m_cargo.get(); }
    // The trade record exists and was taken at that station.
    bool IsTradeRecordFor(EntityHandle station) const { return m_cargo && m_cargo->station == station; }

    void SetStartStation(GameObject* station);
    void SetGoalStation(GameObject* station);
    GameObject* GetStartStation() const;
    GameObject* GetGoalStation() const;
    EntityHandle GetStartHandle() const { return m_startStation; }
    EntityHandle GetGoalHandle() const { return m_goalStation; }

    void LoadCargo(GameObject* station, float amount);
    void UnloadCargo(GameObject* station, float amount);
    // The value of the goods delivered at the station: 0 without goods.
    float TradeValue(const GameObject* destination) const;
    void GiveGoods(const TradingStationClass& stationClass, const Vector3& position);
    void GiveCargo(int32_t kind);
    void DropCargo() { m_cargo.reset(); }

    EntityHandle m_startStation = 0;
    EntityHandle m_goalStation = 0;
    bool m_isTrading = true;
    float m_maxCargo = 150.0f;
    int32_t m_nextCargoType = CargoRecord::kGoods;

private:
    bool MayTrade() const;

    std::unique_ptr<CargoRecord> m_cargo;
};
