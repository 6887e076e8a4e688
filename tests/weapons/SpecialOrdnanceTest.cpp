// The special missiles and bullets of the starter files: the skarn chain
// pulsar's jumps, the concord farvault drive's jump, the commando team's
// crew and the computer override that a load ends.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "SpecialWeaponsWorld.h"
#include "net/AiCmdInfo.h"
#include "object/Craft.h"
#include "object/WeaponSystem.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "weapons/SpecialMissiles.h"
#include "weapons/Weapon.h"

namespace {

// Fires special ordnance from one ship type with four weapons and checks its targeting, its effect
// on the owner and how it survives a save. The files mix starter records with small ones written
// here; a launcher names its shot, and the shot's class label picks the ordnance class. Tests
// create a shot with Shoot, then step it with Simulate or call HitTarget themselves in place of a
// flight. Loaded shots are found again through the lockstep list, since pointers from before the
// load no longer serve.
struct SpecialShots : SpecialWeaponsWorld {
    std::vector<std::pair<std::string, std::string>> WeaponFiles() override {
        Files files;
        AddStarterFiles(files, {"skarn_chainpulsar", "skarn_chainpulsar_shot", "concord_farvault",
                                "concord_farvault_drive"});
        files.emplace_back("odf/special_weapons/commando.odf",
                           "classLabel = \"launcher\"\nweaponType = special\nordName = \"commando_shot\"\n");
        files.emplace_back(
            "odf/special_weapons/commando_shot.odf",
            "classLabel = \"VarrakCommandoTeam\"\nlifeSpan = 5\nshotSpeed = 50\npartySize = 10\n");
        files.emplace_back("odf/special_weapons/override.odf",
                           "classLabel = \"launcher\"\nweaponType = special\nordName = \"override_shot\"\n");
        files.emplace_back(
            "odf/special_weapons/override_shot.odf",
            "classLabel = \"override\"\nlifeSpan = 5\nshotSpeed = 50\nownerSystemDuration = 4\n");
        // The weapon order fixes the indexes given to WeaponOf: 0 is the pulsar, 1 the farvault
        // drive, 2 the commando team and 3 the override.
        files.emplace_back("odf/ships/raider.odf",
                           "classLabel = \"craft\"\nhasWeapons = 1\nweaponsLevel = 2000\nmaximumCrew = 20\n"
                           "weapon1 = \"skarn_chainpulsar\"\nweapon2 = \"concord_farvault\"\n"
                           "weapon3 = \"commando\"\nweapon4 = \"override\"\n");
        return files;
    }
    void SetUp() override {
        // A fatal failure in the base set-up returns here, before the teams and the map are
        // opened.
        ASSERT_NO_FATAL_FAILURE(WeaponsWorld::SetUp());
        OpenTeamsAndMap(false);
    }
};

// The casts check that each class label produced the right record class. The numbers are ones
// later tests build on: 5 hits, a radius of 700, a marker distance of 80 and a party of 10.
TEST_F(SpecialShots, TheStarterRecordsTakeTheirKindsAndKeys) {
    const auto* pulsar = dynamic_cast<const ChainPulsarClass*>(OrdnanceRecord("skarn_chainpulsar_shot.odf"));
    ASSERT_NE(pulsar, nullptr);
    EXPECT_EQ(pulsar->m_kindTag, MakeKindTag("CRPL"));
    EXPECT_EQ(pulsar->m_maxHits, 5);
    EXPECT_FLOAT_EQ(pulsar->m_chainRadius, 700.0f);
    const auto* drive = dynamic_cast<const FarvaultDriveClass*>(OrdnanceRecord("concord_farvault_drive.odf"));
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->m_kindTag, MakeKindTag("FVDR"));
    EXPECT_FLOAT_EQ(drive->m_initialDistance, 80.0f);
    const auto* commando = dynamic_cast<const VarrakCommandoTeamClass*>(OrdnanceRecord("commando_shot.odf"));
    ASSERT_NE(commando, nullptr);
    EXPECT_EQ(commando->m_partySize, 10);
}

