/*
 * Checks how HandleSessionMessage answers each kind of session message: the line it logs, the chat
 * text and who gets it, and the effect on slots, craft and team records. The fixture puts a
 * four-slot game setup on a local transport and installs services that append a text line to one
 * shared list, so tests compare the order of effects as well as their content. A message test
 * calls Launch, then Run, then compares that list. Services and session transport are
 * process-wide, so SetUp saves and replaces them and TearDown puts them back.
 */
#include "program/SessionMessages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "net/GameSetup.h"
#include "net/TransportLocal.h"
#include "program/Program.h"
#include "rules/Team.h"
#include "support/LogCapture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Lines = std::vector<std::string>;

// Names the test hands out per node id.
std::map<int32_t, std::string> g_names;
// Everything the hooks were asked to do, in order.
Lines g_calls;

class NamedTransport : public TransportLocal {
public:
    // Looks the node up on each call, so emptying g_names later makes a player unknown at once. An
    // unknown node gives an empty name.
    LStr GetPlayerName(int32_t node) const override {
        auto it = g_names.find(node);
        return LStr(it == g_names.end() ? "" : it->second.c_str());
    }
};

// Stands behind the Craft pointers given to the code under test. The hooks cast the pointer back,
// so that code may only pass it along and never read through it as a real Craft.
struct FakeCraft {
    int id;
    bool manned;
};
std::vector<FakeCraft> g_craft;
// Stays -1 until forEachTeamCraft is called, then holds the team that was asked for.
int32_t g_craftTeam = -1;

void InstallRecordingHooks(bool debriefing) {
    SessionMessageServices& s = GetSessionMessageServices();
    // Starts from default services so that a hook not set below cannot linger from an earlier
    // installation.
    s = SessionMessageServices();
    s.chatToAll = [](const char* text) { g_calls.push_back(std::string("all: ") + text); };
    s.chatToTeam = [](const char* text, int32_t team) {
        g_calls.push_back("team " + std::to_string(team) + ": " + text);
    };
    if (debriefing) s.debriefingExists = [] { return true; };
    s.markTeamQuit = [](int32_t team) { g_calls.push_back("quit " + std::to_string(team)); };
    s.markTeamDropped = [](int32_t team) { g_calls.push_back("dropped " + std::to_string(team)); };
    s.setTeamTakenOver = [](int32_t team, const char* name) {
        g_calls.push_back("taken over " + std::to_string(team) + " by computer for " + name);
    };
    // Visits the same g_craft list whatever team is asked for, in list order, and hands context
    // through untouched. The team line is recorded before the first visit, so it precedes the kill
    // and strip lines.
    s.forEachTeamCraft = [](int32_t team, void (*visit)(Craft*, void*), void* context) {
        g_craftTeam = team;
        g_calls.push_back("craft of team " + std::to_string(team));
        for (FakeCraft& c : g_craft) visit(reinterpret_cast<Craft*>(&c), context);
    };
    s.isCraftManned = [](Craft* c) { return reinterpret_cast<FakeCraft*>(c)->manned; };
    s.killCraft = [](Craft* c) {
        g_calls.push_back("kill " + std::to_string(reinterpret_cast<FakeCraft*>(c)->id));
    };
    s.stripCraftPilot = [](Craft* c) {
        g_calls.push_back("strip " + std::to_string(reinterpret_cast<FakeCraft*>(c)->id));
    };
    s.playDepartureEvent = [](int32_t race) { g_calls.push_back("advisor race " + std::to_string(race)); };
}

// Four human slots on nodes 10..13, launched: the local slot 0 plays team 1
// (race 2), slot 1 team 2 alone, slots 2 and 3 share team 3.
class SessionMessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The saving must come before InstallRecordingHooks and SetSessionTransport, or TearDown
        // would restore the test's own hooks and transport.
        m_savedServices = GetSessionMessageServices();
        m_savedTransport = Transport::GetSessionTransport();
        g_names = {{10, "Local"}, {11, "Bob"}, {12, "Name"}, {13, "Dana"}};
        g_calls.clear();
        g_craft = {{1, true}, {2, false}};
        g_craftTeam = -1;
        InstallRecordingHooks(true);
        m_transport.SetPlayer("Local", "", "", 0, 0);
        // Creates the record that Record() dereferences, so it has to run before the slots are
        // filled in.
        m_transport.CreateGameSetup(true, 0, 0);
        GameSetupDetails& d = Record().GetDetails();
        const int32_t teams[4] = {1, 2, 3, 3};
        for (int32_t i = 0; i < 4; ++i) {
            d.m_slots[i].m_type = SetupSlotType::Human;
            // Node ids differ from slot indexes on purpose of the lookup: a message's node is a
            // slot index. Node 2 in a message means slot 2, whose m_nodeId is 12, which g_names
            // calls "Name".
            d.m_slots[i].m_nodeId = 10 + i;
            d.m_slots[i].m_team = teams[i];
            d.m_slots[i].m_race = 2;
        }
        Transport::SetSessionTransport(&m_transport);
    }
    void TearDown() override {
        GetSessionMessageServices() = m_savedServices;
        Transport::SetSessionTransport(m_savedTransport);
    }

