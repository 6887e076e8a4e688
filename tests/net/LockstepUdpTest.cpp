// Four nodes in four processes over UDP on 127.0.0.1 with loss and delay:
// every node runs the same game cycles with the same rate and executes the
// same rounds; an order of one node acts at one cycle everywhere; a node
// whose state drifts is found by all.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "net/GameSetup.h"
#include "net/NetOrderSimple.h"
#include "net/Replay.h"
#include "net/RoundBuffer.h"
#include "net/SyncManager.h"
#include "platform/PlatClock.h"
#include "platform/PlatTime.h"
#include "ForkedNodes.h"

namespace {

constexpr int kNodes = 4;
constexpr uint32_t kCycles = 3000;
constexpr uint32_t kPerturbAt = 1200;
constexpr uint32_t kSpeedAt = 400;
constexpr uint32_t kPauseAt = 700;
// About a minute alone; on a loaded machine the lost datagrams' resends
// come late and the run can take four times that: the bound stays inside
// the test's 600 s.
constexpr uint32_t kChildLimitMs = 480000;

uint32_t g_state = 0;
uint32_t StateValue() { return g_state; }
// Each sync message: the execution cycle that found it and the clock.
UdpTestNetwork* g_net = nullptr;
std::vector<std::pair<uint32_t, uint32_t>> g_syncMessages;
void RecordSyncMessage() {
    g_syncMessages.emplace_back(g_net->GetExecutionCycle(), plat::ClockMilliseconds());
}

// The program of a node: its state is what the executed rounds made of it.
class RecordingProgram : public TransportFrameSteps {
public:
    RecordingProgram(UdpTestNetwork& net, int slot, std::FILE* out) : m_net(net), m_slot(slot), m_out(out) {}
    void Frame(int32_t, RoundBuffer& round) override {
        ++m_frames;
        if (m_slot != 2) return;
        const uint32_t c = m_net.GetGameCycleCount();
        if (c >= kSpeedAt && !m_speedSent) {
            m_speedSent = true;
            Put(round, NetOrderSimple::SetGameSpeed(6));
        }
        if (c >= kPauseAt && !m_pauseSent) {
            m_pauseSent = true;
            m_pausedAtFrame = m_frames;
            Put(round, NetOrderSimple::Pause(true, 0));
        }
        if (m_pauseSent && !m_unpauseSent && m_net.IsPaused() && m_frames > m_pausedAtFrame + 20) {
            m_unpauseSent = true;
            Put(round, NetOrderSimple::Pause(false, 0));
        }
    }
    void GameCycle(int32_t ms) override {
        // A game cycle takes time, as the game's does: the rate negotiation
        // measures cycles in whole milliseconds and keeps the start rate while
        // they add up to none.
        plat::Sleep(1);
        const uint32_t c = m_net.GetGameCycleCount();
        g_state = g_state * 31u + uint32_t(ms) * 7u + uint32_t(m_net.GetGameSpeed()) * 131u +
                  m_net.GetExecutionCycle();
        if (m_slot == 3 && c == kPerturbAt) g_state += 1;
        std::fprintf(m_out, "%u %u %d %d %d %08x\n", c, m_net.GetExecutionCycle(), ms, m_net.GetGameSpeed(),
                     m_net.GetAgreedRate(), g_state);
    }

private:
    static void Put(RoundBuffer& round, const NetOrderSimple& order) {
        if (uint8_t* at = round.Reserve(int32_t(order.GetSize()))) order.Write(at);
    }
    UdpTestNetwork& m_net;
    int m_slot;
    std::FILE* m_out;
    int m_frames = 0;
    int m_pausedAtFrame = 0;
    bool m_speedSent = false, m_pauseSent = false, m_unpauseSent = false;
};

int RunNode(int slot, NodeNets& nets, const std::string& dir) {
    for (int i = 0; i < kNodes; ++i)
        if (i != slot) nets[size_t(i)].reset();
    UdpTestNetwork& net = *nets[size_t(slot)];
    plat::UdpTestFilter filter;
    filter.enabled = true;
    filter.seed = 7u + uint32_t(slot);
    filter.lossPercent = 5;
    filter.delayMinMs = 0;
    filter.delayMaxMs = 60;
    net.Host().SetTestFilter(filter);
    GetStateChecksumSources().syncValue = &StateValue;
    g_net = &net;
    GetSyncReportHooks().showSyncError = &RecordSyncMessage;
    SyncManager::ResetReports();
    std::FILE* out = std::fopen((dir + "/node" + std::to_string(slot) + ".txt").c_str(), "w");
    if (!out) return 10;
    // Ports were written by the parent; lower slots are connected to.
    const std::vector<int> ports = ReadNodePorts(dir, kNodes);
    for (int j = 0; j < slot; ++j)
        if (!net.ConnectTo(uint16_t(ports[size_t(j)]), 100u + uint32_t(j))) return 11;
    const uint32_t start = plat::GetTickCount();
    while (net.GetPeerCount() < kNodes - 1) {
        net.Pump();
        plat::Sleep(1);
        if (plat::GetTickCount() - start > 20000) return 12;
    }
    // Peers that connected to us gave their node id; we gave ours to those we called.
    net.CreateGameSetup(slot == 0, slot, 0);
    GameSetupDetails& d = net.GetGameSetup()->GetDetails();
    for (int s = 0; s < kNodes; ++s) {
        d.m_slots[s].m_type = SetupSlotType::Human;
        d.m_slots[s].m_nodeId = 100 + s;
    }
    net.SetState(Transport::STATE_LAUNCHING);
    Transport::SetSessionTransport(&net);
    RecordingProgram program(net, slot, out);
    net.OpenGameLoop(program);
    while (net.GetGameCycleCount() < kCycles) {
        net.RunCycle(program);
        if (plat::GetTickCount() - start > kChildLimitMs) return 13;
    }
    // Others may still wait for our rounds: keep serving them a little.
    const uint32_t end = plat::GetTickCount();
    while (plat::GetTickCount() - end < 1500) {
        net.RunCycle(program);
    }
    for (const auto& [cycle, ms] : g_syncMessages) std::fprintf(out, "message %u %u\n", cycle, ms);
    std::fprintf(out, "sync %d %d\n", SyncManager::IsSyncError() ? 1 : 0, int(g_syncMessages.size()));
    std::fclose(out);
    net.CloseGameLoop();
    return 0;
}

TEST(LockstepUdp, FourNodesAgreeOnEveryCycleAndFindTheOneThatDrifts) {
    std::string dir;
    RunForkedNodes("/tmp/palisade_lockstep_XXXXXX", kNodes, kChildLimitMs + 20000, &RunNode, dir);
    ASSERT_FALSE(HasFatalFailure());

    std::vector<std::vector<std::string>> logs;
    for (int i = 0; i < kNodes; ++i) logs.push_back(FileLines(dir + "/node" + std::to_string(i) + ".txt"));
    const size_t cycles = kCycles;
    for (int i = 0; i < kNodes; ++i) ASSERT_GE(logs[size_t(i)].size(), cycles + 1) << "node " << i;
    int speedAt = -1;
    uint32_t resumedE = 0;
    for (size_t c = 0; c < cycles; ++c) {
        unsigned cycle = 0, e = 0;
        int ms = 0, speed = 0, rate = 0;
        unsigned state = 0;
        ASSERT_EQ(
            std::sscanf(logs[0][c].c_str(), "%u %u %d %d %d %x", &cycle, &e, &ms, &speed, &rate, &state), 6);
        if (speed == 6 && speedAt < 0) speedAt = int(c);
        if (c > kPauseAt && resumedE == 0) resumedE = e;
        for (int i = 1; i < kNodes; ++i) {
            if (i == 3 && c >= kPerturbAt) {
                // Its state differs from here on; cycle, rounds, length, speed and rate do not.
                EXPECT_EQ(logs[3][c].substr(0, logs[3][c].rfind(' ')),
                          logs[0][c].substr(0, logs[0][c].rfind(' ')))
                    << "cycle " << c;
                continue;
            }
            ASSERT_EQ(logs[size_t(i)][c], logs[0][c]) << "node " << i << " cycle " << c;
        }
    }
    EXPECT_GE(speedAt, int(kSpeedAt));
    EXPECT_GT(resumedE, 0u);
    // The drifted state goes into the round begun at the next round step,
    // for cycle E + D + 1, so every node finds it when that round executes.
    unsigned eAtPerturb = 0;
    for (const std::string& line : logs[3]) {
        unsigned cycle = 0, e = 0;
        if (std::sscanf(line.c_str(), "%u %u", &cycle, &e) == 2 && cycle == kPerturbAt) {
            eAtPerturb = e;
            break;
        }
    }
    ASSERT_GT(eAtPerturb, 0u);
    constexpr unsigned kRoundDelay = 3;
    // Found by all there, once; the message repeats no more than every 45 s.
    for (int i = 0; i < kNodes; ++i) {
        int error = 0, messages = 0;
        ASSERT_EQ(std::sscanf(logs[size_t(i)].back().c_str(), "sync %d %d", &error, &messages), 2);
        EXPECT_EQ(error, 1) << "node " << i;
        ASSERT_GE(messages, 1) << "node " << i;
        std::vector<std::pair<unsigned, unsigned>> shown;
        for (const std::string& line : logs[size_t(i)]) {
            unsigned cycle = 0, ms = 0;
            if (std::sscanf(line.c_str(), "message %u %u", &cycle, &ms) == 2) shown.emplace_back(cycle, ms);
        }
        ASSERT_EQ(int(shown.size()), messages) << "node " << i;
        EXPECT_EQ(shown[0].first, eAtPerturb + kRoundDelay + 1) << "node " << i;
        for (size_t m = 1; m < shown.size(); ++m)
            EXPECT_GE(shown[m].second - shown[m - 1].second, SyncManager::kMessageIntervalMs) << "node " << i;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
