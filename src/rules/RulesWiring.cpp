// What the game rules install when the game systems open: the races' music
// rows and captain names, the map box the set-up reads, the statistics team
// of a slot, the saved game's statistics, teams and game type blocks and the
// Diplomacy order.
#include "rules/RulesWiring.h"

#include "audio/JukeBox.h"
#include "audio/SoundTables.h"
#include "audio/VoiceQueue.h"
#include "rules/Team.h"
#include "net/MPMapDescriptor.h"
#include "net/NetOrderServices.h"
#include "net/TransportNetwork.h"
#include "rules/GameStats.h"
#include "rules/GameType.h"
#include "rules/Race.h"
#include "rules/RtsConfig.h"
#include "rules/Terramap.h"
#include "services/WorldSave.h"

namespace {

bool SaveGameStatsBlock(FileWriter& writer) {
    if (const GameStats* stats = GetGameStats()) return stats->Save(writer);
    return GameStats().Save(writer);
}

// The game opening made the new, empty statistics before the load.
bool LoadGameStatsBlock(FileReader& reader) {
    if (!GetGameStats()) RenewGameStats();
    return GetGameStats()->Load(reader);
}

}  // namespace

void InstallRulesHooks() {
    SetWorldBlock("CaptainNames", &SaveCaptainNames, &LoadCaptainNames);
    GetRaceServices().findMusicRow = [](const char* name) -> const DbMusicInfo* {
        return g_pMusicTable && name ? g_pMusicTable->LDatabaseTyped<DbMusicInfo>::Find(name) : nullptr;
    };
    // The jukebox plays the local race's music; the voice queue's bridge
    // ambience and klaxon are the local race's.
    GetJukeBoxServices().pickRaceMusic = [](int32_t mood, int32_t parameter) -> const MusicTrackInfo* {
        const RaceMusicEntry* e = LocalRace ? LocalRace->NextMusicTrack(mood, parameter) : nullptr;
        return e ? &e->track : nullptr;
    };
    GetVoiceQueueServices().localKlaxonSound = []() -> const char* {
        const Race* race = LocalRace;
        return race && race->klaxonSound[0] ? race->klaxonSound : nullptr;
    };
    GetVoiceQueueServices().localRaceIndex = []() -> int32_t {
        return LocalRace ? RaceLoader::GetRaceIndex(LocalRace) : -1;
    };
    GetNetSetupServices().worldBox = [](Vector3& minCorner, Vector3& maxCorner) {
        const Terramap& m = GetTerramap();
        minCorner = Vector3(m.minX, m.minY, m.minZ);
        maxCorner = Vector3(m.maxX, m.maxY, m.maxZ);
    };
    GetNetSetupServices().statsTeamOfSlot = &StatsTeamOfSlot;
    GetNetworkCycleHooks().hasGeneralRules = [] {
        const GameType* type = GetGameType();
        return type != nullptr && type->HasGeneralRules();
    };
    SetWorldBlock("GameStats", &SaveGameStatsBlock, &LoadGameStatsBlock);
    SetWorldBlock("Teams", &SaveTeams, &LoadTeams);
    // The Aurex a team's miners collected (the game types that count it).
    GetGameTypeServices().teamAurex = [](int32_t team) {
        const Team* t = TeamsExist() && team >= 0 && team < kTeamTableSize ? GetTeam(team) : nullptr;
        return t ? t->collected[3] : 0.0f;
    };
    SetWorldBlock("GameType", &SaveGameTypeBlock, &LoadGameTypeBlock);
    GetNetOrderServices().diplomacy = &ExecuteDiplomacy;
}
