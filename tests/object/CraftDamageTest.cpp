// Craft damage, repair and destruction; crew and crew transport; the
// collision response.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "net/NetOrderServices.h"
#include "net/GameSetup.h"
#include "net/TransportLocal.h"
#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/EnergyDistribution.h"
#include "object/ObjectFixture.h"
#include "object/ShieldSystem.h"
#include "object/ShipSystem.h"
#include "object/Upgrade.h"
#include "rules/Team.h"
#include "rules/RtsConfig.h"
#include "services/CampaignState.h"
#include "services/DamageInfo.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/GameClock.h"
#include "services/WorldSave.h"
#include "support/LogCapture.h"

// Each test writes small class files into a test folder, builds real crafts from them and checks
// exact numbers after a direct call such as TakeDamage, SelfRepair or ResolveCollisions.
// CraftDamageWorld supplies the files, the service hooks and the helpers, and CollisionWorld adds
// moving balls on top. Most tests call the craft directly, and only the dying test runs the
// simulation cycle. The service hooks, the session transport, the class records and the
// synchronised random generator outlive a single craft, so a test that changes one has to set it
// back or allow for it.
extern float cfg_vexonShieldDamageModifier;

namespace {

// Shared system block, appended only to the cruiser. It gives that craft all five systems and a
// shield pool, so tests that need shields, engines or sensors build it, while hull.odf and
// plated.odf have a hull alone.
const char kSystems[] =
    "hasHull = 1\nhasShields = 1\nhasEngines = 1\nhasSensors = 1\nhasWeapons = 1\nhullLevel = 1400\n"
    "shieldsLevel = 1300\nenginesLevel = 900\nsensorsLevel = 1100\nweaponsLevel = 1400\n"
    "maxShieldHitPoints = 500.0\n";

class CraftDamageWorld : public ObjectWorld {
protected:
    // Path and text pairs for the test's data folder. The two hull-only classes switch random
    // system damage off, so the hull's share of a hit is an exact number; ball and base have no
    // crew and list no systems.
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        return {
            {"odf/ships/cruiser.odf", std::string("classLabel = \"craft\"\nmaximumCrew = 150\n"
                                                  "commandPointCost = 350\nrepairRate = 5\n"
                                                  "dedicatedRepairPoints = 15\n") +
                                          kSystems},
            {"odf/ships/plated.odf",
             "classLabel = \"craft\"\nhasHull = 1\nhullLevel = 1400\nhasHullPlating = 1\n"
             "receivesRandomSystemDamage = 0\nmaximumCrew = 10\n"},
            {"odf/ships/hull.odf",
             "classLabel = \"craft\"\nhasHull = 1\nhullLevel = 1400\nreceivesRandomSystemDamage = 0\n"
             "maximumCrew = 10\n"},
            {"odf/ships/ball.odf", "classLabel = \"craft\"\nmaximumCrew = 0\n"},
            {"odf/ships/base.odf", "classLabel = \"craft\"\nmaximumCrew = 0\nis_starbase = 1\n"},
        };
    }
    // The base fixture goes first. The craft services are then reset to defaults before the hooks
    // go in, so nothing set by an earlier test stays behind.
    void SetUp() override {
        ObjectWorld::SetUp();
        GetCraftServices() = CraftServices();
        // The hooks capture nothing and read the static members when called, so a test can change
        // s_single after SetUp and the craft code sees the new value at once.
        GetCraftServices().isSinglePlayerMission = [] { return s_single; };
        s_single = false;
        s_localTeam = 1;
        GetGameObjectServices().localPlayerTeam = [] { return s_localTeam; };
        GetGameObjectServices().teamRelation = [](int32_t a, int32_t b) { return a == b ? 2 : 0; };
    }
    // Tests hand over a TransportLocal that lives on their own stack and is gone by now, so the
    // session pointer must be cleared before the base fixture takes the world down.
    void TearDown() override {
        Transport::SetSessionTransport(nullptr);
        GetCraftServices() = CraftServices();
        ObjectWorld::TearDown();
    }
    // Builds through the runtime class record, as the casts require: the file must have the craft
    // class label. Row 3 of the matrix is the translation, so the craft starts at the given point
    // without rotation.
    Craft* Build(const char* file, int32_t team = 1, const Vector3& at = Vector3Zero) {
        auto* c = static_cast<CraftClass*>(GameObjectClass::BuildRuntimeClassByName(file));
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, at);
        return static_cast<Craft*>(c->BuildObject(t, team, 0, nullptr, false, 0, 0.0f, 2, -1));
    }
    // The defaults describe a plain hit: kind 0, no aim mode, system 0. Kind 2 is the torpedo; aim
    // mode 2 sends the hit to the named system.
    static DamageInfo Hit(float amount, int32_t kind = 0, int32_t aimMode = 0, int32_t system = 0) {
        DamageInfo d;
        d.m_amount = amount;
        d.m_kind = kind;
        d.m_aimMode = aimMode;
        d.m_system = system;
        return d;
    }
    static float Hull(const Craft* c) { return c->GetSystem(SYSTEM_HULL)->m_health; }
    // Health still to be repaired, which lets the repair tests state their sums without knowing
    // each system's maximum.
    static float Missing(const Craft* c, int32_t i) {
        const ShipSystem* s = c->GetSystem(i);
        return s->m_maxHealth - s->m_health;
    }
    static inline bool s_single = false;
    static inline int32_t s_localTeam = 1;
};

