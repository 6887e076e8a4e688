/*
 * Drives the main menu by messages: the layout's controls post events,
 * MainMenuDisplay::HandleEvent compares their ids with one shared table and passes each to its
 * handler, and unknown ids go on to StandardContainer. The handlers work on the session transport,
 * the FrontEndGameManager with the campaign progress, and the loop stack that decides which screen
 * runs next. MainMenuLoopImp::Enter replaces any old session with a fresh local transport before
 * the base class enters, and Update then collects finished save lists and services the transport.
 * Opening a mission selects it in the manager, prepares the transport's set-up and only then
 * switches to the game.
 */
#include "shell/MainMenu.h"

#include <cstring>
#include <new>
#include <string>

#include "audio/AudioManager.h"
#include "core/LFileSystem.h"
#include "core/LLog.h"
#include "core/LXML.h"
#include "net/GameSetup.h"
#include "net/SaveGameFile.h"
#include "net/Transport.h"
#include "net/TransportLocal.h"
#include "object/GameObjectClass.h"
#include "platform/PlatLocale.h"
#include "platform/PlatMessageBox.h"
#include "program/GameLoop.h"
#include "program/InstantAction.h"
#include "program/MissionDialog.h"
#include "program/Program.h"
#include "program/StartupTables.h"
#include "rules/PersistentFleet.h"
#include "rules/Race.h"
#include "services/Cmdline.h"
#include "services/Localized_Strings.h"
#include "services/MsgRouter.h"
#include "services/OdfId.h"
#include "services/UserProfile.h"
#include "shell/CampaignList.h"
#include "shell/CreditsLoop.h"
#include "shell/FrontEndGameManager.h"
#include "shell/IntroMovieLoop.h"
#include "shell/MultiplayerConnection.h"
#include "shell/NewMissionDialog.h"
#include "shell/OptionsScreens.h"
#include "shell/PatchUpdateScreen.h"
#include "shell/SingleMissionInfo.h"
#include "command/OverView.h"
#include "ui/CursorInterface.h"
#include "ui/InterfaceUtil.h"
#include "ui/UIEvent.h"
#include "ui/UIFramework.h"
#include "ui/UIMessages.h"

// LoadContents is where this menu reads g_GiveAllMissions, cfg_Demo, cfg_Binktest and
// cfg_DeveloperSaveLoad, so a changed value shows when the layout is next loaded.
LCONFIG_DEFINE_INT(g_GiveAllMissions, 0, false);
LCONFIG_DEFINE_INT(cfg_Demo, 0, true);
LCONFIG_DEFINE_INT(cfg_Binktest, 0, true);
LCONFIG_DEFINE_INT(cfg_FilterByCampaign, 1, true);
LCONFIG_DEFINE_INT(cfg_DeveloperSaveLoad, 0, true);
LCONFIG_DEFINE_INT(cfg_NumberOfSavedFilesToShow, 50, false);

// Carries the "type" of a set-name event over to a later load event. OnLoadCampaignGame starts
// from it and lets the load event's own "type" replace it. As a global it outlives the display.
LGlobalStr g_lastLoadType;
float g_uiToolCheckTimer = 1.0f;

