/*
 * Small config scripts are written into a temporary data tree, read through LConfig or LLogConfig,
 * and judged by what they leave behind: variable values, log source state, the current handler,
 * the parse-error count and the text the default source logged. Most of that state is
 * process-wide, so the fixture records the log settings before a test and puts them back after it.
 * Where messages matter, the order is to start a DefaultSourceCapture, read the script, call
 * Finish, and only then compare. The last two tests read the game's own config.cfg and log.cfg and
 * work out their expectations from the same text with a separate, simpler tokenizer.
 */
#include "core/LConfig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/LConfigValue.h"
#include "core/LFileSystem.h"
#include "core/LHandParser.h"
#include "core/LLog.h"
#include "core/LStr.h"
#include "support/TempDataTree.h"

namespace fs = std::filesystem;

// The last macro argument is the sim-affecting flag. Only cfgFileSimInt below sets it, so it is
// the one variable here that a read with allowSimAffecting false must leave alone.
LCONFIG_DEFINE_INT(cfgFileInt, 3, false);
LCONFIG_DEFINE_FLOAT(cfgFileFloat, 1.5f, false);
// Registering a string with a default does not assign it, so this stays empty until SetUp sets it
// to "start".
LStr cfgFileString;
LCONFIG_STRING(cfgFileString, "start", false);
LCONFIG_DEFINE_INT(cfgFileSimInt, 7, true);

// The game's config file also sets the program's own variables, which this
// binary does not link; stand-ins of the same names and kinds let it read
// the whole file (the program's tests read it with the real ones).
static int s_randomHumanFleetStandIn = 0;
// A Registrar is a static object, so the name is known before the first test runs. The quoted name
// is what a config line has to match, not the C++ identifier. An assignment to an unknown name
// counts as a parse error, and the test on the game's config.cfg demands zero errors.
static LConfigValue::Registrar s_randomHumanFleetStandInRecord("cfg_RANDOM_HUMAN_FLEET", __FILE__,
                                                               &s_randomHumanFleetStandIn, 0, true);
static float s_baseSensorRangeStandIn = 1.0f;
static LConfigValue::Registrar s_baseSensorRangeStandInRecord("cfg_baseSensorRange", __FILE__,
                                                              &s_baseSensorRangeStandIn, 1.0f, true);
static int s_planetCaptureEffectStandIn = 1;
static LConfigValue::Registrar s_planetCaptureEffectStandInRecord(
    "cfg_ContinuouslyDisplayPlanetCaptureEffect", __FILE__, &s_planetCaptureEffectStandIn, 1, true);

namespace {

// Log state of one source, put back after each test.
struct SourceState {
    // Borrowed from the global list of sources. Sources that a test creates as locals appear after
    // SetUp and are gone before TearDown, so they are never recorded here and no pointer is left
    // dangling.
    LogSource* source;
    uint32_t flags;
    uint32_t fileMask;
    int32_t logLevel;
    int32_t warnLevel;
    uint8_t enabled;
};

// Every test runs in a fresh temporary data folder with its own data file
// system, the handler choice cleared, the variables at known values and every
// log source as it was found.
class ConfigFileTest : public ::testing::Test {
protected:
    // The tree is opened and mounted first because later steps write and read inside it.
    // ASSERT_NO_FATAL_FAILURE stops the set-up if the folder cannot be made, rather than letting a
    // test write elsewhere.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(m_tree.Open("palisade_configtest"));
        Rescan();
        for (LogSource* s = LogSource::GetFirst(); s; s = s->GetNext())
            m_sources.push_back({s, s->m_flags, s->m_fileMask, s->m_logLevel, s->m_warnLevel, s->m_enabled});
        m_customNames = LogFile::GetCustomNames();
        LConfig::SetCurrentHandler(nullptr);
        // These starting values are the base for the expected results in the tests: "+= 2" on
        // cfgFileInt gives 5 only because it starts at 3.
        cfgFileInt = 3;
        cfgFileFloat = 1.5f;
        cfgFileString.Set("start");
        cfgFileSimInt = 7;
    }
    void TearDown() override {
        for (const SourceState& st : m_sources) {
            // The mask has one bit per attached file, so a changed mask is undone by releasing the
            // files, not by writing bits back. This has to come before m_tree.Close(), since the
            // log files lie inside the temporary folder.
            if (st.source->m_fileMask != st.fileMask) st.source->ReleaseFiles();
            st.source->m_flags = st.flags;
            st.source->m_logLevel = st.logLevel;
            st.source->m_warnLevel = st.warnLevel;
            st.source->m_enabled = st.enabled;
        }
        LogFile::SetCustomNames(m_customNames);
        // The current handler outlives the read that chose it, so without this a later test would
        // start with its lines going to an old handler.
        LConfig::SetCurrentHandler(nullptr);
        m_tree.Close();
    }

