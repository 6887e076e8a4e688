/*
 * Hosts or joins a network game from the command line through modal screens. The two Run functions
 * at the end build a screen, run its dialog and, once it has succeeded, switch to the multiplayer
 * set-up loop. The work happens in the screens' OnTimer, one transport request after another: make
 * the transport, log on, then create or join, with a Wait after each. The session transport is
 * shared global state, so it is fetched again after a wait instead of being kept. A failure shows
 * its reason and logs off, while the dialog stays open for the player to leave.
 */
#include "shell/CommandLineScreens.h"

#include <cstdlib>
#include <new>
#include <vector>

#include "core/LLog.h"
#include "net/GameListEntry.h"
#include "net/Transport.h"
#include "net/TransportNetworkGameSpy.h"
#include "net/TransportNetworkManager.h"
#include "platform/PlatTime.h"
#include "program/LoopMode.h"
#include "services/Cmdline.h"
#include "shell/FrontEndGameManager.h"
#include "shell/MultiplayerSetup.h"
#include "shell/ShellBitmap.h"
#include "shell/ShellWidgets.h"

namespace {

constexpr TextLabel::Record kTitleRecord = {"", 145, 46, 700, 20, 20, 255, 255, 255, false};
constexpr TextLabel::Record kStatusRecord = {"status", 250, 300, 300, 16, 16, 255, 191, 0, true};

Transport* Session() { return Transport::GetSessionTransport(); }

// Without a session transport the status is 0, which CommandLineFailureKey turns into
// "no_connection".
int32_t SessionStatus() {
    const Transport* t = Session();
    return t ? t->GetOutcome().kind : 0;
}

// The text stays empty while no front-end manager is open.
LStr TextOf(const char* prefix, const char* key) {
    LStr out;
    if (const FrontEndGameManager* manager = GetFrontEndGameManager())
        manager->LookupLocalizedPair(prefix, key, out);
    return out;
}

// Logs the transport off and deletes it: no current transport after.
void LogOff() {
    // The lobby request is cancelled and the player cleared while the session still exists. The
    // session is looked up again after EndSession, so the transport is destroyed only if it is
    // still the recorded one.
    Transport* t = Session();
    if (!t) return;
    t->CancelLobbyOperation();
    t->ClearPlayer();
    t->EndSession();
    if (Session()) DestroyTransport(TRANSPORT_SESSION);
}

// When no set-up loop can be made, no switch is asked for and the current loop goes on.
void SwitchToSetup() {
    if (LoopMode* setup = NewMultiplayerSetupLoop()) LoopModeSwitchTo(setup, 0);
}

}  // namespace

// Status 54 has no key of its own: 53 gives "full", while 54, 0 and other unlisted values give
// "no_connection".
const char* CommandLineFailureKey(int32_t status) {
    switch (status) {
        case 46:
            return "bad_password";
        case 47:
            return "username_in_use";
        case 48:
            return "bad_ping";
        case 49:
            return "bad_crc";
        case 50:
            return "locked";
        case 51:
            return "launched";
        case 52:
            return "abandoned";
        case 53:
            return "full";
        case 55:
            return "host_lost";
        case 56:
            return "host_quit";
        default:
            return "no_connection";
    }
}

// ---- CommandLineScreen -------------------------------------------------------------------------

CommandLineScreen::CommandLineScreen(const CommandLineIdentity& identity)
    : Shell::Screen(kCommandLineBackground), m_identity(identity) {}

CommandLineScreen::~CommandLineScreen() = default;

// The host and join screens call this before adding their titles. Until it has run m_status is
// null, which is why SetStatus and ConnectionFailed test it.
void CommandLineScreen::OnInit(plat::WindowHandle window) {
    Shell::Screen::OnInit(window);
    m_status = new TextLabel(window, kCommandLineTextPrefix, kStatusRecord);
    AddWidget(m_status);
    AddWidget(new CLJButtonPreviousMenu(window));
}

