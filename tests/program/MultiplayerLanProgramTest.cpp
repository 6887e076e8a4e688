// Two players meet on the local network, each in a program of his own on
// 127.0.0.1: a helper process hosts through its menus (Multiplayer, Local
// Network, Host a Game, Create Game); this one looks for games, joins the
// listed row with a click, and both set-up screens show two humans. A chat
// line sent here shows in both rooms, and the host's launch (the test
// setting's own, once both places are filled) starts the game in both.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FrontEndScript.h"
#include "ProgramProcessFixture.h"
#include "audio/JukeBox.h"
#include "hud/PopupDisplays.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "net/TransportNetworkManager.h"
#include "platform/PlatClock.h"
#include "shell/FrontEndGameManager.h"
#include "shell/InternetGame.h"
#include "shell/MultiplayerConnection.h"
#include "shell/MultiplayerSetup.h"
#include "ui/StandardScrollRegion.h"
#include "ui/UIFramework.h"
#include "ui/UIEvent.h"

namespace {

// The joining test runs in two processes of the same binary, and these two environment variables
// set the helper apart: the first makes the test body take the host's part, the second hands over
// the discovery port. Each process drives its menus with a script of steps, while a step hook
// samples the set-up room into a Room that is checked after the run. The host's own checks come
// back to the joiner as the helper's exit status. The game list and help tests need no helper and
// run their scripts in one process.
constexpr char kHelperVariable[] = "PALISADE_MP_LAN_HELPER";
constexpr char kPortVariable[] = "PALISADE_MP_LAN_PORT";
constexpr char kChatText[] = "hello from the joiner";

// Looks through the whole slot range of the session's set-up, and gives 0 while there is no
// transport or no set-up yet, so it can be asked in any frame.
int CountHumans() {
    const Transport* t = Transport::GetSessionTransport();
    const GameSetup* setup = t ? t->GetGameSetup() : nullptr;
    int humans = 0;
    for (int32_t p = 0; setup && p < GameSetup::kSlotCount; ++p)
        if (setup->GetSlotType(p) == SetupSlotType::Human) ++humans;
    return humans;
}

// Searches for the text as a part of each chat line, so a line that carries more than the message
// still counts. Without a set-up screen the loop does not start and the answer is false.
bool ChatShows(const char* text) {
    const MultiplayerSetupDisplay* d = GetMultiplayerSetupDisplay();
    for (int i = 0; d && i < d->GetChatLineCount(); ++i)
        if (std::strstr(d->GetChatLine(i).c_str(), text)) return true;
    return false;
}

// What both rooms saw, taken every frame of the set-up screen.
struct Room {
    // The highest count seen, not the last: a player who leaves as the room closes cannot lower it
    // again.
    int mostHumans = 0;
    // Once true it stays true, as WatchRoom ors each frame's answer into it; lan works the same
    // way.
    bool chatSeen = false;
    bool gameOpened = false;
    bool lan = false;
    // The connection screen's last pop-up and the last lobby status seen.
    std::string popup;
    // Stays -1 until a transport is seen on the connection screen, and keeps the last value after
    // the transport is gone, for the failure message.
    int32_t status = -1;
    // Set by the joiner alone. In the host it stays false, so WatchRoom leaves the host's launch
    // setting as BeforeOpen made it.
    bool readyOnChat = false;
};
// The step hook is a plain function and cannot capture the test's Room, so Drive puts its address
// here for the length of the run. Null makes WatchRoom pass steps on without sampling.
Room* g_room = nullptr;

// Samples at the "ShellFrame" step only, in two independent parts: the pop-up and lobby status
// from the connection screen, which tell why a run got stuck, and the room's state while the
// set-up screen exists.
void WatchRoom(const char* step, void* script) {
    if (g_room && std::strcmp(step, "ShellFrame") == 0)
        for (DisplayInterface* d : GetAllDisplays())
            if (auto* c = dynamic_cast<MultiplayerConnectionDisplay*>(d)) {
                g_room->popup = c->GetLastPopup().c_str();
                if (const Transport* t = Transport::GetSessionTransport())
                    g_room->status = t->GetOutcome().kind;
            }
    if (g_room && std::strcmp(step, "ShellFrame") == 0 && GetMultiplayerSetupDisplay()) {
        g_room->mostHumans = std::max(g_room->mostHumans, CountHumans());
        g_room->chatSeen = g_room->chatSeen || ChatShows(kChatText);
        // The joiner is ready (its launch) once its line came back, so the
        // rooms chat before the game starts.
        if (g_room->chatSeen && g_room->readyOnChat) cfg_testAutoLaunch = 2;
        const Transport* t = Transport::GetSessionTransport();
        g_room->lan = g_room->lan || (t && t->IsLanSession());
    }
    // Must run for each step, also those not sampled: Drive installs WatchRoom as the hook, so the
    // script moves on only through this call.
    frontend::OnStep(step, script);
}

// Opens the program with network settings fit for two processes on one machine. The settings must
// be in place before the program opens, hence BeforeOpen; AfterClose puts the saved discovery
// port, broadcast address and launch setting back for later tests.
class MultiplayerLanProgram : public StarterSkirmishWindowFixture {
protected:
    const char* CommandLine() const override { return "-nointro -windowed -res 800 600"; }
    void BeforeOpen() override {
        StarterSkirmishWindowFixture::BeforeOpen();
        m_savedDiscovery = cfg_lanDiscoveryPort;
        m_savedBroadcast.Set(cfg_lanBroadcastAddress.c_str());
        m_savedAutoLaunch = cfg_testAutoLaunch;
        const char* port = std::getenv(kPortVariable);
        // The helper takes the port from its environment, since its own process id would lead to
        // another one. Otherwise the port comes from the process id, to keep test runs side by
        // side apart: id 45000 gives 30000 + 5000 + 7 = 35007, and the range is 30007 to 50006.
        cfg_lanDiscoveryPort = port ? std::atoi(port) : 30000 + getpid() % 20000 + 7;
        // The broadcast address of the loopback network, so the search for games stays on this
        // machine.
        cfg_lanBroadcastAddress.Set("127.255.255.255");
        cfg_netHostPort = 0;
        // Both launch once two humans sit in the room: the joiner's launch
        // is its readiness, the host's starts the game.
        cfg_testAutoLaunch = 2;
    }
    void AfterClose() override {
        cfg_lanDiscoveryPort = m_savedDiscovery;
        cfg_lanBroadcastAddress.Set(m_savedBroadcast.c_str());
        cfg_testAutoLaunch = m_savedAutoLaunch;
        StarterSkirmishWindowFixture::AfterClose();
    }
    // Runs the program under the script with WatchRoom as the hook. The script and the room are
    // the caller's and must live until Run returns; both pointers are set before the hook goes in
    // and cleared after it is taken out, so no step meets a stale one.
    void Drive(frontend::Script& s, Room& room) {
        GetJukeBox().StopAll();
        s.windowId = m_windowId;
        s.findWindow = [] { return FocusGameWindow(); };
        s.giveUp = 6000;
        g_room = &room;
        frontend::Current() = &s;
        Program::SetStepHook(&WatchRoom, nullptr);
        g_Program.Run();
        Program::SetStepHook(nullptr, nullptr);
        frontend::Current() = nullptr;
        g_room = nullptr;
    }
    int m_savedDiscovery = 0;
    LStr m_savedBroadcast;
    int m_savedAutoLaunch = 0;
};

// The host: its menus to a hosted game, then the room until the game opens.
void HostRoad(frontend::Script& s, Room& room) {
    // A step names the loop it belongs to and the control to click there; an optional callback
    // does work of its own in that step.
    s.steps.push_back({"MainMenu", "MultiplayerButton"});
    s.steps.push_back({"MultiplayerConnection", "LanButton", {}, 10});
    s.steps.push_back({"MultiplayerConnection", "HostButton", {}, 10});
    s.steps.push_back({"MultiplayerConnection", "CreateGameButton", {}, 60});
    s.steps.push_back({"Game", "",
                       [&] {
                           // Read before the close is requested, as the answer is about the
                           // running game. The room belongs to the test body, so this callback may
                           // write to it after HostRoad has returned.
                           room.gameOpened = g_Program.IsGameOpen();
                           g_Program.RequestClose();
                       },
                       30});
}

TEST_F(MultiplayerLanProgram, AJoinerFindsTheHostsGameBothRoomsChatAndTheLaunchStartsBoth) {
    Room room;
    frontend::Script s;
    // Only the helper finds this variable set. It plays the host and returns at the end of this
    // block, so it never reaches the fork below.
    if (std::getenv(kHelperVariable)) {
        // Two players of one name may not meet: the host has a name of its own.
        if (FrontEndGameManager* manager = GetFrontEndGameManager()) manager->SetPlayerName("Hostess");
        HostRoad(s, room);
        Drive(s, room);
        EXPECT_TRUE(s.Done()) << s.at << " pop-up " << room.popup << " status " << room.status;
        EXPECT_TRUE(s.missing.empty());
        EXPECT_TRUE(room.lan);
        EXPECT_EQ(room.mostHumans, 2);
        EXPECT_TRUE(room.chatSeen) << "the joiner's line reached the host's room";
        EXPECT_TRUE(room.gameOpened);
        return;
    }
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Built from the running test's own names, so the helper runs exactly this test, even after a
    // rename.
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    // Made before the fork, from the value BeforeOpen chose, so that both processes search on one
    // port.
    const std::string port = std::to_string(cfg_lanDiscoveryPort);
    const pid_t helper = fork();
    if (helper == 0) {
        setenv(kHelperVariable, "1", 1);
        setenv(kPortVariable, port.c_str(), 1);
        // Replaces the forked copy with a fresh start of the same executable; the child must not
        // go on with the window and program state it copied from the parent.
        execl("/proc/self/exe", "test_program", filter.c_str(), "--gtest_brief=1",
              static_cast<char*>(nullptr));
        // Reached only if the exec failed. _exit skips the exit handlers and static destructors
        // copied from the parent, and the non-zero code fails the last check below.
        _exit(127);
    }
    ASSERT_GT(helper, 0);
    // Takes back the 2 from BeforeOpen: the joiner must not be ready before its chat line has come
    // back. With readyOnChat set, WatchRoom restores the 2 then.
    cfg_testAutoLaunch = 0;
    room.readyOnChat = true;

    s.steps.push_back({"MainMenu", "MultiplayerButton"});
    s.steps.push_back({"MultiplayerConnection", "LanButton", {}, 10});
    s.steps.push_back({"MultiplayerConnection", "JoinButton", {}, 10});
    // The helper's game shows once its program is up: the list is asked
    // again until a row stands in it, and that row is clicked.
    const size_t refresh = s.steps.size();
    // Three steps stand before this one, so refresh is 3, the list step below is 4 and the row's
    // click is 5. With no row yet the callback sets the position to 2, and the script's usual
    // advance lands on 3 again.
    s.steps.push_back({"MultiplayerConnection", "RefreshButton", {}, 30});
    s.steps.push_back({"MultiplayerConnection", "",
                       [&s, refresh] {
                           auto* list =
                               dynamic_cast<StandardScrollRegion*>(frontend::FindFrontEnd("GamesList"));
                           StandardContainer* rows = list ? list->GetContent() : nullptr;
                           // The row's name is known only at run time, so it is written into the
                           // following step. Once the frame count reaches 4000 the script no
                           // longer goes back, and an empty list ends in a failed run instead of
                           // an endless loop.
                           if (rows && rows->GetChildCount() > 0) {
                               s.steps[s.at + 1].target = rows->GetChild(0)->GetName();
                           } else if (s.frames < 4000) {
                               // Not listed yet: back to the refresh.
                               s.at = refresh - 1;
                           }
                       },
                       30});
    // The empty target is filled in by the step above, which addresses it as the next one; no step
    // may be put between them.
    s.steps.push_back({"MultiplayerConnection", "", {}, 2});
    s.steps.push_back({"MultiplayerSetup", "",
                       [] {
                           // Hands the message to the screen's own handler instead of typing it.
                           // Both rooms wait for this line: the joiner becomes ready only when it
                           // shows.
                           UIEvent chat(MessageId("MP_SETUP_SEND_CHAT_MESSAGE"), kChatText);
                           if (MultiplayerSetupDisplay* d = GetMultiplayerSetupDisplay())
                               d->HandleEvent(&chat);
                       },
                       10});
    s.steps.push_back({"Game", "",
                       [&] {
                           room.gameOpened = g_Program.IsGameOpen();
                           g_Program.RequestClose();
                       },
                       30});
    Drive(s, room);
    int status = 0;
    const uint32_t start = plat::ClockMilliseconds();
    pid_t done = 0;
    // Polls every 20 ms for at most 60 seconds, so a helper that hangs cannot hang this test too.
    // The unsigned difference stays right if the clock wraps.
    while ((done = waitpid(helper, &status, WNOHANG)) == 0 && plat::ClockMilliseconds() - start < 60000)
        usleep(20000);
    // The second wait blocks, which is fine after SIGKILL, and reaps the process. The variable
    // done stays 0, so the last check still fails.
    if (done == 0) {
        kill(helper, SIGKILL);
        waitpid(helper, &status, 0);
    }
    EXPECT_TRUE(s.Done()) << s.at << " pop-up " << room.popup << " status " << room.status;
    EXPECT_TRUE(s.missing.empty());
    // The repeated refreshes stay within one loop, so the connection screen is expected once.
    EXPECT_EQ(s.loops,
              (std::vector<std::string>{"MainMenu", "MultiplayerConnection", "MultiplayerSetup", "Game"}));
    EXPECT_TRUE(room.lan);
    EXPECT_EQ(room.mostHumans, 2);
    EXPECT_TRUE(room.chatSeen) << "the line came back through the session";
    EXPECT_TRUE(room.gameOpened);
    // A helper that was killed or crashed fails WIFEXITED; one whose checks failed, or whose exec
    // did, ends with a non-zero code.
    EXPECT_TRUE(done == helper && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the hosting program's own checks (status " << status << ")";
}

// The connection screen's game list button leads to the internet game list:
// four games the LAN lobby lists stand in it as text (drawn against its
// reference), and "PrevMenu" drops the transport and returns.
TEST_F(MultiplayerLanProgram, TheGameListButtonShowsTheListedGamesAndPrevMenuReturns) {
    GetJukeBox().StopAll();
    frontend::Script s;
    s.windowId = m_windowId;
    s.findWindow = [] { return FocusGameWindow(); };
    refpicture::Picture picture;
    size_t rows = 0;
    // Starts as true, so a run that never gets back to the connection screen fails the check.
    bool transportAfter = true;
    s.steps.push_back({"MainMenu", "MultiplayerButton"});
    s.steps.push_back({"MultiplayerConnection", "LanButton", {}, 10});
    s.steps.push_back({"MultiplayerConnection", "JoinButton", {}, 10});
    s.steps.push_back({"MultiplayerConnection", "InternetGameButton",
                       [] {
                           auto* lan =
                               dynamic_cast<TransportNetworkManager*>(Transport::GetSessionTransport());
                           // Without this kind of transport nothing is listed, and the row count
                           // below fails.
                           if (!lan) return;
                           // Two of these names would come out changed if they were looked up as a
                           // text key or used as a format string.
                           const char* names[4] = {"Duel at Dawn", "GUI_MAIN_TITLE", "Four %s %n", "Flags"};
                           const char* types[4] = {"Teams", "Teams", "Alliances", "CTF"};
                           for (int i = 0; i < 4; ++i) {
                               auto* g = new Network::GameDescriptor;
                               g->gameId = uint32_t(41 + i);
                               g->gameName = names[i];
                               g->mapName = "kld_mp04_test_map.sol";
                               g->gameType = types[i];
                               g->numbers[0] = 1;
                               g->numbers[1] = i == 0 ? 2 : 4;
                               // The program's own checksum, so the listed games agree with its
                               // settings.
                               g->settingsChecksum = lan->GetSettingsChecksum();
                               Network::EventGame listed(Network::EVENT_GAME_LISTED, g);
                               // Fed straight to the manager as an event, so four games can be
                               // listed without any hosting process.
                               lan->HandleEvent(listed);
                           }
                       },
                       10});
    s.steps.push_back({"InternetGame", "PrevMenu",
                       [&] {
                           // Rows and picture are taken here, before the click on PrevMenu leaves
                           // the screen.
                           if (InternetGameDisplay* d = InternetGameDisplay::GetCurrent())
                               rows = d->GetRows().size();
                           picture = frontend::CaptureScreen();
                       },
                       20});
    s.steps.push_back({"MultiplayerConnection", "",
                       [&] {
                           transportAfter = Transport::GetSessionTransport() != nullptr;
                           g_Program.RequestClose();
                       },
                       5});
    frontend::Run(s);
    EXPECT_TRUE(s.Done()) << s.at;
    EXPECT_TRUE(s.missing.empty());
    EXPECT_EQ(rows, 4u);
    EXPECT_FALSE(transportAfter) << "PrevMenu deleted the transport";
    EXPECT_EQ(s.loops, (std::vector<std::string>{"MainMenu", "MultiplayerConnection", "InternetGame",
                                                 "MultiplayerConnection"}));
    refpicture::ExpectLikeReference(picture, std::string(PALISADE_SOURCE_DIR) +
                                                 "/tests/program/reference/internet_game_list_800x600.tga");
}

// The game list's Help opens the help pop-up over it in the front end's
// layer: it alone takes the mouse, shows the help file's lines (drawn
// against its reference), and its OK button, clicked, closes it: the next
// frame drawn deletes it and frees the mouse.
void HelpPopUpRoad(uint32_t windowId, uint32_t (*focusWindow)(), const char* size) {
    // Shared by both window sizes. It is no member of the fixture, so the window and the focus
    // function come in as parameters; size only picks the reference picture and must match the
    // resolution on the command line.
    GetJukeBox().StopAll();
    frontend::Script s;
    s.windowId = windowId;
    s.findWindow = focusWindow;
    auto findHelp = [] {
        // Searched anew on each call, because the pop-up is deleted during the script and a kept
        // pointer would dangle.
        for (DisplayInterface* d : GetAllDisplays())
            if (auto* help = dynamic_cast<HelpDisplay*>(d)) return help;
        // The cast gives both returns the same type, which the lambda's deduced return type needs.
        return static_cast<HelpDisplay*>(nullptr);
    };
    // Plain copies of what the steps saw, since the pop-up no longer exists when the checks run.
    // The defaults fail the checks, so a step that was not reached cannot pass.
    struct Seen {
        bool shown = false, holdsMouse = false;
        int32_t layers = 0, priority = 0;
        size_t lines = 0;
        refpicture::Picture picture;
        bool closedByOk = false, goneAfterOk = false, mouseFreed = false;
    } seen;
    s.steps.push_back({"MainMenu", "MultiplayerButton"});
    s.steps.push_back({"MultiplayerConnection", "LanButton", {}, 10});
    s.steps.push_back({"MultiplayerConnection", "JoinButton", {}, 10});
    s.steps.push_back({"MultiplayerConnection", "InternetGameButton", {}, 10});
    s.steps.push_back({"InternetGame", "Help", {}, 20});
    s.steps.push_back({"InternetGame", "HelpDisp",
                       [&] {
                           HelpDisplay* help = findHelp();
                           seen.shown = help && help->IsVisible();
                           if (!help) return;
                           // Layer and priority are read from the draw list entry; a pop-up that
                           // is not listed leaves both at 0.
                           for (const DisplayEntry& e : GetDisplayDrawList())
                               if (e.display == help) seen.layers = e.layers, seen.priority = e.priority;
                           seen.holdsMouse = GetUIFrameworkState().captureDisplay.Get() == help;
                           seen.lines = help->GetScroll() ? help->GetScroll()->GetTextLines().size() : 0;
                           seen.picture = frontend::CaptureScreen();
                       },
                       10});
    s.steps.push_back({"InternetGame", "",
                       [&] {
                           // Closed by OK, it goes with the next frame drawn.
                           seen.closedByOk = findHelp() && findHelp()->GetDeleteAfterDraw();
                           // Called for the draw it causes, not for its picture: that draw deletes
                           // the closed pop-up. The delete mark must therefore be read before it,
                           // and the absence and the freed mouse after it.
                           frontend::CaptureScreen();
                           seen.goneAfterOk = findHelp() == nullptr;
                           seen.mouseFreed = GetUIFrameworkState().captureDisplay.Get() == nullptr;
                           g_Program.RequestClose();
                       },
                       5});
    frontend::Run(s);
    EXPECT_TRUE(s.Done()) << s.at;
    EXPECT_TRUE(s.missing.empty());
    EXPECT_TRUE(seen.shown) << "Help opened the pop-up";
    EXPECT_EQ(seen.layers, 16) << "the front end's layer";
    EXPECT_EQ(seen.priority, 11);
    EXPECT_TRUE(seen.holdsMouse) << "the pop-up alone takes the mouse";
    EXPECT_GT(seen.lines, 1u) << "the help file's lines";
    EXPECT_TRUE(seen.closedByOk) << "OK closed the pop-up";
    EXPECT_TRUE(seen.goneAfterOk) << "deleted by the draw after";
    EXPECT_TRUE(seen.mouseFreed);
    refpicture::ExpectLikeReference(
        seen.picture,
        std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/internet_game_help_" + size + ".tga");
}

TEST_F(MultiplayerLanProgram, TheGameListsHelpPopUpHoldsTheMouseInTheFrontEndLayerUntilItsOkIsClicked) {
    HelpPopUpRoad(m_windowId, &FocusGameWindow, "800x600");
}

class MultiplayerLanProgram1024 : public MultiplayerLanProgram {
protected:
    // The only difference from the base fixture; the size given to HelpPopUpRoad below must agree
    // with it.
    const char* CommandLine() const override { return "-nointro -windowed -res 1024 768"; }
};

TEST_F(MultiplayerLanProgram1024, TheSameHelpPopUpInALargerWindow) {
    HelpPopUpRoad(m_windowId, &FocusGameWindow, "1024x768");
}

}  // namespace
