// One round step of an eight-node network game: eight 200-byte rounds
// received and filed, executed in node order, their checksums compared and
// the cycle forgotten, against copying the same bytes and summing them:
// "step_over_copy".
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "BenchRatio.h"
#include "net/GameSetup.h"
#include "net/NetOrderSimple.h"
#include "net/RoundBuffer.h"
#include "net/SyncManager.h"
#include "net/TransportNetwork.h"

namespace {

constexpr int kNodes = 8;
constexpr int kRoundBytes = 200;

class BenchNetwork : public TransportNetwork {
public:
    void SendTo(uint32_t, const uint8_t*, int32_t) override {}
    void SendToAll(const uint8_t*, int32_t, bool, bool) override {}
    void UpdateSessionListing() override {}
    void OnHostLaunch() override {}
    void OnNodeQuit(int32_t) override {}
};

void BM_RoundStep(benchmark::State& state) {
    BenchNetwork net;
    net.CreateGameSetup(true, 0, 0);
    GameSetupDetails& d = net.GetGameSetup()->GetDetails();
    for (int s = 0; s < kNodes; ++s) {
        d.m_slots[s].m_type = SetupSlotType::Human;
        d.m_slots[s].m_nodeId = 100 + s;
    }
    net.SetState(Transport::STATE_RUNNING);
    net.CreateLockstepObjects();
    for (int s = 0; s < kNodes; ++s) net.GetNodeMonitor()->MarkActive(s);
    // Each round: header, checksum, then speed orders up to 200 bytes.
    auto make = [](int node, uint32_t cycle) {
        std::vector<uint8_t> bytes(kRoundBytes);
        RoundBuffer round;
        round.Begin(node, cycle, 20, 0x5A5A5A5Au);
        std::memcpy(bytes.data(), round.GetBytes(), size_t(round.GetLength()));
        const NetOrderSimple speed = NetOrderSimple::SetGameSpeed(3);
        for (int at = round.GetLength(); at + speed.GetSize() <= kRoundBytes; at += int(speed.GetSize()))
            speed.Write(bytes.data() + at);
        return bytes;
    };
    std::vector<uint8_t> sink(kNodes * kRoundBytes);
    double a = 0, b = 0;
    uint32_t cycle = 10;
    for (auto _ : state) {
        std::vector<std::vector<uint8_t>> rounds;
        for (int n = 0; n < kNodes; ++n) rounds.push_back(make(n, cycle));
        net.SetExecutionCycle(cycle);
        a += TimeNs([&] {
            for (int n = 0; n < kNodes; ++n)
                net.HandlePacket(100u + uint32_t(n), rounds[size_t(n)].data(), kRoundBytes);
            net.GetRoundStore()->ExecuteCycle(net, cycle);
            benchmark::DoNotOptimize(net.GetRoundStore()->HasAllRounds(net, cycle));
            benchmark::DoNotOptimize(net.GetSyncManager()->CompareCycle(cycle, cycle, 0));
            net.GetRoundStore()->ForgetUpTo(cycle);
        });
        b += TimeNs([&] {
            uint32_t sum = 0;
            for (int n = 0; n < kNodes; ++n) {
                std::memcpy(sink.data() + n * kRoundBytes, rounds[size_t(n)].data(), kRoundBytes);
                for (int i = 0; i < kRoundBytes; ++i) sum += sink[size_t(n * kRoundBytes + i)];
            }
            benchmark::DoNotOptimize(sum);
        });
        ++cycle;
    }
    RatioCounters(state, double(state.iterations()), "step", a, "copy", b);
    net.DestroyLockstepObjects();
}
BENCHMARK(BM_RoundStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
