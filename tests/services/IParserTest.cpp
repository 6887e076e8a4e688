/*
 * Feeds small scripts to IParser and checks the values, result codes and log text that come out.
 * Scripts are written as files into a temporary data tree first, because ParseFile takes a file
 * name, and declarations are then read back through the typed getters, FindVariable or FindStruct.
 * The fixture's parser keeps its declarations between parses, so tables whose rows reuse a name
 * make a new IParser for each row. Log text is collected by a LogCapture that is started just
 * before the call under test and read with Finish. The results seen are 0, -1 for a refused
 * statement or include, -2 for an unsupported statement and 3 for a file that cannot be opened.
 */
#include "services/IParser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/LFileSystem.h"
#include "core/LLog.h"
#include "support/LogCapture.h"
#include "support/TempDataTree.h"

namespace fs = std::filesystem;

namespace {

// A temporary data tree as the working directory, with its data file system.
class IParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture does not destroy the pool in TearDown, so when several tests run in one
        // process this call usually finds a pool that already exists.
        IParserTokenPoolCreate();
        // A fatal failure inside Open would only return from Open. The macro makes SetUp return as
        // well, so Mount is not reached with a tree that failed to open.
        ASSERT_NO_FATAL_FAILURE(m_tree.Open("pscript_test"));
        m_tree.Mount();
    }
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so Close can be reached with a
    // tree that was not opened or mounted.
    void TearDown() override { m_tree.Close(); }
    void Write(const std::string& name, const std::string& text) {
        m_tree.Write(name, text);
        // Files are added after Mount, so the data file system has to scan again before the parser
        // looks them up by name.
        m_tree.Fs()->Rescan(nullptr);
    }
    // Writes the script as "main.h" and parses it into m_parser.
    int Parse(const std::string& text) {
        Write("main.h", text);
        // Declarations from an earlier Parse in the same test are still in m_parser. Some tests
        // rely on this and assign to a variable that a previous script declared.
        return m_parser.ParseFile("main.h");
    }
    // Parses and returns what the default log source said.
    std::string ParseLogged(const std::string& text, int* result) {
        Write("main.h", text);
        // Starts after Write, so the captured text covers the parse and not the writing or
        // rescanning of the file.
        LogCapture capture;
        *result = m_parser.ParseFile("main.h");
        return capture.Finish();
    }
    // The status check is not fatal: for a missing name the test goes on with the getter's -1, and
    // the message names the variable.
    int Int(const char* name) {
        int status = 0;
        const int32_t value = m_parser.GetInt(name, status);
        EXPECT_EQ(status, IParser::STATUS_OK) << name;
        return value;
    }
    // Suits only names of double kind. GetDouble also converts int and float variables, but sets
    // status 2 for them, which fails the check here.
    double Double(const char* name) {
        int status = 0;
        const double value = m_parser.GetDouble(name, status);
        EXPECT_EQ(status, IParser::STATUS_OK) << name;
        return value;
    }
    // Tests the pointer and not a value, because the -1 that getters return for a missing name
    // could also be a stored number.
    bool Declared(const char* name) { return m_parser.FindVariable(name) != nullptr; }

    TempDataTree m_tree;
    IParser m_parser;
};

// Plain, case-sensitive substring search. An empty part matches any text, so silence has to be
// checked by comparing with "" instead.
bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// ---- expressions -------------------------------------------------------------

struct IntCase {
    // Each script declares one variable named v, which the loop reads back.
    const char* script;
    int32_t expected;
};

TEST_F(IParserTest, IntegerExpressions) {
    // Grouping shows in the numbers: 2 ^ 3 ^ 2 is 2 ^ 9 = 512, where grouping from the left would
    // give 8 ^ 2 = 64. In 2 < 2.5 the right side is not cut to an integer, or the result would be
    // 0. Literals and arithmetic treat overflow differently: 99999999999 is held at INT32_MAX,
    // while 2147483647 + 1 wraps to INT32_MIN. A negative integer exponent gives 1.
    const IntCase cases[] = {
        {"int v = 2 + 3 * 4;", 14},
        {"int v = (2 + 3) * 4;", 20},
        {"int v = 2 ^ 3 ^ 2;", 512},  // right-associative
        {"int v = 2 ^ 0;", 1},
        {"int v = 2 ^ -3;", 1},
        {"int v = 10 - 2 - 3;", 5},
        {"int v = 7 / 2;", 3},
        {"int v = -7 / 2;", -3},  // toward zero
        {"int v = 7 / -2;", -3},
        {"int v = -2 * 3;", -6},
        {"int v = (int)3.9;", 3},
        {"int v = 3.9;", 3},
        {"int v = -3.9;", -3},
        {"int v = (char)65.7;", 65},
        {"int v = (long)-1.5 + 0;", -1},
        {"int v = 3 > 2;", 1},
        {"int v = 3 >= 3;", 1},
        {"int v = 2 <= 1;", 0},
        {"int v = 2 < 2.5;", 1},
        {"int v = 3 == 3;", 1},
        {"int v = 3 != 3;", 0},
        {"int v = 3 is 3;", 1},
        {"int v = 3 isnt 4;", 1},
        {"int v = 3 = 3;", 0},  // a lone "=" compares for inequality
        {"int v = 1.5 == 1.5;", 1},
        {"int v = 1 + 2 == 3;", 1},
        {"int v = missing + 1;", 0},  // an undeclared name is -1
        {"int v = 2147483647 + 1;", INT32_MIN},
        {"int v = 99999999999;", INT32_MAX},
        {"int v = 3 ^ 40;", 689956897},  // 3^40 mod 2^32: wraps like 32-bit arithmetic
        {"int v;", 0},
    };
    for (const IntCase& c : cases) {
        // Every row declares v, so a shared parser could answer with the value of an earlier row.
        IParser parser;
        Write("expr.h", c.script);
        ASSERT_EQ(parser.ParseFile("expr.h"), 0) << c.script;
        int status = 0;
        EXPECT_EQ(parser.GetInt("v", status), c.expected) << c.script;
        EXPECT_EQ(status, 0) << c.script;
    }
}

