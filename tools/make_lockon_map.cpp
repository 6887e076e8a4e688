// Writes a small skirmish map for a fight at close range, with the game's own
// save code: beside the human side's start point a concord cruiser, and an
// enemy skarn cruiser at rest 150 ahead of its bow, inside its beams' reach,
// so a captain flying the cruiser directly has a target from the first
// cycle. The enemy is the unarmed cruiser, which never attacks: under fire
// it holds its place, so the scene stands still however long a lock takes.
// The computer side starts far off, out of sight. The bytes depend on
// nothing but this program.
//
// Usage: make_lockon_map <data folder>
// writes <data folder>/sol/kld_mp05_lockon.sol and its instant-action session
// kld_mp05_lockon.ias (a concord human on team 1 against a medium skarn
// computer on team 2), with the start points as the paths "Camera_1",
// "Camera_2".
#include <cstdint>
#include <cstdio>

#include "TwoSideMap.h"

namespace {

// 2007-01-01 00:00:00 UTC: a fixed stamp keeps the file the same on every build.
constexpr int64_t kStamp = 1167609600;
constexpr float kMapSize = 4000.0f;
constexpr const char kMissionPath[] = "sol\\kld_mp05_lockon.sol";
constexpr const char kMissionFile[] = "kld_mp05_lockon.sol";
constexpr const char kSessionPath[] = "sol/kld_mp05_lockon.ias";
// The start points at opposite corners, 2800 apart: the computer's fleet
// sees nothing of the fight.
constexpr float kStart1 = 600.0f, kStart2 = 3400.0f;
// The cruisers at the map's third corner, 2800 from either start point,
// out of both fleets' sight, and the enemy this far ahead of the bow.
constexpr float kEnemyAhead = 150.0f;
// The enemy cruiser's team has no place in the session: no computer
// commands it.
constexpr int32_t kEnemyTeam = 3;

void DescribeMap(MPMapDescriptor& d) {
    DescribeTwoStartMap(d, "Close Quarters", kMapSize, 2, kStart1, kStart2);  // deathmatch only
}

GameObject* BuildCraft(const char* file, int32_t team, const Vector3& at, const Vector3& facing) {
    GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(file);
    Matrix34 t;
    Matrix34LookDirection(t, at, facing);
    GameObject* built = c ? c->BuildObject(t, team, 0, nullptr, false, 0, 0.0f, 2, -1) : nullptr;
    if (!built) std::fprintf(stderr, "make_lockon_map: the craft %s could not be built\n", file);
    return built;
}

}  // namespace

int main(int argc, char** argv) {
    if (const int entered = EnterDataFolder("make_lockon_map", argc, argv)) return entered;
    InstallMapToolHooks(kStamp);
    LFileSystem dataFiles("");
    MPMapDescriptor descriptor;
    if (!OpenNewMapWorld("make_lockon_map", dataFiles, kMapSize, "kld_mp05_lockon", descriptor, &DescribeMap))
        return 1;
    const Vector3 cruiser(kStart1, descriptor.GetSlot(1)->m_position.y, kStart2);
    const Vector3 ahead(1.0f, 0.0f, 0.0f);
    if (!BuildCraft("concord_cruiser.odf", 1, cruiser, ahead)) return 1;
    if (!BuildCraft("skarn_cruiser_unarmed.odf", kEnemyTeam, cruiser + ahead * kEnemyAhead, ahead * -1.0f))
        return 1;
    AddStartPaths(descriptor);
    if (!SaveNewMap("make_lockon_map", kMissionPath, descriptor, &cruiser)) return 1;
    if (!WriteTwoSideSession(descriptor, kSessionPath, kMissionFile, GAMETYPE_TEAMS, kStamp,
                             "Close Quarters skirmish")) {
        std::fprintf(stderr, "make_lockon_map: writing %s failed\n", kSessionPath);
        return 1;
    }
    return 0;
}
