// A game saved part way and loaded again goes on bit for bit like the game
// that was never interrupted: the starter ships of every race fly to goto
// goals with their flight models for 1200 cycles, while other lockstep
// objects are made and removed before the save and after it; saved after
// cycle 600 in text and in binary form, each save is opened as a new game and
// run on, and the state checksum, the handles of the objects made after the
// load, the objects' dump and their order match the uninterrupted run's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/LFileSystem.h"
#include "mission/AiMission.h"
#include "core/LMessageBox.h"
#include "net/GameSetup.h"
#include "net/NetOrderTypes.h"
#include "net/TransportLocal.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/ControlInterface.h"
#include "object/ShipSystem.h"
#include "object/HoverCraftControlBase.h"
#include "scene/Quarn3D_Database.h"
#include "object/GameObjectClass.h"
#include "object/GameObjectWiring.h"
#include "services/CampaignState.h"
#include "program/InstantAction.h"
#include "program/LoopMode.h"
#include "program/Program.h"
#include "program/ProgramEntry.h"
#include "net/Replay.h"
#include "program/SaveGame.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "rules/GameStats.h"
#include "rules/Race.h"
#include "services/File.h"
#include "services/Localized_Strings.h"
#include "services/ParameterDB.h"
#include "services/SRandom.h"
#include "tactical/CraftProcess.h"
#include "tactical/FormationManager.h"
#include "tactical/PathPlanner.h"
#include "StarterGameFixture.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCycles = 1200;
constexpr int kSaveAfter = 600;
constexpr int32_t kCycleMs = 33;

// Stands in for the behaviour processes, which set the flight models' goals
// each cycle where the mission update runs: every craft with a goto command
// flies to its point.
void SetGoals(const char* step, void*) {
    if (std::strcmp(step, "MissionUpdate") != 0) return;
    for (Craft* craft : Craft::GetCraftList()) {
        const AiCmdInfo& command = craft->GetCurrentCommand();
        ControlInterface* control = craft->GetControl();
        if (command.what != CMD_GO || !control) continue;
        Vector3 direction = command.actualWhere - craft->GetTransformPosition();
        const float length = direction.Length();
        direction = length > 1.0f ? direction * (1.0f / length) : Vector3(0.0f, 0.0f, 1.0f);
        control->GoTo(ControlGoToStep{command.actualWhere, command.actualWhere, direction});
    }
}

struct GameRun {
    std::vector<uint32_t> checksums;  // after each cycle, 1-based
    std::vector<uint32_t> made;       // handles of the objects made after the save
    std::string dump;
    std::vector<uint32_t> order;
    uint32_t worldChecksum = 0;
    size_t crafts = 0;
    std::string mission;
    int32_t processes = 0;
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

class SaveContinueTest : public StarterLocalSessionFixture {
protected:
    void SetUp() override {
        Enter("palisade_continue_");
        if (HasFatalFailure()) return;
        Program::SetStepHook(&SetGoals, nullptr);

        // Slot 0 plays a team game with one ship of every starter class.
        OpenLocalSession();
        std::vector<FleetClassInfo> classes;
        GetInstantActionServices().listCraftClasses(classes);
        for (const FleetClassInfo& c : classes) {
            // Research pods live only at their station, marauders only in the
            // neutral team: neither is a fleet ship.
            const GameObjectClass* record = GameObjectClass::FindRuntimeClass(c.id);
            const std::string label = record ? record->GetClassLabel() : "";
            if (label == "pod" || label == "scavenger") continue;
            auto* ship = new FleetObject;
            ship->SetPrjID(c.id);
            m_state.GetFleet().Add(ship);
            m_races.insert(c.race);
        }
    }
    void TearDown() override {
        // Only what SetUp did is undone.
        if (!m_entered) return;
        CloseLocalSession();
        Program::SetStepHook(nullptr, nullptr);
        Leave();
    }

    static size_t CraftCount() {
        size_t n = 0;
        // The map's light (a hidden class) is no ship.
        for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
            n += o->IsCraft() && !o->GetClass().m_hidden ? 1 : 0;
        return n;
    }

