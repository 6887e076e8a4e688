// The game clock: the simulated time of the running game, advanced only by
// simulation steps, beside the wall-clock time of its last reset. Game time and
// the frame delta are simulation state; the real-time readings are for
// presentation code only and never feed the simulation.
#pragma once

#include <cstdint>

// Called when a game is opened or loaded: real start = now, game time =
// startTime, frame delta = 0.
void GameClockReset(float startTime);
// One simulation step of dt seconds.
void GameClockAdvance(float dt);

// The game cycles run since the game opened: reset when a game opens, one
// more at the start of every cycle.
void GameCycleCountReset();
// A loaded game goes on counting from its saved cycle.
void GameCycleCountSet(uint32_t count);
void GameCycleCountAdvance();
uint32_t GameCycleCount();

float GameClockGetTime();
float GameClockGetFrameDelta();
// Wall-clock milliseconds (the core millisecond clock).
uint32_t GameClockGetRealMs();
// Wall-clock seconds since the last reset.
float GameClockGetRealElapsed();
