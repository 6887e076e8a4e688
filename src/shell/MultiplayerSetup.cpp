/*
 * Runs the room in which a session's players settle places, races, teams and computer opponents
 * before the game starts. The loop creates the display on Enter and deletes it on Leave;
 * LoadContents hooks up the session's messages, loads the host's saved settings and builds the
 * player rows. Update then services the transport, copies the set-up record into the rows, and
 * leaves either into the game or back down the loop stack. A click on a row stores its number in
 * m_selectedSlot, and the race, type, team and kick handlers act on that place, so the selection
 * must come first.
 */
#include "shell/MultiplayerSetup.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/LLog.h"
#include "net/GameSetup.h"
#include "net/Net.h"
#include "net/SessionMessage.h"
#include "net/Transport.h"
#include "net/TransportNetwork.h"
#include "platform/PlatClock.h"
#include "platform/PlatFiles.h"
#include "platform/PlatTime.h"
#include "program/GameLoop.h"
#include "program/LoopMode.h"
#include "program/SessionMessages.h"
#include "rules/EraNames.h"
#include "rules/Race.h"
#include "rules/RtsConfig.h"
#include "services/CampaignState.h"
#include "services/Cmdline.h"
#include "services/FileReader.h"
#include "services/Localized_Strings.h"
#include "services/SaveFolder.h"
#include "services/UserProfile.h"
#include "shell/FrontEndGameManager.h"
#include "ui/CursorInterface.h"
#include "ui/InterfaceResources.h"
#include "ui/StandardButton.h"
#include "ui/StandardInputText.h"
#include "ui/StandardScrollRegion.h"
#include "ui/StandardText.h"
#include "ui/UIEvent.h"
#include "ui/UIMessages.h"

LCONFIG_DEFINE_INT(cfg_NATDebug, 0, true);
// Zero or less turns the automatic launch off. A positive value is the number of human places that
// must be filled first: 2 waits for the host and one joiner.
LCONFIG_DEFINE_INT(cfg_testAutoLaunch, 0, false);

