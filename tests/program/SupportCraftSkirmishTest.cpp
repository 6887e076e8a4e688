// The starter skirmish's support crafts, headless on the real road: a
// neutral trader that the trader manager builds reaches team 1's trading
// station, trades there and goes home; the marauder takes a craft made
// derelict in its beam home and salvages it; the repair ship repairs a damaged
// cruiser it stops beside; the research station researches a pod that docks
// in slot 0. Games saved mid-research go on alike from text and binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "StarterGameFixture.h"
#include "support/RoundOrders.h"
#include "command/OverView.h"
#include "hud/HudWiring.h"
#include "net/AiCmdInfo.h"
#include "net/NetOrderTypes.h"
#include "net/QueuedOrders.h"
#include "net/Replay.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "object/ControlInterface.h"
#include "object/MineArray.h"
#include "object/Scanner.h"
#include "object/ShipSystem.h"
#include "object/SensorSystem.h"
#include "program/ProgramWiring.h"
#include "program/SaveGame.h"
#include "services/GameClock.h"
#include "tactical/AI.h"
#include "tactical/SpecialProcesses.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "terrain/CargoShip.h"
#include "terrain/MiningStation.h"
#include "terrain/Evolver.h"
#include "terrain/Nebula.h"
#include "terrain/ResearchStation.h"
#include "terrain/ResourceTransferInterface.h"
#include "terrain/SupportCraft.h"
#include "terrain/TerrainServices.h"
#include "terrain/TradingStation.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponsWiring.h"

namespace {

constexpr int32_t kFrameMs = 33;

std::string ReadWholeFile(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

bool WriteWholeFile(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

class SupportCraftSkirmish : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_support_");
        if (HasFatalFailure()) return;
        // The shipped sensor range (config.cfg), as the game reads it.
        m_sensorRange = cfg_baseSensorRange;
        cfg_baseSensorRange = 2000.0f;
        InstallOverViewHooks();
        InstallHudHooks();
        RegisterFlexibleNetOrders();
        OpenScanners();
        InstallWeaponHooks();
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(true));
        m_round.Begin(0, 0, 0, 0);
        RoundBuffer::SetCurrent(&m_round);
    }
    void TearDown() override {
        if (!m_entered) return;
        RoundBuffer::SetCurrent(nullptr);
        QueuedOrders::Flush();
        LeaveSkirmish();
        cfg_baseSensorRange = m_sensorRange;
        CloseScanners();
    }
    void Cycles(int n) {
        RoundBuffer::SetCurrent(nullptr);
        for (int i = 0; i < n; ++i) {
            g_Program.GameCycle(kFrameMs);
            ++m_cycles;
            // The computer's fleet stays put: the support crafts work alone.
            if (m_cycles == 1 && GetGlobalAI()) GetGlobalAI()->DisableTeamAI(2);
            if (m_checksums) m_checksums->push_back(ComputeStateChecksum());
        }
        RoundBuffer::SetCurrent(&m_round);
    }
    // An order the local player gives one object, through the round.
    void Order(GameObject& object, const AiCmdInfo& command) {
        RoundBuffer::SetCurrent(&m_round);
        object.IssueCommand(command);
        ExecuteTestRound(m_round);
    }
    void Save(const std::string& name) {
        cfg_LoadSaveText = 1;
        ASSERT_EQ(
            SaveGame((m_dir / (name + "_text.sav")).string().c_str(), name.c_str(), SAVEGAME_SAVED_GAME),
            SAVEGAME_OK);
        cfg_LoadSaveText = 0;
        ASSERT_EQ(SaveGame((m_dir / (name + ".sav")).string().c_str(), name.c_str(), SAVEGAME_SAVED_GAME),
                  SAVEGAME_OK);
    }
    // Loaded from the save after cycle savedAt, the game goes on with the
    // uninterrupted checksums, from text and binary.
    void ExpectSavesGoOn(const std::string& name, int savedAt, const std::vector<uint32_t>& whole) {
        for (const char* form : {"_text.sav", ".sav"}) {
            const std::string file = (m_dir / (name + form)).string();
            SCOPED_TRACE(file);
            g_Program.GameClose();
            ReleaseGameState();
            ASSERT_TRUE(g_Program.GameOpen(file.c_str(), nullptr, Program::kLoadFlagsGame));
            std::vector<uint32_t> loaded;
            m_checksums = &loaded;
            Cycles(int(whole.size()) - savedAt);
            m_checksums = nullptr;
            ExpectChecksumsGoOnFrom(loaded, whole, savedAt);
        }
    }
    template <typename T>
    static T* FirstOf(int32_t team) {
        for (Craft* c : Craft::GetCraftList())
            if (auto* t = dynamic_cast<T*>(c); t && c->GetTeam() == team && !c->IsDying()) return t;
        return nullptr;
    }
    static Craft* FirstCruiser(int32_t team) {
        for (Craft* c : Craft::GetCraftList())
            if (c->GetTeam() == team && !c->IsDying() &&
                std::string(c->GetOdfName()) == "concord_cruiser.odf")
                return c;
        return nullptr;
    }
    int m_cycles = 0;
    float m_sensorRange = 0.0f;
    RoundBuffer m_round;
    std::vector<uint32_t>* m_checksums = nullptr;
};

