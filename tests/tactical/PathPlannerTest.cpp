/*
 * Checks the octree, the search over its leaves and the planner built on both. The first tests
 * drive bare trees: shapes are written into cells, LinkChildren turns leaves into graph nodes, and
 * the links are read back. The fixture tests go through a planner whose shapes are added, removed
 * and planned round, and some compare whole octrees and paths bit for bit. The last test uses the
 * planner shared by the game and restores the global map afterwards. Tree calls take positions
 * relative to the cube's corner and planner calls take world positions, so tests that mix them
 * subtract the planner's origin.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "rules/RtsConfig.h"
#include "rules/Terramap.h"
#include "tactical/AStar.h"
#include "net/AiPath.h"
#include "tactical/FreeSpaceOctree.h"
#include "tactical/PathPlanner.h"

namespace {
constexpr int32_t kBlocked = PathPlanner::kBlockedValue;

// Every cell in visiting order: level, coordinates, value, leaf or not.
std::vector<int64_t> Dump(const FreeSpaceOctree& tree) {
    // Two numbers per cell let whole trees be compared with one vector equality, which covers
    // structure, values and visiting order together.
    std::vector<int64_t> out;
    tree.ForEachCell([&](const OctreeCell& c) {
        // Each coordinate has 16 bits, so the packed fields stay apart as long as x, y and z are
        // below 65536.
        out.push_back((int64_t(c.level) << 48) | (int64_t(c.x) << 32) | (int64_t(c.y) << 16) | c.z);
        // Doubling the value frees the lowest bit for the split flag: a leaf of 198 gives 396, a
        // split cell of 198 gives 397.
        out.push_back(int64_t(c.value) * 2 + (c.children ? 1 : 0));
    });
    return out;
}

// Every leaf's links in their order: target position and cost, as bits.
std::vector<uint32_t> Links(const FreeSpaceOctree& tree) {
    // Targets are named by position, not by pointer, because the two trees being compared hold
    // different node objects. Link order counts too, since a search visits links in list order.
    std::vector<uint32_t> out;
    tree.ForEachCell([&](const OctreeCell& c) {
        // Split cells and leaves without a node add nothing, so trees that have not been linked
        // yet would compare as equal empty lists.
        if (c.children || !c.node) return;
        // Marks where a leaf's links begin. These bits form a NaN, so no finite coordinate or cost
        // can be mistaken for the mark, and a link moved from one leaf to the next shows up.
        out.push_back(0xFFFFFFFFu);
        for (const A_Star_Link* l = c.node->links; l; l = l->next)
            for (float f : {l->target->position.x, l->target->position.y, l->target->position.z, l->cost})
                out.push_back(std::bit_cast<uint32_t>(f));
    });
    return out;
}

std::vector<uint32_t> Bits(const AiPath& path) {
    // Three words per point, compared as bits so that even a difference in the last place counts.
    // A straight path of two points gives 6 words.
    std::vector<uint32_t> out;
    for (const Vector3& p : path.GetPoints())
        for (float f : {p.x, p.y, p.z}) out.push_back(std::bit_cast<uint32_t>(f));
    return out;
}

const A_Star_Link* LinkTo(const A_Star_Node* from, const A_Star_Node* to) {
    // Links run one way, so a null result says nothing about the link back; tests ask for each
    // direction separately.
    for (const A_Star_Link* l = from->links; l; l = l->next)
        if (l->target == to) return l;
    return nullptr;
}
}  // namespace

TEST(FreeSpaceOctree, LevelsHalveDownToTheMinimumCell) {
    // Level 8 cells measure 40000 / 256 = 156.25, still above the minimum of 100, so one more
    // halving gives level 9 and 40000 / 512 = 78.125. The smallest cell may therefore be smaller
    // than the minimum asked for.
    FreeSpaceOctree tree(40000.0f, 100.0f, 10, kBlocked);
    EXPECT_EQ(tree.GetLevelCount(), 10);
    EXPECT_FLOAT_EQ(tree.GetLevelSize(9), 78.125f);
    EXPECT_EQ(tree.GetLeafCount(), 1);
}

TEST(FreeSpaceOctree, EdgeCases) {
    // A box exactly filling the cube: the root leaf takes the value, unsplit.
    {
        FreeSpaceOctree tree(800.0f, 100.0f, 10, kBlocked);
        tree.ApplyBox(Vector3(0, 0, 0), Vector3(800, 800, 800), 100.0f, 77, false);
        EXPECT_EQ(tree.GetRoot().value, 77);
        EXPECT_EQ(tree.GetRoot().children, nullptr);
    }
    // Raise-only keeps the higher value; the default written back restores
    // and merges everything into the root again.
    {
        FreeSpaceOctree tree(1600.0f, 100.0f, 10, kBlocked);
        // The centre is the corner where all eight children of the root meet, so the sphere
        // reaches into every one of them.
        const Vector3 c(800, 800, 800);
        tree.ApplySphere(c, 300.0f, 100.0f, 198, true);
        const int32_t leaves = tree.GetLeafCount();
        EXPECT_GT(leaves, 8);
        tree.ApplySphere(c, 300.0f, 100.0f, 50, true);
        EXPECT_EQ(tree.FindLeaf(c)->value, 198);
        // This point is 50, 50 and 250 away from the centre on the three axes, about 260 in all
        // and so inside the radius of 300. It checks the raise-only rule away from the middle as
        // well.
        EXPECT_EQ(tree.FindLeaf(Vector3(850, 850, 1050))->value, 198);
        // Uniform children of cells that had children merge.
        const int32_t raised = tree.GetLeafCount();
        EXPECT_LT(raised, leaves);
        // With the last argument false the value is written even where it is lower, which is how
        // 198 gets back to the default of 10.
        tree.ApplySphere(c, 300.0f, 100.0f, 10, false);
        int32_t above = 0;
        // Split cells are passed over: what counts is that no leaf still holds anything but the
        // default.
        tree.ForEachCell([&](const OctreeCell& cell) { above += !cell.children && cell.value != 10; });
        EXPECT_EQ(above, 0);
        EXPECT_LT(tree.GetLeafCount(), raised);
    }
    // A box that only touches a cell's face leaves the cell alone.
    {
        FreeSpaceOctree tree(800.0f, 100.0f, 10, kBlocked);
        tree.ApplyBox(Vector3(0, 0, 0), Vector3(400, 400, 400), 400.0f, 50, false);
        ASSERT_NE(tree.GetRoot().children, nullptr);
        EXPECT_EQ(tree.GetRoot().children[0]->value, 50);
        // This box fills child 1 exactly and shares the face x = 400 with child 0. If touching
        // counted as overlap, the fine resolution of 1 would split child 0 instead of leaving it
        // whole at 50.
        tree.ApplyBox(Vector3(400, 0, 0), Vector3(800, 400, 400), 1.0f, 60, false);
        EXPECT_EQ(tree.GetRoot().children[0]->value, 50);
        EXPECT_EQ(tree.GetRoot().children[0]->children, nullptr);
        EXPECT_EQ(tree.GetRoot().children[1]->value, 60);
        // Touches the cube from outside at x = 800, so no child may take the 70.
        tree.ApplyBox(Vector3(800, 0, 0), Vector3(900, 800, 800), 1.0f, 70, false);
        for (int i = 0; i < 8; ++i) EXPECT_NE(tree.GetRoot().children[i]->value, 70);
    }
    // The link cost: distance times the size-weighted mean value.
    EXPECT_FLOAT_EQ(FreeSpaceOctree::JoinCost(150.0f, 100.0f, 10, 200.0f, 40), 4500.0f);
    {
        // Leaves of 100 (value 10) and 200 (value 40) side by side on x.
        FreeSpaceOctree tree(400.0f, 100.0f, 10, kBlocked);
        // The resolution of 150 makes the cell of 200 split but not the cells of 100 below it. The
        // value equals the default, so the box serves to make a small leaf, not a costly one.
        tree.ApplyBox(Vector3(100, 0, 0), Vector3(200, 100, 100), 150.0f, 10, false);
        tree.ApplyBox(Vector3(200, 0, 0), Vector3(400, 200, 200), 200.0f, 40, false);
        A_Star_Graph_Map graph;
        tree.LinkChildren(graph);
        EXPECT_FALSE(tree.IsChanged());
        const OctreeCell* small = tree.FindLeaf(Vector3(150, 50, 50));
        const OctreeCell* big = tree.FindLeaf(Vector3(300, 50, 50));
        // The cost check below rests on these two sizes; had the cells merged or split further, it
        // would compare the wrong pair.
        ASSERT_EQ(tree.CellSize(*small), 100.0f);
        ASSERT_EQ(tree.CellSize(*big), 200.0f);
        const float d = PlannerDistance(small->node->position, big->node->position);
        const A_Star_Link* ab = LinkTo(small->node, big->node);
        const A_Star_Link* ba = LinkTo(big->node, small->node);
        ASSERT_TRUE(ab && ba);
        EXPECT_FLOAT_EQ(ab->cost, FreeSpaceOctree::JoinCost(d, 100.0f, 10, 200.0f, 40));
        // Both directions must cost exactly the same, to the last bit, so the cost cannot depend
        // on which leaf the link was made from.
        EXPECT_EQ(ab->cost, ba->cost);
        EXPECT_EQ(graph.GetNodes().size(), size_t(tree.GetLeafCount()));
    }
    // Free beside blocked: only the way out of the blocked leaf.
    {
        FreeSpaceOctree tree(400.0f, 200.0f, 10, kBlocked);
        // The cube splits into eight cells of 200, and the box fills the four with x above 200.
        tree.ApplyBox(Vector3(200, 0, 0), Vector3(400, 400, 400), 200.0f, kBlocked, false);
        A_Star_Graph_Map graph;
        tree.LinkChildren(graph);
        const OctreeCell* freeLeaf = tree.FindLeaf(Vector3(100, 100, 100));
        const OctreeCell* blocked = tree.FindLeaf(Vector3(300, 100, 100));
        // One-way links are what let a path start in blocked space and leave it while no path can
        // enter. The planner's blocked goal and blocked start cases further down rely on this.
        EXPECT_NE(LinkTo(blocked->node, freeLeaf->node), nullptr);
        EXPECT_EQ(LinkTo(freeLeaf->node, blocked->node), nullptr);
        // Two blocked leaves: both ways at the fixed cost.
        const OctreeCell* blocked2 = tree.FindLeaf(Vector3(300, 300, 100));
        const A_Star_Link* bb = LinkTo(blocked->node, blocked2->node);
        ASSERT_NE(bb, nullptr);
        EXPECT_EQ(bb->cost, 100000.0f);
    }
    // A segment into a high-value leaf passes a low threshold; one through
    // it does not.
    {
        FreeSpaceOctree tree(800.0f, 100.0f, 10, kBlocked);
        tree.ApplyBox(Vector3(400, 0, 0), Vector3(600, 200, 200), 200.0f, 198, false);
        // The segment ends at x = 450, inside the leaf of 198 that begins at x = 400. The leaf
        // holding the end point is not held against it, so callers who care must check the end's
        // value themselves.
        EXPECT_TRUE(tree.IsSegmentWithin(Vector3(50, 50, 50), Vector3(450, 50, 50), 10));
        EXPECT_FALSE(tree.IsSegmentWithin(Vector3(50, 50, 50), Vector3(750, 50, 50), 10));
        EXPECT_FALSE(tree.IsSegmentWithin(Vector3(750, 50, 50), Vector3(50, 50, 50), 10));
        // At y = 350 the line passes beside the box, which ends at y = 200.
        EXPECT_TRUE(tree.IsSegmentWithin(Vector3(50, 350, 50), Vector3(750, 350, 50), 10));
        // The threshold is inclusive: a leaf of 198 passes a limit of 198.
        EXPECT_TRUE(tree.IsSegmentWithin(Vector3(750, 50, 50), Vector3(50, 50, 50), 198));
        // Along a dividing plane, the walk still ends.
        EXPECT_TRUE(tree.IsSegmentWithin(Vector3(0, 200, 300), Vector3(800, 200, 300), 10));
    }
}

TEST(FreeSpaceOctree, FindLeafSendsPlanePointsTheDirectionsWay) {
    FreeSpaceOctree tree(800.0f, 100.0f, 10, kBlocked);
    tree.ApplyBox(Vector3(0, 0, 0), Vector3(400, 400, 400), 400.0f, 50, false);
    const Vector3 onPlane(400, 100, 100);
    // Without a direction a point on the plane x = 400 belongs to the lower cell. With one, a
    // negative x picks the lower cell, and a positive or zero x picks the upper.
    EXPECT_EQ(tree.FindLeaf(onPlane), tree.GetRoot().children[0]);
    EXPECT_EQ(tree.FindLeaf(onPlane, Vector3(1, 0, 0)), tree.GetRoot().children[1]);
    EXPECT_EQ(tree.FindLeaf(onPlane, Vector3(0, 0, 1)), tree.GetRoot().children[1]);
    EXPECT_EQ(tree.FindLeaf(onPlane, Vector3(-1, 0, 0)), tree.GetRoot().children[0]);
    Vector3 out;
    // The result tells whether the point was inside already, and the clamped point is written even
    // when it was not. Faces belong to the cube, so y = 800 below still counts as inside.
    EXPECT_FALSE(tree.ClampToCube(Vector3(-5, 900, 10), out));
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 800.0f);
    EXPECT_TRUE(tree.ClampToCube(Vector3(5, 800, 0), out));
}

TEST(FreeSpaceOctree, EllipsoidMarksOnlyTheCellsItReaches) {
    FreeSpaceOctree tree(1600.0f, 100.0f, 10, kBlocked);
    // Half-axes 400 on x, 100 on y and z round (800, 800, 800).
    Matrix34 m(Vector3(1.0f / 400, 0, 0), Vector3(0, 1.0f / 100, 0), Vector3(0, 0, 1.0f / 100),
               Vector3(-2.0f, -8.0f, -8.0f));
    // The matrix takes a point into a space where the ellipsoid is the unit sphere. (1150, 800,
    // 800) becomes (0.875, 0, 0) and is inside; (750, 1050, 750) becomes (-0.125, 2.5, -0.5) and
    // is outside.
    tree.ApplyEllipsoid(m, 100.0f, 198, true);
    EXPECT_EQ(tree.FindLeaf(Vector3(800, 800, 800))->value, 198);
    EXPECT_EQ(tree.FindLeaf(Vector3(1150, 800, 800))->value, 198);
    EXPECT_EQ(tree.FindLeaf(Vector3(1350, 750, 750))->value, 10);
    EXPECT_EQ(tree.FindLeaf(Vector3(750, 1050, 750))->value, 10);
    EXPECT_EQ(tree.FindLeaf(Vector3(1250, 1050, 750))->value, 10);
}

// Gives each test its own planner on a map of 20000 by 5000 by 20000 with no shapes in it, so
// shapes from one test cannot reach the next.
class PathPlannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_planner = std::make_unique<PathPlanner>();
        m_planner->Build(Vector3(0, 0, 0), Vector3(20000, 5000, 20000));
        SetPathPlanningEnabled(true);
    }
    std::unique_ptr<AiPath> Plan(const Vector3& a, const Vector3& b, bool exact = false) {
        // Starts at 1 so that the check below proves PlanPath wrote the 0 itself. The check also
        // runs when no path comes back, so even a refused plan must set it.
        float out = 1.0f;
        AiPath* p = m_planner->PlanPath(a, b, exact, false, out, false);
        EXPECT_EQ(out, 0.0f);
        // The caller owns the returned path, which may be null.
        return std::unique_ptr<AiPath>(p);
    }
    // World point to its leaf's value.
    int32_t ValueAt(const Vector3& p) {
        const FreeSpaceOctree* tree = m_planner->GetOctree();
        Vector3 inside;
        // The clamp's result is ignored on purpose: a point outside the cube reads the nearest
        // leaf on its border.
        tree->ClampToCube(p - m_planner->GetOrigin(), inside);
        return tree->FindLeaf(inside)->value;
    }
    std::unique_ptr<PathPlanner> m_planner;
};

TEST_F(PathPlannerTest, BuildBlocksOutsideTheMapAndWeighsByTheDefault) {
    // The cube is four times the longest side of the map, 4 * 20000, so there is space round the
    // map that has to be blocked.
    EXPECT_EQ(m_planner->GetOctree()->GetRootSize(), 80000.0f);
    // With 10 as the lowest value in the tree, a link between free leaves costs at least 10 times
    // its length, so the estimate can use the same factor without overshooting.
    EXPECT_EQ(m_planner->GetGraph()->weight, 10.0f);
    EXPECT_TRUE(m_planner->IsPointFree(Vector3(100, 100, 100)));
    EXPECT_FALSE(m_planner->IsPointFree(Vector3(-100, 100, 100)));
    EXPECT_FALSE(m_planner->IsPointFree(Vector3(100, 5100, 100)));
    // This point lies beyond the cube itself, not just beyond the map, and must still count as not
    // free.
    EXPECT_FALSE(m_planner->IsPointFree(Vector3(1e9f, 0, 0)));

    // One wormhole pair (two test objects) makes the heuristic plain.
    PathPlanner::SetPositionQuery([](uint32_t h, Vector3& p) {
        p = h == 1 ? Vector3(1000, 1000, 1000) : Vector3(19000, 1000, 19000);
        return true;
    });
    EXPECT_EQ(m_planner->AddWormholePair(1, 2), 0);
    // The pair has no order: adding it the other way round gives the same result as before, and
    // removing (2, 1) below takes away what (1, 2) added.
    EXPECT_EQ(m_planner->AddWormholePair(2, 1), 0);
    m_planner->Update(false);
    // A jump covers a long distance without paying 10 per unit for it, so the estimate has to drop
    // while a pair exists.
    EXPECT_EQ(m_planner->GetGraph()->weight, 1.0f);
    float out;
    std::unique_ptr<AiPath> jump(
        m_planner->PlanPath(Vector3(900, 1000, 1000), Vector3(19100, 1000, 19000), false, false, out, true));
    ASSERT_TRUE(jump);
    EXPECT_EQ(jump->GetPointCount(), 4);  // start, both mouths, goal
    m_planner->RemoveWormholePair(2, 1);
    m_planner->Update(false);
    EXPECT_EQ(m_planner->GetGraph()->weight, 10.0f);
    // The query is static and so shared by all planners; it is cleared so that later tests do not
    // get these made-up positions.
    PathPlanner::SetPositionQuery(nullptr);
}

TEST_F(PathPlannerTest, GoalsOutsideTheMapAreClampedUnlessKeptExact) {
    const Vector3 start(1000, 1000, 1000);
    const Vector3 outside(25000, 1000, 3000);
    std::unique_ptr<AiPath> p = Plan(start, outside);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->pathType, AiPath::TYPE_DEFAULT);
    EXPECT_EQ(p->GetPoint(0).x, start.x);
    // Just the x coordinate was outside, so 25000 becomes 20000 while z stays at 3000.
    EXPECT_EQ(p->GetPoints().back().x, 20000.0f);
    EXPECT_EQ(p->GetPoints().back().z, 3000.0f);
    std::unique_ptr<AiPath> exact = Plan(start, outside, true);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->GetPoints().back().x, 25000.0f);
    // An exact goal lets the path end outside the map, but it must not climb over the top on the
    // way.
    for (const Vector3& q : exact->GetPoints()) EXPECT_LE(q.y, 5000.0f);
}

// Every face alike: a goal on a face or beyond it plans to the face, the
// minimum faces as the maximum ones, and the face points are free.
TEST_F(PathPlannerTest, GoalsOnOrBeyondEveryFaceOfTheMapPlan) {
    const Vector3 start(10000, 2500, 10000);
    struct Case {
        Vector3 goal, clamped;
    } cases[] = {
        {{0, 2500, 7000}, {0, 2500, 7000}},
        {{-1, 2500, 7000}, {0, 2500, 7000}},
        {{20000, 2500, 7000}, {20000, 2500, 7000}},
        {{20500, 2500, 7000}, {20000, 2500, 7000}},
        {{7000, 0, 7000}, {7000, 0, 7000}},
        {{7000, -4500, 7000}, {7000, 0, 7000}},
        {{7000, 5000, 7000}, {7000, 5000, 7000}},
        {{7000, 5100, 7000}, {7000, 5000, 7000}},
        {{7000, 2500, 0}, {7000, 2500, 0}},
        {{7000, 2500, -50}, {7000, 2500, 0}},
        {{7000, 2500, 20000}, {7000, 2500, 20000}},
        {{7000, 2500, 20050}, {7000, 2500, 20000}},
        {{0, 0, 0}, {0, 0, 0}},
        {{-10, -10, -10}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Each goal is planned both ways: clamped, the path ends on the face; exact, it ends at
        // the goal as given, even outside the map.
        for (bool exact : {false, true}) {
            std::unique_ptr<AiPath> p = Plan(start, c.goal, exact);
            ASSERT_TRUE(p) << c.goal.x << " " << c.goal.y << " " << c.goal.z << " " << exact;
            const Vector3 end = p->GetPoints().back();
            const Vector3 want = exact ? c.goal : c.clamped;
            EXPECT_EQ(end.x, want.x) << c.goal.x << " " << c.goal.y << " " << c.goal.z;
            EXPECT_EQ(end.y, want.y) << c.goal.x << " " << c.goal.y << " " << c.goal.z;
            EXPECT_EQ(end.z, want.z) << c.goal.x << " " << c.goal.y << " " << c.goal.z;
        }
        // The face itself belongs to the map, on the minimum sides as on the maximum ones.
        EXPECT_TRUE(m_planner->IsPointFree(c.clamped))
            << c.clamped.x << " " << c.clamped.y << " " << c.clamped.z;
    }
}

TEST_F(PathPlannerTest, SameLeafBlockedGoalAndBadInput) {
    std::unique_ptr<AiPath> same = Plan(Vector3(10, 10, 10), Vector3(30, 20, 10));
    ASSERT_TRUE(same);
    EXPECT_EQ(same->pathType, AiPath::TYPE_PLAIN);
    EXPECT_EQ(same->GetPointCount(), 2);
    // Both points share a leaf, so the path is the straight line and no node is expanded.
    EXPECT_EQ(m_planner->GetLastExpanded(), 0);

    const int32_t blocked = kBlocked;
    // The box spans the full height of 5000, and no Update call follows, so the plans below must
    // pick up the change themselves.
    ASSERT_TRUE(
        m_planner->AddObstacleBox(Vector3(9000, 0, 9000), Vector3(11000, 5000, 11000), 0, 100, &blocked));
    EXPECT_FALSE(Plan(Vector3(1000, 1000, 1000), Vector3(10000, 2000, 10000)));
    EXPECT_FALSE(m_planner->IsPointFree(Vector3(10000, 2000, 10000)));
    // Out of blocked space there is a way.
    std::unique_ptr<AiPath> out = Plan(Vector3(10000, 2000, 10000), Vector3(1000, 1000, 1000));
    EXPECT_TRUE(out);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(Plan(Vector3(nan, 0, 0), Vector3(1000, 1000, 1000)));
    EXPECT_FALSE(Plan(Vector3(0, 0, 0), Vector3(1000, std::numeric_limits<float>::infinity(), 1000)));
    const int32_t v = 198;
    // A refused shape must not be recorded either, since recorded shapes are written into the tree
    // again by later builds.
    const size_t shapes = m_planner->GetShapes().size();
    EXPECT_FALSE(m_planner->AddObstacleSphere(Vector3(nan, 0, 0), 100, 25, &v));
    EXPECT_FALSE(m_planner->AddObstacleBox(Vector3(0, 0, 0), Vector3(1, 1, 1), nan, 25, &v));
    EXPECT_FALSE(m_planner->AddObstacleSphere(Vector3(0, 0, 0), 100, 25, nullptr));
    EXPECT_EQ(m_planner->GetShapes().size(), shapes);
}

TEST_F(PathPlannerTest, RemovingOneOverlappingBoxKeepsTheOther) {
    const int32_t high = 198, mid = 150;
    const Vector3 overlap(5500, 1000, 5500);
    ASSERT_TRUE(m_planner->AddObstacleBox(Vector3(4000, 0, 4000), Vector3(6000, 2000, 6000), 0, 200, &high));
    ASSERT_TRUE(m_planner->AddObstacleBox(Vector3(5000, 0, 5000), Vector3(7000, 2000, 7000), 0, 200, &mid));
    EXPECT_EQ(ValueAt(overlap), 198);
    // Removal names the shape by its corners, margin and resolution; the value is not part of it.
    // Simply writing the default over the box would also wipe the overlap, where 150 must come
    // back. A second removal finds nothing and returns false.
    EXPECT_TRUE(m_planner->RemoveObstacleBox(Vector3(4000, 0, 4000), Vector3(6000, 2000, 6000), 0, 200));
    EXPECT_EQ(ValueAt(overlap), 150);
    EXPECT_EQ(ValueAt(Vector3(4500, 1000, 4500)), 10);
    EXPECT_FALSE(m_planner->RemoveObstacleBox(Vector3(4000, 0, 4000), Vector3(6000, 2000, 6000), 0, 200));
    // Two planets overlapping: removing one leaves the other whole.
    const int32_t planet = 198;
    ASSERT_TRUE(m_planner->AddObstacleSphere(Vector3(12000, 2500, 12000), 1000, 250, &planet));
    ASSERT_TRUE(m_planner->AddObstacleSphere(Vector3(13500, 2500, 12000), 1000, 250, &planet));
    EXPECT_TRUE(m_planner->RemoveObstacleSphere(Vector3(12000, 2500, 12000), 1000, 250));
    // 700 from the removed planet's centre and 800 from the other's, so inside both; the next
    // point is 500 from the first and 2000 from the second, so it falls back to 10.
    EXPECT_EQ(ValueAt(Vector3(12700, 2500, 12000)), 198);
    EXPECT_EQ(ValueAt(Vector3(11500, 2500, 12000)), 10);
}

TEST_F(PathPlannerTest, PathsGoRoundCostlySpaceAndStayWithinTheirValues) {
    const int32_t planet = 198;
    const Vector3 centres[] = {{10000, 2500, 10000}, {6000, 2000, 14000}, {14000, 3000, 6000}};
    for (const Vector3& c : centres) ASSERT_TRUE(m_planner->AddObstacleSphere(c, 1200, 300, &planet));
    // The middle of each of these three lines is (10000, 2500, 10000), the centre of the first
    // planet, so a straight path is never the answer.
    const Vector3 ends[][2] = {{{2000, 2500, 2000}, {18000, 2500, 18000}},
                               {{2000, 1000, 14000}, {18000, 4000, 6000}},
                               {{10000, 2500, 500}, {10000, 2500, 19500}}};
    for (const auto& e : ends) {
        std::unique_ptr<AiPath> p = Plan(e[0], e[1]);
        ASSERT_TRUE(p);
        ASSERT_GE(p->GetPointCount(), 2);
        const std::vector<Vector3>& pts = p->GetPoints();
        const FreeSpaceOctree* tree = m_planner->GetOctree();
        for (size_t i = 0; i < pts.size(); ++i) {
            // Needed beside the segment check, which does not hold the value of the last leaf
            // against a segment.
            EXPECT_EQ(ValueAt(pts[i]), 10) << "point " << i;
            for (const Vector3& c : centres) EXPECT_GT(Vector3DistanceSquared(pts[i], c), 1200.0 * 1200.0);
            if (i + 1 < pts.size()) {
                EXPECT_TRUE(tree->IsSegmentWithin(pts[i] - m_planner->GetOrigin(),
                                                  pts[i + 1] - m_planner->GetOrigin(), 10))
                    << "segment " << i;
            }
        }
    }
}

TEST_F(PathPlannerTest, ShapeOrderDoesNotChangeTheOctreeOrThePaths) {
    struct Box {
        Vector3 lo, hi;
        float margin, resolution;
        int32_t value;
    };
    // The first two boxes overlap at x 5000 to 5600 and z 3000 to 4000, one coarse with 60 and one
    // fine with 198. That is where the order of writing could show.
    const Box boxes[] = {{{3000, 0, 3000}, {9000, 5000, 4000}, 50, 2000, 60},
                         {{5000, 1000, 2000}, {5600, 1600, 9000}, 0, 100, 198},
                         {{12000, 0, 12000}, {12400, 400, 12400}, 100, 100, 198}};
    const int32_t planet = 198;
    // ASSERT_TRUE returns from the function it stands in, so this lambda returns nothing; the next
    // one returns a value and has to use EXPECT_TRUE.
    auto add = [](PathPlanner& p, const Box& b) {
        ASSERT_TRUE(p.AddObstacleBox(b.lo, b.hi, b.margin, b.resolution, &b.value));
    };
    auto plan = [](PathPlanner& p) {
        float out;
        std::unique_ptr<AiPath> path(
            p.PlanPath(Vector3(1000, 2500, 1000), Vector3(19000, 2500, 19000), false, false, out, false));
        EXPECT_TRUE(path);
        return path ? Bits(*path) : std::vector<uint32_t>();
    };

    PathPlanner b;
    b.Build(Vector3(0, 0, 0), Vector3(20000, 5000, 20000));
    add(*m_planner, boxes[0]);
    add(*m_planner, boxes[1]);
    add(*m_planner, boxes[2]);
    m_planner->AddObstacleSphere(Vector3(15000, 2500, 15000), 1000, 250, &planet);
    b.AddObstacleSphere(Vector3(15000, 2500, 15000), 1000, 250, &planet);
    add(b, boxes[2]);
    add(b, boxes[1]);
    add(b, boxes[0]);
    EXPECT_EQ(Dump(*m_planner->GetOctree()), Dump(*b.GetOctree()));
    const std::vector<uint32_t> first = plan(*m_planner);
    EXPECT_EQ(first, plan(b));
    // More than 6 words means more than two points: the sphere at (15000, 2500, 15000) sits on the
    // straight line, so the path has to bend.
    EXPECT_GT(first.size(), 6u);

    // Removed and added again: the same octree and path.
    EXPECT_TRUE(b.RemoveObstacleBox(boxes[1].lo, boxes[1].hi, boxes[1].margin, boxes[1].resolution));
    // Shows that the removal really changed the tree; without this the equality after adding the
    // box again would prove little.
    EXPECT_NE(Dump(*m_planner->GetOctree()), Dump(*b.GetOctree()));
    add(b, boxes[1]);
    EXPECT_EQ(Dump(*m_planner->GetOctree()), Dump(*b.GetOctree()));
    EXPECT_EQ(first, plan(b));
    // Planned twice, the same again.
    EXPECT_EQ(first, plan(*m_planner));
}

// A shape added or removed builds again only the tiles it reaches and
// their part of the graph; the result is the full build's of the same
// shapes, cell for cell and link for link, and plans the same paths.
TEST_F(PathPlannerTest, AChangedShapeRebuildsOnlyItsTilesAndEndsAsAFullBuild) {
    const int32_t planet = 198;
    struct Sphere3 {
        Vector3 centre;
        float radius;
    };
    const Sphere3 spheres[] = {
        {{3000, 2500, 3000}, 1200}, {{4200, 1000, 5000}, 800}, {{6000, 3000, 2500}, 600}};
    ASSERT_TRUE(m_planner->GetGraph());
    const Vector3 farPoint(18000, 2500, 18000);
    OctreeCell* far = m_planner->GetOctree()->FindLeaf(farPoint - m_planner->GetOrigin());
    ASSERT_TRUE(far && far->node);
    // No path may be planned until this mark is read back below, because a search could overwrite
    // it.
    far->node->g = 12345.0f;  // a search's scratch: only a new node loses it
    for (const Sphere3& s : spheres) {
        ASSERT_TRUE(m_planner->AddObstacleSphere(s.centre, s.radius, s.radius * 0.25f, &planet));
        // Updating after every shape gives each its own partial rebuild instead of one for all
        // three.
        m_planner->Update(false);
    }
    ASSERT_TRUE(
        m_planner->RemoveObstacleSphere(spheres[0].centre, spheres[0].radius, spheres[0].radius * 0.25f));
    m_planner->Update(false);
    EXPECT_EQ(m_planner->GetOctree()->FindLeaf(farPoint - m_planner->GetOrigin()), far);
    EXPECT_EQ(far->node->g, 12345.0f);

    // The same shapes, registered before one full build.
    PathPlanner full;
    // The shapes left after the removal, in the opposite order and known before Build, so that
    // this tree comes from a single full build.
    for (int i : {2, 1})
        ASSERT_TRUE(
            full.AddObstacleSphere(spheres[i].centre, spheres[i].radius, spheres[i].radius * 0.25f, &planet));
    full.Build(Vector3(0, 0, 0), Vector3(20000, 5000, 20000));
    EXPECT_EQ(Dump(*m_planner->GetOctree()), Dump(*full.GetOctree()));
    // Links passes over leaves without a node, so the graph must exist before the two lists are
    // compared.
    ASSERT_TRUE(full.GetGraph());
    EXPECT_EQ(Links(*m_planner->GetOctree()), Links(*full.GetOctree()));
    EXPECT_EQ(m_planner->GetGraph()->GetLinkCount(), full.GetGraph()->GetLinkCount());
    for (const Vector3& goal :
         {Vector3(7000, 1500, 4000), Vector3(5000, 4000, 6000), Vector3(1000, 100, 9000)}) {
        float out;
        std::unique_ptr<AiPath> a(
            m_planner->PlanPath(Vector3(2500, 1200, 6500), goal, false, false, out, false));
        std::unique_ptr<AiPath> b(full.PlanPath(Vector3(2500, 1200, 6500), goal, false, false, out, false));
        ASSERT_TRUE(a && b);
        EXPECT_EQ(Bits(*a), Bits(*b));
    }
}

// A map whose top face lies on no coarse plane stays coarse: the face is
// not cut into the smallest cells, and paths near it stay in the box and
// clear of a planet that pokes through it.
TEST(PathPlannerFlatMap, AFaceOffTheCoarsePlanesStaysCoarseAndPathsStayInTheBox) {
    PathPlanner planner;
    planner.Build(Vector3(0, 0, 0), Vector3(20000, 4000, 20000));
    SetPathPlanningEnabled(true);
    // Cells of 100 across the face of 20000 by 20000 would take 200 * 200 = 40000 leaves for one
    // layer, twice this limit.
    EXPECT_LT(planner.GetOctree()->GetLeafCount(), 20000);
    EXPECT_FALSE(planner.IsPointFree(Vector3(5000, 4100, 5000)));
    EXPECT_TRUE(planner.IsPointFree(Vector3(5000, 4000, 5000)));
    const int32_t planet = 198;
    // The planet reaches up to y = 4500, past the top face at 4000, so a path has to go round or
    // under it and cannot slip over.
    const Vector3 centre(10000, 3900, 10000);
    ASSERT_TRUE(planner.AddObstacleSphere(centre, 600, 150, &planet));
    // All three lines pass through (10000, 3950, 10000), just 50 above the planet's centre.
    for (float z : {9000.0f, 10000.0f, 11000.0f}) {
        float out;
        std::unique_ptr<AiPath> p(planner.PlanPath(Vector3(7000, 3950, z), Vector3(13000, 3950, 20000 - z),
                                                   false, false, out, false));
        ASSERT_TRUE(p) << z;
        const std::vector<Vector3> points = p->GetPoints();
        for (size_t i = 0; i < points.size(); ++i) {
            EXPECT_LE(points[i].y, 4000.0f) << z;
            EXPECT_GE(points[i].y, 0.0f) << z;
            if (i == 0) continue;
            // The segment's nearest approach to the planet's centre.
            const Vector3 a = points[i - 1], d = points[i] - a;
            const double len2 = d.LengthSquared();
            // Projects the centre onto the segment; t is 0 at the start and 1 at the end, and the
            // clamp keeps the nearest point between them. Two equal points have length 0 and take
            // t = 0, which avoids dividing by zero.
            double t =
                len2 > 0 ? -((a - centre).x * d.x + (a - centre).y * d.y + (a - centre).z * d.z) / len2 : 0;
            t = std::clamp(t, 0.0, 1.0);
            const Vector3 nearest = a + d * float(t);
            EXPECT_GE((nearest - centre).Length(), 600.0) << z << " segment " << i;
        }
    }
}

// The octree view of the debug display: only leaves deeper than level 5
// above the default value, red at the default blending to cyan at eleven
// times it, so blocked space is cyan.
TEST_F(PathPlannerTest, TheDebugViewColoursCostlyLeaves) {
    const int32_t planet = 198;
    ASSERT_TRUE(m_planner->AddObstacleSphere(Vector3(10000, 2500, 10000), 1000, 250, &planet));
    ASSERT_TRUE(
        m_planner->AddObstacleBox(Vector3(3000, 2000, 3000), Vector3(3500, 2500, 3500), 0, 250, &kBlocked));
    struct Box {
        Vector3 lo, hi;
        float rgb[3];
    };
    std::vector<Box> boxes;
    // The callback captures nothing, so the list travels through the context pointer and is cast
    // back inside.
    m_planner->DebugDraw(
        [](void* context, const Vector3& lo, const Vector3& hi, const float rgb[3]) {
            static_cast<std::vector<Box>*>(context)->push_back({lo, hi, {rgb[0], rgb[1], rgb[2]}});
        },
        &boxes);
    ASSERT_FALSE(boxes.empty());
    const float d = float(m_planner->GetDefaultValue());
    // 80000 / 32 = 2500. Leaves at level 5 or above are at least this large, so every box drawn
    // must be smaller.
    const float level5 = m_planner->GetOctree()->GetRootSize() / 32.0f;
    int32_t planetCells = 0, blockedCells = 0;
    for (const Box& b : boxes) {
        EXPECT_LT(b.hi.x - b.lo.x, level5);
        const int32_t value = ValueAt((b.lo + b.hi) * 0.5f);
        ASSERT_GT(value, m_planner->GetDefaultValue());
        // With a default of 10, a value of 60 gives t = 0.5, halfway between red and cyan. The
        // planet's 198 gives 1.88, capped at 1, so it is drawn in the same cyan as blocked space.
        const float t = std::min(1.0f, (float(value) - d) / (10.0f * d));
        EXPECT_FLOAT_EQ(b.rgb[0], 1.0f - t);
        EXPECT_FLOAT_EQ(b.rgb[1], t);
        EXPECT_FLOAT_EQ(b.rgb[2], t);
        planetCells += value == planet;
        if (value == kBlocked) {
            ++blockedCells;
            EXPECT_EQ(b.rgb[0], 0.0f);
            EXPECT_EQ(b.rgb[2], 1.0f);
        }
    }
    EXPECT_GT(planetCells, 0);
    EXPECT_GT(blockedCells, 0);
}

TEST(AStarSearch, HeapAndStampsFindTheCheapestChain) {
    // A ring of four nodes: the long way round is cheaper.
    A_Star_Graph_Map graph;
    A_Star_Node* n[4];
    for (int i = 0; i < 4; ++i) {
        // The nodes are handed to the graph and not freed here.
        n[i] = NewAStarNode(Vector3(float(i), 0, 0), 1);
        graph.AddNode(n[i]);
    }
    n[0]->AddLink(n[3], 100.0f);
    n[0]->AddLink(n[1], 1.0f);
    n[1]->AddLink(n[2], 1.0f);
    n[2]->AddLink(n[3], 1.0f);
    // Far more searches than the 16-bit stamp holds.
    for (int round = 0; round < 70000; ++round) {
        // A 16-bit stamp has 65536 values, so 70000 rounds make it wrap. Marks left by old
        // searches must not pass for current ones after that.
        ASSERT_EQ(graph.Run(n[0], n[3], true), A_Star_Search::RESULT_FOUND);
        // An open node keeps its first reach: the direct link.
        ASSERT_EQ(graph.path.size(), 2u);
    }
    EXPECT_EQ(graph.path[1], n[3]);
    // Once the goal is closed a cheaper way improves it.
    n[0]->links->next->cost = 1.0f;  // n0 -> n3 becomes cheap
    ASSERT_EQ(graph.Run(n[0], n[3], true), A_Star_Search::RESULT_FOUND);
    EXPECT_EQ(graph.path.size(), 2u);
    // Node 3 has no links out, so nothing leads back. A search from a node to itself, below,
    // succeeds with a path of one node.
    EXPECT_EQ(graph.Run(n[3], n[0], true), A_Star_Search::RESULT_NO_PATH);
    EXPECT_EQ(graph.Run(n[2], n[2], true), A_Star_Search::RESULT_FOUND);
    EXPECT_EQ(graph.path.size(), 1u);
}

TEST(GamePathPlanner, FollowsThePlayableBoxItIsBuiltOn) {
    Terramap& map = GetTerramap();
    // A full copy of the global map, put back at the end so that other tests see their own
    // playable box.
    const Terramap saved = map;
    map.playMinX = map.playMinY = map.playMinZ = 0.0f;
    map.playMaxX = 10000.0f;
    map.playMaxY = 2000.0f;
    map.playMaxZ = 10000.0f;
    ReplacePathPlanner();
    ASSERT_NE(GetPathPlanner(), nullptr);
    PathPlanner* first = GetPathPlanner();
    EXPECT_TRUE(first->HasPlayableBox(Vector3(0, 0, 0), Vector3(10000, 2000, 10000)));
    SyncPathPlannerWithMap();  // same box: the same planner
    EXPECT_EQ(GetPathPlanner(), first);
    EXPECT_FALSE(GetPathPlanner()->IsPointFree(Vector3(15000, 1000, 5000)));
    // A changed box makes the sync build for the new size, so the pointer kept in first is not
    // used from here on and the planner is fetched afresh.
    map.playMaxX = 20000.0f;  // widened round a stray object
    SyncPathPlannerWithMap();
    EXPECT_TRUE(GetPathPlanner()->HasPlayableBox(Vector3(0, 0, 0), Vector3(20000, 2000, 10000)));
    EXPECT_TRUE(GetPathPlanner()->IsPointFree(Vector3(15000, 1000, 5000)));
    DeletePathPlanner();
    EXPECT_EQ(GetPathPlanner(), nullptr);
    map = saved;
}
