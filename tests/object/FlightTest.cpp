// Flight: the one-axis integrators, the angle helpers, impulses, the
// controllers a craft gets, the smooth and skarn models, the warp effect
// and a golden trajectory that every build must fly bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "object/ControlInterface.h"
#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/EngineSystem.h"
#include "object/ImpulseInterface.h"
#include "object/ObjectFixture.h"
#include "object/SkarnControl.h"
#include "net/GameSetup.h"
#include "net/TransportLocal.h"
#include "object/SmoothControl.h"
#include "services/Crc32.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "support/LogCapture.h"
#include "support/SmoothPhysics.h"
#include "services/WorldSave.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

const char kSkarnPhysics[] =
    "physics = \"skarn\"\ncombatSpeed = 20\nmaxShipSpeed = 40\nminShipSpeed = 10\nbraccelControlStiffness = "
    "4\n"
    "tooSlowToTurn = 1\nrotationAcceleration = 2\nmaxRotationSpeed = 0.25\nrotationStiffness = 9\n";

struct WarpLog {
    int enterSounds = 0, exitSounds = 0, voices = 0, directControl = 0;
};
WarpLog g_warp;

EngineSystem* Engines(Craft& c) { return static_cast<EngineSystem*>(c.GetSystem(SYSTEM_ENGINES)); }

class FlightWorld : public ObjectWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        return {
            {"odf/physics/flp_smooth.odf", kSmoothPhysics},
            {"odf/physics/flp_skarn.odf", kSkarnPhysics},
            {"odf/physics/flp_station.odf", "physics = \"station\"\n"},
            {"odf/ships/fl_smooth.odf",
             "classLabel = \"craft\"\nhasEngines = 1\nphysicsFile = \"flp_smooth.odf\"\n"},
            {"odf/ships/fl_skarn.odf",
             "classLabel = \"craft\"\nhasEngines = 1\nphysicsFile = \"flp_skarn.odf\"\n"},
            {"odf/ships/fl_station.odf", "classLabel = \"craft\"\nphysicsFile = \"flp_station.odf\"\n"},
            {"odf/ships/fl_rock.odf", "classLabel = \"craft\"\n"},
        };
    }
    void SetUp() override {
        ObjectWorld::SetUp();
        GetCraftServices() = CraftServices();
        g_warp = WarpLog();
        g_missionAllowWarp = true;
        CraftServices& s = GetCraftServices();
        s.warpSound = [](Craft&, bool enter) { ++(enter ? g_warp.enterSounds : g_warp.exitSounds); };
        s.warpArrivalVoice = [](Craft&) { ++g_warp.voices; };
        s.requestDirectControl = [](Craft&) { ++g_warp.directControl; };
    }
    void TearDown() override {
        GetCraftServices() = CraftServices();
        g_missionAllowWarp = true;
        ObjectWorld::TearDown();
    }
    CraftClass& Class(const char* file) {
        return *static_cast<CraftClass*>(GameObjectClass::BuildRuntimeClassByName(file));
    }
    Craft* Build(const char* file, const Vector3& at = Vector3Zero,
                 const Vector3& forward = Vector3(0, 0, 1)) {
        Matrix34 t;
        Matrix34LookDirection(t, at, forward);
        Craft* c = static_cast<Craft*>(Class(file).BuildObject(t, 1, 0, nullptr, false, 0, 0.0f, 2, -1));
        if (c && Engines(*c)) c->SetImpulseSpeed(1.0f);
        return c;
    }
    // Sound engines: warp asks for 60 % performance.
    static Craft* Warpable(Craft* c) {
        if (c && Engines(*c)) Engines(*c)->m_maxHealth = Engines(*c)->m_health = 100.0f;
        return c;
    }
    static SmoothControl& Smooth(Craft& c) { return *dynamic_cast<SmoothControl*>(c.GetControl()); }
    static SkarnControl& Skarn(Craft& c) { return *dynamic_cast<SkarnControl*>(c.GetControl()); }
    // One game cycle as the game runs it: the controllers reset in the
    // game-object feature's update, then the goals, then the simulation.
    template <typename Goals>
    static void FlyCycle(float dt, Goals goals) {
        for (Craft* c : Craft::GetCraftList()) c->ResetControl(dt);
        goals();
        Cycle(dt);
    }
    std::string Scratch(const char* name) { return (m_tree.Root() / name).string(); }
};

