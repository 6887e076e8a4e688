// The transport of every multiplayer game: packets between the nodes of a
// session (framing, catalogue, dispatch), chat, the marked objects shared in
// a group, the load progress and the filing of received rounds; the watch
// over silent nodes (NetNodeMonitor), the asset checksums a joiner sends its
// host and the map download of the set-up session. Sending is
// left to the derived transport (the lobby's, or one over a UDP host), which
// hands every received packet with its sender's address to HandlePacket.
// Every field read from a packet is checked against the packet's length and
// its table first; a malformed packet is logged and dropped.
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <map>
#include <set>
#include <string>

#include "net/MillisecondTimer.h"
#include "net/NetNodeMonitor.h"
#include "net/RoundStore.h"
#include "net/TimedSampleRing.h"
#include "net/Transport.h"
#include "platform/PlatUdpHost.h"

class CampaignState;
class FileTransferManager;
class SyncManager;

// The UDP host's test filter for the lobby transport (off while the seed is 0).
extern int cfg_netTestSeed;
extern int cfg_netTestLossPercent;
extern int cfg_netTestDelayMinMs;
extern int cfg_netTestDelayMaxMs;

namespace NetPacket {
// A packet: type byte, payload; at most kMaxLength bytes on the wire.
constexpr int32_t kMaxLength = 508;
constexpr int32_t kBufferSize = 512;
enum Type : uint8_t {
    ROUND = 0,
    SETUP = 1,
    SLOT_CHANGE = 2,
    FLEET = 3,
    CHAT = 4,
    REFUSAL = 5,
    QUIT_SETUP = 6,
    HELLO = 7,
    ROUND_REQUEST = 8,
    HEARTBEAT = 9,
    ASSET_CHECKSUMS = 10,
    FILE_TRANSFER = 11,
    MARKED_OBJECTS = 12,
    LAUNCH_REFUSED = 13,
    VOTE = 14,
    CONDEMNATION = 15,
    LOAD_PROGRESS = 16,
    KEEP_ALIVE = 17,
};
constexpr int32_t kTypeCount = 18;
// Chat stage flags.
constexpr uint8_t kChatIdle = 1, kChatSetup = 2, kChatGame = 4;
// The most marked handles one packet carries (5 + 4 x 125 < 508).
constexpr int32_t kMaxMarkedHandles = 125;
// A chat sender's name is cut to this many characters.
constexpr int32_t kMaxChatNameChars = 31;
// The largest launch-failure code of the set-up record.
constexpr int32_t kMaxLaunchFailureCode = 16;

void PutU32(uint8_t* at, uint32_t value);
uint32_t GetU32(const uint8_t* at);

// Writers: the packet's length, or 0 when it cannot be built.
int32_t WriteChat(uint8_t* out, uint8_t stageFlags, const char* text, const char* name);
int32_t WriteMarkedObjects(uint8_t* out, const std::set<uint32_t>& handles);
int32_t WriteLoadProgress(uint8_t* out, float progress);
int32_t WriteRoundRequest(uint8_t* out, int32_t slot, uint32_t cycle);
int32_t WriteLaunchRefused(uint8_t* out, int32_t code);
int32_t WriteSingle(uint8_t* out, uint8_t type);  // heartbeat, keep-alive, quit set-up
// The fleet packet (always 505 bytes): the slot and the first four ships of
// the roster (id, name index, upgrade count, then every ship's upgrades);
// no upgrades at all when they number more than kMaxFleetUpgrades.
constexpr int32_t kFleetLength = 505;
constexpr int32_t kFleetShips = 4;
constexpr int32_t kMaxFleetUpgrades = 116;
int32_t WriteFleet(uint8_t* out, int32_t slot, const CampaignState& state);

// The hello (type 7): four connection values, the OdfId count, the voice
// byte, the slot value, the player's name and the password proof (the hex
// text of HelloPasswordProof, or empty without a password).
constexpr int32_t kHelloFixed = 31;
constexpr int32_t kMaxNameChars = 31;
constexpr int32_t kMaxProofChars = 64;
struct Hello {
    int32_t connection[4] = {};
    int32_t odfIdCount = 0;
    uint8_t voice = 0;
    int32_t slotValue = 0;
    std::string name;
    std::string proof;
};
int32_t WriteHello(uint8_t* out, const Hello& hello);
// False (nothing written) for a bad length, a name that is not 1..31
// printable characters or a proof that is not empty or 64 hex digits.
bool ReadHello(const uint8_t* packet, int32_t length, Hello& hello);
// 1..31 printable characters.
bool IsGoodPlayerName(const char* name);
// Keyed BLAKE2b of the host's session nonce and the joiner's id; the key is
// the hash of the lower-cased password, so case never counts. Empty for an
// empty password.
std::string HelloPasswordProof(const std::string& password, const uint8_t (&nonce)[16], uint32_t joinerId);
int32_t WriteRefusal(uint8_t* out, int32_t reason);
// A refusal's session outcome (45 for a reason without one).
int32_t RefusalOutcome(int32_t reason);

// Readers: false (nothing written) when the packet is malformed.
struct Chat {
    uint8_t stageFlags = 0;
    LStr text;
    LStr name;
};
bool ReadChat(const uint8_t* packet, int32_t length, Chat& chat);
// Takes at most (length - 5) / 4 handles, whatever the count says.
bool ReadMarkedObjects(const uint8_t* packet, int32_t length, std::set<uint32_t>& handles);
// Finite values only, held to 0..1.
bool ReadLoadProgress(const uint8_t* packet, int32_t length, float& progress);
bool ReadRoundRequest(const uint8_t* packet, int32_t length, int32_t& slot, uint32_t& cycle);
bool ReadLaunchRefused(const uint8_t* packet, int32_t length, int32_t& code);
// The fixed length of a type; 0 when it varies.
int32_t FixedLength(uint8_t type);
}  // namespace NetPacket

