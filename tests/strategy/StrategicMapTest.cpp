// A team's strategic map on a small synthetic world: an 8000-unit playable
// box, crafts and starbases of a data tree of the test's own, the AI with
// its nine team records. The grids and their update (the relaxation's
// floor, the distance transforms, the death map's decay, the counts), the
// lookups (clamped, never a cast of a position no int holds), the markers,
// the unexplored-cell search, the deaths, the configuration's faults, the
// debug views' rectangles and the map's save.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "net/AiCmdInfo.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameFeature.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/GameObjectServices.h"
#include "object/GameObjectWiring.h"
#include "object/ShieldSystem.h"
#include "object/ShipSystem.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/GameClock.h"
#include "services/OdfId.h"
#include "services/SRandom.h"
#include "services/WorldSave.h"
#include "strategy/StrategicMap.h"
#include "strategy/StrategicTeam.h"
#include "strategy/StrategyWiring.h"
#include "support/LogCapture.h"
#include "support/SavedText.h"
#include "support/TempDataTree.h"
#include "tactical/AI.h"
#include "tactical/AITeam.h"

namespace {

// The box runs from 0 to 8000 in x and z, so a cell's column is x / resolution and its row is
// (8000 - z) / resolution, both rounded down. The expected cells in the tests below follow from
// that.
constexpr float kBox = 8000.0f;

// Zero relaxation cycles leave the threat grid holding raw hull sums, which lets the world tests
// compare exact totals. The relaxation has its own tests, which build their configurations in
// code.
const char* kConfig =
    "int threat_map_resolution = 250;\n"
    "double relaxation_coefficient = 0.5;\n"
    "int relaxation_cycles = 0;\n"
    "int empire_map_resolution = 500;\n"
    "int death_map_resolution = 500;\n"
    "int exploration_map_resolution = 500;\n"
    "int goal_map_resolution = 1000;\n";

// Builds a whole small game for a test and takes it down again. Much of what it touches is global
// (teams, terrain, clock, random source, service hooks), so whatever SetUp installs or changes
// there needs its counterpart in TearDown, or the next test starts from altered state.
class StrategicMapWorld : public ::testing::Test {
protected:
    // The order matters: the data files are written before the tree is mounted, and the teams,
    // playable box, clock and hooks are in place before CreateGlobalAI. The box has to be set by
    // then because the grids take their extent from it.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(tree.Open("palisade_strategic_map"));
        tree.Write("odf/ships/fighter.odf",
                   "classLabel = \"craft\"\nhasEngines = 1\nhasHull = 1\nhasShields = 1\n");
        tree.Write("odf/ships/base.odf",
                   "classLabel = \"craft\"\nhasHull = 1\nhasShields = 1\nis_starbase = 1\n");
        tree.Write("AIPs/palisade_default.aip", "double danger_diminishment = 5;\n");
        tree.Write("strategic_AI_config.txt", Config());
        tree.Mount();
        ItemCacheRebuild();
        g_syncRandom = new SRandom(11, true);
        GameFeaturesGameOpenPreLoad();
        GameFeaturesGameOpenPostLoad();
        CreateTeams();
        // Each team from 1 up is its own ally and everyone else's enemy. Tests that need allies
        // change the relation in both directions, since each team keeps its own view of the other.
        for (int32_t a = 1; a < kTeamTableSize; ++a) {
            GetTeam(a)->isActive = true;
            for (int32_t b = 1; b < kTeamTableSize; ++b)
                GetTeam(a)->SetRelation(b, a == b ? Team::ALLY : Team::ENEMY);
        }
        Terramap& map = GetTerramap();
        // The terrain map is one global object, so a copy is kept here and TearDown puts it back.
        savedMap = map;
        map.Set(-20000, -20000, -20000, 20000, 20000, 20000);
        map.playMinX = map.playMinZ = 0.0f;
        map.playMaxX = map.playMaxZ = kBox;
        map.playMinY = -1000.0f;
        map.playMaxY = 1000.0f;
        // A start well above 0 leaves room for times in the past, such as a shot fired one second
        // ago at 99.
        GameClockReset(100.0f);
        InstallTerramapHooks();
        InstallStrategyHooks();
        CreateGlobalAI();
        fighter = static_cast<CraftClass*>(GameObjectClass::BuildRuntimeClassByName("fighter.odf"));
        base = static_cast<CraftClass*>(GameObjectClass::BuildRuntimeClassByName("base.odf"));
        ASSERT_NE(fighter, nullptr);
        ASSERT_NE(base, nullptr);
    }
    void TearDown() override {
        DestroyGlobalAI();
        // Checked right after the global AI is destroyed, since the maps belong to its team
        // records. A count above 0 would mean that a map outlived its team.
        EXPECT_EQ(StrategicMap::Count(), 0) << "the shared grids go with the last map";
        GameFeaturesGameClosePre();
        GameObject::DeleteAllObjects();
        GameObjectClass::ReleaseAllModels();
        GameFeaturesGameClose();
        GameObjectClass::DeleteAllClassRecords();
        DestroyTeams();
        ItemCacheClear();
        delete g_syncRandom;
        g_syncRandom = nullptr;
        // The hooks go back to default-constructed services, so that nothing still calls into the
        // AI destroyed above.
        GetStrategicAIServices() = StrategicAIServices();
        GetGameObjectServices() = GameObjectServices();
        GetTerramap() = savedMap;
        tree.Close();
    }
    // Virtual so that a derived fixture can supply another configuration; SetUp writes whatever
    // this returns before the AI is created.
    virtual std::string Config() const { return kConfig; }

