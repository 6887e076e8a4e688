/*
 * Packs and unpacks the datagrams of a lockstep multiplayer game and drives the loop that turns
 * them into simulation steps. Incoming bytes pass through DispatchPacket, which checks the length,
 * maps the address to a slot and hands the packet on by its type byte; rounds end up in
 * m_roundStore. RunCycle advances the game in short cycles and, when a round is due, sends the
 * local round for m_sendCycle, waits for the rounds of m_executionCycle and executes them. Sending
 * runs m_roundDelay cycles ahead of execution, which hides the network delay. OpenGameLoop must
 * come before RunCycle, since it creates the timers, the open round and the lockstep objects that
 * CloseGameLoop destroys. Service does the set-up, transfer and vote work between these steps.
 */
#include "net/TransportNetwork.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "audio/AudioManager.h"
#include "core/LConfigValue.h"
#include "net/AssetChecksums.h"
#include "net/FileTransfer.h"
#include "net/GameSetup.h"
#include "net/MPMapDescriptor.h"
#include "net/MotionTracks.h"
#include "net/Net.h"
#include "net/NetOrder.h"
#include "net/NetOrderServices.h"
#include "net/NetOrderSimple.h"
#include "net/NetOrderTypes.h"
#include "net/QueuedOrders.h"
#include "net/Replay.h"
#include "net/SyncLog.h"
#include "net/SyncManager.h"
#include "platform/PlatClock.h"
#include "platform/PlatFloat.h"
#include "platform/PlatGfx.h"
#include "platform/PlatNet.h"
#include "services/CampaignState.h"
#include "services/Localized_Strings.h"
#include "services/Cmdline.h"
#include "services/Crc32.h"
#include "services/OdfId.h"
#include "services/UserProfile.h"
#include "core/LFileSystem.h"
#include "platform/PlatFiles.h"

// The UDP test filter (off unless a seed is set): loss and delay of the
// datagrams received, for trying games on one machine. Not simulation input.
LCONFIG_DEFINE_INT(cfg_netTestSeed, 0, false);
LCONFIG_DEFINE_INT(cfg_netTestLossPercent, 0, false);
LCONFIG_DEFINE_INT(cfg_netTestDelayMinMs, 0, false);
LCONFIG_DEFINE_INT(cfg_netTestDelayMaxMs, 0, false);

namespace NetPacket {

// Stores the low byte first, one byte at a time, so the wire format depends neither on the
// machine's byte order nor on alignment; many fields start at odd offsets such as out + 1.
// 0x01020304 becomes 04 03 02 01.
void PutU32(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
    at[2] = uint8_t(value >> 16);
    at[3] = uint8_t(value >> 24);
}

// The casts come before the shifts: a byte of 0x80 or more, promoted to signed int and shifted by
// 24, would run into the sign bit.
uint32_t GetU32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Gives the exact length, type byte included, or 0 for unknown types and for those of varying
// length such as rounds, chat and marked objects. DispatchPacket drops a mismatch before the
// handler runs, so handlers read their fields without a length test of their own. A writer and its
// entry here must change together: a vote is 1 + 4 + 4 = 9.
int32_t FixedLength(uint8_t type) {
    switch (type) {
        case SETUP:
            return 505;
        case SLOT_CHANGE:
            return 13;
        case FLEET:
            return 505;
        case REFUSAL:
            return 5;
        case QUIT_SETUP:
            return 1;
        case ROUND_REQUEST:
            return 9;
        case HEARTBEAT:
            return 1;
        case ASSET_CHECKSUMS:
            return 25;
        case LAUNCH_REFUSED:
            return 5;
        case VOTE:
            return 9;
        case CONDEMNATION:
            return 42;
        case LOAD_PROGRESS:
            return 5;
        case KEEP_ALIVE:
            return 1;
        default:
            return 0;
    }
}

// Layout: type, stage flags, text length with terminator, text, name, terminator. The text "hi"
// from "Bo" takes 3 + 3 + 3 = 9 bytes, with out[2] = 3. An overlong name is cut, but an overlong
// text makes the whole chat fail with 0, which the senders take as nothing to send.
int32_t WriteChat(uint8_t* out, uint8_t stageFlags, const char* text, const char* name) {
    if (text == nullptr) text = "";
    if (name == nullptr) name = "";
    const size_t textLength = std::strlen(text);
    size_t nameLength = std::strlen(name);
    if (nameLength > size_t(kMaxChatNameChars)) nameLength = kMaxChatNameChars;
    // The text's length travels in one byte, terminator included.
    if (textLength + 1 > 255) return 0;
    // Both limits are tested before the first byte is written, so a refused chat leaves the buffer
    // untouched.
    const size_t total = 3 + textLength + 1 + nameLength + 1;
    if (total > size_t(kMaxLength)) return 0;
    out[0] = CHAT;
    out[1] = stageFlags;
    out[2] = uint8_t(textLength + 1);
    std::memcpy(out + 3, text, textLength + 1);
    // The name is copied without its terminator because it may have been cut short; the zero is
    // added by hand below.
    std::memcpy(out + 3 + textLength + 1, name, nameLength);
    out[3 + textLength + 1 + nameLength] = 0;
    return int32_t(total);
}

// The shortest chat has 5 bytes: type, flags, a text length of 1 and the terminators of an empty
// text and an empty name. The result is filled in after the last check, so a refused packet leaves
// chat as it was.
bool ReadChat(const uint8_t* packet, int32_t length, Chat& chat) {
    if (length < 5 || length > kMaxLength || packet[0] != CHAT) return false;
    const int32_t n = packet[2];
    // The text and its terminator lie inside the packet, the name follows.
    if (n < 1 || 3 + n >= length) return false;
    // The first zero must be the last of the n bytes. That refuses a text without a terminator and
    // also one with a zero in its middle: for n = 3 the zero has to be at packet + 5 and not
    // before.
    if (std::memchr(packet + 3, 0, size_t(n)) != packet + 3 + n - 1) return false;
    const uint8_t* name = packet + 3 + n;
    // The search is bounded by the packet's end, so a name without a terminator is refused instead
    // of read past the buffer. Bytes after the terminator are ignored.
    const void* end = std::memchr(name, 0, size_t(length - 3 - n));
    if (end == nullptr) return false;
    size_t nameLength = size_t(static_cast<const uint8_t*>(end) - name);
    if (nameLength > size_t(kMaxChatNameChars)) nameLength = kMaxChatNameChars;
    // One byte longer than the longest name and zeroed, so even a cut name ends in a terminator.
    char cut[kMaxChatNameChars + 1] = {};
    std::memcpy(cut, name, nameLength);
    chat.stageFlags = packet[1];
    chat.text = LStr(reinterpret_cast<const char*>(packet + 3));
    chat.name = LStr(cut);
    return true;
}

// Five bytes of head and four for each handle: three handles make 17 bytes. An empty set is still
// a valid packet of 5 bytes and empties the receiver's copy. Returns 0, with nothing written, when
// the set is too large.
int32_t WriteMarkedObjects(uint8_t* out, const std::set<uint32_t>& handles) {
    const int32_t length = 5 + 4 * int32_t(handles.size());
    if (handles.size() > size_t(kMaxMarkedHandles) || length >= kMaxLength) return 0;
    out[0] = MARKED_OBJECTS;
    PutU32(out + 1, uint32_t(handles.size()));
    uint8_t* at = out + 5;
    for (uint32_t handle : handles) {
        PutU32(at, handle);
        at += 4;
    }
    return length;
}

bool ReadMarkedObjects(const uint8_t* packet, int32_t length, std::set<uint32_t>& handles) {
    if (length < 5 || length > kMaxLength || packet[0] != MARKED_OBJECTS) return false;
    const uint32_t count = GetU32(packet + 1);
    // The count comes from the packet, so it is limited to the handles that really fit: a 13-byte
    // packet that claims 1000 has room for (13 - 5) / 4 = 2, and two are read.
    const uint32_t room = uint32_t(length - 5) / 4;
    const uint32_t take = count < room ? count : room;
    // The received set replaces the old contents and is not merged with them, so a handle that the
    // sender has unmarked disappears here too.
    handles.clear();
    for (uint32_t i = 0; i < take; ++i) handles.insert(GetU32(packet + 5 + 4 * i));
    return true;
}

// Sends the float's bit pattern, not a rounded number, so that exactly 1.0 arrives as exactly 1.0;
// IsWaitingForOthers compares for equality.
int32_t WriteLoadProgress(uint8_t* out, float progress) {
    out[0] = LOAD_PROGRESS;
    uint32_t bits = 0;
    std::memcpy(&bits, &progress, 4);
    PutU32(out + 1, bits);
    return 5;
}

bool ReadLoadProgress(const uint8_t* packet, int32_t length, float& progress) {
    if (length != 5 || packet[0] != LOAD_PROGRESS) return false;
    const uint32_t bits = GetU32(packet + 1);
    float value = 0;
    std::memcpy(&value, &bits, 4);
    // A NaN compares false with both limits and would pass through the clamp unchanged, so it has
    // to be caught first. Infinities are refused as well, while finite values are clamped: 1.5
    // becomes 1 and -0.2 becomes 0.
    if (!std::isfinite(value)) return false;
    progress = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    return true;
}

// The slot names the node whose round is missing, not the node that asks for it.
int32_t WriteRoundRequest(uint8_t* out, int32_t slot, uint32_t cycle) {
    out[0] = ROUND_REQUEST;
    PutU32(out + 1, uint32_t(slot));
    PutU32(out + 5, cycle);
    return 9;
}

bool ReadRoundRequest(const uint8_t* packet, int32_t length, int32_t& slot, uint32_t& cycle) {
    if (length != 9 || packet[0] != ROUND_REQUEST) return false;
    // Read as signed, so 0xFFFFFFFF becomes -1 and fails the lower bound. The slots 0 to 7 are
    // those that the three node bits of a round header can express. The cycle is passed on
    // unchecked.
    const int32_t s = int32_t(GetU32(packet + 1));
    if (s < 0 || s >= 8) return false;
    slot = s;
    cycle = GetU32(packet + 5);
    return true;
}

int32_t WriteLaunchRefused(uint8_t* out, int32_t code) {
    out[0] = LAUNCH_REFUSED;
    PutU32(out + 1, uint32_t(code));
    return 5;
}

// The code is written when it lies in 0..kMaxLaunchFailureCode; otherwise the caller's variable
// keeps its value.
bool ReadLaunchRefused(const uint8_t* packet, int32_t length, int32_t& code) {
    if (length != 5 || packet[0] != LAUNCH_REFUSED) return false;
    const int32_t c = int32_t(GetU32(packet + 1));
    if (c < 0 || c > kMaxLaunchFailureCode) return false;
    code = c;
    return true;
}

// Returns the length so that the call can stand as the length argument of a send: arguments are
// evaluated before the send begins, so the buffer is filled by then.
int32_t WriteSingle(uint8_t* out, uint8_t type) {
    out[0] = type;
    return 1;
}

// Fixed layout: slot at 1, project ids at 5, name indices at 21, upgrade counts at 37, upgrades
// from 41 on. These offsets fit four ships (5 + 16 = 21, 21 + 16 = 37, 37 + 4 = 41), so another
// ship count needs another layout. The zeroed buffer defines the unused tail, and the length
// returned must agree with FixedLength.
int32_t WriteFleet(uint8_t* out, int32_t slot, const CampaignState& state) {
    std::memset(out, 0, size_t(kFleetLength));
    out[0] = FLEET;
    PutU32(out + 1, uint32_t(slot));
    // Null entries of the fleet are skipped and the ships packed to the front, so a ship's place
    // here can differ from its index in the fleet. Ships beyond kFleetShips are left out.
    const FleetObject* ships[kFleetShips] = {};
    const LDynArrayBase<FleetObject*>& fleet = state.GetFleet();
    for (int32_t i = 0, n = 0; i < fleet.Count() && n < kFleetShips; ++i)
        if (fleet[i]) ships[n++] = fleet[i];
    int32_t upgrades = 0;
    for (const FleetObject* ship : ships)
        if (ship) upgrades += ship->GetUpgradeCount();
    // The limit is tested on the sum over the ships. If it is exceeded, no upgrades are sent at
    // all and the counts are 0, but the ships themselves still go out.
    const bool withUpgrades = upgrades <= kMaxFleetUpgrades;
    uint8_t* at = out + 41;
    for (int32_t i = 0; i < kFleetShips; ++i) {
        const FleetObject* ship = ships[i];
        PutU32(out + 5 + 4 * i, ship ? ship->GetPrjID().Get() : 0u);
        // An empty place has project id 0 and a name index that reads as -1 when taken as signed.
        PutU32(out + 21 + 4 * i, ship ? uint32_t(ship->GetNameIndex()) : 0xFFFFFFFFu);
        const int32_t count = ship && withUpgrades ? ship->GetUpgradeCount() : 0;
        out[37 + i] = uint8_t(count);
        // The write position runs on across the ships, so a reader finds a ship's upgrades by
        // adding up the counts before it: with counts 2, 0, 3 the third ship's start at 41 + 2 * 4
        // = 49.
        for (int32_t u = 0; u < count; ++u, at += 4) PutU32(at, uint32_t(ship->GetUpgrade(u)));
    }
    return kFleetLength;
}

}  // namespace NetPacket

