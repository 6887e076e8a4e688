// A network transport over a UDP host on 127.0.0.1 for the tests: node
// addresses are the set-up's node ids, which travel as the connect data.
#pragma once

#include <map>

#include "net/TransportNetwork.h"
#include "platform/PlatUdpHost.h"

class UdpTestNetwork : public TransportNetwork {
public:
    explicit UdpTestNetwork(uint32_t address) : m_address(address) { SetLocalAddress(address); }

    plat::PlatUdpHost& Host() { return m_host; }
    uint32_t GetAddress() const { return m_address; }

    // Calls the node remoteId on port; this node's id is the connect data.
    bool ConnectTo(uint16_t port, uint32_t remoteId) {
        const int32_t peer = m_host.Connect("127.0.0.1", port, m_address);
        if (peer < 0) return false;
        m_peerNode[peer] = remoteId;
        return true;
    }
    // Pumps the host: connections are filed by node id, packets dispatched.
    void Pump() {
        plat::UdpEvent event;
        while (m_host.Service(event)) {
            if (event.kind == plat::UdpEvent::CONNECT) {
                if (!m_peerNode.count(event.peer)) m_peerNode[event.peer] = event.nodeId;
                m_peers[m_peerNode[event.peer]] = event.peer;
            }
            const auto node = m_peerNode.find(event.peer);
            if (node == m_peerNode.end()) continue;
            if (event.kind == plat::UdpEvent::DISCONNECT) {
                m_peers.erase(node->second);
                m_peerNode.erase(node);
            } else if (event.kind == plat::UdpEvent::RECEIVE) {
                HandlePacket(node->second, event.data.data(), int32_t(event.data.size()));
            }
        }
    }
    size_t GetPeerCount() const { return m_peers.size(); }

    void Service() override {
        Pump();
        TransportNetwork::Service();
        m_host.Flush();
    }
    void SendTo(uint32_t address, const uint8_t* packet, int32_t length) override {
        const auto peer = m_peers.find(address);
        if (peer != m_peers.end())
            m_host.Send(peer->second, plat::PlatUdpHost::kGameChannel, packet, size_t(length));
    }
    void SendToAll(const uint8_t* packet, int32_t length, bool, bool includeSelf) override {
        for (const auto& peer : m_peers)
            m_host.Send(peer.second, plat::PlatUdpHost::kGameChannel, packet, size_t(length));
        m_host.Flush();
        if (includeSelf) HandlePacket(m_address, packet, length);
    }
    void UpdateSessionListing() override {}
    void OnHostLaunch() override {}

private:
    uint32_t m_address;
    plat::PlatUdpHost m_host;
    std::map<uint32_t, int32_t> m_peers;     // node id to peer
    std::map<int32_t, uint32_t> m_peerNode;  // peer to node id
};
