/*
 * Runs the front end's screens as loops of the loop stack. ShellLoopBase::Enter swaps the
 * front-end displays and takes the view, input and device; Frame then pumps messages, reads the
 * shared timer, feeds the input snapshots to Update and ends in Draw; Leave undoes what Enter
 * took. One ShellFrameTimer serves these loops and the modal dialogs alike, so time is measured
 * from whichever of them read it last. ShellLoopImp has no displays of its own: its frames run a
 * modal dialog or move the loop stack on.
 */
#include "shell/ShellLoopBase.h"

#include <new>

#include "audio/AudioManager.h"
#include "audio/JukeBox.h"
#include "core/LLog.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "net/TransportLocal.h"
#include "object/Entity.h"
#include "platform/PlatTime.h"
#include "program/Program.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "scene/Quarn3D_Camera.h"
#include "services/Cmdline.h"
#include "services/UserProfile.h"
#include "shell/CommandLineScreens.h"
#include "shell/FrontEndGameManager.h"
#include "shell/MainMenu.h"
#include "shell/ShellScreen.h"
#include "ui/DisplayInterface.h"
#include "ui/InputSampling.h"
#include "ui/LController.h"
#include "ui/LMouse.h"
#include "world/GameCamera.h"
#include "world/RenderFrame.h"

// 0 gives the displays the constant cfg_MainMenuFakeDtPC each frame; another value gives them the
// measured step, already scaled by kShellStepScale, times cfg_MainMenuRealDtModifier.
LCONFIG_DEFINE_INT(cfg_MainMenuUseRealDt, 0, true);
LCONFIG_DEFINE_FLOAT(cfg_MainMenuRealDtModifier, 1.0f, true);
LCONFIG_DEFINE_FLOAT(cfg_MainMenuFakeDtPC, 0.02f, true);
// Registered only: nothing reads it.
LCONFIG_DEFINE_FLOAT(cfg_MainMenuFakeDtXbox, 0.02f, true);

namespace {
constexpr double kStepScale = kShellStepScale;
}  // namespace

ShellFrameTimer::Reading ShellFrameTimer::Take(uint32_t ticks, uint32_t ticksPerSecond) {
    Reading r;
    if (!m_started) {
        m_started = true;
        // The rate is fixed by the first reading, and later calls' ticksPerSecond is ignored. A
        // rate of 0 becomes 1 so that the division below holds.
        m_rate = ticksPerSecond ? ticksPerSecond : 1;
    } else {
        // The 32-bit subtraction survives one wrap of the counter: from 0xFFFFFF00 to 0x00000100
        // gives 512 ticks. A gap of 2^32 ticks or more loses its whole turns.
        r.step = double(uint32_t(ticks - m_previous)) / double(m_rate);
    }
    m_previous = ticks;
    m_total += r.step;
    r.total = m_total;
    return r;
}

ShellFrameTimer::Reading ShellFrameTimer::Take() {
    // Only the low 32 bits of the counter and of its rate are kept.
    return Take(uint32_t(plat::QueryPerformanceCounter()), uint32_t(plat::QueryPerformanceFrequency()));
}

ShellFrameTimer& GetShellFrameTimer() {
    static ShellFrameTimer s_timer;
    return s_timer;
}

void StartFrontEndMusic() {
    // A tune that already plays goes on unbroken when one screen follows another, since every
    // Enter comes through here.
    if (GetJukeBox().IsPlaying()) return;
    if (g_pCmdline && !g_pCmdline->IsMusicEnabled()) return;
    if (GetJukeBox().Play(kFrontEndMusic, nullptr)) Program::Step("FrontEndMusic");
}

ShellLoopBase::ShellLoopBase(const char* loopName, const char* configurationFile)
    : LoopMode(loopName), m_configurationFile(configurationFile ? configurationFile : "") {}

ShellLoopBase::~ShellLoopBase() {
    // The interface's current configuration must not outlive the loop that
    // holds it: the program's close releases the current one.
    if (GetCurrentInterfaceConfiguration() == &m_configuration) {
        InterfaceConfiguration::Release(m_configuration);
        SetCurrentInterfaceConfiguration(nullptr);
    }
}