// --- the transport -------------------------------------------------------

namespace {
// Copied into a transport when it is constructed, so setting it later does not reach a transport
// that already exists.
SessionMessageCallback s_defaultCallback = nullptr;
}

// A local static is built on first use, so the hooks can be filled in even while other static
// objects are still being initialised. A hook may stay null; OpenGameLoop tests for that.
NetworkCycleHooks& GetNetworkCycleHooks() {
    static NetworkCycleHooks s_hooks;
    return s_hooks;
}

void TransportNetwork::SetDefaultSessionMessageCallback(SessionMessageCallback callback) {
    s_defaultCallback = callback;
}

// The order queue is reached through static calls and outlives a transport, so it is flushed at
// both ends of this object's life. m_assets starts as a copy of the asset checksum packet;
// ComputeMapCheckValue later fills in the fields that depend on the map.
TransportNetwork::TransportNetwork() {
    QueuedOrders::Flush();
    m_latencyMs = GetLatencySetting();
    SetSessionMessageCallback(s_defaultCallback);
    std::memcpy(m_assets, AssetChecksums::BuildAssetChecksums(), sizeof m_assets);
    m_settingsChecksum = AssetChecksums::GetProcessSettingsChecksum();
    // JoinerSetupStep counts its delay before the map check from here; OnMapChanged restarts it.
    m_setupEntryMs = plat::ClockMilliseconds();
}

TransportNetwork::~TransportNetwork() { QueuedOrders::Flush(); }

void TransportNetwork::SetGameName(const char* name) {
    if (m_gameSetup) m_gameSetup->SetGameName(name);
}

// The base class goes first, and the campaign state is read only after it has run. Without a valid
// local slot or a state for it, nothing is sent.
void TransportNetwork::SetupLocalFleet() {
    Transport::SetupLocalFleet();
    const int32_t slot = LocalSlotOrNone();
    if (!GameSetup::IsValidSlot(slot) || !m_campaignStates[slot]) return;
    uint8_t packet[NetPacket::kBufferSize];
    SendToAllNodes(packet, NetPacket::WriteFleet(packet, slot, *m_campaignStates[slot]), false, true);
}

// Gives kNoSlot without a set-up, but the set-up's own answer may also be no valid slot. Callers
// that use the result as an index therefore test IsValidSlot first.
int32_t TransportNetwork::LocalSlotOrNone() const {
    return m_gameSetup ? m_gameSetup->GetLocalSlot() : kNoSlot;
}

// Any negative result becomes kNoSlot, so callers have a single value to compare with. A result
// other than kNoSlot also implies that m_gameSetup exists, and DispatchPacket relies on that when
// it uses the set-up for a known sender.
int32_t TransportNetwork::FindSlotOfAddress(uint32_t address) const {
    if (!m_gameSetup || !GameSetup::IsValidSlot(m_gameSetup->GetLocalSlot())) return kNoSlot;
    const int32_t slot = m_gameSetup->FindSlotOfNode(int32_t(address));
    return slot < 0 ? kNoSlot : slot;
}

// The monitor is given the local slot at construction, so the slot must be settled by now.
void TransportNetwork::CreateLockstepObjects() {
    m_roundStore = std::make_unique<Network::RoundStore>();
    m_nodeMonitor = std::make_unique<NetNodeMonitor>(LocalSlotOrNone());
    m_syncManager = std::make_unique<SyncManager>(*this);
}

// Leaves null pointers behind. The status queries further down test for null and fall back to a
// neutral answer, so they can still be called after the loop has closed.
void TransportNetwork::DestroyLockstepObjects() {
    m_syncManager.reset();
    m_roundStore.reset();
    m_nodeMonitor.reset();
}

uint32_t TransportNetwork::WidenCycle(uint32_t cycle23) const {
    // The header holds 23 bits: take the full cycle nearest E.
    const uint32_t e = m_executionCycle;
    // The masked difference is taken as a signed 23-bit number. With E = 0x800002 and 0x7FFFFF in
    // the header, it is 0x7FFFFD, at least 2^22, so 2^23 is taken off, giving -3 and the full
    // cycle 0x7FFFFF. With E = 0x7FFFFF and 1 in the header it is 2, giving 0x800001.
    int32_t diff = int32_t((cycle23 - e) & kCycleMask);
    if (diff >= int32_t(1u << 22)) diff -= int32_t(1u << 23);
    return e + uint32_t(diff);
}

// Works in signed 64 bits because the lower bound is negative early in a game: -4 for E = 0 and a
// delay of 3. The window fits the clean-up in RunCycle, which after cycle 100 forgets rounds up to
// 96 and moves on to 101, where the window starts at 97. A cycle that WidenCycle wrapped below 0
// is a huge number here and fails the upper bound.
bool TransportNetwork::IsCycleAcceptable(uint32_t cycle) const {
    const int64_t e = m_executionCycle;
    const int64_t c = cycle;
    const int64_t low = e - m_roundDelay - 1;
    return c >= low && c <= e + int64_t(kMaxCyclesAhead);
}

// Takes in rounds from the network as well as the local one, which SendRound passes with the local
// slot. A round has to pass each test in turn before it is stored, and a refused one is dropped
// without an answer; if it is still needed, RunCycle asks for it again.
void TransportNetwork::StoreRound(int32_t senderSlot, const uint8_t* packet, int32_t length) {
    if (!IsLaunched()) {
        LLOG(LOG_NET_ERR, LOG_ERROR, "%s\n",
             m_state == STATE_IDLE ? "Round received for no apparent reason!"
                                   : "Round received before launch!");
        return;
    }
    // The length is tested first, since the checksum test and the header read below need those
    // bytes to be there.
    if (length < RoundBuffer::kBeginLength || length > RoundBuffer::kMaxLength ||
        !RoundBuffer::StartsWithChecksum(packet)) {
        LLOG(LOG_NET_ERR, LOG_ERROR, "Round of %d bytes from node %d refused\n", int(length),
             int(senderSlot));
        return;
    }
    // The header starts after the type byte: the node in the low 3 bits, the cycle in the next 23.
    // Node 2 and cycle 5 give 5 * 8 + 2 = 42.
    const uint32_t header = NetPacket::GetU32(packet + 1);
    const int32_t node = int32_t(header & 7u);
    const uint32_t cycle = WidenCycle((header >> 3) & kCycleMask);
    LLOG(LOG_NET_DIAG, LOG_LOG, "Storing Round from node %d for cycle %d\n", node, int(cycle));
    if (senderSlot == kNoSlot) {
        LLOG(LOG_NET_DIAG, LOG_LOG, "Ignoring dropped node %d for cycle %d\n", node, int(cycle));
        return;
    }
    // OpenGameLoop creates the store, so a round from a node that started sooner can pass the
    // launch test and still find none.
    if (!m_roundStore) {
        LLOG(LOG_NET_ERR, LOG_ERROR, "Round of node %d for cycle %d before the game runs\n", node,
             int(cycle));
        return;
    }
    if (!IsCycleAcceptable(cycle)) {
        LLOG(LOG_NET_ERR, LOG_ERROR, "Round of node %d for cycle %d outside %d..%d refused\n", node,
             int(cycle), int(m_executionCycle) - m_roundDelay - 1, int(m_executionCycle + kMaxCyclesAhead));
        return;
    }
    // A round normally counts only when it comes from the node it names. The exception is an
    // answer to RequestRound: another node sends its stored copy of the missing node's round, and
    // the monitor decides whether such a copy is accepted for that node and cycle.
    const bool relayed =
        senderSlot != node && m_nodeMonitor && m_nodeMonitor->AcceptsRelayedRound(node, cycle);
    if (senderSlot != node && !relayed) {
        LLOG(LOG_NET_ERR, LOG_ERROR, "Received a network round from %d claiming to be %d else! (ignoring)\n",
             int(senderSlot), node);
        return;
    }
    // The agreed terminate round stays: nothing of the node counts after it.
    if (m_nodeMonitor && m_nodeMonitor->IsPastTerminate(node, cycle)) {
        LLOG(LOG_NET_DIAG, LOG_LOG, "Round of terminated node %d for cycle %d ignored\n", node, int(cycle));
        return;
    }
    m_roundStore->StoreBytes(cycle, node, packet, length);
}

// Passes no time, so DispatchPacket reads the clock itself, and only when the packet needs it.
void TransportNetwork::HandlePacket(uint32_t address, const uint8_t* packet, int32_t length) {
    DispatchPacket(address, packet, length, nullptr);
}

