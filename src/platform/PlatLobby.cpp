/*
 * Lets players find a game and ties their machines together by direct UDP links, with a LAN query
 * or a lobby server to list the games. DirectLobby hosts or joins over m_host: a joiner connects,
 * sends JOIN, gets WELCOME with the other members and dials those itself. MatchmakingLobby adds a
 * second link, m_server, for log-on, rooms, chat, listings and updates, and passes a found game's
 * address to DirectLobby. Results come back as posted events; GetEvent hands them out and calls
 * Pump once they run out, so it has to be called regularly.
 */
#include "platform/PlatLobby.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include "platform/PlatClock.h"
#include "platform/PlatHash.h"
#include "platform/PlatLobbyProtocol.h"
#include "platform/PlatUdpHost.h"

namespace Network {

namespace {

// One sink for the whole process; while it is null, messages go to stderr.
LobbyLogFn s_log = nullptr;

}  // namespace

void SetLobbyLog(LobbyLogFn log) { s_log = log; }

// Formats into a local buffer, cutting the text at 511 characters. The sink gets a pointer to that
// buffer, so it has to copy what it wants to keep. The level reaches the sink alone; stderr shows
// the bare text.
void LobbyLog(int32_t level, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (s_log)
        s_log(level, text);
    else
        std::fprintf(stderr, "%s", text);
}

// Splits at the last colon and takes the default port when there is none. A colon with no digits
// after it, a port of 0 or one above 65535 makes it fail. The port is written on success alone,
// but the address may already be set by then, so callers should use neither after false.
bool ParseHostPort(const std::string& text, uint16_t defaultPort, uint32_t& address, uint16_t& port) {
    if (text.empty() || text.size() > 255) return false;
    std::string host = text;
    uint32_t p = defaultPort;
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        host = text.substr(0, colon);
        const std::string digits = text.substr(colon + 1);
        // Five digits at most keep the sum below 100000, so it can't overflow before the range
        // check: "47802" builds up as 4, 47, 478, 4780, 47802.
        if (digits.empty() || digits.size() > 5) return false;
        p = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            p = p * 10 + uint32_t(c - '0');
        }
        if (p == 0 || p > 65535) return false;
    }
    if (host.empty()) return false;
    if (!plat::PlatUdpHost::ParseIPv4(host.c_str(), address)) {
        // A name: only this machine's resolver, numeric answers.
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
        // The first answer is taken. Addresses are held in host byte order throughout, and turned
        // to network order just before a socket call.
        address = ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
        freeaddrinfo(found);
    }
    port = uint16_t(p);
    return true;
}

// Pumps the network once the events collected earlier have all been handed out, so one pump's
// events arrive in the order they were posted. Null means that nothing happened. The slot gives up
// its event, and the caller owns the pointer from then on.
Event* Lobby::GetEvent() {
    if (m_nextEvent >= m_events.size()) {
        m_events.clear();
        m_nextEvent = 0;
        Pump();
        if (m_events.empty()) return nullptr;
    }
    return m_events[m_nextEvent++].release();
}

namespace {
// One copy for the process, shared by all lobbies.
VoiceSettings s_voiceSettings;
}

void Lobby::SetVoiceSettings(const VoiceSettings& settings) { s_voiceSettings = settings; }

const VoiceSettings& Lobby::GetVoiceSettings() { return s_voiceSettings; }

void Lobby::SetVoiceTargets(const uint32_t* nodes, int32_t count) {
    m_voiceTargets.clear();
    // Replaces the earlier targets and keeps the first 8. A null list or a count of 0 or less
    // leaves no targets.
    for (int32_t i = 0; nodes && i < count && i < 8; ++i) m_voiceTargets.push_back(nodes[i]);
}