// Four enemies in a row 200 apart, a friend between them, one far off: the
// pulsar starts at the owner's nearest enemy, never strikes a ship twice nor
// its owner nor its friend, and each strike adds the modifier once more.
TEST_F(SpecialShots, TheChainPulsarJumpsToTheNearestUnstruckEnemyAndStrikesHarderEachTime) {
    Craft* owner = Ship(1, Vector3(0, 0, 0));
    // The friend at 250 is 150 from the first enemy, nearer than the next enemy at 200, so a
    // search that forgot the teams would pick it.
    Ship(1, Vector3(0, 0, 250));
    std::vector<Craft*> enemies;
    for (float z : {100.0f, 300.0f, 500.0f, 700.0f}) enemies.push_back(Ship(2, Vector3(0, 0, z)));
    Craft* far = Ship(2, Vector3(0, 0, 3000));
    // Aimed at the ship 3000 away on purpose: the first Simulate must replace this target with the
    // enemy nearest to the owner, at 100.
    auto* p = Shoot<ChainPulsar>(WeaponOf(*owner, 0), far, Vector3(0, 0, 3000));
    ASSERT_NE(p, nullptr);
    p->Simulate(0.1f);
    EXPECT_EQ(p->m_pulsarState, 1);
    ASSERT_EQ(p->GetTargetHandle(), enemies[0]->GetHandle()) << "not the weapon's target";
    std::vector<float> amounts;
    for (size_t i = 0; i < enemies.size(); ++i) {
        ASSERT_FALSE(p->IsDead()) << i;
        GameObject* struck = p->GetTargetObject();
        ASSERT_EQ(struck, enemies[i]);
        const Vector3 at = struck->GetTransformPosition();
        // The strike is made by hand, and the same call already picks the next target, which the
        // loop reads on its next turn. From 300, the struck ship at 100 and the new one at 500 are
        // equally far, so the record of struck ships decides.
        p->HitTarget(struck, &at, true);
        amounts.push_back(p->GetDamageInfo().m_amount);
    }
    EXPECT_EQ(p->m_hitCount, 4);
    // Each strike adds the same 15 to the amount, so the growth is linear and not a repeated
    // multiplication.
    for (size_t i = 1; i < amounts.size(); ++i) EXPECT_FLOAT_EQ(amounts[i] - amounts[i - 1], 15.0f);
    // The last enemy has nothing within 700 but ships already struck.
    EXPECT_TRUE(p->IsDead());
}

TEST_F(SpecialShots, OneHitOrNoChainRadiusEndsAtTheFirstStrike) {
    for (const bool oneHit : {true, false}) {
        SCOPED_TRACE(oneHit ? "maxHits 1" : "chainRadius 0");
        // The record is shared and normally constant, so the test casts the const away to change
        // one value and puts it back at the end of the round. The second round needs the real hit
        // limit again to test the radius alone.
        auto* record = const_cast<ChainPulsarClass*>(
            dynamic_cast<const ChainPulsarClass*>(OrdnanceRecord("skarn_chainpulsar_shot.odf")));
        ASSERT_NE(record, nullptr);
        const int32_t savedHits = record->m_maxHits;
        const float savedRadius = record->m_chainRadius;
        if (oneHit)
            record->m_maxHits = 1;
        else
            record->m_chainRadius = 0.0f;
        Craft* owner = Ship(1, Vector3(0, 0, 0));
        Craft* a = Ship(2, Vector3(0, 0, 100));
        // This enemy is 50 from the first, well within the usual radius of 700, so nothing but the
        // changed value can stop a jump to it.
        Ship(2, Vector3(0, 0, 150));
        auto* p = Shoot<ChainPulsar>(WeaponOf(*owner, 0), a, Vector3(0, 0, 100));
        ASSERT_NE(p, nullptr);
        p->m_pulsarState = 1;  // aimed at a by hand: a radius of 0 finds nobody
        const Vector3 at = a->GetTransformPosition();
        p->HitTarget(a, &at, true);
        EXPECT_TRUE(p->IsDead());
        EXPECT_EQ(p->m_hitCount, 1);
        record->m_maxHits = savedHits;
        record->m_chainRadius = savedRadius;
        OrdnanceShutdown();
    }
}

