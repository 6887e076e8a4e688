#include "program/Program.h"
#include "rules/PersistentFleet.h"

#include "command/CommandWiring.h"
#include "editor/EditMenu.h"
#include "hud/HudWiring.h"
#include "hud/InGameChat.h"
#include "program/ReplaySession.h"
#include "shell/FrontEndGameManager.h"
#include "shell/IntroMovieLoop.h"
#include "shell/MainMenu.h"
#include "shell/ShellLoopBase.h"
#include "shell/ShellScreen.h"
#include "platform/PlatSystem.h"
#include "mission/AiMission.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "audio/AudioManager.h"
#include "audio/MoviePlayback.h"
#include "audio/SoundTables.h"
#include "object/AdvisorEvents.h"
#include "core/LConfigValue.h"
#include "core/LFileSystem.h"
#include "core/LLog.h"
#include "core/LSafePointer.h"
#include "core/LSystemUtils.h"
#include "core/Profile.h"
#include "platform/PlatFiles.h"
#include "platform/PlatMessages.h"
#include "platform/PlatLobby.h"
#include "platform/PlatUdpHost.h"
#include "platform/PlatTime.h"
#include "core/LDatabase.h"
#include "net/GameSetup.h"
#include "net/NetWiring.h"
#include "net/NetOrderTypes.h"
#include "net/MPMapDescriptor.h"
#include "net/QueuedOrders.h"
#include "net/Transport.h"
#include "net/TransportLocal.h"
#include "object/GameObjectClass.h"
#include "object/FleetVoiceCounts.h"
#include "object/GameObjectWiring.h"
#include "object/GameFeature.h"
#include "platform/PlatFloat.h"
#include "program/GameLoop.h"
#include "program/InstantAction.h"
#include "services/Localized_Strings.h"
#include "program/LoopMode.h"
#include "program/MissionDialog.h"
#include "net/Replay.h"
#include "program/ProgramWiring.h"
#include "program/SaveGame.h"
#include "program/StartupTables.h"
#include "program/UserProfileSetup.h"
#include "render/FontSets.h"
#include "ui/UIEvent.h"
#include "platform/PlatMessageBox.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_SpriteTable.h"
#include "rules/GameEvent.h"
#include "rules/GameStats.h"
#include "rules/Race.h"
#include "rules/RulesWiring.h"
#include "rules/RtsConfig.h"
#include "rules/RulesWiring.h"
#include "object/Scanner.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "scene/Quarn3D_AxisAlignedBSP.h"
#include "scene/Quarn3D_HullDamage.h"
#include "scene/Quarn3D_LensFlare.h"
#include "scene/Quarn3D_EmitterDefinitionList.h"
#include "services/Cmdline.h"
#include "weapons/Mine.h"
#include "weapons/OrdnanceClass.h"
#include "world/GameCamera.h"
#include "world/RenderFrame.h"
#include "world/WarpStreaks.h"
#include "world/WorldWiring.h"
#include "weapons/WeaponClass.h"
#include "terrain/TerrainWiring.h"
#include "weapons/WeaponsWiring.h"
#include "services/CycleTimer.h"
#include "services/IParser.h"
#include "services/Language.h"
#include "services/MsgRouter.h"
#include "services/NamedId.h"
#include "services/OdfId.h"
#include "net/AiPath.h"
#include "services/ProductExtensions.h"
#include "ui/DisplayInterface.h"
#include "ui/InputControls.h"
#include "ui/InputDrivers.h"
#include "ui/InputSampling.h"
#include "ui/InputWiring.h"
#include "ui/LController.h"
#include "tactical/FormationManager.h"
#include "tactical/PathPlanner.h"
#include "strategy/StrategyWiring.h"
#include "world/SpaceBackground.h"
#include "world/Starfield.h"
#include "world/WorldWiring.h"

LogSource& ProgramMainLog() {
    static LogSource s_main("RNKLD_Main");
    return s_main;
}

