// Four nodes in four processes over UDP on 127.0.0.1; node 3 stops serving
// at game cycle 900. The others find it late, each casts the test vote to
// eliminate it, they agree on the cycle of its terminate round, execute it
// there and play 300 cycles more with equal states.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/AutoVote.h"
#include "net/GameSetup.h"
#include "net/NetOrderTypes.h"
#include "net/Replay.h"
#include "net/RoundBuffer.h"
#include "net/SyncManager.h"
#include "platform/PlatClock.h"
#include "platform/PlatTime.h"
#include "ForkedNodes.h"

namespace {

constexpr int kNodes = 4;
constexpr int kSilent = 3;
constexpr uint32_t kStopAt = 900;
constexpr uint32_t kCycles = kStopAt + 300;
constexpr uint32_t kChildLimitMs = 200000;

uint32_t g_state = 0;
std::FILE* g_out = nullptr;
UdpTestNetwork* g_net = nullptr;
uint32_t StateValue() { return g_state; }

void RecordDeparture(SessionMessage& message) {
    if (message.type != SessionMessage::NODE_DEPARTED || !g_out) return;
    g_state = g_state * 31u + uint32_t(message.node) * 1000u + uint32_t(message.reason) * 10u +
              uint32_t(message.action);
    std::fprintf(g_out, "departed %d %d %d at %u\n", int(message.node), int(message.reason),
                 int(message.action), g_net->GetExecutionCycle());
}

class VotingProgram : public TransportFrameSteps {
public:
    VotingProgram(UdpTestNetwork& net, std::FILE* out) : m_net(net), m_out(out) {}
    void Frame(int32_t, RoundBuffer&) override {
        m_vote.Step(m_net, m_net.IsAnyNodeLate(), plat::ClockMilliseconds());
        if (m_vote.HasVoted() && !m_logged) {
            m_logged = true;
            std::fprintf(m_out, "voted at %u\n", m_net.GetExecutionCycle());
            std::fflush(m_out);
        }
    }
    void GameCycle(int32_t ms) override {
        // A game cycle takes time, as the game's does: the rate negotiation
        // measures cycles in whole milliseconds and keeps the start rate of
        // 10 a second while they add up to none.
        plat::Sleep(1);
        g_state = g_state * 31u + uint32_t(ms) * 7u + m_net.GetExecutionCycle();
        std::fprintf(m_out, "%u %u %08x\n", m_net.GetGameCycleCount(), m_net.GetExecutionCycle(), g_state);
    }

private:
    UdpTestNetwork& m_net;
    std::FILE* m_out;
    AutoVote m_vote;
    bool m_logged = false;
};

int RunNode(int slot, NodeNets& nets, const std::string& dir) {
    for (int i = 0; i < kNodes; ++i)
        if (i != slot) nets[size_t(i)].reset();
    UdpTestNetwork& net = *nets[size_t(slot)];
    g_net = &net;
    cfg_testAutoVote = 2;
    // The terminate order is a flexible order, as the program registers them.
    RegisterFlexibleNetOrders();
    GetStateChecksumSources().syncValue = &StateValue;
    SyncManager::ResetReports();
    std::FILE* out = std::fopen((dir + "/node" + std::to_string(slot) + ".txt").c_str(), "w");
    if (!out) return 10;
    g_out = out;
    const std::vector<int> ports = ReadNodePorts(dir, kNodes);
    for (int j = 0; j < slot; ++j)
        if (!net.ConnectTo(uint16_t(ports[size_t(j)]), 100u + uint32_t(j))) return 11;
    const uint32_t start = plat::GetTickCount();
    while (net.GetPeerCount() < kNodes - 1) {
        net.Pump();
        plat::Sleep(1);
        if (plat::GetTickCount() - start > 20000) return 12;
    }
    net.CreateGameSetup(slot == 0, slot, 0);
    GameSetupDetails& d = net.GetGameSetup()->GetDetails();
    for (int s = 0; s < kNodes; ++s) {
        d.m_slots[s].m_type = SetupSlotType::Human;
        d.m_slots[s].m_nodeId = 100 + s;
    }
    net.SetState(Transport::STATE_LAUNCHING);
    net.SetSessionMessageCallback(&RecordDeparture);
    Transport::SetSessionTransport(&net);
    VotingProgram program(net, out);
    net.OpenGameLoop(program);
    const uint32_t goal = slot == kSilent ? kStopAt : kCycles;
    while (net.GetGameCycleCount() < goal) {
        net.RunCycle(program);
        if (plat::GetTickCount() - start > kChildLimitMs) return 13;
    }
    if (slot == kSilent) {
        // Silent: no packets in or out until the others are done.
        while (!std::filesystem::exists(dir + "/done") && plat::GetTickCount() - start < kChildLimitMs)
            plat::Sleep(20);
    } else {
        const uint32_t end = plat::GetTickCount();
        while (plat::GetTickCount() - end < 1500) net.RunCycle(program);
    }
    std::fprintf(out, "sync %d\n", SyncManager::IsSyncError() ? 1 : 0);
    std::fclose(out);
    g_out = nullptr;
    net.CloseGameLoop();
    return 0;
}

TEST(LockstepSilentNode, TheOthersVoteTheSilentNodeOutAtOneCycleAndPlayOnInStep) {
    std::string dir;
    // Once the others are done the silent node is told to end too.
    RunForkedNodes("/tmp/palisade_silent_XXXXXX", kNodes, kChildLimitMs + 20000, &RunNode, dir,
                   [&dir](const std::vector<int>& codes) {
                       bool othersDone = true;
                       for (int i = 0; i < kNodes; ++i)
                           if (i != kSilent && codes[size_t(i)] == -1) othersDone = false;
                       if (othersDone) std::ofstream(dir + "/done") << "1\n";
                   });
    ASSERT_FALSE(HasFatalFailure());

    // Per node: the cycle lines, the vote and the departure.
    struct Node {
        std::vector<std::string> cycles;
        int voted = -1;
        std::vector<std::string> departures;
        int sync = -1;
    };
    std::vector<Node> nodes(kNodes);
    for (int i = 0; i < kNodes; ++i)
        for (const std::string& line : FileLines(dir + "/node" + std::to_string(i) + ".txt")) {
            unsigned cycle = 0;
            if (std::sscanf(line.c_str(), "voted at %u", &cycle) == 1)
                nodes[size_t(i)].voted = int(cycle);
            else if (line.rfind("departed", 0) == 0)
                nodes[size_t(i)].departures.push_back(line);
            else if (line.rfind("sync ", 0) == 0)
                nodes[size_t(i)].sync = std::atoi(line.c_str() + 5);
            else
                nodes[size_t(i)].cycles.push_back(line);
        }
    ASSERT_GE(nodes[kSilent].cycles.size(), size_t(kStopAt));
    for (int i = 0; i < kNodes; ++i) {
        if (i == kSilent) continue;
        SCOPED_TRACE("node " + std::to_string(i));
        ASSERT_GE(nodes[size_t(i)].cycles.size(), size_t(kCycles));
        ASSERT_EQ(nodes[size_t(i)].departures.size(), 1u);
        // Node 3, dropped (silent but not reported gone), eliminated, at one cycle everywhere.
        EXPECT_EQ(nodes[size_t(i)].departures[0].rfind("departed 3 2 1 at ", 0), 0u)
            << nodes[size_t(i)].departures[0];
        EXPECT_EQ(nodes[size_t(i)].departures[0], nodes[0].departures[0]);
        EXPECT_EQ(nodes[size_t(i)].sync, 0);
        for (size_t c = 0; c < kCycles; ++c) {
            ASSERT_EQ(nodes[size_t(i)].cycles[c], nodes[0].cycles[c]) << "cycle " << c;
            if (c < kStopAt) {
                ASSERT_EQ(nodes[kSilent].cycles[c], nodes[0].cycles[c]) << "cycle " << c;
            }
        }
    }
    unsigned terminated = 0;
    ASSERT_EQ(std::sscanf(nodes[0].departures[0].c_str(), "departed 3 2 1 at %u", &terminated), 1);
    // Ended at the first execution cycle the others lacked its round: a
    // single vote already passes, since the long vote delay outlasts the
    // plurality time.
    EXPECT_GT(terminated, 200u);
    int voters = 0;
    for (int i = 0; i < kNodes; ++i)
        if (nodes[size_t(i)].voted >= 0) ++voters;
    EXPECT_GE(voters, 1);
    EXPECT_EQ(nodes[kSilent].voted, -1);
    std::filesystem::remove_all(dir);
}

}  // namespace