    void Rescan() { m_tree.Mount(); }
    void Write(const std::string& name, const std::string& text) {
        // The tree is mounted again after each write, so the read that follows looks at a file
        // system that includes the new file.
        m_tree.Write(name, text);
        Rescan();
    }
    // Reads text as a config file; returns its parse-error count.
    int ReadConfig(const std::string& text, bool allowSimAffecting = true) {
        Write("test.cfg", text);
        // ReadFile returns true when the file was found and read, even if lines in it were
        // refused. Bad lines show only in the error count, which is why the count is returned
        // separately.
        EXPECT_TRUE(LConfig::ReadFile("test.cfg", allowSimAffecting));
        return LConfig::GetLastErrorCount();
    }
    int ReadLogConfig(const std::string& text) {
        Write("testlog.cfg", text);
        EXPECT_TRUE(LLogConfig::ReadFile("testlog.cfg"));
        return LConfig::GetLastErrorCount();
    }
    std::string ReadLog(const std::string& name) {
        // The content is complete only if the source was flushing or has released the file. The
        // name matches as written only while custom names are off.
        std::ifstream in(m_tree.Root() / "logs" / name);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    TempDataTree m_tree;
    std::vector<SourceState> m_sources;
    bool m_customNames = true;
};

// What the default source says while alive, through a log file in the test's
// data folder (the debugger output's "last source" state is left alone).
class DefaultSourceCapture {
public:
    DefaultSourceCapture() {
        LogSource& def = LogDefaultSource();
        m_flags = def.m_flags;
        m_enabled = def.m_enabled;
        m_customNames = LogFile::GetCustomNames();
        // Custom names are switched off so that the file gets the plain name that Finish opens.
        LogFile::SetCustomNames(false);
        def.SetEnabled(true);
        // FLUSH puts each message on disk at once, and clearing OUTDBGSTR keeps captured text away
        // from the debugger output. The cast makes the complement a 32-bit unsigned mask, so only
        // that one bit is removed.
        def.m_flags = (def.m_flags | LogSource::FLUSH) & ~uint32_t(LogSource::OUTDBGSTR);
        EXPECT_TRUE(def.AddLogFile("capture.txt"));
    }
    // There is no destructor that does this work, so each capture needs exactly one Finish; until
    // then the default source keeps the altered flags. Files are released before reading so that
    // the text is complete.
    std::string Finish() {
        LogSource& def = LogDefaultSource();
        def.ReleaseFiles();
        def.m_flags = m_flags;
        def.m_enabled = m_enabled;
        LogFile::SetCustomNames(m_customNames);
        // The path is relative, so the capture works only while the current directory is the
        // fixture's data folder.
        std::ifstream in("logs/capture.txt");
        std::stringstream ss;
        ss << in.rdbuf();
        in.close();
        std::error_code ec;
        // Deleting the file lets the next capture of a loop start empty, so a message from one
        // case cannot satisfy the next. The error_code overload reports failure without throwing.
        fs::remove("logs/capture.txt", ec);
        return ss.str();
    }

private:
    uint32_t m_flags;
    uint8_t m_enabled;
    bool m_customNames;
};

std::string Value(const char* name) {
    LStr out;
    // The conversion to std::string copies the text before out is destroyed. FormatValue leaves
    // out alone for an unknown name, so such a name yields an empty string.
    return LConfigValue::FormatValue(name, out);
}

// ------------------------------------------------------------ assignments

struct AssignCase {
    const char* line;
    // The variable read back afterwards, which need not be the one on the line: the cfgFileMissing
    // case watches cfgFileInt to show that nothing else was touched.
    const char* variable;
    const char* expected;  // FormatValue afterwards
    const char* message;   // expected in the log, or "" for a clean line
};

TEST_F(ConfigFileTest, OperatorsOnEachTypeAndTheirRefusals) {
    // Each case starts from 3, 1.5 and "start". Integer addition wraps: 3 + 2147483647 is
    // 2147483650, which less 4294967296 gives -2147483646. A leading minus is accepted but "10 -
    // 3" is refused as a whole, leaving 3 rather than 10. Strings take only plain assignment, an
    // int refuses a fractional value, and a float accepts an integer.
    const AssignCase cases[] = {
        {"cfgFileInt += 2", "cfgFileInt", "5", ""},
        {"cfgFileFloat += 2", "cfgFileFloat", "3.500", ""},
        {"cfgFileInt *= 4", "cfgFileInt", "12", ""},
        {"cfgFileFloat *= 2.5", "cfgFileFloat", "3.750", ""},
        {"cfgFileFloat += 0.25", "cfgFileFloat", "1.750", ""},
        {"cfgFileInt = -7", "cfgFileInt", "-7", ""},
        {"cfgFileInt = (2 + 3) * 2", "cfgFileInt", "10", ""},
        {"cfgFileFloat = 0.5", "cfgFileFloat", "0.500", ""},
        {"cfgFileFloat = -2", "cfgFileFloat", "-2.000", ""},
        {"CFGFILEINT = 9", "cfgFileInt", "9", ""},
        {"cfgFileString = \"two words\"", "cfgFileString", "two words", ""},
        {"cfgFileString = bare_word", "cfgFileString", "bare_word", ""},
        {"cfgFileInt += 2147483647", "cfgFileInt", "-2147483646", ""},
        {"cfgFileString *= \"x\"", "cfgFileString", "start",
         "Can't add or multiply string to value: cfgFileString"},
        {"cfgFileString += \"x\"", "cfgFileString", "start",
         "Can't add or multiply string to value: cfgFileString"},
        {"cfgFileString = 4", "cfgFileString", "start",
         "Can't add or multiply value with string: cfgFileString"},
        {"cfgFileInt = 1.5", "cfgFileInt", "3", "Can't add or multiply float value with: cfgFileInt"},
        {"cfgFileString = 1.5", "cfgFileString", "start",
         "Can't add or multiply float value with: cfgFileString"},
        {"cfgFileInt = \"text\"", "cfgFileInt", "3", "[cfgFileInt] is not of type STRING"},
        {"cfgFileInt = {", "cfgFileInt", "3", "Unrecognized SET command with variable: cfgFileInt"},
        {"cfgFileInt = 5 junk", "cfgFileInt", "3", "Unrecognized SET command with variable: cfgFileInt"},
        {"cfgFileInt = 10 - 3", "cfgFileInt", "3", "Unrecognized SET command with variable: cfgFileInt"},
        {"cfgFileMissing = 1", "cfgFileInt", "3", "Can't find value named: cfgFileMissing"},
    };
    for (const AssignCase& c : cases) {
        SCOPED_TRACE(c.line);
        // SetUp runs once per test, not once per case, so the values are reset here; otherwise the
        // second "+=" case would build on the first.
        cfgFileInt = 3;
        cfgFileFloat = 1.5f;
        cfgFileString.Set("start");
        DefaultSourceCapture capture;
        ReadConfig(std::string(c.line) + "\n");
        const std::string log = capture.Finish();
        EXPECT_EQ(Value(c.variable), c.expected);
        if (*c.message) {
            EXPECT_NE(log.find(c.message), std::string::npos) << log;
        } else {
            // A clean line must log nothing at all, so an unexpected warning fails the case even
            // when the value is right.
            EXPECT_EQ(log, "");
        }
    }
}

TEST_F(ConfigFileTest, ALineAfterARefusedOneIsStillRead) {
    // The two errors are the extra word on the first line and the unknown name on the second. The
    // rest covers line endings: a blank line, leading blanks, a trailing comment before "\r\n",
    // and a last line with no newline.
    EXPECT_EQ(ReadConfig("cfgFileInt = oops oops\ncfgFileMissing = 2\n\n  cfgFileFloat = 4 // four\r\n"
                         "cfgFileString=\"no spaces\""),
              2);
    EXPECT_EQ(cfgFileInt, 3);
    EXPECT_FLOAT_EQ(cfgFileFloat, 4.0f);
    EXPECT_STREQ(cfgFileString.c_str(), "no spaces");
}

TEST_F(ConfigFileTest, SimAffectingVariableIsRefusedOnlyWhenDisallowed) {
    const struct {
        bool allow;
        int expected;
        bool refused;
    } cases[] = {{false, 7, true}, {true, 12, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.allow);
        cfgFileSimInt = 7;
        DefaultSourceCapture capture;
        // A refused sim-affecting assignment is logged but is not a parse error, so the count
        // stays 0 in both cases. The second line shows that reading goes on after the refusal.
        const int errors = ReadConfig("cfgFileSimInt = 12\ncfgFileInt = 4\n", c.allow);
        const std::string log = capture.Finish();
        EXPECT_EQ(errors, 0);
        EXPECT_EQ(cfgFileSimInt, c.expected);
        EXPECT_EQ(cfgFileInt, 4);  // ordinary variables are set either way
        EXPECT_EQ(
            log.find("Config file trying to change sim-affecting var: cfgFileSimInt") != std::string::npos,
            c.refused)
            << log;
    }
}

TEST_F(ConfigFileTest, MissingFileIsSkippedWithoutChangingAnything) {
    // A handler is chosen beforehand so that a failed read which reset it would be noticed.
    LConfig::SetCurrentHandler(&g_logConfig);
    DefaultSourceCapture capture;
    EXPECT_FALSE(LConfig::ReadFile("myconfig.cfg", true));
    EXPECT_FALSE(LLogConfig::ReadFile("nolog.cfg"));
    EXPECT_EQ(capture.Finish(), "");
    EXPECT_EQ(LConfig::GetCurrentHandler(), &g_logConfig);
    EXPECT_EQ(cfgFileInt, 3);
}

// ---------------------------------------------------------------- handlers

TEST_F(ConfigFileTest, LogPrefixHandsFollowingLinesToTheLogHandler) {
    LogSource first("CfgPrefix_A");
    LogSource second("CfgPrefixB");
    // cfgFileInt becomes 1 before the prefix and 2 after it, so the final value shows that both
    // assignments ran, the second one with the log handler current.
    EXPECT_EQ(ReadConfig("cfgFileInt = 1\nLOG:\nALL ADD TIMESTAMP\ncfgFileInt += 1\n"), 0);
    EXPECT_EQ(LConfig::GetCurrentHandler(), &g_logConfig);
    // ALL reaches the whole list, including sources this test did not create; TearDown puts the
    // longer-lived ones back.
    for (LogSource* s = LogSource::GetFirst(); s; s = s->GetNext()) {
        SCOPED_TRACE(s->GetName());
        EXPECT_TRUE(s->IsEnabled());
        EXPECT_TRUE(s->m_flags & LogSource::TIMESTAMP);
        EXPECT_TRUE(s->m_flags & LogSource::ENABLED);
    }
    EXPECT_EQ(cfgFileInt, 2);  // assignments still work under a handler
}

TEST_F(ConfigFileTest, HandlerStaysCurrentIntoTheNextFileAndOnTheSameLine) {
    LogSource source("CfgCarry");
    EXPECT_EQ(ReadConfig("log: CfgCarry ADD FLUSH\n"), 0);  // prefix matched without regard to case
    // The exact comparison shows that ADD sets ENABLED as well as the option it names, and nothing
    // more.
    EXPECT_EQ(source.m_flags, LogSource::ENABLED | LogSource::FLUSH);
    // This text has no prefix, so it is understood only because the handler chosen by the previous
    // file is still current.
    EXPECT_EQ(ReadConfig("CfgCarry ADD OUTDBGSTR\n"), 0);
    EXPECT_EQ(source.m_flags, LogSource::ENABLED | LogSource::FLUSH | LogSource::OUTDBGSTR);
}

TEST_F(ConfigFileTest, BadPrefixesAndCommandsAreReported) {
    const struct {
        const char* text;
        const char* message;  // "" when the line fails silently
    } cases[] = {
        {"NOPE:\n", "No Config handler for prefix: NOPE"},
        {"LOG:\nfoo\n", "Invalid cmd for current Config handler: LOG"},
        {"LOG:\nAll FROB\n", "Invalid cmd for current Config handler: LOG"},
        {"PROF:\nFrobnicate\n", "Invalid cmd for current Config handler: PROF"},
        {"just some words\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Earlier cases leave the LOG or PROF handler current. Without this reset "just some
        // words" would go to that handler and be reported, instead of failing silently for want of
        // one.
        LConfig::SetCurrentHandler(nullptr);
        DefaultSourceCapture capture;
        const int errors = ReadConfig(c.text);
        const std::string log = capture.Finish();
        EXPECT_EQ(errors, *c.message ? 1 : 0);
        if (*c.message) {
            EXPECT_NE(log.find(c.message), std::string::npos) << log;
        }
    }
    // A bad prefix keeps the handler chosen before it.
    LConfig::SetCurrentHandler(&g_logConfig);
    ReadConfig("NOPE:\n");
    EXPECT_EQ(LConfig::GetCurrentHandler(), &g_logConfig);
}

// A minimal handler: constructing the base with a prefix makes it findable by that prefix, and
// destroying it takes it out again. It counts the commands it accepts; returning false makes the
// reader report the line as an invalid command.
class CountingHandler : public LConfig {
public:
    explicit CountingHandler(const char* prefix) : LConfig(prefix) {}
    bool ParseCommand(LHandParser& parser) override {
        if (!parser.ExpectWord(nullptr, "tick")) return false;
        ++m_ticks;
        return true;
    }
    int m_ticks = 0;
};

TEST_F(ConfigFileTest, DestroyedHandlerIsUnlinkedAndNoLongerCurrent) {
    auto outer = std::make_unique<CountingHandler>("CfgOuter");
    // Three handlers are made so that the one destroyed first has a neighbour on either side in
    // creation order. If unlinking lost part of the list, outer or inner could no longer be found.
    auto middle = std::make_unique<CountingHandler>("CfgMiddle");
    auto inner = std::make_unique<CountingHandler>("CfgInner");
    EXPECT_EQ(ReadConfig("CfgMiddle:\ntick\ntick\n"), 0);
    EXPECT_EQ(middle->m_ticks, 2);
    EXPECT_EQ(LConfig::GetCurrentHandler(), middle.get());
    middle.reset();
    // The current handler must fall back to null here; otherwise the next command line would be
    // passed to a destroyed object.
    EXPECT_EQ(LConfig::GetCurrentHandler(), nullptr);
    EXPECT_EQ(LConfig::FindHandler("CfgMiddle"), nullptr);
    EXPECT_EQ(LConfig::FindHandler("cfgouter"), outer.get());
    EXPECT_EQ(LConfig::FindHandler("CFGINNER"), inner.get());
    EXPECT_EQ(LConfig::FindHandler("prof") != nullptr, true);
    EXPECT_EQ(LConfig::FindHandler("LOG"), &g_logConfig);
    inner.reset();
    outer.reset();
    EXPECT_EQ(LConfig::FindHandler("CfgOuter"), nullptr);
}

// ------------------------------------------------------------------ log.cfg

TEST_F(ConfigFileTest, LogCommandsChangeTheMatchingSources) {
    // The command name "CfgLog" matches the two sources where an underscore follows it, but not
    // CfgLogOther. Matching is therefore by name group, not by any shared beginning.
    LogSource gen("CfgLog_Gen");
    LogSource detail("CfgLog_Detail");
    LogSource other("CfgLogOther");
    // Switched on first so that the CUSTOMNAMES OFF line has a visible effect.
    LogFile::SetCustomNames(true);

    EXPECT_EQ(ReadLogConfig("CUSTOMNAMES OFF\n"
                            "CfgLog ADD FLUSH first.txt\n"
                            "CfgLog_Gen add timestamp second.txt\n"),
              0);
    EXPECT_FALSE(LogFile::GetCustomNames());
    EXPECT_EQ(gen.m_flags, LogSource::ENABLED | LogSource::FLUSH | LogSource::TIMESTAMP);
    EXPECT_EQ(detail.m_flags, LogSource::ENABLED | LogSource::FLUSH);
    // Each attached file is one bit. gen received first.txt through the group line and second.txt
    // through its own, giving 2, while detail received only the first, giving 1.
    EXPECT_EQ(__builtin_popcount(gen.m_fileMask), 2);
    EXPECT_EQ(__builtin_popcount(detail.m_fileMask), 1);
    EXPECT_EQ(detail.m_fileMask & gen.m_fileMask, detail.m_fileMask);  // first.txt is shared
    EXPECT_FALSE(other.IsEnabled());
    LLOG_LOG(gen, "hello from gen\n");
    EXPECT_NE(ReadLog("first.txt").find("hello from gen"), std::string::npos);  // FLUSH wrote it at once

    // SET replaces the flags and detaches the files; OUTDBGSTR alone.
    EXPECT_EQ(ReadLogConfig("CfgLog SET OUTDBGSTR\n"), 0);
    EXPECT_EQ(gen.m_flags, LogSource::ENABLED | LogSource::OUTDBGSTR);
    EXPECT_EQ(detail.m_flags, LogSource::ENABLED | LogSource::OUTDBGSTR);
    EXPECT_EQ(gen.m_fileMask, 0u);
    EXPECT_EQ(detail.m_fileMask, 0u);
    EXPECT_TRUE(gen.IsEnabled() && detail.IsEnabled());
    EXPECT_FALSE(other.IsEnabled());

    // OFF releases files only; levels by name; unknown level names change nothing.
    EXPECT_EQ(ReadLogConfig("CfgLog_Gen SET FLUSH third.txt\n"
                            "CfgLog_Gen OFF\n"
                            "CfgLog_Gen LOGLEVEL spew\n"
                            "CfgLog_Detail WARNLEVEL Error TIMESTAMP\n"
                            "CfgLog_Detail LOGLEVEL bogus\n"
                            "NoSuchSource SET nowhere.txt\n"),
              0);
    // The zero error count above covers more than well-formed lines: an unknown level name and a
    // source name that matches nothing are both passed over without being counted.
    EXPECT_EQ(gen.m_fileMask, 0u);
    EXPECT_EQ(gen.m_flags, LogSource::ENABLED | LogSource::FLUSH);
    EXPECT_TRUE(gen.IsEnabled());
    EXPECT_EQ(gen.m_logLevel, LOG_SPEW);
    EXPECT_EQ(detail.m_warnLevel, LOG_ERROR);
    // Still the level it had before, because "bogus" names none.
    EXPECT_EQ(detail.m_logLevel, LOG_LOG);
    EXPECT_EQ(detail.m_flags,
              LogSource::ENABLED | LogSource::OUTDBGSTR);  // options of a level command are ignored
}

TEST_F(ConfigFileTest, MalformedLogCommandsChangeNothingAndAreReported) {
    LogSource gen("CfgBad_Gen");
    const char* lines[] = {
        "CfgBad_Gen OFF extra\n",            // OFF must end the line
        "CfgBad_Gen SET one.txt two.txt\n",  // at most one further word
        "CfgBad_Gen FROB\n",                 // no known verb
        "CfgBad_Gen\n",                      // no verb at all
        "CfgBad_Gen SET 12\n",               // a number is no word
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        DefaultSourceCapture capture;
        // A good line follows each bad one. An error count of exactly 1 together with the
        // TIMESTAMP flag shows that the parser skipped just the bad line and resumed at the next.
        EXPECT_EQ(ReadLogConfig(std::string(line) + "CfgBad_Gen ADD TIMESTAMP\n"), 1);
        const std::string log = capture.Finish();
        EXPECT_NE(log.find("Unrecognized statement in log source config file"), std::string::npos) << log;
        // The next line is read; the bad one changed nothing.
        EXPECT_EQ(gen.m_flags, LogSource::ENABLED | LogSource::TIMESTAMP);
        EXPECT_EQ(gen.m_fileMask, 0u);
        // Undone by hand because gen lives through the whole loop; a TIMESTAMP left from one case
        // would hide a failure to read the good line in the next.
        gen.m_flags = 0;
        gen.SetEnabled(false);
    }
}

TEST_F(ConfigFileTest, LogConfigUnderstandsTheStandardConstructs) {
    LogSource source("CfgStd");
    EXPECT_EQ(ReadLogConfig("IF 0\nCfgStd SET FLUSH\nENDIF\n"
                            "IFNDEF nothing\nCfgStd ADD TIMESTAMP\nENDIF\n"
                            "RUN \"touch ran.txt\"\n"),
              0);
    // FLUSH is missing because the IF 0 block was skipped, and TIMESTAMP is present because the
    // name "nothing" is not defined. The RUN line is parsed without an error but has no effect.
    EXPECT_EQ(source.m_flags, LogSource::ENABLED | LogSource::TIMESTAMP);
    EXPECT_FALSE(fs::exists(m_tree.Root() / "ran.txt"));  // data files never run commands
}

// ---------------------------------------------------- the game's own files

std::vector<std::vector<std::string>> StatementsOf(const std::string& path) {
    // Splits on blanks after cutting each line at the first "//", and drops empty lines. Quotes
    // mean nothing here, so a quoted value containing a blank becomes several words; the
    // three-word test for assignments then passes over that line.
    std::ifstream in(path);
    std::vector<std::vector<std::string>> out;
    std::string line;
    while (std::getline(in, line)) {
        const size_t comment = line.find("//");
        if (comment != std::string::npos) line.erase(comment);
        std::istringstream words(line);
        std::vector<std::string> statement;
        for (std::string w; words >> w;) statement.push_back(w);
        if (!statement.empty()) out.push_back(statement);
    }
    return out;
}

TEST_F(ConfigFileTest, GameConfigFileSetsEveryVariableItNames) {
    const std::string source = std::string(PALISADE_SOURCE_DIR) + "/data/config.cfg";
    fs::copy_file(source, m_tree.Root() / "config.cfg");
    Rescan();
    std::vector<std::vector<std::string>> assignments;
    for (const auto& st : StatementsOf(source))
        if (st.size() == 3 && st[1] == "=") assignments.push_back(st);
    // Guards against an empty pass: with no assignments found, the loops below would check
    // nothing.
    ASSERT_FALSE(assignments.empty());
    // The file changes process-wide settings; they are put back afterwards.
    std::vector<std::string> previous;
    // Read before the file is loaded, and kept as text so that one list serves all three types.
    for (const auto& st : assignments) previous.push_back(Value(st[0].c_str()));

    DefaultSourceCapture capture;
    ASSERT_TRUE(LConfig::ReadFile("config.cfg", true));
    const std::string log = capture.Finish();
    EXPECT_EQ(LConfig::GetLastErrorCount(), 0) << log;
    for (const auto& st : assignments) {
        SCOPED_TRACE(st[0]);
        std::string expected = st[2];
        if (LConfigValue::GetType(st[0].c_str()) == LConfigValue::TYPE_FLOAT) {
            char text[64];
            // FormatValue prints floats with three decimals, so the file's text is brought to the
            // same form: 1.5 becomes "1.500".
            std::snprintf(text, sizeof(text), "%.3f", std::stod(expected));
            expected = text;
        } else if (expected.size() >= 2 && expected.front() == '"') {
            // Drops the surrounding quotes, which are not part of the stored value: for "abc" the
            // text has 5 characters and the middle 3 remain.
            expected = expected.substr(1, expected.size() - 2);
        }
        EXPECT_EQ(Value(st[0].c_str()), expected);
    }

    for (size_t i = 0; i < assignments.size(); ++i) {
        const char* name = assignments[i][0].c_str();
        switch (LConfigValue::GetType(name)) {
            case LConfigValue::TYPE_INT:
                LConfigValue::SetInt(name, std::stoi(previous[i]));
                break;
            case LConfigValue::TYPE_FLOAT:
                LConfigValue::SetFloat(name, std::stof(previous[i]));
                break;
            default:
                LConfigValue::SetString(name, previous[i].c_str());
                break;
        }
    }
}

TEST_F(ConfigFileTest, GameLogFileConfiguresEverySourceItNames) {
    const std::string source = std::string(PALISADE_SOURCE_DIR) + "/data/log.cfg";
    fs::copy_file(source, m_tree.Root() / "log.cfg");
    Rescan();
    // Switched on first, so that the check below proves the game's file turned it off.
    LogFile::SetCustomNames(true);
    ASSERT_TRUE(LLogConfig::ReadFile("log.cfg"));
    EXPECT_EQ(LConfig::GetLastErrorCount(), 0);
    EXPECT_FALSE(LogFile::GetCustomNames());

    // Counts pairs of statement and matching source, so a source named on two lines counts twice.
    // Names that match no source in this binary add nothing, and the minimum below keeps the test
    // from passing without having checked any.
    int configured = 0;
    for (const auto& st : StatementsOf(source)) {
        if (st.size() < 2 || (st[1] != "SET" && st[1] != "ADD")) continue;
        // SET and ADD both enable a source, so this bit is expected even when the line lists no
        // options.
        uint32_t options = LogSource::ENABLED;
        bool file = false;
        for (size_t i = 2; i < st.size(); ++i) {
            if (st[i] == "OUTDBGSTR")
                options |= LogSource::OUTDBGSTR;
            else if (st[i] == "FLUSH")
                options |= LogSource::FLUSH;
            else if (st[i] == "TIMESTAMP")
                options |= LogSource::TIMESTAMP;
            else
                file = true;
        }
        for (LogSource* s = LogSource::GetFirst(); s; s = s->GetNext()) {
            if (!s->MatchesName(st[0].c_str())) continue;
            SCOPED_TRACE(s->GetName());
            ++configured;
            EXPECT_TRUE(s->IsEnabled());
            // Tests that the listed bits are present, not that they are the only ones, since
            // several lines may add options to the same source.
            EXPECT_EQ(s->m_flags & options, options);
            if (file) {
                EXPECT_NE(s->m_fileMask, 0u);
            }
        }
    }
    // The core library's own sources are present in every build.
    EXPECT_GE(configured, 4);
    EXPECT_TRUE(LogDefaultSource().IsEnabled());
    EXPECT_NE(LogDefaultSource().m_fileMask, 0u);
}

}  // namespace
