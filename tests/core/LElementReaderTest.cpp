// The typed element readers through one-field rows: clamping, accepted and
// refused forms of each type.
#include <cstring>

#include "LDataTestFixture.h"
#include "core/LDataClassDecl.h"
#include "core/LDataClassDeclEnd.h"

namespace {

// Each test puts text through Row(), which parses one row of a small class, and checks the stored
// bytes, mostly through Value().
class LElementReaderTest : public DataParseTest {
protected:
    void SetUp() override {
        DataParseTest::SetUp();
        // The trailing member named after gives rows of RdEnum and RdIndex a second field, so that
        // the first can be left empty in front of a comma.
        ASSERT_TRUE(
            HeaderOnce("ENUM eRdState { Idle, Busy };\n"
                       "FLAGS(RdFlags)\nconst uint32 Busy = 1;\nconst uint32 Done = 2;\nENDFLAGS\n"
                       "DATACLASS(RdIn8) int8 v; ENDCLASS\n"
                       "DATACLASS(RdUi16) uint16 v; ENDCLASS\n"
                       "DATACLASS(RdUi8) uint8 v; ENDCLASS\n"
                       "DATACLASS(RdBool) bool v; ENDCLASS\n"
                       "DATACLASS(RdVec) Vec3f v; ENDCLASS\n"
                       "DATACLASS(RdColour) LRGBA v; ENDCLASS\n"
                       "DATACLASS(RdEnum) enum eRdState v; int32 after; ENDCLASS\n"
                       "DATACLASS(RdFlag) FLAGS(RdFlags) uint32 v; ENDCLASS\n"
                       "DATACLASS(RdIndex) DBINDEX(DbRdTarget) v; int32 after; ENDCLASS\n"
                       "DATACLASS(RdArray) int32 v[4]; ENDCLASS\n"
                       "DATACLASS(RdUser) int32 a; USER int32 v; ENDCLASS\n"));
    }
    // Reads "row, <fields>" into a fresh database; the record or null.
    const uint8_t* Row(const char* cls, const std::string& fields) {
        // A new database for each call puts the row at index 0. It replaces the previous one, so a
        // record from an earlier Row() must not be read afterwards.
        m_db = std::make_unique<LDatabase>("DbRdScratch", 8);
        NewParser();
        const bool ok = Csv("row, " + fields + "\n", FindDataClassByName(cls), *m_db);
        return ok ? static_cast<const uint8_t*>(m_db->GetObj(0)) : nullptr;
    }
    template <typename T>
    T Value(const uint8_t* rec) {
        T v;
        // Copies from the given address, which is the start of the record when v is the first
        // member. memcpy makes no demands on alignment, but rec must not be null.
        std::memcpy(&v, rec, sizeof(T));
        return v;
    }
    std::unique_ptr<LDatabase> m_db;
};

TEST_F(LElementReaderTest, IntegersClamp) {
    struct Case {
        const char* cls;
        const char* field;
        // Wide enough for the limits of each type tested, signed and unsigned.
        int32_t stored;
        const char* message;
    };
    const Case cases[] = {
        {"RdIn8", "200", 127, "8-bit signed int value out of range, clamping 200 to 127"},
        {"RdIn8", "-300", -128, "8-bit signed int value out of range, clamping -300 to -128"},
        {"RdUi8", "-1", 0, "8-bit unsigned int value out of range, clamping -1 to 0"},
        {"RdUi16", "-1", 0, "16-bit unsigned int value out of range, clamping -1 to 0"},
        {"RdUi16", "70000", 65535, "16-bit unsigned int value out of range, clamping 70000 to 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const uint8_t* rec = Row(c.cls, c.field);
        ASSERT_NE(rec, nullptr) << Last();
        // The class name decides the type to read back. A class not named here is read as
        // uint16_t, so a new one of another width needs its own branch.
        const int32_t v = std::strcmp(c.cls, "RdIn8") == 0   ? Value<int8_t>(rec)
                          : std::strcmp(c.cls, "RdUi8") == 0 ? Value<uint8_t>(rec)
                                                             : Value<uint16_t>(rec);
        EXPECT_EQ(v, c.stored);
        EXPECT_TRUE(LastHas(c.message)) << Last();
    }
}

TEST_F(LElementReaderTest, BoolWords) {
    // Read as a byte, not a bool, so that a stored value other than 0 or 1 would be seen.
    EXPECT_EQ(Value<uint8_t>(Row("RdBool", "TRUE")), 1);
    EXPECT_EQ(Value<uint8_t>(Row("RdBool", "false")), 0);
    EXPECT_EQ(Value<uint8_t>(Row("RdBool", "1")), 1);
    EXPECT_EQ(Value<uint8_t>(Row("RdBool", "5")), 1);  // a C++ bool holds only 0 or 1
    EXPECT_EQ(Row("RdBool", "yes"), nullptr);
    EXPECT_TRUE(LastHas("Couldn't read scalar data element: v in DATACLASS [RdBool]"));
}

TEST_F(LElementReaderTest, Vectors) {
    const int before = Errors();
    EXPECT_EQ(Row("RdVec", "1, 2, 3"), nullptr);  // no brackets: the field fails
    EXPECT_EQ(Errors(), before + 1);              // only the element's own report
    for (const char* ok : {"[1 2 3]", "[1,2,3]", "[1.5 -2 3]"}) {
        const uint8_t* rec = Row("RdVec", ok);
        ASSERT_NE(rec, nullptr) << ok;
        EXPECT_EQ(Value<Vec3f>(rec).z, 3.0f);
    }
    // The count must be exactly three; a colour with too few components is reported but keeps its
    // row.
    EXPECT_EQ(Row("RdVec", "[1 2]"), nullptr);
    EXPECT_EQ(Row("RdVec", "[1 2 3 4]"), nullptr);
}

TEST_F(LElementReaderTest, Colours) {
    const uint8_t* rec = Row("RdColour", "[255 0 0]");
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(Value<uint32_t>(rec), 0xFFFF0000u);  // alpha 255, red 255
    rec = Row("RdColour", "[1 2 3 4]");
    // Written as red, green, blue, alpha, but stored with alpha in the top byte.
    EXPECT_EQ(Value<uint32_t>(rec), 0x04010203u);
    rec = Row("RdColour", "[1 2]");
    ASSERT_NE(rec, nullptr);
    EXPECT_TRUE(LastHas("RGBA element must have 3 or 4 components"));
    // 1 sits in the lowest byte and 2 in the next, so with a wrong count they are not placed as
    // red and green.
    EXPECT_EQ(Value<uint32_t>(rec), 0x0201u);
}

TEST_F(LElementReaderTest, EnumsAndFlags) {
    EXPECT_EQ(Value<int32_t>(Row("RdEnum", "Busy, 7")), 1);
    const int before = Errors();
    EXPECT_EQ(Value<int32_t>(Row("RdEnum", ", 7")), 0);  // empty field
    EXPECT_EQ(Errors(), before);
    // An unknown name costs a report but not the row, while the empty field above gives the same 0
    // silently.
    EXPECT_EQ(Value<int32_t>(Row("RdEnum", "Nope, 7")), 0);
    EXPECT_TRUE(LastHas("Couldn't find enum: Nope, substituting 0 instead"));

    EXPECT_EQ(Value<uint32_t>(Row("RdFlag", "(Busy | Done)")), 3u);
    // Numbers are taken as they are: 6 is 2 + 4, and RdFlags declares no flag with the value 4.
    EXPECT_EQ(Value<uint32_t>(Row("RdFlag", "6")), 6u);
    // Without parentheses the bar ends the set (Busy is kept); the left-over
    // name then fails the row.
    const std::string reports = Reports([&] { EXPECT_EQ(Row("RdFlag", "Busy | Done"), nullptr); });
    EXPECT_NE(reports.find("Must put flag expressions inside parentheses!"), std::string::npos) << reports;
    EXPECT_NE(reports.find("Expected end-of-line in TABLE row"), std::string::npos);
}

TEST_F(LElementReaderTest, ObjectIndexes) {
    // RdIndex refers to its target by this name, so the database has to exist while the rows are
    // read.
    LDatabase target("DbRdTarget", 8);
    for (int i = 0; i < 3; ++i) target.InsertObj(i, ("t" + std::to_string(i)).c_str(), "x", 1, nullptr);
    EXPECT_EQ(Value<int32_t>(Row("RdIndex", "t2, 0")), 2);
    EXPECT_EQ(Value<int32_t>(Row("RdIndex", ", 0")), -1);
    // A number is stored as given, even though the target holds only objects 0 to 2.
    EXPECT_EQ(Value<int32_t>(Row("RdIndex", "5, 0")), 5);
    EXPECT_EQ(Value<int32_t>(Row("RdIndex", "nobody, 0")), -1);
    EXPECT_TRUE(LastHas("Object [nobody] not found in database [DbRdTarget]"));
}

TEST_F(LElementReaderTest, FixedArrayLeavesTheRestZero) {
    const uint8_t* rec = Row("RdArray", "[7 8]");
    ASSERT_NE(rec, nullptr);
    const auto* v = reinterpret_cast<const int32_t*>(rec);
    EXPECT_EQ(v[0], 7);
    EXPECT_EQ(v[1], 8);
    EXPECT_EQ(v[2], 0);
    EXPECT_EQ(v[3], 0);
    // This call also replaces the database that v points into, so the checks on v have to come
    // before it.
    EXPECT_NE(Row("RdArray", "[1 2"), nullptr);  // a minor report; the row stays
    EXPECT_TRUE(LastHas("No matching ']' at end of int array"));
}

TEST_F(LElementReaderTest, UserElementsReadNoField) {
    const uint8_t* rec = Row("RdUser", "4");
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(Value<int32_t>(rec), 4);
    // The USER member lies behind the 4 bytes of a; the row supplies just one field, and this one
    // stays zero.
    EXPECT_EQ(Value<int32_t>(rec + 4), 0);
}

}  // namespace