TEST_F(SupportCraftSkirmish, ANeutralTraderTradesAtTeamOnesStationAndGoesHome) {
    TradingStation* station = FirstOf<TradingStation>(1);
    ASSERT_NE(station, nullptr) << "the map's trading station by team 1's base";
    // The storm beside team 1's base lies across the trader's lane, in and
    // out: whether the trader lives through it twice is the draw of the
    // storm's damage, not the trade. The storm goes before the run.
    std::vector<Nebula*> storms;
    for (Nebula* n : Nebula::GetList())
        if (n->GetNebulaClass().Damages()) storms.push_back(n);
    ASSERT_FALSE(storms.empty()) << "the map's storm";
    for (Nebula* n : storms) n->Remove();
    std::vector<int32_t> states;
    CargoShip* trader = nullptr;
    Vector3 home;
    bool docked = false, home_again = false;
    for (int i = 0; i < 20000 && !home_again; ++i) {
        Cycles(1);
        if (!trader)
            for (Craft* c : Craft::GetCraftList())
                if (c->GetTeam() == 0 && dynamic_cast<TraderProcess*>(c->m_aiProcess) && !c->IsDying())
                    if (auto* ship = dynamic_cast<CargoShip*>(c);
                        ship && static_cast<TraderProcess*>(c->m_aiProcess)->onTradeRun &&
                        ship->GetGoalHandle() == station->GetHandle()) {
                        trader = ship;
                        home = static_cast<TraderProcess*>(c->m_aiProcess)->StartScoutPosition;
                    }
        if (!trader) continue;
        ASSERT_FALSE(trader->IsDying()) << "cycle " << m_cycles;
        if (station->GetTransferInterface()->GetDockedShip() == trader->GetHandle()) {
            docked = true;
            if (states.empty() || states.back() != station->dockingState)
                states.push_back(station->dockingState);
        }
        auto* process = static_cast<TraderProcess*>(trader->m_aiProcess);
        if (docked && !process->onTradeRun) home_again = true;
    }
    ASSERT_NE(trader, nullptr) << "a neutral trader set out for team 1's trading station";
    EXPECT_TRUE(docked) << "the trader docked at the station";
    EXPECT_EQ(states, (std::vector<int32_t>{TradingStation::ARRIVED, TradingStation::UNLOADING,
                                            TradingStation::LOADING, TradingStation::FINISHED}))
        << "the docked states";
    EXPECT_TRUE(home_again) << "the trader came home and its run ended";
    EXPECT_LT(GroundDistanceSquared(trader->GetPosition(), home), 50.0f * 50.0f);
    EXPECT_GT(station->m_gollariTradingTime, 0.0f) << "the station remembers the visit";
}

// A fleet craft made derelict beside the marauder, away from the marauder's
// home: the marauder takes it in its tractor beam, flies home with it held
// and salvages it there.
TEST_F(SupportCraftSkirmish, TheMarauderHoldsADerelictInItsBeamAndSalvagesItAtHome) {
    Scavenger* marauder = FirstOf<Scavenger>(0);
    ASSERT_NE(marauder, nullptr) << "the map's marauder, neutral";
    Cycles(2);
    const EntityHandle marauderHandle = marauder->GetHandle();
    auto* process = dynamic_cast<SalvageProcess*>(marauder->m_aiProcess);
    ASSERT_NE(process, nullptr) << "it runs the salvage process";
    ASSERT_NE(process->GetTractorBeam(), nullptr) << "it found its tractor beam";
    const Vector3 home = process->StartScoutPosition;
    // Both moved 400 from home; the prize 150 beyond the marauder.
    Matrix34 m;
    Matrix34LookDirection(m, home + Vector3(400.0f, 0.0f, 0.0f), Vector3(1.0f, 0.0f, 0.0f));
    marauder->SetTransform(m);
    marauder->ResyncControl();
    Craft* prize = TeamCrafts(1).front();
    const EntityHandle prizeHandle = prize->GetHandle();
    Matrix34 p = prize->GetMatrix();
    p.SetRow(3, home + Vector3(550.0f, 0.0f, 0.0f));
    prize->SetTransform(p);
    prize->ResyncControl();
    prize->RemoveCrew(prize->GetCrew());
    prize->UpdateCrewState();
    ASSERT_TRUE(prize->IsDerelict());
    bool towed = false;
    for (int i = 0; i < 6000 && HandleToLiveGameObject(prizeHandle); ++i) {
        Cycles(1);
        ASSERT_EQ(HandleToLiveGameObject(marauderHandle), marauder) << "cycle " << m_cycles;
        if (process->TractorActive() && process->GetTractorBeam()->GetTargetCraft() == prize) towed = true;
    }
    EXPECT_TRUE(towed) << "the tractor beam held the derelict";
    EXPECT_EQ(HandleToLiveGameObject(prizeHandle), nullptr) << "salvaged at home";
    EXPECT_EQ(process->MarauderState, 0);
    EXPECT_LT(GroundDistanceSquared(marauder->GetPosition(), home), 50.0f * 50.0f);
    EXPECT_FALSE(process->TractorActive());
}

