// The computer teams' build step: 8 teams with 3000 objects among them (80
// of them yards and rigs), a build list of 30 entries; one
// AIP::RunBuildStep per team (the count of what the team has, its tech
// level, the walk ordering each entry's shortfall from its free yards),
// against a bare pass over the object list per team counting classes into
// a table: "build_step_over_count".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchCraftWorld.h"
#include "BenchRatio.h"
#include "core/LFileSystem.h"
#include "net/AiCmdInfo.h"
#include "strategy/AIP.h"
#include "tactical/AITeam.h"
#include "terrain/Shipyard.h"
#include "terrain/TerrainWiring.h"

namespace {

constexpr int kTeams = 8;
constexpr int kObjects = 3000;
constexpr int kYards = 60, kRigs = 20;
constexpr int kEntries = 30;
constexpr int kShipClasses = 14;

void BM_BuildStep(benchmark::State& state) {
    InstallTerrainHooks();
    BenchCraftWorld world;
    // Fourteen ship classes the yards build, the yard, the rig and the
    // stations the rigs place (last in the list: no planner here).
    std::string yardList, rigList;
    for (int i = 0; i < kShipClasses; ++i) {
        const std::string name = "benchship" + std::to_string(i) + ".odf";
        std::ofstream("odf/ships/" + name) << "classLabel = \"craft\"\nhasHull = 1\n";
        yardList += " \"" + name + "\"";
    }
    std::ofstream("odf/ships/benchstation.odf")
        << "classLabel = \"craft\"\nhasHull = 1\nshipIsBuiltByShips = 1\n";
    std::ofstream("odf/ships/benchyard.odf")
        << "classLabel = \"shipyard\"\nhasHull = 1\nbuildList =" << yardList << "\n";
    std::ofstream("odf/ships/benchrig.odf")
        << "classLabel = \"constructionrig\"\nhasHull = 1\nbuildList = \"benchstation.odf\"\n";
    // Thirty entries: the fourteen ships twice (counts the teams mostly
    // have), then the station twice.
    std::filesystem::create_directories("AIPs");
    {
        std::ofstream aip("AIPs/bench.aip");
        aip << "struct BuildEntry { char unit_type_name[64]; double units_to_build; int m_base_num; int "
               "m_buildMAX; int m_techLevel; };\nBuildEntry the_build_list["
            << kEntries << "] = {\n";
        for (int i = 0; i < kEntries; ++i) {
            const std::string name = i < 2 * kShipClasses
                                         ? "benchship" + std::to_string(i % kShipClasses) + ".odf"
                                         : "benchstation.odf";
            aip << "    {\"" << name << "\", " << (i < kShipClasses ? 20 : 1) << ".0, 0, -1, " << (i % 3)
                << "}" << (i + 1 < kEntries ? ",\n" : "\n");
        }
        aip << "};\n";
    }
    // The world's data file system was read before these files: one of
    // the same folder that sees them.
    LFileSystem* worldData = g_pDataFileSystem;
    LFileSystem data("");
    g_pDataFileSystem = &data;
    ItemCacheRebuild();
    std::vector<GameObjectClass*> ships;
    for (int i = 0; i < kShipClasses; ++i)
        ships.push_back(
            GameObjectClass::BuildRuntimeClassByName(("benchship" + std::to_string(i) + ".odf").c_str()));
    GameObjectClass* yard = GameObjectClass::BuildRuntimeClassByName("benchyard.odf");
    GameObjectClass* rig = GameObjectClass::BuildRuntimeClassByName("benchrig.odf");
    if (!yard || !rig || !ships.back()) {
        g_pDataFileSystem = worldData;
        state.SkipWithError("the bench classes were not built");
        return;
    }
    for (int i = 0; i < kObjects; ++i) {
        GameObjectClass* c = i < kYards ? yard : i < kYards + kRigs ? rig : ships[size_t(i) % ships.size()];
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, Vector3(float(i % 60) * 300.0f, 0.0f, float(i / 60) * 300.0f));
        c->BuildObject(t, 1 + i % kTeams, 0, nullptr, false, 0, 0.0f, 2, -1);
    }
    AIP profile(1);
    if (!profile.LoadAIP("bench.aip", true) || profile.GetBuildListSize() != kEntries) {
        g_pDataFileSystem = worldData;
        state.SkipWithError("the bench profile was not read");
        return;
    }
    std::vector<AI_Team> teams(kTeams + 1);
    for (int t = 0; t <= kTeams; ++t) teams[size_t(t)].TeamID = t;
    std::vector<int32_t> table(GameObjectClass::GetClassList().size() + 64, 0);

    double a = 0, b = 0;
    for (auto _ : state) {
        a += TimeNs([&] {
            for (int t = 1; t <= kTeams; ++t) profile.RunBuildStep(teams[size_t(t)]);
        });
        b += TimeNs([&] {
            for (int t = 1; t <= kTeams; ++t) {
                std::fill(table.begin(), table.end(), 0);
                for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
                    if (o->GetTeam() == t) ++table[size_t(o->GetClass().m_classSerial) % table.size()];
                benchmark::DoNotOptimize(table.data());
            }
        });
    }
    RatioCounters(state, double(state.iterations()), "build_step", a, "count", b);
    // The step did its work: every yard was given a ship to build.
    int ordered = 0;
    for (Shipyard* y : Shipyard::GetShipyardList()) ordered += y->GetNewOrder().what == CMD_BUILD ? 1 : 0;
    if (ordered != kYards) state.SkipWithError("the yards were not all ordered");
    GameObject::DeleteAllObjects();
    g_pDataFileSystem = worldData;
}
BENCHMARK(BM_BuildStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
