/*
 * Drives the frame profiler through PROF config commands and a fake clock, and checks what it
 * sends to a debug printer and what it writes to the log. A test sets options with Commands, makes
 * a first FrameAt call that only fixes the time base, records scope times with RecordSlot, and
 * ends the frame with another FrameAt, which returns the log text of that frame. The profiler's
 * settings and the log source are global, so the fixture saves them before each test and puts them
 * back afterwards.
 */
#include "core/Profile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/LConfig.h"
#include "core/LFileSystem.h"
#include "core/LLog.h"
#include "support/LogCapture.h"
#include "support/TempDataTree.h"

namespace fs = std::filesystem;

namespace {

// The profiler's clock, driven by the tests.
double s_fakeSeconds = 0.0;
// The profiler reads seconds and a tick counter separately. FrameAt moves both together at 10^9
// ticks a second, which is why a tick comes out as 1e-6 ms.
int64_t s_fakeCounter = 0;
double FakeSeconds() { return s_fakeSeconds; }
int64_t FakeCounter() { return s_fakeCounter; }

// A copy of one printed cell. It owns its text, so a test can read it long after the AddRow call
// has returned.
struct Cell {
    int kind;
    int hint;
    std::string text;
    float value;
};

// Stands in for the on-screen output and keeps each row it is given, in order, across frames until
// a test clears m_rows.
class RecordingPrinter : public IDebugOutput {
public:
    void AddRow(const DebugCell* cells, int count, const char*, int) override {
        std::vector<Cell> row;
        for (int i = 0; i < count; ++i) {
            const DebugCell& c = cells[i];
            // Reads the member of m_value that m_kind names and no other. A cell that is not text
            // gets an empty string, and one that is not a float gets 0.
            row.push_back({c.m_kind, c.m_hint, c.m_kind == DebugCell::KIND_TEXT ? c.m_value.text : "",
                           c.m_kind == DebugCell::KIND_FLOAT ? c.m_value.f : 0.0f});
        }
        m_rows.push_back(row);
    }
    void Draw() override {}
    std::vector<std::vector<Cell>> m_rows;
};

// One scope line of a report.
std::string Line(const char* name, double total, double excl, int count, double maxTotal, double maxExcl,
                 int maxCount, double accTotal, double accExcl, int accCount) {
    // Widths and spacing have to match the report character by character, since tests search for
    // the whole line. %-27s pads a short name but does not cut a long one, so callers pass names
    // already cut to 27.
    char text[256];
    std::snprintf(text, sizeof(text), "%-27s%8.2f %8.2f %6d  %8.2f %8.2f   %6d  %10.2f %10.2f %8d\n", name,
                  total, excl, count, maxTotal, maxExcl, maxCount, accTotal, accExcl, accCount);
    return text;
}

// Each test starts from the profiler's start-up state on a fake clock, with
// the "Profile" source copied to standard error so reports can be read.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_fakeSeconds = 0.0;
        s_fakeCounter = 0;
        Profile::ResetForTest(&FakeSeconds, &FakeCounter);
        Profile::Release();
        g_profileConfigHandler.SetOn(true);
        LConfig::SetCurrentHandler(nullptr);
        m_savedAccum = s_profileAccum;
        m_savedTrigger = s_profileTriggerFrameTime;
        m_savedMin = s_profileMinSlotTimeForLog;
        m_profileSource = LogCapture::FindSource("Profile");
        ASSERT_NE(m_profileSource, nullptr);
        // The flags and the enabled state are saved before the two lines below change them;
        // TearDown relies on these copies.
        m_savedFlags = m_profileSource->m_flags;
        m_savedEnabled = m_profileSource->m_enabled;
        m_profileSource->SetEnabled(true);
        m_profileSource->m_flags |= LogSource::OUTDBGSTR;
    }
    void TearDown() override {
        m_profileSource->m_flags = m_savedFlags;
        m_profileSource->m_enabled = m_savedEnabled;
        s_profileAccum = m_savedAccum;
        s_profileTriggerFrameTime = m_savedTrigger;
        s_profileMinSlotTimeForLog = m_savedMin;
        Profile::Release();
        Profile::ResetForTest(nullptr, nullptr);
        g_profileConfigHandler.SetOn(true);
        LConfig::SetCurrentHandler(nullptr);
    }

    // Runs PROF commands through a config file in a temporary data folder
    // and expects that many parse errors.
    void Commands(const std::string& lines, int errors = 0) {
        TempDataTree tree;
        // A failed assertion here leaves only this helper, not the test that called it.
        ASSERT_NO_FATAL_FAILURE(tree.Open("palisade_profiletest"));
        // The heading directs the lines below it to the profiler's handler, so callers pass bare
        // commands.
        tree.Write("prof.cfg", "PROF:\n" + lines);
        tree.Mount();
        // The read succeeds even when some commands are invalid. Bad lines show up only in the
        // error count, checked below.
        EXPECT_TRUE(LConfig::ReadFile("prof.cfg", true));
        tree.Close();
        EXPECT_EQ(LConfig::GetLastErrorCount(), errors);
    }

    // One frame that ends at the given time; returns what "Profile" printed.
    std::string FrameAt(double seconds, IDebugOutput* printer) {
        // Both clocks move before Frame runs, so the frame's length is the gap to the time of the
        // previous call.
        s_fakeSeconds = seconds;
        s_fakeCounter = static_cast<int64_t>(seconds * 1e9);
        ::testing::internal::CaptureStderr();
        Profile::Frame(printer);
        return ::testing::internal::GetCapturedStderr();
    }

    // Counts reports by their heading, resuming one character past the last match.
    static int Reports(const std::string& text) {
        int n = 0;
        for (size_t at = text.find("Profile at: "); at != std::string::npos;
             at = text.find("Profile at: ", at + 1))
            ++n;
        return n;
    }

    LogSource* m_profileSource = nullptr;
    uint32_t m_savedFlags = 0;
    uint8_t m_savedEnabled = 0;
    int m_savedAccum = 0;
    float m_savedTrigger = 0;
    float m_savedMin = 0;
};

