/*
 * Runs the front-end screen on which a player picks a network kind and game options, hosts a game,
 * browses and joins listed ones, or asks for a quick match. Messages enter through HandleEvent; a
 * request to connect goes through Connect, which stores the follow-up in m_after and opens a new
 * session transport. Slow lobby operations become a wait held in m_wait: Update polls it, and
 * WaitFinished picks the next step, which can be another wait. The options gather in m_criteria
 * and its sibling fields, and ApplyHostSettings copies them into the set-up record once the
 * created game is reached. The loop class at the end owns the display between Enter and Leave.
 */
#include "shell/MultiplayerConnection.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/LLog.h"
#include "net/GameSetup.h"
#include "net/Net.h"
#include "net/MPMapDescriptor.h"
#include "net/Transport.h"
#include "net/TransportLocal.h"
#include "net/TransportNetworkGameSpy.h"
#include "net/TransportNetworkManager.h"
#include "platform/PlatClock.h"
#include "platform/PlatTime.h"
#include "program/LoopMode.h"
#include "rules/GameStats.h"
#include "rules/RtsConfig.h"
#include "services/Localized_Strings.h"
#include "shell/FrontEndGameManager.h"
#include "shell/IntroMovieLoop.h"
#include "shell/MainMenu.h"
#include "shell/InternetGame.h"
#include "shell/MultiplayerLogOnWait.h"
#include "shell/MultiplayerSetup.h"
#include "shell/PatchUpdateScreen.h"
#include "ui/CursorInterface.h"
#include "ui/InputControls.h"
#include "ui/InterfaceResources.h"
#include "ui/StandardButton.h"
#include "ui/StandardInputText.h"
#include "ui/StandardScrollList.h"
#include "ui/StandardScrollRegion.h"
#include "ui/UIEvent.h"
#include "ui/UIMessages.h"

// Milliseconds a quick match may take, counted from the request and not from the end of the
// log-on. With 5000, a log-on of 3 seconds leaves about 2 seconds of searching. QuickMatchStep
// casts it to unsigned, so a negative value becomes a very long time.
LCONFIG_DEFINE_INT(cfg_MP_QuickLaunchTimeOut, 5000, true);
// Zero leaves the chosen time limit alone. A positive value replaces it in ApplyHostSettings, but
// not where the chosen limit is itself zero or negative.
LCONFIG_DEFINE_INT(cfg_forceGameOverTimer, 0, true);
// Registered only: nothing reads them.
LCONFIG_DEFINE_INT(g_NewXBoxLiveScreens, 0, true);
LCONFIG_DEFINE_INT(cfg_infiniteMultiplayer, 0, true);

namespace {

// Message ids looked up by name and compared with an event's type in HandleEvent and OnOption. The
// strings are the contract with the layout, so renaming one here without the layout cuts that
// control off.
struct ConnectionIds {
    MessageId setPlayerName{"SYSTEM_SET_PLAYER_NAME"};
    MessageId setLoopContext{"SYSTEM_SET_LOOP_CONTEXT"};
    MessageId populateGameList{"SYSTEM_POPULATE_GAMELIST"};
    MessageId joinGame{"SYSTEM_JOIN_GAME"};
    MessageId setCreateGameData{"SYSTEM_SET_CREATE_GAME_DATA"};
    MessageId createGame{"SYSTEM_CREATE_GAME"};
    MessageId quickLaunch{"MP_QUICK_LAUNCH"};
    MessageId hostGame{"MP_HOST_GAME"};
    MessageId showGames{"MP_SHOW_GAMES"};
    MessageId cleanupTransport{"SYSTEM_CLEANUP_TRANSPORT"};
    MessageId cancelWait{"MP_CANCEL_LOBBY_WAIT"};
    MessageId gameType{"MP_SET_GAME_TYPE"};
    MessageId gameMode{"MP_SET_GAME_MODE"};
    MessageId map{"MP_SET_MAP"};
    MessageId players{"MP_SET_PLAYERS"};
    MessageId era{"MP_SET_ERA"};
    MessageId teams{"MP_SET_TEAMS"};
    MessageId fleetSize{"MP_SET_FLEETSIZE"};
    MessageId timeLimit{"MP_SET_TIMELIMIT"};
    MessageId commandPoints{"MP_SET_COMMANDPOINTS"};
    MessageId respawning{"MP_SET_RESPAWNING"};
    MessageId respawnDelay{"MP_SET_RESPAWN_DELAY"};
    MessageId privateSlots{"MP_SET_PRIVATE_SLOTS"};
    MessageId popNumPlayers{"MP_POP_NUM_PLAYERS"};
    MessageId controllerButton{"UI_CONTROLLER_BUTTON"};
};

const ConnectionIds& Ids() { return CurrentIds<ConnectionIds>(); }

// A function-local static is built on first use, so logging does not depend on the order in which
// globals are initialised.
LogSource& EventLog() {
    static LogSource s_events("MultiplayerSetupLoopEventOut");
    return s_events;
}

// The stage values go into the transport's m_frontEndContext: 4 when the screen loads, then 6 for
// hosting and 5 for browsing once connected. A local skirmish uses 2 in place of 4 and 5.
constexpr int32_t kStageSkirmish = 2;
constexpr int32_t kStageScreen = 4;
constexpr int32_t kStageJoin = 5;
constexpr int32_t kStageHost = 6;
constexpr int32_t kPresenceConnection = 7;
constexpr int32_t kNameLength = 20;
// The outcome values are compared with Status(), the kind of the session's latest outcome. They
// share one number range with the cases of JoinOutcomeKey, so a new code must not collide with
// those.
constexpr int32_t kOutcomeLocalSetup = 8;
constexpr int32_t kOutcomeMatchClosed = 50;
constexpr int32_t kOutcomeLoggedOn = 38;
constexpr int32_t kOutcomeServerBusy = 24;
constexpr int32_t kModeCoopWave = 2;
constexpr int32_t kModeEscort = 3;
// A mode's bit in a map's game-type mask.
constexpr int32_t kModeMasks[5] = {2, 4, 16, 8, 30};

// Looked up again at each use because several calls here end or replace the session; a pointer
// held across CloseTransport is stale.
Transport* Session() { return Transport::GetSessionTransport(); }

bool Is(const LStr& text, const char* other) { return std::strcmp(text.c_str(), other) == 0; }

// Takes a null component so callers can pass a FindChild result straight in; null text is sent as
// an empty string.
void SetText(StandardComponent* c, const char* text) {
    if (!c) return;
    UIEvent e(UIMessage(UIMSG_SET_TEXT), text ? text : "");
    c->HandleEvent(&e);
}

StandardContainer* AsContainer(StandardComponent* c) { return dynamic_cast<StandardContainer*>(c); }

// Unsigned subtraction gives the right span across the wrap of a 32-bit millisecond clock: a start
// of 0xFFFFFFF0 read at 0x10 gives 32.
uint32_t Since(uint32_t start) { return plat::ClockMilliseconds() - start; }

// Never 0: 0 means never asked.
uint32_t Now() { return plat::ClockMilliseconds() | 1u; }

// Gives 0 when there is no session, the same value PollWait takes as an operation that ended
// without an outcome.
int32_t Status() {
    const Transport* t = Session();
    return t ? t->GetOutcome().kind : 0;
}

// Falls back to a fixed name, so SetPlayer and the name field still get text when there is no
// front-end manager.
const char* PlayerName() {
    const FrontEndGameManager* manager = GetFrontEndGameManager();
    return manager ? manager->GetPlayerName() : "Player";
}

}  // namespace