    // Objects come and go as ordnance and production will: before the save
    // the free slots are left in an order of their own with generations of
    // their own, after it new objects take them.
    static GameObject* Make(int32_t k) {
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName("concord_scout");
        if (!c) return nullptr;
        Matrix34 t;
        Matrix34LookDirection(t, Vector3(-6000.0f + 400.0f * k, 0.0f, -6000.0f), Vector3(0.0f, 0.0f, 1.0f));
        return c->BuildObject(t, 0, 0, nullptr, false, 0, 0.0f, 2, -1);
    }
    void Churn(int cycle, GameRun& run) {
        auto remove = [&](size_t k) {
            if (GameObject* o = HandleToLiveGameObject(m_made[k])) o->Remove();
        };
        auto make = [&](int32_t k) {
            GameObject* o = Make(k);
            ASSERT_NE(o, nullptr);
            m_made.push_back(o->GetHandle());
            if (cycle > kSaveAfter) run.made.push_back(o->GetHandle());
        };
        switch (cycle) {
            case 100:
                for (int32_t k = 0; k < 4; ++k) make(k);
                break;
            case 200:
                remove(1);
                remove(3);
                break;
            case 300:
                make(4);
                break;
            case 350:
                remove(4);
                break;
            case 400:
                remove(0);
                break;
            case 700:
                for (int32_t k = 5; k < 8; ++k) make(k);
                break;
            case 900:
                remove(m_made.size() - 2);
                break;
            case 1000:
                make(8);
                break;
            default:
                break;
        }
    }

