/*
 * Tests the scanner grid with long seeded random runs and with extreme coordinates. The property
 * test keeps its own list of volumes beside the grid, applies the same inserts, moves and removals
 * to both, and compares each query with a brute-force distance check. The other tests look at pool
 * growth during a long walk, cells at negative coordinates, and NaN or huge input. Owners are
 * plain addresses that the grid hands back, and results are read by following resultLink from the
 * entry FindAt returns.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "rules/ScannerGrid.h"

namespace {

// The three constructor arguments of a grid. The entry count is how many cells a volume is filed
// in, one per level.
struct Params {
    float margin;
    int32_t entries;
    int32_t cellsPerBlock;
};

// The test's own record of one volume. Its address is the owner given to the grid, so the vector
// holding these must not reallocate while any is inserted.
struct Volume {
    ScannerGridEntry* block = nullptr;
    Vector3 p;
    float radius = 0.0f;  // the last positive radius the grid was given
};

// Results are chained through the grid's own entries, so they are copied out before the next call
// on the grid. A vector keeps duplicates, which the caller wants to detect.
std::vector<void*> Found(ScannerGrid& grid, const Vector3& p, float r) {
    std::vector<void*> out;
    for (ScannerGridEntry* e = grid.FindAt(p, r); e; e = e->resultLink) out.push_back(e->owner);
    return out;
}

class ScannerGridProperty : public testing::TestWithParam<Params> {};

// Seeded random inserts, moves, removals and queries against brute force.
TEST_P(ScannerGridProperty, EveryQueryHoldsEveryReachingVolumeOnce) {
    const Params prm = GetParam();
    ScannerGrid grid(prm.margin, prm.entries, prm.cellsPerBlock);
    // Each grid gets its own repeatable sequence: 1234 + 4 * 7 + 300 = 1562 for the first, 1358
    // for the second, 1241 for the third.
    std::mt19937 rng(1234u + static_cast<uint32_t>(prm.entries) * 7u + static_cast<uint32_t>(prm.margin));
    std::uniform_real_distribution<float> coord(-40000.0f, 40000.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Sized once and never grown, as the grid holds pointers to these elements.
    std::vector<Volume> volumes(400);
    // One radius in ten is 0, six in ten lie below 200 and three in ten below 3000, so small and
    // large size classes mix in one grid.
    auto radius = [&] {
        const float u = unit(rng);
        return u < 0.1f ? 0.0f : u < 0.7f ? unit(rng) * 200.0f : unit(rng) * 3000.0f;
    };
    int32_t queries = 0;
    for (int32_t op = 0; op < 20000; ++op) {
        Volume& v = volumes[rng() % volumes.size()];
        // For a volume in the grid, 0 to 2 is a small step, 3 and 4 a jump, 5 a removal and 6 to 9
        // a query only. A volume that is out is inserted whatever the number.
        const uint32_t kind = rng() % 10;
        if (!v.block) {
            v.p = Vector3(coord(rng), coord(rng), coord(rng));
            v.radius = radius();
            v.block = grid.Insert(&v, v.p, v.radius);
        } else if (kind < 5) {
            // Small steps, jumps, radius 0 and -1 (keep the class), class changes.
            if (kind < 3) {
                v.p = v.p + Vector3(unit(rng) * 400 - 200, unit(rng) * 400 - 200, unit(rng) * 400 - 200);
            } else {
                v.p = Vector3(coord(rng), coord(rng), coord(rng));
            }
            const uint32_t rk = rng() % 4;
            const float r = rk == 0 ? 0.0f : rk == 1 ? -1.0f : radius();
            grid.Move(v.block, v.p, r);
            // Zero and negative radii leave the grid's size as it was, so the record keeps the
            // last positive one too. Storing them here would make the brute-force check too weak.
            if (r > 0.0f) v.radius = r;
        } else if (kind < 6) {
            grid.Remove(v.block);
            // A null block marks the volume as out: the next pick inserts it again, and a query
            // that still lists it fails.
            v.block = nullptr;
        }
        if (kind >= 6 || op % 7 == 0) {
            // Half the queries are centred within 1500 of a known volume on x and z. Purely random
            // centres in so wide a space would seldom hit anything.
            const Vector3 c = unit(rng) < 0.5f
                                  ? v.p + Vector3(unit(rng) * 3000 - 1500, 0, unit(rng) * 3000 - 1500)
                                  : Vector3(coord(rng), coord(rng), coord(rng));
            const float r = unit(rng) < 0.2f ? 0.0f : unit(rng) * 5000.0f;
            const std::vector<void*> found = Found(grid, c, r);
            std::set<void*> unique(found.begin(), found.end());
            ASSERT_EQ(unique.size(), found.size()) << "a volume listed twice at op " << op;
            for (void* owner : found) ASSERT_NE(static_cast<Volume*>(owner)->block, nullptr) << op;
            // The check goes one way. A volume whose sphere touches the query must be listed, for
            // example radius 200 and query 500 at distance 700, but extra volumes that do not
            // quite reach are accepted.
            for (Volume& w : volumes) {
                if (!w.block) continue;
                const float d = (w.p - c).Length();
                if (d <= w.radius + r) {
                    ASSERT_TRUE(unique.count(&w)) << "missed at op " << op << " d " << d;
                }
            }
            ++queries;
        }
    }
    // Guards against a run that tests almost nothing. Four kinds in ten query, and one op in seven
    // of the rest, so about 9700 of the 20000 are expected.
    EXPECT_GT(queries, 5000);
    // Emptying returns every cell and block: refilling takes nothing new.
    std::vector<Volume*> live;
    for (Volume& v : volumes)
        if (v.block) {
            grid.Remove(v.block);
            v.block = nullptr;
            live.push_back(&v);
        }
    EXPECT_EQ(grid.CellCount(), 0);
    EXPECT_EQ(grid.VolumeCount(), 0);
    // Read after the grid is emptied and before the refill, so any growth comes from the refill
    // alone.
    const int32_t cellBlocks = grid.CellPoolBlocks(), entryBlocks = grid.EntryPoolBlocks();
    for (Volume* v : live) v->block = grid.Insert(v, v->p, v->radius);
    EXPECT_EQ(grid.EntryPoolBlocks(), entryBlocks);
    EXPECT_EQ(grid.CellPoolBlocks(), cellBlocks);
    // With no live volumes the refill would prove nothing.
    EXPECT_FALSE(live.empty());
}

INSTANTIATE_TEST_SUITE_P(FiveGrids, ScannerGridProperty,
                         testing::Values(Params{300.0f, 4, 128}, Params{96.0f, 4, 128},
                                         Params{0.0f, 1, 128}));

TEST(ScannerGridEdges, AWarmRandomWalkTakesNoPoolBlock) {
    ScannerGrid grid(96.0f, 4, 128);
    std::mt19937 rng(99u);
    std::uniform_real_distribution<float> step(-60.0f, 60.0f);
    std::vector<ScannerGridEntry*> blocks;
    std::vector<Vector3> at;
    for (int i = 0; i < 500; ++i) {
        // A field of 25 by 20 volumes, 400 apart: number 26 stands at x 400, z 400.
        at.emplace_back(float(i % 25) * 400.0f, 0.0f, float(i / 25) * 400.0f);
        // The same address serves as owner for all of them, since this test never looks at the
        // owners.
        blocks.push_back(grid.Insert(&blocks, at.back(), 40.0f));
    }
    auto walk = [&](int cycles) {
        for (int c = 0; c < cycles; ++c)
            for (size_t i = 0; i < blocks.size(); ++i) {
                at[i] = at[i] + Vector3(step(rng), step(rng) * 0.1f, step(rng));
                grid.Move(blocks[i], at[i], 40.0f);
                grid.FindAt(at[i], 500.0f);
            }
    };
    walk(1000);
    const int32_t cells = grid.CellPoolBlocks(), entries = grid.EntryPoolBlocks();
    // The same 1000-cycle walk again, warm: every cell it needs was made
    // and freed before, so it takes no block at all.
    for (size_t i = 0; i < blocks.size(); ++i)
        at[i] = Vector3(float(i % 25) * 400.0f, 0.0f, float(i / 25) * 400.0f);
    // Moves the volumes back to their starting places, so that the second walk crosses the same
    // cells as the first.
    for (size_t i = 0; i < blocks.size(); ++i) grid.Move(blocks[i], at[i], 40.0f);
    std::mt19937 again(99u);
    // The walk holds rng by reference, so restarting the engine from the same seed repeats its
    // steps.
    rng = again;
    walk(1000);
    EXPECT_EQ(grid.EntryPoolBlocks(), entries);
    EXPECT_EQ(grid.CellPoolBlocks(), cells);
}

TEST(ScannerGridEdges, FloorNotTruncationAtNegativeCellEdges) {
    // The sound grid: a source at -12.45 reaches a query at -1.5 of radius 10.99.
    ScannerGrid sound(0.0f, 1, 128);
    int source;
    // The query spans -12.49 to 9.49 on x, so the source lies inside by only 0.04. A cell range
    // rounded towards zero could leave it out.
    sound.Insert(&source, Vector3(-12.45f, 0.0f, 0.0f), 0.0f);
    EXPECT_EQ(Found(sound, Vector3(-1.5f, 0.0f, 0.0f), 10.99f), std::vector<void*>{&source});
    ScannerGrid scans(300.0f, 4, 128);
    ScannerGridEntry* v = scans.Insert(&source, Vector3(-0.5f, -0.5f, -0.5f), 0.0f);
    // The floor of a small negative fraction is -1 at each of the four levels, where truncation
    // would give 0 and merge the cells on both sides of the origin.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i].cell->x, -1);
    EXPECT_EQ(Found(scans, Vector3(-0.5f, -0.5f, -0.5f), 0.0f), std::vector<void*>{&source});
}

TEST(ScannerGridEdges, NaNAndFarValuesAreClampedAndHugeBoxesVisitEachCellOnce) {
    ScannerGrid grid(96.0f, 4, 128);
    int a, b, c;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    grid.Insert(&a, Vector3(nan, 0.0f, 0.0f), 10.0f);  // filed at 0
    grid.Insert(&b, Vector3(3.0e12f, -3.0e12f, 0.0f), nan);
    grid.Insert(&c, Vector3(30000.0f, 0.0f, 0.0f), 5.0f);
    // The far volume lands on an aliased cell near 0: listed, never missed.
    const std::vector<void*> near = Found(grid, Vector3(0, 0, 0), 1.0f);
    EXPECT_EQ(std::set<void*>(near.begin(), near.end()), (std::set<void*>{&a, &b}));
    // The far volume aliases in 16 bits but is found at its clamped place.
    const std::vector<void*> far = Found(grid, Vector3(3.0e12f, -3.0e12f, 0.0f), 1.0f);
    // Only the one owner is looked for, because other volumes may share its aliased cells and be
    // listed as well.
    EXPECT_EQ(std::set<void*>(far.begin(), far.end()).count(&b), 1u);
    // A query far larger than the grid lists every volume exactly once, at once.
    const std::vector<void*> all = Found(grid, Vector3(0, 0, 0), 1.0e20f);
    // The vector size and the set size together show that all three are there and none is there
    // twice.
    EXPECT_EQ(all.size(), 3u);
    EXPECT_EQ(std::set<void*>(all.begin(), all.end()).size(), 3u);
    EXPECT_EQ(Found(grid, Vector3(nan, nan, nan), nan).size(), 2u);  // at 0, radius 0
}

}  // namespace
