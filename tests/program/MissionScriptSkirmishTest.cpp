// The scripted starter mission run by the program's own loop: its script
// module starts once, its rule on WORLD fires in every game cycle, and
// "winmissionnow" typed into the chat line (SDL key events) ends the game
// through EndMission, which goes on to the debriefing; the run ends with 0.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>

#include "ProgramProcessFixture.h"
#include "command/OverView.h"
#include "hud/InGameChat.h"
#include "mission/AiMission.h"
#include "mission/ScriptModules.h"
#include "object/HotVariables.h"
#include "object/RuleObjects.h"
#include "platform/PlatTime.h"
#include "program/LoopMode.h"
#include "program/Program.h"
#include "services/GameClock.h"
#include "ui/TextEntry.h"

namespace {

struct WinScript {
    uint32_t windowId = 0;
    int updates = 0;
    int phaseStart = 0;
    int phase = 0;
    bool scripted = false;  // the mission's module is loaded, its rule on WORLD
    bool ruleTrue = false;  // the game cycle evaluated the rule: it is on WORLD's true list
    int typed = 0;
    bool debriefing = false;  // the debriefing loop followed
};
WinScript* s_win = nullptr;

void Key(uint32_t window, SDL_Scancode scancode, SDL_Keycode sym, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    SDL_PushEvent(&e);
}

void DriveWin(const char* step, double, void*) {
    if (!s_win) return;
    // The decided mission goes on to the debriefing: the run ends there.
    if (const LoopMode* loop = LoopModeGetCurrent();
        loop && loop->GetName() && std::strcmp(loop->GetName(), "KaldorsLog") == 0) {
        s_win->debriefing = true;
        g_Program.RequestClose();
        return;
    }
    if (std::strcmp(step, "InterfaceUpdate") != 0) return;
    WinScript& s = *s_win;
    const int since = ++s.updates - s.phaseStart;
    if (s.updates > 4000) g_Program.RequestClose();
    TextEntryField* line = GetChatLine();
    switch (s.phase) {
        case 0:
            if (s.updates < 30 || !GetMainOverview() || !line) break;
            s.scripted = AiMission::GetCurrent() && AiMission::GetCurrent()->scriptModule >= 0 &&
                         GetWorldCharacter().GetRuleSet()->GetRuleCount() == 1 && LiveRuleCount() == 1;
            s.ruleTrue = GetWorldCharacter().GetRuleSet()->GetTrueCount() == 1 && GameCycleCount() > 0;
            s.phase = 1;
            s.phaseStart = s.updates;
            break;
        case 1:
            // The chat key opens the line.
            if (since == 3) Key(s.windowId, SDL_SCANCODE_SLASH, SDLK_SLASH, true);
            if (since == 6) Key(s.windowId, SDL_SCANCODE_SLASH, SDLK_SLASH, false);
            if (since == 12) {
                s.phase = 2;
                s.phaseStart = s.updates;
            }
            break;
        case 2: {
            static const char kText[] = "winmissionnow";
            const int n = int(sizeof kText - 1);
            const int k = (since - 4) / 8;
            const int at = (since - 4) % 8;
            if (since >= 4 && k <= n) {
                SDL_Scancode scan = SDL_SCANCODE_RETURN;
                SDL_Keycode sym = SDLK_RETURN;
                if (k < n) {
                    sym = SDL_Keycode(kText[k]);
                    scan = SDL_Scancode(SDL_SCANCODE_A + (kText[k] - 'a'));
                }
                if (at == 0) {
                    Key(s.windowId, scan, sym, true);
                    ++s.typed;
                }
                if (at == 3) Key(s.windowId, scan, sym, false);
            }
            break;
        }
        default:
            break;
    }
    plat::Sleep(2);
}

class MissionScriptSkirmish : public StarterProgramFixture {
protected:
    const char* CommandLine() const override { return "-nointro missions/kld_mp04_script_test.sol"; }
    void SetUp() override {
        StarterProgramFixture::SetUp();
        if (HasFatalFailure()) return;
        m_windowId = FocusGameWindow();
        ASSERT_NE(m_windowId, 0u);
    }
    void TearDown() override {
        Program::SetStepValueHook(nullptr, nullptr);
        StarterProgramFixture::TearDown();
    }
    uint32_t m_windowId = 0;
};

TEST_F(MissionScriptSkirmish, TheScriptStartsItsRuleRunsAndWinMissionNowEndsTheGameThroughEndMission) {
    WinScript script;
    script.windowId = m_windowId;
    s_win = &script;
    Program::SetStepValueHook(&DriveWin, nullptr);
    g_Program.Run();
    Program::SetStepValueHook(nullptr, nullptr);
    s_win = nullptr;
    EXPECT_TRUE(script.scripted) << "the mission's module loaded and put its rule on WORLD";
    EXPECT_TRUE(script.ruleTrue) << "the rule-engine tick of the game cycle evaluated it";
    // The game ends on Enter: no key is pressed after it.
    EXPECT_EQ(script.typed, 14) << "the text and Enter were typed";
    EXPECT_LT(script.updates, 4000) << "the mission did not end: the run was stopped";
    EXPECT_TRUE(script.debriefing) << "the decided mission did not go on to the debriefing";
    EXPECT_EQ(g_Program.GetExitCode(), 0);
    // The game closed: the module went with everything its code made.
    EXPECT_EQ(LoadedScriptModuleCount(), 0);
    EXPECT_EQ(LiveRuleCount(), 0);
    EXPECT_EQ(MadeVariableCount(), 0);
}

}  // namespace
