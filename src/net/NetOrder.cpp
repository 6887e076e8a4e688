/*
 * Moves order fields between typed values and the bytes of a round, and turns those bytes back
 * into order objects. Writing starts in Issue, which reserves the order's size in the current
 * round and lets Serialize fill that room through a cursor. Reading starts in
 * MakeFlexibleNetOrder, which looks up the maker of the type byte and checks what it consumed.
 * Both directions share the cursor's sticky overrun flag, so a caller can handle a run of fields
 * and test once at the end.
 */
#include "net/NetOrder.h"

#include <cstring>

#include "net/Net.h"
#include "net/RoundBuffer.h"

// A non-null m_write is what permits writing; after InitRead it is null and every non-empty write
// only marks the overrun.
void NetOrderCursor::Init(uint8_t* buffer, int32_t size) {
    m_write = buffer;
    m_start = m_current = buffer;
    m_end = buffer + (size > 0 ? size : 0);
    m_overrun = false;
}

void NetOrderCursor::ReadVector(float out[3]) {
    out[0] = ReadFloat();
    out[1] = ReadFloat();
    out[2] = ReadFloat();
}

void NetOrderCursor::ReadText(LStr& out) {
    const int32_t length = ReadInt();
    if (length <= 0) {
        out.Set("");
        return;
    }
    // The length is compared with the string's limit before the room is tested, so a huge length
    // never reaches Assign.
    if (length > LStr::kMaxLength || !Take(length)) {
        m_overrun = true;
        out.Set("");
        return;
    }
    out.Assign(reinterpret_cast<const char*>(m_current), length);
    m_current += length;
}

void NetOrderCursor::ReadHandles(LDynArrayBase<uint32_t>& out) {
    out.SetSize(0);
    const int32_t count = ReadHandleCount();
    if (count == 0) return;
    // The count is already at most a quarter of the remaining bytes, so 4 * count cannot overflow;
    // only a failed resize is left to catch.
    if (!out.SetSize(count)) {
        m_overrun = true;
        return;
    }
    for (int32_t i = 0; i < count; ++i) out[i] = LEGetU32(m_current + 4 * i);
    m_current += 4 * count;
}

void NetOrderCursor::ReadHandles(std::vector<uint32_t>& out) {
    int32_t count = 0;
    // This call already moves the cursor past the list, so m_current must not be advanced again
    // below.
    const uint8_t* bytes = ReadHandleBytes(count);
    // The whole list was checked to fit: read it without a check a handle.
    out.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) out[size_t(i)] = LEGetU32(bytes + 4 * i);
}

void NetOrderCursor::ReadBytes(uint8_t* out, int32_t count) {
    if (!Take(count)) {
        if (count > 0) std::memset(out, 0, static_cast<size_t>(count));
        return;
    }
    std::memcpy(out, m_current, static_cast<size_t>(count));
    m_current += count;
}

void NetOrderCursor::WriteByte(uint8_t value) {
    if (!m_write || !Take(1)) {
        m_overrun = true;
        return;
    }
    // m_current points to const bytes, so writes go through m_write, which stays at the start,
    // plus the consumed count.
    m_write[GetConsumed()] = value;
    ++m_current;
}

void NetOrderCursor::WriteUInt(uint32_t value) {
    if (!m_write || !Take(4)) {
        m_overrun = true;
        return;
    }
    LEPutU32(m_write + GetConsumed(), value);
    m_current += 4;
}

void NetOrderCursor::WriteUShort(uint16_t value) {
    if (!m_write || !Take(2)) {
        m_overrun = true;
        return;
    }
    uint8_t* p = m_write + GetConsumed();
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    m_current += 2;
}

void NetOrderCursor::WriteFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    WriteUInt(bits);
}

void NetOrderCursor::WriteVector(const float value[3]) {
    WriteFloat(value[0]);
    WriteFloat(value[1]);
    WriteFloat(value[2]);
}

void NetOrderCursor::WriteText(const char* text, int32_t length) {
    // A null text is written as length 0, four bytes in all, which agrees with TextSize(0).
    if (!text || length < 0) length = 0;
    WriteInt(length);
    WriteBytes(reinterpret_cast<const uint8_t*>(text), length);
}

