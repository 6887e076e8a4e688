// Timing against a baseline in the same run: wall time of one piece of work,
// per-operation counters with their ratio, and a console reporter that prints
// every benchmark's time as a multiple of one baseline benchmark's.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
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

// Also prints every "<x>_over_<y>" counter of every run as a ratio line.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // baseline is the run's full name (null: counter ratios only); the lines
    // name it without its "/..." suffix, and pad the other names to nameWidth.
    RatioReporter(const char* baseline, int nameWidth)
        : m_baseline(baseline ? baseline : ""), m_nameWidth(nameWidth) {}
    // Each {run, baseline} pair gets its own ratio line instead.
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    RatioReporter(Pairs pairs, int nameWidth) : m_nameWidth(nameWidth), m_pairs(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
            for (const auto& [counter, value] : run.counters) {
                if (counter.find("_over_") != std::string::npos)
                    m_counterRatios.push_back(run.benchmark_name() + " " + counter + " " + Format(value));
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const std::string& line : m_counterRatios) std::printf("ratio %s\n", line.c_str());
        for (const auto& [run, baseline] : m_pairs) {
            auto x = m_times.find(run);
            auto y = m_times.find(baseline);
            if (x == m_times.end() || y == m_times.end() || y->second <= 0) continue;
            std::printf("ratio %-*s %.2f x %s\n", m_nameWidth, run.c_str(), x->second / y->second,
                        baseline.substr(0, baseline.find('/')).c_str());
        }
        if (!m_pairs.empty()) return;
        auto base = m_times.find(m_baseline);
        if (base == m_times.end() || base->second <= 0) return;
        const std::string label = m_baseline.substr(0, m_baseline.find('/'));
        for (const auto& [name, time] : m_times)
            std::printf("ratio %-*s %.2f x %s\n", m_nameWidth, name.c_str(), time / base->second,
                        label.c_str());
    }

private:
    static std::string Format(double value) {
        char text[32];
        std::snprintf(text, sizeof(text), "%.3f", value);
        return text;
    }

    std::string m_baseline;
    int m_nameWidth;
    std::map<std::string, double> m_times;
    std::vector<std::string> m_counterRatios;
    Pairs m_pairs;
};

// A benchmark main that ends with the ratio lines (baseline null: only the
// counters' ratios).
inline int RunWithRatios(int argc, char** argv, const char* baseline, int nameWidth) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(baseline, nameWidth);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

// As RunWithRatios, with one ratio line per {run, baseline} pair.
inline int RunWithRatioPairs(int argc, char** argv, RatioReporter::Pairs pairs, int nameWidth) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(std::move(pairs), nameWidth);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
