/*
 * Turns the flexible orders into bytes and back, and carries them out on the simulation. Serialize
 * writes the type byte and then the fields; Make takes up after the type byte, reads the fields in
 * the same order and returns a new order. Execute checks the order's handles and the issuing node
 * at the moment it runs, since an entity may have died after the order was built. It then reaches
 * the game through the table from GetNetOrderServices, testing each entry before calling it.
 * RegisterFlexibleNetOrders connects the type numbers to the makers and has to run before the
 * factory is asked for these types.
 */
#include "net/NetOrderTypes.h"

#include <cmath>
#include <cstdio>

#include "core/LConfigValue.h"
#include "net/GameSetup.h"
#include "net/MotionTracks.h"
#include "net/Net.h"
#include "net/NetOrderObjectsCommand.h"
#include "net/NetOrderServices.h"
#include "net/Transport.h"
#include "core/Matrix34.h"

// Registered for the settings checksum under its documented source; no order
// reads it.
float cfg_USE_DISTANCE_SQUARED = 100000.0f;
// Built during static initialization, so the value is registered without any call from here. The
// default repeats the variable's own initial value: change the two together.
static LConfigValue::Registrar s_useDistanceSquaredReg("cfg_USE_DISTANCE_SQUARED", "Network/NetOrder",
                                                       &cfg_USE_DISTANCE_SQUARED, 100000.0f, true);

namespace {

// These are bits, and NetLookupLive wants all the bits it is given. kCraft | kGameObject is 0x8 |
// 0x4 = 0xC, which an entity with only one of them fails.
constexpr uint32_t kGameObject = NetEntityInfo::KIND_GAME_OBJECT;
constexpr uint32_t kCraft = NetEntityInfo::KIND_CRAFT;

// Gives a reference to the one table, not a copy, so entries installed later are seen by the next
// order that runs.
NetOrderServices& Services() { return GetNetOrderServices(); }

// The team of node's slot, or -1 when the slot is not occupied (no object
// belongs to it then).
int32_t NodeTeam(const Transport& transport, int32_t node) {
    // A missing setup counts the same as an empty slot, so callers have one failure value to deal
    // with.
    const GameSetup* setup = transport.GetGameSetup();
    if (!setup || !setup->IsSlotOccupied(node)) return -1;
    return setup->GetSlotTeam(node);
}

// The commanded object of an order: live, of the kind, and of node's team.
bool LookupCommanded(const Transport& transport, int32_t node, uint32_t handle, uint32_t kind,
                     NetEntityInfo& info) {
    // The lookup runs first because it fills info, and the team in it is what the comparison
    // needs. Callers use info (direct control, player focus, team) only after a true result; after
    // a false one it may describe a dead or foreign entity.
    return NetLookupLive(handle, kind, info) && info.team == NodeTeam(transport, node);
}

// Three floats, 12 bytes, in the order x, y, z. The 12 in NetOrderMove::GetSize stands for this
// call.
void WriteVector(NetOrderCursor& cursor, const Vector3& v) {
    cursor.WriteFloat(v.x);
    cursor.WriteFloat(v.y);
    cursor.WriteFloat(v.z);
}

void ReadHandleVector(NetOrderCursor& cursor, std::vector<uint32_t>& out) { cursor.ReadHandles(out); }

void TraceHandles(const char* label, const std::vector<uint32_t>& handles) {
    // Leaves before any text is built, so a long handle list costs nothing while this log is off.
    // Each piece needs eight hex digits, a space and the terminator, 10 of the buffer's 16 bytes.
    if (!LOG_NET_XBOX.IsEnabled()) return;
    LStr line(label);
    char buffer[16];
    for (uint32_t handle : handles) {
        std::snprintf(buffer, sizeof buffer, "%08x ", handle);
        line.Append(buffer);
    }
    LLOG(LOG_NET_XBOX, LOG_LOG, "%s\n", line.c_str());
}

// The handles of live game objects of node's team, in order.
std::vector<uint32_t> KeepNodeTeamObjects(const Transport& transport, int32_t node,
                                          const std::vector<uint32_t>& handles) {
    std::vector<uint32_t> kept;
    // The team is found once for the whole list, not once per handle. Without a team the result is
    // empty, and the move and formation orders then do nothing.
    const int32_t team = NodeTeam(transport, node);
    if (team < 0) return kept;
    for (uint32_t handle : handles) {
        NetEntityInfo info;
        // One bad handle does not spoil the order: dead, unknown and foreign ones are left out and
        // the others keep their order. A handle listed twice is kept twice.
        if (NetLookupLive(handle, kGameObject, info) && info.team == team) kept.push_back(handle);
    }
    return kept;
}

// Execute methods below take row 3 as the position of the entity in its world matrix.
Vector3 RowOf(const Matrix34& m, int row) { return m.GetRow(row); }

}  // namespace

// ---------------------------------------------------------------------------
// 11 Rename

NetOrderRename::NetOrderRename(uint32_t craft, const char* name)
    : NetOrderFlexible(NETORDER_RENAME), m_craft(craft), m_name(name ? name : "") {}

// The 5 is the type byte and the 4-byte craft handle; TextSize covers everything WriteText adds
// for the name.
int32_t NetOrderRename::GetSize() const { return 5 + NetOrderCursor::TextSize(m_name.GetLength()); }

void NetOrderRename::Serialize(NetOrderCursor& cursor) const {
    cursor.WriteByte(GetType());
    cursor.WriteUInt(m_craft);
    cursor.WriteText(m_name.c_str(), m_name.GetLength());
}

// The type argument has no name because this maker is registered for one type only. The fields are
// read into locals first, here and in the other makers, because C++ does not fix the order in
// which constructor arguments are evaluated, and the reads must follow the order of the bytes.
NetOrderFlexible* NetOrderRename::Make(uint8_t, NetOrderCursor& cursor) {
    const uint32_t craft = cursor.ReadUInt();
    LStr name;
    cursor.ReadText(name);
    return new NetOrderRename(craft, name.c_str());
}

void NetOrderRename::Execute(Transport& transport, int32_t node) {
    LLOG(LOG_NET_XBOX, LOG_LOG, "NETORDER_RENAME %08x %s\n", m_craft, m_name.c_str());
    const GameSetup* setup = transport.GetGameSetup();
    // Stricter than LookupCommanded: the slot must be of the Human type, not merely occupied. That
    // is why this order does its own slot and team checks.
    if (!setup || setup->GetSlotType(node) != SetupSlotType::Human) return;
    NetEntityInfo info;
    // Both kind bits are asked for, and the team is compared afterwards, once the lookup has
    // filled it in.
    if (!NetLookupLive(m_craft, kCraft | kGameObject, info)) return;
    if (info.team != setup->GetSlotTeam(node)) return;
    if (Services().setCraftName) Services().setCraftName(m_craft, m_name.c_str());
}

