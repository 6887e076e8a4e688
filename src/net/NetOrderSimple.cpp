/*
 * Builds the simple orders of a round and moves them to and from bytes. A named maker fills in the
 * type and only the fields that type uses; Issue then asks GetSize how many bytes to reserve in
 * the current round and has Write fill them in place. Parse is the mirror of Write: the two switch
 * on the same types and must agree on every offset. A parsed unit transfer keeps a pointer to its
 * handles inside the round, so it must not outlive those bytes.
 */
#include "net/NetOrderSimple.h"

#include <cstring>

#include "net/RoundBuffer.h"
#include "platform/PlatClock.h"

// These tie the size table to the offsets in Write and Parse: a field added there without changing
// kSizes stops the build. The transfer's 1 + 1 + 4 + 1 = 7 counts type, status, count and target
// slot, with no handles.
static_assert(NetOrderSimple::kSizes[NETORDER_CHECKSUM] == 1 + 4);
static_assert(NetOrderSimple::kSizes[NETORDER_PAUSE] == 1 + 1 + 1);
static_assert(NetOrderSimple::kSizes[NETORDER_MULTIPLAYERSAVE] == 1 + NetOrderSimple::kSaveIdSize);
static_assert(NetOrderSimple::kSizes[NETORDER_DIPLOMACY] == 1 + 1 + 1 + 4);
static_assert(NetOrderSimple::kSizes[NETORDER_TRANSFERUNITS] == 1 + 1 + 4 + 1);

NetOrderSimple NetOrderSimple::Checksum(uint32_t checksum) {
    NetOrderSimple o;
    o.type = NETORDER_CHECKSUM;
    o.checksum = checksum;
    return o;
}

NetOrderSimple NetOrderSimple::NodeQuit() {
    NetOrderSimple o;
    o.type = NETORDER_NODEQUIT;
    return o;
}

NetOrderSimple NetOrderSimple::Pause(bool paused, uint8_t origin) {
    NetOrderSimple o;
    o.type = NETORDER_PAUSE;
    o.paused = paused ? 1 : 0;
    o.origin = origin;
    return o;
}

NetOrderSimple NetOrderSimple::SetLatency(int32_t milliseconds) {
    NetOrderSimple o;
    o.type = NETORDER_SETLATENCY;
    o.value = milliseconds;
    return o;
}

NetOrderSimple NetOrderSimple::SetGameSpeed(int32_t speed) {
    NetOrderSimple o;
    o.type = NETORDER_SETGAMESPEED;
    o.value = speed;
    return o;
}

NetOrderSimple NetOrderSimple::LatencyProbe() {
    NetOrderSimple o;
    o.type = NETORDER_LATENCYPROBE;
    o.stamp = plat::ClockMilliseconds();
    return o;
}

NetOrderSimple NetOrderSimple::SkipCutscene() {
    NetOrderSimple o;
    o.type = NETORDER_SKIPCUTSCENE;
    return o;
}

NetOrderSimple NetOrderSimple::ReplayChapter() {
    NetOrderSimple o;
    o.type = NETORDER_REPLAYCHAPTER;
    return o;
}

NetOrderSimple NetOrderSimple::MultiplayerSave(const uint8_t saveId[kSaveIdSize]) {
    NetOrderSimple o;
    o.type = NETORDER_MULTIPLAYERSAVE;
    std::memcpy(o.saveId, saveId, kSaveIdSize);
    return o;
}

NetOrderSimple NetOrderSimple::Diplomacy(uint8_t kind, uint8_t targetSlot, int32_t value) {
    NetOrderSimple o;
    o.type = NETORDER_DIPLOMACY;
    o.kind = kind;
    o.targetSlot = targetSlot;
    o.value = value;
    return o;
}

// Keeps the caller's pointer, not a copy, so the handles must stay alive until Write has run. A
// null list becomes a count of 0, which makes a 7-byte order.
NetOrderSimple NetOrderSimple::TransferUnits(const uint32_t* handles, int32_t count, uint8_t targetSlot) {
    NetOrderSimple o;
    o.type = NETORDER_TRANSFERUNITS;
    o.status = 0;
    o.handles = handles;
    o.count = handles ? count : 0;
    o.targetSlot = targetSlot;
    return o;
}

// Zero marks a type that is not simple, which Issue refuses. The sum is made in 64 bits: a count
// of 2147483647 gives 8589934595, too large for int32_t, and Issue can still compare it with the
// round's limit.
int64_t NetOrderSimple::GetSize() const {
    if (type > NETORDER_TRANSFERUNITS) return 0;
    if (type == NETORDER_TRANSFERUNITS) return 7 + 4 * static_cast<int64_t>(count);
    return kSizes[type];
}

