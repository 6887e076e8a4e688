// The special ordnance of the starter files: the kinds their labels select,
// the two ratings on a fight around a craft, the weights that reach them,
// the simple scanner, and the steps of the singularity, the flux wave, the
// repulsion wave, the holding beam and the shield converter.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "SpecialWeaponsWorld.h"
#include "object/Craft.h"
#include "object/Scanner.h"
#include "object/ShieldSystem.h"
#include "object/WeaponSystem.h"
#include "rules/Race.h"
#include "rules/Team.h"
#include "services/ParameterDB.h"
#include "rules/Terramap.h"
#include "terrain/TerrainKindsWiring.h"
#include "terrain/Wormhole.h"
#include "weapons/CloakingDevice.h"
#include "weapons/EffectBeams.h"
#include "weapons/HoldingBeam.h"
#include "weapons/RegionOrdnance.h"
#include "weapons/SpecialObjectEffect.h"
#include "weapons/SpecialObjectEffectKinds.h"
#include "weapons/SpecialSituation.h"
#include "weapons/Weapon.h"
#include "weapons/WormholeGenerator.h"

namespace {

// Checks the special weapons of the starter files in two ways: records are read and asked for
// ratings on a SpecialSituation filled by hand, and shots are fired from ships and stepped by
// Simulate, mostly 0.1 at a time, with the world examined in between. WeaponFiles supplies the
// starter files and the small variants that reach edge cases. The tests pick a ship's weapon by
// its place in the ship's file, counted from 0, so the order of the weapon lines there is part of
// every such test. Several tests change a record, a ship or a race directly to set up one
// condition.
const char* const kStarterSpecials[] = {
    "skarn_singularity", "skarn_singularity_core", "concord_flux",    "concord_flux_wave",
    "skarn_repulsion",   "skarn_repulsion_wave",   "concord_rift",    "concord_rift_beam",
    "concord_holding",   "concord_holding_beam",   "skarn_converter", "skarn_converter_beam"};

struct Specials : SpecialWeaponsWorld {
    // Gathers the texts the world is built from. The variants written here are changed copies or
    // minimal files, each made for the test that names it, so the starter files themselves stay as
    // they are.
    std::vector<std::pair<std::string, std::string>> WeaponFiles() override {
        Files files;
        for (const char* f : kStarterSpecials) AddStarterFiles(files, {f});
        // One ray and no segments are both below the least the record accepts; the ray test
        // expects them raised to 2 and 1 with a message for each.
        files.emplace_back("odf/special_weapons/narrow_wave.odf",
                           "classLabel = \"repulsionwave\"\nwaveArc = 90\nrays = 1\nsegments = 0\n");
        // The initial and the largest scale are equal, so this sphere has no growing to do. The
        // hold time of 1 is there to be ignored: the record is expected to keep 5.
        files.emplace_back("odf/special_weapons/held_core.odf",
                           "classLabel = \"blackholecreator\"\nRadius = 10\nmaxScale = 0.1\n"
                           "initialScale = 0.1\ntimeAtMaxSize = 1\ndamageBase = 50\n");
        // weapon1 is index 0 in WeaponOf, so index 3 is the holding beam and index 5 the rift;
        // inserting a weapon would shift the shots of many tests. The crew of 60 and the value of
        // 0.8 enter the holding beam's expected rating.
        files.emplace_back("odf/ships/raider.odf",
                           "classLabel = \"craft\"\nhasWeapons = 1\nweaponsLevel = 2000\nmaximumCrew = 60\n"
                           "hasHull = 1\nhullLevel = 1000\nhasEngines = 1\nhasShields = 1\nattackPower = "
                           "2\nintrinsicValue = 0.8\n"
                           "weapon1 = \"skarn_singularity\"\nweapon2 = \"concord_flux\"\n"
                           "weapon3 = \"skarn_repulsion\"\nweapon4 = \"concord_holding\"\n"
                           "weapon5 = \"skarn_converter\"\nweapon6 = \"concord_rift\"\n");
        // The wormhole kind the starter rift names as its object; the rift test opens a pair of
        // it.
        files.emplace_back("odf/other/transwrmhole.odf", WeaponsSourceFile("odf/other/transwrmhole.odf"));
        // Names an object that does exist but is a craft, so the test reaches the refusal of a
        // wrong kind rather than that of a missing file.
        files.emplace_back("odf/special_weapons/nowhere_rift.odf",
                           "classLabel = \"trans_rift\"\nobjectName = \"raider\"\n");
        files.emplace_back("odf/ships/base.odf", "classLabel = \"craft\"\nis_starbase = 1\nhasEngines = 1\n");
        // The converter against a disguised ship, a cloaking ship and a planet.
        AddStarterFiles(files, {"skarn_holoemitter", "skarn_holoemitter_beam", "skarn_cloak"});
        // A std::string so that literals can be added to it with +, and ended by a line break so
        // that the added keys start on their own line.
        const std::string armed =
            "classLabel = \"craft\"\nhasWeapons = 1\nweaponsLevel = 2000\nhasHull = 1\nhullLevel = 1000\n"
            "hasEngines = 1\nhasShields = 1\n";
        // The ship may attack planets, so that a refused planet tells of the converter and not of
        // the ship. The converter is index 0, the hologram emitter index 1.
        files.emplace_back("odf/ships/converter_ship.odf",
                           armed +
                               "canAttackPlanets = 1\nweapon1 = \"skarn_converter\"\n"
                               "weapon2 = \"skarn_holoemitter\"\n");
        files.emplace_back("odf/ships/cloaker.odf", armed + "weapon1 = \"skarn_cloak\"\n");
        files.emplace_back("odf/stations/terran.odf", "classLabel = \"planet\"\nradius = 100\n");
        // The wormhole generator on a ship of its own.
        AddStarterFiles(files, {"concord_wormholegen"});
        AddStarterFiles(files, {"wormhole"}, "other");
        files.emplace_back("odf/ships/gate_ship.odf", armed + "weapon1 = \"concord_wormholegen\"\n");
        AddStarterFiles(files, {"concord_tractor", "concord_tractor_beam"});
        files.emplace_back("odf/ships/tug_ship.odf", armed + "weapon1 = \"concord_tractor\"\n");
        return files;
    }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WeaponsWorld::SetUp());
        // Links the terrain kinds' prototypes (the rift opens wormholes).
        InstallTerrainKindHooks();
        OpenTeamsAndMap(true);
    }
    static float Hull(const GameObject& o) { return o.GetHullHealth(); }
};

