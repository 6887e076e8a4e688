// Hull chunks: a three-level fragmentation read on the chunk worker against
// the main thread's wait for it, and one Update plus RenderAll of 1,500
// flying chunks against a bare loop that moves 1,500 matrices the same way.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "core/LFileSystem.h"
#include "scene/Quarn3D_ChunkDatabase.h"
#include "scene/Quarn3D_ChunkManager.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_HullDamage.h"
#include "scene/Quarn3D_Mesh.h"
#include "scene/Quarn3D_Node.h"
#include "scene/Quarn3D_SceneLink.h"
#include "scene/Quarn3D_WingedEdgeMesh.h"
#include "services/SRandom.h"

namespace {

// Measures how long hull fragmentation keeps its caller waiting, and what flying chunks cost per
// frame. ChunkData writes a scratch folder, builds a box model and generates its chunks on first
// use, so neither timed loop pays for that. The first benchmark splits a hull, then one of its
// pieces, and so on, timing the waits inside the whole. The second steps a full manager beside a
// plain matrix loop. PointTriangle, the distance hook installed for the setup, measures only to
// the corner o and leaves both float outputs unwritten.
float PointTriangle(const Vector3& p, const Vector3& o, const Vector3&, const Vector3&, float*, float*) {
    return float(Vector3DistanceSquared(p, o));
}

// A scratch data folder below the working directory with a box ship whose
// chunks are generated once: two crater levels and the last level.
struct ChunkData {
    std::filesystem::path root = std::filesystem::current_path() / "bench_chunks_data";
    // Read before the constructor body changes the working directory, so the destructor can return
    // to it.
    std::filesystem::path previous = std::filesystem::current_path();
    std::unique_ptr<LFileSystem> fs;
    Quarn3D_SimpleMesh spikes;
    Quarn3D_Database* model = nullptr;

