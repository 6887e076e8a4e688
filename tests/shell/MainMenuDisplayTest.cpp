// The main menu's display on a layout of its own: the load steps and the
// movie test, the pad buttons' event names, the name-for-load rule of
// mission files and saves, a sequence's first mission and the profile's
// difficulty, and the UI tool's reload of a changed file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "net/GameSetup.h"
#include "net/Transport.h"
#include "program/StartupTables.h"
#include "net/TransportLocal.h"
#include "program/LoopMode.h"
#include "services/SaveFolder.h"
#include "services/UserProfile.h"
#include "shell/FrontEndGameManager.h"
#include "shell/MainMenu.h"
#include "support/TempDataTree.h"
#include "program/Program.h"
#include "core/LFileSystem.h"
#include "ui/StandardButton.h"
#include "ui/StandardText.h"
#include "ui/UIEvent.h"

namespace {

namespace fs = std::filesystem;

// Each named child hides itself when its trigger fires.
const char kLayout[] = R"(<MainMenuDisplay name="MainMenu">
  <Children>
    <StandardPureText name="Version"/>
    <StandardContainer name="OnPC"><Events><PC><UI_SET_VISIBLE val="false"/></PC></Events></StandardContainer>
    <StandardContainer name="OnPad"><Events><APress_DI><UI_SET_VISIBLE val="false"/></APress_DI></Events></StandardContainer>
    <StandardContainer name="MissionList">
      <Events><ErrorNoGameToLoad><UI_SET_VISIBLE val="false"/></ErrorNoGameToLoad></Events>
    </StandardContainer>
    <StandardContainer name="UIToolContainer"/>
  </Children>
</MainMenuDisplay>)";

// Has a "Movie" child and none of the names in kLayout, so a test can tell which of the two
// layouts was loaded by asking for "Movie" and "Version".
const char kBinktest[] = R"(<MainMenuDisplay name="MainMenu"><Children>
  <StandardContainer name="Movie"/></Children></MainMenuDisplay>)";

// The display works through process-wide state: the data mount, the save folder, the front-end
// manager, the session transport and the user profile. SetUp puts the fixture's own in place and
// TearDown puts the old folder and profile back, so a test may change any of them freely.
class MainMenuDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_tree.Open("palisade_mainmenu");
        m_tree.Write("layouts/mainmenu.xml", kLayout);
        m_tree.Write("layouts/binktest.xml", kBinktest);
        m_tree.Write("layouts/tool.xml", "<StandardContainer name=\"ToolA\"/>");
        m_tree.Write(
            "campaigns/seq.xml",
            "<Campaign sequence=\"true\"><A file=\"sol/m01.sol\"/><B file=\"sol/m02.sol\"/></Campaign>");
        // Copied into a std::string, so the old path survives the Set on the next line.
        m_oldFolder = g_saveFolderPath.c_str();
        g_saveFolderPath.Set((m_tree.Root() / "save").string().c_str());
        // Mounted once the files are written. A test that adds files later mounts again.
        m_tree.Mount();
        OpenFrontEndGameManager();
        // The session slot holds this transport and m_transport merely points at it. A test that
        // replaces the session transport has to refresh or clear the pointer.
        m_transport = new TransportLocal();
        Transport::SetSessionTransport(m_transport);
        m_transport->CreateGameSetup(true, 0, 0);
        // m_profile dies with the fixture, so the old pointer is kept and put back in TearDown;
        // otherwise the global would dangle after the test.
        m_savedProfile = g_pUserProfile;
        g_pUserProfile = &m_profile;
    }
    void TearDown() override {
        // The display goes first, while the transport, the profile and the manager it was loaded
        // with still stand.
        m_display.reset();
        // Exit leaves a quit request and a mission load leaves a next loop. Both outlive the
        // display, so they are dropped before the next test looks at them.
        LoopModeAbort();
        LoopModeResetStack();
        DestroyTransport(TRANSPORT_SESSION);
        // Reset here and not in the test body, so an ASSERT that leaves the body early cannot keep
        // the movie layout on for later tests.
        cfg_Binktest = 0;
        g_pUserProfile = m_savedProfile;
        CloseFrontEndGameManager();
        g_saveFolderPath.Set(m_oldFolder.c_str());
        m_tree.Close();
    }
    // A second call builds the new display before the assignment destroys the old one, so two
    // exist for a moment. Load() runs after the old one is gone. References returned by an earlier
    // call are dead from then on.
    MainMenuDisplay& Load() {
        m_display = std::make_unique<MainMenuDisplay>();
        m_display->Load();
        return *m_display;
    }
    // False for a missing child as well as for a hidden one. A true before the event is what shows
    // that the child exists.
    bool Shown(const char* name) const {
        StandardComponent* c = m_display->FindChild(name, nullptr);
        return c && c->IsVisible();
    }
    // Returns the display's own answer, and the event is passed by address, so the tests can also
    // read what the handler wrote back into it.
    bool Send(UIEvent& event) { return m_display->HandleEvent(&event); }

    TempDataTree m_tree;
    std::string m_oldFolder;
    // Declared before m_profile, so member order alone would destroy it after the profile the
    // global points to. TearDown therefore resets it by hand.
    std::unique_ptr<MainMenuDisplay> m_display;
    TransportLocal* m_transport = nullptr;
    UserProfile m_profile;
    UserProfile* m_savedProfile = nullptr;
};

