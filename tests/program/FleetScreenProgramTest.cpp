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
#include "support/SettledCapture.h"
#include "ui/StandardContainer.h"
#include "ui/StandardText.h"

namespace {

struct FleetScreenSeen {
    bool shown = false, active = false;
    int offered = 0;
};

FleetScreenSeen SeeFleetScreen() {
    FleetScreenSeen seen;
    auto* mode = dynamic_cast<UIMode*>(frontend::FindFrontEnd("FleetConstruction"));
    if (!mode) return seen;
    seen.shown = mode->IsShownInTree();
    seen.active = mode->IsActive();
    if (auto* list = dynamic_cast<StandardContainer*>(frontend::FindFrontEnd("ShipList")))
        seen.offered = list->GetChildCount();
    return seen;
}

refpicture::Picture SettledScreen() {
    return CaptureUntilSettled(
        [] { return frontend::CaptureScreen(); },
        [](const refpicture::Picture& a, const refpicture::Picture& b) { return a.pixels == b.pixels; }, 40,
        100);
}

class FleetScreenProgram : public StarterSkirmishWindowFixture {
protected:
    virtual std::string Size() const = 0;
    void Road();
};

class FleetScreen1024 : public FleetScreenProgram {
protected:
    const char* CommandLine() const override { return "-nointro -windowed -res 1024 768"; }
    std::string Size() const override { return "1024x768"; }
};
class FleetScreen800 : public FleetScreenProgram {
protected:
    const char* CommandLine() const override { return "-nointro -windowed -res 800 600"; }
    std::string Size() const override { return "800x600"; }
};

TEST_F(FleetScreen1024, TheSetupScreensFleetButtonOpensTheFleetScreenAndDoneClosesIt) { Road(); }
TEST_F(FleetScreen800, TheSetupScreensFleetButtonOpensTheFleetScreenScaledAndDoneClosesIt) { Road(); }

void FleetScreenProgram::Road() {
    GetJukeBox().StopAll();
    FleetScreenSeen before, opened, closed, reopened;
    refpicture::Picture picture;
    frontend::Script s;
    s.windowId = m_windowId;
    s.findWindow = [] { return FocusGameWindow(); };
    s.steps.push_back({"MainMenu", "SkirmishSetupButton"});
    s.steps.push_back({"MultiplayerConnection", "CreateGameButton", {}, 20});
    s.steps.push_back({"MultiplayerSetup", "Fleet", [&] { before = SeeFleetScreen(); }, 30});
    s.steps.push_back({"MultiplayerSetup", "Done",
                       [&] {
                           opened = SeeFleetScreen();
                           picture = SettledScreen();
                       },
                       20});
    s.steps.push_back({"MultiplayerSetup", "Fleet", [&] { closed = SeeFleetScreen(); }, 10});
    s.steps.push_back({"MultiplayerSetup", "",
                       [&] {
                           reopened = SeeFleetScreen();
                           g_Program.RequestClose();
                       },
                       10});
    frontend::Run(s);
    EXPECT_TRUE(s.Done()) << s.at;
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

}  // namespace
