// Typed databases: loading a generated 10,000-row CSV table (the sound
// table's record shape) and lookups by name. Baselines in the same run: the
// same file parsed by a bare comma split into a std::unordered_map, and a
// std::unordered_map lookup of the same names lower-cased.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "BenchRatio.h"
#include "core/LDataClass.h"
#include "core/LDataTypes.h"
#include "core/LDatabase.h"
#include "core/LDefHeader.h"
#include "core/LFileSystem.h"
#include "core/LHandParser.h"
#include "core/LSymbolTable.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRows = 10000;

// What all four benchmarks share: the names, the CSV both as a file and as text in memory, and the
// data class the rows are read into. The database loads the file and the split baseline parses
// csvText, which holds the same characters.
struct Fixture {
    fs::path root;
    std::vector<std::string> names;
    std::string csvText;
    std::unique_ptr<LFileSystem> fileSystem;
    const LDataClass* cls = nullptr;

    Fixture() {
        char pattern[] = "/tmp/palisade_bench_db_XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        root = pattern;
        // The member order here is the column order of the CSV rows below, after the leading name
        // column. A member added or moved needs the same change in the row writer.
        std::ofstream(root / "BenchDefs.h")
            << "ENUM eBenchVolume { kBenchVolume_None, kBenchVolume_Effects };\n"
               "DATACLASS(BenchSound)\n char* fileName;\n float volume;\n"
               " bool looping;\n int32 maxInstances;\n float minDistance;\n"
               " float maxDistance;\n enum eBenchVolume volumeType;\n"
               " float fadeTime;\nENDCLASS\n";
        std::ostringstream csv;
        for (int i = 0; i < kRows; ++i) {
            char name[64];
            // Row 7 becomes Sound_00007_fx. The number makes every name unique, so the row count
            // can be checked against kRows and no row is lost in the baselines' maps.
            std::snprintf(name, sizeof(name), "Sound_%05d_%s", i, (i % 3) ? "fx" : "ui");
            names.push_back(name);
            csv << name << ", \"sounds/bench/" << name << ".wav\", 0.75, " << ((i % 2) ? "true" : "false")
                << ", " << (i % 8) << ", 10.5, 4000.0, Effects, 0.25\n";
        }
        csvText = csv.str();
        std::ofstream(root / "bench.csv") << csvText;
        fileSystem = std::make_unique<LFileSystem>(root.c_str());
        // The steps from here on depend on their order: the header is read by a bare name through
        // this file system, and the class can be found only once its definition has been parsed.
        g_pDataFileSystem = fileSystem.get();
        RegisterDataTypes();
        LSymbolTableUVal defs(101, 0);
        LHandParser parser;
        parser.SetDefinitionTable(&defs);
        LHandParserDb::ReadHeaderFile(parser, "BenchDefs.h");
        cls = FindDataClassByName("BenchSound");
        if (!cls) std::abort();
    }
    ~Fixture() {
        // Members are destroyed after this body has run, so the global is cleared while the file
        // system still exists.
        g_pDataFileSystem = nullptr;
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// Built on the first call, before the calling benchmark enters its timed loop, and kept until the
// program exits.
Fixture& Get() {
    static Fixture fixture;
    return fixture;
}

void BM_LoadCsv10k(benchmark::State& state) {
    Fixture& f = Get();
    for (auto _ : state) {
        // A new database for every iteration, so the load starts from empty; its destruction is
        // part of the measured time too.
        LDatabase db("DbBench", 1024);
        if (!db.ReadCsvSetFromFilename("bench.csv", f.cls) || db.GetCount() != kRows)
            state.SkipWithError("load");
        benchmark::DoNotOptimize(db.GetObj(kRows - 1));
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_LoadCsv10k)->Unit(benchmark::kMillisecond);

// Baseline: split the same text on commas into a map of name to line.
void BM_LoadBaselineSplit10k(benchmark::State& state) {
    Fixture& f = Get();
    for (auto _ : state) {
        std::unordered_map<std::string, std::vector<std::string>> table;
        std::istringstream in(f.csvText);
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> fields;
            size_t start = 0;
            // Each pass takes the text up to the next comma. The last field has no comma after it
            // and is added below the loop.
            for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
                fields.push_back(line.substr(start, comma - start));
            fields.push_back(line.substr(start));
            // The key is copied from fields[0] before the vector is moved, because a pair
            // initialises its first member before its second.
            table.emplace(fields[0], std::move(fields));
        }
        benchmark::DoNotOptimize(table.size());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_LoadBaselineSplit10k)->Unit(benchmark::kMillisecond);

void BM_FindByName(benchmark::State& state) {
    Fixture& f = Get();
    // The library may call this function several times while it settles the iteration count; the
    // static keeps the load to one.
    static LDatabase* db = [] {
        auto* d = new LDatabase("DbBenchFind", 1024);
        d->ReadCsvSetFromFilename("bench.csv", Get().cls);
        return d;
    }();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(db->FindObj(f.names[i].c_str()));
        // 7919 shares no factor with 10000, so the walk 0, 7919, 5838 and so on visits every name
        // once before repeating, in an order that jumps about the table. The baseline uses the
        // same stride.
        i = (i + 7919) % f.names.size();
    }
}
BENCHMARK(BM_FindByName);

void BM_FindBaselineUnorderedMap(benchmark::State& state) {
    Fixture& f = Get();
    std::unordered_map<std::string, int> map;
    // ASCII only, as the database's rule is (no locale call per character).
    auto lower = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return s;
    };
    // Keys are stored lower-cased because the timed lookup lowers its argument; a key with
    // capitals would never match.
    for (size_t i = 0; i < f.names.size(); ++i) map.emplace(lower(f.names[i]), int(i));
    size_t i = 0;
    for (auto _ : state) {
        // The lower-casing is part of a case-insensitive lookup, as the
        // database's is (the names are short enough to need no heap block).
        benchmark::DoNotOptimize(map.find(lower(f.names[i])));
        i = (i + 7919) % f.names.size();
    }
}
BENCHMARK(BM_FindBaselineUnorderedMap);

}  // namespace

int main(int argc, char** argv) {
    // Each pair names the measured benchmark first and its baseline second, spelled as registered
    // above.
    return RunWithRatioPairs(
        argc, argv,
        {{"BM_FindByName", "BM_FindBaselineUnorderedMap"}, {"BM_LoadCsv10k", "BM_LoadBaselineSplit10k"}}, 14);
}
