// The captain counts per faction come from the fleet voice sets that exist,
// counted up to the first missing number.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "object/FleetVoiceCounts.h"

namespace {

std::set<std::string> s_sounds;

bool Exists(const char* name) { return s_sounds.count(name) != 0; }

TEST(FleetVoiceCounts, CountUpToTheFirstMissingSetPerFaction) {
    ReleaseFleetVoiceCounts();
    EXPECT_EQ(GetFleetVoiceCounts(), nullptr);
    s_sounds.clear();
    for (int n = 1; n <= 12; ++n)
        s_sounds.insert((n < 10 ? "c_fle0" : "c_fle") + std::to_string(n) + "_ackn_01");
    s_sounds.insert("s_fle01_ackn_01");
    s_sounds.insert("s_fle03_ackn_01");  // after a gap: not counted
    s_sounds.insert("v_fle1_ackn_01");   // not the two-digit form
    s_sounds.insert("c_fle13_ackn_02");  // not the acknowledgement
    s_sounds.insert("k_fle01_ackn_01");
    s_sounds.insert("k_fle02_ackn_01");
    LoadFleetVoiceCounts(&Exists);
    const int32_t* counts = GetFleetVoiceCounts();
    ASSERT_NE(counts, nullptr);
    // First, third, second, fourth faction; the fourth has the letter k, so
    // the third's sets are not counted for it.
    const struct {
        const char* faction;
        int32_t count;
    } expected[] = {{"concord", 12}, {"sorvani", 1}, {"varrak", 0}, {"skarn", 2}};
    for (int32_t i = 0; i < kFleetVoiceFactions; ++i) {
        EXPECT_STREQ(FleetVoiceFactionName(i), expected[i].faction);
        EXPECT_EQ(counts[i], expected[i].count) << expected[i].faction;
    }
    EXPECT_EQ(FleetVoiceFactionName(4), nullptr);
    // One letter per race in every sound name.
    EXPECT_EQ(RaceSoundLetter("concord"), 'c');
    EXPECT_EQ(RaceSoundLetter("varrak"), 'v');
    EXPECT_EQ(RaceSoundLetter("sorvani"), 's');
    EXPECT_EQ(RaceSoundLetter("skarn"), 'k');
    EXPECT_EQ(RaceSoundLetter(nullptr), 0);

    // A second load replaces the counts; without a sound test nothing exists.
    LoadFleetVoiceCounts(nullptr);
    ASSERT_NE(GetFleetVoiceCounts(), nullptr);
    EXPECT_EQ(GetFleetVoiceCounts()[0], 0);
    ReleaseFleetVoiceCounts();
    EXPECT_EQ(GetFleetVoiceCounts(), nullptr);
}

TEST(FleetVoiceCounts, ATableThatAnswersYesToEverythingStillEnds) {
    LoadFleetVoiceCounts([](const char*) { return true; });
    ASSERT_NE(GetFleetVoiceCounts(), nullptr);
    EXPECT_EQ(GetFleetVoiceCounts()[2], 999);
    ReleaseFleetVoiceCounts();
}

}  // namespace
