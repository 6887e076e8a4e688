// The campaign page's mission list on the starter menu layout: the saved
// campaigns of a save folder of fixture saves (written by the game's own
// save writer) listed newest first and bounded, the details of the one
// under the pointer, the single-mission list, and closing the list while
// its loader still reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/LFileSystem.h"
#include "net/MPMapDescriptor.h"
#include "net/SaveGameFile.h"
#include "services/CampaignState.h"
#include "services/SaveFolder.h"
#include "services/WorldSave.h"
#include "shell/CampaignList.h"
#include "shell/FrontEndGameManager.h"
#include "shell/MainMenu.h"
#include "support/TempDataTree.h"
#include "ui/StandardButton.h"
#include "ui/StandardText.h"
#include "ui/UIEvent.h"

namespace {

namespace fs = std::filesystem;

// The menu with its list's completions counted.
class CountingMenu : public MainMenuDisplay {
public:
    // Notes the trigger before the base class handles it, so a trigger fired from inside that
    // handling is listed after its cause. A null trigger is passed on without being noted.
    int FireEvent(const char* trigger, const void* context) override {
        if (trigger && std::string(trigger) == "CampaignListLoaded") ++loaded;
        if (trigger) fired.emplace_back(trigger);
        return MainMenuDisplay::FireEvent(trigger, context);
    }
    int loaded = 0;
    std::vector<std::string> fired;
};

// The clock and campaign that the service hooks hand to the save writer. They stand at namespace
// scope because the hooks are lambdas without captures and can't reach the fixture.
int64_t s_stamp = 0;
CampaignState* s_context = nullptr;

// Reads a file of the source tree's data folder byte for byte. A file that can't be opened gives
// an empty string, not a failure here.
std::string ReadSource(const char* relative) {
    std::ifstream in(fs::path(PALISADE_SOURCE_DIR) / "data" / relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the menu on a private data tree and save folder. The usual order is to write saves, open
// the list, wait for the loader and then read the menu. The folder path, the save file system and
// both service tables are globals, so SetUp keeps their old values and TearDown puts them back.
class CampaignListTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_tree.Open("palisade_campaign_list");
        m_tree.Write("layouts/mainmenu.xml", ReadSource("layouts/mainmenu.xml"));
        m_tree.Write("campaigns/campaign.xml", ReadSource("campaigns/campaign.xml"));
        // 200 missions whose numShips alternates: M0 has 0, M1 has 1, M2 has 0 again. The closing
        // entry has an empty file name and must not reach the list, which the single-mission test
        // counts on.
        std::string many = "<Campaign name=\"Many\" sequence=\"false\">";
        for (int i = 0; i < 200; ++i)
            many += "<M" + std::to_string(i) + " file=\"sol/m" + std::to_string(i) + ".sol\" image=\"img" +
                    std::to_string(i) + "\" numShips=\"" + std::to_string(i % 2) + "\"/>";
        many += "<Empty file=\"\"/></Campaign>";
        m_tree.Write("campaigns/many.xml", many);
        m_save = m_tree.Root() / "save";
        fs::create_directories(m_save);
        // Copied into a string of the fixture's own, because the next line replaces the path it is
        // read from.
        m_oldFolder = g_saveFolderPath.c_str();
        g_saveFolderPath.Set(m_save.string().c_str());
        m_tree.Mount();
        m_savedSaveFs = g_pSaveFileSystem;
        // The fixture owns this file system and deletes it in TearDown before the old pointer
        // returns.
        g_pSaveFileSystem = new LFileSystem(m_save.string().c_str());
        OpenFrontEndGameManager();
        // Both tables are copied whole before a hook is replaced, so TearDown can undo the change
        // by plain assignment.
        m_services = GetSaveGameServices();
        m_campaign = GetCampaignServices();
        GetSaveGameServices().timeNow = [] { return s_stamp; };
        GetCampaignServices().contextState = [] { return s_context; };
    }
    void TearDown() override {
        // The menu goes first, while the manager, the save file system and the data tree it was
        // working with still exist.
        m_menu.reset();
        GetSaveGameServices() = m_services;
        GetCampaignServices() = m_campaign;
        CloseFrontEndGameManager();
        delete g_pSaveFileSystem;
        g_pSaveFileSystem = m_savedSaveFs;
        g_saveFolderPath.Set(m_oldFolder.c_str());
        m_tree.Close();
    }
    // A campaign-progress save of the campaign with the stamp and a fleet of ships.
    void WriteSave(const std::string& name, const char* campaign, int64_t stamp, int ships = 0) {
        CampaignState state;
        state.SetCampaignName(LStr(campaign));
        state.SetCurrentMission(LStr("sol/kld_mp04_test_map.sol"));
        state.SetCommandPoints(1234.0f);
        for (int i = 0; i < ships; ++i) {
            auto* ship = new FleetObject;
            ship->SetName(("Ship " + std::to_string(i + 1)).c_str(), i);
            OdfId prj;
            prj.SetName("concord_frigate");
            ship->SetPrjID(prj);
            state.GetFleet().Add(ship);
        }
        // The writer asks the hooks from SetUp for the campaign and the time, so both are set
        // right before the save. The state is a local, so the pointer is meant for this one write.
        s_context = &state;
        s_stamp = stamp;
        MPMapDescriptor descriptor;
        ASSERT_EQ(SaveGameWithDescriptor((m_save / name).string().c_str(), "fixture",
                                         SAVEGAME_CAMPAIGN_PROGRESS, descriptor),
                  SAVEGAME_OK)
            << name;
        s_context = nullptr;
    }
    // Builds and loads the menu on first use, which lets a test write its saves beforehand. After
    // m_menu.reset() the next call gives a new menu with its counters at zero.
    CountingMenu& Menu() {
        if (!m_menu) {
            m_menu = std::make_unique<CountingMenu>();
            m_menu->Load();
        }
        return *m_menu;
    }
    // Takes the key before the value, while UIEvent::SetString wants the value first.
    void Send(const char* type, const char* key, const char* value) {
        UIEvent e{MessageId(type)};
        e.SetString(value, key);
        Menu().HandleEvent(&e);
    }
    // Needs two messages: the first opens the list, and the second names the campaign and, through
    // populateCampaign, starts filling it. The loader may still be running on return, so a test
    // calls WaitLoaded before it reads the list.
    void OpenList(const char* campaign) {
        Send("MAIN_MENU_MISSION_LIST", "val", "true");
        UIEvent set{MessageId("SYSTEM_SET_CAMPAIGN")};
        set.SetString(campaign, "val");
        set.SetBool(true, "populateCampaign");
        Menu().HandleEvent(&set);
    }
    // Keeps calling Update, as the menu takes in the loader's result there, and sleeps 2 ms
    // between rounds. A loader that hangs fails the test after 2000 rounds, at least four seconds.
    // The assertion leaves just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void WaitLoaded() {
        for (int i = 0; i < 2000 && IsCampaignListLoading(); ++i) {
            Menu().Update(0.02f);
            if (IsCampaignListLoading()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_FALSE(IsCampaignListLoading());
    }
    // Null when the menu has no such child or it is not a container.
    StandardContainer* List() {
        return dynamic_cast<StandardContainer*>(Menu().FindChild("MissionList", nullptr));
    }
    // A missing component counts as hidden, so a false result alone doesn't prove that it exists.
    bool Shown(StandardContainer* in, const char* name) {
        StandardComponent* c = in->FindChild(name, nullptr);
        return c && c->IsVisible();
    }
    // Gives an empty string for a label that is missing or of another type, as for one that is
    // blank.
    std::string Text(StandardContainer* in, const char* name) {
        auto* t = dynamic_cast<StandardPureTextCodeLabel*>(in->FindChild(name, nullptr));
        return t ? t->GetLabel() : "";
    }

    TempDataTree m_tree;
    fs::path m_save;
    std::string m_oldFolder;
    LFileSystem* m_savedSaveFs = nullptr;
    SaveGameServices m_services;
    CampaignServices m_campaign;
    std::unique_ptr<CountingMenu> m_menu;
};

TEST_F(CampaignListTest, SixtySavesListTheFiftyNewestOfTheCampaignNewestFirst) {
    // Stamps out of name order; every sixth save belongs to another campaign.
    struct Save {
        std::string name;
        int64_t stamp;
        bool ours;
    };
    std::vector<Save> saves;
    for (int i = 0; i < 60; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "s%02d.sav", i);
        // 37 and 60 share no factor, so the 60 stamps all differ and the expected order has no
        // ties: s00 gets 100000, s01 gets 100037 and s02 gets 100014, as 74 % 60 is 14. The saves
        // 0, 6, 12 and so on up to 54 go to the other campaign, which leaves 50 of ours.
        saves.push_back({name, 100000 + (i * 37) % 60, i % 6 != 0});
        WriteSave(name, saves.back().ours ? "Palisade" : "Other", saves.back().stamp);
    }
    fs::create_directories(m_save);
    // An unreadable file among the saves must neither stop the loader nor take a place in the
    // list.
    std::ofstream(m_save / "broken.sav") << "not a save";
    OpenList("campaigns/campaign.xml");
    ASSERT_NO_FATAL_FAILURE(WaitLoaded());
    EXPECT_EQ(Menu().loaded, 1);
    // Visited from the last name to the first, the first 50 of the campaign
    // are taken, then listed by stamp, newest first.
    std::vector<Save> expected;
    // The fiftieth save of ours is s01, so the loop ends there with the bound just reached.
    for (int i = 59; i >= 0 && expected.size() < 50; --i)
        if (saves[size_t(i)].ours) expected.push_back(saves[size_t(i)]);
    ASSERT_EQ(expected.size(), 50u);
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Save& a, const Save& b) { return a.stamp > b.stamp; });
    ASSERT_EQ(Menu().m_savedGames.size(), 50u);
    // The records and the names are parallel arrays: index i must mean the same save in both, as
    // the list picks a save by index.
    for (size_t i = 0; i < 50; ++i) {
        EXPECT_EQ(Menu().m_savedGames[i]->m_timeStamp, expected[i].stamp) << i;
        EXPECT_EQ(Menu().m_savedGameNames[i], expected[i].name) << i;
        EXPECT_STREQ(Menu().m_savedGames[i]->m_campaignState.GetCampaignName().c_str(), "Palisade");
    }
    StandardContainer* list = List();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetChildCount(), 50);
    EXPECT_TRUE(list->IsVisible());
    auto* first = dynamic_cast<StandardButton*>(list->GetChild(0));
    ASSERT_NE(first, nullptr);
    EXPECT_GT(first->CountTriggerEvents("Click"), 0) << "a progress save names itself for loading";
    EXPECT_GT(list->GetChild(1)->GetRegion().y, first->GetRegion().y) << "laid out downwards";
}

