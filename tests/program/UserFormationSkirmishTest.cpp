// The player's formation moves in the starter skirmish, headless, through
// the real order road: group moves (NetOrderMove) and single-ship orders
// travel in the local place's rounds and run at their cycle. A group move
// gathers the ships in a user formation fleet behind its leader; a move of
// part of the fleet splits that part off in the same formation, a move of
// all of it keeps the fleet; the leader sent alone leaves it and the rest
// get a new leader at once; the fleet's move ends once under a quarter of
// the ships lie beyond 700 of the destination; after a warp move the fleet
// warps until both of the leader's recorded kinds change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "StarterGameFixture.h"
#include "net/AiCmdInfo.h"
#include "net/NetOrderFactoryScope.h"
#include "net/NetOrderObjectsCommand.h"
#include "net/NetOrderTypes.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "terrain/Shipyard.h"
#include "strategy/AIFleet.h"
#include "strategy/AIFleetKinds.h"
#include "tactical/AI.h"
#include "weapons/WeaponsWiring.h"

namespace {

constexpr int32_t kCycleMs = 33;

class UserFormationSkirmish : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_userformation_");
        if (HasFatalFailure()) return;
        InstallWeaponHooks();
    }
    void TearDown() override {
        if (m_entered) LeaveSkirmish();
    }

    // One cycle; the order, when given, goes in the local place's round.
    void Cycle(const std::function<void()>& order = nullptr) {
        Transport& transport = *Transport::GetSessionTransport();
        const int32_t local = transport.GetGameSetup()->GetLocalSlot();
        RoundBuffer round;
        round.Begin(local, uint32_t(++m_cycle), 0, 0);
        if (order) {
            RoundBuffer::SetCurrent(&round);
            order();
            RoundBuffer::SetCurrent(nullptr);
        }
        RoundBuffer::SetCurrent(&round);
        g_Program.GameCycle(kCycleMs);
        RoundBuffer::SetCurrent(nullptr);
        round.Execute(transport, local);
        // The computer stays home: the player's fleet moves undisturbed.
        if (m_cycle == 1) GetGlobalAI()->DisableTeamAI(2);
    }
    void Run(int cycles) {
        for (int i = 0; i < cycles; ++i) Cycle();
    }
    static void Move(const std::vector<uint32_t>& ships, const Vector3& to,
                     int32_t kind = NetOrderMove::kGo) {
        ASSERT_TRUE(NetOrderMove(ships.data(), int32_t(ships.size()), kind, 1, to).Issue());
    }
    static UserFormationFleet* FleetOf(uint32_t ship) {
        const Craft* c = static_cast<const Craft*>(HandleToLiveCraft(ship));
        return c ? dynamic_cast<UserFormationFleet*>(AIFleet::FindByID(c->GetFleetIndex())) : nullptr;
    }
    static std::vector<uint32_t> Sorted(std::vector<uint32_t> v) {
        std::sort(v.begin(), v.end());
        return v;
    }

    NetOrderFactoryScope m_orders;
    int m_cycle = 0;
};

