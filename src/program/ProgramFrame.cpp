// The running game's frame and game cycle. Steps of systems that are not
// built yet are named call sites: each reports its name through
// Program::Step so the order can be watched, and does nothing else.
#include <string>

#include "audio/JukeBox.h"
#include "command/CameraMode.h"
#include "command/GameCameraManager.h"
#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "core/Profile.h"
#include "hud/DropPlayerBox.h"
#include "net/AutoVote.h"
#include "net/NetOrderSimple.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "net/TransportNetwork.h"
#include "object/Craft.h"
#include "object/Captain.h"
#include "object/GameObject.h"
#include "platform/PlatFloat.h"
#include "program/GameLoop.h"
#include "program/LoopMode.h"
#include "program/Program.h"

#include "mission/AiMission.h"
#include "mission/Cineractive.h"
#include "mission/RuleEngine.h"
#include "mission/ScriptUtils.h"
#include "net/Replay.h"
#include "platform/PlatGfx.h"
#include "net/ReplayRecorder.h"
#include "services/SaveFolder.h"
#include "program/SaveGame.h"
#include "program/StartupTables.h"
#include "services/UserProfile.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_ParticleEmitter.h"
#include "render/Quarn3D_ParticleSystem.h"
#include "object/Scanner.h"
#include "rules/GameStats.h"
#include "rules/GameType.h"
#include "rules/Team.h"
#include "scene/Quarn3D_ChunkManager.h"
#include "services/Cmdline.h"
#include "tactical/AI.h"
#include "ui/DebugOutput.h"
#include "ui/DisplayInterface.h"
#include "ui/InputControls.h"
#include "ui/InputSampling.h"
#include "ui/LController.h"
#include "ui/LMouse.h"
#include "services/GameClock.h"
#include "object/GameFeature.h"
#include "weapons/Ordnance.h"
#include "terrain/Nebula.h"
#include "world/GameCamera.h"
#include "world/RenderFrame.h"
#include "weapons/Weapon.h"
#include "terrain/DebriefingData.h"

namespace {

Program::InputSnapshotCountFn s_inputSnapshotSource = nullptr;

// The load-save test: the save name of this run, the game time of the
// last save, and a save due at the end of this frame.
std::string s_loadSaveName;
float s_loadSaveLastTime = 0.0f;
bool s_loadSaveDue = false;
bool s_balanceCameraPlaced = false;

// The MXCSR state a library or driver left behind is not the simulation's:
// it is logged and restored before the cycle computes anything.
void CheckFloatControl() {
    if (plat::IsFloatControlPinned()) return;
    LLOG(LOG_SYSTEM, LOG_WARN, "Floating-point control changed (MXCSR 0x%08x): restored\n",
         plat::GetFloatControl());
}

// The object passes' first step: the last cycle's damage reports go.
void BeginObjectCycle(float dt) { GameObject::BeginCycleAll(dt); }

}  // namespace

void Program::SetInputSnapshotSource(InputSnapshotCountFn source) { s_inputSnapshotSource = source; }

bool Program::WantsFrameDrawn() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    const bool seen = plat::gfx::IsWindowSeen();
    const bool capture = engine && engine->m_device && engine->m_device->m_captureRequested;
    if (m_headless || (!seen && !capture && m_unseenDrawn)) {
        plat::gfx::CountFrame();
        return false;
    }
    if (!seen) m_unseenDrawn = true;
    return true;
}

bool Program::IsEditorMode() const { return g_pUserProfile && g_pUserProfile->IsEditorMode(); }

bool Program::IsPaused() const {
    if (m_interfacePause || m_scriptPause) return true;
    const Transport* transport = Transport::GetWorldTransport();
    return transport && transport->IsPaused();
}

float Program::ComputeCycleDt(int32_t ms) const {
    float factor = 1.0f;
    const Transport* transport = Transport::GetSessionTransport();
    if (GetInterfaceMode() != kInterfaceModeCutscene && !IsFrontEndScene() && transport)
        factor = static_cast<float>(transport->GetGameSpeed()) * kSpeedFactorPerStep;
    return static_cast<float>(ms) * factor * 0.001f;
}

