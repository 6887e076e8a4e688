// The data checksums a joiner sends its host: ChecksumFolderTree over the
// starter "q3d" and "odf" folders of the build's data (the folder walk, the
// sorting of lower-cased names and each file read in 16384-byte blocks),
// against a bare CRC-32 of the same files read in 16384-byte blocks from a
// list made beforehand: "tree_over_crc", goal at most 1.5.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "services/Crc32.h"

namespace {

namespace fs = std::filesystem;

// Every ".q3d" below q3d (its chunks folder itself left out) and every
// ".odf" below odf, as the tree walk takes them.
std::vector<std::string> ListFiles() {
    std::vector<std::string> files;
    for (const auto& [folder, extension] : {std::pair<const char*, const char*>{"q3d", ".q3d"},
                                            std::pair<const char*, const char*>{"odf", ".odf"}}) {
        if (!fs::exists(folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file() || entry.path().extension() != extension) continue;
            if (entry.path().parent_path() == fs::path("q3d/chunks")) continue;
            files.push_back(entry.path().string());
        }
    }
    return files;
}

void BM_FolderChecksum(benchmark::State& state) {
    const fs::path previous = fs::current_path();
    fs::current_path(PALISADE_BINARY_DIR "/data");
    const std::vector<std::string> files = ListFiles();
    std::vector<char> block(Crc32::kFileBlock);
    double a = 0, b = 0;
    for (auto _ : state) {
        a += TimeNs([&] {
            benchmark::DoNotOptimize(ChecksumFolderTree("q3d", "q3d") ^ ChecksumFolderTree("odf", "odf"));
        });
        b += TimeNs([&] {
            Crc32 crc;
            for (const std::string& path : files) {
                std::FILE* f = std::fopen(path.c_str(), "rb");
                if (!f) continue;
                for (size_t got; (got = std::fread(block.data(), 1, block.size(), f)) > 0;)
                    crc.AddBytes(block.data(), int64_t(got));
                std::fclose(f);
            }
            benchmark::DoNotOptimize(crc.Get());
        });
    }
    state.counters["files"] = double(files.size());
    RatioCounters(state, double(state.iterations()), "tree", a, "crc", b);
    fs::current_path(previous);
}
BENCHMARK(BM_FolderChecksum)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
