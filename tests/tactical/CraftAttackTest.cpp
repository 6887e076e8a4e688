// The attack behaviour and its manoeuvres: the manoeuvre choice, the
// geometry of the circle, cloverleaf and fly-by, the closing-in margin, the
// fleet check, the mode switch and the attack voice line's pacing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "net/Net.h"
#include "object/Captain.h"
#include "object/CraftServices.h"
#include "object/GameObjectServices.h"
#include "object/SensorSystem.h"
#include "object/WeaponSystem.h"
#include "rules/Terramap.h"
#include "services/GameClock.h"
#include "tactical/CraftProcess.h"
#include "CraftProcessFixture.h"
#include "support/LogCapture.h"

using namespace craft_process_test;

namespace {

TEST(AttackManoeuvres, GeometryOfTheCircleCloverleafAndFlyBy) {
    float r = 0, y = 0;
    CraftProcess::CircleGeometry(20.0f, 300.0f, 1000.0f, r, y);
    EXPECT_FLOAT_EQ(r, 200.0f);
    EXPECT_NEAR(y, 223.6f, 0.05f);
    CraftProcess::CircleGeometry(20.0f, 300.0f, 50.0f, r, y);
    EXPECT_FLOAT_EQ(y, 50.0f);

    float a = 0, c = 0, d = 0;
    CraftProcess::CloverleafGeometry(50.0f, 300.0f, 1000.0f, a, c, d);
    EXPECT_NEAR(a, 71.0f, 0.01f);
    EXPECT_NEAR(c, 78.1f, 0.01f);
    EXPECT_NEAR(d, 105.0f, 0.05f);
    CraftProcess::CloverleafGeometry(50.0f, 300.0f, 200.0f, a, c, d);
    EXPECT_NEAR(c, 64.5f, 0.01f);
    CraftProcess::CloverleafGeometry(10.0f, 300.0f, 60.0f, a, c, d);
    EXPECT_FLOAT_EQ(c, 50.0f);

    struct {
        float y, flown;
    } heights[] = {{400, 200}, {-400, -200}, {100, 100}, {150, 150}, {-150, -150}};
    for (const auto& h : heights) EXPECT_FLOAT_EQ(CraftProcess::FlyByHeight(h.y), h.flown) << h.y;

    struct {
        float range, margin;
    } margins[] = {{100, 25}, {0, 5}, {225, 50}, {1000, 50}};
    for (const auto& m : margins) EXPECT_FLOAT_EQ(CraftProcess::ApproachMargin(m.range), m.margin) << m.range;
}

TEST(AttackManoeuvres, TheCloverleafCornerAdvancesAroundTheTarget) {
    const Vector3 P(0, 0, 0);
    const float d = 100.0f;
    struct Case {
        Vector3 at;
        float vx, vz;
        float cx, cz;
    } cases[] = {
        // Outside the inner square: the quadrant's own corner.
        {{-300, 0, 300}, 0, -10, -100, 100},
        {{-300, 0, -300}, 10, 0, -100, -100},
        {{300, 0, -300}, 0, 10, 100, -100},
        {{300, 0, 300}, -10, 0, 100, 100},
        // Inside it, moving along the cycle: the next corner.
        {{-50, 0, 50}, 0, -10, -100, -100},
        {{-50, 0, -50}, 10, 0, 100, -100},
        {{50, 0, -50}, 0, 10, 100, 100},
        {{50, 0, 50}, -10, 0, -100, 100},
        // Inside it, moving against the cycle: the corner stays.
        {{-50, 0, 50}, 0, 10, -100, 100},
    };
    for (const Case& k : cases) {
        const Vector3 corner = CraftProcess::CloverleafCorner(P, d, 7.0f, k.at, k.vx, k.vz);
        EXPECT_FLOAT_EQ(corner.x, k.cx) << k.at.x << " " << k.at.z;
        EXPECT_FLOAT_EQ(corner.z, k.cz) << k.at.x << " " << k.at.z;
        EXPECT_FLOAT_EQ(corner.y, 7.0f);
    }
}

class AttackWorld : public CraftProcessWorld {
protected:
    void SetUp() override {
        CraftProcessWorld::SetUp();
        GetGameObjectServices().teamRelation = [](int32_t a, int32_t b) { return a == b ? 2 : 0; };
        Terramap& map = GetTerramap();
        map.minX = map.minY = map.minZ = map.playMinX = map.playMinY = map.playMinZ = -30000.0f;
        map.maxX = map.maxY = map.maxZ = map.playMaxX = map.playMaxY = map.playMaxZ = 30000.0f;
        // The sensor range is the level itself (1500): an aggressive craft's
        // aggro range.
        m_savedSensorRange = cfg_baseSensorRange;
        cfg_baseSensorRange = 2000.0f;
    }
    float m_savedSensorRange = 1.0f;
    void TearDown() override {
        cfg_baseSensorRange = m_savedSensorRange;
        CraftProcessWorld::TearDown();
    }
    static void Place(Craft& c, const Vector3& at) {
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, at);
        c.SetTransform(t);
    }
};

