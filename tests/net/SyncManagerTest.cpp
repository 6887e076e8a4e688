/*
 * Feeds hand-set node checksums to a SyncManager and checks how many nodes it counts as out of
 * step, when it logs or shows the error, and when it reads the clock; two further tests cover the
 * SyncLog ring and its text dump. The fake transport decides which nodes take part, and a replaced
 * report hook counts the messages shown. The error and reported flags are static, so they are not
 * tied to one manager, and the fixture resets the reports, hooks and log around each test.
 */
#include "net/SyncManager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "net/GameSetup.h"
#include "net/Replay.h"
#include "net/SyncLog.h"
#include "net/TransportLocal.h"
#include "services/Cmdline.h"
#include "services/File.h"
#include "support/LogCapture.h"
#include "VirtualClockScope.h"

namespace fs = std::filesystem;

namespace {

// The set is looked up on each call and the second argument is ignored. Tests declare the
// transport before the manager built on it, so it is destroyed after that manager.
class ExpectingTransport : public TransportLocal {
public:
    bool IsNodeExpected(int32_t node, uint32_t) const override { return expected.count(node) != 0; }
    std::set<int32_t> expected;
};

// A global, so the hook's lambda can count without capturing the fixture.
int g_messages = 0;

class SyncManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SyncManager::ResetReports();
        g_messages = 0;
        // Saved before the hook is replaced; the other way round, TearDown would put the counting
        // lambda back for later tests.
        m_saved = GetSyncReportHooks();
        GetSyncReportHooks().showSyncError = [] { ++g_messages; };
    }
    void TearDown() override {
        GetSyncReportHooks() = m_saved;
        // Runs even when a failed ASSERT leaves a test early, so an open ring does not reach the
        // next test.
        SyncLog::Close();
        SyncManager::ResetReports();
    }
    SyncReportHooks m_saved;
};

}  // namespace

TEST_F(SyncManagerTest, TheFirstValueThatIsNotZeroIsTheReference) {
    struct Case {
        std::vector<uint32_t> values;  // nodes 0, 1, 2 ...
        std::set<int32_t> expected;
        int32_t mismatches;
    };
    // The result counts nodes that differ from the reference, not differing pairs: 5, 6, 7 gives
    // 2, not 3. A zero is skipped on either side: in 0, 5, 6 the reference is 5 and only 6
    // differs.
    const Case cases[] = {
        {{0x1234, 0x1234, 0}, {0, 1, 2}, 0},
        {{5, 6}, {0, 1}, 1},
        // A reference node that sent 0 does not turn the check off.
        {{0, 5, 6}, {0, 1, 2}, 1},
        {{0, 0, 0}, {0, 1, 2}, 0},
        // A node not expected is neither the reference nor compared.
        {{9, 5, 5}, {1, 2}, 0},
        {{5, 9, 5}, {0, 2}, 0},
        {{5, 6, 7}, {0, 1, 2}, 2},
    };
    for (const Case& c : cases) {
        ExpectingTransport transport;
        transport.expected = c.expected;
        // Building a manager clears the error flag. With one manager for all rows, a row without
        // mismatches would still see the flag of the row before.
        SyncManager sync(transport);
        for (size_t n = 0; n < c.values.size(); ++n) sync.SetNodeChecksum(int32_t(n), c.values[n]);
        EXPECT_EQ(sync.CompareCycle(3, 3, 1000), c.mismatches) << c.values[0] << " " << c.values.size();
        EXPECT_EQ(SyncManager::IsSyncError(), c.mismatches > 0);
    }
}

TEST_F(SyncManagerTest, AMismatchIsReportedOnceAndShownAtMostEvery45Seconds) {
    ExpectingTransport transport;
    transport.expected = {0, 1};
    SyncManager sync(transport);
    EXPECT_FALSE(SyncManager::IsSyncError());
    sync.SetNodeChecksum(0, 5);
    sync.SetNodeChecksum(1, 6);
    LogCapture first;
    EXPECT_EQ(sync.CompareCycle(40, 40, 100000), 1);
    const std::string text = first.Finish();
    EXPECT_NE(text.find("CRC For node 0 is 00000005"), std::string::npos) << text;
    EXPECT_NE(text.find("CRC For node 1 is 00000006"), std::string::npos) << text;
    EXPECT_EQ(g_messages, 1);
    EXPECT_TRUE(SyncManager::IsSyncError());
    EXPECT_TRUE(SyncManager::IsReported());

    // 10 s later: nothing new logged or shown, the flag kept.
    LogCapture second;
    // Only the log and the message are held back; the mismatch count is still returned.
    EXPECT_EQ(sync.CompareCycle(41, 41, 110000), 1);
    EXPECT_EQ(second.Finish().find("CRC For node"), std::string::npos);
    EXPECT_EQ(g_messages, 1);
    EXPECT_TRUE(SyncManager::IsSyncError());

    // Past 45 s the message shows again.
    EXPECT_EQ(sync.CompareCycle(42, 42, 145001), 1);
    EXPECT_EQ(g_messages, 2);

    // A new manager (a new session) clears the flag; the reported flag lasts the run.
    SyncManager next(transport);
    EXPECT_FALSE(SyncManager::IsSyncError());
    EXPECT_TRUE(SyncManager::IsReported());
}

