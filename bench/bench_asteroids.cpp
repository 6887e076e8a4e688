// The asteroid fields' tumbling: StepOrbits of 200 drawn fields of 10 rocks
// each (the 45 pair forces, the leapfrog step, the spin, the recentring and
// the energy servo with its 45 pair potentials), against a bare loop over
// the same 45 pair distances of every field: "orbits_over_pairs".
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "BenchRatio.h"
#include "object/GameFeature.h"
#include "object/GameObject.h"
#include "services/SRandom.h"
#include "terrain/AsteroidField.h"

namespace {

constexpr int kFields = 200;

void BM_AsteroidOrbits(benchmark::State& state) {
    GameFeaturesGameOpenPreLoad();
    SRandom* savedRandom = g_syncRandom;
    g_syncRandom = new SRandom(41, false);
    AsteroidFieldClass prototype;
    prototype.m_minAsteroids = prototype.m_maxAsteroids = 10;
    std::vector<AsteroidField*> fields;
    for (int i = 0; i < kFields; ++i) {
        auto* f = static_cast<AsteroidField*>(prototype.NewObject(false));
        f->Build();
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, Vector3(float(i) * 400.0f, 0.0f, 0.0f));
        f->InitTransform(t);
        fields.push_back(f);
    }

    double a = 0, b = 0;
    for (auto _ : state) {
        a += TimeNs([&] {
            for (AsteroidField* f : fields) f->StepOrbits(0.033f);
        });
        b += TimeNs([&] {
            double sum = 0.0;
            for (const AsteroidField* f : fields) {
                const std::vector<Asteroid>& rocks = f->GetAsteroids();
                for (size_t i = 0; i < rocks.size(); ++i)
                    for (size_t j = i + 1; j < rocks.size(); ++j)
                        sum += std::sqrt(
                            Vector3DistanceSquared(rocks[i].matrix.GetRow(3), rocks[j].matrix.GetRow(3)));
            }
            benchmark::DoNotOptimize(sum);
        });
    }
    RatioCounters(state, double(state.iterations()), "orbits", a, "pairs", b);

    GameObject::DeleteAllObjects();
    delete g_syncRandom;
    g_syncRandom = savedRandom;
    GameFeaturesGameClose();
}
BENCHMARK(BM_AsteroidOrbits)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
