// The AI manager.
// - Update: AI::Update over 400 cycles with 2,000 crafts of eight teams (two
//   statistics passes of strength and two of resources among them), against
//   a bare loop over the crafts' maximum hulls once per cycle:
//   "update_over_hulls".
// - Distress: one distress call among 500 crafts of the victim's team
//   within the radius (candidates, stances, orders), against a bare craft
//   scanner query of the same sphere: "distress_over_query".
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchCraftWorld.h"
#include "BenchRatio.h"
#include "object/Craft.h"
#include "rules/ScannerGrid.h"
#include "services/GameClock.h"
#include "tactical/AI.h"

namespace {

using AIWorld = BenchCraftWorld;

void BM_AIUpdate(benchmark::State& state) {
    AIWorld world;
    const std::vector<Craft*> crafts = world.Crafts(2000, 0, 300.0f);
    CreateGlobalAI();
    AI& ai = *GetGlobalAI();
    double a = 0, b = 0, sum = 0;
    for (auto _ : state) {
        a += TimeNs([&] {
            for (int cycle = 0; cycle < 400; ++cycle) ai.Update(0.033f);
        });
        b += TimeNs([&] {
            for (int cycle = 0; cycle < 400; ++cycle)
                for (Craft* c : crafts) sum += c->GetMaxHull();
        });
    }
    benchmark::DoNotOptimize(sum);
    RatioCounters(state, double(state.iterations()) * 400, "update", a, "hulls", b);
}
BENCHMARK(BM_AIUpdate);

void BM_DistressCall(benchmark::State& state) {
    AIWorld world;
    // 500 crafts of team 2 within 1,800 of the victim at the first.
    const std::vector<Craft*> crafts = world.Crafts(500, 2, 70.0f);
    Craft* attacker = world.Crafts(1, 1, 0.0f).front();
    CreateGlobalAI();
    AI& ai = *GetGlobalAI();
    ai.EnableTeamAI(2);
    Craft& victim = *crafts.front();
    const Vector3 at = victim.GetPosition();
    size_t found = 0;
    double a = 0, b = 0;
    for (auto _ : state) {
        GameClockAdvance(11.0f);  // past the cell's wait
        a += TimeNs([&] { ai.SendDistressCall(victim, attacker->GetHandle()); });
        b += TimeNs([&] {
            for (ScannerGridEntry* e = Craft::FindCraftsInSphere(at, 2000.0f); e; e = e->resultLink) ++found;
        });
    }
    benchmark::DoNotOptimize(found);
    RatioCounters(state, double(state.iterations()), "distress", a, "query", b);
}
BENCHMARK(BM_DistressCall);

}  // namespace

BENCHMARK_MAIN();
