// The milestone battle's game cycles, headless: the whole program opened on
// the starter conquest (the computer against the idle player), and once the
// fleets stand, game cycles through the local place's rounds as the
// skirmish transport runs them. The baseline is the same world with the AI
// tick off (the program's -noai: no strategic cycle, no fleets), its unit
// processes and flight as before ("ai_over_noai"). Cycles per second are a
// counter of each.
#include <benchmark/benchmark.h>

#include "BenchRatio.h"
#include "BenchStarterProgram.h"
#include "net/GameSetup.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "program/Program.h"

namespace {

constexpr int32_t kCycleMs = 33;
constexpr int kCycles = 600;

benchmark::State* s_state = nullptr;

void RunCycles() {
    benchmark::State& state = *s_state;
    Transport* transport = Transport::GetSessionTransport();
    if (!transport || !transport->GetGameSetup()) {
        state.SkipWithError("no session");
        return;
    }
    const int32_t local = transport->GetGameSetup()->GetLocalSlot();
    uint32_t cycle = uint32_t(transport->GetExecutedCycleCount());
    int64_t cycles = 0;
    for (auto _ : state) {
        for (int i = 0; i < kCycles; ++i) {
            RoundBuffer round;
            round.Begin(local, cycle++, 0, 0);
            RoundBuffer::SetCurrent(&round);
            g_Program.GameCycle(kCycleMs);
            RoundBuffer::SetCurrent(nullptr);
            round.Execute(*transport, local);
        }
        cycles += kCycles;
    }
    state.counters["cycles_per_s"] = benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
}

void Battle(benchmark::State& state, const char* commandLine) {
    s_state = &state;
    if (!benchstarter::RunInStarterSkirmish(commandLine, &RunCycles))
        state.SkipWithError("the starter conquest did not open");
    s_state = nullptr;
}

void BM_AIBattle(benchmark::State& state) { Battle(state, "sol/kld_mp04_conquest.ias -windowed -nointro"); }
BENCHMARK(BM_AIBattle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_NoAIBattle(benchmark::State& state) {
    Battle(state, "sol/kld_mp04_conquest.ias -windowed -nointro -noai");
}
BENCHMARK(BM_NoAIBattle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({{"BM_AIBattle/iterations:5/real_time", "BM_NoAIBattle/iterations:5/real_time"}},
                           24);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
