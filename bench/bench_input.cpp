// The input poll and sample of 300 discrete maps and 20 analog controls
// under the input lock, against a bare loop of the same bit tests and one
// snapshot copy, measured in the same run.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BenchRatio.h"
#include "ui/InputBindings.h"
#include "ui/InputControls.h"
#include "ui/InputSampling.h"

namespace {

constexpr int kMaps = 300;
constexpr int kAnalogs = 20;

const char* const kKeys[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                             "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
const char* const kAxes[] = {"cursor_x", "cursor_y", "cursor_dx", "cursor_dy", "mouse_wheel"};
const char* const kChannels[] = {"HorizPos", "VertPos", "HorizVel", "VertVel", "Wheel"};

struct Fixture {
    Fixture() {
        InputSetUserMapFolder("/nonexistent-palisade-bench");
        InitControlTable();
        std::string text;
        // The second key is 1 to 12 places after the first, wrapping round, so a chord never names
        // one key twice. For i = 27 the control is bench_13 with the keys B and D.
        for (int i = 0; i < kMaps; ++i) {
            // Two-key chords, two maps to a control (the key maps' 200 value
            // slots hold 150 controls).
            text += "bench_" + std::to_string(i / 2) + " {\n+ keyboard " + kKeys[i % 26] + "\n- keyboard " +
                    kKeys[(i / 26 + 1 + i) % 26] + "\n}\n";
        }
        // The remainder picks the control and the quotient the channel, so the 20 pairs all
        // differ: i = 7 gives cursor_dx with VertPos.
        for (int i = 0; i < kAnalogs; ++i)
            text += std::string(kAxes[i % 5]) + " {\n+ mouse " + kChannels[(i / 5) % 5] +
                    "\n- keyboard Shift\n}\n";
        ReadKeyMapText(text.data(), text.size());
        InputMarkReady();
    }
};

Fixture& GetFixture() {
    // Whichever benchmark runs first builds the bindings and the other reuses them. The object is
    // never deleted, so nothing is torn down at exit.
    static Fixture* fixture = new Fixture;
    return *fixture;
}

void BM_BareLoop(benchmark::State& state) {
    GetFixture();
    InputBindings& b = GetInputBindings();
    InputSnapshot copy{};
    for (auto _ : state) {
        for (DiscreteMap* m : b.maps) {
            // The result is OR-ed into each target because two maps share a control, and a map
            // that isn't held must not wipe out the other's press.
            const bool pressed = m->chord.Holds();
            for (int32_t* t : m->targets) *t |= pressed ? 1 : 0;
        }
        for (int i = 0; i < b.analogCount; ++i) benchmark::DoNotOptimize(b.analogs[i].gate.Holds());
        copy = GetLiveInputState();
        // This makes the compiler treat the target writes and the copied snapshot as observed, so
        // they are carried out in each iteration.
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(copy);
}
BENCHMARK(BM_BareLoop);

void BM_PollAndSample(benchmark::State& state) {
    GetFixture();
    // With fewer bindings than expected the loop would time less work than the bare loop's figure
    // is meant for; an error set before the loop keeps it from running.
    if (GetInputBindings().maps.size() != kMaps || GetInputBindings().analogCount != kAnalogs)
        state.SkipWithError("bindings missing");
    for (auto _ : state) {
        {
            // Poll and sample share one hold of the lock, and the scope ends before the snapshot
            // is consumed.
            plat::ScopedLock lock(GetInputLock());
            InputPollDevices();
            InputSampleDevices();
        }
        InputConsumeSnapshot();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PollAndSample);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv, "BM_BareLoop", 24); }
