// CSV tables: blank and comma-only lines, quoted names, duplicates, the
// 63-character cut, alias switching, ENDTABLE and dropped remainders.
#include "LDataTestFixture.h"

namespace {

// Feeds short CSV texts through the Csv helper into scratch databases and checks which rows are
// kept, under which names and indexes, and what is reported. SetUp declares the row classes
// through HeaderOnce, because declared classes outlive a single test. The parser carries over
// between Csv calls within a test, so the error cases make a new one for each text, while the
// ENDTABLE test reuses one to show that nothing leaks into the next table.
class LCsvTableTest : public DataParseTest {
protected:
    void SetUp() override {
        DataParseTest::SetUp();
        ASSERT_TRUE(
            HeaderOnce("DATACLASS(CsvRow) int32 a; float b; char* c; ENDCLASS\n"
                       "DATACLASS(CsvRef) DBINDEX(DbCsvSound) sound; ENDCLASS\n"));
        // Looked up for each test, since the fixture object is new each time while the class is
        // declared once per process.
        m_row = FindDataClassByName("CsvRow");
        ASSERT_NE(m_row, nullptr);
    }
    const LDataClass* m_row = nullptr;
};

TEST_F(LCsvTableTest, RowsBlankLinesAndQuotedNames) {
    LDatabase db("DbCsvRows", 16);
    // The comma-only and blank lines give no row and use no index, so the three rows get 0, 1 and
    // 2. The backslash joins the next line to the third row, whose last field becomes "continued".
    ASSERT_TRUE(
        Csv(",,,,\n\none, 1, 1.5, text\n  ,,\n\"two, with blanks\", 2, 2.5, \"quoted text\"\n"
            "// a comment line\nthree, 3, /* inline */ 3.5, \\\n continued\n",
            m_row, db))
        << Last();
    ASSERT_EQ(db.GetCount(), 3);
    EXPECT_EQ(db.FindIndex("two, with blanks"), 1);
    // The int32 and the float fill 8 bytes, so with 8-byte pointers the char* is element 1 of the
    // record seen as a pointer array.
    EXPECT_STREQ(static_cast<char* const*>(db.GetObj(1))[1], "quoted text");
    EXPECT_STREQ(static_cast<char* const*>(db.GetObj(2))[1], "continued");
}

TEST_F(LCsvTableTest, RowErrorsStopTheTable) {
    struct Case {
        const char* text;
        const char* message;
        int32_t kept;
    };
    // "kept" counts the rows before the failing one. Neither that row nor a later good one is
    // stored: the first case ends with 1 although row c is well formed.
    const Case cases[] = {
        {"a, 1, 1.0, x\nb, 2, 2.0,\nc, 3, 3.0, z\n", "Hit end-of-line prematurely in object definition", 1},
        {"a, 1, 1.0, x\nb, 2, 2.0\n", "Expected comma in object definition", 1},
        {"a, 1, 1.0, x,\n", "Expected end-of-line in TABLE row", 0},
        {"a 1, 1.0, x\n", "Expected comma after name in .csv row", 0},
        {"a, 1, 1.0, x\nA, 2, 2.0, y\n", "Duplicate TABLE row name: A", 1},
        {"a, 1 2, x\n", "Expected comma in object definition", 0},
        {"a, 1, 1.0, x\n5, 2, 2.0, y\n", "Unrecognized line inside TABLE!", 1},
        {"# DbX\na, 1, 1.0, x\n", "Failed to parse DbType ('#') directive.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LDatabase db("DbCsvErrors", 16);
        NewParser();
        const std::string reports = Reports([&] { Csv(c.text, m_row, db); });
        EXPECT_NE(reports.find(c.message), std::string::npos) << reports;
        EXPECT_EQ(db.GetCount(), c.kept);
    }
}

// Names are cut before the duplicate check: two long names sharing their
// first 63 characters cannot both go in with the second unreachable.
TEST_F(LCsvTableTest, LongNamesAreCutBeforeTheDuplicateCheck) {
    // With exactly 63 characters here, both suffixes fall behind the cut and the two names become
    // equal.
    const std::string prefix(63, 'n');
    LDatabase db("DbCsvLong", 16);
    const std::string reports = Reports(
        [&] { EXPECT_FALSE(Csv(prefix + "_first, 1, 1, a\n" + prefix + "_second, 2, 2, b\n", m_row, db)); });
    ASSERT_EQ(db.GetCount(), 1);
    EXPECT_STREQ(db.GetObjName(0), prefix.c_str());
    EXPECT_EQ(db.FindIndex(prefix.c_str()), 0);
    EXPECT_NE(reports.find("too long"), std::string::npos);
    EXPECT_NE(reports.find("Duplicate TABLE row name: " + prefix), std::string::npos) << reports;

    const std::string seventy(70, 'q');
    LDatabase db2("DbCsvLong2", 16);
    // The cut alone does not fail a table; the row loads under its first 63 characters.
    ASSERT_TRUE(Csv(seventy + ", 1, 1, a\n", m_row, db2));
    EXPECT_EQ(std::string(db2.GetObjName(0)), seventy.substr(0, 63));
}

TEST_F(LCsvTableTest, AliasesSwitchTheTargetDatabase) {
    LDatabase test("DbCsvSound_Test", 8), live("DbCsvSound_Live", 8);
    // "boom" has index 0 in one database and 1 in the other, so the stored index tells which one
    // was searched.
    test.InsertObj(0, "boom", "t", 1, nullptr);
    live.InsertObj(0, "other", "l", 1, nullptr);
    live.InsertObj(1, "boom", "l", 1, nullptr);
    LDatabase refs("DbCsvRefs", 8);
    ASSERT_TRUE(Csv("# DbCsvSound = _Test\nr1, boom\n# DbCsvSound = _Live\nr2, boom\n",
                    FindDataClassByName("CsvRef"), refs))
        << Last();
    EXPECT_EQ(*static_cast<int32_t*>(refs.GetObj(0)), 0);
    EXPECT_EQ(*static_cast<int32_t*>(refs.GetObj(1)), 1);
    // A normal end empties the alias table.
    EXPECT_EQ(LHandParserDb::FindCsvAlias(*m_parser, "DbCsvSound"), nullptr);
}

TEST_F(LCsvTableTest, EndTableDropsTheRestOfTheFile) {
    LDatabase db("DbCsvEnd", 8);
    const int before = Errors();
    ASSERT_TRUE(Csv("a, 1, 1, x\nendtable\nthis is not a row\n", m_row, db));
    EXPECT_EQ(db.GetCount(), 1);
    EXPECT_EQ(Errors(), before);
    // A later table with the same parser starts clean.
    ASSERT_TRUE(Csv("b, 2, 2, y\n", m_row, db));
    EXPECT_EQ(db.GetCount(), 2);
    EXPECT_EQ(db.FindIndex("b"), 1);
    // So does one after a failing row.
    EXPECT_FALSE(Csv("c, 3\nd, 4, 4, w\n", m_row, db));
    // Rows c and d left no gap: e takes index 2, right after b.
    ASSERT_TRUE(Csv("e, 5, 5, v\n", m_row, db));
    EXPECT_EQ(db.FindIndex("d"), -1);
    EXPECT_EQ(db.FindIndex("e"), 2);
}

}  // namespace
