// A construction rig in the starter skirmish, headless: the player's
// starbase builds a rig from its palette; the rig's mining-station button
// leaves the station pending on the cursor, and a left click of the main
// overview beside the veridium moon writes one BUILD with that point into
// the round. Executed, the rig flies there, the placeholder stands named
// after the station while the construction effect grows, and after the
// build time the station stands where the placeholder was, with its
// freighter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "StillComputer.h"
#include "BuildRoadFixture.h"
#include "StarterGameFixture.h"
#include "world/BeeColony.h"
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
#include "rules/GameEvent.h"
#include "rules/Team.h"
#include "support/LogCapture.h"
#include "support/RoundOrders.h"
#include "tactical/AI.h"
#include "tactical/CraftProcess.h"
#include "terrain/BuildingEffect.h"
#include "terrain/ConstructionObject.h"
#include "terrain/ConstructionRig.h"
#include "terrain/Freighter.h"
#include "terrain/MiningStation.h"
#include "terrain/Planet.h"
#include "terrain/Shipyard.h"

namespace {

class RigBuildSkirmish : public BuildRoadSkirmish {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenBuildRoad("palisade_rig_"));
        if (GetGlobalAI()) HoldComputerStill(*GetGlobalAI(), 2);
        for (Starbase* b : Starbase::GetStarbaseList())
            if (b->GetTeam() == GetLocalPlayerTeam()) m_base = b;
        ASSERT_NE(m_base, nullptr);
        m_rigClass = GameObjectClass::BuildRuntimeClassByName("concord_rig.odf");
        m_stationClass = GameObjectClass::BuildRuntimeClassByName("concord_mining.odf");
        ASSERT_TRUE(m_rigClass && m_stationClass);
    }
    template <typename T>
    std::vector<T*> Mine(const ObjectClass* cls) const {
        std::vector<T*> out;
        for (Craft* c : Craft::GetCraftList())
            if ((!cls || &c->GetClass() == cls) && c->GetTeam() == GetLocalPlayerTeam() && !c->IsDying())
                if (T* t = dynamic_cast<T*>(c)) out.push_back(t);
        return out;
    }

    Starbase* m_base = nullptr;
    const ObjectClass* m_rigClass = nullptr;
    const GameObjectClass* m_stationClass = nullptr;
};

