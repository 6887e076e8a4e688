// The flexible orders a round being built holds after its Checksum order,
// read back as the executing machines would (tests of the order road).
#pragma once

#include <memory>
#include <vector>

#include "command/CommandDispatcher.h"
#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "net/NetOrder.h"
#include "net/QueuedOrders.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"

using RoundOrders = std::vector<std::unique_ptr<NetOrderFlexible>>;

inline RoundOrders ReadRoundOrders(const RoundBuffer& round) {
    RoundOrders orders;
    int32_t at = RoundBuffer::kBeginLength;
    while (at < round.GetLength()) {
        NetOrderCursor cursor;
        cursor.InitRead(round.GetBytes() + at, round.GetLength() - at);
        NetOrderFlexible* order = MakeFlexibleNetOrder(cursor);
        if (!order) break;
        at += order->GetSize();
        orders.emplace_back(order);
    }
    return orders;
}

// The orders of one type, as their class.
template <class T>
std::vector<const T*> RoundOrdersOf(uint8_t type, const RoundOrders& orders) {
    std::vector<const T*> out;
    for (const auto& o : orders)
        if (o->GetType() == type) out.push_back(static_cast<const T*>(o.get()));
    return out;
}

// A test's round begun and made the one orders go into.
inline void BeginTestRound(RoundBuffer& round) {
    round.Begin(0, 0, 0, 0);
    RoundBuffer::SetCurrent(&round);
}

// Orders no longer go into the test's round; what is queued, the selection,
// the command mode and the interface state are dropped.
inline void EndTestRoundAndInterface() {
    RoundBuffer::SetCurrent(nullptr);
    QueuedOrders::Flush();
    if (GetMainOverview()) GetMainOverview()->ClearSelection();
    GetCurrentModeInfo().Reset(CMD_DEFAULT);
    ResetInterfaceState();
}

// The round built so far executed on the session's transport, as a frame's
// round step does, and a new round begun to take the next orders.
inline void ExecuteTestRound(RoundBuffer& round) {
    RoundBuffer::SetCurrent(nullptr);
    round.Execute(*Transport::GetSessionTransport(), 0);
    round.Begin(0, 0, 0, 0);
    QueuedOrders::Flush();
    RoundBuffer::SetCurrent(&round);
}
