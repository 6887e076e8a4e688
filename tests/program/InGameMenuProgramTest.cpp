// The in-game menu, the throttle keys and the scoreboard key in the running
// program on the starter skirmish, through SDL events as a player sends
// them: the pointer is hidden over open space and shows over the menu; a
// pitch key flies the focus craft and Control with Period and Comma step
// its speed through the impulse orders; F7 hides the scoreboard; F10 opens
// the menu and pauses the game, "Objectives" opens the objectives, "Resume"
// closes the menu and the game goes on, and "Exit" ends the program.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <vector>

#include "ProgramProcessFixture.h"
#include "StillComputer.h"
#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "command/UIMode.h"
#include "net/NetOrderTypes.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "platform/PlatTime.h"
#include "program/Program.h"
#include "services/UserProfile.h"
#include "support/RoundOrders.h"
#include "support/SdlEvents.h"
#include "tactical/AI.h"
#include "ui/CursorInterface.h"
#include "ui/StandardContainer.h"
#include "ui/UIEvent.h"
#include "ui/UIFramework.h"

namespace {

// The script's progress and its results, shared by the two step hooks and the checks in RunScript.
// The flags RunScript expects to be true start false, so a phase that is never reached fails its
// check.
struct MenuScript {
    uint32_t window = 0;
    // updates counts the InterfaceUpdate steps of the whole run; phaseStart holds its value when
    // the current phase began, so their difference is the phase's own clock.
    int updates = 0, phase = 0, phaseStart = 0;
    bool gaveUp = false;
    // What the script saw.
    bool hiddenOverSpace = false, shownOverMenu = false;
    bool flying = false;
    // Speed modifiers in the order they were read: Period's order first, then Comma's.
    std::vector<float> speeds;
    // Set only from update 30 to update 60 of phase 1, so impulse orders from other moments are
    // not counted.
    bool watchSpeeds = false;
    bool scoreboardBefore = false, scoreboardAfter = true;
    bool menuOpened = false, paused = false, objectivesOpened = false, menuClosedByObjectives = false;
    bool resumed = false, unpausedAfterResume = false;
    bool exitClicked = false;
};
// How the hooks reach the script. It is non-null only while RunScript is running the program, and
// both hooks return at once when it is null.
MenuScript* s_menu = nullptr;

// Searches by component name from the main overview's root mode. The result is null without an
// overview, a root mode or a child of that name, so callers test it before use.
StandardComponent* Find(const char* name) {
    OverViewImp* screen = GetMainOverview();
    UIMode* root = screen ? screen->GetRootMode() : nullptr;
    return root ? root->FindChild(name, nullptr) : nullptr;
}

// Without a world transport this answers false, the same as a game that is running.
bool Paused() {
    const Transport* t = Transport::GetWorldTransport();
    return t && t->IsPaused();
}

// A move onto the component's centre, a press and a release, from since.
void ClickOn(MenuScript& s, int since, int at, const char* name) {
    StandardComponent* c = Find(name);
    if (!c) return;
    // The rectangle is read anew on each call and turned into viewport coordinates, so no position
    // is tied to a window size. A rectangle at x 100 with width 50 is clicked at x 125.
    const Rect2f r = ToViewportRect(c->GetScreenRect());
    const int x = int(r.x + r.width * 0.5f), y = int(r.y + r.height * 0.5f);
    if (since == at) PushMotion(s.window, x, y);
    if (since == at + 3) PushMouseButton(s.window, SDL_BUTTON_LEFT, true, x, y);
    if (since == at + 6) PushMouseButton(s.window, SDL_BUTTON_LEFT, false, x, y);
}

// Call on each update of the phase: the press goes out when since equals at, the release three
// updates later. The equality tests send each event once, because since grows by one per update.
void Tap(MenuScript& s, int since, int at, SDL_Scancode code, SDL_Keycode sym, uint16_t mod = 0) {
    if (since == at) PushKey(s.window, code, sym, true, mod);
    if (since == at + 3) PushKey(s.window, code, sym, false, mod);
}

// Collects impulse speed orders from the current round. The hook is called with a step's name, and
// only CameraModeAdvance is used, so an order is not read again at the other steps of the same
// pass.
void ReadSpeeds(const char* step, void*) {
    if (std::strcmp(step, "CameraModeAdvance") != 0 || !s_menu || !s_menu->watchSpeeds) return;
    const RoundBuffer* round = RoundBuffer::GetCurrent();
    if (!round) return;
    const RoundOrders orders = ReadRoundOrders(*round);
    for (const auto* o :
         RoundOrdersOf<NetOrderSetImpulseSpeedModifier>(NETORDER_SETIMPULSESPEEDMODIFIER, orders))
        s_menu->speeds.push_back(o->m_modifier);
}

// Plays the script as a small state machine, one tick per InterfaceUpdate. A phase pushes its
// events at fixed ticks, reads the outcome some ticks later and then hands over to the next phase.
void DriveMenu(const char* step, double, void*) {
    if (std::strcmp(step, "InterfaceUpdate") != 0 || !s_menu) return;
    MenuScript& s = *s_menu;
    // The first tick of a phase is 1: if next() runs at update 60, the following call has updates
    // 61 and since 1.
    const int since = ++s.updates - s.phaseStart;
    // Takes effect on the next update, since the switch below has already chosen its case and
    // since is fixed for this call.
    const auto next = [&s] {
        ++s.phase;
        s.phaseStart = s.updates;
    };
    // Done once, well before the first event goes out at update 40.
    if (s.updates == 1 && GetGlobalAI()) HoldComputerStill(*GetGlobalAI(), 2);
    // A stuck script must not hang the test. The full script needs about 302 updates (60 + 60 + 15
    // + 70 + 60 + 37), so 4000 leaves ample room; closing the program lets RunScript go on and
    // report gaveUp.
    if (s.updates > 4000) {
        s.gaveUp = true;
        g_Program.RequestClose();
        return;
    }
    switch (s.phase) {
        case 0:
            // The cursor over open space in the battle's middle.
            if (since == 40) PushMotion(s.window, 512, 300);
            if (since == 60) {
                if (g_pUserProfile) g_pUserProfile->SetEditorMode(false);
                s.hiddenOverSpace = GetCursorInterface().IsCursorHidden();
                next();
            }
            break;
        case 1:
            // A pitch key flies the focus craft; with Control, Period and
            // Comma step its speed.
            if (since == 2) PushKey(s.window, SDL_SCANCODE_KP_8, SDLK_KP_8, true);
            if (since == 8) PushKey(s.window, SDL_SCANCODE_KP_8, SDLK_KP_8, false);
            // The mode is checked 22 updates after the pitch key went up, so flight has to last
            // beyond the key press. Watching begins before Control goes down, so neither order is
            // missed.
            if (since == 30) {
                UIMode* direct = FindUIMode("DirectControlMode");
                s.flying = direct && direct->IsActive();
                s.watchSpeeds = true;
                PushKey(s.window, SDL_SCANCODE_LCTRL, SDLK_LCTRL, true, KMOD_LCTRL);
            }
            // Control is held from 30 to 54, around both taps: Period at 34 and 37, Comma at 44
            // and 47. Each key event carries the modifier as well.
            Tap(s, since, 34, SDL_SCANCODE_PERIOD, SDLK_PERIOD, KMOD_LCTRL);
            Tap(s, since, 44, SDL_SCANCODE_COMMA, SDLK_COMMA, KMOD_LCTRL);
            if (since == 54) PushKey(s.window, SDL_SCANCODE_LCTRL, SDLK_LCTRL, false, 0);
            // Thirteen updates after Comma's release leave time for its order to appear in a
            // round. The scoreboard is read here because phase 2 sends F7.
            if (since == 60) {
                s.watchSpeeds = false;
                if (StandardComponent* board = Find("HudScoreboard")) s.scoreboardBefore = board->IsVisible();
                next();
            }
            break;
        case 2:
            Tap(s, since, 2, SDL_SCANCODE_F7, SDLK_F7);
            if (since == 15) {
                if (StandardComponent* board = Find("HudScoreboard")) s.scoreboardAfter = board->IsVisible();
                next();
            }
            break;
        case 3:
            Tap(s, since, 2, SDL_SCANCODE_F10, SDLK_F10);
            // Menu, pause and pointer are read together while the menu is still open, before the
            // click that starts at 45 closes it.
            if (since == 40) {
                UIMode* menu = FindUIMode("InGameMenu");
                const StandardComponent* panel = Find("InGameMenuPanel");
                s.menuOpened = menu && menu->IsActive() && panel && panel->IsVisible();
                s.paused = Paused();
                s.shownOverMenu = !GetCursorInterface().IsCursorHidden();
            }
            // Moves at 45, presses at 48 and releases at 51; the outcome is read at 70.
            ClickOn(s, since, 45, "Objectives");
            if (since == 70) {
                UIMode* objectives = FindUIMode("ObjectivesMode");
                UIMode* menu = FindUIMode("InGameMenu");
                s.objectivesOpened = objectives && objectives->IsActive();
                s.menuClosedByObjectives = menu && !menu->IsActive();
                // Switches the objectives off again, after both results are stored, so that the
                // next phase's F10 does not start with them open.
                if (UIMode* o = FindUIMode("ObjectivesMode")) {
                    UIEvent off(GetMessageId("MODE_SET_ACTIVE"), "false");
                    o->HandleEvent(&off);
                }
                next();
            }
            break;
        case 4:
            Tap(s, since, 2, SDL_SCANCODE_F10, SDLK_F10);
            // The lookup goes by component name, not by label: "Previous" is the button the checks
            // call "Resume".
            ClickOn(s, since, 30, "Previous");
            if (since == 60) {
                UIMode* menu = FindUIMode("InGameMenu");
                s.resumed = menu && !menu->IsActive();
                s.unpausedAfterResume = !Paused();
                next();
            }
            break;
        case 5:
            Tap(s, since, 2, SDL_SCANCODE_F10, SDLK_F10);
            ClickOn(s, since, 30, "Exit");
            // One update after the release at 36. There is no next() here: the phase lasts until
            // the program closes or the update limit is reached.
            if (since == 37) s.exitClicked = true;
            break;
        default:
            break;
    }
    // A short pause per update, so that the fixed tick counts also span some real time.
    plat::Sleep(1);
}

class InGameMenuProgram : public StarterSkirmishWindowFixture {
protected:
    void RunScript() {
        MenuScript script;
        script.window = m_windowId;
        // The script lives on this stack frame, so the pointer is set just before the run and
        // cleared straight after it; a hook called later finds null instead of a dead object.
        s_menu = &script;
        RunWithStepHooks(&DriveMenu, &ReadSpeeds);
        s_menu = nullptr;
        EXPECT_FALSE(script.gaveUp) << "the program did not close by itself";
        EXPECT_TRUE(script.hiddenOverSpace) << "the pointer over open space in play";
        EXPECT_TRUE(script.flying) << "the pitch key flew the focus craft";
        // An ASSERT, because the next check indexes both entries; on a wrong count the remaining
        // checks are skipped.
        ASSERT_EQ(script.speeds.size(), 2u) << "one impulse order a press";
        EXPECT_GT(script.speeds[0], script.speeds[1]) << "up, then down";
        EXPECT_NE(script.scoreboardBefore, script.scoreboardAfter) << "F7 toggles the scoreboard";
        EXPECT_TRUE(script.menuOpened) << "F10 opens the menu";
        EXPECT_TRUE(script.paused) << "a local game pauses under the menu";
        EXPECT_TRUE(script.shownOverMenu) << "the pointer shows over the menu";
        EXPECT_TRUE(script.objectivesOpened);
        EXPECT_TRUE(script.menuClosedByObjectives);
        EXPECT_TRUE(script.resumed) << "\"Resume\" closes the menu";
        EXPECT_TRUE(script.unpausedAfterResume);
        EXPECT_TRUE(script.exitClicked) << "the program left on \"Exit\"";
    }
};

TEST_F(InGameMenuProgram, TheMenuPausesOpensObjectivesResumesAndExitsAndTheThrottleKeysStepTheSpeed) {
    RunScript();
}

// Only the command line differs. The script carries over because clicks follow the components'
// current rectangles and the fixed point 512, 300 also lies inside 800 by 600.
class InGameMenuProgram800x600 : public InGameMenuProgram {
protected:
    const char* CommandLine() const override {
        return "-nointro sol/kld_mp04_test_map.ias -windowed -res 800 600";
    }
};

TEST_F(InGameMenuProgram800x600, TheSameInASmallerWindow) { RunScript(); }

}  // namespace