namespace {

// The interface's rich-presence context of the main menu (only logged here).
constexpr int32_t kRichPresenceMainMenu = 7;
constexpr float kUIToolCheckSeconds = 1.0f;
// The transport's front-end context while the campaign screen is open.
constexpr int32_t kFrontEndContextCampaign = 3;

// The last two ids are channels subscribed to at the message router and arrive through OnMessage;
// the others are event types compared in HandleEvent.
struct MenuIds {
    MessageId loadOdfs{"SYSTEM_LOAD_ODFS"};
    MessageId loadCampaignGame{"SYSTEM_LOAD_CAMPAIGN_GAME"};
    MessageId setCampaign{"SYSTEM_SET_CAMPAIGN"};
    MessageId setNameForLoad{"SYSTEM_SET_NAME_FOR_LOAD"};
    MessageId createTransport{"SYSTEM_CREATE_TRANSPORT"};
    MessageId cleanupTransport{"SYSTEM_CLEANUP_TRANSPORT"};
    MessageId gameSetupSet{"SYSTEM_GAME_SETUP_SET"};
    MessageId setLoopContext{"SYSTEM_SET_LOOP_CONTEXT"};
    MessageId setCursorPos{"SYSTEM_SET_CURSOR_POS"};
    MessageId messageCampaign{"SYSTEM_MESSAGE_CAMPAIGN"};
    MessageId exit{"SYSTEM_EXIT"};
    MessageId systemMessage{"SYSTEM_MESSAGE"};
    MessageId guiTool{"GUI_TOOL"};
    MessageId controllerButton{"UI_CONTROLLER_BUTTON"};
    MessageId missionIndex{"MAIN_MENU_MISSION_INDEX"};
    MessageId missionList{"MAIN_MENU_MISSION_LIST"};
    MessageId setDeleteMission{"MAIN_MENU_SET_DELETE_MISSION"};
    MessageId deleteMission{"MAIN_MENU_DELETE_MISSION"};
    MessageId campaignScreen{"MAIN_MENU_CAMPAIGN_SCREEN"};
    MessageId messageButton{"SYSTEM_MESSAGE_BUTTON"};
    MessageId loadSavedGame{"SYSTEM_LOAD_SAVED_GAME"};
    MessageId storageStatus{"STORAGE_DEVICE_STATUS"};
    MessageId storageMounted{"STORAGE_DEVICE_MOUNTED"};
};

const MenuIds& Ids() { return CurrentIds<MenuIds>(); }

// A function-local static is made on first use, so logging does not depend on the order in which
// globals are constructed.
LogSource& ErrorLog() {
    static LogSource s_error("Error");
    return s_error;
}

// Ids layouts may name that no screen handles: registered so that a layout's
// event is a known message.
void RegisterUnhandledIds() {
    static const char* const kNames[] = {"SYSTEM_DELETE_GAME",
                                         "SYSTEM_SELECT_SLOT",
                                         "SYSTEM_SET_RACE",
                                         "SYSTEM_SET_SLOT_TYPE",
                                         "SYSTEM_SET_MAP",
                                         "SYSTEM_SET_GAME_TYPE",
                                         "SYSTEM_SET_ERA",
                                         "SYSTEM_SET_GAME_LOCKED",
                                         "SYSTEM_KICK_PLAYER",
                                         "SYSTEM_LAUNCH_GAME",
                                         "SYSTEM_SEND_CHAT_MESSAGE",
                                         "XBOX_SHOW_GAMER_CARD",
                                         "XBOX_SUBMIT_REVIEW",
                                         "KLD_SELECT_PLAYER",
                                         "XBOX_SHOW_ACHIEVEMENTS",
                                         "MP_SET_GAME_TYPE_RANKED",
                                         "MP_SET_GAME_TYPE_NON_RANKED",
                                         "MP_SET_GAME_MODE_DEATHMATCH",
                                         "MP_SET_GAME_MODE_PLANET_CONQUER",
                                         "MP_SET_GAME_MODE_SCRIPTED_MISSION",
                                         "MP_SET_ERA_Zan",
                                         "MP_SET_ERA_Qir",
                                         "MP_SET_ERA_Vym",
                                         "MP_SET_ERA_ANY",
                                         "LEADERBOARD_SET_VIEW",
                                         "LEADERBOARD_SET_GAMEMODE",
                                         "LEADERBOARD_SET_BOARD",
                                         "LEADERBOARD_BROWSE_UP",
                                         "LEADERBOARD_BROWSE_DOWN",
                                         "ACTIVE_CONTROLER_STATUS"};
    // Constructing the id is what registers the name; the object itself is not needed afterwards.
    for (const char* name : kNames) MessageId id(name);
}

// "filename", else "val"; empty when neither.
LStr NameOf(UIEvent* event) {
    LStr name;
    if (!event->GetString(name, "filename")) event->GetString(name, "val");
    return name;
}

bool Is(const LStr& text, const char* other) { return std::strcmp(text.c_str(), other) == 0; }

// The tail is compared without a dot: "a.sav" with "sav" compares from index 2. The length test
// comes first because a shorter text would put the pointer before its start.
bool EndsWith(const LStr& text, const char* tail) {
    const size_t n = std::strlen(tail);
    const size_t length = size_t(text.GetLength());
    return length >= n && std::strcmp(text.c_str() + length - n, tail) == 0;
}

// An event without "editMode" leaves the command line's flag as it was.
void StoreEditFlag(UIEvent* event) {
    bool edit = false;
    if (g_pCmdline && event->GetBool(edit, "editMode")) g_pCmdline->SetEditMode(edit);
}

// A whole decimal number of the text (locale-free); false for anything else.
bool ParseWholeInt(const LStr& text, int32_t& out) {
    // Empty text counts as 0 and succeeds, so a set-up event with an empty value sets 0 instead of
    // being refused.
    if (text.IsEmpty()) {
        out = 0;
        return true;
    }
    const char* end = nullptr;
    out = plat::ParseInt(text.c_str(), &end);
    // The parse must have moved and must have stopped at the terminator: "12" passes, "12x" stops
    // at the x and fails. The output is written even on failure, so callers test the result first.
    return end && end != text.c_str() && *end == '\0';
}

}  // namespace

const char* MainMenuPadButtonName(int id) {
    // The controller's names; the menu's triggers take "" for other buttons.
    const char* name = PadButtonName(id);
    // Never null, because OnControllerButton builds a std::string from the result, and that is
    // undefined for a null pointer.
    return name ? name : "";
}

// Ends the session whatever its kind, and does nothing when there is none. A transport pointer
// fetched before this call must not be used after it; callers that need a session make a new one.
void ReleaseLocalTransport() {
    Transport* transport = Transport::GetSessionTransport();
    if (!transport) return;
    transport->Quit();
    if (transport->IsLocal())
        transport->EndSession();  // a local transport deletes itself and clears its global
    else
        DestroyTransport(TRANSPORT_SESSION);
}

// ---------------------------------------------------------------------------
// The display

MainMenuDisplay::MainMenuDisplay() : DisplayInterface() {
    // Done in the constructor so that the names are known before LoadContents reads a layout that
    // may use them.
    RegisterUnhandledIds();
    SetName("MainMenu");
    Register(UILAYER_FRONT_END, 1);
}

