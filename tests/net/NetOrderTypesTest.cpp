/*
 * Tests the network orders in two stages: first their byte form, then what they do when executed.
 * The wire tests write orders through a cursor, compare them with fixed bytes, rebuild them
 * through MakeFlexibleNetOrder and check that malformed input yields null. The execution tests run
 * on a fixture that replaces the global order services with hooks over a small fake world. Orders
 * there are serialized and rebuilt before they run for a given node, and the hooks append most
 * effects to a list of strings that the test takes and compares. Services, session transport,
 * current round and order queue are shared beyond a single test, so whoever sets them has to put
 * them back.
 */
#include "net/NetOrderTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "NetOrderFactoryScope.h"
#include "support/TwoSidedSetup.h"
#include "support/LogCapture.h"
#include "net/GameSetup.h"
#include "net/MotionTracks.h"
#include "net/NetOrderServices.h"
#include "net/QueuedOrders.h"
#include "net/RoundBuffer.h"
#include "net/TransportLocal.h"
#include "core/Matrix34.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kGo = NetEntityInfo::KIND_GAME_OBJECT;
// A craft carries both bits. An object with the game object bit alone, such as the station in the
// fixture, exists for lookup but is not a craft.
constexpr uint32_t kCraftKinds = NetEntityInfo::KIND_GAME_OBJECT | NetEntityInfo::KIND_CRAFT;

using FactoryScope = NetOrderFactoryScope;

// Serializes an order into exactly GetSize() bytes. The cursor is given that size although the
// buffer has four bytes more, so an order that writes more than it announces shows up as an
// overrun, and one that writes less fails the consumed check. The result is cut to the bytes
// consumed, without the 0xEE filler.
Bytes Write(const NetOrderFlexible& order) {
    Bytes bytes(static_cast<size_t>(order.GetSize()) + 4, 0xEE);
    NetOrderCursor cursor;
    cursor.Init(bytes.data(), order.GetSize());
    order.Serialize(cursor);
    EXPECT_FALSE(cursor.IsOverrun());
    EXPECT_EQ(cursor.GetConsumed(), order.GetSize());
    bytes.resize(static_cast<size_t>(cursor.GetConsumed()));
    return bytes;
}

// Rebuilt from exactly these bytes, or null.
std::unique_ptr<NetOrderFlexible> Read(const Bytes& bytes, int32_t* consumed = nullptr) {
    NetOrderCursor cursor;
    cursor.InitRead(bytes.data(), static_cast<int32_t>(bytes.size()));
    std::unique_ptr<NetOrderFlexible> order(MakeFlexibleNetOrder(cursor));
    // Set for a refused order too, so a non-null order is what tells success, not the count.
    if (consumed) *consumed = cursor.GetConsumed();
    return order;
}

const Vector3 kPoint(1.0f, 2.0f, -1.0f);  // 0000803f 00000040 000080bf
// These macros expand to bare comma lists, so one letter fills several elements of a byte
// initializer. They stay behind the includes because a macro named T would rewrite the template
// parameters of any header that came after it.
#define H 0x44, 0x33, 0x22, 0x11          // handle 0x11223344
#define T 0x88, 0x77, 0x66, 0x55          // handle 0x55667788
#define P 0, 0, 0x80, 0x3f, 0, 0, 0, 0x40, 0, 0, 0x80, 0xbf

// One order with its expected size and bytes. The order is held by shared_ptr because a vector
// built from a braced list copies its elements, which a unique_ptr member would not allow.
struct GoldenCase {
    const char* name;
    std::shared_ptr<NetOrderFlexible> order;
    int32_t size;
    Bytes bytes;
};

