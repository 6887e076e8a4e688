// A bench world of crafts: a data folder with one craft class, the nine
// teams (all computer-led), a 40000 x 4000 x 40000 map, the lockstep
// generator and an open game; crafts are laid on a grid.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/LFileSystem.h"
#include "mission/AiMission.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameFeature.h"
#include "object/GameObject.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/GameClock.h"
#include "services/ParameterDB.h"
#include "services/SRandom.h"
#include "tactical/AI.h"

class BenchCraftWorld {
public:
    // The class file's text (a plain engine-and-hull craft by default).
    // More files of the data folder (path, text) are written before it opens.
    explicit BenchCraftWorld(const char* odf = "classLabel = \"craft\"\nhasEngines = 1\nhasHull = 1\n",
                             const std::vector<std::pair<std::string, std::string>>& files = {}) {
        if (!getcwd(m_previous, sizeof m_previous)) return;
        if (!mkdtemp(m_dir) || chdir(m_dir) != 0) return;
        std::filesystem::create_directories("odf/ships");
        std::ofstream("odf/ships/benchai.odf") << odf;
        for (const auto& [path, text] : files) {
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            std::ofstream(path) << text;
        }
        m_data = new LFileSystem("");
        m_saved = g_pDataFileSystem;
        g_pDataFileSystem = m_data;
        ItemCacheRebuild();
        g_syncRandom = new SRandom(7, true);
        GameFeaturesGameOpenPreLoad();
        GameFeaturesGameOpenPostLoad();
        CreateTeams();
        for (int32_t t = 1; t < kTeamTableSize; ++t) {
            GetTeam(t)->isActive = true;
            GetTeam(t)->isComputer = true;
            GetTeam(t)->slotType = 4;
        }
        Terramap& map = GetTerramap();
        map.Set(-20000, -2000, -20000, 20000, 2000, 20000);
        map.playMinX = map.playMinZ = -20000.0f;
        map.playMaxX = map.playMaxZ = 20000.0f;
        GameClockReset(100.0f);
        m_class = static_cast<CraftClass*>(GameObjectClass::BuildRuntimeClassByName("benchai.odf"));
    }
    ~BenchCraftWorld() {
        DestroyGlobalAI();
        GameFeaturesGameClosePre();
        GameObject::DeleteAllObjects();
        // As the program closes a game: the objects first, each freeing the
        // paths of its orders, then the mission and the paths left. A
        // mission shut down first frees those paths under the objects.
        MissionShutdown();
        GameObjectClass::ReleaseAllModels();
        GameFeaturesGameClose();
        GameObjectClass::DeleteAllClassRecords();
        DestroyTeams();
        ItemCacheClear();
        delete g_syncRandom;
        g_syncRandom = nullptr;
        g_pDataFileSystem = m_saved;
        delete m_data;
        if (chdir(m_previous) != 0) std::perror("chdir");
        std::filesystem::remove_all(m_dir);
    }
    // n crafts of the team (0: teams 1..8 in turn) on a grid of the spacing.
    std::vector<Craft*> Crafts(int n, int32_t team, float spacing) {
        if (!m_class) std::fprintf(stderr, "bench: the craft class did not build\n");
        std::vector<Craft*> out;
        for (int i = 0; m_class && i < n; ++i) {
            Matrix34 t = Matrix34Identity;
            t.SetRow(3, Vector3(float(i % 25) * spacing, 0.0f, float(i / 25) * spacing));
            GameObject* o =
                m_class->BuildObject(t, team ? team : 1 + i % 8, 0, nullptr, false, 0, 0.0f, 2, -1);
            if (o && o->IsCraft()) out.push_back(static_cast<Craft*>(o));
        }
        return out;
    }

private:
    char m_previous[PATH_MAX] = "";
    char m_dir[32] = "/tmp/bench_craft_XXXXXX";
    LFileSystem* m_data = nullptr;
    LFileSystem* m_saved = nullptr;
    CraftClass* m_class = nullptr;
};
