// The firing cycle of a weapon, its hit chance, and the craft's fire and
// warp rules, on crafts that carry a test weapon kind.
#include <cmath>
#include <cstring>

#include "WeaponsFixture.h"
#include "support/TestGun.h"
#include "net/AiCmdInfo.h"
#include "net/ModeInfo.h"
#include "net/NetOrderTypes.h"
#include "net/RoundBuffer.h"
#include "net/TransportLocal.h"
#include "core/LittleEndian.h"
#include "object/ControlInterface.h"
#include "object/Craft.h"
#include "object/EngineSystem.h"
#include "object/EnergyDistribution.h"
#include "object/ShieldSystem.h"
#include "object/WeaponSystem.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"
#include "services/SRandom.h"
#include "weapons/Ordnance.h"
#include "weapons/Weapon.h"

namespace {

struct Firing : WeaponsWorld {
    std::vector<std::pair<std::string, std::string>> WeaponFiles() override {
        return {
            {"odf/ships/cruiser.odf",
             "classLabel = \"craft\"\nhasWeapons = 1\nhasEngines = 1\nhasShields = 1\nhasSensors = 1\n"
             "weapon1 = \"tbeam.odf\"\nweapon2 = \"ttorp.odf\"\nweapon3 = \"ttorp.odf\"\nshipSize = 4\n"
             "possibleCraftNames = \"A\"\n"},
            {"odf/weapons/vorlance/tbeam.odf",
             "classLabel = \"testgun\"\nweaponType = vorlance\nordName = \"tshot\"\nrange = 400\n"},
            {"odf/weapons/vexon/ttorp.odf",
             "classLabel = \"testgun\"\nweaponType = vexon\nordName = \"tshot\"\nrange = 400\n"
             "ordnanceCapacity = 10\n"},
            {"odf/weapons/vexon/twarp.odf",
             "classLabel = \"testgun\"\nweaponType = special\nspecialDurationTimer = 8\n"
             "specialCooldownTimer = 20\n"},
            {"odf/weapons/vorlance/tshot.odf", "classLabel = \"ordnance\"\nlifeSpan = 2\n"},
        };
    }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WeaponsWorld::SetUp());
        g_missionAllowWarp = true;
    }
    void TearDown() override {
        cfg_SPECIAL_COOLDOWN_OVERRIDE = 0;
        cfg_CalcChanceToHit = 1;
        OrdnanceShutdown();
        WeaponsWorld::TearDown();
    }
    static WeaponSystem& Weapons(Craft& c) { return *c.GetWeaponSystem(); }
    static TestGun& Gun(Craft& c, size_t i) { return static_cast<TestGun&>(*Weapons(c).m_weapons[i]); }
    static Weapon* Special(Craft& c, const char* file) {
        WeaponClass* record = WeaponRecord(file);
        EXPECT_NE(record, nullptr) << file;
        if (!record) return nullptr;
        Weapon* w = record->NewWeapon(&c, {});
        Weapons(c).m_weapons.push_back(w);
        return w;
    }

    TestGunClass m_gunPrototype;
};

TEST_F(Firing, SpecialTimersRunOnScaledTimeAndCoolForTheUsedPart) {
    Craft* a = Cruiser(1, Vector3(0, 0, 0));
    Weapon* w = Special(*a, "twarp");
    ASSERT_NE(w, nullptr);
    // A weapons share of 1/3 runs timers at 4/3 of game time.
    EXPECT_FLOAT_EQ(w->ScaleTime(0.75f), 0.75f * (1.0f + 0.33333334f));
    // Off and cooled: ready, the duration set again.
    EXPECT_TRUE(w->UpdateTimers(0.1f));
    w->BeginSpecial();
    EXPECT_FALSE(w->UpdateTimers(1.5f));  // 2 s of weapon time gone
    EXPECT_FLOAT_EQ(w->m_specialDurationTimer, 6.0f);
    // A warp device switched off after a quarter cools a quarter.
    w->GetClass()->m_kindTag = MakeKindTag("CLKD");
    w->EndSpecial();
    EXPECT_FALSE(w->m_on);
    EXPECT_FLOAT_EQ(w->m_specialCooldownTimer, 5.0f);
    EXPECT_FALSE(w->IsSpecialUsable());
    // Any other kind cools fully; the override gives exactly its seconds.
    w->GetClass()->m_kindTag = MakeKindTag("XXXX");
    w->BeginSpecial();
    w->EndSpecial();
    EXPECT_FLOAT_EQ(w->m_specialCooldownTimer, 20.0f);
    cfg_SPECIAL_COOLDOWN_OVERRIDE = 5;
    w->BeginSpecial();
    w->EndSpecial();
    EXPECT_FLOAT_EQ(w->m_specialCooldownTimer, 5.0f);
    // A duration of -1 never runs out.
    w->BeginSpecial();
    w->m_specialDurationTimer = -1.0f;
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(w->UpdateTimers(10.0f));
    EXPECT_FALSE(w->IsSpecialExpired());
    EXPECT_TRUE(w->IsSpecialUsable());
}

