/*
 * Checks the log from level names to the fatal exit by writing messages and reading back what
 * reached disk or standard error. The fixture moves each test into its own temporary directory,
 * because log paths come out relative as "logs/...", and fixes the user name and clock so
 * decorated names can be predicted. A typical test attaches a file to a source, logs through the
 * LLOG macros, then flushes or releases before it reads, since text may still be buffered until
 * then. The default source, the name switch and g_warningsEnabled are shared by the whole process,
 * so a test that changes them relies on the fixture to set them again. Fatal paths run in a child
 * process, as they end the program.
 */
#include "core/LLog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/LConfigValue.h"
#include "core/LDebugException.h"
#include "core/LFileSystem.h"
#include "core/LMemory.h"
#include "core/LStr.h"

namespace fs = std::filesystem;

namespace {

// Replaces the local clock. The year counts from 1900 and the month from 0, so these values appear
// in a decorated name as "(2007_05_01)_(14_03)".
void FixedTime(LCalendarTime& t) {
    t = {};
    t.year = 2007 - 1900;
    t.mon = 4;  // May
    t.mday = 1;
    t.hour = 14;
    t.min = 3;
}

// Gives an empty string for a file that cannot be opened, so a comparison with "" does not tell a
// missing file from an empty one; tests that care also ask fs::exists.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs each test in a fresh temporary working directory with a fixed user
// name and clock, and the log's switches at their defaults.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_oldCwd = fs::current_path();
        // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/palisade_logtest_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        fs::current_path(m_dir);
        LConfigValue::SetString("g_FilePathUserName", "Ann");
        LogFile::SetLocalTimeProvider(&FixedTime);
        LogFile::SetCustomNames(true);
        g_warningsEnabled = 0;
        // The default source outlives the test, so the flags and enabled state a test may change
        // are kept here for TearDown.
        m_defaultFlags = LogDefaultSource().m_flags;
        m_defaultEnabled = LogDefaultSource().m_enabled;
    }
    // The order matters: files are released while the working directory is still the temporary
    // one, because their paths are relative and an unwritten file is deleted on close. Only then
    // does the process step out of the directory and remove it. The error_code overload keeps a
    // failed removal from throwing.
    void TearDown() override {
        LogSource& def = LogDefaultSource();
        def.ReleaseFiles();
        def.m_flags = m_defaultFlags;
        def.m_enabled = m_defaultEnabled;
        g_warningsEnabled = 0;
        LogFile::SetLocalTimeProvider(nullptr);
        LConfigValue::SetString("g_FilePathUserName", "");
        fs::current_path(m_oldCwd);
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // Enables source and attaches one file without name decoration.
    static void Attach(LogSource& source, const char* file) {
        // The file name follows the current SetCustomNames setting, so a test that reads back a
        // plain name must switch decoration off before calling this.
        source.SetEnabled(true);
        // A failure here returns from this helper only; the calling test goes on.
        ASSERT_TRUE(source.AddLogFile(file));
    }

    fs::path m_oldCwd;
    fs::path m_dir;
    uint32_t m_defaultFlags = 0;
    uint8_t m_defaultEnabled = 0;
};

// Level names match whole and in either case: "WARN" is a level but "Warning" is not. Empty and
// null names give LOG_INVALID instead of failing.
TEST_F(LogTest, LevelNamesAndSourceNameMatching) {
    struct {
        const char* name;
        int32_t level;
    } levels[] = {{"Spew", LOG_SPEW},   {"log", LOG_LOG},         {"WARN", LOG_WARN}, {"Error", LOG_ERROR},
                  {"fAtAl", LOG_FATAL}, {"Warning", LOG_INVALID}, {"", LOG_INVALID},  {nullptr, LOG_INVALID}};
    for (const auto& c : levels) EXPECT_EQ(LogLevelFromName(c.name), c.level) << (c.name ? c.name : "null");

    // A pattern matches the full source name or a leading part that stops at an underscore.
    // "FileSystem" therefore covers "FileSystem_Gen", while "FileSys" and "FileSystem_G" end in
    // the middle of a word and do not.
    LogSource gen("FileSystem_Gen");
    struct {
        const char* pattern;
        bool matches;
    } names[] = {{"FileSystem", true}, {"filesystem_gen", true}, {"FileSystem_Gen", true},
                 {"FileSys", false},   {"FileSystem_G", false},  {"FileSystem_Gen_X", false}};
    for (const auto& c : names) EXPECT_EQ(gen.MatchesName(c.pattern), c.matches) << c.pattern;
}

