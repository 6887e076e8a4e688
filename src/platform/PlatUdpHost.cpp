/*
 * Runs one ENet host and turns its events into UdpEvent values, naming each peer by its index in
 * ENet's peer array. Open gives the per-peer tables the same length as that array, so one index
 * serves them all until Close. Incoming traffic is read only inside Service, so the caller must
 * keep calling it. With a delay filter set, Service parks events in per-peer queues and TakeHeld
 * hands out one due event per call. Loss acts earlier, on raw datagrams in the intercept hook, so
 * ENet's own resending covers it.
 */
#include "platform/PlatUdpHost.h"

#include <arpa/inet.h>
#include <enet/enet.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/PlatTime.h"

namespace plat {

namespace {

// ENet's intercept hook carries no user pointer; the host being serviced
// on this thread is the one a datagram belongs to.
thread_local PlatUdpHost* t_servicing = nullptr;

// A failed start is remembered in ok and returned to later callers; enet_initialize is not tried
// again.
bool InitializeOnce() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = enet_initialize() == 0; });
    return ok;
}

}  // namespace

bool OpenUdpNetwork() { return InitializeOnce(); }

PlatUdpHost::PlatUdpHost() = default;

PlatUdpHost::~PlatUdpHost() { Close(); }

bool PlatUdpHost::ParseIPv4(const char* text, uint32_t& address) {
    if (text == nullptr) return false;
    in_addr parsed{};
    if (inet_pton(AF_INET, text, &parsed) != 1) return false;
    address = ntohl(parsed.s_addr);
    return true;
}

bool PlatUdpHost::Open(const char* address, uint16_t port, int32_t maxPeers) {
    // Any host already open is dropped first, even when the new arguments are then refused.
    Close();
    if (!InitializeOnce()) {
        std::fprintf(stderr, "PlatUdpHost: the network library did not start\n");
        return false;
    }
    // The lobby server takes up to 256 players.
    if (maxPeers < 1 || maxPeers > 256) {
        std::fprintf(stderr, "PlatUdpHost: %d peers refused\n", maxPeers);
        return false;
    }
    ENetAddress bind{};
    bind.host = ENET_HOST_ANY;
    bind.port = port;
    if (address != nullptr && address[0] != '\0') {
        uint32_t parsed = 0;
        if (!ParseIPv4(address, parsed)) {
            std::fprintf(stderr, "PlatUdpHost: \"%s\" is not an IPv4 address\n", address);
            return false;
        }
        bind.host = htonl(parsed);
    }
    // The two zeros leave the bandwidth unlimited in both directions.
    m_host = enet_host_create(&bind, static_cast<size_t>(maxPeers), kChannelCount, 0, 0);
    if (m_host == nullptr) {
        std::fprintf(stderr, "PlatUdpHost: could not bind port %u\n", static_cast<unsigned>(port));
        return false;
    }
    // Installed even when no filter is set: DropDatagram reads m_filter for each datagram, so
    // SetTestFilter also takes effect on an open host.
    m_host->intercept = reinterpret_cast<ENetInterceptCallback>(&PlatUdpHost::InterceptThunk);
    m_held.assign(static_cast<size_t>(maxPeers), {});
    m_peerNode.assign(static_cast<size_t>(maxPeers), 0);
    m_outgoing.assign(static_cast<size_t>(maxPeers), 0);
    return true;
}

void PlatUdpHost::Close() {
    if (m_host == nullptr) return;
    // These notices go out without waiting for an acknowledgement and raise no event on this side.
    // They must be sent before enet_host_destroy closes the socket. Events still held by the
    // filter are discarded with the tables below.
    for (size_t i = 0; i < m_host->peerCount; ++i) {
        ENetPeer& peer = m_host->peers[i];
        if (peer.state != ENET_PEER_STATE_DISCONNECTED) enet_peer_disconnect_now(&peer, 0);
    }
    enet_host_flush(m_host);
    enet_host_destroy(m_host);
    m_host = nullptr;
    m_held.clear();
    m_peerNode.clear();
    m_outgoing.clear();
}

uint16_t PlatUdpHost::GetPort() const { return m_host == nullptr ? 0 : m_host->address.port; }

