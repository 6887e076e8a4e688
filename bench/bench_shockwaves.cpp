// Shockwaves among crafts: 50 growing waves over 300 crafts through one
// explosion pass a cycle (the grid search, the handle-order sort, the hit
// list, damage, the push and the shield hit of each craft a wave reaches),
// against a bare scan of the same 300 points for each of the 50 spheres:
// "pass_over_scan". "hits" counts the crafts the waves struck while
// measured.
#include <benchmark/benchmark.h>

#include <fstream>
#include <vector>

#include "BenchCraftWorld.h"
#include "BenchRatio.h"
#include "world/Explosion.h"

namespace {

constexpr int kCrafts = 300;
constexpr int kWaves = 50;
constexpr float kSpacing = 60.0f;

void BM_Shockwaves(benchmark::State& state) {
    BenchCraftWorld world(
        "classLabel = \"craft\"\nhasEngines = 1\nhasHull = 1\nhasShields = 1\nhullLevel = 1000000\n");
    // Slow waves that outlive the measured cycles, too weak to kill.
    std::filesystem::create_directories("odf/explosions");
    std::ofstream("odf/explosions/xbench.odf") << "classLabel = \"explosion\"\nduration = 1000\n"
                                                  "shockwave = \"xbenchwave\"\n";
    std::ofstream("odf/explosions/xbenchwave.odf")
        << "classLabel = \"shockwave\"\ndamageBase = 0.001\nexpansionRate = 20\nradiusFactor = 10\n";
    if (g_pDataFileSystem) g_pDataFileSystem->Rescan("odf");
    ItemCacheRebuild();
    const std::vector<Craft*> crafts = world.Crafts(kCrafts, 0, kSpacing);
    OdfId id;
    id.SetName("xbench");
    ExplosionClass* kind = ExplosionClass::GetExplosionClass(id);
    if (!kind || int(crafts.size()) != kCrafts) {
        state.SkipWithError("the bench world did not build");
        return;
    }
    // Centres spread over the fleet; each wave grows towards 400.
    std::vector<Vector3> centres;
    for (int i = 0; i < kWaves; ++i) {
        Matrix34 t = Matrix34Identity;
        const Vector3 at(float((i * 7) % 25) * kSpacing, 0.0f, float((i * 3) % 12) * kSpacing);
        t.SetRow(3, at);
        centres.push_back(at);
        kind->SpawnExplosion(t, 40.0f, Vector3Zero, 0, 1, 0.0f);
    }
    std::vector<Vector3> points;
    for (const Craft* c : crafts) points.push_back(c->GetTransformPosition());

    double a = 0, b = 0;
    uint64_t hitsBefore = 0;
    for (const Explosion* e : ExplosionList()) hitsBefore += e->GetShockwave()->ShipsThatIHit.size();
    for (auto _ : state) {
        a += TimeNs([&] { GetExplosionFeature().Simulate(0.1f); });
        const float radius =
            ExplosionList().empty() ? 0.0f : ExplosionList().front()->GetShockwave()->m_radius;
        b += TimeNs([&] {
            int inside = 0;
            for (const Vector3& c : centres)
                for (const Vector3& p : points) inside += (p - c).LengthSquared() <= double(radius) * radius;
            benchmark::DoNotOptimize(inside);
        });
    }
    uint64_t hits = 0;
    for (const Explosion* e : ExplosionList()) hits += e->GetShockwave()->ShipsThatIHit.size();
    RatioCounters(state, double(state.iterations()), "pass", a, "scan", b);
    state.counters["hits"] = double(hits - hitsBefore);
    state.counters["waves"] = double(ExplosionList().size());
    GetExplosionFeature().GameClose();
    ClearExplosionClassRegistries();
}
BENCHMARK(BM_Shockwaves)->Iterations(150);

}  // namespace

BENCHMARK_MAIN();
