// The host's set-up of a two-sided game on a transport: a human on team 1
// in slot 0, a computer on team 2 in slot 1.
#pragma once

#include "net/GameSetup.h"
#include "net/Transport.h"

inline GameSetup& CreateTwoSidedSetup(Transport& transport) {
    transport.CreateGameSetup(true, 0, 0);
    GameSetup& setup = *transport.GetGameSetup();
    setup.SetSlotType(0, SetupSlotType::Human);
    setup.SetSlotTeam(0, 1);
    setup.SetSlotType(1, SetupSlotType::ComputerMedium);
    setup.SetSlotTeam(1, 2);
    return setup;
}
