// The cloaking devices of 100 cloaked crafts: each cycle every device's
// step and world update (the sensors-off effect it lays on its craft) and
// the crafts' effect passes, against a bare loop over the same crafts that
// reads their positions ("cloak_over_bare"). The blocks the effects were
// given fresh in the timed cycles are counted ("effect_blocks_per_cycle",
// want 0).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "BenchCraftWorld.h"
#include "BenchRatio.h"
#include "core/LFileSystem.h"
#include "object/Craft.h"
#include "object/WeaponSystem.h"
#include "weapons/CloakingDevice.h"
#include "weapons/WeaponClass.h"

namespace {

constexpr int kCrafts = 100;
constexpr float kDt = 0.033f;

void BM_CloakedCrafts(benchmark::State& state) {
    BenchCraftWorld world(
        "classLabel = \"craft\"\nhasEngines = 1\nhasHull = 1\nhasSensors = 1\nhasWeapons = 1\n");
    // The device's record, read from a file beside the world's class.
    std::filesystem::create_directories("odf/weapons/vorlance");
    std::ofstream("odf/weapons/vorlance/benchcloak.odf")
        << "classLabel = \"cloakingdevice\"\nweaponType = "
           "special\nspecialDurationTimer = -1\neffectTimer = 1\n";
    LFileSystem* saved = g_pDataFileSystem;
    LFileSystem files("");
    g_pDataFileSystem = &files;
    ItemCacheRebuild();
    OdfId id;
    id.SetName("benchcloak.odf");
    WeaponClass* record = WeaponClass::GetWeaponClass(id);
    g_pDataFileSystem = saved;
    ItemCacheRebuild();
    std::vector<Craft*> crafts = world.Crafts(kCrafts, 2, 300.0f);
    std::vector<CloakingDevice*> devices;
    for (Craft* c : crafts) {
        WeaponSystem* ws = c->GetWeaponSystem();
        if (!record || !ws) break;
        auto* d = static_cast<CloakingDevice*>(record->NewWeapon(c, {}));
        ws->m_weapons.push_back(d);
        c->FindCloakingDevice();
        c->Cloak();
        devices.push_back(d);
    }
    // Into the cloaked state, with the effects' blocks made once.
    for (int i = 0; i < 60; ++i)
        for (size_t k = 0; k < devices.size(); ++k) {
            devices[k]->Simulate(kDt);
            devices[k]->WorldUpdate(kDt);
            crafts[k]->SimulateResourcesAndEffects(kDt);
        }
    if (devices.size() != size_t(kCrafts) || !crafts.front()->IsFullyCloaked())
        state.SkipWithError("the crafts did not cloak");

    const uint32_t blocksBefore = CloakEffectBlocksMade();
    double cloak = 0, bare = 0;
    double sum = 0;
    for (auto _ : state) {
        cloak += TimeNs([&] {
            for (size_t k = 0; k < devices.size(); ++k) {
                devices[k]->Simulate(kDt);
                devices[k]->WorldUpdate(kDt);
                crafts[k]->SimulateResourcesAndEffects(kDt);
            }
        });
        bare += TimeNs([&] {
            for (Craft* c : crafts) sum += double(c->GetPosition().x);
        });
    }
    benchmark::DoNotOptimize(sum);
    RatioCounters(state, double(state.iterations()), "cloak", cloak, "bare", bare);
    state.counters["effect_blocks_per_cycle"] =
        double(CloakEffectBlocksMade() - blocksBefore) / double(state.iterations());
}
BENCHMARK(BM_CloakedCrafts)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
