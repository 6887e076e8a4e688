// The comms panel in games the starter skirmish is not, through the real
// program and pushed SDL events.
// - The alliances skirmish (sol/kld_mp04_alliances.ias), heard through
//   OpenAL Soft's wave-file driver: allied victory starts off for every
//   team, the rows show the stances and, an instant-action game, no
//   allied-victory or latency toggle. A press of the computer row's
//   "commBarNeutral" changes the local team's stance as its order
//   executes: the row shows it (with the marker on the computer's own
//   stance, still enemy), the chat has the local player's line and the
//   advisor event "AlliancesChangedNotification" is in the written file,
//   against a silent moment before the press (every other sound of the
//   table turned down).
// - The map played as a local game (sol/kld_mp04_test_map.sol), no
//   instant action: the allied-victory toggle starts on, the latency
//   toggle off; a press of the allied-victory toggle sends its order, which
//   outside alliance games changes no flag, and the toggle shows the flag
//   again.
// Both panels are compared with their reference pictures.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "AloneInProcess.h"
#include "InterfacePixels.h"
#include "PresentedFrame.h"
#include "ProgramProcessFixture.h"
#include "WaveFileOutput.h"
#include "audio/Audio.h"
#include "audio/SoundTables.h"
#include "command/OverView.h"
#include "core/LDataTypes.h"
#include "hud/ChatDisplay.h"
#include "hud/CommDisplay.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "net/TransportLocal.h"
#include "platform/PlatTime.h"
#include "program/Program.h"
#include "rules/Team.h"
#include "services/Localized_Strings.h"
#include "services/UserProfile.h"
#include "support/ReferencePicture.h"
#include "support/SdlEvents.h"
#include "tactical/AI.h"
#include "ui/StandardButton.h"
#include "ui/UIFramework.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kListen = 0.5;  // the quiet moment before the press
constexpr double kHeard = 2.0;   // from the order's execution on

struct Script {
    uint32_t window = 0;
    int width = 0, height = 0;
    int frames = 0, phase = 0, phaseStart = 0;
    bool alliances = true;  // which of the two games
    // Alliances.
    bool opened = false, allianceGame = false, alliedVictoryOffForAll = false, noToggles = false;
    int32_t computerSlot = -1, stanceBefore = -1;
    bool enemyOnBefore = false, stanceChanged = false, neutralOn = false, enemyMarked = false;
    std::string line, neutralText, computerName;
    // The local game.
    bool togglesShown = false, alliedVictoryOnAtStart = false, latencyOffAtStart = false;
    bool toggleShowsFlagAgain = false, flagStayedOn = false;
    int32_t victoryOrders = 0, victoryOrderValue = -1;
    // Sound.
    bool muted = false;
    double quietAt = -1.0, heardAt = -1.0;
    Clock::time_point audioOpened;
    bool pictureWanted = false;
    refpicture::Picture picture;
    bool done = false;
};
Script* s_script = nullptr;

// The executed diplomacy orders' presentation, noted on its way to the
// panel: the allied-victory orders and the state they carried.
void (*s_applied)(int32_t, int32_t, int32_t, int32_t) = nullptr;
void NoteDiplomacy(int32_t node, int32_t kind, int32_t slot, int32_t value) {
    if (s_script && kind == 9) {
        ++s_script->victoryOrders;
        s_script->victoryOrderValue = value;
    }
    if (s_applied) s_applied(node, kind, slot, value);
}

int Px(float x) { return InterfaceToPixelX(x, s_script->width); }
int Py(float y) { return InterfaceToPixelY(y, s_script->height); }

void Click(const Rect2f& r, int since, int at) {
    PushInterfaceClick(s_script->window, s_script->width, s_script->height, r, since, at);
}
void Key(SDL_Scancode code, SDL_Keycode sym, int since, int at) {
    PushKeyTap(s_script->window, code, sym, since, at);
}

void Next(Script& s) {
    ++s.phase;
    s.phaseStart = s.frames;
}

// Seconds of the wave file now: the device's own clock, else the wall clock
// since the device opened.
double FileSeconds() {
    const double mixed = WaveFileOutput::MixedSeconds();
    if (mixed >= 0.0) return mixed;
    return std::chrono::duration<double>(Clock::now() - s_script->audioOpened).count();
}

