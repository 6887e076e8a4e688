// Random packets into the map download's two receivers and the condemnation
// reader. The first byte picks the target (host, joiner, joiner holding a
// manifest, condemnation) and the execution cycle, the second the sender's
// slot; the rest is the packet, in a buffer of exactly its length so a read
// past it is caught. Nothing may crash and what is kept stays within its
// bounds. The joiner's step, which saves a finished image, is left out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/FileTransfer.h"
#include "net/GameSetup.h"
#include "net/NetNodeMonitor.h"
#include "net/TransportNetwork.h"

namespace {

class FuzzNetwork : public TransportNetwork {
public:
    void SendTo(uint32_t, const uint8_t* packet, int32_t length) override { Check(packet, length); }
    void SendToAll(const uint8_t* packet, int32_t length, bool, bool) override { Check(packet, length); }
    void UpdateSessionListing() override {}
    void OnHostLaunch() override {}

    static void Check(const uint8_t* packet, int32_t length) {
        if (packet == nullptr || length < 1 || length > NetPacket::kMaxLength) std::abort();
    }
};

void MakeSetup(FuzzNetwork& net, bool host) {
    net.CreateGameSetup(host, host ? 0 : 1, 0);
    GameSetupDetails& d = net.GetGameSetup()->GetDetails();
    for (int32_t slot = 0; slot < 4; ++slot) {
        d.m_slots[slot].m_type = SetupSlotType::Human;
        d.m_slots[slot].m_nodeId = 100 + slot;
    }
    net.SetState(Transport::STATE_SETUP);
}

void Receive(FileTransferManager& manager, int32_t slot, const std::vector<uint8_t>& packet) {
    // The dispatch hands over type-11 packets of 8 to 492 bytes only.
    if (packet.size() < 8 || packet.size() > size_t(FileTransfer::kDataLength)) return;
    manager.Receive(slot, packet.data(), int32_t(packet.size()));
    manager.Receive(slot, packet.data(), int32_t(packet.size()));
    if (manager.IsServer()) manager.Process();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int32_t target = data[0] & 3;
    const uint32_t cycle = uint32_t(data[0] >> 2) * 37u;
    const int32_t slot = int32_t(data[1] & 15) - 4;  // -4 .. 11: outside the slots too
    std::vector<uint8_t> packet(data + 2, data + size);
    if (!packet.empty()) packet[0] = target == 3 ? 15 : 11;
    FuzzNetwork net;
    if (target == 0) {
        MakeSetup(net, true);
        FileTransferServerManager server(net, "Missing.sol");
        Receive(server, slot, packet);
        for (int32_t s = 0; s < 8; ++s) {
            const float p = server.GetClientProgress(s);
            if (!(p >= 0.0f && p <= 100.0f)) std::abort();
        }
    } else if (target == 1 || target == 2) {
        MakeSetup(net, false);
        FileTransferClientManager client(net, "Tiny.sol");
        if (target == 2) {
            FileTransfer::Manifest m;
            std::memcpy(m.name, "Tiny", 5);
            m.transferId = 1;
            m.present[0] = true;
            m.size[0] = 1000;
            uint8_t manifest[FileTransfer::kManifestLength];
            m.Write(manifest);
            client.Receive(0, manifest, FileTransfer::kManifestLength);
        }
        Receive(client, slot, packet);
        const float p = client.GetProgress();
        if (!(p >= 0.0f && p <= 100.0f)) std::abort();
        if (client.IsDone()) std::abort();
    } else {
        Network::Condemnation entry;
        if (Network::Condemnation::Read(packet.empty() ? nullptr : packet.data(), int32_t(packet.size()),
                                        cycle, entry)) {
            if (packet.size() != size_t(Network::Condemnation::kLength)) std::abort();
            for (uint32_t last : entry.lastCycle)
                if (last != Network::Condemnation::kNone && (last + 1 < cycle || last > cycle + 64))
                    std::abort();
        }
    }
    return 0;
}
