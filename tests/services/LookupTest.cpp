/*
 * Pins down small, mostly independent services: a sorted key table, a sine table, bounding
 * volumes, name lookups, parameter registries, pointer lists with their pools, number parsing, and
 * language and settings detection. Each test calls the service directly and compares results with
 * values worked out by hand. Several services keep process-wide state, namely the registries, the
 * node and list pools, the language record and the keyboard flags, so tests compare against a
 * starting count or assert a clean start. Environment variables and the thread's locale are
 * changed through scope objects, which put them back even when an assertion leaves the test early.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "OdfTestTree.h"
#include "platform/PlatLocale.h"
#include "services/BoundingSphereFit.h"
#include "services/CosSinTable.h"
#include "services/DebugMissionCommand.h"
#include "services/GameParameter.h"
#include "services/Language.h"
#include "services/PointerList.h"
#include "services/RegistryPath.h"
#include "services/ScreenAnchor.h"
#include "services/cLookup.h"

namespace {

// Sets an environment variable for a scope.
class ScopedEnv {
public:
    // A null value removes the variable for the scope instead of setting it.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        // The old value is copied before the change, because setenv and unsetenv may invalidate
        // the pointer that getenv returned.
        if (const char* old = getenv(name)) m_old = old, m_had = true;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name, m_old;
    // Keeps "was unset" apart from "was set to an empty value"; the destructor unsets the variable
    // in the first case and writes the text back in the second.
    bool m_had = false;
};

// Insert answers true for a new key and false when it overwrites one. Five inserts with key 3 used
// twice therefore leave four entries, and the second value, 33, wins.
TEST(LookupTest, InsertKeepsKeysSortedAndReplaces) {
    cLookup lookup;
    lookup.SetDefault(-1.0f);
    EXPECT_TRUE(lookup.Insert(5, 50.0f));
    EXPECT_TRUE(lookup.Insert(1, 10.0f));
    EXPECT_TRUE(lookup.Insert(3, 30.0f));
    EXPECT_TRUE(lookup.Insert(-7, -70.0f));
    EXPECT_FALSE(lookup.Insert(3, 33.0f));
    ASSERT_EQ(lookup.Count(), 4);
    const int32_t order[] = {-7, 1, 3, 5};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(lookup.KeyAt(i), order[i]);
    float v = 0;
    EXPECT_TRUE(lookup.Find(3, v));
    EXPECT_FLOAT_EQ(v, 33.0f);
    // A miss still writes to the output: v held 33 from the hit above and becomes the default, -1.
    EXPECT_FALSE(lookup.Find(4, v));
    EXPECT_FLOAT_EQ(v, -1.0f);

    cLookup copy;
    // Gives the target an entry of its own, so the assignment must replace the contents and not
    // merge them; key 100 has to be gone afterwards.
    copy.Insert(100, 1.0f);
    copy = lookup;
    EXPECT_EQ(copy.Count(), 4);
    EXPECT_FALSE(copy.Find(100, v));
    EXPECT_FLOAT_EQ(copy.GetDefault(), -1.0f);
    cLookup constructed(lookup);
    EXPECT_TRUE(constructed.Find(-7, v));
    EXPECT_FLOAT_EQ(v, -70.0f);
}

// The 1000 entries span one turn, so index 250 is a quarter turn and 500 a half. One step is about
// 0.00628 radians, and an angle is turned into an index by multiplying with 1000 / (2 * pi), about
// 159.15.
TEST(LookupTest, SineTableCoversOneTurn) {
    const CosSinTable& t = g_CosSinTable;
    ASSERT_EQ(t.Count(), 1000);
    EXPECT_FLOAT_EQ(t.GetTwoPi(), 6.2831855f);
    EXPECT_FLOAT_EQ(t.GetIndexScale(), 1000 * 0.15915494f);
    EXPECT_EQ(t.At(0), 0.0f);
    EXPECT_NEAR(t.At(250), 1.0f, 1e-5);
    EXPECT_NEAR(t.At(500), 0.0f, 1e-4);
    // At 0.5 radians the index is about 79.58. Entry 79 is off by roughly 0.0032 in the sine,
    // which 4e-3 allows, while an error of a full step, about 0.0055, would fail.
    EXPECT_NEAR(t.Sin(0.5f), std::sin(0.5), 4e-3);
    EXPECT_NEAR(t.Cos(0.5f), std::cos(0.5), 4e-3);
    EXPECT_NEAR(t.Sin(-0.5f), std::sin(-0.5), 4e-3);
    // Seven whole turns are added to check that large angles wrap back into the table.
    EXPECT_NEAR(t.Cos(7.0f * 6.2831855f + 1.0f), std::cos(1.0), 4e-3);
    // Converting NaN to an integer index is undefined in C++, so NaN needs an answer of its own:
    // zero.
    EXPECT_EQ(t.Sin(NAN), 0.0f);
}

TEST(LookupTest, BoundsOfPoints) {
    Sphere s;
    const Vector3 two[] = {{0, 0, 0}, {2, 0, 0}};
    BoundingSphereFit(s, two, 2);
    EXPECT_FLOAT_EQ(s.centre.x, 1.0f);
    EXPECT_FLOAT_EQ(s.radius, 1.0f);
    const Vector3 one[] = {{3, 4, 5}};
    BoundingSphereFit(s, one, 1);
    EXPECT_FLOAT_EQ(s.centre.z, 5.0f);
    EXPECT_EQ(s.radius, 0.0f);
    // The same sphere is reused on purpose: an empty set must overwrite the centre and radius left
    // by the call before, without reading the null pointer.
    BoundingSphereFit(s, nullptr, 0);
    EXPECT_EQ(s.centre.x, 0.0f);
    EXPECT_EQ(s.radius, 0.0f);

    // The box runs from (-1, -2, 0) to (3, 2, 5), so its middle is (1, 0, 2.5) and its half
    // extents are 2, 2 and 2.5. The sphere shares that middle and has the radius sqrt(14.25),
    // about 3.77, which just reaches the first point.
    const Vector3 cloud[] = {{-1, 2, 0}, {3, -2, 1}, {0, 0, 5}};
    PointsBox box;
    PointsBoundingBox(box, cloud, 3);
    EXPECT_FLOAT_EQ(box.minimum.x, -1.0f);
    EXPECT_FLOAT_EQ(box.minimum.y, -2.0f);
    EXPECT_FLOAT_EQ(box.maximum.x, 3.0f);
    EXPECT_FLOAT_EQ(box.maximum.z, 5.0f);
    BoundingSphereFit(s, cloud, 3);
    EXPECT_FLOAT_EQ(s.centre.z, 2.5f);
    EXPECT_FLOAT_EQ(s.radius, std::sqrt(4.0f + 4.0f + 6.25f));
}

// Anchor names match in any letter case, and an unknown or null name gives 27. Debug commands are
// stricter: different case or a trailing space makes them unrecognised, and the result tells
// whether the text was a command.
TEST(LookupTest, ScreenAnchorsAndDebugCommands) {
    const std::pair<const char*, int32_t> anchors[] = {
        {"TOP_LEFT", 0},        {"top_right", 1},         {"Top_Center", 2},
        {"BOTTOM_LEFT", 4},     {"BOTTOM_CENTER", 6},     {"center_left", 8},
        {"center", 10},         {"TOP_LEFT_BY_LINE", 16}, {"BOTTOM_RIGHT_BY_LINE", 21},
        {"CENTER_BY_LINE", 26}, {"MIDDLE", 27},           {"", 27},
    };
    for (const auto& [name, want] : anchors) EXPECT_EQ(ScreenAnchorFromName(name), want) << name;
    EXPECT_EQ(ScreenAnchorFromName(nullptr), 27);

    EXPECT_TRUE(DebugMissionCommand("winmissionnow"));
    EXPECT_TRUE(DebugMissionCommand("losemissionnow"));
    EXPECT_FALSE(DebugMissionCommand("WinMissionNow"));
    EXPECT_FALSE(DebugMissionCommand("winmissionnow "));
    EXPECT_FALSE(DebugMissionCommand(nullptr));
}

TEST(LookupTest, GameParametersAreListedInOrder) {
    // Static, because the registries keep these addresses after the test has returned.
    static int s_int = 3;
    static float s_float = 1.5f;
    static bool s_bool = true;
    // Other code may have registered parameters already, so the new entry is expected at this
    // index and not at zero.
    const int32_t before = FloatGameParameters().Count();
    RegisterIntGameParameter("testInt", &s_int);
    const FloatGameParameter f = RegisterFloatGameParameter("testFloat", &s_float);
    RegisterBoolGameParameter("testBool", &s_bool);
    EXPECT_STREQ(f.m_name, "testFloat");
    ASSERT_EQ(FloatGameParameters().Count(), before + 1);
    EXPECT_EQ(FloatGameParameters()[before].m_address, &s_float);
    EXPECT_STREQ(IntGameParameters()[IntGameParameters().Count() - 1].m_name, "testInt");
    EXPECT_EQ(BoolGameParameters()[BoolGameParameters().Count() - 1].m_address, &s_bool);
}

TEST(LookupTest, PointerListCursorAndRemoval) {
    int values[10];
    PointerList list;
    // Pushing to the front from 9 down to 0 leaves element i at index i, which the walks below
    // rely on.
    for (int i = 9; i >= 0; --i) list.PushFront(&values[i]);
    ASSERT_EQ(list.Count(), 10);
    // Forward, backward and random walks all land on the right element.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(list.GetAt(i), &values[i]);
    for (int i = 9; i >= 0; --i) EXPECT_EQ(list.GetAt(i), &values[i]);
    // Jumps both ways and asks for 6 twice in a row, so a position remembered from the last call
    // must also serve a step of zero.
    for (int i : {3, 8, 1, 6, 6, 2, 9, 0}) EXPECT_EQ(list.GetAt(i), &values[i]);
    EXPECT_EQ(list.GetAt(10), nullptr);
    EXPECT_EQ(list.GetAt(-1), nullptr);

    EXPECT_TRUE(list.Contains(&values[4]));
    EXPECT_TRUE(list.Remove(&values[4]));
    EXPECT_FALSE(list.Contains(&values[4]));
    EXPECT_FALSE(list.Remove(&values[4]));
    // Takes out the first and the last node after a middle one. What stays is 1, 2, 3, 5, 6, 7, 8,
    // hence &values[5] at index 3, and the new end nodes must have null outer links.
    EXPECT_TRUE(list.Remove(&values[0]));
    EXPECT_TRUE(list.Remove(&values[9]));
    ASSERT_EQ(list.Count(), 7);
    EXPECT_EQ(list.GetAt(0), &values[1]);
    EXPECT_EQ(list.GetAt(3), &values[5]);
    EXPECT_EQ(list.GetAt(6), &values[8]);
    EXPECT_EQ(list.GetHead()->m_prev, nullptr);
    EXPECT_EQ(list.GetTail()->m_next, nullptr);
    list.PushBack(&values[9]);
    EXPECT_EQ(list.GetAt(7), &values[9]);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.GetAt(0), nullptr);
}

// The node pool is shared by all lists and exists only while some list holds a node. Two lists
// hold one node each; when the inner one dies the count drops from 2 to 1, and only emptying the
// other frees the pool.
TEST(LookupTest, NodePoolLivesWhileAnyNodeIsOut) {
    int a = 0, b = 0;
    ASSERT_EQ(PointerList::NodePool(), nullptr) << "another test left nodes out";
    PointerList* holder = new PointerList;  // a list record from its own pool
    ASSERT_NE(PointerList::ListPool(), nullptr);
    {
        PointerList first;
        first.PushFront(&a);
        holder->PushFront(&b);
        ASSERT_NE(PointerList::NodePool(), nullptr);
        EXPECT_EQ(PointerList::NodePool()->OutCount(), 2);
    }
    // first's node went back; holder's keeps the pool alive and usable.
    ASSERT_NE(PointerList::NodePool(), nullptr);
    EXPECT_EQ(PointerList::NodePool()->OutCount(), 1);
    holder->PushFront(&a);
    EXPECT_EQ(holder->GetAt(1), &b);
    holder->Clear();
    EXPECT_EQ(PointerList::NodePool(), nullptr);  // freed by its owner
    holder->PushFront(&a);                        // and made anew on the next request
    EXPECT_NE(PointerList::NodePool(), nullptr);
    // Deleting the list returns its remaining node and its own record, so both pools disappear.
    delete holder;
    EXPECT_EQ(PointerList::NodePool(), nullptr);
    EXPECT_EQ(PointerList::ListPool(), nullptr);
}

TEST(LookupTest, PointerPoolBlocksAndLimit) {
    // Three records per block and at most two blocks, six records in all. The first block exists
    // from construction.
    Pointer_Pool<double> pool(3, 2);
    EXPECT_EQ(pool.BlockCount(), 1);
    double* first = pool.Alloc();
    double* second = pool.Alloc();
    EXPECT_EQ(second + 1, first);  // the last record of a block comes first
    double* records[4];
    // The first of these four uses up the first block; the other three come from a second one.
    for (double*& r : records) r = pool.Alloc();
    EXPECT_EQ(pool.BlockCount(), 2);
    EXPECT_EQ(pool.Alloc(), nullptr);  // the limit holds
    EXPECT_EQ(pool.OutCount(), 6);
    pool.Free(records[3]);
    // With the other five records still out, the one just returned is the only one that can be
    // handed out.
    EXPECT_EQ(pool.Alloc(), records[3]);
    for (double* r : records) pool.Free(r);
    pool.Free(first);
    LogCapture capture;
    {
        Pointer_Pool<int> leaky(4, -1);
        // Left out on purpose: the pool's destructor must log how many records never came back.
        leaky.Alloc();
    }
    EXPECT_THAT(capture.Finish(), ::testing::HasSubstr("Un-released objects still in pool (1 objects)"));
    pool.Free(second);
}

// The calling thread's C locale set to a decimal-comma one for the scope.
class ScopedCommaLocale {
public:
    ScopedCommaLocale() {
        // Gives null when the system lacks this locale; the object then changes nothing and
        // Active() is false.
        m_locale = newlocale(LC_ALL_MASK, "de_DE.UTF-8", locale_t(nullptr));
        if (m_locale) m_previous = uselocale(m_locale);
    }
    ~ScopedCommaLocale() {
        if (!m_locale) return;
        // The thread must leave the locale before it is freed, since freeing one still in use is
        // undefined.
        uselocale(m_previous);
        freelocale(m_locale);
    }
    bool Active() const { return m_locale != locale_t(nullptr); }

private:
    locale_t m_locale = locale_t(nullptr);
    locale_t m_previous = locale_t(nullptr);
};

TEST(LookupTest, NumbersAreReadWithAFullStopWhateverTheLanguage) {
    ScopedEnv all("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(DetectLanguage(), LANGUAGE_GERMAN);
    ScopedCommaLocale comma;
    if (!comma.Active()) GTEST_SKIP() << "no de_DE.UTF-8 locale (scripts/install-deps generates it)";
    // The C library now reads a comma: what the readers must not follow.
    ASSERT_DOUBLE_EQ(std::strtod("1,5", nullptr), 1.5);
    // The consumed count is where the end pointer must land: "  -2.25e1x" is two blanks plus seven
    // characters, so 9. "1,5" stops at the comma after one character, and text without a number
    // leaves the end at its start.
    const struct {
        const char* text;
        double value;
        int consumed;
    } cases[] = {
        {"0.5", 0.5, 3}, {"  -2.25e1x", -22.5, 9}, {"1,5", 1.0, 1}, {"abc", 0.0, 0}, {"", 0.0, 0},
    };
    for (const auto& c : cases) {
        const char* end = nullptr;
        EXPECT_DOUBLE_EQ(plat::ParseDouble(c.text, &end), c.value) << c.text;
        EXPECT_EQ(end - c.text, c.consumed) << c.text;
    }
    EXPECT_EQ(plat::ParseInt(" 42z"), 42);
    EXPECT_EQ(plat::ParseInt("-7"), -7);
    // A value beyond 32 bits is clamped to the largest int32_t instead of wrapping.
    EXPECT_EQ(plat::ParseInt("99999999999"), INT32_MAX);
    EXPECT_EQ(plat::ParseInt("x"), 0);
    EXPECT_EQ(plat::ParseDouble(nullptr), 0.0);
}

// Tags may use an underscore or a hyphen, carry an encoding suffix, name a language alone, or be a
// decimal identifier; "C" names no language and gives 0.
TEST(LookupTest, LanguageAndKeyboardLayout) {
    const std::pair<const char*, uint32_t> tags[] = {
        {"de_DE.UTF-8", plat::kLangGerman},
        {"en_GB", plat::kLangEnglishUK},
        {"en-US", plat::kLangEnglishUS},
        {"fr", plat::kLangFrench},
        {"pt_BR", plat::kLangPortuguese},
        {"ja_JP", plat::kLangJapanese},
        {"1040", plat::kLangItalian},
        {"C", 0u},
        {"", 0u},
    };
    for (const auto& [tag, id] : tags) EXPECT_EQ(plat::LanguageIdFromTag(tag), id) << tag;

    {
        // LC_ALL and LC_MESSAGES take precedence over LANG, so both have to be unset for LANG to
        // decide.
        ScopedEnv all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr), lang("LANG", "ja_JP.UTF-8");
        EXPECT_EQ(DetectLanguage(), LANGUAGE_JAPANESE);
        EXPECT_EQ(GetLanguageCode(), LANGUAGE_JAPANESE);
    }
    {
        ScopedEnv all("LC_ALL", "C");
        EXPECT_EQ(DetectLanguage(), LANGUAGE_ENGLISH);
        EXPECT_EQ(g_pLanguageRecord->m_keyNames, KEYNAMES_US);
    }
    // Each call replaces the earlier choice: Portuguese clears the French flag, and US English
    // leaves the flags checked at the end off.
    SetKeyboardLayoutFlags(plat::kLangFrench);
    EXPECT_TRUE(g_bKeyboardFrench);
    EXPECT_FALSE(g_bKeyboardSpanish);
    SetKeyboardLayoutFlags(plat::kLangPortuguese);
    EXPECT_FALSE(g_bKeyboardFrench);
    EXPECT_TRUE(g_bKeyboardPortuguese);
    SetKeyboardLayoutFlags(plat::kLangEnglishUS);
    EXPECT_FALSE(g_bKeyboardPortuguese || g_bKeyboardEnglishUK || g_bKeyboardGerman || g_bKeyboardItalian);
}

TEST(LookupTest, RegistryPathReadsTheSettingsFile) {
    char pattern[] = "/tmp/palisade_reg_XXXXXX";
    // mkdtemp writes the final name into pattern, so from here on it holds the real directory.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path root(pattern);
    std::filesystem::create_directories(root / "palisade");
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // anything reads it. Its lines end in \r\n, and the \r must not show up in the values.
    std::ofstream(root / "palisade" / "registry.cfg")
        << "[Settings]\r\nProductLanguage=de\r\nKeyboardLayout=fr\r\nKeyboardSubtype=3333\r\n";
    ScopedEnv config("XDG_CONFIG_HOME", pattern);

    RegistryPath path;
    path.Set("Ravenmoor", "Palisade");
    path.SetRoot(RegistryPath::ROOT_LOCAL_MACHINE);
    char buffer[8];
    EXPECT_EQ(path.GetString("Settings", "ProductLanguage", "en", buffer, sizeof(buffer)), 1);
    EXPECT_STREQ(buffer, "de");
    path.GetString("Settings", "Missing", "a long default", buffer, sizeof(buffer));
    // The default is cut to the buffer: eight bytes hold seven characters and the terminator.
    EXPECT_STREQ(buffer, "a long ");
    path.GetString("Nowhere", "ProductLanguage", "en", buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "en");
    EXPECT_EQ(plat::GetProductLanguageName(), "de");
    EXPECT_EQ(plat::GetKeyboardLayoutLanguageId(), plat::kLangFrench);

    {
        // The language follows LC_ALL while the keyboard flag agrees with the file's
        // KeyboardLayout=fr, so the two need not match.
        ScopedEnv all("LC_ALL", "ja_JP");
        DetectLanguage();
        EXPECT_EQ(g_pLanguageRecord->m_keyNames, KEYNAMES_JAPANESE_2);
        EXPECT_TRUE(g_bKeyboardFrench);
    }
    {
        ScopedEnv all("LC_ALL", "C");
        // Detection runs again because the record it selects is global and would outlast this
        // scope.
        DetectLanguage();
    }
    std::error_code ec;
    // The error_code overload does not throw, so a failed cleanup cannot fail the test.
    std::filesystem::remove_all(root, ec);
}

}  // namespace
