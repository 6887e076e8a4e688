#include "program/GameLoop.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "audio/AudioManager.h"
#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "core/LMessageBox.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "net/TransportLocal.h"
#include "platform/PlatFloat.h"
#include "net/Replay.h"
#include "net/ReplayRecorder.h"
#include "net/TransportReplay.h"
#include "program/InstantAction.h"
#include "program/ReplaySession.h"
#include "services/UserProfile.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "platform/PlatTime.h"
#include "render/Quarn3D_Texture.h"
#include "services/Cmdline.h"
#include "ui/CursorInterface.h"
#include "ui/InputDrivers.h"
#include "ui/InterfaceResources.h"
#include "ui/InputSampling.h"
#include "ui/LController.h"
#include "world/LoadScreenScene.h"
#include "world/SpaceBackground.h"
#include "shell/FrontEndGameManager.h"

LCONFIG_DEFINE_FLOAT(cfg_MP_GAME_SPEED, 3.0f, true);
LCONFIG_DEFINE_FLOAT(cfg_SP_GAME_SPEED, 3.0f, true);

namespace {

// The program's box is the core library's dialog; installed before main
// runs, so the first box of the run is already it.
[[maybe_unused]] const bool s_dialogInstalled = (LMessageBox::SetBoxFunction(&LMessageBox::DialogBox), true);

enum SessionKind : int32_t { SESSION_SINGLE = 0, SESSION_SKIRMISH = 1, SESSION_NETWORK = 2 };

// Presence values of the session kinds (the platform-presence hook of the
// object model only logs them).
constexpr int32_t kPresenceNetwork = 5;
constexpr int32_t kPresenceSkirmish = 3;
constexpr int32_t kPresenceSingle = 6;

}  // namespace

bool IsCutOf(const char* cut, const char* full) {
    if (!cut || !full) return false;
    const size_t n = std::strlen(cut);
    return std::strlen(full) > n && std::strncmp(cut, full, n) == 0;
}

GameLoopImp::GameLoopImp(const char* gameText) : LoopMode("Game"), m_gameText(gameText ? gameText : "") {}

GameLoopImp::~GameLoopImp() {
    // Call sites: the open-game record's overview screen and companion are
    // released, and the game's global view settings cleared (command interface).
    m_record = OpenGameRecord{};
}

void GameLoopImp::ApplySessionKind(Transport& transport) {
    UserProfile* profile = g_pUserProfile;
    float speed = cfg_SP_GAME_SPEED;
    int32_t presence = kPresenceSingle;
    if (transport.IsSinglePlayerMission()) {
        m_sessionKind = SESSION_SINGLE;
        m_network = 0;
    } else if (transport.IsInstantAction()) {
        m_sessionKind = SESSION_SKIRMISH;
        m_network = 0;
        speed = cfg_MP_GAME_SPEED;
        presence = kPresenceSkirmish;
    } else {
        m_sessionKind = SESSION_NETWORK;
        m_network = 1;
        speed = cfg_MP_GAME_SPEED;
        presence = kPresenceNetwork;
        if (profile) {
            profile->m_game.optionByte = false;
            profile->m_game.difficulty = 0;
        }
    }
    LLOG(LOG_SYSTEM, LOG_LOG, "Platform presence %d\n", presence);
    // Settings and profile values are held to the game's range before any
    // conversion: a float beyond int range has no defined integer.
    const int32_t clamped = Transport::ClampGameSpeed(speed);
    if (profile) profile->m_game.gameSpeed = static_cast<float>(clamped);
    transport.SetGameSpeed(clamped);
}

void GameLoopImp::RestoreProfile() {
    UserProfile* profile = g_pUserProfile;
    if (!profile) return;
    if (m_sessionKind == SESSION_NETWORK) {
        profile->m_game.difficulty = m_savedDifficulty;
        profile->m_game.gameSpeed = static_cast<float>(m_savedGameSpeed);
        profile->m_game.optionByte = m_savedOptionByte != 0;
    } else if (m_sessionKind == SESSION_SKIRMISH) {
        profile->m_game.gameSpeed = static_cast<float>(m_savedGameSpeed);
    }
}

