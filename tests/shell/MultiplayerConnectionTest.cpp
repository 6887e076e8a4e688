// The connection screen on the starter layout: the option lists (teams in
// cooperative waves, the fleet size held for three players, maps by game
// mode, the era filter), the game list (rows by game id, the join checks,
// the quick match's choice and its time-out on the local network), the
// pop-ups of a join's outcome and of a session's end, the matchmaking
// log-on's success code and the local-network address check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/LFileSystem.h"
#include "net/GameSetup.h"
#include "net/MPMapDescriptor.h"
#include "net/TransportLocal.h"
#include "net/TransportNetworkGameSpy.h"
#include "net/TransportNetworkManager.h"
#include "platform/PlatClock.h"
#include "platform/PlatTime.h"
#include "services/File.h"
#include "services/WorldSave.h"
#include "hud/PopupDisplays.h"
#include "program/LoopMode.h"
#include "shell/FrontEndGameManager.h"
#include "shell/InternetGame.h"
#include "shell/MultiplayerConnection.h"
#include "shell/MultiplayerLogOnWait.h"
#include "shell/MultiplayerSetup.h"
#include "shell/ShellScreen.h"
#include "support/TempDataTree.h"
#include "ui/UIFramework.h"
#include "ui/InputControls.h"
#include "ui/StandardGameSelectionSlot.h"
#include "ui/StandardInputText.h"
#include "ui/StandardMenuButton.h"
#include "ui/StandardText.h"
#include "ui/StandardScrollList.h"
#include "ui/StandardScrollRegion.h"
#include "ui/UIEvent.h"

