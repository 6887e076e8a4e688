/*
 * Drives the local transport without a window or real players and checks its frame timing, orders,
 * session states, set-up slots and launch rules. The tests open a game loop on a scripted frame
 * program, which is called back for frames and game cycles, logs the elapsed times it is given and
 * charges made-up costs to a virtual clock. Messages from the transport land in one global list
 * through a plain callback. The session and scene registrations, the order queue and the pacing
 * switch are shared by the whole process, so the fixture resets them around each test.
 */
#include "net/TransportLocal.h"

#include <gtest/gtest.h>

#include <vector>

#include "net/GameSetup.h"
#include "net/MillisecondTimer.h"
#include "net/NetOrderSimple.h"
#include "net/QueuedOrders.h"
#include "net/TimedSampleRing.h"
#include "VirtualClockScope.h"
#include "platform/PlatClock.h"
#include "platform/PlatNet.h"
#include "platform/PlatTime.h"
#include "services/CampaignState.h"
#include "support/NetworkLikeTransport.h"

namespace {

// Global because the callback is registered as a plain function pointer, with no argument through
// which a test could pass its own list. The fixture empties it before each test, so sizes and
// indexes count from that test's first message.
std::vector<SessionMessage> g_messages;
void RecordMessage(SessionMessage& message) { g_messages.push_back(message); }

// The program's side of the frame, headless: each frame costs a scripted
// number of milliseconds on the virtual clock, and may issue orders the way
// the interface does (into the frame's round while it is current).
class HeadlessProgram : public TransportFrameSteps {
public:
    explicit HeadlessProgram(plat::VirtualClock& clock) : m_clock(clock) {}

    // The elapsed time is logged first, so the frame number is the size less one and starts at 0.
    // Orders are issued between the two SetCurrent calls, so they go into this frame's round and
    // nothing issued later finds a stale one. The cost is charged last, which is why it shows up
    // in the elapsed time of the next frame and not of this one.
    void Frame(int32_t elapsedMs, RoundBuffer& round) override {
        frameElapsed.push_back(elapsedMs);
        RoundBuffer::SetCurrent(&round);
        const int32_t frame = static_cast<int32_t>(frameElapsed.size()) - 1;
        if (frame == pauseFrame) NetOrderSimple::Pause(true, 1).Issue();
        if (frame == resumeFrame) NetOrderSimple::Pause(false, 1).Issue();
        RoundBuffer::SetCurrent(nullptr);
        cyclesAtFrame.push_back(static_cast<int32_t>(cycles.size()));
        m_clock.Advance(cost(frame));
    }
    // The first call comes from OpenGameLoop, before any frame, so the speed order is issued once
    // per program and is checked after frame 0.
    void GameCycle(int32_t elapsedMs) override {
        cycles.push_back(elapsedMs);
        // The first step's orders wait in the round for the first frame.
        if (cycles.size() == 1) NetOrderSimple::SetGameSpeed(4).Issue();
    }

    // A function pointer, so a test can assign a lambda as long as it captures nothing; the frame
    // number is its sole input. The default charges no time.
    int32_t (*cost)(int32_t frame) = [](int32_t) { return 0; };
    // Frame numbers start at 0, so -1 never matches and no order is issued unless a test sets
    // this.
    int32_t pauseFrame = -1;
    int32_t resumeFrame = -1;
    std::vector<int32_t> frameElapsed;
    // Holds the opening step as well as the frames' cycles, so without a pause it is one entry
    // longer than frameElapsed.
    std::vector<int32_t> cycles;
    std::vector<int32_t> cyclesAtFrame;

private:
    // Held by reference, so it must outlive the program. Costs reach the transport's elapsed times
    // when this is the clock of the test's VirtualClockScope.
    plat::VirtualClock& m_clock;
};

class TransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        QueuedOrders::Flush();
        g_messages.clear();
        // The virtual clock runs the frames; real waits would only slow the test.
        TransportLocal::SetFramePacing(false);
    }
    // GoogleTest runs this after the test body's locals are destroyed, and also when an ASSERT
    // ended the body early. Several tests register a transport that lives on the stack, so the
    // global pointers are cleared here before the next test can follow them.
    void TearDown() override {
        TransportLocal::SetFramePacing(true);
        Transport::SetSessionTransport(nullptr);
        Transport::SetSceneTransport(nullptr);
        QueuedOrders::Flush();
    }
};

