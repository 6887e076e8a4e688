// The set-up screen's rules on a layout of its own and a host's set-up: the
// launch refusals, the over-limit warning once a visit, which kicks go out,
// the chat's split and its 128 lines, and the session messages it ignores.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "net/GameSetup.h"
#include "net/MPMapDescriptor.h"
#include "net/SessionMessage.h"
#include "net/TransportLocal.h"
#include "program/LoopMode.h"
#include "rules/Race.h"
#include "services/OdfId.h"
#include "services/UserProfile.h"
#include "shell/MultiplayerSetup.h"
#include "services/Cmdline.h"
#include "services/File.h"
#include "support/LogCapture.h"
#include "support/StarterDataFolder.h"
#include "support/TempDataTree.h"
#include "ui/UIEvent.h"

namespace {

// These tests drive the multiplayer set-up display from outside: they post UI events or hand over
// session messages, then read back the chat lines, the slot details or the calls the transport
// recorded. The fixture writes this layout and two races into a temporary data tree, installs a
// recording transport as the session's, and seats a human host in place 0. A display must be
// loaded before an event is posted, because the helpers go straight through its pointer. Expected
// chat lines are text keys rather than sentences. The last test stands apart from the fixture and
// loads saved settings from the starter data.
const char kLayout[] = R"(<MultiplayerSetupDisplay name="MultiplayerSetup">
  <Children>
    <StandardPureText name="GameName"/>
    <StandardScrollRegion name="ChatDisplay">
      <Properties><Region x="0" y="0" u="600" v="160"/></Properties>
      <Templates><chatButton><StandardPureText><Properties label=""><Region x="0" y="0" u="580" v="20"/></Properties></StandardPureText></chatButton></Templates>
    </StandardScrollRegion>
    <StandardButton name="Fleet"/>
  </Children>
</MultiplayerSetupDisplay>)";

// A room's transport that keeps what the screen asks of it.
class RoomTransport : public TransportLocal {
public:
    bool IsSinglePlayerMission() const override { return false; }
    void KickNode(int32_t node) override { kicked.push_back(node); }
    // Counts the attempt and reports that no game began, so a test can see a launch get through
    // without a game following it.
    bool TryStartGame() override {
        ++launches;
        return false;
    }
    std::vector<int32_t> kicked;
    int launches = 0;
};

