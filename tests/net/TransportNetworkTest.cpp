/*
 * Drives TransportNetwork without a real connection: outgoing packets are kept in a list and
 * incoming ones are passed straight to HandlePacket with a sender address. Packet tests start from
 * a session put directly into the wanted state. Lockstep tests install a virtual clock, open the
 * game loop, step it with RunCycle or AdvanceCycleTimers, and close it again. Hooks, the clock,
 * the session transport and the profile source are shared by the process, so a test that replaces
 * one puts it back at its end.
 */
#include "net/TransportNetwork.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "net/GameSetup.h"
#include "services/CampaignState.h"
#include "net/NetNodeMonitor.h"
#include "net/NetOrderServices.h"
#include "net/NetOrder.h"
#include "net/RoundBuffer.h"
#include "net/SyncLog.h"
#include "platform/PlatClock.h"
#include "services/Cmdline.h"
#include "services/Crc32.h"
#include "services/Localized_Strings.h"

namespace {

// One outgoing packet, with its bytes copied so that it can be read after the sender's buffer is
// gone.
struct Sent {
    uint32_t address;  // 0: to all
    std::vector<uint8_t> bytes;
};

// Records what it sends; the receiving side is HandlePacket itself.
class RecordingNetwork : public TransportNetwork {
public:
    void SendTo(uint32_t address, const uint8_t* packet, int32_t length) override {
        sent.push_back({address, std::vector<uint8_t>(packet, packet + length)});
    }
    // Broadcasts are told apart by address 0, which no slot of MakeSession uses. The two flags are
    // not recorded.
    void SendToAll(const uint8_t* packet, int32_t length, bool, bool) override {
        sent.push_back({0, std::vector<uint8_t>(packet, packet + length)});
    }
    void UpdateSessionListing() override {}
    void OnHostLaunch() override {}

    // Four human slots, nodes 100 + slot; the local slot is 0.
    void MakeSession(int32_t state, int32_t group = 0) {
        CreateGameSetup(true, 0, 0);
        GameSetupDetails& d = GetGameSetup()->GetDetails();
        for (int32_t slot = 0; slot < 4; ++slot) {
            d.m_slots[slot].m_type = SetupSlotType::Human;
            d.m_slots[slot].m_nodeId = 100 + slot;
            // One group for all four slots makes the other three allies of the local slot, which
            // decides who gets its marked objects.
            d.m_slots[slot].m_group = group;
        }
        SetState(state);
        // A session put straight into the running state never passes through OpenGameLoop, so the
        // round store and node monitor are made here and the four slots marked active.
        if (state == STATE_RUNNING) {
            CreateLockstepObjects();
            for (int32_t slot = 0; slot < 4; ++slot) GetNodeMonitor()->MarkActive(slot);
        }
    }
    std::vector<Sent> sent;
};

// Builds the bytes of a round without orders. The last argument of Begin is fixed, so two calls
// with the same node, cycle and rate give equal packets that can be compared byte for byte.
std::vector<uint8_t> Round(int32_t node, uint32_t cycle, int32_t rate = 10) {
    RoundBuffer round;
    round.Begin(node, cycle, rate, 0x1234);
    return std::vector<uint8_t>(round.GetBytes(), round.GetBytes() + round.GetLength());
}

// The callback is a plain function and needs a global to write to. Tests clear it first, since
// messages of an earlier test would still be there.
std::vector<SessionMessage> g_messages;
void Record(SessionMessage& m) { g_messages.push_back(m); }

TEST(TransportNetwork, MalformedPacketsAreDroppedBeforeAnyFieldIsUsed) {
    RecordingNetwork net;
    net.MakeSession(Transport::STATE_RUNNING, 1);
    g_messages.clear();
    net.SetSessionMessageCallback(&Record);
    // Each packet breaks one rule of its layout. In chat, byte 2 is the text length with its
    // terminator: 40 runs past the five bytes left, and 2 covers "hi" but not a zero.
    struct Case {
        const char* rule;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"an empty packet", {}},
        {"a packet over 508 bytes", std::vector<uint8_t>(509, NetPacket::HEARTBEAT)},
        {"a heartbeat of two bytes", {NetPacket::HEARTBEAT, 0}},
        {"a load progress of four bytes", {NetPacket::LOAD_PROGRESS, 0, 0, 0}},
        {"chat whose length runs past the packet", {NetPacket::CHAT, 1, 40, 'h', 'i', 0, 'n', 0}},
        {"chat whose text is not terminated in its field", {NetPacket::CHAT, 1, 2, 'h', 'i', 'n', 0}},
        {"chat whose name is not terminated", {NetPacket::CHAT, 1, 3, 'h', 'i', 0, 'n', 'm'}},
        {"chat with a zero text length", {NetPacket::CHAT, 1, 0, 0, 0}},
        {"a launch refusal code of 17", {NetPacket::LAUNCH_REFUSED, 17, 0, 0, 0}},
        {"a launch refusal code below 0", {NetPacket::LAUNCH_REFUSED, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"a round request for slot 8", {NetPacket::ROUND_REQUEST, 8, 0, 0, 0, 0, 0, 0, 0}},
        {"a round of nine bytes", {0, 1, 0, 0, 0, 2, 0, 0, 0}},
        {"a marked-objects packet without its count", {NetPacket::MARKED_OBJECTS, 1, 0}},
        {"a file transfer of seven bytes", {NetPacket::FILE_TRANSFER, 0, 0, 0, 0, 0, 0}},
    };
    // Address 101 is the seated, active slot 1, so a drop is due to the bytes and not to the
    // sender. The four checks cover the callback, replies, the round store and the marked set. The
    // same transport serves every case, so a packet wrongly taken would also fail the cases after
    // it.
    for (const Case& c : cases) {
        net.HandlePacket(101, c.bytes.data(), int32_t(c.bytes.size()));
        EXPECT_TRUE(g_messages.empty()) << c.rule;
        EXPECT_TRUE(net.sent.empty()) << c.rule;
        EXPECT_EQ(net.GetRoundStore()->GetCycleCount(), 0u) << c.rule;
        EXPECT_TRUE(net.GetSlotMarkedObjects(1).empty()) << c.rule;
    }
    // A not-a-number load progress is refused; infinity too.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        uint8_t p[5];
        NetPacket::WriteLoadProgress(p, bad);
        net.HandlePacket(101, p, 5);
        // The refused value leaves the progress at its starting 0.
        EXPECT_EQ(net.GetNodeLoadProgress(1), 0.0f);
    }
    uint8_t p[5];
    NetPacket::WriteLoadProgress(p, 7.0f);
    net.HandlePacket(101, p, 5);
    // A finite value above the range is not refused but cut to 1, unlike the two before it.
    EXPECT_EQ(net.GetNodeLoadProgress(1), 1.0f);
}

