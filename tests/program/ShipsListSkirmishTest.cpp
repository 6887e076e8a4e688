// The ships list in the starter skirmish through the real input road, with a
// user.map binding the developer's "INVALID" to Insert: the interface
// switch brings the list back into the display lists (it slides out), a
// click on its hide button slides it in; it shows the player's ships, and
// the mouse resting on an icon makes that ship the cursor pass's object,
// the hover of the selection display and the subject of its tooltip.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "FixedFrames.h"
#include "InterfacePixels.h"
#include "EconomyCrafts.h"
#include "PresentedFrame.h"
#include "ProgramProcessFixture.h"
#include "command/OverView.h"
#include "command/ShipsList.h"
#include "hud/SelectionDisplay.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "net/TransportLocal.h"
#include "object/Craft.h"
#include "object/EntityPointerManager.h"
#include "platform/PlatGfx.h"
#include "platform/PlatTime.h"
#include "program/Program.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "services/UserProfile.h"
#include "support/ReferencePicture.h"
#include "support/SdlEvents.h"
#include "tactical/AI.h"
#include "ui/CursorInterface.h"
#include "ui/CursorObject.h"
#include "ui/StandardButton.h"
#include "ui/UIFramework.h"
#include "world/GameCamera.h"
#include "world/RenderFrame.h"

