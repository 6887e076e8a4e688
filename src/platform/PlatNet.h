// Network identity of this machine: new GUIDs for sessions and multiplayer
// saves (from the kernel's random source), the host name and the machine's
// IPv4 addresses.
// Threads: any; no shared state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// 16 bytes in the usual GUID byte order: a 32-bit, two 16-bit words (each
// little-endian) and 8 bytes.
struct Guid {
    static constexpr int kSize = 16;
    uint8_t bytes[kSize] = {};

    bool operator==(const Guid& other) const;
    bool operator!=(const Guid& other) const { return !(*this == other); }
    bool IsNull() const;
};

// A new random (version 4) GUID. Falls back to a clock-seeded generator only
// when the kernel source fails, which is logged.
Guid NewGuid();

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in lower case.
std::string GuidToString(const Guid& guid);

// The host name cut to maxLength characters; empty on failure.
std::string GetLocalHostName(int maxLength = 80);

// The IPv4 addresses of the machine's interfaces that are up, as dotted
// texts, loopback last; empty on failure.
std::vector<std::string> GetLocalIPv4Addresses();

}  // namespace plat
