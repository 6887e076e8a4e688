// A planet of the player's builds its race's starbase in the starter
// skirmish, headless: the terran world Meridian taken over by the player's
// team offers the concord starbase on its palette; the button leaves the
// class on the cursor and a left click of the main overview beside the
// planet writes one BUILD with that point into the round. Executed, the
// planet builds over the class's build time and the starbase stands in its
// orbit, 250 beyond its radius toward the clicked point, for the player's
// team. A second build whose planet is no longer a live craft is cancelled.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "StarterGameFixture.h"
#include "StillComputer.h"
#include "command/CommandDispatcher.h"
#include "command/InterfaceState.h"
#include "command/MouseFSM.h"
#include "command/OverView.h"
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
#include "rules/Race.h"
#include "rules/Team.h"
#include "support/RoundOrders.h"
#include "tactical/AI.h"
#include "terrain/Planet.h"
#include "terrain/Shipyard.h"

namespace {

constexpr int32_t kFrameMs = 33;

class ShipyardPlanetBuild : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_planet_build_");
        if (HasFatalFailure()) return;
        InstallOverViewHooks();
        InstallHudHooks();
        RegisterFlexibleNetOrders();
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(true));
        if (GetGlobalAI()) HoldComputerStill(*GetGlobalAI(), 2);
        for (Planet* p : Planet::GetPlanetList())
            if (p->GetName() && std::strcmp(p->GetName(), "Meridian") == 0) m_planet = p;
        ASSERT_NE(m_planet, nullptr) << "the starter map's terran world";
        m_starbaseClass = GameObjectClass::BuildRuntimeClassByName("concord_starbase.odf");
        ASSERT_NE(m_starbaseClass, nullptr);
        m_round.Begin(0, 0, 0, 0);
        RoundBuffer::SetCurrent(&m_round);
    }
    void TearDown() override {
        if (!m_entered) return;
        RoundBuffer::SetCurrent(nullptr);
        QueuedOrders::Flush();
        if (GetMainOverview()) GetMainOverview()->ClearSelection();
        GetCurrentModeInfo().Reset(CMD_DEFAULT);
        ResetInterfaceState();
        LeaveSkirmish();
    }
    void Press(GameObject& at, const ObjectClass* cls) {
        const EntityHandle h = at.GetHandle();
        GetMainOverview()->SetSelectionHandles(&h, 1);
        PopupPaletteImp& palette = GetPopupPalette();
        palette.SetMode(PopupPalette::MODE_POPUP);
        ASSERT_TRUE(palette.Open(500.0f, 100.0f, PopupPalette::MENU_NORMAL, false));
        const ControlButton* button = nullptr;
        for (int32_t i = 0; i < PopupPaletteImp::kButtonCount; ++i) {
            const ControlButton* b = palette.GetButton(i);
            if (b && b->GetItem() && b->GetItem()->m_modeType == ModeInfo::TYPE_BUILD &&
                b->GetItem()->m_class == cls)
                button = b;
        }
        ASSERT_NE(button, nullptr) << "the palette offers the class";
        palette.IssueItem(button->GetItem(), 1);
    }
    void ClickAt(const Vector3& point) {
        OverViewImp* screen = GetMainOverview();
        OverViewSelectionState& sel = screen->SelectionState();
        sel.cursorObject = nullptr;
        sel.cursorWorldPoint = point;
        sel.cursorOnPlane = true;
        screen->SetDefaultCommand(nullptr, &point);
        MouseFSM::Buttons down, up;
        down.held[0] = down.clicked[0] = true;
        m_clock += 1.0f;
        screen->Step(0.0f, 400, 300, up, m_clock);
        screen->Step(0.0f, 400, 300, down, m_clock + 0.02f);
        screen->Step(0.0f, 400, 300, up, m_clock + 0.05f);
    }
    void Execute() {
        RoundBuffer::SetCurrent(nullptr);
        m_round.Execute(*Transport::GetSessionTransport(), 0);
        m_round.Begin(0, 0, 0, 0);
        QueuedOrders::Flush();
        RoundBuffer::SetCurrent(&m_round);
    }
    void Cycles(int n) {
        RoundBuffer::SetCurrent(nullptr);
        for (int i = 0; i < n; ++i) g_Program.GameCycle(kFrameMs);
        RoundBuffer::SetCurrent(&m_round);
    }
    std::vector<Starbase*> MyStarbases() const {
        std::vector<Starbase*> out;
        for (Starbase* b : Starbase::GetStarbaseList())
            if (b->GetTeam() == GetLocalPlayerTeam() && !b->IsDying()) out.push_back(b);
        return out;
    }
    // The starbase button pressed and a click beside the planet, executed.
    void OrderStarbase(const Vector3& click) {
        ASSERT_NO_FATAL_FAILURE(Press(*m_planet, m_starbaseClass));
        EXPECT_EQ(GetCurrentModeInfo().m_class, m_starbaseClass) << "the starbase waits on the cursor";
        EXPECT_TRUE(ReadRoundOrders(m_round).empty()) << "nothing is ordered before the click";
        ClickAt(click);
        const RoundOrders orders = ReadRoundOrders(m_round);
        ASSERT_EQ(orders.size(), 1u);
        ASSERT_EQ(orders[0]->GetType(), NETORDER_OBJECTSCOMMAND);
        const auto& build = static_cast<const NetOrderObjectsCommand&>(*orders[0]);
        EXPECT_EQ(build.GetHandles(), std::vector<uint32_t>{m_planet->GetHandle()});
        EXPECT_EQ(build.GetCommand().what, CMD_BUILD);
        EXPECT_EQ(build.GetCommand().gameObjectClass, m_starbaseClass);
        EXPECT_FALSE(m_planet->IsBusy()) << "nothing starts before the round executes";
        Execute();
    }

    Planet* m_planet = nullptr;
    const GameObjectClass* m_starbaseClass = nullptr;
    RoundBuffer m_round;
    float m_clock = 10.0f;
};

