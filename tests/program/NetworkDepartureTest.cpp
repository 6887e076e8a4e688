// A network game's departures reach the program's session-message handler:
// the program's hooks make it every network transport's handler, and a
// player who quits is announced to his team with the handler's texts once
// the terminate round the quit placed has run.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "net/GameSetup.h"
#include "net/NetOrder.h"
#include "net/NetOrderTypes.h"
#include "net/RoundBuffer.h"
#include "net/TransportNetwork.h"
#include "program/ProgramWiring.h"
#include "program/SessionMessages.h"

namespace {

// Each entry is "team: text", as the chat hook below writes it.
std::vector<std::string> g_chat;

// Every send does nothing, so the test needs no real connection; the one packet is handed in
// directly. Node 100 is named Local and any other node Bob.
class QuietNetwork : public TransportNetwork {
public:
    void SendTo(uint32_t, const uint8_t*, int32_t) override {}
    void SendToAll(const uint8_t*, int32_t, bool, bool) override {}
    void UpdateSessionListing() override {}
    void OnHostLaunch() override {}
    LStr GetPlayerName(int32_t node) const override { return LStr(node == 100 ? "Local" : "Bob"); }
};

TEST(NetworkDeparture, AQuitReachesTheGamesHandlerAndItsTeamHearsOfIt) {
    // The services are copied before the hooks are installed, and both they and the session
    // transport are put back at the end, since they outlive this test.
    const SessionMessageServices saved = GetSessionMessageServices();
    Transport* savedTransport = Transport::GetSessionTransport();
    InstallProgramHooks();
    SessionMessageServices& s = GetSessionMessageServices();
    // Emptied after the hooks are installed, so that chatToTeam is the only service set here.
    s = SessionMessageServices();
    s.chatToTeam = [](const char* text, int32_t team) {
        g_chat.push_back(std::to_string(team) + ": " + text);
    };
    RegisterFlexibleNetOrders();

    QuietNetwork net;
    net.CreateGameSetup(true, 0, 0);
    GameSetupDetails& d = net.GetGameSetup()->GetDetails();
    // Slot 0 becomes node 100 on team 1, and slot 1 becomes node 101 on team 2.
    for (int32_t slot = 0; slot < 2; ++slot) {
        d.m_slots[slot].m_type = SetupSlotType::Human;
        d.m_slots[slot].m_nodeId = 100 + slot;
        d.m_slots[slot].m_team = slot + 1;
    }
    for (int32_t slot = 0; slot < 2; ++slot) net.GetGameSetup()->GetSlotPlayerName(slot);
    d.m_launched = true;
    Transport::SetSessionTransport(&net);
    net.SetState(Transport::STATE_RUNNING);
    net.CreateLockstepObjects();
    for (int32_t slot = 0; slot < 2; ++slot) net.GetNodeMonitor()->MarkActive(slot);
    net.SetExecutionCycle(300);
    RoundBuffer quit;
    quit.BeginAlone(1, 300, 10, 0);
    *quit.ReserveHere(1) = NETORDER_NODEQUIT;
    // The packet comes in under node 101, which is slot 1, so the player who quits is Bob.
    net.HandlePacket(101, quit.GetBytes(), quit.GetLength());
    net.GetRoundStore()->ExecuteCycle(net, 300);
    // Executing cycle 300, which holds the quit, must announce nothing yet; the message is due
    // when cycle 301 runs.
    EXPECT_TRUE(g_chat.empty());
    net.SetExecutionCycle(301);
    net.GetRoundStore()->ExecuteCycle(net, 301);
    // The whole list is compared, so exactly one message may have been sent, and none to team 1.
    EXPECT_EQ(g_chat, (std::vector<std::string>{"2: Bob DEPARTURE_REASON_QUIT DEPARTURE_ACTION_ELIMINATED"}));

    // The network is a local object, so the session must stop pointing at it before the test
    // returns. The checks above are EXPECTs, which carry on after a failure, so this still runs.
    Transport::SetSessionTransport(savedTransport);
    GetSessionMessageServices() = saved;
    TransportNetwork::SetDefaultSessionMessageCallback(nullptr);
}

}  // namespace