// --- the integrators and helpers ---
TEST(FlightIntegrators, HandComputedSegments) {
    float p = 0.0f, v = 0.0f, a = 0.0f;
    FlightReachVelocity(p, v, a, 10.0f, 5.0f, 5.0f, 0.001f, 1.0f);
    EXPECT_FLOAT_EQ(v, 5.0f);
    EXPECT_FLOAT_EQ(p, 2.5f);
    EXPECT_FLOAT_EQ(a, 5.0f);
    // Reaching the target part way through the tick coasts the rest.
    FlightReachVelocity(p = 0.0f, v = 8.0f, a, 10.0f, 4.0f, 4.0f, 0.001f, 1.0f);
    EXPECT_FLOAT_EQ(v, 10.0f);
    EXPECT_FLOAT_EQ(p, 8.0f * 0.5f + 4.0f * 0.125f + 10.0f * 0.5f);

    // The braking point lies 3.162 s ahead, so the whole tick accelerates.
    FlightReachPosition(p = 0.0f, v = 0.0f, a, 100.0f, 10.0f, 10.0f, 50.0f, 0.001f, 0.001f, 1.0f);
    EXPECT_FLOAT_EQ(v, 10.0f);
    EXPECT_FLOAT_EQ(p, 5.0f);
    // Run on, the axis ends stopped at the target.
    float travel = 5.0f;
    for (int i = 0; i < 40; ++i)
        FlightReachPosition(travel, v, a, 100.0f, 10.0f, 10.0f, 50.0f, 0.001f, 0.001f, 1.0f);
    EXPECT_NEAR(travel, 100.0f, 0.01f);
    EXPECT_EQ(v, 0.0f);
    // A mirrored axis: a target behind.
    FlightReachPosition(p = 0.0f, v = 0.0f, a, -100.0f, 10.0f, 10.0f, 50.0f, 0.001f, 0.001f, 1.0f);
    EXPECT_FLOAT_EQ(v, -10.0f);
    EXPECT_FLOAT_EQ(p, -5.0f);

    // Arrive at a final speed: accelerate to cruise, end moving at s.
    p = 0.0f;
    v = 0.0f;
    for (int i = 0; i < 100; ++i)
        FlightArriveWithSpeed(p, v, a, 200.0f, 5.0f, 10.0f, 10.0f, 20.0f, 0.001f, 0.001f, 0.1f);
    EXPECT_LE(v, 20.0f + 1e-3f);
    // Far from the target at the final speed it still cruises first: the
    // braking point (7.4 s) is ahead, so the tick accelerates toward vmax.
    p = 0.0f;
    v = 30.0f;
    FlightArriveWithSpeed(p, v, a, 1000.0f, 30.0f, 10.0f, 10.0f, 50.0f, 0.001f, 0.001f, 1.0f);
    EXPECT_FLOAT_EQ(v, 40.0f);
    EXPECT_FLOAT_EQ(p, 35.0f);
    // At the target with the final speed: it coasts on at that speed.
    p = 1000.0f;
    v = 30.0f;
    FlightArriveWithSpeed(p, v, a, 1000.0f, 30.0f, 10.0f, 10.0f, 50.0f, 0.001f, 0.001f, 1.0f);
    EXPECT_FLOAT_EQ(v, 30.0f);
    EXPECT_FLOAT_EQ(p, 1030.0f);
}

TEST(FlightIntegrators, TargetsOutOfFloatReachEndTheCall) {
    // At 30000 a float step is 0.002, above the tolerance: the segments
    // never land inside it, and the call must still return.
    float p = 0.0f, v = 30000.0f, a = 0.0f;
    FlightReachVelocity(p, v, a, 30000.0009f, 1e-9f, 1e-9f, 1e-6f, 0.033f);
    EXPECT_TRUE(std::isfinite(p));
    p = 0.0f;
    v = 1e30f;
    FlightReachPosition(p, v, a, 1.0f, 1e-30f, 1e-30f, 1e30f, 1e-4f, 1e-4f, 0.033f);
    EXPECT_FALSE(std::isnan(v));
}

TEST(FlightAngles, SignedAngleAndWraps) {
    const Vector3 up(0, 1, 0), fwd(0, 0, 1);
    EXPECT_NEAR(FlightSignedAngle(up, fwd, Vector3(1, 0, 0)), 1.5707963, 1e-6);  // right: positive yaw
    EXPECT_NEAR(FlightSignedAngle(up, fwd, Vector3(-1, 0, 0)), -1.5707963, 1e-6);
    EXPECT_NEAR(FlightSignedAngle(up, fwd, Vector3(1, 0, -1)), 3.0 * 0.78539816, 1e-6);  // folded behind
    // A goal along the axis has no angle about it (was 0 / 0).
    EXPECT_EQ(FlightSignedAngle(up, fwd, Vector3(0, 5, 0)), 0.0);
    EXPECT_EQ(FlightSignedAngle(up, fwd, Vector3Zero), 0.0);

    struct Row {
        double in, twoPi, pi;
    };
    const double tp = double(6.2831855f);
    const Row rows[] = {
        {-1.0, tp - 1.0, -1.0}, {7.0, 7.0 - tp, 7.0 - tp}, {4.0, 4.0, 4.0 - tp}, {0.0, 0.0, 0.0}};
    for (const Row& r : rows) {
        EXPECT_NEAR(WrapAngleTwoPi(r.in), r.twoPi, 1e-12) << r.in;
        EXPECT_NEAR(WrapAnglePi(r.in), r.pi, 1e-12) << r.in;
    }
    // Non-finite values come back; huge ones end in range.
    EXPECT_TRUE(std::isinf(WrapAnglePi(kInf)));
    EXPECT_TRUE(std::isnan(WrapAngleTwoPi(kNaN)));
    const double huge = WrapAnglePi(1e30);
    EXPECT_GE(huge, -3.1415927);
    EXPECT_LE(huge, 3.1415927);
    const double big = WrapAngleTwoPi(-1e12);
    EXPECT_GE(big, 0.0);
    EXPECT_LE(big, tp);
}

TEST(FlightImpulses, TentShares) {
    const double expected[] = {0.125, 0.375, 0.375, 0.125};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(ImpulseTentShare(i * 0.25, (i + 1) * 0.25), expected[i], 1e-12) << i;
}

