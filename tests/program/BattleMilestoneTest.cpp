// The starter skirmish fought to its end, headless, on the skirmish
// transport's 33 ms frames: the player orders each idle craft of team 1 to
// attack the nearest craft of team 2 and keeps its starbase building
// cruisers, while team 2, the computer, roams the map until it sees the
// player's crafts and then attacks the weakest (its starbase stands until
// team 1 comes for it). Both sides fire until one team is lost and the
// other victorious; the outcome is logged and the program quits 182 cycles
// later. The state checksum of every frame is the same in a second run, in
// games loaded from a save taken after the first loss with shots in
// flight (text and binary), and in the run's replay played back; a replay
// with one round byte changed is found out of sync at that round's cycle.
// The list is written beside the build for the comparison of the builds.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "StarterGameFixture.h"
#include "support/PublishedOutput.h"
#include "core/LConfig.h"
#include "core/LLog.h"
#include "net/AiCmdInfo.h"
#include "net/GameSetup.h"
#include "net/Net.h"
#include "net/NetOrderFactoryScope.h"
#include "net/NetOrderObjectsCommand.h"
#include "net/Replay.h"
#include "net/ReplayFile.h"
#include "net/ReplayRecorder.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "net/TransportLocal.h"
#include "net/TransportReplay.h"
#include "services/FileReader.h"
#include "object/Craft.h"
#include "object/Scanner.h"
#include "object/SensorSystem.h"
#include "program/InstantAction.h"
#include "program/LoopMode.h"
#include "program/Program.h"
#include "program/ProgramWiring.h"
#include "program/ReplaySession.h"
#include "program/SaveGame.h"
#include "rules/GameType.h"
#include "rules/Team.h"
#include "support/ChecksumLog.h"
#include "support/LogCapture.h"
#include "terrain/Shipyard.h"
#include "weapons/Mine.h"
#include "weapons/Ordnance.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"
#include "weapons/WeaponsWiring.h"

