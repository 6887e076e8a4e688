/*
 * Runs the screen that lists the session transport's games and lets the player filter, join or
 * create one. Clicks reach the display through plain callbacks, which mostly record a request in a
 * shared state object. PreUpdate acts on that request one state per frame: it starts the transport
 * call, waits for its outcome, then goes on to multiplayer setup or shows a failure. The list is
 * rebuilt at intervals from the lobby, so the selected game is remembered by its texts as well as
 * by its row. The loop class at the end creates and deletes the display as the mode is entered and
 * left.
 */
#include "shell/InternetGame.h"

#include <cstring>
#include <new>

#include "core/LLog.h"
#include "core/LXML.h"
#include "hud/PopupDisplays.h"
#include "net/Transport.h"
#include "net/TransportNetworkGameSpy.h"
#include "net/TransportNetworkManager.h"
#include "platform/PlatTime.h"
#include "services/Localized_Strings.h"
#include "shell/MainMenu.h"
#include "shell/MultiplayerConnection.h"
#include "shell/MultiplayerSetup.h"
#include "shell/ShellScreen.h"
#include "ui/CursorInterface.h"
#include "ui/InterfaceResources.h"
#include "ui/StandardButton.h"
#include "ui/StandardGameSelectionSlot.h"
#include "ui/StandardInputText.h"
#include "ui/StandardMenuButton.h"
#include "ui/StandardScrollRegion.h"
#include "ui/StandardText.h"

// The position here is the component's number everywhere else: it indexes kRegions, kButtonLabels,
// m_buttons and m_menus, and is the value OnButton switches on. JoinGame, for example, is entry 2,
// takes the label "GUI_IG_JOIN" and lands in case 2. Reordering one table means reordering them
// all.
const InternetGameDisplay::Component InternetGameDisplay::kComponents[kComponentCount] = {
    {"GameType", KIND_MENU_BUTTON}, {"CurrGames", KIND_LIST}, {"JoinGame", KIND_BUTTON},
    {"CreateGame", KIND_BUTTON},    {"Help", KIND_BUTTON},    {"MainMenu", KIND_BUTTON},
    {"PrevMenu", KIND_BUTTON},
};

namespace {

// The display that receives clicks. The callbacks are plain functions without an object, so they
// go through this pointer and do nothing while it is null, which matters because a closed pop-up
// can outlive the display until its next draw.
InternetGameDisplay* s_current = nullptr;

// A menu line: the text key to translate and the filter number PassesFilter switches on. The menu
// holds the number as a float, and RebuildList casts it back.
struct FilterItem {
    const char* key;
    int32_t value;
};
constexpr FilterItem kFilterItems[] = {
    {"GUI_IG_SHOW_ALL", 0},  {"GUI_IG_H2H", 1},    {"GUI_IG_TEAMS", 2},
    {"GUI_IG_ALLIANCES", 3}, {"GUI_IG_CTF", 4},    {"GUI_IG_AUREX", 5},
    {"GUI_IG_COLONIZE", 6},  {"GUI_IG_DEFEND", 7}, {"GUI_IG_ASSAULT", 8},
};

// Where the widgets stand in the interface's 1024 x 768 units.
const Rect2f kRegions[InternetGameDisplay::kComponentCount] = {
    Rect2f(40.0f, 96.0f, 280.0f, 32.0f),   Rect2f(40.0f, 140.0f, 944.0f, 480.0f),
    Rect2f(40.0f, 650.0f, 172.0f, 36.0f),  Rect2f(232.0f, 650.0f, 172.0f, 36.0f),
    Rect2f(424.0f, 650.0f, 172.0f, 36.0f), Rect2f(616.0f, 650.0f, 172.0f, 36.0f),
    Rect2f(808.0f, 650.0f, 172.0f, 36.0f),
};
constexpr const char* kButtonLabels[InternetGameDisplay::kComponentCount] = {
    "", "", "GUI_IG_JOIN", "GUI_IG_CREATE", "GUI_IG_HELP", "GUI_IG_MAIN_MENU", "GUI_IG_PREV_MENU",
};

Transport* Session() { return Transport::GetSessionTransport(); }
// Null when there is no session transport or when it is of another class, so callers must test it.
TransportNetworkManager* Lobby() { return dynamic_cast<TransportNetworkManager*>(Session()); }
// A missing transport reads as 0, which lies outside the 2 to 8 that PreUpdate accepts as success.
int32_t Status() {
    const Transport* t = Session();
    return t ? t->GetOutcome().kind : 0;
}

void OnButtonClicked(StandardButton*, int value) {
    if (s_current) s_current->OnButton(value);
}
void OnRowClicked(StandardButton* button, int) {
    if (s_current) s_current->OnRowClick(dynamic_cast<StandardGameSelectionSlot*>(button));
}
void OnPopupClosed(StandardButton*, int) {
    if (s_current) s_current->ClosePopup();
}
void OnGameNameButton(StandardButton*, int value) {
    if (s_current) s_current->OnGameNameClosed(value);
}
void OnPasswordButton(StandardButton*, int value) {
    if (s_current) s_current->OnPasswordClosed(value);
}

// A pop-up goes after its next draw; the pointer is forgotten now.
template <class T>
void Close(T*& popup) {
    // Deletion is deferred because Close can run inside a click callback of the pop-up itself,
    // whose button is still in use at that moment. The pointer comes in by reference, so the
    // shared state's own copy becomes null.
    if (popup) popup->SetDeleteAfterDraw(true);
    popup = nullptr;
}

}  // namespace

