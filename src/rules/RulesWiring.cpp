// What the game rules install when the game systems open: the races' music
// rows and captain names, the map box the set-up reads, achievements.
#include "rules/RulesWiring.h"

#include "audio/SoundTables.h"
#include "net/MPMapDescriptor.h"
#include "rules/InstantActionServices.h"
#include "rules/Race.h"
#include "rules/RtsConfig.h"
#include "rules/Terramap.h"
#include "services/WorldSave.h"

void InstallRulesHooks() {
    SetWorldBlock("CaptainNames", &SaveCaptainNames, &LoadCaptainNames);
    GetRaceServices().findMusicRow = [](const char* name) -> const void* {
        return g_pMusicTable && name ? g_pMusicTable->LDatabaseTyped<DbMusicInfo>::Find(name) : nullptr;
    };
    GetNetSetupServices().worldBox = [](Vector3& minCorner, Vector3& maxCorner) {
        const Terramap& m = GetTerramap();
        minCorner = Vector3(m.minX, m.minY, m.minZ);
        maxCorner = Vector3(m.maxX, m.maxY, m.maxZ);
    };
    GetInstantActionServices().awardAchievement = &XboxAchievementAward;
}
