// The starter mission's fleet through the real program: the campaign page's
// single-mission list, the pointer on the listed mission (it shows its
// picture from the sprite art), its click launching it through its
// "DoLaunch" list; the mission has a fleet file, so the
// mission screen (kind 1) comes first and offers that file's ships; one is
// chosen, "Launch" is pressed, and the opened mission fields exactly that
// ship for the player, with the file's craft name, and no random fleet
// beside it (the mission takes no ships). The campaign page with
// the mission's picture is drawn against its references at both sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FrontEndScript.h"
#include "ProgramProcessFixture.h"
#include "audio/JukeBox.h"
#include "hud/PopupDisplays.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObject.h"
#include "rules/PersistentFleet.h"
#include "rules/Team.h"
#include "shell/FrontEndGameManager.h"
#include "shell/SingleMissionInfo.h"
#include "ui/StandardSprite.h"

namespace {

const char kMission[] = "sol/kld_mp04_test_map.sol";

struct Fielded {
    std::vector<std::string> labels;  // the fleet file's labels found among team 1's crafts
    std::vector<std::string> names;
};

// The team's crafts of classes a fleet buys (a cost above 0): not the
// map's stations and support ships.
int TeamCraftCount(int32_t team) {
    int count = 0;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        if (!o->IsCraft() || o->GetTeam() != team) continue;
        const auto* c = dynamic_cast<const CraftClass*>(&o->GetClass());
        count += c && c->m_commandPointCost > 0.0f;
    }
    return count;
}

Fielded FieldedFromFile() {
    Fielded seen;
    const char* const labels[] = {"mission_cruiser_0", "mission_frigate_1", "mission_scout_2"};
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        if (!o->IsCraft() || o->GetTeam() != 1 || !o->GetName()) continue;
        for (const char* label : labels)
            if (std::strcmp(o->GetName(), label) == 0) {
                seen.labels.push_back(label);
                seen.names.push_back(static_cast<Craft*>(o)->GetCraftName());
            }
    }
    return seen;
}

class MissionFleetProgram : public StarterSkirmishWindowFixture {
protected:
    virtual std::string Size() const = 0;
    void Road();
};

class MissionFleet1024 : public MissionFleetProgram {
protected:
    const char* CommandLine() const override { return "-nointro -windowed -res 1024 768"; }
    std::string Size() const override { return "1024x768"; }
};
class MissionFleet800 : public MissionFleetProgram {
protected:
    const char* CommandLine() const override { return "-nointro -windowed -res 800 600"; }
    std::string Size() const override { return "800x600"; }
};

TEST_F(MissionFleet1024, TheStarterMissionOffersItsFleetFileAndFieldsTheChosenShip) { Road(); }
TEST_F(MissionFleet800, TheStarterMissionOffersItsFleetFileAndFieldsTheChosenShipScaled) { Road(); }

void MissionFleetProgram::Road() {
    GetJukeBox().StopAll();
    ClearFleets();
    std::vector<std::string> offered;
    bool hidden = false, chosen = false;
    std::string image;
    bool imageResolved = false;
    refpicture::Picture picture;
    int32_t kind = 0;
    Fielded fielded;
    bool gameOpened = false;
    int32_t playerTeam = -1;
    int teamCraft = -1, profileShips = -1;
    frontend::Script s;
    s.windowId = m_windowId;
    s.steps.push_back({"MainMenu", "CampaignButton"});
    s.steps.push_back({"MainMenu", "SingleMissionsButton"});
    // The pointer rests on the listed mission first: its picture shows.
    s.steps.push_back(
        {"MainMenu", "",
         [&] {
             if (StandardComponent* button = frontend::FindFrontEnd(kMission)) {
                 const Rect2f r = button->GetScreenRect();
                 PushMotion(s.windowId,
                            int((r.x + r.width * 0.5f) * float(frontend::BackBufferWidth()) / 1024.0f),
                            int((r.y + r.height * 0.5f) * float(frontend::BackBufferHeight()) / 768.0f));
             }
         },
         20});
    // Its click chooses it and, an update later, launches it ("DoLaunch").
    s.steps.push_back({"MainMenu", kMission,
                       [&] {
                           if (auto* sprite =
                                   dynamic_cast<StandardSprite*>(frontend::FindFrontEnd("MissionImage"))) {
                               image = sprite->GetState().image;
                               imageResolved = sprite->GetState().sprite != nullptr;
                           }
                           picture = frontend::CaptureScreen();
                       },
                       10});
    s.steps.push_back({"SingleMissionInfo", "Launch",
                       [&] {
                           kind = g_singleMissionKind;
                           for (const PersistentFleet::Ship& ship :
                                GetFleet(g_singleMissionFleetSlot).GetShips())
                               offered.push_back(ship.label ? ship.label : "");
                           hidden = g_currentFleetDisplay && !g_currentFleetDisplay->IsVisible();
                           // The player picks the cruiser in the fleet display.
                           chosen = g_currentFleetDisplay && g_currentFleetDisplay->Toggle(0);
                       },
                       20});
    s.steps.push_back({"Game", "",
                       [&] {
                           gameOpened = g_Program.IsGameOpen();
                           fielded = FieldedFromFile();
                           playerTeam = GetLocalPlayerTeam();
                           teamCraft = TeamCraftCount(playerTeam);
                           if (FrontEndGameManager* m = GetFrontEndGameManager())
                               profileShips = m->GetCampaignState().GetFleet().Count();
                           g_Program.RequestClose();
                       },
                       30});
    frontend::Run(s);
    EXPECT_TRUE(s.Done()) << s.at;
    EXPECT_TRUE(s.missing.empty()) << (s.missing.empty() ? "" : s.missing.front());
    EXPECT_EQ(s.loops, (std::vector<std::string>{"MainMenu", "SingleMissionInfo", "Game"}));
    EXPECT_EQ(image, "mission_kld_mp04_test_map") << "the pointer on the listed mission shows its picture";
    EXPECT_TRUE(imageResolved) << "the sprite art has it";
    EXPECT_EQ(kind, kSingleMissionCampaign);
    EXPECT_EQ(offered,
              (std::vector<std::string>{"mission_cruiser_0", "mission_frigate_1", "mission_scout_2"}))
        << "the ships of kld_mp04_test_map_fleet.odf";
    EXPECT_TRUE(hidden) << "the fleet display is made hidden";
    EXPECT_TRUE(chosen) << "the cruiser fits the mission's 3000 points";
    ASSERT_TRUE(gameOpened);
    EXPECT_EQ(playerTeam, 1) << "the mission screen's launch plays the player in the first place";
    EXPECT_EQ(fielded.labels, (std::vector<std::string>{"mission_cruiser_0"}))
        << "the chosen ship only, once";
    EXPECT_EQ(fielded.names, (std::vector<std::string>{"Steadfast"}));
    // The mission takes no ships from the campaign ("numShips" 0): no
    // random fleet joins the chosen one, nor goes into the profile.
    EXPECT_EQ(teamCraft, 1) << "the chosen ship is the player's only bought craft";
    EXPECT_EQ(profileShips, 0);
    EXPECT_EQ(g_currentFleetDisplay, nullptr) << "the fleet display went with the screen";
    refpicture::ExpectLikeReference(picture, std::string(PALISADE_SOURCE_DIR) +
                                                 "/tests/program/reference/campaign_mission_picture_" +
                                                 Size() + ".tga");
}

}  // namespace
