// Random rounds through the receive path: the length check, the simple-order
// parse and the real flexible orders, executed against a world where every
// handle resolves to something. Nothing may read past the round, and
// whatever the factory builds, written and re-read, gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "net/GameSetup.h"
#include "net/NetOrder.h"
#include "net/NetOrderServices.h"
#include "net/NetOrderTypes.h"
#include "net/RoundBuffer.h"
#include "net/TransportLocal.h"

namespace {

struct Setup {
    Setup() {
        RegisterFlexibleNetOrders();
        // A handle's low bits pick its kinds, flags and team.
        GetNetOrderServices().lookup = [](uint32_t handle, NetEntityInfo& out) {
            out.kind = handle & 0xC;
            out.dead = (handle & 0x1) != 0;
            out.directControl = (handle & 0x2) != 0;
            out.playerFocus = (handle & 0x10) != 0;
            out.team = static_cast<int32_t>((handle >> 5) & 7);
            return (handle & 0x100) == 0;
        };
        GetNetOrderServices().getMatrix = [](uint32_t, Matrix34& out) {
            out = Matrix34Identity;
            return true;
        };
    }
};

std::vector<uint8_t> Write(const NetOrderFlexible& order) {
    std::vector<uint8_t> bytes(static_cast<size_t>(order.GetSize()));
    NetOrderCursor cursor;
    cursor.Init(bytes.data(), order.GetSize());
    order.Serialize(cursor);
    if (cursor.IsOverrun() || cursor.GetConsumed() != order.GetSize()) std::abort();
    return bytes;
}

void CheckRoundTrip(const uint8_t* data, int32_t size) {
    NetOrderCursor cursor;
    cursor.InitRead(data, size);
    std::unique_ptr<NetOrderFlexible> order(MakeFlexibleNetOrder(cursor));
    if (!order) return;
    if (cursor.GetConsumed() != order->GetSize()) std::abort();
    const std::vector<uint8_t> first = Write(*order);
    NetOrderCursor again;
    again.InitRead(first.data(), static_cast<int32_t>(first.size()));
    std::unique_ptr<NetOrderFlexible> rebuilt(MakeFlexibleNetOrder(again));
    if (!rebuilt || again.GetConsumed() != static_cast<int32_t>(first.size())) std::abort();
    if (Write(*rebuilt) != first) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size < 1) return 0;
    const int32_t length = static_cast<int32_t>(size > 600 ? 600 : size - 1);
    CheckRoundTrip(data + 1, length);

    // The first byte picks the executing node; the rest is the round.
    const int32_t node = data[0] % 9;
    TransportLocal transport;
    Transport::SetSessionTransport(&transport);
    transport.SetState(Transport::STATE_RUNNING);
    transport.CreateGameSetup(true, 0, 0);
    for (int32_t slot = 0; slot < 4; ++slot) {
        transport.GetGameSetup()->SetSlotType(slot,
                                              slot == 3 ? SetupSlotType::ComputerHard : SetupSlotType::Human);
        transport.GetGameSetup()->SetSlotTeam(slot, slot);
    }
    RoundBuffer round;
    if (round.Assign(data + 1, length)) round.Execute(transport, node);
    Transport::SetSessionTransport(nullptr);
    return 0;
}
