// The comms panel and the player statistics panel in the starter skirmish
// through the real input road, with a user.map binding the developer's
// "INVALID" to F1: "toggle_comms" opens the comms panel (the computer's
// chat toggle disabled, so "commMessageAll" leaves it off) and its Okay
// closes it; "toggle_interface" hides and shows the game panels at once;
// after the interface switch "HideUI" slides the whole group out and in
// again, and "toggle_ship_purchase" opens then closes the purchase
// display. Both panels are compared with their reference pictures.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "InterfacePixels.h"
#include "PresentedFrame.h"
#include "ProgramProcessFixture.h"
#include "command/OverView.h"
#include "command/ShipsList.h"
#include "hud/CinematicView.h"
#include "hud/CommDisplay.h"
#include "hud/ControlDisplay.h"
#include "hud/MapRadar.h"
#include "hud/PlayerStatsPanel.h"
#include "hud/PurchaseDisplay.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "net/TransportLocal.h"
#include "platform/PlatTime.h"
#include "program/Program.h"
#include "rules/RtsConfig.h"
#include "services/UserProfile.h"
#include "support/ReferencePicture.h"
#include "support/SdlEvents.h"
#include "tactical/AI.h"
#include "ui/StandardButton.h"
#include "ui/UIFramework.h"
#include "world/GameCamera.h"
#include "world/RenderFrame.h"

