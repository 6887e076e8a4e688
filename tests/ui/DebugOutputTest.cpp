// Debug output and the debug printer drawn with the default font on
// llvmpipe: which blocks appear, where, for how long, and how the printer's
// cells are formatted.
#include <cstring>
#include <string>
#include <vector>

#include "services/TextFixture.h"
#include "ui/DebugOutput.h"

namespace {

// The debug output and the printer are globals shared by these tests, so the fixture resets both
// around each test. A test posts or adds rows, draws once between Begin() and its checks, then
// reads back counts, the last text handed to the font, or lit pixels.
class DebugOutputDraw : public TextFixture {
protected:
    void SetUp() override {
        TextFixture::SetUp();
        g_debugOutput.CleanUp();
        g_debugOutput.Init();
    }
    void TearDown() override {
        g_debugOutput.CleanUp();
        // AddRow ignores rows while this switch is 0, so clearing it keeps a test that turned the
        // display on from changing what the next one sees.
        g_bProfileDisplay = 0;
        g_debugPrinter.Draw();
        TextFixture::TearDown();
    }
    // Lit pixels of debug row n (0 first).
    int RowLit(int n) {
        // The band is derived from the font's line height, so the row checks keep working if the
        // font metrics change. The right limit of 512 is the width the tests pass to StartText.
        const int top = int(DebugOutput::kTop) + n * LineHeight();
        return LitCount(int(DebugOutput::kLeft), top, 512, top + LineHeight());
    }
    int RowRight(int n) {
        // The rightmost lit pixel stands in for the width of the text, which tells a long line
        // from a short one without comparing glyphs.
        const int top = int(DebugOutput::kTop) + n * LineHeight();
        return RightmostLit(int(DebugOutput::kLeft), top, 512, top + LineHeight());
    }
};

TEST_F(DebugOutputDraw, TheSecondPostUnderOneNameAndKeyReplacesTheFirst) {
    StartText(512, 128);
    DebugOutputPrint("first text that is long", "ai", 1);
    DebugOutputPrint("II", "ai", 1);
    EXPECT_EQ(g_debugOutput.GetEntryCount(), 1);
    Begin();
    // Taken after Begin(), so the difference counts only what g_debugOutput.Draw() submits.
    const uint64_t draws = Dev()->GetDrawCount();
    g_debugOutput.Draw();
    EXPECT_EQ(Dev()->GetDrawCount(), draws + 1) << "one line drawn";
    EXPECT_STREQ(Quarn3D_FontTextBuffer(), "II");
    EXPECT_GT(RowLit(0), 0);
    EXPECT_LT(RowRight(0), int(DebugOutput::kLeft) + 20) << "only the short second text";
    EXPECT_EQ(RowLit(1), 0);
    EXPECT_EQ(LitCount(0, 0, 512, int(DebugOutput::kTop)), 0) << "nothing above the column";
    EXPECT_EQ(LitCount(0, 0, int(DebugOutput::kLeft), 128), 0) << "nothing left of the column";
}

TEST_F(DebugOutputDraw, OneNameWithTwoKeysShowsTwoBlocksInPostingOrder) {
    StartText(512, 128);
    // Key 2 is posted before key 1 and has the longer text, so sorting by key instead of by
    // posting order would swap the two widths and fail the test.
    DebugOutputPrint("IIIIIIIIIIII", "ai", 2);
    DebugOutputPrint("I", "ai", 1);
    EXPECT_EQ(g_debugOutput.GetEntryCount(), 2);
    Begin();
    g_debugOutput.Draw();
    EXPECT_GT(RowLit(0), 0);
    EXPECT_GT(RowLit(1), 0);
    EXPECT_GT(RowRight(0), RowRight(1) + 20) << "the long block first, the short one below";
    EXPECT_EQ(RowLit(2), 0);
}

TEST_F(DebugOutputDraw, WhatWasPostedIsDrawnForOneFrameOnly) {
    StartText(512, 128);
    DebugOutputPrint("frame one", "ai", 1);
    Begin();
    g_debugOutput.Draw();
    EXPECT_GT(RowLit(0), 0);
    // Drawing also empties the entries. The second frame therefore adds no draw call and leaves
    // row 0 dark.
    EXPECT_EQ(g_debugOutput.GetEntryCount(), 0);
    Dev()->EndScene();
    Begin();
    const uint64_t draws = Dev()->GetDrawCount();
    g_debugOutput.Draw();
    EXPECT_EQ(Dev()->GetDrawCount(), draws);
    EXPECT_EQ(RowLit(0), 0);
}

TEST_F(DebugOutputDraw, APercentIsDrawnAsAPercentAndTheNameIsCopied) {
    StartText(512, 128);
    char name[16];
    std::strcpy(name, "scratch");
    DebugOutputPrint("100%s %d%%", name, 7);
    std::strcpy(name, "other");  // the caller's buffer is reused
    // The literal "scratch" has to match the entry posted from the buffer, which now reads
    // "other". Had the entry kept the caller's pointer, the names would differ and there would be
    // two entries.
    DebugOutputPrint("100%", "scratch", 7);
    EXPECT_EQ(g_debugOutput.GetEntryCount(), 1) << "the entry kept its own name";
    Begin();
    g_debugOutput.Draw();
    EXPECT_STREQ(Quarn3D_FontTextBuffer(), "100%");
    EXPECT_GT(RowLit(0), 0);
}

TEST_F(DebugOutputDraw, TheBucketMixesTheNameBytesAndTheKey) {
    // "ab": h = 'a' ^ ('b' << 1) = 0x61 ^ 0xC4 = 0xA5.
    EXPECT_EQ(DebugOutput::Bucket("ab", 0), 0xA5 & 63);
    // The key is added before the mask is applied: 0xA5 is 165, and 165 & 63 = 37, while (165 + 3)
    // & 63 = 40.
    EXPECT_EQ(DebugOutput::Bucket("ab", 3), (0xA5 + 3) & 63);
    EXPECT_EQ(DebugOutput::Bucket("", 65), 1);
}

TEST_F(DebugOutputDraw, PrinterCellsAreFormattedAndTextsCut) {
    g_bProfileDisplay = 1;
    DebugCell cells[3] = {};
    cells[0].m_kind = DebugCell::KIND_INT;
    cells[0].m_value.i = 42;
    cells[1].m_kind = DebugCell::KIND_FLOAT;
    cells[1].m_hint = 999;  // not read
    cells[1].m_value.f = 3.14159f;
    cells[2].m_kind = DebugCell::KIND_TEXT;
    cells[2].m_value.text = "abcdefghijklmnopqrstuvwxyz0123";
    g_debugPrinter.AddRow(cells, 3, __FILE__, __LINE__);
    ASSERT_EQ(g_debugPrinter.GetRowCount(), 1);
    // The integer is padded to 6 characters, the float to 10 with two decimals, and the
    // 30-character text is cut to its first 24.
    EXPECT_EQ(g_debugPrinter.GetRow(0),
              (std::vector<std::string>{"    42", "      3.14", "abcdefghijklmnopqrstuvwx"}));
}

TEST_F(DebugOutputDraw, PrinterKeepsAtMost120RowsAndNothingWhileTheDisplayIsOff) {
    DebugCell cell = {};
    cell.m_kind = DebugCell::KIND_INT;
    g_bProfileDisplay = 0;
    g_debugPrinter.AddRow(&cell, 1, __FILE__, __LINE__);
    EXPECT_EQ(g_debugPrinter.GetRowCount(), 0);
    g_bProfileDisplay = 1;
    // One row more than fits. Row 119 still holds the value 119 afterwards, so the surplus row is
    // dropped rather than pushing out the oldest.
    for (int i = 0; i < 121; ++i) {
        cell.m_value.i = i;
        g_debugPrinter.AddRow(&cell, 1, __FILE__, __LINE__);
    }
    EXPECT_EQ(g_debugPrinter.GetRowCount(), DebugPrinter::kMaxRows);
    EXPECT_EQ(g_debugPrinter.GetRow(119)[0], "   119");
}

TEST_F(DebugOutputDraw, PrinterDrawsItsRowsFromTheTopLeftAndEmpties) {
    StartText(512, 128);
    g_bProfileDisplay = 1;
    DebugCell cells[2] = {};
    cells[0].m_kind = DebugCell::KIND_TEXT;
    cells[0].m_value.text = "Scope:";
    cells[1].m_kind = DebugCell::KIND_INT;
    cells[1].m_value.i = 12345;
    g_debugPrinter.AddRow(cells, 2, __FILE__, __LINE__);
    Begin();
    g_debugPrinter.Draw();
    EXPECT_EQ(g_debugPrinter.GetRowCount(), 0);
    const int top = int(DebugPrinter::kTop), bottom = top + LineHeight();
    // The range stops at x 200, short of the second column, so the integer's pixels cannot satisfy
    // the check on the first cell.
    EXPECT_GT(LitCount(5, top, 200, bottom), 0) << "the first cell from x 5";
    EXPECT_GT(LitCount(225, top, 512, bottom), 0) << "the second cell from x 225";
    EXPECT_EQ(LitCount(0, 0, 512, top), 0);
    EXPECT_EQ(LitCount(0, bottom + 2, 512, 128), 0);
    // The font buffer keeps the last text drawn, which is the second cell, padded to 6 characters.
    EXPECT_STREQ(Quarn3D_FontTextBuffer(), " 12345");
}

}  // namespace
