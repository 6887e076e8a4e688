// Parse and execute of rounds of mixed simple orders, as a node's rounds
// are executed every game cycle: one round buffer reused, no heap
// allocation per round. Reports rounds per second; and rounds of direct
// control keyframe orders (type 26), which are rebuilt through the order
// factory, as bytes per second against the simple-order round.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "BenchRatio.h"
#include "net/GameSetup.h"
#include "net/NetOrderServices.h"
#include "net/NetOrderSimple.h"
#include "net/NetOrderTypes.h"
#include "net/QueuedOrders.h"
#include "net/RoundBuffer.h"
#include "net/TransportLocal.h"

namespace {

// Stands in for the session while rounds execute. Both overrides only add to a sum, which gives
// the execution a result the benchmark can hand to DoNotOptimize. The sum is unsigned, so it may
// wrap over millions of rounds without harm.
class CountingTransport : public TransportLocal {
public:
    void SetNodeChecksum(uint32_t checksum, int32_t node) override {
        m_sum += checksum + static_cast<uint32_t>(node);
    }
    void OnNodeQuit(int32_t node) override { m_sum += static_cast<uint32_t>(node); }
    uint32_t m_sum = 0;
};

// A full round: the orders a busy cycle carries, minus the flexible ones and
// the multiplayer save, whose execution writes a saved game.
std::vector<uint8_t> MixedRound() {
    // Issue takes no target, so the round is made the current one while the orders are issued, and
    // its bytes are then copied out. It is begun for node 3, the same number the benchmarks pass
    // to Execute.
    RoundBuffer round;
    round.Begin(3, 1234, 10, 0xC0FFEEu);
    RoundBuffer::SetCurrent(&round);
    const uint32_t handles[6] = {0x80000001u, 0x80000002u, 0x80000003u,
                                 0x80000004u, 0x80000005u, 0x80000006u};
    // Eight passes of eight orders issue 64 in all. Pause alternates between on and off, and the
    // latency runs from 200 to 207, so the passes are not identical.
    for (int i = 0; i < 8; ++i) {
        NetOrderSimple::Pause(i % 2 == 0, 1).Issue();
        NetOrderSimple::SetLatency(200 + i).Issue();
        NetOrderSimple::SetGameSpeed(3).Issue();
        NetOrderSimple::LatencyProbe().Issue();
        NetOrderSimple::SkipCutscene().Issue();
        NetOrderSimple::ReplayChapter().Issue();
        NetOrderSimple::Diplomacy(NetOrderSimple::DIPLOMACY_ALLY, 2, 0).Issue();
        NetOrderSimple::TransferUnits(handles, 6, 1).Issue();
    }
    // The round is a local, so the current pointer is cleared before it goes out of scope.
    RoundBuffer::SetCurrent(nullptr);
    return std::vector<uint8_t>(round.GetBytes(), round.GetBytes() + round.GetLength());
}

void BM_RoundParseExecute(benchmark::State& state) {
    CountingTransport transport;
    Transport::SetSessionTransport(&transport);
    transport.SetState(Transport::STATE_RUNNING);
    const std::vector<uint8_t> bytes = MixedRound();
    RoundBuffer round;
    for (auto _ : state) {
        for (int i = 0; i < 1000000; ++i) {
            // Assign is inside the loop because the copy belongs to the cost of a round;
            // BM_RoundCopyOnly measures that part alone with the same bytes and count.
            round.Assign(bytes.data(), static_cast<int32_t>(bytes.size()));
            round.Execute(transport, 3);
        }
        benchmark::DoNotOptimize(transport.m_sum);
    }
    // kIsRate divides the total by the elapsed time: three iterations make 3,000,000 rounds, which
    // over 2 s would read 1,500,000 per second.
    state.counters["rounds_per_s"] =
        benchmark::Counter(1000000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["round_bytes"] = static_cast<double>(bytes.size());
    // The transport lives on this stack, so the session must let go of it before the function
    // returns.
    Transport::SetSessionTransport(nullptr);
}
BENCHMARK(BM_RoundParseExecute)->Unit(benchmark::kMillisecond)->Iterations(3);

// Baseline: copying the same bytes alone, to read the parse cost against.
void BM_RoundCopyOnly(benchmark::State& state) {
    const std::vector<uint8_t> bytes = MixedRound();
    RoundBuffer round;
    for (auto _ : state) {
        for (int i = 0; i < 1000000; ++i) {
            round.Assign(bytes.data(), static_cast<int32_t>(bytes.size()));
            // Reading a different byte each time keeps the copy from being dropped. The modulo
            // holds the index inside the round, whose length must not be zero.
            benchmark::DoNotOptimize(round.GetBytes()[i % round.GetLength()]);
        }
    }
    state.counters["rounds_per_s"] =
        benchmark::Counter(1000000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoundCopyOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

// Fifteen 33-byte keyframe orders of fifteen crafts under direct control.
std::vector<uint8_t> DirectEntityRound() {
    // Orders the mixed round could not hold would open this one.
    QueuedOrders::Flush();
    RoundBuffer round;
    round.Begin(0, 1234, 10, 0xC0FFEEu);
    RoundBuffer::SetCurrent(&round);
    // Handles run from 0x8000 to 0x800E and times from 1000 to 1462 in steps of 33, so each order
    // names its own craft and moment. At 33 bytes each the orders come to 495 bytes.
    for (uint32_t i = 0; i < 15; ++i)
        NetOrderDirectEntityUpdate(0x8000u + i, 1000 + 33 * i, Vector3(1.0f * i, 2.0f, 3.0f),
                                   Vector3(4.0f, 5.0f, 6.0f))
            .Issue();
    RoundBuffer::SetCurrent(nullptr);
    // Whatever did not fit is dropped here as well, so it cannot slip into a round built later.
    QueuedOrders::Flush();
    return std::vector<uint8_t>(round.GetBytes(), round.GetBytes() + round.GetLength());
}

void BM_DirectEntityRoundOverSimpleRound(benchmark::State& state) {
    RegisterFlexibleNetOrders();
    // Any handle is answered as a craft of team 1 under direct control, without a world of
    // objects. The team matches the one given to slot 0 below, and the keyframe round is begun and
    // executed as node 0.
    GetNetOrderServices().lookup = [](uint32_t, NetEntityInfo& out) {
        out.kind = NetEntityInfo::KIND_CRAFT | NetEntityInfo::KIND_GAME_OBJECT;
        out.team = 1;
        out.directControl = true;
        return true;
    };
    CountingTransport transport;
    Transport::SetSessionTransport(&transport);
    transport.SetState(Transport::STATE_RUNNING);
    transport.CreateGameSetup(true, 0, 0);
    transport.GetGameSetup()->SetSlotType(0, SetupSlotType::Human);
    transport.GetGameSetup()->SetSlotTeam(0, 1);
    // MixedRound may leave orders queued; DirectEntityRound flushes them before it begins its own
    // round.
    const std::vector<uint8_t> simple = MixedRound();
    const std::vector<uint8_t> direct = DirectEntityRound();
    constexpr int kRounds = 200000;
    RoundBuffer round;
    double simpleNs = 0, directNs = 0;
    for (auto _ : state) {
        simpleNs += TimeNs([&] {
            for (int i = 0; i < kRounds; ++i) {
                round.Assign(simple.data(), static_cast<int32_t>(simple.size()));
                round.Execute(transport, 3);
            }
        });
        directNs += TimeNs([&] {
            for (int i = 0; i < kRounds; ++i) {
                round.Assign(direct.data(), static_cast<int32_t>(direct.size()));
                round.Execute(transport, 0);
            }
        });
        benchmark::DoNotOptimize(transport.m_sum);
    }
    // Both loops run the same number of rounds, 600,000 over three iterations, so one count serves
    // both rates.
    const double rounds = double(kRounds) * static_cast<double>(state.iterations());
    // The two rounds differ in length, so they are compared by bytes. For example, 400 bytes times
    // 600,000 rounds in 1.2e9 ns gives 200 million bytes per second. A time of zero yields 0
    // instead of a division by zero.
    const double simpleRate = simpleNs > 0 ? double(simple.size()) * rounds / (simpleNs * 1e-9) : 0;
    const double directRate = directNs > 0 ? double(direct.size()) * rounds / (directNs * 1e-9) : 0;
    state.counters["simple_bytes_per_s"] = simpleRate;
    state.counters["type26_bytes_per_s"] = directRate;
    // A value below 1 means a byte of keyframe orders takes longer to execute than a byte of
    // simple ones.
    state.counters["type26_over_simple"] = simpleRate > 0 ? directRate / simpleRate : 0;
    state.counters["type26_round_bytes"] = static_cast<double>(direct.size());
    // The services are shared by the whole process, so a default set replaces the lookup and later
    // benchmarks do not inherit it.
    GetNetOrderServices() = NetOrderServices();
    Transport::SetSessionTransport(nullptr);
}
BENCHMARK(BM_DirectEntityRoundOverSimpleRound)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
