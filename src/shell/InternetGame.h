// The internet game list: a second, simpler way from the connection screen
// to the set-up screen. The games the current transport's lobby lists,
// filtered by game type, rebuilt once a second with the selection kept;
// buttons to join, create (through the game-name pop-up), read the help or
// leave. Its widgets are made in code; a small state machine runs once a
// frame: a create or join waits for the lobby's answer one poll per frame
// under a pop-up whose Cancel cancels the lobby's request, for at most
// cfg_lobbyWaitTimeoutMs.
// Threads: main thread only. State: presentation and the session transport.
#pragma once

#include <cstdint>
#include <vector>

#include "core/LStr.h"
#include "net/GameListEntry.h"
#include "shell/ShellLoopBase.h"
#include "ui/DisplayInterface.h"

class GameNameDisplay;
class HelpDisplay;
class OkDisplay;
class PasswordDisplay;
class StandardButton;
class StandardGameSelectionSlot;
class StandardMenuButton;
class StandardPureTextCodeLabel;
class StandardScrollRegion;
class Transport;

inline constexpr const char kInternetGameConfiguration[] = "gui_internetGame.cfg";

class InternetGameDisplay : public DisplayInterface {
public:
    enum State : int32_t {
        STATE_CREATE_REQUESTED = 0,
        STATE_CREATE = 1,
        STATE_WAITING = 2,
        STATE_IDLE = 3,
        STATE_RESULT = 4,
        STATE_FAILED = 5,
        STATE_JOIN = 6,
    };
    enum Kind : int32_t { KIND_BUTTON = 0, KIND_MENU_BUTTON = 1, KIND_LIST = 2 };
    struct Component {
        const char* name;
        int32_t kind;
    };
    static constexpr int32_t kComponentCount = 7;
    static const Component kComponents[kComponentCount];
    static constexpr float kRefreshSeconds = 1.0f;
    static constexpr float kRowHeight = 40.0f;
    static constexpr float kRowGap = 10.0f;

    InternetGameDisplay();
    ~InternetGameDisplay() override;

    void LoadContents() override;
    // The frame's work before the update: the lobby, the countdown, the state.
    void PreUpdate(float dt) override;
    void Draw() override;
    bool CanHoldCursor() override { return true; }
    // The widgets are the display's own, not its children: found by name.
    StandardComponent* FindChild(const char* name, StandardComponent* skip) override;

    // A game passes the "GameType" menu's value (the entry's older numbering).
    static bool PassesFilter(int32_t filter, const GameListEntry& entry);
    // The failure text's key for a transport status.
    static const char* FailureKey(int32_t status, const Transport* transport);

    void RebuildList();
    void OnButton(int32_t index);
    void OnRowClick(StandardGameSelectionSlot* row);
    void JoinSelected();
    void ClosePopup();
    void OnGameNameClosed(int32_t button);
    void OnPasswordClosed(int32_t button);

    // Tests.
    static InternetGameDisplay* GetCurrent();
    const std::vector<StandardGameSelectionSlot*>& GetRows() const { return m_rows; }
    StandardMenuButton* GetGameTypeMenu() const;
    StandardPureTextCodeLabel* GetTitle() const { return m_title; }
    OkDisplay* GetMessagePopup() const;
    GameNameDisplay* GetGameNamePopup() const;
    float GetRefreshCountdown() const { return m_refresh; }

private:
    void ShowMessage(const char* titleKey, const char* messageKey, bool cancelButton);
    void Wait();

    StandardPureTextCodeLabel* m_title = nullptr;
    StandardButton* m_buttons[kComponentCount] = {};
    StandardMenuButton* m_menus[kComponentCount] = {};
    StandardScrollRegion* m_list = nullptr;
    std::vector<StandardGameSelectionSlot*> m_rows;
    float m_refresh = 0.0f;
    float m_rowLeft = 0.0f, m_rowTop = 0.0f, m_rowWidth = 0.0f;
};

// What survives leaving and entering the screen again.
struct InternetGameState {
    int32_t state = InternetGameDisplay::STATE_IDLE;
    StandardGameSelectionSlot* selected = nullptr;
    LStr selectedName, selectedMap, selectedText;
    LStr gameName;
    LStr password;
    OkDisplay* message = nullptr;
    HelpDisplay* help = nullptr;
    GameNameDisplay* gameNamePopup = nullptr;
    PasswordDisplay* passwordPopup = nullptr;
    uint32_t waitStart = 0;
};
InternetGameState& GetInternetGameState();

class InternetGameLoop {
public:
    virtual ~InternetGameLoop() = default;
};

class InternetGameLoopImp : public ShellLoopBase, public InternetGameLoop {
public:
    InternetGameLoopImp();
    ~InternetGameLoopImp() override;
    void Enter() override;
    void Leave() override;
    InternetGameDisplay* GetDisplay() const { return m_display; }

private:
    InternetGameDisplay* m_display = nullptr;
};

LoopMode* NewInternetGameLoop();