// --- impulses on a craft ---
TEST_F(FlightWorld, ImpulsesDeliverTheirSharesWithinTheCaps) {
    Craft* c = Build("fl_smooth.odf");
    ASSERT_TRUE(c);
    CraftClass& k = c->GetCraftClass();
    k.m_mass = 2.0f;
    ImpulseInterface* imp = c->GetImpulseInterface();
    ASSERT_NE(imp, nullptr);
    Vector3 lin, ang;
    // A total impulse of 4 along z over 1 s in ticks of 0.25 s.
    imp->AddImpulse(Vector3Zero, Vector3(0, 0, 4), 1.0f, 1.0f, 0);
    const float shares[] = {0.125f, 0.375f, 0.375f, 0.125f};
    for (float share : shares) {
        imp->ComputeVelocityChange(*c, lin, ang, 0.25f);
        EXPECT_NEAR(lin.z, 4.0f * share / 2.0f, 1e-6f);
    }
    auto* def = static_cast<DefaultImpulseInterface*>(imp);
    EXPECT_TRUE(def->GetImpulses().empty());

    // Duration 0: delivered whole at once, then gone.
    imp->AddImpulse(Vector3Zero, Vector3(0, 0.3f, 0), 1.0f, 0.0f, 0);
    imp->ComputeVelocityChange(*c, lin, ang, 0.1f);
    EXPECT_NEAR(lin.y, 0.3f / 2.0f, 1e-6f);
    EXPECT_TRUE(def->GetImpulses().empty());
    // A force (bit 1) delivers F x dt / mass.
    imp->AddImpulse(Vector3Zero, Vector3(0, 0, 2), 1.0f, 0.0f, ImpulseRecord::FLAG_FORCE);
    imp->ComputeVelocityChange(*c, lin, ang, 0.5f);
    EXPECT_NEAR(lin.z, 2.0f * 0.5f / 2.0f, 1e-6f);

    // Many strong knocks: never more than the cap x dt / mass.
    for (int i = 0; i < 10; ++i) imp->AddImpulse(Vector3(1, 0, 0), Vector3(100, 0, 0), 5.0f, 0.0f, 0);
    imp->ComputeVelocityChange(*c, lin, ang, 0.1f);
    EXPECT_LE(lin.Length(), cfg_impulseForcePositionalMagnitudeCap * 0.1 / 2.0 + 1e-6);

    // Game speed 0: nothing delivered, nothing elapsed.
    imp->AddImpulse(Vector3Zero, Vector3(0, 0, 1), 1.0f, 1.0f, 0);
    imp->ComputeVelocityChange(*c, lin, ang, 0.0f);
    EXPECT_EQ(lin.Length(), 0.0);
    ASSERT_EQ(def->GetImpulses().size(), 1u);
    EXPECT_EQ(def->GetImpulses()[0].elapsed, 0.0f);

    // A massless class takes no push instead of infinities.
    k.m_mass = 0.0f;
    imp->ComputeVelocityChange(*c, lin, ang, 0.25f);
    EXPECT_EQ(lin.Length(), 0.0);
    EXPECT_TRUE(std::isfinite(ang.x) && std::isfinite(ang.y) && std::isfinite(ang.z));
}

// --- controllers ---
TEST_F(FlightWorld, EachPhysicsTypeGetsItsController) {
    Craft* smooth = Build("fl_smooth.odf");
    Craft* skarn = Build("fl_skarn.odf", Vector3(100, 0, 0));
    Craft* station = Build("fl_station.odf", Vector3(300, 0, 0));
    Craft* rock = Build("fl_rock.odf", Vector3(500, 0, 0), Vector3(1, 0, 0));
    ASSERT_TRUE(smooth && skarn && station && rock);
    EXPECT_NE(dynamic_cast<SmoothControl*>(smooth->GetControl()), nullptr);
    EXPECT_NE(dynamic_cast<SkarnControl*>(skarn->GetControl()), nullptr);
    EXPECT_NE(dynamic_cast<StationControl*>(station->GetControl()), nullptr);
    EXPECT_NE(dynamic_cast<cNoControl*>(rock->GetControl()), nullptr);
    EXPECT_NE(smooth->GetImpulseInterface(), nullptr);
    EXPECT_NE(skarn->GetImpulseInterface(), nullptr);
    EXPECT_EQ(station->GetImpulseInterface(), nullptr);
    EXPECT_EQ(rock->GetImpulseInterface(), nullptr);
    // Built by Build, the skarn craft makes its trails at its first tick.
    EXPECT_FALSE(Skarn(*skarn).m_trailsCreated);
    EXPECT_FLOAT_EQ(smooth->GetControl()->m_speedCap, 1e9f);
    // The engines take the flight model's speeds.
    EXPECT_FLOAT_EQ(Engines(*smooth)->m_topLevelSpeed, 50.0f);
    EXPECT_FLOAT_EQ(Engines(*smooth)->m_bottomLevelSpeed, 10.0f);

    // Without physics: heading (0, 0, 1) and no motion of its own.
    const Vector3 h = rock->GetControl()->GetHeading();
    EXPECT_EQ(h.z, 1.0f);
    rock->m_velocity = Vector3(5, 0, 0);
    station->m_omega = Vector3(0, 0.5f, 0);
    const Vector3 rockAt = rock->GetPosition(), stationAt = station->GetPosition();
    for (int i = 0; i < 10; ++i) Cycle(0.1f);
    EXPECT_EQ(rock->GetPosition().Distance(rockAt), 0.0);
    // The station spins 0.5 rad/s and never moves.
    EXPECT_EQ(station->GetPosition().Distance(stationAt), 0.0);
    float pitch, yaw, roll;
    Matrix34GetEulerAngles(station->GetMatrix(), pitch, yaw, roll);
    EXPECT_NEAR(yaw, 0.5f, 1e-4f);
}

TEST_F(FlightWorld, TryWarpNeedsTheMissionsPermission) {
    Craft* c = Build("fl_smooth.odf");
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->GetControl()->SetTryWarp(true));
    EXPECT_FALSE(c->GetControl()->SetTryWarp(false));
    // A game set-up without warp refuses it too.
    {
        TransportLocal transport;
        transport.CreateGameSetup(true, 0, 0);
        ASSERT_NE(transport.GetGameSetup(), nullptr);
        transport.GetGameSetup()->GetDetails().m_warpEnabled = false;
        Transport::SetSessionTransport(&transport);
        EXPECT_FALSE(c->GetControl()->SetTryWarp(true));
        transport.GetGameSetup()->GetDetails().m_warpEnabled = true;
        EXPECT_TRUE(c->GetControl()->SetTryWarp(true));
        Transport::SetSessionTransport(nullptr);
    }
    g_missionAllowWarp = false;
    EXPECT_FALSE(c->GetControl()->SetTryWarp(true));
    EXPECT_FALSE(c->GetControl()->m_tryWarp);
    // A new game allows warp again.
    CloseGame();
    OpenGame();
    EXPECT_TRUE(g_missionAllowWarp);
}

