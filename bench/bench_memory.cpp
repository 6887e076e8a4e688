// Pooled allocation (the locked operator new path) against glibc malloc/free
// for mixed small sizes, on 1 and 8 threads. Each iteration runs the same
// batch through both; the counter "malloc_over_pooled" is the time ratio
// (above 1: the pools are faster), also printed as a closing "ratio" line.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "BenchRatio.h"
#include "core/LMemory.h"

namespace {

constexpr int kBatch = 512;

struct Batch {
    uint32_t sizes[kBatch];
    uint16_t freeOrder[kBatch];
    void* blocks[kBatch];
};

void MakeBatch(Batch& batch, uint32_t seed, uint32_t smallest, uint32_t largest) {
    for (int i = 0; i < kBatch; ++i) {
        seed = seed * 1664525u + 1013904223u;
        batch.sizes[i] = smallest + (seed >> 8) % (largest - smallest + 1);
        batch.freeOrder[i] = static_cast<uint16_t>(i);
    }
    for (int i = kBatch - 1; i > 0; --i) {
        seed = seed * 1664525u + 1013904223u;
        const int j = static_cast<int>((seed >> 8) % static_cast<uint32_t>(i + 1));
        const uint16_t t = batch.freeOrder[i];
        batch.freeOrder[i] = batch.freeOrder[j];
        batch.freeOrder[j] = t;
    }
}

template <typename AllocFn, typename FreeFn>
double RunBatch(Batch& batch, AllocFn alloc, FreeFn release) {
    return TimeNs([&] {
        for (int round = 0; round < 4; ++round) {
            for (int i = 0; i < kBatch; ++i) {
                batch.blocks[i] = alloc(batch.sizes[i]);
                static_cast<char*>(batch.blocks[i])[0] = static_cast<char>(i);
            }
            benchmark::ClobberMemory();
            for (int i = 0; i < kBatch; ++i) release(batch.blocks[batch.freeOrder[i]]);
        }
    });
}

void BM_PooledVsMalloc(benchmark::State& state) {
    if (state.thread_index() == 0) LDebugMemory::EnableThreadLocking();
    Batch batch;
    MakeBatch(batch, 777u + static_cast<uint32_t>(state.thread_index()),
              static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
    double pooled = 0;
    double heap = 0;
    for (auto _ : state) {
        pooled += RunBatch(
            batch, [](size_t n) { return LMemorySystemPool::New(n); },
            [](void* p) { LMemorySystemPool::Delete(p); });
        heap += RunBatch(
            batch, [](size_t n) { return malloc(n); }, [](void* p) { free(p); });
    }
    const double ops = static_cast<double>(state.iterations()) * 4 * kBatch;
    state.counters["pooled_ns_per_pair"] = benchmark::Counter(pooled / ops, benchmark::Counter::kAvgThreads);
    state.counters["malloc_ns_per_pair"] = benchmark::Counter(heap / ops, benchmark::Counter::kAvgThreads);
    state.counters["malloc_over_pooled"] =
        benchmark::Counter(pooled > 0 ? heap / pooled : 0, benchmark::Counter::kAvgThreads);
}
// Sizes 1-128 (half of them heap blocks), 1-64 (the pools alone) and 65-128
// (heap blocks alone: malloc of the size and the 16-byte header, so never
// faster than malloc itself).
BENCHMARK(BM_PooledVsMalloc)
    ->ArgNames({"smallest", "largest"})
    ->Args({1, 128})
    ->Args({1, 64})
    ->Args({65, 128})
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv, nullptr, 0); }
