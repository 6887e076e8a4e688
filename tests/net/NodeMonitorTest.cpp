// The watch over silent nodes on a virtual clock: packets go through the
// transport's own dispatch (HandlePacket), the watch runs in its service,
// and what the lockstep sees is the terminate rounds in the round store and
// the departures they report when executed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/GameSetup.h"
#include "net/NetNodeMonitor.h"
#include "net/NetOrderSimple.h"
#include "net/NetOrderTypes.h"
#include "net/QueuedOrders.h"
#include "net/RoundBuffer.h"
#include "net/TransportNetwork.h"
#include "platform/PlatClock.h"
#include "NetOrderFactoryScope.h"

namespace {

// One departure message as the callback saw it, with the cycle the test was executing at that
// moment.
struct Departure {
    int32_t node, reason, action;
    uint32_t cycle;
};
// RecordDeparture is a free function without a fixture to write to, so its results collect here.
// SetUp empties the list before each test.
std::vector<Departure> g_departures;
// Execute sets this before it runs the round store, so a departure reported during the run carries
// the cycle being executed.
uint32_t g_cycle = 0;
void RecordDeparture(SessionMessage& message) {
    if (message.type == SessionMessage::NODE_DEPARTED)
        g_departures.push_back({message.node, message.reason, message.action, g_cycle});
}

// Node 100 + slot for each of count human slots; the local one loops its
// own packets back through HandlePacket, the others' packets are recorded.
class LoopbackNetwork : public TransportNetwork {
public:
    struct Sent {
        uint32_t to;  // 0: all
        std::vector<uint8_t> bytes;
    };
    // The bytes are copied because the caller's buffer may be gone by the time a test looks at the
    // packet.
    void SendTo(uint32_t address, const uint8_t* packet, int32_t length) override {
        sent.push_back({address, std::vector<uint8_t>(packet, packet + length)});
    }
    // A packet to all is kept once under address 0, however many nodes there are, so CountSent
    // counts sends and not receivers. With includeSelf the packet is handled before the send
    // returns, as if the local node had received it.
    void SendToAll(const uint8_t* packet, int32_t length, bool, bool includeSelf) override {
        sent.push_back({0, std::vector<uint8_t>(packet, packet + length)});
        if (includeSelf) HandlePacket(100u + uint32_t(GetLocalSlot()), packet, length);
    }
    void UpdateSessionListing() override {}
    void OnHostLaunch() override {}

