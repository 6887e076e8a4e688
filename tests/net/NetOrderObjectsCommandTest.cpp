/*
 * Checks the objects command from its bytes to its effect on units. Write and Read turn an order
 * into bytes and back, and most tests go through that pair, so what they inspect is what travelled
 * and not the command first built. The execution fixture replaces the global net order services
 * with lambdas over its own table of units and records each command given. The last two tests put
 * raw bytes in a round and execute it twice, once with the factory's runner and once with a plain
 * maker, and require the same units and the same log.
 */
#include "net/NetOrderObjectsCommand.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/GameSetup.h"
#include "net/NetOrderServices.h"
#include "net/NetOrderTypes.h"
#include "net/RoundBuffer.h"
#include "net/TransportLocal.h"

#include "NetOrderFactoryScope.h"
#include "net/Net.h"
#include "support/TwoSidedSetup.h"
#include "support/LogCapture.h"
#include "net/AiPath.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Write(const NetOrderObjectsCommand& order) {
    // The 0xcd fill keeps a byte that Serialize leaves out from passing as a written zero.
    Bytes bytes(size_t(order.GetSize()), 0xcd);
    NetOrderCursor cursor;
    cursor.Init(bytes.data(), int32_t(bytes.size()));
    order.Serialize(cursor);
    // GetSize also set the length of the buffer, so a field counted there but not written, or
    // written but not counted, shows up here as a difference or as an overrun.
    EXPECT_EQ(cursor.GetConsumed(), order.GetSize());
    EXPECT_FALSE(cursor.IsOverrun());
    return bytes;
}

// Rebuilds from the bytes after the type byte.
std::unique_ptr<NetOrderObjectsCommand> Read(const Bytes& bytes) {
    NetOrderCursor cursor;
    cursor.InitRead(bytes.data() + 1, int32_t(bytes.size()) - 1);
    return std::unique_ptr<NetOrderObjectsCommand>(
        static_cast<NetOrderObjectsCommand*>(NetOrderObjectsCommand::Make(bytes[0], cursor)));
}

TEST(NetOrderObjectsCommand, OnlyFieldsThatDifferFromTheResetRecordTravel) {
    const uint32_t unit = 0x01000007;
    struct Case {
        const char* name;
        AiCmdInfo command;
        uint32_t flags;
        int32_t size;
    };
    AiPath* path = new AiPath(Vector3(1, 2, 3), Vector3(4, 5, 6), nullptr);
    path->AppendPoint(Vector3(7, 8, 9));
    AiCmdInfo attack(CMD_ATTACK);
    attack.ArgType = ARG_TARGET;
    attack.who = 0x02000003;
    // With one handle the kind byte sits at index 11: type 1, handle count 4, handle 4 and flag
    // word 2 come before it. Stop is therefore 12 bytes, and attack adds a 4-byte target for 16.
    // The path adds a 4-byte point count and three points of 12 bytes, 12 + 4 + 36 = 52. Switching
    // off costs no bytes beyond its bit in the flag word.
    const Case cases[] = {
        {"stop", AiCmdInfo(CMD_STOP), 0x1, 12},
        {"attack", attack, 0x8003, 16},
        {"go along a path", AiCmdInfo(CMD_GO, path, false, false), 0x4005, 52},
        {"switch off", AiCmdInfo(CMD_SILENT_MODE, 0, false), 0x201, 12},
    };
    for (const Case& c : cases) {
        const NetOrderObjectsCommand order(&unit, 1, c.command);
        EXPECT_EQ(order.GetFlags(), c.flags) << c.name;
        EXPECT_EQ(order.GetSize(), c.size) << c.name;
        const Bytes bytes = Write(order);
        EXPECT_EQ(bytes[0], 12) << c.name;
        // The flag word follows the single handle, low byte first. With more handles it would
        // start 4 bytes later for each.
        EXPECT_EQ(bytes[9] | bytes[10] << 8, int(c.flags & 0xffff)) << c.name;
        const auto back = Read(bytes);
        ASSERT_NE(back, nullptr) << c.name;
        EXPECT_EQ(back->GetHandles(), std::vector<uint32_t>{unit});
        EXPECT_EQ(back->GetCommand().what, c.command.what);
        EXPECT_EQ(back->GetCommand().ArgType, c.command.ArgType);
        EXPECT_EQ(back->GetCommand().who, c.command.who);
        EXPECT_EQ(back->GetCommand().turnOn, c.command.turnOn);
        EXPECT_TRUE(back->GetCommand().voiceOvers) << c.name;  // whatever was sent
        // The rebuilt order works out its size from its own fields, so an equal size means it
        // would write the same set of them again.
        EXPECT_EQ(back->GetSize(), c.size);
    }
    const auto back = Read(Write(NetOrderObjectsCommand(&unit, 1, cases[2].command)));
    ASSERT_NE(back->GetCommand().wherePtr, nullptr);
    EXPECT_EQ(back->GetCommand().wherePtr->GetLabel(), nullptr);
    ASSERT_EQ(back->GetCommand().wherePtr->GetPointCount(), 3);
    // Index 2 is the point appended after the path was constructed, so the points keep their order
    // on the way.
    EXPECT_FLOAT_EQ(back->GetCommand().wherePtr->GetPoint(2).y, 8.0f);
}

