// The computer builds on the starter planet conquest, headless, on the
// skirmish transport's 33 ms frames and without any input: its profile's
// build list goes to its starbase and its construction rig in priority
// order; the rig's mining station goes to a resource base the planner
// chose, at a spot clear of the moon and of the station already there; the
// new station's freighter carries veridium. The same game twice, and from
// saves (text, binary), gives the same checksums, bases and built counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "StarterGameFixture.h"
#include "core/LConfig.h"
#include "rules/RtsConfig.h"
#include "net/AiCmdInfo.h"
#include "net/GameSetup.h"
#include "net/NetOrderFactoryScope.h"
#include "net/Replay.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "net/TransportLocal.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/ResourceInterface.h"
#include "object/Scanner.h"
#include "program/LoopMode.h"
#include "program/Program.h"
#include "program/ProgramWiring.h"
#include "program/SaveGame.h"
#include "services/File.h"
#include "strategy/AIBaseBuilding.h"
#include "strategy/AIP.h"
#include "strategy/AIP_Manager.h"
#include "strategy/StrategicTeam.h"
#include "support/ChecksumLog.h"
#include "support/LogCapture.h"
#include "support/PublishedOutput.h"
#include "tactical/AI.h"
#include "terrain/ConstructionRig.h"
#include "terrain/Freighter.h"
#include "terrain/MiningStation.h"
#include "terrain/Shipyard.h"
#include "weapons/Mine.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponsWiring.h"

