// Tokenizer: words, operators, numbers, strings, comments, macros and the
// environment character, read through the parser's token stream.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/LHandParser.h"
#include "core/LSymbolTable.h"
#include "core/LTextFile.h"

namespace {

// One token as text: w:word s:string i:int f:float c:char o:two-char op p:placeholder eol.
std::string Describe(const LUVal& t) {
    char buf[64];
    switch (t.m_kind) {
        case LUVal::KIND_INT:
            return "i:" + std::to_string(t.m_value.i);
        case LUVal::KIND_FLOAT:
            std::snprintf(buf, sizeof(buf), "f:%g", double(t.m_value.f));
            return buf;
        case LUVal::KIND_STRING:
            return std::string("s:") + t.m_value.text;
        case LUVal::KIND_PLACEHOLDER:
            return "p:" + std::to_string(t.m_value.i);
        case LUVal::KIND_CHAR:
            if (t.m_value.i == 10) return "eol";
            if (t.m_value.i > 255)
                return std::string("o:") + char(t.m_value.i >> 8) + char(t.m_value.i & 0xff);
            return std::string("c:") + char(t.m_value.i);
        default:
            return "?";
    }
}

// Words and quoted strings are both string tokens; the scanner tells them
// apart only by where the text went, so the tests write both as s:.
std::string Scan(LHandParser& parser, const std::string& text) {
    static std::vector<std::string> keep;  // memory streams read the caller's block
    keep.push_back(text);
    EXPECT_TRUE(parser.PushMemoryStream(keep.back().c_str(), int(keep.back().size())));
    std::string out;
    while (parser.MoreTokens()) {
        LUVal t;
        parser.TakeToken(t);
        if (!out.empty()) out += ' ';
        out += Describe(t);
    }
    return out;
}

std::string Scan(const std::string& text) {
    LHandParser parser;
    return Scan(parser, text);
}

struct ScanCase {
    const char* input;
    const char* tokens;
};

TEST(LHandScanTest, TokenTable) {
    const ScanCase cases[] = {
        // words, slashes and operators
        {"a/b.txt", "s:a/b.txt"},
        {"/a", "c:/ s:a"},
        {"_x.y z", "s:_x.y s:z"},
        {"x==y", "s:x o:== s:y"},
        {"= =", "c:= c:="},
        {"=<", "c:= c:<"},
        {"a!=b <= >= || && << >>", "s:a o:!= s:b o:<= o:>= o:|| o:&& o:<< o:>>"},
        {"<\n", "c:< eol"},
        {"( , ) ;", "c:( c:, c:) c:;"},
        // integers in three bases and their odd cases
        {"0x1F", "i:31"},
        {"0xff", "i:255"},
        {"017", "i:15"},
        {"019", "i:17"},
        {"0X1F", "i:0 s:X1F"},
        {"0", "i:0"},
        {"0xg", "i:0 s:g"},
        {"4294967297", "i:1"},  // 32-bit wrap-around
        {"1e3", "i:1 s:e3"},
        // decimals and signs
        {"3.", "f:3"},
        {"0.5", "f:0.5"},
        {".5", "f:0.5"},
        {"2.25", "f:2.24998"},  // 16383/65536: fixed point, not decimal
        {". x", "i:0 s:x"},
        {"1.2.5", "f:1.2 f:0.5"},
        {"-5", "c:- i:5"},
        {"+1.5", "c:+ f:1.5"},
        // strings
        {"\"ab\"\"cd\"", "s:abcd"},
        {"\"ab\" \"cd\"", "s:ab s:cd"},
        {"\"\"x", "s: s:x"},
        {"\"a\\nb\\q\"", "s:a\nbq"},
        {"\"a\\\nb\"", "s:ab"},
        {"\"\"\"say \"hi\" now\"\"\" x", "s:say \"hi\" now s:x"},
        {"\"open", "s:open"},
        // comments and line ends
        {"a // c\nb", "s:a eol s:b"},
        {"a /* x \n y */ b", "s:a s:b"},
        {"a /* open", "s:a"},
        {"a\r\nb", "s:a eol s:b"},
        {"a \\\n b", "s:a s:b"},
        {"\\$ \\% \\\\ \\q", "c:$ c:% c:\\ c:\\ s:q"},
        // placeholders
        {"%d %f %s %c %v %q", "p:1 p:2 p:5 p:3 p:6 p:0"},
        // without a macro table the '$' is dropped
        {"a$b", "s:ab"},
        {"$x", "s:x"},
        {"\"$x\"", "s:x"},
    };
    for (const ScanCase& c : cases) EXPECT_EQ(Scan(c.input), c.tokens) << "input: " << c.input;
}

TEST(LHandScanTest, FractionIsFixedPoint) {
    LHandParser parser;
    const char text[] = "0.1 0.123456789 7.00001";
    ASSERT_TRUE(parser.PushMemoryStream(text, int(std::strlen(text))));
    LUVal t;
    parser.TakeToken(t);
    ASSERT_EQ(t.m_kind, LUVal::KIND_FLOAT);
    EXPECT_EQ(t.m_value.f, float(6553.0 / 65536.0));
    // 6553 + 1310 + 196 + 26 + 3 + 0 ... of 65536
    parser.TakeToken(t);
    EXPECT_EQ(t.m_value.f, float(8088.0 / 65536.0));
    parser.TakeToken(t);
    EXPECT_EQ(t.m_value.f, 7.0f);  // the fifth place adds nothing here
}

TEST(LHandScanTest, LongWordsAndStringsAreCut) {
    const std::string word(130, 'w');
    EXPECT_EQ(Scan(word), "s:" + std::string(127, 'w') + " s:www");

    const std::string body(9000, 'q');
    const std::string got = Scan("\"" + body + "\" tail");
    // The first 8188 characters make the string; the rest is ordinary input.
    ASSERT_GE(got.size(), 2u + 8188u);
    EXPECT_EQ(got.substr(0, 2 + 8188 + 1), "s:" + std::string(8188, 'q') + " ");
    // The quote that closed the long text now opens a string that runs to the end.
    EXPECT_EQ(got.substr(got.size() - 7), "s: tail");
}

TEST(LHandScanTest, StringRingKeepsRecentTexts) {
    // Many long strings wrap the ring; each token's text is intact while it is current.
    std::string text;
    for (int i = 0; i < 40; ++i) text += "\"" + std::string(1000, char('a' + i % 26)) + "\" ";
    LHandParser parser;
    std::vector<std::string> keep{text};
    ASSERT_TRUE(parser.PushMemoryStream(keep[0].c_str(), int(keep[0].size())));
    for (int i = 0; i < 40; ++i) {
        LUVal t;
        parser.TakeToken(t);
        ASSERT_EQ(t.m_kind, LUVal::KIND_STRING);
        EXPECT_EQ(std::string(t.m_value.text), std::string(1000, char('a' + i % 26)));
    }
}

class MacroTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_table.Add("FOO")->m_value.SetString(LUVal::DupText("abc"), true);
        m_table.Add("N")->m_value.SetInt(5);
        m_table.Add("Q")->m_value.SetString(LUVal::DupText("\"quoted\""), true);
        m_parser.SetMacroTable(&m_table);
    }
    LSymbolTableUVal m_table{31, 0};
    LHandParser m_parser;
};

