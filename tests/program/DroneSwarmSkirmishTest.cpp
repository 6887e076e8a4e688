// The skarn drone swarm in the starter skirmish, headless: a computer's
// skarn cruiser put beside one of the player's concord cruisers launches
// its drones through the team's proposal; five drones leave its mounts,
// swarm the concord cruiser, which loses hull and shields at the drones'
// rate for their fifteen seconds, and fly home. The game runs alike twice,
// and a game saved while the swarm works goes on with its checksums.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "WeaponsSkirmishFixture.h"
#include "TwoPlaceCycle.h"
#include "net/AiCmdInfo.h"
#include "net/Replay.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/Scanner.h"
#include "object/ShieldSystem.h"
#include "object/SensorSystem.h"
#include "object/WeaponSystem.h"
#include "program/Program.h"
#include "program/SaveGame.h"
#include "tactical/AI.h"
#include "tactical/AITeam.h"
#include "weapons/Drones.h"
#include "weapons/SpecialSituation.h"
#include "weapons/SpecialObjectEffectKinds.h"
#include "weapons/WeaponsWiring.h"
#include "world/BeeColony.h"

namespace {

constexpr int32_t kCycleMs = 33;
constexpr int kPlaceAt = 5;
constexpr int kCycles = 1400;
// Saved this long after the launch, inside the swarm's 15 s.
constexpr int kSaveAfterLaunch = 120;

struct SwarmRun {
    std::vector<uint32_t> checksums;
    int launchedAt = 0, endedAt = 0, goneAt = 0, savedAt = 0;
    uint32_t victim = 0;
    int32_t drones = 0;
    // The first drone's states, each new one once.
    std::vector<int32_t> states;
    const BeeColony::Bee* followed = nullptr;
    bool followedGone = false;
    // The victim's hull and shield health at the launch and at the end.
    float hullAtLaunch = 0, shieldsAtLaunch = 0, hullAtEnd = 0, shieldsAtEnd = 0;
    float hullMax = 0;
};

class DroneSwarmSkirmish : public WeaponsSkirmishFixture {
protected:
    void SetUp() override {
        EnterWeaponsSkirmish("palisade_droneswarm_");
        if (HasFatalFailure()) return;
    }
    static std::vector<Craft*> Cruisers(int32_t team, const char* odf) { return CraftsOf(team, odf); }
    static void SetTeamRecord() {
        AI_Team* team = GetGlobalAI() ? GetGlobalAI()->GetTeam(2) : nullptr;
        ASSERT_NE(team, nullptr);
        team->MultipleFire = true;
    }
    // The player's first cruiser and the computer's first face each other
    // far from both bases, and the skarn is told to attack.
    static void PlaceBeside() {
        std::vector<Craft*> theirs = Cruisers(2, "skarn_cruiser.odf");
        std::vector<Craft*> mine = Cruisers(1, "concord_cruiser.odf");
        ASSERT_FALSE(theirs.empty());
        ASSERT_FALSE(mine.empty());
        // An open stretch between the two bases, away from the stations.
        const Vector3 open(5200.0f, 0.0f, 3300.0f);
        Matrix34 at;
        Matrix34LookDirection(at, open, Vector3(0, 0, 1));
        mine[0]->SetTransform(at);
        Matrix34LookDirection(at, open + Vector3(0.0f, 0.0f, 250.0f), Vector3(0, 0, -1));
        theirs[0]->SetTransform(at);
        theirs[0]->SetCommand(AiCmdInfo(CMD_ATTACK, mine[0], 0, false));
        ASSERT_NO_FATAL_FAILURE(SetTeamRecord());
    }
    static void Cycle(int cycle) { PlayTwoPlaceCycle(cycle, kCycleMs); }
    static float Health(GameObject* o, int32_t system) {
        ShipSystem* s = o ? o->GetSystem(system) : nullptr;
        return s ? s->m_health : 0.0f;
    }
    void Run(int first, int last, SwarmRun& run, bool save) {
        for (int cycle = first; cycle <= last; ++cycle) {
            if (cycle == kPlaceAt) {
                PlaceBeside();
                if (HasFatalFailure()) return;
            }
            Cycle(cycle);
            run.checksums.push_back(ComputeStateChecksum());
            if (!run.launchedAt) {
                for (Craft* c : Craft::GetCraftList())
                    if (FindTimedDamageEffect(c)) {
                        EXPECT_STREQ(c->GetOdfName(), "concord_cruiser.odf");
                        run.victim = c->GetHandle();
                        run.launchedAt = cycle;
                        run.drones = GetDroneColony().CountOf(int32_t(run.victim));
                        run.hullAtLaunch = Health(c, SYSTEM_HULL);
                        run.shieldsAtLaunch = Health(c, SYSTEM_SHIELDS);
                        run.hullMax = c->GetSystem(SYSTEM_HULL) ? c->GetSystem(SYSTEM_HULL)->m_maxHealth : 0;
                    }
            } else if (!run.endedAt) {
                GameObject* v = HandleToLiveGameObject(run.victim);
                if (!v || !FindTimedDamageEffect(v)) {
                    run.endedAt = cycle;
                    run.hullAtEnd = Health(v, SYSTEM_HULL);
                    run.shieldsAtEnd = Health(v, SYSTEM_SHIELDS);
                }
            } else if (!run.goneAt && GetDroneColony().CountOf(int32_t(run.victim)) == 0) {
                run.goneAt = cycle;
            }
            if (run.launchedAt) {
                // The first drone of the swarm, while it lasts.
                auto& bees = GetDroneColony().GetBees();
                auto it = bees.find(int32_t(run.victim));
                if (!run.followed && !run.followedGone && it != bees.end()) run.followed = it->second.get();
                const BeeColony::Bee* followed = nullptr;
                for (auto range = bees.equal_range(int32_t(run.victim)); range.first != range.second;
                     ++range.first)
                    if (range.first->second.get() == run.followed) followed = run.followed;
                if (run.followed && !followed) {
                    run.followed = nullptr;
                    run.followedGone = true;
                }
                if (followed && (run.states.empty() || run.states.back() != followed->state))
                    run.states.push_back(followed->state);
            }
            if (save && run.launchedAt && cycle == run.launchedAt + kSaveAfterLaunch) {
                run.savedAt = cycle;
                cfg_LoadSaveText = 1;
                ASSERT_EQ(SaveGame(SavePath(true).c_str(), "swarm", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
                cfg_LoadSaveText = 0;
                ASSERT_EQ(SaveGame(SavePath(false).c_str(), "swarm", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
            }
        }
    }
    std::string SavePath(bool text) const {
        return (m_dir / (text ? "swarm_text.sav" : "swarm.sav")).string();
    }
    void CloseGame() {
        g_Program.GameClose();
        ReleaseGameState();
    }
};

TEST_F(DroneSwarmSkirmish, AComputersSkarnCruiserSwarmsAConcordCruiserAndItsDronesComeHome) {
    ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
    OdfId id;
    id.SetName("skarn_drones");
    const auto* drones = dynamic_cast<const DronesClass*>(WeaponClass::GetWeaponClass(id));
    ASSERT_NE(drones, nullptr) << "skarn_drones.odf is not a drones weapon";
    EXPECT_EQ(drones->m_numDrones, 5);
    EXPECT_EQ(drones->m_duration, 15);
    SwarmRun whole;
    Run(1, kCycles, whole, true);
    ASSERT_FALSE(HasFatalFailure());
    CloseGame();
    ASSERT_GT(whole.launchedAt, 0) << "no swarm within " << kCycles << " cycles";
    EXPECT_EQ(whole.drones, 5);
    ASSERT_GT(whole.endedAt, 0);
    // The swarm's fifteen seconds, counted in cycles.
    EXPECT_NEAR(float(whole.endedAt - whole.launchedAt) * float(kCycleMs) / 1000.0f, 15.0f, 0.1f);
    ASSERT_GT(whole.goneAt, whole.endedAt) << "the drones never came home";
    // The drone's road: waiting, to its anchor, to the target, working and
    // back to the target a few times, home to the anchor, to its mount.
    ASSERT_GE(whole.states.size(), 6u);
    EXPECT_EQ(whole.states[0], BeeColony::WAITING);
    EXPECT_EQ(whole.states[1], BeeColony::TO_ANCHOR);
    EXPECT_EQ(whole.states[2], BeeColony::TO_TARGET);
    EXPECT_EQ(whole.states[3], BeeColony::WORKING);
    const auto home = std::find(whole.states.begin(), whole.states.end(), int32_t(BeeColony::RETURNING));
    ASSERT_NE(home, whole.states.end());
    EXPECT_GE(std::count(whole.states.begin(), home, int32_t(BeeColony::WORKING)), 3)
        << "the drones beamed the cruiser only briefly";
    EXPECT_EQ(std::vector<int32_t>(home, whole.states.end()),
              (std::vector<int32_t>{BeeColony::RETURNING, BeeColony::TO_HARDPOINT, BeeColony::DOCKED}));
    // The concord cruiser lost what its shields and hull carried.
    const float lost = whole.hullAtLaunch + whole.shieldsAtLaunch - whole.hullAtEnd - whole.shieldsAtEnd;
    EXPECT_GT(lost, 0.2f * whole.hullMax) << "hull " << whole.hullAtLaunch << " -> " << whole.hullAtEnd;
    ASSERT_GT(whole.savedAt, 0);

    // The same game again: the same checksums every cycle.
    ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
    SwarmRun again;
    Run(1, kCycles, again, false);
    CloseGame();
    EXPECT_EQ(again.launchedAt, whole.launchedAt);
    ASSERT_EQ(again.checksums, whole.checksums);

    // Saved mid-swarm: the loaded game goes on with the same checksums.
    for (bool text : {true, false}) {
        SCOPED_TRACE(text ? "text" : "binary");
        ASSERT_TRUE(g_Program.GameOpen(SavePath(text).c_str(), nullptr, Program::kLoadFlagsGame));
        GameObject* victim = HandleToLiveGameObject(whole.victim);
        ASSERT_NE(victim, nullptr);
        EXPECT_NE(FindTimedDamageEffect(victim), nullptr) << "the swarm's damage was not saved";
        ASSERT_NO_FATAL_FAILURE(SetTeamRecord());
        SwarmRun after;
        after.launchedAt = whole.launchedAt;
        after.victim = whole.victim;
        Run(whole.savedAt + 1, kCycles, after, false);
        ASSERT_FALSE(HasFatalFailure());
        ExpectChecksumsGoOnFrom(after.checksums, whole.checksums, whole.savedAt);
        CloseGame();
    }
}

// On the starter crafts: a drones weapon triggered without a target keeps
// its trigger and launches once it has one; the computer's weights of the
// drones by the rule's three cases.
TEST_F(DroneSwarmSkirmish, ATriggerWaitsForATargetAndTheWeightsFollowHullAndOdds) {
    ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
    if (AI* ai = GetGlobalAI()) ai->DisableTeamAI(2);
    std::vector<Craft*> theirs = Cruisers(2, "skarn_cruiser.odf");
    std::vector<Craft*> mine = Cruisers(1, "concord_cruiser.odf");
    ASSERT_TRUE(!theirs.empty() && !mine.empty());
    Craft& skarn = *theirs[0];
    Weapon* drones = nullptr;
    for (Weapon* w : skarn.GetWeaponSystem()->GetWeapons())
        if (dynamic_cast<Drones*>(w)) drones = w;
    ASSERT_NE(drones, nullptr);
    drones->SetTargetObject(nullptr);
    ASSERT_TRUE(drones->m_triggered);
    for (int cycle = 1; cycle <= 30; ++cycle) Cycle(cycle);
    EXPECT_TRUE(drones->m_triggered) << "the trigger waits for a target";
    EXPECT_FALSE(drones->m_on);
    drones->SetTargetObject(mine[0]);
    Cycle(31);
    EXPECT_FALSE(drones->m_triggered);
    EXPECT_NE(FindTimedDamageEffect(mine[0]), nullptr) << "launched once it had a target";
    EXPECT_EQ(GetDroneColony().CountOf(int32_t(mine[0]->GetHandle())), 5);

    // The weights: 0 for a hero, 1 while the own hull is below a quarter,
    // else the target's hull share times the odds against the side, at most 1.
    const auto& c = *static_cast<const DronesClass*>(drones->GetClass());
    GameObjectClass* heroClass = GameObjectClass::BuildRuntimeClassByName("concord_hero_escort.odf");
    ASSERT_NE(heroClass, nullptr);
    GameObject* hero = heroClass->BuildObject(mine[0]->GetMatrix(), 1, 0, nullptr, false, 0, 0.0f, 2, -1);
    ASSERT_NE(hero, nullptr);
    SpecialSituation s;
    s.craft = &skarn;
    s.friendlyAttackTotal = 100.0f;
    s.hostileAttackTotal = 50.0f;
    ShipSystem* targetHull = mine[1]->GetSystem(SYSTEM_HULL);
    ShipSystem* ownHull = skarn.GetSystem(SYSTEM_HULL);
    ASSERT_TRUE(targetHull && ownHull);
    targetHull->m_health = targetHull->m_maxHealth * 0.8f;
    struct Row {
        const char* name;
        GameObject* target;
        float ownHull, friendly, hostile, weight;
    };
    const Row rows[] = {
        {"no target", nullptr, 1.0f, 100.0f, 50.0f, 0.0f},
        {"a hero", hero, 1.0f, 100.0f, 50.0f, 0.0f},
        {"own hull below a quarter", mine[1], 0.2f, 100.0f, 50.0f, 1.0f},
        {"half the odds: 0.8 x 0.5", mine[1], 1.0f, 100.0f, 50.0f, 0.4f},
        {"twice the odds: capped at 1", mine[1], 1.0f, 50.0f, 100.0f, 1.0f},
        {"no side's power at all: the odds are 0", mine[1], 1.0f, 100.0f, 0.0f, 0.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ownHull->m_health = ownHull->m_maxHealth * r.ownHull;
        s.friendlyAttackTotal = r.friendly;
        s.hostileAttackTotal = r.hostile;
        EXPECT_NEAR(c.GetTargetWeight(s, r.target), r.weight, 1e-5f);
    }
    CloseGame();
}

}  // namespace