void Program::Frame(int32_t ms, RoundBuffer& round) {
    // Marks the end of start-up (and of loading) in the log.
    if (++m_frameCount == 1) LLOG(LOG_SYSTEM, LOG_LOG, "First game frame\n");
    Step("ProfileFrame");
    Profile::Frame(&g_debugPrinter);
    Step("PollGamePads");
    UpdateController();
    Step("PollMouse");
    UpdateMouse();

    RoundBuffer::SetCurrent(&round);
    if (m_pendingPauseToggle != 0) {
        const NetOrderSimple order = NetOrderSimple::Pause(m_pendingPauseToggle == 1, 1);
        // A full round hands out room in the queue of waiting orders; only a
        // refusal leaves no room, and then the toggle waits for the next frame.
        if (uint8_t* room = round.Reserve(static_cast<int32_t>(order.GetSize()))) {
            order.Write(room);
            m_pendingPauseToggle = 0;
            Step("PauseOrder");
        } else {
            LLOG(LOG_SYSTEM, LOG_LOG, "No room for the pause order: it waits for the next frame\n");
        }
    }
    if (g_replayRecorder) Replay::Record(Replay::ActionRender(ms));
    if (g_replayChapterControl) g_replayChapterControl->Request();

    Step("PumpMessages");
    PumpMessages();
    if (m_frameHook) m_frameHook();

    int32_t count = s_inputSnapshotSource ? s_inputSnapshotSource() : 0;
    if (count <= 0) {
        Step("PollInputDrivers");  // Paused sampling: the current input stays as it was.
        count = 1;
    }
    const float share = static_cast<float>(ms) * 0.001f / static_cast<float>(count);
    for (int32_t i = 0; i < count; ++i) {
        Step("InputSnapshot");
        InputConsumeSnapshot();
        if (g_replayPlayer) g_replayPlayer->InputStep();
        if (auto* network = dynamic_cast<TransportNetwork*>(Transport::GetSessionTransport())) {
            // Asked for once: the value behind the pointer is the current snapshot's.
            static int32_t* s_saveControl = ControlsGetPointer("multiplayer_save");
            // Call site: the game options' input-mode flag (the game loop's
            // input map switch) is passed as inputMode once it exists.
            network->MultiplayerSaveStep(s_saveControl != nullptr && *s_saveControl != 0, false);
        }
        StepValue("InterfaceUpdate", share);
        UpdateDisplays(GetInterfaceMode(), share);
    }

    Step("CameraModeAdvance");
    // A camera mode registered during this frame's interface update drives
    // the main camera; otherwise the current game camera does.
    if (!CameraModeFrame(GameClockGetRealElapsed())) UpdateGameCameraFrame(GetMainCamera());
    Step("ClearRenderMarks");      // The render instances' frame marks (object model).
    Entity::ClearRenderedFlags();  // the entities' rendered flags of the last frame
    Step("GraphicsEngineUpdate");  // Device (re)creation and gamma.
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (engine) engine->Update();
    if (m_frameHook) m_frameHook();
    Step("RenderFrame");
    // The battle through the current game camera; its result only ends the
    // frame. Headless runs draw nothing and only count the frame. A window
    // nobody sees (the offscreen driver) is drawn once, and again only when a
    // capture asks for its picture: on a software rasteriser a frame of the
    // battle costs more than a core.
    if (WantsFrameDrawn()) {
        Corvane_Camera* camera = engine ? dynamic_cast<Corvane_Camera*>(engine->m_camera) : nullptr;
        if (!camera) camera = GetMainCamera();
        if (engine && camera) RenderFrame(*camera);
    }

    Transport* transport = Transport::GetSessionTransport();
    if (!transport) {
        RoundBuffer::SetCurrent(nullptr);
        return;
    }

    // Late peers and the drop-player box (HUD).
    const bool anyLate = transport->IsAnyNodeLate();
    static AutoVote s_autoVote;
    s_autoVote.Step(*transport, anyLate, LTimeMilliseconds());
    if (anyLate) {
        LLOG(LOG_SYSTEM, LOG_LOG, "Would Drop Any True\n");
        if (m_latePeerTimer == 0) {
            LLOG(LOG_SYSTEM, LOG_LOG, "dropPlayerBox.SetIsHidden(false)\n");
            GetDropPlayerBox().SetHiddenSilently(false);
            m_latePeerTimer = LTimeMilliseconds();
            if (m_latePeerTimer == 0) m_latePeerTimer = 1;
        }
        GetDropPlayerBox().SetWaitTime(int32_t(LTimeMilliseconds() - m_latePeerTimer));
    } else if (m_latePeerTimer != 0) {
        LLOG(LOG_SYSTEM, LOG_LOG, "dropPlayerBox.SetIsHidden(true)\n");
        GetDropPlayerBox().SetHiddenSilently(true);
        m_latePeerTimer = 0;
    }

    // Peers still loading and the loading-percentage box (HUD).
    static uint32_t s_loadingWaitStart = 0;
    if (!transport->IsAnyNodeLate() && transport->IsWaitingForOthers()) {
        if (!m_loadingBoxShown) {
            GetLoadPercentageBox().SetHiddenSilently(false);
            m_loadingBoxShown = 1;
            s_loadingWaitStart = LTimeMilliseconds();
        }
        const uint32_t waited = LTimeMilliseconds() - s_loadingWaitStart;
        GetLoadPercentageBox().SetWaitTime(int32_t(waited));
        StepValue("LoadingBoxWait", waited < 1 ? 1 : waited);
    } else if (m_loadingBoxShown) {
        GetLoadPercentageBox().SetHiddenSilently(true);
        m_loadingBoxShown = 0;
    }

    Step("TransportEndOfFrame");
    transport->UpdateStatusText();
    RoundBuffer::SetCurrent(nullptr);
}