MainMenuDisplay::~MainMenuDisplay() {
    // The loader reads into this display's records: it ends first.
    if (IsCampaignListLoading()) StopCampaignListLoad(nullptr);
    // The router holds this display as a listener, so both nodes have to go before the object
    // does.
    Unsubscribe(m_storageStatus);
    Unsubscribe(m_storageMounted);
    Unregister(this, UILAYER_FRONT_END);
    ReleaseSavedGames();
}

// Takes the member by reference to null it: a second call then does nothing, and the next opening
// sees that it has to subscribe again.
void MainMenuDisplay::Unsubscribe(MsgListenerListElement*& node) {
    if (node) MsgRouter::GetInstance()->RemoveListener(node, this);
    node = nullptr;
}

void MainMenuDisplay::OnMessage(MsgListenerListElement* node, void* payload) {
    // A member is null while not subscribed, so the node is tested first; otherwise a null node
    // would match it.
    if (node && node == m_storageStatus) {
        FireEvent("StorageDeviceChange", nullptr);
        return;
    }
    if (node && node == m_storageMounted) {
        CheckAutosave(this);
        return;
    }
    DisplayInterface::OnMessage(node, payload);
}

// An event without "val" counts as closing. Opening subscribes only where the member is still
// null, so two openings in a row do not leave a second listener behind.
bool MainMenuDisplay::OnCampaignScreen(UIEvent* event) {
    bool open = false;
    event->GetBool(open, "val");
    Transport* local = Transport::GetSessionTransport();
    if (open) {
        if (!m_storageMounted)
            m_storageMounted = MsgRouter::GetInstance()->AddListener(Ids().storageMounted, nullptr, this);
        if (!m_storageStatus)
            m_storageStatus = MsgRouter::GetInstance()->AddListener(Ids().storageStatus, nullptr, this);
        // Checked once on opening; the mounted channel repeats the check when a device appears
        // while the screen is open.
        CheckAutosave(this);
        if (local) local->m_frontEndContext = kFrontEndContextCampaign;
    } else {
        Unsubscribe(m_storageMounted);
        Unsubscribe(m_storageStatus);
        if (local) local->SetState(Transport::STATE_MAINMENU);
    }
    return true;
}

bool MainMenuDisplay::OnMissionList(UIEvent* event) {
    bool open = false;
    event->GetBool(open, "val");
    Transport* local = Transport::GetSessionTransport();
    if (open) {
        // A deletion mark left from an earlier opening is dropped, since the button pointer refers
        // to a child of the list as it was then.
        m_deleteIndex = -1;
        m_deleteButton = nullptr;
        if (!m_storageStatus)
            m_storageStatus = MsgRouter::GetInstance()->AddListener(Ids().storageStatus, nullptr, this);
        if (local) local->m_frontEndContext = kFrontEndContextCampaign;
        return true;
    }
    Unsubscribe(m_storageStatus);
    // The loader is stopped before the list is emptied, because Update turns a finished load into
    // new buttons.
    StopCampaignListLoad(this);
    if (auto* list = dynamic_cast<StandardContainer*>(FindChild("MissionList", nullptr)))
        list->DetachAllChildren();
    if (local) local->SetState(Transport::STATE_MAINMENU);
    return true;
}

// The vector owns its records. The loader writes into them, so it must have ended before this
// runs, as the destructor ensures.
void MainMenuDisplay::ReleaseSavedGames() {
    for (SaveGameFile* f : m_savedGames) delete f;
    m_savedGames.clear();
}

void MainMenuDisplay::LoadContents() {
    Program::Step("MainMenuLoad");
    // The movie test layout replaces the whole menu: no transport state, version text or build
    // events are set for it.
    if (cfg_Binktest != 0) {
        LoadXmlFile(kBinktestLayout);
        return;
    }
    if (!LoadXmlFile(kMainMenuLayout)) {
        // A modder's layout that cannot be read ends the program with a
        // word, not with a black screen.
        m_layoutRefused = true;
        LLOG(ErrorLog(), LOG_ERROR, "The main menu layout %s cannot be read: the program ends\n",
             kMainMenuLayout);
        LStr text("The main menu layout ");
        text.Append(kMainMenuLayout);
        text.Append(" cannot be read.");
        const plat::MessageBoxButton ok{1, "OK", true};
        plat::ShowMessageBox(LocalizedText("UI_INITIALIZATION_ERROR_TITLE"), text.c_str(), &ok, 1);
        // The exit code is set before the quit is asked for. MainMenuLoopImp::Enter still runs to
        // its end afterwards and looks at the refused flag before it logs the menu as shown.
        g_Program.SetExitCode(1);
        LoopModeQuit(nullptr);
        return;
    }
    if (Transport* local = Transport::GetSessionTransport()) local->SetState(Transport::STATE_MAINMENU);
    if (StandardComponent* version = FindChild("Version", nullptr)) {
        // The text is sent as an event, so the "Version" component may be of any kind that handles
        // it, without a cast.
        UIEvent text(UIMessage(UIMSG_SET_TEXT), GetVersionString());
        version->HandleEvent(&text);
    }
    FrontEndGameManager* manager = GetFrontEndGameManager();
    if (g_GiveAllMissions != 0 && manager) manager->UnlockAllMissions();
    // A sequence goes on from its current mission (none chosen yet: nothing
    // to open, and no error to show).
    if (manager && manager->IsSequence() && !manager->GetCurrentMissionFile().IsEmpty()) {
        // Goes the same way as a click: OnSetNameForLoad selects the mission and writes its title
        // into "NextMission" before "DoContinue" fires.
        UIEvent load(Ids().setNameForLoad, manager->GetCurrentMissionFile().c_str());
        HandleEvent(&load);
        FireEvent("DoContinue", nullptr);
    }
    FireEventDown("ReleaseBuild");
    FireEventDown("PC");
    // "PostLoad" is a layout's own trigger: nothing to declare beforehand.
    if (cfg_Demo != 0) FireEventDown("Demo");
    FireDeferredTriggers(this);
    LLOG(LOG_SYSTEM, LOG_SPEW, "Rich presence context %d\n", kRichPresenceMainMenu);
    if (cfg_DeveloperSaveLoad != 0) FireEvent("ShowAllMissions", nullptr);
    if (cfg_FullSave != 0) FireEvent("DevSaveLoad", nullptr);
}