// What the running network game asks of the layers above it.
struct NetworkCycleHooks {
    // rules: the current game type has general rules (only then may the
    // players save a network game). Unset: it has.
    bool (*hasGeneralRules)() = nullptr;
};
NetworkCycleHooks& GetNetworkCycleHooks();

class TransportNetwork : public Transport {
public:
    static constexpr int32_t kSlotCount = 8;
    static constexpr int32_t kNoSlot = -1;
    // How far ahead of the execution cycle a round may come.
    static constexpr uint32_t kMaxCyclesAhead = 64;
    static constexpr uint32_t kCycleMask = 0x7FFFFFu;
    static constexpr uint32_t kLoadProgressIntervalMs = 500;
    // A join that has not heard the set-up record by then gives up.
    static constexpr uint32_t kJoinTimeoutMs = 15000;
    static constexpr int32_t kOutcomeJoinTimedOut = 52;

    TransportNetwork();
    ~TransportNetwork() override;

    bool IsSinglePlayerMission() const override { return false; }
    bool IsRoundDue() override { return m_roundDue; }
    void SendLoadProgress(float progress, bool finished) override;
    bool IsWaitingForOthers() const override;
    float GetNodeLoadProgress(int32_t slot) const override;
    bool IsNodeActive(int32_t slot) const override;
    bool IsNodeExpected(int32_t node, uint32_t cycle) const override;
    void RequestRound(int32_t node, uint32_t cycle) override;
    bool IsNodeDisconnected(int32_t slot) const override;
    void SendKeepAlive() override;
    void ClearMarkedObjects() override;
    void MarkObject(uint32_t handle) override;
    void UnmarkObject(uint32_t handle) override;
    const std::set<uint32_t>& GetMarkedObjects() override;
    const std::set<uint32_t>& GetAlliedMarkedObjects() override;
    void SendChatToAll(const char* text) override;
    void SendChatToNode(const char* text, int32_t slot) override;
    void SendChatToList(const char* text, const int32_t* slots, int32_t count) override;
    // The set-up record's game name (cut to its field; kept after launch).
    void SetGameName(const char* name) override;
    // The local slot's campaign state, then its fleet packet to all and itself.
    void SetupLocalFleet() override;
    void Service() override;
    void SetLatency(int32_t milliseconds, int32_t node) override;
    int32_t GetGameSpeed() const override;
    uint32_t GetGameTimeMs() const override { return m_gameTimeMs; }
    void SetNodeChecksum(uint32_t checksum, int32_t node) override;
    // Once a second: the performance monitor, the agreed rate and each human
    // slot's figures at (100, 200) while the show-frame-rate flag is set.
    void UpdateStatusText() override;
    // The performance monitor's text (also logged after each executed round).
    std::string GetPerformanceText() const;
    int32_t GetExecutedCycleCount() const override { return int32_t(m_executionCycle); }
    bool IsAlone() const override;

