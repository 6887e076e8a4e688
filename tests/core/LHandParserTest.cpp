// Token stream, marks, parse-error reports, patterns and the pattern cache,
// expressions and the standard constructs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/LFileSystem.h"
#include "core/LHandParser.h"
#include "core/LPatternCache.h"
#include "core/LSymbolTable.h"
#include "core/LTextFile.h"
#include "support/TempDataTree.h"

namespace fs = std::filesystem;

namespace {

// A parser over one memory text, with a definition table.
class ParserTest : public ::testing::Test {
protected:
    // The text is copied into m_text because a memory stream reads the caller's block instead of
    // keeping its own copy. Each call builds a new parser, so marks, condition depth and error
    // counts start again from zero, while m_defs keeps its symbols from one Open to the next
    // within a test.
    void Open(const std::string& text) {
        m_text = text;
        m_parser = std::make_unique<LHandParser>();
        m_parser->SetDefinitionTable(&m_defs);
        ASSERT_TRUE(m_parser->PushMemoryStream(m_text.c_str(), int(m_text.size())));
    }
    // The client statement loop: the standard constructs first, then
    // anything else counts as an unknown line and is skipped.
    int RunStd(uint32_t mask = LHandParser::STD_ALL) {
        // A return of 0 means ParseTryStd consumed every line itself. SkipLine must follow a
        // refusal, because a refused construct leaves its tokens in place and the loop would
        // otherwise meet the same token forever.
        int unknown = 0;
        while (m_parser->MoreTokens()) {
            if (m_parser->ParseTryStd(mask)) continue;
            ++unknown;
            m_parser->SkipLine();
        }
        return unknown;
    }
    // Gives a pointer to the value held in m_defs, or nullptr when the name was never defined,
    // which is how the tests prove that a line was skipped.
    const LUVal* Def(const char* name) {
        auto* symbol = m_defs.Find(name);
        return symbol ? &symbol->m_value : nullptr;
    }
    std::string Report() { return m_parser->GetMostSignificantReport().c_str(); }

    // The text and the table are declared before m_parser and so are destroyed after it; the
    // parser holds pointers to both.
    std::string m_text;
    LSymbolTableUVal m_defs{101, 0};
    std::unique_ptr<LHandParser> m_parser;
};

// ---------------------------------------------------------------- token stream

TEST_F(ParserTest, RewindWalksBackThroughMarks) {
    Open("w0 w1 w2 w3 w4 w5 w6 w7 w8 w9");
    // Each accepted word leaves one mark. Nine words would make nine marks, but the list holds
    // eight, so the mark of w0 is lost and those of w1 to w8 remain.
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(m_parser->ExpectWord(nullptr, nullptr));
    EXPECT_EQ(m_parser->GetMarkCount(), 8);  // the oldest was dropped
    ASSERT_TRUE(m_parser->Rewind());
    LStr word;
    ASSERT_TRUE(m_parser->ExpectWord(&word, nullptr));
    EXPECT_STREQ(word.c_str(), "w8");
    ASSERT_TRUE(m_parser->Rewind());
    // Reading w8 again put its mark back, so there are eight to undo: one Rewind above and seven
    // here. That ends before w1, and the next call fails because no mark is left for w0.
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(m_parser->Rewind());
    EXPECT_FALSE(m_parser->Rewind());
    ASSERT_TRUE(m_parser->ExpectWord(&word, nullptr));
    EXPECT_STREQ(word.c_str(), "w1");
}

TEST_F(ParserTest, RewindRefusesOverwrittenTokens) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "t" + std::to_string(i) + " ";
    Open(text);
    ASSERT_TRUE(m_parser->ExpectWord(nullptr, "t0"));
    LUVal t;
    // TakeToken leaves no mark, so the single mark still belongs to t0. After 70 more tokens that
    // one has been overwritten in the token buffer. Rewind then has to refuse, keep the mark and
    // leave the read position alone, which is why the next token is t71.
    for (int i = 0; i < 70; ++i) m_parser->TakeToken(t);
    EXPECT_FALSE(m_parser->Rewind());
    EXPECT_EQ(m_parser->GetMarkCount(), 1);
    m_parser->TakeToken(t);
    EXPECT_STREQ(t.m_value.text, "t71");
}

TEST_F(ParserTest, AcceptOperations) {
    Open("Key = ( 5 ) \n rest of line \n last");
    // A failed Expect call consumes nothing, so the same word can be tried again with another
    // text. The match ignores case: "KEY" accepts "Key".
    EXPECT_FALSE(m_parser->ExpectWord(nullptr, "other"));
    EXPECT_TRUE(m_parser->ExpectWord(nullptr, "KEY"));
    EXPECT_FALSE(m_parser->ExpectChar('('));
    int code = 0;
    // With 0 as the wanted code, the '=' is accepted and its code is handed back through the first
    // argument.
    EXPECT_TRUE(m_parser->ExpectCharValue(code, 0));
    EXPECT_EQ(code, '=');
    EXPECT_TRUE(m_parser->ExpectChar('('));
    // PeekToken counts from the next unread token: after '(' the 5 is at 0 and ')' at 1. Peeking
    // consumes nothing, so the first SkipLine below still drops "5 )" with its end of line, and
    // the second drops "rest of line".
    ASSERT_NE(m_parser->PeekToken(1), nullptr);
    EXPECT_EQ(m_parser->PeekToken(1)->m_value.i, ')');
    EXPECT_TRUE(m_parser->SkipLine());
    EXPECT_TRUE(m_parser->SkipLine());
    EXPECT_TRUE(m_parser->ExpectWord(nullptr, "last"));
    EXPECT_FALSE(m_parser->SkipLine());
    EXPECT_FALSE(m_parser->MoreTokens());
    LUVal t;
    t.SetInt(3);
    // At the end of input TakeToken overwrites its argument with KIND_NONE; the 3 stored before
    // the call shows that the old value does not survive.
    m_parser->TakeToken(t);
    EXPECT_EQ(t.m_kind, LUVal::KIND_NONE);
    EXPECT_EQ(m_parser->PeekToken(0), nullptr);
}

