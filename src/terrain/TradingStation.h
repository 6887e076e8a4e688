// Trading stations: mining stations with a goods table that serve one
// docked cargo ship at a time (loading, unloading, sending it away) and
// remember when the neutral traders last visited. Every trading station is
// on one list, in creation order.
// Threads: main thread only. State: simulation state.
#pragma once

#include <cstdint>
#include <vector>

#include "terrain/CargoShip.h"
#include "terrain/MiningStation.h"

class TradingStationClass : public MiningStationClass {
public:
    static constexpr uint32_t kSignature = 0x54524144;  // "TRAD"

    TradingStationClass();
    TradingStationClass(const TradingStationClass& base, ParameterDB& file);

    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "trading_station"; }
    const NamedId* GetType() const override;
    GameObject* NewObject(bool outsideLockstep) override;
    // A lockstep draw among the goods entries; false (no goods) without any.
    bool PickCargo(CargoDescription& out) const;

    float m_cargoTransferRate = 15.0f;
    float m_percentTradeProfit = 10.0f;
    std::vector<CargoDescription> m_cargo;
};

class TradingStation : public MiningStation {
public:
    enum : int32_t { ARRIVED = 0, LOADING = 1, UNLOADING = 2, FINISHED = 3 };

    TradingStation(TradingStationClass& stationClass, bool outsideLockstep);
    ~TradingStation() override;

    const TradingStationClass& GetTradingClass() const {
        return static_cast<const TradingStationClass&>(*m_class);
    }
    const NamedId* GetType() const override;
    bool IsTradingStation() const override { return true; }
    void InitTransform(const Matrix34& transform) override;
    void Simulate(float dt) override;
    void LeaveTeam() override;
    bool Save(FileWriter& w) override;
    bool Load(FileReader& r) override;

    // The docked cargo ship's step; true releases it.
    bool TradeStep(CargoShip& ship, float dt);
    void AdvanceDockingState(const CargoShip& ship);
    // The game time while the ship sent here lives, else the last visit's end.
    float GetLastTradeTime() const;
    void ComputeRallyPoint();

    // Among the team's trading stations (any for -1) whose race trades.
    static TradingStation* FindNearest(const Vector3& point, int32_t team, bool includeDerelict,
                                       const GameObject* excluded, double maxDistanceSquared);
    static TradingStation* FindFirstNotHostile(const GameObject& object);
    static const std::vector<TradingStation*>& GetList();

    int32_t dockingState = ARRIVED;
    Vector3 m_rallyPoint{0.0f, 0.0f, 0.0f};
    float m_gollariTradingTime = 0.0f;
    EntityHandle m_gollariNowTradingHandle = 0;
};