    // The silent-node watch, at the execution cycle.
    bool IsAnyNodeLate() const override;
    int32_t GetNodeStatus(int32_t node) const override;
    void CastVote(int32_t vote) override;
    int32_t GetVoteDelay() const override;
    int32_t GetNodeVote(int32_t node) const override;
    bool IsEntryRound() const override;
    // The node's NodeQuit order ran at E: its terminate round goes at E + 1.
    void OnNodeQuit(int32_t node) override;
    // A Terminate order ran: the node takes part no further.
    void ReportNodeDeparture(int32_t node, bool a, bool b, bool c, bool d, bool e) override;
    // Places a terminate round of node at cycle in the round store, built
    // apart: the local round and the queue of waiting orders are kept.
    void InjectTerminateRound(int32_t node, uint32_t cycle, bool aiTakeover, bool dropped, bool quit,
                              bool lost, bool voted);
    bool HasRound(int32_t node, uint32_t cycle) const;
    // The asset checksums and the map download of the set-up session.
    uint32_t GetSettingsChecksum() const override { return m_settingsChecksum; }
    const uint8_t* GetAssetPacket() const { return m_assets; }
    // The map check value and restored-game slot of this transport's packet.
    void ComputeMapCheckValue(const char* mapFile);
    void SendAssetChecksums();
    void CompareAssetChecksums(int32_t senderSlot, const uint8_t* packet);
    void OnMapChanged(const char* mapFile) override;
    void AcceptMapDownload() override;
    void StartLocal(const char* gameName, const char* text, int32_t value) override;
    void EndSession() override;

    // The set-up session: hosting, the join handshake, the set-up exchange.
    void BeginSetup(const char* gameName, const char* password) override;
    int32_t StartGame() override;
    void KickNode(int32_t slot) override;
    // The lobby session lost the node of address.
    void OnNodeDisconnected(uint32_t address);
    // A joiner's change of its own slot goes to the host.
    void SendSetupChangeRequest(const uint8_t* request, int32_t length) override;
    // The name a node's hello gave, else the base text.
    LStr GetPlayerName(int32_t node) const override;
    // This node's 32-bit network address (its node id in the session).
    void SetLocalAddress(uint32_t address) { m_localAddress = address; }
    uint32_t GetLocalAddress() const { return m_localAddress; }
    // The host's nonce of the session; a joiner has it from the lobby
    // before it says hello. The host makes a new one in StartLocal.
    void SetSessionNonce(const uint8_t (&nonce)[16]);
    const uint8_t (&GetSessionNonce() const)[16] { return m_sessionNonce; }
    const std::string& GetPassword() const { return m_password; }
    static constexpr uint32_t kSetupResendMs = 1000;
    static constexpr uint32_t kSetupRefreshMs = 30000;
    // A joiner's changed asset status goes out this soon after its packet.
    static constexpr uint32_t kSetupNudgeMs = 100;
    static constexpr int32_t kHighPingMs = 500;
    // Voice is enabled on this machine (the profile's voice settings).
    static bool IsVoiceEnabled();
    FileTransferManager* GetFileTransfer() const { return m_fileTransfer.get(); }
    static constexpr int32_t kChecksumResendMs = 5000;
    static constexpr uint32_t kMapCheckDelayMs = 5000;
    // The session-message handler every network transport starts with
    // (program installs the game's).
    static void SetDefaultSessionMessageCallback(SessionMessageCallback callback);
    // SendToAll, and the heartbeat waits a second from now.
    void SendToAllNodes(const uint8_t* packet, int32_t length, bool throughSession, bool includeSelf);