namespace {

// A file that cannot be opened gives an empty string and no error here; the layout written from it
// would then be empty.
std::string ReadSource(const char* path) {
    std::ifstream in(std::string(PALISADE_SOURCE_DIR) + "/" + path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A LAN transport whose lobby is not served: the outcome stays what the
// test sets.
class QuietLan : public TransportNetworkLan {
public:
    QuietLan() : TransportNetworkLan(false) {}
    // The screen may service its transport as often as it likes: nothing happens, so an outcome
    // given to SetOutcome is still there when the screen polls it.
    void Service() override {}
};

// Every test gets a temporary data tree with the starter layout and two maps, and LAN settings
// kept on the loopback network. The tests put a transport in the session slot themselves or let
// the screen do it, and TearDown deletes whatever is left there.
class MultiplayerConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_tree.Open("palisade_mpconnection");
        m_tree.Write("layouts/xBoxMultiplayer.xml", ReadSource("data/layouts/xBoxMultiplayer.xml"));
        // The third argument is the mask of game modes. The map lists below show 2 as deathmatch
        // and 4 as planet conquest, so duel offers the first and conquest both.
        WriteMap("sol/duel.sol", "duel.sol", 2, 2);
        WriteMap("sol/conquest.sol", "conquest.sol", 2 | 4, 4);
        m_tree.Mount();
        // The map list is global, so maps found earlier are dropped, and the scan waits for the
        // mount to see this tree's two files.
        FreeMultiplayerMaps();
        ScanMultiplayerMaps();
        m_savedDiscovery = cfg_lanDiscoveryPort;
        m_savedBroadcast.Set(cfg_lanBroadcastAddress.c_str());
        m_savedPort = cfg_netHostPort;
        // A port of this process's own, so test runs side by side seldom meet: process 45678 gives
        // 30000 + 5678 + 3 = 35681. The range is 30003 to 50002.
        cfg_lanDiscoveryPort = 30000 + getpid() % 20000 + 3;
        // The broadcast address of the loopback network. With it CanUseLocalNetwork accepts a
        // machine that has no other address, so the LAN tests need no real network.
        cfg_lanBroadcastAddress.Set("127.255.255.255");
        cfg_netHostPort = 0;
    }
    void TearDown() override {
        // The display goes before the transport it talks to.
        m_display.reset();
        if (Transport* t = Transport::GetSessionTransport()) {
            // The slot is emptied before the delete, so nothing can reach the transport through
            // the session while it is being destroyed.
            Transport::SetSessionTransport(nullptr);
            delete t;
        }
        FreeMultiplayerMaps();
        cfg_lanDiscoveryPort = m_savedDiscovery;
        cfg_lanBroadcastAddress.Set(m_savedBroadcast.c_str());
        cfg_netHostPort = m_savedPort;
        // The kick test sets a flag here that would otherwise raise a pop-up in a later test.
        GetSessionEndFlags() = SessionEndFlags();
        m_tree.Close();
    }
    // A map file's header and its descriptor with the modes and players.
    void WriteMap(const std::string& path, const char* fileName, int32_t modes, int32_t players) {
        std::filesystem::create_directories((m_tree.Root() / path).parent_path());
        // The values are written in the order the map scan has to read them, so a change in the
        // file format must be followed here. ASSERT_TRUE returns without a value, which is why the
        // helper is void.
        FileWriterDisk w((m_tree.Root() / path).string());
        ASSERT_TRUE(FileWriteInt(w, kSaveCurrentVersion, "version"));
        ASSERT_TRUE(FileWriteBool(w, true, "BinaryMode"));
        // The version and the flag itself are written before the switch. What follows, the
        // descriptor included, goes out in binary mode.
        w.SetBinary(true);
        ASSERT_TRUE(FileWriteLStr(w, LStr("a map"), "Description"));
        ASSERT_TRUE(FileWriteInt(w, 0, "SaveGameType"));
        ASSERT_TRUE(FileWriteLong(w, 1700000000, "SDTimeStamp"));
        MPMapDescriptor d;
        d.SetPath(fileName);
        d.m_description.Set(fileName);
        d.m_gameTypeMask = modes;
        d.m_numPlayers = players;
        ASSERT_TRUE(d.Write(w));
        ASSERT_TRUE(FileWriteInt(w, 2, "LoadBarSaved"));
    }
    MultiplayerConnectionDisplay& Load(bool skirmish) {
        // The old display is destroyed before the new one is built, so two never stand on the
        // session at once. This helper does not touch the session transport, which may carry over
        // from one load to the next.
        m_display.reset();
        m_display = std::make_unique<MultiplayerConnectionDisplay>(skirmish);
        m_display->Load();
        return *m_display;
    }
    // A null text leaves "val" out of the event altogether, which is not the same as sending an
    // empty one.
    void Post(const char* type, const char* text = nullptr) {
        UIEvent e{MessageId(type)};
        if (text) e.SetString(text, "val");
        m_display->HandleEvent(&e);
    }
    void PostInt(const char* type, int value) {
        UIEvent e{MessageId(type)};
        e.SetInt(value, "val");
        m_display->HandleEvent(&e);
    }
    // Null when the child is missing and also when it is not a scroll list.
    StandardScrollList* List(const char* name) {
        return dynamic_cast<StandardScrollList*>(m_display->FindChild(name, nullptr));
    }
    // Gives the items' component names in list order. A missing list and an empty one both give an
    // empty vector.
    std::vector<std::string> Items(const char* list) {
        std::vector<std::string> names;
        StandardScrollList* l = List(list);
        StandardContainer* items = l ? l->GetItemContainer() : nullptr;
        for (int i = 0; items && i < items->GetChildCount(); ++i)
            names.push_back(items->GetChild(i)->GetName());
        return names;
    }
    // The same for the game list, whose rows are the children of a scroll region's content.
    std::vector<std::string> Rows() {
        std::vector<std::string> names;
        auto* region = dynamic_cast<StandardScrollRegion*>(m_display->FindChild("GamesList", nullptr));
        StandardContainer* rows = region ? region->GetContent() : nullptr;
        for (int i = 0; rows && i < rows->GetChildCount(); ++i) names.push_back(rows->GetChild(i)->GetName());
        return names;
    }
    // A LAN transport whose lobby lists these games (id, name, players).
    TransportNetworkLan& ListGames(const std::vector<std::tuple<uint32_t, const char*, int32_t>>& games,
                                   bool quiet = false) {
        // A LAN transport already in the session is kept and the games are added to its lobby. The
        // quiet flag therefore counts just when the transport is made here.
        auto* lan = dynamic_cast<TransportNetworkLan*>(Transport::GetSessionTransport());
        if (!lan) {
            lan = quiet ? new QuietLan() : new TransportNetworkLan(false);
            Transport::SetSessionTransport(lan);
        }
        for (const auto& [id, name, players] : games) {
            auto* g = new Network::GameDescriptor;
            g->gameId = id;
            g->gameName = name;
            // The first number is the players present, the second the places.
            g->numbers[0] = players;
            g->numbers[1] = 8;
            // The transport's own checksum, so the game passes the join's check for equal data.
            g->settingsChecksum = lan->GetSettingsChecksum();
            Network::EventGame listed(Network::EVENT_GAME_LISTED, g);
            // Handed straight to the transport, so the games are listed at once and without any
            // network traffic.
            lan->HandleEvent(listed);
        }
        return *lan;
    }
    void Gone(TransportNetworkLan& lan, uint32_t id) {
        // No descriptor goes with this event; the game is named by goneId alone.
        Network::EventGame gone(Network::EVENT_GAME_GONE, nullptr);
        gone.goneId = id;
        lan.HandleEvent(gone);
    }

    TempDataTree m_tree;
    std::unique_ptr<MultiplayerConnectionDisplay> m_display;
    int m_savedDiscovery = 0, m_savedPort = 0;
    LStr m_savedBroadcast;
};

// The map list follows the game mode by the masks: deathmatch fits both maps, cooperative waves
// neither, and planet conquest just the one whose mask is 2 | 4.
TEST_F(MultiplayerConnectionTest, TheSkirmishHostsAtOnceAndCooperativeWavesOffersOneTeam) {
    Load(true);
    ASSERT_NE(Transport::GetSessionTransport(), nullptr);
    EXPECT_TRUE(Transport::GetSessionTransport()->IsInstantAction()) << "the skirmish transport";
    EXPECT_TRUE(m_display->IsHostMode());
    // In order of name, although SetUp writes duel first.
    EXPECT_EQ(Items("HostMapSelection"), (std::vector<std::string>{"conquest.sol", "duel.sol"}))
        << "deathmatch maps";
    Post("MP_SET_GAME_MODE", "CoopWave");
    EXPECT_EQ(Items("NumberOfTeamsSelection"), std::vector<std::string>{"NumTeams_1"});
    EXPECT_TRUE(Items("HostMapSelection").empty()) << "neither map offers cooperative waves";
    Post("MP_SET_GAME_MODE", "PlanetConquer");
    EXPECT_EQ(Items("HostMapSelection"), std::vector<std::string>{"conquest.sol"})
        << "a deathmatch-only map is hidden in planet conquest";
}

// The players set the limit in this mode: with three of them a chosen fleet of 4 comes down to 3,
// and with five it comes down to 2.
TEST_F(MultiplayerConnectionTest, ThreePlayersInCooperativeWavesHoldTheFleetToThreeShips) {
    Load(true);
    PostInt("MP_SET_PLAYERS", 3);
    PostInt("MP_SET_FLEETSIZE", 4);
    Post("MP_SET_GAME_MODE", "CoopWave");
    // The limit is looked for after an update. A step of zero is enough, as no time has to pass.
    m_display->Update(0.0f);
    EXPECT_EQ(m_display->GetFleetSize(), 3);
    ASSERT_NE(List("FleetSelection"), nullptr);
    ASSERT_NE(List("FleetSelection")->GetSelectedItem(), nullptr);
    // The list's selection has to follow the lowered number, or the screen would show four ships
    // while the game uses three.
    EXPECT_STREQ(List("FleetSelection")->GetSelectedItem()->GetName(), "ThreeShips");
    EXPECT_EQ(m_display->GetTeamCount(), 1);
    PostInt("MP_SET_PLAYERS", 5);
    m_display->Update(0.0f);
    EXPECT_EQ(m_display->GetFleetSize(), 2) << "four or more players: two ships";
}

TEST_F(MultiplayerConnectionTest, AllAndAnyDropTheEraFilterAndTheSameValueChangesNothing) {
    Load(false);
    EXPECT_FALSE(m_display->IsHostMode());
    // No games are needed, just a transport that can take the search criteria.
    ListGames({}, true);
    Post("MP_SET_ERA", "Vym");
    EXPECT_TRUE(m_display->GetCriteria().HasFilter(GameSearchCriteria::kFilterEra));
    EXPECT_EQ(m_display->GetCriteria().filters.at(GameSearchCriteria::kFilterEra), 1);
    EXPECT_TRUE(m_display->IsCriteriaChanged()) << "a join filter goes to the transport";
    for (const char* val : {"ALL", "Any"}) {
        // An era is set first in each round, so there is a filter to drop. Otherwise the second
        // round would start without one and prove nothing.
        Post("MP_SET_ERA", "Zan");
        Post("MP_SET_ERA", val);
        EXPECT_FALSE(m_display->GetCriteria().HasFilter(GameSearchCriteria::kFilterEra)) << val;
    }
    // Without a filter the era reads 4 and its entry is missing from the criteria, so HasFilter
    // and not the number tells whether an era is asked for.
    EXPECT_EQ(m_display->GetEra(), 4);
    // The update passes the criteria to the transport and clears the changed flag.
    m_display->Update(0.0f);
    EXPECT_FALSE(m_display->IsCriteriaChanged()) << "sent";
    Post("MP_SET_ERA", "Any");
    EXPECT_FALSE(m_display->IsCriteriaChanged()) << "the same value twice changes nothing";
    // Sent without a value: the private places become -1, and the number of players is left alone.
    Post("MP_SET_PRIVATE_SLOTS");
    EXPECT_EQ(m_display->GetCriteria().privatePlaces, -1);
    EXPECT_EQ(m_display->GetCriteria().players, 8) << "the players stay";
}

// A row's component name is "game_" and the id, so two games called "Twin" still get a row each.
TEST_F(MultiplayerConnectionTest, RowsAreKeyedByGameIdAndAVanishedGameLosesItsRow) {
    Load(false);
    TransportNetworkLan& lan = ListGames({{11, "Twin", 2}, {12, "Twin", 3}, {13, "Solo", 1}});
    Post("SYSTEM_POPULATE_GAMELIST");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"game_11", "game_12", "game_13"})) << "two games of one name";
    // Removed by id: the other "Twin" stays, and game 13 keeps its row name although it moves from
    // the third place to the second.
    Gone(lan, 12);
    Post("SYSTEM_POPULATE_GAMELIST");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"game_11", "game_13"}));
}