    // Places a craft at height 0 and then overwrites its hull health, because that value is what
    // the threat map adds up. The class files give no health, so the number passed here is the
    // whole threat of the craft.
    Craft* Make(CraftClass* c, int32_t team, float x, float z, float hull = 100.0f) {
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, Vector3(x, 0.0f, z));
        GameObject* o = c->BuildObject(t, team, 0, nullptr, false, 0, 0.0f, 2, -1);
        EXPECT_TRUE(o && o->IsCraft());
        Craft* craft = static_cast<Craft*>(o);
        craft->GetSystem(SYSTEM_HULL)->m_health = hull;
        return craft;
    }
    static StrategicMap& Map(int32_t team) { return *StrategicMap::Of(team); }
    // Runs the two halves of an update in their required order: Prepare first, then Update. Some
    // grids are shared by the teams' maps, so after this call they describe this team until
    // another one is updated.
    static void Update(int32_t team) {
        Map(team).Prepare();
        Map(team).Update();
    }

    TempDataTree tree;
    Terramap savedMap;
    CraftClass* fighter = nullptr;
    CraftClass* base = nullptr;
};

// ---- geometry and the update ----

TEST_F(StrategicMapWorld, TheStarterBoxGivesThirtyTwoThreatCellsASideWithRowsFromTheTop) {
    // 8000 / 250 gives 32 threat cells a side, 8000 / 500 gives 16 death cells and 8000 / 1000
    // gives 8 goal rows.
    StrategicMap& map = Map(2);
    EXPECT_EQ(map.Threat().g.rows, 32);
    EXPECT_EQ(map.Threat().g.columns, 32);
    EXPECT_EQ(map.Death().g.rows, 16);
    EXPECT_EQ(map.GetGoalRows(), 8);
    int32_t r = -1, c = -1;
    // Rows count down from the largest z: z = 7990 gives (8000 - 7990) / 250 = 0.04, so row 0,
    // while z = 10 gives 31.96, so row 31.
    ASSERT_TRUE(map.Threat().g.CellOf(10.0f, kBox - 10.0f, r, c));
    EXPECT_EQ(r, 0) << "row 0 is at the box's top z";
    EXPECT_EQ(c, 0);
    ASSERT_TRUE(map.Threat().g.CellOf(kBox - 10.0f, 10.0f, r, c));
    EXPECT_EQ(r, 31);
    EXPECT_EQ(c, 31);
    EXPECT_FLOAT_EQ(map.Threat().g.CenterX(0), 125.0f);
    EXPECT_FLOAT_EQ(map.Threat().g.CenterZ(0), kBox - 125.0f);
}

TEST_F(StrategicMapWorld, TheUpdateSumsHostileHullsCountsUnitsAndIsFlaggedOnlyOnceRun) {
    // This craft and the next share one threat cell: x of 1010 and 1020 both give column 4, and z
    // of 1010 and 1020 both give row 27. Their hulls of 300 and 200 therefore add up to 500 there.
    Craft* a = Make(fighter, 1, 1010.0f, 1010.0f, 300.0f);
    Make(fighter, 1, 1020.0f, 1020.0f, 200.0f);
    Craft* c = Make(fighter, 1, 5000.0f, 5000.0f, 50.0f);
    Make(fighter, 2, 3000.0f, 3000.0f, 999.0f);  // own: no threat
    Make(fighter, 0, 6000.0f, 1000.0f, 400.0f);  // team 0: threat, no unit
    Make(base, 1, 7000.0f, 7000.0f, 5000.0f);    // a starbase: no threat, no unit
    // Visibility is one bit per team. Clearing it for all crafts first makes the first fighter the
    // only one team 2 sees. The loop's c hides the outer one, which is used again below.
    for (Craft* c : Craft::GetCraftList()) c->isVisible = 0;
    a->isVisible |= 1u << 2;
    c->WhenIShot = GameClockGetTime() - 1.0f;  // fighting
    StrategicMap& map = Map(2);
    EXPECT_FALSE(map.IsUpdated()) << "not before the first update";
    Update(2);
    EXPECT_TRUE(map.IsUpdated());
    // Cycles 0: the raw sums.
    EXPECT_FLOAT_EQ(map.GetThreat(Vector3(1010.0f, 0.0f, 1010.0f)), 500.0f);
    EXPECT_FLOAT_EQ(map.GetThreat(Vector3(5000.0f, 0.0f, 5000.0f)), 50.0f);
    EXPECT_FLOAT_EQ(map.GetThreat(Vector3(3000.0f, 0.0f, 3000.0f)), 0.0f);
    EXPECT_FLOAT_EQ(map.GetThreat(Vector3(7000.0f, 0.0f, 7000.0f)), 0.0f);
    // The maximum is taken over cell sums, not single crafts: the two fighters' 500 beats the 400
    // of the team 0 craft.
    EXPECT_DOUBLE_EQ(map.GetThreatMaximum(), 500.0);
    EXPECT_DOUBLE_EQ(map.GetHostilePresence(Vector3(1010.0f, 0.0f, 1010.0f)), 2.0);
    EXPECT_DOUBLE_EQ(map.GetHostilePresence(Vector3(7000.0f, 0.0f, 7000.0f)), 0.0)
        << "starbases are no presence";
    EXPECT_EQ(map.GetOwnUnitCount(), 1);
    // The three are the fighters of team 1. The team 0 craft adds its hull to the threat map but
    // is not counted, and neither is the starbase.
    EXPECT_EQ(map.GetHostileUnitCount(), 3);
    EXPECT_EQ(map.GetVisibleHostileCount(), 1);
    EXPECT_EQ(map.GetFightingHostileCount(), 1);
    // The seen craft's cell when it was added (300 or 500 by the list's
    // order), not the larger cell of one unseen.
    EXPECT_TRUE(map.GetHottestThreat() == 300.0f || map.GetHottestThreat() == 500.0f)
        << map.GetHottestThreat();
    // The hottest point is the position of the craft, not the middle of its cell, which would be x
    // = 1125.
    EXPECT_FLOAT_EQ(map.GetHottestThreatPoint().x, 1010.0f);
    EXPECT_FLOAT_EQ(map.GetThreat(Vector3(6000.0f, 0.0f, 1000.0f)), 400.0f);
    int32_t own = 0, hostile = 0;
    // The service hook has to report the same counts as the map itself, since code outside the
    // strategy layer reads them this way.
    ASSERT_TRUE(GetStrategicAIServices().lastObjectCounts(2, own, hostile));
    EXPECT_EQ(own, 1);
    EXPECT_EQ(hostile, 3);
}