// ---------------------------------------------------------------- parse errors

TEST_F(ParserTest, ErrorReportText) {
    LHandParser parser;
    {
        // The returned object keeps the context on the stack for as long as it lives, so it must
        // be bound to a variable. The report is read after this scope has ended and still shows
        // the context, because its text is put together inside ParseError.
        auto context = parser.PushContext("Reading thing: %s\n", "one");
        parser.ParseError(LHandParser::SEV_MINOR, "Bad value %d\n", 7);
    }
    EXPECT_EQ(std::string(parser.GetMostSignificantReport().c_str()),
              "PARSE ERROR: Bad value 7\nSEVERITY: MINOR\n\nLOCATION: no open file\nCONTEXT:\nReading thing: "
              "one\n");
    // The running count and severity are reset after each report.
    EXPECT_EQ(parser.GetErrorCount(), 0);
    EXPECT_EQ(parser.GetHighestSeverity(), 0);
    EXPECT_EQ(parser.GetTotalErrorCount(), 1);

    Open("first line\nsecond line\n");
    LUVal t;
    for (int i = 0; i < 4; ++i) m_parser->TakeToken(t);
    m_parser->ParseError(LHandParser::SEV_SERIOUS, "%s", "Oops");
    const std::string report = Report();
    EXPECT_NE(
        report.find(
            "PARSE ERROR: Oops\nSEVERITY: SERIOUS\n\nLOCATION:\nFile: (BUFFER), at or before line: 2\n"),
        std::string::npos)
        << report;
    EXPECT_NE(report.find("CONTEXT:\n"), std::string::npos);
}

TEST_F(ParserTest, ErrorReportQuotesTheCurrentLine) {
    // This line has 604 characters, enough to overflow the line buffer, and it starts with a word
    // so that one token can be taken from it.
    const std::string longLine = "bad " + std::string(600, 'x');
    struct Case {
        std::string text;
        int taken;  // tokens taken before the error
        int line;
        std::string shown;
    };
    const Case cases[] = {
        {"alpha 1\nbeta 2\ngamma 3\n", 4, 2, "beta 2"},
        {"alpha 1\r\nbeta 2\r\ngamma 3\r\n", 4, 2, "beta 2"},
        // The end-of-line token is still on its own line.
        {"alpha 1\nbeta 2\ngamma 3\n", 6, 2, "beta 2"},
        {"alpha 1\nbeta 2\ngamma 3\n", 7, 3, "gamma 3"},
        // A line longer than the line buffer shows its first 511 characters.
        {"first\n" + longLine + "\nlast\n", 3, 2, longLine.substr(0, LTextFile::kLineSize - 1)},
    };
    for (const Case& c : cases) {
        Open(c.text);
        LUVal t;
        for (int i = 0; i < c.taken; ++i) m_parser->TakeToken(t);
        m_parser->ParseError(LHandParser::SEV_SERIOUS, "Bad value\n");
        // The whole report is compared, not just a part of it, so extra text would fail too. It
        // ends right after "CONTEXT:" because no context is pushed here.
        EXPECT_EQ(
            Report(),
            "PARSE ERROR: Bad value\nSEVERITY: SERIOUS\n\nLOCATION:\nFile: (BUFFER), at or before line: " +
                std::to_string(c.line) + "\n-> " + c.shown + "\nCONTEXT:\n")
            << c.text;
    }
}

TEST_F(ParserTest, ContextsPopOnScopeExit) {
    Open("");
    {
        auto outer = m_parser->PushContext("outer\n");
        {
            // Contexts are listed from the outermost to the innermost. The inner one is formatted
            // with its own arguments and disappears at the closing brace, so the report for "y"
            // may name only the outer one.
            auto inner = m_parser->PushContext("inner %d\n", 2);
            m_parser->ParseError(LHandParser::SEV_MINOR, "x");
            EXPECT_NE(Report().find("CONTEXT:\nouter\ninner 2\n"), std::string::npos);
        }
        m_parser->ParseError(LHandParser::SEV_MINOR, "y");
        EXPECT_EQ(Report().find("inner"), std::string::npos);
    }
    m_parser->ParseError(LHandParser::SEV_MINOR, "z");
    EXPECT_EQ(Report().find("outer"), std::string::npos);
    // An over-long message is cut, not overrun.
    const std::string huge(20000, 'm');
    m_parser->ParseError(LHandParser::SEV_MINOR, "%s", huge.c_str());
    EXPECT_LT(Report().size(), 4096u);
}

// ---------------------------------------------------------------- patterns

TEST_F(ParserTest, PatternMatchesWholeOrNothing) {
    Open("( Name ) ( Name , x )");
    LUVal values[8];
    // Literal elements fill a cell too: '(' goes to values[0], the name to values[1] and ')' to
    // values[2]. The second try fails only at its third element, where ',' stands in place of ')',
    // and still has to give back the two tokens already matched.
    ASSERT_TRUE(m_parser->Try("( %s )", values, 8));
    EXPECT_STREQ(values[1].m_value.text, "Name");
    EXPECT_FALSE(m_parser->Try("( %s )", values, 8));
    EXPECT_TRUE(m_parser->ExpectChar('('));  // nothing was consumed by the failed try
}

