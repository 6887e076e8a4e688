// The starter conquest played to its decision, headless, on the skirmish
// transport's 33 ms frames and without any input. Against the idle player
// the computer orders ships from its shipyards, adds a station by base
// building, forms strike forces and goal fleets, attacks within 2000 of an
// enemy station, finds the player's fleet and destroys it, takes a planet,
// and the conquest's clock decides the game, logged; the program quits 182
// cycles later. The same in a second run, between the builds
// (scripts/test compares the list) and from a save taken with a
// planet-capture fleet mid-stage and goals committed (text and binary).
// With the player's slot handed to a medium computer before the first
// cycle, as the session messages hand a departed player's, the team is a
// computer team with its race's profile that still plays for the player,
// so the no-human check lets the game go on: both computers play it, and
// a planet changes hands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "StarterGameFixture.h"
#include "core/LConfig.h"
#include "net/GameSetup.h"
#include "net/NetOrderFactoryScope.h"
#include "net/Replay.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "net/TransportLocal.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/Entity.h"
#include "object/GameObject.h"
#include "object/GameObjectServices.h"
#include "object/Scanner.h"
#include "object/SensorSystem.h"
#include "program/LoopMode.h"
#include "program/Program.h"
#include "program/ProgramWiring.h"
#include "program/SaveGame.h"
#include "rules/GameType.h"
#include "rules/Team.h"
#include "strategy/AIFleet.h"
#include "strategy/AIFleetKinds.h"
#include "strategy/AIP.h"
#include "strategy/StrategicTeam.h"
#include "support/ChecksumLog.h"
#include "support/LogCapture.h"
#include "support/PublishedOutput.h"
#include "tactical/AI.h"
#include "tactical/AITeam.h"
#include "terrain/MiningStation.h"
#include "terrain/TerrainWiring.h"
#include "weapons/Mine.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponsWiring.h"

namespace {

constexpr int kMaxFrames = 36000;
constexpr int32_t kFrameMs = 33;
constexpr int kEndingFrames = 182;
// Mid-game, after the first planet changed hands (the sides start at their
// starbases, so the game is decided near cycle 14300): an attack fleet at
// its attack stage, the computer's goals committed.
constexpr int kSaveAfter = 9000;
constexpr float kNearStation = 2000.0f;

// What one computer team did.
struct TeamRecord {
    int built = 0;                   // fleet ships new since the start
    int stationsAdded = 0;           // stations new since the start
    std::set<int32_t> strikeForces;  // ids
    std::set<int32_t> goalFleets;    // ids of siege, planet-capture, attack, defend, escort, explore fleets
    int attackNearStation = 0;       // the first frame a fleet attacked within 2000 of an enemy station
};

struct MilestoneRun {
    std::vector<uint32_t> checksums;
    std::map<int32_t, TeamRecord> teams;
    int planetChangedAt = 0;
    int attackedPlayerFleetAt = 0;  // the first frame a fleet attacked within 2000 of the player's fleet
    int playerFleetHitAt = 0;       // the first frame a ship of the player's starting fleet was damaged
    int playerFleetBeatenAt = 0;    // the first frame no ship of the player's starting fleet lived
    int decidedAt = 0;
    int quitAt = 0;
    int savedWithFleetsAt = 0;
    int committedAtSave = 0;
    std::string fleetsAtSave;
    std::string outcome;
    std::string log;
};

std::string LinesWith(const std::string& log, const char* text) {
    std::string out;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
        const size_t end = log.find('\n', at);
        out += log.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
    }
    return out;
}