namespace {

// Plays a starter skirmish from a frame-counted script and judges it afterwards. While
// g_Program.Run loops, the step hook reaches Drive, a state machine that feeds SDL input and
// stores what it sees in a Script; the frame hook takes the pictures Drive asks for. The hooks
// take no argument for the script, so they find it through s_script, which has to be set before
// they are installed. Check runs after the loop and turns the stored results into expectations, so
// a step that was never reached shows up as a default value.
struct Script {
    uint32_t window = 0;
    int width = 0, height = 0;
    int frames = 0;
    int phase = 0, phaseStart = 0;
    bool opened = false, closed = false;
    int computerRows = 0, computerToggleOn = 0, localToggleOn = 0;
    bool computerOffAfterAll = false;
    bool panelsHidden = false, panelsShownAgain = false;
    // Starts at -1, which is neither of the values Check expects (1 while hidden, 0 when shown
    // again), so a phase that never ran cannot pass as "shown".
    int32_t hiddenFlag = -1, shownFlag = -1;
    bool switched = false, slidOut = false, slidIn = false, statsMirroredHidden = false;
    bool purchaseOpened = false, purchaseClosed = false;
    // Unlike phaseStart, this is a count within phase 6, not a total of frames; 0 means the
    // mirrored state has not been seen yet.
    int phaseStart2 = 0;
    // A request from Drive to Picture: 0 for none, 1 for the comms panel, 2 for the statistics
    // panel.
    int pictureWanted = 0;
    refpicture::Picture comms, stats;
    bool done = false;
};
Script* s_script = nullptr;

// Drive calls this on successive frames of a phase, not once: since is the phase's running count
// and at the count on which the click begins. The rectangle is in interface units, hence the
// window size passed along.
void Click(const Rect2f& r, int since, int at) {
    PushInterfaceClick(s_script->window, s_script->width, s_script->height, r, since, at);
}
void Key(SDL_Scancode code, SDL_Keycode sym, int since, int at) {
    PushKeyTap(s_script->window, code, sym, since, at);
}

// The next Drive call raises frames first, so a phase begins with since at 1, not 0.
void Next(Script& s) {
    ++s.phase;
    s.phaseStart = s.frames;
}

// Tells whether the sliding group has come to rest, all in or all out. Entry 0 is not looked at,
// and a group with nothing beyond it gives false, so an empty group never counts as having slid.
bool AllSlid(bool in) {
    StandardContainer* panels[8];
    const int32_t n = CollectSlidingGroup(panels, 8);
    for (int32_t i = 1; i < n; ++i)
        if (in ? !panels[i]->PanelQuery3() : !panels[i]->PanelQuery0()) return false;
    return n > 1;
}

// One pass of the script. Phases 0 to 8 run in order, and a phase moves on when its condition
// holds; one that waits too long jumps to 99, the common end. Results are stored and not asserted
// here, because the loop still has to be closed properly.
void Drive() {
    Script& s = *s_script;
    const int since = ++s.frames - s.phaseStart;
    // Overall limit for waits without one of their own, such as phase 0 waiting for the overview.
    // It is set ahead of the switch, so no phase acts on that pass.
    if (s.frames > 4000) s.phase = 99;
    CommDisplay& comms = GetCommDisplay();
    PlayerStatsPanel& stats = GetPlayerStatsPanel();
    switch (s.phase) {
        case 0:
            if (s.frames == 1 && GetGlobalAI()) GetGlobalAI()->DisableTeamAI(2);
            // Later phases use GetMainOverview() without a null check, so the script may not go on
            // until it exists.
            if (s.frames < 40 || !GetMainOverview()) break;
            g_pUserProfile->SetEditorMode(false);
            Next(s);
            break;
        case 1:
            // "toggle_comms" opens the panel.
            Key(SDL_SCANCODE_DELETE, SDLK_DELETE, since, 3);
            // The tap starts at count 3; the wait beyond 8 gives it time to be handled. Next
            // follows in the same pass, so the rows are counted once, which the exact count
            // expected of localToggleOn depends on.
            if (since > 8 && comms.IsOpen()) {
                s.opened = true;
                const GameSetup* setup = Transport::GetWorldTransport()->GetGameSetup();
                for (int32_t i = 0; i < comms.GetRowCount(); ++i) {
                    // The same index serves as row of the panel and slot of the setup; slot types
                    // 3 to 6 are taken as the computer.
                    const int32_t type = setup->GetSlotType(i);
                    if (type >= 3 && type <= 6) {
                        ++s.computerRows;
                        if (comms.GetRow(i)->GetChatToggle()->GetButtonState() != 0) ++s.computerToggleOn;
                    }
                    if (i == setup->GetLocalSlot() && comms.GetRow(i)->GetChatToggle()->IsOn())
                        ++s.localToggleOn;
                }
                Next(s);
            }
            if (since > 200) s.phase = 99;
            break;
        case 2:
            // The picture is requested well ahead of the click at 8, so it shows the toggles as
            // the panel opened.
            if (since == 2) s.pictureWanted = 1;
            if (since < 8) break;
            Click(comms.GetButton("commMessageAll")->GetScreenRect(), since, 8);
            if (since == 30) {
                const GameSetup* setup = Transport::GetWorldTransport()->GetGameSetup();
                // Starts true and can only be cleared, so with no computer row it would stay true;
                // the check on computerRows rules that out.
                s.computerOffAfterAll = true;
                for (int32_t i = 0; i < comms.GetRowCount(); ++i) {
                    const int32_t type = setup->GetSlotType(i);
                    if (type >= 3 && type <= 6 && comms.IsChatRecipient(i)) s.computerOffAfterAll = false;
                }
                Next(s);
            }
            break;
        case 3:
            Click(comms.GetButton("commOkay")->GetScreenRect(), since, 2);
            if (since > 10 && !comms.IsOpen()) {
                s.closed = true;
                Next(s);
            }
            if (since > 200) s.phase = 99;
            break;
        case 4:
            // "toggle_interface": hidden, then shown again.
            Key(SDL_SCANCODE_BACKSLASH, SDLK_BACKSLASH, since, 3);
            // Read between the two taps: hidden at 12 after the tap at 3, shown at 24 after the
            // tap at 15. Moving a reading past the next tap would see the opposite state.
            if (since == 12) {
                s.panelsHidden = !GetControlDisplay().IsVisible() && !GetMapRadar().IsVisible() &&
                                 !GetShipsList().IsVisible();
                s.hiddenFlag = g_pUserProfile->m_gamePanelsHidden;
            }
            Key(SDL_SCANCODE_BACKSLASH, SDLK_BACKSLASH, since, 15);
            if (since == 24) {
                s.panelsShownAgain = GetControlDisplay().IsVisible() && GetMapRadar().IsVisible() &&
                                     GetShipsList().IsVisible();
                s.shownFlag = g_pUserProfile->m_gamePanelsHidden;
                Next(s);
            }
            break;
        case 5:
            // The switch brings the panels back; the control panel and the
            // radar slide out as they load.
            Key(SDL_SCANCODE_F1, SDLK_F1, since, 3);
            // The cinematic view loads shown: its hide button slides it out
            // with the others.
            if (since == 8 && GetCinematicView().IsShown()) GetCinematicView().PressHideButton();
            // The count must pass 8 so that the cinematic view's hide button has been dealt with
            // before the group is judged.
            if (since > 8 && stats.IsRegistered() && AllSlid(false)) {
                s.switched = !GetMainOverview()->IsOwnChildrenMode();
                Next(s);
            }
            if (since > 300) s.phase = 99;
            break;
        case 6:
            // All out: the statistics panel mirrors them; its press slides
            // the whole group in.
            // The mirror is drawn: wait for it.
            if (s.phaseStart2 == 0 && stats.IsHidden()) {
                s.statsMirroredHidden = stats.GetHideUIButton()->GetState();
                // since is at least 1 here, so 0 stays free to mean "not seen". If the mirror
                // appears at 20, the click begins at 22 and the slide is accepted from 33 on.
                s.phaseStart2 = since;
            }
            if (s.phaseStart2 == 0) {
                if (since > 100) s.phase = 99;
                break;
            }
            Click(stats.GetHideUIButton()->GetScreenRect(), since - s.phaseStart2, 2);
            if (since - s.phaseStart2 > 12 && AllSlid(true) && stats.IsShown()) {
                s.slidIn = true;
                Next(s);
            }
            if (since > 400) s.phase = 99;
            break;
        case 7:
            // The mouse leaves the panel for its picture.
            if (since == 1)
                PushMotion(s.window, InterfaceToPixelX(500, s.width), InterfaceToPixelY(300, s.height));
            // Taken while the group is still in; the click at 8 then sends it out.
            if (since == 4) s.pictureWanted = 2;
            Click(stats.GetHideUIButton()->GetScreenRect(), since, 8);
            if (since > 14 && AllSlid(false) && stats.IsHidden()) {
                s.slidOut = true;
                Next(s);
            }
            if (since > 400) s.phase = 99;
            break;
        case 8:
            // "toggle_ship_purchase" opens the display, and again closes it.
            Key(SDL_SCANCODE_INSERT, SDLK_INSERT, since, 3);
            if (since == 12) s.purchaseOpened = GetOpenPurchaseDisplay() != nullptr && stats.IsPurchaseOpen();
            Key(SDL_SCANCODE_INSERT, SDLK_INSERT, since, 15);
            if (since == 24) {
                s.purchaseClosed = GetOpenPurchaseDisplay() == nullptr && !stats.IsPurchaseOpen();
                // A full run ends in 99 just as a timeout does; only the stored flags tell them
                // apart.
                s.phase = 99;
            }
            break;
        default:
            break;
    }
    // Drive may be called again before the loop ends, and done keeps the close request to one.
    if (s.phase == 99 && !s.done) {
        s.done = true;
        g_Program.RequestClose();
    }
    plat::Sleep(2);
}

void Step(const char* step, void*) {
    // The hook is told the name of the step; acting on a single name keeps frames from being
    // raised by the others.
    if (std::strcmp(step, "CameraModeAdvance") != 0 || !s_script) return;
    Drive();
}

void Picture() {
    Script& s = *s_script;
    if (!s.pictureWanted) return;
    const int which = s.pictureWanted;
    // Cleared before the capture, so one request gives one picture.
    s.pictureWanted = 0;
    (which == 1 ? s.comms : s.stats) = CaptureSettledWorldFrame(s.width, s.height, 3);
}

class CommsSkirmish : public StarterProgramFixture {
protected:
    // Writes a user.map holding the whole of input.map plus the F1 binding, so the usual keys the
    // script taps stay bound. A missing input.map reads as empty text and fails the assertion.
    void BeforeOpen() override {
        StarterProgramFixture::BeforeOpen();
        std::ifstream in("input.map", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(text.empty());
        std::filesystem::create_directories(m_config / "palisade");
        std::ofstream(m_config / "palisade" / "user.map", std::ios::binary)
            << text << "\nINVALID {\n\t+ keyboard F1\n}\n";
    }
    void Run(Script& script) {
        script.window = FocusGameWindow();
        // Leaves Run before any global setting is changed. The test body still goes on to Check,
        // which stops at its first assertion.
        ASSERT_NE(script.window, 0u);
        s_script = &script;
        const bool pacing = TransportLocal::IsFramePacing();
        const int32_t fixedMs = TransportLocal::GetFixedFrameMs();
        // Pacing off and a fixed 33 ms frame tie the script's frame counts to game time instead of
        // the machine's speed; both settings are put back after the run.
        TransportLocal::SetFramePacing(false);
        TransportLocal::SetFixedFrameMs(33);
        Program::SetStepHook(&Step, nullptr);
        g_Program.SetFrameHook(&Picture);
        g_Program.Run();
        // The hooks come off before s_script is cleared, since Picture uses it without a null
        // check.
        g_Program.SetFrameHook(nullptr);
        Program::SetStepHook(nullptr, nullptr);
        TransportLocal::SetFramePacing(pacing);
        TransportLocal::SetFixedFrameMs(fixedMs);
        s_script = nullptr;
    }
    void Check(Script& s, const char* suffix) {
        s_script = &s;
        ASSERT_TRUE(s.opened) << "\"toggle_comms\" opened the comms panel";
        EXPECT_GT(s.computerRows, 0) << "the skirmish has a computer row";
        EXPECT_EQ(s.computerToggleOn, 0) << "a computer's chat toggle is disabled";
        EXPECT_EQ(s.localToggleOn, 1) << "the local row's toggle starts on";
        EXPECT_TRUE(s.computerOffAfterAll) << "\"commMessageAll\" leaves the computer off";
        EXPECT_TRUE(s.closed) << "Okay closed the panel";
        EXPECT_TRUE(s.panelsHidden) << "\"toggle_interface\" hid the panels";
        EXPECT_EQ(s.hiddenFlag, 1);
        EXPECT_TRUE(s.panelsShownAgain) << "and showed them again";
        EXPECT_EQ(s.shownFlag, 0);
        EXPECT_TRUE(s.switched) << "the switch registered the statistics panel";
        EXPECT_TRUE(s.statsMirroredHidden) << "the statistics panel mirrors the group hidden";
        EXPECT_TRUE(s.slidIn) << "\"HideUI\" slid the group in";
        EXPECT_TRUE(s.slidOut) << "and out again";
        EXPECT_TRUE(s.purchaseOpened) << "\"toggle_ship_purchase\" opened the purchase display";
        EXPECT_TRUE(s.purchaseClosed) << "and closed it";
        const std::string dir = std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/";
        // Compared before cropping, so a picture that was never taken or has another size stops
        // here.
        ASSERT_EQ(s.comms.width, s.width);
        refpicture::ExpectLikeReference(CropInterfaceRect(s.comms, Rect2f(212, 120, 600, 440)),
                                        dir + "comms_panel_" + suffix + ".tga");
        ASSERT_EQ(s.stats.width, s.width);
        // The rectangle is in interface units for both window sizes, 784 + 240 reaching 1024; only
        // the suffix selects another reference.
        refpicture::ExpectLikeReference(CropInterfaceRect(s.stats, Rect2f(784, 0, 240, 36)),
                                        dir + "player_stats_" + suffix + ".tga");
        s_script = nullptr;
    }
};

class CommsSkirmish1024 : public CommsSkirmish {
protected:
    const char* CommandLine() const override {
        return "-nointro -windowed -res 1024 768 sol/kld_mp04_test_map.ias";
    }
};

class CommsSkirmish800 : public CommsSkirmish {
protected:
    const char* CommandLine() const override {
        return "-nointro -windowed -res 800 600 sol/kld_mp04_test_map.ias";
    }
};

TEST_F(CommsSkirmish1024, CommsKeyOpensThePanelOkayClosesItAndHideUISlidesTheGroup) {
    Script script;
    // Must repeat the -res of the fixture's command line: clicks are placed and pictures checked
    // by these numbers.
    script.width = 1024, script.height = 768;
    Run(script);
    Check(script, "1024");
}

TEST_F(CommsSkirmish800, AtEightHundredBySixHundredThePanelsScaleAndWorkAlike) {
    Script script;
    script.width = 800, script.height = 600;
    Run(script);
    Check(script, "800");
}

}  // namespace
