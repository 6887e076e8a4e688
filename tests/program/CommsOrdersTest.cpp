// The comms panel's orders over the real handlers, on the starter game
// with a network set-up of three human seats (slots 0, 1 and 3) and a
// computer (slot 2) in an alliance game: one list of rounds is executed
// once with each seat as the local one. Every machine ends in the same
// state; only the issuer's and the target's machines show their lines.
// Also the panel's local side: the computer's chat toggle, the chat
// recipients, a gift cut into orders that fit a round, forged orders; a
// team game's start with allied victory on; the interface file's row count.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "EconomyCrafts.h"
#include "StarterGameFixture.h"
#include "command/OverView.h"
#include "core/LFileSystem.h"
#include "core/LittleEndian.h"
#include "hud/ChatDisplay.h"
#include "hud/CommDisplay.h"
#include "hud/HudWiring.h"
#include "hud/InGameChat.h"
#include "net/GameSetup.h"
#include "net/NetOrderSimple.h"
#include "net/QueuedOrders.h"
#include "net/Replay.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "program/ProgramWiring.h"
#include "rules/GameType.h"
#include "rules/Team.h"
#include "services/OdfId.h"
#include "services/ParameterDB.h"
#include "support/LogCapture.h"
#include "support/NetworkLikeTransport.h"
#include "ui/InterfaceResources.h"
#include "ui/UIFramework.h"
#include "weapons/WeaponsWiring.h"

namespace {

const char* const kNames[4] = {"Anna", "Bert", "Cora", "Dmitri_The_Twenty_20"};

// Names by node; chat sent is recorded.
class RecordingTransport : public NetworkLikeTransport {
public:
    LStr GetPlayerName(int32_t node) const override {
        return LStr(node >= 0 && node < 4 ? kNames[node] : "?");
    }
    void SendChatToAll(const char* text) override { sent.push_back({text, {-1}}); }
    void SendChatToList(const char* text, const int32_t* slots, int32_t count) override {
        sent.push_back({text, std::vector<int32_t>(slots, slots + count)});
    }
    std::vector<std::pair<std::string, std::vector<int32_t>>> sent;
};

struct SeatRun {
    std::vector<std::string> lines;
    uint32_t checksum = 0;
    std::vector<int32_t> relations;
    bool alliedVictoryAfterOne = false, alliedVictoryAfterTwo = true;
    int32_t frigateTeam = -1, starbaseTeam = -1, stationTeam = -1;
    bool frigateStillSelected = false;
};

class CommsOrders : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_commsorders_");
        if (HasFatalFailure()) return;
        InstallHudHooks();
        // As the game systems do: the ordnance (the freighters' mining
        // beams) goes with the game.
        InstallWeaponHooks();
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(true));
        // The race's interface file gives the panel its rows.
        if (!GetCurrentInterfaceConfiguration()) {
            InterfaceConfiguration::Load(m_interface, "gui_con.cfg", 0);
            m_ownInterface = true;
        }
        m_session = Transport::GetSessionTransport();
    }
    void TearDown() override {
        if (!m_entered) return;
        Transport::SetSessionTransport(m_session);
        GetCommDisplay().Unload();
        if (m_ownInterface) {
            SetCurrentInterfaceConfiguration(nullptr);
            InterfaceConfiguration::Release(m_interface);
        }
        LeaveSkirmish();
    }
    // The network set-up with the local seat; the panel loaded on it.
    void Seat(int32_t local, int32_t gameType = GAMETYPE_ALLIANCES) {
        m_network.CreateGameSetup(false, local, 0);
        m_network.SetPlayer(kNames[local], "", "", 0, 0);
        GameSetupDetails& d = m_network.GetGameSetup()->GetDetails();
        const int32_t types[4] = {SetupSlotType::Human, SetupSlotType::Human, SetupSlotType::ComputerMedium,
                                  SetupSlotType::Human};
        for (int32_t i = 0; i < 4; ++i) {
            d.m_slots[i].m_type = types[i];
            d.m_slots[i].m_team = i + 1;
            d.m_slots[i].m_nodeId = i;
            d.m_slots[i].m_side = i;
        }
        d.m_gameType = gameType;
        d.m_giveUnitsAllowed = true;
        Transport::SetSessionTransport(&m_network);
        CreateGameType(m_network.GetGameSetup());
        GetGameType()->Start();
        CommDisplay& comms = GetCommDisplay();
        comms.Unload();
        comms.Load();
        if (ChatDisplay* chat = GetChatDisplay())
            while (!chat->GetLines().empty()) chat->RemoveOldestLine();
    }
    static Craft* First(int32_t team, bool station) {
        for (Craft* c : Craft::GetCraftList()) {
            if (c->IsDying() || c->GetTeam() != team || c->IsPlanet() || c->GetClass().m_hidden) continue;
            if (station ? c->GetCraftClass().m_isStarbase : (!c->IsStation() && !IsEconomyCraft(*c)))
                return c;
        }
        return nullptr;
    }
    static std::vector<uint8_t> Round(std::initializer_list<NetOrderSimple> orders) {
        RoundBuffer round;
        round.Begin(0, 0, 0, 0);
        for (const NetOrderSimple& o : orders) {
            uint8_t* room = round.ReserveHere(int32_t(o.GetSize()));
            EXPECT_NE(room, nullptr);
            if (room) o.Write(room);
        }
        return std::vector<uint8_t>(round.GetBytes(), round.GetBytes() + round.GetLength());
    }
    static void Execute(int32_t node, const std::vector<uint8_t>& bytes) {
        RoundBuffer round;
        ASSERT_TRUE(round.Assign(bytes.data(), int32_t(bytes.size())));
        round.Execute(*Transport::GetSessionTransport(), node);
    }

    Transport* m_session = nullptr;
    RecordingTransport m_network;
    InterfaceConfiguration m_interface;
    bool m_ownInterface = false;
};