namespace {

// A non-blocking datagram socket for the LAN query and its answers.
class DatagramSocket {
public:
    ~DatagramSocket() { Close(); }
    // Closes what was open before and binds to all interfaces. Port 0 lets the system choose one,
    // as the seeker does; the responder needs the fixed port that queries are sent to. On failure
    // the socket is closed again, so IsOpen tells the truth afterwards.
    bool Open(uint16_t port, bool shared) {
        Close();
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        if (m_fd < 0) return false;
        const int on = 1;
        // Without this option the system refuses to send to a broadcast address.
        setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        // Has to be set before bind: it lets several games on one machine listen on the same query
        // port.
        if (shared) {
            setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            setsockopt(m_fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        }
        // Pump polls this socket, so a read with nothing waiting must return at once and not block
        // the caller.
        fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        at.sin_addr.s_addr = htonl(INADDR_ANY);
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            Close();
            return false;
        }
        return true;
    }
    void Close() {
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
    }
    bool IsOpen() const { return m_fd >= 0; }
    // The send result is ignored: a lost query is made good by the next one, and a lost answer by
    // the answer to that.
    void SendTo(uint32_t address, uint16_t port, const uint8_t* data, size_t length) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(address);
        sendto(m_fd, data, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // One datagram; -1 when none waits.
    int32_t Receive(uint8_t* data, size_t capacity, uint32_t& address, uint16_t& port) {
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t n = recvfrom(m_fd, data, capacity, 0, reinterpret_cast<sockaddr*>(&from), &size);
        // Any error counts as nothing waiting. An empty datagram is not an error and returns 0, so
        // callers test for below 0.
        if (n < 0) return -1;
        address = ntohl(from.sin_addr.s_addr);
        port = ntohs(from.sin_port);
        return int32_t(n);
    }

private:
    int m_fd = -1;
};

// What a join carries of the game's password: never the password, but the
// hex of a BLAKE2b of the joiner's id keyed by the lower-cased password (the
// case does not count, as in the set-up's hello); empty for none.
std::string JoinProof(const std::string& password, uint32_t joiner) {
    if (password.empty()) return std::string();
    // A BLAKE2b key holds at most 64 bytes. Both ends cut at the same place, so characters after
    // the 63rd make no difference.
    std::string key = password.substr(0, 63);
    for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
    // The bytes are laid out lowest first by hand, so that machines of either byte order hash the
    // same input.
    const uint8_t id[4] = {uint8_t(joiner), uint8_t(joiner >> 8), uint8_t(joiner >> 16),
                           uint8_t(joiner >> 24)};
    uint8_t digest[plat::kHashBytes];
    if (!plat::Blake2b(reinterpret_cast<const uint8_t*>(key.data()), key.size(), id, sizeof id, digest))
        return std::string("-");
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    // 24 bytes of the digest give 48 hex characters; 0xA7 becomes "a7". Changing the length breaks
    // joins between differing builds.
    for (size_t i = 0; i < 24; ++i) {
        text.push_back(kHex[digest[i] >> 4]);
        text.push_back(kHex[digest[i] & 15]);
    }
    return text;
}

// A xorshift step. A state of 1 becomes 0x2001 after the first two lines and 0x42021 after the
// third. Zero would stay zero for good, which is why NewId calls this for a non-zero state alone.
uint32_t NextRandom(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// The 'DPLY' service: a hosted game on a UDP port, a full mesh of nodes.
class DirectLobby : public Lobby {
public:
    // The seed has to be in place before NewId draws from it. A non-zero testSeed gives the same
    // ids on each run; with 0 they come from RandomBytes.
    explicit DirectLobby(const LobbyParameters& p) : m_params(p) {
        m_random = p.testSeed;
        m_nodeId = NewId();
    }
    ~DirectLobby() override { m_host.Close(); }

    uint16_t GetPort() const override { return m_host.IsOpen() ? m_host.GetPort() : 0; }
    void Destroy() override { delete this; }

    // Opens a port the system picks, enough for a node that will join. CreateGame closes it and
    // opens the hosting port instead. There is no server to wait for, so the connected event is
    // posted at once.
    void Connect() override {
        if (!m_host.Open("0.0.0.0", 0, kMaxPeers)) {
            LobbyLog(3, "Lobby: no UDP port could be opened\n");
            Post(new EventFailure(FAILURE_GENERAL, 0));
            return;
        }
        if (m_params.lan) {
            // A seeker that fails to open is logged and the lobby still connects; LAN games then
            // do not get listed.
            if (!m_seeker.Open(0, false)) LobbyLog(2, "Lobby: no socket for the LAN query\n");
            // Due now, so the first pump sends a query without waiting out an interval.
            m_nextQueryMs = plat::ClockMilliseconds();
        }
        Post(new Event(EVENT_CONNECTED));
    }
    void Logout() override { m_name.clear(); }
    void Login(const char* name, const char*, const char*, int32_t, int32_t) override {
        // Nobody has to confirm the name here, so both events are posted straight away.
        // MatchmakingLobby overrides this and waits for the server's answer.
        m_name = name ? name : "";
        if (m_name.size() > kMaxName) m_name.resize(kMaxName);
        // The name this node goes by, then the log-on.
        auto* named = new Event(EVENT_NAMED);
        named->node = m_nodeId;
        Post(named);
        Post(new Event(EVENT_LOGGED_IN));
    }
    void JoinRoom(int32_t, const char*) override { Post(new EventFailure(FAILURE_GENERAL, -2008)); }
    String* GetRoomName() override { return new String(""); }
    int32_t PrepareGame(int32_t options) override { return options; }

    void CreateGame(int32_t, const char* gameName, const char* password,
                    const GameDescriptor& descriptor) override {
        // The port opened in Connect is given up for the one asked for. Peer numbers belong to the
        // old host object's links, so the refused list is emptied with it.
        m_host.Close();
        m_refused.clear();
        if (!m_host.Open("0.0.0.0", m_params.hostPort, kMaxPeers)) {
            LobbyLog(3, "Lobby: cannot host on port %u\n", unsigned(m_params.hostPort));
            Post(new EventFailure(FAILURE_GENERAL, 0));
            return;
        }
        // With port 0 the system chose, and the log is where the host can read which port to tell
        // others.
        if (m_params.hostPort == 0) LobbyLog(1, "Lobby: hosting on port %u\n", unsigned(m_host.GetPort()));
        m_hosting = true;
        m_gamePassword = password ? password : "";
        if (m_gamePassword.size() > kMaxLobbyText) m_gamePassword.resize(kMaxLobbyText);
        m_listing = descriptor;
        m_listing.gameName = gameName ? gameName : "";
        // A host's game goes by the host's node id until a lobby server assigns another in
        // GAME_CREATED.
        m_listing.gameId = m_nodeId;
        // Each byte is the low byte of a fresh id, so a test seed makes the nonce repeatable too.
        // Joiners receive it in WELCOME.
        for (uint8_t& b : m_nonce) b = uint8_t(NewId());
        // Losing the query port does not stop the game; it can still be joined by its address.
        if (!m_responder.Open(m_params.discoveryPort, true))
            LobbyLog(2, "Lobby: the LAN query port %u is not open: the game is not found on the LAN\n",
                     unsigned(m_params.discoveryPort));
        Post(new Event(EVENT_GAME_CREATED));
        Post(new Event(EVENT_GAME_ENTERED));
    }
    // Takes over the new settings but keeps the game id, which other machines know the game by,
    // and also the old name when the new descriptor has none.
    void UpdateGame(const GameDescriptor& descriptor) override {
        const uint32_t id = m_listing.gameId;
        const std::string name = m_listing.gameName;
        m_listing = descriptor;
        m_listing.gameId = id;
        if (m_listing.gameName.empty()) m_listing.gameName = name;
    }
    void JoinGame(uint32_t gameId, const char* password, bool, int32_t, int32_t) override {
        m_joinPassword = password ? password : "";
        if (m_joinPassword.size() > kMaxLobbyText) m_joinPassword.resize(kMaxLobbyText);
        uint32_t address = 0;
        uint16_t port = 0;
        // In LAN mode the id must belong to a game that has answered a query and not yet gone
        // silent. Otherwise the id plays no part and the configured host address is used.
        if (m_params.lan) {
            const auto game = m_found.find(gameId);
            if (game == m_found.end()) {
                LobbyLog(2, "Lobby: game %08x is not listed\n", gameId);
                Post(new EventFailure(FAILURE_GENERAL, 0));
                return;
            }
            address = game->second.game.address;
            port = game->second.game.port;
        } else if (!ParseHostPort(m_params.hostAddress, m_params.hostPort, address, port)) {
            LobbyLog(3, "Lobby: \"%s\" is not host[:port]\n", m_params.hostAddress.c_str());
            Post(new EventFailure(FAILURE_GENERAL, 0));
            return;
        }
        JoinAt(address, port);
    }
    void SetGameName(const char* name) override { m_listing.gameName = name ? name : ""; }
    void CloseListing() override { m_responder.Close(); }
    void LoadFinished() override {}
    void LeaveGame() override {
        // The disconnects are queued first and flushed before the tables are emptied. A late
        // DISCONNECT for one of these peers then finds no member and posts nothing. The host stays
        // open for the next join.
        for (const auto& member : m_members) m_host.Disconnect(member.second.peer);
        m_host.Flush();
        m_members.clear();
        m_peerMembers.clear();
        m_hostNodeId = 0;
        m_responder.Close();
        m_refused.clear();
        m_hosting = m_joining = false;
    }
    bool Launch() override { return true; }
    void SetListFilter(int32_t) override {}
    bool ReportSlotChange(int32_t, int32_t, int32_t, int32_t) override { return true; }
    void Cancel() override {
        // Clearing m_joining afterwards keeps the resulting DISCONNECT from being reported as a
        // failed join.
        if (m_joining) m_host.Disconnect(m_joinPeer);
        m_joining = false;
    }
    // False for a node that is not a member, which includes this node itself, and for an empty
    // message.
    bool SendTo(const uint8_t* bytes, int32_t length, uint32_t node) override {
        const auto member = m_members.find(node);
        if (member == m_members.end() || length <= 0) return false;
        return m_host.Send(member->second.peer, plat::PlatUdpHost::kGameChannel, bytes, size_t(length));
    }
    bool SendToAll(const uint8_t* bytes, int32_t length) override {
        bool all = true;
        for (const auto& member : m_members)
            all &= m_host.Send(member.second.peer, plat::PlatUdpHost::kGameChannel, bytes, size_t(length));
        return all;
    }
    RoomList* GetRooms() override { return new RoomList; }
    // Lists the other members; this node is not among them. The list is newly allocated and no
    // pointer to it is kept here.
    PlayerList* GetPlayers() override {
        auto* list = new PlayerList;
        for (const auto& member : m_members) {
            PlayerRecord r;
            r.nodeId = member.first;
            r.name = member.second.name;
            r.ping = int32_t(m_host.GetPeerRoundTripMs(member.second.peer));
            list->players.push_back(r);
        }
        return list;
    }
    bool GetPlayer(uint32_t node, ReturnedPlayerDescriptor& out) override {
        const auto member = m_members.find(node);
        if (member == m_members.end()) return false;
        out.player.nodeId = node;
        out.player.name = member->second.name;
        out.player.ping = int32_t(m_host.GetPeerRoundTripMs(member->second.peer));
        return true;
    }
    uint32_t GetOwnNodeId() const override { return m_nodeId; }
    String* GetPlayerName(uint32_t node) override {
        if (node == m_nodeId) return new String(m_name);
        const auto member = m_members.find(node);
        return new String(member == m_members.end() ? std::string() : member->second.name);
    }
    String* GetWelcomeText() override { return new String(""); }

    // Does the network work: events first, so that an answer already waiting is handled before the
    // join timeout is judged, then the LAN, the refused peers and the flush.
    void Pump() override {
        plat::UdpEvent e;
        // The bound keeps a flood of packets from holding the caller in this loop; the rest waits
        // for the next pump.
        for (int guard = 0; guard < 4096 && m_host.IsOpen() && m_host.Service(e); ++guard) OnUdpEvent(e);
        // An unsigned difference stays right when the millisecond clock wraps round to 0.
        if (m_joining && plat::ClockMilliseconds() - m_joinStartMs > m_params.connectTimeoutMs) {
            LobbyLog(2, "Lobby: the game did not answer within %u ms\n", m_params.connectTimeoutMs);
            m_host.Disconnect(m_joinPeer);
            m_joining = false;
            Post(new EventFailure(FAILURE_GENERAL, 0));
        }
        ServiceLan();
        const uint32_t now = plat::ClockMilliseconds();
        for (auto it = m_refused.begin(); it != m_refused.end();) {
            // The signed difference works across a clock wrap: with a deadline of 12000, a time of
            // 11990 gives -10 and waits, and 12005 gives 5 and cuts the link.
            if (int32_t(now - it->second) >= 0) {
                m_host.Disconnect(it->first);
                it = m_refused.erase(it);
            } else {
                ++it;
            }
        }
        // Sends what the handlers above have queued now, not at the next pump.
        if (m_host.IsOpen()) m_host.Flush();
    }

protected:
    // Starts the link and returns; the result arrives through Pump as CONNECT, DISCONNECT or the
    // timeout. The node id goes along as connect data, which is how the host knows who is calling
    // before any message is read.
    void JoinAt(uint32_t address, uint16_t port) {
        char text[16];
        FormatAddress(address, text);
        const int32_t peer = m_host.Connect(text, port, m_nodeId);
        if (peer < 0) {
            Post(new EventFailure(FAILURE_GENERAL, 0));
            return;
        }
        m_joinPeer = peer;
        m_joinStartMs = plat::ClockMilliseconds();
        m_joining = true;
    }
    static constexpr int32_t kMaxPeers = 8;
    static constexpr size_t kMaxName = 31;
    // The address and port are those seen on the link. The host passes them on in WELCOME, so they
    // are what a newcomer dials.
    struct Member {
        int32_t peer = -1;
        std::string name;
        uint32_t address = 0;
        uint16_t port = 0;
    };
    struct Found {
        GameDescriptor game;
        uint32_t heardMs = 0;
    };

    // 0 is never returned: the rest of the code treats a node or game id of 0 as no id.
    uint32_t NewId() {
        uint32_t id = 0;
        while (id == 0) {
            if (m_random)
                id = NextRandom(m_random);
            else
                plat::RandomBytes(reinterpret_cast<uint8_t*>(&id), sizeof id);
        }
        return id;
    }
    // Sixteen characters are just enough for four numbers of three digits, three dots and the
    // ending zero.
    static void FormatAddress(uint32_t a, char (&text)[16]) {
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255, a & 255);
    }
    // A message that can't be written has length 0 and is not sent.
    void SendControl(int32_t peer, const LobbyMessage& message) {
        uint8_t bytes[kMaxLobbyMessage];
        const size_t n = WriteLobbyMessage(message, bytes);
        if (n) m_host.Send(peer, plat::PlatUdpHost::kControlChannel, bytes, n);
    }
    // Fills both tables together; each entry in m_members must have its opposite in m_peerMembers,
    // as sending looks up by node and receiving by peer. The node is announced first and its link
    // second.
    void AddMember(uint32_t node, int32_t peer, const std::string& name) {
        Member& m = m_members[node];
        m.peer = peer;
        m.name = name;
        m.address = m_host.GetPeerAddress(peer);
        m.port = m_host.GetPeerPort(peer);
        m_peerMembers[peer] = node;
        auto* address = new Event(EVENT_NODE_CONNECTED);
        address->node = node;
        address->address = m.address;
        address->port = m.port;
        Post(address);
        auto* link = new Event(EVENT_PEER_LINK);
        link->node = node;
        link->connected = true;
        Post(link);
    }

    // Sorts what the links report. A peer that connects from outside is not a member yet: nothing
    // is done until it sends JOIN or PEER. This side speaks first on links it started itself, to
    // the game's host or to another member.
    void OnUdpEvent(plat::UdpEvent& e) {
        if (e.kind == plat::UdpEvent::CONNECT) {
            if (m_joining && e.peer == m_joinPeer) {
                LobbyMessage join;
                join.type = LobbyMessage::JOIN;
                join.name = m_name;
                join.text = JoinProof(m_joinPassword, m_nodeId);
                SendControl(e.peer, join);
            } else if (m_meshPending.count(e.peer)) {
                LobbyMessage peer;
                peer.type = LobbyMessage::PEER;
                peer.name = m_name;
                SendControl(e.peer, peer);
                // Both ends now know each other: the other side adds this node when PEER arrives.
                // The pending entry is read before it is erased.
                AddMember(m_meshPending[e.peer].first, e.peer, m_meshPending[e.peer].second);
                m_meshPending.erase(e.peer);
            }
            return;
        }
        if (e.kind == plat::UdpEvent::DISCONNECT) {
            // A link lost while joining is a failed join and not a member leaving. Once OnWelcome
            // has cleared m_joining, losing the host takes the member path below.
            if (m_joining && e.peer == m_joinPeer) {
                m_joining = false;
                LobbyLog(2, "Lobby: the game refused or lost the connection\n");
                Post(new EventFailure(FAILURE_GENERAL, 0));
                return;
            }
            // Drops the waiting entries along with the link. A mesh link that never came up ends
            // here without an event, since its node was not announced.
            m_meshPending.erase(e.peer);
            m_refused.erase(e.peer);
            const auto member = m_peerMembers.find(e.peer);
            if (member == m_peerMembers.end()) return;
            auto* left = new Event(EVENT_NODE_LEFT);
            left->node = member->second;
            // The node id is read through the iterator, so this erase has to come before the one
            // that ends the iterator.
            m_members.erase(member->second);
            m_peerMembers.erase(member);
            Post(left);
            return;
        }
        if (e.kind != plat::UdpEvent::RECEIVE) return;
        if (e.channel == plat::PlatUdpHost::kGameChannel) {
            const auto member = m_peerMembers.find(e.peer);
            if (member == m_peerMembers.end()) return;  // not yet in the session
            Post(new EventData(member->second, e.data.data(), e.data.size()));
            return;
        }
        LobbyMessage message;
        if (!ReadLobbyMessage(e.data.data(), e.data.size(), message)) {
            LobbyLog(2, "Lobby: malformed message of %zu bytes from node %08x dropped\n", e.data.size(),
                     e.nodeId);
            return;
        }
        switch (message.type) {
            case LobbyMessage::JOIN:
                OnJoin(e, message);
                break;
            case LobbyMessage::WELCOME:
                OnWelcome(e, message);
                break;
            case LobbyMessage::REFUSED:
                // The host's answer to a wrong password.
                if (m_joining && e.peer == m_joinPeer) {
                    m_joining = false;
                    m_host.Disconnect(e.peer);
                    LobbyLog(2, "Lobby: the game refused the password\n");
                    Post(new EventFailure(FAILURE_GENERAL, -2008));
                }
                break;
            case LobbyMessage::PEER:
                // The id comes from the connect data, the name from the message. A node or peer
                // already known is not added again, so a repeated PEER posts no second pair of
                // events.
                if (!m_peerMembers.count(e.peer) && e.nodeId != 0 && e.nodeId != m_nodeId &&
                    !m_members.count(e.nodeId))
                    AddMember(e.nodeId, e.peer, message.name);
                break;
            default:
                LobbyLog(2, "Lobby: message %d out of place from node %08x dropped\n", int(message.type),
                         e.nodeId);
                break;
        }
    }
    // Admits a joiner on the host. The checks on hosting, ids and duplicates come first, then the
    // password, and the welcome last. A refusal of the first kind cuts the link; a wrong password
    // gets an answer.
    void OnJoin(const plat::UdpEvent& e, const LobbyMessage& message) {
        if (!m_hosting || e.nodeId == 0 || e.nodeId == m_nodeId || m_members.count(e.nodeId) ||
            m_peerMembers.count(e.peer)) {
            LobbyLog(2, "Lobby: join of node %08x refused (not hosting or the id is taken)\n", e.nodeId);
            m_host.Disconnect(e.peer);
            return;
        }
        const std::string proof = JoinProof(m_gamePassword, e.nodeId);
        // The lengths are compared first because the comparison reads proof.size() bytes from
        // both. Without a game password any text is accepted.
        if (!m_gamePassword.empty() &&
            (message.text.size() != proof.size() ||
             !plat::ConstantTimeEqual(reinterpret_cast<const uint8_t*>(message.text.data()),
                                      reinterpret_cast<const uint8_t*>(proof.data()), proof.size()))) {
            LobbyLog(2, "Lobby: join of node %08x refused (wrong password)\n", e.nodeId);
            LobbyMessage refused;
            refused.type = LobbyMessage::REFUSED;
            refused.value = FAILURE_GENERAL;
            SendControl(e.peer, refused);
            // A disconnect now would drop the answer on the way: the joiner
            // leaves on it, else the link is cut after a while.
            m_refused[e.peer] = plat::ClockMilliseconds() + kRefusedLingerMs;
            return;
        }
        LobbyMessage welcome;
        welcome.type = LobbyMessage::WELCOME;
        welcome.name = m_name;
        welcome.nodeId = m_nodeId;
        std::memcpy(welcome.nonce, m_nonce, sizeof m_nonce);
        // Built before AddMember, so that the newcomer does not find itself among the members it
        // is to dial.
        for (const auto& member : m_members)
            welcome.members.push_back(
                {member.first, member.second.address, member.second.port, member.second.name});
        SendControl(e.peer, welcome);
        AddMember(e.nodeId, e.peer, message.name);
    }
    // Completes a join. WELCOME counts once, and from the game's host alone. Just the newcomer
    // dials, so a pair of nodes gets one link: when C joins A's game with B in it, C connects to B
    // and sends PEER, and B adds C.
    void OnWelcome(const plat::UdpEvent& e, const LobbyMessage& message) {
        if (!m_joining || e.peer != m_joinPeer) return;
        m_joining = false;
        // Takes over the host's nonce, so all nodes of the session hold the same one.
        std::memcpy(m_nonce, message.nonce, sizeof m_nonce);
        // The connect data of a link this node made is its own id.
        m_hostNodeId = message.nodeId;
        AddMember(message.nodeId, e.peer, message.name);
        // The rest of the mesh: every member the host named.
        for (const LobbyMessage::MemberEntry& m : message.members) {
            // Skips this node, empty ids and nodes already linked, which would otherwise get a
            // second link.
            if (m.nodeId == m_nodeId || m.nodeId == 0 || m_members.count(m.nodeId)) continue;
            char text[16];
            FormatAddress(m.address, text);
            const int32_t peer = m_host.Connect(text, m.port, m_nodeId);
            if (peer >= 0) m_meshPending[peer] = {m.nodeId, m.name};
        }
        // Posted after the host was added but without waiting for the mesh: the other members may
        // follow as later events.
        Post(new Event(EVENT_GAME_ENTERED));
    }

    // Has two independent halves: the responder answers queries while a game is listed, and the
    // seeker asks for games, collects the answers and drops games gone quiet. One buffer serves
    // both, as a query is fully read before the answer overwrites it.
    void ServiceLan() {
        uint8_t buffer[kMaxLobbyMessage];
        uint32_t address = 0;
        uint16_t port = 0;
        const uint32_t now = plat::ClockMilliseconds();
        if (m_responder.IsOpen()) {
            // At most 64 datagrams a pump, counting those skipped as unreadable.
            for (int guard = 0; guard < 64; ++guard) {
                const int32_t n = m_responder.Receive(buffer, sizeof buffer, address, port);
                if (n < 0) break;
                LobbyMessage query;
                if (!ReadLobbyMessage(buffer, size_t(n), query) || query.type != LobbyMessage::LAN_QUERY)
                    continue;
                LobbyMessage answer;
                answer.type = LobbyMessage::LAN_ANSWER;
                answer.game = m_listing;
                // The port really bound, as the configured one may be 0.
                answer.game.port = m_host.GetPort();
                answer.game.hostName = m_name;
                // As the server's listing carries it: a seeker checks it before it joins.
                answer.game.settingsChecksum = m_params.settingsChecksum;
                const size_t size = WriteLobbyMessage(answer, buffer);
                if (size) m_responder.SendTo(address, port, buffer, size);
            }
        }
        if (!m_seeker.IsOpen()) return;
        if (int32_t(now - m_nextQueryMs) >= 0) {
            // Counted from now, so a long gap between pumps leads to one query and not a burst.
            m_nextQueryMs = now + kQueryIntervalMs;
            LobbyMessage query;
            query.type = LobbyMessage::LAN_QUERY;
            uint32_t broadcast = 0;
            if (plat::PlatUdpHost::ParseIPv4(m_params.broadcastAddress.c_str(), broadcast)) {
                const size_t size = WriteLobbyMessage(query, buffer);
                m_seeker.SendTo(broadcast, m_params.discoveryPort, buffer, size);
            }
        }
        for (int guard = 0; guard < 64; ++guard) {
            const int32_t n = m_seeker.Receive(buffer, sizeof buffer, address, port);
            if (n < 0) break;
            LobbyMessage answer;
            if (!ReadLobbyMessage(buffer, size_t(n), answer) || answer.type != LobbyMessage::LAN_ANSWER) {
                LobbyLog(2, "Lobby: LAN answer of %d bytes from %08x dropped\n", int(n), address);
                continue;
            }
            // The sender's address replaces whatever the message says, since it is the one this
            // machine can reach. The port stays the message's own: the datagram came from the
            // query port, not the game's.
            answer.game.address = address;
            const uint32_t id = answer.game.gameId;
            if (id == 0) continue;
            auto found = m_found.find(id);
            // Has to be found out before the next line, which inserts the game if it is missing.
            const bool known = found != m_found.end();
            Found& f = m_found[id];
            f.heardMs = now;
            // A difference in one of these four fields is worth an event; other changes are stored
            // quietly. An unchanged answer just renews the time heard.
            const bool changed = !known || f.game.gameName != answer.game.gameName ||
                                 f.game.numbers[0] != answer.game.numbers[0] ||
                                 f.game.mapName != answer.game.mapName ||
                                 f.game.flags[4] != answer.game.flags[4];
            f.game = answer.game;
            if (changed)
                Post(new EventGame(known ? EVENT_GAME_CHANGED : EVENT_GAME_LISTED,
                                   new GameDescriptor(f.game)));
        }
        for (auto it = m_found.begin(); it != m_found.end();) {
            // With a query each 500 ms, 3000 ms of silence is about six unanswered ones: a game
            // last heard at 10000 goes in the first pump after 13000. An answer read above has
            // already renewed its time.
            if (now - it->second.heardMs > kSilentMs) {
                auto* gone = new EventGame(EVENT_GAME_GONE, nullptr);
                gone->goneId = it->first;
                Post(gone);
                it = m_found.erase(it);
            } else {
                ++it;
            }
        }
    }

    static constexpr uint32_t kQueryIntervalMs = 500;
    static constexpr uint32_t kSilentMs = 3000;
    LobbyParameters m_params;
    plat::PlatUdpHost m_host;
    DatagramSocket m_responder, m_seeker;
    uint32_t m_random = 0;
    uint32_t m_nodeId = 0;
    std::string m_name;
    // Never logged; the joiner's goes to the host only.
    std::string m_gamePassword, m_joinPassword;
    // Peers refused for a wrong password, cut at the time given.
    static constexpr uint32_t kRefusedLingerMs = 2000;
    // Keyed by peer number.
    std::map<int32_t, uint32_t> m_refused;
    // OnJoin admits nodes while m_hosting is set; m_joining lasts from JoinAt until the welcome, a
    // refusal, a cancel or the timeout.
    bool m_hosting = false, m_joining = false;
    int32_t m_joinPeer = -1;
    uint32_t m_joinStartMs = 0;
    uint32_t m_nextQueryMs = 0;
    GameDescriptor m_listing;
    std::map<uint32_t, Member> m_members;       // node id to member
    std::map<int32_t, uint32_t> m_peerMembers;  // peer to node id
    // Peers dialled after a welcome, with the node id and name the host gave, waiting for their
    // CONNECT.
    std::map<int32_t, std::pair<uint32_t, std::string>> m_meshPending;
    std::map<uint32_t, Found> m_found;
};

// The 'GSPY' service: games listed by a lobby server; a game itself is a
// 'DPLY' game reached at the address the server gives.
class MatchmakingLobby : public DirectLobby {
public:
    // byAddress: the by-address kind with the listed flag, whose address is
    // the server's; its games are listed from the log-on on.
    MatchmakingLobby(const LobbyParameters& p, bool byAddress)
        : DirectLobby(p), m_serverName(byAddress ? p.hostAddress : p.lobbyServer), m_byAddress(byAddress) {}
    ~MatchmakingLobby() override { m_server.Close(); }