    // The lockstep cycle of the running game.
    void OpenGameLoop(TransportFrameSteps& program) override;
    void RunCycle(TransportFrameSteps& program) override;
    void CloseGameLoop() override;
    void Quit() override;
    // The schedule of the next cycle slot: N, the game time, A, round due.
    void AdvanceCycleTimers();
    // Files the local round and sends it to the others; S grows with advance.
    void SendRound(RoundBuffer& round, bool advance);
    // The rate this node asks for, from the last 5000 ms of timing samples.
    void NegotiateRate(int32_t& maximum, int32_t& desired) const;
    void SendQuitRound();
    // A MultiplayerSave order executed: refused (false) within
    // kSaveIntervalMs of game time of the previous one on every node, so
    // all save or none; otherwise its id becomes the current save id.
    bool AcceptMultiplayerSave(const uint8_t* saveId);
    const uint8_t* GetCurrentSaveId() const { return m_saveId; }
    // Once per input step while the game runs: pressed is the control
    // "multiplayer_save", inputMode the game options' input-mode flag.
    // Issues the MultiplayerSave order, or says "MULTIPLAYER_SAVE_DENIED".
    void MultiplayerSaveStep(bool pressed, bool inputMode);
    static constexpr uint32_t kSaveIntervalMs = 600000;
    // The latency probe's answer, executed on this node.
    void SetExecutionLatency(int32_t ms) { m_perf.executionLatency = ms; }

    static constexpr int32_t kMinRate = 5;
    static constexpr int32_t kMaxRate = 63;
    static constexpr int32_t kStartRate = 10;
    static constexpr int32_t kFixedRate = 20;
    static constexpr int32_t kFixedCycleMs = 50;
    static constexpr uint32_t kNegotiateAfterCycles = 30;
    static constexpr uint32_t kRequestAfterMs = 1500;
    static constexpr int32_t kRateSamples = 3000;
    static constexpr int32_t kRateWindowMs = 5000;

    // Sending, over whatever carries the session.
    virtual void SendTo(uint32_t address, const uint8_t* packet, int32_t length) = 0;
    virtual void SendToAll(const uint8_t* packet, int32_t length, bool throughSession, bool includeSelf) = 0;
    virtual void UpdateSessionListing() = 0;
    virtual void OnHostLaunch() = 0;
    virtual bool OnLaunch() { return true; }
    virtual int32_t GetLatencySetting() const { return cfg_lanLatency; }
    // The address of the host a joining node said hello to, when the lobby
    // knows it (0: not known).
    virtual uint32_t GetJoinedHostAddress() const { return 0; }
    // The lobby transport's connection value of the hello (0 without one).
    virtual int32_t GetConnectionValue() const { return 0; }
    // The UDP host's test filter from cfg_netTest*: on when the seed is not 0.
    static plat::UdpTestFilter GetConfiguredTestFilter();

