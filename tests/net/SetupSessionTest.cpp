// The set-up session between a host and its joiners, on an in-memory bus
// that carries each packet as the lobby would: the hello and its answers,
// the set-up record's exchange, kicks, quits, fleets and lost nodes.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "net/AssetChecksums.h"
#include "net/GameSetup.h"
#include "net/SetupPacket.h"
#include "net/TransportNetwork.h"
#include "services/CampaignState.h"
#include "services/OdfId.h"
#include "VirtualClockScope.h"

namespace {

class BusNode;

// Packets wait on the bus until Pump, so no handler runs inside a send.
struct Bus {
    // Owns a copy of the bytes, since senders pass buffers from their own stack that are gone by
    // the time Pump delivers.
    struct Packet {
        uint32_t from, to;
        std::vector<uint8_t> bytes;
    };
    // Holds plain pointers: a node enters itself when built and leaves when destroyed, so the bus
    // must outlive its nodes.
    std::map<uint32_t, BusNode*> nodes;
    std::deque<Packet> queue;
    // Gets each packet as Pump takes it from the queue, even one for an address with no node.
    // Packets handed straight to HandlePacket, or cleared from the queue, do not show up here.
    std::vector<Packet> log;
    void Pump();
};

// A TransportNetwork whose sending goes to the bus and whose pings and lobby host are set by the
// test. The protocol under test is the base class's own; packets come back to it through
// HandlePacket.
class BusNode : public TransportNetwork {
public:
    BusNode(Bus& bus, uint32_t address, const char* name) : m_bus(bus) {
        SetLocalAddress(address);
        bus.nodes[address] = this;
        SetPlayer(name, "", "", 0, 0);
    }
    ~BusNode() override { m_bus.nodes.erase(GetLocalAddress()); }
    void SendTo(uint32_t address, const uint8_t* packet, int32_t length) override {
        m_bus.queue.push_back({GetLocalAddress(), address, std::vector<uint8_t>(packet, packet + length)});
    }
    // Reaches every node on the bus, joined or not, and the sender itself when includeSelf is set.
    // A node that never said hello therefore gets the host's broadcasts too.
    void SendToAll(const uint8_t* packet, int32_t length, bool, bool includeSelf) override {
        for (const auto& node : m_bus.nodes)
            if (node.first != GetLocalAddress() || includeSelf) SendTo(node.first, packet, length);
    }
    void UpdateSessionListing() override {}
    void OnHostLaunch() override {}
    // Stays 0 unless a test sets joinedHost; refusals from the host are taken even then, as the
    // refusal cases show.
    uint32_t GetJoinedHostAddress() const override { return joinedHost; }
    uint32_t joinedHost = 0;
    // An address without an entry counts as very slow, so a test that needs a certain ping has to
    // enter it.
    int32_t GetPing(uint32_t address) const override {
        const auto ping = pings.find(address);
        return ping == pings.end() ? 9999 : ping->second;
    }
    std::map<uint32_t, int32_t> pings;

private:
    Bus& m_bus;
};

void Bus::Pump() {
    // Handlers may queue answers while this runs, and those go out in the same call. The limit of
    // 1000 packets ends the loop if two nodes should answer each other without end.
    for (int guard = 0; !queue.empty() && guard < 1000; ++guard) {
        // Taken off the queue before delivery, because the handler may add packets to it.
        Packet p = std::move(queue.front());
        queue.pop_front();
        log.push_back(p);
        const auto node = nodes.find(p.to);
        if (node != nodes.end()) node->second->HandlePacket(p.from, p.bytes.data(), int32_t(p.bytes.size()));
    }
}

constexpr uint32_t kHost = 0x7F000001, kJoinerA = 0x7F000002, kJoinerB = 0x7F000003;

// A host in its set-up session and the session's nonce given to joiners.
struct Session {
    VirtualClockScope clock;
    // Declared before host, so it is built first and destroyed last: the host enters itself here
    // when built and removes itself when destroyed. Joiners declared after the Session in a test
    // end before it for the same reason.
    Bus bus;
    BusNode host{bus, kHost, "Hostess"};
    explicit Session(const char* password = "") {
        // The host must be the session transport before StartLocal sets up the game. The
        // destructor body clears the pointer while host still exists, since members are destroyed
        // after it.
        Transport::SetSessionTransport(&host);
        host.StartLocal("Game", password, 0);
    }
    ~Session() { Transport::SetSessionTransport(nullptr); }
    void Join(BusNode& joiner, const char* password = "") {
        // The password proof in the hello is computed over this nonce, so it has to be in place
        // before BeginSetup. The Pump then carries the hello and any refusal, but the host's
        // record comes later, from Service.
        joiner.SetSessionNonce(host.GetSessionNonce());
        joiner.BeginSetup("Game", password);
        bus.Pump();
    }
    // One exchange: the host's record goes out and is taken in.
    void Exchange() {
        // A full resend period has to pass on the virtual clock, so that the record is due when
        // Service runs.
        clock.clock.Advance(TransportNetwork::kSetupResendMs);
        host.GetGameSetup()->MarkChanged(false);
        host.Service();
        bus.Pump();
    }
    // Counts on the host's record, the host's own slot included, so a session without joiners
    // gives 1.
    int32_t Humans() const {
        int32_t n = 0;
        for (int32_t i = 0; i < 8; ++i) n += host.GetGameSetup()->IsHumanSlot(i) ? 1 : 0;
        return n;
    }
    // The reason of the last refusal the host sent to address; -1 for none.
    int32_t LastRefusal(uint32_t address) const {
        // Reads the whole log and lets later matches overwrite earlier ones. A refusal is five
        // bytes, the type and a 32-bit reason; one that is still queued is not seen, so call Pump
        // first.
        int32_t reason = -1;
        for (const auto& p : bus.log)
            if (p.from == kHost && p.to == address && p.bytes.size() == 5 && p.bytes[0] == NetPacket::REFUSAL)
                reason = int32_t(NetPacket::GetU32(p.bytes.data() + 1));
        return reason;
    }
};

TEST(SetupSession, JoinersAreTakenIntoSlotsAndFollowTheHostsRecord) {
    Session s;
    ASSERT_EQ(s.host.GetState(), Transport::STATE_SETUP);
    ASSERT_TRUE(s.host.GetGameSetup()->IsHost());
    BusNode a(s.bus, kJoinerA, "Ada"), b(s.bus, kJoinerB, "Bert");
    s.Join(a);
    // An accepted joiner gets no answer of its own: it stays in the joining state until the first
    // set-up record reaches it.
    EXPECT_EQ(a.GetState(), Transport::STATE_JOINING);
    EXPECT_EQ(a.GetOutcome().kind, 20);
    s.Join(b);
    EXPECT_EQ(s.Humans(), 3);
    s.host.Service();
    s.bus.Pump();
    for (BusNode* joiner : {&a, &b}) {
        ASSERT_EQ(joiner->GetState(), Transport::STATE_SETUP);
        const GameSetup* setup = joiner->GetGameSetup();
        ASSERT_NE(setup, nullptr);
        EXPECT_FALSE(setup->IsHost());
        EXPECT_EQ(setup->GetHostSlot(), 0);
        // Each joiner finds its local slot by its own node id in the record, which is the address
        // it sent from. The cast is needed because the record keeps the id signed.
        EXPECT_EQ(uint32_t(setup->GetSlotNodeId(setup->GetLocalSlot())), joiner->GetLocalAddress());
    }
    EXPECT_NE(a.GetGameSetup()->GetLocalSlot(), b.GetGameSetup()->GetLocalSlot());
    EXPECT_STREQ(s.host.GetPlayerName(int32_t(kJoinerB)).c_str(), "Bert");
    // A joiner's change of its own slot goes to the host and comes back.
    const int32_t slotA = a.GetGameSetup()->GetLocalSlot();
    // The joiner's setter sends a change request. Pump brings it to the host, whose copy is the
    // one that counts, and the next record carries the colour back.
    a.GetGameSetup()->SetSlotColor(slotA, 6);
    s.bus.Pump();
    EXPECT_EQ(s.host.GetGameSetup()->GetSlotColor(slotA), 6);
    s.Exchange();
    EXPECT_EQ(a.GetGameSetup()->GetSlotColor(slotA), 6);
}

TEST(SetupSession, TheHostRefusesByTheFirstRuleThatHoldsAndTheJoinerStoresTheReasonsOutcome) {
    struct Case {
        const char* rule;
        int32_t reason;
        int32_t outcome;
    };
    // The reason is the number in the refusal packet, the outcome the kind the joiner stores for
    // its front end; the two follow no common order, so each pair is spelt out.
    const Case cases[] = {
        {"launched: game already launched", 0, 51},
        {"locked", 1, 50},
        {"full", 2, 53},
        {"ping (never sent by a host)", 3, 48},
        {"bad password", 4, 46},
        {"name in use", 5, 47},
        {"different OdfId count", 6, 49},
        {"kicked while joining", 7, 54},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        Session s(c.reason == 4 ? "secret" : "");
        BusNode joiner(s.bus, kJoinerA, c.reason == 5 ? "Hostess" : "Ada");
        joiner.SetSessionNonce(s.host.GetSessionNonce());
        if (c.reason == 0) s.host.SetState(Transport::STATE_LAUNCHING);
        if (c.reason == 1) s.host.GetGameSetup()->SetLocked(true);
        // The host already fills the one place, so the next hello finds the game full.
        if (c.reason == 2) s.host.GetGameSetup()->GetDetails().m_playerLimit = 1;
        if (c.reason == 3 || c.reason == 7 || c.reason == 6) {
            // These reach the joiner from the host's hand: a ping refusal, a
            // kick, or a hello with another count of ids that the host answers.
            joiner.BeginSetup("Game", "");
            // Drops the joiner's own hello, which the host would accept, so that nothing but the
            // packet made below reaches the joiner.
            s.bus.queue.clear();
            if (c.reason == 6) {
                NetPacket::Hello hello;
                hello.name = "Ada";
                // One more than the real count, so the hello is wrong whatever the number of ids
                // is. It is handed to the host under the joiner's address, and the answer goes to
                // the real joiner.
                hello.odfIdCount = OdfIdCount() + 1;
                uint8_t packet[NetPacket::kBufferSize];
                s.host.HandlePacket(kJoinerA, packet, NetPacket::WriteHello(packet, hello));
                EXPECT_EQ(s.LastRefusal(kJoinerA), -1);  // still queued
                s.bus.Pump();
                EXPECT_EQ(s.LastRefusal(kJoinerA), 6);
            } else {
                uint8_t refusal[5];
                s.host.SendTo(kJoinerA, refusal, NetPacket::WriteRefusal(refusal, c.reason));
                s.bus.Pump();
            }
        } else {
            s.Join(joiner);
            EXPECT_EQ(s.LastRefusal(kJoinerA), c.reason);
        }
        EXPECT_EQ(joiner.GetOutcome().kind, c.outcome);
        // Whatever the reason, a refusal takes the joiner back to idle without a game setup, and
        // the host's record keeps its one human.
        EXPECT_EQ(joiner.GetState(), Transport::STATE_IDLE);
        EXPECT_EQ(joiner.GetGameSetup(), nullptr);
        EXPECT_EQ(s.Humans(), 1);
    }
}

TEST(SetupSession, PasswordsCompareWithoutCaseAndOnlyTheirProofTravels) {
    struct Case {
        const char* hostPassword;
        const char* joinerPassword;
        bool accepted;
    };
    const Case cases[] = {
        {"Secret", "sECRET", true}, {"Secret", "", false}, {"Secret", "Secrets", false},
        {"", "anything", true},     {"", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hostPassword) + " / " + c.joinerPassword);
        Session s(c.hostPassword);
        BusNode joiner(s.bus, kJoinerA, "Ada");
        s.Join(joiner, c.joinerPassword);
        // Humans are the host plus the joiner if it was let in. A host without a password lets in
        // a joiner that sends one.
        EXPECT_EQ(s.Humans(), c.accepted ? 2 : 1);
        EXPECT_EQ(s.LastRefusal(kJoinerA), c.accepted ? -1 : 4);
        // No packet carries the password itself.
        for (const auto& p : s.bus.log) {
            const std::string bytes(p.bytes.begin(), p.bytes.end());
            // An empty search text is found at position 0 of any string, so the check runs only
            // for a real password.
            if (*c.joinerPassword) {
                EXPECT_EQ(bytes.find(c.joinerPassword), std::string::npos);
            }
        }
    }
    // The proof is bound to the nonce and the joiner: a replay from another id fails.
    const uint8_t nonce[16] = {1, 2, 3};
    EXPECT_EQ(NetPacket::HelloPasswordProof("Pass", nonce, 7),
              NetPacket::HelloPasswordProof("pASS", nonce, 7));
    EXPECT_NE(NetPacket::HelloPasswordProof("Pass", nonce, 7),
              NetPacket::HelloPasswordProof("Pass", nonce, 8));
    // The proof is 64 characters long whatever the password, so it does not show the password's
    // length.
    EXPECT_EQ(NetPacket::HelloPasswordProof("Pass", nonce, 7).size(), 64u);
    EXPECT_EQ(NetPacket::HelloPasswordProof("", nonce, 7), "");
}

