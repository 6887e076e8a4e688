// XML parse throughput on a generated 5 MB layout (nested panels with
// attributes, texts with entities, comments). Baselines in the same run: one
// pass over the same bytes counting '<' (the least any reader must do), and a
// copy of every byte into std::string pieces split at '<' (what a reader that
// only tokenised would cost).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/LXML.h"

namespace {

// Measures the parser in bytes per second next to two cheaper passes over identical input. Layout
// generates the text on first use and hands the same string to all three benchmarks, so their
// throughputs can be compared directly. The loops read it as a null-terminated string, and none of
// them changes it.
constexpr size_t kTargetBytes = 5u * 1024u * 1024u;

// A layout of screens, each with panels of buttons and labels, deterministic.
const std::string& Layout() {
    // A function-local static: the lambda runs once, on the first call, and later calls return the
    // same string.
    static const std::string text = [] {
        std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<layouts>\n";
        char line[512];
        // The size is tested only between screens, so the text ends with a complete screen and
        // runs somewhat past the target.
        for (int screen = 0; s.size() < kTargetBytes; ++screen) {
            std::snprintf(line, sizeof(line),
                          "  <!-- screen %d -->\n  <screen name=\"Screen%d\" x=\"0\" y=\"0\" width=\"1024\" "
                          "height=\"768\" modal=\"false\">\n",
                          screen, screen);
            s += line;
            for (int panel = 0; panel < 8; ++panel) {
                std::snprintf(
                    line, sizeof(line),
                    "    <panel name=\"P%d_%d\" x=\"%d\" y=\"%d\" anchor=\"TOP_LEFT\" alpha=\"0.85\">\n",
                    screen, panel, panel * 40, panel * 24);
                s += line;
                for (int item = 0; item < 6; ++item) {
                    // Button and label are written by one call and must fit in line together.
                    // Panel 2, item 3 of screen 0 gives button "B0_2_3" at (30, 90) and a label
                    // that reads "Fleet & crew 3 <2>" once its entities are decoded.
                    std::snprintf(
                        line, sizeof(line),
                        "      <button name=\"B%d_%d_%d\" x=\"%d\" y=\"%d\" w=\"120\" h=\"24\" "
                        "tooltip=\"UI_TIP_%d\" enabled=\"true\"/>\n"
                        "      <label name=\"L%d_%d_%d\" font=\"small\">Fleet &amp; crew %d &lt;%d&gt;"
                        "</label>\n",
                        screen, panel, item, item * 10, item * 30, item, screen, panel, item, item, panel);
                    s += line;
                }
                s += "    </panel>\n";
            }
            s += "  </screen>\n";
        }
        s += "</layouts>\n";
        return s;
    }();
    return text;
}

void BM_XmlParse(benchmark::State& state) {
    const std::string& text = Layout();
    for (auto _ : state) {
        // Created inside the loop, so building and tearing down the document both count as parse
        // cost.
        LXMLDocument doc;
        const char* end = doc.Parse(text.c_str());
        if (!end) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(end);
    }
    // Bytes over all iterations, from which the library derives the throughput.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_XmlParse)->Unit(benchmark::kMillisecond);

void BM_BaselineCountTags(benchmark::State& state) {
    const std::string& text = Layout();
    for (auto _ : state) {
        size_t count = 0;
        // The label texts hold &lt; rather than a raw '<', so only markup is counted.
        for (const char* p = text.c_str(); *p; ++p) count += (*p == '<');
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_BaselineCountTags)->Unit(benchmark::kMillisecond);

void BM_BaselineSplitCopy(benchmark::State& state) {
    const std::string& text = Layout();
    for (auto _ : state) {
        std::vector<std::string> pieces;
        const char* p = text.c_str();
        while (*p) {
            // The search starts one past p because p itself is usually on a '<'; from p it would
            // find the same character and never advance. "<a>x</a>" splits into "<a>x" and "</a>".
            const char* next = std::strchr(p + 1, '<');
            // The last piece runs to the terminator, which then ends the loop.
            if (!next) next = p + std::strlen(p);
            pieces.emplace_back(p, next);
            p = next;
        }
        benchmark::DoNotOptimize(pieces.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_BaselineSplitCopy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