// Returns an empty string, not null, for a code without a message, so the caller tests the first
// character. 44 and 46 share one text, while 45 falls to the default. 50 is absent because
// ConnectionReached answers it before asking here.
const char* JoinOutcomeKey(int32_t status) {
    switch (status) {
        case 42:
            return "GUI_MC_TCP_ERROR";
        case 43:
            return "GUI_IG_BAD_NAME";
        case 44:
        case 46:
            return "GUI_IG_BAD_PASSWORD";
        case 47:
            return "GUI_IG_NAME_EXISTS";
        case 48:
            return "GUI_IG_BAD_PING";
        case 49:
            return "GUI_IG_BAD_CRC";
        case 51:
            return "GUI_IG_LAUNCHED";
        case 52:
            return "GUI_IG_ABANDONED";
        case 53:
            return "GUI_IG_FULL";
        case 54:
            return "GUI_IG_KICKED";
        case 55:
            return "GUI_IG_HOST_LOST";
        case 56:
            return "GUI_IG_HOST_QUIT";
        case 57:
            return "GUI_IG_CANT_JOIN";
        default:
            return "";
    }
}

// Picks the game with the most players. The comparison is strict, so the earliest wins a tie:
// counts 2, 5, 5 give index 1. An empty list gives -1, which PopulateGameList reads as nothing to
// join yet.
int ChooseQuickLaunchGame(const std::vector<GameListEntry>& entries) {
    int best = -1;
    for (int i = 0; i < int(entries.size()); ++i)
        if (best < 0 || entries[size_t(i)].players > entries[size_t(best)].players) best = i;
    return best;
}

// Local play needs at least one address that is not empty and not the loopback one. A broadcast
// address in the loopback range skips that test, which lets a machine with no network run a local
// session with itself.
bool CanUseLocalNetwork(const std::vector<LStr>& addresses, const char* broadcastAddress) {
    if (broadcastAddress && std::strncmp(broadcastAddress, "127.", 4) == 0) return true;
    for (const LStr& a : addresses)
        if (!a.IsEmpty() && std::strcmp(a.c_str(), "127.0.0.1") != 0) return true;
    return false;
}

// ---------------------------------------------------------------------------
// The display

MultiplayerConnectionDisplay::MultiplayerConnectionDisplay(bool localSkirmish) : DisplayInterface() {
    // The layout's events name these messages: known before it is read.
    (void)Ids();
    SetName("MultiplayerConnection");
    // Paired with Unregister in the destructor; the layer must not keep a pointer to a destroyed
    // display.
    Register(UILAYER_FRONT_END, 1);
    m_isLocalSkirmish = localSkirmish ? 1 : 0;
    // Holds until an MP_SET_GAME_TYPE event picks the local network; Connect reads it to choose
    // the route.
    m_criteria.networkKind = GameSearchCriteria::kInternet;
    // The same 0 that OnOption gives the DeathMatch item.
    m_criteria.gameMode = 0;
    // The previous game's statistics are dropped here.
    DeleteGameStats();
}

MultiplayerConnectionDisplay::~MultiplayerConnectionDisplay() { Unregister(this, UILAYER_FRONT_END); }

// The layout has to be read before the name field is looked up and before the events are fired,
// since both rely on the components it creates. The skirmish branch sets the host state up
// directly, without going through Connect.
void MultiplayerConnectionDisplay::LoadContents() {
    SetRegion({0.0f, 0.0f, 1024.0f, 768.0f});
    LoadXmlFile(kMultiplayerConnectionLayout);
    // The pointer is kept and read by Update while a wait runs; it may be null, which Update
    // checks.
    m_cancelKey = ControlsGetPointer("CineractiveCancel");
    if (Transport* t = Session()) t->m_frontEndContext = kStageScreen;
    if (auto* name = dynamic_cast<StandardInputText*>(FindChild("PlayerName", nullptr))) {
        // The limit is set before the text, so the stored name is put into a field that already
        // has it.
        name->SetMaxLength(kNameLength);
        name->SetText(PlayerName());
    }
    if (FrontEndGameManager* manager = GetFrontEndGameManager()) manager->Clear();
    FireEvent("Show", nullptr);
    FireEventDown("PC");
    if (m_isLocalSkirmish) {
        FireEvent("Skirmish", nullptr);
        // Must come before SelectHostDefaults: Panel() looks in "HostGame" or "JoinGame" according
        // to this flag, and the defaults would otherwise be picked on the join panel.
        m_hostMode = 1;
        const Transport* t = Session();
        m_gameName = MakeDefaultGameName(t ? t->GetLocalPlayerName().c_str() : PlayerName());
        SelectHostDefaults();
        // Replaces the kStageScreen value written near the top of this method.
        if (Transport* session = Session()) session->m_frontEndContext = kStageSkirmish;
    } else {
        FireEvent("Multiplayer", nullptr);
    }
    FireEvent("Activate", nullptr);
    XboxRichPresenceSet(kPresenceConnection);
}

// The order within a frame matters: session-end pop-ups first, then the transport is serviced,
// then the wait is cancelled or polled, and the game list is touched only when no wait remains.
// The option fix-ups come last so they see the results of the steps before them.
void MultiplayerConnectionDisplay::Update(float dt) {
    GetCursorInterface().SetFrameCursor(&GetShellCursor());
    StandardContainer::Update(dt);
    SessionEndFlags& flags = GetSessionEndFlags();
    // The entries hold references, so clearing one in the loop clears the session's own flag and
    // the message shows once. If two are set in the same frame both are raised in this order, and
    // the text of the later one stays in the shared pop-up.
    const struct {
        bool& flag;
        const char* key;
    } ends[] = {{flags.kicked, "GUI_IG_KICKED"},
                {flags.hostQuit, "GUI_IG_HOST_QUIT"},
                {flags.hostLost, "GUI_IG_HOST_LOST"}};
    for (const auto& end : ends)
        if (end.flag) {
            end.flag = false;
            ShowErrorPopup(end.key, "GUI_MAIN_TITLE");
        }
    if (Transport* t = Session()) {
        auto* lobby = dynamic_cast<TransportNetworkManager*>(t);
        // The filter is sent when browsing and only after a change, not on each frame. The flag is
        // dropped even if the session has no game list to filter.
        if (!m_hostMode && m_criteriaChanged) {
            if (lobby) lobby->SetListFilter(m_criteria.gameMode);
            m_criteriaChanged = 0;
        }
        t->Service();
        // t is touched again only if it is still the session after Service, since a replaced
        // transport must not be pumped.
        if (Session() == t) t->PumpLobby();
    }
    // Cancel is tested before the poll, so a key pressed in the frame in which the operation ends
    // still cancels it.
    if (IsWaiting() && m_cancelKey && *m_cancelKey) CancelWait();
    if (IsWaiting()) PollWait();
    // Tested again because the cancel or poll above can have closed the session or begun the next
    // wait.
    if (Session() && !IsWaiting()) {
        QuickMatchStep();
        // Zero means periodic refresh is off. AfterConnect starts it when a listed session opens
        // for browsing; a quick match does not need it, as QuickMatchStep reads the list on its
        // own.
        if (m_lastListRefresh != 0 && Since(m_lastListRefresh) >= kListRefreshMs) {
            m_lastListRefresh = Now();
            PopulateGameList(nullptr);
            MarkChanged();
        }
    }
    KeepOptionsConsistent();
}

