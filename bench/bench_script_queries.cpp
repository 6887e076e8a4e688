// A mission script's two commonest questions through the scripting table
// over 5,000 game objects: slot 60 (CountTeamObjects, any team and kind)
// and slot 70 (FindNearestObject within 500 of a point), against a bare
// loop of the same tests over the same object list: "count_over_count_loop"
// and "nearest_over_nearest_loop".
#include <benchmark/benchmark.h>

#include <cstdint>

#include "BenchGameObject.h"
#include "BenchRatio.h"
#include "mission/ScriptApi.h"
#include "mission/ScriptTable.h"
#include "object/GameFeature.h"
#include "object/GameObject.h"

namespace {

constexpr int kObjects = 5000;

// What the counting filter asks of each object with no team, kind or
// visibility given: alive, in the lockstep, not a derelict craft.
bool Counted(const GameObject& o) {
    return !o.IsDying() && !o.IsDead() && !o.IsOutsideLockstep() && !o.IsCraft();
}

void BM_ScriptQueries(benchmark::State& state) {
    GameFeaturesGameOpenPreLoad();
    BenchClass prototype;
    for (int i = 0; i < kObjects; ++i) {
        GameObject* o = prototype.NewObject(false);
        o->Build();
        o->SetPosition(Vector3(float(i % 100) * 40.0f, float(i % 7) * 3.0f, float(i / 100) * 40.0f));
    }
    const PalScriptTable& t = GetScriptTable();
    PalVector3 point{2010.0f, 0.0f, 1010.0f};
    const Vector3 p(point.x, point.y, point.z);
    const double r2 = 500.0 * 500.0;

    double count = 0, countLoop = 0, nearest = 0, nearestLoop = 0;
    for (auto _ : state) {
        count += TimeNs([&] { benchmark::DoNotOptimize(t.CountTeamObjects(-1, nullptr)); });
        countLoop += TimeNs([&] {
            int32_t n = 0;
            for (const GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) n += Counted(*o);
            benchmark::DoNotOptimize(n);
        });
        nearest += TimeNs(
            [&] { benchmark::DoNotOptimize(t.FindNearestObject(&point, 500.0f, -1, nullptr, -1, 0, 0, 0)); });
        nearestLoop += TimeNs([&] {
            double best = r2;
            uint32_t found = 0;
            for (const GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
                if (!Counted(*o)) continue;
                const double d2 = (o->GetPosition() - p).LengthSquared();
                if (d2 <= best) {
                    best = d2;
                    found = o->GetHandle();
                }
            }
            benchmark::DoNotOptimize(found);
        });
    }
    const double n = double(state.iterations());
    RatioCounters(state, n, "count", count, "count_loop", countLoop);
    RatioCounters(state, n, "nearest", nearest, "nearest_loop", nearestLoop);
    GameObject::DeleteAllObjects();
    GameFeaturesGameClose();
}
BENCHMARK(BM_ScriptQueries)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