TEST_F(RigBuildSkirmish, ARigOrderedBesideTheMoonFliesThereAndBuildsAMiningStationWithItsFreighter) {
    // The starbase builds the rig in its 20 s.
    ASSERT_NO_FATAL_FAILURE(Press(*m_base, m_rigClass));
    GetPopupPalette().SetMenu(PopupPalette::MENU_CLOSED);
    Execute();
    for (int i = 0; i < 900 && Mine<ConstructionRig>(m_rigClass).empty(); ++i) Cycles(1);
    ASSERT_EQ(Mine<ConstructionRig>(m_rigClass).size(), 1u) << "the starbase built its rig";
    ConstructionRig* rig = Mine<ConstructionRig>(m_rigClass)[0];
    EXPECT_TRUE(rig->IsNonCombatUnit());
    // Its six drones each have their own hardpoint on the model.
    ASSERT_NE(rig->GetRootNode(), nullptr);
    for (int32_t drone = 0; drone < 6; ++drone)
        EXPECT_NE(rig->GetWorkerBeeHardpoint(drone), rig->GetRootNode()->GetRootNode()) << drone;
    Cycles(200);

    // The site: beside the veridium moon, on the moon's side away from the rig.
    const Planet* moon = nullptr;
    for (const Planet* p : Planet::GetPlanetList())
        if (p->GetClass().m_resourceClass &&
            (!moon || (p->GetPosition() - rig->GetPosition()).Length() <
                          (moon->GetPosition() - rig->GetPosition()).Length()))
            moon = p;
    ASSERT_NE(moon, nullptr) << "the starter map has a veridium moon";
    const Vector3 toRig = Vector3Normalized(rig->GetPosition() - moon->GetPosition());
    Vector3 site = moon->GetPosition() + toRig * (moon->GetRadius() + 400.0f);
    site.y = moon->GetPosition().y;

    // The station button leaves the class pending and closes the menu; the click writes the BUILD.
    // The rig's station is on its build menu.
    ASSERT_NO_FATAL_FAILURE(Press(*rig, m_stationClass, PopupPalette::MENU_BUILD));
    EXPECT_EQ(GetCurrentModeInfo().m_class, m_stationClass) << "the station waits on the cursor";
    EXPECT_EQ(GetPopupPalette().GetMenu(), PopupPalette::MENU_CLOSED);
    EXPECT_TRUE(ReadRoundOrders(m_round).empty()) << "nothing is ordered before the click";
    EXPECT_EQ(rig->DefaultCommandForPoint(GetCurrentModeInfo(), site, false), CMD_BUILD);
    // A first order elsewhere, executed; the new BUILD will replace the
    // facility the rig has not started.
    ClickAt(site + Vector3(0.0f, 0.0f, 3000.0f));
    ASSERT_EQ(ReadRoundOrders(m_round).size(), 1u);
    Execute();
    Cycles(2);
    ASSERT_EQ(rig->GetQueueLength(), 1);
    ASSERT_NO_FATAL_FAILURE(Press(*rig, m_stationClass, PopupPalette::MENU_BUILD));
    ClickAt(site);
    const RoundOrders orders = ReadRoundOrders(m_round);
    ASSERT_EQ(orders.size(), 1u);
    ASSERT_EQ(orders[0]->GetType(), NETORDER_OBJECTSCOMMAND);
    const auto& build = static_cast<const NetOrderObjectsCommand&>(*orders[0]);
    EXPECT_EQ(build.GetHandles(), std::vector<uint32_t>{rig->GetHandle()});
    EXPECT_EQ(build.GetCommand().what, CMD_BUILD);
    EXPECT_EQ(build.GetCommand().gameObjectClass, m_stationClass);
    EXPECT_LT((build.GetCommand().actualWhere - site).Length(), 1.0);
    EXPECT_FALSE(rig->IsBusy()) << "nothing starts before the round executes";
    const size_t stationsBefore = Mine<MiningStation>(m_stationClass).size();
    const size_t freightersBefore = Mine<Freighter>(nullptr).size();
    Execute();
    Cycles(1);
    EXPECT_EQ(rig->GetQueueLength(), 1) << "one facility at a time";
    EXPECT_LT((rig->GetBuildMatrix().GetRow(3) - site).Length(), 1.0) << "the later order's site";
    // It flies to the site and starts: doors open, placeholder, effect.
    int started = -1;
    for (int i = 0; i < 3000 && started < 0; ++i) {
        Cycles(1);
        if (rig->IsBusy()) started = i;
    }
    ASSERT_GE(started, 0) << "the rig reached its site and began";
    const GameEvent* begin = FindGameEvent("FacilityConstructionBegin");
    const GameEvent* complete = FindGameEvent("FacilityConstructionComplete");
    ASSERT_TRUE(begin && complete) << "the advisor's events of the starter data";
    EXPECT_NE(begin->lastFired, GameEvent::kNeverFired) << "the advisor said the build began";
    EXPECT_EQ(complete->lastFired, GameEvent::kNeverFired);
    EXPECT_LT((rig->GetPosition() - site).Length(), rig->GetRadius() + m_stationClass->GetRadius() + 60.0);
    EXPECT_EQ(rig->m_doorMode, ConstructionRig::kDoorsOpening);
    auto* placeholder = dynamic_cast<ConstructionObject*>(rig->GetPlaceholder());
    ASSERT_NE(placeholder, nullptr) << "the placeholder stands";
    const std::string label = placeholder->GetDisplayName();
    EXPECT_EQ(placeholder->m_rigHandle, rig->GetHandle());
    EXPECT_LT((placeholder->GetMatrix().GetRow(3) - site).Length(), 1.0);
    const ConstructionRecord* effect = GetBuildingEffect().Find(rig->m_constructionEffectId);
    ASSERT_NE(effect, nullptr) << "the construction effect runs";
    EXPECT_EQ(effect->builtTriangles, 0) << "nothing shows in the first four seconds";
    const int32_t workers = rig->m_beeBindingId;
    EXPECT_EQ(GetWorkerBee().CountOf(workers), rig->GetRigClass().m_numberOfWorkerBees)
        << "one worker drone per number left the rig";
    // Half-way through its 90 s the effect shows (45 - 4) / 86 of the model.
    Cycles(int(45.0f / (kFrameMs / 1000.0f)));
    ASSERT_EQ(GetBuildingEffect().Find(rig->m_constructionEffectId), effect);
    EXPECT_NEAR(float(effect->builtTriangles) / float(effect->totalTriangles), 41.0f / 86.0f, 0.02f);
    EXPECT_EQ(Mine<MiningStation>(m_stationClass).size(), stationsBefore);

    int welding = 0;
    for (auto range = GetWorkerBee().GetBees().equal_range(workers); range.first != range.second;
         ++range.first)
        if (range.first->second->state == BeeColony::WORKING ||
            range.first->second->state == BeeColony::TO_TARGET)
            ++welding;
    EXPECT_GT(welding, 0) << "the workers weld the build";

    // After the build time: the station where the placeholder stood, its
    // freighter; the workers fly home and the doors shut behind the last.
    for (int i = 0; i < int(47.0f / (kFrameMs / 1000.0f)) && rig->IsBusy(); ++i) Cycles(1);
    ASSERT_FALSE(rig->IsBusy()) << "the build ended in its time";
    EXPECT_EQ(rig->m_doorMode, ConstructionRig::kDoorsOpening) << "the workers are still out";
    EXPECT_EQ(GetWorkerBee().CountOf(workers), rig->GetRigClass().m_numberOfWorkerBees);
    const std::vector<MiningStation*> stations = Mine<MiningStation>(m_stationClass);
    ASSERT_EQ(stations.size(), stationsBefore + 1) << "the station stands";
    EXPECT_LT((stations.back()->GetMatrix().GetRow(3) - site).Length(), 20.0);
    EXPECT_EQ(label, stations.back()->GetDisplayName()) << "the placeholder was named after the station";
    EXPECT_FALSE(rig->IsBusy());
    EXPECT_EQ(rig->GetPlaceholder(), nullptr);
    EXPECT_EQ(rig->m_constructionEffectId, -1);
    // The doors wait for the workers and close behind the last one home
    // (the flights are presentation: how soon varies from run to run).
    const auto docked = [&] {
        int n = 0;
        for (auto range = GetWorkerBee().GetBees().equal_range(workers); range.first != range.second;
             ++range.first)
            n += range.first->second->state == BeeColony::DOCKED ? 1 : 0;
        return n;
    };
    int closedAfter = -1, mostDockedWhileOpen = 0;
    for (int i = 1; i < int(20.0f / (kFrameMs / 1000.0f)) && closedAfter < 0; ++i) {
        Cycles(1);
        if (rig->m_doorMode == ConstructionRig::kDoorsClosing) {
            closedAfter = i;
            const int left = GetWorkerBee().CountOf(workers);
            EXPECT_TRUE(left == 0 || docked() == left) << "a worker was still out as the doors closed";
        } else
            mostDockedWhileOpen = std::max(mostDockedWhileOpen, docked());
    }
    EXPECT_GT(closedAfter, 0) << "the doors never closed";
    EXPECT_LT(mostDockedWhileOpen, rig->GetRigClass().m_numberOfWorkerBees)
        << "the doors stood open with every worker home";
    Cycles(int(2.0f / (kFrameMs / 1000.0f)));
    EXPECT_EQ(GetWorkerBee().CountOf(workers), 0) << "docked and let go, the workers are gone";
    EXPECT_NE(complete->lastFired, GameEvent::kNeverFired) << "the advisor said the build is done";
    Cycles(30);
    EXPECT_EQ(Mine<Freighter>(nullptr).size(), freightersBefore + 1) << "the station built its freighter";
}

}  // namespace
