// The scripting table on the starter skirmish, headless: the team switches
// and command points, the built-in variables the game keeps up to date, and
// the object queries in one table of cases on the starter fleets. Every
// call goes through the table a module is handed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "StillComputer.h"
#include "StarterGameFixture.h"
#include "mission/ScriptApi.h"
#include "mission/ScriptInterfaceImp.h"
#include "mission/ScriptTable.h"
#include "net/AiCmdInfo.h"
#include "net/AiPath.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/HotVariables.h"
#include "object/ResourceInterface.h"
#include "object/RuleObjects.h"
#include "object/ShieldSystem.h"
#include "object/ShipSystem.h"
#include "program/SaveGame.h"
#include "rules/GameStats.h"
#include "rules/Race.h"
#include "services/CampaignState.h"
#include "tactical/AI.h"

namespace {

const PalScriptTable& T() { return GetScriptTable(); }

class ScriptInterfaceSkirmish : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_scriptiface_");
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
        ASSERT_NE(GetGlobalAI(), nullptr);
    }
    void TearDown() override {
        for (AiPath* p : m_paths) delete p;
        if (!m_entered) return;
        LeaveSkirmish();
    }
    // Runs game cycles until the AI manager has ticked n more times.
    static void RunAITicks(int n) {
        const AI* ai = GetGlobalAI();
        const int32_t start = ai->GetStatisticsCounter();
        for (int cycle = 0; cycle < 40 * n && ai->GetStatisticsCounter() - start < n; ++cycle)
            g_Program.GameCycle(33);
        ASSERT_GE(ai->GetStatisticsCounter() - start, n);
    }
    AiPath* Path(const char* name, std::initializer_list<Vector3> points) {
        AiPath* p = new AiPath(name);
        for (const Vector3& v : points) p->AppendPoint(v);
        m_paths.push_back(p);
        return p;
    }
    // Its position (its model sphere's centre) at the point.
    static void Place(GameObject& o, const Vector3& at) {
        Matrix34 t = o.GetMatrix();
        t.SetRow(3, at);
        o.SetTransform(t);
        t.SetRow(3, at - (o.GetPosition() - o.GetTransformPosition()));
        o.SetTransform(t);
        ASSERT_NEAR(float((o.GetPosition() - at).Length()), 0.0f, 0.01f);
    }
    std::vector<AiPath*> m_paths;
};