namespace {

// HandleEvent compares an event's type with these ids, so a name spelt differently in the layout
// would fall through to the container.
struct SetupIds {
    MessageId setLoopContext{"SYSTEM_SET_LOOP_CONTEXT"};
    MessageId selectSlot{"MP_SETUP_SELECT_SLOT"};
    MessageId setRace{"MP_SETUP_SET_RACE"};
    MessageId setSlotType{"MP_SETUP_SET_SLOT_TYPE"};
    MessageId setTeam{"MP_SETUP_SET_TEAM"};
    MessageId kickPlayer{"MP_SETUP_KICK_PLAYER"};
    MessageId setGameLocked{"MP_SETUP_SET_GAME_LOCKED"};
    MessageId launchGame{"MP_SETUP_LAUNCH_GAME"};
    MessageId sendChat{"MP_SETUP_SEND_CHAT_MESSAGE"};
    MessageId selectFleet{"MP_SETUP_SELECT_FLEET"};
    MessageId controllerButton{"UI_CONTROLLER_BUTTON"};
};

const SetupIds& Ids() { return CurrentIds<SetupIds>(); }

// The open room, or null. The message handler and SetComputerPlayer are free functions that reach
// the chat through it, so they test it before use.
MultiplayerSetupDisplay* s_display = nullptr;
// Tick of the last row refresh. It is kept per program and not per display, so it carries over
// from one room to the next.
uint32_t s_lastRefresh = 0;

// The map-download setting always accepts while the room is open; the
// player's own choice is kept aside and comes back when the room is left.
constexpr int32_t kAlwaysDownload = 2;
// The separate flag is needed because a saved value of 0 alone could not tell a kept choice from
// none.
struct DownloadOverride {
    bool held = false;
    int32_t saved = 0;
};
DownloadOverride s_download;

void HoldMapDownload() {
    if (!g_pUserProfile) return;
    // Only the first call saves. A second call while held would otherwise store kAlwaysDownload as
    // the player's own choice.
    if (!s_download.held) s_download.saved = g_pUserProfile->m_game.settingA7;
    s_download.held = true;
    g_pUserProfile->m_game.settingA7 = kAlwaysDownload;
}

void ReleaseMapDownload() {
    if (!s_download.held) return;
    // The flag drops even when the profile is gone, so a repeated release does nothing and a later
    // hold saves afresh.
    s_download.held = false;
    if (g_pUserProfile) g_pUserProfile->m_game.settingA7 = s_download.saved;
}

// The room's session outcomes and the rich-presence contexts.
constexpr int32_t kOutcomeKicked = 54;
constexpr int32_t kOutcomeHostLost = 55;
constexpr int32_t kOutcomeHostQuit = 56;
constexpr int32_t kPresenceSkirmish = 2;
constexpr int32_t kPresenceMultiplayer = 4;
constexpr int32_t kTeamEntries = 8;
// The escort game type names its two sides.
constexpr int32_t kGameTypeEscort = 10;

Transport* Session() { return Transport::GetSessionTransport(); }
// Null without a session or without its set-up record. Look it up again after servicing the
// transport instead of keeping the pointer, since a service can end the session.
GameSetup* Setup() {
    Transport* t = Session();
    return t ? t->GetGameSetup() : nullptr;
}

void ServiceLobby() {
    if (Transport* t = Session()) t->PumpLobby();
}

bool Is(const LStr& text, const char* other) { return std::strcmp(text.c_str(), other) == 0; }

// A null component is ignored, which lets callers pass the result of FindChild or Inside without
// testing it.
void Send(StandardComponent* c, UIEvent& event) {
    if (c) c->HandleEvent(&event);
}

void SetText(StandardComponent* c, const char* text) {
    UIEvent e(UIMessage(UIMSG_SET_TEXT), text ? text : "");
    Send(c, e);
}

// A chat line is shown as it stands: a player's words are never a key.
void SetLineText(StandardComponent* c, const char* text) {
    if (auto* label = dynamic_cast<StandardPureTextCodeLabel*>(c))
        label->SetLabelText(text);
    else
        SetText(c, text);
}

void SetEnabled(StandardComponent* c, bool on) {
    UIEvent e(UIMessage(UIMSG_SET_ENABLED));
    e.SetBool(on, "val");
    Send(c, e);
}

void SetState(StandardComponent* c, const char* state) {
    UIEvent e(UIMessage(UIMSG_SET_STATE), state);
    Send(c, e);
}

// A null parent, or one that is not a container, gives null, so calls can be nested: a missing
// outer part simply makes the inner lookup fail too.
StandardComponent* Inside(StandardComponent* parent, const char* name) {
    auto* c = dynamic_cast<StandardContainer*>(parent);
    return c ? c->FindChild(name, nullptr) : nullptr;
}

// An observer counts as human here because a real person holds the place: it shows a player name,
// can be kicked and survives the loading of saved settings.
bool IsHumanType(int32_t type) { return type == SetupSlotType::Human || type == SetupSlotType::Observer; }

// Unlike IsHumanType this leaves observers out: it counts those who take part in the game, for the
// over-limit warning.
bool IsPlayingType(int32_t type) { return type == SetupSlotType::Human || IsComputerSlotType(type); }

// Types without a case of their own read as empty. ComputerNeural would too, but RefreshPlayers
// does not ask for its text.
const char* SlotTypeKey(int32_t type) {
    switch (type) {
        case SetupSlotType::ComputerEasy:
            return "GUI_MPS_AIEASY";
        case SetupSlotType::ComputerMedium:
            return "GUI_MPS_AIMED";
        case SetupSlotType::ComputerHard:
            return "GUI_MPS_AIHARD";
        default:
            return "GUI_MPS_EMPTY";
    }
}

// Teams count from 1, so team 3 reads kKeys[2], "GUI_MP_TM_THREE". Values outside 1..8, such as 0
// for no team, give the text that asks for a choice.
const char* TeamKey(int32_t team) {
    static const char* const kKeys[kTeamEntries] = {"GUI_MP_TM_ONE",   "GUI_MP_TM_TWO",  "GUI_MP_TM_THREE",
                                                    "GUI_MP_TM_FOUR",  "GUI_MP_TM_FIVE", "GUI_MP_TM_SIX",
                                                    "GUI_MP_TM_SEVEN", "GUI_MP_TM_EIGHT"};
    return team >= 1 && team <= kTeamEntries ? kKeys[team - 1] : "GUI_MP_TM_SEL";
}

// Null means the type has no text; RefreshPlayers then shows an empty label.
const char* GameTypeKey(int32_t type) {
    switch (type) {
        case 0:
            return "GUI_MP_GAME_TYPE_DM";
        case 8:
            return "GUI_MP_GAME_TYPE_PC";
        case 9:
            return "GUI_MP_GAME_TYPE_CW";
        case kGameTypeEscort:
            return "GUI_MP_GAME_TYPE_ESC";
        default:
            return nullptr;
    }
}

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Map-file transfer codes 0..6 name their text keys.
const char* const kTransferNames[] = {"COMMENCED",   "COMPLETED", "PERMISSION_REQUEST", "FAIL_NEVER",
                                      "FAIL_EXISTS", "FAIL_SAVE", "FAIL_SERVER",        "@BUG"};
// An exclusive bound: codes 0..6 are shown, and the table's eighth entry is not reached.
constexpr int32_t kTransferShown = 7;

struct ChatKeys {
    const char* left;
    const char* right;
    const char* fromMe;
};
// The row number is the chat kind. Row 1, lines to everybody, has no fromMe text of its own, which
// is why the chat handler uses its left and right texts for the player's own lines too.
const ChatKeys kChatKeys[5] = {
    {"GUI_MPS_CHAT_UNUSED", "GUI_MPS_CHAT_UNUSED", "GUI_MPS_CHAT_UNUSED"},
    {"GUI_MPS_CHAT_ALL_LEFT", "GUI_MPS_CHAT_ALL_RIGHT", "GUI_MPS_CHAT_UNUSED"},
    {"GUI_MPS_CHAT_PRVT_LEFT", "GUI_MPS_CHAT_PRVT_RIGHT", "GUI_MPS_CHAT_PRVT_FROM_ME"},
    {"GUI_MPS_CHAT_ALLIES_LEFT", "GUI_MPS_CHAT_ALLIES_RIGHT", "GUI_MPS_CHAT_ALLIES_FROM_ME"},
    {"GUI_MPS_CHAT_ENEMIES_LEFT", "GUI_MPS_CHAT_ENEMIES_RIGHT", "GUI_MPS_CHAT_ENEMIES_FROM_ME"},
};
constexpr int kChatKindAll = 1;
constexpr int kChatKindFinished = 5;

LogSource& ErrorLog() {
    static LogSource s_error("Error");
    return s_error;
}

}  // namespace

// The flags live as long as the program, so they can still be read after the room that raised them
// is gone. The room only raises them and does not lower them.
SessionEndFlags& GetSessionEndFlags() {
    static SessionEndFlags s_flags;
    return s_flags;
}

MultiplayerSetupDisplay* GetMultiplayerSetupDisplay() { return s_display; }

// ---------------------------------------------------------------------------
// Chat

void SplitChatText(const char* text, LStr& first, LStr& second) {
    // The whole text is the default answer; the early returns below leave it in first with second
    // empty.
    const std::string whole = text ? text : "";
    first.Set(whole.c_str());
    second.Set("");
    const size_t column = size_t(MultiplayerSetupDisplay::kChatSplitColumn);
    if (whole.size() <= column) return;
    // The cut is the first white space at or after the column, so words stay whole and the first
    // part may run past the column. Were the column 10, "hello there friend" would be cut at index
    // 11 into "hello there" and "friend".
    size_t cut = column;
    while (cut < whole.size() && !IsWhite(whole[cut])) ++cut;
    // One long word from the column to the end offers no place to cut and stays a single line.
    if (cut >= whole.size()) return;
    size_t next = cut;
    while (next < whole.size() && IsWhite(whole[next])) ++next;
    // Only white space follows the cut, so a second line would be empty.
    if (next >= whole.size()) return;
    first.Set(whole.substr(0, cut).c_str());
    second.Set(whole.substr(next).c_str());
}

// One text makes at most two entries; a long second part is not split again.
void MultiplayerSetupDisplay::AddChatLine(const char* text) {
    LStr first, second;
    SplitChatText(text, first, second);
    AddOneChatLine(first.c_str());
    if (!second.IsEmpty()) AddOneChatLine(second.c_str());
}