// Before a graphics device paces the frames, the local transport waits out
// the frame period (60 a second by default): a headless game does not spin.
TEST_F(TransportTest, FramesArePacedWhileNoDeviceWaits) {
    // SetUp turned pacing off; this test is about the real wait, so it goes back on.
    TransportLocal::SetFramePacing(true);
    TransportLocal* transport = new TransportLocal();
    Transport::SetSessionTransport(transport);
    transport->StartLocal("Test", "", 0);
    transport->StartGame();
    // The program needs a clock to charge, but the default cost is 0, so this one is not advanced.
    // The measurement uses the monotonic clock instead.
    plat::VirtualClock unused(0, 0);
    HeadlessProgram program(unused);
    transport->OpenGameLoop(program);
    // One cycle runs before the measurement begins, so the opening of the loop is not part of the
    // measured time.
    transport->RunCycle(program);
    // A lower bound alone is checked, so a slow machine cannot fail it. Five periods of 16.67 ms
    // make 83.3 ms, and the 1 ms tolerance brings the limit to 82.3 ms.
    const double start = plat::MonotonicSeconds();
    for (int i = 0; i < 6; ++i) transport->RunCycle(program);
    // The first of the six may find its period spent already by the rest
    // of the frame before (a loaded machine), the other five wait theirs out.
    EXPECT_GE(plat::MonotonicSeconds() - start, 5.0 / 60.0 - 0.001);
    transport->CloseGameLoop();
    transport->EndSession();
}

TEST_F(TransportTest, HeadlessSinglePlayerRunsAThousandFrames) {
    VirtualClockScope time;
    // Allocated on the heap because EndSession deletes the registered session transport at the end
    // of the test.
    TransportLocal* transport = new TransportLocal();
    Transport::SetSessionTransport(transport);
    transport->SetSessionMessageCallback(&RecordMessage);
    transport->StartLocal("Test", "", 0);
    EXPECT_EQ(transport->GetState(), Transport::STATE_SETUP);
    transport->StartGame();
    EXPECT_TRUE(transport->IsGameRunning());

    HeadlessProgram program(time.clock);
    // Mostly quick frames, with stalls and a clock that steps back.
    program.cost = [](int32_t frame) {
        if (frame % 97 == 5) return 500;
        if (frame % 13 == 0) return 16;
        return frame % 3;
    };
    // The pause is issued in frame 300, which still runs its cycle, and the resume in frame 400,
    // which does not. Frames 301 to 400 are therefore the 100 frames without a cycle.
    program.pauseFrame = 300;
    program.resumeFrame = 400;

    transport->RunCycle(program);  // before the loop opens: nothing
    EXPECT_TRUE(program.frameElapsed.empty());

    transport->OpenGameLoop(program);
    // Opening the loop runs one cycle of 100 ms at once, before any frame.
    ASSERT_EQ(program.cycles, std::vector<int32_t>{100});

    // Starts at 0 although the opening step has already run: that step's 100 ms is not counted in
    // the game time, which stands at 100 after frame 0.
    uint32_t expectedGameTime = 0;
    bool paused = false;
    for (int32_t frame = 0; frame < 1000; ++frame) {
        // Sets the clock back 50 ms. Frame 599 costs 2 ms, so the raw difference is negative and
        // the lower limit of 1 ms has to hold.
        if (frame == 600) time.clock.Set(time.clock.Peek() - 50);
        const size_t cyclesBefore = program.cycles.size();
        transport->RunCycle(program);
        const int32_t elapsed = program.frameElapsed.back();
        ASSERT_GE(elapsed, 1) << frame;
        ASSERT_LE(elapsed, 200) << frame;
        if (frame == 0) {
            EXPECT_EQ(elapsed, 100);
            EXPECT_EQ(transport->GetGameSpeed(), 4);  // the first step's order ran
        }
        // Frames 5, 102, 199 and so on cost 500 ms. The cost is seen one frame later, so frames 6,
        // 103 and 200 get the upper limit of 200.
        if (frame > 0 && (frame - 1) % 97 == 5) {
            EXPECT_EQ(elapsed, 200) << frame;
        }

        // A pause given in a frame is in force at its end; the frame itself
        // still ran its cycle. The resume works while paused.
        if (frame == 300) {
            EXPECT_TRUE(transport->IsPaused());
        }
        if (frame == 400) {
            EXPECT_FALSE(transport->IsPaused());
        }
        // Here paused still holds the state from the end of the previous frame, and that decides
        // whether this frame runs a cycle. It is updated after the check, so frame 300 counts as
        // running and frame 400 as paused.
        const bool ran = program.cycles.size() > cyclesBefore;
        EXPECT_EQ(ran, !paused) << frame;
        if (ran) {
            EXPECT_EQ(program.cycles.back(), elapsed);
            expectedGameTime += static_cast<uint32_t>(elapsed);
        }
        paused = transport->IsPaused();
        EXPECT_EQ(transport->GetGameTimeMs(), expectedGameTime) << frame;
    }
    // The opening step plus 1000 frames less the 100 paused ones gives 901.
    EXPECT_EQ(program.cycles.size(), 1u + 1000u - 100u);
    ASSERT_EQ(g_messages.size(), 3u);
    EXPECT_EQ(g_messages[0].type, SessionMessage::SPEED_CHANGED);
    EXPECT_EQ(g_messages[1].type, SessionMessage::PAUSED);
    EXPECT_EQ(g_messages[2].type, SessionMessage::PAUSE_CANCELLED);

    transport->CloseGameLoop();
    EXPECT_FALSE(transport->IsGameLoopOpen());
    transport->EndSession();  // destroys it
    EXPECT_EQ(Transport::GetSessionTransport(), nullptr);
}