TEST_F(CraftDamageWorld, TheDamageTable) {
    // No shields: a torpedo's whole amount goes the hull path, doubled.
    Craft* c = Build("hull.odf");
    float before = Hull(c);
    // The return value is the damage dealt, not the hull's loss: 100 doubled gives 200, of which
    // the hull takes 0.75, or 150.
    EXPECT_FLOAT_EQ(c->TakeDamage(Hit(100.0f, 2), nullptr, 0), 200.0f);
    EXPECT_FLOAT_EQ(before - Hull(c), 150.0f);  // 0.75 of the hull path

    // Ordinary damage: 75 of 100 to the hull, no random system here.
    before = Hull(c);
    EXPECT_FLOAT_EQ(c->TakeDamage(Hit(100.0f), nullptr, 0), 100.0f);
    EXPECT_FLOAT_EQ(before - Hull(c), 75.0f);

    // Kind 2 at system 0: the whole amount to the hull and no draw.
    const SRandom drawsBefore = *g_syncRandom;
    before = Hull(c);
    // It is the aim mode that is 2 here, while the kind stays 0. The aimed hit skips the 75 %
    // split, so the hull loses 100 and not 75.
    c->TakeDamage(Hit(100.0f, 0, 2, SYSTEM_HULL), nullptr, 0);
    EXPECT_FLOAT_EQ(before - Hull(c), 100.0f);
    // Compares the next number of the live generator with the next one of a copy taken before the
    // hit. A single draw inside TakeDamage would put them out of step.
    EXPECT_EQ(g_syncRandom->Rand(1000000), SRandom(drawsBefore).Rand(1000000));

    // Plating: none at a third of the split on shields, 43 % at all of it.
    Craft* p = Build("plated.odf");
    ASSERT_NE(p->GetEnergyDistribution(), nullptr);
    // The split is still the one the craft was built with, and the full 100 comes back, so plating
    // gives nothing at that setting.
    EXPECT_FLOAT_EQ(p->TakeDamage(Hit(100.0f), nullptr, 0), 100.0f);
    float* split = p->GetEnergyDistribution()->m_current;
    // Writes the current split directly, so no time has to pass for it to reach a target. All
    // energy now sits in the third share.
    split[0] = split[1] = 0.0f;
    split[2] = 1.0f;
    // The share above one third is 1 - 1/3 = 2/3. Then 0.3 * 2/3 * 2.142857 is about 0.4286, so
    // roughly 57.14 of the 100 remain.
    EXPECT_NEAR(p->TakeDamage(Hit(100.0f), nullptr, 0), 100.0f - 0.3f * (2.0f / 3.0f) * 2.142857f * 100.0f,
                1e-3f);

    // Refused: no amount, a destroyed craft, damage switched off for the team.
    EXPECT_EQ(c->TakeDamage(Hit(0.0f), nullptr, 0), 0.0f);
    // The craft still has hull left at this point, so the zero comes from the flag alone.
    c->Invincible = 1;
    EXPECT_EQ(c->TakeDamage(Hit(10.0f), nullptr, 0), 0.0f);
}