// Expected bytes for the order types, written by hand so that a change of layout cannot slip
// through by altering writer and reader alike. Numbers are little-endian: handle 0x01020304
// appears as 4, 3, 2, 1 and time 1500 (0x5DC) as 0xDC, 5, 0, 0. The move of one handle takes 1
// type + 4 count + 4 handle + 4 kind + 1 + 12 point = 26 bytes.
std::vector<GoldenCase> GoldenCases() {
    const uint32_t one[1] = {0x01020304u};
    // The first handle has its top bit set and four different bytes, so sign handling or a wrong
    // byte order would show.
    const uint32_t two[2] = {0xA0B0C0D0u, 5u};
    // The pattern differs from its own reverse, so flags written back to front would not match.
    const bool repair[5] = {true, false, false, true, true};
    // Field widths differ inside one order. In the damage case the values 2, 1 and 3 take one byte
    // each, while the 4 after them takes four, giving 13 + 3 + 4 + 1 + 24 = 45 bytes.
    return {
        {"11 rename", std::make_shared<NetOrderRename>(0x11223344u, "Ab"), 11, {11, H, 2, 0, 0, 0, 'A', 'b'}},
        {"11 empty name", std::make_shared<NetOrderRename>(0x11223344u, ""), 9, {11, H, 0, 0, 0, 0}},
        {"13 move",
         std::make_shared<NetOrderMove>(one, 1, 45, 1, kPoint),
         26,
         {13, 1, 0, 0, 0, 4, 3, 2, 1, 45, 0, 0, 0, 1, P}},
        {"13 move of none",
         std::make_shared<NetOrderMove>(nullptr, 0, 5, 0, kPoint),
         22,
         {13, 0, 0, 0, 0, 5, 0, 0, 0, 0, P}},
        {"14 form up",
         std::make_shared<NetOrderFormFormation>(two, 2, 3),
         17,
         {14, 2, 0, 0, 0, 0xD0, 0xC0, 0xB0, 0xA0, 5, 0, 0, 0, 3, 0, 0, 0}},
        {"15 terminate",
         std::make_shared<NetOrderTerminate>(true, false, true, false, true),
         6,
         {15, 1, 0, 1, 0, 1}},
        {"16 focus", std::make_shared<NetOrderSetPlayerFocusEntity>(0x11223344u, true), 6, {16, H, 1}},
        {"17 direct control",
         std::make_shared<NetOrderPlayerDirectControl>(0x11223344u, true, kPoint),
         18,
         {17, H, 1, P}},
        {"18 fire",
         std::make_shared<NetOrderFireWeapon>(0x11223344u, 7, true, false),
         11,
         {18, H, 7, 0, 0, 0, 1, 0}},
        {"19 energy",
         std::make_shared<NetOrderSetEnergyAllocation>(0x11223344u, 0.5f, 0.25f, 0.25f, 3, -1),
         25,
         {19, H, 0, 0, 0, 0x3f, 0, 0, 0x80, 0x3e, 0, 0, 0x80, 0x3e, 3, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}},
        {"20 repair",
         std::make_shared<NetOrderPerformDedicatedRepair>(0x11223344u, repair),
         10,
         {20, H, 1, 0, 0, 1, 1}},
        {"21 impulse",
         std::make_shared<NetOrderSetImpulseSpeedModifier>(0x11223344u, 0.5f),
         9,
         {21, H, 0, 0, 0, 0x3f}},
        {"22 target", std::make_shared<NetOrderSetCurrentTarget>(0x11223344u, 0x55667788u), 9, {22, H, T}},
        {"23 use",
         std::make_shared<NetOrderUseTarget>(0x11223344u, 0x55667788u, 2),
         13,
         {23, H, T, 2, 0, 0, 0}},
        {"24 damage",
         std::make_shared<NetOrderDamage>(0x11223344u, 0x55667788u, 2.0f, 2, 1, 3, 4, true, Vector3(0, 0, 1),
                                          kPoint),
         45,
         {24, H, T, 0, 0, 0, 0x40, 2, 1, 3, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3f, P}},
        {"25 upgrade", std::make_shared<NetOrderUpgradeCraft>(0x11223344u, 2, 3), 7, {25, H, 2, 3}},
        {"26 update",
         std::make_shared<NetOrderDirectEntityUpdate>(0x11223344u, 1500, kPoint, Vector3(0.5f, 0, 0)),
         33,
         {26, H, 0xDC, 5, 0, 0, P, 0, 0, 0, 0x3f, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"27 position",
         std::make_shared<NetOrderDirectEntityPosition>(0x11223344u, 1500, kPoint),
         21,
         {27, H, 0xDC, 5, 0, 0, P}},
        {"28 orientation",
         std::make_shared<NetOrderDirectEntityOrientation>(0x11223344u, 1500, kPoint),
         21,
         {28, H, 0xDC, 5, 0, 0, P}},
        {"29 velocity",
         std::make_shared<NetOrderDirectEntityVelocity>(0x11223344u, 1500, kPoint),
         21,
         {29, H, 0xDC, 5, 0, 0, P}},
        {"30 purchase of two",
         std::make_shared<NetOrderPurchaseShips>(2, two, 2),
         11,
         {30, 2, 2, 0xD0, 0xC0, 0xB0, 0xA0, 5, 0, 0, 0}},
        {"31 warp forever", std::make_shared<NetOrderSetWarpForever>(0x11223344u, true), 6, {31, H, 1}},
    };
}

TEST(NetOrderWire, EveryTypeWritesItsGoldenBytesAndIsRebuiltFromThem) {
    FactoryScope factory;
    for (const GoldenCase& c : GoldenCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.order->GetSize(), c.size);
        // Checks the table against itself first, so a typing error in a row is not mistaken for a
        // fault in the order.
        ASSERT_EQ(c.bytes.size(), size_t(c.size));
        EXPECT_EQ(Write(*c.order), c.bytes);

        // Building from the fixed bytes rather than from Write's output tests the reader on its
        // own.
        int32_t consumed = 0;
        std::unique_ptr<NetOrderFlexible> rebuilt = Read(c.bytes, &consumed);
        ASSERT_NE(rebuilt, nullptr);
        EXPECT_EQ(rebuilt->GetType(), c.bytes[0]);
        EXPECT_EQ(consumed, c.size);
        // Writing the rebuilt order again compares all its serialized fields at once, so the order
        // types need no equality operator.
        EXPECT_EQ(Write(*rebuilt), c.bytes);

        // The last byte belongs to a field in each row, so losing it has to refuse the whole order
        // instead of leaving that field at some default.
        Bytes shortBy1(c.bytes.begin(), c.bytes.end() - 1);
        EXPECT_EQ(Read(shortBy1), nullptr);
    }
}

