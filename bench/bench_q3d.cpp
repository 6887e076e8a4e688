// Reading a generated model of about 2 MB in memory mode, in MB/s, against
// copying the same bytes, as a ratio in one run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "../tools/Q3DComposer.h"
#include "BenchRatio.h"

namespace {

void Quiet(const char*, int, const char*) {}

// A ship-like model: a finely split hull in three face groups, lights and
// a handful of parts, composed as the content tool composes its models.
const std::vector<uint8_t>& ModelBytes() {
    static const std::vector<uint8_t> bytes = [] {
        Quarn3D_Scene().errorHook = &Quiet;
        Quarn3D_Scene().warningHook = &Quiet;
        q3dcompose::Model model;
        auto* team =
            model.AddMaterial({"team_hull", 2, {0.2f, 0.2f, 0.2f}, {0.8f, 0.8f, 0.8f}, {1, 1, 1}, 24, 0});
        auto* hull = model.AddMaterial({"hull", 1, {0.1f, 0.1f, 0.1f}, {0.6f, 0.6f, 0.6f}, {0, 0, 0}, 10, 0});
        const int root = model.AddGroup("bench_ship", -1);
        const int geometry = model.AddGroup("geometry", root);
        q3dcompose::MeshBuilder b(model.AddMesh("hull_lod0", geometry), 2);
        b.Box(0, Vector3(-10, -5, -40), Vector3(10, 5, 40), 32);
        b.Box(1, Vector3(-2, 5, -10), Vector3(2, 9, 10), 6);
        b.Finish({team, hull});
        const int lights = model.AddGroup("lights", root);
        model.AddLight("light_point", lights, true, {1, 1, 1}, 20, 5, Matrix34Identity);
        for (int i = 0; i < 16; ++i)
            model.AddGroup("part" + std::to_string(i), root, Vector3(float(i), 0, 0));
        Quarn3D_MemoryStream s;
        model.Write(s, model.ChildrenFirst());
        return s.Bytes();
    }();
    return bytes;
}

void BM_ReadModelInMemory(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = ModelBytes();
    std::vector<uint8_t> copy(bytes.size());
    double readNs = 0, copyNs = 0;
    int64_t n = 0;
    for (auto _ : state) {
        readNs += TimeNs([&] {
            Quarn3D_Database* db = Quarn3D_ReadModelMemory(bytes.data(), bytes.size(), 1.0f, "bench");
            if (!db) state.SkipWithError("model refused");
            delete db;
        });
        copyNs += TimeNs([&] {
            std::memcpy(copy.data(), bytes.data(), bytes.size());
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
        });
        ++n;
    }
    const double mb = double(bytes.size()) / 1e6;
    state.counters["model_MB"] = mb;
    state.counters["read_MBps"] = readNs > 0 ? mb * double(n) / (readNs * 1e-9) : 0;
    state.counters["copy_MBps"] = copyNs > 0 ? mb * double(n) / (copyNs * 1e-9) : 0;
    RatioCounters(state, double(n), "read", readNs, "copy", copyNs);
}
BENCHMARK(BM_ReadModelInMemory)->Unit(benchmark::kMillisecond);

// A model of 16,000 parts under one root: the tree links in one pass over
// the nodes, so the time per node stays flat as files grow.
void BM_ReadWideModel(benchmark::State& state) {
    static const std::vector<uint8_t> bytes = [] {
        Quarn3D_Scene().errorHook = &Quiet;
        Quarn3D_Scene().warningHook = &Quiet;
        q3dcompose::Model model;
        const int root = model.AddGroup("bench_station", -1);
        for (int i = 0; i < 16000; ++i)
            model.AddGroup("part" + std::to_string(i), root, Vector3(float(i), 0, 0));
        Quarn3D_MemoryStream s;
        model.Write(s, model.ChildrenFirst());
        return s.Bytes();
    }();
    for (auto _ : state) {
        Quarn3D_Database* db = Quarn3D_ReadModelMemory(bytes.data(), bytes.size(), 1.0f, "bench");
        if (!db) state.SkipWithError("model refused");
        delete db;
    }
    state.counters["ns_per_node"] = benchmark::Counter(
        16001.0 * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadWideModel)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv, nullptr, 24); }