void Program::GameCycle(int32_t ms) {
    GameCycleCountAdvance();
    CheckFloatControl();
    plat::SetFloatControl();
    if (Transport* transport = Transport::GetSessionTransport()) transport->SleepCycleDelay();

    const float dt = ComputeCycleDt(ms);
    // The captains' shared timers advance and their due lines are spoken.
    StepValue("CaptainTimersAdvance", dt);
    TickCaptainVoices(dt);
    StepValue("JukeboxUpdate", dt);
    GetJukeBox().Update(dt);
    plat::SetFloatControl();

    if (!m_interfacePause) {
        const bool editor = IsEditorMode();
        // The mission's rules and scripts, in the lockstep cycle.
        if (!editor && !m_ruleEngineGate) {
            StepValue("RuleEngineTick", dt);
            RuleEngineTick(dt);
        }
        // Every cycle that runs is recorded, frozen or not: its rules ran.
        // The replay plays it through this function, which freezes it alike.
        if (g_replayRecorder) Replay::Record(Replay::ActionGameCycle(ms));
        if (!m_scriptPause) {
            GameUpdate(dt);
            AdvanceReplayChapterTimer(dt);
        }
        // The cut-scene player advances, when one exists.
        if (!editor) {
            StepValue("CutscenePlayerAdvance", dt);
            CineractiveUpdate(dt);
        }
    }
    g_scriptElapsedTime += dt;
}

void Program::AdvanceReplayChapterTimer(float dt) {
    const float period = float(cfg_ReplayChapterSeconds);
    if (period <= 0.0f) return;
    m_replayChapterElapsed += dt;
    if (m_replayChapterElapsed < period) return;
    m_replayChapterElapsed -= period;
    m_replayChapterRequest = 1;
}

void Program::GameUpdate(float dt) {
    // Call site: the calendar value grows by dt x cfgEPOCHMARK_PER_SECOND (game rules).
    Step("CalendarAdvance");
    StepValue("GameClockAdvance", dt);
    GameClockAdvance(dt);
    const bool editor = IsEditorMode();
    if (!editor) {
        Step("GameFeaturesUpdate");  // The game features update (world rendering).
        GameFeaturesUpdate(dt);      // features with their update switch on
        Step("MissionUpdate");       // The mission with the AI and the unit processes.
        MissionUpdate(dt);
    }
    WorldUpdate(dt);
    if (!editor) {
        Step("WeaponsAndOrdnance");  // The weapon and ordnance passes.
        WeaponsAndOrdnanceStep(dt);
    }
    Step("GameTypeUpdate");  // Eliminations, victory and the time limit (game rules).
    if (GameType* type = GetGameType()) type->Update();
    Step("GameStatsTimer");
    if (GameStats* stats = GetGameStats()) stats->TickWriteTimer(dt);
}