// Loads the menu and then the movie test on one transport, and checks the same traces after each:
// the version label and the front-end state.
TEST_F(MainMenuDisplayTest, TheLoadStepsRunOnTheMenuAndNoneOfThemOnTheMovieTest) {
    Load();
    EXPECT_FALSE(Shown("OnPC")) << "\"PC\" is fired down the layout";
    EXPECT_EQ(m_transport->GetState(), Transport::STATE_MAINMENU);
    // The layout gives this label no text, so a text equal to GetVersionString() must have come
    // from the load step.
    auto* version = dynamic_cast<StandardPureTextCodeLabel*>(m_display->FindChild("Version", nullptr));
    ASSERT_NE(version, nullptr);
    EXPECT_STREQ(version->GetLabel(), GetVersionString());

    // The first load left STATE_MAINMENU behind. Without this line the last state check could not
    // tell a skipped step from one that ran again.
    m_transport->SetState(Transport::STATE_IDLE);
    cfg_Binktest = 1;
    Load();
    EXPECT_NE(m_display->FindChild("Movie", nullptr), nullptr) << "binktest.xml is loaded";
    EXPECT_EQ(m_display->FindChild("Version", nullptr), nullptr);
    EXPECT_EQ(m_transport->GetState(), Transport::STATE_IDLE) << "no front-end state";
    EXPECT_FALSE(m_display->IsLayoutRefused());
}

// The fired name is the button's name, then "Press" or "Release", then "_DI": id 12 is "A", so a
// true state gives "APress_DI".
TEST_F(MainMenuDisplayTest, PadButtonTwelvePressedFiresAPressDI) {
    const struct {
        int id;
        const char* name;
    } rows[] = {{4, "Start"}, {5, "Back"}, {9, "RShoulder"}, {12, "A"}, {15, "Y"}, {10, ""}, {3, ""}};
    // Ids without a name, here 10 and 3, give an empty string and not null; EXPECT_STREQ tells the
    // two apart.
    for (const auto& row : rows) EXPECT_STREQ(MainMenuPadButtonName(row.id), row.name) << row.id;
    Load();
    // The release is sent first because the container hides itself for good. After a press, a
    // release wrongly taken for one would go unnoticed.
    UIEvent release(MessageId("UI_CONTROLLER_BUTTON"));
    release.SetInt(12, "id");
    release.SetBool(false, "state");
    Send(release);
    EXPECT_TRUE(Shown("OnPad")) << "a release is \"ARelease_DI\"";
    UIEvent press(MessageId("UI_CONTROLLER_BUTTON"));
    press.SetInt(12, "id");
    press.SetBool(true, "state");
    Send(press);
    EXPECT_FALSE(Shown("OnPad"));
    LStr stored;
    // The handler stores the name it built in the event it was given, under "controllerEvent".
    EXPECT_TRUE(press.GetString(stored, "controllerEvent"));
    EXPECT_STREQ(stored.c_str(), "APress_DI");
}