TEST(TransportNetwork, ChatReachesTheSessionCallbackWithSenderSlotAndTheNameCut) {
    RecordingNetwork net;
    net.MakeSession(Transport::STATE_SETUP);
    g_messages.clear();
    net.SetSessionMessageCallback(&Record);
    uint8_t packet[NetPacket::kBufferSize];
    const std::string longName(60, 'x');
    // The text holds a format sign on purpose: it must arrive as typed, with the name carried in
    // its own field and not put into the text.
    const int32_t length = NetPacket::WriteChat(packet, NetPacket::kChatIdle, "hello %s", longName.c_str());
    ASSERT_GT(length, 0);
    net.HandlePacket(102, packet, length);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_STREQ(g_messages[0].text.c_str(), "hello %s");
    EXPECT_EQ(std::string(g_messages[0].senderName.c_str()), std::string(NetPacket::kMaxChatNameChars, 'x'));
    // The slot is found from the sender's address: node 102 sits in slot 2. Nothing in the packet
    // names it.
    EXPECT_EQ(g_messages[0].senderSlot, 2);
    EXPECT_EQ(g_messages[0].senderAddress, 102u);
    EXPECT_EQ(g_messages[0].stageFlag, 1);
    // Texts of 255 characters do not fit the length byte.
    EXPECT_EQ(NetPacket::WriteChat(packet, 0, std::string(255, 'a').c_str(), "n"), 0);
    // The length byte counts the terminator too, so 254 characters give 255, the most a byte can
    // hold, while 255 would need 256.
    EXPECT_GT(NetPacket::WriteChat(packet, 0, std::string(254, 'a').c_str(), "n"), 0);
}

TEST(TransportNetwork, MarkedSetsGoToTheGroupUpTo125Handles) {
    RecordingNetwork net;
    net.MakeSession(Transport::STATE_RUNNING, 2);
    // 125 handles take 1 type byte, 4 bytes of count and 125 x 4 bytes, 505 in all. One more would
    // make 509, over the 508-byte limit for a packet.
    for (uint32_t h = 1; h <= 125; ++h) net.MarkObject(h);
    // Marking only collects; the packets go out from Service, one to each other member of the
    // group.
    net.Service();
    ASSERT_EQ(net.sent.size(), 3u);  // slots 1, 2 and 3
    EXPECT_EQ(net.sent[0].address, 101u);
    EXPECT_EQ(net.sent[0].bytes.size(), 505u);
    net.sent.clear();
    net.MarkObject(126);
    net.Service();
    // With the 126th mark nothing is sent at all, not even a shortened set.
    EXPECT_TRUE(net.sent.empty());
    // Received: a count larger than the packet holds takes what is there.
    uint8_t packet[13] = {NetPacket::MARKED_OBJECTS, 200, 0, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0};
    net.HandlePacket(103, packet, 13);
    // The count says 200, but the 13 bytes have room for two handles after the five-byte head, so
    // 7 and 9 are taken.
    EXPECT_EQ(net.GetSlotMarkedObjects(3), (std::set<uint32_t>{7, 9}));
    // The allied set holds what others marked; the local marks made above are not in it.
    EXPECT_EQ(net.GetAlliedMarkedObjects(), (std::set<uint32_t>{7, 9}));
}