TEST_F(FlightWorld, LimitSpeedOnlyLowersTheCap) {
    Craft* c = Build("fl_smooth.odf");
    ASSERT_TRUE(c);
    ControlInterface& k = *c->GetControl();
    const float rows[][2] = {{50.0f, 50.0f}, {80.0f, 50.0f}, {-1.0f, 50.0f}, {0.0f, 0.0f}};
    for (const auto& r : rows) {
        k.LimitSpeed(r[0]);
        EXPECT_EQ(k.m_speedCap, r[1]) << r[0];
    }
    c->ResetControl(0.1f);
    EXPECT_EQ(k.m_speedCap, 1e9f);
}

TEST_F(FlightWorld, SmoothSpeedModeReachesTheSpeedAndDropsSideways) {
    Craft* c = Build("fl_smooth.odf");
    ASSERT_TRUE(c);
    Engines(*c)->m_maxSpeedOverride = 50.0f;
    Engines(*c)->m_accelerationOverride = 10.0f;
    c->m_velocity = Vector3(3, 2, 0);  // sideways and up: gone after one tick
    for (int i = 0; i < 10; ++i) FlyCycle(0.1f, [&] { c->GetControl()->SetDesiredSpeed(20.0f); });
    EXPECT_NEAR(c->m_velocity.z, 10.0f, 1e-4f);
    EXPECT_EQ(c->m_velocity.x, 0.0f);
    EXPECT_EQ(c->m_velocity.y, 0.0f);
    EXPECT_NEAR(c->GetPosition().z, 5.0f, 1e-3f);
    for (int i = 0; i < 20; ++i) FlyCycle(0.1f, [&] { c->GetControl()->SetDesiredSpeed(20.0f); });
    EXPECT_NEAR(c->m_velocity.z, 20.0f, 1e-4f);
    // 20 at 1 s, then 2 s at 20.
    EXPECT_NEAR(c->GetPosition().z, 20.0f + 20.0f, 1e-2f);
    // The speed cap bounds any commanded speed.
    for (int i = 0; i < 30; ++i)
        FlyCycle(0.1f, [&] {
            c->GetControl()->m_speedCap = 12.0f;
            c->GetControl()->SetDesiredSpeed(40.0f);
        });
    EXPECT_NEAR(c->m_velocity.z, 12.0f, 1e-4f);
    // Non-finite goals are refused and leave the craft flying as it was.
    LogCapture capture;
    FlyCycle(0.1f, [&] {
        c->GetControl()->SetDesiredSpeed(12.0f);
        c->GetControl()->SetDesiredSpeed(kNaN);
        c->GetControl()->SetDesiredDirection(Vector3(kInf, 0, 0));
        c->GetControl()->SetDesiredDisplacement(Vector3(kNaN, 0, 0));
    });
    EXPECT_NE(capture.Finish().find("non-finite"), std::string::npos);
    EXPECT_NEAR(c->m_velocity.z, 12.0f, 1e-4f);
    EXPECT_TRUE(std::isfinite(c->GetPosition().x));
}

TEST_F(FlightWorld, SmoothGoToTurnsArrivesAndStops) {
    Craft* c = Build("fl_smooth.odf");
    ASSERT_TRUE(c);
    const Vector3 goal(400, 0, 300);
    const float dt = 0.033f;
    int cycles = 0;
    for (; cycles < 3000; ++cycles) {
        FlyCycle(dt, [&] {
            ControlGoToStep step{goal, goal, Vector3(1, 0, 0)};
            c->GetControl()->GoTo(step);
        });
        if (c->GetPosition().Distance(goal) < 5.0 && c->m_velocity.Length() < 0.01) break;
    }
    EXPECT_LT(cycles, 3000) << c->GetPosition().x << " " << c->GetPosition().z;
    EXPECT_LT(c->GetPosition().Distance(goal), 5.0);
    EXPECT_TRUE(Matrix34HasUnitRows(c->GetMatrix()));
}

TEST_F(FlightWorld, SmoothTurnsToAHeadingAndLevelsWithoutOne) {
    Craft* c = Build("fl_smooth.odf");
    ASSERT_TRUE(c);
    for (int i = 0; i < 300; ++i)
        FlyCycle(0.05f, [&] {
            c->GetControl()->SetDesiredDirection(Vector3(1, 0, 0));
            c->GetControl()->SetDesiredSpeed(0.0f);
        });
    EXPECT_GT(c->GetMatrix().GetRow(2).x, 0.999f);
    // No goals: the yaw rate decays to 0 and the craft levels out.
    c->m_omega = Vector3(0.2f, 0.3f, 0.1f);
    for (int i = 0; i < 200; ++i) FlyCycle(0.05f, [] {});
    EXPECT_NEAR(c->m_omega.y, 0.0f, 1e-4f);
    float pitch, yaw, roll;
    Matrix34GetEulerAngles(c->GetMatrix(), pitch, yaw, roll);
    EXPECT_NEAR(pitch, 0.0f, 0.01f);
    EXPECT_NEAR(roll, 0.0f, 0.01f);

    // A frozen controller stands still and reports no output.
    const Vector3 at = c->GetPosition();
    c->JoinQueue(nullptr);
    c->m_velocity = Vector3(0, 0, 10);
    Engines(*c)->m_currentThrottle = 1.0f;
    for (int i = 0; i < 5; ++i) FlyCycle(0.1f, [&] { c->GetControl()->SetDesiredSpeed(30.0f); });
    EXPECT_EQ(c->GetPosition().Distance(at), 0.0);
    EXPECT_EQ(Engines(*c)->m_currentThrottle, 0.0f);
    c->LeaveQueue();
    EXPECT_FALSE(c->GetControl()->m_frozen);
}

