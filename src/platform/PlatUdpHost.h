// A UDP host for the network game: one IPv4 address and port, peers that
// connect with a 32-bit node id, reliable sends on two channels (the game's
// packets and control traffic), serviced without blocking. A seeded test
// filter can drop a share of the raw datagrams received (the sender then
// resends them) and hold each received packet for a random time, keeping
// each sender's order; it is off unless set.
// Threads: one thread per host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

struct _ENetHost;
struct _ENetPeer;

namespace plat {

// Starts the UDP library once per process (the game does it as it opens;
// a host opened first does it too). False when it cannot start.
bool OpenUdpNetwork();

struct UdpEvent {
    enum Kind : int32_t { NONE = 0, CONNECT = 1, DISCONNECT = 2, RECEIVE = 3 };
    Kind kind = NONE;
    // The peer's id on this host (stable while it is connected).
    int32_t peer = -1;
    // The node id the connecting side gave (both ends see it).
    uint32_t nodeId = 0;
    int32_t channel = 0;
    std::vector<uint8_t> data;
};

struct UdpTestFilter {
    bool enabled = false;
    uint32_t seed = 0;
    int32_t lossPercent = 0;  // of received raw datagrams, 0..100
    int32_t delayMinMs = 0;
    int32_t delayMaxMs = 0;
};

class PlatUdpHost {
public:
    static constexpr int32_t kGameChannel = 0;
    static constexpr int32_t kControlChannel = 1;
    static constexpr int32_t kChannelCount = 2;
    // A game packet never exceeds this.
    static constexpr size_t kMaxGamePacket = 508;
    // Control packets are bounded too (a whole datagram's payload).
    static constexpr size_t kMaxControlPacket = 1200;

    PlatUdpHost();
    ~PlatUdpHost();
    PlatUdpHost(const PlatUdpHost&) = delete;
    PlatUdpHost& operator=(const PlatUdpHost&) = delete;

    // Binds address (dotted IPv4; null or empty: any) and port (0: any).
    // False, logged, when the address is not IPv4 or the bind fails.
    bool Open(const char* address, uint16_t port, int32_t maxPeers);
    // Disconnects every peer at once and releases the socket.
    void Close();
    bool IsOpen() const { return m_host != nullptr; }
    // The bound port (the one chosen when 0 was asked).
    uint16_t GetPort() const;

    // Starts a connection; the connect event follows from Service. The
    // peer's id, or -1 when the address is bad or no peer is free.
    int32_t Connect(const char* address, uint16_t port, uint32_t nodeId);
    // One event when one is ready; never waits.
    bool Service(UdpEvent& event);
    // Reliable, in order per channel. Refused (false) on an unknown peer,
    // a bad channel or a packet over the channel's bound.
    bool Send(int32_t peer, int32_t channel, const uint8_t* data, size_t length);
    // Pushes queued sends out now.
    void Flush();
    // Graceful: the disconnect event follows from Service on both ends.
    void Disconnect(int32_t peer);

    bool IsConnected(int32_t peer) const;
    // Host byte order (127.0.0.1 is 0x7F000001); 0 for an unknown peer.
    uint32_t GetPeerAddress(int32_t peer) const;
    uint16_t GetPeerPort(int32_t peer) const;
    uint32_t GetPeerRoundTripMs(int32_t peer) const;
    uint32_t GetPeerNodeId(int32_t peer) const;

    void SetTestFilter(const UdpTestFilter& filter);
    const UdpTestFilter& GetTestFilter() const { return m_filter; }

    // Parses a dotted IPv4 text into host byte order; false when it is not.
    static bool ParseIPv4(const char* text, uint32_t& address);

private:
    struct Held {
        uint32_t releaseMs = 0;
        UdpEvent event;
    };
    static int InterceptThunk(_ENetHost* host, void* event);
    bool DropDatagram();
    uint32_t NextRandom();
    _ENetPeer* PeerOf(int32_t peer) const;
    bool TakeHeld(UdpEvent& event);

    _ENetHost* m_host = nullptr;
    UdpTestFilter m_filter;
    uint32_t m_random = 1;
    std::vector<std::deque<Held>> m_held;  // per peer
    std::vector<uint32_t> m_peerNode;      // node id per peer
    std::vector<uint8_t> m_outgoing;       // this side connected
};

}  // namespace plat