void NetOrderCursor::WriteHandles(const uint32_t* handles, int32_t count) {
    if (!handles || count < 0) count = 0;
    WriteInt(count);
    for (int32_t i = 0; i < count; ++i) WriteUInt(handles[i]);
}

void NetOrderCursor::WriteBytes(const uint8_t* bytes, int32_t count) {
    if (count <= 0) return;
    if (!m_write || !Take(count)) {
        m_overrun = true;
        return;
    }
    std::memcpy(m_write + GetConsumed(), bytes, static_cast<size_t>(count));
    m_current += count;
}

// ---------------------------------------------------------------------------

bool NetOrderFlexible::Issue() const {
    RoundBuffer* round = RoundBuffer::GetCurrent();
    if (!round) return false;
    const int32_t size = GetSize();
    uint8_t* room = round->Reserve(size);
    if (!room) return false;
    NetOrderCursor cursor;
    cursor.Init(room, size);
    Serialize(cursor);
    // Catches a GetSize that disagrees with Serialize: a size of 9 with fields of 1 + 4 + 2 bytes
    // consumes 7 and is logged, while writing too much shows as an overrun.
    if (cursor.IsOverrun() || cursor.GetConsumed() != size)
        LLOG(LOG_NET_ERR, LOG_ERROR, "Net order type %d wrote %d bytes of its %d\n", m_type,
             cursor.GetConsumed(), size);
    return true;
}

// ---------------------------------------------------------------------------

NetOrderMaker NetOrderFactory::s_makers[NETORDER_LAST_FLEXIBLE + 1] = {};
NetOrderFactory::Runner NetOrderFactory::s_runners[NETORDER_LAST_FLEXIBLE + 1] = {};
NetOrderRunner NetOrderFactory::s_inForce[NETORDER_LAST_FLEXIBLE + 1] = {};

void NetOrderFactory::DecideRunner(uint8_t type) {
    const Runner& r = s_runners[type];
    // The null test keeps a type with neither maker nor runner from matching. If maker B replaces
    // A, A's runner goes out of force but stays stored, so registering A again restores it.
    s_inForce[type] = r.maker && r.maker == s_makers[type] ? r.run : nullptr;
}

void NetOrderFactory::RegisterRunner(uint8_t type, NetOrderMaker maker, NetOrderRunner runner) {
    if (!IsFlexibleType(type)) return;
    s_runners[type] = {maker, runner};
    DecideRunner(type);
}

void ReportMangledNetOrder(NetOrderCursor& cursor) {
    LLOG(LogDefaultSource(), LOG_ERROR, "Oi! Received mangled flexible net order (cancelling parse)\n");
    cursor.MarkMangled();
}

NetOrderMaker NetOrderFactory::Register(uint8_t type, NetOrderMaker maker) {
    if (!IsFlexibleType(type)) return nullptr;
    NetOrderMaker previous = s_makers[type];
    s_makers[type] = maker;
    DecideRunner(type);
    return previous;
}

NetOrderMaker NetOrderFactory::Find(uint8_t type) { return IsFlexibleType(type) ? s_makers[type] : nullptr; }

NetOrderFlexible* MakeFlexibleNetOrder(NetOrderCursor& cursor) {
    const uint8_t type = cursor.ReadByte();
    if (cursor.IsOverrun()) return nullptr;
    // The order classes register their makers as the game-object work
    // brings them; a type without one is refused like an unknown type.
    NetOrderMaker maker = NetOrderFactory::Find(type);
    if (!maker) return nullptr;
    NetOrderFlexible* order = maker(type, cursor);
    // The cursor must have been started at the type byte, because GetSize counts it: a type byte
    // and a list of 3 handles give 1 + 4 + 12 = 17. The caller owns the returned order.
    if (order && !cursor.IsOverrun() && order->GetSize() == cursor.GetConsumed()) return order;
    ReportMangledNetOrder(cursor);
    delete order;
    return nullptr;
}