TEST_F(Specials, TheLabelsSelectTheKindsAndTheirTags) {
    struct Row {
        const char* file;
        const char* label;
        uint32_t tag;
    };
    const Row rows[] = {
        {"skarn_singularity_core.odf", "blackholecreator", MakeKindTag("BHCR")},
        {"concord_flux_wave.odf", "fluxwave", MakeKindTag("BHCR")},
        {"skarn_repulsion_wave.odf", "repulsionwave", MakeKindTag("REPW")},
        {"concord_rift_beam.odf", "trans_rift", MakeKindTag("TRRT")},
        {"concord_holding_beam.odf", "holding_bm", MakeKindTag("HLBM")},
        {"skarn_converter_beam.odf", "esconverter", MakeKindTag("ESCO")},
    };
    // The trace is the file name in each message; a record that is missing ends the test, a wrong
    // label or tag does not.
    for (const Row& r : rows) {
        const OrdnanceClass* c = OrdnanceRecord(r.file);
        ASSERT_NE(c, nullptr) << r.file;
        EXPECT_STREQ(c->GetClassLabel(), r.label) << r.file;
        EXPECT_EQ(c->m_kindTag, r.tag) << r.file;
    }
    const auto* rift = dynamic_cast<const TransientRiftClass*>(OrdnanceRecord("concord_rift_beam.odf"));
    ASSERT_NE(rift, nullptr);
    // The name is expected bare, without the .odf ending.
    EXPECT_STREQ(rift->m_objectName, "transwrmhole");
    const auto* hold = dynamic_cast<const HoldingBeamClass*>(OrdnanceRecord("concord_holding_beam.odf"));
    ASSERT_NE(hold, nullptr);
    EXPECT_FLOAT_EQ(hold->m_targetRange, 60.0f) << "not inherited: its own default";
    EXPECT_FLOAT_EQ(hold->m_boardingSize, 10.0f);
}

// The key is looked up with its trailing blank, which a file's trimmed key
// never has: the hold time stays at its default.
TEST_F(Specials, TheHoldTimeKeyEndsWithABlankAndTheRatesComeFromTheTimes) {
    const auto* c = dynamic_cast<const BlackHoleCreatorClass*>(OrdnanceRecord("held_core.odf"));
    ASSERT_NE(c, nullptr);
    // The file says 1 and the record says 5. Changing the number in held_core.odf therefore
    // changes nothing here.
    EXPECT_FLOAT_EQ(c->m_shape.timeAtMaxSize, 5.0f);
    const auto* core =
        dynamic_cast<const BlackHoleCreatorClass*>(OrdnanceRecord("skarn_singularity_core.odf"));
    ASSERT_NE(core, nullptr);
    // The way from the smallest scale to the largest divided by the time for it: 10 / 10 gives 1
    // per second growing, 10 / 5 gives 2 per second shrinking. The growth test further down relies
    // on that 1 per second.
    EXPECT_FLOAT_EQ(core->m_shape.expansionRate, (10.1f - 0.1f) / 10.0f);
    EXPECT_FLOAT_EQ(core->m_shape.retractionRate, (10.1f - 0.1f) / 5.0f);
}

TEST_F(Specials, RepulsionRaysSpanTheArcAndTooFewRaysOrSegmentsAreRaised) {
    const auto* wave = dynamic_cast<const RepulsionWaveClass*>(OrdnanceRecord("skarn_repulsion_wave.odf"));
    ASSERT_NE(wave, nullptr);
    ASSERT_EQ(wave->m_sinTable.size(), 4u);
    EXPECT_EQ(wave->m_segmentLength, 30);
    // Four rays leave three gaps, so an arc of 90 degrees is cut into steps of 30, with a ray on
    // either edge.
    const float degrees[4] = {-45.0f, -15.0f, 15.0f, 45.0f};
    for (int i = 0; i < 4; ++i) {
        const float a = degrees[i] * 3.14159265f / 180.0f;
        // The tables hold the sine and cosine already multiplied by the segment length of 30, not
        // the bare values: the first ray, at -45 degrees, has about -21.2 and 21.2.
        EXPECT_NEAR(wave->m_sinTable[size_t(i)], std::sin(a) * 30.0f, 1e-3f) << degrees[i];
        EXPECT_NEAR(wave->m_cosTable[size_t(i)], std::cos(a) * 30.0f, 1e-3f) << degrees[i];
    }
    // Opened before the record is asked for, since the two messages are written while its file is
    // read.
    LogCapture log;
    const auto* narrow = dynamic_cast<const RepulsionWaveClass*>(OrdnanceRecord("narrow_wave.odf"));
    const std::string text = log.Finish();
    ASSERT_NE(narrow, nullptr);
    // Two rays are the fewest that have a gap between them to spread the arc over.
    EXPECT_EQ(narrow->m_rays, 2);
    EXPECT_EQ(narrow->m_segments, 1);
    EXPECT_NE(text.find("\"rays\" is 1"), std::string::npos) << text;
    EXPECT_NE(text.find("\"segments\" is 0"), std::string::npos) << text;
}

