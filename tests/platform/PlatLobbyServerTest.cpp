// The lobby server with two matchmaking lobbies on 127.0.0.1: log-on by
// name, rooms, a game created, listed, changed and gone, joined at the
// address the server gives, and chat in the room; a by-address lobby with
// the listed flag joining the server's first game; the update the server
// offers, fetched in chunks and checked.
#include "platform/PlatLobbyServer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/PlatClock.h"
#include "platform/PlatLobby.h"
#include "platform/PlatTime.h"

namespace {

using Network::Event;
using Network::Lobby;

// A lobby is given back through its own Destroy, so a plain unique_ptr with delete would not do.
struct LobbyDeleter {
    void operator()(Lobby* lobby) const { lobby->Destroy(); }
};

// Events are kept for the client's whole life and not erased, so the counts are totals since the
// start and a test waits for 2 when it expects a second event of a kind. The events are declared
// after the lobby and so are freed before it.
struct Client {
    std::unique_ptr<Lobby, LobbyDeleter> lobby;
    std::multimap<int32_t, std::unique_ptr<Event>> events;
    void Poll() {
        while (Event* e = lobby->GetEvent()) events.emplace(e->GetKind(), e);
    }
    size_t Count(int32_t kind) const { return events.count(kind); }
    // Equal keys in a multimap keep the order of insertion, so the end of the range is the newest
    // event. Null if none has come. The cast is unchecked: T must be the class that belongs to the
    // kind. The client still owns the result.
    template <class T>
    T* Last(int32_t kind) {
        auto range = events.equal_range(kind);
        T* last = nullptr;
        for (auto it = range.first; it != range.second; ++it) last = static_cast<T*>(it->second.get());
        return last;
    }
};

// The server is declared first and so is destroyed last, after both clients.
struct Fixture {
    Network::PlatLobbyServer server;
    Client host, joiner;
    // Server and clients are driven from this one thread, so they make progress only while a test
    // waits here. Both lobbies must be set before the call, because Poll uses them unchecked. The
    // unsigned difference of the clock stays right when the counter wraps.
    bool Until(const std::function<bool()>& done, uint32_t limitMs = 3000) {
        const uint32_t start = plat::ClockMilliseconds();
        while (plat::ClockMilliseconds() - start < limitMs) {
            server.Service();
            host.Poll();
            joiner.Poll();
            if (done()) return true;
            plat::Sleep(2);
        }
        return false;
    }
    // The server must be open already, since the address is built from the port it was given. The
    // checksum is an arbitrary mark that the listing test looks for in the game it gets back.
    Network::LobbyParameters Parameters() {
        Network::LobbyParameters p;
        p.serviceKind = Network::kServiceMatchmaking;
        p.lobbyServer = "127.0.0.1:" + std::to_string(server.GetPort());
        p.hostPort = 0;
        p.settingsChecksum = 0xC0FFEE;
        return p;
    }
};

TEST(PlatLobbyServer, PlayersLogOnPickARoomListCreateJoinAndChat) {
    Fixture f;
    // Port 0 leaves the choice to the system; Parameters then asks the server which port it
    // became.
    ASSERT_TRUE(f.server.Open(0));
    for (Client* c : {&f.host, &f.joiner}) {
        c->lobby.reset(Lobby::Create(f.Parameters()));
        c->lobby->Connect();
    }
    ASSERT_TRUE(f.Until(
        [&] { return f.host.Count(Network::EVENT_CONNECTED) && f.joiner.Count(Network::EVENT_CONNECTED); }));
    f.host.lobby->Login("Hostess", "password-stays-here", "", 0, 0);
    f.joiner.lobby->Login("Ada", "", "", 0, 0);
    ASSERT_TRUE(f.Until(
        [&] { return f.host.Count(Network::EVENT_LOGGED_IN) && f.joiner.Count(Network::EVENT_LOGGED_IN); }));
    EXPECT_EQ(f.server.GetPlayerCount(), 2u);
    Network::RoomList* rooms = f.joiner.lobby->GetRooms();
    ASSERT_EQ(rooms->rooms.size(), 2u);
    // The room's id is copied out before the list is released, as it is needed for both joins.
    const int32_t room = rooms->rooms[0].numbers[0];
    rooms->Delete();
    for (Client* c : {&f.host, &f.joiner}) c->lobby->JoinRoom(room, "Lobby");
    // Entering a room is answered with the same kind of event as the log-on, so each client must
    // now hold two.
    ASSERT_TRUE(f.Until([&] {
        return f.host.Count(Network::EVENT_LOGGED_IN) == 2 && f.joiner.Count(Network::EVENT_LOGGED_IN) == 2;
    }));
    Network::String* roomName = f.joiner.lobby->GetRoomName();
    EXPECT_STREQ(roomName->c_str(), "Lobby");
    roomName->Delete();

    // The joiner lists; the host creates: listed (34), changed (35).
    f.joiner.lobby->StartListingGames("");
    Network::GameDescriptor d;
    d.mapName = "kld_mp08_test_map.sol";
    d.numbers[1] = 8;
    // The descriptor sets neither the game's name nor its host, checksum or port. The values
    // checked below have to come from this call, the host's log-on and the host's lobby.
    f.host.lobby->CreateGame(0, "Eight", "", d);
    ASSERT_TRUE(f.Until([&] { return f.joiner.Count(Network::EVENT_GAME_LISTED) == 1; }));
    auto* listed = f.joiner.Last<Network::EventGame>(Network::EVENT_GAME_LISTED);
    const uint32_t gameId = listed->GetGameId();
    // TakeGame hands the descriptor over, and it must go back through its own Delete. The holder
    // does that even when an assertion leaves the test early.
    std::unique_ptr<Network::GameDescriptor, void (*)(Network::GameDescriptor*)> game(
        listed->TakeGame(), [](Network::GameDescriptor* g) { g->Delete(); });
    EXPECT_EQ(game->gameName, "Eight");
    EXPECT_EQ(game->hostName, "Hostess");
    EXPECT_EQ(game->settingsChecksum, 0xC0FFEEu);
    EXPECT_EQ(game->port, f.host.lobby->GetPort());
    d.numbers[0] = 2;
    f.host.lobby->UpdateGame(d);
    ASSERT_TRUE(f.Until([&] { return f.joiner.Count(Network::EVENT_GAME_CHANGED) == 1; }));

    // Joined at the address the server gives: both sides see the link.
    f.joiner.lobby->JoinGame(gameId, "", false, 0, 0);
    ASSERT_TRUE(f.Until([&] {
        return f.joiner.Count(Network::EVENT_GAME_ENTERED) == 1 &&
               f.host.Count(Network::EVENT_PEER_LINK) == 1;
    }));

    // Room chat reaches both, with the sender's id.
    f.joiner.lobby->SendChat("glhf");
    ASSERT_TRUE(f.Until(
        [&] { return f.host.Count(Network::EVENT_CHAT) == 1 && f.joiner.Count(Network::EVENT_CHAT) == 1; }));
    // The host's copy is examined, not the sender's, so text and id have both made the trip.
    auto* chat = f.host.Last<Network::EventChat>(Network::EVENT_CHAT);
    EXPECT_EQ(chat->text, "glhf");
    EXPECT_EQ(chat->node, f.joiner.lobby->GetOwnNodeId());

    // The host closes its listing at launch: the game is gone (37).
    f.host.lobby->CloseListing();
    ASSERT_TRUE(f.Until([&] { return f.joiner.Count(Network::EVENT_GAME_GONE) == 1; }));
    EXPECT_EQ(f.server.GetGameCount(), 0u);
}

TEST(PlatLobbyServer, ATakenNameIsRefusedAndAnUnreachableServerFailsInTime) {
    Fixture f;
    ASSERT_TRUE(f.server.Open(0));
    f.host.lobby.reset(Lobby::Create(f.Parameters()));
    f.joiner.lobby.reset(Lobby::Create(f.Parameters()));
    f.host.lobby->Connect();
    f.joiner.lobby->Connect();
    ASSERT_TRUE(f.Until(
        [&] { return f.host.Count(Network::EVENT_CONNECTED) && f.joiner.Count(Network::EVENT_CONNECTED); }));
    f.host.lobby->Login("Ada", "", "", 0, 0);
    // Waiting here settles who comes first: the name is taken before the joiner asks for it.
    ASSERT_TRUE(f.Until([&] { return f.host.Count(Network::EVENT_LOGGED_IN) == 1; }));
    // The name differs only in case, so the refusal shows that case does not make a name free.
    f.joiner.lobby->Login("ADA", "", "", 0, 0);
    ASSERT_TRUE(f.Until([&] { return f.joiner.Count(Network::EVENT_FAILURE) == 1; }));
    EXPECT_EQ(f.joiner.Last<Network::EventFailure>(Network::EVENT_FAILURE)->GetCode(), 19);

    // The parameters are made while the server is still open, because they need its port. Closing
    // it afterwards leaves an address where it no longer answers.
    Network::LobbyParameters p = f.Parameters();
    f.server.Close();
    p.connectTimeoutMs = 300;
    Client lost;
    lost.lobby.reset(Lobby::Create(p));
    lost.lobby->Connect();
    const uint32_t start = plat::ClockMilliseconds();
    // Until would drive the server, the host and the joiner but not this client, so it gets a loop
    // of its own. The 3000 ms limit is ten times the connect timeout, so a failure that comes late
    // still ends the loop.
    while (!lost.Count(Network::EVENT_FAILURE) && plat::ClockMilliseconds() - start < 3000) {
        lost.Poll();
        plat::Sleep(2);
    }
    EXPECT_EQ(lost.Count(Network::EVENT_FAILURE), 1u);
    EXPECT_EQ(lost.Count(Network::EVENT_CONNECTED), 0u);
}

// The road of a joiner given the server's address with the listed flag: it
// logs on, the server lists its games at once, the first is joined.
TEST(PlatLobbyServer, AListedAddressIsTheServersAndItsFirstGameIsJoined) {
    Fixture f;
    ASSERT_TRUE(f.server.Open(0));
    f.host.lobby.reset(Lobby::Create(f.Parameters()));
    // Built from fresh parameters: no lobby server is named, only an address, and the listed flag
    // says that the address is the server's and not a game host's.
    Network::LobbyParameters byAddress;
    byAddress.serviceKind = Network::kServiceDirect;
    byAddress.hostAddress = "127.0.0.1:" + std::to_string(f.server.GetPort());
    byAddress.listed = true;
    f.joiner.lobby.reset(Lobby::Create(byAddress));
    for (Client* c : {&f.host, &f.joiner}) c->lobby->Connect();
    ASSERT_TRUE(f.Until(
        [&] { return f.host.Count(Network::EVENT_CONNECTED) && f.joiner.Count(Network::EVENT_CONNECTED); }));
    f.host.lobby->Login("Hostess", "", "", 0, 0);
    ASSERT_TRUE(f.Until([&] { return f.host.Count(Network::EVENT_LOGGED_IN) == 1; }));
    Network::GameDescriptor d;
    d.numbers[1] = 8;
    f.host.lobby->CreateGame(0, "Eight", "", d);
    // The server itself is asked, since the joiner is not logged on and could not tell. The game
    // must exist before that log-on for it to be listed at once.
    ASSERT_TRUE(f.Until([&] { return f.server.GetGameCount() == 1; }));
    // Listed without asking: the by-address road never calls the listing.
    f.joiner.lobby->Login("Ada", "", "", 0, 0);
    ASSERT_TRUE(f.Until([&] { return f.joiner.Count(Network::EVENT_GAME_LISTED) == 1; }));
    const uint32_t gameId = f.joiner.Last<Network::EventGame>(Network::EVENT_GAME_LISTED)->GetGameId();
    f.joiner.lobby->JoinGame(gameId, "", false, 0, 0);
    ASSERT_TRUE(f.Until([&] {
        return f.joiner.Count(Network::EVENT_GAME_ENTERED) == 1 &&
               f.host.Count(Network::EVENT_PEER_LINK) == 1;
    }));
    // The joiner's host is the node that made the game, not the server whose address was given.
    EXPECT_EQ(f.joiner.lobby->GetHostNodeId(), f.host.lobby->GetOwnNodeId());
}

TEST(PlatLobbyServer, TheOfferedUpdateComesInChunksCheckedAndOnlyToAnotherVersion) {
    // The process id keeps runs side by side out of each other's folder; what an earlier run with
    // the same id left is removed first.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("palisade_update_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // Not a whole number of chunks, so the last one is short.
    std::string bytes;
    // 131 and 251 share no factor, so the pattern repeats only every 251 bytes: 0, 131, 11 and so
    // on. A chunk put at a wrong offset shows unless it is off by a multiple of 251.
    for (int i = 0; i < 7000; ++i) bytes.push_back(char(i * 131 % 251));
    const std::string file = (folder / "palisade-1.1.bin").string();
    // The unnamed stream closes at the end of the statement, so the whole file is on disk before
    // the server is told of it.
    std::ofstream(file, std::ios::binary) << bytes;

    Fixture f;
    ASSERT_TRUE(f.server.Open(0));
    EXPECT_FALSE(f.server.SetUpdate((folder / "missing.bin").string(), "1.1"));
    ASSERT_TRUE(f.server.SetUpdate(file, "1.1"));
    Network::LobbyParameters p = f.Parameters();
    p.version = "1.0";
    // The test does not make this subfolder, so the download has to.
    p.updateFolder = (folder / "patches").string();
    f.host.lobby.reset(Lobby::Create(p));
    // The same parameters serve both lobbies; the first was created while they still said 1.0.
    p.version = "1.1";
    f.joiner.lobby.reset(Lobby::Create(p));
    for (Client* c : {&f.host, &f.joiner}) c->lobby->Connect();
    ASSERT_TRUE(f.Until(
        [&] { return f.host.Count(Network::EVENT_CONNECTED) && f.joiner.Count(Network::EVENT_CONNECTED); }));
    // Offered with the connection: the update screen never logs on.
    ASSERT_TRUE(f.Until([&] { return f.host.Count(Network::EVENT_UPDATE_STATUS) == 1; }));
    // The status travels in the event's address field and is read as signed: 0 is the offer, a
    // negative value the end.
    EXPECT_EQ(int32_t(f.host.Last<Event>(Network::EVENT_UPDATE_STATUS)->address), 0) << "offered";

    ASSERT_TRUE(f.host.lobby->AuthorizeUpdate());
    int32_t last = 0;
    ASSERT_TRUE(f.Until([&] {
        // The offer is already stored, so Last is not null here. Each round reads the newest
        // status until one is negative; only -2 is accepted as the good end.
        last = int32_t(f.host.Last<Event>(Network::EVENT_UPDATE_STATUS)->address);
        return last < 0;
    }));
    EXPECT_EQ(last, -2);
    // The offer and the end make two, so more than three means at least two reports of progress
    // between them.
    EXPECT_GT(f.host.Count(Network::EVENT_UPDATE_STATUS), 3u) << "progress on the way";
    std::ifstream got((folder / "patches" / "palisade-1.1.bin").string(), std::ios::binary);
    const std::string loaded((std::istreambuf_iterator<char>(got)), std::istreambuf_iterator<char>());
    // Compared as a bool so that a failure prints the length and not 7000 raw bytes.
    EXPECT_TRUE(loaded == bytes) << "byte-identical: " << loaded.size() << " bytes";
    // The joiner was polled in every wait above, so an offer would have been seen by now.
    EXPECT_EQ(f.joiner.Count(Network::EVENT_UPDATE_STATUS), 0u) << "the same version is offered nothing";
    EXPECT_FALSE(f.joiner.lobby->AuthorizeUpdate());
    std::filesystem::remove_all(folder);
}

}  // namespace