TEST(SetupSession, NamesMustDifferExactlyAndASecondHelloTakesNoSecondSlot) {
    Session s;
    BusNode a(s.bus, kJoinerA, "Ada"), b(s.bus, kJoinerB, "ada");
    s.Join(a);
    s.Join(b);
    EXPECT_EQ(s.Humans(), 3) << "a case variant is another name";
    // The same node says hello again: only a change mark, no slot.
    const int32_t before = s.host.GetGameSetup()->GetDetails().m_changeCounter;
    a.BeginSetup("Game", "");
    s.bus.Pump();
    EXPECT_EQ(s.Humans(), 3);
    EXPECT_GT(s.host.GetGameSetup()->GetDetails().m_changeCounter, before);
    // An exact repeat from a new node is refused.
    BusNode c(s.bus, 0x7F000004, "Ada");
    s.Join(c);
    EXPECT_EQ(s.LastRefusal(0x7F000004), 5);
    EXPECT_EQ(c.GetOutcome().kind, 47);
    // Names the hello cannot carry are not sent at all.
    NetPacket::Hello hello;
    uint8_t packet[NetPacket::kBufferSize];
    // An empty name, one of 34 characters and one with a control character. WriteHello answers 0,
    // which means there is no packet to send.
    for (const char* bad : {"", "0123456789012345678901234567890123", "tab\there"}) {
        hello.name = bad;
        EXPECT_EQ(NetPacket::WriteHello(packet, hello), 0) << bad;
    }
}