// One state for the program's life, made on the first call. It outlives the display, so the texts
// of the selected game are still there when the screen is opened again.
InternetGameState& GetInternetGameState() {
    static InternetGameState s_state;
    return s_state;
}

InternetGameDisplay* InternetGameDisplay::GetCurrent() { return s_current; }

InternetGameDisplay::InternetGameDisplay() {
    SetName("InternetGame");
    Register(UILAYER_FRONT_END, 1);
    s_current = this;
}

InternetGameDisplay::~InternetGameDisplay() {
    InternetGameState& s = GetInternetGameState();
    // The rows go with the list: the selection is found again by its texts.
    s.selected = nullptr;
    Close(s.message);
    Close(s.help);
    Close(s.gameNamePopup);
    Close(s.passwordPopup);
    // The list owns its rows.
    m_rows.clear();
    delete m_list;
    for (StandardButton* b : m_buttons) delete b;
    for (StandardMenuButton* m : m_menus) delete m;
    delete m_title;
    // Cleared only if it still points here, so that deleting an older display cannot cut off a
    // newer one.
    if (s_current == this) s_current = nullptr;
    Unregister(this, UILAYER_FRONT_END);
}

void InternetGameDisplay::LoadContents() {
    const Transport* t = Session();
    m_title = new StandardPureTextCodeLabel(this);
    m_title->SetName("TitleText");
    // A cast of a null transport gives null, so without a session the title falls through to the
    // internet one.
    m_title->SetLabelKey(t && t->IsLanSession()                                       ? "GUI_IG_LAN_TITLE"
                         : dynamic_cast<const TransportNetworkGameSpy*>(t) != nullptr ? "GUI_IG_GS_TITLE"
                                                                                      : "GUI_IG_INET_TITLE");
    m_title->SetRegion(Rect2f(40.0f, 40.0f, 944.0f, 40.0f));
    m_title->SetColor(Quarn3D_Color(1.0f, 1.0f, 1.0f));
    for (int32_t i = 0; i < kComponentCount; ++i) {
        const Component& c = kComponents[i];
        if (c.kind == KIND_BUTTON) {
            auto* button = new StandardButton(this, &OnButtonClicked, i);
            LXMLDocument layout;
            layout.Parse(PopupButtonXml(kButtonLabels[i], kRegions[i]).c_str());
            button->ReadProperties(layout.FirstChildElement());
            button->SetClickCallback(&OnButtonClicked, i);
            button->SetName(c.name);
            m_buttons[i] = button;
        } else if (c.kind == KIND_MENU_BUTTON) {
            auto* menu = new StandardMenuButton(this, nullptr, i, 12);
            menu->SetName(c.name);
            menu->SetRegion(kRegions[i]);
            if (i == 0) {
                for (const FilterItem& item : kFilterItems)
                    menu->AddItem(LocalizedText(item.key), float(item.value));
                menu->SetSelection(LocalizedText(kFilterItems[0].key), 0.0f);
            }
            m_menus[i] = menu;
        } else {
            m_list = new StandardScrollRegion(this);
            m_list->SetName(c.name);
            m_list->SetRegion(kRegions[i]);
            const Rect2f r = kRegions[i];
            // The rows are inset by a twentieth of the list's size, cut to whole units. For the
            // 944 x 480 list this gives a left inset of 47 (from 47.2), a top inset of 24 and a
            // row width of 944 - 94 = 850.
            m_rowLeft = float(int(r.width * 0.05f));
            m_rowTop = float(int(r.height * 0.05f));
            m_rowWidth = r.width - 2.0f * m_rowLeft;
        }
    }
    m_rows.clear();
    m_refresh = 0.0f;
    // Needs the list, the row measures and the filter menu made by the loop above.
    RebuildList();
    InternetGameState& s = GetInternetGameState();
    s.message = nullptr;
    s.help = nullptr;
    s.gameNamePopup = nullptr;
    s.passwordPopup = nullptr;
    s.state = STATE_IDLE;
    FireEventDown("PC");
    FireEventDown("Activate");
}