class MultiplayerSetupTest : public ::testing::Test {
protected:
    // The order matters: the files are written before the tree is mounted, the item cache is
    // rebuilt over the mounted files, and only then are the races read. The transport follows,
    // since Room() dereferences the set-up that CreateGameSetup makes.
    void SetUp() override {
        m_tree.Open("palisade_mpsetup");
        m_tree.Write("layouts/multiplayer.xml", kLayout);
        m_tree.Write("odf/other/races.odf", "numberOfRaces = 2\nrace0 = \"a.odf\"\nrace1 = \"b.odf\"\n");
        m_tree.Write("odf/other/a.odf", "name = \"concord\"\ninstantActionSlot = 0\n");
        m_tree.Write("odf/other/b.odf", "name = \"varrak\"\ninstantActionSlot = 1\n");
        m_tree.Mount();
        ItemCacheRebuild();
        OpenRaces();
        GetNetSetupServices().raceCount = [] { return RaceLoader::GetRaceNumberCount(); };
        // The fixture owns this raw pointer; the session is only lent it, and TearDown deletes it.
        m_transport = new RoomTransport();
        Transport::SetSessionTransport(m_transport);
        m_transport->SetPlayer("Hostess", "", "", 0, 0);
        // Here true and 0 make this player the host in place 0; the race test calls it again with
        // false and 1 for a joiner in place 1.
        m_transport->CreateGameSetup(true, 0, 0);
        m_transport->StartLocal("Room", "", 0);
        Room().SetSlotType(0, SetupSlotType::Human);
        m_savedProfile = g_pUserProfile;
        g_pUserProfile = &m_profile;
    }
    // The display goes first, while the profile, transport and races it may use still exist. The
    // session's pointer is cleared before the transport is deleted, so it never points at a freed
    // object, and the services are reset to drop the race hook.
    void TearDown() override {
        m_display.reset();
        g_pUserProfile = m_savedProfile;
        Transport::SetSessionTransport(nullptr);
        delete m_transport;
        GetNetSetupServices() = NetSetupServices();
        CloseRaces();
        ItemCacheClear();
        m_tree.Close();
    }
    GameSetup& Room() { return *m_transport->GetGameSetup(); }
    // Each call is a new visit to the screen. The old display is dropped first because make_unique
    // would otherwise build the new one while the old one was still alive.
    MultiplayerSetupDisplay& Load() {
        m_display.reset();
        m_display = std::make_unique<MultiplayerSetupDisplay>();
        m_display->Load();
        return *m_display;
    }
    // The room's chat, oldest first.
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (int i = 0; i < m_display->GetChatLineCount(); ++i)
            out.push_back(m_display->GetChatLine(i).c_str());
        return out;
    }
    std::string LastLine() const {
        const auto lines = Lines();
        // An empty chat gives an empty string, as back() on an empty vector is undefined.
        return lines.empty() ? "" : lines.back();
    }
    // Without a name the event carries no value and the third argument is ignored. SetInt takes
    // the value first and the name second.
    void Post(const char* type, const char* name = nullptr, int value = 0) {
        UIEvent e{MessageId(type)};
        if (name) e.SetInt(value, name);
        m_display->HandleEvent(&e);
    }
    // A joined human in place (as the session puts one there).
    void SeatHuman(int32_t place, bool ready) {
        // Writes the slot directly and marks no change itself. The node id differs from the place:
        // place 2 gets node 102.
        GameSetupDetails& d = Room().GetDetails();
        d.m_slots[place].m_type = SetupSlotType::Human;
        d.m_slots[place].m_nodeId = 100 + place;
        d.m_slots[place].m_ready = ready;
    }

    TempDataTree m_tree;
    RoomTransport* m_transport = nullptr;
    std::unique_ptr<MultiplayerSetupDisplay> m_display;
    UserProfile m_profile;
    UserProfile* m_savedProfile = nullptr;
};

// Each step cures the refusal before it: a computer in place 1 ends being alone, a human in place
// 2 ends having computers only, and that human's ready flag ends the waiting. The test never sets
// the flag for the host or the computer, so neither is waited for.
TEST_F(MultiplayerSetupTest, TheHostsLaunchNamesWhatIsMissingAndGoesOnOnlyWithReadyHumans) {
    Load();
    Post("MP_SETUP_LAUNCH_GAME");
    EXPECT_EQ(LastLine(), "LFR_HOST_NEED_MORE_PLAYERS") << "alone in the room";
    Room().GetDetails().m_slots[1].m_type = SetupSlotType::ComputerMedium;
    Post("MP_SETUP_LAUNCH_GAME");
    EXPECT_EQ(LastLine(), "LFR_HOST_NEED_MORE_HUMAN_PLAYERS") << "computers only";
    SeatHuman(2, false);
    Post("MP_SETUP_LAUNCH_GAME");
    EXPECT_EQ(LastLine(), "LFR_HOST_WAITING_FOR_ALL_TO_LAUNCH");
    EXPECT_EQ(m_transport->launches, 0);
    Room().GetDetails().m_slots[2].m_ready = true;
    // Taken after the three refusals, so an equal count later shows that a launch that goes
    // through adds no chat line.
    const int lines = m_display->GetChatLineCount();
    Post("MP_SETUP_LAUNCH_GAME");
    EXPECT_EQ(m_transport->launches, 1) << "every other human is ready";
    EXPECT_EQ(m_display->GetChatLineCount(), lines);
}