// A value of exactly 1 tells the others that loading is done, so an unfinished 0.995 goes out as
// 0.99.
TEST(TransportNetwork, LoadProgressIsHeldBelowOneUntilFinished) {
    RecordingNetwork net;
    net.MakeSession(Transport::STATE_LAUNCHING);
    net.SendLoadProgress(0.995f, false);
    ASSERT_EQ(net.sent.size(), 1u);
    float v = 0;
    ASSERT_TRUE(NetPacket::ReadLoadProgress(net.sent[0].bytes.data(), 5, v));
    EXPECT_FLOAT_EQ(v, 0.99f);
    net.SendLoadProgress(0.5f, false);  // within 500 ms: nothing
    EXPECT_EQ(net.sent.size(), 1u);
    // The finished flag overrides both the 500 ms spacing and the value passed in: 0.5 is sent as
    // 1. Without that, the last report could be swallowed by one sent just before it.
    net.SendLoadProgress(0.5f, true);
    ASSERT_EQ(net.sent.size(), 2u);
    ASSERT_TRUE(NetPacket::ReadLoadProgress(net.sent[1].bytes.data(), 5, v));
    EXPECT_EQ(v, 1.0f);
}

TEST(TransportNetwork, LatencyRateAndSpeedRules) {
    RecordingNetwork net;
    const int32_t before = net.GetLatency();
    // A latency out of range is ignored and not cut to the nearest limit, so the old value stays.
    // 10000 is still accepted and 10001 is not.
    net.SetLatency(50, 0);
    EXPECT_EQ(net.GetLatency(), before);
    net.SetLatency(10001, 0);
    EXPECT_EQ(net.GetLatency(), before);
    net.SetLatency(10000, 0);
    EXPECT_EQ(net.GetLatency(), 10000);
    // The chosen speed is remembered while the agreed rate is too low for it: at rate 5 the game
    // runs at 3, and at rate 6 the chosen 6 comes back without being set again.
    net.SetGameSpeed(6);
    net.SetAgreedRate(5);
    EXPECT_EQ(net.GetGameSpeed(), 3);
    net.SetAgreedRate(6);
    EXPECT_EQ(net.GetGameSpeed(), 6);
}

// With execution cycle E = 100 and round delay D = 3, cycles 96 to 164 are taken. The lower end
// leaves room for rounds that other nodes may still ask for.
TEST(TransportNetwork, RoundsAreFiledOnlyFromTheirNodeWithinTheCycleWindow) {
    RecordingNetwork net;
    net.MakeSession(Transport::STATE_RUNNING);
    net.SetExecutionCycle(100);
    struct Case {
        const char* rule;
        uint32_t address;
        int32_t node;
        uint32_t cycle;
        bool stored;
    };
    // Each case has its own cycle, so HasRound cannot answer yes because of a round stored by an
    // earlier one.
    const Case cases[] = {
        {"own node, the execution cycle", 101, 1, 100, true},
        {"own node, 64 ahead", 101, 1, 164, true},
        {"own node, 65 ahead", 101, 1, 165, false},
        {"own node, E - D - 1", 101, 1, 96, true},
        {"own node, E - D - 2", 101, 1, 95, false},
        {"another node's round not asked for", 102, 1, 101, false},
        {"from no slot", 999, 1, 102, false},
    };
    for (const Case& c : cases) {
        const auto r = Round(c.node, c.cycle);
        net.HandlePacket(c.address, r.data(), int32_t(r.size()));
        EXPECT_EQ(net.GetRoundStore()->HasRound(c.node, c.cycle), c.stored) << c.rule;
    }
    // Asked for, a relayed round is taken.
    net.RequestRound(3, 103);
    const auto relayed = Round(3, 103);
    net.HandlePacket(102, relayed.data(), int32_t(relayed.size()));
    EXPECT_TRUE(net.GetRoundStore()->HasRound(3, 103));
    // A round request is answered from the store to the asker only.
    net.sent.clear();
    uint8_t request[9];
    NetPacket::WriteRoundRequest(request, 1, 100);
    net.HandlePacket(102, request, 9);
    // The list was cleared after RequestRound, so this one packet is the answer. It holds the same
    // bytes that node 1 sent, which lets the asker handle it like the original round.
    ASSERT_EQ(net.sent.size(), 1u);
    EXPECT_EQ(net.sent[0].address, 102u);
    EXPECT_EQ(net.sent[0].bytes, Round(1, 100));
}

