/*
 * Checks how per-slot game statistics are opened, updated, capped, frozen, saved and loaded. The
 * fixture fills a local transport's set-up, makes it the session transport, creates the teams and
 * then opens the statistics, which build their records from that set-up. Tests push values through
 * UpdateGameStat, which works on the shared object that GetGameStats returns, and read the records
 * back through the fixture's pointer. RenewGameStats must therefore be followed by a new
 * GetGameStats. The save tests run in text and in binary, and cover both a faithful round trip and
 * the refusal of bad data.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "net/GameSetup.h"
#include "net/MPMapDescriptor.h"
#include "net/TransportLocal.h"
#include "rules/GameStats.h"
#include "rules/Team.h"
#include "services/WorldSave.h"
#include "services/CampaignState.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "support/LogCapture.h"
#include "support/TempDataTree.h"

namespace {

// A game of type 0 with a human on slot 0 (team 1, side 1) and computers on
// slots 1..3; sides 1, 1, 2, 2.
class Stats : public ::testing::Test {
protected:
    // The slots are filled before Open, because the records take their names, sides and slot types
    // from the set-up. Slots 4 to 7 stay as CreateGameSetup made them and still get records.
    void SetUp() override {
        transport.CreateGameSetup(true, 0, 0);
        GameSetup& setup = *transport.GetGameSetup();
        setup.SetGameType(0);
        const int32_t types[4] = {SetupSlotType::Human, SetupSlotType::ComputerEasy,
                                  SetupSlotType::ComputerHard, SetupSlotType::ComputerNeural};
        const int32_t sides[4] = {1, 1, 2, 2};
        for (int32_t i = 0; i < 4; ++i) {
            setup.SetSlotType(i, types[i]);
            // Team numbers start at 1 and differ from the sides: slot 2 has team 3 but side 2,
            // which lets a test tell the two apart.
            setup.SetSlotTeam(i, i + 1);
            setup.SetSlotSide(i, sides[i]);
        }
        Transport::SetSessionTransport(&transport);
        CreateTeams();
        RenewGameStats();
        stats = GetGameStats();
        ASSERT_TRUE(stats->Open(&transport));
    }
    void TearDown() override {
        DeleteGameStats();
        DestroyTeams();
        // The session pointer refers to a member of this fixture and would dangle once the test
        // object is gone. The freeze flag is global as well and would carry over into the next
        // test.
        Transport::SetSessionTransport(nullptr);
        statisticsFrozen = false;
    }
    // A multiplayer game: neither a single-player mission nor a skirmish.
    void Multiplayer() {
        // Open leaves singleMission true for this set-up, so a test that needs awards or the write
        // timer has to call this after Open, and again after a renewal.
        stats->singleMission = false;
        stats->instantAction = false;
    }

    TransportLocal transport;
    GameStats* stats = nullptr;
};

TEST_F(Stats, OpenMakesARecordPerSlot) {
    EXPECT_EQ(stats->recordCount, 8);
    GameSetup& setup = *transport.GetGameSetup();
    for (int32_t i = 0; i < 8; ++i) {
        const GameStatRecord* r = stats->GetRecord(i);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->playerName, setup.GetSlotPlayerName(i).c_str());
        EXPECT_EQ(r->side, setup.GetSlotSide(i));
        EXPECT_EQ(r->slotType, setup.GetSlotType(i));
    }
    EXPECT_EQ(stats->mode, 0);
    EXPECT_FALSE(stats->IsComputerRecord(0));
    EXPECT_TRUE(stats->IsComputerRecord(1));
    EXPECT_TRUE(stats->IsComputerRecord(2));
    EXPECT_FALSE(stats->IsComputerRecord(3));  // neural is not counted
    // Slot 2 is on team 3 and side 2. With records open the answer is 2, not the set-up's team
    // number.
    EXPECT_EQ(StatsTeamOfSlot(2), 2);
}

TEST_F(Stats, EveryGameTypeKeepsRecords) {
    // A mode of -1 is no failure: Open still succeeds for those types and makes all eight records.
    const struct {
        int32_t type, mode;
    } cases[] = {{0, 0}, {1, -1}, {2, 4}, {3, -1}, {5, -1}, {7, -1}, {8, 1}, {9, 2}, {10, 3}};
    for (const auto& c : cases) {
        transport.GetGameSetup()->SetGameType(c.type);
        RenewGameStats();
        GameStats* s = GetGameStats();
        EXPECT_TRUE(s->Open(&transport)) << c.type;
        EXPECT_EQ(s->recordCount, 8) << c.type;
        EXPECT_EQ(s->mode, c.mode) << c.type;
    }
    EXPECT_FALSE(GetGameStats()->Open(nullptr));
}

TEST_F(Stats, TenthRaceKillAwardsOnce) {
    Multiplayer();
    LogCapture capture({FindLog("XboxAchievementsLog")});
    // The value is the race number, not an amount, so eleven calls add eleven kills to
    // raceKills[2]. The tenth earns the award and the eleventh must not repeat it.
    for (int32_t i = 0; i < 11; ++i) UpdateGameStat(GAMESTAT_RACE_KILLS, 0, 2.0f);
    // Another record and another race award nothing.
    for (int32_t i = 0; i < 10; ++i) UpdateGameStat(GAMESTAT_RACE_KILLS, 1, 2.0f);
    // These bring record 0 to 16 race kills in total, but the count is kept per race, so race 1
    // stays at five and earns nothing.
    for (int32_t i = 0; i < 5; ++i) UpdateGameStat(GAMESTAT_RACE_KILLS, 0, 1.0f);
    const std::string log = capture.Finish();
    EXPECT_EQ(stats->GetRecord(0)->raceKills[2], 11);
    const size_t first = log.find("Achievement34");
    ASSERT_NE(first, std::string::npos) << log;
    // Searching on from just past the first hit rules out a second award, also one for record 1,
    // which reached ten kills of race 2 too.
    EXPECT_EQ(log.find("Achievement34", first + 1), std::string::npos) << log;
    EXPECT_EQ(log.find("Achievement37"), std::string::npos) << log;
}

TEST_F(Stats, NoAchievementOutsideMultiplayerTeams) {
    LogCapture capture({FindLog("XboxAchievementsLog")});
    for (int32_t i = 0; i < 10; ++i) UpdateGameStat(GAMESTAT_RACE_KILLS, 0, 0.0f);  // a mission
    Multiplayer();
    stats->gameType = 8;
    // Race 3 starts from zero, so its tenth kill falls inside this loop. Race 0 already had its
    // tenth during the mission and could prove nothing here.
    for (int32_t i = 0; i < 10; ++i) UpdateGameStat(GAMESTAT_RACE_KILLS, 0, 3.0f);
    EXPECT_EQ(capture.Finish().find("Achievement"), std::string::npos);
}

TEST_F(Stats, CountersStopBelowTheirLimits) {
    // 1200 calls run 202 past the limit of 998, so the counters are seen to hold there rather than
    // wrap or go on.
    for (int32_t i = 0; i < 1200; ++i) {
        UpdateGameStat(GAMESTAT_KILLS, 0, 1.0f);
        UpdateGameStat(GAMESTAT_LOSSES, 0, 1.0f);
        UpdateGameStat(GAMESTAT_RACE_KILLS, 0, 4.0f);
    }
    EXPECT_EQ(stats->GetRecord(0)->kills, 998);
    EXPECT_EQ(stats->GetRecord(0)->losses, 998);
    EXPECT_EQ(stats->GetRecord(0)->raceKills[4], 998);
}

TEST_F(Stats, PointsAndScores) {
    // A large value that is still in range is accepted and the total clamped: 2000000 is kept as
    // 999999, and -3000000 as -999999.
    UpdateGameStat(GAMESTAT_GIVEN_POINTS, 0, 2000000.0f);
    EXPECT_FLOAT_EQ(stats->GetRecord(0)->givenPoints, 999999.0f);
    UpdateGameStat(GAMESTAT_GIVEN_POINTS, 2, -3000000.0f);
    EXPECT_FLOAT_EQ(stats->GetRecord(2)->givenPoints, -999999.0f);
    UpdateGameStat(GAMESTAT_PLANET_POINTS, 1, 2000000.0f);
    EXPECT_FLOAT_EQ(stats->GetRecord(1)->planetPoints, 999999.0f);
    // Side 1 holds records 0 and 1: both scores bound the shared sum.
    EXPECT_FLOAT_EQ(stats->GetRecord(0)->sideScore, 999999.0f);
    EXPECT_FLOAT_EQ(stats->GetRecord(1)->sideScore, stats->GetRecord(0)->sideScore);

    // New records get rid of the clamped totals, and the pointer is fetched again because the old
    // one belongs to the statistics before the renewal.
    RenewGameStats();
    stats = GetGameStats();
    ASSERT_TRUE(stats->Open(&transport));
    Multiplayer();
    // Record 2 scores 300 - 50 = 250. Its side adds the 100 planet points of record 3, so both
    // records of side 2 show 350 while side 1 stays at 0.
    UpdateGameStat(GAMESTAT_COMBAT_POINTS, 2, 300.0f);
    UpdateGameStat(GAMESTAT_POINTS_LOST, 2, 50.0f);
    UpdateGameStat(GAMESTAT_PLANET_POINTS, 3, 100.0f);
    EXPECT_FLOAT_EQ(stats->GetRecord(2)->score, 250.0f);
    EXPECT_FLOAT_EQ(stats->GetRecord(2)->sideScore, 350.0f);
    EXPECT_FLOAT_EQ(stats->GetRecord(3)->sideScore, 350.0f);
    EXPECT_FLOAT_EQ(stats->GetRecord(0)->sideScore, 0.0f);
}

TEST_F(Stats, MissionCombatPointsAreCapped) {
    ASSERT_TRUE(stats->singleMission);
    EXPECT_FLOAT_EQ(UpdateGameStat(GAMESTAT_COMBAT_POINTS, 0, 450.0f), 450.0f);
    // The return value is the amount really added: 450 leaves 50 below the cap of 500, so 100
    // yields 50 and the call after that yields 0.
    EXPECT_FLOAT_EQ(UpdateGameStat(GAMESTAT_COMBAT_POINTS, 0, 100.0f), 50.0f);
    EXPECT_FLOAT_EQ(stats->GetRecord(0)->combatCommandPoints, 500.0f);
    EXPECT_FLOAT_EQ(UpdateGameStat(GAMESTAT_COMBAT_POINTS, 0, 10.0f), 0.0f);
}

TEST_F(Stats, RefusalsAndFreezing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        int32_t kind, index;
        float value;
    } refused[] = {{1, -1, 1.0f}, {1, 8, 1.0f}, {9, 0, 1.0f}, {-1, 0, 1.0f}, {1, 0, nan},
                   {2, 0, inf},   {3, 0, 3e9f}, {8, 0, -inf}, {8, 0, 1e10f}, {3, 0, -3e9f}};
    // Refused with -1 are an index outside 0..7, an unknown kind, a value that is not finite, and
    // a finite one that is too large: 3e9 does not fit a signed 32-bit integer, which ends at
    // 2147483647.
    for (const auto& c : refused)
        EXPECT_FLOAT_EQ(UpdateGameStat(c.kind, c.index, c.value), -1.0f) << c.kind << " " << c.index;
    const GameStatRecord* r = stats->GetRecord(0);
    EXPECT_EQ(r->kills, 0);
    EXPECT_EQ(r->losses, 0);
    EXPECT_EQ(r->planetsCaptured, 0);
    // A race number outside 0..7 changes nothing.
    UpdateGameStat(GAMESTAT_RACE_KILLS, 0, 9.0f);
    for (int32_t k : r->raceKills) EXPECT_EQ(k, 0);

    // Finish stores the end time and freezes the statistics. Updates then answer 0 instead of -1,
    // so a caller can tell a frozen game from a refused call, and the records stay readable.
    stats->Finish(42.0f);
    EXPECT_FLOAT_EQ(stats->endTime, 42.0f);
    EXPECT_FLOAT_EQ(UpdateGameStat(GAMESTAT_KILLS, 0, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(UpdateGameStat(GAMESTAT_GIVEN_POINTS, 0, 5.0f), 0.0f);
    EXPECT_EQ(r->kills, 0);
    EXPECT_FLOAT_EQ(r->givenPoints, 0.0f);
    // Still -1 for a bad index while frozen.
    EXPECT_FLOAT_EQ(UpdateGameStat(GAMESTAT_KILLS, 8, 1.0f), -1.0f);
    // Opening again lifts the freeze, so the same update counts once more.
    ASSERT_TRUE(stats->Open(&transport));
    EXPECT_FALSE(statisticsFrozen);
    EXPECT_FLOAT_EQ(UpdateGameStat(GAMESTAT_KILLS, 0, 1.0f), 1.0f);
    // With the count at zero even index 0 is out of range, hence the -1 below.
    stats->Clear();
    EXPECT_EQ(stats->recordCount, 0);
    EXPECT_FLOAT_EQ(UpdateGameStat(GAMESTAT_KILLS, 0, 1.0f), -1.0f);
    EXPECT_EQ(StatsTeamOfSlot(3), 4);  // no records: the slot's team
}

TEST_F(Stats, WriteTimerResetsOnTheHost) {
    stats->TickWriteTimer(500.0f);  // a mission: nothing
    EXPECT_FLOAT_EQ(stats->writeTimer, 120.0f);
    Multiplayer();
    // The timer starts at 120, so half a second more is enough to reset it to zero. The 60 seconds
    // that follow only add up.
    stats->TickWriteTimer(0.5f);
    EXPECT_FLOAT_EQ(stats->writeTimer, 0.0f);
    stats->TickWriteTimer(60.0f);
    EXPECT_FLOAT_EQ(stats->writeTimer, 60.0f);
}

class StatsSave : public Stats, public ::testing::WithParamInterface<bool> {};

TEST_P(StatsSave, RecordsComeBackEqual) {
    const bool binary = GetParam();
    TempDataTree tree;
    tree.Open("game_stats");
    Multiplayer();
    UpdateGameStat(GAMESTAT_KILLS, 0, 3.0f);
    UpdateGameStat(GAMESTAT_RACE_KILLS, 1, 5.0f);
    UpdateGameStat(GAMESTAT_GIVEN_POINTS, 2, 12.5f);
    UpdateGameStat(GAMESTAT_VICTORIOUS, 3, 1.0f);
    {
        FileWriterDisk w("stats.sav");
        ASSERT_FALSE(w.IsFailed());
        w.SetBinary(binary);
        ASSERT_TRUE(stats->Save(w));
    }
    GameStats saved;
    // The swap takes the written records out of the shared object before it is renewed. It moves
    // only the container, so the count is set by hand.
    saved.records.swap(stats->records);
    saved.recordCount = 8;
    RenewGameStats();
    stats = GetGameStats();
    {
        FileReader r(std::string("stats.sav"));
        ASSERT_FALSE(r.IsFailed());
        r.SetBinary(binary);
        r.SetVersion(kSaveCurrentVersion);
        ASSERT_TRUE(stats->Load(r));
    }
    // The post-load opening keeps what the save brought back.
    transport.GetGameSetup()->SetSlotSide(0, 5);
    ASSERT_TRUE(stats->Open(&transport));
    ASSERT_EQ(stats->recordCount, 8);
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(*stats->GetRecord(i), *saved.GetRecord(i)) << i;
}

TEST_P(StatsSave, BadCountIsRefused) {
    const bool binary = GetParam();
    TempDataTree tree;
    tree.Open("game_stats_bad");
    {
        FileWriterDisk w("bad.sav");
        w.SetBinary(binary);
        // Nine is one more than the eight records. The refusal must leave the present statistics
        // alone, so the eight records from SetUp are still there afterwards.
        ASSERT_TRUE(FileWriteInt(w, 9, "GameStatsCount"));
        ASSERT_TRUE(FileWriteFloat(w, 0.0f, "GameStatsEndTime"));
    }
    FileReader r(std::string("bad.sav"));
    r.SetBinary(binary);
    r.SetVersion(kSaveCurrentVersion);
    LogCapture capture;
    EXPECT_FALSE(stats->Load(r));
    EXPECT_NE(capture.Finish().find("refused"), std::string::npos);
    EXPECT_EQ(stats->recordCount, 8);
}

// Scores become whole numbers later (the highest-score award): a saved value
// that is not a number, or an end time that is not, is refused whole.
TEST_P(StatsSave, NonFiniteValuesAreRefused) {
    const bool binary = GetParam();
    TempDataTree tree;
    tree.Open("game_stats_nan");
    Multiplayer();
    // Save writes the spoiled values without complaint, so the refusal rests on Load alone. Record
    // 7 is the last one, which shows that the check reaches the end of the list.
    const struct {
        const char* what;
        void (*spoil)(GameStats&);
    } cases[] = {
        {"side score", [](GameStats& g) { g.GetRecord(2)->sideScore = NAN; }},
        {"given points", [](GameStats& g) { g.GetRecord(0)->givenPoints = INFINITY; }},
        {"points lost", [](GameStats& g) { g.GetRecord(7)->pointsLost = -INFINITY; }},
        {"end time", [](GameStats& g) { g.endTime = NAN; }},
    };
    for (const auto& c : cases) {
        RenewGameStats();
        stats = GetGameStats();
        ASSERT_TRUE(stats->Open(&transport));
        c.spoil(*stats);
        {
            FileWriterDisk w("nan.sav");
            w.SetBinary(binary);
            ASSERT_TRUE(stats->Save(w)) << c.what;
        }
        RenewGameStats();
        stats = GetGameStats();
        FileReader r(std::string("nan.sav"));
        r.SetBinary(binary);
        r.SetVersion(kSaveCurrentVersion);
        LogCapture capture;
        EXPECT_FALSE(stats->Load(r)) << c.what;
        // The renewed statistics hold no records, and a failed load must not leave any half-read
        // ones behind.
        EXPECT_EQ(stats->recordCount, 0) << c.what;
        capture.Finish();
    }
}

INSTANTIATE_TEST_SUITE_P(TextAndBinary, StatsSave, ::testing::Values(false, true));

}  // namespace