void MainMenuDisplay::Update(float dt) {
    // A finished list loader's buttons are made here, on the main thread.
    CollectCampaignListLoad(this);
    StandardContainer::Update(dt);
    if (Transport* local = Transport::GetSessionTransport()) {
        // The lobby is pumped only until the game is launched, while Service runs either way.
        if (!local->IsLaunched()) local->PumpLobby();
        local->Service();
        // Looked up again instead of reusing the pointer, in case the first Service ended the
        // session.
        if (Transport* still = Transport::GetSessionTransport()) still->Service();
    }
    CheckUIToolFile(dt);
}

// The first matching id wins. Of the handlers called here only OnSetNameForLoad and
// OnLoadCampaignGame can return false, when their file cannot be opened; other known ids count as
// handled even when a value was missing or refused.
bool MainMenuDisplay::HandleEvent(UIEvent* event) {
    if (!event) return false;
    const MenuIds& ids = Ids();
    const MessageId type = event->GetType();
    if (type == ids.loadOdfs) return OnLoadOdfs(event);
    if (type == ids.loadCampaignGame) return OnLoadCampaignGame(event);
    if (type == ids.setCampaign) return OnSetCampaign(event);
    if (type == ids.setNameForLoad) return OnSetNameForLoad(event);
    if (type == ids.createTransport) return OnCreateTransport(event);
    if (type == ids.cleanupTransport) return OnCleanupTransport(event);
    if (type == ids.gameSetupSet) return OnGameSetupSet(event);
    if (type == ids.setLoopContext) return OnSetLoopContext(event);
    if (type == ids.setCursorPos) return OnSetCursorPos(event);
    if (type == ids.messageCampaign) return OnMessageCampaign(event);
    if (type == ids.exit) return OnExit(event);
    if (type == ids.systemMessage) return OnSystemMessage(event);
    if (type == ids.guiTool) return OnGuiTool(event);
    if (type == ids.controllerButton) {
        OnControllerButton(event);
        return true;
    }
    if (type == ids.campaignScreen) return OnCampaignScreen(event);
    if (type == ids.missionList) return OnMissionList(event);
    if (type == ids.missionIndex) {
        int index = -1;
        if (event->GetInt(index, "val")) ShowSavedGameDetails(this, index);
        return true;
    }
    if (type == ids.setDeleteMission) {
        // Only a button of the list marks itself: the one at its index.
        int index = -1;
        if (!event->GetContext() || !event->GetInt(index, "index")) return true;
        auto* list = dynamic_cast<StandardContainer*>(FindChild("MissionList", nullptr));
        // The index comes from the event and the list may have changed since, so it is checked
        // against the present child count before use.
        StandardComponent* sender =
            list && index >= 0 && index < list->GetChildCount() ? list->GetChild(index) : nullptr;
        if (!sender) return true;
        m_deleteButton = sender;
        m_deleteIndex = index;
        sender->FireEvent("CallForDelete", nullptr);
        return true;
    }
    // Only forgets the marked button; no file is touched in this branch.
    if (type == ids.deleteMission) {
        m_deleteIndex = -1;
        m_deleteButton = nullptr;
        return true;
    }
    if (type == ids.messageButton) return OnMessageButton(event);
    if (type == ids.loadSavedGame) return OnLoadSavedGame(event);
    return StandardContainer::HandleEvent(event);
}

// ---------------------------------------------------------------------------
// Loop-mode and set-up messages