TEST(TransportNetwork, TheHeaderCycleIsWidenedNearTheExecutionCycle) {
    RecordingNetwork net;
    net.MakeSession(Transport::STATE_RUNNING);
    const uint32_t e = (1u << 23) + 5;  // past one wrap of the header field
    net.SetExecutionCycle(e);
    // The low 23 bits of e are 5. A header value of 7 is thus two ahead, and 0x7FFFFF, one below
    // the wrap, is six behind; taking it in e's own span would put it millions of cycles ahead.
    EXPECT_EQ(net.WidenCycle(7), e + 2);
    EXPECT_EQ(net.WidenCycle(0x7FFFFFu), e - 6);
    const auto r = Round(1, e + 3);  // the header keeps 23 bits
    net.HandlePacket(101, r.data(), int32_t(r.size()));
    EXPECT_TRUE(net.GetRoundStore()->HasRound(1, e + 3));
}

// Before launch there is no round store, so a round arriving early must be dropped without
// touching it.
TEST(TransportNetwork, RoundsBeforeLaunchAreDropped) {
    RecordingNetwork net;
    net.MakeSession(Transport::STATE_SETUP);
    const auto r = Round(1, 3);
    net.HandlePacket(101, r.data(), int32_t(r.size()));
    EXPECT_EQ(net.GetRoundStore(), nullptr);
}

}  // namespace

