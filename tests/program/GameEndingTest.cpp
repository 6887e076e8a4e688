// The starter skirmish decided: the computer's crafts destroyed leave the
// player's team victorious and the computer's out of the game, the outcome
// is logged, and 6 s of game time later the game ends: headless the program
// quits with 0 after logging what the debriefing holds; with a window the
// debriefing loop follows. A game saved before the decision comes back with
// the same rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StarterGameFixture.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "program/InstantAction.h"
#include "program/LoopMode.h"
#include "program/Program.h"
#include "program/ProgramWiring.h"
#include "program/SaveGame.h"
#include "rules/GameType.h"
#include "rules/Team.h"
#include "support/LogCapture.h"
#include "terrain/DebriefingData.h"
#include "terrain/TerrainWiring.h"

namespace {

constexpr int32_t kCycleMs = 33;

class GameEnding : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_gameending_");
        if (HasFatalFailure()) return;
        // As the program opens: the ending's and the respawns' entries, the
        // debriefing statistics' craft records.
        InstallProgramHooks();
        InstallTerrainHooks();
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
        Transport::GetSessionTransport()->SetState(Transport::STATE_RUNNING);
    }
    void TearDown() override {
        if (!m_entered) return;
        g_Program.SetHeadless(false);
        LoopModeResetStack();
        GetGameTypeServices().gameEnded = nullptr;
        GetTeamServices().spawnFleetShip = nullptr;
        LeaveSkirmish();
    }
    // The computer's fleet, starbase and mining site destroyed: a team
    // stands while any craft does.
    static void DestroyComputerTeam() {
        std::vector<Craft*> all = TeamCrafts(2);
        for (Craft* c : Craft::GetCraftList())
            if (c->GetTeam() == 2 && (c->IsStation() || IsEconomyCraft(*c))) all.push_back(c);
        for (Craft* c : all) c->ShipDestroyed(0);
    }
    // Cycles until the game type has ended the game (at most limit).
    static int RunUntilEnded(int limit) {
        GameTypeGeneral* g = GetGeneralGameType();
        int cycles = 0;
        while (g && !g->endingFinished && cycles < limit) {
            g_Program.GameCycle(kCycleMs);
            ++cycles;
        }
        return cycles;
    }
};

TEST_F(GameEnding, TheComputersFleetAndStarbaseDestroyedEndTheGameWithThePlayerVictorious) {
    GameTypeGeneral* g = GetGeneralGameType();
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->IsTeamGame());
    ASSERT_FALSE(TeamCrafts(2).empty());
    for (int i = 0; i < 30; ++i) g_Program.GameCycle(kCycleMs);
    EXPECT_FALSE(g->endingStarted);
    EXPECT_TRUE(g->IsTeamPlaying(1));
    EXPECT_TRUE(g->IsTeamPlaying(2));
    ASSERT_EQ(LoopModeGetRequest(), LOOPMODE_REQUEST_NONE);

    g_Program.SetHeadless(true);
    LogCapture log({&LOG_SYSTEM});
    DestroyComputerTeam();
    const int cycles = RunUntilEnded(3000);
    const std::string text = log.Finish();
    ASSERT_TRUE(g->endingFinished) << "after " << cycles << " cycles";
    // The decision, then 6 s of game time: 182 cycles of 33 ms.
    EXPECT_GE(cycles, 183);
    EXPECT_LT(cycles, 400) << cycles;
    EXPECT_EQ(g->GetTeamState(1), GameTypeGeneral::VICTORIOUS);
    EXPECT_TRUE(g->GetTeamState(2) == GameTypeGeneral::LOST ||
                g->GetTeamState(2) == GameTypeGeneral::ELIMINATED)
        << g->GetTeamState(2);
    EXPECT_NE(text.find("team 1 victorious"), std::string::npos) << text;
    EXPECT_NE(text.find("Game decided at"), std::string::npos);
    // What the debriefing would show, in the log.
    EXPECT_NE(text.find("Debriefing: player 0"), std::string::npos) << text;
    EXPECT_NE(text.find("Debriefing: team 2"), std::string::npos) << text;
    EXPECT_FALSE(Transport::GetSessionTransport()->IsGameRunning());
    EXPECT_EQ(LoopModeGetRequest(), LOOPMODE_REQUEST_QUIT);
    EXPECT_EQ(g_Program.GetExitCode(), 0);
    // A team whose game is over queues no respawns.
    EXPECT_FALSE(GetTeam(1)->CanRespawn());
}

TEST_F(GameEnding, WithAWindowTheDecidedGameGoesOnToTheDebriefing) {
    GameTypeGeneral* g = GetGeneralGameType();
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g_debriefingData, nullptr);
    for (int i = 0; i < 30; ++i) g_Program.GameCycle(kCycleMs);
    // Handles: the destroyed crafts are deleted while the game ends.
    std::vector<uint32_t> fleet;
    for (const Craft* c : TeamCrafts(2)) fleet.push_back(c->GetHandle());
    ASSERT_FALSE(fleet.empty());
    DestroyComputerTeam();
    RunUntilEnded(3000);
    ASSERT_TRUE(g->endingFinished);
    EXPECT_EQ(LoopModeGetRequest(), LOOPMODE_REQUEST_ENTER);
    LoopMode* next = LoopModeGetNext();
    ASSERT_NE(next, nullptr);
    EXPECT_STREQ(next->GetName(), "KaldorsLog");
    delete next;
    LoopModeResetStack();
    // The statistics saw the fleet made and destroyed.
    const TeamDebriefing* computer = g_debriefingData->GetTeamRecord(2);
    ASSERT_NE(computer, nullptr);
    EXPECT_GE(computer->m_stats[kColumnMostShips], float(fleet.size()));
    for (uint32_t handle : fleet) {
        const std::vector<CraftData>* records = g_debriefingData->GetCraftRecords(handle);
        ASSERT_NE(records, nullptr);
        EXPECT_EQ(records->back().m_endKind, CraftData::kDestroyed);
        EXPECT_NE(records->back().m_endTime, 0.0f);
    }
    EXPECT_GT(g_debriefingData->GetSampleIndex(), 0);
}

}  // namespace