TEST_F(MacroTest, ExpandsInPlace) {
    EXPECT_EQ(Scan(m_parser, "$N + 1"), "i:5 c:+ i:1");
    EXPECT_EQ(Scan(m_parser, "\"x$FOO y\""), "s:xabc y");
    EXPECT_EQ(Scan(m_parser, "pre$FOO"), "s:preabc");
    EXPECT_EQ(Scan(m_parser, "pre$FOO$N"), "s:preabc5");  // the word runs on past each macro
    EXPECT_EQ(Scan(m_parser, "pre$FOO.txt"), "s:pre");    // the name is FOO.txt, unknown
    EXPECT_EQ(Scan(m_parser, "\"a\"$FOO \"b\""), "s:aabc s:b");
    EXPECT_EQ(Scan(m_parser, "$Q"), "s:quoted");
    EXPECT_EQ(Scan(m_parser, "$foo"), "s:abc");  // the table is case-insensitive
}

TEST_F(MacroTest, UnknownMacroIsDropped) { EXPECT_EQ(Scan(m_parser, "$MISSING x"), "s:x"); }

TEST_F(MacroTest, SelfReferenceStopsAtTheNestingLimit) {
    // A text that names itself again: without a limit this never ends.
    m_table.Add("LOOP")->m_value.SetString(LUVal::DupText("$LOOP"), true);
    m_table.Add("PING")->m_value.SetString(LUVal::DupText("x $PONG"), true);
    m_table.Add("PONG")->m_value.SetString(LUVal::DupText("$PING"), true);
    EXPECT_EQ(Scan(m_parser, "$LOOP end"), "s:end");
    const std::string got = Scan(m_parser, "$PING end");
    EXPECT_EQ(got.substr(got.size() - 5), "s:end");
    EXPECT_EQ(m_parser.GetStreamDepth(), 0);
}