void ShellLoopBase::Enter() {
    Program::Step("ShellEnter");
    // The unload comes before the load; the other way round it would take away the displays just
    // loaded.
    UnloadDisplays(UILAYER_FRONT_END);
    // This loads the front-end displays: the screen's own builds from its layout.
    InterfaceConfiguration::Load(m_configuration, m_configurationFile.c_str(), UILAYER_FRONT_END);
    StartFrontEndMusic();
    m_pushedView = false;
    if (!Program::IsNetworkSession()) {
        PushViewMode();
        // Leave goes by this flag and not by the session, which may have begun or ended in
        // between, so pushes and pops stay paired.
        m_pushedView = true;
    }
    g_cameraKind = UILAYER_FRONT_END;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (engine && engine->m_device) engine->m_device->SetCursor(nullptr, false);
    InputResumeSampling();
    Quarn3D_ClaimDeviceOwnership();
    // A new screen is drawn once even in a window nobody sees.
    g_Program.ResetUnseenDrawn();
}

void ShellLoopBase::Frame() {
    // In a network session the scene transport runs the whole frame. Without one in the slot the
    // ordinary frame below runs.
    if (Program::IsNetworkSession()) {
        if (Transport* scene = Transport::GetSceneTransport()) {
            scene->RunCycle(g_Program);
            return;
        }
    }
    Program::Step("ShellFrame");
    UpdateController();
    UpdateMouse();
    PumpMessages();
    // A closed window (or SIGTERM) quits as in the battle.
    if (g_Program.IsCloseRequested()) {
        LoopModeQuit(nullptr);
        return;
    }
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (engine) engine->Update();
    const ShellFrameTimer::Reading reading = GetShellFrameTimer().Take();
    // The engine gets the running total, while the audio below gets the single step; both are
    // scaled, so a measured 0.02 s counts as 0.006.
    if (engine) engine->Tick(float(kStepScale * reading.total));
    const float step = float(kStepScale * reading.step);
    Program::StepValue("ShellStep", reading.step);
    if (AudioManager* audio = GetAudioManager()) audio->Update(step);
    GetJukeBox().Update(step);

    const float dt = cfg_MainMenuUseRealDt != 0 ? cfg_MainMenuRealDtModifier * step : cfg_MainMenuFakeDtPC;
    // Every snapshot the input thread queued is taken, so no press or
    // release is lost; the frame's step is shared among them.
    int32_t count = InputPollIfQueueEmpty();
    // With no snapshot the displays still get one update, and the division below stays valid. A dt
    // of 0.02 with 4 snapshots gives four updates of 0.005.
    if (count <= 0) count = 1;
    for (int32_t i = 0; i < count; ++i) {
        InputConsumeSnapshot();
        Program::StepValue("ShellUpdate", dt / float(count));
        Update(dt / float(count));
        // Once a loop change is asked for, this screen takes no further input; the frame is still
        // drawn.
        if (LoopModeGetRequest() != LOOPMODE_REQUEST_NONE) break;
    }
    Draw(step);
    // Without a retrace the frame waits out the rest of its period.
    if (TransportLocal::IsFramePacing() && !g_Program.IsHeadless()) plat::Sleep(10);
}

void ShellLoopBase::Update(float dt) { UpdateDisplays(UILAYER_FRONT_END, dt); }