void GameLoopImp::Enter() {
    if ((m_resumeFlags & 1u) == 0) {
        if (g_Program.IsFrontEndScene()) {
            m_network = 0;
            Program::Step("LeaveFrontEndScene");
            Leave();
        }
        Program::Step("ClaimDevice");
        Quarn3D_ClaimDeviceOwnership();
        Program::Step("LoadingScreenStart");
        plat::SetFloatControl();

        if (const UserProfile* profile = g_pUserProfile) {
            m_savedDifficulty = profile->GetDifficulty(true);
            m_savedOptionByte = profile->m_game.optionByte ? 1 : 0;
            m_savedGameSpeed = Transport::ClampGameSpeed(profile->m_game.gameSpeed);
        }

        if (!Transport::GetSessionTransport()) {
            Program::Step("CreateLocalTransport");
            // A saved skirmish (the load-save test's save) goes on as one.
            TransportLocal* local = NewLocalTransportFor(m_gameText.c_str());
            if (local) {
                Transport::SetSessionTransport(local);
                local->CreateGameSetup(true, 0, 0);
                // The set-up created for a file names that file (its field
                // keeps a cut of it; the loop opens the whole text).
                if (GameSetup* created = local->GetGameSetup(); created && !m_gameText.IsEmpty()) {
                    created->SetMapFileRaw(m_gameText.c_str());
                    created->MarkChanged(false);
                }
            }
        }
        Transport* transport = Transport::GetSessionTransport();
        GameSetup* setup = transport ? transport->GetGameSetup() : nullptr;
        // Call site: when the set-up carries the instant-action flag (lockstep
        // layer), ReadInstantActionSetup(setup->GetMapFileName()) reads it
        // again from its session file.

        Program::Step("SessionKind");
        if (transport) ApplySessionKind(*transport);
        if (g_pCmdline) SetEditorMode(g_pCmdline->IsEditMode());

        // The set-up's map file is what the game opens; without a set-up the
        // loop's own text.
        // The set-up's field is cut to its exchanged size: a name that is a
        // cut of the loop's own text (a long path) never replaces it.
        LStr file(m_gameText);
        const char* setupFile = setup ? setup->GetMapFileName() : nullptr;
        if (setupFile && setupFile[0] && !IsCutOf(setupFile, m_gameText.c_str())) file.Set(setupFile);
        {
            // The loading screen's key: the mission the front end chose, else
            // the file this loop opens.
            Program::Step("LoadScreenBegin");
            const FrontEndGameManager* manager = GetFrontEndGameManager();
            const LStr chosen = manager ? manager->GetCurrentMissionFile() : LStr();
            LoadScreenBegin(chosen.IsEmpty() ? file.c_str() : chosen.c_str());
        }
        Program::Step("GameOpen");
        m_opened = g_Program.GameOpen(file.c_str(), &m_record, Program::kLoadFlagsGame);
        if (!m_opened && m_failedLoadEndsProgram) {
            LLOG(LOG_SYSTEM, LOG_ERROR, "The game %s could not be loaded: the program ends\n", file.c_str());
            g_Program.SetExitCode(kExitLoadFailed);
        }

        if (transport) transport->SendLoadProgress(0.95f, false);
        Program::Step("WaitUrgentTextures");
        // urgent: delay value 2 or less; the loading screen goes on meanwhile.
        while (!Quarn3D_IsTextureQueueClear(2.0f)) {
            DrawLoadScreenScene("WaitUrgentTextures");
            plat::Sleep(33);
        }
        Program::Step("LoadingScreenEnd");
        LoadScreenEnd();
        plat::SetFloatControl();
        Program::Step("AudioUnpause");
        if (AudioManager* audio = GetAudioManager()) audio->ForceUnpause();
        if (transport) transport->SendLoadProgress(1.0f, true);
        Program::Step("GamePadsReset");
        ResetControllerState();
        if (m_opened && transport) {
            StartRecording(*transport);
            Program::Step("TransportOpenGameLoop");
            transport->OpenGameLoop(g_Program);
        }
        Program::Step("ClaimDevice");
        Quarn3D_ClaimDeviceOwnership();
    } else {
        Program::Step("AudioUnpause");
        if (AudioManager* audio = GetAudioManager()) audio->Unpause();
        Program::Step("PopViewMode");  // the view saved when the loop was suspended
        PopViewMode();
        Program::Step(
            "OverviewCurrent");  // Call site: the record's overview becomes current (command interface).
        OpenInterface(&GetGameInterfaceConfiguration());
        // The background kept when the loop was suspended comes back.
        if (!m_savedBackgroundArt.empty())
            SetBackgroundArt(m_savedBackgroundArt.c_str(), m_savedBackgroundIntensity);
        m_resumeFlags = 0;
    }
    Program::Step("GamePadRumble");
    ControllerEnableRumble(g_pUserProfile ? g_pUserProfile->m_game.vibration : true);
    Program::Step("InputResumeSampling");
    InputResumeSampling();
}