bool MainMenuDisplay::OnSetLoopContext(UIEvent* event) {
    LStr val;
    event->GetString(val, "val");
    if (Is(val, "Credits")) {
        if (LoopMode* credits = NewCreditsLoop()) LoopModeSwitchTo(credits, 0);
        return true;
    }
    if (Is(val, "PreMenu") || Is(val, "AttractMode")) {
        if (LoopMode* title = NewPreMenuLoop()) LoopModeSwitchTo(title, 0);
        return true;
    }
    // The options and patch screens are pushed over the menu and pop back to it.
    LoopMode* (*const settings)() = Is(val, "GameSettings")       ? &NewGameSettingsLoop
                                    : Is(val, "GraphicsSettings") ? &NewGraphicsSettingsLoop
                                    : Is(val, "SoundSettings")    ? &NewSoundSettingsLoop
                                    : Is(val, "PatchUpdate")      ? &NewPatchUpdateLoop
                                                                  : nullptr;
    // The chain above only picks a factory function. The screen is made here, and a null result
    // leaves the menu as it is.
    if (settings) {
        if (LoopMode* screen = settings()) LoopModePush(screen, 0);
        return true;
    }
    if (Is(val, "SingleMissionInfo")) {
        LStr kind;
        event->GetString(kind, "type");
        // Other kinds do nothing, yet the event still counts as handled.
        if (Is(kind, "random"))
            if (LoopMode* screen = NewSingleMissionInfoLoop(kSingleMissionTransport))
                LoopModeSwitchTo(screen, 0);
        return true;
    }
    // A network game replaces the menu; a skirmish comes back to it.
    if (Is(val, "MultiPlayer")) {
        if (LoopMode* connection = NewMultiplayerConnectionLoop(0)) LoopModeSwitchTo(connection, 0);
        return true;
    }
    if (Is(val, "MissionSetup")) {
        if (LoopMode* connection = NewMultiplayerConnectionLoop(1)) LoopModePush(connection, 0);
        return true;
    }
    // An unknown loop name is swallowed here and does not reach the base class.
    return true;
}

bool MainMenuDisplay::OnExit(UIEvent*) {
    // The menu's own transport is always there: with a screen below it the
    // menu returns to it, else the program ends.
    if (LoopModeGetStackedCount() > 0)
        LoopModePop();
    else
        LoopModeQuit(nullptr);
    return true;
}

bool MainMenuDisplay::OnCreateTransport(UIEvent* event) {
    LStr val;
    // Without "val" the present session stays. With any value it is released, so a value other
    // than "LocalInstantAction" leaves no session transport, which is why the other handlers test
    // for null.
    if (!event->GetString(val, "val")) return true;
    ReleaseLocalTransport();
    if (!Is(val, "LocalInstantAction")) return true;
    TransportLocalInstantAction* transport = new (std::nothrow) TransportLocalInstantAction();
    if (!transport) return true;
    Transport::SetSessionTransport(transport);
    const FrontEndGameManager* manager = GetFrontEndGameManager();
    transport->SetPlayer(manager ? manager->GetPlayerName() : "Player", "", "", 0, 0);
    transport->CreateGameSetup(true, 0, 0);
    // The game name is made from the local player's name, so the player has to be set before this.
    const LStr gameName = MakeDefaultGameName(transport->GetLocalPlayerName().c_str());
    transport->StartLocal(gameName.c_str(), "", 0);
    // Possible only now: the set-up it changes is made by CreateGameSetup above.
    if (GameSetup* setup = transport->GetGameSetup()) setup->SetRandomMap(true);
    return true;
}

bool MainMenuDisplay::OnCleanupTransport(UIEvent*) {
    ReleaseLocalTransport();
    return true;
}

bool MainMenuDisplay::OnGameSetupSet(UIEvent* event) {
    LStr key, val;
    if (!event->GetString(key, "key") || !event->GetString(val, "val")) return true;
    Transport* local = Transport::GetSessionTransport();
    GameSetup* setup = local ? local->GetGameSetup() : nullptr;
    if (!setup) return true;
    // The era is given as a name, so it is dealt with before the whole-number check that the other
    // keys share.
    if (Is(key, "Era")) {
        setup->SetEra(FindEraByName(val.c_str()));
        return true;
    }
    // Unknown keys leave here quietly, so that the refusal logged below is about a bad value and
    // not a key this menu does not know.
    const bool known = Is(key, "Planets") || Is(key, "CommandPoints") || Is(key, "Race");
    if (!known) return true;
    int32_t value = 0;
    if (!ParseWholeInt(val, value) || value < 0) {
        LLOG(LOG_SYSTEM, LOG_WARN, "Main menu: set-up value %s \"%s\" refused\n", key.c_str(), val.c_str());
        return true;
    }
    if (Is(key, "Planets")) {
        setup->SetPlanets(value);
    } else if (Is(key, "CommandPoints")) {
        setup->SetCommandPoints(value);
    } else if (value >= RaceLoader::GetRaceCount()) {
        LLOG(LOG_SYSTEM, LOG_WARN, "Main menu: race %d refused (%d races)\n", value,
             RaceLoader::GetRaceCount());
    } else {
        // Changes the local player's slot only; other slots keep their race.
        setup->SetSlotRace(setup->GetLocalSlot(), value);
    }
    return true;
}

bool MainMenuDisplay::OnMessageCampaign(UIEvent*) {
    if (Transport* local = Transport::GetSessionTransport())
        local->m_frontEndContext = kFrontEndContextCampaign;
    return true;
}

bool MainMenuDisplay::OnSystemMessage(UIEvent* event) {
    StoreEditFlag(event);
    return true;
}

bool MainMenuDisplay::OnSetCursorPos(UIEvent* event) {
    LStr name;
    event->GetString(name, "name");
    // An unknown name keeps the present cursor container.
    if (StandardComponent* child = FindChild(name.c_str(), nullptr))
        GetUIFrameworkState().cursorContainer = child;
    return true;
}