// ---------------------------------------------------------------------------
// 13 Move, 14 FormFormation

NetOrderMove::NetOrderMove(const uint32_t* handles, int32_t count, int32_t kind, uint8_t follow,
                           const Vector3& destination)
    : NetOrderFlexible(NETORDER_MOVE),
      m_handles(handles && count > 0 ? handles : nullptr, handles && count > 0 ? handles + count : nullptr),
      m_kind(kind),
      m_follow(follow),
      m_destination(destination) {}

// Type byte, handle list, 4 for the kind, 1 for follow and 12 for the destination. It has to match
// what Serialize writes, so a new field means a change in both and in Make.
int32_t NetOrderMove::GetSize() const {
    return 1 + NetOrderCursor::HandlesSize(static_cast<int32_t>(m_handles.size())) + 4 + 1 + 12;
}

void NetOrderMove::Serialize(NetOrderCursor& cursor) const {
    cursor.WriteByte(GetType());
    cursor.WriteHandles(m_handles.data(), static_cast<int32_t>(m_handles.size()));
    cursor.WriteInt(m_kind);
    cursor.WriteByte(m_follow);
    WriteVector(cursor, m_destination);
}

// A wrong kind marks the cursor, yet an order is still returned. A non-null result therefore does
// not mean that the bytes were good: the caller has to look at the cursor as well before it
// executes the order.
NetOrderFlexible* NetOrderMove::Make(uint8_t, NetOrderCursor& cursor) {
    std::vector<uint32_t> handles;
    ReadHandleVector(cursor, handles);
    const int32_t kind = cursor.ReadInt();
    const uint8_t follow = cursor.ReadByte();
    const Vector3 destination = ReadFiniteVector(cursor);
    // Only the two group moves travel as this order.
    if (kind != kGo && kind != kGoWarp) cursor.MarkMangled();
    return new NetOrderMove(handles.data(), static_cast<int32_t>(handles.size()), kind, follow, destination);
}

// The group moves with whatever members are left. If five handles were sent and two of those units
// have died, the formation manager gets the remaining three. With none left it is not called at
// all.
void NetOrderMove::Execute(Transport& transport, int32_t node) {
    const std::vector<uint32_t> kept = KeepNodeTeamObjects(transport, node, m_handles);
    if (kept.empty()) return;
    TraceHandles("NETORDER_MOVE ", kept);
    if (Services().moveGroupInFormation)
        Services().moveGroupInFormation(m_kind, m_destination, kept.data(), static_cast<int32_t>(kept.size()),
                                        m_follow, -1, true);
}

NetOrderFormFormation::NetOrderFormFormation(const uint32_t* handles, int32_t count, int32_t formation)
    : NetOrderFlexible(NETORDER_FORMFORMATION),
      m_handles(handles && count > 0 ? handles : nullptr, handles && count > 0 ? handles + count : nullptr),
      m_formation(formation) {}

// The same shape as a move without follow and destination: type byte, handle list and 4 bytes for
// the formation.
int32_t NetOrderFormFormation::GetSize() const {
    return 1 + NetOrderCursor::HandlesSize(static_cast<int32_t>(m_handles.size())) + 4;
}

void NetOrderFormFormation::Serialize(NetOrderCursor& cursor) const {
    cursor.WriteByte(GetType());
    cursor.WriteHandles(m_handles.data(), static_cast<int32_t>(m_handles.size()));
    cursor.WriteInt(m_formation);
}

NetOrderFlexible* NetOrderFormFormation::Make(uint8_t, NetOrderCursor& cursor) {
    std::vector<uint32_t> handles;
    ReadHandleVector(cursor, handles);
    const int32_t formation = cursor.ReadInt();
    // Accepts 0 up to kFormationCount - 1. Execute hands the number on without another test, so a
    // bad one from the wire has to be caught here.
    if (formation < 0 || formation >= kFormationCount) cursor.MarkMangled();
    return new NetOrderFormFormation(handles.data(), static_cast<int32_t>(handles.size()), formation);
}

// Filters the list when the order runs, as the move does, so the formation is made of the units
// that are still alive and still of the node's team. The final true asks for a new fleet.
void NetOrderFormFormation::Execute(Transport& transport, int32_t node) {
    const std::vector<uint32_t> kept = KeepNodeTeamObjects(transport, node, m_handles);
    if (kept.empty()) return;
    TraceHandles("NETORDER_FORMFORMATION ", kept);
    if (Services().formFormation)
        Services().formFormation(kept.data(), static_cast<int32_t>(kept.size()), m_formation, true);
}

// ---------------------------------------------------------------------------
// 15 Terminate

NetOrderTerminate::NetOrderTerminate(bool a, bool b, bool c, bool d, bool e)
    : NetOrderFlexible(NETORDER_TERMINATE), m_flags{a, b, c, d, e} {}

// The five flags have no names, only positions. Make reads them back and Execute passes them to
// ReportNodeDeparture in this same order, so inserting one in the middle would shift the meaning
// of those after it.
void NetOrderTerminate::Serialize(NetOrderCursor& cursor) const {
    cursor.WriteByte(GetType());
    for (bool flag : m_flags) cursor.WriteFlag(flag);
}

// The array starts uninitialized; the loop sets all five elements before the constructor reads
// them.
NetOrderFlexible* NetOrderTerminate::Make(uint8_t, NetOrderCursor& cursor) {
    bool f[5];
    for (bool& flag : f) flag = cursor.ReadFlag();
    return new NetOrderTerminate(f[0], f[1], f[2], f[3], f[4]);
}

// The departure reported is that of the issuing node itself: the order carries no node number, so
// it cannot name another one. A slot that is not human is ignored.
void NetOrderTerminate::Execute(Transport& transport, int32_t node) {
    const GameSetup* setup = transport.GetGameSetup();
    if (!setup || !setup->IsHumanSlot(node)) return;
    transport.ReportNodeDeparture(node, m_flags[0], m_flags[1], m_flags[2], m_flags[3], m_flags[4]);
}

// ---------------------------------------------------------------------------
// 16 SetPlayerFocusEntity

NetOrderSetPlayerFocusEntity::NetOrderSetPlayerFocusEntity(uint32_t craft, bool on)
    : NetOrderFlexible(NETORDER_SETPLAYERFOCUSENTITY), m_craft(craft), m_on(on) {}

