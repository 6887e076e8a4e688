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

#include "BuildRoadFixture.h"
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

class ShipyardPlanetBuild : public BuildRoadSkirmish {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenBuildRoad("palisade_planet_build_"));
        if (GetGlobalAI()) HoldComputerStill(*GetGlobalAI(), 2);
        for (Planet* p : Planet::GetPlanetList())
            if (p->GetName() && std::strcmp(p->GetName(), "Meridian") == 0) m_planet = p;
        ASSERT_NE(m_planet, nullptr) << "the starter map's terran world";
        m_starbaseClass = GameObjectClass::BuildRuntimeClassByName("concord_starbase.odf");
        ASSERT_NE(m_starbaseClass, nullptr);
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
