// The simple orders of a round (types 0..10): fixed layouts (type 10 has a
// count) read and written in place. A parsed order points into the round it
// came from, so parsing allocates nothing.
#pragma once

#include <cstdint>

#include "net/NetOrder.h"

struct NetOrderSimple {
    // Fixed sizes by type, type byte included; type 10 adds 4 per handle.
    static constexpr int32_t kSizes[NETORDER_TRANSFERUNITS + 1] = {5, 1, 3, 5, 5, 5, 1, 1, 17, 7, 7};
    static constexpr int32_t kSaveIdSize = 16;

    // Diplomacy kinds with an effect.
    enum DiplomacyKind : uint8_t {
        DIPLOMACY_ENEMY = 6,
        DIPLOMACY_NEUTRAL = 7,
        DIPLOMACY_ALLY = 8,
        DIPLOMACY_ALLIED_VICTORY = 9,
    };

    uint8_t type = NETORDER_CHECKSUM;
    uint32_t checksum = 0;                 // Checksum
    uint8_t paused = 0;                    // Pause: 1 pause, 0 resume
    uint8_t origin = 1;                    // Pause: 0 console command, 1 any other issuer
    int32_t value = 0;                     // SetLatency ms, SetGameSpeed speed, Diplomacy value
    uint32_t stamp = 0;                    // LatencyProbe: the millisecond clock when issued
    uint8_t saveId[kSaveIdSize] = {};      // MultiplayerSave: GUID bytes as laid out in memory
    uint8_t kind = 0;                      // Diplomacy
    uint8_t targetSlot = 0;                // Diplomacy, TransferUnits
    uint8_t status = 0;                    // TransferUnits
    int32_t count = 0;                     // TransferUnits
    const uint32_t* handles = nullptr;     // TransferUnits, when writing
    const uint8_t* handleBytes = nullptr;  // TransferUnits, when parsed: count x 4 bytes

    static NetOrderSimple Checksum(uint32_t checksum);
    static NetOrderSimple NodeQuit();
    static NetOrderSimple Pause(bool paused, uint8_t origin);
    static NetOrderSimple SetLatency(int32_t milliseconds);
    static NetOrderSimple SetGameSpeed(int32_t speed);
    // Stamped with the millisecond clock (plat::ClockMilliseconds), which is
    // what its execution measures against.
    static NetOrderSimple LatencyProbe();
    static NetOrderSimple SkipCutscene();
    static NetOrderSimple ReplayChapter();
    static NetOrderSimple MultiplayerSave(const uint8_t saveId[kSaveIdSize]);
    static NetOrderSimple Diplomacy(uint8_t kind, uint8_t targetSlot, int32_t value);
    static NetOrderSimple TransferUnits(const uint32_t* handles, int32_t count, uint8_t targetSlot);

    // Bytes of the order in a round; for type 10 computed without overflow
    // (a count beyond any round gives a size above any round).
    int64_t GetSize() const;
    // The handle at index i of a parsed TransferUnits.
    uint32_t GetHandle(int32_t i) const;

    // Writes GetSize bytes at room.
    void Write(uint8_t* room) const;
    // Reserves room in the current round and writes the order there. False
    // when there is no current round or the round refused it.
    bool Issue() const;

    // Parses the simple order at p, of which left bytes remain in the round.
    // Returns its size, or 0 when the type is not simple or the order does
    // not fit in what is left.
    static int32_t Parse(const uint8_t* p, int32_t left, NetOrderSimple& out);
};