TEST_F(MultiplayerConnectionTest, AJoinChecksTheListedGameBeforeItAsks) {
    Load(false);
    TransportNetworkLan& lan = ListGames({{21, "Odd", 2}});
    auto* odd = new Network::GameDescriptor;
    odd->gameId = 22;
    odd->gameName = "Other data";
    // One off is enough to count as other data.
    odd->settingsChecksum = lan.GetSettingsChecksum() + 1;
    Network::EventGame listed(Network::EVENT_GAME_LISTED, odd);
    lan.HandleEvent(listed);
    // The value is an index into the list from 0, not a game id: 1 is the second game, the one
    // with the other checksum.
    PostInt("SYSTEM_JOIN_GAME", 1);
    EXPECT_STREQ(m_display->GetLastPopup().c_str(), "GUI_IG_BAD_CRC");
    // 20 is the outcome of a join under way, as the wait test below sets it by hand.
    EXPECT_NE(lan.GetOutcome().kind, 20) << "no join was asked";
    EXPECT_FALSE(m_display->IsWaiting());
    PostInt("SYSTEM_JOIN_GAME", 5);
    EXPECT_STREQ(m_display->GetLastPopup().c_str(), "GUI_IG_HOST_LOST") << "an index past the list";
}

// The result is an index: {2, 3, 3} gives 1, the first of the two games with three players, and an
// empty list gives -1.
TEST_F(MultiplayerConnectionTest, TheQuickMatchTakesTheFirstOfTheFullestGames) {
    // Fills in the players and leaves the other fields at their defaults.
    const auto entries = [](std::vector<int32_t> players) {
        std::vector<GameListEntry> list(players.size());
        for (size_t i = 0; i < players.size(); ++i) list[i].players = players[i];
        return list;
    };
    EXPECT_EQ(ChooseQuickLaunchGame(entries({3, 3, 2})), 0);
    EXPECT_EQ(ChooseQuickLaunchGame(entries({2, 3, 3})), 1);
    EXPECT_EQ(ChooseQuickLaunchGame(entries({})), -1);
}

