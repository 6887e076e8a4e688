/*
 * Pins down the arithmetic of the SRandom generator with hand-computed draws, range checks, a
 * recorded hash over a long mixed sequence, and the log lines of draws. A draw computes state *
 * 2273 + 31 modulo 2^32, keeps the remainder by 429397397 as the new state and returns that modulo
 * the caller's limit. The float and vector draws consume the same state, while table floats walk a
 * separate cursor. Logged draws share one counter across generators, so the log fixture resets it
 * before a test.
 */
#include "services/SRandom.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/LLog.h"

namespace fs = std::filesystem;

namespace {

TEST(SRandom, SeedSetsStateAndSignedCursor) {
    struct Row {
        int32_t seed;
        uint32_t state;
        int32_t cursor;
    };
    // Seed 0 gives state 1; other seeds become the state bit for bit. The cursor is the signed
    // remainder by 256: 1000 - 3 * 256 = 232, while -257 gives -1 because C++ division rounds
    // toward zero.
    const Row rows[] = {
        {0, 1u, 0},
        {1, 1u, 1},
        {1000, 1000u, 232},
        {255, 255u, 255},
        {256, 256u, 0},
        {-5, 0xFFFFFFFBu, -5},
        {-256, 0xFFFFFF00u, 0},
        {-257, 0xFFFFFEFFu, -1},
        {INT32_MIN, 0x80000000u, 0},
        {INT32_MAX, 0x7FFFFFFFu, 255},
    };
    for (const Row& r : rows) {
        SRandom g(r.seed, false);
        EXPECT_EQ(g.GetState(), r.state) << r.seed;
        EXPECT_EQ(g.GetCursor(), r.cursor) << r.seed;
        g.Seed(r.seed);  // reseeding agrees with construction
        EXPECT_EQ(g.GetState(), r.state) << r.seed;
    }
}

TEST(SRandom, FirstDrawsAndTheWrapBeforeTheRemainder) {
    SRandom zero(0, false);
    EXPECT_EQ(zero.Rand(1000), 304u);  // (1 * 2273 + 31) mod 1000

    SRandom thousand(1000, false);
    thousand.Rand(7);
    // The state keeps the full 1000 * 2273 + 31, not the value cut down by the limit 7.
    EXPECT_EQ(thousand.GetState(), 2273031u);

    // 2^32 / 2273 = 1889546.3: above it the product wraps modulo 2^32 before
    // the remainder by 429397397 (a 64-bit product would give 995941).
    struct Row {
        uint32_t state;
        uint32_t next;
    };
    // The last row starts from the largest state a draw can leave: 429397396 * 2273 + 31 =
    // 976020281139 wraps to 1062704947, and taking off 429397397 twice leaves 203910153.
    const Row rows[] = {
        {1889546u, 964119u},     // 4294938089 mod 429397397, no wrap
        {1889560u, 2615u},       // 4294969880 wraps to 2584, + 31
        {0xFFFFFFFFu, 991084u},  // (-2273 + 31) mod 2^32 = 4294965054
        {429397396u, 203910153u},
    };
    for (const Row& r : rows) {
        SRandom g(1, false);
        g.SetState(r.state, 0);
        // This limit is above any state a draw leaves, so the result is the new state itself.
        EXPECT_EQ(g.Rand(0xFFFFFFFFu), r.next) << r.state;
        EXPECT_EQ(g.GetState(), r.next) << r.state;
    }
}

TEST(SRandom, RandZeroIsZeroAndDoesNotAdvance) {
    // b never sees a zero limit, so equal draws afterwards show that Rand(0) left no trace in a.
    SRandom a(42, false), b(42, false);
    EXPECT_EQ(a.Rand(0), 0u);
    EXPECT_EQ(a.GetState(), 42u);
    EXPECT_EQ(a.Rand(0), 0u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.Rand(977), b.Rand(977));
}

TEST(SRandom, TableCursorWrapsAndNegativeCursorsRestart) {
    EXPECT_NEAR(SRandom::s_table[0], -0.1392f, 5e-5f);
    // The values are given to four decimals, hence a tolerance of half a unit in the last place.
    const float given[8] = {-0.1392f, 0.3182f, 0.0244f, -0.6864f, -0.3732f, 0.0759f, -0.3243f, 0.2062f};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(SRandom::s_table[i], given[i], 5e-5f) << i;
    for (float v : SRandom::s_table) {
        EXPECT_GE(v, -0.69f);
        EXPECT_LE(v, 0.77f);
    }

    SRandom neg(-5, false);
    EXPECT_EQ(neg.GetCursor(), -5);
    // A negative cursor is no index into the table, so the next draw restarts at entry 0 and
    // leaves the cursor at 1.
    EXPECT_EQ(neg.NextTableFloat(), SRandom::s_table[0]);
    EXPECT_EQ(neg.GetCursor(), 1);

    SRandom g(0, false);
    for (int i = 0; i < SRandom::kTableSize; ++i) EXPECT_EQ(g.NextTableFloat(), SRandom::s_table[i]);
    // After the last entry the cursor rests at 256, one past the table; the wrap happens in the
    // following draw.
    EXPECT_EQ(g.GetCursor(), 256);
    EXPECT_EQ(g.NextTableFloat(), SRandom::s_table[0]);
    EXPECT_EQ(g.GetCursor(), 1);

    // The table does not touch the state.
    EXPECT_EQ(g.GetState(), 1u);
}

TEST(SRandom, FloatDrawsStayInRangeAndVectorsAreUnit) {
    SRandom g(2024, false);
    // This axis has length 5, which scales the rounding error of the dot product below, so that
    // check allows more than the length checks do.
    const Vector3 axis(0.0f, 3.0f, 4.0f);
    for (int i = 0; i < 2000; ++i) {
        const float s = g.RandSigned();
        EXPECT_GE(s, -1.0f);
        EXPECT_LE(s, 1.0f);
        const float sc = g.RandScaled(7.5f);
        EXPECT_GE(sc, 0.0f);
        EXPECT_LE(sc, 7.5f);
        const Vector3 u = g.RandUnitVector();
        EXPECT_NEAR(u.Length(), 1.0, 1e-6);
        const Vector3 p = g.RandPerpendicular(axis);
        EXPECT_NEAR(p.Length(), 1.0, 1e-6);
        EXPECT_NEAR(double(p.x) * axis.x + double(p.y) * axis.y + double(p.z) * axis.z, 0.0, 1e-5);
    }
    // The ends of the ranges: states whose next draw is Rand(100001) = 0 and 100000.
    struct End {
        uint32_t state;
        float signedDraw;
        float scaledDraw;
    };
    // Two generators get the same state because a draw advances it, and both calls must see the
    // same extreme. A draw of 100000 gives 100000 * 0.00002 - 1 = 1 signed and 100000 * 0.00001 *
    // 2 = 2 scaled.
    for (const End& e : {End{1711940550u, -1.0f, 0.0f}, End{2250464870u, 1.0f, 2.0f}}) {
        SRandom a(1, false), b(1, false);
        a.SetState(e.state, 0);
        b.SetState(e.state, 0);
        EXPECT_EQ(a.RandSigned(), e.signedDraw);
        EXPECT_EQ(b.RandScaled(2.0f), e.scaledDraw);
    }
}

// Worked out by hand from the generator's rule: Rand(100001) gives 2304,
// 36971, 33859, 92248 after seed 0 and 73009, 37276, 29730, 38065 after seed
// 1000; each float is the formula in double precision with the 32-bit
// constants 0.00002, 0.00001 and 2 pi, stored as a 32-bit float.
TEST(SRandom, FloatDrawsOfSeedsZeroAndThousand) {
    // For seed 0: 2304 * 0.00002 - 1 = -0.95392 and 36971 * 0.00001 * 10 = 3.6971. The vector
    // takes two draws, z first: 33859 * 0.00002 - 1 = -0.32282, then 92248 * 0.00001 of a full
    // turn as the angle for x and y.
    struct Row {
        int32_t seed;
        float signedDraw;  // RandSigned
        float scaledDraw;  // RandScaled(10)
        float x, y, z;     // RandUnitVector
    } rows[] = {
        {0, -0.953919947f, 3.69709992f, 0.836393595f, -0.442981929f, -0.322819978f},
        {1000, 0.460179985f, 3.72759986f, -0.6689291f, 0.62304467f, -0.405399978f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.seed);
        SRandom g(r.seed, false);
        // The three calls share one generator, so their order decides which draws each one gets.
        EXPECT_EQ(g.RandSigned(), r.signedDraw);
        EXPECT_EQ(g.RandScaled(10.0f), r.scaledDraw);
        const Vector3 u = g.RandUnitVector();
        // Cosine and sine come from the deterministic math module, whose last
        // bit may differ from the C library's.
        EXPECT_NEAR(u.x, r.x, 1e-7);
        EXPECT_NEAR(u.y, r.y, 1e-7);
        // z is made without cosine or sine, so it can be compared exactly.
        EXPECT_EQ(u.z, r.z);
    }
}

TEST(SRandom, PerpendicularOfShortOrBrokenVectorsStillEnds) {
    struct Row {
        const char* what;
        Vector3 v;
        // Zero, NaN and infinite vectors have no usable direction, so for them just the unit
        // length of the result is checked.
        bool checkPerpendicular;
    };
    const Row rows[] = {
        {"zero", Vector3(0, 0, 0), false},
        {"short", Vector3(0.0f, 0.0f, 0.01f), true},
        {"denormal", Vector3(1e-40f, 0.0f, 0.0f), true},
        {"nan", Vector3(NAN, 0.0f, 1.0f), false},
        {"inf", Vector3(INFINITY, 0.0f, 0.0f), false},
    };
    for (const Row& r : rows) {
        SRandom g(99, false);
        const Vector3 p = g.RandPerpendicular(r.v);
        EXPECT_NEAR(p.Length(), 1.0, 1e-6) << r.what;
        if (r.checkPerpendicular) {
            // The direction of the denormal row is given directly, because 1e-40 squared is zero
            // in a 32-bit float.
            const Vector3 n = Vector3Normalized(r.v.x == 1e-40f ? Vector3(1, 0, 0) : r.v);
            EXPECT_NEAR(double(p.x) * n.x + double(p.y) * n.y + double(p.z) * n.z, 0.0, 1e-5) << r.what;
        }
    }
}

// Folds in v lowest byte first, xor before multiply, so the hash depends on the order of the draws
// and not just on their values.
uint64_t Mix(uint64_t h, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        h ^= (v >> (8 * i)) & 0xFF;
        h *= 0x100000001B3ull;
    }
    return h;
}
// Hashes the bit pattern, so even a change in the last bit, or 0.0 turning into -0.0, shows.
uint64_t Mix(uint64_t h, float f) { return Mix(h, std::bit_cast<uint32_t>(f)); }
uint64_t Mix(uint64_t h, const Vector3& v) { return Mix(Mix(Mix(h, v.x), v.y), v.z); }

