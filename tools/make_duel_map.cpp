// Writes a small two-player skirmish map with the game's own save code: no
// starbases, mining sites or terrain, a frigate of each side at its start
// point (and what fleet the set-up adds), so a skirmish on it is decided
// within a minute or two of game time. The bytes depend on nothing but this
// program.
//
// Usage: make_duel_map <data folder>
// writes <data folder>/sol/kld_mp05_duel.sol, naming it as the game does
// from inside its data folder, with one neutral planet off to the side and
// the start points as the paths "Camera_1", "Camera_2".
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "TwoSideMap.h"
#include "command/MapCamera.h"
#include "command/ParabolicCamera.h"
#include "command/TacticalCamera.h"
#include "rules/Team.h"

namespace {

// 2007-01-01 00:00:00 UTC: a fixed stamp keeps the file the same on every build.
constexpr int64_t kStamp = 1167609600;
constexpr float kMapSize = 4000.0f;
constexpr const char kMissionPath[] = "sol\\kld_mp05_duel.sol";
// The start points across the map's centre, 2000 apart: out of each
// other's sight at the start.
constexpr float kStart1 = 1300.0f, kStart2 = 2700.0f;

void DescribeMap(MPMapDescriptor& d) {
    DescribeTwoStartMap(d, "Narrows", kMapSize, 2, kStart1, kStart2);  // deathmatch only
}

}  // namespace

int main(int argc, char** argv) {
    if (const int entered = EnterDataFolder("make_duel_map", argc, argv)) return entered;
    InstallMapToolHooks(kStamp);
    LFileSystem dataFiles("");
    MPMapDescriptor descriptor;
    if (!OpenNewMapWorld("make_duel_map", dataFiles, kMapSize, "kld_mp05_duel", descriptor, &DescribeMap))
        return 1;
    const float y = descriptor.GetSlot(1)->m_position.y;
    // A neutral world off the line between the fleets, for the eye.
    GameObjectClass* planet = GameObjectClass::BuildRuntimeClassByName("planet_terran.odf");
    Matrix34 t = Matrix34Identity;
    t.SetRow(3, Vector3(900.0f, y, 3100.0f));
    if (!planet || !planet->BuildObject(t, 0, 0, "Tessaly", false, 0, 0.0f, 2, -1)) {
        std::fprintf(stderr, "make_duel_map: the planet could not be built\n");
        return 1;
    }
    // Each side's frigate at its start point, facing the other's.
    const char* const frigates[3] = {nullptr, "concord_frigate.odf", "skarn_frigate.odf"};
    for (int team = 1; team <= 2; ++team) {
        const Vector3 at = descriptor.GetSlot(team)->m_position;
        const Vector3 other = descriptor.GetSlot(3 - team)->m_position;
        Matrix34 facing;
        Matrix34LookDirection(facing, at, Vector3Normalized(other - at));
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(frigates[team]);
        if (!c || !c->BuildObject(facing, team, 0, nullptr, false, 0, 0.0f, 2, -1)) {
            std::fprintf(stderr, "make_duel_map: the frigate %s could not be built\n", frigates[team]);
            return 1;
        }
    }
    AddStartPaths(descriptor);
    return SaveNewMap("make_duel_map", kMissionPath, descriptor) ? 0 : 1;
}