// One fight, the ratings of every kind read from it.
TEST_F(Specials, TheRatingsReadTheFightAroundTheCraft) {
    Craft* own = Ship(2, Vector3(0, 0, 0));
    Craft* enemy = Ship(1, Vector3(0, 0, 200));
    // Filled by hand and not gathered from the map, so the ships built above do not change the
    // totals. Fields not set keep their defaults, among them a friendly count that lets the
    // creator be rated at all.
    SpecialSituation s;
    s.craft = own;
    s.hostileCount = 3;
    s.hostileShieldTotal = 600.0f;
    s.friendlyShieldTotal = 200.0f;
    s.hostileAttackTotal = 6.0f;
    s.friendlyAttackTotal = 2.0f;
    s.hostileCentroid = Vector3(10, 0, 300);
    s.nearestHostileDistance = 150.0f;
    // The singularity's weapon class is handed to each RateTarget call in this test, for the other
    // kinds of shot as well.
    const WeaponClass& w = *WeaponRecord("skarn_singularity.odf");
    const OrdnanceClass& creator = *OrdnanceRecord("skarn_singularity_core.odf");
    // Hostile shields against friendly ones, halved: 600 * 0.5 / 200 = 1.5.
    EXPECT_FLOAT_EQ(creator.RateTarget(s, nullptr, w), 600.0f * 0.5f / 200.0f);
    const OrdnanceClass& flux = *OrdnanceRecord("concord_flux_wave.odf");
    const float f = flux.RateTarget(s, nullptr, w);
    // The flux wave goes by the attack totals and is checked as a range: 6 * 0.25 / 2 = 0.75 at
    // the least, and at most 0.25 more, which is 1.0.
    EXPECT_GE(f, 6.0f * 0.25f / 2.0f);
    EXPECT_LE(f, 6.0f * 0.25f / 2.0f + 0.25f);
    const OrdnanceClass& wave = *OrdnanceRecord("skarn_repulsion_wave.odf");
    EXPECT_FLOAT_EQ(wave.RateTarget(s, nullptr, w), 600.0f / 200.0f * 0.5f);
    // Rating the wave also writes into the situation: it sets the aim to the hostile centroid,
    // here z = 300. The copies of s made below therefore start with the aim already set.
    EXPECT_TRUE(s.specialAimSet);
    EXPECT_EQ(s.specialAimPoint.z, 300.0f);
    EXPECT_EQ(OrdnanceRecord("concord_rift_beam.odf")->RateTarget(s, nullptr, w), 0.0f);

    // A friend near: the creator never; the others still.
    SpecialSituation withFriend = s;
    withFriend.friendlyCount = 1;
    EXPECT_EQ(creator.RateTarget(withFriend, nullptr, w), 0.0f);
    // Outweighing the hostiles: neither sphere.
    SpecialSituation strong = s;
    // The shields now stand at 700 against 600. The attack totals still favour the hostiles 6 to
    // 2, yet the flux wave gives 0 too, so it looks at the shields as well.
    strong.friendlyShieldTotal = 700.0f;
    EXPECT_EQ(creator.RateTarget(strong, nullptr, w), 0.0f);
    EXPECT_EQ(flux.RateTarget(strong, nullptr, w), 0.0f);
    // Fewer hostiles than friends: no wave, but the aim is set all the same.
    SpecialSituation few = s;
    // Four friends against the three hostiles copied from s.
    few.friendlyCount = 4;
    // Cleared because the copy carries the flag from the wave's earlier rating; left set, the
    // check below would pass even if this call did nothing.
    few.specialAimSet = false;
    EXPECT_EQ(wave.RateTarget(few, nullptr, w), 0.0f);
    EXPECT_TRUE(few.specialAimSet);
    // Nothing against nothing is 0, never NaN; something against no shields the most.
    SpecialSituation empty;
    empty.craft = own;
    EXPECT_EQ(creator.RateTarget(empty, nullptr, w), 0.0f);
    EXPECT_EQ(wave.RateTarget(empty, nullptr, w), 0.0f);
    SpecialSituation bare = empty;
    bare.hostileShieldTotal = 10.0f;
    bare.hostileAttackTotal = 1.0f;
    // A division by zero shields is answered with FLT_MAX, a finite number, so ratings can still
    // be compared with one another.
    EXPECT_EQ(creator.RateTarget(bare, nullptr, w), FLT_MAX);
    EXPECT_FALSE(std::isnan(flux.RateTarget(bare, nullptr, w)));

    // The holding beam: value x shield fraction x the crew it lacks.
    const OrdnanceClass& hold = *OrdnanceRecord("concord_holding_beam.odf");
    // Half of the raider's crew of 60. The expected factor is 1 - (0.5 - 0.1) = 0.6, times the
    // value of 0.8 makes 0.48, and that is scaled by the fraction of shields left.
    enemy->m_curCrew = 30.0f;
    const float expected = (1.0f - (0.5f - 0.1f)) * 0.8f * enemy->GetShieldFraction();
    EXPECT_FLOAT_EQ(hold.RateTarget(s, enemy, w), expected);
    // The converter: 1, but 0 on a cloaking ship.
    const OrdnanceClass& converter = *OrdnanceRecord("skarn_converter_beam.odf");
    EXPECT_EQ(converter.RateTarget(s, enemy, w), 1.0f);
    // The state is written directly, with no cloaking device at work, so nothing but the cloak
    // differs from the rating of 1 just before.
    enemy->m_cloakState = 1;
    EXPECT_EQ(converter.RateTarget(s, enemy, w), 0.0f);
}