TEST_F(ShipyardPlanetBuild, APlanetOfThePlayersBuildsItsRacesStarbaseInItsOrbit) {
    const int32_t team = GetLocalPlayerTeam();
    Race* concord = RaceLoader::FindRaceByName("concord");
    ASSERT_NE(concord, nullptr);
    m_planet->TakeOver(concord, team);
    ASSERT_EQ(m_planet->GetTeam(), team);
    const size_t before = MyStarbases().size();
    const Vector3 centre = m_planet->GetPosition();
    const Vector3 click = centre + Vector3(3000.0f, 0.0f, 0.0f);
    ASSERT_NO_FATAL_FAILURE(OrderStarbase(click));
    Cycles(2);
    ASSERT_TRUE(m_planet->IsBusy()) << "the planet builds";
    EXPECT_EQ(m_planet->m_pBuildClassCurrent, m_starbaseClass);
    ASSERT_NE(m_planet->m_pBuildPlacement, nullptr);
    ASSERT_TRUE(m_planet->m_pBuildPlacement->hasCookie);
    ASSERT_EQ(m_planet->m_pBuildPlacement->cookie.size(), 4u) << "the site names its planet";
    uint32_t site = 0;
    std::memcpy(&site, m_planet->m_pBuildPlacement->cookie.data(), 4);
    EXPECT_EQ(site, m_planet->GetHandle());
    const Vector3 orbit = centre + Vector3(m_planet->GetSphere().radius + 250.0f, 0.0f, 0.0f);
    EXPECT_LT((m_planet->GetBuildMatrix().GetRow(3) - orbit).Length(), 1.0) << "the site is in the orbit";

    const float seconds = m_starbaseClass->GetBuildTime(team);
    ASSERT_GT(seconds, 0.0f);
    Cycles(int(seconds / (kFrameMs / 1000.0f)) - 10);
    EXPECT_EQ(MyStarbases().size(), before) << "not before its build time";
    // Where it stands as it is made.
    for (int i = 0; i < 20 && MyStarbases().size() == before; ++i) Cycles(1);
    const std::vector<Starbase*> bases = MyStarbases();
    ASSERT_EQ(bases.size(), before + 1) << "the starbase stands after its build time";
    const Starbase* built = bases.back();
    EXPECT_EQ(&built->GetClass(), m_starbaseClass);
    EXPECT_LT((built->GetMatrix().GetRow(3) - orbit).Length(), 1.0) << "250 beyond the planet's radius";
    EXPECT_FALSE(m_planet->IsBusy());

    // A second starbase ordered; its planet is then no live craft for the
    // site (gone from the handle table, as a destroyed object is): the
    // build is cancelled in the next step.
    ASSERT_NO_FATAL_FAILURE(OrderStarbase(centre - Vector3(0.0f, 0.0f, 3000.0f)));
    Cycles(2);
    ASSERT_TRUE(m_planet->IsBusy());
    std::vector<uint8_t>& cookie = m_planet->m_pBuildPlacement->cookie;
    const uint32_t stale = m_planet->GetHandle() ^ 0x00ffffffu;
    std::memcpy(cookie.data(), &stale, 4);
    Cycles(2);
    EXPECT_FALSE(m_planet->IsBusy()) << "the build whose site is gone is cancelled";
    EXPECT_EQ(m_planet->GetQueueLength(), 0);
}

}  // namespace