TEST_F(CommsOrders, OneRoundListOnThreeSeatsEndsAlikeAndShowsLinesOnlyWhereTheyConcern) {
    std::map<int32_t, SeatRun> runs;
    bool first = true;
    for (const int32_t seat : {0, 1, 3}) {
        SCOPED_TRACE(seat);
        if (!first) {
            Transport::SetSessionTransport(m_session);
            g_Program.GameClose();
            ReleaseGameState();
            ASSERT_NO_FATAL_FAILURE(OpenStarterGame(true));
            m_session = Transport::GetSessionTransport();
        }
        first = false;
        Seat(seat);
        // An alliance game: allied victory starts off for every team.
        for (int32_t t = 1; t <= 4; ++t) EXPECT_FALSE(GetCommDisplay().GetAlliedVictory(t)) << t;
        Craft* frigate = First(1, false);
        Craft* starbase = First(1, true);
        Craft* theirs = First(2, false);
        ASSERT_NE(frigate, nullptr);
        ASSERT_NE(starbase, nullptr);
        ASSERT_NE(theirs, nullptr);
        SeatRun& run = runs[seat];
        // Teams 1 and 2 make peace, so that gifts between them may pass.
        Execute(0, Round({NetOrderSimple::Diplomacy(7, 1, 0)}));
        Execute(1, Round({NetOrderSimple::Diplomacy(7, 0, 0)}));
        if (ChatDisplay* chat = GetChatDisplay())
            while (!chat->GetLines().empty()) chat->RemoveOldestLine();
        // Seat 0 takes slot 3 for an enemy.
        Execute(0, Round({NetOrderSimple::Diplomacy(6, 3, 0)}));
        if (ChatDisplay* chat = GetChatDisplay())
            for (const ChatDisplay::Line& l : chat->GetLines()) run.lines.push_back(l.text);
        // Allied victory on, then off: two orders restore the flag.
        Execute(0, Round({NetOrderSimple::Diplomacy(9, 0, 1)}));
        run.alliedVictoryAfterOne = GetTeam(1)->alliedVictory;
        Execute(0, Round({NetOrderSimple::Diplomacy(9, 0, 0)}));
        run.alliedVictoryAfterTwo = GetTeam(1)->alliedVictory;
        // A starbase and a frigate given to slot 1; then the station alone.
        const uint32_t both[2] = {starbase->GetHandle(), frigate->GetHandle()};
        const uint32_t station[1] = {starbase->GetHandle()};
        const uint32_t forgedCraft[1] = {theirs->GetHandle()};
        // On the giver's machine the frigate is selected: given away, it
        // leaves the selection.
        OverViewImp* screen = GetMainOverview();
        ASSERT_NE(screen, nullptr);
        if (seat == 0) {
            const EntityHandle selected[1] = {frigate->GetHandle()};
            screen->SetSelectionHandles(selected, 1);
        }
        Execute(0, Round({NetOrderSimple::TransferUnits(both, 2, 1)}));
        if (seat == 0) run.frigateStillSelected = screen->IsHandleSelected(frigate->GetHandle());
        Execute(0, Round({NetOrderSimple::TransferUnits(station, 1, 1)}));
        // Forged: an empty seat, a computer, kinds outside 6..10, a kind-9
        // value that is no state, a slot past 7, another team's craft.
        {
            LogCapture log;
            Execute(4, Round({NetOrderSimple::Diplomacy(8, 1, 0)}));
            Execute(2, Round({NetOrderSimple::Diplomacy(8, 1, 0)}));
            Execute(0, Round({NetOrderSimple::Diplomacy(11, 1, 0), NetOrderSimple::Diplomacy(5, 1, 0),
                              NetOrderSimple::Diplomacy(9, 0, 7), NetOrderSimple::Diplomacy(8, 9, 0)}));
            Execute(8, Round({NetOrderSimple::Diplomacy(8, 1, 0)}));
            Execute(0, Round({NetOrderSimple::TransferUnits(forgedCraft, 1, 3)}));
            Execute(0, Round({NetOrderSimple::TransferUnits(both, 2, 9)}));
        }
        run.frigateTeam = frigate->GetTeam();
        run.starbaseTeam = starbase->GetTeam();
        run.stationTeam = theirs->GetTeam();
        for (int32_t a = 1; a <= 4; ++a)
            for (int32_t b = 1; b <= 4; ++b) run.relations.push_back(GetTeam(a)->GetRelation(b));
        run.checksum = ComputeStateChecksum();
        if (ChatDisplay* chat = GetChatDisplay())
            for (const ChatDisplay::Line& l : chat->GetLines())
                if (std::find(run.lines.begin(), run.lines.end(), l.text) == run.lines.end())
                    run.lines.push_back(l.text);
    }
    ASSERT_EQ(runs.size(), 3u);
    for (const auto& [seat, run] : runs) {
        SCOPED_TRACE(seat);
        EXPECT_EQ(run.checksum, runs[0].checksum) << "every machine ends alike";
        EXPECT_EQ(run.relations, runs[0].relations);
        EXPECT_TRUE(run.alliedVictoryAfterOne);
        EXPECT_FALSE(run.alliedVictoryAfterTwo) << "two kind-9 orders restore the flag";
        EXPECT_EQ(run.frigateTeam, 2) << "the frigate went to slot 1's team";
        EXPECT_EQ(run.starbaseTeam, 1) << "a starbase never changes hands";
        EXPECT_EQ(run.stationTeam, 2) << "another team's craft in a gift is skipped";
        EXPECT_FALSE(run.frigateStillSelected) << "the giver's screen forgets the craft";
    }
    // Team 1 regards team 4 (slot 3) as an enemy everywhere.
    EXPECT_EQ(runs[0].relations[0 * 4 + 3], Team::ENEMY);
    auto has = [](const SeatRun& r, const char* text) {
        for (const std::string& l : r.lines)
            if (l == text) return true;
        return false;
    };
    // The lines as built; this fixture reads no string tables, so the keys
    // stand for their texts.
    EXPECT_TRUE(has(runs[0], "GUI_POP_COMM_MSG_CONSDR Dmitri_The_Twent GUI_POP_COMM_MSG_ENEMY"))
        << "seat 0's line";
    EXPECT_TRUE(has(runs[0], "GUI_POP_COMM_MSG_UNITS BertGUI_CP_SENTENCE_END")) << "the giver's line";
    EXPECT_TRUE(has(runs[3], "Anna GUI_POP_COMM_MSG_CON_U GUI_POP_COMM_MSG_ENEMY")) << "slot 3's line";
    EXPECT_TRUE(has(runs[1], "Anna GUI_POP_COMM_MSG_UNITS_U")) << "the receiver's line";
    for (const std::string& l : runs[1].lines) EXPECT_EQ(l.find("CON"), std::string::npos) << l;
    for (const std::string& l : runs[3].lines) EXPECT_EQ(l.find("UNITS"), std::string::npos) << l;
    EXPECT_EQ(runs[0].lines.size(), 2u);
    EXPECT_EQ(runs[1].lines.size(), 1u);
    EXPECT_EQ(runs[3].lines.size(), 1u);
}