// Gives the factory input that is wrong in one respect at a time. Each refusal must return null,
// and for the named cases it must also be logged.
TEST(NetOrderWire, FactoryRefusesUnassignedTypesAndOutOfRangeFields) {
    FactoryScope factory;
    // 32 is no order; a purchase (30) of no ships is none either.
    for (uint8_t type : {uint8_t(30), uint8_t(32)}) {
        // Forty bytes leave ample room behind the type, so the refusal comes from the type or the
        // zero ship count and not from a lack of bytes.
        Bytes bytes(40, 0);
        bytes[0] = type;
        EXPECT_EQ(Read(bytes), nullptr) << int(type);
    }
    // Takes the bytes by value, so the valid base order stays unchanged for the next case. The
    // float is copied with memcpy because offsets such as 5 are not aligned for a float.
    auto withFloat = [](Bytes bytes, size_t at, float value) {
        std::memcpy(&bytes[at], &value, 4);
        return bytes;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Valid base orders, each spoiled below at a fixed offset. Speed is at 5, after type and
    // handle. The second vector of the update starts at 21, so 25 is its y. Damage is at 9 after
    // two handles, and the hit point's z fills the last four bytes from 41. The third energy share
    // is at 13, after those at 5 and 9.
    const Bytes impulse = Write(NetOrderSetImpulseSpeedModifier(1, 0.5f));
    const Bytes update = Write(NetOrderDirectEntityUpdate(1, 1500, kPoint, kPoint));
    const Bytes damage = Write(NetOrderDamage(1, 2, 1.0f, 1, 0, 0, 0, true, kPoint, kPoint));
    const Bytes energy = Write(NetOrderSetEnergyAllocation(1, 0.5f, 0.25f, 0.25f, 0, 0));
    const uint32_t one[1] = {7};
    // The count cases fail for different reasons. A move claiming 255 handles would need 1020
    // bytes for them but has 17 left after the count. The purchase of four ships has all its bytes
    // and fails on the count alone, while the one cut short claims two ships and holds one.
    struct Refused {
        const char* name;
        Bytes bytes;
    } refused[] = {
        {"NaN speed", withFloat(impulse, 5, nan)},
        {"infinite velocity", withFloat(update, 25, -inf)},
        {"NaN damage", withFloat(damage, 9, nan)},
        {"infinite hit point", withFloat(damage, 41, inf)},
        {"NaN energy share", withFloat(energy, 13, nan)},
        {"move of kind STOP", Write(NetOrderMove(one, 1, 4, 0, kPoint))},
        {"move of kind GO_SINGLE", Write(NetOrderMove(one, 1, 6, 0, kPoint))},
        {"formation 16", Write(NetOrderFormFormation(one, 1, 16))},
        {"formation -1", Write(NetOrderFormFormation(one, 1, -1))},
        {"handle count beyond the bytes", {13, 0xff, 0, 0, 0, 5, 0, 0, 0, 0, P}},
        {"a purchase of four ships", {30, 1, 4, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}},
        {"a purchase of no ship", {30, 1, 0}},
        {"a purchase cut short", {30, 1, 2, 1, 0, 0, 0}},
    };
    for (const Refused& r : refused) {
        // A new capture for each case, so a message logged by an earlier refusal cannot satisfy
        // this one.
        LogCapture log;
        EXPECT_EQ(Read(r.bytes), nullptr) << r.name;
        EXPECT_NE(log.Finish().find("mangled flexible net order"), std::string::npos) << r.name;
    }
    // Counterparts of the refusals above: formation 15 and move kind 5 are built by the same route
    // as the refused 16, 4 and 6, so only the value can be the cause there.
    EXPECT_NE(Read(Write(NetOrderFormFormation(one, 1, 15))), nullptr);
    EXPECT_NE(Read(Write(NetOrderMove(one, 1, 5, 0, kPoint))), nullptr);

    // A text length with its top bit set reads as an empty name.
    int32_t consumed = 0;
    // The length bytes form 0x80000005, which is negative as a signed 32-bit number. The order is
    // still built; reading stops after 1 + 4 + 4 = 9 bytes and leaves 'x' and 'y' untouched.
    std::unique_ptr<NetOrderFlexible> rename = Read({11, H, 0x05, 0, 0, 0x80, 'x', 'y'}, &consumed);
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(static_cast<NetOrderRename&>(*rename).m_name.GetLength(), 0);
    EXPECT_EQ(consumed, 9);
}

// Fixes the largest case used here: 1 type + 4 count + 119 * 4 handles + 4 kind + 1 + 12 point =
// 498 bytes, which with the round's 10 leading bytes makes 508. A change to either layout breaks
// the sum.
TEST(NetOrderWire, A498ByteMoveFillsARoundTo508) {
    FactoryScope factory;
    // The queue is static, so orders left by another test would spoil the IsEmpty check below.
    QueuedOrders::Flush();
    TransportLocal transport;
    transport.SetState(Transport::STATE_RUNNING);
    Transport::SetSessionTransport(&transport);
    std::vector<uint32_t> handles(119);
    // All handles differ, so one that is lost, doubled or out of order changes the bytes compared
    // at the end.
    for (size_t i = 0; i < handles.size(); ++i) handles[i] = uint32_t(0x1000 + i);
    const NetOrderMove move(handles.data(), 119, 5, 0, kPoint);
    EXPECT_EQ(move.GetSize(), 498);
    RoundBuffer round;
    round.Begin(0, 0, 0, 0);
    RoundBuffer::SetCurrent(&round);
    EXPECT_TRUE(move.Issue());
    // The pointer must be cleared before the local round goes out of scope; the same holds for the
    // session transport further down.
    RoundBuffer::SetCurrent(nullptr);
    EXPECT_EQ(round.GetLength(), 508);
    // An empty queue together with the round's length shows that the order went straight into the
    // current round and was not put aside.
    EXPECT_TRUE(QueuedOrders::IsEmpty());
    // Skips the round's 10 leading bytes, leaving just the order as it was issued.
    Bytes bytes(round.GetBytes() + 10, round.GetBytes() + 508);
    EXPECT_EQ(Write(*Read(bytes)), bytes);
    Transport::SetSessionTransport(nullptr);
    QueuedOrders::Flush();
}

// ---------------------------------------------------------------------------
// Executing through recording hooks

struct FakeObject {
    NetEntityInfo info;
    Matrix34 matrix = Matrix34Identity;
    Vector3 velocity;
    float speed = 0.0f;
    uint32_t target = 0;
};

// Stands in for the game behind the order services. Hooks change the objects, so a later order
// sees the effect of an earlier one, and they log their calls in the order they happen. Craft
// handles are also kept in a vector, so crafts are visited in the order they were added and not by
// handle.
struct FakeWorld {
    std::map<uint32_t, FakeObject> objects;
    std::vector<uint32_t> craftOrder;
    std::vector<std::string> calls;
    DamageInfo lastDamage;
    Vector3 lastGoPoint;

    void Add(uint32_t handle, uint32_t kind, int32_t team, Vector3 position = Vector3()) {
        FakeObject& o = objects[handle];
        o.info.kind = kind;
        o.info.team = team;
        // Row 3 of the matrix holds the position.
        o.matrix.SetRow(3, position);
        if (kind & NetEntityInfo::KIND_CRAFT) craftOrder.push_back(handle);
    }
    void Call(const char* what, uint32_t handle) {
        calls.push_back(std::string(what) + " " + std::to_string(handle));
    }
};
// The hooks capture nothing and reach the world through this pointer, so it has to be set before
// any of them runs.
FakeWorld* g_world = nullptr;

// Fills the global services with hooks over g_world. Entries not assigned here, such as
// getLinkedCraft and localPlayerTeam, keep their default until a test sets them.
void InstallHooks() {
    NetOrderServices& s = GetNetOrderServices();
    // Starting from a default object drops whatever a previous test replaced or added.
    s = NetOrderServices();
    // Dead objects are found as well, with their dead flag set. Refusing them is left to the
    // order, which is what the tests want to see.
    s.lookup = [](uint32_t h, NetEntityInfo& out) {
        auto it = g_world->objects.find(h);
        if (it == g_world->objects.end()) return false;
        out = it->second.info;
        return true;
    };
    s.visitCrafts = [](void (*visit)(void*, uint32_t), void* context) {
        for (uint32_t h : g_world->craftOrder) visit(context, h);
    };
    // Indexing the map creates an entry for an unknown handle, and lookup would find it from then
    // on. This and the similar hooks below therefore count on being asked only about handles that
    // exist.
    s.getMatrix = [](uint32_t h, Matrix34& out) {
        out = g_world->objects[h].matrix;
        return true;
    };
    s.getVelocity = [](uint32_t h, Vector3& out) {
        out = g_world->objects[h].velocity;
        return true;
    };
    // Leaves no entry in calls, so a test has to read the object's velocity to notice it.
    s.setVelocity = [](uint32_t h, const Vector3& v) { g_world->objects[h].velocity = v; };
    s.setOrientation = [](uint32_t h, const Matrix34& m) {
        g_world->objects[h].matrix = m;
        g_world->Call("SetOrientation", h);
    };
    s.getSpeed = [](uint32_t h) { return g_world->objects[h].speed; };
    s.setCraftName = [](uint32_t h, const char* name) {
        g_world->calls.push_back("SetCraftName " + std::to_string(h) + " " + name);
    };
    // Besides logging, this updates the flag that lookup hands out, which is how a focus order
    // lets a later fire order through.
    s.setPlayerFocus = [](uint32_t h, bool on) {
        g_world->objects[h].info.playerFocus = on;
        g_world->Call("SetPlayerFocus", h);
    };
    // Permits all crafts by default; the direct control test swaps this entry to see a refusal.
    s.canTakeDirectControl = [](uint32_t) { return true; };
    s.setDirectControl = [](uint32_t h, bool on) {
        g_world->objects[h].info.directControl = on;
        g_world->Call(on ? "SetDirectControl on" : "SetDirectControl off", h);
    };
    s.setDirectControlPoint = [](uint32_t h, const Vector3&) { g_world->Call("SetDirectControlPoint", h); };
    s.orderFireWeapon = [](uint32_t h, int32_t, bool, bool) { g_world->Call("OrderFireWeapon", h); };
    s.setManualEnergyMode = [](uint32_t h) {
        g_world->Call("ManualEnergy", h);
        return true;
    };
    s.setEnergyDistribution = [](uint32_t h, float, float, float) {
        g_world->Call("SetEnergyDistribution", h);
    };
    s.setEnergyControlValues = [](uint32_t h, int32_t, int32_t) {
        g_world->Call("SetEnergyControlValues", h);
    };
    s.setDedicatedRepair = [](uint32_t h, const bool*) { g_world->Call("SetDedicatedRepair", h); };
    s.upgradeCraft = [](uint32_t h, int32_t team, uint8_t kind, uint8_t index) {
        g_world->calls.push_back("UpgradeCraft " + std::to_string(h) + " team " + std::to_string(team) + " " +
                                 std::to_string(kind) + "/" + std::to_string(index));
    };
    // All crafts count as being at warp, so a path that leaves warp shows up as an ExitWarp call.
    s.isAtWarp = [](uint32_t) { return true; };
    s.exitWarp = [](uint32_t h) { g_world->Call("ExitWarp", h); };
    s.setImpulseSpeed = [](uint32_t h, float) { g_world->Call("SetImpulseSpeed", h); };
    s.getCurrentTarget = [](uint32_t h) { return g_world->objects[h].target; };
    // Stores the target for getCurrentTarget, so successive target orders in one test build on
    // each other.
    s.setTarget = [](uint32_t h, uint32_t t) {
        g_world->objects[h].target = t;
        g_world->calls.push_back("SetTarget " + std::to_string(h) + " " + std::to_string(t));
    };
    // The point is kept because the logged text does not tell which target the craft was sent
    // toward.
    s.setCommandGoToPoint = [](uint32_t h, const Vector3& p) {
        g_world->lastGoPoint = p;
        g_world->Call("SetCommand GO", h);
    };
    s.setTargetSetByOrder = [](uint32_t h, bool) { g_world->Call("TargetSetByOrder", h); };
    s.takeUseSlot = [](uint32_t target, int32_t, uint32_t) { g_world->Call("TakeUseSlot", target); };
    // The label tells whether a direction was passed, and the returned amount reports the full
    // damage as dealt.
    s.applyDamage = [](uint32_t v, const DamageInfo& d, const Vector3* dir, const Vector3*) {
        g_world->lastDamage = d;
        g_world->Call(dir ? "Damage with vectors" : "Damage", v);
        return d.m_amount;
    };
    s.recordAttacker = [](uint32_t v, uint32_t, int32_t) { g_world->Call("RecordAttacker", v); };
    // An amount of 5 can do damage and 0 cannot, which the last part of the damage test relies on.
    s.canBeDamaged = [](uint32_t, float amount) { return amount > 0.0f; };
    s.runHitEffect = [](uint32_t source, int32_t, const Vector3&, const Vector3&, const DamageInfo&, uint32_t,
                        float) { g_world->Call("HitEffect", source); };
    s.setWarpForever = [](uint32_t h, bool) { g_world->Call("SetWarpForever", h); };
    // Logs kind and handles in the order received, so a test sees both which members were kept and
    // their sequence. The point and the remaining arguments are not logged.
    s.moveGroupInFormation = [](int32_t kind, const Vector3&, const uint32_t* handles, int32_t count, int32_t,
                                int32_t, bool) {
        std::string call = "MoveGroupInFormation " + std::to_string(kind);
        for (int32_t i = 0; i < count; ++i) call += " " + std::to_string(handles[i]);
        g_world->calls.push_back(call);
    };
    s.formFormation = [](const uint32_t* handles, int32_t count, int32_t id, bool) {
        std::string call = "FormFormation " + std::to_string(id);
        for (int32_t i = 0; i < count; ++i) call += " " + std::to_string(handles[i]);
        g_world->calls.push_back(call);
    };
}

// A local transport that stores departures instead of passing them to its base and lets a test fix
// the game time.
class RecordingTransport : public TransportLocal {
public:
    void ReportNodeDeparture(int32_t node, bool a, bool b, bool c, bool d, bool e) override {
        departures.push_back({node, a, b, c, d, e});
    }
    // Zero means "not set" and falls back to the base clock, so a test cannot fix the time at 0.
    uint32_t GetGameTimeMs() const override { return time ? time : TransportLocal::GetGameTimeMs(); }
    struct Departure {
        int32_t node;
        bool a, b, c, d, e;
        // Needed to compare whole vectors of departures with EXPECT_EQ.
        bool operator==(const Departure&) const = default;
    };
    std::vector<Departure> departures;
    uint32_t time = 0;
};

// Node 0: a human on team 1; node 1: a computer on team 2; node 2: an
// observer; node 3: empty.
class NetOrderExecuteTest : public ::testing::Test {
protected:
    enum : uint32_t {
        kMine = 101,        // team 1 craft
        kMine2 = 102,       // team 1 craft
        kTheirs = 201,      // team 2 craft
        kStation = 301,     // team 1 game object, not a craft
        kDead = 401,        // team 1 dead craft
        kEnemyTarget = 501  // team 2 craft
    };
    void SetUp() override {
        // Must come before anything that could call a hook. The world is a member of the fixture,
        // so the pointer is valid for the length of the test.
        g_world = &world;
        InstallHooks();
        GameSetup& setup = CreateTwoSidedSetup(transport);
        setup.SetObserversAllowed(true);
        setup.SetSlotType(2, SetupSlotType::Observer);
        // An observer slot counts as a human slot in this setup, and the terminate test depends on
        // that. A failure here keeps the test body from running on a wrong setup.
        ASSERT_TRUE(setup.IsHumanSlot(2));
        // The x positions 10, 20 and 30 differ, so a recorded point tells which object it was
        // taken from.
        world.Add(kMine, kCraftKinds, 1, Vector3(10, 0, 0));
        world.Add(kMine2, kCraftKinds, 1);
        world.Add(kTheirs, kCraftKinds, 2, Vector3(20, 0, 0));
        world.Add(kStation, kGo, 1);
        world.Add(kDead, kCraftKinds, 1);
        world.objects[kDead].info.dead = true;
        world.Add(kEnemyTarget, kCraftKinds, 2, Vector3(30, 0, 0));
    }
    void TearDown() override {
        // The hooks go before the pointer they use, so none is left installed while g_world is
        // null.
        GetNetOrderServices() = NetOrderServices();
        g_world = nullptr;
    }
    // Executes through the wire form, as a round does.
    void Run(const NetOrderFlexible& order, int32_t node) {
        std::unique_ptr<NetOrderFlexible> rebuilt = Read(Write(order));
        // A fatal failure leaves only this helper, not the test that called it; it keeps a refused
        // order from being executed through a null pointer.
        ASSERT_NE(rebuilt, nullptr);
        rebuilt->Execute(transport, node);
    }
    // Hands over the log and leaves it empty, so each check sees only the calls made since the
    // previous Take.
    std::vector<std::string> Take() {
        std::vector<std::string> calls;
        calls.swap(world.calls);
        return calls;
    }

    FactoryScope factory;
    FakeWorld world;
    RecordingTransport transport;
};

using Calls = std::vector<std::string>;

TEST_F(NetOrderExecuteTest, RenameOnlyFromAHumanSlotForItsOwnCraft) {
    // The percent signs must arrive unchanged, which they would not if the name were used as a
    // format string.
    Run(NetOrderRename(kMine, "Brave %s%n"), 0);
    EXPECT_EQ(Take(), Calls{"SetCraftName 101 Brave %s%n"});
    Run(NetOrderRename(kMine, "x"), 1);     // computer slot
    Run(NetOrderRename(kTheirs, "x"), 0);   // another team's craft
    Run(NetOrderRename(kStation, "x"), 0);  // not a craft
    Run(NetOrderRename(kDead, "x"), 0);     // dead
    Run(NetOrderRename(999, "x"), 0);       // no such handle
    EXPECT_EQ(Take(), Calls{});
}

// Runs orders for a team 2 craft from team 1's node, from an empty slot and from team 2's own
// node. Only the last may have an effect, so the first two cannot pass merely because the order
// does nothing at all.
TEST_F(NetOrderExecuteTest, EachOrderCommandsOnlyTheIssuingNodesTeam) {
    const bool flags[5] = {true, true, true, true, true};
    // Fire orders need the focus and direct entity orders need direct control. Both are granted up
    // front, so that the team is the only thing left to refuse them.
    world.objects[kTheirs].info.playerFocus = true;
    world.objects[kTheirs].info.directControl = true;
    struct Case {
        const char* name;
        std::shared_ptr<NetOrderFlexible> order;
    } cases[] = {
        {"16", std::make_shared<NetOrderSetPlayerFocusEntity>(kTheirs, true)},
        {"17", std::make_shared<NetOrderPlayerDirectControl>(kTheirs, true, kPoint)},
        {"18", std::make_shared<NetOrderFireWeapon>(kTheirs, 1, true, false)},
        {"19", std::make_shared<NetOrderSetEnergyAllocation>(kTheirs, 0.5f, 0.25f, 0.25f, 0, 0)},
        {"20", std::make_shared<NetOrderPerformDedicatedRepair>(kTheirs, flags)},
        {"21", std::make_shared<NetOrderSetImpulseSpeedModifier>(kTheirs, 1.0f)},
        {"22", std::make_shared<NetOrderSetCurrentTarget>(kTheirs, kMine)},
        {"23", std::make_shared<NetOrderUseTarget>(kTheirs, kStation, 0)},
        {"24", std::make_shared<NetOrderDamage>(kTheirs, kMine, 5.0f, 1, 0, 0, 0, true, kPoint, kPoint)},
        {"25", std::make_shared<NetOrderUpgradeCraft>(kTheirs, 1, 2)},
        {"26", std::make_shared<NetOrderDirectEntityUpdate>(kTheirs, 100, kPoint, kPoint)},
        {"27", std::make_shared<NetOrderDirectEntityPosition>(kTheirs, 100, kPoint)},
        {"28", std::make_shared<NetOrderDirectEntityOrientation>(kTheirs, 100, kPoint)},
        {"29", std::make_shared<NetOrderDirectEntityVelocity>(kTheirs, 100, kPoint)},
        {"31", std::make_shared<NetOrderSetWarpForever>(kTheirs, true)},
    };
    for (const Case& c : cases) {
        // From team 1's node, or from an empty slot: nothing.
        Run(*c.order, 0);
        Run(*c.order, 3);
        EXPECT_EQ(Take(), Calls{}) << c.name;
        // Orders 26 to 29 may leave a motion track and no hook call, so silence has to be checked
        // in both places.
        EXPECT_EQ(transport.GetMotionTracks()->GetTrackCount(), 0) << c.name;
        // From team 2's own node the order acts.
        Run(*c.order, 1);
        EXPECT_FALSE(Take().empty() && transport.GetMotionTracks()->GetTrackCount() == 0) << c.name;
        // The next case expects a track count of 0, so the track left by this one has to go.
        transport.GetMotionTracks()->RemoveTrack(kTheirs, 0);
        world.objects[kTheirs].info.directControl = true;
    }
}

// Pairs the last index taken with the first one refused: 3 and 4 for kind 1, 4 and 5 for kind 2.
// Index 4 is thus valid or not depending on the kind, and one shared limit would fail.
TEST_F(NetOrderExecuteTest, TheUpgradeTakesASkillOrASystemInRangeOfTheIssuersOwnCraft) {
    const struct {
        const char* name;
        uint32_t craft;
        uint8_t kind, index;
        bool executed;
    } cases[] = {
        {"skill 3", kMine, 1, 3, true},
        {"system 4", kMine, 2, 4, true},
        {"skill 4 is none", kMine, 1, 4, false},
        {"system 5 is none", kMine, 2, 5, false},
        {"kind 0", kMine, 0, 0, false},
        {"kind 3", kMine, 3, 0, false},
        {"a foreign craft", kTheirs, 2, 0, false},
        {"a station", kStation, 2, 0, false},
        {"a dead craft", kDead, 1, 0, false},
    };
    for (const auto& c : cases) {
        Run(NetOrderUpgradeCraft(c.craft, c.kind, c.index), 0);
        // The order carries only craft, kind and index. The "team 1" in the expected text is
        // therefore worked out from node 0 at execution.
        const Calls calls = Take();
        if (c.executed)
            EXPECT_EQ(calls, Calls{"UpgradeCraft " + std::to_string(c.craft) + " team 1 " +
                                   std::to_string(c.kind) + "/" + std::to_string(c.index)})
                << c.name;
        else
            EXPECT_EQ(calls, Calls{}) << c.name;
    }
}

TEST_F(NetOrderExecuteTest, FireWeaponNeedsTheFocusAndDirectEntityNeedsDirectControl) {
    // The craft belongs to the issuing team, so what stops these three orders is the missing focus
    // or direct control.
    Run(NetOrderFireWeapon(kMine, 1, true, false), 0);
    Run(NetOrderDirectEntityPosition(kMine, 1000, kPoint), 0);
    Run(NetOrderDirectEntityUpdate(kMine, 1000, kPoint, kPoint), 0);
    EXPECT_EQ(Take(), Calls{});
    EXPECT_EQ(transport.GetMotionTracks()->GetTrackCount(), 0);

    Run(NetOrderSetPlayerFocusEntity(kMine, true), 0);
    Run(NetOrderFireWeapon(kMine, 1, true, false), 0);
    EXPECT_EQ(Take(), (Calls{"SetPlayerFocus 101", "OrderFireWeapon 101"}));

    // Set directly and not by an order, because switching control on by order stores a keyframe of
    // its own and would upset the count below.
    world.objects[kMine].info.directControl = true;
    Run(NetOrderDirectEntityPosition(kMine, 1000, kPoint), 0);
    Run(NetOrderDirectEntityVelocity(kMine, 1000, Vector3(1, 0, 0)), 0);
    Run(NetOrderDirectEntityOrientation(kMine, 2000, Vector3(0.1f, 0, 0)), 0);
    const MotionTracks::Track* track = transport.GetMotionTracks()->FindTrack(kMine);
    ASSERT_NE(track, nullptr);
    // Three orders make two keyframes: position and velocity share time 1000 and are merged, while
    // the orientation at 2000 gets its own.
    ASSERT_EQ(track->keyframes.size(), 2u);
    EXPECT_TRUE(track->keyframes[0].hasPosition && track->keyframes[0].hasVelocity);
    EXPECT_TRUE(track->keyframes[1].hasOrientation && !track->keyframes[1].hasPosition);
}

TEST_F(NetOrderExecuteTest, DirectControlOnStoresTheCraftsStateAndOffRemovesTheTrack) {
    world.objects[kMine].velocity = Vector3(3, 0, 0);
    Matrix34SetRotationEuler(world.objects[kMine].matrix, 0.25f, 0.5f, 0.0f);
    // A fixed time lets the keyframe's stamp be compared exactly.
    transport.time = 4321;
    Run(NetOrderPlayerDirectControl(kMine, true, kPoint), 0);
    // The control point is set before control is switched on.
    EXPECT_EQ(Take(), (Calls{"SetDirectControlPoint 101", "SetDirectControl on 101"}));
    const MotionTracks::Track* track = transport.GetMotionTracks()->FindTrack(kMine);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->keyframes.size(), 1u);
    const MotionTracks::Keyframe& key = track->keyframes[0];
    EXPECT_EQ(key.time, 4321u);
    EXPECT_TRUE(key.hasPosition && key.hasVelocity && key.hasOrientation);
    // The stored position is the craft's own x of 10, not the 1 of the point sent with the order.
    EXPECT_FLOAT_EQ(key.position.x, 10.0f);
    EXPECT_FLOAT_EQ(key.velocity.x, 3.0f);
    // The angles went into a matrix and were recovered from it, so they are compared with a
    // tolerance.
    EXPECT_NEAR(key.orientation.x, 0.25f, 1e-5);
    EXPECT_NEAR(key.orientation.y, 0.5f, 1e-5);

    Run(NetOrderPlayerDirectControl(kMine, false, kPoint), 0);
    EXPECT_EQ(Take(), Calls{"SetDirectControl off 101"});
    EXPECT_EQ(transport.GetMotionTracks()->FindTrack(kMine), nullptr);

    // Refused when the craft may not take direct control.
    GetNetOrderServices().canTakeDirectControl = [](uint32_t) { return false; };
    Run(NetOrderPlayerDirectControl(kMine, true, kPoint), 0);
    // The refusal comes before any effect: not even the control point is set.
    EXPECT_EQ(Take(), Calls{});
}

