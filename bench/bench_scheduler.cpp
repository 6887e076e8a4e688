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

#include "BenchCraftWorld.h"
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

constexpr int32_t kTeam = 2;
constexpr int kAgents = 150;
constexpr int kTargets = 300;
constexpr float kHalf = 10000.0f;

void BM_SchedulerRecompute(benchmark::State& state) {
    BenchCraftWorld world;
    Terramap& box = GetTerramap();
    box.playMinX = box.playMinZ = -kHalf;
    box.playMaxX = box.playMaxZ = kHalf;
    std::vector<Craft*> own = world.Crafts(kAgents, kTeam, 300.0f);
    std::vector<Craft*> others;
    for (int i = 0; i < kTargets; ++i) {
        std::vector<Craft*> one = world.Crafts(1, i % 2 ? 1 : 3, 1.0f);
        others.push_back(one[0]);
    }
    for (size_t i = 0; i < own.size(); ++i) {
        own[i]->m_force_onto_map = 0;
        own[i]->SetPosition(Vector3(-kHalf + 400.0f + float(i % 15) * 1200.0f, 0.0f,
                                    -kHalf + 400.0f + float(i / 15) * 1900.0f));
    }
    for (size_t i = 0; i < others.size(); ++i) {
        others[i]->m_force_onto_map = 0;
        others[i]->SetPosition(Vector3(-kHalf + 200.0f + float(i % 20) * 990.0f, 0.0f,
                                       -kHalf + 200.0f + float(i / 20) * 1300.0f));
        others[i]->GetSystem(SYSTEM_HULL)->m_health = 50.0f + float(i % 13) * 40.0f;
        others[i]->seen |= 1u << kTeam;
        others[i]->isVisible |= 1u << kTeam;
    }
    InstallStrategyHooks();
    CreateGlobalAI();
    AI_Team& team = *GetGlobalAI()->GetTeam(kTeam);
    StrategicTeam& s = *StrategicOf(team);
    AIPFlatData& v = s.profile->v;
    v.distance_from_enemy_priority_modifier = -3;
    v.distance_from_home_priority_modifier = 2;
    v.avoid_danger_priority_modifier = 4;
    v.resource_priority = 7;
    v.intrinsic_value_bonus = 5;
    v.attack_troops_priority = 3;
    v.m_threatModifier = 0.5;
    v.exploration_priority = 90;
    v.explorationFailurePenalty = 11;
    v.perimeter_priority = 100;
    v.min_matching_force_ratio = 0.5;
    v.max_matching_force_ratio = 2.0;
    v.distance_from_goal_match_modifier = 0.5;
    v.min_attack_force = 2;
    v.max_attack_force = 6;
    v.min_exploration_force = 1;
    StrategicMap& map = *s.map;
    for (int i = 0; i < 40; ++i) map.MarkExplored(Vector3(-kHalf + float(i) * 500.0f, 0.0f, 0.0f));
    map.Prepare();
    map.Update();
    GenerateGoalsFor(kTeam, s.scheduler);
    if (s.scheduler.newGoals.size() != size_t(400 + kTargets) ||
        s.scheduler.newSquads.size() != size_t(kAgents)) {
        state.SkipWithError("the team's goals or squads are not the workload's");
        return;
    }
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
