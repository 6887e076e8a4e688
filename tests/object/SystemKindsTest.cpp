/*
 * Checks what engines, shields and sensors add to the common ship system, each on a ship made from
 * a definition and read through its own system type. Engine speed and shield absorption depend on
 * the ship's energy split, so tests write the current shares directly and compare with worked
 * numbers. Shield tests take the pool through absorbing, going down and recharging, while the
 * sensor test follows a scanner on and off the global list. Later tests cover the engine hum,
 * damage times in game time, and save records that Load has to refuse.
 */
#include <cmath>

#include "SystemsFixture.h"
#include "services/WorldSave.h"
#include "support/LogCapture.h"

namespace {

using EngineTest = SystemsWorld;
using ShieldTest = SystemsWorld;
using SensorTest = SystemsWorld;

TEST_F(EngineTest, SpeedFollowsPerformanceShareAndSetting) {
    TestObject* o = Make("full.odf", "ship");
    EngineSystem& e = Sys<EngineSystem>(*o, SYSTEM_ENGINES);
    e.m_topLevelSpeed = 100.0f;
    e.SetSpeedSetting(1.0f);
    // Full performance gives 0.3333 + 0.5 = 0.8333; an engine share of a third gives 0.5 + 0.2083
    // = 0.7083. Together that is about 0.59 of the top speed of 100.
    const float expected = (1.0f * 0.3333f + 0.5f) * (0.5f + 1.25f * 0.33333334f * 0.5f) * 100.0f;
    EXPECT_NEAR(e.GetMaxSpeed(10000.0f, true), expected, 1e-4f);
    EXPECT_NEAR(e.GetMaxSpeed(10000.0f, true) / 100.0f, 0.59f, 0.005f);
    // With false the two factors are left out and the plain 100 is returned.
    EXPECT_FLOAT_EQ(e.GetMaxSpeed(10000.0f, false), 100.0f);
    // The warp setting is written straight into the field, since SetSpeedSetting refuses warp to
    // this ship. A setting of 10 multiplies the speed by 20, not by 10, giving about 1180.
    e.m_speedSetting = 10.0f;
    EXPECT_NEAR(e.GetMaxSpeed(10000.0f, true), expected * 20.0f, 1e-2f);
    // The first argument is a ceiling: 1180 is cut to 500.
    EXPECT_FLOAT_EQ(e.GetMaxSpeed(500.0f, true), 500.0f);
    EXPECT_TRUE(o->IsAtWarp());

    // An override of 0 counts as a real value and stops the ship, yet the warp speed stays above
    // 0. A positive override replaces the warp speed as well.
    e.m_maxSpeedOverride = 0.0f;
    EXPECT_EQ(e.GetMaxSpeed(10000.0f, true), 0.0f);
    EXPECT_GT(e.GetWarpSpeed(), 0.0f);
    e.m_maxSpeedOverride = 42.0f;
    EXPECT_EQ(e.GetWarpSpeed(), 42.0f);
    // All power to engines: 1.125; none: 0.5.
    o->GetEnergyDistribution()->m_current[0] = 1.0f;
    EXPECT_FLOAT_EQ(e.GetPowerFactor(), 1.125f);
    o->GetEnergyDistribution()->m_current[0] = 0.0f;
    EXPECT_FLOAT_EQ(e.GetPowerFactor(), 0.5f);
    // Even with no health left, performance does not drop below 0.5.
    e.m_health = 0.0f;
    EXPECT_FLOAT_EQ(e.GetPerformance(), 0.5f);
}

TEST_F(EngineTest, TheLevelCurveSpansBottomToTop) {
    TestObject* o = Make("curve.odf", "c");
    EngineSystem& e = Sys<EngineSystem>(*o, SYSTEM_ENGINES);
    // The starting level lies halfway along the curve, so 10 to 30 gives 20.
    EXPECT_FLOAT_EQ(e.LevelCurve(10.0f, 30.0f), 20.0f);
    // At 400 the curve gives its low end, at 2000 its high end.
    e.m_level = 400;
    EXPECT_FLOAT_EQ(e.LevelCurve(10.0f, 30.0f), 10.0f);
    e.m_level = 2000;
    EXPECT_FLOAT_EQ(e.LevelCurve(10.0f, 30.0f), 30.0f);
    // Without a bottom level the level does not matter.
    TestObject* f = Make("full.odf", "f");
    EngineSystem& g = Sys<EngineSystem>(*f, SYSTEM_ENGINES);
    g.m_level = 10;
    // The high end is used even for a level of 10.
    EXPECT_FLOAT_EQ(g.LevelCurve(10.0f, 30.0f), 30.0f);
}

TEST_F(EngineTest, SpeedSettingTable) {
    TestObject* o = Make("full.odf", "ship");
    EngineSystem& e = Sys<EngineSystem>(*o, SYSTEM_ENGINES);
    struct Case {
        float before, request, after;
    };
    // A request below 0 becomes 0, but one above 1 is not cut to 1: it is refused and the old
    // setting stays. Full impulse at exactly 1 is allowed, and a ship already at 10 may ask for 10
    // again.
    const Case cases[] = {
        {10.0f, 0.5f, 1.0f},  // an AI ship leaves warp at full impulse
        {1.0f, 0.5f, 0.5f},  {0.5f, -2.0f, 0.0f}, {0.5f, 3.0f, 0.5f},  // no permission to warp
        {0.2f, 1.5f, 0.2f},  {0.2f, 1.0f, 1.0f},  {10.0f, 10.0f, 10.0f},
    };
    for (const Case& c : cases) {
        // Set directly, because the setter would not let a slower ship reach 10.
        e.m_speedSetting = c.before;
        e.SetSpeedSetting(c.request);
        EXPECT_EQ(e.GetSpeedSetting(), c.after) << c.before << " -> " << c.request;
    }
}

TEST_F(EngineTest, AShipAtRestTurnsAtATenth) {
    TestObject* o = Make("full.odf", "ship");
    EngineSystem& e = Sys<EngineSystem>(*o, SYSTEM_ENGINES);
    // The speed setting is left alone here, so it is the velocity alone that makes the ship count
    // as moving.
    o->m_velocity = Vector3(1.0f, 0.0f, 0.0f);
    const float moving = e.GetTurnRate(1.0f, 10.0f);
    const float movingAccel = e.GetTurnAcceleration(1.0f, 10.0f);
    o->m_velocity = Vector3Zero;
    EXPECT_FLOAT_EQ(e.GetTurnRate(1.0f, 10.0f), moving * 0.1f);
    EXPECT_FLOAT_EQ(e.GetTurnAcceleration(1.0f, 10.0f), movingAccel * 0.1f);
    // The velocity is still zero: a speed setting above 0 is enough for the full turn rate. Only a
    // ship with neither turns at a tenth.
    e.m_speedSetting = 0.5f;
    EXPECT_FLOAT_EQ(e.GetTurnRate(1.0f, 10.0f), moving);
}

TEST_F(EngineTest, EngineRecordRoundTripsAndReadsFromDisk) {
    TestObject* o = Make("full.odf", "ship");
    EngineSystem& e = Sys<EngineSystem>(*o, SYSTEM_ENGINES);
    e.m_speedSetting = 0.75f;
    e.m_soundState = EngineSystem::SOUND_MOVING;
    e.m_health = 40.0f;
    const std::string path = (m_tree.Root() / "engine.sav").string();
    for (bool binary : {false, true}) {
        {
            FileWriterDisk w(path);
            w.SetBinary(binary);
            ASSERT_TRUE(e.Save(w));
        }
        TestObject* other = Make("full.odf", "other");
        EngineSystem& t = Sys<EngineSystem>(*other, SYSTEM_ENGINES);
        FileReader r(path);
        r.SetBinary(binary);
        r.SetVersion(kSaveCurrentVersion);
        ASSERT_TRUE(t.Load(r));
        EXPECT_FLOAT_EQ(t.GetSpeedSetting(), 0.75f);
        EXPECT_EQ(t.m_soundState, EngineSystem::SOUND_MOVING);
        EXPECT_FLOAT_EQ(t.m_health, 40.0f);
    }
}

// --- shields ---

float Hit(ShieldSystem& s, float amount, int32_t kind = 0, int32_t system = 0) {
    DamageInfo d;
    d.m_amount = amount;
    d.m_aimMode = kind;
    d.m_system = system;
    return s.AbsorbDamage(d);
}

TEST_F(ShieldTest, TheShieldShareScalesOrdinaryHits) {
    TestObject* o = Make("full.odf", "ship");
    ShieldSystem& s = Sys<ShieldSystem>(*o, SYSTEM_SHIELDS);
    EXPECT_FLOAT_EQ(s.m_maxShieldHitPoints, 0.5f);
    struct Case {
        float share, scaled;
    };
    // A hit of 10 shrinks to 10 - 3.125 * share for the first two: 8.958 at a third, 6.875 at 1.
    // Low shares make the hit larger instead, 15 at 0.1 and 60 at 0, and the zero share must still
    // give a finite number.
    const Case cases[] = {{0.33333334f, 8.9583333f}, {1.0f, 6.875f}, {0.1f, 15.0f}, {0.0f, 60.0f}};
    for (const Case& c : cases) {
        o->GetEnergyDistribution()->m_current[2] = c.share;
        // The hit before emptied the pool, so each case starts again with a full one and the
        // shields up.
        s.m_shieldHitPoints = s.m_maxShieldHitPoints;
        s.m_shieldsDown = false;
        const float passed = Hit(s, 10.0f);
        EXPECT_TRUE(std::isfinite(passed)) << c.share;
        // A hit above the pool's maximum is absorbed up to the maximum.
        EXPECT_FLOAT_EQ(s.m_absorbed, 0.5f) << c.share;
        // What passes and what is absorbed add up to the scaled hit, not to the original 10: at a
        // third, 8.458 + 0.5 = 8.958.
        EXPECT_NEAR(passed + s.m_absorbed, c.scaled, 1e-4f) << c.share;
        EXPECT_FLOAT_EQ(s.m_shieldHitPoints, 0.0f);
    }
}

TEST_F(ShieldTest, AimedHitsAndTheDownCycle) {
    TestObject* o = Make("full.odf", "ship");
    ShieldSystem& s = Sys<ShieldSystem>(*o, SYSTEM_SHIELDS);
    // Aimed at the engines: passes whole, the pool untouched.
    EXPECT_FLOAT_EQ(Hit(s, 10.0f, 2, SYSTEM_ENGINES), 10.0f);
    EXPECT_FLOAT_EQ(s.m_shieldHitPoints, 0.5f);
    // Aimed at the hull: absorbed at the shield's performance.
    EXPECT_FLOAT_EQ(Hit(s, 0.3f, 2, SYSTEM_HULL), 0.0f);
    EXPECT_NEAR(s.m_shieldHitPoints, 0.2f, 1e-6f);

    // A pool of 0.2 that would absorb 0.5 takes half and goes negative.
    s.m_shieldHitPoints = 0.2f;
    Hit(s, 10.0f);
    // Half of 0.5 is 0.25, and 0.2 - 0.25 leaves -0.05. That negative pool is what brings the
    // shields down.
    EXPECT_FLOAT_EQ(s.m_absorbed, 0.25f);
    EXPECT_NEAR(s.m_shieldHitPoints, -0.05f, 1e-6f);
    s.Recharge(0.1f);
    EXPECT_TRUE(s.m_shieldsDown);
    // The pool is put at -2, so it has to climb 2.15 points before the shields return at 0.15.
    EXPECT_FLOAT_EQ(s.m_shieldHitPoints, -2.0f);
    // The fraction reads 0, not a negative number, while the pool is below zero.
    EXPECT_EQ(o->GetShieldFraction(), 0.0f);
    // Down shields pass everything and climb back only at 0.15.
    EXPECT_FLOAT_EQ(Hit(s, 3.0f), 3.0f);
    int cycles = 0;
    // The limit ends the loop if the shields never come back; the check after it then fails
    // instead of the test hanging.
    while (s.m_shieldsDown && cycles < 100000) {
        EXPECT_LT(s.m_shieldHitPoints, 0.15f);
        s.Recharge(0.1f);
        ++cycles;
    }
    EXPECT_FALSE(s.m_shieldsDown);
    EXPECT_GE(s.m_shieldHitPoints, 0.15f);
    EXPECT_GT(cycles, 10);
}

TEST_F(ShieldTest, NebulaDisabledShieldsPassHitsAndDoNotRecharge) {
    TestObject* o = Make("full.odf", "ship");
    ShieldSystem& s = Sys<ShieldSystem>(*o, SYSTEM_SHIELDS);
    s.m_shieldHitPoints = 0.1f;
    s.m_nebulaDisabled = true;
    // The pool still holds 0.1, but none of it is used while the nebula flag is set.
    EXPECT_FLOAT_EQ(Hit(s, 4.0f), 4.0f);
    s.Recharge(1.0f);
    EXPECT_FLOAT_EQ(s.m_shieldHitPoints, 0.1f);
    s.m_nebulaDisabled = false;
    // Clearing the flag is enough: these shields never went down, so they recharge from 0.1 at
    // once, up to the maximum of 0.5.
    s.Recharge(1.0f);
    EXPECT_GT(s.m_shieldHitPoints, 0.1f);
    EXPECT_LE(s.m_shieldHitPoints, 0.5f);
}

TEST_F(ShieldTest, ThePoolIsSavedFrom3022AndOlderFilesKeepAFullPool) {
    TestObject* o = Make("full.odf", "ship");
    ShieldSystem& s = Sys<ShieldSystem>(*o, SYSTEM_SHIELDS);
    // A negative pool with the down flag is a normal state between hits and has to survive saving
    // as it is.
    s.m_shieldHitPoints = -1.5f;
    s.m_shieldsDown = true;
    const std::string path = (m_tree.Root() / "shield.sav").string();
    for (bool binary : {false, true}) {
        {
            FileWriterDisk w(path);
            w.SetBinary(binary);
            ASSERT_TRUE(s.Save(w));
        }
        TestObject* other = Make("full.odf", "other");
        ShieldSystem& t = Sys<ShieldSystem>(*other, SYSTEM_SHIELDS);
        FileReader r(path);
        r.SetBinary(binary);
        r.SetVersion(kSaveCurrentVersion);
        ASSERT_TRUE(t.Load(r));
        EXPECT_FLOAT_EQ(t.m_shieldHitPoints, -1.5f);
        EXPECT_TRUE(t.m_shieldsDown);
        EXPECT_FLOAT_EQ(t.m_health, s.m_health);
    }
    // A 3021 record: "health" and the base fields only.
    {
        FileWriterDisk w(path);
        ASSERT_TRUE(FileWriteFloat(w, 20.0f, "health"));
        // The qualified call writes the base fields alone, without the pool fields that
        // ShieldSystem::Save adds. The "health" value has to come before them.
        ASSERT_TRUE(s.ShipSystem::Save(w));
    }
    TestObject* old = Make("full.odf", "old");
    ShieldSystem& t = Sys<ShieldSystem>(*old, SYSTEM_SHIELDS);
    FileReader r(path);
    r.SetVersion(3021);
    ASSERT_TRUE(t.Load(r));
    // The record has no pool, so the ship keeps the full 0.5 it was made with and its shields stay
    // up.
    EXPECT_FLOAT_EQ(t.m_shieldHitPoints, 0.5f);
    EXPECT_FALSE(t.m_shieldsDown);
}

// --- sensors ---

TEST_F(SensorTest, RangeFollowsLevelAndTheDownStateOnly) {
    // The scanners are opened before the ship is made and closed after it is gone, so the sensor
    // system has a list to join and to leave.
    OpenScanners();
    TestObject* o = Make("full.odf", "ship");
    SensorSystem& s = Sys<SensorSystem>(*o, SYSTEM_SENSORS);
    EXPECT_FLOAT_EQ(s.GetRange(), 0.5f);
    EXPECT_EQ(s.GetOwner(), o);
    EXPECT_EQ(s.GetTeam(), o->GetTeam());
    // The cast gives the address of the scanner part of the system, which is what the list holds.
    EXPECT_EQ(Scanner::GetFirst(), static_cast<Scanner*>(&s));
    EXPECT_NE(s.m_gridEntries, nullptr);
    // Almost no health is left, yet the range stays the same: unlike speed, it does not follow
    // performance.
    s.m_health = 1.0f;
    EXPECT_FLOAT_EQ(s.GetRange(), 0.5f);
    s.m_nebulaDisabled = true;
    EXPECT_EQ(s.GetRange(), 0.0f);
    s.m_nebulaDisabled = false;
    s.m_level = 2000;
    // Doubling the level from 1000 to 2000 doubles the range from 0.5 to 1.
    EXPECT_FLOAT_EQ(s.GetRange(), 1.0f);
    // The object's end takes its scanner off the list.
    o->Remove();
    Cycle();
    EXPECT_EQ(Scanner::GetFirst(), nullptr);
    CloseScanners();
    EXPECT_EQ(GetScannerGrid(), nullptr);
}

}  // namespace

