// The follow, guard, patrol, search and idle behaviours and the placing
// beside a leader, around a planet and at a station: the guard's standoff
// and warp, the idle defender's leash, the search's stuck time, the patrol
// loop, the follower's offset path, the orbit and the formation keeper's
// speed rules.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "object/ControlInterface.h"
#include "object/SmoothControl.h"
#include "object/EngineSystem.h"
#include "object/GameObjectServices.h"
#include "rules/Terramap.h"
#include "services/GameClock.h"
#include "services/SRandom.h"
#include "net/AiPath.h"
#include "tactical/FormationManager.h"
#include "ui/InterfaceUtil.h"
#include "CraftProcessFixture.h"

using namespace craft_process_test;

namespace {

const Vector3 kAt(5000, 2500, 5000);

class Behaviours : public CraftProcessWorld {
protected:
    void SetUp() override {
        CraftProcessWorld::SetUp();
        GameClockReset(100.0f);
        GetFormationServices() = FormationServices();
        GetGameObjectServices().teamRelation = [](int32_t a, int32_t b) { return a == b ? 2 : 0; };
        Terramap& map = GetTerramap();
        map.minX = map.minY = map.minZ = map.playMinX = map.playMinY = map.playMinZ = 0.0f;
        map.maxX = map.maxY = map.maxZ = map.playMaxX = map.playMaxY = map.playMaxZ = 20000.0f;
        m_savedRandom = g_syncRandom;
        g_syncRandom = &m_random;
    }
    void TearDown() override {
        g_syncRandom = m_savedRandom;
        GetFormationServices() = FormationServices();
        CraftProcessWorld::TearDown();
    }
    Craft* Flyer(const Vector3& at = kAt, int32_t team = 1, float radius = 0.0f) {
        GameObject* o = Spawn("flyer.odf", team, nullptr, at);
        EXPECT_TRUE(o && o->IsCraft());
        Craft* c = static_cast<Craft*>(o);
        c->SetImpulseSpeed(1.0f);
        if (radius > 0.0f) {
            Sphere s = c->GetSphere();
            s.radius = radius;
            c->SetSphere(s);
        }
        return c;
    }
    SRandom m_random{7, false};
    SRandom* m_savedRandom = nullptr;
};

// A guard of two crafts of radius 20 keeps 90 from the guarded craft, on
// the side of the guard; beyond 1000 from that point it flies back, with
// warp only beyond 3000.
TEST_F(Behaviours, TheGuardKeepsItsStandoffAndWarpsBackOnlyFromAfar) {
    struct Case {
        float fromPoint;  // the guard's distance beyond its guard point
        bool moves, warps;
    } cases[] = {{1500, true, false}, {2900, true, false}, {3100, true, true}};
    for (const Case& k : cases) {
        Craft* g = Flyer(kAt, 1, 20.0f);
        Craft* c = Flyer(kAt + Vector3(0, 0, 90.0f + k.fromPoint), 1, 20.0f);
        c->SetCommand(AiCmdInfo(CMD_GUARD, g, 0, false));
        Step(c);
        ASSERT_EQ(P(c).PrimaryCommand, CMD_GUARD);
        Sphere s = c->GetSphere();
        ASSERT_FLOAT_EQ(s.radius, 20.0f);
        Step(c);
        const Vector3 point = kAt + Vector3(0, 0, 90.0f);
        EXPECT_LT((P(c).SafeAnchor - point).Length(), 0.5) << k.fromPoint;
        EXPECT_EQ(c->GetControl()->m_tryWarp, k.warps) << k.fromPoint;
        GameObject::DeleteAllObjects();
    }
}

TEST_F(Behaviours, AGuardStartedBesideItsCraftTakesAnOffsetOfAtLeast300) {
    Craft* g = Flyer(kAt, 1, 20.0f);
    Craft* c = Flyer(kAt + Vector3(10, 0, 0), 1, 20.0f);
    c->SetCommand(AiCmdInfo(CMD_GUARD, g, 0, false));
    Step(c);
    EXPECT_NEAR(P(c).OffsetToTarget.Length(), 300.0, 1e-3);
    EXPECT_GT(P(c).OffsetToTarget.x, 299.0f);
    // Big crafts: 1.25 x both radii.
    Craft* big = Flyer(kAt + Vector3(0, 0, -10), 1, 200.0f);
    big->SetCommand(AiCmdInfo(CMD_GUARD, g, 0, false));
    Step(big);
    EXPECT_NEAR(P(big).OffsetToTarget.Length(), 275.0 < 300.0 ? 300.0 : 275.0, 1e-3);
    Craft* bigger = Flyer(kAt + Vector3(0, 0, -20), 1, 400.0f);
    bigger->SetCommand(AiCmdInfo(CMD_GUARD, g, 0, false));
    Step(bigger);
    EXPECT_NEAR(P(bigger).OffsetToTarget.Length(), 525.0, 1e-2);
}

// A stopped defensive computer craft hit by an enemy within its aggro range
// saves a GO to its place, leashes itself there and attacks; 1000 from its
// place the attack ends and the GO takes it back.
TEST_F(Behaviours, AnIdleDefenderLeashesItselfAndReturnsOnceTooFarAway) {
    g_computerTeam2 = true;
    Craft* c = Flyer(kAt, 2);
    Craft* enemy = Flyer(kAt + Vector3(0, 0, 500), 1);
    c->SetCommand(AiCmdInfo(CMD_TACTICS, 2, true));
    Step(c);
    c->SetCommand(AiCmdInfo(CMD_STOP));
    Step(c);
    ASSERT_EQ(P(c).Tactics, 2);
    ASSERT_EQ(P(c).PrimaryCommand, CMD_STOP);
    c->WhenLastHit = GameClockGetTime();
    c->WhoShotMe = enemy->GetHandle();
    Step(c);
    ASSERT_EQ(c->GetNewOrder().what, CMD_ATTACK);
    EXPECT_EQ(c->GetNewOrder().who, enemy->GetHandle());
    ASSERT_EQ(c->GetSavedOrderCount(), 1);
    EXPECT_EQ(c->GetSavedOrder(0).what, CMD_GO);
    EXPECT_TRUE(P(c).IsLeashSet());
    EXPECT_EQ((P(c).leashPoint - kAt).Length(), 0.0);
    Step(c);
    ASSERT_EQ(P(c).PrimaryCommand, CMD_ATTACK);
    Place(c, kAt + Vector3(999, 0, 0));
    Step(c);
    EXPECT_EQ(c->GetNewOrder().what, CMD_NONE) << "still within its aggro range";
    Place(c, kAt + Vector3(1000, 0, 0));
    Step(c);
    EXPECT_EQ(c->GetNewOrder().what, CMD_GO);
    Step(c);
    EXPECT_EQ(P(c).PrimaryCommand, CMD_GO);
    ASSERT_NE(P(c).PrimaryPath, nullptr);
    EXPECT_LT((P(c).PrimaryPath->GetPoints().back() - kAt).Length(), 0.01);
}

TEST_F(Behaviours, ASearchWithoutProgressForSixSecondsDrawsANewPoint) {
    Craft* c = Flyer();
    c->SetCommand(AiCmdInfo(CMD_SEARCH_AND_DESTROY));
    Step(c);
    ASSERT_EQ(P(c).PrimaryCommand, CMD_SEARCH_AND_DESTROY);
    EXPECT_FLOAT_EQ(P(c).ScoutRadius, 500.0f);
    // At the start the hunt point is the craft's own place: a new one is drawn.
    const Vector3 first = P(c).ScoutHuntTarget;
    ASSERT_GT((first - kAt).Length(), 1.0);
    EXPECT_GE(first.y, 5000.0f);
    EXPECT_LE(first.y, 15000.0f);
    GameClockAdvance(5.0f);
    Step(c);
    EXPECT_EQ((P(c).ScoutHuntTarget - first).Length(), 0.0) << "5 s without progress";
    GameClockAdvance(1.5f);
    Step(c);
    EXPECT_GT((P(c).ScoutHuntTarget - first).Length(), 1.0) << "more than 6 s without progress";
}

TEST(HuntPoints, ANarrowBoxDrawsWithScaleZero) {
    struct {
        float lo, hi, scale;
    } cases[] = {{0, 1000, 799.9f}, {0, 200.1f, 0.0f}, {0, 150, 0.0f}, {-500, 500, 799.9f}};
    for (const auto& k : cases) EXPECT_NEAR(CraftProcess::HuntScale(k.lo, k.hi), k.scale, 1e-3) << k.hi;
}

TEST_F(Behaviours, ShadowDoesNothing) {
    Craft* c = Flyer();
    c->SetCommand(AiCmdInfo(CMD_GO, kAt + Vector3(0, 0, 3000), 0, false));
    Step(c);
    ASSERT_EQ(P(c).PrimaryCommand, CMD_GO);
    c->SetCommand(AiCmdInfo(CMD_SHADOW, c, 0, false));
    Step(c);
    Step(c);
    EXPECT_EQ(P(c).PrimaryCommand, CMD_GO);
    EXPECT_EQ(c->GetNewOrder().what, CMD_NONE);
}

TEST_F(Behaviours, APatrolPathLoops) {
    Craft* c = Flyer();
    // The record owns its unnamed path.
    auto* path = new AiPath(kAt);
    path->ReplacePoints({kAt, kAt + Vector3(3000, 0, 0), kAt + Vector3(3000, 0, 3000)});
    c->SetCommand(AiCmdInfo(CMD_PATROL, path, false, false));
    Step(c);
    ASSERT_EQ(P(c).PrimaryCommand, CMD_PATROL);
    ASSERT_NE(P(c).PrimaryPath, nullptr);
    EXPECT_EQ(P(c).PrimaryPath->pathType, AiPath::TYPE_PATROLLED);
    P(c).PrimaryPathNum = 2;
    Place(c, kAt + Vector3(3000, 0, 3000));
    Step(c);
    EXPECT_EQ(P(c).PrimaryPathNum, 0);
    EXPECT_EQ(P(c).PrimaryCommand, CMD_PATROL);
}

// A follower without formation keeping flies the leader's plan shifted by
// its offset in each leg's frame; without a plan it waits beside the leader
// and takes the plan once there is one.
TEST_F(Behaviours, AFollowerTakesTheLeadersPlanShiftedOrWaitsForOne) {
    Craft* leader = Flyer();
    Craft* f = Flyer(kAt + Vector3(-200, 0, 0));
    f->SetCommand(AiCmdInfo(CMD_FOLLOW, leader, Vector3(-200, 0, 0), 0, false));
    for (int i = 0; i < 4; ++i) Step(f);
    EXPECT_EQ(P(f).PrimaryCommand, CMD_FOLLOW) << "a resting leader is still followed";

    Craft* g = Flyer(kAt + Vector3(-200, 0, 0));
    leader->SetCommand(AiCmdInfo(CMD_GO, kAt + Vector3(0, 0, 4000), 0, false));
    Step(leader);
    ASSERT_NE(P(leader).PlannedPath, nullptr);
    g->SetCommand(AiCmdInfo(CMD_FOLLOW, leader, Vector3(-200, 0, 0), 0, false));
    for (int i = 0; i < 4 && P(g).PrimaryCommand != CMD_GO; ++i) Step(g);
    ASSERT_EQ(P(g).PrimaryCommand, CMD_GO);
    ASSERT_NE(P(g).PrimaryPath, nullptr);
    // The leg runs along +z: the offset's x stays x.
    const Vector3 end = P(g).PrimaryPath->GetPoints().back();
    const Vector3 expected = P(leader).PlannedPath->GetPoints().back() + Vector3(-200, 0, 0);
    EXPECT_LT((end - expected).Length(), 0.01) << end.x << " " << end.z;
    // The follower that waited takes the plan too.
    for (int i = 0; i < 4 && P(f).PrimaryCommand != CMD_GO; ++i) Step(f);
    EXPECT_EQ(P(f).PrimaryCommand, CMD_GO);
}

// A FOLLOW that names no offset (the palette's: a target and no point)
// keeps the follower's present place in the leader's frame; the group
// move's names its slot. The leader looks along +x here.
TEST_F(Behaviours, AFollowWithoutAPointKeepsThePlaceTheFollowerHas) {
    Craft* leader = Flyer(kAt + Vector3(3000, 0, 2000));
    Matrix34 turned = leader->GetMatrix();
    turned.SetRow(0, Vector3(0, 0, -1));
    turned.SetRow(2, Vector3(1, 0, 0));
    leader->SetTransform(turned);
    const struct {
        const char* what;
        Vector3 at;  // the follower, from the leader
        bool point;  // the record names the offset (0, 0, -300)
        Vector3 offset;
    } cases[] = {
        {"beside, no point", Vector3(0, 0, 400), false, Vector3(-400, 0, 0)},
        {"behind, no point", Vector3(-500, 0, 0), false, Vector3(0, 0, -500)},
        {"far, with a point", Vector3(0, 0, 4000), true, Vector3(0, 0, -300)},
    };
    for (const auto& c : cases) {
        Craft* f = Flyer(leader->GetPosition() + c.at);
        f->SetCommand(c.point ? AiCmdInfo(CMD_FOLLOW, leader, Vector3(0, 0, -300), 0, false)
                              : AiCmdInfo(CMD_FOLLOW, leader, 0, false));
        Step(f);
        ASSERT_EQ(P(f).PrimaryCommand, CMD_FOLLOW) << c.what;
        EXPECT_LT((P(f).OffsetToTarget - c.offset).Length(), 0.01)
            << c.what << ": " << P(f).OffsetToTarget.x << " " << P(f).OffsetToTarget.z;
    }
}

// With formation keeping a follower holds its place beside a stopped leader.
TEST_F(Behaviours, AFormationFollowerHoldsStationBesideTheStoppedLeader) {
    Craft* leader = Flyer();
    Craft* f = Flyer(kAt + Vector3(-1500, 0, 0));
    f->SetCommand(AiCmdInfo(CMD_FOLLOW, leader, Vector3(-200, 0, 0), 1, false));
    for (int i = 0; i < 4; ++i) Step(f);
    EXPECT_EQ(P(f).PrimaryCommand, CMD_FOLLOW);
    EXPECT_GE(P(f).FollowThisCommand, -1);
    const Vector3 forward = leader->GetMatrix().GetRow(2);
    ASSERT_GT(forward.z, 0.99f);
    EXPECT_LT((P(f).WhereIAmHeadingNow - (kAt + Vector3(-200, 0, 0))).Length(), 0.01);
    Place(f, kAt + Vector3(-200, 0, 0));
    Step(f);
    EXPECT_TRUE(P(f).inFormationSlot);
}

TEST_F(Behaviours, TheFormationKeepersSpeedRules) {
    Craft* leader = Flyer();
    Craft* f = Flyer(kAt + Vector3(-200, 0, 0));
    CraftProcess& p = P(f);
    p.OffsetToTarget = Vector3(-200, 0, 0);
    const Vector3 ahead(0, 0, 1);
    // At its place beside a stopped leader: in the slot.
    f->ResetControl(0.033f);
    EXPECT_TRUE(p.KeepStationRelative(*leader, ahead, 10.0f));
    EXPECT_TRUE(p.inFormationSlot);
    // A leader faster than 5: never in the slot; at the place itself 0.2 x
    // the speed given.
    leader->m_velocity = Vector3(0, 0, 6);
    f->ResetControl(0.033f);
    EXPECT_FALSE(p.KeepStationRelative(*leader, ahead, 10.0f));
    EXPECT_FALSE(p.inFormationSlot);
    EXPECT_NEAR(f->GetControl()->m_speedCap, std::min(2.0f, Top(f)), 1e-4);
    // Half the arrival radius from the place: the blend 0.8 x 0.5 + 0.2.
    Place(f, kAt + Vector3(-200, 0, -25));
    f->ResetControl(0.033f);
    f->GetControl()->m_arrivalRadius = 50.0f;
    EXPECT_FALSE(p.KeepStationRelative(*leader, ahead, 10.0f));
    EXPECT_NEAR(f->GetControl()->m_speedCap, std::min(6.0f, Top(f)), 1e-3);
    // Its place behind it while the leader runs: the warp request goes.
    Place(f, kAt + Vector3(-200, 0, 500));
    f->ResetControl(0.033f);
    f->GetControl()->m_tryWarp = true;
    EXPECT_FALSE(p.KeepStationRelative(*leader, ahead, 10.0f));
    EXPECT_FALSE(f->GetControl()->m_tryWarp);
    // A zero heading declines.
    EXPECT_FALSE(p.KeepStationRelative(*leader, Vector3(), 10.0f));
}

TEST_F(Behaviours, TheFormationOffsetNeedsTheSameFormationAndSlotsInside) {
    CreateFormationManager();
    int32_t id = -1;
    for (int32_t i = 0; i < FormationManager::kTableSize && id < 0; ++i)
        if (const Formation* f = GetFormationManager()->Get(i); f && f->slots.size() >= 2) id = i;
    ASSERT_GE(id, 0);
    Craft* leader = Flyer();
    Craft* f = Flyer(kAt + Vector3(-200, 0, 0));
    P(f).SetFormationNum(id);
    P(leader).SetFormationSlot(0, 1.0f);
    P(f).SetFormationSlot(1, 2.0f);
    P(f).SetFleetLeader(leader->GetHandle());
    EXPECT_EQ(P(f).formationLeader, leader->GetHandle());
    const Vector3 kept(1, 2, 3);
    P(f).OffsetToTarget = kept;
    P(leader).SetFormationNum(4);
    EXPECT_FALSE(P(f).UpdateFormationOffset());
    EXPECT_EQ((P(f).OffsetToTarget - kept).Length(), 0.0);
    P(leader).SetFormationNum(id);
    ASSERT_TRUE(P(f).UpdateFormationOffset());
    const Formation& shape = *GetFormationManager()->Get(id);
    const Vector3 expected = (shape.slots[1].position - shape.slots[0].position) * 2.0f;
    EXPECT_LT((P(f).OffsetToTarget - expected).Length(), 1e-4);
    // A slot beyond the formation's (as a damaged save might hold).
    P(f).OffsetToTarget = kept;
    P(f).SetFormationSlot(999, 1.0f);
    EXPECT_FALSE(P(f).UpdateFormationOffset());
    EXPECT_EQ((P(f).OffsetToTarget - kept).Length(), 0.0);
    DeleteFormationManager();
}

TEST_F(Behaviours, AMemberWhosePlaceIsBehindItDropsWarp) {
    Craft* leader = Flyer();
    leader->m_velocity = Vector3(0, 0, 50);
    Craft* f = Flyer(kAt + Vector3(0, 0, 800));
    P(f).OffsetToTarget = Vector3();
    f->ResetControl(0.033f);
    f->GetControl()->m_tryWarp = true;
    EXPECT_FALSE(P(f).KeepStationRelative(*leader, Vector3(0, 0, 1), 10.0f));
    EXPECT_FALSE(f->GetControl()->m_tryWarp);
    EXPECT_FALSE(P(f).inFormationSlot);
}

int g_orbiters = 0;

TEST_F(Behaviours, AnOrbitFliesInThenCirclesSlowlyAndAddsTheOrbiterOnce) {
    g_orbiters = 0;
    GetCraftProcessServices().addOrbiter = [](GameObject&, uint32_t) { ++g_orbiters; };
    PlanetClass planetPrototype;
    GameObject* planet = Spawn("world.odf", 0, nullptr, kAt);
    ASSERT_NE(planet, nullptr);
    ASSERT_TRUE(planet->IsPlanet());
    Sphere s = planet->GetSphere();
    s.radius = 1000.0f;
    planet->SetSphere(s);
    Craft* c = Flyer(kAt + Vector3(6000, 0, 0));
    c->SetCommand(AiCmdInfo(CMD_DOCK, planet, 0, false));
    Step(c);
    ASSERT_EQ(P(c).PrimaryCommand, CMD_ORBIT);
    EXPECT_TRUE(P(c).IsOrbitingTarget(planet));
    const float R = c->GetSphere().radius + 1000.0f + 700.0f;
    Step(c);
    EXPECT_LT((P(c).SafeAnchor - (kAt + Vector3(R, 0, 0))).Length(), 0.5) << "flies to R + its margin";
    EXPECT_EQ(P(c).OrbitStatus, 0);
    // Within R + 100: the first point across the planet, the orbiter added.
    Place(c, kAt + Vector3(R + 50.0f, 0, 0));
    Step(c);
    EXPECT_EQ(P(c).OrbitStatus, 1);
    EXPECT_EQ(g_orbiters, 1);
    EXPECT_LE(c->GetControl()->m_speedCap, 50.0f);
    EXPECT_LT((P(c).NextOrbitPoint - (kAt + Vector3(-R, 0, 0))).Length(), 0.5);
    // The destination marker of an orbit stands at that point.
    EXPECT_EQ((GetProcessTargetPoint(c->GetCraftProcess()) - P(c).NextOrbitPoint).Length(), 0.0);
    EXPECT_EQ(GetProcessTargetPoint(nullptr).Length(), 0.0);
    // The next re-pointing alternates the status and adds nobody.
    Place(c, kAt + Vector3(-R, 0, 0));
    Step(c);
    EXPECT_EQ(P(c).OrbitStatus, 2);
    EXPECT_EQ(g_orbiters, 1);
    // Straight above the centre no direction forms: the point stays.
    P(c).OrbitStatus = 1;
    const Vector3 before = P(c).NextOrbitPoint;
    Place(c, kAt + Vector3(0, 400, 0));
    Step(c);
    EXPECT_EQ((P(c).NextOrbitPoint - before).Length(), 0.0);
}

// The circle runs the other way round a planet that spins the other way.
TEST_F(Behaviours, AnOrbitTurnsWithThePlanetsSpin) {
    PlanetClass planetPrototype;
    double turn[2] = {};
    for (int k = 0; k < 2; ++k) {
        GameObject* planet = Spawn("world.odf", 0, nullptr, kAt);
        ASSERT_NE(planet, nullptr);
        planet->m_omega = Vector3(0, k == 0 ? 0.1f : -0.1f, 0);
        Craft* c = Flyer(kAt + Vector3(5000, 0, 0));
        auto* control = dynamic_cast<SmoothControl*>(c->GetControl());
        ASSERT_NE(control, nullptr);
        c->SetCommand(AiCmdInfo(CMD_DOCK, planet, 0, false));
        Step(c);
        const float R = c->GetSphere().radius + planet->GetSphere().radius + 700.0f;
        Place(c, kAt + Vector3(R, 0, 0));
        Step(c);
        ASSERT_EQ(P(c).PrimaryCommand, CMD_ORBIT);
        // The vertical part of (radius x velocity) says which way it turns.
        const Vector3 v = control->m_desiredDirection;
        turn[k] = double(R) * v.z;
        GameObject::DeleteAllObjects();
    }
    EXPECT_NE(turn[0], 0.0);
    EXPECT_LT(turn[0] * turn[1], 0.0);
}

TEST_F(Behaviours, ADockingWithoutAQueueEndsInStop) {
    Craft* yard = Flyer(kAt + Vector3(2000, 0, 0));
    yard->m_kindFlags |= 0x200u;
    for (int32_t kind : {CMD_DOCK, CMD_GET_SUPER_REPAIR}) {
        Craft* c = Flyer();
        c->SetCommand(AiCmdInfo(kind, yard, 0, false));
        Step(c);
        Step(c);
        Step(c);
        EXPECT_EQ(P(c).PrimaryCommand, CMD_STOP) << kind;
    }
}

// A player's hunt point never lies in a concealing nebula; a computer's may.
TEST_F(Behaviours, APlayersHuntPointsAvoidConcealingNebulas) {
    GetCraftProcessServices().insideConcealingNebula = [](const Vector3& p) { return p.x < 10000.0f; };
    g_computerTeam2 = true;
    Craft* player = Flyer(kAt, 1);
    Craft* computer = Flyer(kAt, 2);
    int32_t inside = 0;
    for (int i = 0; i < 40; ++i) {
        Vector3 p;
        ASSERT_TRUE(P(player).PickRandomHuntPoint(p));
        EXPECT_GE(p.x, 10000.0f);
        ASSERT_TRUE(P(computer).PickRandomHuntPoint(p));
        inside += p.x < 10000.0f ? 1 : 0;
    }
    EXPECT_GT(inside, 0);
}

// An idle cargo ship or freighter of a computer side does not defend
// itself; a computer scout sent out scouting holds its fire (hold flag),
// and one kept for regular attacks does nothing of its own.
TEST_F(Behaviours, IdleTradersAndScoutsDoNotEngageOfTheirOwn) {
    g_computerTeam2 = true;
    struct Case {
        const char* file;
        uint32_t kind;
        int32_t scoutRole;
        int32_t order;
    } cases[] = {
        {"ship.odf", 0u, 0, CMD_ATTACK},        {"ship.odf", 0x80u, 0, CMD_NONE},
        {"ship.odf", 0x40000000u, 0, CMD_NONE}, {"scoutship.odf", 0u, 1, CMD_SCOUT},
        {"scoutship.odf", 0u, 2, CMD_NONE},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.file << " " << k.kind << " " << k.scoutRole);
        GameObject* o = Spawn(k.file, 2, nullptr, kAt);
        ASSERT_TRUE(o && o->IsCraft());
        Craft* c = static_cast<Craft*>(o);
        Craft* enemy = Flyer(kAt + Vector3(0, 0, 500), 1);
        c->m_kindFlags |= k.kind;
        P(c).m_scoutReservedForRegularAttacks = k.scoutRole;
        c->WhenLastHit = GameClockGetTime();
        c->WhoShotMe = enemy->GetHandle();
        c->SetCommand(AiCmdInfo(CMD_STOP));
        Step(c);
        ASSERT_EQ(P(c).PrimaryCommand, CMD_STOP);
        EXPECT_EQ(c->GetNewOrder().what, k.order);
        EXPECT_EQ(c->m_hold != 0, k.order == CMD_SCOUT);
        GameObject::DeleteAllObjects();
    }
}

