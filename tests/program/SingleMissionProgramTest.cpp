// The single-mission information screen as a player reaches it: Random Map
// on the real program's main menu, pressed with SDL mouse events. The
// screen is drawn against its references; "Fleet" alone leaves it where it
// is; "Launch" opens the set-up's map in the game.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "FrontEndScript.h"
#include "ProgramProcessFixture.h"
#include "audio/JukeBox.h"
#include "shell/SingleMissionInfo.h"

namespace {

class SingleMissionProgram : public StarterSkirmishWindowFixture {
protected:
    void RandomMapRoad(const char* size) {
        GetJukeBox().StopAll();
        refpicture::Picture picture;
        bool gameOpened = false;
        frontend::Script s;
        s.windowId = m_windowId;
        s.findWindow = [] { return FocusGameWindow(); };
        s.steps.push_back({"MainMenu", "RandomMapButton"});
        s.steps.push_back({"SingleMissionInfo", "Fleet", [&] { picture = frontend::CaptureScreen(); }, 20});
        s.steps.push_back({"SingleMissionInfo", "Launch", {}, 20});
        s.steps.push_back({"Game", "",
                           [&] {
                               gameOpened = g_Program.IsGameOpen();
                               g_Program.RequestClose();
                           },
                           30});
        frontend::Run(s);
        EXPECT_TRUE(s.Done()) << s.at;
        EXPECT_TRUE(s.missing.empty());
        EXPECT_EQ(s.loops, (std::vector<std::string>{"MainMenu", "SingleMissionInfo", "Game"}))
            << "Fleet by itself left the screen as it was";
        EXPECT_TRUE(gameOpened) << "Launch opened the map";
        EXPECT_EQ(g_singleMissionKind, kSingleMissionTransport);
        refpicture::ExpectLikeReference(
            picture,
            std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/single_mission_" + size + ".tga");
    }
};

class SingleMission1024 : public SingleMissionProgram {
protected:
    const char* CommandLine() const override { return "-nointro -windowed -res 1024 768"; }
};
class SingleMission800 : public SingleMissionProgram {
protected:
    const char* CommandLine() const override { return "-nointro -windowed -res 800 600"; }
};

TEST_F(SingleMission1024, RandomMapShowsTheMissionScreenWhoseLaunchOpensTheMap) { RandomMapRoad("1024x768"); }

TEST_F(SingleMission800, RandomMapShowsTheMissionScreenScaledAndItsLaunchOpensTheMap) {
    RandomMapRoad("800x600");
}

}  // namespace
