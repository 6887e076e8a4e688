// The session every game runs on. A Transport owns the game set-up, knows
// the session state, the pause flag and the game speed, reports session
// events through one callback, and drives the frame of the running game
// (RunCycle). Two are reachable globally: the session transport (local,
// skirmish or network; rounds, orders and the game cycle use it) and, while
// the front end shows a running scene, the scene transport. World code takes
// the scene transport when it exists, else the session transport.
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "core/LStr.h"
#include "net/SessionMessage.h"
#include "net/SessionOutcome.h"

class CampaignState;
class GameSetup;     // the pre-game record: owned by the transport
class MotionTracks;  // keyframes of directly controlled craft: owned by the transport
class RoundBuffer;

extern int cfg_lanLatency;
extern int cfg_inetLatency;

// What a transport runs in the program each frame; the program implements
// it (Program::Frame and Program::GameCycle).
class TransportFrameSteps {
public:
    virtual ~TransportFrameSteps() = default;
    // One drawn frame: input, interface, camera, drawing. The round is the
    // order sink for the frame (the program makes it current and clears it).
    virtual void Frame(int32_t elapsedMs, RoundBuffer& round) = 0;
    // One simulation step of elapsedMs (scaled by the game speed / 3).
    virtual void GameCycle(int32_t elapsedMs) = 0;
};

class Transport {
public:
    enum State : int32_t {
        STATE_IDLE = 0,
        STATE_PREMENU = 1,
        STATE_MAINMENU = 2,
        STATE_JOINING = 3,
        STATE_SETUP = 4,
        STATE_LAUNCHING = 5,
        STATE_RUNNING = 6,
        STATE_ENDED = 7,
    };
    static constexpr int32_t kTeamCount = 8;
    // The chat command's per-cycle delay is a debugging aid, not a way to
    // stall the game for good.
    static constexpr int32_t kMaxCycleDelayMs = 1000;
    // Game speeds the game offers (3 is normal speed).
    // 0 stops game time (timers still run), 6 is double speed.
    static constexpr int32_t kMinGameSpeed = 0;
    static constexpr int32_t kMaxGameSpeed = 6;
    static constexpr int32_t kNormalGameSpeed = 3;
    // StartGame's answer when no set-up record exists (a launch result is
    // never negative).
    static constexpr int32_t kStartRefusedNoSetup = -1;