namespace {

// The program of a lone or two-node game; frames advance the virtual clock.
struct CountingProgram : TransportFrameSteps {
    // onFrame runs inside RunCycle, which lets a test deliver a packet or move the clock while the
    // transport is waiting.
    void Frame(int32_t, RoundBuffer&) override {
        ++frames;
        if (onFrame) onFrame();
    }
    void GameCycle(int32_t ms) override {
        ++cycles;
        lastMs = ms;
    }
    int frames = 0;
    int cycles = 0;
    int32_t lastMs = 0;
    std::function<void()> onFrame;
};

// Puts the virtual clock in place for one test and the former one back afterwards. It is declared
// first in a test so that it is destroyed last, after the transport that uses it.
struct ClockScope {
    ClockScope() { previous = plat::SetClock(&clock); }
    ~ClockScope() { plat::SetClock(previous); }
    plat::VirtualClock clock{5000, 0};
    plat::Clock* previous;
};

TEST(TransportNetworkLockstep, TheRoundStepCadenceFollowsLatencyDelayAndCycleLength) {
    ClockScope clock;
    struct Case {
        const char* rule;
        bool fixed;
        int32_t latency;
        int32_t slotsPerRound;
    };
    const Case cases[] = {
        {"T 175, D 3, L 100: every slot", false, 175, 1},
        {"fixed (D 1, L 50), T 175: every fourth", true, 175, 4},
        {"T 10000, D 3, L 100: once D x A >= 10000", false, 10000, 34},
    };
    for (const Case& c : cases) {
        RecordingNetwork net;
        net.MakeSession(Transport::STATE_LAUNCHING);
        // The flag must be set before OpenGameLoop, which picks the delay, rate and cycle length
        // from it.
        net.GetGameSetup()->GetDetails().m_debugFlags[Cmdline::SYNC_FIXED_GAMECYCLE] = c.fixed;
        CountingProgram program;
        net.OpenGameLoop(program);
        EXPECT_EQ(net.GetRoundDelay(), c.fixed ? 1 : 3) << c.rule;
        EXPECT_EQ(net.GetAgreedRate(), c.fixed ? 20 : 10) << c.rule;
        EXPECT_EQ(net.GetCycleMs(), c.fixed ? 50 : 100) << c.rule;
        net.SetLatency(c.latency, 0);
        // A round is due once slots x cycle length x delay reach the latency. With 50 ms and delay
        // 1, three slots give 150 and four give 200, enough for 175; with 100 ms and delay 3, 33
        // slots give 9900 and 34 give 10200. Three passes show that the count starts again after
        // each round.
        for (int round = 0; round < 3; ++round) {
            int slots = 0;
            do {
                net.AdvanceCycleTimers();
                // The limit of 1000 ends the test with a failure instead of a hang if no round
                // ever falls due.
                ++slots;
            } while (!net.IsRoundDue() && slots < 1000);
            EXPECT_EQ(slots, c.slotsPerRound) << c.rule;
        }
        net.CloseGameLoop();
    }
}

TEST(TransportNetworkLockstep, TheGameStartsWithTheSyncAccumulatorAtZero) {
    ClockScope clock;
    // The accumulator exists without a set-up, and the value added here stands for anything summed
    // before the game. Left in, it would enter the checksums that nodes compare.
    SyncLog::Open(nullptr);
    SyncLog::GetAccumulator()->AddInt(12345);
    ASSERT_NE(SyncLog::GetAccumulatorValue(), 0u);
    RecordingNetwork net;
    net.MakeSession(Transport::STATE_LAUNCHING);
    CountingProgram program;
    net.OpenGameLoop(program);
    EXPECT_EQ(SyncLog::GetAccumulatorValue(), 0u);
    net.CloseGameLoop();
    SyncLog::Close();
}

TEST(TransportNetworkLockstep, NegotiationKeepsTheRateWithoutSamplesAndHoldsItTo5To63) {
    ClockScope clock;
    RecordingNetwork net;
    net.MakeSession(Transport::STATE_LAUNCHING);
    CountingProgram program;
    net.OpenGameLoop(program);
    int32_t maximum = 0, desired = 0;
    net.NegotiateRate(maximum, desired);
    // Without samples there is nothing to estimate from, so both results stay at the rate in
    // force.
    EXPECT_EQ(desired, 10);
    EXPECT_EQ(maximum, 10);
    // n frames and n cycles of x ms each afford 0.2 n pairs a second.
    struct Case {
        int n;
        int x;
        int32_t wanted;
    };
    // 15 pairs give 3, raised to 5; 350 give 70, cut to 63; 100 give 20, which lies within the
    // limits and is kept.
    for (const Case& c : {Case{15, 100, 5}, Case{350, 5, 63}, Case{100, 20, 20}}) {
        // A new loop for each case makes its result rest on its own pairs and not on those added
        // before.
        net.CloseGameLoop();
        net.SetState(Transport::STATE_LAUNCHING);
        net.OpenGameLoop(program);
        for (int i = 0; i < c.n; ++i) {
            // Frames and cycles are kept as two separate series, 0 and 1, and both must be filled
            // to make pairs.
            net.GetRateStatistics()->Add(0, c.x);
            net.GetRateStatistics()->Add(1, c.x);
        }
        net.NegotiateRate(maximum, desired);
        EXPECT_EQ(desired, c.wanted) << c.n << " pairs of " << c.x << " ms";
        EXPECT_EQ(maximum, c.wanted);
    }
    net.CloseGameLoop();
}

TEST(TransportNetworkLockstep, ALoneNodeIsDueExactlyAtNextDueAndAsksTheRateBeforeCycle30) {
    ClockScope clock;
    RecordingNetwork net;
    net.CreateGameSetup(true, 0, 0);
    net.GetGameSetup()->GetDetails().m_slots[0].m_type = SetupSlotType::Human;
    net.GetGameSetup()->GetDetails().m_slots[0].m_nodeId = 100;
    net.SetState(Transport::STATE_LAUNCHING);
    CountingProgram program;
    net.OpenGameLoop(program);
    // Opening the loop already runs one game cycle, of 1 ms, before the first RunCycle.
    EXPECT_EQ(program.cycles, 1);
    EXPECT_EQ(program.lastMs, 1);
    // Until E reaches D no frame is drawn before the cycle.
    net.RunCycle(program);
    EXPECT_EQ(program.frames, 0);
    while (net.GetExecutionCycle() < uint32_t(net.GetRoundDelay())) net.RunCycle(program);
    EXPECT_TRUE(net.IsAlone());
    // The due time is read before RunCycle, which moves it on by a slot. Twenty slots from cycle 3
    // end at 23, still below cycle 30, and the local round must carry the rate all that time.
    for (int i = 0; i < 20; ++i) {
        const uint32_t due = net.GetNextDue();
        net.RunCycle(program);
        // Frames of 1 ms each are drawn until the clock reaches N, not N - L / 2.
        EXPECT_EQ(clock.clock.Peek(), due) << "slot " << i;
        EXPECT_EQ(net.GetLocalRound()->GetRate(), 10);
    }
    // A lone node has no other round to wait for, so no frame counts as a waiting one.
    EXPECT_EQ(net.GetWaitingFrames(), 0);
    EXPECT_EQ(program.lastMs, 100);
    net.CloseGameLoop();
}

TEST(TransportNetworkLockstep, ALateRoundGivesWaitingFramesAndMovesTheScheduleBack) {
    ClockScope clock;
    RecordingNetwork net;
    net.MakeSession(Transport::STATE_LAUNCHING);
    // Two nodes: the local slot 0 and slot 1.
    for (int s = 2; s < 4; ++s) net.GetGameSetup()->GetDetails().m_slots[s].m_type = SetupSlotType::Empty;
    CountingProgram program;
    net.OpenGameLoop(program);
    // Node 1's rounds are there in time up to cycle 3; cycle 4's comes late.
    for (uint32_t c = 3; c <= 3; ++c) {
        // With a delay of 3, cycles 0 to 2 run without any round from node 1. Cycle 3 is the first
        // that needs one.
        const auto r = Round(1, c);
        net.HandlePacket(101, r.data(), int32_t(r.size()));
    }
    while (net.GetExecutionCycle() < 4) net.RunCycle(program);
    int waited = 0;
    // The packet is handed over in the frame that finds seven waiting frames counted. That frame
    // is counted as well once it ends, which gives the eight expected below. The waited flag keeps
    // the round from being sent twice.
    program.onFrame = [&] {
        if (net.GetWaitingFrames() < 7 || waited) return;
        waited = 1;
        const auto r = Round(1, 4);
        net.HandlePacket(101, r.data(), int32_t(r.size()));
    };
    const uint32_t dueBefore = net.GetNextDue();
    net.RunCycle(program);
    EXPECT_EQ(net.GetExecutionCycle(), 5u);
    EXPECT_EQ(net.GetWaitingFrames(), 8);
    // One slot later, and later again by the 8 ms spent waiting.
    EXPECT_EQ(net.GetNextDue(), dueBefore + 100 + 8);
    net.CloseGameLoop();
}

}  // namespace

