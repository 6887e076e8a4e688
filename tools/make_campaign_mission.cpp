// Writes the campaign's first mission with the game's own save code: a small
// map with a planet and its moon, a concord fleet of three on team 1, the
// beacon it must reach, the cut-scenes' camera paths and the path where
// the script builds team 2's skarn raiders. The bytes depend on nothing but
// this program.
//
// Usage: make_campaign_mission <data folder>
// writes <data folder>/sol/pal_m01.sol, naming it as the game does from
// inside its data folder, with the paths
//   "beacon"        the point the fleet is sent to (1 point)
//   "cine_intro"    the intro's camera flight around the fleet (4 points)
//   "cine_arrival"  the camera over the raiders' entry (2 points)
//   "raider_entry"  where the raiders are built and where they head (2 points)
//   "Camera_1"      team 1's start
// and its mission naming the script module "pal_m01".
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "NewMapWorld.h"
#include "command/CommandWiring.h"
#include "command/MapCamera.h"
#include "command/ParabolicCamera.h"
#include "command/TacticalCamera.h"
#include "core/LFileSystem.h"
#include "mission/AiMission.h"
#include "net/AiPath.h"
#include "net/MPMapDescriptor.h"
#include "object/GameFeature.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/GameObjectWiring.h"
#include "program/SaveGame.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/File.h"
#include "services/WorldSave.h"
#include "terrain/TerrainWiring.h"
#include "world/Starfield.h"
#include "world/WorldWiring.h"

namespace {

// 2007-01-01 00:00:00 UTC: a fixed stamp keeps the file the same on every build.
constexpr int64_t kStamp = 1167609600;
constexpr float kMapSize = 8000.0f;
constexpr const char kMissionPath[] = "sol\\pal_m01.sol";
constexpr const char kScript[] = "pal_m01";

// The fleet's start, the beacon and the raiders' entry on one line across
// the map, at the start points' height.
constexpr float kStartX = 2000.0f, kStartZ = 2000.0f;
constexpr float kBeaconX = 3600.0f, kBeaconZ = 3400.0f;
constexpr float kRaidersX = 5200.0f, kRaidersZ = 4800.0f;

void DescribeMap(MPMapDescriptor& d) {
    d.m_description.Set("Beacon Run");
    d.m_creatorName.Set("Palisade");
    d.m_minExtent = Vector3(0.0f, d.m_minExtent.y, 0.0f);
    d.m_size = Vector3(kMapSize, d.m_size.y, kMapSize);
    d.m_gameTypeMask = 1;
    d.m_numPlayers = 2;
    const float y = d.m_minExtent.y + 0.5f * d.m_size.y;
    for (int i = 0; i < MPMapDescriptor::kSlotCount; ++i) d.GetSlot(i)->m_type.Set("empty");
    d.GetSlot(1)->m_type.Set("player");
    d.GetSlot(1)->m_position = Vector3(kStartX, y, kStartZ);
    d.GetSlot(2)->m_type.Set("player");
    d.GetSlot(2)->m_position = Vector3(kRaidersX, y, kRaidersZ);
    d.CountStartLocations();
}

bool Build(const char* file, const Matrix34& t, int team, const char* label) {
    GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(file);
    if (c && c->BuildObject(t, team, 0, label, false, 0, 0.0f, 2, -1)) return true;
    std::fprintf(stderr, "make_campaign_mission: %s could not be built\n", file);
    return false;
}

// A terran world and its moon off the fleet's way, for the intro to sweep past.
bool BuildPlanets(float y) {
    Matrix34 t = Matrix34Identity;
    t.SetRow(3, Vector3(1200.0f, y, 4200.0f));
    if (!Build("planet_terran.odf", t, 0, "Harrow")) return false;
    t.SetRow(3, Vector3(2100.0f, y, 4900.0f));
    return Build("planet_moon.odf", t, 0, "Harrow Minor");
}

// The concord fleet: a cruiser, the flagship "Resolute", with a frigate to
// either side, all facing the beacon.
bool BuildFleet(float y) {
    const Vector3 start(kStartX, y, kStartZ);
    const Vector3 ahead = Vector3Normalized(Vector3(kBeaconX - kStartX, 0.0f, kBeaconZ - kStartZ));
    const Vector3 side(ahead.z, 0.0f, -ahead.x);
    Matrix34 t;
    Matrix34LookDirection(t, start, ahead);
    if (!Build("concord_cruiser.odf", t, 1, "Resolute")) return false;
    for (float s : {-220.0f, 220.0f}) {
        Matrix34LookDirection(t, start + side * s - ahead * 150.0f, ahead);
        if (!Build("concord_frigate.odf", t, 1, nullptr)) return false;
    }
    return true;
}

AiPath* Path(const char* label, std::initializer_list<Vector3> points) {
    auto* p = new AiPath(label);
    p->pathType = AiPath::TYPE_PLAIN;
    for (const Vector3& v : points) p->AppendPoint(v);
    return p;
}

void BuildPaths(float y) {
    Path("beacon", {Vector3(kBeaconX, y, kBeaconZ)});
    // Close behind the fleet, over it and round past its bow.
    Path("cine_intro", {Vector3(kStartX - 380.0f, y + 140.0f, kStartZ - 380.0f),
                        Vector3(kStartX - 180.0f, y + 190.0f, kStartZ - 430.0f),
                        Vector3(kStartX + 250.0f, y + 150.0f, kStartZ - 300.0f),
                        Vector3(kStartX + 400.0f, y + 110.0f, kStartZ + 50.0f)});
    Path("cine_arrival", {Vector3(kBeaconX + 300.0f, y + 350.0f, kBeaconZ - 300.0f),
                          Vector3(kBeaconX + 700.0f, y + 250.0f, kBeaconZ + 100.0f)});
    Path("raider_entry",
         {Vector3(kRaidersX, y, kRaidersZ), Vector3(kBeaconX + 400.0f, y, kBeaconZ + 400.0f)});
    Path("Camera_1", {Vector3(kStartX, y, kStartZ)});
    Path("Camera_2", {Vector3(kRaidersX, y, kRaidersZ)});
}

}  // namespace

int main(int argc, char** argv) {
    if (const int entered = EnterDataFolder("make_campaign_mission", argc, argv)) return entered;
    InstallMapToolHooks(kStamp);
    LFileSystem dataFiles("");
    MPMapDescriptor descriptor;
    if (!OpenNewMapWorld("make_campaign_mission", dataFiles, kMapSize, "pal_m01", descriptor, &DescribeMap))
        return 1;
    const float y = descriptor.GetSlot(1)->m_position.y;
    if (!BuildPlanets(y) || !BuildFleet(y)) return 1;
    BuildPaths(y);
    AiMission* mission = AiMission::GetCurrent();
    if (!mission) return 1;
    std::snprintf(mission->scriptName, sizeof mission->scriptName, "%s", kScript);
    const Vector3 fleet(kStartX, y, kStartZ);
    return SaveNewMap("make_campaign_mission", kMissionPath, descriptor, &fleet) ? 0 : 1;
}