public:
    GameSetup& Record() { return *m_transport.GetGameSetup(); }
    // Reads every slot's name once (the launched record keeps them), launches.
    void Launch() {
        for (int32_t i = 0; i < 4; ++i) Record().GetSlotPlayerName(i);
        Record().GetDetails().m_launched = true;
    }
    // The slot's kept name: the transport no longer knows anybody, so a
    // cleared name reads back empty.
    std::string KeptName(int32_t slot) {
        // Empties the table for the rest of the test, so call this after all other checks that
        // need names. The next SetUp fills it again.
        g_names.clear();
        return Record().GetSlotPlayerName(slot).c_str();
    }
    // The reasons used below are 0 for QUIT, 1 for LOST, 2 for DROPPED and 3 for VOTED; 4 is
    // expected to be ignored. Action 0 asks for a computer takeover and 1 for elimination.
    static SessionMessage Departure(int32_t node, int32_t reason, int32_t action) {
        SessionMessage m;
        m.type = SessionMessage::NODE_DEPARTED;
        m.node = node;
        m.reason = reason;
        m.action = action;
        return m;
    }
    // Takes a copy, so a test can change one field of its message and run it again. The capture
    // opens before the call and returns only what was logged during it.
    std::string Run(SessionMessage m) {
        LogCapture capture({&LOG_DIAG, &LogDefaultSource()});
        HandleSessionMessage(m);
        return capture.Finish();
    }

    NamedTransport m_transport;
    SessionMessageServices m_savedServices;
    Transport* m_savedTransport = nullptr;
};

TEST_F(SessionMessagesTest, EachTypeLogsAndTellsTheChat) {
    struct Case {
        int32_t type;
        int32_t node;
        const char* log;
        Lines calls;
    };
    // The two pause messages expect a log line but no chat. For the other two the name comes from
    // the slot: node 1 is Bob, node 3 is Dana.
    const Case cases[] = {
        {SessionMessage::PAUSED, 1, "Node 1 paused the game\n", {}},
        {SessionMessage::PAUSE_CANCELLED, 2, "Node 2 cancelled pause\n", {}},
        {SessionMessage::SPEED_CHANGED,
         1,
         "Node 1 changed the game speed\n",
         {"all: Bob MP_GAME_SPEED_CHANGED"}},
        {SessionMessage::LATENCY_CHANGED,
         3,
         "Node 3 changed the game latency\n",
         {"all: Dana MP_GAME_LATENCY_CHANGED"}},
    };
    Launch();
    for (const Case& c : cases) {
        g_calls.clear();
        SessionMessage m;
        m.type = c.type;
        m.node = c.node;
        EXPECT_THAT(Run(m), HasSubstr(c.log)) << c.type;
        EXPECT_EQ(g_calls, c.calls) << c.type;
    }

    g_calls.clear();
    SessionMessage voice;
    voice.type = SessionMessage::VOICE_RECEIVED;
    // A voice message brings its sender's name itself, so no node is set here.
    voice.senderName = "Dana";
    Run(voice);
    EXPECT_EQ(g_calls, (Lines{"all: Dana MP_VOICE_RECEIVED"}));
}

TEST_F(SessionMessagesTest, InstalledOnTheTransportItHearsTheSpeedOrder) {
    Launch();
    m_transport.SetSessionMessageCallback(&HandleSessionMessage);
    LogCapture capture({&LOG_DIAG});
    // No message is built by hand: the transport turns the order into one for node 3 and passes it
    // to the callback, which is why Dana appears in the chat.
    m_transport.OnSetGameSpeed(3, 4);
    EXPECT_THAT(capture.Finish(), HasSubstr("Node 3 changed the game speed\n"));
    EXPECT_EQ(g_calls, (Lines{"all: Dana MP_GAME_SPEED_CHANGED"}));
    m_transport.SetSessionMessageCallback(nullptr);
}

