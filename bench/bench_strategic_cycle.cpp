// One recompute of a computer team with 500 crafts: the AI tick with the
// team's recompute forced runs its map update, build step, goal
// generation, scheduler, strike-force step and then every fleet; 60 crafts
// of an enemy team it sees give it attack goals, and the team's fleets
// grow from the goals it executes. The baseline is a bare pass over the
// same crafts reading each one's position and hull ("cycle_over_bare").
// The fleets and goals the team holds are counters.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "BenchCraftWorld.h"
#include "BenchRatio.h"
#include "core/LFileSystem.h"
#include "object/Craft.h"
#include "object/ShipSystem.h"
#include "rules/Team.h"
#include "strategy/AIFleet.h"
#include "strategy/AIP.h"
#include "strategy/Scheduler.h"
#include "strategy/StrategicTeam.h"
#include "strategy/StrategyWiring.h"
#include "tactical/AI.h"
#include "tactical/AITeam.h"

namespace {

constexpr int32_t kTeam = 2;
constexpr int32_t kEnemy = 1;
constexpr int kCrafts = 500;
constexpr int kEnemies = 60;

void BM_StrategicCycle(benchmark::State& state) {
    BenchCraftWorld world;
    std::vector<Craft*> own = world.Crafts(kCrafts, kTeam, 300.0f);
    std::vector<Craft*> enemies = world.Crafts(kEnemies, kEnemy, 400.0f);
    if (own.size() != size_t(kCrafts) || enemies.size() != size_t(kEnemies)) {
        state.SkipWithError("the crafts did not build");
        return;
    }
    for (size_t i = 0; i < own.size(); ++i) {
        own[i]->m_force_onto_map = 0;
        own[i]->SetPosition(
            Vector3(-15000.0f + float(i % 25) * 300.0f, 0.0f, -15000.0f + float(i / 25) * 300.0f));
    }
    for (size_t i = 0; i < enemies.size(); ++i) {
        enemies[i]->m_force_onto_map = 0;
        enemies[i]->SetPosition(
            Vector3(8000.0f + float(i % 10) * 600.0f, 0.0f, 8000.0f + float(i / 10) * 600.0f));
        enemies[i]->seen |= 1u << kTeam;
        enemies[i]->isVisible |= 1u << kTeam;
    }
    // The teams' craft lists, which the strategic cycle walks.
    for (const Craft* c : own) GetTeam(kTeam)->AddCraftHandle(c->GetHandle(), -1);
    for (const Craft* c : enemies) GetTeam(kEnemy)->AddCraftHandle(c->GetHandle(), -1);
    // The game's shared profile, in the bench world's data folder.
    std::filesystem::create_directories("AIPs");
    std::filesystem::copy_file(PALISADE_SOURCE_DIR "/data/AIPs/palisade_default.aip", "AIPs/bench.aip",
                               std::filesystem::copy_options::overwrite_existing);
    LFileSystem* worldData = g_pDataFileSystem;
    LFileSystem data("");
    g_pDataFileSystem = &data;
    ItemCacheRebuild();
    InstallStrategyHooks();
    CreateGlobalAI();
    AI* ai = GetGlobalAI();
    AI_Team* team = ai ? ai->GetTeam(kTeam) : nullptr;
    if (team) team->SetAIP("bench.aip");
    const StrategicTeam* strategic = team ? StrategicOf(*team) : nullptr;
    if (!team || !strategic || !strategic->profile || strategic->profile->GetName() != "bench.aip") {
        g_pDataFileSystem = worldData;
        state.SkipWithError("the team's profile was not read");
        return;
    }
    // Only this team plans.
    for (int32_t t = 1; t < kTeamTableSize; ++t)
        if (AI_Team* other = ai->GetTeam(t)) other->Enabled = t == kTeam;
    team->AIControlled = true;
    ai->Update(0.033f);

    double cycle = 0, bare = 0, sum = 0;
    for (auto _ : state) {
        team->m_forceRecompute = true;
        cycle += TimeNs([&] { ai->Update(0.033f); });
        bare += TimeNs([&] {
            for (const Craft* c : own) sum += c->GetPosition().x + c->GetHullHealth();
        });
    }
    benchmark::DoNotOptimize(sum);
    RatioCounters(state, double(state.iterations()), "cycle", cycle, "bare", bare);
    state.counters["fleets"] = double(GetAIFleetCount());
    int32_t goals = 0;
    for (const std::vector<GoalEntry>& list : strategic->scheduler.goalLists) goals += int32_t(list.size());
    state.counters["goals"] = double(goals);
    state.counters["committed"] = double(strategic->scheduler.committedTotal);
    ShutDownAIFleetSystem();
    g_pDataFileSystem = worldData;
}
BENCHMARK(BM_StrategicCycle)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
