// The skirmish set-up as a player reaches it: "MissionSetup" on the real
// program's main menu, the connection screen's host panel and its Create,
// the set-up screen with a medium computer in every place but the first
// (drawn against its reference), and Launch: the game loop on the set-up's
// map replaces the whole loop stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FrontEndScript.h"
#include "ProgramProcessFixture.h"
#include "audio/JukeBox.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "program/LoopMode.h"
#include "shell/MultiplayerSetup.h"

namespace {

// Walks from the main menu through the connection and set-up screens into the game, once for each
// window size. The derived fixtures change only the command line's resolution, and their tests
// hand the matching size to the shared road. The road's callbacks copy what they see into locals
// while each screen is up, and the checks follow after the program has closed.
class MultiplayerSetupProgram : public StarterSkirmishWindowFixture {
protected:
    void SkirmishRoad(const char* size);
};

class MultiplayerSetupProgram1024 : public MultiplayerSetupProgram {
protected:
    // The resolution must agree with the size the test passes on, which picks the reference
    // picture.
    const char* CommandLine() const override { return "-nointro -windowed -res 1024 768"; }
};
class MultiplayerSetupProgram800 : public MultiplayerSetupProgram {
protected:
    const char* CommandLine() const override { return "-nointro -windowed -res 800 600"; }
};

TEST_F(MultiplayerSetupProgram1024, MissionSetupLeadsThroughTheSetupScreenToTheGameOnItsMap) {
    SkirmishRoad("1024x768");
}

TEST_F(MultiplayerSetupProgram800, MissionSetupLeadsThroughTheSetupScreenScaledToTheGameOnItsMap) {
    SkirmishRoad("800x600");
}

void MultiplayerSetupProgram::SkirmishRoad(const char* size) {
    GetJukeBox().StopAll();
    refpicture::Picture picture;
    std::vector<int32_t> types;
    std::string setupMap;
    // Neither 0 nor 1, so a step that was not reached cannot pass for an empty stack.
    int stackedInSetup = -1, stackedInGame = -1;
    bool gameOpened = false;
    std::string gameMap;
    frontend::Script s;
    s.windowId = m_windowId;
    s.findWindow = [] { return FocusGameWindow(); };
    s.steps.push_back({"MainMenu", "SkirmishSetupButton"});
    s.steps.push_back({"MultiplayerConnection", "CreateGameButton", {}, 20});
    s.steps.push_back({"MultiplayerSetup", "Launch_PC",
                       [&] {
                           // The callback does its work before Launch is clicked, while the set-up
                           // screen still stands.
                           picture = frontend::CaptureScreen();
                           stackedInSetup = LoopModeGetStackedCount();
                           const Transport* t = Transport::GetSessionTransport();
                           const GameSetup* setup = t ? t->GetGameSetup() : nullptr;
                           // Leaves types and setupMap empty, which the checks below report.
                           if (!setup) return;
                           // Goes by the map's own number of places, not by all slots of the
                           // set-up; the map used here has two.
                           for (int32_t p = 0; p < setup->GetMapPlayerCount(); ++p)
                               types.push_back(setup->GetSlotType(p));
                           setupMap = setup->GetMapFileName();
                       },
                       30});
    s.steps.push_back({"Game", "",
                       [&] {
                           gameOpened = g_Program.IsGameOpen();
                           stackedInGame = LoopModeGetStackedCount();
                           // Asked again rather than kept from the set-up step, so this is the
                           // set-up the running game has.
                           const Transport* t = Transport::GetSessionTransport();
                           const GameSetup* setup = t ? t->GetGameSetup() : nullptr;
                           if (setup) gameMap = setup->GetMapFileName();
                           g_Program.RequestClose();
                       },
                       30});
    frontend::Run(s);
    EXPECT_TRUE(s.Done()) << s.at;
    EXPECT_TRUE(s.missing.empty());
    EXPECT_EQ(s.loops,
              (std::vector<std::string>{"MainMenu", "MultiplayerConnection", "MultiplayerSetup", "Game"}));
    // A person in the first place and a medium computer in the map's other one.
    EXPECT_EQ(types, (std::vector<int32_t>{SetupSlotType::Human, SetupSlotType::ComputerMedium}));
    EXPECT_EQ(setupMap, "kld_mp04_test_map.sol");
    EXPECT_EQ(stackedInSetup, 1) << "the skirmish's screens stand over the menu";
    EXPECT_EQ(stackedInGame, 0) << "the launch replaced the whole stack";
    EXPECT_TRUE(gameOpened);
    // The exact name was checked above, so two empty strings cannot pass as equal here unnoticed.
    EXPECT_EQ(gameMap, setupMap);
    refpicture::ExpectLikeReference(
        picture,
        std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/multiplayer_setup_" + size + ".tga");
}

}  // namespace
