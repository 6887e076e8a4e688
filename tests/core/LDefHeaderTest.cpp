// CONST, ENUM and FLAGS statements of definition headers, and what the
// header loop reports and skips.
#include "LDataTestFixture.h"

namespace {

class LDefHeaderTest : public DataParseTest {
protected:
    const LUVal* Def(const char* name) {
        auto* symbol = m_defs.Find(name);
        return symbol ? &symbol->m_value : nullptr;
    }
};

TEST_F(LDefHeaderTest, Constants) {
    ASSERT_TRUE(Header(
        "CONST int kA = 2.75;\nCONST float kB = 3;\nconst int kLower = 5;\nCONST int kC = (1 << 4) + 1;\n"));
    ASSERT_NE(Def("kA"), nullptr);
    EXPECT_EQ(Def("kA")->m_kind, LUVal::KIND_INT);
    EXPECT_EQ(Def("kA")->m_value.i, 3);
    EXPECT_EQ(Def("kB")->m_kind, LUVal::KIND_FLOAT);
    EXPECT_EQ(Def("kB")->m_value.f, 3.0f);
    EXPECT_EQ(Def("kC")->m_value.i, 17);
    EXPECT_EQ(Def("kLower"), nullptr);  // lower-case const is plain code
}

TEST_F(LDefHeaderTest, UnknownStatementsReportAndGoOn) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"CONSTRUCTOR x;\nCONST int kAfter1 = 1;\n", "Unknown CONST statement in header file"},
        {"FLAGSHIP x;\nCONST int kAfter2 = 1;\n", "Unknown FLAGS statement in header file"},
        {"ENUMERATE;\nCONST int kAfter3 = 1;\n", "Unknown ENUM statement in header file"},
    };
    int n = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(Header(c.text));
        EXPECT_TRUE(LastHas(c.message)) << Last();
        EXPECT_NE(Def(("kAfter" + std::to_string(n++)).c_str()), nullptr);
    }
    // A malformed DATACLASS statement ends the header.
    EXPECT_FALSE(Header("DATACLASS oops\nCONST int kNever = 1;\n"));
    EXPECT_TRUE(LastHas("Unknown DATACLASS statement in header file"));
    EXPECT_EQ(Def("kNever"), nullptr);
    EXPECT_FALSE(LHandParserDb::ReadHeaderFile(*m_parser, (m_dir / "missing.h").c_str()));
    EXPECT_TRUE(LastHas("Can't open C header file"));
}

TEST_F(LDefHeaderTest, EnumValuesPrefixesAndCase) {
    ASSERT_TRUE(Header(
        "ENUM eHdrSize {\n Small,\n Large = 4,\n Huge,\n Alias = Large,\n Alias2 = kHdrSize_Huge,\n};\n"));
    const LEnumTable* table = FindEnumTable("eHdrSize");
    ASSERT_NE(table, nullptr);
    EXPECT_STREQ(table->GetPrefix().c_str(), "kHdrSize_");
    int32_t v = 0;
    EXPECT_TRUE(table->Lookup("Small", v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(table->Lookup("Huge", v));
    EXPECT_EQ(v, 5);
    EXPECT_TRUE(table->Lookup("Alias", v));
    EXPECT_EQ(v, 4);
    EXPECT_FALSE(table->Lookup("small", v));  // case-sensitive
    EXPECT_EQ(v, -1);
    EXPECT_EQ(Def("Large")->m_value.i, 4);  // values also go to the definition table
    // Alias2 referenced the prefixed name of an entry that does not exist.
    EXPECT_TRUE(LastHas("Invalid value assigned inside ENUM - exiting!"));

    // Prefix lookup: entries written with their prefix are found by the short name.
    ASSERT_TRUE(Header("ENUM eHdrMode { kHdrMode_Off, kHdrMode_On };\n"));
    EXPECT_TRUE(FindEnumTable("eHdrMode")->Lookup("On", v));
    EXPECT_EQ(v, 1);
    // Reading the same table again reports it and keeps the first.
    const LEnumTable* first = FindEnumTable("eHdrMode");
    EXPECT_TRUE(Header("ENUM eHdrMode { kHdrMode_Other };\n"));
    EXPECT_TRUE(LastHas("Already read ENUM table: eHdrMode"));
    EXPECT_EQ(FindEnumTable("eHdrMode"), first);
    EXPECT_FALSE(first->Lookup("Other", v));
    // Junk inside the body.
    EXPECT_TRUE(Header("ENUM eHdrJunk { A, + };\n"));
    EXPECT_TRUE(LastHas("Invalid tokens found inside ENUM - exiting!"));
}

TEST_F(LDefHeaderTest, FlagsTables) {
    ASSERT_TRUE(Header(
        "FLAGS(HdrFlags)\nconst uint32 HdrFlags_Busy = 1;\nconst uint32 Done = ( 1 << 1 );\nENDFLAGS\n"));
    const LFlagsTable* table = FindFlagsTable("HdrFlags");
    ASSERT_NE(table, nullptr);
    uint32_t v = 0;
    EXPECT_TRUE(table->Lookup("Busy", v));
    EXPECT_EQ(v, 1u);
    EXPECT_TRUE(table->Lookup("Done", v));
    EXPECT_EQ(v, 2u);
    EXPECT_FALSE(table->Lookup("done", v));
    EXPECT_TRUE(Header("FLAGS(HdrFlags)\nconst uint32 Extra = 4;\nENDFLAGS\n"));
    EXPECT_TRUE(LastHas("Already read FLAGS table: HdrFlags"));
    EXPECT_FALSE(FindFlagsTable("HdrFlags")->Lookup("Extra", v));
    EXPECT_TRUE(Header("FLAGS(HdrBad)\nint x;\nENDFLAGS\n"));
    EXPECT_TRUE(LastHas("Invalid tokens found inside FLAGS - exiting!"));
}

// Long names joined with a prefix are looked up without a fixed buffer.
TEST_F(LDefHeaderTest, LongPrefixedNames) {
    const std::string longName(120, 'x');
    LEnumTable* table = CreateEnumTable(("e" + longName).c_str());
    table->Add(("k" + longName + "_" + longName).c_str(), 9);
    int32_t v = 0;
    EXPECT_TRUE(table->Lookup(longName.c_str(), v));
    EXPECT_EQ(v, 9);
    LFlagsTable* flags = CreateFlagsTable(longName.c_str());
    flags->Add((longName + "_" + longName).c_str(), 8);
    uint32_t f = 0;
    EXPECT_TRUE(flags->Lookup(longName.c_str(), f));
    EXPECT_EQ(f, 8u);
}

}  // namespace