// The pointer to the parameter is valid because the dispatch is finished before this call returns.
void TransportNetwork::HandlePacket(uint32_t address, const uint8_t* packet, int32_t length, uint32_t nowMs) {
    DispatchPacket(address, packet, length, &nowMs);
}

// Tests what the packet types have in common, in this order: not empty, not over the limit, exact
// length for the fixed types. An address without a slot gives sender == kNoSlot, so the cases that
// index an array by sender test known first.
void TransportNetwork::DispatchPacket(uint32_t address, const uint8_t* packet, int32_t length,
                                      const uint32_t* nowMs) {
    using namespace NetPacket;
    uint32_t clockMs = nowMs ? *nowMs : 0;
    bool timed = nowMs != nullptr;
    // Reads the clock at most once for a packet, so the monitor and m_lastDirectPacket record the
    // same moment.
    const auto now = [&] {
        if (!timed) {
            clockMs = plat::ClockMilliseconds();
            timed = true;
        }
        return clockMs;
    };
    if (packet == nullptr || length < 1) {
        LLOG(LOG_NET_ERR, LOG_ERROR, "Empty packet from %08x dropped\n", address);
        return;
    }
    if (length > kMaxLength) {
        LLOG(LOG_NET_ERR, LOG_ERROR, "Packet of %d bytes from %08x dropped\n", int(length), address);
        return;
    }
    const uint8_t type = packet[0];
    const int32_t fixed = FixedLength(type);
    if (fixed != 0 && length != fixed) {
        LLOG(LOG_NET_ERR, LOG_ERROR, "Packet type %d of %d bytes (not %d) dropped\n", int(type), int(length),
             int(fixed));
        return;
    }
    const int32_t sender = FindSlotOfAddress(address);
    const bool known = sender != kNoSlot;
    // Any packet of valid length from a known node counts as a sign of life, whatever becomes of
    // it below. That is the whole effect of a heartbeat, whose case in the switch does nothing.
    if (known && m_nodeMonitor) {
        m_nodeMonitor->HeardFrom(sender, now());
        m_lastDirectPacket[sender] = now();
    }
    switch (type) {
        case ROUND:
            StoreRound(sender, packet, length);
            break;
        case SETUP:
            HandleSetupPacket(address, sender, packet, length);
            break;
        case SLOT_CHANGE:
            HandleSlotChange(sender, packet, length);
            break;
        case FLEET: {
            // A fleet counts only for its sender's own slot.
            const int32_t slot = int32_t(GetU32(packet + 1));
            // The sender must hold a slot in either case. A remote node may then describe its own
            // slot only, while packets from m_localAddress may name another one.
            if (sender == kNoSlot || (slot != sender && address != m_localAddress)) {
                LLOG(LOG_NET_ERR, LOG_ERROR, "Fleet packet for slot %d from slot %d (%08x) dropped\n",
                     int(slot), int(sender), address);
                break;
            }
            HandleFleet(packet, length);
            break;
        }
        case CHAT: {
            // Tested before the packet is parsed, so a muted address does not even cause log lines
            // for malformed chat.
            if (IsAddressMuted(address)) break;
            Chat chat;
            if (!ReadChat(packet, length, chat)) {
                LLOG(LOG_NET_ERR, LOG_ERROR, "Malformed chat of %d bytes dropped\n", int(length));
                break;
            }
            SessionMessage message;
            message.type = SessionMessage::CHAT;
            message.stageFlag = chat.stageFlags & kChatIdle;
            message.text = chat.text;
            message.senderName = chat.name;
            // May be kNoSlot: chat is also taken from addresses without a slot, and the address
            // field then tells who spoke.
            message.senderSlot = sender;
            message.senderAddress = address;
            SendSessionMessage(message);
            break;
        }
        case REFUSAL:
            // Refusals come from the host alone: the host slot's in the
            // set-up, the lobby's host (when it knows it) while joining.
            if ((m_gameSetup && sender != m_gameSetup->GetHostSlot()) ||
                (!m_gameSetup && GetJoinedHostAddress() != 0 && address != GetJoinedHostAddress())) {
                LLOG(LOG_NET_ERR, LOG_ERROR, "Refusal from slot %d (%08x), not the host, dropped\n",
                     int(sender), address);
                break;
            }
            HandleRefusal(packet, length);
            break;
        case QUIT_SETUP:
            // A joiner's quit reaches the host; the host's reaches everyone.
            if (m_gameSetup && !m_gameSetup->IsHost() && sender != m_gameSetup->GetHostSlot()) {
                LLOG(LOG_NET_ERR, LOG_ERROR, "Quit of the set-up from slot %d, not the host, dropped\n",
                     int(sender));
                break;
            }
            HandleQuitSetup(sender);
            break;
        case HELLO:
            HandleHello(address, sender, packet, length);
            break;
        case ROUND_REQUEST: {
            int32_t slot = 0;
            uint32_t cycle = 0;
            if (!ReadRoundRequest(packet, length, slot, cycle)) {
                LLOG(LOG_NET_ERR, LOG_ERROR, "Round request for a bad slot dropped\n");
                break;
            }
            if (!known || !m_roundStore) break;
            // The stored bytes go out unchanged, still naming the node that made the round, so the
            // receiver treats them as relayed. If this node does not hold the round, it stays
            // silent; the request went to the other nodes too.
            const RoundBuffer* round = m_roundStore->GetRound(slot, cycle);
            if (round) SendToSlot(sender, round->GetBytes(), round->GetLength());
            break;
        }
        case HEARTBEAT:
            break;
        case ASSET_CHECKSUMS:
            // Only a host in the set-up compares. A known sender guarantees that m_gameSetup is
            // there.
            if (known && m_gameSetup->IsHost() && m_state == STATE_SETUP)
                CompareAssetChecksums(sender, packet);
            break;
        case FILE_TRANSFER:
            if (length < 8 || length > 492) {
                LLOG(LOG_NET_ERR, LOG_ERROR, "File transfer packet of %d bytes dropped\n", int(length));
                break;
            }
            if (m_fileTransfer) m_fileTransfer->Receive(sender, packet, length);
            break;
        case MARKED_OBJECTS: {
            if (!known) break;
            std::set<uint32_t> handles;
            if (!ReadMarkedObjects(packet, length, handles)) {
                LLOG(LOG_NET_ERR, LOG_ERROR, "Malformed marked objects of %d bytes dropped\n", int(length));
                break;
            }
            // The sender's marks are replaced as a whole, and the flag makes
            // GetAlliedMarkedObjects rebuild its union at the next call.
            m_slotMarks[sender] = std::move(handles);
            m_marksReceived = true;
            break;
        }
        case LAUNCH_REFUSED: {
            int32_t code = 0;
            if (!ReadLaunchRefused(packet, length, code)) {
                LLOG(LOG_NET_ERR, LOG_ERROR, "Launch refusal with a bad code dropped\n");
                break;
            }
            // A refusal that comes in after the set-up stage has no launch left to stop and is
            // ignored.
            if (m_state != STATE_SETUP || !known) break;
            SessionMessage message;
            message.type = SessionMessage::START_REFUSED;
            message.text = m_gameSetup->GetSlotPlayerName(sender);
            message.code = code;
            // Used as a flag here: 1 when the refusing node is this one, 0 otherwise.
            message.localSlot = sender == LocalSlotOrNone() ? 1 : 0;
            SendSessionMessage(message);
            break;
        }
        case VOTE: {
            if (!known || !m_nodeMonitor || m_state != STATE_RUNNING) break;
            const uint32_t cycle = GetU32(packet + 1);
            const int32_t vote = int32_t(GetU32(packet + 5));
            // Signed 64 bits again, so that e - 1 is -1 and not a huge number in cycle 0. A vote
            // may be one cycle behind this node, because the nodes do not execute at quite the
            // same moment, or up to kMaxVoteAhead in front of it.
            const int64_t e = m_executionCycle;
            if ((vote != Network::VOTE_AI_TAKEOVER && vote != Network::VOTE_ELIMINATE) ||
                int64_t(cycle) < e - 1 || int64_t(cycle) > e + int64_t(NetNodeMonitor::kMaxVoteAhead)) {
                LLOG(LOG_NET_ERR, LOG_ERROR, "Vote %d for cycle %u from node %d dropped (cycle %u)\n",
                     int(vote), cycle, int(sender), m_executionCycle);
                break;
            }
            m_nodeMonitor->RecordVote(sender, cycle, vote);
            break;
        }
        case CONDEMNATION: {
            if (!known || !m_nodeMonitor || m_state != STATE_RUNNING) break;
            Network::Condemnation entry;
            if (!Network::Condemnation::Read(packet, length, m_executionCycle, entry)) {
                LLOG(LOG_NET_ERR, LOG_ERROR, "Malformed condemnation from node %d dropped (cycle %u)\n",
                     int(sender), m_executionCycle);
                break;
            }
            m_nodeMonitor->ReceiveCondemnation(sender, entry);
            break;
        }
        case LOAD_PROGRESS: {
            float progress = 0;
            if (!ReadLoadProgress(packet, length, progress)) {
                LLOG(LOG_NET_ERR, LOG_ERROR, "Load progress that is not a number dropped\n");
                break;
            }
            if (known) m_loadProgress[sender] = progress;
            break;
        }
        case KEEP_ALIVE:
            // Comes on top of the HeardFrom above: the monitor is told separately that this was a
            // keep-alive and not just any packet.
            if (known && m_nodeMonitor) m_nodeMonitor->KeepAliveFrom(sender, now());
            break;
        default:
            LLOG(LOG_NET_ERR, LOG_ERROR, "Unknown Packet type %d -- ignoring\n", int(type));
            break;
    }
}

// Quietly skips the local slot, invalid slots and inactive nodes, so callers can loop over the
// slots without testing them.
void TransportNetwork::SendToSlot(int32_t slot, const uint8_t* packet, int32_t length) {
    if (!m_gameSetup || !GameSetup::IsValidSlot(slot) || slot == LocalSlotOrNone()) return;
    if (!IsNodeActive(slot)) return;
    SendTo(uint32_t(m_gameSetup->GetSlotNodeId(slot)), packet, length);
}

// While the game runs the monitor decides, since it follows nodes that drop out. Before that, or
// without a monitor, a human slot in the set-up counts as active.
bool TransportNetwork::IsNodeActive(int32_t slot) const {
    if (m_state == STATE_RUNNING && m_nodeMonitor) return m_nodeMonitor->IsActive(slot);
    return m_gameSetup && GameSetup::IsValidSlot(slot) && m_gameSetup->IsHumanSlot(slot);
}

// Asks about a given cycle rather than the present, so a node that has left can still be expected
// for the cycles before its departure.
bool TransportNetwork::IsNodeExpected(int32_t node, uint32_t cycle) const {
    if (m_nodeMonitor) return m_nodeMonitor->IsActiveInCycle(node, cycle);
    return IsNodeActive(node);
}