void NetOrderSetPlayerFocusEntity::Serialize(NetOrderCursor& cursor) const {
    cursor.WriteByte(GetType());
    cursor.WriteUInt(m_craft);
    cursor.WriteFlag(m_on);
}

NetOrderFlexible* NetOrderSetPlayerFocusEntity::Make(uint8_t, NetOrderCursor& cursor) {
    const uint32_t craft = cursor.ReadUInt();
    const bool on = cursor.ReadFlag();
    return new NetOrderSetPlayerFocusEntity(craft, on);
}

// Asks only for the game object bit, so the focus can be put on a live object of the node's team
// that is no craft.
void NetOrderSetPlayerFocusEntity::Execute(Transport& transport, int32_t node) {
    LLOG(LOG_NET_XBOX, LOG_LOG, "NETORDER_SETFOCUSENTITY %08x %d\n", m_craft, m_on ? 1 : 0);
    NetEntityInfo info;
    if (!LookupCommanded(transport, node, m_craft, kGameObject, info)) return;
    if (Services().setPlayerFocus) Services().setPlayerFocus(m_craft, m_on);
}

// ---------------------------------------------------------------------------
// 17 PlayerDirectControl

NetOrderPlayerDirectControl::NetOrderPlayerDirectControl(uint32_t craft, bool on, const Vector3& point)
    : NetOrderFlexible(NETORDER_PLAYERDIRECTCONTROL), m_craft(craft), m_on(on), m_point(point) {}

// The point is written for switching off too, although Execute uses it only when switching on.
// Make reads it without looking at the flag, so both sides keep one fixed layout.
void NetOrderPlayerDirectControl::Serialize(NetOrderCursor& cursor) const {
    cursor.WriteByte(GetType());
    cursor.WriteUInt(m_craft);
    cursor.WriteFlag(m_on);
    WriteVector(cursor, m_point);
}

NetOrderFlexible* NetOrderPlayerDirectControl::Make(uint8_t, NetOrderCursor& cursor) {
    const uint32_t craft = cursor.ReadUInt();
    const bool on = cursor.ReadFlag();
    const Vector3 point = ReadFiniteVector(cursor);
    return new NetOrderPlayerDirectControl(craft, on, point);
}

// Switches direct control of a craft on or off and keeps its motion track in step. info holds the
// state from before this order, which tells a real change from a repeat. A repeated on skips the
// permission check and the new track samples, but still updates the point and calls
// setDirectControl again.
void NetOrderPlayerDirectControl::Execute(Transport& transport, int32_t node) {
    LLOG(LOG_NET_XBOX, LOG_LOG, "NETORDER_DIRECTCONTROL %08x %d %f %f %f\n", m_craft, m_on ? 1 : 0,
         double(m_point.x), double(m_point.y), double(m_point.z));
    NetEntityInfo info;
    if (!LookupCommanded(transport, node, m_craft, kCraft, info)) return;
    const NetOrderServices& services = Services();
    // Permission is needed only for a craft not yet under direct control. Here an entry that is
    // not installed means no, while elsewhere in this method a missing entry just skips its step.
    if (m_on && !info.directControl &&
        !(services.canTakeDirectControl && services.canTakeDirectControl(m_craft)))
        return;
    MotionTracks* tracks = transport.GetMotionTracks();
    // The motion samples belong to direct control, so they are dropped when it really ends, before
    // the craft is switched back below.
    if (!m_on && info.directControl && tracks) tracks->RemoveTrack(m_craft, 0);
    // Starts the track with the craft's present motion, so that it has samples before the first
    // DirectEntity order arrives. Position, velocity and orientation all carry the same time, now,
    // and so describe one instant. Without a matrix no sample is stored, but control is still
    // switched on.
    if (m_on && !info.directControl && tracks) {
        const uint32_t now = transport.GetGameTimeMs();
        Matrix34 m;
        if (services.getMatrix && services.getMatrix(m_craft, m)) {
            const Vector3 position = RowOf(m, 3);
            Vector3 velocity;
            // A missing or failed velocity is replaced by a fresh Vector3, so nothing a failed
            // call left behind gets into the track.
            if (!services.getVelocity || !services.getVelocity(m_craft, velocity)) velocity = Vector3();
            tracks->SetPosition(m_craft, now, position.x, position.y, position.z);
            tracks->SetVelocity(m_craft, now, velocity.x, velocity.y, velocity.z);
            LLOG(LOG_NET_XBOX, LOG_LOG,
                 "NETORDER_DIRECT_ENTITY_UPDATE STORAGE @%08x %08x %f %f %f %f %f %f\n", now, m_craft,
                 double(position.x), double(position.y), double(position.z), double(velocity.x),
                 double(velocity.y), double(velocity.z));
            // The track keeps orientation as three angles, not as a matrix. NetOrderDirectEntity
            // passes its three numbers to SetOrientation in the same places, so both sources must
            // use the same angle order.
            float a, b, c;
            Matrix34GetEulerAngles(m, a, b, c);
            tracks->SetOrientation(m_craft, now, a, b, c);
            LLOG(LOG_NET_XBOX, LOG_LOG, "NETORDER_DIRECT_ENTITY_ORIENTATION STORAGE @%08x %08x %f %f %f\n",
                 now, m_craft, double(a), double(b), double(c));
        }
    }
    // The point is handed over before control is switched on, so it is already there when
    // setDirectControl runs. When switching off it is left alone.
    if (m_on && services.setDirectControlPoint) services.setDirectControlPoint(m_craft, m_point);
    if (services.setDirectControl) services.setDirectControl(m_craft, m_on);
}

// ---------------------------------------------------------------------------
// 18 FireWeapon

NetOrderFireWeapon::NetOrderFireWeapon(uint32_t craft, int32_t weapon, bool firing, bool direct)
    : NetOrderFlexible(NETORDER_FIREWEAPON),
      m_craft(craft),
      m_weapon(weapon),
      m_firing(firing),
      m_direct(direct) {}

// Fields go out in the order craft, weapon, firing, direct. Make must read the two flags in that
// same order: swapping them would raise no error and would only exchange their meaning.
void NetOrderFireWeapon::Serialize(NetOrderCursor& cursor) const {
    cursor.WriteByte(GetType());
    cursor.WriteUInt(m_craft);
    cursor.WriteInt(m_weapon);
    cursor.WriteFlag(m_firing);
    cursor.WriteFlag(m_direct);
}