TEST_F(NetOrderExecuteTest, SetCurrentTargetClearsForADeadTargetAndKeepsAMovingCraftHeading) {
    Run(NetOrderSetCurrentTarget(kMine, kDead), 0);
    // The target is cleared to handle 0, and the clearing is not marked as a target set by order.
    EXPECT_EQ(Take(), Calls{"SetTarget 101 0"});

    // No current target: the target is set, no command.
    Run(NetOrderSetCurrentTarget(kMine, kTheirs), 0);
    EXPECT_EQ(Take(), (Calls{"SetTarget 101 201", "TargetSetByOrder 101"}));

    // A new target while moving: GO toward the current target first.
    world.objects[kMine].speed = 5.0f;
    Run(NetOrderSetCurrentTarget(kMine, kEnemyTarget), 0);
    EXPECT_EQ(Take(), (Calls{"SetCommand GO 101", "SetTarget 101 501", "TargetSetByOrder 101"}));
    // The current target 201 stands at x = 20 and the new one 501 at x = 30, so 20 shows that the
    // moving craft keeps heading for the old target.
    EXPECT_FLOAT_EQ(world.lastGoPoint.x, 20.0f);

    // Standing still: toward the new target.
    world.objects[kMine].speed = 0.0f;
    Run(NetOrderSetCurrentTarget(kMine, kTheirs), 0);
    EXPECT_EQ(Take(), (Calls{"SetCommand GO 101", "SetTarget 101 201", "TargetSetByOrder 101"}));
    // The roles are now swapped: the current target is 501 at 30 and the new one 201 at 20. Again
    // 20 is expected, but this time it stands for the new target.
    EXPECT_FLOAT_EQ(world.lastGoPoint.x, 20.0f);

    // Under direct control: no command.
    world.objects[kMine].info.directControl = true;
    Run(NetOrderSetCurrentTarget(kMine, kEnemyTarget), 0);
    EXPECT_EQ(Take(), (Calls{"SetTarget 101 501", "TargetSetByOrder 101"}));
}