    Transport();
    virtual ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Session kinds (the network session kinds answer these).
    virtual bool IsListedSession() const { return false; }
    virtual bool IsGameCreated() const { return true; }
    virtual bool IsUnlistedSession() const { return false; }
    virtual bool IsInstantAction() const { return false; }
    virtual bool IsLocal() const { return false; }
    virtual bool IsLanSession() const { return false; }
    virtual bool IsSinglePlayerMission() const = 0;
    virtual bool IsRoundDue() = 0;
    virtual uint32_t GetSettingsChecksum() const { return 0; }
    virtual void ResetOutcome();
    // Once a frame: the frame-rate text while the show-frame-rate flag is set.
    virtual void UpdateStatusText();
    virtual void AcceptMapDownload() {}
    // The set-up loaded a map (SetMap): network transports check it again.
    virtual void OnMapChanged(const char* /*mapFile*/) {}
    virtual void SendLoadProgress(float /*progress*/, bool /*finished*/) {}
    virtual bool IsWaitingForOthers() const { return false; }
    virtual float GetNodeLoadProgress(int32_t /*node*/) const { return 1.0f; }
    virtual bool IsAnyNodeLate() const { return false; }
    virtual int32_t GetNodeStatus(int32_t /*node*/) const { return 0; }
    virtual void CastVote(int32_t /*vote*/) {}
    virtual int32_t GetVoteDelay() const { return 5000; }
    virtual int32_t GetNodeVote(int32_t /*node*/) const { return 0; }
    virtual bool IsNodeActive(int32_t node) const { return node == 0; }
    // Whether node's round is awaited in cycle (the network transport asks
    // its silent-node monitor); by default the active nodes.
    virtual bool IsNodeExpected(int32_t node, uint32_t /*cycle*/) const { return IsNodeActive(node); }
    // Asks node again for its round of cycle (the network transport sends
    // the request); nothing on a transport without peers.
    virtual void RequestRound(int32_t /*node*/, uint32_t /*cycle*/) {}
    // Cycles executed since the lockstep started (traces).
    virtual int32_t GetExecutedCycleCount() const { return 0; }
    virtual bool IsNodeDisconnected(int32_t /*node*/) const { return false; }
    // The set-up's LocalReady: 0 when the game starts (or, on a joiner, is
    // asked for); otherwise the launch result that refused it.
    virtual int32_t StartGame();
    virtual void OpenGameLoop(TransportFrameSteps& program) = 0;
    virtual void RunCycle(TransportFrameSteps& program) = 0;
    virtual void CloseGameLoop() = 0;
    virtual void SendKeepAlive() {}
    virtual void Quit() { m_state = STATE_ENDED; }
    virtual void EndSession();
    virtual void SetupLocalFleet();
    virtual bool IsEntryRound() const { return false; }
    virtual void SetPlayer(const char* name, const char* text2, const char* text3, int32_t value1,
                           int32_t value2);
    virtual void ClearPlayer();
    virtual void ClearMarkedObjects() {}
    virtual void MarkObject(uint32_t handle) { m_markedObjects.insert(handle); }
    virtual void UnmarkObject(uint32_t handle) { m_markedObjects.erase(handle); }
    virtual const std::set<uint32_t>& GetMarkedObjects() { return m_markedObjects; }
    virtual const std::set<uint32_t>& GetAlliedMarkedObjects() { return m_alliedMarkedObjects; }
    virtual void UpdateVoiceTargets() {}
    virtual void SendChatToAll(const char* /*text*/) {}
    virtual void SendChatToNode(const char* /*text*/, int32_t /*slot*/) {}
    virtual void SendChatToList(const char* /*text*/, const int32_t* /*slots*/, int32_t /*count*/) {}
    // By node id, the key the set-up record holds for a human slot.
    virtual LStr GetPlayerName(int32_t node) const;
    virtual int32_t GetPing(uint32_t /*address*/) const { return 9999; }
    virtual void SetAddressMuted(uint32_t /*address*/, bool /*muted*/) {}
    virtual bool IsAddressMuted(uint32_t /*address*/) const { return false; }
    virtual LStr GetWelcomeText() const { return LStr(""); }
    virtual LStr GetRoomName() const { return LStr(""); }
    virtual void StartLocal(const char* gameName, const char* text, int32_t value);
    virtual void JoinGame(uint32_t /*gameId*/, const char* /*gameName*/, const char* /*password*/,
                          int32_t /*a*/, int32_t /*b*/) {}
    virtual void BeginSetup(const char* gameName, const char* text);
    virtual void SetGameName(const char* /*name*/) {}
    virtual void SetOutcomeMessage(const char* first, const char* second);
    virtual void JoinRoom(int32_t /*roomId*/, const char* /*name*/) {}
    virtual int32_t FindRoomByName(const char* /*name*/) const { return 0; }
    virtual void CancelLobbyOperation() {}
    virtual void KickNode(int32_t /*node*/) {}
    // A joiner's set-up change request for the host (the network transports send it).
    virtual void SendSetupChangeRequest(const uint8_t* /*request*/, int32_t /*length*/) {}
    virtual bool TryStartGame() { return false; }
    virtual bool ReportSlotChange(int32_t /*a*/, int32_t /*b*/, int32_t /*c*/, int32_t /*d*/) {
        return false;
    }
    virtual void Service() {}
    virtual uint32_t GetCurrentGameId() const { return 0; }
    virtual void SetCurrentGameId(uint32_t /*id*/) {}
    virtual void PumpLobby() {}
    virtual void ReportLoadFinished() {}
    virtual void SetLatency(int32_t milliseconds, int32_t node);
    virtual int32_t GetGameSpeed() const { return m_gameSpeed; }
    virtual uint32_t GetGameTimeMs() const { return 0; }
    virtual void OnNodeQuit(int32_t node) = 0;
    // Flags: a clear = a computer takes the team over; b = dropped;
    // c clear = lost; d unused; e = voted out.
    virtual void ReportNodeDeparture(int32_t node, bool a, bool b, bool c, bool d, bool e);
    virtual bool IsAlone() const { return true; }
    virtual void SetNodeChecksum(uint32_t checksum, int32_t node) = 0;
    virtual void OnLaunchConfirmed() {}
    virtual uint32_t GetExternalAddress() const { return 0; }

