// Applying a 1000-line config file: open through the data file system,
// tokenise, look each variable up and set it. The baseline makes the same
// 1000 changes through the registry directly, so the ratio is what reading
// the file costs on top of the assignments themselves.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/LConfig.h"
#include "core/LConfigValue.h"
#include "core/LFileSystem.h"
#include "core/LStr.h"

namespace fs = std::filesystem;

// These names are spelled out again as strings in Assignments, which appends a digit to each
// prefix: 0 to 2 for ints and floats, 0 or 1 for strings. A variable renamed or dropped here has
// to change there too.
LCONFIG_DEFINE_INT(benchCfgInt0, 0, false);
LCONFIG_DEFINE_INT(benchCfgInt1, 0, false);
LCONFIG_DEFINE_INT(benchCfgInt2, 0, false);
LCONFIG_DEFINE_FLOAT(benchCfgFloat0, 0.0f, false);
LCONFIG_DEFINE_FLOAT(benchCfgFloat1, 0.0f, false);
LCONFIG_DEFINE_FLOAT(benchCfgFloat2, 0.0f, false);
LStr benchCfgString0;
LCONFIG_STRING(benchCfgString0, "", false);
LStr benchCfgString1;
LCONFIG_STRING(benchCfgString1, "", false);

namespace {

constexpr int kLines = 1000;

// One config line in a form both benchmarks can use: ConfigText prints it as text, the baseline
// applies it directly. The kind decides which of the value fields counts; the others stay zero or
// empty.
struct Assignment {
    std::string name;
    int kind;  // 0 int =, 1 int +=, 2 float =, 3 float *=, 4 string =
    int intValue;
    float floatValue;
    std::string text;
};

// Built once on the first call and shared, so the file and the baseline carry the same changes in
// the same order. The line index picks everything: i = 7 is kind 2 on benchCfgFloat1 with the
// value 7.5. As 5 and 3 have no common factor, each numeric kind reaches all three of its
// variables within 15 lines.
const std::vector<Assignment>& Assignments() {
    static const std::vector<Assignment> list = [] {
        std::vector<Assignment> out;
        for (int i = 0; i < kLines; ++i) {
            const int kind = i % 5;
            const std::string n = std::to_string(i % 3);
            switch (kind) {
                case 0:
                    out.push_back({"benchCfgInt" + n, kind, i, 0.0f, ""});
                    break;
                case 1:
                    // Every int is also plainly assigned once in each 15 lines, so these steps of
                    // 3 cannot pile up over the iterations.
                    out.push_back({"benchCfgInt" + n, kind, 3, 0.0f, ""});
                    break;
                case 2:
                    // The values run from 0.5 to 99.5 and so lose nothing when ConfigText prints
                    // them with one decimal.
                    out.push_back({"benchCfgFloat" + n, kind, 0, 0.5f + float(i % 100), ""});
                    break;
                case 3:
                    out.push_back({"benchCfgFloat" + n, kind, 0, 1.0f, ""});
                    break;
                default:
                    out.push_back({"benchCfgString" + std::to_string(i % 2), kind, 0, 0.0f,
                                   "text value number " + std::to_string(i)});
                    break;
            }
        }
        return out;
    }();
    return list;
}

std::string ConfigText() {
    std::string out;
    // The longest line, a string assignment, takes well under 64 characters, so snprintf does not
    // cut anything off.
    char line[256];
    for (const Assignment& a : Assignments()) {
        switch (a.kind) {
            case 0:
                std::snprintf(line, sizeof(line), "%s = %d\n", a.name.c_str(), a.intValue);
                break;
            case 1:
                // The trailing comment gives the reader something to skip as well as tokens to
                // parse.
                std::snprintf(line, sizeof(line), "%s += %d  // step\n", a.name.c_str(), a.intValue);
                break;
            case 2:
                std::snprintf(line, sizeof(line), "%s = %.1f\n", a.name.c_str(), a.floatValue);
                break;
            case 3:
                // The factor is written out here instead of being taken from floatValue, so it has
                // to be changed together with the 1.0 in Assignments.
                std::snprintf(line, sizeof(line), "%s *= 1.0\n", a.name.c_str());
                break;
            default:
                std::snprintf(line, sizeof(line), "%s = \"%s\"\n", a.name.c_str(), a.text.c_str());
                break;
        }
        out += line;
    }
    return out;
}

// A temporary data folder holding the file, as the data file system at
// start-up sees it.
class DataFolder {
public:
    DataFolder() {
        // A writable array, since mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/palisade_benchconfig_XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        m_dir = pattern;
        // The stream is a temporary that closes at the end of the statement, so the whole text is
        // in the file before anything opens it.
        std::ofstream(m_dir / "config.cfg", std::ios::binary) << ConfigText();
        m_previous = fs::current_path();
        // The benchmark opens config.cfg by its bare name through a file system with an empty
        // root, so the process moves into the folder first.
        fs::current_path(m_dir);
        m_saved = g_pDataFileSystem;
        m_fs = std::make_unique<LFileSystem>("");
        g_pDataFileSystem = m_fs.get();
    }
    ~DataFolder() {
        // The global pointer is put back before the object it pointed to is freed, and the process
        // leaves the folder before deleting it. The error code keeps a failed removal from
        // throwing out of the destructor.
        g_pDataFileSystem = m_saved;
        m_fs.reset();
        fs::current_path(m_previous);
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

private:
    fs::path m_dir;
    fs::path m_previous;
    LFileSystem* m_saved = nullptr;
    std::unique_ptr<LFileSystem> m_fs;
};

void BM_Baseline_RegistrySet1000(benchmark::State& state) {
    const std::vector<Assignment>& list = Assignments();
    for (auto _ : state) {
        for (const Assignment& a : list) {
            switch (a.kind) {
                case 0:
                    LConfigValue::SetInt(a.name.c_str(), a.intValue);
                    break;
                case 1:
                    // A compound assignment costs two lookups by name here, one to read and one to
                    // write.
                    LConfigValue::SetInt(a.name.c_str(), LConfigValue::GetInt(a.name.c_str()) + a.intValue);
                    break;
                case 2:
                    LConfigValue::SetFloat(a.name.c_str(), a.floatValue);
                    break;
                case 3:
                    LConfigValue::SetFloat(a.name.c_str(),
                                           LConfigValue::GetFloat(a.name.c_str()) * a.floatValue);
                    break;
                default:
                    LConfigValue::SetString(a.name.c_str(), a.text.c_str());
                    break;
            }
        }
        benchmark::DoNotOptimize(benchCfgInt0);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLines);
}
BENCHMARK(BM_Baseline_RegistrySet1000);

void BM_Config_ReadFile1000Lines(benchmark::State& state) {
    DataFolder folder;
    for (auto _ : state) {
        if (!LConfig::ReadFile("config.cfg", true)) state.SkipWithError("config.cfg not read");
        benchmark::DoNotOptimize(benchCfgInt0);
    }
    // Checked once after the loop, to keep the test out of the timing.
    if (LConfig::GetLastErrorCount() != 0) state.SkipWithError("parse errors");
    state.SetItemsProcessed(int64_t(state.iterations()) * kLines);
}
BENCHMARK(BM_Config_ReadFile1000Lines);

}  // namespace

BENCHMARK_MAIN();