bool MainMenuDisplay::OnMessageButton(UIEvent* event) {
    LStr val;
    event->GetString(val, "val");
    // With an autosave found, the layout is asked to show its prompt first instead of starting the
    // campaign at once.
    if (Is(val, "StartCampaign"))
        FireEvent(m_autosaveFound ? "Prompt_StartCampaign" : "StartCampaign", nullptr);
    return true;
}

// Looks up a class for each odf file of the ships folder by its file name. The returned classes
// are not used; a missing file system or folder is passed over.
bool MainMenuDisplay::OnLoadOdfs(UIEvent*) {
    if (!g_pDataFileSystem) return true;
    LFileSystem::Directory* ships = g_pDataFileSystem->FindDirectory("\\odf\\ships");
    if (!ships) return true;
    LDynArrayBase<LFileSystem::File*> files;
    static const char* const kOdf[] = {"odf"};
    ships->FindFilesWithExtensions(files, kOdf, 1);
    for (LFileSystem::File* f : files) GameObjectClass::FindRuntimeClassByName(f->m_name.c_str());
    return true;
}

bool MainMenuDisplay::OnSetCampaign(UIEvent* event) {
    LStr val;
    event->GetString(val, "val");
    bool populate = false;
    event->GetBool(populate, "populateCampaign");
    FrontEndGameManager* manager = GetFrontEndGameManager();
    if (!manager) return true;
    // "clear" is reserved: it empties the manager's campaign, so a campaign of that name cannot be
    // chosen through this event.
    if (Is(val, "clear")) {
        manager->Clear();
        return true;
    }
    // The campaign is loaded whether or not a list was asked for; the list load starts only after
    // a successful one, since it follows the chosen campaign.
    if (manager->LoadCampaign(val.c_str()) && populate) StartCampaignListLoad(this);
    return true;
}

void MainMenuDisplay::OnControllerButton(UIEvent* event) {
    if (!event) return;
    LStr name;
    // An event that already carries its translated name is only passed on. This keeps a name from
    // being built twice when one display hands the event to another.
    if (event->GetString(name, "controllerEvent")) {
        FireEventDown(name.c_str());
        SendEventToChildren(event);
        return;
    }
    int id = 0;
    bool state = false;
    if (!event->GetInt(id, "id") || !event->GetBool(state, "state")) return;
    // A button named X gives "XPress_DI" when pressed and "XRelease_DI" when let go. A button
    // without a name gives plain "Press_DI" or "Release_DI".
    std::string fired = MainMenuPadButtonName(id);
    fired += state ? "Press" : "Release";
    fired += "_DI";
    FireEventDown(fired.c_str());
    // The name is stored in the event itself, so the children receive it ready made.
    event->SetString(fired.c_str(), "controllerEvent");
    SendEventToChildren(event);
    FireEventDown(state ? "ButtonPress" : "ButtonRelease");
}

// ---------------------------------------------------------------------------
// Loading a saved game or a mission

void MainMenuDisplay::RefuseLoad(UIEvent* event) {
    LStr button;
    event->GetString(button, "buttonName");
    auto* list = dynamic_cast<StandardContainer*>(FindChild("MissionList", nullptr));
    if (list) {
        // Removing the trigger keeps the refused entry from going on to its launch. The list then
        // shows its error, and the click on "Previous" below takes the player back.
        if (StandardComponent* b = list->FindChild(button.c_str(), nullptr)) b->ClearTrigger("DoLaunch");
        list->FireEvent("ErrorNoGameToLoad", nullptr);
    }
    if (StandardComponent* previous = FindChild("Previous", nullptr)) previous->FireEvent("Click", nullptr);
}

bool MainMenuDisplay::OnSetNameForLoad(UIEvent* event) {
    const LStr name = NameOf(event);
    LStr type;
    // An event without a type leaves the last one in place.
    if (event->GetString(type, "type")) g_lastLoadType.Set(type.c_str());
    FrontEndGameManager* manager = GetFrontEndGameManager();
    if (!manager) return true;
    // A name ending in "sol" is a mission and is selected directly; any other name is opened as a
    // saved game.
    if (!EndsWith(name, "sav") && EndsWith(name, "sol")) {
        manager->SelectMissionByFile(name.c_str());
    } else {
        SaveGameFile file(name.c_str(), true);
        if (file.m_failed) {
            RefuseLoad(event);
            return false;
        }
        // The save's whole campaign state replaces the manager's, but only after the file is known
        // to have opened, so a refused file leaves the progress alone.
        manager->SetCampaignState(file.m_campaignState);
    }
    // Done after the selection, because the title asked for is that of the mission now current.
    if (StandardComponent* next = FindChild("NextMission", nullptr)) {
        UIEvent text(UIMessage(UIMSG_SET_TEXT), manager->GetCurrentMissionTitle());
        next->HandleEvent(&text);
    }
    return true;
}