TEST_F(UserFormationSkirmish, GroupMovesMakeSplitKeepAndEndUserFormationFleets) {
    ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
    // The player's starbase builds cruisers until the fleet has five ships.
    std::vector<Craft*> mine, theirs;
    for (int i = 0; i < 12000; ++i) {
        mine.clear();
        theirs.clear();
        SplitFleetShips(mine, theirs);
        if (mine.size() >= 5) break;
        Starbase* base = nullptr;
        for (Craft* c : Craft::GetCraftList())
            if (c->GetTeam() == GetLocalPlayerTeam() && !c->IsDying() &&
                (c->m_kindFlags & Starbase::KIND_STARBASE))
                base = static_cast<Starbase*>(c);
        ASSERT_NE(base, nullptr);
        GameObjectClass* cruiser = base->GetProducerClass().m_buildList[2];
        ASSERT_NE(cruiser, nullptr);
        if (base->IsBusy() || !base->IsQueueEmpty() || base->GetCurrentCommand().what == CMD_BUILD) {
            Cycle();
            continue;
        }
        const uint32_t h = base->GetHandle();
        Cycle([&] { ASSERT_TRUE(NetOrderObjectsCommand(&h, 1, AiCmdInfo(CMD_BUILD, cruiser)).Issue()); });
    }
    ASSERT_GE(mine.size(), 5u) << "the player's fleet and the cruisers it built";
    const int fiveAt = m_cycle;
    // The built ones may still fly to their rally point.
    Run(300);
    std::vector<uint32_t> five;
    Vector3 centre;
    for (size_t i = 0; i < 5; ++i) {
        five.push_back(mine[i]->GetHandle());
        centre += mine[i]->GetPosition() / 5.0f;
    }
    Run(2);
    const Vector3 A = centre + Vector3(1500.0f, 0.0f, 0.0f);

    // Five of five: one user formation fleet behind a leader of the five.
    Cycle([&] { Move(five, A); });
    Run(2);
    UserFormationFleet* whole = FleetOf(five[0]);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(Sorted(whole->shipsInFleet), Sorted(five));
    EXPECT_TRUE(whole->m_formationlessMove);
    EXPECT_NE(std::find(five.begin(), five.end(), whole->leadShip), five.end());
    const int32_t wholeID = whole->fleetID;

    // Three of the five: a new fleet in the same formation; two stay.
    const std::vector<uint32_t> three(five.begin(), five.begin() + 3);
    const std::vector<uint32_t> two(five.begin() + 3, five.end());
    Cycle([&] { Move(three, A + Vector3(0.0f, 0.0f, 800.0f)); });
    Run(2);
    UserFormationFleet* split = FleetOf(three[0]);
    ASSERT_NE(split, nullptr);
    EXPECT_NE(split->fleetID, wholeID);
    EXPECT_EQ(Sorted(split->shipsInFleet), Sorted(three));
    ASSERT_NE(AIFleet::FindByID(wholeID), nullptr);
    EXPECT_EQ(Sorted(AIFleet::FindByID(wholeID)->shipsInFleet), Sorted(two));
    EXPECT_EQ(split->m_formation, whole->m_formation);
    EXPECT_TRUE(split->m_formationlessMove);

    // All of the three again: the same fleet.
    const int32_t splitID = split->fleetID;
    Cycle([&] { Move(three, A); });
    Run(2);
    ASSERT_NE(FleetOf(three[0]), nullptr);
    EXPECT_EQ(FleetOf(three[0])->fleetID, splitID);
    EXPECT_EQ(FleetOf(three[0])->shipsInFleet.size(), 3u);

    // After a warp move the fleet warps until both recorded kinds change.
    UserFormationFleet* f = FleetOf(three[0]);
    Cycle([&] { Move(three, A + Vector3(0.0f, 0.0f, 3000.0f), NetOrderMove::kGoWarp); });
    Run(2);
    ASSERT_EQ(FleetOf(three[0]), f);
    EXPECT_TRUE(f->IsWarping());
    EXPECT_EQ(f->m_lastMovementCommandWhat, CMD_GO_WARP);
    const uint32_t warpLeader = f->leadShip;
    Cycle([&] {
        const AiCmdInfo stop(CMD_STOP, Vector3(), 0, true);
        ASSERT_TRUE(NetOrderObjectsCommand(&warpLeader, 1, stop).Issue());
    });
    Run(2);
    EXPECT_EQ(f->m_leadersCommandWhat, CMD_STOP);
    EXPECT_TRUE(f->IsWarping()) << "the last movement was a warp";
    Cycle([&] { Move(three, A); });
    Run(2);
    ASSERT_EQ(FleetOf(three[0]), f);
    EXPECT_FALSE(f->IsWarping());
    EXPECT_EQ(f->m_rallyLocation.x, A.x) << "the leader's last point";

    // The leader sent alone leaves; the others get a new leader at once.
    const uint32_t leader = f->leadShip;
    ASSERT_NE(leader, 0u);
    Cycle([&] {
        const AiCmdInfo go(CMD_GO_SINGLE, A + Vector3(-2000.0f, 0.0f, 0.0f), 0, true);
        ASSERT_TRUE(NetOrderObjectsCommand(&leader, 1, go).Issue());
    });
    Run(1);
    EXPECT_EQ(f->shipsInFleet.size(), 2u);
    EXPECT_EQ(std::find(f->shipsInFleet.begin(), f->shipsInFleet.end(), leader), f->shipsInFleet.end());
    EXPECT_NE(f->leadShip, leader);
    EXPECT_NE(std::find(f->shipsInFleet.begin(), f->shipsInFleet.end(), f->leadShip), f->shipsInFleet.end());
    EXPECT_EQ(FleetOf(leader), nullptr);

    // The fleet of the two that stayed moves to B: its move ends once under
    // a quarter of them lie beyond 700.
    UserFormationFleet* rest = static_cast<UserFormationFleet*>(AIFleet::FindByID(wholeID));
    ASSERT_NE(rest, nullptr);
    const Vector3 B = centre + Vector3(0.0f, 0.0f, -1500.0f);
    rest->SetDestination(B.x, B.y, B.z);
    rest->SetStage(UserFormationFleet::k_USER_FORMATION_MOVE);
    int arrived = -1, ended = -1;
    for (int i = 0; i < 3000 && ended < 0; ++i) {
        Cycle();
        int far = 0;
        for (uint32_t h : two)
            if (const GameObject* o = HandleToLiveCraft(h);
                o && Vector3DistanceSquared(o->GetPosition(), B) > 700.0 * 700.0)
                ++far;
        if (arrived < 0 && float(far) / 2.0f < 0.25f) arrived = i;
        if (rest->m_UserFormationStage == UserFormationFleet::k_USER_FORMATION_IDLE) ended = i;
        if (ended < 0) {
            EXPECT_EQ(rest->m_UserFormationStage, UserFormationFleet::k_USER_FORMATION_MOVE);
        }
    }
    std::printf("[ user fleets ] five at cycle %d, arrived %d, ended %d (cycle %d)\n", fiveAt, arrived, ended,
                m_cycle);
    ASSERT_GE(arrived, 0) << "the two reached B";
    EXPECT_GE(ended, arrived - 1);
    EXPECT_LE(ended, arrived + 1);
}

}  // namespace