TEST(NetOrderObjectsCommand, AmountStaysBehindAndEveryOtherFieldArrives) {
    const uint32_t units[3] = {1, 2, 3};
    const std::vector<int32_t> mates{9, -8};
    const Vector3 point(10, 20, 30);
    AiCmdInfo command(CMD_WEAPON_QUEUE, nullptr, &point, nullptr, false, &mates, false);
    // Set to something other than the reset value, so that the 0 read back shows the amount was
    // dropped and not just never set.
    command.amount = 55.0f;
    command.param = -4;
    command.fullyPlannedPath = true;
    const NetOrderObjectsCommand order(units, 3, command);
    // The 7 is type, handle count and flag word. Then come three handles (12), the kind (1), the
    // param (4), the point (12) and the mates, a 4-byte count with two entries (12). Nothing is
    // counted for the amount.
    EXPECT_EQ(order.GetSize(), 7 + 12 + 1 + 4 + 12 + 12);
    const auto back = Read(Write(order));
    ASSERT_NE(back, nullptr);
    const AiCmdInfo& c = back->GetCommand();
    EXPECT_FLOAT_EQ(c.amount, 0.0f);
    EXPECT_EQ(c.param, -4);
    EXPECT_FLOAT_EQ(c.actualWhere.z, 30.0f);
    EXPECT_TRUE(c.fullyPlannedPath);
    EXPECT_FALSE(c.turnOn);
    ASSERT_NE(c.GetMates(), nullptr);
    EXPECT_EQ(*c.GetMates(), mates);
    EXPECT_EQ(back->GetHandles().size(), 3u);
}

TEST(NetOrderObjectsCommand, MalformedBytesAreRefusedWithALogLine) {
    const uint32_t unit = 5;
    AiCmdInfo go(CMD_GO, new AiPath(Vector3(1, 1, 1)), true, false);
    const Bytes good = Write(NetOrderObjectsCommand(&unit, 1, go));

    Bytes badKind = Write(NetOrderObjectsCommand(&unit, 1, AiCmdInfo(CMD_STOP)));
    // With one handle, index 11 is the kind byte.
    badKind[11] = 53;
    Bytes hugePath = good;
    hugePath[12] = 0xff;  // point count 255: past the order
    Bytes cut = good;
    // The path comes last, so this takes the final coordinate of its last point while the point
    // count still promises it.
    cut.resize(cut.size() - 4);
    Bytes hugeList = good;
    // The low byte of the handle count: the order now claims 255 handles and holds one.
    hugeList[1] = 0xff;
    for (const Bytes* bytes : {&badKind, &hugePath, &cut, &hugeList}) {
        // A fresh capture for each variant, so the log line of one refusal cannot stand in for a
        // missing one later.
        LogCapture capture({&LOG_NET_WARN});
        EXPECT_EQ(Read(*bytes), nullptr);
        EXPECT_NE(capture.Finish().find("refused"), std::string::npos);
    }
    // The unaltered bytes still make an order, so the refusals above come from the changes and not
    // from the order they started from.
    EXPECT_NE(Read(good), nullptr);
}

