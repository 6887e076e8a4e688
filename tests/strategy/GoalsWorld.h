// The goals' small synthetic world: an 8000-unit playable box, crafts of a
// data tree of the test's own (a fighter, a support tender, a starbase),
// the AI with its nine team records and a fixed profile for team 2; a
// painter of the strategic map's cells at a point.
#pragma once

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameFeature.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/GameObjectServices.h"
#include "object/GameObjectWiring.h"
#include "object/ShipSystem.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/GameClock.h"
#include "services/SRandom.h"
#include "services/WorldSave.h"
#include "strategy/AIP.h"
#include "strategy/Agent.h"
#include "strategy/Goal.h"
#include "strategy/GoalKinds.h"
#include "strategy/Scheduler.h"
#include "strategy/Squad.h"
#include "strategy/StrategicMap.h"
#include "strategy/StrategicTeam.h"
#include "strategy/StrategyWiring.h"
#include "support/LogCapture.h"
#include "support/SavedText.h"
#include "support/TempDataTree.h"
#include "tactical/AI.h"
#include "tactical/AITeam.h"

// Builds a small strategic world around each test, so that goals and schedulers can be checked
// against known numbers. SetUp writes data files to a temporary tree and mounts it, then brings up
// the game features, teams, map bounds, hooks and global AI, and last the craft classes. A test
// then places crafts, paints the grids of team 2 and wraps the results in goals and agents. Much
// of this state is global, so TearDown must release it before the next test.
inline constexpr float kBox = 8000.0f;

// With relaxation_cycles at 0 the relaxation coefficient next to it should have no passes to act
// in, which keeps painted threat values plain.
inline const char* kConfig =
    "int threat_map_resolution = 250;\n"
    "double relaxation_coefficient = 0.5;\n"
    "int relaxation_cycles = 0;\n"
    "int empire_map_resolution = 500;\n"
    "int death_map_resolution = 500;\n"
    "int exploration_map_resolution = 500;\n"
    "int goal_map_resolution = 1000;\n";

// The fixed profile the tables are written against.
inline const char* kProfile =
    "int distance_from_enemy_priority_modifier = -3;\n"
    "int distance_from_home_priority_modifier = 2;\n"
    "int avoid_danger_priority_modifier = 4;\n"
    "int attack_enemy_base_priority = 50;\n"
    "int resource_priority = 7;\n"
    "int intrinsic_value_bonus = 5;\n"
    "int attack_troops_priority = 3;\n"
    "double threatModifier = 0.5;\n"
    "int defend_priority = 40;\n"
    "int escort_priority = 60;\n"
    "int exploration_priority = 90;\n"
    "int explorationFailurePenalty = 11;\n"
    "int planet_capture_priority = 80;\n"
    "int perimeter_priority = 1000;\n"
    "double min_matching_force_ratio = 0.5;\n"
    "double max_matching_force_ratio = 2;\n"
    "double distance_from_goal_match_modifier = 0.5;\n"
    "int min_attack_force = 2;\n"
    "int max_attack_force = 6;\n"
    "int min_defense_force = 1;\n"
    "int max_defense_force = 4;\n"
    "int min_escort_force = 1;\n"
    "int max_escort_force = 3;\n"
    "int min_exploration_force = 1;\n"
    "int max_exploration_force = 2;\n";

// Every lookup at one point, painted into the team's grids.
struct Cells {
    // Paint gives the meaning of the short names: De and Dh go to the enemy and own base distance
    // grids, Bown and Ben to the base counts, Ex to the exploration counts.
    int32_t De = 4, Dh = 1, Bown = 2, Ben = 3, Ex = 2, frontierDistance = 1;
    float Th = 20.0f, Rs = 1.0f;
    double Hv = 10.0, Hp = 6.0, Dt = 2.5;
};

class GoalsWorld : public ::testing::Test {
protected:
    static constexpr int32_t kTeam = 2;