TEST_F(ScriptInterfaceSkirmish, CommandPointsAndTheAISwitchesActOnTheTeamsRecords) {
    // A team without a campaign state has no points; the reserve is 0 for all.
    ASSERT_EQ(Transport::GetWorldTransport()->GetTeamCampaignState(5), nullptr);
    EXPECT_EQ(T().GetCommandPoints(5), 0.0f);
    for (int32_t team = 0; team <= 8; ++team) EXPECT_EQ(T().GetTeamReserveValue(team), 0.0f) << team;

    CampaignState* mine = Transport::GetWorldTransport()->GetTeamCampaignState(1);
    ASSERT_NE(mine, nullptr);
    mine->SetDevFleet(false);
    mine->SetCommandPoints(100.0f);
    GameStats* stats = GetGameStats();
    ASSERT_NE(stats, nullptr);
    ASSERT_GE(stats->recordCount, 2);
    std::vector<float> given;
    for (int32_t r = 0; r < stats->recordCount; ++r) given.push_back(stats->GetRecord(r)->givenPoints);
    T().AddCommandPoints(1, 50.0f);
    EXPECT_EQ(T().GetCommandPoints(1), 150.0f);
    EXPECT_EQ(stats->GetRecord(0)->givenPoints, given[0] + 50.0f) << "kind 4 for player 0";
    // Team 0 has no record: nothing is recorded anywhere.
    T().AddCommandPoints(0, 50.0f);
    for (int32_t r = 0; r < stats->recordCount; ++r)
        EXPECT_EQ(stats->GetRecord(r)->givenPoints, given[size_t(r)] + (r == 0 ? 50.0f : 0.0f)) << r;
    EXPECT_EQ(T().GetCommandPointsInUse(1), GetTeam(1)->commandPointsInUse);

    // The computer's team: controlled and active; the switches answer 1 only
    // when they change something.
    AI* ai = GetGlobalAI();
    EXPECT_EQ(T().IsTeamAIControlled(2), 1);
    EXPECT_EQ(T().IsTeamAIActive(2), 1);
    EXPECT_EQ(T().EnableTeamAI(2), 0);
    EXPECT_EQ(T().DisableTeamAI(2), 1);
    EXPECT_EQ(T().DisableTeamAI(2), 0);
    EXPECT_EQ(T().IsTeamAIActive(2), 0);
    EXPECT_EQ(T().EnableTeamAI(2), 1);
    int32_t team = 2, off = 0;
    T().SetTeamAIControlled(&team, &off);
    EXPECT_FALSE(ai->IsTeamAIControlled(2));
    EXPECT_EQ(T().EnableTeamAI(2), 0) << "not controlled: nothing to enable";
    int32_t on = 1;
    T().SetTeamAIControlled(&team, &on);
    T().DisableAllTeamAI();
    EXPECT_FALSE(ai->IsTeamAIActive(2));
    T().EnableAllTeamAI();
    EXPECT_TRUE(ai->IsTeamAIActive(2));
    T().SetTeamUseWormholes(2, 0);
    EXPECT_FALSE(ai->GetTeam(2)->UseWormholes);
    T().SetTeamUseWormholes(2, 1);
    EXPECT_TRUE(ai->GetTeam(2)->UseWormholes);

    // Out of range: the missing value and nothing changed.
    EXPECT_EQ(T().IsTeamAIControlled(9), 0);
    EXPECT_EQ(T().IsTeamEnemyOf(1, 9), 0);
    EXPECT_EQ(T().GetAllyShipAttacks(-1, 2), 0);
    T().AddCommandPoints(9, 50.0f);
    EXPECT_EQ(T().GetCommandPoints(1), 150.0f);

    // The next AI tick after the reset starts the strategic cycle from 0.
    ASSERT_NO_FATAL_FAILURE(RunAITicks(3));
    ASSERT_GT(ai->GetStrategyCycle(), 0);
    T().ResetStrategyCycle();
    EXPECT_EQ(ai->GetStrategyCycle(), -1);
    ASSERT_NO_FATAL_FAILURE(RunAITicks(1));
    EXPECT_EQ(ai->GetStrategyCycle(), 0);
}

struct WarpRule {
    static inline int fired = 0;
    static int32_t Condition(PalPtr) { return T().hot_int_GetValue(T().GetTeamWarpVar1()) == 1; }
    static void Action(PalPtr) { ++fired; }
};

