/*
 * Checks the store that files network rounds by cycle and node until a game cycle can run. The
 * tests build small rounds, file them as objects or as raw bytes, and then ask the store whether a
 * cycle is complete, which rate it proposes, or what it still holds. The transport double links
 * the two sides: its expected set decides which nodes count, and it records the checksums and
 * repeat requests the store sends back. Forgetting goes by cycle number, and later cycles are
 * filed after it to show that nothing old comes through.
 */
#include "net/RoundStore.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "net/Net.h"
#include "net/NetOrderSimple.h"
#include "net/NetOrderTypes.h"
#include "net/TransportLocal.h"
#include "support/LogCapture.h"

namespace {

// A transport that expects the nodes it is told, asked for rounds and told
// which node's checksum was set in what order.
class ExpectingTransport : public TransportLocal {
public:
    bool IsNodeExpected(int32_t node, uint32_t) const override { return expected.count(node) != 0; }
    void RequestRound(int32_t node, uint32_t cycle) override { requests.emplace_back(node, cycle); }
    // Zero checksums are left out of the record. MakeRound gives node 0 the checksum 100, so a
    // round of node 0 that runs is still recorded.
    void SetNodeChecksum(uint32_t checksum, int32_t node) override {
        if (checksum != 0) executed.push_back(node);
    }
    std::set<int32_t> expected;
    std::vector<std::pair<int32_t, uint32_t>> requests;
    std::vector<int32_t> executed;
};

// The round holds its opening part alone, with no further orders, so its length is
// RoundBuffer::kBeginLength.
RoundBuffer MakeRound(int32_t node, uint32_t cycle, int32_t rate) {
    RoundBuffer round;
    // The node in the checksum shows which round ran.
    round.Begin(node, cycle, rate, 100u + uint32_t(node));
    return round;
}

}  // namespace

TEST(RoundStoreTest, ACycleIsCompleteWithTheRoundsOfItsExpectedNodesAlone) {
    ExpectingTransport transport;
    transport.expected = {0, 3};
    Network::RoundStore store;
    // With two nodes expected, a cycle nothing was filed for is incomplete, not an error.
    EXPECT_FALSE(store.HasAllRounds(transport, 7));
    ASSERT_TRUE(store.Store(7, 0, MakeRound(0, 7, 10)));
    EXPECT_FALSE(store.HasAllRounds(transport, 7));
    ASSERT_TRUE(store.Store(7, 3, MakeRound(3, 7, 10)));
    EXPECT_TRUE(store.HasAllRounds(transport, 7));
    // A round of a node that is not expected is neither needed nor executed.
    ASSERT_TRUE(store.Store(7, 5, MakeRound(5, 7, 10)));
    store.ExecuteCycle(transport, 7);
    EXPECT_EQ(transport.executed, (std::vector<int32_t>{0, 3}));
    // Nodes are 0..7.
    EXPECT_FALSE(store.Store(7, 8, MakeRound(0, 7, 10)));
    EXPECT_FALSE(store.Store(7, -1, MakeRound(0, 7, 10)));
}

TEST(RoundStoreTest, TheProposedRateIsTheLowestOfTheExpectedNodes) {
    struct Case {
        std::vector<int32_t> rates;  // of nodes 0, 1, 2 ...
        std::set<int32_t> expected;
        int32_t want;
    };
    // With nodes 0 and 2 expected, the minimum runs over 20 and 30 and gives 20, although node 1
    // proposed 12. With no node expected there is nothing to take a minimum of, and the answer is
    // 0.
    const Case cases[] = {
        {{20, 12, 30}, {0, 1, 2}, 12},
        {{20, 12, 30}, {0, 2}, 20},  // node 1 is not expected
        {{20, 12, 30}, {}, 0},
        {{63}, {0}, 63},
    };
    for (const Case& c : cases) {
        ExpectingTransport transport;
        transport.expected = c.expected;
        Network::RoundStore store;
        for (size_t n = 0; n < c.rates.size(); ++n)
            store.Store(4, int32_t(n), MakeRound(int32_t(n), 4, c.rates[n]));
        EXPECT_EQ(store.GetProposedRate(transport, 4), c.want) << c.rates.size() << " " << c.expected.size();
    }
}