    // Opens two ports, one for the later game and one for the server, and starts the server link.
    // Success is not reported here: OnServerEvent posts the connected event once the server
    // answers. The seeker stays closed, so games come from the server's list and not from LAN
    // queries.
    void Connect() override {
        if (m_serverName.empty()) {
            LobbyLog(3, "No matchmaking service: name a lobby server with -lobby host:port\n");
            Post(new EventFailure(FAILURE_NO_SERVICE, 0));
            return;
        }
        uint32_t address = 0;
        uint16_t port = 0;
        char text[16];
        if (!ParseHostPort(m_serverName, kLobbyServerPort, address, port) ||
            !m_host.Open("0.0.0.0", 0, kMaxPeers) || !m_server.Open("0.0.0.0", 0, 1)) {
            LobbyLog(3, "Lobby server \"%s\" cannot be reached\n", m_serverName.c_str());
            Post(new EventFailure(FAILURE_GENERAL, 0));
            return;
        }
        FormatAddress(address, text);
        m_serverPeer = m_server.Connect(text, port, m_nodeId);
        m_connectStartMs = plat::ClockMilliseconds();
        m_connecting = m_serverPeer >= 0;
        // Without a peer there will be no event and no timeout to report the failure, so it is
        // posted here.
        if (!m_connecting) Post(new EventFailure(FAILURE_GENERAL, 0));
    }
    void Login(const char* name, const char*, const char*, int32_t, int32_t) override {
        // Only the name goes to the server: passwords and addresses stay here.
        m_name = name ? name : "";
        if (m_name.size() > kMaxLobbyName) m_name.resize(kMaxLobbyName);
        LobbyMessage logon;
        logon.type = LobbyMessage::LOGON;
        logon.name = m_name;
        ToServer(logon);
    }
    void Logout() override {
        m_name.clear();
        // Sent now: a lobby destroyed right after would drop the queued
        // disconnect, and the server would hold the name until it times out.
        if (m_serverPeer >= 0) {
            m_server.Disconnect(m_serverPeer);
            m_server.Flush();
        }
    }
    // The answer arrives later as ROOM_JOINED or REFUSED.
    void JoinRoom(int32_t roomId, const char*) override {
        LobbyMessage join;
        join.type = LobbyMessage::JOIN_ROOM;
        join.value = roomId;
        ToServer(join);
    }
    String* GetRoomName() override { return new String(m_roomName); }
    RoomList* GetRooms() override {
        auto* list = new RoomList;
        list->rooms = m_rooms;
        return list;
    }
    void StartListingGames(const char*) override { ListGames(true); }
    // Starts the download of the update offered last; its value is the size in bytes. False when
    // there is no offer or a download is already running. The counters are reset so that a second
    // try after a failure begins at the first chunk.
    bool AuthorizeUpdate() override {
        if (m_offer.value <= 0 || m_downloading) return false;
        m_downloading = true;
        m_update.clear();
        m_update.reserve(size_t(m_offer.value));
        m_chunksAsked = 0;
        m_lastProgress = 0;
        AskChunks();
        return true;
    }
    void StopListingGames() override { ListGames(false); }
    void CreateGame(int32_t value, const char* gameName, const char* password,
                    const GameDescriptor& descriptor) override {
        DirectLobby::CreateGame(value, gameName, password, descriptor);
        // The base reports a failed start itself. The listing carries the bound port, so it has to
        // follow the base call.
        if (m_hosting) SendListing(LobbyMessage::CREATE_GAME);
    }
    void UpdateGame(const GameDescriptor& descriptor) override {
        DirectLobby::UpdateGame(descriptor);
        SendListing(LobbyMessage::UPDATE_GAME);
    }
    void CloseListing() override {
        DirectLobby::CloseListing();
        LobbyMessage close;
        close.type = LobbyMessage::CLOSE_GAME;
        ToServer(close);
    }
    void LeaveGame() override {
        // Has to come before the base call, which clears m_hosting. A node that had merely joined
        // sends no close.
        if (m_hosting) CloseListing();
        DirectLobby::LeaveGame();
    }
    // Joining takes two steps: the server is asked for the game, and its GAME_FOUND brings the
    // address for JoinAt. The password stays here until JoinProof uses it.
    void JoinGame(uint32_t gameId, const char* password, bool, int32_t, int32_t) override {
        m_joinPassword = password ? password : "";
        if (m_joinPassword.size() > kMaxLobbyText) m_joinPassword.resize(kMaxLobbyText);
        LobbyMessage find;
        find.type = LobbyMessage::FIND_GAME;
        // The value field is signed; ids above 0x7FFFFFFF pass as negative numbers and are cast
        // back on reading.
        find.value = int32_t(gameId);
        ToServer(find);
        m_finding = true;
    }
    void SendChat(const char* text) override {
        LobbyMessage chat;
        chat.type = LobbyMessage::CHAT;
        chat.text = text ? text : "";
        if (chat.text.size() > kMaxChatText) chat.text.resize(kMaxChatText);
        ToServer(chat);
    }
    String* GetWelcomeText() override {
        return new String(m_roomName.empty() ? "" : "Welcome to " + m_roomName);
    }
    void Pump() override {
        plat::UdpEvent e;
        // The server is read before the base pumps, so a GAME_FOUND handled here has its connect
        // sent in the same call.
        for (int guard = 0; guard < 4096 && m_server.IsOpen() && m_server.Service(e); ++guard)
            OnServerEvent(e);
        if (m_connecting && plat::ClockMilliseconds() - m_connectStartMs > m_params.connectTimeoutMs) {
            LobbyLog(3, "Lobby server %s did not answer within %u ms\n", m_serverName.c_str(),
                     m_params.connectTimeoutMs);
            m_connecting = false;
            m_server.Disconnect(m_serverPeer);
            // With -1, ToServer drops further messages.
            m_serverPeer = -1;
            Post(new EventFailure(FAILURE_GENERAL, 0));
        }
        if (m_server.IsOpen()) m_server.Flush();
        DirectLobby::Pump();
    }

private:
    static constexpr uint16_t kLobbyServerPort = 47802;
    // Messages are dropped silently when there is no server link or when they can't be written, so
    // callers need not check the connection.
    void ToServer(const LobbyMessage& message) {
        uint8_t bytes[kMaxLobbyMessage];
        const size_t n = WriteLobbyMessage(message, bytes);
        if (n && m_serverPeer >= 0) m_server.Send(m_serverPeer, plat::PlatUdpHost::kControlChannel, bytes, n);
    }
    // The hosted game as the server lists it: its port and settings checksum.
    void SendListing(uint8_t type) {
        LobbyMessage listing;
        listing.type = type;
        listing.game = m_listing;
        listing.game.port = m_host.GetPort();
        listing.game.settingsChecksum = m_params.settingsChecksum;
        ToServer(listing);
    }
    void ListGames(bool on) {
        LobbyMessage list;
        list.type = LobbyMessage::LIST_GAMES;
        list.value = on ? 1 : 0;
        ToServer(list);
    }
    // Handles the server link as OnUdpEvent handles the game's. Most answers update a field first
    // and post the event after, so that whoever takes the event can already query the new state.
    void OnServerEvent(const plat::UdpEvent& e) {
        if (e.kind == plat::UdpEvent::CONNECT) {
            m_connecting = false;
            Post(new Event(EVENT_CONNECTED));
            // The update screen never logs on: the offer comes with the connection.
            LobbyMessage ask;
            ask.type = LobbyMessage::UPDATE_ASK;
            ask.text = m_params.version.substr(0, kMaxLobbyText);
            ToServer(ask);
            return;
        }
        if (e.kind == plat::UdpEvent::DISCONNECT) {
            // Saved before it is cleared, as it decides the event below: a link that never came
            // up, or one lost later.
            const bool wasConnecting = m_connecting;
            m_connecting = false;
            m_serverPeer = -1;
            LobbyLog(2, "Lobby server %s: connection lost\n", m_serverName.c_str());
            // The update's failure is posted ahead of the lost connection.
            if (m_downloading) FailUpdate("the lobby server was lost");
            Post(new Event(wasConnecting ? EVENT_CONNECT_FAILED : 21));
            return;
        }
        if (e.kind != plat::UdpEvent::RECEIVE) return;
        LobbyMessage m;
        if (!ReadLobbyMessage(e.data.data(), e.data.size(), m)) {
            LobbyLog(2, "Lobby: malformed message of %zu bytes from the lobby server dropped\n",
                     e.data.size());
            return;
        }
        switch (m.type) {
            case LobbyMessage::LOGON_OK: {
                m_rooms = m.rooms;
                auto* named = new Event(EVENT_NAMED);
                named->node = m_nodeId;
                Post(named);
                Post(new Event(EVENT_LOGGED_IN));
                if (m_byAddress) ListGames(true);
                break;
            }
            case LobbyMessage::UPDATE_OFFER:
                OnUpdateOffer(m);
                break;
            case LobbyMessage::UPDATE_CHUNK:
                OnUpdateChunk(m);
                break;
            case LobbyMessage::REFUSED:
                // Ends the search, so that a GAME_FOUND still on its way starts no join. A general
                // refusal is reported with the same pair of codes as a wrong password at a game's
                // host.
                if (m_finding) m_finding = false;
                Post(new EventFailure(m.value, m.value == FAILURE_GENERAL ? -2008 : 0));
                break;
            case LobbyMessage::ROOM_JOINED:
                m_roomName = m.text;
                Post(new Event(EVENT_LOGGED_IN));
                break;
            case LobbyMessage::GAME_LISTED: {
                // Looked up before the assignment that would add the id.
                const bool known = m_listed.count(m.game.gameId) != 0;
                m_listed[m.game.gameId] = m.game;
                Post(new EventGame(known ? EVENT_GAME_CHANGED : EVENT_GAME_LISTED,
                                   new GameDescriptor(m.game)));
                break;
            }
            case LobbyMessage::GAME_GONE: {
                m_listed.erase(uint32_t(m.value));
                auto* gone = new EventGame(EVENT_GAME_GONE, nullptr);
                gone->goneId = uint32_t(m.value);
                Post(gone);
                break;
            }
            case LobbyMessage::GAME_CREATED:
                // From here on the game goes by the server's id; UpdateGame keeps it.
                m_listing.gameId = uint32_t(m.value);
                break;
            case LobbyMessage::GAME_FOUND:
                // An address that was not asked for, or comes a second time, is ignored.
                if (!m_finding) break;
                m_finding = false;
                JoinAt(m.game.address, m.game.port);
                break;
            case LobbyMessage::CHAT_FROM:
                Post(new EventChat(uint32_t(m.value), m.text));
                break;
            default:
                LobbyLog(2, "Lobby: message %d from the lobby server out of place dropped\n", int(m.type));
                break;
        }
    }