// The constructor puts a source at the head of a global list and the destructor takes it out, so
// the inner scope must leave the head as it was.
TEST_F(LogTest, NewSourcesAreLinkedAtTheHeadAndUnlinkedOnDestruction) {
    LogSource* before = LogSource::GetFirst();
    {
        LogSource a("ListA");
        EXPECT_EQ(LogSource::GetFirst(), &a);
        EXPECT_EQ(a.GetNext(), before);
        EXPECT_EQ(a.m_logLevel, LOG_LOG);
        EXPECT_EQ(a.m_warnLevel, LOG_WARN);
        // A new source starts disabled, which is why tests call SetEnabled before they expect
        // output.
        EXPECT_FALSE(a.IsEnabled());
    }
    EXPECT_EQ(LogSource::GetFirst(), before);
}

// The user and date go in before the last dot only, so "sync.log.txt" keeps "sync.log" together,
// and a name without a dot gets them at its end. Backslashes become forward slashes.
TEST_F(LogTest, FileNamesCarryUserAndDateOnlyWithCustomNames) {
    struct {
        const char* name;
        bool custom;
        const char* expected;
    } cases[] = {
        {"ai.txt", true, "logs/ai_Ann_(2007_05_01)_(14_03).txt"},
        {"ai.txt", false, "logs/ai.txt"},
        {"noext", true, "logs/noext_Ann_(2007_05_01)_(14_03)"},
        {"sync.log.txt", true, "logs/sync.log_Ann_(2007_05_01)_(14_03).txt"},
        {"sub\\x.txt", false, "sub/x.txt"},
    };
    for (const auto& c : cases) {
        LogFile::SetCustomNames(c.custom);
        char path[512];
        ASSERT_TRUE(LogFile::MakeLogPath(c.name, path, sizeof(path))) << c.name;
        EXPECT_STREQ(path, c.expected);
    }
    // Making a path also creates the folder, though no log file has been opened yet.
    EXPECT_TRUE(fs::is_directory("logs"));
    // The backup name keeps the user and drops the date.
    char path[512];
    // The last case above left custom names off, yet the user still appears: with the fourth
    // argument false the name takes the user whatever the switch says.
    ASSERT_TRUE(LogFile::MakeLogPath("ai.txt", path, sizeof(path), false));
    EXPECT_STREQ(path, "logs/ai_Ann.txt");
}

TEST_F(LogTest, TheLogsFolderIsFoundOrMadeInTheDataFileSystem) {
    // Rooted at the working directory, as the game's is.
    LFileSystem dataFs("");
    ASSERT_EQ(dataFs.FindDirectory("logs"), nullptr);
    LFileSystem* saved = g_pDataFileSystem;
    // The global points at a local object from here on, so it must be put back before anything can
    // leave the function.
    g_pDataFileSystem = &dataFs;
    LogFile::SetCustomNames(false);
    char path[512];
    // The result is kept and asserted only after the pointer is restored; an ASSERT here would
    // return early and leave g_pDataFileSystem dangling.
    const bool made = LogFile::MakeLogPath("ai.txt", path, sizeof(path));
    g_pDataFileSystem = saved;
    ASSERT_TRUE(made);
    EXPECT_STREQ(path, "logs/ai.txt");
    EXPECT_TRUE(fs::is_directory("logs"));
    EXPECT_NE(dataFs.FindDirectory("logs"), nullptr);  // made through the file system
}