TEST_F(MultiplayerConnectionTest, WithNoGameTheQuickMatchFailsAfterItsTimeOutOnTheLocalNetwork) {
    Load(false);
    Post("MP_SET_GAME_TYPE", "gameType2");
    // Read before the event, so the measured span cannot come out shorter than the screen's own
    // wait.
    const uint32_t start = plat::ClockMilliseconds();
    Post("MP_QUICK_LAUNCH");
    EXPECT_TRUE(m_display->IsQuickMatch());
    uint32_t failedAt = 0;
    // The extra 3000 ms keep a match that never fails from hanging the run. The unsigned
    // difference stays right even when the clock wraps round to 0.
    while (plat::ClockMilliseconds() - start < uint32_t(cfg_MP_QuickLaunchTimeOut) + 3000) {
        m_display->Update(0.0f);
        if (m_display->GetLastPopup().Equals("QuickLaunchErrorNonRanked")) {
            failedAt = plat::ClockMilliseconds();
            break;
        }
        plat::Sleep(5);
    }
    // Zero means the loop ran out without seeing the pop-up.
    ASSERT_NE(failedAt, 0u) << "no failure; last pop-up " << m_display->GetLastPopup().c_str();
    EXPECT_GE(failedAt - start, uint32_t(cfg_MP_QuickLaunchTimeOut));
    EXPECT_FALSE(m_display->IsQuickMatch());
    // The test made no transport: the game type and the quick match led the screen to one of its
    // own.
    EXPECT_TRUE(Transport::GetSessionTransport()->IsLanSession());
}

// Every status takes the same way: a fresh screen, a join that waits, the outcome set by hand and
// one update that reads it. Statuses 44 and 46 share a pop-up.
TEST_F(MultiplayerConnectionTest, AJoinsOutcomeShowsItsPopupAndStaysOnTheScreen) {
    const struct {
        int32_t status;
        const char* shown;
    } cases[] = {{24, ""},
                 {42, "GUI_MC_TCP_ERROR"},
                 {43, "GUI_IG_BAD_NAME"},
                 {44, "GUI_IG_BAD_PASSWORD"},
                 {46, "GUI_IG_BAD_PASSWORD"},
                 {47, "GUI_IG_NAME_EXISTS"},
                 {48, "GUI_IG_BAD_PING"},
                 {49, "GUI_IG_BAD_CRC"},
                 {50, "QuickLaunchMatchClosedNonRanked"},
                 {51, "GUI_IG_LAUNCHED"},
                 {52, "GUI_IG_ABANDONED"},
                 {53, "GUI_IG_FULL"},
                 {54, "GUI_IG_KICKED"},
                 {55, "GUI_IG_HOST_LOST"},
                 {56, "GUI_IG_HOST_QUIT"},
                 {57, "GUI_IG_CANT_JOIN"}};
    for (const auto& c : cases) {
        // A new screen for each status, so a pop-up left by the one before cannot satisfy the
        // check.
        Load(false);
        Post("MP_SET_GAME_TYPE", "gameType2");
        TransportNetworkLan& lan = ListGames({{31, "Joinable", 1}}, true);
        PostInt("SYSTEM_JOIN_GAME", 0);
        ASSERT_TRUE(m_display->IsWaiting()) << c.status;
        SessionOutcome outcome;
        outcome.Set(c.status, "", "");
        // Set after the join was asked, since the join gives the transport an outcome of its own.
        // The quiet transport then keeps this one until the update.
        lan.SetOutcome(outcome);
        m_display->Update(0.0f);
        EXPECT_FALSE(m_display->IsWaiting());
        if (c.status == 24) {
            // A failed connection: the layout's own pop-up.
            StandardComponent* popup = m_display->FindChild("SinglePopup", nullptr);
            ASSERT_NE(popup, nullptr);
            EXPECT_TRUE(popup->IsVisible());
        } else if (c.status == 50) {
            // The match closed before the join: an event list, no pop-up.
            EXPECT_EQ(std::string(JoinOutcomeKey(c.status)), "");
        } else {
            EXPECT_STREQ(m_display->GetLastPopup().c_str(), c.shown) << c.status;
        }
        // No setup screen may exist after any of these outcomes.
        EXPECT_EQ(GetMultiplayerSetupDisplay(), nullptr);
    }
}

// Three waits on one screen and one transport end in three ways: by the cancel message, by the Esc
// control and by the time-out. Each cancelled wait also shows that the next join can start.
TEST_F(MultiplayerConnectionTest, ALobbyWaitEndsByCancelOrAfterItsTimeOut) {
    Load(false);
    Post("MP_SET_GAME_TYPE", "gameType2");
    TransportNetworkLan& lan = ListGames({{41, "Slow", 1}}, true);
    PostInt("SYSTEM_JOIN_GAME", 0);
    ASSERT_TRUE(m_display->IsWaiting());
    m_display->Update(0.0f);
    EXPECT_TRUE(m_display->IsWaiting()) << "one poll a frame; the screen goes on";
    Post("MP_CANCEL_LOBBY_WAIT");
    EXPECT_FALSE(m_display->IsWaiting());
    EXPECT_STREQ(m_display->GetLastPopup().c_str(), "GUI_MC_TCP_ERROR");

    // Esc (the interface's cancel control) while waiting.
    PostInt("SYSTEM_JOIN_GAME", 0);
    ASSERT_TRUE(m_display->IsWaiting());
    // The control's value is written directly, in place of a real key press.
    int32_t* esc = ControlsGetPointer("CineractiveCancel");
    ASSERT_NE(esc, nullptr);
    *esc = 1;
    // The key counts as held for this one update and is let go right after, so it cannot cancel
    // the next wait too.
    m_display->Update(0.0f);
    *esc = 0;
    EXPECT_FALSE(m_display->IsWaiting()) << "Esc cancels";

    const int saved = cfg_lobbyWaitTimeoutMs;
    cfg_lobbyWaitTimeoutMs = 50;
    // Adds nothing: the same transport stays with its one game, so index 0 is still valid.
    ListGames({});
    PostInt("SYSTEM_JOIN_GAME", 0);
    SessionOutcome joining;
    // A join still under way. With this outcome standing, the update has no result to act on and
    // just the limit can end the wait.
    joining.Set(20, "", "");
    lan.SetOutcome(joining);
    ASSERT_TRUE(m_display->IsWaiting());
    // 80 ms against a limit of 50 ms, so the next update is surely past it.
    plat::Sleep(80);
    m_display->Update(0.0f);
    EXPECT_FALSE(m_display->IsWaiting()) << "the time-out ends it";
    cfg_lobbyWaitTimeoutMs = saved;
}

