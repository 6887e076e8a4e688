// A new player's road through the real program, nothing named on its
// command line, driven by SDL events pushed between frames (offscreen
// llvmpipe at 1024 x 768): the intro ignores a key inside its first second
// and skips on a later one; the main menu; its title screen, left with a
// key; Skirmish Set-up, the connection screen's host with the small map
// "Narrows" (one ship a side) and the set-up screen's Launch open it behind
// its loading screen. The battle is fought as a player: the select-all key,
// the nearest enemy picked with the targeting keys and aimed at with the
// do-target key, the flown ship sent at it with the highlight's Attack
// button (the do-target key's default command leaves the flown ship out),
// the fire key whenever its beams reach; with no enemy in sight, the
// movement cursor sends the ship towards the enemy's start. Once the game
// rules decide it, the debriefing's skirmish page lists both players with
// the kills and losses of the game statistics (drawn at 1024 x 768 and, the display mode
// changed as the graphics options change it, at 800 x 600); "Main menu";
// Options, Sound, the music slider one step up, back; Quit. Opened again on
// the same config folder, the program plays the music at the new level, and
// the battle's recording, played back, gives the same checksum every cycle.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "DebriefingRows.h"
#include "FrontEndScript.h"
#include "MovementCursorLeg.h"
#include "PresentedFrame.h"
#include "ProgramProcessFixture.h"
#include "audio/Audio.h"
#include "audio/AudioSound.h"
#include "audio/JukeBox.h"
#include "audio/MoviePlayback.h"
#include "audio/SoundTables.h"
#include "core/LDataTypes.h"
#include "core/LLog.h"
#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "rules/GameType.h"
#include "rules/InstantActionServices.h"
#include "rules/Team.h"
#include "services/Quarn3D_GraphicsSettings.h"
#include "object/WeaponSystem.h"
#include "services/UserProfile.h"
#include "support/ChecksumLog.h"
#include "support/LogCapture.h"
#include "shell/IntroMovieLoop.h"
#include "shell/LoadScreen.h"
#include "tactical/CraftProcess.h"