TEST_F(ProfileTest, WithoutCommandsFrameDoesNothing) {
    RecordingPrinter printer;
    uint8_t enable[2] = {1, 0};
    Profile::RegisterSlot("Scope", __FILE__, __LINE__, enable);  // a scope alone does not switch it on
    Profile::ArmTrigger();
    std::string out = FrameAt(0.0, nullptr) + FrameAt(1.0, &printer) + FrameAt(2.5, &printer);
    EXPECT_TRUE(printer.m_rows.empty());
    EXPECT_EQ(out, "");
    // The fake clock has advanced, yet the frame times stay 0: while switched off, the profiler
    // does not measure either.
    EXPECT_EQ(Profile::GetLastFrameTime(), 0.0);
    EXPECT_EQ(Profile::GetLongestFrameTime(), 0.0);
}

TEST_F(ProfileTest, EnableAllSendsTheFrameRowsEveryFrame) {
    Commands("EnableAll\n");
    RecordingPrinter printer;
    FrameAt(10.0, nullptr);  // start-up call: the time base
    FrameAt(10.040, &printer);
    FrameAt(10.060, &printer);
    // The start-up call adds nothing, and the two frames after it add two rows each: the frame
    // times and the column headings. Rows 2 and 3 therefore belong to the second frame, which
    // lasted 20 ms after one of 40 ms.
    ASSERT_EQ(printer.m_rows.size(), 4u);

    const auto& frame = printer.m_rows[2];
    ASSERT_EQ(frame.size(), 4u);
    EXPECT_EQ(frame[0].text, "Total frame time (last):");
    EXPECT_EQ(frame[0].hint, 0);
    EXPECT_EQ(frame[1].kind, DebugCell::KIND_FLOAT);
    EXPECT_NEAR(frame[1].value, 20.0, 1e-3);
    EXPECT_EQ(frame[1].hint, 250);
    EXPECT_EQ(frame[2].text, "(max):");
    EXPECT_EQ(frame[2].hint, 325);
    EXPECT_NEAR(frame[3].value, 40.0, 1e-3);  // the longest so far
    EXPECT_EQ(frame[3].hint, 400);

    const auto& header = printer.m_rows[3];
    const std::vector<std::pair<std::string, int>> expected = {
        {"Scope:", 0},    {"Total:", 250},  {"Exclusive:", 325}, {"Count:", 400},
        {"MaxTot:", 475}, {"MaxExc:", 550}, {"MaxCnt:", 615}};
    ASSERT_EQ(header.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(header[i].text, expected[i].first);
        EXPECT_EQ(header[i].hint, expected[i].second);
    }

    // The accumulation columns come with s_profileAccum.
    s_profileAccum = 1;
    // Clearing the rows lets the next checks count from zero: one frame, two rows, and a heading
    // row grown from 7 to 10 cells.
    printer.m_rows.clear();
    FrameAt(10.070, &printer);
    ASSERT_EQ(printer.m_rows.size(), 2u);
    ASSERT_EQ(printer.m_rows[1].size(), 10u);
    EXPECT_EQ(printer.m_rows[1][7].text, "AccumTot:");
    EXPECT_EQ(printer.m_rows[1][9].hint, 830);

    // Milliseconds per counter tick: 10 ms over 10^7 nanosecond ticks.
    EXPECT_NEAR(Profile::GetMsPerTick(), 1e-6, 1e-12);
}