TEST_F(FlightWorld, AtWarpAHeadingGoalTurnsNothing) {
    Craft* c = Build("fl_smooth.odf");
    ASSERT_TRUE(c);
    Engines(*c)->m_speedSetting = 10.0f;  // at warp
    c->m_omega = Vector3(0, 0.25f, 0);
    const Matrix34 before = c->GetMatrix();
    FlyCycle(0.1f, [&] { c->GetControl()->SetDesiredDirection(Vector3(1, 0, 0)); });
    // The angular velocity keeps its value and no angle is travelled.
    EXPECT_EQ(c->m_omega.y, 0.25f);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(c->GetMatrix().GetRow(r).Distance(before.GetRow(r)), 0.0) << r;
}

TEST_F(FlightWorld, DisabledEnginesDriftAndSlowDown) {
    Craft* c = Build("fl_smooth.odf");
    ASSERT_TRUE(c);
    Engines(*c)->m_disabled = true;
    c->m_velocity = Vector3(0, 0, 10);
    c->m_omega = Vector3(0, 0.5f, 0);
    FlyCycle(1.0f, [&] { c->GetControl()->SetDesiredSpeed(40.0f); });
    const double k = std::exp(-0.2);
    EXPECT_NEAR(c->m_velocity.z, 10.0 * k, 1e-5);
    EXPECT_NEAR(c->GetPosition().z, 10.0 * 5.0 * (1.0 - k), 1e-4);
    EXPECT_NEAR(c->m_omega.y, 0.5 * k, 1e-6);
    EXPECT_NEAR(c->m_accel.z, -0.2 * 10.0 * k, 1e-5);
    EXPECT_EQ(Engines(*c)->m_currentThrottle, 0.0f);
}

TEST_F(FlightWorld, SmoothDisplacementDecaysTheRestOfTheVelocity) {
    Craft* c = Build("fl_smooth.odf");
    ASSERT_TRUE(c);
    c->m_velocity = Vector3(0, 0, 8);
    FlyCycle(0.5f, [&] { c->GetControl()->SetDesiredDisplacement(Vector3(0, 100, 0)); });
    // Across the goal the velocity halves every two seconds (natural exponent).
    EXPECT_NEAR(c->m_velocity.z, 8.0 * std::exp(-0.5 * 0.5), 1e-5);
    EXPECT_GT(c->m_velocity.y, 0.0f);
}

TEST_F(FlightWorld, SkarnFliesSidewaysToAPointBehindItsLeft) {
    Craft* c = Build("fl_skarn.odf");
    ASSERT_TRUE(c);
    // Behind the left side: the travel heading is -99.5 degrees, so the body
    // snaps to a quarter turn to the right of it (-9.5 degrees) and flies
    // on its left side.
    const Vector3 goal(-300, 0, -50);
    c->GetControl()->RequestFacingSnap();
    for (int i = 0; i < 300; ++i)
        FlyCycle(0.033f, [&] {
            ControlGoToStep step{goal, goal, Vector3Zero};
            c->GetControl()->GoTo(step);
        });
    SkarnControl& k = Skarn(*c);
    EXPECT_FLOAT_EQ(k.m_desiredRelativeFacing, 1.5707964f);
    EXPECT_LT(std::fabs(WrapAnglePi(double(k.m_desiredYaw) - k.GetAttitude().y)), 0.05);
    EXPECT_GT(k.GetAttitude().y, -0.3f);
    const Vector3 left = c->GetMatrix().GetRow(0).Negate();
    EXPECT_GT(Vector3Normalized(c->m_velocity).x * left.x + Vector3Normalized(c->m_velocity).z * left.z,
              0.9f);
    EXPECT_LT(c->GetPosition().x, -100.0f);
    EXPECT_TRUE(k.m_trailsCreated);
    // The travel heading is the body heading turned back by the offset.
    const Vector3 travel = k.GetHeading();
    EXPECT_NEAR(travel.x * left.x + travel.z * left.z, 1.0, 1e-4);

    // A velocity goal longer than 1 commands the speed; shorter a fraction.
    k.SetDesiredVelocity(Vector3(0, 0, 5), 10.0f);
    EXPECT_FLOAT_EQ(k.m_desiredVelocity.z, 10.0f);
    k.SetDesiredVelocity(Vector3(0, 0, 0.5f), 10.0f);
    EXPECT_FLOAT_EQ(k.m_desiredVelocity.z, 5.0f);
    k.SetDesiredVelocity(Vector3(kNaN, 0, 0), 10.0f);
    EXPECT_FLOAT_EQ(k.m_desiredVelocity.z, 5.0f);

    // A speed gain of 0 (combat speed 0) gives no thrust, not NaN.
    Craft* idle = Build("fl_skarn.odf", Vector3(500, 0, 0));
    ASSERT_TRUE(idle);
    Skarn(*idle).speedGain = 0.0f;
    for (int i = 0; i < 10; ++i)
        FlyCycle(0.033f, [&] { idle->GetControl()->GoTo(ControlGoToStep{goal, goal, Vector3Zero}); });
    EXPECT_EQ(idle->GetPosition().Distance(Vector3(500, 0, 0)), 0.0);
    EXPECT_TRUE(std::isfinite(idle->m_velocity.x));
}