TEST_F(AttackWorld, TheComputersChoiceFollowsTheClassChances) {
    Craft* a = Ship();
    const CraftClass& c = a->GetCraftClass();
    ASSERT_FLOAT_EQ(c.m_chanceCloverleaf, 0.25f);
    struct Case {
        float r;
        bool station;
        int32_t mode;
    } cases[] = {
        {0.0f, false, CraftProcess::ATTACK_MODE_CLOVERLEAF},
        {0.25f, false, CraftProcess::ATTACK_MODE_CLOVERLEAF},
        {0.26f, false, CraftProcess::ATTACK_MODE_CIRCLE},
        {0.5f, true, CraftProcess::ATTACK_MODE_CIRCLE},
        {0.6f, true, CraftProcess::ATTACK_MODE_CHASE},
        {0.75f, true, CraftProcess::ATTACK_MODE_CHASE},
        {0.6f, false, CraftProcess::ATTACK_MODE_FLYBY},
        {0.76f, true, CraftProcess::ATTACK_MODE_FLYBY},
        {1.0f, false, CraftProcess::ATTACK_MODE_FLYBY},
    };
    for (const Case& k : cases)
        EXPECT_EQ(CraftProcess::ChooseManeuver(k.r, c, k.station), k.mode) << k.r << " " << k.station;

    // With the default configuration a computer's craft always flies by.
    g_computerTeam2 = true;
    Craft* b = Ship("ship.odf", 2);
    for (int i = 0; i < 4; ++i) {
        b->SetCommand(AiCmdInfo(CMD_ATTACK, a, 0, false));
        Tick();
        EXPECT_EQ(P(b).chosenAttackMode, CraftProcess::ATTACK_MODE_FLYBY);
    }
}

TEST_F(AttackWorld, SetAttackModeTwiceSwitchesTheModeOff) {
    Craft* a = Ship();
    a->SetCommand(AiCmdInfo(CMD_SET_ATTACK_MODE, CraftProcess::ATTACK_MODE_CIRCLE, true));
    Tick();
    EXPECT_EQ(P(a).chosenAttackMode, CraftProcess::ATTACK_MODE_CIRCLE);
    EXPECT_EQ(P(a).m_desiredAttackMode, CraftProcess::ATTACK_MODE_CIRCLE);
    P(a).flyByPending = true;
    a->SetCommand(AiCmdInfo(CMD_SET_ATTACK_MODE, CraftProcess::ATTACK_MODE_CIRCLE, true));
    Tick();
    EXPECT_EQ(P(a).chosenAttackMode, 0);
    EXPECT_EQ(P(a).m_desiredAttackMode, 0);
    EXPECT_FALSE(P(a).flyByPending);
}

TEST_F(AttackWorld, TwoFailedFleetChecksLeaveTheFleet) {
    Craft* a = Ship();
    Craft* enemy = Ship("ship.odf", 2);
    a->m_AIFleet = 4;
    P(a).CommandedTarget = enemy->GetHandle();
    EXPECT_FALSE(P(a).CheckFleetTarget());
    EXPECT_EQ(a->m_AIFleet, 4);
    EXPECT_FALSE(P(a).CheckFleetTarget());
    EXPECT_EQ(a->m_AIFleet, -1);
    EXPECT_FALSE(P(a).fleetCheckFlag);
    // Without a commanded target the check passes.
    P(a).CommandedTarget = 0;
    EXPECT_TRUE(P(a).CheckFleetTarget());
}

