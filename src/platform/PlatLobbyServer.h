// The lobby server (palisade-lobby): players log on by name over a UDP
// host, pick a room, list the games of their room with the hosts' settings
// checksums, create, update and close games, find a game's address and
// chat in their room. Started with an update file it offers that one file
// (size, SHA-256, chunks on request) to a client of another version.
// Everything lives in memory and is bounded: at most
// kMaxPlayers players, kMaxGames games, messages of kMaxLobbyMessage
// bytes; a message that breaks a bound is dropped with a log line.
// Threads: the thread that runs it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/PlatLobbyProtocol.h"
#include "platform/PlatUdpHost.h"

namespace Network {

class PlatLobbyServer {
public:
    static constexpr int32_t kMaxPlayers = 256;
    static constexpr size_t kMaxGames = 64;
    static constexpr uint16_t kDefaultPort = 47802;
    static constexpr int32_t kRoomCount = 2;

    bool Open(uint16_t port);
    // The update offered: the whole file read (at most kMaxUpdateSize bytes)
    // and hashed; false, logged, when it can't be.
    bool SetUpdate(const std::string& path, const std::string& version);
    void Close() { m_host.Close(); }
    uint16_t GetPort() const { return m_host.GetPort(); }
    // Handles every waiting message; never waits.
    void Service();
    size_t GetPlayerCount() const { return m_players.size(); }
    size_t GetGameCount() const { return m_games.size(); }

private:
    struct Player {
        uint32_t nodeId = 0;
        std::string name;
        int32_t room = 0;
        bool listing = false;
        uint32_t game = 0;  // the game it hosts
    };
    void OnMessage(int32_t peer, const LobbyMessage& message);
    void Send(int32_t peer, const LobbyMessage& message);
    void Refuse(int32_t peer, int32_t code);
    // To every listing player of the room.
    void Announce(int32_t room, const LobbyMessage& message);
    void DropGame(uint32_t gameId);

    plat::PlatUdpHost m_host;
    std::map<int32_t, Player> m_players;  // by peer
    std::map<uint32_t, GameDescriptor> m_games;
    std::map<uint32_t, int32_t> m_gameRooms;
    uint32_t m_nextGameId = 1;
    std::vector<uint8_t> m_update;
    std::string m_updateName, m_updateVersion;
    uint8_t m_updateDigest[32] = {};
};

}  // namespace Network
