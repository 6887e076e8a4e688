// A new player's road through the real program, nothing named on its
// command line, driven by SDL events pushed between frames (offscreen
// llvmpipe at 1024 x 768): the intro ignores a key inside its first second
// and skips on a later one; the main menu; its title screen, left with a
// key; Skirmish Set-up, the connection screen's host and the set-up
// screen's Launch open the starter map behind its loading screen;
// once the game is decided the debriefing's skirmish page lists both
// players with the kills and losses of the game statistics; "Main menu";
// Options, Sound, the music slider one step up, back; Quit. Opened again on
// the same config folder, the program plays the music at the new level, and
// the battle's recording, played back, gives the same checksum every cycle.
//
// One stretch of the road stands in for a fought battle (a whole battle
// drawn at 1024 x 768 is beyond the suite's time): the computer's crafts
// are destroyed in one interface update instead of being fought down.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "DebriefingRows.h"
#include "FrontEndScript.h"
#include "PresentedFrame.h"
#include "ProgramProcessFixture.h"
#include "audio/Audio.h"
#include "audio/AudioSound.h"
#include "audio/JukeBox.h"
#include "audio/MoviePlayback.h"
#include "audio/SoundTables.h"
#include "core/LDataTypes.h"
#include "core/LLog.h"
#include "support/ChecksumLog.h"
#include "support/LogCapture.h"
#include "shell/IntroMovieLoop.h"
#include "shell/LoadScreen.h"