TEST_F(ParserTest, PatternPlaceholdersAndGroups) {
    struct Case {
        const char* input;
        const char* pattern;
        bool matches;
        uint8_t kind;  // kind of the first value
        double value;
        const char* next;  // text of the token after the match
    };
    // A group takes the first alternative that fits: 1.5 is refused by %d and taken by %f, while 3
    // already fits %d and stays an integer. In the first row the expression stops before '*',
    // since 1.5 cannot be an operand of an integer. Literal words match in any case, quoted or
    // not.
    const Case cases[] = {
        {"2 * 1.5", "%d", true, LUVal::KIND_INT, 2, "*"},
        {"1.5 x", "[%d %f]", true, LUVal::KIND_FLOAT, 1.5, "x"},
        {"3 x", "[%d %f]", true, LUVal::KIND_INT, 3, "x"},
        {"(1 + 2) x", "%f", true, LUVal::KIND_FLOAT, 3, "x"},
        {"word x", "[%d %f]", false, 0, 0, nullptr},
        {"IFDEF x", "[ifndef IFDEF]", true, LUVal::KIND_STRING, 0, "x"},
        {"\"Include\" x", "INCLUDE", true, LUVal::KIND_STRING, 0, "x"},
        {"; x", "%c", true, LUVal::KIND_CHAR, ';', "x"},
        {"%d x", "%v", true, LUVal::KIND_PLACEHOLDER, 1, "x"},
        {"\n x", "%q", true, LUVal::KIND_CHAR, 10, "x"},
    };
    for (const Case& c : cases) {
        Open(c.input);
        LUVal values[4];
        ASSERT_EQ(m_parser->Try(c.pattern, values, 4), c.matches) << c.input << " / " << c.pattern;
        if (!c.matches) continue;
        EXPECT_EQ(values[0].m_kind, c.kind) << c.input;
        // String rows are checked by kind and following token only; their value column is unused.
        if (c.kind == LUVal::KIND_INT || c.kind == LUVal::KIND_CHAR || c.kind == LUVal::KIND_PLACEHOLDER) {
            EXPECT_EQ(values[0].m_value.i, int(c.value)) << c.input;
        }
        if (c.kind == LUVal::KIND_FLOAT) {
            EXPECT_EQ(values[0].m_value.f, float(c.value)) << c.input;
        }
        const LUVal* next = m_parser->PeekToken(0);
        ASSERT_NE(next, nullptr);
        char text[64];
        EXPECT_STREQ(next->ToText(text, sizeof(text)), c.next) << c.input;
    }
}

TEST_F(ParserTest, RewindAfterTryReturnsToTheFirstToken) {
    Open("a = 4 ;");
    LUVal values[4];
    ASSERT_TRUE(m_parser->Try("%s = %d ;", values, 4));
    EXPECT_EQ(values[2].m_value.i, 4);
    EXPECT_FALSE(m_parser->MoreTokens());
    // A successful Try leaves one mark for the whole match, so a single Rewind gives back all four
    // tokens and not just the ';'.
    ASSERT_TRUE(m_parser->Rewind());
    EXPECT_TRUE(m_parser->ExpectWord(nullptr, "a"));
}

TEST_F(ParserTest, PatternCacheCompilesOnce) {
    Open("zq1 zq1 zq1");
    // The cache and its counter belong to the process and not to one parser, so the test measures
    // the growth from this point. The pattern text has to be one that no other test compiles, or
    // the first Try would find it already cached.
    const int before = LPatternCache::GetCompileCount();
    LUVal values[2];
    EXPECT_TRUE(m_parser->Try("ZQ1", values, 2));
    EXPECT_EQ(LPatternCache::GetCompileCount(), before + 1);
    EXPECT_TRUE(m_parser->Try("zq1", values, 2));  // the same text in another case
    EXPECT_TRUE(m_parser->Try("ZQ1", values, 2));
    EXPECT_EQ(LPatternCache::GetCompileCount(), before + 1);
    ASSERT_NE(CacheFind("zQ1"), nullptr);
    EXPECT_EQ(CacheFind("zQ1"), CacheFind("ZQ1"));
    // CacheFind only looks up. A pattern that was never tried gives nullptr and is not compiled by
    // the call.
    EXPECT_EQ(CacheFind("not compiled yet 7"), nullptr);
}

TEST(LPatternCacheTest, CompileAndHash) {
    LUVal tokens[16];
    // The count includes the brackets and the terminator: IF, %s, [, ==, !=, ], %s, the newline
    // and the closing KIND_NONE cell make 9. A two-character operator is packed into one value
    // with the first character in the high byte, so "==" is 61 * 256 + 61 = 15677.
    EXPECT_EQ(CompilePattern("IF %s [== !=] %s \n", tokens, 16), 9);
    EXPECT_EQ(tokens[7].m_value.i, 10);
    EXPECT_EQ(tokens[8].m_kind, LUVal::KIND_NONE);
    EXPECT_EQ(tokens[3].m_value.i, ('=' << 8) | '=');
    // Too long for the array: cut, still terminated.
    EXPECT_EQ(CompilePattern("a b c d e f g h i j", tokens, 4), 4);
    EXPECT_EQ(tokens[3].m_kind, LUVal::KIND_NONE);
    EXPECT_EQ(LPatternCache::Bucket("abc"), LPatternCache::Bucket("ABC"));
    // ELF hash of "A": 65 mod 101.
    EXPECT_EQ(LPatternCache::Bucket("a"), 65u % 101u);
}