// Sends the screen's own messages to their handlers and leaves the rest to the base container.
// True means the message was taken, not that the action worked: failures are shown through pop-ups
// or layout events.
bool MultiplayerConnectionDisplay::HandleEvent(UIEvent* event) {
    if (!event) return false;
    const ConnectionIds& ids = Ids();
    const MessageId type = event->GetType();
    LLOG(EventLog(), LOG_LOG, "%s\n", type.GetName() ? type.GetName() : "");
    if (type == ids.setPlayerName) return SetPlayerName(event);
    if (type == ids.setLoopContext) return Navigate(event);
    if (type == ids.populateGameList) return PopulateGameList(event);
    if (type == ids.joinGame) {
        JoinGame(event);
        return true;
    }
    if (type == ids.setCreateGameData) return SetCreateGameData(event);
    if (type == ids.createGame) return CreateGame(event);
    if (type == ids.quickLaunch) return StartQuickLaunch(event);
    if (type == ids.hostGame) return ShowHost(event);
    if (type == ids.showGames) return ShowGames(event);
    if (type == ids.cleanupTransport) return CleanupTransport(event);
    if (type == ids.cancelWait) {
        CancelWait();
        return true;
    }
    // These types must match the tests inside OnOption. A new option needs adding in both places:
    // missing here it goes to the base class, missing there it is swallowed by the final return.
    if (type == ids.gameType || type == ids.gameMode || type == ids.map || type == ids.players ||
        type == ids.era || type == ids.teams || type == ids.fleetSize || type == ids.timeLimit ||
        type == ids.commandPoints || type == ids.respawning || type == ids.respawnDelay ||
        type == ids.privateSlots || type == ids.popNumPlayers)
        return OnOption(event);
    if (type == ids.controllerButton) {
        OnControllerButton(event);
        return true;
    }
    return StandardContainer::HandleEvent(event);
}

// Records the text key in m_lastPopup before it is localised and fires "PopupError" before filling
// in the texts. A layout without "SinglePopup" still gets the event and the log line.
void MultiplayerConnectionDisplay::ShowErrorPopup(const char* textKey, const char* titleKey) {
    m_lastPopup.Set(textKey ? textKey : "");
    LLOG(LOG_SYSTEM, LOG_LOG, "Connection screen: pop-up %s\n", m_lastPopup.c_str());
    FireEvent("PopupError", nullptr);
    auto* popup = AsContainer(FindChild("SinglePopup", nullptr));
    if (!popup) return;
    SetText(popup->FindChild("Title", nullptr), LocalizedText(titleKey ? titleKey : ""));
    SetText(popup->FindChild("Text", nullptr), LocalizedText(textKey ? textKey : ""));
}

// The name comes from the event's "val" or, without one, from the input field given as the event's
// context. An empty name is ignored, so the saved one stays.
bool MultiplayerConnectionDisplay::SetPlayerName(UIEvent* event) {
    LStr name;
    auto* field = dynamic_cast<StandardInputText*>(
        const_cast<StandardComponent*>(static_cast<const StandardComponent*>(event->GetContext())));
    if (!event->GetString(name, "val") && field) name.Set(field->GetText());
    if (name.IsEmpty()) return true;
    if (FrontEndGameManager* manager = GetFrontEndGameManager()) {
        manager->SetPlayerName(name.c_str());
        manager->SaveSettings();
    }
    return true;
}

// Going to the main menu closes the session first. The game list is opened only with a session and
// leaves it running, and the other two targets do not touch it. If a loop cannot be created this
// screen stays, and an unknown "val" does nothing.
bool MultiplayerConnectionDisplay::Navigate(UIEvent* event) {
    LStr val;
    event->GetString(val, "val");
    if (Is(val, "MainMenu")) {
        CloseTransport();
        if (LoopMode* menu = NewMainMenuLoop()) LoopModeSwitchTo(menu, 0);
    } else if (Is(val, "InternetGame")) {
        if (Session())
            if (LoopMode* list = NewInternetGameLoop()) LoopModeSwitchTo(list, 0);
    } else if (Is(val, "PreMenu")) {
        if (LoopMode* title = NewPreMenuLoop()) LoopModeSwitchTo(title, 0);
    } else if (Is(val, "PatchGamespy")) {
        if (LoopMode* patch = NewPatchUpdateLoop()) LoopModeSwitchTo(patch, 0);
    }
    return true;
}

void MultiplayerConnectionDisplay::CloseTransport() {
    Transport* t = Session();
    if (!t) return;
    t->EndSession();
    // Asked again because EndSession may already have dropped the session, and destroying it twice
    // must be avoided. Pointers to the old transport are dead after this method.
    if (Session()) DestroyTransport(TRANSPORT_SESSION);
}

// Quits and ends the session but, unlike CloseTransport, has no DestroyTransport step of its own.
bool MultiplayerConnectionDisplay::CleanupTransport(UIEvent*) {
    if (Transport* t = Session()) {
        t->Quit();
        t->EndSession();
    }
    return true;
}

// ---------------------------------------------------------------------------
// Connecting

bool MultiplayerConnectionDisplay::Connect(After after) {
    // A second request during a wait would overwrite m_after and so lose the follow-up of the
    // first one.
    if (IsWaiting()) return false;
    // Stored before any route starts, because ConnectFinished can run before this call returns: in
    // a skirmish, when the local network is unusable, or when a lobby operation ends at once.
    m_after = after;
    // The skirmish route finishes here and returns its real result. For the two network routes the
    // true below says only that the attempt was made; success reaches AfterConnect through
    // ConnectFinished.
    if (m_isLocalSkirmish) {
        const bool ok = ConnectSkirmish();
        ConnectFinished(ok);
        return ok;
    }
    if (m_criteria.networkKind == GameSearchCriteria::kLocalNetwork)
        ConnectLan();
    else
        ConnectMatchmaking();
    return true;
}

// Replaces the session with a local one and creates its set-up record at once, with no wait. The
// result is read from the transport's outcome.
bool MultiplayerConnectionDisplay::ConnectSkirmish() {
    CloseTransport();
    auto* transport = new (std::nothrow) TransportLocalInstantAction();
    if (!transport) return false;
    // Must precede the Status() test below, which reads the session transport and not this local
    // pointer.
    Transport::SetSessionTransport(transport);
    transport->SetPlayer(PlayerName(), "", "", 0, 0);
    // The skirmish's set-up record is this machine's alone: the host's.
    transport->CreateGameSetup(true, 0, 0);
    if (!IsLobbyFailure(Status())) {
        m_gameName = MakeDefaultGameName(transport->GetLocalPlayerName().c_str());
        SetText(FindChild("CreateGameName", nullptr), m_gameName.c_str());
        return true;
    }
    // Cancel before closing: the transport pointer cannot be used once CloseTransport has run.
    transport->CancelLobbyOperation();
    CloseTransport();
    ShowErrorPopup("Error creating instant action", "GUI_MAIN_TITLE");
    return false;
}

void MultiplayerConnectionDisplay::ConnectLan() {
    extern LGlobalStr cfg_lanBroadcastAddress;
    // Checked before CloseTransport, so a machine without a usable network keeps the session it
    // had.
    if (!CanUseLocalNetwork(GetLocalAddresses(), cfg_lanBroadcastAddress.c_str())) {
        ShowErrorPopup("GUI_MC_TCP_ERROR", "GUI_MAIN_TITLE");
        ConnectFinished(false);
        return;
    }
    CloseTransport();
    auto* transport = new (std::nothrow) TransportNetworkLan(false);
    if (!transport) return;
    Transport::SetSessionTransport(transport);
    // The log-on is the second step. WaitFinished sets the player and begins kWaitLanLoggedOn when
    // this wait ends well.
    BeginWait(kWaitLanCreated);
}

