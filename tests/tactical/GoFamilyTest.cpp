// The go family's rules as tables of cases: when MoveTo takes a move over,
// when a new goal keeps the route, looping paths, the look-ahead distance,
// the warp decision of GO_WARP, the turn on the spot, the follow tether, the
// fleet leader's slowdown, the arrival voice and the avoidance kept out of
// the movement step while its switch is off.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "object/Captain.h"
#include "object/ControlInterface.h"
#include "object/EngineSystem.h"
#include "object/EnergyDistribution.h"
#include "object/ShieldSystem.h"
#include "core/Rect2f.h"
#include "services/GameClock.h"
#include "net/AiPath.h"
#include "tactical/AvoidanceInterface.h"
#include "tactical/EllipsoidalForceAvoidance.h"
#include "tactical/FormationManager.h"
#include "CraftProcessFixture.h"

extern float cfgTOO_CLOSE_TO_WARP;
extern float cfg_minWarpSpeed;

using namespace craft_process_test;

namespace {

const Vector3 kStart(5000, 2500, 5000);

class GoFamily : public CraftProcessWorld {
protected:
    void SetUp() override {
        CraftProcessWorld::SetUp();
        GameClockReset(100.0f);
        GetFormationServices() = FormationServices();
        voices.clear();
        s_current = this;
        GetCaptainVoiceOutput().reported = [](Craft& craft, int32_t event) {
            s_current->voices.push_back({craft.GetHandle(), event});
        };
    }
    void TearDown() override {
        GetFormationServices() = FormationServices();
        s_current = nullptr;
        GetCaptainVoiceOutput().reported = nullptr;
        CraftProcessWorld::TearDown();
    }
    Craft* Flyer(const Vector3& at = kStart, int32_t team = 1) {
        GameObject* o = Spawn("flyer.odf", team, nullptr, at);
        EXPECT_TRUE(o && o->IsCraft());
        Craft* c = static_cast<Craft*>(o);
        c->SetImpulseSpeed(1.0f);
        return c;
    }
    // One game cycle of the processes only: the crafts stay where they are.
    static void Step(Craft* c, float dt = 0.033f) {
        c->ResetControl(dt);
        Tick(dt);
    }
    static void Place(Craft* c, const Vector3& at) {
        Matrix34 t = c->GetMatrix();
        t.SetRow(3, at);
        c->SetTransform(t);
    }
    // The next case of a table starts without crafts and processes.
    static void NextCase() {
        GameObject::DeleteAllObjects();
        MissionShutdown();
        MissionGameOpen();
        FindMissionClass("test");
    }
    int32_t CountVoices(int32_t event) const {
        int32_t n = 0;
        for (const auto& v : voices) n += v.second == event;
        return n;
    }