int32_t PlatUdpHost::Connect(const char* address, uint16_t port, uint32_t nodeId) {
    if (m_host == nullptr) return -1;
    uint32_t parsed = 0;
    if (!ParseIPv4(address, parsed) || port == 0) {
        std::fprintf(stderr, "PlatUdpHost: cannot connect to \"%s\":%u\n", address ? address : "",
                     static_cast<unsigned>(port));
        return -1;
    }
    ENetAddress to{};
    to.host = htonl(parsed);
    to.port = port;
    // nodeId travels as ENet's connect data, which the accepting side reads from raw.data in
    // Service.
    ENetPeer* peer = enet_host_connect(m_host, &to, kChannelCount, nodeId);
    if (peer == nullptr) {
        std::fprintf(stderr, "PlatUdpHost: no free peer for a connection\n");
        return -1;
    }
    // The peers lie in one array, so the pointer difference is the index: the third slot gives id
    // 2.
    const int32_t id = static_cast<int32_t>(peer - m_host->peers);
    m_peerNode[static_cast<size_t>(id)] = nodeId;
    m_outgoing[static_cast<size_t>(id)] = 1;
    // The slot may have served an earlier peer; its delayed events must not surface under the new
    // connection.
    m_held[static_cast<size_t>(id)].clear();
    return id;
}

// The state must not be zero, since xorshift would then return zero forever; SetTestFilter
// replaces a zero seed for that reason. From state 1 the first draw is 270369.
uint32_t PlatUdpHost::NextRandom() {
    // xorshift32: the filter's draws depend on the seed alone.
    m_random ^= m_random << 13;
    m_random ^= m_random >> 17;
    m_random ^= m_random << 5;
    return m_random;
}

void PlatUdpHost::SetTestFilter(const UdpTestFilter& filter) {
    m_filter = filter;
    // The order of the clamps matters: the minimum is raised to 0 before the maximum is compared
    // with it, so 0 <= min <= max holds and the span in Service is at least 1. A range of 50 to 20
    // becomes a fixed 50 ms.
    if (m_filter.lossPercent < 0) m_filter.lossPercent = 0;
    if (m_filter.lossPercent > 100) m_filter.lossPercent = 100;
    if (m_filter.delayMinMs < 0) m_filter.delayMinMs = 0;
    if (m_filter.delayMaxMs < m_filter.delayMinMs) m_filter.delayMaxMs = m_filter.delayMinMs;
    m_random = m_filter.seed == 0 ? 0x9E3779B9u : m_filter.seed;
}

bool PlatUdpHost::DropDatagram() {
    if (!m_filter.enabled || m_filter.lossPercent <= 0) return false;
    // The remainder is 0..99, so 100 percent drops every datagram. A draw of 270369 gives 69,
    // which is lost only at 70 percent or more.
    return static_cast<int32_t>(NextRandom() % 100u) < m_filter.lossPercent;
}

int PlatUdpHost::InterceptThunk(_ENetHost* /*host*/, void* /*event*/) {
    // 1: ENet forgets the datagram, as if it had been lost on the way.
    return t_servicing != nullptr && t_servicing->DropDatagram() ? 1 : 0;
}

// Checks the range only. A slot without a connection still gives a pointer, so callers that need a
// live peer test its state.
ENetPeer* PlatUdpHost::PeerOf(int32_t peer) const {
    if (m_host == nullptr || peer < 0 || static_cast<size_t>(peer) >= m_host->peerCount) return nullptr;
    return &m_host->peers[peer];
}

// Picks the earliest due event among the queue heads; looking at heads is enough because Service
// keeps each queue in release order. Times are compared by signed difference to survive the tick
// wrap: with now 0xFFFFFFFE and a release at 5 the difference is -7, so the event is not yet due.
// On a tie the lower peer index wins.
bool PlatUdpHost::TakeHeld(UdpEvent& event) {
    const uint32_t now = GetTickCount();
    size_t best = m_held.size();
    for (size_t i = 0; i < m_held.size(); ++i) {
        if (m_held[i].empty()) continue;
        const Held& head = m_held[i].front();
        if (static_cast<int32_t>(now - head.releaseMs) < 0) continue;
        if (best == m_held.size() ||
            static_cast<int32_t>(head.releaseMs - m_held[best].front().releaseMs) < 0)
            best = i;
    }
    if (best == m_held.size()) return false;
    event = std::move(m_held[best].front().event);
    m_held[best].pop_front();
    return true;
}

