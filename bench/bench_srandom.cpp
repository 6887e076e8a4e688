// SRandom draws. Each iteration makes 1024 draws of one kind; the baseline in
// the same run is std::minstd_rand, another one-multiply generator, drawing
// 1024 numbers: "srandom_over_minstd" is the time ratio.
#include <benchmark/benchmark.h>

#include <random>

#include "BenchRatio.h"
#include "services/SRandom.h"

namespace {

// Every benchmark here hands Run a small lambda that makes one draw. Run times a block of these
// and a block of baseline draws in turn within each iteration, so both meet the same machine
// conditions. The ratio comes from the two sums, while the benchmark's own time covers both
// blocks.
constexpr int kDraws = 1024;

// The lambda's type is a template parameter, so the compiler can inline the draw instead of
// calling through a pointer.
template <typename Draw>
void Run(benchmark::State& state, bool logFlag, Draw draw) {
    SRandom g(12345, logFlag);  // LOG_NET_XBOX stays disabled: the flag costs one test
    std::minstd_rand baseline(12345);
    double a = 0, b = 0;
    for (auto _ : state) {
        a += TimeNs([&] {
            for (int i = 0; i < kDraws; ++i) draw(g, i);
        });
        b += TimeNs([&] {
            // The remainder gives the baseline a range reduction too, as in Rand(1000).
            // DoNotOptimize keeps the unused results from being removed.
            for (int i = 0; i < kDraws; ++i) benchmark::DoNotOptimize(baseline() % 1000u);
        });
    }
    RatioCounters(state, double(state.iterations()) * kDraws, "srandom", a, "minstd", b);
}

void BM_Rand(benchmark::State& state) {
    Run(state, false, [](SRandom& g, int) { benchmark::DoNotOptimize(g.Rand(1000)); });
}
BENCHMARK(BM_Rand);

// Differs from BM_Rand in the flag alone, so the two together show its cost.
void BM_RandLogFlagChannelOff(benchmark::State& state) {
    Run(state, true, [](SRandom& g, int) { benchmark::DoNotOptimize(g.Rand(1000)); });
}
BENCHMARK(BM_RandLogFlagChannelOff);

void BM_NextTableFloat(benchmark::State& state) {
    Run(state, false, [](SRandom& g, int) { benchmark::DoNotOptimize(g.NextTableFloat()); });
}
BENCHMARK(BM_NextTableFloat);

void BM_RandSigned(benchmark::State& state) {
    Run(state, false, [](SRandom& g, int) { benchmark::DoNotOptimize(g.RandSigned()); });
}
BENCHMARK(BM_RandSigned);

void BM_RandScaled(benchmark::State& state) {
    Run(state, false, [](SRandom& g, int) { benchmark::DoNotOptimize(g.RandScaled(250.0f)); });
}
BENCHMARK(BM_RandScaled);

void BM_RandUnitVector(benchmark::State& state) {
    Run(state, false, [](SRandom& g, int) { benchmark::DoNotOptimize(g.RandUnitVector()); });
}
BENCHMARK(BM_RandUnitVector);

void BM_RandPerpendicular(benchmark::State& state) {
    // Captured by reference, which holds because Run returns before it goes.
    const Vector3 axis(0.3f, -0.8f, 0.52f);
    Run(state, false, [&axis](SRandom& g, int) { benchmark::DoNotOptimize(g.RandPerpendicular(axis)); });
}
BENCHMARK(BM_RandPerpendicular);

}  // namespace

BENCHMARK_MAIN();