// The relaxation on a 5 x 5 grid of cells with one source in the middle:
// coefficient 0.5, one cycle.
TEST(StrategicMapRelaxation, TheFloorOfTwentyFiveKeepsAndDropsAsItSays) {
    struct Row {
        const char* name;
        float source;
        float direct, diagonal;  // what the neighbours hold after
    };
    // A direct neighbour is offered 0.5 of the source and a diagonal one 0.5 / 1.41 of it. A
    // source of 50 offers 25 and about 17.7, a source of 80 offers 40 and about 28.4, and whatever
    // falls below 25 is dropped to 0.
    const Row rows[] = {
        {"25 does not propagate", 25.0f, 0.0f, 0.0f},
        {"a propagated 25 is kept, 17.7 on the diagonal is not", 50.0f, 25.0f, 0.0f},
        {"a propagated 24.99 becomes 0", 49.98f, 0.0f, 0.0f},
        {"both kept", 80.0f, 40.0f, float(0.5 / 1.41 * 80.0)},
    };
    StrategicMapConfig config;
    config.threatResolution = 100;
    config.relaxationCoefficient = 0.5;
    config.relaxationCycles = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Five cells of 100 units a side, built without a team, since only the threat grid and its
        // relaxation are exercised.
        StrategicMap map(nullptr, config, 0.0f, 0.0f, 500.0f, 500.0f);
        StrategicGrid<float>& t = map.Threat();
        ASSERT_EQ(t.g.rows, 5);
        t.At(2, 2) = row.source;
        map.Relax();
        // The source keeps its own value: spreading copies threat outwards and takes nothing away
        // from the cell it came from.
        EXPECT_FLOAT_EQ(t.At(2, 2), row.source);
        for (auto [r, c] : {std::pair{1, 2}, {3, 2}, {2, 1}, {2, 3}}) EXPECT_FLOAT_EQ(t.At(r, c), row.direct);
        for (auto [r, c] : {std::pair{1, 1}, {1, 3}, {3, 1}, {3, 3}})
            EXPECT_FLOAT_EQ(t.At(r, c), row.diagonal);
        // The corner lies two diagonal steps from the source, and one cycle reaches one step.
        EXPECT_FLOAT_EQ(t.At(0, 0), 0.0f);
    }
    // Cycles 0 keep the raw sums; two cycles spread twice, the result in
    // the threat map whichever buffer held it.
    config.relaxationCycles = 0;
    {
        StrategicMap map(nullptr, config, 0.0f, 0.0f, 500.0f, 500.0f);
        map.Threat().At(2, 2) = 80.0f;
        map.Relax();
        EXPECT_FLOAT_EQ(map.Threat().At(2, 3), 0.0f);
    }
    config.relaxationCycles = 2;
    {
        StrategicMap map(nullptr, config, 0.0f, 0.0f, 500.0f, 500.0f);
        // The first cycle gives 100 to the direct neighbour (2, 3) and about 70.9 to the diagonal
        // (1, 3). In the second, (2, 4) is offered 50 by the former and about 25 by the latter and
        // ends at 50: a cell takes the largest offer, not the sum.
        map.Threat().At(2, 2) = 200.0f;
        map.Relax();
        EXPECT_FLOAT_EQ(map.Threat().At(2, 3), 100.0f);
        EXPECT_FLOAT_EQ(map.Threat().At(2, 4), 50.0f) << "the second cycle from the first one's 100";
    }
}

// Two live maps of the same cell count but turned shapes (5 x 10 and
// 10 x 5) share the relaxation's scratch: the second must not take what the
// first sent as its border.
TEST(StrategicMapRelaxation, AMapOfAnotherShapeWithTheSameCellCountSeesNoOldSends) {
    StrategicMapConfig config;
    config.threatResolution = 100;
    config.relaxationCoefficient = 0.5;
    config.relaxationCycles = 1;
    StrategicMap wide(nullptr, config, 0.0f, 0.0f, 1000.0f, 500.0f);
    StrategicMap tall(nullptr, config, 0.0f, 0.0f, 500.0f, 1000.0f);
    // Both grids have 50 cells, so a check of the scratch buffer's size alone would not notice the
    // change of shape. These assertions keep the test meaningful should the geometry ever change.
    ASSERT_EQ(wide.Threat().g.rows, tall.Threat().g.columns);
    ASSERT_EQ(wide.Threat().g.columns, tall.Threat().g.rows);
    ASSERT_NE(wide.Threat().g.rows, wide.Threat().g.columns);
    // Every cell of the first map is well above the floor of 25, so the scratch is filled with
    // values to send. The second map holds nothing but zeros, and anything above 0 found in it
    // must have come from the first.
    for (float& v : wide.Threat().cells) v = 200.0f;
    wide.Relax();
    tall.Relax();
    for (size_t i = 0; i < tall.Threat().cells.size(); ++i)
        EXPECT_FLOAT_EQ(tall.Threat().cells[i], 0.0f) << "cell " << i;
}

