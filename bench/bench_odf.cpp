// Opening object definition files: 500 generated files of 40 keys, read from
// loose files through the item cache and from the packed "db.pak".
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/LFileSystem.h"
#include "services/OdfId.h"
#include "services/ParameterDB.h"
#include "services/ParameterPack.h"

namespace {

// Measures opening a ParameterDB by name and reading one float from it, over a generated set of
// files. Tree writes the files to a temporary directory, makes that the working directory and
// installs a file system for it. Each benchmark then sets the pack flags and runs the same loop,
// so a Tree must stay alive throughout.
constexpr int kFiles = 500;
constexpr int kKeys = 40;

struct Tree {
    std::filesystem::path root;
    std::unique_ptr<LFileSystem> fs;
    char previous[4096] = {};

    Tree() {
        char pattern[] = "/tmp/palisade_bench_odf_XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        root = pattern;
        std::filesystem::create_directories(root / "odf" / "ships");
        for (int f = 0; f < kFiles; ++f) {
            std::ofstream out(root / "odf" / "ships" / ("ship" + std::to_string(f) + ".odf"),
                              std::ios::binary);
            // Every file except ship0 includes ship0, which therefore never includes itself.
            if (f > 0) out << "#include \"ship0.odf\"\n";
            // File 3 gets "key39 = 40.5", from 3 * 0.5 + 39.
            for (int k = 0; k < kKeys; ++k) out << "key" << k << " = " << (f * 0.5 + k) << "\n";
        }
        if (!getcwd(previous, sizeof(previous)) || chdir(root.c_str()) != 0) std::abort();
        fs = std::make_unique<LFileSystem>("");
        g_pDataFileSystem = fs.get();
        ItemCacheRebuild();
    }
    ~Tree() {
        // The caches and the global pointer are cleared before the file system is freed, and the
        // old directory is restored before the tree is removed. The error code keeps remove_all
        // from throwing inside a destructor.
        ParameterPackRelease();
        ItemCacheClear();
        g_pDataFileSystem = nullptr;
        fs.reset();
        if (chdir(previous) != 0) std::perror("chdir");
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

void OpenAll(benchmark::State& state) {
    float sum = 0;
    for (auto _ : state) {
        for (int f = 0; f < kFiles; ++f) {
            const std::string name = "ship" + std::to_string(f) + ".odf";
            ParameterDB db(name.c_str());
            float v = 0;
            // The last key written; it must follow kKeys if that changes.
            db.GetFloat("key39", v);
            sum += v;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["opens/s"] =
        benchmark::Counter(double(state.iterations()) * kFiles, benchmark::Counter::kIsRate);
}

void BM_OpenLooseFiles(benchmark::State& state) {
    Tree tree;
    // Set explicitly because the pack benchmark leaves the flag at 1.
    g_bUsePackFile = 0;
    OpenAll(state);
}
BENCHMARK(BM_OpenLooseFiles)->Unit(benchmark::kMillisecond);

void BM_OpenFromPack(benchmark::State& state) {
    Tree tree;
    g_bUsePackFile = 1;
    g_bGeneratePackFile = 1;
    BuildParameterPackFile();
    // Generation is on only while the pack is built, so the timed opens run with it off.
    g_bGeneratePackFile = 0;
    if (!ParameterPackIsLoaded()) {
        state.SkipWithError("no pack");
        return;
    }
    OpenAll(state);
}
BENCHMARK(BM_OpenFromPack)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