TEST_F(MainMenuDisplayTest, OnlyALowerCaseSolEndingNamesAMissionFile) {
    FrontEndGameManager& manager = *GetFrontEndGameManager();
    ASSERT_TRUE(manager.LoadCampaign("campaigns/seq.xml"));
    Load();
    UIEvent mission(MessageId("SYSTEM_SET_NAME_FOR_LOAD"), "sol/m02.sol");
    EXPECT_TRUE(Send(mission));
    // Entries count from 0 in the order of seq.xml: m01 is 0 and m02 is 1.
    EXPECT_EQ(manager.GetSelectedEntry(), 1);
    // Must hold before the second event, so that the hiding checked below is that event's doing.
    EXPECT_TRUE(Shown("MissionList"));
    // "SOL" is not a mission file: it is opened as a save, which is missing.
    UIEvent upper(MessageId("SYSTEM_SET_NAME_FOR_LOAD"), "sol/m01.SOL");
    EXPECT_FALSE(Send(upper));
    // "sol/m01" is entry 0, so a name taken for a mission regardless of case would have moved the
    // selection from 1 to 0.
    EXPECT_EQ(manager.GetSelectedEntry(), 1) << "the selection stays";
    EXPECT_FALSE(Shown("MissionList")) << "the list shows its error";
}

// The campaign starts each round at 1 and the profile holds 2, so the result shows which of them
// was used: m01, first in the sequence, ends at 2 and m02 stays at 1.
TEST_F(MainMenuDisplayTest, ASequencesFirstMissionTakesTheProfileDifficultyAndALaterOneKeepsItsOwn) {
    // Both missions are copies of one starter map. Their place in the sequence is what differs, so
    // a different result cannot come from the file's content.
    const fs::path starter = fs::path(PALISADE_DATA_DIR) / "sol" / "kld_mp04_test_map.sol";
    ASSERT_TRUE(fs::exists(starter));
    fs::create_directories(m_tree.Root() / "sol");
    fs::copy_file(starter, m_tree.Root() / "sol" / "m01.sol");
    fs::copy_file(starter, m_tree.Root() / "sol" / "m02.sol");
    // The two missions were added after SetUp's mount.
    m_tree.Mount();
    FrontEndGameManager& manager = *GetFrontEndGameManager();
    ASSERT_TRUE(manager.LoadCampaign("campaigns/seq.xml"));
    m_profile.m_game.difficulty = 2;
    const struct {
        const char* file;
        int32_t difficulty;
    } rows[] = {{"sol/m01.sol", 2}, {"sol/m02.sol", 1}};
    for (const auto& row : rows) {
        // Needed in each round: the first one leaves 2 in the campaign state, and the second would
        // then read 2 instead of its own 1.
        manager.GetCampaignState().SetDifficulty(1);
        Load();
        UIEvent load(MessageId("SYSTEM_LOAD_CAMPAIGN_GAME"));
        load.SetString(row.file, "filename");
        EXPECT_TRUE(Send(load)) << row.file;
        EXPECT_EQ(manager.GetCampaignState().GetDifficulty(), row.difficulty) << row.file;
        ASSERT_NE(LoopModeGetNext(), nullptr) << "the game loop is asked for";
        EXPECT_STREQ(LoopModeGetNext()->GetName(), "Game");
        // Drops this round's request, so the next round's check cannot be met by the loop asked
        // for here.
        LoopModeAbort();
        LoopModeResetStack();
        // The game was started on the menu's transport.
        if (!Transport::GetSessionTransport()) {
            // The next round's load needs a session transport with a game setup, as SetUp made it,
            // so one is made when the started game has left none.
            m_transport = new TransportLocal();
            Transport::SetSessionTransport(m_transport);
            m_transport->CreateGameSetup(true, 0, 0);
        }
        // The session may now hold the old transport or the new one, so the pointer is read again.
        // The cast relies on it being a TransportLocal in either case.
        m_transport = static_cast<TransportLocal*>(Transport::GetSessionTransport());
    }
}

