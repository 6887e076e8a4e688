/*
 * Checks the reader for odf files, which opens a file by name or id through the item cache, merges
 * its includes and parses a value when a typed getter asks for it. A getter's result tells whether
 * the key was found, so a value that does not parse can still give true. For a missing key the
 * getter stores the default it was given. Each case writes its files and scans them before it
 * makes a reader, because names are resolved through the scanned cache.
 */
#include "services/ParameterDB.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "OdfTestTree.h"
#include "core/Vector3.h"
#include "services/cLookup.h"

namespace {

// Starts at zero, so the 128 by 32 expected for a missing key can come from nowhere but GetRect.
struct TestRect {
    float x = 0, y = 0, width = 0, height = 0;
};

class ParameterDBTest : public OdfTestTree {
protected:
    void SetUp() override {
        OdfTestTree::SetUp();
        // The reader keeps these addresses, not the numbers, so a test changes the screen by
        // assigning to the two members.
        ParameterDB::SetInterfaceScreenSize(&m_screenWidth, &m_screenHeight);
    }
    void TearDown() override {
        // Clears the addresses before the fixture is destroyed; they would otherwise point into a
        // dead object.
        ParameterDB::SetInterfaceScreenSize(nullptr, nullptr);
        OdfTestTree::TearDown();
    }
    float m_screenWidth = 1600.0f;
    float m_screenHeight = 1200.0f;
};

TEST_F(ParameterDBTest, KeysIgnoreCaseAndTheFirstOccurrenceWins) {
    Write("odf/ships/a.odf", "Speed = 5\nx = 1\nx = 2\nMass\t=\t7  \n");
    Write("odf/ships/b.odf", "speed=5\n");
    Scan();
    ParameterDB a("a.odf"), b("B.ODF");
    int32_t v = 0;
    EXPECT_TRUE(a.GetInt("SPEED", v));
    EXPECT_EQ(v, 5);
    EXPECT_TRUE(b.GetInt("SPEED", v));
    EXPECT_EQ(v, 5);
    EXPECT_TRUE(a.GetInt("x", v));
    EXPECT_EQ(v, 1);
    // Trailing blanks of a key go; those of a value stay.
    EXPECT_STREQ(a.FindValue("mass"), "7  ");
    EXPECT_FALSE(a.GetInt("absent", v, 42));
    EXPECT_EQ(v, 42);
}

// The search order is a, b, d, c. The x of a wins although the include of b stands above it, y is
// 3 from b before the 4 of c, and z is 6 from d before the 5 of c.
TEST_F(ParameterDBTest, IncludedFilesComeAfterAndLose) {
    Write("odf/ships/a.odf", "#include \"b.odf\"\nx = 1\n#INCLUDE \"c.odf\"\n");
    Write("odf/ships/b.odf", "x = 2\ny = 3\n#include \"d.odf\"\n");
    Write("odf/other/c.odf", "y = 4\nz = 5\n");
    Write("odf/other/d.odf", "z = 6\nw = 7\n");
    Scan();
    ParameterDB a("a.odf");
    int32_t x = 0, y = 0, z = 0, w = 0;
    a.GetInt("x", x);
    a.GetInt("y", y);
    a.GetInt("z", z);
    a.GetInt("w", w);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 3);
    EXPECT_EQ(z, 6);  // depth first: b's include d comes before c
    EXPECT_EQ(w, 7);
}

TEST_F(ParameterDBTest, IncludeCyclesAndBadIncludesEnd) {
    Write("odf/ships/a.odf", "#include \"b.odf\"\na = 1\n#include \"missing.odf\"\n#include \"open.odf\n");
    // Here b includes both a, which is still being read, and itself. Neither is read a second
    // time, which ends the cycle and leaves the entries a and b.
    Write("odf/ships/b.odf", "#include \"a.odf\"\nb = 2\n#include \"b.odf\"\n");
    Write("odf/ships/open.odf", "o = 3\n");
    Scan();
    ParameterDB a("a.odf");
    int32_t v = 0;
    EXPECT_TRUE(a.GetInt("b", v));
    EXPECT_EQ(v, 2);
    EXPECT_FALSE(a.GetInt("o", v));  // an include without its closing quote
    EXPECT_EQ(a.EntryCount(), 2);    // each file read once
}