TEST(RoundStoreTest, NodesExecuteInNodeOrderWhateverTheirArrival) {
    ExpectingTransport transport;
    transport.expected = {2, 5};
    Network::RoundStore store;
    // Node 5 is filed before node 2, so running in order of arrival would record 5, 2 and fail the
    // check.
    store.Store(9, 5, MakeRound(5, 9, 10));
    store.Store(9, 2, MakeRound(2, 9, 10));
    store.ExecuteCycle(transport, 9);
    EXPECT_EQ(transport.executed, (std::vector<int32_t>{2, 5}));
}

TEST(RoundStoreTest, ARoundStoredTwiceIsReplacedAndForgettingGoesUpToTheCycle) {
    Network::RoundStore store;
    store.Store(1, 0, MakeRound(0, 1, 10));
    // Same cycle and node as the line before, with rate 40 instead of 10, so the rate read back
    // tells which of the two was kept.
    store.Store(1, 0, MakeRound(0, 1, 40));
    ASSERT_NE(store.GetRound(0, 1), nullptr);
    EXPECT_EQ(store.GetRound(0, 1)->GetRate(), 40);
    for (uint32_t cycle : {2u, 3u, 5u}) store.Store(cycle, 1, MakeRound(1, cycle, 10));
    // The bound is inclusive: cycles 1, 2 and 3 go, and cycle 5 is the one left to count.
    store.ForgetUpTo(3);
    EXPECT_FALSE(store.HasRound(0, 1));
    EXPECT_FALSE(store.HasRound(1, 3));
    EXPECT_TRUE(store.HasRound(1, 5));
    EXPECT_EQ(store.GetCycleCount(), 1u);
}

// A forgotten cycle's entry is filed again for a later cycle: none of its
// old rounds may come back with it. Bytes the round refuses leave what was
// stored.
TEST(RoundStoreTest, AForgottenCyclesRoomComesBackEmptyAndRefusedBytesReplaceNothing) {
    Network::RoundStore store;
    // All eight nodes are filled in six cycles, so a leftover round of any node would show once
    // the room is used again.
    for (uint32_t cycle = 1; cycle <= 6; ++cycle)
        for (int32_t node = 0; node < 8; ++node)
            ASSERT_TRUE(store.Store(cycle, node, MakeRound(node, cycle, 10)));
    store.ForgetUpTo(6);
    ASSERT_TRUE(store.IsEmpty());
    // Seven cycles follow the six forgotten ones, so the check goes on past the number of cycles
    // held before. Node 3 alone is filed, and the other seven nodes must read as absent in each
    // cycle.
    for (uint32_t cycle = 10; cycle <= 16; ++cycle) {
        const RoundBuffer round = MakeRound(3, cycle, 20);
        ASSERT_TRUE(store.StoreBytes(cycle, 3, round.GetBytes(), round.GetLength()));
        for (int32_t node = 0; node < 8; ++node)
            EXPECT_EQ(store.HasRound(node, cycle), node == 3) << "cycle " << cycle << " node " << node;
        EXPECT_EQ(store.GetRound(3, cycle)->GetCycle(), cycle);
    }
    for (uint32_t cycle = 1; cycle <= 6; ++cycle) EXPECT_FALSE(store.HasRound(0, cycle));

    // The rate is 40 while the stored round of node 3 in cycle 10 has 20, so a wrongly accepted
    // replacement would show in GetRate.
    RoundBuffer bad = MakeRound(3, 10, 40);
    bad.GetBytes()[RoundBuffer::kHeaderLength] = NETORDER_PAUSE;  // not the checksum first
    LogCapture log({&LOG_NET_ERR});
    EXPECT_FALSE(store.StoreBytes(10, 3, bad.GetBytes(), bad.GetLength()));
    // One byte short of the smallest round. The log text below reports it as 9 bytes, which puts
    // kBeginLength at 10.
    EXPECT_FALSE(store.StoreBytes(10, 3, bad.GetBytes(), RoundBuffer::kBeginLength - 1));
    // The length must be refused before the bytes are read, because it claims one more than a
    // round can have.
    EXPECT_FALSE(store.StoreBytes(10, 3, bad.GetBytes(), RoundBuffer::kMaxLength + 1));
    // These bytes form a proper round, so the node number 8, one past the last node, is the reason
    // for the refusal.
    EXPECT_FALSE(store.StoreBytes(10, 8, MakeRound(0, 10, 10).GetBytes(), RoundBuffer::kBeginLength));
    // Node 4 has nothing in cycle 11, so this shows that a refusal leaves an empty place empty,
    // where the calls above show that it leaves a filled one alone.
    EXPECT_FALSE(store.StoreBytes(11, 4, bad.GetBytes(), bad.GetLength()));
    ASSERT_NE(store.GetRound(3, 10), nullptr);
    EXPECT_EQ(store.GetRound(3, 10)->GetRate(), 20) << "the earlier round stays";
    EXPECT_FALSE(store.HasRound(4, 11)) << "a refused round takes no slot";
    const std::string text = log.Finish();
    EXPECT_NE(text.find("Refusing round whose first order is of type 2"), std::string::npos) << text;
    EXPECT_NE(text.find("Refusing round of 9 bytes"), std::string::npos) << text;
}

