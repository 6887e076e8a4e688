// The AI manager in the starter skirmish, headless, without a strategic
// AI: team 2 is the computer's from the start, its crafts take the
// computer's standing orders, and a real beam hit on one of them sends the
// team's crafts nearby after the attacker. A hit on the player's craft
// orders nothing. (The distress call's once-per-cell timing is the AI
// manager's own table.)
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "StarterGameFixture.h"
#include "net/GameSetup.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "net/TransportLocal.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/WeaponSystem.h"
#include "object/GameObjectWiring.h"
#include "program/InstantAction.h"
#include "shell/FrontEndGameManager.h"
#include "strategy/AIFleetKinds.h"
#include "tactical/CraftProcess.h"
#include "program/Program.h"
#include "rules/RtsConfig.h"
#include "services/GameClock.h"
#include "weapons/Ordnance.h"
#include "weapons/Weapon.h"
#include "tactical/AI.h"
#include "tactical/CraftProcess.h"
#include "tactical/FormationManager.h"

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
    // The attacker kept 150 units off the victim, facing it, fires its
    // beams as its craft process does while attacking, until a beam of it
    // has struck the victim. The serials are those from before the cycle
    // of the hit; false when no beam struck in 20 s of game time.
    static bool LandBeamHit(Craft& attacker, Craft& victim, const std::vector<Craft*>& watched,
                            std::vector<uint32_t>& before) {
        const uint64_t hitsBefore = Ordnance::CreditedHitCount();
        for (int cycle = 0; cycle < 600; ++cycle) {
            // Kept beside the victim, which its own side may send elsewhere.
            Matrix34 place;
            const Vector3 at = victim.GetTransformPosition() + Vector3(150.0f, 0.0f, 0.0f);
            Matrix34LookDirection(place, at, Vector3(-1.0f, 0.0f, 0.0f));
            attacker.SetTransform(place);
            before = Serials(watched);
            attacker.fire_at_regular(&victim, 1);
            g_Program.GameCycle(33);
            if (Ordnance::CreditedHitCount() > hitsBefore && victim.WhoShotMe == attacker.GetHandle())
                return true;
        }
        return false;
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

TEST_F(AIStarterSkirmish, ARealBeamHitSendsTheTeamNearbyAfterTheAttacker) {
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

    std::vector<uint32_t> before;
    ASSERT_TRUE(LandBeamHit(attacker, victim, computer, before));
    EXPECT_EQ(victim.m_attackerTeam, 1);
    EXPECT_GT(victim.WhenLastHit, GameClockGetTime() - 1.0f) << "a hostile hit stamps the time";
    EXPECT_EQ(attacker.WhoIShot, victim.GetHandle());
    std::vector<Craft*> ordered = Ordered(computer, before);
    for (Craft* c : near) {
        EXPECT_NE(std::find(ordered.begin(), ordered.end(), c), ordered.end()) << c->GetOdfName();
        EXPECT_EQ(c->GetNewOrder().what, CMD_ATTACK);
        EXPECT_EQ(c->GetNewOrder().who, attacker.GetHandle());
    }
    for (Craft* c : far) EXPECT_EQ(std::find(ordered.begin(), ordered.end(), c), ordered.end());
}

// The starter ships list their torpedo tubes before their last beam bank,
// which the lock strength passes over: a computer cruiser in range of the
// player's chooses torpedoes in part of its decisions.
TEST_F(AIStarterSkirmish, TheComputersStarterCruiserChoosesTorpedoes) {
    Craft* shooter = nullptr;
    Craft* target = nullptr;
    for (Craft* c : Craft::GetCraftList()) {
        if (c->GetCraftClass().m_shipClass != SHIPCLASS_CRUISER) continue;
        if (c->GetTeam() == 2 && !shooter) shooter = c;
        if (c->GetTeam() == 1 && !target) target = c;
    }
    ASSERT_NE(shooter, nullptr);
    ASSERT_NE(target, nullptr);
    const std::vector<Weapon*>& weapons = shooter->GetWeaponSystem()->GetWeapons();
    ASSERT_FALSE(weapons.empty());
    EXPECT_FALSE(weapons.back()->IsLauncher()) << shooter->GetOdfName();
    Matrix34 place;
    const Vector3 at = target->GetTransformPosition() + Vector3(0.0f, 0.0f, 150.0f);
    Matrix34LookDirection(place, at, Vector3(0.0f, 0.0f, -1.0f));
    shooter->SetTransform(place);
    int torpedoes = 0, beams = 0;
    for (int i = 0; i < 1000; ++i) {
        shooter->m_timers[4] = 0.0f;
        const int32_t r = shooter->WeaponDecision(*target, 3);
        torpedoes += r == 2;
        beams += r == 1;
    }
    EXPECT_GT(torpedoes, 100) << beams << " beams";
    EXPECT_GT(beams, 100) << torpedoes << " torpedoes";
}

TEST_F(AIStarterSkirmish, AHitOnThePlayersCraftOrdersNothing) {
    // The first cycles' own orders (every new process's STOP) come before the hit.
    for (int i = 0; i < 2; ++i) g_Program.GameCycle(33);
    const std::vector<Craft*> computer = TeamCrafts(2);
    const std::vector<Craft*> player = TeamCrafts(1);
    ASSERT_GE(player.size(), 2u);
    ASSERT_FALSE(computer.empty());
    std::vector<uint32_t> before;
    std::vector<Craft*> all = player;
    all.insert(all.end(), computer.begin(), computer.end());
    ASSERT_TRUE(LandBeamHit(*computer.front(), *player.front(), all, before));
    // A craft that ends its own command meanwhile stops by itself; none is
    // sent to attack.
    for (Craft* c : Ordered(all, before))
        if (c->GetTeam() == 1) EXPECT_NE(c->GetNewOrder().what, CMD_ATTACK) << c->GetOdfName();
}

// A profile that sends every new craft to its strike force: which of them
// the profile's own share takes is the generator's draw, which every other
// change of the starter game moves.
class AIStarterSkirmishAllInForce : public AIStarterSkirmish {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_aiskirmish_");
        if (HasFatalFailure()) return;
        m_savedRatio = GetCraftProcessServices().profileFleetAIRatio;
        GetCraftProcessServices().profileFleetAIRatio = [](int32_t) { return 1.0f; };
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
    }
    void TearDown() override {
        if (m_savedRatio) GetCraftProcessServices().profileFleetAIRatio = m_savedRatio;
        AIStarterSkirmish::TearDown();
    }
    float (*m_savedRatio)(int32_t) = nullptr;
};

