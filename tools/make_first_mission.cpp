// Writes the game's first mission file with the game's own save code: a small
// empty two-player map with its map descriptor, started the way a map without
// a file starts (which builds its directional light "dlight"), the light
// given its colour. The bytes depend on nothing but this program.
//
// Usage: make_first_mission <data folder>
// writes <data folder>/sol/kld_mp04_test_map.sol, naming it as the game does
// from inside its data folder, so no path of the build machine is recorded,
// with three planets, the two sides' starbases and their mining sites (a
// veridium moon, a mining station and two freighters each) and the terrain
// (an asteroid field, the belt "Belt_1", a black hole, a farvault portal),
// and beside it the map's instant-action session
// kld_mp04_test_map.ias: a concord human on team 1 against a medium skarn computer on team 2, and
// the same game as a planet conquest, kld_mp04_conquest.ias, as an alliances
// game, kld_mp04_alliances.ias, and on a random map,
// random_skirmish.ias; and the map as a scripted
// single-player mission, missions/kld_mp04_script_test.sol (and with other
// fixture modules: kld_mp04_probe.sol, kld_mp04_orders.sol,
// kld_mp04_state.sol); last the same
// world for eight, sol/kld_mp08_test_map.sol, its start points on a ring
// close enough that neighbours engage, and the host's saved set-up naming it,
// kld_mp08_test_map.prf (the network tests' -settingsFile).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "net/GameSetup.h"
#include "net/MPMapDescriptor.h"
#include "object/GameObjectWiring.h"
#include "program/SaveGame.h"
#include "mission/AiMission.h"
#include "services/SavedGameDetails.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/WorldSave.h"
#include "services/File.h"
#include "net/AiPath.h"
#include "world/Starfield.h"
#include "TwoSideMap.h"
#include "command/CommandWiring.h"
#include "command/MapCamera.h"
#include "command/ParabolicCamera.h"
#include "command/TacticalCamera.h"
#include "world/WorldWiring.h"
#include "object/GameFeature.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "services/OdfId.h"
#include "core/LFileSystem.h"
#include "terrain/TerrainWiring.h"
#include "terrain/Wormhole.h"

namespace {

// 2007-01-01 00:00:00 UTC: a fixed stamp keeps the file the same on every build.
constexpr int64_t kStamp = 1167609600;
constexpr float kMapSize = 8000.0f;
constexpr const char kMissionPath[] = "sol\\kld_mp04_test_map.sol";
constexpr const char kMissionFile[] = "kld_mp04_test_map.sol";
// The same map as a single-player mission whose script module is
// "test_mission" (scripts/test_mission.so, built with the tests); outside
// "sol", so it is no multiplayer map.
constexpr const char kScriptedMissionPath[] = "missions\\kld_mp04_script_test.sol";
// The same again with the query probe's module "probe" (scripts/probe.so).
constexpr const char kProbeMissionPath[] = "missions\\kld_mp04_probe.sol";
// The same again with the orders fixture's module "orders" and its paths.
constexpr const char kOrdersMissionPath[] = "missions\\kld_mp04_orders.sol";
// The same again with the script-state fixture's module "state".
constexpr const char kStateMissionPath[] = "missions\\kld_mp04_state.sol";
constexpr const char kSessionPath[] = "sol/kld_mp04_test_map.ias";
// The world for eight and the host's saved set-up that names it.
constexpr const char kEightMissionPath[] = "sol\\kld_mp08_test_map.sol";
constexpr const char kEightMissionFile[] = "kld_mp08_test_map.sol";
constexpr const char kEightSettingsPath[] = "kld_mp08_test_map.prf";
constexpr int32_t kEightPlayers = 8;
// The ring of the eight start points around the map's centre: neighbours
// about 1070 apart, well inside a fleet's reach.
constexpr float kEightRingRadius = 1400.0f;
// What the set-up screen reads of a saved set-up file.
constexpr int32_t kSettingsVersion = 1001;
// The same game on a random map.
constexpr const char kRandomSessionPath[] = "sol/random_skirmish.ias";
// The same game as a planet conquest, where the computer plans.
constexpr const char kConquestSessionPath[] = "sol/kld_mp04_conquest.ias";
// The same game where each player chooses his stance toward the other.
constexpr const char kAlliancesSessionPath[] = "sol/kld_mp04_alliances.ias";
// Seconds of the conquest's set-up time limit.
constexpr int32_t kConquestTimeLimit = 600;

void DescribeMap(MPMapDescriptor& d) {
    // A mission, deathmatch and planet conquest.
    DescribeTwoStartMap(d, "Proving Ground", kMapSize, 1 | 2 | 4, 0.25f * kMapSize, 0.75f * kMapSize);
}

// Three neutral planets at the start points' height: a terran world, its
// moon and a sun.
bool BuildPlanets(float y) {
    struct Body {
        const char* file;
        const char* name;
        float x, z;
    };
    const Body bodies[] = {{"planet_terran.odf", "Meridian", 2000.0f, 6000.0f},
                           {"planet_moon.odf", "Ashfall", 3000.0f, 6700.0f},
                           {"planet_sun.odf", "Helion", 6500.0f, 1500.0f}};
    for (const Body& b : bodies) {
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(b.file);
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, Vector3(b.x, y, b.z));
        if (!c || !c->BuildObject(t, 0, 0, b.name, false, 0, 0.0f, 2, -1)) {
            std::fprintf(stderr, "make_first_mission: the planet %s could not be built\n", b.file);
            return false;
        }
    }
    return true;
}