TEST_F(LogTest, NamesReachingOutsideTheDataFolderAreRefused) {
    // Covers a parent step, a root in either slash style, a path that goes down before it climbs
    // out, and a drive prefix.
    for (const char* name : {"../escape.txt", "/tmp/abs.txt", "\\abs.txt", "a/../../b.txt", "c:x.txt"}) {
        char path[512];
        EXPECT_FALSE(LogFile::MakeLogPath(name, path, sizeof(path))) << name;
        LogSource s("Unsafe");
        EXPECT_FALSE(s.AddLogFile(name)) << name;
        // A refused name must not claim a slot: each attached file is one bit in the mask.
        EXPECT_EQ(s.m_fileMask, 0u);
    }
    EXPECT_FALSE(fs::exists(m_dir.parent_path() / "escape.txt"));
}

// File names compare without regard to case, so both sources get the same slot and hence equal
// masks. The file closes when the last of them releases it.
TEST_F(LogTest, SourcesShareFilesByNameAndTheFileLivesWhileReferenced) {
    LogFile::SetCustomNames(false);
    LogSource a("SharedA");
    LogSource b("SharedB");
    Attach(a, "shared.txt");
    Attach(b, "SHARED.TXT");
    EXPECT_EQ(a.m_fileMask, b.m_fileMask);

    LLOG_LOG(a, "one\n");
    LLOG_LOG(a, "two\n");
    LLOG_LOG(b, "three\n");
    a.ReleaseFiles();
    EXPECT_EQ(a.m_fileMask, 0u);
    // The source is still enabled, but with an empty mask it has nowhere to write.
    LLOG_LOG(a, "not written\n");
    LLOG_LOG(b, "four\n");
    b.ReleaseFiles();
    // The source's name is written only when the writer changes: "two" follows "one" without a
    // header, "three" brings in [SharedB], and "four" needs none because the dropped message from
    // a never reached the file.
    EXPECT_EQ(ReadAll("logs/shared.txt"), "[SharedA]\none\ntwo\n[SharedB]\nthree\nfour\n");
}

// A source holds a file as a single mask bit and can give back only one reference, so adding the
// name again must succeed without counting a second one.
TEST_F(LogTest, AddingTheSameFileTwiceTakesOneReference) {
    LogFile::SetCustomNames(false);
    LogSource a("TwiceA");
    LogSource b("TwiceB");
    Attach(a, "twice.txt");
    Attach(a, "twice.txt");
    Attach(b, "twice.txt");
    a.ReleaseFiles();  // one release must not close b's file
    LLOG_LOG(b, "still open\n");
    // Flush puts the text on disk while b still holds the file open, so the read below need not
    // wait for a release.
    b.Flush();
    EXPECT_EQ(ReadAll("logs/twice.txt"), "[TwiceB]\nstill open\n");
    b.ReleaseFiles();
}

TEST_F(LogTest, FilesNeverWrittenAreDeletedWhenTheyClose) {
    LogFile::SetCustomNames(false);
    LogSource s("Deleter");
    Attach(s, "empty.txt");
    Attach(s, "full.txt");
    // The file is created when it is attached, not at the first write, which is why closing has to
    // clean up the unused ones.
    EXPECT_TRUE(fs::exists("logs/empty.txt"));
    s.ReleaseFiles();
    EXPECT_FALSE(fs::exists("logs/empty.txt"));
    EXPECT_FALSE(fs::exists("logs/full.txt"));

    // A name can be attached again after its file was deleted; this time one write is enough to
    // keep it.
    Attach(s, "full.txt");
    LLOG_LOG(s, "x\n");
    s.ReleaseFiles();
    EXPECT_TRUE(fs::exists("logs/full.txt"));
}

