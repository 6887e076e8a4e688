/*
 * Checks how text is split into lines and tokens and how tokens become numbers. Most tests feed
 * the parser's stream from memory, then take a line with NextLine and read tokens from it until an
 * empty string marks its end. The last test also opens files, to show that names are looked up in
 * the mounted data tree and not on disk.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "render/Quarn3D_TextFileParser.h"
#include "scene/Quarn3D_TextFileStream.h"
#include "support/TempDataTree.h"

namespace {

// Returns one string per line, with a bar after each token, so "beta=2" becomes "beta|2|". A line
// holding only a comment gives no entry at all.
std::vector<std::string> Tokens(const std::string& text) {
    Quarn3D_TextFileParser parser;
    parser.GetStream().OpenText(text.data(), text.size(), "t");
    std::vector<std::string> out;
    while (parser.NextLine()) {
        std::string line;
        for (const char* t = parser.NextToken(); *t; t = parser.NextToken()) line += std::string(t) + "|";
        out.push_back(line);
    }
    return out;
}

TEST(TextFileStream, EveryLineEndEndsOneLine) {
    const std::string lf = "alpha 1\nbeta=2\n# note\n\tgamma\n";
    const std::string crlf = "alpha 1\r\nbeta=2\r\n# note\r\n\tgamma\r\n";
    const std::string cr = "alpha 1\rbeta=2\r# note\r\tgamma\r";
    const std::vector<std::string> want = {"alpha|1|", "beta|2|", "gamma|"};
    EXPECT_EQ(Tokens(lf), want);
    EXPECT_EQ(Tokens(crlf), want);
    EXPECT_EQ(Tokens(cr), want);
    // An empty line is a line, not the end.
    Quarn3D_TextFileStream s;
    const std::string blank = "a\n\nb";
    s.OpenText(blank.data(), blank.size(), "b");
    EXPECT_STREQ(s.ReadLine(), "a");
    EXPECT_STREQ(s.ReadLine(), "");
    EXPECT_STREQ(s.ReadLine(), "b");
    EXPECT_EQ(s.ReadLine(), nullptr);
}

TEST(TextFileStream, NumbersAndPairs) {
    const std::string text = "12abc -7 +3 x 2.5e1 -.5 inf  (1.5,2) (3,x) 1,5 99999999999";
    Quarn3D_TextFileParser p;
    p.GetStream().OpenText(text.data(), text.size(), "n");
    ASSERT_NE(p.NextLine(), nullptr);
    // A number ends at the first character that doesn't fit, but the whole token is consumed:
    // "12abc" gives 12 and the next read starts at -7. A token with no number, such as "x", gives
    // 0.
    EXPECT_EQ(p.NextInt(), 12);
    EXPECT_EQ(p.NextInt(), -7);
    EXPECT_EQ(p.NextInt(), 3);
    EXPECT_EQ(p.NextInt(), 0);
    EXPECT_EQ(p.NextFloat(), 25.0f);
    EXPECT_EQ(p.NextFloat(), -0.5f);
    EXPECT_TRUE(std::isinf(p.NextFloat()));
    Vector2 v = p.NextVector2();
    EXPECT_EQ(v.x, 1.5f);
    EXPECT_EQ(v.y, 2.0f);
    v = p.NextVector2();
    EXPECT_EQ(v.x, 3.0f);
    EXPECT_EQ(v.y, 0.0f);
    // A decimal comma is not a decimal point, whatever the locale.
    EXPECT_EQ(p.NextFloat(), 1.0f);
    // Too large a value is clamped to the largest int. The token keeps its full text, as the unget
    // below shows.
    EXPECT_EQ(p.NextInt(), 2147483647);
    p.UngetToken();
    EXPECT_STREQ(p.NextToken(), "99999999999");
    EXPECT_STREQ(p.NextToken(), "");
}

TEST(TextFileStream, LongTokensAreCutAndOpenReadsDataFilesOnly) {
    const std::string text = std::string(600, 'x') + " next";
    Quarn3D_TextFileParser p;
    p.GetStream().OpenText(text.data(), text.size(), "long");
    ASSERT_NE(p.NextLine(), nullptr);
    // One place in the buffer goes to the terminator. The rest of the 600 characters is discarded
    // and doesn't turn up as a second token.
    EXPECT_EQ(std::string(p.NextToken()).size(), size_t(Quarn3D_TextFileParser::kTokenSize - 1));
    EXPECT_STREQ(p.NextToken(), "next");

    TempDataTree tree;
    ASSERT_NO_FATAL_FAILURE(tree.Open("textstream"));
    tree.Write("text/tokens.txt", "# head\r\nkey=value\r\n");
    tree.Mount();
    const std::string outside = testing::TempDir() + "outside_tokens.txt";
    // The file really exists and holds valid text, so the refusal below must come from its name
    // and not from a failed read.
    FILE* f = fopen(outside.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("key=value\r\n", f);
    fclose(f);
    Quarn3D_TextFileParser q;
    ASSERT_EQ(q.GetStream().Open("text/tokens.txt"), 0);
    ASSERT_NE(q.NextLine(), nullptr);
    EXPECT_STREQ(q.NextToken(), "key");
    EXPECT_STREQ(q.NextToken(), "value");
    EXPECT_EQ(q.NextLine(), nullptr);
    // A disk path, even of a real file, is not a data name.
    EXPECT_EQ(q.GetStream().Open(outside.c_str()), 1);
    EXPECT_EQ(q.GetStream().Open("/nonexistent/file.txt"), 1);
}

}  // namespace