void MultiplayerConnectionDisplay::ConnectMatchmaking() {
    CloseTransport();
    auto* transport = new (std::nothrow) TransportNetworkGameSpy();
    if (!transport) return;
    Transport::SetSessionTransport(transport);
    transport->SetPlayer(PlayerName(), "", "", 0, 0);
    // The log-on's own wait: the old-style screen over the game window.
    WaitFinished(kWaitLanLoggedOn, RunLogOnWait());
}

// Polls at once, so an operation that is already over runs WaitFinished inside this call, and for
// a local network can go on into the second wait. Set the state the next step needs before
// calling, and do not count on the session afterwards.
void MultiplayerConnectionDisplay::BeginWait(Wait wait) {
    m_wait = wait;
    m_waitStart = plat::ClockMilliseconds();
    FireEvent("WaitBegin", nullptr);
    PollWait();
}

// Ends the wait as a failure, so the step's usual failure path runs: cancelling a create shows the
// connection error and goes to the main menu, while cancelling the first local-network step just
// drops the follow-up.
void MultiplayerConnectionDisplay::CancelWait() {
    if (!IsWaiting()) return;
    if (Transport* t = Session()) t->CancelLobbyOperation();
    const Wait wait = m_wait;
    // Cleared before WaitFinished, which may begin another wait; clearing it afterwards would wipe
    // that new one out.
    m_wait = kWaitNone;
    FireEvent("WaitEnd", nullptr);
    WaitFinished(wait, false);
}

// Services the transport and then sorts the wait into still busy, timed out or over. In the last
// two cases, and when the session is gone, m_wait is cleared and "WaitEnd" fired before
// WaitFinished chooses what comes next.
void MultiplayerConnectionDisplay::PollWait() {
    Transport* t = Session();
    const Wait wait = m_wait;
    if (!t) {
        m_wait = kWaitNone;
        FireEvent("WaitEnd", nullptr);
        WaitFinished(wait, false);
        return;
    }
    t->Service();
    const int32_t status = Status();
    if (IsLobbyBusy(status)) {
        // A wait that has lasted exactly the configured time already counts as timed out. The
        // unsigned difference survives a wrap of the clock.
        if (plat::ClockMilliseconds() - m_waitStart < uint32_t(cfg_lobbyWaitTimeoutMs)) return;
        LLOG(LOG_NET_WARN, LOG_WARN, "Lobby wait timed out after %d ms (status %d)\n", cfg_lobbyWaitTimeoutMs,
             int(status));
        t->CancelLobbyOperation();
        m_wait = kWaitNone;
        FireEvent("WaitEnd", nullptr);
        WaitFinished(wait, false);
        return;
    }
    m_wait = kWaitNone;
    FireEvent("WaitEnd", nullptr);
    // A true result says only that the operation ended with some outcome. That outcome may still
    // be a failure code, which WaitFinished and ConnectionReached sort out.
    WaitFinished(wait, status != 0);
}

// The step that follows each kind of wait. It may begin a new wait, replace the session or leave
// the screen, so callers do nothing more with the transport after it.
void MultiplayerConnectionDisplay::WaitFinished(Wait wait, bool ok) {
    Transport* t = Session();
    switch (wait) {
        case kWaitLanCreated:
            if (ok && t) {
                t->SetPlayer(PlayerName(), "", "", 0, 0);
                // A local network logs the player on only after the transport has been created,
                // hence two waits in a row. m_after is still held for the end of the second.
                BeginWait(kWaitLanLoggedOn);
                return;
            }
            ConnectFinished(false);
            return;
        case kWaitLanLoggedOn: {
            // Read before the session is cancelled and closed, since the message below is chosen
            // from it and Status() gives 0 once the session is gone.
            const int32_t status = Status();
            // A matchmaking log-on that ends in 38 has logged on.
            const bool loggedOn =
                status == kOutcomeLoggedOn && m_criteria.networkKind == GameSearchCriteria::kInternet;
            if (ok && t && (!IsLobbyFailure(status) || loggedOn)) {
                m_gameName = MakeDefaultGameName(t->GetLocalPlayerName().c_str());
                SetText(FindChild("CreateGameName", nullptr), m_gameName.c_str());
                ConnectFinished(true);
                return;
            }
            if (t) t->CancelLobbyOperation();
            const bool matchmaking = m_criteria.networkKind == GameSearchCriteria::kInternet;
            // Has to run before CloseTransport, after which t is no longer valid.
            if (matchmaking && status == kOutcomeServerBusy && t) t->ClearPlayer();
            CloseTransport();
            if (matchmaking) {
                // Builds the text key from a prefix and the outcome: 33 gives the prefix followed
                // by "bad_password". Other codes, among them the 0 of a lost session, end as
                // "generic_failure".
                const char* key = status == 24   ? "server_busy"
                                  : status == 32 ? "unknown_user"
                                  : status == 33 ? "bad_password"
                                                 : "generic_failure";
                const std::string text = std::string(kLogOnTextPrefix) + key;
                const std::string title = std::string(kLogOnTextPrefix) + "error";
                ShowErrorPopup(text.c_str(), title.c_str());
                // Clicks the layout's own "Previous" control, so a failed log-on runs the same
                // events as a player's click on it.
                if (StandardComponent* previous = FindChild("Previous", nullptr))
                    previous->FireEvent("Click", nullptr);
            } else {
                ShowErrorPopup("GUI_MC_TCP_ERROR", "GUI_MAIN_TITLE");
            }
            ConnectFinished(false);
            return;
        }
        case kWaitCreated: {
            // Opens the set-up screen or reports the failure. Only after a success are the chosen
            // options written to the record, which is looked up afresh because the session may
            // have changed during the call.
            const bool reached = ConnectionReached(ok);
            Transport* now = Session();
            GameSetup* setup = now ? now->GetGameSetup() : nullptr;
            if (reached && setup) {
                ApplyHostSettings(*setup);
            } else if (!reached) {
                CloseTransport();
                if (LoopMode* menu = NewMainMenuLoop()) LoopModeSwitchTo(menu, 0);
            }
            return;
        }
        case kWaitJoined:
            if (!ConnectionReached(ok) && m_criteria.quickMatch) QuickMatchFailed();
            return;
        case kWaitNone:
            return;
    }
}

// The follow-up is taken out and cleared before it runs, so it happens once; after a failure it is
// forgotten. kAfterQuick has no branch in AfterConnect, because the quick match continues from
// Update.
void MultiplayerConnectionDisplay::ConnectFinished(bool ok) {
    const After after = m_after;
    m_after = kAfterNothing;
    if (ok) AfterConnect(after);
}

void MultiplayerConnectionDisplay::AfterConnect(After after) {
    Transport* t = Session();
    if (!t) return;
    if (after == kAfterHost) {
        t->m_frontEndContext = kStageHost;
        // Set before the defaults are selected, as they look for their lists on the panel this
        // flag names.
        m_hostMode = 1;
        m_criteriaChanged = 0;
        SelectHostDefaults();
        FireEvent("ShowHost", nullptr);
    } else if (after == kAfterGames) {
        t->m_frontEndContext = m_isLocalSkirmish ? kStageSkirmish : kStageJoin;
        m_hostMode = 0;
        SelectJoinDefaults();
        // Only a session with a game list gets the periodic refresh. Raising the changed flag
        // makes the next Update send the list filter, which needs the host mode cleared above.
        if (t->IsListedSession()) {
            m_lastListRefresh = Now();
            m_criteriaChanged = 1;
        }
        FireEvent("ShowGames", nullptr);
    }
}

