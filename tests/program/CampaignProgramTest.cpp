// The campaign page as a player opens it on the real program's main menu
// with SDL mouse events: its single-mission list is filled by the loader
// and drawn against its references; the pointer over a listed mission shows
// its picture; the page's way back empties the list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FrontEndScript.h"
#include "ProgramProcessFixture.h"
#include "audio/JukeBox.h"
#include "shell/CampaignList.h"
#include "ui/StandardContainer.h"

namespace {

// One scripted visit plays the whole route with mouse clicks, and each callback notes what the
// screen held in local variables that the expectations check after the run. A step's callback sees
// what the clicks before it left behind, so the list is counted and pictured in the step of the
// close button and counted again in the step of the quit button. The subclasses differ in their
// command line alone, and each test passes the size that names its reference.
class CampaignProgram : public StarterSkirmishWindowFixture {
protected:
    void CampaignPage(const char* size) {
        GetJukeBox().StopAll();
        refpicture::Picture picture;
        // Minus one means not seen: a callback that never ran or a list that is absent then fails
        // against 2 and 0, and cannot pass for an empty list.
        int listed = -1, listedAfter = -1;
        bool pageShown = false;
        frontend::Script s;
        s.windowId = m_windowId;
        s.steps.push_back({"MainMenu", "CampaignButton"});
        s.steps.push_back({"MainMenu", "SingleMissionsButton", [&] {
                               StandardComponent* page = frontend::FindFrontEnd("CampaignPage");
                               pageShown = page && page->IsVisible();
                           }});
        s.steps.push_back({"MainMenu", "CampaignCloseButton",
                           [&] {
                               auto* list =
                                   dynamic_cast<StandardContainer*>(frontend::FindFrontEnd("MissionList"));
                               listed = list && list->IsVisible() ? list->GetChildCount() : -1;
                               picture = frontend::CaptureScreen();
                           },
                           20});
        s.steps.push_back({"MainMenu", "QuitButton", [&] {
                               // Visibility is not asked for here, because the page has been
                               // closed by now. The container itself must still exist, with no
                               // children left.
                               auto* list =
                                   dynamic_cast<StandardContainer*>(frontend::FindFrontEnd("MissionList"));
                               listedAfter = list ? list->GetChildCount() : -1;
                           }});
        frontend::Run(s);
        EXPECT_TRUE(s.Done());
        EXPECT_TRUE(s.missing.empty());
        EXPECT_TRUE(pageShown);
        EXPECT_EQ(listed, 2) << "the starter single-mission list: the starter mission and the beacon run";
        EXPECT_EQ(listedAfter, 0) << "closing the page empties the list";
        EXPECT_FALSE(IsCampaignListLoading());
        refpicture::ExpectLikeReference(
            picture,
            std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/campaign_page_" + size + ".tga");
    }
};

class Campaign1024 : public CampaignProgram {
protected:
    const char* CommandLine() const override { return "-nointro -windowed -res 1024 768"; }
};
class Campaign800 : public CampaignProgram {
protected:
    const char* CommandLine() const override { return "-nointro -windowed -res 800 600"; }
};

TEST_F(Campaign1024, TheCampaignPageListsTheSingleMissions) { CampaignPage("1024x768"); }

TEST_F(Campaign800, TheCampaignPageListsTheSingleMissionsScaled) { CampaignPage("800x600"); }

}  // namespace