    std::vector<std::pair<uint32_t, int32_t>> voices;
    static inline GoFamily* s_current = nullptr;
};

// A goal within 1000 is steered to directly unless the craft is stuck
// (no progress for over 4 s) and the goal is beyond the near distance.
TEST_F(GoFamily, MoveToTakesOverFarGoalsAndStuckCrafts) {
    struct Case {
        const char* name;
        float distance;
        float secondsWithoutProgress;
        bool takesOver;
        bool stuck;
    } cases[] = {
        {"near, making progress", 900, 0, false, false},
        {"at the direct-move limit", 1000, 0, false, false},
        {"far", 1100, 0, true, false},
        {"near but stuck", 900, 5, true, true},
        {"stuck within the near distance", 150, 5, false, true},
        {"not yet stuck", 900, 3.5f, false, false},
    };
    for (const Case& k : cases) {
        Craft* c = Flyer();
        CraftProcess& p = P(c);
        p.lastProgressPosition = c->GetTransformPosition();
        p.lastProgressTime = GameClockGetTime() - k.secondsWithoutProgress;
        const Vector3 goal = kStart + Vector3(0, 0, k.distance);
        EXPECT_EQ(p.MoveTo(goal.x, goal.y, goal.z), k.takesOver) << k.name;
        EXPECT_EQ(p.stuck, k.stuck) << k.name;
        if (k.takesOver) {
            ASSERT_NE(p.PrimaryPath, nullptr) << k.name;
            ASSERT_EQ(p.PrimaryPath->GetPointCount(), 1) << k.name;
            EXPECT_EQ(p.PrimaryPath->GetPoint(0).z, goal.z) << k.name;
            EXPECT_EQ(p.GotoObjectLastPosition.z, goal.z) << k.name;
            EXPECT_FALSE(p.InitPathPlanning) << k.name;
            EXPECT_NE(p.PlannedPath, nullptr) << k.name;
        } else {
            EXPECT_EQ(p.PrimaryPath, nullptr) << k.name;
        }
        NextCase();
    }
}

// A new goal within 800 of the last request keeps the route; farther, or
// after a new command, the route is replaced.
TEST_F(GoFamily, ANearbyNewGoalKeepsTheRoute) {
    struct Case {
        const char* name;
        float shift;
        bool freshCommand;
        bool keeps;
    } cases[] = {
        {"same goal", 0, false, true},
        {"700 away", 700, false, true},
        {"800 away", 800, false, true},
        {"900 away", 900, false, false},
        {"700 away after a new command", 700, true, false},
    };
    for (const Case& k : cases) {
        Craft* c = Flyer();
        CraftProcess& p = P(c);
        const Vector3 first = kStart + Vector3(0, 0, 3000);
        ASSERT_TRUE(p.MoveTo(first.x, first.y, first.z)) << k.name;
        if (k.freshCommand) p.InitPathPlanning = true;
        const Vector3 second = first + Vector3(k.shift, 0, 0);
        ASSERT_TRUE(p.MoveTo(second.x, second.y, second.z)) << k.name;
        const Vector3 expected = k.keeps ? first : second;
        EXPECT_EQ(p.GotoObjectLastPosition.x, expected.x) << k.name;
        ASSERT_NE(p.PrimaryPath, nullptr) << k.name;
        EXPECT_EQ(p.PrimaryPath->GetPoint(0).x, expected.x) << k.name;
        ASSERT_NE(p.PlannedPath, nullptr) << k.name;
        EXPECT_EQ(p.PlannedPath->GetPoints().back().x, expected.x) << k.name;
        NextCase();
    }
}

// At its last point a patrolled path (type 2) starts again at its first;
// any other path stays on its last point.
TEST_F(GoFamily, APatrolledPathStartsAgainAfterItsLastPoint) {
    struct Case {
        int32_t pathType;
        int32_t pointAfter;
    } cases[] = {{AiPath::TYPE_PATROLLED, 0}, {AiPath::TYPE_PLAIN, 2}, {AiPath::TYPE_DEFAULT, 2}};
    const Vector3 points[3] = {kStart + Vector3(3000, 0, 0), kStart + Vector3(3000, 0, 3000),
                               kStart + Vector3(0, 0, 3000)};
    for (const Case& k : cases) {
        Craft* c = Flyer();
        CraftProcess& p = P(c);
        auto* path = new AiPath();
        for (const Vector3& q : points) path->AppendPoint(q);
        path->pathType = k.pathType;
        c->SetCommand(AiCmdInfo(CMD_GO, path, false, false));
        Step(c);
        ASSERT_EQ(p.PrimaryCommand, CMD_GO) << k.pathType;
        EXPECT_EQ(p.PrimaryPathNum, 0) << k.pathType;
        // Arrived at the last point.
        p.PrimaryPathNum = 2;
        Place(c, points[2]);
        Step(c);
        EXPECT_EQ(p.PrimaryPathNum, k.pointAfter) << k.pathType;
        if (k.pointAfter == 0) {
            EXPECT_EQ(p.PrimaryCommand, CMD_GO) << k.pathType;
            ASSERT_NE(p.PlannedPath, nullptr);
            EXPECT_EQ(p.PlannedPath->GetPoints().back().x, points[0].x);
            EXPECT_EQ(p.PlannedPath->GetPoints().back().z, points[0].z);
        }
        NextCase();
    }
}

// The look-ahead goal lies the waypoint radius along the planned path:
// 6 x the bounding radius at rest, 2 x the speed when that is more.
TEST_F(GoFamily, TheLookAheadGrowsWithSpeed) {
    Craft* probe = Flyer();
    const float R = probe->GetSphere().radius;
    ASSERT_GT(R, 0.0f);
    NextCase();
    struct Case {
        const char* name;
        float speed;
        float lookAhead;
    } cases[] = {
        {"at rest", 0.0f, 6.0f * R},
        {"slow", 2.0f * R, 6.0f * R},
        {"fast", 5.0f * R, 10.0f * R},
    };
    for (const Case& k : cases) {
        Craft* c = Flyer();
        CraftProcess& p = P(c);
        c->m_velocity = Vector3(0, 0, k.speed);
        const Vector3 goal = kStart + Vector3(0, 0, 5000);
        c->SetCommand(AiCmdInfo(CMD_GO, goal, 0, false));
        Step(c);
        ASSERT_NE(p.PlannedPath, nullptr) << k.name;
        EXPECT_NEAR(p.PlannedPathDistance, k.lookAhead, 0.01f * k.lookAhead) << k.name;
        EXPECT_NEAR((p.CurrentGoal - c->GetTransformPosition()).Length(), k.lookAhead, 0.01f * k.lookAhead)
            << k.name;
        NextCase();
    }
}

TEST_F(GoFamily, TheTooCloseToWarpDistanceScalesWithTheWarpSpeed) {
    Craft* c = Flyer();
    const auto* e = static_cast<const EngineSystem*>(c->GetSystem(SYSTEM_ENGINES));
    ASSERT_NE(e, nullptr);
    ASSERT_GT(e->GetWarpSpeed(), 0.0f);
    const float savedMin = cfg_minWarpSpeed;
    EXPECT_FLOAT_EQ(c->GetTooCloseToWarpDistance(), cfgTOO_CLOSE_TO_WARP * e->GetWarpSpeed() / 2000.0f);
    cfg_minWarpSpeed = 0.0f;
    EXPECT_EQ(c->GetTooCloseToWarpDistance(), cfgTOO_CLOSE_TO_WARP);
    cfg_minWarpSpeed = savedMin;
}

// GO_WARP asks for warp only beyond the too-close distance, never while
// cloaking (a plain go then), and a craft already at warp goes one update
// without the request.
TEST_F(GoFamily, GoWarpRequestsWarpOnlyWhenTheMoveIsWorthIt) {
    struct Case {
        const char* name;
        float distanceFactor;  // of the too-close distance
        int32_t cloakState;
        bool atWarp;
        int32_t kind;
        bool firstUpdate, secondUpdate;
    } cases[] = {
        {"inside the too-close distance", 0.5f, 0, false, CMD_GO_WARP, false, false},
        {"beyond it", 1.5f, 0, false, CMD_GO_WARP, true, true},
        {"single, beyond it", 1.5f, 0, false, CMD_GO_WARP, true, true},
        {"cloaking", 1.5f, 1, false, CMD_GO, false, false},
        {"already at warp", 1.5f, 0, true, CMD_GO_WARP, false, true},
        {"at warp inside the distance", 0.5f, 0, true, CMD_GO_WARP, false, true},
    };
    for (const Case& k : cases) {
        Craft* c = Flyer();
        // Sound engines: warp asks for 60 % performance.
        ShipSystem* engines = c->GetSystem(SYSTEM_ENGINES);
        engines->m_maxHealth = engines->m_health = 100.0f;
        CraftProcess& p = P(c);
        const float tooClose = c->GetTooCloseToWarpDistance();
        ASSERT_GT(tooClose, 0.0f);
        c->m_cloakState = k.cloakState;
        if (k.atWarp) {
            static_cast<EngineSystem*>(c->GetSystem(SYSTEM_ENGINES))->SetSpeedSetting(10.0f);
            ASSERT_TRUE(c->IsAtWarp()) << k.name;
        }
        const int32_t given = std::string(k.name).find("single") == 0 ? CMD_GO_WARP_SINGLE : CMD_GO_WARP;
        const Vector3 goal = kStart + Vector3(0, 0, k.distanceFactor * tooClose);
        c->SetCommand(AiCmdInfo(given, goal, 0, false));
        Step(c);
        EXPECT_EQ(p.PrimaryCommand, k.kind) << k.name;
        EXPECT_EQ(c->GetControl()->m_tryWarp, k.firstUpdate) << k.name;
        EXPECT_FALSE(p.wasAtWarp) << k.name;
        Step(c);
        EXPECT_EQ(c->GetControl()->m_tryWarp, k.secondUpdate) << k.name;
        NextCase();
    }
}

// A one-point move closer than the arrival radius by a slow craft only
// turns; it ends once the craft faces within a dot product of 0.9999.
TEST_F(GoFamily, TheTurnOnTheSpotEndsWhenTheCraftFacesTheHeading) {
    struct Case {
        double angle;  // between the craft's nose and the heading
        bool stops;
    } cases[] = {{0.0, true}, {0.01, true}, {0.02, false}, {1.5, false}};
    for (const Case& k : cases) {
        Craft* c = Flyer();
        CraftProcess& p = P(c);
        Matrix34 t = Matrix34Identity;
        const float s = float(std::sin(k.angle)), co = float(std::cos(k.angle));
        t.SetRow(0, Vector3(co, 0, -s));
        t.SetRow(2, Vector3(s, 0, co));
        t.SetRow(3, kStart);
        c->SetTransform(t);
        const float arrival = c->GetControl()->m_arrivalRadius;
        c->SetCommand(AiCmdInfo(CMD_GO, kStart + Vector3(0, 0, 0.5f * arrival), 0, false));
        Step(c);
        EXPECT_EQ(p.PrimaryCommand, CMD_GO_DIRECTION) << k.angle;
        // The craft gives itself STOP, taken in the next update.
        EXPECT_EQ(c->GetNewOrder().what, k.stops ? CMD_STOP : CMD_NONE) << k.angle;
        NextCase();
    }
}

// Following a craft: 0.7 x its speed within 5 R (25 R^2 squared), its speed
// up to 10 R (100 R^2), no limit beyond; R the larger radius.
TEST_F(GoFamily, TheFollowTetherHoldsTheCraftToTheLeadersSpeed) {
    struct Case {
        double rangeSquared;  // in R^2
        float factor;         // of the leader's speed; 0: no limit
    } cases[] = {{9, 0.7f}, {25, 0.7f}, {26, 1.0f}, {99.9, 1.0f}, {101, 0.0f}};
    for (const Case& k : cases) {
        Craft* c = Flyer();
        // Close enough to touch is still a go, not a turn on the spot.
        c->GetControl()->m_arrivalRadius = 0.5f;
        const float R = c->GetSphere().radius;
        Craft* leader = Flyer(kStart + Vector3(0, 0, float(std::sqrt(k.rangeSquared) * R)));
        const float top =
            static_cast<const EngineSystem*>(c->GetSystem(SYSTEM_ENGINES))->GetMaxSpeed(10000, true);
        ASSERT_GT(top, 0.0f);
        leader->m_velocity = Vector3(0, 0, 0.5f * top);
        c->SetCommand(AiCmdInfo(CMD_GO, leader, 0, false));
        Step(c);
        ASSERT_EQ(P(c).PrimaryCommand, CMD_GO) << k.rangeSquared;
        const float expected = k.factor > 0.0f ? k.factor * 0.5f * top : top;
        EXPECT_FLOAT_EQ(c->GetControl()->m_speedCap, expected) << k.rangeSquared;
        NextCase();
    }
}

// The leader of a fleet shares its heading with the fleet and is held to
// 0.8 x the fleet's slowest speed, the warp speed while it asks for warp.
TEST_F(GoFamily, AFleetLeaderWaitsForItsSlowestShip) {
    static uint32_t s_leader = 0;
    static Vector3 s_orientation;
    static int32_t s_shared = 0;
    FormationServices& f = GetFormationServices();
    f.fleetLeader = [](int32_t fleet) { return fleet == 3 ? s_leader : 0u; };
    f.fleetSlowestSpeed = [](int32_t, bool warp) { return warp ? 20.0f : 10.0f; };
    GetCraftProcessServices().setFleetOrientation = [](int32_t, const Vector3& v) {
        s_orientation = v;
        ++s_shared;
    };
    struct Case {
        const char* name;
        int32_t kind;
        bool leads;
        float cap;  // 0: the engines' top speed
    } cases[] = {
        {"at warp", CMD_GO_WARP, true, 0.8f * 20.0f},
        {"at impulse", CMD_GO, true, 0.8f * 10.0f},
        {"not the leader", CMD_GO_WARP, false, 0.0f},
    };
    for (const Case& k : cases) {
        Craft* c = Flyer();
        c->m_AIFleet = 3;
        s_leader = k.leads ? c->GetHandle() : 12345u;
        s_shared = 0;
        const float tooClose = c->GetTooCloseToWarpDistance();
        c->SetCommand(AiCmdInfo(k.kind, kStart + Vector3(0, 0, 2.0f * tooClose + 2000.0f), 0, false));
        Step(c);
        EXPECT_EQ(c->GetControl()->m_tryWarp, k.kind == CMD_GO_WARP) << k.name;
        const float top =
            static_cast<const EngineSystem*>(c->GetSystem(SYSTEM_ENGINES))->GetMaxSpeed(10000, true);
        EXPECT_FLOAT_EQ(c->GetControl()->m_speedCap, k.cap > 0.0f ? k.cap : top) << k.name;
        EXPECT_EQ(s_shared, k.leads ? 1 : 0) << k.name;
        if (k.leads) {
            const Vector3 h = c->GetControl()->GetHeading();
            EXPECT_EQ(s_orientation.x, h.x) << k.name;
            EXPECT_EQ(s_orientation.z, h.z) << k.name;
        }
        NextCase();
    }
}

// On arrival the captain says "arr" unless the craft warps or, for a
// player's craft, the audio manager's voice switch is off.
TEST_F(GoFamily, TheArrivalVoiceFollowsTheVoiceSwitch) {
    static int32_t s_switch = 1;
    GetCraftProcessServices().voiceSwitch = [] { return s_switch; };
    struct Case {
        const char* name;
        bool computerTeam;
        int32_t voiceSwitch;
        int32_t voices;
    } cases[] = {
        {"player's craft, voices on", false, 1, 1},
        {"player's craft, voices off", false, 0, 0},
        {"computer's craft, voices off", true, 0, 1},
    };
    g_computerTeam2 = true;
    for (const Case& k : cases) {
        s_switch = k.voiceSwitch;
        voices.clear();
        Craft* c = Flyer(kStart, k.computerTeam ? 2 : 1);
        const Vector3 goal = kStart + Vector3(0, 0, 3000);
        c->SetCommand(AiCmdInfo(CMD_GO, goal, 0, false));
        Step(c);
        ASSERT_EQ(P(c).PrimaryCommand, CMD_GO) << k.name;
        Place(c, goal);
        Step(c);
        EXPECT_EQ(c->GetNewOrder().what, CMD_STOP) << k.name;
        EXPECT_EQ(CountVoices(30), k.voices) << k.name;
        NextCase();
    }
}

// A form-up takes its formation's number from the order and, with a leader
// of that number and slots for both, the slot offset from the leader.
TEST_F(GoFamily, AFormUpTakesTheFormationNumberAndTheSlotOffset) {
    CreateFormationManager();
    auto* formation = new Formation(3);
    formation->m_formationID = 5;
    formation->SetSlotClass(0, 0, Vector3(0, 0, 10), 9);
    formation->SetSlotClass(1, -1, Vector3(100, 0, -40), 9);
    formation->SetSlotClass(2, -1, Vector3(-100, 20, -40), 9);
    GetFormationManager()->Install(formation);
    const Vector3 kept(7, 7, 7);
    struct Case {
        const char* name;
        int32_t param, leaderNum, slot;
        Vector3 offset;
    } cases[] = {
        {"slot 1", 5, 5, 1, {200, 0, -100}},
        {"slot 2", 5, 5, 2, {-200, 40, -100}},
        {"leader in another formation", 5, 4, 1, kept},
        {"a slot the formation lacks", 5, 5, 3, kept},
        {"no such formation", 6, 6, 1, kept},
    };
    for (const Case& k : cases) {
        Craft* leader = Flyer();
        Craft* c = Flyer(kStart + Vector3(500, 0, 0));
        P(leader).FormationNum = k.leaderNum;
        P(leader).FormationSlot = 0;
        CraftProcess& p = P(c);
        p.formationLeader = leader->GetHandle();
        p.FormationSlot = k.slot;
        p.FormationScale = 2.0f;
        p.OffsetToTarget = kept;
        c->SetCommand(AiCmdInfo(CMD_FORMFORMATION, leader, kStart, k.param, false));
        Step(c);
        EXPECT_EQ(p.FormationNum, k.param) << k.name;
        EXPECT_EQ(p.OffsetToTarget.x, k.offset.x) << k.name;
        EXPECT_EQ(p.OffsetToTarget.y, k.offset.y) << k.name;
        EXPECT_EQ(p.OffsetToTarget.z, k.offset.z) << k.name;
        NextCase();
    }
    DeleteFormationManager();
}

// The opened game's avoidance margins take each craft's own arrival radius
// from its flight control.
TEST_F(GoFamily, TheAvoidanceMarginTakesTheControlsArrivalRadius) {
    GetAvoidanceServices() = AvoidanceServices();
    InstallCraftProcessHooks();
    ASSERT_NE(GetAvoidanceServices().arrivalRadius, nullptr);
    for (float arrival : {0.5f, 7.0f, 40.0f}) {
        Craft* c = Flyer();
        c->GetControl()->m_arrivalRadius = arrival;
        EXPECT_EQ(GetAvoidanceServices().arrivalRadius(*c), arrival);
        NextCase();
    }
    GetAvoidanceServices() = AvoidanceServices();
}

// With the switch on, the collision timer of the steering counts down by
// the cycle's length once the contacts are gone.
TEST_F(GoFamily, TheCollisionTimerCountsDownByTheCycle) {
    GameObjectClass* cls = GameObjectClass::BuildRuntimeClassByName("flyer.odf");
    ASSERT_NE(cls, nullptr);
    cls->m_sphere = Sphere{Vector3Zero, 10.0f};
    Craft* c = Flyer();
    c->m_velocity = Vector3(0, 0, 60);
    auto* a = dynamic_cast<EllipsoidalForceAvoidance*>(P(c).avoidance);
    ASSERT_NE(a, nullptr);
    a->SetAvoidanceOn(true);
    a->LastCollisionTimer = 0.5f;
    avoidanceEnabled = true;
    c->SetCommand(AiCmdInfo(CMD_GO, kStart + Vector3(0, 0, 3000), 0, false));
    Step(c, 0.1f);
    Step(c, 0.1f);
    avoidanceEnabled = false;
    EXPECT_TRUE(a->GetContacts().empty());
    EXPECT_NEAR(a->LastCollisionTimer, 0.3f, 1e-5f);
}

// With the avoidance switch off the movement step leaves the avoidance
// alone; asked directly, the same avoidance sees the craft ahead.
TEST_F(GoFamily, TheAvoidanceSteersOnlyWhenAskedWhileTheSwitchIsOff) {
    ASSERT_FALSE(avoidanceEnabled);
    GameObjectClass* cls = GameObjectClass::BuildRuntimeClassByName("flyer.odf");
    ASSERT_NE(cls, nullptr);
    cls->m_sphere = Sphere{Vector3Zero, 10.0f};
    for (int i = 0; i < 3; ++i) {
        cls->m_ellipsoid.m[i][i] = 10.0f;
        cls->m_ellipsoidInverse.m[i][i] = 0.1f;
    }
    Craft* c = Flyer();
    c->m_velocity = Vector3(0, 0, 60);
    Craft* ahead = Flyer(kStart + Vector3(4, 0, 15));
    ahead->isVisible = c->isVisible = 0x1ff;
    auto* a = dynamic_cast<EllipsoidalForceAvoidance*>(P(c).avoidance);
    ASSERT_NE(a, nullptr);
    a->SetAvoidanceOn(true);
    const Vector3 marker(1, 2, 3);
    a->SetLastSafeChase(marker);
    c->SetCommand(AiCmdInfo(CMD_GO, kStart + Vector3(0, 0, 200), 0, false));
    Step(c);
    EXPECT_EQ(a->GetLastSafeChase().z, marker.z);
    EXPECT_TRUE(a->GetContacts().empty());

    a->SetLastSafeChase(kStart + Vector3(0, 0, 200));
    Vector3 chase;
    ASSERT_TRUE(a->ComputeChase(chase, kStart + Vector3(0, 0, 200), MoveRequest{{}, {}, 0.1f}));
    EXPECT_EQ(a->GetContacts().size(), 1u);
    EXPECT_LT(chase.x, kStart.x);
}

}  // namespace

