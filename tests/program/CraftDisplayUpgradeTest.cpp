// The docked system upgrade in the starter skirmish run by the program's own
// loop on fixed frames: a concord shipyard of the player's team with the
// player's cruiser in its dock, the craft display opened on the yard as the
// cinematic view opens it, and one SDL click on the "Engine" row: the order
// it sends is executed in the cycle, the engines rise from upgrade level 1
// to 2 (their level on the 2000 scale one step up from the class's) and the
// team's campaign pays 1 x the class's command-point cost x 0.01.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <string>

#include "EconomyCrafts.h"
#include "FixedFrames.h"
#include "ProgramProcessFixture.h"
#include "StillComputer.h"
#include "support/SdlEvents.h"
#include "command/InterfaceState.h"
#include "hud/CraftDisplay.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObjectClass.h"
#include "object/ShipSystem.h"
#include "platform/PlatTime.h"
#include "program/Program.h"
#include "rules/Team.h"
#include "services/CampaignState.h"
#include "tactical/AI.h"
#include "terrain/Shipyard.h"
#include "ui/UIFramework.h"

namespace {

struct Script {
    uint32_t window = 0;
    int updates = 0;
    Craft* ship = nullptr;
    Shipyard* yard = nullptr;
    CraftDisplay* display = nullptr;
    bool allowed = false;
    int32_t classLevel = 0, levelBefore = 0, upgradeBefore = 0, upgradeAfter = 0, levelAfter = 0;
    float pointsBefore = -1.0f, pointsAfter = -1.0f, cost = 0.0f, sliderAfter = -1.0f;
    int clickX = 0, clickY = 0;
    bool done = false;
};
Script* s_script = nullptr;

CampaignState* TeamCampaign(int32_t team) {
    Transport* transport = Transport::GetWorldTransport();
    return transport ? transport->GetTeamCampaignState(team) : nullptr;
}

void Drive(const char* step, double, void*) {
    if (std::string(step) != "InterfaceUpdate" || !s_script) return;
    Script& s = *s_script;
    const int at = ++s.updates;
    if (at == 2 && GetGlobalAI()) HoldComputerStill(*GetGlobalAI(), 2);
    if (at == 30) {
        const int32_t team = GetLocalPlayerTeam();
        for (Craft* c : Craft::GetCraftList())
            if (!c->IsDying() && c->GetTeam() == team && !c->IsStation() && !c->IsPlanet() &&
                !IsEconomyCraft(*c) && !c->GetClass().m_hidden && c->GetSystem(SYSTEM_ENGINES)) {
                s.ship = c;
                break;
            }
        GameObjectClass* yardClass = GameObjectClass::BuildRuntimeClassByName("concord_shipyard.odf");
        if (!s.ship || !yardClass) {
            s.done = true;
        } else {
            // The scene: a yard beside the ship with the ship in its dock.
            Matrix34 m = s.ship->GetMatrix();
            m.SetRow(3, s.ship->GetPosition() + m.GetRow(0) * 400.0f);
            s.yard =
                dynamic_cast<Shipyard*>(yardClass->BuildObject(m, team, 0, nullptr, false, 0, 0.0f, 2, -1));
            if (s.yard) s.yard->SetDockedShip(s.ship);
            if (!s.yard) s.done = true;
        }
    }
    if (at == 40 && s.yard) {
        // The cinematic view's way: the display made on the yard.
        s.display = new CraftDisplay(s.yard);
        s.allowed = s.display->AreUpgradesAllowed();
        const ShipSystem* engines = s.ship->GetSystem(SYSTEM_ENGINES);
        s.classLevel = engines->GetClass().m_level;
        s.levelBefore = engines->m_level;
        s.upgradeBefore = SystemUpgradeLevel(*engines);
        s.cost = SystemUpgradeCost(s.upgradeBefore, s.ship->GetCraftClass().m_commandPointCost);
        if (const CampaignState* c = TeamCampaign(s.ship->GetTeam())) s.pointsBefore = c->GetCommandPoints();
    }
    if (at == 46 && s.display) {
        ShipInfoSlider* row = s.display->GetSlider(4 + SYSTEM_ENGINES);
        const Rect2f screen = row->GetScreenRect();
        const Rect2f slider = row->GetSliderRect();
        const Rect2f px =
            LayoutToPixels(Rect2f(screen.x + slider.x, screen.y + slider.y, slider.width, slider.height));
        s.clickX = int(px.x + px.width * 0.5f), s.clickY = int(px.y + px.height * 0.5f);
        PushMotion(s.window, s.clickX, s.clickY);
    }
    if (at == 52 && s.display) PushMouseButton(s.window, SDL_BUTTON_LEFT, true, s.clickX, s.clickY);
    if (at == 58 && s.display) PushMouseButton(s.window, SDL_BUTTON_LEFT, false, s.clickX, s.clickY);
    if (at == 90 && s.display) {
        const ShipSystem* engines = s.ship->GetSystem(SYSTEM_ENGINES);
        s.levelAfter = engines->m_level;
        s.upgradeAfter = SystemUpgradeLevel(*engines);
        s.sliderAfter = s.display->GetSlider(4 + SYSTEM_ENGINES)->value;
        if (const CampaignState* c = TeamCampaign(s.ship->GetTeam())) s.pointsAfter = c->GetCommandPoints();
        delete s.display;
        s.display = nullptr;
        s.done = true;
    }
    if (at > 400) s.done = true;
    if (s.done) g_Program.RequestClose();
    plat::Sleep(1);
}

class CraftDisplayUpgrade : public StarterSkirmishWindowFixture {
protected:
    void TearDown() override {
        if (s_script) delete s_script->display;
        s_script = nullptr;
        StarterSkirmishWindowFixture::TearDown();
    }
};

TEST_F(CraftDisplayUpgrade, AClickOnTheEngineRowOfADockedShipBuysItsNextLevelInTheCycle) {
    Script script;
    script.window = m_windowId;
    s_script = &script;
    {
        const FixedFrameScope frames(33);
        SampleInputOnFrames();
        RunWithStepHooks(&Drive, nullptr);
    }
    s_script = nullptr;
    ASSERT_NE(script.ship, nullptr) << "no ship of the player's with engines";
    ASSERT_NE(script.yard, nullptr) << "the concord shipyard was not built";
    EXPECT_TRUE(script.allowed) << "a ship docked at a shipyard may be upgraded";
    EXPECT_EQ(script.levelBefore, script.classLevel) << "a new ship's engines stand at the class's level";
    ASSERT_EQ(script.upgradeBefore, 1);
    ASSERT_GE(script.pointsBefore, script.cost) << "the team's campaign cannot pay";
    EXPECT_EQ(script.upgradeAfter, 2) << "one click, one level";
    EXPECT_EQ(script.levelAfter, script.classLevel + (2000 - script.classLevel) / 4);
    EXPECT_FLOAT_EQ(script.sliderAfter, 1.0f) << "the row follows the executed level";
    EXPECT_NEAR(script.pointsAfter, script.pointsBefore - script.cost, 1e-3f);
}

}  // namespace