TEST_F(NetOrderExecuteTest, DamageWithAndWithoutHitVectors) {
    Run(NetOrderDamage(kMine, kTheirs, 5.0f, 1, 2, 3, 0, false, kPoint, kPoint), 0);
    // Without the hit vector flag the direction reaches the hook as null and no hit effect runs,
    // yet the attacker is still recorded.
    EXPECT_EQ(Take(), (Calls{"Damage 201", "RecordAttacker 201"}));
    EXPECT_EQ(world.lastDamage.m_system, 3);
    EXPECT_EQ(world.lastDamage.m_aimMode, 2);
    EXPECT_EQ(world.lastDamage.m_shooter, uint32_t(kMine));
    EXPECT_EQ(world.lastDamage.m_kind, 1);

    Run(NetOrderDamage(kMine, kTheirs, 5.0f, 1, 2, 3, 0, true, kPoint, kPoint), 0);
    EXPECT_EQ(Take(), (Calls{"Damage with vectors 201", "RecordAttacker 201", "HitEffect 101"}));
    EXPECT_EQ(world.lastDamage.m_system, 3);

    // A torpedo hit aims at no system.
    Run(NetOrderDamage(kMine, kTheirs, 5.0f, 2, 2, 3, 0, true, kPoint, kPoint), 0);
    // The order names aim mode 2 and system 3 as before; only the kind changed from 1 to 2, and
    // that alone resets both to 0.
    EXPECT_EQ(world.lastDamage.m_system, 0);
    EXPECT_EQ(world.lastDamage.m_aimMode, 0);
    EXPECT_EQ(world.lastDamage.m_kind, 2);
    // Drops the calls of the torpedo hit so that they do not mix with the next check.
    Take();

    // No damage dealt, no hit effect; a victim that is not a craft, nothing.
    Run(NetOrderDamage(kMine, kTheirs, 0.0f, 1, 0, 0, 0, true, kPoint, kPoint), 0);
    // Damage of zero is still applied and its attacker recorded; only the effect is left out.
    EXPECT_EQ(Take(), (Calls{"Damage with vectors 201", "RecordAttacker 201"}));
    Run(NetOrderDamage(kMine, kStation, 5.0f, 1, 0, 0, 0, true, kPoint, kPoint), 0);
    EXPECT_EQ(Take(), Calls{});
}

