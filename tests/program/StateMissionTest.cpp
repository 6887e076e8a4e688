// The script-state fixture mission (missions/kld_mp04_state.sol, module
// "state") played by the whole program on 33 ms frames through SDL events:
// the save key (F6) while the voice line holds the script is refused, the
// keypad's Enter releases the confirm wait (the confirm goes out as an
// order), the fade holds the script until the screen is covered, and the
// save key while the module's timer runs saves. The replay of the run
// confirms in the same tick and gives the run's checksums; the saved game
// opened from the command line gives the uninterrupted game's checksums
// from the frame after the save, its timer firing in the same tick.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FixedFrames.h"
#include "ProgramProcessFixture.h"
#include "command/OverViewHotkeys.h"
#include "hud/ObjectivesDisplay.h"
#include "services/SaveFolder.h"
#include "mission/ScriptEffects.h"
#include "mission/ScriptUtils.h"
#include "platform/PlatTime.h"
#include "support/ChecksumLog.h"
#include "support/SdlEvents.h"
#include "ui/OverlayText.h"

namespace {

constexpr int kGiveUpTicks = 3000;
// Ticks played on after the timer fired.
constexpr int kAfterTimer = 60;

struct Play {
    uint32_t window = 0;  // 0: nothing is pushed (the replay, the loaded game)
    std::filesystem::path saves;
    int ticks = 0, updates = 0, phase = 0, phaseAt = 0, pushedAt = -100;
    // What happened, by rule-engine tick.
    int voiceAt = -1, voiceEndAt = -1, waitAt = -1, confirmedAt = -1, fadeStartAt = -1, fadeEndAt = -1,
        timerFiredAt = -1;
    int refusedReason = -1, savesWhileHeld = -1, savedAt = -1, reasonWhileTimer = -1;
    bool heldThroughFade = true;

    int Since() const { return updates - phaseAt; }
    void Next() {
        ++phase;
        phaseAt = updates;
    }
};
Play* s_play = nullptr;

int CountSaves(const std::filesystem::path& folder) {
    int n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.path().extension() == ".sav" && e.path().filename().string().rfind("IG_", 0) == 0) ++n;
    return n;
}

bool PrimaryDone(size_t i) {
    const auto& primary = GetObjectivesDisplay().GetPrimaryObjectives();
    return primary.size() > i && primary[i].complete;
}

// The simulated side, once per rule-engine tick.
void OnTick(Play& p) {
    ++p.ticks;
    const ScreenFade& fade = GetScreenFade();
    if (p.voiceAt < 0 && ScriptHoldsAScript() && !g_waitForEnterKey && fade.GetMode() == ScreenFade::kOff &&
        !PrimaryDone(0))
        p.voiceAt = p.ticks;
    if (p.waitAt < 0 && g_waitForEnterKey) {
        p.waitAt = p.ticks;
        p.voiceEndAt = p.ticks;
    }
    if (p.waitAt >= 0 && p.confirmedAt < 0 && !g_waitForEnterKey) p.confirmedAt = p.ticks;
    // The module fades back in once the fade let its script go.
    if (fade.GetMode() == ScreenFade::kToCover && p.fadeEndAt < 0) {
        if (p.fadeStartAt < 0) p.fadeStartAt = p.ticks;
        p.heldThroughFade = p.heldThroughFade && ScriptHoldsAScript();
    }
    if (p.fadeStartAt >= 0 && p.fadeEndAt < 0 && fade.GetMode() == ScreenFade::kToClear)
        p.fadeEndAt = p.ticks;
    if (p.timerFiredAt < 0 && PrimaryDone(1)) {
        p.timerFiredAt = p.ticks;
        LLOG(LOG_SYSTEM, LOG_LOG, "test: the timer fired\n");
    }
    if (p.timerFiredAt >= 0 && p.ticks >= p.timerFiredAt + kAfterTimer) g_Program.RequestClose();
    if (p.ticks > kGiveUpTicks) g_Program.RequestClose();
}

void Key(Play& p, SDL_Scancode scancode, SDL_Keycode sym, bool down) {
    PushKey(p.window, scancode, sym, down);
    p.pushedAt = p.updates;
}