    // Every received packet, with its sender's address and its length.
    void HandlePacket(uint32_t address, const uint8_t* packet, int32_t length);
    // The same, timed by nowMs: a receive pass reads the clock once for all
    // the packets it hands over.
    void HandlePacket(uint32_t address, const uint8_t* packet, int32_t length, uint32_t nowMs);
    void SendToSlot(int32_t slot, const uint8_t* packet, int32_t length);
    // The human slot (type 1 or 2) whose node address is address; kNoSlot
    // without a set-up record.
    int32_t FindSlotOfAddress(uint32_t address) const;
    void StoreRound(int32_t senderSlot, const uint8_t* packet, int32_t length);
    // A received 23-bit cycle as the full cycle nearest the execution cycle.
    uint32_t WidenCycle(uint32_t cycle23) const;
    // The window of cycles a received round may name.
    bool IsCycleAcceptable(uint32_t cycle) const;

    int32_t GetLatency() const { return m_latencyMs; }
    int32_t GetAgreedRate() const { return m_agreedRate; }
    void SetAgreedRate(int32_t rate) { m_agreedRate = rate; }
    int32_t GetRoundDelay() const { return m_roundDelay; }
    uint32_t GetExecutionCycle() const { return m_executionCycle; }
    void SetExecutionCycle(uint32_t cycle) { m_executionCycle = cycle; }
    Network::RoundStore* GetRoundStore() const { return m_roundStore.get(); }
    NetNodeMonitor* GetNodeMonitor() const { return m_nodeMonitor.get(); }
    SyncManager* GetSyncManager() const { return m_syncManager.get(); }
    // Makes the round store and node monitor of a running game (the
    // lockstep's opening does it as well).
    void CreateLockstepObjects();
    void DestroyLockstepObjects();
    const std::set<uint32_t>& GetSlotMarkedObjects(int32_t slot) const;
    uint32_t GetSendCycle() const { return m_sendCycle; }
    int32_t GetCycleMs() const { return m_cycleMs; }
    uint32_t GetNextDue() const { return m_nextDue; }
    uint32_t GetGameCycleCount() const { return m_cycles; }
    int32_t GetWaitingFrames() const { return m_perf.waitingFrames; }
    bool HasSaveMonitor() const { return m_saveMonitor; }
    TimedSampleRing* GetRateStatistics() const { return m_rates.get(); }
    RoundBuffer* GetLocalRound() const { return m_round.get(); }
    // The set-up's SYNC_FIXED_GAMECYCLE flag.
    bool IsFixedCycle() const;

    struct PerformanceMonitor {
        int32_t gameCycles = 0, drawnFrames = 0, waitingFrames = 0;
        int32_t cycleMs = 0, frameMs = 0, waitingMs = 0;
        int32_t slowest = 0, allTimeSlowest = 0;
        int32_t networkRounds = 0, executionLatency = 0;
        // 64 bits: a long game without the frame-rate display never resets them.
        int64_t bytesSent = 0, bytesReceived = 0;
    };
    const PerformanceMonitor& GetPerformance() const { return m_perf; }

protected:
    // The dispatch; nowMs null: the clock is read when a packet needs it.
    void DispatchPacket(uint32_t address, const uint8_t* packet, int32_t length, const uint32_t* nowMs);
    int32_t LocalSlotOrNone() const;
    uint8_t ChatStageFlags() const;
    void SendMarkedObjects();
    // One drawn frame; its duration in ms.
    int32_t DrawFrame(TransportFrameSteps& program);
    bool IsCycleDue() const;
    // While the entry rounds wait: "GUI_POP_LOAD_WAIT" n "GUI_POP_LOAD_SECONDS"
    // in the chat display once for every whole second of the schedule.
    void ShowWaitMessage();
    // The file transfer's step and a done or aborted download's outcome.
    void FileTransferStep();
    // A joiner's checksum re-send and map check in the set-up session.
    void JoinerSetupStep();
    void SendMapTransferMessage(int32_t code, bool withName);
    // The set-up session's packets.
    void HostSetupExchange();
    void HandleHello(uint32_t address, int32_t sender, const uint8_t* packet, int32_t length);
    void AcceptJoiner(uint32_t address, const NetPacket::Hello& hello);
    void HandleRefusal(const uint8_t* packet, int32_t length);
    void HandleSetupPacket(uint32_t address, int32_t sender, const uint8_t* packet, int32_t length);
    void HandleSlotChange(int32_t sender, const uint8_t* packet, int32_t length);
    void HandleFleet(const uint8_t* packet, int32_t length);
    void HandleQuitSetup(int32_t sender);
    // The launch as the set-up record says it, on host and joiner alike.
    void EnterLaunch();
    void StoreOutcome(int32_t kind);
    bool IsLocalHost() const;

