// The AI manager.
// - Update: AI::Update over 400 cycles with 2,000 crafts of eight teams (two
//   statistics passes of strength and two of resources among them), against
//   a bare loop over the crafts' maximum hulls once per cycle:
//   "update_over_hulls".
// - Distress: one distress call among 500 crafts of the victim's team
//   within the radius (candidates, stances, orders), against a bare craft
//   scanner query of the same sphere: "distress_over_query".
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "BenchRatio.h"
#include "core/LFileSystem.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameFeature.h"
#include "object/GameObject.h"
#include "rules/ScannerGrid.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/GameClock.h"
#include "services/ParameterDB.h"
#include "services/SRandom.h"
#include "tactical/AI.h"

namespace {

// A data folder with one craft class, the teams and an open game.
class AIWorld {
public:
    AIWorld() {
        if (!getcwd(m_previous, sizeof m_previous)) return;
        if (!mkdtemp(m_dir) || chdir(m_dir) != 0) return;
        std::filesystem::create_directories("odf/ships");
        std::ofstream("odf/ships/benchai.odf") << "classLabel = \"craft\"\nhasEngines = 1\nhasHull = 1\n";
        m_data = new LFileSystem("");
        m_saved = g_pDataFileSystem;
        g_pDataFileSystem = m_data;
        ItemCacheRebuild();
        g_syncRandom = new SRandom(7, true);
        GameFeaturesGameOpenPreLoad();
        GameFeaturesGameOpenPostLoad();
        CreateTeams();
        for (int32_t t = 1; t < kTeamTableSize; ++t) {
            GetTeam(t)->isActive = true;
            GetTeam(t)->isComputer = true;
            GetTeam(t)->slotType = 4;
        }
        Terramap& map = GetTerramap();
        map.Set(-20000, -2000, -20000, 20000, 2000, 20000);
        map.playMinX = map.playMinZ = -20000.0f;
        map.playMaxX = map.playMaxZ = 20000.0f;
        GameClockReset(100.0f);
        m_class = static_cast<CraftClass*>(GameObjectClass::BuildRuntimeClassByName("benchai.odf"));
    }
    ~AIWorld() {
        DestroyGlobalAI();
        GameFeaturesGameClosePre();
        GameObject::DeleteAllObjects();
        GameObjectClass::ReleaseAllModels();
        GameFeaturesGameClose();
        GameObjectClass::DeleteAllClassRecords();
        DestroyTeams();
        ItemCacheClear();
        delete g_syncRandom;
        g_syncRandom = nullptr;
        g_pDataFileSystem = m_saved;
        delete m_data;
        if (chdir(m_previous) != 0) std::perror("chdir");
        std::filesystem::remove_all(m_dir);
    }
    // n crafts of the team (0: teams 1..8 in turn) on a grid of the spacing.
    std::vector<Craft*> Crafts(int n, int32_t team, float spacing) {
        if (!m_class) std::fprintf(stderr, "bench_ai: the craft class did not build\n");
        std::vector<Craft*> out;
        for (int i = 0; m_class && i < n; ++i) {
            Matrix34 t = Matrix34Identity;
            t.SetRow(3, Vector3(float(i % 25) * spacing, 0.0f, float(i / 25) * spacing));
            GameObject* o =
                m_class->BuildObject(t, team ? team : 1 + i % 8, 0, nullptr, false, 0, 0.0f, 2, -1);
            if (o && o->IsCraft()) out.push_back(static_cast<Craft*>(o));
        }
        return out;
    }

private:
    char m_previous[PATH_MAX] = "";
    char m_dir[32] = "/tmp/bench_ai_XXXXXX";
    LFileSystem* m_data = nullptr;
    LFileSystem* m_saved = nullptr;
    CraftClass* m_class = nullptr;
};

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