TEST_F(SyncManagerTest, TheCycleCheckReadsTheClockOnlyOnAMismatch) {
    VirtualClockScope clock;  // each read moves it 1 ms
    ExpectingTransport transport;
    transport.expected = {0, 1, 2};
    SyncManager sync(transport);
    struct Step {
        uint32_t at;
        std::vector<uint32_t> values;
        int32_t mismatches;
        int32_t messages;  // shown so far
        uint32_t reads;
    };
    // At 110000 the clock is read although no message appears, since the time decides whether one
    // is due.
    const Step steps[] = {
        {100000, {7, 7, 7}, 0, 0, 0},
        {100000, {7, 0, 7}, 0, 0, 0},
        // Two nodes off: one read serves both.
        {100000, {7, 8, 9}, 2, 1, 1},
        {110000, {7, 8, 7}, 1, 1, 1},
        {145001, {7, 7, 7}, 0, 1, 0},
        {145001, {7, 7, 9}, 1, 2, 1},
    };
    for (const Step& s : steps) {
        // Set anew for each step, so the distance moved afterwards is the number of reads in that
        // step.
        clock.clock.Set(s.at);
        for (size_t n = 0; n < s.values.size(); ++n) sync.SetNodeChecksum(int32_t(n), s.values[n]);
        EXPECT_EQ(sync.CompareCycle(9, 9), s.mismatches) << s.at;
        EXPECT_EQ(g_messages, s.messages) << s.at;
        EXPECT_EQ(clock.clock.Peek() - s.at, s.reads) << s.at;
    }
}

TEST_F(SyncManagerTest, AReplayComparesTheRecordedValuesWithItsOwn) {
    ExpectingTransport transport;
    transport.expected = {0};
    SyncManager sync(transport);
    // The recorded value goes in as node 0's checksum; the third argument of the calls below is
    // the replay's own value.
    sync.SetNodeChecksum(0, 0x77);
    EXPECT_EQ(sync.CompareWithOwn(5, 5, 0x77, 1), 0);
    EXPECT_EQ(sync.CompareWithOwn(5, 5, 0, 1), 0);  // nothing of its own yet
    EXPECT_EQ(sync.CompareWithOwn(5, 5, 0x78, 1), 1);
    EXPECT_TRUE(SyncManager::IsSyncError());
}

TEST_F(SyncManagerTest, TheRingSizeFollowsTheFileFlags) {
    // The arguments are the 30 MB and 90 MB flags; the larger one wins whether or not the smaller
    // is set.
    EXPECT_EQ(SyncLog::RingSizeFor(false, false), 32768);
    EXPECT_EQ(SyncLog::RingSizeFor(true, false), 245760);
    EXPECT_EQ(SyncLog::RingSizeFor(true, true), 737280);
    EXPECT_EQ(SyncLog::RingSizeFor(false, true), 737280);

    GameSetup setup(nullptr, true, 0, 0);
    SyncLog::Open(&setup);
    EXPECT_FALSE(SyncLog::IsOn());  // without "SYNC": the accumulator alone
    ASSERT_NE(SyncLog::GetAccumulator(), nullptr);
    EXPECT_EQ(SyncLog::GetAccumulatorValue(), 0u);
    ASSERT_NE(GetStateChecksumSources().syncValue, nullptr);
    SyncLog::Close();
    EXPECT_EQ(SyncLog::GetAccumulator(), nullptr);

    setup.GetDetails().m_debugFlags[Cmdline::SYNC] = true;
    setup.GetDetails().m_debugFlags[Cmdline::SYNC_FILE_30MB] = true;
    setup.GetDetails().m_debugFlags[Cmdline::SYNC_WEAPON] = true;
    SyncLog::Open(&setup);
    EXPECT_EQ(SyncLog::GetRingSize(), 245760);
    EXPECT_TRUE(SyncLog::GetSwitches().weapon);
    EXPECT_FALSE(SyncLog::GetSwitches().ai);
    setup.GetDetails().m_debugFlags[Cmdline::SYNC_FILE_90MB] = true;
    // Flags are read when the log opens, so the changed flag needs another Open. The 30 MB flag is
    // still set here, and the ring grows to the 90 MB size all the same.
    SyncLog::Open(&setup);
    EXPECT_EQ(SyncLog::GetRingSize(), 737280);
}

TEST_F(SyncManagerTest, TheRingDumpsOldestFirstAndSkipsEmptyEntries) {
    GameSetup setup(nullptr, true, 0, 0);
    setup.GetDetails().m_debugFlags[Cmdline::SYNC] = true;
    SyncLog::Open(&setup);
    ASSERT_EQ(SyncLog::GetRingSize(), SyncLog::kRingSmall);
    // Two more than the ring holds: the first two are overwritten.
    for (int32_t i = 0; i < SyncLog::kRingSmall + 2; ++i) SyncLog::Write("craft", i % 10, i, "pos");
    const std::string path =
        (fs::temp_directory_path() / ("palisade_syncring_" + std::to_string(getpid()))).string();
    {
        // The enclosing block destroys the writer before the file is read back.
        FileWriterDisk out(path);
        ASSERT_FALSE(out.IsFailed());
        out.SetBinary(false);
        SyncLog::DumpTo(out);
    }
    std::ifstream in(path);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "[       2::   craft::   2]pos");
    int lines = 1;
    std::string last;
    while (std::getline(in, line)) {
        ++lines;
        last = line;
    }
    // One line per entry, with no heading or closing line.
    EXPECT_EQ(lines, SyncLog::kRingSmall);
    EXPECT_EQ(last, "[   32769::   craft::   9]pos");
    fs::remove(path);

    // The dump file's name keeps a bare user name.
    plat::LocalTime when{};
    // Months count from 0, so 11 is printed as 12. The slash in the user name becomes an
    // underscore, which keeps the name from adding a folder level.
    when.mon = 11;
    when.mday = 24;
    EXPECT_EQ(SyncLog::MakeDumpFileName(7, "a/b", when), "logs/SYNC_LOG_7_a_b_(12_24)_(00_00)00.txt");
}