TEST_F(CraftDamageWorld, ATorpedoHitsShieldsAtHalfStrengthAndTheHullUndivided) {
    Craft* a = Build("cruiser.odf");
    Craft* b = Build("cruiser.odf");
    // Random system damage would add draws and spread the hit, and the two returned amounts could
    // then not be compared as a plain ratio.
    a->GetCraftClass().m_receivesRandomSystemDamage = false;
    auto* sa = static_cast<ShieldSystem*>(a->GetSystem(SYSTEM_SHIELDS));
    auto* sb = static_cast<ShieldSystem*>(b->GetSystem(SYSTEM_SHIELDS));
    // Same state, same draw: a torpedo of 100 costs the pool what a plain 50 does.
    const SRandom saved = *g_syncRandom;
    const float dealtA = a->TakeDamage(Hit(100.0f, 2), nullptr, 0);
    *g_syncRandom = saved;
    // The generator has just been rewound, so this hit meets the same draws as the torpedo. If a
    // plain 50 leaves L past the shields, the torpedo's leftover is also L, scaled back to 2L and
    // doubled to 4L.
    const float dealtB = b->TakeDamage(Hit(50.0f), nullptr, 0);
    EXPECT_FLOAT_EQ(sa->m_shieldHitPoints, sb->m_shieldHitPoints);
    // The hull share is the leftover scaled back up, times two.
    EXPECT_FLOAT_EQ(dealtA, dealtB * 4.0f);
    // Shields down: the torpedo passes whole, doubled.
    sa->m_shieldsDown = true;
    // With no shield in the way there is no halving to undo, only the doubling: 100 becomes 200.
    EXPECT_FLOAT_EQ(a->TakeDamage(Hit(100.0f, 2), nullptr, 0), 200.0f);
    ASSERT_NE(a->GetDamageReport(), nullptr);
    EXPECT_GT(a->GetDamageReport()->m_systemDamage[SYSTEM_HULL], 0.0f);
}

TEST_F(CraftDamageWorld, AboutHalfOfSeededHitsReachARandomSystem) {
    Craft* c = Build("cruiser.odf");
    static_cast<ShieldSystem*>(c->GetSystem(SYSTEM_SHIELDS))->m_shieldsDown = true;
    // A thousand hits must not end the craft, or TakeDamage would begin to refuse them and the
    // count would stop.
    c->CannotDie = 1;
    int reached = 0;
    for (int i = 0; i < 1000; ++i) {
        // Every system goes back to full health before each hit, so the trials are alike and no
        // system fails from damage piled up earlier.
        c->GetSystem(SYSTEM_HULL)->m_health = c->GetSystem(SYSTEM_HULL)->m_maxHealth;
        for (int s = 1; s < SYSTEM_COUNT; ++s) c->GetSystem(s)->m_health = c->GetSystem(s)->m_maxHealth;
        c->TakeDamage(Hit(10.0f), nullptr, 0);
        const DamageReport* r = c->GetDamageReport();
        ASSERT_NE(r, nullptr);
        bool any = false;
        // Starts at 1 because index 0 is the hull, which takes a share of each hit anyway and
        // would make every trial count.
        for (int s = 1; s < SYSTEM_COUNT; ++s) any = any || r->m_systemDamage[s] > 0.0f;
        reached += any ? 1 : 0;
        // 7.5 is the usual 75 % of a hit of 10. The limit allows the hull at most 5 more, with a
        // little room for rounding.
        EXPECT_LE(r->m_systemDamage[SYSTEM_HULL], 7.5f + 5.0f + 1e-4f);
    }
    // For 1000 even chances the expected count is 500 with a standard deviation near 16, so 430 to
    // 570 allows more than four deviations on either side.
    EXPECT_GT(reached, 430);
    EXPECT_LT(reached, 570);
}

// Each row sets the campaign state, builds a new craft and compares its hull loss with the
// unscaled 75 of a 100-point hit.
TEST_F(CraftDamageWorld, DifficultyAndRetriesScaleThePlayersDamage) {
    TransportLocal transport;
    Transport::SetSessionTransport(&transport);
    auto* state = new CampaignState();
    transport.SetSlotCampaignState(0, state);  // team 1
    // The scaling belongs to single-player missions, and the fixture starts with this off.
    s_single = true;
    struct Case {
        int32_t difficulty, retries;
        float hull;
    } cases[] = {
        {0, 0, 75.0f},
        {2, 0, 150.0f},                 // hard doubles
        {1, 0, 37.5f},                  // easy halves
        {0, 10, 75.0f * 0.75f},         // ten retries take 25 %, the cap
        {2, 10, 75.0f * 0.75f * 2.0f},  // the bonus first, then the difficulty
        {0, 2, 75.0f * 0.9f},
    };
    // Two retries give 0.9, which is 5 % each. Ten would come to 50 % but stop at the 25 % cap, so
    // hard with ten retries is 75 * 0.75 * 2 = 112.5.
    for (const Case& k : cases) {
        state->SetDifficulty(k.difficulty);
        state->SetMissionRetries(k.retries);
        Craft* c = Build("hull.odf", 1);
        const float before = Hull(c);
        c->TakeDamage(Hit(100.0f), nullptr, 0);
        EXPECT_NEAR(before - Hull(c), k.hull, 1e-3f) << k.difficulty << " " << k.retries;
    }
    // Neither the player's craft nor attacker: unchanged.
    state->SetDifficulty(2);
    // Team 2 is not the local team and the hit names no attacker, so even on hard the loss stays
    // at 75.
    Craft* other = Build("hull.odf", 2);
    const float before = Hull(other);
    other->TakeDamage(Hit(100.0f), nullptr, 0);
    EXPECT_FLOAT_EQ(before - Hull(other), 75.0f);
}

