// The tracking beams (bore, hologram generator beam, clairvoyant link,
// point-defence laser) and the one-shot effect beams of the starter files:
// what each does to its target or its shooter, when it goes, what it saves,
// and the ratings that tell the computer when to fire it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "WeaponsFixture.h"
#include "net/AiCmdInfo.h"
#include "object/Craft.h"
#include "object/ShieldSystem.h"
#include "object/WeaponSystem.h"
#include "rules/Race.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/ParameterDB.h"
#include "weapons/EffectBeams.h"
#include "weapons/SpecialObjectEffect.h"
#include "weapons/SpecialObjectEffectKinds.h"
#include "weapons/SpecialSituation.h"
#include "weapons/ToggleWeapon.h"
#include "weapons/TrackingBeams.h"
#include "weapons/Weapon.h"

namespace {

// Shots are launched from the weapons of a heavily armed test ship, stepped by hand, and judged by
// what they leave on the target or the shooter, by whether they are dead, and by the hits
// credited. The fixture joins the real starter files with generated ships and a few made-up
// blasts, and a slot number picks the weapon to fire. The credit counter is a running total shared
// by all shots, so tests read it beforehand and compare differences. Effects age in the ship's own
// effect pass, which a shot's step does not run, so some tests drive both by hand. The last test
// fires nothing and puts made-up situations to the records.
const char* const kStarterFiles[] = {
    "concord_conshield",    "concord_conshield_beam",    "concord_repairteam",   "concord_repairteam_shot",
    "concord_hologen",      "concord_hologen_beam",      "concord_link",         "concord_link_beam",
    "concord_pdl",          "concord_pdl_beam",          "concord_clairvoyance", "concord_clairvoyance_beam",
    "concord_remodulation", "concord_remodulation_beam", "concord_warpcore",     "concord_warpcore_beam",
    "skarn_bore",           "skarn_bore_beam",           "skarn_psionic",        "skarn_psionic_beam",
    "skarn_psychonic",      "skarn_psychonic_beam",      "skarn_deathchant",     "skarn_deathchant_shot",
    "skarn_containment",    "skarn_containment_beam",    "skarn_overdrive",      "skarn_overdrive_shot",
    "skarn_holoemitter",    "skarn_holoemitter_beam",    "skarn_energy",         "skarn_energy_beam",
};

// Weapon n of the test ship fires the n-th weapon file of this list.
const char* const kShipWeapons[] = {
    "skarn_psionic",     "skarn_holoemitter",    "skarn_deathchant",  "skarn_overdrive",
    "skarn_psychonic",   "skarn_bore",           "concord_hologen",   "concord_link",
    "concord_pdl",       "concord_clairvoyance", "skarn_containment", "concord_repairteam",
    "concord_conshield", "skarn_energy",         "concord_warpcore",  "concord_remodulation",
};
// The values are positions in the list above and must keep its order. kBore is 5, the sixth entry,
// which the ship file mounts as weapon6; inserting a name in one place alone would make later
// tests fire the wrong weapon.
enum Slot {
    kPsionic,
    kHoloEmitter,
    kChant,
    kOverdrive,
    kPsychonic,
    kBore,
    kHologen,
    kLink,
    kPdl,
    kClair,
    kBreach,
    kRepair,
    kConShield,
    kEnergy,
    kWarpCore,
    kRemodulation
};

// The fixture owns the two races, while the ships hold plain pointers to them, so a ship must not
// be used once the fixture is gone.
struct EffectBeams : WeaponsWorld {
    std::vector<std::pair<std::string, std::string>> WeaponFiles() override {
        std::vector<std::pair<std::string, std::string>> files;
        for (const char* f : kStarterFiles) {
            // The starter texts come from the source tree, not from copies, so the numbers checked
            // below change when somebody edits those files.
            const std::string path = std::string("odf/special_weapons/") + f + ".odf";
            files.emplace_back(path, WeaponsSourceFile(path.c_str()));
        }
        std::string ship =
            "classLabel = \"craft\"\nhasWeapons = 1\nweaponsLevel = 2000\nhasHull = 1\nhullLevel = 400\n"
            "hasShields = 1\nshieldsLevel = 400\nmaximumCrew = 20\n";
        // The keys count from 1 while the slots count from 0, hence weapon1 for slot 0.
        int n = 1;
        for (const char* w : kShipWeapons) ship += "weapon" + std::to_string(n++) + " = \"" + w + "\"\n";
        files.emplace_back("odf/ships/raider.odf", ship);
        // The starbase is the same ship with one more key, so a refusal can be traced to that key
        // and not to different weapons or shields.
        files.emplace_back("odf/ships/base.odf", ship + "is_starbase = 1\n");
        // The hulk has a weapon system but no weapons, and no crew. It serves as a target; taking
        // a slot from it would read past the end of its list.
        files.emplace_back("odf/ships/hulk.odf",
                           "classLabel = \"craft\"\nhasWeapons = 1\nweaponsLevel = 2000\nmaximumCrew = 0\n");
        files.emplace_back("odf/special_weapons/bad_blast.odf",
                           "classLabel = \"PsychonicBlast\"\npercentage = 1.5\n");
        // Besides the share above 1, there is a blast that lives long enough to be saved after its
        // strike and one whose share is 0.
        files.emplace_back("odf/special_weapons/long_blast.odf",
                           "classLabel = \"PsychonicBlast\"\nlifeSpan = 5\npercentage = 0.5\n");
        files.emplace_back("odf/special_weapons/null_blast.odf",
                           "classLabel = \"PsychonicBlast\"\nlifeSpan = 0.5\npercentage = 0\n");
        files.emplace_back("odf/other/race_t.odf", "name = \"skarn\"\n");
        return files;
    }
    // The base fixture comes first, because the race file has to be in place before it is read. A
    // fatal failure there stops the set-up here too.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WeaponsWorld::SetUp());
        InstallTeamHooks();
        CreateTeams();
        GetTerramap().Set(-5000.0f, -5000.0f, -5000.0f, 5000.0f, 5000.0f, 5000.0f);
        // Both races are read from the same file and then differ in one flag, so the flag alone
        // decides whether the psionic beam works.
        m_race = std::make_unique<Race>(ParameterDB("race_t.odf"));
        m_calm = std::make_unique<Race>(ParameterDB("race_t.odf"));
        m_race->affectedByPsionicInsanity = true;
        m_calm->affectedByPsionicInsanity = false;
    }
    void TearDown() override {
        // The shots go before the world and the teams go last, so nothing taken down earlier finds
        // its team already gone.
        OrdnanceShutdown();
        WeaponsWorld::TearDown();
        DestroyTeams();
    }
    // Builds a ship, opens its visibility mask with the low nine bits set and gives it the
    // affected race. A test that wants the unaffected race replaces the pointer afterwards.
    Craft* Ship(int32_t team, const Vector3& at, const char* file = "raider.odf") {
        GameObject* o = BuildAt(file, team, at);
        EXPECT_TRUE(o && o->IsCraft());
        Craft* c = static_cast<Craft*>(o);
        c->isVisible = 0x1ff;
        c->m_race = m_race.get();
        return c;
    }
    // The slot is not checked against the list, so the object must be one of the ships that mount
    // the full set.
    static Weapon* WeaponOf(GameObject& o, int slot) {
        return static_cast<WeaponSystem*>(o.GetSystem(SYSTEM_WEAPONS))->m_weapons[size_t(slot)];
    }
    template <class T>
    static T* Shoot(Weapon* weapon, GameObject* target) {
        // The shot leaves from the owner's position facing along +z, which is why the tests place
        // their targets at growing z.
        GameObject* owner = weapon->GetOwnerCraft();
        Matrix34 t;
        Matrix34LookDirection(t, owner->GetTransformPosition(), Vector3(0, 0, 1));
        // Firing gets no target; the target is attached afterwards in three calls, for its handle,
        // its damage and its location. A kind that finishes its work within the launch therefore
        // never sees the target.
        Ordnance* o = weapon->GetOrdnanceClass()->Fire(nullptr, t, weapon, false);
        if (o && target) {
            o->SetTarget(target->GetHandle());
            o->InitDamage(target, nullptr, false);
            o->SetTargetLocation(target->GetPosition().x, target->GetPosition().y, target->GetPosition().z);
        }
        // The result is null if the record built another kind than the test expects, so most
        // callers check it before stepping.
        return dynamic_cast<T*>(o);
    }
    template <class T>
    static int Count(const GameObject& o) {
        int n = 0;
        // The cast also accepts classes derived from T, so the count covers a kind together with
        // its subclasses.
        for (SpecialObjectEffect* e : o.GetEffects()) n += dynamic_cast<T*>(e) != nullptr;
        return n;
    }
    // The ratings belong to the ordnance record, so they can be asked without firing anything.
    static OrdnanceClass& RecordOf(GameObject& o, int slot) { return *WeaponOf(o, slot)->GetOrdnanceClass(); }
    std::unique_ptr<Race> m_race, m_calm;
};