void MultiplayerSetupDisplay::AddOneChatLine(const char* line) {
    // The game's name gives way to the chat with the first line, even when the layout has no chat
    // region to show it in.
    if (StandardComponent* name = FindChild("GameName", nullptr)) name->SetHidden(true);
    if (!m_chatDisplay) return;
    m_chatDisplay->SetHidden(false);
    StandardContainer* content = m_chatDisplay->GetContent();
    if (!content) content = m_chatDisplay;
    if (m_chatLineCount < kMaxChatLines) {
        // The region's own template is preferred, and the display's is the fallback. Without
        // either the line is dropped and the count stays unchanged.
        const LXMLElement* templ = m_chatDisplay->FindTemplate("chatButton");
        if (!templ) templ = FindTemplate("chatButton");
        StandardComponent* entry = templ ? m_chatDisplay->CreateChildFromXml(templ, -1) : nullptr;
        if (!entry) return;
        m_chatDisplay->LayoutChildrenVertical(0.0f);
        SetLineText(entry, line);
        char name[32];
        std::snprintf(name, sizeof name, "chat_%04d::", m_chatLineCount);
        entry->SetName(name);
        entry->AddEvent("Scroll", new UIEvent(UIMessage(UIMSG_SCROLL_TO)));
        // The first entry needs no scrolling; each later one scrolls itself into view.
        if (m_chatLineCount != 0) entry->FireEvent("Scroll", nullptr);
        ++m_chatLineCount;
        return;
    }
    // Full: every line moves up one and the newest takes the last entry.
    const int count = content->GetChildCount();
    // Entries are reused and only their texts move. With room for three lines and A, B, C shown, a
    // new D leaves B, C, D. The loop has to run upwards, because each entry must be read by its
    // predecessor before it is overwritten.
    for (int i = 0; i + 1 < count && i + 1 < kMaxChatLines; ++i)
        SetLineText(content->GetChild(i), GetChatLine(i + 1).c_str());
    if (count > 0) {
        // The index is held below kMaxChatLines even if the region has more children than that.
        StandardComponent* last = content->GetChild(count > kMaxChatLines ? kMaxChatLines - 1 : count - 1);
        SetLineText(last, line);
        last->FireEvent("Scroll", nullptr);
    }
}

// An entry may be a button or a plain label, depending on the layout's template. Another class, or
// an index out of range, gives an empty text, and AddOneChatLine would then move that empty text
// up.
LStr MultiplayerSetupDisplay::GetChatLine(int index) const {
    StandardContainer* content = m_chatDisplay ? m_chatDisplay->GetContent() : nullptr;
    if (!content) content = m_chatDisplay;
    StandardComponent* entry =
        content && index >= 0 && index < content->GetChildCount() ? content->GetChild(index) : nullptr;
    if (auto* button = dynamic_cast<StandardButton*>(entry)) return LStr(button->GetLabel().c_str());
    auto* text = dynamic_cast<StandardPureTextCodeLabel*>(entry);
    return text ? LStr(text->GetLabel()) : LStr("");
}

// Nothing is drawn here directly. A local game hands the line to SetupSessionMessageHandler
// itself, so own lines get the same name and formatting as received ones.
void MultiplayerSetupDisplay::SendChat(const char* text) {
    Transport* transport = Session();
    if (!transport || !text) return;
    if (transport->IsLocal()) {
        // A skirmish has no session to bring the line back: it comes back here.
        SessionMessage message;
        message.type = SessionMessage::CHAT;
        message.text.Set(text);
        message.senderName = transport->GetLocalPlayerName();
        if (const GameSetup* setup = transport->GetGameSetup()) message.senderSlot = setup->GetLocalSlot();
        SetupSessionMessageHandler(message);
        return;
    }
    transport->SendChatToAll(text);
}

void SetupSessionMessageHandler(SessionMessage& message) {
    // Messages for another target are not the room's concern and are dropped before their type is
    // looked at.
    if (message.target != 0) return;
    MultiplayerSetupDisplay* display = s_display;
    switch (message.type) {
        case SessionMessage::MAP_TRANSFER: {
            // For a map transfer the node field carries the transfer code, so it is range-checked
            // before it indexes the name table.
            if (!display || message.node < 0 || message.node >= kTransferShown) return;
            const std::string name = kTransferNames[message.node];
            const std::string left = LocalizedText(("MP_FILETRANSFER_" + name + "_LHS").c_str());
            const std::string right = LocalizedText(("MP_FILETRANSFER_" + name + "_RHS").c_str());
            display->AddChatLine((left + message.text.c_str() + right).c_str());
            return;
        }
        case SessionMessage::START_REFUSED: {
            const GameSetup* setup = Setup();
            if (!display || !setup) return;
            // localSlot picks the wording: the reason this player could not start, or the same
            // reason told about the player named in the text.
            const LStr line = message.localSlot
                                  ? setup->LaunchFailureText(message.code)
                                  : setup->OtherPlayerLaunchFailureText(message.text.c_str(), message.code);
            display->AddChatLine(line.c_str());
            return;
        }
        case SessionMessage::CHAT: {
            if (!display) return;
            // The wire carries the text alone: a received line is one to
            // everybody, from the sender slot's player.
            const int kind = kChatKindAll;
            LStr name = message.senderName;
            // The set-up record's name for the sender's place wins over the name in the message;
            // the latter remains for an invalid place or one without a name.
            if (GameSetup* setup = Setup(); setup && GameSetup::IsValidSlot(message.senderSlot)) {
                const LStr slotName = setup->GetSlotPlayerName(message.senderSlot);
                if (!slotName.IsEmpty()) name = slotName;
            }
            const Transport* transport = Session();
            const bool fromMe =
                transport && std::strcmp(name.c_str(), transport->GetLocalPlayerName().c_str()) == 0;
            std::string line;
            // An own line takes the fromMe text only for kinds that have one.
            if (!fromMe || kind == kChatKindAll) {
                line = std::string(LocalizedText(kChatKeys[kind].left)) + name.c_str() +
                       LocalizedText(kChatKeys[kind].right) + message.text.c_str();
            } else {
                line = std::string(LocalizedText(kChatKeys[kind].fromMe)) + message.text.c_str();
            }
            display->AddChatLine(line.c_str());
            return;
        }
        default:
            LLOG(ErrorLog(), LOG_ERROR, "Session Message of type %d unrecognised for processing\n",
                 int(message.type));
            return;
    }
}

