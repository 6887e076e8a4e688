/*
 * Checks formations from their slot tables up to the orders that ships receive. The first tests
 * cover the built-in shapes, the script files, the manager's table of sixteen places and its saved
 * record. The move tests then let the manager split ships into groups, choose leaders and hand out
 * slots, with FakeFleet behind the global formation hooks to supply the ships and record what they
 * are told. FormationRound sends a net order through a round buffer to the same fake. The last
 * tests read the formation files of the data folder.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "TacticalFixture.h"
#include "core/LFileSystem.h"
#include "net/GameSetup.h"
#include "net/NetOrderServices.h"
#include "net/NetOrderTypes.h"
#include "net/QueuedOrders.h"
#include "net/RoundBuffer.h"
#include "net/TransportLocal.h"
#include "rules/RtsConfig.h"
#include "rules/Terramap.h"
#include "services/IParser.h"
#include "support/LogCapture.h"
#include "net/AiCmdInfo.h"
#include "tactical/FormationManager.h"

namespace {

// One call of the setCommand hook. Entries in the pushed list use the same type but fill only ship
// and kind.
struct Order {
    uint32_t ship;
    int32_t kind;
    uint32_t target;
    Vector3 point;
    int32_t param;
};

// Ships and what they were told, standing in for the crafts and their
// processes through the formation hooks.
class FakeFleet {
public:
    // The hooks capture nothing and find the fake through s_current, so only one FakeFleet may be
    // alive at a time. The old table is saved before any hook is replaced.
    FakeFleet() {
        m_saved = GetFormationServices();
        s_current = this;
        FormationServices& s = GetFormationServices();
        s.describe = [](uint32_t h, FormationShip& out) {
            auto it = s_current->ships.find(h);
            // An unknown handle is reported as false, which is how the tests present a ship that
            // does not exist, such as handle 77.
            if (it == s_current->ships.end()) return false;
            out = it->second;
            return true;
        };
        s.isComputerTeam = [](int32_t team) { return team == s_current->computerTeam; };
        s.setCommand = [](uint32_t ship, int32_t kind, uint32_t target, const Vector3& point, int32_t param,
                          bool) {
            s_current->orders.push_back({ship, kind, target, point, param});
        };
        s.pushPendingWarp = [](uint32_t ship, int32_t kind, const Vector3&) {
            s_current->pushed.push_back({ship, kind, 0, Vector3(), 0});
        };
        // Keeps the last slot given to each ship; the other arguments are dropped.
        s.setSlot = [](uint32_t ship, int32_t slot, float, int32_t) { s_current->slots[ship] = slot; };
        GetTerramap().Set(0, 0, 0, 20000, 0, 20000);
    }
    ~FakeFleet() {
        // The hooks are put back before s_current is cleared, since the fake's own hooks
        // dereference it.
        GetFormationServices() = m_saved;
        s_current = nullptr;
    }
    // A copy would restore the saved services a second time when destroyed.
    FakeFleet(const FakeFleet&) = delete;
    FakeFleet& operator=(const FakeFleet&) = delete;

    // Returns the stored ship so that a test can change one field, as in Add(...).hasProcess =
    // false. Entries of a std::map stay where they are, so the reference survives later additions.
    FormationShip& Add(uint32_t h, const Vector3& at, int32_t classCode = FCLASS_OTHER, int32_t team = 1) {
        FormationShip& s = ships[h];
        s.handle = h;
        s.position = at;
        s.classCode = classCode;
        s.team = team;
        s.radius = 10.0f;
        s.hasProcess = true;
        return s;
    }
    // The first order recorded for the ship, or null if it got none. The pointer goes stale when
    // another order is recorded.
    const Order* OrderOf(uint32_t ship) const {
        for (const Order& o : orders)
            if (o.ship == ship) return &o;
        return nullptr;
    }

    std::map<uint32_t, FormationShip> ships;
    std::vector<Order> orders;
    std::vector<Order> pushed;
    std::map<uint32_t, int32_t> slots;
    int32_t computerTeam = 2;

private:
    FormationServices m_saved;
    static inline FakeFleet* s_current = nullptr;
};

void ExpectNear(const Vector3& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 0.01f);
    EXPECT_NEAR(v.y, y, 0.01f);
    EXPECT_NEAR(v.z, z, 0.01f);
}

TEST(Formation, BuiltInShapes) {
    const SheetFormation sheet;
    // Steps of 300 in x and z that wind around slot 0, starting at slot 1: the last pair, {2, -1},
    // is slot 9 at (600, 0, -300).
    const float expected[9][2] = {{1, 0},   {1, 1},  {0, 1},  {-1, 1}, {-1, 0},
                                  {-1, -1}, {0, -1}, {1, -1}, {2, -1}};
    for (int i = 0; i < 9; ++i) {
        ExpectNear(sheet.slots[size_t(i + 1)].position, expected[i][0] * 300, 0, expected[i][1] * 300);
        EXPECT_EQ(sheet.slots[size_t(i + 1)].leaderRank, i + 1);
    }
    EXPECT_EQ(sheet.m_positionCount, 200);
    EXPECT_FLOAT_EQ(sheet.shipRadius, 60.0f);
    EXPECT_EQ(sheet.slots[0].priorities[0], FCLASS_BATTLESHIP);
    EXPECT_EQ(sheet.slots[0].priorities[6], FCLASS_ANY);
    const XFormation x;
    // One arm step is 0.7092199 x 300 = 212.77 on both x and y, so the X stands upright with z at
    // 0. Slot 5 lies on the same arm as slot 1, twice as far out.
    const float arm = 0.7092199f * 300;
    ExpectNear(x.slots[1].position, arm, -arm, 0);
    ExpectNear(x.slots[4].position, arm, arm, 0);
    ExpectNear(x.slots[5].position, 2 * arm, -2 * arm, 0);
    ExpectNear(x.slots[7].position, -2 * arm, -2 * arm, 0);
    EXPECT_FLOAT_EQ(x.shipRadius, 120.0f);
    // The scale is the ship's radius over the formation's 60, but a small ship counts as 28:
    // radius 10 gives 28 / 60 and radius 90 gives 1.5.
    EXPECT_FLOAT_EQ(sheet.ScaleFor(10.0f), 28.0f / 60.0f);
    EXPECT_FLOAT_EQ(sheet.ScaleFor(90.0f), 1.5f);
    // Class names match whatever their case, and a name that is not in the list becomes "other"
    // rather than an error.
    EXPECT_EQ(FormationClassOfName("BattleShip"), FCLASS_BATTLESHIP);
    EXPECT_EQ(FormationClassOfName("tug"), FCLASS_OTHER);
}

class FrmFiles : public ::testing::Test {
protected:
    // The name depends only on the process, so a second call overwrites the first file and each
    // script has to be parsed before the next is written. The temporary stream closes at the end
    // of its statement, so the text is on disk when the path is returned.
    std::string Write(const std::string& text) {
        const std::string path =
            (std::filesystem::temp_directory_path() / ("formation_" + std::to_string(getpid()) + ".frm"))
                .string();
        std::ofstream(path) << text;
        m_paths.push_back(path);
        return path;
    }
    void TearDown() override {
        // A path may be listed more than once; removing a file that is already gone is no error.
        for (const std::string& p : m_paths) std::filesystem::remove(p);
    }
    std::vector<std::string> m_paths;
};

// The member order is the order of the values in each formationSpec entry: rank, x, y, z, then
// seven class letters by priority.
const char* kSpecType =
    "struct Spec { int m_leaderRank; float x; float y; float z; char P0; char P1; char P2; char P3; char P4; "
    "char P5; char P6; };\n";

TEST_F(FrmFiles, ThreeEntriesGiveTwoHundredSlots) {
    IParser parser;
    ASSERT_EQ(
        parser.ParseFile(Write(std::string(kSpecType) +
                               "char formationName[16] = \"Wedge\";\nint m_formationID = 4;\n"
                               "float m_shipRadius = 0.25;\n"
                               "Spec formationSpec[3] = { {0, 0, 0, 0, 'B', 'C', '-', '?', '?', '?', '?'},\n"
                               "  {1, -1, 0, -1, 'S', '?', '?', '?', '?', '?', '?'},\n"
                               "  {2, 1, 0, -1, 'Q', '?', '?', '?', '?', '?', '?'} };\n")
                             .c_str()),
        IParser::RESULT_OK);
    // The caller owns the formation that is returned.
    std::unique_ptr<Formation> f(ReadFormationFile(parser));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->m_name, "Wedge");
    EXPECT_EQ(f->m_formationID, 4);
    EXPECT_EQ(f->m_positionCount, 200);
    EXPECT_FLOAT_EQ(f->shipRadius, 75.0f);
    // A '-' ends the priority list, so slot 0 takes a battleship or a cruiser and looks no
    // further.
    EXPECT_EQ(f->slots[0].priorities[2], FCLASS_END);
    ExpectNear(f->slots[1].position, -300, 0, -300);
    EXPECT_EQ(f->slots[2].priorities[0], FCLASS_ANY);  // 'Q' is no class
    EXPECT_EQ(f->slots[3].leaderRank, -1);
    EXPECT_EQ(f->slots[3].priorities[0], FCLASS_ANY);
    ExpectNear(f->slots[199].position, 0, 0, 0);
}

// Each script gets one step further than the one before: no name, no id, no entries. The last also
// lacks entries, yet its message is about the id, so the range 0..15 has to be checked before the
// entries are counted.
TEST_F(FrmFiles, BadFilesFail) {
    struct Case {
        const char* script;
        const char* message;
    } cases[] = {
        {"int m_formationID = 4;\nint formationSpec = 0;\n", "Can't find formation name!"},
        {"char formationName[8] = \"A\";\n", "Can't find formation m_formationID!"},
        {"char formationName[8] = \"A\";\nint m_formationID = 4;\n", "Problem getting formation count!"},
        {"char formationName[8] = \"A\";\nint m_formationID = 16;\n", "outside 0..15"},
    };
    for (const Case& c : cases) {
        IParser parser;
        parser.ParseFile(Write(c.script).c_str());
        // Capturing starts after the parse, so the text searched holds only what ReadFormationFile
        // logs.
        LogCapture log({&FormationsLog()});
        EXPECT_EQ(ReadFormationFile(parser), nullptr) << c.script;
        EXPECT_NE(log.Finish().find(c.message), std::string::npos) << c.script;
    }
}

TEST(FormationManager, TableAndDynamicFormations) {
    FormationManager m;
    EXPECT_EQ(m.FindFormationByName("sheet"), m.Get(3));
    EXPECT_EQ(m.FindFormationByName("x"), m.Get(2));
    EXPECT_EQ(m.FindFormationByName("wedge"), nullptr);
    // Run-time formations get the ten places 6 to 15 in order, and the manager takes over each one
    // it accepts.
    for (int32_t id = 6; id < 16; ++id) EXPECT_EQ(m.AddDynamicFormation(new Formation(2)), id);
    // With the table full the answer is -1 and the formation stays with the caller. It lives on
    // the stack here, so the manager must not keep or delete it.
    Formation extra(2);
    EXPECT_EQ(m.AddDynamicFormation(&extra), -1);
}

// The parameter is RoundTrip's binary flag, so each test runs once in text and once in binary.
class FormationSaves : public ::testing::TestWithParam<bool> {};

TEST_P(FormationSaves, RunTimeFormationsRoundTrip) {
    FormationManager m;
    Formation* f = new Formation(3);
    f->m_name = "Pulse";
    f->SetSlotClass(1, 4, Vector3(1, 2, 3), FCLASS_SCOUT);
    // From here the manager owns f. Id 6 is the first run-time place, and the loaded copy has to
    // come back under the same id.
    ASSERT_EQ(m.AddDynamicFormation(f), 6);
    FormationManager loaded;
    RoundTrip(
        GetParam(), true, 3021, [&](FileWriter& w) { return m.Save(w); },
        [&](FileReader& r) { ASSERT_TRUE(loaded.Load(r)); });
    const Formation* back = loaded.Get(6);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_name, "Pulse");
    EXPECT_EQ(back->m_positionCount, 3);
    EXPECT_EQ(back->slots[1].priorities[0], FCLASS_SCOUT);
    EXPECT_EQ(back->slots[1].leaderRank, 4);
    ExpectNear(back->slots[1].position, 1, 2, 3);
}

TEST_P(FormationSaves, DamagedBlocksAreRefused) {
    // Ten run-time places mean that a count of 11 cannot be right, and an index has to lie in
    // 6..15, so 5 and 16 sit just outside on either side. The last row asks for a million slots.
    struct Case {
        int32_t count, index, positions;
        const char* message;
    } cases[] = {{11, 6, 1, "count of 11"},
                 {1, 5, 1, "formationIndex 5"},
                 {1, 16, 1, "formationIndex 16"},
                 {1, 6, 1000000, "m_positionCount 1000000"}};
    for (const Case& c : cases) {
        FormationManager loaded;
        LogCapture log({&FormationsLog()});
        RoundTrip(
            GetParam(), true, 3021,
            [&](FileWriter& w) {
                // The block stops after these three numbers. A loader that did not check them
                // would fail too, by running out of data, so the test also looks for the message
                // that names the bad value.
                return FileWriteInts(w, &c.count, 4, "count") &&
                       FileWriteInts(w, &c.index, 4, "formationIndex") &&
                       FileWriteInts(w, &c.positions, 4, "m_positionCount");
            },
            [&](FileReader& r) { EXPECT_FALSE(loaded.Load(r)); });
        EXPECT_NE(log.Finish().find(c.message), std::string::npos) << c.message;
        EXPECT_EQ(loaded.Get(6), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(TextAndBinary, FormationSaves, ::testing::Bool());

TEST(FormationMoves, DistantShipsMakeGroupsSideBySide) {
    FakeFleet fleet;
    FormationManager m;
    // These four stand 50 apart and form one group; ship 9, 1500 away in z, forms its own.
    for (uint32_t h = 1; h <= 4; ++h) fleet.Add(h, Vector3(5000 + 50 * float(h), 0, 5000));
    fleet.Add(9, Vector3(5000, 0, 6500));
    const uint32_t handles[] = {1, 2, 3, 4, 9};
    // Heading along +x: the step is (sin h, 0, -cos h) x 300 = (0, 0, -300).
    m.MoveGroupInFormation(CMD_GO, Vector3(15000, 0, 5000), handles, 5, 2, -1, true);
    ASSERT_EQ(fleet.orders.size(), 5u);
    // The newest group (the lone ship) goes first to the destination; the
    // four beside it, ceil(sqrt(1)) steps on.
    const Order* lone = fleet.OrderOf(9);
    ASSERT_NE(lone, nullptr);
    EXPECT_EQ(lone->kind, CMD_GO);
    EXPECT_EQ(lone->param, 1);
    ExpectNear(lone->point, 15000, 0, 5000);
    // The expected heading is the mean direction from the ships to the destination, taken by
    // summing sines and cosines. Four ships give 0 and the lone one atan2(-1500, 10000) = -0.149,
    // so the mean is about -0.030 and the second group's point is near (14991, 0, 4700).
    double sumSin = 0, sumCos = 0;
    for (const auto& [h, ship] : fleet.ships) {
        const double a = std::atan2(5000.0 - ship.position.z, 15000.0 - ship.position.x);
        sumSin += std::sin(a);
        sumCos += std::cos(a);
    }
    const double heading = std::atan2(sumSin, sumCos);
    int32_t leaders = 0;
    for (const Order& o : fleet.orders) {
        // Which of the four leads is left to the manager, so the loop finds the leader by its
        // CMD_GO and checks that there is exactly one.
        if (o.kind != CMD_GO || o.ship == 9) continue;
        ++leaders;
        // A leader's param is the size of its group: 4 here, and 1 for the lone ship above.
        EXPECT_EQ(o.param, 4);
        EXPECT_NEAR(o.point.x, 15000.0 + 300.0 * std::sin(heading), 0.1);
        EXPECT_NEAR(o.point.z, 5000.0 - 300.0 * std::cos(heading), 0.1);
    }
    EXPECT_EQ(leaders, 1);
}

// The directions to the origin are -3.1366 and 3.1399. Averaged as plain numbers they give about
// 0, the opposite way, and the second group would land at z = -300. Summed as sines and cosines
// they give pi and z = +300.
TEST(FormationMoves, HeadingNearPiDoesNotPointBackwards) {
    FakeFleet fleet;
    FormationManager m;
    fleet.Add(1, Vector3(1000, 0, 5));
    fleet.Add(2, Vector3(3000, 0, -5));
    const uint32_t handles[] = {1, 2};
    m.MoveGroupInFormation(CMD_GO, Vector3(0, 0, 0), handles, 2, 0, -1, true);
    ASSERT_EQ(fleet.orders.size(), 2u);
    // Both angles lie near +-pi: the mean heading is pi, the step (0, 0, 300).
    EXPECT_NEAR(fleet.orders[0].point.z, 0.0f, 0.01f);
    EXPECT_NEAR(fleet.orders[1].point.z, 300.0f, 1.0f);
    // The mean is off pi by about 0.0017, which shifts x by about half a unit, hence the wider
    // tolerance.
    EXPECT_NEAR(fleet.orders[1].point.x, 0.0f, 5.0f);
}

TEST(FormationMoves, XFormationGivesTheBattleshipTheLead) {
    FakeFleet fleet;
    FormationManager m;
    fleet.Add(1, Vector3(5000, 0, 5000), FCLASS_SCOUT);
    fleet.Add(2, Vector3(5100, 0, 5000), FCLASS_CRUISER);
    // The battleship is third in the list, so it can get slot 0 only through its class, not
    // through its place in the order.
    fleet.Add(3, Vector3(5200, 0, 5000), FCLASS_BATTLESHIP);
    fleet.Add(4, Vector3(5300, 0, 5000), FCLASS_SCOUT);
    fleet.Add(5, Vector3(5400, 0, 5000), FCLASS_SCOUT);
    const uint32_t handles[] = {1, 2, 3, 4, 5};
    m.MoveGroupInFormation(CMD_GO, Vector3(9000, 0, 5000), handles, 5, 0, 2, true);
    EXPECT_EQ(fleet.slots[3], 0);
    std::set<int32_t> taken;
    // Who gets which of the other slots is left open; each of slots 1 to 4 just has to be used
    // once.
    for (uint32_t h : {1u, 2u, 4u, 5u}) taken.insert(fleet.slots[h]);
    EXPECT_EQ(taken, (std::set<int32_t>{1, 2, 3, 4}));
    const Order* lead = fleet.OrderOf(3);
    ASSERT_NE(lead, nullptr);
    EXPECT_EQ(lead->kind, CMD_GO);
    for (uint32_t h : {1u, 2u, 4u, 5u}) {
        const Order* o = fleet.OrderOf(h);
        ASSERT_NE(o, nullptr);
        // Only the leader is sent to the destination. The others follow it by handle.
        EXPECT_EQ(o->kind, CMD_FOLLOW);
        EXPECT_EQ(o->target, 3u);
    }
}

TEST(FormationMoves, FormUpWithoutFleetsAndShipsWithoutProcess) {
    FakeFleet fleet;
    FormationManager m;
    fleet.Add(1, Vector3(5000, 0, 5000));
    fleet.Add(2, Vector3(5100, 0, 5000)).hasProcess = false;
    fleet.Add(3, Vector3(5200, 0, 5000)).starbase = true;
    // Of these four handles, two end up with orders: 3 is a starbase and 77 is unknown. Ship 2 has
    // no process but is still told to form up.
    const uint32_t handles[] = {1, 2, 3, 77};
    // A new-fleet form-up does nothing without the fleet AI.
    m.FormFormation(handles, 4, 3, true);
    EXPECT_TRUE(fleet.orders.empty());
    m.FormFormation(handles, 4, 3, false);
    ASSERT_EQ(fleet.orders.size(), 2u);
    for (const Order& o : fleet.orders) {
        EXPECT_EQ(o.kind, CMD_FORMFORMATION);
        EXPECT_EQ(o.param, 3);
        EXPECT_NE(o.ship, 3u);
    }
    // Place 9 holds no formation, so the call adds nothing and the two earlier orders remain.
    m.FormFormation(handles, 4, 9, false);  // an empty table entry
    EXPECT_EQ(fleet.orders.size(), 2u);
}

// A round of one move order, run through the order factory into the
// formation manager and on to the ships.
class FormationRound : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedNet = GetNetOrderServices();
        s_fleet = &fleet;
        // Net orders look up handles in the same map as the formation hooks, so the team a test
        // gives a ship counts on both sides. A plain lambda cannot reach the fixture, hence
        // s_fleet.
        GetNetOrderServices().lookup = [](uint32_t h, NetEntityInfo& out) {
            auto it = s_fleet->ships.find(h);
            if (it == s_fleet->ships.end()) return false;
            out.kind = NetEntityInfo::KIND_GAME_OBJECT | NetEntityInfo::KIND_CRAFT;
            out.team = it->second.team;
            return true;
        };
        // The fleet member has already filled the formation hooks by the time SetUp runs. This
        // call has to leave them in place, or the orders would not reach the fake.
        InstallFormationHooks();
        CreateFormationManager();
        transport.CreateGameSetup(true, 0, 0);
        // Slot 0 is a human on team 1 and the rounds are issued for slot 0, so only ships of team
        // 1 obey.
        transport.GetGameSetup()->SetSlotType(0, SetupSlotType::Human);
        transport.GetGameSetup()->SetSlotTeam(0, 1);
        RegisterFlexibleNetOrders();
    }
    void TearDown() override {
        DeleteFormationManager();
        GetNetOrderServices() = m_savedNet;
        s_fleet = nullptr;
    }
    // The order is issued into a local round that is current only for that call, and Execute then
    // carries it out. The queue is flushed on both sides so that no order leaks between tests, and
    // the session pointer is cleared because the transport dies with the fixture.
    void RunRound(const NetOrderFlexible& order) {
        QueuedOrders::Flush();
        transport.SetState(Transport::STATE_RUNNING);
        Transport::SetSessionTransport(&transport);
        RoundBuffer round;
        round.Begin(0, 0, 0, 0);
        RoundBuffer::SetCurrent(&round);
        EXPECT_TRUE(order.Issue());
        RoundBuffer::SetCurrent(nullptr);
        round.Execute(transport, 0);
        Transport::SetSessionTransport(nullptr);
        QueuedOrders::Flush();
    }

    FakeFleet fleet;
    TransportLocal transport;
    NetOrderServices m_savedNet;
    static inline FakeFleet* s_fleet = nullptr;
};

TEST_F(FormationRound, MoveReachesLeaderAndFollowers) {
    std::vector<uint32_t> handles;
    for (uint32_t h = 1; h <= 10; ++h) {
        // Radii run from 31 to 40, so the scale shows which ship's radius the manager used.
        fleet.Add(h, Vector3(5000 + 20 * float(h), 0, 5000)).radius = 30.0f + float(h);
        handles.push_back(h);
    }
    // Two ships of another team in the same selection. They must get no order and must not count
    // towards the group of ten.
    fleet.Add(20, Vector3(5000, 0, 5100), FCLASS_OTHER, 2);
    fleet.Add(21, Vector3(5000, 0, 5200), FCLASS_OTHER, 2);
    handles.push_back(20);
    handles.push_back(21);
    RunRound(NetOrderMove(handles.data(), int32_t(handles.size()), CMD_GO, 7, Vector3(9000, 0, 5000)));
    ASSERT_EQ(fleet.orders.size(), 10u);
    EXPECT_EQ(fleet.OrderOf(20), nullptr);
    EXPECT_EQ(fleet.OrderOf(21), nullptr);
    uint32_t leader = 0;
    for (const Order& o : fleet.orders)
        if (o.kind == CMD_GO) {
            // Fails if a second ship is sent to the destination, since a group has one leader.
            EXPECT_EQ(leader, 0u);
            leader = o.ship;
            EXPECT_EQ(o.param, 10);
            ExpectNear(o.point, 9000, 0, 5000);
        }
    ASSERT_NE(leader, 0u);
    EXPECT_EQ(fleet.slots[leader], 0);
    // 40 is above the 28 that small ships are raised to, so it is used as it is: slot 1, at 300 in
    // the table, is expected at 200.
    const float scale = 40.0f / 60.0f;  // the largest radius over the sheet's 60
    const SheetFormation sheet;
    for (const Order& o : fleet.orders) {
        if (o.ship == leader) continue;
        EXPECT_EQ(o.kind, CMD_FOLLOW);
        EXPECT_EQ(o.target, leader);
        // The 7 given to the order arrives with the followers, while the leader's param holds the
        // group size.
        EXPECT_EQ(o.param, 7);
        const int32_t slot = fleet.slots[o.ship];
        EXPECT_GE(slot, 1);
        EXPECT_LE(slot, 9);
        // A follower's point is its slot's offset from the leader, not a place in the world. The
        // slot comes from the setSlot hook, as the test does not fix who gets which.
        const Vector3 want = sheet.slots[size_t(slot)].position * scale;
        ExpectNear(o.point, want.x, want.y, want.z);
    }
}

// A leader already at warp gets no order now; the warp goes through pushPendingWarp instead, so
// orders stays empty and pushed holds the one entry.
TEST_F(FormationRound, LeaderAtWarpKeepsGoWarpForLater) {
    fleet.Add(1, Vector3(5000, 0, 5000)).atWarp = true;
    const uint32_t handles[] = {1};
    RunRound(NetOrderMove(handles, 1, CMD_GO_WARP, 0, Vector3(9000, 0, 5000)));
    EXPECT_TRUE(fleet.orders.empty());
    ASSERT_EQ(fleet.pushed.size(), 1u);
    EXPECT_EQ(fleet.pushed[0].kind, CMD_GO_WARP);
}

}  // namespace

namespace {

TEST(StarterFormations, EveryFileReads) {
    const struct {
        const char* file;
        const char* name;
        int32_t id;
    } files[] = {{"line.frm", "Line", 0},
                 {"box.frm", "Box", 1},
                 {"wedge.frm", "Wedge", 4},
                 {"column.frm", "Column", 5}};
    FormationManager m;
    for (const auto& f : files) {
        IParser parser;
        const std::string path = std::string(PALISADE_SOURCE_DIR) + "/data/formations/" + f.file;
        ASSERT_EQ(parser.ParseFile(path.c_str()), IParser::RESULT_OK) << f.file;
        Formation* formation = ReadFormationFile(parser);
        ASSERT_NE(formation, nullptr) << f.file;
        EXPECT_EQ(formation->m_formationID, f.id);
        // The formation goes to the place its own id names, and the manager owns it from then on.
        // That is why each file's id is checked first.
        m.Install(formation);
        EXPECT_EQ(m.FindFormationByName(f.name), m.Get(f.id));
    }
    EXPECT_EQ(m.Get(4)->slots[0].priorities[0], FCLASS_BATTLESHIP);
    // The column fills slots 0 to 7 with ranks; slot 8 has rank -1, the mark of fill after a
    // file's last entry.
    EXPECT_EQ(m.Get(5)->slots[7].leaderRank, 7);
    EXPECT_EQ(m.Get(5)->slots[8].leaderRank, -1);
}

TEST(StarterFormations, TheManagerFindsThemInTheDataFolder) {
    // The game runs in its data folder; the file system is rooted there.
    char previous[PATH_MAX];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // The working directory and g_pDataFileSystem belong to the whole process. Both are put back
    // before the results are checked, because a failed ASSERT leaves the test at once and fs is a
    // local that the global must not outlive.
    ASSERT_EQ(chdir(PALISADE_DATA_DIR), 0);
    LFileSystem fs("");
    LFileSystem* saved = g_pDataFileSystem;
    g_pDataFileSystem = &fs;
    FormationManager m;
    LogCapture log({&FormationsLog()});
    m.LoadFormationFiles("formations");
    const std::string said = log.Finish();
    g_pDataFileSystem = saved;
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(said.find("does not parse"), std::string::npos) << said;
    ASSERT_NE(fs.FindDirectory("formations"), nullptr);
    ASSERT_NE(m.Get(4), nullptr);
    ASSERT_NE(m.Get(5), nullptr);
    EXPECT_EQ(m.Get(4)->m_name, "Wedge");
    // Place 3 keeps the built-in sheet, since loading the folder adds to the table without
    // clearing it.
    EXPECT_EQ(m.Get(3)->m_name, "SHEET");
    // The computer's fleets hold formations 0 and 1.
    ASSERT_NE(m.Get(0), nullptr);
    ASSERT_NE(m.Get(1), nullptr);
    EXPECT_EQ(m.Get(0)->m_name, "Line");
    EXPECT_EQ(m.Get(1)->m_name, "Box");
}

}  // namespace
