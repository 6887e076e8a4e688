// The fleet screen as a player reaches it: the skirmish set-up screen of the
// real program, its "Fleet" button pressed with SDL mouse events; the fleet
// screen shows over the set-up screen, active, with the ships on offer and
// the fleet's slots (drawn against its reference), and "Done" hides and
// deactivates it; a second "Fleet" opens it again. Then a player's fleet:
// a cruiser bought, decommissioned through the confirmation, bought again
// and given an upgrade, "Done": the profile's campaign state holds it, and
// the skirmish launched next (without random human fleets) fields it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FrontEndScript.h"
#include "ProgramProcessFixture.h"
#include "audio/JukeBox.h"
#include "command/FleetConstructionMode.h"
#include "command/UIMode.h"
#include "object/Craft.h"
#include "object/GameObject.h"
#include "program/Program.h"
#include "services/CampaignState.h"
#include "shell/FrontEndGameManager.h"
#include "ui/StandardContainer.h"
#include "ui/StandardText.h"

namespace {

// One reading of the fleet screen at a moment of the script. The defaults stand for a screen that
// was not found, so the expectations on the opened screen fail rather than crash when the mode is
// absent.
struct FleetScreenSeen {
    bool shown = false, active = false;
    int offered = 0;
};

// The cast gives null both for a missing component and for one of another type, and either returns
// the defaults.
FleetScreenSeen SeeFleetScreen() {
    FleetScreenSeen seen;
    auto* mode = dynamic_cast<UIMode*>(frontend::FindFrontEnd("FleetConstruction"));
    if (!mode) return seen;
    seen.shown = mode->IsShownInTree();
    seen.active = mode->IsActive();
    // ShipList is looked up by its own name through the loaded displays, not inside the mode;
    // without it the count stays 0.
    if (auto* list = dynamic_cast<StandardContainer*>(frontend::FindFrontEnd("ShipList")))
        seen.offered = list->GetChildCount();
    return seen;
}

// Holds the script and its expectations once, so that each resolution only supplies its command
// line and the size used in the picture's name.
class FleetScreenProgram : public StarterSkirmishWindowFixture {
protected:
    // Goes into the reference's file name, as in fleet_screen_800x600.tga, so it has to agree with
    // the -res in CommandLine.
    virtual std::string Size() const = 0;
    void Road();
};

class FleetScreen1024 : public FleetScreenProgram {
protected:
    const char* CommandLine() const override { return "-nointro -windowed -res 1024 768"; }
    std::string Size() const override { return "1024x768"; }
};
// The script scales its clicks from a 1024 by 768 layout: a component centred at 512, 384 is
// clicked at 400, 300 here.
class FleetScreen800 : public FleetScreenProgram {
protected:
    const char* CommandLine() const override { return "-nointro -windowed -res 800 600"; }
    std::string Size() const override { return "800x600"; }
};

TEST_F(FleetScreen1024, TheSetupScreensFleetButtonOpensTheFleetScreenAndDoneClosesIt) { Road(); }
TEST_F(FleetScreen800, TheSetupScreensFleetButtonOpensTheFleetScreenScaledAndDoneClosesIt) { Road(); }

// A step's callback runs before that step's own click, so each reading shows what the click of the
// step before has done.
void FleetScreenProgram::Road() {
    GetJukeBox().StopAll();
    // The callbacks write to these by reference, which holds because Run returns only after the
    // program has closed.
    FleetScreenSeen before, opened, closed, reopened;
    refpicture::Picture picture;
    frontend::Script s;
    s.windowId = m_windowId;
    // Called whenever the back buffer's size differs from the last one seen, the first frame
    // included as that starts from 0 by 0; a returned 0 keeps the old window id.
    s.findWindow = [] { return FocusGameWindow(); };
    s.steps.push_back({"MainMenu", "SkirmishSetupButton"});
    s.steps.push_back({"MultiplayerConnection", "CreateGameButton", {}, 20});
    s.steps.push_back({"MultiplayerSetup", "Fleet", [&] { before = SeeFleetScreen(); }, 30});
    // The loop is still MultiplayerSetup, since the fleet screen opens over it without changing
    // the loop. The picture has to be taken in this callback, before the click on Done hides the
    // screen.
    s.steps.push_back({"MultiplayerSetup", "Done",
                       [&] {
                           opened = SeeFleetScreen();
                           picture = frontend::CaptureSettledScreen();
                       },
                       20});
    s.steps.push_back({"MultiplayerSetup", "Fleet", [&] { closed = SeeFleetScreen(); }, 10});
    // With no target the step only runs its callback and then counts as done. Closing here ends
    // Run; otherwise the script would go on until its limit of 4000 frames.
    s.steps.push_back({"MultiplayerSetup", "",
                       [&] {
                           reopened = SeeFleetScreen();
                           g_Program.RequestClose();
                       },
                       10});
    frontend::Run(s);
    EXPECT_TRUE(s.Done()) << s.at;
    // A target that is not found is noted and its step passed over, so Done alone does not prove
    // that the buttons were there.
    EXPECT_TRUE(s.missing.empty());
    EXPECT_FALSE(before.shown) << "the set-up screen holds the fleet screen hidden";
    EXPECT_FALSE(before.active);
    EXPECT_TRUE(opened.shown);
    EXPECT_TRUE(opened.active);
    EXPECT_GT(opened.offered, 0) << "the ships on offer were listed on activation";
    EXPECT_FALSE(closed.shown) << "Done hides the fleet screen";
    EXPECT_FALSE(closed.active) << "Done deactivates the mode";
    EXPECT_TRUE(reopened.shown);
    EXPECT_TRUE(reopened.active) << "a second opening activates it again";
    refpicture::ExpectLikeReference(picture, std::string(PALISADE_SOURCE_DIR) +
                                                 "/tests/program/reference/fleet_screen_" + Size() + ".tga");
}

// The -1 values tell a fleet that was never read from an empty one, whose ship count is 0.
struct FleetSeen {
    int points = -1;
    int ships = -1;
    std::string shipClass, shipName;
    int upgrades = 0;
};

// Reads the working fleet and the profile's state alike, so the two can be compared field by
// field. Only the first slot's ship is described, which is enough for a fleet of at most one.
FleetSeen SeeFleet(const CampaignState& state) {
    FleetSeen seen;
    seen.points = int(state.GetCommandPoints());
    seen.ships = state.GetFleet().Count();
    // The count is checked before the slot is indexed, and a null slot leaves the names empty and
    // the upgrades at 0.
    if (seen.ships > 0 && state.GetFleet()[0]) {
        const FleetObject& ship = *state.GetFleet()[0];
        seen.shipClass = ship.GetPrjID().GetName();
        seen.shipName = ship.GetName().c_str();
        seen.upgrades = ship.GetUpgradeCount();
    }
    return seen;
}

// Reads the fleet held by the mode while the player edits it, as opposed to the profile's campaign
// state read after Done.
FleetSeen SeeWorkingFleet() {
    auto* mode = dynamic_cast<FleetConstructionMode*>(frontend::FindFrontEnd("FleetConstruction"));
    return mode ? SeeFleet(mode->GetWorkingFleet()) : FleetSeen{};
}

TEST_F(FleetScreen1024, ABoughtSoldAndUpgradedFrigateReachesTheProfileAndTheSkirmishFieldsIt) {
    GetJukeBox().StopAll();
    // The setting is global to the process, so its value is kept here and put back after the run.
    const int randomHumanFleet = cfg_RANDOM_HUMAN_FLEET;
    FleetSeen opened, bought, sold, rebought, upgraded, saved;
    bool popupShown = false;
    std::string popupText;
    std::vector<int> cloakOnFrigates;  // per team-1 craft of the saved name and class
    frontend::Script s;
    s.windowId = m_windowId;
    s.findWindow = [] { return FocusGameWindow(); };
    // Not found as a whole name, this is split at its last slash: Buy is then searched for inside
    // UNIT_SKARN_FRIGATE.
    const char* const buy = "UNIT_SKARN_FRIGATE/Buy";
    s.steps.push_back({"MainMenu", "SkirmishSetupButton"});
    s.steps.push_back({"MultiplayerConnection", "CreateGameButton", {}, 20});
    s.steps.push_back({"MultiplayerSetup", "Fleet", {}, 30});
    s.steps.push_back({"MultiplayerSetup", buy, [&] { opened = SeeWorkingFleet(); }, 20});
    s.steps.push_back({"MultiplayerSetup", "FleetList/Slot0/Pick", [&] { bought = SeeWorkingFleet(); }});
    s.steps.push_back({"MultiplayerSetup", "Decommission"});
    // The pop-up is read while it is still open; the click on OkButton that follows is what
    // confirms the sale.
    s.steps.push_back({"MultiplayerSetup", "YesNoPopup/OkButton", [&] {
                           StandardComponent* popup = frontend::FindFrontEnd("YesNoPopup");
                           popupShown = popup && popup->IsShownInTree();
                           if (auto* text = dynamic_cast<StandardPureTextCodeLabel*>(
                                   frontend::FindFrontEnd("YesNoPopup/Text")))
                               popupText = text->GetDisplayText();
                       }});
    s.steps.push_back({"MultiplayerSetup", buy, [&] { sold = SeeWorkingFleet(); }});
    s.steps.push_back({"MultiplayerSetup", "FleetList/Slot0/Pick", [&] { rebought = SeeWorkingFleet(); }});
    s.steps.push_back({"MultiplayerSetup", "cloakDetector/Select"});
    s.steps.push_back({"MultiplayerSetup", "BuyUpgrade"});
    s.steps.push_back({"MultiplayerSetup", "Done", [&] { upgraded = SeeWorkingFleet(); }});
    // As the set-up test launches: the screen settled after Done first.
    s.steps.push_back({"MultiplayerSetup", "Launch_PC",
                       [&] {
                           // Read before the launch click, so it shows what Done alone has stored.
                           if (FrontEndGameManager* m = GetFrontEndGameManager())
                               saved = SeeFleet(m->GetCampaignState());
                           cfg_RANDOM_HUMAN_FLEET = 0;
                       },
                       30});
    // The step hook also fires on the game's interface updates, so the script goes on here once
    // the loop has changed to Game, and waits 30 of its frames.
    s.steps.push_back({"Game", "",
                       [&] {
                           for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
                               // The IsCraft test has to come first, as the cast to Craft below
                               // relies on it.
                               if (!o->IsCraft() || o->GetTeam() != 1) continue;
                               if (saved.shipClass != o->GetClass().GetOdfName() ||
                                   saved.shipName != static_cast<Craft*>(o)->GetCraftName())
                                   continue;
                               std::vector<Upgrade*> cloak;
                               o->GetUpgrades("cloakDetector", cloak);
                               cloakOnFrigates.push_back(int(cloak.size()));
                           }
                           g_Program.RequestClose();
                       },
                       30});
    frontend::Run(s);
    // Restored before the expectations, because a failing ASSERT returns from the test at once.
    cfg_RANDOM_HUMAN_FLEET = randomHumanFleet;
    std::string loops;
    for (const std::string& loop : s.loops) loops += loop + " ";
    EXPECT_TRUE(s.Done()) << "stopped at step " << s.at << " after the loops " << loops;
    EXPECT_TRUE(s.missing.empty()) << (s.missing.empty() ? "" : s.missing[0]);
    EXPECT_EQ(opened.ships, 0);
    ASSERT_GT(opened.points, 0);
    EXPECT_EQ(bought.ships, 1);
    EXPECT_EQ(bought.shipClass, "skarn_frigate.odf");
    // The price is taken from the points themselves: 500 before and 380 after would give 120, and
    // the pop-up's text must then contain "120".
    const int cost = opened.points - bought.points;
    EXPECT_GT(cost, 0);
    EXPECT_TRUE(popupShown) << "Decommission asks first";
    EXPECT_NE(popupText.find(std::to_string(cost)), std::string::npos) << popupText;
    EXPECT_EQ(sold.ships, 0);
    EXPECT_EQ(sold.points, opened.points) << "sold back at factor 1";
    EXPECT_EQ(rebought.ships, 1);
    EXPECT_EQ(upgraded.upgrades, 1);
    EXPECT_LT(upgraded.points, rebought.points) << "the upgrade was paid for";
    EXPECT_EQ(saved.ships, 1) << "Done saved the fleet into the profile";
    EXPECT_EQ(saved.shipClass, "skarn_frigate.odf");
    EXPECT_EQ(saved.upgrades, 1);
    EXPECT_EQ(saved.points, upgraded.points);
    // The list has one entry for each matching craft, so this checks both counts: two such
    // frigates would give 1, 1 and one without the upgrade 0.
    EXPECT_EQ(cloakOnFrigates, std::vector<int>{1}) << "the skirmish fields the saved frigate, upgraded";
}

}  // namespace
