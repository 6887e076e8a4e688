// Hooks of lower folders that the game rules serve, installed once as the
// game-side systems open: the set-up's statistics team of a slot and the
// saved game's statistics block.
//
// Threads: main thread.
#pragma once

void InstallGameRulesHooks();
