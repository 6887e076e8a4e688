// One recompute of a computer team's scheduler: the team of the goals'
// benchmark (150 agents in squads of one, 400 exploration goals over a
// 20,000-unit box, 300 attack goals on crafts of the other teams, its map
// at 80 x 80 threat cells), its squads processed and its goals rated once
// before; then, timed, the goals prioritised and pruned, the matches
// re-scored and sorted and the matches processed. The baseline is the least
// the matching must do: a bare pass scoring each agent against each goal
// the pruning admitted, once ("recompute_over_bare", goal: at most 3). The
// match list's length and the most plans it held are counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "BenchGoalTeam.h"
#include "BenchRatio.h"
#include "object/Craft.h"
#include "object/ShipSystem.h"
#include "strategy/AIP.h"
#include "strategy/GoalKinds.h"
#include "strategy/Scheduler.h"
#include "strategy/StrategicMap.h"
#include "strategy/StrategicTeam.h"
#include "strategy/StrategyWiring.h"
#include "tactical/AI.h"
#include "tactical/AITeam.h"

namespace {

void BM_SchedulerRecompute(benchmark::State& state) {
    BenchCraftWorld world;
    BenchGoalTeam goalTeam;
    if (!goalTeam.Make(world)) {
        state.SkipWithError("the team's goals or squads are not the workload's");
        return;
    }
    StrategicTeam& s = *goalTeam.strategic;
    Scheduler& scheduler = s.scheduler;
    scheduler.ProcessSquadChanges();
    scheduler.PrioritizeGoals();
    size_t peak = scheduler.matches.size();

    double recompute = 0, bare = 0, sum = 0;
    for (auto _ : state) {
        recompute += TimeNs([&] {
            scheduler.PrioritizeGoals();
            peak = std::max(peak, scheduler.matches.size());
            scheduler.SortMatches();
            scheduler.ProcessMatches();
        });
        peak = std::max(peak, scheduler.matches.size());
        bare += TimeNs([&] {
            for (int32_t c = 0; c < Scheduler::kCategories; ++c) {
                const std::vector<GoalEntry>& list = scheduler.goalLists[size_t(c)];
                for (int32_t i = 0; i < scheduler.evaluationLimits[size_t(c)]; ++i)
                    for (const std::vector<Squad*>& squads : scheduler.squadLists)
                        for (const Squad* q : squads)
                            for (const Agent* a : q->agents) sum += list[size_t(i)].goal->ScoreAgent(*a);
            }
        });
    }
    benchmark::DoNotOptimize(sum);
    RatioCounters(state, double(state.iterations()), "recompute", recompute, "bare", bare);
    state.counters["matches"] = double(scheduler.matches.size());
    state.counters["peak_plans"] = double(peak);
    int32_t admitted = 0;
    for (int32_t limit : scheduler.evaluationLimits) admitted += limit;
    state.counters["admitted_goals"] = admitted;
}
BENCHMARK(BM_SchedulerRecompute)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
