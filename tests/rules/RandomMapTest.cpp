// Random maps: the drawn box and position count, the start paths in lattice
// order, and the lockstep draws that make every machine's map the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/AiPath.h"
#include "rules/RandomMap.h"
#include "rules/RtsConfig.h"
#include "rules/Terramap.h"
#include "services/SRandom.h"

namespace {

// The paths and the terramap are global, so both are reset before and after each test. Paths left
// over from one map would otherwise be found as start positions of the next.
class RandomMaps : public ::testing::Test {
protected:
    void SetUp() override {
        DeletePaths();
        GetTerramap().SetDefault();
    }
    void TearDown() override {
        DeleteRandomMap();
        DeletePaths();
        GetTerramap().SetDefault();
    }
    // The loop ends because deleting a path also takes it out of the list that First reads from.
    static void DeletePaths() {
        while (AiPath* p = AiPath::First()) delete p;
    }
    // The start paths "Camera_1" ... as they stand, in label order.
    static std::vector<Vector3> StartPaths() {
        std::vector<Vector3> out;
        // The search stops at the first missing label, so a gap in the numbering shows up as too
        // short a list in the tests that check its size.
        for (int k = 1; k <= 8; ++k) {
            const AiPath* p = AiPath::Find(("Camera_" + std::to_string(k)).c_str());
            if (!p) break;
            EXPECT_EQ(p->GetPointCount(), 1) << k;
            out.push_back(p->GetPoint(0));
        }
        return out;
    }
};

TEST_F(RandomMaps, EightSlotsKeepEveryLatticePointInOrder) {
    SRandom random(31, false);
    // A minimum of 8 leaves only one possible count, so nothing is removed and the whole lattice
    // can be checked.
    RandomMap map(8, random);
    EXPECT_EQ(map.GetStartPositions(), 8);
    map.PlaceStartPositions(random);
    const std::vector<Vector3> paths = StartPaths();
    ASSERT_EQ(paths.size(), 8u);
    EXPECT_EQ(AiPath::Find("Camera_9"), nullptr);
    const Vector3 c = GetTerramap().GetActualCentre();
    const float b = MAP_EDGE_BUFFER;
    // The lattice is three by three without its centre, row by row in z and from low to high x
    // within a row. Label Camera_1 belongs to the first entry, at -1, -1.
    const float lattice[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    for (int k = 0; k < 8; ++k) {
        EXPECT_FLOAT_EQ(paths[k].x, c.x + lattice[k][0] * 5000.0f + b) << k;
        EXPECT_FLOAT_EQ(paths[k].z, c.z + lattice[k][1] * 5000.0f + b) << k;
        EXPECT_FLOAT_EQ(paths[k].y, c.y) << k;
        // The candidates are kept without the edge buffer, which is added only in x and z when a
        // path is placed. For entry 0 the candidate's x is the centre minus 5000, and the path's x
        // is that plus the buffer.
        EXPECT_FLOAT_EQ(map.GetCandidates()[k].x, c.x + lattice[k][0] * 5000.0f) << k;
    }
}

TEST_F(RandomMaps, TheBoxAndCountStayInTheirRangesAndTheSameSeedGivesTheSameMap) {
    // Each starts at the opposite end of the range, so the checks after the loop pass only if the
    // draws really reached 2 and 8.
    int fewest = 8, most = 2;
    for (int32_t seed = 1; seed <= 60; ++seed) {
        std::vector<Vector3> first;
        float firstSize = 0.0f;
        for (int round = 0; round < 2; ++round) {
            // The first round's paths must go before the second map is placed, or the lookup by
            // label could find the old ones.
            DeletePaths();
            SRandom random(seed, false);
            RandomMap map(2, random);
            const float s = map.GetSize();
            const Terramap& box = GetTerramap();
            ASSERT_GE(s, 10000.0f) << seed;
            ASSERT_LE(s, 20000.0f) << seed;
            EXPECT_FLOAT_EQ(box.minX, 0.0f);
            EXPECT_FLOAT_EQ(box.maxX, s);
            EXPECT_FLOAT_EQ(box.maxZ, s);
            // The box begins at 0 in x and z but lies around 0 in y: a size of 12000 gives y from
            // -6000 to 6000.
            EXPECT_FLOAT_EQ(box.minY, -0.5f * s) << "half the width below 0";
            EXPECT_FLOAT_EQ(box.maxY, 0.5f * s);
            ASSERT_GE(map.GetStartPositions(), 2) << seed;
            ASSERT_LE(map.GetStartPositions(), 8) << seed;
            fewest = std::min(fewest, map.GetStartPositions());
            most = std::max(most, map.GetStartPositions());
            map.PlaceStartPositions(random);
            const std::vector<Vector3> paths = StartPaths();
            EXPECT_EQ(int32_t(paths.size()), map.GetStartPositions()) << seed;
            if (round == 0) {
                first = paths;
                firstSize = s;
                continue;
            }
            // Compared exactly, without the tolerance used above, because machines in lockstep
            // need the very same values and not merely close ones.
            EXPECT_EQ(s, firstSize) << seed;
            ASSERT_EQ(paths.size(), first.size()) << seed;
            for (size_t k = 0; k < paths.size(); ++k) {
                EXPECT_EQ(paths[k].x, first[k].x) << seed;
                EXPECT_EQ(paths[k].z, first[k].z) << seed;
            }
        }
    }
    EXPECT_EQ(fewest, 2) << "the draw reaches the minimum";
    EXPECT_EQ(most, 8) << "and the eight";
}

TEST_F(RandomMaps, EveryDrawIsTheGeneratorsInThePartsOrder) {
    SRandom random(77, true);
    // A second generator with the same seed repeats by hand the draws the map should make. If the
    // map drew in another order or once too often, the two would part.
    SRandom replay(77, true);
    RandomMap map(3, random);
    // The size is drawn before the count, and swapping the two would change both results.
    const float size = 10000.0f + replay.RandScaled(10000.0f);
    // The draw covers the counts from the minimum up to 8: with a minimum of 3 there are six, 3 to
    // 8, hence Rand(6).
    const int32_t count = 3 + int32_t(replay.Rand(6));
    EXPECT_EQ(map.GetSize(), size);
    EXPECT_EQ(map.GetStartPositions(), count);
    map.PlaceStartPositions(random);
    // The removals: one draw over the candidates left, each time.
    std::vector<int> left = {0, 1, 2, 3, 4, 5, 6, 7};
    while (int32_t(left.size()) > count) left.erase(left.begin() + replay.Rand(uint32_t(left.size())));
    EXPECT_EQ(random.Rand(1000000), replay.Rand(1000000)) << "no other draw was made";
    const Vector3 c = GetTerramap().GetActualCentre();
    const std::vector<Vector3> paths = StartPaths();
    ASSERT_EQ(paths.size(), left.size());
    for (size_t k = 0; k < left.size(); ++k) {
        // Turns a lattice index into its column: 0, 3 and 5 lie at -1, 1 and 6 at 0, and 2, 4 and
        // 7 at 1. The survivors keep their order, so left[k] belongs to path k.
        const float dx = float(left[k] == 0 || left[k] == 3 || left[k] == 5 ? -1
                               : left[k] == 1 || left[k] == 6               ? 0
                                                                            : 1);
        EXPECT_FLOAT_EQ(paths[k].x, c.x + dx * 5000.0f + MAP_EDGE_BUFFER) << k;
    }
    // The inner area and the generator values are kept as recorded.
    EXPECT_FLOAT_EQ(map.m_innerMin[0], 1000.0f + 800.0f);
    EXPECT_EQ(map.m_generatorValues[8], 800);
}

TEST_F(RandomMaps, TheGlobalIsReplacedAndDeleted) {
    SRandom random(5, false);
    SetRandomMap(new RandomMap(2, random));
    ASSERT_NE(GetRandomMap(), nullptr);
    SetRandomMap(new RandomMap(4, random));
    // The two maps differ in their minimum, 2 and 4, which shows that the global now holds the
    // second one.
    EXPECT_EQ(GetRandomMap()->GetMinimumPositions(), 4);
    DeleteRandomMap();
    EXPECT_EQ(GetRandomMap(), nullptr);
}

}  // namespace
