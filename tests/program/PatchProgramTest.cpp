// The patch screen as a player opens it from the real program's main menu
// with SDL mouse events: with no lobby server to offer an update nothing is
// shown, and its way back returns to the menu it was pushed over (no menu
// is left stacked below).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FrontEndScript.h"
#include "ProgramProcessFixture.h"
#include "audio/JukeBox.h"
#include "net/Transport.h"
#include "net/TransportNetworkGameSpy.h"
#include "program/LoopMode.h"
#include "ui/UIAnimation.h"

namespace {

class PatchProgram : public StarterSkirmishWindowFixture {
protected:
    const char* CommandLine() const override { return "-nointro -windowed -res 800 600"; }
};

bool Shown(const char* name) {
    StandardComponent* c = frontend::FindFrontEnd(name);
    return c && c->IsVisible();
}

TEST_F(PatchProgram, WithoutAnOfferNothingIsShownAndPreviousPopsBackToTheMenu) {
    GetJukeBox().StopAll();
    bool matchmaking = false, statusShown = true, downloadShown = true, previousShown = false;
    int stackedOnPatch = -1, stackedAfter = -1;
    float bar = -1.0f;
    frontend::Script s;
    s.windowId = m_windowId;
    s.steps.push_back({"MainMenu", "PatchButton"});
    s.steps.push_back({"PatchUpdate", "Previous",
                       [&] {
                           matchmaking =
                               dynamic_cast<TransportNetworkGameSpy*>(Transport::GetSessionTransport());
                           statusShown = Shown("UpdateStatus");
                           downloadShown = Shown("Download");
                           previousShown = Shown("Previous");
                           stackedOnPatch = LoopModeGetStackedCount();
                           if (StandardComponent* b = frontend::FindFrontEnd("LoadBar"))
                               bar = b->GetAnimationPlayer().GetTime();
                       },
                       40});
    s.steps.push_back({"MainMenu", "QuitButton", [&] { stackedAfter = LoopModeGetStackedCount(); }});
    frontend::Run(s);
    EXPECT_TRUE(s.Done());
    EXPECT_TRUE(s.missing.empty());
    EXPECT_EQ(s.loops, (std::vector<std::string>{"MainMenu", "PatchUpdate", "MainMenu"}));
    EXPECT_TRUE(matchmaking) << "the screen made the matchmaking transport current";
    EXPECT_FALSE(statusShown);
    EXPECT_FALSE(downloadShown);
    EXPECT_TRUE(previousShown);
    EXPECT_NEAR(bar, 0.0f, 1e-6f) << "no load bar progress";
    EXPECT_EQ(stackedOnPatch, 1) << "pushed over the menu";
    EXPECT_EQ(stackedAfter, 0) << "popped back to it, not a second menu above it";
}

}  // namespace
