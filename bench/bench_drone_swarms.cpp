// The drone swarms' step: BeeColony::Simulate over 100 swarms of 5 drones
// (owners and targets are plain objects, the drones without models as in a
// headless game), against a bare loop that moves 500 points toward their
// goals by the drones' speed over the same steps: "swarms_over_points".
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchGameObject.h"
#include "BenchRatio.h"
#include "core/Vector3.h"
#include "object/GameFeature.h"
#include "object/GameObject.h"
#include "world/BeeColony.h"

namespace {

constexpr int kSwarms = 100;
constexpr int kDrones = 5;
constexpr int kSteps = 10;
constexpr float kDt = 1.0f / 30.0f;

void BM_DroneSwarms(benchmark::State& state) {
    GameFeaturesGameOpenPreLoad();
    BenchClass prototype;
    DroneColony& colony = GetDroneColony();
    for (int i = 0; i < kSwarms; ++i) {
        GameObject* owner = prototype.NewObject(false);
        owner->Build();
        owner->SetPosition(Vector3(float(i) * 100.0f, 0.0f, 0.0f));
        GameObject* target = prototype.NewObject(false);
        target->Build();
        target->SetPosition(Vector3(float(i) * 100.0f, 0.0f, 300.0f));
        colony.SpawnSwarm(*owner, *target, {}, kDrones, "", "", 1.0f);
    }
    std::vector<Vector3> points(kSwarms * kDrones), goals(kSwarms * kDrones);
    for (size_t i = 0; i < points.size(); ++i) {
        points[i] = Vector3(float(i) * 20.0f, 0.0f, 0.0f);
        goals[i] = Vector3(float(i) * 20.0f, 10.0f, 300.0f);
    }
    double a = 0, b = 0;
    for (auto _ : state) {
        a += TimeNs([&] {
            for (int s = 0; s < kSteps; ++s) colony.Simulate(kDt);
        });
        b += TimeNs([&] {
            for (int s = 0; s < kSteps; ++s)
                for (size_t i = 0; i < points.size(); ++i) {
                    const Vector3 d = goals[i] - points[i];
                    const double length = d.Length();
                    const float step = kDt * BeeColony::kSpeed;
                    points[i] = length < step ? goals[i] : points[i] + d * float(step / length);
                    if (length < step) goals[i] = goals[i] * -1.0f;
                }
            benchmark::DoNotOptimize(points.data());
        });
    }
    RatioCounters(state, double(state.iterations()), "swarms", a, "points", b);
    colony.GameClose();
    GameObject::DeleteAllObjects();
    GameFeaturesGameClose();
}
BENCHMARK(BM_DroneSwarms)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
