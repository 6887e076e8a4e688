// The watch over the other nodes of a running network game: when each was
// last heard from, whether it left the session, quit or only sends
// keep-alives from its menu; the players' votes on a silent node; and the
// condemnation, by which the remaining nodes agree which nodes are gone and
// up to which cycle their rounds count, before a terminate round for each is
// placed at that cycle on every node. Also the heartbeat that keeps a quiet
// node heard and the requests for missing rounds.
// Status, votes and condemnation run on the clock; the lockstep sees only
// the terminate rounds all nodes agree on.
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <set>

#include "net/RoundStore.h"

class TransportNetwork;

// Cycles from the start in which nodes may still be loading (sim-affecting).
extern int cfg_entry_rounds;

namespace Network {

enum NetworkVote : int32_t { VOTE_NONE = 0, VOTE_AI_TAKEOVER = 1, VOTE_ELIMINATE = 2 };

// The votes by cycle, then by slot.
class VoteStore : public DataStore<NetworkVote> {
public:
    NetworkVote Get(uint32_t cycle, int32_t slot) const {
        const NetworkVote* vote = Find(slot, cycle);
        return vote ? *vote : VOTE_NONE;
    }
};

// One node's view of which slots are condemned; also the 42-byte packet.
struct Condemnation {
    static constexpr int32_t kLength = 42;
    // A slot without a last cycle.
    static constexpr uint32_t kNone = 0x7FFFFFFFu;

    bool aiTakeover = false;
    bool condemned[8] = {};
    uint32_t lastCycle[8] = {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone};

    bool operator==(const Condemnation& other) const;
    bool operator!=(const Condemnation& other) const { return !(*this == other); }
    int32_t Write(uint8_t* out) const;
    // Refused (false) unless the length is exact, the bytes are 0 or 1 and
    // each last cycle is "none" or within E - 1 .. E + 64.
    static bool Read(const uint8_t* packet, int32_t length, uint32_t executionCycle, Condemnation& out);
};

}  // namespace Network

class NetNodeMonitor {
public:
    static constexpr int32_t kNodeCount = 8;
    // A round asked for again no sooner than this after the last request.
    static constexpr uint32_t kRequestIntervalMs = 3000;
    static constexpr uint32_t kEndOfTime = 0x7FFFFFFFu;
    static constexpr uint32_t kLateMs = 3000;
    static constexpr uint32_t kEntryLateMs = 15000;
    static constexpr uint32_t kPluralityMs = 15000;
    static constexpr uint32_t kEntryPluralityMs = 45000;
    static constexpr uint32_t kSilentCondemnMs = 10000;
    static constexpr uint32_t kHeartbeatMs = 1000;
    static constexpr uint32_t kResendMs = 1000;
    static constexpr int32_t kShortVoteDelayMs = 1000;
    static constexpr int32_t kLongVoteDelayMs = 30000;
    // Votes may name cycles this far ahead of the execution cycle.
    static constexpr uint32_t kMaxVoteAhead = 64;

    explicit NetNodeMonitor(int32_t localSlot);
    ~NetNodeMonitor();

    void MarkActive(int32_t node);
    void MarkDisconnected(int32_t node);
    void MarkQuit(int32_t node);
    // The node's terminate order ran at cycle: it takes part no further.
    void SetActiveUntil(int32_t node, uint32_t cycle);
    bool IsActive(int32_t node) const;
    bool IsDisconnected(int32_t node) const;
    bool IsQuit(int32_t node) const;
    bool IsCondemned(int32_t node) const;
    // Inline, as HeardFrom: a round step asks them for every node.
    bool IsActiveInCycle(int32_t node, uint32_t cycle) const {
        return Valid(node) && m_nodes[node].activeUntil >= int64_t(cycle);
    }
    // After node, wrapping, the first active slot; node itself when none.
    int32_t NextActiveNode(int32_t node) const;
    void HeardFrom(int32_t node, uint32_t nowMs) {
        if (Valid(node)) m_nodes[node].lastPacket = nowMs;
    }
    void KeepAliveFrom(int32_t node, uint32_t nowMs);
    uint32_t LastHeard(int32_t node) const;
    int32_t GetLocalSlot() const { return m_localSlot; }
    int32_t GetRequestCount(int32_t node) const;