TEST_F(NetOrderExecuteTest, RepairReachesTheLinkedProxyOfTheLocalTeamsDirectlyControlledCraft) {
    const bool flags[5] = {true, false, true, false, true};
    // Returns the same proxy for any craft, so the link alone does not decide whether the repair
    // is passed on.
    GetNetOrderServices().getLinkedCraft = [](uint32_t) { return uint32_t(kMine2); };
    GetNetOrderServices().localPlayerTeam = [] { return 1; };
    Run(NetOrderPerformDedicatedRepair(kMine, flags), 0);
    // The link exists and the team is local, but without direct control the proxy gets nothing.
    EXPECT_EQ(Take(), Calls{"SetDedicatedRepair 101"});
    world.objects[kMine].info.directControl = true;
    Run(NetOrderPerformDedicatedRepair(kMine, flags), 0);
    EXPECT_EQ(Take(), (Calls{"SetDedicatedRepair 101", "SetDedicatedRepair 102"}));
    // Not the local team: the proxy is left alone.
    GetNetOrderServices().localPlayerTeam = [] { return 2; };
    Run(NetOrderPerformDedicatedRepair(kMine, flags), 0);
    EXPECT_EQ(Take(), Calls{"SetDedicatedRepair 101"});
}

TEST_F(NetOrderExecuteTest, TerminateReportsDepartureOnlyForHumanAndObserverSlots) {
    // Node 1 is a computer, node 3 is empty and node 9 is none of the slots the fixture describes.
    // The alternating flags would reveal two neighbours being swapped on the way.
    for (int32_t node : {0, 1, 2, 3, 9}) Run(NetOrderTerminate(true, false, true, false, true), node);
    const std::vector<RecordingTransport::Departure> want = {{0, true, false, true, false, true},
                                                             {2, true, false, true, false, true}};
    EXPECT_EQ(transport.departures, want);
}

