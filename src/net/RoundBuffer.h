// The orders of one node for one game cycle, as the bytes that are sent,
// stored, recorded and executed:
//   byte 0      skip flag (0 in every round Begin writes; any other value
//               and the round is not executed)
//   bytes 1-4   header word, little-endian: node in bits 0-2, game cycle in
//               bits 3-25, proposed cycle rate in bits 26-31
//   bytes 5..   orders, each starting with its type byte; the first is the
//               node's Checksum order
// A round never exceeds 508 bytes.
// Threads: main thread only.
#pragma once

#include <cstdint>

class Transport;
struct NetOrderSimple;

class RoundBuffer {
public:
    static constexpr int32_t kMaxLength = 508;
    static constexpr int32_t kHeaderLength = 5;
    // Header and Checksum order: the length of a fresh round.
    static constexpr int32_t kBeginLength = 10;
    // The largest order a round can hold after its Checksum order.
    static constexpr int32_t kMaxOrderSize = kMaxLength - kBeginLength;

    RoundBuffer() : m_data{} {}
    // A copy of bytes IsAcceptable took: the round store's copy of a
    // received round, written once (the room past the round is zeroed with
    // a short fill, not the whole buffer first).
    struct Accepted {
        const uint8_t* bytes;
        int32_t length;
    };
    explicit RoundBuffer(Accepted accepted);

    static uint32_t PackHeader(int32_t node, uint32_t cycle, int32_t rate);

    // Starts the round of a cycle: header, Checksum order, then as many
    // queued orders as fit, in their order.
    void Begin(int32_t node, uint32_t cycle, int32_t rate, uint32_t checksum);
    // Header and Checksum order alone: the queue of waiting orders is left
    // for the node's own rounds.
    void BeginAlone(int32_t node, uint32_t cycle, int32_t rate, uint32_t checksum);
    // Room of size bytes in this round only; null when it does not fit.
    uint8_t* ReserveHere(int32_t size);
    // Room of size bytes for one order, in this round or in the queue of
    // waiting orders; the caller writes exactly size bytes there at once.
    // Null for an order no round could hold (more than kMaxOrderSize bytes).
    uint8_t* Reserve(int32_t size);
    // Executes the round's orders for node on transport. Stops at the first
    // order that is malformed or does not fit in the round's length.
    void Execute(Transport& transport, int32_t node);

    // Takes a received round's bytes. Refused (false, logged, unchanged)
    // when the length is below kBeginLength or above kMaxLength, or when the
    // first order is not the Checksum order.
    bool Assign(const uint8_t* bytes, int32_t length);
    // Whether Assign takes these bytes; a refusal is logged here.
    static bool IsAcceptable(const uint8_t* bytes, int32_t length);
    // Whether a round's first order is its Checksum order (the length is
    // at least kBeginLength).
    static bool StartsWithChecksum(const uint8_t* bytes);

    const uint8_t* GetBytes() const { return m_data; }
    uint8_t* GetBytes() { return m_data; }
    int32_t GetLength() const { return m_length; }
    uint32_t GetHeader() const;
    int32_t GetNode() const { return static_cast<int32_t>(GetHeader() & 7u); }
    uint32_t GetCycle() const { return (GetHeader() >> 3) & 0x7FFFFFu; }
    int32_t GetRate() const { return static_cast<int32_t>(GetHeader() >> 26); }
    bool IsSkipped() const { return m_data[0] != 0; }

    // The round orders are written into; null outside a frame or a cycle.
    static RoundBuffer* GetCurrent();
    static void SetCurrent(RoundBuffer* round);

private:
    void ExecuteSimple(const NetOrderSimple& order, Transport& transport, int32_t node);

    // Zeroed by the default constructor; the Accepted one writes each byte
    // once.
    uint8_t m_data[kMaxLength];
    int32_t m_length = 0;
};

// What a pause order asks of the input layer above the network layer.
struct RoundBufferHooks {
    // ui (the game pads): the pad's vibration switched off while the game
    // pauses (true), back to the game options' setting when it goes on.
    void (*pauseRumble)(bool paused) = nullptr;
};
RoundBufferHooks& GetRoundBufferHooks();