TEST_F(TransportTest, FrameTimeIsAtLeastOneMillisecondAndAtMost200) {
    VirtualClockScope time;
    TransportLocal transport;
    Transport::SetSessionTransport(&transport);
    HeadlessProgram program(time.clock);
    // With 1 ms added by the clock read, the costs 0, 0, 199, 200, 5000 and 1 become 1, 1, 200,
    // 201, 5001 and 2. The limit cuts 201 and 5001 to 200, and the first frame is a fixed 100.
    program.cost = [](int32_t frame) {
        const int32_t costs[] = {0, 0, 199, 200, 5000, 1};
        return costs[frame % 6];
    };
    transport.OpenGameLoop(program);
    for (int i = 0; i < 7; ++i) transport.RunCycle(program);
    // Each frame's clock read adds 1 ms; the elapsed time of frame n is
    // measured after frame n - 1.
    const std::vector<int32_t> want = {100, 1, 1, 200, 200, 200, 2};
    EXPECT_EQ(program.frameElapsed, want);
    transport.CloseGameLoop();
}

TEST_F(TransportTest, ReportNodeDepartureReasonsAndActions) {
    struct Case {
        bool a, b, c, d, e;
        int32_t reason, action;
    };
    // In these rows the action follows the first flag: set gives AITAKEOVER, clear gives
    // ELIMINATED. The fourth row shows precedence, since its second flag alone would suggest
    // DROPPED as in the third row, yet with the last flag set the reason is VOTED.
    const Case cases[] = {
        {false, false, false, false, false, SessionMessage::REASON_LOST, SessionMessage::ACTION_ELIMINATED},
        {true, false, true, false, false, SessionMessage::REASON_QUIT, SessionMessage::ACTION_AITAKEOVER},
        {false, true, true, false, false, SessionMessage::REASON_DROPPED, SessionMessage::ACTION_ELIMINATED},
        {true, true, false, true, true, SessionMessage::REASON_VOTED, SessionMessage::ACTION_AITAKEOVER},
        {false, false, true, true, false, SessionMessage::REASON_QUIT, SessionMessage::ACTION_ELIMINATED},
    };
    TransportLocal transport;
    transport.SetSessionMessageCallback(&RecordMessage);
    for (const Case& c : cases) {
        g_messages.clear();
        transport.ReportNodeDeparture(3, c.a, c.b, c.c, c.d, c.e);
        // Fatal on purpose: the checks below index the first message.
        ASSERT_EQ(g_messages.size(), 1u);
        EXPECT_EQ(g_messages[0].type, SessionMessage::NODE_DEPARTED);
        EXPECT_EQ(g_messages[0].node, 3);
        EXPECT_EQ(g_messages[0].reason, c.reason);
        EXPECT_EQ(g_messages[0].action, c.action);
    }
    transport.SetSessionMessageCallback(nullptr);
    transport.ReportNodeDeparture(3, false, false, false, false, false);  // dropped, no crash
}