// The filter number is the menu's, not the game type: filter 4 wants type 1, and filter 1 is
// filter 2 narrowed to two-player games. A type without a case of its own, such as 2, shows up
// only under filter 0, and an unknown filter hides everything.
bool InternetGameDisplay::PassesFilter(int32_t filter, const GameListEntry& e) {
    switch (filter) {
        case 0:
            return true;
        case 1:
            return e.gameType == 0 && e.maxPlayers == 2;
        case 2:
            return e.gameType == 0;
        case 3:
            return e.gameType == 3;
        case 4:
            return e.gameType == 1;
        case 5:
            return e.gameType == 4;
        case 6:
            return e.gameType == 5;
        case 7:
            return e.gameType == 6;
        case 8:
            return e.gameType == 7;
        default:
            return false;
    }
}

const char* InternetGameDisplay::FailureKey(int32_t status, const Transport* transport) {
    // The connection screen's table of a join's outcome, with this screen's
    // own reading of 42 and 50.
    if (status == 42) {
        // A null transport fails the cast and gets the manual address text, as does one that is
        // not a LAN transport.
        if (const auto* lan = dynamic_cast<const TransportNetworkLan*>(transport))
            return lan->GetSessionFlag() ? "GUI_MC_IPX_ERROR" : "GUI_MC_TCP_ERROR";
        return "GUI_MC_MANUAL_IP";
    }
    if (status == 50) return "GUI_IG_LOCKED";
    const char* key = JoinOutcomeKey(status);
    // An outcome the table answers with null or an empty key still yields a usable text.
    return key && *key ? key : "GUI_IG_CONNECTION_FAIL";
}

StandardMenuButton* InternetGameDisplay::GetGameTypeMenu() const { return m_menus[0]; }
OkDisplay* InternetGameDisplay::GetMessagePopup() const { return GetInternetGameState().message; }
GameNameDisplay* InternetGameDisplay::GetGameNamePopup() const {
    return GetInternetGameState().gameNamePopup;
}

// Throws away the rows and builds new ones from the lobby's current list. The selected pointer is
// dropped first because its row has just been deleted; the stored name, map and fourth text then
// find the matching new row. Without a lobby the list stays empty, but those texts are kept for a
// later rebuild.
void InternetGameDisplay::RebuildList() {
    InternetGameState& s = GetInternetGameState();
    // The list owns the rows it holds (and deletes them here).
    if (m_list) m_list->DetachAllChildren();
    m_rows.clear();
    s.selected = nullptr;
    TransportNetworkManager* lobby = Lobby();
    if (!lobby || !m_list) return;
    // A copy of the list, so pumping the lobby on the next line cannot change what the loop walks
    // over.
    const std::vector<GameListEntry> entries = lobby->GetGameList();
    lobby->PumpLobby();
    const int32_t filter = m_menus[0] ? int32_t(m_menus[0]->GetValue()) : 0;
    for (const GameListEntry& e : entries) {
        if (!PassesFilter(filter, e)) continue;
        // Counts the rows shown, not the entries read, so filtered games leave no gap: if only the
        // third and fifth entries pass, they get rows 0 and 1.
        const int32_t k = int32_t(m_rows.size());
        auto* row = new StandardGameSelectionSlot(m_list, nullptr, k);
        row->SetClickCallback(&OnRowClicked, k);
        row->SetRegion(
            Rect2f(m_rowLeft, m_rowTop + float(k) * (kRowHeight + kRowGap), m_rowWidth, kRowHeight));
        row->SetEntry(e);
        char name[32];
        std::snprintf(name, sizeof name, "game_%d", int(e.gameId));
        row->SetName(name);
        // The first match wins, so games with the same three texts cannot both be marked. An empty
        // stored name means nothing is selected.
        if (!s.selected && !s.selectedName.IsEmpty() &&
            std::strcmp(e.name.c_str(), s.selectedName.c_str()) == 0 &&
            std::strcmp(e.map.c_str(), s.selectedMap.c_str()) == 0 &&
            std::strcmp(e.fourthText.c_str(), s.selectedText.c_str()) == 0) {
            s.selected = row;
            row->SetPressed(true);
        }
        m_rows.push_back(row);
    }
    for (StandardGameSelectionSlot* row : m_rows) m_list->AppendChild(row);
    lobby->PumpLobby();
}