// --- warp ---
TEST_F(FlightWorld, WarpEffectRunsItsStatesOnTime) {
    Craft* c = Warpable(Build("fl_smooth.odf"));
    ASSERT_TRUE(c);
    SmoothControl& s = Smooth(*c);
    Engines(*c)->m_speedSetting = 10.0f;  // at warp
    s.m_tryWarp = true;
    using H = HoverCraftControlBase;
    const int32_t expected[] = {H::WARP_EFFECT_PREPARE, H::WARP_EFFECT_PREPARE, H::WARP_EFFECT_PREPARE,
                                H::WARP_EFFECT_PREPARE, H::WARP_EFFECT_PREPARE, H::WARP_EFFECT_SCALE,
                                H::WARP_EFFECT_SCALE,   H::WARP_EFFECT_UP,      H::WARP_EFFECT_UP,
                                H::WARP_EFFECT_UP,      H::WARP_EFFECT_UP,      H::WARP_EFFECT_UP,
                                H::WARP_EFFECT_ON,      H::WARP_EFFECT_ON};
    int tick = 0;
    for (int32_t state : expected) {
        EXPECT_FALSE(s.UpdateWarpEffect(0.25f));
        EXPECT_EQ(s.m_warpEffectState, state) << "tick " << tick;
        ++tick;
    }
    // The enter sound starts once, on entering PREPARE.
    EXPECT_EQ(g_warp.enterSounds, 1);
    // Warp no longer wanted: DOWN, and requests are ignored until it ends.
    s.m_tryWarp = false;
    s.UpdateWarpEffect(0.25f);
    EXPECT_EQ(s.m_warpEffectState, H::WARP_EFFECT_DOWN);
    EXPECT_EQ(g_warp.exitSounds, 1);
    s.m_tryWarp = true;
    s.UpdateWarpEffect(0.25f);
    EXPECT_EQ(s.m_warpEffectState, H::WARP_EFFECT_DOWN);
    EXPECT_FALSE(s.m_useWarp);
    // The flight model relaxes the stretch and ends it, without reading the
    // render instance: OFF, out of warp, both warp flags down.
    for (int i = 0; i < 20 && s.m_warpEffectState != H::WARP_EFFECT_OFF; ++i) s.Integrate(0.25f);
    EXPECT_EQ(s.m_warpEffectState, H::WARP_EFFECT_OFF);
    EXPECT_FLOAT_EQ(s.GetWarpScaleZ(), 1.0f);
    EXPECT_FLOAT_EQ(s.GetWarpOffsetZ(), 0.0f);
    EXPECT_FALSE(s.m_tryWarp);
    EXPECT_FALSE(c->IsAtWarp());

    // A skarn craft goes from PREPARE straight to UP.
    Craft* k = Warpable(Build("fl_skarn.odf", Vector3(200, 0, 0)));
    ASSERT_TRUE(k);
    Engines(*k)->m_speedSetting = 10.0f;
    Skarn(*k).m_tryWarp = true;
    Skarn(*k).UpdateWarpEffect(0.25f);
    EXPECT_EQ(Skarn(*k).m_warpEffectState, H::WARP_EFFECT_UP);
}

TEST_F(FlightWorld, TheEnginesGoToWarpOnlyWhenTheCraftMay) {
    Craft* c = Warpable(Build("fl_smooth.odf"));
    ASSERT_TRUE(c);
    c->m_warpSuppressed = true;
    c->SetImpulseSpeed(10.0f);
    EXPECT_FALSE(c->IsAtWarp());
    c->m_warpSuppressed = false;
    c->SetImpulseSpeed(10.0f);
    EXPECT_TRUE(c->IsAtWarp());
}

TEST_F(FlightWorld, WarpNoFasterThanImpulseDropsOutAtOnce) {
    Craft* c = Warpable(Build("fl_smooth.odf"));
    ASSERT_TRUE(c);
    SmoothControl& s = Smooth(*c);
    float stop = 0.0f;
    EXPECT_GT(s.GetWarpStopDistance(stop), 1.0f);
    EXPECT_GT(stop, 0.0f);
    // The override makes warp and impulse speed equal: W <= A.
    Engines(*c)->m_maxSpeedOverride = 30.0f;
    EXPECT_FLOAT_EQ(s.GetWarpStopDistance(stop), 1.5f);
    EXPECT_EQ(stop, -1.0f);
    Engines(*c)->m_speedSetting = 10.0f;
    s.m_tryWarp = true;
    s.UpdateWarpEffect(0.1f);
    EXPECT_EQ(s.m_warpEffectState, HoverCraftControlBase::WARP_EFFECT_OFF);
    EXPECT_FALSE(c->IsAtWarp());
    // A craft that may not warp is taken out with the follow-up.
    Engines(*c)->m_maxSpeedOverride = -1.0f;
    Engines(*c)->m_speedSetting = 10.0f;
    c->m_warpSuppressed = true;
    // Leaving warp cancelled the request; the craft asks again.
    EXPECT_FALSE(s.m_tryWarp);
    s.m_tryWarp = true;
    EXPECT_FALSE(s.ShouldUseWarp());
    EXPECT_FALSE(c->IsAtWarp());
    // Passing the target (distance growing at warp) zeroes it.
    c->m_warpSuppressed = false;
    Engines(*c)->m_speedSetting = 10.0f;
    s.m_tryWarp = true;
    s.m_warpTargetDistanceSq = 100.0f;
    s.TrackWarpTarget(Vector3(0, 0, 50));
    EXPECT_EQ(s.m_warpTargetDistanceSq, 0.0f);
}