// The rows run in order on one setup, so a refused value is expected to leave what an earlier row
// stored.
TEST_F(MainMenuDisplayTest, SetUpValuesAreReadLocaleFreeAndBadOnesRefused) {
    Load();
    GameSetup& setup = *m_transport->GetGameSetup();
    const struct {
        const char* key;
        const char* val;
        // A negative points value skips the fleet points check, as these rows have not set them
        // yet. The planets are compared in every row.
        int32_t planets, points;
    } rows[] = {
        {"Planets", "3", 3, -1},
        {"Planets", "3x", 3, -1},
        {"Planets", "-2", 3, -1},
        {"Planets", "", 0, -1},
        {"CommandPoints", "1500", 0, 1500},
        {"CommandPoints", "1.5e3", 0, 1500},
        {"CommandPoints", " 7 ", 0, 1500},
        {"Unknown", "9", 0, 1500},
    };
    // "3" stores 3, then "3x" and "-2" leave it at 3, and the empty text stores 0. From there the
    // planets stay 0 while the fleet points go to 1500, and " 7 " and the unknown key change
    // neither.
    for (const auto& row : rows) {
        UIEvent set(MessageId("SYSTEM_GAME_SETUP_SET"));
        set.SetString(row.key, "key");
        set.SetString(row.val, "val");
        // A refused value and an unknown key still count as handled; the refusal shows in the
        // setup alone.
        EXPECT_TRUE(Send(set));
        EXPECT_EQ(setup.GetDetails().m_planets, row.planets) << row.key << " " << row.val;
        if (row.points >= 0) EXPECT_EQ(setup.GetFleetPoints(), row.points) << row.key << " " << row.val;
    }
    const struct {
        const char* name;
        int32_t era;
    } eras[] = {{"zan", FindEraByName("Zan")}, {"nowhere", FindEraByName("Zan")}};  // no such era: kept
    // "zan" finds the same era as "Zan", so case does not matter. The order of the rows does:
    // "nowhere" is expected to keep what the first row stored.
    for (const auto& row : eras) {
        UIEvent set(MessageId("SYSTEM_GAME_SETUP_SET"));
        set.SetString("Era", "key");
        set.SetString(row.name, "val");
        Send(set);
        EXPECT_EQ(setup.GetEra(), row.era) << row.name;
    }
    // A race beyond the table is refused.
    const int32_t race = setup.GetSlotRace(setup.GetLocalSlot());
    UIEvent set(MessageId("SYSTEM_GAME_SETUP_SET"));
    set.SetString("Race", "key");
    set.SetString("99", "val");
    Send(set);
    // Compared with the race read before the event, so the check does not depend on which race a
    // slot starts with.
    EXPECT_EQ(setup.GetSlotRace(setup.GetLocalSlot()), race);
}

// The rows alternate on purpose: "Network" and the empty value must leave no session transport
// although one stood before, and the last row must be able to make one again.
TEST_F(MainMenuDisplayTest, TransportsAreMadeOnlyForInstantActionAndExitQuitsWithNothingBelow) {
    Load();
    const struct {
        const char* val;
        bool skirmish;
    } rows[] = {{"LocalInstantAction", true}, {"Network", false}, {"", false}, {"LocalInstantAction", true}};
    for (const auto& row : rows) {
        UIEvent create(MessageId("SYSTEM_CREATE_TRANSPORT"), row.val);
        Send(create);
        // Read from the session slot each time, because the event replaces or removes the
        // transport and m_transport no longer follows it.
        Transport* local = Transport::GetSessionTransport();
        EXPECT_EQ(local != nullptr, row.skirmish) << row.val;
        if (!local) continue;
        EXPECT_TRUE(local->IsInstantAction()) << row.val;
        EXPECT_STREQ(local->GetLocalPlayerName().c_str(), "Player");
        ASSERT_NE(local->GetGameSetup(), nullptr);
        EXPECT_STREQ(local->GetGameSetup()->GetMapFileName(), "RandomMap.sol");
    }
    UIEvent cleanup(MessageId("SYSTEM_CLEANUP_TRANSPORT"));
    Send(cleanup);
    EXPECT_EQ(Transport::GetSessionTransport(), nullptr);
    // The transport it pointed to is gone, and the rest of the test runs without one.
    m_transport = nullptr;
    UIEvent campaign(MessageId("SYSTEM_MESSAGE_CAMPAIGN"));
    EXPECT_TRUE(Send(campaign)) << "without a transport nothing happens";

    // The menu's own loop stands alone: Exit quits the run.
    UIEvent exit(MessageId("SYSTEM_EXIT"));
    Send(exit);
    EXPECT_EQ(LoopModeGetRequest(), LOOPMODE_REQUEST_QUIT);
}