TEST_F(AttackWorld, NoClosingInWithinRangeMinusTheMargin) {
    Craft* a = Ship();
    struct Case {
        float distance;
        bool approach, inRange;
    } cases[] = {{74.0f, false, false}, {76.0f, true, true}, {99.0f, true, true}, {101.0f, true, false}};
    for (const Case& k : cases) {
        P(a).combat->weaponRange = 100.0f;
        P(a).combat->targetSurfaceDistance = k.distance;
        P(a).combat->targetPosition = a->GetTransformPosition();
        bool inRange = true;
        EXPECT_EQ(P(a).NeedsToApproach(inRange), k.approach) << k.distance;
        if (k.approach) {
            EXPECT_EQ(inRange, k.inRange) << k.distance;
        }
    }
}

TEST_F(AttackWorld, FlyByRunsEndNearTheirEndAndAlternateSides) {
    Craft* a = Ship();
    Craft* t = Ship("ship.odf", 2);
    Place(*a, Vector3(0, 0, -200));
    Place(*t, Vector3(0, 0, 0));
    a->GetWeaponSystem()->m_maxRangeNonSpecial = 400.0f;
    a->GetWeaponSystem()->m_maxTorpedoRange = -1.0f;
    CraftProcess& p = P(a);
    p.FlyByPath(Vector3(0, 0, 0), 50.0f, t);
    ASSERT_TRUE(p.flyByPending);
    const bool firstSide = p.flyBySide;
    const Vector3 firstFocus = p.flyByPoints[CraftProcess::FLYBY_FOCUS];
    EXPECT_NEAR(std::fabs(firstFocus.x), 50.0f, 1e-3);
    const Vector3 end = p.flyByPoints[CraftProcess::FLYBY_END];
    // 21 units short: the run goes on.
    Place(*a, end + Vector3(0, 0, 21));
    p.FlyByPath(Vector3(0, 0, 0), 50.0f, t);
    EXPECT_TRUE(p.flyByPending);
    // Within 20: the run is over, and the next passes on the other side.
    Place(*a, end + Vector3(0, 0, 19));
    p.FlyByPath(Vector3(0, 0, 0), 50.0f, t);
    EXPECT_FALSE(p.flyByPending);
    EXPECT_NE(p.flyBySide, firstSide);
    // From the end the next run is too long to keep (it is planned again
    // each cycle until the craft is closer), but always on the new side.
    for (int i = 0; i < 3; ++i) {
        p.FlyByPath(Vector3(0, 0, 0), 50.0f, t);
        EXPECT_NE(p.flyBySide, firstSide);
    }
    // Flying back across the target, the focus lies on the other side of the line.
    const Vector3 from = p.flyByPoints[CraftProcess::FLYBY_START];
    const Vector3 focus = p.flyByPoints[CraftProcess::FLYBY_FOCUS];
    const float crossFirst = (0 - 0) * (firstFocus.z - (-200)) - (0 - (-200)) * (firstFocus.x - 0);
    const Vector3 v = Vector3(0, 0, 0) - from;
    const float crossNext = v.x * (focus.z - from.z) - v.z * (focus.x - from.x);
    EXPECT_LT(crossFirst * crossNext, 0.0f) << "the turn to the focus changes hands";
}

TEST_F(AttackWorld, AFlyByFromTheTargetPointKeepsTheForwardAxis) {
    Craft* a = Ship();
    Craft* t = Ship("ship.odf", 2);
    Place(*a, Vector3(0, 0, 0));
    Place(*t, Vector3(0, 0, 0));
    CraftProcess& p = P(a);
    p.FlyByPath(Vector3(0, 0, 0), 50.0f, t);
    for (int i = 0; i < 4; ++i) {
        const Vector3& v = p.flyByPoints[i];
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << i;
    }
    // On the pursuit point there is nothing to steer and nothing divides by zero.
    p.SteerOnCircle(Vector3(0, 0, 0), 0.0f, true);
}

