/*
 * Runs the lobby server: logs players on, lists their games by room, relays chat within a room and
 * hands out one update file in chunks. SetUpdate loads the file into memory and Open binds the UDP
 * host; the caller then has to keep calling Service, which passes each well-formed message to
 * OnMessage, and that answers through Send, Refuse and Announce. Players are keyed by peer.
 * m_games and m_gameRooms share the game id as key and must change together, and a player owns at
 * most one game.
 */
#include "platform/PlatLobbyServer.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/PlatHash.h"

namespace Network {

namespace {
// Indexed by room id minus one: id 1 is "Lobby", id 2 "Veterans". Id 0 means in no room.
const char* const kRoomNames[PlatLobbyServer::kRoomCount] = {"Lobby", "Veterans"};
}

bool PlatLobbyServer::Open(uint16_t port) {
    if (!plat::OpenUdpNetwork()) return false;
    return m_host.Open("0.0.0.0", port, kMaxPlayers);
}

// m_update, the name and the version are replaced only after every step has succeeded. Chunks are
// served from memory, so changing the file on disk later has no effect on them.
bool PlatLobbyServer::SetUpdate(const std::string& path, const std::string& version) {
    // Clients get only the part after the last slash: "/srv/a.bin" is offered as "a.bin". A path
    // ending in a slash leaves no name and is refused.
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name.size() > kMaxLobbyText || version.empty() || version.size() > kMaxLobbyText) {
        LobbyLog(3, "Lobby server: the update %s (version %s) can't be named in a message\n", path.c_str(),
                 version.c_str());
        return false;
    }
    // Reader::Text refuses a message with any other character, so clients would drop the offer.
    for (char c : name + version)
        if (uint8_t(c) < 0x20 || uint8_t(c) > 0x7E) {
            LobbyLog(3, "Lobby server: the update's name and version must be printable\n");
            return false;
        }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        LobbyLog(3, "Lobby server: the update %s can't be opened\n", path.c_str());
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t block[65536];
    size_t n = 0;
    bool tooLarge = false;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) {
        if (bytes.size() + n > kMaxUpdateSize) {
            tooLarge = true;
            break;
        }
        bytes.insert(bytes.end(), block, block + n);
    }
    // fread gives 0 both at the end and on an error; only ferror tells them apart, and it must be
    // asked before fclose.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    // An empty file is refused because an empty m_update means there is no update.
    if (failed || tooLarge || bytes.empty()) {
        LobbyLog(3, "Lobby server: the update %s is unreadable, empty or over %u bytes\n", path.c_str(),
                 kMaxUpdateSize);
        return false;
    }
    if (!plat::Sha256(bytes.data(), bytes.size(), m_updateDigest)) return false;
    m_update = std::move(bytes);
    m_updateName = name;
    m_updateVersion = version;
    return true;
}

void PlatLobbyServer::Send(int32_t peer, const LobbyMessage& message) {
    uint8_t bytes[kMaxLobbyMessage];
    const size_t n = WriteLobbyMessage(message, bytes);
    if (n) m_host.Send(peer, plat::PlatUdpHost::kControlChannel, bytes, n);
}

void PlatLobbyServer::Refuse(int32_t peer, int32_t code) {
    LobbyMessage refused;
    refused.type = LobbyMessage::REFUSED;
    refused.value = code;
    Send(peer, refused);
}

void PlatLobbyServer::Announce(int32_t room, const LobbyMessage& message) {
    for (const auto& p : m_players)
        if (p.second.listing && p.second.room == room) Send(p.first, message);
}

// Tells the room first, while the iterator still holds its id, then erases both entries. An
// unknown id does nothing. The owner's game field isn't touched: the caller clears it or erases
// the player.
void PlatLobbyServer::DropGame(uint32_t gameId) {
    const auto room = m_gameRooms.find(gameId);
    if (room == m_gameRooms.end()) return;
    LobbyMessage gone;
    gone.type = LobbyMessage::GAME_GONE;
    gone.value = int32_t(gameId);
    Announce(room->second, gone);
    m_games.erase(gameId);
    m_gameRooms.erase(room);
}

