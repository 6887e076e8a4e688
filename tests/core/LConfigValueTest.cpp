/*
 * Int, float and string variables are registered by name, then looked up, set, formatted and
 * walked through LConfigValue, with refusals read back from a log capture. The registry holds each
 * variable's address, so a test may write the variable directly and read it by name, or the
 * reverse. Registrations last for the whole process and there is no fixture to undo them, so names
 * added inside a test must be new and the variables behind them static.
 */
#include "core/LConfigValue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/LHashString.h"
#include "core/LLog.h"
#include "core/LStr.h"
#include "support/LogCapture.h"

namespace {

// Registered at static initialisation, as every tunable is.
int cfgTestInt = 3;
float cfgTestFloat = 0.5f;
LStr cfgTestString;
LCONFIG_INT(cfgTestInt, 3, false);
LCONFIG_FLOAT(cfgTestFloat, 0.5f, true);
LCONFIG_STRING(cfgTestString, "start", false);
// This form defines the variable as well as registering it, so 11 is both its starting value and
// its recorded default.
LCONFIG_DEFINE_INT(cfgTestDefined, 11, true);

TEST(LConfigValueTest, StaticRegistrationRecordsTypeFlagAndSource) {
    EXPECT_EQ(LConfigValue::GetType("cfgTestInt"), LConfigValue::TYPE_INT);
    EXPECT_EQ(LConfigValue::GetType("cfgTestFloat"), LConfigValue::TYPE_FLOAT);
    EXPECT_EQ(LConfigValue::GetType("cfgTestString"), LConfigValue::TYPE_STRING);
    EXPECT_EQ(LConfigValue::GetType("noSuchVariable"), LConfigValue::TYPE_NONE);
    EXPECT_FALSE(LConfigValue::IsSimAffecting("cfgTestInt"));
    EXPECT_TRUE(LConfigValue::IsSimAffecting("cfgTestFloat"));
    EXPECT_FALSE(LConfigValue::IsSimAffecting("noSuchVariable"));
    // The source name is the registering file's name without folder or extension, as "a/First.cpp"
    // gives "First" in the next test.
    EXPECT_STREQ(LConfigValue::GetSourceName("cfgTestInt"), "LConfigValueTest");
    EXPECT_EQ(cfgTestDefined, 11);
    EXPECT_EQ(LConfigValue::GetInt("CFGTESTDEFINED"), 11);
    // The registry leaves the variable's own value alone.
    EXPECT_STREQ(cfgTestString.c_str(), "");
    // The log's own switches are there.
    EXPECT_EQ(LConfigValue::GetType("g_warningsEnabled"), LConfigValue::TYPE_INT);
    EXPECT_EQ(LConfigValue::GetType("s_LNoOutputToDebugWindow"), LConfigValue::TYPE_INT);
}

TEST(LConfigValueTest, DuplicateRegistrationKeepsTheFirstAndSaysSoOnce) {
    // Static because the registry keeps these addresses after the test has returned.
    static int first = 1, second = 2;
    LConfigValue::RegisterInt("cfgDupTest", "a/First.cpp", &first, 1, false);
    LogCapture capture;
    LConfigValue::RegisterInt("CFGDUPTEST", "b/Second.cpp", &second, 2, true);
    std::string said = capture.Finish();
    // Comparing the whole text, not searching in it, is what proves the message came only once.
    // The name is reported as the second caller spelled it, though it clashed regardless of case.
    EXPECT_EQ(said, "[Error]\nLConfigValue: can't register duplicate entry: [CFGDUPTEST]\n\n");
    EXPECT_EQ(LConfigValue::Find("cfgDupTest")->address, &first);
    // The first registration's default of 1; a duplicate that overwrote the entry would show 2.
    EXPECT_EQ(LConfigValue::Find("cfgDupTest")->defaultBits, 1u);
    EXPECT_FALSE(LConfigValue::IsSimAffecting("cfgDupTest"));
    EXPECT_STREQ(LConfigValue::GetSourceName("cfgDupTest"), "First");
}

TEST(LConfigValueTest, SettersIgnoreCaseAndReturnThePreviousValue) {
    cfgTestInt = 3;
    EXPECT_EQ(LConfigValue::SetInt("CFGTESTINT", 9), 3);
    EXPECT_EQ(cfgTestInt, 9);
    EXPECT_EQ(LConfigValue::GetInt("cfgtestint"), 9);

    cfgTestFloat = 0.5f;
    EXPECT_EQ(LConfigValue::SetFloat("CfgTestFloat", 2.25f), 0.5f);
    EXPECT_EQ(LConfigValue::GetFloat("cfgTestFloat"), 2.25f);

    cfgTestString.Set("old");
    EXPECT_STREQ(LConfigValue::SetString("CFGTESTSTRING", "new"), "old");
    EXPECT_STREQ(cfgTestString.c_str(), "new");
    // A null string is stored as an empty one, and the previous text is still returned.
    EXPECT_STREQ(LConfigValue::SetString("cfgTestString", nullptr), "new");
    EXPECT_STREQ(cfgTestString.c_str(), "");
}

TEST(LConfigValueTest, WrongTypeAndUnknownNamesAreRefusedUnchanged) {
    // The values differ from the failure results, so a setter that wrongly went through would
    // return 4 or 1.5 and not 0.
    cfgTestInt = 4;
    cfgTestFloat = 1.5f;
    cfgTestString.Set("keep");
    struct {
        std::function<bool()> call;  // true when the failure result came back
        const char* message;
    } cases[] = {
        {[] { return LConfigValue::SetFloat("cfgTestInt", 7.0f) == 0.0f; },
         "LConfigValue::SetFloat(): [cfgTestInt] is not of type FLOAT\n"},
        {[] { return LConfigValue::SetInt("cfgTestFloat", 7) == 0; },
         "LConfigValue::SetInt(): [cfgTestFloat] is not of type INT\n"},
        {[] { return LConfigValue::SetString("cfgTestInt", "x") == nullptr; },
         "LConfigValue::SetString(): [cfgTestInt] is not of type STRING\n"},
        {[] { return LConfigValue::GetInt("cfgTestString") == 0; },
         "LConfigValue::GetInt(): [cfgTestString] is not of type INT\n"},
        {[] { return LConfigValue::GetFloat("cfgTestInt") == 0.0f; },
         "LConfigValue::GetFloat(): [cfgTestInt] is not of type FLOAT\n"},
        {[] { return LConfigValue::SetInt("nope", 1) == 0; }, "LConfigValue::SetInt(): can't find: [nope]\n"},
        {[] { return LConfigValue::SetFloat("nope", 1) == 0.0f; },
         "LConfigValue::SetFloat(): can't find: [nope]\n"},
        {[] { return LConfigValue::SetString("nope", "x") == nullptr; },
         "LConfigValue::SetString(): can't find: [nope]\n"},
        {[] { return LConfigValue::GetInt("nope") == 0; }, "LConfigValue::GetInt(): can't find: [nope]\n"},
        {[] { return LConfigValue::GetFloat("nope") == 0.0f; },
         "LConfigValue::GetFloat(): can't find: [nope]\n"},
    };
    for (auto& c : cases) {
        // A new capture for each case, so a message can only come from the call under test.
        LogCapture capture;
        EXPECT_TRUE(c.call()) << c.message;
        std::string said = capture.Finish();
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
    }
    EXPECT_EQ(cfgTestInt, 4);
    EXPECT_EQ(cfgTestFloat, 1.5f);
    EXPECT_STREQ(cfgTestString.c_str(), "keep");
}

TEST(LConfigValueTest, FormatValue) {
    cfgTestInt = -12;
    cfgTestFloat = 0.5f;
    cfgTestString.Set("some text");
    LStr out("untouched");
    // An unknown name leaves the output as it was, which lets a caller supply its own fallback
    // text.
    EXPECT_STREQ(LConfigValue::FormatValue("nope", out), "untouched");
    EXPECT_STREQ(LConfigValue::FormatValue("cfgTestInt", out), "-12");
    EXPECT_STREQ(LConfigValue::FormatValue("cfgTestFloat", out), "0.500");
    cfgTestFloat = -1234.5678f;
    EXPECT_STREQ(LConfigValue::FormatValue("cfgTestFloat", out), "-1234.568");
    EXPECT_STREQ(LConfigValue::FormatValue("cfgTestString", out), "some text");
}

TEST(LConfigValueTest, IterationWalksBucketsInOrderAndChainsInRegistrationOrder) {
    // Two names of one bucket show the chain order.
    static int a = 0, b = 0;
    std::string first = "cfgIter_0", second;
    // The low eight bits of the case-blind hash select one of 256 buckets.
    const uint32_t bucket = LHashStringNoCase(first.c_str()) & 0xff;
    // About one name in 256 should land in the wanted bucket, so a match is expected long before
    // the limit, which only keeps the search from running forever.
    for (int i = 1; i < 100000 && second.empty(); ++i) {
        std::string candidate = "cfgIter_" + std::to_string(i);
        if ((LHashStringNoCase(candidate.c_str()) & 0xff) == bucket) second = candidate;
    }
    ASSERT_FALSE(second.empty());
    // Static so that the registered text outlives the test, whether or not the registry copies it.
    static std::string names[2];
    names[0] = second;  // registered first, though it sorts later
    names[1] = first;
    LConfigValue::RegisterInt(names[0].c_str(), __FILE__, &a, 0, false);
    LConfigValue::RegisterInt(names[1].c_str(), __FILE__, &b, 0, false);

    std::vector<std::string> walk;
    LConfigValue::Iterator it;
    LConfigValue::BeginIteration(it);
    while (const char* name = LConfigValue::NextName(it)) walk.push_back(name);
    // One past the last bucket, 255, marks the end; asking again must keep returning null.
    EXPECT_EQ(it.bucket, 256);
    EXPECT_EQ(LConfigValue::NextName(it), nullptr);

    // Every registered name once, buckets ascending.
    std::map<std::string, int> seen;
    uint32_t previous = 0;
    for (const auto& n : walk) {
        const uint32_t bk = LHashStringNoCase(n.c_str()) & 0xff;
        EXPECT_GE(bk, previous) << n;
        previous = bk;
        // The running count exceeds 1 as soon as a name turns up twice.
        EXPECT_EQ(++seen[n], 1) << n;
    }
    EXPECT_EQ(seen.count("cfgTestInt"), 1u);
    // Within the shared bucket, registration order.
    auto at0 = std::find(walk.begin(), walk.end(), names[0]);
    auto at1 = std::find(walk.begin(), walk.end(), names[1]);
    ASSERT_NE(at0, walk.end());
    ASSERT_NE(at1, walk.end());
    EXPECT_LT(at0, at1);
}

TEST(LConfigValueTest, ClockFunctions) {
    // The first call returns 0: only a fresh process shows it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style runs the binary afresh for the child, so its clock has not been started
    // by an earlier call. A plain fork would inherit the parent's clock.
    EXPECT_EXIT(std::_Exit(LTimeSeconds() == 0.0 ? 0 : 1), ::testing::ExitedWithCode(0), "");
    double t0 = LTimeSeconds();
    usleep(2000);
    double t1 = LTimeSeconds();
    EXPECT_GE(t1 - t0, 0.002);
    uint32_t ms = LTimeMilliseconds();
    // Both clocks count from the same start; the 2 ms allow for rounding and the time between the
    // two calls.
    EXPECT_NEAR(static_cast<double>(ms), LTimeSeconds() * 1000.0, 2.0);

    LCalendarTime now;
    LGetLocalTime(now);
    // Years count from 1900 and months from 0, so 120 stands for 2020 and 11 for December.
    EXPECT_GE(now.year, 120);  // 2020 or later
    EXPECT_GE(now.mon, 0);
    EXPECT_LE(now.mon, 11);
    EXPECT_GE(now.mday, 1);
    EXPECT_LE(now.mday, 31);
}

}  // namespace
