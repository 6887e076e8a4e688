// The computer's strategic AI in the starter games, headless, on the
// skirmish transport's 33 ms frames and without any input: the set-up
// gives the medium skarn computer its race's profile; in the Teams game
// (type 0) the simple targeting sends every idle craft by warp to one free
// point inside the map's edge buffer and sends them on when they arrive,
// the same in a second run and in games loaded from saves (text and
// binary); in the planet-conquest game (type 8) the strategic cycle runs,
// and its banners come on the team's recompute cycles only; its scheduler
// commits every ship to the best goals, the same in a second run and in
// games loaded from saves, whose goals, squads and match order come back
// as they were. The target of
// the simple targeting is the weakest enemy the team saw within 90 s of
// game time, one that just hit the team first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "EconomyCrafts.h"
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
#include "object/EntityPointerManager.h"
#include "object/Scanner.h"
#include "object/SensorSystem.h"
#include "object/ShipSystem.h"
#include "program/LoopMode.h"
#include "program/Program.h"
#include "program/ProgramWiring.h"
#include "program/SaveGame.h"
#include "rules/GameType.h"
#include "rules/RtsConfig.h"
#include "rules/Terramap.h"
#include "services/GameClock.h"
#include "services/File.h"
#include "strategy/AIFleetKinds.h"
#include "strategy/AIP.h"
#include "strategy/GoalKinds.h"
#include "strategy/StrategicMap.h"
#include "strategy/StrategicTeam.h"
#include "support/ChecksumLog.h"
#include "support/LogCapture.h"
#include "support/PublishedOutput.h"
#include "support/SavedText.h"
#include "tactical/AI.h"
#include "tactical/CraftProcess.h"
#include "weapons/Mine.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponsWiring.h"

