// The debriefing after a decided skirmish, in the real program with a
// window: the starter skirmish opens, the computer's team is destroyed in
// one interface update (the fight itself is not what is looked at here),
// and 6 s of game time after the decision the game gives way to the
// debriefing loop. Its skirmish page ranks the two players with the kills
// and losses the game statistics hold, is drawn at 1024 x 768 and 800 x 600
// as its reference, and its "Main menu" button, clicked with SDL mouse
// events, leads to the main menu, whose Quit ends the run with 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DebriefingRows.h"
#include "FrontEndScript.h"
#include "ProgramProcessFixture.h"

namespace {

class DebriefingProgram : public StarterSkirmishWindowFixture {
protected:
    void Play(const char* reference) {
        g_Program.SetExitCode(0);
        std::vector<std::string> shownRows, statRows;
        bool decided = false;
        refpicture::Picture picture;
        frontend::Script s;
        s.windowId = m_windowId;
        s.findWindow = [] { return FocusGameWindow(); };
        s.giveUp = 3000;
        // The computer's fleet, starbase and mining site go at once.
        s.steps.push_back({"Game", "", [&] { decided = debriefing::DestroyTeamCrafts(2); }, 60});
        s.steps.push_back({"KaldorsLog", "",
                           [&] {
                               picture = frontend::CaptureScreen();
                               statRows = debriefing::StatRows();
                               shownRows = debriefing::ShownRows();
                           },
                           20});
        s.steps.push_back({"KaldorsLog", "MultiplayerMainMenuButton", {}});
        s.steps.push_back({"MainMenu", "QuitButton", {}, 20});
        frontend::Run(s);
        EXPECT_TRUE(decided);
        EXPECT_TRUE(s.missing.empty()) << s.missing.front();
        EXPECT_TRUE(s.Done()) << "stopped at step " << s.at << " after " << s.frames << " frames";
        EXPECT_EQ(s.loops, (std::vector<std::string>{"Game", "KaldorsLog", "MainMenu"}));
        EXPECT_EQ(g_Program.GetExitCode(), 0);
        // Both players listed, their kills and losses as the statistics hold them.
        EXPECT_EQ(shownRows.size(), 2u);
        EXPECT_EQ(shownRows, statRows);
        refpicture::ExpectLikeReference(
            picture, std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/" + reference);
    }
};

class Debriefing1024 : public DebriefingProgram {
protected:
    const char* CommandLine() const override {
        return "-nointro -windowed -res 1024 768 sol/kld_mp04_test_map.ias";
    }
};
class Debriefing800 : public DebriefingProgram {
protected:
    const char* CommandLine() const override {
        return "-nointro -windowed -res 800 600 sol/kld_mp04_test_map.ias";
    }
};

TEST_F(Debriefing1024, ADecidedSkirmishShowsItsRankedPlayersAndTheMainMenuButtonLeadsToTheMenu) {
    Play("debriefing_1024x768.tga");
}

TEST_F(Debriefing800, TheDebriefingIsDrawnScaledAt800x600) { Play("debriefing_800x600.tga"); }

}  // namespace