TEST_F(ParameterDBTest, ContinuationLinesAndCarriageReturns) {
    Write("odf/ships/a.odf",
          "name = one\n\ttwo\r\nflag = true\r\nflag1 = 1\r\ntext = \"abc\"\r\nnum = 2.5\r\nlast = end\r");
    Scan();
    ParameterDB a("a.odf");
    // A line that starts with a tab continues the value above it. The line break becomes a blank
    // and the tab stays, hence both between the words.
    EXPECT_STREQ(a.FindValue("name"), "one \ttwo");
    bool flag = false;
    EXPECT_TRUE(a.GetBool("flag", flag));
    // The line ends in a carriage return, which has to go before the word is compared with true.
    EXPECT_TRUE(flag);
    EXPECT_TRUE(a.GetBool("flag1", flag));
    EXPECT_TRUE(flag);
    // The last line ends in a carriage return without a newline, and that is dropped as well.
    EXPECT_STREQ(a.FindValue("last"), "end");
    std::string text;
    a.GetStdString("text", text);
    EXPECT_EQ(text, "abc");
    float f = 0;
    a.GetFloat("num", f);
    EXPECT_FLOAT_EQ(f, 2.5f);
}

TEST_F(ParameterDBTest, TypedGetters) {
    Write("odf/ships/a.odf",
          "bool1 = TRUE\nbool2 = False\nbool3 = 7\nbool4 = yes\n"
          "vec = 1.5, -2,3e1\nvecpart = 4,x,6\ntriple = 1 2 3\ncolour = 255 0 51\npair = -3 9\n"
          "str = prefix \"hello world\" suffix\nnoquote = hello\nlong = \"0123456789\"\n"
          "id = \"b.odf\"\nidopen = \"b.odf\nids = \"a.odf\" \"nothere.odf\" \"B.odf\"\n"
          "list = \"x\" \"y z\"\nspeed = medium fast\nspeed2 = Medium\n");
    Write("odf/ships/b.odf", "k = 1\n");
    Scan();
    ParameterDB a("a.odf");

    bool b = false;
    a.GetBool("bool1", b);
    EXPECT_TRUE(b);
    a.GetBool("bool2", b);
    EXPECT_FALSE(b);
    a.GetBool("bool3", b);
    EXPECT_TRUE(b);
    // The word yes is neither true nor a number other than 0, so it reads as false. The flag was
    // true before, which shows that the getter wrote it.
    a.GetBool("bool4", b);
    EXPECT_FALSE(b);

    Vector3 v{9, 9, 9};
    EXPECT_TRUE(a.GetVector("vec", v, Vector3Zero));
    EXPECT_FLOAT_EQ(v.x, 1.5f);
    EXPECT_FLOAT_EQ(v.y, -2.0f);
    EXPECT_FLOAT_EQ(v.z, 30.0f);
    v = Vector3{9, 9, 9};
    a.GetVector("vecpart", v, Vector3Zero);
    EXPECT_FLOAT_EQ(v.x, 4.0f);
    EXPECT_FLOAT_EQ(v.y, 9.0f);  // unparsed components keep their contents
    EXPECT_FALSE(a.GetVector("none", v, Vector3{1, 2, 3}));
    EXPECT_FLOAT_EQ(v.z, 3.0f);

    a.GetTriple("triple", v, Vector3Zero);
    EXPECT_FLOAT_EQ(v.y, 2.0f);
    // The last argument divides the components by 255: 255 becomes 1 and 51 becomes 0.2.
    a.GetTriple("colour", v, Vector3Zero, true);
    EXPECT_FLOAT_EQ(v.x, 1.0f);
    EXPECT_FLOAT_EQ(v.z, 0.2f);

    int32_t pair[2] = {0, 0};
    const int32_t defPair[2] = {5, 6};
    a.GetIntPair("pair", pair, defPair);
    EXPECT_EQ(pair[0], -3);
    EXPECT_EQ(pair[1], 9);
    EXPECT_FALSE(a.GetIntPair("none", pair, defPair));
    EXPECT_EQ(pair[1], 6);

    char small[6];
    // Six bytes hold five characters and the closing zero, so the value is cut after 01234 and the
    // result is still true.
    EXPECT_TRUE(a.GetString("long", small, sizeof(small), "def"));
    EXPECT_STREQ(small, "01234");
    char buffer[64];
    a.GetString("str", buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "hello world");
    // The text is taken from between quotes. A value without them gives the default even though
    // the key exists.
    a.GetString("noquote", buffer, sizeof(buffer), "dflt");
    EXPECT_STREQ(buffer, "dflt");
    EXPECT_FALSE(a.GetString("none", buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "");

    char* copy = nullptr;
    // The copy is allocated with new[] and belongs to the caller, who frees it with delete[].
    a.GetNewString("str", copy);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "hello world");
    delete[] copy;
    // A missing key sets the pointer to null, so the address freed just above does not linger in
    // it.
    a.GetNewString("none", copy);
    EXPECT_EQ(copy, nullptr);

    std::string s = "kept";
    // Without a default the string keeps its contents, whereas GetString empties its buffer in the
    // same case.
    EXPECT_FALSE(a.GetStdString("none", s));
    EXPECT_EQ(s, "kept");

    const OdfId bId(OdfId().SetName("b.odf"));
    ASSERT_NE(bId.Get(), 0u);
    OdfId id;
    a.GetOdfId("id", id);
    EXPECT_EQ(id, bId);
    OdfId unchanged(77);
    // The key is there, so the result is true, but the name lacks its closing quote and the id
    // keeps its 77.
    EXPECT_TRUE(a.GetOdfId("idopen", unchanged));
    EXPECT_EQ(unchanged.Get(), 77u);

    LDynArrayBase<OdfId> ids;
    EXPECT_TRUE(a.GetOdfIdList("ids", ids));
    ASSERT_EQ(ids.Count(), 3);
    EXPECT_EQ(ids[0], a.GetOdfId());
    // An unknown name keeps its place as 0, so positions in the list still match those in the
    // file.
    EXPECT_EQ(ids[1].Get(), 0u);
    EXPECT_EQ(ids[2], bId);

    std::vector<std::string> list;
    a.GetStringList("list", list);
    EXPECT_THAT(list, ::testing::ElementsAre("x", "y z"));
    const std::vector<std::string> defList{"d"};
    // Strings are added to the list, not put in place of its contents, so the default d follows
    // the two from the call before.
    a.GetStringList("none", list, &defList);
    EXPECT_THAT(list, ::testing::ElementsAre("x", "y z", "d"));

    static const char* const kSizes[] = {"small", "medium", "large", ""};
    int32_t e = -1;
    // The first word of the value is matched: medium is entry 1 of kSizes, and fast is ignored.
    // The last argument is the index stored when nothing matches.
    EXPECT_TRUE(a.GetEnum("speed", e, kSizes, 2));
    EXPECT_EQ(e, 1);
    // Case counts here, so Medium matches no entry and the default 2 is stored.
    a.GetEnum("speed2", e, kSizes, 2);  // with case
    EXPECT_EQ(e, 2);
}

