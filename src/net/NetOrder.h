// Order bases, the byte cursor orders read and write themselves through, and
// the factory that rebuilds flexible orders (types 11..31) from a round.
// Every field is little-endian and unaligned. Reads are bounded by the room
// the cursor was given: a read past it yields zeros and marks the cursor
// overrun, so a malformed order can never read beyond its round.
#pragma once

#include <cstdint>
#include <vector>

#include "core/LStr.h"
#include "core/LittleEndian.h"
#include "core/LDynArray.h"

class Transport;

// Order type bytes. Types 0..10 are the simple orders of the round.
enum NetOrderType : uint8_t {
    NETORDER_CHECKSUM = 0,
    NETORDER_NODEQUIT = 1,
    NETORDER_PAUSE = 2,
    NETORDER_SETLATENCY = 3,
    NETORDER_SETGAMESPEED = 4,
    NETORDER_LATENCYPROBE = 5,
    NETORDER_SKIPCUTSCENE = 6,
    NETORDER_REPLAYCHAPTER = 7,
    NETORDER_MULTIPLAYERSAVE = 8,
    NETORDER_DIPLOMACY = 9,
    NETORDER_TRANSFERUNITS = 10,
    NETORDER_FIRST_FLEXIBLE = 11,
    NETORDER_LAST_FLEXIBLE = 31,
};

// A write or read position inside an order's bytes.
class NetOrderCursor {
public:
    // Both positions at buffer; size is the room the order may use.
    void Init(uint8_t* buffer, int32_t size);
    void InitRead(const uint8_t* buffer, int32_t size) {
        m_write = nullptr;
        m_start = m_current = buffer;
        m_end = buffer + (size > 0 ? size : 0);
        m_overrun = false;
    }

    // Bytes read or written so far.
    int32_t GetConsumed() const { return static_cast<int32_t>(m_current - m_start); }
    int32_t GetRemaining() const { return static_cast<int32_t>(m_end - m_current); }
    // A read or write wanted more bytes than the room held.
    bool IsOverrun() const { return m_overrun; }
    // A field read was out of its range: the order is refused like one cut
    // short.
    void MarkMangled() { m_overrun = true; }

    uint8_t ReadByte();
    // Any non-zero byte reads as true.
    bool ReadFlag();
    int32_t ReadInt();
    uint32_t ReadUInt();
    uint16_t ReadUShort();
    float ReadFloat();
    void ReadVector(float out[3]);
    // 32-bit length, then the characters. A length of 0 or with its top bit
    // set is an empty text and nothing more is read.
    void ReadText(LStr& out);
    // 32-bit count, then the handles; a count beyond the room overruns and
    // leaves out empty.
    void ReadHandles(LDynArrayBase<uint32_t>& out);
    void ReadHandles(std::vector<uint32_t>& out);
    // The same list left where it stands: count little-endian handles at
    // the result (count 0 when the list overruns).
    const uint8_t* ReadHandleBytes(int32_t& count);
    void ReadBytes(uint8_t* out, int32_t count);

    void WriteByte(uint8_t value);
    void WriteFlag(bool value) { WriteByte(value ? 1 : 0); }
    void WriteInt(int32_t value) { WriteUInt(static_cast<uint32_t>(value)); }
    void WriteUInt(uint32_t value);
    void WriteUShort(uint16_t value);
    void WriteFloat(float value);
    void WriteVector(const float value[3]);
    void WriteText(const char* text, int32_t length);
    void WriteHandles(const uint32_t* handles, int32_t count);
    void WriteBytes(const uint8_t* bytes, int32_t count);

    // Wire sizes of the variable fields.
    static constexpr int32_t TextSize(int32_t length) { return 4 + (length > 0 ? length : 0); }
    static constexpr int32_t HandlesSize(int32_t count) { return 4 + 4 * (count > 0 ? count : 0); }

private:
    // A handle list's count, checked against the room left; 0 (overrun)
    // when negative or too large.
    int32_t ReadHandleCount() {
        const int32_t count = ReadInt();
        if (count < 0 || count > GetRemaining() / 4) {
            m_overrun = true;
            return 0;
        }
        return count;
    }
    // Room for n more bytes; marks the overrun when there is none.
    bool Take(int32_t n) {
        if (m_overrun || n < 0 || n > m_end - m_current) {
            m_overrun = true;
            return false;
        }
        return true;
    }

    uint8_t* m_write = nullptr;
    const uint8_t* m_start = nullptr;
    const uint8_t* m_current = nullptr;
    const uint8_t* m_end = nullptr;
    bool m_overrun = false;
};