// The repair ship ordered beside a damaged cruiser closes in and repairs it
// whole.
TEST_F(SupportCraftSkirmish, ARepairShipOrderedBesideADamagedCruiserRepairsIt) {
    RepairShip* repair = FirstOf<RepairShip>(1);
    ASSERT_NE(repair, nullptr) << "team 1's repair ship";
    Craft* cruiser = FirstCruiser(1);
    ASSERT_NE(cruiser, nullptr);
    Cycles(2);
    ShipSystem* hull = cruiser->GetSystem(SYSTEM_HULL);
    ShipSystem* engines = cruiser->GetSystem(SYSTEM_ENGINES);
    ASSERT_NE(hull, nullptr);
    hull->m_health = 0.5f * hull->m_maxHealth;
    if (engines) engines->m_health = 0.75f * engines->m_maxHealth;
    // The cruiser holds still; the repair ship is sent to a point beside it.
    Order(*cruiser, AiCmdInfo(CMD_STOP));
    const Vector3 beside = cruiser->GetPosition() + Vector3(120.0f, 0.0f, 0.0f);
    Order(*repair, AiCmdInfo(CMD_GO, beside, 0, false));
    auto* process = dynamic_cast<RepairShipProcess*>(repair->m_aiProcess);
    ASSERT_NE(process, nullptr);
    bool targeted = false;
    float lowest = hull->m_health;
    for (int i = 0; i < 3000 && hull->m_health < hull->m_maxHealth; ++i) {
        Cycles(1);
        lowest = std::min(lowest, hull->m_health);
        if (process->m_repairTarget == cruiser->GetHandle()) targeted = true;
    }
    EXPECT_TRUE(targeted) << "the scan chose the damaged cruiser";
    EXPECT_FLOAT_EQ(hull->m_health, hull->m_maxHealth) << "the hull is whole again";
    if (engines) EXPECT_FLOAT_EQ(engines->m_health, engines->m_maxHealth);
    EXPECT_TRUE(repair->IsWithinReach(*cruiser)) << "it closed to transporter range";
}

