// The lobby library on 127.0.0.1: a LAN game found by the broadcast query,
// joined by two, the mesh whole, packets arriving with their sender's id;
// the messages between its ends refused when they break a bound.
#include "platform/PlatLobby.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/PlatClock.h"
#include "platform/PlatLobbyProtocol.h"
#include "platform/PlatTime.h"

namespace {

using Network::Event;
using Network::Lobby;

struct LobbyDeleter {
    void operator()(Lobby* lobby) const { lobby->Destroy(); }
};
using LobbyPtr = std::unique_ptr<Lobby, LobbyDeleter>;

// One lobby and the events it gave, by kind.
struct Node {
    // Declared before the events and so destroyed after them.
    LobbyPtr lobby;
    std::multimap<int32_t, std::unique_ptr<Event>> events;
    void Poll() {
        while (Event* e = lobby->GetEvent()) events.emplace(e->GetKind(), e);
    }
    size_t Count(int32_t kind) const { return events.count(kind); }
};

// The remainder keeps the discovery port between 30000 and 49999, which fits in 16 bits: process
// 45678 gets 35678. Every node of a test must use the same port, or the query would not reach the
// host.
Network::LobbyParameters LanParameters() {
    Network::LobbyParameters p;
    p.lan = true;
    p.hostPort = 0;
    // Apart from other runs of the tests on this machine.
    p.discoveryPort = uint16_t(30000 + getpid() % 20000);
    // The broadcast address of the loopback network, so the query stays on this machine.
    p.broadcastAddress = "127.255.255.255";
    return p;
}

// Only the nodes passed in are driven. A node that has to answer must be in the list even when the
// condition looks at another one. The condition is tested after a round of polls, and false means
// that the time ran out.
bool PollUntil(std::vector<Node*> nodes, const std::function<bool()>& done, uint32_t limitMs) {
    const uint32_t start = plat::ClockMilliseconds();
    while (plat::ClockMilliseconds() - start < limitMs) {
        for (Node* n : nodes) n->Poll();
        if (done()) return true;
        plat::Sleep(2);
    }
    return false;
}

TEST(PlatLobby, ALanGameIsListedJoinedByTwoAndTheMeshCarriesPackets) {
    Node host, a, b;
    for (Node* n : {&host, &a, &b}) {
        n->lobby.reset(Lobby::Create(LanParameters()));
        ASSERT_NE(n->lobby, nullptr);
        n->lobby->Connect();
    }
    host.lobby->Login("Hostess", "", "", 0, 0);
    a.lobby->Login("Ada", "", "", 0, 0);
    b.lobby->Login("Bert", "", "", 0, 0);
    Network::GameDescriptor listing;
    listing.mapName = "kld_mp08_test_map.sol";
    listing.numbers[1] = 8;
    host.lobby->CreateGame(0, "Eight", "", listing);
    // Bounds well above the broadcast's second: a loaded test machine
    // delays the polls, not the protocol.
    ASSERT_TRUE(PollUntil(
        {&host}, [&] { return host.Count(Network::EVENT_GAME_ENTERED) == 1; }, 5000));
    // Creating a game gives the host two events, and this one must be there by the time it has
    // entered.
    EXPECT_EQ(host.Count(Network::EVENT_GAME_CREATED), 1u);

    ASSERT_TRUE(PollUntil(
        {&host, &a, &b},
        [&] { return a.Count(Network::EVENT_GAME_LISTED) && b.Count(Network::EVENT_GAME_LISTED); }, 5000))
        << "listed";
    auto* listed = static_cast<Network::EventGame*>(a.events.find(Network::EVENT_GAME_LISTED)->second.get());
    const uint32_t gameId = listed->GetGameId();
    // The descriptor now belongs to the test and goes back through its own Delete, also when an
    // assertion ends the test early.
    std::unique_ptr<Network::GameDescriptor, void (*)(Network::GameDescriptor*)> game(
        listed->TakeGame(), [](Network::GameDescriptor* g) { g->Delete(); });
    EXPECT_EQ(game->gameName, "Eight");
    EXPECT_EQ(game->mapName, "kld_mp08_test_map.sol");
    EXPECT_EQ(game->hostName, "Hostess");
    EXPECT_EQ(game->port, host.lobby->GetPort());

    // The joins are made one after the other, so that the second joiner meets a game with two
    // nodes in it and has to link to both.
    a.lobby->JoinGame(gameId, "", false, 0, 0);
    ASSERT_TRUE(PollUntil(
        {&host, &a, &b}, [&] { return a.Count(Network::EVENT_GAME_ENTERED) == 1; }, 3000));
    b.lobby->JoinGame(gameId, "", false, 0, 0);
    // The mesh is whole when each node reported a link to both others.
    ASSERT_TRUE(PollUntil(
        {&host, &a, &b},
        [&] {
            // Three nodes with two links each: six events in all, one at either end of every link.
            return host.Count(Network::EVENT_PEER_LINK) == 2 && a.Count(Network::EVENT_PEER_LINK) == 2 &&
                   b.Count(Network::EVENT_PEER_LINK) == 2;
        },
        3000));
    EXPECT_EQ(b.Count(Network::EVENT_GAME_ENTERED), 1u);
    // Ids: non-zero, distinct; names known on every side; the nonce is the host's.
    const uint32_t ids[3] = {host.lobby->GetOwnNodeId(), a.lobby->GetOwnNodeId(), b.lobby->GetOwnNodeId()};
    EXPECT_NE(ids[0], 0u);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[1], ids[2]);
    // Asked of the second joiner about the first, so names also pass between nodes of which
    // neither is the host.
    Network::String* name = b.lobby->GetPlayerName(ids[1]);
    EXPECT_STREQ(name->c_str(), "Ada");
    name->Delete();
    EXPECT_EQ(0, std::memcmp(a.lobby->GetSessionNonce(), host.lobby->GetSessionNonce(), 16));
    EXPECT_EQ(0, std::memcmp(b.lobby->GetSessionNonce(), host.lobby->GetSessionNonce(), 16));