// 10,000 mixed draws recorded once, bit for bit: any change of the generator's
// arithmetic (or of the math it calls) shows here.
TEST(SRandom, RecordedSequenceOfMixedDraws) {
    SRandom g(12345, false);
    uint64_t h = 0xCBF29CE484222325ull;
    Vector3 last(0.3f, -0.5f, 0.8f);
    uint32_t firstInt = 0;
    float lastFloat = 0.0f;
    for (uint32_t i = 0; i < 10000; ++i) {
        switch (i % 6) {
            case 0: {
                // The product wraps in 32 bits before the remainder is taken. For i = 0 the limit
                // is 0, which is why firstInt must be 0.
                const uint32_t v = g.Rand(i * 2654435761u % 100003u);  // sometimes Rand(0)
                if (i == 0) firstInt = v;
                h = Mix(h, v);
                break;
            }
            case 1:
                h = Mix(h, g.Rand(0xFFFFFFFFu));
                break;
            case 2:
                h = Mix(h, lastFloat = g.RandSigned());
                break;
            case 3:
                h = Mix(h, lastFloat = g.RandScaled(float(i) * 0.5f));
                break;
            case 4:
                h = Mix(h, last = g.RandUnitVector());
                break;
            default:
                // Uses the vector drawn one step earlier, so a deviation there carries on into
                // this result.
                h = Mix(h, last = g.RandPerpendicular(last));
                break;
        }
        if (i % 7 == 0) h = Mix(h, g.NextTableFloat());
    }
    EXPECT_EQ(firstInt, 0u);
    EXPECT_EQ(h, 0xC29D866FD2447C8Aull) << std::hex << "hash 0x" << h;
    EXPECT_EQ(g.GetState(), 181512638u) << "state " << g.GetState();
    // The cursor starts at 12345 mod 256 = 57 and the loop makes 1429 table draws, one for each i
    // divisible by 7: 57 + 1429 - 5 * 256 = 206.
    EXPECT_EQ(g.GetCursor(), 206) << "cursor " << g.GetCursor();
    // The last i, 9999, leaves remainder 3, so this is the result of RandScaled(4999.5).
    EXPECT_EQ(std::bit_cast<uint32_t>(lastFloat), 0x44074623u)
        << std::hex << "last float 0x" << std::bit_cast<uint32_t>(lastFloat);
    // The last vector is the perpendicular drawn at i = 9995.
    EXPECT_EQ(std::bit_cast<uint32_t>(last.x), 0xBF2212EFu)
        << std::hex << "last x 0x" << std::bit_cast<uint32_t>(last.x);
}

