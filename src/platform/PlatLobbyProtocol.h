// The lobby's own messages between its ends (the control channel of the
// UDP host, the LAN query and its answers): a type byte and little-endian
// fields, texts as a length byte and at most their bound of characters,
// the whole at most kMaxLobbyMessage bytes. A reader refuses any message
// that breaks a bound or does not end where its fields do.
// Threads: any; no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/PlatLobby.h"

namespace Network {

constexpr size_t kMaxLobbyMessage = 512;
constexpr size_t kMaxLobbyName = 31;
constexpr size_t kMaxLobbyText = 63;
constexpr uint32_t kLobbyMagic = 0x314C4250u;  // "PBL1"

struct LobbyMessage {
    enum Type : uint8_t {
        JOIN = 1,  // name, the proof of the game's password (text, see JoinProof)
        WELCOME = 2,
        PEER = 3,
        LAN_QUERY = 4,
        LAN_ANSWER = 5,
        // With the lobby server: client to server.
        LOGON = 10,        // name
        JOIN_ROOM = 11,    // value: room id
        LIST_GAMES = 12,   // value: 1 start, 0 stop
        CREATE_GAME = 13,  // game (its port; the address is the sender's)
        UPDATE_GAME = 14,  // game
        CLOSE_GAME = 15,   // -
        FIND_GAME = 16,    // value: game id
        CHAT = 17,         // text
        UPDATE_ASK = 18,   // text: the client's version
        CHUNK_ASK = 19,    // value: chunk index of the offered update
        // Server to client.
        LOGON_OK = 20,      // rooms
        REFUSED = 21,       // value: failure code (also a host's answer to a wrong password)
        ROOM_JOINED = 22,   // value: room id, text: its name
        GAME_LISTED = 23,   // game
        GAME_GONE = 24,     // value: game id
        GAME_CREATED = 25,  // value: game id
        GAME_FOUND = 26,    // game (address and port)
        CHAT_FROM = 27,     // value: sender's node id, name, text
        // value: size (0: nothing offered), name: file, text: version, digest
        UPDATE_OFFER = 28,
        UPDATE_CHUNK = 29,  // value: chunk index, bytes
    };
    struct MemberEntry {
        uint32_t nodeId = 0;
        uint32_t address = 0;
        uint16_t port = 0;
        std::string name;
    };
    uint8_t type = 0;
    std::string name;                  // JOIN, WELCOME (the host's), PEER
    uint32_t nodeId = 0;               // WELCOME: the host's
    uint8_t nonce[16] = {};            // WELCOME
    std::vector<MemberEntry> members;  // WELCOME: at most 7
    GameDescriptor game;               // LAN_ANSWER and the games of the lobby server
    int32_t value = 0;
    std::string text;               // at most kMaxChatText; JOIN: the password proof, kMaxLobbyText
    std::vector<RoomRecord> rooms;  // LOGON_OK: at most kMaxRooms
    uint8_t digest[32] = {};        // UPDATE_OFFER: SHA-256 of the file
    std::vector<uint8_t> bytes;     // UPDATE_CHUNK: at most kUpdateChunk
};
constexpr size_t kMaxChatText = 255;
constexpr size_t kMaxRooms = 8;
// An offered update goes in chunks of this many bytes; the file is at most
// kMaxUpdateSize.
constexpr size_t kUpdateChunk = 448;
constexpr uint32_t kMaxUpdateSize = 64u << 20;

// The bytes written, 0 when a field is out of its bound.
size_t WriteLobbyMessage(const LobbyMessage& message, uint8_t (&out)[kMaxLobbyMessage]);
bool ReadLobbyMessage(const uint8_t* data, size_t length, LobbyMessage& out);

}  // namespace Network