// Equal stamps show whether the sort is stable. The save c is taken first yet ends last, so the
// stamp outranks the order of taking.
TEST_F(CampaignListTest, SavesOfOneStampKeepTheOrderTheyWereTaken) {
    WriteSave("a.sav", "Palisade", 500);
    WriteSave("b.sav", "Palisade", 500);
    WriteSave("c.sav", "Palisade", 400);
    OpenList("campaigns/campaign.xml");
    ASSERT_NO_FATAL_FAILURE(WaitLoaded());
    // Taken c, b, a (last name first): b before a, c last (older).
    EXPECT_EQ(Menu().m_savedGameNames, (std::vector<std::string>{"b.sav", "a.sav", "c.sav"}));
}

TEST_F(CampaignListTest, TheDetailsShowTheSaveUnderThePointer) {
    // The month counts from 0 and the year from 1900, so 4 and 126 give 05 and 2026. Hour 0 is
    // shown as 12 AM and hour 12 as 12 PM.
    EXPECT_EQ(SavedGameDateText(4, 7, 126, 12, 30), "05/07/2026 (12:30 PM)");
    EXPECT_EQ(SavedGameDateText(0, 1, 126, 0, 5), "01/01/2026 (12:05 AM)");
    EXPECT_EQ(SavedGameDateText(11, 31, 99, 23, 59), "12/31/1999 (11:59 PM)");
    LCalendarTime noon{};
    noon.hour = 12;
    noon.min = 30;
    noon.mday = 7;
    noon.mon = 4;
    noon.year = 126;
    WriteSave("two.sav", "Palisade", 900, 2);
    WriteSave("six.sav", "Palisade", 800, 6);
    OpenList("campaigns/campaign.xml");
    ASSERT_NO_FATAL_FAILURE(WaitLoaded());
    // The index messages below pick by position, so the order is settled first: 0 is the save with
    // two ships and 1 the one with six.
    ASSERT_EQ(Menu().m_savedGameNames, (std::vector<std::string>{"two.sav", "six.sav"}));
    // The writer stamps the clock's date: the record is given the one shown.
    Menu().m_savedGames[0]->m_campaignState.SetDate(noon);
    auto* details = dynamic_cast<StandardContainer*>(Menu().FindChild("MissionDetails", nullptr));
    ASSERT_NE(details, nullptr);
    Send("MAIN_MENU_MISSION_INDEX", "val", "0");
    EXPECT_TRUE(details->IsVisible());
    EXPECT_EQ(Text(details, "SavedGameType"), "SAVE_DESCRIPTION_PROGRESS");
    EXPECT_EQ(Text(details, "CommandPointsText"), "1234");
    EXPECT_EQ(Text(details, "SavedGameDate"), "05/07/2026 (12:30 PM)");
    const bool twoShown[4] = {true, true, false, false};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Shown(details, ("FleetObj_" + std::to_string(i + 1)).c_str()), twoShown[i]) << i;
    // Every slot has its own ShipName label, so the lookup starts from the slot and not from the
    // details panel.
    auto* slot1 = dynamic_cast<StandardContainer*>(details->FindChild("FleetObj_1", nullptr));
    EXPECT_EQ(Text(slot1, "ShipName"), "Ship 1");
    // Six ships meet four slots: all four are filled and the other two ships have none.
    Send("MAIN_MENU_MISSION_INDEX", "val", "1");
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Shown(details, ("FleetObj_" + std::to_string(i + 1)).c_str())) << i;
    for (const char* outside : {"-1", "2"}) {
        // Index 0 brings the panel back before each try, so it is the outside index that hides it.
        // With two saves, -1 and 2 are the nearest values out of range.
        Send("MAIN_MENU_MISSION_INDEX", "val", "0");
        Send("MAIN_MENU_MISSION_INDEX", "val", outside);
        EXPECT_FALSE(details->IsVisible()) << outside;
    }
}

