// Writes a small skirmish map for a fight at close range, with the game's own
// save code: beside the human side's start point a concord cruiser, and an
// enemy skarn cruiser at rest 150 ahead of its bow, inside its beams' reach,
// so a captain flying the cruiser directly has a target from the first
// cycle. The computer side starts far off, out of sight. The bytes depend on
// nothing but this program.
//
// Usage: make_lockon_map <data folder>
// writes <data folder>/sol/kld_mp05_lockon.sol and its instant-action session
// kld_mp05_lockon.ias (a concord human on team 1 against a medium skarn
// computer on team 2), with the start points as the paths "Camera_1",
// "Camera_2".
#include <cstdint>
#include <cstdio>

#include "NewMapWorld.h"
#include "net/GameSetup.h"
#include "net/SaveGameFile.h"
#include "services/SavedGameDetails.h"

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
// commands it, so it holds its place.
constexpr int32_t kEnemyTeam = 3;
// The last file version whose header carries the "INST" details record.
constexpr int32_t kSessionFileVersion = 2299;
constexpr int32_t kSessionSeed = 453;
// Race numbers in the order of "races.odf".
constexpr int32_t kRaceSkarn = 0;
constexpr int32_t kRaceConcord = 1;

void DescribeMap(MPMapDescriptor& d) {
    d.m_description.Set("Close Quarters");
    d.m_creatorName.Set("Palisade");
    d.m_minExtent = Vector3(0.0f, d.m_minExtent.y, 0.0f);
    d.m_size = Vector3(kMapSize, d.m_size.y, kMapSize);
    d.m_gameTypeMask = 2;  // deathmatch only
    d.m_numPlayers = 2;
    const float y = d.m_minExtent.y + 0.5f * d.m_size.y;
    for (int i = 0; i < MPMapDescriptor::kSlotCount; ++i) d.GetSlot(i)->m_type.Set("empty");
    d.GetSlot(1)->m_type.Set("player");
    d.GetSlot(1)->m_position = Vector3(kStart1, y, kStart1);
    d.GetSlot(2)->m_type.Set("player");
    d.GetSlot(2)->m_position = Vector3(kStart2, y, kStart2);
    d.CountStartLocations();
}

GameObject* BuildCraft(const char* file, int32_t team, const Vector3& at, const Vector3& facing) {
    GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(file);
    Matrix34 t;
    Matrix34LookDirection(t, at, facing);
    GameObject* built = c ? c->BuildObject(t, team, 0, nullptr, false, 0, 0.0f, 2, -1) : nullptr;
    if (!built) std::fprintf(stderr, "make_lockon_map: the craft %s could not be built\n", file);
    return built;
}

// The session: the human on team 1, the medium computer on team 2, with
// everything a new record draws at random fixed.
bool WriteSession(const MPMapDescriptor& descriptor) {
    GameSetup setup(nullptr, true, 0, 0);
    GameSetupDetails& d = setup.GetDetails();
    d.m_sessionId = plat::Guid();
    d.m_savedGameId = plat::Guid();
    d.m_seed = kSessionSeed;
    setup.SetMapDescriptor(&descriptor);
    setup.SetMapFileRaw(kMissionFile);
    std::snprintf(d.m_mapName, sizeof d.m_mapName, "%s", descriptor.m_description.c_str());
    setup.SetPlayerLimit(descriptor.m_numPlayers);
    setup.SetGameType(GAMETYPE_TEAMS);
    setup.SetSlotType(0, SetupSlotType::Human);
    setup.SetSlotTeam(0, 1);
    setup.SetSlotColor(0, 1);
    setup.SetSlotRace(0, kRaceConcord);
    setup.SetSlotType(1, SetupSlotType::ComputerMedium);
    setup.SetSlotTeam(1, 2);
    setup.SetSlotColor(1, 2);
    setup.SetSlotRace(1, kRaceSkarn);
    FileWriterDisk w(kSessionPath);
    if (w.IsFailed()) return false;
    return WriteSaveHeader(w, false, kSessionFileVersion) &&
           SaveDetailsInstantAction(int32_t(kStamp), "Close Quarters skirmish").Write(w) &&
           descriptor.Write(w, kSessionFileVersion) && setup.SaveSession(w, kSessionFileVersion) &&
           !w.IsFailed();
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
    if (!BuildCraft("skarn_cruiser.odf", kEnemyTeam, cruiser + ahead * kEnemyAhead, ahead * -1.0f)) return 1;
    for (int team = 1; team <= 2; ++team) {
        char label[16];
        std::snprintf(label, sizeof label, "Camera_%d", team);
        (new AiPath(label))->AppendPoint(descriptor.GetSlot(team)->m_position);
    }
    if (!SaveNewMap("make_lockon_map", kMissionPath, descriptor, &cruiser)) return 1;
    if (!WriteSession(descriptor)) {
        std::fprintf(stderr, "make_lockon_map: writing %s failed\n", kSessionPath);
        return 1;
    }
    return 0;
}