// The computer's new crafts join its strike force as they start. The team
// game's simple targeting then sends its idle crafts to a random point
// with a single move, which takes each out of its fleet (its roster slot
// stays): the emptied force is deleted at the next AI tick.
TEST_F(AIStarterSkirmishAllInForce, TheComputersCraftsJoinAStrikeForceThatSingleMovesEmpty) {
    const std::vector<Craft*> computer = TeamCrafts(2);
    ASSERT_FALSE(computer.empty());
    std::vector<AIStrikeForceFleet*> forces;
    for (AIStrikeForceFleet* f : GetStrikeForceList())
        if (f->teamID == 2) forces.push_back(f);
    ASSERT_EQ(forces.size(), 1u) << "the starter crafts fill one force";
    const AIStrikeForceFleet& force = *forces[0];
    const int32_t id = force.fleetID;
    ASSERT_FALSE(force.shipsInFleet.empty());
    EXPECT_FALSE(force.IsCommitted());
    std::vector<int32_t> roster;
    for (uint32_t h : force.shipsInFleet) {
        const auto it = std::find_if(computer.begin(), computer.end(),
                                     [h](const Craft* c) { return c->GetHandle() == h; });
        ASSERT_NE(it, computer.end()) << "members are the computer's fighting crafts";
        EXPECT_EQ((*it)->GetFleetIndex(), id);
        EXPECT_TRUE((*it)->SpecialForces);
    }
    for (Craft* c : computer) roster.push_back(c->m_FleetIndex);
    bool moved = false;
    for (int cycle = 0; cycle < 30 && !moved; ++cycle) {
        g_Program.GameCycle(33);
        moved = std::all_of(computer.begin(), computer.end(),
                            [](const Craft* c) { return c->GetCurrentCommand().what == CMD_GO_WARP_SINGLE; });
    }
    ASSERT_TRUE(moved) << "the idle crafts are sent to a random point";
    for (size_t i = 0; i < computer.size(); ++i) {
        EXPECT_EQ(computer[i]->GetFleetIndex(), -1);
        EXPECT_EQ(computer[i]->m_FleetIndex, roster[i]) << "the roster slot stays";
    }
    g_Program.GameCycle(33);
    EXPECT_EQ(AIFleet::FindByID(id), nullptr);
}

}  // namespace