TEST_F(LogTest, ThirtyThirdFileGetsNoSlot) {
    LogFile::SetCustomNames(false);
    LogSource& def = LogDefaultSource();
    def.SetEnabled(true);
    // Sends the default source's messages to standard error, where the capture below finds the
    // complaint about the missing slot. TearDown restores the flags.
    def.m_flags |= LogSource::OUTDBGSTR;
    LogSource s("Many");
    s.SetEnabled(true);
    for (int i = 0; i < LogSource::kMaxFiles; ++i)
        ASSERT_TRUE(s.AddLogFile(("f" + std::to_string(i) + ".txt").c_str())) << i;
    // Files f0 to f31 take one bit each, which fills the 32-bit mask.
    EXPECT_EQ(s.m_fileMask, 0xffffffffu);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(s.AddLogFile("f32.txt"));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("LogSource::AddLogFile(): No free file slot available!"), std::string::npos) << err;
    // An existing name still finds its slot.
    EXPECT_TRUE(s.AddLogFile("F7.TXT"));
    s.ReleaseFiles();
    // All slots are free again.
    LogSource t("AfterMany");
    // t was never enabled; attaching a file does not depend on that.
    EXPECT_TRUE(t.AddLogFile("again.txt"));
    t.ReleaseFiles();
}

TEST_F(LogTest, AFileThatCannotOpenLeavesNoTraceInTheMask) {
    LogSource& def = LogDefaultSource();
    def.SetEnabled(true);
    def.m_flags |= LogSource::OUTDBGSTR;
    LogSource bad("BadFile");
    bad.SetEnabled(true);
    // Fits as a name, but not once decorated and put in "logs".
    const std::string longName(240, 'n');
    ::testing::internal::CaptureStderr();
    // The bare name has 244 characters and fits in 256. Decorated it needs 5 for "logs/", 240 for
    // the n's, 4 for "_Ann", 13 for the date, 8 for the time and 4 for ".txt", 274 in all.
    EXPECT_FALSE(bad.AddLogFile((longName + ".txt").c_str()));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("exceeds max file length 256!"), std::string::npos) << err;
    EXPECT_NE(err.find("LogFile::Create(): failed to open file <invalid>"), std::string::npos) << err;
    EXPECT_EQ(bad.m_fileMask, 0u);

    // The slot the failure would have used now belongs to another source only.
    LogFile::SetCustomNames(false);
    LogSource good("GoodFile");
    Attach(good, "good.txt");
    // bad is still enabled, so a bit left behind by the failed attach would send this line to
    // whichever file now has that slot.
    LLOG_LOG(bad, "must not land in good.txt\n");
    LLOG_LOG(good, "mine\n");
    good.ReleaseFiles();
    EXPECT_EQ(ReadAll("logs/good.txt"), "[GoodFile]\nmine\n");
}