TEST_F(CraftDamageWorld, ANetworkKillBooksHalfTheValue) {
    TransportLocal transport;  // a plain local transport, but told it is no mission
    Transport::SetSessionTransport(&transport);
    auto* killerState = new CampaignState();
    transport.SetSlotCampaignState(1, killerState);  // team 2
    killerState->SetCommandPoints(0.0f);
    s_single = false;
    Craft* victim = Build("cruiser.odf", 1);
    Craft* killer = Build("cruiser.odf", 2);
    // Passing the killer's handle is what credits the kill: it is stored in m_killer, and the
    // killer's team gets half of the victim's cost of 350, or 175 points.
    victim->ShipDestroyed(killer->GetHandle());
    EXPECT_TRUE(victim->IsDying());
    EXPECT_EQ(victim->m_killer, killer->GetHandle());
    EXPECT_FLOAT_EQ(killerState->GetCommandPoints(), 350.0f * 0.5f);
}

// A team's fleet value holds what its crafts are worth: their cost and their
// upgrades', taken along when a craft changes sides and gone with it.
TEST_F(CraftDamageWorld, FleetValueCountsUpgradesAndMovesWithTheCraft) {
    // Teams may already exist in this process. The test creates them only when they are missing
    // and destroys only those it made.
    const bool made = !TeamsExist();
    if (made) CreateTeams();
    // Starting values are kept and only differences checked, so whatever the teams were worth
    // before does not matter.
    const float one = GetTeam(1)->fleetValue, two = GetTeam(2)->fleetValue;
    Craft* c = Build("cruiser.odf", 1);
    EXPECT_FLOAT_EQ(GetTeam(1)->fleetValue - one, 350.0f);
    Upgrade* boost = Upgrade::Create(0);
    ASSERT_NE(boost, nullptr);
    boost->m_cost = 40;
    ASSERT_NE(c->GetUpgradeHandler(), nullptr);
    // Installing adds the upgrade's cost to the owner's total at once: 350 + 40 = 390. The cost
    // must be set before this call to be counted.
    c->GetUpgradeHandler()->Install(boost);
    EXPECT_FLOAT_EQ(GetTeam(1)->fleetValue - one, 390.0f);
    c->SetTeam(2);
    EXPECT_FLOAT_EQ(GetTeam(1)->fleetValue, one);
    EXPECT_FLOAT_EQ(GetTeam(2)->fleetValue - two, 390.0f);
    // The value leaves the team with the call itself; no simulation cycle runs before the check,
    // so the three seconds of dying do not delay it.
    c->ShipDestroyed(0);
    EXPECT_FLOAT_EQ(GetTeam(2)->fleetValue, two);
    if (made) DestroyTeams();
}

TEST_F(CraftDamageWorld, DyingTakesThreeSecondsAndASecondDestructionHalvesTheRest) {
    Craft* c = Build("hull.odf");
    const EntityHandle h = c->GetHandle();
    c->GetSystem(SYSTEM_HULL)->m_health = 1.0f;
    // One point of hull against an aimed hit of 10: the true result says that the craft was
    // destroyed by it.
    EXPECT_TRUE(c->ApplyHullDamage(*std::make_unique<DamageInfo>(Hit(10.0f, 0, 2, SYSTEM_HULL)), 0));
    EXPECT_TRUE(c->IsDying());
    const float dt = 0.1f;
    GameObject::BeginCycleAll(dt);
    // IsDying is already true from the damage call, but m_dying and its countdown start only in
    // this simulation step.
    GameObject::SimulateAll(dt);  // StartDying
    GameObject::EndCycleAll(dt);
    EXPECT_TRUE(c->m_dying);
    EXPECT_FLOAT_EQ(c->m_dyingTimeLeft, 3.0f);
    c->ShipDestroyed(0);
    EXPECT_FLOAT_EQ(c->m_dyingTimeLeft, 1.5f);
    int cycles = 0;
    // The craft is looked up by handle because its pointer is no longer valid once the finish
    // removes it. The limit of 100 cycles keeps a craft that never goes from hanging the test.
    while (GetEntityPointerManager().Lookup(h) && cycles < 100) {
        GameObject::BeginCycleAll(dt);
        GameObject::SimulateAll(dt);
        GameObject::EndCycleAll(dt);
        ++cycles;
    }
    // The halved countdown of 1.5 s takes 15 steps of 0.1 s, and one more cycle removes the craft.
    EXPECT_EQ(cycles, 16);  // 15 ticks of 0.1 s, then the finish
}

