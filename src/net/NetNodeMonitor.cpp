/*
 * Decides which peers have fallen out of a lockstep session and gets the remaining nodes to drop
 * them at the same cycle. Tick drives it: late nodes open a vote, a won vote creates the
 * condemnation table (m_table), and the nodes exchange entries until these match, whereupon
 * terminate rounds are injected into the transport. While the table exists GetNodeStatus reports
 * 0, so no second vote starts. Merging only ever adds to a node's own entry, which lets the nodes
 * converge. A condemned node is no longer active and has no further say.
 */
#include "net/NetNodeMonitor.h"

#include <cstring>

#include "core/LConfigValue.h"
#include "net/Net.h"
#include "net/TransportNetwork.h"
#include "platform/PlatClock.h"

LCONFIG_DEFINE_INT(cfg_entry_rounds, 100, true);

namespace Network {

bool Condemnation::operator==(const Condemnation& other) const {
    if (aiTakeover != other.aiTakeover) return false;
    for (int i = 0; i < 8; ++i)
        if (condemned[i] != other.condemned[i] || lastCycle[i] != other.lastCycle[i]) return false;
    return true;
}

// Layout: type byte, takeover flag, eight condemned flags from byte 2, eight 32-bit cycles from
// byte 10, so the last byte written is 41.
int32_t Condemnation::Write(uint8_t* out) const {
    out[0] = 15;
    out[1] = aiTakeover ? 1 : 0;
    for (int i = 0; i < 8; ++i) out[2 + i] = condemned[i] ? 1 : 0;
    for (int i = 0; i < 8; ++i) NetPacket::PutU32(out + 10 + 4 * i, lastCycle[i]);
    return kLength;
}

bool Condemnation::Read(const uint8_t* packet, int32_t length, uint32_t executionCycle, Condemnation& out) {
    if (length != kLength || packet[0] != 15 || packet[1] > 1) return false;
    Condemnation entry;
    entry.aiTakeover = packet[1] == 1;
    // Signed 64-bit bounds keep cycle 0 from wrapping; the lower bound is then -1. At cycle 50 a
    // last cycle of 49 passes and 48 is refused.
    const int64_t low = int64_t(executionCycle) - 1;
    const int64_t high = int64_t(executionCycle) + NetNodeMonitor::kMaxVoteAhead;
    for (int i = 0; i < 8; ++i) {
        if (packet[2 + i] > 1) return false;
        entry.condemned[i] = packet[2 + i] == 1;
        const uint32_t last = NetPacket::GetU32(packet + 10 + 4 * i);
        if (last != kNone && (int64_t(last) < low || int64_t(last) > high)) return false;
        entry.lastCycle[i] = last;
    }
    // Assigned only after the whole packet has passed, so a refused one leaves out untouched.
    out = entry;
    return true;
}

}  // namespace Network

using Network::Condemnation;

NetNodeMonitor::NetNodeMonitor(int32_t localSlot) : m_localSlot(localSlot), m_entryLimit(cfg_entry_rounds) {
    const uint32_t now = plat::ClockMilliseconds();
    m_heartbeat = m_lateSince = m_condemnationSent = now;
    // Starting at now gives a node that has not sent yet the full waiting time before it counts as
    // late.
    for (Node& n : m_nodes) n.lastPacket = now;
}

NetNodeMonitor::~NetNodeMonitor() = default;

void NetNodeMonitor::MarkActive(int32_t node) {
    if (!Valid(node)) return;
    m_nodes[node].active = true;
    m_nodes[node].activeUntil = kEndOfTime;
}

void NetNodeMonitor::MarkDisconnected(int32_t node) {
    if (Valid(node)) m_nodes[node].disconnected = true;
}

void NetNodeMonitor::MarkQuit(int32_t node) {
    if (Valid(node)) m_nodes[node].quit = true;
}

void NetNodeMonitor::SetActiveUntil(int32_t node, uint32_t cycle) {
    if (!Valid(node)) return;
    m_nodes[node].activeUntil = cycle;
    m_nodes[node].active = false;
}

