/*
 * Picks the station a cargo ship makes for next and hands it to the queue approach. A trading ship
 * runs between its start and goal stations, and its trade record decides which end comes next. A
 * ship that is not trading first delivers cargo that is not goods, if it has a usable goal, and
 * otherwise returns to a start station. Both stations are stored in the ship, so a link changed in
 * one update steers the next.
 */
#include "tactical/CargoShipProcess.h"

#include "net/AiCmdInfo.h"
#include "object/EntityPointerManager.h"
#include "terrain/CargoShip.h"
#include "terrain/TradingStation.h"

namespace {
SObject* NewCargoShipProcess() { return new CargoShipProcess(); }
const SObjectRegistrar s_cargoShipProcessClass("CargoShipProcess", &NewCargoShipProcess);

constexpr double kAnyDistance = 1e30;

bool Derelict(const GameObject* o) { return o && o->IsCraft() && static_cast<const Craft*>(o)->IsDerelict(); }
}  // namespace

const SObjectRegistrar& CargoShipProcessRegistration() { return s_cargoShipProcessClass; }

const SObjectRegistrar* CargoShipProcess::GetClass() const { return &s_cargoShipProcessClass; }

CargoShip* CargoShipProcess::GetShip() const {
    return me && (me->m_kindFlags & CargoShip::KIND_CARGO_SHIP) ? dynamic_cast<CargoShip*>(me) : nullptr;
}

void CargoShipProcess::StartCommand(const AiCmdInfo& command) { (void)CanAcceptCommand(command.what, true); }

void CargoShipProcess::EmptyCommand() {
    if (owner) owner->SetCommand(AiCmdInfo(CMD_NONE));
}

void CargoShipProcess::UpdateByKind(float dt) {
    CraftProcess::UpdateByKind(dt);
    CargoShip* ship = GetShip();
    // A ship with a queue stage above zero is left alone, so no new leg pulls it out of its queue.
    if (!ship || ship->queueStage > 0) return;
    if (ship->m_isTrading)
        TradeStep();
    else
        ReturnStep();
}

GameObject* CargoShipProcess::PickTradeStation(bool toGoal) {
    CargoShip* ship = GetShip();
    if (!ship) return nullptr;
    GameObject* station = toGoal ? ship->GetGoalStation() : ship->GetStartStation();
    GameObject* opposite = toGoal ? ship->GetStartStation() : ship->GetGoalStation();
    if (station && !Derelict(station)) return station;
    if (station) {
        if (toGoal)
            ship->SetGoalStation(nullptr);
        else
            ship->SetStartStation(nullptr);
        // The search starts from the derelict's position and team. Its result is returned, not
        // stored: the caller sets the link cleared above.
        return TradingStation::FindNearest(station->GetPosition(), station->GetTeam(), false, opposite,
                                           kAnyDistance);
    }
    return TradingStation::FindNearest(ship->GetPosition(), ship->GetTeam(), false, opposite, kAnyDistance);
}

void CargoShipProcess::TradeStep() {
    CargoShip* ship = GetShip();
    if (!ship || !ship->m_isTrading) return;
    // If either end is missing, both are chosen anew, even if the other was set.
    if (owner->IsAiTeam() && (!ship->GetStartStation() || !ship->GetGoalStation())) {
        TradingStation* source =
            TradingStation::FindNearest(ship->GetPosition(), ship->GetTeam(), false, nullptr, kAnyDistance);
        ship->SetStartStation(source);
        ship->SetGoalStation(source ? TradingStation::FindFirstNotHostile(*source) : nullptr);
    }
    GameObject* source = ship->GetStartStation();
    GameObject* goal = ship->GetGoalStation();
    if (!source || !goal) return EmptyCommand();
    if (ship->HasCargo()) {
        if (source && !source->IsDead()) {
            // Cargo recorded for the source goes on to the goal; any other cargo goes to the
            // source first.
            if (ship->IsTradeRecordFor(source->GetHandle())) {
                if (!goal || Derelict(goal)) {
                    ship->SetGoalStation(PickTradeStation(true));
                    return;
                }
                ApproachStationQueue(goal, ship);
            } else {
                ApproachStationQueue(source, ship);
            }
            return;
        }
        if (!goal || Derelict(goal)) {
            // The goal comes first, so that the second pick already has the new goal as its
            // opposite.
            ship->SetGoalStation(PickTradeStation(true));
            ship->SetStartStation(PickTradeStation(false));
            return;
        }
        if (!ship->IsTradeRecordFor(goal->GetHandle())) {
            ApproachStationQueue(goal, ship);
            return;
        }
    } else if (source && !Derelict(source)) {
        ApproachStationQueue(source, ship);
        return;
    }
    // Reached by an empty ship with a derelict source, or by a loaded one whose source is dead and
    // whose record already matches the goal.
    ship->SetStartStation(PickTradeStation(false));
}

void CargoShipProcess::ReturnStep() {
    CargoShip* ship = GetShip();
    if (!ship) return;
    GameObject* goal = ship->GetGoalStation();
    if (ship->HasCargo() && ship->GetCargoKind() != CargoRecord::kGoods && goal && !Derelict(goal)) {
        ApproachStationQueue(goal, ship);
        return;
    }
    GameObject* station = ship->GetStartStation();
    if (!station)
        station =
            TradingStation::FindNearest(ship->GetPosition(), ship->GetTeam(), false, nullptr, kAnyDistance);
    if (station && !Derelict(station)) {
        ship->SetStartStation(station);
        // With the goal cleared, the delivery test above fails from the next update on, and the
        // ship keeps to the start station whatever it carries.
        ship->SetGoalStation(nullptr);
        ApproachStationQueue(station, ship);
        return;
    }
    EmptyCommand();
}
