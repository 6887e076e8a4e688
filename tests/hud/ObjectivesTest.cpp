// The objectives panel over its starter layout ("objectives.xml"): the two
// file formats as the panel reads them, the rows it builds, its saved record
// and the refusals of a bad one, and the message display's split of a
// message into title and body.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/LLog.h"
#include "core/LXML.h"
#include "hud/MessageDisplay.h"
#include "hud/ObjectivesDisplay.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "support/LogCapture.h"
#include "support/NetworkLikeTransport.h"
#include "support/StarterDataFolder.h"
#include "net/GameSetup.h"
#include "ui/StandardText.h"

namespace {

// Counts matches of needle in text. The search resumes one character after each match, so
// overlapping matches count too. Tests use it to demand exactly one log line, where a plain find
// would also accept a repeated one.
int Occurrences(const std::string& text, const char* needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// The panel under test is one shared object that outlives each test, so SetUp empties it and
// TearDown unloads it. The data folder is a member and is therefore in place before SetUp runs.
class ObjectivesPanel : public ::testing::Test {
protected:
    void SetUp() override {
        // PreLoad builds the lists from the layout in this folder, so nothing below makes sense if
        // it could not be entered.
        ASSERT_TRUE(m_data.Entered());
        ObjectivesDisplay& d = GetObjectivesDisplay();
        d.PreLoad();
        ASSERT_NE(d.GetPrimaryList(), nullptr) << "the layout's lists";
        d.Clear();
        // Sets the file name and format back by hand, next to Clear. Format 0 is the text format
        // and 1 is XML.
        d.SetObjectivesFile("", 0);
        // The process id keeps test programs running at the same time from writing over each
        // other's record.
        m_path = (std::filesystem::temp_directory_path() /
                  ("palisade_objectives_" + std::to_string(::getpid()) + ".sav"))
                     .string();
    }
    void TearDown() override {
        GetObjectivesDisplay().Unload();
        // The result is ignored because a test that saves nothing leaves no file to remove.
        std::remove(m_path.c_str());
    }
    // Feeds XML straight from memory. The name "test.xml" is only recorded, together with format
    // 1, and no such file is opened. A failed ASSERT in here ends this helper and not the calling
    // test.
    static void ReadXml(const char* text) {
        LXMLDocument document;
        ASSERT_NE(document.Parse(text), nullptr);
        ObjectivesDisplay& d = GetObjectivesDisplay();
        d.SetObjectivesFile("test.xml", 1);
        d.ReadObjectivesXml(document.FirstChildElement());
    }
    static std::string Key(StandardComponent* c) {
        auto* t = dynamic_cast<StandardPureTextCodeLabel*>(c);
        return t ? t->GetLabel() : "<none>";
    }
    StarterDataFolder m_data;
    std::string m_path;
};

// The title runs to the first line feed and the summary from there to the first star. Each starred
// line is an objective, trimmed of blanks, and what follows the last one is the hint.
TEST_F(ObjectivesPanel, TheTextFormatSplitsTitleSummaryObjectivesAndOneHint) {
    struct Case {
        const char* name;
        const char* text;
        std::string title, summary;
        std::vector<std::string> objectives;
        std::string hint;
    };
    // The cases lean on the edges: CR LF endings, a star with no summary before it, a text without
    // any star or line feed, and stars with nothing behind them, which still count as objectives.
    const Case cases[] = {
        {"five lines",
         "Title\nThe summary\n* First goal\n*   Second goal\nA hint line",
         "Title",
         "The summary",
         {"First goal", "Second goal"},
         "A hint line"},
        {"CR LF line ends keep no CR",
         "Title\r\nSummary\r\n* One\r\n* Two  \r\n\r\nHint\r\n",
         "Title",
         "Summary",
         {"One", "Two"},
         "Hint"},
        {"a star right after the title: empty summary, never negative",
         "Title\n* Only",
         "Title",
         "",
         {"Only"},
         ""},
        {"no star: the summary runs to the end", "Title\nJust a summary", "Title", "Just a summary", {}, ""},
        {"no line feed: no title, empty summary", "* lone", "", "", {"lone"}, ""},
        {"blank objectives are empty", "T\nS\n*\n*   \n* last", "T", "S", {"", "", "last"}, ""},
    };
    for (const Case& c : cases) {
        const TextObjectives t = SplitTextObjectives(c.text);
        EXPECT_EQ(t.title, c.title) << c.name;
        EXPECT_EQ(t.summary, c.summary) << c.name;
        EXPECT_EQ(t.objectives, c.objectives) << c.name;
        EXPECT_EQ(t.hint, c.hint) << c.name;
        // The flag must agree with the text: an empty hint is no hint.
        EXPECT_EQ(t.hasHint, !c.hint.empty()) << c.name;
    }
}

// Two 51-character objectives stand around a short one. Only the first becomes tall, because the
// last row is left out of the rule.
TEST_F(ObjectivesPanel, TextObjectivesBecomeNumberedRowsAndALongOneBeforeTheLastIsTall) {
    ObjectivesDisplay& d = GetObjectivesDisplay();
    const std::string fiftyOne(51, 'x');
    const std::string text = "Title\nSummary\n* " + fiftyOne + "\n* short\n* " + fiftyOne + "\nhint";
    d.ParseTextObjectives(text.c_str());
    EXPECT_EQ(d.GetTitleText(), "Title");
    EXPECT_EQ(d.GetSummaryText(), "Summary");
    ASSERT_EQ(d.GetTextObjectiveCount(), 3);
    StandardContainer* list = d.GetPrimaryList();
    ASSERT_EQ(list->GetChildCount(), 3);
    // A row is named after its index.
    EXPECT_STREQ(list->GetChild(0)->GetName(), "0");
    EXPECT_STREQ(list->GetChild(2)->GetName(), "2");
    EXPECT_EQ(list->GetChild(0)->GetLocalRect().height, 120.0f) << "51 characters, then another objective";
    // The short row keeps the template's height, which makes it the yardstick for the last one.
    const float templateHeight = list->GetChild(1)->GetLocalRect().height;
    EXPECT_EQ(list->GetChild(2)->GetLocalRect().height, templateHeight)
        << "the last keeps the template's height";
    // If the template were 120 high itself, the comparisons above would prove nothing.
    EXPECT_NE(templateHeight, 120.0f);
    EXPECT_EQ(Key(list->GetChild(1)->FindChild("ObjectiveText", nullptr)), "short");
    EXPECT_EQ(Key(list->GetChild(1)->FindChild("ObjectiveStatus", nullptr)), "[  ]");
    ASSERT_EQ(d.GetHintsList()->GetChildCount(), 1);
    EXPECT_EQ(Key(d.GetHintsList()->GetChild(0)), "hint");

    // The last argument picks the list: true for primary, false for secondary, as the XML test
    // below shows.
    d.SetObjectiveComplete(1, true, true);
    EXPECT_TRUE(d.IsTextObjectiveComplete(1));
    EXPECT_EQ(Key(list->GetChild(1)->FindChild("ObjectiveStatus", nullptr)), "[X]");
    const Quarn3D_Color done = list->GetChild(1)->GetColor();
    EXPECT_FLOAT_EQ(done.r, 0.6f);
    EXPECT_FLOAT_EQ(done.g, 0.6f);
    EXPECT_FLOAT_EQ(done.b, 1.0f);
    // Completion can be taken back, and the status mark follows.
    d.SetObjectiveComplete(1, false, true);
    EXPECT_EQ(Key(list->GetChild(1)->FindChild("ObjectiveStatus", nullptr)), "[  ]");
    LogCapture log;
    // With three objectives the valid indexes are 0 to 2, so 3 is the first one past the end. Each
    // refused call writes its own line, hence two.
    d.SetObjectiveComplete(3, true, true);
    d.SetObjectiveComplete(-1, true, true);
    EXPECT_EQ(Occurrences(log.Finish(), "Requested Objective out of bounds"), 2);
}

// Hidden objectives stay in the records but get no row, so counts of records and counts of rows
// differ throughout this test.
TEST_F(ObjectivesPanel, XmlRecordsGiveRowsByVisibilityWithHeightsColoursAndMarks) {
    ObjectivesDisplay& d = GetObjectivesDisplay();
    // One text reaches the layout's 80 characters per line and one stops just short. The heights
    // fit 1 + length / 80 in whole numbers: 80 gives two lines and 79 gives one.
    const std::string eighty(80, 'a'), seventyNine(79, 'b');
    const std::string xml =
        "<M MissionName=\"TITLE_KEY\"><Descriptions initialDescription=\"1\"><D>first</D><D>second</D>"
        "</Descriptions><Objectives><Primary><O visible=\"true\" r=\"255\" g=\"0\" b=\"0\">" +
        eighty + "</O><O visible=\"true\" complete=\"true\" r=\"0\" g=\"255\" b=\"0\">" + seventyNine +
        "</O><O>hidden</O></Primary><Secondary><O points=\"5\">s</O></Secondary></Objectives>"
        "<Hints><H visible=\"true\">a hint</H><H>not shown</H></Hints></M>";
    ReadXml(xml.c_str());
    EXPECT_EQ(d.GetTitleText(), "TITLE_KEY");
    // The index counts from 0, so an initialDescription of 1 is the second entry.
    EXPECT_EQ(d.GetSummaryText(), "second") << "the initial description";
    EXPECT_EQ(d.GetCurrentDescription(), 1);
    // All three records are kept, including the one without a "visible" attribute, which counts as
    // hidden and has no row below.
    ASSERT_EQ(d.GetPrimaryObjectives().size(), 3u);
    EXPECT_EQ(d.GetPrimaryObjectives()[0].points, 100) << "no \"points\": the configured 100";
    EXPECT_EQ(d.GetSecondaryObjectives()[0].points, 5);
    StandardContainer* primary = d.GetPrimaryList();
    ASSERT_EQ(primary->GetChildCount(), 2) << "visible objectives only";
    // The label's own height is the unit that the row heights are measured in.
    const float line = primary->GetChild(0)->FindChild("ObjectiveText", nullptr)->GetLocalRect().height;
    ASSERT_GT(line, 0.0f);
    EXPECT_EQ(d.GetNumCharsPerLine(), 80) << "the layout's numCharsPerLine";
    EXPECT_EQ(primary->GetChild(0)->GetLocalRect().height, 2.0f * line) << "80 characters: two label heights";
    EXPECT_EQ(primary->GetChild(1)->GetLocalRect().height, line) << "79 characters: one";
    const Quarn3D_Color red = primary->GetChild(0)->GetColor();
    // Colours come as 0 to 255 in the file and as 0 to 1 on the row, so 255 becomes 1.0.
    EXPECT_FLOAT_EQ(red.r, 1.0f);
    EXPECT_FLOAT_EQ(red.g, 0.0f);
    const Quarn3D_Color done = primary->GetChild(1)->GetColor();
    EXPECT_FLOAT_EQ(done.r, 0.6f) << "complete: (0.6, 0.6, 1.0) whatever its own colour";
    EXPECT_FLOAT_EQ(done.g, 0.6f);
    EXPECT_FLOAT_EQ(done.b, 1.0f);
    EXPECT_EQ(Key(primary->GetChild(1)->FindChild("ObjectiveStatus", nullptr)), "[X]");
    // The secondary list has one record but nothing visible, so it has no row and its heading is
    // hidden too.
    EXPECT_EQ(d.GetSecondaryList()->GetChildCount(), 0);
    EXPECT_FALSE(d.FindChild("SecondaryObjectivesLabel", nullptr)->IsVisible()) << "no visible secondary";
    ASSERT_EQ(d.GetHintsList()->GetChildCount(), 1);
    EXPECT_TRUE(d.FindChild("HintsLabel", nullptr)->IsVisible());

    // Showing the record brings its row and the heading back at once, with no reload.
    EXPECT_TRUE(d.SetObjectiveVisible(0, true, false));
    EXPECT_EQ(d.GetSecondaryList()->GetChildCount(), 1);
    EXPECT_TRUE(d.FindChild("SecondaryObjectivesLabel", nullptr)->IsVisible());
    LogCapture log;
    // Three indexes outside their lists: 1 where there is one secondary objective, -1 for a hint,
    // and 2 where there are two descriptions. Each writes one line and changes nothing, so the
    // summary stays "second".
    EXPECT_FALSE(d.SetObjectiveVisible(1, true, false));
    EXPECT_FALSE(d.SetHintVisible(-1, true));
    d.ShowDescription(2);
    const std::string logged = log.Finish();
    EXPECT_EQ(Occurrences(logged, "Requested Objective out of bounds"), 1);
    EXPECT_EQ(Occurrences(logged, "Requested Hint out of bounds"), 1);
    EXPECT_EQ(Occurrences(logged, "Requested Description out of bounds"), 1);
    EXPECT_EQ(d.GetSummaryText(), "second");
}

TEST_F(ObjectivesPanel, TheTextFormatSavesTwoKeysAndRestoresOnlyTheName) {
    ObjectivesDisplay& d = GetObjectivesDisplay();
    d.ParseTextObjectives("T\nS\n* a\n* b");
    // Parsing works on the text alone and knows no file, so the name that is to be saved is set
    // separately.
    d.SetObjectivesFile("mission_goals.txt", 0);
    {
        // The inner scope ends the writer before the file is opened for reading, so that
        // everything it holds has been written out.
        FileWriterDisk w(m_path);
        ASSERT_FALSE(w.IsFailed());
        ASSERT_TRUE(d.Save(w));
    }
    FILE* f = std::fopen(m_path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string text(4096, '\0');
    // Shrinks the buffer to the bytes actually read, so the searches below see the record and no
    // padding.
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    EXPECT_NE(text.find("objectivesFile"), std::string::npos);
    EXPECT_NE(text.find("fileFormat"), std::string::npos);
    EXPECT_EQ(text.find("currentDescription"), std::string::npos) << "text format: only the two keys";
    // The XML record's list lengths have keys such as primaryObjectiveCount; none of them may
    // appear here.
    EXPECT_EQ(text.find("Count"), std::string::npos);

    // Changes both name and format, so that finding the old values after Load proves that they
    // came from the record.
    d.SetObjectivesFile("other.txt", 1);
    FileReader r(m_path);
    ASSERT_FALSE(r.IsFailed());
    ASSERT_TRUE(d.Load(r));
    EXPECT_EQ(d.GetObjectivesFile(), "mission_goals.txt");
    EXPECT_EQ(d.GetFileFormat(), 0);
    EXPECT_EQ(d.GetTextObjectiveCount(), 2) << "the rows stay: the script loads them again";
}

// The first half saves and reloads a real objectives file in both encodings; the second half
// writes damaged records by hand and expects each to be refused.
TEST_F(ObjectivesPanel, AnXmlRecordComesBackEqualInTextAndBinaryAndBadCountsAreRefused) {
    ObjectivesDisplay& d = GetObjectivesDisplay();
    for (bool binary : {false, true}) {
        LoadObjectivesXml("VXP_DEATHMATCH_Objectives.xml");
        ASSERT_EQ(d.GetFileFormat(), 1);
        ASSERT_EQ(d.GetPrimaryObjectives().size(), 1u);
        // One change to each of the three lists, so the record has to carry marks for primary
        // objectives, secondary objectives and hints alike.
        d.SetObjectiveComplete(0, true, true);
        d.SetObjectiveVisible(0, false, false);
        d.SetHintVisible(0, false);
        {
            FileWriterDisk w(m_path);
            // The reader below is set the same way, since both sides have to agree on the
            // encoding.
            w.SetBinary(binary);
            ASSERT_TRUE(d.Save(w));
        }
        // Empties the panel first, so that whatever is checked afterwards was put there by Load.
        d.Clear();
        d.SetObjectivesFile("", 0);
        FileReader r(m_path);
        r.SetBinary(binary);
        ASSERT_TRUE(d.Load(r)) << binary;
        EXPECT_EQ(d.GetObjectivesFile(), "VXP_DEATHMATCH_Objectives.xml");
        ASSERT_EQ(d.GetPrimaryObjectives().size(), 1u);
        EXPECT_TRUE(d.GetPrimaryObjectives()[0].complete) << binary;
        EXPECT_TRUE(d.GetPrimaryObjectives()[0].visible);
        ASSERT_EQ(d.GetSecondaryObjectives().size(), 1u);
        EXPECT_FALSE(d.GetSecondaryObjectives()[0].visible) << binary;
        ASSERT_EQ(d.GetHints().size(), 1u);
        EXPECT_FALSE(d.GetHints()[0].visible);
        EXPECT_EQ(d.GetTitleText(), "OBJ_DEATHMATCH_TITLE");
    }

    // Records a file or a peer could hold: each refused with a line, none
    // read past its bytes.
    struct Bad {
        const char* name;
        const char* file;
        int32_t count;
        const char* logged;
    };
    // 1025 is just over the cap of 1024. 600 is under it, but the record holds only eight flags
    // after the count, so it is refused for want of bytes. The last case has a valid count of 0,
    // which leaves the file name as its only reason.
    const Bad bad[] = {
        {"a count above 1024", "VXP_DEATHMATCH_Objectives.xml", 1025, "primaryObjectiveCount 1025 refused"},
        {"a count beyond the bytes left", "VXP_DEATHMATCH_Objectives.xml", 600,
         "primaryObjectiveCount 600 refused"},
        {"a negative count", "VXP_DEATHMATCH_Objectives.xml", -3, "primaryObjectiveCount -3 refused"},
        {"a file name with a folder", "../../etc/passwd", 0, "refused (not a bare data file name)"},
    };
    for (const Bad& b : bad) {
        {
            FileWriterDisk w(m_path);
            w.SetBinary(true);
            // The fields are written in the order Load reads them: name, format flag, description,
            // then the first count. True as the format means XML, without which the counts would
            // not be read.
            ASSERT_TRUE(FileWriteLStr(w, LStr(b.file), "objectivesFile"));
            ASSERT_TRUE(FileWriteBool(w, true, "fileFormat"));
            ASSERT_TRUE(FileWriteInt(w, 0, "currentDescription"));
            ASSERT_TRUE(FileWriteInt(w, b.count, "primaryObjectiveCount"));
            for (int i = 0; i < 8; ++i) ASSERT_TRUE(FileWriteBool(w, true, "completeFlag"));
        }
        // Starts after the record is written, so that only lines from the load are counted.
        LogCapture log;
        FileReader r(m_path);
        r.SetBinary(true);
        EXPECT_FALSE(d.Load(r)) << b.name;
        EXPECT_EQ(Occurrences(log.Finish(), b.logged), 1) << b.name;
    }
}

// Order matters here: the record is read while the panel is unloaded and has to survive the load
// that follows, which would otherwise put the team game's objectives in its place.
TEST_F(ObjectivesPanel, ARecordLoadedBeforeTheInterfaceStandsOverTheGameTypesOwnFile) {
    // A saved game loads its world, then its interface: the panel's record
    // is read while the panel is not loaded. The game is a team battle,
    // whose interface load brings its own objectives file.
    NetworkLikeTransport session;
    session.CreateGameSetup(true, 0, 0);
    // The test has a point only if this game type brings its own file, so the type is checked
    // first.
    ASSERT_EQ(session.GetGameSetup()->GetGameType(), GAMETYPE_TEAMS);
    Transport::SetSessionTransport(&session);
    ObjectivesDisplay& d = GetObjectivesDisplay();
    LoadObjectivesXml("VXP_DEATHMATCH_Objectives.xml");
    d.SetObjectiveComplete(0, true, true);
    d.SetHintVisible(0, false);
    {
        FileWriterDisk w(m_path);
        ASSERT_TRUE(d.Save(w));
    }
    d.Unload();
    // State 2 is the loaded panel; Load below must meet one that is not.
    ASSERT_NE(d.GetLoadState(), 2);
    FileReader r(m_path);
    ASSERT_TRUE(d.Load(r));
    // PreLoad builds the lists and LoadContents fills them, in that order. The saved record must
    // win over the game type's file in the second step.
    d.PreLoad();
    d.LoadContents();
    ASSERT_EQ(d.GetPrimaryObjectives().size(), 1u);
    EXPECT_TRUE(d.GetPrimaryObjectives()[0].complete) << "the saved mark, not the file's first state";
    ASSERT_EQ(d.GetHints().size(), 1u);
    EXPECT_FALSE(d.GetHints()[0].visible);
    // The session is a local object, so the global pointer to it is cleared before it goes out of
    // scope.
    Transport::SetSessionTransport(nullptr);
}

// Unlike the test above, no saved record is waiting, so the game type's own file must be loaded,
// and on each load, not just the first.
TEST_F(ObjectivesPanel, EachInterfaceLoadOfACooperativeGameLoadsItsFile) {
    NetworkLikeTransport session;
    session.CreateGameSetup(true, 0, 0);
    // The setup made above is a team battle, so the type is changed directly.
    session.GetGameSetup()->GetDetails().m_gameType = GAMETYPE_COOPERATIVE;
    Transport::SetSessionTransport(&session);
    ObjectivesDisplay& d = GetObjectivesDisplay();
    for (int load = 0; load < 2; ++load) {
        // Clears the name left by the previous round; otherwise the second round could pass
        // without loading anything.
        d.SetObjectivesFile("", 0);
        d.LoadContents();
        EXPECT_EQ(d.GetObjectivesFile(), "VXP_COOPWAVE_Objectives.xml") << load;
        EXPECT_EQ(d.GetTitleText(), "OBJ_COOPWAVE_TITLE") << load;
        // Unload and PreLoad bring the panel back to the state SetUp gave it, ready for another
        // LoadContents.
        d.Unload();
        d.PreLoad();
    }
    Transport::SetSessionTransport(nullptr);
}

TEST_F(ObjectivesPanel, AMessageSplitsIntoTitleAndBodyAtItsFirstLineBreak) {
    MessageDisplay& m = GetMessageDisplay();
    m.LoadContents();
    ASSERT_NE(m.GetTitle(), nullptr);
    m.ShowMessage("The title\nFirst line\nSecond line");
    EXPECT_EQ(m.GetTitle()->GetText(), "The title");
    EXPECT_EQ(m.GetBody()->GetText(), "First line\nSecond line") << "the break between them stays";
    m.ShowMessage("no line break");
    // Without a line break there is neither a new title nor a body: the old title stays, the body
    // is emptied, and the text itself appears in neither.
    EXPECT_EQ(m.GetTitle()->GetText(), "The title") << "the title stays";
    EXPECT_EQ(m.GetBody()->GetText(), "");
    m.ShowMessage("Windows title\r\nbody");
    // The CR before the line feed belongs to the line ending and must not stay on the title.
    EXPECT_EQ(m.GetTitle()->GetText(), "Windows title");
    TextInformation info;
    // Reads the body the way it is drawn, to see that nothing of the line ending is left in front
    // of it.
    m.GetBody()->GetInformation(info);
    EXPECT_STREQ(info.text, "body");
    LogCapture log;
    // The name holds a folder, so it is refused with one line and the display is not left showing.
    m.ShowMessageFile("../secret.txt");
    EXPECT_EQ(Occurrences(log.Finish(), "refused (not a bare data file name)"), 1);
    EXPECT_FALSE(m.IsVisible());
    m.Unload();
    // Unload also clears the pointers to the text components, so a caller can tell an unloaded
    // display by a null title.
    EXPECT_EQ(m.GetTitle(), nullptr);
}

}  // namespace