    GameSetup* GetGameSetup() const { return m_gameSetup.get(); }
    MotionTracks* GetMotionTracks() const { return m_motionTracks.get(); }
    // Places every live craft under direct control where its motion track
    // says it is at game time t; once per game cycle, before the step.
    void UpdateTracks(uint32_t t);
    // Replaces the set-up with a new one; slots outside 0..7 are refused.
    void CreateGameSetup(bool host, int32_t localSlot, int32_t hostSlot);
    int32_t GetState() const { return m_state; }
    // The shell screens set states 1 and 2 on the session transport.
    void SetState(int32_t state) { m_state = state; }
    // The front end's context: 3 while the campaign screen or its mission
    // list is open (the multiplayer screens use 2, 4, 5 and 6).
    int32_t m_frontEndContext = 0;
    bool IsLaunched() const {
        return m_state != STATE_IDLE && m_state != STATE_JOINING && m_state != STATE_SETUP;
    }
    bool IsLaunching() const { return m_state == STATE_LAUNCHING; }
    bool IsGameRunning() const { return m_state == STATE_RUNNING; }
    bool IsPaused() const { return m_paused; }
    bool IsScriptedSequence() const { return m_scriptedSequence; }
    void SetScriptedSequence(bool on) { m_scriptedSequence = on; }
    const LStr& GetLocalPlayerName() const { return m_playerName; }
    // Team of the set-up's local slot when that slot is occupied, else 0.
    int32_t GetLocalTeam() const;
    CampaignState* GetTeamCampaignState(int32_t team) const;
    // Stores state as the campaign state of a slot (team slot + 1); the
    // transport takes ownership and deletes the one it replaces. A slot out
    // of range deletes state.
    void SetSlotCampaignState(int32_t slot, CampaignState* state);
    void OnPauseOrder(int32_t node, bool paused);
    // The SetGameSpeed order; the speed is held to kMinGameSpeed..kMaxGameSpeed.
    void OnSetGameSpeed(int32_t node, int32_t speed);
    // count SetGameSpeed orders one after another in a round (type byte and
    // speed, kSetGameSpeedOrderSize bytes each), executed in their order
    // with one call: a round may be full of them.
    static constexpr int32_t kSetGameSpeedOrderSize = 5;
    void OnSetGameSpeedOrders(int32_t node, const uint8_t* orders, int32_t count);
    void SetGameSpeed(int32_t speed) { m_gameSpeed = ClampGameSpeed(speed); }
    // Every way a speed comes in (the order, the speed settings, the
    // profile) goes through these: kMinGameSpeed..kMaxGameSpeed; a float is
    // held to the range before it becomes an integer, NaN gives normal speed.
    static int32_t ClampGameSpeed(int32_t speed);
    static int32_t ClampGameSpeed(float speed);
    void SetShowFrameRate(bool on) { m_showFrameRate = on; }
    bool IsShowFrameRate() const { return m_showFrameRate; }
    // Held to 0..kMaxCycleDelayMs.
    void SetCycleDelay(int32_t milliseconds);
    int32_t GetCycleDelay() const { return m_cycleDelayMs; }
    void SleepCycleDelay() const;
    const SessionOutcome& GetOutcome() const { return m_outcome; }
    void SetOutcome(const SessionOutcome& outcome);
    bool TakeOutcomeAlert();
    void SetSessionMessageCallback(SessionMessageCallback callback) { m_callback = callback; }
    void SendSessionMessage(SessionMessage& message);

    // The globals. Setting one does not destroy the transport it held.
    static Transport* GetSessionTransport();
    static void SetSessionTransport(Transport* transport);
    static Transport* GetSceneTransport();
    static void SetSceneTransport(Transport* transport);
    // The transport of the running world: the scene transport, else the
    // session transport.
    static Transport* GetWorldTransport();
    // True when the session transport is a network transport (for
    // Program::IsNetworkSession).
    static bool IsNetworkSession();
    // The player profile's campaign state (the program installs it).
    using ProfileCampaignStateFn = const CampaignState* (*)();
    static void SetProfileCampaignStateSource(ProfileCampaignStateFn source);

protected:
    // The set-up's local and host slots (0 without a set-up record).
    int32_t GetLocalSlot() const;
    int32_t GetHostSlot() const;
    // Unloads the front end's texture groups before a local game starts.
    void ReleaseFrontEndResources();

    uint8_t m_paused = 0;
    uint8_t m_scriptedSequence = 0;
    int32_t m_state = STATE_IDLE;
    LStr m_playerName;
    uint32_t m_helloValues[3] = {};
    CampaignState* m_campaignStates[kTeamCount] = {};
    std::unique_ptr<GameSetup> m_gameSetup;
    SessionMessageCallback m_callback = nullptr;
    SessionOutcome m_outcome;
    uint8_t m_outcomeAlert = 0;
    int32_t m_gameSpeed = kNormalGameSpeed;
    std::set<uint32_t> m_markedObjects;
    std::set<uint32_t> m_alliedMarkedObjects;
    uint8_t m_showFrameRate = 0;
    int32_t m_cycleDelayMs = 0;
    std::unique_ptr<MotionTracks> m_motionTracks;

private:
    // One SetGameSpeed order's effect; the message is built out of line.
    void ApplyGameSpeed(int32_t node, int32_t speed);
    void SendSpeedChanged(int32_t node);

    // Frame-rate text state.
    uint32_t m_statusMark = 0;
    bool m_statusStarted = false;
    int32_t m_frameCount = 0;
    int32_t m_frameRateTextId = -1;
};

enum TransportSlot : int32_t { TRANSPORT_SESSION = 0, TRANSPORT_SCENE = 1 };

// The screen's text layer that the status lines go to.
struct TransportStatusTextHooks {
    // ui (the overlay texts): a text at (x, y) in the colour; its id.
    int32_t (*addText)(float x, float y, const char* text, float r, float g, float b) = nullptr;
    // ui (the overlay texts): the text of that id goes.
    void (*removeText)(int32_t id) = nullptr;
};
TransportStatusTextHooks& GetTransportStatusTextHooks();

// Makes a TransportLocal the front-end scene transport for a game name.
Transport* CreateSceneTransport(const char* gameName);
// ClearPlayer, destroy, and clear the global.
void DestroyTransport(TransportSlot which);
// The proposed name of a hosted game.
LStr MakeDefaultGameName(const char* playerName);
// This machine's IPv4 addresses as dotted texts; empty on failure.
std::vector<LStr> GetLocalAddresses();
