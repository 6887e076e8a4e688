/*
 * Runs single calls of g_Program's Frame and GameCycle on a local transport and checks which steps
 * ran, in what order and with what times. The program reports its steps through two hooks, which
 * write into the fixture's StepLog; a test empties that log between calls to look at one call
 * alone. Orders are read as raw bytes behind the header of the RoundBuffer given to Frame, and
 * replay records as the integers that reach an in-memory archive. The program, clock, order queue
 * and recorder are global, so the fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "net/GameSetup.h"
#include "net/QueuedOrders.h"
#include "net/RoundBuffer.h"
#include "net/TransportLocal.h"
#include "platform/PlatFloat.h"
#include "program/Program.h"
#include "net/NetOrder.h"
#include "net/Replay.h"
#include "net/ReplayRecorder.h"
#include "core/Profile.h"
#include "ui/DebugOutput.h"
#include "services/File.h"
#include "services/GameClock.h"

namespace {

// The static functions fit the hooks' plain function pointers, and context carries the log they
// write to. Tests clear a log by assigning a new one to it, which keeps its address, so the hooks
// stay valid.
struct StepLog {
    std::vector<std::string> steps;
    std::vector<std::pair<std::string, double>> values;
    static void Step(const char* step, void* context) {
        static_cast<StepLog*>(context)->steps.emplace_back(step);
    }
    static void Value(const char* step, double value, void* context) {
        static_cast<StepLog*>(context)->values.emplace_back(step, value);
    }
    // Gives the values in the order they were reported, and an empty vector for a step that
    // reported none, so check the size before taking element 0.
    std::vector<double> ValuesOf(const char* name) const {
        std::vector<double> out;
        for (const auto& v : values)
            if (v.first == name) out.push_back(v.second);
        return out;
    }
    bool Has(const char* name) const { return std::find(steps.begin(), steps.end(), name) != steps.end(); }
};

// A binary archive that keeps the int fields written to it.
class IntArchive : public FileWriter {
public:
    IntArchive() { SetBinary(true); }
    plat::FileStream* GetFILE() override { return nullptr; }
    bool WriteRecord(int32_t, int32_t length, const void* data) override {
        // Records of other lengths are dropped but still reported as written. The test is on
        // length alone: any four-byte record is kept, whatever its type.
        if (length == 4) {
            int32_t v;
            // Copied rather than cast, since data comes with no promise of alignment.
            std::memcpy(&v, data, 4);
            ints.push_back(v);
        }
        return true;
    }
    int Printf(const char*, ...) override { return 1; }
    void Seek(int64_t) override {}
    int64_t Tell() override { return 0; }
    std::vector<int32_t> ints;
};

// The archive is borrowed. Where a test keeps it on its stack, TearDown may delete the recorder
// after the archive has gone, so a destructor added here must not use m_archive.
class ArchiveRecorder : public Replay::Recorder {
public:
    explicit ArchiveRecorder(IntArchive* archive) : m_archive(archive) {}
    FileWriter* GetArchive() override { return m_archive; }

private:
    IntArchive* m_archive;
};

// A file-level count, because the snapshot source is a plain function without a context. Reading
// it doesn't lower it: the number stays until a test sets another.
int32_t s_snapshots = 0;
int32_t Snapshots() { return s_snapshots; }

class ProgramFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_transport = new TransportLocal();
        Transport::SetSessionTransport(m_transport);
        m_transport->CreateGameSetup(true, 0, 0);
        Program::SetStepHook(&StepLog::Step, &m_log);
        Program::SetStepValueHook(&StepLog::Value, &m_log);
        s_snapshots = 0;
        Program::SetInputSnapshotSource(nullptr);
        g_Program.SetInterfacePaused(false);
        g_Program.SetScriptPaused(false);
        g_Program.SetInterfaceMode(0);
        g_Program.SetMissionElapsedTime(0.0f);
        g_Program.SetPendingPauseToggle(0);
        // From zero, the clock after one cycle reads exactly that cycle's step.
        GameClockReset(0.0f);
        // RoundBuffer::Begin takes queued orders into the round, so one left by an earlier test
        // would upset the length checks here.
        QueuedOrders::Flush();
    }
    void TearDown() override {
        // The hooks point into m_log, which dies with the fixture, so they must be gone before the
        // next test runs the program.
        Program::SetStepHook(nullptr, nullptr);
        Program::SetStepValueHook(nullptr, nullptr);
        Program::SetInputSnapshotSource(nullptr);
        delete g_replayRecorder;
        g_replayRecorder = nullptr;
        delete m_transport;  // clears the global
        QueuedOrders::Flush();
        g_Program.SetInterfacePaused(false);
        g_Program.SetScriptPaused(false);
        g_Program.SetInterfaceMode(0);
    }

    StepLog m_log;
    TransportLocal* m_transport = nullptr;
};

// Speed 3 is the normal rate and 6 doubles it: 100 ms become 0.1 s and 0.2 s of game time. The
// last case keeps speed 6 but expects 0.1 s, because the cut-scene mode overrides the speed.
TEST_F(ProgramFrameTest, TimeStepFollowsGameSpeedAndCutScenes) {
    struct Case {
        int32_t speed;
        int32_t mode;
        int32_t ms;
        float dt;
    };
    const Case cases[] = {
        {3, 0, 100, 0.1f},                                // normal speed
        {6, 0, 100, 0.2f},                                // double speed
        {0, 0, 100, 0.0f},                                // stopped
        {6, Program::kInterfaceModeCutscene, 100, 0.1f},  // cut-scenes run at normal speed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        m_log = StepLog{};
        m_transport->SetGameSpeed(c.speed);
        g_Program.SetInterfaceMode(c.mode);
        // Reset for each case, as the clock would otherwise add up the steps of the cases before.
        GameClockReset(0.0f);
        g_Program.GameCycle(c.ms);
        // Captains' timers and the jukebox always get the step, even a zero one.
        ASSERT_EQ(m_log.ValuesOf("CaptainTimersAdvance").size(), 1u);
        EXPECT_FLOAT_EQ(static_cast<float>(m_log.ValuesOf("CaptainTimersAdvance")[0]), c.dt);
        ASSERT_EQ(m_log.ValuesOf("JukeboxUpdate").size(), 1u);
        EXPECT_FLOAT_EQ(static_cast<float>(m_log.ValuesOf("JukeboxUpdate")[0]), c.dt);
        EXPECT_FLOAT_EQ(GameClockGetTime(), c.dt);
    }
}

TEST_F(ProgramFrameTest, InputSnapshotsShareTheFrameTime) {
    RoundBuffer round;
    round.Begin(0, 0, 0, 0);
    s_snapshots = 3;
    Program::SetInputSnapshotSource(&Snapshots);
    g_Program.Frame(50, round);
    const std::vector<double> shares = m_log.ValuesOf("InterfaceUpdate");
    ASSERT_EQ(shares.size(), 3u);
    // Three snapshots split the 50 ms evenly: 0.05 / 3 is 0.016666668 as a float, compared
    // exactly.
    for (double share : shares) EXPECT_EQ(static_cast<float>(share), 0.016666668f);
    EXPECT_FALSE(m_log.Has("PollInputDrivers"));

    // Nothing queued: the drivers are polled and the interface gets it all.
    m_log = StepLog{};
    s_snapshots = 0;
    g_Program.Frame(50, round);
    ASSERT_EQ(m_log.ValuesOf("InterfaceUpdate").size(), 1u);
    EXPECT_FLOAT_EQ(static_cast<float>(m_log.ValuesOf("InterfaceUpdate")[0]), 0.05f);
    EXPECT_TRUE(m_log.Has("PollInputDrivers"));
    // The frame's round is current only while the frame runs; afterwards no pointer to this local
    // buffer may remain.
    EXPECT_EQ(RoundBuffer::GetCurrent(), nullptr);
}

TEST_F(ProgramFrameTest, InterfacePauseStopsMoreThanScriptPause) {
    IntArchive archive;
    g_replayRecorder = new ArchiveRecorder(&archive);

    // Under the interface's pause the rules, game clock and cut-scene player all stand still and
    // the cycle isn't recorded, yet the mission's elapsed time still grows by 0.1 s.
    g_Program.SetInterfacePaused(true);
    g_Program.GameCycle(100);
    EXPECT_FALSE(m_log.Has("RuleEngineTick"));
    EXPECT_FALSE(m_log.Has("GameClockAdvance"));
    EXPECT_FALSE(m_log.Has("CutscenePlayerAdvance"));
    EXPECT_FLOAT_EQ(g_Program.GetMissionElapsedTime(), 0.1f);
    EXPECT_TRUE(archive.ints.empty());
    EXPECT_TRUE(g_Program.IsPaused());

    m_log = StepLog{};
    g_Program.SetInterfacePaused(false);
    g_Program.SetScriptPaused(true);
    g_Program.GameCycle(100);
    EXPECT_TRUE(m_log.Has("RuleEngineTick"));
    EXPECT_TRUE(m_log.Has("CutscenePlayerAdvance"));
    EXPECT_FALSE(m_log.Has("GameClockAdvance"));
    // Nothing reset the elapsed time, so this is the sum of both paused cycles, 0.1 + 0.1.
    EXPECT_FLOAT_EQ(g_Program.GetMissionElapsedTime(), 0.2f);
    // The frozen cycle ran its rules: it is recorded, so a replay freezes it alike.
    EXPECT_EQ(archive.ints, (std::vector<int32_t>{Replay::ACTION_GAME_CYCLE, 100}));

    // Render records go on every frame; cycle records with every cycle.
    RoundBuffer round;
    round.Begin(0, 0, 0, 0);
    // Still under the script's pause, which doesn't keep the frame from being recorded.
    g_Program.Frame(16, round);
    g_Program.SetScriptPaused(false);
    g_Program.GameCycle(33);
    // The archive is never cleared, so the list begins with the earlier cycle. Each record here is
    // a pair: the action, then its milliseconds.
    EXPECT_EQ(archive.ints, (std::vector<int32_t>{Replay::ACTION_GAME_CYCLE, 100, Replay::ACTION_RENDER, 16,
                                                  Replay::ACTION_GAME_CYCLE, 33}));
    EXPECT_FALSE(g_Program.IsPaused());
}

TEST_F(ProgramFrameTest, PauseToggleBecomesAPauseOrder) {
    struct Case {
        int32_t toggle;
        uint8_t pausedByte;
    };
    // Request 1 asks for a pause and 2 for its end; 0 means that nothing is asked. They become the
    // order bytes 2, 1, 1 and 2, 0, 1.
    for (const Case c : {Case{1, 1}, Case{2, 0}}) {
        RoundBuffer round;
        round.Begin(0, 0, 0, 0);
        g_Program.SetPendingPauseToggle(c.toggle);
        g_Program.Frame(16, round);
        ASSERT_EQ(round.GetLength(), RoundBuffer::kBeginLength + 3);
        const uint8_t* order = round.GetBytes() + RoundBuffer::kBeginLength;
        EXPECT_EQ(order[0], 2);
        EXPECT_EQ(order[1], c.pausedByte);
        EXPECT_EQ(order[2], 1);
        // The frame clears the request, so one toggle doesn't send an order with every later
        // frame.
        EXPECT_EQ(g_Program.GetPendingPauseToggle(), 0);
    }
}

TEST_F(ProgramFrameTest, PauseToggleInAFullRoundReachesTheNextRound) {
    RoundBuffer round;
    round.Begin(0, 0, 0, 0);
    // Fill the round to the last byte.
    const int32_t left = RoundBuffer::kMaxLength - round.GetLength();
    // Reserve hands out the rest of the buffer, which leaves no room for the three bytes of a
    // pause order.
    uint8_t* filler = round.Reserve(left);
    ASSERT_NE(filler, nullptr);
    std::memset(filler, 1, static_cast<size_t>(left));  // Node-quit orders (type 1, one byte each)

    g_Program.SetPendingPauseToggle(1);
    g_Program.Frame(16, round);
    // The order is neither cut short nor lost: the round keeps its length and the order waits in
    // the queue.
    EXPECT_EQ(round.GetLength(), RoundBuffer::kMaxLength);
    EXPECT_EQ(QueuedOrders::GetCount(), 1);

    RoundBuffer next;
    // Begin itself fetches the waiting order, so it stands right behind the header before any
    // frame has run.
    next.Begin(0, 1, 0, 0);
    ASSERT_EQ(next.GetLength(), RoundBuffer::kBeginLength + 3);
    const uint8_t* order = next.GetBytes() + RoundBuffer::kBeginLength;
    EXPECT_EQ(order[0], 2);
    EXPECT_EQ(order[1], 1);
    EXPECT_EQ(order[2], 1);
}

// Both lists are compared whole, so a step added, dropped or moved in Frame or GameCycle must be
// changed here too. No snapshot source is set, hence the polled drivers and the single
// InterfaceUpdate; no pause is on, hence the full cycle.
TEST_F(ProgramFrameTest, OneFrameAndOneCycleRunInOrder) {
    RoundBuffer round;
    round.Begin(0, 0, 0, 0);
    g_Program.Frame(16, round);
    const std::vector<std::string> frame = {
        "ProfileFrame",     "PollGamePads",         "PollMouse",       "PumpMessages",
        "PollInputDrivers", "InputSnapshot",        "InterfaceUpdate", "CameraModeAdvance",
        "ClearRenderMarks", "GraphicsEngineUpdate", "RenderFrame",     "TransportEndOfFrame"};
    EXPECT_EQ(m_log.steps, frame);

    m_log = StepLog{};
    g_Program.GameCycle(16);
    const std::vector<std::string> cycle = {
        "CaptainTimersAdvance", "JukeboxUpdate",        "RuleEngineTick",
        "CalendarAdvance",      "GameClockAdvance",     "GameFeaturesUpdate",
        "MissionUpdate",        "DebriefingTimer",      "UpdateTeams",
        "SpecialWeaponTimers",  "SweepObjectLists",     "NebulaSets",
        "WeaponPasses",         "SimulateAll",          "FinalObjectPass",
        "UpdateScanners",       "GameFeaturesSimulate", "HullChunks",
        "ParticleSystems",      "EngineControllers",    "SpaceDust",
        "WeaponsAndOrdnance",   "GameTypeUpdate",       "GameStatsTimer",
        "CutscenePlayerAdvance"};
    EXPECT_EQ(m_log.steps, cycle);
}

TEST_F(ProgramFrameTest, TheProfilerRowsReachTheDebugPrinterWhileTheDisplayIsOn) {
    RoundBuffer round;
    round.Begin(0, 0, 0, 0);
    g_bProfileDisplay = 0;
    // Empties the printer of rows from earlier, so that the count below speaks for this frame
    // alone.
    g_debugPrinter.Draw();
    g_Program.Frame(16, round);
    EXPECT_EQ(g_debugPrinter.GetRowCount(), 0) << "nothing kept while the display is off";
    g_bProfileDisplay = 1;
    Profile::EnableAll();  // as "PROF:" in a config file
    g_Program.Frame(16, round);
    // Comes before the ASSERT, which leaves the test at once when it fails. The rows already
    // handed to the printer stay readable.
    Profile::ResetForTest(nullptr, nullptr);
    ASSERT_GE(g_debugPrinter.GetRowCount(), 2);
    EXPECT_EQ(g_debugPrinter.GetRow(0)[0], "Total frame time (last):");
    EXPECT_EQ(g_debugPrinter.GetRow(1)[0], "Scope:");
    g_bProfileDisplay = 0;
    g_debugPrinter.Draw();  // no font: only empties
    EXPECT_EQ(g_debugPrinter.GetRowCount(), 0);
}

TEST_F(ProgramFrameTest, GameCycleRestoresTheFloatControlState) {
    const uint32_t saved = plat::GetFloatControl();
    // Round toward zero with flush-to-zero, as a careless library might leave it.
    plat::SetFloatControlRaw((saved & ~plat::kFloatControlMask) | 0x6000u | 0x8000u);
    // Makes sure the changed state really took hold; otherwise the check after the cycle would
    // pass without proving anything.
    ASSERT_FALSE(plat::IsFloatControlPinned());
    g_Program.GameCycle(16);
    EXPECT_TRUE(plat::IsFloatControlPinned());
    plat::SetFloatControlRaw(saved);
}

}  // namespace

// Every cfg_ReplayChapterSeconds of game time the chapter request is raised;
// the next frame's chapter control puts the ReplayChapter order into the
// frame's round while a replay is recorded.
TEST_F(ProgramFrameTest, AReplayChapterIsAskedForEveryChapterPeriodOfGameTime) {
    const int savedSeconds = cfg_ReplayChapterSeconds;
    cfg_ReplayChapterSeconds = 1;
    // At normal speed a cycle of 250 ms is a quarter second of game time, so four of them fill the
    // one-second period set above.
    m_transport->SetGameSpeed(Transport::kNormalGameSpeed);
    // A reference to the program's own byte: the cycles' changes show through it, and writing 0
    // takes the request back.
    uint8_t& request = g_Program.GetReplayChapterRequest();
    // Game time an earlier test's cycles left on the timer (a game's open
    // resets it; none opens here) is drained first: then the request no
    // longer comes every cycle.
    for (int i = 0; i < 1000000; ++i) {
        request = 0;
        g_Program.GameCycle(250);
        if (!request) break;
    }
    ASSERT_EQ(request, 0) << "the timer drains";
    // What is left of the period runs out within four quarters.
    int cycles = 0;
    // The limit is one more than the four cycles allowed, so a request that comes late or not at
    // all ends with cycles at 5 and fails the check below.
    for (request = 0; !request && cycles < 5; ++cycles) g_Program.GameCycle(250);
    EXPECT_LE(cycles, 4);
    request = 0;
    // A full period counted from the last request: 0.75 s raises nothing, and the fourth quarter
    // reaches 1 s.
    for (int i = 0; i < 3; ++i) g_Program.GameCycle(250);
    EXPECT_EQ(request, 0);
    g_Program.GameCycle(250);
    EXPECT_EQ(request, 1);

    IntArchive archive;
    g_replayRecorder = new ArchiveRecorder(&archive);
    // The request is still 1 from the cycle above; the next frame turns it into a one-byte order
    // and clears it.
    g_replayChapterControl = new ReplayChapterControl(request, g_Program.GetRuleEngineGate());
    RoundBuffer round;
    round.Begin(0, 1, 0, 0);
    g_Program.Frame(16, round);
    ASSERT_EQ(round.GetLength(), RoundBuffer::kBeginLength + 1);
    EXPECT_EQ(round.GetBytes()[RoundBuffer::kBeginLength], NETORDER_REPLAYCHAPTER);
    EXPECT_EQ(request, 0);
    // Called while archive, which the recorder points to, still exists.
    ReleaseReplayObjects();
    cfg_ReplayChapterSeconds = savedSeconds;
}