LCONFIG_DEFINE_INT(cfg_NOINTRO, 0, true);
// Milliseconds of every frame of a headless game.
LCONFIG_DEFINE_INT(cfg_headlessFrameMs, 33, false);
LCONFIG_DEFINE_INT(g_CamNetHack, 0, true);
LCONFIG_DEFINE_INT(cfg_sync_log, 1, true);
LCONFIG_DEFINE_INT(cfg_useRandomSeed, 1, true);
LCONFIG_DEFINE_INT(cfg_RANDOM_HUMAN_FLEET, 0, true);

// Constructed after cfg_sync_log (same file, later), so its default is seen.
Program g_Program;

namespace {

Program::StepHook s_stepHook = nullptr;
void* s_stepContext = nullptr;
Program::StepValueHook s_stepValueHook = nullptr;
void* s_stepValueContext = nullptr;

// String-table names by language code - 1; empty falls back to English.
struct StringTableNames {
    const char* dynamicStrings;
    const char* labelMap;
    const char* objectives;
};
constexpr StringTableNames kStringTables[6] = {
    {"Dynamic_Localized_Strings_EN.xml", "LabelMap_EN.xml", "Objectives_Localized_Strings_EN.xml"},
    {"", "", ""},
    {"Dynamic_Localized_Strings_DE.xml", "LabelMap_DE.xml", "Objectives_Localized_Strings_DE.xml"},
    {"", "", ""},
    {"", "", ""},
    {"", "", ""},
};

// The voice-over folder of the language not in use leaves the data file system.
void RemoveOtherVoiceOver(int languageCode) {
    if (!g_pDataFileSystem) return;
    const char* other = languageCode == LANGUAGE_GERMAN ? "\\sounds\\voiceover" : "\\sounds\\voiceover_de";
    if (LFileSystem::Directory* dir = g_pDataFileSystem->FindDirectory(other))
        g_pDataFileSystem->RemoveDirectoriesAndFiles(dir);
}

}  // namespace

const char* FirstLoopName(FirstLoop loop) {
    switch (loop) {
        case FirstLoop::Game:
            return "Game";
        case FirstLoop::IntroMovie:
            return "IntroMovie";
        case FirstLoop::ShellHost:
            return "CmdlineShell(host)";
        case FirstLoop::ShellJoin:
            return "CmdlineShell(join)";
        case FirstLoop::MainMenu:
            return "MainMenu";
    }
    return "?";
}

FirstLoop ChooseFirstLoop(const Cmdline& cmdline, int noIntro) {
    if (!cmdline.IsNetShell() && cmdline.HasFile()) return FirstLoop::Game;
    if (cmdline.WantsIntro() && !cmdline.HasFile() && noIntro == 0) return FirstLoop::IntroMovie;
    if (cmdline.IsHost()) return FirstLoop::ShellHost;
    if (cmdline.IsJoin()) return FirstLoop::ShellJoin;
    return FirstLoop::MainMenu;
}

Program::Program() {
    ReadExtensionFlags();
    m_syncLog = cfg_sync_log != 0 ? 1 : 0;
}

void Program::ReadExtensionFlags() { ProductExtensionsRead(); }

void Program::SetIdentity(void* instance, void* previousInstance, const char* commandLine) {
    m_instance = instance;
    m_previousInstance = previousInstance;
    m_commandLine = commandLine;
}

void Program::RequestClose() {
    m_closeRequested = true;
    LoopModeQuit(nullptr);
}

void Program::SetStepHook(StepHook hook, void* context) {
    s_stepHook = hook;
    s_stepContext = context;
}

void Program::Step(const char* name) {
    if (s_stepHook) s_stepHook(name, s_stepContext);
}

void Program::SetStepValueHook(StepValueHook hook, void* context) {
    s_stepValueHook = hook;
    s_stepValueContext = context;
}

void Program::StepValue(const char* name, double value) {
    if (s_stepHook) s_stepHook(name, s_stepContext);
    if (s_stepValueHook) s_stepValueHook(name, value, s_stepValueContext);
}