// The monitor may turn the request down for this moment, and then nothing is sent. Otherwise it
// goes to the other nodes as well as to the one that is late, because any node that holds the
// round can answer.
void TransportNetwork::RequestRound(int32_t node, uint32_t cycle) {
    if (!m_nodeMonitor || !m_nodeMonitor->RequestRound(node, cycle, plat::ClockMilliseconds())) return;
    uint8_t packet[NetPacket::kBufferSize];
    const int32_t length = NetPacket::WriteRoundRequest(packet, node, cycle);
    SendToAllNodes(packet, length, false, true);
}

bool TransportNetwork::IsNodeDisconnected(int32_t slot) const {
    return m_nodeMonitor && m_nodeMonitor->IsDisconnected(slot);
}

// Stays silent until execution has passed m_roundDelay; with a delay of 3 the first can go out in
// cycle 4.
void TransportNetwork::SendKeepAlive() {
    if (m_state != STATE_RUNNING || m_executionCycle <= uint32_t(m_roundDelay)) return;
    uint8_t packet[1];
    SendToAllNodes(packet, NetPacket::WriteSingle(packet, NetPacket::KEEP_ALIVE), false, true);
}

// The static empty set gives an out-of-range slot something to refer to that stays valid after the
// call.
const std::set<uint32_t>& TransportNetwork::GetSlotMarkedObjects(int32_t slot) const {
    static const std::set<uint32_t> kNone;
    return slot >= 0 && slot < kSlotCount ? m_slotMarks[slot] : kNone;
}

// The local marks live in the slot's own set once there is a valid local slot, and in
// m_markedObjects otherwise. MarkObject, UnmarkObject and GetMarkedObjects make the same choice,
// and all of them must keep agreeing on it.
void TransportNetwork::ClearMarkedObjects() {
    const int32_t slot = LocalSlotOrNone();
    (GameSetup::IsValidSlot(slot) ? m_slotMarks[slot] : m_markedObjects).clear();
    m_marksChanged = true;
}

void TransportNetwork::MarkObject(uint32_t handle) {
    const int32_t slot = LocalSlotOrNone();
    (GameSetup::IsValidSlot(slot) ? m_slotMarks[slot] : m_markedObjects).insert(handle);
    m_marksChanged = true;
}

void TransportNetwork::UnmarkObject(uint32_t handle) {
    const int32_t slot = LocalSlotOrNone();
    (GameSetup::IsValidSlot(slot) ? m_slotMarks[slot] : m_markedObjects).erase(handle);
    m_marksChanged = true;
}

const std::set<uint32_t>& TransportNetwork::GetMarkedObjects() {
    const int32_t slot = LocalSlotOrNone();
    return GameSetup::IsValidSlot(slot) ? m_slotMarks[slot] : m_markedObjects;
}

// The union of the allies' marks is kept and rebuilt only after new marks have come in. Group 0
// means no group, so it gives an empty set even if other slots are in group 0 too. The local marks
// are not part of it.
const std::set<uint32_t>& TransportNetwork::GetAlliedMarkedObjects() {
    if (m_marksReceived) {
        m_marksReceived = false;
        m_alliedMarkedObjects.clear();
        const int32_t local = LocalSlotOrNone();
        const int32_t group = GameSetup::IsValidSlot(local) ? m_gameSetup->GetSlotGroup(local) : 0;
        if (group != 0)
            for (int32_t slot = 0; slot < kSlotCount; ++slot)
                if (slot != local && m_gameSetup->GetSlotGroup(slot) == group)
                    m_alliedMarkedObjects.insert(m_slotMarks[slot].begin(), m_slotMarks[slot].end());
    }
    return m_alliedMarkedObjects;
}

// The flag makes the usual call cheap, and the comparison with the last sent set saves a packet
// when the changes cancel out: marking a ship and unmarking it before the next call sends nothing.
// The whole set is sent, not the difference, so a later packet makes up for a lost one.
void TransportNetwork::SendMarkedObjects() {
    if (!m_marksChanged) return;
    m_marksChanged = false;
    const std::set<uint32_t>& local = GetMarkedObjects();
    if (local == m_lastSentMarks) return;
    const int32_t slot = LocalSlotOrNone();
    const int32_t group = GameSetup::IsValidSlot(slot) ? m_gameSetup->GetSlotGroup(slot) : 0;
    uint8_t packet[NetPacket::kBufferSize];
    const int32_t length = NetPacket::WriteMarkedObjects(packet, local);
    if (group != 0 && length > 0)
        for (int32_t other = 0; other < kSlotCount; ++other)
            if (other != slot && m_gameSetup->GetSlotGroup(other) == group) SendToSlot(other, packet, length);
    m_lastSentMarks = local;
}

// Joining, launching and ended have no flag of their own and give 0.
uint8_t TransportNetwork::ChatStageFlags() const {
    switch (m_state) {
        case STATE_IDLE:
            return NetPacket::kChatIdle;
        case STATE_SETUP:
            return NetPacket::kChatSetup;
        case STATE_RUNNING:
            return NetPacket::kChatGame;
        default:
            return 0;
    }
}

void TransportNetwork::SendChatToAll(const char* text) {
    uint8_t packet[NetPacket::kBufferSize];
    const int32_t length = NetPacket::WriteChat(packet, ChatStageFlags(), text, m_playerName.c_str());
    // A length of 0 means that the text did not fit, and no packet is sent. Including this node
    // brings the player's own line back through DispatchPacket, so it is shown in the same way as
    // the others.
    if (length > 0) SendToAllNodes(packet, length, false, true);
}

// Uses SendTo and not SendToSlot, so neither the local slot nor an inactive node is skipped.
void TransportNetwork::SendChatToNode(const char* text, int32_t slot) {
    if (!m_gameSetup || !GameSetup::IsValidSlot(slot)) return;
    uint8_t packet[NetPacket::kBufferSize];
    const int32_t length = NetPacket::WriteChat(packet, ChatStageFlags(), text, m_playerName.c_str());
    if (length > 0) SendTo(uint32_t(m_gameSetup->GetSlotNodeId(slot)), packet, length);
}

// Looks at no more than kSlotCount entries, however large count is; invalid slots in the list are
// skipped by SendChatToNode.
void TransportNetwork::SendChatToList(const char* text, const int32_t* slots, int32_t count) {
    if (slots == nullptr) return;
    for (int32_t i = 0; i < count && i < kSlotCount; ++i) SendChatToNode(text, slots[i]);
}

void TransportNetwork::SendLoadProgress(float progress, bool finished) {
    const uint32_t now = plat::ClockMilliseconds();
    if (!m_loadTimerStarted) {
        m_loadTimerStarted = true;
        // Sets the mark one full interval back so that the first report goes out at once. The
        // unsigned difference below stays right when the clock wraps.
        m_loadProgressMark = now - kLoadProgressIntervalMs;
    }
    if (!finished && now - m_loadProgressMark < kLoadProgressIntervalMs) return;
    float value = 1.0f;
    // Capped at 0.99, so 1.0 is sent only with finished set. Without the cap, a loader that
    // reports 1.0 a little early would end the waiting in IsWaitingForOthers too soon.
    if (!finished) value = std::isfinite(progress) ? (progress < 0.99f ? progress : 0.99f) : 0.0f;
    uint8_t packet[5];
    SendToAllNodes(packet, NetPacket::WriteLoadProgress(packet, value), false, true);
    m_loadProgressMark = now;
}

// Once the active nodes have all reported exactly 1.0, the answer is kept in m_allLoaded, so a
// node dropping out later does not reopen the question; OpenGameLoop resets it. The local slot is
// not skipped: its progress gets into m_loadProgress as a received packet, which is why
// SendLoadProgress includes this node.
bool TransportNetwork::IsWaitingForOthers() const {
    if (m_allLoaded) return false;
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
        if (IsNodeActive(slot) && m_loadProgress[slot] != 1.0f) return true;
    m_allLoaded = true;
    return false;
}

float TransportNetwork::GetNodeLoadProgress(int32_t slot) const {
    return slot >= 0 && slot < kSlotCount ? m_loadProgress[slot] : 0.0f;
}

// Called many times in a game cycle, and also while waiting for rounds. The seen flags turn a
// lasting state into a single event: the join timer starts and the file transfer ends on the first
// pass in the new state, not on each pass.
void TransportNetwork::Service() {
    HostSetupExchange();
    if (m_state == STATE_JOINING && !m_joinSeen) m_joinTimer.Start();
    m_joinSeen = m_state == STATE_JOINING;
    const bool launched = m_state == STATE_LAUNCHING || m_state == STATE_RUNNING;
    if (launched && !m_launchSeen) {
        // The next restored game reads the saved games again.
        AssetChecksums::SavedGameRegistry::Get().Clear();
        m_fileTransfer.reset();
    }
    m_launchSeen = launched;
    if (m_state == STATE_RUNNING && m_nodeMonitor) m_nodeMonitor->Tick(*this, m_executionCycle);
    FileTransferStep();
    JoinerSetupStep();
    if (m_state == STATE_JOINING && uint32_t(m_joinTimer.Elapsed()) > kJoinTimeoutMs) {
        LLOG(LOG_NET_WARN, LOG_WARN, "Join timed out after %u ms\n", kJoinTimeoutMs);
        SessionOutcome outcome;
        outcome.Set(kOutcomeJoinTimedOut, "", "");
        SetOutcome(outcome);
        EndSession();
        // Makes the next attempt to join start the timer afresh, even if it begins before another
        // pass has seen the state change.
        m_joinSeen = false;
    }
    if (m_state == STATE_RUNNING) SendMarkedObjects();
}

void TransportNetwork::SetLatency(int32_t milliseconds, int32_t node) {
    // A value out of range is ignored and the old latency stays. OpenGameLoop applies the same
    // limits to the value from the set-up.
    if (milliseconds < 100 || milliseconds > 10000) return;
    m_latencyMs = milliseconds;
    Transport::SetLatency(milliseconds, node);
}

// When the nodes have agreed on 5 cycles a second or fewer, a speed above normal is held at
// normal; slower speeds pass unchanged.
int32_t TransportNetwork::GetGameSpeed() const {
    const int32_t speed = Transport::GetGameSpeed();
    return m_agreedRate <= 5 && speed > kNormalGameSpeed ? kNormalGameSpeed : speed;
}

void TransportNetwork::SetNodeChecksum(uint32_t checksum, int32_t node) {
    if (m_syncManager) m_syncManager->SetNodeChecksum(node, checksum);
}

// --- the lockstep cycle --------------------------------------------------

namespace {
// Motion-track keyframes kept behind the newest round's time.
constexpr uint32_t kTrackKeepMs = 5000;
}  // namespace