// Kept for the kind table's last row: a finished line is shown as it is.
static_assert(kChatKindFinished == 5, "the finished-line chat kind");

// ---------------------------------------------------------------------------
// Computer players and saved settings

void SetComputerPlayer(int32_t place, int32_t type) {
    GameSetup* setup = Setup();
    Transport* transport = Session();
    if (!setup || !transport) return;
    // Read before the type changes: it tells a newly filled place from a mere change of
    // difficulty, which keeps its colour, team and race.
    const bool wasOccupied = setup->IsSlotOccupied(place);
    setup->SetSlotType(place, type);
    // The set-up record may refuse the type, so the result is read back; a refusal is told in the
    // chat instead of being assumed away.
    if (setup->GetSlotType(place) == type) {
        if (!wasOccupied) {
            setup->SetSlotColor(place, setup->FindFreeColor());
            // At least 1, because the count is the divisor on the next line.
            const int32_t teams = setup->GetTeamCount() > 0 ? setup->GetTeamCount() : 1;
            // Deals the places round the teams, which count from 1: with 4 teams place 3 joins
            // team 4 and place 5 joins team 2.
            setup->SetSlotSide(place, place % teams + 1);
            setup->RandomizeSlotRace(place);
        }
    } else if (s_display) {
        s_display->AddChatLine(LocalizedText("GUI_MPS_AI_CANT_PLAY"));
    }
    // Only a place that was empty is reported. SetSlotType sends the opposite sign when a computer
    // player is removed, so the two reports balance.
    if (!wasOccupied && type >= SetupSlotType::ComputerEasy && type <= SetupSlotType::ComputerHard)
        transport->ReportSlotChange(0, -1, 0, 1);
}

// Replaces the room's settings with the saved ones while keeping what belongs to the present
// session: the seed, the game's name and the people already in their places. A missing file or
// another version leaves the set-up as it was.
void LoadSavedSettings(GameSetup& setup) {
    std::string name = kMultiplayerSettingsFile;
    const bool named = g_pCmdline && *g_pCmdline->GetSettingsFile();
    if (named) name = g_pCmdline->GetSettingsFile();
    // A name without a slash is looked for in the save folder; one with a slash or backslash is
    // taken as a path as it stands.
    const bool bare = name.find_first_of("/\\") == std::string::npos;
    std::string path = bare ? GetSaveFolder(false) + "/" + name : name;
    // A file the option names may also stand in the working (data) folder.
    if (named && bare && !plat::PathExists(path.c_str()) && plat::PathExists(name.c_str())) path = name;
    FileReader reader(path);
    if (reader.IsFailed()) return;
    int32_t version = 0;
    // The version comes first in the file and is checked before anything is written to the set-up,
    // so a file of another layout cannot alter it.
    if (!FileReadInts(reader, &version, int32_t(sizeof version)) || version != kMultiplayerSettingsVersion) {
        LLOG(LOG_SYSTEM, LOG_WARN, "Multiplayer settings %s: version %d is not read\n", path.c_str(),
             int(version));
        return;
    }
    GameSetupDetails& details = setup.GetDetails();
    // Copies are taken now because LoadSession writes over the record they come from.
    const int32_t seed = details.m_seed;
    char gameName[sizeof details.m_gameName];
    std::memcpy(gameName, details.m_gameName, sizeof gameName);
    SetupSlot kept[GameSetup::kSlotCount];
    for (int32_t i = 0; i < GameSetup::kSlotCount; ++i) kept[i] = details.m_slots[i];
    if (!setup.LoadSession(reader)) return;
    GameSetupDetails& loaded = setup.GetDetails();
    loaded.m_seed = seed;
    std::memcpy(loaded.m_gameName, gameName, sizeof gameName);
    for (int32_t i = 0; i < GameSetup::kSlotCount; ++i) {
        // People present keep their places whatever the file says. A person found only in the file
        // is not here, so that place is reset; the file's computer and empty places stand.
        if (IsHumanType(kept[i].m_type))
            loaded.m_slots[i] = kept[i];
        else if (IsHumanType(loaded.m_slots[i].m_type))
            setup.ResetSlot(i);
    }
    // The kept people and the loaded computer players can now share a colour. Only computer places
    // move: if a person and a computer both have colour 3, the computer gets a free one.
    for (int32_t i = 0; i < GameSetup::kSlotCount; ++i) {
        if (!IsComputerSlotType(setup.GetSlotType(i))) continue;
        for (int32_t j = 0; j < GameSetup::kSlotCount; ++j)
            if (j != i && setup.IsSlotOccupied(j) && setup.GetSlotColor(j) == setup.GetSlotColor(i)) {
                setup.SetSlotColor(i, setup.FindFreeColor());
                break;
            }
    }
    Transport* transport = setup.GetTransport();
    if (transport && transport->IsInstantAction()) setup.SetObserversAllowed(true);
    // The map may have come from the file, so a network transport is told about it once the set-up
    // is complete.
    if (transport && dynamic_cast<TransportNetwork*>(transport))
        transport->OnMapChanged(setup.GetMapFileName());
    setup.MarkChanged(true);
}

// ---------------------------------------------------------------------------
// The display

MultiplayerSetupDisplay::MultiplayerSetupDisplay() : DisplayInterface() {
    // The layout's events name these messages: known before it is read.
    (void)Ids();
    SetName("MultiplayerSetup");
    Register(UILAYER_FRONT_END, 1);
    s_display = this;
}

MultiplayerSetupDisplay::~MultiplayerSetupDisplay() {
    // The player's own map-download choice comes back with the room's end.
    ReleaseMapDownload();
    // Cleared only while it still points here, so deleting an old display does not unhook a newer
    // one.
    if (s_display == this) s_display = nullptr;
    Unregister(this, UILAYER_FRONT_END);
}