int ProductLanguageCode(const char* name) {
    static const char* const kNames[6] = {"en", "ja", "de", "fr", "es", "it"};
    if (!name) return 0;
    for (int i = 0; i < 6; ++i)
        if (strcasecmp(name, kNames[i]) == 0) return i + 1;
    return 0;
}

int GetProductLanguage() {
    LStr value;
    if (!LReadRegistryString("Settings", "ProductLanguage", value) || value.IsEmpty()) value.Set("en");
    if (value.GetLength() > 64) value.Truncate(64);
    return ProductLanguageCode(value.c_str());
}

bool Program::SystemOpen() {
    Step("SystemOpenBegins");
    LLOG(LOG_SYSTEM, LOG_LOG, "SystemOpen Begins\n");
    InstallProgramHooks();
    InstallShellHooks();
    InstallEditorHooks();
    // The window and input code take the instance handle from here (no
    // separate copy on this platform: there is no module handle).

    Step("EmitterList");
    Quarn3D_EmitterDefinitionList::Create();
    Step("ParserNodePool");
    IParserTokenPoolCreate();

    Step("Cmdline");
    delete g_pCmdline;
    g_pCmdline = new Cmdline;
    CycleTimerCalibrate();

    // Mission modules are loaded by explicit path, so the search path stays
    // as it is: nothing read here changes the environment.

    Step("ParseCommandLine");
    LLOG(LOG_SYSTEM, LOG_LOG, "Processing Command Line\n");
    g_pCmdline->Parse(m_commandLine);
    // Each opening plays as its own command line says: an earlier headless
    // opening of this process leaves no window undrawn.
    m_headless = false;
    if (g_pCmdline->IsHeadless()) StartHeadless();

    Step("LocalizedStrings");
    delete g_pLocalizedStrings;
    g_pLocalizedStrings = new Localized_Strings;

    Step("Language");
    const int productLanguage = GetProductLanguage();
    const int languageCode = productLanguage == LANGUAGE_GERMAN ? LANGUAGE_GERMAN : LANGUAGE_ENGLISH;
    if (g_pLanguageRecord) g_pLanguageRecord->m_code = languageCode;
    StringTableNames tables = {"", "", ""};
    if (productLanguage >= 1 && productLanguage <= 6) tables = kStringTables[productLanguage - 1];
    LLOG(LOG_SYSTEM, LOG_LOG, "Product language %d, string tables of language %d\n", productLanguage,
         languageCode);

    Step("VoiceOver");
    RemoveOtherVoiceOver(languageCode);

    Step("StringTables");
    if (!tables.dynamicStrings[0]) tables.dynamicStrings = kStringTables[0].dynamicStrings;
    if (!tables.labelMap[0]) tables.labelMap = kStringTables[0].labelMap;
    if (!tables.objectives[0]) tables.objectives = kStringTables[0].objectives;
    g_pLocalizedStrings->LoadFile(tables.dynamicStrings);
    g_pLocalizedStrings->LoadFile(tables.labelMap);
    g_pLocalizedStrings->LoadFile(tables.objectives);

    Step("ItemCacheRebuild");
    ItemCacheRebuild();

    Step("ConfigureRts");
    LLOG(LOG_SYSTEM, LOG_LOG, "Configuring RTS\n");
    ReadRtsConfig();
    ReadGameConstants();
    if (m_previousInstance) LLOG(LogDefaultSource(), LOG_FATAL, "Vantrell is already running\n");

    Step("DetectLanguage");
    DetectLanguage();
    // The default key names; the language's characters come with them.
    KeyboardSetupNames();
    // The front-end fonts from "lang.ini" (the language's own only).
    LoadShellFontSettings();

    Step("InitInput");
    LLOG(LOG_SYSTEM, LOG_LOG, "Initing Input\n");
    // Before the device: its creation opens the mouse device.
    InstallInputHooks();
    InitControlTable();

    Step("UserProfile");
    CreateUserProfile();
    // Call site: SetSplashCursors ("cursor1.cur", "cursor_w.cur"; cursors not
    // built yet).
    g_pUserProfile->Load();
    // The profile's quality level chooses the view flags, the four
    // level-of-detail distances the engine starts with and the star count.
    InstallWorldHooks();
    ApplyGraphicsQualityPreset(g_pUserProfile->m_graphics.m_detail,
                               g_pUserProfile->m_graphics.m_lodThresholds);

    Step("GraphicsEngine");
    if (!InitProfileGraphics(*g_pUserProfile)) {
        LLOG(LogDefaultSource(), LOG_ERROR, "Could not initialize Quarn3D graphics engine.\n");
        return false;
    }

    Step("Foreground");
    if (m_window && !plat::IsForegroundWindow(m_window)) {
        // Bounded: a window manager may refuse the focus for good.
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (plat::SetForegroundWindow(m_window) || plat::IsForegroundWindow(m_window)) break;
            plat::Sleep(250);
            PumpMessages();
        }
    }

    Step("GraphicsDevice");
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    engine->Update();
    if (!engine->m_device || !plat::gfx::GetD3DDevice()) {
        LLOG(LogDefaultSource(), LOG_ERROR, "Could not start Quarn3D graphics engine.\n");
        const plat::MessageBoxButton ok{1, "OK", true};
        plat::ShowMessageBox(g_pLocalizedStrings->Lookup("UI_INITIALIZATION_ERROR_TITLE"),
                             g_pLocalizedStrings->Lookup("UI_GRAPHICS_STARTUP_ERROR_MESSAGE"), &ok, 1);
        engine->Shutdown();
        delete engine;
        return false;
    }
    // The file dialogs draw over the game window from here on.
    InstallMissionDialog();
    // A new window: an unseen one gets its one frame again.
    m_unseenDrawn = false;

    Step("MainCamera");
    PumpMessages();
    OpenSpaceBackground();
    CreateMainCamera(true);

    Step("Fonts");
    if (Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get())
        if (engine->m_device) LoadFontSets(engine->m_device->m_deviceWidth, engine->m_device->m_deviceHeight);
    {
        int fonts = 0;
        for (int set = 0; set < kFontSetCount; ++set) fonts += GetFontSetCount(set);
        LLOG(LOG_SYSTEM, LOG_LOG, "Font sets: %d fonts\n", fonts);
    }
    Step("Sprites");
    {
        Quarn3D_SpriteTableParser sprites;
        if (sprites.Parse(nullptr, "sprites.spr") == 0)
            LLOG(LOG_SYSTEM, LOG_LOG, "Sprite table sprites.spr read\n");
    }
    InitWarpStreakSprites();
    Step("LensFlaresAndHullDamage");
    Quarn3D_LoadLensFlares();
    Quarn3D_InitHullDamage();

    Step("AudioManager");
    LLOG(LOG_SYSTEM, LOG_LOG, "Opening AudioManager\n");
    {
        Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
        AudioManager_Win32::Create(engine && engine->m_device ? engine->GetWindowHandle() : nullptr);
    }

    Step("TeamColors");
    ReadTeamColors();

    Step("LoopModeResetStack");
    LoopModeResetStack();

    Step("SystemOpenEnds");
    LLOG(LOG_SYSTEM, LOG_LOG, "SystemOpen Ends\n");

    Step("InputStartSampling");
    InputStartSampling();
    SetInputSnapshotSource(&InputPollIfQueueEmpty);
    Step("Interface");
    InstallInterfaceHooks();
    InitDisplayControls();
    OpenScanners();
    Step("GamePads");
    if (OpenControllers(m_window)) CalibrateController();
    Step("MovieThread");
    StartUpdateThread();
    Step("NetworkOrdnanceRender");
    RegisterFlexibleNetOrders();
    // The network layer: the multiplayer map list, scanned once.
    ScanMultiplayerMaps();
    LLOG(LOG_SYSTEM, LOG_LOG, "Multiplayer maps: %d\n", GetMultiplayerMaps().Count());
    LoadOrdnanceModels();
    // The UDP layer the network sessions run on.
    if (!plat::OpenUdpNetwork()) LLOG(LOG_SYSTEM, LOG_ERROR, "The UDP network layer did not start\n");
    // Call sites: the lobby transport and the render layer open (not built yet).

    Step("SystemOpenDone");
    return true;
}