TEST_F(Specials, TheTargetWeightIsZeroBeyondRangeUnlessAlliesAreTargets) {
    Craft* own = Ship(2, Vector3(0, 0, 0));
    // 200 lies inside the holding beam's range of 250 and 400 outside it, so the two ships differ
    // in range alone.
    Craft* near = Ship(1, Vector3(0, 0, 200));
    Craft* far = Ship(1, Vector3(0, 0, 400));
    SpecialSituation s;
    s.craft = own;
    s.hostileCount = 1;
    // Even totals keep the arithmetic plain: within range the singularity rates 1 * 0.5 / 1 = 0.5.
    s.hostileShieldTotal = s.friendlyShieldTotal = 1.0f;
    s.hostileAttackTotal = s.friendlyAttackTotal = 1.0f;
    s.nearestHostileDistance = 700.0f;
    WeaponClass* singularity = WeaponRecord("skarn_singularity.odf");  // range 600
    // With no target given, the distance tested is that of the nearest hostile in the situation,
    // 700 against a range of 600.
    EXPECT_EQ(singularity->GetTargetWeight(s, nullptr), 0.0f) << "the nearest hostile is beyond range";
    s.nearestHostileDistance = 500.0f;
    EXPECT_FLOAT_EQ(singularity->GetTargetWeight(s, nullptr), 0.5f);
    WeaponClass* hold = WeaponRecord("concord_holding.odf");  // range 250
    near->m_curCrew = far->m_curCrew = 30.0f;
    // With a target given, its own distance counts: the nearest hostile is still entered at 500,
    // beyond this weapon's 250, and the near ship is rated all the same.
    EXPECT_GT(hold->GetTargetWeight(s, near), 0.0f);
    EXPECT_EQ(hold->GetTargetWeight(s, far), 0.0f);
    hold->m_targetAlliedCraft = true;
    EXPECT_GT(hold->GetTargetWeight(s, far), 0.0f) << "a class that may target allies is rated at any range";
    // The allied setting lifts the range from the target weight but not from the situation weight,
    // which stays 0 for the same ship.
    EXPECT_EQ(hold->GetSituationWeight(s, far), 0.0f);
}

TEST_F(Specials, ASimpleScannerSeesUntilItsShotIsDeleted) {
    Craft* own = Ship(2, Vector3(0, 0, 0));
    Craft* seen = Ship(1, Vector3(0, 0, 150));
    // One bit per team; cleared so that a bit seen later was set by a scanner update in this test.
    seen->isVisible = 0;
    auto* core = Shoot<BlackHoleCreator>(WeaponOf(*own, 0), nullptr);
    ASSERT_NE(core, nullptr);
    // Moved from the gun to the origin, which puts the other ship at exactly 150, within the
    // scanner's reach.
    core->SetPosition(Vector3(0, 0, 0));
    core->Simulate(0.1f);
    ASSERT_NE(core->GetScanner(), nullptr);
    // The reach is that of the full-grown sphere, 10.1 * 20 = 202, although the shot has made a
    // single step and is still small.
    EXPECT_FLOAT_EQ(core->GetScanner()->GetRange(), 10.1f * 20.0f);
    EXPECT_EQ(core->GetScanner()->GetTeam(), 2);
    const uint32_t team2 = 1u << 2;
    UpdateScanners(0.1f);
    EXPECT_TRUE(seen->isVisible & team2);
    // Remove leaves the object and its scanner alive until the purge, which is why the pointer may
    // still be held across the next update.
    core->Remove();
    UpdateScanners(0.1f);
    EXPECT_TRUE(seen->isVisible & team2) << "removed, not yet deleted";
    // Deletes the shot, and its sight ends with it. The core pointer must not be used from here
    // on; the next update is what takes the team's bit away.
    OrdnancePurgeRemoved();
    UpdateScanners(0.1f);
    EXPECT_FALSE(seen->isVisible & team2);
}

// The creator's ship is lost; crafts in the radius lose hull, one straight
// above the centre too (the zone ignores height).
TEST_F(Specials, TheSingularityCostsItsShipAndDamagesCraftsInsideItWhateverTheirHeight) {
    Craft* own = Ship(2, Vector3(0, 0, 0));
    // Its distance on the ground is 0. After the 4 seconds below the sphere's radius is 4.1 * 20 =
    // 82, so a ship 150 up is struck just because height is left out.
    Craft* above = Ship(1, Vector3(0, 150, 0));
    Craft* beside = Ship(1, Vector3(30, 0, 0));
    Craft* outside = Ship(1, Vector3(900, 0, 0));
    auto* core = Shoot<BlackHoleCreator>(WeaponOf(*own, 0), nullptr);
    ASSERT_NE(core, nullptr);
    // One starting value serves all three ships, as they come from the same file and none has been
    // hit yet.
    const float before = Hull(*beside);
    // 40 steps of 0.1 make 4 seconds; at 1 per second the scale goes from 0.1 to 4.1, well short
    // of 10.1, so the shot is still growing and alive afterwards.
    for (int i = 0; i < 40; ++i) core->Simulate(0.1f);
    EXPECT_TRUE(own->IsDying()) << "the ship is given up";
    EXPECT_LT(Hull(*beside), before);
    EXPECT_LT(Hull(*above), before);
    EXPECT_EQ(Hull(*outside), before);
    EXPECT_FALSE(core->IsDead());
    EXPECT_NEAR(core->GetScale(), 0.1f + 4.0f * 1.0f, 1e-3f);
}