TEST(SetupSession, AKickStoresItsOutcomeInTheSetupAndTheRecordWithoutTheJoinerEndsIt) {
    Session s;
    BusNode a(s.bus, kJoinerA, "Ada");
    s.Join(a);
    s.Exchange();
    ASSERT_EQ(a.GetState(), Transport::STATE_SETUP);
    // Remembered now, because the slot number is still needed once the joiner's setup is gone.
    const int32_t slot = a.GetGameSetup()->GetLocalSlot();
    s.host.KickNode(slot);
    s.bus.Pump();
    EXPECT_EQ(a.GetOutcome().kind, 54);
    // The kick alone stores outcome 54 and leaves the setup standing. The next record, in which
    // the joiner has no slot, ends it, and must not replace the 54 with another outcome.
    EXPECT_EQ(a.GetState(), Transport::STATE_SETUP) << "the front end quits after a kick";
    EXPECT_FALSE(s.host.GetGameSetup()->IsHumanSlot(slot));
    s.Exchange();
    EXPECT_EQ(a.GetState(), Transport::STATE_IDLE);
    EXPECT_EQ(a.GetOutcome().kind, 54);
    // The host's own kick of itself does nothing.
    s.host.KickNode(0);
    EXPECT_TRUE(s.host.GetGameSetup()->IsHumanSlot(0));
}