void Program::Close() {
    Step("RuntimeClassLists");
    GameObjectClass::DeleteAllClassRecords();
    Step("ScannerGridOrdnance");
    CloseScanners();
    ReleaseOrdnanceModels();
    Step("InterfaceClose");
    CloseDisplays();
    Step("InputStop");
    SetInputSnapshotSource(nullptr);
    InputStopSampling();
    Step("DirectInputRelease");
    ReleaseMouse();
    CloseController();

    Step("LoopModeAbort");
    LoopModeAbort();

    Step("CmdlineDelete");
    delete g_pCmdline;
    g_pCmdline = nullptr;

    Step("ItemCacheClear");
    ItemCacheClear();

    Step("RenderAndInputTables");
    ReleaseLabelRects();
    ReleaseWarpStreaks();
    InputCloseControls();

    Step("AudioAndMessageRouter");
    AudioManagerDestroy();
    MsgRouterShutdown();

    Step("RestoreSystemCursors");
    // Call site: RestoreSystemCursors (cursors; not built yet).

    Step("GraphicsShutdown");
    // The sky's databases and buffers go before the engine that made them.
    ReleaseStarfield();
    CloseSpaceBackground();
    Quarn3D_ShutdownHullDamage();
    DestroyMainCamera();
    // The flare sprites go with the engine's databases.
    Quarn3D_ReleaseCameraGlobals();
    if (Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get()) {
        engine->Shutdown();
        delete engine;
    }

    Step("ProfileFontsRender");
    DestroyUserProfile();
    Network::Lobby::SetVoiceSettings(Network::VoiceSettings());
    FreeGameEvents();
    ReleaseFontSets();
    Profile::Release();
    // Call site: the render layer closes (not built yet).

    Step("SoundTables");
    SoundTablesDestroy();
    Step("TypedDatabases");
    ClearDatabaseList();
    Step("LocalizedStringsDelete");
    delete g_pLocalizedStrings;
    g_pLocalizedStrings = nullptr;
    Quarn3D_EmitterDefinitionList::Destroy();
    Step("ParserNodePoolDelete");
    IParserTokenPoolDestroy();
    Step("MovieThreadStop");
    StopUpdateThread();
    // Then the network layer's tables: orders still waiting for a round go,
    // and the multiplayer map list.
    QueuedOrders::Flush();
    FreeMultiplayerMaps();
    Step("SafePointerPool");
    if (!ReleaseSafePointerLinkPool())
        LLOG(LOG_SYSTEM, LOG_LOG, "Safe-pointer link pool kept: %d links still in use\n",
             SafePointerLinksInUse());
    // The interface is closed by now: no UI event should be left.
    if (!ReleaseUIEventPool())
        LLOG(LOG_SYSTEM, LOG_LOG, "UI event pool kept: %d events still alive\n", UIEventsInUse());
    ReleaseBSPPool();
    Step("CloseDone");
}

