// The entity handle table and the world's object passes.
// - Lookup: 10 M mixed handles (live, stale, dead, malformed, zero) through
//   EntityPointerManager::Lookup, against a bare indexed compare of the same
//   handles with a flat table of values: "lookup_over_indexed".
// - WorldPasses: BeginCycleAll, SimulateAll and EndCycleAll over 5,000
//   objects whose Simulate does nothing, against one virtual call to each of
//   5,000 plain objects: "passes_over_virtual".
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "BenchRatio.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/GameFeature.h"

namespace {

// Measures handle lookups and the world passes on objects whose Simulate only counts. Both
// benchmarks open the game features, build objects from a local prototype, time the two sides in
// turn within each iteration, then delete the objects before closing the features. The lookup run
// sends one shuffled set of good and bad handles through the manager and through a flat table. The
// pass run sets three calls over the whole world against one virtual call per plain object.
class BenchObject : public GameObject {
public:
    BenchObject(GameObjectClass& c) : GameObject(c, false) {}
    void Simulate(float) override { ++ticks; }
    void SimulateResourcesAndEffects(float) override {}
    int ticks = 0;
};

class BenchClass : public GameObjectClass {
public:
    ObjectClass* DeriveFromOdf(ParameterDB&) override { return nullptr; }
    const char* GetClassLabel() const override { return "benchobj"; }
    GameObject* NewObject(bool) override { return NewPooledObject<BenchObject>(*this); }
};

struct Plain {
    virtual ~Plain() = default;
    virtual void Step(float) { ++ticks; }
    int ticks = 0;
};

constexpr int kLookups = 10000000;
constexpr int kObjects = 5000;

void BM_Lookup(benchmark::State& state) {
    GameFeaturesGameOpenPreLoad();
    BenchClass prototype;
    std::vector<GameObject*> objects;
    for (int i = 0; i < 4000; ++i) {
        GameObject* o = prototype.NewObject(false);
        o->Build();
        objects.push_back(o);
    }
    // The fixed seed gives the same sequence of picks on every run.
    std::mt19937 pick(99);
    // A power of two, so the loops can wrap with the mask 0xFFFF: lookup 65,536 reads entry 0
    // again, and ten million lookups go round about 152 times.
    std::vector<uint32_t> handles(1 << 16);
    for (uint32_t& h : handles) {
        const uint32_t live = objects[pick() % objects.size()]->GetHandle();
        // Two of the five equally likely cases keep the live handle, so about 40 percent of the
        // entries are live.
        switch (pick() % 5) {
            case 0:
                h = live;
                break;
            case 1:
                h = live;
                break;
            case 2:
                // Changes only bits above the 14 that index the table: 0x8005 becomes 0x10005,
                // which still masks to slot 5 but no longer equals the value stored there.
                h = live + (1u << 15);
                break;  // stale generation
            case 3:
                h = live | 0x4000u;
                break;  // malformed
            default:
                h = 0;
                break;
        }
    }
    // One entry for each value of the 0x3FFF mask. Each live handle is stored whole at its own
    // index, so a single compare also rejects a changed generation.
    std::vector<uint32_t> table(16384);
    for (GameObject* o : objects) table[o->GetHandle() & 0x3FFF] = o->GetHandle();
    EntityPointerManager& m = GetEntityPointerManager();
    double a = 0, b = 0;
    for (auto _ : state) {
        a += TimeNs([&] {
            size_t found = 0;
            for (int i = 0; i < kLookups; ++i) found += m.Lookup(handles[i & 0xFFFF]) != nullptr;
            // Keeps the compiler from dropping a loop whose count is otherwise unused.
            benchmark::DoNotOptimize(found);
        });
        b += TimeNs([&] {
            size_t found = 0;
            for (int i = 0; i < kLookups; ++i) {
                const uint32_t h = handles[i & 0xFFFF];
                found += table[h & 0x3FFF] == h;
            }
            benchmark::DoNotOptimize(found);
        });
    }
    RatioCounters(state, double(state.iterations()) * kLookups, "lookup", a, "indexed", b);
    // The objects were constructed from a reference to prototype, so they are deleted while it is
    // still in scope.
    GameObject::DeleteAllObjects();
    GameFeaturesGameClose();
}
BENCHMARK(BM_Lookup)->Unit(benchmark::kMillisecond);

void BM_WorldPasses(benchmark::State& state) {
    GameFeaturesGameOpenPreLoad();
    BenchClass prototype;
    for (int i = 0; i < kObjects; ++i) prototype.NewObject(false)->Build();
    std::vector<Plain*> plain;
    for (int i = 0; i < kObjects; ++i) plain.push_back(new Plain());
    double a = 0, b = 0;
    for (auto _ : state) {
        a += TimeNs([&] {
            GameObject::BeginCycleAll(0.1f);
            GameObject::SimulateAll(0.1f);
            GameObject::EndCycleAll(0.1f);
        });
        b += TimeNs([&] {
            for (Plain* p : plain) p->Step(0.1f);
        });
    }
    // Counted per object, so "passes" covers all three world passes over one object, against a
    // single Step.
    RatioCounters(state, double(state.iterations()) * kObjects, "passes", a, "virtual", b);
    for (Plain* p : plain) delete p;
    GameObject::DeleteAllObjects();
    GameFeaturesGameClose();
}
BENCHMARK(BM_WorldPasses);

}  // namespace

BENCHMARK_MAIN();
