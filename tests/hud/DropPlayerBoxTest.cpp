// The drop-player and load boxes over a network-like transport whose nodes
// a test sets: the texts they build, the one automatic vote of a long
// silence, the buttons' votes and the refusal of an unknown button.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "hud/DropPlayerBox.h"
#include "net/GameSetup.h"
#include "services/Localized_Strings.h"
#include "support/LogCapture.h"
#include "support/NetworkLikeTransport.h"
#include "support/StarterDataFolder.h"
#include "ui/UIEvent.h"

namespace {

// Stands in for a network session, so the waiting boxes can be tested without other machines.
// Tests fill the arrays by node number, and the transport answers from them and keeps the votes it
// is asked to cast. BuildDropStatusText and BuildLoadProgressText are handed the transport
// directly, while the drop box works with the one installed as the session transport. The fixture
// therefore installs it before the box loads its contents, and unloads the box before taking it
// away. The box is shared by all the tests, so each one starts its own wait by showing it.
class Peers : public NetworkLikeTransport {
public:
    int32_t GetNodeStatus(int32_t node) const override { return status[node]; }
    int32_t GetNodeVote(int32_t node) const override { return vote[node]; }
    bool IsNodeActive(int32_t node) const override { return active[node]; }
    float GetNodeLoadProgress(int32_t node) const override { return load[node]; }
    void CastVote(int32_t v) override { cast.push_back(v); }
    // The slots' nodes are numbered as the slots.
    LStr GetPlayerName(int32_t node) const override {
        // The name has 28 letters, so it must be cut to fit the 20 that the boxes show.
        return LStr(node == 1 ? "AVeryLongCommanderNameIndeed" : "Joiner");
    }
    int32_t status[8] = {};
    int32_t vote[8] = {};
    // The active nodes are the three that SetUp puts into slots 0 to 2.
    bool active[8] = {true, true, true, false, false, false, false, false};
    float load[8] = {};
    std::vector<int32_t> cast;
};

class WaitingBoxes : public ::testing::Test {
protected:
    void SetUp() override {
        // ASSERT leaves SetUp at once, so nothing is installed when the data folder could not be
        // entered.
        ASSERT_TRUE(m_data.Entered());
        m_peers.CreateGameSetup(true, 0, 0);
        GameSetup* setup = m_peers.GetGameSetup();
        ASSERT_NE(setup, nullptr);
        // The texts are expected to show node 0 under this name, and not under the one
        // GetPlayerName gives.
        m_peers.SetPlayer("Host", "", "", 0, 0);
        for (int32_t slot = 0; slot < 3; ++slot) {
            setup->SetSlotTypeRaw(slot, SetupSlotType::Human);
            setup->SetSlotNodeId(slot, slot);
        }
        Transport::SetSessionTransport(&m_peers);
        GetDropPlayerBox().LoadContents();
    }
    void TearDown() override {
        // The box is unloaded while its transport is still installed. The session pointer is then
        // cleared, because m_peers is destroyed with the fixture.
        GetDropPlayerBox().Unload();
        Transport::SetSessionTransport(nullptr);
    }
    // Declared before m_peers, so the data folder outlives the transport.
    StarterDataFolder m_data;
    Peers m_peers;
};

// Node 1 has a status other than 0 and counts as quit; node 2 has voted to eliminate; the host has
// not voted.
TEST_F(WaitingBoxes, AQuitNodeShowsWhyAndIsNotAmongTheVotersAndNamesAreCut) {
    m_peers.status[1] = 1;
    m_peers.vote[2] = 2;
    // 12345 ms is shown as 12, the part second being cut.
    const std::string text = BuildDropStatusText(m_peers, 12345);
    const std::string quit = LocalizedText("GUI_POP_DROP_YES_QUIT");
    EXPECT_EQ(text.find(std::string(LocalizedText("GUI_POP_DROP_WAIT")) + " 12 "), 0u) << "whole seconds";
    EXPECT_NE(text.find("AVeryLongCommanderNa " + quit + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("AVeryLongCommanderNam"), std::string::npos) << "cut to 20";
    EXPECT_NE(text.find(std::string("Joiner ") + LocalizedText("GUI_POP_DROP_VOTE_ELIMINATE")),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(std::string("Host ") + LocalizedText("GUI_POP_DROP_VOTE_WAITING")),
              std::string::npos);
    EXPECT_EQ(text.find(std::string("AVeryLongCommanderNa ") + LocalizedText("GUI_POP_DROP_VOTE_WAITING")),
              std::string::npos)
        << "a quit node does not vote";
}

// Finite values are held to the range, so 1e30 shows as 100% and -2 as 0. Values that are not
// finite count as 0, which is why infinity gives 0 although 1e30 gives 1.
TEST_F(WaitingBoxes, LoadFractionsFromPeersAreHeldToZeroToOne) {
    m_peers.load[0] = 1.0f;
    m_peers.load[1] = std::numeric_limits<float>::quiet_NaN();
    m_peers.load[2] = 1e30f;
    const std::string text = BuildLoadProgressText(m_peers, 4000);
    EXPECT_NE(text.find("Host   100%"), std::string::npos) << text;
    EXPECT_NE(text.find("AVeryLongCommanderNa   0%"), std::string::npos) << "NaN: 0";
    EXPECT_NE(text.find("Joiner   100%"), std::string::npos) << "1e30: held to 1";
    EXPECT_EQ(ShownLoadFraction(-2.0f), 0.0f);
    EXPECT_EQ(ShownLoadFraction(std::numeric_limits<float>::infinity()), 0.0f);
}

TEST_F(WaitingBoxes, ThirtySecondsOfSilenceCastOneDropVoteInANetworkGame) {
    DropPlayerBox& box = GetDropPlayerBox();
    box.SetHiddenSilently(false);
    // The steps pass 30000 ms at 30023, and some 300 more calls follow in the same silence. They
    // must not add votes.
    for (int32_t ms = 29000; ms < 40000; ms += 33) box.SetWaitTime(ms);
    EXPECT_EQ(m_peers.cast, std::vector<int32_t>{2}) << "once per silence";
    // Hiding and showing the box begins a new silence: the wait returns to 0 and the automatic
    // vote is free to be cast again.
    box.SetHiddenSilently(true);
    box.SetHiddenSilently(false);
    EXPECT_EQ(box.GetWaitTime(), 0) << "showing the box starts the wait again";
    box.SetWaitTime(31000);
    EXPECT_EQ(m_peers.cast.size(), 2u) << "a new silence votes again";
}

TEST_F(WaitingBoxes, ALocalGameCastsNoVote) {
    // The same silence on a local session: nothing goes out.
    class Local : public Peers {
    public:
        // Being local is the only difference from Peers, so the missing vote can only come from
        // this answer.
        bool IsLocal() const override { return true; }
    } local;
    local.CreateGameSetup(true, 0, 0);
    Transport::SetSessionTransport(&local);
    DropPlayerBox& box = GetDropPlayerBox();
    box.SetHiddenSilently(false);
    box.SetWaitTime(31000);
    UIEvent event(MessageId("SYSTEM_MESSAGE_BUTTON"));
    // The button is pressed as well, since a vote by hand must not go out in a local game either.
    event.SetString("dropPlayerButton", "val");
    box.HandleEvent(&event);
    EXPECT_TRUE(local.cast.empty());
    // The local transport ends with this test's body, so the session must point back at m_peers
    // before TearDown unloads the box.
    Transport::SetSessionTransport(&m_peers);
}

TEST_F(WaitingBoxes, TheButtonsVoteAndAnUnknownOneIsLogged) {
    DropPlayerBox& box = GetDropPlayerBox();
    auto press = [&](const char* name) {
        UIEvent event(MessageId("SYSTEM_MESSAGE_BUTTON"));
        // The box tells its buttons apart by the name stored under "val", not by the message type.
        event.SetString(name, "val");
        // The event counts as handled even when the button is unknown.
        EXPECT_TRUE(box.HandleEvent(&event));
    };
    press("dropPlayerButton");
    press("AIControlButton");
    // Vote 2 drops the player and vote 1 hands control to the AI.
    EXPECT_EQ(m_peers.cast, (std::vector<int32_t>{2, 1}));
    // The capture has to begin before the press, or the log line would be missed.
    LogCapture log;
    press("somethingElse");
    EXPECT_NE(log.Finish().find("Unhandled Message from somethingElse"), std::string::npos);
    EXPECT_EQ(m_peers.cast.size(), 2u);
}

}  // namespace
