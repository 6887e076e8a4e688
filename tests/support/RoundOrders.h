// The flexible orders a round being built holds after its Checksum order,
// read back as the executing machines would (tests of the order road).
#pragma once

#include <memory>
#include <vector>

#include "net/NetOrder.h"
#include "net/RoundBuffer.h"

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