TEST_F(EffectBeams, TheStarterRecordsTakeTheirKindsAndKeys) {
    const struct {
        const char* file;
        // Five characters hold the four of the tag and the terminating zero.
        const char tag[5];
    } kinds[] = {
        {"concord_conshield_beam.odf", "CSEM"},    {"concord_repairteam_shot.odf", "CNRT"},
        {"concord_hologen_beam.odf", "HOGN"},      {"concord_link_beam.odf", "CLLK"},
        {"concord_pdl_beam.odf", "PDLB"},          {"concord_clairvoyance_beam.odf", "CLAR"},
        {"concord_remodulation_beam.odf", "REMD"}, {"concord_warpcore_beam.odf", "WCOL"},
        {"skarn_bore_beam.odf", "SKBO"},           {"skarn_psionic_beam.odf", "PSIN"},
        {"skarn_psychonic_beam.odf", "PSBL"},      {"skarn_deathchant_shot.odf", "DECH"},
        {"skarn_containment_beam.odf", "CBRE"},    {"skarn_overdrive_shot.odf", "PLOD"},
        {"skarn_holoemitter_beam.odf", "HOEM"},    {"skarn_energy_beam.odf", "SEEM"},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.file);
        const OrdnanceClass* c = OrdnanceRecord(k.file);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->m_kindTag, MakeKindTag(k.tag));
    }
    const auto* bore = dynamic_cast<const SkarnBoreClass*>(OrdnanceRecord("skarn_bore_beam.odf"));
    ASSERT_NE(bore, nullptr);
    EXPECT_FLOAT_EQ(bore->m_attackRange, 300.0f);
    EXPECT_FLOAT_EQ(bore->m_radiusScale, 2.0f);
    const auto* chant = dynamic_cast<const DeathChantClass*>(OrdnanceRecord("skarn_deathchant_shot.odf"));
    ASSERT_NE(chant, nullptr);
    EXPECT_FLOAT_EQ(chant->m_modifiers.fire, 0.6f);
    EXPECT_FLOAT_EQ(chant->m_modifiers.hit, 0.8f);
    const auto* link = dynamic_cast<const ClairvoyantLinkClass*>(OrdnanceRecord("concord_link_beam.odf"));
    ASSERT_NE(link, nullptr);
    EXPECT_FLOAT_EQ(link->m_effectDuration, 120.0f);
    const auto* repair =
        dynamic_cast<const ConRepairTeamClass*>(OrdnanceRecord("concord_repairteam_shot.odf"));
    ASSERT_NE(repair, nullptr);
    EXPECT_FLOAT_EQ(repair->m_shieldsReturned, 0.5f);
    // A share past 1 is held to 1, with a line that says so.
    LogCapture log;
    const auto* bad = dynamic_cast<const PsychonicBlastClass*>(OrdnanceRecord("bad_blast.odf"));
    ASSERT_NE(bad, nullptr);
    // The file asks for 1.5 and the record holds 1, so a blast cannot kill more crew than there
    // is.
    EXPECT_FLOAT_EQ(bad->m_percentage, 1.0f);
    EXPECT_NE(log.Finish().find("\"percentage\""), std::string::npos);
}

