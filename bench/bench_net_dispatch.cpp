// The road of a round between two nodes: 10,000 rounds of 200 bytes sent
// by one lobby object to another on 127.0.0.1, taken in by the lobby
// transport's Service (event, packet checks, dispatch) and filed by
// StoreRound in the round store; against a bare UDP host echo of the same
// packets (sent, received, copied). "dispatch_over_echo"; the goal is at
// most 2.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "net/GameSetup.h"
#include "net/NetOrder.h"
#include "net/RoundBuffer.h"
#include "net/RoundStore.h"
#include "net/TransportNetworkManager.h"
#include "platform/PlatClock.h"
#include "platform/PlatLobby.h"
#include "platform/PlatTime.h"
#include "platform/PlatUdpHost.h"

namespace {

// Sends the same prebuilt packets over two loopback routes in each iteration, first between two
// lobby objects into the round store, then between two plain UDP hosts. The setup order matters:
// host lobby and game, the sender's join, the slots with both node ids, then the running state and
// the lockstep objects. Each route is timed until its batch has arrived. The stored rounds are
// then forgotten and the cycle moves on, so every batch carries fresh cycle numbers.
constexpr int kBatch = 50;
constexpr int kBatches = 200;  // 10,000 rounds
constexpr int kRoundBytes = 200;

// The receiving node: a lobby transport in a running game whose slot 1 is
// the sender.
class Receiver : public TransportNetworkManager {
public:
    explicit Receiver(Network::Lobby* lobby) { SetLobby(lobby); }
};

// A lobby is released through its own Destroy, not with delete, so the unique_ptr below needs this
// deleter.
struct LobbyDeleter {
    void operator()(Network::Lobby* lobby) const { lobby->Destroy(); }
};

// Tests done before each pump, so a condition that already holds costs no pump. Returns false once
// more than 10,000 ms have passed, which keeps a lost packet from hanging the run.
bool PumpUntil(const std::function<bool()>& done, const std::function<void()>& pump) {
    const uint32_t start = plat::ClockMilliseconds();
    while (!done()) {
        if (plat::ClockMilliseconds() - start > 10000) return false;
        pump();
    }
    return true;
}

// Starts a round for node 1 and fills it up to kRoundBytes with one repeated byte. The padding is
// whatever Begin leaves over: a length of 20 after Begin would give 180 bytes. The bytes are
// copied out because the RoundBuffer ends with the call.
std::vector<uint8_t> MakeRound(uint32_t cycle) {
    RoundBuffer round;
    round.Begin(1, cycle, 10, 0x12345678);
    const int32_t pad = kRoundBytes - round.GetLength();
    if (uint8_t* at = round.Reserve(pad)) std::memset(at, NETORDER_NODEQUIT + 1, size_t(pad));
    return std::vector<uint8_t>(round.GetBytes(), round.GetBytes() + round.GetLength());
}

void BM_NetDispatch(benchmark::State& state) {
    const int savedPort = cfg_netHostPort;
    cfg_netHostPort = 0;
    Network::LobbyParameters hostParameters;
    hostParameters.hostPort = 0;
    Receiver receiver(Network::Lobby::Create(hostParameters));
    Network::Lobby* hostLobby = receiver.GetLobby();
    hostLobby->Login("Receiver", "", "", 0, 0);
    hostLobby->CreateGame(0, "Bench", "", Network::GameDescriptor());
    Network::LobbyParameters joinParameters;
    // No fixed port was asked for, so the address to join is built from the port the host lobby
    // reports.
    joinParameters.hostAddress = "127.0.0.1:" + std::to_string(hostLobby->GetPort());
    std::unique_ptr<Network::Lobby, LobbyDeleter> sender(Network::Lobby::Create(joinParameters));
    sender->Connect();
    sender->Login("Sender", "", "", 0, 0);
    sender->JoinGame(0, "", false, 0, 0);
    bool entered = false;
    // Joining takes both ends, so one loop services the receiver and drains the sender's events.
    // Each event is handed back with Delete, and the |= keeps the flag set when other events
    // follow the entry.
    PumpUntil([&] { return entered; },
              [&] {
                  receiver.Service();
                  while (Network::Event* e = sender->GetEvent()) {
                      entered |= e->GetKind() == Network::EVENT_GAME_ENTERED;
                      e->Delete();
                  }
              });
    receiver.CreateGameSetup(true, 0, 0);
    GameSetupDetails& d = receiver.GetGameSetup()->GetDetails();
    d.m_slots[0].m_type = d.m_slots[1].m_type = SetupSlotType::Human;
    d.m_slots[0].m_nodeId = int32_t(hostLobby->GetOwnNodeId());
    // Slot 1 must hold the sender's node id: MakeRound begins its rounds with 1, and HasRound is
    // asked for 1.
    d.m_slots[1].m_nodeId = int32_t(sender->GetOwnNodeId());
    receiver.SetLocalAddress(hostLobby->GetOwnNodeId());
    receiver.SetState(Transport::STATE_RUNNING);
    receiver.CreateLockstepObjects();

    // The echo: two bare UDP hosts.
    plat::PlatUdpHost echoA, echoB;
    echoA.Open("127.0.0.1", 0, 2);
    echoB.Open("127.0.0.1", 0, 2);
    const int32_t toB = echoA.Connect("127.0.0.1", echoB.GetPort(), 1);
    int32_t links = 0;
    plat::UdpEvent e;
    // One CONNECT is expected from each host, hence two links before anything is sent.
    PumpUntil([&] { return links == 2; },
              [&] {
                  while (echoA.Service(e)) links += e.kind == plat::UdpEvent::CONNECT;
                  while (echoB.Service(e)) links += e.kind == plat::UdpEvent::CONNECT;
              });

    std::vector<std::vector<uint8_t>> rounds;
    uint32_t cycle = 0;
    double dispatch = 0, echo = 0;
    for (auto _ : state) {
        rounds.clear();
        // Packets are built outside both timers. In the third batch cycle is 100, so the rounds
        // are 100 to 149 and the wait below is for 149.
        for (int i = 0; i < kBatch; ++i) rounds.push_back(MakeRound(cycle + uint32_t(i)));
        dispatch += TimeNs([&] {
            for (const auto& r : rounds)
                sender->SendTo(r.data(), int32_t(r.size()), hostLobby->GetOwnNodeId());
            sender->Pump();
            PumpUntil([&] { return receiver.HasRound(1, cycle + kBatch - 1); }, [&] { receiver.Service(); });
        });
        echo += TimeNs([&] {
            for (const auto& r : rounds) echoA.Send(toB, plat::PlatUdpHost::kGameChannel, r.data(), r.size());
            echoA.Flush();
            int got = 0;
            std::vector<uint8_t> copy(512);
            PumpUntil([&] { return got == kBatch; },
                      [&] {
                          // The sending host is serviced too while the packets travel; its event
                          // is overwritten by the receiving loop, which counts only RECEIVE
                          // events.
                          echoA.Service(e);
                          while (echoB.Service(e))
                              if (e.kind == plat::UdpEvent::RECEIVE) {
                                  std::memcpy(copy.data(), e.data.data(), e.data.size());
                                  ++got;
                              }
                      });
        });
        benchmark::DoNotOptimize(receiver.HasRound(1, cycle));
        // Uses the old cycle value, so it must come before the increment: with cycle at 100 it
        // forgets up to 149, and the next batch starts at 150.
        receiver.GetRoundStore()->ForgetUpTo(cycle + kBatch - 1);
        cycle += kBatch;
        receiver.SetExecutionCycle(cycle);
    }
    // The count is in rounds, not batches: 200 iterations of 50 make 10,000.
    RatioCounters(state, double(state.iterations()) * kBatch, "dispatch", dispatch, "echo", echo);
    cfg_netHostPort = savedPort;
}
BENCHMARK(BM_NetDispatch)->Iterations(kBatches)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