void ResetLoadSaveTestMark() {
    s_loadSaveLastTime = GameClockGetTime();
    s_loadSaveDue = false;
}

void RunDueLoadSaveTest() {
    if (!s_loadSaveDue) return;
    s_loadSaveDue = false;
    if (g_Program.IsCloseRequested()) return;
    if (s_loadSaveName.empty()) s_loadSaveName = MakeSaveGamePath(true);
    if (SaveGame(s_loadSaveName.c_str(), "loadsavetest", SAVEGAME_SAVED_GAME) == SAVEGAME_OK) {
        if (LoopMode* loop = NewGameLoop(s_loadSaveName.c_str(), 0)) LoopModeSwitchTo(loop, 0);
    } else {
        LLOG(LOG_SYSTEM, LOG_ERROR, "Load-save test: saving %s failed\n", s_loadSaveName.c_str());
    }
}

void Program::WorldUpdate(float dt) {
    Step("DebriefingTimer");  // The debriefing statistics' timeline sample.
    if (g_debriefingData) g_debriefingData->SampleTimeline(dt);
    if (g_pCmdline && g_pCmdline->IsBalanceTest()) {
        Step("BalanceTestStep");
        BalanceTestStep();
        if (!s_balanceCameraPlaced) {
            // The game camera goes to its start position, once.
            PlaceCameraForBalanceTest(GetLocalPlayerTeam());
            s_balanceCameraPlaced = true;
        }
    }
    if (g_pCmdline && g_pCmdline->IsLoadSaveTest() && !IsCloseRequested()) {
        const float interval = static_cast<float>(g_pCmdline->GetTestArgs().loadSaveInterval);
        if (GameClockGetTime() - s_loadSaveLastTime >= interval) {
            s_loadSaveLastTime = GameClockGetTime();
            // Saved when the frame has run its cycle and its round: a save
            // from here would hold half a cycle (the clock and the mission
            // advanced, the objects not), and the loaded game would run that
            // half again.
            Step("LoadSaveCycle");
            s_loadSaveDue = true;
        }
    }
    if (IsEditorMode()) {
        Step("EditorWorldEnds");
        return;
    }
    Step("UpdateTeams");  // UpdateTeams (game rules).
    UpdateTeams(dt);
    Step("SpecialWeaponTimers");  // AI::TickSpecialWeaponTimers (tactical AI).
    if (AI* ai = GetGlobalAI()) ai->TickSpecialWeaponTimers(dt);
    Step("SweepObjectLists");  // The object lists are swept (object model).
    BeginObjectCycle(dt);      // GameObject::BeginCycleAll
    Step("NebulaSets");        // NebulaPass: every craft gets the nebulas it is in.
    NebulaPass(dt);
    Step("WeaponPasses");  // The weapons' world updates.
    WeaponsWorldUpdateAll(dt);
    ProxyWeaponsWorldUpdate(dt);
    Step("SimulateAll");           // GameObject::SimulateAll (object model).
    Craft::BindPathArcs();         // path arcs to their processes' anchors
    GameObject::SimulateAll(dt);   // the current object, then newest first
    Step("FinalObjectPass");       // The final object pass (object model).
    GameObject::EndCycleAll(dt);   // removed objects are freed this cycle
    Step("UpdateScanners");        // UpdateScanners (game rules).
    UpdateScanners(dt);            // every entity's detecting teams
    Step("GameFeaturesSimulate");  // The game features simulate (world rendering).
    GameFeaturesSimulate(dt);      // features with their simulate switch on
    Step("HullChunks");            // The engine's hull-chunk manager advances.
    if (Quarn3D_ChunkManager* chunks = Quarn3D_GetChunkManager()) chunks->Update(dt);
    Step("ParticleSystems");
    Quarn3D_UpdateParticleSystems(dt);
    Step("EngineControllers");
    if (Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get()) engine->UpdateControllers(dt);
    // The game camera (command interface) hands its dust instance over.
    StepValue("SpaceDust", dt);
    if (Quarn3D_ParticleEmitter_Dust* dust = Quarn3D_GetCameraDust()) dust->UpdateDust(dt);
}