TEST(StrategicMapDistance, TheChessboardTransformCapsAtTheLongerSide) {
    // 3 rows x 5 columns, one feature at (0, 0).
    const int32_t none[15] = {};
    int32_t out[15] = {};
    // The callable decides which cells are features, so the same transform serves for bases and
    // explored cells alike. With no feature the result is 5, one more than the largest real
    // distance in a grid this size.
    ChessboardDistance(none, out, 3, 5, [](int32_t v) { return v != 0; });
    for (int32_t v : out) EXPECT_EQ(v, 5) << "no feature: max(rows, columns) everywhere";
    int32_t one[15] = {};
    one[0] = 1;
    ChessboardDistance(one, out, 3, 5, [](int32_t v) { return v != 0; });
    // A diagonal step costs the same as a straight one, so the distance from (0, 0) is the larger
    // of row and column: cell (1, 4) is 4 and cell (2, 1) is 2.
    const int32_t want[15] = {0, 1, 2, 3, 4, 1, 1, 2, 3, 4, 2, 2, 2, 3, 4};
    for (int i = 0; i < 15; ++i) EXPECT_EQ(out[i], want[i]) << "cell " << i;
}

TEST_F(StrategicMapWorld, OwnAndEnemyBaseMapsCountStarbasesOfTheirSidesOnly) {
    // Relations are stored per team, so the alliance is set from both sides. Without the second
    // call team 3 would still see team 2 as an enemy.
    GetTeam(2)->SetRelation(3, Team::ALLY);
    GetTeam(3)->SetRelation(2, Team::ALLY);
    Make(base, 1, 6100.0f, 1100.0f);  // enemy
    Make(base, 1, 6200.0f, 1200.0f);  // enemy, same cell
    Make(base, 3, 1100.0f, 6100.0f);  // allied
    StrategicMap& map = Map(2);
    Update(2);
    // Without an own starbase: max(rows, columns) everywhere.
    const StrategicGrid<int32_t>& own = StrategicMap::SharedOwnBaseDistance();
    for (int32_t v : own.cells) ASSERT_EQ(v, 16);
    EXPECT_EQ(map.GetOwnStarbaseCount(), 0);
    EXPECT_EQ(map.GetEnemyBases(Vector3(6100.0f, 0.0f, 1100.0f)), 2);
    EXPECT_EQ(map.GetEnemyBases(Vector3(1100.0f, 0.0f, 6100.0f)), 0) << "an ally's base is no enemy base";
    EXPECT_EQ(map.GetEnemyBaseDistance(Vector3(6100.0f, 0.0f, 1100.0f)), 0);
    // x = 7100 falls in column 14 and the bases stand in column 12, in the same row, so the
    // distance is 2 cells.
    EXPECT_EQ(map.GetEnemyBaseDistance(Vector3(6100.0f + 1000.0f, 0.0f, 1100.0f)), 2);
    EXPECT_EQ(map.GetEnemyBasePeakValue(), 2);
    const Vector3 peak = map.GetPeakCellCenter();
    // The peak is the middle of the cell, not a base's position: column 12 has its middle at 12.5
    // * 500 = 6250, and row 13 at 8000 - 13.5 * 500 = 1250.
    EXPECT_FLOAT_EQ(peak.x, 6250.0f);
    EXPECT_FLOAT_EQ(peak.z, 1250.0f);
    Vector3 hooked;
    ASSERT_TRUE(GetStrategicAIServices().peakCellCenter(2, hooked));
    EXPECT_EQ(hooked.x, peak.x);
    // Team 3 sees its own base and team 2's enemies' bases.
    Update(3);
    EXPECT_EQ(Map(3).GetOwnStarbaseCount(), 1);
    EXPECT_EQ(Map(3).GetOwnBaseDistance(Vector3(1100.0f, 0.0f, 6100.0f)), 0);
    EXPECT_EQ(Map(3).GetEnemyBases(Vector3(6100.0f, 0.0f, 1100.0f)), 2);
    // The best explored point: only explored cells count.
    Map(2).MarkExplored(Vector3(6100.0f, 0.0f, 1100.0f));
    // The second update of team 2 is needed twice over: the shared grids were last filled for team
    // 3, and the best explored value is worked out during an update, not when a cell is marked.
    Update(2);
    EXPECT_EQ(Map(2).GetEnemyBaseBestValue(), 2);
    EXPECT_FLOAT_EQ(Map(2).GetEnemyBaseBestPoint().x, 6250.0f);
}