bool NetNodeMonitor::IsActive(int32_t node) const { return Valid(node) && m_nodes[node].active; }
bool NetNodeMonitor::IsDisconnected(int32_t node) const { return Valid(node) && m_nodes[node].disconnected; }
bool NetNodeMonitor::IsQuit(int32_t node) const { return Valid(node) && m_nodes[node].quit; }
bool NetNodeMonitor::IsCondemned(int32_t node) const { return Valid(node) && m_nodes[node].condemned; }

// Walks upward and wraps past the last slot: from node 2 it tries 3, 4 and so on, then 0 and 1.
// With no other active node, node itself comes back.
int32_t NetNodeMonitor::NextActiveNode(int32_t node) const {
    const int32_t from = Valid(node) ? node : kNodeCount - 1;
    for (int32_t i = 1; i < kNodeCount; ++i) {
        const int32_t n = (from + i) % kNodeCount;
        if (m_nodes[n].active) return n;
    }
    return node;
}

// Leaves lastPacket alone, so a node that sends nothing but keep-alives still becomes late.
void NetNodeMonitor::KeepAliveFrom(int32_t node, uint32_t nowMs) {
    if (!Valid(node)) return;
    m_nodes[node].keepAliveSeen = true;
    m_nodes[node].keepAlive = nowMs;
}

uint32_t NetNodeMonitor::LastHeard(int32_t node) const { return Valid(node) ? m_nodes[node].lastPacket : 0; }

int32_t NetNodeMonitor::GetRequestCount(int32_t node) const {
    return Valid(node) ? m_nodes[node].requests : 0;
}

const Condemnation* NetNodeMonitor::GetOwnCondemnation() const {
    return m_table && Valid(m_localSlot) ? &m_table[size_t(m_localSlot)] : nullptr;
}

void NetNodeMonitor::RestartHeartbeat() { m_heartbeat = plat::ClockMilliseconds(); }

// Codes: 0 nothing to report, 1 quit, 2 disconnected, 3 keep-alives but no newer packet, 4 silent
// past the limit. Quit hides disconnected, and 4 hides 3. Entry rounds have their own limit and
// never give 3.
int32_t NetNodeMonitor::GetNodeStatus(int32_t node, uint32_t cycle) const {
    if (!Valid(node) || node == m_localSlot || m_table) return 0;
    const Node& n = m_nodes[node];
    if (!n.active) return 0;
    if (n.quit) return 1;
    if (n.disconnected) return 2;
    const uint32_t now = plat::ClockMilliseconds();
    const bool entry = IsEntryRound(cycle);
    const uint32_t silent = now - n.lastPacket;
    if (silent >= (entry ? kEntryLateMs : kLateMs)) return 4;
    // Holds when no packet came after the last keep-alive: packet at 4800, keep-alive at 5000 and
    // now 5200 give 400 >= 200.
    if (!entry && n.keepAliveSeen && silent >= now - n.keepAlive) return 3;
    return 0;
}

bool NetNodeMonitor::IsAnyNodeLate(uint32_t cycle) {
    m_longWait = false;
    bool late = false;
    if (!m_table)
        for (int32_t s = 0; s < kNodeCount; ++s) {
            if (s == m_localSlot) continue;
            const int32_t status = GetNodeStatus(s, cycle);
            if (status != 0) late = true;
            if (status == 3 || status == 4) m_longWait = true;
        }
    // Only the change from none late to some late sets the mark, so the plurality wait in
    // CheckVote runs from the start of the trouble and later calls do not prolong it.
    if (late && !m_someLate) m_lateSince = plat::ClockMilliseconds();
    m_someLate = late;
    return late;
}

void NetNodeMonitor::CastVote(TransportNetwork& transport, uint32_t cycle, int32_t vote) {
    uint8_t packet[9];
    packet[0] = NetPacket::VOTE;
    NetPacket::PutU32(packet + 1, cycle);
    NetPacket::PutU32(packet + 5, uint32_t(vote));
    transport.SendToAllNodes(packet, 9, false, true);
    RestartHeartbeat();
}

