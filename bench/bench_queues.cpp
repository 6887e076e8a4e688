// Docking queues: 50 stations, each with a waiting line of 10 crafts that
// come from 1500 to 3000 units away, simulated for 1000 cycles of 33 ms
// (paths, moving up the line, docking), against a bare loop that evaluates
// every craft's cubic path and its derivative once per cycle:
// "queues_over_paths".
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchCraftWorld.h"
#include "BenchRatio.h"
#include "mission/AiMission.h"
#include "object/QueueCraftPath.h"
#include "tactical/CraftProcess.h"
#include "terrain/QueueManager.h"

namespace {

// The crafts lie in one flat list, ten to a station: place k at station s is index s * kPerQueue +
// k, so station 3, place 4 is craft 34.
constexpr int kStations = 50;
constexpr int kPerQueue = 10;
constexpr int kCycles = 1000;
constexpr float kDt = 0.033f;

void BM_DockingQueues(benchmark::State& state) {
    BenchCraftWorld world("classLabel = \"craft\"\naiName = \"CraftProcess\"\nhasEngines = 1\nhasHull = 1\n");
    MissionGameOpen();
    FindMissionClass("bench");
    InstallCraftProcessHooks();
    std::vector<Craft*> stations = world.Crafts(kStations, 1, 8000.0f);
    std::vector<Craft*> crafts = world.Crafts(kStations * kPerQueue, 1, 100.0f);
    // AddProcessFor works on the current mission, which is why the mission calls come first. The
    // stations are given no process here.
    for (Craft* c : crafts) AiMission::GetCurrent()->AddProcessFor(c, 0);

    double a = 0, b = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<OrientedQueueManager>> queues;
        std::vector<QueueCraftPath> paths;
        for (int s = 0; s < kStations; ++s) {
            Craft* station = stations[size_t(s)];
            queues.push_back(
                std::make_unique<OrientedQueueManager>(station, Vector3(0, 0, 200), Vector3(0, 0, 1), 0));
            for (int k = 0; k < kPerQueue; ++k) {
                Craft* c = crafts[size_t(s * kPerQueue + k)];
                Matrix34 t = Matrix34Identity;
                // Row 3 is the position. The x offset grows by 150 per place, from 1500 for the
                // first craft to 2850 for the tenth, so no two crafts of a line start at the same
                // point.
                t.SetRow(3, station->GetPosition() + Vector3(1500.0f + 150.0f * float(k), 0, -1500.0f));
                c->LeaveQueue();
                c->SetTransform(t);
                queues.back()->Add(*c);
                // The path is read after Add and copied by value, so the baseline keeps evaluating
                // the starting curves whatever Simulate does to the crafts.
                paths.push_back(*c->m_queuePath);
            }
        }
        state.ResumeTiming();
        a += TimeNs([&] {
            for (int i = 0; i < kCycles; ++i)
                for (auto& q : queues) q->Simulate(kDt);
        });
        b += TimeNs([&] {
            for (int i = 0; i < kCycles; ++i) {
                // The curve parameter runs from 0 to 0.999; cycle 250 gives 0.25.
                const float t = float(i) / float(kCycles);
                for (const QueueCraftPath& p : paths) {
                    benchmark::DoNotOptimize(p.At(t));
                    benchmark::DoNotOptimize(p.Velocity(t));
                }
            }
        });
        state.PauseTiming();
        // The managers were built around the station pointers, so they go before the stations are
        // deleted at the end.
        queues.clear();
        state.ResumeTiming();
    }
    RatioCounters(state, double(state.iterations()), "queues", a, "paths", b);
    GameObject::DeleteAllObjects();
    MissionShutdown();
}
BENCHMARK(BM_DockingQueues)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