void MultiplayerSetupDisplay::LoadContents() {
    SetRegion({0.0f, 0.0f, 1024.0f, 768.0f});
    // A map the host sends is always taken while the room is open; the
    // player's own choice comes back when the screen is left.
    HoldMapDownload();
    // The over-limit warning is given once per loading of the room.
    m_overLimitWarned = 0;
    Transport* transport = Session();
    ServiceLobby();
    // From here the session's messages reach the room; Update hands them to HandleSessionMessage
    // when the game launches.
    if (transport) transport->SetSessionMessageCallback(&SetupSessionMessageHandler);
    ServiceLobby();
    GameSetup* setup = Setup();
    // Only the host loads saved settings, and it does so before the layout is built, since the
    // rows below depend on the map's player count and the number of teams.
    if (setup && setup->IsHost()) LoadSavedSettings(*setup);
    ServiceLobby();
    LoadXmlFile(kMultiplayerSetupLayout);
    m_chatDisplay = dynamic_cast<StandardScrollRegion*>(FindChild("ChatDisplay", nullptr));
    m_chatLineCount = 0;
    auto* list = dynamic_cast<StandardContainer*>(FindChild("PlayerList", nullptr));
    if (list && setup) {
        while (list->GetChildCount() > 0) {
            StandardComponent* child = list->GetChild(0);
            // Detached before it is deleted, so the list does not keep a pointer to a dead row.
            list->RemoveChild(child);
            delete child;
        }
        // As with the chat entries, the list's own template goes before the display's.
        const LXMLElement* row = list->FindTemplate("PlayerEntry");
        if (!row) row = FindTemplate("PlayerEntry");
        const int32_t places = setup->GetMapPlayerCount();
        for (int32_t p = 0; row && p < places; ++p) {
            StandardComponent* entry = list->CreateChildFromXml(row, -1);
            if (!entry) continue;
            if (StandardComponent* select = Inside(entry, "SelectSlot")) {
                UIEvent* click = new UIEvent(Ids().selectSlot);
                // The click carries the row's place number; SelectSlot stores it for the handlers
                // that follow.
                click->SetInt(p, "slot_number");
                select->AddEvent("Click", click);
            }
            auto* contents =
                dynamic_cast<StandardContainer*>(Inside(Inside(entry, "TeamSelect"), "Contents"));
            if (contents) {
                // The drop-down is made as tall as the teams in play: with 3 teams and entries 20
                // high, entries 4 to 8 are hidden and the height is 60.
                float height = 0.0f;
                for (int t = 1; t <= kTeamEntries && t <= contents->GetChildCount(); ++t) {
                    StandardComponent* team = contents->GetChild(t - 1);
                    const bool shown = t <= setup->GetTeamCount();
                    team->SetHidden(!shown);
                    if (shown) height += team->GetRegion().height;
                }
                contents->SetHeight(height);
            }
        }
        list->LayoutChildrenVertical(0.0f);
    }
    if (setup) {
        SetText(FindChild("GameName", nullptr), setup->GetGameName());
        if (FrontEndGameManager* manager = GetFrontEndGameManager())
            manager->SelectMissionByFile(setup->GetMapFileName());
    }
    FireEvent("Activate", nullptr);
    if (transport && transport->IsInstantAction()) {
        XboxRichPresenceSet(kPresenceSkirmish);
        FireEvent("Skirmish", nullptr);
        // Place 0 is left alone and the map's other places get medium computer players. A place
        // the saved settings already filled keeps its colour, team and race and only changes its
        // difficulty.
        if (setup)
            for (int32_t p = 1; p < setup->GetMapPlayerCount(); ++p)
                SetComputerPlayer(p, SetupSlotType::ComputerMedium);
    } else {
        XboxRichPresenceSet(kPresenceMultiplayer);
        FireEvent("Multiplayer", nullptr);
    }
    FireEventDown("PC");
}

void MultiplayerSetupDisplay::Update(float dt) {
    GetCursorInterface().SetFrameCursor(&GetShellCursor());
    if (Transport* transport = Session()) {
        // Checked before servicing, so a launched session goes straight to the game and the room's
        // end conditions below are not applied to it.
        if (transport->IsLaunched()) {
            // The room is about to be replaced, so messages must stop going to its handler before
            // the game loop takes the stack.
            transport->SetSessionMessageCallback(&HandleSessionMessage);
            const GameSetup* setup = transport->GetGameSetup();
            const std::string map = setup ? setup->GetMapFileName() : "";
            if (LoopMode* game = NewGameLoop(map.c_str(), 0)) LoopModeReplaceStack(game);
            return;
        }
        transport->Service();
        // The first service can end or replace the session. The pointer is therefore compared with
        // the current one before the second call, and again before its outcome is read.
        if (Session() == transport) transport->Service();
        if (Session() != transport) return;
        const int32_t status = transport->GetOutcome().kind;
        SessionEndFlags& flags = GetSessionEndFlags();
        // The reason is noted before the session is torn down, because the outcome cannot be read
        // from it afterwards.
        if (status == kOutcomeKicked) flags.kicked = true;
        if (status == kOutcomeHostQuit) flags.hostQuit = true;
        if (status == kOutcomeHostLost) flags.hostLost = true;
        // The room stays open for statuses 2 to 6 and 8 only. The kicked, host-lost and host-quit
        // codes 54 to 56 are above 8, so they set their flag and end the room in the same frame.
        if (status <= 1 || status >= 9 || status == 7) {
            LLOG(LOG_NET_WARN, LOG_WARN, "Session terminated.\n");
            // The session is ended before the loop is popped, and the frame stops here because the
            // transport and the set-up must not be used any more.
            transport->Quit();
            transport->EndSession();
            LoopModePop();
            return;
        }
        ServiceLobby();
    }
    // Looked up after the servicing above, so it belongs to the session that survived it.
    GameSetup* setup = Setup();
    const uint32_t now = plat::ClockMilliseconds();
    // A change shows at once; otherwise the rows are redrawn once kRefreshMs has passed. The
    // unsigned difference stays right when the clock wraps.
    if (setup && (setup->HasChanged() || now - s_lastRefresh > kRefreshMs)) {
        ServiceLobby();
        s_lastRefresh = now;
        WarnOverLimit();
        RefreshPlayers();
        ServiceLobby();
    }
    if (m_chatDisplay) m_chatDisplay->Update(dt);
    SetLaunchButton();
    AutoLaunch();
    StandardContainer::Update(dt);
}