namespace {

constexpr int32_t kFrameMs = 33;

// A warp order given to one of the computer's crafts.
struct Sent {
    int frame;
    uint32_t craft;
    Vector3 point;
};

struct GameRun {
    std::vector<uint32_t> checksums;
    // The computer's crafts standing idle after the first frame (the
    // frame their processes take up their stop).
    std::set<uint32_t> idle;
    std::vector<Sent> sent;
    int attacks = 0;  // attack orders the computer's crafts took
    std::string log;
};

bool ComputerFleetCraft(const Craft& c) {
    return c.GetTeam() == 2 && !c.IsPlanet() && !c.GetClass().m_hidden && !c.GetCraftClass().m_isStarbase &&
           !c.IsDying();
}

class StrategicSkirmish : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_strategic_");
        if (HasFatalFailure()) return;
        InstallProgramHooks();
        InstallWeaponHooks();
        LoadOrdnanceModels();
        OpenScanners();
        m_savedSensorRange = cfg_baseSensorRange;
        m_savedWarnings = g_warningsEnabled;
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
        GetGameTypeServices().gameEnded = nullptr;
        GetTeamServices().spawnFleetShip = nullptr;
        TransportLocal::SetFramePacing(m_savedPacing);
        TransportLocal::SetFixedFrameMs(m_savedFixedMs);
        cfg_baseSensorRange = m_savedSensorRange;
        g_warningsEnabled = m_savedWarnings;
        CloseScanners();
        ReleaseOrdnanceModels();
        ClearWeaponClassRegistries();
        LeaveSkirmish();
    }

    void OpenSession(const char* session) {
        LoopModeResetStack();
        OpenInstantActionSession(session);
        Transport* transport = Transport::GetSessionTransport();
        ASSERT_NE(transport, nullptr);
        ASSERT_NE(transport->GetGameSetup(), nullptr);
        m_map = transport->GetGameSetup()->GetMapFileName();
        ASSERT_TRUE(g_Program.GameOpen(m_map.c_str(), nullptr, Program::kLoadFlagsGame));
    }

    // The warp orders the computer's crafts got in this frame.
    void NoteOrders(GameRun& run, int frame) {
        for (Craft* c : Craft::GetCraftList()) {
            if (!ComputerFleetCraft(*c)) continue;
            uint32_t& serial = m_serials[c->GetHandle()];
            // The order may be taken up in the frame that gave it; a new
            // point is a new order.
            if (serial != c->GetNewOrderSerial() &&
                (c->GetNewOrder().what == CMD_ATTACK || c->GetCurrentCommand().what == CMD_ATTACK))
                ++run.attacks;
            if (serial != c->GetNewOrderSerial()) {
                const AiCmdInfo& order =
                    c->GetNewOrder().what == CMD_GO_WARP_SINGLE ? c->GetNewOrder() : c->GetCurrentCommand();
                Vector3& last = m_points[c->GetHandle()];
                const Vector3 at = order.actualWhere;
                if (order.what == CMD_GO_WARP_SINGLE &&
                    (at.x != last.x || at.y != last.y || at.z != last.z)) {
                    run.sent.push_back({frame, c->GetHandle(), at});
                    last = at;
                }
            }
            serial = c->GetNewOrderSerial();
        }
    }

    // Frames 1 .. frames through the transport's loop, saving after
    // saveAfter when it is above 0.
    void Play(int frames, int saveAfter, GameRun& run) {
        m_serials.clear();
        m_points.clear();
        for (Craft* c : Craft::GetCraftList()) m_serials[c->GetHandle()] = c->GetNewOrderSerial();
        Transport& transport = *Transport::GetSessionTransport();
        LogCapture log({m_checksumLog, &LOG_STRATEGIC_AI});
        transport.OpenGameLoop(m_nobody);
        for (int frame = 1; frame <= frames; ++frame) {
            transport.RunCycle(m_nobody);
            NoteOrders(run, frame);
            if (m_perFrame) m_perFrame(frame);
            if (frame == 1)
                for (Craft* c : Craft::GetCraftList())
                    if (ComputerFleetCraft(*c) && c->GetCurrentCommand().what == CMD_STOP)
                        run.idle.insert(c->GetHandle());
            if (frame == saveAfter) {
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

    // A save loaded and played from frame `from` to `to` as the skirmish
    // transport plays its frames.
    void Continue(const std::string& file, int from, int to, GameRun& run) {
        ASSERT_TRUE(g_Program.GameOpen(file.c_str(), nullptr, Program::kLoadFlagsGame));
        LoopModeResetStack();
        PlayLoadedFrames(m_nobody, kFrameMs, from, to, run.checksums);
        g_Program.GameClose();
        ReleaseGameState();
    }

    void CloseGame() {
        g_Program.GameClose();
        ReleaseGameState();
    }

    std::string SavePath(bool text) const { return (m_dir / (text ? "ai_text.sav" : "ai.sav")).string(); }

    NetOrderFactoryScope m_orders;
    NoInputFrames m_nobody;
    std::function<void(int)> m_perFrame;
    std::map<uint32_t, uint32_t> m_serials;
    std::map<uint32_t, Vector3> m_points;
    LogSource* m_checksumLog = nullptr;
    float m_savedSensorRange = 1.0f;
    int m_savedWarnings = 0;
    bool m_savedPacing = true;
    int32_t m_savedFixedMs = 0;
};

TEST_F(StrategicSkirmish, TheComputerRoamsFromItsFirstTargetingOnTheSameWayOnEveryRoad) {
    constexpr int kFrames = 1350;
    constexpr int kSaveAfter = 675;
    ASSERT_NO_FATAL_FAILURE(OpenSession("sol/kld_mp04_test_map.ias"));
    const AIP* profile = ProfileOf(2);
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->GetName(), "palisade_skarn_medium.aip");
    EXPECT_EQ(profile->v.recompute_strategy_period, 100);
    EXPECT_EQ(ProfileOf(1)->GetName(), "palisade_default.aip")
        << "the player's team keeps the shared profile";
    GameRun first;
    ASSERT_NO_FATAL_FAILURE(Play(kFrames, kSaveAfter, first));
    ASSERT_EQ(first.checksums.size(), size_t(kFrames));
    EXPECT_EQ(first.log.find("PROCESS SQUAD CHANGES"), std::string::npos)
        << "no strategic cycle in a Teams game";

    // The first targeting: every idle craft, in one frame, to one point.
    ASSERT_GE(first.idle.size(), 2u);
    ASSERT_FALSE(first.sent.empty());
    const int firstFrame = first.sent.front().frame;
    EXPECT_EQ(firstFrame, 2);
    std::set<uint32_t> sentFirst;
    const Vector3 point = first.sent.front().point;
    for (const Sent& s : first.sent) {
        if (s.frame != firstFrame) continue;
        sentFirst.insert(s.craft);
        EXPECT_EQ(s.point.x, point.x);
        EXPECT_EQ(s.point.y, point.y);
        EXPECT_EQ(s.point.z, point.z);
    }
    EXPECT_EQ(sentFirst, first.idle);
    const Terramap& box = GetTerramap();
    const float h = box.playMaxY - box.playMinY;
    EXPECT_GE(point.x, box.playMinX + MAP_EDGE_BUFFER);
    EXPECT_LE(point.x, box.playMaxX - MAP_EDGE_BUFFER);
    EXPECT_GE(point.z, box.playMinZ + MAP_EDGE_BUFFER);
    EXPECT_LE(point.z, box.playMaxZ - MAP_EDGE_BUFFER);
    EXPECT_GE(point.y, box.playMinY + 0.25f * h);
    EXPECT_LE(point.y, box.playMinY + 0.75f * h);

    // Arrivals are sent on, elsewhere.
    int sentOn = 0;
    for (const Sent& s : first.sent)
        if (s.frame > firstFrame) {
            ++sentOn;
            EXPECT_TRUE(s.point.x != point.x || s.point.z != point.z) << "frame " << s.frame;
        }
    // Until the player's crafts come in sight: then the computer attacks.
    EXPECT_TRUE(sentOn > 0 || first.attacks > 0)
        << "no craft arrived and went on, nor attacked, within " << kFrames << " frames";
    CloseGame();

    GameRun second;
    ASSERT_NO_FATAL_FAILURE(OpenSession("sol/kld_mp04_test_map.ias"));
    ASSERT_NO_FATAL_FAILURE(Play(kFrames, 0, second));
    CloseGame();
    EXPECT_EQ(second.checksums, first.checksums);

    for (bool text : {true, false}) {
        SCOPED_TRACE(text ? "text save" : "binary save");
        GameRun loaded;
        ASSERT_NO_FATAL_FAILURE(Continue(SavePath(text), kSaveAfter + 1, kFrames, loaded));
        ExpectChecksumsGoOnFrom(loaded.checksums, first.checksums, kSaveAfter);
    }
}

TEST_F(StrategicSkirmish, AConquestRunsTheStrategicCycleOnTheComputersRecomputeCyclesOnly) {
    constexpr int kFrames = 420;
    ASSERT_NO_FATAL_FAILURE(OpenSession("sol/kld_mp04_conquest.ias"));
    ASSERT_EQ(Transport::GetSessionTransport()->GetGameSetup()->GetGameType(), GAMETYPE_PLANETCONQUER);
    ASSERT_NE(ProfileOf(2), nullptr);
    EXPECT_EQ(ProfileOf(2)->GetName(), "palisade_skarn_medium.aip");
    const int32_t period = ProfileOf(2)->GetRecomputePeriod();
    GameRun run;
    ASSERT_NO_FATAL_FAILURE(Play(kFrames, 0, run));
    CloseGame();
    std::vector<int> rounds;
    std::istringstream in(run.log);
    for (std::string line; std::getline(in, line);) {
        int round = 0, team = 0;
        const size_t at = line.find("// PROCESS SQUAD CHANGES -- Round ");
        if (at == std::string::npos) continue;
        ASSERT_EQ(
            std::sscanf(line.c_str() + at, "// PROCESS SQUAD CHANGES -- Round %d, Team %d", &round, &team), 2)
            << line;
        EXPECT_EQ(team, 2) << "the player's team has no strategic cycle";
        rounds.push_back(round);
    }
    // The crafts that joined at the start force the first recompute; then
    // the team's remainder, a period apart.
    ASSERT_GE(rounds.size(), 3u) << run.log.substr(0, 2000);
    EXPECT_EQ(rounds[0], 1);
    for (size_t i = 1; i < rounds.size(); ++i) {
        EXPECT_EQ(rounds[i] % period, 2) << rounds[i];
        EXPECT_GE(rounds[i] - rounds[i - 1], period - 1) << rounds[i];
    }
    EXPECT_NE(run.log.find("// PROCESS MATCHES -- Round " + std::to_string(rounds.back()) + ", Team 2"),
              std::string::npos);
}

TEST_F(StrategicSkirmish, TheTargetIsTheWeakestEnemySeenWithinNinetySecondsOfGameTime) {
    ASSERT_NO_FATAL_FAILURE(OpenSession("sol/kld_mp04_test_map.ias"));
    const AI_Team* team = GetGlobalAI()->GetTeam(2);
    ASSERT_NE(team, nullptr);
    std::vector<Craft*> enemies, own;
    for (Craft* c : Craft::GetCraftList()) {
        // Team 0 holds the map's neutral portal: neither side's.
        if (c->IsPlanet() || c->GetClass().m_hidden || c->GetCraftClass().m_isStarbase || c->GetTeam() == 0)
            continue;
        (c->GetTeam() == 1 ? enemies : own).push_back(c);
    }
    ASSERT_GE(enemies.size(), 2u);
    ASSERT_FALSE(own.empty());
    const float now = GameClockGetTime();
    const uint32_t bit = 1u << 2;
    Craft& a = *enemies[0];
    Craft& b = *enemies[1];
    for (Craft* e : enemies) {
        e->seen |= bit;
        e->m_lastSeenTime[2] = now - 91.0f;
    }
    EXPECT_EQ(PickSimpleTarget(*team), nullptr) << "seen 91 s ago: too long";
    a.m_lastSeenTime[2] = now - 89.0f;
    EXPECT_EQ(PickSimpleTarget(*team), &a) << "seen 89 s ago";
    b.m_lastSeenTime[2] = now;
    a.GetSystem(SYSTEM_HULL)->m_health = 50.0f;
    b.GetSystem(SYSTEM_HULL)->m_health = 100.0f;
    EXPECT_EQ(PickSimpleTarget(*team), &a) << "the weakest";
    // One that just hit a craft of the team comes first, weaker or not.
    b.WhenIShot = now;
    b.WhoIShot = own[0]->GetHandle();
    EXPECT_EQ(PickSimpleTarget(*team), &b) << "the weakest of those hitting the team";
    b.seen &= ~bit;
    EXPECT_EQ(PickSimpleTarget(*team), &a) << "never seen: no target";

    // The attack: those farther than twice their weapon range (at least
    // 2000) warp to 1.5 ranges short of the target, the others attack it.
    Craft& target = a;
    const Vector3 at = target.GetPosition();
    AttackSimpleTarget(*team, target);
    for (Craft* c : own) {
        if (c->GetCraftClass().m_isStarbase) continue;
        const AiCmdInfo& order = c->GetNewOrder();
        const float d = float((at - c->GetPosition()).Length());
        if (d > 2000.0f) {
            EXPECT_EQ(order.what, CMD_GO_WARP_SINGLE);
            EXPECT_LT(float((order.actualWhere - at).Length()), d);
        } else {
            EXPECT_EQ(order.what, CMD_ATTACK);
            EXPECT_EQ(order.who, target.GetHandle());
        }
    }
    CloseGame();
}

// The computer finds the player by itself: its strategic map counts the
// player's crafts it sees, the simple targeting takes the weakest of them
// and attacks, and a shot of the computer's hits one of the player's crafts
// within the bound; the game is the same in a second run and from saves.
TEST_F(StrategicSkirmish, TheComputerSeesThePlayerOnItsMapAttacksAndHitsWithinTheBound) {
    // At 33 ms a frame the computer's map first counts a seen craft at frame
    // 2490 and its fire first hits at frame 2852 (95 s of game time); the
    // bound leaves it room. The save falls between the two.
    constexpr int kBound = 4500;
    constexpr int kSaveAfter = 2600;
    struct Seen {
        int visibleAt = 0, attackAt = 0, hitAt = 0;
        uint32_t target = 0;
        bool targetWeakest = false;
    };
    auto watch = [this](Seen& seen) {
        m_perFrame = [&seen](int frame) {
            const StrategicMap* map = StrategicMap::Of(2);
            if (!seen.visibleAt && map && map->GetVisibleHostileCount() > 0) seen.visibleAt = frame;
            for (Craft* c : Craft::GetCraftList()) {
                const AiCmdInfo& order =
                    c->GetNewOrder().what == CMD_ATTACK ? c->GetNewOrder() : c->GetCurrentCommand();
                if (!seen.attackAt && ComputerFleetCraft(*c) && order.what == CMD_ATTACK && order.who) {
                    seen.attackAt = frame;
                    seen.target = order.who;
                    const GameObject* pick = PickSimpleTarget(*GetGlobalAI()->GetTeam(2));
                    seen.targetWeakest = pick && pick->GetHandle() == seen.target;
                }
                if (!seen.hitAt && c->GetTeam() == 1 && c->WhoShotMe) {
                    Entity* e = GetEntityPointerManager().Lookup(c->WhoShotMe);
                    if (e && (e->m_kindFlags & Entity::KIND_CRAFT) && static_cast<Craft*>(e)->GetTeam() == 2)
                        seen.hitAt = frame;
                }
            }
        };
    };
    Seen first;
    watch(first);
    ASSERT_NO_FATAL_FAILURE(OpenSession("sol/kld_mp04_test_map.ias"));
    GameRun run;
    ASSERT_NO_FATAL_FAILURE(Play(kBound, kSaveAfter, run));
    CloseGame();
    ASSERT_EQ(run.checksums.size(), size_t(kBound));
    std::printf("strategic skirmish: seen at frame %d, attack at %d, first hit at %d\n", first.visibleAt,
                first.attackAt, first.hitAt);
    EXPECT_GT(first.visibleAt, 0) << "the computer's map never counted a player's craft it saw";
    EXPECT_GT(first.attackAt, 0) << "no attack order within " << kBound << " frames";
    EXPECT_TRUE(first.targetWeakest) << "the first target is the simple targeting's pick";
    EXPECT_GT(first.hitAt, 0) << "no hit of the computer's within " << kBound << " frames";
    EXPECT_GE(first.attackAt, first.visibleAt);

    Seen second;
    watch(second);
    GameRun again;
    ASSERT_NO_FATAL_FAILURE(OpenSession("sol/kld_mp04_test_map.ias"));
    ASSERT_NO_FATAL_FAILURE(Play(kBound, 0, again));
    CloseGame();
    m_perFrame = nullptr;
    EXPECT_EQ(again.checksums, run.checksums);
    EXPECT_EQ(second.hitAt, first.hitAt);
    for (bool text : {true, false}) {
        SCOPED_TRACE(text ? "text save" : "binary save");
        GameRun loaded;
        ASSERT_NO_FATAL_FAILURE(Continue(SavePath(text), kSaveAfter + 1, kBound, loaded));
        ExpectChecksumsGoOnFrom(loaded.checksums, run.checksums, kSaveAfter);
    }
}

}  // namespace

