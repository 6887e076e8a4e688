// The computer team both strategic benchmarks plan for: 150 agents of
// team 2 in squads of one, 300 crafts of teams 1 and 3 it sees (their
// attack goals), a 20,000-unit box whose goal grid gives 400 exploration
// goals, the team's map updated at 80 x 80 threat cells with a row of
// explored cells, and a fixed profile. The goals and squads are the
// scheduler's new ones.
#pragma once

#include <vector>

#include "BenchCraftWorld.h"
#include "object/Craft.h"
#include "object/ShipSystem.h"
#include "rules/Terramap.h"
#include "strategy/AIP.h"
#include "strategy/GoalKinds.h"
#include "strategy/Scheduler.h"
#include "strategy/StrategicMap.h"
#include "strategy/StrategicTeam.h"
#include "strategy/StrategyWiring.h"
#include "tactical/AI.h"
#include "tactical/AITeam.h"

struct BenchGoalTeam {
    static constexpr int32_t kTeam = 2;
    static constexpr int kAgents = 150;
    static constexpr int kTargets = 300;
    static constexpr int kExploreGoals = 400;
    static constexpr float kHalf = 10000.0f;

    // False when the goals or squads are not the workload's.
    bool Make(BenchCraftWorld& world) {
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
        strategic = &s;
        return s.scheduler.newGoals.size() == size_t(kExploreGoals + kTargets) &&
               s.scheduler.newSquads.size() == size_t(kAgents);
    }

    StrategicTeam* strategic = nullptr;
};
