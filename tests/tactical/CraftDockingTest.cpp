// Docking at a station's queue, leaving it, the repair-station choice, the
// retreat point, the follow and guard detours through wormholes and the
// scout's next point, with stand-in queues, stations, wormholes and
// strategic map installed through the services tables.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "object/ControlInterface.h"
#include "object/EngineSystem.h"
#include "object/GameObjectServices.h"
#include "rules/Terramap.h"
#include "services/GameClock.h"
#include "services/SRandom.h"
#include "net/AiPath.h"
#include "tactical/AITeam.h"
#include "tactical/FormationManager.h"
#include "CraftProcessFixture.h"

using namespace craft_process_test;

namespace {

const Vector3 kAt(5000, 2500, 5000);

// A station's queue as the craft process sees it.
struct StandInQueue {
    Vector3 entry;
    bool canLeave = true;
    int32_t admitted = 0, removed = 0;
    uint32_t lastAdmitted = 0;
};
StandInQueue* g_queue = nullptr;

// Freighters and the world's other stand-ins.
struct StandIns {
    int32_t waitingOn = 0, waitingOff = 0, dropped = 0;
    std::vector<GameObject*> stations;
    std::vector<int32_t> queued;
    GameObject* shipyard = nullptr;
    bool hasHome = false;
    Vector3 home;
    uint32_t wormhole = 0;
    bool wormholeUsable = true;
    std::vector<Vector3> unreachable;
    bool hasUnexplored = false;
    Vector3 unexplored;
    float scoutChance = 0.0f;
    int32_t advisor = -1;
};
StandIns g_world;

class Docking : public CraftProcessWorld {
protected:
    void SetUp() override {
        CraftProcessWorld::SetUp();
        GameClockReset(100.0f);
        GetFormationServices() = FormationServices();
        GetStrategicAIServices() = StrategicAIServices();
        GetGameObjectServices().teamRelation = [](int32_t a, int32_t b) { return a == b ? 2 : 0; };
        Terramap& map = GetTerramap();
        map.minX = map.minY = map.minZ = map.playMinX = map.playMinY = map.playMinZ = 0.0f;
        map.maxX = map.maxY = map.maxZ = map.playMaxX = map.playMaxY = map.playMaxZ = 20000.0f;
        m_savedRandom = g_syncRandom;
        g_syncRandom = &m_random;
        g_world = StandIns();
        g_queue = &m_queue;
        CraftProcessServices& s = GetCraftProcessServices();
        s.dockingQueueOf = [](GameObject&) -> void* { return g_queue; };
        s.providerQueueOf = [](GameObject&, Craft&) -> void* { return g_queue; };
        s.queueEntryPoint = [](void* q, const Craft&) { return static_cast<StandInQueue*>(q)->entry; };
        s.queueAdmit = [](void* q, Craft& c) {
            auto* queue = static_cast<StandInQueue*>(q);
            ++queue->admitted;
            queue->lastAdmitted = c.GetHandle();
        };
        s.queueCanLeave = [](void* q, const Craft&) { return static_cast<StandInQueue*>(q)->canLeave; };
        s.queueRemove = [](void* q, Craft&) { ++static_cast<StandInQueue*>(q)->removed; };
        s.setFreighterWaiting = [](Craft&, bool on) { ++(on ? g_world.waitingOn : g_world.waitingOff); };
        s.dropHeldResourceAssignment = [](Craft&) { ++g_world.dropped; };
        s.repairStations = [](int32_t, GameObject** out, int32_t* queued, int32_t max) {
            const int32_t n = std::min(max, int32_t(g_world.stations.size()));
            for (int32_t i = 0; i < n; ++i) {
                out[i] = g_world.stations[size_t(i)];
                queued[i] = g_world.queued[size_t(i)];
            }
            return n;
        };
        s.nearestShipyard = [](const GameObject&, int32_t) { return g_world.shipyard; };
        s.takesQueues = [](const GameObject& o) { return o.GetHandle() == g_world.wormhole; };
        s.wormholeUsableBy = [](const GameObject&, const Craft&) { return g_world.wormholeUsable; };
        s.advisorEvent = [](int32_t event, Craft&, int32_t) { g_world.advisor = event; };
        StrategicAIServices& a = GetStrategicAIServices();
        a.homePoint = [](int32_t, Vector3& out) {
            out = g_world.home;
            return g_world.hasHome;
        };
        a.reportUnreachable = [](int32_t, const Vector3& p) { g_world.unreachable.push_back(p); };
        a.nextUnexploredPoint = [](int32_t, const Vector3&, float, Vector3& out) {
            out = g_world.unexplored;
            return g_world.hasUnexplored;
        };
        a.profileScoutChance = [](int32_t) { return g_world.scoutChance; };
    }
    void TearDown() override {
        g_syncRandom = m_savedRandom;
        g_queue = nullptr;
        g_world = StandIns();
        GetFormationServices() = FormationServices();
        GetStrategicAIServices() = StrategicAIServices();
        CraftProcessWorld::TearDown();
    }
    Craft* Flyer(const Vector3& at = kAt, int32_t team = 1) {
        GameObject* o = Spawn("flyer.odf", team, nullptr, at);
        EXPECT_TRUE(o && o->IsCraft());
        Craft* c = static_cast<Craft*>(o);
        c->SetImpulseSpeed(1.0f);
        return c;
    }
    Craft* Shipyard(const Vector3& at) {
        Craft* y = Flyer(at);
        y->m_kindFlags |= 0x200u;
        return y;
    }
    StandInQueue m_queue;
    SRandom m_random{11, false};
    SRandom* m_savedRandom = nullptr;
};

// Only x and z count toward the entry point; a computer craft in a fight
// flies on from afar, holds within 200 and waits at the entry point; a
// player's craft always enters.
TEST_F(Docking, TheDockingCraftEntersTheQueueUnlessItIsFighting) {
    struct Case {
        const char* what;
        bool computer, craftHit, stationHit;
        Vector3 fromEntry;
        bool moves, enters;
    } cases[] = {
        {"far", false, false, false, {0, 0, -1000}, true, false},
        {"at the entry", false, false, false, {10, 0, 0}, false, true},
        {"far above the entry", false, false, false, {10, 5000, 0}, false, true},
        {"a player's craft hit", false, true, false, {10, 0, 0}, false, true},
        {"computer hit, far", true, true, false, {0, 0, -1000}, true, false},
        {"computer hit, within 200", true, true, false, {0, 0, -150}, false, false},
        {"computer hit, at the entry", true, true, false, {10, 0, 0}, false, false},
        {"computer, station hit", true, false, true, {10, 0, 0}, false, false},
        {"computer in peace", true, false, false, {10, 0, 0}, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        g_computerTeam2 = k.computer;
        m_queue = StandInQueue();
        Craft* yard = Shipyard(kAt);
        m_queue.entry = kAt + Vector3(0, 0, -500);
        Craft* c = Flyer(m_queue.entry + k.fromEntry, 2);
        if (k.craftHit) c->WhenLastHit = GameClockGetTime();
        if (k.stationHit) yard->WhenLastHit = GameClockGetTime();
        c->SetCommand(AiCmdInfo(CMD_DOCK, yard, 0, false));
        Step(c);
        ASSERT_EQ(P(c).PrimaryCommand, CMD_DOCK);
        EXPECT_EQ(P(c).movedThisCycle, k.moves);
        EXPECT_EQ(m_queue.admitted > 0, k.enters);
        if (k.enters) {
            EXPECT_EQ(m_queue.lastAdmitted, c->GetHandle());
            EXPECT_EQ(c->GetNewOrder().what, CMD_QUEUE);
            EXPECT_EQ(c->GetNewOrder().who, yard->GetHandle());
        } else {
            EXPECT_EQ(P(c).PrimaryCommand, CMD_DOCK);
        }
        GameObject::DeleteAllObjects();
    }
}

TEST_F(Docking, AStationWithoutAQueueEndsTheDockingWithStop) {
    GetCraftProcessServices().dockingQueueOf = [](GameObject&) -> void* { return nullptr; };
    Craft* yard = Shipyard(kAt);
    Craft* c = Flyer(kAt + Vector3(0, 0, -2000));
    c->SetCommand(AiCmdInfo(CMD_DOCK, yard, 0, false));
    Step(c);
    Step(c);
    Step(c);
    EXPECT_EQ(P(c).PrimaryCommand, CMD_STOP);
    EXPECT_EQ(m_queue.admitted, 0);
}

// Leaving a queue: only when the queue lets the craft go; asked to leave
// and held, the craft keeps a leave request and refuses the new command.
TEST_F(Docking, DequeLeavesOnlyWhenTheQueueLetsGo) {
    struct Case {
        bool canLeave, leave;
        bool answer, requested, removed, stillQueued;
    } cases[] = {
        {false, true, false, true, false, true},
        {false, false, false, false, false, true},
        {true, false, true, false, false, true},
        {true, true, true, false, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.canLeave << k.leave);
        m_queue = StandInQueue();
        m_queue.canLeave = k.canLeave;
        Craft* yard = Shipyard(kAt);
        Craft* c = Flyer(kAt + Vector3(0, 0, -500));
        CraftProcess& p = P(c);
        p.PrimaryCommand = CMD_QUEUE;
        p.QueueDestination = yard->GetHandle();
        p.QueueManagerPtr = &m_queue;
        c->JoinQueue(yard);
        EXPECT_EQ(p.Deque(k.leave), k.answer);
        EXPECT_EQ(c->queueLeaveRequested, k.requested);
        EXPECT_EQ(m_queue.removed, k.removed ? 1 : 0);
        EXPECT_EQ(c->queueStage > 0, k.stillQueued);
        EXPECT_EQ(p.QueueManagerPtr != nullptr, k.stillQueued);
        GameObject::DeleteAllObjects();
    }
    // Through the intake: a held craft stays in its queue.
    m_queue = StandInQueue();
    m_queue.canLeave = false;
    Craft* yard = Shipyard(kAt);
    Craft* c = Flyer(kAt + Vector3(0, 0, -500));
    P(c).PrimaryCommand = CMD_QUEUE;
    P(c).QueueDestination = yard->GetHandle();
    P(c).QueueManagerPtr = &m_queue;
    c->SetCommand(AiCmdInfo(CMD_GO, kAt + Vector3(0, 0, 3000), 0, false));
    Step(c);
    EXPECT_EQ(P(c).PrimaryCommand, CMD_QUEUE);
    EXPECT_TRUE(c->queueLeaveRequested);
    // A decommissioning craft never leaves.
    c->m_decommissionID = 3;
    m_queue.canLeave = true;
    EXPECT_FALSE(P(c).Deque(true));
}

// A trade leg: on its way while the entry point is away or the station
// moves; there, admitted with QUEUE, and a computer freighter drops its
// resource assignment.
TEST_F(Docking, ApproachStationQueueWaitsForAStillStationAndThenQueues) {
    g_computerTeam2 = true;
    Craft* station = Flyer(kAt);
    m_queue.entry = kAt + Vector3(0, 0, -400);
    Craft* f = Flyer(kAt + Vector3(0, 0, -2000), 2);
    f->m_kindFlags |= 0x80u;
    f->ResetControl(0.033f);
    P(f).ApproachStationQueue(station, f);
    EXPECT_EQ(g_world.waitingOn, 1);
    EXPECT_EQ(m_queue.admitted, 0);
    Place(f, m_queue.entry + Vector3(0, 300, 0));
    station->m_velocity = Vector3(0.5f, 0, 0);
    P(f).ApproachStationQueue(station, f);
    EXPECT_EQ(g_world.waitingOn, 2) << "the station still moves";
    EXPECT_EQ(m_queue.admitted, 0);
    station->m_velocity = Vector3();
    P(f).ApproachStationQueue(station, f);
    EXPECT_EQ(m_queue.admitted, 1);
    EXPECT_EQ(f->GetNewOrder().what, CMD_QUEUE);
    EXPECT_EQ(f->GetNewOrder().who, station->GetHandle());
    EXPECT_EQ(g_world.waitingOff, 1);
    EXPECT_EQ(g_world.dropped, 1);
}

// The repair station with the least travel time plus 5 per craft queued;
// equal costs go to the lower handle.
TEST_F(Docking, TheRepairStationChoiceWeighsTravelAndQueue) {
    g_computerTeam2 = true;
    Craft* c = Flyer(kAt, 2);
    const float v = Top(c);
    ASSERT_GT(v, 0.0f);
    const float r = c->GetSphere().radius;
    auto stationAt = [&](float seconds) {
        Craft* s = Flyer(kAt + Vector3(seconds * v + 2.0f * r, 0, 0));
        Sphere sphere = s->GetSphere();
        sphere.radius = r;
        s->SetSphere(sphere);
        return s;
    };
    Craft* a = stationAt(20.0f);
    Craft* b = stationAt(2.0f);
    struct Case {
        int32_t queuedA, queuedB;
        Craft* best;
    } cases[] = {{0, 4, a}, {0, 3, b}, {2, 2, b}, {0, 0, b}};
    for (const Case& k : cases) {
        g_world.stations = {a, b};
        g_world.queued = {k.queuedA, k.queuedB};
        EXPECT_EQ(P(c).BestRepairStation(), k.best) << k.queuedA << " " << k.queuedB;
    }
    Craft* twin = stationAt(20.0f);
    g_world.stations = {twin, a};
    g_world.queued = {0, 0};
    EXPECT_EQ(P(c).BestRepairStation(), a->GetHandle() < twin->GetHandle() ? a : twin);

    // A damaged computer craft docks there; with its hold flag it does not.
    const int32_t flee = cfg_FleeDisable;
    cfg_FleeDisable = 0;
    g_world.stations = {a, b};
    g_world.queued = {0, 4};
    c->m_hold = 1;
    EXPECT_FALSE(P(c).RetreatForRepair(2.0f, 0.0f, false));
    c->m_hold = 0;
    EXPECT_TRUE(P(c).RetreatForRepair(2.0f, 0.0f, false));
    EXPECT_EQ(c->GetNewOrder().what, CMD_DOCK);
    EXPECT_EQ(c->GetNewOrder().who, a->GetHandle());
    cfg_FleeDisable = flee;
}

TEST_F(Docking, ARepairOrderGoesToTheBestStationOrIsRefusedAloud) {
    Craft* c = Flyer(kAt);
    c->SetCommand(AiCmdInfo(CMD_GET_SUPER_REPAIR, static_cast<const GameObject*>(nullptr), 0, true));
    Step(c);
    EXPECT_EQ(g_world.advisor, 42) << "CannotRepair";
    Step(c);
    Step(c);
    EXPECT_EQ(P(c).PrimaryCommand, CMD_STOP);

    Craft* yard = Shipyard(kAt + Vector3(3000, 0, 0));
    g_world.stations = {yard};
    g_world.queued = {0};
    Craft* d = Flyer(kAt + Vector3(0, 0, 100));
    d->SetCommand(AiCmdInfo(CMD_GET_SUPER_REPAIR, static_cast<const GameObject*>(nullptr), 0, true));
    Step(d);
    EXPECT_EQ(P(d).PrimaryCommand, CMD_GET_SUPER_REPAIR);
    EXPECT_EQ(P(d).GotoObject, yard->GetHandle());
    m_queue.entry = yard->GetPosition() + Vector3(-500, 0, 0);
    Step(d);
    EXPECT_TRUE(P(d).movedThisCycle) << "the docking update flies it there";
}

TEST_F(Docking, TheRetreatPointLiesBeyondTheShipyardOrAtANearerHome) {
    g_computerTeam2 = true;
    Craft* c = Flyer(kAt, 2);
    EXPECT_EQ((P(c).GetRetreatPoint() - kAt).Length(), 0.0) << "no shipyard";
    Craft* yard = Shipyard(kAt + Vector3(1000, 0, 0));
    g_world.shipyard = yard;
    const float across = 1.2f * (yard->GetSphere().radius + c->GetSphere().radius);
    const Vector3 beyond = yard->GetPosition() + Vector3(across, 0, 0);
    EXPECT_LT((P(c).GetRetreatPoint() - beyond).Length(), 1e-3);
    g_world.hasHome = true;
    g_world.home = kAt + Vector3(0, 0, 5000);
    EXPECT_LT((P(c).GetRetreatPoint() - beyond).Length(), 1e-3) << "home farther";
    g_world.home = kAt + Vector3(0, 0, 500);
    EXPECT_LT((P(c).GetRetreatPoint() - g_world.home).Length(), 1e-3);
    Craft* player = Flyer(kAt, 1);
    EXPECT_LT((P(player).GetRetreatPoint() - beyond).Length(), 1e-3) << "only computer sides go home";
}

// A follower of a craft bound through a wormhole takes the same one, with
// its follow order kept for afterwards; a wormhole it may not use stops it.
TEST_F(Docking, AFollowerTakesTheWormholeItsLeaderTakes) {
    for (const bool usable : {true, false}) {
        SCOPED_TRACE(usable);
        g_world.wormholeUsable = usable;
        Craft* hole = Flyer(kAt + Vector3(0, 0, 5000));
        g_world.wormhole = hole->GetHandle();
        Craft* leader = Flyer();
        Craft* f = Flyer(kAt + Vector3(-300, 0, 0));
        f->SetCommand(AiCmdInfo(CMD_FOLLOW, leader, Vector3(-300, 0, 0), 1, false));
        Step(f);
        ASSERT_EQ(P(f).PrimaryCommand, CMD_FOLLOW);
        P(leader).PostWormholeCommandInfo.what = CMD_GO;
        leader->SetCommand(AiCmdInfo(CMD_WORMHOLE, hole, 0, false));
        for (int i = 0; i < 4 && f->GetNewOrder().what == CMD_NONE; ++i) Step(f);
        if (usable) {
            EXPECT_EQ(f->GetNewOrder().what, CMD_WORMHOLE);
            EXPECT_EQ(f->GetNewOrder().who, hole->GetHandle());
            EXPECT_EQ(P(f).followedWormhole, hole->GetHandle());
            EXPECT_EQ(P(f).PostWormholeCommandInfo.what, CMD_FOLLOW);
            EXPECT_EQ(P(f).PostWormholeCommandInfo.who, leader->GetHandle());
        } else {
            EXPECT_EQ(f->GetNewOrder().what, CMD_STOP);
        }
        GameObject::DeleteAllObjects();
    }
}

TEST_F(Docking, AGuardFollowsItsCraftIntoAWormholeOnce) {
    Craft* hole = Flyer(kAt + Vector3(0, 0, 5000));
    g_world.wormhole = hole->GetHandle();
    Craft* g = Flyer();
    Craft* c = Flyer(kAt + Vector3(0, 0, -400));
    c->SetCommand(AiCmdInfo(CMD_GUARD, g, 0, false));
    Step(c);
    ASSERT_EQ(P(c).PrimaryCommand, CMD_GUARD);
    g->SetCommand(AiCmdInfo(CMD_WORMHOLE, hole, 0, false));
    Step(g);
    ASSERT_EQ(g->GetCurrentCommand().what, CMD_WORMHOLE);
    P(c).UpdateGuard(0.033f);
    EXPECT_EQ(c->GetNewOrder().what, CMD_WORMHOLE);
    EXPECT_EQ(c->GetNewOrder().who, hole->GetHandle());
    EXPECT_EQ(P(c).followedWormhole, hole->GetHandle());
    EXPECT_EQ(P(c).PostWormholeCommandInfo.what, CMD_GUARD);
    // Gone for it already: no second order.
    c->AcceptNewOrder();
    ASSERT_EQ(c->GetNewOrder().what, CMD_NONE);
    P(c).UpdateGuard(0.033f);
    EXPECT_EQ(c->GetNewOrder().what, CMD_NONE);
    // A guarded craft in the wormhole's queue is no longer followed into it.
    g->SetCommand(AiCmdInfo(CMD_QUEUE, hole, 0, false));
    Step(g);
    ASSERT_EQ(g->GetCurrentCommand().what, CMD_QUEUE);
    P(c).UpdateGuard(0.033f);
    EXPECT_EQ(P(c).followedWormhole, 0u);
}

// A move that ends at a wormhole (an order on it, or a path ending within
// 5 of it) flies to its queue's entry point and joins the queue there; a
// holder whose queue is gone is forgotten.
TEST_F(Docking, AMoveEndingAtAWormholeJoinsItsQueue) {
    Craft* hole = Flyer(kAt + Vector3(0, 0, 4000));
    g_world.wormhole = hole->GetHandle();
    m_queue.entry = hole->GetPosition() + Vector3(0, 0, -600);
    Craft* a = Flyer(kAt);
    a->SetCommand(AiCmdInfo(CMD_WORMHOLE, hole, 0, false));
    Step(a);
    EXPECT_EQ(P(a).QueueDestination, hole->GetHandle());
    Craft* b = Flyer(kAt + Vector3(300, 0, 0));
    b->SetCommand(AiCmdInfo(CMD_GO, hole->GetPosition() + Vector3(3, 0, 0), 0, false));
    Craft* c = Flyer(kAt + Vector3(-300, 0, 0));
    c->SetCommand(AiCmdInfo(CMD_GO, hole->GetPosition() + Vector3(6, 0, 0), 0, false));
    Step(b);
    EXPECT_EQ(P(b).QueueDestination, hole->GetHandle());
    EXPECT_EQ(P(c).QueueDestination, 0u) << "6 from the wormhole";
    Step(b);
    EXPECT_TRUE(P(b).movedThisCycle);
    EXPECT_EQ(m_queue.admitted, 0);
    Place(b, m_queue.entry + Vector3(0, 50, 0));
    Step(b);
    EXPECT_EQ(m_queue.admitted, 1);
    EXPECT_EQ(m_queue.lastAdmitted, b->GetHandle());
    EXPECT_EQ(b->GetNewOrder().what, CMD_QUEUE);
    EXPECT_EQ(b->GetNewOrder().who, hole->GetHandle());
    // The holder stops taking queues: the move goes on as a plain one.
    g_world.wormhole = 0;
    Step(a);
    EXPECT_EQ(P(a).QueueDestination, 0u);
    EXPECT_EQ(P(a).PrimaryCommand, CMD_GO);
}

// The scout's next point: a stuck one reports its point; a computer scout
// takes a random point when its profile's chance beats the draw; others ask
// the strategic map, and without an unexplored point widen the search.
TEST_F(Docking, TheScoutAsksTheStrategicMapOrWidensItsSearch) {
    Craft* s = Flyer();
    s->SetCommand(AiCmdInfo(CMD_SCOUT));
    Step(s);
    ASSERT_EQ(P(s).PrimaryCommand, CMD_SCOUT);
    // At the start the hunt point is its own place: no map answer, so the
    // radius grows by 500.
    EXPECT_FLOAT_EQ(P(s).ScoutRadius, 1000.0f);
    EXPECT_TRUE(g_world.unreachable.empty());
    g_world.hasUnexplored = true;
    g_world.unexplored = kAt + Vector3(4000, 0, 0);
    P(s).ScoutHuntTarget = kAt;
    Step(s);
    EXPECT_EQ((P(s).ScoutHuntTarget - g_world.unexplored).Length(), 0.0);
    // Stuck for more than 6 s: the point is reported unreachable.
    GameClockAdvance(6.5f);
    Step(s);
    ASSERT_EQ(g_world.unreachable.size(), 1u);
    EXPECT_EQ((g_world.unreachable[0] - g_world.unexplored).Length(), 0.0);
    // Beyond the map's width x 1.4142135 the radius stops: a random point.
    g_world.hasUnexplored = false;
    P(s).ScoutRadius = 20000.0f * 1.4142135f + 1.0f;
    P(s).ScoutHuntTarget = kAt;
    Step(s);
    EXPECT_GT((P(s).ScoutHuntTarget - kAt).Length(), 1.0);
    EXPECT_FLOAT_EQ(P(s).ScoutRadius, 20000.0f * 1.4142135f + 1.0f);

    // A computer scout whose profile always scouts draws a random point.
    g_computerTeam2 = true;
    g_world.scoutChance = 2.0f;
    g_world.hasUnexplored = true;
    Craft* cs = Flyer(kAt, 2);
    cs->SetCommand(AiCmdInfo(CMD_SCOUT));
    Step(cs);
    EXPECT_GT((P(cs).ScoutHuntTarget - g_world.unexplored).Length(), 1.0);
    EXPECT_GT((P(cs).ScoutHuntTarget - kAt).Length(), 1.0);
}

}  // namespace
