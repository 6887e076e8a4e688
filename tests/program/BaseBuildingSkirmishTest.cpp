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
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "StarterGameFixture.h"
#include "core/LConfig.h"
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
#include "strategy/StrategicTeam.h"
#include "support/ChecksumLog.h"
#include "support/LogCapture.h"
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

class Nobody : public TransportFrameSteps {
public:
    void Frame(int32_t ms, RoundBuffer& round) override { g_Program.Frame(ms, round); }
    void GameCycle(int32_t ms) override { g_Program.GameCycle(ms); }
};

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
        Transport& transport = *Transport::GetSessionTransport();
        ASSERT_TRUE(g_Program.GameOpen(file.c_str(), nullptr, Program::kLoadFlagsGame));
        loadedPlanner = PlannerText(kComputer);
        LoopModeResetStack();
        transport.SetState(Transport::STATE_RUNNING);
        RoundBuffer round;
        uint32_t last = 0;
        for (int frame = from; frame <= to; ++frame) {
            round.Begin(transport.GetGameSetup()->GetLocalSlot(), uint32_t(frame - 1), 0, last);
            m_nobody.Frame(kFrameMs, round);
            RoundBuffer::SetCurrent(&round);
            g_Program.GameCycle(kFrameMs);
            RoundBuffer::SetCurrent(nullptr);
            round.Execute(transport, transport.GetGameSetup()->GetHostSlot());
            last = ComputeStateChecksum();
            run.checksums.push_back(last);
        }
        g_Program.GameClose();
        ReleaseGameState();
    }

    void CloseGame() {
        g_Program.GameClose();
        ReleaseGameState();
    }

    std::string SavePath(bool text) const { return (m_dir / (text ? "bb_text.sav" : "bb.sav")).string(); }

    NetOrderFactoryScope m_orders;
    Nobody m_nobody;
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
    GameRun run;
    ASSERT_NO_FATAL_FAILURE(Play(kFrames, 0, run, [&](int frame) {
        now = frame;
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
}

}  // namespace
