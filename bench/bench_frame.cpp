// One frame and one game cycle of the running game, as the single-player
// transport drives them every frame: Program::Frame (order sink, message
// pump, input share, the drawing steps) then Program::GameCycle (speed, float
// control, the simulation passes), with the systems that exist today. Reports
// microseconds per frame and cycle, against a baseline of the round work
// alone (Begin and Execute of an empty round) measured in the same run.
#include <benchmark/benchmark.h>

#include "net/GameSetup.h"
#include "net/RoundBuffer.h"
#include "net/TransportLocal.h"
#include "program/Program.h"
#include "services/GameClock.h"
#include "services/SRandom.h"

namespace {

struct LocalGame {
    LocalGame() {
        Transport::SetSessionTransport(&transport);
        transport.CreateGameSetup(true, 0, 0);
        g_syncRandom = new SRandom(25, false);
        GameClockReset(0.0f);
    }
    ~LocalGame() {
        delete g_syncRandom;
        g_syncRandom = nullptr;
        Transport::SetSessionTransport(nullptr);
    }
    TransportLocal transport;
};

void BM_FrameAndGameCycle(benchmark::State& state) {
    LocalGame game;
    RoundBuffer round;
    for (auto _ : state) {
        round.Begin(0, 0, 0, 0);
        g_Program.Frame(16, round);
        RoundBuffer::SetCurrent(&round);
        g_Program.GameCycle(16);
        RoundBuffer::SetCurrent(nullptr);
        round.Execute(game.transport, 0);
    }
    benchmark::DoNotOptimize(GameClockGetTime());
}
BENCHMARK(BM_FrameAndGameCycle)->Unit(benchmark::kMicrosecond);

// Baseline: the round of the frame alone.
void BM_RoundOnly(benchmark::State& state) {
    LocalGame game;
    RoundBuffer round;
    for (auto _ : state) {
        round.Begin(0, 0, 0, 0);
        round.Execute(game.transport, 0);
        benchmark::DoNotOptimize(round.GetLength());
    }
}
BENCHMARK(BM_RoundOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
