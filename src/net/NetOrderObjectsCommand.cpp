/*
 * Packs one command record and a list of unit handles into a network order, and unpacks and
 * carries it out on arrival. FlagsOf decides which fields differ from a default record; SizeOf,
 * Serialize and Read each walk those flags, so the three must agree on field order and width.
 * Incoming bytes go through Read, after which Make builds an order object while Run executes
 * straight from the buffer. Both a built order's Execute and Run end in ExecuteFor, which picks
 * the units that get the command.
 */
#include "net/NetOrderObjectsCommand.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "core/LLog.h"
#include "net/GameSetup.h"
#include "net/Net.h"
#include "net/NetOrderServices.h"
#include "net/NetOrderTypes.h"
#include "net/Transport.h"
#include "services/WeaponLists.h"
#include "services/ObjectClassFactory.h"
#include "services/OdfId.h"
#include "net/AiPath.h"

static_assert(NetOrderObjectsCommand::kType == NETORDER_OBJECTSCOMMAND, "the objects command is type 12");

namespace {

uint32_t ClassIdOf(const ObjectClass* record) { return record ? record->GetOdfId().Get() : 0; }

// Returns false so that a parser can log and bail out in one statement. The 64-bit value holds
// signed counts and unsigned flag words alike without changing their sign.
bool Refuse(const char* what, int64_t value) {
    LLOG(LOG_NET_WARN, LOG_WARN, "NetOrderObjectsCommand: %s %lld refused\n", what,
         static_cast<long long>(value));
    return false;
}

}  // namespace

NetOrderObjectsCommand::NetOrderObjectsCommand(const uint32_t* handles, int32_t count,
                                               const AiCmdInfo& command)
    : NetOrderFlexible(kType), m_command(command), m_flags(ComputeFlags(command)) {
    // A null pointer or a count of zero or less leaves the list empty; the order is still valid
    // and commands no unit.
    if (handles && count > 0) m_handles.assign(handles, handles + count);
}

// The flags must come from m_command, since the parameter has been moved from by then. This relies
// on m_command being declared before m_flags in the class, because members initialize in
// declaration order.
NetOrderObjectsCommand::NetOrderObjectsCommand(std::vector<uint32_t>&& handles, AiCmdInfo&& command)
    : NetOrderFlexible(kType),
      m_handles(std::move(handles)),
      m_command(std::move(command)),
      m_flags(ComputeFlags(m_command)) {}

uint32_t NetOrderObjectsCommand::FlagsOf(const AiCmdInfo& c) {
    static const AiCmdInfo reset;
    uint32_t flags = 0;
    if (c.what != reset.what) flags |= FLAG_WHAT;
    if (c.who != reset.who) flags |= FLAG_WHO;
    // Pointer fields are flagged by presence, not by content: a path with no points still sets its
    // flag and travels as a zero count.
    if (c.wherePtr) flags |= FLAG_PATH;
    if (c.param != reset.param) flags |= FLAG_PARAM;
    if (c.actualWhere.x != reset.actualWhere.x || c.actualWhere.y != reset.actualWhere.y ||
        c.actualWhere.z != reset.actualWhere.z)
        flags |= FLAG_WHERE;
    if (c.gameObjectClass) flags |= FLAG_CLASS;
    if (c.weaponClass) flags |= FLAG_WEAPON;
    if (c.voiceOvers != reset.voiceOvers) flags |= FLAG_VOICE;
    if (c.fullyPlannedPath != reset.fullyPlannedPath) flags |= FLAG_PLANNED;
    if (c.turnOn != reset.turnOn) flags |= FLAG_TURN_ON;
    if (c.GetMates()) flags |= FLAG_MATES;
    // The shift binds tighter than the OR, so ArgType lands in the top two bits: ArgType 2 gives
    // 0x8000, and Read gets 2 back by shifting right 14. Only values 0 to 3 survive the trip.
    return flags | static_cast<uint32_t>(c.ArgType & 3) << ARG_TYPE_SHIFT;
}