TEST(SetupSession, OnlyTheHostSpeaksForTheSetup) {
    Session s;
    BusNode a(s.bus, kJoinerA, "Ada"), b(s.bus, kJoinerB, "Bert");
    s.Join(a);
    s.Join(b);
    s.Exchange();
    ASSERT_EQ(b.GetState(), Transport::STATE_SETUP);
    // The host ignores a set-up packet, its own included.
    uint8_t packet[kSetupPacketSize];
    // Copies the host's record and changes just the name, so the packet is well formed and can be
    // turned down for its sender alone.
    GameSetupDetails forged = s.host.GetGameSetup()->GetDetails();
    std::strcpy(forged.m_gameName, "Forged");
    BuildSetupPacket(forged, packet);
    // HandlePacket is called directly, which lets the test name any sender without that node
    // sending anything.
    s.host.HandlePacket(kHost, packet, int32_t(sizeof packet));
    s.host.HandlePacket(kJoinerA, packet, int32_t(sizeof packet));
    EXPECT_STREQ(s.host.GetGameSetup()->GetGameName(), "Game");
    // A joiner takes set-up packets, refusals and quits from its host alone.
    b.HandlePacket(kJoinerA, packet, int32_t(sizeof packet));
    EXPECT_STREQ(b.GetGameSetup()->GetGameName(), "Game");
    uint8_t refusal[5], quit[1];
    b.HandlePacket(kJoinerA, refusal, NetPacket::WriteRefusal(refusal, 7));
    b.HandlePacket(kJoinerA, quit, NetPacket::WriteSingle(quit, NetPacket::QUIT_SETUP));
    EXPECT_EQ(b.GetState(), Transport::STATE_SETUP);
    // Reason 7 would have stored 54, so another kind here shows that the refusal from a fellow
    // joiner was dropped.
    EXPECT_NE(b.GetOutcome().kind, 54);
    // The host's quit ends the joiners' set-up; a joiner's quit frees its slot.
    const int32_t slotA = a.GetGameSetup()->GetLocalSlot();
    // The quit travels like any other packet: the host frees the slot when it is pumped, not when
    // Quit returns.
    a.Quit();
    s.bus.Pump();
    EXPECT_FALSE(s.host.GetGameSetup()->IsHumanSlot(slotA));
    s.host.Quit();
    s.bus.Pump();
    EXPECT_EQ(b.GetState(), Transport::STATE_IDLE);
    // A host that quits gives 56, while one whose connection is lost gives 55, so a joiner can
    // tell the two apart.
    EXPECT_EQ(b.GetOutcome().kind, 56);
}

