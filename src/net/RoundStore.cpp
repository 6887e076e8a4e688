/*
 * Gathers the rounds of a cycle and plays them once the caller finds them complete. Each query
 * asks the transport which nodes are expected and passes over the rest, so a node that isn't
 * expected can't hold up a cycle. ExecuteCycle doesn't check completeness itself: call
 * HasAllRounds first, and RequestOverdueRounds while it is false.
 */
#include "net/RoundStore.h"

#include "net/Net.h"
#include "net/Transport.h"

namespace Network {

bool RoundStore::StoreBytes(uint32_t cycle, int32_t node, const uint8_t* bytes, int32_t length) {
    // Checked before a slot is taken, so a refused round replaces nothing.
    if (!RoundBuffer::IsAcceptable(bytes, length)) return false;
    return Emplace(cycle, node, RoundBuffer::Accepted{bytes, length}) != nullptr;
}

// True when no node is expected, as nothing is then missing.
bool RoundStore::HasAllRounds(const Transport& transport, uint32_t cycle) const {
    for (int32_t node = 0; node < kNodeCount; ++node)
        if (transport.IsNodeExpected(node, cycle) && !HasRound(node, cycle)) return false;
    return true;
}

int32_t RoundStore::GetProposedRate(const Transport& transport, uint32_t cycle) const {
    int32_t rate = 0;
    // Tells a real proposal from the starting 0, which would otherwise win each comparison.
    // Proposals of 20, 15 and 30 give 15.
    bool any = false;
    for (int32_t node = 0; node < kNodeCount; ++node) {
        if (!transport.IsNodeExpected(node, cycle)) continue;
        const RoundBuffer* round = GetRound(node, cycle);
        if (!round) continue;
        if (!any || round->GetRate() < rate) rate = round->GetRate();
        any = true;
    }
    return rate;
}

// Keeps no record of what it asked for, so each call repeats the request for every round still
// missing.
void RoundStore::RequestOverdueRounds(Transport& transport, uint32_t cycle) const {
    for (int32_t node = 0; node < kNodeCount; ++node) {
        if (!transport.IsNodeExpected(node, cycle) || HasRound(node, cycle)) continue;
        LLOG(LOG_NET_WARN, LOG_WARN, "RoundStore asking for overdue packet for node %d round %d\n", node,
             int(cycle));
        transport.RequestRound(node, cycle);
    }
}

void RoundStore::ExecuteCycle(Transport& transport, uint32_t cycle) {
    LLOG(LOG_NET_DIAG, LOG_LOG, "Executing Network Round %d\n", int(cycle));
    for (int32_t node = 0; node < kNodeCount; ++node) {
        if (!transport.IsNodeExpected(node, cycle)) continue;
        RoundBuffer* round = Find(node, cycle);
        if (!round) {
            LLOG(LOG_NET_ERR, LOG_ERROR, "RoundStore has no round of node %d for cycle %d\n", node,
                 int(cycle));
            continue;
        }
        LLOG(LOG_NET_XBOX, LOG_LOG, "%d:: RND EXEC %d::%04d CYCLE DONE...\n",
             int(transport.GetExecutedCycleCount()), 8, int(cycle));
        // A node's orders have all run before the next node is looked at. The round stays stored
        // until ForgetUpTo removes its cycle.
        round->Execute(transport, node);
    }
}

}  // namespace Network