struct RealCase {
    const char* script;
    double expected;
};

TEST_F(IParserTest, RealExpressions) {
    // The declared type does not reach into the expression: 7 / 2 is already 3 when it is stored
    // in a double. A cast binds tighter than the division, so (double)7 / 2 is 7.0 / 2 = 3.5 and
    // not (double)(7 / 2) = 3.0.
    const RealCase cases[] = {
        {"double v = 7 / 2;", 3.0},  // two integers divide as integers
        {"double v = 7.0 / 2;", 3.5},
        {"double v = (double)7 / 2;", 3.5},
        {"double v = (float)7 / 2;", 3.5},
        {"double v = .5 + 1;", 1.5},
        {"double v = 2.0 ^ 2;", 4.0},
        {"double v = -(1.25);", -1.25},
        {"double v = 1.5 * 2 + 0.25;", 3.25},
        {"double v;", 0.0},
        {"float v = 0.1;", 0.1},  // held as a double
    };
    for (const RealCase& c : cases) {
        IParser parser;
        Write("expr.h", c.script);
        ASSERT_EQ(parser.ParseFile("expr.h"), 0) << c.script;
        const IParserVariable* v = parser.FindVariable("v");
        // Fatal, because the next line dereferences v.
        ASSERT_NE(v, nullptr) << c.script;
        // Reads the field directly because GetDouble reports status 2 for the float row. The
        // comparison allows only 4 units in the last place, so 0.1 narrowed to a float, which is
        // off by about 1.5e-9, would fail.
        EXPECT_DOUBLE_EQ(v->m_realValue, c.expected) << c.script;
    }
    IParser parser;
    // With a real operand, division by zero follows floating-point rules and gives infinity. Two
    // integers give 0 and an error instead.
    Write("expr.h", "double r = 2.0 ^ 0.5;\ndouble inf = 1.0 / 0;\n");
    ASSERT_EQ(parser.ParseFile("expr.h"), 0);
    int status = 0;
    EXPECT_NEAR(parser.GetDouble("r", status), std::sqrt(2.0), 1e-15);
    EXPECT_TRUE(std::isinf(parser.GetDouble("inf", status)));
}

TEST_F(IParserTest, ExpressionErrorsAreReported) {
    struct Case {
        const char* script;
        const char* message;
    };
    // A string variable cannot be an operand: s is declared, yet using it in s + 1 is reported as
    // not declared.
    const Case cases[] = {
        {"int v = ;", "IParse ERROR: Expression parsing syntax error"},
        {"int v = 2 + ;", "IParse ERROR: Expression parsing syntax error"},
        {"int v = (2 + 3;", "IParse ERROR: Unmatched parentheses"},
        {"int v = (int 3.5;", "IParse ERROR: Unmatched parenthesis in type-casting"},
        {"char s[4] = \"ab\";\nint v = s + 1;", "IParse ERROR: Variable not declared"},
    };
    for (const Case& c : cases) {
        IParser parser;
        Write("expr.h", c.script);
        LogCapture capture;
        parser.ParseFile("expr.h");
        const std::string said = capture.Finish();
        EXPECT_TRUE(Contains(said, c.message)) << c.script << "\n" << said;
        // The general message is expected in every row, so an error with its own message, such as
        // an unmatched parenthesis, is logged together with the general one.
        EXPECT_TRUE(Contains(said, "Expression parsing syntax error")) << c.script;
    }
}

TEST_F(IParserTest, DeepNestingFailsCleanly) {
    // Recursion follows the parentheses, so 5000 levels have to end in a logged error and not in a
    // stack overflow.
    const std::string deep =
        "int v = " + std::string(5000, '(') + "1" + std::string(5000, ')') + ";\nint w = 2;";
    int result = 0;
    const std::string said = ParseLogged(deep, &result);
    EXPECT_TRUE(Contains(said, "Expression parsing syntax error"));
    // Only the expression fails. The parser goes on to the next statement, so w is still declared.
    EXPECT_EQ(Int("w"), 2);

    std::string power = "int p = 1";
    // The power operator groups from the right, so a long chain nests as deeply as parentheses do,
    // although the text contains none.
    for (int i = 0; i < 5000; ++i) power += " ^ 1";
    IParser parser;
    Write("pow.h", power + ";");
    LogCapture capture;
    parser.ParseFile("pow.h");
    EXPECT_TRUE(Contains(capture.Finish(), "Expression parsing syntax error"));

    std::string blocks;
    // Each condition is true, so every block is entered and the nesting is real.
    for (int i = 0; i < 200; ++i) blocks += "if (1) { ";
    blocks += "int inner = 1;";
    for (int i = 0; i < 200; ++i) blocks += " }";
    IParser nested;
    Write("nest.h", blocks);
    LogCapture capture2;
    // Blocks nested too deeply stop the whole file with -1, unlike an expression nested too
    // deeply, after which parsing continues.
    EXPECT_EQ(nested.ParseFile("nest.h"), -1);
    EXPECT_TRUE(Contains(capture2.Finish(), "Blocks nested too deeply"));
}

