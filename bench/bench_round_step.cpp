// One round step of an eight-node network game: eight 200-byte rounds
// received and filed, executed in node order, their checksums compared and
// the cycle forgotten, against copying the same bytes and summing them:
// "step_over_copy". The rounds come in as the game's do: data events of the
// lobby taken by the transport's receive pass (the events are made outside
// the timing, as the library makes them while it services its host). Two
// fillings of the rounds: BM_RoundStep packs each
// with two-byte speed orders (about 95 orders a round, the worst case of
// the dispatch), BM_RoundStepMoveOrders holds what a busy player sends: a
// few move orders for ten crafts each (to handles no object answers, so
// the crafts' own work is left out).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "BenchRatio.h"
#include "net/AiCmdInfo.h"
#include "net/GameSetup.h"
#include "net/NetOrderObjectsCommand.h"
#include "net/NetOrderSimple.h"
#include "net/NetOrderTypes.h"
#include "net/RoundBuffer.h"
#include "net/SyncManager.h"
#include "net/TransportNetworkManager.h"
#include "../tests/support/QueuedLobby.h"

namespace {

constexpr int kNodes = 8;
constexpr int kRoundBytes = 200;

class BenchNetwork : public TransportNetworkManager {
public:
    BenchNetwork() : m_lobby(new QueuedLobby) {
        SetLobby(m_lobby);
        TakeOutcomeAlert();
    }
    QueuedLobby& Lobby() { return *m_lobby; }
    void OnNodeQuit(int32_t) override {}

private:
    QueuedLobby* m_lobby;  // the transport's to destroy
};

using RoundMaker = std::vector<uint8_t> (*)(int node, uint32_t cycle);

// A round of node for cycle: header and checksum, the rest of the 200
// bytes as filled by fill (zeros after the last whole order).
template <typename Fill>
std::vector<uint8_t> MakeRound(int node, uint32_t cycle, Fill fill) {
    std::vector<uint8_t> bytes(kRoundBytes);
    RoundBuffer round;
    round.Begin(node, cycle, 20, 0x5A5A5A5Au);
    std::memcpy(bytes.data(), round.GetBytes(), size_t(round.GetLength()));
    fill(bytes, round.GetLength());
    return bytes;
}

std::vector<uint8_t> SpeedOrderRound(int node, uint32_t cycle) {
    return MakeRound(node, cycle, [](std::vector<uint8_t>& bytes, int at) {
        const NetOrderSimple speed = NetOrderSimple::SetGameSpeed(3);
        for (; at + int(speed.GetSize()) <= kRoundBytes; at += int(speed.GetSize()))
            speed.Write(bytes.data() + at);
    });
}

std::vector<uint8_t> MoveOrderRound(int node, uint32_t cycle) {
    return MakeRound(node, cycle, [node](std::vector<uint8_t>& bytes, int at) {
        for (int order = 0;; ++order) {
            uint32_t handles[10];
            for (int i = 0; i < 10; ++i) handles[i] = 0x1000u + uint32_t(node * 100 + order * 10 + i);
            const AiCmdInfo go(CMD_GO, Vector3(100.0f * float(order), 0.0f, 50.0f * float(node)), 0, false);
            const NetOrderObjectsCommand move(handles, 10, go);
            if (at + move.GetSize() > kRoundBytes) break;
            NetOrderCursor cursor;
            cursor.Init(bytes.data() + at, move.GetSize());
            move.Serialize(cursor);
            at += move.GetSize();
        }
    });
}

void RunRoundStep(benchmark::State& state, RoundMaker make) {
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
    std::vector<uint8_t> sink(kNodes * kRoundBytes);
    double a = 0, b = 0;
    uint32_t cycle = 10;
    bool filed = true;
    for (auto _ : state) {
        std::vector<std::vector<uint8_t>> rounds;
        for (int n = 0; n < kNodes; ++n) rounds.push_back(make(n, cycle));
        for (int n = 0; n < kNodes; ++n)
            net.Lobby().Arrive(100u + uint32_t(n), rounds[size_t(n)].data(), kRoundBytes);
        net.SetExecutionCycle(cycle);
        a += TimeNs([&] {
            net.ReceivePass();
            net.GetRoundStore()->ExecuteCycle(net, cycle);
            filed &= net.GetRoundStore()->HasAllRounds(net, cycle);
            benchmark::DoNotOptimize(net.GetSyncManager()->CompareCycle(cycle, cycle));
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
    if (!filed) state.SkipWithError("a round of the step was not filed");
}

void BM_RoundStep(benchmark::State& state) { RunRoundStep(state, &SpeedOrderRound); }

void BM_RoundStepMoveOrders(benchmark::State& state) {
    RegisterFlexibleNetOrders();
    RunRoundStep(state, &MoveOrderRound);
}

BENCHMARK(BM_RoundStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoundStepMoveOrders)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