// ---- goals and agents of the computer team on the starter conquest ----

namespace {

// The scheduler's whole record of a team and every object's goal marks, as
// text: what a save holds of them.
std::string GoalRecordText(int32_t team, const std::filesystem::path& dir) {
    const std::string path = (dir / "record.txt").string();
    {
        FileWriterDisk w(path);
        EXPECT_TRUE(StrategicOf(*GetGlobalAI()->GetTeam(team))->scheduler.Save(w));
    }
    std::string text = ReadWholeFile(path);
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        text += "\n" + std::to_string(o->GetHandle()) + ":" + std::to_string(o->m_strategicAssignment);
        for (int32_t k : o->m_goalKindMarker) text += " " + std::to_string(k);
    }
    return text;
}

TEST_F(StrategicSkirmish, TheComputerHoldsItsCraftsAsAgentsAndAGoalPerObjectThatComeBackFromSaves) {
    constexpr int kFrames = 240;
    constexpr int kSaveAfter = 120;
    constexpr int32_t kComputer = 2;
    ASSERT_NO_FATAL_FAILURE(OpenSession("sol/kld_mp04_conquest.ias"));
    std::string saved;
    m_perFrame = [&](int frame) {
        if (frame == kSaveAfter) saved = GoalRecordText(kComputer, m_dir);
    };
    GameRun first;
    ASSERT_NO_FATAL_FAILURE(Play(kFrames, kSaveAfter, first));
    m_perFrame = nullptr;
    const Scheduler& s = StrategicOf(*GetGlobalAI()->GetTeam(kComputer))->scheduler;

    // Every craft of the computer that may serve a goal is one agent in a
    // squad of its own: not its starbase, its economy crafts nor support
    // ships.
    std::multiset<uint32_t> agents;
    s.ForEachSquad([&](const Squad& squad) {
        EXPECT_EQ(squad.GetSize(), 1);
        for (const Agent* a : squad.agents) {
            EXPECT_EQ(a->type, 1);
            agents.insert(static_cast<const VXAgent*>(a)->unit);
        }
    });
    std::multiset<uint32_t> usable;
    for (Craft* c : Craft::GetCraftList()) {
        const CraftClass& k = c->GetCraftClass();
        if (c->GetTeam() != kComputer || c->IsDying() || c->IsPlanet() || k.m_isStarbase || k.m_escortMe ||
            k.m_shipClass == SHIPCLASS_SUPPORT || IsEconomyCraft(*c) || (c->m_kindFlags & 0x40u))
            continue;
        usable.insert(c->GetHandle());
    }
    ASSERT_GE(usable.size(), 2u);
    EXPECT_EQ(agents, usable);

    // Goals: one planet capture per planet but the sun, a defence of the own starbase,
    // an attack on every craft of the player and the neutral world team,
    // none for the computer's own fleet crafts; each mark set once.
    std::map<uint32_t, int32_t> goalOf;
    int32_t explore = 0;
    s.ForEachGoal([&](const Goal& g) {
        if (g.kind == GOAL_EXPLORE) {
            ++explore;
            return;
        }
        const uint32_t target = static_cast<const VXGoal&>(g).target;
        EXPECT_EQ(goalOf.count(target), 0u) << "one goal per object";
        goalOf[target] = g.kind;
    });
    const StrategicMap* map = StrategicMap::Of(kComputer);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(explore, map->GetGoalRows() * map->GetGoalColumns());
    int planets = 0, suns = 0, bases = 0, enemies = 0;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        if (!o->IsCraft() || o->IsDying() || !o->IsInsideMap()) continue;
        const Craft& c = *static_cast<Craft*>(o);
        const auto it = goalOf.find(c.GetHandle());
        const int32_t kind = it == goalOf.end() ? 0 : it->second;
        EXPECT_EQ(c.m_goalKindMarker[kComputer], kind) << c.GetClass().m_baseName;
        if (c.IsPlanet()) {
            // A sun is neither goal nor target.
            EXPECT_EQ(kind, c.IsLensFlareSource() ? GOAL_NULL : GOAL_PLANET_CAPTURE)
                << c.GetClass().m_baseName;
            ++planets;
            suns += c.IsLensFlareSource() ? 1 : 0;
        } else if (c.GetTeam() == kComputer) {
            const bool base = (c.m_kindFlags & 0x600u) != 0;
            EXPECT_EQ(kind, base ? GOAL_DEFEND : GOAL_NULL) << c.GetClass().m_baseName;
            bases += base ? 1 : 0;
        } else {
            const bool base = (c.m_kindFlags & 0x600u) != 0;
            EXPECT_EQ(kind, base ? GOAL_ATTACK_BASE : GOAL_ATTACK) << c.GetClass().m_baseName;
            enemies += 1;
        }
        EXPECT_EQ(c.m_goalKindMarker[1], 0) << "the player's team makes no goals";
    }
    EXPECT_EQ(planets, 5);
    EXPECT_EQ(suns, 1);
    EXPECT_GE(bases, 1);
    EXPECT_GE(enemies, 2);
    CloseGame();

    // The same game again, and from the saves: the same record right after
    // the load, the same checksums on.
    GameRun second;
    ASSERT_NO_FATAL_FAILURE(OpenSession("sol/kld_mp04_conquest.ias"));
    ASSERT_NO_FATAL_FAILURE(Play(kFrames, 0, second));
    CloseGame();
    EXPECT_EQ(second.checksums, first.checksums);
    ASSERT_FALSE(saved.empty());
    for (bool text : {true, false}) {
        SCOPED_TRACE(text ? "text save" : "binary save");
        ASSERT_TRUE(g_Program.GameOpen(SavePath(text).c_str(), nullptr, Program::kLoadFlagsGame));
        EXPECT_EQ(GoalRecordText(kComputer, m_dir), saved);
        CloseGame();
        GameRun loaded;
        ASSERT_NO_FATAL_FAILURE(Continue(SavePath(text), kSaveAfter + 1, kFrames, loaded));
        ExpectChecksumsGoOnFrom(loaded.checksums, first.checksums, kSaveAfter);
    }
}

}  // namespace