TEST_F(Firing, ATriggeredWeaponFiresAtItsTargetAndTraces) {
    Craft* a = Cruiser(1, Vector3(0, 0, 0));
    Craft* b = Cruiser(2, Vector3(0, 0, 600));
    TestGun& beam = Gun(*a, 0);
    ASSERT_NE(beam.GetOrdnanceClass(), nullptr);
    EXPECT_GT(beam.GetRange(), 600.0f);
    EXPECT_TRUE(beam.CanFireAtObject(b));
    Matrix34 f = a->GetMatrix();
    EXPECT_FALSE(beam.IsLineOfFireBlocked(f, b->GetPosition(), b));
    LogCapture log({&LOG_NET_XBOX});
    beam.SetTargetObject(b);
    EXPECT_TRUE(beam.m_triggered);
    WeaponsSimulateAll(0.1f);
    const std::string out = log.Finish();
    EXPECT_FALSE(beam.m_triggered);
    EXPECT_EQ(beam.hits, 1) << out;
    ASSERT_EQ(OrdnanceLockstepList().size(), 1u);
    EXPECT_EQ(OrdnanceLockstepList().front()->GetTargetHandle(), b->GetHandle());
    char line[160];
    std::snprintf(line, sizeof(line),
                  "vorlance_simulate(%08x) fired case=1 ordcnt=-1 wastrigger==Y isdestroy==N",
                  a->GetHandle());
    EXPECT_NE(out.find(line), std::string::npos) << out;
    std::snprintf(line, sizeof(line), "entity(%08x) vorlance_trigger==Y", a->GetHandle());
    EXPECT_NE(out.find(line), std::string::npos) << out;
    // Out of range: the trigger clears, nothing fires, no shot delay.
    b->SetPosition(Vector3(0, 0, 5000));
    beam.SetTargetObject(b);
    WeaponsSimulateAll(0.1f);
    EXPECT_EQ(OrdnanceLockstepList().size(), 1u);
    EXPECT_FALSE(beam.m_triggered);
}

TEST_F(Firing, WithoutATargetTheWeaponFiresAtTheLocationOrAhead) {
    Craft* a = Cruiser(1, Vector3(0, 0, 0));
    TestGun& torp = Gun(*a, 1);
    struct Case {
        bool location;
        int32_t fireCase;
    };
    for (const Case& c : {Case{true, 3}, Case{false, 4}}) {
        torp.GetClass()->m_targetLocation = c.location;
        torp.m_targetPos = Vector3(0, 0, 100);
        LogCapture log({&LOG_NET_XBOX});
        torp.SetTargetObject(nullptr);
        EXPECT_TRUE(torp.m_triggered);
        WeaponsSimulateAll(0.1f);
        const std::string text = log.Finish();
        char line[96];
        std::snprintf(line, sizeof(line), "vexon_simulate(%08x) fired case=%d", a->GetHandle(), c.fireCase);
        EXPECT_NE(text.find(line), std::string::npos) << text;
    }
    // A torpedo with no shots left never fires.
    torp.m_currentOrdnanceCount = 0;
    torp.SetTargetObject(nullptr);
    const size_t before = OrdnanceLockstepList().size();
    WeaponsSimulateAll(0.1f);
    EXPECT_EQ(OrdnanceLockstepList().size(), before);
    // Capacity 0 in the class: unlimited.
    EXPECT_EQ(Gun(*a, 0).m_currentOrdnanceCount, -1);
    EXPECT_EQ(Gun(*a, 1).GetClass()->m_ordnanceCapacity, 10);
}

