// A whole game on the starter data, headless: the data folder as the
// working folder, saves in a scratch folder of the test's own, the game
// systems' hooks as the program installs them, the ship classes loaded.
// Tests add their own set-up after Enter and undo it before Leave.
#pragma once

#include "command/OverView.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "command/CommandWiring.h"
#include "core/LConfig.h"
#include "core/LFileSystem.h"
#include "core/LMessageBox.h"
#include "hud/ObjectivesDisplay.h"
#include "mission/AiMission.h"
#include "object/GameObjectClass.h"
#include "object/GameObjectWiring.h"
#include "program/LoopMode.h"
#include "program/Program.h"
#include "tactical/FormationManager.h"
#include "support/FrontEndManagerScope.h"
#include "program/InstantAction.h"
#include "net/GameSetup.h"
#include "net/PlaceCampaignStates.h"
#include "net/Transport.h"
#include "net/TransportLocal.h"
#include "object/Craft.h"
#include "services/CampaignState.h"
#include "net/RoundBuffer.h"
#include "net/Replay.h"
#include "services/SaveFolder.h"
#include "services/WorldSave.h"
#include "program/SaveGame.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "rules/GameEvent.h"
#include "rules/Race.h"
#include "rules/Team.h"
#include "rules/RulesWiring.h"
#include "services/ParameterDB.h"
#include "strategy/StrategyWiring.h"
#include "tactical/PathPlanner.h"
#include "ui/DisplayInterface.h"
#include "ui/InputControls.h"
#include "weapons/OrdnanceClass.h"
#include "weapons/WeaponClass.h"
#include "world/WorldWiring.h"
#include "EconomyCrafts.h"

// A game loaded from the save made after cycle savedAt goes on with the
// uninterrupted game's checksums, cycle by cycle.
inline void ExpectChecksumsGoOnFrom(const std::vector<uint32_t>& loaded,
                                    const std::vector<uint32_t>& uninterrupted, int savedAt) {
    ASSERT_EQ(loaded.size(), uninterrupted.size() - size_t(savedAt));
    for (size_t c = 0; c < loaded.size(); ++c)
        ASSERT_EQ(loaded[c], uninterrupted[size_t(savedAt) + c]) << "cycle " << savedAt + 1 + c;
}

// The game saved twice at one cycle, in text and in binary form.
inline void SaveTextAndBinary(const std::string& text, const std::string& binary, const char* name) {
    cfg_LoadSaveText = 1;
    ASSERT_EQ(SaveGame(text.c_str(), name, SAVEGAME_SAVED_GAME), SAVEGAME_OK);
    cfg_LoadSaveText = 0;
    ASSERT_EQ(SaveGame(binary.c_str(), name, SAVEGAME_SAVED_GAME), SAVEGAME_OK);
}

// Nobody at the local machine: the program's frames without input.
class NoInputFrames : public TransportFrameSteps {
public:
    void Frame(int32_t ms, RoundBuffer& round) override { g_Program.Frame(ms, round); }
    void GameCycle(int32_t ms) override { g_Program.GameCycle(ms); }
};

// A loaded game played on from frame `from` to `to` as the skirmish
// transport plays its frames (the loop's opening step belongs to a new game
// loop, not to the game going on): each frame's state checksum is appended,
// then `each(frame)` runs.
template <class EachFrame>
void PlayLoadedFrames(TransportFrameSteps& steps, int32_t frameMs, int from, int to,
                      std::vector<uint32_t>& checksums, EachFrame&& each) {
    Transport& transport = *Transport::GetSessionTransport();
    transport.SetState(Transport::STATE_RUNNING);
    RoundBuffer round;
    uint32_t last = 0;
    for (int frame = from; frame <= to; ++frame) {
        round.Begin(transport.GetGameSetup()->GetLocalSlot(), uint32_t(frame - 1), 0, last);
        steps.Frame(frameMs, round);
        RoundBuffer::SetCurrent(&round);
        g_Program.GameCycle(frameMs);
        RoundBuffer::SetCurrent(nullptr);
        round.Execute(transport, transport.GetGameSetup()->GetHostSlot());
        last = ComputeStateChecksum();
        checksums.push_back(last);
        each(frame);
    }
}