TEST_F(SpecialShots, APulsarSavedAfterThreeHitsKnowsItsShipsAndDoesNotJumpBack) {
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        Craft* owner = Ship(1, Vector3(0, 0, 0));
        std::vector<Craft*> enemies;
        // The last ship stands at 650, with the struck ones 150, 350 and 550 away. They are within
        // the radius of 700, so distance alone would not keep the pulsar from jumping back.
        for (float z : {100.0f, 300.0f, 500.0f, 650.0f}) enemies.push_back(Ship(2, Vector3(0, 0, z)));
        auto* p = Shoot<ChainPulsar>(WeaponOf(*owner, 0), nullptr);
        ASSERT_NE(p, nullptr);
        // Fired without a target, the pulsar finds its first one in this step.
        p->Simulate(0.1f);
        for (int i = 0; i < 3; ++i) {
            GameObject* t = p->GetTargetObject();
            ASSERT_NE(t, nullptr);
            const Vector3 at = t->GetTransformPosition();
            p->HitTarget(t, &at, true);
        }
        ASSERT_EQ(p->GetTargetHandle(), enemies[3]->GetHandle());
        const std::string path = (m_tree.Root() / (binary ? "p.bin" : "p.txt")).string();
        ASSERT_TRUE(SaveShotsTo(path, binary));
        ASSERT_TRUE(LoadShotsFrom(path, binary));
        // One entry means that the load replaced the shot that was still in flight and did not add
        // a second.
        ASSERT_EQ(OrdnanceLockstepList().size(), 1u);
        auto* q = dynamic_cast<ChainPulsar*>(OrdnanceLockstepList().front());
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->m_hitCount, 3);
        // The three struck and the one aimed at.
        ASSERT_EQ(q->m_hitList.size(), 4u);
        // The list holds a ship from the moment it is aimed at, with the newest at the front. That
        // is why it has four entries after three hits.
        EXPECT_EQ(q->m_hitList.front(), q->GetTargetHandle());
        // From the fourth ship the only ships in reach are struck ones.
        GameObject* fourth = q->GetTargetObject();
        ASSERT_NE(fourth, nullptr);
        const Vector3 at = fourth->GetTransformPosition();
        q->HitTarget(fourth, &at, true);
        // This is the fourth hit of five, so the end shows that the struck ships were still known
        // after the load.
        EXPECT_TRUE(q->IsDead());
        // The game is closed and opened again so that the ships of the text round can't be targets
        // in the binary one.
        OrdnanceShutdown();
        CloseGame();
        OpenGame();
    }
}

TEST_F(SpecialShots, AFarvaultDriveOfNoLifeJumpsItsShipAtOnceAndStopsIt) {
    auto* record = const_cast<OrdnanceClass*>(OrdnanceRecord("concord_farvault_drive.odf"));
    ASSERT_NE(record, nullptr);
    // Set before firing, so that the drive has no time to wait and jumps in its first step.
    record->m_lifeSpan = 0.0f;
    Craft* ship = Ship(1, Vector3(0, 0, 0));
    auto* d = Shoot<FarvaultDrive>(WeaponOf(*ship, 1), nullptr, Vector3(400, 0, 300));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(ship->GetNewOrder().what, CMD_GO);
    // The ship is at the origin, so the marker's z equals the record's initial distance of 80.
    EXPECT_NEAR(d->GetTransformPosition().z, 80.0, 1e-3);  // the marker stands ahead of its ship
    d->Simulate(0.1f);
    EXPECT_TRUE(d->IsDead());
    EXPECT_NEAR(ship->GetTransformPosition().x, 400.0, 1e-3);
    EXPECT_NEAR(ship->GetTransformPosition().z, 300.0, 1e-3);
    // Firing gave the ship a go order; the jump must replace it with a stop, or the ship would go
    // on moving after its arrival.
    EXPECT_EQ(ship->GetNewOrder().what, CMD_STOP);
    // The record is shared, so its life span is put back.
    record->m_lifeSpan = 3.0f;
}