namespace {

// The debug display's craft panel: view 6 the ship systems, view 7 the
// energy triangle, as text lines handed to the display's call site.
class CraftPanel : public CraftProcessWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        auto files = CraftProcessWorld::ExtraFiles();
        files.push_back(
            {"odf/ships/armed.odf",
             "classLabel = \"craft\"\naiName = \"CraftProcess\"\nhasEngines = 1\nenginesLevel = 900\n"
             "hasWeapons = 1\nhasSensors = 1\nsensorsLevel = 1500\nhasShields = 1\nhasHull = 1\n"});
        return files;
    }
    void SetUp() override {
        CraftProcessWorld::SetUp();
        GameClockReset(100.0f);
    }
};

TEST_F(CraftPanel, TheSystemsViewListsEverySystemWithItsState) {
    Craft* c = static_cast<Craft*>(Spawn("armed.odf"));
    ASSERT_NE(c, nullptr);
    ShipSystem* engines = c->GetSystem(SYSTEM_ENGINES);
    ASSERT_NE(engines, nullptr);
    engines->m_health = 75.0f;
    engines->m_maxHealth = 100.0f;
    auto* shields = static_cast<ShieldSystem*>(c->GetSystem(SYSTEM_SHIELDS));
    ASSERT_NE(shields, nullptr);
    shields->m_shieldHitPoints = 250.0f;
    shields->m_maxShieldHitPoints = 500.0f;
    shields->m_shieldsDown = true;
    std::vector<std::string> lines = P(c).DebugPanelLines(6);
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines[0], "Engines: 75 / 100 en");
    EXPECT_EQ(lines[2], "Shield HP : 250 / 500 down");
    const char* starts[] = {"Engines: ",       "Shield Gen : ",  "Shield HP : ",      "Shield Recharge : ",
                            "Weapons: ",       "Weapon Pool : ", "Vorlance Range : ", "Vexon Range : ",
                            "Weapon Range : ", "Sensors: ",      "Sensor Range : ",   "Hull: ",
                            "Mass: ",          "p:      "};
    for (size_t i = 0; i < std::size(starts); ++i) EXPECT_EQ(lines[i].rfind(starts[i], 0), 0u) << lines[i];
    EXPECT_TRUE(lines[1].ends_with(" up")) << lines[1];
    // The angles with four digits: a turn of 0.123456 about the vertical.
    Matrix34 t = c->GetMatrix();
    const float yaw = 0.123456f;
    t.SetRow(0, Vector3(std::cos(yaw), 0, -std::sin(yaw)));
    t.SetRow(2, Vector3(std::sin(yaw), 0, std::cos(yaw)));
    c->SetTransform(t);
    const std::string angles = P(c).DebugPanelLines(6)[13];
    EXPECT_NE(angles.find(" y:      0.1235"), std::string::npos) << angles;
    EXPECT_NE(angles.find(" r:      "), std::string::npos) << angles;

    engines->m_disabled = true;
    c->GetSystem(SYSTEM_SHIELDS)->m_disabled = true;
    shields->m_shieldsDown = false;
    lines = P(c).DebugPanelLines(6);
    EXPECT_EQ(lines[0], "Engines: 75 / 100 dis");
    EXPECT_TRUE(lines[1].ends_with(" down")) << lines[1];
    EXPECT_EQ(lines[2], "Shield HP : 250 / 500 up");
}