NetOrderFlexible* NetOrderFireWeapon::Make(uint8_t, NetOrderCursor& cursor) {
    const uint32_t craft = cursor.ReadUInt();
    const int32_t weapon = cursor.ReadInt();
    const bool firing = cursor.ReadFlag();
    const bool direct = cursor.ReadFlag();
    return new NetOrderFireWeapon(craft, weapon, firing, direct);
}

// Team and kind are not enough here: the craft must also have the player focus, which the
// SetPlayerFocusEntity order asks for. Without it the order leaves only its trace line, so a focus
// order has to run before the first shot.
void NetOrderFireWeapon::Execute(Transport& transport, int32_t node) {
    LLOG(LOG_NET_XBOX, LOG_LOG, "NETORDER_FIREWEAPON %08x %d %d %d\n", m_craft, m_weapon, m_firing ? 1 : 0,
         m_direct ? 1 : 0);
    NetEntityInfo info;
    if (!LookupCommanded(transport, node, m_craft, kCraft, info) || !info.playerFocus) return;
    if (Services().orderFireWeapon) Services().orderFireWeapon(m_craft, m_weapon, m_firing, m_direct);
}

// ---------------------------------------------------------------------------
// 19 SetEnergyAllocation

NetOrderSetEnergyAllocation::NetOrderSetEnergyAllocation(uint32_t object, float weapons, float shields,
                                                         float engines, int32_t control0, int32_t control1)
    : NetOrderFlexible(NETORDER_SETENERGYALLOCATION),
      m_object(object),
      m_split{weapons, shields, engines},
      m_control{control0, control1} {}

// Always 25 bytes: 1 for the type, 4 for the handle, 3 x 4 for the shares and 2 x 4 for the
// control values.
void NetOrderSetEnergyAllocation::Serialize(NetOrderCursor& cursor) const {
    cursor.WriteByte(GetType());
    cursor.WriteUInt(m_object);
    for (float share : m_split) cursor.WriteFloat(share);
    cursor.WriteInt(m_control[0]);
    cursor.WriteInt(m_control[1]);
}

// The shares go through ReadFinite and the control values through plain ReadInt. No range or sum
// is tested here: the three shares reach setEnergyDistribution as they were read.
NetOrderFlexible* NetOrderSetEnergyAllocation::Make(uint8_t, NetOrderCursor& cursor) {
    const uint32_t object = cursor.ReadUInt();
    const float weapons = ReadFinite(cursor);
    const float shields = ReadFinite(cursor);
    const float engines = ReadFinite(cursor);
    const int32_t control0 = cursor.ReadInt();
    const int32_t control1 = cursor.ReadInt();
    return new NetOrderSetEnergyAllocation(object, weapons, shields, engines, control0, control1);
}

void NetOrderSetEnergyAllocation::Execute(Transport& transport, int32_t node) {
    LLOG(LOG_NET_XBOX, LOG_LOG, "NETORDER_SETENERGYALLOCATION %08x %f %f %f %d %d\n", m_object,
         double(m_split[0]), double(m_split[1]), double(m_split[2]), m_control[0], m_control[1]);
    NetEntityInfo info;
    if (!LookupCommanded(transport, node, m_object, kCraft, info)) return;
    const NetOrderServices& services = Services();
    // The energy mode is made manual before the new split is set. The result is ignored on purpose
    // of the flow below: a craft without a process gives false, and its split and control values
    // are still set.
    if (services.setManualEnergyMode) services.setManualEnergyMode(m_object);
    if (services.setEnergyDistribution)
        services.setEnergyDistribution(m_object, m_split[0], m_split[1], m_split[2]);
    if (services.setEnergyControlValues)
        services.setEnergyControlValues(m_object, m_control[0], m_control[1]);
}

// ---------------------------------------------------------------------------
// 20 PerformDedicatedRepair

NetOrderPerformDedicatedRepair::NetOrderPerformDedicatedRepair(uint32_t craft, const bool flags[5])
    : NetOrderFlexible(NETORDER_PERFORMDEDICATEDREPAIR), m_craft(craft), m_flags{} {
    // An array parameter is really a pointer and cannot initialize the member array, so the flags
    // are copied one by one. The caller must supply five of them.
    for (int i = 0; i < 5; ++i) m_flags[i] = flags[i];
}

void NetOrderPerformDedicatedRepair::Serialize(NetOrderCursor& cursor) const {
    cursor.WriteByte(GetType());
    cursor.WriteUInt(m_craft);
    for (bool flag : m_flags) cursor.WriteFlag(flag);
}

NetOrderFlexible* NetOrderPerformDedicatedRepair::Make(uint8_t, NetOrderCursor& cursor) {
    const uint32_t craft = cursor.ReadUInt();
    bool flags[5];
    for (bool& flag : flags) flag = cursor.ReadFlag();
    return new NetOrderPerformDedicatedRepair(craft, flags);
}

// Sets the repair flags on the craft and, when it is directly controlled and of the local team, on
// its linked proxy as well. Without the setDedicatedRepair entry it leaves early, so the second
// call further down needs no test of its own.
void NetOrderPerformDedicatedRepair::Execute(Transport& transport, int32_t node) {
    NetEntityInfo info;
    if (!LookupCommanded(transport, node, m_craft, kCraft, info)) return;
    const NetOrderServices& services = Services();
    if (!services.setDedicatedRepair) return;
    services.setDedicatedRepair(m_craft, m_flags);
    // The teams module's answer comes first; the transport's local team stands in until that entry
    // is installed.
    const int32_t localTeam =
        services.localPlayerTeam ? services.localPlayerTeam() : transport.GetLocalTeam();
    // This part depends on the local team, so the same order may reach the proxy on one machine
    // and not on another.
    if (info.directControl && info.team == localTeam && services.getLinkedCraft) {
        const uint32_t linked = services.getLinkedCraft(m_craft);
        NetEntityInfo linkedInfo;
        // The proxy must be a live craft, but its team is not compared: it is reached through a
        // craft whose team has already been checked.
        if (linked != 0 && NetLookupLive(linked, kCraft, linkedInfo))
            services.setDedicatedRepair(linked, m_flags);
    }
}

// ---------------------------------------------------------------------------
// 25 UpgradeCraft

NetOrderUpgradeCraft::NetOrderUpgradeCraft(uint32_t craft, uint8_t kind, uint8_t index)
    : NetOrderFlexible(NETORDER_UPGRADECRAFT), m_craft(craft), m_kind(kind), m_index(index) {}

