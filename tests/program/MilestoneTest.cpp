// The starter skirmish plays along the road of an order, headless: both
// places buy their fleets and spawn them; at cycle 10 each place's round
// carries one group move 1200 units ahead of its fleet, executed in place order as
// a network game executes its nodes' rounds; every craft flies there and
// comes to rest. The state checksum after every cycle is the same in two
// runs, and a game saved at cycle 600 and loaded goes on with the same
// checksums and plans the same paths. The list of checksums is written
// beside the build, so the normal and the sanitizer builds can be compared.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "StillComputer.h"
#include "core/LConfig.h"
#include "core/LFileSystem.h"
#include "core/LLog.h"
#include "core/LMessageBox.h"
#include "mission/AiMission.h"
#include "net/GameSetup.h"
#include "net/NetOrderFactoryScope.h"
#include "net/NetOrderTypes.h"
#include "net/RoundBuffer.h"
#include "net/TransportLocal.h"
#include "tactical/AI.h"
#include "object/ControlInterface.h"
#include "object/Craft.h"
#include "object/SensorSystem.h"
#include "object/GameObjectWiring.h"
#include "support/FrontEndManagerScope.h"
#include "program/InstantAction.h"
#include "program/LoopMode.h"
#include "program/Program.h"
#include "program/ProgramEntry.h"
#include "net/Replay.h"
#include "program/SaveGame.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "rules/Race.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/Crc32.h"
#include "services/File.h"
#include "services/ParameterDB.h"
#include "services/SRandom.h"
#include "net/AiPath.h"
#include "tactical/CraftProcess.h"
#include "tactical/FormationManager.h"
#include "tactical/PathPlanner.h"
#include "StarterGameFixture.h"
#include "support/PublishedOutput.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCycles = 1500;
constexpr int kOrderCycle = 10;
constexpr int kSaveAfter = 600;
constexpr int32_t kCycleMs = 33;
constexpr float kAhead = 1200.0f;
constexpr int32_t kPlaces = 2;

struct GameRun {
    std::vector<uint32_t> checksums;  // after each cycle, from the first run on
    std::vector<uint32_t> paths;      // every craft's planned and primary path, after each cycle
};

void AddPath(Crc32& crc, const AiPath* path) {
    if (!path) {
        crc.AddInt(-1);
        return;
    }
    crc.AddInt(path->GetPointCount());
    for (int32_t i = 0; i < path->GetPointCount(); ++i) {
        const Vector3& p = path->GetPoint(i);
        for (float f : {p.x, p.y, p.z}) {
            int32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            crc.AddInt(bits);
        }
    }
}

uint32_t PathsDigest() {
    Crc32 crc;
    for (Craft* craft : Craft::GetCraftList()) {
        crc.AddInt(static_cast<int32_t>(craft->GetHandle()));
        const CraftProcess* p = craft->GetCraftProcess();
        AddPath(crc, p ? p->PrimaryPath : nullptr);
        AddPath(crc, p ? p->PlannedPath : nullptr);
    }
    return crc.Get();
}

class MilestoneTest : public StarterSkirmishFixture {
protected:
    void SetUp() override { EnterSkirmish("palisade_milestone_"); }
    void TearDown() override {
        if (m_entered) LeaveSkirmish();
    }

    // Each place's round: full impulse for every craft of its team and one
    // group move 1200 units ahead of the fleet's middle along its mean
    // heading. The move gives each group's leader a GO and the others a
    // FOLLOW of it at their slots, which the follow behaviour turns into
    // the leader's plan shifted by the slot.
    void IssueMoves(int32_t place) {
        std::vector<uint32_t> handles;
        Vector3 middle, heading;
        for (Craft* craft : TeamCrafts(place + 1)) {
            const uint32_t handle = craft->GetHandle();
            ASSERT_TRUE(NetOrderSetImpulseSpeedModifier(handle, 1.0f).Issue());
            handles.push_back(handle);
            middle += craft->GetTransformPosition();
            heading += craft->GetMatrix().GetRow(2);
        }
        ASSERT_FALSE(handles.empty());
        middle = middle * (1.0f / float(handles.size()));
        const Vector3 goal = middle + Vector3Normalized(heading) * kAhead;
        ASSERT_TRUE(
            NetOrderMove(handles.data(), int32_t(handles.size()), NetOrderMove::kGo, m_follow, goal).Issue());
    }