// The rig-built research station researches an ordinary pod: it docks in
// slot 0; slot 1 waits for the hull upgrade, whose second level then
// replaces it there. Saved mid-research, the game goes on alike.
TEST_F(SupportCraftSkirmish, TheResearchStationDocksItsPodsInTheirSlots) {
    ResearchStation* station = FirstOf<ResearchStation>(1);
    ASSERT_NE(station, nullptr) << "team 1's research station";
    ASSERT_EQ(station->GetPodCount(), 3);
    const auto pod = [](const char* name) { return GameObjectClass::BuildRuntimeClassByName(name); };
    GameObjectClass* sensors = pod("concord_pod_sensors.odf");
    GameObjectClass* shields = pod("concord_pod_shields.odf");
    GameObjectClass* hull1 = pod("concord_pod_hull1.odf");
    GameObjectClass* hull2 = pod("concord_pod_hull2.odf");
    ASSERT_TRUE(sensors && shields && hull1 && hull2);
    std::vector<uint32_t> whole;
    m_checksums = &whole;
    Cycles(2);
    Order(*station, AiCmdInfo(CMD_BUILD, sensors));
    Cycles(300);
    ASSERT_TRUE(station->IsBusy()) << "the research runs";
    const int savedAt = m_cycles;
    ASSERT_NO_FATAL_FAILURE(Save("research"));
    Cycles(400);
    ResearchPod* first = station->GetPod(0);
    ASSERT_NE(first, nullptr) << "the sensor pod docked in slot 0";
    EXPECT_EQ(&first->GetClass(), sensors);
    EXPECT_EQ(first->GetStation(), station);
    EXPECT_FALSE(station->CanResearch(sensors)) << "a docked pod's class is researched once";
    // The loaded games are compared up to here: later orders are this run's.
    const std::vector<uint32_t> untilDocked = whole;
    Order(*station, AiCmdInfo(CMD_BUILD, shields));
    Cycles(900);
    ASSERT_NE(station->GetPod(2), nullptr) << "slot 1 is kept: the shield pod takes slot 2";
    EXPECT_EQ(&station->GetPod(2)->GetClass(), shields);
    EXPECT_EQ(station->GetPod(1), nullptr);
    Order(*station, AiCmdInfo(CMD_BUILD, hull1));
    Cycles(700);
    ResearchPod* level1 = station->GetPod(1);
    ASSERT_NE(level1, nullptr) << "the hull upgrade takes its kept slot";
    EXPECT_EQ(&level1->GetClass(), hull1);
    const EntityHandle level1Handle = level1->GetHandle();
    // Level 2 cancelled halfway: level 1 stays docked in its slot.
    Order(*station, AiCmdInfo(CMD_BUILD, hull2));
    Cycles(300);
    ASSERT_TRUE(station->IsBusy());
    // The interface cancels a queue position by its build id.
    Order(*station, AiCmdInfo(CMD_CANCEL_BUILD_QUEUE_ITEM, station->m_buildId, false));
    Cycles(30);
    EXPECT_FALSE(station->IsBusy());
    EXPECT_EQ(station->GetPod(1), level1) << "a cancel keeps level 1";
    EXPECT_EQ(station->GetPrimaryPod(), nullptr);
    // Level 2 over level 1: built in level 1's slot, which it leaves at the end.
    Order(*station, AiCmdInfo(CMD_BUILD, hull2));
    Cycles(300);
    ASSERT_TRUE(station->IsBusy());
    EXPECT_EQ(station->GetPrimaryPod(), level1) << "level 1 stays docked meanwhile";
    Cycles(900);
    ASSERT_NE(station->GetPod(1), nullptr);
    EXPECT_EQ(&station->GetPod(1)->GetClass(), hull2);
    Cycles(2);
    EXPECT_EQ(HandleToLiveGameObject(level1Handle), nullptr) << "level 1 left";
    // The pods ride with their station, and go with it to a new team.
    for (int32_t i = 0; i < 3; ++i) ASSERT_NE(station->GetPod(i), nullptr) << i;
    station->ChangeTeamWithPods(2);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(station->GetPod(i)->GetTeam(), 2) << i;
        EXPECT_EQ(station->GetPod(i)->GetPerceivedTeam(), 2) << i;
    }
    EXPECT_EQ(station->GetTeam(), 2);
    m_checksums = nullptr;
    ExpectSavesGoOn("research", savedAt, untilDocked);
}

// The neutral team alone keeps marauders; a trading station whose trader
// lives is never chosen for another, however long ago its last visit was.
TEST_F(SupportCraftSkirmish, MaraudersLiveOnlyInTeamZeroAndALiveTraderKeepsItsStation) {
    Cycles(2);
    Scavenger* marauder = FirstOf<Scavenger>(0);
    ASSERT_NE(marauder, nullptr);
    EXPECT_FALSE(marauder->IsDying());
    marauder->ChangeTeam(1);
    EXPECT_TRUE(marauder->IsDying()) << "handed to team 1, it is destroyed";
    EXPECT_EQ(marauder->GetTeam(), 1);

    TradingStation* station = FirstOf<TradingStation>(1);
    ASSERT_NE(station, nullptr);
    station->m_gollariNowTradingHandle = 0;
    station->m_gollariTradingTime = GameClockGetTime() - 1000.0f;
    EXPECT_EQ(FindTradingStationForTrader(), station) << "no visit for long: ready";
    RepairShip* repair = FirstOf<RepairShip>(1);
    ASSERT_NE(repair, nullptr);
    station->m_gollariNowTradingHandle = repair->GetHandle();
    EXPECT_EQ(FindTradingStationForTrader(), nullptr) << "its trader lives";
    station->m_gollariTradingTime = GameClockGetTime() - 10.0f;
    station->m_gollariNowTradingHandle = 0;
    EXPECT_EQ(FindTradingStationForTrader(), nullptr) << "visited 10 s ago";
}