TEST_F(ParameterDBTest, LookupsMapIdsToValues) {
    Write("odf/ships/a.odf", "table = 0.5 \"a.odf\" 2 \"b.odf\" 3\n");
    Write("odf/ships/b.odf", "\n");
    Scan();
    ParameterDB a("a.odf");
    cLookup lookup;
    // The first number is the default, and pairs of a quoted name and a value follow. The names
    // become definition numbers, which serve as the keys.
    ASSERT_TRUE(a.GetLookup("table", lookup));
    EXPECT_FLOAT_EQ(lookup.GetDefault(), 0.5f);
    float v = 0;
    EXPECT_TRUE(lookup.Find(int32_t(OdfId().SetName("a.odf")), v));
    EXPECT_FLOAT_EQ(v, 2.0f);
    EXPECT_TRUE(lookup.Find(int32_t(OdfId().SetName("b.odf")), v));
    EXPECT_FLOAT_EQ(v, 3.0f);

    cLookup def;
    def.SetDefault(9.0f);
    def.Insert(4, 1.0f);
    // The default table replaces the old contents as a whole: the entries for a and b are gone and
    // one is left.
    EXPECT_FALSE(a.GetLookup("none", lookup, &def));
    EXPECT_EQ(lookup.Count(), 1);
    EXPECT_FLOAT_EQ(lookup.GetDefault(), 9.0f);
}

