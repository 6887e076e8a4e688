/*
 * Exercises game objects inside the test world: who counts as friend or foe, what an attack
 * records, how orders are saved, resumed and given paths, missile reflection, collision, and
 * orders sent as network commands. The tests make objects with Make, drive them through their
 * calls and read their fields back. SetUp installs a fixed relation between teams, so hostility
 * depends on the team numbers given to Make. Several tests work on process-wide state such as the
 * game clock, the current round and the service tables, so the order of their steps matters.
 */
#include <gtest/gtest.h>

#include "ObjectFixture.h"
#include "net/NetOrderObjectsCommand.h"
#include "net/NetOrderServices.h"
#include "net/QueuedOrders.h"
#include "net/RoundBuffer.h"
#include "net/Replay.h"
#include "core/Plane.h"
#include "services/GameClock.h"
#include "net/AiPath.h"
#include "net/TransportLocal.h"
#include "support/TwoSidedSetup.h"

#include <string>
#include <vector>

namespace {

// Teams 1 and 2 are enemies, 1 and 3 allies; the rest neutral.
int32_t TestRelation(int32_t a, int32_t b) {
    // The result is 2 for friends, 0 for enemies and 1 for neutral. Pairs are listed both ways
    // round because either team may be passed first.
    if (a == b) return 2;
    if ((a == 1 && b == 2) || (a == 2 && b == 1)) return 0;
    if ((a == 1 && b == 3) || (a == 3 && b == 1)) return 2;
    return 1;
}

struct Queries : ObjectWorld {
    void SetUp() override {
        ObjectWorld::SetUp();
        GetGameObjectServices().teamRelation = &TestRelation;
    }
};

TEST_F(Queries, RabidHoloAndEnemyOfAllUnlike) {
    TestObject* a = Make("testa", "A", 1);
    TestObject* b = Make("testa", "B", 2);
    TestObject* friendOfA = Make("testa", "C", 1);
    TestObject* other = Make("testb", "D", 1);
    EXPECT_TRUE(a->IsHostileTo(*b));
    EXPECT_TRUE(a->IsFriendlyTo(*friendOfA));
    // Rabid overrides the team: friendOfA shares team 1 and is still hostile.
    a->goneRabid = 1;
    EXPECT_TRUE(a->IsHostileTo(*friendOfA));
    EXPECT_FALSE(a->IsFriendlyTo(*friendOfA));
    a->goneRabid = 0;

    TestPause disguise(a, 100);
    a->SetHoloEffect(&disguise, 3);
    EXPECT_TRUE(a->IsFriendlyToTeam(3));
    // The disguise as team 3 counts alone here. TestRelation makes 1 and 3 allies, yet the
    // disguised object is hostile to team 1, its own.
    EXPECT_FALSE(a->IsFriendlyToTeam(1));
    EXPECT_TRUE(a->IsHostileToTeam(1));
    // The effect is a local of this test, so the object has to let go of it; the checks below also
    // need the real team again.
    a->SetHoloEffect(nullptr, -1);

    a->EnemyOfAllUnlike = 1;
    friendOfA->EnemyOfAllUnlike = 1;
    EXPECT_TRUE(a->IsFriendlyTo(*friendOfA));  // same class record
    EXPECT_TRUE(a->IsHostileTo(*other));       // another record, same team
    EXPECT_FALSE(a->IsHostileTo(*friendOfA));
    // Only the hostility test looks at the other's switch.
    a->EnemyOfAllUnlike = 0;
    other->EnemyOfAllUnlike = 1;
    // With the switch on the other object only, both answers are true at once, so one can't be
    // used as the negation of the other.
    EXPECT_TRUE(a->IsHostileTo(*other));
    EXPECT_TRUE(a->IsFriendlyTo(*other));
}

TEST_F(Queries, AttacksFromTeamZeroAndOneEngagementPerFiveMinutes) {
    // Static so that the lambda below can count without a capture, and set to zero by hand because
    // a static keeps its value if the test is repeated in one process.
    static int engagements;
    engagements = 0;
    GetGameObjectServices().recordEngagement = [](uint32_t, int32_t, int32_t, uint32_t, int32_t, int32_t) {
        ++engagements;
    };
    TestObject* victim = Make("testa", "V", 1);
    victim->MakeCraft();
    TestObject* attacker = Make("testa", "X", 2);
    GameClockReset(1000.0f);
    // Team 0 as the attacker still records the shooter's handle but leaves the time of the last
    // hit at -10000.
    victim->OnAttacked(attacker->GetHandle(), 0);
    EXPECT_EQ(victim->WhoShotMe, attacker->GetHandle());
    EXPECT_FLOAT_EQ(victim->WhenLastHit, -10000.0f);
    victim->OnAttacked(attacker->GetHandle(), 2);
    EXPECT_FLOAT_EQ(victim->WhenLastHit, 1000.0f);
    GameClockReset(1200.0f);
    victim->OnAttacked(attacker->GetHandle(), 2);
    EXPECT_EQ(engagements, 1);
    // The limit runs from the engagement reported at 1000, not from the last hit: 1200 is 200
    // seconds later and adds nothing, 1301 is 301 seconds later and counts, although the hit
    // before it was only 101 seconds ago.
    GameClockReset(1301.0f);
    victim->OnAttacked(attacker->GetHandle(), 2);
    EXPECT_EQ(engagements, 2);
    GameClockReset(0.0f);
}

TEST_F(Queries, SetCommandTypeResumesTheLastSavedOrder) {
    TestObject* a = Make("testa", "A", 1);
    a->PushSavedCommand(CMD_GO, Vector3(10, 0, 0));
    a->PushSavedCommand(CMD_PATROL, Vector3(20, 0, 0));
    a->SetCommand(AiCmdInfo(CMD_ATTACK));
    // SetCommand only leaves a pending order; accepting it makes ATTACK current. The STOP below
    // turns into a resumed order only because an attack is current.
    a->AcceptNewOrder();
    ASSERT_EQ(a->GetCurrentCommand().what, CMD_ATTACK);
    a->SetCommandType(CMD_STOP);
    EXPECT_EQ(a->GetNewOrder().what, CMD_PATROL);
    EXPECT_EQ(a->GetSavedOrderCount(), 1);
    ASSERT_NE(a->GetNewOrder().wherePtr, nullptr);
    EXPECT_EQ(a->GetNewOrder().wherePtr->GetPointCount(), 2);
    a->AcceptNewOrder();
    EXPECT_EQ(a->GetCurrentCommand().what, CMD_PATROL);
    EXPECT_EQ(a->GetNewOrder().what, CMD_NONE);
    EXPECT_EQ(a->GetNewOrder().wherePtr, nullptr);
    a->SetCommandType(CMD_STOP);  // no longer attacking: a plain STOP
    EXPECT_EQ(a->GetNewOrder().what, CMD_STOP);
    EXPECT_EQ(a->GetSavedOrderCount(), 1);
}

TEST_F(Queries, AGoneTargetGivesAOnePointPathAtTheObject) {
    TestObject* a = Make("testa", "A", 1, Vector3(50, 0, 70));
    TestObject* t = Make("testa", "T", 2, Vector3(500, 0, 0));
    AiCmdInfo attack(CMD_ATTACK, t, 4, false);
    a->SetCommand(attack);
    ASSERT_NE(a->GetNewOrder().wherePtr, nullptr);
    EXPECT_EQ(a->GetNewOrder().wherePtr->GetPointCount(), 2);
    // The command still names the target after it is removed, so the second SetCommand can't find
    // a goal and the path shrinks from two points to the object's own place, x 50 and z 70.
    t->Remove();
    a->SetCommand(attack);
    ASSERT_NE(a->GetNewOrder().wherePtr, nullptr);
    ASSERT_EQ(a->GetNewOrder().wherePtr->GetPointCount(), 1);
    EXPECT_FLOAT_EQ(a->GetNewOrder().wherePtr->GetPoint(0).x, a->GetPosition().x);
    EXPECT_FLOAT_EQ(a->GetNewOrder().wherePtr->GetPoint(0).z, a->GetPosition().z);
}

TEST_F(Queries, MissileReflectionDrawsZeroOneOrTwoNumbers) {
    TestObject* a = Make("testa", "A", 1);
    const auto draws = [](TestObject* o, bool& reflected, bool& hitsOwner) {
        // The copy is made before the call and then stepped until its next number equals the one
        // the real generator would give. If the call drew two, the copy's first two numbers differ
        // and the third matches, so n is 2.
        SRandom probe = *g_syncRandom;
        reflected = o->ShouldReflectMissile(hitsOwner);
        int n = 0;
        // The shared generator is copied for each comparison, so counting draws nothing from it.
        // The bound of 4 ends the loop if no number matches.
        while (n < 4 && probe.Rand(1000000) != SRandom(*g_syncRandom).Rand(1000000)) {
            ++n;
        }
        return n;
    };
    bool reflected = true, hitsOwner = false;
    EXPECT_EQ(draws(a, reflected, hitsOwner), 0);
    EXPECT_FALSE(reflected);
    EXPECT_TRUE(hitsOwner);
    a->reflectMissile = 1;
    a->reflectMissileRatio = -1.0f;  // every first draw refuses
    EXPECT_EQ(draws(a, reflected, hitsOwner), 1);
    EXPECT_FALSE(reflected);
    // Ratios of 2 let both draws succeed whatever comes up: the first decides the reflection, the
    // second whether hitsOwner is set.
    a->reflectMissileRatio = 2.0f;
    a->m_reflectHitOwnerRatio = 2.0f;
    EXPECT_EQ(draws(a, reflected, hitsOwner), 2);
    EXPECT_TRUE(reflected);
    EXPECT_TRUE(hitsOwner);
}

TEST_F(Queries, CoincidentCentresCollideWithTheUpNormal) {
    TestObject* a = Make("testa", "A", 1, Vector3(5, 5, 5));
    TestObject* b = Make("testa", "B", 1, Vector3(5, 5, 5));
    float depth = 0;
    Vector3 n, m;
    ASSERT_TRUE(a->CollideWith(*b, depth, n, m, nullptr, nullptr));
    const float r1 = a->GetSphere().radius;
    // Equal centres give no direction, so up is used. The two normals have the length of the
    // radius here, not length one.
    EXPECT_FLOAT_EQ(depth, r1);
    EXPECT_FLOAT_EQ(n.y, r1);
    EXPECT_FLOAT_EQ(m.y, -r1);
    TestObject* far = Make("testa", "F", 1, Vector3(500, 5, 5));
    EXPECT_FALSE(a->CollideWith(*far, depth, n, m, nullptr, nullptr));
}

TEST_F(Queries, IssuedCommandsAreTypeTwelveOrdersInTheRound) {
    TestObject* a = Make("testa", "A", 1);
    RoundBuffer::SetCurrent(nullptr);
    a->IssueCommand(AiCmdInfo(CMD_STOP));  // no round: nothing, no crash
    EXPECT_TRUE(QueuedOrders::IsEmpty());
    // Without a session the round hands out room in the queue of waiting
    // orders: the bytes land there.
    RoundBuffer round;
    round.Begin(0, 1, 10, 0);
    RoundBuffer::SetCurrent(&round);
    a->IssueCommand(AiCmdInfo(CMD_STOP));
    // The round is a local, so the global pointer to it is dropped before an ASSERT below can
    // leave the test.
    RoundBuffer::SetCurrent(nullptr);
    const uint32_t handle = a->GetHandle();
    const NetOrderObjectsCommand expected(&handle, 1, AiCmdInfo(CMD_STOP));
    ASSERT_EQ(QueuedOrders::GetCount(), 1);
    EXPECT_EQ(QueuedOrders::Front()->size, expected.GetSize());
    EXPECT_EQ(QueuedOrders::Front()->Bytes()[0], 12);
    QueuedOrders::Flush();
}

TEST_F(Queries, OrdersResolveHandlesWithTheirKindBits) {
    TestObject* a = Make("testa", "A", 2);
    NetEntityInfo info;
    ASSERT_TRUE(NetLookupLive(a->GetHandle(), NetEntityInfo::KIND_GAME_OBJECT, info));
    EXPECT_EQ(info.team, 2);
    EXPECT_FALSE(NetLookupLive(a->GetHandle(), NetEntityInfo::KIND_CRAFT, info));
    a->MakeCraft();
    EXPECT_TRUE(NetLookupLive(a->GetHandle(), NetEntityInfo::KIND_CRAFT, info));
    // One more bit in the handle and it finds nothing: the whole value must match.
    EXPECT_FALSE(NetLookupLive(a->GetHandle() | 0x4000u, NetEntityInfo::KIND_GAME_OBJECT, info));
    GetNetOrderServices().setCommand(a->GetHandle(), AiCmdInfo(CMD_GUARD));
    EXPECT_EQ(a->GetNewOrder().what, CMD_GUARD);
    EXPECT_EQ(HandleToLiveGameObject(a->GetHandle()), a);
    // A dying object still exists but no longer resolves as live.
    a->SetDying(true);
    EXPECT_EQ(HandleToLiveGameObject(a->GetHandle()), nullptr);
    // The program's state checksum takes the objects' checksum.
    ASSERT_NE(GetStateChecksumSources().gameObjects, nullptr);
    EXPECT_EQ(GetStateChecksumSources().gameObjects(), WorldSyncChecksum());
    const uint32_t before = WorldSyncChecksum();
    a->SetPosition(Vector3(1, 2, 3));
    EXPECT_NE(WorldSyncChecksum(), before);
}

// The objects command through the game's hooks: the one-look-up step the
// game installs commands the same units as the three hooks asked in turn
// (the node's team's live game objects that are not queueing).
TEST_F(Queries, AnObjectsCommandCommandsTheSameUnitsOnOneLookUpAsOnThree) {
    TransportLocal transport;
    CreateTwoSidedSetup(transport);  // slot 0: team 1
    TestObject* own = Make("testa", "Own", 1);
    TestObject* craft = Make("testa", "Craft", 1);
    craft->MakeCraft();
    TestObject* other = Make("testa", "Other", 2);
    TestObject* dying = Make("testa", "Dying", 1);
    dying->SetDying(true);
    TestObject* queueing = Make("testa", "Queueing", 1);
    queueing->SetCurrentKind(CMD_QUEUE);
    TestObject* attacking = Make("testa", "Attacking", 1);
    attacking->SetCurrentKind(CMD_ATTACK);
    TestObject* removed = Make("testa", "Removed", 1);
    const uint32_t removedHandle = removed->GetHandle();
    removed->Remove();
    TestObject* const units[] = {own, craft, other, dying, queueing, attacking};
    // Of these nine only Own, Craft and Attacking may take the order. Other is on team 2, Dying is
    // not live, Queueing is in CMD_QUEUE, and the last three handles name no live object.
    const uint32_t handles[] = {
        own->GetHandle(),          craft->GetHandle(),     other->GetHandle(), dying->GetHandle(),
        queueing->GetHandle(),     attacking->GetHandle(), removedHandle,      0u,
        own->GetHandle() | 0x4000u};
    const NetOrderObjectsCommand order(handles, 9, AiCmdInfo(CMD_GO, Vector3(10, 0, 10), 0, false));
    const auto commanded = [&] {
        std::vector<uint32_t> before;
        // The serials are compared rather than the orders, because on the second run the units
        // already hold the GO of the first.
        for (const TestObject* u : units) before.push_back(u->GetNewOrderSerial());
        NetOrderObjectsCommand(order).Execute(transport, 0);
        std::vector<std::string> names;
        for (size_t i = 0; i < before.size(); ++i)
            if (units[i]->GetNewOrderSerial() != before[i]) {
                names.push_back(units[i]->GetName());
                EXPECT_EQ(units[i]->GetNewOrder().what, CMD_GO);
            }
        return names;
    };
    NetOrderServices& net = GetNetOrderServices();
    ASSERT_NE(net.commandUnit, nullptr) << "the game installs the one-look-up step";
    const auto oneLookUp = commanded();
    const auto step = net.commandUnit;
    // Without the single step Execute falls back on the three separate hooks. The step is put back
    // straight after the run, since the table is shared.
    net.commandUnit = nullptr;
    const auto threeLookUps = commanded();
    net.commandUnit = step;
    const std::vector<std::string> expected = {"Own", "Craft", "Attacking"};
    EXPECT_EQ(oneLookUp, expected);
    EXPECT_EQ(threeLookUps, expected);
}

}  // namespace