    // Cycles first .. last; the checksum after each.
    void RunCycles(int first, int last, GameRun& run) {
        for (int cycle = first; cycle <= last; ++cycle) {
            Churn(cycle, run);
            ASSERT_FALSE(HasFatalFailure());
            g_Program.GameCycle(kCycleMs);
            run.checksums.push_back(ComputeStateChecksum());
            if (cycle == kSaveAfter && m_saving) {
                // The statistics the time limit reads go into the save.
                UpdateGameStat(GAMESTAT_KILLS, 0, 3.0f);
                UpdateGameStat(GAMESTAT_RACE_KILLS, 0, 2.0f);
                UpdateGameStat(GAMESTAT_GIVEN_POINTS, 1, 75.0f);
                m_statsAtSave.clear();
                for (int32_t r = 0; r < GetGameStats()->recordCount; ++r)
                    m_statsAtSave.push_back(*GetGameStats()->GetRecord(r));
                cfg_LoadSaveText = 1;
                ASSERT_EQ(SaveGame(m_saveText.c_str(), "text", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
                cfg_LoadSaveText = 0;
                ASSERT_EQ(SaveGame(m_saveBinary.c_str(), "binary", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
                m_craftsAtSave = CraftCount();
                m_madeAtSave = m_made;
            }
        }
    }

    void Finish(GameRun& run) {
        run.dump = DumpText((m_dir / "dump.txt").string());
        for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
            run.order.push_back(o->GetHandle());
        run.worldChecksum = WorldSyncChecksum();
        run.crafts = CraftCount();
        // The mission's record with its processes, as a saved game writes it.
        const std::string path = (m_dir / "mission.txt").string();
        {
            FileWriterDisk out(path);
            out.SetBinary(false);
            out.SetSavedGame(true);
            SaveMission(out);
        }
        std::ifstream in(path, std::ios::binary);
        run.mission.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        run.processes = AiMission::GetCurrent() ? AiMission::GetCurrent()->GetProcessCount() : 0;
    }

    std::set<int32_t> m_races;
    std::string m_saveText, m_saveBinary;
    std::vector<uint32_t> m_made;  // the churned objects' handles, in the order made
    size_t m_craftsAtSave = 0;
    std::vector<GameStatRecord> m_statsAtSave;
    std::vector<uint32_t> m_madeAtSave;
    bool m_saving = true;
};

TEST_F(SaveContinueTest, LoadedSavesGoOnLikeTheUninterruptedGame) {
    m_saveText = (m_dir / "continue_text.sav").string();
    m_saveBinary = (m_dir / "continue_binary.sav").string();

    GameRun whole;
    ASSERT_TRUE(g_Program.GameOpen("no_such_map.sol", nullptr, Program::kLoadFlagsGame));
    ASSERT_EQ(CraftCount(), m_state.GetFleet().Count());
    // The opening made a statistics record per slot from the set-up.
    ASSERT_NE(GetGameStats(), nullptr);
    ASSERT_EQ(GetGameStats()->recordCount, 8);
    for (int32_t s = 0; s < 8; ++s) {
        const GameStatRecord* r = GetGameStats()->GetRecord(s);
        GameSetup* setup = m_transport->GetGameSetup();
        EXPECT_EQ(r->playerName, setup->GetSlotPlayerName(s).c_str()) << s;
        EXPECT_EQ(r->side, setup->GetSlotSide(s)) << s;
        EXPECT_EQ(r->slotType, setup->GetSlotType(s)) << s;
    }
    EXPECT_GE(m_races.size(), 4u) << "the starter ships of every race";
    // Every craft flies to a goal of its own.
    int32_t i = 0;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject(), ++i)
        if (o->IsCraft()) {
            // The craft's process takes it in the first cycle.
            o->SetCommand(
                AiCmdInfo(CMD_GO, Vector3(4000.0f + 150.0f * i, 0.0f, 3000.0f + 90.0f * i), 0, false));
            o->SetImpulseSpeed(1.0f);
        }
    std::vector<std::pair<Craft*, Vector3>> starts;
    for (Craft* c : Craft::GetCraftList()) starts.emplace_back(c, c->GetPosition());
    RunCycles(1, kCycles, whole);
    ASSERT_FALSE(HasFatalFailure());
    int32_t flew = 0;
    for (const auto& [craft, start] : starts)
        flew += Vector3DistanceSquared(craft->GetPosition(), start) > 100.0 * 100.0 ? 1 : 0;
    EXPECT_GE(flew, int32_t(starts.size()) / 2) << "the ships flew to their goals";
    Finish(whole);
    // Every craft whose class names the craft process has one; the ships took
    // their goals in the first cycle, the starbases refused theirs and stand.
    int32_t named = 0;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        const std::string ai = o->GetClass().m_aiName;
        const bool craftKind = ai == "CraftProcess" || ai == "MiningProcess" || ai == "CargoShipProcess" ||
                               ai == "StarbaseProcess" || ai == "RepairShipProcess" ||
                               ai == "TraderProcess" || ai == "MissileProcess";
        // A mine array that has not burst keeps its mine process.
        if (o->IsCraft() && o->IsMineArray() && !o->IsDead()) ++named;
        if (!o->IsCraft() || !craftKind) continue;
        // The churned objects were made after the game opened, without processes.
        if (std::find(m_made.begin(), m_made.end(), o->GetHandle()) != m_made.end()) continue;
        ++named;
        ASSERT_NE(o->GetCraftProcess(), nullptr);
        const bool starbase = static_cast<Craft*>(o)->GetCraftClass().m_isStarbase;
        // The economy's crafts go their own ways (a cargo ship only accepts).
        if (IsEconomyCraft(*static_cast<Craft*>(o))) continue;
        EXPECT_EQ(o->GetCraftProcess()->PrimaryCommand, starbase ? CMD_STOP : CMD_GO) << o->GetOdfName();
    }
    EXPECT_EQ(whole.processes, named);
    EXPECT_GT(named, 8);
    g_Program.GameClose();
    ASSERT_GT(m_craftsAtSave, 0u);

    m_saving = false;
    for (const std::string& file : {m_saveText, m_saveBinary}) {
        SCOPED_TRACE(file);
        GameRun loaded;
        ASSERT_TRUE(g_Program.GameOpen(file.c_str(), nullptr, Program::kLoadFlagsGame));
        // A team game's saved fleet is not spawned a second time.
        EXPECT_EQ(CraftCount(), m_craftsAtSave);
        ASSERT_EQ(GetGameStats()->recordCount, int32_t(m_statsAtSave.size()));
        for (int32_t r = 0; r < GetGameStats()->recordCount; ++r)
            EXPECT_EQ(*GetGameStats()->GetRecord(r), m_statsAtSave[size_t(r)]) << r;
        EXPECT_EQ(GetGameStats()->GetRecord(0)->kills, 3);
        m_made = m_madeAtSave;
        RunCycles(kSaveAfter + 1, kCycles, loaded);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(loaded.made, whole.made) << "the handles given out after the load";
        ASSERT_EQ(loaded.checksums.size(), size_t(kCycles - kSaveAfter));
        for (int c = 0; c < kCycles - kSaveAfter; ++c)
            ASSERT_EQ(loaded.checksums[size_t(c)], whole.checksums[size_t(kSaveAfter + c)])
                << "cycle " << kSaveAfter + 1 + c;
        Finish(loaded);
        EXPECT_EQ(loaded.order, whole.order);
        EXPECT_EQ(loaded.worldChecksum, whole.worldChecksum);
        EXPECT_EQ(loaded.crafts, whole.crafts);
        EXPECT_EQ(loaded.dump, whole.dump);
        EXPECT_EQ(loaded.processes, whole.processes);
        EXPECT_EQ(loaded.mission, whole.mission);
        g_Program.GameClose();
    }
}

TEST_F(SaveContinueTest, AMoveOrderReachesTheLeadersProcessAsGoTheNextCycle) {
    InstallFormationHooks();
    ASSERT_TRUE(g_Program.GameOpen("no_such_map.sol", nullptr, Program::kLoadFlagsGame));
    std::vector<uint32_t> ships;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
        if (o->IsCraft() && o->GetCraftProcess() && !static_cast<Craft*>(o)->GetCraftClass().m_isStarbase &&
            !IsEconomyCraft(*static_cast<Craft*>(o)) && o->GetTeam() == 1 &&
            static_cast<Craft*>(o)->GetSystem(SYSTEM_ENGINES))  // a flag has none: it stays put
            ships.push_back(o->GetHandle());
    ASSERT_GE(ships.size(), 2u);
    g_Program.GameCycle(kCycleMs);  // the processes settle on their first command
    NetOrderMove move(ships.data(), int32_t(ships.size()), NetOrderMove::kGo, 0, Vector3(3000, 0, 2500));
    move.Execute(*m_transport, 0);
    g_Program.GameCycle(kCycleMs);
    int32_t leaders = 0, followers = 0;
    for (uint32_t h : ships) {
        GameObject* o = HandleToLiveGameObject(h);
        ASSERT_NE(o, nullptr);
        const CraftProcess& p = *o->GetCraftProcess();
        if (p.CurrentCommandInfo.what == CMD_GO) {
            ++leaders;
            EXPECT_EQ(p.CurrentCommandInfo.endPoint.x, 3000.0f);
            EXPECT_EQ(p.CurrentCommandInfo.endPoint.z, 2500.0f);
            EXPECT_EQ(p.PrimaryCommand, CMD_GO);
        } else {
            EXPECT_EQ(p.CurrentCommandInfo.what, CMD_FOLLOW);
            ++followers;
        }
    }
    EXPECT_GE(leaders, 1);
    EXPECT_EQ(leaders + followers, int32_t(ships.size()));
}

// The game events load before the ship classes, which resolve every event
// name they carry.
TEST_F(SaveContinueTest, StarterShipClassesResolveTheirEvents) {
    std::vector<FleetClassInfo> classes;
    GetInstantActionServices().listCraftClasses(classes);
    ASSERT_FALSE(classes.empty());
    int32_t named = 0;
    for (const FleetClassInfo& info : classes) {
        const auto* craftClass = dynamic_cast<const CraftClass*>(GameObjectClass::FindRuntimeClass(info.id));
        ASSERT_NE(craftClass, nullptr) << info.name;
        for (int32_t e = 0; e < CraftClass::kEventCount; ++e) {
            EXPECT_NE(craftClass->m_events[e], CraftClass::kEventNotFound)
                << info.name << " " << craftClass->m_eventNames[e];
            named += craftClass->m_events[e] >= 0 ? 1 : 0;
        }
    }
    EXPECT_GE(named, 3 * 16) << "the race ships name their events";
}

TEST_F(SaveContinueTest, FocusAndUseOrdersReachTheObjects) {
    ASSERT_TRUE(g_Program.GameOpen("no_such_map.sol", nullptr, Program::kLoadFlagsGame));
    std::vector<GameObject*> ships;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
        if (o->IsCraft() && o->GetTeam() == 1) ships.push_back(o);
    ASSERT_GE(ships.size(), 2u);
    GameObject& focus = *ships[0];
    GameObject& target = *ships[1];
    NetOrderSetPlayerFocusEntity(focus.GetHandle(), true).Execute(*m_transport, 0);
    EXPECT_EQ(focus.m_IsCurrentlyFocusEntity, 1);
    NetOrderUseTarget(focus.GetHandle(), target.GetHandle(), 1).Execute(*m_transport, 0);
    EXPECT_EQ(target.GetUseFlag(1).m_used, 1);
    EXPECT_EQ(target.GetUseFlag(1).m_userId, focus.GetHandle());
    EXPECT_EQ(target.GetUseFlag(1).m_userTeam, 1);
    NetOrderUseTarget(focus.GetHandle(), target.GetHandle(), 6).Execute(*m_transport, 0);  // no such kind
    NetOrderSetPlayerFocusEntity(focus.GetHandle(), false).Execute(*m_transport, 0);
    EXPECT_EQ(focus.m_IsCurrentlyFocusEntity, 0);
}

TEST_F(SaveContinueTest, TheWarpStretchStartsAtTheBackOfTheModelsBox) {
    ASSERT_TRUE(g_Program.GameOpen("no_such_map.sol", nullptr, Program::kLoadFlagsGame));
    int32_t checked = 0;
    for (Craft* craft : Craft::GetCraftList()) {
        auto* hover = dynamic_cast<HoverCraftControlBase*>(craft->GetControl());
        const Quarn3D_Database* model = craft->GetCraftClass().m_model;
        if (!hover || !model) continue;
        SCOPED_TRACE(craft->GetOdfName());
        EXPECT_EQ(hover->RearExtent(), model->m_boxMin.z);
        // The class sphere reaches further back than the box.
        const Sphere& sphere = craft->GetCraftClass().GetModelSphere();
        EXPECT_LT(sphere.centre.z - sphere.radius, hover->RearExtent());
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST_F(SaveContinueTest, ShipClassNamesAreLocalized) {
    Localized_Strings table;
    table.LoadFile("Dynamic_Localized_Strings_EN.xml");
    g_pLocalizedStrings = &table;
    bool found = false;
    for (GameObjectClass* c : GameObjectClass::GetClassList()) {
        auto* craft = dynamic_cast<CraftClass*>(c);
        if (!craft || craft->m_shipClass != SHIPCLASS_CRUISER) continue;
        EXPECT_STREQ(craft->GetShipClassName(), "Cruiser");
        found = true;
    }
    g_pLocalizedStrings = nullptr;
    EXPECT_TRUE(found);
}

TEST_F(SaveContinueTest, ShipSystemsFindTheirHardpointsOnTheStarterModels) {
    ASSERT_TRUE(g_Program.GameOpen("no_such_map.sol", nullptr, Program::kLoadFlagsGame));
    int32_t found = 0;
    for (Craft* craft : Craft::GetCraftList()) {
        ShipSystem* hull = craft->GetSystem(SYSTEM_HULL);
        if (!hull || hull->GetClass().m_targetHardpoints.empty()) continue;
        SCOPED_TRACE(craft->GetOdfName());
        Vector3 at;
        // From far away the hardpoint is about that far; it lies on the ship.
        const Vector3 from = craft->GetTransformPosition() + Vector3(100000.0f, 0.0f, 0.0f);
        // The trader's model has no such node.
        if (std::string(craft->GetOdfName()) == "gollari_trader.odf") continue;
        const float d2 = hull->FindFarthestTargetHardpoint(from, at);
        EXPECT_GT(d2, 0.0f);
        EXPECT_LT(Vector3DistanceSquared(at, craft->GetTransformPosition()),
                  double(craft->GetSphere().radius) * craft->GetSphere().radius * 4.0);
        ++found;
    }
    EXPECT_GT(found, 0);
}

}  // namespace