// An affected race goes rabid and over to the shooter's side; a second hit adds
// a rabid and a team change and keeps one insanity, reset to the full time.
TEST_F(EffectBeams, ThePsionicBeamMaddensAnAffectedShipAndOnlyThat) {
    Craft* shooter = Ship(2, Vector3(0, 0, 0));
    Craft* victim = Ship(1, Vector3(0, 0, 200));
    auto* first = Shoot<PsionicInsanity>(WeaponOf(*shooter, kPsionic), victim);
    ASSERT_NE(first, nullptr);
    // A single step does the whole work: it strikes, adds the three effects, moves the ship from
    // team 1 to team 2 and ends the shot.
    first->Simulate(0.1f);
    EXPECT_TRUE(first->IsDead());
    EXPECT_EQ(Count<TimedGoRabid>(*victim), 1);
    EXPECT_EQ(Count<TimedChangeTeam>(*victim), 1);
    EXPECT_EQ(victim->GetTeam(), 2) << "over to the shooter's side";
    ASSERT_EQ(Count<TimedPsionicInsanity>(*victim), 1);
    EXPECT_FLOAT_EQ(FindTimedPsionicInsanity(victim)->mTimeLeft, 20.0f);
    // Cutting the time to 3 tells the outcomes apart: a reset gives 20, adding would give 23, and
    // ignoring the second hit would leave 3.
    FindTimedPsionicInsanity(victim)->mTimeLeft = 3.0f;
    auto* second = Shoot<PsionicInsanity>(WeaponOf(*shooter, kPsionic), victim);
    ASSERT_NE(second, nullptr);
    second->Simulate(0.1f);
    EXPECT_EQ(Count<TimedGoRabid>(*victim), 2);
    EXPECT_EQ(Count<TimedChangeTeam>(*victim), 2);
    EXPECT_EQ(Count<TimedPsionicInsanity>(*victim), 1);
    EXPECT_FLOAT_EQ(FindTimedPsionicInsanity(victim)->mTimeLeft, 20.0f);

    // A race that is not affected: the beam goes without effect.
    Craft* steady = Ship(1, Vector3(0, 0, 400));
    // Swapping the race pointer is the one change to this ship, and the beam still ends in its
    // first step, only without leaving an effect.
    steady->m_race = m_calm.get();
    auto* miss = Shoot<PsionicInsanity>(WeaponOf(*shooter, kPsionic), steady);
    miss->Simulate(0.1f);
    EXPECT_TRUE(miss->IsDead());
    EXPECT_TRUE(steady->GetEffects().empty());
    // A crewless ship: it stays and tries again.
    Craft* hulk = Ship(1, Vector3(0, 0, 600), "hulk.odf");
    auto* wait = Shoot<PsionicInsanity>(WeaponOf(*shooter, kPsionic), hulk);
    wait->Simulate(0.1f);
    // The second step shows that the shot did not merely end late: with no crew aboard it neither
    // strikes nor gives up while its life lasts.
    wait->Simulate(0.1f);
    EXPECT_FALSE(wait->IsDead());
    EXPECT_TRUE(hulk->GetEffects().empty());
}

