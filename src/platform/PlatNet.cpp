/*
 * Builds random GUIDs and their text form, and asks the system for the host name and the IPv4
 * addresses of its interfaces. NewGuid takes its bytes from FillRandom, then overwrites the
 * version and variant bits, and GuidToString prints the stored bytes field by field. The two
 * network queries stand alone and report failure as an empty result.
 */
#include "platform/PlatNet.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

namespace plat {

bool Guid::operator==(const Guid& other) const { return std::memcmp(bytes, other.bytes, kSize) == 0; }

bool Guid::IsNull() const {
    for (uint8_t b : bytes)
        if (b != 0) return false;
    return true;
}

static bool FillRandom(uint8_t* out, size_t n) {
    // getrandom may hand over fewer bytes than asked or be cut short by a signal, so the loop goes
    // on from done until all n are filled. On failure errno stays as getrandom set it, and NewGuid
    // prints it.
    size_t done = 0;
    while (done < n) {
        const ssize_t got = getrandom(out + done, n - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += size_t(got);
    }
    return true;
}

Guid NewGuid() {
    Guid guid;
    if (!FillRandom(guid.bytes, Guid::kSize)) {
        // Ids only have to be unique, not secret: a clock-seeded generator
        // will do when the kernel refuses.
        std::fprintf(stderr, "plat::NewGuid: getrandom failed (%s); using a clock-seeded generator\n",
                     std::strerror(errno));
        static std::mt19937_64 s_fallback(
            uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^ uint64_t(getpid()));
        for (int i = 0; i < Guid::kSize; i += 8) {
            const uint64_t v = s_fallback();
            std::memcpy(guid.bytes + i, &v, 8);
        }
    }
    // Version 4 (random) in the high nibble of the third word, variant 10xx.
    guid.bytes[7] = uint8_t((guid.bytes[7] & 0x0f) | 0x40);
    // Only the top two bits change: 0xff becomes 0xbf and 0x05 becomes 0x85, so the fourth group
    // of the text starts with 8, 9, a or b.
    guid.bytes[8] = uint8_t((guid.bytes[8] & 0x3f) | 0x80);
    return guid;
}

std::string GuidToString(const Guid& g) {
    const uint8_t* b = g.bytes;
    char text[40];
    // The first three fields are little-endian words.
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  b[3], b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

std::string GetLocalHostName(int maxLength) {
    char name[256] = {};
    // gethostname need not terminate a name it cuts; the last byte, kept out of its reach, stays
    // zero. A negative maxLength turns the later cut off.
    if (gethostname(name, sizeof name - 1) != 0) return std::string();
    std::string result(name);
    if (maxLength >= 0 && int(result.size()) > maxLength) result.resize(size_t(maxLength));
    return result;
}

std::vector<std::string> GetLocalIPv4Addresses() {
    std::vector<std::string> addresses;
    std::vector<std::string> loopback;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return addresses;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface can come without an address, so the pointer is tested before its family is
        // read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        if (!(entry->ifa_flags & IFF_UP)) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        char text[INET_ADDRSTRLEN] = {};
        if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
        (entry->ifa_flags & IFF_LOOPBACK ? loopback : addresses).push_back(text);
    }
    freeifaddrs(list);
    addresses.insert(addresses.end(), loopback.begin(), loopback.end());
    return addresses;
}

}  // namespace plat