// Seven bytes in all: type, 4-byte craft handle, kind and index. A confirm key uses the same
// layout with craft and index at 0.
void NetOrderUpgradeCraft::Serialize(NetOrderCursor& cursor) const {
    cursor.WriteByte(GetType());
    cursor.WriteUInt(m_craft);
    cursor.WriteByte(m_kind);
    cursor.WriteByte(m_index);
}

NetOrderFlexible* NetOrderUpgradeCraft::Make(uint8_t, NetOrderCursor& cursor) {
    const uint32_t craft = cursor.ReadUInt();
    const uint8_t kind = cursor.ReadByte();
    const uint8_t index = cursor.ReadByte();
    return new NetOrderUpgradeCraft(craft, kind, index);
}

// Serves two purposes, told apart by the kind. A confirm key concerns only the node and ends
// before any craft lookup; the other kinds upgrade a craft. Refusals are logged as errors here,
// whereas most orders in this group drop a bad handle silently.
void NetOrderUpgradeCraft::Execute(Transport& transport, int32_t node) {
    if (m_kind == kConfirmKey) {
        // A confirm key has no use for these two fields, so anything but 0 in them is taken as a
        // malformed order and refused.
        if (m_craft != 0 || m_index != 0) {
            LLOG(LOG_NET_ERR, LOG_ERROR,
                 "NETORDER_UPGRADECRAFT refused: a confirm key names %08x, index %d\n", m_craft,
                 int(m_index));
            return;
        }
        if (Services().confirmKey) Services().confirmKey(node);
        return;
    }
    const bool kindOk = m_kind == kSkill || m_kind == kSystem;
    // Skills have indexes 0 to 3 and systems 0 to 4. Index 4 is thus accepted for a system and
    // refused for a skill. An unknown kind also gets the limit 5 here, but kindOk already refuses
    // it.
    const uint8_t limit = m_kind == kSkill ? 4 : 5;
    if (!kindOk || m_index >= limit) {
        LLOG(LOG_NET_ERR, LOG_ERROR, "NETORDER_UPGRADECRAFT refused: kind %d index %d out of range\n",
             int(m_kind), int(m_index));
        return;
    }
    NetEntityInfo info;
    if (!LookupCommanded(transport, node, m_craft, kCraft, info)) {
        LLOG(LOG_NET_ERR, LOG_ERROR, "NETORDER_UPGRADECRAFT refused: %08x is no craft of node %d's team\n",
             m_craft, node);
        return;
    }
    // info.team equals the node's team at this point, because LookupCommanded compared the two.
    if (Services().upgradeCraft) Services().upgradeCraft(m_craft, info.team, m_kind, m_index);
}

// ---------------------------------------------------------------------------
// 21 SetImpulseSpeedModifier

NetOrderSetImpulseSpeedModifier::NetOrderSetImpulseSpeedModifier(uint32_t object, float modifier)
    : NetOrderFlexible(NETORDER_SETIMPULSESPEEDMODIFIER), m_object(object), m_modifier(modifier) {}

void NetOrderSetImpulseSpeedModifier::Serialize(NetOrderCursor& cursor) const {
    cursor.WriteByte(GetType());
    cursor.WriteUInt(m_object);
    cursor.WriteFloat(m_modifier);
}

// The modifier has to be a finite float, but its range is not tested here or in Execute; it goes
// to setImpulseSpeed as read.
NetOrderFlexible* NetOrderSetImpulseSpeedModifier::Make(uint8_t, NetOrderCursor& cursor) {
    const uint32_t object = cursor.ReadUInt();
    const float modifier = ReadFinite(cursor);
    return new NetOrderSetImpulseSpeedModifier(object, modifier);
}

void NetOrderSetImpulseSpeedModifier::Execute(Transport& transport, int32_t node) {
    LLOG(LOG_NET_XBOX, LOG_LOG, "NETORDER_SETIMPULSESPEEDMODIFIER %08x %f\n", m_object, double(m_modifier));
    NetEntityInfo info;
    if (!LookupCommanded(transport, node, m_object, kCraft, info)) return;
    const NetOrderServices& services = Services();
    // A craft at warp leaves it before the impulse speed is set. Both entries must be there for
    // that; if one is missing the modifier is still applied.
    if (services.isAtWarp && services.isAtWarp(m_object) && services.exitWarp) services.exitWarp(m_object);
    if (services.setImpulseSpeed) services.setImpulseSpeed(m_object, m_modifier);
}

// ---------------------------------------------------------------------------
// 22 SetCurrentTarget

NetOrderSetCurrentTarget::NetOrderSetCurrentTarget(uint32_t object, uint32_t target)
    : NetOrderFlexible(NETORDER_SETCURRENTTARGET), m_object(object), m_target(target) {}

void NetOrderSetCurrentTarget::Serialize(NetOrderCursor& cursor) const {
    cursor.WriteByte(GetType());
    cursor.WriteUInt(m_object);
    cursor.WriteUInt(m_target);
}

NetOrderFlexible* NetOrderSetCurrentTarget::Make(uint8_t, NetOrderCursor& cursor) {
    const uint32_t object = cursor.ReadUInt();
    const uint32_t target = cursor.ReadUInt();
    return new NetOrderSetCurrentTarget(object, target);
}

// Gives a craft a new target and, in some cases, a point to fly to. The old target has to be read
// before setTarget replaces it, because both the test and the choice of the point depend on it.
void NetOrderSetCurrentTarget::Execute(Transport& transport, int32_t node) {
    LLOG(LOG_NET_XBOX, LOG_LOG, "NETORDER_SETCURRENTTARGET %08x %08x\n", m_object, m_target);
    NetEntityInfo info;
    if (!LookupCommanded(transport, node, m_object, kCraft, info)) return;
    const NetOrderServices& services = Services();
    NetEntityInfo targetInfo;
    // A target of 0, or one that is dead or gone, clears the present target and does not raise the
    // set-by-order flag. The team of the target is not compared, so craft of any team can be
    // targeted.
    if (!NetLookupLive(m_target, kCraft, targetInfo)) {
        if (services.setTarget) services.setTarget(m_object, 0);
        return;
    }
    const uint32_t current = services.getCurrentTarget ? services.getCurrentTarget(m_object) : 0;
    // A flight command is given only when one target replaces another. A craft that had no target,
    // gets the same one again or is directly controlled keeps the command it has.
    if (m_target != current && current != 0 && !info.directControl && services.setCommandGoToPoint) {
        // A moving craft keeps heading where it was going.
        const bool moving = services.getSpeed && services.getSpeed(m_object) > 0.0f;
        Matrix34 m;
        // Going from target A to B, a craft with speed 12 is sent to where A is now, and one with
        // speed 0 to where B is now. The point is taken once and does not follow the target.
        if (services.getMatrix && services.getMatrix(moving ? current : m_target, m))
            services.setCommandGoToPoint(m_object, RowOf(m, 3));
    }
    // Reached whether or not a flight command was given above, so the target changes even when no
    // matrix could be had.
    if (services.setTarget) services.setTarget(m_object, m_target);
    if (services.setTargetSetByOrder) services.setTargetSetByOrder(m_object, true);
}