namespace {
// A fleet voice set exists when its sound is in the sound table and the
// sound's wave file in the item cache.
bool VoiceSoundExists(const char* name) {
    if (!g_pSoundTable) return false;
    const DbSoundInfo* info = g_pSoundTable->LDatabaseTyped<DbSoundInfo>::Find(name);
    return info && info->fileName && ItemCacheHasFile(info->fileName);
}
}  // namespace

void Program::GameSystemOpen() {
    const double start = plat::MonotonicSeconds();
    Step("GameSystemOpen");
    InstallGameObjectHooks();
    InstallTeamHooks();
    InstallTerramapHooks();
    InstallFormationHooks();
    InstallPathPlannerHooks();
    InstallMissionHooks();
    InstallStrategyHooks();  // the computer teams' strategic AI and profiles
    InstallCommandHooks();   // the game cameras join the features
    InstallHudHooks();       // the command palette ends the order road
    GameFeaturesSystemOpen();
    SoundTablesCreate();
    SoundTablesLoad();
    Step("Races");
    InstallRulesHooks();
    OpenRaces();
    // The teams' captain pools are numbered after the fleet voice sets.
    LoadFleetVoiceCounts(&VoiceSoundExists);
    if (const int32_t* counts = GetFleetVoiceCounts()) {
        SetCaptainCounts(counts);
        LLOG(LOG_DIAG, LOG_LOG, "Fleet voice sets: concord %d, sorvani %d, varrak %d, skarn %d\n", counts[0],
             counts[1], counts[2], counts[3]);
    }
    InstallAiPathsSaveBlock();
    // Before the ship classes: their weapon lists and detonators ask for weapon records.
    InstallWeaponHooks();
    InstallTerrainHooks();
    InstallNetHooks();
    ResetAdvisorEventCache();
    // Call site: CreateObjectList (not built yet).
    // The ship classes resolve the event names they carry.
    Step("GameEventsLoad");
    LoadGameEvents();
    Step("ShipClasses");
    LoadShipClasses();
    // Call site: MessageQueueCreate (10 entries; 1000, 400, 430).
    CreateChatLine();
    const int seconds = static_cast<int>(plat::MonotonicSeconds() - start);
    LLOG(LOG_DIAG, LOG_LOG, "Program::GameSystemOpen() took %d seconds.\n", seconds);
}