// Returns true even when Connect refuses because a wait is running; the panel itself is shown
// later by AfterConnect.
bool MultiplayerConnectionDisplay::ShowHost(UIEvent*) {
    Connect(kAfterHost);
    return true;
}

bool MultiplayerConnectionDisplay::ShowGames(UIEvent*) {
    Connect(kAfterGames);
    return true;
}

// A field missing from the event keeps its earlier value, so name and password can arrive in
// separate events.
bool MultiplayerConnectionDisplay::SetCreateGameData(UIEvent* event) {
    LStr name, password;
    if (event->GetString(name, "name")) m_gameName = name;
    if (event->GetString(password, "password")) m_password = password;
    return true;
}

bool MultiplayerConnectionDisplay::CreateGame(UIEvent*) {
    Transport* t = Session();
    if (!t || IsWaiting()) return true;
    // Outcome 8 stops another create on a network session, while a single-player mission or
    // instant action goes on to StartLocal.
    if (Status() == kOutcomeLocalSetup && !t->IsSinglePlayerMission() && !t->IsInstantAction()) return true;
    if (m_gameName.IsEmpty()) {
        FireEvent("ErrorInvalidGameName", nullptr);
        return true;
    }
    t->StartLocal(m_gameName.c_str(), m_password.IsEmpty() ? "" : m_password.c_str(), m_criteria.players);
    // The options are not applied here: the set-up record is filled by WaitFinished when this wait
    // ends well.
    BeginWait(kWaitCreated);
    return true;
}

// Turns a finished create or join into a screen change or a message, and returns true only for
// outcomes 2 to 8. Codes 24 and 50 have layout events of their own, other known codes use the
// shared pop-up, and a code without a text fails with no message.
bool MultiplayerConnectionDisplay::ConnectionReached(bool ok) {
    Transport* t = Session();
    if (!ok) {
        if (t) t->CancelLobbyOperation();
        ShowErrorPopup("GUI_MC_TCP_ERROR", "GUI_MAIN_TITLE");
        return false;
    }
    const int32_t status = Status();
    if (status >= 2 && status <= 8) {
        if (LoopMode* setup = NewMultiplayerSetupLoop()) {
            // A skirmish switches away from this screen, while a network game pushes the set-up
            // loop on top of it.
            if (m_isLocalSkirmish)
                LoopModeSwitchTo(setup, 0);
            else
                LoopModePush(setup, 0);
        }
        return true;
    }
    if (status == 24) {
        FireEvent("ConnectionFailedPopup", nullptr);
    } else if (status == kOutcomeMatchClosed) {
        // The event name depends on how the join began: a quick match reports "QuickLaunchError",
        // a normal join "QuickLaunchMatchClosed", both followed by the network's suffix.
        const std::string name =
            std::string(m_criteria.quickMatch ? "QuickLaunchError" : "QuickLaunchMatchClosed") +
            NetworkSuffix();
        FireEvent(name.c_str(), nullptr);
    } else if (const char* key = JoinOutcomeKey(status); *key) {
        ShowErrorPopup(key, "GUI_MAIN_TITLE");
    }
    return false;
}

// ---------------------------------------------------------------------------
// The game list and the quick match

bool MultiplayerConnectionDisplay::PopulateGameList(UIEvent*) {
    auto* region = dynamic_cast<StandardScrollRegion*>(FindChild("GamesList", nullptr));
    StandardContainer* rows = region ? region->GetContent() : nullptr;
    // Without a content container the rows go directly into the region.
    if (!rows && region) rows = region;
    Transport* t = Session();
    auto* lobby = dynamic_cast<TransportNetworkManager*>(t);
    // A session that keeps no game list, or no session at all, empties the rows instead of leaving
    // old games to click.
    if (!lobby) {
        while (rows && rows->GetChildCount() > 0) {
            StandardComponent* row = rows->GetChild(0);
            rows->RemoveChild(row);
            delete row;
        }
        return true;
    }
    // A copy, so the indices used below stay valid while PumpLobby runs.
    const std::vector<GameListEntry> entries = lobby->GetGameList();
    if (StandardComponent* panel = FindChild("GamesPanel", nullptr)) panel->SetHidden(false);
    t->PumpLobby();
    // A quick match builds no rows. When the list is still empty the flag stays set, and the next
    // frame tries again until QuickMatchStep runs out of time.
    if (m_criteria.quickMatch) {
        const int i = ChooseQuickLaunchGame(entries);
        if (i != -1) {
            UIEvent join(Ids().joinGame);
            join.SetInt(i, "val");
            if (!JoinGame(&join)) QuickMatchFailed();
            m_criteria.quickMatch = false;
        }
        return true;
    }
    // Rows are keyed by the game's id: two games of one name keep two rows.
    std::vector<std::string> names;
    const LXMLElement* templ = region ? region->FindTemplate("MultiplayerGame") : nullptr;
    if (!templ) templ = FindTemplate("MultiplayerGame");
    for (size_t i = 0; rows && i < entries.size(); ++i) {
        const GameListEntry& e = entries[i];
        char name[32];
        // Id 17 gives "game_17". The longest 32-bit value needs 17 bytes with its terminator, so
        // the buffer cannot cut a name short and make two ids look the same.
        std::snprintf(name, sizeof name, "game_%d", int(e.gameId));
        names.push_back(name);
        StandardComponent* row = rows->FindChild(name, nullptr);
        // A row already there for this id is reused and just refreshed; a new one is made from the
        // template. With neither, the game is skipped.
        if (!row && templ) {
            row = region->CreateChildFromXml(templ, -1);
            if (row) row->SetName(name);
        }
        if (!row) continue;
        char caption[128];
        std::snprintf(caption, sizeof caption, "   %s (%d/%d)", e.name.c_str(), int(e.players),
                      int(e.maxPlayers));
        SetText(row, caption);
        // The event from the previous pass carries an index into an older list. Without clearing
        // it, one click would post both the old join and the new.
        row->ClearTrigger("Click");
        UIEvent* join = new UIEvent(Ids().joinGame);
        join->SetInt(int(i), "val");
        row->AddEvent("Click", join);
        row->SetHidden(false);
    }
    // Runs backwards because removing a child shifts those after it. A child whose name matches no
    // listed game is deleted, so other components must not be placed in this container.
    for (int i = rows ? rows->GetChildCount() - 1 : -1; i >= 0; --i) {
        StandardComponent* row = rows->GetChild(i);
        bool listed = false;
        for (const std::string& n : names) listed = listed || n == row->GetName();
        if (!listed) {
            rows->RemoveChild(row);
            delete row;
        }
    }
    if (region) region->LayoutChildrenVertical(0.0f);
    t->PumpLobby();
    if (auto* join = AsContainer(FindChild("JoinGame", nullptr)))
        if (StandardComponent* none = join->FindChild("NoMatchesFoundLabel", nullptr))
            none->SetHidden(!entries.empty());
    return true;
}