    // The status travels in the event's address field, cast to unsigned, so the reader has to cast
    // it back. 0 is a new offer, 1 to 999 the progress in thousandths, -2 a finished file and -3 a
    // failure.
    void PostUpdateStatus(int32_t value) {
        auto* status = new Event(EVENT_UPDATE_STATUS);
        status->address = uint32_t(value);
        Post(status);
    }
    void OnUpdateOffer(const LobbyMessage& m) {
        if (m.value <= 0) return;  // nothing offered
        // The name is later joined to the update folder, so it must not hold a separator or begin
        // with a dot, which also rules out "..".
        if (m.name.empty() || m.name.find_first_of("/\\") != std::string::npos || m.name[0] == '.') {
            LobbyLog(2, "Lobby: the update offered as \"%s\" is no bare file name; ignored\n",
                     m.name.c_str());
            return;
        }
        m_offer = m;
        LobbyLog(1, "Lobby: the server offers the update %s (version %s, %d bytes)\n", m.name.c_str(),
                 m.text.c_str(), int(m.value));
        PostUpdateStatus(0);
    }
    // Rounds up, so a short last chunk counts: two full chunks and one byte make three.
    size_t ChunkCount() const { return (size_t(m_offer.value) + kUpdateChunk - 1) / kUpdateChunk; }
    // A few chunks in flight at a time.
    void AskChunks() {
        // Asks ahead by up to 16 chunks of what has arrived. With nothing received, chunks 0 to 15
        // are asked for; the arrival of chunk 0 allows chunk 16, and so on to the last.
        while (m_chunksAsked < ChunkCount() &&
               m_chunksAsked * kUpdateChunk < m_update.size() + kUpdateWindow) {
            LobbyMessage ask;
            ask.type = LobbyMessage::CHUNK_ASK;
            ask.value = int32_t(m_chunksAsked++);
            ToServer(ask);
        }
    }
    // Keeps the offer, so AuthorizeUpdate can start over. Chunks still on their way are dropped
    // because m_downloading is off.
    void FailUpdate(const char* why) {
        LobbyLog(3, "Lobby: the update %s failed: %s\n", m_offer.name.c_str(), why);
        m_downloading = false;
        m_update.clear();
        PostUpdateStatus(-3);
    }
    // Adds one chunk and, after the last, checks the whole and writes it out. The bytes stay in
    // memory until the digest matches, so an update that fails the check never reaches the disk.
    void OnUpdateChunk(const LobbyMessage& m) {
        const size_t size = size_t(m_offer.value);
        const size_t at = m_update.size();
        // The reliable channel keeps the order: anything but the next chunk
        // in its full size is wrong.
        if (!m_downloading || size_t(m.value) * kUpdateChunk != at || m.value < 0 ||
            m.bytes.size() != std::min(kUpdateChunk, size - at)) {
            LobbyLog(2, "Lobby: update chunk %d out of place dropped\n", int(m.value));
            return;
        }
        m_update.insert(m_update.end(), m.bytes.begin(), m.bytes.end());
        if (m_update.size() < size) {
            // Widened to 64 bits because the product could overflow a 32-bit size: 300 of 1200
            // bytes gives 250. It stays below 1000, as the last chunk does not come this way.
            const int32_t progress = int32_t(uint64_t(m_update.size()) * 1000 / size);
            // Posted when the number changes, so many small chunks do not fill the event list.
            if (progress != m_lastProgress) PostUpdateStatus(m_lastProgress = progress);
            AskChunks();
            return;
        }
        uint8_t digest[32];
        if (!plat::Sha256(m_update.data(), m_update.size(), digest) ||
            !plat::ConstantTimeEqual(digest, m_offer.digest, sizeof digest)) {
            FailUpdate("its SHA-256 is not the one offered");
            return;
        }
        const std::string folder = m_params.updateFolder.empty() ? "patches" : m_params.updateFolder;
        std::error_code made;
        // The error is taken but not looked at: a missing folder shows up as a failed open just
        // below, and the overload with the error code does not throw for it.
        std::filesystem::create_directories(folder, made);
        const std::string path = folder + "/" + m_offer.name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        const bool written = f && std::fwrite(m_update.data(), 1, m_update.size(), f) == m_update.size();
        // Closing writes out what is still buffered, so a full disk may show up here first. The
        // null then marks the file as bad, and the part written is removed.
        if (f && std::fclose(f) != 0) f = nullptr;
        if (!written || !f) {
            std::remove(path.c_str());
            FailUpdate("it can't be written");
            return;
        }
        LobbyLog(1, "Lobby: the update %s is loaded and checked: %s\n", m_offer.name.c_str(), path.c_str());
        m_downloading = false;
        m_update.clear();
        PostUpdateStatus(-2);
    }