void InternetGameDisplay::OnButton(int32_t index) {
    InternetGameState& s = GetInternetGameState();
    switch (index) {
        case 2:
            JoinSelected();
            break;
        case 3:
            s.state = STATE_CREATE_REQUESTED;
            break;
        case 4:
            if (!s.help) s.help = new (std::nothrow) HelpDisplay(&OnPopupClosed);
            if (s.help) s.help->Load();
            break;
        case 5:
        case 6: {
            if (Transport* t = Session()) {
                t->CancelLobbyOperation();
                t->ClearPlayer();
                t->EndSession();
                plat::Sleep(100);
                // The session is asked for again after the shutdown calls and the pause, and
                // destroyed only if it is still there.
                if (Session()) DestroyTransport(TRANSPORT_SESSION);
            }
            LoopMode* next = index == 5 ? NewMainMenuLoop() : NewMultiplayerConnectionLoop(0);
            if (next) LoopModeSwitchTo(next, 0);
            break;
        }
        default:
            break;
    }
}

// Clicking a new row selects it and tries to join at once. Clicking the selected row again
// releases it and empties the stored texts, as otherwise the next rebuild would select it again.
void InternetGameDisplay::OnRowClick(StandardGameSelectionSlot* row) {
    InternetGameState& s = GetInternetGameState();
    if (!row) return;
    if (s.selected) s.selected->SetPressed(false);
    if (row != s.selected) {
        row->SetPressed(true);
        s.selected = row;
        s.selectedName = row->GetEntry().name;
        s.selectedMap = row->GetEntry().map;
        s.selectedText = row->GetEntry().fourthText;
        JoinSelected();
        return;
    }
    s.selected = nullptr;
    s.selectedName.Set("");
    s.selectedMap.Set("");
    s.selectedText.Set("");
}

void InternetGameDisplay::JoinSelected() {
    InternetGameState& s = GetInternetGameState();
    if (!s.selected) return;
    const GameListEntry& e = s.selected->GetEntry();
    const Transport* t = Session();
    // The lobby's first flag is the host's lock (as the connection screen reads it).
    const bool locked = e.password || e.closed;
    if (t && !e.launched && !locked) {
        // Empties the password so that one typed for another game is not sent. The join call
        // itself is made by PreUpdate when it finds STATE_JOIN.
        s.password.Set("");
        s.state = STATE_JOIN;
        return;
    }
    const char* key = !t || e.settingsChecksum != t->GetSettingsChecksum() ? "GUI_IG_BAD_CRC"
                      : e.launched                                         ? "GUI_IG_LAUNCHED"
                                                                           : "GUI_IG_LOCKED";
    ShowMessage(key, "GUI_IG_JOIN_GAME", false);
}

void InternetGameDisplay::ShowMessage(const char* titleKey, const char* messageKey, bool cancelButton) {
    InternetGameState& s = GetInternetGameState();
    Close(s.message);
    s.message = new (std::nothrow) OkDisplay(titleKey, messageKey, &OnPopupClosed);
    // With no pop-up the message stays null, which Wait takes as a cancel if an operation is
    // running.
    if (!s.message) return;
    s.message->Load();
    // Changes the label alone; the click still goes to ClosePopup. The cancelling is done by Wait,
    // once it sees that the message has gone.
    if (cancelButton && s.message->GetButton()) s.message->GetButton()->SetLabel("GUI_CANCEL");
}