// ---------------------------------------------------------------------------
// 23 UseTarget

NetOrderUseTarget::NetOrderUseTarget(uint32_t user, uint32_t target, int32_t slot)
    : NetOrderFlexible(NETORDER_USETARGET), m_user(user), m_target(target), m_slot(slot) {}

// Always 13 bytes: the type and three 4-byte fields. User comes before target; both are plain
// handles, so a swap in Make would go unnoticed by the compiler.
void NetOrderUseTarget::Serialize(NetOrderCursor& cursor) const {
    cursor.WriteByte(GetType());
    cursor.WriteUInt(m_user);
    cursor.WriteUInt(m_target);
    cursor.WriteInt(m_slot);
}

NetOrderFlexible* NetOrderUseTarget::Make(uint8_t, NetOrderCursor& cursor) {
    const uint32_t user = cursor.ReadUInt();
    const uint32_t target = cursor.ReadUInt();
    const int32_t slot = cursor.ReadInt();
    return new NetOrderUseTarget(user, target, slot);
}

// The user must be a live craft of the node's team. The target need only be a live game object,
// and its team is not compared, so a craft may use an object of another team.
void NetOrderUseTarget::Execute(Transport& transport, int32_t node) {
    LLOG(LOG_NET_XBOX, LOG_LOG, "NETORDER_USETARGET %08x %08x %d\n", m_user, m_target, m_slot);
    NetEntityInfo info;
    if (!LookupCommanded(transport, node, m_user, kCraft, info)) return;
    NetEntityInfo targetInfo;
    if (!NetLookupLive(m_target, kGameObject, targetInfo)) return;
    // takeUseSlot wants the target first and the user last, the reverse of the order in which this
    // class stores and sends them.
    if (Services().takeUseSlot) Services().takeUseSlot(m_target, m_slot, m_user);
}

// ---------------------------------------------------------------------------
// 24 Damage

NetOrderDamage::NetOrderDamage(uint32_t source, uint32_t victim, float amount, uint8_t weaponKind,
                               uint8_t detail, uint8_t system, int32_t weaponIndex, bool hasVectors,
                               const Vector3& direction, const Vector3& point)
    : NetOrderFlexible(NETORDER_DAMAGE),
      m_source(source),
      m_victim(victim),
      m_amount(amount),
      m_weaponKind(weaponKind),
      m_detail(detail),
      m_system(system),
      m_weaponIndex(weaponIndex),
      m_hasVectors(hasVectors),
      m_direction(direction),
      m_point(point) {}

// Both vectors travel even when the flag is off, and Make reads both without looking at it. That
// costs 24 bytes but keeps the size independent of the flag.
void NetOrderDamage::Serialize(NetOrderCursor& cursor) const {
    cursor.WriteByte(GetType());
    cursor.WriteUInt(m_source);
    cursor.WriteUInt(m_victim);
    cursor.WriteFloat(m_amount);
    cursor.WriteByte(m_weaponKind);
    cursor.WriteByte(m_detail);
    cursor.WriteByte(m_system);
    cursor.WriteInt(m_weaponIndex);
    cursor.WriteFlag(m_hasVectors);
    WriteVector(cursor, m_direction);
    WriteVector(cursor, m_point);
}

NetOrderFlexible* NetOrderDamage::Make(uint8_t, NetOrderCursor& cursor) {
    const uint32_t source = cursor.ReadUInt();
    const uint32_t victim = cursor.ReadUInt();
    const float amount = ReadFinite(cursor);
    const uint8_t weaponKind = cursor.ReadByte();
    const uint8_t detail = cursor.ReadByte();
    const uint8_t system = cursor.ReadByte();
    const int32_t weaponIndex = cursor.ReadInt();
    const bool hasVectors = cursor.ReadFlag();
    const Vector3 direction = ReadFiniteVector(cursor);
    const Vector3 point = ReadFiniteVector(cursor);
    return new NetOrderDamage(source, victim, amount, weaponKind, detail, system, weaponIndex, hasVectors,
                              direction, point);
}

// Applies one hit reported by a node. The source must belong to that node, so a node can report
// hits only from its own side, while the victim may be a craft of any team. With vectors the hit
// is applied, recorded and shown; without them it is only applied and recorded.
void NetOrderDamage::Execute(Transport& transport, int32_t node) {
    static const char* const kSystems[] = {"HULL ", "SHIELDS ", "ENGINES ", "SENSORS ", "WEAPONS "};
    // The bound keeps the name lookup inside the table: system 4 prints WEAPONS, and 5 or more
    // prints UNSPECIFIED.
    LLOG(LOG_NET_XBOX, LOG_LOG, "NETORDER_DAMAGE EXECUTE %08x %08x %f %s%s\n", m_source, m_victim,
         double(m_amount), m_system < 5 ? kSystems[m_system] : "UNSPECIFIED ",
         m_weaponKind == 1   ? "VORLANCE "
         : m_weaponKind == 2 ? "VEXON "
                             : "OTHER ");
    NetEntityInfo victim;
    if (!NetLookupLive(m_victim, kCraft, victim)) return;
    NetEntityInfo source;
    // A source needs only the game object bit, so something other than a craft can deal damage. It
    // must still be alive when the order runs, or the hit is dropped.
    if (!LookupCommanded(transport, node, m_source, kGameObject, source)) return;
    DamageInfo damage;
    damage.m_amount = m_amount;
    damage.m_system = m_system;
    damage.m_aimMode = m_detail;
    damage.m_shooter = m_source;
    damage.m_kind = m_weaponKind;
    const NetOrderServices& services = Services();
    if (m_hasVectors) {
        // A torpedo with vectors loses the system and aim mode that the order carried. The change
        // is made in damage before applyDamage, so runHitEffect further down sees the same record.
        // A torpedo without vectors keeps both values.
        if (m_weaponKind == kWeaponTorpedo) {
            damage.m_system = 0;
            damage.m_aimMode = 0;
        }
        // The amount dealt comes back from the victim and may differ from m_amount. Without the
        // entry it is 0, and the steps below still run.
        const float dealt =
            services.applyDamage ? services.applyDamage(m_victim, damage, &m_direction, &m_point) : 0.0f;
        // The attacker is recorded after the damage and whatever the amount was, even 0. The team
        // passed is the source's, which LookupCommanded has matched to the node's.
        if (services.recordAttacker) services.recordAttacker(m_victim, m_source, source.team);
        // The question is put with the amount dealt, not the amount ordered, and after the damage
        // has been applied. The effect needs both entries, so if canBeDamaged is missing nothing
        // is shown.
        if (services.canBeDamaged && services.canBeDamaged(m_victim, dealt) && services.runHitEffect)
            services.runHitEffect(m_source, m_weaponIndex, m_direction, m_point, damage, m_victim, dealt);
        return;
    }
    // Null vectors tell applyDamage that there is no direction or point. The result is not needed,
    // because no hit effect follows on this path.
    if (services.applyDamage) services.applyDamage(m_victim, damage, nullptr, nullptr);
    if (services.recordAttacker) services.recordAttacker(m_victim, m_source, source.team);
}