bool PlatUdpHost::Service(UdpEvent& event) {
    event = UdpEvent{};
    if (m_host == nullptr) return false;
    const bool holding = m_filter.enabled && m_filter.delayMaxMs > 0;
    for (;;) {
        ENetEvent raw{};
        // Set just around the call, because ENet runs the intercept hook inside it.
        t_servicing = this;
        const int got = enet_host_service(m_host, &raw, 0);
        t_servicing = nullptr;
        // An ENet error ends the loop in the same way as having no event.
        if (got <= 0) break;
        UdpEvent out;
        out.peer = static_cast<int32_t>(raw.peer - m_host->peers);
        const size_t index = static_cast<size_t>(out.peer);
        switch (raw.type) {
            case ENET_EVENT_TYPE_CONNECT:
                out.kind = UdpEvent::CONNECT;
                // The accepting side learns the node id here; the connecting
                // side gave it in Connect.
                if (!m_outgoing[index]) m_peerNode[index] = raw.data;
                break;
            case ENET_EVENT_TYPE_DISCONNECT:
                out.kind = UdpEvent::DISCONNECT;
                // The slot may next go to an incoming connection, whose own node id must then be
                // stored. m_peerNode is left alone so that this event still carries the old id.
                m_outgoing[index] = 0;
                break;
            case ENET_EVENT_TYPE_RECEIVE:
                out.kind = UdpEvent::RECEIVE;
                out.channel = raw.channelID;
                out.data.assign(raw.packet->data, raw.packet->data + raw.packet->dataLength);
                // ENet hands the received packet over to the caller, so it is freed once its bytes
                // are copied.
                enet_packet_destroy(raw.packet);
                break;
            default:
                continue;
        }
        out.nodeId = m_peerNode[index];
        // Without a delay the first event returns at once; with one, the loop first drains ENet
        // into the queues.
        if (!holding) {
            event = std::move(out);
            return true;
        }
        // Held: a random time, never before the sender's previous event.
        const uint32_t span = static_cast<uint32_t>(m_filter.delayMaxMs - m_filter.delayMinMs) + 1u;
        uint32_t release = GetTickCount() + static_cast<uint32_t>(m_filter.delayMinMs);
        // Connects and disconnects get just the minimum delay. With a range of 20 to 80 ms the
        // span is 61, so a packet waits 20 plus 0..60 ms. If the peer's last queued event is due
        // at 1080 and this one at 1050, it is moved to 1080.
        if (out.kind == UdpEvent::RECEIVE) release += NextRandom() % span;
        std::deque<Held>& queue = m_held[index];
        if (!queue.empty() && static_cast<int32_t>(release - queue.back().releaseMs) < 0)
            release = queue.back().releaseMs;
        queue.push_back(Held{release, std::move(out)});
    }
    return holding && TakeHeld(event);
}

bool PlatUdpHost::Send(int32_t peer, int32_t channel, const uint8_t* data, size_t length) {
    ENetPeer* to = PeerOf(peer);
    if (to == nullptr || to->state != ENET_PEER_STATE_CONNECTED || data == nullptr || length == 0)
        return false;
    if (channel == kGameChannel) {
        if (length > kMaxGamePacket) return false;
    } else if (channel == kControlChannel) {
        if (length > kMaxControlPacket) return false;
    } else {
        return false;
    }
    ENetPacket* packet = enet_packet_create(data, length, ENET_PACKET_FLAG_RELIABLE);
    if (packet == nullptr) return false;
    // ENet takes over the packet only when the send succeeds; after a failure it is still ours to
    // destroy.
    if (enet_peer_send(to, static_cast<enet_uint8>(channel), packet) != 0) {
        enet_packet_destroy(packet);
        return false;
    }
    return true;
}

void PlatUdpHost::Flush() {
    if (m_host != nullptr) enet_host_flush(m_host);
}

void PlatUdpHost::Disconnect(int32_t peer) {
    ENetPeer* to = PeerOf(peer);
    // The slot stays in use until the exchange ends or times out, so m_outgoing is left for
    // Service to clear.
    if (to != nullptr && to->state != ENET_PEER_STATE_DISCONNECTED) enet_peer_disconnect(to, 0);
}

bool PlatUdpHost::IsConnected(int32_t peer) const {
    const ENetPeer* p = PeerOf(peer);
    return p != nullptr && p->state == ENET_PEER_STATE_CONNECTED;
}

uint32_t PlatUdpHost::GetPeerAddress(int32_t peer) const {
    const ENetPeer* p = PeerOf(peer);
    return p == nullptr ? 0 : ntohl(p->address.host);
}

uint16_t PlatUdpHost::GetPeerPort(int32_t peer) const {
    const ENetPeer* p = PeerOf(peer);
    return p == nullptr ? 0 : p->address.port;
}

uint32_t PlatUdpHost::GetPeerRoundTripMs(int32_t peer) const {
    const ENetPeer* p = PeerOf(peer);
    return p == nullptr ? 0 : p->roundTripTime;
}

uint32_t PlatUdpHost::GetPeerNodeId(int32_t peer) const {
    const ENetPeer* p = PeerOf(peer);
    // The table keeps the last node id after a disconnect, until the slot is used again.
    return p == nullptr ? 0 : m_peerNode[static_cast<size_t>(peer)];
}

}  // namespace plat