TEST(SRandom, GlobalGenerators) {
    ASSERT_NE(g_freeRandom, nullptr);
    EXPECT_FALSE(g_freeRandom->LogsDraws());
    EXPECT_NE(g_freeRandom->GetState(), 0u);
    EXPECT_GE(g_freeRandom->GetCursor(), 0);
    EXPECT_LT(g_freeRandom->GetCursor(), 256);
    EXPECT_EQ(g_syncRandom, nullptr);  // only an open game has one
}

// Draw lines go to LOG_NET_XBOX, numbered across all generators.
class SRandomLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_oldCwd = fs::current_path();
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/palisade_srandom_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        // The log path is relative, so moving into a private directory keeps the log files of this
        // test apart.
        fs::current_path(m_dir);
        fs::create_directory("logs");
        // The naming switch is global: it is saved for TearDown and turned off so that the log
        // keeps the plain name the test reads back.
        m_customNames = LogFile::GetCustomNames();
        LogFile::SetCustomNames(false);
        SRandom::ResetLoggedDrawCount();
    }
    void TearDown() override {
        // The files are released before their directory goes, and the working directory is
        // restored first because it is m_dir itself.
        LOG_NET_XBOX.ReleaseFiles();
        LOG_NET_XBOX.SetEnabled(false);
        LogFile::SetCustomNames(m_customNames);
        fs::current_path(m_oldCwd);
        std::error_code ec;
        // With an error code a failed clean-up does not throw out of TearDown.
        fs::remove_all(m_dir, ec);
    }
    static std::string ReadAll(const char* path) {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    fs::path m_oldCwd, m_dir;
    bool m_customNames = true;
};

