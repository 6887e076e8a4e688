// One rating pass of a computer team's goals and the plans of its squads:
// a team with 150 agents (squads of one), 400 exploration goals (its goal
// grid over a 20,000-unit box) and 300 object goals (attacks on crafts of
// the other teams), its strategic map at 80 x 80 threat cells. The pass:
// every goal's validity, utility and needs, then a plan of every squad for
// each of the first 20 goals, evaluated. The baseline is the least the
// same work must do: a bare loop reading the same cells of the same grids
// for every goal and summing the same weighted terms, and for every
// squad-goal pair the same again (a plan's scores take the goal's fresh
// utility) with the agent's position and its distance term
// ("rating_over_bare", goal: at most 3).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "BenchCraftWorld.h"
#include "BenchRatio.h"
#include "object/Craft.h"
#include "object/EntityPointerManager.h"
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
constexpr int kPlannedGoals = 20;
constexpr float kHalf = 10000.0f;

void BM_GoalRating(benchmark::State& state) {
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
    std::vector<Goal*> goals = s.scheduler.newGoals;
    std::vector<Squad*> squads = s.scheduler.newSquads;
    if (goals.size() != size_t(400 + kTargets) || squads.size() != size_t(kAgents)) {
        state.SkipWithError("the team's goals or squads are not the workload's");
        return;
    }
    // The planned goals: the first attack goals (their scores vary with
    // the agents' distances).
    std::vector<Goal*> planned(goals.begin() + 400, goals.begin() + 400 + kPlannedGoals);
    std::vector<Vector3> positions;
    for (Goal* g : goals) positions.push_back(static_cast<VXGoal*>(g)->position);

    double rating = 0, bare = 0, sum = 0;
    for (auto _ : state) {
        rating += TimeNs([&] {
            for (Goal* g : goals) {
                g->SetInvalid(false);
                if (!g->IsInvalid()) {
                    g->ComputeUtility();
                    g->SetNeeds();
                }
            }
            for (Goal* g : planned)
                for (Squad* squad : squads) {
                    Plan plan;
                    plan.SetGoal(g);
                    plan.SetSquad(squad);
                    sum += plan.Evaluate();
                }
        });
        bare += TimeNs([&] {
            auto terms = [&](const Vector3& p) {
                GoalTerms t;
                t.Read(map, p);
                float u = float(t.De * v.distance_from_enemy_priority_modifier +
                                t.Dh * v.distance_from_home_priority_modifier);
                u += float(t.Dt * v.avoid_danger_priority_modifier) +
                     float(double(t.Rs) * v.resource_priority) + float(t.Hp * v.attack_troops_priority) +
                     float(double(t.Th) * v.m_threatModifier) + float(t.Hv * v.intrinsic_value_bonus) +
                     float(t.Fr ? v.exploration_priority : 0);
                return double(u) + double(t.Th) * v.min_matching_force_ratio;
            };
            for (const Vector3& p : positions) sum += terms(p);
            for (size_t k = 0; k < planned.size(); ++k) {
                const Vector3& at = positions[400 + k];
                for (Squad* squad : squads) {
                    // Each plan's scores take the goal's fresh utility.
                    sum += terms(at);
                    const VXAgent& a = *static_cast<const VXAgent*>(squad->agents[0]);
                    const Entity* e = GetEntityPointerManager().Lookup(a.unit);
                    if (!e) continue;
                    const Vector3 p = static_cast<const GameObject*>(e)->GetPosition();
                    const float L = std::fabs(p.x - at.x) + std::fabs(p.y - at.y) + std::fabs(p.z - at.z);
                    sum += std::trunc(double(L) * v.distance_from_goal_match_modifier) + 1.0;
                }
            }
        });
    }
    benchmark::DoNotOptimize(sum);
    RatioCounters(state, double(state.iterations()), "rating", rating, "bare", bare);
}
BENCHMARK(BM_GoalRating)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