inline void PlayLoadedFrames(TransportFrameSteps& steps, int32_t frameMs, int from, int to,
                             std::vector<uint32_t>& checksums) {
    PlayLoadedFrames(steps, frameMs, from, to, checksums, [](int) {});
}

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
        m_hadOverview = GetMainOverview() != nullptr;
        ItemCacheRebuild();
        OpenRaces();
        InstallGameObjectHooks();
        InstallTeamHooks();
        InstallTerramapHooks();
        InstallMissionHooks();
        // The computer teams' strategic AI and profiles, as the game has them.
        InstallStrategyHooks();
        // As the game systems do: the world block rebuilds the path planner.
        InstallPathPlannerHooks();
        InstallRulesHooks();
        // As the systems do: the sky's blocks of the map and saves.
        InstallWorldHooks();
        // The game cameras and their save block.
        InstallCommandHooks();
        // As the network layer's wiring does: the places' campaign states
        // go with saved games.
        SetWorldBlock("CampaignStates", &SaveCampaignStatesBlock, &LoadCampaignStatesBlock);
        // As the HUD's wiring does: the objectives panel's block of saves
        // and replays, which the game reads from every one.
        SetWorldBlock("ObjectivesDisplay", &SaveObjectivesBlock, &LoadObjectivesBlock);
        // The ship classes resolve the event names they carry.
        LoadGameEvents();
        // The engine keeps the settings record: it lives as long as the fixture.
        m_engine = new Quarn3D_GraphicsEngine("t", &m_settings);
        ASSERT_GT(LoadShipClasses(), 0);
        LoopModeResetStack();
    }

    // After the test's own tear-down; the game is closed by then.
    void Leave() {
        // The main screen the command hooks made goes with the fixture: left
        // registered it would hold the cursor of a program opened later.
        if (!m_hadOverview) DestroyMainOverview();
        GameObjectClass::DeleteAllClassRecords();
        // The weapon and ordnance classes hold the engine's models: they go
        // before it, as the program's own close has them go.
        ClearOrdnanceClassRegistries();
        ClearWeaponClassRegistries();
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
    bool m_hadOverview = false;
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
        m_manager.Open(false);
    }
    // After the test's own tear-down, which closed no game of its own.
    void LeaveSkirmish() {
        g_Program.GameClose();
        ReleaseGameState();
        RoundBuffer::SetCurrent(nullptr);
        DestroyTransport(TRANSPORT_SESSION);
        m_manager.Close();
        cfg_RANDOM_HUMAN_FLEET = m_savedHumanFleet;
        Leave();
    }
    // The starter map's skirmish session, as the command line opens it; the
    // map it names is kept in m_map.
    void OpenStarterSession() {
        OpenInstantActionSession("sol/kld_mp04_test_map.ias");
        Transport* transport = Transport::GetSessionTransport();
        ASSERT_NE(transport, nullptr);
        ASSERT_TRUE(transport->IsInstantAction());
        ASSERT_NE(transport->GetGameSetup(), nullptr);
        m_map = transport->GetGameSetup()->GetMapFileName();
    }
    // The session's game opened; with the displays post-loaded as the game
    // loop's interface opening does them.
    void OpenStarterGame(bool displays) {
        ASSERT_NO_FATAL_FAILURE(OpenStarterSession());
        ASSERT_TRUE(g_Program.GameOpen(m_map.c_str(), nullptr, Program::kLoadFlagsGame));
        if (displays) PostLoadDisplays(UILAYERS_GAME);
    }
    // The game's key map, not the player's own (the scratch folder has none).
    void OpenGameKeyMap() {
        InputSetUserMapFolder(m_dir.string().c_str());
        InitControlTable();
        ReadKeyMapFiles();
    }
    void CloseGameKeyMap() {
        InputCloseControls();
        InputSetUserMapFolder("");
    }
    // Every craft of the team's fleet (its starbase and mining site left
    // out), in the craft list's order.
    static std::vector<Craft*> TeamCrafts(int32_t team) {
        std::vector<Craft*> out;
        for (Craft* c : Craft::GetCraftList())
            if (c->GetTeam() == team && !c->IsStation() && !IsEconomyCraft(*c)) out.push_back(c);
        return out;
    }
    // The fleet ships (no planet, no station: the starbases of the map, no
    // mining site, no hidden class: the map's light, nothing neutral: the
    // map's portal), the local player's and the others'.
    static void SplitFleetShips(std::vector<Craft*>& mine, std::vector<Craft*>& theirs) {
        for (Craft* c : Craft::GetCraftList()) {
            if (c->IsDying() || c->IsPlanet() || c->IsStation() || IsEconomyCraft(*c) ||
                c->GetClass().m_hidden || c->GetTeam() == 0)
                continue;
            (c->GetTeam() == GetLocalPlayerTeam() ? mine : theirs).push_back(c);
        }
    }

    int m_savedHumanFleet = 0;
    FrontEndManagerScope m_manager;
    std::string m_map;
};

// A local session of the starter game: the player on team 1 of a team game,
// on a set-up of the fixture's own, with a campaign state the fixture holds
// standing for the player's.
class StarterLocalSessionFixture : public StarterGameFixture {
protected:
    GameSetupDetails& OpenLocalSession() {
        m_transport = new TransportLocal();
        Transport::SetSessionTransport(m_transport);
        m_transport->CreateGameSetup(true, 0, 0);
        GameSetupDetails& d = m_transport->GetGameSetup()->GetDetails();
        d.m_slots[0].m_type = SetupSlotType::Human;
        d.m_slots[0].m_team = 1;
        d.m_gameType = GAMETYPE_TEAMS;
        m_state.SetTeam(1);
        s_sessionState = &m_state;
        Transport::SetProfileCampaignStateSource([]() -> const CampaignState* { return s_sessionState; });
        return d;
    }
    // Closes the game and the session; before the test's own undoing.
    void CloseLocalSession() {
        g_Program.GameClose();
        Transport::SetProfileCampaignStateSource(nullptr);
        Transport::SetSessionTransport(nullptr);
        delete m_transport;
        m_transport = nullptr;
    }

    TransportLocal* m_transport = nullptr;
    CampaignState m_state;
    static inline const CampaignState* s_sessionState = nullptr;
};