// Works on a copy of the shared title record and changes only the key, so the titles of both
// screens share one layout.
void CommandLineScreen::AddTitle(const char* key) {
    TextLabel::Record record = kTitleRecord;
    record.key = key;
    m_title = new TextLabel(GetWindow(), kCommandLineTextPrefix, record);
    AddWidget(m_title);
}

void CommandLineScreen::SetStatus(const char* key) {
    if (m_status) m_status->SetText(TextOf(kCommandLineTextPrefix, key).c_str());
    Invalidate();
}

// False with a status that is no longer pending cancels nothing, so the transport keeps the reason
// for ConnectionFailed to read.
bool CommandLineScreen::Wait() {
    if (WaitForTransportStatus()) return true;
    Transport* t = Session();
    if (t && IsTransportStatusPending(t->GetOutcome().kind)) t->CancelLobbyOperation();
    return false;
}

// True only when the wait after SetPlayer succeeds. The join screen's identity carries just a
// name, so its e-mail and password are empty here.
bool CommandLineScreen::LogOn() {
    Transport* t = Session();
    if (!t) return false;
    t->SetPlayer(m_identity.name.c_str(), m_identity.password.c_str(), m_identity.email.c_str(), 0, 0);
    return Wait();
}

// The flag is set before the dialog ends because RunScreen decides by Succeeded() and ignores the
// dialog's own result.
void CommandLineScreen::Succeed() {
    m_succeeded = true;
    EndDialog(GetWindow(), IDOK);
}

void CommandLineScreen::ConnectionFailed() {
    // The status must be read before LogOff: with the transport gone it would be 0 and each
    // failure would read "no_connection".
    const int32_t status = SessionStatus();
    const char* key = CommandLineFailureKey(status);
    LLOG(LogDefaultSource(), LOG_WARN, "CommandLineScreen::ConnectionFailed (status %d: %s)\n", int(status),
         key);
    // Stops the join screen's later ticks, which would otherwise connect again and replace the
    // reason shown.
    m_failed = true;
    if (m_status) m_status->SetText(TextOf(kCommandLineFailurePrefix, key).c_str());
    Invalidate();
    LogOff();
}

// ---- CommandLineHostScreen ---------------------------------------------------------------------

CommandLineHostScreen::CommandLineHostScreen(const char* gameName, const char* password,
                                             const CommandLineIdentity& identity, bool matchmaking,
                                             int32_t roomId)
    : CommandLineScreen(identity),
      m_gameName(gameName ? gameName : ""),
      m_password(password ? password : ""),
      m_matchmaking(matchmaking),
      m_roomId(roomId) {
    // The default name is built from the player's name, and only when the command line gave no
    // game name.
    if (m_gameName.IsEmpty()) m_gameName = MakeDefaultGameName(identity.name.c_str());
}

void CommandLineHostScreen::OnInit(plat::WindowHandle window) {
    CommandLineScreen::OnInit(window);
    if (m_matchmaking) {
        AddTitle("title_gamespy_host");
        AddWidget(new ShellBitmap(window, ShellBitmap::Style{kCommandLineImage, 670, 2}));
    } else {
        AddTitle("title_manual_ip_host");
    }
}

void CommandLineHostScreen::OnTimer() {
    if (m_started) return;
    // Set before the work starts, so a tick that arrives during one of the waits cannot begin a
    // second host.
    m_started = true;
    // The reason is shown only while the dialog is still open. If the player left during a wait,
    // the transport is just dropped.
    if (LogOnAndCreate())
        Succeed();
    else if (!m_succeeded && IsScreenDialogOpen(GetWindow()))
        ConnectionFailed();
    else
        LogOff();
}