bool MainMenuDisplay::OnLoadCampaignGame(UIEvent* event) {
    StoreEditFlag(event);
    FrontEndGameManager* manager = GetFrontEndGameManager();
    LStr name = NameOf(event);
    // The event's name comes first, then the manager's current mission; with neither there is
    // nothing to load.
    if (name.IsEmpty() && manager) name = manager->GetCurrentMissionFile();
    if (name.IsEmpty()) return true;
    Program::Step("MainMenuLoadGame");
    {
        // Opened only to test the file and read its kind and campaign state. The inner block
        // closes this object before the game below opens the same name.
        SaveGameFile file(name.c_str(), true);
        if (file.m_failed) {
            LLOG(LOG_SYSTEM, LOG_WARN, "Main menu: %s cannot be opened\n", name.c_str());
            RefuseLoad(event);
            return false;
        }
        if (manager) {
            // A save selects the mission its campaign state had reached, not its own file name; a
            // plain mission is selected by the name it was opened with.
            if (file.m_saveGameType != SAVEGAME_MISSION) {
                manager->SelectMissionByFile(file.m_campaignState.GetCurrentMission().c_str());
            } else {
                manager->SelectMissionByFile(name.c_str());
                // The first mission of a sequence, entry 0, takes the difficulty from the user's
                // profile. Later entries keep what the campaign state already holds.
                if (manager->IsSequence() && manager->GetSelectedEntry() == 0 && g_pUserProfile)
                    manager->GetCampaignState().SetDifficulty(g_pUserProfile->GetDifficulty(false));
            }
        }
    }
    // Replaced by the era of the selected mission's date; it stands when no mission is selected.
    int32_t era = 3;
    if (const MissionInfo* selected = manager ? manager->GetSelectedMission() : nullptr)
        era = FindEraByYear(selected->GetDate());
    LStr type(g_lastLoadType.c_str());
    // Relies on GetString leaving the text alone when the event has no "type", so that the
    // remembered one applies.
    event->GetString(type, "type");
    if (IsInstantActionSessionFile(name.c_str())) {
        // A skirmish session carries its own set-up: both sides build.
        OpenInstantActionSession(name.c_str());
    } else {
        Transport* local = Transport::GetSessionTransport();
        // The session may be gone by now, for instance after a clean-up event, and the set-up
        // below needs one.
        if (!local) {
            if (TransportLocal* made = new (std::nothrow) TransportLocal()) {
                Transport::SetSessionTransport(made);
                made->CreateGameSetup(true, 0, 0);
                local = made;
            }
        }
        if (GameSetup* setup = local ? local->GetGameSetup() : nullptr) {
            // Only the exact text "skirmish" gives the first value; an empty or unknown type gives
            // the second. Type and era are set before the game is started on this transport.
            setup->SetGameType(Is(type, "skirmish") ? 8 : 2);
            setup->SetEra(era);
        }
        StartCommandLineGame(name.c_str(), local);
    }
    // A mission with a fleet file of its own goes through the mission screen
    // (the game folders know files by their bare names). Its session is
    // made first: the screen's launch opens the game on it, with the player
    // in the first place, as a mission without a fleet file is opened.
    if (MissionHasFleet(name.c_str())) {
        LLOG(ErrorLog(), LOG_WARN, "When do we get here?\n");
        if (LoopMode* screen = NewSingleMissionInfoLoop(kSingleMissionCampaign)) LoopModeSwitchTo(screen, 0);
        return true;
    }
    if (LoopMode* game = NewGameLoop(name.c_str(), 0)) LoopModeSwitchTo(game, 0);
    return true;
}

bool MainMenuDisplay::OnLoadSavedGame(UIEvent*) {
    MissionDialog* dialog = NewMissionDialog();
    if (!dialog) return true;
    char buffer[kMissionDialogBufferChars] = {};
    const bool chosen = dialog->OpenDialog(buffer, true);
    // The caller owns the dialog. It is deleted before the load, which may switch loops.
    delete dialog;
    // An empty name counts as a cancel. Passed on, it would make OnLoadCampaignGame fall back to
    // the manager's current mission.
    if (!chosen || !buffer[0]) return true;
    // Carries no "type", so the last remembered load type decides the game type.
    UIEvent load(Ids().loadCampaignGame);
    load.SetString(buffer, "filename");
    HandleEvent(&load);
    return true;
}

// ---------------------------------------------------------------------------
// The UI tool