void ShellLoopBase::Draw(float /*dt*/) {
    Program::Step("ShellDraw");
    if (!g_Program.WantsFrameDrawn()) return;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    Quarn3D_Device* device = engine ? engine->m_device : nullptr;
    Quarn3D_Camera* camera = engine ? engine->m_camera : nullptr;
    if (!device || !camera) return;
    camera->SetViewportToDevice();
    camera->UpdateProjection();
    auto* gameCamera = dynamic_cast<Corvane_Camera*>(camera);
    // The scene is drawn behind the displays only with a game open as the front-end scene and a
    // camera of the game's type; otherwise the displays stand alone.
    const bool world = g_Program.IsGameOpen() && g_Program.IsFrontEndScene() && gameCamera;
    if (world) UpdateGameCamera(*gameCamera);
    // A scene that did not begin must not reach the End calls below.
    if (device->BeginScene(camera) != 0) return;
    if (world) RenderScene(*gameCamera, g_mainViewShow, true);
    engine->ClearLights();
    // The displays leave the depth buffer as it was. The setting belongs to the whole device, so
    // it goes back on right after them.
    Quarn3D_Device::SetZWriteEnable(false);
    DrawDisplays(g_cameraKind);
    Quarn3D_Device::SetZWriteEnable(true);
    device->FlushTransparent(false);
    device->EndScene3D();
    device->BeginScenePlatform(camera);
    if (GetWorldRenderHooks().drawMemoryReport) GetWorldRenderHooks().drawMemoryReport();
    device->FlushTransparent(true);
    device->EndScene();
    device->EndFrame();
}

void ShellLoopBase::Leave() {
    Program::Step("ShellLeave");
    UnloadDisplays(UILAYER_FRONT_END);
    Quarn3D_RequestDeviceOwnership();
    InputPauseSampling();
    if (m_pushedView) PopViewMode();
    m_pushedView = false;
}

void ShellLoopBase::OpenSessionGame() {
    DestroyTransport(TRANSPORT_SCENE);
    TransportLocal* transport = new (std::nothrow) TransportLocal();
    // The old transport is already gone here, so a failed allocation leaves the scene without one.
    if (!transport) return;
    Transport::SetSceneTransport(transport);
    transport->CreateGameSetup(true, 0, 0);
    const FrontEndGameManager* manager = GetFrontEndGameManager();
    transport->SetPlayer(manager ? manager->GetPlayerName() : "Player", "", "", 0, 0);
    const GameSetup* setup = transport->GetGameSetup();
    const char* map = setup ? setup->GetMapFileName() : "";
    OpenGameRecord record;
    // The loop opens only on a game that opened; the entity pass below runs either way.
    if (g_Program.GameOpen(map, &record, Program::kLoadFlagsFrontEndScene))
        transport->OpenGameLoop(g_Program);
    for (Entity* e = Entity::GetFirst(); e; e = e->GetNext()) {
        e->isVisible = 0xFFFFu;
        // Or-ing keeps the other bits of seen, while isVisible is overwritten.
        e->seen |= 0xFFFFu;
    }
}

ShellLoopImp::ShellLoopImp(int32_t variant, Role role)
    : LoopMode("Shell"), m_variant(variant), m_role(role) {}

void ShellLoopImp::Enter() {
    LoadShellFontSettings();
    PumpMessages();
    // Call site: the program's cursor files become the system cursors (program).
    PumpMessages();
    PumpMessages();
    StartFrontEndMusic();
}

void ShellLoopImp::Frame() {
    PumpMessages();
    if (g_Program.IsCloseRequested()) {
        LoopModeQuit(nullptr);
        return;
    }
    if (m_variant != 0 && m_variant != 1) return;
    // The role waits for the first frame because it depends on how many loops lie below at that
    // time.
    if (m_role == ROLE_UNDECIDED) m_role = LoopModeGetStackedCount() == 0 ? ROLE_BELOW : ROLE_SCREEN;
    if (m_role == ROLE_BELOW) {
        if (!m_pushed) {
            // Set before the allocation, so a failed one leads to the main menu in the next frame
            // instead of another try.
            m_pushed = true;
            if (LoopMode* screen = new (std::nothrow) ShellLoopImp(m_variant, ROLE_SCREEN))
                LoopModePush(screen, 0);
        } else if (LoopMode* menu = NewMainMenuLoop()) {
            LoopModeSwitchTo(menu, 0);
        }
        return;
    }
    // The dialog runs until it ends; with no loop change asked for meanwhile
    // the next frame shows it again.
    if (m_variant == 0)
        RunCommandLineHost(nullptr);
    else
        RunCommandLineJoin(nullptr);
}

void ShellLoopImp::Leave() { PumpMessages(); }

LoopMode* NewShellLoop(int32_t variant) { return new (std::nothrow) ShellLoopImp(variant); }