TEST_F(Specials, ASingularityThatCannotGrowEndsInItsFirstStepAfterOneStrike) {
    Craft* own = Ship(2, Vector3(0, 0, 0));
    // The sphere's radius is 10 * 0.1 = 1, so the ship has to stand this close to be inside.
    Craft* beside = Ship(1, Vector3(0.5f, 0, 0));
    WeaponOf(*own, 0);
    WeaponClass* w = WeaponRecord("skarn_singularity.odf");
    // The weapon class is pointed at the small core first, so that the weapon and the shot it
    // fires agree. The shot is then fired through the record itself.
    w->m_ordnanceClass = OrdnanceRecord("held_core.odf");
    Matrix34 t = Matrix34Identity;
    auto* core =
        dynamic_cast<BlackHoleCreator*>(w->m_ordnanceClass->Fire(nullptr, t, WeaponOf(*own, 0), false));
    ASSERT_NE(core, nullptr);
    const float before = Hull(*beside);
    // Start and end scale are both 0.1, so the first step finds the sphere at its end. The lost
    // hull shows that the strike comes before the ending within that step.
    core->Simulate(0.1f);
    EXPECT_TRUE(core->IsDead());
    EXPECT_LT(Hull(*beside), before) << "one strike before it goes";
}

TEST_F(Specials, AFluxWaveSpinsHostilesAndEndsAtOnceOnAStarbase) {
    Craft* own = Ship(2, Vector3(0, 0, 0));
    // Hostile and friend both stand 1 away from the centre, so distance cannot explain why only
    // one of them is spun.
    Craft* hostile = Ship(1, Vector3(1, 0, 0));
    Craft* friendly = Ship(2, Vector3(0, 0, 1));
    auto* wave = Shoot<FluxWave>(WeaponOf(*own, 1), nullptr);
    ASSERT_NE(wave, nullptr);
    wave->SetPosition(Vector3(0, 0, 0));
    // The draws go z, y, x.
    SRandom copy = *g_syncRandom;
    wave->Simulate(0.1f);
    ASSERT_FALSE(wave->IsDead());
    EXPECT_EQ(wave->GetWaveTeam(), 2);
    // Three statements keep the draws in order; as arguments of one constructor call their order
    // would not be fixed by the language.
    const float z = copy.RandSigned() * 1.5f;
    const float y = copy.RandSigned() * 2.0f;
    const float x = copy.RandSigned() * 1.5f;
    // Compared exactly: the same draws times the same factors must give the same floats.
    EXPECT_EQ(hostile->m_omega.x, x);
    EXPECT_EQ(hostile->m_omega.y, y);
    EXPECT_EQ(hostile->m_omega.z, z);
    EXPECT_EQ(friendly->m_omega.LengthSquared(), 0.0);
    EXPECT_EQ(own->m_omega.LengthSquared(), 0.0);
    // A starbase inside ends it at once, hostiles beside it or not.
    Ship(1, Vector3(-1, 0, 0), "base.odf");
    wave->Simulate(0.1f);
    EXPECT_TRUE(wave->IsDead());
}

TEST_F(Specials, ARepulsionWaveCostsItsShipAndSeesFiveHundredAroundForItsLife) {
    Craft* own = Ship(2, Vector3(0, 0, 0));
    auto* wave = Shoot<RepulsionWave>(WeaponOf(*own, 2), nullptr);
    ASSERT_NE(wave, nullptr);
    // The ship is given up by the firing itself, before the wave has made a step.
    EXPECT_TRUE(own->IsDying());
    ASSERT_NE(wave->GetScanner(), nullptr);
    EXPECT_FLOAT_EQ(wave->GetScanner()->GetRange(), 500.0f);
    EXPECT_NEAR(wave->GetDirection().z, 1.0f, 1e-6f);
    // The edge rays stand 45 degrees to either side of +z, one segment of 30 out: about 21.2 both
    // sideways and forward, negative x on the left.
    const float c = std::cos(45.0f * 3.14159265f / 180.0f) * 30.0f;
    EXPECT_NEAR(wave->GetLeftEnd().z, c, 1e-3f);
    EXPECT_NEAR(wave->GetLeftEnd().x, -c, 1e-3f);
    EXPECT_NEAR(wave->GetRightEnd().x, c, 1e-3f);
    EXPECT_NEAR(wave->GetRightEnd().z, c, 1e-3f);
    // 199 steps reach 19.9 seconds and the wave still lives; the last step of 0.2 takes it to
    // 20.1. Stepping past 20 instead of onto it keeps rounding in the summed steps from deciding
    // the result.
    for (int i = 0; i < 199; ++i) wave->Simulate(0.1f);
    EXPECT_FALSE(wave->IsDead());
    wave->Simulate(0.2f);
    EXPECT_TRUE(wave->IsDead());
}