// Each side's starbase, 800 behind its start point (away from the map's
// centre), facing the centre.
bool BuildStarbases(const MPMapDescriptor& d) {
    const char* const files[3] = {nullptr, "concord_starbase.odf", "skarn_starbase.odf"};
    const Vector3 centre(0.5f * kMapSize, 0.0f, 0.5f * kMapSize);
    for (int team = 1; team <= 2; ++team) {
        const Vector3 start = d.GetSlot(team)->m_position;
        Vector3 out(start.x - centre.x, 0.0f, start.z - centre.z);
        out = Vector3Normalized(out);
        Matrix34 t;
        Matrix34LookDirection(t, start + out * 800.0f, out.Negate());
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(files[team]);
        if (!c || !c->BuildObject(t, team, 0, nullptr, false, 0, 0.0f, 2, -1)) {
            std::fprintf(stderr, "make_first_mission: the starbase %s could not be built\n", files[team]);
            return false;
        }
    }
    return true;
}

// For each side a veridium moon 1500 from its start point (off to the side
// of the way to the centre), a mining station beside it and two freighters
// by the station.
bool BuildMiningSites(const MPMapDescriptor& d) {
    const char* const stations[3] = {nullptr, "concord_mining.odf", "skarn_mining.odf"};
    const char* const freighters[3] = {nullptr, "concord_frtr.odf", "skarn_frtr.odf"};
    const char* const moons[3] = {nullptr, "Lodestar", "Cinder"};
    const Vector3 centre(0.5f * kMapSize, 0.0f, 0.5f * kMapSize);
    const auto build = [](const char* file, const Matrix34& t, int team, const char* label) {
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(file);
        if (c && c->BuildObject(t, team, 0, label, false, 0, 0.0f, 2, -1)) return true;
        std::fprintf(stderr, "make_first_mission: %s could not be built\n", file);
        return false;
    };
    for (int team = 1; team <= 2; ++team) {
        const Vector3 start = d.GetSlot(team)->m_position;
        const Vector3 in = Vector3Normalized(Vector3(centre.x - start.x, 0.0f, centre.z - start.z));
        const Vector3 side(in.z, 0.0f, -in.x);
        const Vector3 moon = start + side * 1500.0f;
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, moon);
        if (!build("planet_veridium_moon.odf", t, 0, moons[team])) return false;
        // The station 450 from the moon's centre toward the start, facing
        // the start; the freighters 160 to either side of it.
        const Vector3 home = Vector3Normalized(start - moon);
        const Vector3 at = moon + home * 450.0f;
        Matrix34LookDirection(t, at, home);
        if (!build(stations[team], t, team, nullptr)) return false;
        const Vector3 across(home.z, 0.0f, -home.x);
        for (int i = 0; i < 2; ++i) {
            Matrix34 f;
            Matrix34LookDirection(f, at + across * (i == 0 ? 160.0f : -160.0f), home.Negate());
            if (!build(freighters[team], f, team, nullptr)) return false;
        }
    }
    return true;
}