TEST_F(ProfileTest, TriggerReportsOnlyFramesAboveTheThreshold) {
    Commands("EnableAll\nSuppressDisplay\nAutolog Trigger\n");
    RecordingPrinter printer;
    FrameAt(1.0, &printer);
    // The first call only sets the time base. This frame lasts 150 ms and is reported, the next
    // lasts 50 ms and is not, so the default threshold lies between the two.
    const std::string slow = FrameAt(1.150, &printer);
    const std::string fast = FrameAt(1.200, &printer);
    EXPECT_EQ(Reports(slow), 1) << slow;
    EXPECT_NE(slow.find("(frame time:   150.00)"), std::string::npos) << slow;
    EXPECT_NE(slow.find("SLOTNAME                       TOTAL   EXCLUS  COUNT"), std::string::npos);
    EXPECT_EQ(Reports(fast), 0) << fast;
    EXPECT_TRUE(printer.m_rows.empty());  // suppressed display, reports still written

    // SuppressDisplay toggles.
    Commands("SuppressDisplay\n");
    FrameAt(1.210, &printer);
    // The second SuppressDisplay turns the display back on, so this frame's two rows are the first
    // to arrive.
    EXPECT_EQ(printer.m_rows.size(), 2u);
}

TEST_F(ProfileTest, AutologReportsAtMostOncePerInterval) {
    // Set before the command runs, because the first report is due 5 seconds after this time, not
    // after the first frame at 100.5.
    s_fakeSeconds = 100.0;
    Commands("EnableAll\nAutolog 5\n");
    std::vector<double> when;
    // Steps of 0.5 are exact in binary, so the times can be compared with ==. The run ends at 112,
    // short of the next report at 115.
    for (int i = 1; i <= 24; ++i) {
        const double t = 100.0 + i * 0.5;
        if (Reports(FrameAt(t, nullptr))) when.push_back(t);
    }
    EXPECT_EQ(when, (std::vector<double>{105.0, 110.0}));
}