void MultiplayerSetupDisplay::WarnOverLimit() {
    const GameSetup* setup = Setup();
    const Transport* transport = Session();
    if (!setup || !transport) return;
    int count = 0;
    // Counts people and computer players over all places, not just the map's; observers are left
    // out.
    for (int32_t p = 0; p < GameSetup::kSlotCount; ++p)
        if (IsPlayingType(setup->GetSlotType(p))) ++count;
    if (count > kOverLimitPlaces && !m_overLimitWarned && !transport->IsSinglePlayerMission()) {
        AddChatLine(LocalizedText("PLAYER_OVERLIMIT_WARNING"));
        m_overLimitWarned = 1;
    }
}

void MultiplayerSetupDisplay::SetLaunchButton() {
    Transport* transport = Session();
    const GameSetup* setup = Setup();
    // Single-player missions and skirmishes have no joiners to wait for, so their button is left
    // as the layout set it.
    if (!transport || !setup || transport->IsSinglePlayerMission() || transport->IsInstantAction()) return;
    auto* launch = dynamic_cast<StandardButton*>(FindChild("Launch_PC", nullptr));
    if (!launch) return;
    if (setup->IsHost()) {
        // The host's button is brought back whenever it is off, since the host launches and does
        // not signal readiness.
        if (launch->GetButtonState() == 0) launch->SetButtonState(1);
        return;
    }
    // A ready joiner has nothing left to press, so the button goes off until the readiness is
    // withdrawn.
    if (setup->GetSlotReady(setup->GetLocalSlot())) {
        launch->SetButtonState(0);
    } else if (launch->GetButtonState() == 0) {
        // The button's own state marks the change: the line appears only when readiness was just
        // lost, not on every frame.
        AddChatLine(LocalizedText("PLAYER_REENGAGE"));
        launch->SetButtonState(1);
    }
}

void MultiplayerSetupDisplay::AutoLaunch() {
    const GameSetup* setup = Setup();
    if (cfg_testAutoLaunch <= 0 || !setup) return;
    int humans = 0;
    for (int32_t p = 0; p < GameSetup::kSlotCount; ++p)
        if (setup->GetSlotType(p) == SetupSlotType::Human) ++humans;
    const uint32_t now = plat::ClockMilliseconds();
    // Until enough people are there the timer is not touched, so the first attempt can follow as
    // soon as the last one joins; further attempts are kAutoLaunchMs apart.
    if (humans < cfg_testAutoLaunch || now - m_lastAutoLaunch < kAutoLaunchMs) return;
    m_lastAutoLaunch = now;
    UIEvent launch(Ids().launchGame);
    // Goes the same way as the button, so Launch's checks apply and a refused attempt is simply
    // repeated later.
    HandleEvent(&launch);
}

// Copies the set-up record into the rows, the map and game texts and the lock. It writes to the
// widgets only; the players' choices go the other way, through the Set handlers.
void MultiplayerSetupDisplay::RefreshPlayers() {
    GameSetup* setup = Setup();
    auto* list = dynamic_cast<StandardContainer*>(FindChild("PlayerList", nullptr));
    if (!setup) return;
    const bool host = setup->IsHost();
    const int32_t local = setup->GetLocalSlot();
    // Bounded by the map's places and by the rows that exist, since the rows are built only in
    // LoadContents.
    for (int32_t p = 0; list && p < setup->GetMapPlayerCount() && p < list->GetChildCount(); ++p) {
        StandardComponent* row = list->GetChild(p);
        const int32_t type = setup->GetSlotType(p);
        // Only a joined person has to signal readiness. Computer players, empty places, observers
        // and the host show as ready.
        const bool ready =
            type != SetupSlotType::Human || p == setup->GetHostSlot() || setup->GetSlotReady(p);
        SetState(Inside(row, "ReadyLight"), ready ? "Ready" : "NotReady");
        if (p == local)
            if (Transport* t = Session()) t->SetupLocalFleet();
        StandardComponent* player = Inside(row, "Player");
        StandardComponent* slot = Inside(row, "SlotSelect");
        StandardComponent* race = Inside(row, "RaceSelect");
        StandardComponent* team = Inside(row, "TeamSelect");
        // A row lacking one of its four parts still gets its ready light but nothing more.
        if (!player || !slot || !race || !team) continue;
        if (IsHumanType(type)) {
            slot->FireEventDown("ClickOut");
            slot->SetHidden(true);
            player->SetHidden(false);
            StandardComponent* opener = Inside(player, "Opener");
            SetText(opener, setup->GetSlotPlayerName(p).c_str());
            // Open only to the host and only on other people's places, which matches what
            // KickPlayer accepts.
            SetEnabled(opener, host && p != local);
        } else if (type != SetupSlotType::ComputerNeural) {
            player->FireEventDown("ClickOut");
            player->SetHidden(true);
            slot->SetHidden(false);
            StandardComponent* opener = Inside(slot, "Opener");
            // No game is ranked: the host may always change the place.
            SetEnabled(opener, host);
            SetText(opener, LocalizedText(SlotTypeKey(type)));
        }
        ServiceLobby();
        const int32_t color = setup->GetSlotColor(p);
        // Colour 0 means none is chosen, so the row's own reset event restores its look.
        if (color == 0) {
            row->FireEvent("ResetTeamColor", nullptr);
        } else {
            Vector3 c = TeamColor(color);
            // Accepts colours in 0..255 as well as 0..1: any component above 1 scales the whole
            // colour, so (255, 128, 0) becomes about (1, 0.5, 0).
            if (c.x > 1.0f || c.y > 1.0f || c.z > 1.0f) c = c * (1.0f / 255.0f);
            for (StandardComponent* holder : {player, slot, race, team})
                if (StandardComponent* opener = Inside(holder, "Opener"))
                    opener->SetColor(Quarn3D_Color(c.x, c.y, c.z));
        }
        if (setup->IsSlotOccupied(p)) {
            race->SetHidden(false);
            team->SetHidden(false);
            // A player edits the own place, and the host also those of computer players.
            const bool mine = p == local || (host && IsComputerSlotType(type));
            StandardComponent* raceOpener = Inside(race, "Opener");
            const Race* r = RaceLoader::FindRaceByNumber(setup->GetSlotRace(p));
            SetText(raceOpener, r ? r->name : "");
            SetEnabled(raceOpener, mine);
            StandardComponent* teamOpener = Inside(team, "Opener");
            const int32_t side = setup->GetSlotSide(p);
            const char* key = TeamKey(side);
            // The side of place 0 defends. If place 0 is on side 2, side 2 reads as defender and
            // side 1 as attacker; other side numbers keep their team text.
            if (setup->GetGameType() == kGameTypeEscort && (side == 1 || side == 2))
                key = side == setup->GetSlotSide(0) ? "GUI_ESCORT_DEFENDER" : "GUI_ESCORT_ATTACKER";
            SetText(teamOpener, LocalizedText(key));
            SetEnabled(teamOpener, mine);
        } else {
            race->SetHidden(true);
            team->SetHidden(true);
        }
    }
    const char* mapName = setup->GetMapName();
    // A map without a display name shows its file name.
    SetText(FindChild("MapText", nullptr), mapName && *mapName ? mapName : setup->GetMapFileName());
    const char* typeKey = GameTypeKey(setup->GetGameType());
    SetText(FindChild("GameTypeText", nullptr), typeKey ? LocalizedText(typeKey) : "");
    SetText(FindChild("GameEraText", nullptr), GetEraDisplayName(setup->GetEra()));
    if (StandardComponent* open = FindChild("GameOpenState", nullptr)) {
        SetEnabled(open, host);
        open->FireEvent(setup->IsLocked() ? "SetLocked" : "SetUnLocked", nullptr);
    }
    // A ready player's fleet is fixed; the selectFleet event makes the same test for itself.
    SetEnabled(FindChild("Fleet", nullptr), !setup->GetSlotReady(local));
    LogHumanPlaces(*setup);
}

