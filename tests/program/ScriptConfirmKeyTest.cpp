// A script waiting for the player's confirm key, on the starter skirmish run
// by the whole program: the wait begins in the rule engine's tick (as a
// module's rule calls WaitForEnterKey), the keypad's Enter pushed as SDL
// events goes out as an order in the round instead of opening the chat
// line, and the script steps again when the round runs. The recorded
// game's replay, with no key pressed, releases the wait in the same tick.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ProgramProcessFixture.h"
#include "mission/ScriptApi.h"
#include "mission/ScriptTable.h"
#include "mission/ScriptUtils.h"
#include "object/RuleObjects.h"
#include "support/SdlEvents.h"
#include "ui/TextEntry.h"

namespace {

constexpr int kWaitTick = 40;

struct Wait {
    uint32_t window = 0;  // 0: no key is pushed (the replay)
    int ticks = 0;
    int updates = 0;
    int pushedAt = -1;
    int releasedTick = -1;
    bool chatOpened = false;
    script* held = nullptr;
};
Wait* s_wait = nullptr;

void Nothing(PalPtr) {}

void OnStep(const char* step, double, void*) {
    if (!s_wait) return;
    Wait& w = *s_wait;
    if (std::strcmp(step, "RuleEngineTick") == 0) {
        ++w.ticks;
        if (w.ticks == kWaitTick) {
            w.held = GetWorldCharacter().NewScript("waits");
            for (int i = 0; i < 1000; ++i) w.held->AddStep(&Nothing);
            GetScriptTable().WaitForEnterKey(w.held);
        }
        if (w.held && w.releasedTick < 0 && w.ticks > kWaitTick && w.held->GetHoldCount() == 0)
            w.releasedTick = w.ticks;
        if (w.ticks == 400) g_Program.RequestClose();
        return;
    }
    if (std::strcmp(step, "InterfaceUpdate") != 0) return;
    ++w.updates;
    if (TextEntryGetFocused()) w.chatOpened = true;
    if (!w.window || w.ticks < kWaitTick + 20) return;
    if (w.pushedAt < 0) {
        w.pushedAt = w.updates;
        PushKey(w.window, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, true);
    } else if (w.updates == w.pushedAt + 3) {
        PushKey(w.window, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, false);
    }
}

class ScriptConfirmKey : public StarterLoggedRunFixture {
protected:
    void SetUp() override {
        m_commandLine = "-nointro -record sol/kld_mp04_test_map.ias";
        StarterLoggedRunFixture::SetUp();
    }
    void TearDown() override {
        s_wait = nullptr;
        StarterLoggedRunFixture::TearDown();
    }
    static std::string Run(Wait& wait) {
        s_wait = &wait;
        const std::string log = RunLogged(&OnStep);
        s_wait = nullptr;
        return log;
    }
};

TEST_F(ScriptConfirmKey, TheKeypadEnterReleasesTheWaitThroughTheRoundAndTheReplayReleasesItAlike) {
    Wait recorded;
    recorded.window = FocusGameWindow();
    ASSERT_NE(recorded.window, 0u);
    const std::string log = Run(recorded);
    ASSERT_GE(recorded.pushedAt, 0) << "the key was never pushed";
    ASSERT_GT(recorded.releasedTick, kWaitTick) << "the confirm key did not release the wait";
    EXPECT_FALSE(recorded.chatOpened) << "the key opened the chat line while a script waited";
    EXPECT_FALSE(g_waitForEnterKey);
    const std::string line = LogLineWith(log, "Replay recorded to ");
    ASSERT_FALSE(line.empty());
    const std::string replay = line.substr(std::strlen("Replay recorded to "));

    CloseProgram();
    m_commandLine = "-headless " + replay;
    ASSERT_NO_FATAL_FAILURE(OpenProgram());
    Wait played;
    const std::string playedLog = Run(played);
    EXPECT_EQ(playedLog.find("out of sync"), std::string::npos) << LogLineWith(playedLog, "out of sync");
    EXPECT_EQ(played.releasedTick, recorded.releasedTick) << "the replay released the wait in another tick";
}

}  // namespace
