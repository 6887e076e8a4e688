// The computer's special-weapon proposals in one battle: 300 crafts of two
// teams within 2500 units, each carrying three special weapons (the
// singularity, the flux wave and the holding beam of the starter files).
// Every craft proposes its specials once a round (scoring each against its
// combat situation's candidates and offering the best to its team), against
// the same crafts' combat situation updates that gather those candidates:
// "propose_over_update". The teams' records only collect the offers: no
// special is fired, so the battle stays as it was laid.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "BenchCraftWorld.h"
#include "BenchRatio.h"
#include "mission/AiMission.h"
#include "object/GameObjectServices.h"
#include "object/SensorSystem.h"
#include "object/WeaponSystem.h"
#include "services/GameClock.h"
#include "tactical/AITeam.h"
#include "tactical/CombatSituation.h"
#include "tactical/CraftProcess.h"

namespace {

constexpr int kCrafts = 300;
constexpr float kSpacing = 170.0f;  // 15 x 20 on 2500 x 3300
constexpr float kRadius = 2000.0f;

std::string SourceFile(const char* name) {
    std::ifstream in(std::string(PALISADE_SOURCE_DIR "/data/odf/special_weapons/") + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::pair<std::string, std::string>> SpecialFiles() {
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* name : {"skarn_singularity", "skarn_singularity_core", "concord_flux",
                             "concord_flux_wave", "concord_holding", "concord_holding_beam"}) {
        const std::string file = std::string(name) + ".odf";
        files.emplace_back("odf/special_weapons/" + file, SourceFile(file.c_str()));
    }
    return files;
}

void BM_SpecialScoring(benchmark::State& state) {
    BenchCraftWorld world(
        "classLabel = \"craft\"\naiName = \"CraftProcess\"\nhasEngines = 1\nhasHull = 1\nhullLevel = 1000\n"
        "hasShields = 1\nshieldsLevel = 500\nhasWeapons = 1\nweaponsLevel = 2000\nhasSensors = 1\n"
        "sensorsLevel = 1500\nmaximumCrew = 60\nattackPower = 2\nintrinsicValue = 0.8\n"
        "weapon1 = \"skarn_singularity\"\nweapon2 = \"concord_flux\"\nweapon3 = \"concord_holding\"\n",
        SpecialFiles());
    GameObjectServices& objects = GetGameObjectServices();
    const GameObjectServices savedObjects = objects;
    objects.isTeamAiControlled = [](int32_t) { return true; };
    objects.teamRelation = [](int32_t a, int32_t b) { return a == b ? 2 : 0; };
    const float savedSensor = cfg_baseSensorRange;
    cfg_baseSensorRange = kRadius;
    MissionGameOpen();
    FindMissionClass("bench");
    CreateGlobalAI();
    std::vector<Craft*> crafts;
    std::vector<CraftProcess*> processes;
    for (int i = 0; i < kCrafts; ++i) {
        std::vector<Craft*> made = world.Crafts(1, i % 15 < 7 ? 1 : 2, 0.0f);
        if (made.empty()) break;
        Craft* c = made.front();
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, Vector3(float(i % 15) * kSpacing, 0.0f, float(i / 15) * kSpacing));
        c->SetTransform(t);
        c->isVisible = 0x1ff;
        AiMission::GetCurrent()->AddProcessFor(c, 0);
        crafts.push_back(c);
    }
    MissionUpdate(0.033f);
    for (Craft* c : crafts)
        if (CraftProcess* p = c->GetCraftProcess()) processes.push_back(p);
    AI* ai = GetGlobalAI();
    int specials = 0;
    for (const Craft* c : crafts) specials += c->GetWeaponSystem() ? c->GetWeaponSystem()->m_specialCount : 0;
    if (!ai || processes.size() != size_t(kCrafts) || specials != 3 * kCrafts) {
        state.SkipWithError("the battle did not form (processes, specials or the global AI)");
    } else {
        // Offers only: the records never fire them.
        for (int32_t team : {1, 2}) {
            AI_Team* record = ai->GetTeam(team);
            record->MultipleFire = false;
            record->fireNowFlag = false;
        }
        double a = 0, b = 0;
        float offered = 0.0f;
        for (auto _ : state) {
            // Two seconds on: every situation is due again.
            GameClockAdvance(2.1f);
            b += TimeNs([&] {
                for (CraftProcess* p : processes) p->combat->Update(kRadius);
            });
            for (int32_t team : {1, 2}) {
                ai->GetTeam(team)->SpecialWeaponTimer = -1.0f;
                ai->GetTeam(team)->proposal = SpecialWeaponProposal();
            }
            a += TimeNs([&] {
                for (CraftProcess* p : processes) p->ProposeSpecialWeapons();
            });
            offered += ai->GetTeam(1)->proposal.score + ai->GetTeam(2)->proposal.score;
        }
        benchmark::DoNotOptimize(offered);
        if (!(offered > 0.0f)) state.SkipWithError("no special was offered");
        RatioCounters(state, double(state.iterations()), "propose", a, "update", b);
    }
    cfg_baseSensorRange = savedSensor;
    objects = savedObjects;
}
BENCHMARK(BM_SpecialScoring)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
