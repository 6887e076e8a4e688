// Tokenizer throughput on a generated 2 MB data-definition header. The
// baseline is a plain byte loop over the same text (classifying each byte),
// so the ratio shows what the scanner costs per byte beyond touching it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "core/LHandParser.h"
#include "core/LHandScan.h"

namespace {

// The static's initializer builds the text on the first call and later calls return the same
// string, so every benchmark here reads identical bytes. Each one calls this before its loop,
// which keeps the building out of the timed part.
const std::string& Header() {
    static const std::string text = [] {
        std::string out;
        // The spare 4096 bytes take the last statement, which may run past the 2 MB mark, so the
        // string doesn't have to grow again.
        out.reserve(2 * 1024 * 1024 + 4096);
        char line[256];
        // The size is tested only between statements, so the text ends on a whole one, slightly
        // past 2 MB. The counter goes into most names, which keeps them distinct.
        for (int i = 0; out.size() < 2u * 1024u * 1024u; ++i) {
            switch (i % 8) {
                case 0:
                    std::snprintf(line, sizeof(line), "// Sound group %d: the volume and pitch ranges\n", i);
                    break;
                case 1:
                    // With i = 9 this gives "CONST int kSoundSlot9 = (9 << 2) | 0x9 ;", a line
                    // with decimal and hex numbers, brackets and two-character operators.
                    std::snprintf(line, sizeof(line), "CONST int kSoundSlot%d = (%d << 2) | 0x%x ;\n", i, i,
                                  i);
                    break;
                case 2:
                    // With i = 10 the value is 0.010: 10 % 10 before the point and 10 % 1000,
                    // padded to three digits, after it.
                    std::snprintf(line, sizeof(line), "CONST float kGain%d = %d.%03d ;\n", i, i % 10,
                                  i % 1000);
                    break;
                case 3:
                    std::snprintf(line, sizeof(line), "ENUM eSound%d { Small, Large = %d, Huge } ;\n", i,
                                  i % 7);
                    break;
                case 4:
                    std::snprintf(line, sizeof(line),
                                  "    DBSTRING(\"sounds/ship_%d.wav\", m_file%d) /* path */\n", i, i);
                    break;
                case 5:
                    // The remainder keeps the shift between 0 and 30, inside a 32-bit value
                    // however large i grows.
                    std::snprintf(line, sizeof(line), "    const uint32 FLAG_%d = 1 << %d ;\n", i, i % 31);
                    break;
                case 6:
                    std::snprintf(line, sizeof(line), "IF mode%d == MODE%d\n    value%d = %d\nENDIF\n", i, i,
                                  i, i);
                    break;
                default:
                    std::snprintf(line, sizeof(line), "#include \"DbCommon%d.h\"  // shared\n", i % 13);
                    break;
            }
            out += line;
        }
        return out;
    }();
    return text;
}

void BM_Baseline_ByteLoop(benchmark::State& state) {
    const std::string& text = Header();
    for (auto _ : state) {
        int classes[4] = {0, 0, 0, 0};
        for (char c : text) {
            // Letters count in cell 0, digits in 1, blanks and newlines in 2, the rest in 3.
            const int k = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ? 0
                          : (c >= '0' && c <= '9')                         ? 1
                          : (c == ' ' || c == '\n')                        ? 2
                                                                           : 3;
            ++classes[k];
        }
        // The counts are used nowhere else, so without this the compiler could drop the whole
        // loop.
        benchmark::DoNotOptimize(classes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Baseline_ByteLoop);

// The scanner alone: one token after another into one cell.
void BM_HandScan_GetToken(benchmark::State& state) {
    const std::string& text = Header();
    int64_t tokens = 0;
    for (auto _ : state) {
        // A scan uses up its stream, so each iteration starts a new scanner, and its setup is part
        // of the measured time.
        LHandScan scan;
        scan.AddOperators(LHandScan::kParserOperators);
        scan.PushMemoryStream(text.c_str(), int(text.size()));
        LUVal token;
        while (scan.GetToken(token)) ++tokens;
        benchmark::DoNotOptimize(token);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    // The count runs over all iterations, and kIsRate divides it by the elapsed time, giving
    // tokens per second.
    state.counters["tokens"] = benchmark::Counter(double(tokens), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HandScan_GetToken);

// What grammars see: tokens through the parser's look-ahead ring.
void BM_HandScan_ParserTokens(benchmark::State& state) {
    const std::string& text = Header();
    for (auto _ : state) {
        LHandParser parser;
        parser.PushMemoryStream(text.c_str(), int(text.size()));
        LUVal token;
        while (parser.MoreTokens()) parser.TakeToken(token);
        benchmark::DoNotOptimize(token);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_HandScan_ParserTokens);

// A grammar at work: the standard constructs tried on every statement.
void BM_HandScan_TryStd(benchmark::State& state) {
    const std::string& text = Header();
    for (auto _ : state) {
        LHandParser parser;
        parser.PushMemoryStream(text.c_str(), int(text.size()));
        // A statement that none of the standard constructs accepts is passed over by line; the
        // skip is what moves the loop on in that case.
        while (parser.MoreTokens())
            if (!parser.ParseTryStd(LHandParser::STD_ALL)) parser.SkipLine();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_HandScan_TryStd);

}  // namespace

BENCHMARK_MAIN();