void NetNodeMonitor::RecordVote(int32_t slot, uint32_t cycle, int32_t vote) {
    if (vote != Network::VOTE_AI_TAKEOVER && vote != Network::VOTE_ELIMINATE) return;
    m_votes.Store(cycle, slot, Network::NetworkVote(vote));
}

bool NetNodeMonitor::RequestRound(int32_t node, uint32_t cycle, uint32_t nowMs) {
    if (!Valid(node)) return false;
    Node& n = m_nodes[node];
    // Only a quick repeat for the same cycle is held back; a request for another cycle passes at
    // once.
    if (n.anyRequest && n.lastRequested == cycle && nowMs - n.requestMs < kRequestIntervalMs) return false;
    n.requested.insert(cycle);
    n.anyRequest = true;
    n.lastRequested = cycle;
    n.requestMs = nowMs;
    ++n.requests;
    return true;
}

bool NetNodeMonitor::AcceptsRelayedRound(int32_t node, uint32_t cycle) const {
    return Valid(node) && m_nodes[node].requested.count(cycle) != 0;
}

void NetNodeMonitor::NoteTerminate(int32_t node, uint32_t cycle) {
    if (!Valid(node)) return;
    Node& n = m_nodes[node];
    // The earliest cycle wins; a negative terminateAt means none is noted yet.
    if (n.terminateAt < 0 || int64_t(cycle) < n.terminateAt) n.terminateAt = cycle;
}

void NetNodeMonitor::Condemn(int32_t node) {
    m_nodes[node].active = false;
    m_nodes[node].condemned = true;
}

// Follows the unbroken run of held rounds: at cycle 50 with 50, 51 and 53 held the answer is 51,
// and with 50 absent it is 49. A round behind a gap does not count, since rounds are played in
// order.
uint32_t NetNodeMonitor::LastHeldCycle(TransportNetwork& transport, int32_t node, uint32_t cycle) const {
    uint32_t c = cycle - 1;
    // Rounds are held at most kMaxCyclesAhead beyond E.
    while (c + 1 <= cycle + TransportNetwork::kMaxCyclesAhead && transport.HasRound(node, c + 1)) ++c;
    return c;
}

void NetNodeMonitor::Tick(TransportNetwork& transport, uint32_t cycle) {
    if (cycle >= 1) m_votes.ForgetUpTo(cycle - 1);
    for (Node& n : m_nodes)
        while (!n.requested.empty() && *n.requested.begin() + 2 * TransportNetwork::kMaxCyclesAhead < cycle)
            n.requested.erase(n.requested.begin());
    // Voting comes first so that a condemnation it opens is advanced in the same tick.
    CheckVote(transport, cycle);
    ProgressCondemnation(transport, cycle);
    // Read only now because the steps above may have moved m_heartbeat; with an older reading the
    // unsigned difference could wrap to a huge value and send a needless heartbeat.
    const uint32_t now = plat::ClockMilliseconds();
    if (now - m_heartbeat > kHeartbeatMs) {
        uint8_t packet[1];
        transport.SendToAllNodes(packet, NetPacket::WriteSingle(packet, NetPacket::HEARTBEAT), false, true);
        m_heartbeat = now;
    }
}