TEST_F(IParserTest, IntegerDivisionByZeroGivesZeroWithAnError) {
    // Starts at 1 so that the 0 expected below must come from the parse.
    int result = 1;
    const std::string said = ParseLogged("int z = 5 / 0 + 2;\nint after = 1;\n", &result);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(Contains(said, "IParse ERROR: Integer division by zero")) << said;
    // The failed division counts as 0 and the rest of the expression is still evaluated: 0 + 2 =
    // 2.
    EXPECT_EQ(Int("z"), 2);
    EXPECT_EQ(Int("after"), 1);
    // INT32_MIN / -1 wraps instead of trapping.
    IParser parser;
    // INT32_MIN is built by subtraction: 0 - 2147483647 - 1 = -2147483648. Dividing by -1 gives
    // 2147483648, one more than an int32_t can hold, and in C++ that division is undefined and
    // traps on some processors.
    Write("min.h", "int m = (0 - 2147483647 - 1) / -1;");
    ASSERT_EQ(parser.ParseFile("min.h"), 0);
    int status = 0;
    EXPECT_EQ(parser.GetInt("m", status), INT32_MIN);
}

// ---- statements --------------------------------------------------------------

TEST_F(IParserTest, DefinesMakeIntegerDoubleAndStringConstants) {
    // A define becomes an ordinary variable whose kind follows from its text: 4 is an integer, 0.5
    // a double and quoted text a string. Later expressions can use it: h = 4 * 2 = 8 and q = 0.5 *
    // 4 = 2.0.
    ASSERT_EQ(Parse("#define N 4\n#define HALF 0.5\n#define NAME \"Kestrel wing\"\nint h = N * 2;\n"
                    "double q = HALF * N;\n"),
              0);
    EXPECT_EQ(Int("h"), 8);
    EXPECT_EQ(m_parser.FindVariable("N")->m_kind, IParserVariable::KIND_INT);
    EXPECT_EQ(m_parser.FindVariable("HALF")->m_kind, IParserVariable::KIND_DOUBLE);
    EXPECT_EQ(Double("q"), 2.0);
    char buffer[32];
    int status = 0;
    EXPECT_STREQ(m_parser.GetString("NAME", status, buffer, sizeof(buffer)), "Kestrel wing");
    EXPECT_EQ(status, 0);
}

TEST_F(IParserTest, LineCommentAtDefineEndJoinsTheNextLine) {
    // A define ends at its line's end, and that is lost along with the comment. The define then
    // runs on through "int h = N * 2;", so N is still 4 but h is swallowed. Parsing is back in
    // step at z.
    ASSERT_EQ(Parse("#define N 4 // four\nint h = N * 2;\nint z = 1;\n"), 0);
    EXPECT_EQ(Int("N"), 4);
    EXPECT_FALSE(Declared("h"));
    EXPECT_EQ(Int("z"), 1);
}

TEST_F(IParserTest, CommentsAndCarriageReturnsAreRemoved) {
    // Ordinary statements end at ";", so a line comment after one does no harm and third is still
    // declared.
    ASSERT_EQ(Parse("/* int hidden = 1;\r\n */ int shown = 2; // int alsoHidden = 3;\r\nint third = 3;\r\n"
                    "#define LAST 7"),  // the last line needs no line feed
              0);
    EXPECT_FALSE(Declared("hidden"));
    EXPECT_FALSE(Declared("alsoHidden"));
    EXPECT_EQ(Int("shown"), 2);
    EXPECT_EQ(Int("third"), 3);
    EXPECT_EQ(Int("LAST"), 7);
}

TEST_F(IParserTest, IfElseChoosesOneBlock) {
    ASSERT_EQ(Parse("#define N 4\nif (N > 3) { int k = 1; } else { int k = 2; }\nint after = 5;\n"), 0);
    // This also shows that the else block was skipped: had both run, the later k would hide the
    // first and read 2.
    EXPECT_EQ(Int("k"), 1);
    EXPECT_EQ(Int("after"), 5);

    IParser other;
    // With N = 2 the else block runs, and the if nested in it runs too, giving inner = 9. The if
    // (0) has no else, so its block is skipped and parsing continues with after.
    Write("b.h",
          "#define N 2\nif (N > 3) { int k = 1; } else { int k = 2; if (N == 2) { int inner = 9; } }\n"
          "if (0) { int never = 1; }\nint after = 6;\n");
    ASSERT_EQ(other.ParseFile("b.h"), 0);
    int status = 0;
    EXPECT_EQ(other.GetInt("k", status), 2);
    EXPECT_EQ(other.GetInt("inner", status), 9);
    EXPECT_EQ(other.GetInt("after", status), 6);
    EXPECT_EQ(other.FindVariable("never"), nullptr);
}