// Team 1's support beside its base, on the side away from its mining moon: a
// trading station the neutral traders visit, a research station and a repair
// ship; and a neutral marauder at the map's west edge. The research station
// stands by the map's edge facing out, so that the line at its stern (where
// its tech assimilation takes crafts apart) runs back into the map.
bool BuildSupportStations(const MPMapDescriptor& d) {
    const Vector3 centre(0.5f * kMapSize, 0.0f, 0.5f * kMapSize);
    const Vector3 start = d.GetSlot(1)->m_position;
    const Vector3 in = Vector3Normalized(Vector3(centre.x - start.x, 0.0f, centre.z - start.z));
    const Vector3 side(in.z, 0.0f, -in.x);
    struct Piece {
        const char* file;
        int team;
        Vector3 at;
        Vector3 facing;
    };
    const Piece pieces[] = {{"concord_trading.odf", 1, start - side * 700.0f, in},
                            {"concord_research.odf", 1, start - in * 1500.0f - side * 600.0f, in.Negate()},
                            {"concord_repair.odf", 1, start - in * 1100.0f, in},
                            {"gollari_marauder.odf", 0, Vector3(350.0f, start.y, 5600.0f), in}};
    for (const Piece& p : pieces) {
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(p.file);
        Matrix34 t;
        Matrix34LookDirection(t, p.at, p.facing);
        if (!c || !c->BuildObject(t, p.team, 0, nullptr, false, 0, 0.0f, 2, -1)) {
            std::fprintf(stderr, "make_first_mission: %s could not be built\n", p.file);
            return false;
        }
    }
    return true;
}

// Two skarn mine arrays 900 out from the skarn start toward the centre, 250
// to either side of the way, and a concord sensor array by the concord
// start, behind it and off to the side away from its mining moon.
bool BuildArrays(const MPMapDescriptor& d) {
    const Vector3 centre(0.5f * kMapSize, 0.0f, 0.5f * kMapSize);
    struct Piece {
        const char* file;
        int team;
        Vector3 at;
        Vector3 facing;
    };
    const Vector3 skarn = d.GetSlot(2)->m_position, concord = d.GetSlot(1)->m_position;
    const Vector3 in2 = Vector3Normalized(Vector3(centre.x - skarn.x, 0.0f, centre.z - skarn.z));
    const Vector3 side2(in2.z, 0.0f, -in2.x);
    const Vector3 in1 = Vector3Normalized(Vector3(centre.x - concord.x, 0.0f, centre.z - concord.z));
    const Vector3 side1(in1.z, 0.0f, -in1.x);
    const Piece pieces[] = {{"skarn_minearray.odf", 2, skarn + in2 * 900.0f + side2 * 250.0f, in2},
                            {"skarn_minearray.odf", 2, skarn + in2 * 900.0f - side2 * 250.0f, in2},
                            {"concord_sensorarray.odf", 1, concord - in1 * 500.0f - side1 * 400.0f, in1}};
    for (const Piece& p : pieces) {
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(p.file);
        Matrix34 t;
        Matrix34LookDirection(t, p.at, p.facing);
        if (!c || !c->BuildObject(t, p.team, 0, nullptr, false, 0, 0.0f, 2, -1)) {
            std::fprintf(stderr, "make_first_mission: %s could not be built\n", p.file);
            return false;
        }
    }
    return true;
}

