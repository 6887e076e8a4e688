// LStr against std::string for Set, Append and Format. Each iteration runs
// the same work through both; the counter "std_over_lstr" is the time ratio
// (above 1: LStr is faster).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "BenchRatio.h"
#include "core/LStr.h"

namespace {

constexpr int kReps = 1000;
const char* const kTexts[] = {"ship", "Data\\Maps\\nebula_field.sol",
                              "a somewhat longer name of a station class", "cfg_AttractModeBinkName", "x"};

void Report(benchmark::State& state, double lstr, double stdString) {
    RatioCounters(state, static_cast<double>(state.iterations()) * kReps, "std", stdString, "lstr", lstr);
}

// A fresh string set to a text and destroyed: the common name-copy case.
void BM_Set(benchmark::State& state) {
    double a = 0, b = 0;
    for (auto _ : state) {
        a += TimeNs([] {
            for (int i = 0; i < kReps; ++i) {
                LStr s;
                s.Set(kTexts[i % 5]);
                benchmark::DoNotOptimize(s.GetBuffer());
            }
        });
        b += TimeNs([] {
            for (int i = 0; i < kReps; ++i) {
                std::string s;
                s = kTexts[i % 5];
                benchmark::DoNotOptimize(s.data());
            }
        });
    }
    Report(state, a, b);
}
BENCHMARK(BM_Set);

// Path-like building: several appends onto one string.
void BM_Append(benchmark::State& state) {
    double a = 0, b = 0;
    for (auto _ : state) {
        a += TimeNs([] {
            for (int i = 0; i < kReps; ++i) {
                LStr s("Data");
                s.Append("\\");
                s.Append(kTexts[i % 5]);
                s.Append(".odf");
                benchmark::DoNotOptimize(s.GetBuffer());
            }
        });
        b += TimeNs([] {
            for (int i = 0; i < kReps; ++i) {
                std::string s("Data");
                s += "\\";
                s += kTexts[i % 5];
                s += ".odf";
                benchmark::DoNotOptimize(s.data());
            }
        });
    }
    Report(state, a, b);
}
BENCHMARK(BM_Append);

// LStr::Format against snprintf into a std::string of the needed size.
void BM_Format(benchmark::State& state) {
    double a = 0, b = 0;
    for (auto _ : state) {
        a += TimeNs([] {
            for (int i = 0; i < kReps; ++i) {
                LStr s;
                s.Format("%s_%04d:%.2f", kTexts[i % 5], i, i * 0.5);
                benchmark::DoNotOptimize(s.GetBuffer());
            }
        });
        b += TimeNs([] {
            for (int i = 0; i < kReps; ++i) {
                const int n = snprintf(nullptr, 0, "%s_%04d:%.2f", kTexts[i % 5], i, i * 0.5);
                std::string s(static_cast<size_t>(n), '\0');
                snprintf(s.data(), s.size() + 1, "%s_%04d:%.2f", kTexts[i % 5], i, i * 0.5);
                benchmark::DoNotOptimize(s.data());
            }
        });
    }
    Report(state, a, b);
}
BENCHMARK(BM_Format);

}  // namespace

BENCHMARK_MAIN();
