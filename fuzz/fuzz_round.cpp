// Random rounds through the receive path: the length check, the simple-order
// parse and the flexible-order factory with a cursor-reading order. Nothing
// may read past the round.
#include <cstddef>
#include <cstdint>

#include "core/LDynArray.h"
#include "core/LStr.h"
#include "net/NetOrder.h"
#include "net/RoundBuffer.h"
#include "net/TransportLocal.h"

namespace {

// Reads every kind of cursor field, as the flexible orders do.
class FuzzOrder : public NetOrderFlexible {
public:
    FuzzOrder(uint8_t type, NetOrderCursor& cursor) : NetOrderFlexible(type) {
        m_handle = cursor.ReadUInt();
        cursor.ReadText(m_name);
        cursor.ReadHandles(m_handles);
        cursor.ReadVector(m_point);
        m_flag = cursor.ReadFlag();
        m_size = cursor.GetConsumed();
    }
    int32_t GetSize() const override { return m_size; }
    void Execute(Transport&, int32_t) override {
        volatile uint32_t sink = m_handle + static_cast<uint32_t>(m_name.GetLength() + m_handles.Count());
        for (uint32_t h : m_handles) sink = sink + h;
        (void)sink;
    }
    void Serialize(NetOrderCursor& cursor) const override { cursor.WriteByte(GetType()); }

private:
    uint32_t m_handle = 0;
    LStr m_name;
    LDynArrayBase<uint32_t> m_handles;
    float m_point[3] = {};
    bool m_flag = false;
    int32_t m_size = 0;
};

NetOrderFlexible* MakeFuzzOrder(uint8_t type, NetOrderCursor& cursor) { return new FuzzOrder(type, cursor); }

struct Setup {
    Setup() {
        for (uint8_t type = 11; type <= 20; ++type) NetOrderFactory::Register(type, &MakeFuzzOrder);
        Transport::SetSessionTransport(&transport);
        transport.SetState(Transport::STATE_RUNNING);
    }
    TransportLocal transport;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size < 1) return 0;
    // The first byte picks the executing node; the rest is the round.
    const int32_t node = data[0] % 9;
    RoundBuffer round;
    if (!round.Assign(data + 1, static_cast<int32_t>(size > 600 ? 600 : size - 1))) return 0;
    round.Execute(setup.transport, node);
    return 0;
}