TEST_F(ProfileTest, ReportListsEnabledScopesAboveTheMinimumTime) {
    // Element 0 is the scope's on/off flag, which the Enable command writes through the registered
    // slot.
    uint8_t render[2] = {0, 0};
    uint8_t renderShadows[2] = {0, 0};
    uint8_t audio[2] = {0, 0};
    const int a = Profile::RegisterSlot("RenderScene_with_a_very_long_name", __FILE__, __LINE__, render);
    const int b = Profile::RegisterSlot("RenderShadows", __FILE__, __LINE__, renderShadows);
    const int c = Profile::RegisterSlot("Audio", __FILE__, __LINE__, audio);
    EXPECT_EQ(Profile::GetSlotCount(), 3);
    // The lower-case word matches both names that begin with "Render", so case is ignored, and
    // Audio stays off.
    Commands("Enable render\nAutolog 0\n");  // stats on; toggles both Render scopes
    EXPECT_EQ(render[0], 1);
    EXPECT_EQ(renderShadows[0], 1);
    EXPECT_EQ(audio[0], 0);

    FrameAt(0.0, nullptr);
    Profile::RecordSlot(a, 4.0, 3.0);
    Profile::RecordSlot(a, 2.0, 1.0);
    Profile::RecordSlot(b, 0.5, 0.5);  // below s_profileMinSlotTimeForLog
    Profile::RecordSlot(c, 9.0, 9.0);  // not enabled
    const std::string out = FrameAt(0.016, nullptr);
    // The two records add up to 4 + 2 = 6 total, 3 + 1 = 4 exclusive and a count of 2. The maxima
    // are those of a whole frame, so they show 6 as well, not the largest single record of 4.
    EXPECT_NE(out.find(Line("RenderScene_with_a_very_lon", 6, 4, 2, 6, 4, 2, 6, 4, 2)), std::string::npos)
        << out;
    EXPECT_EQ(out.find("RenderScene_with_a_very_long"), std::string::npos) << out;  // cut to 27
    EXPECT_EQ(out.find("RenderShadows"), std::string::npos);
    EXPECT_EQ(out.find("Audio"), std::string::npos);

    // The ring moved on: the new frame starts empty; maxima and sums stay until reset.
    const std::string next = FrameAt(0.032, nullptr);
    EXPECT_EQ(next.find("RenderScene"), std::string::npos) << next;
    // Lowered so that the short times recorded next are listed; 0.5 was left out of the first
    // report.
    s_profileMinSlotTimeForLog = 0.0f;
    Profile::RecordSlot(a, 1.0, 1.0);
    // The frame's own columns start again at 1, the maxima keep 6, 4 and 2, and the sums grow to 6
    // + 1 = 7, 4 + 1 = 5 and 2 + 1 = 3.
    EXPECT_NE(FrameAt(0.048, nullptr).find(Line("RenderScene_with_a_very_lon", 1, 1, 1, 6, 4, 2, 7, 5, 3)),
              std::string::npos);
    // The command clears the scopes' maxima and sums along with the longest frame, so the next
    // record fills all three groups with the same numbers.
    Commands("ResetMaxFrameTime\n");
    EXPECT_EQ(Profile::GetLongestFrameTime(), 0.0);
    Profile::RecordSlot(a, 0.5, 0.25);
    EXPECT_NE(FrameAt(0.064, nullptr)
                  .find(Line("RenderScene_with_a_very_lon", 0.5, 0.25, 1, 0.5, 0.25, 1, 0.5, 0.25, 1)),
              std::string::npos);
}

TEST_F(ProfileTest, HandlerSwitchGatesAllButTheFirstThreeCommands) {
    RecordingPrinter printer;
    FrameAt(0.0, nullptr);
    // Commands after TurnOff are still accepted without an error but change nothing. Had EnableAll
    // acted, the frame at 0.5 would have sent rows.
    Commands("TurnOff\nEnableAll\nAutolog Trigger\nEnable x\nEnableChildren\nSuppressDisplay\nAutolog 1\n");
    EXPECT_FALSE(g_profileConfigHandler.IsOn());
    FrameAt(0.5, &printer);
    EXPECT_TRUE(printer.m_rows.empty());
    EXPECT_FALSE(Profile::IsDisplaySuppressed());

    // ResetMaxFrameTime works while off; TurnOn lets the rest act again.
    Commands("TurnOn\nEnableAll\n");
    // The first frame after switching on is the new time base. The longest frame is then 200 ms,
    // not the full second since the call at 0.0.
    FrameAt(1.0, &printer);
    FrameAt(1.2, &printer);
    EXPECT_NEAR(Profile::GetLongestFrameTime(), 200.0, 1e-6);
    Commands("TurnOff\nResetMaxFrameTime\nTurnOn\n");
    EXPECT_EQ(Profile::GetLongestFrameTime(), 0.0);
}

TEST_F(ProfileTest, IncompleteCommandsAreInvalid) {
    // Each line is read from a file of its own, so one bad command must give exactly one error.
    // "Autolog soon" has an argument, but neither a number nor Trigger.
    for (const char* line : {"Enable\n", "Autolog\n", "Autolog soon\n", "Profile\n"}) {
        // Commands checks the count in a shared place, so the trace is what tells which line
        // failed.
        SCOPED_TRACE(line);
        Commands(line, 1);
    }
}

}  // namespace
