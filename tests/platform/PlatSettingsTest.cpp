/*
 * Checks where the settings file is looked for and how its text is turned into values. The fixture
 * moves the configuration and home folders to a temporary place; a test then writes registry.cfg
 * there with WriteSettings and looks values up through Get. Problems found while reading come back
 * as text with line numbers, so the tests compare both the value and the report. The environment
 * is shared by the whole process, so it has to be saved before it is changed and put back after
 * each test.
 */
#include "platform/PlatSettings.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

// Points XDG_CONFIG_HOME (and HOME) at a fresh temporary folder for the test
// and restores both afterwards.
class PlatSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/platsettingsXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_tmp = pattern;
        // Both variables are saved before either is overwritten, or TearDown would put back the
        // temporary paths.
        Save("XDG_CONFIG_HOME", m_savedXdg, m_hadXdg);
        Save("HOME", m_savedHome, m_hadHome);
        setenv("XDG_CONFIG_HOME", (m_tmp + "/config").c_str(), 1);
        setenv("HOME", (m_tmp + "/home").c_str(), 1);
        ASSERT_EQ(system(("mkdir -p " + m_tmp + "/config/palisade " + m_tmp + "/home").c_str()), 0);
    }
    void TearDown() override {
        Restore("XDG_CONFIG_HOME", m_savedXdg, m_hadXdg);
        Restore("HOME", m_savedHome, m_hadHome);
        system(("rm -rf " + m_tmp).c_str());
    }
    // Keeps apart a variable that is unset and one that is set but empty, so that Restore can
    // unset the first and set the second to "". The text is copied because a later setenv may
    // invalidate what getenv returned.
    static void Save(const char* name, std::string& value, bool& had) {
        const char* v = getenv(name);
        had = v != nullptr;
        value = v ? v : "";
    }
    static void Restore(const char* name, const std::string& value, bool had) {
        if (had)
            setenv(name, value.c_str(), 1);
        else
            unsetenv(name);
    }
    void WriteSettings(const std::string& text) {
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before the next lookup. Opening it replaces the earlier contents, and binary mode
        // writes line ends as given.
        std::ofstream(m_tmp + "/config/palisade/registry.cfg", std::ios::binary) << text;
    }
    // The value, or "<none>" when it is not found.
    std::string Get(const char* key, const char* name, std::string* problems = nullptr) {
        std::string value;
        // The marker lets a test tell a missing value from one that is present but empty.
        return plat::SettingsGetString(key, name, value, problems) ? value : "<none>";
    }

    std::string m_tmp;
    std::string m_savedXdg, m_savedHome;
    bool m_hadXdg = false, m_hadHome = false;
};

}  // namespace

TEST_F(PlatSettingsTest, FolderFollowsXdgConfigHome) {
    std::string folder;
    ASSERT_TRUE(plat::GetSettingsFolder(folder));
    EXPECT_EQ(folder, m_tmp + "/config/palisade");
    std::string file;
    ASSERT_TRUE(plat::GetSettingsFilePath(file));
    EXPECT_EQ(file, m_tmp + "/config/palisade/registry.cfg");

    // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask.
    setenv("XDG_CONFIG_HOME", "relative/dir", 1);
    ASSERT_TRUE(plat::GetSettingsFolder(folder));
    EXPECT_EQ(folder, m_tmp + "/home/.config/palisade");
    // With the variable unset the result is the same as with a relative path: .config under HOME.
    unsetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(plat::GetSettingsFolder(folder));
    EXPECT_EQ(folder, m_tmp + "/home/.config/palisade");
}

