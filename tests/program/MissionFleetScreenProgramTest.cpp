// The fleet screen of a single mission as a player reaches it: the real
// program's campaign page, its single-mission list, the beacon run (a
// mission that takes two ships of the player's choosing) pressed with SDL
// mouse events. The click chooses the mission and opens the fleet screen
// over the menu: a campaign fleet of the mission's year and ship count with
// the single mission's points (drawn against its reference at both sizes);
// a frigate bought and "Done" saves it into the profile's
// campaign state and starts the mission, which fields it for the player beside the map's own fleet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FrontEndScript.h"
#include "ProgramProcessFixture.h"
#include "audio/JukeBox.h"
#include "command/FleetConstructionMode.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObject.h"
#include "program/Program.h"
#include "rules/Team.h"
#include "services/CampaignState.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "shell/FrontEndGameManager.h"
#include "ui/StandardContainer.h"
#include "ui/UIFramework.h"

namespace {

const char kMission[] = "sol/pal_m01.sol";

struct ScreenSeen {
    bool shown = false, active = false, modal = false;
    int offered = 0;
    int kind = -1, slots = -1, firstYear = 0, lastYear = 0;
    int points = -1, ships = -1;
    std::string shipClass, shipName;
};

ScreenSeen SeeScreen() {
    ScreenSeen seen;
    auto* mode = dynamic_cast<FleetConstructionMode*>(frontend::FindFrontEnd("FleetConstruction"));
    if (!mode) return seen;
    seen.shown = mode->IsShownInTree();
    seen.active = mode->IsActive();
    seen.modal = GetUIFrameworkState().captureDisplay.Get() == mode;
    if (auto* list = dynamic_cast<StandardContainer*>(frontend::FindFrontEnd("ShipList")))
        seen.offered = list->GetChildCount();
    seen.kind = FleetConstructionMode::GameKind();
    seen.slots = mode->GetSlots();
    seen.firstYear = mode->GetFirstYear();
    seen.lastYear = mode->GetLastYear();
    const CampaignState& fleet = mode->GetWorkingFleet();
    seen.points = int(fleet.GetCommandPoints());
    seen.ships = fleet.GetFleet().Count();
    if (seen.ships > 0 && fleet.GetFleet()[0]) {
        seen.shipClass = fleet.GetFleet()[0]->GetPrjID().GetName();
        seen.shipName = fleet.GetFleet()[0]->GetName().c_str();
    }
    return seen;
}

class MissionFleetScreenProgram : public StarterSkirmishWindowFixture {
protected:
    virtual std::string Size() const = 0;
    void Road();
};

class MissionFleetScreen1024 : public MissionFleetScreenProgram {
protected:
    const char* CommandLine() const override { return "-nointro -windowed -res 1024 768"; }
    std::string Size() const override { return "1024x768"; }
};
class MissionFleetScreen800 : public MissionFleetScreenProgram {
protected:
    const char* CommandLine() const override { return "-nointro -windowed -res 800 600"; }
    std::string Size() const override { return "800x600"; }
};

TEST_F(MissionFleetScreen1024, AListedMissionThatTakesShipsOpensTheFleetScreenAndStartsWithTheChosenShip) {
    Road();
}
TEST_F(MissionFleetScreen800,
       AListedMissionThatTakesShipsOpensTheFleetScreenScaledAndStartsWithTheChosenShip) {
    Road();
}

void MissionFleetScreenProgram::Road() {
    GetJukeBox().StopAll();
    // As the program's entry does: the thread that draws owns the device, so
    // the ship models get their own rectangles as viewports.
    Quarn3D_SetDeviceOwnerThread();
    ScreenSeen before, opened, bought;
    int savedShips = -1;
    std::string savedClass, savedName;
    refpicture::Picture picture;
    bool gameOpened = false;
    int playerTeam = -1, chosenFielded = 0, teamCraft = 0, randomHumanFleet = -1;
    frontend::Script s;
    s.windowId = m_windowId;
    s.findWindow = [] { return FocusGameWindow(); };
    s.steps.push_back({"MainMenu", "CampaignButton"});
    s.steps.push_back({"MainMenu", "SingleMissionsButton"});
    s.steps.push_back({"MainMenu", kMission, [&] { before = SeeScreen(); }, 20});
    s.steps.push_back({"MainMenu", "UNIT_CONCORD_FRIGATE/Buy",
                       [&] {
                           opened = SeeScreen();
                           picture = frontend::CaptureSettledScreen();
                       },
                       20});
    s.steps.push_back({"MainMenu", "Done", [&] { bought = SeeScreen(); }});
    s.steps.push_back({"Game", "",
                       [&] {
                           gameOpened = g_Program.IsGameOpen();
                           randomHumanFleet = cfg_RANDOM_HUMAN_FLEET;
                           playerTeam = GetLocalPlayerTeam();
                           if (FrontEndGameManager* m = GetFrontEndGameManager()) {
                               const CampaignState& state = m->GetCampaignState();
                               savedShips = state.GetFleet().Count();
                               if (savedShips > 0 && state.GetFleet()[0]) {
                                   savedClass = state.GetFleet()[0]->GetPrjID().GetName();
                                   savedName = state.GetFleet()[0]->GetName().c_str();
                               }
                           }
                           for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
                               if (!o->IsCraft() || o->GetTeam() != playerTeam) continue;
                               const auto* c = dynamic_cast<const CraftClass*>(&o->GetClass());
                               teamCraft += c && c->m_commandPointCost > 0.0f;
                               if (savedClass == o->GetClass().GetOdfName() &&
                                   savedName == static_cast<Craft*>(o)->GetCraftName())
                                   ++chosenFielded;
                           }
                           g_Program.RequestClose();
                       },
                       30});
    frontend::Run(s);
    std::string loops;
    for (const std::string& loop : s.loops) loops += loop + " ";
    EXPECT_TRUE(s.Done()) << "stopped at step " << s.at << " after the loops " << loops;
    EXPECT_TRUE(s.missing.empty()) << (s.missing.empty() ? "" : s.missing.front());
    EXPECT_EQ(s.loops, (std::vector<std::string>{"MainMenu", "Game"})) << loops;
    EXPECT_FALSE(before.shown) << "the menu holds the fleet screen hidden";
    EXPECT_FALSE(before.active);
    EXPECT_TRUE(opened.shown) << "the listed mission's click opened the fleet screen";
    EXPECT_TRUE(opened.active);
    EXPECT_TRUE(opened.modal) << "the menu under it takes no clicks";
    EXPECT_GT(opened.offered, 0) << "the ships of the mission's year were listed";
    EXPECT_EQ(opened.kind, 0) << "a campaign game";
    EXPECT_EQ(opened.slots, 2) << "the mission's \"numShips\"";
    EXPECT_EQ(opened.firstYear, 2250) << "the mission's \"date\"";
    EXPECT_EQ(opened.lastYear, 2250);
    EXPECT_EQ(opened.points, int(cfg_GiveCommandPoints)) << "a single mission's points";
    EXPECT_EQ(opened.ships, 0);
    refpicture::ExpectLikeReference(picture, std::string(PALISADE_SOURCE_DIR) +
                                                 "/tests/program/reference/mission_fleet_screen_" + Size() +
                                                 ".tga");
    EXPECT_EQ(bought.ships, 1);
    EXPECT_EQ(bought.shipClass, "concord_frigate.odf");
    EXPECT_EQ(bought.points, opened.points - 180) << "the frigate's cost";
    ASSERT_TRUE(gameOpened) << "Done started the mission";
    EXPECT_EQ(savedShips, 1) << "the profile's campaign state holds the fleet";
    EXPECT_EQ(savedClass, "concord_frigate.odf");
    EXPECT_EQ(chosenFielded, 1) << "the mission fields the chosen frigate once";
    // The shipped configuration fills an empty player's fleet at random; a
    // chosen one is kept as it is.
    EXPECT_EQ(randomHumanFleet, 1);
    EXPECT_EQ(teamCraft, 4) << "the map's fleet of three and the chosen frigate, no random ships";
}

}  // namespace