#include "services/GameClock.h"

namespace {

// A maximum speed of 0 gives a speed ratio of 0: the hum stays idle.
TEST_F(EngineTest, AZeroMaximumSpeedLeavesTheHumIdle) {
    TestObject* o = Make("full.odf", "ship");
    EngineSystem& e = Sys<EngineSystem>(*o, SYSTEM_ENGINES);
    ASSERT_EQ(e.GetEngineClass().m_engineSound, "engine_hum");
    // A sound object without a device: it never loads, but takes the fades.
    struct Still : AudioEntity {
        bool IsValid() override { return true; }
        bool IsAudible() override { return true; }
        // Leaves the vectors as they are passed in.
        void GetPositionAndVelocity(Vector3&, Vector3&, float) override {}
    };
    auto* sound =
        new AudioSound3DEntity("engine_hum", kSoundLoops, new Still, 1.0f, 100.0f, nullptr, nullptr);
    e.m_engineSound = sound;
    // The ship really moves, so a ratio of 3 to a maximum of 0 would not be finite if it were
    // simply divided.
    o->m_velocity = Vector3(3.0f, 0.0f, 0.0f);
    e.UpdateSound();
    EXPECT_EQ(e.m_soundState, EngineSystem::SOUND_IDLE);
    // With a maximum above 0 the same velocity now counts as movement.
    e.m_topLevelSpeed = 10.0f;
    e.UpdateSound();
    EXPECT_EQ(e.m_soundState, EngineSystem::SOUND_MOVING);
    // The test owns the sound, so the engine has to let go of it before it is deleted.
    e.m_engineSound = nullptr;
    delete sound;
}

// Damage is stamped with game time, never the wall clock.
TEST_F(SystemsWorld, DamageTimesAreGameTime) {
    TestObject* o = Make("full.odf", "ship");
    o->MakeCraft();
    GameClockReset(12.5f);
    ShipSystem& hull = *o->GetSystem(SYSTEM_HULL);
    hull.ApplyDamage(1.0f, true);
    EXPECT_FLOAT_EQ(hull.m_lastDamageTime, 12.5f);
    EXPECT_FLOAT_EQ(o->m_lastDamageVoiceTime, 12.5f);
    // Within the quiet time a second hit says nothing more, and every hit
    // restarts the quiet time.
    SystemLog().clear();
    // 7.5 seconds after the first hit, then 14 seconds after the second: both fall within the
    // quiet time.
    GameClockReset(20.0f);
    hull.ApplyDamage(1.0f, true);
    EXPECT_TRUE(SystemLog().empty());
    GameClockReset(34.0f);
    hull.ApplyDamage(1.0f, true);
    EXPECT_TRUE(SystemLog().empty());
    // 15.5 seconds after the hit at 34, long enough for the line to be spoken. The time counts
    // from the last hit, not from the last spoken line: at 34 the first hit was already 21.5
    // seconds back.
    GameClockReset(49.5f);
    hull.ApplyDamage(1.0f, true);
    EXPECT_EQ(SystemLog(), std::vector<std::string>({"ship:takingdamage"}));
}

}  // namespace