TEST_F(ParserTest, UnclosedGroupIsAnError) {
    Open("1 2");
    LUVal values[4];
    // A bad pattern is reported as a parse error besides failing the match. Neither this call nor
    // the one below consumes input, as the last check shows.
    EXPECT_FALSE(m_parser->Try("[ %d", values, 4));
    EXPECT_NE(Report().find("ParseTryPrecompiled: [ without matching ]"), std::string::npos);
    // More elements than the caller has cells for: refused, nothing written past them.
    EXPECT_FALSE(m_parser->Try("%d %d", values, 1));
    EXPECT_TRUE(m_parser->MoreTokens());
}

TEST_F(ParserTest, TryMatchStoresIntoOutputs) {
    Open("SET speed 3 2.5 \"fast ship\" ;");
    int number = 0;
    float fraction = 0;
    LStr name, text;
    // Outputs are paired with the placeholders from left to right; literals such as "set" and ';'
    // take none. A nullptr output, used further down, drops the value but keeps its place, so %d
    // still reaches number. When the match fails the outputs keep their old values.
    ASSERT_TRUE(m_parser->TryMatch("set %s %d %f %s ;", &name, &number, &fraction, &text));
    EXPECT_STREQ(name.c_str(), "speed");
    EXPECT_EQ(number, 3);
    EXPECT_EQ(fraction, 2.5f);
    EXPECT_STREQ(text.c_str(), "fast ship");
    Open("a 9");
    ASSERT_TRUE(m_parser->TryMatch("%s %d", nullptr, &number));
    EXPECT_EQ(number, 9);
    Open("x");
    EXPECT_FALSE(m_parser->TryMatch("%d", &number));
    EXPECT_EQ(number, 9);
}

TEST_F(ParserTest, TryMatchCountsAGroupAsOneElement) {
    Open("add hull = 40 ;\nSET name = 7 ;\nremove x = 1 ;");
    int number = 0;
    LStr name;
    // The pattern compiles to nine tokens but matches six elements, so the two are numbered
    // differently: %s is token 4 of the pattern, while its value "hull" is in cell 1, after the
    // word the group matched. A group takes no output. The final newline in the pattern consumes
    // the line end, so the next call starts at "SET".
    ASSERT_TRUE(m_parser->TryMatch("[SET ADD] %s = %d ; \n", &name, &number));
    EXPECT_STREQ(name.c_str(), "hull");
    EXPECT_EQ(number, 40);
    ASSERT_TRUE(m_parser->TryMatch("[SET ADD] %s = %d ; \n", &name, &number));
    EXPECT_STREQ(name.c_str(), "name");
    EXPECT_EQ(number, 7);
    // A group after a placeholder, and a placeholder after two groups.
    Open("speed == 3 fast slow 2.5");
    float fraction = 0;
    ASSERT_TRUE(m_parser->TryMatch("%s [= ==] %d [fast quick] [slow calm] %f", &name, &number, &fraction));
    EXPECT_STREQ(name.c_str(), "speed");
    EXPECT_EQ(number, 3);
    EXPECT_EQ(fraction, 2.5f);
    Open("remove x = 1 ;");
    EXPECT_FALSE(m_parser->TryMatch("[SET ADD] %s = %d ;", &name, &number));
    EXPECT_STREQ(name.c_str(), "speed");
}

TEST_F(ParserTest, MatchIntAndFloat) {
    Open("(2 + 3) * 2 , 1.5 word");
    int i = 0;
    float f = 0;
    // Operators apply from left to right, so this is (2 + 3) * 2 = 10, and reading stops before
    // the comma. The later failures consume nothing: 1.5 is refused as an integer and then read by
    // MatchFloat.
    ASSERT_TRUE(m_parser->MatchInt(i));
    EXPECT_EQ(i, 10);
    EXPECT_FALSE(m_parser->MatchInt(i));  // "," is no expression
    EXPECT_TRUE(m_parser->ExpectChar(','));
    EXPECT_FALSE(m_parser->MatchInt(i));  // a float while an integer is wanted
    ASSERT_TRUE(m_parser->MatchFloat(f));
    EXPECT_EQ(f, 1.5f);
    EXPECT_FALSE(m_parser->MatchFloat(f));
}

// ---------------------------------------------------------------- expressions