void MultiplayerSetupDisplay::LogHumanPlaces(GameSetup& setup) {
    // Who holds the human places, logged when it changes.
    LStr places;
    for (int32_t p = 0; p < setup.GetMapPlayerCount() && p < GameSetup::kSlotCount; ++p) {
        if (!IsHumanType(setup.GetSlotType(p)) || !setup.IsSlotOccupied(p)) continue;
        char place[16];
        std::snprintf(place, sizeof place, "%s%d ", places.IsEmpty() ? "" : ", ", int(p));
        places.Append(place);
        places.Append(setup.GetSlotPlayerName(p).c_str());
    }
    // The list is compared as one text, such as "0 Host, 2 Guest", so a changed name or place logs
    // again while a plain refresh does not.
    if (std::strcmp(places.c_str(), m_loggedPlaces.c_str()) == 0) return;
    m_loggedPlaces = places;
    LLOG(LOG_SYSTEM, LOG_LOG, "Multiplayer set-up human places: %s\n", places.c_str());
}

void MultiplayerSetupDisplay::Draw() {
    if (m_chatDisplay) m_chatDisplay->Draw();
    StandardContainer::Draw();
}

// Events with one of the room's own ids are used up here even when a handler refuses the change;
// the rest go to the container.
bool MultiplayerSetupDisplay::HandleEvent(UIEvent* event) {
    if (!event) return false;
    const SetupIds& ids = Ids();
    const MessageId type = event->GetType();
    if (type == ids.setLoopContext) {
        // Leaving by choice ends the session first, in the same order as a terminated one in
        // Update.
        if (Transport* transport = Session()) {
            transport->Quit();
            transport->EndSession();
        }
        LoopModePop();
        return true;
    }
    if (type == ids.selectSlot) return SelectSlot(event);
    if (type == ids.setRace) return SetRace(event);
    if (type == ids.setSlotType) return SetSlotType(event);
    if (type == ids.setTeam) return SetTeam(event);
    if (type == ids.kickPlayer) return KickPlayer(event);
    if (type == ids.setGameLocked) return SetGameLocked(event);
    if (type == ids.launchGame) {
        Launch();
        return true;
    }
    if (type == ids.sendChat) {
        LStr text;
        // The chat entry's Enter carries no value: the field's text is the line.
        auto* field = static_cast<const StandardComponent*>(event->GetContext());
        auto* entry = dynamic_cast<StandardInputText*>(const_cast<StandardComponent*>(field));
        // A value in the event wins over the field's text.
        if (!event->GetString(text, "val") && entry) text.Set(entry->GetText());
        if (!text.IsEmpty()) SendChat(text.c_str());
        // The field is emptied even if there was nothing to send.
        if (entry) entry->Clear();
        return true;
    }
    if (type == ids.selectFleet) {
        const GameSetup* setup = Setup();
        if (setup && !setup->GetSlotReady(setup->GetLocalSlot())) FireEvent("ConstructFleet", nullptr);
        return true;
    }
    if (type == ids.controllerButton) {
        OnControllerButton(event);
        return true;
    }
    return StandardContainer::HandleEvent(event);
}

bool MultiplayerSetupDisplay::SelectSlot(UIEvent* event) {
    int slot = -1;
    // A missing or negative number leaves the earlier selection in force.
    if (event->GetInt(slot, "slot_number") && slot >= 0) m_selectedSlot = slot;
    return true;
}

bool MultiplayerSetupDisplay::SetRace(UIEvent* event) {
    GameSetup* setup = Setup();
    if (!setup) return true;
    const int32_t place = m_selectedSlot;
    const bool own = place == setup->GetLocalSlot();
    // Other people's races are out of reach even for the host; the host may set those of the
    // places no person plays in.
    if (!own && !(setup->IsHost() && setup->GetSlotType(place) != SetupSlotType::Human)) return true;
    LStr name;
    event->GetString(name, "val");
    const Race* race = name.IsEmpty() ? nullptr : RaceLoader::FindRaceByName(name.c_str());
    // An unknown race, one without a playable number, or the present race changes nothing.
    // Stopping at the present race also keeps the fleet below from being thrown away for no
    // change.
    if (!race || race->instantActionSlot < 0 || race->instantActionSlot == setup->GetSlotRace(place))
        return true;
    setup->SetSlotRace(place, race->instantActionSlot);
    if (!own) return true;
    Transport* transport = Session();
    // The campaign states count from 1 while places count from 0, so place 0 uses state 1.
    CampaignState* fleet = transport ? transport->GetTeamCampaignState(place + 1) : nullptr;
    if (fleet && fleet->GetFleet().Count() > 0) {
        // A fleet bought for one race is not kept for another.
        fleet->GetFleet().DeleteAllAndFree();
        // The dropped ships are not charged: the player gets the full fleet points of the set-up
        // back before the fleet is set up again.
        fleet->SetCommandPoints(float(setup->GetFleetPoints()));
        transport->SetupLocalFleet();
    }
    return true;
}

