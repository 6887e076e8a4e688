// One team's strategic map: Prepare and Update over 3,000 crafts of eight
// teams in a 20,000 x 20,000 box, threat cells of 250 (80 x 80), four
// relaxation cycles, exploration cells of 500, against the least the same
// work must do: one pass over the same objects adding each hull into its
// threat cell, plus as many plain passes over the same grids as the update
// makes ("update_over_bare"). The update's parts are timed apart (object
// pass, relaxation, the three distance transforms) and the heap
// allocations made by the updates are counted ("allocations_per_update",
// want 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "BenchCraftWorld.h"
#include "BenchRatio.h"
#include "object/Craft.h"
#include "object/ShipSystem.h"
#include "strategy/StrategicMap.h"
#include "tactical/AI.h"

// Heap allocations, counted where the C library serves them: every grid is
// larger than the pooled sizes, so a grid allocated in an update shows here.
extern "C" void* __libc_malloc(size_t n);
namespace {
std::atomic<long> g_allocations{0};
}  // namespace
extern "C" void* malloc(size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}

namespace {

constexpr int kObjects = 3000;
constexpr float kHalf = 10000.0f;

void BM_StrategicMapUpdate(benchmark::State& state) {
    BenchCraftWorld world;
    std::vector<Craft*> crafts = world.Crafts(kObjects, 0, 300.0f);
    Terramap& box = GetTerramap();
    box.playMinX = box.playMinZ = -kHalf;
    box.playMaxX = box.playMaxZ = kHalf;
    for (size_t i = 0; i < crafts.size(); ++i) {
        crafts[i]->m_force_onto_map = 0;
        crafts[i]->SetPosition(Vector3(-kHalf + 150.0f + float(i % 60) * 330.0f, 0.0f,
                                       -kHalf + 150.0f + float(i / 60) * 396.0f));
        crafts[i]->GetSystem(SYSTEM_HULL)->m_health = 50.0f + float(i % 13) * 40.0f;
    }
    CreateGlobalAI();
    StrategicMapConfig config;
    config.threatResolution = 250;
    config.relaxationCycles = 4;
    config.relaxationCoefficient = 0.5;
    config.explorationResolution = 500;
    config.empireResolution = 500;
    config.deathResolution = 500;
    StrategicMap map(GetGlobalAI()->GetTeam(2), config, -kHalf, -kHalf, kHalf, kHalf);
    for (int i = 0; i < 40; ++i) map.MarkExplored(Vector3(-kHalf + float(i) * 500.0f, 0.0f, 0.0f));
    map.Prepare();
    map.Update();

    // The baseline's grids: as many as the update has, of the same sizes.
    const size_t threatCells = map.Threat().cells.size(), empireCells = map.SharedOwnBases().cells.size();
    const size_t exploreCells = map.Explored().cells.size(), deathCells = map.Death().cells.size();
    std::vector<float> threat(threatCells), scratch(threatCells);
    std::vector<double> value(threatCells), presence(threatCells), death(deathCells);
    std::vector<int32_t> empire(empireCells), explore(exploreCells);
    const StrategicGridGeometry g = map.Threat().g;
    double sum = 0;
    double update = 0, bare = 0, objects = 0, relax = 0, distances = 0;
    long allocations = 0;
    int64_t updates = 0;
    for (auto _ : state) {
        const long before = g_allocations.load();
        update += TimeNs([&] {
            map.Prepare();
            map.Update();
        });
        objects += TimeNs([&] { map.UpdateObjectPass(); });
        relax += TimeNs([&] { map.Relax(); });
        distances += TimeNs([&] { map.UpdateDistances(); });
        map.UpdateDerived();
        allocations += g_allocations.load() - before;
        ++updates;
        bare += TimeNs([&] {
            for (float& v : threat) v = 0.0f;
            for (const GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
                int32_t r = 0, c = 0;
                if (g.ClampedCellOf(o->GetPosition().x, o->GetPosition().z, r, c))
                    threat[size_t(r) * size_t(g.columns) + size_t(c)] += o->GetHullHealth();
            }
            // Threat: zero, maximum, copy and one pass per relaxation cycle;
            // value and presence: zero; the base, distance and explored
            // grids: zero or count, and the transforms' three passes each;
            // the death map's decay.
            for (int pass = 0; pass < 2 + config.relaxationCycles; ++pass)
                for (size_t i = 0; i < threatCells; ++i) scratch[i] = threat[i] + scratch[i] * 0.5f;
            for (double& v : value) v = 0.0;
            for (double& v : presence) v = 0.0;
            for (int pass = 0; pass < 2 + 2 * 3 + 2; ++pass)
                for (int32_t& v : empire) v = v + pass;
            for (int pass = 0; pass < 1 + 3 + 2; ++pass)
                for (int32_t& v : explore) v = v ^ pass;
            for (double& v : death) v = v * 0.5;
            sum += scratch[0] + double(empire[0]) + double(explore[0]) + death[0] + value[0] + presence[0];
        });
    }
    benchmark::DoNotOptimize(sum);
    const double n = double(state.iterations());
    RatioCounters(state, n, "update", update, "bare", bare);
    state.counters["object_pass_ns"] = objects / n;
    state.counters["relaxation_ns"] = relax / n;
    state.counters["transforms_ns"] = distances / n;
    state.counters["allocations_per_update"] = updates ? double(allocations) / double(updates) : 0.0;
}
BENCHMARK(BM_StrategicMapUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