void PlatLobbyServer::Service() {
    plat::UdpEvent e;
    // At most 4096 events a call, so heavy traffic can't hold the caller here. The guard is tested
    // first, so no event is taken and then lost.
    for (int guard = 0; guard < 4096 && m_host.Service(e); ++guard) {
        if (e.kind == plat::UdpEvent::DISCONNECT) {
            const auto p = m_players.find(e.peer);
            if (p != m_players.end()) {
                if (p->second.game) DropGame(p->second.game);
                m_players.erase(p);
            }
            continue;
        }
        if (e.kind != plat::UdpEvent::RECEIVE) continue;
        LobbyMessage message;
        if (e.channel != plat::PlatUdpHost::kControlChannel ||
            !ReadLobbyMessage(e.data.data(), e.data.size(), message)) {
            LobbyLog(2, "Lobby server: malformed message of %zu bytes from node %08x dropped\n",
                     e.data.size(), e.nodeId);
            continue;
        }
        OnMessage(e.peer, message);
    }
    m_host.Flush();
}

// The order matters: LOGON and the two update messages are handled first, then peers without a
// player entry are turned away, so the switch can rely on p.
void PlatLobbyServer::OnMessage(int32_t peer, const LobbyMessage& m) {
    const auto found = m_players.find(peer);
    if (m.type == LobbyMessage::LOGON) {
        // A second LOGON is ignored, so a player keeps name, room and game.
        if (found != m_players.end()) return;
        for (const auto& p : m_players)
            if (strcasecmp(p.second.name.c_str(), m.name.c_str()) == 0) {
                Refuse(peer, 19);  // the name is taken
                return;
            }
        Player& p = m_players[peer];
        p.nodeId = m_host.GetPeerNodeId(peer);
        p.name = m.name;
        LobbyMessage ok;
        ok.type = LobbyMessage::LOGON_OK;
        for (int32_t i = 0; i < kRoomCount; ++i) {
            RoomRecord room;
            room.name = kRoomNames[i];
            // numbers[0] is the id that JOIN_ROOM sends back, numbers[1] the players in that room
            // now; the other five stay 0.
            room.numbers[0] = i + 1;
            for (const auto& other : m_players) room.numbers[1] += other.second.room == i + 1 ? 1 : 0;
            ok.rooms.push_back(room);
        }
        Send(peer, ok);
        return;
    }
    // The update is offered before any log-on (the update screen never logs on).
    if (m.type == LobbyMessage::UPDATE_ASK) {
        LobbyMessage offer;
        offer.type = LobbyMessage::UPDATE_OFFER;
        // Any difference counts, with no notion of newer or older. When nothing is offered the
        // answer still goes out, with size 0.
        if (!m_update.empty() && m.text != m_updateVersion) {
            offer.value = int32_t(m_update.size());
            offer.name = m_updateName;
            offer.text = m_updateVersion;
            std::memcpy(offer.digest, m_updateDigest, sizeof offer.digest);
        }
        Send(peer, offer);
        return;
    }
    if (m.type == LobbyMessage::CHUNK_ASK) {
        // For 1000 bytes, chunk 1 starts at 448 and chunk 2 at 896 with the last 104; chunk 3
        // would start at 1344 and is refused. With no update, every index is.
        const size_t at = size_t(uint32_t(m.value)) * kUpdateChunk;
        if (m.value < 0 || at >= m_update.size()) {
            LobbyLog(2, "Lobby server: chunk %d of the update is out of range\n", int(m.value));
            return;
        }
        LobbyMessage chunk;
        chunk.type = LobbyMessage::UPDATE_CHUNK;
        chunk.value = m.value;
        const size_t n = std::min(kUpdateChunk, m_update.size() - at);
        chunk.bytes.assign(m_update.begin() + long(at), m_update.begin() + long(at + n));
        Send(peer, chunk);
        return;
    }
    if (found == m_players.end()) {
        LobbyLog(2, "Lobby server: message %d before log-on dropped\n", int(m.type));
        return;
    }
    Player& p = found->second;
    switch (m.type) {
        case LobbyMessage::JOIN_ROOM: {
            if (m.value < 1 || m.value > kRoomCount) {
                Refuse(peer, 1);
                return;
            }
            // A game already created stays listed in its old room. If listing was on it stays on,
            // so news of the new room arrives at once, but its existing games come only after
            // another LIST_GAMES.
            p.room = m.value;
            LobbyMessage joined;
            joined.type = LobbyMessage::ROOM_JOINED;
            joined.value = m.value;
            joined.text = kRoomNames[m.value - 1];
            Send(peer, joined);
            return;
        }
        case LobbyMessage::LIST_GAMES: {
            p.listing = m.value != 0;
            if (!p.listing) return;
            LobbyMessage listed;
            listed.type = LobbyMessage::GAME_LISTED;
            for (const auto& g : m_games) {
                if (m_gameRooms[g.first] != p.room) continue;
                listed.game = g.second;
                Send(peer, listed);
            }
            return;
        }
        case LobbyMessage::CREATE_GAME: {
            if (p.game || m_games.size() >= kMaxGames || m.game.port == 0) {
                Refuse(peer, 1);
                return;
            }
            GameDescriptor g = m.game;
            // The server sets the id, address and host name itself, over whatever the client sent;
            // the port is the client's.
            g.gameId = m_nextGameId++;
            g.address = m_host.GetPeerAddress(peer);
            g.hostName = p.name;
            m_games[g.gameId] = g;
            m_gameRooms[g.gameId] = p.room;
            p.game = g.gameId;
            LobbyMessage created;
            created.type = LobbyMessage::GAME_CREATED;
            created.value = int32_t(g.gameId);
            Send(peer, created);
            LobbyMessage listed;
            listed.type = LobbyMessage::GAME_LISTED;
            listed.game = g;
            Announce(p.room, listed);
            return;
        }
        case LobbyMessage::UPDATE_GAME: {
            const auto g = m_games.find(p.game);
            if (g == m_games.end()) return;
            GameDescriptor updated = m.game;
            // These four stay as created, so an update can't move a game or rename its host. The
            // change goes out as GAME_LISTED again, under the same id.
            updated.gameId = g->second.gameId;
            updated.address = g->second.address;
            updated.port = g->second.port;
            updated.hostName = g->second.hostName;
            g->second = updated;
            LobbyMessage listed;
            listed.type = LobbyMessage::GAME_LISTED;
            listed.game = updated;
            Announce(m_gameRooms[p.game], listed);
            return;
        }
        case LobbyMessage::CLOSE_GAME:
            if (p.game) DropGame(p.game);
            // DropGame leaves this field alone; without the reset the next CREATE_GAME would be
            // refused.
            p.game = 0;
            return;
        case LobbyMessage::FIND_GAME: {
            const auto g = m_games.find(uint32_t(m.value));
            if (g == m_games.end()) {
                Refuse(peer, 1);
                return;
            }
            LobbyMessage foundGame;
            foundGame.type = LobbyMessage::GAME_FOUND;
            foundGame.game = g->second;
            Send(peer, foundGame);
            return;
        }
        case LobbyMessage::CHAT: {
            if (p.room == 0) return;
            LobbyMessage chat;
            chat.type = LobbyMessage::CHAT_FROM;
            chat.value = int32_t(p.nodeId);
            chat.name = p.name;
            chat.text = m.text;
            // The sender is in the room too and gets its own line back.
            for (const auto& other : m_players)
                if (other.second.room == p.room) Send(other.first, chat);
            return;
        }
        default:
            LobbyLog(2, "Lobby server: message %d out of place dropped\n", int(m.type));
            return;
    }
}

}  // namespace Network
