// The planet-conquest strategies on the goals' synthetic world: the scores
// read the counts of the team's real map pass over enemy crafts that orbit,
// fight or idle; the choice is strict in list order; the chosen kind
// switches the team's profile to its file.
#include <gtest/gtest.h>

#include <string>

#include "net/AiCmdInfo.h"
#include "net/TransportLocal.h"
#include "strategy/GoalsWorld.h"
#include "support/TwoSidedSetup.h"
#include "strategy/StrategySystem.h"

namespace {

class StrategiesWorld : public GoalsWorld {
protected:
    void SetUp() override {
        GoalsWorld::SetUp();
        if (HasFatalFailure()) return;
        planets = 0;
        GetTeamServices().planetsOwned = [](int32_t team) { return team == 1 ? planets : 0; };
    }
    void MoreData() override {
        for (const char* file : {SwarmStrategy::kFile, PlanetGrabStrategy::kFile, DefensiveStrategy::kFile})
            tree.Write(std::string("AIPs/") + file, "int defend_priority = 41;\n");
    }
    void TearDown() override {
        GetTeamServices() = TeamServices();
        GoalsWorld::TearDown();
    }

    // Team 1's crafts as team 2's map counts them after its object pass.
    void Enemies(int32_t count, int32_t orbiting, int32_t fighting) {
        for (int32_t i = 0; i < count; ++i) {
            Craft* c = Make(fighter, 1, Vector3(300.0f + 200.0f * float(i), 0.0f, 4000.0f));
            if (i < fighting) {
                c->WhenIShot = GameClockGetTime();
            } else if (i < fighting + orbiting) {
                c->SetCommand(AiCmdInfo(CMD_ORBIT, Vector3(1000.0f, 0.0f, 1000.0f), 0, false));
                c->AcceptNewOrder();
            }
        }
        Map().UpdateObjectPass();
        ASSERT_EQ(Map().GetHostileUnitCount(), count);
        ASSERT_EQ(Map().GetOrbitingHostileCount(), orbiting);
        ASSERT_EQ(Map().GetFightingHostileCount(), fighting);
    }

    static inline int32_t planets = 0;
};

TEST_F(StrategiesWorld, EachStrategyScoresTheMapsCountsAndTheBestStrictlyHigherScoreIsChosen) {
    const struct {
        const char* rule;
        int32_t hostile, orbiting, fighting;
        float countdown;
        int32_t enemyPlanets;
        int32_t swarm, grab, chosen;
    } rows[] = {
        {"10 of 10 orbiting", 10, 10, 0, 500.0f, 0, 0, 75, STRATEGY_PLANET_GRAB},
        {"4 of 10 orbiting", 10, 4, 0, 500.0f, 0, 0, 50, STRATEGY_PLANET_GRAB},
        {"none orbiting, the countdown below 300", 10, 0, 0, 299.5f, 0, 0, 50, STRATEGY_PLANET_GRAB},
        {"none orbiting, a long countdown, an enemy planet: grab before defensive", 10, 0, 0, 300.0f, 1, 0,
         25, STRATEGY_PLANET_GRAB},
        {"3 of 10 fighting", 10, 0, 3, 500.0f, 0, 30, 0, STRATEGY_SWARM},
        {"all fighting", 10, 0, 10, 500.0f, 0, 100, 0, STRATEGY_SWARM},
        {"swarm 0, grab 0", 10, 0, 0, 500.0f, 0, 0, 0, STRATEGY_DEFENSIVE},
        {"no hostiles", 0, 0, 0, 100.0f, 1, 0, 0, STRATEGY_DEFENSIVE},
        {"swarm 25, grab 0, defensive 25: the earlier", 4, 0, 1, 500.0f, 0, 25, 0, STRATEGY_SWARM},
        {"half orbiting is not more than half", 4, 2, 1, 500.0f, 0, 25, 50, STRATEGY_PLANET_GRAB},
    };
    StrategySystem system;
    ASSERT_EQ(system.Strategies().size(), 3u);
    EXPECT_EQ(system.Strategies()[0]->kind, STRATEGY_SWARM);
    EXPECT_EQ(system.Strategies()[1]->kind, STRATEGY_PLANET_GRAB);
    EXPECT_EQ(system.Strategies()[2]->kind, STRATEGY_DEFENSIVE);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.rule);
        GameObject::DeleteAllObjects();
        ASSERT_NO_FATAL_FAILURE(Enemies(r.hostile, r.orbiting, r.fighting));
        GetTeam(1)->conquestTimeLeft = r.countdown;
        planets = r.enemyPlanets;
        EXPECT_EQ(system.Strategies()[0]->Evaluate(1, Map()), r.swarm);
        EXPECT_EQ(system.Strategies()[1]->Evaluate(1, Map()), r.grab);
        EXPECT_EQ(system.Strategies()[2]->Evaluate(1, Map()), 25);
        EXPECT_EQ(system.ChooseStrategy(1, Map()), r.chosen);
    }
}