// Only the advisor event is heard: the music down, every other row of the
// sound table silent.
void Mute() {
    g_pUserProfile->m_interface.values[kSoundVolumeMusic] = 0;
    for (int32_t i = 0; i < g_pSoundTable->GetCount(); ++i) {
        DbSoundInfo* row = g_pSoundTable->Get(i);
        if (row && row->fileName && std::strcmp(row->fileName, "adv_alliances_changed.wav") != 0)
            row->volume = 0.0f;
    }
}

const GameSetup* Setup() {
    const Transport* t = Transport::GetWorldTransport();
    return t ? t->GetGameSetup() : nullptr;
}

// Phases shared by both games: the game settles, then "toggle_comms".
bool OpenThePanel(Script& s, int since) {
    CommDisplay& comms = GetCommDisplay();
    if (s.phase == 0) {
        if (s.frames == 1 && GetGlobalAI()) GetGlobalAI()->DisableTeamAI(2);
        if (s.frames >= 40 && GetMainOverview()) {
            g_pUserProfile->SetEditorMode(false);
            Next(s);
        }
        return false;
    }
    if (s.phase == 1) {
        Key(SDL_SCANCODE_DELETE, SDLK_DELETE, since, 3);
        if (since > 8 && comms.IsOpen()) {
            s.opened = true;
            Next(s);
        }
        if (since > 200) s.phase = 99;
        return false;
    }
    return true;
}

void DriveAlliances(Script& s, int since) {
    CommDisplay& comms = GetCommDisplay();
    const GameSetup* setup = Setup();
    switch (s.phase) {
        case 2: {
            s.allianceGame = comms.IsAllianceGame();
            s.alliedVictoryOffForAll = true;
            for (int32_t t = 1; t <= 8; ++t)
                if (comms.GetAlliedVictory(t)) s.alliedVictoryOffForAll = false;
            s.noToggles = !comms.GetAlliedVictoryToggle() && !comms.GetLatencyToggle();
            for (int32_t i = 0; setup && i < comms.GetRowCount(); ++i)
                if (setup->GetSlotType(i) >= 3 && setup->GetSlotType(i) <= 6 && s.computerSlot < 0)
                    s.computerSlot = i;
            CommBar* row = comms.GetRow(s.computerSlot);
            if (!row) {
                s.phase = 99;
                break;
            }
            s.stanceBefore = GetTeam(GetLocalPlayerTeam())->GetRelation(row->GetTeam());
            s.enemyOnBefore = row->GetStanceButton(0)->GetButtonState() == 2;
            Next(s);
            break;
        }
        case 3:
            // A quiet moment, then the press.
            if (s.quietAt < 0.0) s.quietAt = FileSeconds();
            if (FileSeconds() - s.quietAt < kListen) break;
            Next(s);
            break;
        case 4: {
            CommBar* row = comms.GetRow(s.computerSlot);
            Click(row->GetStanceButton(1)->GetScreenRect(), since, 2);
            const int32_t now = GetTeam(GetLocalPlayerTeam())->GetRelation(row->GetTeam());
            if (since > 8 && now == Team::NEUTRAL) {
                s.heardAt = FileSeconds();
                s.stanceChanged = true;
                // The texts while the program's string tables are there.
                s.neutralText = LocalizedText("GUI_POP_COMM_MSG_NEUTRAL");
                s.computerName = row->GetNameText()->GetPlayerName();
                if (ChatDisplay* chat = GetChatDisplay())
                    for (const ChatDisplay::Line& l : chat->GetLines())
                        if (l.text.find(LocalizedText("GUI_POP_COMM_MSG_CONSDR")) == 0) s.line = l.text;
                Next(s);
            }
            if (since > 200) s.phase = 99;
            break;
        }
        case 5: {
            CommBar* row = comms.GetRow(s.computerSlot);
            // The mouse leaves the panel for its picture, and the chat's
            // line (it fades by the clock) goes.
            if (since == 1) {
                PushMotion(s.window, Px(100), Py(700));
                if (ChatDisplay* chat = GetChatDisplay())
                    while (!chat->GetLines().empty()) chat->RemoveOldestLine();
            }
            if (since == 6) {
                s.neutralOn = row->GetStanceButton(1)->GetButtonState() == 2 &&
                              row->GetStanceButton(0)->GetButtonState() == 1;
                s.enemyMarked = row->GetStanceButton(0)->HasMarker() &&
                                !row->GetStanceButton(1)->HasMarker() &&
                                !row->GetStanceButton(2)->HasMarker();
                s.pictureWanted = true;
            }
            if (since > 8 && FileSeconds() - s.heardAt >= kHeard) s.phase = 99;
            break;
        }
        default:
            break;
    }
}