namespace {

// The scheduler's match order by list positions: goal and squad of each
// plan in the order of ForEachGoal and ForEachSquad, with its value.
std::vector<std::string> MatchOrder(const Scheduler& s) {
    std::vector<const Goal*> goals;
    std::vector<const Squad*> squads;
    s.ForEachGoal([&](const Goal& g) { goals.push_back(&g); });
    s.ForEachSquad([&](const Squad& q) { squads.push_back(&q); });
    std::vector<std::string> order;
    for (const Plan* p : s.matches) {
        const auto g = std::find(goals.begin(), goals.end(), p->goal) - goals.begin();
        const auto q = std::find(squads.begin(), squads.end(), p->squad) - squads.begin();
        order.push_back(std::to_string(g) + "/" + std::to_string(q) + "=" + std::to_string(p->value));
    }
    return order;
}

TEST_F(StrategicSkirmish, InAConquestTheComputerCommitsEveryShipToItsBestGoalsTheSameTwiceAndFromSaves) {
    constexpr int kFrames = 6000;
    constexpr int kSaveAfter = 3000;
    constexpr int32_t kComputer = 2;
    ASSERT_NO_FATAL_FAILURE(OpenSession("sol/kld_mp04_conquest.ias"));
    ASSERT_EQ(Transport::GetSessionTransport()->GetGameSetup()->GetTimeLimit(), 600)
        << "a conquest without a time limit ends at its first check";
    const Scheduler& s = StrategicOf(*GetGlobalAI()->GetTeam(kComputer))->scheduler;
    int committedFrames = 0, strategyFrame = 0;
    std::string savedRecord;
    std::vector<std::string> savedOrder;
    const std::set<std::string> strategyFiles = {"palisade_swarm.aip", "palisade_planet_grab.aip",
                                                 "palisade_defensive.aip"};
    m_perFrame = [&](int frame) {
        bool committed = false;
        s.ForEachGoal([&](const Goal& g) { committed = committed || !g.committedAgents.empty(); });
        committedFrames += committed ? 1 : 0;
        if (!strategyFrame && strategyFiles.count(ProfileOf(kComputer)->GetName())) strategyFrame = frame;
        if (frame == kSaveAfter) {
            savedRecord = GoalRecordText(kComputer, m_dir);
            savedOrder = MatchOrder(s);
        }
    };
    GameRun first;
    ASSERT_NO_FATAL_FAILURE(Play(kFrames, kSaveAfter, first));
    m_perFrame = nullptr;
    EXPECT_GT(committedFrames, 0) << "no agent of the computer ever committed to a goal";
    // The computer's three ships and those it builds commit to goals; what
    // its goals do not take stands idle in squads of its own, to be sent.
    int32_t idle = 0;
    s.ForEachSquad([&](const Squad& q) { idle += const_cast<Squad&>(q).IsAllCommitted() ? 0 : 1; });
    EXPECT_GE(s.agentsTotal, 3);
    EXPECT_GT(s.committedTotal, 0);
    EXPECT_LE(s.committedTotal + idle, s.agentsTotal);
    EXPECT_EQ(idle > 0, s.committedTotal < s.agentsTotal);
    // Once the computer's map is ready the profile choice applies a strategy:
    // from its first frames the profile is a strategy's file.
    EXPECT_GT(strategyFrame, 0) << ProfileOf(kComputer)->GetName();
    EXPECT_LE(strategyFrame, 10);
    EXPECT_EQ(strategyFiles.count(ProfileOf(kComputer)->GetName()), 1u) << ProfileOf(kComputer)->GetName();
    EXPECT_NE(first.log.find("FREE_ALL_UNDERCOMMITTED_GOAL"), std::string::npos);
    EXPECT_FALSE(savedOrder.empty()) << "saved between matches";
    CloseGame();

    GameRun second;
    ASSERT_NO_FATAL_FAILURE(OpenSession("sol/kld_mp04_conquest.ias"));
    ASSERT_NO_FATAL_FAILURE(Play(kFrames, 0, second));
    CloseGame();
    EXPECT_EQ(second.checksums, first.checksums);
    // The same frame by frame in the sanitizer build (scripts/test compares).
    std::string sums;
    char line[32];
    for (size_t f = 0; f < first.checksums.size(); ++f) {
        std::snprintf(line, sizeof line, "%zu %08x\n", f + 1, first.checksums[f]);
        sums += line;
    }
    EXPECT_TRUE(PublishTestOutput(m_dir, "conquest_checksums.txt", sums));

    for (bool text : {true, false}) {
        SCOPED_TRACE(text ? "text save" : "binary save");
        ASSERT_TRUE(g_Program.GameOpen(SavePath(text).c_str(), nullptr, Program::kLoadFlagsGame));
        EXPECT_EQ(GoalRecordText(kComputer, m_dir), savedRecord);
        EXPECT_EQ(MatchOrder(StrategicOf(*GetGlobalAI()->GetTeam(kComputer))->scheduler), savedOrder);
        CloseGame();
        GameRun loaded;
        ASSERT_NO_FATAL_FAILURE(Continue(SavePath(text), kSaveAfter + 1, kFrames, loaded));
        ExpectChecksumsGoOnFrom(loaded.checksums, first.checksums, kSaveAfter);
    }
}

}  // namespace