// --- saves ---
TEST_F(FlightWorld, ControllersAndImpulsesRoundTrip) {
    Craft* a = Build("fl_smooth.odf");
    Craft* b = Build("fl_skarn.odf", Vector3(100, 0, 0));
    ASSERT_TRUE(a && b);
    SmoothControl& s = Smooth(*a);
    s.m_tryWarp = true;
    s.m_timeOfLastWarp = 12.5f;
    s.m_autoLevel = true;
    s.m_warpEffectState = HoverCraftControlBase::WARP_EFFECT_UP;
    s.m_warpTimeDelta = 0.7f;
    s.m_warpLastSpeed = 33.0f;
    a->GetImpulseInterface()->AddImpulse(Vector3(1, 2, 3), Vector3(4, 5, 6), 1.5f, 2.0f, 3);
    a->GetImpulseInterface()->AddImpulse(Vector3(-1, 0, 0), Vector3(0, 0, 9), 0.5f, 0.0f, 0);
    SkarnControl& k = Skarn(*b);
    k.m_desiredYaw = 1.25f;
    k.m_desiredPitch = -0.5f;
    k.m_desiredRelativeFacing = 1.5f;
    for (bool binary : {false, true}) {
        const std::string path = Scratch(binary ? "flight.bin" : "flight.txt");
        {
            FileWriterDisk w(path);
            w.SetBinary(binary);
            ASSERT_TRUE(a->SaveControlRecord(w) && a->SaveExtension(w));
            ASSERT_TRUE(b->SaveControlRecord(w) && b->SaveExtension(w));
        }
        Craft* a2 = Build("fl_smooth.odf", Vector3(0, 0, 500));
        Craft* b2 = Build("fl_skarn.odf", Vector3(0, 0, 600));
        {
            FileReader r(path);
            r.SetBinary(binary);
            r.SetVersion(kSaveCurrentVersion);
            ASSERT_TRUE(a2->LoadControlRecord(r) && a2->LoadExtension(r)) << binary;
            ASSERT_TRUE(b2->LoadControlRecord(r) && b2->LoadExtension(r)) << binary;
        }
        SmoothControl& s2 = Smooth(*a2);
        EXPECT_TRUE(s2.m_tryWarp);
        EXPECT_FLOAT_EQ(s2.m_timeOfLastWarp, 12.5f);
        EXPECT_TRUE(s2.m_autoLevel);
        EXPECT_EQ(s2.m_warpEffectState, HoverCraftControlBase::WARP_EFFECT_UP);
        EXPECT_FLOAT_EQ(s2.m_warpTimeDelta, 0.7f);
        EXPECT_FLOAT_EQ(s2.m_warpLastSpeed, 33.0f);
        EXPECT_FLOAT_EQ(s2.m_speedCap, 1e9f);
        EXPECT_FLOAT_EQ(s2.GetWarpScaleZ(), s.GetWarpScaleZ());
        const auto& imps = static_cast<DefaultImpulseInterface*>(a2->GetImpulseInterface())->GetImpulses();
        ASSERT_EQ(imps.size(), 2u);
        EXPECT_FLOAT_EQ(imps[0].vector.y, 5.0f);
        EXPECT_FLOAT_EQ(imps[0].duration, 2.0f);
        EXPECT_EQ(imps[0].flags, 3);
        EXPECT_FLOAT_EQ(imps[1].point.x, -1.0f);
        SkarnControl& k2 = Skarn(*b2);
        EXPECT_FLOAT_EQ(k2.m_desiredYaw, 1.25f);
        EXPECT_FLOAT_EQ(k2.m_desiredPitch, -0.5f);
        EXPECT_FLOAT_EQ(k2.m_desiredRelativeFacing, 1.5f);

        // A file cut short fails the load.
        std::vector<char> bytes;
        {
            FILE* f = std::fopen(path.c_str(), "rb");
            ASSERT_NE(f, nullptr);
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
            std::fclose(f);
        }
        FileReader cut(bytes.data(), int32_t(bytes.size() * 2 / 3));
        cut.SetBinary(binary);
        cut.SetVersion(kSaveCurrentVersion);
        EXPECT_FALSE(a2->LoadControlRecord(cut) && a2->LoadExtension(cut) && b2->LoadControlRecord(cut) &&
                     b2->LoadExtension(cut))
            << binary;
    }
}

TEST_F(FlightWorld, BadImpulseRecordsFailTheLoad) {
    Craft* a = Build("fl_smooth.odf");
    ASSERT_TRUE(a);
    const std::string path = Scratch("impulses.bin");
    // A count far beyond the bytes left.
    {
        FileWriterDisk w(path);
        w.SetBinary(true);
        FileWriteInt(w, 100000000, "ImpulseNum");
    }
    {
        FileReader r(path);
        r.SetBinary(true);
        LogCapture capture;
        EXPECT_FALSE(a->GetImpulseInterface()->Load(r));
        EXPECT_NE(capture.Finish().find("ImpulseNum"), std::string::npos);
    }
    // A non-finite field.
    {
        FileWriterDisk w(path);
        w.SetBinary(true);
        FileWriteInt(w, 1, "ImpulseNum");
        uint8_t rec[kImpulseRecordBytes] = {};
        const float nan = kNaN;
        std::memcpy(rec + 12, &nan, 4);
        FileWriteBytes(w, rec, kImpulseRecordBytes, "impulse");
    }
    {
        FileReader r(path);
        r.SetBinary(true);
        LogCapture capture;
        EXPECT_FALSE(a->GetImpulseInterface()->Load(r));
        EXPECT_NE(capture.Finish().find("non-finite"), std::string::npos);
    }
}

// --- the golden trajectory ---
void AddBits(Crc32& crc, const Vector3& v) {
    const float f[3] = {v.x, v.y, v.z};
    for (float x : f) {
        int32_t bits;
        std::memcpy(&bits, &x, 4);
        crc.AddInt(bits);
    }
}