// The player at the machine: SDL events at interface updates.
void OnUpdate(Play& p) {
    ++p.updates;
    if (!p.window) return;
    switch (p.phase) {
        case 0:
            // The save key while the voice line holds the script.
            if (p.voiceAt >= 0 && p.waitAt < 0) {
                p.refusedReason = GetCantSaveReason();
                Key(p, SDL_SCANCODE_F6, SDLK_F6, true);
                p.Next();
            }
            break;
        case 1:
            if (p.Since() == 3) Key(p, SDL_SCANCODE_F6, SDLK_F6, false);
            if (p.Since() == 10) {
                p.savesWhileHeld = CountSaves(p.saves);
                p.Next();
            }
            break;
        case 2:
            if (p.waitAt >= 0) p.Next();
            break;
        case 3:
            // The confirm key, some updates into the wait.
            if (p.Since() == 20) Key(p, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, true);
            if (p.Since() == 23) {
                Key(p, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, false);
                p.Next();
            }
            break;
        case 4:
            // The save key once the fade let the script go and the timer runs.
            if (p.fadeEndAt >= 0 && p.ticks > p.fadeEndAt + 30 && p.timerFiredAt < 0) {
                p.reasonWhileTimer = GetCantSaveReason();

                Key(p, SDL_SCANCODE_F6, SDLK_F6, true);
                p.Next();
            }
            break;
        case 5:
            if (p.Since() == 3) Key(p, SDL_SCANCODE_F6, SDLK_F6, false);
            if (p.Since() > 3 && p.savedAt < 0 && CountSaves(p.saves) == 1) {
                p.savedAt = p.ticks;
                LLOG(LOG_SYSTEM, LOG_LOG, "test: saved\n");
                p.Next();
            }
            break;
        default:
            break;
    }
    // Time for the input thread to sample what was just pushed, so that it
    // reaches the same update in every run.
    if (p.updates - p.pushedAt <= 3) plat::Sleep(2);
}

void OnStep(const char* step, double, void*) {
    if (!s_play) return;
    if (std::strcmp(step, "RuleEngineTick") == 0) OnTick(*s_play);
    if (std::strcmp(step, "InterfaceUpdate") == 0) OnUpdate(*s_play);
}

class StateMission : public StarterLoggedRunFixture {
protected:
    void SetUp() override {
        m_commandLine = "-nointro -record -SYNC_FIXED_GAMECYCLE missions/kld_mp04_state.sol";
        StarterLoggedRunFixture::SetUp();
    }
    void TearDown() override {
        s_play = nullptr;
        StarterLoggedRunFixture::TearDown();
    }
    std::string Run(Play& play) {
        // The folder the save key saves into.
        play.saves = std::filesystem::path(MakeSaveGamePath(true)).parent_path();
        s_play = &play;
        const std::string log = RunLogged(&OnStep);
        s_play = nullptr;
        return log;
    }
    void Reopen(const std::string& commandLine) {
        CloseProgram();
        m_commandLine = commandLine;
        ASSERT_NO_FATAL_FAILURE(OpenProgram());
    }
    FixedFrameScope m_frames{33};
};

// Where `part` stands whole in `whole`: the index of its first element, or -1.
long FindRun(const std::vector<uint32_t>& whole, const std::vector<uint32_t>& part) {
    if (part.empty() || part.size() > whole.size()) return -1;
    for (size_t k = 0; k + part.size() <= whole.size(); ++k)
        if (std::equal(part.begin(), part.end(), whole.begin() + long(k))) return long(k);
    return -1;
}