TEST(NetOrderObjectsCommand, RegisteredWithTheFlexibleOrders) {
    NetOrderFactoryScope factory;
    const uint32_t unit = 9;
    const Bytes bytes = Write(NetOrderObjectsCommand(&unit, 1, AiCmdInfo(CMD_STOP)));
    NetOrderCursor cursor;
    // Unlike Read, this starts at byte 0: the factory gets nothing but the cursor and has to take
    // the type from it.
    cursor.InitRead(bytes.data(), int32_t(bytes.size()));
    std::unique_ptr<NetOrderFlexible> order(MakeFlexibleNetOrder(cursor));
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->GetType(), 12);
    // Equal to the type number by coincidence: the size is 1 + 4 + 4 + 2 + 1 bytes.
    EXPECT_EQ(order->GetSize(), 12);
}

// Units of two teams, one queueing, one dead, one not a game object.
class ObjectsCommandExecute : public ::testing::Test {
protected:
    struct Unit {
        NetEntityInfo info;
        int32_t current = CMD_NONE;
    };
    void SetUp() override {
        // The service lambdas capture nothing and reach the fixture through these two static
        // pointers, so both must be set before an order executes.
        s_units = &units;
        s_given = &given;
        NetOrderServices& s = GetNetOrderServices();
        s = NetOrderServices();
        s.lookup = [](uint32_t h, NetEntityInfo& out) {
            auto it = s_units->find(h);
            if (it == s_units->end()) return false;
            out = it->second.info;
            return true;
        };
        // at() throws for an unknown handle such as 77, so this relies on a unit being looked up
        // before its current command is asked for.
        s.currentCommandKind = [](uint32_t h) { return s_units->at(h).current; };
        // Stores a copy of the command, since the tests read it after the order has been executed.
        s.setCommand = [](uint32_t h, const AiCmdInfo& c) { s_given->push_back({h, c}); };
        // Each unit stands for one case. 1 and 6 are live game objects of team 1, and 6 shows that
        // a current attack does not keep a new command away. 2 belongs to the other team, 3 is in
        // a queue, 4 is dead and 5 is not a game object. Handle 77, used by the tests, has no
        // entry at all.
        Add(1, NetEntityInfo::KIND_GAME_OBJECT | NetEntityInfo::KIND_CRAFT, 1);
        Add(2, NetEntityInfo::KIND_GAME_OBJECT, 2);
        Add(3, NetEntityInfo::KIND_GAME_OBJECT, 1).current = CMD_QUEUE;
        Add(4, NetEntityInfo::KIND_GAME_OBJECT, 1).info.dead = true;
        Add(5, 0, 1);
        Add(6, NetEntityInfo::KIND_GAME_OBJECT, 1).current = CMD_ATTACK;
        CreateTwoSidedSetup(transport);
    }
    void TearDown() override {
        // The services are global and would outlive the fixture, so they are reset before the
        // pointers their lambdas follow are cleared.
        GetNetOrderServices() = NetOrderServices();
        s_units = nullptr;
        s_given = nullptr;
    }
    Unit& Add(uint32_t handle, uint32_t kind, int32_t team) {
        Unit& u = units[handle];
        u.info.kind = kind;
        u.info.team = team;
        return u;
    }
    std::vector<uint32_t> Run(int32_t node) {
        const uint32_t handles[] = {1, 2, 3, 4, 5, 6, 77};
        AiCmdInfo go(CMD_GO, Vector3(5, 0, 5), 0, false);
        // Nonzero here, so the check for 0 below proves that the amount did not travel.
        go.amount = 3.0f;
        const auto order = Read(Write(NetOrderObjectsCommand(handles, 7, go)));
        EXPECT_NE(order, nullptr);
        // Run is called several times in one test, so what the previous node commanded must go
        // first.
        given.clear();
        if (order) order->Execute(transport, node);
        std::vector<uint32_t> out;
        for (const auto& g : given) {
            EXPECT_EQ(g.second.what, CMD_GO);
            EXPECT_TRUE(g.second.voiceOvers);
            EXPECT_FLOAT_EQ(g.second.amount, 0.0f);
            out.push_back(g.first);
        }
        return out;
    }