uint32_t NetOrderObjectsCommand::ComputeFlags(const AiCmdInfo& command) { return FlagsOf(command); }

// The flags must have been computed from this same command, because the path and mates pointers
// are followed without a null check. Voice, planned and turn-on add nothing here: their flag bit
// is all that travels.
int32_t NetOrderObjectsCommand::SizeOf(int32_t count, uint32_t flags, const AiCmdInfo& command) {
    int32_t size = 1 + NetOrderCursor::HandlesSize(count) + 2;
    if (flags & FLAG_WHAT) size += 1;
    if (flags & FLAG_WHO) size += 4;
    // A four-byte count plus three floats per point: a path of 3 points takes 4 + 36 = 40 bytes.
    if (flags & FLAG_PATH) size += 4 + 12 * command.wherePtr->GetPointCount();
    if (flags & FLAG_PARAM) size += 4;
    if (flags & FLAG_WHERE) size += 12;
    if (flags & FLAG_CLASS) size += 4;
    if (flags & FLAG_WEAPON) size += 4;
    if (flags & FLAG_MATES)
        size += NetOrderCursor::HandlesSize(static_cast<int32_t>(command.GetMates()->size()));
    return size;
}

int32_t NetOrderObjectsCommand::GetSize() const {
    return SizeOf(static_cast<int32_t>(m_handles.size()), m_flags, m_command);
}

// Must write exactly GetSize bytes, in the order Read takes them. A new field needs matching
// changes in FlagsOf, SizeOf, here and in Read.
void NetOrderObjectsCommand::Serialize(NetOrderCursor& cursor) const {
    cursor.WriteByte(kType);
    cursor.WriteHandles(m_handles.data(), static_cast<int32_t>(m_handles.size()));
    cursor.WriteUShort(static_cast<uint16_t>(m_flags));
    if (m_flags & FLAG_WHAT) cursor.WriteByte(static_cast<uint8_t>(m_command.what));
    if (m_flags & FLAG_WHO) cursor.WriteUInt(m_command.who);
    if (m_flags & FLAG_PATH) {
        const AiPath& path = *m_command.wherePtr;
        cursor.WriteInt(path.GetPointCount());
        for (const Vector3& p : path.GetPoints()) {
            const float v[3] = {p.x, p.y, p.z};
            cursor.WriteVector(v);
        }
    }
    if (m_flags & FLAG_PARAM) cursor.WriteInt(m_command.param);
    if (m_flags & FLAG_WHERE) {
        const float v[3] = {m_command.actualWhere.x, m_command.actualWhere.y, m_command.actualWhere.z};
        cursor.WriteVector(v);
    }
    // Classes travel as ids, since a pointer means nothing on another machine; Read turns the id
    // back into a record.
    if (m_flags & FLAG_CLASS) cursor.WriteUInt(ClassIdOf(m_command.gameObjectClass));
    if (m_flags & FLAG_WEAPON) cursor.WriteUInt(ClassIdOf(m_command.weaponClass));
    if (m_flags & FLAG_MATES) {
        const std::vector<int32_t>& mates = *m_command.GetMates();
        cursor.WriteInt(static_cast<int32_t>(mates.size()));
        for (int32_t m : mates) cursor.WriteInt(m);
    }
}