void DriveLocalGame(Script& s, int since) {
    CommDisplay& comms = GetCommDisplay();
    ToggleButton* victory = comms.GetAlliedVictoryToggle();
    switch (s.phase) {
        case 2:
            s.togglesShown = victory && comms.GetLatencyToggle();
            if (!s.togglesShown) {
                s.phase = 99;
                break;
            }
            s.alliedVictoryOnAtStart = victory->IsOn();
            s.latencyOffAtStart = comms.GetLatencyToggle()->GetButtonState() == 1;
            if (since == 2) PushMotion(s.window, Px(100), Py(700));
            if (since == 6) s.pictureWanted = true;
            if (since == 10) Next(s);
            break;
        case 3:
            if (since == 1) {
                s_applied = GetTeamServices().diplomacyApplied;
                GetTeamServices().diplomacyApplied = &NoteDiplomacy;
            }
            // The press turns the toggle off and sends that state; the
            // executed order shows the flag again.
            Click(victory->GetScreenRect(), since, 2);
            if (since == 40) {
                s.toggleShowsFlagAgain = victory->IsOn();
                s.flagStayedOn = comms.GetAlliedVictory(GetLocalPlayerTeam());
                GetTeamServices().diplomacyApplied = s_applied;
                s.phase = 99;
            }
            break;
        default:
            break;
    }
}

void Drive() {
    Script& s = *s_script;
    const int since = ++s.frames - s.phaseStart;
    if (s.frames > 4000) s.phase = 99;
    if (s.alliances && !s.muted && g_pSoundTable && g_pUserProfile) {
        Mute();
        s.muted = true;
    }
    if (OpenThePanel(s, since)) (s.alliances ? DriveAlliances : DriveLocalGame)(s, since);
    if (s.phase == 99 && !s.done) {
        s.done = true;
        g_Program.RequestClose();
    }
    plat::Sleep(2);
}

void Step(const char* step, void*) {
    if (!s_script) return;
    if (std::strcmp(step, "AudioManager") == 0) s_script->audioOpened = Clock::now();
    if (std::strcmp(step, "CameraModeAdvance") == 0) Drive();
}

void Picture() {
    Script& s = *s_script;
    if (!s.pictureWanted) return;
    s.pictureWanted = false;
    s.picture = CaptureSettledWorldFrame(s.width, s.height, 3);
}

class CommsGames : public StarterProgramFixture {
protected:
    void Run(Script& script) {
        script.window = FocusGameWindow();
        ASSERT_NE(script.window, 0u);
        const bool pacing = TransportLocal::IsFramePacing();
        const int32_t fixedMs = TransportLocal::GetFixedFrameMs();
        TransportLocal::SetFramePacing(false);
        TransportLocal::SetFixedFrameMs(33);
        g_Program.SetFrameHook(&Picture);
        g_Program.Run();
        g_Program.SetFrameHook(nullptr);
        Program::SetStepHook(nullptr, nullptr);
        TransportLocal::SetFramePacing(pacing);
        TransportLocal::SetFixedFrameMs(fixedMs);
    }
    void ExpectPicture(Script& s, const char* name) {
        ASSERT_EQ(s.picture.width, s.width) << "the picture was taken";
        const std::string dir = std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/";
        refpicture::ExpectLikeReference(CropInterfaceRect(s.picture, Rect2f(212, 120, 600, 440)), dir + name);
    }
};

constexpr char kAloneMarker[] = "PALISADE_COMMS_ALLIANCES_ALONE";

