// The AI's debug text in the starter skirmish run by the program's own
// loop, with the map-edit extension: F8 pushed through SDL switches the
// debug view on, and the overview draws the debug team's text (team 2,
// the computer) with the profile it plays; before F8 nothing of it shows.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MapEditMarker.h"
#include "ProgramProcessFixture.h"
#include "platform/PlatTime.h"
#include "program/Program.h"
#include "render/Quarn3D_Font.h"
#include "services/ProductExtensions.h"
#include "tactical/AI.h"
#include "world/GameCamera.h"
#include "world/RenderFrame.h"

namespace {

struct DebugScript {
    uint32_t windowId = 0;
    int updates = 0;
    int pressedAt = 0;
    bool shownBefore = false;
    int modeAfter = -1;
    std::vector<std::string> texts;  // drawn since F8
    bool done = false;
    bool drawn = false;
};
DebugScript* s_script = nullptr;

void Record(const Quarn3D_Font&, const char* text, const Rect2f&) {
    if (!s_script) return;
    if (s_script->pressedAt == 0) {
        if (std::strstr(text, "AI DEBUG TEAM")) s_script->shownBefore = true;
        return;
    }
    s_script->texts.push_back(text);
}

void PushF8(uint32_t window, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = SDL_SCANCODE_F8;
    e.key.keysym.sym = SDLK_F8;
    SDL_PushEvent(&e);
}

void Drive(const char* step, double, void*) {
    if (std::strcmp(step, "InterfaceUpdate") != 0 || !s_script) return;
    DebugScript& s = *s_script;
    ++s.updates;
    if (s.updates == 60) PushF8(s.windowId, true);
    if (s.updates == 63) {
        PushF8(s.windowId, false);
        s.pressedAt = s.updates;
    }
    if (s.drawn || s.updates > 3000) {
        if (const AI* ai = GetGlobalAI()) s.modeAfter = ai->GetDebugMode();
        s.done = true;
        g_Program.RequestClose();
    }
    plat::Sleep(2);
}

// A window nobody sees is drawn once: the frame after F8 is drawn again,
// as a capture would have it.
void DrawAfterF8() {
    if (!s_script || s_script->pressedAt == 0 || s_script->drawn ||
        s_script->updates < s_script->pressedAt + 5)
        return;
    if (Corvane_Camera* camera = GetMainCamera()) RenderFrame(*camera);
    s_script->drawn = true;
}

class AIDebugText : public StarterProgramFixture {
protected:
    const char* CommandLine() const override { return "-nointro sol/kld_mp04_test_map.ias"; }
    void BeforeOpen() override {
        StarterProgramFixture::BeforeOpen();
        if (HasFatalFailure()) return;
        ReadMapEditMarker(m_config, true);
    }
    void AfterClose() override {
        ReadMapEditMarker(m_config, false);
        StarterProgramFixture::AfterClose();
    }
    void SetUp() override {
        StarterProgramFixture::SetUp();
        if (HasFatalFailure()) return;
        m_windowId = FocusGameWindow();
        ASSERT_NE(m_windowId, 0u);
    }
    void TearDown() override {
        SetQuarn3D_FontDrawRecorder(nullptr);
        Program::SetStepValueHook(nullptr, nullptr);
        StarterProgramFixture::TearDown();
    }
    uint32_t m_windowId = 0;
};

// The program's own loop with F8 pushed at the 60th interface update; the
// texts drawn after it.
void PlayWithF8(uint32_t window, DebugScript& script) {
    script.windowId = window;
    s_script = &script;
    SetQuarn3D_FontDrawRecorder(&Record);
    Program::SetStepValueHook(&Drive, nullptr);
    g_Program.SetFrameHook(&DrawAfterF8);
    g_Program.Run();
    g_Program.SetFrameHook(nullptr);
    Program::SetStepValueHook(nullptr, nullptr);
    SetQuarn3D_FontDrawRecorder(nullptr);
    s_script = nullptr;
}

TEST_F(AIDebugText, F8ShowsTheComputersDebugTextWithItsProfile) {
    DebugScript script;
    PlayWithF8(m_windowId, script);
    ASSERT_TRUE(script.done);
    EXPECT_FALSE(script.shownBefore) << "the debug view starts off";
    EXPECT_EQ(script.modeAfter, 1) << "F8 steps the debug view once";
    // Once its map is ready the profile choice gives a skirmish computer the
    // shared profile; the build list stays its race's.
    bool team = false, profile = false, list = false, cycle = false;
    for (const std::string& t : script.texts) {
        team = team || t == "AI DEBUG TEAM 2";
        profile = profile || t == "AIP: palisade_default.aip";
        list = list || t == "BUILD LIST AIP: palisade_skarn_medium.aip";
        cycle = cycle || t.rfind("Strategic AI Cycle: ", 0) == 0;
    }
    EXPECT_TRUE(team);
    EXPECT_TRUE(profile);
    EXPECT_TRUE(list);
    EXPECT_TRUE(cycle);
}

// On the planet conquest the computer's build step runs: the text names the
// strategy's profile the computer plays by, the build list in use and the
// entry the computer last asked for, one of the list's, with the line it
// came from.
class AIDebugTextConquest : public AIDebugText {
protected:
    const char* CommandLine() const override { return "-nointro sol/kld_mp04_conquest.ias"; }
};

TEST_F(AIDebugTextConquest, F8ShowsTheEntryTheComputerLastAskedToBuild) {
    DebugScript script;
    PlayWithF8(m_windowId, script);
    ASSERT_TRUE(script.done);
    const std::vector<std::string> list = {"skarn_rig.odf",     "skarn_mining.odf",  "skarn_frtr.odf",
                                           "skarn_scout.odf",   "skarn_frigate.odf", "skarn_cruiser.odf",
                                           "skarn_starbase.odf"};
    const std::vector<std::string> strategies = {"AIP: palisade_swarm.aip", "AIP: palisade_planet_grab.aip",
                                                 "AIP: palisade_defensive.aip"};
    bool strategy = false, buildList = false, asked = false, line = false;
    for (const std::string& t : script.texts) {
        strategy = strategy || std::find(strategies.begin(), strategies.end(), t) != strategies.end();
        buildList = buildList || t == "BUILD LIST AIP: palisade_skarn_medium.aip";
        const std::string prefix = "   Last Asked to Build: ";
        if (t.rfind(prefix, 0) == 0) {
            asked = true;
            EXPECT_NE(std::find(list.begin(), list.end(), t.substr(prefix.size())), list.end()) << t;
        }
        line = line || t.rfind("   From List Line: ", 0) == 0;
    }
    EXPECT_TRUE(strategy);
    EXPECT_TRUE(buildList);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(line);
}

}  // namespace