TEST_F(CraftDamageWorld, ADestroyedCraftsSystemsKeepNoNegativeNodeCount) {
    Craft* c = Build("cruiser.odf");
    c->ShipDestroyed(0);
    EXPECT_TRUE(c->IsDying());
    for (int32_t i = 0; i < SYSTEM_COUNT; ++i) {
        const ShipSystem* s = c->GetSystem(i);
        ASSERT_NE(s, nullptr);
        EXPECT_GE(s->m_breakOffNodesLeft, 0) << i;
        // The other systems must be at exactly zero after destruction; the hull is left out of
        // this check.
        if (i != SYSTEM_HULL) EXPECT_EQ(s->m_health, 0.0f) << i;
    }
    // Refused once destroyed.
    EXPECT_EQ(c->TakeDamage(Hit(10.0f), nullptr, 0), 0.0f);
}

TEST_F(CraftDamageWorld, SelfAndDedicatedRepair) {
    Craft* c = Build("cruiser.odf");
    // Engines and hull each miss 100, so self repair has two equal claims to divide.
    c->GetSystem(SYSTEM_ENGINES)->m_health -= 100.0f;
    c->GetSystem(SYSTEM_HULL)->m_health -= 100.0f;
    float* target = c->GetEnergyDistribution()->m_target;
    const float engines = target[0];
    c->SetDedicatedRepair(false, true, false, false, false);
    EXPECT_TRUE(c->IsDedicatedRepairOn(SYSTEM_ENGINES));
    // While the engines are under dedicated repair their energy target is halved. The old value is
    // kept above to check that it comes back.
    EXPECT_FLOAT_EQ(target[0], engines * 0.5f);
    // A system at full health is not switched on (shields always are).
    c->SetDedicatedRepair(false, true, true, false, true);
    EXPECT_FALSE(c->IsDedicatedRepairOn(SYSTEM_SENSORS));
    EXPECT_TRUE(c->IsDedicatedRepairOn(SYSTEM_SHIELDS));
    // Each call states the whole set again, so leaving shields out here switches them off and the
    // count falls back to one.
    c->SetDedicatedRepair(false, true, false, false, false);
    EXPECT_EQ(c->m_dedicatedRepairCount, 1);
    // One second: 5 points of self repair shared by the missing health,
    // then 15 of dedicated repair to the engines.
    c->SelfRepair(1.0f);
    // Each system has 100 of the 200 missing points and gets half of the 5, or 2.5. The engines
    // then gain 15 more and still miss 82.5.
    EXPECT_NEAR(Missing(c, SYSTEM_ENGINES), 100.0f - 2.5f - 15.0f, 1e-3f);
    EXPECT_NEAR(Missing(c, SYSTEM_HULL), 100.0f - 2.5f, 1e-3f);
    // At 15 points or more a second, 82.5 is gone within six calls. Reaching full health switches
    // the repair off by itself and restores the energy target.
    for (int i = 0; i < 10; ++i) c->SelfRepair(1.0f);
    EXPECT_FALSE(c->IsDedicatedRepairOn(SYSTEM_ENGINES));
    EXPECT_EQ(c->m_dedicatedRepairCount, 0);
    EXPECT_FLOAT_EQ(target[0], engines);
}

TEST_F(CraftDamageWorld, ShipyardRepairOfAnUndamagedCraftEndsAtOnce) {
    Craft* c = Build("cruiser.odf");
    EXPECT_TRUE(c->RepairAtShipyard(1.0f, nullptr));
    c->GetSystem(SYSTEM_HULL)->m_health -= 100.0f;
    // False means that work remains. The 50 points left after this call need another one, and only
    // the call after that reports the craft as finished.
    EXPECT_FALSE(c->RepairAtShipyard(1.0f, nullptr));  // 50 of 100
    EXPECT_NEAR(Missing(c, SYSTEM_HULL), 50.0f, 1e-3f);
    EXPECT_FALSE(c->RepairAtShipyard(1.0f, nullptr));
    EXPECT_TRUE(c->RepairAtShipyard(1.0f, nullptr));
}