TEST_F(Firing, TheHitChanceFormulas) {
    Craft* a = Cruiser(1, Vector3(0, 0, 0));
    Craft* b = Cruiser(2, Vector3(0, 0, 0));
    TestGun& torp = Gun(*a, 1);
    a->GetSystem(SYSTEM_SENSORS)->m_level = 2000;
    torp.GetClass()->m_hitChance.SetDefault(1.0f);
    const float reach = torp.GetRange() + a->GetRadius() + b->GetRadius();
    // The worked example: 0.95, above the lock-on level, so 1.0.
    b->SetPosition(Vector3(0, 0, std::max(0.5f * reach, 300.0f)));
    EXPECT_FLOAT_EQ(torp.GetHitChance(b), 1.0f);
    cfg_vexonLockedOnPercentage = 2.0f;
    const float d = std::max(0.5f * reach, 300.0f) / reach;
    EXPECT_NEAR(torp.GetHitChance(b), (0.10f + 0.2f + 0.15f + 0.1f + 0.2f * (1 - d * d) + 0.25f), 1e-5);
    // Fast targets lower it.
    const float still = torp.GetHitChance(b);
    b->m_velocity = Vector3(300, 0, 0);
    EXPECT_LT(torp.GetHitChance(b), still);
    // Inside 225 units: always hit.
    b->SetPosition(Vector3(0, 0, 200));
    EXPECT_FLOAT_EQ(torp.GetHitChance(b), 1.0f);
    EXPECT_FLOAT_EQ(BeamHitChance(Gun(*a, 0), b), 1.0f);
    // Calculation off: the torpedo formula gives the fixed value, the beam
    // one is still computed.
    b->SetPosition(Vector3(0, 0, 350));
    cfg_vorlanceLockedOnPercentage = 2.0f;
    cfg_CalcChanceToHit = 0;
    EXPECT_FLOAT_EQ(torp.GetHitChance(b), 1.0f);
    EXPECT_LT(BeamHitChance(Gun(*a, 0), b), 1.0f);
    cfg_CalcChanceToHit = 1;
    // Every factor 0: 0.25 and 0.3125.
    a->GetSystem(SYSTEM_SENSORS)->m_level = 0;
    torp.GetClass()->m_hitChance.SetDefault(0.0f);
    static_cast<CraftClass&>(b->GetClass()).m_shipSize = 0;
    static_cast<CraftClass&>(a->GetClass()).m_shipSize = 0;
    b->SetPosition(Vector3(0, 0, reach));
    b->m_velocity = Vector3(float(cfg_maxSpeedToHitCalculation), 0, 0);
    EXPECT_NEAR(torp.GetHitChance(b), 0.25f, 1e-5);
    cfg_vexonLockedOnPercentage = 0.75f;
    cfg_vorlanceLockedOnPercentage = 0.75f;
}

TEST_F(Firing, TheComputersWeaponChoice) {
    Craft* a = Cruiser(1, Vector3(0, 0, 0));
    Craft* b = Cruiser(2, Vector3(0, 0, 100));  // point blank: a sure hit
    // Shields down: g = 1; full stock.
    static_cast<ShieldSystem*>(b->GetSystem(SYSTEM_SHIELDS))->m_shieldsDown = true;
    GetGameObjectServices().isTeamAiControlled = [](int32_t) { return true; };
    GetGameObjectServices().teamRelation = [](int32_t x, int32_t y) { return x == y ? 2 : 0; };
    int torpedoes = 0;
    const int n = 10000;
    for (int i = 0; i < n; ++i) {
        a->m_timers[4] = 0.0f;
        torpedoes += a->WeaponDecision(*b, 3) == 2;
    }
    EXPECT_NEAR(double(torpedoes) / n, 0.6, 0.02);
    // Useflags 0: nothing, and the timer is left alone.
    a->m_timers[4] = 0.0f;
    EXPECT_EQ(a->WeaponDecision(*b, 0), 0);
    EXPECT_EQ(a->m_timers[4], 0.0f);
    // A torpedo chance below 0.01: beams only.
    b->SetPosition(Vector3(0, 0, 1.0e6f));
    a->m_timers[4] = 0.0f;
    EXPECT_EQ(a->WeaponDecision(*b, 3), 1);
    GetGameObjectServices().isTeamAiControlled = nullptr;
    GetGameObjectServices().teamRelation = nullptr;
}

