/*
 * Exercises file access through LFile and the workers that do its reading and writing, among them
 * one over a memory block and a null one that answers for a closed file. LTextFile adds
 * characters, lines and the byte order mark on top, fed from files or from a block. DataFileTest
 * writes its files before it mounts the tree, since opening a plain path for reading finds only
 * what the scan has seen.
 */
#include "core/LFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/LFileSystem.h"
#include "core/LTextFile.h"
#include "support/TempDataTree.h"

namespace fs = std::filesystem;

namespace {

// GetChar returns 0 at the end, so this suits only text without zero bytes.
std::string ReadAll(LTextFile& file) {
    std::string out;
    for (char c = file.GetChar(); c; c = file.GetChar()) out += c;
    return out;
}

TEST(FileWorkerBuffTest, SeekClampsToTheBlock) {
    uint8_t block[100] = {};
    // Targets outside the 100 bytes are pulled to the nearest end, so 10 - 20 gives 0 and 10 + 200
    // gives 100. Adding 10 to INT64_MAX would overflow, so the clamp cannot rely on the plain sum.
    // Origin 3 is not valid: the seek fails and the position stays at 10.
    struct Case {
        int64_t offset;
        int32_t origin;
        int32_t result;
        uint64_t position;  // starting from 10
    } cases[] = {
        {5, LFILE_SEEK_CUR, LFILE_OK, 15},        {-20, LFILE_SEEK_CUR, LFILE_OK, 0},
        {200, LFILE_SEEK_CUR, LFILE_OK, 100},     {40, LFILE_SEEK_SET, LFILE_OK, 40},
        {-1, LFILE_SEEK_SET, LFILE_OK, 0},        {-30, LFILE_SEEK_END, LFILE_OK, 70},
        {5, LFILE_SEEK_END, LFILE_OK, 100},       {INT64_MAX, LFILE_SEEK_CUR, LFILE_OK, 100},
        {INT64_MIN, LFILE_SEEK_CUR, LFILE_OK, 0}, {1, 3, LFILE_SEEK_FAILED, 10},
    };
    for (const Case& c : cases) {
        int32_t result = -1;
        LFileWorkerBuff worker(static_cast<void*>(block), sizeof(block), &result);
        ASSERT_EQ(result, LFILE_OK);
        ASSERT_EQ(worker.Seek(10, LFILE_SEEK_SET), LFILE_OK);
        EXPECT_EQ(worker.Seek(c.offset, c.origin), c.result) << c.offset << " from " << c.origin;
        uint64_t position = 999;
        EXPECT_EQ(worker.Tell(&position), LFILE_OK);
        EXPECT_EQ(position, c.position) << c.offset << " from " << c.origin;
    }
}

TEST(FileWorkerBuffTest, ReadWriteAndLinesStayInsideTheBlock) {
    char block[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    int32_t result = -1;
    LFileWorkerBuff worker(static_cast<void*>(block), sizeof(block), &result);
    ASSERT_EQ(worker.Seek(4, LFILE_SEEK_SET), LFILE_OK);
    uint32_t n = 99;
    // Four bytes remain after position 4, so "0123" is written and the rest dropped, with n
    // telling how much went in.
    EXPECT_EQ(worker.Write("0123456789", 10, &n), LFILE_SHORT_WRITE);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(std::string(block, 8), "abcd0123");
    EXPECT_EQ(worker.Write("x", 1, &n), LFILE_SHORT_WRITE);
    EXPECT_EQ(n, 0u);
    char out[16];
    EXPECT_EQ(worker.Read(out, 4, &n), LFILE_NOTHING_READ);
    EXPECT_EQ(n, 0u);
    // Three back from the end is position 5, where "123" begins. A read that gets fewer bytes than
    // asked is still LFILE_OK; the error comes only when none are left.
    worker.Seek(-3, LFILE_SEEK_END);
    EXPECT_EQ(worker.Read(out, 16, &n), LFILE_OK);
    EXPECT_EQ(std::string(out, n), "123");
    uint64_t size = 0;
    EXPECT_EQ(worker.GetSize(&size), LFILE_OK);
    EXPECT_EQ(size, 8u);

    // Lines: through '\n', cut at size - 1, empty at the end.
    const char text[] = "one\ntwo words\nend";
    // The const pointer selects the read-only constructor, and sizeof(text) - 1 leaves out the
    // literal's terminator.
    LFileWorkerBuff lines(static_cast<const void*>(text), sizeof(text) - 1, &result);
    char line[8];
    EXPECT_EQ(lines.ReadLine(line, sizeof(line), &n), LFILE_OK);
    EXPECT_STREQ(line, "one\n");
    // With 8 bytes only 7 characters fit beside the terminator, so "two words\n" takes two reads.
    EXPECT_EQ(lines.ReadLine(line, sizeof(line), &n), LFILE_OK);
    EXPECT_STREQ(line, "two wor");
    EXPECT_EQ(n, 7u);
    EXPECT_EQ(lines.ReadLine(line, sizeof(line), &n), LFILE_OK);
    EXPECT_STREQ(line, "ds\n");
    EXPECT_EQ(lines.ReadLine(line, sizeof(line), &n), LFILE_OK);
    EXPECT_STREQ(line, "end");
    EXPECT_EQ(lines.ReadLine(line, sizeof(line), &n), LFILE_NOTHING_READ);
    EXPECT_EQ(n, 0u);
    EXPECT_STREQ(line, "");
    // A read-only block refuses writes.
    lines.Seek(0, LFILE_SEEK_SET);
    // There is room at position 0, so the refusal comes from the block being read-only and not
    // from its end.
    EXPECT_EQ(lines.Write("x", 1, &n), LFILE_SHORT_WRITE);

    LFileWorkerBuff none(static_cast<void*>(nullptr), 10, &result);
    EXPECT_EQ(result, LFILE_NO_FILE);
    EXPECT_EQ(none.Read(out, 1, &n), LFILE_NO_FILE);
    EXPECT_EQ(none.Seek(0, 0), LFILE_NO_FILE);
}

TEST(FileWorkerNullTest, ClosedFileAnswersWithTheNullCodes) {
    LFile file;
    EXPECT_FALSE(file.IsOpen());
    char buffer[4];
    uint64_t value = 5;
    EXPECT_EQ(file.Read(buffer, 4), LFILE_NOTHING_READ);
    EXPECT_EQ(file.ReadLine(buffer, 4), LFILE_NOTHING_READ);
    EXPECT_EQ(file.Write("ab", 2), LFILE_SHORT_WRITE);
    EXPECT_EQ(file.Seek(0, 0), LFILE_SEEK_FAILED);
    EXPECT_EQ(file.Tell(&value), LFILE_NULL_TELL);
    EXPECT_EQ(file.GetSize(&value), LFILE_NOTHING_READ);
    EXPECT_EQ(file.Flush(), LFILE_NULL_FLUSH);
    // The null worker has a code of its own for Close, while closing an LFile that is not open
    // counts as success.
    EXPECT_EQ(LFileWorkerNull::Get()->Close(), LFILE_NULL_CLOSE);
    EXPECT_EQ(file.Close(), LFILE_OK);
    EXPECT_EQ(file.Open(nullptr, "rb"), LFILE_NO_FILE);
    EXPECT_EQ(file.Open("x", nullptr), LFILE_NO_FILE);
}

// A data file system over a temporary working directory.
class DataFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal assertion inside Open ends only Open itself; the macro makes SetUp stop as well.
        ASSERT_NO_FATAL_FAILURE(m_tree.Open("palisade_file"));
        m_tree.Write("Data/Three.txt", "ab\nc\n\nlast");
        m_tree.Write("Data/bom.txt", "\xEF\xBB\xBFkey=1\n");
        m_tree.Write("Data/nobom.txt", "\xEF\xBBx");
        m_tree.Mount();
    }
    void TearDown() override { m_tree.Close(); }