TEST_F(TransportTest, CycleDelayIsClampedAndSleptOnTheClock) {
    VirtualClockScope time;
    // With no step per read, the difference between two Peek calls is exactly the time slept.
    time.clock.SetStepPerRead(0);
    TransportLocal transport;
    // Pairs of the delay asked for and the delay kept, limited to 0 to 1000 ms: -5 becomes 0 and
    // 5000 becomes 1000.
    const std::pair<int32_t, int32_t> cases[] = {{-5, 0}, {0, 0}, {250, 250}, {1000, 1000}, {5000, 1000}};
    for (const auto& [asked, want] : cases) {
        transport.SetCycleDelay(asked);
        EXPECT_EQ(transport.GetCycleDelay(), want) << asked;
        const uint32_t before = time.clock.Peek();
        transport.SleepCycleDelay();
        EXPECT_EQ(time.clock.Peek() - before, static_cast<uint32_t>(want)) << asked;
    }
    // The loop left the delay at 1000, so the 0 read below shows that beginning a set-up resets
    // it.
    transport.BeginSetup("g", "");
    EXPECT_EQ(transport.GetCycleDelay(), 0);
}

TEST_F(TransportTest, SessionKindsAndGlobals) {
    EXPECT_FALSE(Transport::IsNetworkSession());
    TransportLocal local;
    TransportLocalInstantAction skirmish;
    NetworkLikeTransport network;
    Transport::SetSessionTransport(&local);
    EXPECT_FALSE(Transport::IsNetworkSession());
    EXPECT_TRUE(local.IsSinglePlayerMission());
    EXPECT_FALSE(skirmish.IsSinglePlayerMission());
    EXPECT_TRUE(skirmish.IsInstantAction());
    Transport::SetSessionTransport(&network);
    EXPECT_TRUE(Transport::IsNetworkSession());

    // The world transport is the scene transport while one exists and otherwise the session
    // transport, so destroying the scene brings the network one back.
    EXPECT_EQ(Transport::GetWorldTransport(), &network);
    Transport* scene = CreateSceneTransport("Scene");
    EXPECT_EQ(Transport::GetWorldTransport(), scene);
    DestroyTransport(TRANSPORT_SCENE);
    EXPECT_EQ(Transport::GetSceneTransport(), nullptr);
    EXPECT_EQ(Transport::GetWorldTransport(), &network);

    EXPECT_TRUE(local.IsNodeActive(0));
    EXPECT_FALSE(local.IsNodeActive(1));
    EXPECT_EQ(local.GetTeamCampaignState(0), nullptr);
    EXPECT_EQ(local.GetTeamCampaignState(9), nullptr);
    EXPECT_EQ(local.GetTeamCampaignState(-1), nullptr);
}

TEST_F(TransportTest, StatesAndOutcome) {
    TransportLocal transport;
    EXPECT_EQ(transport.GetOutcome().kind, SessionOutcome::KIND_MADE);
    EXPECT_FALSE(transport.IsLaunched());
    // The launched states are not one range: 1, 2, 5, 6 and 7 count, while 0, 3 and 4 do not.
    const std::pair<int32_t, bool> launched[] = {{0, false}, {1, true}, {2, true}, {3, false},
                                                 {4, false}, {5, true}, {6, true}, {7, true}};
    for (const auto& [state, want] : launched) {
        transport.SetState(state);
        EXPECT_EQ(transport.IsLaunched(), want) << state;
    }
    transport.BeginSetup("Game", "pw");
    EXPECT_EQ(transport.GetOutcome().kind, SessionOutcome::KIND_SETUP);
    EXPECT_STREQ(transport.GetOutcome().first.c_str(), "Game");
    EXPECT_EQ(transport.GetState(), Transport::STATE_SETUP);
    transport.ResetOutcome();
    EXPECT_EQ(transport.GetOutcome().kind, SessionOutcome::KIND_MESSAGE);
    EXPECT_FALSE(transport.TakeOutcomeAlert());

    SessionOutcome outcome;
    // Kind 5 raises no alert while kind 24 below does. Taking the alert clears it, so the second
    // call returns false, but the outcome itself stays at 24.
    outcome.Set(5, "a", "b");
    transport.SetOutcome(outcome);
    EXPECT_FALSE(transport.TakeOutcomeAlert());
    outcome.Set(24, "x", "");
    transport.SetOutcome(outcome);
    EXPECT_TRUE(transport.TakeOutcomeAlert());
    EXPECT_FALSE(transport.TakeOutcomeAlert());
    EXPECT_EQ(transport.GetOutcome().kind, 24);

    transport.Quit();
    EXPECT_EQ(transport.GetState(), Transport::STATE_ENDED);
}