bool CommandLineHostScreen::LogOnAndCreate() {
    LLOG(LogDefaultSource(), LOG_WARN, "CommandLineHostScreen::LogOnAndCreate\n");
    // A session left from earlier is ended first, so the new transport does not replace a live
    // one.
    LogOff();
    Transport* t = m_matchmaking ? static_cast<Transport*>(new (std::nothrow) TransportNetworkGameSpy())
                                 : new (std::nothrow) TransportNetworkInternet("", false);
    if (!t) return false;
    // The transport must be recorded before the first Wait, since Wait and LogOn reach it through
    // Session(). That first wait covers the transport's own start, before any log-on.
    Transport::SetSessionTransport(t);
    if (!Wait()) return false;
    LLOG(LogDefaultSource(), LOG_WARN, "CommandLineHostScreen::LogOnAndCreate Logging ON\n");
    if (!LogOn()) return false;
    LLOG(LogDefaultSource(), LOG_WARN, "CommandLineHostScreen::LogOnAndCreate Creating Game in a room\n");
    if (!CreateGameInRoom()) return false;
    LLOG(LogDefaultSource(), LOG_WARN, "CommandLineHostScreen::LogOnAndCreate Done\n");
    return true;
}

bool CommandLineHostScreen::CreateGameInRoom() {
    Transport* t = Session();
    if (!t) return false;
    // Room 0 means that no room was named. The transport is fetched again after the wait because
    // it may have gone in the meantime.
    if (m_matchmaking && m_roomId != 0) {
        t->JoinRoom(m_roomId, "");
        if (!Wait()) return false;
        t = Session();
        if (!t) return false;
    }
    LLOG(LOG_SYSTEM, LOG_LOG, "Command-line host: creating the game \"%s\"%s\n", m_gameName.c_str(),
         m_password.IsEmpty() ? "" : " with a password");
    t->StartLocal(m_gameName.c_str(), m_password.c_str(), 0);
    if (!Wait()) return false;
    // A set-up session has begun only when the game was made.
    t = Session();
    return t && t->IsGameCreated() && t->GetGameSetup();
}

// ---- CommandLineJoinScreen ---------------------------------------------------------------------

CommandLineJoinScreen::CommandLineJoinScreen(const char* target, const char* password,
                                             const CommandLineIdentity& identity, bool matchmaking)
    : CommandLineScreen(identity),
      m_target(target ? target : ""),
      m_password(password ? password : ""),
      m_matchmaking(matchmaking),
      m_start(plat::GetTickCount()) {}

void CommandLineJoinScreen::OnInit(plat::WindowHandle window) {
    CommandLineScreen::OnInit(window);
    AddTitle(m_matchmaking ? "title_gamespy_join" : "title_manual_ip_join");
}

uint32_t CommandLineJoinScreen::GetElapsed() const {
    // The unsigned subtraction survives the tick counter's wrap: a start of 0xFFFFFF00 and a tick
    // of 0x00000100 give 0x200, 512 ms. A difference that is negative as a signed number, or zero,
    // becomes 1.
    const int64_t elapsed = int64_t(int32_t(plat::GetTickCount() - m_start));
    return elapsed < 1 ? 1u : uint32_t(elapsed);
}

void CommandLineJoinScreen::OnTimer() {
    if (m_failed || m_succeeded) return;
    // At exactly 10000 ms the connection is kept, at 10001 it is dropped, and the same tick goes
    // on to Connect.
    if (GetElapsed() > kCommandLineReconnectMs && Session()) {
        LLOG(LOG_SYSTEM, LOG_LOG, "Command-line join: no game at %s yet, connecting again\n",
             m_target.c_str());
        LogOff();
    }
    if (!Session() && !Connect()) return;
    JoinListed();
}