    TempDataTree m_tree;
};

TEST_F(DataFileTest, OpenReadsThroughTheDataFileSystem) {
    LFile file;
    ASSERT_EQ(file.Open("DATA/three.TXT", "rb"), LFILE_OK);
    EXPECT_STREQ(file.GetName(), "DATA/three.TXT");
    uint64_t size = 0;
    EXPECT_EQ(file.GetSize(&size), LFILE_OK);
    EXPECT_EQ(size, 10u);
    char text[16] = {};
    uint32_t n = 0;
    EXPECT_EQ(file.Read(text, sizeof(text), &n), LFILE_OK);
    EXPECT_EQ(n, 10u);
    // The first read asked for 16 bytes and got all 10, so this one starts at the end.
    EXPECT_EQ(file.Read(text, sizeof(text), &n), LFILE_EOF);
    EXPECT_EQ(file.Close(), LFILE_OK);
    EXPECT_FALSE(file.IsOpen());

    // On disk but written after the scan: not found, unless forced or written.
    m_tree.Write("Data/late.txt", "late");
    EXPECT_EQ(file.Open("Data\\late.txt", "rb"), LFILE_NO_FILE);
    EXPECT_FALSE(file.IsOpen());
    // The third argument forces the open past the scanned tree; a path starting with "./" gets
    // there without it.
    EXPECT_EQ(file.Open("Data\\late.txt", "rb", true), LFILE_OK);
    EXPECT_EQ(file.Open("./Data/late.txt", "rb"), LFILE_OK);

    ASSERT_EQ(file.Open("Data/written.txt", "wb"), LFILE_OK);
    EXPECT_EQ(file.Printf("%s=%d\n", "count", 42), LFILE_OK);
    file.Close();
    std::ifstream in(m_tree.Root() / "Data" / "written.txt");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "count=42");
}