TEST_F(CraftDamageWorld, RetaliationWaitsFiveSecondsOfGameTime) {
    Craft* a = Build("cruiser.odf", 1);
    Craft* b = Build("cruiser.odf", 2);
    a->m_lastRetaliationTime = GameClockGetTime();
    EXPECT_FALSE(a->ShouldRetaliateAgainst(*b));
    // Exactly five seconds is enough, so the limit is inclusive.
    a->m_lastRetaliationTime = GameClockGetTime() - 5.0f;
    EXPECT_TRUE(a->ShouldRetaliateAgainst(*b));  // no current target
    // The question has a side effect: a yes stamps the current time and starts a new wait. Asking
    // twice in a row would not give the same answer.
    EXPECT_FLOAT_EQ(a->m_lastRetaliationTime, GameClockGetTime());
}

TEST_F(CraftDamageWorld, TheCrewTable) {
    Craft* a = Build("hull.odf", 1);
    Craft* friendCraft = Build("hull.odf", 1, Vector3(10, 0, 0));
    // 100 until reset from the class, but never more than the class holds
    // (a load clamps to it).
    EXPECT_FLOAT_EQ(a->GetCrew(), 10.0f);
    a->ResetFromClass();
    friendCraft->ResetFromClass();
    EXPECT_FLOAT_EQ(a->GetCrew(), 10.0f);
    // Five crew (TRANSPORTER_MAX) cannot transport.
    a->SetCrew(5.0f);
    // The limit is checked on the sender before anything starts, so at exactly five crew the flag
    // is never raised.
    a->StartTransport(*friendCraft);
    EXPECT_FALSE(a->m_isTransporting);
    // A full friend ends the transport at once, nobody sent.
    a->SetCrew(10.0f);
    a->StartTransport(*friendCraft);
    // A full receiver does not stop the start. It is noticed in the first step, which then ends
    // the transport.
    ASSERT_TRUE(a->m_isTransporting);
    a->TransportStep(0.1f);
    EXPECT_FALSE(a->m_isTransporting);
    EXPECT_FLOAT_EQ(a->GetCrew(), 10.0f);
    // Ten crew send one party of five and keep five.
    friendCraft->SetCrew(2.0f);
    a->StartTransport(*friendCraft);
    // Ten less a party of five leaves five, too few for another, so a single step finishes the
    // job. The friend goes from 2 to 7.
    a->TransportStep(0.1f);
    EXPECT_FLOAT_EQ(a->GetCrew(), 5.0f);
    EXPECT_FLOAT_EQ(friendCraft->GetCrew(), 7.0f);
    EXPECT_FALSE(a->m_isTransporting);
    // Lowering the maximum lowers the crew; crew below 1 is derelict.
    a->SetMaxCrew(3.0f);
    EXPECT_FLOAT_EQ(a->GetCrew(), 3.0f);
    // 3 - 2.5 leaves 0.5. Anything below one whole crew member counts as none, so the craft turns
    // derelict and its crew is set to 0.
    a->RemoveCrew(2.5f);
    EXPECT_TRUE(a->IsDerelict());
    EXPECT_FLOAT_EQ(a->GetCrew(), 0.0f);
    // A craft that cannot die refills, clamped to a small maximum.
    Craft* hero = Build("hull.odf", 1);
    hero->CannotDie = 1;
    hero->SetMaxCrew(0.5f);
    hero->SetCrew(0.0f);
    EXPECT_FALSE(hero->IsDerelict());
    // The refill stops at the maximum of 0.5. Although that is below 1, a craft that cannot die
    // does not become derelict.
    EXPECT_FLOAT_EQ(hero->GetCrew(), 0.5f);
    // Crew 0 during a decommission destroys instead.
    Craft* old = Build("hull.odf", 1);
    // A decommission in progress decides which way an empty craft goes: destroyed, and not left
    // derelict.
    old->m_decommissionID = 7;
    old->SetCrew(0.0f);
    EXPECT_TRUE(old->IsDying());
    EXPECT_FALSE(old->IsDerelict());
}

class CollisionWorld : public CraftDamageWorld {
protected:
    // The velocity is set after building and no cycle runs, so it only serves to weigh the shares
    // of a push and does not move the ball.
    Craft* Ball(const Vector3& at, const Vector3& velocity = Vector3Zero) {
        Craft* c = Build("ball.odf", 1, at);
        c->m_velocity = velocity;
        return c;
    }
};

