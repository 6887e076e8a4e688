// The strategic record of a team: the recompute schedule, a cycle that
// stops before its steps, and the switch through the team slot.
#include <gtest/gtest.h>

#include <string>

#include "strategy/AIP.h"
#include "strategy/AIP_Manager.h"
#include "strategy/StrategicTeam.h"
#include "strategy/StrategyWiring.h"
#include "support/LogCapture.h"
#include "support/TempDataTree.h"
#include "tactical/AITeam.h"

namespace {

TEST(RecomputeSchedule, TeamsRecomputeOnTheirRemainderOnceTheNextCycleIsReached) {
    const struct {
        const char* rule;
        int32_t cycle, units, next, period, team;
        bool forced, due;
    } rows[] = {
        {"period 10: team 3 on cycle 3", 3, 5, 0, 10, 3, false, true},
        {"period 10: team 3 on cycle 13", 13, 5, 0, 10, 3, false, true},
        {"period 10: team 3 on cycle 23", 23, 5, 0, 10, 3, false, true},
        {"not on cycle 4", 4, 5, 0, 10, 3, false, false},
        {"not before the next cycle allowed", 13, 5, 20, 10, 3, false, false},
        {"on the next cycle allowed when its remainder fits", 23, 5, 23, 10, 3, false, true},
        {"forced: the next tick whatever the cycle", 7, 5, 1000, 10, 3, true, true},
        {"never on cycle 0", 0, 5, 0, 10, 0, false, false},
        {"never on cycle 0, not even forced", 0, 5, 0, 10, 3, true, false},
        {"never with 0 units, not even forced", 13, 0, 0, 10, 3, true, false},
        {"a team at the period is never scheduled", 10, 5, 0, 10, 10, false, false},
        {"a team above the period is never scheduled", 22, 5, 0, 10, 12, false, false},
        {"a team at the period is forced", 10, 5, 0, 10, 10, true, true},
        {"period 0 counts as 100", 103, 5, 0, 0, 3, false, true},
        {"period -4 counts as 100", 3, 5, 0, -4, 3, false, true},
    };
    for (const auto& r : rows)
        EXPECT_EQ(RecomputeDueAt(r.cycle, r.units, r.next, r.period, r.team, r.forced), r.due) << r.rule;
}

class StrategicRecord : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(tree.Open("palisade_strategic"));
        InstallStrategyHooks();
    }
    void TearDown() override {
        DeleteAIPManager();
        GetStrategicAIServices() = StrategicAIServices();
        tree.Close();
    }
    TempDataTree tree;
};

TEST_F(StrategicRecord, AProfileStillUnnamedRunsNoStepAndANamedOneStopsWithoutUnits) {
    // No profile folder: the team's profile keeps its first name.
    tree.Mount();
    {
        AI_Team team;
        team.TeamID = 2;
        InitStrategicTeam(team);
        ASSERT_NE(StrategicOf(team), nullptr);
        EXPECT_EQ(StrategicOf(team)->profile->GetName(), "NO AIP YET!");
        team.AIControlled = team.Enabled = true;
        team.m_forceRecompute = true;
        LogCapture log({&LOG_STRATEGIC_AI});
        StrategicCycle(team);
        EXPECT_EQ(log.Finish(), "");
        // The cycle ended before the unit test, which would clear the flag.
        EXPECT_TRUE(team.m_forceRecompute);
    }
    tree.Write("AIPs/palisade_default.aip", "int defend_priority = 3;\n");
    tree.Mount();
    AI_Team team;
    team.TeamID = 2;
    InitStrategicTeam(team);
    EXPECT_EQ(StrategicOf(team)->profile->GetName(), "palisade_default.aip");
    team.AIControlled = team.Enabled = true;
    team.m_forceRecompute = true;
    StrategicCycle(team);
    EXPECT_FALSE(team.m_forceRecompute);
    // The simple targeting of a team switched off clears the flag too.
    team.m_forceRecompute = true;
    team.Enabled = false;
    SimpleTargeting(team, 0.1f);
    EXPECT_FALSE(team.m_forceRecompute);
}

TEST_F(StrategicRecord, SetAIPEnablesAlwaysAndAFailedSwitchRenamesNothing) {
    tree.Write("AIPs/palisade_default.aip", "int defend_priority = 3;\n");
    tree.Write("AIPs/Attack.aip", "int defend_priority = 9;\n");
    tree.Mount();
    CreateAIPManager();
    ASSERT_EQ(GetAIPManager()->GetCount(), 2);
    AI_Team team;
    team.TeamID = 4;
    InitStrategicTeam(team);
    const AIP& profile = *StrategicOf(team)->profile;

    // The current profile's name: enabled, nothing switched.
    team.SetAIP("palisade_default.aip");
    EXPECT_TRUE(team.Enabled);
    EXPECT_EQ(profile.GetName(), "palisade_default.aip");

    // A name no scanned file gave: still enabled, the name stays.
    team.Enabled = false;
    team.SetAIP("no_such.aip");
    EXPECT_TRUE(team.Enabled);
    EXPECT_EQ(profile.GetName(), "palisade_default.aip");
    EXPECT_EQ(profile.v.defend_priority, 3);

    // Another letter case finds the profile; its name is the profile's.
    team.Enabled = false;
    team.SetAIP("ATTACK.AIP");
    EXPECT_TRUE(team.Enabled);
    EXPECT_EQ(profile.GetName(), "attack.aip");
    EXPECT_EQ(profile.v.defend_priority, 9);
}

}  // namespace