TEST_F(StrategicMapWorld, DeathsFadeByTheDiminishmentAndADeathJustOutsideOnlyForcesARecompute) {
    StrategicMap& map = Map(2);
    const Vector3 p(1100.0f, 0.0f, 1100.0f), q(3100.0f, 0.0f, 3100.0f);
    // The default profile sets the diminishment to 5. Each update moves a value towards 0 by that
    // much and stops there: -3 becomes 0 rather than 2, and 12 becomes 7.
    map.AddDeath(-3.0, p);
    map.AddDeath(12.0, q);
    Update(2);
    EXPECT_DOUBLE_EQ(map.GetDeath(p), 0.0);
    EXPECT_DOUBLE_EQ(map.GetDeath(q), 7.0);
    EXPECT_DOUBLE_EQ(map.GetDeathMaximum(), 7.0);

    // A craft of team 1 destroyed inside: its own map loses, its enemies
    // gain, an ally of it loses too.
    GetTeam(3)->SetRelation(1, Team::ALLY);
    GetTeam(1)->SetRelation(3, Team::ALLY);
    Craft* victim = Make(fighter, 1, 5100.0f, 5100.0f);
    // The amount recorded for a death is the shield's maximum, here 40, and not the hull of 100.
    static_cast<ShieldSystem*>(victim->GetSystem(SYSTEM_SHIELDS))->m_maxShieldHitPoints = 40.0f;
    for (AI_Team* t : {GetGlobalAI()->GetTeam(1), GetGlobalAI()->GetTeam(2)}) t->m_forceRecompute = false;
    victim->Remove();
    const Vector3 at(5100.0f, 0.0f, 5100.0f);
    // The full 40 is still there because no update has run since the craft was removed; one would
    // have brought it down to 35.
    EXPECT_DOUBLE_EQ(Map(1).GetDeath(at), -40.0);
    EXPECT_DOUBLE_EQ(Map(2).GetDeath(at), 40.0);
    EXPECT_DOUBLE_EQ(Map(3).GetDeath(at), -40.0);
    EXPECT_TRUE(GetGlobalAI()->GetTeam(2)->m_forceRecompute);

    // Just outside the box: no map changes, every team still recomputes.
    // (Crafts are kept on the map: the box moves in past it instead.)
    Craft* outside = Make(fighter, 1, 4000.0f, 4000.0f);
    // The grids were built over the full 8000 units, so a cell exists for x = 4000. What has to
    // stop the record is the test against the box, not a failed cell lookup. The box is restored
    // after Remove, because the death is recorded during that call.
    GetTerramap().playMaxX = 3999.0f;
    ASSERT_FALSE(outside->IsInsideMap());
    static_cast<ShieldSystem*>(outside->GetSystem(SYSTEM_SHIELDS))->m_maxShieldHitPoints = 40.0f;
    std::vector<double> before;
    for (int32_t t = 1; t < kTeamTableSize; ++t)
        before.insert(before.end(), Map(t).Death().cells.begin(), Map(t).Death().cells.end());
    for (int32_t t = 0; t < kTeamTableSize; ++t) GetGlobalAI()->GetTeam(t)->m_forceRecompute = false;
    outside->Remove();
    GetTerramap().playMaxX = kBox;
    std::vector<double> after;
    for (int32_t t = 1; t < kTeamTableSize; ++t)
        after.insert(after.end(), Map(t).Death().cells.begin(), Map(t).Death().cells.end());
    EXPECT_EQ(after, before);
    for (int32_t t = 0; t < kTeamTableSize; ++t)
        EXPECT_TRUE(GetGlobalAI()->GetTeam(t)->m_forceRecompute) << t;

    // A shield value that is not finite writes nothing.
    Craft* odd = Make(fighter, 1, 2100.0f, 2100.0f);
    static_cast<ShieldSystem*>(odd->GetSystem(SYSTEM_SHIELDS))->m_maxShieldHitPoints =
        std::numeric_limits<float>::infinity();
    // Called directly, so the craft itself stays in the world. No earlier death of this test lies
    // in its cell, which is why exactly 0 is expected for each team.
    StrategicMap::RecordDeath(*odd);
    for (int32_t t = 1; t < kTeamTableSize; ++t)
        EXPECT_DOUBLE_EQ(Map(t).GetDeath(Vector3(2100.0f, 0.0f, 2100.0f)), 0.0);
}

// ---- lookups and markers ----

