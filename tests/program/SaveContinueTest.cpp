// A game saved part way and loaded again goes on bit for bit like the game
// that was never interrupted: the starter ships of every race fly to goto
// goals for 1000 cycles; saved after cycle 600 in text and in binary form,
// each save is opened as a new game and run on, and the state checksum,
// the objects' dump and their order match the uninterrupted run's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/LFileSystem.h"
#include "core/LMessageBox.h"
#include "net/GameSetup.h"
#include "net/TransportLocal.h"
#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/GameObjectWiring.h"
#include "program/CampaignState.h"
#include "program/InstantAction.h"
#include "program/LoopMode.h"
#include "program/Program.h"
#include "program/ProgramEntry.h"
#include "program/Replay.h"
#include "program/SaveGame.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "rules/Race.h"
#include "services/File.h"
#include "services/ParameterDB.h"
#include "services/SRandom.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCycles = 1000;
constexpr int kSaveAfter = 600;
constexpr int32_t kCycleMs = 33;

// Stands in for the flight models until they are wired: each craft flies
// towards its goto goal with a lockstep draw of jitter every cycle, so the
// positions, velocities and the generator all move.
void TestFlight(Craft& craft, float dt) {
    const AiCmdInfo& command = craft.GetCurrentCommand();
    if (command.what != CMD_GO || !g_syncRandom) return;
    const Vector3 at = craft.GetTransformPosition();
    Vector3 to = command.actualWhere - at;
    const float distance = to.Length();
    Vector3 v = distance > 1.0f ? to * (40.0f / distance) : Vector3Zero;
    v.x += g_syncRandom->RandSigned() * 3.0f;
    v.z += g_syncRandom->RandSigned() * 3.0f;
    craft.m_accel = (v - craft.m_velocity) * (1.0f / dt);
    craft.m_velocity = v;
    Matrix34 m = craft.GetMatrix();
    m.SetRow(3, at + v * dt);
    craft.SetTransform(m);
}

int QuietBox(const char*, const char*, int, void*) { return LMessageBox::RESULT_OK; }

const CampaignState* s_profileState = nullptr;

struct GameRun {
    std::vector<uint32_t> checksums;  // after each cycle, 1-based
    std::string dump;
    std::vector<uint32_t> order;
    uint32_t worldChecksum = 0;
    size_t crafts = 0;
};