// The state is static, so each call returns the same address and the test can compare pointers to
// tell a copy from the profile's own record.
const CampaignState* ProfileState() {
    static CampaignState s_state;
    s_state.SetCommandPoints(1234.0f);
    return &s_state;
}

TEST_F(TransportTest, LocalFleetIsACopyOfTheProfileForTheLocalTeam) {
    TransportLocal transport;
    Transport::SetSessionTransport(&transport);
    transport.SetupLocalFleet();  // no profile: nothing
    EXPECT_EQ(transport.GetTeamCampaignState(1), nullptr);
    Transport::SetProfileCampaignStateSource(&ProfileState);

    TransportLocalInstantAction skirmish;
    Transport::SetSessionTransport(&skirmish);
    skirmish.SetupLocalFleet();
    // Without a set-up the local fleet goes to team 1. The pointer differs from the profile's
    // while the command points match, which proves a copy.
    CampaignState* state = skirmish.GetTeamCampaignState(1);
    ASSERT_NE(state, nullptr);
    EXPECT_NE(state, ProfileState());
    EXPECT_EQ(state->GetTeam(), 1);
    EXPECT_FLOAT_EQ(state->GetCommandPoints(), 1234.0f);
    // TearDown does not reset this source, so the test removes it itself.
    Transport::SetProfileCampaignStateSource(nullptr);
}

TEST_F(TransportTest, ALocalGameRunsOnItsOwnSetup) {
    TransportLocal* transport = new TransportLocal();
    Transport::SetSessionTransport(transport);
    // Refused because neither StartLocal nor CreateGameSetup has run. The thousand-frame test
    // shows that a start after StartLocal works even without a GameSetup.
    EXPECT_EQ(transport->StartGame(), Transport::kStartRefusedNoSetup);
    transport->SetPlayer("Ada", "", "", 0, 0);
    transport->CreateGameSetup(true, 0, 0);
    GameSetup* setup = transport->GetGameSetup();
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->GetTransport(), transport);
    EXPECT_TRUE(setup->IsHost());
    EXPECT_STREQ(setup->GetSlotPlayerName(0).c_str(), "Ada");

    transport->StartLocal("Mission One", "", 0);
    // The name is read through the pointer taken earlier: StartLocal fills in the existing set-up
    // and does not replace it.
    EXPECT_STREQ(setup->GetGameName(), "Mission One");
    EXPECT_EQ(transport->GetLocalTeam(), 0) << "the local slot is empty";

    // The launch needs a player in the slot, and it assigns the team: the local team is 0 before
    // it and 1 after.
    setup->SetSlotType(0, SetupSlotType::Human);
    setup->GetDetails().m_gameType = GAMETYPE_MISSION;
    EXPECT_EQ(transport->StartGame(), LAUNCH_OK);
    EXPECT_TRUE(setup->IsLaunched());
    EXPECT_TRUE(transport->IsGameRunning());
    EXPECT_EQ(transport->GetLocalTeam(), 1) << "the launch gave the player the first team";

    transport->EndSession();  // frees the set-up with the transport
    EXPECT_EQ(Transport::GetSessionTransport(), nullptr);
}