TEST_F(CollisionWorld, TheCollisionTable) {
    // A probe ball far below the others gives the radius, and all distances below are multiples of
    // it, so the cases do not depend on the model's size.
    const float r = Ball(Vector3(0, -500, 0))->GetSphere().radius;
    ASSERT_GT(r, 0.0f);
    struct Case {
        const char* name;
        Vector3 va, vb;
        bool queueA, starB, skarn;
        float expectA, expectB;  // share of the horizontal push each takes
    } cases[] = {
        {"equal speeds", {1, 0, 0}, {-1, 0, 0}, false, false, false, 0.5f, 0.5f},
        {"b at rest", {1, 0, 0}, {0, 0, 0}, false, false, false, 1.0f, 0.0f},
        {"a queued", {1, 0, 0}, {-1, 0, 0}, true, false, false, 0.0f, 1.0f},
        {"b a starbase", {1, 0, 0}, {-1, 0, 0}, false, true, false, 1.0f, 0.0f},
    };
    float x = 0.0f;
    for (const Case& k : cases) {
        // Pairs lie 100 radii apart, out of reach of each other. Within a pair the centres are one
        // radius apart, so the spheres overlap.
        x += 100.0f * r;
        Craft* a = Ball(Vector3(x, 0, 0), k.va);
        // A class record of its own for the starbase.
        Craft* b = k.starB ? Build("base.odf", 1, Vector3(x + r, 0, 0)) : Ball(Vector3(x + r, 0, 0), k.vb);
        b->m_velocity = k.vb;
        if (k.queueA) a->queueStage = 1;
        const Vector3 pa = a->GetPosition(), pb = b->GetPosition();
        // Only a is asked to resolve, yet the call may move both crafts, so both starting
        // positions are read first.
        a->ResolveCollisions();
        const float moveA = std::fabs(a->GetPosition().x - pa.x),
                    moveB = std::fabs(b->GetPosition().x - pb.x);
        EXPECT_TRUE(a->IsNearObject()) << k.name;
        // The expected shares serve as none, some or equal. A zero share must not move at all, and
        // two non-zero shares must move the same distance.
        if (k.expectA == 0.0f) EXPECT_FLOAT_EQ(moveA, 0.0f) << k.name;
        if (k.expectB == 0.0f) EXPECT_FLOAT_EQ(moveB, 0.0f) << k.name;
        if (k.expectA > 0.0f && k.expectB > 0.0f) EXPECT_NEAR(moveA, moveB, 1e-4f) << k.name;
        if (k.expectA > 0.0f) EXPECT_GT(moveA, 0.0f) << k.name;
        if (k.expectB > 0.0f) EXPECT_GT(moveB, 0.0f) << k.name;
    }
    // massScale 1000 never moves; two skarn crafts move 1.26 apart vertically.
    Craft* heavy = Ball(Vector3(5000 * r, 0, 0), {1, 0, 0});
    Ball(Vector3(5000 * r + r, 0, 0), {-1, 0, 0});
    heavy->GetCraftClass().m_massScale = 1000.0f;
    const Vector3 ph = heavy->GetPosition();
    heavy->ResolveCollisions();
    // The scale sits on the class record, which the next two balls use as well, so it has to be
    // put back before they are tested.
    heavy->GetCraftClass().m_massScale = 1.0f;
    EXPECT_FLOAT_EQ(heavy->GetPosition().x, ph.x);
    Craft* s1 = Ball(Vector3(9000 * r, 0, 0));
    Craft* s2 = Ball(Vector3(9000 * r, -0.5f * r, 0));
    s1->GetCraftClass().m_physicsType = PHYSICS_SKARN;
    const float y1 = s1->GetPosition().y, y2 = s2->GetPosition().y;
    s1->ResolveCollisions();
    s1->GetCraftClass().m_physicsType = PHYSICS_NONE;
    // At rest both take half; the clearance is 0.42 times three.
    const float gap = (s1->GetPosition().y - y1) - (s2->GetPosition().y - y2);
    EXPECT_GT(gap, 1.26f * 0.5f * 2.0f - 1e-3f);
}

// A test object that reports itself as a planet. Its suppression radius is an open field, 0 at
// first, so the push can be tested before suppression plays a part.
class TestPlanet : public TestObject {
public:
    using TestObject::TestObject;
    bool IsPlanet() const override { return true; }
    float GetWarpSuppressionRadius() const override { return warp; }
    float warp = 0.0f;
};

