// The collision response: ResolveCollisions of 300 crafts in one cluster
// (each touching several others), against a bare pairwise sphere test over
// the same 300 positions: "resolve_over_pairwise".
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchRatio.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameFeature.h"

namespace {

constexpr int kCrafts = 300;
constexpr int kSide = 7;          // 7 x 7 x 7 places, 300 taken
constexpr float kSpacing = 1.5f;  // unit spheres: neighbours overlap

void BM_ResolveCollisions(benchmark::State& state) {
    GameFeaturesGameOpenPreLoad();
    CraftClass prototype;
    prototype.m_sphere.radius = 1.0f;
    std::vector<Craft*> crafts;
    std::vector<Vector3> places;
    for (int i = 0; i < kCrafts; ++i) {
        // The index is split as base-7 digits: i = 100 gives column 2, row 0, layer 2, so the
        // place (3.0, 0.0, 3.0).
        const Vector3 p(float(i % kSide) * kSpacing, float(i / kSide % kSide) * kSpacing,
                        float(i / (kSide * kSide)) * kSpacing);
        Craft* c = static_cast<Craft*>(prototype.NewObject(false));
        c->Build();
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, p);
        c->InitTransform(t);
        c->PostBuild();
        // Indexes of neighbours along the three axes differ by 1, 7 or 49, each leaving 1 modulo
        // 3, so touching crafts start with different speeds.
        c->m_velocity = Vector3(0.1f * float(i % 3), 0.0f, 0.0f);
        crafts.push_back(c);
        places.push_back(p);
    }
    double a = 0, b = 0;
    int touching = 0;
    for (auto _ : state) {
        // Put back outside the timed part, so every pass resolves the same overlapping cluster
        // whatever the last one moved.
        for (int i = 0; i < kCrafts; ++i) crafts[size_t(i)]->SetPosition(places[size_t(i)]);
        a += TimeNs([&] {
            for (Craft* c : crafts) c->ResolveCollisions();
        });
        b += TimeNs([&] {
            // Unit spheres touch below a distance of 2, hence the 4.0 on squares: axis neighbours
            // are at 2.25, diagonal ones at 4.5 or more. Each pair is counted from both sides.
            touching = 0;
            for (int i = 0; i < kCrafts; ++i)
                for (int j = 0; j < kCrafts; ++j)
                    if (i != j && Vector3DistanceSquared(places[size_t(i)], places[size_t(j)]) < 4.0)
                        ++touching;
            benchmark::DoNotOptimize(touching);
        });
    }
    RatioCounters(state, double(state.iterations()) * kCrafts, "resolve", a, "pairwise", b);
    // The prototype is a local, so its crafts are torn down before it goes out of scope.
    for (Craft* c : crafts) c->Remove();
    GameObject::EndCycleAll(0.0f);
    GameObject::DeleteAllObjects();
    GameFeaturesGameClose();
}
BENCHMARK(BM_ResolveCollisions);

}  // namespace

BENCHMARK_MAIN();