// Without a target the waiting kinds count their life down and go at 0.
TEST_F(EffectBeams, AWaitingShotWithoutATargetGoesWhenItsLifeRunsOut) {
    Craft* shooter = Ship(2, Vector3(0, 0, 0));
    for (int slot : {kPsionic, kClair, kChant, kBreach}) {
        SCOPED_TRACE(slot);
        Ordnance* o = Shoot<Ordnance>(WeaponOf(*shooter, slot), nullptr);
        ASSERT_NE(o, nullptr);
        const float life = o->GetOrdnanceClass().m_lifeSpan;
        // The bound keeps the loop honest: a life under 10 s needs about 100 steps of 0.1, far
        // below the cap of 1000 that stops a shot which never dies.
        ASSERT_LT(life, 10.0f);
        int steps = 0;
        while (!o->IsDead() && steps < 1000) {
            o->Simulate(0.1f);
            ++steps;
        }
        EXPECT_TRUE(o->IsDead());
        // The tolerance is slightly more than one step, because rounding in the repeated
        // subtraction can cost an extra step.
        EXPECT_NEAR(steps * 0.1f, life, 0.11f);
    }
}

// The emitter refuses its own side, a starbase and a ship already disguised,
// crediting nothing; an enemy takes the shooter's look and side and halts.
TEST_F(EffectBeams, TheHologramEmitterDisguisesOnlyAnEnemyShip) {
    Craft* shooter = Ship(2, Vector3(0, 0, 0));
    Craft* own = Ship(2, Vector3(0, 0, 200));
    Craft* base = Ship(1, Vector3(0, 0, 400), "base.odf");
    Craft* enemy = Ship(1, Vector3(0, 0, 600));
    // Taken before the refusals, so that they must leave the total untouched and the one valid
    // strike must raise it by exactly 1.
    const uint64_t credited = Ordnance::CreditedHitCount();
    for (Craft* refused : {own, base}) {
        auto* e = Shoot<HoloEmitter>(WeaponOf(*shooter, kHoloEmitter), refused);
        ASSERT_NE(e, nullptr);
        e->Simulate(0.1f);
        EXPECT_TRUE(e->IsDead());
        EXPECT_EQ(FindTimedHoloEffect(refused), nullptr);
    }
    EXPECT_EQ(Ordnance::CreditedHitCount(), credited);
    auto* e = Shoot<HoloEmitter>(WeaponOf(*shooter, kHoloEmitter), enemy);
    e->Simulate(0.1f);
    TimedHoloEffect* holo = FindTimedHoloEffect(enemy);
    ASSERT_NE(holo, nullptr);
    EXPECT_EQ(holo->mCreatorWord, 1);
    // The disguised ship is perceived as team 2, the shooter's, while the order checked below has
    // it stop.
    EXPECT_EQ(holo->mEnemyPerceivedTeam, 2);
    EXPECT_FLOAT_EQ(holo->mTimeLeft, 20.0f);
    EXPECT_EQ(enemy->GetNewOrder().what, int32_t(CMD_STOP));
    EXPECT_EQ(Ordnance::CreditedHitCount(), credited + 1);
    // The second shot meets a ship that already carries the effect, so the total stays at one
    // above the start instead of reaching two.
    auto* again = Shoot<HoloEmitter>(WeaponOf(*shooter, kHoloEmitter), enemy);
    again->Simulate(0.1f);
    EXPECT_EQ(Ordnance::CreditedHitCount(), credited + 1) << "already disguised";
}