namespace {

// Writes with save, reads back with load at the current version.
template <typename Save, typename LoadFn>
bool RoundTripAt(const std::string& path, bool binary, Save save, LoadFn load) {
    {
        // The block destroys the writer before the reader opens the file.
        FileWriterDisk w(path);
        w.SetBinary(binary);
        // A failed save also gives false, so the result alone does not tell which side failed.
        if (!save(w)) return false;
    }
    FileReader r(path);
    r.SetBinary(binary);
    r.SetVersion(kSaveCurrentVersion);
    return load(r);
}

TEST_F(EngineTest, LoadedValuesOutOfRangeOrNotFiniteRefuseTheRecord) {
    const float nan = std::nanf("");
    const float inf = INFINITY;
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*spoil)(EngineSystem&, ShieldSystem&, EnergyDistribution&);
        const char* message;
    };
    // Static, because a lambda without captures may still use a static local. The loop sets it
    // before each call to spoil.
    static float s_value;
    const Case cases[] = {
        {"speed 5", [](EngineSystem& e, ShieldSystem&, EnergyDistribution&) { e.m_speedSetting = s_value; },
         "engine record"},
        {"sound state 7", [](EngineSystem& e, ShieldSystem&, EnergyDistribution&) { e.m_soundState = 7; },
         "engine record"},
        {"throttle",
         [](EngineSystem& e, ShieldSystem&, EnergyDistribution&) { e.m_currentThrottle = s_value; },
         "engine record"},
        {"pool", [](EngineSystem&, ShieldSystem& s, EnergyDistribution&) { s.m_shieldHitPoints = s_value; },
         "shield record"},
        {"maximum",
         [](EngineSystem&, ShieldSystem& s, EnergyDistribution&) { s.m_maxShieldHitPoints = s_value; },
         "shield record"},
        {"share", [](EngineSystem&, ShieldSystem&, EnergyDistribution& d) { d.m_current[1] = s_value; },
         "energy split record"},
        {"target", [](EngineSystem&, ShieldSystem&, EnergyDistribution& d) { d.m_target[2] = s_value; },
         "energy split record"},
    };
    const std::string path = (m_tree.Root() / "spoilt.sav").string();
    for (const Case& c : cases)
        for (float value : {nan, inf, -1.0f, 1000.0f}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(value));
            s_value = value;
            TestObject* o = Make("full.odf", "ship");
            EngineSystem& e = Sys<EngineSystem>(*o, SYSTEM_ENGINES);
            ShieldSystem& s = Sys<ShieldSystem>(*o, SYSTEM_SHIELDS);
            // A split of its own, not the ship's, so spoiling it does not touch the two systems.
            EnergyDistribution d;
            c.spoil(e, s, d);
            TestObject* other = Make("full.odf", "other");
            EngineSystem& te = Sys<EngineSystem>(*other, SYSTEM_ENGINES);
            ShieldSystem& ts = Sys<ShieldSystem>(*other, SYSTEM_SHIELDS);
            EnergyDistribution td;
            // Opened before the round trip so that it catches the message Load writes when it
            // refuses a record.
            LogCapture log;
            // The binary form carries NaN and infinity through the file unchanged. The && chain
            // stops at the first record refused, so the message is that of the spoilt one.
            const bool loaded = RoundTripAt(
                path, true, [&](FileWriter& w) { return e.Save(w) && s.Save(w) && d.Save(w); },
                [&](FileReader& r) { return te.Load(r) && ts.Load(r) && td.Load(r); });
            const std::string text = log.Finish();
            // -1 is a fair pool (a heavy hit takes it below 0); 1000 a fair one too.
            const bool fair = (std::string(c.name) == "pool" && std::isfinite(value)) ||
                              (std::string(c.name) == "maximum" && value == 1000.0f) ||
                              (std::string(c.name) == "throttle" && std::isfinite(value));
            EXPECT_EQ(loaded, fair);
            // The message shows that the right record was refused, and not that the save failed or
            // another record stopped the chain.
            if (!fair) EXPECT_NE(text.find(c.message), std::string::npos) << text;
        }
}

}  // namespace