// "val" is an index into the lobby's list. For -1 or an index outside the list the entry stays as
// constructed, and JoinGameEntry answers a game id of 0 with the lost-host message. An event
// without "val" is ignored.
bool MultiplayerConnectionDisplay::JoinGame(UIEvent* event) {
    int index = 0;
    if (!event || !event->GetInt(index, "val")) return true;
    auto* lobby = dynamic_cast<TransportNetworkManager*>(Session());
    if (!Session()) {
        ShowErrorPopup("GUI_MC_TCP_ERROR", "GUI_MAIN_TITLE");
        return true;
    }
    // A session that is not a lobby gives an empty list, so the range test below rejects any
    // index.
    const std::vector<GameListEntry> entries = lobby ? lobby->GetGameList() : std::vector<GameListEntry>();
    GameListEntry entry;
    if (index == -1) {
        // There are no invitations: no game has the invited id.
    } else if (index >= 0 && index < int(entries.size())) {
        entry.CopyFrom(entries[size_t(index)]);
    }
    return JoinGameEntry(entry);
}

bool MultiplayerConnectionDisplay::JoinGameEntry(const GameListEntry& entry) {
    Transport* t = Session();
    // The lobby's first flag is the host's lock (GameListEntry::password).
    const bool locked = entry.password;
    // The first matching reason wins, so a game both launched and locked is reported as launched.
    // The checksum comes before those two because games with different settings cannot be joined
    // whatever their state.
    const char* key = entry.gameId == 0                                         ? "GUI_IG_HOST_LOST"
                      : t && entry.settingsChecksum != t->GetSettingsChecksum() ? "GUI_IG_BAD_CRC"
                      : entry.launched                                          ? "GUI_IG_LAUNCHED"
                      : locked                                                  ? "GUI_IG_LOCKED"
                                                                                : nullptr;
    if (key) {
        ShowErrorPopup(key, "GUI_MAIN_TITLE");
        return true;
    }
    if (!t) return true;
    t->JoinGame(uint32_t(entry.gameId), "GAMENAME_PLEASE", "", 0, 0);
    BeginWait(kWaitJoined);
    return true;
}

// The flag and start time are set before Connect, which can finish inside the call. The clock
// therefore runs during the log-on as well as the search.
bool MultiplayerConnectionDisplay::StartQuickLaunch(UIEvent*) {
    m_criteria.quickMatchValues[0] = 0;
    m_criteria.quickMatchValues[1] = 2;
    m_criteria.quickMatch = true;
    m_quickLaunchStart = Now();
    Connect(kAfterQuick);
    return true;
}

void MultiplayerConnectionDisplay::QuickMatchStep() {
    if (!m_criteria.quickMatch) return;
    PopulateGameList(nullptr);
    // The flag is tested again because PopulateGameList clears it when it has found a game to
    // join. The list is read before the time is checked, so even a time-out of 0 gets one attempt.
    if (m_criteria.quickMatch && Since(m_quickLaunchStart) >= uint32_t(cfg_MP_QuickLaunchTimeOut)) {
        m_criteria.quickMatch = false;
        QuickMatchFailed();
    }
}

void MultiplayerConnectionDisplay::QuickMatchFailed() {
    const std::string name = std::string("QuickLaunchError") + NetworkSuffix();
    LLOG(LOG_SYSTEM, LOG_LOG, "Connection screen: %s\n", name.c_str());
    // Holds the name of the layout event here, where ShowErrorPopup stores a text key.
    m_lastPopup.Set(name.c_str());
    FireEvent(name.c_str(), nullptr);
}

// ---------------------------------------------------------------------------
// The option lists

StandardContainer* MultiplayerConnectionDisplay::Panel() const {
    // The two panels contain lists with the same names, such as "GameTypeSelection", so searches
    // start from the current mode's panel. The const_cast is needed because FindChild is not
    // const.
    return AsContainer(const_cast<MultiplayerConnectionDisplay*>(this)->FindChild(
        m_hostMode ? "HostGame" : "JoinGame", nullptr));
}

// Returns null when the panel or list is missing or the component is of another type; callers must
// test it.
StandardScrollList* MultiplayerConnectionDisplay::FindList(const char* name) const {
    StandardContainer* panel = Panel();
    StandardComponent* c = panel ? panel->FindChild(name, nullptr) : nullptr;
    return dynamic_cast<StandardScrollList*>(c);
}

// For lists whose names differ between the two panels, such as the map and player-count lists.
StandardScrollList* MultiplayerConnectionDisplay::FindListIn(const char* host, const char* join) const {
    return FindList(m_hostMode ? host : join);
}

// Shows the current mode's panel, selects an item and fires its "DoAction". The event goes out
// even when the selection did not change, which is how a default gets from the list into the
// stored options.
void MultiplayerConnectionDisplay::SelectOption(const char* listName, const char* item) {
    if (StandardContainer* other = AsContainer(const_cast<MultiplayerConnectionDisplay*>(this)->FindChild(
            m_hostMode ? "JoinGame" : "HostGame", nullptr)))
        other->SetHiddenSilently(true);
    if (StandardContainer* panel = Panel()) panel->SetHiddenSilently(false);
    StandardScrollList* list = FindList(listName);
    if (!list) {
        LogDebugString("Can't find %s \n", listName);
        return;
    }
    if (list->GetItemCount() == 0) {
        LogDebugString("Not Visible %s \n", listName);
        return;
    }
    // Only a list without a selection falls back to its first item, so passing a null item keeps
    // what the player had picked.
    if (list->GetSelectedIndex() < 0) list->SelectIndex(0);
    // Names of one character or none are treated as no choice.
    if (item && std::strlen(item) > 1) list->SelectByName(item);
    if (StandardComponent* selected = list->GetSelectedItem()) selected->FireEvent("DoAction", nullptr);
}

// Null asks for the item already selected or, failing that, the first one. Deathmatch is the
// exception and is named outright.
void MultiplayerConnectionDisplay::SelectHostDefaults() {
    SelectOption("GameTypeSelection", "DeathMatch");
    for (const char* list : {"EraSelection", "FleetSelection", "TimeLimitSelection", "CommandPointSelection",
                             "RespawnSelection", "RespawnDelay"})
        SelectOption(list, nullptr);
}

void MultiplayerConnectionDisplay::SelectJoinDefaults() {
    SelectOption("GameTypeSelection", nullptr);
    SelectOption("JoinMapSelection", nullptr);
    for (const char* list : {"EraSelection", "RespawnDelay", "TimeLimitSelection"}) SelectOption(list, "Any");
}

namespace {

// An item of a number or map list, made from the list's template.
StandardComponent* AddItem(StandardScrollList& list, const char* templateName, const char* name,
                           const char* label, const char* trigger, UIEvent* action,
                           UIEvent* second = nullptr) {
    // The item takes over both events once they are added, so they are deleted here when no item
    // can be made. Callers must not delete or reuse them after the call in either case.
    const LXMLElement* templ = list.FindTemplate(templateName);
    StandardComponent* item = templ ? list.CreateChildFromXml(templ, -1) : nullptr;
    if (!item) {
        delete action;
        delete second;
        return nullptr;
    }
    item->SetName(name);
    SetText(item, label);
    item->AddEvent(trigger, action);
    if (second) item->AddEvent(trigger, second);
    return item;
}

// Deletes the items and then clears the selected index, which would otherwise refer to an item
// that is gone. Callers wanting the old choice must read it beforehand.
void EmptyList(StandardScrollList& list) {
    StandardContainer* items = list.GetItemContainer();
    while (items && items->GetChildCount() > 0) {
        StandardComponent* child = items->GetChild(0);
        items->RemoveChild(child);
        delete child;
    }
    list.SelectIndex(-1);
}

// Returns a copy of the name, which outlives the item when EmptyList deletes it.
std::string SelectedName(const StandardScrollList& list) {
    const StandardComponent* selected = list.GetSelectedItem();
    return selected ? selected->GetName() : "";
}

}  // namespace

