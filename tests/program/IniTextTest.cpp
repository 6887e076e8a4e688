/*
 * Checks that ini text is compacted to bare lines and that values are then found by section and
 * key. The fixture's tests write small files, call Scan, and read them through GetIniString and
 * GetIniInt, which name the file, or through LoadIniText followed by FindIniValue, which searches
 * the text loaded last. That text is a cache shared by the whole process and holds one file at a
 * time, so the fixture clears it around each test. The last test points the global file system at
 * the shipped data instead and puts it back afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../services/OdfTestTree.h"
#include "program/IniText.h"

namespace {

TEST(IniTextCompaction, DropsBlanksAndCommentsAndKeepsQuotedRuns) {
    // Input and expected output. Outside quotes, blanks, control characters and carriage returns
    // go, and a semicolon or double slash cuts the rest of the line. Quote marks go too but what
    // they enclose stays, and an unclosed quote runs to the end of the input. A single slash is
    // ordinary text.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Key = Some Value ; note\n", "Key=SomeValue\n"},
        {"a=1 // the rest\r\nb=2\r\n", "a=1\nb=2\n"},
        {"Font = \"Deja Vu ; Sans\"\n", "Font=Deja Vu ; Sans\n"},
        {"\t[ Config ]\n\x01x=\"unclosed  run", "[Config]\nx=unclosed  run"},
        {"half/slash=1\n", "half/slash=1\n"},
        {";only a comment", ""},
    };
    for (const auto& [in, out] : cases) {
        char buffer[64];
        // The result is the length written without the terminator, 8 for the second case.
        const int n = CompactIniText(in.data(), in.size(), buffer, sizeof(buffer));
        EXPECT_EQ(std::string(buffer), out) << in;
        EXPECT_EQ(n, int(out.size())) << in;
    }
    // The output stops at its room, terminated.
    const std::string longLine(100, 'x');
    // Room for 8 bytes gives 7 characters and the terminator, however long the input is.
    char small[8];
    EXPECT_EQ(CompactIniText(longLine.data(), longLine.size(), small, sizeof(small)), 7);
    EXPECT_STREQ(small, "xxxxxxx");
}

class IniTextTest : public OdfTestTree {
protected:
    void SetUp() override {
        OdfTestTree::SetUp();
        // A cached file is found by name, so text left by an earlier test could answer for a new
        // file of the same name.
        ClearIniText();
    }
    void TearDown() override {
        ClearIniText();
        OdfTestTree::TearDown();
    }
    // The lower-case default sets a miss apart from a found value, which comes back in upper case.
    std::string Get(const char* section, const char* key, const char* file = "lang.ini") {
        char out[64];
        GetIniString(section, key, "<default>", out, sizeof(out), file);
        return out;
    }
};

TEST_F(IniTextTest, ValuesComeBackUpperCasedFromTheirSection) {
    // ShellFont also stands in an earlier section and ShellFontSize2 only in a later one, so a
    // search that ignores section bounds would return the wrong value.
    Write("lang.ini",
          "; fonts\n[Other]\nShellFont = wrong\n[Config]\nShellFont = \"Deja Vu Sans\"\nShellFontSize1 = 16\n"
          "[Later]\nShellFontSize2 = 9\n");
    Scan();
    EXPECT_EQ(Get("Config", "ShellFont"), "DEJA VU SANS");
    EXPECT_EQ(Get("config", "shellfont"), "DEJA VU SANS");
    EXPECT_EQ(Get("Other", "ShellFont"), "WRONG");
    EXPECT_EQ(Get("Config", "ShellFontSize2"), "<default>");  // only in a later section
    EXPECT_EQ(Get("Missing", "ShellFont"), "<default>");
    EXPECT_EQ(Get("Config", "ShellFont", "absent.ini"), "<default>");
    EXPECT_EQ(Get("Config", "ShellFont", ""), "<default>");
    EXPECT_EQ(Get("", "ShellFont"), "<default>");
    EXPECT_EQ(GetIniInt("Config", "ShellFontSize1", 14, "lang.ini"), 16);
    // The default 12, not the 9 under [Later].
    EXPECT_EQ(GetIniInt("Config", "ShellFontSize2", 12, "lang.ini"), 12);
}

TEST_F(IniTextTest, AKeyMatchesOnlyItsOwnLine) {
    // The order matters: ShellFontSize1 comes first, so matching only the start (ShellFont) or the
    // end (Size1) of a key would give 14.
    Write(
        "keys.ini",
        "[Config]\nShellFontSize1 = 14\nShellFont = Serif\nSize1 = 3\nXSize = 5\nSpaced Key = 8\nNoSep 7\n");
    Scan();
    // Keys that are the start or the end of earlier keys find their own lines.
    EXPECT_EQ(Get("Config", "ShellFont", "keys.ini"), "SERIF");
    EXPECT_EQ(Get("Config", "Size1", "keys.ini"), "3");
    // Size begins Size1 and ends XSize but is no key itself.
    EXPECT_EQ(Get("Config", "Size", "keys.ini"), "<default>");
    EXPECT_EQ(Get("Config", "ShellFontSize", "keys.ini"), "<default>");
    // Blanks inside a key are dropped by the compaction.
    EXPECT_EQ(Get("Config", "SpacedKey", "keys.ini"), "8");
    // Without a separator the line holds no value.
    EXPECT_EQ(Get("Config", "NoSep", "keys.ini"), "<default>");
}

TEST_F(IniTextTest, FindReportsMisses) {
    Write("edge.ini", "[Config]\nA=1\n[End]");
    Scan();
    // FindIniValue takes no file name, so the load has to come first. It returns 0 when found and
    // -1 on a miss.
    ASSERT_NE(LoadIniText("edge.ini"), nullptr);
    char out[8];
    EXPECT_EQ(FindIniValue("Config", "A", out, sizeof(out)), 0);
    EXPECT_STREQ(out, "1");
    EXPECT_EQ(FindIniValue("End", "A", out, sizeof(out)), -1);  // header at the very end
    // Names of 255 characters are over the limit and 254 are within it; both end in -1 here.
    EXPECT_EQ(FindIniValue(std::string(255, 'S').c_str(), "A", out, sizeof(out)), -1);
    EXPECT_EQ(FindIniValue("Config", std::string(255, 'K').c_str(), out, sizeof(out)), -1);
    EXPECT_EQ(FindIniValue(std::string(254, 'S').c_str(), "A", out, sizeof(out)), -1);  // allowed, absent
}

TEST_F(IniTextTest, ValuesAreCutToTheBuffer) {
    Write("long.ini", "[Config]\nName=abcdefghijklmnop\n");
    Scan();
    // Five characters and the terminator fit.
    char out[6];
    GetIniString("Config", "Name", "d", out, sizeof(out), "long.ini");
    EXPECT_STREQ(out, "ABCDE");
    // Only the terminator fits; the initial 'x' shows that it is really written.
    char tiny[1] = {'x'};
    GetIniString("Config", "Name", "default", tiny, sizeof(tiny), "long.ini");
    EXPECT_EQ(tiny[0], '\0');
}

TEST_F(IniTextTest, IntegersScanLikePercentI) {
    // The prefix picks the base: 0x1F is 31 and 010 is octal 8. Scanning stops at the first
    // character that does not fit, so 12px gives 12, while a word without digits gives the
    // default, as an absent key does.
    Write("n.ini", "[N]\nDec=42\nHex=0x1F\nOct=010\nNeg=-7\nWord=big\nTail=12px\n");
    Scan();
    const std::vector<std::pair<const char*, int>> cases = {
        {"Dec", 42}, {"Hex", 31}, {"Oct", 8}, {"Neg", -7}, {"Word", 99}, {"Tail", 12}, {"Absent", 99}};
    for (const auto& [key, value] : cases) EXPECT_EQ(GetIniInt("N", key, 99, "n.ini"), value) << key;
}

TEST_F(IniTextTest, ASecondFileReplacesTheCache) {
    Write("a.ini", "[S]\nK=from a\n");
    Write("b.ini", "[S]\nK=from b\n");
    Write("empty.ini", "; nothing");
    Scan();
    EXPECT_EQ(Get("S", "K", "a.ini"), "FROMA");
    EXPECT_EQ(Get("S", "K", "A.INI"), "FROMA");  // the cached file, by name without case
    EXPECT_EQ(Get("S", "K", "b.ini"), "FROMB");
    EXPECT_EQ(Get("S", "K", "a.ini"), "FROMA");  // loaded again
    // Nothing is left after compaction, which counts as no text.
    EXPECT_EQ(LoadIniText("empty.ini"), nullptr);
    // A failed load must give the default, not the K of a file read earlier.
    EXPECT_EQ(Get("S", "K", "absent.ini"), "<default>");
}

TEST(IniTextData, ShippedLangIniGivesTheShellFonts) {
    const std::filesystem::path data = PALISADE_DATA_DIR;
    auto fs = std::make_unique<LFileSystem>(data.string().c_str());
    // The global pointer is saved because this test runs without the fixture. The item cache is
    // rebuilt after the switch so that lang.ini is looked up in the shipped data.
    LFileSystem* saved = g_pDataFileSystem;
    g_pDataFileSystem = fs.get();
    ItemCacheRebuild();
    ClearIniText();
    char font[64];
    GetIniString("Config", "ShellFont", "", font, sizeof(font), "lang.ini");
    EXPECT_STRNE(font, "");
    // With a default of 0, the 14 and 12 can only come from the file.
    EXPECT_EQ(GetIniInt("Config", "ShellFontSize1", 0, "lang.ini"), 14);
    EXPECT_EQ(GetIniInt("Config", "ShellFontSize2", 0, "lang.ini"), 12);
    // Both caches are emptied before the old file system returns, so nothing read from the shipped
    // data stays behind. The checks above are EXPECTs, so this also runs when one fails.
    ClearIniText();
    ItemCacheClear();
    g_pDataFileSystem = saved;
}

}  // namespace
