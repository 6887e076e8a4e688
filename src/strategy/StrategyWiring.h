// What the strategic AI installs when the game systems open: the AI
// manager's strategic services (the team records, their tick, cycle and
// simple targeting, the profile switch and save, the profile manager, the
// scouting chance and the debug views) and the craft process's profile
// questions.
#pragma once

void InstallStrategyHooks();
