// Timing against a baseline in the same run: wall time of one piece of work,
// per-operation counters with their ratio, and a console reporter that prints
// every benchmark's time as a multiple of one baseline benchmark's.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Nanoseconds fn takes.
template <typename Fn>
double TimeNs(Fn fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// Counters "<x>_ns" and "<y>_ns" per operation and "<x>_over_<y>", the ratio
// of the two totals (0 while y took no time).
inline void RatioCounters(benchmark::State& state, double operations, const std::string& x, double xNs,
                          const std::string& y, double yNs) {
    state.counters[x + "_ns"] = xNs / operations;
    state.counters[y + "_ns"] = yNs / operations;
    state.counters[x + "_over_" + y] = yNs > 0 ? xNs / yNs : 0;
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // baseline is the run's full name; the lines name it without its "/..."
    // suffix, and pad the other names to nameWidth.
    RatioReporter(const char* baseline, int nameWidth) : m_baseline(baseline), m_nameWidth(nameWidth) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto base = m_times.find(m_baseline);
        if (base == m_times.end() || base->second <= 0) return;
        const std::string label = m_baseline.substr(0, m_baseline.find('/'));
        for (const auto& [name, time] : m_times)
            std::printf("ratio %-*s %.2f x %s\n", m_nameWidth, name.c_str(), time / base->second,
                        label.c_str());
    }

private:
    std::string m_baseline;
    int m_nameWidth;
    std::map<std::string, double> m_times;
};

// A benchmark main that ends with the ratio lines.
inline int RunWithRatios(int argc, char** argv, const char* baseline, int nameWidth) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(baseline, nameWidth);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