namespace {

// Items prefix_from .. prefix_to labelled with their number, each posting
// type with it; an "any" item first when asked (it posts type without one).
void AddNumberItems(StandardScrollList& list, const char* prefix, int32_t from, int32_t to, MessageId type,
                    bool any) {
    // This event has no "val", and OnOption stores the field's none value for a number option that
    // arrives without one.
    if (any) {
        const std::string name = std::string(prefix) + "Any";
        AddItem(list, "ListItem", name.c_str(), LocalizedText("GUI_ANY_LABEL"), "DoAction",
                new UIEvent(type));
    }
    // Both ends are included: 2 to 8 gives seven items. An upper end below the lower one gives
    // none.
    for (int32_t i = from; i <= to; ++i) {
        const std::string name = prefix + std::to_string(i);
        auto* e = new UIEvent(type);
        e->SetInt(i, "val");
        AddItem(list, "ListItem", name.c_str(), std::to_string(i).c_str(), "DoAction", e);
    }
}

// The remembered item again, else prefix_fallback.
void SelectNumber(StandardScrollList& list, const std::string& remembered, const char* prefix,
                  int32_t fallback) {
    // A remembered item can be missing from the new range: "NumPlayers_8" is not found after the
    // list shrinks to 2 to 4, and the fallback is used.
    if (!remembered.empty() && list.SelectByName(remembered.c_str())) return;
    list.SelectByName((prefix + std::to_string(fallback)).c_str());
}

}  // namespace

void MultiplayerConnectionDisplay::RebuildPlayers(int32_t n) {
    StandardScrollList* list = FindListIn("HostNumberOfPlayersSelection", "JoinNumberOfPlayersSelection");
    if (!list) return;
    // Read before EmptyList, which deletes the item holding the name. RebuildTeams follows the
    // same order.
    const std::string remembered = SelectedName(*list);
    EmptyList(*list);
    AddNumberItems(*list, "NumPlayers_", 2, n, Ids().players, !m_hostMode);
    // The wanted count is capped by the map: 8 players on a map for 4 selects "NumPlayers_4".
    SelectNumber(*list, remembered, "NumPlayers_", std::min(m_criteria.players, n));
}

void MultiplayerConnectionDisplay::RebuildTeams(int32_t e) {
    StandardScrollList* list = FindList("NumberOfTeamsSelection");
    if (!list) return;
    const std::string remembered = SelectedName(*list);
    EmptyList(*list);
    // Cooperative waves is one team against the waves.
    const bool coop = m_criteria.gameMode == kModeCoopWave;
    // Depends on m_criteria.gameMode, so the mode must be stored before this is called. Other
    // modes start at two teams and go up to e.
    AddNumberItems(*list, "NumTeams_", coop ? 1 : 2, coop ? 1 : e, Ids().teams, !m_hostMode);
    SelectNumber(*list, remembered, "NumTeams_", std::min(m_teamCount, e));
}

void MultiplayerConnectionDisplay::RebuildPrivatePlaces(int32_t value) {
    StandardScrollList* list = FindList("NumberOfPrivateSlotsSelection");
    if (!list) return;
    EmptyList(*list);
    // Stops one short of the player count, leaving at least one place that is not private: 4
    // players give 0 to 3.
    AddNumberItems(*list, "NumPrivateSlots_", 0, m_criteria.players - 1, Ids().privateSlots, false);
    // The empty name skips the remembered choice, so the selection comes from the numbers alone.
    SelectNumber(*list, "", "NumPrivateSlots_", std::min(value, m_criteria.privatePlaces));
}

void MultiplayerConnectionDisplay::RebuildMaps() {
    StandardScrollList* list = FindListIn("HostMapSelection", "JoinMapSelection");
    if (!list) return;
    EmptyList(*list);
    // Makes two events for one map, its file and its player count. AddItem takes both over, so the
    // pair is made anew for each item.
    const auto mapEvents = [](const char* file, int32_t players, UIEvent*& map, UIEvent*& count) {
        map = new UIEvent(Ids().map);
        map->SetString(file, "val");
        count = new UIEvent(Ids().popNumPlayers);
        count->SetInt(players, "val");
    };
    UIEvent *map = nullptr, *count = nullptr;
    if (!m_hostMode) {
        mapEvents("", 8, map, count);
        AddItem(*list, "MapListItem", "Map_Any", LocalizedText("GUI_ANY_LABEL"), "Click", map, count);
    }
    // A mode outside 0 to 4 is treated as 4, whose mask 30 is 2 + 4 + 8 + 16 and so accepts a map
    // made for any of the other four modes.
    const int32_t mode = m_criteria.gameMode >= 0 && m_criteria.gameMode <= 4 ? m_criteria.gameMode : 4;
    for (const MPMapDescriptor* d : GetMultiplayerMaps()) {
        // A map is listed when its mask shares a bit with the mode's: a map mask of 6 (2 + 4)
        // passes for modes 0 and 1 but not for 2, whose mask is 16.
        if (!d || (d->m_gameTypeMask & kModeMasks[mode]) == 0) continue;
        const char* shown = d->GetDisplayName();
        mapEvents(d->m_fileName.c_str(), d->m_numPlayers, map, count);
        AddItem(*list, "MapListItem", d->m_fileName.c_str(), shown && *shown ? shown : d->m_fileName.c_str(),
                "Click", map, count);
    }
    list->FireEvent("Click", nullptr);
}