void NetNodeMonitor::CheckVote(TransportNetwork& transport, uint32_t cycle) {
    if (!IsAnyNodeLate(cycle)) return;
    int32_t voters = 0, ai = 0, eliminate = 0;
    for (int32_t s = 0; s < kNodeCount; ++s) {
        const Node& n = m_nodes[s];
        if (!n.active || n.activeUntil <= int64_t(cycle)) continue;
        ++voters;
        const Network::NetworkVote vote = m_votes.Get(cycle, s);
        if (vote == Network::VOTE_ELIMINATE) ++eliminate;
        if (vote == Network::VOTE_AI_TAKEOVER) ++ai;
    }
    LLOG(LOG_NET_DIAG, LOG_LOG, "Check Vote: voters %d ai %d eliminate %d\n", voters, ai, eliminate);
    // Half of the voters is enough, and takeover is tested first, so 4 voters split 2 to 2 give
    // takeover. Late nodes that are still active count as voters. With 5 voters, 1 for takeover
    // and 2 for elimination, neither side has half, and elimination wins only once the wait is
    // over.
    if (2 * ai >= voters) {
        CondemnNodes(transport, true, cycle);
    } else if (2 * eliminate >= voters) {
        CondemnNodes(transport, false, cycle);
    } else if (ai + eliminate > 0) {
        const uint32_t limit = IsEntryRound(cycle) ? kEntryPluralityMs : kPluralityMs;
        if (plat::ClockMilliseconds() - m_lateSince >= limit) CondemnNodes(transport, ai >= eliminate, cycle);
    }
}

void NetNodeMonitor::SendCondemnation(TransportNetwork& transport, const Condemnation& entry) {
    uint8_t packet[Condemnation::kLength];
    entry.Write(packet);
    transport.SendToAllNodes(packet, Condemnation::kLength, true, true);
    RestartHeartbeat();
}

void NetNodeMonitor::CondemnNodes(TransportNetwork& transport, bool aiTakeover, uint32_t cycle) {
    LLOG(LOG_NET_WARN, LOG_WARN, "CondemnNodes on network cycle %d %s\n", int(cycle),
         aiTakeover ? "AI_TAKEOVER" : "ELIMINATE");
    Condemnation entry;
    entry.aiTakeover = aiTakeover;
    for (int32_t s = 0; s < kNodeCount; ++s) {
        if (s == m_localSlot || GetNodeStatus(s, cycle) == 0) continue;
        Condemn(s);
        entry.condemned[s] = true;
        entry.lastCycle[s] = LastHeldCycle(transport, s, cycle);
    }
    // Must follow the loop: once the table exists GetNodeStatus returns 0, and no node would be
    // condemned.
    m_table = std::make_unique<Condemnation[]>(kNodeCount);
    if (Valid(m_localSlot)) m_table[size_t(m_localSlot)] = entry;
    m_condemnationSent = plat::ClockMilliseconds();
    SendCondemnation(transport, entry);
}

void NetNodeMonitor::ReceiveCondemnation(int32_t slot, const Condemnation& entry) {
    if (!Valid(slot) || !m_nodes[slot].active) return;
    if (!m_table) {
        bool any = false;
        for (int32_t s = 0; s < kNodeCount; ++s)
            if (entry.condemned[s] && m_nodes[s].active) any = true;
        // An entry that names no node still active here has nothing left to settle and must not
        // open a new table.
        if (!any) return;
        m_table = std::make_unique<Condemnation[]>(kNodeCount);
        m_condemnationSent = plat::ClockMilliseconds();
    }
    m_table[size_t(slot)] = entry;
}

// Folds a peer's entry into ours and tells whether ours changed. Changes go one way: takeover
// turns on, slots are added, cycles rise. Where ours is ahead nothing happens here; the peer
// catches up in its own merge.
bool NetNodeMonitor::MergeCondemnation(TransportNetwork& transport, Condemnation& own,
                                       const Condemnation& other, uint32_t cycle) {
    bool changed = false;
    if (other.aiTakeover && !own.aiTakeover) {
        own.aiTakeover = true;
        changed = true;
    }
    for (int32_t s = 0; s < kNodeCount; ++s) {
        if (!other.condemned[s] || own.condemned[s]) continue;
        Condemn(s);
        own.condemned[s] = true;
        own.lastCycle[s] = LastHeldCycle(transport, s, cycle);
        changed = true;
    }
    for (int32_t s = 0; s < kNodeCount; ++s) {
        // "None" is no cycle to reach: only condemned slots are extended.
        if (!own.condemned[s] || !other.condemned[s] || own.lastCycle[s] >= other.lastCycle[s]) continue;
        // Moves one round per call: ours at 51 and theirs at 53 becomes 52 if that round is held,
        // and 53 on a later tick. A round not held is requested, and our cycle stays until it
        // arrives.
        const uint32_t next = own.lastCycle[s] + 1;
        if (transport.HasRound(s, next)) {
            own.lastCycle[s] = next;
            Condemn(s);
            changed = true;
        } else {
            transport.RequestRound(s, next);
        }
    }
    return changed;
}