// The held ship keeps its transform exactly, its engines are disabled, and
// parties go over every interval while the owner has the crew.
TEST_F(Specials, AHoldingBeamFreezesItsTargetAndSendsPartiesWhileTheCrewAllows) {
    Craft* own = Ship(1, Vector3(0, 0, 0));
    Craft* target = Ship(2, Vector3(0, 0, 200));
    auto* beam = Shoot<HoldingBeam>(WeaponOf(*own, 3), target);
    ASSERT_NE(beam, nullptr);
    // The first step fixes the transform the target is held at, so it has to come before the copy
    // taken below.
    beam->Simulate(0.1f);
    ASSERT_FALSE(beam->IsDead());
    const Matrix34 held = target->GetMatrix();
    Matrix34 moved = held;
    moved.SetRow(3, Vector3(50, 0, 220));
    // Moves the ship behind the beam's back; the next step has to bring it back to x = 0 and z =
    // 200 without the least drift, hence the exact comparison.
    target->SetTransform(moved);
    beam->Simulate(0.1f);
    EXPECT_EQ(target->GetMatrix().GetRow(3).x, held.GetRow(3).x);
    EXPECT_EQ(target->GetMatrix().GetRow(3).z, held.GetRow(3).z);
    beam->Simulate(0.1f);
    // The tube model is 5 long at scale 1, so a beam of 200 needs a scale of 40.
    EXPECT_NEAR(beam->GetScale().z, 200.0f / 5.0f, 1e-3f) << "the tube spans the beam";
    own->m_curCrew = 14.0f;  // 10 + 5 > 14: no party
    // With the three steps before, this makes 2.8 seconds, past the first delay of 2. The party is
    // due but the crew holds it back.
    for (int i = 0; i < 25; ++i) beam->Simulate(0.1f);
    EXPECT_EQ(FindBoardingParty(target), nullptr);
    EXPECT_LT(beam->GetBoardingTimer(), 0.0f) << "the timer runs on below 0";
    // The smallest crew that passes: 10 + 5 is not more than 15. The waiting party leaves in the
    // very next step.
    own->m_curCrew = 15.0f;
    beam->Simulate(0.1f);
    EXPECT_NE(FindBoardingParty(target), nullptr);
    // The timer starts afresh at 5 and does not carry over what it had run below 0.
    EXPECT_FLOAT_EQ(beam->GetBoardingTimer(), 5.0f);
    // Beyond 1.33 x range surface to surface the hold breaks.
    Matrix34 gone = held;
    // Far beyond the limit: 1.33 times the weapon's range of 250 is 332.5.
    gone.SetRow(3, Vector3(0, 0, 2000));
    target->SetTransform(gone);
    HoldingBeam* second = Shoot<HoldingBeam>(WeaponOf(*own, 3), target);
    ASSERT_NE(second, nullptr);
    // A new beam tests the distance in its first step and ends there, without taking hold.
    second->Simulate(0.1f);
    EXPECT_TRUE(second->IsDead());
}

TEST_F(Specials, TheHoldingBeamAndConverterChooseTheirTargets) {
    Craft* own = Ship(1, Vector3(0, 0, 0));
    Craft* enemy = Ship(2, Vector3(0, 0, 200));
    Craft* friendly = Ship(1, Vector3(0, 0, -200));
    const ParameterDB none("crew.odf");
    Race crew(none);
    // One race serves both ships, so the flag changed below reaches them together. The friendly
    // ship is thus refused for its side and not for its crew.
    enemy->m_race = friendly->m_race = &crew;
    const OrdnanceClass& hold = *OrdnanceRecord("concord_holding_beam.odf");
    EXPECT_TRUE(hold.CanTarget(own, enemy, enemy->GetPosition()));
    EXPECT_FALSE(hold.CanTarget(own, friendly, friendly->GetPosition()));
    EXPECT_FALSE(hold.CanTarget(own, nullptr, Vector3()));
    // Asked as the palette and the proposals ask: through the weapon class.
    const WeaponClass& holding = *WeaponOf(*own, 3)->GetClass();
    EXPECT_TRUE(holding.CanTarget(own, enemy));
    crew.canBeCommandeered = false;
    EXPECT_FALSE(hold.CanTarget(own, enemy, enemy->GetPosition())) << "a crew that cannot be commandeered";
    EXPECT_FALSE(holding.CanTarget(own, enemy)) << "the weapon takes what its beam refuses";
    // The race lives on this function's stack and the ships outlive it, so the pointers are taken
    // back before it goes.
    enemy->m_race = friendly->m_race = nullptr;
    const OrdnanceClass& converter = *OrdnanceRecord("skarn_converter_beam.odf");
    EXPECT_TRUE(converter.CanTarget(own, enemy, enemy->GetPosition()));
    const OrdnanceClass& rift = *OrdnanceRecord("concord_rift_beam.odf");
    // The rift is the reverse of the holding beam: it takes a point without an object and refuses
    // an object.
    EXPECT_TRUE(rift.CanTarget(own, nullptr, Vector3(0, 0, 500)));
    EXPECT_FALSE(rift.CanTarget(own, enemy, enemy->GetPosition()));
}

// The converter takes any target but a planet, and rates 1 but 0 on a ship
// carrying a hologram, a cloaking ship and a planet; asked as the game asks,
// through the weapon class (the palette's and the proposal's targeting, the
// proposal's weight). The hologram is laid by a hologram emitter's beam, the
// cloak by the ship's own cloaking device.
TEST_F(Specials, TheConverterRefusesPlanetsAndRatesHologramsCloaksAndPlanetsZero) {
    Craft* own = Ship(2, Vector3(0, 0, 0), "converter_ship.odf");
    const WeaponClass& w = *WeaponOf(*own, 0)->GetClass();
    ASSERT_EQ(w.GetOrdnanceKindTag(), MakeKindTag("ESCO"));
    enum Kind { kPlain, kHologram, kCloaking, kPlanet };
    const struct {
        const char* what;
        Kind kind;
        Vector3 at;
        bool targeted;
        float weight;
    } rows[] = {
        {"a plain ship", kPlain, Vector3(0, 0, 200), true, 1.0f},
        {"a ship carrying a hologram", kHologram, Vector3(200, 0, 0), true, 0.0f},
        {"a cloaking ship", kCloaking, Vector3(-200, 0, 0), true, 0.0f},
        {"a planet", kPlanet, Vector3(0, 0, -200), false, 0.0f},
    };
    // The ships and the planet of earlier rows stay in the world, so each row has a side of the
    // converter ship to itself, 200 away.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        GameObject* target = nullptr;
        if (r.kind == kPlanet) {
            target = BuildAt("terran.odf", 1, r.at);
            ASSERT_TRUE(target && target->IsPlanet());
        } else {
            target = Ship(1, r.at, r.kind == kCloaking ? "cloaker.odf" : "raider.odf");
        }
        if (r.kind == kHologram) {
            // Index 1 is the emitter. One step of its beam lays the effect, which is checked
            // before the rating so that a missing hologram is not mistaken for a wrong weight.
            auto* emitter = Shoot<HoloEmitter>(WeaponOf(*own, 1), target);
            ASSERT_NE(emitter, nullptr);
            emitter->Simulate(0.1f);
            ASSERT_NE(FindTimedHoloEffect(target), nullptr);
        }
        if (r.kind == kCloaking) {
            CloakingDevice* device = target->Cloak();
            ASSERT_NE(device, nullptr);
            // The device needs a step before the ship counts as cloaking.
            device->Simulate(0.1f);
            ASSERT_TRUE(target->IsCloaking());
        }
        // Asked of the weapon and then of its ordnance record, since the two must agree on each
        // row.
        EXPECT_EQ(w.CanTarget(own, target), r.targeted);
        EXPECT_EQ(w.m_ordnanceClass->CanTarget(own, target, target->GetPosition()), r.targeted);
        SpecialSituation s;
        s.craft = own;
        s.hostileCount = 1;
        EXPECT_EQ(w.GetTargetWeight(s, target), r.weight);
    }
}

