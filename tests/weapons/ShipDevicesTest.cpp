// The ship devices on crafts of small test classes: the cloak's states and
// timings, its tint, the detector, the self-destruct and its rating, the
// long-range sensor across saves, and the records' refused values.
#include <gtest/gtest.h>

#include <cmath>

#include "WeaponsFixture.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/Scanner.h"
#include "object/SensorSystem.h"
#include "object/ShipSystem.h"
#include "object/WeaponSystem.h"
#include "terrain/Nebula.h"
#include "terrain/TerrainWiring.h"
#include "weapons/CloakingDevice.h"
#include "weapons/ShipDevices.h"
#include "weapons/SpecialSituation.h"

namespace {

// A nebula of a few blobs.
const std::string kSmallCloud = "BlobSize = 200\nDefaultSize = 300 100 300\nSpriteSize = 60\n";

// The tests step single devices by hand with Simulate instead of running the whole world, so a
// craft's other devices stand still unless a test steps them too.
struct DevicesWorld : WeaponsWorld {
    void SetUp() override {
        InstallTerrainHooks();
        WeaponsWorld::SetUp();
    }
    // Pairs of a file path and its text. The number in weapon1, weapon2 and weapon3 fixes the slot
    // that Device looks up, counted from zero there: the seer's weapon3, the long-range sensor, is
    // slot 2. Reordering those lines breaks the tests that pass a slot.
    std::vector<std::pair<std::string, std::string>> WeaponFiles() override {
        // The part every test ship shares. It must end in a line break, because each ship's own
        // weapon lines are appended straight after it.
        const std::string ship =
            "classLabel = \"craft\"\nhasHull = 1\nhullLevel = 2000\nhasSensors = 1\nsensorsLevel = 2000\n"
            "hasWeapons = 1\nweaponsLevel = 2000\nhasEngines = 1\nenginesLevel = 900\nmaximumCrew = 100\n";
        // The two records whose names start with bad hold only refused values, for the test of the
        // records. The two nebulae share their cloud settings and differ only in the flag,
        // disableCloak against hideContents.
        return {
            {"odf/ships/ghost.odf", ship + "weapon1 = \"cloak\"\n"},
            {"odf/ships/seer.odf", ship + "weapon1 = \"detector\"\nweapon2 = \"always\"\nweapon3 = \"lrs\"\n"
                                          "longRangeSensorRangeMultiplier = 3.0\n"},
            {"odf/ships/bomb.odf", ship + "weapon1 = \"boom\"\n"},
            {"odf/ships/hero.odf", ship + "weapon1 = \"boom\"\nisHero = 1\n"},
            {"odf/weapons/vorlance/cloak.odf",
             "classLabel = \"cloakingdevice\"\nweaponType = special\nspecialDurationTimer = 80\n"
             "specialCooldownTimer = 20\neffectTimer = 10\n"},
            {"odf/weapons/vorlance/badcloak.odf",
             "classLabel = \"cloakingdevice\"\nweaponType = special\neffectTimer = 0\n"},
            {"odf/weapons/vorlance/detector.odf",
             "classLabel = \"detectcloak\"\nweaponType = special\nspecialDurationTimer = 5\n"
             "specialCooldownTimer = 3\n"},
            {"odf/weapons/vorlance/always.odf",
             "classLabel = \"detectcloak\"\nweaponType = special\ndetectClass = 3\n"},
            {"odf/weapons/vorlance/lrs.odf",
             "classLabel = \"long_range_sensor\"\nweaponType = special\nspecialDurationTimer = 20\n"},
            {"odf/weapons/vorlance/boom.odf",
             "classLabel = \"selfdestruct\"\nweaponType = special\ntimer = 5\nradius = 300\n"},
            {"odf/weapons/vorlance/badboom.odf",
             "classLabel = \"selfdestruct\"\nweaponType = special\ntimer = -2\nradius = -1\n"},
            {"odf/other/shroud.odf", "classLabel = \"nebula_obj\"\ndisableCloak = 1\n" + kSmallCloud},
            {"odf/other/veil.odf", "classLabel = \"nebula_obj\"\nhideContents = 1\n" + kSmallCloud},
        };
    }
    // Both settings outlive a fixture, and the tint test changes them; without this reset its last
    // row would carry over into whichever test runs next.
    void TearDown() override {
        CloakingDevice::LocalTeamOverride() = -2;
        cfg_ShowAllCloakedShips = 0;
        WeaponsWorld::TearDown();
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A file that
    // fails to build or is no craft therefore gives a recorded failure and a null pointer.
    Craft* Ship(const char* file, int32_t team = 1, const Vector3& at = Vector3Zero) {
        GameObject* o = BuildAt(file, team, at);
        EXPECT_TRUE(o && o->IsCraft()) << file;
        return o && o->IsCraft() ? static_cast<Craft*>(o) : nullptr;
    }
    // The device in slot n of the craft's weapons, or null when there is no such slot or it holds
    // another type. The craft must have a weapon system, and n must not be negative.
    template <class T>
    static T* Device(Craft& c, int32_t n = 0) {
        const auto& weapons = c.GetWeaponSystem()->GetWeapons();
        return n < int32_t(weapons.size()) ? dynamic_cast<T*>(weapons[size_t(n)]) : nullptr;
    }
    // Steps one device until the test says stop or the time runs out; the
    // seconds it took.
    template <class Stop>
    static float Run(Weapon& w, float seconds, Stop stop, float dt = 0.1f) {
        // The stop test comes before each step, so a condition that already holds costs no step
        // and returns 0. Running out of time looks like any other return, so callers check the
        // state they waited for afterwards. The result is a sum of whole steps, exact only to
        // about one dt.
        float t = 0.0f;
        while (t < seconds && !stop()) {
            w.Simulate(dt);
            t += dt;
        }
        return t;
    }
};

TEST_F(DevicesWorld, TheCloakIsFullAfterItsEffectTimerAndAnEarlyStopCoolsForTheUsedPart) {
    Craft* ship = Ship("ghost.odf");
    ASSERT_NE(ship, nullptr);
    CloakingDevice* cloak = Device<CloakingDevice>(*ship);
    ASSERT_NE(cloak, nullptr);
    EXPECT_EQ(ship->GetCloakingDevice(), cloak) << "the object found its device";
    ASSERT_TRUE(ship->Cloak());
    EXPECT_EQ(ship->WhenLastHit, -10000.0f);
    // Cloak only places the request; the state is read after this step has acted on it.
    cloak->Simulate(0.1f);
    EXPECT_EQ(cloak->GetCloakState(), CloakingDevice::CLOAKING);
    EXPECT_TRUE(ship->IsCloaking());
    EXPECT_FALSE(ship->IsFullyCloaked());
    // The 0.1 is the step already made above. The tolerance of 0.25 leaves room for the step size
    // and for the rounding of a hundred added tenths.
    const float took = 0.1f + Run(*cloak, 30.0f, [&] { return ship->IsFullyCloaked(); });
    EXPECT_NEAR(took, 10.0f, 0.25f) << "ten seconds from the trigger to the full cloak";
    // Transparency runs against its name: 0 is the full cloak and 1, checked at the end, is the
    // fully visible craft.
    EXPECT_EQ(cloak->GetTransparency(), 0.0f);
    EXPECT_FALSE(ship->Cloak()) << "a cloaked device is not idle";
    // Cloaked until three quarters of the duration are left.
    const float duration = cloak->GetClass()->m_specialDurationTimer;
    Run(*cloak, 60.0f, [&] { return cloak->m_specialDurationTimer <= 0.75f * duration; });
    ASSERT_TRUE(ship->Decloak());
    cloak->Simulate(0.1f);
    // Taken from the device's own timer, not from the time stepped. With 60 of the 80 seconds
    // left, used is 1 - 60/80 = 0.25, and the cooldown is a quarter of 20, about 5 seconds.
    const float used = 1.0f - cloak->m_specialDurationTimer / duration;
    EXPECT_EQ(cloak->GetCloakState(), CloakingDevice::DECLOAKING);
    EXPECT_NEAR(cloak->m_specialCooldownTimer, used * 20.0f, 1e-3f);
    EXPECT_NEAR(used, 0.25f, 0.01f);
    // IsCloaking stays true while the craft decloaks as well, so this waits for the end of the way
    // back and not just for the end of the cloak.
    Run(*cloak, 30.0f, [&] { return !ship->IsCloaking(); });
    EXPECT_EQ(cloak->GetCloakState(), CloakingDevice::VISIBLE);
    EXPECT_NEAR(cloak->GetTransparency(), 1.0f, 1e-4f);
}

TEST_F(DevicesWorld, AScriptsInstantCloakSkipsTheTransition) {
    Craft* ship = Ship("ghost.odf");
    CloakingDevice* cloak = Device<CloakingDevice>(*ship);
    ASSERT_NE(cloak, nullptr);
    // No Simulate follows before the checks: the call itself must leave the device fully cloaked
    // and switched on, so that an ordinary Decloak works from there.
    cloak->CloakInstantly();
    EXPECT_TRUE(ship->IsFullyCloaked());
    EXPECT_TRUE(cloak->m_on);
    EXPECT_EQ(cloak->GetTransparency(), 0.0f);
    EXPECT_EQ(ship->WhenLastHit, -10000.0f);
    ASSERT_TRUE(ship->Decloak());
    cloak->Simulate(0.1f);
    EXPECT_EQ(cloak->GetCloakState(), CloakingDevice::DECLOAKING);
}

TEST_F(DevicesWorld, ANebulaThatDisablesCloaksDecloaksACloakedCraftInsideItAndNoOtherDoes) {
    struct Case {
        const char* nebula;
        Vector3 at;
        bool decloaks;
    };
    // The first cloud and its craft are still there in the second round. The second cloud lies
    // 5000 away so that the cloak-disabling one cannot reach the craft placed in it.
    for (const Case c :
         {Case{"shroud.odf", Vector3Zero, true}, Case{"veil.odf", Vector3(5000, 0, 0), false}}) {
        SCOPED_TRACE(c.nebula);
        Nebula* cloud = AsNebula(BuildAt(c.nebula, 0, c.at));
        ASSERT_NE(cloud, nullptr);
        // The blobs must exist before the craft is placed, since its position is taken from the
        // first of them. Blob centres are relative to the nebula, hence the added c.at.
        cloud->GenerateAll(false);
        ASSERT_FALSE(cloud->GetBlobs().empty());
        Craft* inside = Ship("ghost.odf", 1, cloud->GetBlobs()[0].centre + c.at);
        Craft* outside = Ship("ghost.odf", 1, Vector3(20000, 0, 20000));
        ASSERT_TRUE(inside && outside);
        for (Craft* ship : {inside, outside}) Device<CloakingDevice>(*ship)->CloakInstantly();
        // This pass marks the crafts that are inside a cloud. It has to run before the devices are
        // stepped, because they react to that mark.
        NebulaPass(0.1f);
        // Checked for the harmless cloud too: it shows that the cloak there holds although the
        // craft is inside, and not because the craft missed the cloud.
        ASSERT_TRUE(inside->m_inNebula);
        for (Craft* ship : {inside, outside}) Device<CloakingDevice>(*ship)->Simulate(0.1f);
        EXPECT_EQ(Device<CloakingDevice>(*inside)->GetCloakState(),
                  c.decloaks ? CloakingDevice::DECLOAKING : CloakingDevice::CLOAKED);
        EXPECT_TRUE(outside->IsFullyCloaked());
        // The next round builds its outside craft at the same spot.
        outside->Remove();
    }
}

TEST_F(DevicesWorld, TheCloakSwitchesItselfOffWhenItsDurationRunsOut) {
    Craft* ship = Ship("ghost.odf");
    CloakingDevice* cloak = Device<CloakingDevice>(*ship);
    ASSERT_NE(cloak, nullptr);
    ship->Cloak();
    // The limit of 120 seconds is well above the 80 of the duration, so the loop ends by the
    // switch-off and not by the limit.
    Run(*cloak, 120.0f, [&] { return cloak->GetCloakState() == CloakingDevice::DECLOAKING; });
    EXPECT_EQ(cloak->GetCloakState(), CloakingDevice::DECLOAKING);
    EXPECT_NEAR(cloak->m_specialCooldownTimer, 20.0f, 1e-3f) << "the whole duration used";
}

TEST_F(DevicesWorld, TheTintFollowsTheLocalTeamAndTheShowAllSwitch) {
    Craft* ship = Ship("ghost.odf", 2);
    CloakingDevice* cloak = Device<CloakingDevice>(*ship);
    ASSERT_NE(cloak, nullptr);
    const struct {
        const char* rule;
        int32_t localTeam;
        int showAll;
        Vector3 tint;
    } rows[] = {
        {"the own side sees a grey shimmer", 2, 0, {0.25f, 0.25f, 0.25f}},
        {"the own side keeps it with show-all", 2, 1, {0.25f, 0.25f, 0.25f}},
        {"another side sees nothing", 1, 0, {0.0f, 0.0f, 0.0f}},
        {"show-all paints it yellow", 1, 1, {0.75f, 0.75f, 0.0f}},
    };
    // The craft is of team 2, and each row sets both switches, so no row depends on the one
    // before. The device is never triggered here: the tint is worked out whatever the cloak's
    // state.
    for (const auto& r : rows) {
        CloakingDevice::LocalTeamOverride() = r.localTeam;
        cfg_ShowAllCloakedShips = r.showAll;
        const Vector3 t = cloak->GetTint();
        // Exact comparison works because 0, 0.25 and 0.75 have exact float values.
        EXPECT_EQ(t.x, r.tint.x) << r.rule;
        EXPECT_EQ(t.y, r.tint.y) << r.rule;
        EXPECT_EQ(t.z, r.tint.z) << r.rule;
    }
}

TEST_F(DevicesWorld, ACloakedCraftIsDetectedOnlyBySensorsThatSeeCloaked) {
    Craft* ghost = Ship("ghost.odf", 2, Vector3(0.0f, 0.0f, 0.0f));
    Craft* seer = Ship("seer.odf", 1, Vector3(0.0f, 0.0f, 0.0f));
    ASSERT_TRUE(ghost && seer);
    CloakingDevice* cloak = Device<CloakingDevice>(*ghost);
    ghost->Cloak();
    Run(*cloak, 30.0f, [&] { return ghost->IsFullyCloaked(); });
    ASSERT_TRUE(ghost->IsFullyCloaked());
    auto* sensors = dynamic_cast<SensorSystem*>(seer->GetSystem(SYSTEM_SENSORS));
    ASSERT_NE(sensors, nullptr);
    // The class-3 detector sees cloaked crafts without a trigger, every cycle.
    sensors->m_seesCloaked = false;
    DetectCloak* always = Device<DetectCloak>(*seer, 1);
    ASSERT_NE(always, nullptr);
    EXPECT_EQ(always->m_detectClass, 3);
    always->Simulate(0.1f);
    EXPECT_TRUE(sensors->m_seesCloaked);
    EXPECT_FALSE(always->m_on);
}

TEST_F(DevicesWorld, TheDetectorCoolsDownAndCanBeSwitchedOnAgain) {
    Craft* seer = Ship("seer.odf");
    ASSERT_NE(seer, nullptr);
    auto* sensors = dynamic_cast<SensorSystem*>(seer->GetSystem(SYSTEM_SENSORS));
    DetectCloak* detector = Device<DetectCloak>(*seer);
    ASSERT_TRUE(sensors && detector);
    // Setting a target, even a null one, is the trigger; the next Simulate carries it out.
    detector->SetTargetObject(nullptr);
    detector->Simulate(0.1f);
    EXPECT_TRUE(detector->m_on);
    EXPECT_TRUE(sensors->m_seesCloaked);
    // Its five seconds run out: it switches itself off and cools.
    Run(*detector, 20.0f, [&] { return !detector->m_on; });
    EXPECT_FALSE(detector->m_on);
    // This holds only because the class-3 detector in slot 1 of the same craft is not stepped
    // here; its Simulate would set the flag again.
    EXPECT_FALSE(sensors->m_seesCloaked);
    EXPECT_GT(detector->m_specialCooldownTimer, 0.0f);
    // A trigger while cooling does nothing; after the cooldown one does.
    detector->SetTargetObject(nullptr);
    detector->Simulate(0.1f);
    EXPECT_FALSE(detector->m_on);
    Run(*detector, 20.0f, [&] { return detector->m_specialCooldownTimer <= 0.0f; });
    detector->Simulate(0.1f);
    detector->SetTargetObject(nullptr);
    detector->Simulate(0.1f);
    EXPECT_TRUE(detector->m_on) << "a detector with a cooldown is usable again";
    EXPECT_TRUE(sensors->m_seesCloaked);
}

TEST_F(DevicesWorld, ADoubleTriggerCancelsTheSelfDestructAndOneTriggerEndsTheCraft) {
    Craft* kept = Ship("bomb.odf");
    // Placed 1000 away, outside the blast radius of 300, so the end of this craft cannot touch the
    // one that must survive.
    Craft* lost = Ship("bomb.odf", 1, Vector3(1000.0f, 0.0f, 0.0f));
    ASSERT_TRUE(kept && lost);
    SelfDestruct* a = Device<SelfDestruct>(*kept);
    SelfDestruct* b = Device<SelfDestruct>(*lost);
    ASSERT_TRUE(a && b);
    a->SetTargetObject(nullptr);
    a->Simulate(0.1f);
    EXPECT_TRUE(a->m_on);
    // The step that starts the countdown already counts: 5 - 0.1 = 4.9.
    EXPECT_NEAR(a->m_countdown, 4.9f, 1e-4f);
    a->SetTargetObject(nullptr);
    a->Simulate(0.1f);
    EXPECT_FALSE(a->m_on);
    // A cancelled device also stands at zero, so a zero countdown alone must not destroy the
    // craft; the long loop below steps it on to prove that.
    EXPECT_EQ(a->m_countdown, 0.0f);
    b->SetTargetObject(nullptr);
    // Eighty steps are 8 seconds, enough for the 5 of the timer. The second device is left alone
    // once its craft is dying.
    for (int i = 0; i < 80; ++i) {
        a->Simulate(0.1f);
        if (!lost->IsDying()) b->Simulate(0.1f);
    }
    EXPECT_FALSE(kept->IsDying()) << "the cancelled one survives";
    EXPECT_TRUE(lost->IsDying());
    EXPECT_EQ(lost->m_selfDestructRadius, 300.0f);
    EXPECT_EQ(lost->m_killer, lost->GetHandle()) << "it destroyed itself";
}

TEST_F(DevicesWorld, TheSelfDestructIsRatedOnlyForALostOutnumberedCraft) {
    Craft* ship = Ship("bomb.odf");
    Craft* hero = Ship("hero.odf", 1, Vector3(500.0f, 0.0f, 0.0f));
    ASSERT_TRUE(ship && hero);
    const WeaponClass* record = WeaponRecord("boom.odf");
    ASSERT_NE(record, nullptr);
    // The first row passes every condition: 6 x 0.25 / (1 + 1) = 0.75. Each later row spoils one
    // of them. With two against two the formula alone would give 2 x 0.25 / 3, about 0.17, so the
    // zero there comes from the condition. A hull at exactly 0.05 is already too healthy, while a
    // crew at 0.05 is still low enough.
    const struct {
        const char* rule;
        bool hero;
        float hull, crew;
        bool engines;
        int32_t hostile, friendly;
        float weight;
    } rows[] = {
        {"lost and outnumbered: a x 0.25 / (b + 1)", false, 0.04f, 0.05f, false, 6, 1, 0.75f},
        {"not outnumbered", false, 0.04f, 0.05f, false, 2, 2, 0.0f},
        {"hull not low enough", false, 0.05f, 0.05f, false, 6, 1, 0.0f},
        {"engines still work", false, 0.04f, 0.05f, true, 6, 1, 0.0f},
        {"crew not low enough", false, 0.04f, 0.1f, false, 6, 1, 0.0f},
        {"a hero never", true, 0.04f, 0.05f, false, 6, 1, 0.0f},
    };
    for (const auto& r : rows) {
        // Being a hero comes from the ship's record, so that row needs its own craft. The other
        // rows share one, which is why hull, engines and crew are all written anew each time.
        Craft* c = r.hero ? hero : ship;
        ShipSystem* hull = c->GetSystem(SYSTEM_HULL);
        hull->m_health = hull->m_maxHealth * r.hull;
        c->GetSystem(SYSTEM_ENGINES)->m_disabled = !r.engines;
        c->m_curCrew = c->GetMaxCrew() * r.crew;
        SpecialSituation s;
        s.craft = c;
        s.hostileCount = r.hostile;
        s.friendlyCount = r.friendly;
        EXPECT_FLOAT_EQ(record->GetTargetWeight(s, nullptr), r.weight) << r.rule;
    }
}

TEST_F(DevicesWorld, RecordsRefuseAZeroEffectTimerAndNegativeTimerAndRadius) {
    LogCapture log;
    const auto* cloak = dynamic_cast<const CloakingDeviceClass*>(WeaponRecord("badcloak.odf"));
    // The capture has to start before the record is first loaded and is closed before the
    // self-destruct's, so the text can only hold messages about the cloak.
    const std::string text = log.Finish();
    ASSERT_NE(cloak, nullptr);
    EXPECT_GT(cloak->m_effectTimer, 0.0f);
    EXPECT_NE(text.find("effectTimer"), std::string::npos) << text;
    const auto* boom = dynamic_cast<const SelfDestructClass*>(WeaponRecord("badboom.odf"));
    ASSERT_NE(boom, nullptr);
    // The negative values, -2 and -1, become zero, whereas the cloak's zero effect timer above is
    // replaced by something positive.
    EXPECT_EQ(boom->m_timer, 0.0f);
    EXPECT_EQ(boom->m_radius, 0.0f);
    const auto* lrs = WeaponRecord("lrs.odf");
    ASSERT_NE(lrs, nullptr);
    EXPECT_EQ(lrs->m_kindTag, MakeKindTag("LRSS"));
    EXPECT_EQ(WeaponRecord("detector.odf")->m_kindTag, MakeKindTag("DCLK"));
    EXPECT_EQ(WeaponRecord("cloak.odf")->m_kindTag, MakeKindTag("CLKD"));
}

TEST_F(DevicesWorld, TheLongRangeSensorWidensTheSensorsAndKeepsItsStateAcrossASave) {
    Craft* seer = Ship("seer.odf");
    ASSERT_NE(seer, nullptr);
    auto* sensors = dynamic_cast<SensorSystem*>(seer->GetSystem(SYSTEM_SENSORS));
    LongRangeSensor* lrs = Device<LongRangeSensor>(*seer, 2);
    ASSERT_TRUE(sensors && lrs);
    const float range = sensors->GetRange();
    lrs->SetTargetObject(nullptr);
    // Unlike the detector, this device is on as soon as it is triggered; range and flags are
    // checked before any step.
    EXPECT_TRUE(lrs->m_on);
    EXPECT_TRUE(seer->m_longRangeSensorOn);
    EXPECT_FLOAT_EQ(sensors->GetRange(), range * 3.0f);
    // Uses up part of the duration, so that a load which merely restarted the device with its full
    // 20 seconds would fail the comparison.
    lrs->Simulate(1.0f);
    float left = lrs->m_specialDurationTimer;
    // The second round saves what the first one loaded, so the state passes through the text form
    // and then the binary one.
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        const std::string path = (m_tree.Root() / (binary ? "lrs.bin" : "lrs.txt")).string();
        ASSERT_TRUE(SaveShotsTo(path, binary));
        ASSERT_TRUE(LoadShotsFrom(path, binary));
        Craft* again = nullptr;
        // Loading rebuilds the objects, so the craft is looked up again and the pointers from
        // before are not used. It is the only craft in the world, so the last one found is the
        // right one.
        for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
            if (o->IsCraft()) again = static_cast<Craft*>(o);
        ASSERT_NE(again, nullptr);
        LongRangeSensor* kept = Device<LongRangeSensor>(*again, 2);
        ASSERT_NE(kept, nullptr);
        EXPECT_TRUE(kept->m_on);
        EXPECT_FLOAT_EQ(kept->m_specialDurationTimer, left);
        kept->Simulate(0.1f);
        EXPECT_TRUE(again->m_longRangeSensorOn);
        // The step above moved the timer on; the next round must compare with the new value.
        left = kept->m_specialDurationTimer;
    }
    // A file of the version before holds no sensor state: it loads off.
    FileReader none((m_tree.Root() / "missing").string());
    none.SetVersion(kSaveFirstFullGameState - 1);
    LongRangeSensor* fresh = Device<LongRangeSensor>(*Ship("seer.odf"), 2);
    // Switched on by hand, so that the false below is the work of Load and not the starting value.
    // Load still reports success, since an older save is a valid one.
    fresh->m_on = true;
    EXPECT_TRUE(fresh->Load(none));
    EXPECT_FALSE(fresh->m_on);
}

}  // namespace