TEST_F(MultiplayerSetupTest, AFifthOccupiedPlaceWarnsOnceAVisit) {
    const auto warnings = [this] {
        int n = 0;
        for (const std::string& line : Lines()) n += line == "PLAYER_OVERLIMIT_WARNING";
        return n;
    };
    Load();
    GameSetupDetails& d = Room().GetDetails();
    // With the host in place 0, computers in places 1 to 3 make four occupied places; the one put
    // in place 4 below makes five.
    for (int32_t p = 1; p <= 3; ++p) d.m_slots[p].m_type = SetupSlotType::ComputerEasy;
    m_display->Update(0.0f);
    EXPECT_EQ(warnings(), 0) << "four places";
    d.m_slots[4].m_type = SetupSlotType::ComputerNeural;
    Room().MarkChanged(false);
    m_display->Update(0.0f);
    // Marked again so that the second update also has a change to look at; otherwise a single
    // warning would prove little.
    Room().MarkChanged(false);
    m_display->Update(0.0f);
    EXPECT_EQ(warnings(), 1) << "a neural computer counts; once a visit";
    Load();
    Room().MarkChanged(false);
    m_display->Update(0.0f);
    EXPECT_EQ(warnings(), 1) << "a new visit warns again";
}

TEST_F(MultiplayerSetupTest, KicksGoOnlyToAnotherHumansPlace) {
    Load();
    Room().GetDetails().m_slots[1].m_type = SetupSlotType::ComputerHard;
    SeatHuman(3, false);
    // The three ignored places come first and the valid one last, so the record holds a single
    // entry and place 3 is still selected for the check with -1.
    for (int place : {2, 1, 0, 3}) {
        Post("MP_SETUP_SELECT_SLOT", "slot_number", place);
        Post("MP_SETUP_KICK_PLAYER");
    }
    // The value recorded is the place, 3, and not the node id 103 that SeatHuman stored there.
    EXPECT_EQ(m_transport->kicked, std::vector<int32_t>{3}) << "empty, computer and own places are ignored";
    Post("MP_SETUP_SELECT_SLOT", "slot_number", -1);
    EXPECT_EQ(m_display->GetSelectedSlot(), 3) << "a negative place is ignored";
}

TEST_F(MultiplayerSetupTest, RacesChangeForOnesOwnPlaceAndOnTheHostForComputersOnly) {
    Load();
    GameSetupDetails& d = Room().GetDetails();
    d.m_slots[1].m_type = SetupSlotType::ComputerEasy;
    SeatHuman(2, false);
    // A known start: race 0 is "concord" and race 1 "varrak", so an accepted change shows as 1 and
    // a refused one stays 0.
    for (int32_t p = 0; p < 3; ++p) d.m_slots[p].m_race = 0;
    const auto race = [this](int place, const char* name) {
        Post("MP_SETUP_SELECT_SLOT", "slot_number", place);
        UIEvent e{MessageId("MP_SETUP_SET_RACE")};
        e.SetString(name, "val");
        m_display->HandleEvent(&e);
        return Room().GetSlotRace(place);
    };
    EXPECT_EQ(race(0, "varrak"), 1) << "the host's own place";
    EXPECT_EQ(race(1, "varrak"), 1) << "a computer's place on the host";
    EXPECT_EQ(race(2, "varrak"), 0) << "another human's place";
    // The place already holds 1 from the first call, so 1 here means that the unknown name left it
    // alone.
    EXPECT_EQ(race(0, "nobody"), 1) << "an unknown race";
    EXPECT_EQ(race(0, ""), 1);

    // A joiner in place 1: only its own place.
    m_display.reset();
    m_transport->CreateGameSetup(false, 1, 0);
    // Fetched anew, since the earlier reference belongs to the host's set-up. The races are not
    // written here, so the zeros expected below are the new set-up's own starting values.
    GameSetupDetails& j = Room().GetDetails();
    j.m_slots[0].m_type = SetupSlotType::Human;
    j.m_slots[1].m_type = SetupSlotType::Human;
    j.m_slots[2].m_type = SetupSlotType::ComputerMedium;
    Load();
    EXPECT_EQ(race(2, "varrak"), 0) << "a joiner's change for another place";
    EXPECT_EQ(race(0, "varrak"), 0);
}

