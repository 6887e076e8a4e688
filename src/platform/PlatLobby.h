// The lobby library: everything of a multiplayer game that leaves the
// machine. A session is a full mesh of nodes over one UDP host each; every
// node has a random non-zero 32-bit id unique in its session, every packet
// arrives as one data event carrying its sender's id. Two service kinds:
// 'DPLY' (a game hosted on a port, joined by "host[:port]" or found on the
// LAN by a broadcast query) and 'GSPY' (games listed by a lobby server).
// The caller polls: GetEvent once a frame hands over one event at a time.
// Everything read from the wire is bounded and checked; a bad message is
// dropped with a log line.
// Threads: the thread that created the lobby.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Network {

constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint8_t(d);
}
constexpr uint32_t kServiceMatchmaking = FourCC('G', 'S', 'P', 'Y');
constexpr uint32_t kServiceDirect = FourCC('D', 'P', 'L', 'Y');

class String {
public:
    explicit String(std::string text) : m_text(std::move(text)) {}
    const char* c_str() const { return m_text.c_str(); }
    void Delete() { delete this; }

private:
    std::string m_text;
};

// A listed game.
struct GameDescriptor {
    uint32_t gameId = 0;
    std::string gameName, mapName, hostName, text4;
    int32_t numbers[5] = {};  // occupied slots, player limit, time limit, command points, fleet size
    bool flags[6] = {};       // locked, observers, restored, voice, launched (closed), (unused)
    int32_t ping = 9999;
    std::string gameType;
    int32_t era = 0;
    // The host's settings checksum.
    uint32_t settingsChecksum = 0;
    // Where the game is reached (host byte order).
    uint32_t address = 0;
    uint16_t port = 0;
    void Delete() { delete this; }
};

struct PlayerRecord {
    uint32_t nodeId = 0;
    std::string name;
    int32_t ping = 9999;
    bool flag = false;
    int32_t number = 0;
};
struct PlayerList {
    std::vector<PlayerRecord> players;
    void Delete() { delete this; }
};
struct RoomRecord {
    std::string name;
    int32_t numbers[7] = {};  // the first is the room id
};
struct RoomList {
    std::vector<RoomRecord> rooms;
    void Delete() { delete this; }
};
struct ReturnedPlayerDescriptor {
    PlayerRecord player;
    void Delete() { delete this; }
};

// The events the transport reacts to, by their numbers.
enum EventKind : int32_t {
    EVENT_FAILURE = 0,
    EVENT_CONNECTED = 2,
    EVENT_CONNECT_FAILED = 3,
    EVENT_NAMED = 7,
    EVENT_LOGGED_IN = 16,
    EVENT_GAME_ENTERED = 20,
    EVENT_GAME_CREATED = 22,
    EVENT_CHAT = 23,
    EVENT_DATA = 25,
    EVENT_ADDRESS = 26,
    EVENT_NODE_CONNECTED = 27,
    EVENT_NODE_LEFT = 29,
    EVENT_GAME_LISTED = 34,
    EVENT_GAME_CHANGED = 35,
    EVENT_GAME_GONE = 37,
    // The offered update: address holds 0..1000 (offered, then the
    // thousandths loaded), -2 (loaded and checked) or -3 (failed).
    EVENT_UPDATE_STATUS = 39,
    EVENT_PEER_LINK = 52,
};
// Failure codes the library gives.
enum FailureCode : int32_t { FAILURE_GENERAL = 1, FAILURE_NO_SERVICE = 20 };

class Lobby;

class Event {
public:
    explicit Event(int32_t kind) : m_kind(kind) {}
    virtual ~Event() = default;
    int32_t GetKind() const { return m_kind; }
    void Delete() { delete this; }
    // The node an event concerns (data, chat, node events), 0 when none.
    uint32_t node = 0;
    bool connected = false;  // peer links
    uint32_t address = 0;    // address events
    uint16_t port = 0;

private:
    int32_t m_kind;
};
class EventFailure : public Event {
public:
    EventFailure(int32_t code, int32_t additional)
        : Event(EVENT_FAILURE), m_code(code), m_additional(additional) {}
    int32_t GetCode() const { return m_code; }
    int32_t GetAdditionalCode() const { return m_additional; }

private:
    int32_t m_code, m_additional;
};
class EventData : public Event {
public:
    EventData(uint32_t sender, const uint8_t* bytes, size_t length)
        : Event(EVENT_DATA), data(bytes, bytes + length) {
        node = sender;
    }
    std::vector<uint8_t> data;
};
class EventChat : public Event {
public:
    EventChat(uint32_t sender, std::string message) : Event(EVENT_CHAT), text(std::move(message)) {
        node = sender;
    }
    std::string text;
};
class EventGame : public Event {
public:
    EventGame(int32_t kind, GameDescriptor* descriptor) : Event(kind), m_game(descriptor) {}
    ~EventGame() override {
        if (m_game) m_game->Delete();
    }
    // Hands the descriptor over to the caller.
    GameDescriptor* TakeGame() {
        GameDescriptor* game = m_game;
        m_game = nullptr;
        return game;
    }
    uint32_t GetGameId() const { return m_game ? m_game->gameId : 0; }
    uint32_t goneId = 0;  // for EVENT_GAME_GONE

private:
    GameDescriptor* m_game;
};