bool CommandLineJoinScreen::Connect() {
    // Counted before the attempt, so the log numbers connections from 1 and the "reconnecting"
    // text appears from the second one.
    ++m_connections;
    LLOG(LOG_SYSTEM, LOG_LOG, "Command-line join: connection %d to %s\n", int(m_connections),
         m_target.c_str());
    Transport* t = new (std::nothrow) TransportNetworkInternet(m_target.c_str(), m_matchmaking);
    if (!t) return false;
    Transport::SetSessionTransport(t);
    if (Wait() && LogOn()) {
        // The stopwatch restarts only after the log-on, so time spent connecting does not use up
        // the reconnect interval.
        m_start = plat::GetTickCount();
        // The lobby server sends its listing only when asked.
        if (auto* manager = dynamic_cast<TransportNetworkManager*>(Session()); manager && m_matchmaking)
            if (Network::Lobby* lobby = manager->GetLobby()) lobby->StartListingGames("");
        if (m_connections > 1) SetStatus("reconnecting");
        return true;
    }
    if (IsScreenDialogOpen(GetWindow()))
        ConnectionFailed();
    else
        LogOff();
    return false;
}

// One attempt to join. Returning early with no listed game keeps the session, and OnTimer calls
// again on the next tick until the reconnect time runs out.
void CommandLineJoinScreen::JoinListed() {
    auto* t = dynamic_cast<TransportNetworkManager*>(Session());
    if (!t) return;
    uint32_t gameId = 0;
    if (m_matchmaking) {
        // The lobby server's first listed game; none yet: the next tick looks again.
        t->PumpLobby();
        t->Service();
        const std::vector<GameListEntry> games = t->GetGameList();
        if (games.empty()) return;
        gameId = uint32_t(games.front().gameId);
    }
    // Without the flag the target is the game's own address.
    t->JoinGame(gameId, "GameName", m_password.c_str(), 0, 0);
    // A finished wait alone is not enough: the session must still exist and hold a game set-up,
    // because the set-up loop comes next.
    if (Wait() && Session() && Session()->GetGameSetup()) {
        Succeed();
        return;
    }
    if (IsScreenDialogOpen(GetWindow()))
        ConnectionFailed();
    else
        LogOff();
}

// ---- Running the screens -----------------------------------------------------------------------

namespace {

// Without a command line the identity is blank. The host asks for e-mail and password too, the
// join for the name only.
CommandLineIdentity IdentityFromCommandLine(bool withEmailAndPassword) {
    CommandLineIdentity identity;
    if (!g_pCmdline) return identity;
    identity.name.Set(g_pCmdline->GetPlayerName());
    if (withEmailAndPassword) {
        identity.email.Set(g_pCmdline->GetEmail());
        identity.password.Set(g_pCmdline->GetPassword());
    }
    return identity;
}

// The switch to the set-up loop waits until the modal dialog has returned. A dialog that was left,
// or that failed, gives false and no switch.
bool RunScreen(CommandLineScreen& screen) {
    RunScreenDialog(nullptr, nullptr, kCommandLineDialog);
    if (!screen.Succeeded()) return false;
    SwitchToSetup();
    return true;
}

}  // namespace

// IsDirectAddress() is passed as the matchmaking flag, so true selects the lobby transport. A game
// id that is not a number becomes 0 through atoi, and then no room is joined.
bool RunCommandLineHost(plat::WindowHandle) {
    const Cmdline* cmdline = g_pCmdline;
    CommandLineHostScreen screen(cmdline ? cmdline->GetGameName() : "",
                                 cmdline ? cmdline->GetSessionPassword() : "", IdentityFromCommandLine(true),
                                 cmdline && cmdline->IsDirectAddress(),
                                 cmdline ? std::atoi(cmdline->GetGameId()) : 0);
    return RunScreen(screen);
}

bool RunCommandLineJoin(plat::WindowHandle) {
    const Cmdline* cmdline = g_pCmdline;
    CommandLineJoinScreen screen(cmdline ? cmdline->GetAddress() : "",
                                 cmdline ? cmdline->GetSessionPassword() : "", IdentityFromCommandLine(false),
                                 cmdline && cmdline->IsDirectAddress());
    return RunScreen(screen);
}