TEST_F(StrategiesWorld, TheChosenKindSwitchesTheTeamToItsProfileFileAndOtherCodesDoNothing) {
    AI_Team& team = *GetGlobalAI()->GetTeam(kTeam);
    StrategySystem& system = *Strategic().strategies;
    const std::string before = Strategic().profile->GetName();
    system.ApplyStrategy(team, 0);
    system.ApplyStrategy(team, 4);
    EXPECT_EQ(Strategic().profile->GetName(), before);
    const struct {
        int32_t kind;
        const char* file;
    } rows[] = {{STRATEGY_DEFENSIVE, DefensiveStrategy::kFile},
                {STRATEGY_PLANET_GRAB, PlanetGrabStrategy::kFile},
                {STRATEGY_SWARM, SwarmStrategy::kFile}};
    for (const auto& r : rows) {
        system.ApplyStrategy(team, r.kind);
        EXPECT_EQ(Strategic().profile->GetName(), r.file);
        EXPECT_TRUE(team.Enabled);
        EXPECT_EQ(Profile().defend_priority, 41) << "the file's value";
    }
    // The choice made again changes nothing: a team switched off as a
    // script switches it stays off; another strategy's file enables it.
    team.Enabled = false;
    system.ApplyStrategy(team, STRATEGY_SWARM);
    EXPECT_FALSE(team.Enabled);
    system.ApplyStrategy(team, STRATEGY_DEFENSIVE);
    EXPECT_TRUE(team.Enabled);
    // The team's own system, made with the record, applies through the AI
    // manager's entry.
    GetStrategicAIServices().chooseProfile(kTeam, STRATEGY_DEFENSIVE);
    EXPECT_EQ(Strategic().profile->GetName(), DefensiveStrategy::kFile);
}

// The AI manager's conquest choice for the computer (team 2) against its
// strongest opponent, the player (team 1): the countdowns first, then the
// own and hostile object counts of the two maps, the planets and the kind
// the strategies choose on team 2's map.
TEST_F(StrategiesWorld, TheConquestChoiceAdjustsTheKindTheStrategiesChooseOnTheComputersMap) {
    TransportLocal transport;
    GameSetup& setup = CreateTwoSidedSetup(transport);
    setup.SetNeutralTradersActive(false);
    setup.SetGameType(GAMETYPE_PLANETCONQUER);
    Transport::SetSessionTransport(&transport);
    static int32_t ownedBy[3];
    GetStrategicAIServices().planetsOwned = [](int32_t team) {
        return team >= 1 && team <= 2 ? ownedBy[team] : 0;
    };
    const struct {
        const char* rule;
        float playerLeft, computerLeft;
        bool playerHoldsComputerAsAlly;
        int32_t thirdTeamShips, orbiting, fighting, P, Q;
        const char* file;
    } rows[] = {
        {"the player's countdown below 180", 170, 1000, false, 0, 0, 0, 0, 0, PlanetGrabStrategy::kFile},
        {"the computer's below 240", 500, 200, false, 0, 0, 0, 0, 0, DefensiveStrategy::kFile},
        {"S > O + 1", 500, 500, true, 0, 0, 0, 0, 0, SwarmStrategy::kFile},
        {"t 1, S = O, P = Q", 500, 500, false, 0, 4, 0, 0, 0, PlanetGrabStrategy::kFile},
        {"t 1, S = O, P > Q", 500, 500, false, 0, 4, 0, 1, 0, SwarmStrategy::kFile},
        {"t 1, S < O", 500, 500, false, 2, 6, 0, 0, 0, SwarmStrategy::kFile},
        {"t 2, S = O, P > Q", 500, 500, false, 0, 0, 4, 1, 0, DefensiveStrategy::kFile},
        {"t 2, S = O, P = Q", 500, 500, false, 0, 0, 4, 0, 0, PlanetGrabStrategy::kFile},
        {"t 3, P > Q, S = O", 500, 500, false, 0, 0, 0, 1, 0, DefensiveStrategy::kFile},
        {"t 3, P > Q, S = O + 1", 500, 500, true, 2, 0, 0, 1, 0, SwarmStrategy::kFile},
        {"t 3, P = Q", 500, 500, false, 0, 0, 0, 0, 0, PlanetGrabStrategy::kFile},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.rule);
        DestroyGlobalAI();
        GameObject::DeleteAllObjects();
        // Three ships of the computer, four of the player, the third team's.
        for (int32_t i = 0; i < 3; ++i)
            Make(fighter, kTeam, Vector3(500.0f + 300.0f * float(i), 0.0f, 500.0f));
        for (int32_t i = 0; i < 4; ++i) {
            Craft* c = Make(fighter, 1, Vector3(500.0f + 300.0f * float(i), 0.0f, 6000.0f));
            if (i < r.fighting) {
                c->WhenIShot = GameClockGetTime();
            } else if (i < r.fighting + r.orbiting) {
                c->SetCommand(AiCmdInfo(CMD_ORBIT, Vector3(1000.0f, 0.0f, 1000.0f), 0, false));
                c->AcceptNewOrder();
            }
        }
        for (int32_t i = 0; i < r.thirdTeamShips; ++i)
            Make(fighter, 3, Vector3(6000.0f, 0.0f, 500.0f + 300.0f * float(i)));
        GetTeam(1)->SetRelation(kTeam, r.playerHoldsComputerAsAlly ? Team::ALLY : Team::ENEMY);
        GetTeam(1)->conquestTimeLeft = r.playerLeft;
        GetTeam(kTeam)->conquestTimeLeft = r.computerLeft;
        GetTeam(kTeam)->isComputer = true;
        ownedBy[kTeam] = r.P;
        ownedBy[1] = r.Q;
        CreateGlobalAI();
        // Both maps from this world (the team table lists no crafts here,
        // so the AI's tick leaves them).
        for (int32_t t : {1, int32_t(kTeam)}) {
            StrategicMap::Of(t)->Prepare();
            StrategicMap::Of(t)->Update();
        }
        // The ready test the program leaves unset: the maps updated this tick.
        GetStrategicAIServices().isReady = [](const AI_Team& t) {
            const StrategicMap* m = StrategicMap::Of(t.TeamID);
            return m && m->IsUpdated();
        };
        GetGlobalAI()->Update(0.1f);
        EXPECT_EQ(Strategic().profile->GetName(), r.file);
    }
    GetStrategicAIServices().isReady = nullptr;
    Transport::SetSessionTransport(nullptr);
}

}  // namespace