namespace {

constexpr int kMaxFrames = 30000;
constexpr int32_t kFrameMs = 33;
// The decision, then 6 s of game time.
constexpr int kEndingFrames = 182;

bool Fighting(const Craft* c, int32_t team) {
    return c->GetTeam() == team && !c->IsPlanet() && !c->IsDead() && !c->IsDying();
}

// The player at the local machine: each frame, every idle (or new) craft
// of team 1 is ordered to attack the nearest craft of team 2, and an idle
// starbase of team 1 to build a cruiser (objects commands, type 12, into
// the frame's round).
class Player : public TransportFrameSteps {
public:
    void Frame(int32_t ms, RoundBuffer& round) override {
        g_Program.Frame(ms, round);
        RoundBuffer::SetCurrent(&round);
        for (Craft* c : Craft::GetCraftList()) {
            if (!Fighting(c, 1)) continue;
            if (c->m_kindFlags & Starbase::KIND_STARBASE) {
                auto* base = static_cast<Starbase*>(c);
                GameObjectClass* cruiser = base->GetProducerClass().m_buildList[2];
                const uint32_t h = c->GetHandle();
                if (cruiser && !base->IsBusy() && base->IsQueueEmpty() &&
                    c->GetCurrentCommand().what != CMD_BUILD &&
                    NetOrderObjectsCommand(&h, 1, AiCmdInfo(CMD_BUILD, cruiser)).Issue())
                    ++orders;
                continue;
            }
            // A new ship on its way to the rally point joins the fight too.
            const int32_t what = c->GetCurrentCommand().what;
            if (what != CMD_NONE && what != CMD_STOP && what != CMD_GORALLY) continue;
            Craft* nearest = nullptr;
            double best = 0.0;
            for (Craft* e : Craft::GetCraftList()) {
                if (!Fighting(e, 2)) continue;
                const double d = (e->GetTransformPosition() - c->GetTransformPosition()).LengthSquared();
                if (!nearest || d < best) nearest = e, best = d;
            }
            if (!nearest) continue;
            const uint32_t h = c->GetHandle();
            if (NetOrderObjectsCommand(&h, 1, AiCmdInfo(CMD_ATTACK, nearest, 0, false)).Issue()) ++orders;
        }
        RoundBuffer::SetCurrent(nullptr);
    }
    void GameCycle(int32_t ms) override { g_Program.GameCycle(ms); }
    int orders = 0;
};

struct BattleRun {
    std::vector<uint32_t> checksums;  // of frames 1, 2, ... (logged by the transport or taken by the test)
    int firstLossAt = 0;              // the frame in which the first craft was destroyed
    int decidedAt = 0;                // the frame in which the game type decided the game
    int quitAt = 0;                   // the frame after which the program was asked to quit or go on
    int32_t endRequest = 0;           // what the loop stack was asked then
    std::string nextLoop;             // and the loop it was to go on with
    int lost[3] = {};                 // crafts destroyed, by team
    int firing[3] = {};               // frames with shots of the team in flight
    std::set<uint32_t> torpedoes[3];  // torpedoes the team's crafts launched
    int32_t state[3] = {};            // each team's state in the game type at the end
    std::string outcome;              // the "Game decided" lines
    std::string log;
};

// The first line of the log holding text, from text on.
std::string LineWith(const std::string& log, const char* text) {
    const size_t at = log.find(text);
    if (at == std::string::npos) return "";
    const size_t end = log.find('\n', at);
    return log.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Every line holding text, from text on.
std::string LinesWith(const std::string& log, const char* text) {
    std::string out;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
        const size_t end = log.find('\n', at);
        out += log.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
    }
    return out;
}

class BattleMilestoneTest : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_battle_");
        if (HasFatalFailure()) return;
        // As the program opens: the ending's and the respawns' entries, the
        // weapons and their ordnance models, the crafts' scanners and the
        // shipped settings (config.cfg; the sensor range is put back).
        InstallProgramHooks();
        InstallWeaponHooks();
        LoadOrdnanceModels();
        OpenScanners();
        m_savedSensorRange = cfg_baseSensorRange;
        m_savedWarnings = g_warningsEnabled;
        ASSERT_TRUE(LConfig::ReadFile("config.cfg", true));
        // As -headless runs: fixed frames, no pacing.
        m_savedPacing = TransportLocal::IsFramePacing();
        m_savedFixedMs = TransportLocal::GetFixedFrameMs();
        TransportLocal::SetFramePacing(false);
        TransportLocal::SetFixedFrameMs(kFrameMs);
        m_checksumLog = LogCapture::FindSource("StateChecksum");
        ASSERT_NE(m_checksumLog, nullptr);
    }
    void TearDown() override {
        if (!m_entered) return;
        g_Program.SetHeadless(false);
        ReleaseReplayObjects();
        LoopModeResetStack();
        GetGameTypeServices().gameEnded = nullptr;
        GetTeamServices().spawnFleetShip = nullptr;
        TransportLocal::SetFramePacing(m_savedPacing);
        TransportLocal::SetFixedFrameMs(m_savedFixedMs);
        cfg_baseSensorRange = m_savedSensorRange;
        g_warningsEnabled = m_savedWarnings;
        CloseScanners();
        ReleaseOrdnanceModels();
        ClearWeaponClassRegistries();
        LeaveSkirmish();
    }

    // What the frame left: losses, shots, the decision and the quit.
    void Observe(BattleRun& run, int frame) {
        for (Craft* c : Craft::GetCraftList()) {
            const int32_t team = c->GetTeam();
            if (c->IsPlanet() || team < 1 || team > 2) continue;
            if ((c->IsDead() || c->IsDying()) && m_counted.insert(c->GetHandle()).second) {
                ++run.lost[team];
                if (!run.firstLossAt) run.firstLossAt = frame;
            }
        }
        bool fired[3] = {};
        for (const Ordnance* o : OrdnanceLockstepList()) {
            const Weapon* w = o->GetLiveWeapon();
            const GameObject* owner = w ? HandleToLiveCraft(w->GetOwnerHandle()) : nullptr;
            if (!owner || owner->GetTeam() < 1 || owner->GetTeam() > 2) continue;
            fired[owner->GetTeam()] = true;
            if (w->GetClass()->m_weaponType == WeaponClass::TORPEDO_LAUNCHER)
                run.torpedoes[owner->GetTeam()].insert(o->GetHandle());
        }
        for (int t = 1; t <= 2; ++t) run.firing[t] += fired[t] ? 1 : 0;
        const GameTypeGeneral* g = GetGeneralGameType();
        if (g && g->endingStarted && !run.decidedAt) run.decidedAt = frame;
        if (LoopModeGetRequest() != LOOPMODE_REQUEST_NONE && !run.quitAt) {
            run.quitAt = frame;
            run.endRequest = LoopModeGetRequest();
            const LoopMode* next = LoopModeGetNext();
            run.nextLoop = next && next->GetName() ? next->GetName() : "";
        }
    }

    // The skirmish session as the command line opens it, its game open and
    // (when asked) recorded.
    void OpenBattle(bool record) {
        m_counted.clear();
        LoopModeResetStack();
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
        if (record) {
            ASSERT_TRUE(StartReplayRecording(*Transport::GetSessionTransport()));
            const auto* recorder = dynamic_cast<const ReplayRecorder*>(g_replayRecorder);
            ASSERT_NE(recorder, nullptr);
            m_replay = recorder->GetPath();
        }
    }

    // The transport's game loop until the quit, saving once after the
    // first loss with shots in flight when asked.
    void Fight(BattleRun& run, bool save) {
        Transport& transport = *Transport::GetSessionTransport();
        LogCapture log({m_checksumLog, &LOG_SYSTEM});
        transport.OpenGameLoop(m_player);
        for (int frame = 1; frame <= kMaxFrames && !run.quitAt; ++frame) {
            transport.RunCycle(m_player);
            Observe(run, frame);
            if (save && !m_saveAt && run.firstLossAt && !OrdnanceLockstepList().empty()) {
                m_saveAt = frame;
                cfg_LoadSaveText = 1;
                ASSERT_EQ(SaveGame(SavePath(true).c_str(), "battle", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
                cfg_LoadSaveText = 0;
                ASSERT_EQ(SaveGame(SavePath(false).c_str(), "battle", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
            }
        }
        transport.CloseGameLoop();
        // The debriefing the windowed road asked for is not entered here.
        if (run.endRequest == LOOPMODE_REQUEST_ENTER) {
            delete LoopModeGetNext();
            LoopModeResetStack();
        }
        if (const GameTypeGeneral* g = GetGeneralGameType())
            for (int32_t team = 1; team <= 2; ++team) run.state[team] = g->GetTeamState(team);
        run.log = log.Finish();
        run.checksums = LoggedChecksums(run.log);
        run.outcome = LinesWith(run.log, "Game decided at");
    }

    // As the game loop leaves: the recorder ends with the game.
    void CloseBattle() {
        g_Program.GameClose();
        ReleaseReplayObjects();
        ReleaseGameState();
    }

    // A saved game loaded and played from frame `from` as the skirmish
    // transport plays its frames (the loop's opening step belongs to a new
    // game loop, not to the game going on).
    void Continue(const std::string& file, int from, int to, BattleRun& run) {
        LogCapture log({&LogDefaultSource(), &LOG_SYSTEM});
        const bool opened = g_Program.GameOpen(file.c_str(), nullptr, Program::kLoadFlagsGame);
        ASSERT_TRUE(opened) << log.Finish();
        m_counted.clear();
        LoopModeResetStack();
        for (Craft* c : Craft::GetCraftList())
            if (c->IsDead() || c->IsDying()) m_counted.insert(c->GetHandle());
        PlayLoadedFrames(m_player, kFrameMs, from, to, run.checksums,
                         [&](int frame) { Observe(run, frame); });
        run.log = log.Finish();
        run.outcome = LinesWith(run.log, "Game decided at");
        g_Program.GameClose();
        ReleaseGameState();
    }

    // The replay at path played as the program plays one: to its end, or
    // until the game asks the program to quit.
    void Play(const std::string& path, BattleRun& run, bool& outOfSync, bool untilQuit) {
        LogCapture log({m_checksumLog, &LOG_SYSTEM});
        ASSERT_TRUE(OpenReplaySession(path.c_str())) << log.Finish();
        auto* replay = dynamic_cast<TransportReplay*>(Transport::GetSessionTransport());
        ASSERT_NE(replay, nullptr);
        const std::string map = replay->GetGameSetup()->GetMapFileName();
        LoopModeResetStack();
        m_counted.clear();
        ASSERT_TRUE(g_Program.GameOpen(map.c_str(), nullptr, Program::kLoadFlagsGame));
        replay->OpenGameLoop(m_player);
        for (int frame = 1; frame <= kMaxFrames + 1 && !replay->IsFinished() && !(untilQuit && run.quitAt);
             ++frame) {
            replay->RunCycle(m_player);
            Observe(run, frame);
        }
        EXPECT_TRUE(untilQuit || replay->IsFinished());
        outOfSync = replay->IsOutOfSync();
        replay->CloseGameLoop();
        run.log = log.Finish();
        run.checksums = LoggedChecksums(run.log);
        run.outcome = LinesWith(run.log, "Game decided at");
        CloseBattle();
        DestroyTransport(TRANSPORT_SESSION);
    }

    std::string SavePath(bool text) const {
        return (m_dir / (text ? "battle_text.sav" : "battle.sav")).string();
    }

    NetOrderFactoryScope m_orders;  // the rounds' orders are rebuilt by the factory
    Player m_player;
    LogSource* m_checksumLog = nullptr;
    std::set<uint32_t> m_counted;
    std::string m_replay;
    int m_saveAt = 0;
    float m_savedSensorRange = 1.0f;
    int m_savedWarnings = 0;
    bool m_savedPacing = true;
    int32_t m_savedFixedMs = 0;
};

TEST_F(BattleMilestoneTest, TheSkirmishIsFoughtToItsEndTheSameWayOnEveryRoad) {
    // Headless first: the decided game ends the program.
    BattleRun first;
    g_Program.SetHeadless(true);
    ASSERT_NO_FATAL_FAILURE(OpenBattle(true));
    ASSERT_NO_FATAL_FAILURE(Fight(first, true));
    CloseBattle();
    g_Program.SetHeadless(false);
    EXPECT_EQ(first.endRequest, LOOPMODE_REQUEST_QUIT);
    EXPECT_NE(first.log.find("Debriefing: player 0"), std::string::npos);

    // Both sides fought; one team lost its crafts, the other won.
    ASSERT_GT(first.quitAt, 0) << "no end within " << kMaxFrames << " frames";
    EXPECT_GT(m_player.orders, 0);
    for (int team = 1; team <= 2; ++team) {
        SCOPED_TRACE(team);
        EXPECT_GT(first.firing[team], 0);
    }
    // The computer's crafts choose torpedoes too, not only beams.
    EXPECT_GT(first.torpedoes[2].size(), 0u);
    const int32_t winner = first.state[1] == GameTypeGeneral::VICTORIOUS ? 1 : 2;
    EXPECT_GT(first.lost[3 - winner], 0);
    EXPECT_EQ(first.state[winner], GameTypeGeneral::VICTORIOUS);
    EXPECT_TRUE(first.state[3 - winner] == GameTypeGeneral::LOST ||
                first.state[3 - winner] == GameTypeGeneral::ELIMINATED)
        << first.state[3 - winner];
    EXPECT_NE(first.outcome.find("team " + std::to_string(winner) + " victorious"), std::string::npos)
        << first.outcome;
    EXPECT_NE(first.outcome.find("team " + std::to_string(3 - winner) + " lost"), std::string::npos)
        << first.outcome;
    // The quit comes 6 s of game time after the decision.
    EXPECT_EQ(first.quitAt - first.decidedAt, kEndingFrames);
    EXPECT_EQ(g_Program.GetExitCode(), 0);
    ASSERT_EQ(first.checksums.size(), size_t(first.quitAt));
    ASSERT_GT(m_saveAt, first.firstLossAt - 1);

    // The same battle again, with a window: the debriefing follows the
    // decision at the same frame.
    BattleRun second;
    ASSERT_NO_FATAL_FAILURE(OpenBattle(false));
    ASSERT_NO_FATAL_FAILURE(Fight(second, false));
    CloseBattle();
    EXPECT_EQ(second.quitAt, first.quitAt);
    EXPECT_EQ(second.endRequest, LOOPMODE_REQUEST_ENTER);
    EXPECT_EQ(second.nextLoop, "KaldorsLog");
    ASSERT_EQ(second.checksums, first.checksums);

    // The saves of frame N, loaded, go on frame by frame from N + 1.
    g_Program.SetHeadless(true);
    for (bool text : {true, false}) {
        SCOPED_TRACE(text ? "text" : "binary");
        BattleRun loaded;
        ASSERT_NO_FATAL_FAILURE(Continue(SavePath(text), m_saveAt + 1, first.quitAt, loaded));
        ExpectChecksumsGoOnFrom(loaded.checksums, first.checksums, m_saveAt);
        EXPECT_EQ(loaded.quitAt, first.quitAt);
        EXPECT_EQ(loaded.outcome, first.outcome);
    }
    g_Program.SetHeadless(false);

    // The recorded replay re-simulates the battle: no mismatch, the same
    // checksums and outcome.
    BattleRun replayed;
    bool outOfSync = true;
    ASSERT_NO_FATAL_FAILURE(Play(m_replay, replayed, outOfSync, false));
    EXPECT_FALSE(outOfSync) << LineWith(replayed.log, "out of sync");
    EXPECT_EQ(replayed.outcome, first.outcome);
    ASSERT_EQ(replayed.checksums, first.checksums);

    // The top byte of the checksum the round of frame N carries changed:
    // found at that round's cycle.
    std::vector<char> bytes;
    {
        std::ifstream in(m_replay, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    Replay::Reader reader;
    ASSERT_TRUE(reader.Open(m_replay.c_str()));
    ASSERT_TRUE(reader.SkipChapterBody());
    const uint32_t cycle = uint32_t(m_saveAt - 1);
    int64_t flipAt = -1;
    Replay::Entry e;
    // Each of the round's bytes is a record of its own: with record headers
    // its tag and length come before it.
    const int64_t perByte = reader.GetFileReader().HasRecordHeaders() ? 9 : 1;
    while (flipAt < 0 && reader.Next(e) == Replay::Reader::RECORD)
        if (e.type == Replay::ACTION_ROUND && e.GetCycle() == cycle)
            flipAt = reader.GetFileReader().GetSize() - reader.GetFileReader().Remaining() -
                     int64_t(e.bytes.size()) * perByte + (RoundBuffer::kBeginLength - 1) * perByte + perByte -
                     1;
    ASSERT_GT(flipAt, 0);
    bytes[size_t(flipAt)] = char(bytes[size_t(flipAt)] ^ 0x5a);
    const std::string flipped = (m_dir / "flipped.rpl").string();
    std::ofstream(flipped, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    BattleRun broken;
    ASSERT_NO_FATAL_FAILURE(Play(flipped, broken, outOfSync, true));
    EXPECT_TRUE(outOfSync);
    EXPECT_EQ(LineWith(broken.log, "Replay out of sync at cycle"),
              "Replay out of sync at cycle " + std::to_string(cycle));
    // The sync error (the round runs at the end of frame cycle + 1) decides
    // the game in the next frame's cycle; the program ends with 3.
    EXPECT_EQ(broken.decidedAt, int(cycle) + 2) << broken.outcome;
    EXPECT_GT(broken.quitAt, 0);
    EXPECT_EQ(g_Program.GetExitCode(), kExitReplayOutOfSync);

    // For the comparison of the normal and the sanitizer builds, and for
    // the program's own playback of the replay (tests/integration).
    std::string sums;
    char line[32];
    for (size_t f = 0; f < first.checksums.size(); ++f) {
        std::snprintf(line, sizeof line, "%zu %08x\n", f + 1, first.checksums[f]);
        sums += line;
    }
    std::ifstream recorded(m_replay, std::ios::binary);
    const std::string replay{std::istreambuf_iterator<char>(recorded), {}};
    // The replay first: a script that finds the checksums finds it too.
    EXPECT_TRUE(PublishTestOutput(m_dir, "battle_milestone.rpl", replay));
    EXPECT_TRUE(PublishTestOutput(m_dir, "battle_milestone_outcome.txt", first.outcome));
    EXPECT_TRUE(PublishTestOutput(m_dir, "battle_milestone_checksums.txt", sums));
}

}  // namespace
