// Random packets through the dispatch of the network transport, on a host
// and on a joiner in the idle, joining, set-up and running states. The
// first byte picks node and state, the second the sender; the rest is the
// packet, in a buffer of exactly its length so a read past it is caught.
// Nothing may crash, and the stores stay bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/GameSetup.h"
#include "net/TransportNetwork.h"

namespace {

class FuzzNetwork : public TransportNetwork {
public:
    void SendTo(uint32_t, const uint8_t* packet, int32_t length) override { Check(packet, length); }
    void SendToAll(const uint8_t* packet, int32_t length, bool, bool) override { Check(packet, length); }
    void UpdateSessionListing() override {}
    void OnHostLaunch() override {}
    void OnNodeQuit(int32_t) override {}

    static void Check(const uint8_t* packet, int32_t length) {
        if (packet == nullptr || length < 1 || length > NetPacket::kMaxLength) std::abort();
    }
};

void Run(bool host, int32_t state, uint32_t address, const uint8_t* data, size_t size) {
    FuzzNetwork net;
    net.CreateGameSetup(host, host ? 0 : 1, 0);
    GameSetupDetails& d = net.GetGameSetup()->GetDetails();
    for (int32_t slot = 0; slot < 4; ++slot) {
        d.m_slots[slot].m_type = SetupSlotType::Human;
        d.m_slots[slot].m_nodeId = 100 + slot;
        d.m_slots[slot].m_group = 1;
    }
    net.SetState(state);
    if (state == Transport::STATE_RUNNING) {
        net.CreateLockstepObjects();
        for (int32_t slot = 0; slot < 4; ++slot) net.GetNodeMonitor()->MarkActive(slot);
    }
    std::vector<uint8_t> packet(data, data + size);
    net.HandlePacket(address, packet.empty() ? nullptr : packet.data(), int32_t(packet.size()));
    // A second copy of the same packet, then the per-frame step.
    net.HandlePacket(address, packet.empty() ? nullptr : packet.data(), int32_t(packet.size()));
    net.Service();
    if (net.GetRoundStore() && net.GetRoundStore()->GetCycleCount() > 1) std::abort();
    for (int32_t slot = 0; slot < TransportNetwork::kSlotCount; ++slot) {
        if (net.GetSlotMarkedObjects(slot).size() > size_t(NetPacket::kMaxLength / 4)) std::abort();
        const float p = net.GetNodeLoadProgress(slot);
        if (!(p >= 0.0f && p <= 1.0f)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const int32_t kStates[4] = {Transport::STATE_IDLE, Transport::STATE_JOINING,
                                       Transport::STATE_SETUP, Transport::STATE_RUNNING};
    const bool host = (data[0] & 4) != 0;
    const int32_t state = kStates[data[0] & 3];
    const uint32_t address = 100u + (data[1] & 7u);
    Run(host, state, address, data + 2, size - 2);
    return 0;
}