bool TransportNetwork::IsFixedCycle() const {
    return m_gameSetup && m_gameSetup->GetDebugFlag(Cmdline::SYNC_FIXED_GAMECYCLE);
}

// The search for the next active node comes back to the local one when there is no other. Without
// a monitor the answer is also yes, and IsCycleDue then keeps to the exact schedule.
bool TransportNetwork::IsAlone() const {
    if (!m_nodeMonitor) return true;
    const int32_t local = LocalSlotOrNone();
    return m_nodeMonitor->NextActiveNode(local) == local;
}

bool TransportNetwork::IsAnyNodeLate() const {
    return m_nodeMonitor && m_nodeMonitor->IsAnyNodeLate(m_executionCycle);
}

int32_t TransportNetwork::GetNodeStatus(int32_t node) const {
    return m_nodeMonitor ? m_nodeMonitor->GetNodeStatus(node, m_executionCycle) : 0;
}

void TransportNetwork::CastVote(int32_t vote) {
    if (m_nodeMonitor && m_state == STATE_RUNNING) m_nodeMonitor->CastVote(*this, m_executionCycle, vote);
}

int32_t TransportNetwork::GetVoteDelay() const {
    return m_nodeMonitor ? m_nodeMonitor->GetVoteDelay() : NetNodeMonitor::kShortVoteDelayMs;
}

int32_t TransportNetwork::GetNodeVote(int32_t node) const {
    return m_nodeMonitor ? m_nodeMonitor->GetNodeVote(m_executionCycle, node) : 0;
}

bool TransportNetwork::IsEntryRound() const {
    return m_nodeMonitor && m_nodeMonitor->IsEntryRound(m_executionCycle);
}

// RunCycle raises m_executionCycle only after a round has been executed, so when the quit is
// handled during execution, + 1 names the next cycle. The current one is left complete.
void TransportNetwork::OnNodeQuit(int32_t node) {
    if (!m_nodeMonitor) return;
    m_nodeMonitor->MarkQuit(node);
    InjectTerminateRound(node, m_executionCycle + 1, false, false, true, false, false);
}

void TransportNetwork::ReportNodeDeparture(int32_t node, bool a, bool b, bool c, bool d, bool e) {
    if (m_nodeMonitor) m_nodeMonitor->SetActiveUntil(node, m_executionCycle);
    Transport::ReportNodeDeparture(node, a, b, c, d, e);
}

// Writes a round in the node's name that carries the terminate order, so the departure is executed
// like any other order at a fixed cycle. It goes straight into the store, past the sender and
// window tests of StoreRound. NoteTerminate then makes StoreRound ignore rounds of that node after
// this cycle, which could otherwise still arrive late.
void TransportNetwork::InjectTerminateRound(int32_t node, uint32_t cycle, bool aiTakeover, bool dropped,
                                            bool quit, bool lost, bool voted) {
    if (!m_roundStore || !GameSetup::IsValidSlot(node)) return;
    LLOG(LOG_NET_DIAG, LOG_LOG, "Injecting terminate round for node %d at cycle %u\n", int(node), cycle);
    RoundBuffer round;
    round.BeginAlone(node, cycle, 15, 0);
    const NetOrderTerminate order(aiTakeover, dropped, quit, lost, voted);
    if (uint8_t* at = round.ReserveHere(order.GetSize())) {
        NetOrderCursor cursor;
        cursor.Init(at, order.GetSize());
        order.Serialize(cursor);
    }
    m_roundStore->Store(cycle, node, round);
    if (m_nodeMonitor) m_nodeMonitor->NoteTerminate(node, cycle);
}

bool TransportNetwork::HasRound(int32_t node, uint32_t cycle) const {
    return m_roundStore && m_roundStore->HasRound(node, cycle);
}

// A broadcast shows the receivers that this node is alive, so the heartbeat timer can start over
// and no extra packet is needed for a while.
void TransportNetwork::SendToAllNodes(const uint8_t* packet, int32_t length, bool throughSession,
                                      bool includeSelf) {
    SendToAll(packet, length, throughSession, includeSelf);
    if (m_nodeMonitor) m_nodeMonitor->RestartHeartbeat();
}

void TransportNetwork::OpenGameLoop(TransportFrameSteps& program) {
    m_cycles = 0;
    // Equals no real cycle number, so IsCycleDue stays false until a first frame has been drawn.
    m_lastDrawnCycle = -10;
    m_checksum = ComputeStateChecksum();
    m_lastRequestMs = 0;
    m_roundTimeEarlier = m_roundTimeLater = 0;
    m_frameTimer = std::make_unique<MillisecondTimer>();
    m_sampleTimer = std::make_unique<MillisecondTimer>();
    m_round = std::make_unique<RoundBuffer>();
    m_perf = PerformanceMonitor{};
    const uint32_t now = plat::ClockMilliseconds();
    // Starting from now, and not from 0, makes the status text count the silence from the start of
    // the game.
    for (uint32_t& t : m_lastDirectPacket) t = now;
    plat::SetFloatControl();
    m_state = STATE_RUNNING;
    m_rates = std::make_unique<TimedSampleRing>(kRateSamples);
    CreateLockstepObjects();
    m_fixedCycle = IsFixedCycle();
    // The delay is the number of rounds on their way at once. AdvanceCycleTimers spreads the
    // latency over it.
    m_roundDelay = m_fixedCycle ? 1 : 3;
    if (m_gameSetup)
        for (int32_t slot = 0; slot < kSlotCount; ++slot) {
            if (m_gameSetup->IsAbsentHuman(slot)) m_nodeMonitor->MarkDisconnected(slot);
            if (m_gameSetup->IsHumanSlot(slot)) m_nodeMonitor->MarkActive(slot);
        }
    // With a delay of 3 the first round sent is for cycle 3, so cycles 0 to 2 have no rounds, and
    // RunCycle passes over them without waiting. Passes 0, 1 and 2 send rounds 3, 4 and 5; pass 3
    // sends round 6 and executes round 3.
    m_executionCycle = 0;
    m_sendCycle = uint32_t(m_roundDelay);
    m_firstCycle = uint32_t(m_roundDelay);
    m_gameTimeMs = 0;
    m_agreedRate = m_fixedCycle ? kFixedRate : kStartRate;
    // Whole milliseconds: a rate of 20 gives 50 ms and a rate of 30 gives 33 ms.
    m_cycleMs = m_fixedCycle ? kFixedCycleMs : 1000 / m_agreedRate;
    m_nextDue = m_startTime = now;
    m_waitShown = 0;
    if (m_gameSetup) m_latencyMs = m_gameSetup->GetLatency();
    if (m_latencyMs < 100 || m_latencyMs > 10000) m_latencyMs = GetLatencySetting();
    m_accumulator = 0;
    m_roundDue = false;
    // Only a game of general rules may be saved by the players.
    const NetworkCycleHooks& hooks = GetNetworkCycleHooks();
    // Without a hook, saving is allowed.
    m_saveMonitor = hooks.hasGeneralRules == nullptr || hooks.hasGeneralRules();
    // Lets the first save go ahead without waiting out the interval between saves.
    m_saveReady = true;
    m_saveTimer = std::make_unique<MillisecondTimer>();
    m_saved = false;
    m_lastSaveGameTime = 0;
    m_allLoaded = false;
    for (float& p : m_loadProgress) p = 0.0f;
    // Every node mixes its simulation into the accumulator from 0 on, however
    // its loading went.
    if (Crc32* accumulator = SyncLog::GetAccumulator()) *accumulator = Crc32();
    const int32_t local = LocalSlotOrNone();
    // The first round is opened before the first game cycle, so orders given in that cycle already
    // have a place to go. 255 stands in for the slot when there is none.
    m_round->Begin(local < 0 ? 255 : local, m_sendCycle, m_agreedRate, m_checksum);
    RoundBuffer::SetCurrent(m_round.get());
    // A first step of 1 ms outside the schedule. It also takes the game time off 0, a value for
    // which RunCycle records no time mark.
    program.GameCycle(1);
    RoundBuffer::SetCurrent(nullptr);
    m_gameTimeMs += 1;
}

// With m_round gone, RunCycle returns at once, and without its timer MultiplayerSaveStep does too.
void TransportNetwork::CloseGameLoop() {
    m_saveMonitor = false;
    m_saveTimer.reset();
    m_round.reset();
    m_frameTimer.reset();
    m_sampleTimer.reset();
    m_rates.reset();
    DestroyLockstepObjects();
}

// How the others learn of it depends on the stage. In the set-up the host tells everyone and a
// joiner tells only the host. In a game the quit travels as an order inside a round, so the nodes
// handle it in the same cycle. The base class comes last, after the message has been sent.
void TransportNetwork::Quit() {
    uint8_t quit[1];
    switch (m_state) {
        case STATE_IDLE:
            LLOG(LOG_NET_ERR, LOG_ERROR, "Attempt to quit a non existent game!\n");
            break;
        case STATE_JOINING:
        case STATE_SETUP:
            if (IsLocalHost()) {
                LLOG(LOG_NET_WARN, LOG_WARN, "Host quits game during set up.\n");
                SendToAll(quit, NetPacket::WriteSingle(quit, NetPacket::QUIT_SETUP), false, true);
            } else {
                LLOG(LOG_NET_WARN, LOG_WARN, "Non host quits game during set up.\n");
                if (m_gameSetup)
                    SendToSlot(m_gameSetup->GetHostSlot(), quit,
                               NetPacket::WriteSingle(quit, NetPacket::QUIT_SETUP));
            }
            break;
        case STATE_LAUNCHING:
        case STATE_RUNNING:
            LLOG(LOG_NET_WARN, LOG_WARN, "Player quits game during game.\n");
            SendQuitRound();
            break;
        case STATE_ENDED:
            LLOG(LOG_NET_WARN, LOG_WARN, "Player quits during debreifing?.\n");
            break;
        default:
            LLOG(LOG_NET_ERR, LOG_ERROR, "Player quit during unknown stage of game.\n");
            break;
    }
    Transport::Quit();
}

// The due time moves on by one cycle length and is not set from the clock, so small delays do not
// add up. The game time stands still in a pause but the accumulator does not, so rounds keep
// flowing and the nodes stay in touch.
void TransportNetwork::AdvanceCycleTimers() {
    m_roundDue = false;
    m_nextDue += uint32_t(m_cycleMs);
    if (!m_paused) m_gameTimeMs += uint32_t(m_cycleMs);
    m_accumulator += m_cycleMs;
    // A round is due when m_roundDelay times the gathered time covers the latency. For 300 ms, a
    // delay of 3 and cycles of 50 ms, that is after two cycles: 3 * 100 >= 300. The product is
    // taken in 64 bits so that it cannot overflow.
    if (int64_t(m_roundDelay) * m_accumulator >= m_latencyMs) {
        m_accumulator = 0;
        m_roundDue = true;
    }
}