TEST(SetupSession, WhileJoiningOnlyTheLobbysHostCanRefuse) {
    Session s;
    BusNode a(s.bus, kJoinerA, "Ada"), b(s.bus, kJoinerB, "Bert");
    // While joining, no record from the host has arrived yet, so the lobby's answer is what a
    // refusal's sender is checked against.
    a.joinedHost = kHost;
    a.BeginSetup("Game", "");
    // Removes the waiting hello, so the two refusals below are all that the joiner receives.
    s.bus.queue.clear();
    uint8_t refusal[5];
    a.HandlePacket(kJoinerB, refusal, NetPacket::WriteRefusal(refusal, 2));
    EXPECT_EQ(a.GetState(), Transport::STATE_JOINING) << "a member's refusal is dropped";
    a.HandlePacket(kHost, refusal, NetPacket::WriteRefusal(refusal, 2));
    EXPECT_EQ(a.GetState(), Transport::STATE_IDLE);
    EXPECT_EQ(a.GetOutcome().kind, 53);
}

TEST(SetupSession, LostNodesLeaveTheSetupAndALostHostEndsIt) {
    Session s;
    BusNode a(s.bus, kJoinerA, "Ada");
    s.Join(a);
    s.Exchange();
    const int32_t slot = a.GetGameSetup()->GetLocalSlot();
    // Each side is told of the loss on its own; no packet passes between them. The host frees the
    // slot, and the joiner, having lost its host, goes idle.
    s.host.OnNodeDisconnected(kJoinerA);
    EXPECT_FALSE(s.host.GetGameSetup()->IsHumanSlot(slot));
    a.OnNodeDisconnected(kHost);
    EXPECT_EQ(a.GetState(), Transport::STATE_IDLE);
    EXPECT_EQ(a.GetOutcome().kind, 55);
}

