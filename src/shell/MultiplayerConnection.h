// The multiplayer connection screen: the door into multiplayer. The player
// picks the internet or the local network, then hosts a game (its option
// lists are the host's settings), looks for games to join (the same lists
// are the search's filters, the game list shows what the lobby lists) or
// asks for a quick match. A connection to a game's set-up session hands
// over to the set-up screen. Made with the skirmish flag it creates the
// skirmish transport and goes to the set-up screen the same way.
// Waiting on the lobby never blocks: the wait is polled once a frame while
// the screen keeps drawing, gives up after cfg_lobbyWaitTimeoutMs, and
// "MP_CANCEL_LOBBY_WAIT" (the wait pop-up's Cancel, or Esc) cancels it.
// Threads: the main thread. State: presentation; the host's choices reach
// the game through the set-up record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/LConfigValue.h"
#include "core/LStr.h"
#include "net/GameListEntry.h"
#include "net/GameSearchCriteria.h"
#include "shell/ShellLoopBase.h"
#include "shell/ShellScreen.h"
#include "ui/DisplayInterface.h"

class GameSetup;
class StandardContainer;
class StandardScrollList;
class Transport;

inline constexpr const char kMultiplayerConnectionLayout[] = "xBoxMultiplayer.xml";
inline constexpr const char kMultiplayerConnectionConfiguration[] = "gui_mpConnection.cfg";

extern int cfg_MP_QuickLaunchTimeOut;
extern int cfg_forceGameOverTimer;
extern int g_NewXBoxLiveScreens;
extern int cfg_infiniteMultiplayer;

// Lobby progress codes of the transport's session outcome.
inline bool IsLobbyBusy(int32_t status) { return status >= 11 && status <= 20; }
inline bool IsLobbyFailure(int32_t status) { return status >= 23 && status <= 57; }

// The pop-up key of a join's or a log-on's outcome (empty for none).
const char* JoinOutcomeKey(int32_t status);
// The entry a quick match joins: the most players, the first of equals;
// -1 for an empty list.
int ChooseQuickLaunchGame(const std::vector<GameListEntry>& entries);
// True when the local network can be used: some address other than
// 127.0.0.1, or a loopback broadcast address (tests on one machine).
bool CanUseLocalNetwork(const std::vector<LStr>& addresses, const char* broadcastAddress);

class MultiplayerConnectionDisplay : public DisplayInterface {
public:
    static constexpr uint32_t kListRefreshMs = 10000;
    // What a finished wait goes on with.
    enum Wait : int32_t { kWaitNone, kWaitLanCreated, kWaitLanLoggedOn, kWaitCreated, kWaitJoined };
    enum After : int32_t { kAfterNothing, kAfterHost, kAfterGames, kAfterQuick };

    explicit MultiplayerConnectionDisplay(bool localSkirmish);
    ~MultiplayerConnectionDisplay() override;

    void LoadContents() override;
    void Update(float dt) override;
    bool HandleEvent(UIEvent* event) override;
    bool CanHoldCursor() override { return true; }

    virtual void ShowErrorPopup(const char* textKey, const char* titleKey);
    virtual bool SetPlayerName(UIEvent* event);
    virtual bool Navigate(UIEvent* event);
    virtual bool StartQuickLaunch(UIEvent* event);
    virtual bool ShowHost(UIEvent* event);
    virtual bool ShowGames(UIEvent* event);
    virtual bool PopulateGameList(UIEvent* event);
    // False: the join failed in a way that ends a quick match.
    virtual bool JoinGame(UIEvent* event);
    virtual bool JoinGameEntry(const GameListEntry& entry);
    virtual bool SetCreateGameData(UIEvent* event);
    virtual bool CreateGame(UIEvent* event);
    virtual bool CleanupTransport(UIEvent* event);