namespace {

// Game time advances equally on all nodes, while their clocks may differ, so every node takes or
// refuses the same save. A refusal leaves the current id untouched.
TEST(TransportNetworkLockstep, EveryNodeIgnoresASaveWithinTenMinutesOfGameTime) {
    ClockScope clock;
    RecordingNetwork net;
    net.MakeSession(Transport::STATE_LAUNCHING);
    CountingProgram program;
    net.OpenGameLoop(program);
    const uint8_t first[16] = {1};
    const uint8_t second[16] = {2};
    EXPECT_TRUE(net.AcceptMultiplayerSave(first));
    EXPECT_EQ(net.GetCurrentSaveId()[0], 1);
    // Game time, not the clock: 599.9 s of slots later it is still refused.
    for (int i = 0; i < 5999; ++i) net.AdvanceCycleTimers();
    EXPECT_FALSE(net.AcceptMultiplayerSave(second));
    EXPECT_EQ(net.GetCurrentSaveId()[0], 1);
    // The 6000th slot of 100 ms makes exactly 600 s, and the save is accepted from there on.
    net.AdvanceCycleTimers();
    EXPECT_TRUE(net.AcceptMultiplayerSave(second));
    EXPECT_EQ(net.GetCurrentSaveId()[0], 2);
    net.CloseGameLoop();
}

TEST(TransportNetworkLockstep, TheSaveControlIssuesOneSaveOrderAndThenIsDenied) {
    ClockScope clock;
    RecordingNetwork net;
    net.MakeSession(Transport::STATE_LAUNCHING);
    CountingProgram program;
    net.OpenGameLoop(program);
    // Set only while the loop is open and cleared before net goes out of scope, so that no pointer
    // to a dead transport stays behind.
    Transport::SetSessionTransport(&net);
    RoundBuffer& round = *net.GetLocalRound();
    const int32_t before = round.GetLength();
    net.MultiplayerSaveStep(false, false);
    net.MultiplayerSaveStep(true, true);  // the input-mode flag suspends it
    EXPECT_EQ(round.GetLength(), before);
    net.MultiplayerSaveStep(true, false);
    // The order is one type byte and a 16-byte save id, 17 bytes. No cycle is run in this test, so
    // all steps write to the same open round and its length shows what was added.
    ASSERT_EQ(round.GetLength(), before + 17);
    EXPECT_EQ(round.GetBytes()[before], NETORDER_MULTIPLAYERSAVE);
    clock.clock.Advance(2000);
    net.MultiplayerSaveStep(true, false);
    EXPECT_EQ(round.GetLength(), before + 17);
    net.CloseGameLoop();
    Transport::SetSessionTransport(nullptr);
}

}  // namespace

namespace {

std::string g_statusText;
// Keeps the latest text only. The returned number is not looked at by the test.
int32_t AddStatusText(float, float, const char* text, float, float, float) {
    g_statusText = text;
    return 7;
}

TEST(TransportNetworkLockstep, TheStatusTextShowsTheMonitorTheAgreedRateAndEachHumanSlot) {
    ClockScope clock;
    RecordingNetwork net;
    net.MakeSession(Transport::STATE_LAUNCHING);
    CountingProgram program;
    net.OpenGameLoop(program);
    TransportStatusTextHooks& hooks = GetTransportStatusTextHooks();
    // This has to be a copy: hooks is a reference to the shared set, which the next lines change.
    const TransportStatusTextHooks saved = hooks;
    hooks.addText = &AddStatusText;
    hooks.removeText = nullptr;
    g_statusText.clear();
    net.SetShowFrameRate(true);
    net.UpdateStatusText();
    clock.clock.Advance(1000);
    net.UpdateStatusText();
    // A search from the end limited to position 0 finds the heading only at the very start of the
    // text.
    EXPECT_EQ(g_statusText.rfind("Network Performance Monitor:\n", 0), 0u) << g_statusText;
    EXPECT_NE(g_statusText.find("Negotiation - Agreed: 10 GC/s\n\n"), std::string::npos);
    // Slots are numbered from 0 in the text, so the four seated ones end at 3 and the empty slot 4
    // must not be listed.
    EXPECT_NE(g_statusText.find("Slot: 3 "), std::string::npos);
    EXPECT_EQ(g_statusText.find("Slot: 4 "), std::string::npos);
    hooks = saved;
    net.CloseGameLoop();
}

}  // namespace

