// The depth-sorted batch: SortIntoBuckets of 10,000 queued primitives
// against a stable sort of the same records by depth, and Submit of 10,000
// four-vertex fans against copying their bytes into a plain array. Both
// ratios are measured in the same run.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "BenchRatio.h"
#include "scene/Quarn3D_ZSort.h"

namespace {

// Times two operations of the depth-sorting batch, each beside a plain equivalent. Both sides of a
// comparison run within the same iteration and add to their own nanosecond totals, which
// RatioCounters receives with the number of runs. Depths supplies the same sequence to both
// benchmarks, so results do not vary with the input.
constexpr int kPrimitives = 10000;

// Deterministic depths in 1 .. 5000, with repeats.
std::vector<float> Depths() {
    std::vector<float> d(kPrimitives);
    uint32_t x = 12345;
    for (float& v : d) {
        // Unsigned arithmetic wraps at 32 bits, which the generator depends on.
        x = x * 1664525u + 1013904223u;
        // The top 12 bits give 0 to 4095, scaled so that 0 becomes 1 and 4095 becomes about 5000.
        // With 10,000 draws from 4096 values, repeats are certain.
        v = 1.0f + float(x >> 20) * (4999.0f / 4095.0f);
    }
    return d;
}

// The vertex bytes of one primitive, 4 * 28 = 112, copied whole by both sides of BM_Submit.
struct Fan {
    uint8_t vertices[4 * 28];
};

void BM_SortIntoBuckets(benchmark::State& state) {
    const std::vector<float> depths = Depths();
    Quarn3D_ZSort* z = Quarn3D_ZSort::Create(Quarn3D_ZSort::kDefaultBuckets);
    for (int i = 0; i < kPrimitives; ++i) z->Submit(z->AllocPrimitive(depths[size_t(i)], 4, 0));
    std::vector<const Quarn3D_ZSortPrimitive*> items(kPrimitives), sorted;
    // These pointers refer to records held by z, so z is destroyed only after the last sort.
    for (int i = 0; i < kPrimitives; ++i) items[size_t(i)] = z->GetItem(i);
    double bucketNs = 0, stableNs = 0, runs = 0;
    for (auto _ : state) {
        bucketNs += TimeNs([&] { z->SortIntoBuckets(); });
        benchmark::DoNotOptimize(z->GetBucketHead(z->GetBucketsUsed() - 1));
        stableNs += TimeNs([&] {
            // Restores submission order before each sort, as sorting an already sorted array would
            // flatter the baseline. The pointer copy is part of the measured time.
            sorted = items;
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](const Quarn3D_ZSortPrimitive* a, const Quarn3D_ZSortPrimitive* b) {
                                 // Larger depths come first, and equal depths keep their
                                 // submission order.
                                 return a->m_depth > b->m_depth;
                             });
        });
        benchmark::DoNotOptimize(sorted.data());
        ++runs;
    }
    RatioCounters(state, runs, "buckets", bucketNs, "stable_sort", stableNs);
    Quarn3D_ZSort::Destroy(z);
}
BENCHMARK(BM_SortIntoBuckets);

void BM_Submit(benchmark::State& state) {
    const std::vector<float> depths = Depths();
    std::vector<Fan> fans(kPrimitives);
    // A different fill per fan, repeating every 256: fan 300 is filled with 44.
    for (int i = 0; i < kPrimitives; ++i) std::memset(fans[size_t(i)].vertices, i & 0xFF, sizeof(Fan));
    Quarn3D_ZSort* z = Quarn3D_ZSort::Create(Quarn3D_ZSort::kDefaultBuckets);
    // The batch's own record size is used as the stride, so the plain copy spreads over the same
    // amount of memory.
    const size_t record = Quarn3D_ZSortPrimitive::RecordSize(4, 0);
    std::vector<uint8_t> plain(record * kPrimitives);
    double submitNs = 0, copyNs = 0, runs = 0;
    for (auto _ : state) {
        submitNs += TimeNs([&] {
            for (int i = 0; i < kPrimitives; ++i) {
                Quarn3D_ZSortPrimitive* r = z->AllocPrimitive(depths[size_t(i)], 4, 0);
                r->m_material = nullptr;
                r->m_texture = nullptr;
                std::memcpy(r->Vertices(), fans[size_t(i)].vertices, sizeof(Fan));
                z->Submit(r);
            }
        });
        benchmark::DoNotOptimize(z->GetItemCount());
        // Empties the queue outside the timed part; without it each iteration would add another
        // 10,000 records.
        z->Clear();
        copyNs += TimeNs([&] {
            uint8_t* to = plain.data();
            for (int i = 0; i < kPrimitives; ++i, to += record) {
                std::memcpy(to, &depths[size_t(i)], sizeof(float));
                // The vertices go after a header-sized gap, of which only the leading depth is
                // written.
                std::memcpy(to + sizeof(Quarn3D_ZSortPrimitive), fans[size_t(i)].vertices, sizeof(Fan));
            }
        });
        benchmark::DoNotOptimize(plain.data());
        // Makes the compiler treat the copied bytes as read, so it cannot drop the stores.
        benchmark::ClobberMemory();
        ++runs;
    }
    RatioCounters(state, runs, "submit", submitNs, "plain_copy", copyNs);
    Quarn3D_ZSort::Destroy(z);
}
BENCHMARK(BM_Submit);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv, nullptr, 40); }