    ChunkData() {
        Quarn3D_SetTriangleDistanceHooks({&PointTriangle, nullptr});
        Quarn3D_CreateNameTable();
        // Clears what an interrupted run may have left, so generation starts from an empty folder.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "odf" / "chunkgen");
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the file system below is made.
        std::ofstream(root / "odf" / "chunkgen" / "benchship_root.odf")
            << "seed = 9\nnumExplosions = 3\noffset0 = 0.5, 0.5, 0.5\nsize0 = 0.4\nnumChunks0 = 8\n"
               "offset1 = -0.5, -0.5, 0.5\nsize1 = 0.4\nnumChunks1 = 8\nnumChunks2 = 10\n";
        std::filesystem::current_path(root);
        fs = std::make_unique<LFileSystem>("");
        g_pDataFileSystem = fs.get();
        Quarn3D_BuildBoxMesh(spikes, Vector3(0, 0, 0), Vector3(1, 1, 1), nullptr);
        spikes.boundingSphere.radius = 1.0f;
        // The template is passed by address; as a member, spikes outlives the shutdown call in the
        // destructor body.
        Quarn3D_InitHullDamageWithTemplate(&spikes);
        model = new Quarn3D_Database("benchship", 1.0f);
        model->AddRef();
        auto* node = new Quarn3D_Node(model, nullptr, "root");
        model->SetRootNode(node);
        auto* hull = new Quarn3D_Mesh(model, node, "hull");
        Quarn3D_BuildBoxMesh(*hull, Vector3(0, 0, 0), Vector3(20, 20, 20), nullptr);
        // Generation is switched on for this one call, whose returned database is dropped at once;
        // the benchmarks later open the same name with it off.
        g_bGenerateChunks = 1;
        delete Quarn3D_CreateChunkDatabase("benchship_root", node);
        g_bGenerateChunks = 0;
    }
    ~ChunkData() {
        model->Release();
        Quarn3D_ShutdownHullDamage();
        // Cleared before the reset, so the global never points at a freed file system.
        g_pDataFileSystem = nullptr;
        fs.reset();
        // Leave the folder before deleting it.
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(root);
    }
    static ChunkData& Get() {
        static ChunkData data;
        return data;
    }
};

void BM_ThreeLevelFragmentationAndTheWait(benchmark::State& state) {
    ChunkData& data = ChunkData::Get();
    double totalNs = 0, waitNs = 0, n = 0;
    for (auto _ : state) {
        totalNs += TimeNs([&] {
            std::unique_ptr<Quarn3D_ChunkDatabase_Imp> parent(
                Quarn3D_CreateChunkDatabase("benchship_root", data.model->GetRootNode()));
            std::vector<std::unique_ptr<Quarn3D_ChunkSet>> sets;
            std::vector<std::unique_ptr<Quarn3D_ChunkDatabase_Imp>> owned;
            Quarn3D_ChunkDatabase_Imp* current = parent.get();
            // Stops before three levels if no chunk of the last set can split further.
            for (int level = 0; level < 3 && current; ++level) {
                sets.push_back(std::make_unique<Quarn3D_ChunkSet>());
                current->RequestFragmentation(sets.back().get());
                // This time is also part of totalNs, so the ratio is a share: 2 ms of waiting in
                // 10 ms gives 0.2.
                waitNs += TimeNs([&] { current->WaitForFragmentation(); });
                Quarn3D_ChunkDatabase_Imp* next = nullptr;
                for (Quarn3D_ChunkDatabase_Imp*& c : sets.back()->chunks)
                    if (c->splitFurther && !next) {
                        // The first chunk that can split becomes the next level's source. It moves
                        // to owned and its slot is nulled, so DestroyChunks cannot free it a
                        // second time.
                        next = c;
                        owned.emplace_back(c);
                        c = nullptr;
                    }
                auto& chunks = sets.back()->chunks;
                // Drops the emptied slot, leaving the set with only the chunks it still owns.
                chunks.erase(std::remove(chunks.begin(), chunks.end(), nullptr), chunks.end());
                current = next;
            }
            for (auto& s : sets) s->DestroyChunks();
        });
        n += 1;
    }
    RatioCounters(state, n, "wait", waitNs, "fragmentation", totalNs);
}
BENCHMARK(BM_ThreeLevelFragmentationAndTheWait)->Unit(benchmark::kMillisecond);

constexpr int kChunks = 1500;

void BM_UpdateAndRenderAllAgainstMovingMatrices(benchmark::State& state) {
    ChunkData& data = ChunkData::Get();
    // Tied to kChunks, so the limit and the number spawned change together.
    max_chunks = kChunks;
    Quarn3D_ChunkManager manager;
    SRandom random(3, false);
    for (int i = 0; i < kChunks; ++i) {
        Quarn3D_ChunkDatabase_Imp* d =
            Quarn3D_CreateChunkDatabase("benchship_root", data.model->GetRootNode());
        Quarn3D_SpawnDebrisChunk(Vector3(), d, Matrix34Identity, Vector3(), random.RandUnitVector() * 10.0f,
                                 random.RandUnitVector(), 1e9f, manager, nullptr);
    }
    // Spin and place are kept apart: each pass turns one and shifts the other, and the product
    // goes to a separate matrix so neither is overwritten.
    std::vector<Matrix34> spins(kChunks, Matrix34Identity), places(kChunks, Matrix34Identity);
    std::vector<Vector3> velocities(kChunks), turns(kChunks);
    for (int i = 0; i < kChunks; ++i) {
        velocities[size_t(i)] = random.RandUnitVector() * 10.0f;
        turns[size_t(i)] = random.RandUnitVector();
    }
    double chunksNs = 0, loopNs = 0, n = 0;
    const float dt = 0.033f;
    for (auto _ : state) {
        chunksNs += TimeNs([&] {
            manager.Update(dt);
            manager.RenderAll();
        });
        loopNs += TimeNs([&] {
            for (size_t i = 0; i < size_t(kChunks); ++i) {
                Matrix34PreRotateEulerScaled(spins[i], spins[i], turns[i], dt);
                // Row 3 holds the translation; at speed 10 a pass moves it 10 * 0.033 = 0.33
                // units, and positions carry over between passes.
                Vector3 p = places[i].GetRow(3) + velocities[i] * dt;
                places[i].SetRow(3, p);
                Matrix34 world;
                Matrix34::Multiply(world, spins[i], places[i]);
                benchmark::DoNotOptimize(world);
            }
        });
        n += 1;
    }
    benchmark::DoNotOptimize(places.data());
    RatioCounters(state, n, "chunks", chunksNs, "matrices", loopNs);
    manager.ClearAll();
}
BENCHMARK(BM_UpdateAndRenderAllAgainstMovingMatrices)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv, nullptr, 48); }