// A joiner's asset packet that changes its slot's status brings the host's
// record out within 100 ms instead of a whole resend period later; one that
// changes nothing waits its turn.
TEST(SetupSession, AChangedAssetStatusGoesOutWithinAHundredMilliseconds) {
    Session s;
    BusNode a(s.bus, kJoinerA, "Ada");
    s.Join(a);
    s.Exchange();
    const int32_t slot = a.GetGameSetup()->GetLocalSlot();
    // Counts the set-up records that were really delivered to the joiner, so a difference of one
    // means one record sent.
    const auto setupsSent = [&s] {
        int32_t n = 0;
        for (const auto& p : s.bus.log)
            n += p.from == kHost && p.to == kJoinerA && p.bytes[0] == NetPacket::SETUP ? 1 : 0;
        return n;
    };
    const auto serviceAfter = [&s](uint32_t ms) {
        s.clock.clock.Advance(ms);
        s.host.Service();
        s.bus.Pump();
    };
    uint8_t packet[AssetChecksums::kPacketLength];
    const auto arrive = [&](bool mapDiffers) {
        // Starts from the host's own checksums, so everything agrees. Flipping one bit of the
        // map's entry then makes the map alone differ.
        std::memcpy(packet, s.host.GetAssetPacket(), sizeof packet);
        if (mapDiffers) packet[AssetChecksums::kMap] ^= 0x40;
        s.host.HandlePacket(kJoinerA, packet, AssetChecksums::kPacketLength);
    };
    // The first packet turns the slot's map status to 0 and the second turns it to 1, so both are
    // changes and both must hurry the record along.
    for (const bool mapDiffers : {true, false}) {
        // A record that falls due in this time goes out before the count is taken, so it is not
        // mistaken for the hurried one.
        serviceAfter(300);
        const int32_t before = setupsSent();
        arrive(mapDiffers);
        ASSERT_EQ(s.host.GetGameSetup()->GetDetails().m_slots[slot].m_mapStatus, mapDiffers ? 0 : 1);
        serviceAfter(50);
        EXPECT_EQ(setupsSent(), before) << "not yet: the nudge leaves 100 ms";
        // 50 + 60 = 110 ms after the packet, just past the 100 ms, and exactly one record may have
        // gone out.
        serviceAfter(60);
        EXPECT_EQ(setupsSent(), before + 1) << (mapDiffers ? "map differs" : "map agrees again");
        EXPECT_EQ(a.GetGameSetup()->GetDetails().m_slots[slot].m_mapStatus, mapDiffers ? 0 : 1);
    }
    // The same status again: the record waits for the resend period.
    serviceAfter(300);
    const int32_t before = setupsSent();
    arrive(false);
    // Twice the hurried delay goes by without a new record, because the status was 1 already.
    serviceAfter(200);
    EXPECT_EQ(setupsSent(), before);
}

// Three ship classes the fleet packet may name.
class TestShipClass : public FleetShipClass {
public:
    const char* GetDefinitionName() const override { return "f_test"; }
    int GetShipNameCount() const override { return 2; }
    const char* GetShipName(int index) const override { return index == 0 ? "Alpha" : "Beta"; }
    int& NameCounter() override { return m_counter; }
    float GetValue() const override { return 10.0f; }
    bool FindUpgradeCost(int32_t, float& cost) const override {
        cost = 1.0f;
        return true;
    }

private:
    int m_counter = 0;
};
TestShipClass g_shipClass;
// Null for any other id is what makes the host skip ship 9.
FleetShipClass* FindTestClass(OdfId id) { return id.Get() >= 1 && id.Get() <= 3 ? &g_shipClass : nullptr; }