// Saves whose pod-slot count exceeds the station's slots, or whose marauder
// state is neither 0 nor 1, are refused whole.
TEST_F(SupportCraftSkirmish, DamagedSupportRecordsRefuseTheLoad) {
    Cycles(2);
    ASSERT_NO_FATAL_FAILURE(Save("faults"));
    const std::string text = ReadWholeFile((m_dir / "faults_text.sav").string());
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"numberOfPods [1] =\r\n3\r\n", "numberOfPods [1] =\r\n7\r\n"},
          {"MarauderState [1] =\r\n0\r\n", "MarauderState [1] =\r\n7\r\n"}}) {
        SCOPED_TRACE(to);
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << "the save holds " << from;
        std::string bad = text;
        bad.replace(at, from.size(), to);
        const std::string file = (m_dir / "bad_text.sav").string();
        ASSERT_TRUE(WriteWholeFile(file, bad));
        g_Program.GameClose();
        ReleaseGameState();
        EXPECT_FALSE(g_Program.GameOpen(file.c_str(), nullptr, Program::kLoadFlagsGame));
        g_Program.GameClose();
        ReleaseGameState();
    }
}

// Places the mover on the x axis beside the target at the wanted surface
// distance.
void PlaceAtSurfaceDistance(GameObject& mover, const GameObject& target, float wanted) {
    Matrix34 m = mover.GetMatrix();
    Vector3 p = target.GetPosition();
    // Toward the middle of the map: a point past its edge would be pulled in.
    p.x += (p.x > 12800.0f ? -1.0f : 1.0f) * (wanted + mover.GetRadius() + target.GetRadius());
    m.SetRow(3, p);
    mover.SetTransform(m);
    if (mover.IsCraft()) static_cast<Craft&>(mover).ResyncControl();
}

// A ram flies into its target: from more than 1000 off a planet it asks for
// warp to a stand-off point, inside 1000 it flies to the centre; more than
// 100 off a craft it moves to it, inside 100 it steers straight at it. (The
// float positions cannot put a craft at exactly 1000 or 100: just inside.)
TEST_F(SupportCraftSkirmish, ARamsApproachFollowsItsDistanceToTheTarget) {
    Cycles(2);
    GameObject* planet = nullptr;
    for (GameObject* o = GameObject::GetFirst(); o && !planet; o = o->GetNextObject())
        if (o->IsPlanet() && !o->IsDying()) planet = o;
    ASSERT_NE(planet, nullptr) << "the starter map's planet";
    Craft* craft = FirstCruiser(1);
    ASSERT_NE(craft, nullptr);
    GameObjectClass* ramClass = GameObjectClass::BuildRuntimeClassByName("skarn_ram.odf");
    ASSERT_NE(ramClass, nullptr);
    GameObject* built = ramClass->BuildObject(Matrix34Identity, 2, 0, nullptr, false, 0, 0.0f, 2, -1);
    ASSERT_TRUE(built && built->IsCraft());
    auto* ram = static_cast<Craft*>(built);
    if (!ram->HasAiProcess()) GetTerrainServices().giveProcess(*ram);
    auto* process = dynamic_cast<MissileProcess*>(ram->m_aiProcess);
    ASSERT_NE(process, nullptr) << "the ram's class names the missile process";
    struct Row {
        GameObject* target;
        float distance;
        bool warp, moved;
    };
    const Row rows[] = {
        {planet, 1001.0f, true, true},
        {planet, 999.9f, false, true},
        {craft, 100.5f, false, true},
        {craft, 99.9f, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.target->IsPlanet() ? "planet " : "craft ") + std::to_string(r.distance));
        PlaceAtSurfaceDistance(*ram, *r.target, r.distance);
        ASSERT_NEAR(SurfaceDistance(*ram, *r.target), r.distance, 0.01f);
        ram->GetControl()->m_tryWarp = false;
        process->movedThisCycle = false;
        process->CommandedTarget = r.target->GetHandle();
        process->CurrentWeaponNum = -1;
        process->UpdateAttack(0.033f);
        EXPECT_EQ(ram->GetControl()->m_tryWarp, r.warp);
        EXPECT_EQ(process->movedThisCycle, r.moved);
    }
    ram->Remove();
}