TEST_F(NetOrderExecuteTest, MoveAndFormUpKeepOnlyTheNodesTeamsLiveObjects) {
    const uint32_t handles[] = {kTheirs, kMine, kDead, kStation, 999, kMine2};
    Run(NetOrderMove(handles, 6, 45, 1, kPoint), 0);
    Run(NetOrderFormFormation(handles, 6, 2), 0);
    // Of 201, 101, 401, 301, 999 and 102 the filter drops the foreign, the dead and the unknown
    // handle and keeps the rest in their sent order. The station 301 stays, since these two orders
    // take objects that are not crafts.
    EXPECT_EQ(Take(), (Calls{"MoveGroupInFormation 45 101 301 102", "FormFormation 2 101 301 102"}));
    Run(NetOrderMove(handles, 6, 5, 1, kPoint), 1);
    EXPECT_EQ(Take(), Calls{"MoveGroupInFormation 5 201"});
    // Nobody kept, or an empty slot: nothing.
    const uint32_t none[] = {kDead, 999};
    Run(NetOrderMove(none, 2, 5, 0, kPoint), 0);
    Run(NetOrderFormFormation(handles, 6, 0), 3);
    EXPECT_EQ(Take(), Calls{});
}

TEST_F(NetOrderExecuteTest, WithNoLookupNothingResolves) {
    // Every recording entry stays: only the lookup is gone, so any order
    // that acted anyway would show in the calls.
    const uint32_t handles[] = {kMine};
    Run(NetOrderMove(handles, 1, 5, 0, kPoint), 0);
    Run(NetOrderSetCurrentTarget(kMine, kTheirs), 0);
    // Shows that the same orders do act while the lookup is there, and empties the log for the
    // second half.
    EXPECT_FALSE(Take().empty());
    GetNetOrderServices().lookup = nullptr;
    Run(NetOrderMove(handles, 1, 5, 0, kPoint), 0);
    Run(NetOrderSetCurrentTarget(kMine, kTheirs), 0);
    Run(NetOrderPlayerDirectControl(kMine, true, kPoint), 0);
    Run(NetOrderSetPlayerFocusEntity(kMine, true), 0);
    Run(NetOrderSetWarpForever(kMine, true), 0);
    EXPECT_EQ(Take(), Calls{});
    EXPECT_EQ(transport.GetMotionTracks()->GetTrackCount(), 0);
}

// Sends orders the full way: Issue writes them into the current round, and executing the round
// runs them for node 0 in the order they were issued.
TEST_F(NetOrderExecuteTest, RoundsCarryTheOrdersToTheirHooks) {
    QueuedOrders::Flush();
    transport.SetState(Transport::STATE_RUNNING);
    Transport::SetSessionTransport(&transport);
    RoundBuffer round;
    round.Begin(0, 0, 0, 0);
    RoundBuffer::SetCurrent(&round);
    EXPECT_TRUE(NetOrderSetWarpForever(kMine, true).Issue());
    EXPECT_TRUE(NetOrderSetImpulseSpeedModifier(kMine, 0.5f).Issue());
    // The round stops taking orders before it is executed.
    RoundBuffer::SetCurrent(nullptr);
    round.Execute(transport, 0);
    EXPECT_EQ(Take(), (Calls{"SetWarpForever 101", "ExitWarp 101", "SetImpulseSpeed 101"}));
    // Both the transport pointer and the queue outlive the fixture, so they are reset for the
    // tests that follow.
    Transport::SetSessionTransport(nullptr);
    QueuedOrders::Flush();
}

}  // namespace