// The chant's modifiers go on the target, the overdrive's on the shooter.
TEST_F(EffectBeams, TheChantModifiesItsTargetAndTheOverdriveItsShooter) {
    Craft* shooter = Ship(2, Vector3(0, 0, 0));
    Craft* target = Ship(1, Vector3(0, 0, 200));
    auto* chant = Shoot<DeathChant>(WeaponOf(*shooter, kChant), target);
    ASSERT_NE(chant, nullptr);
    chant->Simulate(0.1f);
    EXPECT_TRUE(chant->IsDead());
    ASSERT_EQ(Count<TimedHyper>(*target), 1);
    // The newest effect stands at the end of the list, so this is the one the chant has just
    // added.
    auto* hyper = dynamic_cast<TimedHyper*>(target->GetEffects().back());
    ASSERT_NE(hyper, nullptr);
    EXPECT_FLOAT_EQ(hyper->mFireModifier, 0.6f);
    EXPECT_FLOAT_EQ(hyper->mSpeedModifier, 0.7f);
    EXPECT_FLOAT_EQ(hyper->mTimeLeft, 20.0f);
    EXPECT_EQ(Count<TimedHyper>(*shooter), 0);

    // The target passed here is a decoy: the effect has to land on the shooter all the same, and
    // the target keeps the single one it got from the chant.
    Ordnance* overdrive = Shoot<Ordnance>(WeaponOf(*shooter, kOverdrive), target);
    ASSERT_NE(overdrive, nullptr);
    // No step has been run yet. The launch itself applied the modifiers and ended the shot, which
    // is still there to be asked.
    EXPECT_TRUE(overdrive->IsDead()) << "gone within its launch";
    ASSERT_EQ(Count<TimedHyper>(*shooter), 1);
    EXPECT_FLOAT_EQ(static_cast<TimedHyper*>(shooter->GetEffects().back())->mFireModifier, 1.5f);
    EXPECT_EQ(Count<TimedHyper>(*target), 1);
}

// A blast of share 0 kills only a remainder below 1 and still credits; the
// starter blast kills a quarter once, and its flag survives a save.
TEST_F(EffectBeams, TheCrewBlastKillsItsShareOnceAndRemembersIt) {
    Craft* shooter = Ship(2, Vector3(0, 0, 0));
    Craft* target = Ship(1, Vector3(0, 0, 100));
    const float crew = target->GetCrew();
    ASSERT_GT(crew, 1.0f);
    auto* blast = Shoot<PsychonicBlast>(WeaponOf(*shooter, kPsychonic), target);
    ASSERT_NE(blast, nullptr);
    blast->Simulate(0.05f);
    EXPECT_TRUE(blast->AlreadyEffected());
    EXPECT_FLOAT_EQ(target->GetCrew(), crew * 0.75f);
    // A second strike would take a quarter of what is left and bring the crew to 0.5625 of the
    // start, so the unchanged 0.75 proves that the flag holds it back.
    blast->Simulate(0.05f);
    EXPECT_FLOAT_EQ(target->GetCrew(), crew * 0.75f) << "once only";

    OrdnanceClass* none = OrdnanceRecord("null_blast.odf");
    ASSERT_NE(none, nullptr);
    ASSERT_FLOAT_EQ(static_cast<PsychonicBlastClass*>(none)->m_percentage, 0.0f);
    for (const float crew : {0.5f, 12.0f}) {
        SCOPED_TRACE(crew);
        Craft* t = Ship(1, Vector3(0, 0, 150));
        // A remainder the crew count has not yet acted on.
        t->m_curCrew = crew;
        const uint64_t credited = Ordnance::CreditedHitCount();
        Matrix34 m;
        Matrix34LookDirection(m, shooter->GetTransformPosition(), Vector3(0, 0, 1));
        // No ship mounts this blast, so its record is fired directly and the psychonic weapon
        // merely stands in as the launcher.
        Ordnance* o = none->Fire(nullptr, m, WeaponOf(*shooter, kPsychonic), false);
        o->SetTarget(t->GetHandle());
        o->Simulate(0.05f);
        // With a share of 0 a crew of 12 stays 12, but 0.5 is below one whole person and drops to
        // 0. The check below wants at least two credits in that case and one otherwise.
        EXPECT_FLOAT_EQ(t->GetCrew(), crew < 1.0f ? 0.0f : crew);
        EXPECT_GE(Ordnance::CreditedHitCount(), credited + (crew < 1.0f ? 2u : 1u));
    }
}

TEST_F(EffectBeams, TheBlastFlagRoundTripsThroughASave) {
    Craft* shooter = Ship(2, Vector3(0, 0, 0));
    Craft* target = Ship(1, Vector3(0, 0, 100));
    // A blast that lives past its first step (the starter one strikes once).
    OrdnanceClass* record = OrdnanceRecord("long_blast.odf");
    ASSERT_NE(record, nullptr);
    Matrix34 m;
    Matrix34LookDirection(m, shooter->GetTransformPosition(), Vector3(0, 0, 1));
    auto* blast =
        dynamic_cast<PsychonicBlast*>(record->Fire(nullptr, m, WeaponOf(*shooter, kPsychonic), false));
    ASSERT_NE(blast, nullptr);
    blast->SetTarget(target->GetHandle());
    shooter->GetWeaponSystem()->SetVorlanceFiring(true);
    blast->Simulate(0.05f);
    // Both conditions must hold before the save: without a strike there is no flag to keep, and a
    // dead shot would leave nothing to load.
    ASSERT_TRUE(blast->AlreadyEffected());
    ASSERT_FALSE(blast->IsDead());
    const std::string path = (m_tree.Root() / "blast.sav").string();
    ASSERT_TRUE(SaveShotsTo(path, true));
    ASSERT_TRUE(LoadShotsFrom(path, true));
    // The loaded shot is looked up in the list, because the pointer from before the load may no
    // longer name a living shot.
    PsychonicBlast* loaded = nullptr;
    for (Ordnance* o : OrdnanceLockstepList())
        if (auto* b = dynamic_cast<PsychonicBlast*>(o)) loaded = b;
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->AlreadyEffected());
}

