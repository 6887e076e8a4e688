// The AI manager in the starter skirmish, headless, without a strategic
// AI: team 2 is the computer's from the start, its crafts take the
// computer's standing orders, and a hit on one of them sends the team's
// crafts nearby after the attacker, at most once per cell in ten seconds
// (thirty in a mission game). A hit on the player's craft orders nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "StarterGameFixture.h"
#include "net/GameSetup.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "net/TransportLocal.h"
#include "object/Craft.h"
#include "object/GameObjectWiring.h"
#include "program/InstantAction.h"
#include "program/PlayerCampaignState.h"
#include "rules/RtsConfig.h"
#include "services/GameClock.h"
#include "tactical/AI.h"
#include "tactical/CraftProcess.h"
#include "tactical/FormationManager.h"
#include "support/MissionGameScope.h"

namespace {

class AIStarterSkirmish : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_aiskirmish_");
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
    }
    void TearDown() override {
        if (!m_entered) return;
        LeaveSkirmish();
    }
    static std::vector<uint32_t> Serials(const std::vector<Craft*>& crafts) {
        std::vector<uint32_t> out;
        for (Craft* c : crafts) out.push_back(c->GetNewOrderSerial());
        return out;
    }
    // The crafts whose next command changed since the serials were taken.
    static std::vector<Craft*> Ordered(const std::vector<Craft*>& crafts,
                                       const std::vector<uint32_t>& before) {
        std::vector<Craft*> out;
        for (size_t i = 0; i < crafts.size(); ++i)
            if (crafts[i]->GetNewOrderSerial() != before[i]) out.push_back(crafts[i]);
        return out;
    }
};

TEST_F(AIStarterSkirmish, TheComputersTeamIsItsFromTheStartWithItsStandingOrders) {
    const AI* ai = GetGlobalAI();
    ASSERT_NE(ai, nullptr);
    EXPECT_FALSE(ai->IsTeamAIControlled(1));
    EXPECT_TRUE(ai->IsTeamAIActive(2));
    for (int32_t team : {1, 2}) {
        const std::vector<Craft*> crafts = TeamCrafts(team);
        ASSERT_FALSE(crafts.empty()) << team;
        for (Craft* c : crafts) {
            const CraftProcess* p = c->GetCraftProcess();
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->Tactics, team == 2 ? 1 : 2) << c->GetOdfName();
            if (team == 2) {
                EXPECT_EQ(p->EnergyTriangleAutonomy, 1);
                EXPECT_EQ(p->WeaponAutonomy, 2);
            }
        }
    }
}

TEST_F(AIStarterSkirmish, AHitSendsTheTeamNearbyAfterTheAttackerOncePerCellInTenSeconds) {
    const std::vector<Craft*> computer = TeamCrafts(2);
    const std::vector<Craft*> player = TeamCrafts(1);
    ASSERT_GE(computer.size(), 2u);
    ASSERT_FALSE(player.empty());
    Craft& victim = *computer.front();
    Craft& attacker = *player.front();
    ASSERT_TRUE(victim.IsHostileToTeam(1));

    std::vector<Craft*> near, far;
    for (Craft* c : computer) {
        if (c == &victim) continue;
        (c->GetPosition().Distance(victim.GetPosition()) <= 2000.0f ? near : far).push_back(c);
    }
    ASSERT_FALSE(near.empty());

    std::vector<uint32_t> before = Serials(computer);
    victim.OnAttacked(attacker.GetHandle(), 1);
    std::vector<Craft*> ordered = Ordered(computer, before);
    for (Craft* c : near) {
        EXPECT_NE(std::find(ordered.begin(), ordered.end(), c), ordered.end()) << c->GetOdfName();
        EXPECT_EQ(c->GetNewOrder().what, CMD_ATTACK);
        EXPECT_EQ(c->GetNewOrder().who, attacker.GetHandle());
    }
    for (Craft* c : far) EXPECT_EQ(std::find(ordered.begin(), ordered.end(), c), ordered.end());

    // The same cell 5 s later: nothing; 11 s after the first: again.
    const struct {
        float after;
        bool mission, orders;
    } steps[] = {{5.0f, false, false}, {6.0f, false, true}, {11.0f, true, false}, {20.0f, true, true}};
    for (const auto& s : steps) {
        MissionGameScope missionGame(s.mission);
        GameClockAdvance(s.after);
        before = Serials(computer);
        victim.OnAttacked(attacker.GetHandle(), 1);
        EXPECT_EQ(Ordered(computer, before).empty(), !s.orders) << s.after << (s.mission ? " (mission)" : "");
    }
}

TEST_F(AIStarterSkirmish, AHitOnThePlayersCraftOrdersNothing) {
    const std::vector<Craft*> computer = TeamCrafts(2);
    const std::vector<Craft*> player = TeamCrafts(1);
    ASSERT_GE(player.size(), 2u);
    ASSERT_FALSE(computer.empty());
    const std::vector<uint32_t> before = Serials(player);
    const std::vector<uint32_t> theirs = Serials(computer);
    player.front()->OnAttacked(computer.front()->GetHandle(), 2);
    EXPECT_TRUE(Ordered(player, before).empty());
    EXPECT_TRUE(Ordered(computer, theirs).empty());
}

}  // namespace
