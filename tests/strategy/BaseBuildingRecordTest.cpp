// The base-building planner's part of "[AI_Team]": its counters, then ten
// bases (centre, centre object, 1000 little-endian 16-bit spot counters,
// valid flag), in text and binary; a record whose counts, counters or
// centres no planner holds is refused with a line in "AIPLOG" and leaves
// the planner as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"
#include "strategy/AIBaseBuilding.h"
#include "strategy/AIP.h"
#include "support/LogCapture.h"
#include "support/TempDataTree.h"

namespace {

// Checks that a saved base planner comes back unchanged and that a broken record leaves no trace
// in the planner reading it. Files go through a temporary tree that is opened and closed around
// each test. One test lets the planner write its own record; the other writes the fields by hand,
// in the order Load reads them, because it needs values a planner would not hold. Both start from
// the same sample planner and compare with an exact field-by-field check.
class BaseBuildingRecord : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(tree.Open("palisade_baserecord")); }
    void TearDown() override { tree.Close(); }
    std::string Path(const char* name) const { return (tree.Root() / name).string(); }
    TempDataTree tree;
};

// A planner with two bases, some spots blocked, the delay over.
AI_Base_Building Sample() {
    AI_Base_Building b;
    b.m_base_count = 2;
    b.m_current_base = 1;
    b.m_wait_a_minute = AI_Base_Building::kDelayOver;
    for (int32_t i = 0; i < 2; ++i) {
        AI_Base_Building::Base& base = b.GetBase(i);
        base.x = 100.5f + float(i);
        base.z = -2500.25f;
        // The top bit is set, so the id has to survive a trip through a signed 32-bit field
        // unchanged.
        base.centerId = 0x80008000u + uint32_t(i);
        base.isValid = true;
        // The score is not compared by SameRecord; it is set so that the first test can see Load
        // bring it back to 0.
        base.score = 7.0f;
        // Spots 0 and 999 are the two ends of the array and 20 is the highest counter Load takes,
        // so a shifted or shortened block would show.
        base.locationOffLimits[0] = 20;
        base.locationOffLimits[999] = 1;
        base.locationOffLimits[257] = 13;
    }
    return b;
}

bool SameRecord(const AI_Base_Building& a, const AI_Base_Building& b) {
    if (a.m_base_count != b.m_base_count || a.m_current_base != b.m_current_base ||
        a.m_wait_a_minute != b.m_wait_a_minute)
        return false;
    // Runs over all the bases, not just the first m_base_count, so a stray change in an unused
    // base also counts as a difference.
    for (int32_t i = 0; i < AI_Base_Building::kBases; ++i) {
        const AI_Base_Building::Base &x = a.GetBase(i), &y = b.GetBase(i);
        if (x.x != y.x || x.z != y.z || x.centerId != y.centerId || x.isValid != y.isValid) return false;
        for (int32_t s = 0; s < AI_Base_Building::kSpots; ++s)
            if (x.locationOffLimits[s] != y.locationOffLimits[s]) return false;
    }
    return true;
}

TEST_F(BaseBuildingRecord, ThePlannerComesBackInBothFormsWithItsScoresCleared) {
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        AI_Base_Building saved = Sample();
        {
            // The inner block destroys the writer before the reader opens the same path.
            FileWriterDisk w(Path("a"));
            w.SetBinary(binary);
            ASSERT_TRUE(saved.Save(w));
        }
        AI_Base_Building loaded;
        {
            FileReader r(Path("a"));
            r.SetBinary(binary);
            r.SetVersion(kSaveCurrentVersion);
            ASSERT_TRUE(loaded.Load(r));
        }
        EXPECT_TRUE(SameRecord(loaded, saved));
        EXPECT_EQ(loaded.GetBase(0).score, 0.0f);
    }
}

TEST_F(BaseBuildingRecord, ARecordNoPlannerHoldsIsRefusedWithALineAndChangesNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char* rule;
        int32_t count, wait, current;
        float x;
        int16_t counter;
        bool refused;
    };
    // The first row sits on the upper limits: 10 bases, current base 9, counter 20. One more of
    // any of these (11, 10, 21) is refused below. The other refused rows likewise spoil a single
    // value.
    const Row rows[] = {
        {"a whole planner is taken", 10, 999, 9, 5.0f, 20, false},
        {"no bases, no current base, the delay not begun", 0, 10, -1, 0.0f, 0, false},
        {"eleven bases are refused", 11, 999, 0, 5.0f, 1, true},
        {"a negative base count is refused", -1, 999, 0, 5.0f, 1, true},
        {"a current base of 10 is refused", 2, 999, 10, 5.0f, 1, true},
        {"a current base below -1 is refused", 2, 999, -2, 5.0f, 1, true},
        {"a delay of 11 is refused", 2, 11, 0, 5.0f, 1, true},
        {"a delay of 998 is refused", 2, 998, 0, 5.0f, 1, true},
        {"a centre that is no number is refused", 2, 999, 0, nan, 1, true},
        {"a spot counter of 21 is refused", 2, 999, 0, 5.0f, 21, true},
        {"a negative spot counter is refused", 2, 999, 0, 5.0f, -1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        {
            FileWriterDisk w(Path("r"));
            FileWriteInt(w, row.count, "m_base_count");
            FileWriteInt(w, row.wait, "m_wait_a_minute");
            FileWriteInt(w, row.current, "m_current_base");
            uint8_t raw[2000] = {};
            // Spot 300 starts at byte 2 * 300 = 600, low byte first. A counter of 21 gives 21, 0;
            // a counter of -1 gives 255, 255.
            raw[600] = uint8_t(uint16_t(row.counter));
            raw[601] = uint8_t(uint16_t(row.counter) >> 8);
            // Ten bases are written whatever count says, so a refusal comes from the value and not
            // from a record that ends early.
            for (int32_t i = 0; i < AI_Base_Building::kBases; ++i) {
                FileWriteFloat(w, row.x, "x");
                FileWriteFloat(w, 1.0f, "z");
                FileWriteInt(w, 7, "centerId");
                FileWriteBytes(w, raw, int32_t(sizeof raw), "locationOffLimits");
                FileWriteBool(w, true, "isValid");
            }
        }
        // Starting from the filled sample, not an empty planner, makes a half-applied load visible
        // in the comparison below.
        AI_Base_Building planner = Sample();
        FileReader r(Path("r"));
        r.SetVersion(kSaveCurrentVersion);
        LogCapture log({&AIPLOG});
        const bool ok = planner.Load(r);
        const std::string text = log.Finish();
        EXPECT_EQ(ok, !row.refused);
        if (row.refused) {
            EXPECT_NE(text.find("refused"), std::string::npos) << text;
            EXPECT_TRUE(SameRecord(planner, Sample()));
        } else {
            EXPECT_EQ(planner.m_base_count, row.count);
            EXPECT_EQ(planner.GetBase(4).locationOffLimits[300], row.counter);
        }
    }
}

}  // namespace