// Expects a freshly constructed command, as fields without a flag are left untouched and keep
// their defaults. On false the command may be partly filled and must not be used.
__attribute__((always_inline)) inline bool NetOrderObjectsCommand::Read(NetOrderCursor& cursor,
                                                                        const uint8_t*& handleBytes,
                                                                        int32_t& count, AiCmdInfo& command,
                                                                        bool& travelsReset) {
    handleBytes = cursor.ReadHandleBytes(count);
    travelsReset = false;
    const uint32_t flags = cursor.ReadUShort();
    if (cursor.IsOverrun()) return Refuse("handle list past the order, count", count);
    command.ArgType = static_cast<int32_t>(flags >> ARG_TYPE_SHIFT);
    if (flags & FLAG_WHAT) {
        command.what = cursor.ReadByte();
        // Refused before anything can act on a kind outside the known range.
        if (command.what >= CMD_COUNT) return Refuse("command kind", command.what);
        travelsReset |= command.what == CMD_NONE;
    }
    if (flags & FLAG_WHO) {
        command.who = cursor.ReadUInt();
        // A flagged zero would not be flagged again when the order is rebuilt: four bytes were
        // read, but the rebuilt order's size leaves them out.
        travelsReset |= command.who == 0;
    }
    if (flags & FLAG_PATH) {
        const int32_t n = cursor.ReadInt();
        // Dividing the remaining bytes avoids the overflow that multiplying a huge n by 12 could
        // cause. With 40 bytes left, at most 3 points are accepted. The check also bounds the loop
        // and its allocations.
        if (n < 0 || n > cursor.GetRemaining() / 12) return Refuse("path point count", n);
        command.wherePtr = new AiPath();
        for (int32_t i = 0; i < n; ++i) command.wherePtr->AppendPoint(ReadFiniteVector(cursor));
    }
    if (flags & FLAG_PARAM) {
        command.param = cursor.ReadInt();
        travelsReset |= command.param == 0;
    }
    if (flags & FLAG_WHERE) {
        const Vector3 where = ReadFiniteVector(cursor);
        command.actualWhere = where;
        const Vector3& none = AiCmdInfo::kNoPoint;
        // The exact opposite of the test in FlagsOf: one differing coordinate is enough to flag
        // the point, so all three must match for it to count as reset.
        travelsReset |= where.x == none.x && where.y == none.y && where.z == none.z;
    }
    if (flags & (FLAG_CLASS | FLAG_WEAPON)) {
        const WeaponListServices& classes = GetWeaponListServices();
        if (flags & FLAG_CLASS) {
            command.gameObjectClass = ClassOfId(OdfId(cursor.ReadUInt()), classes.buildCraftClass);
            // An id that resolves to no class ends up null, the same as a reset field, so Run
            // refuses an order naming an unknown class.
            travelsReset |= command.gameObjectClass == nullptr;
        }
        if (flags & FLAG_WEAPON) {
            command.weaponClass = ClassOfId(OdfId(cursor.ReadUInt()), classes.getWeaponClass);
            travelsReset |= command.weaponClass == nullptr;
        }
    }
    // The flag means "differs from the default", and a bool has only one other value, so flipping
    // the default restores it without a byte of its own.
    if (flags & FLAG_PLANNED) command.fullyPlannedPath = !command.fullyPlannedPath;
    if (flags & FLAG_TURN_ON) command.turnOn = !command.turnOn;
    if (flags & FLAG_MATES) {
        const int32_t m = cursor.ReadInt();
        // Checked before the vector is sized, so a bogus count cannot trigger a huge allocation.
        if (m < 0 || m > cursor.GetRemaining() / 4) return Refuse("mates count", m);
        std::vector<int32_t> mates(static_cast<size_t>(m));
        for (int32_t& v : mates) v = cursor.ReadInt();
        command.SetMates(&mates);
    }
    // One check at the end covers the fixed-size reads above; the two counts needed their own
    // checks because they drive loops.
    if (cursor.IsOverrun()) return Refuse("fields past the order, flags", flags);
    // Every command executed from an order speaks its voice-overs.
    command.voiceOvers = true;
    return true;
}

NetOrderFlexible* NetOrderObjectsCommand::Make(uint8_t, NetOrderCursor& cursor) {
    const uint8_t* handleBytes = nullptr;
    int32_t count = 0;
    AiCmdInfo command;
    bool travelsReset = false;  // the factory finds it by the order's size
    if (!Read(cursor, handleBytes, count, command, travelsReset)) return nullptr;
    std::vector<uint32_t> handles(static_cast<size_t>(count));
    // Handles are decoded byte-wise as little-endian, which works at any alignment and on any host
    // byte order.
    for (int32_t i = 0; i < count; ++i) handles[size_t(i)] = LEGetU32(handleBytes + 4 * i);
    return new NetOrderObjectsCommand(std::move(handles), std::move(command));
}