// Parsed bytes win over the handles pointer. They start at offset 6 of the order and may be
// unaligned, so they are read through LEGetU32 and not as a uint32_t array. An index out of range
// gives 0.
uint32_t NetOrderSimple::GetHandle(int32_t i) const {
    if (i < 0 || i >= count) return 0;
    if (handleBytes) return LEGetU32(handleBytes + 4 * i);
    return handles ? handles[i] : 0;
}

void NetOrderSimple::Write(uint8_t* room) const {
    room[0] = type;
    switch (type) {
        case NETORDER_CHECKSUM:
            LEPutU32(room + 1, checksum);
            break;
        case NETORDER_PAUSE:
            room[1] = paused;
            room[2] = origin;
            break;
        case NETORDER_SETLATENCY:
        case NETORDER_SETGAMESPEED:
            LEPutU32(room + 1, static_cast<uint32_t>(value));
            break;
        case NETORDER_LATENCYPROBE:
            LEPutU32(room + 1, stamp);
            break;
        case NETORDER_MULTIPLAYERSAVE:
            std::memcpy(room + 1, saveId, kSaveIdSize);
            break;
        case NETORDER_DIPLOMACY:
            room[1] = kind;
            room[2] = targetSlot;
            LEPutU32(room + 3, static_cast<uint32_t>(value));
            break;
        case NETORDER_TRANSFERUNITS: {
            const int32_t n = count > 0 ? count : 0;
            room[1] = status;
            LEPutU32(room + 2, static_cast<uint32_t>(n));
            for (int32_t i = 0; i < n; ++i) LEPutU32(room + 6 + 4 * i, GetHandle(i));
            room[6 + 4 * n] = targetSlot;
            break;
        }
        default:  // NodeQuit, SkipCutscene, ReplayChapter: the type byte alone
            break;
    }
}

// The size is tested before it is narrowed to int32_t for Reserve. Nothing is written unless the
// round gave room.
bool NetOrderSimple::Issue() const {
    RoundBuffer* round = RoundBuffer::GetCurrent();
    if (!round) return false;
    const int64_t size = GetSize();
    if (size <= 0 || size > RoundBuffer::kMaxOrderSize) return false;
    uint8_t* room = round->Reserve(static_cast<int32_t>(size));
    if (!room) return false;
    Write(room);
    return true;
}

// Sets only the fields of the type it finds, so the rest of out keeps what it held before. The
// fixed size is tested first, which makes every fixed offset below readable.
int32_t NetOrderSimple::Parse(const uint8_t* p, int32_t left, NetOrderSimple& out) {
    if (left < 1) return 0;
    const uint8_t type = p[0];
    if (type > NETORDER_TRANSFERUNITS) return 0;
    int32_t size = kSizes[type];
    if (size > left) return 0;
    out.type = type;
    switch (type) {
        case NETORDER_CHECKSUM:
            out.checksum = LEGetU32(p + 1);
            break;
        case NETORDER_PAUSE:
            out.paused = p[1];
            out.origin = p[2];
            break;
        case NETORDER_SETLATENCY:
        case NETORDER_SETGAMESPEED:
            out.value = static_cast<int32_t>(LEGetU32(p + 1));
            break;
        case NETORDER_LATENCYPROBE:
            out.stamp = LEGetU32(p + 1);
            break;
        case NETORDER_MULTIPLAYERSAVE:
            std::memcpy(out.saveId, p + 1, kSaveIdSize);
            break;
        case NETORDER_DIPLOMACY:
            out.kind = p[1];
            out.targetSlot = p[2];
            out.value = static_cast<int32_t>(LEGetU32(p + 3));
            break;
        case NETORDER_TRANSFERUNITS: {
            // The count comes from outside: the whole order must fit in what
            // is left before any handle or the target slot is read.
            const int32_t count = static_cast<int32_t>(LEGetU32(p + 2));
            // Dividing what is left avoids overflow in 4 * count. With left = 15, (15 - 7) / 4 = 2
            // handles fit, size is 15 and the target slot is at p[14]; with left = 14 a count of 2
            // is refused.
            if (count < 0 || count > (left - 7) / 4) return 0;
            size = 7 + 4 * count;
            out.status = p[1];
            out.count = count;
            out.handles = nullptr;
            out.handleBytes = p + 6;
            out.targetSlot = p[6 + 4 * count];
            break;
        }
        default:
            break;
    }
    return size;
}