namespace {

std::vector<std::string> g_chatLines;
void RecordChatLine(const char* text) { g_chatLines.push_back(text); }

// Runs the same wait twice, once inside the entry rounds and once with the limit at 2, so that
// cycle 4 lies past them and no line may appear.
TEST(TransportNetworkLockstep, WaitingInTheEntryRoundsShowsEachWholeSecondOnce) {
    ClockScope clock;
    auto* previous = GetNetOrderServices().chatMessage;
    GetNetOrderServices().chatMessage = &RecordChatLine;
    const int entryRounds = cfg_entry_rounds;
    // Within the entry rounds, and past them (the limit below cycle 4).
    for (int limit : {entryRounds, 2}) {
        cfg_entry_rounds = limit;
        RecordingNetwork net;
        net.MakeSession(Transport::STATE_LAUNCHING);
        for (int s = 2; s < 4; ++s) net.GetGameSetup()->GetDetails().m_slots[s].m_type = SetupSlotType::Empty;
        CountingProgram program;
        net.OpenGameLoop(program);
        const uint32_t start = net.GetNextDue();
        const auto r3 = Round(1, 3);
        net.HandlePacket(101, r3.data(), int32_t(r3.size()));
        while (net.GetExecutionCycle() < 4) net.RunCycle(program);
        EXPECT_EQ(net.IsEntryRound(), limit >= 4) << limit;
        g_chatLines.clear();
        // Node 1's round of cycle 4 comes after twelve waiting frames of 250 ms.
        program.onFrame = [&] {
            clock.clock.Advance(250);
            // Twelve frames of 250 ms are at least 3 s, with about four frames to each second, so
            // a line written per frame would fail the comparison.
            if (net.GetWaitingFrames() == 12) {
                const auto r4 = Round(1, 4);
                net.HandlePacket(101, r4.data(), int32_t(r4.size()));
            }
        };
        net.RunCycle(program);
        EXPECT_EQ(net.GetExecutionCycle(), 5u);
        std::vector<std::string> expected;
        // The new due time less one slot of 100 ms is when the cycle ran. The seconds count from
        // the first due time of the loop, not from the start of this wait, and the division drops
        // the part of a second.
        const uint32_t seconds = (net.GetNextDue() - 100 - start) / 1000;
        EXPECT_GE(seconds, 3u);
        if (limit >= 4)
            for (uint32_t s = 1; s <= seconds; ++s)
                expected.push_back(std::string(LocalizedText("GUI_POP_LOAD_WAIT")) + " " + std::to_string(s) +
                                   " " + LocalizedText("GUI_POP_LOAD_SECONDS"));
        EXPECT_EQ(g_chatLines, expected) << limit;
        net.CloseGameLoop();
    }
    // The limit is a global setting, and later tests would otherwise run with 2.
    cfg_entry_rounds = entryRounds;
    GetNetOrderServices().chatMessage = previous;
}

bool g_generalRules = false;

TEST(TransportNetworkLockstep, OnlyAGameOfGeneralRulesCanBeSavedByThePlayers) {
    ClockScope clock;
    auto* previous = GetNetworkCycleHooks().hasGeneralRules;
    // A lambda without captures fits the function pointer, so the answer is passed through a
    // global.
    GetNetworkCycleHooks().hasGeneralRules = [] { return g_generalRules; };
    for (bool general : {false, true}) {
        g_generalRules = general;
        RecordingNetwork net;
        net.MakeSession(Transport::STATE_LAUNCHING);
        CountingProgram program;
        net.OpenGameLoop(program);
        Transport::SetSessionTransport(&net);
        // Without general rules there is no save monitor, and the same key step then adds nothing
        // to the round instead of the 17 bytes of a save order.
        EXPECT_EQ(net.HasSaveMonitor(), general);
        const int32_t before = net.GetLocalRound()->GetLength();
        net.MultiplayerSaveStep(true, false);
        EXPECT_EQ(net.GetLocalRound()->GetLength(), before + (general ? 17 : 0)) << general;
        net.CloseGameLoop();
        Transport::SetSessionTransport(nullptr);
    }
    GetNetworkCycleHooks().hasGeneralRules = previous;
}

TEST(TransportNetwork, AJoinThatHearsNoSetUpForFifteenSecondsEnds) {
    ClockScope clock;
    RecordingNetwork net;
    net.CreateGameSetup(false, 1, 0);
    net.SetState(Transport::STATE_JOINING);
    net.Service();
    // Exactly at the limit the join still goes on; one more millisecond ends it.
    clock.clock.Advance(TransportNetwork::kJoinTimeoutMs);
    net.Service();
    EXPECT_EQ(net.GetState(), Transport::STATE_JOINING);
    clock.clock.Advance(1);
    net.Service();
    EXPECT_EQ(net.GetState(), Transport::STATE_IDLE);
    EXPECT_EQ(net.GetOutcome().kind, TransportNetwork::kOutcomeJoinTimedOut);
    // The timeout also throws away the set-up made for the join, so nothing of it is left for the
    // next one.
    EXPECT_EQ(net.GetGameSetup(), nullptr);
    // A second join starts its own timer.
    net.SetState(Transport::STATE_JOINING);
    net.Service();
    clock.clock.Advance(5000);
    net.Service();
    // More than the limit has passed since the first join began, but only 5 s since this one, so a
    // timer carried over would end it here.
    EXPECT_EQ(net.GetState(), Transport::STATE_JOINING);
}

}  // namespace

