/*
 * Checks the scanner grid in small hand-made cases: which level a radius is filed at, when a move
 * changes cells, how volumes share cells, and how a grown radius affects later queries. Insert
 * returns a block with one entry per level, and the tests read its cell pointers directly to see
 * whether a volume was re-filed.
 */
#include <gtest/gtest.h>

#include <set>

#include "rules/ScannerGrid.h"

namespace {

// Collects the owners in a set and fails the test if one turns up twice in a single result.
std::set<void*> Found(ScannerGrid& grid, const Vector3& p, float r) {
    std::set<void*> out;
    for (ScannerGridEntry* e = grid.FindAt(p, r); e; e = e->resultLink)
        EXPECT_TRUE(out.insert(e->owner).second);
    return out;
}

// Only the addresses are used, as owners.
int a, b, c;

TEST(ScannerGrid, SizeClassesAndBaseLevels) {
    ScannerGrid grid(300.0f, 4, 128);
    EXPECT_EQ(ScannerGrid::SizeClassOf(0.0f), 0);
    EXPECT_EQ(ScannerGrid::SizeClassOf(1000.0f), 10);
    // By the rule worked out at the end of this test, 1 + trunc(2 x 301) = 603, which rounds up to
    // 1024 or 2^10.
    EXPECT_EQ(grid.LevelFor(0, 0.0f), 10);
    ScannerGridEntry* scan = grid.Insert(&a, Vector3(0, 0, 0), 1000.0f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(scan[i].cell->level, 12 + i);
    ScannerGrid objects(96.0f, 4, 128);
    EXPECT_EQ(objects.LevelFor(0, 0.0f), 8);  // 1 + trunc(2 x 97) = 195 -> 256
}

TEST(ScannerGrid, MovesInsideTheFinestCellChangeNothingAndRadiusZeroKeepsTheClass) {
    ScannerGrid grid(96.0f, 4, 128);
    ScannerGridEntry* v = grid.Insert(&a, Vector3(10, 10, 10), 50.0f);
    ScannerGridCell* cells[4];
    for (int i = 0; i < 4; ++i) cells[i] = v[i].cell;
    // The negative radius keeps the size, so position alone could cause a change here, and the
    // step is too short for that.
    grid.Move(v, Vector3(12, 11, 10), -1.0f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i].cell, cells[i]);
    const int sizeClass = v[0].cell->sizeClass;
    grid.Move(v, Vector3(5000, 0, 0), 0.0f);
    EXPECT_EQ(v[0].cell->sizeClass, sizeClass);
    EXPECT_EQ(Found(grid, Vector3(5000, 0, 0), 1.0f), std::set<void*>{&a});
    EXPECT_TRUE(Found(grid, Vector3(10, 10, 10), 1.0f).empty());
    grid.Move(v, Vector3(5000, 0, 0), 900.0f);  // a new size class re-files it
    EXPECT_NE(v[0].cell->sizeClass, sizeClass);
    EXPECT_EQ(Found(grid, Vector3(5000, 0, 0), 1.0f), std::set<void*>{&a});
}

TEST(ScannerGrid, SharedCellsNegativeCoordinatesAndRemoval) {
    ScannerGrid grid(96.0f, 4, 128);
    ScannerGridEntry* va = grid.Insert(&a, Vector3(-0.5f, -0.5f, -0.5f), 3.0f);
    ScannerGridEntry* vb = grid.Insert(&b, Vector3(-0.5f, -0.5f, -0.5f), 3.0f);
    EXPECT_EQ(va[0].cell, vb[0].cell);
    EXPECT_EQ(va[0].cell->x, -1);
    // Four cells for two volumes, one per level, because both share them. A cell goes only when
    // its last volume does.
    EXPECT_EQ(grid.CellCount(), 4);
    EXPECT_EQ(Found(grid, Vector3(-0.5f, -0.5f, -0.5f), 0.0f), (std::set<void*>{&a, &b}));
    grid.Remove(va);
    EXPECT_EQ(grid.CellCount(), 4);
    EXPECT_EQ(Found(grid, Vector3(-0.5f, -0.5f, -0.5f), 0.0f), std::set<void*>{&b});
    grid.Remove(vb);
    EXPECT_EQ(grid.CellCount(), 0);
    EXPECT_TRUE(Found(grid, Vector3(0, 0, 0), 100.0f).empty());
    // Freed blocks and cells come back first.
    ScannerGridEntry* vc = grid.Insert(&c, Vector3(0, 0, 0), 3.0f);
    // The block freed last is handed out first.
    EXPECT_EQ(vc, vb);
}

TEST(ScannerGrid, AGrownRadiusWidensQueriesForTheWholeClassAndFarVolumesStayOut) {
    ScannerGrid grid(96.0f, 4, 128);
    grid.Insert(&a, Vector3(0, 0, 0), 2.0f);
    ScannerGridEntry* vb = grid.Insert(&b, Vector3(3071, 0, 0), 2.0f);
    EXPECT_EQ(Found(grid, Vector3(0, 0, 0), 5.0f), std::set<void*>{&a});
    EXPECT_TRUE(Found(grid, Vector3(1500, 0, 0), 5.0f).empty());
    // A query 4 away reaches the volume only once its class has grown.
    EXPECT_TRUE(Found(grid, Vector3(3075, 0, 0), 0.0f).empty());
    grid.Move(vb, Vector3(3071, 0, 0), 3.9f);  // same class (n = 2), larger radius
    // The distance 4 still exceeds 3.9: queries list by cell, not by exact reach. 3075 - 2 = 3073
    // lies beyond the cell edge at 3072, while 3075 - 3.9 = 3071.1 falls before it, into the
    // volume's cell.
    EXPECT_EQ(Found(grid, Vector3(3075, 0, 0), 0.0f), std::set<void*>{&b});
    grid.Shutdown();
    EXPECT_EQ(grid.CellCount(), 0);
}

}  // namespace
