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
    enum Type : uint8_t { JOIN = 1, WELCOME = 2, PEER = 3, LAN_QUERY = 4, LAN_ANSWER = 5 };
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
    GameDescriptor game;               // LAN_ANSWER
};

// The bytes written, 0 when a field is out of its bound.
size_t WriteLobbyMessage(const LobbyMessage& message, uint8_t (&out)[kMaxLobbyMessage]);
bool ReadLobbyMessage(const uint8_t* data, size_t length, LobbyMessage& out);

}  // namespace Network
