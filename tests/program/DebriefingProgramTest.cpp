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

#include "FrontEndScript.h"
#include "ProgramProcessFixture.h"
#include "object/Craft.h"
#include "rules/GameStats.h"
#include "shell/KaldorsLog.h"
#include "ui/StandardText.h"

namespace {

struct Row {
    std::string name, kills, losses;
};

std::string LabelText(StandardComponent* row, const char* name) {
    StandardPureTextCodeLabel* t = row ? FindChildText(row, name) : nullptr;
    const char* shown = t ? t->GetDisplayText() : nullptr;
    return shown ? shown : "";
}

class DebriefingProgram : public StarterSkirmishWindowFixture {
protected:
    void Play(const char* reference) {
        g_Program.SetExitCode(0);
        std::vector<Row> shownRows, statRows;
        bool decided = false;
        refpicture::Picture picture;
        frontend::Script s;
        s.windowId = m_windowId;
        s.findWindow = [] { return FocusGameWindow(); };
        s.giveUp = 3000;
        // The computer's fleet, starbase and mining site go at once.
        s.steps.push_back({"Game", "",
                           [&] {
                               std::vector<Craft*> all;
                               for (Craft* c : Craft::GetCraftList())
                                   if (c->GetTeam() == 2 && !c->IsPlanet()) all.push_back(c);
                               for (Craft* c : all) c->ShipDestroyed(0);
                               decided = !all.empty();
                           },
                           60});
        s.steps.push_back({"KaldorsLog", "",
                           [&] {
                               picture = frontend::CaptureScreen();
                               const GameStats* stats = GetGameStats();
                               if (stats)
                                   for (int32_t p : RankPlayers(*stats)) {
                                       const GameStatRecord* r = stats->GetRecord(p);
                                       statRows.push_back({r->playerName, std::to_string(r->kills) + " (",
                                                           std::to_string(r->losses) + " ("});
                                   }
                               for (int j = 1; j <= 8; ++j) {
                                   const std::string name = "player" + std::to_string(j);
                                   StandardComponent* row = frontend::FindFrontEnd(name.c_str());
                                   if (!row || !row->IsVisible()) continue;
                                   const std::string kills = LabelText(row, "Kills");
                                   const std::string losses = LabelText(row, "Losses");
                                   shownRows.push_back({LabelText(row, "PlayerName"),
                                                        kills.substr(0, kills.find('(') + 1),
                                                        losses.substr(0, losses.find('(') + 1)});
                               }
                           },
                           20});
        s.steps.push_back({"KaldorsLog", "MultiplayerMainMenuButton"});
        s.steps.push_back({"MainMenu", "QuitButton", {}, 20});
        frontend::Run(s);
        EXPECT_TRUE(decided);
        EXPECT_TRUE(s.missing.empty()) << s.missing.front();
        EXPECT_TRUE(s.Done()) << "stopped at step " << s.at << " after " << s.frames << " frames";
        EXPECT_EQ(s.loops, (std::vector<std::string>{"Game", "KaldorsLog", "MainMenu"}));
        EXPECT_EQ(g_Program.GetExitCode(), 0);
        // Both players listed, their kills and losses as the statistics hold them.
        ASSERT_EQ(shownRows.size(), 2u);
        ASSERT_EQ(statRows.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(shownRows[i].name, statRows[i].name) << i;
            EXPECT_EQ(shownRows[i].kills, statRows[i].kills) << i;
            EXPECT_EQ(shownRows[i].losses, statRows[i].losses) << i;
        }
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