TEST_F(IParserTest, IfWithoutBracesIsRefused) {
    int result = 0;
    const std::string said = ParseLogged("if (1) int k = 1;\nint after = 1;\n", &result);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(Contains(said, "IParse ERROR: "));
    EXPECT_FALSE(Declared("k"));
    // Braces are required even on a branch that is not chosen: the condition is true here, yet the
    // bare else still fails the parse.
    EXPECT_EQ(Parse("if (1) { int a = 1; } else int b = 2;"), -1);
    EXPECT_EQ(Parse("if 1) { int a = 1; }"), -1);
}

TEST_F(IParserTest, StatementResults) {
    struct Case {
        const char* script;
        int result;
    };
    // A statement the parser does not support, such as a for loop, a bare block or an else without
    // an if, gives -2. A known statement that is malformed or cut off gives -1. Empty or blank
    // text is a valid script and gives 0.
    const Case cases[] = {
        {"int a = 1;\nfor (i = 0; i < 3; i++) { }\nint b = 2;", -2},
        {"int a = 1;\n{ int b = 2; }", -2},
        {"int a = 1;\nelse { int c = 1; }", -2},
        {"int a = 1;\nunknown thing;\nint b = 2;", -2},
        {"int a = 1;\nint b = 2", -1},  // EARLY_END_OF_FILE
        {"int a = 1;\nint = 2;", -1},
        {"int a = 1;\nint b 2;", -1},
        {"int a = 1;\ndouble = 2;", -1},
        {"int a = 1;\n#include <x.h>\n", -1},
        {"", 0},
        {"   \n\t ", 0},
    };
    for (const Case& c : cases) {
        IParser parser;
        Write("s.h", c.script);
        EXPECT_EQ(parser.ParseFile("s.h"), c.result) << c.script;
        // Declarations before the stopping statement stay.
        if (std::strncmp(c.script, "int a", 5) == 0) {
            int status = 0;
            EXPECT_EQ(parser.GetInt("a", status), 1) << c.script;
            // Parsing stops at the bad statement and does not skip it, so a well-formed b after it
            // is missing too.
            EXPECT_EQ(parser.FindVariable("b"), nullptr) << c.script;
        }
    }
    int result = 0;
    EXPECT_TRUE(Contains(ParseLogged("int b = 2", &result), "IParse ERROR: EARLY_END_OF_FILE"));
    EXPECT_TRUE(Contains(ParseLogged("int = 2;", &result), "IParse ERROR: Bad integer declaration syntax"));
    // A float declaration reports the double message.
    EXPECT_TRUE(Contains(ParseLogged("float = 2;", &result), "IParse ERROR: Bad double declaration syntax"));
}

TEST_F(IParserTest, CharactersStringsAndAssignments) {
    // An assignment evaluates with the variable's current value: x goes from 1 to 1 + 5 = 6. Since
    // d is a double, d / 4 is a real division and gives 0.25, although d was set from the integer
    // 1.
    ASSERT_EQ(Parse("char c = 'x';\nchar empty;\nchar s[6] = \"long text\";\nchar t[16];\n"
                    "int x = 1;\nx = x + 5;\ndouble d = 1;\nd = d / 4;\nc = 'y';\nt = \"a b\";\n"
                    "int x2 = 3;\nint x2 = 4;\n"),
              0);
    int status = 0;
    EXPECT_EQ(m_parser.GetChar("c", status), 'y');
    EXPECT_EQ(status, 0);
    EXPECT_EQ(m_parser.GetChar("empty", status), '\0');
    char buffer[32];
    EXPECT_STREQ(m_parser.GetString("s", status, buffer, sizeof(buffer)), "long ");  // cut to N - 1
    // For a string m_intValue is the declared size, 6, and not the length of the text, which is 5
    // after the cut.
    EXPECT_EQ(m_parser.FindVariable("s")->m_intValue, 6);
    EXPECT_EQ(Int("x"), 6);
    EXPECT_EQ(Double("d"), 0.25);
    EXPECT_EQ(Int("x2"), 4);  // the later declaration hides the earlier one
    EXPECT_STREQ(m_parser.GetString("t", status, buffer, sizeof(buffer)), "a b");
    // A ";" inside quotes still ends the statement (plain search): the text
    // is cut there and the rest is an unsupported statement.
    EXPECT_EQ(Parse("t = \"c; w\";\n"), -2);
    EXPECT_STREQ(m_parser.GetString("t", status, buffer, sizeof(buffer)), "c");
}

TEST_F(IParserTest, SizesFromScriptTextAreChecked) {
    struct Case {
        const char* script;
        const char* message;
    };
    // A size must be positive and within a limit, and 2 - 5 = -3 shows that a computed count is
    // checked as well. The 60000 row tests the product: the field of 60000 bytes is accepted, but
    // 60000 elements of it need 3,600,000,000 bytes, more than an int32_t can hold.
    const Case cases[] = {
        {"char s[0];", "Bad char declaration syntax"},
        {"char s[-1];", "Bad char declaration syntax"},
        {"char s[100000000];", "Bad char declaration syntax"},
        {"char s[N];", "Bad char declaration syntax"},
        {"char s[4] = 12;", "Bad char declaration syntax"},
        {"struct S { char f[0]; };", "Bad struct declaration syntax"},
        {"struct S { char f[999999999]; };", "Bad struct declaration syntax"},
        {"struct S { int a; };\nS arr[0] = { {1} };", "Bad struct array declaration syntax"},
        {"struct S { int a; };\nS arr[2 - 5] = { {1} };", "Bad struct array declaration syntax"},
        {"struct S { int a; };\nS arr[100000000] = { {1} };", "Bad struct array declaration syntax"},
        {"struct S { char f[60000]; };\nS arr[60000] = { {\"x\"} };", "Bad struct array declaration syntax"},
        {"struct S { int a; };\nS arr[] = { {1} };", "Bad struct array declaration syntax"},
    };
    for (const Case& c : cases) {
        IParser parser;
        Write("size.h", c.script);
        LogCapture capture;
        EXPECT_EQ(parser.ParseFile("size.h"), -1) << c.script;
        const std::string said = capture.Finish();
        EXPECT_TRUE(Contains(said, c.message)) << c.script << "\n" << said;
        int status = 0;
        // A refused array must leave no variable behind, so its size reads as -1, the answer for
        // an unknown name.
        EXPECT_EQ(parser.GetArraySize("arr", status), -1) << c.script;
        EXPECT_EQ(parser.FindVariable("s"), nullptr) << c.script;
    }
}