// The message takes precedence: with both pop-ups open, the first call closes it and a second
// closes the help.
void InternetGameDisplay::ClosePopup() {
    InternetGameState& s = GetInternetGameState();
    if (s.message)
        Close(s.message);
    else
        Close(s.help);
}

// Button 1 accepts and any other value returns to idle. A name left blank keeps the default that
// PreUpdate stored when it opened the pop-up.
void InternetGameDisplay::OnGameNameClosed(int32_t button) {
    InternetGameState& s = GetInternetGameState();
    if (button == 1 && s.gameNamePopup) {
        if (StandardInputText* name = s.gameNamePopup->GetGameName(); name && name->GetText()[0])
            s.gameName.Set(name->GetText());
        if (StandardInputText* pass = s.gameNamePopup->GetPassword(); pass && pass->GetText()[0])
            s.password.Set(pass->GetText());
        s.state = STATE_CREATE;
    } else {
        s.state = STATE_IDLE;
    }
    Close(s.gameNamePopup);
}

// Button 1 stores the typed text, even an empty one, and requests the join; otherwise the screen
// goes back to idle.
void InternetGameDisplay::OnPasswordClosed(int32_t button) {
    InternetGameState& s = GetInternetGameState();
    if (button == 1 && s.passwordPopup && s.passwordPopup->GetInput()) {
        s.password.Set(s.passwordPopup->GetInput()->GetText());
        s.state = STATE_JOIN;
    } else {
        s.state = STATE_IDLE;
    }
    Close(s.passwordPopup);
}

// Runs once per frame in STATE_WAITING, for creating and joining alike. Each way out closes the
// message and moves to STATE_RESULT, where PreUpdate judges the status.
void InternetGameDisplay::Wait() {
    InternetGameState& s = GetInternetGameState();
    Transport* t = Session();
    const int32_t status = Status();
    // Tested before the cancel and the timeout, so an answer that is already in counts even if the
    // player closed the pop-up in the same frame.
    if (t && !IsTransportStatusPending(status)) {
        Close(s.message);
        s.state = STATE_RESULT;
        return;
    }
    const bool timedOut = int64_t(plat::GetTickCount() - s.waitStart) >= int64_t(cfg_lobbyWaitTimeoutMs);
    if (!t || !s.message || timedOut) {
        // Cancelled (the pop-up closed), timed out, or the transport gone.
        if (timedOut)
            LLOG(LOG_SYSTEM, LOG_WARN, "Internet game list: the lobby gave no answer in %d ms (status %d)\n",
                 cfg_lobbyWaitTimeoutMs, int(status));
        if (t) t->CancelLobbyOperation();
        Close(s.message);
        s.state = STATE_RESULT;
        return;
    }
    // One poll per drawn frame: the pop-up's Cancel can be pressed meanwhile.
    t->Service();
}