int32_t NetOrderObjectsCommand::Run(uint8_t, NetOrderCursor& cursor, Transport& transport, int32_t node) {
    // Read as Make reads and refused where the factory refuses what Make
    // built: its size differs from the bytes read exactly when a field
    // travels that holds the reset record's value (its flag is not
    // computed again), so that is checked as the fields are read. Only the
    // order object and its copy of the handles are not made.
    const uint8_t* handleBytes = nullptr;
    int32_t count = 0;
    AiCmdInfo command;
    bool travelsReset = false;
    // All checks come before ExecuteFor, so a refused order has commanded no unit.
    if (!Read(cursor, handleBytes, count, command, travelsReset) || cursor.IsOverrun() || travelsReset) {
        ReportMangledNetOrder(cursor);
        return 0;
    }
    // Each handle is decoded from the round's bytes when asked for, so that buffer must stay valid
    // until ExecuteFor returns.
    ExecuteFor(
        count, [handleBytes](int32_t i) { return LEGetU32(handleBytes + 4 * i); }, command, transport, node);
    return cursor.GetConsumed();
}

void NetOrderObjectsCommand::Execute(Transport& transport, int32_t node) {
    const uint32_t* handles = m_handles.data();
    ExecuteFor(
        static_cast<int32_t>(m_handles.size()), [handles](int32_t i) { return handles[i]; }, m_command,
        transport, node);
}

template <typename HandleAt>
void NetOrderObjectsCommand::ExecuteFor(int32_t count, HandleAt handleAt, const AiCmdInfo& command,
                                        Transport& transport, int32_t node) {
    const NetOrderServices& services = GetNetOrderServices();
    // Used for the trace only. It ignores team and the dead flag, so the trace can name units that
    // the loops below then skip.
    const auto isGameObject = [&services](uint32_t handle) {
        NetEntityInfo info;
        return handle != 0 && services.lookup && services.lookup(handle, info) &&
               (info.kind & NetEntityInfo::KIND_GAME_OBJECT) != 0;
    };
    // Tested first because building the trace costs a lookup per handle.
    if (LOG_NET_XBOX.IsEnabled()) {
        std::string trace = "NETORDER_OBJECTS_COMMAND ";
        char text[16];
        for (int32_t i = 0; i < count; ++i)
            if (const uint32_t handle = handleAt(i); isGameObject(handle)) {
                std::snprintf(text, sizeof(text), "%08x ", unsigned(handle));
                trace += text;
            }
        LLOG(LOG_NET_XBOX, LOG_LOG, "%s\n", trace.c_str());
    }
    // Unset, no handle resolves.
    if (!services.lookup) return;
    // An empty slot's round commands nobody.
    const GameSetup* setup = transport.GetGameSetup();
    if (!setup || !setup->IsSlotOccupied(node)) return;
    const int32_t team = setup->GetSlotTeam(node);
    // The combined step makes the team, liveness and queue checks itself, so the return keeps
    // units from being commanded a second time by the loop below.
    if (const auto commandUnit = services.commandUnit) {
        for (int32_t i = 0; i < count; ++i) commandUnit(handleAt(i), team, command);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t handle = handleAt(i);
        NetEntityInfo info;
        // The team comparison limits a node to its own units: handles of another team are skipped,
        // and the rest of the list still runs.
        if (!NetLookupLive(services, handle, NetEntityInfo::KIND_GAME_OBJECT, info) || info.team != team)
            continue;
        // A queueing unit keeps its place in the queue.
        if (services.currentCommandKind && services.currentCommandKind(handle) == CMD_QUEUE) continue;
        // Without currentCommandKind no unit counts as queueing, so each one that passed the
        // lookup gets the command.
        if (services.setCommand) services.setCommand(handle, command);
    }
}