// The terrain, together and well off the line between the fleets, below the
// terran world: an asteroid field, the asteroid belt "Belt_1" laid of fields
// along its path, a black hole and a neutral farvault portal.
bool BuildTerrain(float y) {
    struct Piece {
        const char* file;
        const char* name;
        float x, z;
        int team;
    };
    const Piece pieces[] = {{"mafield2.odf", "Cinderfall", 1600.0f, 4350.0f, 0},
                            {"blackhole.odf", "Maw", 2450.0f, 4450.0f, 0},
                            {"farvault_portal.odf", "Farvault Gate", 2000.0f, 4300.0f, 0}};
    for (const Piece& p : pieces) {
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(p.file);
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, Vector3(p.x, y, p.z));
        if (!c || !c->BuildObject(t, p.team, 0, p.name, false, 0, 0.0f, 2, -1)) {
            std::fprintf(stderr, "make_first_mission: the terrain %s could not be built\n", p.file);
            return false;
        }
    }
    AiPath* belt = new AiPath("Belt_1");
    belt->pathType = AiPath::TYPE_ASTEROID_BELT;
    for (const Vector3& p :
         {Vector3(1500.0f, y, 4900.0f), Vector3(2000.0f, y, 5000.0f), Vector3(2500.0f, y, 4900.0f)})
        belt->AppendPoint(p);
    const int32_t before = GameObject::GetObjectCount();
    belt->LayAsteroidBelt();
    if (GameObject::GetObjectCount() <= before) {
        std::fprintf(stderr, "make_first_mission: the belt Belt_1 laid no asteroid field\n");
        return false;
    }
    return true;
}

// A wormhole pair: "Gate_West" 800 beside the concord start, away from
// the way to the centre, and "Gate_East" beyond the skarn start.
bool BuildWormholes(float y) {
    const Vector3 ends[2] = {Vector3(2600.0f, y, 1400.0f), Vector3(6900.0f, y, 5200.0f)};
    const char* const names[2] = {"Gate_West", "Gate_East"};
    GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName("wormhole.odf");
    Wormhole* built[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, ends[i]);
        built[i] = c ? AsWormhole(c->BuildObject(t, 0, 0, names[i], false, 0, 0.0f, 2, -1)) : nullptr;
        if (!built[i]) {
            std::fprintf(stderr, "make_first_mission: the wormhole %s could not be built\n", names[i]);
            return false;
        }
        built[i]->SetName(names[i]);
    }
    built[0]->SetPartner(built[1]);
    return true;
}

// The nebulas: the veil "Veil" across the middle of the way between the
// fleets, and the storm "Tempest" off to the concord side.
bool BuildNebulas(float y) {
    struct Piece {
        const char* file;
        const char* name;
        Vector3 at;
    };
    const Piece pieces[] = {{"nebula_veil.odf", "Veil", Vector3(4000.0f, y, 4000.0f)},
                            {"nebula_storm.odf", "Tempest", Vector3(900.0f, y, 3200.0f)}};
    for (const Piece& p : pieces) {
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(p.file);
        Matrix34 t = Matrix34Identity;
        // The veil's long axis lies across the way from one start to the other.
        if (p.at.x == 4000.0f) Matrix34LookDirection(t, p.at, Vector3(1.0f, 0.0f, -1.0f));
        t.SetRow(3, p.at);
        if (!c || !c->BuildObject(t, 0, 0, p.name, false, 0, 0.0f, 2, -1)) {
            std::fprintf(stderr, "make_first_mission: the nebula %s could not be built\n", p.file);
            return false;
        }
    }
    return true;
}

// Salvage and scenery, far off the line between the fleets: two pieces of
// scrap holding a little metal and a distant hulk.
bool BuildScrapAndScenery(float y) {
    struct Piece {
        const char* file;
        const char* name;
        Vector3 at;
    };
    const Piece pieces[] = {{"scrap_metal.odf", "Scrap_1", Vector3(4300.0f, y, 1000.0f)},
                            {"scrap_metal.odf", "Scrap_2", Vector3(4550.0f, y + 40.0f, 1250.0f)},
                            {"bg_hulk.odf", "Hulk", Vector3(5200.0f, y + 400.0f, 500.0f)}};
    for (const Piece& p : pieces) {
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(p.file);
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, p.at);
        if (!c || !c->BuildObject(t, 0, 0, p.name, false, 0, 0.0f, 2, -1)) {
            std::fprintf(stderr, "make_first_mission: the object %s could not be built\n", p.file);
            return false;
        }
    }
    return true;
}