class CommsAlliances : public CommsGames {
protected:
    const char* CommandLine() const override {
        return "-nointro -windowed -res 1024 768 sol/kld_mp04_alliances.ias";
    }
    void SetUp() override {
        m_handOver = ShouldRunAlone(kAloneMarker);
        if (!m_handOver) CommsGames::SetUp();
    }
    void TearDown() override {
        if (!m_handOver) CommsGames::TearDown();
    }
    void BeforeOpen() override {
        CommsGames::BeforeOpen();
        // As the entry point does before the program opens: the record
        // layouts the sound tables are read by.
        RegisterDataTypes();
        DbDefHeaders::ReadAllHeaders();
        m_wave.Open("palisade_comms_alliances");
        // The hook is set before the sound device opens, to note when.
        Program::SetStepHook(&Step, nullptr);
    }
    void AfterClose() override {
        CommsGames::AfterClose();
        m_wave.Close();
    }
    bool m_handOver = false;
    WaveFileOutput m_wave;
};

class CommsLocalGame : public CommsGames {
protected:
    const char* CommandLine() const override {
        return "-nointro -windowed -res 1024 768 sol/kld_mp04_test_map.sol";
    }
};

TEST_F(CommsAlliances, AStancePressChangesTheRowShowsTheLineAndIsHeard) {
    if (m_handOver) {
        EXPECT_EQ(RunCurrentTestAlone(kAloneMarker), 0) << "the test in a process of its own";
        return;
    }
    Script script;
    script.width = 1024, script.height = 768;
    s_script = &script;
    script.audioOpened = Clock::now();
    Run(script);
    CloseProgram();  // the device closes: the file is whole
    s_script = &script;
    ASSERT_TRUE(script.opened) << "\"toggle_comms\" opened the panel";
    EXPECT_TRUE(script.allianceGame);
    EXPECT_TRUE(script.alliedVictoryOffForAll) << "an alliances game starts with allied victory off";
    EXPECT_TRUE(script.noToggles) << "an instant-action game has neither toggle";
    ASSERT_GE(script.computerSlot, 0) << "the computer's row";
    EXPECT_EQ(script.stanceBefore, Team::ENEMY);
    EXPECT_TRUE(script.enemyOnBefore) << "the row shows the stance";
    ASSERT_TRUE(script.stanceChanged) << "the press's order made the computer's team neutral";
    EXPECT_TRUE(script.neutralOn) << "the row shows the new stance";
    EXPECT_TRUE(script.enemyMarked) << "the marker: the computer's own stance, still enemy";
    EXPECT_FALSE(script.line.empty()) << "the local player's line";
    ASSERT_FALSE(script.computerName.empty());
    EXPECT_NE(script.line.find(" " + script.computerName + " " + script.neutralText), std::string::npos)
        << script.line;
    ExpectPicture(script, "comms_alliances_1024.tga");

    const std::vector<float> wave = m_wave.Read();
    ASSERT_FALSE(wave.empty()) << "no wave file written";
    ASSERT_GE(script.quietAt, 0.0);
    ASSERT_GE(script.heardAt, 0.0);
    const float quiet = WaveFileOutput::Peak(wave, script.quietAt, kListen - 0.05),
                heard = WaveFileOutput::Peak(wave, script.heardAt - 0.1, kHeard);
    EXPECT_LT(quiet, 0.002f) << "the game before the press is silent";
    EXPECT_GT(heard, 0.01f) << "the advisor event is in the file at " << script.heardAt << " s";
    std::printf("alliances changed: quiet peak %.4f at %.2f s, advisor peak %.3f at %.2f s\n", quiet,
                script.quietAt, heard, script.heardAt);
    s_script = nullptr;
}

TEST_F(CommsLocalGame, TheTogglesShowAndAlliedVictoryStaysOnOutsideAlliances) {
    Script script;
    script.width = 1024, script.height = 768;
    script.alliances = false;
    s_script = &script;
    Program::SetStepHook(&Step, nullptr);
    Run(script);
    ASSERT_TRUE(script.opened) << "\"toggle_comms\" opened the panel";
    ASSERT_TRUE(script.togglesShown) << "a game other than instant action has both toggles";
    EXPECT_TRUE(script.alliedVictoryOnAtStart);
    EXPECT_TRUE(script.latencyOffAtStart);
    EXPECT_EQ(script.victoryOrders, 1) << "the press sent one order, executed";
    EXPECT_EQ(script.victoryOrderValue, 0) << "the press turned the toggle off and sent that state";
    EXPECT_TRUE(script.flagStayedOn) << "outside alliance games the flag stays";
    EXPECT_TRUE(script.toggleShowsFlagAgain) << "the executed order shows the flag again";
    ExpectPicture(script, "comms_toggles_1024.tga");
    s_script = nullptr;
}

}  // namespace