TEST_F(SessionMessagesTest, ChatReachesTheSendersTeamAsTextNeverAsAFormat) {
    Launch();
    SessionMessage m;
    m.type = SessionMessage::CHAT;
    m.senderSlot = 2;
    // Used as a format, this text would make printf-style code fetch arguments that were never
    // passed, and %n would write through one. It must come out unchanged in both the log and the
    // chat.
    m.text = "%s%n";
    EXPECT_THAT(Run(m), HasSubstr("Node says %s%n\n"));
    EXPECT_EQ(g_calls, (Lines{"team 3: Name : %s%n"}));

    g_calls.clear();
    m.senderSlot = 1;
    // The text is cut to 255 characters. The limit counts the text alone: the "Bob : " in front
    // comes on top of it.
    m.text = std::string(300, 'x').c_str();
    Run(m);
    EXPECT_EQ(g_calls, (Lines{"team 2: Bob : " + std::string(255, 'x')}));
}

TEST_F(SessionMessagesTest, DeparturesTable) {
    struct Case {
        const char* what;
        // Runs after SetUp and before Launch to change the record or a hook; null keeps the
        // standard arrangement.
        std::function<void(SessionMessagesTest&)> arrange;
        SessionMessage message;
        Lines calls;
        int32_t slotType;      // of the departed slot afterwards
        // An eliminated slot stays Human but loses its name, so it reads back empty, while an
        // emptied or taken over slot answers with the text for its type.
        const char* keptName;  // the departed slot's name afterwards
    };
    // The reason picks the first chat text and the outcome the second, not the requested action:
    // action 0 with computers forbidden still reads ELIMINATED. Departures from a shared team or
    // team 0 carry no second text.
    const Case cases[] = {
        {"the local node only logs", nullptr, Departure(0, 0, 0), {}, SetupSlotType::Human, "Local"},
        {"a shared team empties the slot",
         nullptr,
         Departure(2, 2, 0),
         {"team 3: Name DEPARTURE_REASON_DROPPED", "advisor race 2"},
         SetupSlotType::Empty,
         "Empty"},
        {"alone, action 0, computers allowed: a computer takes over",
         nullptr,
         Departure(1, 0, 0),
         {"quit 2", "taken over 2 by computer for Bob",
          "team 2: Bob DEPARTURE_REASON_QUIT DEPARTURE_ACTION_AITAKEOVER", "advisor race 2"},
         SetupSlotType::ComputerMedium,
         "Computer Medium"},
        {"alone, action 1: eliminated",
         nullptr,
         Departure(1, 3, 1),
         {"dropped 2", "craft of team 2", "kill 1", "strip 2",
          "team 2: Bob DEPARTURE_REASON_VOTED DEPARTURE_ACTION_ELIMINATED", "advisor race 2"},
         SetupSlotType::Human,
         ""},
        {"alone, action 0, computers forbidden: eliminated",
         [](SessionMessagesTest& t) { t.Record().GetDetails().m_computersForbidden = true; },
         Departure(1, 1, 0),
         {"dropped 2", "craft of team 2", "kill 1", "strip 2",
          "team 2: Bob DEPARTURE_REASON_LOST DEPARTURE_ACTION_ELIMINATED", "advisor race 2"},
         SetupSlotType::Human,
         ""},
        {"without debriefing data nothing is recorded",
         [](SessionMessagesTest&) { GetSessionMessageServices().debriefingExists = nullptr; },
         Departure(1, 0, 0),
         {"team 2: Bob DEPARTURE_REASON_QUIT DEPARTURE_ACTION_AITAKEOVER", "advisor race 2"},
         SetupSlotType::ComputerMedium,
         "Computer Medium"},
        {"team 0 empties the slot and tells everybody",
         [](SessionMessagesTest& t) { t.Record().GetDetails().m_slots[1].m_team = 0; },
         Departure(1, 0, 0),
         {"all: Bob DEPARTURE_REASON_QUIT", "advisor race 2"},
         SetupSlotType::Empty,
         "Empty"},
    };
    for (const Case& c : cases) {
        // TearDown must come first. Otherwise SetUp would save the recording hooks and this
        // transport as the originals, and the final TearDown would leave them installed after the
        // fixture is gone.
        TearDown();
        SetUp();
        if (c.arrange) c.arrange(*this);
        Launch();
        const std::string log = Run(c.message);
        // The team is read from the record after the run, so the logged number must match what the
        // slot holds once handling is over.
        EXPECT_THAT(log, HasSubstr("Node " + std::to_string(c.message.node) + " departed - game core team " +
                                   std::to_string(Record().GetDetails().m_slots[c.message.node].m_team) +
                                   " reason " + std::to_string(c.message.reason) + " action " +
                                   std::to_string(c.message.action) + "\n"))
            << c.what;
        EXPECT_EQ(g_calls, c.calls) << c.what;
        EXPECT_EQ(Record().GetSlotType(c.message.node), c.slotType) << c.what;
        EXPECT_EQ(KeptName(c.message.node), c.keptName) << c.what;
    }
}