TEST_F(CommsOrders, ThePanelsRowsChatRecipientsAndGiftOrders) {
    Seat(0);
    CommDisplay& comms = GetCommDisplay();
    ASSERT_EQ(comms.GetRowCount(), 8);
    EXPECT_TRUE(comms.IsAllianceGame());
    // 20 characters show 16.
    EXPECT_EQ(comms.GetRow(3)->GetNameText()->GetPlayerName(), "Dmitri_The_Twent");
    // The computer's toggle is disabled: "commMessageAll" leaves it off.
    comms.PressPreset(CommDisplay::PRESET_ALL);
    EXPECT_FALSE(comms.IsChatRecipient(2));
    EXPECT_TRUE(comms.IsChatRecipient(1));
    EXPECT_TRUE(comms.IsChatRecipient(3));
    EXPECT_FALSE(comms.IsChatRecipient(8)) << "no row, no recipient";
    // Slot 3's toggle off: "hello" goes to slot 1 (and the sender) only.
    comms.GetRow(3)->GetChatToggle()->Click();
    EXPECT_FALSE(comms.IsChatRecipient(3));
    m_network.sent.clear();
    EXPECT_EQ(OnChatLineEntered("hello"), 1);
    ASSERT_EQ(m_network.sent.size(), 1u);
    EXPECT_EQ(m_network.sent[0].first, "hello");
    EXPECT_EQ(m_network.sent[0].second, (std::vector<int32_t>{0, 1}));

    // Who may give to whom.
    const GameSetup& setup = *m_network.GetGameSetup();
    GetTeam(1)->SetRelation(2, Team::NEUTRAL);
    GetTeam(2)->SetRelation(1, Team::NEUTRAL);
    GetTeam(1)->SetRelation(4, Team::ENEMY);
    EXPECT_TRUE(CanGiveUnits(setup, 0, 1));
    EXPECT_FALSE(CanGiveUnits(setup, 0, 0)) << "the same slot";
    EXPECT_FALSE(CanGiveUnits(setup, 0, 2)) << "a computer";
    EXPECT_FALSE(CanGiveUnits(setup, 0, 3)) << "enemies";
    GameSetupDetails& d = m_network.GetGameSetup()->GetDetails();
    d.m_slots[3].m_team = 1;
    EXPECT_FALSE(CanGiveUnits(setup, 0, 3)) << "the same team";
    d.m_slots[3].m_team = 4;

    // 130 handles: two orders of at most the 122 a round holds, in order;
    // the second waits in the queue for the next round.
    std::vector<uint32_t> handles(130);
    for (uint32_t i = 0; i < 130; ++i) handles[i] = 1000 + i;
    RoundBuffer round;
    round.Begin(0, 0, 0, 0);
    RoundBuffer::SetCurrent(&round);
    EXPECT_EQ(SendUnitGift(handles.data(), 130, 1), 2);
    RoundBuffer::SetCurrent(nullptr);
    std::vector<int32_t> counts;
    std::vector<uint32_t> carried;
    for (uint32_t cycle = 1; cycle <= 2; ++cycle) {
        const uint8_t* p = round.GetBytes() + RoundBuffer::kHeaderLength;
        const uint8_t* end = round.GetBytes() + round.GetLength();
        while (p < end) {
            NetOrderSimple o;
            const int32_t size = NetOrderSimple::Parse(p, int32_t(end - p), o);
            ASSERT_GT(size, 0);
            if (o.type == NETORDER_TRANSFERUNITS) {
                counts.push_back(o.count);
                EXPECT_EQ(o.targetSlot, 1);
                for (int32_t i = 0; i < o.count; ++i) carried.push_back(o.GetHandle(i));
            }
            p += size;
        }
        round.Begin(0, cycle, 0, 0);
    }
    QueuedOrders::Flush();
    EXPECT_EQ(counts,
              (std::vector<int32_t>{CommDisplay::kMaxGiftHandles, 130 - CommDisplay::kMaxGiftHandles}));
    EXPECT_EQ(carried, handles);
}