void Program::GameSystemClose() {
    Step("GameSystemClose");
    if (IsFrontEndScene()) {
        if (Transport* scene = Transport::GetSceneTransport()) {
            scene->CloseGameLoop();
            scene->Quit();
            GameClose();
            ReleaseReplayObjects();
            ReleaseGameState();
            scene->EndSession();
        }
    }
    ReleaseReplayObjects();
    // Call site: the interface message queue (not built yet).
    DestroyChatLine();
    GameObjectClass::DeleteAllClassRecords();
    ClearOrdnanceClassRegistries();
    ClearWeaponClassRegistries();
    Step("CloseRaces");
    CloseRaces();
    ReleaseFleetVoiceCounts();
    ClearCaptainCounts();
    // Call sites (not built yet): the object list;
    // the render layer's lists.
    DeleteGameStats();
    ClearFleets();
    GameFeaturesSystemClose();
    Step("NamedIdShutdown");
    NamedIdShutdown();
    // Call site: the per-team spawn lists are emptied (instant action; not built yet).
}

void Program::StartHeadless() {
    LLOG(LOG_SYSTEM, LOG_LOG, "Headless: no window shown, no sound device, frames of %d ms\n",
         int(cfg_headlessFrameMs));
    // Before the video system starts: a window that is never shown.
    plat::SetEnvironment("SDL_VIDEODRIVER", "offscreen");
    TransportLocal::SetFramePacing(false);
    TransportLocal::SetFixedFrameMs(cfg_headlessFrameMs > 0 ? cfg_headlessFrameMs : 33);
    m_headless = true;
}

static_assert(Program::kInterfaceModeTactical == CAMERA_KIND_TACTICAL &&
              Program::kInterfaceModeCutscene == CAMERA_KIND_CUTSCENE);

int32_t Program::GetInterfaceMode() const { return g_cameraKind; }

void Program::SetInterfaceMode(int32_t mode) { g_cameraKind = mode; }

