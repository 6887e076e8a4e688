// Producers: 300 producers, each with a full queue of ten builds of 5 s,
// run through their build step for 1000 cycles of 33 ms (the timer, the
// finished object made at the build point, the next build started), against
// a bare loop that counts 300 float timers down and restarts them:
// "producers_over_timers".
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchCraftWorld.h"
#include "BenchRatio.h"
#include "terrain/Producer.h"
#include "terrain/TerrainWiring.h"

namespace {

constexpr int kProducers = 300;
constexpr int kCycles = 1000;
constexpr float kDt = 0.033f;
constexpr float kBuildTime = 5.0f;

void BM_Producers(benchmark::State& state) {
    InstallTerrainHooks();
    // The producers build their own kind (the list names its own record).
    BenchCraftWorld world(
        "classLabel = \"producer\"\nhasHull = 1\nbuildTime = 5\nbuildList = \"benchai.odf\"\n");
    std::vector<Craft*> crafts = world.Crafts(kProducers, 1, 400.0f);
    std::vector<Producer*> producers;
    for (Craft* c : crafts)
        if (c->m_kindFlags & Producer::KIND_PRODUCER) producers.push_back(static_cast<Producer*>(c));
    if (producers.size() != size_t(kProducers)) state.SkipWithError("the producers were not built");

    double a = 0, b = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (Producer* p : producers) {
            p->ClearQueue();
            p->m_pBuildClassCurrent = nullptr;
            GameObjectClass* self = p->GetProducerClass().m_buildList[0];
            for (int i = 0; i < Producer::kMaxQueue; ++i) p->Enqueue(self);
            p->StartBuild();
        }
        std::vector<float> timers(producers.size(), kBuildTime);
        state.ResumeTiming();
        a += TimeNs([&] {
            for (int i = 0; i < kCycles; ++i)
                for (Producer* p : producers) {
                    if (p->IsBusy()) p->AdvanceBuild(kDt);
                    if (!p->IsBusy() && !p->IsQueueEmpty()) p->StartBuild();
                }
        });
        b += TimeNs([&] {
            for (int i = 0; i < kCycles; ++i)
                for (float& t : timers) {
                    t -= kDt;
                    if (t < 0.0f) t = kBuildTime;
                }
            benchmark::DoNotOptimize(timers.data());
        });
        state.PauseTiming();
        // What was built goes, so every run builds into the same world.
        std::vector<GameObject*> built;
        for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
            bool producer = false;
            for (Producer* p : producers) producer = producer || o == p;
            if (!producer && o->IsCraft()) built.push_back(o);
        }
        for (GameObject* o : built) o->Remove();
        GameObject::EndCycleAll(0.0f);
        state.ResumeTiming();
    }
    RatioCounters(state, double(state.iterations()), "producers", a, "timers", b);
}
BENCHMARK(BM_Producers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