    std::set<uint32_t> m_slotMarks[kSlotCount];
    std::set<uint32_t> m_lastSentMarks;
    bool m_marksChanged = false;
    bool m_marksReceived = false;
    int32_t m_latencyMs = 0;
    bool m_roundDue = false;
    int32_t m_agreedRate = 10;
    uint32_t m_gameTimeMs = 0;
    int32_t m_roundDelay = 3;
    uint32_t m_executionCycle = 0;
    mutable bool m_allLoaded = true;
    float m_loadProgress[kSlotCount] = {};
    bool m_loadTimerStarted = false;
    uint32_t m_loadProgressMark = 0;
    uint32_t m_lastDirectPacket[kSlotCount] = {};
    std::unique_ptr<Network::RoundStore> m_roundStore;
    std::unique_ptr<NetNodeMonitor> m_nodeMonitor;
    std::unique_ptr<SyncManager> m_syncManager;

    // Lockstep state of the running game.
    std::unique_ptr<RoundBuffer> m_round;
    std::unique_ptr<MillisecondTimer> m_frameTimer;
    std::unique_ptr<MillisecondTimer> m_sampleTimer;
    std::unique_ptr<TimedSampleRing> m_rates;
    uint32_t m_sendCycle = 0;
    uint32_t m_firstCycle = 0;
    int32_t m_cycleMs = 100;
    int32_t m_accumulator = 0;
    uint32_t m_nextDue = 0;
    uint32_t m_startTime = 0;
    uint32_t m_waitShown = 0;
    uint32_t m_cycles = 0;
    int64_t m_lastDrawnCycle = -10;
    uint32_t m_checksum = 0;
    uint32_t m_lastRequestMs = 0;
    uint32_t m_roundTimeEarlier = 0;
    uint32_t m_roundTimeLater = 0;
    int32_t m_runCounter = 0;
    bool m_fixedCycle = false;
    PerformanceMonitor m_perf;
    bool m_statusStarted = false;
    uint32_t m_statusMark = 0;
    int32_t m_statusTextId = -1;
    // The MultiplayerSaveMonitor: exists while the game runs (with
    // general rules); its timer and ready flag are the issuer's own.
    bool m_saveMonitor = false;
    bool m_saveReady = false;
    std::unique_ptr<MillisecondTimer> m_saveTimer;
    // The agreed throttle: game time of the last save executed.
    bool m_saved = false;
    uint32_t m_lastSaveGameTime = 0;
    uint8_t m_saveId[16] = {};

    // The checksums and the map download.
    uint8_t m_assets[25] = {};
    uint32_t m_settingsChecksum = 0;
    std::unique_ptr<FileTransferManager> m_fileTransfer;
    bool m_mapChecked = false;
    bool m_downloadAccepted = false;
    bool m_askedOnce = false;
    bool m_refusedOnce = false;
    uint32_t m_setupEntryMs = 0;
    MillisecondTimer m_checksumResend;
    bool m_launchSeen = false;
    // Started when the node enters the joining state.
    MillisecondTimer m_joinTimer;
    bool m_joinSeen = false;

    // The set-up session.
    uint32_t m_localAddress = 0;
    uint32_t m_lastSetupSendMs = 0;
    bool m_setupSent = false;
    std::string m_password;
    uint8_t m_sessionNonce[16] = {};
    std::map<uint32_t, LStr> m_helloNames;
    int32_t m_disconnections[kSlotCount] = {};  // node address to the name its hello gave
};