// The session's set-up.
bool WriteSession(const MPMapDescriptor& descriptor, const char* path, int32_t gameType,
                  bool randomMap = false) {
    // A conquest without a time limit is decided at its first check.
    return WriteTwoSideSession(descriptor, path, kMissionFile, gameType, kStamp, "Proving Ground skirmish",
                               randomMap, gameType == GAMETYPE_PLANETCONQUER ? kConquestTimeLimit : 0);
}

bool WriteScriptedMission(MPMapDescriptor& descriptor, const char* path, const char* script) {
    AiMission* mission = AiMission::GetCurrent();
    if (!mission) return false;
    std::snprintf(mission->scriptName, sizeof mission->scriptName, "%s", script);
    const int32_t result = SaveGameWithDescriptor(path, "", SAVEGAME_MISSION, descriptor);
    mission->scriptName[0] = 0;
    if (result != SAVEGAME_OK)
        std::fprintf(stderr, "make_first_mission: saving %s failed (%d)\n", path, int(result));
    return result == SAVEGAME_OK;
}

// The orders fixture's paths, from team 1's start toward the map's
// centre: "Orders_Route" (three points 700 apart) and "Orders_Build" (one
// point beside the route's start). Only its mission holds them.
bool WriteOrdersMission(MPMapDescriptor& descriptor) {
    const Vector3 start = descriptor.GetSlot(1)->m_position;
    const Vector3 centre(kMapSize * 0.5f, start.y, kMapSize * 0.5f);
    Vector3 along = centre - start;
    along.y = 0.0f;
    along = along * float(700.0 / along.Length());
    const Vector3 side(-along.z * 0.5f, 0.0f, along.x * 0.5f);
    auto* route = new AiPath("Orders_Route");
    route->pathType = AiPath::TYPE_PLAIN;
    for (int i = 1; i <= 3; ++i) route->AppendPoint(start + along * float(i));
    auto* build = new AiPath("Orders_Build");
    build->pathType = AiPath::TYPE_PLAIN;
    build->AppendPoint(start + along + side);
    const bool ok = WriteScriptedMission(descriptor, kOrdersMissionPath, "orders");
    delete route;
    delete build;
    return ok;
}

void DescribeEightPlayerMap(MPMapDescriptor& d) {
    d.m_description.Set("Proving Ground for eight");
    d.m_numPlayers = kEightPlayers;
    const float y = d.GetSlot(1)->m_position.y;
    const double step = 2.0 * 3.14159265358979323846 / kEightPlayers;
    for (int i = 1; i <= kEightPlayers; ++i) {
        MapStartSlot* slot = d.GetSlot(i);
        slot->m_type.Set("player");
        // Rounded to whole units: the bytes must not hang on the last bit of a sine.
        const double a = step * (i - 1);
        slot->m_position = Vector3(float(std::lround(0.5 * kMapSize + kEightRingRadius * std::cos(a))), y,
                                   float(std::lround(0.5 * kMapSize + kEightRingRadius * std::sin(a))));
    }
    d.CountStartLocations();
}

// The same world with the eight start paths in place of the two (written
// last: the two are gone afterwards).
bool WriteEightPlayerMap(MPMapDescriptor descriptor) {
    DescribeEightPlayerMap(descriptor);
    std::vector<AiPath*> paths;
    for (int team = 1; team <= 2; ++team) {
        char label[16];
        std::snprintf(label, sizeof label, "Camera_%d", team);
        delete AiPath::Find(label);
    }
    for (int team = 1; team <= kEightPlayers; ++team) {
        char label[16];
        std::snprintf(label, sizeof label, "Camera_%d", team);
        paths.push_back(new AiPath(label));
        paths.back()->AppendPoint(descriptor.GetSlot(team)->m_position);
    }
    const int32_t result = SaveGameWithDescriptor(kEightMissionPath, "", SAVEGAME_MISSION, descriptor);
    for (AiPath* path : paths) delete path;
    if (result != SAVEGAME_OK) {
        std::fprintf(stderr, "make_first_mission: saving %s failed (%d)\n", kEightMissionPath, int(result));
        return false;
    }
    return true;
}