TEST_F(CraftPanel, TheEnergyViewNamesTheCombatState) {
    struct Case {
        const char* name;
        const char* file;
        int32_t autonomy, tactics;
        bool hitRecently;
        const char* first;
    } cases[] = {
        {"manual", "armed.odf", 0, 0, true, "Manual Energy Triangle"},
        {"aggressive", "armed.odf", 1, 0, false, "In combat"},
        {"neutral, quiet", "armed.odf", 1, 1, false, "Not in combat"},
        {"neutral, hit", "armed.odf", 1, 1, true, "In combat"},
        {"neutral, hit, no shields", "ship.odf", 1, 1, true,
         "In combat: Low shields, tactics not aggressive"},
        {"defensive, hit", "armed.odf", 1, 2, true, "In combat: defensive Tactics"},
    };
    for (const Case& k : cases) {
        Craft* c = static_cast<Craft*>(Spawn(k.file));
        ASSERT_NE(c, nullptr) << k.name;
        CraftProcess& p = P(c);
        p.EnergyTriangleAutonomy = k.autonomy;
        p.Tactics = k.tactics;
        c->WhenLastHit = k.hitRecently ? GameClockGetTime() - 1.0f : -1000.0f;
        c->WhenIShot = -1000.0f;
        const std::vector<std::string> lines = p.DebugPanelLines(7);
        ASSERT_FALSE(lines.empty()) << k.name;
        EXPECT_EQ(lines[0], k.first) << k.name;
        EXPECT_EQ(lines.size(), k.autonomy == 1 ? 2u : 1u) << k.name;
        if (k.autonomy == 1) {
            c->SetEnergyDistribution(0.5f, 0.25f, 0.25f);
            c->GetEnergyDistribution()->m_current[0] = 0.5f;
            c->GetEnergyDistribution()->m_current[1] = 0.25f;
            c->GetEnergyDistribution()->m_current[2] = 0.125f;
            EXPECT_EQ(p.DebugPanelLines(7)[1], "E: 0.5 S: 0.125 W: 0.25") << k.name;
        }
    }
}