// What one message does for each combination of the source's state and
// g_warningsEnabled.
TEST_F(LogTest, LevelFiltering) {
    LogFile::SetCustomNames(false);
    LogSource& def = LogDefaultSource();
    def.SetEnabled(true);
    ASSERT_TRUE(def.AddLogFile("default.txt"));

    struct Case {
        int32_t logLevel, warnLevel;
        bool enabled;
        int warnings;
        int32_t level;
        // An '@' stands for the file and line of the LLOG call, filled in by the loop. Problem
        // text ends in two newlines: one from the "%s\n" format and one that the problem layout
        // adds.
        const char* own;       // expected in the source's file
        const char* fallback;  // expected in the default source's file
    };
    // With warnings off, an enabled source writes a plain line if the level reaches logLevel. With
    // warnings on, a level that reaches warnLevel takes the problem layout even when logLevel
    // alone would drop it, as with LOG_ERROR, LOG_WARN and a Warn message. A disabled source then
    // passes the problem to the default source, whose header is [Error]; with warnings off it
    // stays silent.
    const Case cases[] = {
        {LOG_LOG, LOG_WARN, true, 0, LOG_SPEW, "", ""},
        {LOG_LOG, LOG_WARN, true, 0, LOG_LOG, "[Filter]\nmsg\n", ""},
        {LOG_SPEW, LOG_WARN, true, 0, LOG_SPEW, "[Filter]\nmsg\n", ""},
        // Warnings off: a Warn is an ordinary line.
        {LOG_LOG, LOG_WARN, true, 0, LOG_WARN, "[Filter]\nmsg\n", ""},
        {LOG_ERROR, LOG_WARN, true, 0, LOG_WARN, "", ""},
        {LOG_LOG, LOG_WARN, false, 0, LOG_ERROR, "", ""},
        // Warnings on: the problem path, through the default source when disabled.
        {LOG_LOG, LOG_WARN, true, 1, LOG_WARN, "[Filter]\nWARNING at @:\n-->msg\n\n", ""},
        {LOG_ERROR, LOG_WARN, true, 1, LOG_WARN, "[Filter]\nWARNING at @:\n-->msg\n\n", ""},
        {LOG_LOG, LOG_WARN, false, 1, LOG_ERROR, "", "[Error]\nERROR at @:\n-->msg\n\n"},
        {LOG_LOG, LOG_ERROR, true, 1, LOG_WARN, "[Filter]\nmsg\n", ""},
        {LOG_LOG, LOG_LOG, true, 1, LOG_LOG, "[Filter]\nWARNING at @:\n-->msg\n\n", ""},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index);
        const std::string name = "filter" + std::to_string(index++) + ".txt";
        {
            LogSource s("Filter");
            Attach(s, name.c_str());
            // Comes after Attach, which enables the source and would otherwise undo a disabled
            // case.
            s.SetEnabled(c.enabled);
            s.m_logLevel = c.logLevel;
            s.m_warnLevel = c.warnLevel;
            g_warningsEnabled = c.warnings;
            // LLOG reports its own line, so the call must stay on the very next one; even a
            // comment put between the two would break the expected text.
            int line = __LINE__ + 1;
            LLOG(s, c.level, "%s\n", "msg");
            g_warningsEnabled = 0;
            // Both files are still open, so both are flushed before being read.
            s.Flush();
            def.Flush();
            std::string own = ReadAll("logs/" + name);
            std::string fallback = ReadAll("logs/default.txt");
            std::string where = std::string(__FILE__) + ":" + std::to_string(line);
            std::string expectOwn = c.own, expectFallback = c.fallback;
            if (auto at = expectOwn.find('@'); at != std::string::npos) expectOwn.replace(at, 1, where);
            if (auto at = expectFallback.find('@'); at != std::string::npos)
                expectFallback.replace(at, 1, where);
            EXPECT_EQ(own, expectOwn);
            EXPECT_EQ(fallback, expectFallback);
            s.ReleaseFiles();
        }
        // Start the default file afresh for the next case.
        def.ReleaseFiles();
        // If nothing was written, the release has already deleted the file; fs::remove then just
        // returns false.
        fs::remove("logs/default.txt");
        ASSERT_TRUE(def.AddLogFile("default.txt"));
    }
}

// Goes up each time the argument is evaluated, which shows whether the macro reached its
// arguments.
int s_formatCalls = 0;
int CountedArgument() { return ++s_formatCalls; }

TEST_F(LogTest, SuppressedMessagesEvaluateNothing) {
    LogSource s("Quiet");
    s.SetEnabled(true);
    s_formatCalls = 0;
    // Spew lies below the default log level, so the macro must stop before it evaluates the
    // argument; the count stays 0 until the next call.
    LLOG(s, LOG_SPEW, "%d\n", CountedArgument());
    LLOG_LOG(s, "%d\n", CountedArgument());  // enabled but no file: printed nowhere, still formatted
    EXPECT_EQ(s_formatCalls, 1);
}