// ---------------------------------------------------------------------------
// 26..29 DirectEntity

NetOrderDirectEntity::NetOrderDirectEntity(uint8_t type, uint32_t object, uint32_t timeMs,
                                           const Vector3& first, const Vector3& second)
    : NetOrderFlexible(type), m_object(object), m_timeMs(timeMs), m_first(first), m_second(second) {}

// One layout serves four types: an update carries two vectors and has 1 + 4 + 4 + 24 = 33 bytes,
// the others carry one and have 21.
void NetOrderDirectEntity::Serialize(NetOrderCursor& cursor) const {
    cursor.WriteByte(GetType());
    cursor.WriteUInt(m_object);
    cursor.WriteUInt(m_timeMs);
    WriteVector(cursor, m_first);
    if (GetType() == NETORDER_DIRECTENTITYUPDATE) WriteVector(cursor, m_second);
}

// The only maker here that uses its type argument, because it is registered for four types. The
// type decides whether a second vector is read: reading one for the shorter orders would eat into
// the bytes of whatever follows them in the round.
NetOrderFlexible* NetOrderDirectEntity::Make(uint8_t type, NetOrderCursor& cursor) {
    const uint32_t object = cursor.ReadUInt();
    const uint32_t timeMs = cursor.ReadUInt();
    const Vector3 first = ReadFiniteVector(cursor);
    const Vector3 second = type == NETORDER_DIRECTENTITYUPDATE ? ReadFiniteVector(cursor) : Vector3();
    switch (type) {
        case NETORDER_DIRECTENTITYUPDATE:
            return new NetOrderDirectEntityUpdate(object, timeMs, first, second);
        case NETORDER_DIRECTENTITYPOSITION:
            return new NetOrderDirectEntityPosition(object, timeMs, first);
        case NETORDER_DIRECTENTITYORIENTATION:
            return new NetOrderDirectEntityOrientation(object, timeMs, first);
        case NETORDER_DIRECTENTITYVELOCITY:
            return new NetOrderDirectEntityVelocity(object, timeMs, first);
        // Reached only if this maker is registered for a type it does not know; the caller must
        // then cope with null.
        default:
            return nullptr;
    }
}