TEST_F(StateMission, HoldsRefuseTheSaveTheConfirmKeyReleasesInTheReplayAndALoadGoesOnUninterrupted) {
    Play first;
    first.window = FocusGameWindow();
    ASSERT_NE(first.window, 0u);
    const std::string log = Run(first);

    EXPECT_EQ(log.find("is not built"), std::string::npos) << LogLineWith(log, "is not built");
    ASSERT_GE(first.voiceAt, 0) << "the voice line never held the script";
    EXPECT_EQ(first.refusedReason, 2) << "the held script did not refuse the save";
    EXPECT_EQ(first.savesWhileHeld, 0) << "the save key saved while the voice line held the script";
    ASSERT_GE(first.waitAt, 0) << "the confirm wait never began";
    ASSERT_GE(first.confirmedAt, 0) << "the keypad's Enter never released the wait";
    ASSERT_GE(first.fadeStartAt, 0) << "the fade never began";
    ASSERT_GE(first.fadeEndAt, 0) << "the fade never let the script go";
    EXPECT_TRUE(first.heldThroughFade) << "the script stepped before the fade's end";
    // 33 ms a tick: the voice line's 2 s, the fade's 1 s delay and 2 s.
    EXPECT_NEAR((first.voiceEndAt - first.voiceAt) / 30.0, 2.0, 0.1) << "the voice line held otherwise";
    EXPECT_NEAR((first.fadeEndAt - first.fadeStartAt) / 30.0, 3.0, 0.1) << "the fade held otherwise";
    EXPECT_EQ(first.reasonWhileTimer, 0);
    ASSERT_GE(first.savedAt, 0) << "the save key did not save while the timer ran";
    ASSERT_GE(first.timerFiredAt, 0) << "the module's timer never fired";
    EXPECT_GT(first.timerFiredAt, first.savedAt);
    const std::vector<uint32_t> sums = LoggedChecksums(log);
    ASSERT_GT(sums.size(), 200u);

    // The replay: the confirm is its order, in the same tick.
    const std::string line = LogLineWith(log, "Replay recorded to ");
    ASSERT_FALSE(line.empty());
    ASSERT_NO_FATAL_FAILURE(Reopen("-headless " + line.substr(std::strlen("Replay recorded to "))));
    Play played;
    const std::string playedLog = Run(played);
    EXPECT_EQ(playedLog.find("out of sync"), std::string::npos) << LogLineWith(playedLog, "out of sync");
    EXPECT_EQ(played.voiceAt, first.voiceAt);
    EXPECT_EQ(played.confirmedAt, first.confirmedAt) << "the replay's confirm came elsewhen";
    EXPECT_EQ(played.voiceEndAt, first.voiceEndAt) << "the headless replay's voice line held otherwise";
    EXPECT_EQ(played.fadeStartAt, first.fadeStartAt);
    EXPECT_EQ(played.fadeEndAt, first.fadeEndAt) << "the headless replay's fade let the script go elsewhen";
    EXPECT_EQ(played.timerFiredAt, first.timerFiredAt);
    const std::vector<uint32_t> replayed = LoggedChecksums(playedLog);
    const size_t n = std::min(replayed.size(), sums.size());
    ASSERT_GT(n, 200u);
    size_t split = 0;
    while (split < n && replayed[split] == sums[split]) ++split;
    EXPECT_EQ(split, n) << "the replay split from the run at frame " << split + 1;

    // The saved game: the timer runs on and fires in the tick it fired in
    // the game that was never interrupted.
    std::vector<std::filesystem::path> saved;
    for (const auto& e : std::filesystem::directory_iterator(first.saves))
        if (e.path().extension() == ".sav") saved.push_back(e.path());
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_NO_FATAL_FAILURE(Reopen("-nointro -SYNC_FIXED_GAMECYCLE " + saved[0].string()));
    Play loaded;
    const std::string after = Run(loaded);
    EXPECT_EQ(after.find("can't be read"), std::string::npos) << "the module's state did not load";
    EXPECT_EQ(after.find("Load Game Error"), std::string::npos);
    ASSERT_GE(loaded.timerFiredAt, 0) << "the loaded timer never fired";
    const std::vector<uint32_t> resumed = LoggedChecksums(after);
    ASSERT_GT(resumed.size(), size_t(kAfterTimer));
    const long at = FindRun(sums, resumed);
    EXPECT_GE(at, 0) << "the loaded game's checksums are no stretch of the uninterrupted game's";
    // The loaded game's first frame is one of those between the save key
    // and the saved file, and its timer fires in the uninterrupted game's frame.
    const auto framesBefore = [](const std::string& text, const char* marker) {
        const size_t where = text.find(marker);
        return where == std::string::npos ? size_t(0) : LoggedChecksums(text.substr(0, where)).size();
    };
    EXPECT_GE(at, long(framesBefore(log, "test: the save key")));
    EXPECT_LE(at, long(framesBefore(log, "test: saved")));
    EXPECT_EQ(long(framesBefore(after, "test: the timer fired")) + at,
              long(framesBefore(log, "test: the timer fired")))
        << "the timer fired elsewhen after the load";
    EXPECT_EQ(loaded.ticks - loaded.timerFiredAt, kAfterTimer);
}

}  // namespace
