// The fleets' entries in the AI manager's, the craft process's, the
// formation manager's and the craft's hook tables, their world block and
// their factories; called by the strategic AI's wiring as the game opens.
#pragma once

void InstallFleetHooks();