bool TransportNetwork::IsCycleDue() const {
    uint32_t t = plat::ClockMilliseconds();
    // With others, a cycle counts as due half a cycle early.
    if (!IsAlone()) t += uint32_t(m_cycleMs / 2);
    // The signed difference stays right when the millisecond clock wraps. The second condition
    // demands that a frame was drawn since the last cycle, so a slow simulation cannot starve the
    // display.
    return int32_t(t - m_nextDue) >= 0 && m_lastDrawnCycle == int64_t(m_cycles);
}

// Returns the milliseconds spent, which the wait loop of RunCycle adds to the schedule. It also
// serves the network, so packets are handled while the game waits.
int32_t TransportNetwork::DrawFrame(TransportFrameSteps& program) {
    const uint32_t start = plat::ClockMilliseconds();
    const uint64_t presents = plat::gfx::GetPresentCount();
    Service();
    m_lastDrawnCycle = m_cycles;
    program.Frame(m_frameTimer->Lap(), *m_round);
    // Set again in case drawing changed the floating-point mode: the next cycle has to round alike
    // on the nodes, or their state checksums drift apart.
    plat::SetFloatControl();
    // A frame that presented nothing (headless) would spin the core.
    if (plat::gfx::GetPresentCount() == presents) plat::ClockSleep(1);
    // Channel 1 holds frames and channel 0 game cycles. Both are measured with laps of one timer,
    // so each stretch of time is charged to one of the two, as NegotiateRate expects.
    m_rates->Add(1, m_sampleTimer->Lap());
    const int32_t took = int32_t(plat::ClockMilliseconds() - start);
    ++m_perf.drawnFrames;
    m_perf.frameMs += took;
    return took;
}

// One call runs at most one game cycle and at most one network round. Drawing, serving and the
// simulation can each end the game, so m_state is tested again after them; the code between must
// not rely on an earlier test.
void TransportNetwork::RunCycle(TransportFrameSteps& program) {
    ++m_runCounter;
    const int counter = m_runCounter;
    LLOG(LOG_NET_XBOX, LOG_LOG, "%04d:: ------------------ xloop enter --------------------\n", counter);
    if (m_state != STATE_RUNNING || !m_round) return;
    // Until execution reaches m_roundDelay, cycles run back to back without waiting for the clock,
    // to get the first rounds on their way.
    if (m_executionCycle >= uint32_t(m_roundDelay))
        while (m_state == STATE_RUNNING && !IsCycleDue()) DrawFrame(program);
    if (m_state == STATE_RUNNING) {
        AdvanceCycleTimers();
        if (!m_paused) {
            LLOG(LOG_NET_XBOX, LOG_LOG, "%04d:: gameprocess(%04d)...\n", counter, m_cycleMs);
            Service();
            // The track time runs on smoothly over a round boundary. With round times 1000 and
            // 1100 and cycles of 50 ms, the first cycle gives 1000 + 50; at the second the round
            // is due, the accumulator is back at 0, and the later time gives 1100.
            UpdateTracks(m_accumulator + (m_roundDue ? m_roundTimeLater : m_roundTimeEarlier));
            // Orders given during the game cycle find the open round through GetCurrent. It is
            // cleared afterwards, so code that runs outside the cycle gets null.
            RoundBuffer::SetCurrent(m_round.get());
            program.GameCycle(m_cycleMs);
            RoundBuffer::SetCurrent(nullptr);
            ++m_cycles;
            // The same line on every node of a game in step (the network tests compare them).
            LLOG(LOG_STATE_CHECKSUM, LOG_LOG, "Cycle %d state checksum %08x\n", int(m_cycles),
                 ComputeStateChecksum());
            if (m_state == STATE_RUNNING) {
                m_rates->Add(0, m_sampleTimer->Lap());
                ++m_perf.gameCycles;
                m_perf.cycleMs += m_cycleMs;
                if (m_cycleMs > m_perf.slowest) m_perf.slowest = m_cycleMs;
                if (m_cycleMs > m_perf.allTimeSlowest) m_perf.allTimeSlowest = m_cycleMs;
            }
        }
    }
    if (m_state == STATE_RUNNING)
        if (AudioManager* audio = GetAudioManager()) audio->Update(float(m_cycleMs) * 0.001f);
    if (m_state == STATE_RUNNING && m_roundDue) {
        Service();
        int32_t maximum = m_agreedRate;
        int32_t desired = m_agreedRate;
        // The first cycles are too few for a fair measurement, so until then the round asks for
        // the agreed rate again.
        if (m_cycles >= kNegotiateAfterCycles) NegotiateRate(maximum, desired);
        LLOG(LOG_NET_XBOX, LOG_LOG, "%04d:: roundsend(%04d) crc == %08x...\n", counter, int(m_sendCycle),
             m_checksum);
        // Remembers the game time at which the round for this cycle was closed. When that cycle is
        // executed, GetTimeMark returns it as m_roundTimeLater.
        if (m_sendCycle != 0 && GetGameTimeMs() != 0)
            GetMotionTracks()->AddTimeMark(m_sendCycle, GetGameTimeMs());
        // The order matters: SendRound raises m_sendCycle, so the Begin below opens the round for
        // the following cycle. The checksum of the state at this point goes out with that new
        // round.
        SendRound(*m_round, true);
        m_checksum = ComputeStateChecksum();
        const int32_t local = LocalSlotOrNone();
        m_round->Begin(local < 0 ? 255 : local, m_sendCycle, desired, m_checksum);
        if (m_executionCycle < m_firstCycle) {
            LLOG(LOG_NET_XBOX, LOG_LOG,
                 "%04d:: !!!!!!!!!!!!!!!! TOO_EARLY_TO_EXECUTE!(%04d) !!!!!!!!!!!!!!!...\n", counter,
                 int(m_executionCycle));
        } else {
            Service();
            uint32_t waitStart = plat::ClockMilliseconds();
            // The heart of the lockstep: no round is executed before those of the expected nodes
            // are in. Each pass serves the network and draws a frame, so the display stays alive,
            // and the loop ends when the game does.
            while (m_state == STATE_RUNNING && !m_roundStore->HasAllRounds(*this, m_executionCycle)) {
                Service();
                const uint32_t tick = plat::ClockMilliseconds();
                const uint32_t after = IsEntryRound() ? uint32_t(GetLatencySetting()) : kRequestAfterMs;
                // Two limits: a round must be overdue by some time, longer in the entry round
                // where nodes may still be loading, and requests are spaced by at least the
                // latency setting, since an answer needs about that long to come.
                if (tick - waitStart > after && tick - m_lastRequestMs > uint32_t(GetLatencySetting())) {
                    m_lastRequestMs = tick;
                    m_roundStore->RequestOverdueRounds(*this, m_executionCycle);
                }
                const int32_t took = DrawFrame(program);
                // The schedule moves back by every millisecond spent waiting.
                m_nextDue += uint32_t(took);
                ++m_perf.waitingFrames;
                m_perf.waitingMs += took;
                ShowWaitMessage();
            }
            m_lastRequestMs = 0;
            if (m_state == STATE_RUNNING) {
                // The pair moves on by one round. If no mark was kept for this cycle, both times
                // become equal.
                m_roundTimeEarlier = m_roundTimeLater;
                uint32_t built = 0;
                if (GetMotionTracks()->GetTimeMark(m_executionCycle, built)) m_roundTimeLater = built;
                LLOG(LOG_NET_XBOX, LOG_LOG, "%04d:: execute round(%04d) generated @%08x...\n", counter,
                     int(m_executionCycle), m_roundTimeLater);
                m_roundStore->ExecuteCycle(*this, m_executionCycle);
                ++m_perf.networkRounds;
                LLOG(LOG_NET_XBOX, LOG_LOG, "%04d:: check(%04d)...\n", counter, int(m_executionCycle));
                // Compared after execution, when the checksums carried by this cycle's rounds have
                // been handed in through SetNodeChecksum.
                if (m_syncManager) m_syncManager->CompareCycle(m_executionCycle, m_executionCycle);
                // A fixed cycle keeps its rate whatever the rounds ask.
                const int32_t rate = m_roundStore->GetProposedRate(*this, m_executionCycle);
                // The new rate comes from the rounds of this cycle, which the nodes share, so they
                // change their cycle length at the same point. A proposal of 0 or less keeps the
                // old rate.
                if (rate > 0 && !m_fixedCycle) m_agreedRate = rate;
                if (!m_fixedCycle) m_cycleMs = 1000 / (m_agreedRate < 1 ? 1 : m_agreedRate);
                // The test keeps the unsigned subtraction from wrapping: with a delay of 3, cycle
                // 4 is the first to forget anything, namely cycle 0. The last few rounds stay,
                // because another node may still ask for them.
                if (m_executionCycle > uint32_t(m_roundDelay))
                    m_roundStore->ForgetUpTo(m_executionCycle - uint32_t(m_roundDelay) - 1);
                if (m_executionCycle > uint32_t(m_roundDelay))
                    GetMotionTracks()->TrimTimeMarks(m_executionCycle - uint32_t(m_roundDelay));
                // Also a guard against wrapping, while the round time is still below kTrackKeepMs.
                if (m_roundTimeLater > kTrackKeepMs)
                    GetMotionTracks()->TrimKeyframes(m_roundTimeLater - kTrackKeepMs);
                LLOG(LOG_NET_XBOX, LOG_LOG, "%s", GetPerformanceText().c_str());
            }
        }
        // Rises even when it was too early to execute; otherwise m_firstCycle would never be
        // reached.
        ++m_executionCycle;
        LLOG(LOG_NET_XBOX, LOG_LOG, "%04d:: advance(%04d) execution cycle ...\n", counter,
             int(m_executionCycle));
    }
    LLOG(LOG_NET_XBOX, LOG_LOG, "%04d:: ------------------ xloop exit ---------------------\n", counter);
}

// Runs for each waiting frame, but a line appears only when another whole second has been reached:
// 3450 ms is cut to 3000, and m_waitShown holds back repeats.
void TransportNetwork::ShowWaitMessage() {
    if (!IsEntryRound()) return;
    // Whole seconds of the schedule, which every waiting frame pushes back.
    const uint32_t shown = (m_nextDue - m_startTime) / 1000u * 1000u;
    if (shown <= m_waitShown) return;
    m_waitShown = shown;
    const std::string line = std::string(LocalizedText("GUI_POP_LOAD_WAIT")) + " " +
                             std::to_string(shown / 1000u) + " " + LocalizedText("GUI_POP_LOAD_SECONDS");
    if (GetNetOrderServices().chatMessage) GetNetOrderServices().chatMessage(line.c_str());
}