TEST_F(LogTest, UntrustedTextIsNeverAFormat) {
    LogFile::SetCustomNames(false);
    LogSource s("Text");
    Attach(s, "text.txt");
    // Passed as a format, this text would make the formatter read arguments that were never given,
    // and %n would even write through one. LLOG_TEXT has to copy it unchanged.
    LLOG_TEXT(s, LOG_LOG, "100%s %n %d\n");
    s.ReleaseFiles();
    EXPECT_EQ(ReadAll("logs/text.txt"), "[Text]\n100%s %n %d\n");
}

TEST_F(LogTest, DebuggerOutputNamesTheSourceOnlyWhenItChanges) {
    LogSource a("DbgA");
    LogSource b("DbgB");
    for (LogSource* s : {&a, &b}) {
        s->SetEnabled(true);
        s->m_flags |= LogSource::OUTDBGSTR;
    }
    ::testing::internal::CaptureStderr();
    LLOG_LOG(a, "1\n");
    LLOG_LOG(a, "2\n");
    LLOG_LOG(b, "3\n");
    LLOG_LOG(a, "4\n");
    std::string err = ::testing::internal::GetCapturedStderr();
    // The last source named is remembered across sources, so a gets its header again after b has
    // written. Each message also gains a newline on this route, which makes "1\n" come out as
    // "1\n\n".
    EXPECT_EQ(err, "[DbgA]\n1\n\n2\n\n[DbgB]\n3\n\n[DbgA]\n4\n\n");
}

TEST_F(LogTest, DebugStringsGoToStandardErrorUnlessSwitchedOff) {
    ::testing::internal::CaptureStderr();
    LogDebugString("plain %d\n", 7);
    s_LNoOutputToDebugWindow = 1;
    LogDebugString("hidden\n");
    // The switch belongs to the whole process and the fixture does not touch it, so the test must
    // set it back itself.
    s_LNoOutputToDebugWindow = 0;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "plain 7\n");
}

TEST_F(LogTest, TimestampAndWriteCallback) {
    LogFile::SetCustomNames(false);
    LogSource s("Stamped");
    Attach(s, "stamped.txt");
    s.m_flags |= LogSource::TIMESTAMP | LogSource::FLUSH;
    LLOG_LOG(s, "tick\n");
    // FLUSH: on disk at once, before any release.
    std::string text = ReadAll("logs/stamped.txt");
    // An ASSERT because the next step cuts off the 10 characters of "[Stamped]\n"; on a shorter
    // text substr would throw.
    ASSERT_EQ(text.rfind("[Stamped]\n", 0), 0u) << text;
    std::string line = text.substr(10);
    size_t colon = line.find(": ");
    ASSERT_NE(colon, std::string::npos) << line;
    // The part before ": " must parse as a number; stod throws if it does not start with one.
    EXPECT_NO_THROW(std::stod(line.substr(0, colon)));
    EXPECT_NE(line.substr(0, colon).find('.'), std::string::npos);  // "%f", a full stop
    EXPECT_EQ(line.substr(colon), ": tick\n");
    s.ReleaseFiles();
}

TEST_F(LogTest, ReopenAndBackup) {
    LogFile::SetCustomNames(false);
    LogFile* file = LogFile::Create("roll.txt");
    ASSERT_NE(file, nullptr);
    // The callback is a lambda without captures, so it can reach this vector only because it is
    // static. Clearing it below keeps a repeated run from seeing old entries.
    static std::vector<std::string> seen;
    seen.clear();
    file->SetWriteCallback([](const char* text) { seen.push_back(text); });
    file->Write("Src", "first\n");
    file->Backup();  // written: moved aside, the current name starts empty
    EXPECT_EQ(ReadAll("logs/roll_Ann.txt"), "[Src]\nfirst\n");
    file->Write("Src", "second\n");
    // Reopening empties the current file and resets its written mark, so "second" is lost from
    // disk although the callback has recorded it.
    ASSERT_TRUE(file->Reopen());
    EXPECT_TRUE(file->IsOpen());
    EXPECT_FALSE(file->WasWritten());
    EXPECT_EQ(ReadAll("logs/roll.txt"), "");
    file->Write("Src", "third\n");
    // The count drops to 0, which closes the file and puts its text on disk for the read below.
    EXPECT_EQ(file->Release(), 0);
    EXPECT_EQ(ReadAll("logs/roll.txt"), "[Src]\nthird\n");
    // The callback receives the bare message without the [Src] header, and the one list carries on
    // across the backup and the reopen.
    EXPECT_EQ(seen, (std::vector<std::string>{"first\n", "second\n", "third\n"}));
}