// ---- structures and arrays of structures -------------------------------------

TEST_F(IParserTest, StructArraysFillTheirStorage) {
    // Inside an element list, quotes protect separators: "a,}b;" arrives whole, unlike the text of
    // a plain assignment, which ends at the first ";". COUNT * 1.5 shows that number fields take
    // full expressions.
    ASSERT_EQ(Parse("#define COUNT 3\n"
                    "struct Wing { int a; double b; char c[8]; };\n"
                    "Wing arr[COUNT] = {\n"
                    "  {1, 2.5, \"one\"},\n"
                    "  {2, COUNT * 1.5, \"a,}b;\"},\n"
                    "  {3, 4.5, \"overlong name\"},\n"
                    "  {4, 5.5, \"ignored\"}\n"
                    "};\n"
                    "int after = 1;\n"),
              0);
    const IParserStruct* type = m_parser.FindStruct("Wing");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->m_fieldCount, 3);
    // Fields are packed without padding: 4 + 8 + 8 = 20. A C++ struct with the same fields would
    // normally take 24 bytes, so the storage cannot be cast to one.
    EXPECT_EQ(type->m_size, 20);
    // Starts at a value no getter returns here, so the 0 checked below must have been written by
    // the call.
    int status = -5;
    EXPECT_EQ(m_parser.GetArraySize("arr", status), 3);  // elements beyond the count are ignored
    EXPECT_EQ(status, 0);
    const IParserVariable* arr = m_parser.FindVariable("arr");
    // For an array of structures m_intValue is the storage size in bytes, 3 * 20 = 60, and not the
    // element count.
    EXPECT_EQ(arr->m_intValue, 60);
    double raw;
    // Element 2 starts at byte 40 and b follows the 4-byte a, so the value is at offset 44. That
    // is not a multiple of 8, so it is copied out and not read through a double pointer.
    std::memcpy(&raw, arr->m_storage + 2 * 20 + 4, 8);
    EXPECT_EQ(raw, 4.5);
    EXPECT_EQ(m_parser.GetStructDouble("arr[2].b", status), 4.5);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(m_parser.GetStructDouble("arr[1].b", status), 4.5);
    EXPECT_EQ(m_parser.GetStructInt("arr[1].a", status, true), 2);
    char buffer[16];
    EXPECT_STREQ(m_parser.GetStructString("arr[1].c", status, buffer, sizeof(buffer)), "a,}b;");
    // The field holds 8 bytes including the terminator, so 7 characters remain.
    EXPECT_STREQ(m_parser.GetStructString("arr[2].c", status, buffer, sizeof(buffer)), "overlon");
    EXPECT_STREQ(m_parser.GetStructString("arr[0].c", status, buffer, 3), "on");  // cut to the buffer
    EXPECT_EQ(Int("after"), 1);
}

TEST_F(IParserTest, StructFieldKindsAndFillErrors) {
    int result = 0;
    const std::string said = ParseLogged(
        "struct Mix { char k; float f; Foo bad; int n; };\n"
        "Mix m[4] = { {'x', 1.25, 7}, {'y', 2.5}, {'z', 3, 9}, {q, 1, 1} };\n"
        "struct Named { char name[4]; int v; };\n"
        "Named n[1] = { {12, 3} };\n",
        &result);
    // Field and fill errors are logged, but do not stop the parse or change its result.
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(Contains(said, "IParse ERROR: Bad field name")) << said;
    EXPECT_TRUE(Contains(said, "IParse ERROR: Not enough fields in array")) << said;
    EXPECT_TRUE(Contains(said, "IParse ERROR: Bad struct field fill")) << said;
    EXPECT_TRUE(Contains(said, "IParse ERROR: Expected a string in struct array, but couldn't find one"))
        << said;
    EXPECT_EQ(m_parser.FindStruct("Mix")->m_fieldCount, 3);  // the bad field is skipped
    // Packed as 1 + 4 + 4 = 9 bytes; the skipped field takes no space.
    EXPECT_EQ(m_parser.FindStruct("Mix")->m_size, 9);
    int status = 0;
    // GetArraySize counts filled elements, not the declared 4.
    EXPECT_EQ(m_parser.GetArraySize("m", status), 3);  // the short element is not filled
    EXPECT_EQ(m_parser.GetStructChar("m[0].k", status), 'x');
    EXPECT_EQ(m_parser.GetStructFloat("m[0].f", status), 1.25f);
    EXPECT_EQ(m_parser.GetStructInt("m[0].n", status, true), 7);
    // The short {'y', 2.5} does not use up a slot, so the elements after it move down by one and
    // 'z' is found at index 1, not 2.
    EXPECT_EQ(m_parser.GetStructChar("m[1].k", status), 'z');
    EXPECT_EQ(m_parser.GetStructFloat("m[1].f", status), 3.0f);
    EXPECT_EQ(m_parser.GetStructInt("m[2].n", status, true), 1);
    EXPECT_EQ(m_parser.GetStructChar("m[2].k", status), '\0');  // no quote mark: left empty
    // A bad string field does not spoil its element: the field after it is still filled.
    EXPECT_EQ(m_parser.GetStructInt("n[0].v", status, true), 3);
}