// Falls back to the agreed rate when there is too little data to divide by. The result is only a
// proposal that travels in the next round; the rate itself changes when that round is executed.
void TransportNetwork::NegotiateRate(int32_t& maximum, int32_t& desired) const {
    maximum = desired = m_agreedRate;
    if (!m_rates) return;
    float rm = 0, rc = 0, gm = 0, gc = 0;
    m_rates->Sum(1, kRateWindowMs, rm, rc);
    m_rates->Sum(0, kRateWindowMs, gm, gc);
    if (rc < 1 || rm < 1 || gc < 1 || gm < 1) return;
    const float rct = rm / rc;
    const float gct = gm / gc;
    if (rct < 0.0001f || gct < 0.0001f) return;
    // The number of pairs of one game cycle and one frame that fit into a second; 0.2 turns the
    // sum over the window into a value per second. For 100 cycles in 1000 ms and 200 frames in
    // 4000 ms the averages are 10 and 20 ms, so 5000 / 30 * 0.2 gives 33.
    const float pairs = (gm + rm) / (gct + rct) * 0.2f;
    // Capped before the conversion, since a float too large for an int has no defined result.
    const int32_t value = pairs > 1000.0f ? 1000 : int32_t(pairs);
    maximum = desired = value;
    LLOG(LOG_NET_DIAG, LOG_LOG,
         "agreed gc/s %d   gc %0.2f/s gct %0.2fms   rc %0.2f/s rct %0.2fms   new max %d new desired %d\n",
         m_agreedRate, gc * 0.2, gct, rc * 0.2, rct, maximum, desired);
    auto clamp = [](int32_t v) { return v < kMinRate ? kMinRate : (v > kMaxRate ? kMaxRate : v); };
    maximum = clamp(maximum);
    desired = clamp(desired);
}

// The local round goes through StoreRound like those of the others, and the broadcast leaves this
// node out, so it is stored once. Storing comes first, so the copy is there when another node asks
// for it.
void TransportNetwork::SendRound(RoundBuffer& round, bool advance) {
    StoreRound(LocalSlotOrNone(), round.GetBytes(), round.GetLength());
    Service();
    SendToAllNodes(round.GetBytes(), round.GetLength(), false, false);
    if (advance) ++m_sendCycle;
}

// Builds a round of its own for the cycle that is next to be sent, and does not use m_round, so
// the quit goes out without the orders gathered there. The order is a single byte, its type.
void TransportNetwork::SendQuitRound() {
    QueuedOrders::Flush();
    RoundBuffer round;
    const int32_t local = LocalSlotOrNone();
    round.Begin(local < 0 ? 255 : local, m_sendCycle, m_agreedRate, 0);
    if (uint8_t* at = round.Reserve(1)) *at = NETORDER_NODEQUIT;
    SendRound(round, true);
}

// Decides on the receiving side whether a save order counts. m_saved tells the first save apart
// from one made at game time 0. The caller must supply as many bytes as m_saveId holds.
bool TransportNetwork::AcceptMultiplayerSave(const uint8_t* saveId) {
    // Game time: every node executes the order at one cycle, so all agree.
    if (m_saved && m_gameTimeMs - m_lastSaveGameTime < kSaveIntervalMs) {
        LLOG(LOG_NET_WARN, LOG_WARN, "Multiplayer save at %u ms within %u ms of the last: ignored\n",
             m_gameTimeMs, kSaveIntervalMs);
        return false;
    }
    m_saved = true;
    m_lastSaveGameTime = m_gameTimeMs;
    std::memcpy(m_saveId, saveId, sizeof m_saveId);
    return true;
}

// Limits the player's own key presses by the local clock before an order is sent;
// AcceptMultiplayerSave limits them again by game time when the order is executed.
void TransportNetwork::MultiplayerSaveStep(bool pressed, bool inputMode) {
    if (!m_saveMonitor || !pressed || inputMode || !m_saveTimer) return;
    if (!m_saveReady && uint32_t(m_saveTimer->Elapsed()) < kSaveIntervalMs) {
        // A press within a second of the last is taken as the same one: it restarts the timer and
        // shows nothing. A later press that is still inside the interval gets the message.
        if (m_saveTimer->Elapsed() > 1000) {
            if (GetNetOrderServices().chatMessage)
                GetNetOrderServices().chatMessage(LocalizedText("MULTIPLAYER_SAVE_DENIED"));
        } else {
            m_saveTimer->Start();
        }
        return;
    }
    m_saveTimer->Start();
    m_saveReady = false;
    const plat::Guid id = plat::NewGuid();
    const NetOrderSimple order = NetOrderSimple::MultiplayerSave(id.bytes);
    // Outside a game cycle there is no current round, so the order goes into the open round that
    // is sent next.
    RoundBuffer* round = RoundBuffer::GetCurrent();
    if (round == nullptr) round = m_round.get();
    if (round == nullptr) return;
    if (uint8_t* at = round->Reserve(int32_t(order.GetSize()))) order.Write(at);
}

plat::UdpTestFilter TransportNetwork::GetConfiguredTestFilter() {
    plat::UdpTestFilter filter;
    // Any seed other than 0 switches the filter on, negative ones included.
    filter.enabled = cfg_netTestSeed != 0;
    filter.seed = uint32_t(cfg_netTestSeed);
    filter.lossPercent = cfg_netTestLossPercent;
    filter.delayMinMs = cfg_netTestDelayMinMs;
    filter.delayMaxMs = cfg_netTestDelayMaxMs;
    return filter;
}

namespace {
// Declared apart from its definition to carry the format attribute, which lets the compiler check
// the arguments against the format string.
void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& out, const char* format, ...) {
    // One call adds at most 255 characters, and longer lines are cut. Text of unknown length
    // should be added with += instead.
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out += line;
}
}  // namespace

// The figures cover the time since UpdateStatusText last cleared the counters. Averages are left
// out while their count is 0, which avoids a division by zero.
std::string TransportNetwork::GetPerformanceText() const {
    const PerformanceMonitor& p = m_perf;
    // Simulated time, not clock time: 40 cycles of 50 ms count as 2 seconds, however long they
    // took.
    const double seconds = p.cycleMs * 0.001;
    std::string text = "Network Performance Monitor:\n";
    Append(text, "Seconds :%g Game Cycles: %d", seconds, p.gameCycles);
    if (p.gameCycles != 0) Append(text, "  Average: %dms", p.cycleMs / p.gameCycles);
    Append(text, " Slowest: %dms All Time Slowest: %dms\n", p.slowest, p.allTimeSlowest);
    Append(text, "Render Cycles: %d", p.drawnFrames);
    if (p.drawnFrames != 0) Append(text, "  Average: %dms", p.frameMs / p.drawnFrames);
    text += "\n\n";
    Append(text, "Render Cycles Waiting: %d", p.waitingFrames);
    if (p.waitingFrames != 0) Append(text, "  Average: %dms", p.waitingMs / p.waitingFrames);
    text += "\n";
    Append(text, "Network Rounds: %d Execution Latency: %dms\n\n", p.networkRounds, p.executionLatency);
    Append(text, "Bytes Received: %lld Bytes Sent: %lld", static_cast<long long>(p.bytesReceived),
           static_cast<long long>(p.bytesSent));
    if (seconds != 0)
        Append(text, "  Average bandwidth:  %g bytes/sec", double(p.bytesSent + p.bytesReceived) / seconds);
    text += "\n";
    return text;
}

// Renews the text about once a second; the first call only starts the clock. When a round is open,
// it also puts a latency probe order into it.
void TransportNetwork::UpdateStatusText() {
    const uint32_t now = plat::ClockMilliseconds();
    if (!m_statusStarted) {
        m_statusStarted = true;
        m_statusMark = now;
    }
    if (int32_t(now - m_statusMark) < 1000) return;
    m_statusMark = now;
    const TransportStatusTextHooks& layer = GetTransportStatusTextHooks();
    // Comes before the test of m_showFrameRate, so that the last text disappears once the display
    // is switched off.
    if (m_statusTextId >= 0) {
        if (layer.removeText) layer.removeText(m_statusTextId);
        m_statusTextId = -1;
    }
    if (!m_showFrameRate) return;
    if (RoundBuffer* round = RoundBuffer::GetCurrent()) {
        const NetOrderSimple probe = NetOrderSimple::LatencyProbe();
        if (uint8_t* at = round->Reserve(int32_t(probe.GetSize()))) probe.Write(at);
    }
    std::string text = GetPerformanceText();
    Append(text, "Negotiation - Agreed: %d GC/s\n\n", m_agreedRate);
    if (m_gameSetup)
        for (int32_t slot = 0; slot < kSlotCount; ++slot) {
            if (!m_gameSetup->IsHumanSlot(slot)) continue;
            int32_t asked = 0;
            // The round last executed belongs to the cycle before. The test for 0 keeps the
            // subtraction from wrapping, and a round no longer held shows as 0.
            if (m_roundStore && m_executionCycle > 0)
                if (const RoundBuffer* r = m_roundStore->GetRound(slot, m_executionCycle - 1))
                    asked = r->GetRate();
            const LStr name = m_gameSetup->GetSlotPlayerName(slot);
            Append(text,
                   "Slot: %d %s Last Direct Packet: %ums Req: %d GC/s Ask For ReTx: %d times. Disc: %d "
                   "Reconn: %d\n",
                   slot, name.c_str(), now - m_lastDirectPacket[slot], asked,
                   m_nodeMonitor ? m_nodeMonitor->GetRequestCount(slot) : 0, m_disconnections[slot], 0);
        }
    const int32_t allTime = m_perf.allTimeSlowest;
    const int32_t latency = m_perf.executionLatency;
    // The counters start over for the next second, apart from the two values that are meant to
    // outlast it.
    m_perf = PerformanceMonitor{};
    m_perf.allTimeSlowest = allTime;
    m_perf.executionLatency = latency;
    if (layer.addText) m_statusTextId = layer.addText(100.0f, 200.0f, text.c_str(), 1.0f, 1.0f, 1.0f);
}

// --- asset checksums and the map download --------------------------------

