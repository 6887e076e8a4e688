// What the strategic AI installs when the game systems open: the AI
// manager's strategic services (the team records, their tick, cycle and
// simple targeting, the profile switch and save, the profile manager, the
// scouting chance, the strategic map's answers and the debug views), the
// craft process's profile questions and exploration marks, and the record
// of a craft's death.
#pragma once

void InstallStrategyHooks();