// The neutral marauder never runs the attack update: a special attack on a
// craft out of its beam's reach becomes GO to its home point in the next
// update.
TEST_F(SupportCraftSkirmish, ATeamZeroMaraudersSpecialAttackBecomesGoHome) {
    Scavenger* marauder = FirstOf<Scavenger>(0);
    ASSERT_NE(marauder, nullptr);
    Cycles(2);
    auto* process = dynamic_cast<SalvageProcess*>(marauder->m_aiProcess);
    ASSERT_NE(process, nullptr);
    ASSERT_NE(process->GetTractorBeam(), nullptr);
    const Vector3 home = process->StartScoutPosition;
    Matrix34 m = marauder->GetMatrix();
    m.SetRow(3, home + Vector3(400.0f, 0.0f, 0.0f));
    marauder->SetTransform(m);
    marauder->ResyncControl();
    Craft* far = FirstCruiser(1);
    ASSERT_NE(far, nullptr);
    ASSERT_GT(SurfaceDistance(*marauder, *far), process->GetTractorBeam()->GetRange());
    Vector3 at = far->GetPosition();
    marauder->SetCommand(
        AiCmdInfo(CMD_SPECIAL_ATTACK, far, &at, process->GetTractorBeam()->GetClass(), true, nullptr, false));
    std::vector<int32_t> commands;
    for (int i = 0; i < 3; ++i) {
        Cycles(1);
        commands.push_back(process->PrimaryCommand);
    }
    EXPECT_EQ(commands, (std::vector<int32_t>{CMD_SPECIAL_ATTACK, CMD_GO, CMD_GO}))
        << "taken, then a move in the next update";
    EXPECT_FALSE(process->TractorActive());
    for (int i = 0; i < 1500 && process->PrimaryCommand == CMD_GO; ++i) Cycles(1);
    EXPECT_LT(GroundDistanceSquared(marauder->GetPosition(), home), 60.0f * 60.0f) << "it went home";
}

// A mining station between 225 and 300 from its resource's surface stays;
// at 224 it moves out, at 301 in. (The shipped stations have no engines: a
// file of its own gives this one some.)
TEST_F(SupportCraftSkirmish, AMiningStationKeepsItsDistanceToItsResource) {
    Cycles(2);
    GameObjectClass* mobile = GameObjectClass::BuildRuntimeClassByName("skarn_mining_mobile.odf");
    ASSERT_NE(mobile, nullptr);
    Matrix34 at = Matrix34Identity;
    at.SetRow(3, Vector3(-6000.0f, 0.0f, 6000.0f));
    GameObject* built = mobile->BuildObject(at, 2, 0, nullptr, false, 0, 0.0f, 2, -1);
    ASSERT_TRUE(built && (built->m_kindFlags & MiningStation::KIND_MINING_STATION));
    if (!built->HasAiProcess()) GetTerrainServices().giveProcess(*built);
    auto* station = static_cast<MiningStation*>(built);
    ASSERT_NE(dynamic_cast<StarbaseProcess*>(station->m_aiProcess), nullptr) << "on the station process";
    ASSERT_NE(station->GetSystem(SYSTEM_ENGINES), nullptr);
    auto* process = static_cast<StarbaseProcess*>(station->m_aiProcess);
    GameObject* resource = FindMiningResource(*station);
    ASSERT_NE(resource, nullptr);
    const struct {
        float distance;
        bool moves;
    } rows[] = {{250.0f, false}, {224.0f, true}, {301.0f, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.distance);
        PlaceAtSurfaceDistance(*station, *resource, r.distance);
        ASSERT_EQ(FindMiningResource(*station), resource) << "the same resource is the best";
        const uint32_t orders = station->GetNewOrderSerial();
        station->m_nextResourceCheck = GameClockGetTime();
        process->RelocateMiningStation();
        EXPECT_EQ(station->GetNewOrderSerial() != orders, r.moves) << "an order was given";
        if (r.moves) EXPECT_EQ(station->GetNewOrder().what, CMD_GO);
        EXPECT_GT(station->m_nextResourceCheck, GameClockGetTime()) << "the next check is later";
    }
}

// A marauder's fields from older saves: before 2164 no state (it is
// towing, 1) and no search time; before 2169 the state but no search time.
TEST_F(SupportCraftSkirmish, OlderMarauderRecordsTakeTheirMissingFieldsAsTheFormatSays) {
    const struct {
        int32_t version;
        bool writesState, writesTime;
        int32_t state;
        float time;
    } rows[] = {
        {2163, false, false, 1, 0.0f},
        {2168, true, false, 0, 0.0f},
        {kSaveCurrentVersion, true, true, 0, 12.5f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.version);
        const std::string path = (m_dir / ("marauder_" + std::to_string(r.version) + ".txt")).string();
        {
            FileWriterDisk w(path);
            w.SetSavedGame(true);
            if (r.writesState) ASSERT_TRUE(FileWriteInt(w, 0, "MarauderState"));
            if (r.writesTime) ASSERT_TRUE(FileWriteFloat(w, 12.5f, "SearchTime"));
            ASSERT_TRUE(FileWriteInt(w, 77, "next"));
        }
        FileReader reader(path);
        reader.SetSavedGame(true);
        reader.SetVersion(r.version);
        SalvageProcess process;
        process.MarauderState = 5;
        process.SearchTime = 3.0f;
        ASSERT_TRUE(process.LoadSalvageFields(reader));
        EXPECT_EQ(process.MarauderState, r.state);
        EXPECT_FLOAT_EQ(process.SearchTime, r.time);
        int32_t next = 0;
        ASSERT_TRUE(FileReadInt(reader, next));
        EXPECT_EQ(next, 77) << "the craft record starts where the fields end";
    }
}

