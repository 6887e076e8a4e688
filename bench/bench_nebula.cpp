// Nebulas. The world pass that applies them: 500 crafts among 20 nebulas of
// about 60 blobs each, with the blob tree ("g_bUseBSP" 1) and without it
// (0), against a bare loop of the same point-in-sphere tests (every craft
// against every blob of every nebula: "pass_over_bare"). Generating a
// nebula along a 100-point path and a random (5000, 1000, 5000) one, their
// particles included, against a bare walk of the same lattices testing each
// point against each blob ("generate_over_bare").
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "BenchCraftWorld.h"
#include "BenchRatio.h"
#include "net/AiPath.h"
#include "object/Craft.h"
#include "object/GameObjectClass.h"
#include "terrain/Nebula.h"
#include "terrain/TerrainWiring.h"

namespace {

constexpr int kCrafts = 500;
constexpr int kNebulas = 20;
constexpr const char* kDefaultCraft = "classLabel = \"craft\"\nhasEngines = 1\nhasHull = 1\n";

// A nebula of the class file at the point, its blobs made (and its
// particles when asked).
Nebula* MakeNebula(const char* file, const Vector3& at, bool particles) {
    GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(file);
    if (!c) return nullptr;
    Matrix34 t = Matrix34Identity;
    t.SetRow(3, at);
    Nebula* n = AsNebula(c->BuildObject(t, 0, 0, nullptr, false, 0, 0.0f, 2, -1));
    if (n) n->GenerateAll(particles);
    return n;
}

// About 60 blobs of 300 in a (1100, 300, 1100) box, sensors out inside (so
// the pass applies it); a large cloud with particles; the class a path's
// nebula takes (the path's default type).
const std::vector<std::pair<std::string, std::string>> kClasses = {
    {"odf/other/benchveil.odf",
     "classLabel = \"nebula_obj\"\ndisableSensors = 1\nBlobSize = 600\nDefaultSize = 1100 300 1100\n"},
    {"odf/other/benchcloud.odf",
     "classLabel = \"nebula_obj\"\ndisableSensors = 1\nBlobSize = 600\nDefaultSize = 5000 1000 5000\n"
     "BlobDensity = 0.3\nSpriteSize = 300\nSpriteDensity = 1.1\n"},
    {"odf/other/mnebula6.odf", "classLabel = \"nebula_obj\"\ndisableSensors = 1\n"},
};

// Every craft against every blob of every nebula, as the pass would test
// them without a tree or a volume radius.
int BarePass(const std::vector<Craft*>& crafts, const std::vector<Nebula*>& nebulas) {
    int inside = 0;
    for (const Craft* c : crafts) {
        const Vector3 p = c->GetTransformPosition();
        for (const Nebula* n : nebulas) {
            const Vector3 local = p - n->GetTransformPosition();
            for (const NebulaBlob& b : n->GetBlobs())
                if (Vector3DistanceSquared(local, b.centre) < double(b.radius) * b.radius) {
                    ++inside;
                    break;
                }
        }
    }
    return inside;
}

void BM_NebulaPass(benchmark::State& state) {
    InstallTerrainHooks();
    BenchCraftWorld world(kDefaultCraft, kClasses);
    std::vector<Craft*> crafts = world.Crafts(kCrafts, 0, 400.0f);
    std::vector<Nebula*> nebulas;
    for (int i = 0; i < kNebulas; ++i)
        if (Nebula* n = MakeNebula(
                "benchveil.odf",
                Vector3(1000.0f + float(i % 5) * 2200.0f, 0.0f, 1000.0f + float(i / 5) * 2000.0f), false))
            nebulas.push_back(n);
    size_t blobs = 0;
    for (const Nebula* n : nebulas) blobs += n->GetBlobs().size();
    const int savedBSP = g_bUseBSP;
    g_bUseBSP = int(state.range(0));
    double pass = 0, bare = 0;
    int inside = 0;
    for (auto _ : state) {
        pass += TimeNs([&] { NebulaPass(0.1f); });
        bare += TimeNs([&] { inside = BarePass(crafts, nebulas); });
        benchmark::DoNotOptimize(inside);
    }
    g_bUseBSP = savedBSP;
    int passInside = 0;
    for (const Craft* c : crafts) passInside += c->m_inNebula ? 1 : 0;
    const double n = double(state.iterations());
    RatioCounters(state, n, "pass", pass, "bare", bare);
    state.counters["blobs_per_nebula"] = nebulas.empty() ? 0.0 : double(blobs) / double(nebulas.size());
    state.counters["crafts_inside"] = passInside;
    state.counters["bare_pairs_inside"] = inside;  // a craft in two nebulas counts twice
}
BENCHMARK(BM_NebulaPass)->Arg(1)->Arg(0)->ArgName("bsp")->Unit(benchmark::kMicrosecond);

// The lattice the particle step walks, every point tested against every
// blob with the plain sphere test: what making the particles must do.
int BareLattice(const Nebula& n) {
    const NebulaParams& p = n.GetParams();
    const float grow = (p.blobChaos + p.sizeVariance + p.blobSize) * 0.5f;
    const Vector3 E = p.defaultSize + Vector3(grow, grow, grow);
    const float h = p.spriteSize / p.spriteDensity;
    const int nx = int(2.0 * E.x / h), ny = int(2.0 * E.y / h), nz = int(2.0 * E.z / h);
    int inside = 0;
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j)
            for (int k = 0; k < nz; ++k) {
                const Vector3 q(-E.x + float(i) * h, -E.y + float(j) * h, -E.z + float(k) * h);
                for (const NebulaBlob& b : n.GetBlobs())
                    if (Vector3DistanceSquared(q, b.centre) < double(b.radius) * b.radius) {
                        ++inside;
                        break;
                    }
            }
    return inside;
}

void BM_NebulaGenerate(benchmark::State& state) {
    InstallTerrainHooks();
    // The path is the world's: its close frees the paths left after the
    // objects, the nebula that follows it among them.
    AiPath* path = nullptr;
    BenchCraftWorld world(kDefaultCraft, kClasses);
    const bool alongPath = state.range(0) == 1;
    // A winding path of 100 points, 250 apart.
    if (alongPath) {
        path = new AiPath();
        for (int i = 0; i < 100; ++i)
            path->AppendPoint(Vector3(float(i) * 250.0f, 0.0f, (i / 10) % 2 ? 500.0f : 0.0f));
    }
    Nebula* n = alongPath ? nullptr : MakeNebula("benchcloud.odf", Vector3Zero, false);
    if (alongPath) {
        NebulaParams params;
        params.blobSize = 600.0f;
        params.spriteSize = 300.0f;
        n = CreateNebulaAlongPath(path, params);
    }
    if (!n) {
        state.SkipWithError("no nebula");
        return;
    }
    double generate = 0, bare = 0;
    int inside = 0;
    for (auto _ : state) {
        generate += TimeNs([&] { n->GenerateAll(true); });
        bare += TimeNs([&] { inside = BareLattice(*n); });
        benchmark::DoNotOptimize(inside);
    }
    const double iterations = double(state.iterations());
    RatioCounters(state, iterations, "generate", generate, "bare", bare);
    state.counters["blobs"] = double(n->GetBlobs().size());
    state.counters["particles"] = double(n->GetParticles().size());
}
BENCHMARK(BM_NebulaGenerate)->Arg(1)->Arg(0)->ArgName("path")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