TEST_F(Firing, WarpRulesAndTheOrderAfterWarp) {
    Craft* a = Cruiser(1, Vector3(0, 0, 0));
    EngineSystem& e = *static_cast<EngineSystem*>(a->GetSystem(SYSTEM_ENGINES));
    // Health for a performance of p.
    auto health = [](float p) {
        return 100.0f * (p - cfg_minEngineSystemPerformance) / cfg_enginePerformanceSlope;
    };
    e.m_health = health(0.59f);
    EXPECT_NEAR(e.GetPerformance(), 0.59f, 1e-5);
    EXPECT_FALSE(a->CanWarp());
    e.m_health = health(0.6f);
    EXPECT_GE(e.GetPerformance(), 0.6f);
    EXPECT_TRUE(a->CanWarp());
    e.m_health = 100.0f;
    // Too close at warp speed 4000 with the minimum 2000: 3000.
    e.m_maxSpeedOverride = -1.0f;
    const float tooClose = a->GetTooCloseToWarpDistance();
    EXPECT_FLOAT_EQ(tooClose, 1500.0f * e.GetWarpSpeed() / 2000.0f);
    // Two crafts of suppression radius 0 never suppress each other.
    Craft* b = Cruiser(2, Vector3(0, 0, 1));
    a->TestWarpSuppression();
    EXPECT_FALSE(a->m_warpSuppressed);
    b->m_warpSuppressionRadius = 10.0f;
    b->SetSphere(Sphere{Vector3Zero, 5.0f});
    a->TestWarpSuppression();
    EXPECT_TRUE(a->m_warpSuppressed);
    // Out of warp without a path: STOP stays the plain command; at warp the
    // speed setting drops to 1.
    e.SetSpeedSetting(1.0f);
    a->ExitWarp(true);  // not at warp: only the trace
    e.m_speedSetting = 10.0f;
    a->ExitWarp(true);
    EXPECT_FLOAT_EQ(e.GetSpeedSetting(), 1.0f);
}

// A physics ship that guards and leaves warp sends its guarded craft back
// to full impulse through the order every machine executes.
TEST_F(Firing, AGuardingPhysicsShipOutOfWarpSendsTheImpulseOrder) {
    Craft* a = Cruiser(1, Vector3(0, 0, 0));
    Craft* b = Cruiser(1, Vector3(0, 0, 500));
    a->m_isPhysicsShip = true;
    a->m_mirroredCraft = b->GetHandle();
    a->SetCommand(AiCmdInfo(CMD_GUARD, b, 0, false));
    a->AcceptNewOrder();
    ASSERT_EQ(a->GetCurrentCommand().what, CMD_GUARD);
    EngineSystem& e = *static_cast<EngineSystem*>(a->GetSystem(SYSTEM_ENGINES));
    e.m_speedSetting = 10.0f;
    TransportLocal transport;
    Transport::SetSessionTransport(&transport);
    RoundBuffer round;
    round.Begin(0, 0, 0, 0);
    RoundBuffer::SetCurrent(&round);
    const int32_t before = round.GetLength();
    a->ExitWarp(true);
    RoundBuffer::SetCurrent(nullptr);
    Transport::SetSessionTransport(nullptr);
    ASSERT_EQ(round.GetLength() - before, 9);
    const uint8_t* order = round.GetBytes() + before;
    EXPECT_EQ(order[0], NETORDER_SETIMPULSESPEEDMODIFIER);
    EXPECT_EQ(LEGetU32(order + 1), b->GetHandle());
    float modifier = 0.0f;
    std::memcpy(&modifier, order + 5, 4);
    EXPECT_FLOAT_EQ(modifier, 1.0f);
}

TEST_F(Firing, FourDestroyedSystemsFlagTheHullTwice) {
    Craft* a = Cruiser(1, Vector3(0, 0, 0));
    for (int32_t i = SYSTEM_SHIELDS; i <= SYSTEM_WEAPONS; ++i) a->GetSystem(i)->m_health = 0.0f;
    int32_t flags[5] = {};
    EXPECT_EQ(a->SelectSubsystemsToTarget(Vector3(0, 0, 100), flags), 2);
    EXPECT_EQ(flags[SYSTEM_HULL], 2);
}

TEST_F(Firing, ALoadPutsTheWeaponsBackInCreationOrder) {
    Craft* a = Cruiser(1, Vector3(0, 0, 0));
    Craft* b = Cruiser(2, Vector3(0, 0, 600));
    std::vector<Weapon*>& list = Weapon::GlobalWeaponList();
    const std::vector<Weapon*> created = list;
    ASSERT_EQ(created.size(), 6u);
    const uint32_t before = WeaponsChecksum();
    // A load makes the newest object's weapons first.
    std::rotate(list.begin(), list.begin() + 3, list.end());
    EXPECT_NE(WeaponsChecksum(), before);
    Weapon::RestoreSavedOrder();
    EXPECT_EQ(list, created);
    EXPECT_EQ(WeaponsChecksum(), before);
    // New weapons come after the restored ones.
    Weapon* w = Special(*b, "twarp");
    EXPECT_GT(w->GetCreationSerial(), created.back()->GetCreationSerial());
    // The checksum follows the lockstep values.
    Gun(*a, 0).m_shotTimer += 1.0f;
    EXPECT_NE(WeaponsChecksum(), before);
}

}  // namespace

