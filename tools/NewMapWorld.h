// The opening the map tools share: the data folder as the game lists it,
// the object model's game passes, the map box, a new map's world with its
// directional light in the sun's warm white, the starter sky and the map's
// mission class.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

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
#include "services/SRandom.h"
#include "services/WorldSave.h"
#include "terrain/TerrainWiring.h"
#include "world/Starfield.h"
#include "world/WorldWiring.h"

// Enters the data folder the tool's one argument names, its "sol" folder
// (and extraFolder, when given) made first. 0, or the exit code with the
// usage or a line naming the tool.
inline int EnterDataFolder(const char* tool, int argc, char** argv, const char* extraFolder = nullptr) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <data folder>\n", tool);
        return 2;
    }
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(argv[1]) / "sol", error);
    if (extraFolder) std::filesystem::create_directories(std::filesystem::path(argv[1]) / extraFolder, error);
    std::filesystem::current_path(argv[1], error);
    if (error) {
        std::fprintf(stderr, "%s: can't enter %s\n", tool, argv[1]);
        return 1;
    }
    return 0;
}

// The hooks a saved map needs, with the clock stamped at stamp. The free
// generator (crafts' names without a game's generator) is seeded alike on
// every run, so a map comes out the same bytes each build.
inline void InstallMapToolHooks(int64_t stamp) {
    g_freeRandom->Seed(1);
    static int64_t s_stamp = 0;
    s_stamp = stamp;
    GetSaveGameServices().timeNow = [] { return s_stamp; };
    InstallAiPathsSaveBlock();
    InstallGameObjectHooks();
    InstallTerramapHooks();
    InstallWorldHooks();
    InstallCommandHooks();
    InstallTerrainHooks();
    cfg_LoadSaveText = 0;
}

// Opens the new map of size x size with dataFiles as the data folder and
// describes it; false with a line naming tool when the world can't start.
inline bool OpenNewMapWorld(const char* tool, LFileSystem& dataFiles, float size, const char* missionClass,
                            MPMapDescriptor& descriptor, void (*describe)(MPMapDescriptor&)) {
    // The data folder's definition files, as the game lists them.
    g_pDataFileSystem = &dataFiles;
    ItemCacheRebuild();
    // The object model's game passes open before the map loads, as a game
    // opening runs them: the new map builds its light.
    GameFeaturesGameOpenPreLoad();
    // The map box first: the new map's light stands at its centre.
    GetTerramap().Set(0.0f, 0.0f, 0.0f, size, 0.0f, size);
    GetTerramap().DerivePlayable();
    // The world of a new map (no file system is open, so nothing is read).
    const LoadGameResult started = LoadGame("");
    if (!started.ok) {
        std::fprintf(stderr, "%s: the new map could not be started\n", tool);
        return false;
    }
    // The new map's directional light takes the sun's warm white; the map
    // file keeps the object's colour.
    bool lit = false;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
        if (o->GetClass().m_lightKind == GameObjectClass::LIGHT_DIRECTIONAL) {
            o->SetLightColor(Vector3(1.0f, 0.94f, 0.82f));
            lit = true;
        }
    if (!lit) {
        std::fprintf(stderr, "%s: the new map has no directional light\n", tool);
        return false;
    }
    // The starter sky: the default background and the starter star field.
    StarfieldSettings sky = GetStarfieldSettings();
    std::snprintf(sky.odf, sizeof sky.odf, "%s", "starfield_starter.odf");
    SetStarfieldSettings(sky);
    // The map's mission, saved under its class name.
    InstallMissionHooks();
    FindMissionClass(missionClass);
    describe(descriptor);
    GameFeaturesGameOpenPostLoad();
    return true;
}

// The cameras as a game opening on this map places them (the tactical one
// looking at focus when given), the nine teams' section, and the map saved
// to path; false with a line naming tool when the save fails.
inline bool SaveNewMap(const char* tool, const char* path, MPMapDescriptor& descriptor,
                       const Vector3* focus = nullptr) {
    GetMapCamera().GameOpenPreLoad();
    GetParabolicCamera().GameOpenPreLoad();
    GetParabolicCamera().Reset();
    GetParabolicCamera().LookAtPoint(GetTerramap().GetActualCentre());
    GetTacticalCamera().GameOpenPreLoad();
    GetTacticalCamera().Reset();
    if (focus) GetTacticalCamera().LookAtPoint(*focus);
    GetTacticalCamera().Update(nullptr);
    SetWorldBlock("Teams", &SaveTeams, &LoadTeams);
    const int32_t result = SaveGameWithDescriptor(path, "", SAVEGAME_MISSION, descriptor);
    if (result == SAVEGAME_OK) return true;
    std::fprintf(stderr, "%s: saving %s failed (%d)\n", tool, path, int(result));
    return false;
}