// The log-on's wait screen: what the lobby says without a server is said
// first, then the test's answer.
struct LogOnAnswer {
    // The outcome to report, such as 38 for a log-on or 14 for one still going on.
    int32_t status = 0;
    // Counts the wait screen's frames that had a session transport.
    int frames = 0;
};
// Runs on each frame of the wait screen. On the first frame with a transport it services it 20
// times over some 40 ms, so that the lobby's own messages come out, and sets the answer last,
// where they cannot overwrite it. Later frames are merely counted.
void AnswerLogOn(int32_t, void* context) {
    auto& answer = *static_cast<LogOnAnswer*>(context);
    Transport* spy = Transport::GetSessionTransport();
    // The order matters: without a transport the count is not touched. The increment comes after
    // the comparison, so the first counted frame sees 0 and goes on to answer, while later ones
    // leave here.
    if (!spy || answer.frames++ > 0) return;
    for (int i = 0; i < 20; ++i) {
        spy->Service();
        plat::Sleep(2);
    }
    SessionOutcome outcome;
    outcome.Set(answer.status, "", "");
    spy->SetOutcome(outcome);
}

// A host request with status 38 and a game list request with status 24 go through the same wait
// screen. The first ends as host on a listed session, the second with a pop-up and no transport.
TEST_F(MultiplayerConnectionTest, TheMatchmakingLogOnSucceedsWith38AndABusyServerDropsTheTransport) {
    LogOnAnswer answer{38};
    // The hook keeps the address of a local variable, so it has to be taken off before the test
    // returns.
    SetScreenDialogFrameHook(&AnswerLogOn, &answer);
    Load(false);
    Post("MP_SET_GAME_TYPE", "gameType1");
    Post("MP_HOST_GAME");
    // The first frame gives the answer, so a count above 1 means the screen ran on to read it.
    EXPECT_GT(answer.frames, 1) << "the wait screen ran";
    ASSERT_NE(Transport::GetSessionTransport(), nullptr);
    EXPECT_TRUE(Transport::GetSessionTransport()->IsListedSession());
    EXPECT_TRUE(m_display->IsHostMode()) << "38 is a log-on";

    // Assigned to the same variable, which the hook still points to. This also sets the frame
    // count back to 0, without which the new answer would never be given.
    answer = LogOnAnswer{24};
    Load(false);
    Post("MP_SET_GAME_TYPE", "gameType1");
    Post("MP_SHOW_GAMES");
    SetScreenDialogFrameHook(nullptr, nullptr);
    EXPECT_STREQ(m_display->GetLastPopup().c_str(), "LOGON_server_busy");
    EXPECT_EQ(Transport::GetSessionTransport(), nullptr);
}

// Unlike the lobby wait, this one runs inside the event: Post returns when the wait screen has
// closed, so timing the call times the wait.
TEST_F(MultiplayerConnectionTest, TheLogOnWaitEndsOnItsCancelOrAfterItsTimeOut) {
    const int saved = cfg_lobbyWaitTimeoutMs;
    cfg_lobbyWaitTimeoutMs = 300;
    // An answer that stays "logging on" (14): only the time-out ends it.
    LogOnAnswer answer{14};
    SetScreenDialogFrameHook(&AnswerLogOn, &answer);
    Load(false);
    Post("MP_SET_GAME_TYPE", "gameType1");
    const uint32_t start = plat::ClockMilliseconds();
    Post("MP_HOST_GAME");
    const uint32_t took = plat::ClockMilliseconds() - start;
    SetScreenDialogFrameHook(nullptr, nullptr);
    EXPECT_GE(took, 300u);
    // A generous upper bound, so a slow machine does not fail the test but an endless wait does.
    EXPECT_LT(took, 5000u);
    EXPECT_FALSE(m_display->IsHostMode());
    EXPECT_STREQ(m_display->GetLastPopup().c_str(), "LOGON_generic_failure");

    // Cancel (the screen's button) ends it at once, long before the time-out.
    cfg_lobbyWaitTimeoutMs = 60000;
    answer = LogOnAnswer{14};
    // A lambda without captures, so it can serve as the plain function the hook takes; the answer
    // comes in through the context pointer.
    SetScreenDialogFrameHook(
        [](int32_t frame, void* context) {
            AnswerLogOn(frame, context);
            // AnswerLogOn has just counted this frame, so this is the fifth counted one. The
            // equality makes it cancel once and not on the frames that may follow.
            if (static_cast<LogOnAnswer*>(context)->frames == 5)
                if (auto* wait = dynamic_cast<LogOnWaitScreen*>(Shell::Screen::GetCurrent())) wait->Cancel();
        },
        &answer);
    Load(false);
    Post("MP_SET_GAME_TYPE", "gameType1");
    const uint32_t cancelStart = plat::ClockMilliseconds();
    Post("MP_HOST_GAME");
    SetScreenDialogFrameHook(nullptr, nullptr);
    // With the limit at 60000 ms, an end within 5000 ms must be the cancel's work.
    EXPECT_LT(plat::ClockMilliseconds() - cancelStart, 5000u);
    EXPECT_FALSE(m_display->IsHostMode());
    cfg_lobbyWaitTimeoutMs = saved;
}