    const uint8_t hello[3] = {4, 'h', 'i'};
    // The two sends differ in length, 3 bytes and 2, so that a packet can be told by its size as
    // well as by its sender.
    ASSERT_TRUE(b.lobby->SendTo(hello, 3, ids[1]));
    ASSERT_TRUE(a.lobby->SendToAll(hello, 2));
    ASSERT_TRUE(PollUntil(
        {&host, &a, &b},
        [&] {
            // One packet each: the first joiner gets the direct one, the other two get the one
            // sent to all. The sender gets no copy of its own, or its count would pass 1.
            return a.Count(Network::EVENT_DATA) == 1 && b.Count(Network::EVENT_DATA) == 1 &&
                   host.Count(Network::EVENT_DATA) == 1;
        },
        3000));
    const auto* toA =
        static_cast<const Network::EventData*>(a.events.find(Network::EVENT_DATA)->second.get());
    EXPECT_EQ(toA->node, ids[2]);
    EXPECT_EQ(toA->data.size(), 3u);
    const auto* toHost =
        static_cast<const Network::EventData*>(host.events.find(Network::EVENT_DATA)->second.get());
    EXPECT_EQ(toHost->node, ids[1]);
    EXPECT_EQ(toHost->data.size(), 2u);
    Network::PlayerList* players = host.lobby->GetPlayers();
    // Three nodes are in the game, so two players means that the list leaves out the node that
    // asks.
    EXPECT_EQ(players->players.size(), 2u);
    players->Delete();

    // A node that leaves is reported gone by the others.
    b.lobby->LeaveGame();
    ASSERT_TRUE(PollUntil(
        {&host, &a, &b},
        [&] { return host.Count(Network::EVENT_NODE_LEFT) == 1 && a.Count(Network::EVENT_NODE_LEFT) == 1; },
        3000));
    // A game silent for 3 s leaves the list.
    host.lobby->LeaveGame();
    // The node that left the game still keeps its list of games. The host goes on being polled, so
    // its silence comes from leaving and not from a stalled test. The limit leaves two seconds
    // beyond the three.
    ASSERT_TRUE(PollUntil(
        {&host, &a, &b}, [&] { return b.Count(Network::EVENT_GAME_GONE) == 1; }, 5000));
}