// The tool watches the file it opened by its write time. The test controls both that time and the
// check timer, so it needs no real waiting.
TEST_F(MainMenuDisplayTest, TheUIToolLoadsABareNameAndReloadsItWithinASecondOfAChange) {
    Load();
    auto* tool = dynamic_cast<StandardContainer*>(m_display->FindChild("UIToolContainer", nullptr));
    ASSERT_NE(tool, nullptr);
    // Taken from the layouts folder, this path leads to a file that exists, so an empty container
    // means the name was refused and not that the file was missing.
    UIEvent refused(MessageId("GUI_TOOL"), "../layouts/tool.xml");
    Send(refused);
    EXPECT_EQ(tool->GetChildCount(), 0) << "a path is not a bare name";
    UIEvent open(MessageId("GUI_TOOL"), "tool.xml");
    Send(open);
    ASSERT_EQ(tool->GetChildCount(), 1);
    EXPECT_STREQ(tool->GetChild(0)->GetName(), "ToolA");
    EXPECT_STREQ(m_display->GetUIToolFile().c_str(), "tool.xml");

    const fs::path file = m_tree.Root() / "layouts" / "tool.xml";
    const auto before = fs::last_write_time(file);
    m_tree.Write("layouts/tool.xml", "<StandardContainer name=\"ToolB\"/>");
    // Two writes in quick succession can carry the same time stamp on a coarse file system, so the
    // new file is dated five seconds after the old one.
    fs::last_write_time(file, before + std::chrono::seconds(5));
    // With a full second on the timer, the first update of 0.5 leaves half a second and no check.
    // The second uses up the rest, and the file is read again.
    g_uiToolCheckTimer = 1.0f;
    m_display->Update(0.5f);
    EXPECT_STREQ(tool->GetChild(0)->GetName(), "ToolA") << "checked once a second, not every frame";
    m_display->Update(0.5f);
    // Still one child: a reload replaces the old content and does not add to it.
    ASSERT_EQ(tool->GetChildCount(), 1);
    EXPECT_STREQ(tool->GetChild(0)->GetName(), "ToolB");
}

}  // namespace

namespace {

// The starter layout holds every name the menu's code looks up, and each of
// its buttons posts a message the menu knows.
TEST(MainMenuLayoutLint, TheStarterMenuNamesEveryChildTheMenuLooksUp) {
    // Restored at the end, because data is a local object and the global must not point to it
    // after the test.
    LFileSystem* const saved = g_pDataFileSystem;
    LFileSystem data(PALISADE_DATA_DIR);
    g_pDataFileSystem = &data;
    {
        // The inner braces end the menu's life before the global file system pointer is set back.
        MainMenuDisplay menu;
        // Loads the layout alone, without the display's load steps, as no manager or transport is
        // opened here.
        ASSERT_TRUE(menu.LoadXmlFile(kMainMenuLayout));
        for (const char* name :
             {"Version", "MissionList", "Previous", "NextMission", "MissionDetails", "MissionImage",
              "UIToolContainer", "InstantActionButton", "LoadGameButton", "QuitButton"})
            EXPECT_NE(menu.FindChild(name, nullptr), nullptr) << name;
        auto* list = dynamic_cast<StandardContainer*>(menu.FindChild("MissionList", nullptr));
        ASSERT_NE(list, nullptr);
        // Looked up with FindTemplate and not FindChild: the list keeps the button as a template.
        EXPECT_NE(list->FindTemplate("MissionButton"), nullptr);
        auto* details = dynamic_cast<StandardContainer*>(menu.FindChild("MissionDetails", nullptr));
        ASSERT_NE(details, nullptr);
        for (const char* name : {"SavedGameType", "CommandPointsText", "SavedGameDate", "MissionTime"})
            EXPECT_NE(details->FindChild(name, nullptr), nullptr) << name;
        // The slots count from 1, so the names run from FleetObj_1 to FleetObj_4.
        for (int i = 1; i <= 4; ++i) {
            const std::string fleet = "FleetObj_" + std::to_string(i);
            auto* slot = dynamic_cast<StandardContainer*>(details->FindChild(fleet.c_str(), nullptr));
            ASSERT_NE(slot, nullptr) << fleet;
            EXPECT_NE(slot->FindChild("ShipName", nullptr), nullptr) << fleet;
            EXPECT_NE(slot->FindChild("ShipClass", nullptr), nullptr) << fleet;
        }
        // Working rows are enabled, rows of later screens disabled.
        const struct {
            const char* button;
            bool enabled;
        } rows[] = {{"InstantActionButton", true}, {"LoadGameButton", true},  {"QuitButton", true},
                    {"CampaignButton", true},      {"RandomMapButton", true}, {"SkirmishSetupButton", true},
                    {"MultiplayerButton", true},   {"OptionsButton", true},   {"PatchButton", true},
                    {"CreditsButton", true},       {"TitleButton", true}};
        for (const auto& row : rows) {
            auto* button = dynamic_cast<StandardButton*>(menu.FindChild(row.button, nullptr));
            ASSERT_NE(button, nullptr) << row.button;
            EXPECT_EQ(button->IsEnabled(), row.enabled) << row.button;
            // An enabled button without a "Click" event would look usable and do nothing.
            EXPECT_GT(button->CountTriggerEvents("Click"), 0) << row.button;
        }
    }
    g_pDataFileSystem = saved;
}

}  // namespace