void NetNodeMonitor::ProgressCondemnation(TransportNetwork& transport, uint32_t cycle) {
    if (!m_table || !Valid(m_localSlot)) return;
    Condemnation& own = m_table[size_t(m_localSlot)];
    for (int32_t s = 0; s < kNodeCount; ++s) {
        if (s == m_localSlot || !m_nodes[s].active || !m_table[size_t(s)].condemned[m_localSlot]) continue;
        // The session splits: the others play on without this node, and it
        // without them (their teams handed to the computer here).
        LLOG(LOG_NET_WARN, LOG_WARN, "Node %d condemned this node: giving up every other node at cycle %d\n",
             int(s), int(cycle));
        for (int32_t o = 0; o < kNodeCount; ++o) {
            if (o == m_localSlot || !m_nodes[o].active) continue;
            Condemn(o);
            transport.InjectTerminateRound(o, cycle, true, false, false, false, true);
        }
        // One accuser is enough. No other node is active now, so the loops below change nothing
        // and the table is applied in this same call.
        break;
    }
    const uint32_t now = plat::ClockMilliseconds();
    bool changed = false;
    bool agreed = true;
    for (int32_t s = 0; s < kNodeCount; ++s) {
        // A node that falls silent during the exchange would hold up agreement, so it is condemned
        // as well.
        if (s == m_localSlot || !m_nodes[s].active || now - m_nodes[s].lastPacket <= kSilentCondemnMs)
            continue;
        Condemn(s);
        own.condemned[s] = true;
        own.lastCycle[s] = LastHeldCycle(transport, s, cycle);
        changed = true;
        agreed = false;
    }
    for (int32_t s = 0; s < kNodeCount; ++s) {
        if (s == m_localSlot || !m_nodes[s].active) continue;
        const Condemnation other = m_table[size_t(s)];
        // Compared before merging, so a difference the merge removes still counts in this tick. A
        // peer that has not answered has a blank row, which differs from ours once we condemn
        // somebody.
        if (other != own) agreed = false;
        if (MergeCondemnation(transport, own, other, cycle)) changed = true;
    }
    if (changed) {
        LLOG(LOG_NET_DIAG, LOG_LOG, "Re-sending our condemnation packet (it changed)\n");
        SendCondemnation(transport, own);
        m_condemnationSent = plat::ClockMilliseconds();
    } else if (agreed) {
        LLOG(LOG_NET_DIAG, LOG_LOG, "All remaining nodes are agreed!\n");
        ApplyCondemnation(transport);
    } else if (now - m_condemnationSent >= kResendMs) {
        LLOG(LOG_NET_DIAG, LOG_LOG, "Re-sending our condemnation packet (timeout)\n");
        SendCondemnation(transport, own);
        m_condemnationSent = plat::ClockMilliseconds();
    }
}

void NetNodeMonitor::ApplyCondemnation(TransportNetwork& transport) {
    // Copied because the reset frees the row; for the same reason the caller must not touch its
    // reference afterwards.
    const Condemnation own = m_table[size_t(m_localSlot)];
    m_table.reset();
    for (int32_t s = 0; s < kNodeCount; ++s) {
        if (!own.condemned[s]) continue;
        const Node& n = m_nodes[s];
        // The terminate round goes one past the agreed last cycle, 52 for 51, so the remaining
        // nodes first play the same rounds of the dropped node. Quit takes precedence over
        // disconnected, and at most one of the three flags built from them is set.
        transport.InjectTerminateRound(s, own.lastCycle[s] + 1, own.aiTakeover, !n.quit && !n.disconnected,
                                       n.quit, n.disconnected && !n.quit, false);
    }
}
