/*
 * Runs pairs of real UDP hosts against each other over loopback and checks connecting, sending,
 * disconnecting, address parsing and a filter that loses and delays packets. Hosts open on port 0,
 * so the system picks free ports and the joiner asks the other side for its number. Pump then
 * services both hosts in turn and hands each event to the test's sink, which updates the locals
 * that the wait condition reads.
 */
#include "platform/PlatUdpHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/PlatTime.h"

namespace {

using plat::PlatUdpHost;
using plat::UdpEvent;

constexpr uint32_t kWaitMs = 5000;

// Services both hosts until want holds or kWaitMs pass; every event goes
// to the sink of its host.
bool Pump(PlatUdpHost& a, PlatUdpHost& b, const std::function<void(int, UdpEvent&)>& sink,
          const std::function<bool()>& want) {
    const uint32_t start = plat::GetTickCount();
    while (!want()) {
        // The condition is tested before the clock, so events from a last slow pass still count as
        // success.
        if (plat::GetTickCount() - start > kWaitMs) return false;
        UdpEvent event;
        bool any = false;
        // Each host is drained completely before the condition is looked at again, so a sink can
        // collect more events than the test waits for.
        while (a.Service(event)) {
            sink(0, event);
            any = true;
        }
        while (b.Service(event)) {
            sink(1, event);
            any = true;
        }
        if (!any) plat::Sleep(1);
    }
    return true;
}

TEST(PlatUdpHost, PeersConnectWithTheirNodeIdSendOnBothChannelsAndDisconnect) {
    PlatUdpHost host;
    PlatUdpHost joiner;
    ASSERT_TRUE(host.Open("127.0.0.1", 0, 8));
    ASSERT_TRUE(joiner.Open("127.0.0.1", 0, 8));
    ASSERT_NE(host.GetPort(), 0);
    const int32_t toHost = joiner.Connect("127.0.0.1", host.GetPort(), 0xC0FFEE01u);
    ASSERT_GE(toHost, 0);

    // Peer indices start at 0, so -1 means no CONNECT has reached the host yet.
    int32_t atHost = -1;
    bool joinerConnected = false;
    std::vector<UdpEvent> hostGot;
    std::vector<UdpEvent> joinerGot;
    auto sink = [&](int which, UdpEvent& e) {
        if (which == 0) {
            if (e.kind == UdpEvent::CONNECT) atHost = e.peer;
            hostGot.push_back(e);
        } else {
            if (e.kind == UdpEvent::CONNECT) joinerConnected = true;
            joinerGot.push_back(e);
        }
    };
    ASSERT_TRUE(Pump(host, joiner, sink, [&] { return atHost >= 0 && joinerConnected; }));
    EXPECT_EQ(host.GetPeerNodeId(atHost), 0xC0FFEE01u);
    EXPECT_EQ(hostGot.front().nodeId, 0xC0FFEE01u);
    EXPECT_EQ(joiner.GetPeerNodeId(toHost), 0xC0FFEE01u);
    EXPECT_EQ(host.GetPeerAddress(atHost), 0x7F000001u);
    EXPECT_EQ(joiner.GetPeerPort(toHost), host.GetPort());
    EXPECT_EQ(host.GetPeerPort(atHost), joiner.GetPort());

    // The game channel holds at most 508 bytes; bad peers and channels are refused.
    std::vector<uint8_t> big(PlatUdpHost::kMaxGamePacket + 1, 0xAB);
    // One byte over the limit is refused here, while exactly 508 bytes pass below.
    EXPECT_FALSE(joiner.Send(toHost, PlatUdpHost::kGameChannel, big.data(), big.size()));
    EXPECT_FALSE(joiner.Send(toHost, 2, big.data(), 4));
    EXPECT_FALSE(joiner.Send(toHost + 1, PlatUdpHost::kGameChannel, big.data(), 4));
    EXPECT_FALSE(joiner.Send(toHost, PlatUdpHost::kGameChannel, big.data(), 0));
    EXPECT_TRUE(joiner.Send(toHost, PlatUdpHost::kGameChannel, big.data(), 508));
    const uint8_t control[3] = {9, 8, 7};
    EXPECT_TRUE(joiner.Send(toHost, PlatUdpHost::kControlChannel, control, 3));
    joiner.Flush();
    // Drops the CONNECT event so that indices 0 and 1 are the two packets. Neither can be lost by
    // this, as hostGot is filled only inside Pump.
    hostGot.clear();
    ASSERT_TRUE(Pump(host, joiner, sink, [&] { return hostGot.size() >= 2; }));
    ASSERT_EQ(hostGot[0].kind, UdpEvent::RECEIVE);
    EXPECT_EQ(hostGot[0].channel, PlatUdpHost::kGameChannel);
    EXPECT_EQ(hostGot[0].data.size(), 508u);
    EXPECT_EQ(hostGot[1].channel, PlatUdpHost::kControlChannel);
    EXPECT_EQ(hostGot[1].data, std::vector<uint8_t>(control, control + 3));
    EXPECT_EQ(hostGot[1].nodeId, 0xC0FFEE01u);
    EXPECT_LT(host.GetPeerRoundTripMs(atHost), 1000u);

    bool hostSawDisconnect = false;
    bool joinerSawDisconnect = false;
    // The side that asks for the disconnect also waits for its own DISCONNECT event, not just the
    // remote one.
    joiner.Disconnect(toHost);
    auto sink2 = [&](int which, UdpEvent& e) {
        if (e.kind != UdpEvent::DISCONNECT) return;
        (which == 0 ? hostSawDisconnect : joinerSawDisconnect) = true;
    };
    ASSERT_TRUE(Pump(host, joiner, sink2, [&] { return hostSawDisconnect && joinerSawDisconnect; }));
    EXPECT_FALSE(host.IsConnected(atHost));
}

TEST(PlatUdpHost, RefusesWhatIsNotAnIPv4AddressOrPort) {
    PlatUdpHost host;
    EXPECT_FALSE(host.Open("::1", 0, 8));
    EXPECT_FALSE(host.Open("localhost:9", 0, 8));
    ASSERT_TRUE(host.Open(nullptr, 0, 2));
    // An octet ends at 255, so 300 fails to parse and no peer index is given out.
    EXPECT_EQ(host.Connect("300.1.1.1", 4000, 1), -1);
    EXPECT_EQ(host.Connect("127.0.0.1", 0, 1), -1);
    uint32_t address = 0;
    EXPECT_TRUE(PlatUdpHost::ParseIPv4("10.0.0.2", address));
    EXPECT_EQ(address, 0x0A000002u);
}

// With loss and delay every packet still arrives once, in its sender's order.
TEST(PlatUdpHost, TheTestFilterLosesAndDelaysButKeepsEveryPacketInOrder) {
    PlatUdpHost host;
    PlatUdpHost joiner;
    ASSERT_TRUE(host.Open("127.0.0.1", 0, 8));
    ASSERT_TRUE(joiner.Open("127.0.0.1", 0, 8));
    EXPECT_FALSE(host.GetTestFilter().enabled);
    plat::UdpTestFilter filter;
    filter.enabled = true;
    filter.seed = 7;
    filter.lossPercent = 20;
    filter.delayMinMs = 0;
    filter.delayMaxMs = 30;
    // Both filters are set before Connect, so the connection itself has to come up under loss and
    // delay.
    host.SetTestFilter(filter);
    joiner.SetTestFilter(filter);
    const int32_t toHost = joiner.Connect("127.0.0.1", host.GetPort(), 5);
    ASSERT_GE(toHost, 0);
    bool up = false;
    std::vector<uint32_t> got;
    auto sink = [&](int which, UdpEvent& e) {
        if (which == 1 && e.kind == UdpEvent::CONNECT) up = true;
        // The size check keeps the four byte reads below within the packet.
        if (which == 0 && e.kind == UdpEvent::RECEIVE && e.data.size() == 4)
            got.push_back(e.data[0] | e.data[1] << 8 | e.data[2] << 16 | uint32_t(e.data[3]) << 24);
    };
    ASSERT_TRUE(Pump(host, joiner, sink, [&] { return up; }));
    constexpr uint32_t kCount = 200;
    for (uint32_t i = 0; i < kCount; ++i) {
        // Low byte first, as the sink reassembles it: 199 is sent as C7 00 00 00.
        const uint8_t bytes[4] = {uint8_t(i), uint8_t(i >> 8), 0, 0};
        ASSERT_TRUE(joiner.Send(toHost, PlatUdpHost::kGameChannel, bytes, 4));
    }
    joiner.Flush();
    ASSERT_TRUE(Pump(host, joiner, sink, [&] { return got.size() >= kCount; }));
    // The wait ends at 200 or more, so the exact count catches a duplicate that came in by then.
    ASSERT_EQ(got.size(), kCount);
    for (uint32_t i = 0; i < kCount; ++i) EXPECT_EQ(got[i], i);
}

}  // namespace