TEST_F(ParserTest, ExpressionTable) {
    struct Case {
        const char* input;
        bool wantFloat;
        bool ok;
        bool reportsError;
        uint8_t kind;
        double value;
        int used;  // tokens the expression consumed
    };
    // There is no operator precedence: "2 + 3 * 4" is (2 + 3) * 4 = 20, and "6 & 3 | 8 ^ 1" runs
    // 2, 10, 11. A minus after a complete value at the top level ends the expression, so "10 - 3"
    // gives 10 and uses one token, while inside parentheses it subtracts. Integer division by zero
    // gives 2147483647, float division by zero 1000000000. Shift counts wrap at 32, so 33 shifts
    // by 1.
    const Case cases[] = {
        {"2 + 3 * 4", false, true, false, LUVal::KIND_INT, 20, 5},
        {"2 + (3 * 4)", false, true, false, LUVal::KIND_INT, 14, 7},
        {"10 - 3", false, true, false, LUVal::KIND_INT, 10, 1},
        {"(10 - 3)", false, true, false, LUVal::KIND_INT, 7, 5},
        {"-5", false, true, false, LUVal::KIND_INT, -5, 2},
        {"3 * -2", false, false, true, 0, 0, 0},
        {"3 * (-2)", false, true, false, LUVal::KIND_INT, -6, 6},
        {"7 / 2", false, true, false, LUVal::KIND_INT, 3, 3},
        {"-7 / 2", false, true, false, LUVal::KIND_INT, -3, 4},
        {"7 / 0", false, true, false, LUVal::KIND_INT, 2147483647, 3},
        {"(-2147483648 / (-1))", false, true, false, LUVal::KIND_INT, -2147483648.0, 9},
        {"7 / 2.0", true, true, false, LUVal::KIND_FLOAT, 3.5, 3},
        {"7.0 / 0", true, true, false, LUVal::KIND_FLOAT, 1000000000.0, 3},
        {"1 << 33", false, true, false, LUVal::KIND_INT, 2, 3},
        {"(0 - 8) >> 1", false, true, false, LUVal::KIND_INT, -4, 7},
        {"1.5 + 1", false, false, false, 0, 0, 0},
        {"1 == 1.0", true, true, false, LUVal::KIND_FLOAT, 1, 3},
        {"(5", false, false, true, 0, 0, 0},
        {"5)", false, true, false, LUVal::KIND_INT, 5, 1},
        {"((((5))))", false, true, false, LUVal::KIND_INT, 5, 9},
        {"6 & 3 | 8 ^ 1", false, true, false, LUVal::KIND_INT, 11, 7},
        {"~0", false, true, false, LUVal::KIND_INT, -1, 2},
        {"!3", false, true, false, LUVal::KIND_INT, 0, 2},
        {"!0.0", true, true, false, LUVal::KIND_FLOAT, 1, 2},
        {"2 && 0", false, true, false, LUVal::KIND_INT, 0, 3},
        {"2 || 0", false, true, false, LUVal::KIND_INT, 1, 3},
        {"3 < 4", false, true, false, LUVal::KIND_INT, 1, 3},
        {"3 >= 4", false, true, false, LUVal::KIND_INT, 0, 3},
        {"2 != 2", false, true, false, LUVal::KIND_INT, 0, 3},
        {"1.5 & 1", true, true, false, LUVal::KIND_FLOAT, 0, 3},
        {"2.5 < 3", true, true, false, LUVal::KIND_FLOAT, 1, 3},
        {"2147483647 + 1", false, true, false, LUVal::KIND_INT, -2147483648.0, 3},
        {"- x", false, false, false, 0, 0, 0},  // a lone operator is no value
        {"( x", false, false, false, 0, 0, 0},
        {"x", false, false, false, 0, 0, 0},
        {"5 ~ 3", false, false, false, 0, 0, 0},
    };
    LUVal wantInt, wantFloat;
    wantInt.SetPlaceholder(LUVal::KIND_INT);
    wantFloat.SetPlaceholder(LUVal::KIND_FLOAT);
    for (const Case& c : cases) {
        Open(c.input);
        const int errorsBefore = m_parser->GetTotalErrorCount();
        int offset = 0;
        LUVal out;
        // The value 12345 is a sentinel. On failure both out and offset must be as they were
        // before the call, so that a caller can try something else on the same tokens.
        out.SetInt(12345);
        const bool ok = m_parser->ParseMatchExpr(offset, c.wantFloat ? wantFloat : wantInt, out);
        ASSERT_EQ(ok, c.ok) << c.input;
        EXPECT_EQ(m_parser->GetTotalErrorCount() > errorsBefore, c.reportsError) << c.input;
        if (!ok) {
            EXPECT_EQ(offset, 0) << c.input;
            EXPECT_EQ(out.m_value.i, 12345) << c.input;
            continue;
        }
        EXPECT_EQ(offset, c.used) << c.input;
        ASSERT_EQ(out.m_kind, c.kind) << c.input;
        if (c.kind == LUVal::KIND_INT) {
            // The table keeps every result as a double, which holds all 32-bit integers exactly,
            // so the conversion back loses nothing.
            EXPECT_EQ(out.m_value.i, int32_t(int64_t(c.value))) << c.input;
        } else {
            EXPECT_EQ(out.m_value.f, float(c.value)) << c.input;
        }
        // The expression reads tokens without consuming them.
        EXPECT_EQ(m_parser->GetMarkCount(), 0);
    }
    // Anything but "%d" or "%f" is refused at once.
    Open("5");
    LUVal wantString, out;
    wantString.SetPlaceholder(LUVal::KIND_STRING);
    int offset = 0;
    EXPECT_FALSE(m_parser->ParseMatchExpr(offset, wantString, out));
}

TEST_F(ParserTest, ExpressionMessages) {
    struct Case {
        const char* input;
        const char* message;
    };
    // Input that is plainly no value, such as "x", fails silently. These rows get as far as
    // building an expression and then cannot reduce it to one value, so they fail with a message
    // as well.
    const Case cases[] = {
        {"3 * -2", "ParseMatchExpr: stack not empty at end of expr"},
        {"(5", "ParseMatchExpr: stack not empty at end of expr"},
        {"( + )", "ParseReduceExpr: unexpected token in expr"},
    };
    LUVal want;
    want.SetPlaceholder(LUVal::KIND_INT);
    for (const Case& c : cases) {
        Open(c.input);
        int offset = 0;
        LUVal out;
        EXPECT_FALSE(m_parser->ParseMatchExpr(offset, want, out)) << c.input;
        EXPECT_NE(Report().find(c.message), std::string::npos) << c.input << "\n" << Report();
    }
}