// The bound of 50 that the saved games have doesn't apply to single missions.
TEST_F(CampaignListTest, TwoHundredSingleMissionsAreAllListed) {
    OpenList("campaigns/many.xml");
    ASSERT_NO_FATAL_FAILURE(WaitLoaded());
    StandardContainer* list = List();
    ASSERT_EQ(list->GetChildCount(), 200) << "the entry without a file is left out";
    EXPECT_STREQ(list->GetChild(199)->GetName(), "sol/m199.sol");
    // A mission without ships launches at once.
    EXPECT_EQ(list->GetChild(0)->CountTriggerEvents("DoLaunch"), 1);
    EXPECT_EQ(Menu().loaded, 1);
}

TEST_F(CampaignListTest, ClosingTheListWhileItLoadsWaitsAndLeavesItEmpty) {
    // Numbers from 100 to 139 keep the names equally long, so their order as text is their order
    // as numbers.
    for (int i = 0; i < 40; ++i) WriteSave("s" + std::to_string(100 + i) + ".sav", "Palisade", 1000 + i);
    OpenList("campaigns/campaign.xml");
    // Sent with no Update in between, so the close itself has to finish the loader and clear what
    // it brought.
    Send("MAIN_MENU_MISSION_LIST", "val", "false");
    EXPECT_FALSE(IsCampaignListLoading()) << "the close waited for the loader";
    EXPECT_EQ(List()->GetChildCount(), 0);
    // A list closed early still reports its completion, and does so once.
    EXPECT_EQ(Menu().loaded, 1);
    // Nothing is left to collect later.
    Menu().Update(0.02f);
    EXPECT_EQ(Menu().loaded, 1);
    // A new list after it loads in full.
    OpenList("campaigns/campaign.xml");
    ASSERT_NO_FATAL_FAILURE(WaitLoaded());
    EXPECT_EQ(List()->GetChildCount(), 40);
    EXPECT_EQ(Menu().loaded, 2);
}

