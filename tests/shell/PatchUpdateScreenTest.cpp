// The patch screen's display on the starter layout, its matchmaking
// transport's status record moved as the lobby's events move it: what the
// screen shows at each step of an offered update, a failed one, and an
// "Update" without a matchmaking transport.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "net/Transport.h"
#include "net/TransportLocal.h"
#include "net/TransportNetworkGameSpy.h"
#include "program/LoopMode.h"
#include "shell/FrontEndGameManager.h"
#include "shell/PatchUpdateScreen.h"
#include "support/StarterDataFolder.h"
#include "ui/StandardText.h"
#include "ui/UIAnimation.h"
#include "ui/UIEvent.h"

namespace {

// Loading the display makes a matchmaking transport the current session transport. The tests feed
// status events straight into that transport with OnLobbyStatus, run a few frames so that the
// display polls the new record, and then look at the widgets. No lobby server takes part. TearDown
// removes the display before the transport it reads, and destroys the transport so that the next
// test starts with its own.
class PatchUpdateScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        OpenFrontEndGameManager();
        m_display = std::make_unique<PatchUpdateDisplay>();
        m_display->Load();
    }
    void TearDown() override {
        m_display.reset();
        LoopModeAbort();
        LoopModeResetStack();
        DestroyTransport(TRANSPORT_SESSION);
        CloseFrontEndGameManager();
    }
    // Gives null when the current session transport is of another class, as after TransportLocal
    // has been installed.
    TransportNetworkGameSpy* Lobby() {
        return dynamic_cast<TransportNetworkGameSpy*>(Transport::GetSessionTransport());
    }
    // A missing child counts as not shown. Each name the tests check as hidden is also checked as
    // shown somewhere, so a misspelled one would not go unnoticed.
    bool Shown(const char* name) {
        StandardComponent* c = m_display->FindChild(name, nullptr);
        return c && c->IsVisible();
    }
    // A hidden text reads as "", whatever label it still holds, so one comparison covers both the
    // text and its visibility.
    std::string Status() {
        auto* t = dynamic_cast<StandardPureTextCodeLabel*>(m_display->FindChild("UpdateStatus", nullptr));
        return t && t->IsVisible() ? t->GetLabel() : "";
    }
    // The bar shows progress as the time of its animation, with 1000 steps mapped to 0 to 1: 500
    // gives 0.5.
    float Bar() { return m_display->FindChild("LoadBar", nullptr)->GetAnimationPlayer().GetTime(); }
    // An event changes the transport's record alone; the widgets follow when the display is
    // updated, so frames must run before the checks.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) m_display->Update(0.02f);
    }
    void Update() {
        UIEvent e{MessageId("SYSTEM_MESSAGE")};
        e.SetString("Update", "val");
        m_display->HandleEvent(&e);
    }

    StarterDataFolder m_data;
    std::unique_ptr<PatchUpdateDisplay> m_display;
};

TEST_F(PatchUpdateScreenTest, TheStatusValuesOfTheLobbyStates) {
    // State 16 passes its progress through, from 0 upward. The end states give negative codes,
    // which cannot be mistaken for progress, and ignore it: state 6 with 500 is still -2.
    EXPECT_EQ(PatchStatusValue(16, 0), 0);
    EXPECT_EQ(PatchStatusValue(16, 500), 500);
    EXPECT_EQ(PatchStatusValue(6, 500), -2);
    EXPECT_EQ(PatchStatusValue(34, 0), -3);
    EXPECT_EQ(PatchStatusValue(2, 0), -1);
}