TEST_F(ParserTest, DeepExpressionIsRefused) {
    // More pending cells than the 16-cell stack: refused with an error, not overrun.
    Open(std::string(20, '(') + "1" + std::string(20, ')'));
    LUVal want, out;
    want.SetPlaceholder(LUVal::KIND_INT);
    int offset = 0;
    EXPECT_FALSE(m_parser->ParseMatchExpr(offset, want, out));
    EXPECT_NE(Report().find("too deep"), std::string::npos);
    // Fourteen levels still fit (the closing parenthesis is pushed before it reduces).
    Open(std::string(14, '(') + "1" + std::string(14, ')'));
    // Fourteen opening parentheses, the number and the first closing one fill 14 + 1 + 1 = 16
    // cells, exactly the limit; a fifteenth level would need 17. The call relies on offset still
    // being 0 after the refused expression above.
    EXPECT_TRUE(m_parser->ParseMatchExpr(offset, want, out));
    EXPECT_EQ(out.m_value.i, 1);
}

// ---------------------------------------------------------------- constructs

TEST_F(ParserTest, DefineStoresSymbols) {
    Open("x = 5\ny = 2.5\nname = \"Big Ship\"\nw = word\nx = (x_old + 1)\nx = 7\n");
    // The unknown line is skipped whole, so it neither changes x nor disturbs the line after it.
    EXPECT_EQ(RunStd(), 1);  // the expression over a word is no value: unknown line
    ASSERT_NE(Def("x"), nullptr);
    EXPECT_EQ(Def("x")->m_kind, LUVal::KIND_INT);
    EXPECT_EQ(Def("x")->m_value.i, 7);  // replaced
    EXPECT_EQ(Def("y")->m_value.f, 2.5f);
    EXPECT_STREQ(Def("name")->m_value.text, "Big Ship");
    // The stored value has to own its text, because a token's text lasts only until the scanner's
    // string ring wraps around.
    EXPECT_TRUE(Def("name")->IsOwned());
    EXPECT_STREQ(Def("w")->m_value.text, "word");
    EXPECT_EQ(m_defs.GetSymbolCount(), 4);
}

TEST_F(ParserTest, DefinitionsExpandAsMacrosOfLaterFiles) {
    m_defs.Add("SIZE")->m_value.SetInt(4);
    Open("n = $SIZE * 2\n");
    // One table serves for both macros and definitions here. $SIZE expands to 4 before the
    // expression is evaluated, giving 4 * 2 = 8.
    m_parser->SetMacroTable(&m_defs);
    RunStd();
    EXPECT_EQ(Def("n")->m_value.i, 8);
}

TEST_F(ParserTest, FalseBlocksSkipEverything) {
    Open(
        "IF 0\nx = 5\nINCLUDE missing.h\nCHEADER \"../x.h\"\nRUN \"anything\"\nnot a construct ; 1 2\nIF "
        "1\nz = 1\nENDIF\nENDIF\n"
        "y = 6\n");
    EXPECT_EQ(RunStd(), 0);  // inside the false block everything is consumed by ParseTryStd
    EXPECT_EQ(Def("x"), nullptr);
    EXPECT_EQ(Def("z"), nullptr);
    ASSERT_NE(Def("y"), nullptr);
    // The inner IF 1 opens no true block but still counts as a level. If it did not, the first
    // ENDIF would close the outer IF and the second would raise an underflow error, which the
    // error count of 0 rules out.
    EXPECT_EQ(m_parser->GetCondDepth(), 0);
    EXPECT_EQ(m_parser->GetTotalErrorCount(), 0);
}

TEST_F(ParserTest, ConditionsTable) {
    struct Case {
        const char* text;
        bool holds;
    };
    // Words and quoted strings compare without regard to case, and so do the names given to IFDEF.
    // A numeric condition holds when its value is not zero.
    const Case cases[] = {
        {"IF abc == ABC\n", true},  {"IF abc != ABC\n", false}, {"IF \"a b\" == \"A B\"\n", true},
        {"IF a == b\n", false},     {"IF a != b\n", true},      {"IF 0\n", false},
        {"IF 2\n", true},           {"IF (2 - 1)\n", true},     {"IF (1 - 1)\n", false},
        {"IFDEF known\n", true},    {"IFDEF unknown\n", false}, {"IFNDEF known\n", false},
        {"IFNDEF unknown\n", true}, {"ifdef KNOWN\n", true},
    };
    for (const Case& c : cases) {
        // "known" is added again in each round because Clear at the end of the loop empties the
        // table. Clearing also removes v, which would otherwise make the next false condition look
        // true.
        m_defs.Add("known")->m_value.SetInt(1);
        Open(std::string(c.text) + "v = 1\nENDIF\n");
        EXPECT_EQ(RunStd(), 0) << c.text;
        EXPECT_EQ(Def("v") != nullptr, c.holds) << c.text;
        EXPECT_EQ(m_parser->GetCondDepth(), 0) << c.text;
        m_defs.Clear();
    }
    // A top-level minus ends the expression: the IF line matches no construct.
    Open("IF 2 - 1\n");
    EXPECT_EQ(RunStd(), 1);
    EXPECT_EQ(m_parser->GetCondDepth(), 0);
}

TEST_F(ParserTest, IfdefWithoutDefinitionTableIsFalse) {
    // The parser is built by hand because Open would attach the definition table that this test
    // has to do without.
    m_text = "IFDEF anything\nv = 1\nENDIF\n";
    m_parser = std::make_unique<LHandParser>();
    ASSERT_TRUE(m_parser->PushMemoryStream(m_text.c_str(), int(m_text.size())));
    ASSERT_TRUE(m_parser->ParseTryStd(LHandParser::STD_ALL));
    EXPECT_TRUE(m_parser->IsSkipping());
    EXPECT_EQ(RunStd(), 0);
    EXPECT_EQ(m_parser->GetCondDepth(), 0);
    EXPECT_EQ(m_parser->GetTotalErrorCount(), 0);
}