TEST_F(MultiplayerSetupTest, AChatTextSplitsOnceAtTheFirstWhitespaceFromColumn64) {
    const std::string a64(64, 'a');
    // Columns count from 0, so the 64 letters fill 0 to 63 and the search starts at 64. With "bbb
    // ccc ddd" after them the first blank is at 67: the first part has 67 characters and "ccc ddd"
    // stays whole. A run of blanks at the split is dropped, blanks with nothing after them cause
    // no split, and a blank at column 10 is too early to count.
    const struct {
        std::string text, first, second;
    } cases[] = {
        {a64, a64, ""},
        {a64 + " tail", a64, "tail"},
        {a64 + " \t\n tail", a64, "tail"},
        {a64 + "bbb ccc ddd", a64 + "bbb", "ccc ddd"},
        {a64 + std::string(40, 'b'), a64 + std::string(40, 'b'), ""},
        {a64 + "   ", a64 + "   ", ""},
        {std::string(10, 'a') + " " + std::string(60, 'b'), std::string(10, 'a') + " " + std::string(60, 'b'),
         ""},
    };
    for (const auto& c : cases) {
        LStr first, second;
        SplitChatText(c.text.c_str(), first, second);
        EXPECT_EQ(first.c_str(), c.first) << c.text;
        EXPECT_EQ(second.c_str(), c.second) << c.text;
    }
}

TEST_F(MultiplayerSetupTest, TheChatKeepsTheNewest128Lines) {
    Load();
    for (int i = 1; i <= 129; ++i) m_display->AddChatLine(("line " + std::to_string(i)).c_str());
    const auto lines = Lines();
    // Stops the test on a wrong size, because front() and back() need a line to exist. Of 129
    // lines only the first is pushed out.
    ASSERT_EQ(lines.size(), 128u);
    EXPECT_EQ(lines.front(), "line 2");
    EXPECT_EQ(lines.back(), "line 129");
    EXPECT_FALSE(m_display->FindChild("GameName", nullptr)->IsVisible()) << "the chat takes the name's place";
}

TEST_F(MultiplayerSetupTest, SessionMessagesShowTheirLineOrAreIgnored) {
    Load();
    SessionMessage chat;
    chat.type = SessionMessage::CHAT;
    // Holds printf conversions on purpose: used as a format, %s would read a missing argument and
    // %n would write through one.
    chat.text.Set("%s%n hello");
    chat.senderName.Set("Bob");
    SetupSessionMessageHandler(chat);
    EXPECT_EQ(LastLine(), "GUI_MPS_CHAT_ALL_LEFTBobGUI_MPS_CHAT_ALL_RIGHT%s%n hello")
        << "a peer's text is shown as text, after the sender's name";
    // The sender's name is still "Bob", but slot 0 belongs to the player set up as "Hostess".
    chat.senderSlot = 0;
    chat.text.Set("mine");
    SetupSessionMessageHandler(chat);
    EXPECT_EQ(LastLine(), "GUI_MPS_CHAT_ALL_LEFTHostessGUI_MPS_CHAT_ALL_RIGHTmine") << "the slot's name wins";

    SessionMessage transfer;
    transfer.type = SessionMessage::MAP_TRANSFER;
    transfer.node = 1;
    transfer.text.Set("big.sol");
    SetupSessionMessageHandler(transfer);
    EXPECT_EQ(LastLine(), "MP_FILETRANSFER_COMPLETED_LHSbig.solMP_FILETRANSFER_COMPLETED_RHS");

    // One count taken before four messages, so a line from any of them would break the comparison
    // at the end.
    const int before = m_display->GetChatLineCount();
    transfer.node = 7;
    SetupSessionMessageHandler(transfer);
    // A copy of the chat message that was just shown, so the target alone can be what silences it.
    SessionMessage aimed = chat;
    aimed.target = 1;
    SetupSessionMessageHandler(aimed);
    SessionMessage refused;
    refused.type = SessionMessage::START_REFUSED;
    refused.target = 3;
    SetupSessionMessageHandler(refused);
    LogCapture errors({&LogDefaultSource()});
    SessionMessage other;
    other.type = SessionMessage::PAUSED;
    SetupSessionMessageHandler(other);
    EXPECT_EQ(m_display->GetChatLineCount(), before) << "code 7, a target not 0 and other types show nothing";
}