class StrategicMilestone : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_strategic_milestone_");
        if (HasFatalFailure()) return;
        m_savedTeamServices = GetTeamServices();
        m_savedTypeServices = GetGameTypeServices();
        m_savedObjectServices = GetGameObjectServices();
        InstallProgramHooks();
        InstallWeaponHooks();
        // As the program opens: the conquest's clock counts the planets held.
        InstallTerrainHooks();
        LoadOrdnanceModels();
        OpenScanners();
        m_savedSensorRange = cfg_baseSensorRange;
        m_savedWarnings = g_warningsEnabled;
        ASSERT_TRUE(LConfig::ReadFile("config.cfg", true));
        m_savedPacing = TransportLocal::IsFramePacing();
        m_savedFixedMs = TransportLocal::GetFixedFrameMs();
        TransportLocal::SetFramePacing(false);
        TransportLocal::SetFixedFrameMs(kFrameMs);
        // Headless, as the milestone runs: the decided game ends the program.
        g_Program.SetHeadless(true);
        m_checksumLog = LogCapture::FindSource("StateChecksum");
        ASSERT_NE(m_checksumLog, nullptr);
    }
    void TearDown() override {
        if (!m_entered) return;
        g_Program.SetHeadless(false);
        LoopModeResetStack();
        GetTeamServices() = m_savedTeamServices;
        GetGameTypeServices() = m_savedTypeServices;
        GetGameObjectServices() = m_savedObjectServices;
        TransportLocal::SetFramePacing(m_savedPacing);
        TransportLocal::SetFixedFrameMs(m_savedFixedMs);
        cfg_baseSensorRange = m_savedSensorRange;
        g_warningsEnabled = m_savedWarnings;
        CloseScanners();
        ReleaseOrdnanceModels();
        ClearWeaponClassRegistries();
        LeaveSkirmish();
    }

    // The conquest session's game; with takeOver, the player's slot handed
    // to a medium computer as the session messages hand a departed one's.
    void OpenConquest(bool takeOver) {
        LoopModeResetStack();
        OpenInstantActionSession("sol/kld_mp04_conquest.ias");
        Transport* transport = Transport::GetSessionTransport();
        ASSERT_NE(transport, nullptr);
        GameSetup* setup = transport->GetGameSetup();
        ASSERT_NE(setup, nullptr);
        ASSERT_EQ(setup->GetGameType(), GAMETYPE_PLANETCONQUER);
        m_map = setup->GetMapFileName();
        ASSERT_TRUE(g_Program.GameOpen(m_map.c_str(), nullptr, Program::kLoadFlagsGame));
        m_start.clear();
        m_planetTeams.clear();
        for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
            m_start.insert(o->GetHandle());
        m_playerFleet.clear();
        m_playerTeam = setup->GetSlotTeam(setup->GetLocalSlot());
        for (Craft* c : Craft::GetCraftList()) {
            if (c->IsPlanet()) m_planetTeams[c->GetHandle()] = c->GetTeam();
            if (c->GetTeam() == m_playerTeam && IsFleetShip(*c)) m_playerFleet.push_back(c->GetHandle());
        }
        if (takeOver) {
            const int32_t slot = setup->GetLocalSlot();
            const int32_t team = setup->GetSlotTeam(slot);
            ASSERT_TRUE(setup->CanComputersPlay());
            setup->SetSlotTypeRaw(slot, SetupSlotType::ComputerMedium);
            ComputerTakesOverTeam(team, int32_t(SetupSlotType::ComputerMedium));
            ASSERT_TRUE(GetTeam(team)->isComputer);
        }
    }

    // A ship of a fleet: no station, no economy craft, nothing hidden.
    static bool IsFleetShip(const Craft& c) {
        return !c.IsPlanet() && !c.IsStation() && !(c.m_kindFlags & MiningStation::KIND_MINING_STATION) &&
               !IsEconomyCraft(c) && !c.GetClass().m_hidden;
    }

    bool IsPlayerFleetNear(const Vector3& at) const {
        for (uint32_t h : m_playerFleet)
            if (const GameObject* o = HandleToLiveCraft(h);
                o && Vector3DistanceSquared(o->GetPosition(), at) <= double(kNearStation) * kNearStation)
                return true;
        return false;
    }

    static bool IsEnemyStationNear(const Vector3& at, int32_t team) {
        const Team* own = GetTeam(team);
        for (const Craft* c : Craft::GetCraftList()) {
            if (c->IsDying() || !c->IsStation() || c->IsPlanet() || c->GetTeam() == 0 || !own ||
                !own->IsMutualEnemy(c->GetTeam()))
                continue;
            if (Vector3DistanceSquared(c->GetPosition(), at) <= double(kNearStation) * kNearStation)
                return true;
        }
        return false;
    }

    void Observe(MilestoneRun& run, int frame) {
        for (Craft* c : Craft::GetCraftList()) {
            if (c->IsPlanet()) {
                auto it = m_planetTeams.find(c->GetHandle());
                if (it != m_planetTeams.end() && it->second != c->GetTeam() && !run.planetChangedAt)
                    run.planetChangedAt = frame;
                continue;
            }
            const Team* team = GetTeam(c->GetTeam());
            if (!team || !team->isComputer || c->IsDying() || !m_counted.insert(c->GetHandle()).second ||
                m_start.count(c->GetHandle()))
                continue;
            if (IsFleetShip(*c)) ++run.teams[c->GetTeam()].built;
        }
        // The stations base building adds (a mining station is no craft of
        // the list).
        for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
            const Team* team = GetTeam(o->GetTeam());
            if (!team || !team->isComputer || o->IsDying() ||
                !(o->m_kindFlags & (Entity::KIND_STATIONS | MiningStation::KIND_MINING_STATION)) ||
                m_start.count(o->GetHandle()) || !m_stations.insert(o->GetHandle()).second)
                continue;
            ++run.teams[o->GetTeam()].stationsAdded;
        }
        for (const AIFleet* f : GetAIFleetList()) {
            if (f->teamID < 1) continue;
            TeamRecord& t = run.teams[f->teamID];
            if (dynamic_cast<const AIStrikeForceFleet*>(f))
                t.strikeForces.insert(f->fleetID);
            else if (!dynamic_cast<const UserFormationFleet*>(f))
                t.goalFleets.insert(f->fleetID);
            const auto* attack = dynamic_cast<const AttackFleet*>(f);
            const auto* siege = dynamic_cast<const SiegeLayoutFleet*>(f);
            const bool attacking = (attack && attack->m_attackStage == AttackFleet::k_ATTACK_ATTACK) ||
                                   (siege && siege->m_siegeStage == SiegeLayoutFleet::k_SIEGE_ATTACK);
            if (!attacking) continue;
            for (uint32_t h : f->shipsInFleet) {
                const GameObject* o = HandleToLiveCraft(h);
                if (!o) continue;
                if (!t.attackNearStation && IsEnemyStationNear(o->GetPosition(), f->teamID))
                    t.attackNearStation = frame;
                if (!run.attackedPlayerFleetAt && f->teamID != m_playerTeam &&
                    IsPlayerFleetNear(o->GetPosition()))
                    run.attackedPlayerFleetAt = frame;
            }
        }
        if (!run.playerFleetHitAt)
            for (uint32_t h : m_playerFleet)
                if (const GameObject* o = HandleToLiveCraft(h); !o || o->GetHullHealth() < o->GetMaxHull())
                    run.playerFleetHitAt = frame;
        if (!run.playerFleetBeatenAt && !m_playerFleet.empty() &&
            std::none_of(m_playerFleet.begin(), m_playerFleet.end(),
                         [](uint32_t h) { return HandleToLiveCraft(h) != nullptr; }))
            run.playerFleetBeatenAt = frame;
        const GameTypeGeneral* g = GetGeneralGameType();
        if (g && g->endingStarted && !run.decidedAt) run.decidedAt = frame;
        if (LoopModeGetRequest() == LOOPMODE_REQUEST_QUIT && !run.quitAt) run.quitAt = frame;
    }

    void Play(MilestoneRun& run, bool save) {
        m_counted.clear();
        m_stations.clear();
        Transport& transport = *Transport::GetSessionTransport();
        LogCapture log({m_checksumLog, &LOG_SYSTEM});
        transport.OpenGameLoop(m_nobody);
        for (int frame = 1; frame <= kMaxFrames && !run.quitAt; ++frame) {
            transport.RunCycle(m_nobody);
            Observe(run, frame);
            if (save && frame == kSaveAfter) {
                for (const AIFleet* f : GetAIFleetList()) {
                    if (f->teamID < 1 || dynamic_cast<const UserFormationFleet*>(f)) continue;
                    run.savedWithFleetsAt = frame;
                    char stage[AIFleet::kStageNameSize];
                    f->GetStageName(stage, sizeof stage);
                    run.fleetsAtSave += f->GetFactory() ? f->GetFactory()->GetName() : "?";
                    run.fleetsAtSave += std::string(stage[0] == '\n' ? stage + 1 : stage) + " ";
                }
                if (const AI_Team* team = GetGlobalAI()->GetTeam(2))
                    if (const StrategicTeam* st = StrategicOf(*team))
                        run.committedAtSave = st->scheduler.committedTotal;
                cfg_LoadSaveText = 1;
                ASSERT_EQ(SaveGame(SavePath(true).c_str(), "milestone", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
                cfg_LoadSaveText = 0;
                ASSERT_EQ(SaveGame(SavePath(false).c_str(), "milestone", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
            }
        }
        transport.CloseGameLoop();
        run.log = log.Finish();
        run.checksums = LoggedChecksums(run.log);
        run.outcome = LinesWith(run.log, "Game decided at");
    }

    void Continue(const std::string& file, int from, int to, MilestoneRun& run) {
        ASSERT_TRUE(g_Program.GameOpen(file.c_str(), nullptr, Program::kLoadFlagsGame));
        LoopModeResetStack();
        PlayLoadedFrames(m_nobody, kFrameMs, from, to, run.checksums);
        CloseGame();
    }

    void CloseGame() {
        g_Program.GameClose();
        ReleaseGameState();
    }

    // What every computer team of the run must have done.
    // What every computer team of the run did: it built, mined, formed its
    // fleets, and some fleet attacked near an enemy station.
    static void ExpectEachComputerTeamPlayed(const MilestoneRun& run, const std::vector<int32_t>& teams) {
        for (int32_t team : teams) {
            SCOPED_TRACE("team " + std::to_string(team));
            ASSERT_TRUE(run.teams.count(team));
            const TeamRecord& t = run.teams.at(team);
            EXPECT_GT(t.built, 0) << "ships ordered from the shipyards";
            EXPECT_GT(t.stationsAdded, 0) << "a station by base building";
            EXPECT_FALSE(t.goalFleets.empty());
        }
        // A computer craft joins a strike force as it is made only on a draw
        // under its profile's "fleetAIRatio": some team forms one, not each.
        size_t strikeForces = 0;
        for (const auto& [team, t] : run.teams) strikeForces += t.strikeForces.size();
        EXPECT_GT(strikeForces, 0u) << "no strike force formed";
        int attacked = 0;
        for (const auto& [team, t] : run.teams) attacked += t.attackNearStation ? 1 : 0;
        EXPECT_GT(attacked, 0) << "no fleet attacked within 2000 of an enemy station";
    }

    // And the game it played: a planet taken, the game decided, logged.
    static void ExpectTheComputerPlayed(const MilestoneRun& run, const std::vector<int32_t>& teams) {
        ExpectEachComputerTeamPlayed(run, teams);
        EXPECT_GT(run.planetChangedAt, 0) << "no planet changed hands";
        ASSERT_GT(run.decidedAt, 0) << "not decided within " << kMaxFrames << " cycles";
        EXPECT_NE(run.outcome, "");
        // 6 s of game time after the decision: 182 cycles of 33 ms, one more
        // where the float clock's step late in the game falls short.
        EXPECT_GE(run.quitAt - run.decidedAt, kEndingFrames);
        EXPECT_LE(run.quitAt - run.decidedAt, kEndingFrames + 1);
    }

    std::string SavePath(bool text) const {
        return (m_dir / (text ? "milestone_text.sav" : "milestone.sav")).string();
    }

    NetOrderFactoryScope m_orders;
    NoInputFrames m_nobody;
    std::set<uint32_t> m_start, m_counted, m_stations;
    std::map<uint32_t, int32_t> m_planetTeams;
    std::vector<uint32_t> m_playerFleet;  // the local player's ships at the start
    int32_t m_playerTeam = 0;
    TeamServices m_savedTeamServices;
    GameTypeServices m_savedTypeServices;
    GameObjectServices m_savedObjectServices;
    LogSource* m_checksumLog = nullptr;
    float m_savedSensorRange = 1.0f;
    int m_savedWarnings = 0;
    bool m_savedPacing = true;
    int32_t m_savedFixedMs = 0;
};

// The player's slot handed to a medium computer before the first cycle, as
// the session messages hand a departed player's: its team is a computer
// team with its race's profile that still plays for the player, so the
// no-human check lets the game go on; both computers build, mine, form
// their fleets and attack, a planet changes hands and the game is decided.
TEST_F(StrategicMilestone, WithTheComputerOnBothSidesBothPlayTheGame) {
    MilestoneRun run;
    ASSERT_NO_FATAL_FAILURE(OpenConquest(true));
    const AIP* profile = ProfileOf(1);
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->GetName(), "palisade_concord_medium.aip") << "the race's profile of its level";
    ASSERT_NO_FATAL_FAILURE(Play(run, false));
    CloseGame();
    std::printf("[ milestone ] computer against computer: decided at %d, planet at %d\n%s", run.decidedAt,
                run.planetChangedAt, run.outcome.c_str());
    for (const auto& [team, t] : run.teams)
        std::printf(
            "[ milestone ] team %d: built %d, stations %d, strike forces %zu, goal fleets %zu, attack %d\n",
            int(team), t.built, t.stationsAdded, t.strikeForces.size(), t.goalFleets.size(),
            t.attackNearStation);
    // Not decided by the no-human check at the first cycle: played on, a
    // planet taken and the game decided within the cycles.
    EXPECT_NE(run.decidedAt, 1);
    EXPECT_GT(int(run.checksums.size()), 1000);
    ExpectTheComputerPlayed(run, {1, 2});
}

// Against the idle player: the computer builds, mines, forms its fleets,
// attacks and takes a planet, destroys the player's fleet where it started
// (by its starbase), and the conquest's clock decides the game;
// the same in a second run, between the builds, and from a save taken with
// its fleets mid-stage and its goals committed (text and binary).
TEST_F(StrategicMilestone, TheComputerBeatsTheIdlePlayerTheSameOnEveryRoad) {
    MilestoneRun first;
    ASSERT_NO_FATAL_FAILURE(OpenConquest(false));
    ASSERT_NO_FATAL_FAILURE(Play(first, true));
    CloseGame();
    std::printf(
        "[ milestone ] decided at %d, planet at %d, player's fleet attacked at %d, hit at %d, beaten at %d, "
        "saved "
        "at %d with fleets %s, committed %d\n%s",
        first.decidedAt, first.planetChangedAt, first.attackedPlayerFleetAt, first.playerFleetHitAt,
        first.playerFleetBeatenAt, first.savedWithFleetsAt, first.fleetsAtSave.c_str(), first.committedAtSave,
        first.outcome.c_str());
    ExpectTheComputerPlayed(first, {2});
    EXPECT_NE(first.outcome.find("team 2 victorious"), std::string::npos);
    // The computer went after the idle player's fleet and fought it.
    EXPECT_GT(first.attackedPlayerFleetAt, 0) << "no fleet attacked within 2000 of the player's fleet";
    EXPECT_GT(first.playerFleetHitAt, 0) << "the player's fleet was never hit";
    EXPECT_GT(first.playerFleetBeatenAt, 0) << "the player's starting fleet outlived the game";
    EXPECT_LT(first.playerFleetBeatenAt, first.decidedAt)
        << "the player's fleet destroyed before the decision";
    ASSERT_EQ(first.checksums.size(), size_t(first.quitAt));

    MilestoneRun second;
    ASSERT_NO_FATAL_FAILURE(OpenConquest(false));
    ASSERT_NO_FATAL_FAILURE(Play(second, false));
    CloseGame();
    EXPECT_EQ(second.checksums, first.checksums);
    std::string sums;
    char line[32];
    for (size_t f = 0; f < first.checksums.size(); ++f) {
        std::snprintf(line, sizeof line, "%zu %08x\n", f + 1, first.checksums[f]);
        sums += line;
    }
    EXPECT_TRUE(PublishTestOutput(m_dir, "strategic_milestone_checksums.txt", sums));

    ASSERT_GT(int(first.checksums.size()), kSaveAfter);
    EXPECT_EQ(first.savedWithFleetsAt, kSaveAfter) << "fleets mid-stage at the save";
    EXPECT_GT(first.committedAtSave, 0) << "goals committed at the save";
    for (bool text : {true, false}) {
        SCOPED_TRACE(text ? "text save" : "binary save");
        MilestoneRun loaded;
        ASSERT_NO_FATAL_FAILURE(
            Continue(SavePath(text), kSaveAfter + 1, int(first.checksums.size()), loaded));
        ExpectChecksumsGoOnFrom(loaded.checksums, first.checksums, kSaveAfter);
    }
}

}  // namespace