// The generator's exit opens where it was aimed: at the point, or at the
// object it was fired at. Triggered with neither (a fire without target)
// it opens nothing: not at the never-set (0, 0, 0), nor at a point an
// earlier fire gave. A refused fire starts no cooldown.
TEST_F(Specials, AWormholeGeneratorOpensItsExitOnlyWhereItWasAimed) {
    Craft* own = Ship(1, Vector3(100, 0, 100), "gate_ship.odf");
    Craft* other = Ship(1, Vector3(-1500, 0, 900));
    auto* generator = dynamic_cast<WormholeGenerator*>(WeaponOf(*own, 0));
    ASSERT_NE(generator, nullptr);
    WeaponSystem& weapons = *own->GetWeaponSystem();
    // The fires below go to the selected weapon, so nothing reaches the generator without this.
    ASSERT_TRUE(weapons.SelectWeapon(generator));
    enum Fire { kPoint, kObject, kNone };
    // The order of the rows matters. The first must run before any aim was given, and the third
    // follows a fire at a point, so that a leftover aim would show as a wormhole.
    const struct {
        const char* what;
        Fire fire;
        bool opens;
        Vector3 exit;
    } rows[] = {
        {"without target, never aimed", kNone, false, Vector3()},
        {"at a point", kPoint, true, Vector3(2000, 0, 1500)},
        {"without target after a point", kNone, false, Vector3()},
        {"at an object", kObject, true, other->GetPosition()},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Clears what the row before left on the generator, so that it is ready again and a
        // cooldown seen later belongs to this row.
        generator->ResetSpecial();
        ASSERT_TRUE(generator->IsReady());
        const size_t before = Wormhole::GetList().size();
        switch (r.fire) {
            // The weapon system accepts all three fires, the one without a target too; whether
            // something opens is decided in the generator's step.
            case kPoint:
                ASSERT_TRUE(weapons.FireSelectedAtPoint(r.exit));
                break;
            case kObject:
                ASSERT_TRUE(weapons.FireSelectedAt(other));
                break;
            case kNone:
                ASSERT_TRUE(weapons.FireSelectedAt(nullptr));
                break;
        }
        generator->Simulate(0.1f);
        EXPECT_FALSE(generator->m_triggered) << "the trigger is used up";
        EXPECT_EQ(generator->m_on, r.opens);
        if (!r.opens) {
            EXPECT_EQ(Wormhole::GetList().size(), before) << "a wormhole opened";
            EXPECT_EQ(generator->GetExitWormhole(), nullptr);
            EXPECT_TRUE(generator->IsReady()) << "a fire that opened nothing cools nothing";
            continue;
        }
        Wormhole* exit = generator->GetExitWormhole();
        ASSERT_NE(exit, nullptr);
        ASSERT_NE(generator->GetGateWormhole(), nullptr);
        EXPECT_EQ(generator->GetGateWormhole()->GetPartner(), exit);
        EXPECT_NEAR(exit->GetPosition().x, r.exit.x, 1e-3f);
        EXPECT_NEAR(exit->GetPosition().z, r.exit.z, 1e-3f);
        // The height does not come from the aim: the exit lies as far below the grid as its class
        // says, so just x and z are compared with the aimed point.
        EXPECT_FLOAT_EQ(exit->GetPosition().y, -exit->GetClass().m_distanceBelowGrid);
        // Triggered again without target: the pair closes.
        ASSERT_TRUE(weapons.FireSelectedAt(nullptr));
        generator->Simulate(0.1f);
        EXPECT_FALSE(generator->m_on);
        EXPECT_EQ(generator->GetExitWormhole(), nullptr);
    }
}

// The tractor's weapon asks its beam: a ship whose engines work is refused
// (the beam would stop at once), one whose engines are down is taken.
TEST_F(Specials, TheTractorWeaponTakesOnlyShipsItsBeamCanHold) {
    Craft* tug = Ship(1, Vector3(0, 0, 0), "tug_ship.odf");
    Craft* running = Ship(2, Vector3(0, 0, 200));
    Craft* stopped = Ship(2, Vector3(0, 0, -200));
    // The flag is set directly on the engines, so the two ships are alike but for their engines
    // and the side they stand on.
    stopped->GetSystem(SYSTEM_ENGINES)->m_disabled = true;
    const WeaponClass& w = *WeaponOf(*tug, 0)->GetClass();
    ASSERT_EQ(w.GetOrdnanceKindTag(), MakeKindTag("TRBM"));
    EXPECT_FALSE(w.CanTarget(tug, running));
    EXPECT_TRUE(w.CanTarget(tug, stopped));
}