// A team game: the game rules' start turns allied victory on for every
// team (whatever an earlier game left), the panel's toggle shows it, and a
// kind-9 order, for alliance games only, changes no flag.
TEST_F(CommsOrders, ATeamGameStartsWithAlliedVictoryOnForEveryTeam) {
    for (int32_t t = 0; t < kTeamTableSize; ++t) GetTeam(t)->alliedVictory = false;
    Seat(0, GAMETYPE_TEAMS);
    CommDisplay& comms = GetCommDisplay();
    EXPECT_TRUE(comms.IsTeamGame());
    for (int32_t t = 1; t <= 8; ++t) EXPECT_TRUE(comms.GetAlliedVictory(t)) << t;
    ASSERT_NE(comms.GetAlliedVictoryToggle(), nullptr) << "a network game is no instant action";
    EXPECT_TRUE(comms.GetAlliedVictoryToggle()->IsOn());
    // The local press turned the toggle off and sent its order: the flag
    // stays, and the toggle shows it again.
    comms.GetAlliedVictoryToggle()->SetOn(false);
    Execute(0, Round({NetOrderSimple::Diplomacy(9, 0, 0)}));
    EXPECT_TRUE(GetTeam(1)->alliedVictory) << "kind 9 is for alliance games";
    EXPECT_TRUE(comms.GetAlliedVictoryToggle()->IsOn()) << "the toggle shows the flag";
}

