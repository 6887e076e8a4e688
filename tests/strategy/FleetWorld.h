// A small headless world for the AI fleets: an 8000-unit playable box,
// crafts with their craft processes from a data tree of the test's own, the
// AI and the formation manager, driven by the game clock. A test adds its
// own class files through ExtraFiles.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "mission/AiMission.h"
#include "net/AiCmdInfo.h"
#include "object/Craft.h"
#include "object/GameFeature.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/GameObjectServices.h"
#include "object/GameObjectWiring.h"
#include "object/ShipSystem.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/GameClock.h"
#include "services/OdfId.h"
#include "services/SRandom.h"
#include "strategy/AIFleet.h"
#include "strategy/StrategicTeam.h"
#include "strategy/StrategyWiring.h"
#include "support/TempDataTree.h"
#include "tactical/AI.h"
#include "tactical/FormationManager.h"

namespace fleetworld {

constexpr float kBox = 8000.0f;
constexpr int32_t kTeam = 2;
constexpr int32_t kEnemy = 1;

// The text ends in a newline, so SetUp can append one more line, such as shipClass or is_starbase,
// to make each variant.
inline const char* const kShip =
    "classLabel = \"craft\"\naiName = \"CraftProcess\"\nhasEngines = 1\nenginesLevel = 900\nhasHull = 1\n";

// Fixture that builds a whole strategy world before each test and takes it down after. SetUp goes
// from the data tree to teams, terrain, clock, hooks, formation manager and mission, each resting
// on what came before. Tests then spawn craft with Ship, set up situations with Place, Stop and
// Hit, and let time pass with Run. TearDown must undo the global state, because the services, the
// terrain and the random generator outlive the fixture.
class FleetWorld : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure inside Open only returns from Open; the macro makes SetUp stop as well.
        ASSERT_NO_FATAL_FAILURE(tree.Open("palisade_fleets"));
        tree.Write("odf/ships/cruiser.odf", std::string(kShip) + "shipClass = \"cruiser\"\n");
        tree.Write("odf/ships/gun.odf", std::string(kShip) + "shipClass = \"artillery\"\n");
        tree.Write("odf/ships/base.odf", std::string(kShip) + "is_starbase = 1\n");
        ExtraFiles();
        tree.Mount();
        ItemCacheRebuild();
        // The fixed seed 11 makes the draws repeat from run to run.
        g_syncRandom = new SRandom(11, true);
        GameFeaturesGameOpenPreLoad();
        GameFeaturesGameOpenPostLoad();
        CreateTeams();
        // Team 0 is skipped, so its active flag and relations stay as CreateTeams left them.
        for (int32_t a = 1; a < kTeamTableSize; ++a) {
            GetTeam(a)->isActive = true;
            for (int32_t b = 1; b < kTeamTableSize; ++b)
                GetTeam(a)->SetRelation(b, a == b ? Team::ALLY : Team::ENEMY);
        }
        Terramap& map = GetTerramap();
        // The terrain is a global, so a copy is kept here and put back by TearDown.
        savedMap = map;
        map.Set(-20000, -20000, -20000, 20000, 20000, 20000);
        map.playMinX = map.playMinZ = 0.0f;
        map.playMaxX = map.playMaxZ = kBox;
        map.playMinY = -1000.0f;
        map.playMaxY = 1000.0f;
        GameClockReset(100.0f);
        InstallGameObjectHooks();
        InstallTerramapHooks();
        InstallTeamHooks();
        InstallStrategyHooks();
        InstallFormationHooks();
        CreateFormationManager();
        MissionGameOpen();
        FindMissionClass("empty");
        // Fleets and their counters start afresh, so fleet numbering does not depend on the tests
        // that ran earlier.
        ShutDownAIFleetSystem();
        ResetAIFleetCounters();
    }
    void TearDown() override {
        ShutDownAIFleetSystem();
        // The objects before the mission: its shutdown frees every path left.
        GameObject::DeleteAllObjects();
        MissionShutdown();
        DestroyGlobalAI();
        DeleteFormationManager();
        GameFeaturesGameClosePre();
        GameObjectClass::ReleaseAllModels();
        GameFeaturesGameClose();
        GameObjectClass::DeleteAllClassRecords();
        DestroyTeams();
        ItemCacheClear();
        delete g_syncRandom;
        g_syncRandom = nullptr;
        // Assigning default-built services drops the hooks that SetUp installed.
        GetStrategicAIServices() = StrategicAIServices();
        GetGameObjectServices() = GameObjectServices();
        GetTerramap() = savedMap;
        tree.Close();
    }

    // More class files, written before the tree is mounted.
    virtual void ExtraFiles() {}

public:
    Craft* Ship(const Vector3& at, int32_t team = kTeam, const char* file = "cruiser.odf") {
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(file);
        // ASSERT cannot be used in a function that returns a value, hence EXPECT followed by a
        // return of nullptr.
        EXPECT_NE(c, nullptr);
        if (!c) return nullptr;
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, at);
        GameObject* o = c->BuildObject(t, team, 0, nullptr, false, 0, 0.0f, 2, -1);
        EXPECT_TRUE(o && o->IsCraft());
        AiMission::GetCurrent()->AddProcessFor(o, 0);
        Craft* craft = static_cast<Craft*>(o);
        // The hull is set to 100 whatever the class file gives, so tests start from a known
        // health.
        craft->GetSystem(SYSTEM_HULL)->m_health = 100.0f;
        return craft;
    }
    static void Place(GameObject* c, const Vector3& at) {
        Matrix34 t = c->GetMatrix();
        t.SetRow(3, at);
        c->SetTransform(t);
    }
    // The clock and the fleets by steps of dt up to the seconds.
    static void Run(AIFleet& f, float seconds, float dt = 0.5f) {
        // The tolerance absorbs rounding in the summed t: with 1 second and 0.5 steps the loop
        // runs at 0 and 0.5, and a sum that falls a hair short of the end adds no extra step.
        for (float t = 0.0f; t < seconds - 1e-4f; t += dt) {
            // The clock moves first, so the fleet's update already sees the new time.
            GameClockAdvance(dt);
            f.Update(dt);
        }
    }
    static void Stop(Craft* c) {
        c->SetCommand(AiCmdInfo(CMD_STOP));
        c->AcceptNewOrder();
    }
    // A hit on the victim by the attacker now.
    static void Hit(Craft* victim, const Craft* attacker) {
        // Only the record of the hit is written, the attacker's handle and the time; the hull is
        // left alone.
        victim->WhoShotMe = attacker->GetHandle();
        victim->WhenLastHit = GameClockGetTime();
    }

    TempDataTree tree;
    Terramap savedMap;
    const Vector3 D{4000.0f, 0.0f, 4000.0f};
};

}  // namespace fleetworld

using fleetworld::FleetWorld;
using fleetworld::kBox;
using fleetworld::kEnemy;
using fleetworld::kShip;
using fleetworld::kTeam;