bool MultiplayerConnectionDisplay::OnOption(UIEvent* event) {
    const ConnectionIds& ids = Ids();
    const MessageId type = event->GetType();
    LStr text;
    // "val" can be text or a number depending on the option, so both are tried up front. A missing
    // one stands for no particular choice.
    const bool hasText = event->GetString(text, "val");
    int value = 0;
    const bool hasInt = event->GetInt(value, "val");
    // Marks the criteria as changed only when the value differs, so choosing the same item again
    // does not ask for a new filter. The callers below discard the result and report the event as
    // handled.
    const auto store = [&](int32_t& field, int32_t none) {
        const int32_t v = hasInt ? value : none;
        if (v == field) return false;
        field = v;
        MarkChanged();
        return true;
    };
    if (type == ids.gameType) {
        if (hasText && Is(text, "gameType1")) {
            m_criteria.networkKind = GameSearchCriteria::kInternet;
            FireEvent("Gamespy", nullptr);
        } else if (hasText && Is(text, "gameType2")) {
            m_criteria.networkKind = GameSearchCriteria::kLocalNetwork;
            FireEvent("LAN", nullptr);
        }
        return true;
    }
    if (type == ids.gameMode) {
        const int32_t mode = !hasText                    ? 4
                             : Is(text, "DeathMatch")    ? 0
                             : Is(text, "PlanetConquer") ? 1
                             : Is(text, "CoopWave")      ? 2
                                                         : 4;
        const bool changed = mode != m_criteria.gameMode;
        // Stored before the lists are rebuilt, because RebuildTeams and RebuildMaps read it. The
        // comparison above has to come first for the same reason.
        m_criteria.gameMode = mode;
        if (changed) {
            if (m_hostMode && (mode == 0 || mode == 1)) RebuildTeams(m_criteria.players);
            if (m_hostMode && mode == kModeCoopWave) RebuildTeams(1);
            if (mode == 4) RebuildTeams(m_teamCount);
        }
        // Runs even when the mode is the same, so the map list is also filled by the first
        // selection of the default mode.
        RebuildMaps();
        if (changed) MarkChanged();
        return true;
    }
    if (type == ids.map) {
        const LStr file = hasText ? text : LStr("");
        // The same map again is no change and leaves the filter alone.
        if (Is(file, m_mapFile.c_str())) return true;
        m_mapFile = file;
        m_criteria.mapFile = m_mapFile.c_str();
        MarkChanged();
        return true;
    }
    if (type == ids.players) {
        store(m_criteria.players, GameSearchCriteria::kNone);
        // The private-place and team lists are bounded by the player count, so they are rebuilt
        // after it is stored. When browsing they are left as they are.
        if (m_hostMode) {
            RebuildPrivatePlaces(m_criteria.privatePlaces);
            RebuildTeams(m_criteria.players);
        }
        return true;
    }
    if (type == ids.era) {
        const int32_t era = !hasText          ? 5
                            : Is(text, "Qir") ? 0
                            : Is(text, "Vym") ? 1
                            : Is(text, "Zan") ? 2
                            : Is(text, "ALL") ? 3
                            : Is(text, "Any") ? 4
                                              : 5;
        if (era == m_era) return true;
        m_era = era;
        // Only 0 to 2 narrow the search. 3, 4 and 5 remove the filter entry, though 3 and 4 are
        // still passed to the set-up record when hosting.
        if (era <= 2)
            m_criteria.filters[GameSearchCriteria::kFilterEra] = era;
        else
            m_criteria.filters.erase(GameSearchCriteria::kFilterEra);
        MarkChanged();
        return true;
    }
    if (type == ids.teams) return store(m_teamCount, GameSearchCriteria::kNone), true;
    if (type == ids.fleetSize) return store(m_fleetSize, GameSearchCriteria::kNone), true;
    if (type == ids.timeLimit) return store(m_criteria.timeLimit, GameSearchCriteria::kAbsent), true;
    if (type == ids.commandPoints) return store(m_commandPoints, GameSearchCriteria::kNone), true;
    if (type == ids.respawning) return store(m_criteria.respawning, GameSearchCriteria::kAbsent), true;
    if (type == ids.respawnDelay) return store(m_respawnDelay, GameSearchCriteria::kNone), true;
    if (type == ids.privateSlots) return store(m_criteria.privatePlaces, GameSearchCriteria::kNone), true;
    if (type == ids.popNumPlayers) {
        // Map items send their own player count; without one 8 is used, the same as for the
        // "Map_Any" item.
        const int32_t n = hasInt ? value : 8;
        RebuildPlayers(n);
        if (m_hostMode) {
            RebuildTeams(n);
            RebuildPrivatePlaces(m_criteria.privatePlaces);
        }
        return true;
    }
    return true;
}

// Runs in each Update, since several separate events can break these rules.
void MultiplayerConnectionDisplay::KeepOptionsConsistent() {
    const int32_t mode = m_criteria.gameMode;
    if (StandardScrollList* teams = FindList("NumberOfTeamsSelection")) {
        // Cooperative waves fixes one team and escort two, whatever was chosen before. The index
        // is tested first so the list is not reselected on every frame.
        if (mode == kModeCoopWave || mode == kModeEscort) {
            m_teamCount = mode == kModeCoopWave ? 1 : 2;
            if (teams->GetItemCount() > 0 && teams->GetSelectedIndex() != 0) teams->SelectIndex(0);
        } else if (m_criteria.players >= 0 && m_criteria.players < m_teamCount && teams->GetItemCount() > 0) {
            teams->SelectIndex(0);
        }
    }
    if (mode != kModeCoopWave) return;
    StandardScrollList* fleet = FindList("FleetSelection");
    // Cooperative waves limits ships by player count: a fleet size of 5 drops to 3 with three
    // players and to 2 with four or more. One or two players have no limit here. The size is not
    // raised again if the player count falls.
    if (m_criteria.players >= 4 && m_fleetSize > 2) {
        m_fleetSize = 2;
        if (fleet) fleet->SelectByName("TwoShips");
    } else if (m_criteria.players == 3 && m_fleetSize > 3) {
        m_fleetSize = 3;
        if (fleet) fleet->SelectByName("ThreeShips");
    }
}

// Copies the options into the set-up record, and only on the host, whose record decides the game.
// Values still unset are skipped, so the record keeps its own for those.
void MultiplayerConnectionDisplay::ApplyHostSettings(GameSetup& setup) const {
    if (!setup.IsHost()) return;
    // The set-up record carries no ranked or lobby-launch flag: nothing to clear.
    static const int32_t kGameTypes[4] = {0, 8, 9, 10};
    // The table turns a mode into the record's game type, for example 2 into 9. Mode 4 has no
    // entry and leaves the type as it is.
    if (m_criteria.gameMode >= 0 && m_criteria.gameMode < 4)
        setup.SetGameType(kGameTypes[m_criteria.gameMode]);
    if (m_era >= 0 && m_era <= 4) setup.SetEra(m_era);
    if (!m_mapFile.IsEmpty()) {
        // The file has to be set first, because the next call reads the name back from the record.
        setup.SetMapFile(m_mapFile.c_str());
        setup.SetMap(setup.GetMapFileName());
    }
    if (m_criteria.players > 0) setup.SetPlayerLimit(m_criteria.players);
    // With a forced timer of 60, a chosen limit of 1200 becomes 60, while a limit of 0 or -1 stays
    // as chosen.
    const int32_t limit = cfg_forceGameOverTimer > 0 && m_criteria.timeLimit > 0 ? cfg_forceGameOverTimer
                                                                                 : m_criteria.timeLimit;
    // Unlike the fields below, -1 is passed on as a real value; only lower numbers are skipped.
    if (limit >= -1) setup.SetTimeLimit(limit);
    if (m_criteria.respawning >= 0) setup.SetRespawning(m_criteria.respawning);
    if (m_respawnDelay >= 0) setup.SetRespawnDelay(m_respawnDelay);
    if (m_commandPoints >= 0) setup.SetCommandPoints(m_commandPoints);
    if (m_teamCount > 0) setup.SetTeamCount(m_teamCount);
    if (m_fleetSize >= 0) setup.SetFleetSize(m_fleetSize);
}

// ---------------------------------------------------------------------------
// The loop

MultiplayerConnectionLoopImp::MultiplayerConnectionLoopImp(bool localSkirmish)
    : ShellLoopBase("MultiplayerConnection", kMultiplayerConnectionConfiguration),
      m_localSkirmish(localSkirmish) {}

MultiplayerConnectionLoopImp::~MultiplayerConnectionLoopImp() { delete m_display; }

// Creates the display before the base class enters and deletes one left from an earlier entry, so
// there is a single display at a time.
void MultiplayerConnectionLoopImp::Enter() {
    delete m_display;
    m_display = new MultiplayerConnectionDisplay(m_localSkirmish);
    ShellLoopBase::Enter();
}

void MultiplayerConnectionLoopImp::Leave() {
    // The display goes before the configuration is released and the base class leaves; its
    // destructor also takes it off the front-end layer. The null stops the loop's destructor from
    // deleting it again.
    delete m_display;
    m_display = nullptr;
    InterfaceConfiguration::Release(m_configuration);
    ShellLoopBase::Leave();
}

// A nonzero argument opens the local skirmish form of the screen. Returns null if the allocation
// fails, so the caller must test the result before switching to it.
LoopMode* NewMultiplayerConnectionLoop(int32_t localSkirmish) {
    return new (std::nothrow) MultiplayerConnectionLoopImp(localSkirmish != 0);
}