TEST_F(AttackWorld, TheAttackLineIsHeardAtMostEveryFiveSeconds) {
    static int lines;
    lines = 0;
    GetCaptainVoiceOutput().reported = [](Craft&, int32_t event) {
        if (event == 1) ++lines;
    };
    g_computerTeam2 = true;
    Craft* a = Ship("ship.odf", 2);
    Craft* enemy1 = Ship("ship.odf", 1);
    Craft* enemy2 = Ship("ship.odf", 1);
    P(a).timeSinceAttackMessage = 100.0f;
    // An attack order every half second, on alternating targets, for 10 s.
    for (int i = 0; i < 20; ++i) {
        a->SetCommand(AiCmdInfo(CMD_ATTACK, i % 2 ? enemy1 : enemy2, 0, true));
        Tick(0.5f);
    }
    GetCaptainVoiceOutput().reported = nullptr;
    EXPECT_GE(lines, 2);
    EXPECT_LE(lines, 3);
}

TEST_F(AttackWorld, TheTargetsOwnChoiceIsDroppedWhenItIsNoLongerHostile) {
    Craft* a = Ship();
    Craft* enemy = Ship("ship.odf", 2);
    a->SetCommand(AiCmdInfo(CMD_ATTACK, enemy, 0, false));
    Tick();
    EXPECT_EQ(P(a).GetTargetHandle(), enemy->GetHandle());
    GetGameObjectServices().teamRelation = [](int32_t, int32_t) { return 2; };
    Tick();
    EXPECT_EQ(P(a).GetTargetHandle(), 0u);
    EXPECT_EQ(P(a).CommandedTarget, 0u);
}

// The attack fires at a visible target for every craft but the one the
// player steers: a player's own crafts under an attack order fire as the
// computer's do; the focus craft fires only when the player fires.
TEST_F(AttackWorld, AnAttackFiresForEveryCraftButThePlayersFocusCraft) {
    const struct {
        bool computerTeam, focus, fires;
    } cases[] = {{true, false, true}, {false, false, true}, {false, true, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.computerTeam ? "computer" : "player") + (k.focus ? ", focus" : ""));
        g_computerTeam2 = k.computerTeam;
        Craft* a = Ship("ship.odf", 2);
        Craft* enemy = Ship("ship.odf", 1);
        Place(*a, Vector3(0, 0, 0));
        Place(*enemy, Vector3(0, 0, 60));
        a->m_IsCurrentlyFocusEntity = k.focus ? 1 : 0;
        a->SetCommand(AiCmdInfo(CMD_ATTACK, enemy, 0, false));
        char check[64];
        std::snprintf(check, sizeof check, "fire_at_regular(%08x) check target==%08x",
                      unsigned(a->GetHandle()), unsigned(enemy->GetHandle()));
        LogCapture log({&LOG_NET_XBOX});
        for (int i = 0; i < 3; ++i) {
            enemy->isVisible |= 1u << 2;
            Tick();
        }
        const std::string lines = log.Finish();
        EXPECT_EQ(lines.find(check) != std::string::npos, k.fires) << lines;
        a->Remove();
        enemy->Remove();
        Tick();
    }
}

