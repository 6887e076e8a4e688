/*
 * Checks how orders are packed into a round, carried over to the next one, and executed on a
 * transport. The fixture makes a running RecordingTransport the session transport; orders enter a
 * round through Reserve or through Issue on the current round, and Execute parses them and applies
 * them for a node. Orders that can't go in yet wait in QueuedOrders until Begin starts a round
 * with them. The session transport, the current round and the queue are shared by all rounds, so
 * SetUp and TearDown reset them around each test.
 */
#include "net/RoundBuffer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "net/NetOrder.h"
#include "net/NetOrderSimple.h"
#include "net/QueuedOrders.h"
#include "net/TransportLocal.h"
#include "services/SaveFolder.h"
#include "net/Replay.h"
#include "RecordArchive.h"
#include "services/File.h"

namespace {

// A local transport that records what the round's orders did to it.
class RecordingTransport : public TransportLocal {
public:
    // Only notes the call and does not pass it to the base class. The list keeps call order, which
    // shows that a checksum is cleared before it is set.
    void SetNodeChecksum(uint32_t checksum, int32_t node) override { checksums.emplace_back(checksum, node); }
    void OnNodeQuit(int32_t node) override { quits.push_back(node); }
    bool IsEntryRound() const override { return entryRound; }

    std::vector<std::pair<uint32_t, int32_t>> checksums;
    std::vector<int32_t> quits;
    // Lets a test play the entry round, in which Begin drops orders queued during the launch.
    bool entryRound = false;
};

// A global, because the callback is a free function that can't reach the fixture. SetUp empties it
// so that no test sees the messages of an earlier one.
std::vector<SessionMessage> g_messages;
void RecordMessage(SessionMessage& message) { g_messages.push_back(message); }

class RoundBufferTest : public ::testing::Test {
protected:
    // The running state matters: while launching, or with no session transport, Reserve queues
    // orders instead of placing them in the round, and the length checks would fail.
    void SetUp() override {
        QueuedOrders::Flush();
        g_messages.clear();
        transport.SetState(Transport::STATE_RUNNING);
        transport.SetSessionMessageCallback(&RecordMessage);
        Transport::SetSessionTransport(&transport);
    }
    // Runs before the fixture's members are destroyed, so the static pointers to the round and the
    // transport never outlive them.
    void TearDown() override {
        RoundBuffer::SetCurrent(nullptr);
        Transport::SetSessionTransport(nullptr);
        QueuedOrders::Flush();
    }

    // Writes raw bytes as one order.
    static void Put(RoundBuffer& round, std::initializer_list<uint8_t> bytes) {
        // Reserve may hand out room in the queue instead of the round, so a non-null result alone
        // does not prove that the round has grown.
        uint8_t* room = round.Reserve(static_cast<int32_t>(bytes.size()));
        ASSERT_NE(room, nullptr);
        std::copy(bytes.begin(), bytes.end(), room);
    }
    // Takes the path of real orders: Issue writes into whichever round is current, so the round is
    // made current just for this call.
    static void Put(RoundBuffer& round, const NetOrderSimple& order) {
        RoundBuffer::SetCurrent(&round);
        ASSERT_TRUE(order.Issue());
        RoundBuffer::SetCurrent(nullptr);
    }