TEST_F(ParserTest, ConditionDepthLimits) {
    Open("ENDIF\nv = 1\n");
    // A stray ENDIF is reported but still consumed as a construct, so it does not count as unknown
    // and the next line is read normally.
    EXPECT_EQ(RunStd(), 0);
    EXPECT_NE(Report().find("ParseTryStd: condition depth underflow"), std::string::npos);
    EXPECT_NE(Def("v"), nullptr);

    // 40 nested levels: the ones past 31 are refused and kept false, and the
    // ENDIFs still pair up.
    std::string text;
    for (int i = 0; i < 40; ++i) text += "IF 1\n";
    text += "deep = 1\n";
    for (int i = 0; i < 40; ++i) text += "ENDIF\n";
    text += "after = 1\n";
    Open(text);
    EXPECT_EQ(RunStd(), 0);
    EXPECT_NE(Report().find("ParseStartCond: condition depth overflow"), std::string::npos);
    // 40 levels minus the 31 allowed leaves 9 refusals, one error each. The refused levels are
    // still counted, so all 40 ENDIFs find their partner and the depth returns to 0 without an
    // underflow.
    EXPECT_EQ(m_parser->GetTotalErrorCount(), 9);
    EXPECT_EQ(Def("deep"), nullptr);
    EXPECT_NE(Def("after"), nullptr);
    EXPECT_EQ(m_parser->GetCondDepth(), 0);
    EXPECT_FALSE(m_parser->IsSkipping());
}

TEST_F(ParserTest, RunIsParsedButNeverExecuted) {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/palisade_run_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path marker = fs::path(pattern) / "ran";
    // Both forms are covered: one quoted command, and bare words mixed with numbers. Either would
    // create the marker file if it were run.
    Open("RUN \"touch " + marker.string() + "\"\nRUN touch " + marker.string() + " 1 2.5\nafter = 1\n");
    EXPECT_EQ(RunStd(), 0);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_NE(Def("after"), nullptr);  // the RUN lines were consumed whole
    fs::remove_all(pattern);
}

TEST_F(ParserTest, SmallConstructs) {
    Open("PRINT v = 1\n?\nDO 3\n\\z\nlost = 1\n");
    EXPECT_TRUE(m_parser->ParseTryStd(LHandParser::STD_ALL));  // PRINT: the word only
    EXPECT_TRUE(m_parser->ParseTryStd(LHandParser::STD_ALL));  // then "v = 1" is a DEFINE
    EXPECT_NE(Def("v"), nullptr);
    EXPECT_TRUE(m_parser->ParseTryStd(LHandParser::STD_ALL));   // ?
    // DEFINE takes its own end of line, so "?" came directly after it; "?" does not, and its line
    // end needs a call of its own.
    EXPECT_TRUE(m_parser->ParseTryStd(LHandParser::STD_ALL));   // its end of line
    EXPECT_FALSE(m_parser->ParseTryStd(LHandParser::STD_ALL));  // DO
    EXPECT_NE(Report().find("ParseTryStd: invalid reg func call!"), std::string::npos);
    EXPECT_TRUE(m_parser->ExpectWord(nullptr, "DO"));  // left where it was
    // The refused DO is still the next token even though an error was reported, so the caller has
    // to skip the line to move on.
    m_parser->SkipLine();
    EXPECT_TRUE(m_parser->ParseTryStd(LHandParser::STD_ALL));  // \z closes the stream
    EXPECT_FALSE(m_parser->MoreTokens());
    EXPECT_EQ(Def("lost"), nullptr);
}

TEST_F(ParserTest, MaskSelectsConstructs) {
    // Each refusal leaves the tokens in place for the next mask. DEFINE also takes the end of its
    // line, so the STD_EOL call consumes the blank line. "IF 0" is a numeric condition, which the
    // string form has to refuse.
    Open("x = 1\n\nIF 0\n");
    EXPECT_FALSE(m_parser->ParseTryStd(LHandParser::STD_EOL));
    EXPECT_TRUE(m_parser->ParseTryStd(LHandParser::STD_DEFINE));
    EXPECT_FALSE(m_parser->ParseTryStd(LHandParser::STD_DEFINE));
    EXPECT_TRUE(m_parser->ParseTryStd(LHandParser::STD_EOL));
    EXPECT_FALSE(m_parser->ParseTryStd(LHandParser::STD_IFSTR));
    EXPECT_TRUE(m_parser->ParseTryStd(LHandParser::STD_IFNUM));
    EXPECT_TRUE(m_parser->IsSkipping());
}

TEST(LHandParserPathTest, SafeIncludePaths) {
    // Both slash and backslash count as separators. Refused are empty paths, a leading separator
    // or dot, a drive colon, and ".." as a complete path part; "a..b.h" passes because its dots
    // lie inside a name.
    const struct {
        const char* path;
        bool safe;
    } cases[] = {
        {"inc.h", true},       {"sub/inc.h", true}, {"sub\\inc.h", true},
        {"a..b.h", true},      {"", false},         {"/etc/passwd", false},
        {"\\x.h", false},      {"../x.h", false},   {"sub/../../x", false},
        {"sub\\..\\x", false}, {".hidden", false},  {"C:x.h", false},
        {"sub/..", false},
    };
    for (const auto& c : cases) EXPECT_EQ(LHandParser::IsSafeIncludePath(c.path), c.safe) << c.path;
    EXPECT_FALSE(LHandParser::IsSafeIncludePath(nullptr));
}