// Services the transport, refreshes the list when due, then handles a single state. A new state
// set in the switch is acted on in the next frame, so a create passes through waiting and result
// over several frames.
void InternetGameDisplay::PreUpdate(float dt) {
    InternetGameState& s = GetInternetGameState();
    if (Transport* t = Session()) {
        t->Service();
        // Servicing may change the session, so the transport is pumped only if it is still the
        // current one; the pointer is fetched anew below for the same reason.
        if (Session() == t) t->PumpLobby();
    }
    m_refresh -= dt;
    // LoadContents sets the timer to 0, so the first frame with a positive dt already rebuilds the
    // list.
    if (m_refresh < 0.0f) {
        m_refresh = kRefreshSeconds;
        RebuildList();
    }
    GetCursorInterface().SetFrameCursor(&GetShellCursor());
    Transport* t = Session();
    switch (s.state) {
        case STATE_CREATE_REQUESTED:
            s.gameName = MakeDefaultGameName(t ? t->GetLocalPlayerName().c_str() : "");
            Close(s.gameNamePopup);
            s.gameNamePopup = new (std::nothrow) GameNameDisplay(&OnGameNameButton, s.gameName.c_str());
            if (s.gameNamePopup) s.gameNamePopup->Load();
            // Back to idle while the name pop-up is open; its button callback sets STATE_CREATE
            // later.
            s.state = STATE_IDLE;
            break;
        case STATE_CREATE:
            LLOG(LOG_DIAG, LOG_LOG, "Creating new session\n");
            if (t) t->StartLocal(s.gameName.c_str(), s.password.c_str(), 0);
            ShowMessage("GUI_IG_CREATING", "GUI_IG_CREATE_GAME", true);
            s.waitStart = plat::GetTickCount();
            s.state = STATE_WAITING;
            break;
        case STATE_WAITING:
            Wait();
            break;
        case STATE_RESULT: {
            const int32_t status = Status();
            // 2 to 8 inclusive leads on to multiplayer setup. Anything else fails: 50, for
            // instance, goes to STATE_FAILED and is shown as "GUI_IG_LOCKED".
            if (t && status >= 2 && status <= 8) {
                s.state = STATE_IDLE;
                if (LoopMode* setup = NewMultiplayerSetupLoop()) LoopModeSwitchTo(setup, 0);
            } else {
                s.state = STATE_FAILED;
            }
            break;
        }
        case STATE_FAILED:
            LLOG(LogDefaultSource(), LOG_ERROR, "Failed to create game\n");
            ShowMessage("GUI_MAIN_TITLE", FailureKey(Status(), t), false);
            s.state = STATE_IDLE;
            break;
        case STATE_JOIN: {
            LLOG(LOG_DIAG, LOG_LOG, "Using session found\n");
            // The rebuild earlier in this frame may have dropped the selected row, if its game
            // left the list, and the id is then 0.
            const uint32_t id = s.selected ? uint32_t(s.selected->GetEntry().gameId) : 0;
            if (t) t->JoinGame(id, "GAMENAME_PLEASE", s.password.c_str(), 0, 0);
            ShowMessage("GUI_IG_JOINING", "GUI_IG_JOIN_GAME", true);
            s.waitStart = plat::GetTickCount();
            s.state = STATE_WAITING;
            break;
        }
        default:
            // The widgets are updated in this branch alone, so they stand still while an operation
            // is pending. Both arrays are indexed by component number, and slots of another kind
            // are empty, hence the null tests.
            for (StandardButton* b : m_buttons)
                if (b) b->Update(dt);
            for (StandardMenuButton* m : m_menus)
                if (m) m->Update(dt);
            if (m_list) m_list->Update(dt);
            break;
    }
}

// Looks through the screen's own widgets, then the list's rows, then the base class. Passing a
// component as skip leaves it out, so a caller can look for another one of the same name; a null
// name matches none of the widgets tested here.
StandardComponent* InternetGameDisplay::FindChild(const char* name, StandardComponent* skip) {
    const auto named = [&](StandardComponent* c) {
        return c && c != skip && name && std::strcmp(c->GetName(), name) == 0;
    };
    if (named(m_title)) return m_title;
    for (StandardButton* b : m_buttons)
        if (named(b)) return b;
    for (StandardMenuButton* m : m_menus)
        if (named(m)) return m;
    if (named(m_list)) return m_list;
    if (m_list)
        if (StandardComponent* row = m_list->FindChild(name, skip)) return row;
    return DisplayInterface::FindChild(name, skip);
}

void InternetGameDisplay::Draw() {
    if (m_title) m_title->Draw();
    for (StandardButton* b : m_buttons)
        if (b) b->Draw();
    for (StandardMenuButton* m : m_menus)
        if (m) m->Draw();
    if (m_list) m_list->Draw();
}

InternetGameLoopImp::InternetGameLoopImp() : ShellLoopBase("InternetGame", kInternetGameConfiguration) {}

InternetGameLoopImp::~InternetGameLoopImp() { delete m_display; }

// The display is made before the base class enters and deleted after it leaves, so it exists
// throughout both calls. The delete here covers an Enter without a Leave before it and is harmless
// on null.
void InternetGameLoopImp::Enter() {
    delete m_display;
    m_display = new InternetGameDisplay;
    ShellLoopBase::Enter();
}

void InternetGameLoopImp::Leave() {
    ShellLoopBase::Leave();
    delete m_display;
    m_display = nullptr;
    InterfaceConfiguration::Release(m_configuration);
}

// Null when the allocation fails, so the caller must test the result before switching to it.
LoopMode* NewInternetGameLoop() { return new (std::nothrow) InternetGameLoopImp; }