TEST_F(IParserTest, StructGettersThatLeadNowhere) {
    ASSERT_EQ(Parse("struct S { int a; double b; char c[8]; };\n"
                    "S arr[4] = { {1, 2.0, \"x\"}, {2, 3.0, \"y\"}, {3, 4.0, \"z\"} };\n"
                    "struct E { };\nE e[2] = { {}, {} };\nint plain = 1;\n"),
              0);
    // The limit is the number of filled elements: arr is declared with 4 but has 3, so arr[3] is
    // refused like arr[9]. The other paths fail on a bad index, an unknown or missing field, a
    // name that is not a structure array, or a structure without fields.
    const char* paths[] = {"arr[3].a",     "arr[9].a",   "arr[-1].a", "arr[1].zz", "arr[x].a", "arr.a",
                           "nothing[0].a", "plain[0].a", "e[0].a",    "arr[0]",    ""};
    for (const char* path : paths) {
        int status = 0;
        EXPECT_EQ(m_parser.GetStructInt(path, status, false), -1) << path;
        EXPECT_EQ(status, 1) << path;
        EXPECT_EQ(m_parser.GetStructDouble(path, status), -1.0) << path;
        // The expected value is converted to char as well, so the comparison holds whether char is
        // signed or not.
        EXPECT_EQ(m_parser.GetStructChar(path, status), char(255)) << path;
        // Filled beforehand to show that a failed read leaves the caller's buffer alone.
        char buffer[8] = "keep";
        EXPECT_EQ(m_parser.GetStructString(path, status, buffer, sizeof(buffer)), nullptr) << path;
        EXPECT_STREQ(buffer, "keep");
    }
    int status = 0;
    LogCapture capture;
    m_parser.GetStructInt("arr[3].a", status, false);
    EXPECT_EQ(capture.Finish(), "");
    LogCapture capture2;
    // The last argument only decides whether a failure is logged; status and return value report
    // it either way.
    m_parser.GetStructInt("arr[3].a", status, true);
    EXPECT_TRUE(
        Contains(capture2.Finish(), "IParse ERROR: Config or AIP int parameter 'arr[3].a' not found."));

    // Read as the getter's kind, but never past the storage: a double read of
    // the last element's string field would run out of the array.
    EXPECT_EQ(m_parser.GetStructInt("arr[0].b", status, false), 0);  // low half of 2.0
    EXPECT_EQ(status, 0);
    // 1094795585 is 0x41414141, four bytes of 'A', so the string read at the end of the test has a
    // known result.
    ASSERT_EQ(Parse("struct P { int n; int m; };\nP p[1] = { {1094795585, 0} };\n"), 0);
    m_parser.GetStructDouble("p[0].n", status);  // n and m: inside the storage
    EXPECT_EQ(status, 0);
    // The storage is 8 bytes. A double read at n covers bytes 0 to 7 and fits, while one at m
    // would cover bytes 4 to 11.
    EXPECT_EQ(m_parser.GetStructDouble("p[0].m", status), -1.0);  // would pass its end
    EXPECT_EQ(status, 1);
    // A string read of a number field stops at the field's end.
    char buffer[16];
    // The four bytes hold no terminator, so without a stop at the field's end the read would run
    // on into m.
    EXPECT_STREQ(m_parser.GetStructString("p[0].n", status, buffer, sizeof(buffer)), "AAAA");
}

// ---- getters ------------------------------------------------------------------