class FlightGolden : public FlightWorld {
protected:
    // Flies the three crafts to cycle 2000 and returns the CRC of every
    // 100th cycle. With saveAt, the game is saved after that cycle, closed,
    // opened again from the save and flown on.
    std::vector<uint32_t> Fly(int saveAt = 0) {
        CloseGame();
        OpenGame();
        SetMasses();
        Craft* a = Build("fl_smooth.odf", Vector3(0, 0, 0));
        Craft* b = Build("fl_smooth.odf", Vector3(300, 50, 0), Vector3(-1, 0, 0));
        Craft* k = Build("fl_skarn.odf", Vector3(-200, 0, 0));
        std::vector<uint32_t> crcs;
        if (!a || !b || !k) return crcs;
        const Vector3 goalA(400, 0, 600), goalB(300, 250, -400), goalK(-700, 0, -300);
        k->GetControl()->RequestFacingSnap();
        const float dt = 0.033f;
        for (int cycle = 1; cycle <= 2000; ++cycle) {
            if (cycle % 250 == 1)
                b->GetImpulseInterface()->AddImpulse(Vector3(1, 0, 0), Vector3(0, 20, 10), 1.0f, 0.5f, 0);
            FlyCycle(dt, [&] {
                a->GetControl()->GoTo(ControlGoToStep{goalA, goalA, Vector3(1, 0, 0)});
                b->GetControl()->SetDesiredDisplacement(goalB - b->GetPosition());
                k->GetControl()->GoTo(ControlGoToStep{goalK, goalK, Vector3Zero});
            });
            if (cycle % 100 == 0) {
                Crc32 crc;
                for (Craft* c : {a, b, k}) {
                    for (int r = 0; r < 4; ++r) AddBits(crc, c->GetMatrix().GetRow(r));
                    AddBits(crc, c->m_velocity);
                    AddBits(crc, c->m_omega);
                }
                crcs.push_back(crc.Get());
            }
            if (cycle == saveAt && !SaveAndReload(a, b, k)) return {};
        }
        // The flights went somewhere sensible: the go-to arrived, the
        // displacement got there, the skarn ship is on its way.
        EXPECT_LT(a->GetPosition().Distance(goalA), 5.0) << a->GetPosition().x << " " << a->GetPosition().z;
        EXPECT_LT(b->GetPosition().Distance(goalB), 5.0) << b->GetPosition().x << " " << b->GetPosition().y;
        EXPECT_LT(k->GetPosition().Distance(goalK), 300.0) << k->GetPosition().x << " " << k->GetPosition().z;
        return crcs;
    }

    // Model-less test classes: mass and inertia as a mid-sized hull's.
    void SetMasses() {
        for (const char* file : {"fl_smooth.odf", "fl_skarn.odf"}) {
            CraftClass& c = Class(file);
            c.m_mass = 50.0f;
            c.m_inertia[0] = c.m_inertia[1] = c.m_inertia[2] = 200.0f;
        }
    }

    bool SaveAndReload(Craft*& a, Craft*& b, Craft*& k) {
        const EntityHandle ha = a->GetHandle(), hb = b->GetHandle(), hk = k->GetHandle();
        const std::string path = Scratch("flight_world.sav");
        {
            FileWriterDisk w(path);
            w.SetBinary(m_binarySave);
            w.SetSavedGame(true);
            EXPECT_TRUE(SaveAllObjects(w));
        }
        CloseGame();
        OpenGame();
        FileReader r(path);
        r.SetBinary(m_binarySave);
        r.SetSavedGame(true);
        r.SetVersion(kSaveCurrentVersion);
        EXPECT_TRUE(GameObject::LoadAllObjects(r));
        r.ApplyFixups();
        EXPECT_TRUE(RestoreAllObjectsAfterLoad(true));
        // Building the classes again loaded their models again.
        SetMasses();
        auto find = [](EntityHandle h) {
            Entity* e = GetEntityPointerManager().Lookup(h);
            return e && (e->m_kindFlags & Entity::KIND_CRAFT) ? static_cast<Craft*>(e) : nullptr;
        };
        a = find(ha);
        b = find(hb);
        k = find(hk);
        return a && b && k;
    }
    bool m_binarySave = true;
};

// The committed fixture: a change here is a change of the lockstep.
const uint32_t kGoldenCrcs[20] = {3338348326u, 3088664588u, 1557287906u, 3445883627u, 2441803495u,
                                  1810564900u, 1439603212u, 2181034317u, 2331537398u, 3680942066u,
                                  286517641u,  168325288u,  3558825974u, 3396980416u, 2251445595u,
                                  1015420029u, 399611350u,  4202003549u, 2606622160u, 2273447439u};

TEST_F(FlightGolden, TwoRunsAndTheFixtureAgreeBitForBit) {
    const std::vector<uint32_t> first = Fly();
    const std::vector<uint32_t> second = Fly();
    ASSERT_EQ(first.size(), 20u);
    EXPECT_EQ(first, second);
    std::string printed;
    for (uint32_t v : first) printed += std::to_string(v) + "u, ";
    for (size_t i = 0; i < 20 && i < first.size(); ++i)
        EXPECT_EQ(first[i], kGoldenCrcs[i]) << "at cycle " << (i + 1) * 100 << "\n" << printed;
}

}  // namespace

namespace {
TEST_F(FlightGolden, ASavedFlightLoadedFliesOnAsTheUninterruptedOne) {
    const std::vector<uint32_t> whole = Fly();
    for (bool binary : {true, false}) {
        m_binarySave = binary;
        const std::vector<uint32_t> resumed = Fly(600);
        ASSERT_EQ(resumed.size(), 20u) << binary;
        EXPECT_EQ(resumed, whole) << binary;
    }
}
}  // namespace
