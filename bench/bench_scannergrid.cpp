// The scanner grid and the combat situation.
// - DetectionCycle: 5,000 volumes walking in a 40,000-unit box and 1,000
//   scanners (ranges 500..3,000) in their own grid; a cycle moves every
//   volume and scanner and asks, for every volume, which scanners reach it
//   (grid query plus the exact test), against brute-force pair tests of
//   every volume with every scanner: "grid_over_brute".
// - CombatUpdate: CombatSituation::Update of 400 armed crafts of two teams
//   in a 5,000-unit battle (radius 1,500, recomputed every call), against a
//   brute-force scan of every craft by every craft with the same distance
//   and hostility tests: "combat_over_brute".
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "BenchRatio.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "rules/ScannerGrid.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/GameClock.h"
#include "services/SRandom.h"
#include "tactical/CombatSituation.h"
#include "object/GameFeature.h"
#include "object/GameObjectWiring.h"

namespace {

// Sets two indexed queries against plain loops that answer the same kind of question. The
// detection benchmark keeps moving spheres in two grids and looks up scanners for each volume; the
// combat benchmark builds a real two-team battle and updates one situation per craft. Both keep
// their indexed and brute-force times in separate sums, and both consume their results so the work
// cannot be optimised away.
constexpr int kVolumes = 5000;
constexpr int kScanners = 1000;
// Half the box's width: coordinates run from -20,000 to 20,000.
constexpr float kBox = 20000.0f;

// The grids hold a raw pointer to each walker as the entry's owner, so the vectors are sized up
// front and must not grow afterwards.
struct Walker {
    Vector3 p, v;
    float r = 0.0f;
    ScannerGridEntry* block = nullptr;
};

void Walk(Walker& w, float dt) {
    w.p = w.p + w.v * dt;
    // A walker that crosses a wall is put back on it. Its velocity is kept, so it stays pressed
    // against that wall on later steps.
    for (float* c : {&w.p.x, &w.p.y, &w.p.z})
        if (*c < -kBox || *c > kBox) *c = *c < 0 ? -kBox : kBox;
}

void BM_DetectionCycle(benchmark::State& state) {
    // A fixed seed repeats the same layout from run to run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> at(-kBox, kBox), vel(-300.0f, 300.0f), range(500.0f, 3000.0f);
    std::vector<Walker> volumes(kVolumes), scanners(kScanners);
    ScannerGrid objects(96.0f, 4, 128), scans(300.0f, 4, 128);
    for (Walker& w : volumes) {
        // Scaling y by 0.05 keeps the volumes in a flat layer of 1,000 units either side of zero.
        // The assignment replaces the whole struct, block included, so the insertion has to follow
        // it.
        w = Walker{Vector3(at(rng), at(rng) * 0.05f, at(rng)), Vector3(vel(rng), 0.0f, vel(rng)), 30.0f};
        w.block = objects.Insert(&w, w.p, w.r);
    }
    for (Walker& s : scanners) {
        s = Walker{Vector3(at(rng), at(rng) * 0.05f, at(rng)), Vector3(vel(rng), 0.0f, vel(rng)), range(rng)};
        s.block = scans.Insert(&s, s.p, s.r);
    }
    double a = 0, b = 0;
    int64_t seenGrid = 0, seenBrute = 0;
    for (auto _ : state) {
        a += TimeNs([&] {
            for (Walker& w : volumes) {
                Walk(w, 0.1f);
                objects.Move(w.block, w.p, -1.0f);
            }
            for (Walker& s : scanners) {
                Walk(s, 0.1f);
                scans.Move(s.block, s.p, s.r);
            }
            // Matches are chained through resultLink in the entries themselves, so each chain is
            // used up before the next query.
            for (const Walker& w : volumes)
                for (ScannerGridEntry* e = scans.FindAt(w.p, w.r); e; e = e->resultLink) {
                    const Walker& s = *static_cast<const Walker*>(e->owner);
                    // Two spheres touch when their centres are no further apart than the sum of
                    // the radii: a range of 1,000 and a volume of 30 reach 1,030. Comparing
                    // squares avoids a square root.
                    const float reach = s.r + w.r;
                    if ((w.p - s.p).LengthSquared() <= double(reach) * reach) ++seenGrid;
                }
        });
        b += TimeNs([&] {
            // Moves the same walkers a second step without telling the grids, so the two counts
            // need not agree. The next grid pass moves each entry again before it queries.
            for (Walker& w : volumes) Walk(w, 0.1f);
            for (Walker& s : scanners) Walk(s, 0.1f);
            // 5,000 volumes times 1,000 scanners make five million tests a cycle.
            for (const Walker& w : volumes)
                for (const Walker& s : scanners) {
                    const float reach = s.r + w.r;
                    if ((w.p - s.p).LengthSquared() <= double(reach) * reach) ++seenBrute;
                }
        });
    }
    benchmark::DoNotOptimize(seenGrid + seenBrute);
    RatioCounters(state, double(state.iterations()) * kVolumes, "grid", a, "brute", b);
}
BENCHMARK(BM_DetectionCycle)->Unit(benchmark::kMillisecond);

constexpr int kCrafts = 400;

void BM_CombatUpdate(benchmark::State& state) {
    InstallTeamHooks();
    GameFeaturesGameOpenPreLoad();
    CreateTeams();
    for (int32_t t = 0; t < kTeamTableSize; ++t) GetTeam(t)->RecomputeMasks();
    Terramap& map = GetTerramap();
    // The map reaches 10,000 units each way, well beyond the crafts' 2,500 plus the 1,500 radius.
    map.Set(-10000, -10000, -10000, 10000, 10000, 10000);
    map.playMinX = map.playMinY = map.playMinZ = -10000.0f;
    map.playMaxX = map.playMaxY = map.playMaxZ = 10000.0f;
    delete g_syncRandom;
    g_syncRandom = new SRandom(11, false);
    GameClockReset(10.0f);
    CraftClass prototype;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> at(-2500.0f, 2500.0f);
    std::vector<Craft*> crafts;
    std::vector<CombatSituation> situations(kCrafts);
    for (int i = 0; i < kCrafts; ++i) {
        Craft* c = static_cast<Craft*>(prototype.NewObject(false));
        c->Build();
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, Vector3(at(rng), at(rng) * 0.1f, at(rng)));
        c->InitTransform(t);
        // Alternates teams 1 and 2, giving 200 crafts each.
        c->InitTeam(1 + i % 2);
        c->isVisible = 0x1ff;
        crafts.push_back(c);
        situations[static_cast<size_t>(i)].owner = c;
    }
    constexpr float kRadius = 1500.0f;
    double a = 0, b = 0;
    EntityHandle sink = 0;
    for (auto _ : state) {
        // Game time advances outside both timed sections.
        GameClockAdvance(2.0f);
        a += TimeNs([&] {
            for (CombatSituation& s : situations) s.Update(kRadius);
        });
        b += TimeNs([&] {
            for (Craft* me : crafts) {
                const Vector3 p = me->GetTransformPosition();
                // Starts above any squared distance in reach (at most 2,250,000), so the first
                // hostile craft in range is accepted. The strict comparison below keeps the
                // earlier craft on a tie.
                float best = 1e30f;
                for (Craft* u : crafts) {
                    if (u == me || !me->IsHostileTo(*u)) continue;
                    const double d2 = (u->GetTransformPosition() - p).LengthSquared();
                    if (d2 > double(kRadius) * kRadius) continue;
                    if (d2 < best) {
                        best = float(d2);
                        sink = u->GetHandle();
                    }
                }
            }
        });
    }
    benchmark::DoNotOptimize(sink);
    RatioCounters(state, double(state.iterations()) * kCrafts, "combat", a, "brute", b);
    // The crafts go before the features and teams they were set up with.
    GameObject::DeleteAllObjects();
    GameFeaturesGameClose();
    DestroyTeams();
    delete g_syncRandom;
    g_syncRandom = nullptr;
}
BENCHMARK(BM_CombatUpdate)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv, nullptr, 24); }