TEST(SetupSession, AFleetCountsForItsSendersSlotAndTooManyUpgradesComeBare) {
    auto& services = GetCampaignServices();
    // The service is global, so the old function is kept and put back at the end for the tests
    // that follow.
    const auto saved = services.findCraftClass;
    services.findCraftClass = &FindTestClass;
    Session s;
    BusNode a(s.bus, kJoinerA, "Ada");
    s.Join(a);
    s.Exchange();
    const int32_t slot = a.GetGameSetup()->GetLocalSlot();
    // Ships 1..3 are craft classes, 9 is not (skipped); the counts are per ship.
    const auto fleet = [](int32_t forSlot, const std::vector<uint8_t>& counts) {
        // Layout: type byte, slot at 1, four ship ids at 5, four name indexes at 21, four upgrade
        // counts at 37, and upgrade ids from 41 to the end. The indexes alternate 0, 1, 0, 1, so
        // ship 2 is called Beta.
        std::vector<uint8_t> p(NetPacket::kFleetLength, 0);
        p[0] = NetPacket::FLEET;
        NetPacket::PutU32(p.data() + 1, uint32_t(forSlot));
        const uint32_t ids[4] = {1, 2, 9, 3};
        for (int i = 0; i < 4; ++i) {
            NetPacket::PutU32(p.data() + 5 + 4 * i, ids[i]);
            NetPacket::PutU32(p.data() + 21 + 4 * i, uint32_t(i % 2));
            p[size_t(37 + i)] = counts[size_t(i)];
        }
        for (size_t at = 41; at + 4 <= p.size(); at += 4)
            NetPacket::PutU32(p.data() + at, 500 + uint32_t(at));
        return p;
    };
    auto p = fleet(slot, {2, 1, 0, 3});
    s.host.HandlePacket(kJoinerA, p.data(), int32_t(p.size()));
    CampaignState* state = s.host.GetTeamCampaignState(slot + 1);
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(state->GetFleet().Count(), 3);
    // The counts were 2, 1, 0, 3 and the third belonged to the skipped ship, so the last ship in
    // the fleet has to show 3, not 0.
    EXPECT_EQ(state->GetFleet()[0]->GetUpgradeCount(), 2);
    EXPECT_EQ(state->GetFleet()[1]->GetUpgradeCount(), 1);
    EXPECT_EQ(state->GetFleet()[2]->GetUpgradeCount(), 3);
    EXPECT_STREQ(state->GetFleet()[1]->GetName().c_str(), "Beta");
    EXPECT_EQ(state->GetTeam(), slot + 1);
    // 117 upgrades cannot be in the packet: the ships come without any.
    p = fleet(slot, {30, 30, 30, 27});
    s.host.HandlePacket(kJoinerA, p.data(), int32_t(p.size()));
    // Looked up again, so that the checks do not depend on the first state object outliving the
    // second fleet.
    state = s.host.GetTeamCampaignState(slot + 1);
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(state->GetFleet().Count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(state->GetFleet()[i]->GetUpgradeCount(), 0);
    // A fleet for another slot than the sender's is dropped.
    p = fleet(0, {0, 0, 0, 0});
    s.host.HandlePacket(kJoinerA, p.data(), int32_t(p.size()));
    // Teams are slots plus one: slot 0 is team 1, the host's, and the joiner's packet must not
    // create a fleet there.
    EXPECT_EQ(s.host.GetTeamCampaignState(1), nullptr);
    services.findCraftClass = saved;
}

TEST(SetupSession, TheHostLaunchesWhenTheRecordSaysSoAndEveryJoinerFollows) {
    Session s;
    BusNode a(s.bus, kJoinerA, "Ada");
    s.Join(a);
    s.Exchange();
    a.GetGameSetup()->GetDetails().m_launched = false;
    s.host.pings[kJoinerA] = 600;
    // A reference to the host's live record, so setting the flag is all it takes; Service finds it
    // in the next Exchange and the same record tells the joiner.
    GameSetupDetails& d = s.host.GetGameSetup()->GetDetails();
    d.m_launched = true;
    s.Exchange();
    EXPECT_EQ(s.host.GetState(), Transport::STATE_LAUNCHING);
    EXPECT_EQ(a.GetState(), Transport::STATE_LAUNCHING);
    // A hello after the launch is refused with reason 0.
    BusNode b(s.bus, kJoinerB, "Bert");
    // The joiner stays on the bus after the launch, and the host still answers a hello, if only to
    // refuse it.
    s.Join(b);
    EXPECT_EQ(s.LastRefusal(kJoinerB), 0);
}

TEST(SetupSession, AHostWithAJoinerOverAHighPingSetsTheHighLatencyFlag) {
    Session s;
    BusNode a(s.bus, kJoinerA, "Ada");
    s.Join(a);
    s.Exchange();
    s.host.pings[kJoinerA] = 600;
    // Slot numbers mean the same on both nodes, so the joiner's local slot can index the host's
    // record. Ready is set there directly, without a change request.
    s.host.GetGameSetup()->GetDetails().m_slots[a.GetGameSetup()->GetLocalSlot()].m_ready = true;
    s.host.StartGame();
    EXPECT_TRUE(s.host.GetGameSetup()->IsHighLatency());
}

}  // namespace
