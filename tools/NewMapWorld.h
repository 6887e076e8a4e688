// The opening the map tools share: the data folder as the game lists it,
// the object model's game passes, the map box, a new map's world with its
// directional light in the sun's warm white, the starter sky and the map's
// mission class.
#pragma once

#include <cstdint>
#include <cstdio>

#include "command/CommandWiring.h"
#include "core/LFileSystem.h"
#include "mission/AiMission.h"
#include "net/AiPath.h"
#include "net/MPMapDescriptor.h"
#include "object/GameFeature.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/GameObjectWiring.h"
#include "program/SaveGame.h"
#include "rules/Terramap.h"
#include "services/File.h"
#include "services/SRandom.h"
#include "services/WorldSave.h"
#include "terrain/TerrainWiring.h"
#include "world/Starfield.h"
#include "world/WorldWiring.h"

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