// The store keeps the cycle it last looked up; filing, forgetting and
// filing again must never let it answer for a cycle that is gone. A copied
// round is its bytes alone: the room after them is zero, whatever the slot
// held before.
TEST(RoundStoreTest, TheLastCycleLookedUpNeverAnswersForAForgottenOne) {
    Network::RoundStore store;
    RoundBuffer longer = MakeRound(1, 20, 10);
    for (int i = 0; i < 40; ++i) ASSERT_NE(longer.ReserveHere(5), nullptr);
    for (int i = RoundBuffer::kBeginLength; i < longer.GetLength(); ++i) longer.GetBytes()[i] = 0;
    ASSERT_TRUE(store.StoreBytes(20, 1, longer.GetBytes(), longer.GetLength()));
    ASSERT_TRUE(store.HasRound(1, 20));
    const RoundBuffer shorter = MakeRound(1, 20, 30);
    ASSERT_TRUE(store.StoreBytes(20, 1, shorter.GetBytes(), shorter.GetLength()));
    // The pointer leads to the store's round after the second filing, so length and rate must both
    // be those of the shorter round.
    const RoundBuffer* kept = store.GetRound(1, 20);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->GetLength(), RoundBuffer::kBeginLength);
    EXPECT_EQ(kept->GetRate(), 30);
    for (int i = kept->GetLength(); i < RoundBuffer::kMaxLength; ++i)
        ASSERT_EQ(kept->GetBytes()[i], 0) << "byte " << i;

    store.ForgetUpTo(20);
    // Cycle 20 was the last one looked up before it was forgotten, so a remembered lookup that
    // outlived ForgetUpTo would answer here.
    EXPECT_FALSE(store.HasRound(1, 20));
    EXPECT_EQ(store.GetRound(1, 20), nullptr);
    // The forgotten cycle's room is filed again for another cycle.
    ASSERT_TRUE(store.Store(21, 2, MakeRound(2, 21, 10)));
    EXPECT_FALSE(store.HasRound(1, 20));
    EXPECT_FALSE(store.HasRound(2, 20));
    EXPECT_TRUE(store.HasRound(2, 21));
    // Cycle 19 is filed after cycle 21: cycles may come in any order, and the lookups must keep
    // the two apart.
    ASSERT_TRUE(store.Store(19, 5, MakeRound(5, 19, 10)));
    EXPECT_TRUE(store.HasRound(2, 21));
    EXPECT_TRUE(store.HasRound(5, 19));
    EXPECT_FALSE(store.HasRound(5, 21));
    // Forgetting follows the cycle number and not the order of filing. Cycle 19 came last and
    // goes, while 21 came first and stays.
    store.ForgetUpTo(19);
    EXPECT_FALSE(store.HasRound(5, 19));
    EXPECT_TRUE(store.HasRound(2, 21));
    EXPECT_EQ(store.GetCycleCount(), 1u);
    store.ForgetUpTo(21);
    EXPECT_FALSE(store.HasRound(2, 21));
    EXPECT_TRUE(store.IsEmpty());
}

TEST(RoundStoreTest, OverdueRoundsAreAskedForAgainAndLogged) {
    ExpectingTransport transport;
    transport.expected = {0, 1, 6};
    Network::RoundStore store;
    store.Store(12, 1, MakeRound(1, 12, 10));
    LogCapture log({&LOG_NET_WARN});
    store.RequestOverdueRounds(transport, 12);
    const std::string text = log.Finish();
    // Node 1 has its round for cycle 12, so the requests go to nodes 0 and 6, in node order.
    EXPECT_EQ(transport.requests, (std::vector<std::pair<int32_t, uint32_t>>{{0, 12}, {6, 12}}));
    EXPECT_NE(text.find("RoundStore asking for overdue packet for node 6 round 12"), std::string::npos)
        << text;
}
