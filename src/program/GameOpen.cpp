// Opening and closing a game: pre-load, load and post-load, and the close
// with its release steps. Steps of systems that are not built yet are named
// call sites reported through Program::Step.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "scene/Quarn3D_Instance.h"
#include "audio/AudioManager.h"
#include "command/GameCameraManager.h"
#include "command/InterfaceState.h"
#include "command/ObjectTracker.h"
#include "command/OverView.h"
#include "hud/ChatDisplay.h"
#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "net/GameSetup.h"
#include "net/MPMapDescriptor.h"
#include "net/Transport.h"
#include "net/TransportLocal.h"
#include "object/Captain.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "mission/AiMission.h"
#include "mission/Cineractive.h"
#include "mission/RuleEngine.h"
#include "mission/ScriptUtils.h"
#include "platform/PlatFloat.h"
#include "shell/FrontEndGameManager.h"
#include "strategy/AIFleet.h"
#include "editor/EditMenu.h"
#include "services/Cmdline.h"
#include "program/InstantAction.h"
#include "program/LoopMode.h"
#include "program/Program.h"
#include "net/Replay.h"
#include "net/SaveGameFile.h"
#include "net/TransportReplay.h"
#include "net/SyncLog.h"
#include "net/SyncManager.h"
#include "program/ReplaySession.h"
#include "program/SaveGame.h"
#include "services/SavedGameDetails.h"
#include "services/UserProfile.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Shadow.h"
#include "render/Quarn3D_Texture.h"
#include "services/GameClock.h"
#include "services/SRandom.h"
#include "rules/GameEvent.h"
#include "rules/GameStats.h"
#include "rules/GameType.h"
#include "rules/Race.h"
#include "rules/PersistentFleet.h"
#include "rules/RandomMap.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "net/AiPath.h"
#include "tactical/FormationManager.h"
#include "tactical/PathPlanner.h"
#include "object/GameFeature.h"
#include "ui/CursorObject.h"
#include "ui/DisplayInterface.h"
#include "ui/InputDrivers.h"
#include "ui/InterfaceResources.h"
#include "ui/InputSampling.h"
#include "ui/OverlayText.h"
#include "weapons/Ordnance.h"
#include "weapons/SpecialObjectEffect.h"
#include "world/GameCamera.h"
#include "world/RenderFrame.h"
#include "world/SpaceBackground.h"
#include "world/Starfield.h"
#include "terrain/DebriefingData.h"
#include "terrain/Shipyard.h"