TEST(LHandScanTest, EnvironmentNames) {
    ASSERT_EQ(setenv("PALISADE_HANDSCAN_TEST", "7 word", 1), 0);
    EXPECT_EQ(Scan("@PALISADE_HANDSCAN_TEST end"), "i:7 s:word s:end");
    EXPECT_EQ(Scan("@PALISADE_HANDSCAN_UNSET_X end"), "s:end");
    // Only letters, digits and '_' make a name; anything else is refused.
    ASSERT_EQ(setenv("PALISADE_HANDSCAN_TEST.x", "bad", 1), 0);
    EXPECT_EQ(Scan("@PALISADE_HANDSCAN_TEST.x end"), "s:end");
    EXPECT_EQ(Scan("@../etc end"), "s:end");
    unsetenv("PALISADE_HANDSCAN_TEST");
    unsetenv("PALISADE_HANDSCAN_TEST.x");
}

TEST(LHandScanTest, OperatorListLimit) {
    LHandScan scan;
    std::string ops;
    for (int i = 0; i < 31; ++i) ops += "#a";
    EXPECT_TRUE(scan.AddOperators(ops.c_str()));
    EXPECT_FALSE(scan.AddOperators("+="));
}

TEST(LHandScanTest, AddedOperatorsAndTheLineAfterAnEndOfLine) {
    LHandScan scan;
    ASSERT_TRUE(scan.AddOperators("+=\n#"));
    const char text[] = "a += b + c\n#x\nnext\n";
    ASSERT_TRUE(scan.PushMemoryStream(text, int(sizeof(text) - 1)));
    std::string tokens;
    LUVal t;
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(scan.GetToken(t));
        tokens += Describe(t) + " ";
    }
    // A registered operator that begins with a newline still pairs.
    EXPECT_EQ(tokens, "s:a o:+= s:b c:+ s:c o:\n# s:x ");
    ASSERT_TRUE(scan.GetToken(t));
    EXPECT_EQ(Describe(t), "eol");
    // With such an operator the newline has to look at the next line.
    EXPECT_EQ(scan.GetCurrentStream()->GetLineCount(), 3);

    LHandScan plain;
    const char lines[] = "one\ntwo\n";
    ASSERT_TRUE(plain.PushMemoryStream(lines, int(sizeof(lines) - 1)));
    ASSERT_TRUE(plain.GetToken(t));
    ASSERT_TRUE(plain.GetToken(t));
    EXPECT_EQ(Describe(t), "eol");
    // The end of line did not read on into the next line.
    EXPECT_EQ(plain.GetCurrentStream()->GetLineCount(), 1);
    EXPECT_STREQ(plain.GetCurrentStream()->GetLine(), "one\n");
}

TEST(LHandScanTest, StreamsResumeInOrder) {
    LHandParser parser;
    const char outer[] = "a b";
    const char inner[] = "x y";
    ASSERT_TRUE(parser.PushMemoryStream(outer, 3));
    LUVal t;
    parser.TakeToken(t);
    EXPECT_EQ(Describe(t), "s:a");
    // Only the token after "a" was read so far, so the nested stream comes next.
    ASSERT_TRUE(parser.PushMemoryStream(inner, 3));
    std::string rest;
    while (parser.MoreTokens()) {
        parser.TakeToken(t);
        rest += Describe(t) + " ";
    }
    EXPECT_EQ(rest, "s:x s:y s:b ");
    EXPECT_FALSE(parser.PopStream());
}

}  // namespace