    // The option lists.
    bool OnOption(UIEvent* event);
    void SelectOption(const char* list, const char* item);
    void SelectHostDefaults();
    void SelectJoinDefaults();
    void ApplyHostSettings(GameSetup& setup) const;
    void RebuildPlayers(int32_t n);
    void RebuildTeams(int32_t e);
    void RebuildPrivatePlaces(int32_t value);
    void RebuildMaps();
    void KeepOptionsConsistent();

    // The lobby wait: polled once a frame; cancelled by "MP_CANCEL_LOBBY_WAIT".
    bool IsWaiting() const { return m_wait != kWaitNone; }
    void CancelWait();

    const GameSearchCriteria& GetCriteria() const { return m_criteria; }
    const LStr& GetGameName() const { return m_gameName; }
    bool IsHostMode() const { return m_hostMode; }
    bool IsCriteriaChanged() const { return m_criteriaChanged; }
    int32_t GetEra() const { return m_era; }
    int32_t GetTeamCount() const { return m_teamCount; }
    int32_t GetFleetSize() const { return m_fleetSize; }
    int32_t GetCommandPoints() const { return m_commandPoints; }
    int32_t GetRespawnDelay() const { return m_respawnDelay; }
    bool IsQuickMatch() const { return m_criteria.quickMatch; }
    // The last pop-up's text key (tests and logs).
    const LStr& GetLastPopup() const { return m_lastPopup; }

private:
    bool Connect(After after);
    bool ConnectSkirmish();
    void ConnectLan();
    void ConnectMatchmaking();
    void ConnectFinished(bool ok);
    void BeginWait(Wait wait);
    void PollWait();
    void WaitFinished(Wait wait, bool ok);
    bool ConnectionReached(bool ok);
    void AfterConnect(After after);
    void CloseTransport();
    void QuickMatchStep();
    void QuickMatchFailed();
    const char* NetworkSuffix() const { return m_criteria.networkKind == 0 ? "Ranked" : "NonRanked"; }
    StandardContainer* Panel() const;
    StandardScrollList* FindList(const char* name) const;
    StandardScrollList* FindListIn(const char* host, const char* join) const;
    void MarkChanged() {
        if (!m_hostMode) m_criteriaChanged = true;
    }

    LStr m_gameName;
    LStr m_password;
    LStr m_mapFile;
    int32_t m_era = 5;
    uint8_t m_isLocalSkirmish = 0;
    uint8_t m_hostMode = 0;
    GameSearchCriteria m_criteria;
    int32_t m_commandPoints = -1;
    int32_t m_fleetSize = -1;
    int32_t m_teamCount = -1;
    int32_t m_respawnDelay = -1;
    uint8_t m_criteriaChanged = 0;
    // Millisecond ticks, differences taken modulo 2^32 (a float would round).
    uint32_t m_quickLaunchStart = 0;
    uint32_t m_lastListRefresh = 0;
    Wait m_wait = kWaitNone;
    After m_after = kAfterNothing;
    uint32_t m_waitStart = 0;
    LStr m_lastPopup;
    // Esc (the interface's cancel control) cancels a lobby wait.
    const int32_t* m_cancelKey = nullptr;
};

class MultiplayerConnectionLoop {
public:
    virtual ~MultiplayerConnectionLoop() = default;
};

class MultiplayerConnectionLoopImp : public ShellLoopBase, public MultiplayerConnectionLoop {
public:
    explicit MultiplayerConnectionLoopImp(bool localSkirmish);
    ~MultiplayerConnectionLoopImp() override;
    void Enter() override;
    void Leave() override;
    MultiplayerConnectionDisplay* GetDisplay() const { return m_display; }
    bool IsLocalSkirmish() const { return m_localSkirmish; }

private:
    MultiplayerConnectionDisplay* m_display = nullptr;
    bool m_localSkirmish;
};

// Flag 0: a network game; 1: a skirmish against computer players.
LoopMode* NewMultiplayerConnectionLoop(int32_t localSkirmish);