TEST_F(MultiplayerConnectionTest, BackFromAKickTheScreenSaysSoOnce) {
    Load(false);
    GetSessionEndFlags().kicked = true;
    m_display->Update(0.0f);
    EXPECT_STREQ(m_display->GetLastPopup().c_str(), "GUI_IG_KICKED");
    // A second kick pop-up would carry the same key as the first, so another key is put in its
    // place; if it is still there after the next update, nothing was shown again.
    m_display->ShowErrorPopup("seen", "GUI_MAIN_TITLE");
    m_display->Update(0.0f);
    EXPECT_STREQ(m_display->GetLastPopup().c_str(), "seen") << "once";
}

// Loopback alone is refused with the general broadcast address, accepted beside a second address,
// and accepted alone when the broadcast address is itself a loopback one.
TEST_F(MultiplayerConnectionTest, TheLocalNetworkNeedsAnAddressBesidesLoopbackUnlessItBroadcastsOnLoopback) {
    EXPECT_FALSE(CanUseLocalNetwork({}, "255.255.255.255"));
    EXPECT_FALSE(CanUseLocalNetwork({LStr("127.0.0.1")}, "255.255.255.255"));
    EXPECT_TRUE(CanUseLocalNetwork({LStr("127.0.0.1"), LStr("10.1.2.3")}, "255.255.255.255"));
    EXPECT_TRUE(CanUseLocalNetwork({LStr("127.0.0.1")}, "127.255.255.255"));
    cfg_lanBroadcastAddress.Set("255.255.255.255");
    // The refusal on the screen can be shown just on a machine without a usable address. Elsewhere
    // the table above is the whole test.
    if (!CanUseLocalNetwork(GetLocalAddresses(), "255.255.255.255")) {
        Load(false);
        Post("MP_SET_GAME_TYPE", "gameType2");
        Post("MP_SHOW_GAMES");
        EXPECT_STREQ(m_display->GetLastPopup().c_str(), "GUI_MC_TCP_ERROR");
    }
}

}  // namespace

// The internet game list on the connection screen's fixture: four listed
// games (a duel, a four-player teams game, a capture-the-flag duel and a
// locked one of other data) on a LAN transport.
class InternetGameListTest : public MultiplayerConnectionTest {
protected:
    // The list goes first, then the global state it left behind, and the base class last, as that
    // deletes the transport.
    void TearDown() override {
        m_list.reset();
        // Runs at most once, since its step sets next to null. No main loop takes over the mode
        // that a test asked for, so it is deleted here.
        for (LoopMode* next = LoopModeGetNext(); next; next = nullptr) delete next;
        LoopModeResetStack();
        // This state is global and outlives the display, its pointer to the selected row included.
        GetInternetGameState() = InternetGameState();
        // The list's menus may still hold the interface's highlight or
        // hover: let go now, while the components' pool stands.
        GetUIFrameworkState() = UIFrameworkState();
        MultiplayerConnectionTest::TearDown();
    }
    TransportNetworkLan& ListFour() {
        // Called with no games, for the transport alone; the descriptors below need fields that
        // helper does not set.
        TransportNetworkLan& lan = ListGames({});
        const struct {
            uint32_t id;
            const char* name;
            const char* type;
            int32_t players;
            bool locked;
            int32_t checksumOffset;
        } games[] = {{31, "Duel", "Teams", 2, false, 0},
                     {32, "Four", "Teams", 4, false, 0},
                     {33, "Flags", "CTF", 2, false, 0},
                     {34, "Shut", "Teams", 2, true, 1}};
        for (const auto& g : games) {
            auto* d = new Network::GameDescriptor;
            d->gameId = g.id;
            d->gameName = g.name;
            d->mapName = "duel.sol";
            d->gameType = g.type;
            d->numbers[0] = 1;
            // The table's players are the places in the game, while one player is present in each.
            // The head-to-head filter goes by the places.
            d->numbers[1] = g.players;
            d->flags[0] = g.locked;
            // An offset of 0 gives the transport's own checksum; "Shut" gets 1 and so counts as a
            // game of other data.
            d->settingsChecksum = lan.GetSettingsChecksum() + uint32_t(g.checksumOffset);
            Network::EventGame listed(Network::EVENT_GAME_LISTED, d);
            lan.HandleEvent(listed);
        }
        return lan;
    }
    InternetGameDisplay& Open() {
        m_list = std::make_unique<InternetGameDisplay>();
        m_list->Load();
        return *m_list;
    }
    // Hides the base class's Rows: this list is read by the games' names, not by the rows'
    // component names.
    std::vector<std::string> Rows() const {
        std::vector<std::string> names;
        for (StandardGameSelectionSlot* row : m_list->GetRows())
            names.push_back(row->GetEntry().name.c_str());
        return names;
    }
    // The pointer is good until the list is rebuilt, as a rebuild makes new rows. Ask again after
    // each one.
    StandardGameSelectionSlot* Row(const char* name) const {
        for (StandardGameSelectionSlot* row : m_list->GetRows())
            if (std::string(row->GetEntry().name.c_str()) == name) return row;
        return nullptr;
    }
    std::unique_ptr<InternetGameDisplay> m_list;
};