// ---- the computer's first fleet on the starter conquest ----

namespace {

// The conquest runs the strategic cycle, whose best goal takes the
// computer's crafts into its fleet, a planet-capture fleet: by frame 10 it
// rallies short of the planet. A real beam hit of the player's craft on a
// member then orders the team's crafts nearby, but leaves the fleet on its
// goal and in its stage. The same in a second run, and a game saved just
// after the hit goes on with the same checksums.
TEST_F(StrategicSkirmish, TheComputersFirstFleetRalliesToItsBestGoalOnEveryRoad) {
    constexpr int kPlace = 10;
    constexpr int kFrames = 400;
    struct Strike {
        int hitAt = 0;
        uint32_t victim = 0, attacker = 0;
        Vector3 victimAt;
        int32_t force = -1;
        int32_t stageAtHit = -1;
        int32_t stageAfter = -1;
        Vector3 destination;
        size_t members = 0;
        std::string kindAtPlace;
        int32_t stageAtPlace = -1;
        Vector3 goalAt;
        int nearOrdered = 0;
    };
    // The team's first fleet with members.
    auto fleet = []() -> SiegeLayoutFleet* {
        for (AIFleet* f : GetAIFleetList())
            if (f->teamID == 2 && !f->shipsInFleet.empty()) return dynamic_cast<SiegeLayoutFleet*>(f);
        return nullptr;
    };
    auto watch = [this, fleet](Strike& s) {
        m_perFrame = [&s, fleet](int frame) {
            if (frame < kPlace || (s.hitAt && frame > s.hitAt + 1)) return;
            SiegeLayoutFleet* f = fleet();
            if (frame == kPlace) {
                if (!f) return;
                s.force = f->fleetID;
                s.kindAtPlace = f->GetFactory() ? f->GetFactory()->GetName() : "";
                s.stageAtPlace = f->m_siegeStage;
                s.goalAt = f->ultimateDestination;
                s.members = f->shipsInFleet.size();
                s.victim = f->shipsInFleet.front();
                for (Craft* c : Craft::GetCraftList())
                    if (c->GetTeam() == 1 && !c->IsStation() && !c->IsPlanet() && !IsEconomyCraft(*c) &&
                        !c->GetClass().m_hidden && c->GetWeaponSystem()) {
                        s.attacker = c->GetHandle();
                        break;
                    }
            }
            Entity* v = GetEntityPointerManager().Lookup(s.victim);
            Entity* a = GetEntityPointerManager().Lookup(s.attacker);
            if (!v || !a) return;
            Craft& victim = *static_cast<Craft*>(v);
            Craft& attacker = *static_cast<Craft*>(a);
            if (s.hitAt) {
                // The AI tick after the hit.
                s.stageAfter = f ? f->m_siegeStage : -1;
                return;
            }
            if (victim.WhoShotMe == attacker.GetHandle()) {
                s.hitAt = frame;
                s.victimAt = victim.GetPosition();
                s.destination = f ? f->ultimateDestination : Vector3();
                s.stageAtHit = f ? f->m_siegeStage : -1;
                // The call orders the crafts nearby that fight nothing yet and
                // leaves those already at the attacker to it: when the hit
                // comes late, the mates beside the victim have turned on it.
                for (Craft* c : Craft::GetCraftList()) {
                    if (c == &victim || !ComputerFleetCraft(*c)) continue;
                    const CraftProcess* p = c->GetCraftProcess();
                    if ((c->GetNewOrder().what == CMD_ATTACK &&
                         c->GetNewOrder().who == attacker.GetHandle()) ||
                        (p && p->GetTargetHandle() == attacker.GetHandle()))
                        ++s.nearOrdered;
                }
                return;
            }
            // 150 units off the victim, facing it, its beams fired as its
            // process fires them while attacking.
            Matrix34 place;
            Matrix34LookDirection(place, victim.GetTransformPosition() + Vector3(150.0f, 0.0f, 0.0f),
                                  Vector3(-1.0f, 0.0f, 0.0f));
            attacker.SetTransform(place);
            attacker.fire_at_regular(&victim, 1);
        };
    };
    Strike first;
    watch(first);
    ASSERT_NO_FATAL_FAILURE(OpenSession("sol/kld_mp04_conquest.ias"));
    GameRun run;
    ASSERT_NO_FATAL_FAILURE(Play(kFrames, 0, run));
    CloseGame();
    ASSERT_GE(first.force, 0) << "no planet-capture fleet of the computer's at frame " << kPlace;
    EXPECT_EQ(first.kindAtPlace, "PlanetCapture");
    EXPECT_GT(first.members, 0u);
    ASSERT_GT(first.attacker, 0u);
    ASSERT_GT(first.hitAt, 0) << "no beam struck within " << kFrames << " frames";
    std::printf("first fleet: %d ships, hit at frame %d, %d crafts at the attacker\n", int(first.members),
                first.hitAt, first.nearOrdered);
    EXPECT_EQ(first.stageAtPlace, SiegeLayoutFleet::k_SIEGE_RALLY);
    EXPECT_GE(first.stageAtHit, SiegeLayoutFleet::k_SIEGE_RALLY);
    EXPECT_EQ(first.stageAfter, first.stageAtHit) << "the hit leaves the fleet in its stage";
    EXPECT_GT(first.nearOrdered, 0) << "the team's crafts nearby go at the attacker";
    EXPECT_EQ(first.destination.x, first.goalAt.x) << "a distress call leaves the fleet on its goal";
    EXPECT_EQ(first.destination.z, first.goalAt.z);

    // Again, saved after the hit.
    // After the attacker's last shot: the loaded game has no hand in it.
    const int saveAfter = first.hitAt + 2;
    Strike second;
    watch(second);
    GameRun again;
    ASSERT_NO_FATAL_FAILURE(OpenSession("sol/kld_mp04_conquest.ias"));
    ASSERT_NO_FATAL_FAILURE(Play(kFrames, saveAfter, again));
    CloseGame();
    m_perFrame = nullptr;
    EXPECT_EQ(second.hitAt, first.hitAt);
    EXPECT_EQ(second.stageAtPlace, SiegeLayoutFleet::k_SIEGE_RALLY);
    EXPECT_EQ(again.checksums, run.checksums);
    for (bool text : {true, false}) {
        SCOPED_TRACE(text ? "text save" : "binary save");
        GameRun loaded;
        ASSERT_NO_FATAL_FAILURE(Continue(SavePath(text), saveAfter + 1, kFrames, loaded));
        ExpectChecksumsGoOnFrom(loaded.checksums, run.checksums, saveAfter);
    }
}

}  // namespace