TEST_F(SRandomLogTest, EachLoggedDrawIsOneNumberedLine) {
    LOG_NET_XBOX.SetEnabled(true);
    ASSERT_TRUE(LOG_NET_XBOX.AddLogFile("sync.txt"));
    SRandom a(7, true), b(9, true), quiet(11, false);
    const uint32_t r0 = a.Rand(100);
    quiet.Rand(5);  // no log flag: no line
    a.Rand(0);      // Rand(0) draws nothing
    const uint32_t r1 = b.Rand(0xFFFFFFFFu);
    // Rand(0) has not moved a, so this draw goes on from 15942: 15942 * 2273 + 31 = 36236197, and
    // mod 100000 that is 36197.
    const uint32_t r2 = a.Rand(100000);
    // Releasing the files first makes sure that the lines have reached the disk before they are
    // read.
    LOG_NET_XBOX.ReleaseFiles();
    EXPECT_EQ(SRandom::GetLoggedDrawCount(), 3);

    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "0000:: get unsigned sync random %08x\n0001:: get unsigned sync random %08x\n"
                  "0002:: get unsigned sync random %08x\n",
                  r0, r1, r2);
    const std::string text = ReadAll("logs/sync.txt");
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    // Thirty characters on from "0002::" lies inside the word "random" of that line, so the search
    // could only find a further line.
    EXPECT_EQ(text.find("random", text.find("0002::") + 30), std::string::npos) << text;
    // a (seed 7): 7 * 2273 + 31 = 15942, mod 100.
    EXPECT_NE(text.find("0000:: get unsigned sync random 0000002a\n"), std::string::npos) << text;
}

TEST_F(SRandomLogTest, NothingIsLoggedOrCountedWhileTheChannelIsQuiet) {
    // A draw has to pass two gates besides the generator's own flag: the channel must be enabled
    // and its level must let Log lines through. The counter moves only when a line is written, so
    // the numbering has no gaps.
    SRandom a(7, true);
    a.Rand(100);  // channel disabled
    LOG_NET_XBOX.SetEnabled(true);
    // The level belongs to a global channel and TearDown does not reset it, so the test puts it
    // back itself.
    const int32_t level = LOG_NET_XBOX.m_logLevel;
    LOG_NET_XBOX.m_logLevel = LOG_WARN;  // enabled, but Log lines filtered
    a.Rand(100);
    LOG_NET_XBOX.m_logLevel = level;
    EXPECT_EQ(SRandom::GetLoggedDrawCount(), 0);
    a.Rand(100);
    EXPECT_EQ(SRandom::GetLoggedDrawCount(), 1);
}

}  // namespace