std::string DumpText(const std::string& path) {
    {
        FileWriterDisk out(path);
        out.SetBinary(false);
        DebugDumpAllObjects(out);
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    std::string text;
    if (!f) return text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return text;
}

class SaveContinueTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getcwd(m_previous, sizeof m_previous), nullptr);
        ASSERT_EQ(chdir(PALISADE_DATA_DIR), 0);
        m_entered = true;
        m_dir = fs::temp_directory_path() / ("palisade_continue_" + std::to_string(getpid()));
        fs::create_directories(m_dir);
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
        Quarn3D_GraphicsSettings settings;
        m_engine = new Quarn3D_GraphicsEngine("t", &settings);
        ASSERT_GT(LoadShipClasses(), 0);
        GetCraftServices().controlTick = &TestFlight;
        LoopModeResetStack();

        // Slot 0 plays a team game with one ship of every starter class.
        m_transport = new TransportLocal();
        Transport::SetSessionTransport(m_transport);
        m_transport->CreateGameSetup(true, 0, 0);
        GameSetupDetails& d = m_transport->GetGameSetup()->GetDetails();
        d.m_slots[0].m_type = SetupSlotType::Human;
        d.m_slots[0].m_team = 1;
        d.m_gameType = GAMETYPE_TEAMS;
        std::vector<FleetClassInfo> classes;
        GetInstantActionServices().listCraftClasses(classes);
        m_state.SetTeam(1);
        for (const FleetClassInfo& c : classes) {
            auto* ship = new FleetObject;
            ship->SetPrjID(c.id);
            m_state.GetFleet().Add(ship);
            m_races.insert(c.race);
        }
        s_profileState = &m_state;
        Transport::SetProfileCampaignStateSource([]() -> const CampaignState* { return s_profileState; });
    }
    void TearDown() override {
        // Only what SetUp did is undone.
        if (!m_entered) return;
        g_Program.GameClose();
        Transport::SetProfileCampaignStateSource(nullptr);
        Transport::SetSessionTransport(nullptr);
        delete m_transport;
        GetCraftServices().controlTick = nullptr;
        GameObjectClass::DeleteAllClassRecords();
        if (m_engine) {
            m_engine->DestroyAllDatabases();
            delete m_engine;
        }
        CloseRaces();
        ItemCacheClear();
        delete g_pDataFileSystem;
        g_pDataFileSystem = m_savedFs;
        g_bUsePackFile = m_savedPack;
        cfg_LoadSaveText = m_savedText;
        LMessageBox::SetBoxFunction(m_box);
        g_saveFolderPath.Set(m_savedFolder.c_str());
        LoopModeResetStack();
        fs::remove_all(m_dir);
        ASSERT_EQ(chdir(m_previous), 0);
    }

    static size_t CraftCount() {
        size_t n = 0;
        for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) n += o->IsCraft() ? 1 : 0;
        return n;
    }

    // Cycles first .. last; the checksum after each.
    void RunCycles(int first, int last, GameRun& run) {
        for (int cycle = first; cycle <= last; ++cycle) {
            g_Program.GameCycle(kCycleMs);
            run.checksums.push_back(ComputeStateChecksum());
            if (cycle == kSaveAfter && m_saving) {
                cfg_LoadSaveText = 1;
                ASSERT_EQ(SaveGame(m_saveText.c_str(), "text", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
                cfg_LoadSaveText = 0;
                ASSERT_EQ(SaveGame(m_saveBinary.c_str(), "binary", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
                m_craftsAtSave = CraftCount();
            }
        }
    }

    void Finish(GameRun& run) {
        run.dump = DumpText((m_dir / "dump.txt").string());
        for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
            run.order.push_back(o->GetHandle());
        run.worldChecksum = WorldSyncChecksum();
        run.crafts = CraftCount();
    }

    char m_previous[PATH_MAX] = {};
    bool m_entered = false;
    fs::path m_dir;
    LStr m_savedFolder;
    LMessageBox::BoxFunction m_box = nullptr;
    LFileSystem* m_savedFs = nullptr;
    int m_savedPack = 0;
    int m_savedText = 0;
    Quarn3D_GraphicsEngine* m_engine = nullptr;
    TransportLocal* m_transport = nullptr;
    CampaignState m_state;
    std::set<int32_t> m_races;
    std::string m_saveText, m_saveBinary;
    size_t m_craftsAtSave = 0;
    bool m_saving = true;
};

TEST_F(SaveContinueTest, LoadedSavesGoOnLikeTheUninterruptedGame) {
    m_saveText = (m_dir / "continue_text.sav").string();
    m_saveBinary = (m_dir / "continue_binary.sav").string();

    GameRun whole;
    ASSERT_TRUE(g_Program.GameOpen("no_such_map.sol", nullptr, Program::kLoadFlagsGame));
    ASSERT_EQ(CraftCount(), m_state.GetFleet().Count());
    EXPECT_GE(m_races.size(), 4u) << "the starter ships of every race";
    // Every craft flies to a goal of its own.
    int32_t i = 0;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject(), ++i)
        if (o->IsCraft()) {
            o->SetCommand(
                AiCmdInfo(CMD_GO, Vector3(2000.0f - 150.0f * i, 0.0f, 500.0f + 90.0f * i), 0, false));
            o->AcceptNewOrder();
        }
    GameObject* first = GameObject::GetFirst();
    while (first && !first->IsCraft()) first = first->GetNextObject();
    ASSERT_NE(first, nullptr);
    const Vector3 start = first->GetPosition();
    RunCycles(1, kCycles, whole);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GT(Vector3DistanceSquared(first->GetPosition(), start), 100.0 * 100.0) << "the crafts flew";
    Finish(whole);
    g_Program.GameClose();
    ASSERT_GT(m_craftsAtSave, 0u);

    m_saving = false;
    for (const std::string& file : {m_saveText, m_saveBinary}) {
        SCOPED_TRACE(file);
        GameRun loaded;
        ASSERT_TRUE(g_Program.GameOpen(file.c_str(), nullptr, Program::kLoadFlagsGame));
        // A team game's saved fleet is not spawned a second time.
        EXPECT_EQ(CraftCount(), m_craftsAtSave);
        RunCycles(kSaveAfter + 1, kCycles, loaded);
        ASSERT_EQ(loaded.checksums.size(), size_t(kCycles - kSaveAfter));
        for (int c = 0; c < kCycles - kSaveAfter; ++c)
            ASSERT_EQ(loaded.checksums[size_t(c)], whole.checksums[size_t(kSaveAfter + c)])
                << "cycle " << kSaveAfter + 1 + c;
        Finish(loaded);
        EXPECT_EQ(loaded.order, whole.order);
        EXPECT_EQ(loaded.worldChecksum, whole.worldChecksum);
        EXPECT_EQ(loaded.crafts, whole.crafts);
        EXPECT_EQ(loaded.dump, whole.dump);
        g_Program.GameClose();
    }
}

}  // namespace