TEST(PlatLobby, AJoinByAnAddressWhereNoGameIsFailsInTime) {
    Network::LobbyParameters p;
    p.hostAddress = "127.0.0.1:9";
    p.connectTimeoutMs = 300;
    Node joiner;
    joiner.lobby.reset(Lobby::Create(p));
    joiner.lobby->Connect();
    joiner.lobby->Login("Ada", "", "", 0, 0);
    // With an address in the parameters the game is sought there, so no listing is awaited and the
    // id is 0. The calls follow one another without a wait; the failure arrives through the polls.
    joiner.lobby->JoinGame(0, "", false, 0, 0);
    ASSERT_TRUE(PollUntil(
        {&joiner}, [&] { return joiner.Count(Network::EVENT_FAILURE) == 1; }, 3000));
    EXPECT_EQ(joiner.Count(Network::EVENT_GAME_ENTERED), 0u);
    // No lobby server named: the matchmaking kind fails at once.
    Network::LobbyParameters gs;
    gs.serviceKind = Network::kServiceMatchmaking;
    Node none;
    none.lobby.reset(Lobby::Create(gs));
    none.lobby->Connect();
    // A single poll with no wait: the failure has to be ready as soon as Connect has returned.
    none.Poll();
    ASSERT_EQ(none.Count(Network::EVENT_FAILURE), 1u);
    EXPECT_EQ(static_cast<Network::EventFailure*>(none.events.begin()->second.get())->GetCode(),
              Network::FAILURE_NO_SERVICE);
}

TEST(PlatLobby, AGamesPasswordRefusesAWrongOneAndAdmitsTheRightOne) {
    Network::LobbyParameters p;
    p.hostPort = 0;
    // One above the port of LanParameters, so that the games of the two tests do not meet in one
    // process.
    p.discoveryPort = uint16_t(30000 + getpid() % 20000 + 1);
    Node host;
    host.lobby.reset(Lobby::Create(p));
    ASSERT_NE(host.lobby, nullptr);
    host.lobby->Connect();
    host.lobby->Login("Hostess", "", "", 0, 0);
    host.lobby->CreateGame(0, "Locked", "open sesame", Network::GameDescriptor());
    ASSERT_TRUE(PollUntil(
        {&host}, [&] { return host.Count(Network::EVENT_GAME_ENTERED) == 1; }, 5000));
    // The host was given port 0, so the port it really got is asked for once the game stands.
    const std::string address = "127.0.0.1:" + std::to_string(host.lobby->GetPort());
    struct Case {
        const char* password;
        bool admitted;
    };
    // The first wrong password is the tail of the right one, so a partial match must not do. The
    // right one comes last and shows that the host still admits after two refusals.
    for (const Case& c : {Case{"sesame", false}, Case{"", false}, Case{"open sesame", true}}) {
        Network::LobbyParameters j;
        j.hostAddress = address;
        Node joiner;
        joiner.lobby.reset(Lobby::Create(j));
        joiner.lobby->Connect();
        joiner.lobby->Login("Ada", "", "", 0, 0);
        joiner.lobby->JoinGame(0, c.password, false, 0, 0);
        ASSERT_TRUE(PollUntil(
            {&host, &joiner},
            [&] {
                // Either outcome ends the wait, so a wrong verdict fails the checks below at once
                // and does not run into the time limit.
                return joiner.Count(Network::EVENT_GAME_ENTERED) + joiner.Count(Network::EVENT_FAILURE) > 0;
            },
            5000))
            << c.password;
        EXPECT_EQ(joiner.Count(Network::EVENT_GAME_ENTERED), c.admitted ? 1u : 0u) << c.password;
        if (!c.admitted) {
            ASSERT_EQ(joiner.Count(Network::EVENT_FAILURE), 1u);
            // The code the transport reads as a wrong password.
            EXPECT_EQ(
                static_cast<Network::EventFailure*>(joiner.events.find(Network::EVENT_FAILURE)->second.get())
                    ->GetAdditionalCode(),
                -2008)
                << c.password;
        }
        // Called after a refusal too. The joiner is then destroyed at the end of the round, while
        // the same host serves the next one.
        joiner.lobby->LeaveGame();
    }
}

