// The multiplayer set-up screen: the room in which the players of one game
// meet before it starts. It shows the places of the current transport's
// set-up, lets the host add computer players, kick players and lock the
// game, lets every player pick a race and a team, carries the room's chat
// and the session's messages, and launches the game: the launch replaces
// the whole loop stack with the game loop on the set-up's map. On the
// skirmish transport it sets up a game against computer players alone.
// Threads: the main thread (the session-message handler too, called while
// the screen pumps the lobby). State: presentation; every change goes
// through the set-up record and the transport.
#pragma once

#include <cstdint>

#include "core/LConfigValue.h"
#include "core/LStr.h"
#include "shell/ShellLoopBase.h"
#include "ui/DisplayInterface.h"

class GameSetup;
class StandardScrollRegion;
struct SessionMessage;

inline constexpr const char kMultiplayerSetupLayout[] = "multiplayer.xml";
inline constexpr const char kMultiplayerSetupConfiguration[] = "gui_multiplayerSetup.cfg";
inline constexpr const char kMultiplayerSettingsFile[] = "Settings.prf";
inline constexpr int32_t kMultiplayerSettingsVersion = 1001;

extern int cfg_NATDebug;
// Above 0: once that many human places are filled the screen posts its own
// launch every second (tests of the network road).
extern int cfg_testAutoLaunch;

// Why the last set-up session ended, left for the connection screen.
struct SessionEndFlags {
    bool kicked = false;
    bool hostQuit = false;
    bool hostLost = false;
};
SessionEndFlags& GetSessionEndFlags();

class MultiplayerSetupDisplay : public DisplayInterface {
public:
    static constexpr int kMaxChatLines = 128;
    static constexpr int kChatSplitColumn = 64;
    static constexpr int kOverLimitPlaces = 4;
    static constexpr uint32_t kRefreshMs = 3000;
    static constexpr uint32_t kAutoLaunchMs = 1000;

    MultiplayerSetupDisplay();
    ~MultiplayerSetupDisplay() override;

    void LoadContents() override;
    void Update(float dt) override;
    void Draw() override;
    bool HandleEvent(UIEvent* event) override;
    bool CanHoldCursor() override { return true; }

    virtual bool SetRace(UIEvent* event);
    virtual bool SetSlotType(UIEvent* event);
    virtual bool SetTeam(UIEvent* event);
    virtual bool KickPlayer(UIEvent* event);
    virtual bool SelectSlot(UIEvent* event);
    virtual bool SetGameLocked(UIEvent* event);

    // The launch ("MP_SETUP_LAUNCH_GAME").
    void Launch();
    // A chat line typed here ("MP_SETUP_SEND_CHAT_MESSAGE").
    void SendChat(const char* text);
    // A text into the chat area: one line, or two when it is longer than 64
    // characters and whitespace follows from column 64 on.
    void AddChatLine(const char* text);
    // The player list from the set-up.
    void RefreshPlayers();
    void LogHumanPlaces(GameSetup& setup);

    int GetChatLineCount() const { return m_chatLineCount; }
    // The text of chat entry index (empty without one).
    LStr GetChatLine(int index) const;
    int GetSelectedSlot() const { return m_selectedSlot; }
    bool WasOverLimitWarned() const { return m_overLimitWarned != 0; }

private:
    void AddOneChatLine(const char* line);
    void WarnOverLimit();
    void SetLaunchButton();
    void AutoLaunch();

    StandardScrollRegion* m_chatDisplay = nullptr;
    int m_chatLineCount = 0;
    uint8_t m_overLimitWarned = 0;
    int m_selectedSlot = -1;
    LStr m_loggedPlaces;
    uint32_t m_lastAutoLaunch = 0;
};

// The current set-up display (null without a set-up screen).
MultiplayerSetupDisplay* GetMultiplayerSetupDisplay();

// The handler the set-up screen installs for the session's messages.
void SetupSessionMessageHandler(SessionMessage& message);

// A computer player of type 3..5 into place; a refusal goes to the chat.
void SetComputerPlayer(int32_t place, int32_t type);

// The host's saved set-up ("Settings.prf", or the "settingsFile" option)
// over the set-up: humans keep their places; only version 1001 is read.
void LoadSavedSettings(GameSetup& setup);

// The two lines a chat text is shown as (the second empty when it stays one).
void SplitChatText(const char* text, LStr& first, LStr& second);

class MultiplayerSetupLoop {
public:
    virtual ~MultiplayerSetupLoop() = default;
};

class MultiplayerSetupLoopImp : public ShellLoopBase, public MultiplayerSetupLoop {
public:
    MultiplayerSetupLoopImp();
    ~MultiplayerSetupLoopImp() override;
    void Enter() override;
    void Leave() override;
    MultiplayerSetupDisplay* GetDisplay() const { return m_display; }

private:
    MultiplayerSetupDisplay* m_display = nullptr;
};

LoopMode* NewMultiplayerSetupLoop();