// The fixed-size reads are inline: every flexible order is made of them.
inline uint8_t NetOrderCursor::ReadByte() {
    if (!Take(1)) return 0;
    return *m_current++;
}

inline bool NetOrderCursor::ReadFlag() { return ReadByte() != 0; }

inline uint32_t NetOrderCursor::ReadUInt() {
    if (!Take(4)) return 0;
    const uint32_t v = LEGetU32(m_current);
    m_current += 4;
    return v;
}

inline int32_t NetOrderCursor::ReadInt() { return static_cast<int32_t>(ReadUInt()); }

inline uint16_t NetOrderCursor::ReadUShort() {
    if (!Take(2)) return 0;
    const uint16_t v = static_cast<uint16_t>(m_current[0] | (m_current[1] << 8));
    m_current += 2;
    return v;
}

inline float NetOrderCursor::ReadFloat() { return BitsFloat(ReadUInt()); }

inline const uint8_t* NetOrderCursor::ReadHandleBytes(int32_t& count) {
    count = ReadHandleCount();
    const uint8_t* bytes = m_current;
    m_current += 4 * count;
    return bytes;
}

// Root of every order class.
class NetOrder {
public:
    virtual ~NetOrder() = default;
};

// An order of types 11..31: knows its size, writes itself and executes for
// the node whose round holds it.
class NetOrderFlexible : public NetOrder {
public:
    explicit NetOrderFlexible(uint8_t type) : m_type(type) {}
    ~NetOrderFlexible() override = default;

    // Bytes in a round, type byte included.
    virtual int32_t GetSize() const = 0;
    virtual void Execute(Transport& transport, int32_t node) = 0;
    // Writes exactly GetSize bytes, type byte first.
    virtual void Serialize(NetOrderCursor& cursor) const = 0;

    uint8_t GetType() const { return m_type; }

    // Reserves room in the current round and serialises the order there.
    // False when there is no current round or the order was refused.
    bool Issue() const;

private:
    uint8_t m_type;
};

// Rebuilds one flexible order from the cursor, which stands just after the
// type byte. Returns null when the bytes cannot make an order.
using NetOrderMaker = NetOrderFlexible* (*)(uint8_t type, NetOrderCursor& cursor);
// Reads one order from the cursor as its maker would (the cursor started at
// the type byte and stands just after it), checks it as MakeFlexibleNetOrder
// checks a made order, and executes it for node without building an order
// object. Returns the bytes consumed, type byte included, or 0 for bytes the
// maker would refuse, reported as MakeFlexibleNetOrder reports them
// (ReportMangledNetOrder).
using NetOrderRunner = int32_t (*)(uint8_t type, NetOrderCursor& cursor, Transport& transport, int32_t node);

class NetOrderFactory {
public:
    // Registers the maker of a flexible type (11..31);
    // returns the previous maker. Types outside that set are refused (null).
    static NetOrderMaker Register(uint8_t type, NetOrderMaker maker);
    static NetOrderMaker Find(uint8_t type);
    static bool IsFlexibleType(uint8_t type) {
        return type >= NETORDER_FIRST_FLEXIBLE && type <= NETORDER_LAST_FLEXIBLE;
    }
    // A runner that stands for maker: used for the type only while maker is
    // the type's registered maker (a test that registers another maker gets
    // its own).
    static void RegisterRunner(uint8_t type, NetOrderMaker maker, NetOrderRunner runner);
    // Inline: asked for every flexible order of every round.
    static NetOrderRunner FindRunner(uint8_t type) {
        return IsFlexibleType(type) ? s_inForce[type] : nullptr;
    }

private:
    struct Runner {
        NetOrderMaker maker = nullptr;
        NetOrderRunner run = nullptr;
    };
    // The runner in force for each type, decided when a maker or a runner
    // is registered rather than for every order.
    static void DecideRunner(uint8_t type);
    static NetOrderMaker s_makers[NETORDER_LAST_FLEXIBLE + 1];
    static Runner s_runners[NETORDER_LAST_FLEXIBLE + 1];
    static NetOrderRunner s_inForce[NETORDER_LAST_FLEXIBLE + 1];
};

// The factory's refusal of a made order that is mangled: logged, the
// cursor marked.
void ReportMangledNetOrder(NetOrderCursor& cursor);

// Reads the type byte and, for a registered flexible type, the order's
// fields. Null for any other type (types above 31 never make one),
// and null, with the cursor marked and a log line, for an order cut short,
// with a field out of range or that does not consume its own size.
NetOrderFlexible* MakeFlexibleNetOrder(NetOrderCursor& cursor);