TEST(PlatLobby, MessagesThatBreakABoundAreRefused) {
    Network::LobbyMessage welcome;
    welcome.type = Network::LobbyMessage::WELCOME;
    welcome.name = "Hostess";
    welcome.nodeId = 99;
    welcome.members.push_back({7, 0x7F000001, 5000, "Ada"});
    uint8_t bytes[Network::kMaxLobbyMessage];
    // The writer returns the number of bytes it wrote; 0 means that it refused the message.
    const size_t n = Network::WriteLobbyMessage(welcome, bytes);
    ASSERT_GT(n, 0u);
    Network::LobbyMessage back;
    // The untouched bytes must read back first. Otherwise the refusals below could come from
    // something other than the one change made to each copy.
    ASSERT_TRUE(Network::ReadLobbyMessage(bytes, n, back));
    EXPECT_EQ(back.members.size(), 1u);
    EXPECT_EQ(back.members[0].name, "Ada");
    struct Case {
        const char* rule;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> whole(bytes, bytes + n);
    std::vector<uint8_t> cut(whole.begin(), whole.end() - 1);
    std::vector<uint8_t> longer = whole;
    // One spare byte is enough: the message must end exactly where its fields end.
    longer.push_back(0);
    std::vector<uint8_t> count = whole;
    // Four bytes of magic, one of type, one of name length, seven of \"Hostess\", four of node id
    // and sixteen more put the member count at byte 33.
    count[4 + 1 + 1 + 7 + 4 + 16] = 8;  // eight members
    std::vector<uint8_t> nameLength = whole;
    // Byte 4 is the type and byte 5 the length of the name, whose first letter is at byte 6.
    nameLength[5] = 40;  // past the 31 of a name
    std::vector<uint8_t> control = whole;
    control[6] = '\n';
    std::vector<uint8_t> magic = whole;
    magic[0] ^= 1;
    const Case cases[] = {
        {"cut short", cut},
        {"bytes past the end", longer},
        {"more than seven members", count},
        {"a name over 31", nameLength},
        {"a control character", control},
        {"another magic", magic},
        {"an unknown type", {0x50, 0x42, 0x4C, 0x31, 99}},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(Network::ReadLobbyMessage(c.bytes.data(), c.bytes.size(), back)) << c.rule;
    // One character past the longest name, so the writer keeps the same bound as the reader.
    welcome.name = std::string(32, 'x');
    EXPECT_EQ(Network::WriteLobbyMessage(welcome, bytes), 0u);
    // Addresses: dotted or a name of this machine, an optional port.
    uint32_t address = 0;
    uint16_t port = 0;
    // The second argument is the port used when the text names none; here the text's own 47900
    // wins. The address comes out with its first number in the highest byte.
    EXPECT_TRUE(Network::ParseHostPort("127.0.0.1:47900", 47800, address, port));
    EXPECT_EQ(address, 0x7F000001u);
    EXPECT_EQ(port, 47900);
    EXPECT_TRUE(Network::ParseHostPort("localhost", 47800, address, port));
    EXPECT_EQ(port, 47800);
    // Refused are an empty text, a colon with nothing after it, port 0, a port above 65535 and a
    // number with a letter behind it.
    for (const char* bad : {"", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:70000", "127.0.0.1:4x"})
        EXPECT_FALSE(Network::ParseHostPort(bad, 47800, address, port)) << bad;
}

}  // namespace