namespace {

constexpr int32_t kFrameMs = 33;
constexpr int32_t kComputer = 2;

// What the computer team owns, by class file.
std::map<std::string, int> Owned(int32_t team) {
    std::map<std::string, int> out;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
        if (o->GetTeam() == team && !o->IsDead() && !o->IsDying() && o->IsCraft() && !o->IsPlanet())
            ++out[o->GetClass().GetOdfName()];
    return out;
}

int Total(const std::map<std::string, int>& m) {
    int n = 0;
    for (const auto& [name, count] : m) n += count;
    return n;
}

// The planner's bases and the list's built counts of the team, as text.
std::string PlannerText(int32_t team) {
    std::ostringstream out;
    const AI_Base_Building* b = BaseBuildingOf(team);
    if (!b) return "no planner";
    out << b->m_base_count << " " << b->m_wait_a_minute << " " << b->m_current_base << "\n";
    for (int32_t i = 0; i < AI_Base_Building::kBases; ++i) {
        const AI_Base_Building::Base& base = b->GetBase(i);
        out << i << ": " << base.isValid << " " << base.x << " " << base.z << " " << base.centerId;
        for (int16_t c : base.locationOffLimits)
            if (c) out << " " << c;
        out << "\n";
    }
    if (const AIP* p = ProfileOf(team))
        for (int32_t i = 0; i < p->GetBuildListSize(); ++i)
            out << p->GetBuildListEntry(i)->unit_type_name << " "
                << p->GetBuildListEntry(i)->builtCounts[team] << "\n";
    return out.str();
}

struct GameRun {
    std::vector<uint32_t> checksums;
    std::string log;
};

class BaseBuildingSkirmish : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_basebuild_");
        if (HasFatalFailure()) return;
        InstallProgramHooks();
        InstallWeaponHooks();
        LoadOrdnanceModels();
        OpenScanners();
        ASSERT_TRUE(LConfig::ReadFile("config.cfg", true));
        m_savedPacing = TransportLocal::IsFramePacing();
        m_savedFixedMs = TransportLocal::GetFixedFrameMs();
        TransportLocal::SetFramePacing(false);
        TransportLocal::SetFixedFrameMs(kFrameMs);
        m_checksumLog = LogCapture::FindSource("StateChecksum");
        ASSERT_NE(m_checksumLog, nullptr);
    }
    void TearDown() override {
        if (!m_entered) return;
        LoopModeResetStack();
        TransportLocal::SetFramePacing(m_savedPacing);
        TransportLocal::SetFixedFrameMs(m_savedFixedMs);
        CloseScanners();
        ReleaseOrdnanceModels();
        ClearWeaponClassRegistries();
        LeaveSkirmish();
    }

    void OpenConquest() {
        LoopModeResetStack();
        OpenInstantActionSession("sol/kld_mp04_conquest.ias");
        Transport* transport = Transport::GetSessionTransport();
        ASSERT_NE(transport, nullptr);
        ASSERT_NE(transport->GetGameSetup(), nullptr);
        ASSERT_EQ(transport->GetGameSetup()->GetGameType(), GAMETYPE_PLANETCONQUER);
        m_map = transport->GetGameSetup()->GetMapFileName();
        ASSERT_TRUE(g_Program.GameOpen(m_map.c_str(), nullptr, Program::kLoadFlagsGame));
    }

    void Play(int frames, int saveAfter, GameRun& run, const std::function<void(int)>& perFrame = nullptr) {
        Transport& transport = *Transport::GetSessionTransport();
        LogCapture log({m_checksumLog, &AIPLOG});
        transport.OpenGameLoop(m_nobody);
        for (int frame = 1; frame <= frames; ++frame) {
            transport.RunCycle(m_nobody);
            if (perFrame) perFrame(frame);
            if (frame == saveAfter) {
                m_savedPlanner = PlannerText(kComputer);
                cfg_LoadSaveText = 1;
                ASSERT_EQ(SaveGame(SavePath(true).c_str(), "ai", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
                cfg_LoadSaveText = 0;
                ASSERT_EQ(SaveGame(SavePath(false).c_str(), "ai", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
            }
        }
        transport.CloseGameLoop();
        run.log = log.Finish();
        run.checksums = LoggedChecksums(run.log);
    }

    // A save loaded and played on as the skirmish transport plays; the
    // planner as it stands right after the load.
    void Continue(const std::string& file, int from, int to, GameRun& run, std::string& loadedPlanner) {
        ASSERT_TRUE(g_Program.GameOpen(file.c_str(), nullptr, Program::kLoadFlagsGame));
        loadedPlanner = PlannerText(kComputer);
        LoopModeResetStack();
        PlayLoadedFrames(m_nobody, kFrameMs, from, to, run.checksums);
        g_Program.GameClose();
        ReleaseGameState();
    }

    void CloseGame() {
        g_Program.GameClose();
        ReleaseGameState();
    }

    std::string SavePath(bool text) const { return (m_dir / (text ? "bb_text.sav" : "bb.sav")).string(); }

    NetOrderFactoryScope m_orders;
    NoInputFrames m_nobody;
    LogSource* m_checksumLog = nullptr;
    std::string m_savedPlanner;
    bool m_savedPacing = true;
    int32_t m_savedFixedMs = 0;
};

// The computer's yard builds its rig first, the rig places a mining station
// at a resource base (a point on the ring around its own veridium moon:
// the base nearest home with the most veridium), the new station's
// freighter comes out, and the yard goes on down the list.
TEST_F(BaseBuildingSkirmish, TheRigPlacesAMiningStationAtAResourceBaseAndTheYardBuildsItsList) {
    constexpr int kFrames = 12000;
    ASSERT_NO_FATAL_FAILURE(OpenConquest());
    const AIP* profile = ProfileOf(kComputer);
    ASSERT_NE(profile, nullptr);
    ASSERT_EQ(profile->GetBuildListName(), "palisade_skarn_medium.aip");
    const auto before = Owned(kComputer);
    const uint32_t ownMoon = [] {
        // The computer's moon: the veridium holder nearest its starbase.
        const GameObject* home = nullptr;
        for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
            if (o->GetTeam() == kComputer && (o->m_kindFlags & 0x400u)) home = o;
        uint32_t best = 0;
        double bestD = 1e30;
        for (ResourceInterface* r : ResourceInterface::GetAll()) {
            const double d =
                home ? Vector3DistanceSquared(home->GetPosition(), r->GetOwner().GetPosition()) : 0.0;
            if (r->GetAmount(2) > 0.0f && d < bestD) {
                best = r->GetOwner().GetHandle();
                bestD = d;
            }
        }
        return best;
    }();
    ASSERT_NE(ownMoon, 0u);
    // The frame at which the computer's yard or rig first took up each class.
    std::map<std::string, int> firstOrders;
    int now = 0;
    auto note = [&](const GameObjectClass* c) {
        if (c) firstOrders.emplace(c->GetOdfName(), now);
    };
    // The freighters the computer has at the start; the most veridium any
    // later one held.
    std::set<uint32_t> firstFreighters;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
        if (o->GetTeam() == kComputer && (o->m_kindFlags & Freighter::KIND_FREIGHTER))
            firstFreighters.insert(o->GetHandle());
    float newCargo = 0.0f;
    GameRun run;
    ASSERT_NO_FATAL_FAILURE(Play(kFrames, 0, run, [&](int frame) {
        now = frame;
        for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
            if (o->GetTeam() == kComputer && (o->m_kindFlags & Freighter::KIND_FREIGHTER) &&
                !firstFreighters.count(o->GetHandle()))
                newCargo = std::max(newCargo, static_cast<const Freighter*>(o)->GetCargoAmount(2));
        for (Shipyard* y : Shipyard::GetShipyardList())
            if (y->GetTeam() == kComputer && !y->m_buildQueue.empty()) note(y->m_buildQueue.front().cls);
        for (ConstructionRig* r : ConstructionRig::GetRigList())
            if (r->GetTeam() == kComputer && !r->m_buildQueue.empty()) note(r->m_buildQueue.front().cls);
    }));
    const auto after = Owned(kComputer);
    auto count = [](const std::map<std::string, int>& m, const char* k) {
        const auto it = m.find(k);
        return it == m.end() ? 0 : it->second;
    };
    EXPECT_EQ(count(after, "skarn_mining.odf"), count(before, "skarn_mining.odf") + 1);
    EXPECT_GE(Total(after), Total(before) + 5);
    EXPECT_EQ(count(after, "skarn_rig.odf"), 1);
    EXPECT_EQ(count(after, "skarn_frigate.odf"), 4) << "the list's four frigates";
    EXPECT_GT(newCargo, 0.0f) << "a freighter built since carries veridium";
    // Base 0 is home, base 1 the ring around the computer's own moon.
    const AI_Base_Building* planner = BaseBuildingOf(kComputer);
    ASSERT_NE(planner, nullptr);
    EXPECT_TRUE(planner->GetBase(0).isValid);
    ASSERT_TRUE(planner->GetBase(1).isValid);
    EXPECT_EQ(planner->GetBase(1).centerId, ownMoon);
    // The list in order: the rig, then the station, the freighters and the
    // frigates (the cruisers the team has put it past the scouts' level).
    // A station and the freighters may go out in one step.
    ASSERT_EQ(firstOrders.size(), 4u);
    EXPECT_EQ(firstOrders.count("skarn_scout.odf"), 0u);
    EXPECT_LT(firstOrders["skarn_rig.odf"], firstOrders["skarn_mining.odf"]);
    EXPECT_LE(firstOrders["skarn_mining.odf"], firstOrders["skarn_frtr.odf"]);
    EXPECT_LT(firstOrders["skarn_frtr.odf"], firstOrders["skarn_frigate.odf"]);
    // The debug text's line names the entry the walk stopped at.
    EXPECT_EQ(profile->m_lastAskedToBuild, "skarn_starbase.odf");
    EXPECT_EQ(profile->m_buildBlockedCode, 7) << "no rig builds a starbase";
    const AIPBuildEntry* mining = profile->GetBuildListEntry(1);
    ASSERT_NE(mining, nullptr);
    EXPECT_EQ(mining->builtCounts[kComputer], 1) << "one placement, not one per step";
    // "AIPLOG" tells the placement.
    EXPECT_NE(run.log.find("Team 2 RIG: not busy & build list empty"), std::string::npos);
    EXPECT_NE(run.log.find("    GOOD LOCATION"), std::string::npos);
    CloseGame();
    // Every cycle's checksum, for scripts/test to hold the normal and the
    // sanitizer builds to the same game.
    ASSERT_EQ(run.checksums.size(), size_t(kFrames));
    std::string sums;
    char line[16];
    for (uint32_t c : run.checksums) {
        std::snprintf(line, sizeof line, "%08x\n", unsigned(c));
        sums += line;
    }
    EXPECT_TRUE(PublishTestOutput(m_dir, "basebuild_checksums.txt", sums));
}

// The bases, the blocked spots and the built counts are simulation state:
// the same game twice gives the same checksums, and a game saved while the
// rig flies to its spot (text and binary) comes back with the same planner
// and counts and goes on with the same checksums.
TEST_F(BaseBuildingSkirmish, TheBasesAndBuiltCountsComeBackFromSavesAndTheGameGoesOnTheSame) {
    constexpr int kFrames = 3000;
    constexpr int kSaveAfter = 2000;
    ASSERT_NO_FATAL_FAILURE(OpenConquest());
    GameRun first;
    ASSERT_NO_FATAL_FAILURE(Play(kFrames, kSaveAfter, first));
    CloseGame();
    // By the save the planner holds home and the resource base, a blocked
    // spot, and the station's order.
    ASSERT_NE(m_savedPlanner.find("skarn_mining.odf 1\n"), std::string::npos) << m_savedPlanner;
    ASSERT_NE(m_savedPlanner.find("1: 1 "), std::string::npos) << m_savedPlanner;
    const std::string saved = m_savedPlanner;

    GameRun second;
    ASSERT_NO_FATAL_FAILURE(OpenConquest());
    ASSERT_NO_FATAL_FAILURE(Play(kFrames, 0, second));
    CloseGame();
    EXPECT_EQ(second.checksums, first.checksums);
    for (bool text : {true, false}) {
        SCOPED_TRACE(text ? "text save" : "binary save");
        GameRun loaded;
        std::string planner;
        ASSERT_NO_FATAL_FAILURE(Continue(SavePath(text), kSaveAfter + 1, kFrames, loaded, planner));
        EXPECT_EQ(planner, saved);
        ExpectChecksumsGoOnFrom(loaded.checksums, first.checksums, kSaveAfter);
    }
}

// ---- the build step and the planner on the opened conquest ----

// The computer team's slot and its own starbase (its one yard).
AI_Team& ComputerSlot() { return *GetGlobalAI()->GetTeam(kComputer); }

Shipyard* ComputerYard() {
    for (Shipyard* y : Shipyard::GetShipyardList())
        if (y->GetTeam() == kComputer) return y;
    return nullptr;
}

// A real rig of the computer's race beside its starbase.
ConstructionRig* AddComputerRig() {
    GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName("skarn_rig.odf");
    if (!c || !ComputerYard()) return nullptr;
    Matrix34 t = Matrix34Identity;
    t.SetRow(3, ComputerYard()->GetPosition() + Vector3(-400.0f, 0.0f, -400.0f));
    GameObject* o = c->BuildObject(t, kComputer, 0, nullptr, false, 0, 0.0f, 2, -1);
    return o && (o->m_kindFlags & ConstructionRig::KIND_CONSTRUCTION_RIG) ? static_cast<ConstructionRig*>(o)
                                                                          : nullptr;
}

struct Entry {
    const char* name;
    double units;
    int32_t buildMAX = -1;
    int32_t techLevel = 0;
};

// The computer's list replaced by the rows' entries (the manager's list,
// shared by the team's profile).
void SetList(const std::vector<Entry>& rows) {
    AIP& p = *StrategicOf(ComputerSlot())->profile;
    std::vector<AIPBuildEntry>& list = p.BuildLists()[0].entries;
    list.clear();
    for (const Entry& r : rows) {
        AIPBuildEntry e;
        e.unit_type_name = r.name;
        e.units_to_build = r.units;
        e.m_buildMAX = r.buildMAX;
        e.m_techLevel = r.techLevel;
        list.push_back(e);
    }
}

std::string OrderOf(const GameObject* o) {
    if (!o || o->GetNewOrder().what != CMD_BUILD || !o->GetNewOrder().gameObjectClass) return "";
    return static_cast<const GameObjectClass*>(o->GetNewOrder().gameObjectClass)->GetOdfName();
}

TEST_F(BaseBuildingSkirmish, TheBuildStepOrdersEachEntrysShortfallFromFreeProducersInListOrder) {
    struct Row {
        const char* rule;
        std::vector<Entry> list;
        const char* yardOrder;  // "" none
        int32_t blocked;
        int32_t option184 = 0, option196 = 0;
        int specialForces = 0;  // cruisers flagged: 1 not counted, 2 counted
    };
    const std::vector<Row> rows = {
        {"an entry already met orders nothing and the walk goes on",
         {{"skarn_cruiser.odf", 3.0}, {"skarn_frigate.odf", 1.0}},
         "skarn_frigate.odf",
         0},
        {"a needed entry without a free producer stops the walk",
         {{"skarn_mining.odf", 2.0}, {"skarn_frigate.odf", 1.0}},
         "",
         7},
        {"each producer takes one order per step",
         {{"skarn_frigate.odf", 3.0}, {"skarn_scout.odf", 1.0}},
         "skarn_frigate.odf",
         7},
        {"a ship of a strike force is not counted and is replaced",
         {{"skarn_cruiser.odf", 3.0}},
         "skarn_cruiser.odf",
         0,
         0,
         0,
         1},
        {"a strike-force ship flagged to count is counted",
         {{"skarn_cruiser.odf", 3.0}, {"skarn_scout.odf", 1.0}},
         "skarn_scout.odf",
         0,
         0,
         0,
         2},
        {"set-up value 184 = 2 drops the mining classes",
         {{"skarn_mining.odf", 2.0}, {"skarn_frtr.odf", 6.0}, {"skarn_frigate.odf", 1.0}},
         "skarn_frigate.odf",
         0,
         2},
        {"an unknown name is skipped",
         {{"no_such_ship.odf", 1.0}, {"skarn_frigate.odf", 1.0}},
         "skarn_frigate.odf",
         0},
        {"a count that is no number orders nothing",
         {{"skarn_frigate.odf", std::nan("")}, {"skarn_scout.odf", 1.0}},
         "skarn_scout.odf",
         0},
        {"an entry obsolete past its tech level is skipped",
         {{"skarn_cruiser.odf", 1.0, -1, 2}, {"skarn_scout.odf", 3.0, -1, -1}, {"skarn_frigate.odf", 1.0}},
         "skarn_frigate.odf",
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        ASSERT_NO_FATAL_FAILURE(OpenConquest());
        GameSetupDetails& d = Transport::GetSessionTransport()->GetGameSetup()->GetDetails();
        d.m_option184 = row.option184;
        d.m_option196 = row.option196;
        if (row.specialForces)
            for (Craft* c : Craft::GetCraftList())
                if (c->GetTeam() == kComputer &&
                    std::strcmp(c->GetClass().GetOdfName(), "skarn_cruiser.odf") == 0) {
                    c->SpecialForces = true;
                    c->m_countAgainstBuildTotalEvenInSpecialForces = row.specialForces == 2;
                    break;
                }
        SetList(row.list);
        AIP& p = *StrategicOf(ComputerSlot())->profile;
        p.RunBuildStep(ComputerSlot());
        EXPECT_EQ(OrderOf(ComputerYard()), row.yardOrder);
        EXPECT_EQ(p.m_buildBlockedCode, row.blocked);
        d.m_option184 = d.m_option196 = 0;
        CloseGame();
    }
}

// Two entries of one class: the first's order raises both the running
// total and the count, so the second's shortfall comes from the same
// difference; set-up value 196 = 4 opens every tech level; m_buildMAX 2
// gives two orders over the game whatever the steps.
TEST_F(BaseBuildingSkirmish, SharedShortfallsOpenTechLevelsAndTheBuildMaximumHoldAcrossSteps) {
    ASSERT_NO_FATAL_FAILURE(OpenConquest());
    AIP& p = *StrategicOf(ComputerSlot())->profile;
    const GameObjectClass* frigate = GameObjectClass::FindRuntimeClassByName("skarn_frigate.odf");
    ASSERT_NE(frigate, nullptr);
    SetList({{"skarn_frigate.odf", 1.0}, {"skarn_frigate.odf", 2.0}});
    p.RunBuildStep(ComputerSlot());
    EXPECT_EQ(OrderOf(ComputerYard()), "skarn_frigate.odf");
    const size_t k = p.ClassSlot(*frigate);
    // 1 + 2 wanted, one ordered by the first entry: T = 1 + 2 + 1, E = 1.
    EXPECT_EQ(p.m_targetTotals[k], 4);
    EXPECT_EQ(p.m_existingCounts[k], 1);
    EXPECT_EQ(p.m_buildBlockedCode, 7) << "the second entry's two found no free yard";
    EXPECT_EQ(p.GetBuildListEntry(0)->builtCounts[kComputer], 1);
    EXPECT_EQ(p.GetBuildListEntry(1)->builtCounts[kComputer], 0);

    SetList({{"skarn_frigate.odf", 1.0, -1, 3}});
    p.RunBuildStep(ComputerSlot());
    EXPECT_EQ(p.v.m_currentTechLevel, 0) << "no frigate yet";
    Transport::GetSessionTransport()->GetGameSetup()->GetDetails().m_option196 = 4;
    p.RunBuildStep(ComputerSlot());
    EXPECT_EQ(p.v.m_currentTechLevel, 3);
    Transport::GetSessionTransport()->GetGameSetup()->GetDetails().m_option196 = 0;

    SetList({{"skarn_frigate.odf", 5.0, 2}});
    Shipyard* yard = ComputerYard();
    for (int step = 0; step < 4; ++step) {
        // The yard's order is forgotten: it is free at every step.
        yard->SetCommand(AiCmdInfo(CMD_NONE));
        p.RunBuildStep(ComputerSlot());
        EXPECT_EQ(OrderOf(yard), step < 2 ? "skarn_frigate.odf" : "") << "step " << step;
    }
    EXPECT_EQ(p.GetBuildListEntry(0)->builtCounts[kComputer], 2);
    CloseGame();
}

TEST_F(BaseBuildingSkirmish, ThePlannerWaitsElevenRequestsBlocksUsedSpotsAndKeepsItsBasesApart) {
    // The first ring's eight offsets: the top row, the middle row's ends,
    // the bottom row, left to right.
    const float want[9][2] = {{0, 0},  {-65, -65}, {0, -65}, {65, -65}, {-65, 0},
                              {65, 0}, {-65, 65},  {0, 65},  {65, 65}};
    for (int32_t s = 0; s < 9; ++s) {
        float dx = 0, dz = 0;
        AI_Base_Building::SpotOffset(s, dx, dz);
        EXPECT_EQ(dx, want[s][0]) << "spot " << s;
        EXPECT_EQ(dz, want[s][1]) << "spot " << s;
    }
    float dx = 0, dz = 0;
    AI_Base_Building::SpotOffset(9, dx, dz);
    EXPECT_EQ(dx, -130.0f);
    EXPECT_EQ(dz, -130.0f);

    ASSERT_NO_FATAL_FAILURE(OpenConquest());
    ConstructionRig* rig = AddComputerRig();
    ASSERT_NE(rig, nullptr);
    GameObjectClass* station = GameObjectClass::BuildRuntimeClassByName("skarn_mining.odf");
    ASSERT_NE(station, nullptr);
    AI_Base_Building& planner = *BaseBuildingOf(kComputer);
    const AIP& profile = *ProfileOf(kComputer);
    for (int request = 1; request <= 11; ++request) {
        EXPECT_FALSE(planner.PlaceFor(*rig, *station, 1, profile)) << "request " << request;
        EXPECT_EQ(rig->GetNewOrder().what, CMD_NONE) << "request " << request;
    }
    ASSERT_TRUE(planner.PlaceFor(*rig, *station, 1, profile));
    ASSERT_EQ(OrderOf(rig), "skarn_mining.odf");
    const Vector3 first = rig->GetNewOrder().actualWhere;
    // The used spot: blocked for the next 20 placements, then free again.
    const int32_t b = planner.m_current_base;
    int32_t used = -1;
    for (int32_t s = 0; s < AI_Base_Building::kSpots; ++s)
        if (planner.GetBase(b).locationOffLimits[s] > 0) used = s;
    ASSERT_GE(used, 0);
    EXPECT_EQ(planner.GetBase(b).locationOffLimits[used], 19) << "20, less this placement's own step";
    for (int n = 0; n < 19; ++n) {
        rig->SetCommand(AiCmdInfo(CMD_NONE));
        ASSERT_TRUE(planner.PlaceFor(*rig, *station, b, profile));
        const Vector3 at = rig->GetNewOrder().actualWhere;
        EXPECT_FALSE(at.x == first.x && at.z == first.z) << "placement " << n;
    }
    EXPECT_EQ(planner.GetBase(b).locationOffLimits[used], 0);
    rig->SetCommand(AiCmdInfo(CMD_NONE));
    ASSERT_TRUE(planner.PlaceFor(*rig, *station, b, profile));
    EXPECT_EQ(rig->GetNewOrder().actualWhere.x, first.x) << "the spot is free again";

    // A planet base lies the planet's radius and the buffer from it.
    ASSERT_TRUE(planner.ChoosePlanetBase(2));
    const AI_Base_Building::Base& ring = planner.GetBase(2);
    const GameObject* planet = HandleToGameObject(ring.centerId);
    ASSERT_NE(planet, nullptr);
    const Vector3 pc = planet->GetPosition();
    EXPECT_NEAR(std::hypot(double(ring.x) - pc.x, double(ring.z) - pc.z),
                planet->GetRadius() + cfgPLANET_BASE_BUILD_BUFFER, 0.05);

    // A field nearer than the spacing to a base is never chosen: with a
    // base on every veridium holder's own position none is left.
    AI_Base_Building fresh;
    int32_t slot = 0;
    for (ResourceInterface* r : ResourceInterface::GetAll())
        if (r->GetAmount(2) > 0.0f) {
            // A craft of the computer beside the field as the base's centre.
            ASSERT_TRUE(fresh.SetBase(slot++, *rig));
            AI_Base_Building::Base& base = fresh.GetBase(slot - 1);
            base.x = r->GetOwner().GetPosition().x + cfgRESOURCE_AUREX_SPACING * 0.9f;
            base.z = r->GetOwner().GetPosition().z;
        }
    ASSERT_GE(slot, 2);
    EXPECT_FALSE(fresh.ChooseResourceBase(slot, kComputer, *station));

    // Ten valid bases with every spot blocked: no order.
    AI_Base_Building full;
    full.m_wait_a_minute = AI_Base_Building::kDelayOver;
    for (int32_t i = 0; i < AI_Base_Building::kBases; ++i) {
        ASSERT_TRUE(full.SetBase(i, *rig));
        for (int16_t& c : full.GetBase(i).locationOffLimits) c = AI_Base_Building::kBlockedPlacements;
    }
    rig->SetCommand(AiCmdInfo(CMD_NONE));
    EXPECT_FALSE(full.PlaceFor(*rig, *station, 3, profile));
    EXPECT_EQ(rig->GetNewOrder().what, CMD_NONE);
    CloseGame();
}

// Every race's profiles build from the race's own starter classes: each
// list name is a definition, of the race, the list starts with its rig and
// its mining station for base 1, and the easy computer builds fewer than
// the hard one.
TEST_F(BaseBuildingSkirmish, EveryRaceListNamesItsOwnStarterClassesEasyBuildingFewerThanHard) {
    ASSERT_NO_FATAL_FAILURE(OpenConquest());
    const AIP_Manager* manager = GetAIPManager();
    ASSERT_NE(manager, nullptr);
    int lists = 0;
    for (const char* race : {"concord", "skarn", "sorvani", "varrak"}) {
        double total[3] = {};
        int level = 0;
        for (const char* name : {"easy", "medium", "hard"}) {
            const std::string file = std::string("palisade_") + race + "_" + name + ".aip";
            SCOPED_TRACE(file);
            AIP* p = manager->Find(file.c_str());
            ASSERT_NE(p, nullptr);
            ASSERT_TRUE(p->HasBuildList());
            ++lists;
            for (AIPBuildEntry& e : p->BuildLists()[0].entries) {
                EXPECT_EQ(e.unit_type_name.rfind(race, 0), 0u) << e.unit_type_name;
                EXPECT_NE(p->ResolveEntry(e), nullptr) << e.unit_type_name;
                total[level] += e.units_to_build;
            }
            EXPECT_EQ(p->GetBuildListEntry(0)->unit_type_name, std::string(race) + "_rig.odf");
            EXPECT_EQ(p->GetBuildListEntry(1)->unit_type_name, std::string(race) + "_mining.odf");
            EXPECT_EQ(p->GetBuildListEntry(1)->m_base_num, 1);
            ++level;
        }
        EXPECT_LT(total[0], total[1]) << race;
        EXPECT_LT(total[1], total[2]) << race;
    }
    EXPECT_EQ(lists, 12);
    CloseGame();
}

}  // namespace
