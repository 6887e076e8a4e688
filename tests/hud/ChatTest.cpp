// The in-game chat through a recording transport: who a line goes to, the
// one broadcast when every human is meant, the local commands, and the
// panel's three lines with their expiry on an injected clock.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "hud/ChatDisplay.h"
#include "hud/HudWiring.h"
#include "hud/InGameChat.h"
#include "net/GameSetup.h"
#include "net/SyncManager.h"
#include "net/TransportLocal.h"
#include "rules/Team.h"
#include "services/Localized_Strings.h"
#include "services/UserProfile.h"

namespace {

// "/" and the localized word of a key in alternating case, then the rest.
std::string Command(const char* key, const char* rest) {
    // The word comes from the string table, so the tests follow the localized text instead of
    // repeating it. The alternating case ("team" would become "TeAm") shows that commands are
    // matched without regard to case.
    std::string word = LocalizedText(key);
    for (size_t i = 0; i < word.size(); ++i)
        word[i] = char(i % 2 ? std::tolower(word[i]) : std::toupper(word[i]));
    return "/" + word + rest;
}

// Stands in for the session's transport and keeps each chat line with its receivers instead of
// sending it, so a test can check both.
class RecordingTransport : public TransportLocalInstantAction {
public:
    void SendChatToAll(const char* text) override { sent.push_back({text, {}}); }
    void SendChatToList(const char* text, const int32_t* slots, int32_t count) override {
        // The slots are copied because the array belongs to the caller and need not outlive the
        // call. A list with count 0 would be recorded just like a broadcast.
        sent.push_back({text, std::vector<int32_t>(slots, slots + count)});
    }
    struct Sent {
        std::string text;
        std::vector<int32_t> slots;  // empty: the broadcast
    };
    std::vector<Sent> sent;
};

// Slot 0 (local) and 1 play team 1, slot 2 team 2, slot 3 observes, slot 4
// is a computer of team 2, slot 5 a human of team 3 (neutral to all).
class Chat : public ::testing::Test {
protected:
    void SetUp() override {
        // The teams have to exist before GetTeam is used to fill in their relations.
        CreateTeams();
        // Row and column 0 are unused because teams count from 1. Each team has 2 towards itself,
        // teams 1 and 2 have 0 towards each other as enemies, and team 3 has the neutral 1 with
        // both.
        const int32_t relations[4][4] = {{0, 0, 0, 0}, {0, 2, 0, 1}, {0, 0, 2, 1}, {0, 1, 1, 2}};
        for (int a = 1; a <= 3; ++a)
            for (int b = 1; b <= 3; ++b) GetTeam(a)->relation[b] = relations[a][b];
        m_transport.SetPlayer("Local", "", "", 0, 0);
        m_transport.CreateGameSetup(true, 0, 0);
        GameSetupDetails& d = m_transport.GetGameSetup()->GetDetails();
        const int32_t types[6] = {SetupSlotType::Human,    SetupSlotType::Human,        SetupSlotType::Human,
                                  SetupSlotType::Observer, SetupSlotType::ComputerEasy, SetupSlotType::Human};
        const int32_t teams[6] = {1, 1, 2, 3, 2, 3};
        for (int32_t i = 0; i < 6; ++i) {
            d.m_slots[i].m_type = types[i];
            // Node ids differ from the slot numbers, so code that mixes the two up would give
            // wrong receivers: slot 2 has node 12.
            d.m_slots[i].m_nodeId = 10 + i;
            d.m_slots[i].m_team = teams[i];
        }
        // The previous session transport is put back in TearDown, since the session would
        // otherwise keep pointing at a member of a destroyed fixture.
        m_saved = Transport::GetSessionTransport();
        Transport::SetSessionTransport(&m_transport);
        for (bool& on : s_comms) on = false;
        GetChatCommsHooks().isChatRecipient = [](int32_t slot) {
            return slot >= 0 && slot < 8 && s_comms[slot];
        };
        s_now = 1000;
        SetChatClock([] { return s_now; });
        CreateChatDisplay();
    }
    void TearDown() override {
        CloseChatDisplay();
        SetChatClock(nullptr);
        GetChatCommsHooks() = ChatCommsHooks();
        Transport::SetSessionTransport(m_saved);
        DestroyTeams();
    }
    // Static, so that the hook and clock lambdas can reach them without a capture. They outlive a
    // single test, which is why SetUp sets both again.
    static inline bool s_comms[8] = {};
    static inline uint32_t s_now = 0;
    RecordingTransport m_transport;
    Transport* m_saved = nullptr;
};

TEST_F(Chat, WhoALineGoesTo) {
    // The sender, slot 0, is among the receivers in each row. Digits after "/" name players
    // counted from 1, so "/13" means slots 0 and 2. An unknown word such as "/xyz" leaves the
    // sender alone, and a line without a command goes to the slots chosen in comms. "All" leaves
    // out the computer in slot 4 but includes the observer, and "enemy" leaves out the neutral
    // team 3.
    struct Case {
        std::string line;
        std::vector<int> comms;
        int32_t result;
        bool sent;
        std::string text;
        std::vector<int32_t> slots;  // empty with sent: one broadcast
    } cases[] = {
        {Command("GUI_COMM_MESSAGE_TEAM", " hello"), {}, 1, true, "hello", {0, 1}},
        {"/13 hi", {}, 1, true, "hi", {0, 2}},
        {"/xyz hi", {}, 1, true, "hi", {0}},
        {"hello", {2, 5}, 1, true, "hello", {0, 2, 5}},
        {Command("GUI_COMM_MESSAGE_ALL", ""), {}, 1, true, "", {0, 1, 2, 3, 5}},
        {"/", {1}, 1, true, "", {0, 1}},
        {Command("GUI_COMM_MESSAGE_ENEMY", " go"), {}, 1, true, "go", {0, 2}},
        {"winmissionnow", {}, 1, true, "winmissionnow", {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The rows share one transport and one set of flags, so both are cleared to keep a row
        // from seeing what the one before it left.
        m_transport.sent.clear();
        for (bool& on : s_comms) on = false;
        for (int slot : c.comms) s_comms[slot] = true;
        EXPECT_EQ(OnChatLineEntered(c.line.c_str()), c.result);
        // Has to stop the test on a mismatch, because the lines below read sent[0].
        ASSERT_EQ(m_transport.sent.size(), c.sent ? 1u : 0u);
        if (!c.sent) continue;
        EXPECT_EQ(m_transport.sent[0].text, c.text);
        EXPECT_EQ(m_transport.sent[0].slots, c.slots);
    }
}

TEST_F(Chat, EveryHumanMeantIsOneBroadcast) {
    // Only the humans of slots 0, 1, 2 and 5: the observer leaves.
    m_transport.GetGameSetup()->GetDetails().m_slots[3].m_type = SetupSlotType::Empty;
    EXPECT_EQ(OnChatLineEntered(Command("GUI_COMM_MESSAGE_ALL", " everyone").c_str()), 1);
    ASSERT_EQ(m_transport.sent.size(), 1u);
    EXPECT_EQ(m_transport.sent[0].text, "everyone");
    EXPECT_TRUE(m_transport.sent[0].slots.empty()) << "the broadcast, not one send per player";
}

TEST_F(Chat, LocalCommandsSendNothing) {
    UserProfile profile;
    UserProfile* saved = g_pUserProfile;
    // The global points at a local object from here on, so it has to be set back before the test
    // returns.
    g_pUserProfile = &profile;
    EXPECT_EQ(OnChatLineEntered(Command("GUI_COMM_RENAME_COMMAND", " Swift").c_str()), 0);
    // Without editing the cycle delay's word is a plain one: to the sender.
    EXPECT_EQ(OnChatLineEntered("/gcat 20"), 1);
    EXPECT_EQ(m_transport.GetCycleDelay(), 0);
    profile.SetEditorMode(true);
    EXPECT_EQ(OnChatLineEntered("/gcat 20"), 0);
    EXPECT_EQ(m_transport.GetCycleDelay(), 20);
    EXPECT_EQ(OnChatLineEntered("/gcat 5000"), 0);
    // 5000 is above the limit and is cut down to it, not refused; a refusal would leave the delay
    // at 20.
    EXPECT_EQ(m_transport.GetCycleDelay(), Transport::kMaxCycleDelayMs);
    m_transport.SetCycleDelay(0);
    g_pUserProfile = saved;
    // Four lines were entered, and the one recorded is the first "/gcat", which was treated as an
    // unknown word and went to the sender without its command.
    ASSERT_EQ(m_transport.sent.size(), 1u);
    EXPECT_EQ(m_transport.sent[0].text, "20");
}

TEST_F(Chat, ALocalObserverAndALongLine) {
    m_transport.GetGameSetup()->GetDetails().m_slots[0].m_type = SetupSlotType::Observer;
    // The result is 1 although nothing goes out, so it does not tell whether a line was sent; the
    // local commands above are the ones that give 0.
    EXPECT_EQ(OnChatLineEntered(Command("GUI_COMM_MESSAGE_ALL", " hi").c_str()), 1);
    EXPECT_TRUE(m_transport.sent.empty()) << "an observer sends nothing";
    m_transport.GetGameSetup()->GetDetails().m_slots[0].m_type = SetupSlotType::Human;
    const std::string longLine(400, 'x');
    EXPECT_EQ(OnChatLineEntered(longLine.c_str()), 1);
    ASSERT_EQ(m_transport.sent.size(), 1u);
    EXPECT_EQ(m_transport.sent[0].text.size(), size_t(kChatMessageChars));
}

TEST_F(Chat, ThePanelKeepsThreeLinesForFiveSeconds) {
    ChatDisplay* panel = GetChatDisplay();
    ASSERT_NE(panel, nullptr);
    // The number asks for that many test lines, here seven at once, of which the panel keeps the
    // last three.
    WriteMessage("test 7");
    ASSERT_EQ(panel->GetLines().size(), 3u);
    // Lines 4, 5 and 6 of 0..6.
    EXPECT_EQ(panel->GetLines()[0].text, "Small");
    EXPECT_EQ(panel->GetLines()[2].text, "Small a;lkdfja;ldkfjasString");
    WriteMessage("test");
    EXPECT_EQ(panel->GetLines().size(), 3u) << "no count adds nothing";
    s_now += 2000;
    WriteMessage(nullptr);
    EXPECT_EQ(panel->GetLines()[0].text, "Small String") << "a fourth pushes out the oldest";
    EXPECT_EQ(panel->GetLines()[2].text, "Test Message");
    EXPECT_EQ(panel->GetLines()[2].color.y, 1.0f);
    // The clock now stands at 6000, exactly 5000 after the first lines were written at 1000. One
    // more millisecond makes them too old, while "Test Message" from 3000 is 3001 old and stays.
    s_now += 3000;
    panel->ExpireLines();
    EXPECT_EQ(panel->GetLines().size(), 3u) << "5 s is not yet past";
    s_now += 1;
    panel->ExpireLines();
    ASSERT_EQ(panel->GetLines().size(), 1u);
    EXPECT_EQ(panel->GetLines()[0].text, "Test Message");
    // A percent sign has to come through unchanged, so the text must not be used as a format
    // string.
    WriteMessage("100% sure");
    EXPECT_EQ(panel->GetLines().back().text, "100% sure");
    AddTeamChatMessage("ours", 1);
    EXPECT_EQ(panel->GetLines().back().color.x, GetTeam(1)->color.x);
}

// Two nodes whose checksums differ: the HUD's wiring puts the localized
// sync-error line on the panel, once per 45 s.
TEST_F(Chat, ASyncErrorIsShownOnThePanel) {
    class TwoNodes : public TransportLocal {
    public:
        // Both nodes count as expected, so the comparison has two checksums to set against each
        // other.
        bool IsNodeExpected(int32_t node, uint32_t) const override { return node == 0 || node == 1; }
    } transport;
    // Kept by value, because installing the HUD's hooks overwrites the global ones that are put
    // back at the end.
    const SyncReportHooks saved = GetSyncReportHooks();
    InstallHudHooks();
    ASSERT_NE(GetSyncReportHooks().showSyncError, nullptr);
    // The report state is shared by all SyncManager objects; without this reset an earlier report
    // could hold back the line expected here.
    SyncManager::ResetReports();
    SyncManager sync(transport);
    sync.SetNodeChecksum(0, 0x1234);
    sync.SetNodeChecksum(1, 0x4321);
    ChatDisplay* panel = GetChatDisplay();
    const size_t before = panel->GetLines().size();
    EXPECT_EQ(sync.CompareCycle(5, 5, 1000), 1);
    // The starter string table's text (its presence: the strings test).
    const std::string text = LocalizedText("MULTIPLAYER_SYNC_ERROR");
    ASSERT_EQ(panel->GetLines().size(), before + 1);
    EXPECT_EQ(panel->GetLines().back().text, text);
    // The mismatch is still found and returned one second later; it is the message on the panel
    // that is held back.
    EXPECT_EQ(sync.CompareCycle(6, 6, 2000), 1);
    EXPECT_EQ(panel->GetLines().size(), before + 1) << "not again within 45 s";
    SyncManager::ClearSyncError();
    SyncManager::ResetReports();
    GetSyncReportHooks() = saved;
}

}  // namespace
