// The ship systems' step of the simulation pass.
// - SystemStep: GameObject::Simulate (energy split, shield recharge, weapon
//   pool and tubes, engine hum) over 2,000 objects with all five systems,
//   the split moving and the pools refilling, against the same float
//   updates on 2,000 plain structs: "systems_over_plain".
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
#include "object/EnergyDistribution.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/ShieldSystem.h"
#include "object/WeaponSystem.h"
#include "services/OdfId.h"
#include "services/ParameterDB.h"
#include "object/GameFeature.h"

namespace {

class BenchObject : public GameObject {
public:
    explicit BenchObject(GameObjectClass& c) : GameObject(c, false) {}
    void SimulateResourcesAndEffects(float) override {}
};

class BenchClass : public GameObjectClass {
public:
    BenchClass() = default;
    BenchClass(const GameObjectClass& base, ParameterDB& file) : GameObjectClass(base, file) {}
    // The class built from an ODF is a separate heap object copied from this one, and it overrides
    // this method too, so a further ODF can derive from it in the same way.
    ObjectClass* DeriveFromOdf(ParameterDB& file) override { return new BenchClass(*this, file); }
    const char* GetClassLabel() const override { return "benchship"; }
    GameObject* NewObject(bool) override { return NewPooledObject<BenchObject>(*this); }
};

// The same arithmetic on plain fields.
struct PlainShip {
    float target[3] = {0.33333334f, 0.33333334f, 0.33333334f};
    float current[3] = {0.33333334f, 0.33333334f, 0.33333334f};
    float health = 87.5f, maxHealth = 87.5f;
    float pool = 0.25f, maxPool = 0.5f, weaponPool = 0.5f, fore = 1.0f;
    // One step of the baseline. The split moves first, so both recharges below use the shares as
    // they stand after this step's move.
    void Step(float dt) {
        for (int i = 0; i < 3; ++i) {
            // A share moves by at most dt and is clamped at its target, so it never swings past
            // it. From 0.3333 towards 0.6 with dt 0.1 it goes 0.4333, 0.5333, then 0.6333 is cut
            // to 0.6.
            if (current[i] < target[i]) {
                current[i] += dt;
                if (current[i] > target[i]) current[i] = target[i];
            } else if (current[i] > target[i]) {
                current[i] -= dt;
                if (current[i] < target[i]) current[i] = target[i];
            }
        }
        const float performance = health / maxHealth;
        float f = pool / maxPool;
        // The recharge slows as the pool fills: at 0.25 of 0.5, f is 0.5 and half the rate is
        // left, and a full pool gains nothing. The floor of 0.3 caps the factor 1 - f at 0.7 for a
        // nearly empty pool.
        if (f < 0.3f) f = 0.3f;
        pool += performance * current[2] * (1.0f - f) * 0.5f * dt;
        if (pool > maxPool) pool = maxPool;
        if (weaponPool < 1.0f) weaponPool += performance * current[1] * dt;
        if (weaponPool > 1.0f) weaponPool = 1.0f;
        if (fore < 1.0f) fore += 0.3f * dt;
    }
};

constexpr int kObjects = 2000;

void BM_SystemStep(benchmark::State& state) {
    char previous[PATH_MAX];
    if (!getcwd(previous, sizeof previous)) return;
    char dir[] = "/tmp/bench_systems_XXXXXX";
    // mkdtemp writes the final name into dir itself, which is why dir is a writable array. The
    // relative paths below depend on the chdir.
    if (!mkdtemp(dir) || chdir(dir) != 0) return;
    std::filesystem::create_directories("odf/ships");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the class is built from it.
    std::ofstream("odf/ships/benchship.odf")
        << "classLabel = \"benchship\"\nhasHull = 1\nhasShields = 1\nhasEngines = 1\nhasSensors = 1\n"
           "hasWeapons = 1\nHullBreakNodes = \"damage_2\" \"damage_1\"\n";
    {
        LFileSystem data("");
        LFileSystem* saved = g_pDataFileSystem;
        // The global points at a local from here on, so the old pointer has to go back before this
        // block ends and data is destroyed.
        g_pDataFileSystem = &data;
        ItemCacheRebuild();
        GameFeaturesGameOpenPreLoad();
        // Its label matches the classLabel written to the ODF above. It is declared ahead of the
        // build by name and lives until the end of the block.
        BenchClass prototype;
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName("benchship.odf");
        std::vector<GameObject*> objects;
        for (int i = 0; c && i < kObjects; ++i) {
            GameObject* o = c->NewObject(false);
            o->Build();
            o->InitTeam(1);
            objects.push_back(o);
        }
        std::vector<PlainShip> plain(kObjects);
        double a = 0, b = 0;
        int round = 0;
        for (auto _ : state) {
            // Untimed: a new split and half-empty pools, so every step works.
            const bool engines = (++round & 1) != 0;
            for (GameObject* o : objects) {
                o->SetEnergyDistribution(engines ? 0.6f : 0.2f, 0.2f, engines ? 0.2f : 0.6f);
                // The casts are unchecked: index 1 must be the shield system and index 4 the
                // weapon system, which the ODF's hasShields and hasWeapons ask for.
                static_cast<ShieldSystem*>(o->GetSystem(1))->m_shieldHitPoints = 0.25f;
                static_cast<WeaponSystem*>(o->GetSystem(4))->m_energyPool = 0.5f;
            }
            for (PlainShip& p : plain) {
                p.target[0] = engines ? 0.6f : 0.2f;
                p.target[2] = engines ? 0.2f : 0.6f;
                p.pool = 0.25f;
                p.weaponPool = 0.5f;
            }
            // Ten steps of 0.1 cover one simulated second per round. The qualified name calls
            // GameObject's own Simulate directly, without virtual dispatch.
            a += TimeNs([&] {
                for (int step = 0; step < 10; ++step)
                    for (GameObject* o : objects) o->GameObject::Simulate(0.1f);
            });
            b += TimeNs([&] {
                for (int step = 0; step < 10; ++step)
                    for (PlainShip& p : plain) p.Step(0.1f);
                benchmark::DoNotOptimize(plain.data());
            });
        }
        // The divisor counts single object steps, 2,000 x 10 = 20,000 per iteration, so the times
        // are per object and step.
        RatioCounters(state, double(state.iterations()) * kObjects * 10, "systems", a, "plain", b);
        // Objects go before the class records they were built from, and the file system pointer is
        // restored last, while data still exists.
        GameObject::DeleteAllObjects();
        GameFeaturesGameClose();
        GameObjectClass::DeleteAllClassRecords();
        ItemCacheClear();
        g_pDataFileSystem = saved;
    }
    // Step out of the temporary directory before deleting it, so the process isn't left in a
    // removed working directory.
    if (chdir(previous) != 0) std::perror("chdir");
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SystemStep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
