// The set-up on the wire: the host's GameSetupDetails as one 505-byte set-up
// packet (type 1), its booleans and small integers packed into bit fields,
// and the 13-byte set-up change request (type 2) a joiner sends for its own
// slot. Every field is written and read explicitly, little-endian.
//
// Both come from peers: a packet or request of another size or type is
// dropped with a log line, and a widened packet must pass the same checks
// as a details block read from a file before anyone takes it.
//
// Threads: main thread.
// State: session state; a launched set-up is simulation input.
#pragma once

#include <cstddef>
#include <cstdint>

class GameSetup;
struct GameSetupDetails;

constexpr uint8_t kSetupPacketType = 1;
constexpr size_t kSetupPacketHeaderSize = 253;
constexpr size_t kSetupPacketSlotSize = 29;
constexpr size_t kSetupPacketDebugFlags = 20;
constexpr size_t kSetupPacketSize =
    kSetupPacketHeaderSize + 8 * kSetupPacketSlotSize + kSetupPacketDebugFlags;
static_assert(kSetupPacketSize == 505, "the set-up packet is 505 bytes");

constexpr uint8_t kSetupChangeRequestType = 2;
constexpr size_t kSetupChangeRequestSize = 13;

// The packet of a details block.
void BuildSetupPacket(const GameSetupDetails& details, uint8_t (&packet)[kSetupPacketSize]);
// A full details block from a packet: a new record's defaults with every
// carried field widened back (peer masks 0). False (logged, out untouched)
// for a packet of another size or type, or a block the checks refuse.
bool ReadSetupPacket(const uint8_t* packet, size_t size, GameSetupDetails& out);

struct SetupChangeRequest {
    int32_t kind = 0;
    int32_t reserved = 0;
    int32_t value = 0;
};
// {2, kind, 0, value}.
void BuildChangeRequest(int32_t kind, int32_t value, uint8_t (&request)[kSetupChangeRequestSize]);
// False (logged) for a request of another size or type, or a kind outside 0..9.
bool ReadChangeRequest(const uint8_t* data, size_t size, SetupChangeRequest& out);
// The host's receipt of a request from the node senderNode: the sender's
// slot is found by its node id; a request from an unknown node or after
// launch is dropped with a log line. The launch result for kind 7, else 0.
int32_t ReceiveChangeRequest(GameSetup& setup, int32_t senderNode, const uint8_t* data, size_t size);
