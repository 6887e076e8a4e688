#include "rules/RulesWiring.h"

#include "net/MPMapDescriptor.h"
#include "rules/GameStats.h"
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

void InstallGameRulesHooks() {
    GetNetSetupServices().statsTeamOfSlot = &StatsTeamOfSlot;
    SetWorldBlock("GameStats", &SaveGameStatsBlock, &LoadGameStatsBlock);
}