bool MainMenuDisplay::OnGuiTool(UIEvent* event) {
    auto* container = dynamic_cast<StandardContainer*>(FindChild("UIToolContainer", nullptr));
    if (!container) return true;
    LStr val;
    event->GetString(val, "val");
    // "quit" is reserved here and is tried neither as a layout nor as an event name.
    if (Is(val, "quit")) {
        FireEvent("Reset", nullptr);
        return true;
    }
    // A bare data name only: no folder, no drive, no leading dot.
    const bool bare = !val.IsEmpty() && val.c_str()[0] != '.' && !std::strchr(val.c_str(), '/') &&
                      !std::strchr(val.c_str(), '\\') && !std::strchr(val.c_str(), ':');
    bool loaded = false;
    if (bare) {
        loaded = ReadLayoutFile(val.c_str(), [&](const LXMLElement* root) {
            // Detached inside the callback, so a name that yields no layout leaves the old
            // children in place; the fallback further down fires its event at them.
            container->DetachAllChildren();
            static const char* const kTaken[] = {
                "UIMode",           "StandardContainer", "StandardScrollRegion", "StandardButton",
                "StandardPureText", "StandardMultiIcon", "StandardSprite",       "FleetConstructionMode"};
            // A root element listed above decides the component's kind; any other root name is
            // read as a plain container.
            const char* kind = "StandardContainer";
            for (const char* k : kTaken)
                if (std::strcmp(root->GetName(), k) == 0) kind = k;
            StandardComponent* child = CreateComponentByElementName(kind, container);
            if (!child) return;
            // The child joins the container before its properties are read, so it already has its
            // parent at that point.
            container->AppendChild(child);
            child->ReadProperties(root);
            child->SetVisible(true);
        });
    } else if (!val.IsEmpty()) {
        LLOG(LOG_SYSTEM, LOG_WARN, "UI tool: %s is not a bare file name; refused\n", val.c_str());
    }
    // A value that loads no layout is taken as the name of an event for the children, so one
    // message serves both uses.
    if (!loaded) {
        for (int i = 0; i < container->GetChildCount(); ++i)
            if (StandardComponent* child = container->GetChild(i)) child->FireEvent(val.c_str(), nullptr);
        return true;
    }
    if (g_pDataFileSystem) {
        if (LFileSystem::File* f = g_pDataFileSystem->FindFileByPath(val.c_str())) {
            if (f->m_directory) g_pDataFileSystem->Rescan(f->m_directory->m_path.c_str());
            // Found again after the rescan instead of reusing the first pointer, and its time
            // noted for CheckUIToolFile. Without the new time the same file would be loaded again
            // at every check.
            if (LFileSystem::File* again = g_pDataFileSystem->FindFileByPath(val.c_str())) {
                m_uiToolFileTime[0] = again->m_writeTimeLow;
                m_uiToolFileTime[1] = again->m_writeTimeHigh;
                m_uiToolFile.Set(val.c_str());
            }
        }
    }
    // Both may still point at components of the layout just taken out, so they are cleared.
    GetCursorInterface().SetCaptureDisplay(nullptr);
    GetUIFrameworkState().cursorContainer = nullptr;
    return true;
}

void MainMenuDisplay::CheckUIToolFile(float dt) {
    // Counts down even while no file is watched, so the first check after a tool layout is loaded
    // comes at once if a second has already passed. After that it comes about once a second, some
    // 60 frames at 60 a second.
    g_uiToolCheckTimer -= dt;
    if (m_uiToolFile.IsEmpty() || g_uiToolCheckTimer > 0.0f || !g_pDataFileSystem) return;
    g_uiToolCheckTimer = kUIToolCheckSeconds;
    LFileSystem::File* f = g_pDataFileSystem->FindFileByPath(m_uiToolFile.c_str());
    if (f && f->m_directory) g_pDataFileSystem->Rescan(f->m_directory->m_path.c_str());
    // The directory was rescanned, so the record is fetched afresh; the old one may be out of
    // date.
    f = g_pDataFileSystem->FindFileByPath(m_uiToolFile.c_str());
    // Any difference in either half of the time counts, an older one too. A file that is missing
    // at the moment is simply looked for again at the next check.
    if (!f || (f->m_writeTimeLow == m_uiToolFileTime[0] && f->m_writeTimeHigh == m_uiToolFileTime[1])) return;
    UIEvent reload(Ids().guiTool, m_uiToolFile.c_str());
    OnGuiTool(&reload);
}

// ---------------------------------------------------------------------------
// The loop

MainMenuLoopImp::MainMenuLoopImp() : ShellLoopBase("MainMenu", "") {}

MainMenuLoopImp::~MainMenuLoopImp() { delete m_display; }

void MainMenuLoopImp::Enter() {
    Program::Step("MainMenuEnter");
    // Covers an Enter without a Leave in between; after a Leave the pointer is null and this does
    // nothing.
    delete m_display;
    m_display = new MainMenuDisplay;
    if (AudioManager* audio = GetAudioManager()) audio->ForceUnpause();
    // A session left by whatever ran before ends here, before the new local one takes its place.
    ReleaseLocalTransport();
    if (TransportLocal* local = new (std::nothrow) TransportLocal()) {
        Transport::SetSessionTransport(local);
        local->CreateGameSetup(true, 0, 0);
        const FrontEndGameManager* manager = GetFrontEndGameManager();
        local->SetPlayer(manager ? manager->GetPlayerName() : "Player", "", "", 0, 0);
    }
    // Comes after the transport is in place, because the display's LoadContents sets the state on
    // it. The refused flag is read only afterwards, as loading is what sets it.
    ShellLoopBase::Enter();
    if (m_display && !m_display->IsLayoutRefused()) LLOG(LOG_SYSTEM, LOG_LOG, "Main menu shown\n");
}

void MainMenuLoopImp::Leave() {
    ShellLoopBase::Leave();
    // Deleted only after the base class has left, and then nulled so that the destructor does not
    // delete it again.
    delete m_display;
    m_display = nullptr;
    InterfaceConfiguration::Release(m_configuration);
}

// Null when memory runs out, so callers test the result before switching to it.
LoopMode* NewMainMenuLoop() { return new (std::nothrow) MainMenuLoopImp; }