namespace {

// The battle as a player fights it, one step per interface update.
struct Fight {
    enum Phase { WAIT, SELECT_ALL, LOOK, TARGET, MOVE, FIRE };
    int phase = WAIT, frame = 0, phaseStart = 0, lastLeg = -1000;
    EntityHandle focus = 0;
    Vector3 enemyStart;
    std::vector<EntityHandle> own, selected;  // the player's crafts; the select-all key's selection
    MovementCursorLeg leg;
    int attacks = 0, targeted = 0;  // attack keys given; of them, made the focus craft's target
    int attackClicks = 0;
    int flownAttacking = 0;  // updates the flown ship ran its attack on the picked enemy
    int volleys = 0;         // fire key presses with the target in the beams' reach
    Vector3 goal;            // where the current leg of the movement cursor points
    EntityHandle picked = 0;
    int decidedAtFrame = 0, frames = 0;
    int32_t states[3] = {};   // teams 1 and 2 as the rules decided
    int32_t colours[3] = {};  // teams 1 and 2 as they fought
    std::string why;
};

struct Road {
    frontend::Script script;
    int introFrames = 0, titleFrames = 0;
    int introIndexAfterEarlyKey = -1;
    bool earlyKeyPlaying = false;
    int skips = 0;
    std::vector<std::string> seen;  // every loop in turn, the intro and title included
    refpicture::Picture intro, title, loading;
    bool fighting = false;
    Fight fight;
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

bool LiveOwn(const Craft* c, int32_t team) {
    return c->GetTeam() == team && !c->IsDying() && !c->IsDead() && !c->IsPlanet();
}

std::vector<EntityHandle> Selection() { return MainSelection(); }

void FightFrame(Road& r) {
    Fight& f = r.fight;
    const uint32_t window = r.script.windowId;
    const SdlPush push = [](const SDL_Event& e) {
        SDL_Event copy = e;
        SDL_PushEvent(&copy);
    };
    auto key = [&](SDL_Scancode scancode, SDL_Keycode sym, bool down) {
        push(KeyEvent(window, scancode, sym, down));
    };
    ++f.frames;
    const int since = ++f.frame - f.phaseStart;
    auto go = [&f](int phase) {
        f.phase = phase;
        f.phaseStart = f.frame;
    };
    const int32_t team = GetLocalPlayerTeam();
    const GameTypeGeneral* rules = GetGeneralGameType();
    if (rules && rules->endingStarted) {
        if (!f.decidedAtFrame) {
            f.decidedAtFrame = f.frame;
            for (int32_t t = 1; t <= 2; ++t) f.states[t] = rules->GetTeamState(t);
        }
        return;
    }
    Craft* focus = GetFocusCraft(false);
    if (focus && (focus->IsDying() || focus->IsDead())) focus = nullptr;  // lost: the rules decide
    if (const CraftProcess* process = focus ? focus->GetCraftProcess() : nullptr)
        if (f.picked && process->PrimaryCommand == CMD_ATTACK && process->CommandedTarget == f.picked)
            ++f.flownAttacking;
    switch (f.phase) {
        case Fight::WAIT:
            if (f.frame < 30 || !focus) break;
            for (Craft* c : Craft::GetCraftList())
                if (LiveOwn(c, team)) f.own.push_back(c->GetHandle());
            std::sort(f.own.begin(), f.own.end());
            for (int32_t t = 1; t <= 2; ++t)
                if (const Team* record = GetTeam(t)) f.colours[t] = record->colorIndex;
            if (GetInstantActionServices().teamStartPosition)
                GetInstantActionServices().teamStartPosition(team == 1 ? 2 : 1, f.enemyStart);
            go(Fight::SELECT_ALL);
            break;
        case Fight::SELECT_ALL:
            if (since == 1) key(SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, true);
            if (since == 4) key(SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, false);
            if (since == 10) {
                f.selected = Selection();
                go(Fight::LOOK);
            }
            break;
        case Fight::LOOK: {
            if (!focus) break;  // the player's ships are gone: the rules decide
            f.focus = focus->GetHandle();
            GameObject* target = GetFocusCraftTarget(focus);
            const Craft* aimed = target ? LiveCraftOf(target->GetHandle()) : nullptr;
            if (since < 10) break;
            if (aimed && aimed->GetTeam() != team && aimed->GetTeam() > 0) {
                // The flown ship is the player's own: its beams fire on the
                // fire key, once the target is in their reach; until then
                // the movement cursor takes it there.
                WeaponSystem* weapons = focus->GetWeaponSystem();
                const CraftProcess* process = focus->GetCraftProcess();
                if (weapons && weapons->CanVorlanceFireAt(target))
                    go(Fight::FIRE);
                else if (!process || process->PrimaryCommand != CMD_ATTACK)
                    go(Fight::TARGET);  // not attacking it (yet): aim and send it again
                break;
            }
            if (GetNearestEnemy(false)) {
                go(Fight::TARGET);
            } else if (f.frame - f.lastLeg > 240) {
                f.goal = f.enemyStart;
                go(Fight::MOVE);
            }
            break;
        }
        case Fight::FIRE:
            if (since == 1) {
                key(SDL_SCANCODE_SPACE, SDLK_SPACE, true);
                ++f.volleys;
            }
            if (since == 12) key(SDL_SCANCODE_SPACE, SDLK_SPACE, false);
            if (since == 16) go(Fight::LOOK);
            break;
        case Fight::TARGET:
            // The enemy list key held: the pitch-up key picks the nearest
            // enemy, the do-target key aims the flown ship at it.
            if (since == 1) key(SDL_SCANCODE_T, SDLK_t, true);
            if (since == 4) {
                f.picked = GetNearestEnemy(false);
                key(SDL_SCANCODE_KP_8, SDLK_KP_8, true);
            }
            if (since == 7) key(SDL_SCANCODE_KP_8, SDLK_KP_8, false);
            if (since == 10) {
                key(SDL_SCANCODE_TAB, SDLK_TAB, true);
                ++f.attacks;
            }
            if (since == 13) key(SDL_SCANCODE_TAB, SDLK_TAB, false);
            // The do-target key aims the flown ship and sends the rest of
            // the fleet; the highlight's Attack button sends the ship itself.
            if (focus && ClickModeButton(push, window, "Attack", since, 16, f.why)) ++f.attackClicks;
            if (since == 24) key(SDL_SCANCODE_T, SDLK_t, false);
            if (since == 40) {
                const GameObject* target = focus ? GetFocusCraftTarget(focus) : nullptr;
                if (target && f.picked && target->GetHandle() == f.picked) ++f.targeted;
                go(Fight::LOOK);
            }
            break;
        case Fight::MOVE:
            if (f.leg.Step(push, window, f.frame, LiveCraftOf(f.focus), f.goal)) {
                f.lastLeg = f.frame;
                go(Fight::LOOK);
            }
            if (!f.leg.why.empty()) {
                f.why = f.leg.why;
                g_Program.RequestClose();
            }
            break;
        default:
            break;
    }
    // Time for the input thread to sample what was just pushed.
    plat::Sleep(1);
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
    if (std::strcmp(step, "ShellFrame") != 0 && std::strcmp(step, "InterfaceUpdate") != 0) return;
    Seen(r);
    if (r.fighting && std::strcmp(step, "InterfaceUpdate") == 0 && !r.seen.empty() && r.seen.back() == "Game")
        FightFrame(r);
    r.script.Frame();
    plat::Sleep(1);
}

class NewPlayerRoad : public FocusedWindow<StarterLoggedRunFixture> {
protected:
    NewPlayerRoad() { m_commandLine = "-windowed -res 1024 768 -record"; }
    void BeforeOpen() override {
        StarterLoggedRunFixture::BeforeOpen();
        // As the entry point does: the record layouts of the sound tables.
        RegisterDataTypes();
        DbDefHeaders::ReadAllHeaders();
    }
    void TearDown() override {
        s_road = nullptr;
        FocusedWindow::TearDown();
    }
};

TEST_F(NewPlayerRoad, FromTheIntroThroughASkirmishAndItsDebriefingToTheSoundOptionsThatOutliveARestart) {
    g_Program.SetExitCode(0);
    Road road;
    frontend::Script& s = road.script;
    s.windowId = m_windowId;
    s.findWindow = [] { return FocusGameWindow(); };
    s.giveUp = 6000;
    refpicture::Picture menuPicture, debriefingPicture, debriefing800, optionsPicture, soundPicture;
    uint32_t musicBefore = 0;
    std::vector<std::string> shownKills, statKills;
    std::vector<std::pair<int32_t, int32_t>> rowColours;  // each listed record's colour, its team's
    std::string mapShown;
    auto displayMode = [](int width, int height) {
        // As the graphics options set it: the engine remakes its device.
        Quarn3D_GraphicsSettings& g = g_pUserProfile->m_graphics;
        g.m_width = width;
        g.m_height = height;
        g.m_dirty = 1;
    };
    s.steps.push_back({"MainMenu", "TitleButton", [&] { menuPicture = frontend::CaptureScreen(); }, 20});
    // Back from the title screen.
    // The skirmish set-up: the connection screen's host on the small map,
    // the set-up screen with a medium computer, Launch.
    s.steps.push_back({"MainMenu", "SkirmishSetupButton", {}, 20});
    s.steps.push_back({"MultiplayerConnection", "HostMapSelection>RightCap", {}, 20});
    s.steps.push_back({"MultiplayerConnection", "CreateGameButton", {}, 10});
    s.steps.push_back({"MultiplayerSetup", "Launch_PC",
                       [&] {
                           if (StandardComponent* c = frontend::FindFrontEnd("MapText"))
                               if (auto* t = dynamic_cast<StandardPureTextCodeLabel*>(c))
                                   mapShown = t->GetDisplayText() ? t->GetDisplayText() : "";
                       },
                       30});
    s.steps.push_back({"Game", "", [&] { road.fighting = true; }, 5});
    s.steps.push_back({"KaldorsLog", "",
                       [&] {
                           debriefingPicture = frontend::CaptureScreen();
                           statKills = debriefing::StatRows();
                           shownKills = debriefing::ShownRows();
                           if (const GameStats* stats = GetGameStats())
                               for (int32_t p : RankPlayers(*stats)) {
                                   const GameStatRecord* r = stats->GetRecord(p);
                                   const int32_t side = r->side >= 1 && r->side <= 2 ? r->side : 0;
                                   rowColours.emplace_back(r->colorIndex,
                                                           side ? road.fight.colours[side] : -1);
                               }
                           displayMode(800, 600);
                       },
                       20});
    s.steps.push_back({"KaldorsLog", "",
                       [&] {
                           if (frontend::BackBufferWidth() == 800) debriefing800 = frontend::CaptureScreen();
                           displayMode(1024, 768);
                       },
                       10});
    s.steps.push_back({"KaldorsLog", "MultiplayerMainMenuButton", {}, 10});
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
    EXPECT_EQ(g_Program.GetExitCode(), 0);
    EXPECT_EQ(mapShown, "Narrows");
    // The battle as the player fought it: the select-all key took every
    // craft of the player, the targeting keys picked the nearest enemy and
    // the attack made it the focus craft's target; the rules decided it.
    const Fight& f = road.fight;
    EXPECT_TRUE(f.why.empty()) << f.why;
    EXPECT_FALSE(f.own.empty());
    EXPECT_EQ(f.selected, f.own);
    EXPECT_GE(f.attacks, 1);
    EXPECT_GE(f.targeted, 1);
    EXPECT_GE(f.attackClicks, 1);
    EXPECT_GT(f.flownAttacking, 0) << "the highlight's Attack button never sent the flown ship";
    EXPECT_GT(f.decidedAtFrame, 0) << "not decided in " << f.frames << " frames";
    const std::string decided = LogLineWith(recorded, "Game decided at");
    EXPECT_FALSE(decided.empty());
    // One side won, the other lost: either may.
    const int32_t* states = f.states;
    EXPECT_TRUE((states[1] == GameTypeGeneral::VICTORIOUS && states[2] != GameTypeGeneral::VICTORIOUS) ||
                (states[2] == GameTypeGeneral::VICTORIOUS && states[1] != GameTypeGeneral::VICTORIOUS))
        << states[1] << " " << states[2];
    ASSERT_EQ(shownKills.size(), 2u);
    EXPECT_EQ(shownKills, statKills);
    // The rows wear the colours the set-up gave the teams, not the ones the
    // teams had before the slots' colours reached them.
    ASSERT_EQ(rowColours.size(), 2u);
    for (const auto& [record, team] : rowColours) {
        EXPECT_EQ(record, team);
        EXPECT_GT(record, 0);
    }
    EXPECT_NE(rowColours[0].first, rowColours[1].first);
    // Each screen as its reference; the title's clip rectangle only lit.
    const std::string references = std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/";
    refpicture::ExpectLikeReference(menuPicture, references + "main_menu_1024x768.tga");
    EXPECT_GT(BlankClip(road.intro), 1000) << "the intro's clip plays";
    refpicture::ExpectLikeReference(road.intro, references + "new_player_intro_1024x768.tga");
    EXPECT_GT(BlankClip(road.title), 1000) << "the attract clip plays";
    refpicture::ExpectLikeReference(road.title, references + "new_player_title_1024x768.tga");
    EXPECT_GT(BlankClip(road.loading), 1000) << "the loading clip plays";
    refpicture::ExpectLikeReference(road.loading, references + "new_player_loading_1024x768.tga");
    refpicture::ExpectLikeReference(debriefingPicture, references + "new_player_debriefing_1024x768.tga");
    ASSERT_EQ(debriefing800.width, 800) << "the display mode did not change";
    refpicture::ExpectLikeReference(debriefing800, references + "new_player_debriefing_800x600.tga");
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
    ASSERT_FALSE(sums.empty());
    const std::string line = LogLineWith(recorded, "Replay recorded to ");
    ASSERT_FALSE(line.empty());
    CloseProgram();
    m_commandLine = "-headless " + line.substr(std::strlen("Replay recorded to "));
    ASSERT_NO_FATAL_FAILURE(OpenProgram());
    LogCapture playLog({checksums, &LOG_SYSTEM});
    g_Program.Run();
    const std::string played = playLog.Finish();
    EXPECT_NE(played.find("Replay played to its end\n"), std::string::npos) << LogLineWith(played, "Replay");
    EXPECT_EQ(g_Program.GetExitCode(), 0);
    EXPECT_EQ(LoggedChecksums(played), sums);
}

}  // namespace
