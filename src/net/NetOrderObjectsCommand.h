// The objects-command order (flexible type 12): one unit command record for
// a list of units. The record travels in a compact form: a 16-bit flag word
// says which fields differ from the reset record (and holds ArgType in bits
// 14-15), and only those fields follow; the amount never travels. Executing
// gives a copy of the record to every listed unit of the issuing node's
// team that is not queueing.
// Threads: main thread. State: simulation state.
#pragma once

#include <cstdint>
#include <vector>

#include "net/NetOrder.h"
#include "net/AiCmdInfo.h"

class NetOrderObjectsCommand : public NetOrderFlexible {
public:
    static constexpr uint8_t kType = 12;
    enum : uint32_t {
        FLAG_WHAT = 0x1,
        FLAG_WHO = 0x2,
        FLAG_PATH = 0x4,
        FLAG_PARAM = 0x8,
        FLAG_WHERE = 0x10,
        FLAG_CLASS = 0x20,
        FLAG_WEAPON = 0x40,
        FLAG_VOICE = 0x80,
        FLAG_PLANNED = 0x100,
        FLAG_TURN_ON = 0x200,
        FLAG_MATES = 0x400,
        ARG_TYPE_SHIFT = 14,
    };

    // Copies the handles and the record and computes the flag word.
    NetOrderObjectsCommand(const uint32_t* handles, int32_t count, const AiCmdInfo& command);

    // The fields of the record that differ from a reset record, OR ArgType << 14.
    static uint32_t ComputeFlags(const AiCmdInfo& command);

    int32_t GetSize() const override;
    void Serialize(NetOrderCursor& cursor) const override;
    void Execute(Transport& transport, int32_t node) override;

    // The maker of the order factory: null (logged) for bytes that cannot
    // make the order.
    static NetOrderFlexible* Make(uint8_t type, NetOrderCursor& cursor);
    // Its runner: the order read as Make reads it, checked as the factory
    // checks what Make built, and executed without building it. The bytes
    // consumed; 0 (logged, cursor marked) for bytes Make would refuse.
    static int32_t Run(uint8_t type, NetOrderCursor& cursor, Transport& transport, int32_t node);

    const AiCmdInfo& GetCommand() const { return m_command; }
    const std::vector<uint32_t>& GetHandles() const { return m_handles; }
    uint32_t GetFlags() const { return m_flags; }

private:
    // The order after its type byte: count handles stay where they stand,
    // little-endian at handleBytes. False (logged) for bytes that make no
    // order. travelsReset: a field travels that holds the reset record's
    // value (the order made is then of another size than the bytes read).
    static bool Read(NetOrderCursor& cursor, const uint8_t*& handleBytes, int32_t& count, AiCmdInfo& command,
                     bool& travelsReset);
    static int32_t SizeOf(int32_t count, uint32_t flags, const AiCmdInfo& command);
    static uint32_t FlagsOf(const AiCmdInfo& command);
    template <typename HandleAt>
    static void ExecuteFor(int32_t count, HandleAt handleAt, const AiCmdInfo& command, Transport& transport,
                           int32_t node);

    // What Make read, taken over without a copy.
    NetOrderObjectsCommand(std::vector<uint32_t>&& handles, AiCmdInfo&& command);

    std::vector<uint32_t> m_handles;
    AiCmdInfo m_command;
    uint32_t m_flags;
};