    // Slots are filled before the lockstep objects are made, and MarkActive comes after them
    // because it needs the monitor. The ids 100 + slot have to match the addresses used by From
    // and SendToAll, or a packet would not be matched to its slot.
    void MakeGame(int32_t count, uint32_t cycle) {
        CreateGameSetup(true, 0, 0);
        GameSetupDetails& d = GetGameSetup()->GetDetails();
        for (int32_t slot = 0; slot < count; ++slot) {
            d.m_slots[slot].m_type = SetupSlotType::Human;
            d.m_slots[slot].m_nodeId = 100 + slot;
        }
        SetState(STATE_RUNNING);
        CreateLockstepObjects();
        for (int32_t slot = 0; slot < count; ++slot) GetNodeMonitor()->MarkActive(slot);
        SetExecutionCycle(cycle);
        SetSessionMessageCallback(&RecordDeparture);
    }
    // A packet from another slot's node.
    void From(int32_t slot, const uint8_t* packet, int32_t length) {
        HandlePacket(100u + uint32_t(slot), packet, length);
    }
    // The packet is the type byte, the cycle at offset 1 and the vote at offset 5. The vote is
    // sent as an unsigned word, so a test can pass -1 and it travels as 0xFFFFFFFF.
    void Vote(int32_t slot, uint32_t cycle, int32_t vote) {
        uint8_t p[9] = {NetPacket::VOTE};
        NetPacket::PutU32(p + 1, cycle);
        NetPacket::PutU32(p + 5, uint32_t(vote));
        From(slot, p, 9);
    }
    void KeepAlive(int32_t slot) {
        uint8_t p[1] = {NetPacket::KEEP_ALIVE};
        From(slot, p, 1);
    }
    // slot is the sender and node the owner of the round. They differ when one node relays
    // another's round, as in RoundFrom(1, 2, c).
    void RoundFrom(int32_t slot, int32_t node, uint32_t cycle) {
        RoundBuffer round;
        round.BeginAlone(node, cycle, 10, 0x99);
        From(slot, round.GetBytes(), round.GetLength());
    }
    int32_t CountSent(uint8_t type) const {
        int32_t n = 0;
        for (const Sent& s : sent)
            if (!s.bytes.empty() && s.bytes[0] == type) ++n;
        return n;
    }
    // Searches from the newest packet backwards. The pointer leads into sent and is no longer
    // valid once another packet is recorded; null means no packet of that type was sent.
    const Sent* LastSent(uint8_t type) const {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (!it->bytes.empty() && it->bytes[0] == type) return &*it;
        return nullptr;
    }
    // The terminate order of node's round at cycle: its five flags, or empty.
    std::vector<int> TerminateFlags(int32_t node, uint32_t cycle) const {
        const RoundBuffer* round = GetRoundStore()->GetRound(node, cycle);
        // A terminate round is the round's opening plus one order of six bytes, the type and five
        // flags. Any other length, such as a round that holds just its opening, gives the same
        // empty result as no round at all.
        if (!round || round->GetLength() != RoundBuffer::kBeginLength + 6) return {};
        const uint8_t* order = round->GetBytes() + RoundBuffer::kBeginLength;
        if (order[0] != NETORDER_TERMINATE) return {};
        // In the tests here the first flag is set when the computer takes over, the second when a
        // silent node is voted out, the third after a quit and the fifth when the local node was
        // itself condemned.
        return {order[1], order[2], order[3], order[4], order[5]};
    }
    // Both the recorded cycle and the transport's execution cycle are set before the orders run,
    // so that what the orders report and schedule refers to this cycle.
    void Execute(uint32_t cycle) {
        g_cycle = cycle;
        SetExecutionCycle(cycle);
        GetRoundStore()->ExecuteCycle(*this, cycle);
    }
    std::vector<Sent> sent;
};

class NodeMonitorTest : public ::testing::Test {
protected:
    // The clock is swapped before the test body makes its network, so no real time gets into the
    // watch. The order queue is shared by all tests and is emptied on both sides of each one.
    void SetUp() override {
        previous = plat::SetClock(&clock);
        g_departures.clear();
        QueuedOrders::Flush();
    }
    void TearDown() override {
        // The virtual clock is a member of this fixture and ends with it, so the previous clock
        // has to be back before then.
        plat::SetClock(previous);
        QueuedOrders::Flush();
    }
    // Serves the transport every 100 ms for ms; other slots listed in
    // talking send a heartbeat each step.
    void Run(LoopbackNetwork& net, uint32_t ms, std::vector<int32_t> talking = {}) {
        // Each step moves the clock first, then delivers the heartbeats, then serves. A talking
        // slot has therefore just been heard when the watch looks at it, while any other slot has
        // been silent 100 ms longer. Time moves in whole steps: 2900 ms takes 29 of them.
        for (uint32_t t = 0; t < ms; t += 100) {
            clock.Advance(100);
            for (int32_t slot : talking) {
                uint8_t p[1] = {NetPacket::HEARTBEAT};
                net.From(slot, p, 1);
            }
            net.Service();
        }
    }
    plat::VirtualClock clock{5000, 0};
    plat::Clock* previous = nullptr;
    NetOrderFactoryScope factory;
};

TEST_F(NodeMonitorTest, TwoNodesOneSilentOneEliminateVoteCondemnsAtOnceAndItsTerminateRunsAtTheCycle) {
    LoopbackNetwork net;
    net.MakeGame(2, 200);
    Run(net, 2900);
    EXPECT_FALSE(net.IsAnyNodeLate()) << "silent for less than 3000 ms";
    // The silence is now 2900 + 200 = 3100 ms, one step past the limit of 3000.
    Run(net, 200);
    EXPECT_EQ(net.GetNodeStatus(1), 4);
    EXPECT_TRUE(net.IsAnyNodeLate());
    EXPECT_EQ(net.GetVoteDelay(), 30000);
    net.CastVote(Network::VOTE_ELIMINATE);
    EXPECT_EQ(net.GetNodeVote(0), 2);
    net.Service();  // voters 2, eliminate 1: a majority
    net.Service();  // nobody else to agree with: applied
    EXPECT_FALSE(net.GetNodeMonitor()->IsCondemning());
    // No round of node 1 for 200 is held: it ends at 200, dropped, eliminated.
    EXPECT_EQ(net.TerminateFlags(1, 200), (std::vector<int>{0, 1, 0, 0, 0}));
    // The terminate round only schedules the departure; the callback hears of it when the round's
    // cycle is executed.
    net.Execute(200);
    ASSERT_EQ(g_departures.size(), 1u);
    EXPECT_EQ(g_departures[0].node, 1);
    EXPECT_EQ(g_departures[0].reason, SessionMessage::REASON_DROPPED);
    EXPECT_EQ(g_departures[0].action, SessionMessage::ACTION_ELIMINATED);
    EXPECT_FALSE(net.IsNodeExpected(1, 201));
    EXPECT_TRUE(net.IsAlone());
}

TEST_F(NodeMonitorTest, ThreeNodesOneVoteOfEachKindWaitForThePluralityTimeAndTheComputerTakesOver) {
    struct Case {
        const char* name;
        uint32_t cycle;
        uint32_t lateAfterMs;  // silence before the node is late
        uint32_t pluralityMs;
    };
    // Cycle 200 lies past the entry period and cycle 50 within it, where both waits are longer:
    // 15000 ms instead of 3000 until the node is late, 45000 instead of 15000 until a plurality is
    // enough.
    const Case cases[] = {{"after the entry period", 200, 3000, 15000},
                          {"in the entry period", 50, 15000, 45000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackNetwork net;
        net.MakeGame(3, c.cycle);
        // Slot 1 keeps talking so that slot 2 alone becomes late and two voters remain.
        Run(net, c.lateAfterMs + 100, {1});
        ASSERT_EQ(net.GetNodeStatus(2), 4);
        ASSERT_TRUE(net.IsAnyNodeLate());
        // One vote for each outcome among two voters is a tie, so neither has a majority and the
        // decision has to wait for the plurality time.
        net.CastVote(Network::VOTE_AI_TAKEOVER);
        net.Vote(1, c.cycle, Network::VOTE_ELIMINATE);
        // The two runs bracket the limit. In the first case 14700 ms have passed since the votes
        // here, and 15100 after the next run, so the condemnation must fall in between.
        Run(net, c.pluralityMs - 300, {1});
        EXPECT_EQ(net.CountSent(NetPacket::CONDEMNATION), 0) << "no majority and not yet the plurality time";
        Run(net, 400, {1});
        ASSERT_EQ(net.CountSent(NetPacket::CONDEMNATION), 1);
        // The 42 bytes are the type, the takeover flag at 1, one condemned flag per slot from 2
        // and one four-byte last cycle per slot from 10: 2 + 8 + 8 * 4. The pointer survives
        // growth of sent, because moving a Sent keeps its byte buffer.
        const uint8_t* entry = net.LastSent(NetPacket::CONDEMNATION)->bytes.data();
        EXPECT_EQ(entry[1], 1) << "the tie goes to the computer";
        EXPECT_EQ(entry[2 + 2], 1);
        EXPECT_EQ(entry[2 + 1], 0);
        // Node 1 agrees: the terminate round goes in at the cycle.
        net.From(1, entry, 42);
        net.Service();
        EXPECT_EQ(net.TerminateFlags(2, c.cycle), (std::vector<int>{1, 1, 0, 0, 0}));
    }
}

TEST_F(NodeMonitorTest, WithoutVotesNothingIsCondemnedHoweverLong) {
    LoopbackNetwork net;
    net.MakeGame(3, 300);
    // Ten minutes of virtual time in 6000 steps. Slot 1 talks throughout, so slot 2 is the silent
    // one, and it must still be active at the end.
    Run(net, 600000, {1});
    EXPECT_TRUE(net.IsAnyNodeLate());
    EXPECT_EQ(net.CountSent(NetPacket::CONDEMNATION), 0);
    EXPECT_TRUE(net.GetNodeMonitor()->IsActive(2));
    // One heartbeat each second would make about 600 in this time; 500 leaves room for the exact
    // start.
    EXPECT_GT(net.CountSent(NetPacket::HEARTBEAT), 500) << "a heartbeat each second";
}

TEST_F(NodeMonitorTest, AQuitAtETerminatesAtEPlusOneWithReasonQuitAndTheTeamEliminated) {
    LoopbackNetwork net;
    net.MakeGame(3, 400);
    RoundBuffer quit;
    quit.BeginAlone(1, 400, 10, 0);
    *quit.ReserveHere(1) = NETORDER_NODEQUIT;
    net.From(1, quit.GetBytes(), quit.GetLength());
    // Node 2 stays in the game, so it too has a round for cycle 400 when that cycle is executed.
    net.RoundFrom(2, 2, 400);
    net.Execute(400);
    // Executing the quit at 400 only puts the terminate round in at 401. No departure is reported
    // until that cycle runs in its turn.
    EXPECT_EQ(net.TerminateFlags(1, 401), (std::vector<int>{0, 0, 1, 0, 0}));
    EXPECT_TRUE(g_departures.empty());
    net.Execute(401);
    ASSERT_EQ(g_departures.size(), 1u);
    EXPECT_EQ(g_departures[0].cycle, 401u);
    EXPECT_EQ(g_departures[0].reason, SessionMessage::REASON_QUIT);
    EXPECT_EQ(g_departures[0].action, SessionMessage::ACTION_ELIMINATED);
    EXPECT_FALSE(net.IsNodeExpected(1, 402));
    EXPECT_TRUE(net.IsNodeExpected(2, 402));
    // A round the quitter still sends for a later cycle changes nothing.
    net.RoundFrom(1, 1, 402);
    EXPECT_FALSE(net.HasRound(1, 402));
}

TEST_F(NodeMonitorTest, KeepAlivesOnlyAreStatusThreeOutsideTheEntryPeriodAndZeroInside) {
    for (uint32_t cycle : {500u, 50u}) {
        SCOPED_TRACE(cycle);
        LoopbackNetwork net;
        net.MakeGame(2, cycle);
        // Twenty steps of 500 ms make 10 seconds with keep-alives but no other packet. That is
        // beyond the 3000 ms limit and short of the 15000 ms of the entry period, so the two
        // cycles must give different results.
        for (int i = 0; i < 20; ++i) {
            clock.Advance(500);
            net.KeepAlive(1);
            net.Service();
        }
        EXPECT_EQ(net.GetNodeStatus(1), cycle > 100 ? 3 : 0);
        EXPECT_EQ(net.IsAnyNodeLate(), cycle > 100);
        if (cycle > 100) EXPECT_EQ(net.GetVoteDelay(), 30000);
    }
}

TEST_F(NodeMonitorTest, ACondemnedNodesRoundsThatReachFurtherOnAnotherNodeAreFetchedBeforeAllAgree) {
    LoopbackNetwork net;
    net.MakeGame(3, 600);
    Run(net, 3100, {1});
    net.CastVote(Network::VOTE_ELIMINATE);
    // With the local vote this makes two eliminate votes from the two nodes still heard, so the
    // next service condemns without waiting for the plurality time.
    net.Vote(1, 600, Network::VOTE_ELIMINATE);
    net.Service();
    ASSERT_TRUE(net.GetNodeMonitor()->IsCondemning());
    // Node 1 holds node 2's rounds up to 602.
    Network::Condemnation theirs;
    theirs.condemned[2] = true;
    // The local node holds no round of node 2, while this entry reaches 602. The two can agree
    // only after the local node has caught up with 600, 601 and 602.
    theirs.lastCycle[2] = 602;
    uint8_t packet[42];
    theirs.Write(packet);
    net.From(1, packet, 42);
    // Each service extends the own entry by a held round or asks for the next.
    std::vector<uint32_t> asked;
    // The limit of 20 steps keeps a condemnation that never settles from hanging the test; the
    // check after the loop then fails.
    for (int step = 0; step < 20 && net.GetNodeMonitor()->IsCondemning(); ++step) {
        const int32_t before = net.CountSent(NetPacket::ROUND_REQUEST);
        net.Service();
        // The terminate round may stand only at 603, one past the last round any node holds. At an
        // earlier cycle it would take the place of a round that node 1 has.
        for (uint32_t c = 600; c <= 604; ++c) EXPECT_TRUE(net.TerminateFlags(2, c).empty() || c == 603) << c;
        if (net.CountSent(NetPacket::ROUND_REQUEST) == before) continue;
        const uint8_t* request = net.LastSent(NetPacket::ROUND_REQUEST)->bytes.data();
        // A round request carries the owner of the wanted round at offset 1 and its cycle at
        // offset 5.
        EXPECT_EQ(NetPacket::GetU32(request + 1), 2u);
        const uint32_t c = NetPacket::GetU32(request + 5);
        asked.push_back(c);
        if (net.GetNodeMonitor()->IsCondemning()) EXPECT_TRUE(net.TerminateFlags(2, 603).empty());
        net.RoundFrom(1, 2, c);  // relayed by node 1
        ASSERT_TRUE(net.HasRound(2, c));
    }
    EXPECT_EQ(asked, (std::vector<uint32_t>{600, 601, 602}));
    EXPECT_FALSE(net.GetNodeMonitor()->IsCondemning());
    EXPECT_EQ(net.TerminateFlags(2, 603), (std::vector<int>{0, 1, 0, 0, 0}));
    EXPECT_TRUE(net.HasRound(2, 602));
}

TEST_F(NodeMonitorTest, ANodeCondemnedByAnActiveOneGivesUpTheOthersVotedWithComputerTakeover) {
    LoopbackNetwork net;
    net.MakeGame(3, 700);
    Network::Condemnation theirs;
    // Slot 0 is the local node, so this entry from node 1 condemns the receiver itself.
    theirs.condemned[0] = true;
    theirs.lastCycle[0] = 700;
    uint8_t packet[42];
    theirs.Write(packet);
    net.From(1, packet, 42);
    net.Service();
    for (int32_t node : {1, 2})
        EXPECT_EQ(net.TerminateFlags(node, 700), (std::vector<int>{1, 0, 0, 0, 1})) << node;
    net.Execute(700);
    ASSERT_EQ(g_departures.size(), 2u);
    EXPECT_EQ(g_departures[0].reason, SessionMessage::REASON_VOTED);
    EXPECT_EQ(g_departures[0].action, SessionMessage::ACTION_AITAKEOVER);
    EXPECT_TRUE(net.IsAlone());
}

TEST_F(NodeMonitorTest, VotesAndCondemnationsOutsideTheirRangesAreDropped) {
    LoopbackNetwork net;
    net.MakeGame(3, 800);
    struct VoteCase {
        const char* name;
        uint32_t cycle;
        int32_t vote;
        bool kept;
    };
    // With E at 800 the kept cycles run from 799 to 864, and the only votes kept are 1 and 2. The
    // cases stand on both sides of each limit.
    const VoteCase votes[] = {{"eliminate at E", 800, 2, true}, {"takeover at E - 1", 799, 1, true},
                              {"at E + 64", 864, 2, true},      {"at E + 65", 865, 2, false},
                              {"at E - 2", 798, 2, false},      {"vote 0", 800, 0, false},
                              {"vote 3", 800, 3, false},        {"vote -1", 800, -1, false}};
    for (const VoteCase& v : votes) {
        // Every case gets its own network, so a vote kept from an earlier case cannot be mistaken
        // for this one.
        LoopbackNetwork fresh;
        fresh.MakeGame(3, 800);
        fresh.Vote(1, v.cycle, v.vote);
        EXPECT_EQ(fresh.GetNodeMonitor()->GetNodeVote(v.cycle, 1) != 0, v.kept) << v.name;
    }
    struct CondemnCase {
        const char* name;
        int at;
        uint32_t value;
    };
    // Each case spoils one field of an entry that would otherwise be valid. Since none may start a
    // condemnation, they can share one network.
    const CondemnCase bad[] = {{"condemned byte 2", 2 + 2, 2},
                               {"takeover byte 2", 1, 2},
                               {"last cycle E - 2", 10 + 4 * 2, 798},
                               {"last cycle E + 65", 10 + 4 * 2, 865}};
    for (const CondemnCase& c : bad) {
        Network::Condemnation entry;
        entry.condemned[2] = true;
        entry.lastCycle[2] = 800;
        uint8_t packet[42];
        entry.Write(packet);
        // Offsets from 10 on hold four-byte cycles; those below hold single flag bytes.
        if (c.at >= 10)
            NetPacket::PutU32(packet + c.at, c.value);
        else
            packet[c.at] = uint8_t(c.value);
        net.From(1, packet, 42);
        EXPECT_FALSE(net.GetNodeMonitor()->IsCondemning()) << c.name;
    }
    uint8_t shortPacket[41] = {NetPacket::CONDEMNATION};
    net.From(1, shortPacket, 41);
    EXPECT_FALSE(net.GetNodeMonitor()->IsCondemning()) << "41 bytes";
}

TEST_F(NodeMonitorTest, ATerminateRoundKeepsTheLocalRoundAndTheQueuedOrders) {
    LoopbackNetwork net;
    net.MakeGame(2, 900);
    // The session transport is global and net ends with this test, so the pointer is taken back on
    // the last line.
    Transport::SetSessionTransport(&net);
    RoundBuffer local;
    local.Begin(0, 903, 10, 7);
    const NetOrderSimple order = NetOrderSimple::SetGameSpeed(4);
    // A full round sends later orders to the queue.
    while (local.GetLength() + int32_t(order.GetSize()) <= RoundBuffer::kMaxLength)
        order.Write(local.Reserve(int32_t(order.GetSize())));
    // The loop stopped because one more order would pass kMaxLength, so this one goes to the queue
    // and the kept count becomes 1.
    order.Write(local.Reserve(int32_t(order.GetSize())));
    ASSERT_EQ(QueuedOrders::GetKeptCount(), 1);
    const std::vector<uint8_t> before(local.GetBytes(), local.GetBytes() + local.GetLength());
    // Makes the terminate round for node 1 while the local round is full and an order waits.
    // Neither the bytes of the local round nor the waiting order may change.
    net.OnNodeQuit(1);
    EXPECT_EQ(QueuedOrders::GetKeptCount(), 1);
    EXPECT_EQ(std::vector<uint8_t>(local.GetBytes(), local.GetBytes() + local.GetLength()), before);
    EXPECT_EQ(net.TerminateFlags(1, 901), (std::vector<int>{0, 0, 1, 0, 0}));
    Transport::SetSessionTransport(nullptr);
}

}  // namespace