TEST_F(LogTest, ProblemTextIsTwoLines) {
    char buffer[128];
    // LogComposeProblem takes a va_list, so this variadic lambda does the packing and returns a
    // copy of the buffer, which the next call overwrites.
    auto compose = [&](const char* label, const char* fmt, ...) {
        va_list args;
        va_start(args, fmt);
        LogComposeProblem(buffer, sizeof(buffer), label, fmt, args);
        va_end(args);
        return std::string(buffer);
    };
    EXPECT_EQ(compose("ERROR", "bad %d", 7), "ERROR:\n-->bad 7\n");
    // The position appears only in the second text, once warnings are on and a position is set;
    // the first goes straight from the label to the colon.
    g_warningsEnabled = 1;
    LogSetPosition("x.cpp", 12);
    EXPECT_EQ(compose("WARNING", "w"), "WARNING at x.cpp:12:\n-->w\n");
}

using LogFatalTest = LogTest;

// Reports whether it was handed an exception record. A Fatal message is not an exception, so the
// test expects "null".
struct TellingCallback : LDebugException::Callback {
    void OnException(const LDebugException::Info* info) override {
        fprintf(stderr, "crash callback told, info %s\n", info ? "set" : "null");
    }
};

TEST_F(LogFatalTest, FatalLogsFlushesShowsTheBoxAndExitsWithOne) {
    LogFile::SetCustomNames(false);
    LogSource s("Doomed");
    Attach(s, "fatal.txt");
    // SDL's dummy video driver lets the message box code run on a machine without a display.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // The crash callbacks, then the box, headless, on standard error. The
    // callback is registered in the child only: callbacks are never removed.
    EXPECT_EXIT(
        {
            static TellingCallback told;
            LDebugException::AddCallback(&told);
            LLOG_FATAL(s, "out of %s\n", "luck");
        },
        ::testing::ExitedWithCode(1), "crash callback told, info null(.|\n)*FATAL ERROR!(.|\n)*out of luck");
    // The child flushed its file before the box.
    std::string text = ReadAll("logs/fatal.txt");
    // Read before the release below: the writing happened in the child, so the parent's own file
    // object still counts as unwritten, and closing it may delete the file.
    EXPECT_NE(text.find("FATAL PROBLEM"), std::string::npos) << text;
    EXPECT_NE(text.find("-->out of luck"), std::string::npos) << text;
    s.ReleaseFiles();
}

// Nothing here installs a hook, yet a failed allocation must show the log's fatal box and exit
// with 1 like LLOG_FATAL.
TEST_F(LogFatalTest, TheMemorySystemsFatalPathIsTheLogs) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // A request no heap can serve: the allocator never returns from it.
    EXPECT_EXIT(LMemorySystemPool::Alloc(SIZE_MAX), ::testing::ExitedWithCode(1),
                "FATAL ERROR!(.|\n)*LMemorySystemPool::Alloc\\(\\) attempt to malloc\\(\\)");
}

TEST_F(LogFatalTest, FatalEndsTheProgramEvenWhenTheSourceIsSilenced) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    LogSource s("Silenced");
    // The source is also disabled and has no file, so neither its levels, its switch nor its mask
    // would let a message out; Fatal must ignore them all.
    s.m_logLevel = LOG_INVALID;
    s.m_warnLevel = LOG_INVALID;
    EXPECT_EXIT(LLOG_FATAL(s, "still fatal\n"), ::testing::ExitedWithCode(1), "still fatal");
}

}  // namespace