// The token kinds: the repair team goes at once; the breach credits and
// goes; the emitters wait while the target is hostile.
TEST_F(EffectBeams, TheTokenBeamsGoByTheirOwnRules) {
    Craft* shooter = Ship(1, Vector3(0, 0, 0));
    Craft* friendTo = Ship(1, Vector3(0, 0, 100));
    Craft* enemy = Ship(2, Vector3(0, 0, 200));
    Ordnance* repair = Shoot<Ordnance>(WeaponOf(*shooter, kRepair), friendTo);
    repair->Simulate(0.1f);
    EXPECT_TRUE(repair->IsDead());
    // Both kinds wait at an enemy and end at a friend. They differ in the credit: the energy beam
    // counts a hit on the friend, the shield beam does not.
    for (int slot : {kConShield, kEnergy}) {
        SCOPED_TRACE(slot);
        Ordnance* hostile = Shoot<Ordnance>(WeaponOf(*shooter, slot), enemy);
        hostile->Simulate(0.1f);
        EXPECT_FALSE(hostile->IsDead());
        Ordnance* friendly = Shoot<Ordnance>(WeaponOf(*shooter, slot), friendTo);
        // Read after the hostile shot has been stepped, so that only the friendly step can change
        // the total.
        const uint64_t credited = Ordnance::CreditedHitCount();
        friendly->Simulate(0.1f);
        EXPECT_TRUE(friendly->IsDead());
        EXPECT_EQ(Ordnance::CreditedHitCount(), credited + (slot == kEnergy ? 1u : 0u));
    }
    const uint64_t credited = Ordnance::CreditedHitCount();
    Ordnance* breach = Shoot<Ordnance>(WeaponOf(*shooter, kBreach), enemy);
    breach->Simulate(0.1f);
    EXPECT_TRUE(breach->IsDead());
    EXPECT_EQ(Ordnance::CreditedHitCount(), credited + 1);
}

// The bore credits, then ends past attackRange before it drains; in reach
// it makes one vampire effect a cycle, gone after the next effect pass.
TEST_F(EffectBeams, TheBoreDrainsInReachAndBreaksPastIt) {
    Craft* shooter = Ship(2, Vector3(0, 0, 0));
    // At 200 the target lies inside the attackRange of 300; the second one, at 400, lies outside.
    Craft* near = Ship(1, Vector3(0, 0, 200));
    auto* bore = Shoot<SkarnBore>(WeaponOf(*shooter, kBore), near);
    ASSERT_NE(bore, nullptr);
    bore->Simulate(0.1f);
    ASSERT_FALSE(bore->IsDead());
    EXPECT_EQ(Count<VampireEffect>(*near), 1);
    // The effect lives for one pass of its ship and has to be made anew by the next step of the
    // bore. Stepping the bore twice without this pass would blur the count.
    near->SimulateResourcesAndEffects(0.1f);
    EXPECT_EQ(Count<VampireEffect>(*near), 0);
    bore->Simulate(0.1f);
    EXPECT_EQ(Count<VampireEffect>(*near), 1);
    EXPECT_TRUE(bore->IsScaled());
    // The beam is stretched to the distance: 200 over 5 gives a z scale of 40.
    EXPECT_NEAR(bore->GetScale().z, 200.0f / 5.0f, 1e-3f);

    Craft* far = Ship(1, Vector3(0, 0, 400));
    auto* reach = Shoot<SkarnBore>(WeaponOf(*shooter, kBore), far);
    const uint64_t credited = Ordnance::CreditedHitCount();
    reach->Simulate(0.1f);
    EXPECT_TRUE(reach->IsDead());
    // The strike is counted before the range is checked, so a target out of reach still earns a
    // credit but gets no drain.
    EXPECT_EQ(Ordnance::CreditedHitCount(), credited + 1) << "credited before it ended";
    EXPECT_EQ(Count<VampireEffect>(*far), 0);
}