TEST_F(MultiplayerSetupTest, TheRoomAcceptsTheHostsMapAndLeavingGivesThePlayersChoiceBack) {
    m_profile.m_game.settingA7 = 0;
    MultiplayerSetupLoopImp loop;
    // The loop finds the test's own profile through the global pointer that SetUp swapped in.
    loop.Enter();
    EXPECT_EQ(m_profile.m_game.settingA7, 2) << "always accepted in the room";
    loop.Leave();
    EXPECT_EQ(m_profile.m_game.settingA7, 0) << "the player's own choice is kept";
    LoopModeResetStack();
}

// The host's saved set-up the network tests name: the map for eight from
// the starter data's file, the host keeping its place, seed and name; a file
// of another version changes nothing.
TEST(MultiplayerSavedSettings, TheNamedFileSetsTheMapAndHumansKeepTheirPlaces) {
    StarterDataFolder folder;
    ASSERT_TRUE(folder.Entered());
    Cmdline* saved = g_pCmdline;
    {
        Cmdline options;
        options.Parse("-settingsFile kld_mp08_test_map.prf");
        // LoadSavedSettings is handed only the set-up; the file's name reaches it through this
        // global command line.
        g_pCmdline = &options;
        GameSetup setup(nullptr, true, 0, 0);
        setup.SetSlotType(0, SetupSlotType::Human);
        setup.GetDetails().m_seed = 77;
        std::snprintf(setup.GetDetails().m_gameName, sizeof setup.GetDetails().m_gameName, "%s", "Eight");
        (void)setup.HasChanged();
        LoadSavedSettings(setup);
        EXPECT_STREQ(setup.GetMapFileName(), "kld_mp08_test_map.sol");
        EXPECT_EQ(setup.GetMapPlayerCount(), 8);
        EXPECT_EQ(setup.GetSlotType(0), SetupSlotType::Human);
        for (int32_t p = 1; p < 8; ++p) EXPECT_EQ(setup.GetSlotType(p), SetupSlotType::Empty) << p;
        EXPECT_EQ(setup.GetDetails().m_seed, 77);
        EXPECT_STREQ(setup.GetDetails().m_gameName, "Eight");
        // HasChanged was already asked once before the load, with its answer dropped, to use up
        // the changes the test itself had made. A true answer now comes from the load.
        EXPECT_TRUE(setup.HasChanged());

        const std::string other = std::string(PALISADE_BINARY_DIR) + "/mp_settings_1000.prf";
        {
            // The inner block closes the writer before the file is read back. A complete session
            // for the map for eight follows the version number, so the version is what makes the
            // load refuse it.
            FileWriterDisk w(other);
            ASSERT_TRUE(FileWriteInt(w, 1000, "Version"));
            ASSERT_TRUE(setup.SaveSession(w, 0));
        }
        options.Parse(("-settingsFile " + other).c_str());
        GameSetup untouched(nullptr, true, 0, 0);
        // Copied into a string, so the comparison does not depend on a pointer into a set-up that
        // the load could rewrite.
        const std::string map = untouched.GetMapFileName();
        LoadSavedSettings(untouched);
        EXPECT_EQ(std::string(untouched.GetMapFileName()), map);
        std::remove(other.c_str());
    }
    g_pCmdline = saved;
}

}  // namespace