void TransportNetwork::ComputeMapCheckValue(const char* mapFile) {
    using namespace AssetChecksums;
    // The host compares this value with its own in CompareAssetChecksums, so host and joiner must
    // derive it in the same way for each kind of game.
    uint32_t value = 0;
    uint32_t restoredSlot = 0;
    const char* name = mapFile ? mapFile : "";
    // A map's name comes from the host: only a bare name is looked up.
    const bool bare = IsBareName(name, GameSetupDetails::kMapFileChars - 1);
    if (!bare && name[0]) LLOG(LOG_NET_WARN, LOG_WARN, "Map name \"%s\" is not a bare file name\n", name);
    if (!m_gameSetup) {
        value = bare ? ChecksumAddonFile(name, "sol") : 0;
    } else if (m_gameSetup->IsRestoredGame()) {
        const plat::Guid& id = *m_gameSetup->GetSavedGameId();
        // Both sides build the value from the saved game's id, not from a file, so it matches
        // although the save may have different names on the two machines.
        const uint32_t v = SavedGameIdHead(id) ^ kSavedGameMask;
        if (m_gameSetup->IsHost()) {
            value = v;
        } else {
            SavedGameRegistry& registry = SavedGameRegistry::Get();
            registry.Build();
            std::string file;
            int32_t slot = 0;
            if (!registry.Find(id, file, slot)) {
                // A joiner without the save sends this value in place of the host's, which marks
                // its map as not matching.
                value = kMissingSaveValue;
            } else {
                // From here on the set-up holds the name that the save has on this machine.
                m_gameSetup->SetMapFileRaw(file.c_str());
                value = v;
                restoredSlot = uint32_t(slot);
            }
        }
    } else if (m_gameSetup->IsRandomMap()) {
        // There is no file to compare, so a constant on both sides makes the map count as
        // matching.
        value = kRandomMapValue;
    } else {
        value = bare ? ChecksumAddonFile(name, "sol") : 0;
    }
    NetPacket::PutU32(m_assets + kMap, value);
    NetPacket::PutU32(m_assets + kRestoredSlot, restoredSlot);
}

// Sent by joiners only, and again by JoinerSetupStep while the host has not confirmed the assets,
// so a lost packet does no lasting harm.
void TransportNetwork::SendAssetChecksums() {
    if (!m_gameSetup || m_gameSetup->IsHost()) return;
    LLOG(LOG_NET_DIAG, LOG_LOG, "Node Sending CRC packet to host\n");
    SendToSlot(m_gameSetup->GetHostSlot(), m_assets, AssetChecksums::kPacketLength);
    m_checksumResend.Start();
}

// The four file groups are compared without stopping at the first mismatch, so that each one gets
// its log line. The map is judged apart from them, because a missing map can still be downloaded.
// The length was checked by DispatchPacket.
void TransportNetwork::CompareAssetChecksums(int32_t senderSlot, const uint8_t* packet) {
    using namespace AssetChecksums;
    if (!m_gameSetup || !GameSetup::IsValidSlot(senderSlot)) return;
    struct Field {
        int32_t offset;
        const char* message;
    };
    static const Field kFields[] = {{kModel, "Q3D files do not match node %d\n"},
                                    {kProgram, "EXE / RTS_CFG.h files do not match node %d\n"},
                                    {kData, "PAK files do not match node %d\n"},
                                    {kAi, "AIP / FRM files do not match node %d\n"}};
    bool all = true;
    for (const Field& f : kFields)
        if (NetPacket::GetU32(m_assets + f.offset) != NetPacket::GetU32(packet + f.offset)) {
            all = false;
            LERROR(f.message, int(senderSlot));
        }
    const bool map = NetPacket::GetU32(m_assets + kMap) == NetPacket::GetU32(packet + kMap);
    // The joiner looked up its place in the saved game in its own registry and reports it here.
    if (m_gameSetup->IsRestoredGame())
        m_gameSetup->SetSlotRestoredSlot(senderSlot, int32_t(NetPacket::GetU32(packet + kRestoredSlot)));
    // Reports a change only, so a repeated checksum packet does not bring the next send forward
    // again.
    if (m_gameSetup->SetSlotAssetStatus(senderSlot, all ? 1 : 0, map ? 1 : 0)) {
        // The changed record goes out within 100 ms, not a whole resend
        // period later. Compared as a difference: the clock wraps.
        const uint32_t nudged = plat::ClockMilliseconds() - (kSetupResendMs - kSetupNudgeMs);
        if (int32_t(nudged - m_lastSetupSendMs) < 0) m_lastSetupSendMs = nudged;
    }
}

// The code travels in the node field. As used below: 0 download begun, 1 finished, 2 ask the
// player, 3 turned off by the setting, 4 a file of that name exists, 5 restored game, 6 failed, 7
// map changed.
void TransportNetwork::SendMapTransferMessage(int32_t code, bool withName) {
    SessionMessage message;
    message.type = SessionMessage::MAP_TRANSFER;
    message.node = code;
    message.text = LStr(withName && m_gameSetup ? m_gameSetup->GetMapFileName() : "");
    SendSessionMessage(message);
}

void TransportNetwork::OnMapChanged(const char* mapFile) {
    LLOG(LOG_NET_DIAG, LOG_LOG, "Mission Change Notification\n");
    // Copied first, because ComputeMapCheckValue can replace the set-up's file name, and mapFile
    // may point to it.
    const std::string name = mapFile ? mapFile : "";
    ComputeMapCheckValue(name.c_str());
    m_fileTransfer.reset();
    // The answers belonged to the old map. For the new one the player is asked again, and the
    // delay before the check starts over.
    m_mapChecked = m_downloadAccepted = m_askedOnce = m_refusedOnce = false;
    m_setupEntryMs = plat::ClockMilliseconds();
    SendMapTransferMessage(7, false);
    if (m_gameSetup && m_gameSetup->IsHost())
        m_fileTransfer = std::make_unique<FileTransferServerManager>(*this, name.c_str());
}

// Only leaves a note; JoinerSetupStep starts the download on its next pass.
void TransportNetwork::AcceptMapDownload() { m_downloadAccepted = true; }

// Clears what belongs to this session before the base class ends it, so that the next one starts
// with no password, transfer or map answers left over.
void TransportNetwork::EndSession() {
    m_password.clear();
    m_helloNames.clear();
    m_setupSent = false;
    m_fileTransfer.reset();
    m_mapChecked = m_downloadAccepted = m_askedOnce = m_refusedOnce = false;
    Transport::EndSession();
}

void TransportNetwork::FileTransferStep() {
    if (!m_fileTransfer) return;
    m_fileTransfer->Process();
    if (m_fileTransfer->IsServer()) {
        const auto& server = static_cast<const FileTransferServerManager&>(*m_fileTransfer);
        LLOG(LOG_NET_FILETRANSFER, LOG_LOG, "Progress %3.1f %3.1f %3.1f %3.1f %3.1f %3.1f %3.1f %3.1f \n",
             double(server.GetClientProgress(0)), double(server.GetClientProgress(1)),
             double(server.GetClientProgress(2)), double(server.GetClientProgress(3)),
             double(server.GetClientProgress(4)), double(server.GetClientProgress(5)),
             double(server.GetClientProgress(6)), double(server.GetClientProgress(7)));
        if (m_gameSetup)
            for (int32_t slot = 0; slot < kSlotCount; ++slot)
                if (server.IsClientActive(slot))
                    m_gameSetup->SetSlotProgress(slot, int32_t(server.GetClientProgress(slot)));
        return;
    }
    // The cast holds because the server case has returned above.
    const auto& client = static_cast<const FileTransferClientManager&>(*m_fileTransfer);
    LLOG(LOG_NET_FILETRANSFER, LOG_LOG, "Progress %f\n", double(client.GetProgress()));
    if (!client.IsDone() && !client.IsAborted()) return;
    // Both results are read before the reset, which destroys the client object they come from.
    const bool done = client.IsDone();
    const bool saved = client.IsSaved();
    m_fileTransfer.reset();
    if (done && saved && m_gameSetup) {
        const std::string base = FileTransfer::BaseName(m_gameSetup->GetMapFileName());
        ItemCacheAddFile((base + ".sol").c_str(), FileTransfer::kFolder);
        ItemCacheAddFile((base + ".bmp").c_str(), FileTransfer::kFolder);
        // The data file system and the map list learn of the new files, so SetMap finds them.
        if (g_pDataFileSystem) g_pDataFileSystem->Rescan("\\sol");
        AddMultiplayerMap((std::string("\\sol\\") + base + ".sol").c_str());
        // Copied, since SetMap may overwrite the name it is given.
        const std::string map = m_gameSetup->GetMapFileName();
        m_gameSetup->SetMap(map.c_str());
        // Set after SetMap because OnMapChanged clears it, in case the call above reports a change
        // of map.
        m_mapChecked = true;
        m_downloadAccepted = m_askedOnce = m_refusedOnce = false;
        SendMapTransferMessage(1, false);
        return;
    }
    // A failed save is a failed download.
    m_mapChecked = true;
    m_downloadAccepted = m_askedOnce = m_refusedOnce = false;
    SendMapTransferMessage(6, false);
}

// Runs on each pass of Service, so each path has to make sure by a flag that it reports once. It
// first repeats the checksums while the host has not accepted them, then settles the missing map,
// once for each map.
void TransportNetwork::JoinerSetupStep() {
    if (!m_gameSetup || m_gameSetup->IsHost() || m_state != STATE_SETUP) return;
    const int32_t local = m_gameSetup->GetLocalSlot();
    const bool good = m_gameSetup->IsSlotAssetsOk(local);
    if (!good && m_checksumResend.Elapsed() > kChecksumResendMs) SendAssetChecksums();
    if (m_fileTransfer || good || !m_gameSetup->IsSlotNotChecking(local) || m_mapChecked) return;
    // Waits a while after entering the set-up or changing the map, so that the host has time to
    // answer the checksums before a download is considered.
    if (plat::ClockMilliseconds() - m_setupEntryMs <= kMapCheckDelayMs) return;
    // The profile's map-download setting: 0 never, 1 ask first, else download.
    const int32_t setting = g_pUserProfile ? g_pUserProfile->m_game.settingA7 : 2;
    if (setting == 0) {
        if (!m_refusedOnce) {
            m_refusedOnce = true;
            SendMapTransferMessage(3, true);
        }
        return;
    }
    // Until AcceptMapDownload sets the flag, this branch returns on each pass, and m_askedOnce
    // keeps the question from being repeated.
    if (setting == 1 && !m_downloadAccepted) {
        if (!m_askedOnce) {
            m_askedOnce = true;
            SendMapTransferMessage(2, true);
        }
        return;
    }
    // A restored game needs the player's own save, which is not fetched, so the matter is closed
    // with a message.
    if (m_gameSetup->IsRestoredGame()) {
        m_mapChecked = true;
        SendMapTransferMessage(5, false);
        return;
    }
    const char* map = m_gameSetup->GetMapFileName();
    // The name becomes part of a path under kFolder, so a name with folders in it is turned down.
    // The player sees the same code as for a failed download.
    if (!AssetChecksums::IsBareName(map, FileTransfer::kMaxNameChars)) {
        LLOG(LOG_NET_FILETRANSFER, LOG_WARN, "Map name \"%s\" is not a bare file name: not downloaded\n",
             map);
        m_mapChecked = true;
        SendMapTransferMessage(6, false);
        return;
    }
    // A file of that name is not overwritten, even though its checksum differs from the host's;
    // the player is told with code 4 instead.
    if (!plat::PathExists((std::string(FileTransfer::kFolder) + "\\" + map).c_str())) {
        m_fileTransfer = std::make_unique<FileTransferClientManager>(*this, map);
        SendMapTransferMessage(0, true);
        return;
    }
    m_mapChecked = true;
    SendMapTransferMessage(4, true);
}