// A mine array chases a mutual enemy whose surface is inside its detect
// range (its centre 10 inside range + radius), not one 10 beyond.
TEST_F(SupportCraftSkirmish, AMineArrayChasesAnEnemyOnlyInsideItsDetectRange) {
    Cycles(2);
    GameObjectClass* mineClass = GameObjectClass::BuildRuntimeClassByName("skarn_minearray.odf");
    ASSERT_NE(mineClass, nullptr);
    Matrix34 at = Matrix34Identity;
    const Vector3 remote(-6000.0f, 0.0f, -6000.0f);
    at.SetRow(3, remote);
    GameObject* mine = mineClass->BuildObject(at, 2, 0, nullptr, false, 0, 0.0f, 2, -1);
    ASSERT_NE(mine, nullptr);
    if (!mine->HasAiProcess()) GetTerrainServices().giveProcess(*mine);
    auto* process = dynamic_cast<MineProcess*>(mine->m_aiProcess);
    ASSERT_NE(process, nullptr) << "the mine array's class names the mine process";
    const MineArray* array = AsMineArray(mine);
    ASSERT_NE(array, nullptr);
    const float range = array->GetMineClass().m_detectRange;
    Craft* craft = TeamCrafts(1).front();
    const float radius = craft->GetRadius();
    // The far one first: the near one sets the array chasing. A cycle
    // between puts the craft into the craft grid where it now stands.
    for (const auto& [offset, chased] : {std::pair<float, bool>{10.0f, false}, {-10.0f, true}}) {
        SCOPED_TRACE(offset);
        Matrix34 m = craft->GetMatrix();
        m.SetRow(3, mine->GetPosition() + Vector3(range + radius + offset, 0.0f, 0.0f));
        craft->SetTransform(m);
        craft->ResyncControl();
        craft->m_velocity = Vector3Zero;
        Cycles(1);
        EXPECT_EQ(process->FindIntruder(), chased ? craft : nullptr);
        EXPECT_EQ(process->GetMode(), chased ? 1 : 2);
    }
    mine->Remove();
}

// The cocoon's table: at t = 0.3 it is at opacity 0.9 and 1.72 of the
// evolver's own box; from 1/3 it is opaque and morphs; at 1 it has the new
// class's box at 1.8; a build of no time is done at once.
TEST(CocoonShapeTable, OpacityScaleAndMorphFollowTheBuildFraction) {
    const Vector3 ownMin(-1, -1, -2), ownMax(1, 1, 2), newMin(-3, -2, -6), newMax(3, 2, 6);
    struct Row {
        float seconds, total, opacity, scale, morph, radius;
        Vector3 lo, hi;
    };
    const Row rows[] = {
        {3.0f, 10.0f, 0.9f, 1.72f, 0.0f, 1.72f * 5.0f, ownMin, ownMax},
        {10.0f / 3.0f, 10.0f, 1.0f, 1.8f, 0.0f, 1.8f * 5.0f, ownMin, ownMax},
        {10.0f, 10.0f, 1.0f, 1.8f, 1.0f, 1.8f * 20.0f, newMin, newMax},
        {0.0f, 0.0f, 1.0f, 1.8f, 1.0f, 1.8f * 20.0f, newMin, newMax},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.seconds / (r.total > 0.0f ? r.total : 1.0f));
        const CocoonShape s =
            ComputeCocoonShape(r.seconds, r.total, ownMin, ownMax, 5.0f, newMin, newMax, 20.0f);
        EXPECT_NEAR(s.opacity, r.opacity, 1e-5f);
        EXPECT_NEAR(s.scale, r.scale, 1e-5f);
        EXPECT_NEAR(s.morph, r.morph, 1e-5f);
        EXPECT_NEAR(s.radius, r.radius, 1e-4f);
        EXPECT_NEAR(s.boxMin.z, r.lo.z, 1e-5f);
        EXPECT_NEAR(s.boxMax.x, r.hi.x, 1e-5f);
    }
    // Halfway through the morph the box lies between the two.
    const CocoonShape half =
        ComputeCocoonShape(2.0f / 3.0f, 1.0f, ownMin, ownMax, 5.0f, newMin, newMax, 20.0f);
    EXPECT_GT(half.morph, 0.0f);
    EXPECT_LT(half.morph, 1.0f);
}