TEST_F(StrategicMapWorld, LookupsClampIntoTheirGridAndAPositionNoIntHoldsIsInNone) {
    StrategicMap& map = Map(2);
    // Two opposite corners get values of their own, so a clamped lookup shows which cell it ended
    // in. The grids are written directly, with no update that would recompute or fade them.
    map.Threat().At(0, 31) = 7.0f;  // top right
    map.Death().At(15, 0) = -2.0;   // bottom left
    struct Row {
        const char* name;
        Vector3 at;
        float threat;
        double death;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Row rows[] = {
        {"past maxX and maxZ: the top right cell", Vector3(kBox + 900.0f, 0.0f, kBox + 900.0f), 7.0f, 0.0},
        {"past minX and minZ: the bottom left cell", Vector3(-900.0f, 0.0f, -900.0f), 0.0f, -2.0},
        {"NaN", Vector3(nan, 0.0f, nan), 0.0f, 0.0},
        {"1e30", Vector3(1e30f, 0.0f, -1e30f), 0.0f, 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(map.GetThreat(row.at), row.threat);
        EXPECT_EQ(map.GetDeath(row.at), row.death);
        // Clamped gives no cell for NaN or 1e30, and the getter is then expected to return 0. For
        // the two positions just past the box both ways must reach the same cell.
        EXPECT_EQ(map.GetOwnBaseDistance(row.at), StrategicMap::SharedOwnBaseDistance().Clamped(row.at)
                                                      ? *StrategicMap::SharedOwnBaseDistance().Clamped(row.at)
                                                      : 0);
        // Reading and writing differ on purpose here: a lookup outside the box answers from the
        // nearest cell, but a write there changes nothing. Otherwise positions off the map would
        // pile up deaths and explored marks along its border.
        map.AddDeath(1.0, row.at);  // never a cell it had to clamp into
        map.MarkExplored(row.at);
    }
    EXPECT_DOUBLE_EQ(map.Death().At(15, 0), -2.0);
    EXPECT_DOUBLE_EQ(map.Death().At(0, 15), 0.0);
    for (int32_t v : map.Explored().cells) EXPECT_EQ(v, 0);
}

TEST_F(StrategicMapWorld, DistressTimesAreTheTeamSlotsAndTheFrontierIsDistanceOne) {
    StrategicMap& map = Map(2);
    const float now = GameClockGetTime();
    // A place with no distress reported holds a time far in the past, while a position outside the
    // box answers with the current time.
    EXPECT_FLOAT_EQ(map.GetDistressTime(Vector3(4000.0f, 0.0f, 4000.0f)), -99999.0f);
    EXPECT_FLOAT_EQ(map.GetDistressTime(Vector3(kBox + 2000.0f, 0.0f, 4000.0f)), now);
    map.SetDistressTime(Vector3(10.0f, 0.0f, kBox - 10.0f), 42.0f);  // the top left corner cell
    // The map keeps no distress times itself; it writes them into the grid of the team's AI
    // record, so they are counted there.
    const DistressGrid& grid = GetGlobalAI()->GetTeam(2)->GetDistressGrid();
    int written = 0;
    for (float t : grid.GetCells()) written += t == 42.0f;
    EXPECT_EQ(written, 4) << "only the block's cells inside the grid";

    // Explored: the cell of (250, 250) (row 15, column 0 at 500).
    map.MarkExplored(Vector3(250.0f, 0.0f, 250.0f));
    // Marking a cell does not refresh the distances to explored cells. The frontier test reads
    // those distances, so an update has to run in between.
    Update(2);
    EXPECT_FALSE(map.IsExplorationFrontier(Vector3(250.0f, 0.0f, 250.0f))) << "distance 0";
    EXPECT_TRUE(map.IsExplorationFrontier(Vector3(750.0f, 0.0f, 750.0f))) << "distance 1";
    EXPECT_FALSE(map.IsExplorationFrontier(Vector3(1250.0f, 0.0f, 250.0f))) << "distance 2";
    EXPECT_FLOAT_EQ(map.GetExploredFraction(), 1.0f / 256.0f);
    map.AddExplorationCount(Vector3(250.0f, 0.0f, 250.0f));
    // Clamped, x = -10 would land in the same column 0 as the count before it and make the result
    // 2. The expected 1 shows that a position outside is ignored.
    map.AddExplorationCount(Vector3(-10.0f, 0.0f, 250.0f));  // outside the box
    EXPECT_EQ(map.GetExplorationCount(Vector3(250.0f, 0.0f, 250.0f)), 1);
    map.ClearExploration();
    EXPECT_EQ(map.GetExplorationCount(Vector3(250.0f, 0.0f, 250.0f)), 0);
}

// ---- the search ----

bool WestHalfIsNebula(const Vector3& p) { return p.x < 4000.0f; }

TEST_F(StrategicMapWorld, TheSearchTakesOneOfTheFirstSixteenCellsAndFailsOnAnExploredMap) {
    StrategicMap& map = Map(2);
    const Vector3 middle(4250.0f, 0.0f, 3750.0f);  // row 8, column 8
    // The start cell is row 8, column 8. Ring 0 gives 1 cell and ring 1 gives 8. The remaining 7
    // come from ring 2 in scan order: the five of row 6, then columns 6 and 10 of row 7.
    std::set<std::pair<int32_t, int32_t>> allowed = {{8, 8}};
    for (int32_t r = 7; r <= 9; ++r)
        for (int32_t c = 7; c <= 9; ++c) allowed.insert({r, c});
    for (int32_t c = 6; c <= 10; ++c) allowed.insert({6, c});
    allowed.insert({7, 6});
    allowed.insert({7, 10});
    ASSERT_EQ(allowed.size(), 16u);
    std::set<std::pair<int32_t, int32_t>> got;
    // Enough draws to meet all sixteen cells: with even draws a given one is missed with a chance
    // of (15/16)^400, about 6e-12.
    for (int i = 0; i < 400; ++i) {
        Vector3 out;
        ASSERT_TRUE(map.FindUnexploredCell(middle, 0.0f, true, out));
        int32_t r = 0, c = 0;
        ASSERT_TRUE(map.Explored().g.CellOf(out.x, out.z, r, c));
        EXPECT_FLOAT_EQ(out.x, map.Explored().g.CenterX(c));
        EXPECT_GE(out.y, -500.0f);
        EXPECT_LE(out.y, 500.0f);
        got.insert({r, c});
    }
    EXPECT_EQ(got, allowed);
    // Nebula cells are never taken when nebulas are not allowed.
    for (int i = 0; i < 100; ++i) {
        Vector3 out;
        // Column 8 starts at x = 4000 and column 7 has its middle at 3750, so the filter cuts the
        // rings in half and the search has to fill up from further east.
        ASSERT_TRUE(map.FindUnexploredCellWith(middle, 0.0f, &WestHalfIsNebula, out, -1));
        EXPECT_GE(out.x, 4000.0f);
    }
    // The ring limit: within ring 0 only the start cell.
    map.MarkExplored(middle);
    Vector3 out;
    EXPECT_FALSE(map.FindUnexploredCell(middle, 0.0f, true, out, 0));
    EXPECT_TRUE(map.FindUnexploredCell(middle, 0.0f, true, out, 1));
    for (int32_t& v : map.Explored().cells) v = 1;
    EXPECT_FALSE(map.FindUnexploredCell(middle, 0.0f, true, out)) << "a fully explored map";
    EXPECT_FALSE(GetStrategicAIServices().nextUnexploredPoint(2, middle, 100000.0f, out));
}

// ---- debug views ----

struct Drawn {
    Vector3 a, b;
    float r, g, bl;
};
// The recorder is a plain function pointer and cannot carry a target of its own, so the vector to
// fill is reached through this global. It points at a local of the test and must be cleared before
// that goes out of scope.
std::vector<Drawn>* s_drawn = nullptr;
void RecordRect(const Vector3& a, const Vector3& b, float r, float g, float bl) {
    if (s_drawn) s_drawn->push_back({a, b, r, g, bl});
}

TEST_F(StrategicMapWorld, TheViewsDrawUnexploredCellsBlackKillsBlueAndLossesRed) {
    StrategicMap& map = Map(2);
    std::vector<Drawn> drawn;
    s_drawn = &drawn;
    SetStrategicRectRecorder(&RecordRect);
    // Before an update the maxima are 0: neither threat nor death is drawn.
    map.DrawThreatMap();
    map.DrawDeathMap();
    EXPECT_TRUE(drawn.empty());
    // Exploration: every cell not explored, black, at height 10, corners
    // truncated to integers.
    map.MarkExplored(Vector3(250.0f, 0.0f, kBox - 250.0f));
    map.DrawExplorationMap();
    // 16 * 16 cells less the explored one at the top left, which is also why the first rectangle
    // belongs to cell (0, 1).
    ASSERT_EQ(drawn.size(), 255u);
    EXPECT_EQ(drawn[0].a.x, 500.0f) << "cell (0, 1)";
    EXPECT_EQ(drawn[0].a.z, kBox);
    EXPECT_EQ(drawn[0].b.x, 1000.0f);
    EXPECT_EQ(drawn[0].b.z, kBox - 500.0f);
    EXPECT_EQ(drawn[0].a.y, 10.0f);
    for (const Drawn& d : drawn) EXPECT_TRUE(d.r == 0.0f && d.g == 0.0f && d.bl == 0.0f);
    // Death: with diminishment 5, 45 (a kill) becomes 40, -25 (a loss) -20,
    // -85 -80 (red capped at 1), 3 fades to 0 and is not drawn.
    drawn.clear();
    map.AddDeath(45.0, Vector3(1100.0f, 0.0f, 1100.0f));
    map.AddDeath(-25.0, Vector3(3100.0f, 0.0f, 3100.0f));
    map.AddDeath(-85.0, Vector3(5100.0f, 0.0f, 5100.0f));
    map.AddDeath(3.0, Vector3(7100.0f, 0.0f, 7100.0f));
    Update(2);
    map.DrawDeathMap();
    ASSERT_EQ(drawn.size(), 3u);
    std::vector<std::array<float, 3>> colours;
    for (const Drawn& d : drawn) colours.push_back({d.r, d.g, d.bl});
    // The shades are the faded amounts over the maximum of 40: the loss of 80 would be 2 and is
    // capped at 1, the loss of 20 gives 0.5 and the kill of 40 gives full blue. They come in the
    // order of rows 5, 9 and 13.
    const std::vector<std::array<float, 3>> want = {
        {1.0f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};  // rows from the top
    EXPECT_EQ(colours, want);
    SetStrategicRectRecorder(nullptr);
    s_drawn = nullptr;
}

// ---- saves ----

TEST_F(StrategicMapWorld, TheMapComesBackFromBothSaveFormsAndASpoiledGridIsRefused) {
    Make(fighter, 1, 1010.0f, 1010.0f, 300.0f)->isVisible |= 1u << 2;
    Make(base, 1, 6100.0f, 1100.0f);
    StrategicMap& map = Map(2);
    map.MarkExplored(Vector3(1010.0f, 0.0f, 1010.0f));
    map.AddDeath(-30.0, Vector3(3100.0f, 0.0f, 3100.0f));
    map.AddExplorationCount(Vector3(4100.0f, 0.0f, 4100.0f));
    map.ReportUnreachable(Vector3(1.0f, 2.0f, 3.0f));
    Update(2);
    AI_Team& slot = *GetGlobalAI()->GetTeam(2);
    // The copies are taken after the update, so the recorded death is already faded from -30 to
    // -25.
    const std::vector<float> threat = map.Threat().cells;
    const std::vector<double> death = map.Death().cells;
    const std::vector<int32_t> explored = map.Explored().cells;
    const std::vector<int32_t> enemyBases = StrategicMap::SharedEnemyBases().cells;
    const std::string path = (tree.Root() / "map.sav").string();
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        {
            FileWriterDisk w(path);
            w.SetBinary(binary);
            ASSERT_TRUE(slot.Save(w));
            // The shared grids are not part of a team's own save. They are written once after it
            // and have to be read back in the same order.
            ASSERT_TRUE(StrategicMap::SaveShared(w));
        }
        // What a fresh game's map holds.
        map.Threat().Zero();
        map.Death().Zero();
        map.ClearExploration();
        StrategicMap::SharedEnemyBases().Zero();
        {
            FileReader r(path);
            r.SetBinary(binary);
            // This file holds no save header, so the reader has to be told the version by hand.
            r.SetVersion(kSaveCurrentVersion);
            ASSERT_TRUE(slot.Load(r));
            ASSERT_TRUE(StrategicMap::LoadShared(r));
        }
        EXPECT_EQ(map.Threat().cells, threat);
        EXPECT_EQ(map.Death().cells, death);
        EXPECT_EQ(map.Explored().cells, explored);
        EXPECT_EQ(StrategicMap::SharedEnemyBases().cells, enemyBases);
        EXPECT_EQ(map.GetExplorationCount(Vector3(4100.0f, 0.0f, 4100.0f)), 1);
        EXPECT_TRUE(map.IsUpdated());
        EXPECT_EQ(map.GetVisibleHostileCount(), 1);
        EXPECT_EQ(map.GetUnreachableCount(), 1);
        EXPECT_EQ(map.GetEnemyBasePeakValue(), 1);
    }
    // Rows past the cell cap, or cells past the bytes left: refused, the map
    // as it was.
    {
        FileWriterDisk w(path);
        ASSERT_TRUE(slot.Save(w));
    }
    // 2000000 rows break the limit on cells by themselves. 33 is one more than the 32 saved, a
    // plausible size for which the file does not hold enough data.
    for (const char* spoil : {"2000000", "33"}) {
        SCOPED_TRACE(spoil);
        std::string text = ReadWholeFile(path);
        // The search starts at the map's own marker, so that a "rows" value saved earlier in the
        // team record is not the one changed.
        ASSERT_TRUE(ReplaceSavedValue(text, "rows", spoil, text.find("hasStrategicMap")));
        tree.Write("spoiled.sav", text);
        // A value that is not in the file: if it survives the failed load, the grid was refused
        // before anything was written into it.
        map.Threat().At(0, 0) = 12.0f;
        FileReader r((tree.Root() / "spoiled.sav").string());
        r.SetVersion(kSaveCurrentVersion);
        LogCapture log({&AI_MAP_LOG});
        EXPECT_FALSE(slot.Load(r));
        EXPECT_NE(log.Finish().find("refused"), std::string::npos);
        EXPECT_FLOAT_EQ(map.Threat().At(0, 0), 12.0f);
    }
}

// ---- the configuration ----

struct ConfigRow {
    const char* name;
    std::string text;
    int32_t threat, empire;
    double coefficient;
    int32_t cycles;
    bool error;
};

class StrategicMapConfigFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(tree.Open("palisade_strategic_config")); }
    TempDataTree tree;
};

