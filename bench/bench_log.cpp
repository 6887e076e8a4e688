// Cost of the log call: a suppressed Spew on a Log-level source (must not
// allocate or format) and a printed line to a file, against the cost of
// formatting the line alone. The printed line's one allocation is the C
// stream's buffer, made on its first write.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/LLog.h"

namespace {

// Counts heap allocations while armed. The executable's malloc interposes
// over the C library's: it sees the C++ run time's operator new, the pooled
// allocator's large blocks and chunk refills, and the C library's own use.
// Left out under the sanitizers, which own malloc.
std::atomic<long> s_allocations{0};
std::atomic<bool> s_counting{false};

}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* block, size_t size);

extern "C" void* malloc(size_t size) {
    if (s_counting.load(std::memory_order_relaxed)) s_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
    if (s_counting.load(std::memory_order_relaxed)) s_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, size_t size) {
    if (s_counting.load(std::memory_order_relaxed)) s_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(block, size);
}
#endif

namespace {

LogSource s_quiet("BenchQuiet");
LogSource s_loud("BenchLoud");

// Baseline: formatting the same line into a stack buffer, nothing else.
void BM_BaselineFormatOnly(benchmark::State& state) {
    char buffer[256];
    int value = 0;
    for (auto _ : state) {
        snprintf(buffer, sizeof(buffer), "line %d of the benchmark with a %s\n", value++, "string");
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(BM_BaselineFormatOnly);

void BM_SuppressedSpew(benchmark::State& state) {
    s_quiet.SetEnabled(true);
    s_quiet.m_logLevel = LOG_LOG;
    int value = 0;
    s_allocations = 0;
    s_counting = true;
    for (auto _ : state) {
        LLOG(s_quiet, LOG_SPEW, "spew %d %s\n", value++, "never formatted");
        benchmark::ClobberMemory();
    }
    s_counting = false;
    state.counters["allocations"] = static_cast<double>(s_allocations.load());
}
BENCHMARK(BM_SuppressedSpew);

void BM_PrintedLineToFile(benchmark::State& state) {
    char dir[] = "/tmp/palisade_benchlog_XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const auto oldCwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    LogFile::SetCustomNames(false);
    s_loud.SetEnabled(true);
    s_loud.AddLogFile("bench.txt");
    int value = 0;
    s_allocations = 0;
    s_counting = true;
    for (auto _ : state) LLOG(s_loud, LOG_LOG, "line %d of the benchmark with a %s\n", value++, "string");
    s_counting = false;
    state.counters["allocations"] = static_cast<double>(s_allocations.load());
    s_loud.ReleaseFiles();
    std::filesystem::current_path(oldCwd);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PrintedLineToFile);

}  // namespace

BENCHMARK_MAIN();
