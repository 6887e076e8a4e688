// Building at the player's starbase in the starter skirmish, headless: the
// starbase's scout button on the palette writes one BUILD into the round;
// executed, the scout is built in its build time at "hp01", leaves by the
// exit queue and is sent to the rally point, and the team's command points
// in use rise by its cost; three queued builds finish one after the other.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "BuildRoadFixture.h"
#include "StarterGameFixture.h"
#include "command/CommandDispatcher.h"
#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "command/UIMode.h"
#include "hud/ControlButton.h"
#include "hud/HudWiring.h"
#include "hud/PopupPalette.h"
#include "net/NetOrderObjectsCommand.h"
#include "net/NetOrderTypes.h"
#include "net/QueuedOrders.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "program/ProgramWiring.h"
#include "rules/Team.h"
#include "support/RoundOrders.h"
#include "tactical/AiProcess.h"
#include "tactical/CraftProcess.h"
#include "terrain/QueueManager.h"
#include "terrain/Shipyard.h"
#include "terrain/TerrainServices.h"

namespace {

class StarbaseBuildSkirmish : public BuildRoadSkirmish {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenBuildRoad("palisade_starbase_"));
        for (Starbase* b : Starbase::GetStarbaseList())
            if (b->GetTeam() == GetLocalPlayerTeam()) m_base = b;
        ASSERT_NE(m_base, nullptr) << "the player's starbase stands on the starter map";
        m_scoutClass = GameObjectClass::BuildRuntimeClassByName("concord_scout.odf");
    }
    // The palette's scout button of the selected starbase, pressed (enabled
    // while the starbase is idle).
    void PressScoutButton() {
        const ControlButton* scout = BuildButton(*m_base, m_scoutClass);
        ASSERT_NE(scout, nullptr) << "the starbase offers its scout";
        EXPECT_EQ(scout->GetButtonState(), m_base->IsBusy() ? 0 : 1);
        GetPopupPalette().IssueItem(scout->GetItem(), 1);
        GetPopupPalette().SetMenu(PopupPalette::MENU_CLOSED);
    }
    // Scouts of the local team, in creation order.
    std::vector<Craft*> Scouts() const {
        std::vector<Craft*> out;
        for (Craft* c : Craft::GetCraftList())
            if (&c->GetClass() == m_scoutClass && c->GetTeam() == GetLocalPlayerTeam() && !c->IsDying())
                out.push_back(c);
        return out;
    }

    Starbase* m_base = nullptr;
    const ObjectClass* m_scoutClass = nullptr;
};

TEST_F(StarbaseBuildSkirmish, TheScoutButtonBuildsAScoutThatLeavesForTheRallyPoint) {
    ASSERT_NE(m_scoutClass, nullptr);
    const size_t before = Scouts().size();
    const Team* team = GetTeam(GetLocalPlayerTeam());
    const float pointsBefore = team->fleetValue;
    ASSERT_NO_FATAL_FAILURE(PressScoutButton());
    const RoundOrders orders = ReadRoundOrders(m_round);
    ASSERT_EQ(orders.size(), 1u);
    ASSERT_EQ(orders[0]->GetType(), NETORDER_OBJECTSCOMMAND);
    const auto& build = static_cast<const NetOrderObjectsCommand&>(*orders[0]);
    EXPECT_EQ(build.GetHandles(), std::vector<uint32_t>{m_base->GetHandle()});
    EXPECT_EQ(build.GetCommand().what, CMD_BUILD);
    EXPECT_EQ(build.GetCommand().gameObjectClass, m_scoutClass);
    EXPECT_FALSE(m_base->IsBusy()) << "nothing changes before the round executes";

    Execute();
    const Vector3 hp01 = m_base->GetBuildMatrix().GetRow(3);
    // The build time is 20 s: no scout before, one in the first cycle past.
    const int cycles = int(20.0f / (kFrameMs / 1000.0f));
    Cycles(cycles - 2);
    EXPECT_TRUE(m_base->IsBusy());
    EXPECT_EQ(Scouts().size(), before);
    Cycles(4);
    ASSERT_EQ(Scouts().size(), before + 1);
    Craft* scout = Scouts().back();
    EXPECT_EQ(scout->GetHandle(), m_base->m_previousShip);
    EXPECT_FLOAT_EQ(team->fleetValue, pointsBefore + 90.0f);
    // It appears at "hp01" in the exit queue, frozen, and moves out.
    EXPECT_LT((scout->GetPosition() - hp01).Length(), 20.0);
    EXPECT_TRUE(m_base->GetExitQueue()->Contains(scout->GetHandle()));
    EXPECT_EQ(scout->queueStage, 1);
    int left = 0;
    for (int i = 0; i < 900 && !left; ++i) {
        Cycles(1);
        if (scout->queueStage == 0) left = m_cycles;
    }
    ASSERT_GT(left, 0) << "the scout leaves the exit queue";
    EXPECT_FALSE(m_base->GetExitQueue()->Contains(scout->GetHandle()));
    EXPECT_GT((scout->GetPosition() - hp01).Length(), m_base->GetRadius());
    CraftProcess* process = scout->GetCraftProcess();
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(process->PrimaryCommand, CMD_GORALLY);
    const Vector3 rally = m_base->GetRallyPoint();
    Cycles(900);
    EXPECT_LT((scout->GetPosition() - rally).Length(), 300.0) << "at the rally point";
}