    RecordingTransport transport;
    RoundBuffer round;
};

TEST_F(RoundBufferTest, FreshRoundIsHeaderAndZeroChecksum) {
    round.Begin(3, 0, 0, 0);
    // One skip byte, four header bytes, then the Checksum order that every round starts with: type
    // 0 and four bytes of value. Node 3 shows up in byte 1 because the node sits in the lowest
    // header bits.
    ASSERT_EQ(round.GetLength(), 10);
    const uint8_t expected[10] = {0, 3, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(round.GetBytes(), expected, 10), 0);

    // The checksum is stored low byte first, whatever the machine's own order.
    round.Begin(0, 0, 0, 0xA1B2C3D4u);
    const uint8_t withChecksum[10] = {0, 0, 0, 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1};
    EXPECT_EQ(std::memcmp(round.GetBytes(), withChecksum, 10), 0);
}

TEST_F(RoundBufferTest, HeaderFieldsAreMaskedToTheirWidths) {
    struct Case {
        int32_t node;
        uint32_t cycle;
        int32_t rate;
        int32_t wantNode;
        uint32_t wantCycle;
        int32_t wantRate;
    };
    // The node keeps 3 bits, the cycle 23 and the rate 6. So node 9 becomes 1, cycle 2^23 + 1
    // becomes 1, and rate 70 becomes 70 - 64 = 6. Values at the top of each range must pass
    // unchanged.
    const Case cases[] = {
        {9, (1u << 23) + 1, 70, 1, 1, 6}, {7, 0x7FFFFF, 63, 7, 0x7FFFFF, 63}, {0, 0, 0, 0, 0, 0},
        {8, 1u << 23, 64, 0, 0, 0},       {5, 123456, 10, 5, 123456, 10},
    };
    for (const Case& c : cases) {
        round.Begin(c.node, c.cycle, c.rate, 0);
        EXPECT_EQ(round.GetNode(), c.wantNode) << c.node;
        EXPECT_EQ(round.GetCycle(), c.wantCycle) << c.cycle;
        EXPECT_EQ(round.GetRate(), c.wantRate) << c.rate;
        EXPECT_EQ(round.GetHeader(), RoundBuffer::PackHeader(c.wantNode, c.wantCycle, c.wantRate));
    }
    // The three widths add up to 32 bits, so the largest values together set every bit; a gap or
    // an overlap between fields would show here.
    round.Begin(7, 0x7FFFFF, 63, 0);
    EXPECT_EQ(round.GetHeader(), 0xFFFFFFFFu);
}

TEST_F(RoundBufferTest, EverySimpleOrderRoundTrips) {
    const uint8_t saveId[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xFF};
    // All have the top bit set, so a handle that is cut or changed on its way through the bytes is
    // noticed.
    const uint32_t handles[3] = {0x80000001u, 0x80012345u, 0xFFFFFFFFu};
    const NetOrderSimple orders[] = {
        NetOrderSimple::Checksum(0xDEADBEEFu),
        NetOrderSimple::NodeQuit(),
        NetOrderSimple::Pause(true, 0),
        NetOrderSimple::SetLatency(-250),
        NetOrderSimple::SetGameSpeed(6),
        NetOrderSimple::LatencyProbe(),
        NetOrderSimple::SkipCutscene(),
        NetOrderSimple::ReplayChapter(),
        NetOrderSimple::MultiplayerSave(saveId),
        NetOrderSimple::Diplomacy(NetOrderSimple::DIPLOMACY_ALLY, 5, -7),
        NetOrderSimple::TransferUnits(handles, 3, 4),
        NetOrderSimple::TransferUnits(nullptr, 0, 2),
    };
    // Runs parallel to orders and must be kept in step with it. A transfer takes type, status,
    // four bytes of count, four per handle and the target slot: 7 + 4 * 3 = 19 for three units, 7
    // for none.
    const int32_t sizes[] = {5, 1, 3, 5, 5, 5, 1, 1, 17, 7, 19, 7};
    for (size_t i = 0; i < std::size(orders); ++i) {
        const NetOrderSimple& in = orders[i];
        ASSERT_EQ(in.GetSize(), sizes[i]) << "type " << int(in.type);
        uint8_t bytes[32] = {};
        in.Write(bytes);
        NetOrderSimple out;
        // Parse returns the bytes it consumed, which must equal the size the order claims, or the
        // next order in a round would be read from the wrong place.
        ASSERT_EQ(NetOrderSimple::Parse(bytes, sizes[i], out), sizes[i]) << "type " << int(in.type);
        EXPECT_EQ(out.type, in.type);
        switch (in.type) {
            case NETORDER_CHECKSUM:
                EXPECT_EQ(out.checksum, in.checksum);
                break;
            case NETORDER_PAUSE:
                EXPECT_EQ(out.paused, 1);
                EXPECT_EQ(out.origin, 0);
                break;
            case NETORDER_SETLATENCY:
            case NETORDER_SETGAMESPEED:
                EXPECT_EQ(out.value, in.value);
                break;
            case NETORDER_LATENCYPROBE:
                // The stamp isn't passed in by the test, so it can only be compared with the one
                // the order was made with.
                EXPECT_EQ(out.stamp, in.stamp);
                break;
            case NETORDER_MULTIPLAYERSAVE:
                EXPECT_EQ(std::memcmp(out.saveId, saveId, 16), 0);
                break;
            case NETORDER_DIPLOMACY:
                EXPECT_EQ(out.kind, in.kind);
                EXPECT_EQ(out.targetSlot, in.targetSlot);
                EXPECT_EQ(out.value, in.value);
                break;
            case NETORDER_TRANSFERUNITS:
                EXPECT_EQ(out.status, 0);
                ASSERT_EQ(out.count, in.count);
                for (int32_t h = 0; h < in.count; ++h) EXPECT_EQ(out.GetHandle(h), handles[h]);
                EXPECT_EQ(out.targetSlot, in.targetSlot);
                break;
            // The remaining types are a lone type byte, so the type check above has covered them.
            default:
                break;
        }
        // One byte short of the order is refused, never read past.
        EXPECT_EQ(NetOrderSimple::Parse(bytes, sizes[i] - 1, out), 0) << "type " << int(in.type);
    }
}

TEST_F(RoundBufferTest, ExecuteAppliesSimpleOrdersForTheNode) {
    round.Begin(2, 0, 0, 0xABCDu);
    Put(round, NetOrderSimple::Pause(true, 1));
    Put(round, NetOrderSimple::SetGameSpeed(5));
    Put(round, NetOrderSimple::SetLatency(300));
    Put(round, NetOrderSimple::NodeQuit());
    round.Execute(transport, 2);

    // Cleared first, then set by the round's own Checksum order.
    const std::vector<std::pair<uint32_t, int32_t>> wantChecksums = {{0u, 2}, {0xABCDu, 2}};
    EXPECT_EQ(transport.checksums, wantChecksums);
    EXPECT_TRUE(transport.IsPaused());
    EXPECT_EQ(transport.GetGameSpeed(), 5);
    EXPECT_EQ(transport.quits, std::vector<int32_t>{2});
    // Four orders but three messages: the quit reaches the transport through OnNodeQuit, which is
    // overridden here and only records.
    ASSERT_EQ(g_messages.size(), 3u);
    EXPECT_EQ(g_messages[0].type, SessionMessage::PAUSED);
    EXPECT_EQ(g_messages[1].type, SessionMessage::SPEED_CHANGED);
    EXPECT_EQ(g_messages[2].type, SessionMessage::LATENCY_CHANGED);
    // Messages name the node the round is executed for, here 2, and not the origin 1 given to the
    // Pause order.
    for (const SessionMessage& m : g_messages) EXPECT_EQ(m.node, 2);
}

// Speeds run from 0 to 6. Anything below is held at 0 and anything above at 6, so 7 and 1 << 30
// both give 6.
TEST_F(RoundBufferTest, GameSpeedFromAnOrderIsClampedToTheOfferedRange) {
    const std::pair<int32_t, int32_t> cases[] = {{-5, 0}, {0, 0}, {1, 1},      {4, 4},
                                                 {6, 6},  {7, 6}, {1 << 30, 6}};
    for (const auto& [asked, want] : cases) {
        round.Begin(0, 0, 0, 0);
        Put(round, NetOrderSimple::SetGameSpeed(asked));
        round.Execute(transport, 0);
        EXPECT_EQ(transport.GetGameSpeed(), want) << asked;
    }
}

// Speed orders one after another run as a batch: each still takes effect,
// and is told, in its turn.
std::vector<int32_t> g_speedsTold;
// Reads the speed back from the transport while the message is being delivered. This proves that
// the speed was already set when it was told, and not merely that a message came. A -1 marks any
// other message, to show its place among the speeds.
void RecordSpeed(SessionMessage& message) {
    if (message.type == SessionMessage::SPEED_CHANGED)
        g_speedsTold.push_back(Transport::GetSessionTransport()->GetGameSpeed());
    else
        g_speedsTold.push_back(-1);
}

TEST_F(RoundBufferTest, EverySpeedOrderOfARunTakesEffectInItsTurn) {
    transport.SetSessionMessageCallback(&RecordSpeed);
    g_speedsTold.clear();
    round.Begin(1, 0, 0, 9);
    // Two runs of speed orders, parted by a pause. The 9 is clamped to 6 before it is told, and
    // the pause adds -1, so the list reads 1, 2, 6, -1, 4, 3. Batching must not merge the speeds
    // or carry a run across the pause.
    for (const int32_t speed : {1, 2, 9}) Put(round, NetOrderSimple::SetGameSpeed(speed));
    Put(round, NetOrderSimple::Pause(true, 1));
    for (const int32_t speed : {4, 3}) Put(round, NetOrderSimple::SetGameSpeed(speed));
    round.Execute(transport, 1);
    EXPECT_EQ(g_speedsTold, (std::vector<int32_t>{1, 2, 6, -1, 4, 3}));
    EXPECT_EQ(transport.GetGameSpeed(), 3);

    // A round full of them, its last order cut short: all whole ones run.
    g_speedsTold.clear();
    std::vector<uint8_t> full = {0, 0, 0, 0, 0, 0, 7, 0, 0, 0};
    // Fills the round exactly: 10 bytes of header and checksum, 99 orders of 5 bytes make 505, and
    // the 3 bytes of a cut order reach 508.
    for (int32_t i = 0; i < 99; ++i) full.insert(full.end(), {4, uint8_t(i % 7), 0, 0, 0});
    full.insert(full.end(), {4, 1, 0});
    ASSERT_EQ(full.size(), size_t(RoundBuffer::kMaxLength));
    RoundBuffer received;
    ASSERT_TRUE(received.Assign(full.data(), int32_t(full.size())));
    received.Execute(transport, 2);
    ASSERT_EQ(g_speedsTold.size(), 99u);
    for (int32_t i = 0; i < 99; ++i) EXPECT_EQ(g_speedsTold[size_t(i)], i % 7) << i;
    // The last whole order is number 98, whose speed is 98 % 7 = 0. The cut order asks for 1 and
    // must not count.
    EXPECT_EQ(transport.GetGameSpeed(), 98 % 7);

    // With nobody to tell, the orders act all the same.
    transport.SetSessionMessageCallback(nullptr);
    g_speedsTold.clear();
    round.Begin(1, 0, 0, 9);
    Put(round, NetOrderSimple::SetGameSpeed(5));
    Put(round, NetOrderSimple::Pause(false, 1));
    Put(round, NetOrderSimple::SetLatency(300));
    round.Execute(transport, 1);
    EXPECT_EQ(transport.GetGameSpeed(), 5);
    EXPECT_FALSE(transport.IsPaused());
    EXPECT_TRUE(g_speedsTold.empty());
    // Untold, a run leaves its last whole order's speed, held to the range.
    transport.SetGameSpeed(3);
    // The speed was moved to 3 beforehand, so the expected 0 can come only from this run and not
    // from the earlier execution.
    received.Execute(transport, 2);
    EXPECT_EQ(transport.GetGameSpeed(), 98 % 7);
    round.Begin(1, 0, 0, 9);
    // The run ends at 6, the pause splits it from the next order, and -4 is then held at 0. A
    // batch that looked only at its last order must still clamp it.
    for (const int32_t speed : {2, 9}) Put(round, NetOrderSimple::SetGameSpeed(speed));
    Put(round, NetOrderSimple::Pause(true, 1));
    Put(round, NetOrderSimple::SetGameSpeed(-4));
    round.Execute(transport, 1);
    EXPECT_EQ(transport.GetGameSpeed(), 0);
    round.Begin(1, 0, 0, 9);
    // Here the out-of-range order ends the round, so the upper limit is tested on the final value
    // of an untold run.
    for (const int32_t speed : {1, 9}) Put(round, NetOrderSimple::SetGameSpeed(speed));
    round.Execute(transport, 1);
    EXPECT_EQ(transport.GetGameSpeed(), 6);
    EXPECT_TRUE(g_speedsTold.empty());
}

TEST_F(RoundBufferTest, SkippedRoundExecutesNothing) {
    round.Begin(1, 0, 0, 77);
    Put(round, NetOrderSimple::Pause(true, 1));
    // A nonzero first byte marks the round as skipped. Execute then does not even clear the node's
    // checksum, so the recorded list stays empty.
    round.GetBytes()[0] = 1;
    round.Execute(transport, 1);
    EXPECT_TRUE(transport.checksums.empty());
    EXPECT_FALSE(transport.IsPaused());
}

// Builds a received round: a fresh header, a SetGameSpeed(5), the bytes
// under test, and a SetGameSpeed(2) that must not run when they are bad.
std::vector<uint8_t> RoundAround(std::initializer_list<uint8_t> middle, bool trailer = true) {
    // The first ten bytes are a fresh round for node 0 with checksum 7; type 4 with value 5
    // follows. The speed afterwards tells how far parsing got: 5 if it stopped at the middle
    // bytes, 2 if it went past them.
    std::vector<uint8_t> bytes = {0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 4, 5, 0, 0, 0};
    bytes.insert(bytes.end(), middle);
    // Cases that end in the middle of an order must leave this out, since its bytes would
    // otherwise be taken for the missing ones.
    if (trailer) bytes.insert(bytes.end(), {4, 2, 0, 0, 0});
    return bytes;
}

TEST_F(RoundBufferTest, MalformedOrdersStopTheParseWithoutReadingPastTheRound) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // A count must be checked against the bytes left before it is used. 0x7FFFFFFF times four does
    // not fit in 32 bits, and a count of 2 needs 15 bytes where only 11 are there. An order with
    // an unusable type or length gives no way to find the next one, so parsing has to stop.
    const Case cases[] = {
        {"transfer count beyond the round", RoundAround({10, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1})},
        {"negative transfer count", RoundAround({10, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1})},
        {"transfer count one more than present", RoundAround({10, 0, 2, 0, 0, 0, 1, 2, 3, 4, 1}, false)},
        {"checksum cut at the end", RoundAround({0, 1, 2}, false)},
        {"game speed cut at the end", RoundAround({4, 1, 0}, false)},
        {"diplomacy cut at the end", RoundAround({9, 6, 1, 0}, false)},
        {"multiplayer save cut at the end", RoundAround({8, 1, 2, 3, 4, 5, 6, 7, 8}, false)},
        {"unregistered flexible type", RoundAround({11, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"type 25 cut short", RoundAround({25, 0, 0, 0, 0})},
        {"type 255", RoundAround({255})},
    };
    for (const Case& c : cases) {
        // The transport is shared by all cases. Clearing the list and setting speed 3 makes sure
        // that the 5 expected below comes from this case's own first order.
        transport.checksums.clear();
        transport.SetGameSpeed(3);
        RoundBuffer received;
        ASSERT_TRUE(received.Assign(c.bytes.data(), static_cast<int32_t>(c.bytes.size()))) << c.name;
        received.Execute(transport, 4);
        EXPECT_EQ(transport.GetGameSpeed(), 5) << c.name;  // the order before ran, the one after did not
        // The checksum is cleared and then set to 7 for node 4, because the orders before the bad
        // one still count.
        const std::vector<std::pair<uint32_t, int32_t>> want = {{0u, 4}, {7u, 4}};
        EXPECT_EQ(transport.checksums, want) << c.name;
    }
}

TEST_F(RoundBufferTest, TransferWithNoUnitsIsSevenBytes) {
    // Type, status, a four-byte count of zero and the target slot, with no handles between: the
    // trailing speed order must be found right after the seventh byte.
    const std::vector<uint8_t> bytes = RoundAround({10, 0, 0, 0, 0, 0, 3});
    RoundBuffer received;
    ASSERT_TRUE(received.Assign(bytes.data(), static_cast<int32_t>(bytes.size())));
    received.Execute(transport, 0);
    EXPECT_EQ(transport.GetGameSpeed(), 2);  // parsing went on past it
}

TEST_F(RoundBufferTest, RoundLengthOutsideTenTo508IsRefused) {
    // Larger than the longest round, so the 509-byte call is refused for its length alone. All
    // zeros also form a valid round, since the byte after the header is then type 0, a Checksum.
    uint8_t bytes[600] = {};
    RoundBuffer received;
    EXPECT_FALSE(received.Assign(bytes, 9));
    EXPECT_FALSE(received.Assign(bytes, 509));
    EXPECT_FALSE(received.Assign(nullptr, 10));
    // A refused Assign leaves the buffer as it was: still empty here, and still at 508 after the
    // refusal further down.
    EXPECT_EQ(received.GetLength(), 0);
    EXPECT_TRUE(received.Assign(bytes, 10));
    EXPECT_TRUE(received.Assign(bytes, 508));
    // The first order is always the checksum: a node's checksum of 0 is
    // never compared, so a round without one would pass unchecked.
    bytes[RoundBuffer::kHeaderLength] = 1;
    EXPECT_FALSE(received.Assign(bytes, 10));
    EXPECT_EQ(received.GetLength(), 508);

    // With length 0 there is no header to read, so Execute must return before touching the
    // transport.
    RoundBuffer neverBegun;
    neverBegun.Execute(transport, 0);
    EXPECT_TRUE(transport.checksums.empty());
}

// A flexible order for the factory seam: type 11, a 32-bit value; its size
// is what it says it is, to model a mangled order.
struct TestOrder : NetOrderFlexible {
    TestOrder(uint32_t v, int32_t size) : NetOrderFlexible(11), value(v), claimedSize(size) {}
    int32_t GetSize() const override { return claimedSize; }
    void Execute(Transport& transport, int32_t node) override {
        executed.emplace_back(value, node);
        (void)transport;
    }
    // Writes the type and four bytes of value, 5 in all, whatever claimedSize says. GetSize can
    // therefore disagree with the bytes actually written.
    void Serialize(NetOrderCursor& cursor) const override {
        cursor.WriteByte(GetType());
        cursor.WriteUInt(value);
    }
    uint32_t value;
    int32_t claimedSize;
    // Static because the orders that run are built by the factory, and the test holds no pointer
    // to them. It has to be cleared before each part of the test.
    static std::vector<std::pair<uint32_t, int32_t>> executed;
};
std::vector<std::pair<uint32_t, int32_t>> TestOrder::executed;

// The type byte has already been read from the cursor, so only the value is left. The value 0xBAD
// selects a claimed size of 9 against the 5 bytes consumed, which is how a test asks for a mangled
// order.
NetOrderFlexible* MakeTestOrder(uint8_t, NetOrderCursor& cursor) {
    const uint32_t v = cursor.ReadUInt();
    return new TestOrder(v, v == 0xBADu ? 9 : 5);
}

TEST_F(RoundBufferTest, FlexibleOrdersGoThroughTheFactory) {
    // 25 is the craft upgrade now and 30 the purchase; 32 stays unassigned.
    EXPECT_EQ(NetOrderFactory::Register(32, &MakeTestOrder), nullptr);
    // The earlier maker is kept and registered again at the end, because the factory is shared
    // with the other tests.
    const NetOrderMaker previous = NetOrderFactory::Register(11, &MakeTestOrder);
    // Type 32 was given a maker just above, yet nothing may be built for it: registering an
    // unassigned type has no effect.
    for (uint8_t type : {uint8_t(32)}) {
        uint8_t bytes[8] = {type};
        NetOrderCursor cursor;
        cursor.InitRead(bytes, 8);
        EXPECT_EQ(MakeFlexibleNetOrder(cursor), nullptr) << int(type);
    }

    TestOrder::executed.clear();
    round.Begin(6, 0, 0, 0);
    RoundBuffer::SetCurrent(&round);
    EXPECT_TRUE(TestOrder(0x11223344u, 5).Issue());
    RoundBuffer::SetCurrent(nullptr);
    Put(round, NetOrderSimple::SetGameSpeed(4));
    // The value is 0xBAD, low byte first. The order must neither run nor let the one after it run,
    // so the speed stays at 4.
    Put(round, {11, 0xAD, 0x0B, 0, 0});  // says 9 bytes, consumed 5: mangled
    Put(round, NetOrderSimple::SetGameSpeed(2));
    round.Execute(transport, 6);
    const std::vector<std::pair<uint32_t, int32_t>> want = {{0x11223344u, 6}};
    EXPECT_EQ(TestOrder::executed, want);
    EXPECT_EQ(transport.GetGameSpeed(), 4);

    // A flexible order cut by the round's end overruns its cursor.
    TestOrder::executed.clear();
    // The value needs four bytes and the round has only two left, so the order must be dropped
    // even though the maker returns one.
    const std::vector<uint8_t> cut = RoundAround({11, 1, 2}, false);
    RoundBuffer received;
    ASSERT_TRUE(received.Assign(cut.data(), static_cast<int32_t>(cut.size())));
    received.Execute(transport, 0);
    EXPECT_TRUE(TestOrder::executed.empty());

    NetOrderFactory::Register(11, previous);
}

TEST_F(RoundBufferTest, A498ByteOrderFillsAFreshRoundAndLargerOnesAreRefused) {
    round.Begin(0, 0, 0, 0);
    // 508 bytes less the 10 of a fresh round leave 498. An order of 499 would fit no round at all,
    // so it is refused and not queued, where it would wait for ever.
    EXPECT_EQ(round.Reserve(499), nullptr);
    EXPECT_EQ(round.Reserve(0), nullptr);
    EXPECT_EQ(round.Reserve(-4), nullptr);
    EXPECT_TRUE(QueuedOrders::IsEmpty());
    uint8_t* room = round.Reserve(498);
    // The room is the round's own memory right after the checksum, so the caller writes the order
    // in place.
    ASSERT_EQ(room, round.GetBytes() + 10);
    EXPECT_EQ(round.GetLength(), 508);
    EXPECT_TRUE(QueuedOrders::IsEmpty());

    // The next one waits for the next round, which it starts.
    uint8_t* queued = round.Reserve(5);
    ASSERT_NE(queued, nullptr);
    EXPECT_EQ(QueuedOrders::GetCount(), 1);
    // This room lies in the queue. It must be filled before the next Begin, which moves the
    // waiting order into the round.
    NetOrderSimple::SetGameSpeed(4).Write(queued);
    round.Begin(0, 0, 0, 0);
    EXPECT_EQ(round.GetLength(), 15);
    EXPECT_EQ(round.GetBytes()[10], NETORDER_SETGAMESPEED);
    EXPECT_TRUE(QueuedOrders::IsEmpty());
}

TEST_F(RoundBufferTest, WaitingOrdersAreNeverOvertaken) {
    round.Begin(0, 0, 0, 0);
    // Takes the round to 410 bytes, leaving 98: too few for a or b, but enough for c.
    ASSERT_NE(round.Reserve(400), nullptr);
    uint8_t* a = round.Reserve(300);  // does not fit: queued
    uint8_t* b = round.Reserve(200);  // queued behind a
    uint8_t* c = round.Reserve(5);    // would fit, but a and b wait
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(round.GetLength(), 410);
    EXPECT_EQ(QueuedOrders::GetCount(), 3);
    // Reserved room is filled with one distinct byte per order, so the first byte at each offset
    // tells which order landed there.
    std::memset(a, 0xA1, 300);
    std::memset(b, 0xB2, 200);
    std::memset(c, 0xC3, 5);

    round.Begin(0, 0, 0, 0);  // a fits (310), then b does not: b and c stay
    EXPECT_EQ(round.GetLength(), 310);
    EXPECT_EQ(round.GetBytes()[10], 0xA1);
    // With a in place, b would reach 510, over the limit of 508. Moving stops there, though c
    // would still fit, because letting it pass would change the order of execution.
    EXPECT_EQ(QueuedOrders::GetCount(), 2);
    uint8_t* d = round.Reserve(5);  // still behind b and c
    ASSERT_NE(d, nullptr);
    std::memset(d, 0xD4, 5);
    EXPECT_EQ(round.GetLength(), 310);

    round.Begin(0, 0, 0, 0);  // b, c, d in their order
    // 10 + 200 + 5 + 5 = 220, so b starts at 10, c at 210 and d at 215.
    ASSERT_EQ(round.GetLength(), 220);
    EXPECT_EQ(round.GetBytes()[10], 0xB2);
    EXPECT_EQ(round.GetBytes()[210], 0xC3);
    EXPECT_EQ(round.GetBytes()[215], 0xD4);
    EXPECT_TRUE(QueuedOrders::IsEmpty());
    EXPECT_NE(round.Reserve(5), nullptr);
    EXPECT_EQ(round.GetLength(), 225);  // nothing waits: straight into the round
}

TEST_F(RoundBufferTest, OnlyOrdersQueuedDuringTheLaunchAreDropped) {
    round.Begin(0, 0, 0, 0);
    transport.SetState(Transport::STATE_LAUNCHING);
    uint8_t* stale = round.Reserve(5);
    ASSERT_NE(stale, nullptr);
    NetOrderSimple::SetGameSpeed(1).Write(stale);
    EXPECT_EQ(round.GetLength(), 10);  // while launching everything waits
    // Begin during the launch empties the queue without taking anything into the round.
    round.Begin(0, 0, 0, 0);
    EXPECT_EQ(round.GetLength(), 10);
    EXPECT_TRUE(QueuedOrders::IsEmpty());

    // A stale order still queued when the game runs is dropped too, and does
    // not hold back the player's orders.
    ASSERT_NE(round.Reserve(5), nullptr);
    transport.SetState(Transport::STATE_RUNNING);
    transport.entryRound = true;
    // The order was queued while launching, and this is the entry round, so it is dropped even
    // though the state is now running.
    round.Begin(0, 0, 0, 0);
    EXPECT_TRUE(QueuedOrders::IsEmpty());
    ASSERT_NE(round.Reserve(5), nullptr);
    EXPECT_EQ(round.GetLength(), 15);

    // The player's orders of the first cycles that overflow wait and run.
    ASSERT_NE(round.Reserve(490), nullptr);
    uint8_t* overflow = round.Reserve(5);
    ASSERT_NE(overflow, nullptr);
    NetOrderSimple::SetGameSpeed(5).Write(overflow);
    // entryRound is still true, but this order was queued while running, since 505 + 5 passes 508.
    // It must be kept: what decides is the state in which it was queued, not the round that would
    // take it.
    round.Begin(0, 0, 0, 0);
    EXPECT_EQ(round.GetLength(), 15);
    round.Execute(transport, 0);
    EXPECT_EQ(transport.GetGameSpeed(), 5);
}

TEST_F(RoundBufferTest, WithoutASessionTransportOrdersWaitForTheNextRound) {
    Transport::SetSessionTransport(nullptr);
    round.Begin(0, 0, 0, 0);
    uint8_t* room = round.Reserve(5);
    ASSERT_NE(room, nullptr);
    NetOrderSimple::SetGameSpeed(2).Write(room);
    EXPECT_EQ(round.GetLength(), 10);
    // There is still no session transport, yet Begin takes the waiting order in: 10 + 5 = 15. Only
    // placing an order directly needs the transport.
    round.Begin(0, 0, 0, 0);
    EXPECT_EQ(round.GetLength(), 15);
}

}  // namespace

namespace {

class ArchiveRecorder : public Replay::Recorder {
public:
    FileWriter* GetArchive() override { return &archive; }
    RecordArchive archive;
};

// Gives 0 for a record shorter than four bytes, so a wrong layout fails a comparison instead of
// reading past the record.
int32_t IntOf(const std::vector<uint8_t>& r) {
    int32_t v = 0;
    if (r.size() >= 4) std::memcpy(&v, r.data(), 4);
    return v;
}

}  // namespace

// An executed round goes into the replay being recorded: type, node, length,
// then its bytes as they stand; a skipped round records nothing.
TEST_F(RoundBufferTest, ExecutedRoundsAreRecordedInTheReplay) {
    ArchiveRecorder recorder;
    g_replayRecorder = &recorder;
    round.Begin(2, 0, 0, 0);
    Put(round, NetOrderSimple::SetGameSpeed(4));
    // Taken before Execute, so the replay is compared with the round as it was sent in.
    const std::vector<uint8_t> bytes(round.GetBytes(), round.GetBytes() + round.GetLength());
    round.Execute(transport, 2);
    const auto& r = recorder.archive.records;
    // Three leading fields and one record per byte: the round is 15 bytes long, which makes 18
    // records.
    ASSERT_EQ(r.size(), 3 + bytes.size());
    EXPECT_EQ(IntOf(r[0]), Replay::ACTION_ROUND);
    EXPECT_EQ(IntOf(r[1]), 2);
    EXPECT_EQ(IntOf(r[2]), int32_t(bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(r[3 + i], std::vector<uint8_t>{bytes[i]}) << i;

    recorder.archive.records.clear();
    round.Begin(2, 0, 0, 0);
    round.GetBytes()[0] = 1;  // skipped
    round.Execute(transport, 2);
    EXPECT_TRUE(recorder.archive.records.empty());
    // The recorder is a local object, so the global pointer must be cleared before it goes out of
    // scope.
    g_replayRecorder = nullptr;
}

// The multiplayer-save order saves the game into the save folder; a node
// outside the seats saves nothing.
TEST_F(RoundBufferTest, MultiplayerSaveOrderSavesTheGame) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("mpsave_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // Copied into a string, because setting the new path replaces the old one, which is needed
    // again at the end.
    const std::string savedFolder = g_saveFolderPath.c_str();
    g_saveFolderPath.Set(folder.string().c_str());
    const uint8_t id[NetOrderSimple::kSaveIdSize] = {1, 2, 3};
    // Node 9 has to come first: the check counts all files in the folder, which must still be
    // empty after it. Node 1 then adds one.
    for (const auto& [node, files] : {std::pair<int32_t, size_t>{9, 0}, {1, 1}}) {
        // The header masks node 9 down to 1, a valid seat. Nothing is saved all the same, because
        // the node passed to Execute is the one that counts.
        round.Begin(node, 0, 0, 0);
        Put(round, NetOrderSimple::MultiplayerSave(id));
        round.Execute(transport, node);
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() != ".tmp") ++count;
        EXPECT_EQ(count, files) << node;
    }
    g_saveFolderPath.Set(savedFolder.c_str());
    fs::remove_all(folder);
}