namespace {

CampaignState* g_profileState = nullptr;
const CampaignState* ProfileState() { return g_profileState; }

TEST(TransportNetwork, TheLocalFleetGoesToAllIn505BytesWithItsFirstFourShips) {
    CampaignState state;
    // Two ships: the second one with two upgrades, ships 3 and 4 missing.
    for (int i = 0; i < 2; ++i) {
        auto* ship = new FleetObject();
        ship->SetPrjID(OdfId(40u + uint32_t(i)));
        // The packet carries the number given here, 3 or 4, as the ship's name, and not the text.
        ship->SetName("ship", 3 + i);
        if (i == 1) {
            ship->AddUpgrade(7, 1.0f);
            ship->AddUpgrade(9, 1.0f);
        }
        state.GetFleet().Add(ship);
    }
    g_profileState = &state;
    Transport::SetProfileCampaignStateSource(&ProfileState);
    RecordingNetwork net;
    // The local player is a joiner in slot 2, which belongs to team 3; the last checks look up the
    // state by that team.
    net.CreateGameSetup(false, 2, 0);
    for (int32_t slot = 0; slot < 4; ++slot) {
        net.GetGameSetup()->GetDetails().m_slots[slot].m_type = SetupSlotType::Human;
        net.GetGameSetup()->GetDetails().m_slots[slot].m_nodeId = 100 + slot;
    }
    net.SetState(Transport::STATE_SETUP);
    net.SetupLocalFleet();
    // The source is taken away right after use, before an ASSERT can leave the test while the
    // pointer still leads to the local state.
    Transport::SetProfileCampaignStateSource(nullptr);
    ASSERT_EQ(net.sent.size(), 1u);
    const std::vector<uint8_t>& p = net.sent[0].bytes;
    ASSERT_EQ(p.size(), 505u);
    EXPECT_EQ(net.sent[0].address, 0u);
    using NetPacket::GetU32;
    EXPECT_EQ(p[0], NetPacket::FLEET);
    EXPECT_EQ(GetU32(&p[1]), 2u);
    // The arrays follow the type byte and the ship count: ids from 5, names from 21, upgrade
    // counts from 37. A missing ship has id 0 and name 0xFFFFFFFF, since 0 could be a real name
    // number.
    const uint32_t ids[4] = {40, 41, 0, 0};
    const uint32_t names[4] = {3, 4, 0xFFFFFFFFu, 0xFFFFFFFFu};
    const uint8_t counts[4] = {0, 2, 0, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(GetU32(&p[5 + 4 * size_t(i)]), ids[i]) << i;
        EXPECT_EQ(GetU32(&p[21 + 4 * size_t(i)]), names[i]) << i;
        EXPECT_EQ(p[37 + size_t(i)], counts[i]) << i;
    }
    // The upgrade lists are packed one after the other. The first ship has none, so the second
    // one's 7 and 9 stand at the very start, and the rest is filled with zeros.
    EXPECT_EQ(GetU32(&p[41]), 7u);
    EXPECT_EQ(GetU32(&p[45]), 9u);
    EXPECT_EQ(GetU32(&p[49]), 0u);
    // The slot's campaign state is the profile's, on the slot's team.
    ASSERT_NE(net.GetTeamCampaignState(3), nullptr);
    EXPECT_EQ(net.GetTeamCampaignState(3)->GetFleet().Count(), 2);
    EXPECT_EQ(net.GetTeamCampaignState(3)->GetTeam(), 3);
}

TEST(TransportNetwork, TheGameNameIsCutToItsFieldAndKeptAfterLaunch) {
    RecordingNetwork net;
    net.MakeSession(Transport::STATE_SETUP);
    net.SetGameName("A name of forty characters, far too long");
    // The 40 characters are cut to 31, which with the terminator makes a field of 32 bytes.
    EXPECT_STREQ(net.GetGameSetup()->GetGameName(), "A name of forty characters, far");
    net.GetGameSetup()->GetDetails().m_launched = true;
    // Once the game is launched a new name is ignored without any sign to the caller.
    net.SetGameName("Another");
    EXPECT_STREQ(net.GetGameSetup()->GetGameName(), "A name of forty characters, far");
}

}  // namespace