TEST_F(IParserTest, GettersReportKindsAndStatus) {
    ASSERT_EQ(Parse("int i = 3;\nfloat f = 1.5;\ndouble d = 2.25;\nchar c = 'q';\nchar s[16] = \"text\";\n"
                    "struct S { int a; };\nS arr[2] = { {1} };\n"),
              0);
    struct Case {
        const char* what;
        const char* name;
        // Status is an input as well as an output: entering with -17 mutes some of the messages.
        int statusIn;
        double expected;
        int status;
        const char* said;  // substring, or "" for silence
    };
    // The getters differ. GetFloat accepts a double, and with -17 it mutes the wrong-type warning
    // but still reports a missing name. GetDouble converts float and int values and silently sets
    // status 2. The size of arr is 1 because only one of its two elements is filled, and a
    // variable that is not an array has size 0.
    const Case cases[] = {
        {"int", "i", 0, 3, 0, ""},
        {"int", "d", 0, -1, 2, "IParse WARNING: Config or AIP int parameter 'd' found but wrong type."},
        {"int", "d", -17, -1, 2, ""},
        {"int", "none", 0, -1, 1, "IParse ERROR: Config or AIP int parameter 'none' not found."},
        {"int", "none", -17, -1, 1, ""},
        {"float", "f", 0, 1.5, 0, ""},
        {"float", "d", 0, 2.25, 0, ""},
        {"float", "i", 0, -1, 2, "IParse WARNING: Config or AIP float parameter 'i' found but wrong type."},
        {"float", "i", -17, -1, 2, ""},
        {"float", "none", -17, -1, 1, "IParse ERROR: Config or AIP float parameter 'none' not found."},
        {"double", "d", 0, 2.25, 0, ""},
        {"double", "f", 0, 1.5, 2, ""},
        {"double", "i", 0, 3, 2, ""},
        {"double", "none", 0, -1, 1, "IParse ERROR: Config or AIP double parameter 'none' not found."},
        {"double", "none", -17, -1, 1, ""},
        {"char", "c", 0, 'q', 0, ""},
        {"char", "none", 0, -1, 1, "IParse ERROR: Config or AIP char parameter 'none' not found."},
        {"size", "arr", 0, 1, 0, ""},
        {"size", "i", 0, 0, 0, ""},
        {"size", "none", 0, -1, 1, ""},
        {"type", "s", 0, IParserVariable::KIND_STRING, 0, ""},
        {"type", "arr", 0, IParserVariable::KIND_STRUCT_ARRAY, 0, ""},
        {"type", "none", 0, -1, 1, ""},
    };
    for (const Case& c : cases) {
        // Copied, because the getter both reads and overwrites it.
        int status = c.statusIn;
        double got = 0;
        LogCapture capture;
        // A std::string, so that == below compares text and not pointers.
        const std::string what = c.what;
        if (what == "int") got = m_parser.GetInt(c.name, status);
        if (what == "float") got = m_parser.GetFloat(c.name, status);
        if (what == "double") got = m_parser.GetDouble(c.name, status);
        if (what == "char") got = m_parser.GetChar(c.name, status);
        if (what == "size") got = m_parser.GetArraySize(c.name, status);
        if (what == "type") got = m_parser.GetType(c.name, status);
        const std::string said = capture.Finish();
        EXPECT_EQ(got, c.expected) << c.what << " " << c.name;
        EXPECT_EQ(status, c.status) << c.what << " " << c.name;
        // An empty substring would match any output, so silence needs the exact comparison in the
        // else branch.
        if (c.said[0]) {
            EXPECT_TRUE(Contains(said, c.said)) << c.what << " " << c.name << "\n" << said;
        } else {
            EXPECT_EQ(said, "") << c.what << " " << c.name;
        }
    }
}

TEST_F(IParserTest, GetStringHonoursTheBufferSize) {
    ASSERT_EQ(Parse("char s[32] = \"a fairly long text\";\nint i = 1;\n"), 0);
    char buffer[8];
    // The fill makes any write past the given size visible. With size 6, five characters and the
    // terminator take indexes 0 to 5, and index 6 must still be 'X'.
    std::memset(buffer, 'X', sizeof(buffer));
    int status = -1;
    EXPECT_EQ(m_parser.GetString("s", status, buffer, 6), buffer);
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(buffer, "a fai");
    EXPECT_EQ(buffer[6], 'X');  // nothing written past the given size
    // A zero size leaves no room even for a terminator, so nullptr comes back; the string was
    // found, so status is still 0.
    EXPECT_EQ(m_parser.GetString("s", status, buffer, 0), nullptr);
    EXPECT_EQ(status, 0);

    char keep[8] = "keep";
    LogCapture capture;
    EXPECT_EQ(m_parser.GetString("i", status, keep, sizeof(keep)), nullptr);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(m_parser.GetString("none", status, keep, sizeof(keep)), nullptr);
    EXPECT_EQ(status, 1);
    // Unlike GetInt, GetString does not let -17 mute the message for a missing name.
    status = -17;
    EXPECT_EQ(m_parser.GetString("none", status, keep, sizeof(keep)), nullptr);
    const std::string said = capture.Finish();
    EXPECT_STREQ(keep, "keep");
    EXPECT_TRUE(Contains(said, "IParse WARNING: Config or AIP string parameter 'i' found but wrong type."));
    // Not found is always reported.
    const size_t first = said.find("IParse ERROR: Config or AIP string parameter 'none' not found.");
    ASSERT_NE(first, std::string::npos);
    // The search restarts one character after the first match, so it succeeds only if both failed
    // calls logged the message.
    EXPECT_NE(said.find("IParse ERROR: Config or AIP string parameter 'none' not found.", first + 1),
              std::string::npos);
}

// ---- files, search folders and inclusion -----------------------------------------

TEST_F(IParserTest, FilesComeFromSearchFoldersThenTheDataFileSystem) {
    Write("cfg/Game_Cfg.h", "int fromSearch = 1;\n");
    Write("deep/folder/rules.h", "int fromData = 2;\n");
    m_parser.AddSearchPath("cfg");
    m_parser.AddSearchPath("other/");
    ASSERT_EQ(m_parser.GetSearchPathCount(), 2);
    // A folder given without a trailing separator gets a backslash, while an existing slash is
    // kept, so a file name can be appended directly.
    EXPECT_STREQ(m_parser.GetSearchPath(0), "cfg\\");
    EXPECT_STREQ(m_parser.GetSearchPath(1), "other/");
    EXPECT_EQ(m_parser.ParseFile("game_cfg.h"), 0);  // case-insensitive lookup
    // The folder deep/folder was not added as a search path, so only the data file system can
    // supply this file.
    EXPECT_EQ(m_parser.ParseFile("rules.h"), 0);     // by name through the data file system
    EXPECT_EQ(Int("fromSearch"), 1);
    EXPECT_EQ(Int("fromData"), 2);

    LogCapture capture;
    EXPECT_EQ(m_parser.ParseFile("missing.h"), 3);
    EXPECT_TRUE(Contains(capture.Finish(), "IParse ERROR: Error Opening parse file: 'missing.h'"));
    LogCapture quiet;
    // The second argument mutes the log message but leaves the result at 3.
    EXPECT_EQ(m_parser.ParseFile("missing.h", true), 3);
    EXPECT_EQ(quiet.Finish(), "");
}