TEST_F(SessionMessagesTest, UnknownHandledAndOutOfRangeMessagesChangeNothing) {
    Launch();
    // A copy, not a reference, so it keeps the state from before the messages.
    const GameSetupDetails before = Record().GetDetails();
    SessionMessage six;
    six.type = SessionMessage::START_REFUSED;
    {
        // With warnings on, an Error takes the problem path and says so.
        const int saved = g_warningsEnabled;
        g_warningsEnabled = 1;
        const std::string log = Run(six);
        g_warningsEnabled = saved;
        EXPECT_THAT(log, HasSubstr("ERROR at "));
        EXPECT_THAT(log, HasSubstr("-->Session Message of type 6 unrecognised for processing\n"));
    }

    // Valid but for its handled flag: with the flag unset, action 1 would eliminate Bob's team and
    // leave lines in g_calls.
    SessionMessage handled = Departure(1, 0, 1);
    handled.handled = 1;
    SessionMessage farNode = Departure(8, 0, 1);
    SessionMessage negativeNode = Departure(-1, 0, 1);
    // One past the highest reason the departures table uses, on a node that is itself valid.
    SessionMessage badReason = Departure(1, 4, 1);
    SessionMessage speed;
    speed.type = SessionMessage::SPEED_CHANGED;
    speed.node = 99;
    SessionMessage chat;
    chat.type = SessionMessage::CHAT;
    chat.text = "hello";
    chat.senderSlot = 8;
    SessionMessage unknownSender = chat;
    unknownSender.senderSlot = -1;
    for (const SessionMessage& m : {handled, farNode, negativeNode, badReason, speed, chat, unknownSender}) {
        const std::string log = Run(m);
        EXPECT_THAT(log, Not(HasSubstr("departed"))) << m.type << " " << m.node;
    }
    // The list is not cleared anywhere in this test, so this one check covers the unrecognised
    // message and all seven in the loop.
    EXPECT_TRUE(g_calls.empty());
    uint8_t a[GameSetupDetails::kSize];
    uint8_t b[GameSetupDetails::kSize];
    // Comparing the written bytes covers everything Write puts out, without naming each field.
    before.Write(a);
    Record().GetDetails().Write(b);
    EXPECT_EQ(std::string(a, a + sizeof(a)), std::string(b, b + sizeof(b)));
    EXPECT_EQ(KeptName(1), "Bob");
}

TEST_F(SessionMessagesTest, EliminateTeamCraftKillsTheMannedAndStripsTheRest) {
    // The unmanned craft comes first, so the expected lines show that each craft is dealt with as
    // it is visited, not in a pass per kind.
    g_craft = {{7, false}, {8, true}, {9, true}};
    EliminateTeamCraft(5);
    EXPECT_EQ(g_craftTeam, 5);
    EXPECT_EQ(g_calls, (Lines{"craft of team 5", "strip 7", "kill 8", "kill 9"}));
    // Without the object model nothing happens.
    GetSessionMessageServices() = SessionMessageServices();
    g_calls.clear();
    EliminateTeamCraft(5);
    EXPECT_TRUE(g_calls.empty());
}

}  // namespace

// A team the computer takes over gets a computer team's record: its flag and
// the slot's level (the level its profile and its crafts read); an
// eliminated team's record stays a player's.
TEST_F(SessionMessagesTest, ATakenOverTeamBecomesAComputerTeam) {
    for (int32_t action : {0, 1}) {
        SCOPED_TRACE(action == 0 ? "taken over" : "eliminated");
        // Each pass builds its own teams and destroys them at the end, so the takeover in the
        // first cannot colour the elimination in the second.
        CreateTeams();
        ASSERT_NE(GetTeam(2), nullptr);
        GetTeam(2)->isActive = true;
        GetTeam(2)->isComputer = false;
        GetTeam(2)->slotType = int32_t(SetupSlotType::Human);
        Launch();
        // Node 1 is slot 1, the only slot on team 2. Being alone there is what leads to a takeover
        // or an elimination instead of just an emptied slot.
        Run(Departure(1, 0, action));
        EXPECT_EQ(GetTeam(2)->isComputer, action == 0);
        EXPECT_EQ(GetTeam(2)->slotType,
                  action == 0 ? int32_t(SetupSlotType::ComputerMedium) : int32_t(SetupSlotType::Human));
        EXPECT_FALSE(GetTeam(1)->isComputer) << "the other teams keep theirs";
        DestroyTeams();
        // The first pass leaves slot 1 as a computer's; setting up again makes it Human with Bob's
        // name for the second.
        TearDown();
        SetUp();
    }
}