namespace {

TEST_F(Firing, AWeaponModeAsksTheWeaponsOwnTargetingPolicy) {
    GetGameObjectServices().teamRelation = [](int32_t x, int32_t y) { return x == y ? 2 : 0; };
    Craft* a = Cruiser(1, Vector3(0, 0, 0));
    Craft* enemy = Cruiser(2, Vector3(0, 0, 300));
    Craft* friendly = Cruiser(1, Vector3(0, 0, -300));
    WeaponClass& beam = *Gun(*a, 0).GetClass();
    beam.m_targetLocation = false;
    ModeInfo mode;
    mode.m_modeType = Craft::kRequestWeaponClass;
    mode.m_weaponClass = &beam;
    // A friendly craft is no target of an attack weapon, an enemy is.
    EXPECT_EQ(a->DefaultCommandForObject(mode, *enemy, false), CMD_SPECIAL_ATTACK);
    EXPECT_EQ(a->DefaultCommandForObject(mode, *friendly, false),
              CMD_SPECIAL_ATTACK | Craft::kCommandRefused);
    beam.m_targetAlliedCraft = true;
    EXPECT_EQ(a->DefaultCommandForObject(mode, *friendly, false), CMD_SPECIAL_ATTACK);
    // A point needs a weapon that takes one; a class the craft lacks is refused.
    EXPECT_EQ(a->DefaultCommandForPoint(mode, Vector3(0, 0, 50), false),
              CMD_SPECIAL_ATTACK | Craft::kCommandRefused);
    beam.m_targetLocation = true;
    EXPECT_EQ(a->DefaultCommandForPoint(mode, Vector3(0, 0, 50), false), CMD_SPECIAL_ATTACK);
    mode.m_weaponClass = WeaponRecord("twarp");
    EXPECT_EQ(a->DefaultCommandForPoint(mode, Vector3(0, 0, 50), false),
              CMD_SPECIAL_ATTACK | Craft::kCommandRefused);
    GetGameObjectServices().teamRelation = nullptr;
}

}  // namespace

namespace {

// One weapon record written at the current version, read back at each
// version: 3014 files have no shot count, files before the current one no
// creation serial; timers that are not finite and counts below -1 are refused.
TEST_F(Firing, WeaponRecordsReadByVersionAndRefuseBadValues) {
    Craft* a = Cruiser(1, Vector3(0, 0, 0));
    TestGun& torp = Gun(*a, 1);
    struct Case {
        int32_t version;
        float shotTimer;
        int32_t count;
        bool loads;
        int32_t countAfter;
    };
    const Case cases[] = {
        {kSaveCurrentVersion, 0.5f, 7, true, 7},
        {3014, 0.5f, 7, true, 10},
        {kSaveCurrentVersion, std::nanf(""), 7, false, 0},
        {kSaveCurrentVersion, 0.5f, -2, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const std::string path = (m_tree.Root() / "weapon.txt").string();
        torp.m_shotTimer = c.shotTimer;
        torp.m_currentOrdnanceCount = c.count;
        {
            FileWriterDisk w(path);
            w.SetBinary(false);
            // An older file has the older record: the fields it lacks are not written.
            ASSERT_TRUE(FileWriteFloat(w, torp.m_shotTimer, "m_shotTimer") &&
                        FileWriteBool(w, false, "m_on") && FileWriteBool(w, false, "m_isExtra") &&
                        FileWriteInt(w, -1, "m_weaponFleet") && FileWriteBool(w, false, "m_isRemovable") &&
                        FileWriteInt(w, 0, "WeaponTargetHandle") &&
                        FileWriteFloat(w, 0.0f, "m_specialDurationTimer") &&
                        FileWriteFloat(w, 0.0f, "m_specialCooldownTimer"));
            if (c.version >= 3015) ASSERT_TRUE(FileWriteInt(w, c.count, "m_currentOrdnanceCount"));
            if (c.version >= kSaveCurrentVersion) ASSERT_TRUE(FileWriteInt(w, 42, "m_creationSerial"));
        }
        TestGun loaded(torp.GetClass(), a, false);
        FileReader r(path);
        r.SetBinary(false);
        r.SetVersion(c.version);
        EXPECT_EQ(loaded.Load(r), c.loads);
        if (!c.loads) continue;
        EXPECT_EQ(loaded.m_currentOrdnanceCount, c.countAfter);
        EXPECT_EQ(loaded.GetCreationSerial() == 42u, c.version >= kSaveCurrentVersion);
    }
}

}  // namespace
