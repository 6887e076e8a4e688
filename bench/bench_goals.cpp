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

#include "BenchGoalTeam.h"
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

constexpr int kPlannedGoals = 20;

void BM_GoalRating(benchmark::State& state) {
    BenchCraftWorld world;
    BenchGoalTeam goalTeam;
    if (!goalTeam.Make(world)) {
        state.SkipWithError("the team's goals or squads are not the workload's");
        return;
    }
    StrategicTeam& s = *goalTeam.strategic;
    const AIPFlatData& v = s.profile->v;
    const StrategicMap& map = *s.map;
    std::vector<Goal*> goals = s.scheduler.newGoals;
    std::vector<Squad*> squads = s.scheduler.newSquads;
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