TEST_F(PlatSettingsTest, ReadsValuesByKeyWithoutRegardToCase) {
    // Mixes both line endings, both comment signs and stray spaces, and ends without a newline.
    // "Top" stands before the first key line and so belongs to the empty key.
    WriteSettings(
        "# Palisade settings\r\n"
        "Top = level\r\n"
        "\r\n"
        "[Settings]\r\n"
        "  ProductLanguage = de  \r\n"
        "Empty=\r\n"
        "Equation=a=b\r\n"
        "; another comment\n"
        "[ Settings\\Video ]\n"
        "Width=1024\n"
        "[Other]\n"
        "ProductLanguage=fr");
    // Keys match with either slash, doubled or at the ends, and in either case. A value is split
    // at its first '=', so "Equation" gives "a=b". "Width" belongs to the subkey and is not found
    // under its parent.
    struct Case {
        const char* key;
        const char* name;
        const char* value;
    } cases[] = {
        {"Settings", "ProductLanguage", "de"},
        {"SETTINGS", "productlanguage", "de"},
        {"/Settings/", "ProductLanguage", "de"},
        {"Settings", "Empty", ""},
        {"Settings", "Equation", "a=b"},
        {"settings/video", "Width", "1024"},
        {"Settings\\\\Video", "Width", "1024"},
        {"Other", "ProductLanguage", "fr"},
        {"", "Top", "level"},
        {"Settings", "Width", "<none>"},
        {"Settings", "Missing", "<none>"},
        {"Nowhere", "ProductLanguage", "<none>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Get(c.key, c.name), c.value) << c.key << " / " << c.name;
    std::string value;
    EXPECT_FALSE(plat::SettingsGetString(nullptr, "ProductLanguage", value));
    EXPECT_FALSE(plat::SettingsGetString("Settings", nullptr, value));
}

TEST_F(PlatSettingsTest, MissingFileIsQuiet) {
    // SetUp makes the folder but no file, so this lookup finds nothing to open.
    std::string problems;
    EXPECT_EQ(Get("Settings", "ProductLanguage", &problems), "<none>");
    EXPECT_EQ(problems, "");
}

TEST_F(PlatSettingsTest, MalformedLinesAreSkippedAndReported) {
    WriteSettings(
        "[Settings]\n"
        "no equals sign\n"
        "=nameless\n"
        "Long=" +
        std::string(plat::kSettingsMaxValue + 1, 'v') +
        "\n"
        "Max=" +
        std::string(plat::kSettingsMaxValue, 'm') +
        "\n"
        "Twice=first\n"
        "Twice=second\n"
        "[Broken\n"
        "Hidden=1\n"
        "[" +
        std::string(300, 'k') +
        "]\n"
        "AlsoHidden=1\n"
        "[Settings]\n"
        "ProductLanguage=en\n" +
        std::string(plat::kSettingsMaxLine + 1, 'x') + "\n");
    std::string problems;
    EXPECT_EQ(Get("Settings", "ProductLanguage", &problems), "en");
    EXPECT_NE(problems.find("registry.cfg:2: line without '='"), std::string::npos) << problems;
    EXPECT_NE(problems.find("registry.cfg:3: empty or over-long value name"), std::string::npos) << problems;
    EXPECT_NE(problems.find("registry.cfg:4: value too long"), std::string::npos) << problems;
    EXPECT_NE(problems.find("registry.cfg:8: key without closing ']'"), std::string::npos) << problems;
    EXPECT_NE(problems.find("registry.cfg:10: key path too long"), std::string::npos) << problems;
    EXPECT_NE(problems.find("registry.cfg:14: line too long"), std::string::npos) << problems;

    // A value one character over the limit is dropped, not cut short, while one exactly at the
    // limit is kept whole.
    EXPECT_EQ(Get("Settings", "Long"), "<none>");
    EXPECT_EQ(Get("Settings", "Max"), std::string(plat::kSettingsMaxValue, 'm'));
    // Cleared so that the search below sees what this lookup reports and not what the first one
    // did.
    problems.clear();
    EXPECT_EQ(Get("Settings", "Twice", &problems), "first");
    EXPECT_NE(problems.find("registry.cfg:7: value given twice"), std::string::npos) << problems;
    // Values below a malformed key line belong to no key.
    EXPECT_EQ(Get("Broken", "Hidden"), "<none>");
    EXPECT_EQ(Get("Settings", "Hidden"), "<none>");
    EXPECT_EQ(Get(std::string(300, 'k').c_str(), "AlsoHidden"), "<none>");
}

TEST_F(PlatSettingsTest, OversizedOrBinaryFileIsRefusedWhole) {
    // The wanted value stands at the very start, so finding nothing shows that the whole file was
    // refused and not just its tail.
    WriteSettings("[Settings]\nProductLanguage=de\n# " + std::string(plat::kSettingsMaxFileBytes, 'p'));
    std::string problems;
    EXPECT_EQ(Get("Settings", "ProductLanguage", &problems), "<none>");
    EXPECT_NE(problems.find("larger than 64 KiB"), std::string::npos) << problems;

    // The length is given because a plain literal would end at the zero byte: 11 + 19 characters
    // of settings, the zero and "junk" make 35.
    WriteSettings(std::string("[Settings]\nProductLanguage=de\n\0junk", 35));
    problems.clear();
    EXPECT_EQ(Get("Settings", "ProductLanguage", &problems), "<none>");
    EXPECT_NE(problems.find("zero byte"), std::string::npos) << problems;

    // Exactly at the limit still reads.
    std::string fits = "[Settings]\nProductLanguage=de\n#";
    // The text so far is 31 bytes, so limit - 31 - 1 filler characters and a newline reach the
    // limit exactly.
    fits += std::string(plat::kSettingsMaxFileBytes - fits.size() - 1, 'p') + "\n";
    ASSERT_EQ(fits.size(), plat::kSettingsMaxFileBytes);
    WriteSettings(fits);
    EXPECT_EQ(Get("Settings", "ProductLanguage"), "de");
}