namespace {

// The seed of every game while cfg_useRandomSeed is 0.
constexpr int32_t kFixedSeed = 25;
// A game type that refuses every race must not hang the opening.
constexpr int kMaxRaceDraws = 256;

// Planet conquest: every shipyard of one of the nine teams gives its position
// to its team's start position, so a team with several starts at the last.
void StoreShipyardStartPositions() {
    if (!TeamsExist()) return;
    for (const Shipyard* yard : Shipyard::GetShipyardList()) {
        const int32_t team = yard->GetTeam();
        if (team < 0 || team >= kTeamTableSize) continue;
        if (Team* t = GetTeam(team)) t->startPosition = yard->GetPosition();
    }
}

// The map file's name without its folder and extension.
std::string MissionClassName(const char* file) {
    std::string name = file ? file : "";
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

void ChecksumStep() {
    Program::Step("ComputeStateChecksum");
    const uint32_t checksum = ComputeStateChecksum();
    LLOG(LOG_NET_XBOX, LOG_LOG, "State checksum %08x\n", checksum);
}

uint32_t ElapsedSeconds(uint32_t startMs) { return (LTimeMilliseconds() - startMs) / 1000u; }

// The set-up's direct slot setters: they write after the launch too and
// then tell the set-up of the change.
void SetSlotRaceDirect(GameSetup& setup, int32_t slot, int32_t race) {
    setup.GetDetails().m_slots[slot].m_race = race;
    setup.MarkChanged(false);
}
void SetSlotColorDirect(GameSetup& setup, int32_t slot, int32_t color) {
    setup.GetDetails().m_slots[slot].m_color = color;
    setup.MarkChanged(false);
}
void SetSlotTeamDirect(GameSetup& setup, int32_t slot, int32_t team) {
    setup.GetDetails().m_slots[slot].m_team = team;
    setup.MarkChanged(false);
}

bool IsPlayingSlot(const GameSetup& setup, int32_t slot) {
    return setup.GetSlotType(slot) != SetupSlotType::Empty && setup.IsSlotOccupied(slot);
}

// Start locations: the draws advance the lockstep generator alike on every
// machine; the slot's team is its number + 1 whatever location came out.
void CompleteStartLocations(GameSetup& setup) {
    if (!setup.IsRandomMap() && setup.GetStartLocationsChosen() != 0) return;
    // A random map gives its own number of start locations.
    const RandomMap* randomMap = GetRandomMap();
    const int32_t count = std::max(randomMap ? randomMap->GetStartPositions() : setup.GetMapPlayerCount(), 0);
    std::vector<bool> taken(static_cast<size_t>(count) + 1, false);
    taken[0] = true;
    int32_t freeCount = count > 0 ? count - 1 : 0;
    for (int32_t slot = 0; slot < GameSetup::kSlotCount; ++slot) {
        if (!setup.IsSlotOccupied(slot) || !setup.IsPrimarySlotOfGroup(slot)) continue;
        const int32_t pick = static_cast<int32_t>(g_syncRandom->Rand(static_cast<uint32_t>(freeCount)));
        for (int32_t i = 0, n = 0; i < count && freeCount > 0; ++i) {
            if (taken[static_cast<size_t>(i)]) continue;
            if (n++ == pick) {
                taken[static_cast<size_t>(i)] = true;
                --freeCount;
                break;
            }
        }
        SetSlotTeamDirect(setup, slot, slot + 1);
    }
}

void CompleteRandomRaces(GameSetup& setup) {
    const int32_t races = setup.GetRandomRace();
    if (races <= 0) return;
    for (int32_t slot = 0; slot < GameSetup::kSlotCount; ++slot) {
        if (!IsPlayingSlot(setup, slot) || setup.GetSlotRace(slot) != races ||
            !setup.IsPrimarySlotOfGroup(slot))
            continue;
        int32_t race = races;
        for (int draw = 0; draw < kMaxRaceDraws; ++draw) {
            const int32_t candidate = static_cast<int32_t>(g_syncRandom->Rand(static_cast<uint32_t>(races)));
            if (setup.IsRaceAllowed(candidate)) {
                race = candidate;
                break;
            }
        }
        if (race == races) {
            LLOG(LOG_SYSTEM, LOG_WARN, "No race the game type accepts for slot %d: it stays random\n", slot);
            continue;
        }
        SetSlotRaceDirect(setup, slot, race);
    }
}

void CompleteRandomColors(GameSetup& setup) {
    if (setup.GetGameType() == GAMETYPE_MISSION) return;
    std::vector<int32_t> pool;
    for (int32_t color = 1; color <= 8; ++color)
        if (!setup.IsColorInUse(color)) pool.push_back(color);
    for (int32_t slot = 0; slot < GameSetup::kSlotCount && !pool.empty(); ++slot) {
        if (!IsPlayingSlot(setup, slot) || setup.GetSlotColor(slot) != 0) continue;
        const uint32_t index = g_syncRandom->Rand(static_cast<uint32_t>(pool.size()));
        SetSlotColorDirect(setup, slot, pool[index]);
        pool.erase(pool.begin() + index);
    }
}

// A saved game opened on this machine's own transport (the command line,
// the load-save test) goes on with the set-up it was played with: its game
// type, slots, teams, races and options, not those made up for opening a
// file. The set-up keeps its own map file, launch and lock state. Network
// sessions agree on their set-up before the load; replays carry their own.
void TakeSavedSetup(const char* file) {
    Transport* transport = Program::GetGameTransport();
    GameSetup* setup = transport ? transport->GetGameSetup() : nullptr;
    if (!setup || !file || !file[0] || !transport->IsLocal() || dynamic_cast<TransportReplay*>(transport) ||
        GetReplayChapterReader())
        return;
    SaveGameFile header(file, true);
    if (header.m_failed || !header.m_setupDetails) return;
    GameSetupDetails& details = setup->GetDetails();
    GameSetupDetails saved = *header.m_setupDetails;
    std::memcpy(saved.m_mapFile, details.m_mapFile, sizeof saved.m_mapFile);
    saved.m_sessionId = details.m_sessionId;
    saved.m_launched = details.m_launched;
    saved.m_locked = details.m_locked;
    saved.m_changeCounter = details.m_changeCounter;
    details = saved;
    if (header.m_mapDescriptor) setup->SetMapDescriptor(header.m_mapDescriptor.get());
    setup->MarkChanged(false);
    LLOG(LOG_SYSTEM, LOG_LOG, "The saved game %s goes on with its own set-up (game type %d)\n", file,
         int(details.m_gameType));
}

}  // namespace

bool Program::GameOpen(const char* file, OpenGameRecord* record, uint32_t loadFlags) {
    m_pdbLoadMs = m_planetGradientMs = m_modelLoadMs = 0.0;
    Step("ChatDisplayCreate");
    CreateChatDisplay();
    Step("GameStatsRenew");  // The last game's statistics give way to new, empty ones.
    RenewGameStats();
    m_modeFlags = loadFlags;
    m_gameOpen = true;
    m_frameCount = 0;
    GameCycleCountReset();
    LLOG(LOG_SYSTEM, LOG_LOG, "Opening game %s\n", file ? file : "");
    TakeSavedSetup(file);

    LoadBarBegin();
    GameOpenPreLoad();
    LoadGameResult result;
    const bool loaded = GameOpenLoad(file, result);
    // A failed load leaves a half-built world: nothing is built on it.
    if (loaded) GameOpenPostLoad(result, record);
    // Whatever road the opening took, no later game meets this random map.
    DeleteRandomMap();
    ResetLoadSaveTestMark();
    LoadBarEnd();

    if (loaded) {
        Step("ViewStateReset");  // The interface's view state: no focus, no highlight.
        ResetInterfaceState();
        Step("CampaignContextCopy");  // the campaign as it stood when the game opened
        if (FrontEndGameManager* manager = GetFrontEndGameManager()) manager->TakeGameOpenCopy();
    }
    LLOG(LOG_DIAG, LOG_LOG, "Program::GameOpen() total PDB load time: %f.\n", m_pdbLoadMs * 0.001);
    LLOG(LOG_DIAG, LOG_LOG, "Program::GameOpen() total Planet gradient time: %f.\n",
         m_planetGradientMs * 0.001);
    LLOG(LOG_DIAG, LOG_LOG, "Program::GameOpen() total STP load time: %f.\n", m_modelLoadMs * 0.001);
    return loaded;
}

void Program::GameOpenPreLoad() {
    Step("GameOpenPreLoad");
    // No query may read the last game's map box before this map sets it.
    GetTerramap().SetDefault();
    TerramapBoxes::ClearFlags();
    Transport* transport = GetGameTransport();
    GameSetup* setup = transport ? transport->GetGameSetup() : nullptr;
    // What an earlier game left behind must not reach this one.
    m_latePeerTimer = 0;
    m_loadingBoxShown = 0;
    m_interfacePause = 0;
    m_scriptPause = 0;
    m_pendingPauseToggle = 0;
    g_scriptElapsedTime = 0.0f;
    m_replayChapterElapsed = 0.0f;
    m_replayChapterRequest = 0;
    g_scriptRealTime = 0;  // the frame runs on game time again
    GetOverlayText().RemoveAllTexts();
    MissionGameOpen();
    Step("WorldBoxEmpty");      // Call site: the world bounding box becomes empty (object model).
    Step("TeamsPreLoadReset");  // Call site: the team layer's pre-load reset (game rules).
    Step("EditorPanelReset");   // The editor panel's state of the last game goes.
    EditorPanelReset();
    GameClockReset(0.0f);
    Step("CalendarInitial");  // Call site: both calendar values from cfgINITIAL_EPOCHMARK (game rules).

    const uint32_t startMs = LTimeMilliseconds();
    Step("RemovedObjectList");  // Call site: the removed-object list (object model).
    Step("SyncLayerPrepare");   // The sync accumulator; the sync ring with the set-up's "SYNC".
    SyncLog::Open(setup);
    SyncManager::ClearSyncError();
    Step("RulePreLoad");  // WORLD fires every true rule; ALWAYS_EVALUATE is dirty again.
    RuleEngineGameOpen();
    Step("FormationManager");  // The formation manager loads the ".frm" files (tactical AI).
    CreateFormationManager();

    const int32_t seed = cfg_useRandomSeed != 0 && setup ? setup->GetSeed() : kFixedSeed;
    delete g_syncRandom;
    g_syncRandom = new SRandom(seed, true);
    LLOG(LOG_DIAG, LOG_LOG, "Lockstep generator seeded with %d\n", seed);
    // Captain names start afresh from the same seed in every game.
    RacesGameOpen(seed);
    Quarn3D_ResetRandomVertexCounter();

    DeleteRandomMap();
    if (setup && setup->IsRandomMap()) {
        Step("RandomMapBuild");  // The map's size and start-position count (game rules).
        SetRandomMap(new RandomMap(setup->CountOccupied(), *g_syncRandom));
    }
    if (setup) {
        CompleteStartLocations(*setup);
        CompleteRandomRaces(*setup);
        CompleteRandomColors(*setup);
    }

    Step("DebriefingDataCreate");  // The debriefing statistics of the set-up.
    CreateDebriefingData(setup);
    Step("InterfaceGameStateReset");  // Call site: the interface's game state (interface).
    Step("CreateGameType");           // The game type of the set-up (game rules).
    CreateGameType(setup);
    Step("InterfaceLoadFlags");  // The battle's displays pre-load.
    // The tactical camera (and its layer) until a saved camera block chooses.
    SetEditorCamera(false);
    PreLoadDisplays(UILAYERS_GAME);
    Step("FeaturesPreLoad");        // The game features' pre-load, CreateTeams first.
    GameFeaturesGameOpenPreLoad();  // (world rendering)
    ChecksumStep();
    LLOG(LOG_DIAG, LOG_LOG, "GameOpenPreLoad() took %d seconds.\n",
         static_cast<int>(ElapsedSeconds(startMs)));

    // Call site: editor relations when the profile's editor flag is set (game rules).
    if (IsEditorMode()) {
        Step("EditorRelations");
        SetAllNeutralRelations();
    }
    Step("GameTypePrepare");  // The game type starts: the playing teams (game rules).
    if (GameType* type = GetGameType()) type->Start();
    Step("PathPlannerPools");  // The path planner's pools; planning on (tactical AI).
    CreatePathPlannerPools();
    SetPathPlanningEnabled(true);
}

bool Program::GameOpenLoad(const char* file, LoadGameResult& result) {
    Step("GameOpenLoad");
    const uint32_t startMs = LTimeMilliseconds();
    // The checksums inside the load are the same fixed points on every machine.
    if (!GetSaveGameServices().computeStateChecksum)
        GetSaveGameServices().computeStateChecksum = [] { ComputeStateChecksum(); };
    ChecksumStep();
    // A new map gets the mission of its name; a file that stores one
    // replaces it while it loads.
    Step("FindMissionClass");
    FindMissionClass(MissionClassName(file).c_str());
    Step("LoadGame");
    // A replay's game is the saved game of its opening chapter.
    if (FileReader* chapter = GetReplayChapterReader())
        result = LoadGameFromReader(*chapter, file);
    else
        result = LoadGame(file);
    if (result.ok) {
        ChecksumStep();
        LLOG(LOG_DIAG, LOG_LOG, "Program::GameOpenLoad() took %d seconds.\n",
             static_cast<int>(ElapsedSeconds(startMs)));
        return true;
    }
    // LoadGame has shown its "Load Game Error" box; the session ends: back to
    // the screen below the game, or out when the game was the first loop.
    LLOG(LOG_SYSTEM, LOG_ERROR, "Load Game Error: %s could not be loaded; the game ends\n", file ? file : "");
    if (LoopModeGetStackedCount() > 0)
        LoopModePop();
    else
        LoopModeQuit(nullptr);
    return false;
}

void Program::GameOpenPostLoad(const LoadGameResult& result, OpenGameRecord* record) {
    Step("GameOpenPostLoad");
    const uint32_t startMs = LTimeMilliseconds();
    ChecksumStep();
    Transport* transport = GetGameTransport();
    GameSetup* setup = transport ? transport->GetGameSetup() : nullptr;
    const bool newGame = !result.savedGame;
    // The game loop of a saved game goes on from the loaded cycle.
    TransportLocal::SetNextLoopResumes(result.savedGame && dynamic_cast<TransportLocal*>(transport) &&
                                       !dynamic_cast<TransportReplay*>(transport));
    const int32_t gameType = setup ? setup->GetGameType() : GAMETYPE_MISSION;

    if (newGame && setup && setup->IsRandomMap()) {
        Step("RandomMapPostLoad");  // The start positions as the paths "Camera_1" ... (game rules).
        if (RandomMap* randomMap = GetRandomMap()) randomMap->PlaceStartPositions(*g_syncRandom);
    }
    // Call site: calendar = initial + GameClockGetTime() x cfgEPOCHMARK_PER_SECOND (game rules).
    Step("CalendarFromClock");
    // The game type's options: details bytes 204 (respawning) and 212 (time
    // limit). Then the statistics start on the transport (a saved game's
    // records stay).
    Step("GameTypeOptions");
    if (GameType* type = GetGameType(); type && setup) {
        type->SetRespawnsPerTeam(setup->GetRespawning());
        type->SetTimeLimit(setup->GetTimeLimit());
    }
    if (GameStats* stats = GetGameStats()) stats->Open(transport);
    ChecksumStep();
    Step("ScriptUtilsPostLoad");  // Call site: the script utilities' post-load (mission scripting).
    ChecksumStep();
    Step("GameObjectsPostLoad");  // The game objects' post-load (object model).
    // A mission file's objects get their behaviour processes here.
    if (!RestoreAllObjectsAfterLoad(result.savedGame))
        LLOG(LOG_SYSTEM, LOG_ERROR, "GameOpenPostLoad(): an object could not be restored after the load\n");
    Step("MissionStart");  // A saved game's processes re-link.
    SetMissionResumedFromSave(!newGame);
    if (!MissionStart()) LLOG(LOG_SYSTEM, LOG_WARN, "The mission's processes did not all re-link\n");
    ChecksumStep();
    Step("TeamsPostLoad");  // Craft lists tidied, a new game's respawns from the game type (game rules).
    TeamsPostLoad(result.savedGame);
    Step("TacticalAIOption");  // Call site: SetTacticalAIGameOption(details byte 180) (tactical AI).
    Step("BackgroundArt");     // The background art and the star field of the loaded fields.
    ReloadBackground();
    RebuildStarfield();
    Step("FeaturesPostLoad");        // The game features' post-load (world rendering).
    GameFeaturesGameOpenPostLoad();  // ends sorted by run priority
    Step("SpecialObjectsPostLoad");  // Every special object effect of a saved game.
    if (!newGame) SpecialObjectEffect::PostLoadAll();
    if (newGame && (gameType == GAMETYPE_MISSION || gameType == GAMETYPE_ASSAULT) && setup &&
        !setup->IsRandomMap())
        Step("RacesFromObjects");  // Call site: races from the placed objects (object model, game rules).
    Step("LocalRace");
    ChooseLocalRace(setup ? setup->GetSlotRace(setup->GetLocalSlot()) : -1);
    if (record) {
        Step("InterfaceConfiguration");  // The local race's interface configuration and displays.
        InterfaceConfiguration::Load(GetGameInterfaceConfiguration(),
                                     LocalRace ? LocalRace->interfaceConfiguration : "gui_con.cfg",
                                     UILAYERS_GAME);
    }
    Step("StrategicAIPostLoad");  // The AI fleets' post-load.
    if (!PostLoadAIFleets())
        LLOG(LOG_SYSTEM, LOG_WARN, "GameOpenPostLoad(): an AI fleet did not post-load\n");
    Step("GameEventRulesReset");  // Firing times and saved event places start afresh.
    ResetGameEvents();
    ResaveOldMap(result.version);
    Step("InputStateClear");
    KeyboardClearState();
    PumpMessagesPlain();
    Step("SplashCursors");  // Call site: the splash cursors again (user profile and cursors).
    PumpMessagesPlain();
    Step("AudioPostLoad");  // Call site: the audio post-load (audio).

    ChecksumStep();
    if (newGame) {
        Step("TeamRelations");  // The relations from the slots' sides (game rules).
        SetStartingRelations(setup);
        BuildComputerFleets();
    }
    ChecksumStep();

    // No campaign entry is current while the campaign context does not exist.
    // A saved game holds its fleets already: spawning them again would
    // double every craft of a team game or a planet conquest.
    const bool spawnFleets = newGame;
    if (spawnFleets) {
        if (gameType == GAMETYPE_PLANETCONQUER) {
            Step("ShipyardStartPositions");
            StoreShipyardStartPositions();
        }
        ChecksumStep();
        for (int32_t slot = Transport::kTeamCount - 1; slot >= 0; --slot) SpawnStartingFleet(slot);
    }
    ChecksumStep();
    // The ships the player chose on the mission screen (game rules).
    Step("CreatePendingFleets");
    CreatePendingFleets();
    Step("PendingSpawnLists");  // Call site: SpawnQueuedObjects for the per-team spawn lists (game rules).
    Step("RandomMapDelete");    // The random map is done with (game rules).
    DeleteRandomMap();
    Step("TeamColors");  // The slots' colours go to their teams (game rules).
    ApplySlotColors(setup);
    if (GameStats* stats = GetGameStats(); stats && newGame) stats->TakeTeamColors();
    Step("DeviceCursor");
    if (Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get())
        if (engine->m_device) engine->m_device->SetCursorPosition(0, 0);
    LLOG(LOG_DIAG, LOG_LOG, "Program::GameOpenPostLoad() took %d seconds.\n",
         static_cast<int>(ElapsedSeconds(startMs)));
    if (Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get()) {
        engine->m_lodSelector = -1;
        engine->ResetFrameStatistics();
    }
    Step("EngineLodReset");  // Automatic level of detail, fresh frame statistics.
    Step("GameTypeStart");   // The mode's preparation after the load (game rules).
    if (GameType* type = GetGameType()) type->Setup();
    if ((m_modeFlags & kModeFrontEndScene) == 0) {
        Step("PathPlannerUpdate");  // The graph over every registered obstacle (tactical AI).
        SyncPathPlannerWithMap();
    }
    Step("CheckPlayableArea");  // The playable box around the level's objects (object model).
    CheckPlayableArea(GetTerramap(), setup ? setup->GetMapFileName() : "");
    if ((m_modeFlags & kModeFrontEndScene) == 0) SyncPathPlannerWithMap();  // a widened box
    LoadBarStep(LOADBAR_INPUT_THREAD, "Input Thread");
    // Last: the opening's checksums and name draws are made; the game goes
    // on from the generator's state at the save (older files keep the seed).
    uint32_t state = 0;
    int32_t cursor = 0;
    if (TakeLoadedSyncRandom(state, cursor) && g_syncRandom && result.savedGame) {
        g_syncRandom->SetState(state, cursor);
        LLOG(LOG_DIAG, LOG_LOG, "Lockstep generator restored to %08x, cursor %d\n", state, cursor);
    }
}

namespace {
// Oldest first, then the current object.
void DestroyGameObjects() { GameObject::DeleteAllObjects(); }
// Debris draws with its model's materials and holds no reference to the
// model: the class records drop their models once the debris is gone.
void EngineClearChunks() {
    if (Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get()) engine->ClearChunks();
    GameObjectClass::ReleaseAllModels();
}
}  // namespace

void Program::GameClose() {
    if (!m_gameOpen && !g_syncRandom) return;
    Step("GameClose");
    LLOG(LOG_SYSTEM, LOG_LOG, "Closing the game after %u frames and %u game cycles\n", m_frameCount,
         GameCycleCount());
    m_closing = 1;
    if (!IsFrontEndScene()) {
        Step("InputPauseSampling");
        InputPauseSampling();
    }
    Step("CutsceneClose");  // The cut-scene player ends: view, far clip and interface come back.
    CineractiveGameClose();
    delete g_syncRandom;
    g_syncRandom = nullptr;
    Step("OrdnanceClose");  // Every shot and the ordnance grid.
    OrdnanceShutdown();
    Step("FeaturesPreClose");    // The features' first close pass (world rendering).
    GameFeaturesGameClosePre();  // after the ordnance, before the objects
    Step("DestroyGameObjects");  // The game objects (object model).
    SpecialObjectEffect::SetClosing(true);
    DestroyGameObjects();              // every object
    SpecialObjectEffect::DeleteAll();  // what stale victims left behind
    DeleteFormationManager();          // its formations go with the game
    Step("MissionShutdown");           // The mission and its processes, then every path left.
    MissionShutdown();
    Step("FeaturesClose");    // The features close (world rendering).
    GameFeaturesGameClose();  // the handle table last
    Step("HullChunksClear");  // The engine empties its hull chunks
    EngineClearChunks();      // and releases every live particle; the models go.
    Step("UnloadDisplays");   // The battle's displays; the pick forgets its objects.
    UnloadDisplays(UILAYERS_GAME);
    ResetCursorObject();
    Step("BackgroundRelease");  // The background art and the star field go with the game.
    ReleaseBackground();
    ReleaseStarfield();
    Step("PathPlannerClear");  // The path planner, then its pools (tactical AI).
    DeletePathPlanner();
    DestroyPathPlannerPools();
    Step("CreateMainCamera");  // Made anew (it replaces "MainCam"), not made current.
    CreateMainCamera(false);
    Step("TacticalAIFree");  // Call site (tactical AI).
    Step("ChatRelease");
    CloseChatDisplay();
    Step("GameTypeDelete");  // (game rules)
    DeleteGameType();
    Step("RuleEngineClose");  // Every module goes, with what its code made.
    RuleEngineGameClose();
    Step("SyncLayerClose");
    SyncLog::Close();
    Step("AudioStopAll");
    if (AudioManager* audio = GetAudioManager()) audio->StopAll();
    Step("CaptainTimersFree");  // No line waits; the game's captains go.
    ClearPendingVoices();
    ReleaseCaptains();
    m_closing = 0;
    m_modeFlags = 0;
    m_gameOpen = false;
    Step("ReleaseCamera");   // Call site: the engine's current camera (rendering engine).
    Step("ViewStateReset");  // The interface's view state: no focus, no highlight.
    ResetInterfaceState();
    // The script markers and the trackers' target marks belong to the closed game.
    ClearMarkers();
    ClearHighPriorityTargets();
}

void ReleaseGameState() {
    Program::Step("ReleaseGameState");
    DestroyTeams();
    // Call sites, in this order, after the nine team records: the
    // version counter to -1 (save files); the craft-class weapon lists
    // (start-up tables); the class records' instance data (object model);
    // then texture groups 1, 3, 5, 4 and 6; the shadow maps; the
    // debriefing data.
    for (int group : {1, 3, 5, 4, 6}) Quarn3D_UnloadTextureGroup(group);
    Quarn3D_ReleaseShadowMaps();
    DestroyDebriefingData();
}

void SetEditorMode(bool on) {
    if (!g_Program.HasEditorExtension() && !(g_pCmdline && g_pCmdline->HasEditorFlag())) return;
    // The editor writes the world directly, outside the orders: only a game
    // of this machine alone may be edited.
    if (on && Transport::IsNetworkSession()) {
        LLOG(LOG_SYSTEM, LOG_WARN,
             "The editor opens only in a game of this machine alone, not a network game\n");
        on = false;
    }
    if (g_pUserProfile) g_pUserProfile->SetEditorMode(on);
    Program::Step("InterfaceRootRefresh");  // Call site: the interface root refreshes (interface).
    Program::Step("OverviewEditorMode");    // The overview's editor or normal mode (command).
    if (OverViewImp* screen = GetMainOverview()) screen->ClearSelection();
    SetEditorCamera(on);
}

void ToggleEditorMode() { SetEditorMode(!g_Program.IsEditorMode()); }

namespace {

// The set-up's details setters: nothing while the set-up is locked;
// otherwise every ready mark is cleared and the change counted first.
template <typename Apply>
void SetDetail(GameSetup& setup, Apply apply) {
    if (setup.IsLocked()) return;
    setup.MarkChanged(true);
    apply(setup.GetDetails());
}

void SetMapFileName(GameSetup& setup, const char* file) {
    setup.SetMapFileRaw(file);
    setup.MarkChanged(false);
}

}  // namespace

bool StartCommandLineGame(const char* file, Transport* transport) {
    if (!transport) transport = Transport::GetSessionTransport();
    GameSetup* setup = transport ? transport->GetGameSetup() : nullptr;
    if (!setup || !file) return false;
    transport->StartLocal("Default Game", "", 0);

    // The set-up read this file's header when it took the map (its own
    // name being the whole of file); only a name it holds cut, or another
    // file, is read here, so a damaged header is reported once before the load.
    if (std::strcmp(setup->GetMapFileName(), file) != 0) {
        SaveGameFile header(file, false);
        if (header.m_mapDescriptor) setup->SetMapDescriptor(header.m_mapDescriptor.get());
    }
    if (std::strlen(file) >= GameSetupDetails::kMapFileChars)
        LLOG(LOG_SYSTEM, LOG_WARN, "Map file name %s is cut to %d characters in the set-up\n", file,
             GameSetupDetails::kMapFileChars - 1);
    SetMapFileName(*setup, file);

    const UserProfile::GameSettings defaults;
    const UserProfile::GameSettings& game = g_pUserProfile ? g_pUserProfile->m_game : defaults;
    const MPMapDescriptor* descriptor = setup->GetMapDescriptor();
    const bool mission = descriptor && descriptor->IsMission();
    SetDetail(*setup, [&](GameSetupDetails& d) {
        d.m_playerLimit = 8;
        d.m_neutralTraders = true;
        d.m_option183 = false;
        d.m_singlePlayerSetting = game.optionByte;
        d.m_ghostDisplay = !mission;
        d.m_option176 = !mission;
        if (mission) {
            d.m_valueMultiplier = game.settingA10;
            d.m_option232 = game.settingA9;
            d.m_option236 = Transport::ClampGameSpeed(game.gameSpeed);
        }
    });
    setup->SetSlotType(0, SetupSlotType::Human);
    setup->SetSlotTeam(0, 1);
    if (!mission) setup->SetSlotColor(0, setup->FindFreeColor());
    // The race locked on start location 1 becomes the player's.
    if (descriptor) {
        const int32_t locked = RaceNumberOfName(descriptor->GetSlot(1)->m_lockedRace.c_str());
        if (locked >= 0) SetSlotRaceDirect(*setup, 0, locked);
    }
    if (!mission) {
        for (int32_t slot = 1; slot < GameSetup::kSlotCount; ++slot) {
            setup->SetSlotType(slot, SetupSlotType::ComputerMedium);
            setup->SetSlotTeam(slot, slot + 1);
            setup->SetSlotColor(slot, setup->FindFreeColor());
        }
    }
    transport->StartGame();
    return true;
}

void StartGameFromFile(const char* path, Transport* transport) {
    if (!path) return;
    if (!std::strchr(path, '\\') && !std::strchr(path, '/')) {
        StartCommandLineGame(path, transport);
        return;
    }
    uint32_t kind = SaveDetails::KIND_NONE;
    {
        SaveGameFile header(path, true);
        if (header.m_details) kind = header.m_details->GetKind();
    }
    if (IsReplayFile(path))
        OpenReplaySession(path);
    else if (kind == SaveDetails::KIND_INSTANT_ACTION)
        OpenInstantActionSession(path);
    else if (kind != SaveDetails::KIND_REPLAY)
        StartCommandLineGame(path, transport);
}
