// A whole game on the starter data, headless: the data folder as the
// working folder, saves in a scratch folder of the test's own, the game
// systems' hooks as the program installs them, the ship classes loaded.
// Tests add their own set-up after Enter and undo it before Leave.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>

#include "command/CommandWiring.h"
#include "core/LConfig.h"
#include "core/LFileSystem.h"
#include "core/LMessageBox.h"
#include "mission/AiMission.h"
#include "object/GameObjectClass.h"
#include "object/GameObjectWiring.h"
#include "program/LoopMode.h"
#include "program/Program.h"
#include "tactical/FormationManager.h"
#include "program/PlayerCampaignState.h"
#include "net/Transport.h"
#include "net/RoundBuffer.h"
#include "services/SaveFolder.h"
#include "program/SaveGame.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "rules/GameEvent.h"
#include "rules/Race.h"
#include "rules/RulesWiring.h"
#include "services/ParameterDB.h"
#include "tactical/PathPlanner.h"
#include "world/WorldWiring.h"

class StarterGameFixture : public ::testing::Test {
protected:
    static int QuietBox(const char*, const char*, int, void*) { return LMessageBox::RESULT_OK; }

    // The scratch folder is named after the prefix and the process.
    void Enter(const std::string& scratchPrefix) {
        ASSERT_NE(getcwd(m_previous, sizeof m_previous), nullptr);
        ASSERT_EQ(chdir(PALISADE_DATA_DIR), 0);
        m_entered = true;
        m_dir = std::filesystem::temp_directory_path() / (scratchPrefix + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
        m_savedFolder.Set(g_saveFolderPath.c_str());
        g_saveFolderPath.Set(m_dir.string().c_str());
        m_box = LMessageBox::GetBoxFunction();
        LMessageBox::SetBoxFunction(&QuietBox);
        m_savedFs = g_pDataFileSystem;
        g_pDataFileSystem = new LFileSystem("");
        m_savedPack = g_bUsePackFile;
        g_bUsePackFile = 0;
        m_savedText = cfg_LoadSaveText;
        ItemCacheRebuild();
        OpenRaces();
        InstallGameObjectHooks();
        InstallTeamHooks();
        InstallTerramapHooks();
        InstallMissionHooks();
        // As the game systems do: the world block rebuilds the path planner.
        InstallPathPlannerHooks();
        InstallRulesHooks();
        // As the systems do: the sky's blocks of the map and saves.
        InstallWorldHooks();
        // The game cameras and their save block.
        InstallCommandHooks();
        // The ship classes resolve the event names they carry.
        LoadGameEvents();
        // The engine keeps the settings record: it lives as long as the fixture.
        m_engine = new Quarn3D_GraphicsEngine("t", &m_settings);
        ASSERT_GT(LoadShipClasses(), 0);
        LoopModeResetStack();
    }

    // After the test's own tear-down; the game is closed by then.
    void Leave() {
        GameObjectClass::DeleteAllClassRecords();
        if (m_engine) {
            m_engine->DestroyAllDatabases();
            delete m_engine;
            m_engine = nullptr;
        }
        FreeGameEvents();
        CloseRaces();
        ItemCacheClear();
        delete g_pDataFileSystem;
        g_pDataFileSystem = m_savedFs;
        g_bUsePackFile = m_savedPack;
        cfg_LoadSaveText = m_savedText;
        LMessageBox::SetBoxFunction(m_box);
        g_saveFolderPath.Set(m_savedFolder.c_str());
        LoopModeResetStack();
        std::filesystem::remove_all(m_dir);
        ASSERT_EQ(chdir(m_previous), 0);
    }

    char m_previous[PATH_MAX] = {};
    bool m_entered = false;
    std::filesystem::path m_dir;
    LStr m_savedFolder;
    LMessageBox::BoxFunction m_box = nullptr;
    LFileSystem* m_savedFs = nullptr;
    int m_savedPack = 0;
    int m_savedText = 0;
    Quarn3D_GraphicsSettings m_settings;
    Quarn3D_GraphicsEngine* m_engine = nullptr;
};

// The starter game as its skirmish session plays it: the player's fleet is
// bought and the player's campaign state is open.
class StarterSkirmishFixture : public StarterGameFixture {
protected:
    void EnterSkirmish(const std::string& scratchPrefix) {
        Enter(scratchPrefix);
        if (HasFatalFailure()) return;
        m_savedHumanFleet = cfg_RANDOM_HUMAN_FLEET;
        cfg_RANDOM_HUMAN_FLEET = 1;
        InstallFormationHooks();
        OpenPlayerCampaignState();
    }
    // After the test's own tear-down, which closed no game of its own.
    void LeaveSkirmish() {
        g_Program.GameClose();
        ReleaseGameState();
        RoundBuffer::SetCurrent(nullptr);
        DestroyTransport(TRANSPORT_SESSION);
        ClosePlayerCampaignState();
        cfg_RANDOM_HUMAN_FLEET = m_savedHumanFleet;
        Leave();
    }

    int m_savedHumanFleet = 0;
};