TEST_F(StrategicMapConfigFile, UnusableValuesTakeTheirDefaultsWithAnErrorLine) {
    // The error line is tied to the resolutions: the two rows in which one is missing or 0 expect
    // it, while negative cycles and an infinite coefficient are replaced silently. A missing
    // coefficient stays at -1. Where a row appends to the standard text, the later assignment
    // wins.
    const ConfigRow rows[] = {
        {"the file as written", kConfig, 250, 500, 0.5, 0, false},
        {"a missing key reads -1: the resolution takes its default", "int empire_map_resolution = 700;\n",
         250, 700, -1.0, 0, true},
        {"a resolution of 0", "int threat_map_resolution = 0;\nint relaxation_cycles = 2;\n", 250, 500, -1.0,
         2, true},
        {"negative cycles are 0", std::string(kConfig) + "relaxation_cycles = -4;\n", 250, 500, 0.5, 0,
         false},
        {"a coefficient not finite", std::string(kConfig) + "relaxation_coefficient = 1.0 / 0.0;\n", 250, 500,
         0.5, 0, false},
    };
    for (const ConfigRow& row : rows) {
        SCOPED_TRACE(row.name);
        tree.Write("strategic_AI_config.txt", row.text);
        // Mounted again for each row, because the file has just been rewritten.
        tree.Mount();
        LogCapture log({&AI_MAP_LOG});
        const StrategicMapConfig c = StrategicMapConfig::Read(nullptr);
        const std::string text = log.Finish();
        EXPECT_EQ(c.threatResolution, row.threat);
        EXPECT_EQ(c.empireResolution, row.empire);
        EXPECT_DOUBLE_EQ(c.relaxationCoefficient, row.coefficient);
        EXPECT_EQ(c.relaxationCycles, row.cycles);
        EXPECT_EQ(
            text.find("ERROR Reading AI Map Config File 'strategic_AI_config.txt'.") != std::string::npos,
            row.error)
            << text;
    }
    tree.Mount();
    LogCapture log({&AI_MAP_LOG});
    const StrategicMapConfig missing = StrategicMapConfig::Read("absent.txt");
    EXPECT_NE(log.Finish().find("ERROR Reading AI Map Config File 'absent.txt'."), std::string::npos);
    EXPECT_EQ(missing.threatResolution, StrategicMapConfig().threatResolution);
    EXPECT_EQ(missing.relaxationCycles, 0);
}

TEST(StrategicMapGeometry, AGridHoldsAtMostAMillionCellsAndAtLeastOne) {
    // At the requested 1 unit this box would need 1e14 cells. The cell size has to grow instead,
    // to about 10000 units for 1000 x 1000 cells. The product is taken in 64 bits so that the
    // check itself cannot overflow.
    const StrategicGridGeometry huge = StrategicGridGeometry::Over(0.0f, 0.0f, 1e7f, 1e7f, 1);
    EXPECT_LE(int64_t(huge.rows) * huge.columns, StrategicGridGeometry::kMaxCells);
    EXPECT_GE(double(huge.rows) * huge.size, 1e7) << "still over the whole box";
    // A box without extent still gets one cell, so lookups and loops over the grid need no special
    // case for an empty one.
    const StrategicGridGeometry empty = StrategicGridGeometry::Over(5.0f, 5.0f, 5.0f, 5.0f, 250);
    EXPECT_EQ(empty.rows, 1);
    EXPECT_EQ(empty.columns, 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const StrategicGridGeometry bad = StrategicGridGeometry::Over(nan, 0.0f, nan, 10.0f, 250);
    EXPECT_TRUE(bad.Valid());
}

}  // namespace
