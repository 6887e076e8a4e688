/*
 * Tests the lookup of on-screen text by key: XML entries with an id go into a Localized_Strings,
 * and a key that has no text comes back as itself. The fixture's tests write small tables, scan
 * them into the data file system and load them by name, or parse them from memory and hand the
 * root element to AddTable. The global lookups and FormatDateTime work through
 * g_pLocalizedStrings, which a test points at its own local object and clears again. The last test
 * loads the shipped tables and checks them against keys gathered from the sources with a regular
 * expression.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <regex>
#include <set>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "../services/OdfTestTree.h"
#include "core/LLog.h"
#include "core/LXML.h"
#include "services/Localized_Strings.h"

namespace {

class LocalizedStringsTest : public OdfTestTree {
protected:
    // Tests point the global at a Localized_Strings on their own stack, which is gone by now, so
    // it is cleared before the base teardown runs.
    void TearDown() override {
        g_pLocalizedStrings = nullptr;
        OdfTestTree::TearDown();
    }
    // Writes the tables and scans them into the data file system.
    void Tables(const std::string& first, const std::string& second) {
        Write("Dynamic_Localized_Strings_EN.xml", first);
        Write("LabelMap_EN.xml", second);
        Scan();
    }
};

TEST_F(LocalizedStringsTest, FirstOccurrenceWinsWithinAndAcrossTables) {
    Tables(
        "<?xml version=\"1.0\"?>\n<Strings>\n"
        "  <String id=\"GUI_OK\">Confirm</String>\n"
        "  <String id=\"GUI_OK\">Second text</String>\n"
        "  <String id=\"SHARED\">from dynamic</String>\n"
        "</Strings>\n",
        "<Labels><Label id=\"SHARED\">from labels</Label><Label id=\"ONLY_LABEL\">label</Label></Labels>");
    Localized_Strings strings;
    EXPECT_TRUE(strings.LoadFile("Dynamic_Localized_Strings_EN.xml"));
    EXPECT_TRUE(strings.LoadFile("LabelMap_EN.xml"));
    EXPECT_STREQ(strings.Lookup("GUI_OK"), "Confirm");
    EXPECT_STREQ(strings.Lookup("SHARED"), "from dynamic");
    EXPECT_STREQ(strings.Lookup("ONLY_LABEL"), "label");
    // Five entries carry three distinct keys: the second GUI_OK and the SHARED of the label table
    // are dropped and not counted.
    EXPECT_EQ(strings.GetCount(), 3);
}

TEST_F(LocalizedStringsTest, MissingKeysAndEmptyTextsReturnTheKeyItself) {
    Tables(
        "<Strings><S id=\"GUI_OK\">OK</S><S id=\"NO_TEXT\"></S><S id=\"SELF_CLOSED\"/><S>no id</S></Strings>",
        "<Labels/>");
    Localized_Strings strings;
    strings.LoadFile("Dynamic_Localized_Strings_EN.xml");

    const char* lower = "gui_ok";  // keys keep their case
    // EXPECT_EQ on char pointers compares addresses, so this demands the caller's own pointer
    // back, not a copy of the text. The same holds below for entries that exist but have no text.
    EXPECT_EQ(strings.Lookup(lower), lower);
    const char* absent = "GUI_ABSENT";
    EXPECT_EQ(strings.Lookup(absent), absent);
    const char* noText = "NO_TEXT";
    EXPECT_EQ(strings.Lookup(noText), noText);
    const char* selfClosed = "SELF_CLOSED";
    EXPECT_EQ(strings.Lookup(selfClosed), selfClosed);
    EXPECT_EQ(strings.Lookup(nullptr), nullptr);
    // The entry without an id defines the empty key.
    EXPECT_STREQ(strings.Lookup(""), "no id");
    EXPECT_STREQ(strings.LookupString(LStr("GUI_OK")).c_str(), "OK");
    EXPECT_STREQ(strings.LookupString(LStr("gui_ok")).c_str(), "gui_ok");
}

TEST_F(LocalizedStringsTest, MissingOrBrokenFileIsLoggedAndAddsNothing) {
    Tables("<Strings><S id=\"A\">x</S>", "<Labels><L id=\"B\">y</L></Labels>");
    Localized_Strings strings;
    LogCapture capture;
    EXPECT_TRUE(strings.LoadFile("Dynamic_Localized_Strings_EN.xml"));  // not closed
    // LoadFile returns true for a missing or malformed file as well, so the failure shows only in
    // the log and in the count.
    EXPECT_TRUE(strings.LoadFile("NoSuchTable.xml"));
    EXPECT_TRUE(strings.LoadFile("LabelMap_EN.xml"));
    const std::string log = capture.Finish();
    EXPECT_NE(log.find("Unable to load xml file NoSuchTable.xml"), std::string::npos) << log;
    EXPECT_STREQ(strings.Lookup("B"), "y");
    // Only B counts: entry A is complete in itself, but its root element is never closed, and
    // nothing of that document is added.
    EXPECT_EQ(strings.GetCount(), 1);
}

TEST_F(LocalizedStringsTest, AddTableTakesChildrenOfAnyName) {
    Scan();
    LXMLDocument document;
    ASSERT_NE(document.Parse("<T><a id=\"K1\">one</a><b id=\"K2\">two &amp; more</b></T>"), nullptr);
    Localized_Strings strings;
    strings.AddTable(document.FirstChildElement(), "Def");
    // A null root must leave the entries added before it in place.
    strings.AddTable(nullptr, "Def");
    EXPECT_STREQ(strings.Lookup("K1"), "one");
    EXPECT_STREQ(strings.Lookup("K2"), "two & more");
}

TEST_F(LocalizedStringsTest, DestructorReportsTheTranslationsReleased) {
    Tables("<S><s id=\"A\">1</s><s id=\"B\">2</s></S>", "<L/>");
    // Held by pointer so that the destructor can run while the capture is active.
    auto strings = std::make_unique<Localized_Strings>();
    strings->LoadFile("Dynamic_Localized_Strings_EN.xml");
    LogCapture capture({&LOG_LOCALIZATION});
    strings.reset();
    const std::string log = capture.Finish();
    EXPECT_NE(log.find("Deleted 2 translations"), std::string::npos) << log;
}

TEST_F(LocalizedStringsTest, GlobalLookupsFallBackToTheKeyWithoutTables) {
    Scan();
    g_pLocalizedStrings = nullptr;
    EXPECT_STREQ(LocalizedString(LStr("GT_Victorious")).c_str(), "GT_Victorious");
    const char* key = "GT_Victorious";
    EXPECT_EQ(LocalizedText(key), key);

    Localized_Strings strings;
    LXMLDocument document;
    ASSERT_NE(document.Parse("<T><s id=\"GT_Victorious\">Victory</s></T>"), nullptr);
    strings.AddTable(document.FirstChildElement(), "Def");
    g_pLocalizedStrings = &strings;
    EXPECT_STREQ(LocalizedString(LStr("GT_Victorious")).c_str(), "Victory");
    // The local strings object dies at the end of this body, before TearDown runs, so the global
    // has to be cleared here.
    g_pLocalizedStrings = nullptr;
}

TEST_F(LocalizedStringsTest, FormatDateTimeUsesTheLocalizedFormatAndAlwaysTerminates) {
    Scan();
    Localized_Strings strings;
    LXMLDocument document;
    ASSERT_NE(document.Parse("<T><s id=\"GUI_DATE_TIME_FORMAT\">%Y|%m|%d ---- a long tail of text</s></T>"),
              nullptr);
    strings.AddTable(document.FirstChildElement(), "Def");
    g_pLocalizedStrings = &strings;

    const int64_t time = 1700000000;  // mid November 2023 in every time zone
    char wide[128];
    FormatDateTime(wide, sizeof(wide), time);
    EXPECT_EQ(std::string(wide).substr(0, 8), "2023|11|");

    // Ten bytes hold nine characters and the terminator. The time is 14 November, 22:13 UTC, so
    // the local day is the 14th or 15th and the cut falls after its first digit, giving
    // "2023|11|1" everywhere.
    char narrow[10];
    // The filler proves that the terminator comes from the call and was not in the buffer before.
    std::memset(narrow, 'x', sizeof(narrow));
    FormatDateTime(narrow, sizeof(narrow), time);
    EXPECT_EQ(narrow[sizeof(narrow) - 1], '\0');
    EXPECT_STREQ(narrow, "2023|11|1");

    char one[1] = {'x'};
    FormatDateTime(one, sizeof(one), time);
    EXPECT_EQ(one[0], '\0');
    g_pLocalizedStrings = nullptr;
}

// The shipped English tables parse and hold every key the code looks up.
TEST(LocalizedStringsData, ShippedTablesHoldTheKeysInUse) {
    const std::filesystem::path data = PALISADE_DATA_DIR;
    auto fs = std::make_unique<LFileSystem>(data.string().c_str());
    LFileSystem* saved = g_pDataFileSystem;
    g_pDataFileSystem = fs.get();
    Localized_Strings strings;
    for (const char* file :
         {"Dynamic_Localized_Strings_EN.xml", "LabelMap_EN.xml", "Objectives_Localized_Strings_EN.xml"}) {
        // Loaded directly and not through LoadFile, whose result is true even on failure and would
        // hide a table that does not parse.
        LXMLDocument document(file);
        EXPECT_TRUE(document.Load()) << file;
        ASSERT_NE(document.FirstChildElement(), nullptr) << file;
        strings.AddTable(document.FirstChildElement(), "Def");
    }
    // Put back before fs is destroyed at the end of the test.
    g_pDataFileSystem = saved;
    // Every literal key handed to a lookup in the sources...
    std::set<std::string> keys;
    // Group 1 is the key between the quotes, so only calls with a string literal match; keys
    // passed through constants are listed by hand further down. The raw string needs its own
    // delimiter because the pattern itself contains a closing parenthesis followed by a quote,
    // which would end a plain one.
    const std::regex call(R"re((?:LocalizedText|NetLookupText|LookupText|LocalizedSaveText)\("([^"]+)")re");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(PALISADE_SOURCE_DIR "/src")) {
        if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
        std::ifstream in(entry.path());
        // The match iterators below point into this string, so it has to stay alive and unchanged
        // while they run.
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (std::sregex_iterator m(text.begin(), text.end(), call), end; m != end; ++m) {
            // The save listing joins its keys to "save_game".
            const bool save = (*m)[0].str().rfind("LocalizedSaveText", 0) == 0;
            // LocalizedSaveText("game_type_replay") thus yields save_gamegame_type_replay, while
            // the other calls keep their key as written.
            keys.insert((save ? "save_game" : "") + (*m)[1].str());
        }
    }
    // Without this check a scan that matched nothing would leave the loop below with no keys to
    // test, and it would pass.
    EXPECT_TRUE(keys.count("save_gamegame_type_replay")) << "the source scan found no save-listing key";
    // A miss returns the key, so the text has to differ from it; an entry whose text equals its
    // key would fail here too.
    for (const std::string& key : keys) EXPECT_STRNE(strings.Lookup(key.c_str()), key.c_str()) << key;
    // ...and the keys the code keeps in constants.
    for (const char* key : {"GUI_DATE_TIME_FORMAT",
                            "GUI_RANDOM_MAP",
                            "GUI_ALL_ERAS",
                            "GUI_ANY_LABEL",
                            "Qir",
                            "Vym",
                            "Zan",
                            "UI_INITIALIZATION_ERROR_TITLE",
                            "UI_GRAPHICS_INITIALIZATION_ERROR_MESSAGE",
                            "UI_GRAPHICS_STARTUP_ERROR_MESSAGE",
                            "MP_DEFAULT_GAME_NAME_LEFT",
                            "MP_DEFAULT_GAME_NAME_RIGHT",
                            "MULTIPLAYER_SAVE",
                            "MULTIPLAYER_SYNC_ERROR",
                            "KLD_MP04_TEST_MAP_NAME",
                            "Unknown Player",
                            "Empty",
                            "Computer Easy",
                            "Computer Medium",
                            "Computer Hard",
                            "Computer Neural",
                            "SaveFailed_Difficulty",
                            "SaveFailed_InvalidSavePoint"}) {
        // This compares addresses, unlike the check above, so an entry whose text reads the same
        // as its key still passes.
        EXPECT_NE(strings.Lookup(key), key) << key;
    }
}

}  // namespace