TEST_F(Specials, TheHoldingBeamSavesItsHold) {
    Craft* own = Ship(1, Vector3(0, 0, 0));
    Craft* target = Ship(2, Vector3(0, 0, 200));
    auto* beam = Shoot<HoldingBeam>(WeaponOf(*own, 3), target);
    ASSERT_NE(beam, nullptr);
    beam->Simulate(0.1f);
    // Kept as a value, because the loaded shots are looked up anew and the old beam pointer is not
    // used after loading.
    const Matrix34 held = beam->GetHeldTransform();
    const std::string path = (m_tree.Root() / "held.sav").string();
    ASSERT_TRUE(SaveShotsTo(path, true));
    ASSERT_TRUE(LoadShotsFrom(path, true));
    HoldingBeam* loaded = nullptr;
    // Loading leaves no pointer to follow, so the beam is found by its type in the list of shots;
    // if there were several, the last would be taken.
    for (Ordnance* o : OrdnanceLockstepList())
        if (auto* h = dynamic_cast<HoldingBeam*>(o)) loaded = h;
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetHeldTransform().GetRow(3).z, held.GetRow(3).z);
    // The holding beam starts with a delay of 2 and goes on with 5 after a party has left, so 2
    // shows that the saved timer came back.
    EXPECT_FLOAT_EQ(loaded->GetBoardingTimer(), 2.0f) << "the delay the first hold set";
}

// The rift opens A on the line to the aimed point, one gap out, and B at
// the point; the pair is linked, serves the owner only, closes for good
// after 10 s, and the owner is sent into A. A name that is no wormhole kind
// opens nothing.
TEST_F(Specials, ATransientRiftOpensALinkedPairForItsShipAndSendsItIn) {
    Craft* own = Ship(1, Vector3(100, 0, 100));
    // Wormholes are added at the end of the list, so this count is also the index of A, and the
    // next one that of B.
    const size_t before = Wormhole::GetList().size();
    Weapon* weapon = WeaponOf(*own, 5);
    // Fired from the ship's place looking along +z. The aimed point has the same x, so the
    // entrance is displaced in z alone.
    Matrix34 t;
    Matrix34LookDirection(t, own->GetTransformPosition(), Vector3(0, 0, 1));
    auto* rift = dynamic_cast<TransientRift*>(weapon->GetOrdnanceClass()->Fire(nullptr, t, weapon, false));
    ASSERT_NE(rift, nullptr);
    rift->SetTargetLocation(100, 0, 2100);
    // A single step opens the pair, gives the order and ends the shot.
    rift->Simulate(0.1f);
    EXPECT_TRUE(rift->IsDead());
    ASSERT_EQ(Wormhole::GetList().size(), before + 2);
    Wormhole* a = Wormhole::GetList()[before];
    Wormhole* b = Wormhole::GetList()[before + 1];
    EXPECT_EQ(a->GetPartner(), b);
    EXPECT_EQ(b->GetPartner(), a);
    const auto* kind = dynamic_cast<const WormholeClass*>(&a->GetClass());
    ASSERT_NE(kind, nullptr);
    // The gap is the ship's radius plus that of the open wormhole, the latter counted as 100 at
    // most, so a very wide kind does not push the entrance further away.
    const float gap = own->GetRadius() + std::min(kind->GetRadius() * kind->m_openScale, 100.0f);
    EXPECT_NEAR(a->GetPosition().z, 100.0f + gap, 1e-3f);
    EXPECT_NEAR(a->GetPosition().x, 100.0f, 1e-3f);
    EXPECT_NEAR(b->GetPosition().z, 2100.0f, 1e-3f);
    for (const Wormhole* w : {a, b}) {
        EXPECT_TRUE(w->m_expireOnClose);
        EXPECT_FLOAT_EQ(w->m_closeTimer, 10.0f);
        EXPECT_EQ(w->m_ownerEntity, own->GetHandle());
    }
    // The order names the entrance by its handle; B is just the partner it leads to.
    EXPECT_EQ(own->GetNewOrder().what, CMD_WORMHOLE);
    EXPECT_EQ(own->GetNewOrder().who, a->GetHandle());

    // Aimed at the ship itself: the entrance opens straight ahead.
    EXPECT_NEAR(TransientRift::RiftEntrance(*own, own->GetPosition(), 50.0f).z, 150.0f, 1e-3f);

    // A class that names a ship, not a wormhole kind.
    weapon->GetClass()->m_ordnanceClass = OrdnanceRecord("nowhere_rift.odf");
    // The message is written during the step, so the capture has to span the firing and Simulate.
    LogCapture log;
    auto* nowhere =
        dynamic_cast<TransientRift*>(OrdnanceRecord("nowhere_rift.odf")->Fire(nullptr, t, weapon, false));
    ASSERT_NE(nowhere, nullptr);
    nowhere->SetTargetLocation(100, 0, 2100);
    nowhere->Simulate(0.1f);
    const std::string text = log.Finish();
    EXPECT_TRUE(nowhere->IsDead());
    // The first pair is still there and nothing was added to it, although this shot ends in its
    // first step just like the working one.
    EXPECT_EQ(Wormhole::GetList().size(), before + 2);
    EXPECT_NE(text.find("names no wormhole kind"), std::string::npos) << text;
}

}  // namespace