// The views go to the display's call site; other views draw lines and the
// panel gets no text.
TEST_F(CraftPanel, DebugDrawHandsTheViewsToTheDisplay) {
    static std::vector<std::string> s_text;
    static int32_t s_lines = 0;
    GetCraftProcessServices().debugText = [](const Rect2f&, const std::vector<std::string>& lines) {
        s_text = lines;
    };
    GetCraftProcessServices().debugLine = [](const Vector3&, const Vector3&, const float[3]) { ++s_lines; };
    s_text.clear();
    s_lines = 0;
    Craft* c = static_cast<Craft*>(Spawn("flyer.odf", 1, nullptr, kStart));
    c->SetImpulseSpeed(1.0f);
    c->SetCommand(AiCmdInfo(CMD_GO, kStart + Vector3(0, 0, 3000), 0, false));
    Tick(0.033f);
    P(c).DebugDraw(Rect2f(0, 0, 200, 300), 7);
    EXPECT_EQ(s_text, P(c).DebugPanelLines(7));
    EXPECT_EQ(s_lines, 0);
    s_text.clear();
    P(c).DebugDraw(Rect2f(0, 0, 200, 300), 1);
    EXPECT_TRUE(s_text.empty());
    EXPECT_EQ(s_lines, 2);  // to the goal and along the heading
}

}  // namespace