    static constexpr size_t kUpdateWindow = 16 * kUpdateChunk;
    std::string m_serverName;
    bool m_byAddress = false;
    // The offer as received: value is the size, name the file, text the version, and digest the
    // SHA-256 to match.
    LobbyMessage m_offer;
    bool m_downloading = false;
    std::vector<uint8_t> m_update;
    size_t m_chunksAsked = 0;
    int32_t m_lastProgress = 0;
    plat::PlatUdpHost m_server;
    int32_t m_serverPeer = -1;
    bool m_connecting = false, m_finding = false;
    uint32_t m_connectStartMs = 0;
    std::vector<RoomRecord> m_rooms;
    std::string m_roomName;
    // Serves to tell a new game from a changed one; JoinGame asks the server for the address.
    std::map<uint32_t, GameDescriptor> m_listed;
};

}  // namespace

// Picks the lobby by service kind. A direct game with the listed flag goes through the server at
// its address, unless LAN is set, which wins and gives a plain DirectLobby. Null means that UDP
// did not start or the kind is unknown. The caller ends the lobby with Destroy.
Lobby* Lobby::Create(const LobbyParameters& parameters) {
    if (!plat::OpenUdpNetwork()) {
        LobbyLog(3, "Lobby: the UDP library did not start\n");
        return nullptr;
    }
    if (parameters.serviceKind == kServiceMatchmaking) return new MatchmakingLobby(parameters, false);
    if (parameters.serviceKind == kServiceDirect && parameters.listed && !parameters.lan)
        return new MatchmakingLobby(parameters, true);
    if (parameters.serviceKind == kServiceDirect) return new DirectLobby(parameters);
    LobbyLog(3, "Lobby: unknown service kind %08x\n", parameters.serviceKind);
    return nullptr;
}

}  // namespace Network