TEST_F(InternetGameListTest, TheGameTypeFilterFollowsTheTable) {
    GameListEntry e;
    const struct {
        int32_t filter, type, maxPlayers;
        bool passes;
    } cases[] = {{0, 7, 8, true}, {1, 0, 2, true},  {1, 0, 4, false}, {1, 1, 2, false}, {2, 0, 8, true},
                 {3, 3, 4, true}, {3, 0, 4, false}, {4, 1, 2, true},  {5, 4, 2, true},  {6, 5, 2, true},
                 {7, 6, 2, true}, {8, 7, 2, true},  {8, 6, 2, false}, {9, 0, 2, false}, {-1, 0, 2, false}};
    // Filter 0 lets everything pass. Filter 1 wants type 0 and two places, so four places or type
    // 1 fail, while filter 2 takes type 0 with eight. Filters 3 to 8 each go with one type, and
    // numbers outside the table, here 9 and -1, let nothing pass.
    for (const auto& c : cases) {
        e.gameType = c.type;
        e.maxPlayers = c.maxPlayers;
        EXPECT_EQ(InternetGameDisplay::PassesFilter(c.filter, e), c.passes)
            << c.filter << " " << c.type << " " << c.maxPlayers;
    }
    ListFour();
    InternetGameDisplay& list = Open();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Duel", "Four", "Flags", "Shut"}));
    ASSERT_NE(list.GetGameTypeMenu(), nullptr);
    list.GetGameTypeMenu()->SetSelection("Head to head", 1.0f);
    // The new selection shows in the rows once the list is rebuilt.
    list.RebuildList();
    // "Four" fails by its four places and "Flags" by its type. "Shut" stays, because neither the
    // lock nor the checksum counts for the filter.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Duel", "Shut"})) << "team games for two only";
    // The rows stand in the list's own geometry, 50 apart.
    ASSERT_EQ(list.GetRows().size(), 2u);
    EXPECT_FLOAT_EQ(list.GetRows()[1]->GetRegion().y - list.GetRows()[0]->GetRegion().y, 50.0f);
    EXPECT_STREQ(list.GetTitle()->GetLabel(), "GUI_IG_LAN_TITLE");
}

TEST_F(InternetGameListTest, ASelectedGameStaysSelectedAndASecondClickClearsItWithoutJoining) {
    ListFour();
    InternetGameDisplay& list = Open();
    InternetGameState& s = GetInternetGameState();
    // The first click does two things: it selects the row and asks for the join.
    list.OnRowClick(Row("Four"));
    EXPECT_EQ(s.state, InternetGameDisplay::STATE_JOIN) << "a click on another row joins it";
    // Put back by hand, or the update below would carry out the join instead of leaving the list
    // idle.
    s.state = InternetGameDisplay::STATE_IDLE;
    // The once-a-second rebuild makes new rows: the selection is found again.
    list.PreUpdate(1.5f);
    ASSERT_NE(s.selected, nullptr);
    // The row is looked up again after the rebuild, so this compares the selection with the new
    // row and not with the one that was clicked.
    EXPECT_EQ(s.selected, Row("Four"));
    EXPECT_TRUE(Row("Four")->IsPressed());
    EXPECT_FALSE(Row("Duel")->IsPressed());
    list.OnRowClick(Row("Four"));
    EXPECT_EQ(s.selected, nullptr);
    EXPECT_EQ(s.state, InternetGameDisplay::STATE_IDLE) << "the second click joins nothing";
    EXPECT_FALSE(Row("Four")->IsPressed());
    // One more rebuild: had the texts of the selected game been kept, it would find the row by
    // them and select it again.
    list.PreUpdate(1.5f);
    EXPECT_EQ(s.selected, nullptr) << "the remembered texts were cleared";
}

// "Shut" is both locked and of other data, so the pop-up shows which check comes first: the
// checksum is compared before a password is asked for.
TEST_F(InternetGameListTest, ALockedGameOfOtherDataIsRefusedAsOtherDataAndNothingIsJoined) {
    TransportNetworkLan& lan = ListFour();
    InternetGameDisplay& list = Open();
    list.OnRowClick(Row("Shut"));
    ASSERT_NE(list.GetMessagePopup(), nullptr);
    EXPECT_STREQ(list.GetMessagePopup()->GetTitle()->GetLabel(), "GUI_IG_BAD_CRC");
    EXPECT_EQ(GetInternetGameState().state, InternetGameDisplay::STATE_IDLE);
    EXPECT_NE(lan.GetOutcome().kind, 20) << "no join was asked";
    // The status of a join's end in the failure table.
    EXPECT_STREQ(InternetGameDisplay::FailureKey(54, &lan), "GUI_IG_KICKED");
    EXPECT_STREQ(InternetGameDisplay::FailureKey(42, &lan), "GUI_MC_TCP_ERROR");
    // The same status 42 without a transport has another key, so the transport passed in is part
    // of the choice.
    EXPECT_STREQ(InternetGameDisplay::FailureKey(42, nullptr), "GUI_MC_MANUAL_IP");
    EXPECT_STREQ(InternetGameDisplay::FailureKey(44, &lan), "GUI_IG_BAD_PASSWORD");
    // A status outside the table falls back to the general connection failure.
    EXPECT_STREQ(InternetGameDisplay::FailureKey(99, &lan), "GUI_IG_CONNECTION_FAIL");
}

// Button 6 is the way back. The next loop has merely been asked for and has not run when the slot
// is found empty, so the transport is gone before the connection screen starts.
TEST_F(InternetGameListTest, PrevMenuDeletesTheTransportBeforeTheConnectionScreenReturns) {
    ListFour();
    InternetGameDisplay& list = Open();
    list.OnButton(6);
    EXPECT_EQ(Transport::GetSessionTransport(), nullptr);
    ASSERT_NE(LoopModeGetNext(), nullptr);
    EXPECT_STREQ(LoopModeGetNext()->GetName(), "MultiplayerConnection");
}