// Stores a motion sample in the tracks instead of moving the craft itself. All four types share
// this method, and the type says what m_first means: a position, three angles or a velocity. Only
// an update uses m_second, as the velocity that goes with the position.
void NetOrderDirectEntity::Execute(Transport& transport, int32_t node) {
    static const char* const kLabels[] = {"UPDATE", "POSITION", "ORIENTATION", "VELOCITY"};
    // Works as an index only while the four type values are consecutive and in the order of
    // kLabels. An update gives 0, but that branch does not use the label.
    const int label = GetType() - NETORDER_DIRECTENTITYUPDATE;
    if (GetType() == NETORDER_DIRECTENTITYUPDATE)
        LLOG(LOG_NET_XBOX, LOG_LOG, "NETORDER_DIRECT_ENTITY_UPDATE EXECUTE @%08x %08x %f %f %f %f %f %f\n",
             m_timeMs, m_object, double(m_first.x), double(m_first.y), double(m_first.z), double(m_second.x),
             double(m_second.y), double(m_second.z));
    else
        LLOG(LOG_NET_XBOX, LOG_LOG, "NETORDER_DIRECT_ENTITY_%s EXECUTE @%08x %08x %f %f %f\n", kLabels[label],
             m_timeMs, m_object, double(m_first.x), double(m_first.y), double(m_first.z));
    NetEntityInfo info;
    // The craft must be under direct control when the order runs. A sample that arrives after
    // control has ended is dropped, so it cannot start again the track that
    // NetOrderPlayerDirectControl removed.
    if (!LookupCommanded(transport, node, m_object, kCraft, info) || !info.directControl) return;
    MotionTracks* tracks = transport.GetMotionTracks();
    if (!tracks) return;
    // Samples are stored under the time carried by the order, not the time of its execution, so a
    // delayed order still lands at the moment it describes.
    switch (GetType()) {
        case NETORDER_DIRECTENTITYUPDATE:
            tracks->SetPosition(m_object, m_timeMs, m_first.x, m_first.y, m_first.z);
            tracks->SetVelocity(m_object, m_timeMs, m_second.x, m_second.y, m_second.z);
            break;
        case NETORDER_DIRECTENTITYPOSITION:
            tracks->SetPosition(m_object, m_timeMs, m_first.x, m_first.y, m_first.z);
            break;
        case NETORDER_DIRECTENTITYORIENTATION:
            tracks->SetOrientation(m_object, m_timeMs, m_first.x, m_first.y, m_first.z);
            break;
        case NETORDER_DIRECTENTITYVELOCITY:
            tracks->SetVelocity(m_object, m_timeMs, m_first.x, m_first.y, m_first.z);
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------
// 31 SetWarpForever

NetOrderSetWarpForever::NetOrderSetWarpForever(uint32_t craft, bool on)
    : NetOrderFlexible(NETORDER_SETWARPFOREVER), m_craft(craft), m_on(on) {}

// The flag is the wanted state, not a toggle, so executing the same order twice asks for the same
// state twice.
void NetOrderSetWarpForever::Serialize(NetOrderCursor& cursor) const {
    cursor.WriteByte(GetType());
    cursor.WriteUInt(m_craft);
    cursor.WriteFlag(m_on);
}

NetOrderFlexible* NetOrderSetWarpForever::Make(uint8_t, NetOrderCursor& cursor) {
    const uint32_t craft = cursor.ReadUInt();
    const bool on = cursor.ReadFlag();
    return new NetOrderSetWarpForever(craft, on);
}

// Unlike most craft orders here, this one asks for the game object bit as well as the craft bit;
// an entity with only one of them is ignored.
void NetOrderSetWarpForever::Execute(Transport& transport, int32_t node) {
    LLOG(LOG_NET_XBOX, LOG_LOG, "NETORDER_WARPFOREVER %08x %d\n", m_craft, m_on ? 1 : 0);
    NetEntityInfo info;
    if (!LookupCommanded(transport, node, m_craft, kGameObject | kCraft, info)) return;
    if (Services().setWarpForever) Services().setWarpForever(m_craft, m_on);
}

// ---------------------------------------------------------------------------
// 30 PurchaseShips

NetOrderPurchaseShips::NetOrderPurchaseShips(int32_t team, const uint32_t* classIds, int32_t count)
    : NetOrderFlexible(NETORDER_PURCHASESHIPS), m_team(team) {
    // A null list gives an empty order, which Execute refuses, and ids beyond kMaxShips are
    // dropped. The vector therefore never holds more than Make is willing to read back.
    for (int32_t i = 0; classIds && i < count && i < kMaxShips; ++i) m_classIds.push_back(classIds[i]);
}

// Team and count are cut to one byte each, so a team outside 0 to 255 would not survive the trip.
// Two ships take 1 + 1 + 1 + 2 x 4 = 11 bytes.
void NetOrderPurchaseShips::Serialize(NetOrderCursor& cursor) const {
    cursor.WriteByte(GetType());
    cursor.WriteByte(uint8_t(m_team));
    cursor.WriteByte(uint8_t(m_classIds.size()));
    for (uint32_t id : m_classIds) cursor.WriteUInt(id);
}

NetOrderFlexible* NetOrderPurchaseShips::Make(uint8_t, NetOrderCursor& cursor) {
    const int32_t team = cursor.ReadByte();
    const int32_t count = cursor.ReadByte();
    // A count the order cannot hold spoils it before anything is read.
    if (count < 1 || count > kMaxShips) {
        cursor.MarkMangled();
        return nullptr;
    }
    // The array has room for kMaxShips ids, so the loop relies on the count check above. Returning
    // null there, before any id is read, differs from the move and formation makers, which mark
    // the cursor but still build an order.
    uint32_t ids[kMaxShips] = {};
    for (int32_t i = 0; i < count; ++i) ids[i] = cursor.ReadUInt();
    return new NetOrderPurchaseShips(team, ids, count);
}

void NetOrderPurchaseShips::Execute(Transport& transport, int32_t node) {
    // An empty slot gives own = -1. The test for m_team < 1 is needed beside the comparison,
    // because an order made with team -1 would otherwise match such a slot.
    const int32_t own = NodeTeam(transport, node);
    if (m_classIds.empty() || int32_t(m_classIds.size()) > kMaxShips || m_team < 1 || m_team != own) {
        LLOG(LOG_NET_ERR, LOG_ERROR,
             "NETORDER_PURCHASESHIPS refused: team %d, %d ships, from node %d of team %d\n", int(m_team),
             int(m_classIds.size()), int(node), int(own));
        return;
    }
    // Only the team and the number of ships have been checked by now; the class ids go on as they
    // came.
    if (Services().purchaseShips)
        Services().purchaseShips(m_team, m_classIds.data(), int32_t(m_classIds.size()));
}

// ---------------------------------------------------------------------------

void RegisterFlexibleNetOrders() {
    // Each call ties a type number to the function that reads its bytes. A new order class needs a
    // line here, or the factory has no maker for its type.
    NetOrderFactory::Register(NETORDER_RENAME, &NetOrderRename::Make);
    NetOrderFactory::Register(NETORDER_OBJECTSCOMMAND, &NetOrderObjectsCommand::Make);
    // This type gets a runner besides its maker, so its orders can be executed straight from the
    // bytes without building an object. Both are registered because the maker is still needed
    // where an object is wanted.
    NetOrderFactory::RegisterRunner(NETORDER_OBJECTSCOMMAND, &NetOrderObjectsCommand::Make,
                                    &NetOrderObjectsCommand::Run);
    NetOrderFactory::Register(NETORDER_MOVE, &NetOrderMove::Make);
    NetOrderFactory::Register(NETORDER_FORMFORMATION, &NetOrderFormFormation::Make);
    NetOrderFactory::Register(NETORDER_TERMINATE, &NetOrderTerminate::Make);
    NetOrderFactory::Register(NETORDER_SETPLAYERFOCUSENTITY, &NetOrderSetPlayerFocusEntity::Make);
    NetOrderFactory::Register(NETORDER_PLAYERDIRECTCONTROL, &NetOrderPlayerDirectControl::Make);
    NetOrderFactory::Register(NETORDER_FIREWEAPON, &NetOrderFireWeapon::Make);
    NetOrderFactory::Register(NETORDER_SETENERGYALLOCATION, &NetOrderSetEnergyAllocation::Make);
    NetOrderFactory::Register(NETORDER_PERFORMDEDICATEDREPAIR, &NetOrderPerformDedicatedRepair::Make);
    NetOrderFactory::Register(NETORDER_SETIMPULSESPEEDMODIFIER, &NetOrderSetImpulseSpeedModifier::Make);
    NetOrderFactory::Register(NETORDER_SETCURRENTTARGET, &NetOrderSetCurrentTarget::Make);
    NetOrderFactory::Register(NETORDER_USETARGET, &NetOrderUseTarget::Make);
    NetOrderFactory::Register(NETORDER_DAMAGE, &NetOrderDamage::Make);
    NetOrderFactory::Register(NETORDER_UPGRADECRAFT, &NetOrderUpgradeCraft::Make);
    // The four direct entity types share one maker, which tells them apart by the type it is
    // given.
    NetOrderFactory::Register(NETORDER_DIRECTENTITYUPDATE, &NetOrderDirectEntity::Make);
    NetOrderFactory::Register(NETORDER_DIRECTENTITYPOSITION, &NetOrderDirectEntity::Make);
    NetOrderFactory::Register(NETORDER_DIRECTENTITYORIENTATION, &NetOrderDirectEntity::Make);
    NetOrderFactory::Register(NETORDER_DIRECTENTITYVELOCITY, &NetOrderDirectEntity::Make);
    NetOrderFactory::Register(NETORDER_PURCHASESHIPS, &NetOrderPurchaseShips::Make);
    NetOrderFactory::Register(NETORDER_SETWARPFOREVER, &NetOrderSetWarpForever::Make);
}
