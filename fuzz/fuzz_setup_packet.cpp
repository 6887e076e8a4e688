// Random set-up packets and change requests through the receive path: the
// packet reader with its checks, the host's and a joiner's apply, and the
// host's handling of requests. Nothing may crash, and a block the reader
// accepts, packed again, reads back to the same block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/GameSetup.h"
#include "net/MPMapDescriptor.h"
#include "net/SetupPacket.h"

namespace {

void Image(const GameSetupDetails& d, uint8_t (&out)[GameSetupDetails::kSize]) { d.Write(out); }

void CheckPacket(const uint8_t* data, size_t size, GameSetup& host, GameSetup& joiner) {
    GameSetupDetails first;
    if (!ReadSetupPacket(data, size, first)) return;
    uint8_t packet[kSetupPacketSize];
    BuildSetupPacket(first, packet);
    GameSetupDetails second;
    if (!ReadSetupPacket(packet, sizeof packet, second)) std::abort();
    uint8_t a[GameSetupDetails::kSize];
    uint8_t b[GameSetupDetails::kSize];
    Image(first, a);
    Image(second, b);
    if (std::memcmp(a, b, sizeof a) != 0) std::abort();
    joiner.ApplyDetails(first);
    host.ApplyDetails(first);
    if (host.GetDetails().FindBadField() || joiner.GetDetails().FindBadField()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_services = [] {
        GetNetSetupServices().raceCount = [] { return 4; };
        return true;
    }();
    (void)s_services;
    if (size < 1) return 0;
    GameSetup host(nullptr, true, 0, 0);
    GameSetup joiner(nullptr, false, 1, 0);
    for (int32_t slot = 0; slot < 4; ++slot) {
        host.SetSlotType(slot, slot == 3 ? SetupSlotType::ComputerHard : SetupSlotType::Human);
        host.SetSlotNodeId(slot, 100 + slot);
    }

    // Byte 0 bit 0: the packet as given, or stamped with the right size and
    // type so the checks behind the size test are reached.
    const uint8_t mode = data[0];
    ++data;
    --size;
    if (mode & 1) {
        CheckPacket(data, size > 600 ? 600 : size, host, joiner);
    } else if (size >= kSetupPacketSize) {
        uint8_t packet[kSetupPacketSize];
        std::memcpy(packet, data, sizeof packet);
        packet[0] = kSetupPacketType;
        CheckPacket(packet, sizeof packet, host, joiner);
        data += kSetupPacketSize;
        size -= kSetupPacketSize;
    }

    // The rest: change requests of 13 bytes, each behind one byte naming its sender.
    while (size >= 1 + kSetupChangeRequestSize) {
        const int32_t node = 100 + (data[0] % 6);
        uint8_t request[kSetupChangeRequestSize];
        std::memcpy(request, data + 1, sizeof request);
        if (mode & 2) request[0] = kSetupChangeRequestType;
        ReceiveChangeRequest(host, node, request, sizeof request);
        SetupChangeRequest parsed;
        if (ReadChangeRequest(request, sizeof request, parsed))
            host.HandleChangeRequest(data[0] % 10 - 1, parsed.kind, parsed.reserved, parsed.value);
        if (host.GetDetails().FindBadField()) std::abort();
        data += 1 + kSetupChangeRequestSize;
        size -= 1 + kSetupChangeRequestSize;
    }
    // What the host holds after all that still travels.
    uint8_t packet[kSetupPacketSize];
    BuildSetupPacket(host.GetDetails(), packet);
    GameSetupDetails sent;
    if (!ReadSetupPacket(packet, sizeof packet, sent)) std::abort();
    return 0;
}
