// What the program installs in the lower folders' hook tables when its
// systems open.
#include "program/ProgramWiring.h"

#include <algorithm>
#include <cstring>

#include "audio/AudioManager.h"
#include "audio/JukeBox.h"
#include "command/OverView.h"
#include "core/LLog.h"
#include "hud/ChatDisplay.h"
#include "hud/MessageDisplay.h"
#include "mission/ScriptProgramHooks.h"
#include "net/AssetChecksums.h"
#include "net/Transport.h"
#include "net/TransportNetwork.h"
#include "object/AdvisorEvents.h"
#include "object/Craft.h"
#include "object/EntityPointerManager.h"
#include "program/GameLoop.h"
#include "program/InstantAction.h"
#include "program/LoopMode.h"
#include "program/MissionEnd.h"
#include "program/Program.h"
#include "program/ReplaySession.h"
#include "program/SaveFileList.h"
#include "program/SessionMessages.h"
#include "render/Quarn3D_Device.h"
#include "rules/GameStats.h"
#include "rules/GameType.h"
#include "rules/Race.h"
#include "rules/Team.h"
#include "services/GameClock.h"
#include "services/UserProfile.h"
#include "services/WorldSave.h"
#include "shell/KaldorsLog.h"
#include "terrain/DebriefingData.h"
#include "ui/InputSampling.h"

namespace {

// What the debriefing would show, in the log: a run without a screen ends
// on it (the players' statistics, then each team's record).
void LogDebriefingOutcome() {
    if (const GameStats* stats = GetGameStats()) {
        LLOG(LOG_SYSTEM, LOG_LOG, "Debriefing: %s, %s\n", stats->mapName.c_str(),
             MatchDurationText(stats->endTime, GameClockGetTime()).c_str());
        for (int32_t p : RankPlayers(*stats)) {
            const GameStatRecord* r = stats->GetRecord(p);
            LLOG(LOG_SYSTEM, LOG_LOG, "Debriefing: player %d \"%s\" team %d kills %d losses %d total %d%s\n",
                 int(p), r->playerName.c_str(), int(r->side), int(r->kills), int(r->losses),
                 int(ShownWhole(r->score)), r->victorious ? " victorious" : "");
        }
    }
    if (!g_debriefingData) return;
    for (int32_t t = 0; t < DebriefingData::kTeams; ++t) {
        const TeamDebriefing* r = g_debriefingData->GetTeamRecord(t);
        if (!r) continue;
        LLOG(LOG_SYSTEM, LOG_LOG,
             "Debriefing: team %d \"%s\" most ships %d, planets captured %d, lost %d, crew lost %d, "
             "trade %d\n",
             int(t), r->m_playerName.c_str(), int(ShownWhole(r->m_stats[kColumnMostShips])),
             int(ShownWhole(r->m_stats[kColumnPlanetsCaptured])),
             int(ShownWhole(r->m_stats[kColumnPlanetsLost])), int(ShownWhole(r->m_stats[kColumnCrewLost])),
             int(ShownWhole(r->m_stats[kColumnTradeIncome])));
    }
}

}  // namespace

void InstallOverViewHooks() {
    OverViewHooks& overview = GetOverViewHooks();
    overview.gameOpen = [] { return g_Program.IsGameOpen(); };
    overview.restoredGame = [] { return g_Program.IsRestoredGame(); };
    overview.quitGame = [] { LoopModeQuit(nullptr); };
    overview.restartGame = [] {
        // The open game's file: no mission list holds it yet.
        Transport* transport = Transport::GetSessionTransport();
        const GameLoop* loop = dynamic_cast<GameLoop*>(LoopModeGetCurrent());
        const LStr file = loop ? loop->GetGameText() : LStr();
        LoopModeQuit(nullptr);
        if (transport && file.c_str()[0])
            if (LoopMode* next = NewGameLoopWithTransport(file.c_str(), transport)) LoopModeSwitchTo(next, 0);
    };
}