TEST_F(CollisionWorld, PlanetsPushFlatOrInHeightModeTwoAndMarkTheNearObject) {
    auto* cls = static_cast<GameObjectClass*>(GameObjectClass::BuildRuntimeClassByName("testa"));
    ASSERT_NE(cls, nullptr);
    // The order matters: the object is built, then placed, and PostBuild comes last, when the
    // transform is already in.
    auto makePlanet = [&](const Vector3& at) {
        TestPlanet* p = NewPooledObject<TestPlanet>(*cls, false);
        p->Build();
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, at);
        p->InitTransform(t);
        p->PostBuild();
        return p;
    };
    TestPlanet* planet = makePlanet(Vector3(0, 0, 0));
    const float r = planet->GetRadius();
    // Both offsets are 0.2 of the radius, so the craft starts about 0.28 radii from the centre,
    // well inside the planet and off it in height too.
    Craft* c = Ball(Vector3(0.2f * r, 0.2f * r, 0));
    const float y = c->GetPosition().y;
    c->PushAwayFromBody(*planet);
    EXPECT_FLOAT_EQ(c->GetPosition().y, y) << "a flat map pushes sideways only";
    EXPECT_GT(c->GetPosition().x, 0.2f * r);
    TransportLocal transport;
    Transport::SetSessionTransport(&transport);
    // The setup has to be created before its details can be changed. Without a session transport,
    // as in the case above, the map counts as flat.
    transport.CreateGameSetup(true, 0, 0);
    transport.GetGameSetup()->GetDetails().m_heightMode = 2;
    // A new craft at the same inside point, because the first one has already been pushed away.
    Craft* d = Ball(Vector3(0.2f * r, 0.2f * r, 0));
    d->PushAwayFromBody(*planet);
    EXPECT_GT(d->GetPosition().y, 0.2f * r) << "height mode 2 pushes up too";
    // The remaining case needs no height mode, and the transport ends with this test.
    Transport::SetSessionTransport(nullptr);
    // Outside the planet but within its warp-suppression radius: near, not moved.
    planet->warp = 50.0f * r;
    Craft* e = Ball(Vector3(20.0f * r, 0, 0));
    e->m_warpSuppressionTimer = 5.0f;
    const Vector3 pe = e->GetPosition();
    e->PushAwayFromBody(*planet);
    EXPECT_TRUE(e->IsNearObject());
    // Being inside the suppression radius also clears the timer, though the craft is 20 radii out
    // and is not pushed.
    EXPECT_EQ(e->m_warpSuppressionTimer, 0.0f);
    EXPECT_FLOAT_EQ(e->GetPosition().x, pe.x);
}

// The middle ball overlaps one on each side, so two pushes act on it in one pass and the order of
// the candidates can matter.
TEST_F(CollisionWorld, CandidatesGoInHandleOrder) {
    const float r = Ball(Vector3(0, -500, 0))->GetSphere().radius;
    Craft* a = Ball(Vector3(0, 0, 0), {1, 0, 0});
    Craft* b = Ball(Vector3(0.5f * r, 0, 0));
    Craft* c = Ball(Vector3(-0.5f * r, 0, 0));
    // The same pushes whatever the grid's order: replaying from a copy of
    // the positions gives the same result.
    const Vector3 pa = a->GetPosition(), pb = b->GetPosition(), pc = c->GetPosition();
    a->ResolveCollisions();
    const Vector3 first = a->GetPosition();
    // All three go back, since a pass can move the neighbours too. Leaving one displaced would
    // start the second pass from other overlaps.
    a->SetPosition(pa);
    b->SetPosition(pb);
    c->SetPosition(pc);
    a->ResolveCollisions();
    EXPECT_FLOAT_EQ(a->GetPosition().x, first.x);
    EXPECT_FLOAT_EQ(a->GetPosition().y, first.y);
}

TEST_F(CraftDamageWorld, SavedSystemHealthOutsideItsRangeIsRefused) {
    Craft* c = Build("hull.odf");
    ShipSystem* hull = c->GetSystem(SYSTEM_HULL);
    const std::string path = (m_tree.Root() / "system.sav").string();
    // Too large, not a number, infinite and negative. Every comparison with NaN is false, so a
    // check that only asks whether a value is too low or too high would let it in.
    for (float bad : {1e30f, std::nanf(""), INFINITY, -1.0f}) {
        const float saved = hull->m_health;
        {
            // The inner block closes the writer before the reader opens the same file.
            FileWriterDisk w(path);
            w.SetBinary(true);
            // The bad value is in the system only while it is saved and is replaced straight
            // after, so the later check can tell whether Load touched the health.
            hull->m_health = bad;
            ASSERT_TRUE(hull->Save(w));
            hull->m_health = saved;
        }
        FileReader r(path);
        r.SetBinary(true);
        // The file holds one system and no header written here, so the reader is told the format
        // and version by hand.
        r.SetVersion(kSaveCurrentVersion);
        LogCapture log;
        EXPECT_FALSE(hull->Load(r)) << bad;
        EXPECT_NE(log.Finish().find("out of range"), std::string::npos) << bad;
        // A refused load must leave the old health in place, so the value has to be checked before
        // it is stored.
        EXPECT_FLOAT_EQ(hull->m_health, saved);
    }
}

}  // namespace
