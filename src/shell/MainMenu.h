// The main menu: the hub of the front end, a shell loop ("MainMenu") whose
// screen is the layout "mainmenu.xml". The layout names the buttons and
// binds them to the system messages handled here; the code only reacts to
// those messages, fires named events back into the layout and changes
// screens through loop-stack requests. Also here: the developers' UI tool,
// which loads a layout file into the menu and reloads it when it changes.
// Threads: the main thread.
// State: presentation. Set-up changes go through the transport's set-up
// before a game starts; nothing here writes simulation state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/LConfigValue.h"
#include "core/LStr.h"
#include "shell/ShellLoopBase.h"
#include "ui/DisplayInterface.h"

class MsgListenerListElement;
class SaveGameFile;
class UIEvent;

extern int g_GiveAllMissions;
extern int cfg_Demo;
extern int cfg_Binktest;
extern int cfg_FilterByCampaign;
extern int cfg_DeveloperSaveLoad;
extern int cfg_NumberOfSavedFilesToShow;
extern LGlobalStr g_lastLoadType;
extern float g_uiToolCheckTimer;

// The layouts the menu loads.
inline constexpr const char kMainMenuLayout[] = "mainmenu.xml";
inline constexpr const char kBinktestLayout[] = "binktest.xml";
// The skirmish the Instant Action row starts.
inline constexpr const char kInstantActionSession[] = "sol/kld_mp04_conquest.ias";

class MainMenuLoop {
public:
    virtual ~MainMenuLoop() = default;
};

class MainMenuDisplay : public DisplayInterface {
public:
    MainMenuDisplay();
    ~MainMenuDisplay() override;

    void Update(float dt) override;
    void LoadContents() override;
    void OnControllerButton(UIEvent* event) override;
    bool HandleEvent(UIEvent* event) override;
    // The menu holds the front end's cursor.
    bool CanHoldCursor() override { return true; }

    virtual bool OnMessageButton(UIEvent* event);
    virtual bool OnLoadOdfs(UIEvent* event);
    virtual bool OnLoadCampaignGame(UIEvent* event);
    virtual bool OnSetCampaign(UIEvent* event);
    virtual bool OnSetNameForLoad(UIEvent* event);
    virtual bool OnCreateTransport(UIEvent* event);
    virtual bool OnCleanupTransport(UIEvent* event);
    virtual bool OnGameSetupSet(UIEvent* event);
    virtual bool OnSetLoopContext(UIEvent* event);
    virtual bool OnSetCursorPos(UIEvent* event);
    virtual bool OnMessageCampaign(UIEvent* event);
    virtual bool OnExit(UIEvent* event);
    virtual bool OnSystemMessage(UIEvent* event);
    virtual bool OnGuiTool(UIEvent* event);
    // The saved-game open dialog; the choice goes on as a campaign-game load.
    virtual bool OnLoadSavedGame(UIEvent* event);
    // The campaign screen and its mission list opened ("val" true) or closed.
    virtual bool OnCampaignScreen(UIEvent* event);
    virtual bool OnMissionList(UIEvent* event);
    // The storage messages of the two subscriptions.
    void OnMessage(MsgListenerListElement* node, void* payload) override;

    // The layout could not be read: the program was told to end.
    bool IsLayoutRefused() const { return m_layoutRefused; }
    const LStr& GetUIToolFile() const { return m_uiToolFile; }

    StandardComponent* m_deleteButton = nullptr;
    int32_t m_deleteIndex = -1;
    bool m_autosaveFound = false;
    uint32_t m_uiToolFileTime[2] = {0, 0};
    LStr m_uiToolFile;
    std::vector<SaveGameFile*> m_savedGames;
    // The saves' names in the save folder, one for each record.
    std::vector<std::string> m_savedGameNames;

private:
    // A saved game that cannot be opened: the clicked button loses its
    // launch, the list shows its error and the layout goes back.
    void RefuseLoad(UIEvent* event);
    void CheckUIToolFile(float dt);
    void ReleaseSavedGames();
    void Unsubscribe(MsgListenerListElement*& node);
    bool m_layoutRefused = false;
    MsgListenerListElement* m_storageStatus = nullptr;
    MsgListenerListElement* m_storageMounted = nullptr;
};

class MainMenuLoopImp : public ShellLoopBase, public MainMenuLoop {
public:
    MainMenuLoopImp();
    ~MainMenuLoopImp() override;
    void Enter() override;
    void Leave() override;
    MainMenuDisplay* GetDisplay() const { return m_display; }

private:
    MainMenuDisplay* m_display = nullptr;
};

LoopMode* NewMainMenuLoop();

// The current local transport ends and is deleted; none is left.
void ReleaseLocalTransport();
// Controller button ids of the pad (4 Start .. 15 Y) as the menu names them;
// empty for any other id.
const char* MainMenuPadButtonName(int id);