void Program::Run() {
    Step("RunBegins");
    plat::SetFloatControl();
    GameSystemOpen();
    plat::SetFloatControl();

    m_firstLoop = ChooseFirstLoop(*g_pCmdline, cfg_NOINTRO);
    Step(FirstLoopName(m_firstLoop));
    LLOG(LOG_SYSTEM, LOG_LOG, "First loop: %s\n", FirstLoopName(m_firstLoop));
    switch (m_firstLoop) {
        case FirstLoop::Game: {
            const char* file = g_pCmdline->GetFile();
            if (FrontEndGameManager* manager = GetFrontEndGameManager()) manager->SelectMissionByFile(file);
            SetOutsideFilePath(file);
            if (IsReplayFile(file)) {
                // A replay plays its recorded session; a refused one ends the program.
                if (!OpenReplaySession(file)) {
                    LLOG(LOG_SYSTEM, LOG_ERROR, "The replay %s is refused: the program ends\n", file);
                    SetExitCode(kExitReplayRefused);
                    RequestClose();
                }
            } else if (IsInstantActionSessionFile(file)) {
                // A skirmish session plays as the front end's skirmish does: its
                // set-up (and with it the computer players' fleets) comes from the file.
                OpenInstantActionSession(file);
            } else if (TransportLocal* transport = NewLocalTransportFor(file)) {
                // A saved skirmish goes on on the skirmish transport.
                DestroyTransport(TRANSPORT_SESSION);
                Transport::SetSessionTransport(transport);
                transport->CreateGameSetup(true, 0, 0);
                if (GameSetup* setup = transport->GetGameSetup()) {
                    setup->GetDetails().m_gameType = GAMETYPE_MISSION;
                    setup->MarkChanged(true);
                }
                StartCommandLineGame(file, transport);
            }
            // Without a transport the game loop makes one on entry.
            if (GameLoopImp* loop = new (std::nothrow) GameLoopImp(file)) {
                loop->SetFailedLoadEndsProgram(true);
                LoopModeSwitchTo(loop, 0);
            }
            break;
        }
        case FirstLoop::IntroMovie:
            if (LoopMode* intro = NewIntroMovieLoop()) LoopModeSwitchTo(intro, 0);
            break;
        case FirstLoop::MainMenu:
            if (LoopMode* menu = NewMainMenuLoop()) LoopModeSwitchTo(menu, 0);
            break;
        case FirstLoop::ShellHost:
            if (LoopMode* shell = NewShellLoop(0)) LoopModeSwitchTo(shell, 0);
            break;
        case FirstLoop::ShellJoin:
            if (LoopMode* shell = NewShellLoop(1)) LoopModeSwitchTo(shell, 0);
            break;
    }

    // A close that came during start-up (window closed, SIGTERM) wins over
    // the first loop: it is not entered.
    PumpMessages();
    if (IsCloseRequested()) {
        Step("CloseDuringStartUp");
        LLOG(LOG_SYSTEM, LOG_LOG, "Close requested during start-up: the first loop is not entered\n");
        LoopModeAbort();
    } else {
        Step("LoopModeRun");
        LoopModeRun(nullptr);
    }

    Step("TransportDelete");
    DestroyTransport(TRANSPORT_SESSION);
    GameSystemClose();
    Step("RunEnds");
}

void PumpMessages() {
    plat::Msg msg;
    while (plat::PeekMessage(msg, nullptr, 0, 0, plat::PM_REMOVE | plat::PM_NOYIELD)) {
        if (msg.message == plat::WM_QUIT && msg.hwnd) continue;
        plat::TranslateMessage(msg);
        plat::DispatchMessage(msg);
    }
}

void PumpMessagesPlain() {
    plat::Msg msg;
    while (plat::PeekMessage(msg, nullptr, 0, 0, plat::PM_REMOVE | plat::PM_NOYIELD)) {
        plat::TranslateMessage(msg);
        plat::DispatchMessage(msg);
    }
}

intptr_t ProgramWindowProc(plat::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
    switch (message) {
        case plat::WM_CLOSE:
        case plat::WM_QUIT:
            // Closing the program's window (or a termination signal) quits the
            // loops; the window itself goes with the program's close.
            LLOG(LOG_SYSTEM, LOG_LOG, "Close requested\n");
            g_Program.RequestClose();
            return 0;
        case plat::WM_SYSCOMMAND:
            if ((wParam & 0xFFF0u) == plat::SC_RESTORE)
                LLOG(LOG_SYSTEM, LOG_LOG, "Another copy was started: raising the window\n");
            break;
        default:
            break;
    }
    if (!window) return 0;
    return plat::DefWindowProc(window, message, wParam, lParam);
}

const char* GetVersionString() {
    static char s_version[16];
    if (!s_version[0]) std::snprintf(s_version, sizeof(s_version), "v%d.%d%d", 1, 0, 30);
    return s_version;
}