namespace {

struct Road {
    frontend::Script script;
    int introFrames = 0, titleFrames = 0;
    int introIndexAfterEarlyKey = -1;
    bool earlyKeyPlaying = false;
    int skips = 0;
    std::vector<std::string> seen;  // every loop in turn, the intro and title included
    refpicture::Picture intro, title, loading;
    // The computer's crafts go in the world pass of this cycle of the game
    // loop (0: not yet asked); the replay does the same in the same cycle.
    bool destroyAsked = false;
    int gameCycles = 0, destroyedAtCycle = 0;
    bool decided = false;
};
Road* s_road = nullptr;

void Seen(Road& r) {
    const LoopMode* current = LoopModeGetCurrent();
    const std::string name = current && current->GetName() ? current->GetName() : "";
    if (r.seen.empty() || r.seen.back() != name) r.seen.push_back(name);
}

void TapEnter(uint32_t window, int since, int at) {
    if (since == at) PushKey(window, SDL_SCANCODE_RETURN, SDLK_RETURN, true);
    if (since == at + 1) PushKey(window, SDL_SCANCODE_RETURN, SDLK_RETURN, false);
}

// The clip's 640 x 480 rectangle, centred, must show something; it is then
// blanked, since its frame depends on the moment of the picture.
int BlankClip(refpicture::Picture& p) {
    int lit = 0;
    const int x0 = p.width / 2 - 320, y0 = p.height / 2 - 240;
    if (p.pixels.size() < size_t(p.width) * size_t(p.height) || x0 < 0 || y0 < 0) return 0;
    for (int y = y0; y < y0 + 480; ++y)
        for (int x = x0; x < x0 + 640; ++x) {
            uint32_t& px = p.pixels[size_t(y) * size_t(p.width) + size_t(x)];
            lit += px != 0 ? 1 : 0;
            px = 0;
        }
    return lit;
}

void OnRoadStep(const char* step, void*) {
    if (!s_road) return;
    Road& r = *s_road;
    const uint32_t window = r.script.windowId;
    if (std::strcmp(step, "IntroMovieSkipped") == 0) {
        ++r.skips;
        return;
    }
    if (std::strcmp(step, "IntroMovieFrame") == 0) {
        Seen(r);
        ++r.introFrames;
        // Enter at the 5th frame is inside the first clip's first second;
        // a second later on the intro's clock another one skips the clip.
        TapEnter(window, r.introFrames, 4);
        if (r.introFrames == 6)
            if (auto* intro = dynamic_cast<IntroMovieLoopImp*>(LoopModeGetCurrent()))
                r.intro =
                    CapturePresented(frontend::BackBufferWidth(), frontend::BackBufferHeight(), [intro] {
                        g_Program.ResetUnseenDrawn();
                        intro->Draw();
                    });
        if (r.introFrames == 8) {
            if (auto* intro = dynamic_cast<IntroMovieLoopImp*>(LoopModeGetCurrent()))
                r.introIndexAfterEarlyKey = intro->GetCurrentIndex();
            r.earlyKeyPlaying = IsBinkPlaying();
            AdvanceIntroClock(1.0f);
        }
        TapEnter(window, r.introFrames, 10);
        if (++r.script.frames > r.script.giveUp) g_Program.RequestClose();
        plat::Sleep(1);
        return;
    }
    if (std::strcmp(step, "PreMenuFrame") == 0) {
        Seen(r);
        if (++r.titleFrames == 28)
            if (auto* loop = dynamic_cast<PreMenuLoopImp*>(LoopModeGetCurrent()))
                r.title = CapturePresented(frontend::BackBufferWidth(), frontend::BackBufferHeight(), [loop] {
                    g_Program.ResetUnseenDrawn();
                    loop->Draw();
                });
        TapEnter(window, r.titleFrames, 30);
        if (++r.script.frames > r.script.giveUp) g_Program.RequestClose();
        plat::Sleep(1);
        return;
    }
    if (std::strcmp(step, "LoadScreenStop") == 0) {
        // The load is over and the bar full: one more pass, pictured, with
        // the bar's animation played to its end.
        if (StandardContainer* layout = GetLoadScreenLayout()) layout->Update(5.0f);
        r.loading = CapturePresented(frontend::BackBufferWidth(), frontend::BackBufferHeight(), [] {
            LoadScreenForceNextPass();
            LoadScreenPass("picture");
        });
        return;
    }
    if (std::strcmp(step, "DebriefingTimer") == 0) {
        const LoopMode* current = LoopModeGetCurrent();
        if (!current || !current->GetName() || std::strcmp(current->GetName(), "Game") != 0) return;
        ++r.gameCycles;
        if (r.destroyAsked && !r.destroyedAtCycle) {
            r.destroyedAtCycle = r.gameCycles;
            r.decided = debriefing::DestroyTeamCrafts(2);
        }
        return;
    }
    if (std::strcmp(step, "ShellFrame") != 0 && std::strcmp(step, "InterfaceUpdate") != 0) return;
    Seen(r);
    r.script.Frame();
    plat::Sleep(1);
}

// The recording played back: the computer's crafts go in the same cycle.
void OnReplayStep(const char* step, void* road) {
    Road& r = *static_cast<Road*>(road);
    if (std::strcmp(step, "DebriefingTimer") != 0) return;
    const LoopMode* current = LoopModeGetCurrent();
    if (!current || !current->GetName() || std::strcmp(current->GetName(), "Game") != 0) return;
    if (++r.gameCycles == r.destroyedAtCycle) debriefing::DestroyTeamCrafts(2);
}

class NewPlayerRoad : public StarterLoggedRunFixture {
protected:
    NewPlayerRoad() { m_commandLine = "-windowed -res 1024 768 -record"; }
    void BeforeOpen() override {
        StarterLoggedRunFixture::BeforeOpen();
        // As the entry point does: the record layouts of the sound tables.
        RegisterDataTypes();
        DbDefHeaders::ReadAllHeaders();
    }
    void SetUp() override {
        StarterLoggedRunFixture::SetUp();
        if (HasFatalFailure()) return;
        m_windowId = FocusGameWindow();
        ASSERT_NE(m_windowId, 0u);
    }
    void TearDown() override {
        Program::SetStepHook(nullptr, nullptr);
        s_road = nullptr;
        StarterLoggedRunFixture::TearDown();
    }
    uint32_t m_windowId = 0;
};

TEST_F(NewPlayerRoad, FromTheIntroThroughASkirmishAndItsDebriefingToTheSoundOptionsThatOutliveARestart) {
    g_Program.SetExitCode(0);
    Road road;
    frontend::Script& s = road.script;
    s.windowId = m_windowId;
    s.findWindow = [] { return FocusGameWindow(); };
    s.giveUp = 6000;
    refpicture::Picture menuPicture, debriefingPicture, optionsPicture, soundPicture;
    uint32_t musicBefore = 0;
    std::vector<std::string> shownKills, statKills;
    s.steps.push_back({"MainMenu", "TitleButton", [&] { menuPicture = frontend::CaptureScreen(); }, 20});
    // Back from the title screen.
    // The skirmish set-up: the connection screen's host, the set-up screen
    // with the starter map and a medium computer, Launch.
    s.steps.push_back({"MainMenu", "SkirmishSetupButton", {}, 20});
    s.steps.push_back({"MultiplayerConnection", "CreateGameButton", {}, 20});
    s.steps.push_back({"MultiplayerSetup", "Launch_PC", {}, 30});
    s.steps.push_back({"Game", "", [&] { road.destroyAsked = true; }, 60});
    s.steps.push_back({"KaldorsLog", "",
                       [&] {
                           debriefingPicture = frontend::CaptureScreen();
                           statKills = debriefing::StatRows();
                           shownKills = debriefing::ShownRows();
                       },
                       20});
    s.steps.push_back({"KaldorsLog", "MultiplayerMainMenuButton", {}});
    s.steps.push_back(
        {"MainMenu", "OptionsButton", [&] { musicBefore = AudioVolumeLevel(kSoundVolumeMusic); }, 20});
    s.steps.push_back(
        {"MainMenu", "SoundOptionsButton", [&] { optionsPicture = frontend::CaptureScreen(); }});
    s.steps.push_back({"SoundSettings", "MusicVolumeScrollList>RightCap", {}, 8});
    s.steps.push_back({"SoundSettings", "BackButton", [&] { soundPicture = frontend::CaptureScreen(); }, 10});
    s.steps.push_back({"MainMenu", "QuitButton", {}, 10});

    s_road = &road;
    GetJukeBox().StopAll();
    GetJukeBox().Update(6.0f);
    LogSource* checksums = LogCapture::FindSource("StateChecksum");
    ASSERT_NE(checksums, nullptr);
    LogCapture log({checksums, &LOG_SYSTEM});
    Program::SetStepHook(&OnRoadStep, nullptr);
    g_Program.Run();
    Program::SetStepHook(nullptr, nullptr);
    const std::string recorded = log.Finish();
    if (s.clickFrame >= 0 && s.at + 1 == s.steps.size()) ++s.at;
    s_road = nullptr;

    EXPECT_EQ(g_Program.GetFirstLoop(), FirstLoop::IntroMovie);
    EXPECT_EQ(road.introIndexAfterEarlyKey, 0) << "the key in the first second left the first clip playing";
    EXPECT_TRUE(road.earlyKeyPlaying);
    EXPECT_EQ(road.skips, 1);
    EXPECT_TRUE(s.missing.empty()) << s.missing.front();
    EXPECT_TRUE(s.Done()) << "stopped at step " << s.at << " after " << s.frames << " frames";
    EXPECT_LT(s.frames, s.giveUp);
    EXPECT_EQ(road.seen, (std::vector<std::string>{"IntroMovie", "MainMenu", "PreMenu", "MainMenu",
                                                   "MultiplayerConnection", "MultiplayerSetup", "Game",
                                                   "KaldorsLog", "MainMenu", "SoundSettings", "MainMenu"}));
    EXPECT_TRUE(road.decided);
    EXPECT_EQ(g_Program.GetExitCode(), 0);
    ASSERT_EQ(shownKills.size(), 2u);
    EXPECT_EQ(shownKills, statKills);
    // Each screen as its reference; the title's clip rectangle only lit.
    const std::string references = std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/";
    refpicture::ExpectLikeReference(menuPicture, references + "main_menu_1024x768.tga");
    EXPECT_GT(BlankClip(road.intro), 1000) << "the intro's clip plays";
    refpicture::ExpectLikeReference(road.intro, references + "new_player_intro_1024x768.tga");
    EXPECT_GT(BlankClip(road.title), 1000) << "the attract clip plays";
    refpicture::ExpectLikeReference(road.title, references + "new_player_title_1024x768.tga");
    EXPECT_GT(BlankClip(road.loading), 1000) << "the loading clip plays";
    refpicture::ExpectLikeReference(road.loading, references + "loading_1024x768.tga");
    refpicture::ExpectLikeReference(debriefingPicture, references + "new_player_debriefing_1024x768.tga");
    refpicture::ExpectLikeReference(optionsPicture, references + "main_menu_options_1024x768.tga");
    refpicture::ExpectLikeReference(soundPicture, references + "new_player_sound_1024x768.tga");

    // Opened again on the same config folder: the music is one step louder.
    CloseProgram();
    OpenProgram();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(AudioVolumeLevel(kSoundVolumeMusic), musicBefore + 1);

    // The battle's recording, played as the program plays a replay file,
    // re-simulates every cycle to the same checksum.
    const std::vector<uint32_t> sums = LoggedChecksums(recorded);
    ASSERT_GT(road.destroyedAtCycle, 0);
    ASSERT_GT(sums.size(), size_t(road.destroyedAtCycle));
    const std::string line = LogLineWith(recorded, "Replay recorded to ");
    ASSERT_FALSE(line.empty());
    CloseProgram();
    m_commandLine = "-headless " + line.substr(std::strlen("Replay recorded to "));
    ASSERT_NO_FATAL_FAILURE(OpenProgram());
    Road replayed;
    replayed.destroyedAtCycle = road.destroyedAtCycle;
    LogCapture playLog({checksums, &LOG_SYSTEM});
    Program::SetStepHook(&OnReplayStep, &replayed);
    g_Program.Run();
    Program::SetStepHook(nullptr, nullptr);
    const std::string played = playLog.Finish();
    EXPECT_NE(played.find("Replay played to its end\n"), std::string::npos) << LogLineWith(played, "Replay");
    EXPECT_EQ(g_Program.GetExitCode(), 0);
    EXPECT_EQ(LoggedChecksums(played), sums);
}

}  // namespace