void GameLoopImp::StartRecording(const Transport& transport) {
    const bool wanted = (g_pCmdline && g_pCmdline->IsRecordReplay()) || cfg_RecordReplays != 0;
    if (!wanted || g_replayRecorder || dynamic_cast<const TransportReplay*>(&transport)) return;
    // The editor changes the world outside the orders: a replay of it
    // could not play back.
    if (g_Program.IsEditorMode()) {
        LLOG(LOG_SYSTEM, LOG_WARN, "The editor records no replay: -record is ignored\n");
        return;
    }
    Program::Step("ReplayRecorder");
    // The opening chapter is the game as it stands before its first step.
    if (!StartReplayRecording(transport)) return;
    delete g_replayChapterControl;
    g_replayChapterControl =
        new ReplayChapterControl(g_Program.GetReplayChapterRequest(), g_Program.GetRuleEngineGate());
}

void GameLoopImp::Frame() {
    // A close request (window, SIGTERM) quits as the other loops do.
    if (g_Program.IsCloseRequested()) {
        LoopModeQuit(nullptr);
        return;
    }
    Transport* transport = Transport::GetSessionTransport();
    if (!transport) {
        // No session: the window and a close request are still served.
        PumpMessages();
        return;
    }
    transport->RunCycle(g_Program);
    // The game is whole between frames: the load-save test saves here.
    RunDueLoadSaveTest();
    // A replay that has played to its end ends the program.
    const int32_t replayExit = GetFinishedReplayExitCode();
    if (replayExit >= 0) {
        g_Program.SetExitCode(replayExit);
        LoopModeQuit(nullptr);
    }
}

void GameLoopImp::Leave() {
    Program::Step("InputPauseSampling");
    InputPauseSampling();
    ResetControllerState();
    ControllerSetRumble(0.0f, 0.0f);
    if ((m_resumeFlags & 1u) == 0) {
        const bool frontEndScene = g_Program.IsFrontEndScene();
        Transport* transport = Transport::GetSceneTransport() ? Transport::GetSceneTransport()
                                                              : Transport::GetSessionTransport();
        if (transport) {
            Program::Step("TransportEndGame");
            transport->CloseGameLoop();
            transport->Quit();
            SetEditorMode(false);
            if (!frontEndScene) RestoreProfile();
            Program::Step("AudioPause");
            if (AudioManager* audio = GetAudioManager()) audio->Pause();
            plat::SetFloatControl();
            g_Program.GameClose();
            ReleaseReplayObjects();
            ReleaseGameState();
            m_opened = false;
            Program::Step("TransportEndSession");
            // A local transport deletes itself here and clears its global.
            transport->EndSession();
        }
    } else {
        Program::Step("AudioPause");
        if (AudioManager* audio = GetAudioManager()) audio->Pause();
        Program::Step("PushViewMode");  // the view, for the return
        PushViewMode();
        // The background is kept for the return (a pushed loop may change it).
        m_savedBackgroundArt = GetBackgroundArt();
        m_savedBackgroundIntensity = GetBackgroundIntensity();
    }
    Program::Step("ReleaseCursor");  // The capture display released, the cursor shown.
    GetCursorInterface().ReleaseCaptureDisplay();
    GetCursorInterface().SetCursorHidden(false);
    MouseUnlockCursor();
}

void GameLoopImp::Abandon() {
    m_resumeFlags = 0;
    Program::Step("PopViewMode");  // the view a suspension saved
    PopViewMode();
    Leave();
}

LoopMode* NewGameLoop(const char* gameText, uint32_t /*flags*/) {
    return new (std::nothrow) GameLoopImp(gameText);
}

LoopMode* NewGameLoopWithTransport(const char* gameText, Transport* transport) {
    Transport::SetSessionTransport(transport);
    g_Program.GameClose();
    ReleaseGameState();
    return NewGameLoop(gameText, 0);
}