// The generator's beam refuses a starbase, a disguised ship and its own
// side without credit; an enemy sets its weapon's hit flag.
TEST_F(EffectBeams, TheHologramBeamTellsItsWeaponOfAValidShip) {
    Craft* shooter = Ship(1, Vector3(0, 0, 0));
    Craft* base = Ship(2, Vector3(0, 0, 100), "base.odf");
    Craft* own = Ship(1, Vector3(0, 0, 150));
    Craft* disguised = Ship(2, Vector3(0, 0, 200));
    // The new effect attaches itself to the ship given to it, so no pointer is kept here.
    new TimedHoloEffect(disguised, disguised->GetClass().GetOdfId(), 10.0f, false, false, 1, 0);
    Craft* enemy = Ship(2, Vector3(0, 0, 250));
    auto* weapon = dynamic_cast<HoloGenWeapon*>(WeaponOf(*shooter, kHologen));
    ASSERT_NE(weapon, nullptr);
    const uint64_t credited = Ordnance::CreditedHitCount();
    for (Craft* refused : {base, own, disguised}) {
        // Cleared for each ship in turn, so a flag set by one refused beam could not be mistaken
        // for the work of the next.
        weapon->HitTarget = false;
        auto* beam = Shoot<HoloGenerator>(weapon, refused);
        ASSERT_NE(beam, nullptr);
        beam->Simulate(0.1f);
        EXPECT_TRUE(beam->IsDead());
        EXPECT_FALSE(weapon->HitTarget);
    }
    EXPECT_EQ(Ordnance::CreditedHitCount(), credited);
    auto* beam = Shoot<HoloGenerator>(weapon, enemy);
    beam->Simulate(0.1f);
    EXPECT_FALSE(beam->IsDead());
    // The flag is how the beam reports back: the weapon learns of a valid target through it, while
    // the beam lives on, detached from the weapon.
    EXPECT_TRUE(weapon->HitTarget);
    EXPECT_TRUE(beam->HasHit());
    EXPECT_TRUE(beam->IsDetachedFromWeapon());
}

// The link strikes every cycle of its life, then holds a sight effect of at
// least half a second; a team change ends it and the sight runs out.
TEST_F(EffectBeams, TheLinkStrikesForItsLifeThenHoldsSightUntilTheTargetChangesSide) {
    Craft* shooter = Ship(1, Vector3(0, 0, 0));
    Craft* target = Ship(2, Vector3(0, 0, 200));
    auto* link = Shoot<ClairvoyantLink>(WeaponOf(*shooter, kLink), target);
    ASSERT_NE(link, nullptr);
    const uint64_t credited = Ordnance::CreditedHitCount();
    int steps = 0;
    // The loop watches the life timer and not the death of the shot, because the link outlives its
    // timer in order to hold the sight effect.
    while (link->m_lifeTimer > 0.0f && steps < 100) {
        link->Simulate(0.1f);
        ++steps;
    }
    // 3 s in steps of 0.1 (the last may fall just short of 0).
    EXPECT_NEAR(steps, 30, 1);
    // One credit for each step, so about 30 in all. The 20 steps that follow must add none.
    EXPECT_EQ(Ordnance::CreditedHitCount(), credited + uint64_t(steps));
    for (int i = 0; i < 20; ++i) {
        link->Simulate(0.1f);
        // The sight runs down in the target's own pass while the link renews it, so both have to
        // be stepped together.
        target->SimulateResourcesAndEffects(0.1f);
    }
    EXPECT_EQ(Ordnance::CreditedHitCount(), credited + uint64_t(steps)) << "no strikes after its life";
    EXPECT_FALSE(link->IsDead());
    EXPECT_EQ(link->GetTargetTeam(), 2);
    auto* sight = dynamic_cast<LineOfSightEffect*>(target->FindLineOfSightEffect());
    ASSERT_NE(sight, nullptr);
    // The last renewal leaves at least 0.5 s and one pass of 0.1 s has run since, which leaves
    // 0.4.
    EXPECT_GE(sight->mTimeLeft, 0.4f);
    // The link remembers team 2 from its target, so a move to any other team, here 3, ends it at
    // the next step.
    target->SetTeam(3);
    link->Simulate(0.1f);
    EXPECT_TRUE(link->IsDead());
    // Six passes make 0.6 s, just beyond the half second that the sight may still have left.
    for (int i = 0; i < 6; ++i) target->SimulateResourcesAndEffects(0.1f);
    EXPECT_EQ(target->FindLineOfSightEffect(), nullptr) << "gone within half a second";
}

TEST_F(EffectBeams, TheLaserStreakLastsItsLifeSpanAndTellsNoWeapon) {
    Craft* shooter = Ship(1, Vector3(0, 0, 0));
    Craft* target = Ship(2, Vector3(0, 0, 100));
    auto* laser = Shoot<PointDefenseLaserBeam>(WeaponOf(*shooter, kPdl), target);
    ASSERT_NE(laser, nullptr);
    EXPECT_TRUE(laser->m_kindFlags & Ordnance::KIND_WEAPON_NOT_TOLD);
    int steps = 0;
    while (!laser->IsDead() && steps < 100) {
        laser->Simulate(0.05f);
        ++steps;
    }
    // The streak is still alive after six steps, at 0.30 s, and gone at the seventh, at 0.35 s.
    EXPECT_EQ(steps, 7);
}