float g_formationWarpSpeed = 1.0f, g_formationImpulseSpeed = 3.0f;
bool g_userFleetAtWarp = false;

// The fleet's formation speeds: a member following a warping leader takes
// 0.8 x the fleet's formation warp speed (the leader's top speed without a
// fleet), one keeping its formation place the formation impulse speed; a
// player's member of a user fleet moving at warp asks for warp itself.
TEST_F(Behaviours, FormationMembersTakeTheirFleetsSpeedsAndWarp) {
    FormationServices& f = GetFormationServices();
    f.fleetFormationSpeed = [](int32_t, bool warp) {
        return warp ? g_formationWarpSpeed : g_formationImpulseSpeed;
    };
    f.isUserFormationFleet = [](int32_t, bool& formationless) {
        formationless = false;
        return true;
    };
    f.fleetMovesAtWarp = [](int32_t) { return g_userFleetAtWarp; };
    f.fleetOrientation = [](int32_t, Vector3& out) {
        out = Vector3(0, 0, 1);
        return true;
    };
    Craft* leader = Flyer();
    Craft* m = Flyer(kAt + Vector3(-200, 0, 0));
    CraftProcess& p = P(m);
    p.OffsetToTarget = Vector3(-200, 0, 0);
    const Vector3 ahead(0, 0, 1);
    leader->m_velocity = Vector3(0, 0, 6);
    leader->GetControl()->m_tryWarp = true;
    struct Case {
        int32_t fleet;
        float cap;
    } cases[] = {{4, std::min(0.8f * g_formationWarpSpeed, Top(m))}, {-1, std::min(Top(leader), Top(m))}};
    for (const Case& k : cases) {
        m->m_AIFleet = k.fleet;
        m->ResetControl(0.033f);
        EXPECT_FALSE(p.KeepStationRelative(*leader, ahead, 10.0f));
        EXPECT_NEAR(m->GetControl()->m_speedCap, k.cap, 1e-4) << k.fleet;
    }
    leader->GetControl()->m_tryWarp = false;
    m->m_AIFleet = 4;
    p.formationLeader = leader->GetHandle();
    m->ResetControl(0.033f);
    EXPECT_FALSE(p.KeepFormationPlace(true));
    EXPECT_NEAR(m->GetControl()->m_speedCap, std::min(0.2f * g_formationImpulseSpeed, Top(m)), 1e-4);

    // Away from its place, beside a stopped leader: warp only through the
    // user fleet's warp move, and only for a player's craft.
    leader->m_velocity = Vector3();
    Place(m, kAt + Vector3(-200, 0, 3000));
    for (const bool atWarp : {false, true}) {
        g_userFleetAtWarp = atWarp;
        m->ResetControl(0.033f);
        p.KeepStationRelative(*leader, ahead, 10.0f);
        EXPECT_EQ(m->GetControl()->m_tryWarp, atWarp);
    }
    g_computerTeam2 = true;
    Craft* cm = Flyer(kAt + Vector3(-200, 0, 3000), 2);
    cm->m_AIFleet = 4;
    P(cm).OffsetToTarget = Vector3(-200, 0, 0);
    cm->ResetControl(0.033f);
    P(cm).KeepStationRelative(*leader, ahead, 10.0f);
    EXPECT_FALSE(cm->GetControl()->m_tryWarp);
}

}  // namespace
