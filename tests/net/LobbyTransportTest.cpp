// The lobby transport: a host and two joiners by address on 127.0.0.1
// through the real lobby library into one set-up session; the listed
// pings, the virtual modem's line and the failure outcomes; the update the
// lobby server offers as the update screen's transport sees it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <vector>

#include "net/GameSetup.h"
#include "net/TransportNetworkGameSpy.h"
#include "net/TransportNetworkManager.h"
#include "platform/PlatLobbyServer.h"
#include "services/SaveFolder.h"
#include "platform/PlatClock.h"
#include "platform/PlatTime.h"
#include "services/Cmdline.h"
#include "support/QueuedLobby.h"
#include "VirtualClockScope.h"

namespace {

// Services every node in list order, then asks done, so the condition sees the state after a whole
// round and is tested at least once when limitMs is above zero. Host and joiners share this one
// thread, so a node left out of the list makes no progress and the others wait for it in vain. The
// unsigned difference stays right when the millisecond count wraps.
bool ServiceUntil(const std::vector<TransportNetworkManager*>& nodes, const std::function<bool()>& done,
                  uint32_t limitMs) {
    const uint32_t start = plat::ClockMilliseconds();
    while (plat::ClockMilliseconds() - start < limitMs) {
        for (TransportNetworkManager* n : nodes) n->Service();
        if (done()) return true;
        plat::Sleep(2);
    }
    return false;
}

// Has the hosts open on port 0, which lets the system choose a free one. The member initializer
// reads the configured port before the constructor body overwrites it; the destructor puts it
// back, also when an ASSERT returns early.
struct PortScope {
    int saved = cfg_netHostPort;
    PortScope() { cfg_netHostPort = 0; }
    ~PortScope() { cfg_netHostPort = saved; }
};

TEST(LobbyTransport, AHostAndTwoJoinersByAddressMeetInOneSetup) {
    PortScope anyPort;
    TransportNetworkInternet host("", false);
    Transport::SetSessionTransport(&host);
    // Each step waits for the outcome of the one before: 5 before SetPlayer, 7 before StartLocal
    // or JoinGame.
    ASSERT_TRUE(ServiceUntil(
        {&host}, [&] { return host.GetOutcome().kind == 5; }, 2000));
    host.SetPlayer("Hostess", "", "", 0, 0);
    ASSERT_TRUE(ServiceUntil(
        {&host}, [&] { return host.GetOutcome().kind == 7; }, 2000));
    host.StartLocal("Eight", "Secret", 8);
    // Read before any further Service: 19 is the pending start itself, and the set-up state comes
    // only with later rounds.
    EXPECT_EQ(host.GetOutcome().kind, 19);
    ASSERT_TRUE(ServiceUntil(
        {&host}, [&] { return host.GetState() == Transport::STATE_SETUP; }, 2000));
    EXPECT_TRUE(host.IsGameCreated());
    ASSERT_TRUE(host.GetGameSetup()->IsHost());
    // The port was the system's choice, so it has to be asked of the open lobby.
    const std::string address = "127.0.0.1:" + std::to_string(host.GetLobby()->GetPort());

    TransportNetworkInternet a(address.c_str(), false), b(address.c_str(), false);
    std::vector<TransportNetworkManager*> all = {&host, &a, &b};
    const std::vector<std::pair<TransportNetworkInternet*, const char*>> joiners = {{&a, "Ada"},
                                                                                    {&b, "Bert"}};
    // The loop doesn't wait for a join to finish: Ada's goes on while Bert connects, since all
    // three nodes are serviced in each wait. The wait after the loop covers both.
    for (const auto& [joiner, name] : joiners) {
        ASSERT_TRUE(ServiceUntil(
            all, [&] { return joiner->GetOutcome().kind == 5; }, 2000));
        joiner->SetPlayer(name, "", "", 0, 0);
        ASSERT_TRUE(ServiceUntil(
            all, [&] { return joiner->GetOutcome().kind == 7; }, 2000));
        // No list was read here, so the game id is 0; name and password repeat what the host gave
        // StartLocal.
        joiner->JoinGame(0, "Eight", "Secret", 0, 0);
        EXPECT_EQ(joiner->GetOutcome().kind, 20);
    }
    ASSERT_TRUE(ServiceUntil(
        all, [&] { return a.GetState() == Transport::STATE_SETUP && b.GetState() == Transport::STATE_SETUP; },
        5000));
    EXPECT_EQ(host.GetGameSetup()->CountOccupied(), 3);
    // Each node holds its own copy of the setup. In a joiner's copy the local slot must carry that
    // joiner's node id and slot 0 the host's.
    for (TransportNetworkManager* joiner : {&a, &b}) {
        const GameSetup* setup = joiner->GetGameSetup();
        EXPECT_EQ(uint32_t(setup->GetSlotNodeId(setup->GetLocalSlot())), joiner->GetLobby()->GetOwnNodeId());
        EXPECT_EQ(uint32_t(setup->GetSlotNodeId(0)), host.GetLobby()->GetOwnNodeId());
    }
    // Names come from the lobby.
    EXPECT_STREQ(a.GetGameSetup()->GetSlotPlayerName(b.GetGameSetup()->GetLocalSlot()).c_str(), "Bert");
    // A joiner's slot change reaches the host through the lobby.
    const int32_t slotA = a.GetGameSetup()->GetLocalSlot();
    // Changes only Ada's copy; the host's copy shows 7 once the change has travelled, hence the
    // wait.
    a.GetGameSetup()->SetSlotColor(slotA, 7);
    ASSERT_TRUE(ServiceUntil(
        all, [&] { return host.GetGameSetup()->GetSlotColor(slotA) == 7; }, 3000));
    // The host leaves: the joiners hear it.
    host.Quit();
    // The host stays in the serviced list after Quit, and both joiners must end at outcome 56.
    ASSERT_TRUE(ServiceUntil(
        all, [&] { return a.GetOutcome().kind == 56 && b.GetOutcome().kind == 56; }, 3000));
    // The session transport is a plain pointer to a local object, so it is cleared before host
    // goes out of scope.
    Transport::SetSessionTransport(nullptr);
}

TEST(LobbyTransport, ALanGameIsInTheGameListAndJoinedFromIt) {
    PortScope anyPort;
    const int savedDiscovery = cfg_lanDiscoveryPort;
    const LStr savedBroadcast(cfg_lanBroadcastAddress.c_str());
    // Gives a port from 30001 to 50000 by process id, so that test runs side by side seldom hear
    // each other's games. Process 45678 gets 5678 + 30001 = 35679.
    cfg_lanDiscoveryPort = 30000 + getpid() % 20000 + 1;
    // The broadcast address of the loopback network: the announcements stay on this machine.
    cfg_lanBroadcastAddress.Set("127.255.255.255");
    {
        // The inner block ends both transports before the discovery port and broadcast address are
        // restored below.
        TransportNetworkLan host(false), joiner(false);
        Transport::SetSessionTransport(&host);
        std::vector<TransportNetworkManager*> all = {&host, &joiner};
        ASSERT_TRUE(ServiceUntil(
            all, [&] { return host.GetOutcome().kind == 5 && joiner.GetOutcome().kind == 5; }, 2000));
        host.SetPlayer("Hostess", "", "", 0, 0);
        joiner.SetPlayer("Ada", "", "", 0, 0);
        ASSERT_TRUE(ServiceUntil(
            all, [&] { return host.GetOutcome().kind == 7 && joiner.GetOutcome().kind == 7; }, 2000));
        host.StartLocal("Lan Game", "", 8);
        ASSERT_TRUE(ServiceUntil(
            all, [&] { return host.GetState() == Transport::STATE_SETUP; }, 2000));
        std::vector<GameListEntry> games;
        ASSERT_TRUE(ServiceUntil(
            all,
            [&] {
                // Assigned to the outer vector, so the entry that ended the wait is the one joined
                // below. The list may still be empty in early rounds, so that is tested before
                // games[0].
                games = joiner.GetGameList();
                return !games.empty() && std::strcmp(games[0].name.c_str(), "Lan Game") == 0;
            },
            2000));
        EXPECT_STREQ(games[0].host.c_str(), "Hostess");
        joiner.JoinGame(uint32_t(games[0].gameId), games[0].name.c_str(), "", 0, 0);
        ASSERT_TRUE(ServiceUntil(
            all, [&] { return joiner.GetState() == Transport::STATE_SETUP; }, 5000));
        EXPECT_EQ(host.GetGameSetup()->CountOccupied(), 2);
        EXPECT_EQ(joiner.GetLatencySetting(), cfg_lanLatency) << "a LAN session keeps the LAN latency";
        Transport::SetSessionTransport(nullptr);
    }
    cfg_lanDiscoveryPort = savedDiscovery;
    cfg_lanBroadcastAddress.Set(savedBroadcast.c_str());
}

TEST(LobbyTransport, ListedKindsListPingsFortyLowerAndNoPingIs9999) {
    PortScope anyPort;
    TransportNetworkInternet listed("127.0.0.1:9", true), unlisted("127.0.0.1:9", false);
    TransportNetworkLan lan(false);
    // A listed session takes 40 off and stops at 1: 100 gives 60, while 30 would give -10 and so
    // gives 1. The other kinds pass the ping through.
    EXPECT_EQ(listed.ListedPing(30), 1);
    EXPECT_EQ(listed.ListedPing(100), 60);
    EXPECT_EQ(unlisted.ListedPing(30), 30);
    EXPECT_EQ(lan.ListedPing(30), 30);
    EXPECT_EQ(lan.ListedPing(9999), 9999);
    // A negative ping counts as none, as does the ping of a node the transport doesn't know.
    EXPECT_EQ(lan.ListedPing(-1), 9999);
    EXPECT_EQ(unlisted.GetPing(12345), 9999);
    EXPECT_TRUE(listed.IsListedSession());
    EXPECT_TRUE(unlisted.IsUnlistedSession());
    EXPECT_TRUE(lan.IsLanSession());
    // Muting this node's own id does nothing.
    lan.SetAddressMuted(lan.GetLobby()->GetOwnNodeId(), true);
    EXPECT_FALSE(lan.IsAddressMuted(lan.GetLobby()->GetOwnNodeId()));
    lan.SetAddressMuted(77, true);
    EXPECT_TRUE(lan.IsAddressMuted(77));
}

TEST(LobbyTransport, FailureEventsBecomeTheOutcomesThePendingOperationGives) {
    // One row: the operation under way, the failure's code and additional value, and the outcome
    // expected. With code 99 and -2008 the pending operation decides the outcome; the last three
    // rows have the code itself decide during a login.
    struct Case {
        const char* rule;
        int32_t pending, code, additional, outcome;
    };
    const Case cases[] = {
        {"joining a game, -2008: bad game password", 20, 99, -2008, 46},
        {"joining a room, -2008: not joinable", 18, 99, -2008, 39},
        {"logging in, -2008: bad password", 14, 99, -2008, 33},
        {"connecting, -2008: failed", 12, 99, -2008, 24},
        {"joining a game, another code: failed", 20, 99, 0, 24},
        {"no such user", 14, 2, 0, 32},
        {"bad password", 14, 4, 0, 33},
        {"bad name", 14, 19, 0, 43},
    };
    for (const Case& c : cases) {
        // A fresh transport for each row, so no outcome carries over from the row before.
        TransportNetworkLan lan(false);
        SessionOutcome pending;
        // The pending operation is set by hand; nothing is really joined or logged into.
        pending.Set(c.pending, "", "");
        lan.SetOutcome(pending);
        Network::EventFailure failure(c.code, c.additional);
        lan.HandleEvent(failure);
        EXPECT_EQ(lan.GetOutcome().kind, c.outcome) << c.rule;
    }
}

TEST(LobbyTransport, AVirtualModemHoldsAPacketTwoHundredTenMsAndKeepsFourteenKilobitsASecond) {
    VirtualClockScope clock;
    // Stops the clock from moving on each read; otherwise the reads inside Service would blur the
    // limits of 209 against 210 and 285 against 286 ms.
    clock.clock.SetStepPerRead(0);
    TransportNetworkLan lan(false);
    lan.CreateGameSetup(true, 0, 0);
    // The flag must be set between CreateGameSetup, which makes the details, and
    // OnLaunchConfirmed, after which the delay queue is there.
    lan.GetGameSetup()->GetDetails().m_debugFlags[Cmdline::VIRTUAL_MODEM] = true;
    lan.OnLaunchConfirmed();
    ASSERT_TRUE(lan.HasDelayQueue());
    lan.SetState(Transport::STATE_SETUP);
    // 500 bytes are 4000 bits, which at 14 bits a millisecond take 285.7 ms, rounded up to 286.
    // The first byte is the packet type.
    std::vector<uint8_t> bytes(500, 0);
    bytes[0] = NetPacket::HEARTBEAT;
    const auto arrive = [&] {
        Network::EventData data(42, bytes.data(), bytes.size());
        lan.HandleEvent(data);
    };
    const uint32_t t0 = clock.clock.Peek();
    arrive();
    clock.clock.Set(t0 + 209);
    lan.Service();
    EXPECT_EQ(lan.GetDelayedCount(), 1u) << "before 210 ms";
    clock.clock.Set(t0 + 210);
    lan.Service();
    EXPECT_EQ(lan.GetDelayedCount(), 0u) << "at 210 ms";
    // The second packet arrives just as the first leaves, at t0 + 210. Its latency is over at t0 +
    // 420, but the line is busy with the first until t0 + 496, so the later of the two limits
    // holds.
    arrive();
    clock.clock.Set(t0 + 420);
    lan.Service();
    EXPECT_EQ(lan.GetDelayedCount(), 1u) << "210 ms after arrival but only 210 after the last";
    clock.clock.Set(t0 + 210 + 285);
    lan.Service();
    EXPECT_EQ(lan.GetDelayedCount(), 1u) << "4000 bits take 286 ms at 14 kbit/s";
    clock.clock.Set(t0 + 210 + 286);
    lan.Service();
    EXPECT_EQ(lan.GetDelayedCount(), 0u);
    // Packets over 508 bytes never reach the dispatch.
    const int32_t before = lan.GetPerformance().bytesReceived;
    // One byte over the limit, with a valid type, so only the length can keep it from being
    // counted.
    std::vector<uint8_t> big(509, NetPacket::HEARTBEAT);
    lan.ReceivePacket(42, big.data(), int32_t(big.size()));
    EXPECT_EQ(lan.GetPerformance().bytesReceived, before);
}

// A running eight-node game over a lobby that hands over what was put in it.
class QueuedNetwork : public TransportNetworkManager {
public:
    // The order matters: the lobby and the setup come first, then the slots and the running state,
    // then the lockstep objects, which include the node monitor marked last. Slot s belongs to
    // node 100 + s, which the tests use to send as a given slot.
    QueuedNetwork() : m_lobby(new QueuedLobby) {
        SetLobby(m_lobby);
        TakeOutcomeAlert();
        CreateGameSetup(true, 0, 0);
        GameSetupDetails& d = GetGameSetup()->GetDetails();
        for (int s = 0; s < 8; ++s) {
            d.m_slots[s].m_type = SetupSlotType::Human;
            d.m_slots[s].m_nodeId = 100 + s;
        }
        SetState(Transport::STATE_RUNNING);
        CreateLockstepObjects();
        for (int s = 0; s < 8; ++s) GetNodeMonitor()->MarkActive(s);
    }
    // Takes down what the constructor made with CreateLockstepObjects, before the base class is
    // destroyed.
    ~QueuedNetwork() override { DestroyLockstepObjects(); }
    QueuedLobby& Lobby() { return *m_lobby; }
    void OnNodeQuit(int32_t) override {}

private:
    QueuedLobby* m_lobby;  // the transport's to destroy
};

TEST(LobbyTransport, AReceivePassTimesEveryPacketItHandsOverByOneClockRead) {
    VirtualClockScope clock;  // each read moves it 1 ms
    QueuedNetwork net;
    // A keep-alive from slot 0, heartbeats from the others.
    const uint8_t keepAlive = NetPacket::KEEP_ALIVE;
    const uint8_t heartbeat = NetPacket::HEARTBEAT;
    net.Lobby().Arrive(100, &keepAlive, 1);
    for (uint32_t node = 101; node < 108; ++node) net.Lobby().Arrive(node, &heartbeat, 1);
    // Peek looks at the time without moving it, unlike a normal read.
    const uint32_t start = clock.clock.Peek();
    net.ReceivePass();
    // A read for each of the eight packets would leave the clock at start + 8 and give the slots
    // different times.
    EXPECT_EQ(clock.clock.Peek(), start + 1) << "one read for the pass";
    for (int32_t slot = 0; slot < 8; ++slot) EXPECT_EQ(net.GetNodeMonitor()->LastHeard(slot), start) << slot;

    // The game's service takes them the same way.
    clock.clock.Advance(500);
    // The 500 ms step sets these times clearly apart from the first pass, so a stale value can't
    // pass.
    for (uint32_t node = 100; node < 108; ++node) net.Lobby().Arrive(node, &heartbeat, 1);
    const uint32_t later = clock.clock.Peek();
    net.Service();
    for (int32_t slot = 0; slot < 8; ++slot) EXPECT_EQ(net.GetNodeMonitor()->LastHeard(slot), later) << slot;
}

// The byte counts run past 2^31 (a long game without the frame-rate display
// never resets them) and the performance text shows them whole.
TEST(LobbyTransport, TheByteCountsHoldMoreThanTwoGigabytes) {
    QueuedNetwork net;
    uint8_t packet[NetPacket::kMaxLength] = {NetPacket::HEARTBEAT};
    // The division drops less than one packet, so two more take the total past 2^31 by more than a
    // packet. The 64-bit type keeps the shift and the product from overflowing.
    const int64_t sends = (int64_t(1) << 31) / NetPacket::kMaxLength + 2;
    for (int64_t i = 0; i < sends; ++i) net.SendTo(100, packet, NetPacket::kMaxLength);
    const int64_t expected = sends * NetPacket::kMaxLength;
    ASSERT_GT(expected, int64_t(INT32_MAX));
    EXPECT_EQ(net.GetPerformance().bytesSent, expected);
    EXPECT_NE(net.GetPerformanceText().find("Bytes Sent: " + std::to_string(expected)), std::string::npos)
        << net.GetPerformanceText();
}

// The update screen's transport: the offer shows as the patching state at 0,
// the download as its thousandths, the checked file as the done state, in
// the save folder's "patches".
TEST(LobbyTransport, TheOfferedUpdateIsFetchedIntoTheSaveFoldersPatches) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("palisade_patches_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::string bytes(3000, 'u');
    // The pattern repeats every 97 bytes, so a block missing or put in the wrong place shows in
    // the comparison. It includes zero and newline bytes, hence the binary streams.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i % 97);
    const std::string file = (folder / "update.bin").string();
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // server is given it.
    std::ofstream(file, std::ios::binary) << bytes;
    Network::PlatLobbyServer server;
    ASSERT_TRUE(server.Open(0));
    ASSERT_TRUE(server.SetUpdate(file, "a later version"));
    const LStr savedServer = cfg_lobbyServer, savedFolder = g_saveFolderPath;
    // Both settings are in place before the transport is built, and put back only after it is
    // gone.
    cfg_lobbyServer = LStr(("127.0.0.1:" + std::to_string(server.GetPort())).c_str());
    g_saveFolderPath = LStr((folder / "save").string().c_str());
    {
        TransportNetworkGameSpy transport;
        // ServiceUntil knows only transport managers; here the server too needs servicing on this
        // thread, or it would never answer.
        const auto until = [&](const std::function<bool()>& done) {
            const uint32_t start = plat::ClockMilliseconds();
            while (plat::ClockMilliseconds() - start < 3000) {
                server.Service();
                transport.ServiceLobby();
                transport.PumpLobbyEvents();
                if (done()) return true;
                plat::Sleep(2);
            }
            return false;
        };
        ASSERT_TRUE(
            until([&] { return transport.GetStatus().state == TransportNetworkGameSpy::kLobbyPatching; }));
        EXPECT_EQ(transport.GetStatus().progress, 0);
        ASSERT_TRUE(transport.StartPatchDownload());
        // Waits for any state other than patching, so a failed download ends the wait at once and
        // the next check shows its state.
        ASSERT_TRUE(
            until([&] { return transport.GetStatus().state != TransportNetworkGameSpy::kLobbyPatching; }));
        EXPECT_EQ(transport.GetStatus().state, TransportNetworkGameSpy::kLobbyPatchDone);
    }
    cfg_lobbyServer = savedServer;
    g_saveFolderPath = savedFolder;
    // Only the outer folder was made above; "save/patches" must come from the download, which
    // keeps the file's name.
    std::ifstream got((folder / "save" / "patches" / "update.bin").string(), std::ios::binary);
    const std::string loaded((std::istreambuf_iterator<char>(got)), std::istreambuf_iterator<char>());
    // Compared as a bool so that a failure prints the size and not 3000 raw bytes.
    EXPECT_TRUE(loaded == bytes) << loaded.size() << " bytes";
    std::filesystem::remove_all(folder);
}

}  // namespace