TEST_F(InternetGameListTest, AWaitingCreateIsCancelledByItsPopupAndTimesOut) {
    // Its lobby does no work, so a create stays pending until the cancel or the limit ends it.
    auto* quiet = new QuietLan();
    Transport::SetSessionTransport(quiet);
    InternetGameDisplay& list = Open();
    InternetGameState& s = GetInternetGameState();
    s.gameName.Set("Mine");
    // The state is set by hand to start at the create, without the name pop-up. Each update then
    // takes at most the step checked after it: create to waiting, waiting to result.
    s.state = InternetGameDisplay::STATE_CREATE;
    list.PreUpdate(0.01f);
    EXPECT_EQ(s.state, InternetGameDisplay::STATE_WAITING);
    EXPECT_EQ(quiet->GetOutcome().kind, 19) << "the lobby works on the create";
    ASSERT_NE(list.GetMessagePopup(), nullptr);
    EXPECT_EQ(list.GetMessagePopup()->GetButton()->GetLabel(), "GUI_CANCEL");
    // Frames go by: one poll each, the pop-up stays pressable.
    for (int i = 0; i < 3; ++i) list.PreUpdate(0.01f);
    EXPECT_EQ(s.state, InternetGameDisplay::STATE_WAITING);
    // Closing the pop-up is noticed at the next update, not within this call.
    list.ClosePopup();  // its Cancel
    list.PreUpdate(0.01f);
    EXPECT_EQ(s.state, InternetGameDisplay::STATE_RESULT);
    list.PreUpdate(0.01f);
    // The result takes a second update before the list is idle again and shows the failure.
    list.PreUpdate(0.01f);
    EXPECT_EQ(s.state, InternetGameDisplay::STATE_IDLE);
    ASSERT_NE(list.GetMessagePopup(), nullptr);
    EXPECT_STREQ(list.GetMessagePopup()->GetMessage()->GetLabel(), "GUI_IG_CONNECTION_FAIL");
    // Without an answer the wait ends at the limit.
    const int saved = cfg_lobbyWaitTimeoutMs;
    cfg_lobbyWaitTimeoutMs = 50;
    s.state = InternetGameDisplay::STATE_CREATE;
    list.PreUpdate(0.01f);
    // 60 ms against a limit of 50 ms, so the next update ends the wait.
    plat::Sleep(60);
    list.PreUpdate(0.01f);
    cfg_lobbyWaitTimeoutMs = saved;
    EXPECT_EQ(s.state, InternetGameDisplay::STATE_RESULT);
}

// Goes the whole way on a real LAN transport: log on, name pop-up, create, and the switch to the
// setup screen.
TEST_F(InternetGameListTest, ACreateThroughTheNamePopupReachesTheSetupScreen) {
    auto* lan = new TransportNetworkLan(false);
    Transport::SetSessionTransport(lan);
    lan->SetPlayer("Ann", "", "", 0, 0);
    // Serves the transport until the player's log-on is settled, for at most 200 rounds of 5 ms,
    // about a second, so a lobby that never answers cannot hang the test.
    for (int i = 0; i < 200 && IsTransportStatusPending(lan->GetOutcome().kind); ++i) {
        lan->Service();
        plat::Sleep(5);
    }
    InternetGameDisplay& list = Open();
    InternetGameState& s = GetInternetGameState();
    // Button 3 opens the name pop-up, with a default name made from the player's.
    list.OnButton(3);
    list.PreUpdate(0.01f);
    ASSERT_NE(list.GetGameNamePopup(), nullptr);
    EXPECT_STREQ(list.GetGameNamePopup()->GetGameName()->GetText(), MakeDefaultGameName("Ann").c_str());
    // The field already holds the default name, so it is emptied before the new text goes in.
    list.GetGameNamePopup()->GetGameName()->Clear();
    list.GetGameNamePopup()->GetGameName()->SetText("Ann's Duel");
    // 1 is the accepting answer: the typed name is taken over and the create begins.
    list.OnGameNameClosed(1);
    EXPECT_EQ(s.state, InternetGameDisplay::STATE_CREATE);
    EXPECT_STREQ(s.gameName.c_str(), "Ann's Duel");
    // At most 400 rounds of 5 ms, about two seconds. The test no longer services the transport
    // itself, so the create can progress through the list's own updates.
    for (int i = 0; i < 400 && !LoopModeGetNext(); ++i) {
        list.PreUpdate(0.01f);
        plat::Sleep(5);
    }
    // When the loop ran out, the status in the message tells how far the create came.
    ASSERT_NE(LoopModeGetNext(), nullptr) << "status " << lan->GetOutcome().kind;
    EXPECT_STREQ(LoopModeGetNext()->GetName(), "MultiplayerSetup");
    EXPECT_TRUE(lan->IsGameCreated());
}

// The same event is sent twice, and the transport made in between is the one thing that changes,
// so it must be what allows the switch.
TEST_F(InternetGameListTest, TheConnectionScreensInternetGameSwitchesToTheListOnlyWithATransport) {
    Load(false);
    Post("SYSTEM_SET_LOOP_CONTEXT", "InternetGame");
    EXPECT_EQ(LoopModeGetNext(), nullptr) << "no transport: no list";
    ListFour();
    Post("SYSTEM_SET_LOOP_CONTEXT", "InternetGame");
    ASSERT_NE(LoopModeGetNext(), nullptr);
    EXPECT_STREQ(LoopModeGetNext()->GetName(), "InternetGame");
}