TEST_F(SpecialShots, AJumpPointThatIsNotFiniteStaysWithTheShip) {
    Craft* ship = Ship(1, Vector3(10, 0, 20));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    LogCapture log;
    // One bad coordinate is enough: used as it is, it would make the ship's position not a number.
    auto* d = Shoot<FarvaultDrive>(WeaponOf(*ship, 1), nullptr, Vector3(nan, 0, 0));
    log.Finish();
    ASSERT_NE(d, nullptr);
    // A life timer below zero makes the next step perform the jump without waiting out the life
    // span.
    d->m_lifeTimer = -1.0f;
    d->Simulate(0.1f);
    const Vector3 at = ship->GetTransformPosition();
    EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z));
}

TEST_F(SpecialShots, ARestoredFarvaultDriveGivesNoNewGo) {
    Craft* ship = Ship(1, Vector3(0, 0, 0));
    ASSERT_NE(Shoot<FarvaultDrive>(WeaponOf(*ship, 1), nullptr, Vector3(400, 0, 300)), nullptr);
    // Firing gave a go order, and this stop overrides it before the save. If the load ran the
    // launch again, the order would be go once more.
    ship->SetCommand(AiCmdInfo(CMD_STOP));
    const std::string path = (m_tree.Root() / "drive.txt").string();
    ASSERT_TRUE(SaveShotsTo(path, false));
    ASSERT_TRUE(LoadShotsFrom(path, false));
    ASSERT_EQ(OrdnanceLockstepList().size(), 1u);
    auto* d = dynamic_cast<FarvaultDrive*>(OrdnanceLockstepList().front());
    ASSERT_NE(d, nullptr);
    GameObject* owner = d->GetOwnerCraft();
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->GetNewOrder().what, CMD_STOP);
}

TEST_F(SpecialShots, ACommandoTeamFromThreeCrewTakesThree) {
    Craft* ship = Ship(1, Vector3(0, 0, 0));
    Craft* target = Ship(2, Vector3(0, 0, 100));
    // The crew is cut before firing because the party is taken at launch. The record asks for 10,
    // only 3 are aboard, so the party is 3 and the ship is left with 0.
    ship->SetCrew(3.0f);
    auto* c = Shoot<VarrakCommandoTeam>(WeaponOf(*ship, 2), target);
    ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(c->mPartySize, 3.0f);
    EXPECT_FLOAT_EQ(ship->GetCrew(), 0.0f);
}

TEST_F(SpecialShots, AComputerOverrideEndsWhenToldAndALoadedOneIsGone) {
    Craft* ship = Ship(1, Vector3(0, 0, 0));
    Craft* target = Ship(2, Vector3(0, 0, 1000));
    auto* o = Shoot<ComputerOverride>(WeaponOf(*ship, 3), target);
    ASSERT_NE(o, nullptr);
    // The timer starts from the record's ownerSystemDuration of 4.
    EXPECT_FLOAT_EQ(o->m_timer, 4.0f);
    const std::string path = (m_tree.Root() / "override.txt").string();
    // Saved while the override is still running, so the file holds a live one and the end seen
    // after the load is the load's own doing.
    ASSERT_TRUE(SaveShotsTo(path, false));
    // The hook asks for the end, and the Simulate that follows carries it out.
    o->SpecialHook(0);
    o->Simulate(0.1f);
    EXPECT_TRUE(o->IsDead());
    ASSERT_TRUE(LoadShotsFrom(path, false));
    // A loaded override may be missing from the list or be in it already dead; both count as gone.
    for (Ordnance* s : OrdnanceLockstepList()) EXPECT_TRUE(s->IsDead());
}

}  // namespace