TEST_F(DataFileTest, TextFileCharactersLinesAndByteOrderMark) {
    LTextFile text;
    ASSERT_EQ(text.Open("data\\three.txt", "rb"), LFILE_OK);
    EXPECT_FALSE(text.HasUtf8Mark());
    EXPECT_EQ(ReadAll(text), "ab\nc\n\nlast");
    EXPECT_EQ(text.GetChar(), 0);

    ASSERT_EQ(text.Open("data/bom.txt", "rb"), LFILE_OK);
    EXPECT_TRUE(text.HasUtf8Mark());
    EXPECT_EQ(text.GetChar(), 'k');
    // A different letter is pushed back to show that the next read returns the given character and
    // not the one in the file.
    text.UngetChar('K');
    EXPECT_EQ(ReadAll(text), "Key=1\n");

    // Two bytes of a mark are content.
    ASSERT_EQ(text.Open("data/nobom.txt", "rb"), LFILE_OK);
    EXPECT_FALSE(text.HasUtf8Mark());
    EXPECT_EQ(ReadAll(text), "\xEF\xBBx");

    // Lines from a block; a size above the line buffer is cut.
    const std::string longLine(700, 'q');
    LTextFile block;
    ASSERT_EQ(block.OpenBuffer(longLine.data(), static_cast<uint32_t>(longLine.size())), LFILE_OK);
    char line[1024];
    EXPECT_EQ(block.ReadLine(line, sizeof(line)), LFILE_OK);
    // The caller's buffer could hold all 700 characters, so the cut comes from kLineSize.
    EXPECT_EQ(std::strlen(line), static_cast<size_t>(LTextFile::kLineSize - 1));
    EXPECT_EQ(block.GetLineCount(), 1);
    // The characters start again at the line just read.
    EXPECT_EQ(ReadAll(block), longLine);
    EXPECT_EQ(block.ReadLine(line, sizeof(line)), LFILE_NOTHING_READ);
    EXPECT_EQ(block.GetChar(), 0);

    LTextFile missing;
    EXPECT_EQ(missing.Open("data/none.txt", "rb"), LFILE_NO_FILE);
    EXPECT_EQ(missing.GetChar(), 0);
}

TEST(TextFileTest, GetLineIsTheLineBeingRead) {
    const std::string text = "ab\ncd\r\n" + std::string(600, 'q');
    LTextFile file;
    ASSERT_EQ(file.OpenBuffer(text.data(), static_cast<uint32_t>(text.size())), LFILE_OK);
    struct Step {
        int chars;  // characters read since the previous step
        const char* line;
        int count;
    };
    const std::string clamped(LTextFile::kLineSize - 1, 'q');
    const std::string rest(600 - (LTextFile::kLineSize - 1), 'q');
    const Step steps[] = {
        {0, "", 0},
        {1, "ab\n", 1},
        {2, "ab\n", 1},  // its '\n' read, the next line not yet
        {1, "cd\r\n", 2},
        {3, "cd\r\n", 2},
        {1, clamped.c_str(), 3},
        {LTextFile::kLineSize - 2, clamped.c_str(), 3},
        {1, rest.c_str(), 4},
        {int(rest.size()), "", 4},  // the read past the end empties it
    };
    for (const Step& step : steps) {
        for (int i = 0; i < step.chars; ++i) file.GetChar();
        EXPECT_STREQ(file.GetLine(), step.line) << step.count;
        EXPECT_EQ(file.GetLineCount(), step.count);
    }
    EXPECT_EQ(file.GetChar(), 0);
}

}  // namespace