bool MultiplayerSetupDisplay::SetSlotType(UIEvent* event) {
    GameSetup* setup = Setup();
    Transport* transport = Session();
    const int32_t place = m_selectedSlot;
    // Only the host changes types, and a person's place is not overwritten; KickPlayer is the way
    // to remove a person.
    if (!setup || !transport || !setup->IsHost() || !GameSetup::IsValidSlot(place) ||
        setup->GetSlotType(place) == SetupSlotType::Human)
        return true;
    LStr val;
    event->GetString(val, "val");
    const int32_t was = setup->GetSlotType(place);
    if (Is(val, "empty")) {
        // Emptying an empty place would report a change that did not happen.
        if (was == SetupSlotType::Empty) return true;
        setup->ResetSlot(place);
        // Balances the report SetComputerPlayer sent when the place was filled.
        if (was >= SetupSlotType::ComputerEasy && was <= SetupSlotType::ComputerHard)
            transport->ReportSlotChange(0, 1, 0, 1);
        return true;
    }
    // An unknown word ends as Empty, which the test below ignores; emptying a place is done only
    // by the "empty" branch above.
    const int32_t type = Is(val, "easy")     ? SetupSlotType::ComputerEasy
                         : Is(val, "medium") ? SetupSlotType::ComputerMedium
                         : Is(val, "hard")   ? SetupSlotType::ComputerHard
                                             : SetupSlotType::Empty;
    if (type != SetupSlotType::Empty && type != was) SetComputerPlayer(place, type);
    return true;
}

bool MultiplayerSetupDisplay::SetTeam(UIEvent* event) {
    GameSetup* setup = Setup();
    int team = 0;
    // Teams count from 1, so 0 or less is refused, and the selected place is checked because no
    // row may have been clicked yet.
    if (setup && event->GetInt(team, "val") && team > 0 && GameSetup::IsValidSlot(m_selectedSlot))
        setup->SetSlotSide(m_selectedSlot, team);
    return true;
}

bool MultiplayerSetupDisplay::KickPlayer(UIEvent*) {
    GameSetup* setup = Setup();
    Transport* transport = Session();
    if (!setup || !transport || !setup->IsHost()) return true;
    const int32_t place = m_selectedSlot;
    // The host cannot remove itself, and computer players go through SetSlotType.
    if (place < 0 || place == setup->GetLocalSlot() || !IsHumanType(setup->GetSlotType(place))) return true;
    transport->KickNode(place);
    return true;
}

bool MultiplayerSetupDisplay::SetGameLocked(UIEvent* event) {
    GameSetup* setup = Setup();
    if (!setup || !setup->IsHost()) return true;
    LStr val;
    bool locked = false;
    // The value is either the word "toggle", which flips the present state, or a truth value that
    // sets it outright.
    if (event->GetString(val, "val") && Is(val, "toggle"))
        setup->SetLocked(!setup->IsLocked());
    else if (event->GetBool(locked, "val"))
        setup->SetLocked(locked);
    return true;
}

void MultiplayerSetupDisplay::Launch() {
    Transport* transport = Session();
    GameSetup* setup = Setup();
    if (!transport || !setup) return;
    // The checks concern a network host only; a joiner or a skirmish goes straight on to
    // TryStartGame.
    if (!transport->IsInstantAction() && setup->IsHost()) {
        int humans = 0, computers = 0;
        bool othersReady = true;
        for (int32_t p = 0; p < GameSetup::kSlotCount; ++p) {
            // The host's own place is skipped, so the counts cover the others: with the host and
            // two computer players, humans is 0 and computers is 2.
            if (p == setup->GetLocalSlot()) continue;
            const int32_t type = setup->GetSlotType(p);
            if (type == SetupSlotType::Human) {
                ++humans;
                if (!setup->GetSlotReady(p)) othersReady = false;
            } else if (type >= SetupSlotType::ComputerEasy && type <= SetupSlotType::ComputerHard) {
                ++computers;
            }
        }
        // A network game needs at least one other person. The text depends on whether computer
        // players are there, as they do not count towards it.
        if (humans == 0) {
            AddChatLine(LocalizedText(computers == 0 ? "LFR_HOST_NEED_MORE_PLAYERS"
                                                     : "LFR_HOST_NEED_MORE_HUMAN_PLAYERS"));
            return;
        }
        if (!othersReady) {
            AddChatLine(LocalizedText("LFR_HOST_WAITING_FOR_ALL_TO_LAUNCH"));
            return;
        }
        // The set-up record has the last word on readiness; a refusal here gives no chat line.
        if (!setup->AllJoinersReady()) return;
    }
    StandardComponent* fleet = FindChild("Fleet", nullptr);
    SetEnabled(fleet, false);
    if (transport->TryStartGame()) {
        SetEnabled(fleet, true);
        FireEvent("HostConnectingFailed", nullptr);
    }
}

// ---------------------------------------------------------------------------
// The loop

MultiplayerSetupLoopImp::MultiplayerSetupLoopImp()
    : ShellLoopBase("MultiplayerSetup", kMultiplayerSetupConfiguration) {}

MultiplayerSetupLoopImp::~MultiplayerSetupLoopImp() {
    if (s_display == m_display) s_display = nullptr;
    delete m_display;
}

void MultiplayerSetupLoopImp::Enter() {
    // A repeated Enter without a Leave drops the old display first, so its destructor has run
    // before the new one registers and takes over s_display.
    delete m_display;
    m_display = new MultiplayerSetupDisplay;
    s_display = m_display;
    ShellLoopBase::Enter();
}

void MultiplayerSetupLoopImp::Leave() {
    ShellLoopBase::Leave();
    delete m_display;
    // Cleared so that the destructor or another Enter does not delete the display a second time.
    m_display = nullptr;
    s_display = nullptr;
    InterfaceConfiguration::Release(m_configuration);
}

// Gives null when there is no memory for the loop, so the caller has to test it.
LoopMode* NewMultiplayerSetupLoop() { return new (std::nothrow) MultiplayerSetupLoopImp(); }