TEST_F(ScriptInterfaceSkirmish, TheStatisticsPassAndAWarpKeepTheBuiltInVariablesAndALoadZeroesTheWarps) {
    HoldComputerStill(*GetGlobalAI(), 2);
    // Two passes after the 200th tick: the strength at 200, the holders at 201.
    const int32_t counter = GetGlobalAI()->GetStatisticsCounter();
    ASSERT_NO_FATAL_FAILURE(RunAITicks(AI::kStatisticsPeriod + 2 - counter % AI::kStatisticsPeriod));
    float strength = 0.0f;
    for (const Craft* c : Craft::GetCraftList())
        if (c->GetTeam() == 2 && !c->GetCraftClass().m_isStarbase && c->GetHandle() != 0)
            strength += c->GetMaxHull();
    int32_t holders = 0;
    for (const ResourceInterface* r : ResourceInterface::GetAll())
        if (r->GetOwner().GetTeam() == 2) ++holders;
    EXPECT_GT(strength, 0.0f);
    EXPECT_EQ(T().hot_float_GetValue(T().GetTeamStrengthVar2()), strength);
    EXPECT_EQ(T().hot_int_GetValue(T().GetTeamHolderCountVar2()), holders);

    // A rule on WORLD watching team 1's warp variable fires when a craft of
    // the team is sent far enough to warp.
    WarpRule::fired = 0;
    PalPtr rule = T().IIIE_AddRule(T().character_GetRuleSet(T().GetWorldCharacter()), &WarpRule::Condition,
                                   &WarpRule::Action, "warp");
    ASSERT_NE(rule, nullptr);
    T().hot_type_AddWatcher(T().GetTeamWarpVar1(), rule);
    std::vector<Craft*> mine = TeamCrafts(1);
    ASSERT_FALSE(mine.empty());
    ASSERT_EQ(T().hot_int_GetValue(T().GetTeamWarpVar1()), 0);
    const Vector3 far = mine[0]->GetPosition() + Vector3(3000.0f, 0.0f, 3000.0f);
    // What a move order far away gives the craft.
    mine[0]->SetCommand(AiCmdInfo(CMD_GO_WARP, far, 0, false));
    for (int cycle = 0; cycle < 300 && WarpRule::fired == 0; ++cycle) g_Program.GameCycle(33);
    EXPECT_EQ(T().hot_int_GetValue(T().GetTeamWarpVar1()), 1);
    EXPECT_EQ(T().hot_int_GetValue(T().GetTeamWarpVar2()), 0);
    EXPECT_GE(WarpRule::fired, 1);
    T().IIIE_DeleteRule(T().character_GetRuleSet(T().GetWorldCharacter()), rule);

    // A saved game loaded: every warp variable is 0 again.
    const std::string save = (m_dir / "warp.sav").string();
    ASSERT_EQ(SaveGame(save.c_str(), "warp", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
    g_Program.GameClose();
    ASSERT_TRUE(g_Program.GameOpen(save.c_str(), nullptr, Program::kLoadFlagsGame));
    for (int32_t team = 0; team <= 8; ++team) EXPECT_EQ(GetTeamWarpWatch(team), 0) << team;
}

// The starter fleets arranged for each case: team 1's crafts in a row off
// its starbase, the shields and systems set through the table.
TEST_F(ScriptInterfaceSkirmish, TheObjectQueriesAnswerAsTheirCasesSay) {
    HoldComputerStill(*GetGlobalAI(), 2);
    std::vector<Craft*> mine = TeamCrafts(1);
    ASSERT_GE(mine.size(), 3u);
    Craft& a = *mine[0];
    Craft& b = *mine[1];
    Craft& c = *mine[2];
    const Vector3 origin(4000.0f, a.GetPosition().y, 4000.0f);
    const char* kind = a.GetClass().GetOdfName();
    // The map's centre: nothing else of team 1 is near it.
    Place(a, origin + Vector3(101.0f, 0.0f, 0.0f));
    Place(b, origin + Vector3(-60.0f, 0.0f, 0.0f));
    Place(c, origin + Vector3(60.0f, 0.0f, 0.0f));
    const PalVector3 o{origin.x, origin.y, origin.z};
    PalVector3 point = o;

    // Counting: every object not destroyed but derelicts.
    int32_t live = 0;
    for (const GameObject* g = GameObject::GetFirst(); g; g = g->GetNextObject())
        if (!g->IsDying() && !(g->IsCraft() && static_cast<const Craft*>(g)->IsDerelict())) ++live;
    EXPECT_EQ(T().CountTeamObjects(-1, nullptr), live);
    c.m_derelict = true;
    EXPECT_EQ(T().CountTeamObjects(-1, nullptr), live - 1) << "a derelict is not counted";
    EXPECT_EQ(T().FindNearestObject(&point, 100.0f, 1, nullptr, -1, 0, 0, 0), b.GetHandle())
        << "the derelict at the same distance is passed over";
    c.m_derelict = false;

    // The race by name in any case.
    ASSERT_NE(a.m_race, nullptr);
    std::string race = a.m_race->name;
    for (char& ch : race) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(T().IsObjectOfRace(a.GetHandle(), race.c_str()), 1) << race;
    EXPECT_EQ(T().IsObjectOfRace(a.GetHandle(), "no such race"), 0);
    EXPECT_EQ(T().IsObjectOfRace(a.GetHandle(), nullptr), 0);

    // Nearest: radius 100 ignores the one 101 away; equal distances take the later.
    const bool cLater = [&] {
        for (const GameObject* g = GameObject::GetFirst(); g; g = g->GetNextObject()) {
            if (g == &b) return true;
            if (g == &c) return false;
        }
        return false;
    }();
    const uint32_t later = cLater ? c.GetHandle() : b.GetHandle();
    EXPECT_EQ(T().FindNearestObject(&point, 100.0f, 1, nullptr, -1, 0, 0, 0), later);
    EXPECT_EQ(T().FindNearestObject(&point, 100.0f, 1, nullptr, -1, 0, later, 0),
              later == b.GetHandle() ? c.GetHandle() : b.GetHandle())
        << "the excluded one is skipped";
    Place(b, origin + Vector3(-200.0f, 0.0f, 0.0f));
    Place(c, origin + Vector3(0.0f, 0.0f, 300.0f));
    EXPECT_EQ(T().FindNearestObject(&point, 100.0f, 1, nullptr, -1, 0, 0, 0), 0u)
        << "101 away is outside 100";
    EXPECT_EQ(T().FindNearestObject(&point, 101.5f, 1, nullptr, -1, 0, 0, 0), a.GetHandle());
    EXPECT_EQ(T().FindNearestObject(&point, -1.0f, 1, kind, -1, 0, 0, 0), a.GetHandle())
        << "-1: any distance";
    EXPECT_EQ(T().FindNearestObject(&point, -1.0f, 3, nullptr, -1, 0, 0, 0), 0u) << "team 3 has nothing";
    EXPECT_EQ(T().CountObjectsNearObject(a.GetHandle(), 300.0f, 1, nullptr), 1) << "a itself: b is 301 away";
    EXPECT_EQ(T().CountObjectsNearObject(a.GetHandle(), 302.0f, 1, nullptr), 2) << "a and b";

    // The path box: X and Z spanned by two points, edges included, Y ignored.
    Path("p", {origin + Vector3(-200.0f, 500.0f, -10.0f), origin + Vector3(5.0f, 0.0f, 0.0f),
               origin + Vector3(101.0f, -500.0f, 300.0f)});
    EXPECT_EQ(T().CountObjectsInPathBox("p", 1, nullptr, 0, 2), 3)
        << "a and b on the X edges, c on the Z edge";
    EXPECT_EQ(T().CountObjectsInPathBox("p", 1, nullptr, 1, 2), 1) << "a on both edges; b and c left of 5";
    EXPECT_EQ(T().CountObjectsInPathBox("p", 1, nullptr, 2, 1), 1) << "either order of the points";
    EXPECT_EQ(T().CountObjectsInPathBox("p", 1, nullptr, 0, 3), 0) << "point 3 does not exist";
    EXPECT_EQ(T().CountObjectsInPathBoxExcept("p", 1, kind, 0, 2),
              3 - T().CountObjectsInPathBox("p", 1, kind, 0, 2));
    EXPECT_EQ(T().CountObjectsInPathBoxExcept("p", 1, nullptr, 0, 2), 0) << "no kind: nothing";
    // Distances: indices clamped to the path.
    EXPECT_FLOAT_EQ(T().GetPathPointDistance("p", 99, "p", 0),
                    float((m_paths[0]->GetPoints()[2] - m_paths[0]->GetPoints()[0]).Length()));
    EXPECT_FLOAT_EQ(T().GetPathPointDistance("p", -5, "p", 0), 0.0f);
    uint32_t ha = a.GetHandle(), hb = b.GetHandle();
    EXPECT_NEAR(T().GetObjectDistance(&ha, &hb), 301.0f, 0.01f);
    EXPECT_EQ(T().CountObjectsNearPathPoint("p", 120.0f, 1, nullptr, 1), 1) << "a, 96 from point 1";

    // System states: the mining station, which has no weapons, and weapons
    // disabled in a nebula.
    const GameObject* station = nullptr;
    for (const GameObject* g = GameObject::GetFirst(); g && !station; g = g->GetNextObject())
        if (std::string(g->GetOdfName()) == "concord_mining.odf") station = g;
    ASSERT_NE(station, nullptr);
    ASSERT_EQ(station->GetSystem(SYSTEM_WEAPONS), nullptr);
    EXPECT_EQ(T().GetWeaponsState(station->GetHandle()), -2.0f);
    ShipSystem* weapons = a.GetSystem(SYSTEM_WEAPONS);
    ASSERT_NE(weapons, nullptr);
    EXPECT_FLOAT_EQ(T().GetWeaponsState(ha), weapons->GetHealthFraction());
    weapons->m_nebulaDisabled = true;
    EXPECT_EQ(T().GetWeaponsState(ha), 0.0f);
    weapons->m_nebulaDisabled = false;

    // Health fractions: clamped to 0..1, NaN ignored.
    ShipSystem* engines = a.GetSystem(SYSTEM_ENGINES);
    ASSERT_NE(engines, nullptr);
    T().SetEnginesHealthFraction(ha, 0.5f);
    EXPECT_NEAR(engines->m_health, 0.5f * engines->m_maxHealth, 1e-3f * engines->m_maxHealth);
    T().SetEnginesHealthFraction(ha, 7.0f);
    EXPECT_LE(engines->m_health, engines->m_maxHealth) << "no repair beyond the maximum";
    EXPECT_NEAR(engines->m_health, engines->m_maxHealth, 1e-3f * engines->m_maxHealth);
    T().SetEnginesHealthFraction(ha, std::nanf(""));
    EXPECT_NEAR(engines->m_health, engines->m_maxHealth, 1e-3f * engines->m_maxHealth);
    EXPECT_FLOAT_EQ(T().GetEnginesHealth(ha), engines->m_health);

    // A system that breaks off parts repairs up to the share of the parts left.
    ShipSystem* hull = a.GetSystem(SYSTEM_HULL);
    ASSERT_NE(hull, nullptr);
    ASSERT_EQ(hull->GetClass().m_breakNodeCount, 2) << "the cruiser's hull breaks off two parts";
    T().SetHullHealthFraction(ha, 0.3f);
    EXPECT_NEAR(T().GetHullFraction(ha), 0.3f, 1e-4f);
    ASSERT_EQ(hull->m_breakOffNodesLeft, 1) << "damage past half broke off a part";
    T().SetHullHealthFraction(ha, 1.0f);
    EXPECT_NEAR(T().GetHullFraction(ha), 0.5f, 1e-4f) << "one part of two left";
    T().SetHullHealthFraction(ha, std::nanf(""));
    EXPECT_NEAR(T().GetHullFraction(ha), 0.5f, 1e-4f) << "NaN is ignored";

    // Shields at 0: minus the disable time, and the state reads them down.
    auto* shields = static_cast<ShieldSystem*>(a.GetSystem(SYSTEM_SHIELDS));
    ASSERT_NE(shields, nullptr);
    T().SetShieldFraction(ha, 0.0f);
    EXPECT_EQ(shields->m_shieldHitPoints, -shields->GetShieldClass().m_disableTime);
    EXPECT_EQ(T().GetShieldFraction(ha), 0.0f);
    T().SetShieldFraction(ha, 2.0f);
    EXPECT_EQ(shields->m_shieldHitPoints, shields->m_maxShieldHitPoints) << "clamped to 1";
    EXPECT_EQ(T().GetMaxShieldPoints(ha), shields->m_maxShieldHitPoints);

    // The craft cursor: the list's order; a craft that dies under it; the end stays 0.
    const std::vector<Craft*>& list = Craft::GetCraftList();
    ASSERT_GE(list.size(), 3u);
    EXPECT_EQ(T().GetFirstCraft(), list[0]->GetHandle());
    EXPECT_EQ(T().GetNextCraft(), list[1]->GetHandle());
    size_t walked = 2;
    while (T().GetNextCraft() != 0) ++walked;
    EXPECT_EQ(walked, list.size());
    EXPECT_EQ(T().GetNextCraft(), 0u);
    EXPECT_EQ(T().GetNextCraft(), 0u) << "stays at the end";

    // Destroying goes through the craft's damage; a destroyed object is missing.
    EXPECT_EQ(T().IsLiveObject(hb), 1);
    // The cursor stands on b when it dies: the next step goes on from its place.
    size_t at = 0;
    while (at < list.size() && list[at] != &b) ++at;
    ASSERT_LT(at + 1, list.size()) << "b is not the last craft";
    const uint32_t afterB = list[at + 1]->GetHandle();
    uint32_t h = T().GetFirstCraft();
    while (h != 0 && h != hb) h = T().GetNextCraft();
    ASSERT_EQ(h, hb);
    EXPECT_EQ(T().DestroyCraft(hb), 0);
    EXPECT_TRUE(b.IsDying());
    ASSERT_NE(b.GetDamageReport(), nullptr);
    EXPECT_EQ(b.GetDamageReport()->m_damage.m_amount, 100000.0f);
    EXPECT_EQ(b.GetDamageReport()->m_damage.m_system, 0);
    EXPECT_EQ(b.GetDamageReport()->m_damage.m_aimMode, 1);
    EXPECT_EQ(T().IsLiveObject(hb), 0);
    EXPECT_EQ(T().IsDestroyedObject(hb), 1);
    EXPECT_EQ(T().IsGameObject(hb), 1);
    EXPECT_EQ(T().GetCrew(hb), -1.0f);
    EXPECT_EQ(T().GetHullFraction(hb), 0.0f);
    EXPECT_GT(T().GetObjectDistance(&ha, &hb), 1e29f);
    for (int cycle = 0; cycle < 900 && std::find(list.begin(), list.end(), &b) != list.end(); ++cycle)
        g_Program.GameCycle(33);
    ASSERT_EQ(std::find(list.begin(), list.end(), &b), list.end()) << "b left the craft list";
    EXPECT_EQ(T().GetNextCraft(), afterB);

    // Only a craft whose process executes the command kind is found.
    c.SetCommand(AiCmdInfo(CMD_GO, c.GetPosition() + Vector3(0.0f, 0.0f, 500.0f), 0, false));
    for (int cycle = 0; cycle < 3; ++cycle) g_Program.GameCycle(33);
    EXPECT_EQ(T().FindNearestToObjectDoing(ha, CMD_GO, -1.0f, 1, nullptr, -1, 0), c.GetHandle());
    EXPECT_EQ(T().FindNearestToObjectDoing(ha, CMD_ATTACK, -1.0f, 1, nullptr, -1, 0), 0u);
    EXPECT_NE(T().FindNearestToObject(ha, -1.0f, 1, nullptr, -1, 0), ha) << "the object itself is excluded";
    EXPECT_EQ(T().GetTeamFleetMember(1, -1), 0u);
    EXPECT_EQ(T().GetTeamFleetMember(1, 100000), 0u);
    EXPECT_EQ(T().GetTeamFleetMember(1, 0), GetTeam(1)->GetCraftList()[0]);
}

}  // namespace