// "Human-controlled" is the craft the player steers, not every craft of a
// player's team: a player's other crafts stop, engage and fly by as the
// computer's do.
TEST_F(AttackWorld, OnlyThePlayersFocusCraftStopsAndFliesByAsHumanControlled) {
    const struct {
        bool computerTeam, focus;
        bool saysStop, engagesWhenIdle;
        float flyByFocus;  // the reach: 0.3 or 0.1 of the 400 range
    } cases[] = {
        {true, false, false, true, 120.0f},
        {false, false, false, true, 120.0f},
        {false, true, true, false, 40.0f},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.computerTeam ? "computer" : "player") + (k.focus ? ", focus" : ""));
        g_computerTeam2 = k.computerTeam;
        Craft* a = Ship("ship.odf", 2);
        Craft* enemy = Ship("ship.odf", 1);
        Place(*a, Vector3(0, 0, 0));
        Place(*enemy, Vector3(0, 0, 300));
        a->m_IsCurrentlyFocusEntity = k.focus ? 1 : 0;
        CraftProcess& p = P(a);

        // STOP: a human-controlled craft's captain says "stop".
        static int stops;
        stops = 0;
        GetCaptainVoiceOutput().reported = [](Craft&, int32_t event) {
            if (event == 29) ++stops;
        };
        p.StartCommand(AiCmdInfo(CMD_STOP, nullptr, 0, true));
        GetCaptainVoiceOutput().reported = nullptr;
        EXPECT_EQ(stops, k.saysStop ? 1 : 0);

        // Idle and aggressive, just hit by an enemy in its aggro range: the
        // craft gives itself ATTACK on it.
        GameClockReset(100.0f);
        a->SetCommand(AiCmdInfo(CMD_TACTICS, 0, true));
        Tick();
        ASSERT_EQ(p.Tactics, 0);
        a->SetCommand(AiCmdInfo(CMD_STOP));
        bool attacked = false;
        for (int i = 0; i < 20 && !attacked; ++i) {
            enemy->isVisible |= 1u << 2;
            GameClockAdvance(0.1f);
            a->WhoShotMe = enemy->GetHandle();
            a->WhenLastHit = GameClockGetTime();
            Tick();
            attacked = a->GetCurrentCommand().what == CMD_ATTACK;
        }
        EXPECT_EQ(attacked, k.engagesWhenIdle);

        // The fly-by's focus distance: the smaller of 1.5 x the radii and the reach.
        a->GetWeaponSystem()->m_maxRangeNonSpecial = 400.0f;
        a->GetWeaponSystem()->m_maxTorpedoRange = -1.0f;
        a->SetSphere(Sphere{Vector3(0, 0, 0), 100.0f});
        enemy->SetSphere(Sphere{Vector3(0, 0, 0), 100.0f});
        Place(*a, Vector3(0, 0, -200));
        Place(*enemy, Vector3(0, 0, 0));
        p.flyByPending = false;
        p.FlyBy(*enemy);
        ASSERT_TRUE(p.flyByPending);
        EXPECT_NEAR(std::fabs(p.flyByPoints[CraftProcess::FLYBY_FOCUS].x), k.flyByFocus, 1e-2);

        a->Remove();
        enemy->Remove();
        Tick();
    }
}

TEST_F(AttackWorld, TheLeashEndsAnAttackBeyondTheAggroRange) {
    Craft* a = Ship();
    Craft* enemy = Ship("ship.odf", 2);
    a->SetCommand(AiCmdInfo(CMD_ATTACK, enemy, 0, false));
    Tick();
    P(a).SetLeashPoint(Vector3(0, 0, 0));
    EXPECT_TRUE(P(a).IsLeashSet());
    Place(*a, Vector3(0, 0, P(a).GetAggroRange() + 10.0f));
    Tick();
    Tick();
    EXPECT_EQ(a->GetCurrentCommand().what, CMD_STOP);
    P(a).ClearLeash();
    EXPECT_FALSE(P(a).IsLeashSet());
    // A leash to an object that is gone is broken.
    P(a).SetLeashObject(*enemy);
    enemy->Remove();
    EXPECT_TRUE(P(a).IsBeyondLeash());
}

}  // namespace