// The host's saved set-up: the version, then the set-up as a session file
// holds it, with every place open for the players who join.
bool WriteEightPlayerSettings(const MPMapDescriptor& twoPlayer) {
    MPMapDescriptor descriptor = twoPlayer;
    DescribeEightPlayerMap(descriptor);
    GameSetup setup(nullptr, true, 0, 0);
    FixSetup(setup, descriptor, kEightMissionFile, GAMETYPE_TEAMS);
    for (int32_t slot = 0; slot < GameSetup::kSlotCount; ++slot) setup.ResetSlot(slot);
    FileWriterDisk w(kEightSettingsPath);
    if (w.IsFailed()) return false;
    // The reader of the saved set-up has no file header: the descriptor in
    // its oldest form.
    return FileWriteInt(w, kSettingsVersion, "Version") && setup.SaveSession(w, 0) && !w.IsFailed();
}

}  // namespace

int main(int argc, char** argv) {
    if (const int entered = EnterDataFolder("make_first_mission", argc, argv, "missions")) return entered;
    const char* out = kMissionPath;
    InstallMapToolHooks(kStamp);
    LFileSystem dataFiles("");
    MPMapDescriptor descriptor;
    if (!OpenNewMapWorld("make_first_mission", dataFiles, kMapSize, "kld_mp04_test_map", descriptor,
                         &DescribeMap))
        return 1;
    if (!BuildPlanets(descriptor.GetSlot(1)->m_position.y)) return 1;
    if (!BuildStarbases(descriptor)) return 1;
    if (!BuildMiningSites(descriptor)) return 1;
    if (!BuildSupportStations(descriptor)) return 1;
    if (!BuildTerrain(descriptor.GetSlot(1)->m_position.y)) return 1;
    if (!BuildScrapAndScenery(descriptor.GetSlot(1)->m_position.y)) return 1;
    if (!BuildWormholes(descriptor.GetSlot(1)->m_position.y)) return 1;
    if (!BuildNebulas(descriptor.GetSlot(1)->m_position.y)) return 1;
    if (!BuildArrays(descriptor)) return 1;
    AddStartPaths(descriptor);
    // The nine teams' section in it: colours the set-up's slots replace.
    if (!SaveNewMap("make_first_mission", out, descriptor)) return 1;
    if (!WriteScriptedMission(descriptor, kScriptedMissionPath, "test_mission")) return 1;
    if (!WriteScriptedMission(descriptor, kProbeMissionPath, "probe")) return 1;
    if (!WriteScriptedMission(descriptor, kStateMissionPath, "state")) return 1;
    if (!WriteSession(descriptor, kSessionPath, GAMETYPE_TEAMS)) {
        std::fprintf(stderr, "make_first_mission: writing %s failed\n", kSessionPath);
        return 1;
    }
    if (!WriteSession(descriptor, kConquestSessionPath, GAMETYPE_PLANETCONQUER)) {
        std::fprintf(stderr, "make_first_mission: writing %s failed\n", kConquestSessionPath);
        return 1;
    }
    if (!WriteSession(descriptor, kAlliancesSessionPath, GAMETYPE_ALLIANCES)) {
        std::fprintf(stderr, "make_first_mission: writing %s failed\n", kAlliancesSessionPath);
        return 1;
    }
    if (!WriteSession(descriptor, kRandomSessionPath, GAMETYPE_TEAMS, true)) {
        std::fprintf(stderr, "make_first_mission: writing %s failed\n", kRandomSessionPath);
        return 1;
    }
    // Its paths must touch nothing the other files hold.
    if (!WriteOrdersMission(descriptor)) return 1;
    if (!WriteEightPlayerMap(descriptor)) return 1;
    if (!WriteEightPlayerSettings(descriptor)) {
        std::fprintf(stderr, "make_first_mission: writing %s failed\n", kEightSettingsPath);
        return 1;
    }
    return 0;
}