    // What the move made of every craft a few cycles after the order: its
    // command, and the end of its route.
    void NoteRoutes() {
        m_routes.clear();
        for (Craft* craft : Craft::GetCraftList()) {
            // The map's planets, its light and its neutral portal stand still
            // and take no orders; the mine arrays follow their mine process.
            if (craft->IsPlanet() || craft->GetClass().m_hidden || craft->GetTeam() == 0 ||
                craft->IsMineArray())
                continue;
            const CraftProcess* p = craft->GetCraftProcess();
            ASSERT_NE(p, nullptr);
            Route r;
            r.command = p->PrimaryCommand;
            if (p->PrimaryPath && p->PrimaryPath->GetPointCount() > 0)
                r.end = p->PrimaryPath->GetPoints().back();
            m_routes[craft->GetHandle()] = r;
        }
    }

    // Cycles first .. last, driven as a network game drives them: each
    // place's round begun, the cycle, then the rounds executed in place order.
    void RunCycles(int first, int last, GameRun& run) {
        Transport& transport = *Transport::GetSessionTransport();
        RoundBuffer rounds[kPlaces];
        for (int cycle = first; cycle <= last; ++cycle) {
            for (int32_t place = 0; place < kPlaces; ++place) {
                rounds[place].Begin(place, uint32_t(cycle), 0, 0);
                if (cycle != kOrderCycle) continue;
                RoundBuffer::SetCurrent(&rounds[place]);
                IssueMoves(place);
                RoundBuffer::SetCurrent(nullptr);
                ASSERT_FALSE(HasFatalFailure());
            }
            RoundBuffer::SetCurrent(&rounds[transport.GetGameSetup()->GetLocalSlot()]);
            g_Program.GameCycle(kCycleMs);
            RoundBuffer::SetCurrent(nullptr);
            for (int32_t place = 0; place < kPlaces; ++place) rounds[place].Execute(transport, place);
            run.checksums.push_back(ComputeStateChecksum());
            run.paths.push_back(PathsDigest());
            if (cycle == kOrderCycle + 1) NoteFollowers();
            if (cycle == kOrderCycle + 10) NoteRoutes();
            if (cycle == kSaveAfter && m_saving) {
                // In text and in binary form.
                cfg_LoadSaveText = 1;
                ASSERT_EQ(SaveGame(SavePath(true).c_str(), "milestone", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
                cfg_LoadSaveText = 0;
                ASSERT_EQ(SaveGame(SavePath(false).c_str(), "milestone", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
                m_craftsAtSave = Craft::GetCraftList().size();
            }
        }
    }

    void PlayWhole(GameRun& run) {
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
        // Both places are players here: the computer's place keeps its own
        // strategic AI out of its fleet's moves (the script switch; saved
        // with the game).
        ASSERT_NE(GetGlobalAI(), nullptr);
        HoldComputerStill(*GetGlobalAI(), 2);
        RunCycles(1, kCycles, run);
    }

    std::string SavePath(bool text) const {
        return (m_dir / (text ? "milestone_text.sav" : "milestone.sav")).string();
    }

    void CloseGame() {
        g_Program.GameClose();
        ReleaseGameState();
    }

    // The crafts that follow a leader right after the order, with their slot offsets.
    void NoteFollowers() {
        m_followers.clear();
        for (Craft* craft : Craft::GetCraftList())
            if (const CraftProcess* p = craft->GetCraftProcess(); p && p->PrimaryCommand == CMD_FOLLOW)
                m_followers[craft->GetHandle()] = {p->GotoObject, p->OffsetToTarget};
    }

    struct Route {
        int32_t command = CMD_NONE;
        Vector3 end;
    };
    struct Follower {
        uint32_t leader = 0;
        Vector3 offset;
    };

    NetOrderFactoryScope m_orders;  // the rounds' orders are rebuilt by the factory
    uint8_t m_follow = 0;
    std::map<uint32_t, Follower> m_followers;
    std::map<uint32_t, Route> m_routes;
    bool m_saving = false;
    size_t m_craftsAtSave = 0;
};

TEST_F(MilestoneTest, BothFleetsFlyTheirMovesAndTheGameRepeatsAndContinuesBitForBit) {
    m_saving = true;
    GameRun first;
    PlayWhole(first);
    ASSERT_FALSE(HasFatalFailure());

    // Both places bought their fleets, spawned around their start paths.
    for (int32_t place = 0; place < kPlaces; ++place) {
        SCOPED_TRACE(place);
        const std::vector<Craft*> crafts = TeamCrafts(place + 1);
        ASSERT_GE(crafts.size(), 2u);
        const CampaignState* state = Transport::GetSessionTransport()->GetTeamCampaignState(place + 1);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(int32_t(crafts.size()), state->GetFleet().Count());
        Vector3 start;
        ASSERT_TRUE(GetInstantActionServices().teamStartPosition(place + 1, start));
        // Every craft arrived at its point and rests there: a leader at the
        // group's goal, a follower at the leader's goal shifted by its slot.
        for (Craft* craft : crafts) {
            SCOPED_TRACE(craft->GetOdfName());
            const CraftProcess* p = craft->GetCraftProcess();
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->PrimaryCommand, CMD_STOP);
            EXPECT_LT(craft->m_velocity.Length(), 0.01);
            ASSERT_EQ(m_routes.count(craft->GetHandle()), 1u);
            const Route& r = m_routes[craft->GetHandle()];
            EXPECT_EQ(r.command, CMD_GO);
            const float arrival = craft->GetControl() ? craft->GetControl()->m_arrivalRadius : 20.0f;
            EXPECT_LT(craft->GetTransformPosition().Distance(r.end), arrival);
            // The move ahead of a place within 300 of the start, give or take a slot.
            EXPECT_GT(craft->GetTransformPosition().Distance(start), kAhead - 300.0f - 400.0f);
            EXPECT_LT(craft->GetTransformPosition().Distance(start), kAhead + 300.0f + 400.0f);
        }
    }
    // The groups' followers took their leaders' plans shifted by their slots.
    EXPECT_FALSE(m_followers.empty());
    for (const auto& [handle, f] : m_followers) {
        ASSERT_EQ(m_routes.count(f.leader), 1u);
        EXPECT_GT(f.offset.Length(), 1.0) << handle;
        EXPECT_NEAR(m_routes[handle].end.Distance(m_routes[f.leader].end), f.offset.Length(), 0.5) << handle;
    }
    CloseGame();
    ASSERT_GT(m_craftsAtSave, 0u);

    // The same game again in the same process: the same checksum every cycle.
    m_saving = false;
    GameRun second;
    PlayWhole(second);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(second.checksums.size(), first.checksums.size());
    for (size_t c = 0; c < first.checksums.size(); ++c)
        ASSERT_EQ(second.checksums[c], first.checksums[c]) << "cycle " << c + 1;
    EXPECT_EQ(second.paths, first.paths);
    CloseGame();

    // The saves of cycle 600 loaded and run on.
    for (bool text : {true, false}) {
        SCOPED_TRACE(text ? "text" : "binary");
        GameRun loaded;
        ASSERT_TRUE(g_Program.GameOpen(SavePath(text).c_str(), nullptr, Program::kLoadFlagsGame));
        EXPECT_EQ(Craft::GetCraftList().size(), m_craftsAtSave);
        RunCycles(kSaveAfter + 1, kCycles, loaded);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(loaded.checksums.size(), size_t(kCycles - kSaveAfter));
        for (int c = 0; c < kCycles - kSaveAfter; ++c) {
            ASSERT_EQ(loaded.checksums[size_t(c)], first.checksums[size_t(kSaveAfter + c)])
                << "cycle " << kSaveAfter + 1 + c;
            ASSERT_EQ(loaded.paths[size_t(c)], first.paths[size_t(kSaveAfter + c)])
                << "paths at cycle " << kSaveAfter + 1 + c;
        }
        CloseGame();
    }

    // For the comparison of the normal and the sanitizer builds.
    std::string sums;
    char line[48];
    for (size_t c = 0; c < first.checksums.size(); ++c) {
        std::snprintf(line, sizeof line, "%zu %08x %08x\n", c + 1, first.checksums[c], first.paths[c]);
        sums += line;
    }
    EXPECT_TRUE(PublishTestOutput(m_dir, "milestone_checksums.txt", sums));
}

// With the follow byte set the followers keep their places beside their
// leaders instead of flying the leaders' plans: by the end each leader
// rests at the goal and each follower holds station beside it.
TEST_F(MilestoneTest, WithFormationKeepingTheFollowersHoldStationBesideTheStoppedLeader) {
    m_follow = 1;
    GameRun run;
    PlayWhole(run);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(m_followers.empty());
    for (const auto& [handle, f] : m_followers) {
        SCOPED_TRACE(handle);
        GameObject* follower = HandleToLiveCraft(handle);
        GameObject* leader = HandleToLiveCraft(f.leader);
        ASSERT_TRUE(follower && leader);
        const CraftProcess* p = follower->GetCraftProcess();
        EXPECT_EQ(p->PrimaryCommand, CMD_FOLLOW);
        EXPECT_EQ(leader->GetCraftProcess()->PrimaryCommand, CMD_STOP);
        EXPECT_LT(leader->m_velocity.Length(), 0.01);
        // Its place: the slot offset in the leader's frame, beside the leader.
        Matrix34 frame;
        Matrix34LookDirection(frame, Vector3(), leader->GetMatrix().GetRow(2));
        Vector3 o;
        Matrix34::RotateVector(o, frame, f.offset);
        const Vector3 place = leader->GetTransformPosition() + o;
        const Craft* craft = static_cast<const Craft*>(follower);
        const float arrival = craft->GetControl() ? craft->GetControl()->m_arrivalRadius : 20.0f;
        EXPECT_LT(follower->GetTransformPosition().Distance(place), arrival + 1.0f);
    }
    CloseGame();
}

// The starter settings give the player's place a fleet of its own, as a
// modder would, until a fleet is chosen before the game.
TEST_F(MilestoneTest, TheStarterSettingsBuyThePlayerAFleet) {
    const int warnings = g_warningsEnabled;
    const float sensorRange = cfg_baseSensorRange;
    cfg_RANDOM_HUMAN_FLEET = 0;
    ASSERT_TRUE(LConfig::ReadFile("config.cfg", true));
    EXPECT_EQ(LConfig::GetLastErrorCount(), 0);
    EXPECT_EQ(cfg_RANDOM_HUMAN_FLEET, 1);
    g_warningsEnabled = warnings;
    cfg_baseSensorRange = sensorRange;
}

// The session opened from its file holds a copy of the player's campaign
// state for the local place, which the game then buys a fleet into; the
// player's own record stays as it was.
TEST_F(MilestoneTest, TheSessionHoldsACopyOfThePlayersStateForTheLocalPlace) {
    ASSERT_NO_FATAL_FAILURE(OpenStarterSession());
    Transport* transport = Transport::GetSessionTransport();
    CampaignState* local = transport->GetTeamCampaignState(1);
    ASSERT_NE(local, nullptr);
    EXPECT_NE(local, &GetFrontEndGameManager()->GetCampaignState());
    EXPECT_EQ(local->GetTeam(), 1);
    EXPECT_EQ(local->GetFleet().Count(), 0);
    EXPECT_EQ(transport->GetTeamCampaignState(2), nullptr);  // the computer's comes with its fleet

    ASSERT_TRUE(g_Program.GameOpen(m_map.c_str(), nullptr, Program::kLoadFlagsGame));
    EXPECT_GT(local->GetFleet().Count(), 0);
    EXPECT_EQ(GetFrontEndGameManager()->GetCampaignState().GetFleet().Count(), 0);
}

}  // namespace