    static inline std::map<uint32_t, Unit>* s_units = nullptr;
    static inline std::vector<std::pair<uint32_t, AiCmdInfo>>* s_given = nullptr;
    std::map<uint32_t, Unit> units;
    std::vector<std::pair<uint32_t, AiCmdInfo>> given;
    TransportLocal transport;
};

TEST_F(ObjectsCommandExecute, OnlyTheNodesTeamsLiveUnitsOutsideAQueue) {
    LogCapture capture({&LOG_NET_XBOX});
    EXPECT_EQ(Run(0), (std::vector<uint32_t>{1, 6}));
    const std::string log = capture.Finish();
    // The line names 2, 3 and 4 although they get no command, but neither 5 nor 77. It thus lists
    // the game objects that were found, before team, death and queue are considered.
    EXPECT_NE(log.find("NETORDER_OBJECTS_COMMAND 00000001 00000002 00000003 00000004 00000006 \n"),
              std::string::npos)
        << log;
    EXPECT_EQ(Run(1), (std::vector<uint32_t>{2}));
    EXPECT_TRUE(Run(5).empty());  // an empty slot commands nobody
}

// The round runs its objects commands where they stand (the factory's
// runner); with another maker registered for the type it makes each order
// instead. Both roads command the same units, refuse the same mangled order
// with the same lines, and execute nothing after it.
TEST_F(ObjectsCommandExecute, ARoundRunsItsOrdersInPlaceAsTheMadeOrdersRun) {
    NetOrderFactoryScope factory;
    const uint32_t handles[] = {1, 2, 3, 4, 5, 6, 77};
    const uint32_t few[] = {6, 1};
    AiCmdInfo go(CMD_GO, Vector3(5, 0, 5), 0, false);
    AiCmdInfo path(CMD_GO, new AiPath(Vector3(1, 2, 3), Vector3(4, 5, 6), nullptr), false, true);
    Bytes mangled = Write(NetOrderObjectsCommand(few, 2, AiCmdInfo(CMD_STOP)));
    mangled[1] = 0xff;  // a handle count past the round
    RoundBuffer round;
    round.BeginAlone(0, 4, 10, 0x1234u);
    // The stop order after the mangled one is valid and names units that would obey, so any
    // command from it would show that the round did not end at the refusal.
    for (const Bytes& order :
         {Write(NetOrderObjectsCommand(handles, 7, go)), Write(NetOrderObjectsCommand(few, 2, path)), mangled,
          Write(NetOrderObjectsCommand(few, 2, AiCmdInfo(CMD_STOP)))}) {
        // Raw bytes are copied in, because a mangled order cannot be produced by writing an order
        // object.
        uint8_t* room = round.ReserveHere(int32_t(order.size()));
        ASSERT_NE(room, nullptr);
        std::memcpy(room, order.data(), order.size());
    }
    struct Road {
        std::vector<std::pair<uint32_t, int32_t>> given;
        std::vector<size_t> pathPoints;
        std::string log;
    };
    const auto run = [&] {
        Road road;
        given.clear();
        LogCapture capture({&LOG_NET_WARN, &LogDefaultSource()});
        round.Execute(transport, 0);
        road.log = capture.Finish();
        for (const auto& g : given) {
            road.given.push_back({g.first, g.second.what});
            // A command without a path counts as 0 points, which tells the first order's commands
            // from those of the second, whose path has two.
            road.pathPoints.push_back(g.second.wherePtr ? g.second.wherePtr->GetPoints().size() : 0);
        }
        return road;
    };
    // Without a runner both executions would take the road through Make, and comparing them would
    // prove nothing.
    ASSERT_NE(NetOrderFactory::FindRunner(NETORDER_OBJECTSCOMMAND), nullptr);
    const Road inPlace = run();

    // It does the same as Make but is a different function, and that is enough for the factory to
    // have no runner for the type.
    const NetOrderMaker made = [](uint8_t type, NetOrderCursor& cursor) {
        return NetOrderObjectsCommand::Make(type, cursor);
    };
    NetOrderFactory::Register(NETORDER_OBJECTSCOMMAND, made);
    EXPECT_EQ(NetOrderFactory::FindRunner(NETORDER_OBJECTSCOMMAND), nullptr)
        << "the runner stands for Make only";
    const Road built = run();

    // Units are commanded in the order of the handle list: 1 and 6 from the first order, then 6
    // and 1 from the second. The remaining handles drop out as in Run(0).
    const std::vector<std::pair<uint32_t, int32_t>> expected = {
        {1, CMD_GO}, {6, CMD_GO}, {6, CMD_GO}, {1, CMD_GO}};
    EXPECT_EQ(inPlace.given, expected);
    EXPECT_EQ(built.given, expected);
    EXPECT_EQ(inPlace.pathPoints, (std::vector<size_t>{0, 0, 2, 2}));
    EXPECT_EQ(built.pathPoints, inPlace.pathPoints);
    EXPECT_EQ(inPlace.log, built.log);
    EXPECT_NE(inPlace.log.find("handle list past the order"), std::string::npos) << inPlace.log;
    EXPECT_NE(inPlace.log.find("Oi! Received mangled flexible net order (cancelling parse)"),
              std::string::npos)
        << inPlace.log;
    EXPECT_EQ(inPlace.log.find("unrecognised"), std::string::npos) << inPlace.log;
}

