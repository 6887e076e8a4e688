// The cargo ship's behaviour: commands are only accepted (a queued ship
// leaves its queue when the queue allows), never started; each update ends
// with a trade leg: TradeStep while the ship trades, ReturnStep otherwise.
// Threads: main thread only. State: simulation state.
#pragma once

#include "tactical/CraftProcess.h"

class CargoShip;
class SObjectRegistrar;

// The registration, named so that the wiring links the kind.
const SObjectRegistrar& CargoShipProcessRegistration();

class CargoShipProcess : public CraftProcess {
public:
    const SObjectRegistrar* GetClass() const override;
    void StartCommand(const AiCmdInfo& command) override;
    void UpdateByKind(float dt) override;

    // The loaded and unloaded legs of a trade run.
    void TradeStep();
    // To the goal station, else back to a source.
    void ReturnStep();
    // The live, not derelict goal (toGoal) or source; a derelict one is
    // cleared and its team's nearest other trading station answers; none
    // live: the own team's nearest to the ship.
    GameObject* PickTradeStation(bool toGoal);

private:
    CargoShip* GetShip() const;
    void EmptyCommand();
};