TEST_F(PatchUpdateScreenTest, AnOfferedUpdateLoadsWithItsBarAndEndsWithTheStatusHidden) {
    // Fatal on failure, because the lines below use Lobby() without a null check.
    ASSERT_NE(Lobby(), nullptr) << "the screen made the matchmaking transport current";
    Frames(3);
    EXPECT_EQ(Status(), "") << "no offer: nothing shown";
    EXPECT_FALSE(Shown("Download"));
    // State 16 with progress 0 is the offer; the same state with a larger number is a download
    // under way.
    Lobby()->OnLobbyStatus(16, 0);
    Frames(2);
    EXPECT_EQ(Status(), "GUI_GAMESPY_PATCHAVAIL1");
    EXPECT_TRUE(Shown("Download"));
    EXPECT_NEAR(Bar(), 0.0f, 1e-6f);
    // The lobby connection would fetch it; its events bring the progress.
    Update();
    EXPECT_TRUE(g_patchDownloadStarted);
    EXPECT_FALSE(Shown("Download"));
    Lobby()->OnLobbyStatus(16, 500);
    Frames(2);
    EXPECT_EQ(Status(), "GUI_ESC_PATCH_LOAD_TITLE");
    // During the load the plain way back is replaced by the one with a warning. The two must swap
    // together, or the player would have both or neither.
    EXPECT_FALSE(Shown("Previous"));
    EXPECT_TRUE(Shown("PreviousWarn"));
    EXPECT_NEAR(Bar(), 0.5f, 1e-4f) << "500 of 1000";
    Lobby()->OnLobbyStatus(6, 1000);
    Frames(2);
    EXPECT_EQ(Status(), "") << "done: the status text goes";
    EXPECT_TRUE(Shown("Previous"));
    EXPECT_FALSE(Shown("PreviousWarn"));
}

TEST_F(PatchUpdateScreenTest, AFailureAfterTheStartShowsTheFailureOnceAndTheWayBack) {
    Lobby()->OnLobbyStatus(16, 0);
    Frames(2);
    Update();
    // Without a lobby connection the request fails at once: the failure
    // must still be shown and the way back come back.
    Frames(3);
    // The transport's own record is checked too, so the text on screen is known to come from a
    // real failed state.
    EXPECT_EQ(Lobby()->GetStatus().state, TransportNetworkGameSpy::kLobbyFailed);
    EXPECT_EQ(Status(), "GUI_ESC_PATCH_FAIL");
    EXPECT_TRUE(Shown("Previous"));
    EXPECT_FALSE(Shown("PreviousWarn"));
    // A failure during the progress: the failure text once, the way back again.
    m_display = std::make_unique<PatchUpdateDisplay>();
    m_display->Load();
    // Puts the failed record of the first half back to an offer, so the new display starts from
    // the same point as the first.
    Lobby()->OnLobbyStatus(16, 0);
    Frames(2);
    Update();
    // No frame runs between the request and this event, so the display does not see the immediate
    // failure and goes on to the progress.
    Lobby()->OnLobbyStatus(16, 300);  // the lobby's progress came first
    Frames(2);
    EXPECT_EQ(Status(), "GUI_ESC_PATCH_LOAD_TITLE");
    EXPECT_FALSE(Shown("Previous"));
    EXPECT_NEAR(Bar(), 0.3f, 1e-4f);
    Lobby()->OnLobbyStatus(34, 0);
    Frames(1);
    EXPECT_EQ(Status(), "GUI_ESC_PATCH_FAIL");
    EXPECT_TRUE(Shown("Previous"));
    // A second end state after the failure, -1 after -3, must replace the text: the display
    // compares the new value with the last and does not stop at the first end.
    Lobby()->OnLobbyStatus(2, 0);
    Frames(1);
    EXPECT_EQ(Status(), "GUI_ESC_PATCH_NONE") << "each new end is shown";
}

TEST_F(PatchUpdateScreenTest, UpdateWithoutAMatchmakingTransportOnlyHidesDownload) {
    Lobby()->OnLobbyStatus(16, 0);
    Frames(2);
    ASSERT_TRUE(Shown("Download"));
    // The display stays alive while its transport is replaced, so it has to look up the current
    // transport when "Update" arrives and not keep an old pointer.
    DestroyTransport(TRANSPORT_SESSION);
    auto* local = new TransportLocal();
    Transport::SetSessionTransport(local);
    Update();
    EXPECT_FALSE(Shown("Download"));
    // The flag is global and another test sets it, so this also needs a newly made display to
    // start with it cleared.
    EXPECT_FALSE(g_patchDownloadStarted);
    // The request must not install a matchmaking transport of its own in place of the local one.
    EXPECT_EQ(Transport::GetSessionTransport(), local);
}

TEST_F(PatchUpdateScreenTest, PopGoesBackToTheScreenBelow) {
    UIEvent pop{MessageId("SYSTEM_SET_LOOP_CONTEXT")};
    pop.SetString("Pop", "val");
    m_display->HandleEvent(&pop);
    EXPECT_EQ(LoopModeGetNext(), nullptr) << "nothing stacked here: a pop is refused, no new menu is made";
}

}  // namespace