// Bytes no writer makes: a flag whose field holds the reset record's value
// (the order made of them is smaller than the bytes read), and flags with
// empty lists (the same size). Each is put before a plain order for unit 1;
// the runner refuses exactly what the factory refuses after Make, with the
// same lines, and stops the round there.
TEST_F(ObjectsCommandExecute, ARunOrderRefusesAFieldHoldingTheResetValueAsTheFactoryDoes) {
    NetOrderFactoryScope factory;
    using F = NetOrderObjectsCommand;
    const auto put32 = [](Bytes& b, uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    const auto putFloat = [&](Bytes& b, float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        put32(b, v);
    };
    // Unit 6, then the flag word and the fields.
    const auto order = [&](uint32_t flags, const std::function<void(Bytes&)>& fields) {
        // Type, handle count 1, handle 6 and the flag word make 11 bytes, so the fields begin at
        // index 11 as in a written order.
        Bytes b = {F::kType};
        put32(b, 1);
        put32(b, 6);
        b.push_back(uint8_t(flags));
        b.push_back(uint8_t(flags >> 8));
        fields(b);
        return b;
    };
    const Vector3 none = AiCmdInfo::kNoPoint;
    struct Row {
        const char* name;
        Bytes bytes;
        bool refused;
    };
    // For target 0 the bytes read are 11 + 4 = 15, but the order made of them holds the reset
    // target, needs no field for it and measures 11, so it is refused. Target 9 keeps its field
    // and measures 15 both ways. A class or weapon number that nothing answers to ends up like the
    // reset value.
    const Row rows[] = {
        {"kind 0", order(F::FLAG_WHAT, [](Bytes& b) { b.push_back(0); }), true},
        {"kind 4", order(F::FLAG_WHAT, [](Bytes& b) { b.push_back(CMD_STOP); }), false},
        {"target 0", order(F::FLAG_WHO, [&](Bytes& b) { put32(b, 0); }), true},
        {"target 9", order(F::FLAG_WHO, [&](Bytes& b) { put32(b, 9); }), false},
        {"param 0", order(F::FLAG_PARAM, [&](Bytes& b) { put32(b, 0); }), true},
        {"param -1", order(F::FLAG_PARAM, [&](Bytes& b) { put32(b, 0xffffffffu); }), false},
        {"no point",
         order(F::FLAG_WHERE,
               [&](Bytes& b) {
                   putFloat(b, none.x);
                   putFloat(b, none.y);
                   putFloat(b, none.z);
               }),
         true},
        {"point with one coordinate",
         order(F::FLAG_WHERE,
               [&](Bytes& b) {
                   // One coordinate that differs is enough to make this a point, so x and z may
                   // equal those of kNoPoint without a refusal.
                   putFloat(b, none.x);
                   putFloat(b, 0.0f);
                   putFloat(b, none.z);
               }),
         false},
        {"class no class answers", order(F::FLAG_CLASS, [&](Bytes& b) { put32(b, 1234); }), true},
        {"weapon no class answers", order(F::FLAG_WEAPON, [&](Bytes& b) { put32(b, 1234); }), true},
        {"empty path", order(F::FLAG_PATH, [&](Bytes& b) { put32(b, 0); }), false},
        {"empty mates", order(F::FLAG_MATES, [&](Bytes& b) { put32(b, 0); }), false},
        {"sizeless flags and unused bits", order(F::FLAG_VOICE | F::FLAG_TURN_ON | 0x3800u, [](Bytes&) {}),
         false},
    };
    const uint32_t unit = 1;
    const Bytes plain = Write(NetOrderObjectsCommand(&unit, 1, AiCmdInfo(CMD_STOP)));
    const NetOrderMaker made = [](uint8_t type, NetOrderCursor& cursor) {
        return NetOrderObjectsCommand::Make(type, cursor);
    };
    for (const Row& row : rows) {
        RoundBuffer round;
        round.BeginAlone(0, 4, 10, 0x1234u);
        for (const Bytes* bytes : {&row.bytes, &plain}) {
            uint8_t* room = round.ReserveHere(int32_t(bytes->size()));
            ASSERT_NE(room, nullptr) << row.name;
            std::memcpy(room, bytes->data(), bytes->size());
        }
        const auto run = [&] {
            given.clear();
            LogCapture capture({&LOG_NET_WARN, &LogDefaultSource()});
            round.Execute(transport, 0);
            std::vector<uint32_t> units;
            // This local list hides the fixture's map of the same name; the services still reach
            // the map through s_units.
            for (const auto& g : given) units.push_back(g.first);
            return std::make_pair(units, capture.Finish());
        };
        // The previous row left the other maker registered. Registering Make itself brings the
        // runner back, so this has to come before the executions in place.
        NetOrderFactory::Register(F::kType, &NetOrderObjectsCommand::Make);
        ASSERT_NE(NetOrderFactory::FindRunner(F::kType), nullptr);
        // Once unseen: the log heads its first error line of a process with "[Error]".
        run();
        const auto inPlace = run();
        NetOrderFactory::Register(F::kType, made);
        ASSERT_EQ(NetOrderFactory::FindRunner(F::kType), nullptr);
        const auto built = run();

        EXPECT_EQ(inPlace, built) << row.name;
        // 6 comes from the row's own order and 1 from the plain order behind it. A refused row
        // commands neither, which shows that the round stopped there.
        const std::vector<uint32_t> commanded =
            row.refused ? std::vector<uint32_t>() : std::vector<uint32_t>{6, 1};
        EXPECT_EQ(inPlace.first, commanded) << row.name;
        EXPECT_EQ(inPlace.second.find("Oi! Received mangled flexible net order") != std::string::npos,
                  row.refused)
            << row.name << ": " << inPlace.second;
    }
}

}  // namespace