TEST_F(CampaignListTest, TheCampaignScreenChecksForTheAutosave) {
    const struct {
        const char* name;
        int file;  // 0 none, 1 a good save, 2 a damaged one
        bool found;
        std::vector<std::string> events;
    } rows[] = {{"no autosave", 0, false, {"NoAutosaveFound"}},
                {"a good autosave", 1, true, {"AutosaveFound"}},
                {"a damaged autosave", 2, false, {"CorruptedSave", "NoAutosaveFound"}}};
    for (const auto& row : rows) {
        // Clears the file of the row before; removing one that isn't there is no error.
        fs::remove(m_save / kAutosaveFile);
        if (row.file == 1) WriteSave(kAutosaveFile, "Palisade", 77);
        // The text starts like a save's header and then breaks off, so it is reported as damaged
        // and then also as not found.
        if (row.file == 2) std::ofstream(m_save / kAutosaveFile) << "version [1] =\r\nbroken";
        // A new menu for each row, so that m_autosaveFound can't carry over from the one before.
        m_menu.reset();
        // Menu() loads the new menu here; clearing afterwards drops triggers fired by the loading
        // and leaves those of opening the screen.
        Menu().fired.clear();
        Send("MAIN_MENU_CAMPAIGN_SCREEN", "val", "true");
        std::vector<std::string> autosave;
        // Keeps just the autosave's triggers, in firing order, since opening the screen may fire
        // others.
        for (const std::string& e : Menu().fired)
            if (e.find("Autosave") != std::string::npos || e == "CorruptedSave") autosave.push_back(e);
        EXPECT_EQ(autosave, row.events) << row.name;
        EXPECT_EQ(Menu().m_autosaveFound, row.found) << row.name;
        Send("MAIN_MENU_CAMPAIGN_SCREEN", "val", "false");
    }
}

}  // namespace