// A skarn evolver becomes its frigate with its name, selection and
// hotkey group; one cancelled halfway, by the cancel or by a stop, keeps
// its class (a move is refused while it evolves). Saved mid-evolution,
// the game goes on alike.
TEST_F(SupportCraftSkirmish, TheSkarnEvolverBecomesAFrigate) {
    // A skarn evolver of the player's, made behind its starbase (the
    // computer's side is its strategic AI's to command).
    GameObjectClass* evolverClass = GameObjectClass::BuildRuntimeClassByName("skarn_evolver.odf");
    ASSERT_NE(evolverClass, nullptr);
    Craft* base = nullptr;
    for (Craft* c : Craft::GetCraftList())
        if (c->GetTeam() == 1 && c->GetCraftClass().m_isStarbase) base = c;
    ASSERT_NE(base, nullptr);
    Matrix34 at = base->GetMatrix();
    at.SetRow(3, base->GetPosition() - base->GetMatrix().GetRow(2) * 500.0f);
    auto* evolver =
        dynamic_cast<Evolver*>(evolverClass->BuildObject(at, 1, 0, nullptr, false, 0, 0.0f, 2, -1));
    ASSERT_NE(evolver, nullptr);
    ASSERT_NE(GetTerrainServices().giveProcess, nullptr);
    GetTerrainServices().giveProcess(*evolver);
    GameObjectClass* frigate = GameObjectClass::BuildRuntimeClassByName("skarn_frigate.odf");
    ASSERT_NE(frigate, nullptr);
    std::vector<uint32_t> whole;
    m_checksums = &whole;
    Cycles(2);
    // Cancelled halfway: the evolver stays what it was.
    Order(*evolver, AiCmdInfo(CMD_BUILD, frigate));
    Cycles(300);
    ASSERT_TRUE(evolver->IsBusy());
    EXPECT_TRUE(evolver->HasCocoon());
    EXPECT_GT(evolver->GetRadius(), evolver->GetClass().GetRadius()) << "the cocoon grew";
    Order(*evolver, AiCmdInfo(CMD_CANCEL_BUILD_QUEUE_ITEM, evolver->m_buildId, false));
    Cycles(5);
    EXPECT_FALSE(evolver->IsBusy());
    EXPECT_FALSE(evolver->HasCocoon());
    EXPECT_EQ(evolver->GetProgress(), 1.0f);
    EXPECT_EQ(std::string(evolver->GetOdfName()), "skarn_evolver.odf");
    // While it evolves a move is refused; a stop ends the evolution.
    Order(*evolver, AiCmdInfo(CMD_BUILD, frigate));
    Cycles(100);
    ASSERT_TRUE(evolver->IsBusy());
    Order(*evolver, AiCmdInfo(CMD_GO, evolver->GetPosition() + Vector3(150.0f, 0.0f, 0.0f), 0, false));
    Cycles(5);
    EXPECT_TRUE(evolver->IsBusy()) << "the move was refused";
    Order(*evolver, AiCmdInfo(CMD_STOP));
    Cycles(5);
    EXPECT_FALSE(evolver->IsBusy()) << "the stop cancelled the evolution";
    EXPECT_FALSE(evolver->HasCocoon());
    EXPECT_EQ(std::string(evolver->GetOdfName()), "skarn_evolver.odf");
    Cycles(25);
    // Selected and in hotkey group 3, it evolves.
    const std::string name = evolver->GetCraftName();
    const EntityHandle handle = evolver->GetHandle();
    GetMainOverview()->SetSelectionHandles(&handle, 1);
    GetMainOverview()->AddToGroup(evolver, 3);
    Order(*evolver, AiCmdInfo(CMD_BUILD, frigate));
    Cycles(300);
    const int savedAt = m_cycles;
    ASSERT_NO_FATAL_FAILURE(Save("evolving"));
    Craft* ship = nullptr;
    for (int i = 0; i < 900 && !ship; ++i) {
        Cycles(1);
        if (!HandleToLiveGameObject(handle))
            for (Craft* c : Craft::GetCraftList())
                if (c->GetTeam() == 1 && &c->GetClass() == frigate && !c->IsDying() &&
                    std::string(c->GetCraftName()) == name)
                    ship = c;
    }
    ASSERT_NE(ship, nullptr) << "the evolver became a frigate named " << name;
    ASSERT_EQ(GetMainOverview()->GetSelectionCount(), 1);
    EXPECT_EQ(GetMainOverview()->GetSelectionHandles()[0], ship->GetHandle()) << "selected in its place";
    EXPECT_EQ(ship->selectGroup, 3) << "in the evolver's hotkey group";
    const std::vector<uint32_t> untilEvolved = whole;
    m_checksums = nullptr;
    GetMainOverview()->ClearSelection();
    ExpectSavesGoOn("evolving", savedAt, untilEvolved);
}

}  // namespace