void InstallProgramHooks() {
    GetPersistentFleetHooks().spawn = &SpawnPersistentFleet;
    InstallOverViewHooks();
    // The scripts' world freeze is the game cycle's script pause.
    GetScriptProgramHooks().setWorldFrozen = [](bool frozen) { g_Program.SetScriptPaused(frozen); };
    GetScriptProgramHooks().isWorldFrozen = [] { return g_Program.IsScriptPaused(); };
    // The mission's message and objectives panels hold the world while shown.
    GetMessagePauseHooks().setInterfacePaused = [](bool paused) { g_Program.SetInterfacePaused(paused); };
    InstallMissionEndHooks();
    // A network game's departures and other session news reach the game's handler.
    TransportNetwork::SetDefaultSessionMessageCallback(&HandleSessionMessage);
    NetChecksumServices& checksums = GetNetChecksumServices();
    checksums.versionString = &GetVersionString;
    checksums.forEachMultiplayerSave = [](void (*add)(const plat::Guid&, const char*, int32_t, void*),
                                          void* context) {
        ScanSaveGames();
        for (int i = 0; i < GetSaveListCount(); ++i) {
            const savefileinfo* entry = GetSaveListEntry(i);
            if (!entry || !entry->multiplayer) continue;
            plat::Guid id;
            std::memcpy(id.bytes, entry->multiplayerId, sizeof id.bytes);
            add(id, entry->path.c_str(), entry->value, context);
        }
        FreeSaveList();
    };
    // Session news goes to the chat panel.
    GetSessionMessageServices().chatToAll = &AddChatMessage;
    // A departed player's team in the debriefing statistics.
    GetSessionMessageServices().debriefingExists = [] { return g_debriefingData != nullptr; };
    GetSessionMessageServices().markTeamQuit = [](int32_t team) {
        if (g_debriefingData) g_debriefingData->MarkTeamQuit(team);
    };
    GetSessionMessageServices().markTeamDropped = [](int32_t team) {
        if (g_debriefingData) g_debriefingData->MarkTeamDropped(team);
    };
    GetSessionMessageServices().setTeamTakenOver = [](int32_t team, const char* name) {
        if (g_debriefingData) g_debriefingData->SetTeamTakenOver(team, name);
    };
    GetSessionMessageServices().chatToTeam = &AddTeamChatMessage;
    Quarn3D_DeviceHooks& device = Quarn3D_GetDeviceHooks();
    device.commandLine = [] { return g_Program.GetCommandLine(); };
    device.requestClose = [] { g_Program.RequestClose(); };

    // Saves read and restore the profile's own difficulty (the raw 0..3).
    SaveGameServices& save = GetSaveGameServices();
    save.profileDifficulty = [] { return g_pUserProfile ? g_pUserProfile->GetDifficulty(true) : 0; };
    save.setProfileDifficulty = [](int32_t difficulty) {
        if (g_pUserProfile)
            g_pUserProfile->m_game.difficulty = std::clamp(difficulty, 0, UserProfile::kHardestDifficulty);
    };

    GetSessionMessageServices().forEachTeamCraft = [](int32_t team, void (*visit)(Craft*, void*),
                                                      void* context) {
        // Handles first: a visit may destroy a craft of the list.
        std::vector<uint32_t> handles;
        for (const Craft* c : Craft::GetCraftList())
            if (c->GetTeam() == team) handles.push_back(c->GetHandle());
        for (uint32_t h : handles) {
            Entity* e = GetEntityPointerManager().Lookup(h);
            GameObject* o =
                e && (e->m_kindFlags & Entity::KIND_GAME_OBJECT) ? static_cast<GameObject*>(e) : nullptr;
            if (Craft* c = dynamic_cast<Craft*>(o)) visit(c, context);
        }
    };
    // A departing player's crafts: manned ones are destroyed, the others
    // lose what crew they had.
    GetSessionMessageServices().isCraftManned = [](Craft* craft) {
        return craft && craft->GetCrew() >= 1.0f;
    };
    GetSessionMessageServices().killCraft = [](Craft* craft) {
        if (craft) craft->ShipDestroyed(0);
    };
    GetSessionMessageServices().stripCraftPilot = [](Craft* craft) {
        if (craft) craft->SetCrew(0.0f);
    };
    // A player left: the advisor's notice for the race of the local slot.
    GetSessionMessageServices().playDepartureEvent = [](int32_t race) {
        AudioOverlayPlayEvent(AdvisorEventNumber("PlayerDepartureNotification"),
                              RaceLoader::FindRaceByNumber(race));
    };
    // The loading screen drives the audio and the music while a game loads,
    // and the music fades when it ends.
    save.loadingAudioUpdate = [](float seconds) {
        if (AudioManager* audio = GetAudioManager()) audio->Update(seconds);
        GetJukeBox().Update(seconds);
    };
    save.loadingEnded = [] {
        if (GetJukeBox().IsPlaying()) GetJukeBox().FadeOut();
    };
    // A destroyed craft of a team comes back from the team's roster.
    GetTeamServices().spawnFleetShip = [](int32_t slot, int32_t index, const Vector3& position,
                                          float heading) {
        return SpawnFleetObject(slot, index, position, heading, -1);
    };
    // The game is over: the debriefing follows. A replay session ends the
    // program (0, or 3 out of sync: its sync error ended the game), and so
    // does a headless run, which has nobody to read the debriefing: it logs
    // the outcome the statistics hold and exits 0.
    GetGameTypeServices().gameEnded = [] {
        const bool replay = IsSessionReplay();
        if (replay || g_Program.IsHeadless()) {
            if (!replay) LogDebriefingOutcome();
            g_Program.SetExitCode(IsSessionReplayOutOfSync() ? kExitReplayOutOfSync : 0);
            LoopModeQuit(nullptr);
            return;
        }
        if (LoopMode* debriefing = NewKaldorsLogLoop()) LoopModeSwitchTo(debriefing, 0);
    };
    // A running scripted cut-scene shows no cursor.
    GetInputSamplingHooks().hideCursor = [] {
        const Transport* transport = Transport::GetWorldTransport();
        return g_Program.GetInterfaceMode() == Program::kInterfaceModeCutscene &&
               !(transport && transport->IsPaused());
    };
}