namespace {

// The driver of the ships list check: a script run inside the live program, one step per frame,
// passing through phases 0 to 4 and ending at 99. The step hook drives the input and writes what
// it sees into this struct, the frame hook takes the picture, and the fixture judges the results
// only after the program has closed. Both hooks reach the struct through s_script, so it must be
// set before they are installed. The defaults are the failing answers, so a script that stops
// early fails its checks instead of passing by accident.
struct Script {
    uint32_t window = 0;
    int width = 0, height = 0;
    int frames = 0;
    int phase = 0, phaseStart = 0;
    int32_t team = -1;
    bool listBack = false;
    bool listIn = false;
    int listed = 0;
    EntityHandle iconObject = 0;
    bool listHeld = false;
    EntityHandle cursorObject = 0, passObject = 0, hoverObject = 0;
    std::string tooltip;
    // Opposite defaults on purpose: if the icon's object is no longer live, neither is written,
    // and both marker checks fail.
    bool markerLit = false, markerDark = true;
    bool takePicture = false;
    refpicture::Picture picture;
    bool done = false;
};
Script* s_script = nullptr;

// The script's width and height must match the resolution on the command line, or the mouse lands
// beside its target.
int Px(float x) { return InterfaceToPixelX(x, s_script->width); }
int Py(float y) { return InterfaceToPixelY(y, s_script->height); }

void Click(float x, float y, int since, int at) {
    const Script& s = *s_script;
    PushInterfaceClick(s.window, s.width, s.height, SDL_BUTTON_LEFT, x, y, since, at);
}

// Restarts the phase's own count. A phase entered at frame 40 sees since == 1 at frame 41, so its
// step for since == 3 runs at frame 43.
void Next(Script& s) {
    ++s.phase;
    s.phaseStart = s.frames;
}

// Called once per frame. Each phase waits for its condition, or gives up by setting 99; the tail
// of the function then closes the program, once.
void Drive() {
    Script& s = *s_script;
    const int since = ++s.frames - s.phaseStart;
    // The cap on the whole run. It acts before the switch, so a phase without a time limit of its
    // own, such as 0 while the overview is missing, still ends.
    if (s.frames > 3000) s.phase = 99;
    OverViewImp* screen = GetMainOverview();
    ShipsList& list = GetShipsList();
    switch (s.phase) {
        case 0: {
            if (s.frames == 2 && GetGlobalAI()) GetGlobalAI()->DisableTeamAI(2);
            if (s.frames < 40 || !screen) break;
            // The first living, visible ship that is neither a planet, a station nor an economy
            // craft, and whose team is not 0, decides which team the player takes over.
            for (Craft* c : Craft::GetCraftList()) {
                if (c->IsDying() || c->IsPlanet() || c->IsStation() || IsEconomyCraft(*c) ||
                    c->GetClass().m_hidden || c->GetTeam() == 0)
                    continue;
                s.team = c->GetTeam();
                break;
            }
            // No such ship: the team stays -1, which the fixture reports as "no fleet".
            if (s.team < 0) {
                s.phase = 99;
                break;
            }
            Transport* world = Transport::GetWorldTransport();
            world->GetGameSetup()->GetDetails().m_slots[world->GetGameSetup()->GetLocalSlot()].m_team =
                s.team;
            g_pUserProfile->SetEditorMode(false);
            Next(s);
            break;
        }
        case 1:
            // In play the list is out of the display lists; the switch
            // brings it back, sliding out.
            if (since == 3) PushKey(s.window, SDL_SCANCODE_INSERT, SDLK_INSERT, true);
            if (since == 6) PushKey(s.window, SDL_SCANCODE_INSERT, SDLK_INSERT, false);
            // Registered and still hidden is the state wanted here: back in the display lists, but
            // slid out, so that the hide button has something to do.
            if (since > 6 && list.IsRegistered() && list.IsHidden()) {
                s.listBack = !screen->IsOwnChildrenMode();
                Next(s);
            }
            if (since > 200) s.phase = 99;
            break;
        case 2: {
            // The rectangle is read anew each frame, as the button's place may change while the
            // list slides.
            const Rect2f b = list.GetHideButton()->GetScreenRect();
            Click(b.x + b.width / 2, b.y + b.height / 2, since, 2);
            if (since > 10 && list.IsShown()) {
                s.listIn = true;
                Next(s);
            }
            if (since > 300) s.phase = 99;
            break;
        }
        case 3: {
            // The mouse rests on the first icon.
            const CraftStatus* first = list.GetSlot(0);
            const Rect2f r = first->GetScreenRect();
            if (since == 2) PushMotion(s.window, Px(r.x + r.width / 2), Py(r.y + r.height / 2));
            // The mouse is left alone until frame 60 of the phase, so the hover and the tooltip
            // have time to settle before all the results are read in one frame.
            if (since < 60) break;
            // Slots with a zero handle are empty and are not counted.
            for (int i = 0; i < ShipsList::kSlots; ++i)
                if (list.GetSlot(i)->m_handle) ++s.listed;
            s.iconObject = first->m_handle;
            s.listHeld = ShipsListHoldsCursor();
            if (GameObject* o = GetCursorObject()) s.cursorObject = o->GetHandle();
            if (const GameObject* o = screen->SelectionState().cursorObject) s.passObject = o->GetHandle();
            if (GameObject* o = GetSelectionDisplay().GetHoverObject()) s.hoverObject = o->GetHandle();
            if (const LStr* text = GetCursorInterface().GetShortText()) s.tooltip = text->c_str();
            // The starter captains start with a skill to buy: the marker
            // blinks.
            if (GameObject* o = HandleToLiveGameObject(s.iconObject)) {
                // The marker is asked at two fixed clock values, 0 and 128, so the result doesn't
                // depend on when this frame runs.
                s.markerLit = CraftStatus::WantsUpgradeMarker(*o, 0);
                s.markerDark = CraftStatus::WantsUpgradeMarker(*o, 128);
            }
            s.takePicture = true;
            Next(s);
            break;
        }
        case 4:
            // The frame hook clears the flag when it takes the picture; only then may the program
            // close.
            if (!s.takePicture) s.phase = 99;
            break;
        default:
            break;
    }
    // The done flag keeps later frames, which still find phase 99, from asking for the close
    // again.
    if (s.phase == 99 && !s.done) {
        s.done = true;
        g_Program.RequestClose();
    }
    plat::Sleep(2);
}

// The hook is called with the name of a program step; picking out a single name moves the script
// on at one fixed point of the frame.
void Step(const char* step, void*) {
    if (std::strcmp(step, "CameraModeAdvance") != 0 || !s_script) return;
    Drive();
}

// Runs from the frame hook and does nothing until phase 3 asks for a picture. The request is
// cleared first, so it is served once.
void Picture() {
    Script& s = *s_script;
    if (!s.takePicture) return;
    s.takePicture = false;
    s.picture = CaptureSettledWorldFrame(s.width, s.height, 3);
}

class ShipsListSkirmish : public StarterProgramFixture {
protected:
    void BeforeOpen() override {
        StarterProgramFixture::BeforeOpen();
        // The player's key map: the starter one with the developer's
        // "INVALID" on Insert.
        ASSERT_TRUE(WriteDeveloperSwitchKeyMap(m_config));
    }
    void Run(Script& script) {
        script.window = FocusGameWindow();
        ASSERT_NE(script.window, 0u);
        s_script = &script;
        // Holds for the rest of this function, so the whole run goes by in 33 ms frames.
        const FixedFrameScope frames(33);
        // The marker's blink held lit for the picture.
        CraftStatus::s_clock = [] { return uint32_t(0); };
        Program::SetStepHook(&Step, nullptr);
        g_Program.SetFrameHook(&Picture);
        g_Program.Run();
        // The hooks come off before s_script is cleared, because the picture hook uses the pointer
        // without testing it.
        g_Program.SetFrameHook(nullptr);
        Program::SetStepHook(nullptr, nullptr);
        CraftStatus::s_clock = nullptr;
        s_script = nullptr;
    }
    // The order matters: team, list and icon are asserted first, since the later comparisons mean
    // nothing without them. An iconObject of 0 would equal an unset cursorObject of 0.
    void Check(Script& s, const char* suffix) {
        s_script = &s;
        ASSERT_GE(s.team, 0) << "no fleet";
        EXPECT_TRUE(s.listBack) << "the interface switch brought the list back";
        ASSERT_TRUE(s.listIn) << "the hide button slid the list in";
        EXPECT_GT(s.listed, 1) << "the player's ships and stations are listed";
        ASSERT_NE(s.iconObject, 0u) << "the first icon shows an object";
        EXPECT_TRUE(s.listHeld) << "the list holds the cursor";
        EXPECT_EQ(s.cursorObject, s.iconObject) << "the icon's object is under the cursor";
        EXPECT_EQ(s.passObject, s.iconObject) << "the overview's cursor pass took the list's object";
        EXPECT_EQ(s.hoverObject, s.iconObject) << "the selection display hovers the icon's object";
        EXPECT_FALSE(s.tooltip.empty()) << "the hovered icon gives its tooltip";
        EXPECT_TRUE(s.markerLit) << "a captain with a skill to buy: the marker is lit";
        EXPECT_FALSE(s.markerDark) << "and dark 128 ms later";
        ASSERT_EQ(s.picture.width, s.width);
        const std::string dir = std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/";
        // The crop is given in interface units, so the same rectangle serves both resolutions;
        // only the reference picture differs, by its suffix.
        refpicture::ExpectLikeReference(CropInterfaceRect(s.picture, Rect2f(0, 568, 176, 200)),
                                        dir + "ships_list_" + suffix + ".tga");
        s_script = nullptr;
    }
};

class ShipsListSkirmish1024 : public ShipsListSkirmish {
protected:
    const char* CommandLine() const override {
        return "-nointro -windowed -res 1024 768 sol/kld_mp04_test_map.ias";
    }
};

class ShipsListSkirmish800 : public ShipsListSkirmish {
protected:
    const char* CommandLine() const override {
        return "-nointro -windowed -res 800 600 sol/kld_mp04_test_map.ias";
    }
};

TEST_F(ShipsListSkirmish1024, TheSwitchAndTheHideButtonShowTheListAndAHoveredIconIsTheCursorsObject) {
    Script script;
    // The same size as in this fixture's command line; clicks, mouse moves and the picture are all
    // reckoned from it.
    script.width = 1024, script.height = 768;
    Run(script);
    Check(script, "1024");
}

TEST_F(ShipsListSkirmish800, AtEightHundredBySixHundredTheListScalesAndWorksAlike) {
    Script script;
    script.width = 800, script.height = 600;
    Run(script);
    Check(script, "800");
}

}  // namespace