struct VoiceSettings {
    bool enabled = false;
};
constexpr uint32_t VoiceTargetAll = 0xFFFFFFFFu;

struct LobbyParameters {
    void* window = nullptr;
    uint32_t serviceKind = kServiceDirect;
    std::string version;
    uint32_t settingsChecksum = 0;
    uint8_t applicationGuid[16] = {};
    // 'DPLY': the LAN flag (IPX in name only: both use UDP), the host
    // address ("host[:port]", empty on the LAN and for a host by address)
    // and the listed flag: with it the address is a lobby server's and the
    // first game it lists is the one joined.
    bool ipx = false;
    bool lan = false;
    std::string hostAddress;
    bool listed = false;
    // 'GSPY': the lobby server, "host:port"; empty: none.
    std::string lobbyServer;
    // Where an update the server offers is put once its size and SHA-256
    // are right (never run); empty: the working folder's "patches".
    std::string updateFolder;
    // The ports and the broadcast address of this machine's configuration.
    uint16_t hostPort = 47800;
    uint16_t discoveryPort = 47801;
    std::string broadcastAddress = "255.255.255.255";
    uint32_t connectTimeoutMs = 6000;
    // Seeds the node id and the session nonce in tests; 0: the kernel's source.
    uint32_t testSeed = 0;
};

class Lobby {
public:
    static Lobby* Create(const LobbyParameters& parameters);
    Event* GetEvent();
    void SetVoiceTargets(const uint32_t* nodes, int32_t count);
    // The process's voice settings: no voice is carried (there is no codec),
    // so none are available; the settings are kept for the sessions.
    static bool GetVoiceSettingsAvailable() { return false; }
    static void SetVoiceSettings(const VoiceSettings& settings);
    static const VoiceSettings& GetVoiceSettings();
    const std::vector<uint32_t>& GetVoiceTargets() const { return m_voiceTargets; }
    // The host's nonce of the session (known to a joiner once it entered).
    const uint8_t (&GetSessionNonce() const)[16] { return m_nonce; }
    // The node id of the game's host once this node entered a game it joined
    // (0 before, and on the host).
    uint32_t GetHostNodeId() const { return m_hostNodeId; }
    // The port this node's UDP host is bound to (0 when none).
    virtual uint16_t GetPort() const = 0;

    virtual void Destroy() = 0;
    virtual void Pump() = 0;
    virtual void Connect() = 0;
    virtual void Logout() = 0;
    virtual void Login(const char* name, const char* text2, const char* text3, int32_t number,
                       int32_t options) = 0;
    virtual void JoinRoom(int32_t roomId, const char* name) = 0;
    virtual String* GetRoomName() = 0;
    virtual int32_t PrepareGame(int32_t options) = 0;
    virtual void CreateGame(int32_t value, const char* gameName, const char* password,
                            const GameDescriptor& descriptor) = 0;
    virtual void UpdateGame(const GameDescriptor& descriptor) = 0;
    virtual void JoinGame(uint32_t gameId, const char* password, bool flag, int32_t a, int32_t b) = 0;
    virtual void SetGameName(const char* name) = 0;
    virtual void CloseListing() = 0;
    virtual void LoadFinished() = 0;
    virtual void LeaveGame() = 0;
    virtual bool Launch() = 0;
    virtual void SetListFilter(int32_t options) = 0;
    virtual bool ReportSlotChange(int32_t a, int32_t b, int32_t c, int32_t d) = 0;
    virtual void Cancel() = 0;
    virtual bool SendTo(const uint8_t* bytes, int32_t length, uint32_t node) = 0;
    virtual bool SendToAll(const uint8_t* bytes, int32_t length) = 0;
    virtual RoomList* GetRooms() = 0;
    virtual PlayerList* GetPlayers() = 0;
    virtual bool GetPlayer(uint32_t node, ReturnedPlayerDescriptor& out) = 0;
    virtual uint32_t GetOwnNodeId() const = 0;
    virtual String* GetPlayerName(uint32_t node) = 0;
    virtual String* GetWelcomeText() = 0;

    // GameSpy listing operations (answered on 'GSPY' only).
    virtual void StartListingGames(const char* /*filter*/) {}
    virtual void StopListingGames() {}
    // Fetches the update the server offered (false when none is): chunks
    // on request, then its size and SHA-256 checked before it is written.
    virtual bool AuthorizeUpdate() { return false; }
    // Chat to the current room ('GSPY').
    virtual void SendChat(const char* /*text*/) {}

protected:
    Lobby() = default;
    virtual ~Lobby() = default;
    void Post(Event* event) { m_events.emplace_back(event); }
    std::vector<std::unique_ptr<Event>> m_events;
    size_t m_nextEvent = 0;
    uint8_t m_nonce[16] = {};
    uint32_t m_hostNodeId = 0;
    std::vector<uint32_t> m_voiceTargets;
};

// Where the library's log lines go (level 1 log, 2 warning, 3 error);
// stderr until the game names its log.
using LobbyLogFn = void (*)(int32_t level, const char* text);
void SetLobbyLog(LobbyLogFn log);
void LobbyLog(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Parses "host[:port]" (dotted IPv4 or a name of this machine); the port
// is defaultPort when none is given. False for anything else.
bool ParseHostPort(const std::string& text, uint16_t defaultPort, uint32_t& address, uint16_t& port);

}  // namespace Network