TEST_F(TransportTest, SetupSlotsDriveTheLocalTeamAndTheFrame) {
    NetworkLikeTransport joiner;
    joiner.CreateGameSetup(false, 3, 1);
    ASSERT_NE(joiner.GetGameSetup(), nullptr);
    // Kept to compare addresses, so that a rejected call can be told from one that builds a new
    // record with the same contents.
    GameSetup* first = joiner.GetGameSetup();
    EXPECT_FALSE(first->IsHost());
    EXPECT_EQ(first->GetLocalSlot(), 3);
    EXPECT_EQ(first->GetHostSlot(), 1);
    EXPECT_EQ(first->GetSlotVersionStatus(1), 1) << "the host's assets are its own";

    // Slots from a host's packet are checked; a bad pair keeps the record.
    const std::pair<int32_t, int32_t> bad[] = {{-1, 0}, {8, 0}, {0, -1}, {0, 8}};
    for (const auto& [local, host] : bad) {
        joiner.CreateGameSetup(false, local, host);
        EXPECT_EQ(joiner.GetGameSetup(), first) << local << " " << host;
    }

    GameSetupDetails& d = joiner.GetGameSetup()->GetDetails();
    // The team stays 5 through the loop while the slot type changes. Empty and Observer still
    // report team 0, so the type decides whether the stored team counts.
    d.m_slots[3].m_team = 5;
    const std::pair<int32_t, int32_t> teams[] = {{SetupSlotType::Empty, 0},
                                                 {SetupSlotType::Observer, 0},
                                                 {SetupSlotType::Human, 5},
                                                 {SetupSlotType::ComputerHard, 5}};
    for (const auto& [type, team] : teams) {
        d.m_slots[3].m_type = type;
        EXPECT_EQ(joiner.GetLocalTeam(), team) << type;
    }

    // The joiner was never registered as the session transport, so it can still be queried after
    // this. The set-up is dropped, though, so first and d must not be used from here on.
    joiner.EndSession();
    EXPECT_EQ(joiner.GetGameSetup(), nullptr);
    EXPECT_EQ(joiner.GetLocalTeam(), 0);
    EXPECT_EQ(joiner.GetState(), Transport::STATE_IDLE);

    // The frame's rounds carry the local slot as their node.
    VirtualClockScope time;
    TransportLocal local;
    Transport::SetSessionTransport(&local);
    local.CreateGameSetup(false, 5, 0);
    HeadlessProgram program(time.clock);
    local.OpenGameLoop(program);
    // The low three bits of the round header hold the node, here local slot 5.
    EXPECT_EQ(local.GetLocalRound()->GetHeader() & 7u, 5u);
    local.CloseGameLoop();

    // The local fleet goes to the local slot's team.
    Transport::SetProfileCampaignStateSource(&ProfileState);
    local.SetupLocalFleet();
    // Slot 5 maps to team 6, just as slot 0 maps to team 1 in the fleet test above. Team 1 stays
    // null, so the fleet is not given to a fixed team.
    ASSERT_NE(local.GetTeamCampaignState(6), nullptr);
    EXPECT_EQ(local.GetTeamCampaignState(6)->GetTeam(), 6);
    EXPECT_EQ(local.GetTeamCampaignState(1), nullptr);
    Transport::SetProfileCampaignStateSource(nullptr);
}

TEST_F(TransportTest, SkirmishSetsUpSlotZeroAndLaunchesAgainstAComputer) {
    TransportLocalInstantAction skirmish;
    skirmish.SetSessionMessageCallback(&RecordMessage);
    skirmish.SetPlayer("Ada", "", "", 0, 0);
    skirmish.CreateGameSetup(true, 0, 0);
    GameSetup& setup = *skirmish.GetGameSetup();

    // StartLocal has no effect until this transport is the registered session transport, so the
    // same call is repeated after registration.
    skirmish.StartLocal("Instant Action Game", "", 0);
    EXPECT_EQ(setup.GetSlotType(0), SetupSlotType::Empty) << "not the session transport: nothing";
    EXPECT_EQ(skirmish.GetState(), Transport::STATE_IDLE);

    Transport::SetSessionTransport(&skirmish);
    skirmish.StartLocal("Instant Action Game", "", 0);
    EXPECT_EQ(skirmish.GetState(), Transport::STATE_SETUP);
    EXPECT_STREQ(setup.GetGameName(), "Instant Action Game");
    EXPECT_EQ(setup.GetSlotType(0), SetupSlotType::Human);
    EXPECT_EQ(setup.GetSlotNodeId(0), 0);
    EXPECT_EQ(setup.GetSlotColor(0), 1);
    EXPECT_EQ(setup.GetStartLocationsChosen(), 0);
    EXPECT_TRUE(setup.IsObserversAllowed());

    // Alone: refused, and the refusal goes out as message 6 for the local slot.
    EXPECT_FALSE(skirmish.TryStartGame());
    EXPECT_EQ(skirmish.GetState(), Transport::STATE_SETUP);
    EXPECT_FALSE(setup.IsLaunched());
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0].type, SessionMessage::START_REFUSED);
    EXPECT_STREQ(g_messages[0].text.c_str(), "Ada");
    EXPECT_EQ(g_messages[0].code, LAUNCH_HOST_NEED_MORE_PLAYERS);
    // The message counts from one: local slot 0 is reported as 1.
    EXPECT_EQ(g_messages[0].localSlot, 1);

    // A computer player is enough to make up the missing opponent. The successful start sends no
    // message, so the count stays at 1.
    setup.SetSlotType(1, SetupSlotType::ComputerMedium);
    EXPECT_TRUE(skirmish.TryStartGame());
    EXPECT_TRUE(setup.IsLaunched());
    EXPECT_TRUE(skirmish.IsGameRunning());
    EXPECT_EQ(g_messages.size(), 1u);
}

