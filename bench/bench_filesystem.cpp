// File system: a full scan of a generated 50,000-file tree and lookups by
// name and by path. Baselines in the same run: a bare directory walk of the
// same tree, and std::unordered_map lookups of the same names and paths,
// lower-cased per lookup.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "BenchRatio.h"
#include "core/LFileSystem.h"
#include "platform/PlatFiles.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTopFolders = 50;
constexpr int kSubFolders = 10;
constexpr int kFilesPerFolder = 100;  // 50 x 10 x 100 = 50,000 files

struct Tree {
    fs::path root;
    std::vector<std::string> names;  // bare names, as written
    std::vector<std::string> paths;  // "root\\Txx\\Syy\\name", mixed separators and case

    Tree() {
        char pattern[] = "/tmp/palisade_bench_fs_XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        root = fs::path(pattern) / "Data";
        for (int t = 0; t < kTopFolders; ++t) {
            for (int s = 0; s < kSubFolders; ++s) {
                char folder[64];
                std::snprintf(folder, sizeof(folder), "Top%02d/Sub%02d", t, s);
                fs::create_directories(root / folder);
                for (int f = 0; f < kFilesPerFolder; ++f) {
                    char name[64];
                    std::snprintf(name, sizeof(name), "Unit_%02d_%02d_%03d.odf", t, s, f);
                    std::ofstream(root / folder / name) << "x";
                    names.push_back(name);
                    char path[160];
                    std::snprintf(path, sizeof(path),
                                  (f & 1) ? "data\\TOP%02d\\sub%02d\\%s" : "Data/top%02d/Sub%02d/%s", t, s,
                                  name);
                    paths.push_back(path);
                }
            }
        }
        // Visit lookups in a scattered order, not folder by folder.
        for (size_t i = 0; i < names.size(); ++i) {
            const size_t j = (i * 7919) % names.size();
            std::swap(names[i], names[j]);
            std::swap(paths[i], paths[j]);
        }
    }
    ~Tree() {
        std::error_code ec;
        fs::remove_all(root.parent_path(), ec);
    }
};

Tree& GetTree() {
    static Tree tree;
    return tree;
}

size_t WalkCount(const std::string& folder) {
    plat::DirectoryWalk walk;
    size_t count = 0;
    std::vector<std::string> subs;
    if (walk.Begin(folder.c_str(), "*.*")) {
        plat::FindData data;
        while (walk.Next(data)) {
            if (data.isDirectory)
                subs.push_back(folder + "/" + data.name);
            else
                ++count;
        }
    }
    walk.Close();
    for (const std::string& s : subs) count += WalkCount(s);
    return count;
}

void BM_ScanTree(benchmark::State& state) {
    Tree& tree = GetTree();
    for (auto _ : state) {
        LFileSystem fsys(tree.root.c_str());
        benchmark::DoNotOptimize(fsys.GetRoot());
    }
    state.counters["files"] = static_cast<double>(tree.names.size());
}
BENCHMARK(BM_ScanTree)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ScanBaselineWalk(benchmark::State& state) {
    Tree& tree = GetTree();
    for (auto _ : state) benchmark::DoNotOptimize(WalkCount(tree.root.string()));
}
BENCHMARK(BM_ScanBaselineWalk)->Unit(benchmark::kMillisecond)->Iterations(5);

// Lookups cycle over the first state.range(0) names of the scattered list:
// all 50,000 (each lookup misses the caches: entries, names and buckets
// spread over megabytes) or 500 (the working set stays in the caches, so the
// lookup's own work shows).
size_t Distinct(const benchmark::State& state, size_t all) {
    return std::min(all, static_cast<size_t>(state.range(0)));
}

void BM_FindFileByName(benchmark::State& state) {
    Tree& tree = GetTree();
    static LFileSystem fsys(tree.root.c_str());
    const size_t n = Distinct(state, tree.names.size());
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fsys.FindFile(tree.names[i].c_str()));
        if (++i == n) i = 0;
    }
}
BENCHMARK(BM_FindFileByName)->ArgName("names")->Arg(50000)->Arg(500);

void BM_FindFileByPath(benchmark::State& state) {
    Tree& tree = GetTree();
    static LFileSystem fsys(tree.root.c_str());
    const size_t n = Distinct(state, tree.paths.size());
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fsys.FindFileByPath(tree.paths[i].c_str()));
        if (++i == n) i = 0;
    }
}
BENCHMARK(BM_FindFileByPath)->ArgName("names")->Arg(50000)->Arg(500);

void BM_LookupBaselineUnorderedMap(benchmark::State& state) {
    Tree& tree = GetTree();
    std::unordered_map<std::string, int> map;
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    for (size_t k = 0; k < tree.names.size(); ++k) map.emplace(lower(tree.names[k]), static_cast<int>(k));
    const size_t n = Distinct(state, tree.names.size());
    size_t i = 0;
    for (auto _ : state) {
        // The lower-casing is part of a case-insensitive lookup.
        benchmark::DoNotOptimize(map.find(lower(tree.names[i])));
        if (++i == n) i = 0;
    }
}
BENCHMARK(BM_LookupBaselineUnorderedMap)->ArgName("names")->Arg(50000)->Arg(500);

// The same for whole paths: the map is keyed by the lower-cased path with
// '\\' separators, as the path lookup takes it.
void BM_LookupBaselineUnorderedMapPath(benchmark::State& state) {
    Tree& tree = GetTree();
    std::unordered_map<std::string, int> map;
    auto key = [](std::string s) {
        for (char& c : s)
            c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    for (size_t k = 0; k < tree.paths.size(); ++k) map.emplace(key(tree.paths[k]), static_cast<int>(k));
    const size_t n = Distinct(state, tree.paths.size());
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(key(tree.paths[i])));
        if (++i == n) i = 0;
    }
}
BENCHMARK(BM_LookupBaselineUnorderedMapPath)->ArgName("names")->Arg(50000)->Arg(500);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRatioPairs(
        argc, argv,
        {{"BM_FindFileByName/names:50000", "BM_LookupBaselineUnorderedMap/names:50000"},
         {"BM_FindFileByPath/names:50000", "BM_LookupBaselineUnorderedMapPath/names:50000"},
         {"BM_FindFileByName/names:500", "BM_LookupBaselineUnorderedMap/names:500"},
         {"BM_FindFileByPath/names:500", "BM_LookupBaselineUnorderedMapPath/names:500"},
         {"BM_ScanTree/iterations:5", "BM_ScanBaselineWalk/iterations:5"}},
        30);
}