// The interface file's row count: outside 0..8 capped with a log line,
// within taken as it stands. Each case's file sits in an "addon" folder of
// the run's own, mounted into the data and listed as a file arrived late.
TEST_F(CommsOrders, TheInterfaceFilesRowCountIsCappedToZeroToEightWithALogLine) {
    Seat(0);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("palisade_commrows_" + std::to_string(getpid())) / "addon";
    std::filesystem::create_directories(folder);
    struct Case {
        int32_t value, rows;
        bool logged;
    } cases[] = {{12, 8, true}, {-3, 0, true}, {9, 8, true}, {5, 5, false}, {0, 0, false}};
    std::vector<std::string> names;
    for (const Case& c : cases) {
        names.push_back("comm_rows_" + std::to_string(names.size()) + ".cfg");
        std::ofstream(folder / names.back()) << "commBarNumberOfPlayers = " << c.value << "\n";
    }
    LFileSystem::Directory* mounted =
        g_pDataFileSystem->MountDirectoryToParent(folder.string().c_str(), nullptr, true, 0);
    ASSERT_NE(mounted, nullptr);
    InterfaceConfiguration* before = GetCurrentInterfaceConfiguration();
    CommDisplay& comms = GetCommDisplay();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.value);
        ItemCacheAddFile(names[i].c_str(), "addon");
        InterfaceConfiguration record;
        record.file = new ParameterDB(names[i].c_str());
        ASSERT_NE(record.file->FindValue("commBarNumberOfPlayers"), nullptr) << "the file was read";
        SetCurrentInterfaceConfiguration(&record);
        std::string log;
        {
            LogCapture capture({&LogInterface()});
            comms.Unload();
            comms.Load();
            log = capture.Finish();
        }
        SetCurrentInterfaceConfiguration(before);
        InterfaceConfiguration::Release(record);
        EXPECT_EQ(comms.GetRowCount(), c.rows);
        const std::string line = "commBarNumberOfPlayers " + std::to_string(c.value) + " is outside 0..8";
        EXPECT_EQ(log.find(line) != std::string::npos, c.logged) << log;
        // No rows, no selection to lead an indicator from.
        if (c.rows == 0) {
            EXPECT_EQ(comms.GetRow(comms.GetSelectedRow()), nullptr);
        }
    }
    g_pDataFileSystem->RemoveDirectoriesAndFiles(mounted);
    std::filesystem::remove_all(folder.parent_path());
}

}  // namespace