// The ratings of the table, each against the situation that decides it.
TEST_F(EffectBeams, TheRatingsFollowTheSituation) {
    Craft* rater = Ship(1, Vector3(0, 0, 0));
    Craft* target = Ship(2, Vector3(0, 0, 100));
    const WeaponClass& weapon = *WeaponOf(*rater, kConShield)->GetClass();
    // One situation is reused and changed all the way down, so the order of the blocks matters:
    // the hostile count of 3 set for the warp core is what later gives the overdrive its higher
    // rating.
    SpecialSituation s;
    s.craft = rater;
    // The psionic rating: the integer quotient hostiles / (friends + 1).
    const struct {
        int32_t hostiles, friends;
        float rating;
    } psionic[] = {{0, 0, 0.0f}, {1, 0, 1.0f}, {2, 2, 0.0f}, {3, 2, 1.0f}, {9, 1, 1.0f}, {1, 1, 0.0f}};
    // The division drops the remainder and the result is held to 1: 2 over 3 gives 0, 3 over 3
    // gives 1, 9 over 2 gives 4 and is held to 1, 1 over 2 gives 0.
    for (const auto& p : psionic) {
        s.hostileCount = p.hostiles;
        s.friendlyCount = p.friends;
        EXPECT_FLOAT_EQ(RecordOf(*rater, kPsionic).RateTarget(s, target, weapon), p.rating)
            << p.hostiles << "/" << p.friends;
    }
    // The shield deficit over friends in range: 1 - H / M.
    Craft* friendA = Ship(1, Vector3(0, 0, 50));
    // This hostile ship stands within the same reach, so its shields would spoil the sum if
    // enemies were counted.
    Ship(2, Vector3(0, 0, 60));
    s.hostileCount = 1;
    s.friendlyCount = 1;
    const float most = rater->GetShieldMax() + friendA->GetShieldMax();
    ASSERT_GT(most, 0.0f);
    static_cast<ShieldSystem*>(friendA->GetSystem(SYSTEM_SHIELDS))->m_shieldHitPoints = 0.0f;
    const float held = rater->GetShieldStrength();
    // One friend has no shields left, so the rater's own strength is all that is held. With two
    // equal ships and the rater at full strength, the result would be 1 - 1/2 = 0.5.
    EXPECT_NEAR(RecordOf(*rater, kConShield).RateTarget(s, target, weapon), 1.0f - held / most, 1e-5f);
    // With no friends counted the rating is 0, even though the drained ship is still there.
    s.friendlyCount = 0;
    EXPECT_FLOAT_EQ(RecordOf(*rater, kConShield).RateTarget(s, target, weapon), 0.0f);
    // The repair team: 0 at full shields or without a target, else above the
    // random half.
    EXPECT_FLOAT_EQ(RecordOf(*rater, kRepair).RateTarget(s, nullptr, weapon), 0.0f);
    EXPECT_FLOAT_EQ(RecordOf(*rater, kRepair).RateTarget(s, rater, weapon), 0.0f);
    const float r = RecordOf(*rater, kRepair).RateTarget(s, friendA, weapon);
    // Part of this rating is random, so the test checks bounds instead of a value.
    EXPECT_GE(r, 0.5f);
    EXPECT_LE(r, 1.0f);
    // Remodulation: only at a ship whose shields fell and that was just hit.
    EXPECT_FLOAT_EQ(RecordOf(*rater, kRemodulation).RateTarget(s, friendA, weapon), 0.0f);
    // Warp core: by the count without a black hole.
    s.hostileCount = 1;
    // This rating takes no target, only the hostile count: one enemy gives 0.33 and three give the
    // full 1.
    EXPECT_NEAR(RecordOf(*rater, kWarpCore).RateSituation(s, nullptr, weapon), 0.33f, 1e-6f);
    s.hostileCount = 3;
    EXPECT_FLOAT_EQ(RecordOf(*rater, kWarpCore).RateSituation(s, nullptr, weapon), 1.0f);
    // Clairvoyance: a far hostile only; the link: the strongest shield.
    s.nearestHostileDistance = 1500.0f;
    EXPECT_FLOAT_EQ(RecordOf(*rater, kClair).RateTarget(s, target, weapon), 1.0f);
    s.nearestHostileDistance = 500.0f;
    EXPECT_FLOAT_EQ(RecordOf(*rater, kClair).RateTarget(s, target, weapon), 0.0f);
    // The link compares handles, so the ship named here rates 1 and any other 0, whatever shields
    // it really has.
    s.strongestShieldTarget = target->GetHandle();
    EXPECT_FLOAT_EQ(RecordOf(*rater, kLink).RateTarget(s, target, weapon), 1.0f);
    EXPECT_FLOAT_EQ(RecordOf(*rater, kLink).RateTarget(s, friendA, weapon), 0.0f);
    // Overdrive: 0.5 with hostiles near, else 0.25.
    EXPECT_FLOAT_EQ(RecordOf(*rater, kOverdrive).RateSituation(s, nullptr, weapon), 0.5f);
    s.hostileCount = 0;
    EXPECT_FLOAT_EQ(RecordOf(*rater, kOverdrive).RateSituation(s, nullptr, weapon), 0.25f);
}

}  // namespace
