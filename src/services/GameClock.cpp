/*
 * Keeps one process-wide clock and one cycle counter. Game time moves only through GameClockReset
 * and GameClockAdvance; real time is read afresh from LTimeMilliseconds on each call, and only its
 * starting point is stored.
 */
#include "services/GameClock.h"

#include "core/LConfigValue.h"

namespace {

struct GameClockState {
    uint32_t realStart = 0;
    float gameTime = 0.0f;
    float frameDelta = 0.0f;
};

GameClockState s_clock;
uint32_t s_cycleCount = 0;

}  // namespace

void GameClockReset(float startTime) {
    s_clock.realStart = LTimeMilliseconds();
    s_clock.gameTime = startTime;
    s_clock.frameDelta = 0.0f;
}

void GameClockAdvance(float dt) {
    s_clock.frameDelta = dt;
    s_clock.gameTime += dt;
}

void GameCycleCountReset() { s_cycleCount = 0; }

void GameCycleCountSet(uint32_t count) { s_cycleCount = count; }

void GameCycleCountAdvance() { ++s_cycleCount; }

uint32_t GameCycleCount() { return s_cycleCount; }

float GameClockGetTime() { return s_clock.gameTime; }

float GameClockGetFrameDelta() { return s_clock.frameDelta; }

uint32_t GameClockGetRealMs() { return LTimeMilliseconds(); }

// With a start of 0xFFFFFF00 and a present reading of 0x00000100 the difference is 512 ms, so the
// result is 0.512.
float GameClockGetRealElapsed() {
    // Unsigned difference: correct across a wrap of the millisecond clock.
    return static_cast<float>(static_cast<double>(LTimeMilliseconds() - s_clock.realStart) * 0.001);
}