TEST_F(IParserTest, IncludesAddTheirDeclarations) {
    Write("inc/common.h", "#define SHIPS 3\nint shared = 10;\n");
    ASSERT_EQ(Parse("#include \"inc/common.h\"\nint total = SHIPS * shared;\n"), 0);
    // Both factors come from the included file: 3 * 10 = 30.
    EXPECT_EQ(Int("total"), 30);
    // The same file may be read twice in a row; only nesting is a cycle.
    EXPECT_EQ(Parse("#include \"inc/common.h\"\n#include \"inc\\common.h\"\nint again = 1;\n"), 0);
    EXPECT_EQ(Int("again"), 1);
    // A missing include stops the file with its result.
    EXPECT_EQ(Parse("#include \"nope.h\"\nint late = 1;\n"), 3);
    EXPECT_FALSE(Declared("late"));
}

TEST_F(IParserTest, IncludeCyclesDepthAndEscapesAreRefused) {
    int result = 0;
    std::string said = ParseLogged("int a = 1;\n#include \"main.h\"\n", &result);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(Contains(said, "IParse ERROR: Include cycle")) << said;

    Write("x.h", "#include \"y.h\"\n");
    // The name differs from x.h only in case, so the cycle is caught only if the comparison
    // ignores case.
    Write("y.h", "#include \"X.H\"\n");
    said = ParseLogged("#include \"x.h\"\n", &result);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(Contains(said, "Include cycle")) << said;

    // Each file includes the next, so no name repeats and the cycle check cannot stop the chain.
    // Only the depth limit can, and bottom in the last file must stay undeclared.
    for (int i = 0; i < 40; ++i)
        Write("chain" + std::to_string(i) + ".h", "#include \"chain" + std::to_string(i + 1) + ".h\"\n");
    Write("chain40.h", "int bottom = 1;\n");
    said = ParseLogged("#include \"chain0.h\"\n", &result);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(Contains(said, "Includes nested too deeply")) << said;
    EXPECT_FALSE(Declared("bottom"));

    // The folder must exist for the "sub/../" path to lead to a real file.
    fs::create_directories(m_tree.Root() / "sub");
    // Written directly, because Write puts files inside the tree. The file really exists, so a
    // refused path is not just a missing file. The process id keeps parallel runs from sharing a
    // name.
    std::ofstream(m_tree.Root().parent_path() / ("pscript_outside_" + std::to_string(getpid()) + ".h"))
        << "int outside = 1;\n";
    const std::string outside = "../pscript_outside_" + std::to_string(getpid()) + ".h";
    // All of these lead outside the tree: upward steps, plain or hidden behind "./" or "sub/../",
    // an absolute path, a drive letter and a network path.
    const std::string escapes[] = {outside,         "./" + outside, "sub/../" + outside,
                                   "/etc/hostname", "C:\\x.h",      "\\\\server\\x.h"};
    for (const std::string& path : escapes) {
        IParser parser;
        Write("esc.h", "#include \"" + path + "\"\n");
        LogCapture capture;
        // The result is -1 and not 3: the path is refused and not merely looked up without
        // success.
        EXPECT_EQ(parser.ParseFile("esc.h"), -1) << path;
        EXPECT_TRUE(Contains(capture.Finish(), "IParse ERROR: Refused include")) << path;
        EXPECT_EQ(parser.FindVariable("outside"), nullptr) << path;
    }
    // The file is beside the tree and not in it, so it has to be removed separately.
    fs::remove(m_tree.Root().parent_path() / ("pscript_outside_" + std::to_string(getpid()) + ".h"));
}

TEST_F(IParserTest, StrayCharacterEndsTheTextWithAWarning) {
    int result = 1;
    const std::string said = ParseLogged("int a = 1;\n;\nint b = 2;\n", &result);
    // 0x3b is the stray ";". It is treated as the end of the text, so the result is still 0
    // although b was not read; the warning is the only sign.
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(Contains(said, "IParse WARNING: Unexpected character 0x3b")) << said;
    EXPECT_EQ(Int("a"), 1);
    EXPECT_FALSE(Declared("b"));
}

TEST_F(IParserTest, TokenPoolCanBeRecreated) {
    // Removes the pool made in SetUp, so the parse below has to start without one.
    IParserTokenPoolDestroy();
    EXPECT_EQ(Parse("int a = 1 + 1;"), 0);  // made again on demand
    EXPECT_EQ(Int("a"), 2);
    IParserTokenPoolDestroy();
    IParserTokenPoolCreate();
    // A repeated Create must leave a usable pool, which the parse below checks.
    IParserTokenPoolCreate();
    EXPECT_EQ(Parse("int b = 3;"), 0);
    EXPECT_EQ(Int("b"), 3);
}

}  // namespace