    // Status of a slot at execution cycle E: 0 fine, 1 quit, 2 disconnected,
    // 3 only keep-alives, 4 silent.
    int32_t GetNodeStatus(int32_t node, uint32_t cycle) const;
    bool IsAnyNodeLate(uint32_t cycle);
    int32_t GetVoteDelay() const { return m_longWait ? kLongVoteDelayMs : kShortVoteDelayMs; }
    bool IsEntryRound(uint32_t cycle) const { return cycle <= uint32_t(m_entryLimit); }

    void CastVote(TransportNetwork& transport, uint32_t cycle, int32_t vote);
    void RecordVote(int32_t slot, uint32_t cycle, int32_t vote);
    int32_t GetNodeVote(uint32_t cycle, int32_t slot) const { return m_votes.Get(cycle, slot); }
    void ReceiveCondemnation(int32_t slot, const Network::Condemnation& entry);
    bool IsCondemning() const { return m_table != nullptr; }
    const Network::Condemnation* GetOwnCondemnation() const;

    // Whether a request for node's round of cycle may go out now (one per
    // kRequestIntervalMs for one cycle); remembers it so the relayed answer is accepted.
    bool RequestRound(int32_t node, uint32_t cycle, uint32_t nowMs);
    // A round of node for cycle that another node relays: only one asked for.
    bool AcceptsRelayedRound(int32_t node, uint32_t cycle) const;
    // A terminate round was placed for node at cycle: rounds of that node
    // for it and later cycles are not taken any more.
    void NoteTerminate(int32_t node, uint32_t cycle);
    bool IsPastTerminate(int32_t node, uint32_t cycle) const {
        return Valid(node) && m_nodes[node].terminateAt >= 0 && int64_t(cycle) >= m_nodes[node].terminateAt;
    }
    void RestartHeartbeat();

    // Once per service while the game runs.
    void Tick(TransportNetwork& transport, uint32_t cycle);

private:
    struct Node {
        int64_t activeUntil = -1;
        bool condemned = false;
        bool active = false;
        uint32_t lastPacket = 0;
        std::set<uint32_t> requested;
        bool disconnected = false;
        bool quit = false;
        uint32_t lastRequested = 0;
        bool anyRequest = false;
        uint32_t requestMs = 0;
        bool keepAliveSeen = false;
        uint32_t keepAlive = 0;
        int32_t requests = 0;
        int64_t terminateAt = -1;
    };
    static bool Valid(int32_t node) { return node >= 0 && node < kNodeCount; }
    void Condemn(int32_t node);
    // The largest c >= E - 1 such that the rounds of node for E..c are held.
    uint32_t LastHeldCycle(TransportNetwork& transport, int32_t node, uint32_t cycle) const;
    void CheckVote(TransportNetwork& transport, uint32_t cycle);
    void CondemnNodes(TransportNetwork& transport, bool aiTakeover, uint32_t cycle);
    void ProgressCondemnation(TransportNetwork& transport, uint32_t cycle);
    bool MergeCondemnation(TransportNetwork& transport, Network::Condemnation& own,
                           const Network::Condemnation& other, uint32_t cycle);
    void ApplyCondemnation(TransportNetwork& transport);
    void SendCondemnation(TransportNetwork& transport, const Network::Condemnation& entry);

    uint32_t m_heartbeat = 0;
    uint32_t m_lateSince = 0;
    bool m_someLate = false;
    int32_t m_localSlot;
    Node m_nodes[kNodeCount];
    Network::VoteStore m_votes;
    std::unique_ptr<Network::Condemnation[]> m_table;
    uint32_t m_condemnationSent = 0;
    bool m_longWait = false;
    int32_t m_entryLimit;
};
