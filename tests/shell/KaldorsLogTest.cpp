// The debriefing's display on the shipped layout: the match duration, the
// campaign page's totals, the multiplayer ranking and its rows, the game
// type's table, the buttons' values and the loop contexts, a lost mission's
// replay and skip, and the autosave's results.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include "core/LLog.h"
#include "program/LoopMode.h"
#include "rules/GameStats.h"
#include "services/CampaignState.h"
#include "services/SaveFolder.h"
#include "shell/FrontEndGameManager.h"
#include "shell/KaldorsLog.h"
#include "support/LogCapture.h"
#include "support/TempDataTree.h"
#include "ui/StandardText.h"
#include "ui/UIEvent.h"

namespace {

// Loads the debriefing display from the shipped layout and checks what it shows and where its
// buttons lead. A test fills the global GameStats through SetPlayers, may choose a campaign
// mission through Campaign, and then calls Load, as the display takes its figures while loading.
// After that Post sends the screen's messages, and Text, Shown, NextLoop and the display's
// after-save step show the result. The stats, the front-end manager, the loop request and the save
// folder are globals, so SetUp renews them and TearDown clears them for the next test.
std::string ReadSource(const char* relative) {
    std::ifstream in(std::string(PALISADE_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One line of input for SetPlayers, which copies it into a GameStatRecord. The other counters of
// the record stay at their defaults unless a test sets them.
struct Player {
    const char* name;
    int32_t side;
    float points;  // the starting points: the record's total
    int32_t slotType;
};

// Holds the private data tree and the display under test. The display is built by Load and not by
// SetUp, because the stats have to be in place first.
class KaldorsLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_tree.Open("palisade_kaldorslog");
        m_tree.Write("layouts/KaldorsLog.xml", ReadSource("data/layouts/KaldorsLog.xml"));
        // Just the second mission carries skipPoints, which the skip test adds to the command
        // points.
        m_tree.Write("campaigns/seq.xml",
                     "<Campaign sequence=\"true\"><A file=\"sol/m01.sol\"/>"
                     "<B file=\"sol/m02.sol\" skipPoints=\"500\"/><C file=\"sol/m03.sol\"/></Campaign>");
        m_oldFolder = g_saveFolderPath.c_str();
        g_saveFolderPath.Set((m_tree.Root() / "save").string().c_str());
        m_tree.Mount();
        OpenFrontEndGameManager();
        // Some tests end with the stats deleted by the display, so each test starts with new ones.
        RenewGameStats();
    }
    void TearDown() override {
        // The display goes first, while the stats and the manager it works on still exist.
        m_display.reset();
        // Leaving the screen requests a loop mode that no test enters, so the pending object is
        // deleted here. The loop's last clause sets next to null, so the body runs once at most;
        // the reset that follows clears the request.
        for (LoopMode* next = LoopModeGetNext(); next; next = nullptr) delete next;
        LoopModeResetStack();
        DeleteGameStats();
        CloseFrontEndGameManager();
        g_saveFolderPath.Set(m_oldFolder.c_str());
        m_tree.Close();
    }
    // Replaces all the records, so a test can call it again for a second set of players; a new
    // Load is then needed to show them.
    static void SetPlayers(std::initializer_list<Player> players) {
        GameStats& stats = *GetGameStats();
        stats.records.clear();
        for (const Player& p : players) {
            auto r = std::make_unique<GameStatRecord>();
            r->playerName = p.name;
            r->side = p.side;
            r->startingCommandPoints = p.points;
            r->slotType = p.slotType;
            r->colorIndex = -1;
            stats.records.push_back(std::move(r));
        }
        // The remaining slots get blank records and recordCount is the full number of slots. The
        // display therefore has to pick out the real players itself.
        while (stats.records.size() < size_t(GameStats::kRecordSlots))
            stats.records.push_back(std::make_unique<GameStatRecord>());
        stats.recordCount = GameStats::kRecordSlots;
    }
    // A campaign sequence with the second mission selected and the last won
    // or lost.
    static void Campaign(bool won, const char* selectedFile) {
        FrontEndGameManager& m = *GetFrontEndGameManager();
        // The assertion leaves just this helper, so tests call it inside ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(m.LoadCampaign("campaigns/seq.xml"));
        m.SelectMissionByFile(selectedFile);
        m.SetLastMissionWon(won);
        // Chooses the campaign page; tests that never call Campaign get the multiplayer page.
        GetGameStats()->singleMission = true;
    }
    // Builds a new display each time, so prompts and the chosen step of an earlier one don't carry
    // over.
    KaldorsLogDisplay& Load() {
        m_display = std::make_unique<KaldorsLogDisplay>();
        m_display->Load();
        return *m_display;
    }
    std::string Text(const char* container, const char* label) const {
        StandardComponent* parent = m_display->FindChild(container, nullptr);
        StandardPureTextCodeLabel* t = parent ? FindChildText(parent, label) : nullptr;
        const char* shown = t ? t->GetDisplayText() : nullptr;
        return shown ? shown : (t ? "" : "<none>");
    }
    // A missing component counts as hidden.
    bool Shown(const char* name) const {
        StandardComponent* c = m_display->FindChild(name, nullptr);
        return c && c->IsVisible();
    }
    // A null val sends the message without that key, as the autosave message needs. The result
    // tells whether the display handled it.
    bool Post(const char* id, const char* val) {
        UIEvent e{MessageId(id)};
        if (val) e.SetString(val, "val");
        return m_display->HandleEvent(&e);
    }
    // The name of the requested loop mode, or an empty string when none is pending or it has no
    // name.
    static std::string NextLoop() {
        const LoopMode* next = LoopModeGetNext();
        return next && next->GetName() ? next->GetName() : "";
    }

    TempDataTree m_tree;
    std::string m_oldFolder;
    std::unique_ptr<KaldorsLogDisplay> m_display;
};

// The decision time is used when it is above zero; at 0 or below, the game time takes its place,
// so -1 and 125 give "2:05". Parts of a second are cut and not rounded (59.9 is "0:59"), and
// minutes run on past an hour: 3725 is 62 * 60 + 5, shown as "62:05".
TEST(KaldorsLogText, TheMatchDurationShowsWholeMinutesAndSeconds) {
    const struct {
        float decision, gameTime;
        const char* text;
    } rows[] = {{59.9f, 0.0f, "0:59"}, {60.0f, 0.0f, "1:00"}, {3725.5f, 0.0f, "62:05"},
                {0.0f, 61.0f, "1:01"}, {0.0f, 0.0f, "0:00"},  {-1.0f, 125.0f, "2:05"}};
    for (const auto& row : rows)
        EXPECT_EQ(MatchDurationText(row.decision, row.gameTime), row.text)
            << row.decision << " " << row.gameTime;
    // Every shown float: truncated toward zero, clamped, nothing for no number.
    EXPECT_EQ(ShownWhole(-5.8f), -5);
    // Infinity counts as no number and gives 0, while a finite value beyond the 32-bit range stops
    // at its nearest end.
    EXPECT_EQ(ShownWhole(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(ShownWhole(std::numeric_limits<float>::infinity()), 0);
    EXPECT_EQ(ShownWhole(3e10f), INT32_MAX);
    EXPECT_EQ(ShownWhole(-3e10f), INT32_MIN);
}

// Each figure is cut to a whole number before the sum, so the total agrees with the lines above
// it: 10 + 20 + 30 + 1000 - 5 = 1055. Adding the fractions first would give 1056.5 and show 1056.
TEST_F(KaldorsLogTest, TheCampaignPageTotalsTheTruncatedPoints) {
    SetPlayers({{"Commander", 1, 0.0f, 1}});
    GameStatRecord& r = *GetGameStats()->GetRecord(0);
    r.givenPoints = 10.7f;
    r.planetPoints = 20.2f;
    r.combatCommandPoints = 30.9f;
    r.startingCommandPoints = 1000.5f;
    r.pointsLost = 5.8f;
    r.kills = 7;
    r.losses = 2;
    // The same 3725.5 seconds as in the duration test, here through the stats.
    GetGameStats()->endTime = 3725.5f;
    ASSERT_NO_FATAL_FAILURE(Campaign(true, "sol/m02.sol"));
    Load();
    EXPECT_TRUE(Shown("SinglePlayerCampaignStats"));
    EXPECT_FALSE(Shown("CampaignFailedStats"));
    const struct {
        const char* label;
        const char* text;
    } rows[] = {{"ObjectivePoints", "10"},
                {"PlanetCapturePoints", "20"},
                {"KillPoints", "30"},
                {"StartPoints", "1000"},
                {"LossPoints", "5"},
                {"TotalPoints", "1055"},
                {"NumKills", "7"},
                {"NumLosses", "2"},
                {"matchDurationDisplay", "62:05"}};
    for (const auto& row : rows)
        EXPECT_EQ(Text("SinglePlayerCampaignStats", row.label), row.text) << row.label;
    EXPECT_TRUE(Shown("MissionSuccessText"));
}

// A and C share side 1 and total 150, which beats B's 120, so C stands above B although its own 50
// points are fewer. Within the team A's 100 come before C's 50. D and E would lead with 500 if
// they were listed.
TEST_F(KaldorsLogTest, PlayersRankByTeamTotalThenPointsAndTheRestOfTheRowsHide) {
    // A, B, C of the ranking rule; D and E of slot types 2 and 6 are not
    // listed; a name that is a string key or a format shows as it stands.
    SetPlayers({{"A", 1, 100.0f, 1},
                {"B", 2, 120.0f, 4},
                {"C", 1, 50.0f, 3},
                {"D", 3, 500.0f, 2},
                {"E", 4, 500.0f, 6},
                {"GUI_KL_TITLE %s%n", 5, 10.0f, 5}});
    // Type 8 is planet conquest, whose table is looked for further down.
    GetGameStats()->gameType = 8;
    GetGameStats()->mapName = "GUI_KL_SKIP";
    Load();
    EXPECT_TRUE(Shown("MultiplayerCampaignStats"));
    const char* order[] = {"A", "C", "B", "GUI_KL_TITLE %s%n"};
    for (int j = 0; j < 4; ++j) {
        const std::string row = "player" + std::to_string(j + 1);
        EXPECT_TRUE(Shown(row.c_str())) << row;
        EXPECT_EQ(Text(row.c_str(), "PlayerName"), order[j]) << row;
    }
    EXPECT_EQ(Text("player1", "TotalTeamPoints"), "150");
    EXPECT_EQ(Text("player3", "TotalPoints"), "120");
    // The layout has eight player rows and four are used; the others must hide and not show blank
    // records.
    for (int n = 5; n <= 8; ++n) EXPECT_FALSE(Shown(("player" + std::to_string(n)).c_str())) << n;
    EXPECT_EQ(Text("MultiplayerCampaignStats", "mapTitle"), "GUI_KL_SKIP");
    // Planet conquest adds its table.
    EXPECT_NE(m_display->FindChild("PlanetConquerTable", nullptr), nullptr);

    // Equal team totals of two teams: the higher player number first.
    SetPlayers({{"First", 1, 80.0f, 1}, {"Second", 2, 80.0f, 3}});
    Load();
    EXPECT_EQ(Text("player1", "PlayerName"), "Second");
    EXPECT_EQ(Text("player2", "PlayerName"), "First");
}

// Loads the display once per type. Type 2 has no table of its own, so none may be added and the
// game type's label must stay as the layout left it.
TEST_F(KaldorsLogTest, AGameTypeOutsideTheTableAddsNoTable) {
    const struct {
        int32_t type;
        const char* table;
    } rows[] = {{0, "DeathMatchTable"}, {8, "PlanetConquerTable"}, {9, "MissionTable"}, {2, nullptr}};
    for (const auto& row : rows) {
        SetPlayers({{"A", 1, 1.0f, 1}});
        GetGameStats()->gameType = row.type;
        Load();
        // Counts all three tables, so a wrong table added beside the right one fails too.
        int tables = 0;
        for (const char* name : {"DeathMatchTable", "PlanetConquerTable", "MissionTable"})
            tables += m_display->FindChild(name, nullptr) ? 1 : 0;
        EXPECT_EQ(tables, row.table ? 1 : 0) << row.type;
        if (row.table) EXPECT_NE(m_display->FindChild(row.table, nullptr), nullptr) << row.type;
        auto* type = FindChildText(m_display.get(), "MultiplayerGameType");
        ASSERT_NE(type, nullptr);
        if (!row.table) EXPECT_STREQ(type->GetLabel(), "") << "unchanged";
    }
}

// Button values are compared without case, but the loop context needs its exact spelling. A button
// after a win just chooses the step and opens its prompt; it is the loop context that leaves the
// screen.
TEST_F(KaldorsLogTest, ButtonValuesIgnoreCaseAndLoopContextsDoNot) {
    SetPlayers({{"A", 1, 1.0f, 1}});
    ASSERT_NO_FATAL_FAILURE(Campaign(true, "sol/m02.sol"));
    Load();
    EXPECT_TRUE(Post("SYSTEM_MESSAGE_BUTTON", "NEXT"));
    // The step the screen takes once the autosave is written: 0 none, 1 replay, 2 main menu, 3
    // next mission, 4 skip.
    EXPECT_EQ(m_display->GetAfterSave(), 3);
    EXPECT_TRUE(Shown("NextPrompt"));
    // A later button replaces the step chosen before.
    Post("SYSTEM_MESSAGE_BUTTON", "Replay");
    EXPECT_EQ(m_display->GetAfterSave(), 1);
    Post("SYSTEM_MESSAGE_BUTTON", "fleet");  // not a button value
    EXPECT_EQ(m_display->GetAfterSave(), 1);
    EXPECT_EQ(LoopModeGetRequest(), LOOPMODE_REQUEST_NONE);
    // The wrong case must do nothing at all: no loop is requested and the stats are still there.
    Post("SYSTEM_SET_LOOP_CONTEXT", "fleetscreen");
    EXPECT_EQ(LoopModeGetRequest(), LOOPMODE_REQUEST_NONE);
    EXPECT_NE(GetGameStats(), nullptr);
    Post("SYSTEM_SET_LOOP_CONTEXT", "FleetScreen");
    EXPECT_EQ(LoopModeGetRequest(), LOOPMODE_REQUEST_ENTER);
    EXPECT_EQ(NextLoop(), "MainMenu");
    // Leaving deletes the stats, so a test must not touch them after this point.
    EXPECT_EQ(GetGameStats(), nullptr);
}

// After a loss the screen can go back to the state the game was opened with. The two states get
// different points, 1200 at opening and 300 now, so the checks can tell which one was used.
TEST_F(KaldorsLogTest, ALostMissionsReplayGoesStraightToTheMenuAndItsSkipPassesItOver) {
    SetPlayers({{"A", 1, 1.0f, 1}});
    ASSERT_NO_FATAL_FAILURE(Campaign(false, "sol/m02.sol"));
    FrontEndGameManager& m = *GetFrontEndGameManager();
    CampaignState atOpen;
    atOpen.SetCurrentMission(LStr("sol/m02.sol"));
    atOpen.SetCommandPoints(1200.0f);
    m.GetCampaignStateAtGameOpen().CopyFrom(atOpen);
    m.GetCampaignState().SetCommandPoints(300.0f);
    m.GetCampaignState().SetMissionRetries(2);
    Load();
    EXPECT_TRUE(Shown("CampaignFailedStats"));
    EXPECT_TRUE(Shown("MissionFailureText"));
    // "mainmenu" after a loss only asks.
    Post("SYSTEM_MESSAGE_BUTTON", "mainmenu");
    EXPECT_TRUE(Shown("SurePrompt"));
    // The step stays at 0 until the question is answered.
    EXPECT_EQ(m_display->GetAfterSave(), 0);

    Post("SYSTEM_MESSAGE_BUTTON", "skip");
    EXPECT_EQ(m_display->GetAfterSave(), 4);
    EXPECT_TRUE(Shown("SkipPrompt"));
    // The skipped mission, entry 1, gets the status 1, and the selection moves on to entry 2.
    EXPECT_EQ(m.GetEntry(1)->m_status, 1);
    EXPECT_EQ(m.GetSelectedEntry(), 2);
    const CampaignState& state = m.GetCampaignState();
    // The state from the opening plus the mission's skipPoints: 1200 + 500. Starting from the
    // current 300 would give 800.
    EXPECT_FLOAT_EQ(state.GetCommandPoints(), 1700.0f);
    // A skip also marks the campaign as cheated and sets the two retries back to 0, as the next
    // mission starts afresh.
    EXPECT_TRUE(state.IsCheater());
    EXPECT_EQ(state.GetMissionRetries(), 0);
    EXPECT_STREQ(state.GetCurrentMission().c_str(), "sol/m03.sol");

    // Replay after a loss: no prompt, the main menu at once, the state kept.
    Post("SYSTEM_MESSAGE_BUTTON", "replay");
    EXPECT_FALSE(Shown("ReplayPrompt"));
    EXPECT_EQ(LoopModeGetRequest(), LOOPMODE_REQUEST_ENTER);
    EXPECT_EQ(NextLoop(), "MainMenu");
    // Replay leaves the selection where the skip put it.
    EXPECT_EQ(m.GetSelectedEntry(), 2);
}

// Sends the same autosave message three times: with no step chosen, with a save that fails, and
// with one that succeeds. Just the last may leave the screen.
TEST_F(KaldorsLogTest, TheAutosaveGoesOnOnlyAfterASave) {
    SetPlayers({{"A", 1, 1.0f, 1}});
    ASSERT_NO_FATAL_FAILURE(Campaign(true, "sol/m03.sol"));
    Load();
    // No step chosen yet: the save is written and the screen stays.
    LogCapture log;
    Post("SYSTEM_AUTOSAVE", nullptr);
    EXPECT_NE(log.Finish().find("Need to handle a Leave save case"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(MakeAutosavePath()));
    EXPECT_EQ(LoopModeGetRequest(), LOOPMODE_REQUEST_NONE);

    // A save that cannot be written keeps the screen and the step.
    Post("SYSTEM_MESSAGE_BUTTON", "replay");
    ASSERT_EQ(m_display->GetAfterSave(), 1);
    const std::string folder = (m_tree.Root() / "blocked").string();
    // A plain file at the folder's path means that nothing can be created below it, so the save
    // fails.
    std::ofstream(folder) << "a file where the folder would be";
    g_saveFolderPath.Set(folder.c_str());
    LogCapture failed;
    Post("SYSTEM_AUTOSAVE", nullptr);
    (void)failed.Finish();
    EXPECT_TRUE(Shown("SaveFailedText"));
    EXPECT_EQ(LoopModeGetRequest(), LOOPMODE_REQUEST_NONE);
    // The screen stays open and still needs its figures, so a failed save must not delete them.
    EXPECT_NE(GetGameStats(), nullptr);

    // Saved: step 1 replays the finished mission from the state at game open.
    g_saveFolderPath.Set((m_tree.Root() / "save").string().c_str());
    FrontEndGameManager& m = *GetFrontEndGameManager();
    CampaignState atOpen;
    atOpen.SetCurrentMission(LStr("sol/m02.sol"));
    atOpen.SetCommandPoints(900.0f);
    m.GetCampaignStateAtGameOpen().CopyFrom(atOpen);
    // No button is pressed again: the replay step chosen before the failed save is still set, and
    // this save carries it out.
    Post("SYSTEM_AUTOSAVE", nullptr);
    EXPECT_EQ(LoopModeGetRequest(), LOOPMODE_REQUEST_ENTER);
    EXPECT_EQ(NextLoop(), "MainMenu");
    EXPECT_EQ(GetGameStats(), nullptr);
    // The state at game open names m02, so the selection goes back from entry 2 to entry 1 and the
    // points become its 900.
    EXPECT_EQ(m.GetSelectedEntry(), 1);
    EXPECT_FLOAT_EQ(m.GetCampaignState().GetCommandPoints(), 900.0f);
}

// Result 5: the save is written beside its file but cannot take its place
// (a folder stands there); the screen stays with its step, the old entry is
// kept. Results 3 and "another" are never returned by the save code.
TEST_F(KaldorsLogTest, AnAutosaveThatCannotReplaceItsFileKeepsTheScreenAndTheStep) {
    SetPlayers({{"A", 1, 1.0f, 1}});
    ASSERT_NO_FATAL_FAILURE(Campaign(true, "sol/m03.sol"));
    Load();
    Post("SYSTEM_MESSAGE_BUTTON", "mainmenu");
    const int32_t step = m_display->GetAfterSave();
    // Guards the comparison further down: a step of 0 would also be unchanged after the failure.
    ASSERT_EQ(step, 2) << "the main menu after the save";
    const std::filesystem::path where = MakeAutosavePath();
    // The folder inside keeps the one at the save's path from being empty, and finding it again at
    // the end shows that the old entry was left alone.
    std::filesystem::create_directories(where / "kept");
    LogCapture log;
    Post("SYSTEM_AUTOSAVE", nullptr);
    const std::string said = log.Finish();
    EXPECT_NE(said.find("can't replace"), std::string::npos) << said;
    EXPECT_TRUE(Shown("SaveFailedText"));
    EXPECT_EQ(m_display->GetAfterSave(), step);
    EXPECT_EQ(LoopModeGetRequest(), LOOPMODE_REQUEST_NONE);
    EXPECT_TRUE(std::filesystem::is_directory(where / "kept"));
    // The new save is first written under the save's own name with ".tmp" added, so this is where
    // a leftover would be.
    EXPECT_FALSE(std::filesystem::exists(where.string() + ".tmp")) << "the partial file is removed";
    EXPECT_NE(GetGameStats(), nullptr);
}

}  // namespace