    // A failed ASSERT returns only from this function, so a derived SetUp that calls it must test
    // HasFatalFailure() before going on.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(tree.Open("palisade_goals"));
        tree.Write("odf/ships/fighter.odf",
                   "classLabel = \"craft\"\nhasEngines = 1\nhasHull = 1\nintrinsicValue = 2.0\n");
        tree.Write("odf/ships/tender.odf",
                   "classLabel = \"craft\"\nhasEngines = 1\nhasHull = 1\nshipClass = \"support\"\n");
        // The base has a hull but sets no hasEngines, unlike the two ships.
        tree.Write("odf/ships/base.odf", "classLabel = \"craft\"\nhasHull = 1\nis_starbase = 1\n");
        tree.Write("AIPs/palisade_default.aip", kProfile);
        tree.Write("strategic_AI_config.txt", kConfig);
        // A derived fixture adds its files here because Mount comes next.
        MoreData();
        tree.Mount();
        ItemCacheRebuild();
        g_syncRandom = new SRandom(11, true);
        GameFeaturesGameOpenPreLoad();
        GameFeaturesGameOpenPostLoad();
        CreateTeams();
        // Starts at 1, so team 0 is neither activated nor given relations here. Both directions of
        // a pair are set in turn: team 1 holds team 2 as an enemy and team 2 holds team 1 so,
        // while each is its own ally.
        for (int32_t a = 1; a < kTeamTableSize; ++a) {
            GetTeam(a)->isActive = true;
            for (int32_t b = 1; b < kTeamTableSize; ++b)
                GetTeam(a)->SetRelation(b, a == b ? Team::ALLY : Team::ENEMY);
        }
        Terramap& map = GetTerramap();
        // The reference names the global map, which the lines below change in place, so the copy
        // has to be taken first.
        savedMap = map;
        // The whole map reaches 20000 units each way from the origin; the playable part is the
        // smaller box from 0 to 8000 in x and z.
        map.Set(-20000, -20000, -20000, 20000, 20000, 20000);
        map.playMinX = map.playMinZ = 0.0f;
        map.playMaxX = map.playMaxZ = kBox;
        map.playMinY = -1000.0f;
        map.playMaxY = 1000.0f;
        GameClockReset(100.0f);
        InstallTerramapHooks();
        InstallStrategyHooks();
        CreateGlobalAI();
        // The cast is unchecked and relies on each file's classLabel being "craft". A null result
        // stays null through it, so the asserts below still catch a class that failed to build.
        fighter = static_cast<CraftClass*>(GameObjectClass::BuildRuntimeClassByName("fighter.odf"));
        tender = static_cast<CraftClass*>(GameObjectClass::BuildRuntimeClassByName("tender.odf"));
        base = static_cast<CraftClass*>(GameObjectClass::BuildRuntimeClassByName("base.odf"));
        ASSERT_NE(fighter, nullptr);
        ASSERT_NE(tender, nullptr);
        ASSERT_NE(base, nullptr);
    }
    // A fixture's own files, written before the tree is mounted.
    virtual void MoreData() {}
    // Runs roughly backwards through SetUp: the AI goes before the objects, the objects before
    // their class records, and the teams after both.
    void TearDown() override {
        DestroyGlobalAI();
        GameFeaturesGameClosePre();
        GameObject::DeleteAllObjects();
        GameObjectClass::ReleaseAllModels();
        GameFeaturesGameClose();
        GameObjectClass::DeleteAllClassRecords();
        DestroyTeams();
        ItemCacheClear();
        delete g_syncRandom;
        g_syncRandom = nullptr;
        // Assigning default-constructed services drops whatever was installed for this test, so no
        // hook outlives it.
        GetStrategicAIServices() = StrategicAIServices();
        GetGameObjectServices() = GameObjectServices();
        GetTerramap() = savedMap;
        tree.Close();
    }

    // Uses EXPECT because ASSERT needs a function returning void. The hull system is dereferenced,
    // so the class must have hasHull = 1, as all three here do. The craft belongs to the game's
    // objects and goes with DeleteAllObjects; callers must not delete it.
    Craft* Make(CraftClass* c, int32_t team, const Vector3& at, float hull = 100.0f) {
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, at);
        GameObject* o = c->BuildObject(t, team, 0, nullptr, false, 0, 0.0f, 2, -1);
        EXPECT_TRUE(o && o->IsCraft());
        Craft* craft = static_cast<Craft*>(o);
        craft->GetSystem(SYSTEM_HULL)->m_health = hull;
        return craft;
    }
    // Valid only between CreateGlobalAI and DestroyGlobalAI, like the accessors below.
    static StrategicMap& Map() { return *StrategicMap::Of(kTeam); }
    static StrategicTeam& Strategic() { return *StrategicOf(*GetGlobalAI()->GetTeam(kTeam)); }
    // A mutable reference to the live profile: a test changes a priority or limit here, before the
    // step that reads it.
    static AIPFlatData& Profile() { return Strategic().profile->v; }
    static Scheduler& TeamScheduler() { return Strategic().scheduler; }

    // Every grid of the team's map and the shared ones zeroed, then the
    // cells of one point painted.
    static void Paint(const Vector3& p, const Cells& c) {
        // Each call wipes what an earlier one painted. For values at several points, paint once
        // and then write the other cells directly. The Shared grids are static, so their contents
        // are not confined to this team.
        StrategicMap& m = Map();
        m.Threat().Zero();
        m.HostileValue().Zero();
        m.HostilePresence().Zero();
        m.Death().Zero();
        m.ExplorationCounts().Zero();
        StrategicMap::SharedOwnBases().Zero();
        StrategicMap::SharedEnemyBases().Zero();
        StrategicMap::SharedResources().Zero();
        StrategicMap::SharedOwnBaseDistance().Zero();
        StrategicMap::SharedEnemyBaseDistance().Zero();
        StrategicMap::SharedExploredDistance().Zero();
        *m.Threat().Clamped(p) = c.Th;
        *m.HostileValue().Clamped(p) = c.Hv;
        *m.HostilePresence().Clamped(p) = c.Hp;
        *m.Death().Clamped(p) = c.Dt;
        *m.ExplorationCounts().Clamped(p) = c.Ex;
        *StrategicMap::SharedOwnBases().Clamped(p) = c.Bown;
        *StrategicMap::SharedEnemyBases().Clamped(p) = c.Ben;
        *StrategicMap::SharedResources().Clamped(p) = c.Rs;
        *StrategicMap::SharedOwnBaseDistance().Clamped(p) = c.Dh;
        *StrategicMap::SharedEnemyBaseDistance().Clamped(p) = c.De;
        *StrategicMap::SharedExploredDistance().Clamped(p) = c.frontierDistance;
    }

    // A goal of the kind at the point for the team; its target, when
    // given, a detected craft there.
    std::unique_ptr<VXGoal> MakeGoalAt(int32_t kind, const Vector3& p, uint32_t target = 0) {
        // The caller owns the goal and must release it before handing it to an owner. A target of
        // 0 means none. Nothing here marks the target as seen: the caller sets that bit on the
        // craft, 1u << 2 = 4 for team 2.
        std::unique_ptr<VXGoal> g(MakeGoal(kind));
        g->team = kTeam;
        g->position = p;
        g->target = target;
        return g;
    }

    // The agent refers to its craft by handle and takes the craft's team, not kTeam. It joins no
    // squad here.
    std::unique_ptr<VXAgent> AgentFor(const Craft& c) {
        auto a = std::make_unique<VXAgent>();
        a->team = int16_t(c.GetTeam());
        a->SetUnit(c.GetHandle());
        return a;
    }

    TempDataTree tree;
    // Holds the global map's state from before SetUp changed it.
    Terramap savedMap;
    // These three are valid only within one test, as TearDown deletes the class records.
    CraftClass* fighter = nullptr;
    CraftClass* tender = nullptr;
    CraftClass* base = nullptr;
    const Vector3 P{1250.0f, 0.0f, 1250.0f};
};