TEST_F(TransportTest, LocalAddressesAreTheMachinesIPv4Addresses) {
    const std::vector<std::string> machine = plat::GetLocalIPv4Addresses();
    const std::vector<LStr> addresses = GetLocalAddresses();
    // The sizes must match before the loop indexes both lists. A machine without addresses passes
    // with two empty lists.
    ASSERT_EQ(addresses.size(), machine.size());
    for (size_t i = 0; i < machine.size(); ++i) EXPECT_STREQ(addresses[i].c_str(), machine[i].c_str());
}

TEST_F(TransportTest, TimersAndSampleRing) {
    VirtualClockScope time;
    time.clock.SetStepPerRead(0);
    MillisecondTimer timer;
    EXPECT_EQ(timer.Elapsed(), 0);
    time.clock.Advance(7);
    // Lap returns the 7 ms and restarts the timer, so the next Elapsed is 0.
    EXPECT_EQ(timer.Lap(), 7);
    EXPECT_EQ(timer.Elapsed(), 0);
    // A clock 3 ms behind the last lap reads as 1, neither negative nor a huge unsigned number.
    time.clock.Set(time.clock.Peek() - 3);
    EXPECT_EQ(timer.Elapsed(), 1);
    // Start is taken 16 ms before the 32-bit wrap and the lap 16 ms after it, so the result is
    // 0x20, or 32 ms.
    time.clock.Set(0xFFFFFFF0u);
    timer.Start();
    time.clock.Set(0x10u);  // the clock wraps
    EXPECT_EQ(timer.Lap(), 0x20);

    // Room for four samples, each a kind and a duration. Sum walks from the newest back: the
    // window spans samples of both kinds, but the totals take in the asked kind alone.
    TimedSampleRing ring(4);
    ring.Add(1, 100);
    ring.Add(2, 50);
    ring.Add(1, 300);
    float total = 0, count = 0;
    // The span of 450 ms fits the window, so both kind-1 samples count: 300 + 100 = 400. Sum
    // overwrites its two results, which is why they are not cleared between calls.
    ring.Sum(1, 1000, total, count);
    EXPECT_FLOAT_EQ(total, 400.0f);
    EXPECT_FLOAT_EQ(count, 2.0f);
    // Window 320: the newest kind-1 sample (300) counts whole; the 50 of
    // kind 2 takes the span to 350, past the window, so the walk ends.
    ring.Sum(1, 320, total, count);
    EXPECT_FLOAT_EQ(total, 300.0f);
    EXPECT_FLOAT_EQ(count, 1.0f);
    // Window 200 cuts the newest sample: 200 of its 300 ms.
    ring.Sum(1, 200, total, count);
    EXPECT_FLOAT_EQ(total, 200.0f);
    EXPECT_FLOAT_EQ(count, 200.0f / 300.0f);
    // These are the fourth and fifth samples in a ring of four, so the 100 is lost. Kind 1 keeps
    // 300 + 10 + 10 = 320.
    ring.Add(1, 10);
    ring.Add(1, 10);  // the first sample is overwritten
    EXPECT_EQ(ring.GetCount(), 4);
    ring.Sum(1, 100000, total, count);
    EXPECT_FLOAT_EQ(total, 320.0f);
}

}  // namespace