TEST_F(ParameterDBTest, RectScalesToTheCurrentScreen) {
    struct Case {
        const char* file;
        float screenW, screenH;
        TestRect want;
    };
    // The factor is the current screen over the size in the file, per axis: 1600 / 800 = 2 turns
    // 10 and 100 into 20 and 200. If either size is zero or negative, neither axis is scaled; in
    // the third case the height alone would give 2, yet y stays 20.
    const Case cases[] = {
        {"screenWidth = 800\nscreenHeight = 600\nr = 10 20 100 50\n", 1600, 1200, {20, 40, 200, 100}},
        {"screenWidth = 1600\nscreenHeight = 1200\nr = 10 20 100 50\n", 1600, 1200, {10, 20, 100, 50}},
        {"screenWidth = 0\nscreenHeight = 600\nr = 10 20 100 50\n", 1600, 1200, {10, 20, 100, 50}},
        {"screenWidth = 800\nscreenHeight = -1\nr = 10 20 100 50\n", 1600, 1200, {10, 20, 100, 50}},
        // No size in the file: the current screen is the layout's own.
        {"r = 10 20 100 50\n", 1024, 768, {10, 20, 100, 50}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "r" + std::to_string(n++) + ".odf";
        Write("odf/other/" + name, c.file);
        Scan();
        m_screenWidth = c.screenW;
        m_screenHeight = c.screenH;
        ParameterDB db(name.c_str());
        TestRect r;
        EXPECT_TRUE(db.GetRect("r", r)) << c.file;
        EXPECT_FLOAT_EQ(r.x, c.want.x) << c.file;
        EXPECT_FLOAT_EQ(r.y, c.want.y) << c.file;
        EXPECT_FLOAT_EQ(r.width, c.want.width) << c.file;
        EXPECT_FLOAT_EQ(r.height, c.want.height) << c.file;
    }
    ParameterDB db("r0.odf");
    TestRect r;
    EXPECT_FALSE(db.GetRect("none", r));
    EXPECT_FLOAT_EQ(r.width, 128.0f);
    EXPECT_FLOAT_EQ(r.height, 32.0f);
}

TEST_F(ParameterDBTest, NameWithoutExtensionReadsNothingButHasTheId) {
    Write("odf/ships/ship.odf", "speed = 5\n");
    Scan();
    ParameterDB db("ship");
    int32_t v = 0;
    // The id is found because SetName adds the extension, but the file is opened under the name as
    // given, and there is no file called just ship.
    EXPECT_FALSE(db.GetInt("speed", v, 3));
    EXPECT_EQ(v, 3);
    EXPECT_EQ(db.GetOdfId().Get(), OdfId().SetName("ship.odf"));
    EXPECT_NE(db.GetOdfId().Get(), 0u);

    // Opening by id uses the full name of the definition, so the same file is now read.
    ParameterDB byId(db.GetOdfId());
    EXPECT_TRUE(byId.GetInt("speed", v));
    char* name = byId.GetFileName();
    EXPECT_STREQ(name, "ship.odf");
    // The name comes back as a new[] copy that the caller has to free.
    delete[] name;
}

TEST_F(ParameterDBTest, FloatFromEitherTakesTheFirstReaderThatHasTheKey) {
    Write("odf/ships/a.odf", "x = 1\n");
    Write("odf/ships/b.odf", "x = 2\ny = 3\n");
    Scan();
    ParameterDB a("a.odf"), b("b.odf");
    float v = 0;
    EXPECT_TRUE(ParameterDB::GetFloatFromEither(&a, &b, "x", v));
    EXPECT_FLOAT_EQ(v, 1.0f);
    // A null reader is skipped, so x now comes from b.
    EXPECT_TRUE(ParameterDB::GetFloatFromEither(nullptr, &b, "x", v));
    EXPECT_FLOAT_EQ(v, 2.0f);
    EXPECT_TRUE(ParameterDB::GetFloatFromEitherOrWarn(&a, &b, "y", v));
    EXPECT_FLOAT_EQ(v, 3.0f);
    // Neither file has z, so the default is stored and the result is false, as it is below with no
    // readers at all.
    EXPECT_FALSE(ParameterDB::GetFloatFromEitherOrWarn(&a, &b, "z", v, 8.0f));
    EXPECT_FLOAT_EQ(v, 8.0f);
    EXPECT_FALSE(ParameterDB::GetFloatFromEither(nullptr, nullptr, "z", v, 4.0f));
    EXPECT_FLOAT_EQ(v, 4.0f);
}

}  // namespace