TEST_F(StarbaseBuildSkirmish, ThreeQueuedScoutsAreBuiltOneAfterTheOther) {
    ASSERT_NE(m_scoutClass, nullptr);
    const size_t before = Scouts().size();
    // Three presses in three frames: a round each.
    for (int i = 0; i < 3; ++i) {
        ASSERT_NO_FATAL_FAILURE(PressScoutButton());
        EXPECT_EQ(ReadRoundOrders(m_round).size(), 1u);
        Execute();
        Cycles(1);
    }
    EXPECT_EQ(m_base->GetQueueLength(), 3);
    std::vector<int> builtAt;
    for (int i = 0; i < 4000 && builtAt.size() < 3; ++i) {
        Cycles(1);
        while (Scouts().size() > before + builtAt.size()) builtAt.push_back(m_cycles);
    }
    ASSERT_EQ(builtAt.size(), 3u);
    // About 20 s apart (the next build starts a cycle or two after one ends).
    const int each = int(20.0f / (kFrameMs / 1000.0f));
    EXPECT_NEAR(builtAt[1] - builtAt[0], each, 4);
    EXPECT_NEAR(builtAt[2] - builtAt[1], each, 4);
    EXPECT_TRUE(m_base->IsQueueEmpty());
}

// On the build menu the palette stays open after a starbase's build (more
// may be queued) and closes after an evolver's: it becomes what it builds.
TEST_F(StarbaseBuildSkirmish, ThePaletteStaysOpenAfterAStarbasesBuildAndClosesAfterAnEvolvers) {
    GameObjectClass* evolverClass = GameObjectClass::BuildRuntimeClassByName("skarn_evolver.odf");
    GameObjectClass* frigate = GameObjectClass::BuildRuntimeClassByName("skarn_frigate.odf");
    ASSERT_TRUE(evolverClass && frigate);
    Matrix34 at = m_base->GetMatrix();
    at.SetRow(3, m_base->GetPosition() - m_base->GetMatrix().GetRow(2) * 500.0f);
    GameObject* evolver =
        evolverClass->BuildObject(at, GetLocalPlayerTeam(), 0, nullptr, false, 0, 0.0f, 2, -1);
    ASSERT_NE(evolver, nullptr);
    ASSERT_TRUE(evolver->IsEvolver());
    GetTerrainServices().giveProcess(*evolver);
    struct Case {
        GameObject* builder;
        const ObjectClass* built;
        int32_t menuAfter;
    };
    for (const Case c : {Case{m_base, m_scoutClass, PopupPalette::MENU_BUILD},
                         Case{evolver, frigate, PopupPalette::MENU_CLOSED}}) {
        SCOPED_TRACE(c.builder->GetClass().GetOdfName());
        ASSERT_NO_FATAL_FAILURE(Press(*c.builder, c.built, PopupPalette::MENU_BUILD));
        EXPECT_EQ(GetPopupPalette().GetMenu(), c.menuAfter);
        const RoundOrders orders = ReadRoundOrders(m_round);
        ASSERT_EQ(orders.size(), 1u);
        const auto& build = static_cast<const NetOrderObjectsCommand&>(*orders[0]);
        EXPECT_EQ(build.GetHandles(), std::vector<uint32_t>{c.builder->GetHandle()});
        EXPECT_EQ(build.GetCommand().what, CMD_BUILD);
        Execute();
        GetPopupPalette().SetMenu(PopupPalette::MENU_CLOSED);
    }
}

}  // namespace