// INCLUDE through the data file system of a temporary working directory.
class IncludeTest : public ParserTest {
protected:
    void SetUp() override {
        // Open reports problems through test assertions, and a fatal one ends only the function it
        // occurs in; this wrapper stops SetUp as well.
        ASSERT_NO_FATAL_FAILURE(m_tree.Open("palisade_include"));
        Write("main.cfg", "a = 1\nINCLUDE sub/inner.cfg\nc = $b + 1\n");
        Write("sub/inner.cfg", "b = 2\n");
        Write("cycle1.cfg", "INCLUDE sub/cycle2.cfg\none = 1\n");
        // The name is in upper case on purpose: both the file lookup and the cycle check have to
        // ignore case. It also shows that include paths start at the data folder and not at the
        // folder of the including file.
        Write("sub/cycle2.cfg", "INCLUDE CYCLE1.CFG\ntwo = 2\n");
        Write("self.cfg", "INCLUDE self.cfg\nself = 1\n");
        Write("escape.cfg",
              "INCLUDE \"../outside.cfg\"\nINCLUDE \"/etc/hostname\"\nINCLUDE sub/../../outside.cfg\n"
              "INCLUDE missing.cfg\nok = 1\n");
        Write("exit.cfg", "INCLUDE sub/exit2.cfg\nback = 1\n");
        Write("sub/exit2.cfg", "early = 1\n\\z\nlate = 1\n");
        // Mounting comes after the files are written; a test that adds another file later mounts
        // the tree again.
        m_tree.Mount();
    }
    void TearDown() override { m_tree.Close(); }
    void Write(const std::string& name, const std::string& text) { m_tree.Write(name, text); }
    void OpenFile(const char* name) {
        m_parser = std::make_unique<LHandParser>();
        m_parser->SetDefinitionTable(&m_defs);
        ASSERT_TRUE(m_parser->OpenFile(name));
    }

    TempDataTree m_tree;
};

TEST_F(IncludeTest, IncludedFileIsReadInPlace) {
    OpenFile("main.cfg");
    EXPECT_EQ(RunStd(), 0);
    ASSERT_NE(Def("b"), nullptr);
    ASSERT_NE(Def("c"), nullptr);
    // The included file defines b as 2 before the next line of main.cfg is read, so $b + 1 gives
    // 3.
    EXPECT_EQ(Def("c")->m_value.i, 3);  // "b" was defined first, then expanded as a macro
}

TEST_F(IncludeTest, CyclesAreRefused) {
    OpenFile("cycle1.cfg");
    EXPECT_EQ(RunStd(), 0);
    EXPECT_NE(Report().find("include cycle"), std::string::npos);
    EXPECT_NE(Def("one"), nullptr);
    EXPECT_NE(Def("two"), nullptr);
    // Only the include that returns to cycle1.cfg is refused. The rest of both files is still
    // read, so "two" and then "one" are defined.
    EXPECT_EQ(m_parser->GetTotalErrorCount(), 1);

    OpenFile("self.cfg");
    EXPECT_EQ(RunStd(), 0);
    EXPECT_EQ(m_parser->GetTotalErrorCount(), 1);
    EXPECT_NE(Def("self"), nullptr);
}

TEST_F(IncludeTest, PathsOutsideTheDataFolderAreRefused) {
    // A real file is placed next to the data folder, so an include that got out would define
    // "outside" and fail the test; with no file there, the check would prove nothing. It lies
    // outside the temporary tree and has to be removed separately.
    std::ofstream(m_tree.Root().parent_path() / "outside.cfg") << "outside = 1\n";
    OpenFile("escape.cfg");
    EXPECT_EQ(RunStd(), 0);
    EXPECT_EQ(Def("outside"), nullptr);
    EXPECT_NE(Def("ok"), nullptr);
    EXPECT_EQ(m_parser->GetTotalErrorCount(), 3);  // the missing file is ignored silently
    fs::remove(m_tree.Root().parent_path() / "outside.cfg");
}

TEST_F(IncludeTest, ExitReturnsToTheIncludingFile) {
    OpenFile("exit.cfg");
    // The \z closes only the innermost stream: "late" is never read, and reading goes on in
    // exit.cfg after its INCLUDE line.
    EXPECT_EQ(RunStd(), 0);
    EXPECT_NE(Def("early"), nullptr);
    EXPECT_EQ(Def("late"), nullptr);
    EXPECT_NE(Def("back"), nullptr);
}

TEST_F(IncludeTest, ErrorReportNamesTheFileAndQuotesTheLine) {
    Write("errors.cfg", "a = 1\r\nb = oops here\r\nc = 3\r\n");
    m_tree.Mount();
    OpenFile("errors.cfg");
    auto context = m_parser->PushContext("Reading %s\n", "errors.cfg");
    LUVal t;
    for (int i = 0; i < 7; ++i) m_parser->TakeToken(t);  // through "oops"
    ASSERT_EQ(t.m_kind, LUVal::KIND_STRING);
    ASSERT_STREQ(t.m_value.text, "oops");
    m_parser->ParseError(LHandParser::SEV_MINOR, "unknown value %s", "oops");
    EXPECT_EQ(Report(),
              "PARSE ERROR: unknown value oops\nSEVERITY: MINOR\n\nLOCATION:\nFile: errors.cfg, at or before "
              "line: 2\n-> b = oops here\nCONTEXT:\nReading errors.cfg\n");
}

TEST_F(IncludeTest, MissingFileIsNotOpened) {
    m_parser = std::make_unique<LHandParser>();
    EXPECT_FALSE(m_parser->OpenFile("nothere.cfg"));
    EXPECT_FALSE(m_parser->IncludeFile("nothere.cfg"));
    // With no stream open the parser behaves as if at the end of its input.
    EXPECT_FALSE(m_parser->MoreTokens());
}

}  // namespace