namespace {

TEST_F(AttackWorld, AnAggressiveComputerCraftOnItsWayBreaksOffAndResumesItsMove) {
    // Team 2's scanners see the enemy (no detection pass runs here); the
    // game clock runs with the ticks.
    GameClockReset(100.0f);
    g_computerTeam2 = true;
    Craft* a = Ship("ship.odf", 2);
    Craft* enemy = Ship("ship.odf", 1);
    Place(*a, Vector3(0, 0, 0));
    Place(*enemy, Vector3(300, 0, 0));
    enemy->isVisible |= 1u << 2;
    a->SetCommand(AiCmdInfo(CMD_TACTICS, 0, true));
    Tick();
    ASSERT_EQ(P(a).Tactics, 0);
    a->SetCommand(AiCmdInfo(CMD_GO, Vector3(0, 0, 8000), 0, false));
    bool attacked = false;
    for (int i = 0; i < 40 && !attacked; ++i) {
        enemy->isVisible |= 1u << 2;
        GameClockAdvance(0.1f);
        Tick();
        attacked = a->GetCurrentCommand().what == CMD_ATTACK;
    }
    ASSERT_TRUE(attacked) << "the enemy within the aggro range is taken on";
    EXPECT_EQ(P(a).CommandedTarget, enemy->GetHandle());
    ASSERT_EQ(a->GetSavedOrderCount(), 1);
    EXPECT_EQ(a->GetSavedOrder(0).what, CMD_GO);
    // The kill: the attack ends and the move goes on.
    enemy->Remove();
    for (int i = 0; i < 4; ++i) Tick();
    EXPECT_EQ(a->GetCurrentCommand().what, CMD_GO);
    EXPECT_EQ(P(a).PrimaryCommand, CMD_GO);
    EXPECT_EQ(a->GetSavedOrderCount(), 0);
}

}  // namespace

namespace {

TEST_F(AttackWorld, APlanetTargetIsLoggedOncePerChangeOfTarget) {
    PlanetClass planetPrototype;
    Craft* a = Ship();
    GameObject* planet = Spawn("world.odf", 2, "Vesta");
    ASSERT_NE(planet, nullptr);
    Craft* enemy = Ship("ship.odf", 2);
    std::string text;
    {
        LogCapture log;
        for (int i = 0; i < 3; ++i) P(a).SetTarget(planet->GetHandle());
        P(a).SetTarget(enemy->GetHandle());
        P(a).SetTarget(planet->GetHandle());
        text = log.Finish();
    }
    size_t lines = 0;
    for (size_t at = text.find("targets the planet Vesta"); at != std::string::npos;
         at = text.find("targets the planet Vesta", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << text;
}

}  // namespace

namespace {

TEST_F(AttackWorld, ABodyOnTheFlyByPointStopsTheRunOrBlocksIt) {
    Craft* a = Ship();
    Craft* enemy = Ship("ship.odf", 2);
    Craft* rock = Ship("ship.odf", 3);
    a->SetCommand(AiCmdInfo(CMD_ATTACK, enemy, 0, false));
    Tick();
    ASSERT_EQ(P(a).PrimaryCommand, CMD_ATTACK);
    const float r = rock->GetSphere().radius;
    ASSERT_GT(r, 0.0f);
    // A body at rest on the run's end point: the craft stops.
    Place(*a, Vector3(0, 0, 0));
    Place(*rock, Vector3(0, 0, 0.5f * r));
    rock->m_velocity = Vector3();
    P(a).flyByPending = true;
    P(a).flyByPoints[CraftProcess::FLYBY_END] = Vector3(0, 0, 0.5f * r);
    P(a).OnBumpedInto(*rock);
    EXPECT_EQ(a->GetNewOrder().what, CMD_STOP);
    // A moving body near the craft, the end point beyond both: it only
    // blocks while the craft is within both radii of the point.
    a->SetCommand(AiCmdInfo(CMD_ATTACK, enemy, 0, false));
    Tick();
    rock->m_velocity = Vector3(5, 0, 0);
    P(a).flyByPending = true;
    P(a).flyByPoints[CraftProcess::FLYBY_END] = Vector3(0, 0, 10.0f * r);
    P(a).OnBumpedInto(*rock);
    EXPECT_EQ(P(a).blockingObject, 0u);
    P(a).flyByPoints[CraftProcess::FLYBY_END] = Vector3(0, 0, 1.5f * r);
    P(a).OnBumpedInto(*rock);
    EXPECT_EQ(P(a).blockingObject, rock->GetHandle());
    // Without a pending run nothing is asked.
    P(a).blockingObject = 0;
    P(a).flyByPending = false;
    P(a).OnBumpedInto(*rock);
    EXPECT_EQ(P(a).blockingObject, 0u);
}

}  // namespace
